// market_fixture.h -- a euro market of 21 December 2026 and small curve makers
// shared by the tests of the credit-curve builder, the pricing routines and
// the risk runs.
#ifndef NURV_TESTS_MARKET_FIXTURE_H
#define NURV_TESTS_MARKET_FIXTURE_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/zerocurve.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/rateconv.h"
#include "nurv/tcurve.h"

namespace nurvtest {

// A date as the all-in-one runs read it.
inline std::string ddmmyyyy(TDate date) {
    TMonthDayYear mdy;
    EXPECT_EQ(ZelcdsDateToMDY(date, &mdy), SUCCESS);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", (int)mdy.day, (int)mdy.month, (int)mdy.year);
    return text;
}

inline std::vector<std::string> ddmmyyyy(const std::vector<TDate> &dates) {
    std::vector<std::string> out;
    for (TDate d : dates) out.push_back(ddmmyyyy(d));
    return out;
}

struct EuroMarket {
    TDate valueDate = ZelcdsDate(2026, 12, 21);
    // Six deposits and nine swaps from spot (23 December 2026).
    double rates[15] = {0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
                        0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280};
    TDate rateDates[15] = {
        ZelcdsDate(2027, 1, 25),  ZelcdsDate(2027, 2, 23),  ZelcdsDate(2027, 3, 23),
        ZelcdsDate(2027, 6, 23),  ZelcdsDate(2027, 9, 23),  ZelcdsDate(2027, 12, 23),
        ZelcdsDate(2028, 12, 25), ZelcdsDate(2029, 12, 24), ZelcdsDate(2030, 12, 23),
        ZelcdsDate(2031, 12, 23), ZelcdsDate(2032, 12, 23), ZelcdsDate(2033, 12, 23),
        ZelcdsDate(2034, 12, 25), ZelcdsDate(2035, 12, 24), ZelcdsDate(2036, 12, 23)};
    // Quoted contracts start on the last roll date and end on roll dates.
    TDate effectiveDate = ZelcdsDate(2026, 12, 20);
    double spreads[8] = {0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122};
    TDate spreadDates[8] = {ZelcdsDate(2027, 6, 20),  ZelcdsDate(2027, 12, 20),
                            ZelcdsDate(2028, 12, 20), ZelcdsDate(2029, 12, 20),
                            ZelcdsDate(2030, 12, 20), ZelcdsDate(2031, 12, 20),
                            ZelcdsDate(2033, 12, 20), ZelcdsDate(2036, 12, 20)};
    double recovery = 0.4;

    TCurve *zeroCurve() const { return BuildExampleZeroCurve(valueDate, rates, rateDates, 0); }
    TCurve *creditCurve(const TCurve *disc) const {
        return build_credit_spread_par_curve(valueDate, disc, effectiveDate, spreads, spreadDates,
                                             recovery, 0);
    }
};

// A curve with one point ten years out: flat annually compounded ACT/365F rate.
inline TCurve *flatCurve(TDate valueDate, double annualRate) {
    const TDate dates[1] = {valueDate + 3650};
    const double rates[1] = {annualRate};
    return ZelcdsMakeTCurve(valueDate, dates, rates, 1, RATE_BASIS_ANNUAL, DCC_ACTUAL_365F);
}

// Everything f writes to standard output.
inline std::string capturedStdout(const std::function<void()> &f) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline int countOf(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

}  // namespace nurvtest

#endif
