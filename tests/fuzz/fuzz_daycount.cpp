// fuzz_daycount.cpp -- day-count names ("Act/360", "30E/360") and the day
// counts and year fractions of the conventions they name.
#include <cmath>
#include <string>

#include "fuzz_support.h"
#include "nurv/daycount.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    nurvfuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const TDate d1 = nurvfuzz::date(in), d2 = nurvfuzz::date(in);
    const std::string text = in.ConsumeRemainingBytesAsString();

    int code = 99;
    if (ZelcdsStringToDayCountConv(text.c_str(), &code) != SUCCESS) return 0;
    NURV_FUZZ_CHECK(code == -1 || code == 0 || (code >= 1 && code <= 5) || code == 8);
    ZelcdsFormatDayCountConv(code);

    // Actual/actual walks the years between the dates one by one: a span of
    // millions of years is merely slow, and would starve the rest.
    if (code == DCC_ACTUAL_365 && std::fabs(static_cast<double>(d2) - d1) > 4e6) return 0;
    // Every convention but the effective one keeps the sign of the period (a
    // 30-day count may be 0 between the 30th and the 31st).
    double fraction;
    if (ZelcdsDayCountFraction(d1, d2, code, &fraction) == SUCCESS) {
        NURV_FUZZ_CHECK(std::isfinite(fraction));
        if (code >= 1 && code <= 5)
            NURV_FUZZ_CHECK(d1 == d2 ? fraction == 0 : d1 < d2 ? fraction >= 0 : fraction <= 0);
    }
    int days;
    if (ZelcdsDaysDiff(d1, d2, code, &days) == SUCCESS) {
        NURV_FUZZ_CHECK(d1 == d2 ? days == 0 : d1 < d2 ? days >= 0 : days <= 0);
        double reversed;
        int back;
        NURV_FUZZ_CHECK(ZelcdsDaysDiff(d2, d1, code, &back) == SUCCESS && back == -days);
        if (ZelcdsDayCountFraction(d2, d1, code, &reversed) == SUCCESS &&
            ZelcdsDayCountFraction(d1, d2, code, &fraction) == SUCCESS)
            NURV_FUZZ_CHECK(reversed == -fraction);
    }
    if (TMetricFunc metric = ZelcdsDayCountToMetricFunc(code)) metric(d1, d2);
    return 0;
}
