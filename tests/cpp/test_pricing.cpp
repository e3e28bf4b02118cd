// Tests of the price, par-spread and roll-date routines: hand-derived values
// on flat curves, the par-spread/price identity, diagnostics and failures.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/pricing.h"
#include "market_fixture.h"
#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "support.h"

using nurvtest::capturedStdout;
using nurvtest::countOf;
using nurvtest::EuroMarket;
using nurvtest::flatCurve;

namespace {

using DatesPtr = ZelcdsSafePtr<TDate>;
using SpreadsPtr = ZelcdsSafePtr<double>;

}  // namespace

// Each tenor goes in alone as a one-element array, so every row checks a single roll. The expected
// dates show the order of work: the tenor is added first, then a weekend date moves to the next
// weekday, unless that weekday lies in the next month, when it moves back. For 30 May 2008 plus 1D
// the sum is Saturday 31 May; Monday would be 2 June, so the answer is Friday 30 May again.
TEST(RollDates, MoveTheBaseDateByEachTenorAndAdjustModifiedFollowing) {
    struct Case {
        TDate base;
        const char *tenor;
        TDate expected;
    };
    // The 2D row ends on 24 March 2008, which is Easter Monday, so the roll skips weekends but
    // takes no account of that holiday.
    const Case cases[] = {
        {ZelcdsDate(2008, 3, 20), "3M", ZelcdsDate(2008, 6, 20)},   // Friday
        {ZelcdsDate(2008, 3, 20), "1Y", ZelcdsDate(2009, 3, 20)},   // Friday
        {ZelcdsDate(2008, 3, 20), "-1Y", ZelcdsDate(2007, 3, 20)},  // backward
        {ZelcdsDate(2008, 3, 20), "2D", ZelcdsDate(2008, 3, 24)},   // Saturday -> Monday
        {ZelcdsDate(2008, 5, 30), "1D",
         ZelcdsDate(2008, 5, 30)},  // Saturday 31 May -> back to Friday
        {ZelcdsDate(2008, 5, 29), "3D", ZelcdsDate(2008, 6, 2)},   // Sunday 1 June -> Monday 2 June
        {ZelcdsDate(2008, 1, 31), "1M", ZelcdsDate(2008, 2, 29)},  // month-end clipping
        {ZelcdsDate(2031, 12, 20), "0D", ZelcdsDate(2031, 12, 22)},  // a Saturday maturity
    };
    for (const Case &c : cases) {
        const char *tenors[1] = {c.tenor};
        DatesPtr dates(calculate_cds_roll_dates(c.base, tenors, 1));
        // The returned array belongs to the caller and DatesPtr releases it at the end of each
        // pass. A null array has to stop the test here, before element 0 is read.
        ASSERT_TRUE(dates) << c.tenor;
        EXPECT_EQ(dates.get()[0], c.expected) << c.tenor;
    }
}

// A tenor that cannot be parsed does not make the call return null. The array comes back with the
// dates found so far and zeros from the bad element on, so a caller has to look for zeros as well
// as for a null pointer.
TEST(RollDates, ABadTenorLeavesItAndEveryLaterDateZeroAndPrintsTheReport) {
    nurvtest::clearLog();
    // The valid "1Y" stands after the bad "3X" on purpose: its zero at index 2 shows that the loop
    // stops at the first bad tenor instead of skipping it.
    const char *tenors[3] = {"3M", "3X", "1Y"};
    DatesPtr dates;
    const std::string out = capturedStdout(
        [&] { dates.reset(calculate_cds_roll_dates(ZelcdsDate(2008, 3, 20), tenors, 3)); });
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates.get()[0], ZelcdsDate(2008, 6, 20));
    EXPECT_EQ(dates.get()[1], 0);
    EXPECT_EQ(dates.get()[2], 0);
    EXPECT_TRUE(nurvtest::logHas("calculate_cds_roll_dates: invalid interval for element[1].\n"));
    // Searching backwards from position 0 can match only at the very start, so this says that the
    // output begins with the report header.
    EXPECT_EQ(out.rfind("\nError log contains:\n------------------:\n", 0), 0u);
    // The log line ends in one newline and the report adds another, hence the two at the end of
    // the searched text.
    EXPECT_NE(out.find("calculate_cds_roll_dates: invalid interval for element[1].\n\n"),
              std::string::npos);
}

// A count of zero yields null, as a failure might, but without the printed report. Only the log
// tells that an allocation was refused.
TEST(RollDates, NoTenorsGiveNoArrayAndNoReport) {
    nurvtest::clearLog();
    const std::string out = capturedStdout(
        [&] { EXPECT_EQ(calculate_cds_roll_dates(ZelcdsDate(2008, 3, 20), nullptr, 0), nullptr); });
    EXPECT_EQ(out, "");
    // The empty array is asked of the safe allocator, which refuses it in the log.
    EXPECT_EQ(
        nurvtest::logLines(),
        std::vector<std::string>{"ZelcdsMallocSafe: Number of bytes (0) must be at least 1.\n"});
}

// Zero rates and zero hazard: no protection value, and every coupon is paid
// undiscounted, so the dirty price is minus the coupon times the accrual
// fractions, the last period running through the end date inclusive.
TEST(CdsPrice, OnZeroCurvesIsMinusTheCouponTimesTheAccrual) {
    struct Case {
        const char *name;
        TDate today, startDate, endDate;
        int clean;
        double expected;
    };
    // Step-in is the day after today, which is why the first two rows use 19 March to step in on
    // 20 March, the start of accrual. There the clean and dirty prices agree because no day has
    // accrued yet. Both come to -0.01 * 185 / 360, about -0.005139.
    const TDate mar20 = ZelcdsDate(2008, 3, 20), sep20 = ZelcdsDate(2008, 9, 20);
    const double coupon = 0.01;
    const Case cases[] = {
        // 20 Mar - 20 Jun (92 days), 20 Jun - 21 Sep (93 days; 20 Sep is a Saturday).
        {"from the step-in date", ZelcdsDate(2008, 3, 19), mar20, sep20, 0, -coupon * 185 / 360.0},
        {"clean, nothing accrued", ZelcdsDate(2008, 3, 19), mar20, sep20, 1, -coupon * 185 / 360.0},
        // Step-in 10 April: the dirty price still pays the whole first period;
        // the clean one gives back the 21 days accrued since 20 March.
        {"dirty inside a period", ZelcdsDate(2008, 4, 9), mar20, sep20, 0, -coupon * 185 / 360.0},
        {"clean inside a period", ZelcdsDate(2008, 4, 9), mar20, sep20, 1,
         -coupon * 185 / 360.0 + coupon * 21 / 360.0},
        // Ends before the step-in date: neither fee nor protection.
        {"ended before step-in", ZelcdsDate(2008, 3, 20), ZelcdsDate(2008, 3, 10), mar20, 0, 0.0},
    };
    for (const Case &c : cases) {
        // The curves are rebuilt for each row because their base date is that row's today.
        ZelcdsCurvePtr disc(flatCurve(c.today, 0.0));
        ZelcdsCurvePtr credit(flatCurve(c.today, 0.0));
        // The end date comes before the curves and the start date after them; both are TDate, so
        // the compiler would not notice a swap. With zero hazard the recovery of 0.4 has no effect
        // on the result.
        const double price = calculate_cds_price(c.today, c.endDate, disc.get(), credit.get(),
                                                 c.startDate, 0.4, coupon, c.clean, 0);
        EXPECT_NEAR(price, c.expected, 1e-15) << c.name;
    }
}

// The two prices share the same fee and protection values, so their difference must be the accrued
// coupon alone, whatever the curves look like. Here that is 0.01 * 2 / 360, about 0.0000556, with
// no discounting applied to it.
TEST(CdsPrice, CleanExceedsDirtyByTheAccruedCouponOnRealCurves) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ZelcdsCurvePtr credit(m.creditCurve(disc.get()));
    // The credit curve is built on top of the rate curve, so this check stops the test before a
    // null curve could turn both prices into NaN.
    ASSERT_TRUE(credit);
    // Step-in 22 December 2026; accrual from 20 December: 2 days.
    const TDate maturity = ZelcdsDate(2031, 12, 20);
    const double dirty = calculate_cds_price(m.valueDate, maturity, disc.get(), credit.get(),
                                             m.effectiveDate, m.recovery, 0.01, 0, 0);
    const double clean = calculate_cds_price(m.valueDate, maturity, disc.get(), credit.get(),
                                             m.effectiveDate, m.recovery, 0.01, 1, 0);
    EXPECT_NEAR(clean - dirty, 0.01 * 2 / 360.0, 1e-15);
}

// The value date is not an argument of the call; it is derived from today. From Thursday 20 March
// 2008 it comes out as Monday 24 March, the second weekday after, while the step-in date is
// plainly today plus one.
TEST(CdsPrice, PrintsItsInputsAndResultWhenVerbose) {
    const TDate today = ZelcdsDate(2008, 3, 20);  // Thursday
    ZelcdsCurvePtr disc(flatCurve(today, 0.0));
    ZelcdsCurvePtr credit(flatCurve(today, 0.0));
    double price = 0;
    const std::string out = capturedStdout([&] {
        price = calculate_cds_price(today, ZelcdsDate(2008, 9, 20), disc.get(), credit.get(),
                                    ZelcdsDate(2008, 3, 20), 0.4, 0.01, 1, 1);
    });
    char last[64];
    // The result line is formatted from the price just returned, so this test pins the layout and
    // leaves the value to the other tests. The text needs at most 44 characters here, well within
    // the 64 of the buffer.
    std::snprintf(last, sizeof last, "calling ZelcdsCdsPrice = %.15f\n", price);
    const std::string expected = "\n\ntoday = " + std::to_string(today) + "\n" +
                                 "valueDate = " + std::to_string(ZelcdsDate(2008, 3, 24)) + "\n" +
                                 "stepInDate = " + std::to_string(today + 1) + "\n" +
                                 "startDate = " + std::to_string(today) + "\n" +
                                 "endDate = " + std::to_string(ZelcdsDate(2008, 9, 20)) + "\n" +
                                 "coupon = 0.010000\n" + "isPriceClean = 1\n" +
                                 "recoveryRate = 0.400000\n" + "calling ZelcdsCdsPrice...\n" + last;
    // Comparing the whole output also fixes the order of the lines and rules out an error report
    // beside them. Dates appear as raw TDate numbers, and the end date is printed as given
    // although 20 September 2008 is a Saturday.
    EXPECT_EQ(out, expected);
}

// NaN is the failure value because 0 is a legitimate price, so callers must test with isnan and
// not compare with zero.
TEST(CdsPrice, AFailureIsNaNAndPrintsTheReport) {
    const TDate today = ZelcdsDate(2008, 3, 20);
    ZelcdsCurvePtr curve(flatCurve(today, 0.02));
    struct Case {
        const char *name;
        TDate today, endDate;
        // These pointers are borrowed from the curve above, which therefore has to outlive the
        // table. One curve serves as both rate and credit curve, since only the null or the bad
        // date in each row matters.
        const TCurve *disc, *credit;
        const char *logLine;
    };
    const Case cases[] = {
        {"no rate curve", today, today + 365, nullptr, curve.get(), "ZelcdsCdsPrice: Failed.\n"},
        {"no credit curve", today, today + 365, curve.get(), nullptr, "ZelcdsCdsPrice: Failed.\n"},
        {"invalid today", -1, today + 365, curve.get(), curve.get(),
         "ZelcdsDtFwdAny: startDate must be > 0.\n"},
        {"invalid end date", today, -1, curve.get(), curve.get(), "ZelcdsCdsPrice: Failed.\n"},
    };
    for (const Case &c : cases) {
        nurvtest::clearLog();
        // Starting from 0 means that a NaN found afterwards can only have come from the call.
        double price = 0;
        const std::string out = capturedStdout([&] {
            // The verbose flag, the last argument, is 0 in every row: the error report is printed
            // regardless of it.
            price =
                calculate_cds_price(c.today, c.endDate, c.disc, c.credit, today, 0.4, 0.01, 0, 0);
        });
        EXPECT_TRUE(std::isnan(price)) << c.name;
        EXPECT_EQ(out.rfind("\nError log contains:\n------------------:\n", 0), 0u) << c.name;
        EXPECT_TRUE(nurvtest::logHas(c.logLine)) << c.name;
    }
}

// A contract between two dates that did not parse (-1 each) used to be worth
// exactly 0: nothing to pay or protect between them.  Where the pricer itself
// refuses such dates its report stays as it was.
TEST(CdsPrice, DatesThatAreNoDatesGiveNaNNotZero) {
    const TDate today = ZelcdsDate(2008, 3, 20);
    ZelcdsCurvePtr curve(flatCurve(today, 0.02));
    const struct {
        TDate startDate, endDate;
        // The first row is caught by calculate_cds_price itself, which names both dates; the other
        // two are refused further down by ZelcdsCdsPrice.
        const char *line;
    } cases[] = {
        {-1, -1,
         "calculate_cds_price: startDate (bad date) and endDate (bad date) must be dates.\n"},
        {-1, 0, "ZelcdsCdsPrice: Failed.\n"},
        {-7, -3, "ZelcdsCdsPrice: Failed.\n"},
    };
    for (const auto &c : cases) {
        // Both clean settings are tried because a bad pair of dates must fail whether or not
        // accrued interest is added back.
        for (int clean : {0, 1}) {
            nurvtest::clearLog();
            double price = 0;
            const std::string out = capturedStdout([&] {
                price = calculate_cds_price(today, c.endDate, curve.get(), curve.get(), c.startDate,
                                            0.4, 0.01, clean, 0);
            });
            EXPECT_TRUE(std::isnan(price)) << c.startDate << " " << c.endDate << " " << price;
            EXPECT_EQ(out.rfind("\nError log contains:\n------------------:\n", 0), 0u);
            // Only the last log line is compared, so lines written before it may change freely,
            // but nothing may be logged after it.
            EXPECT_EQ(nurvtest::logLines().back(), c.line);
        }
    }
    // A contract that ends before the step-in date between real dates is still
    // worth nothing.
    EXPECT_EQ(
        calculate_cds_price(today, today, curve.get(), curve.get(), today - 10, 0.4, 0.01, 0, 0),
        0.0);
}

// Continuous-time credit triangle: with accrual paid on default and zero
// rates, the par spread is (1 - R) times the continuous hazard rate, scaled
// from the hazard's ACT/365F to the fee leg's Act/360.
TEST(ParSpread, FollowsTheCreditTriangleOnAFlatHazard) {
    const TDate today = ZelcdsDate(2008, 3, 20);
    ZelcdsCurvePtr disc(flatCurve(today, 0.0));
    ZelcdsCurvePtr credit(flatCurve(today, 0.02));
    // The flat curve's 2% is an annually compounded rate, so the continuous hazard is ln(1.02),
    // about 0.019803. The triangle is then 0.6 * 0.019803 * 360 / 365, about 0.01172, or some 117
    // basis points.
    const double R = 0.4;
    const char *tenors[3] = {"1Y", "5Y", "7Y"};
    // The second argument is the end date, and passing today for it is harmless because the
    // maturities come from the tenors.
    SpreadsPtr spreads(calculate_cds_par_spread(today, today, disc.get(), credit.get(), today, R,
                                                0.01, 1, 0, tenors, 3));
    ASSERT_TRUE(spreads);
    const double triangle = (1 - R) * std::log(1.02) * 360.0 / 365.0;
    // The ratio makes the tolerance relative. It allows 0.2%, roughly a quarter of a basis point,
    // since the triangle is a continuous-time formula and the contract has discrete coupon
    // periods.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(spreads.get()[i] / triangle, 1.0, 2e-3) << tenors[i];
}

// Each par spread is fed back as the coupon of a contract with the same start, maturity and
// curves. The clean price must vanish to 1e-15, which ties the two routines to the same dates and
// conventions.
TEST(ParSpread, AContractPayingItsParSpreadIsWorthNothingClean) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ZelcdsCurvePtr credit(m.creditCurve(disc.get()));
    ASSERT_TRUE(credit);
    const char *tenors[4] = {"6M", "3Y", "5Y", "10Y"};
    // Accrual from the step-in date, so nothing is accrued and the value date does not matter.
    const TDate startDate = m.valueDate + 1;
    SpreadsPtr spreads(calculate_cds_par_spread(m.valueDate, m.valueDate, disc.get(), credit.get(),
                                                startDate, m.recovery, 0.01, 1, 0, tenors, 4));
    ASSERT_TRUE(spreads);
    // Rolling the same tenors from the same day reproduces the maturities used inside the spread
    // call, so ends and spreads match index by index.
    DatesPtr ends(calculate_cds_roll_dates(m.valueDate, tenors, 4));
    for (int i = 0; i < 4; ++i) {
        // The bounds of 20 and 200 basis points keep a degenerate spread from passing the price
        // check unnoticed.
        EXPECT_GT(spreads.get()[i], 0.002) << tenors[i];
        EXPECT_LT(spreads.get()[i], 0.02) << tenors[i];
        const double clean =
            calculate_cds_price(m.valueDate, ends.get()[i], disc.get(), credit.get(), startDate,
                                m.recovery, spreads.get()[i], 1, 0);
        EXPECT_NEAR(clean, 0.0, 1e-15) << tenors[i];
    }
}

TEST(ParSpread, PrintsItsInputsAndOneLinePerSpreadWhenVerbose) {
    const TDate today = ZelcdsDate(2008, 3, 20);
    ZelcdsCurvePtr disc(flatCurve(today, 0.01));
    ZelcdsCurvePtr credit(flatCurve(today, 0.02));
    const char *tenors[2] = {"1Y", "2Y"};
    SpreadsPtr spreads;
    const std::string out = capturedStdout([&] {
        spreads.reset(calculate_cds_par_spread(today, today + 700, disc.get(), credit.get(),
                                               today - 5, 0.4, 0.05, 0, 1, tenors, 2));
    });
    ASSERT_TRUE(spreads);
    // Each result line takes 48 characters, so two need 96 plus the terminator. A third tenor
    // would need 145 and no longer fit in 128, and snprintf would cut the text short.
    char results[128];
    std::snprintf(results, sizeof results,
                  "calling ZelcdsCdsParSpreads = %.15f\ncalling ZelcdsCdsParSpreads = %.15f\n",
                  spreads.get()[0], spreads.get()[1]);
    const std::string expected = "\n\ntoday = " + std::to_string(today) + "\n" +
                                 "valueDate = " + std::to_string(ZelcdsDate(2008, 3, 24)) + "\n" +
                                 "stepInDate = " + std::to_string(today + 1) + "\n" +
                                 "startDate = " + std::to_string(today - 5) + "\n" +
                                 "endDate = " + std::to_string(today + 700) + "\n" +
                                 "coupon = 0.050000\n" + "isPriceClean = 1\n" +
                                 "recoveryRate = 0.400000\n" + "nbEndDates = 2\n" +
                                 "calling ZelcdsCdsPrice...\n" + results;
    EXPECT_EQ(out, expected);
}

// Unlike the roll dates, a bad tenor here leaves no partial result: the whole array is given up. A
// count of zero also brings the printed report, which calculate_cds_roll_dates does not give.
TEST(ParSpread, FailuresGiveNoArrayAndTheReport) {
    const TDate today = ZelcdsDate(2008, 3, 20);
    ZelcdsCurvePtr curve(flatCurve(today, 0.02));
    const char *good[2] = {"1Y", "2Y"};
    const char *bad[2] = {"1Y", "2X"};
    struct Case {
        const char *name;
        const TCurve *disc;
        const char *const *tenors;
        int count;
        const char *logLine;
    };
    const Case cases[] = {
        {"no tenors", curve.get(), good, 0,
         "ZelcdsCdsParSpread: Required condition (parSpread != NULL) fails!\n"},
        {"unknown tenor", curve.get(), bad, 2,
         "calculate_cds_par_spread: invalid interval for element[1].\n"},
        {"no rate curve", nullptr, good, 2, "ZelcdsCdsParSpread: Failed.\n"},
    };
    for (const Case &c : cases) {
        nurvtest::clearLog();
        // A non-null marker that is never dereferenced. It proves that the null seen later was
        // returned by the call and not left over from the initial value.
        double *spreads = reinterpret_cast<double *>(1);
        const std::string out = capturedStdout([&] {
            spreads = calculate_cds_par_spread(today, today, c.disc, curve.get(), today, 0.4, 0.01,
                                               1, 0, c.tenors, c.count);
        });
        EXPECT_EQ(spreads, nullptr) << c.name;
        // Counting the header, and not just finding it, makes sure that one failure prints one
        // report.
        EXPECT_EQ(countOf(out, "\nError log contains:\n------------------:\n"), 1) << c.name;
        EXPECT_TRUE(nurvtest::logHas(c.logLine)) << c.name;
    }
}

// Zero tenors ask the safe allocator for an empty date array and an empty
// result array; both are refused, and the par-spread call finds no result array.
TEST(ParSpread, NoTenorsLogBothRefusedArraysThenTheMissingResult) {
    const TDate today = ZelcdsDate(2008, 3, 20);
    ZelcdsCurvePtr curve(flatCurve(today, 0.02));
    nurvtest::clearLog();
    double *spreads = reinterpret_cast<double *>(1);
    // The printed report is captured only to keep it out of the test output; the log is what this
    // test compares, line by line and in order.
    capturedStdout([&] {
        spreads = calculate_cds_par_spread(today, today, curve.get(), curve.get(), today, 0.4, 0.01,
                                           1, 0, nullptr, 0);
    });
    EXPECT_EQ(spreads, nullptr);
    const std::vector<std::string> expected = {
        "ZelcdsMallocSafe: Number of bytes (0) must be at least 1.\n",
        "ZelcdsMallocSafe: Number of bytes (0) must be at least 1.\n",
        "ZelcdsCdsParSpread: Required condition (parSpread != NULL) fails!\n",
        "ZelcdsCdsParSpread: Failed.\n"};
    EXPECT_EQ(nurvtest::logLines(), expected);
}

TEST(Pricing, AllocationFailuresGiveNaNOrNullAndNeverLeak) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ZelcdsCurvePtr credit(m.creditCurve(disc.get()));
    ASSERT_TRUE(credit);
    const TDate maturity = ZelcdsDate(2031, 12, 20);
    const char *tenors[3] = {"1Y", "5Y", "10Y"};

    // Both lambdas use only curves built beforehand, so the allocations counted and failed below
    // belong to the pricing calls and not to the curve setup.
    auto price = [&] {
        return calculate_cds_price(m.valueDate, maturity, disc.get(), credit.get(), m.effectiveDate,
                                   m.recovery, 0.01, 1, 0);
    };
    auto parSpreads = [&] {
        // Wrapping the raw array releases it after every run, including the runs whose result is
        // dropped.
        return SpreadsPtr(calculate_cds_par_spread(m.valueDate, maturity, disc.get(), credit.get(),
                                                   m.effectiveDate, m.recovery, 0.01, 1, 0, tenors,
                                                   3));
    };

    double reference = 0;
    // One undisturbed run supplies both the reference price and the number of allocations to sweep
    // over.
    const long priceCount = nurvtest::allocationsOf([&] { reference = price(); });
    nurvtest::sweepAllocationFailures(priceCount, [&](long n) {
        double value = 0;
        capturedStdout([&] { value = price(); });
        // A failed allocation that the price does not depend on may leave the result intact, so
        // the exact reference value is accepted beside NaN. Any third number would mean that a
        // failure had silently changed the price.
        EXPECT_TRUE(std::isnan(value) || value == reference) << n;
    });

    const long spreadCount = nurvtest::allocationsOf([&] { parSpreads(); });
    nurvtest::sweepAllocationFailures(spreadCount,
                                      [&](long) { capturedStdout([&] { parSpreads(); }); });
}
