// fuzz_support.h -- what every fuzz target shares: a process set up so that
// failures are formatted and recorded (as in a real run) without a log file
// growing on disk, and dates drawn from the input bytes.
#ifndef NURV_TESTS_FUZZ_SUPPORT_H
#define NURV_TESTS_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fuzzer/FuzzedDataProvider.h>

#include "nurv/errlog.h"
#include "nurv/types.h"

namespace nurvfuzz {

// Logging on, so every message is formatted; the file is /dev/null.
inline void setUpProcess() {
    setenv("ZELCDS_LOG_FILE", "/dev/null", 1);
    ZelcdsErrLogOn();
    ZelcdsErrEnableMsgRecord();
}

// Mostly dates of the month-start table, sometimes anywhere a TDate can be.
inline TDate date(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return in.ConsumeIntegral<TDate>();
        case 1:
            return in.ConsumeIntegralInRange<TDate>(-2, 250000);
        default:
            return in.ConsumeIntegralInRange<TDate>(143905, 189560);
    }
}

// A failed check: print what failed and abort, so libFuzzer keeps the input.
#define NURV_FUZZ_CHECK(condition)                                                             \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// A failed oracle (tests/fuzz/oracles.h): print what failed and abort.
inline void holds(const char *failed) {
    if (failed == nullptr) return;
    std::fprintf(stderr, "check failed: %s\n", failed);
    std::abort();
}

}  // namespace nurvfuzz

#endif
