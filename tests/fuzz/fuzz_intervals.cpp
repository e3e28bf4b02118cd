// fuzz_intervals.cpp -- tenor texts ("3M", "-1Y", "2W") and what is done with
// the intervals they give: moving, counting and scheduling dates.
#include "fuzz_support.h"
#include "tests/fuzz/oracles.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const TDate start = nurvfuzz::date(in), end = nurvfuzz::date(in);
    const bool stubAtEnd = in.ConsumeBool();
    nurvfuzz::holds(nurvoracle::interval(in.ConsumeRemainingBytesAsString(), start, end, stubAtEnd));
    return 0;
}
