// test_tcurve.cpp -- TCurve construction checks, copy, and the continuous zero-rate view.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/memfile.h"
#include "nurv/tcurve.h"
#include "support.h"

namespace {

// The expected log lines below spell out dates counted from this one, such as 20080720 for kValue
// + 30 and 20081217 for kValue + 180, so moving it means rewriting those strings.
const TDate kValue = ZelcdsDate(2008, 6, 20);

TEST(MakeTCurve, ZeroDateEndsTheInput) {
    // The count passed is 4, but the zero in third place stops the reading, so just the first two
    // points arrive. The date after the zero is dropped even though it is later than the others.
    TDate dates[] = {kValue + 30, kValue + 90, 0, kValue + 400};
    double rates[] = {0.01, 0.02, 0.03, 0.04};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 4, 1, DCC_ACTUAL_365F));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->fNumItems, 2);
    EXPECT_EQ(c->fArray[1].fDate, kValue + 90);
    EXPECT_EQ(c->fArray[1].fRate, 0.02);
    EXPECT_EQ(c->fValueDate, kValue);
    EXPECT_EQ(c->fRateBasis, 1.0);
    EXPECT_EQ(c->fDayCount, DCC_ACTUAL_365F);

    // A zero in first place gives a curve without points, not a failure. Its fArray is null, so
    // code that walks a curve has to go by fNumItems.
    TDate none[] = {0};
    ZelcdsCurvePtr empty(ZelcdsMakeTCurve(kValue, none, rates, 1, 1, DCC_ACTUAL_365F));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->fNumItems, 0);
    EXPECT_EQ(empty->fArray, nullptr);
}

TEST(MakeTCurve, RejectsDatesNotIncreasing) {
    // Equal neighbours are enough for a refusal: the dates must rise strictly.
    // ZelcdsMakeTCurveNoRateCheck finds the pair and logs two lines, then ZelcdsMakeTCurve adds
    // its own as the failure passes up.
    TDate dates[] = {kValue + 30, kValue + 30};
    double rates[] = {0.01, 0.02};
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsMakeTCurve(kValue, dates, rates, 2, 1, DCC_ACTUAL_365F), nullptr);
    EXPECT_EQ(
        nurvtest::lastLogLines(3),
        (std::vector<std::string>{
            "ZelcdsMakeTCurveNoRateCheck: Date 1 (20080720) >= date 2 (20080720) in TCurve.\n",
            "ZelcdsMakeTCurveNoRateCheck: Failed.\n", "ZelcdsMakeTCurve: Failed.\n"}));
}

struct RateCheckCase {
    double basis;
    int dayCount;
    double rate;
    const char *specific;  // null: the curve must build
};

TEST(MakeTCurve, EachBasisHasItsOwnRateTest) {
    // One point 180 days out; under ACT/360 the year fraction is 0.5.
    const RateCheckCase cases[] = {
        {RATE_BASIS_CONTINUOUS, DCC_ACTUAL_365F, -50.0, nullptr},
        {RATE_BASIS_ANNUAL, DCC_ACTUAL_365F, -0.99, nullptr},
        {RATE_BASIS_ANNUAL, DCC_ACTUAL_365F, -1.0,
         "ZelcdsMakeTCurve: Rate (-1.000000) must be greater than -basis (1.000000).\n"},
        {2, DCC_ACTUAL_365F, -2.5,
         "ZelcdsMakeTCurve: Rate (-2.500000) must be greater than -basis (2.000000).\n"},
        {RATE_BASIS_DISCOUNT_FACTOR, DCC_ACTUAL_365F, 0.97, nullptr},
        {RATE_BASIS_DISCOUNT_FACTOR, DCC_ACTUAL_365F, 0.0,
         "ZelcdsMakeTCurve: Discount factor (0.000000) must be > 0.0.\n"},
        {RATE_BASIS_SIMPLE, DCC_ACTUAL_360, -1.9, nullptr},
        {RATE_BASIS_SIMPLE, DCC_ACTUAL_360, -2.0,
         "ZelcdsMakeTCurve: Simple Rate (-2.000000) * Year Fraction (0.500000) must be > -1.0.\n"},
        {RATE_BASIS_DISCOUNT_RATE, DCC_ACTUAL_360, 1.9, nullptr},
        {RATE_BASIS_DISCOUNT_RATE, DCC_ACTUAL_360, 2.0,
         "ZelcdsMakeTCurve: Discount Rate (2.000000) * Year Fraction (0.500000) must be < 1.0.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("basis " + std::to_string(c.basis) + " rate " + std::to_string(c.rate));
        TDate date = kValue + 180;
        // The log is emptied for each case, so lines left by an earlier refusal cannot satisfy a
        // later one.
        nurvtest::clearLog();
        ZelcdsCurvePtr curve(ZelcdsMakeTCurve(kValue, &date, &c.rate, 1, c.basis, c.dayCount));
        if (c.specific == nullptr) {
            EXPECT_TRUE(curve);
            continue;
        }
        EXPECT_FALSE(curve);
        char pointLine[160];
        // The rate goes through the same six-decimal %f as the expected message, so the one format
        // string serves every refused case. Points are numbered from 1 in the message, not from 0.
        std::snprintf(pointLine, sizeof pointLine,
                      "ZelcdsMakeTCurve: Rate 1 (%f) at 20081217 in TCurve implies non-positive "
                      "discount factor.\n",
                      c.rate);
        // A refused rate logs from the particular to the general: the test that failed, then the
        // point it failed at, then the verdict on the whole curve.
        EXPECT_EQ(nurvtest::lastLogLines(3),
                  (std::vector<std::string>{c.specific, pointLine, "ZelcdsMakeTCurve: Failed.\n"}));
    }
}

TEST(MakeTCurve, EveryCheckRunsBeforeTheVerdict) {
    TDate dates[] = {kValue + 30, kValue + 60, kValue + 90};
    // The first and third rates are at or below -1 and the day count 7 is not accepted, so there
    // are three separate faults. The expected log has 1 line for the day count, 2 for each bad
    // rate and 1 verdict, six in all. The good second rate adds none, and the numbering still
    // calls the last point 3.
    double rates[] = {-1.5, 0.02, -3.0};
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsMakeTCurve(kValue, dates, rates, 3, 1, 7), nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(6),
              (std::vector<std::string>{
                  "ZelcdsMakeTCurve: Bad day count convention in TCurve.\n",
                  "ZelcdsMakeTCurve: Rate (-1.500000) must be greater than -basis (1.000000).\n",
                  "ZelcdsMakeTCurve: Rate 1 (-1.500000) at 20080720 in TCurve implies non-positive "
                  "discount factor.\n",
                  "ZelcdsMakeTCurve: Rate (-3.000000) must be greater than -basis (1.000000).\n",
                  "ZelcdsMakeTCurve: Rate 3 (-3.000000) at 20080918 in TCurve implies non-positive "
                  "discount factor.\n",
                  "ZelcdsMakeTCurve: Failed.\n"}));
    // The date checks alone accept it.
    ZelcdsCurvePtr unchecked(ZelcdsMakeTCurveNoRateCheck(kValue, dates, rates, 3, 1, 7));
    EXPECT_TRUE(unchecked);
}

TEST(NewTCurve, RejectsNegativeCountsAndBases) {
    nurvtest::clearLog();
    // A count of zero is allowed further down, so the limit lies between -1 and 0.
    EXPECT_EQ(ZelcdsNewTCurve(kValue, -1, 1, DCC_ACTUAL_365F), nullptr);
    EXPECT_EQ(
        nurvtest::lastLogLines(2),
        (std::vector<std::string>{"ZelcdsNewTCurve: Attempt to create curve with -1 points.\n",
                                  "ZelcdsNewTCurve: Failed.\n"}));
    nurvtest::clearLog();
    // The count is valid here, which leaves the negative basis as the sole reason for the refusal.
    EXPECT_EQ(ZelcdsNewTCurve(kValue, 2, -3, DCC_ACTUAL_365F), nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{
                  "ZelcdsNewTCurve: Attempt to create curve with basis -3.000000.\n",
                  "ZelcdsNewTCurve: Failed.\n"}));
    ZelcdsCurvePtr c(ZelcdsNewTCurve(kValue, 3, 5000, DCC_ACTUAL_360));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->fNumItems, 3);
    // New points start with date 0 and rate 0.0. The caller has to fill them in, since a zero date
    // is also what ends the input of ZelcdsMakeTCurve.
    EXPECT_EQ(c->fArray[2].fDate, 0);
    EXPECT_EQ(c->fArray[2].fRate, 0.0);
    ZelcdsCurvePtr none(ZelcdsNewTCurve(kValue, 0, 5000, DCC_ACTUAL_360));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->fArray, nullptr);
}

TEST(CopyCurve, IsDeepAndRefusesNull) {
    TDate dates[] = {kValue + 30, kValue + 60};
    double rates[] = {0.01, 0.02};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 2, 5000, DCC_ACTUAL_365F));
    ZelcdsCurvePtr copy(ZelcdsCopyCurve(c.get()));
    ASSERT_TRUE(copy);
    ASSERT_NE(copy->fArray, c->fArray);
    // Writing to the source after the copy shows that the points are not shared: with a common
    // array the copy would now read 0.5 instead of 0.01.
    c->fArray[0].fRate = 0.5;
    EXPECT_EQ(copy->fArray[0].fRate, 0.01);
    EXPECT_EQ(copy->fArray[1].fDate, kValue + 60);
    EXPECT_EQ(copy->fRateBasis, 5000.0);

    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsCopyCurve(nullptr), nullptr);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{"ZelcdsCopyCurve: Cannot copy NULL TCurve.\n",
                                        "ZelcdsCopyCurve: Failed.\n"}));
    // Freeing null must simply return. Nothing is asserted, so the test passes by getting past
    // this call.
    ZelcdsFreeCurve(nullptr);
}

TEST(DatesFromCurve, CopiesThePointDates) {
    TDate dates[] = {kValue + 30, kValue + 60};
    double rates[] = {0.01, 0.02};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 2, 1, DCC_ACTUAL_365F));
    // The caller owns the returned array, and the holder frees it when the test ends.
    ZelcdsSafePtr<TDate> out(ZelcdsDatesFromCurve(c.get()));
    ASSERT_TRUE(out);
    EXPECT_EQ(out.get()[0], kValue + 30);
    EXPECT_EQ(out.get()[1], kValue + 60);

    ZelcdsCurvePtr empty(ZelcdsNewTCurve(kValue, 0, 1, DCC_ACTUAL_365F));
    nurvtest::clearLog();
    // Null is returned here without a log line, because a curve without points has no dates to
    // give. A caller therefore cannot take null alone as a sign of failure.
    EXPECT_EQ(ZelcdsDatesFromCurve(empty.get()), nullptr);
    EXPECT_TRUE(nurvtest::logLines().empty());

    nurvtest::clearLog();
    {
        // The inner block confines the failing allocation to this one call on a curve that does
        // have points, so here null means failure and a line must be logged.
        nurvtest::FailingAllocation failing(1);
        EXPECT_EQ(ZelcdsDatesFromCurve(c.get()), nullptr);
    }
    // This message has no colon after the function name, unlike the other failure lines in these
    // tests, and the comparison is exact.
    EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsDatesFromCurve Failed.\n");
}

TEST(Constructors, AllocationFailureLeavesNothing) {
    TDate dates[] = {kValue + 30, kValue + 60};
    double rates[] = {0.01, 0.02};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 2, 1, DCC_ACTUAL_365F));
    // Whichever allocation fails, the call must give null and end the log with its own failure
    // line. The source curve was built before the sweeps, so the second sweep exercises the copy
    // alone.
    nurvtest::sweepAllocationFailures(2, [&](long) {
        EXPECT_EQ(ZelcdsMakeTCurve(kValue, dates, rates, 2, 1, DCC_ACTUAL_365F), nullptr);
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsMakeTCurve: Failed.\n");
    });
    nurvtest::sweepAllocationFailures(2, [&](long) {
        EXPECT_EQ(ZelcdsCopyCurve(c.get()), nullptr);
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsCopyCurve: Failed.\n");
    });
}

// Independent model of the continuous view: -ln D is piecewise linear in days,
// flat rate before the first point, the last segment continued after the last.
struct Model {
    // The two vectors run in parallel. They must hold at least one point, with the days rising and
    // the first one not zero, because minusLogD divides by t[0] and by the gaps between days.
    std::vector<double> t, y;  // days from the value date, -ln D at the points
    double minusLogD(double x) const {
        // Before the first point the line runs from the origin through that point, which is a
        // constant rate. A single point uses this same line on both sides.
        if (t.size() == 1 || x <= t[0]) return y[0] / t[0] * x;
        // The index names the right end of the segment and starts at 1 so that a left end exists.
        // With points at 31, 92, 365, 730 and 1826 days, x = 100 stops at i = 2, between 92 and
        // 365. For x = 2000 the size test stops the search at i = 4, so the segment from 730 to
        // 1826 is extended.
        size_t i = 1;
        while (i + 1 < t.size() && x > t[i]) ++i;
        return y[i - 1] + (y[i] - y[i - 1]) * (x - t[i - 1]) / (t[i] - t[i - 1]);
    }
};

TEST(ZeroRate, ConstantForwardsBetweenPointsFlatBeforeExtrapolatedAfter) {
    TDate dates[] = {kValue + 31, kValue + 92, kValue + 365, kValue + 730, kValue + 1826};
    // The negative one-year rate makes -ln D fall from about 0.0060 at day 92 to about -0.0030 at
    // day 365, so the forward rate is negative there and the discount factor rises above 1.
    double rates[] = {0.021, 0.024, -0.003, 0.032, 0.045};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 5, 1, DCC_ACTUAL_365F));
    ASSERT_TRUE(c);
    Model m;
    for (int i = 0; i < 5; ++i) {
        m.t.push_back(dates[i] - kValue);
        // The curve is annual on ACT/365F, so D = (1 + r)^(-days/365). The first point gives
        // 31/365 x ln(1.021), about 0.00177.
        m.y.push_back(-std::log(std::pow(1 + rates[i], -(dates[i] - kValue) / 365.0)));
    }
    // Day 0 is left out because the rate divides by the day. Steps of 7 from 1 land on the points
    // at 92 and 365 and run well past the last point at 1826.
    for (int day = 1; day <= 2600; day += 7) {
        double df = ZelcdsZeroDiscountFactor(c.get(), kValue + day);
        EXPECT_NEAR(-std::log(df), m.minusLogD(day), 1e-13) << "day " << day;
        EXPECT_NEAR(ZelcdsZeroRate(c.get(), kValue + day), m.minusLogD(day) / day * 365, 1e-13);
    }
    EXPECT_EQ(ZelcdsZeroDiscountFactor(c.get(), kValue), 1.0);
    // The forward factor is D(900)/D(100), so the logs subtract. The two days lie in different
    // segments.
    EXPECT_NEAR(ZelcdsForwardDiscountFactor(c.get(), kValue + 100, kValue + 900),
                std::exp(m.minusLogD(100) - m.minusLogD(900)), 1e-14);
}

TEST(ZeroRate, PointRatesAreExactlyTheConvertedRates) {
    TDate dates[] = {kValue + 31, kValue + 400};
    double rates[] = {0.021, 0.037};
    struct Curve {
        double basis;
        int dayCount;
    } kinds[] = {
        {1, DCC_ACTUAL_365F}, {5000, DCC_ACTUAL_365F}, {2, DCC_ACTUAL_360}, {5000, DCC_ACTUAL_360}};
    for (const auto &k : kinds) {
        ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 2, k.basis, k.dayCount));
        for (int i = 0; i < 2; ++i) {
            // ZelcdsConvertCompoundRate fills this in, and the ASSERT on its status keeps an unset
            // value from being compared.
            double expected;
            ASSERT_EQ(ZelcdsConvertCompoundRate(rates[i], k.basis, k.dayCount, 5000,
                                                DCC_ACTUAL_365F, &expected),
                      SUCCESS);
            // The comparison is exact, so a lookup on a point's own date has to give back the
            // converted rate with no rounding from the interpolation between points.
            EXPECT_EQ(ZelcdsZeroRate(c.get(), dates[i]), expected) << "basis " << k.basis;
        }
    }
}

TEST(ZeroRate, OnePointCurveIsFlat) {
    TDate date = kValue + 200;
    double rate = 0.04;
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, &date, &rate, 1, 5000, DCC_ACTUAL_365F));
    // Exact equality again, for days before, on and after the single point.
    for (int day : {1, 50, 200, 201, 5000}) EXPECT_EQ(ZelcdsZeroRate(c.get(), kValue + day), 0.04);
}

TEST(ZeroRate, AtTheValueDateTheRateIsTheOneDayLimit) {
    // A point before the value date puts the value date inside a segment.
    TDate dates[] = {kValue - 10, kValue + 90};
    double rates[] = {0.02, 0.03};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 2, 5000, DCC_ACTUAL_365F));
    // The products of days and rate are -0.2 at day -10 and 2.7 at day 90. The line between them
    // reaches 2.9 x 11 / 100 - 0.2 = 0.119 at day 1, and dividing by 1 day gives 0.119. At day 0
    // itself there would be a division by zero.
    double expected = ((90 * 0.03 - (-10) * 0.02) * (1 - (-10)) / 100.0 + (-10) * 0.02) / 1.0;
    EXPECT_NEAR(ZelcdsZeroRate(c.get(), kValue), expected, 1e-15);
    // The factor is exactly 1 here even though the same line stands at 0.09, not 0, on the value
    // date.
    EXPECT_EQ(ZelcdsZeroDiscountFactor(c.get(), kValue), 1.0);

    // Last point on the value date: its own rate.
    TDate onValue[] = {kValue - 10, kValue};
    ZelcdsCurvePtr d(ZelcdsMakeTCurve(kValue, onValue, rates, 2, 5000, DCC_ACTUAL_365F));
    // Extending the segment to day 1 would give 0.02 here, so the exact match on a point has to
    // win over the one-day limit.
    EXPECT_EQ(ZelcdsZeroRate(d.get(), kValue), 0.03);
}

TEST(ZeroRate, FailuresGiveNaNAndTheirLines) {
    nurvtest::clearLog();
    EXPECT_TRUE(std::isnan(ZelcdsZeroRate(nullptr, kValue)));
    EXPECT_EQ(
        nurvtest::lastLogLines(2),
        (std::vector<std::string>{"ZelcdsZeroRate: Required condition (zeroCurve != NULL) fails!\n",
                                  "ZelcdsZeroRate: Failed.\n"}));
    ZelcdsCurvePtr empty(ZelcdsNewTCurve(kValue, 0, 1, DCC_ACTUAL_365F));
    nurvtest::clearLog();
    // The caller sees one NaN, while the log names each level it passed through, innermost first.
    EXPECT_TRUE(std::isnan(ZelcdsZeroDiscountFactor(empty.get(), kValue + 3)));
    EXPECT_EQ(nurvtest::lastLogLines(3),
              (std::vector<std::string>{
                  "ZelcdsZeroRate: Required condition (zeroCurve->fNumItems > 0) fails!\n",
                  "ZelcdsZeroRate: Failed.\n", "ZelcdsZeroDiscountFactor: Failed.\n"}));

    // A simple-rate curve has no continuous view.
    TDate dates[] = {kValue + 30, kValue + 60};
    double rates[] = {0.01, 0.02};
    // Building succeeds, since basis 0 is valid for a curve. The failure comes at lookup, when the
    // rates have to be converted to continuous ones.
    ZelcdsCurvePtr simple(ZelcdsMakeTCurve(kValue, dates, rates, 2, 0, DCC_ACTUAL_360));
    nurvtest::clearLog();
    EXPECT_TRUE(std::isnan(ZelcdsForwardDiscountFactor(simple.get(), kValue + 40, kValue + 50)));
    EXPECT_EQ(
        nurvtest::lastLogLines(6),
        (std::vector<std::string>{
            "ZelcdsConvertCompoundRate: Input basis 0.000000 is not a compounding frequency\n",
            "ZelcdsConvertCompoundRate: Failed.\n", "zcInterpRate: Failed.\n",
            "ZelcdsZeroRate: Failed.\n", "ZelcdsZeroDiscountFactor: Failed.\n",
            "ZelcdsForwardDiscountFactor: Failed.\n"}));
}

TEST(ZeroRate, LookupsDoNotAllocate) {
    TDate dates[] = {kValue + 31, kValue + 400, kValue + 800};
    double rates[] = {0.021, 0.037, 0.04};
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(kValue, dates, rates, 3, 1, DCC_ACTUAL_365F));
    // The days reach 988, so the lookups fall before the first point, between points and beyond
    // the last one at 800. Day 0 asks for a forward of no length.
    EXPECT_EQ(nurvtest::allocationsOf([&] {
                  for (int day = 0; day < 1000; day += 13)
                      ZelcdsForwardDiscountFactor(c.get(), kValue + day / 2, kValue + day);
              }),
              0);
}

}  // namespace
