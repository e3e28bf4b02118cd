// test_cdsbootstrap.cpp -- the credit curve reprices every quoted contract to zero.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cds_model.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/memfile.h"
#include "support.h"

using namespace cdstest;

namespace {

// Market conventions of the quoted contracts.
const TDateInterval kQuarterly = {3, 'M', 0};
// The bootstrap and the repricing helper below pass this same stub method and the quarterly
// interval above; if the two calls used different ones, their coupon schedules would differ and
// the upfronts would not come out at zero.
const TStubMethod kFrontShort = {0, 0};
const TDate kStepin = kToday + 1;
const TDate kCashSettle = kToday + 3;  // Monday
// Used both as the default recovery of bootstrap() and as the fixed recovery of cleanUpfront(), so
// only curves built with the default can be expected to reprice to zero there.
const double kRecovery = 0.4;

// 6M, 1Y, 2Y, 3Y, 4Y, 5Y, 7Y, 10Y.
const std::vector<TDate> &tenorDates() {
    // Ascending order is required, because the bootstrap refuses end dates out of order. Position
    // i here belongs to spreads[i] of each spread case, so a tenor added or moved must be matched
    // in every case.
    static const std::vector<TDate> dates = {date(2008, 8, 1), date(2009, 2, 1), date(2010, 2, 1),
                                             date(2011, 2, 1), date(2012, 2, 1), date(2013, 2, 1),
                                             date(2015, 2, 1), date(2018, 2, 1)};
    return dates;
}

// The contract count comes from ends alone, so spreads, and includes when it is given, must hold
// at least as many entries. The smart pointer takes ownership of the returned curve, and a failed
// build shows up as a null pointer that the tests can compare with nullptr.
ZelcdsCurvePtr bootstrap(const TCurve *disc, TDate startDate, const std::vector<TDate> &ends,
                         const std::vector<double> &spreads, const int *includes = nullptr,
                         double recovery = kRecovery) {
    return ZelcdsCurvePtr(ZelcdsCleanSpreadCurve(kToday, disc, startDate, kStepin, kCashSettle,
                                                 static_cast<int>(ends.size()), ends.data(),
                                                 spreads.data(), includes, recovery, 1, &kQuarterly,
                                                 DCC_ACTUAL_360, kFrontShort, 'F', "NONE"));
}

// Prices one contract on the given curves with the clean flag set. The check on the status is an
// EXPECT because a fatal ASSERT cannot be used in a function that returns a value. If the price is
// never written, it stays NaN, and the comparison "fabs(upfront) < 1e-9" in the caller is then
// false, so the test still fails.
double cleanUpfront(const TCurve *disc, const TCurve *credit, TDate startDate, TDate end,
                    double coupon) {
    double price = NAN;
    EXPECT_EQ(ZelcdsCdsPrice(kToday, kCashSettle, kStepin, startDate, end, coupon, 1, &kQuarterly,
                             kFrontShort, DCC_ACTUAL_360, 'F', "NONE", disc, credit, kRecovery, 1,
                             &price),
              SUCCESS);
    return price;
}

struct SpreadCase {
    const char *name;
    // One spread per tenor, as a decimal fraction: 0.01 is 100bp.
    std::vector<double> spreads;
};

// Tests below pick cases by position (0, 1 and 2), so new cases belong at the end.
const std::vector<SpreadCase> kSpreadCases = {
    {"flat 100bp", {0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01}},
    {"rising", {0.0005, 0.001, 0.003, 0.006, 0.01, 0.015, 0.022, 0.03}},
    {"distressed, inverted", {0.2, 0.18, 0.15, 0.13, 0.12, 0.11, 0.105, 0.1}},
    {"tight", {1e-5, 2e-5, 3e-5, 4e-5, 5e-5, 6e-5, 7e-5, 8e-5}},
};

}  // namespace

// A contract whose coupon equals its quoted spread must be worth nothing upfront. The test
// therefore feeds each quoted spread back as the coupon, on the curve that was built from it, for
// every market, spread shape and start date.
TEST(CleanSpreadCurve, RepricesEveryTenorToZeroCleanUpfront) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        for (const auto &sc : kSpreadCases) {
            // The second start date gives a contract that is already running. Its accrued coupon
            // would show up in a dirty price, so the zero holds for the clean one.
            for (TDate startDate : {kToday, date(2007, 12, 20)}) {
                ZelcdsCurvePtr credit = bootstrap(disc.get(), startDate, tenorDates(), sc.spreads);
                ASSERT_NE(credit, nullptr) << market.name << " " << sc.name;
                // Fatal, since the loop below indexes eight nodes.
                ASSERT_EQ(credit->fNumItems, 8);
                EXPECT_EQ(credit->fValueDate, kToday);
                EXPECT_EQ(credit->fRateBasis, 1.0);
                EXPECT_EQ(credit->fDayCount, DCC_ACTUAL_365F);
                for (int i = 0; i < 8; ++i) {
                    EXPECT_EQ(credit->fArray[i].fDate, tenorDates()[i]);
                    EXPECT_GE(credit->fArray[i].fRate, 0.0);
                    const double upfront = cleanUpfront(disc.get(), credit.get(), startDate,
                                                        tenorDates()[i], sc.spreads[i]);
                    // The price is per unit of notional, so the tolerance is a cent on a notional
                    // of ten million.
                    EXPECT_LT(std::fabs(upfront), 1e-9)
                        << market.name << " " << sc.name << " tenor " << i;
                }
            }
        }
    }
}

// With a zero coupon the fee leg is worth nothing, so only a zero hazard up to the first date can
// balance the protection leg.
TEST(CleanSpreadCurve, ZeroFirstSpreadGivesZeroHazard) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.05, 1);
    // A copy, so that changing the first spread leaves the shared table as it is.
    std::vector<double> spreads = kSpreadCases[1].spreads;
    spreads[0] = 0.0;
    ZelcdsCurvePtr credit = bootstrap(disc.get(), kToday, tenorDates(), spreads);
    ASSERT_NE(credit, nullptr);
    EXPECT_EQ(credit->fArray[0].fRate, 0.0);
    // The second contract pays 10bp, and with no hazard before the first date all of its default
    // risk must fall between the first and second dates.
    EXPECT_GT(credit->fArray[1].fRate, 0.0);
}

TEST(CleanSpreadCurve, IncludesSelectTenors) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.05, 1);
    const auto &spreads = kSpreadCases[1].spreads;
    // A nonzero flag keeps the tenor at that position: here 1Y, 4Y and 10Y, at positions 1, 4 and
    // 7. The full lists of dates and spreads are still passed.
    const int includes[] = {0, 1, 0, 0, 1, 0, 0, 1};
    ZelcdsCurvePtr credit = bootstrap(disc.get(), kToday, tenorDates(), spreads, includes);
    ASSERT_NE(credit, nullptr);
    ASSERT_EQ(credit->fNumItems, 3);
    const int picked[] = {1, 4, 7};
    for (int k = 0; k < 3; ++k) {
        // k counts nodes of the shortened curve, i the positions in the full tenor list. Only kept
        // tenors are repriced, since nothing ties the curve to the quotes left out.
        const int i = picked[k];
        EXPECT_EQ(credit->fArray[k].fDate, tenorDates()[i]);
        EXPECT_LT(
            std::fabs(cleanUpfront(disc.get(), credit.get(), kToday, tenorDates()[i], spreads[i])),
            1e-9);
    }

    nurvtest::clearLog();
    // The initialiser zeroes all eight entries, so no tenor is left and the build must stop.
    const int none[8] = {0};
    EXPECT_EQ(bootstrap(disc.get(), kToday, tenorDates(), spreads, none), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsCleanSpreadCurve: Required condition (nbInclude > 0) fails!\n",
                  "ZelcdsCleanSpreadCurve: Failed.\n"}));
}

// In the first case a 5% spread for one year implies a hazard near 0.05 / 0.6, about 8% a year.
// Two years of premium at 0.35% cannot pay for that loss, so the second year would need a negative
// hazard. In the second case a recovery of one makes protection worthless, and no hazard balances
// a positive coupon, so the first maturity already fails.
TEST(CleanSpreadCurve, FailuresAreLoggedWithTheirMessages) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.05, 1);
    const std::vector<TDate> two = {date(2009, 2, 1), date(2010, 2, 1)};
    struct Case {
        const char *name;
        std::vector<TDate> ends;
        std::vector<double> spreads;
        double recovery;
        std::vector<std::string> lines;  // the last lines logged
    } cases[] = {
        {"survival would rise",
         two,
         {0.05, 0.0035},
         kRecovery,
         {"CdsBootstrap: Negative forward hazard rate at maturity 20100201 with spread 35.00bp\n",
          "CdsBootstrap: Failed.\n", "ZelcdsCleanSpreadCurve: Failed.\n"}},
        {"recovery of one",
         two,
         {0.01, 0.02},
         1.0,
         {"CdsBootstrap: Could not add CDS maturity 20090201 spread 100.00bp\n",
          "CdsBootstrap: Failed.\n", "ZelcdsCleanSpreadCurve: Failed.\n"}},
        {"end dates out of order",
         {date(2010, 2, 1), date(2009, 2, 1)},
         {0.01, 0.02},
         kRecovery,
         {"CdsBootstrap: Failed.\n", "ZelcdsCleanSpreadCurve: Failed.\n"}},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(bootstrap(disc.get(), kToday, c.ends, c.spreads, nullptr, c.recovery), nullptr)
            << c.name;
        const auto lines = nurvtest::logLines();
        // Must come before the next check and be fatal: with fewer logged lines than expected
        // ones, lines.end() minus the expected count would point before the beginning.
        ASSERT_GE(lines.size(), c.lines.size()) << c.name;
        // Compares only the tail, because functions further down may log lines of their own first.
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.lines.size(), lines.end()), c.lines)
            << c.name;
    }
    // The curve constructor names the two dates out of order.
    EXPECT_TRUE(
        nurvtest::logHas("ZelcdsMakeTCurveNoRateCheck: Date 1 (20100201) >= date 2 "
                         "(20090201) in TCurve.\n"));
}

// Each row spoils one input and leaves the others valid, so the message identifies the condition
// that was checked. The library is called directly because the bootstrap() helper takes vectors
// and derives the count from them.
TEST(CleanSpreadCurve, RequiredInputs) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.05, 1);
    const TDate end = date(2009, 2, 1);
    const double spread = 0.01;
    struct Case {
        const TCurve *disc;
        const TDate *ends;
        const double *spreads;
        int n;
        const char *message;
    } cases[] = {
        {nullptr, &end, &spread, 1,
         "ZelcdsCleanSpreadCurve: Required condition (discountCurve != NULL) fails!\n"},
        {disc.get(), nullptr, &spread, 1,
         "ZelcdsCleanSpreadCurve: Required condition (endDates != NULL) fails!\n"},
        {disc.get(), &end, nullptr, 1,
         "ZelcdsCleanSpreadCurve: Required condition (couponRates != NULL) fails!\n"},
        {disc.get(), &end, &spread, 0,
         "ZelcdsCleanSpreadCurve: Required condition (nbDate > 0) fails!\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsCleanSpreadCurve(kToday, c.disc, kToday, kStepin, kCashSettle, c.n, c.ends,
                                         c.spreads, nullptr, kRecovery, 1, nullptr, DCC_ACTUAL_360,
                                         kFrontShort, 'F', "NONE"),
                  nullptr);
        // The whole log is compared: one failed condition, then the closing line, and nothing
        // else.
        EXPECT_EQ(nurvtest::logLines(),
                  (std::vector<std::string>{c.message, "ZelcdsCleanSpreadCurve: Failed.\n"}));
    }
}

TEST(CreditCurveConvertRateType, ConvertsToAnnualCompounding) {
    // Basis 5000 marks continuous rates, so 0.05 becomes e^0.05 - 1, about 0.05127, in annual
    // compounding. The conversion works in place: it overwrites both the rates and the basis of
    // the curve passed in.
    ZelcdsCurvePtr curve = makeCurve(kToday, {kToday + 100, kToday + 200}, {0.05, 0.1}, 5000);
    ASSERT_EQ(CreditCurveConvertRateType(curve.get(), 1), SUCCESS);
    EXPECT_EQ(curve->fRateBasis, 1.0);
    EXPECT_NEAR(curve->fArray[0].fRate, std::expm1(0.05), 1e-15);
    EXPECT_NEAR(curve->fArray[1].fRate, std::expm1(0.1), 1e-15);
    ZelcdsCurvePtr quarterly = makeCurve(kToday, {kToday + 100}, {0.04}, 4);
    ASSERT_EQ(CreditCurveConvertRateType(quarterly.get(), 1), SUCCESS);
    // 4% compounded quarterly is 1% a quarter, and 1.01^4 - 1 = 0.04060401.
    EXPECT_NEAR(quarterly->fArray[0].fRate, std::pow(1.01, 4) - 1.0, 1e-15);

    nurvtest::clearLog();
    EXPECT_EQ(CreditCurveConvertRateType(nullptr, 1), FAILURE);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "CreditCurveConvertRateType: Required condition (cc != NULL) fails!\n",
                  "CreditCurveConvertRateType: Failed.\n"}));
    nurvtest::clearLog();
    // Basis 0 is not a compounding frequency, so the conversion must refuse it.
    ZelcdsCurvePtr simple = makeCurve(kToday, {kToday + 100}, {0.04}, 0);
    EXPECT_EQ(CreditCurveConvertRateType(simple.get(), 1), FAILURE);
    EXPECT_TRUE(nurvtest::logHas(
        "ZelcdsConvertCompoundRate: Input basis 0.000000 is not a compounding frequency\n"));
    EXPECT_EQ(nurvtest::logLines().back(), "CreditCurveConvertRateType: Failed.\n");
}

// The objective revalues both legs on their prebuilt time lines: solving a
// tenor allocates nothing beyond the tenor's legs and lines.
TEST(CleanSpreadCurve, AllocationsDoNotGrowWithRootSearch) {
    ZelcdsCurvePtr disc = markets()[1].disc.make();
    // An unmeasured first run, so that anything set up once on first use does not count towards
    // flatCount.
    ZelcdsCurvePtr warm = bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[0].spreads);
    const long flatCount = nurvtest::allocationsOf(
        [&] { bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[0].spreads); });
    // The flat and the inverted spreads have the same eight tenors but lead to different root
    // searches. An allocation made per evaluation of the objective would make the counts differ.
    EXPECT_EQ(nurvtest::allocationsOf(
                  [&] { bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[2].spreads); }),
              flatCount);
}

TEST(CleanSpreadCurve, AllocationFailuresAreReportedCleanly) {
    ZelcdsCurvePtr disc = markets()[1].disc.make();
    // All tenors are kept, but passing the array makes the build handle the flags as well, so that
    // work is covered by the sweep.
    const int includes[] = {1, 1, 1, 1, 1, 1, 1, 1};
    ZelcdsCurvePtr warm =
        bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[1].spreads, includes);
    ZelcdsCurvePtr curve;
    // Counts the allocations of exactly the call that the sweep repeats; with other arguments the
    // count would not match the range of n.
    const long allocations = nurvtest::allocationsOf([&] {
        curve = bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[1].spreads, includes);
    });
    ASSERT_NE(curve, nullptr);
    ASSERT_GT(allocations, 0);
    nurvtest::sweepAllocationFailures(allocations, [&](long n) {
        EXPECT_EQ(bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[1].spreads, includes),
                  nullptr)
            << n;
        const auto lines = nurvtest::logLines();
        // Guards the call to back() below, which is undefined on an empty vector. Inside the
        // lambda a fatal failure leaves only this step of the sweep.
        ASSERT_FALSE(lines.empty()) << n;
        EXPECT_EQ(lines.back(), "ZelcdsCleanSpreadCurve: Failed.\n") << n;
    });
}

// The bootstrap reads an annually compounded discount curve through a copy
// holding its continuous rates; the curve it builds is the same to the bit as
// on a discount curve given in continuous rates from the start.
TEST(CleanSpreadCurve, ContinuousDiscountCopyChangesNothing) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        ZelcdsCurvePtr continuous(ZelcdsCopyCurve(disc.get()));
        // The rates are read from disc and written to the copy, so no node is computed from one
        // already overwritten. The basis must be changed along with them, or the continuous rates
        // would be read as annual ones.
        for (int i = 0; i < disc->fNumItems; ++i)
            continuous->fArray[i].fRate = ZelcdsZeroRate(disc.get(), disc->fArray[i].fDate);
        continuous->fRateBasis = 5000;
        ZelcdsCurvePtr viaCopy =
            bootstrap(disc.get(), kToday, tenorDates(), kSpreadCases[1].spreads);
        ZelcdsCurvePtr direct =
            bootstrap(continuous.get(), kToday, tenorDates(), kSpreadCases[1].spreads);
        ASSERT_NE(viaCopy, nullptr);
        ASSERT_NE(direct, nullptr);
        // Exact equality on purpose: a change that only reorders the arithmetic on one of the two
        // paths can fail here.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(viaCopy->fArray[i].fRate, direct->fArray[i].fRate) << market.name << " " << i;
    }
}
