// fuzz_stubs.cpp -- stub-method texts ("F/S", "B/L", "f").
//
// Checked against a reading of its own: the first character names the end
// (F front, B back); the part after the first '/', if there is one, starts
// with the length (S short, L long); case does not matter.
#include <cctype>
#include <string>

#include "fuzz_support.h"
#include "nurv/swapdates.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The parser reads a C string: what follows a zero byte is not its input.
    const std::string raw(reinterpret_cast<const char *>(data), size);
    const std::string text = raw.substr(0, raw.find('\0'));
    TStubMethod stub = {-1, -1};
    const bool parsed = ZelcdsStringToStubMethod(text.c_str(), &stub) == SUCCESS;

    const size_t slash = text.find('/');
    const char where =
        text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // A '/' promises a length, so "F/" is no stub method.
    const char length =
        slash == std::string::npos ? 'S'
        : slash + 1 < text.size()
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[slash + 1])))
            : '\0';
    const bool valid = (where == 'F' || where == 'B') && (length == 'S' || length == 'L');
    NURV_FUZZ_CHECK(parsed == valid);
    if (parsed)
        NURV_FUZZ_CHECK(stub.stubAtEnd == (where == 'B') && stub.longStub == (length == 'L'));
    return 0;
}
