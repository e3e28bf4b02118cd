// test_zccontext.cpp -- rates curve builds that share a run context: every
// curve and every message equal those of the context-free build, whatever the
// context already holds, and a failed build leaves nothing behind that answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/runcontext.h"
#include "app/zerocurve.h"
#include "market_fixture.h"
#include "nurv/busday.h"
#include "nurv/context.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/zcmoney.h"
#include "support.h"

namespace {

using nurvtest::addMonths;

// One letter for each instrument, in the order of Build::dates: six deposits, then nine swaps. The
// ladder, the rates and the count of 15 passed in run have to agree with it.
const char kTypes[] = "MMMMMMSSSSSSSSS";
const int kDepositMonths[6] = {1, 2, 3, 6, 9, 12};

// Holds the inputs that differ between builds. The remaining conventions are fixed inside run, so
// a test that wants to vary another one needs a new field here and its use in both calls there.
struct Build {
    TDate valueDate;
    std::vector<TDate> dates;  // fifteen, deposits then swaps
    std::vector<double> rates;
    int fixedFreq = 1;
    int fixedDcc = DCC_30_360;
    std::string calendar = "None";
};

// A ladder 1M-12M, 2Y-10Y from the value date; swaps moved by extraDays.
std::vector<TDate> ladder(TDate valueDate, int extraDays) {
    std::vector<TDate> dates;
    for (int m : kDepositMonths) dates.push_back(addMonths(valueDate, m));
    // The swaps run from i = 0 at 24 months to i = 8 at 120 months. The extra days are added after
    // the month step and leave the deposits alone, which lets a test move the swaps by themselves.
    for (int i = 0; i < 9; ++i) dates.push_back(addMonths(valueDate, 12 * (i + 2)) + extraDays);
    return dates;
}

// The vector is taken by value, so the caller's rates stay as they were and can still serve for
// the base build. The default step is one basis point.
std::vector<double> bumped(std::vector<double> rates, double by = 0.0001) {
    for (double &r : rates) r += by;
    return rates;
}

// A curve by its bits, and what the build logged.
struct Outcome {
    bool built = false;
    TDate valueDate = 0;
    std::vector<TDate> dates;
    std::vector<uint64_t> rateBits;
    std::string log;
};

Outcome outcomeOf(const TCurve *curve, const std::string &log) {
    Outcome o;
    o.log = log;
    // A failed build keeps the default fields and its log, so two failures compare equal when they
    // logged the same text.
    if (curve == nullptr) return o;
    o.built = true;
    o.valueDate = curve->fValueDate;
    for (int i = 0; i < curve->fNumItems; ++i) {
        uint64_t bits;
        // Rates are compared as raw bits because == on doubles would let 0.0 match -0.0 and would
        // never match a NaN with itself.
        std::memcpy(&bits, &curve->fArray[i].fRate, sizeof bits);
        o.dates.push_back(curve->fArray[i].fDate);
        o.rateBits.push_back(bits);
    }
    return o;
}

// context null: the context-free signature itself.
Outcome run(ZelcdsRunContext *context, const Build &b) {
    // The capture has to exist before the build starts, and its text is read before it goes out of
    // scope at the return.
    ZelcdsErrLogCapture capture;
    ZelcdsCurvePtr curve(
        context == nullptr
            ? ZelcdsBuildIRZeroCurve(b.valueDate, kTypes, b.dates.data(), b.rates.data(), 15,
                                     DCC_ACTUAL_360, b.fixedFreq, 2, b.fixedDcc, DCC_ACTUAL_360,
                                     b.calendar.c_str())
            : ZelcdsBuildIRZeroCurve(context, b.valueDate, kTypes, b.dates.data(), b.rates.data(),
                                     15, DCC_ACTUAL_360, b.fixedFreq, 2, b.fixedDcc, DCC_ACTUAL_360,
                                     b.calendar.c_str()));
    return outcomeOf(curve.get(), capture.text());
}

// The log counts as part of the result: a build that gives the right curve but drops or adds a
// message because of the context is still a mismatch.
void expectSame(const Outcome &expected, const Outcome &got) {
    EXPECT_EQ(expected.built, got.built);
    EXPECT_EQ(expected.valueDate, got.valueDate);
    EXPECT_EQ(expected.dates, got.dates);
    EXPECT_EQ(expected.rateBits, got.rateBits);
    EXPECT_EQ(expected.log, got.log);
}

// A calendar of the given holidays (standard weekends) under name, replacing any before it.
void defineCalendar(const char *name, const std::vector<TDate> &holidays) {
    // An ASSERT that fails in this helper returns from the helper alone. The calling test then
    // carries on with the failure recorded.
    ZelcdsDateListPtr list(ZelcdsNewDateListFromDates(holidays.data(), (int)holidays.size()));
    ASSERT_TRUE(list);
    THolidayList *calendar = ZelcdsHolidayListNewGeneral(list.get(), ZELCDS_WEEKEND_STANDARD);
    ASSERT_NE(calendar, nullptr);
    ASSERT_EQ(ZelcdsHolidayListAddToCache(name, calendar), SUCCESS);
}

// A run's two builds: the base curve, then a second build on the same
// conventions (bumped rates, or dates of its own).
struct Pair {
    // The flags state which builds must give a curve. They are checked on the context-free results
    // first, so a pair meant to fail cannot quietly turn into one that succeeds, or the other way
    // round.
    const char *name;
    Build first, second;
    bool firstBuilds, secondBuilds;
};

std::vector<Pair> pairs() {
    // These are all weekdays, and some entries below depend on which. v1 is a Friday, so v1 + 1 is
    // a Saturday and v1 + 3 a Monday. v4 is a Thursday, so v4 + 4 is again a Monday.
    const TDate v1 = ZelcdsDate(2008, 1, 4), v2 = ZelcdsDate(2009, 6, 30),
                v3 = ZelcdsDate(2010, 3, 15), v4 = ZelcdsDate(2009, 4, 30),
                v5 = ZelcdsDate(2026, 12, 23);
    const std::vector<double> upward = {0.0312, 0.0318, 0.0325, 0.0333, 0.0340,
                                        0.0349, 0.0372, 0.0395, 0.0418, 0.0440,
                                        0.0462, 0.0485, 0.0510, 0.0535, 0.0560};
    const std::vector<double> negative = {-0.0050, -0.0048, -0.0045, -0.0040, -0.0032,
                                          -0.0025, -0.0010, 0.0005,  0.0020,  0.0035,
                                          0.0048,  0.0060,  0.0072,  0.0085,  0.0098};
    const std::vector<double> humped = {0.0050, 0.0060, 0.0075, 0.0110, 0.0140,
                                        0.0175, 0.0260, 0.0330, 0.0370, 0.0385,
                                        0.0380, 0.0370, 0.0362, 0.0355, 0.0350};
    std::vector<double> zeroSwap = upward;
    // Six deposits come first, so index 9 is the fourth swap, at 5 years.
    zeroSwap[9] = 0.0;  // the 5Y swap pays no coupons
    std::vector<double> broken = upward;
    // With annual coupons the 9Y factor is roughly (1 - 0.9 x A) / 1.9, where A is the sum of the
    // first eight yearly factors. A is already above 6 on these rates, so the result is far below
    // zero.
    broken[13] = 0.90;  // implies a negative discount factor at 9Y
    // The bench market: deposits and first swap as given, the rest adjusted.
    const nurvtest::EuroMarket m;
    const std::vector<TDate> euro(std::begin(m.rateDates), std::end(m.rateDates));
    const std::vector<double> euroRates(std::begin(m.rates), std::end(m.rates));

    std::vector<Pair> p;
    p.push_back(
        {"the bench market", {v5, euro, euroRates}, {v5, euro, bumped(euroRates)}, true, true});
    p.push_back({"upward, on cycle",
                 {v1, ladder(v1, 0), upward},
                 {v1, ladder(v1, 0), bumped(upward)},
                 true,
                 true});
    p.push_back({"negative rates, month end",
                 {v2, ladder(v2, 0), negative},
                 {v2, ladder(v2, 0), bumped(negative)},
                 true,
                 true});
    p.push_back({"humped, off cycle",
                 {v3, ladder(v3, 17), humped},
                 {v3, ladder(v3, 17), bumped(humped)},
                 true,
                 true});
    p.push_back({"every swap solved (30th)",
                 {v4, ladder(v4, 0), upward},
                 {v4, ladder(v4, 0), bumped(upward)},
                 true,
                 true});
    p.push_back({"a swap at zero, then bumped off it",
                 {v1, ladder(v1, 0), zeroSwap},
                 {v1, ladder(v1, 0), bumped(zeroSwap)},
                 true,
                 true});
    // The pair above in reverse. The first build has the 5Y swap at 0.0001 and the second has it
    // at exactly 0.0, so whatever was kept for a swap with coupons meets one without.
    p.push_back({"a bump onto zero",
                 {v1, ladder(v1, 0), bumped(zeroSwap)},
                 {v1, ladder(v1, 0), zeroSwap},
                 true,
                 true});
    Build semi{v3, ladder(v3, 17), humped};
    semi.fixedFreq = 2;
    semi.fixedDcc = DCC_ACTUAL_365F;
    Build semiBumped = semi;
    semiBumped.rates = bumped(humped);
    p.push_back({"semiannual ACT/365F fixed leg", semi, semiBumped, true, true});
    // The broken rate arrives when the context already holds a good curve for the same dates, and
    // the build must still fail with the context-free messages.
    p.push_back({"second build fails",
                 {v1, ladder(v1, 0), upward},
                 {v1, ladder(v1, 0), broken},
                 true,
                 false});
    // Here the failure comes first, so anything a build stopped halfway left in the context is put
    // in front of a good one.
    p.push_back({"first build fails",
                 {v1, ladder(v1, 0), broken},
                 {v1, ladder(v1, 0), upward},
                 false,
                 true});
    Build badValue{v1 + 1, ladder(v1, 0), upward};  // a Saturday: refused by the checks
    p.push_back(
        {"value date not a business day", badValue, {v1, ladder(v1, 0), upward}, false, true});
    // The deposits agree between the two builds and the swaps lie three days later, so a match on
    // the deposits alone must not be enough to reuse the swap dates.
    p.push_back({"second build on moved swap dates",
                 {v1, ladder(v1, 0), upward},
                 {v1, ladder(v1, 3), bumped(upward)},
                 true,
                 true});
    p.push_back({"second build on another value date",
                 {v4, ladder(v4, 0), upward},
                 {v4 + 4, ladder(v4 + 4, 0), upward},
                 true,
                 true});
    // The maturities are identical and just the value date moves, from Friday to Monday. An answer
    // looked up by maturity alone would belong to the wrong value date.
    p.push_back({"second build on the same maturities from another value date",
                 {v1, ladder(v1, 0), upward},
                 {v1 + 3, ladder(v1, 0), bumped(upward)},
                 true,
                 true});
    // From here on the dates and rates are the same in both builds and a single convention
    // changes, so each pair fails if that convention is left out when the context decides whether
    // it can answer.
    Build otherLeg{v1, ladder(v1, 0), upward};
    otherLeg.fixedDcc = DCC_ACTUAL_360;
    p.push_back(
        {"second build on another day count", {v1, ladder(v1, 0), upward}, otherLeg, true, true});
    Build otherFreq{v1, ladder(v1, 0), upward};
    otherFreq.fixedFreq = 4;
    p.push_back(
        {"second build on another frequency", {v1, ladder(v1, 0), upward}, otherFreq, true, true});
    Build noWeekends{v1, ladder(v1, 0), upward};
    noWeekends.calendar = "No_Weekends";
    p.push_back(
        {"second build on another calendar", {v1, ladder(v1, 0), upward}, noWeekends, true, true});
    return p;
}

TEST(ZeroCurveContext, BuildsEqualTheContextFreeBuildsBitForBit) {
    for (const Pair &p : pairs()) {
        SCOPED_TRACE(p.name);
        const Outcome first = run(nullptr, p.first), second = run(nullptr, p.second);
        ASSERT_EQ(first.built, p.firstBuilds) << first.log;
        ASSERT_EQ(second.built, p.secondBuilds) << second.log;
        // Each pair gets a fresh context, so the second build meets what the first one left and
        // nothing else. Mixing the pairs is the job of the next test.
        ZelcdsRunContext context;
        expectSame(first, run(&context, p.first));
        expectSame(second, run(&context, p.second));
        // The same builds again, each now on a context that holds its own entries.
        expectSame(first, run(&context, p.first));
        expectSame(second, run(&context, p.second));
    }
}

TEST(ZeroCurveContext, OneContextNeverAnswersForOtherInputs) {
    // Every build of the table through one context, forwards then backwards:
    // whatever it holds from the others, each build is the context-free one.
    const std::vector<Pair> table = pairs();
    // The pointers refer into table, which is const and outlives them. Copying or resizing the
    // table in between would leave them dangling.
    std::vector<const Build *> builds;
    for (const Pair &p : table) {
        builds.push_back(&p.first);
        builds.push_back(&p.second);
    }
    std::vector<Outcome> expected;
    for (const Build *b : builds) expected.push_back(run(nullptr, *b));
    ZelcdsRunContext context;
    for (size_t i = 0; i < builds.size(); ++i) {
        SCOPED_TRACE(i);
        expectSame(expected[i], run(&context, *builds[i]));
    }
    // The index is unsigned, so the test and the decrement share one expression: the body sees
    // size - 1 down to 0, and the loop ends without stepping below zero. Going backwards gives the
    // builds different predecessors from the first pass.
    for (size_t i = builds.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        expectSame(expected[i], run(&context, *builds[i]));
    }
}

TEST(ZeroCurveContext, AReplacedCalendarIsNotAnsweredFromTheOldOne) {
    const TDate v = ZelcdsDate(2008, 1, 4);
    Build b{v,
            ladder(v, 0),
            {0.0312, 0.0318, 0.0325, 0.0333, 0.0340, 0.0349, 0.0372, 0.0395, 0.0418, 0.0440, 0.0462,
             0.0485, 0.0510, 0.0535, 0.0560}};
    b.calendar = "ZC_CONTEXT_TEST";
    // The first calendar has no holidays beyond the weekends. The name stays the same throughout
    // the test, so a context that compares names alone would take the two calendars for one.
    defineCalendar("ZC_CONTEXT_TEST", {});
    const Outcome before = run(nullptr, b);
    ZelcdsRunContext context;
    // This run fills the context under the first calendar, which is what gives the last comparison
    // its meaning.
    expectSame(before, run(&context, b));
    // Holidays on the 3Y coupon date and the 5Y and 7Y maturities move their
    // adjusted dates (all Mondays or Fridays: the next business day is near).
    std::vector<TDate> holidays;
    // The dates are rolled before they become holidays, because a holiday on a weekend would
    // change nothing. The 7Y date, 4 January 2015, is a Sunday, so Monday 5 January is the one
    // that has to be closed.
    for (int years : {3, 5, 7})
        holidays.push_back(nurvtest::modFollowing(addMonths(v, 12 * years)));
    defineCalendar("ZC_CONTEXT_TEST", holidays);
    // The expected curve is built again without a context after the replacement, since the earlier
    // one no longer describes this calendar.
    const Outcome after = run(nullptr, b);
    ASSERT_TRUE(after.built);
    ASSERT_NE(before.dates, after.dates);  // the calendar matters to this build
    expectSame(after, run(&context, b));
}

TEST(ZeroCurveContext, EveryAllocationFailureOnAWarmContextFailsCleanly) {
    const TDate v = ZelcdsDate(2010, 3, 15);
    const Build base{v,
                     ladder(v, 17),
                     {0.0050, 0.0060, 0.0075, 0.0110, 0.0140, 0.0175, 0.0260, 0.0330, 0.0370,
                      0.0385, 0.0380, 0.0370, 0.0362, 0.0355, 0.0350}};
    Build second = base;
    second.rates = bumped(base.rates);
    const Outcome expected = run(nullptr, second);
    ASSERT_TRUE(expected.built);
    ZelcdsRunContext counting;
    // The context is warmed before the counting starts, so count covers the second build alone.
    // That matches the loop below, where the base build also runs before the failure is armed.
    run(&counting, base);
    const long count = nurvtest::allocationsOf([&] { run(&counting, second); });
    // A count near zero would leave the loop with almost nothing to try, so the test insists on
    // more than a handful.
    ASSERT_GT(count, 5);
    for (long n = 1; n <= count; ++n) {
        // A new context for each n keeps one failure from changing how many allocations the next
        // attempt makes.
        ZelcdsRunContext context;
        run(&context, base);
        Outcome failed;
        {
            // Only the second build fails; the first is the context's set-up.
            nurvtest::FailingAllocation failing(n);
            failed = run(&context, second);
        }
        EXPECT_FALSE(failed.built) << "allocation " << n << " of " << count;
        const std::string last = "BuildIRZeroCurve: Failed.\n";
        // Taking the smaller of the two lengths keeps the start position from wrapping below zero.
        // A log shorter than the expected line is then compared whole and reported as a mismatch,
        // where substr would otherwise throw.
        EXPECT_EQ(failed.log.substr(failed.log.size() - std::min(failed.log.size(), last.size())),
                  last)
            << "allocation " << n;
        // What the failed build left behind answers as the context-free build does.
        expectSame(expected, run(&context, second));
    }
}

// The fifteen-instrument builders of the application, with their verbose lines.
TEST(ZeroCurveContext, ApplicationBuildersEqualTheirContextFreeForms) {
    const TDate base = ZelcdsDate(2026, 12, 21);
    const nurvtest::EuroMarket m;
    const std::vector<double> rates(std::begin(m.rates), std::end(m.rates));
    const std::vector<double> up = bumped(rates);
    const std::vector<TDate> dates = ladder(base, 2);
    const char *const tenors[15] = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                    "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};
    using Maker = std::function<TCurve *(AppRunContext *, const double *, int)>;
    // A null context selects the overload without one, so the same call site produces both the
    // expected result and the one under test.
    const Maker byDates = [&](AppRunContext *c, const double *r, int verbose) {
        return c ? BuildExampleZeroCurve(c, base, r, dates.data(), verbose)
                 : BuildExampleZeroCurve(base, r, dates.data(), verbose);
    };
    const Maker byTenors = [&](AppRunContext *c, const double *r, int verbose) {
        return c ? build_zero_interest_rate_curve(c, base, r, tenors, verbose)
                 : build_zero_interest_rate_curve(base, r, tenors, verbose);
    };
    auto outcome = [](const Maker &make, AppRunContext *c, const double *r, int verbose) {
        ZelcdsErrLogCapture capture;
        // GoogleTest allows one stdout capture at a time, so each one started here is ended by
        // GetCapturedStdout before the lambda returns.
        testing::internal::CaptureStdout();
        ZelcdsCurvePtr curve(make(c, r, verbose));
        Outcome o = outcomeOf(curve.get(), capture.text());
        // Printed output is joined to the error log, so expectSame also compares the verbose
        // lines.
        o.log += testing::internal::GetCapturedStdout();
        return o;
    };
    for (const Maker *make : {&byDates, &byTenors}) {
        for (int verbose : {0, 1}) {
            SCOPED_TRACE(verbose);
            const Outcome first = outcome(*make, nullptr, rates.data(), verbose);
            const Outcome second = outcome(*make, nullptr, up.data(), verbose);
            ASSERT_TRUE(first.built && second.built);
            // The context is new for each builder and verbosity, and is shared by just the base
            // and the bumped build.
            AppRunContext context;
            expectSame(first, outcome(*make, &context, rates.data(), verbose));
            expectSame(second, outcome(*make, &context, up.data(), verbose));
        }
    }
}

TEST(ZeroCurveContext, ApplicationBuilderNeverTakesTheDatesOfAnotherLadder) {
    const nurvtest::EuroMarket m;
    const std::vector<double> rates(std::begin(m.rates), std::end(m.rates));
    const TDate base = ZelcdsDate(2026, 12, 21);
    std::vector<TDate> swapMoved = ladder(base, 2);
    // Index 11 is the sixth swap, at 7 years, so its date goes from 23 to 24 December 2033 while
    // the other fourteen stay put. One changed date has to be enough to rule out the stored ones.
    swapMoved[11] += 1;  // a Sunday: modified following moves it on
    std::vector<TDate> depositMoved = ladder(base, 2);
    // Index 2 is the 3M deposit, which moves from 21 to 22 March 2027. This covers a change among
    // the deposits, as the line above does for the swaps.
    depositMoved[2] += 1;
    // The same dates from other base dates (one a Friday: its spot date is Tuesday).
    const struct {
        // The first ladder comes back at the end, after five others have gone through the same
        // context. It must be answered correctly whether its entries were kept or replaced in the
        // meantime.
        TDate base;
        std::vector<TDate> dates;
    } ladders[] = {{base, ladder(base, 2)},     {base + 1, ladder(base, 2)},
                   {base - 3, ladder(base, 2)}, {base, swapMoved},
                   {base, depositMoved},        {base, ladder(base, 2)}};
    auto outcome = [&](AppRunContext *c, TDate b, const std::vector<TDate> &d) {
        ZelcdsErrLogCapture capture;
        ZelcdsCurvePtr curve(c ? BuildExampleZeroCurve(c, b, rates.data(), d.data(), 0)
                               : BuildExampleZeroCurve(b, rates.data(), d.data(), 0));
        return outcomeOf(curve.get(), capture.text());
    };
    // One context serves the whole loop, while each expected curve is built without one, so any
    // date carried over from an earlier ladder shows up as a difference.
    AppRunContext context;
    for (const auto &l : ladders) {
        SCOPED_TRACE(testing::Message() << "base " << l.base << ", date 11 " << l.dates[11]);
        const Outcome expected = outcome(nullptr, l.base, l.dates);
        ASSERT_TRUE(expected.built) << expected.log;
        expectSame(expected, outcome(&context, l.base, l.dates));
    }
}

}  // namespace
