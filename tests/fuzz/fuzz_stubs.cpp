// fuzz_stubs.cpp -- stub-method texts ("F/S", "B/L", "f").
#include <string>

#include "fuzz_support.h"
#include "tests/fuzz/oracles.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The parser reads a C string: what follows a zero byte is not its input.
    const std::string raw(reinterpret_cast<const char *>(data), size);
    nurvfuzz::holds(nurvoracle::stubMethod(raw.substr(0, raw.find('\0'))));
    return 0;
}
