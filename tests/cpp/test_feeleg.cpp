// test_feeleg.cpp -- the fee leg: schedule, coupons, accrual on default, accrued interest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "cds_model.h"
#include "nurv/busday.h"
#include "nurv/cxdatelist.h"
#include "nurv/feeleg.h"
#include "nurv/memfile.h"
#include "support.h"

using namespace cdstest;

namespace {

// Tenor shared by the legs below. A null interval produced the same three-month dates in the
// unadjusted case of MakerBuildsAdjustedQuarterlySchedule, so some tests pass nullptr instead.
const TDateInterval kQuarterly = {3, 'M', 0};
// With this stub the dates are counted back from the end, so an odd period falls at the front: 8
// February to 20 September 2008 gives 20 June, 20 March and a first period of 41 days.
const TStubMethod kFrontShort = {0, 0};

// Wraps the raw leg in an owning pointer at once. A failed make comes back as a null pointer, so
// tests that read the arrays assert on it first. Notional is 1, so values read as fractions of
// notional.
ZelcdsFeeLegPtr quarterlyLeg(TDate start, TDate end, double coupon, int payAccOnDefault = 1) {
    return ZelcdsFeeLegPtr(ZelcdsCdsFeeLegMake(start, end, payAccOnDefault, &kQuarterly,
                                               kFrontShort, 1.0, coupon, DCC_ACTUAL_360, 'F',
                                               "NONE"));
}

double accrualOnDefault(TDate stepin, TDate start, TDate end, double amount, const TCurve &disc,
                        const TCurve &credit) {
    // NaN rather than zero, so a call that never writes its result cannot pass for a plausible
    // value in the comparisons that follow.
    double pv = NAN;
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns double.
    EXPECT_EQ(ZelcdsAccrualOnDefaultPVWithTimeLine(kToday, stepin, start, end, amount, &disc,
                                                   &credit, nullptr, &pv),
              SUCCESS);
    return pv;
}

// (stepin, start, end) as days after today; the last window is one day with a
// long accrual behind it, where |x| sits near the branch threshold.
struct AccrualWindow {
    // A stepin after start means the period is already running: interest is owed from start, but
    // only defaults from stepin onwards count.
    int stepin, start, end;
};
// In {400, 310, 401} the integral covers one day, yet 90 days of interest are already owed when it
// begins.
const std::vector<AccrualWindow> kAccrualWindows = {
    {0, 0, 91}, {50, 10, 101}, {0, 0, 1826}, {2000, 1900, 2500}, {400, 310, 401}};

// (1 - e^-z (1 + z)) / z^2 without cancellation.
double secondMoment(double z) {
    // This is the integral of x e^-zx over [0, 1]. For small z the numerator is a difference of
    // nearly equal numbers of size z^2 / 2, so the direct formula is kept for |z| above 0.5.
    if (std::fabs(z) > 0.5) return (1.0 - std::exp(-z) * (1.0 + z)) / (z * z);
    double sum = 0.0, power = 1.0, factorial = 1.0;
    // Sums (-z)^n / (n! (n + 2)), that is 1/2 - z/3 + z^2/8 and so on. At z = 0.5 it gives about
    // 0.3608, as the direct formula does, and at z = 0 exactly 0.5. With |z| at most 0.5, thirty
    // terms reach far below double precision.
    for (int n = 0; n < 30; ++n) {
        sum += power / (factorial * (n + 2));
        // Both updates come after the term is added, so at the top of pass n power holds (-z)^n
        // and factorial holds n!.
        power *= -z;
        factorial *= n + 1;
    }
    return sum;
}

}  // namespace

TEST(FeeLeg, AccrualOnDefaultMatchesBruteForceIntegralOnEveryMarket) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        const Model model(*disc, *credit, kToday);
        for (const auto &w : kAccrualWindows) {
            // The coupon for the whole window, even when stepin is later than start: 91 days at 1%
            // give 0.01 * 91 / 360 = 0.002528. The step-in date limits the integral, not the
            // amount.
            const double amount = 0.01 * (w.end - w.start) / 360.0;
            const double expected = accrualOnDefaultBrute(model, kToday + w.stepin,
                                                          kToday + w.start, kToday + w.end, amount);
            const double pv = accrualOnDefault(kToday + w.stepin, kToday + w.start, kToday + w.end,
                                               amount, *disc, *credit);
            EXPECT_LT(relativeError(pv, expected), 1e-9)
                << market.name << " " << w.stepin << "/" << w.start << "/" << w.end << ": " << pv
                << " vs " << expected;
        }
    }
}

TEST(FeeLeg, AccrualOnDefaultOnFlatCurvesMatchesClosedForm) {
    struct Flat {
        double hazard, annualRate;
    };
    // The second pair over 1826 days gives z near 3.2 and takes the direct branch of secondMoment.
    // The first over 91 days gives z near 0.012 and takes the series. The third has no discounting
    // at all.
    for (const Flat &c : {Flat{0.02, 0.03}, Flat{0.5, 0.15}, Flat{0.01, 0.0}}) {
        // The last argument sets the compounding: 1 is annual, 5000 continuous. That is why the
        // discount rate enters k through log1p while the hazard enters as it stands.
        ZelcdsCurvePtr disc = flatCurve(kToday, c.annualRate, 1);
        ZelcdsCurvePtr credit = flatCurve(kToday, c.hazard, 5000);
        const double k = (c.hazard + std::log1p(c.annualRate)) / 365.0;  // per day
        for (const auto &w : kAccrualWindows) {
            const double amount = 0.01 * (w.end - w.start) / 360.0;
            // Interest per 365-day year, because the integral measures time in days over 365. A 1%
            // coupon on a 360-day basis becomes 0.01 * 365 / 360 = 0.010139, whatever the window
            // length.
            const double rate = amount / ((w.end - w.start) / 365.0);
            // Integral of rate (t + 0.5 - start)/365 * hazard/365 * exp(-k t) over
            // [u, end]: with y = t - u and L = end - u, e^-ku times the integral of
            // (u + 0.5 - start + y) e^-ky over [0, L].
            const double u = std::max(w.start, w.stepin);
            const double length = w.end - u;
            const double z = k * length;
            // The first term is the interest already accrued at u, the second what builds up
            // afterwards. expm1 keeps the digits of 1 - e^-z for small z, and z is above zero here
            // because each hazard is positive and each window has days left.
            const double integral =
                std::exp(-k * u) * ((u + 0.5 - w.start) * length * (-std::expm1(-z) / z) +
                                    length * length * secondMoment(z));
            // Two divisions by 365: one turns accrued days into years for the rate, the other
            // turns the annual hazard into a daily one.
            const double expected = rate / 365.0 * c.hazard / 365.0 * integral;
            const double pv = accrualOnDefault(kToday + w.stepin, kToday + w.start, kToday + w.end,
                                               amount, *disc, *credit);
            EXPECT_LT(relativeError(pv, expected), 1e-9) << c.hazard << " " << w.start;
        }
    }
}

// Just below |x| = 1e-4 the expansion is as accurate as the integral.  Just
// above it the closed form subtracts terms of order dt / x^2: on the first day
// of an accrual period it keeps about eps * 2 / x^2 ~ 4e-8 of relative accuracy.
TEST(FeeLeg, AccrualOnDefaultAccuracyAroundThreshold) {
    struct Case {
        // Hazard plus discount rate, both continuous, times the length of the one-day window in
        // years.
        double x;
        double tolerance;
    };
    for (const Case &c : {Case{0.99e-4, 1e-9}, Case{1.01e-4, 5e-8}}) {
        ZelcdsCurvePtr credit = flatCurve(kToday, 0.02, 5000);
        // Solves for the discount rate that yields the wanted x: 0.99e-4 * 365 - 0.02 = 0.016135.
        // Both curves must be continuously compounded here, since only then do the two rates
        // simply add up in the exponent.
        ZelcdsCurvePtr disc = flatCurve(kToday, c.x * 365.0 - 0.02, 5000);
        const Model model(*disc, *credit, kToday);
        const double amount = 0.01 / 360.0;
        const double expected =
            accrualOnDefaultBrute(model, kToday + 400, kToday + 400, kToday + 401, amount);
        // Step-in and start coincide, so no interest has accrued before the window. That is the
        // case where lost digits show most, unlike the one-day entry of kAccrualWindows.
        const double pv =
            accrualOnDefault(kToday + 400, kToday + 400, kToday + 401, amount, *disc, *credit);
        EXPECT_LT(relativeError(pv, expected), c.tolerance) << c.x;
    }
}

TEST(FeeLeg, MakerBuildsAdjustedQuarterlySchedule) {
    // 20 September 2008 is a Saturday: paid Monday 22nd, accruing through the 20th.
    ZelcdsFeeLegPtr fl = quarterlyLeg(date(2008, 2, 8), date(2008, 9, 20), 0.01);
    ASSERT_NE(fl, nullptr);
    // Fatal, since the loop below reads three entries from each array.
    ASSERT_EQ(fl->nbDates, 3);
    const TDate starts[] = {date(2008, 2, 8), date(2008, 3, 20), date(2008, 6, 20)};
    // The last period ends one day after the unadjusted end date, so that the final day accrues
    // too. Its end (21st) and payment (22nd) therefore differ, while in the earlier periods they
    // are equal.
    const TDate ends[] = {date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 21)};
    const TDate pays[] = {date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 22)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fl->startDates[i], starts[i]) << i;
        EXPECT_EQ(fl->endDates[i], ends[i]) << i;
        EXPECT_EQ(fl->payDates[i], pays[i]) << i;
    }
    EXPECT_EQ(fl->accrualPayType, 1);
    EXPECT_EQ(fl->observeStartOfDay, 1);
    EXPECT_EQ(fl->dayCountConv, DCC_ACTUAL_360);
    EXPECT_EQ(fl->couponRate, 0.01);

    // A period start follows the previous adjusted end; 'N' adjusts nothing.
    ZelcdsFeeLegPtr adjusted = quarterlyLeg(date(2008, 3, 20), date(2009, 3, 20), 0.01, 0);
    ASSERT_EQ(adjusted->nbDates, 4);
    EXPECT_EQ(adjusted->accrualPayType, 0);
    EXPECT_EQ(adjusted->payDates[1], date(2008, 9, 22));
    // The third period begins on Monday the 22nd, where the second one ended, and not on the
    // scheduled Saturday, so no day is counted twice or dropped.
    EXPECT_EQ(adjusted->startDates[2], date(2008, 9, 22));
    // Under 'N' even an unknown calendar name does no harm to the make. Under 'F' a calendar that
    // cannot be loaded makes it fail, as MakerFailuresAreLogged checks.
    ZelcdsFeeLegPtr unadjusted(ZelcdsCdsFeeLegMake(date(2008, 3, 20), date(2009, 3, 20), 1, nullptr,
                                                   kFrontShort, 1.0, 0.01, DCC_ACTUAL_360, 'N',
                                                   "no such calendar"));
    ASSERT_NE(unadjusted, nullptr);
    EXPECT_EQ(unadjusted->payDates[1], date(2008, 9, 20));
}

TEST(FeeLeg, MakerWithEqualDatesGivesOneDayPeriod) {
    const TDate saturday = date(2008, 9, 20);
    // Equal dates are a valid request, not an error: the extra final day turns the empty span into
    // one day of accrual, and the Saturday end still pays on Monday.
    ZelcdsFeeLegPtr fl = quarterlyLeg(saturday, saturday, 0.01);
    ASSERT_NE(fl, nullptr);
    ASSERT_EQ(fl->nbDates, 1);
    EXPECT_EQ(fl->startDates[0], saturday);
    EXPECT_EQ(fl->endDates[0], saturday + 1);
    EXPECT_EQ(fl->payDates[0], saturday + 2);
}

// Each period runs from the previous adjusted date to the next one, every
// date of the regular schedule adjusted on its own; long legs (such as 40
// years monthly) hold more dates than the maker keeps on its stack.
TEST(FeeLeg, MakerPeriodsAreTheAdjustedRegularSchedule) {
    const TDateInterval monthly = {1, 'M', 0}, weekly = {1, 'W', 0};
    struct Case {
        TDate start, end;
        const TDateInterval *interval;
        TStubMethod stub;
        // Holds the convention's letter as an int, the form in which it goes to both the maker and
        // ZelcdsBusinessDay.
        int badDayConv;
    } cases[] = {
        {date(2008, 2, 8), date(2013, 3, 20), &kQuarterly, {0, 0}, 'F'},
        {date(2008, 2, 8), date(2013, 3, 20), &kQuarterly, {0, 1}, 'M'},
        {date(2008, 1, 31), date(2048, 1, 31), &monthly, {1, 0}, 'M'},
        {date(2008, 1, 15), date(2048, 1, 31), &monthly, {0, 1}, 'P'},
        {date(2008, 3, 1), date(2011, 3, 20), &weekly, {1, 1}, 'F'},
    };
    for (const auto &c : cases) {
        // The unadjusted dates serve as the reference. Interval and stub must be the ones given to
        // the maker, or the two lists would not line up by index.
        ZelcdsDateListPtr schedule(ZelcdsDateListMakeRegular(c.start, c.end, c.interval, c.stub));
        ASSERT_NE(schedule, nullptr);
        ZelcdsFeeLegPtr fl(ZelcdsCdsFeeLegMake(c.start, c.end, 1, c.interval, c.stub, 1.0, 0.01,
                                               DCC_ACTUAL_360, c.badDayConv, "NONE"));
        ASSERT_NE(fl, nullptr);
        // A list of n dates bounds n - 1 periods, so period i runs from entry i to entry i + 1.
        ASSERT_EQ(fl->nbDates, schedule->fNumItems - 1);
        // The one-block leg a routine keeps to itself is the same leg.
        ZelcdsCompactFeeLegPtr compact(ZelcdsCdsFeeLegMakeCompact(c.start, c.end, 1, c.interval,
                                                                  c.stub, 1.0, 0.01, DCC_ACTUAL_360,
                                                                  c.badDayConv, "NONE"));
        ASSERT_NE(compact, nullptr);
        // Must hold before the comparisons below, because std::equal reads as many entries from
        // the compact leg as the other leg has.
        ASSERT_EQ(compact->nbDates, fl->nbDates);
        EXPECT_TRUE(std::equal(fl->startDates, fl->startDates + fl->nbDates, compact->startDates));
        EXPECT_TRUE(std::equal(fl->endDates, fl->endDates + fl->nbDates, compact->endDates));
        EXPECT_TRUE(std::equal(fl->payDates, fl->payDates + fl->nbDates, compact->payDates));
        EXPECT_EQ(std::make_tuple(compact->notional, compact->couponRate, compact->dayCountConv,
                                  compact->accrualPayType, compact->observeStartOfDay),
                  std::make_tuple(fl->notional, fl->couponRate, fl->dayCountConv,
                                  fl->accrualPayType, fl->observeStartOfDay));
        // The first start is taken as given and never adjusted: the weekly case starts on Saturday
        // 1 March 2008 and keeps that date, although its convention is 'F'.
        TDate previous = c.start;
        for (int i = 0; i < fl->nbDates; ++i) {
            TDate adjusted = 0;
            ASSERT_EQ(ZelcdsBusinessDay(schedule->fArray[i + 1], c.badDayConv, "NONE", &adjusted),
                      SUCCESS);
            EXPECT_EQ(fl->startDates[i], previous) << i;
            // Inner periods end on their adjusted date. The last ends on the raw end date plus
            // one, while its payment on the next line still uses the adjusted date.
            EXPECT_EQ(fl->endDates[i], i + 1 < fl->nbDates ? adjusted : c.end + 1) << i;
            EXPECT_EQ(fl->payDates[i], adjusted) << i;
            previous = adjusted;
        }
    }
}

TEST(FeeLeg, MakerAllocationFailuresAreReportedCleanly) {
    const TDateInterval monthly = {1, 'M', 0};
    for (bool compact : {false, true})
        for (TDate end : {date(2013, 3, 20), date(2048, 1, 31)}) {  // on the stack, then not
            // Either maker, its leg freed as it was made (the sanitizers see any leak).
            auto make = [&]() -> bool {
                const TDate start = date(2008, 1, 31);
                if (compact)
                    return ZelcdsCdsFeeLegMakeCompact(start, end, 1, &monthly, kFrontShort, 1.0,
                                                      0.01, DCC_ACTUAL_360, 'F', "NONE") != nullptr;
                return ZelcdsFeeLegPtr(ZelcdsCdsFeeLegMake(start, end, 1, &monthly, kFrontShort,
                                                           1.0, 0.01, DCC_ACTUAL_360, 'F',
                                                           "NONE")) != nullptr;
            };
            // Without this first run the count below would include the cache's own allocations,
            // which later runs do not repeat, and the sweep would go past the last real one.
            ASSERT_TRUE(make());  // loads the calendar cache, which lives on
            bool made = false;
            const long allocations =
                nurvtest::allocationsOf([&] { made = static_cast<bool>(make()); });
            ASSERT_TRUE(made);
            ASSERT_GT(allocations, 0);
            nurvtest::sweepAllocationFailures(allocations, [&](long n) {
                EXPECT_FALSE(make()) << compact << " " << n;
                // The compact maker reports under the same name as the other one, so a single
                // expected line serves both.
                EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsCdsFeeLegMake: Failed.\n") << n;
            });
        }
}

TEST(FeeLeg, MakerFailuresAreLogged) {
    nurvtest::clearLog();
    // One day short of the limit: equal dates are still accepted, as the one-day period test
    // shows.
    EXPECT_EQ(quarterlyLeg(date(2008, 3, 20), date(2008, 3, 19), 0.01), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsCdsFeeLegMake: Required condition (endDate >= startDate) fails!\n",
                  "ZelcdsCdsFeeLegMake: Failed.\n"}));

    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsCdsFeeLegMake(date(2008, 3, 20), date(2009, 3, 20), 1, nullptr, kFrontShort,
                                  1.0, 0.01, DCC_ACTUAL_360, 'F', "/no/such/holiday/file"),
              nullptr);
    // The adjuster's failure line appears once, between the calendar's and the maker's.
    const auto lines = nurvtest::logLines();
    // Guards the end() - 3 below. Only the tail of the log is compared, so lines written earlier
    // while the calendar loads are left open.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"ZelcdsHolidayListFromCache: Failed.\n",
                                        "ZelcdsBusinessDay: Failed.\n",
                                        "ZelcdsCdsFeeLegMake: Failed.\n"}));
}

// The leg's value rebuilt from its definition: each coupon survival-weighted
// and discounted, plus the brute-force accrual on default, as of valueDate.
TEST(FeeLeg, DirtyValueMatchesFirstPrinciples) {
    // The day after today, a date inside a period, and one that falls exactly on a period end.
    const TDate stepins[] = {kToday + 1, date(2008, 5, 7), date(2009, 3, 20)};
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        const Model model(*disc, *credit, kToday);
        ZelcdsFeeLegPtr fl = quarterlyLeg(date(2007, 12, 20), date(2013, 3, 20), 0.05);
        ASSERT_NE(fl, nullptr);
        for (TDate stepin : stepins) {
            double expected = 0.0;
            for (int i = 0; i < fl->nbDates; ++i) {
                // A period ending on the step-in date is already over: stepping in on 20 March
                // 2009 drops the one ending that day and keeps the one starting there.
                if (fl->endDates[i] <= stepin) continue;
                const double amount = 0.05 * (fl->endDates[i] - fl->startDates[i]) / 360.0;
                // Survival is read the day before the period end but discounting runs to the
                // payment date. For the last period, ending 21 March 2013, that means survival to
                // the 20th.
                expected +=
                    amount * model.survival(fl->endDates[i] - 1) * model.discount(fl->payDates[i]);
                // All three dates move back one day together, matching the survival date above.
                // The amount keeps the original day count.
                expected += accrualOnDefaultBrute(model, stepin - 1, fl->startDates[i] - 1,
                                                  fl->endDates[i] - 1, amount);
            }
            // The sum so far is a value as of today; dividing by the discount factor to the value
            // date carries it forward three days.
            expected /= model.discount(kToday + 3);
            double pv = NAN;
            ASSERT_EQ(ZelcdsFeeLegPV(fl.get(), kToday, stepin, kToday + 3, disc.get(), credit.get(),
                                     0, &pv),
                      SUCCESS);
            EXPECT_LT(relativeError(pv, expected), 1e-9) << market.name << " " << stepin;
        }
    }
}

TEST(FeeLeg, CleanValueDeductsInterestAccruedAtStepin) {
    ZelcdsCurvePtr disc = markets()[1].disc.make(), credit = markets()[1].credit.make();
    ZelcdsFeeLegPtr fl = quarterlyLeg(date(2007, 12, 20), date(2013, 3, 20), 0.05);
    struct Case {
        TDate stepin;
        double accrued;
    } cases[] = {
        {date(2008, 2, 2), 0.05 * (date(2008, 2, 2) - date(2007, 12, 20)) / 360.0},
        {date(2008, 5, 7), 0.05 * (date(2008, 5, 7) - date(2008, 3, 20)) / 360.0},
        {date(2008, 3, 20), 0.0},  // on an accrual start date nothing has accrued
    };
    for (const auto &c : cases) {
        double dirty = NAN, clean = NAN, ai = NAN;
        // The value date equals the step-in date, so the accrued interest can be compared
        // directly, with no discounting between the two. The two calls differ only in the 0 or 1
        // that asks for the deduction.
        ASSERT_EQ(ZelcdsFeeLegPV(fl.get(), kToday, c.stepin, c.stepin, disc.get(), credit.get(), 0,
                                 &dirty),
                  SUCCESS);
        ASSERT_EQ(ZelcdsFeeLegPV(fl.get(), kToday, c.stepin, c.stepin, disc.get(), credit.get(), 1,
                                 &clean),
                  SUCCESS);
        ASSERT_EQ(FeeLegAI(fl.get(), c.stepin, &ai), SUCCESS);
        EXPECT_NEAR(ai, c.accrued, 1e-15);
        EXPECT_NEAR(dirty - clean, c.accrued, 1e-15);
    }
}

TEST(FeeLeg, MaturedLegIsWorthExactlyZero) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    // Accruing through 2008-02-01: the effective maturity is today, before the step-in.
    ZelcdsFeeLegPtr fl = quarterlyLeg(date(2007, 6, 20), date(2008, 2, 1), 0.05);
    double pv = NAN;
    ASSERT_EQ(
        ZelcdsFeeLegPV(fl.get(), kToday, kToday + 1, kToday + 1, disc.get(), credit.get(), 1, &pv),
        SUCCESS);
    EXPECT_EQ(pv, 0.0);
    // Stepping in today the last day still counts.
    ASSERT_EQ(ZelcdsFeeLegPV(fl.get(), kToday, kToday, kToday, disc.get(), credit.get(), 0, &pv),
              SUCCESS);
    EXPECT_GT(pv, 0.0);
}

TEST(FeeLeg, PeriodEndingBeforeItsStartIsReportedAndValued) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.0, 1), credit = flatCurve(kToday, 0.0, 5000);
    // Filled by hand because the maker would not produce such dates: the second period starts at
    // day 200 and ends at day 150.
    ZelcdsFeeLegPtr fl(ZelcdsFeeLegMakeEmpty(2));
    const TDate s[] = {kToday + 10, kToday + 200}, e[] = {kToday + 100, kToday + 150};
    for (int i = 0; i < 2; ++i) {
        fl->startDates[i] = s[i];
        fl->endDates[i] = fl->payDates[i] = e[i];
    }
    fl->notional = 1.0;
    fl->couponRate = 0.0365;
    fl->dayCountConv = DCC_ACTUAL_365F;
    // This report goes to standard output rather than to the log, so the capture has to start
    // before the valuation.
    testing::internal::CaptureStdout();
    double pv = NAN;
    ASSERT_EQ(ZelcdsFeeLegPV(fl.get(), kToday, kToday, kToday, disc.get(), credit.get(), 0, &pv),
              SUCCESS);
    // Only index 1, the reversed period, is reported; the valuation still succeeds.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZelcdsFeeLegPV::i = 1\nZelcdsFeeLegPV::startDates = " + std::to_string(s[1]) +
                  "\nZelcdsFeeLegPV::endDates = " + std::to_string(e[1]) + "\n");
    // 0.0365 / 365 is 0.0001 a day. The reversed period counts as minus 50 days, so the leg is
    // worth 0.0001 * 40 = 0.004.
    EXPECT_NEAR(pv, 0.0001 * (90 - 50), 1e-15);  // no default, no discounting
}

TEST(FeeLeg, BadInputsFailWithTheirMessages) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    // A rate this large drives the factor at the leg's maturity to zero. The same curve serves
    // below as a credit curve and as a discount curve.
    ZelcdsCurvePtr dead = flatCurve(kToday, 1e10, 5000);
    ZelcdsFeeLegPtr fl = quarterlyLeg(date(2008, 3, 20), date(2009, 3, 20), 0.01);
    // A separate leg, because changing the field on fl would break the other cases that share it.
    ZelcdsFeeLegPtr badType = quarterlyLeg(date(2008, 3, 20), date(2009, 3, 20), 0.01);
    badType->accrualPayType = 2;
    double pv = 0.0;
    struct Case {
        const TFeeLeg *fl;
        const TCurve *disc, *credit;
        // Value date comes first here, whereas ZelcdsFeeLegPV takes the step-in date first; the
        // call in the loop swaps them back.
        TDate value, stepin;
        double *pv;
        std::vector<std::string> lines;
    } cases[] = {
        {fl.get(),
         disc.get(),
         nullptr,
         kToday,
         kToday,
         &pv,
         {"ZelcdsFeeLegPV: Required condition (spreadCurve != NULL) fails!\n"}},
        {nullptr,
         disc.get(),
         credit.get(),
         kToday,
         kToday,
         &pv,
         {"ZelcdsFeeLegPV: Required condition (fl != NULL) fails!\n"}},
        {fl.get(),
         nullptr,
         credit.get(),
         kToday,
         kToday,
         &pv,
         {"ZelcdsFeeLegPV: Required condition (discCurve != NULL) fails!\n"}},
        {fl.get(),
         disc.get(),
         credit.get(),
         kToday,
         kToday,
         nullptr,
         {"ZelcdsFeeLegPV: Required condition (pv != NULL) fails!\n"}},
        {fl.get(),
         disc.get(),
         credit.get(),
         kToday - 1,
         kToday,
         &pv,
         {"ZelcdsFeeLegPV: Required condition (valueDate >= today) fails!\n"}},
        {fl.get(),
         disc.get(),
         credit.get(),
         kToday,
         kToday - 1,
         &pv,
         {"ZelcdsFeeLegPV: Required condition (stepinDate >= today) fails!\n"}},
        {fl.get(),
         disc.get(),
         dead.get(),
         kToday,
         kToday,
         &pv,
         {"ZelcdsFeeLegPV: Default hazard rate is not defined at maturity 20090321!"}},
        {fl.get(),
         dead.get(),
         credit.get(),
         kToday,
         kToday,
         &pv,
         {"ZelcdsFeeLegPV: Zero discount rate is not defined at maturity 20090321!"}},
        {badType.get(),
         disc.get(),
         credit.get(),
         kToday,
         kToday,
         &pv,
         {"FeePaymentPVWithTimeLine: Invalid accrual payment type 2\n",
          "FeePaymentPVWithTimeLine: Failed.\n"}},
    };
    // A non-const reference, since the closing line common to all cases is appended to each list.
    // Each case spoils one input only, so the expected text does not depend on the order of the
    // checks.
    for (auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsFeeLegPV(c.fl, kToday, c.stepin, c.value, c.disc, c.credit, 1, c.pv),
                  FAILURE)
            << c.lines[0];
        c.lines.push_back("ZelcdsFeeLegPV: Failed.\n");
        EXPECT_EQ(nurvtest::logLines(), c.lines);
    }
}

TEST(FeeLeg, AccrualOnDefaultRequiresPositivePeriod) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    nurvtest::clearLog();
    double pv = 0.0;
    // Start and end are equal. The maker would stretch such dates to one day, but this function
    // takes the dates as they are and refuses an empty period.
    EXPECT_EQ(ZelcdsAccrualOnDefaultPVWithTimeLine(kToday, kToday, kToday + 5, kToday + 5, 1.0,
                                                   disc.get(), credit.get(), nullptr, &pv),
              FAILURE);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsAccrualOnDefaultPVWithTimeLine: Required condition (endDate > startDate) "
                  "fails!\n",
                  "ZelcdsAccrualOnDefaultPVWithTimeLine: Failed.\n"}));
}

TEST(FeeLeg, PrebuiltTimeLineGivesTheSameValueWithoutAllocating) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr disc = market.disc.make(), credit = market.credit.make();
        for (TDate end : {date(2013, 3, 20), date(2008, 3, 10)}) {  // many periods, then one
            ZelcdsFeeLegPtr fl = quarterlyLeg(date(2008, 2, 20), end, 0.05);
            ASSERT_NE(fl, nullptr);
            TDateList *line = nullptr;
            ASSERT_EQ(ZelcdsFeeLegTimeLine(fl.get(), disc.get(), credit.get(), &line), SUCCESS);
            // Takes ownership of the list written through the raw pointer. It outlives both
            // lambdas, which only borrow line.
            ZelcdsDateListPtr owner(line);
            ASSERT_NE(line, nullptr);
            expectPrebuiltTimeLineGivesTheSameValue(
                [&](double *pv) {
                    return ZelcdsFeeLegPV(fl.get(), kToday, kToday + 1, kToday + 3, disc.get(),
                                          credit.get(), 1, pv);
                },
                [&](double *pv) {
                    // Same arguments as the call above apart from the time line, so any difference
                    // in value comes from the supplied dates.
                    return ZelcdsFeeLegPVWithTimeLine(fl.get(), kToday, kToday + 1, kToday + 3,
                                                      disc.get(), credit.get(), 1, line, pv);
                },
                std::string(market.name) + " " + std::to_string(fl->nbDates));
        }
    }
}

TEST(FeeLeg, AllocationFailuresAreReportedCleanly) {
    ZelcdsCurvePtr disc = markets()[1].disc.make(), credit = markets()[1].credit.make();
    auto run = [&](double *pv) {
        return ZelcdsCdsFeeLegPV(kToday, kToday + 3, kToday + 1, date(2007, 12, 20),
                                 date(2013, 3, 20), 1, nullptr, kFrontShort, 1.0, 0.05,
                                 DCC_ACTUAL_360, 'F', "NONE", disc.get(), credit.get(), 1, pv);
    };
    double pv = NAN;
    // Also shows that the arguments are valid, so a later failure can only come from the
    // allocation that was refused.
    ASSERT_EQ(run(&pv), SUCCESS);  // loads the calendar cache, which lives on
    int status = FAILURE;
    const long allocations = nurvtest::allocationsOf([&] { status = run(&pv); });
    ASSERT_EQ(status, SUCCESS);
    ASSERT_GT(allocations, 0);
    nurvtest::sweepAllocationFailures(allocations, [&](long n) {
        // A marker value: it must survive the call, which shows that the result is not written on
        // failure.
        double failed = -1.0;
        EXPECT_EQ(run(&failed), FAILURE) << n;
        EXPECT_EQ(failed, -1.0);
        EXPECT_TRUE(nurvtest::logHas("ZelcdsCdsFeeLegPV: Failed.\n")) << n;
    });
}

// The legs read S and P as ratios of zero discount factors, looking the one
// at today up once: that is exactly what ZelcdsForwardDiscountFactor gives.
TEST(FeeLeg, ForwardFactorsAreTheCurvesForwardDiscountFactors) {
    for (const auto &market : markets()) {
        ZelcdsCurvePtr credit = market.credit.make();
        // Set up once per curve and then passed by pointer to each lookup, so the days below share
        // one object.
        TForwardFactors factors = ZelcdsForwardFactorsFrom(credit.get(), kToday);
        // Includes a day before today and returns to 100 after 4000, so a lookup must not depend
        // on the days being asked in rising order. The results are compared for exact equality.
        for (int day : {-1, 0, 1, 100, 182, 400, 1825, 4000, 100}) {
            EXPECT_EQ(ZelcdsForwardFactorAt(&factors, kToday + day),
                      ZelcdsForwardDiscountFactor(credit.get(), kToday, kToday + day))
                << market.name << " " << day;
        }
    }
}

TEST(FeeLeg, EmptyCreditCurveFailsInsteadOfGivingNaN) {
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1);
    // A curve with no points can be created; the trouble shows only when a rate is read from it.
    ZelcdsCurvePtr empty(ZelcdsNewTCurve(kToday, 0, 5000, DCC_ACTUAL_365F));
    ZelcdsFeeLegPtr fl = quarterlyLeg(date(2008, 3, 20), date(2009, 3, 20), 0.01);
    nurvtest::clearLog();
    double pv = 1.0;
    EXPECT_EQ(ZelcdsFeeLegPV(fl.get(), kToday, kToday, kToday, disc.get(), empty.get(), 0, &pv),
              FAILURE);
    EXPECT_EQ(pv, 1.0);
    const auto lines = nurvtest::logLines();
    ASSERT_GE(lines.size(), 3u);
    // The root cause comes first and the final check on the value last. Lines in between are not
    // pinned down, as the same lookup may fail more than once.
    EXPECT_EQ(lines.front(),
              "ZelcdsZeroRate: Required condition (zeroCurve->fNumItems > 0) fails!\n");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"ZelcdsFeeLegPV: Value is not a number.\n",
                                        "ZelcdsFeeLegPV: Failed.\n"}));
}

TEST(FeeLeg, MakeEmptyGivesZeroFilledPeriods) {
    ZelcdsFeeLegPtr none(ZelcdsFeeLegMakeEmpty(0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->nbDates, 0);
    // With no periods there is no array to point to, so nbDates has to be checked before any date
    // is read.
    EXPECT_EQ(none->startDates, nullptr);
    ZelcdsFeeLegPtr two(ZelcdsFeeLegMakeEmpty(2));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->nbDates, 2);
    EXPECT_EQ(two->endDates[1], 0);
    EXPECT_EQ(two->payDates[1], 0);

    // The count is fixed at four, not measured as in the other sweeps, so it has to follow any
    // change in how many allocations ZelcdsFeeLegMakeEmpty makes.
    nurvtest::sweepAllocationFailures(4, [](long n) {
        EXPECT_EQ(ZelcdsFeeLegMakeEmpty(3), nullptr) << n;
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsFeeLegMakeEmpty: Failed!\n");
    });
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsFeeLegMakeEmpty(-1), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsFeeLegMakeEmpty: Required condition (nbDates >= 0) fails!\n",
                  "ZelcdsFeeLegMakeEmpty: Failed!\n"}));

    // A leg without periods pays nothing.
    ZelcdsCurvePtr disc = flatCurve(kToday, 0.03, 1), credit = flatCurve(kToday, 0.02, 5000);
    double pv = NAN;
    // An empty leg is a success with value zero, even when the accrued interest is to be deducted.
    ASSERT_EQ(ZelcdsFeeLegPV(none.get(), kToday, kToday, kToday, disc.get(), credit.get(), 1, &pv),
              SUCCESS);
    EXPECT_EQ(pv, 0.0);
}
