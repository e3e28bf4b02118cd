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
#include "tests/example_market.h"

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

inline TDate dateOf(example_market::Ymd d) { return ZelcdsDate(d.year, d.month, d.day); }

// The example market file's rate curve and first name.
struct EuroMarket {
    TDate valueDate = dateOf(example_market::kValueDate);
    // Six deposits and nine swaps from spot (23 December 2026).
    double rates[15];
    TDate rateDates[15];
    // Quoted contracts start on the last roll date and end on roll dates.
    TDate effectiveDate = dateOf(example_market::kEffectiveDate);
    double spreads[8];
    TDate spreadDates[8];
    double recovery = example_market::kRecovery;

    EuroMarket() {
        static_assert(sizeof rates == sizeof example_market::kRates, "fifteen rates");
        static_assert(sizeof spreads == sizeof example_market::kSpreads, "eight spreads");
        for (int i = 0; i < 15; ++i) {
            rates[i] = example_market::kRates[i];
            rateDates[i] = dateOf(example_market::kRateMaturities[i]);
        }
        for (int i = 0; i < 8; ++i) {
            spreads[i] = example_market::kSpreads[i];
            spreadDates[i] = dateOf(example_market::kSpreadMaturities[i]);
        }
    }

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
