// fuzz_support.h -- what every fuzz target shares: a process set up so that
// failures are formatted and recorded (as in a real run) without a log file
// growing on disk, and dates drawn from the input bytes.
#ifndef NURV_TESTS_FUZZ_SUPPORT_H
#define NURV_TESTS_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Mostly the valid number, sometimes one of the specials, any double, or the
// valid one scaled.
inline double bentNumber(FuzzedDataProvider &in, double valid, const std::vector<double> &specials) {
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
            return specials[in.ConsumeIntegralInRange<size_t>(0, specials.size() - 1)];
        case 1:
            return in.ConsumeFloatingPoint<double>();
        case 2:
            return valid * in.ConsumeFloatingPointInRange<double>(-2.0, 3.0);
        default:
            return valid;
    }
}

// A list of the valid length, now and then shorter or longer, entries bent.
template <typename T, typename Bend>
std::vector<T> bentList(FuzzedDataProvider &in, const std::vector<T> &valid, Bend bend) {
    size_t n = valid.size();
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            n = in.ConsumeIntegralInRange<size_t>(0, valid.size());
            break;
        case 1:
            n = in.ConsumeIntegralInRange<size_t>(valid.size(), 2 * valid.size());
            break;
        default:
            break;
    }
    std::vector<T> out;
    for (size_t i = 0; i < n; ++i) {
        const T &v = valid[i % valid.size()];
        out.push_back(in.ConsumeIntegralInRange<int>(0, 5) == 0 ? bend(in, v) : v);
    }
    return out;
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
