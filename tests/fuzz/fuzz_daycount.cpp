// fuzz_daycount.cpp -- day-count names ("Act/360", "30E/360") and the day
// counts and year fractions of the conventions they name.
#include "fuzz_support.h"
#include "tests/fuzz/oracles.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const TDate d1 = nurvfuzz::date(in), d2 = nurvfuzz::date(in);
    nurvfuzz::holds(nurvoracle::dayCount(in.ConsumeRemainingBytesAsString(), d1, d2));
    return 0;
}
