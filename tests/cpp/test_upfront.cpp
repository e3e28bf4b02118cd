// test_upfront.cpp -- the upfront charge on a curve bootstrapped from one flat spread.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cds_model.h"
#include "nurv/upfront.h"
#include "support.h"

using namespace cdstest;

namespace {

// Every contract in these tests pays quarterly, because charge passes this interval for all of
// them.
const TDateInterval kQuarterly = {3, 'M', 0};
const TStubMethod kFrontShort = {0, 0};

struct Contract {
    TDate benchmarkStart, stepin, start, end;
    double coupon, spread, recovery;
};

// Fixes the trade date at kToday and the value date three days later, so a test varies only the
// discount curve, the contract and the clean flag.
int charge(const TCurve *disc, const Contract &c, int clean, double *out) {
    return ZelcdsCdsoneUpfrontCharge(kToday, kToday + 3, c.benchmarkStart, c.stepin, c.start, c.end,
                                     c.coupon, 1, &kQuarterly, kFrontShort, DCC_ACTUAL_360, 'F',
                                     "NONE", disc, c.spread, c.recovery, clean, out);
}

}  // namespace

TEST(CdsoneUpfrontCharge, ZeroWhenCouponIsTheQuotedSpread) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make();
        for (double spread : {0.001, 0.01, 0.05}) {
            // The zero holds only for the clean charge. With a start of kToday, step-in is one day
            // later, and at a 5% coupon that day's accrual is 0.05 / 360, about 1.4e-4, far above
            // the tolerance.
            for (TDate start : {kToday, date(2007, 12, 20)}) {
                const Contract c = {start,  kToday + 1, start, date(2013, 3, 20),
                                    spread, spread,     0.4};
                // NAN compares false with everything, so a call that returned SUCCESS without
                // writing out would still fail the check below.
                double out = NAN;
                ASSERT_EQ(charge(disc.get(), c, 1, &out), SUCCESS) << market.name;
                EXPECT_LT(std::fabs(out), 1e-10) << market.name << " " << spread;
            }
        }
    }
}

TEST(CdsoneUpfrontCharge, ChargeGrowsWithTheSpreadAboveCoupon) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1);
    double below = NAN, above = NAN;
    ASSERT_EQ(charge(disc.get(), {kToday, kToday + 1, kToday, date(2013, 3, 20), 0.01, 0.005, 0.4},
                     1, &below),
              SUCCESS);
    ASSERT_EQ(charge(disc.get(), {kToday, kToday + 1, kToday, date(2013, 3, 20), 0.01, 0.02, 0.4},
                     1, &above),
              SUCCESS);
    EXPECT_LT(below, 0.0);  // protection bought above its worth
    EXPECT_GT(above, 0.0);
}

TEST(CdsoneUpfrontCharge, ZeroSpreadChargesMinusTheCoupons) {
    // No default: the charge is minus every coupon discounted to the value date.
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1);
    const Contract c = {kToday, kToday + 1, date(2007, 12, 20), date(2009, 3, 20), 0.01, 0.0, 0.4};
    double out = NAN;
    ASSERT_EQ(charge(disc.get(), c, 0, &out), SUCCESS);
    // 20 September and 20 December 2008 are Saturdays, so those periods end on the following
    // Monday. The last period accrues to 21 March, one day past its payment date, which is why
    // ends and pays differ only there.
    const TDate ends[] = {date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 22),
                          date(2008, 12, 22), date(2009, 3, 21)};
    const TDate pays[] = {date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 22),
                          date(2008, 12, 22), date(2009, 3, 20)};
    double coupons = 0.0;
    TDate start = c.start;
    for (int i = 0; i < 5; ++i) {
        // Each period starts where the one before ended. The first runs 91 days from 20 December
        // 2007, so it adds 0.01 * 91 / 360 = 0.002528 before discounting.
        coupons += 0.01 * (ends[i] - start) / 360.0 * std::pow(1.04, -(pays[i] - kToday) / 365.0);
        start = ends[i];
    }
    // The sum is a value at kToday. Dividing by the three-day discount factor, about 0.99968,
    // carries it to the value date.
    EXPECT_NEAR(out, -coupons / std::pow(1.04, -3 / 365.0), 1e-14);
}

TEST(CdsoneUpfrontCharge, CleanExceedsDirtyByAccruedCoupon) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1);
    const Contract c = {kToday, kToday + 1, date(2007, 12, 20), date(2013, 3, 20), 0.01, 0.02, 0.4};
    double clean = NAN, dirty = NAN;
    ASSERT_EQ(charge(disc.get(), c, 1, &clean), SUCCESS);
    ASSERT_EQ(charge(disc.get(), c, 0, &dirty), SUCCESS);
    EXPECT_NEAR(clean - dirty, 0.01 * (c.stepin - date(2007, 12, 20)) / 360.0, 1e-15);
}

TEST(CdsoneUpfrontCharge, RecoveryOfOneFails) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.04, 1);
    nurvtest::clearLog();
    // A recognisable starting value shows that a failed call leaves the output untouched.
    double out = 5.0;
    EXPECT_EQ(charge(disc.get(), {kToday, kToday + 1, kToday, date(2013, 3, 20), 0.01, 0.01, 1.0},
                     1, &out),
              FAILURE);
    EXPECT_EQ(out, 5.0);
    const auto lines = nurvtest::logLines();
    // The iterator lines.end() - 3 needs at least three entries, so a shorter log has to stop the
    // test here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 3, lines.end()),
        (std::vector<std::string>{"CdsBootstrap: Failed.\n", "ZelcdsCleanSpreadCurve: Failed.\n",
                                  "ZelcdsCdsoneUpfrontCharge: Failed.\n"}));
}
