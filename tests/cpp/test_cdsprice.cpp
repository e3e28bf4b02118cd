// test_cdsprice.cpp -- upfront price and par spreads: par repricing, clean versus dirty.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cds_model.h"
#include "nurv/cdsprice.h"
#include "nurv/context.h"
#include "support.h"

using namespace cdstest;

namespace {

// These conventions go into both wrappers below. A par spread solved under one schedule is a
// zero-value coupon only under the same schedule, so the two must not drift apart.
const TDateInterval kQuarterly = {3, 'M', 0};
const TStubMethod kFrontShort = {0, 0};
const TDate kStepin = kToday + 1;

// Fixes today, the conventions and a recovery of 0.4, and returns the library's status with the
// price in out. The curves and out are raw pointers so that tests can pass null.
int price(TDate valueDate, TDate stepin, TDate start, TDate end, double coupon, const TCurve *disc,
          const TCurve *credit, int clean, double *out) {
    return ZelcdsCdsPrice(kToday, valueDate, stepin, start, end, coupon, 1, &kQuarterly,
                          kFrontShort, DCC_ACTUAL_360, 'F', "NONE", disc, credit, 0.4, clean, out);
}

// The number of maturities is taken from ends, so an empty list reaches the library as a count of
// zero. Unless it is null on purpose, out needs room for ends.size() values. One status covers all
// maturities.
int parSpreads(TDate start, const std::vector<TDate> &ends, const TCurve *disc,
               const TCurve *credit, double *out, TDate stepin = kStepin) {
    return ZelcdsCdsParSpreads(kToday, stepin, start, static_cast<int>(ends.size()), ends.data(), 1,
                               &kQuarterly, kFrontShort, DCC_ACTUAL_360, 'F', "NONE", disc, credit,
                               0.4, out);
}

}  // namespace

// Solves the par spread for each maturity, then prices the same contract with that spread as its
// coupon; the two library functions must agree on both legs for the result to vanish.
TEST(CdsParSpreads, ContractAtItsParSpreadIsWorthNothing) {
    const std::vector<TDate> ends = {date(2008, 9, 20), date(2010, 3, 20), date(2013, 3, 20),
                                     date(2018, 3, 20)};
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        for (TDate start : {kToday, date(2007, 12, 20)}) {
            // A spread that is never written stays NaN and fails the "greater than zero" check
            // below.
            std::vector<double> spreads(ends.size(), NAN);
            ASSERT_EQ(parSpreads(start, ends, disc.get(), credit.get(), spreads.data()), SUCCESS);
            for (size_t i = 0; i < ends.size(); ++i) {
                EXPECT_GT(spreads[i], 0.0) << market.name;
                double upfront = NAN;
                // Priced clean, because a contract that started in 2007 carries accrued premium,
                // which would keep a dirty price at par away from zero.
                ASSERT_EQ(price(kStepin, kStepin, start, ends[i], spreads[i], disc.get(),
                                credit.get(), 1, &upfront),
                          SUCCESS);
                EXPECT_LT(std::fabs(upfront), 1e-12) << market.name << " " << i;
            }
        }
    }
}

TEST(CdsParSpreads, FlatMarketGivesTheCreditTriangle) {
    // A premium paid continuously on a flat hazard h is worth h (1 - R) per year
    // of survival; quarterly coupons paid in arrears lose about r * tau / 2 of
    // discounting against it (0.37% here).
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    double spread = NAN;
    ASSERT_EQ(parSpreads(kToday, {date(2013, 3, 20)}, disc.get(), credit.get(), &spread), SUCCESS);
    // The factor 360/365 converts a hazard per 365-day year into a coupon accrued on Actual/360:
    // 0.02 * 0.6 * 360 / 365 is about 0.011836.
    const double triangle = 0.02 * 0.6 * 360.0 / 365.0;
    // The expected ratio is 1 + 0.029559 * 0.125, about 1.003695, where log(1.03) turns the annual
    // rate into a continuous one and 0.25 is the coupon period in years.
    EXPECT_NEAR(spread / triangle, 1.0 + std::log(1.03) * 0.25 / 2.0, 2e-4);
}

TEST(CdsParSpreads, BadInputsFail) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    // Both slots start at 7.0, a value no plausible spread takes, so that a written slot can be
    // told from an untouched one.
    double out[2] = {7.0, 7.0};
    nurvtest::clearLog();
    EXPECT_EQ(parSpreads(kToday, {}, disc.get(), credit.get(), out), FAILURE);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsCdsParSpread: Required condition (nbEndDates >= 1) fails!\n",
                  "ZelcdsCdsParSpread: Failed.\n"}));
    nurvtest::clearLog();
    EXPECT_EQ(parSpreads(kToday, {date(2010, 3, 20)}, disc.get(), credit.get(), nullptr), FAILURE);
    EXPECT_EQ(nurvtest::logLines().front(),
              "ZelcdsCdsParSpread: Required condition (parSpread != NULL) fails!\n");
    nurvtest::clearLog();
    EXPECT_EQ(parSpreads(kToday, {date(2010, 3, 20)}, disc.get(), credit.get(), out, kToday - 1),
              FAILURE);
    EXPECT_EQ(nurvtest::logLines().front(),
              "ZelcdsCdsParSpread: Required condition (stepinDate >= today) fails!\n");

    // The first failing maturity stops the loop; earlier results stay.
    nurvtest::clearLog();
    // The first maturity is valid and the second lies before today, so the call fails only after
    // one result has been stored.
    EXPECT_EQ(parSpreads(kToday, {date(2010, 3, 20), kToday - 5}, disc.get(), credit.get(), out),
              FAILURE);
    EXPECT_GT(out[0], 0.0);
    // Rules out the initial 7.0, which would pass the check above.
    EXPECT_LT(out[0], 1.0);
    EXPECT_EQ(out[1], 7.0);
    EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsCdsParSpread: Failed.\n");
}

TEST(CdsPrice, CleanExceedsDirtyByAccruedCoupon) {
    ZelcdsCurvePtr disc = markets()[1].disc.make(), credit = markets()[1].credit.make();
    // Step-in 2008-05-07 lies in the period that started on 2008-03-20.
    const TDate stepin = date(2008, 5, 7);
    double clean = NAN, dirty = NAN;
    // The two calls differ only in the clean flag, so their difference is the accrued coupon
    // alone.
    ASSERT_EQ(price(stepin + 2, stepin, date(2007, 12, 20), date(2013, 3, 20), 0.05, disc.get(),
                    credit.get(), 1, &clean),
              SUCCESS);
    ASSERT_EQ(price(stepin + 2, stepin, date(2007, 12, 20), date(2013, 3, 20), 0.05, disc.get(),
                    credit.get(), 0, &dirty),
              SUCCESS);
    // From 20 March to 7 May is 48 days, so the accrued coupon is 0.05 * 48 / 360, about 0.006667.
    // The upfront is protection less fee, so taking the accrued part out of the fee raises the
    // clean price.
    EXPECT_NEAR(clean - dirty, 0.05 * (stepin - date(2008, 3, 20)) / 360.0, 1e-15);
}

TEST(CdsPrice, ExpiredContractIsWorthNothing) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    double out = NAN;
    // The contract ends five days before the step-in date. It is priced clean, so the exact zero
    // also shows that no accrued coupon is added for an expired contract.
    ASSERT_EQ(price(kToday + 20, kToday + 10, kToday - 40, kToday + 5, 0.01, disc.get(),
                    credit.get(), 1, &out),
              SUCCESS);
    EXPECT_EQ(out, 0.0);
}

TEST(CdsPrice, AContractEndingOnTheStepInProtectsThatDayAndPaysItsLastCoupon) {
    // Zero rates and a flat hazard h: one day of protection is (1 - R)(1 - e^(-h/365)).
    const double h = 0.02;
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.0, 1), credit = flatCurve(kToday, h, 5000);
    // Gives survival probabilities for the expected fee, computed apart from the pricing call
    // under test.
    const Model model(*disc, *credit, kToday);
    const TDate start = kStepin - 10;
    // Both rounds call the overload that takes a context, once with null and once with a real one,
    // and must meet the same expectations.
    for (bool withContext : {false, true}) {
        SCOPED_TRACE(withContext ? "run context" : "no context");
        ZelcdsRunContext context;
        // Prices dirty, with the clean flag at 0, so that the full last coupon stays in the fee.
        auto at = [&](TDate end, double coupon) {
            double out = NAN;
            EXPECT_EQ(ZelcdsCdsPrice(withContext ? &context : nullptr, kToday, kToday + 3, kStepin,
                                     start, end, coupon, 1, &kQuarterly, kFrontShort,
                                     DCC_ACTUAL_360, 'F', "NONE", disc.get(), credit.get(), 0.4,
                                     0, &out),
                      SUCCESS);
            return out;
        };
        // Ending the day before: nothing left, neither protection nor coupon.
        EXPECT_EQ(at(kStepin - 1, 0.0), 0.0);
        EXPECT_EQ(at(kStepin - 1, 0.05), 0.0);

        const double protection = at(kStepin, 0.0);
        // With a zero coupon only protection is left: 0.6 * (1 - e^(-0.02/365)), about 3.29e-5.
        // For so small an exponent expm1 keeps the digits that subtracting from 1 would lose,
        // which a relative tolerance of 1e-12 needs.
        EXPECT_LT(relativeError(protection, 0.6 * -std::expm1(-h / 365.0)), 1e-12);
        // The one period accrues from start through the step-in day, 11 days.
        const double A = 0.05 * 11 / 360.0;
        // The price is protection less fee, so subtracting the 5% price from the zero-coupon price
        // leaves the fee leg.
        const double fee = protection - at(kStepin, 0.05);
        // The full coupon A is paid on survival to the step-in date; a default during the one
        // remaining day pays the part accrued so far. Accrual is measured from start - 1, which
        // makes the period 11 days long.
        const double expected = A * model.survival(kStepin) +
                                accrualOnDefaultBrute(model, kStepin - 1, start - 1, kStepin, A);
        EXPECT_LT(relativeError(fee, expected), 1e-9) << fee << " " << expected;
    }
}

TEST(CdsPrice, BadInputsFail) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    nurvtest::clearLog();
    EXPECT_EQ(price(kToday, kToday, kToday, date(2010, 3, 20), 0.01, disc.get(), credit.get(), 1,
                    nullptr),
              FAILURE);
    EXPECT_EQ(
        nurvtest::logLines(),
        (std::vector<std::string>{"ZelcdsCdsPrice: Required condition (price != NULL) fails!\n",
                                  "ZelcdsCdsPrice: Failed.\n"}));
    nurvtest::clearLog();
    double out = 3.0;
    EXPECT_EQ(price(kToday, kToday - 1, kToday, date(2010, 3, 20), 0.01, disc.get(), credit.get(),
                    1, &out),
              FAILURE);
    // A rejected call leaves the caller's price as it was.
    EXPECT_EQ(out, 3.0);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsCdsPrice: Required condition (stepinDate >= today) fails!\n",
                  "ZelcdsCdsPrice: Failed.\n"}));
    nurvtest::clearLog();
    EXPECT_EQ(price(kToday, kToday, kToday, date(2010, 3, 20), 0.01, disc.get(), nullptr, 1, &out),
              FAILURE);
    // The missing credit curve is first noticed in the fee leg, and each caller on the way out
    // adds its own line, so the log reads from the innermost function to the outermost. Valuing
    // the legs in another order would change these lines.
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsFeeLegPV: Required condition (spreadCurve != NULL) fails!\n",
                  "ZelcdsFeeLegPV: Failed.\n", "ZelcdsCdsFeeLegPV: Failed.\n",
                  "ZelcdsCdsPrice: Failed.\n"}));
}
