// test_zcurve.cpp -- the ZCurve engine: insertion, growth, interpolation, present
// values and the bootstrap step that fits a point to a priced cash-flow list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nurv/cashflow.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rateconv.h"
#include "nurv/zcurve.h"
#include "support.h"

namespace {

// Most dates below are day offsets from this one: + 365 is 19 Jun 2010 and + 366 is 20 Jun 2010,
// as the expected messages print them.
const TDate kValue = ZelcdsDate(2009, 6, 19);

// Takes (days from kValue, annual ACT/365F rate) pairs; an empty list gives a curve without
// points. Room for four points is allocated up front, which the growth-failure test relies on.
// EXPECT is used because a fatal gtest assertion needs a function returning void.
ZelcdsZCurvePtr annualCurve(std::vector<std::pair<int, double>> points) {
    ZelcdsZCurvePtr zc(ZelcdsZCMake(kValue, 4, 1, DCC_ACTUAL_365F));
    for (auto &p : points)
        EXPECT_EQ(ZelcdsZCAddRate(zc.get(), kValue + p.first, p.second), SUCCESS);
    return zc;
}

// Takes absolute dates, unlike annualCurve's offsets, and keeps the order given; some tests pass
// unsorted lists on purpose.
ZelcdsCashFlowListPtr flows(std::vector<std::pair<TDate, double>> items) {
    ZelcdsCashFlowListPtr cfl(ZelcdsNewEmptyCFL((int)items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        cfl->fArray[i].fDate = items[i].first;
        cfl->fArray[i].fAmount = items[i].second;
    }
    return cfl;
}

TEST(ZCMake, RejectsBadShapes) {
    struct Case {
        int n, basis, dcc;
        const char *message;
    } cases[] = {
        {0, 1, DCC_ACTUAL_365F,
         "ZelcdsZCMake: bad input: n:0  basis:1  dayCountConv:Actual/365F\n"},
        {5, 0, DCC_ACTUAL_360, "ZelcdsZCMake: bad input: n:5  basis:0  dayCountConv:Actual/360\n"},
        {5, 5002, DCC_30_360, "ZelcdsZCMake: bad input: n:5  basis:5002  dayCountConv:30/360\n"},
    };
    // Each case breaks one argument, but the message prints all three, so the valid ones are
    // checked as well.
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsZCMake(kValue, c.n, c.basis, c.dcc), nullptr);
        EXPECT_EQ(nurvtest::logLines().back(), c.message);
    }
    // Basis 5001 is accepted while 5002 above is refused, so this pins the upper edge of the
    // range.
    ZelcdsZCurvePtr ok(ZelcdsZCMake(kValue, 1, 5001, DCC_EFFECTIVE));
    EXPECT_TRUE(ok);
    const long count =
        nurvtest::allocationsOf([&] { ok.reset(ZelcdsZCMake(kValue, 1, 1, DCC_ACTUAL_365F)); });
    // With a count of zero the sweep would have nothing to fail and would pass without testing
    // anything.
    ASSERT_GT(count, 0);
    nurvtest::sweepAllocationFailures(count, [&](long n) {
        EXPECT_EQ(ZelcdsZCMake(kValue, 1, 1, DCC_ACTUAL_365F), nullptr);
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsZCMake: out of memory\n") << n;
    });
}

TEST(ZCAddRate, KeepsDatesSortedAndGrowsBy32) {
    // Capacity 1 makes the second insertion grow the arrays, to 1 + 32 = 33.
    ZelcdsZCurvePtr zc(ZelcdsZCMake(kValue, 1, 1, DCC_ACTUAL_365F));
    ASSERT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 500, 0.03), SUCCESS);
    EXPECT_EQ(zc->fNumAlloc, 1);
    ASSERT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 100, 0.02), SUCCESS);
    EXPECT_EQ(zc->fNumAlloc, 33);
    // Adds 31 points, bringing the total to exactly 33 without another growth. Their dates descend
    // from + 980 to + 680, so each goes in ahead of the one before and existing points have to
    // shift.
    for (int i = 2; i < 33; ++i)
        ASSERT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 1000 - 10 * i, 0.01 * i), SUCCESS);
    EXPECT_EQ(zc->fNumAlloc, 33);
    // The 34th point overflows the 33 slots, giving 65, and has to land at the very front.
    ASSERT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 1, 0.5), SUCCESS);
    EXPECT_EQ(zc->fNumItems, 34);
    EXPECT_EQ(zc->fNumAlloc, 65);
    for (int i = 0; i < zc->fNumItems; ++i) {
        if (i > 0) EXPECT_LT(zc->fDates[i - 1], zc->fDates[i]);
        // Rates and discounts must move together with their dates during insertion and growth. The
        // front point, one day at 50%, must hold 1.5^(-1/365), about 0.99889.
        EXPECT_NEAR(zc->fDiscounts[i],
                    std::pow(1 + zc->fRates[i], -(zc->fDates[i] - kValue) / 365.0), 1e-15);
    }
}

TEST(ZCAddRate, SameDateMustCarryTheSameRate) {
    ZelcdsZCurvePtr zc = annualCurve({{366, 0.05}, {800, 0.06}});
    // A difference of 5e-8 counts as the same rate: the call succeeds, adds no point and leaves
    // the stored 0.05 exactly as it was.
    ASSERT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 366, 0.05 + 5e-8), SUCCESS);
    EXPECT_EQ(zc->fNumItems, 2);
    EXPECT_EQ(zc->fRates[0], 0.05);

    nurvtest::clearLog();
    // A difference of 1e-4 is a conflict. The first expected entry holds a line break inside it,
    // so three entries here mean three logged messages, not three printed lines.
    EXPECT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 366, 0.0501), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(3),
              (std::vector<std::string>{"ZelcdsZCAddRateAndDiscount: Date 20100620 (rate:5.0100%) "
                                        "already in curve at index 0\n "
                                        "(rate:5.0000%)\n",
                                        "ZelcdsZCAddRateAndDiscount: Failed.\n",
                                        "ZelcdsZCAddRate: Failed.\n"}));
    EXPECT_EQ(zc->fNumItems, 2);
}

TEST(ZCAddRate, GrowthFailureKeepsTheCurve) {
    ZelcdsZCurvePtr zc = annualCurve({{100, 0.01}, {200, 0.02}, {300, 0.03}, {400, 0.04}});
    // A twin for counting allocations: a successful insertion would enlarge zc, and the sweep
    // needs it still full at four points.
    ZelcdsZCurvePtr grown = annualCurve({{100, 0.01}, {200, 0.02}, {300, 0.03}, {400, 0.04}});
    int grew = FAILURE;
    const long count =
        nurvtest::allocationsOf([&] { grew = ZelcdsZCAddRate(grown.get(), kValue + 500, 0.05); });
    ASSERT_EQ(grew, SUCCESS);
    ASSERT_GT(count, 0);
    nurvtest::sweepAllocationFailures(count, [&](long) {
        // The same curve is used for every failed attempt. Were one of them to leave larger arrays
        // or a fifth point behind, the next would no longer need to grow.
        EXPECT_EQ(ZelcdsZCAddRate(zc.get(), kValue + 500, 0.05), FAILURE);
        EXPECT_EQ(nurvtest::lastLogLines(3),
                  (std::vector<std::string>{"ZelcdsZCAddRateAndDiscount: out of memory\n",
                                            "ZelcdsZCAddRateAndDiscount: Failed.\n",
                                            "ZelcdsZCAddRate: Failed.\n"}));
        EXPECT_EQ(zc->fNumItems, 4);
        EXPECT_EQ(zc->fDates[3], kValue + 400);
    });
}

TEST(ZCAddGenRate, OtherConventionsEnterThroughTheirDiscountFactor) {
    ZelcdsZCurvePtr zc = annualCurve({});
    // A 90-day deposit at 5% ACT/360.
    ASSERT_EQ(ZelcdsZCAddGenRate(zc.get(), kValue + 90, 0.05, RATE_BASIS_SIMPLE, DCC_ACTUAL_360),
              SUCCESS);
    // 1 / 1.0125, about 0.98765, stored exactly. The rate beside it is restated in the curve's
    // annual ACT/365F convention, about 5.167%.
    double df = 1 / (1 + 0.05 * 90 / 360.0);
    EXPECT_EQ(zc->fDiscounts[0], df);
    EXPECT_NEAR(zc->fRates[0], std::pow(df, -365.0 / 90) - 1, 1e-15);
    // Basis and day count match the curve's own here, so the rate must be stored unchanged, with
    // no round trip through a discount factor.
    ASSERT_EQ(ZelcdsZCAddGenRate(zc.get(), kValue + 200, 0.04, 1, DCC_ACTUAL_365F), SUCCESS);
    EXPECT_EQ(zc->fRates[1], 0.04);
}

TEST(ZCComputeDiscount, AnnualShortcutMatchesTheGeneralConversion) {
    for (int dcc : {DCC_ACTUAL_365F, DCC_ACTUAL_360}) {
        ZelcdsZCurvePtr zc(ZelcdsZCMake(kValue, 1, 1, dcc));
        for (double rate : {-0.005, 0.0, 0.02, 0.06})
            for (int days : {0, 1, 91, 3653}) {
                double fast, general;
                ASSERT_EQ(ZelcdsZCComputeDiscount(zc.get(), kValue + days, rate, &fast), SUCCESS);
                ASSERT_EQ(ZelcdsRateToDiscount(rate, kValue, kValue + days, dcc, 1, &general),
                          SUCCESS);
                EXPECT_NEAR(fast, general, 1e-15);
            }
    }
    ZelcdsZCurvePtr zc(ZelcdsZCMake(kValue, 1, 1, DCC_ACTUAL_365F));
    double d;
    nurvtest::clearLog();
    // At -100% the growth factor 1 + rate is zero, so no discount factor exists.
    EXPECT_EQ(ZelcdsZCComputeDiscount(zc.get(), kValue + 10, -1.0, &d), FAILURE);
    EXPECT_EQ(nurvtest::logLines().back(),
              "ZelcdsZCComputeDiscount: couldn't calculate discount\n");
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCComputeDiscount(nullptr, kValue + 10, 0.02, &d), FAILURE);
    EXPECT_EQ(ZelcdsZCComputeDiscount(zc.get(), kValue + 10, 0.02, nullptr), FAILURE);
    // Compares the whole log, so the two null calls must produce one message each and nothing
    // more.
    EXPECT_EQ(nurvtest::logLines(),
              std::vector<std::string>(2, "ZelcdsZCComputeDiscount: NULL inputs.\n"));
}

TEST(ZCInterpolate, LinearAndFlatForwardBetweenBeforeAndBeyondThePoints) {
    ZelcdsZCurvePtr zc = annualCurve({{100, 0.02}, {300, 0.03}, {700, 0.025}});
    double r;
    for (int type : {LINEAR_INTERP, FLAT_FORWARDS_INTERP}) {
        // Before the first point both methods hold its rate flat; on a point both return the
        // stored rate exactly.
        ASSERT_EQ(ZelcdsZCInterpolate(zc.get(), kValue + 40, type, &r), SUCCESS);
        EXPECT_EQ(r, 0.02);
        ASSERT_EQ(ZelcdsZCInterpolate(zc.get(), kValue + 300, type, &r), SUCCESS);
        EXPECT_EQ(r, 0.03);
    }
    ASSERT_EQ(ZelcdsZCInterpolate(zc.get(), kValue + 200, LINEAR_INTERP, &r), SUCCESS);
    // Day 200 is halfway from 100 to 300, so the rate is 0.02 + 0.01 * 100 / 200 = 0.025.
    EXPECT_NEAR(r, 0.025, 1e-16);
    ASSERT_EQ(ZelcdsZCInterpolate(zc.get(), kValue + 900, LINEAR_INTERP, &r), SUCCESS);
    // Beyond the last point the final segment's slope carries on: -0.005 over 400 days, applied
    // for 200 more, gives 0.0225.
    EXPECT_NEAR(r, 0.025 - 0.005 * 200 / 400, 1e-16);

    // Flat forwards: the discount factor is geometric between points and the
    // last forward rate carries on beyond them.
    auto df = [](double rate, int days) { return std::pow(1 + rate, -days / 365.0); };
    double d300 = df(0.03, 300), d700 = df(0.025, 700);
    // Covers both sides of the last segment's ends and the stretch beyond it. Day 800 has exponent
    // (800 - 300) / 400 = 1.25, so it takes the segment's ratio past d700 at the same forward
    // rate.
    for (int days : {301, 450, 699, 800, 2000}) {
        double d;
        ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), kValue + days, FLAT_FORWARDS_INTERP, &d),
                  SUCCESS);
        EXPECT_NEAR(d, d300 * std::pow(d700 / d300, (days - 300) / 400.0), 1e-15) << days;
    }

    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCInterpolate(zc.get(), kValue + 200, 7, &r), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{"ZelcdsZCInterpolate: Bad interpolation type (7).\n",
                                        "ZelcdsZCInterpolate: Failed.\n"}));
    ZelcdsZCurvePtr empty = annualCurve({});
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCInterpolate(empty.get(), kValue + 200, 0, &r), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2),
              (std::vector<std::string>{"ZelcdsZCInterpolate: No points in zero curve.\n",
                                        "ZelcdsZCInterpolate: Failed.\n"}));
}

TEST(ZCInterpolate, OnePointFlatForwardKeepsItsDiscountFactor) {
    ZelcdsZCurvePtr zc = annualCurve({{100, 0.04}});
    double d;
    ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), kValue + 250, FLAT_FORWARDS_INTERP, &d), SUCCESS);
    // One point has no segment to take a forward from, so the forward beyond it is zero and the
    // factor stays at 1.04^(-100/365), about 0.98931.
    EXPECT_NEAR(d, zc->fDiscounts[0], 1e-15);
    ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), kValue + 250, LINEAR_INTERP, &d), SUCCESS);
    // Linear interpolation keeps the rate instead of the factor, giving 1.04^(-250/365), about
    // 0.97349.
    EXPECT_NEAR(d, std::pow(1.04, -250 / 365.0), 1e-15);
}

TEST(ZCPresentValueCFL, FlowsOnPointsUseTheStoredDiscountFactors) {
    ZelcdsZCurvePtr zc = annualCurve({{100, 0.02}});
    // A stored factor deliberately off its rate shows which one is used.
    ASSERT_EQ(ZelcdsZCAddRateAndDiscount(zc.get(), kValue + 400, 0.03, 0.9), SUCCESS);
    ZelcdsCashFlowListPtr cfl =
        flows({{kValue, 2.0}, {kValue + 100, 1.0}, {kValue + 250, 1.0}, {kValue + 400, 10.0}});
    double pv, mid;
    ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), kValue + 250, FLAT_FORWARDS_INTERP, &mid), SUCCESS);
    ASSERT_EQ(ZelcdsZelcdsZCPresentValueCFL(zc.get(), cfl.get(), 0, 3, FLAT_FORWARDS_INTERP, &pv),
              SUCCESS);
    // The flow on the value date counts in full at 2.0, the two on points use stored factors, and
    // only the one at 250 days is interpolated.
    EXPECT_NEAR(pv, 2.0 + zc->fDiscounts[0] + mid + 9.0, 1e-14);
    // Both index bounds are inclusive, so 3 to 3 prices just the last flow.
    ASSERT_EQ(ZelcdsZelcdsZCPresentValueCFL(zc.get(), cfl.get(), 3, 3, FLAT_FORWARDS_INTERP, &pv),
              SUCCESS);
    EXPECT_EQ(pv, 9.0);

    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZelcdsZCPresentValueCFL(zc.get(), cfl.get(), 2, 1, 0, &pv), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2)[0], "ZelcdsZelcdsZCPresentValueCFL: iLo(2) > iHi(1)\n");
    nurvtest::clearLog();
    // The upper index must stay below the number of flows; with four of them, 3 is the last valid
    // one.
    EXPECT_EQ(ZelcdsZelcdsZCPresentValueCFL(zc.get(), cfl.get(), 0, 4, 0, &pv), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2)[0],
              "ZelcdsZelcdsZCPresentValueCFL: cfl->fNumItems(4) <= iHi(4)\n");
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZelcdsZCPresentValueCFL(zc.get(), cfl.get(), -1, 2, 0, &pv), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2)[0],
              "ZelcdsZelcdsZCPresentValueCFL: Required condition (iLo >= 0) fails!\n");
}

TEST(ZCAddCashFlowList, OneFlowOnAnEmptyCurveGivesItsDiscountFactor) {
    ZelcdsZCurvePtr zc = annualCurve({});
    TDate maturity = kValue + 182;
    double amount = 1 + 0.03 * 182 / 365.0;
    ZelcdsCashFlowListPtr cfl = flows({{maturity, amount}});
    ASSERT_EQ(ZelcdsZCAddCashFlowList(zc.get(), cfl.get(), 1.0, 0), SUCCESS);
    ASSERT_EQ(zc->fNumItems, 1);
    EXPECT_EQ(zc->fDates[0], maturity);
    // With a single flow there is nothing to search for: price / amount = 1 / 1.0149589, about
    // 0.98526. Exact equality holds the code to that direct division.
    EXPECT_EQ(zc->fDiscounts[0], 1.0 / amount);
}

TEST(ZCAddCashFlowList, SolvedPointRepricesTheListAndEveryFlowGetsAPoint) {
    // The coupon signs reach different parts of the curve. At zero the last factor must be 1, and
    // at -0.004 it has to exceed 1 for the list to be worth 1.
    for (double coupon : {-0.004, 0.0, 0.035, 0.08}) {
        ZelcdsZCurvePtr zc = annualCurve({{30, 0.01}, {365, 0.015}});
        ZelcdsCashFlowListPtr cfl = flows({{kValue + 365, coupon},
                                           {kValue + 730, coupon},
                                           {kValue + 1095, coupon},
                                           {kValue + 1461, 1 + coupon}});
        ASSERT_EQ(ZelcdsZCAddCashFlowList(zc.get(), cfl.get(), 1.0, 0), SUCCESS) << coupon;
        double pv;
        ASSERT_EQ(
            ZelcdsZelcdsZCPresentValueCFL(zc.get(), cfl.get(), 0, 3, FLAT_FORWARDS_INTERP, &pv),
            SUCCESS);
        EXPECT_NEAR(pv, 1.0, 1e-10) << coupon;
        // Coupon dates get points, except where the interpolated rate is negative.
        if (coupon > 0)
            for (int i = 0; i < 4; ++i)
                EXPECT_GE(ZelcdsZCIndexOfDate(zc.get(), cfl->fArray[i].fDate), 0);
        for (int i = 0; i < zc->fNumItems; ++i) {
            double d;
            // Recomputing each discount from its stored rate must give the same number exactly, so
            // solved and interpolated points may not keep a rate and factor that drifted apart.
            ASSERT_EQ(ZelcdsZCComputeDiscount(zc.get(), zc->fDates[i], zc->fRates[i], &d), SUCCESS);
            EXPECT_EQ(d, zc->fDiscounts[i]);
        }
    }
}

TEST(ZCAddCashFlowList, RefusesWhatTheCurveAlreadyCovers) {
    ZelcdsZCurvePtr zc = annualCurve({{365, 0.015}});
    ZelcdsCashFlowListPtr cfl = flows({{kValue + 200, 1.0}, {kValue + 365, 1.0}});
    nurvtest::clearLog();
    // The date to add, day 300, lies before the curve's last point at 365. The closing message
    // names the list's last flow, 20100619, not that date.
    EXPECT_EQ(ZelcdsZCAddCashFlowList(zc.get(), cfl.get(), 1.0, kValue + 300), FAILURE);
    EXPECT_EQ(
        nurvtest::lastLogLines(2),
        (std::vector<std::string>{"ZelcdsZCAddCashFlowList: date to add already covered.\n",
                                  "ZelcdsZCAddCashFlowList: Failed for CFL maturing 20100619.\n"}));
    ZelcdsCashFlowListPtr early = flows({{kValue + 200, 1.0}});
    nurvtest::clearLog();
    // The date to add now lies past the curve, but the only flow, at day 200, does not, so no
    // unknown discount factor is left to solve for.
    EXPECT_EQ(ZelcdsZCAddCashFlowList(zc.get(), early.get(), 1.0, kValue + 400), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2)[0],
              "ZelcdsZCAddCashFlowList: no cash flows in list beyond ZeroCurve.  Therefore, "
              "nothing to add.\n");
    // A zero last amount makes the list's value independent of the new point, so no discount
    // factor there could match the price.
    ZelcdsCashFlowListPtr worthless = flows({{kValue + 200, 0.5}, {kValue + 500, 0.0}});
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsZCAddCashFlowList(zc.get(), worthless.get(), 1.0, 0), FAILURE);
    EXPECT_EQ(nurvtest::lastLogLines(2)[0],
              "ZelcdsZCAddCashFlowList: Last cash flow has zero value.\n");
}

TEST(ZCAddCFLPoints, NewPointsLeaveFlatForwardDiscountsUnchanged) {
    ZelcdsZCurvePtr zc = annualCurve({{90, 0.01}, {1000, 0.03}});
    std::vector<double> before;
    // Sampling starts at 95, just after the first point, and runs to 1390, past both the old last
    // point and the new one at 1200.
    for (int days = 95; days < 1400; days += 37) {
        double d;
        ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), kValue + days, FLAT_FORWARDS_INTERP, &d),
                  SUCCESS);
        before.push_back(d);
    }
    ZelcdsCashFlowListPtr cfl = flows({{kValue + 50, 1},
                                       {kValue + 300, 1},
                                       {kValue + 600, 1},
                                       {kValue + 1000, 1},
                                       {kValue + 1200, 1}});
    // A point placed on a flat-forward segment splits it into two with the same forward rate. The
    // one at 1200 continues the last forward, so extrapolation past it is unchanged too.
    ASSERT_EQ(ZelcdsZCAddCFLPoints(zc.get(), cfl.get(), kValue + 100, FLAT_FORWARDS_INTERP),
              SUCCESS);
    ASSERT_EQ(zc->fNumItems, 5);  // 50 is not after afterDate, 1000 already a point
    EXPECT_EQ(zc->fDates[1], kValue + 300);
    EXPECT_EQ(zc->fDates[4], kValue + 1200);
    size_t k = 0;
    for (int days = 95; days < 1400; days += 37) {
        double d;
        ASSERT_EQ(ZelcdsZCDiscountFactor(zc.get(), kValue + days, FLAT_FORWARDS_INTERP, &d),
                  SUCCESS);
        EXPECT_NEAR(d, before[k++], 1e-15) << days;
    }
}

TEST(ZCAddCFLPoints, FlowsInAnyOrderGetPointsUnlessOnOne) {
    ZelcdsZCurvePtr zc = annualCurve({{90, 0.01}, {400, 0.02}, {1000, 0.03}});
    // Stepping back over points, onto them and past the end, with a repeat.
    ZelcdsCashFlowListPtr cfl = flows({{kValue + 700, 1},
                                       {kValue + 1000, 1},
                                       {kValue + 95, 1},
                                       {kValue + 400, 1},
                                       {kValue + 1300, 1},
                                       {kValue + 60, 1},
                                       {kValue + 700, 1},
                                       {kValue + 500, 1}});
    ASSERT_EQ(ZelcdsZCAddCFLPoints(zc.get(), cfl.get(), kValue + 80, FLAT_FORWARDS_INTERP),
              SUCCESS);
    // Of eight flows, 60 is not after the cutoff of 80, 400 and 1000 are already points, and 700
    // counts once, leaving four new dates among the original three.
    const std::vector<TDate> expected = {kValue + 90,  kValue + 95,   kValue + 400, kValue + 500,
                                         kValue + 700, kValue + 1000, kValue + 1300};
    EXPECT_EQ(std::vector<TDate>(zc->fDates, zc->fDates + zc->fNumItems), expected);
    // Flows landing on existing points must leave their rates untouched; indices 2 and 5 are days
    // 400 and 1000.
    EXPECT_EQ(zc->fRates[2], 0.02);
    EXPECT_EQ(zc->fRates[5], 0.03);
}

TEST(ZCAddCFLPoints, NegativeRatesAreSkipped) {
    ZelcdsZCurvePtr zc = annualCurve({{90, -0.01}, {1000, -0.002}});
    ZelcdsCashFlowListPtr cfl = flows({{kValue + 300, 1}, {kValue + 600, 1}});
    // Both interpolated rates lie between -1% and -0.2%. Skipping them is not an error: the call
    // still reports success and the curve keeps its two points.
    ASSERT_EQ(ZelcdsZCAddCFLPoints(zc.get(), cfl.get(), 0, FLAT_FORWARDS_INTERP), SUCCESS);
    EXPECT_EQ(zc->fNumItems, 2);
}

// A curve's points by their bits, and what building it logged.
struct CurveBits {
    int status;
    std::vector<TDate> dates;
    // Doubles are held as raw bits, so even a difference in the last digit, or between 0.0 and
    // -0.0, counts as a mismatch.
    std::vector<uint64_t> rates, discounts;
    std::string log;
    bool operator==(const CurveBits &o) const {
        return status == o.status && dates == o.dates && rates == o.rates &&
               discounts == o.discounts && log == o.log;
    }
};

// Needs a curve that is not null. It is taken after failures too, so the comparison also covers
// the state a failed call leaves behind.
CurveBits bitsOf(int status, const ZCurve *zc, const std::string &log) {
    auto bits = [](double x) {
        uint64_t b;
        // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    CurveBits c{status, {}, {}, {}, log};
    for (int i = 0; i < zc->fNumItems; ++i) {
        c.dates.push_back(zc->fDates[i]);
        c.rates.push_back(bits(zc->fRates[i]));
        c.discounts.push_back(bits(zc->fDiscounts[i]));
    }
    return c;
}

TEST(ZCAddCashFlowListWithPoints, IsTheFitThenEveryFlowItsPointBitForBit) {
    struct Case {
        const char *name;
        int basis, dcc;
        std::vector<std::pair<int, double>> points;  // days from the value date, rate
        std::vector<std::pair<int, double>> flows;   // days, amount
        int dateToAdd;                               // days; 0 for the last flow's
    };
    std::vector<std::pair<int, double>> monthly;  // beyond what the fit keeps of a list
    // Flows at days 33, 63 and so on to 2103; the notional of 1 is added to the 70th only.
    for (int m = 1; m <= 70; ++m) monthly.push_back({30 * m + 3, m == 70 ? 1.001 : 0.001});
    // Each case steers the combined call down a different path, and its name says which. Points
    // and flows are day offsets, turned into dates in the loop below.
    const Case cases[] = {
        {"solved, coupons off the points",
         1,
         DCC_ACTUAL_365F,
         {{30, 0.01}, {180, 0.012}, {365, 0.015}},
         {{100, 0.03}, {290, 0.03}, {500, 0.03}, {830, 0.03}, {1200, 1.03}},
         0},
        {"one flow beyond: its discount factor",
         1,
         DCC_ACTUAL_365F,
         {{30, 0.01}, {365, 0.015}, {700, 0.018}},
         {{200, 0.03}, {365, 0.03}, {500, 0.03}, {1000, 1.03}},
         0},
        {"a flow on the value date",
         1,
         DCC_ACTUAL_365F,
         {{30, 0.01}, {365, 0.015}},
         {{0, 0.02}, {200, 0.02}, {600, 0.02}, {900, 1.02}},
         0},
        {"negative rates: flows without points",
         1,
         DCC_ACTUAL_365F,
         {{90, -0.01}, {1000, -0.002}},
         {{300, -0.001}, {600, -0.001}, {1200, -0.001}, {1500, 0.999}},
         0},
        {"a date to add before the last flow",
         1,
         DCC_ACTUAL_360,
         {{60, 0.02}, {400, 0.025}},
         {{150, 0.04}, {500, 0.04}, {800, 0.04}, {1100, 1.04}},
         900},
        {"semiannual ACT/360: the general discount",
         2,
         DCC_ACTUAL_360,
         {{60, 0.02}, {400, 0.025}},
         {{150, 0.04}, {500, 0.04}, {800, 1.04}},
         0},
        {"unordered flows",
         1,
         DCC_ACTUAL_365F,
         {{30, 0.01}, {365, 0.015}},
         {{200, 0.03}, {100, 0.03}, {365, 0.03}, {900, 0.03}, {700, 0.03}, {1300, 1.03}},
         0},
        {"an empty curve", 1, DCC_ACTUAL_365F, {}, {{200, 0.03}, {500, 0.03}, {900, 1.03}}, 0},
        {"a day count interpolation logs",
         1,
         DCC_EFFECTIVE,
         {{30, 0.01}, {365, 0.015}},
         {{100, 0.03}, {500, 0.03}, {900, 1.03}},
         0},
        {"more flows than the fit keeps",
         1,
         DCC_ACTUAL_365F,
         {{20, 0.01}, {400, 0.013}},
         monthly,
         0},
        {"refused: the date to add is covered",
         1,
         DCC_ACTUAL_365F,
         {{30, 0.01}, {365, 0.015}},
         {{100, 0.03}, {500, 1.03}},
         300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<TDate, double>> items;
        for (const auto &f : c.flows) items.push_back({kValue + f.first, f.second});
        ZelcdsCashFlowListPtr cfl = flows(items);
        // Zero is passed on as it is; adding it to kValue would turn the default into a request
        // for the value date.
        const TDate dateToAdd = c.dateToAdd == 0 ? 0 : kValue + c.dateToAdd;
        // Builds a fresh curve on each call, so both routes start from equal points and neither
        // can see the other's changes.
        auto curve = [&]() {
            ZelcdsZCurvePtr zc(ZelcdsZCMake(kValue, 4, c.basis, c.dcc));
            for (const auto &p : c.points)
                EXPECT_EQ(ZelcdsZCAddRate(zc.get(), kValue + p.first, p.second), SUCCESS);
            return zc;
        };
        ZelcdsZCurvePtr apart = curve(), together = curve();
        CurveBits expected, got;
        {
            // The capture lives only in this block, so each route's log text is collected
            // separately.
            ZelcdsErrLogCapture capture;
            int status = ZelcdsZCAddCashFlowList(apart.get(), cfl.get(), 1.0, dateToAdd);
            // Points are added only after a successful fit. The combined call must stop in the
            // same way, leaving the same curve and log when the fit is refused.
            if (status == SUCCESS)
                status = ZelcdsZCAddCFLPoints(apart.get(), cfl.get(), 0, FLAT_FORWARDS_INTERP);
            expected = bitsOf(status, apart.get(), capture.text());
        }
        {
            ZelcdsErrLogCapture capture;
            const int status =
                ZelcdsZCAddCashFlowListWithPoints(together.get(), cfl.get(), 1.0, dateToAdd);
            got = bitsOf(status, together.get(), capture.text());
        }
        // Every case but the refused one adds points.
        EXPECT_EQ(expected.status == SUCCESS, expected.dates.size() > c.points.size());
        EXPECT_TRUE(expected == got) << expected.log << "---\n" << got.log;
    }
}

TEST(ZCTCurve, RoundTripsThePoints) {
    TDate dates[] = {kValue + 30, kValue + 400};
    double rates[] = {0.02, 0.03};
    ZelcdsCurvePtr tc(ZelcdsMakeTCurve(kValue, dates, rates, 2, 1, DCC_ACTUAL_365F));
    ZelcdsZCurvePtr zc(ZelcdsZCFromTCurve(tc.get()));
    ASSERT_TRUE(zc);
    // Two points plus 32 spare slots.
    EXPECT_EQ(zc->fNumAlloc, 34);
    // The discount is derived from the rate during conversion, since the TCurve was made from
    // dates and rates alone: 1.03^(-400/365), about 0.96813.
    EXPECT_EQ(zc->fDiscounts[1], std::pow(1.03, -400 / 365.0));
    ZelcdsCurvePtr back(ZelcdsZCToTCurve(zc.get()));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->fNumItems, 2);
    EXPECT_EQ(back->fArray[1].fRate, 0.03);
    EXPECT_EQ(back->fRateBasis, 1.0);

    // The full TCurve check applies on the way out.
    zc->fRates[0] = -1.5;
    nurvtest::clearLog();
    // Writing -150% straight into the array bypassed the insertion calls, so the conversion itself
    // must catch the bad rate and return null.
    EXPECT_EQ(ZelcdsZCToTCurve(zc.get()), nullptr);
    EXPECT_EQ(nurvtest::logLines().back(),
              "ZelcdsZCToTCurve: couldn't make TCurve copy of zero curve\n");
}

}  // namespace
