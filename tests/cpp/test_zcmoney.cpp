// test_zcmoney.cpp -- the curve builder entry: whole ladders reprice at par on
// the curve built from them, the money-market stage's checks and merge, and an
// allocation-failure sweep over a full build.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/memfile.h"
#include "nurv/tcurve.h"
#include "nurv/zcmoney.h"
#include "support.h"

namespace {

using nurvtest::addMonths;
using nurvtest::modFollowing;

// Six deposits 1M-12M (simple, ACT/360) and nine annual 30/360 swaps 2Y-10Y.
struct Ladder {
    const char *name;
    TDate valueDate;
    // Decimal rates in the order of kTypes: slots 0-5 are the deposits, slots 6-14 the swaps.
    // ladderDates fills its dates by the same index, so the three arrays must stay aligned.
    double rates[15];
    // Calendar days added after the month arithmetic. Any value that takes a maturity off the
    // yearly cycle sends couponDates into its backward branch.
    int swapExtraDays;  // moves every swap maturity off the yearly cycle
};

// One letter per instrument; its length has to match the count of 15 that build passes.
const char kTypes[] = "MMMMMMSSSSSSSSS";
const int kDepositMonths[6] = {1, 2, 3, 6, 9, 12};

// Dates leave here without a business-day roll. Swap i = 0 gives 24 months and i = 8 gives 120, so
// slots 6-14 hold 2Y to 10Y.
void ladderDates(const Ladder &l, TDate dates[15]) {
    for (int i = 0; i < 6; ++i) dates[i] = addMonths(l.valueDate, kDepositMonths[i]);
    for (int i = 0; i < 9; ++i)
        dates[6 + i] = addMonths(l.valueDate, 12 * (i + 2)) + l.swapExtraDays;
}

// Fixed-leg dates drawn up from first principles: yearly from the value date
// when the maturity is on that cycle, else yearly back from the maturity.
std::vector<TDate> couponDates(TDate valueDate, TDate maturity) {
    std::vector<TDate> dates;
    // The forward walk stops at the last cycle date not after the maturity, so the maturity is on
    // cycle exactly when that date equals it. Months are counted from the value date each time,
    // not from the previous coupon.
    for (int k = 1; addMonths(valueDate, 12 * k) <= maturity; ++k)
        dates.push_back(addMonths(valueDate, 12 * k));
    if (dates.empty() || dates.back() != maturity) {
        dates.clear();
        // Rebuilding backward leaves a short first period. For value date 15 Mar 2010 and maturity
        // 15 Mar 2012 + 17 days = 1 Apr 2012, the dates are 1 Apr of 2010, 2011 and 2012, the
        // first only 17 days after the value date.
        for (int k = 0; addMonths(maturity, -12 * k) > valueDate; ++k)
            dates.insert(dates.begin(), addMonths(maturity, -12 * k));
    }
    // Rolling comes last because the cycle test above compares unadjusted dates; a rolled date
    // could miss a maturity that is in fact on cycle.
    for (auto &d : dates) d = modFollowing(d);
    return dates;
}

// Fixed coupons plus notional to the unadjusted maturity, discounted through the
// CDS model's view of the curve.
double fixedLegPlusNotional(const TCurve *curve, TDate maturity, double rate) {
    double pv = 0.0;
    // The first accrual period starts at the value date; each later one starts at the adjusted
    // date of the coupon before it.
    TDate previous = curve->fValueDate;
    for (TDate d : couponDates(curve->fValueDate, maturity)) {
        double tau;
        EXPECT_EQ(ZelcdsDayCountFraction(previous, d, DCC_30_360, &tau), SUCCESS);
        pv += rate * tau * ZelcdsZeroDiscountFactor(curve, d);
        previous = d;
    }
    // After the loop, previous holds the last adjusted coupon date, and the notional is discounted
    // from there. A par swap therefore makes the whole sum 1.
    return pv + ZelcdsZeroDiscountFactor(curve, previous);
}

// Also fills the caller's dates, since the tests need the maturities to check the curve. The
// returned pointer is empty when the build fails, so callers assert on it before use.
ZelcdsCurvePtr build(const Ladder &l, TDate dates[15]) {
    ladderDates(l, dates);
    return ZelcdsCurvePtr(ZelcdsBuildIRZeroCurve(l.valueDate, kTypes, dates, l.rates, 15,
                                                 DCC_ACTUAL_360, 1, 2, DCC_30_360, DCC_ACTUAL_360,
                                                 "None"));
}

// Rates in each row run in kTypes order. The allocation sweep below picks its ladder by position
// (index 1), so inserting or reordering rows changes what it exercises.
const Ladder kLadders[] = {
    {"upward, Friday value date, on cycle",
     ZelcdsDate(2008, 1, 4),
     {0.0312, 0.0318, 0.0325, 0.0333, 0.0340, 0.0349, 0.0372, 0.0395, 0.0418, 0.0440, 0.0462,
      0.0485, 0.0510, 0.0535, 0.0560},
     0},
    {"negative to positive, month-end value date",
     ZelcdsDate(2009, 6, 30),
     {-0.0050, -0.0048, -0.0045, -0.0040, -0.0032, -0.0025, -0.0010, 0.0005, 0.0020, 0.0035, 0.0048,
      0.0060, 0.0072, 0.0085, 0.0098},
     0},
    {"inverted, Friday month end",
     ZelcdsDate(2012, 8, 31),
     {0.0600, 0.0598, 0.0595, 0.0590, 0.0584, 0.0578, 0.0560, 0.0545, 0.0530, 0.0518, 0.0505,
      0.0495, 0.0488, 0.0481, 0.0475},
     0},
    {"humped, maturities off cycle",
     ZelcdsDate(2010, 3, 15),
     {0.0050, 0.0060, 0.0075, 0.0110, 0.0140, 0.0175, 0.0260, 0.0330, 0.0370, 0.0385, 0.0380,
      0.0370, 0.0362, 0.0355, 0.0350},
     17},
    {"flat zero rates",
     ZelcdsDate(2014, 2, 14),
     {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
     0},
};

// Deposits are checked against their own simple-interest formula and swaps by pricing the fixed
// leg back to par. On the flat zero ladder both collapse to the same fact: every discount factor
// checked is 1.
TEST(BuildIRZeroCurve, EveryInstrumentRepricesOnItsCurve) {
    for (const auto &l : kLadders) {
        SCOPED_TRACE(l.name);
        TDate dates[15];
        ZelcdsCurvePtr curve = build(l, dates);
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->fValueDate, l.valueDate);
        EXPECT_EQ(curve->fRateBasis, 1.0);
        EXPECT_EQ(curve->fDayCount, DCC_ACTUAL_365F);
        for (int i = 0; i < 6; ++i) {
            // ACT/360 on the unadjusted maturity. The first ladder's 1M deposit runs 31 days at
            // 3.12%, so its factor is 1 / (1 + 0.0312 * 31 / 360), about 0.99732.
            double tau = (dates[i] - l.valueDate) / 360.0;
            EXPECT_NEAR(ZelcdsZeroDiscountFactor(curve.get(), dates[i]),
                        1.0 / (1.0 + l.rates[i] * tau), 1e-15)
                << "deposit " << i;
        }
        for (int i = 6; i < 15; ++i)
            EXPECT_NEAR(fixedLegPlusNotional(curve.get(), dates[i], l.rates[i]), 1.0, 1e-10)
                << "swap " << i;
    }
}

TEST(BuildIRZeroCurve, SolvedAndClosedFormLaddersAgree) {
    // Value date on the 30th: no maturity is on cycle, so every swap is solved by
    // root search.  Its points must satisfy the closed-form recursion anyway.
    Ladder l = {"30th",
                ZelcdsDate(2009, 4, 30),
                {0.011, 0.012, 0.013, 0.015, 0.017, 0.019, 0.022, 0.026, 0.029, 0.032, 0.034, 0.036,
                 0.037, 0.038, 0.039},
                0};
    TDate dates[15];
    ZelcdsCurvePtr curve = build(l, dates);
    ASSERT_TRUE(curve);
    // Starts at the second swap, index 7, because the recursion needs the par rate and final
    // discount factor of the swap one year shorter.
    for (int i = 7; i < 15; ++i) {
        TDate prev = modFollowing(dates[i - 1]), cur = modFollowing(dates[i]);
        double tau;
        ASSERT_EQ(ZelcdsDayCountFraction(prev, cur, DCC_30_360, &tau), SUCCESS);
        double dPrev = ZelcdsZeroDiscountFactor(curve.get(), prev);
        // At par, the shorter swap's annuity is (1 - dPrev) / its rate. The longer swap adds one
        // coupon, so rate * (annuity + tau * D) + D = 1, solved here for D. With rates 0.022 and
        // 0.026, dPrev = 0.957 and tau = 1, D is about 0.92513. The shorter swap's rate must not
        // be zero.
        double closedForm =
            (1 - l.rates[i] * (1 - dPrev) / l.rates[i - 1]) / (1 + l.rates[i] * tau);
        EXPECT_NEAR(ZelcdsZeroDiscountFactor(curve.get(), cur), closedForm, 1e-10) << "swap " << i;
    }
}

TEST(BuildIRZeroCurve, TypeLettersAndMixedOrder) {
    TDate v = ZelcdsDate(2008, 1, 4);
    // The swap comes first and its maturity lies beyond both deposits, so the build can succeed
    // only if it does not depend on deposits being listed before swaps.
    TDate dates[] = {addMonths(v, 24), addMonths(v, 3), addMonths(v, 12)};
    double rates[] = {0.04, 0.03, 0.035};
    ZelcdsCurvePtr curve(ZelcdsBuildIRZeroCurve(v, "sMm", dates, rates, 3, DCC_ACTUAL_360, 1, 2,
                                                DCC_30_360, DCC_ACTUAL_360, "None"));
    ASSERT_TRUE(curve);
    EXPECT_NEAR(fixedLegPlusNotional(curve.get(), dates[0], 0.04), 1.0, 1e-10);

    for (const char *types : {"MX", "Mx"}) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsBuildIRZeroCurve(v, types, dates, rates, 2, DCC_ACTUAL_360, 1, 2,
                                         DCC_30_360, DCC_ACTUAL_360, "None"),
                  nullptr);
        // The bad letter sits in second place after a valid deposit, and the message has to quote
        // it in the case it was passed.
        std::string line = std::string("BuildIRZeroCurve: unknown instrument type (") + types[1] +
                           "). Only (M)oney market or (S)wap is allowed.\n";
        EXPECT_EQ(nurvtest::lastLogLines(2),
                  (std::vector<std::string>{line, "BuildIRZeroCurve: Failed.\n"}));
    }
}

TEST(BuildIRZeroCurve, DepositsOnlyOrSwapsOnly) {
    TDate v = ZelcdsDate(2008, 1, 4);
    TDate dates[] = {v + 90, addMonths(v, 24)};
    double rates[] = {0.05, 0.04};
    ZelcdsCurvePtr deposit(ZelcdsBuildIRZeroCurve(v, "M", dates, rates, 1, DCC_ACTUAL_360, 1, 2,
                                                  DCC_30_360, DCC_ACTUAL_360, "None"));
    ASSERT_TRUE(deposit);
    ASSERT_EQ(deposit->fNumItems, 1);
    // 1 / 1.0125, about 0.98765. The curve stores an annually compounded ACT/365F rate instead of
    // the quoted 5%, which comes to about 5.167%.
    double df = 1 / (1 + 0.05 * 90 / 360.0);
    EXPECT_NEAR(deposit->fArray[0].fRate, std::pow(df, -365.0 / 90) - 1, 1e-15);

    nurvtest::clearLog();
    // Offsetting both arrays by one selects the 2Y swap alone. With no deposit before it the curve
    // has no points to extend, and each layer logs its failure from the innermost outward.
    EXPECT_EQ(ZelcdsBuildIRZeroCurve(v, "S", dates + 1, rates + 1, 1, DCC_ACTUAL_360, 1, 2,
                                     DCC_30_360, DCC_ACTUAL_360, "None"),
              nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(4),
              (std::vector<std::string>{"ZelcdsZCAddSwaps: input zero curve must contain data.\n",
                                        "ZelcdsZCAddSwaps: Failed.\n", "ZelcdsZCSwaps: Failed.\n",
                                        "BuildIRZeroCurve: Failed.\n"}));
    nurvtest::clearLog();
    // A count of zero fails as well; only the closing line of the log is compared.
    EXPECT_EQ(ZelcdsBuildIRZeroCurve(v, "", dates, rates, 0, DCC_ACTUAL_360, 1, 2, DCC_30_360,
                                     DCC_ACTUAL_360, "None"),
              nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(1), std::vector<std::string>{"BuildIRZeroCurve: Failed.\n"});
    // A negative count is refused before anything is allocated for it.
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsBuildIRZeroCurve(v, "M", dates, rates, -3, DCC_ACTUAL_360, 1, 2, DCC_30_360,
                                     DCC_ACTUAL_360, "None"),
              nullptr);
    EXPECT_EQ(
        nurvtest::lastLogLines(2),
        (std::vector<std::string>{"BuildIRZeroCurve: Required condition (nInstr >= 0) fails!\n",
                                  "BuildIRZeroCurve: Failed.\n"}));
}

// A repeated deposit with the same rate collapses into one point, while a different rate on that
// date fails the whole build.
TEST(BuildIRZeroCurve, DepositsOnOneDateMustAgree) {
    TDate v = ZelcdsDate(2008, 1, 4);
    TDate dates[] = {v + 90, v + 90};
    double same[] = {0.05, 0.05};
    ZelcdsCurvePtr curve(ZelcdsBuildIRZeroCurve(v, "MM", dates, same, 2, DCC_ACTUAL_360, 1, 2,
                                                DCC_30_360, DCC_ACTUAL_360, "None"));
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->fNumItems, 1);

    double differ[] = {0.05, 0.051};
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsBuildIRZeroCurve(v, "MM", dates, differ, 2, DCC_ACTUAL_360, 1, 2, DCC_30_360,
                                     DCC_ACTUAL_360, "None"),
              nullptr);
    auto lines = nurvtest::lastLogLines(8);
    // rfind with position 0 is a starts-with test, so the rates printed further along this line
    // are not pinned. 20080403 is the value date plus 90 days.
    EXPECT_EQ(lines[0].rfind("ZelcdsZCAddRateAndDiscount: Date 20080403 (rate:", 0), 0u)
        << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{
                  "ZelcdsZCAddRateAndDiscount: Failed.\n", "ZelcdsZCAddDiscountFactor: Failed.\n",
                  "ZelcdsZCAddGenRate: Failed.\n",
                  "ZelcdsZCAddMoneyMarket: error adding rate[1]: 5.1000% 20080403\n",
                  "ZelcdsZCCash: Adding cash instruments failed.\n", "ZelcdsZCCash: Failed.\n",
                  "BuildIRZeroCurve: Failed.\n"}));
}

TEST(ZCCash, InputChecksAllRun) {
    TDate v = ZelcdsDate(2008, 1, 4);
    ZelcdsCurvePtr start(ZelcdsNewTCurve(v, 0, 1, DCC_ACTUAL_365F));
    // One call breaks several rules at once: the dates descend, the last is the value date itself,
    // and the second rate sits exactly on the excluded bound of -1. All five complaints must
    // appear, which shows that checking goes on after the first.
    TDate dates[] = {v + 90, v + 60, v};
    double rates[] = {0.05, -1.0, 0.04};
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCCash(start.get(), dates, rates, 3, 6), nullptr);
    EXPECT_EQ(
        nurvtest::lastLogLines(6),
        (std::vector<std::string>{
            "CheckZCCashInputs: Bad day count convention (6).\n",
            "CheckZCCashInputs: date #1 (20080403) is after date #2 (20080304).\n",
            "CheckZCCashInputs: rate #2 (-1.000000) <= -1.\n",
            "CheckZCCashInputs: date #2 (20080304) is after date #3 (20080104).\n",
            "CheckZCCashInputs: Input cash date (20080104) on or before value date (20080104).\n",
            "ZelcdsZCCash: Failed.\n"}));
    nurvtest::clearLog();
    // The remaining arguments are valid for one deposit, so the null curve alone causes this
    // failure.
    EXPECT_EQ(ZelcdsZCCash(nullptr, dates, rates, 1, DCC_ACTUAL_360), nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{"CheckZCCashInputs: ZeroCurve is NULL\n",
                                        "ZelcdsZCCash: Failed.\n"}));

    // Through the entry: a deposit on the value date.
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsBuildIRZeroCurve(v, "M", dates + 2, rates + 2, 1, DCC_ACTUAL_360, 1, 2,
                                     DCC_30_360, DCC_ACTUAL_360, "None"),
              nullptr);
    EXPECT_EQ(
        nurvtest::lastLogLines(3),
        (std::vector<std::string>{
            "CheckZCCashInputs: Input cash date (20080104) on or before value date (20080104).\n",
            "ZelcdsZCCash: Failed.\n", "BuildIRZeroCurve: Failed.\n"}));
}

TEST(ZCCash, StubCurveSurvivesOnlyOutsideTheDeposits) {
    TDate v = ZelcdsDate(2008, 1, 4);
    // Only v + 100 lies between the two deposits at v + 30 and v + 180, so it is the one stub
    // point that must go.
    TDate stubDates[] = {v + 10, v + 100, v + 400, v + 800};
    double stubRates[] = {0.02, 0.021, 0.022, 0.023};
    // Basis 5000 is continuous compounding, which is why the expected factors below are exp(-rate
    // * days / 365).
    ZelcdsCurvePtr stub(ZelcdsMakeTCurve(v, stubDates, stubRates, 4, 5000, DCC_ACTUAL_365F));
    TDate dates[] = {v + 30, v + 180};
    double rates[] = {0.05, 0.055};
    ZelcdsCurvePtr cash(ZelcdsZCCash(stub.get(), dates, rates, 2, DCC_ACTUAL_360));
    ASSERT_TRUE(cash);
    ASSERT_EQ(cash->fNumItems, 5);
    const TDate expected[] = {v + 10, v + 30, v + 180, v + 400, v + 800};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cash->fArray[i].fDate, expected[i]);
    // Stub points keep their discount factors; deposits give theirs.
    EXPECT_NEAR(ZelcdsZeroDiscountFactor(cash.get(), v + 10), std::exp(-0.02 * 10 / 365.0), 1e-15);
    EXPECT_NEAR(ZelcdsZeroDiscountFactor(cash.get(), v + 800), std::exp(-0.023 * 800 / 365.0),
                1e-15);
    EXPECT_NEAR(ZelcdsZeroDiscountFactor(cash.get(), v + 180), 1 / (1 + 0.055 * 180 / 360.0),
                1e-15);
}

TEST(BuildIRZeroCurve, EveryAllocationFailureFailsCleanly) {
    const Ladder &l = kLadders[1];
    TDate dates[15];
    ladderDates(l, dates);
    auto run = [&]() {
        return ZelcdsCurvePtr(ZelcdsBuildIRZeroCurve(l.valueDate, kTypes, dates, l.rates, 15,
                                                     DCC_ACTUAL_360, 1, 2, DCC_30_360,
                                                     DCC_ACTUAL_360, "None"));
    };
    // Without this run, the count below would include one-time allocations that later runs do not
    // repeat, and the sweep would aim at allocations that never happen.
    ASSERT_TRUE(run());  // warms the calendar cache
    bool built = false;
    // A successful build's allocation count sets how far the sweep goes; built confirms that the
    // counted run really finished.
    const long count = nurvtest::allocationsOf([&] { built = static_cast<bool>(run()); });
    ASSERT_TRUE(built);
    // A floor on the count keeps the sweep from passing with little or nothing to test.
    ASSERT_GT(count, 20);
    nurvtest::sweepAllocationFailures(count, [&](long n) {
        ZelcdsCurvePtr curve = run();
        EXPECT_FALSE(curve) << "allocation " << n << " of " << count;
        // The entry's own message must come last, showing that the failure travelled up through
        // every layer to the caller.
        EXPECT_EQ(nurvtest::logLines().back(), "BuildIRZeroCurve: Failed.\n") << "allocation " << n;
    });
    // A build after the sweep must still succeed, so the failed runs may not leave shared state
    // damaged.
    EXPECT_TRUE(run());
}

}  // namespace
