// test_contingentleg.cpp -- the protection leg against brute-force integration and closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cds_model.h"
#include "nurv/contingentleg.h"
#include "nurv/memfile.h"
#include "support.h"

using namespace cdstest;

namespace {

// Checks the value of a default protection leg by pricing it through several entry points and
// comparing with a numerical integral, with closed forms for flat curves, or with exact error
// logs. The valuation tests mostly build a discount curve and a credit curve from kToday, then a
// leg, and compare the present value by relative error. Windows are half-open in days after today,
// while leg makers take the first protected day, so a window (from, to] becomes a leg starting at
// from + 1. Tests that compare the whole log clear it first, because earlier messages would
// otherwise appear in the list.
struct Window {
    int from, to;  // protection (from, to], as days after today
};

// The mix covers protection starting today, protection starting later, and a single day far from
// today, (400, 401], where the start and end given to the maker are the same date.
const std::vector<Window> kWindows = {{0, 1826}, {1, 1826}, {10, 100}, {0, 3000}, {400, 401}};

// Value as of today of the leg protecting (from, to].
double legValue(int from, int to, const TCurve &disc, const TCurve &credit, double recovery,
                const TDateList *timeLine = nullptr) {
    // The maker counts its start date as protected from the start of that day, so the + 1 makes
    // the integral begin at from. For {10, 100} the leg is made with days 11 and 100 and covers 90
    // days.
    ZelcdsContingentLegPtr leg(ZelcdsContingentLegMake(kToday + from + 1, kToday + to, 1.0));
    // EXPECT is used because ASSERT needs a function returning void, and this one returns the
    // value.
    EXPECT_NE(leg, nullptr);
    // Starting from NaN keeps a result that was never written from passing as a plausible price.
    double pv = NAN;
    // The step-in date equals the leg's first protected day, so stepping in cuts nothing off the
    // window. Value date and today coincide, which leaves the result undiscounted to any later
    // date.
    EXPECT_EQ(ZelcdsContingentLegPVWithTimeLine(leg.get(), kToday, kToday, kToday + from + 1, &disc,
                                                &credit, recovery, timeLine, &pv),
              SUCCESS);
    return pv;
}

}  // namespace

TEST(ContingentLeg, MatchesBruteForceIntegralOnEveryMarket) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        ASSERT_NE(disc, nullptr) << market.name;
        ASSERT_NE(credit, nullptr) << market.name;
        // The model dereferences both curves, so the null checks above must stop the test first.
        const Model model(*disc, *credit, kToday);
        for (const auto &w : kWindows) {
            const double expected = contingentBrute(model, kToday + w.from, kToday + w.to, 0.4);
            const double pv = legValue(w.from, w.to, *disc, *credit, 0.4);
            EXPECT_LT(relativeError(pv, expected), 1e-9)
                << market.name << " (" << w.from << ", " << w.to << "] " << pv << " vs "
                << expected;
        }
    }
}

TEST(ContingentLeg, FlatCurvesMatchClosedForm) {
    struct Flat {
        double hazard, annualRate, recovery;
    };
    const Flat cases[] = {
        {0.02, 0.03, 0.4}, {0.5, 0.15, 0.25}, {0.01, 0.0, 0.0}, {1e-4, 1e-4, 0.4}};
    for (const auto &c : cases) {
        // Basis 1 makes this an annually compounded rate, hence the log1p below; basis 5000 makes
        // the hazard continuous, so it enters k unchanged.
        ZelcdsCurvePtr disc = flatCurve(kToday, c.annualRate, 1);
        ZelcdsCurvePtr credit = flatCurve(kToday, c.hazard, 5000);
        // Discounting and survival decay together at k. With hazard 0.02 and rate 0.03, the yearly
        // sum is 0.02 + 0.02956 = 0.04956, and k is about 1.358e-4 per day.
        const double k = (c.hazard + std::log1p(c.annualRate)) / 365.0;  // per day
        for (const auto &w : kWindows) {
            // The integral of h/365 * exp(-k t) from w.from to w.to. The factor h / (365 k) is the
            // hazard's share of the total decay, about 0.404 for the first case and exactly 1 in
            // theory at zero rates. Using expm1 keeps digits when k times the window length is
            // tiny, as with 1e-4 rates over one day.
            const double expected = (1.0 - c.recovery) * c.hazard / (365.0 * k) *
                                    std::exp(-k * w.from) * -std::expm1(-k * (w.to - w.from));
            const double pv = legValue(w.from, w.to, *disc, *credit, c.recovery);
            EXPECT_LT(relativeError(pv, expected), 1e-9) << c.hazard << " " << c.annualRate;
        }
    }
}

// One-day sub-periods on both sides of |x| = 1e-4: the expansion just below,
// the closed form just above, both as accurate as the integral itself.
TEST(ContingentLeg, SubPeriodBranchesAgreeAroundThreshold) {
    for (double x : {0.99e-4, 1.01e-4}) {
        ZelcdsCurvePtr credit = flatCurve(kToday, 0.02, 5000);
        // Both curves are continuous here, so the rate is chosen to make hazard plus rate equal x
        // per day. For x = 0.99e-4 the yearly sum is 0.036135, leaving a rate of 0.016135; the
        // one-day window then has exactly that x as its exponent.
        ZelcdsCurvePtr disc = flatCurve(kToday, x * 365.0 - 0.02, 5000);
        const Model model(*disc, *credit, kToday);
        const double expected = contingentBrute(model, kToday + 400, kToday + 401, 0.4);
        EXPECT_LT(relativeError(legValue(400, 401, *disc, *credit, 0.4), expected), 1e-9) << x;
    }
}

TEST(ContingentLeg, ZeroHazardGivesExactlyZero) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.05, 1), credit = flatCurve(kToday, 0.0, 5000);
    // Exact equality is intended: with no hazard survival never drops, so even a tiny rounding
    // residue would be an error.
    EXPECT_EQ(legValue(0, 1826, *disc, *credit, 0.4), 0.0);
}

TEST(ContingentLeg, ProtectionFromStartOfDayCoversToday) {
    // With zero rates the leg is (1 - R) (S(start) - S(end)); stepping in today
    // the integral starts at today - 1.
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.0, 1), credit = flatCurve(kToday, 0.03, 5000);
    ZelcdsContingentLegPtr leg(ZelcdsCdsContingentLegMake(kToday, kToday + 365, 1.0));
    double pv = NAN;
    ASSERT_EQ(ZelcdsContingentLegPV(leg.get(), kToday, kToday, kToday, disc.get(), credit.get(),
                                    0.4, &pv),
              SUCCESS);
    // Survival one day before the curve's base date is exp(0.03 / 365), about 1.000082. It exceeds
    // 1, and that excess is today's share of the protection.
    const double expected = 0.6 * (std::exp(0.03 / 365.0) - std::exp(-0.03));
    EXPECT_LT(relativeError(pv, expected), 1e-12);
}

TEST(ContingentLeg, ProtectionEndingTodayStillCoversToday) {
    // Zero rates, flat hazard: protecting today alone, from the start of the day,
    // is (1 - R)(S(today - 1) - S(today)), paid at default or at the end.
    const double h = 0.03;
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.0, 1), credit = flatCurve(kToday, h, 5000);
    // Survival today is 1, so the difference reduces to expm1(h / 365), and the expected value is
    // about 4.932e-5.
    const double expected = 0.6 * std::expm1(h / 365.0);
    // With zero rates the payment time cannot matter, so both payment types must reach the same
    // number.
    for (int payType : {0, 1}) {
        SCOPED_TRACE(payType);
        ZelcdsContingentLegPtr leg(ZelcdsCdsContingentLegMake(kToday, kToday, 1.0));
        ASSERT_TRUE(leg);
        leg->payType = payType;
        double pv = NAN;
        ASSERT_EQ(ZelcdsContingentLegPV(leg.get(), kToday, kToday, kToday, disc.get(),
                                        credit.get(), 0.4, &pv),
                  SUCCESS);
        EXPECT_LT(relativeError(pv, expected), 1e-12) << pv;
    }
    // The one-period integrals themselves, ending today and ending yesterday.
    double pv = NAN;
    ASSERT_EQ(onePeriodIntegral(kToday, kToday - 1, kToday, disc.get(), credit.get(), 0.4, &pv),
              SUCCESS);
    EXPECT_LT(relativeError(pv, expected), 1e-12);
    ASSERT_EQ(onePeriodIntegralAtPayDate(kToday, kToday - 1, kToday, kToday, disc.get(),
                                         credit.get(), 0.4, &pv),
              SUCCESS);
    EXPECT_LT(relativeError(pv, expected), 1e-12);
    // Same one-day length, shifted back so that it ends yesterday. The previous call left a
    // nonzero pv, so the zero below must have been written by this one.
    ASSERT_EQ(onePeriodIntegral(kToday, kToday - 2, kToday - 1, disc.get(), credit.get(), 0.4, &pv),
              SUCCESS);
    EXPECT_EQ(pv, 0.0);
}

TEST(ContingentLeg, ValueIsAsOfValueDateAndScalesWithNotional) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1), credit = flatCurve(kToday, 0.02, 5000);
    const Model model(*disc, *credit, kToday);
    double pv = NAN;
    ASSERT_EQ(ZelcdsCdsContingentLegPV(kToday, kToday + 3, kToday + 1, kToday + 1826, 1e6,
                                       disc.get(), credit.get(), 0.4, &pv),
              SUCCESS);
    // The brute-force value is as of today; dividing by the discount factor to day 3, about
    // 0.99968, carries it forward to the value date. Protection starting on day 1 integrates from
    // today.
    const double expected =
        1e6 * contingentBrute(model, kToday, kToday + 1826, 0.4) / model.discount(kToday + 3);
    EXPECT_LT(relativeError(pv, expected), 1e-9);
}

TEST(ContingentLeg, PaymentAtEndDate) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1), credit = flatCurve(kToday, 0.02, 5000);
    ZelcdsContingentLegPtr leg(ZelcdsContingentLegMake(kToday + 11, kToday + 730, 1.0));
    // Type 1 pays at the end date, so a single discount factor applies to the whole default
    // probability and leaves the integral.
    leg->payType = 1;
    double pv = NAN;
    ASSERT_EQ(ZelcdsContingentLegPV(leg.get(), kToday, kToday, kToday + 11, disc.get(),
                                    credit.get(), 0.4, &pv),
              SUCCESS);
    // Two years at 4% give 1 / 1.0816, and survival falls from 0.999452 at day 10 to 0.960789 at
    // day 730, so the expected value is about 0.021448.
    const double expected = std::pow(1.04, -730 / 365.0) * 0.6 *
                            (std::exp(-0.02 * 10 / 365.0) - std::exp(-0.02 * 730 / 365.0));
    EXPECT_LT(relativeError(pv, expected), 1e-12);

    nurvtest::clearLog();
    // Editing the finished leg bypasses the maker's own date check, so the error has to come from
    // the period function and travel up through its caller.
    leg->endDate = leg->startDate;
    EXPECT_EQ(ZelcdsContingentLegPV(leg.get(), kToday, kToday, kToday + 11, disc.get(),
                                    credit.get(), 0.4, &pv),
              FAILURE);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "onePeriodIntegralAtPayDate: Required condition (endDate > startDate) fails!\n",
                  "onePeriodIntegralAtPayDate: Failed.\n", "ZelcdsContingentLegPV: Failed.\n"}));
}

TEST(ContingentLeg, PeriodsEndingBeforeTodayAreWorthNothing) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1), credit = flatCurve(kToday, 0.02, 5000);
    double pv = NAN;
    ASSERT_EQ(
        onePeriodIntegral(kToday, kToday - 30, kToday - 10, disc.get(), credit.get(), 0.4, &pv),
        SUCCESS);
    EXPECT_EQ(pv, 0.0);
    // Reset so that the zero from the first function cannot satisfy the check on the second.
    pv = NAN;
    ASSERT_EQ(onePeriodIntegralAtPayDate(kToday, kToday - 30, kToday - 10, kToday, disc.get(),
                                         credit.get(), 0.4, &pv),
              SUCCESS);
    EXPECT_EQ(pv, 0.0);
}

TEST(ContingentLeg, MakerAcceptsOneDayAndRejectsNegativePeriods) {
    ZelcdsContingentLegPtr oneDay(ZelcdsCdsContingentLegMake(kToday, kToday, 2.0));
    ASSERT_NE(oneDay, nullptr);
    // The stored start is one day earlier than the requested one. This is how a leg starting and
    // ending on the same date still has a positive length.
    EXPECT_EQ(oneDay->startDate, kToday - 1);
    EXPECT_EQ(oneDay->endDate, kToday);
    EXPECT_EQ(oneDay->notional, 2.0);
    EXPECT_EQ(oneDay->payType, 0);
    EXPECT_EQ(oneDay->protectStart, 1);

    nurvtest::clearLog();
    // After the one-day shift both dates are yesterday, and the strict comparison rejects the
    // empty period.
    EXPECT_EQ(ZelcdsCdsContingentLegMake(kToday, kToday - 1, 1.0), nullptr);
    EXPECT_EQ(
        nurvtest::logLines(),
        (std::vector<std::string>{
            "ZelcdsContingentLegMake: Required condition (p->endDate > p->startDate) fails!\n",
            "ZelcdsContingentLegMake: Failed!\n", "ZelcdsCdsContingentLegMake: Failed.\n"}));
}

TEST(ContingentLeg, BadInputsFailWithTheirMessages) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1), credit = flatCurve(kToday, 0.02, 5000);
    ZelcdsCurvePtr dead = flatCurve(kToday, 1e10, 5000);  // survival underflows to 0
    ZelcdsCurvePtr noDiscount = flatCurve(kToday, 1e10, 5000);
    ZelcdsContingentLegPtr leg(ZelcdsContingentLegMake(kToday + 1, kToday + 365, 1.0));
    ZelcdsContingentLegPtr badType(ZelcdsContingentLegMake(kToday + 1, kToday + 365, 1.0));
    // The makers take no payment type, so an unsupported one has to be set on the leg afterwards.
    badType->payType = 2;
    double pv = 0.0;
    // Each case spoils one input and keeps the others valid, so the first logged line identifies
    // the check that fired. The output pointer is part of the case because it can be the null one.
    struct Case {
        const TContingentLeg *leg;
        const TCurve *disc, *credit;
        double *pv;
        std::string message;
    } cases[] = {
        {nullptr, disc.get(), credit.get(), &pv,
         "ZelcdsContingentLegPV: Required condition (cl != NULL) fails!\n"},
        {leg.get(), nullptr, credit.get(), &pv,
         "ZelcdsContingentLegPV: Required condition (discountCurve != NULL) fails!\n"},
        {leg.get(), disc.get(), nullptr, &pv,
         "ZelcdsContingentLegPV: Required condition (spreadCurve != NULL) fails!\n"},
        {leg.get(), disc.get(), credit.get(), nullptr,
         "ZelcdsContingentLegPV: Required condition (pv != NULL) fails!\n"},
        {leg.get(), disc.get(), dead.get(), &pv,
         "ZelcdsContingentLegPV: Default hazard rate is not defined at maturity 20090131!"},
        {leg.get(), noDiscount.get(), credit.get(), &pv,
         "ZelcdsContingentLegPV: Zero discount rate is not defined at maturity 20090131!"},
        {badType.get(), disc.get(), credit.get(), &pv,
         "ZelcdsContingentLegPV: Invalid payment type 2\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(
            ZelcdsContingentLegPV(c.leg, kToday, kToday, kToday + 1, c.disc, c.credit, 0.4, c.pv),
            FAILURE)
            << c.message;
        // The dates in the expected messages are literals while curves and legs are built from
        // kToday, so moving kToday means updating them.
        EXPECT_EQ(nurvtest::logLines(),
                  (std::vector<std::string>{c.message, "ZelcdsContingentLegPV: Failed.\n"}));
    }
}

TEST(ContingentLeg, EmptyCreditCurveFailsInsteadOfGivingNaN) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1);
    ZelcdsCurvePtr empty(ZelcdsNewTCurve(kToday, 0, 5000, DCC_ACTUAL_365F));
    nurvtest::clearLog();
    double pv = 1.0;
    EXPECT_EQ(ZelcdsCdsContingentLegPV(kToday, kToday, kToday + 1, kToday + 365, 1.0, disc.get(),
                                       empty.get(), 0.4, &pv),
              FAILURE);
    // The output keeps its starting value when the call fails.
    EXPECT_EQ(pv, 1.0);
    EXPECT_TRUE(nurvtest::logHas("ZelcdsContingentLegPV: Value is not a number.\n"));
    EXPECT_TRUE(nurvtest::logHas("ZelcdsCdsContingentLegPV: Failed.\n"));
}

TEST(ContingentLeg, PrebuiltTimeLineGivesTheSameValue) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        ZelcdsContingentLegPtr leg(ZelcdsContingentLegMake(kToday + 5, kToday + 2000, 1.0));
        // The time line call takes no value date, although the valuations below use day 3.
        TDateList *line = nullptr;
        ASSERT_EQ(ZelcdsContingentLegTimeLine(leg.get(), kToday, kToday + 5, disc.get(),
                                              credit.get(), &line),
                  SUCCESS);
        // Ownership is taken right after success, so the list is released however the test ends;
        // the lambdas only borrow the raw pointer.
        ZelcdsDateListPtr owner(line);
        ASSERT_NE(line, nullptr);
        expectPrebuiltTimeLineGivesTheSameValue(
            [&](double *pv) {
                return ZelcdsContingentLegPV(leg.get(), kToday, kToday + 3, kToday + 5, disc.get(),
                                             credit.get(), 0.4, pv);
            },
            [&](double *pv) {
                return ZelcdsContingentLegPVWithTimeLine(leg.get(), kToday, kToday + 3, kToday + 5,
                                                         disc.get(), credit.get(), 0.4, line, pv);
            },
            market.name);
    }
}

TEST(ContingentLeg, AllocationFailuresAreReportedCleanly) {
    // Built outside the counted call, so the curves' own allocations are not part of the count.
    ZelcdsCurvePtr disc = markets()[1].disc.make(), credit = markets()[1].credit.make();
    double pv = NAN;
    int status = FAILURE;
    const long allocations = nurvtest::allocationsOf([&] {
        status = ZelcdsCdsContingentLegPV(kToday, kToday, kToday + 1, kToday + 1826, 1.0,
                                          disc.get(), credit.get(), 0.4, &pv);
    });
    ASSERT_EQ(status, SUCCESS);
    // With no allocations the sweep would have nothing to fail and the test would prove nothing.
    ASSERT_GT(allocations, 0);
    nurvtest::sweepAllocationFailures(allocations, [&](long n) {
        double failed = -1.0;
        // The arguments must match those of the counted run, since the count describes that exact
        // call.
        EXPECT_EQ(ZelcdsCdsContingentLegPV(kToday, kToday, kToday + 1, kToday + 1826, 1.0,
                                           disc.get(), credit.get(), 0.4, &failed),
                  FAILURE)
            << n;
        // A failed allocation must leave the caller's value untouched, not half computed.
        EXPECT_EQ(failed, -1.0);
        EXPECT_TRUE(nurvtest::logHas("ZelcdsCdsContingentLegPV: Failed.\n")) << n;
    });
}
