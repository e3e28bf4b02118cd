// test_zcswap.cpp -- the swap stage: closed form against root search, input
// checks, the inconsistency diagnostic and the fixed-leg cash-flow lists.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/tcurve.h"
#include "nurv/zcmoney.h"
#include "nurv/zcswap.h"
#include "nurv/zcurve.h"
#include "support.h"

namespace {

using nurvtest::modFollowing;

// The result is the plain calendar anniversary and may fall on a weekend: 18 March 2011 plus one
// year is Sunday 18 March 2012. The tests pass it through modFollowing before looking for a swap
// point on the curve.
TDate years(TDate date, int n) { return nurvtest::addMonths(date, 12 * n); }

// A money-market curve: 3M and 1Y deposits.
ZelcdsCurvePtr cashCurve(TDate v, double r3m = 0.02, double r1y = 0.025) {
    // The one-year deposit is not moved to a business day. From 18 March 2011 the curve therefore
    // ends on Sunday 18 March 2012, one day before the adjusted first coupon date of an annual
    // swap.
    TDate dates[] = {v + 91, years(v, 1)};
    double rates[] = {r3m, r1y};
    // The starting curve has no points; it supplies the value date and an annual ACT/365F basis,
    // while the deposits themselves are quoted ACT/360.
    ZelcdsCurvePtr start(ZelcdsNewTCurve(v, 0, 1, DCC_ACTUAL_365F));
    return ZelcdsCurvePtr(ZelcdsZCCash(start.get(), dates, rates, 2, DCC_ACTUAL_360));
}

// Stored discount factor of the working curve on a date (which must be a point).
double storedDiscount(const ZCurve *zc, TDate date) {
    int i = ZelcdsZCIndexOfDate(zc, date);
    // ASSERT macros need a void function, so a missing date is recorded as a failure here and NAN
    // is returned. NAN equals nothing, so the caller's comparison fails too, and the array is not
    // read at a negative index.
    EXPECT_GE(i, 0);
    return i >= 0 ? zc->fDiscounts[i] : NAN;
}

// The maturities are successive anniversaries, so each swap shares the coupon dates of the one
// before and adds a single unknown discount factor. The 2Y has no earlier swap to lean on and is
// checked by repricing instead.
TEST(ZCAddSwaps, OnCycleLadderFollowsTheRecursionExactly) {
    TDate v = ZelcdsDate(2011, 3, 18);  // a Friday
    ZelcdsCurvePtr cash = cashCurve(v);
    ZelcdsZCurvePtr zc(ZelcdsZCFromTCurve(cash.get()));
    std::vector<TDate> dates;
    std::vector<double> rates;
    for (int n = 2; n <= 10; ++n) {
        dates.push_back(years(v, n));
        // Rates run from 3.2% at two years to 4.8% at ten. None is zero, which the division by the
        // previous rate below depends on.
        rates.push_back(0.028 + 0.002 * n);
    }
    ASSERT_EQ(ZelcdsZCAddSwaps(zc.get(), dates.data(), rates.data(), 9, 1, DCC_30_360, "None"),
              SUCCESS);
    // From 3Y on every point is the closed form of the one before, to the last bit.
    for (int i = 1; i < 9; ++i) {
        // Points sit on adjusted dates, so both ends are adjusted before the lookup: the 6Y date,
        // Saturday 18 March 2017, is found on Monday the 20th.
        TDate prev = modFollowing(dates[i - 1]), cur = modFollowing(dates[i]);
        double tau;
        ASSERT_EQ(ZelcdsDayCountFraction(prev, cur, DCC_30_360, &tau), SUCCESS);
        // The previous par swap gives its annuity as (1 - Dprev) / previous rate, and the new swap
        // reuses that annuity. With rates 3.2% and 3.4%, Dprev 0.94 and tau 1, the annuity is
        // 1.875 and the result (1 - 0.06375) / 1.034, about 0.9055. Keep the order of operations:
        // the comparison is exact, and an algebraically equal rearrangement may round differently.
        double expected = (1 - rates[i] * (1 - storedDiscount(zc.get(), prev)) / rates[i - 1]) /
                          (1 + rates[i] * tau);
        EXPECT_EQ(storedDiscount(zc.get(), cur), expected) << "swap " << i;
    }
    // The 2Y is solved: its coupon date has a point and the swap prices at par.
    TDate c1 = modFollowing(years(v, 1)), c2 = modFollowing(dates[0]);
    // The first coupon moves to Monday 19 March 2012, so the two 30/360 periods are 361/360 and
    // 359/360 rather than one year each.
    double tau1, tau2;
    ZelcdsDayCountFraction(v, c1, DCC_30_360, &tau1);
    ZelcdsDayCountFraction(c1, c2, DCC_30_360, &tau2);
    // Two coupons and the principal must be worth 1 at par. A searched root is only as close as
    // its stopping tolerance, hence 1e-10 here and not equality.
    double pv = rates[0] * tau1 * storedDiscount(zc.get(), c1) +
                (1 + rates[0] * tau2) * storedDiscount(zc.get(), c2);
    EXPECT_NEAR(pv, 1.0, 1e-10);
}

TEST(ZCAddSwaps, AZeroRateBeforeASwapRulesOutTheClosedForm) {
    // The recursion divides by the previous rate; after a zero-rate swap the
    // next one must be solved and still price at par.
    TDate v = ZelcdsDate(2011, 3, 18);
    ZelcdsCurvePtr cash = cashCurve(v);
    ZelcdsZCurvePtr zc(ZelcdsZCFromTCurve(cash.get()));
    TDate dates[] = {years(v, 2), years(v, 3), years(v, 4)};
    // The zero sits in the middle so that the 4Y swap follows it. The recursion would then need (1
    // - 1) / 0, which is not a number.
    double rates[] = {0.03, 0.0, 0.032};
    ASSERT_EQ(ZelcdsZCAddSwaps(zc.get(), dates, rates, 3, 1, DCC_30_360, "None"), SUCCESS);
    // Without coupons the swap is worth just its discounted principal, so par forces a factor of
    // exactly 1.
    EXPECT_EQ(storedDiscount(zc.get(), modFollowing(dates[1])), 1.0);
    double pv = 0.0;
    TDate previous = v;
    for (int k = 1; k <= 4; ++k) {
        TDate d = modFollowing(years(v, k));
        double tau;
        ASSERT_EQ(ZelcdsDayCountFraction(previous, d, DCC_30_360, &tau), SUCCESS);
        double discount;
        // Interpolating works whether or not a coupon date has a point of its own, so this check
        // does not depend on which points the solver left behind.
        ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), d, FLAT_FORWARDS_INTERP, &discount), SUCCESS);
        pv += (0.032 * tau + (k == 4 ? 1.0 : 0.0)) * discount;
        previous = d;
    }
    EXPECT_NEAR(pv, 1.0, 1e-10);
}

TEST(ZCSwaps, ZeroRateSwapIsADiscountFactorOfOne) {
    TDate v = ZelcdsDate(2011, 3, 18);
    ZelcdsCurvePtr cash = cashCurve(v);
    TDate maturity = years(v, 2);
    double rate = 0.0;
    ZelcdsCurvePtr curve(
        ZelcdsZCSwaps(cash.get(), &maturity, &rate, 1, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None"));
    ASSERT_TRUE(curve);
    // Two deposits and the swap's maturity make three points; the coupon date in March 2012 adds
    // none, because a zero-rate swap pays nothing there.
    ASSERT_EQ(curve->fNumItems, 3);
    EXPECT_EQ(curve->fArray[2].fDate, modFollowing(maturity));
    EXPECT_EQ(curve->fArray[2].fRate, 0.0);
}

TEST(ZCSwaps, CoveredSwapsAreSkippedSilently) {
    // Saturday 31 July 2010 adjusts back to Friday 30 July, the last deposit.
    TDate v = ZelcdsDate(2009, 7, 30);
    TDate cashDates[] = {v + 91, ZelcdsDate(2010, 7, 30)};
    double cashRates[] = {0.02, 0.025};
    ZelcdsCurvePtr start(ZelcdsNewTCurve(v, 0, 1, DCC_ACTUAL_365F));
    ZelcdsCurvePtr cash(ZelcdsZCCash(start.get(), cashDates, cashRates, 2, DCC_ACTUAL_360));
    // The first swap ends before the last deposit and is dropped before the stage starts.
    TDate dates[] = {v + 30, ZelcdsDate(2010, 7, 31), ZelcdsDate(2011, 7, 30)};
    // The 3% on the second swap would show up as a changed or refused point if that swap were not
    // skipped.
    double rates[] = {0.02, 0.03, 0.03};
    nurvtest::clearLog();
    ZelcdsCurvePtr curve(
        ZelcdsZCSwaps(cash.get(), dates, rates, 3, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None"));
    ASSERT_TRUE(curve);
    EXPECT_TRUE(nurvtest::logLines().empty());
    // Only the third swap adds a point. Its first coupon falls on 30 July 2010, where the last
    // deposit already has one.
    ASSERT_EQ(curve->fNumItems, 3);
    EXPECT_EQ(curve->fArray[1].fRate, cash->fArray[1].fRate);
    // 30 July 2011 is a Saturday and the next Monday is in August, so the maturity moves back to
    // Friday the 29th.
    EXPECT_EQ(curve->fArray[2].fDate, ZelcdsDate(2011, 7, 29));

    // A count of zero is valid input and yields a curve with just the two deposits, even though
    // the arrays hold swaps.
    ZelcdsCurvePtr copy(
        ZelcdsZCSwaps(cash.get(), dates, rates, 0, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fNumItems, 2);
}

TEST(ZCSwaps, InputChecksAllRun) {
    TDate v = ZelcdsDate(2011, 3, 18);
    ZelcdsCurvePtr cash = cashCurve(v);
    TDate dates[] = {years(v, 3), years(v, 2), v - 1};
    // A rate of exactly -1 is the boundary value and is already refused.
    double rates[] = {0.03, -1.0, 0.03};
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCSwaps(cash.get(), dates, rates, 3, 5, 7, 6, 9, "None"), nullptr);
    // Eight faults give eight messages, so one failed check does not hide the next. The order of
    // the lines is the order of the checks, and swaps are numbered from 1 in the text.
    EXPECT_EQ(nurvtest::lastLogLines(9),
              (std::vector<std::string>{
                  "CheckZCSwapsInputs: Bad day count convention (6) on fixed leg.\n",
                  "CheckZCSwapsInputs: Bad day count convention (9) on floating leg.\n",
                  "CheckZCSwapsInputs: Invalid swap frequency (5) on fixed leg.\n",
                  "CheckZCSwapsInputs: Invalid swap frequency (7) on floating leg.\n",
                  "CheckZCSwapsInputs: rate #2 (-1.000000) <= -1.\n",
                  "CheckZCSwapsInputs: date #1 (20140318) is after date #2 (20130318).\n",
                  "CheckZCSwapsInputs: date #2 (20130318) is after date #3 (20110317).\n",
                  "CheckZCSwapsInputs: swap #3 (20110317) before value date (20110318).\n",
                  "ZelcdsZCSwaps: Failed.\n"}));

    nurvtest::clearLog();
    // With a count of one, only the valid first date and rate are in play, which leaves the null
    // curve as the sole fault.
    EXPECT_EQ(ZelcdsZCSwaps(nullptr, dates, rates, 1, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None"),
              nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{"CheckZCSwapsInputs: zeroCurve is NULL.\n",
                                        "ZelcdsZCSwaps: Failed.\n"}));
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCSwaps(cash.get(), dates, rates, -1, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None"),
              nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{"CheckZCSwapsInputs: Number of swaps (-1) < 0.\n",
                                        "ZelcdsZCSwaps: Failed.\n"}));
}

TEST(ZCSwaps, SaturdayValueDateAndZeroFrequencyFailTheirOwnWay) {
    struct Case {
        TDate valueDate;
        int fixedFreq;
        std::vector<std::string> lines;  // the first logged line, then the last ones
    } cases[] = {
        // A Saturday is refused by the input checks, before any swap is looked at.
        {ZelcdsDate(2011, 3, 19),
         1,
         {"CheckZCSwapsInputs: value date 20110319 is not a business day\n",
          "ZelcdsZCSwaps: Failed.\n"}},
        // Frequency 0 passes the checks and fails when the swap dates are built.
        {ZelcdsDate(2011, 3, 18),
         0,
         {"ZelcdsFreq2TDateInterval: bogus frequency 0 detected.\n",
          "SetPrevDateAndOnCycle: Failed.\n", "ZelcdsSwapDatesNewFromOriginal: Failed.\n",
          "ZelcdsZCAddSwaps: Failed.\n", "ZelcdsZCSwaps: Failed.\n"}},
    };
    for (const auto &c : cases) {
        ZelcdsCurvePtr cash = cashCurve(c.valueDate);
        TDate maturity = years(c.valueDate, 2);
        double rate = 0.03;
        // Cleared after the deposit curve is built, so the first line read back comes from the
        // swap call.
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsZCSwaps(cash.get(), &maturity, &rate, 1, c.fixedFreq, 2, DCC_30_360,
                                DCC_ACTUAL_360, "None"),
                  nullptr);
        auto lines = nurvtest::logLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.lines.front());
        // The first line and the tail are compared separately; anything logged between them is
        // left unchecked.
        EXPECT_EQ(nurvtest::lastLogLines(c.lines.size() - 1),
                  std::vector<std::string>(c.lines.begin() + 1, c.lines.end()));
    }
}

TEST(ZCSwaps, OverHighRateBreaksTheRecursion) {
    TDate v = ZelcdsDate(2011, 3, 18);
    ZelcdsCurvePtr cash = cashCurve(v, 0.03, 0.03);
    TDate dates[] = {years(v, 2), years(v, 3)};
    double rates[] = {0.03, 0.6};  // 0.6 * (1 - D2) / 0.03 > 1
    nurvtest::clearLog();
    // With D2 near 0.9426 the closed form gives (1 - 0.6 * 0.0574 / 0.03) / 1.6, about -0.093. No
    // positive discount factor can price the 3Y swap at par.
    EXPECT_EQ(ZelcdsZCSwaps(cash.get(), dates, rates, 2, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None"),
              nullptr);
    auto lines = nurvtest::lastLogLines(5);
    // The printed factor is not pinned to its digits: the text before it, including the minus
    // sign, and the text after it are matched apart.
    EXPECT_EQ(lines[0].rfind("AddSwapFromPrevious: Implied discount factor (-", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(") on 20140318 is <= 0.0.\n"), std::string::npos) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{
                  "AddSwapFromPrevious: The swap rates may be inconsistent with one another.\n",
                  "AddSwapFromPrevious: Failed for swap at 20140318(adj), rate=0.600000 "
                  "price=1.000000.\n",
                  "ZelcdsZCAddSwaps: Failed.\n", "ZelcdsZCSwaps: Failed.\n"}));
}

TEST(ZCGetSwapCFL, CouponsAccrueBetweenAdjustedDates) {
    TDate v = ZelcdsDate(2011, 3, 18);
    TDateInterval semi = {6, 'M', 0};
    // Off cycle by ten days: a short first period, then semiannual back from maturity.
    TDate maturity = years(v, 2) + 10;
    ZelcdsCashFlowListPtr cfl(ZelcdsZCGetSwapCFL(v, maturity, 0, 0.04, &semi, DCC_30_360, "None"));
    ASSERT_TRUE(cfl);
    // These dates all fall on weekdays, so the expected list needs no adjustment.
    const TDate expected[] = {ZelcdsDate(2011, 3, 28), ZelcdsDate(2011, 9, 28),
                              ZelcdsDate(2012, 3, 28), ZelcdsDate(2012, 9, 28),
                              ZelcdsDate(2013, 3, 28)};
    ASSERT_EQ(cfl->fNumItems, 5);
    // Accrual starts at the value date, so the first coupon covers ten days: 0.04 * 10 / 360,
    // about 0.0011, against 0.02 for a full half year.
    TDate previous = v;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(cfl->fArray[k].fDate, expected[k]) << k;
        double tau;
        ZelcdsDayCountFraction(previous, expected[k], DCC_30_360, &tau);
        // The tolerance is finer than the spacing of doubles just above 1, so the last flow of
        // 1.02 has to match exactly.
        EXPECT_NEAR(cfl->fArray[k].fAmount, 0.04 * tau + (k == 4 ? 1.0 : 0.0), 1e-16) << k;
        previous = expected[k];
    }

    // With a zero coupon the intermediate dates are left out of the list, and the principal alone
    // remains.
    ZelcdsCashFlowListPtr zero(
        ZelcdsZCGetSwapCFL(v, ZelcdsDate(2013, 3, 16), 1, 0.0, &semi, DCC_30_360, "None"));
    ASSERT_TRUE(zero);
    ASSERT_EQ(zero->fNumItems, 1);
    EXPECT_EQ(zero->fArray[0].fDate, ZelcdsDate(2013, 3, 18));  // Saturday to Monday
    EXPECT_EQ(zero->fArray[0].fAmount, 1.0);
}

}  // namespace
