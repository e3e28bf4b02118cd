// Tests of the risk measures: each against its definition composed by hand
// from the application routines, the shared entries against the all-in-one
// run bit for bit, bucketed sums against the parallel bumps and rec01 against
// a centred difference on three markets, the jump-to-default identities, the
// index against the index run, and refusals.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/pricing.h"
#include "app/zerocurve.h"
#include "engine/detail.h"
#include "engine/index.h"
#include "engine/risk.h"
#include "facade/risk.h"
#include "market_fixture.h"
#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/memfile.h"
#include "nurv/tcurve.h"
#include "support.h"

namespace eng = nurv::engine;
using nurvtest::ddmmyyyy;

namespace {

// Fixed calendar dates become the TDate day numbers that the tests subtract and offset directly,
// so D(2026, 12, 21) + 1 is the 22nd.
TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

// The example market the all-in-one run is checked on.
const nurvtest::EuroMarket kEuro;

// One trade on one market, with the all-in-one run's fifteen rates and eight spreads.
struct Case {
    // The members from here to side have no defaults, and markets() fills them by position. A new
    // member needs a default and a place after them, or the braces there shift onto the wrong
    // fields.
    const char *name;
    std::vector<double> rates;
    std::vector<double> spreads;
    double recovery;
    double couponBps;
    eng::Side side;
    // With these defaults the trade is valued on Monday 21 December 2026, so its step-in is the
    // 22nd. The accrual start is a Sunday and the maturity a Saturday, which the date rule tests
    // rely on.
    TDate maturity = D(2031, 12, 20);
    TDate accrualStart = D(2026, 12, 20);
    TDate valueDate = D(2026, 12, 21);
    TDate effectiveDate = D(2026, 12, 20);
    double notional = 1e7;
    // Both date lists come from the example market whatever the quotes are, so a Case with its own
    // rates must give one per rate date, and likewise for spreads.
    std::vector<TDate> rateDates{std::begin(kEuro.rateDates), std::end(kEuro.rateDates)};
    std::vector<TDate> spreadDates{std::begin(kEuro.spreadDates), std::end(kEuro.spreadDates)};

    // The value to the side is -P * notional * s(). The sign is negative for the buyer, whose
    // value therefore rises with P, and the formulas in ByHand all carry this factor.
    double s() const { return eng::sideSign(side); }
    eng::Cds cds() const { return eng::Cds{maturity, accrualStart, couponBps, notional, side}; }
};

// This must stay below kEuro: objects at namespace scope in one file are initialised in the order
// of their definitions, and this one copies from it.
const std::vector<double> kEuroRates(std::begin(kEuro.rates), std::end(kEuro.rates));
const std::vector<double> kHighRates = {0.0510, 0.0515, 0.0521, 0.0530, 0.0534,
                                        0.0540, 0.0525, 0.0510, 0.0500, 0.0495,
                                        0.0490, 0.0488, 0.0486, 0.0485, 0.0484};

// The three markets differ in spread level, curve shape, recovery and side: upward sloping spreads
// for the first two, and for the last a curve falling from 25% to 16%. Several tests take
// markets()[0] as their base case and change one or two fields.
std::vector<Case> markets() {
    return {
        {"investment grade",
         kEuroRates,
         {std::begin(kEuro.spreads), std::end(kEuro.spreads)},
         0.4,
         100,
         eng::Side::Buy},
        {"high yield",
         kHighRates,
         {0.0250, 0.0290, 0.0340, 0.0385, 0.0420, 0.0450, 0.0480, 0.0500},
         0.25,
         500,
         eng::Side::Sell},
        {"distressed",
         kEuroRates,
         {0.2500, 0.2300, 0.2100, 0.1950, 0.1850, 0.1750, 0.1650, 0.1600},
         0.2,
         500,
         eng::Side::Buy},
    };
}

// The definitions, composed from the application routines alone.
struct ByHand {
    // The Case is held by reference, so it must outlive this object. The base curves are built
    // from it on construction, so later changes to its quotes or dates would leave Z0 and H0
    // stale; finish editing the Case first.
    const Case &c;
    // Z0 has to be declared before H0, since members are initialised in declaration order and H0
    // is bootstrapped on Z0.
    ZelcdsCurvePtr Z0{BuildExampleZeroCurve(c.valueDate, c.rates.data(), c.rateDates.data(), 0)};
    ZelcdsCurvePtr H0{credit(Z0.get(), c.spreads, c.recovery)};

    // A zero today means the trade's value date. The effective date and the spread dates stay
    // fixed when today moves, so a later day sees the same quotes with less time to run.
    TCurve *credit(const TCurve *z, const std::vector<double> &q, double R, TDate today = 0) const {
        return build_credit_spread_par_curve(today ? today : c.valueDate, z, c.effectiveDate,
                                             q.data(), c.spreadDates.data(), R, 0);
    }
    // Returns the price per unit of notional, before the side's sign. The coupon goes in as a
    // fraction, so 100 bp becomes 0.01; clean = 0 gives the dirty price and 1 the clean one.
    double P(const TCurve *z, const TCurve *h, double R, int clean = 0, TDate today = 0) const {
        return calculate_cds_price(today ? today : c.valueDate, c.maturity, z, h, c.accrualStart, R,
                                   c.couponBps / 10000, clean, 0);
    }
    double P0() const { return P(Z0.get(), H0.get(), c.recovery); }
    double Pc0() const { return P(Z0.get(), H0.get(), c.recovery, 1); }

    // Raises one spread by a basis point and rebuilds the credit curve on the unchanged zero
    // curve. The base price comes first in the difference because the value is -P * notional *
    // s(), so its change is (P0 - P) * notional * s().
    double bucketedCs01(size_t i) const {
        std::vector<double> q = c.spreads;
        q[i] += 0.0001;
        ZelcdsCurvePtr h(credit(Z0.get(), q, c.recovery));
        return (P0() - P(Z0.get(), h.get(), c.recovery)) * c.notional * c.s();
    }
    // A rate bump has to rebuild both curves: the credit curve is fitted to par spreads on a given
    // zero curve, and pricing with H0 would keep survival odds fitted to the old discounting.
    double bucketedDv01(size_t j) const {
        std::vector<double> r = c.rates;
        r[j] += 0.0001;
        ZelcdsCurvePtr z(BuildExampleZeroCurve(c.valueDate, r.data(), c.rateDates.data(), 0));
        ZelcdsCurvePtr h(credit(z.get(), c.spreads, c.recovery));
        return (P0() - P(z.get(), h.get(), c.recovery)) * c.notional * c.s();
    }
    // The recovery enters twice, in the bootstrap and in the price, and both must take the bumped
    // value. The bump is one-sided and absolute, 0.40 to 0.41 by default, and the result is not
    // divided by its size.
    double rec01(double up = 0.01) const {
        ZelcdsCurvePtr h(credit(Z0.get(), c.spreads, c.recovery + up));
        return (P0() - P(Z0.get(), h.get(), c.recovery + up)) * c.notional * c.s();
    }
    // Gives a full value rather than a change, refitting the credit curve at R, so that a caller
    // can difference two recoveries on either side of the quoted one.
    double dirtyAtRecovery(double R) const {
        ZelcdsCurvePtr h(credit(Z0.get(), c.spreads, R));
        return -P(Z0.get(), h.get(), R) * c.notional * c.s();
    }
    // The next weekday, counted from a known Monday.
    TDate nextBusinessDay() const {
        // The remainder of a negative number is negative in C++, hence the + 7 and second % 7.
        // Friday 18 December 2026 is 3 days before the known Monday: -3 becomes 4, which adds 3
        // days and gives Monday the 21st.
        const int weekday = ((c.valueDate - D(2026, 12, 21)) % 7 + 7) % 7;  // 0: Monday
        // Friday skips three days, Saturday two and any other day one. Holidays are not
        // considered.
        return c.valueDate + (weekday == 4 ? 3 : weekday == 5 ? 2 : 1);
    }
    // Rebuilds both curves as of the given day from the same quotes on the same calendar dates, so
    // the difference from today's value is the passing of time alone.
    double dirtyOn(TDate day) const {
        ZelcdsCurvePtr z(BuildExampleZeroCurve(day, c.rates.data(), c.rateDates.data(), 0));
        ZelcdsCurvePtr h(credit(z.get(), c.spreads, c.recovery, day));
        return -P(z.get(), h.get(), c.recovery, 0, day) * c.notional * c.s();
    }
    // The coupon of [start, end) on Act/360, as the side receives it (the buyer pays).
    double coupon(TDate start, TDate end) const {
        // The end date is not counted. For 100 bp on 1e7 from 21 September to 21 December 2026, 91
        // days give 1e7 * 0.01 * 91 / 360 = 25,277.78, negative for the buyer.
        return c.s() * c.notional * c.couponBps / 10000 * (end - start) / 360.0;
    }
    // With the coupon of a period ending between the two step-in dates, when there is one.
    double theta(TDate periodStart = 0, TDate periodEnd = 0) const {
        // A zero periodEnd means that no coupon falls in the step. When one does, the later dirty
        // value no longer contains it, so it is added back as cash; otherwise theta would jump by
        // a whole coupon.
        const double cash = periodEnd ? coupon(periodStart, periodEnd) : 0.0;
        // The last bracket is today's dirty value with its sign written out, so the line reads as
        // tomorrow's value plus cash minus today's value.
        return dirtyOn(nextBusinessDay()) + cash - (-P0() * c.notional * c.s());
    }
};

// The two curves travel together because the credit curve belongs to the rate curve it was built
// on; eng::risk refuses a pair that does not match.
struct Engine {
    eng::RateCurve rates;
    eng::CreditCurve credit;
};

// The all-in-one's conventions, which its runs are held against.
const eng::Conventions &allInOne() {
    // Built once on first use and kept to the end of the program, so the returned reference can
    // serve as a default argument.
    static const eng::Conventions c = eng::presetConventions("all-in-one").value();
    return c;
}

Engine engineCurves(const Case &c, const eng::Conventions &conventions = allInOne()) {
    auto z = eng::RateCurve::build(c.valueDate, c.rates, c.rateDates, 6, conventions);
    // A googletest ASSERT_ macro returns without a value, so it cannot be used in a function
    // returning Engine; EXPECT_ records the failure instead.
    EXPECT_TRUE(z) << z.error().message;
    auto h = eng::CreditCurve::build(*z, c.effectiveDate, c.spreads, c.spreadDates, c.recovery);
    EXPECT_TRUE(h) << h.error().message;
    return Engine{*z, *h};
}

eng::RiskRequest fullRequest() {
    eng::RiskRequest request;
    // The shifts are percentages of the quoted spreads, not basis points: -50 halves a spread of
    // 0.0060 to 0.0030, and 0 leaves the curve as it is.
    request.scenarioShifts = {-50, 0, 25, 100};
    // Roll tenors count from the trade's maturity, so "-1Y" shortens it. Par tenors count from the
    // value date.
    request.rollTenors = {{"0D"}, {"-1Y"}, {"-6M"}, {"1Y"}};
    request.parTenors = {{"1Y"}, {"3Y"}, {"5Y"}, {"7Y"}};
    return request;
}

// Keeps the tenor text and drops any explicit date, so it suits requests made of tenors alone,
// such as fullRequest(). An item given as a date would come out as an empty string.
std::vector<std::string> tenorsOf(const std::vector<eng::DateOrTenor> &items) {
    std::vector<std::string> out;
    for (const auto &i : items) out.push_back(i.tenor);
    return out;
}

TEST(Risk, SharedEntriesEqualTheAllInOneRunBitForBit) {
    const eng::RiskRequest request = fullRequest();
    for (const Case &c : markets()) {
        SCOPED_TRACE(c.name);
        // The curves carry the all-in-one conventions by default. Under the contract rules a tenor
        // landing on a weekend would give another date, and the comparisons below would not hold.
        const Engine e = engineCurves(c);
        auto r = eng::risk(c.cds(), e.rates, e.credit, request);
        ASSERT_TRUE(r) << r.error().message;
        const auto run = cds_all_in_one(
            ddmmyyyy(c.valueDate), ddmmyyyy(c.effectiveDate), ddmmyyyy(c.maturity),
            ddmmyyyy(c.valueDate), ddmmyyyy(c.accrualStart), c.recovery, c.couponBps, c.notional,
            c.side == eng::Side::Buy, c.rates, tenorsOf(request.parTenors), ddmmyyyy(c.rateDates),
            c.spreads, {}, tenorsOf(request.rollTenors), ddmmyyyy(c.spreadDates),
            request.scenarioShifts, 0);
        // The run returns the values in row 0, the premium strip in row 1, the par spreads in row
        // 2 and then one row per shift, here 3 + 4 = 7. The size is asserted because the indexing
        // below depends on it.
        ASSERT_EQ(run.size(), 3 + request.scenarioShifts.size());
        // EXPECT_EQ on doubles is exact equality, so even a reordering of the arithmetic on one
        // side can break these checks.
        EXPECT_EQ(r->dirty, run[0][0]);
        EXPECT_EQ(r->clean, run[0][1]);
        EXPECT_EQ(r->accrued, run[0][2]);
        EXPECT_EQ(r->cs01, run[0][3]);
        EXPECT_EQ(r->dv01, run[0][4]);
        EXPECT_EQ(r->premiumStrip, run[1]);
        EXPECT_EQ(r->parSpreads, run[2]);
        for (size_t k = 0; k < request.scenarioShifts.size(); ++k)
            EXPECT_EQ(r->scenarios[k], run[3 + k]) << k;
        EXPECT_EQ(r->premiumStripDates, c.spreadDates);
    }
}

TEST(Risk, ThetaRollsToTheNextBusinessDayAndCountsTheCouponPaidMeanwhile) {
    struct Day {
        const char *what;
        // The two period dates are nonzero just for the steps in which a coupon is paid; they go
        // straight to ByHand::theta.
        TDate today, accrualStart, periodStart, periodEnd;
        eng::Side side;
    };
    // The coupon of Sunday 20 December 2026 is paid on Monday the 21st.
    const Day days[] = {
        {"Monday, no coupon", D(2026, 12, 21), D(2026, 12, 20), 0, 0, eng::Side::Buy},
        {"Friday over the coupon, buyer", D(2026, 12, 18), D(2026, 9, 21), D(2026, 9, 21),
         D(2026, 12, 21), eng::Side::Buy},
        {"Friday over the coupon, seller", D(2026, 12, 18), D(2026, 9, 21), D(2026, 9, 21),
         D(2026, 12, 21), eng::Side::Sell},
        {"Thursday before the coupon", D(2026, 12, 17), D(2026, 9, 21), 0, 0, eng::Side::Buy},
    };
    for (const Day &d : days) {
        SCOPED_TRACE(d.what);
        Case c = markets()[0];
        c.valueDate = d.today;
        c.accrualStart = d.accrualStart;
        // The default effective date, 20 December, would lie after the value dates of the 17th and
        // 18th, so all four cases use the September one.
        c.effectiveDate = D(2026, 9, 20);
        c.side = d.side;
        const Engine e = engineCurves(c);
        auto r = eng::risk(c.cds(), e.rates, e.credit);
        ASSERT_TRUE(r) << r.error().message;
        // Built after the Case has its final dates and side, as the base curves are made on
        // construction.
        const ByHand hand{c};
        const double N = c.notional;
        // The tolerance is 0.01 on a notional of 1e7, wide enough for rounding yet far below a
        // day's accrual of about 278.
        EXPECT_NEAR(r->theta, hand.theta(d.periodStart, d.periodEnd), 1e-9 * N);
        // The accrual of the days from one step-in date to the next.
        const TDate next = hand.nextBusinessDay();
        // From Friday the 18th the step-in dates are the 19th and the 22nd, so the carry is three
        // days: 1e7 * 0.01 * 3 / 360 = 833.33, paid by the buyer.
        EXPECT_NEAR(r->scalar(eng::Measure::Carry), hand.coupon(d.today + 1, next + 1), 1e-9 * N);
        EXPECT_NEAR(r->scalar(eng::Measure::Carry) + r->scalar(eng::Measure::RollDown), r->theta,
                    1e-9 * N);
        // The bound is twice the accrual of the days stepped over, 1,666.67 from Friday to Monday.
        // A coupon of about 25,278 left out or counted twice would break it.
        EXPECT_LT(std::fabs(r->theta), 2 * (next - d.today) * 0.01 / 360 * N);
    }
}

TEST(Risk, EveryMeasureEqualsItsDefinitionComposedFromTheRoutines) {
    for (const Case &c : markets()) {
        SCOPED_TRACE(c.name);
        const Engine e = engineCurves(c);
        auto r = eng::risk(c.cds(), e.rates, e.credit);
        ASSERT_TRUE(r) << r.error().message;
        const ByHand hand{c};
        // The sizes are asserted before the loop so that a short result stops the test instead of
        // being read past its end.
        ASSERT_EQ(r->bucketedCs01.size(), c.spreads.size());
        for (size_t i = 0; i < c.spreads.size(); ++i)
            EXPECT_EQ(r->bucketedCs01[i], hand.bucketedCs01(i)) << i;
        ASSERT_EQ(r->bucketedDv01.size(), c.rates.size());
        for (size_t j = 0; j < c.rates.size(); ++j)
            EXPECT_EQ(r->bucketedDv01[j], hand.bucketedDv01(j)) << j;
        EXPECT_EQ(r->rec01, hand.rec01());
        // No coupon dates are passed because the step-in moves from 22 to 23 December, with no
        // coupon date in between.
        EXPECT_EQ(r->theta, hand.theta());
        // The definition's own expression agrees to rounding; the identity below is exact.
        const double jtd = -c.s() * c.notional * ((1 - c.recovery) - hand.Pc0());
        EXPECT_NEAR(r->jtd, jtd, 1e-12 * c.notional);
        // The call had no request, and the parts that depend on requested shifts and tenors stay
        // empty.
        EXPECT_TRUE(r->scenarios.empty());
        EXPECT_TRUE(r->parSpreads.empty());
    }
}

TEST(Risk, JumpToDefaultIdentitiesHoldExactlyForBothSides) {
    // Taken by value because the side is flipped below. The curves do not depend on the side, so
    // one pair serves both runs.
    for (Case c : markets()) {
        SCOPED_TRACE(c.name);
        const Engine e = engineCurves(c);
        c.side = eng::Side::Buy;
        auto buyer = eng::risk(c.cds(), e.rates, e.credit);
        c.side = eng::Side::Sell;
        auto seller = eng::risk(c.cds(), e.rates, e.credit);
        ASSERT_TRUE(buyer && seller);
        // The comparison is exact, so the order of the subtractions matters. Accrued plus dirty is
        // the clean value for the buyer, which makes this the loss given default less that value.
        EXPECT_EQ(buyer->jtd, (1 - c.recovery) * c.notional - buyer->accrued - buyer->dirty);
        EXPECT_EQ(seller->jtd, -buyer->jtd);
        // Default before the contract's value is earned: the buyer gains.
        EXPECT_GT(buyer->jtd, 0.0);
    }
}

TEST(Risk, BucketsSumToTheParallelBumpAndRec01MatchesACentredDifference) {
    for (const Case &c : markets()) {
        const Engine e = engineCurves(c);
        auto r = eng::risk(c.cds(), e.rates, e.credit);
        ASSERT_TRUE(r) << r.error().message;
        double cs = 0, dv = 0;
        for (double x : r->bucketedCs01) cs += x;
        for (double x : r->bucketedDv01) dv += x;
        // Relative distances, so that one limit of 2% fits all three markets. Bumping quotes one
        // at a time misses their joint effect, so the sums match the parallel bump closely but not
        // exactly.
        const double csDistance = std::fabs(cs / r->cs01 - 1),
                     dvDistance = std::fabs(dv / r->dv01 - 1);
        const ByHand hand{c};
        // The two recoveries are 0.01 apart, the same width as the one-sided bump in rec01, so the
        // two figures compare without scaling: 0.405 less 0.395 against 0.41 less 0.40.
        const double centred =
            hand.dirtyAtRecovery(c.recovery + 0.005) - hand.dirtyAtRecovery(c.recovery - 0.005);
        const double recDistance = std::fabs(r->rec01 / centred - 1);
        std::printf(
            "%-17s cs01 %12.4f sum %12.4f (%.3f%%)  dv01 %10.4f sum %10.4f (%.3f%%)  rec01 %11.4f "
            "centred %11.4f (%.3f%%)\n",
            c.name, r->cs01, cs, 100 * csDistance, r->dv01, dv, 100 * dvDistance, r->rec01, centred,
            100 * recDistance);
        EXPECT_LT(csDistance, 0.02) << c.name;
        EXPECT_LT(dvDistance, 0.02) << c.name;
        EXPECT_LT(recDistance, 0.02) << c.name;
    }
}

TEST(Risk, DatesOrTenorsAndTheirRefusals) {
    const Case c = markets()[0];
    const Engine e = engineCurves(c);
    eng::RiskRequest request;
    // An item is either a tenor or, with empty text, an explicit date. The explicit Saturday 20
    // December 2031 comes back unmoved under both rules, while the 5Y tenor depends on them.
    request.parTenors = {{"5Y"}, {"", D(2031, 12, 20)}};
    // Both items mean the same day: 18 months before 20 December 2031 is 20 June 2030, a Thursday
    // that neither rule moves. The two scenario cells must therefore be equal.
    request.rollTenors = {{"", D(2030, 6, 20)}, {"-18M"}};
    request.scenarioShifts = {10};
    // 2026-12-21 + 5Y is a Sunday: kept under the contract rules, modified
    // following to Monday 22 December under the all-in-one run's.
    const struct {
        eng::Conventions conventions;
        TDate fiveYears;
    } byRules[] = {{eng::Conventions{}, D(2031, 12, 21)}, {allInOne(), D(2031, 12, 22)}};
    for (const auto &expected : byRules) {
        const Engine curves = engineCurves(c, expected.conventions);
        auto r = eng::risk(c.cds(), curves.rates, curves.credit, request);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->parSpreadDates, (std::vector<TDate>{expected.fiveYears, D(2031, 12, 20)}));
        EXPECT_EQ(r->rollDates, (std::vector<TDate>{D(2030, 6, 20), D(2030, 6, 20)}));
        EXPECT_EQ(r->scenarios[0][0], r->scenarios[0][1]);
    }

    const struct {
        // The braces below fill the request by position: shifts, roll tenors, par tenors. Each row
        // has one bad item, and the index in its message points to it.
        eng::RiskRequest request;
        const char *prefix;
    } refusals[] = {
        {{{}, {{"3X"}}, {}}, "roll_tenors[0]: '3X' is not a tenor"},
        {{{}, {}, {{"1Y"}, {"Y"}}}, "par_tenors[1]: 'Y' is not a tenor"},
        {{{}, {{"-10Y"}}, {}},
         "roll_tenors[0]: the rolled maturity 2021-12-20 is before the accrual start"},
        {{{NAN}, {}, {}}, "scenario_shifts[0]: nan is not finite"},
        {{{}, {{"99999Y"}}, {}},
         "roll_tenors[0]: '99999Y' from 2031-12-20 gives 102030-12-20, after 9999-12-31"},
        // No protection: before the step-in date, or before the accrual start.
        {{{}, {}, {{"1Y"}, {"0D"}}},
         "par_tenors[1]: '0D' gives 2026-12-21, before the protection start 2026-12-22"},
        {{{}, {}, {{"-5Y"}}}, "par_tenors[0]: '-5Y' gives 2021-12-21, before the protection start"},
        {{{}, {}, {{"", D(2026, 12, 19)}}},
         "par_tenors[0]: 2026-12-19 is before the protection start"},
    };
    for (const auto &bad : refusals) {
        auto refused = eng::risk(c.cds(), e.rates, e.credit, bad.request);
        ASSERT_FALSE(refused) << bad.prefix;
        EXPECT_EQ(refused.error().kind, eng::Error::Kind::InvalidArgument);
        // rfind with position 0 can match just at the start, so this tests that the message begins
        // with the prefix and leaves its remaining text free.
        EXPECT_EQ(refused.error().message.rfind(bad.prefix, 0), 0u) << refused.error().message;
    }

    // Same dates and conventions but other quotes: the credit curve was fitted to different
    // discounting, so pricing it on this curve would mix two markets.
    auto otherRates = eng::RateCurve::build(c.valueDate, kHighRates, c.rateDates, 6, allInOne());
    ASSERT_TRUE(otherRates);
    auto mismatched = eng::risk(c.cds(), *otherRates, e.credit);
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().message.rfind("credit_curve: built on another rate curve", 0), 0u);
    // The same quotes built twice are the same market.
    auto again = eng::RateCurve::build(c.valueDate, c.rates, c.rateDates, 6, allInOne());
    ASSERT_TRUE(again);
    EXPECT_TRUE(eng::risk(c.cds(), *again, e.credit));
}

// The largest notional overflows the value of a 1000% coupon: an error that says
// so, never an infinite measure (rec01's NaN past a recovery of 0.99 aside).
TEST(Risk, AMeasureThatIsNotFiniteIsAPricingErrorNamingIt) {
    Case c = markets()[0];
    // 100000 bp is a coupon of 10 times the notional a year, so the value per unit is well above 1
    // in size and its product with the largest double overflows.
    c.couponBps = 100000.0;
    c.notional = std::numeric_limits<double>::max();
    const Engine e = engineCurves(c);
    auto r = eng::risk(c.cds(), e.rates, e.credit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, eng::Error::Kind::Pricing);
    EXPECT_EQ(r.error().message.rfind("dirty: ", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(
                  " is not finite; the notional 1.7976931348623157e+308 overflows it"),
              std::string::npos)
        << r.error().message;
    // Neither curve depends on the notional, so the same pair is reused. Success with the same
    // extreme coupon shows that the notional caused the refusal.
    c.notional = 1e7;
    EXPECT_TRUE(eng::risk(c.cds(), e.rates, e.credit));
}

TEST(Risk, Rec01IsNotANumberWhereTheBumpedRecoveryReachesOne) {
    // 0.99 + 0.01 is 1 in doubles: the limit itself has no bump.
    for (double recovery : {0.98, 0.99, 0.995}) {
        SCOPED_TRACE(recovery);
        Case c = markets()[0];
        c.recovery = recovery;
        const Engine e = engineCurves(c);
        auto r = eng::risk(c.cds(), e.rates, e.credit);
        ASSERT_TRUE(r) << r.error().message;
        // Only 0.98 leaves room for the bump, reaching 0.99. The other two reach 1 and 1.005, and
        // there the call must still succeed, with NaN in this one field.
        if (recovery + 0.01 < 1.0)
            EXPECT_EQ(r->rec01, ByHand{c}.rec01());
        else
            EXPECT_TRUE(std::isnan(r->rec01));
        EXPECT_TRUE(std::isfinite(r->cs01));
    }
}

TEST(Risk, TenorsLandingOnAMonthEndWeekendStayInTheMonthUnderTheAllInOneRules) {
    // Following would cross into the next month in every case but the last;
    // the contract rules leave the date as the tenor gives it.
    const struct {
        TDate base;
        const char *tenor;
        TDate allInOne, contract;
    } cases[] = {
        {D(2032, 5, 31), "-1Y", D(2031, 5, 30), D(2031, 5, 31)},   // Saturday 31 May -> Friday
        {D(2026, 12, 21), "40D", D(2027, 1, 29), D(2027, 1, 30)},  // Saturday 30 January
        {D(2031, 5, 31), "0D", D(2031, 5, 30), D(2031, 5, 31)},    // a Saturday base itself
        {D(2031, 8, 31), "0D", D(2031, 8, 29), D(2031, 8, 31)},    // Sunday 31 August -> Friday 29
        {D(2031, 3, 31), "0D", D(2031, 3, 31), D(2031, 3, 31)},    // a Monday month end stays
        {D(2008, 5, 29), "3D", D(2008, 6, 2), D(2008, 6, 1)},      // Sunday 1 June -> Monday
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ddmmyyyy(c.base) + " " + c.tenor);
        // Without a last argument tenorDate applies modified following, and 'N' leaves the date
        // alone. 40 days from 21 December 2026 is Saturday 30 January; the next weekday is 1
        // February, in another month, so the date goes back to Friday the 29th.
        auto all = eng::tenorDate(c.base, c.tenor, "tenor");
        auto contract = eng::tenorDate(c.base, c.tenor, "tenor", 'N');
        ASSERT_TRUE(all && contract);
        EXPECT_EQ(*all, c.allInOne);
        EXPECT_EQ(*contract, c.contract);
    }
    // The risk run's par and roll dates take that road.
    Case c = markets()[0];
    // Chosen so that the "-1Y" roll lands on Saturday 31 May 2031. The "40D" par tenor counts from
    // the value date instead and lands on Saturday 30 January 2027.
    c.maturity = D(2032, 5, 31);
    const Engine e = engineCurves(c);
    eng::RiskRequest request;
    request.rollTenors = {{"-1Y"}};
    request.parTenors = {{"40D"}};
    request.scenarioShifts = {0};
    auto r = eng::risk(c.cds(), e.rates, e.credit, request);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->rollDates, (std::vector<TDate>{D(2031, 5, 30)}));
    EXPECT_EQ(r->parSpreadDates, (std::vector<TDate>{D(2027, 1, 29)}));
}

TEST(Risk, ARollOnTheAccrualStartIsValuedAndADayBeforeIsRefused) {
    // -5Y from 20 December 2031 is Sunday 20 December 2026: the accrual start
    // as it stands, or Monday 21 December under the all-in-one rules.
    const struct {
        eng::Conventions conventions;
        TDate accrualStart;
    } byRules[] = {{eng::Conventions{}, D(2026, 12, 20)}, {allInOne(), D(2026, 12, 21)}};
    for (const auto &rules : byRules) {
        SCOPED_TRACE(ddmmyyyy(rules.accrualStart));
        Case c = markets()[0];
        c.accrualStart = rules.accrualStart;
        const Engine e = engineCurves(c, rules.conventions);
        eng::RiskRequest request;
        // The same day is asked for as a tenor and as a date. The accrual start is set per rule to
        // where the tenor lands, so both rolls sit exactly on the boundary that is still accepted.
        request.rollTenors = {{"-5Y"}, {"", c.accrualStart}};
        request.scenarioShifts = {0};
        auto r = eng::risk(c.cds(), e.rates, e.credit, request);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->rollDates, (std::vector<TDate>{c.accrualStart, c.accrualStart}));
        // Ending before the step-in, the rolled contract has neither protection
        // nor coupons left: it is worth nothing.
        for (double v : r->scenarios[0]) EXPECT_EQ(v, 0.0);

        // One day earlier crosses the boundary. As an explicit date it is not adjusted, so under
        // the all-in-one rules Sunday the 20th is not moved back onto the Monday accrual start.
        request.rollTenors = {{"", c.accrualStart - 1}};
        auto refused = eng::risk(c.cds(), e.rates, e.credit, request);
        ASSERT_FALSE(refused);
        const std::string prefix = "roll_tenors[0]: the rolled maturity " +
                                   nurv::engine::detail::formatDate(c.accrualStart - 1) +
                                   " is before the accrual start " +
                                   nurv::engine::detail::formatDate(c.accrualStart);
        EXPECT_EQ(refused.error().message.rfind(prefix, 0), 0u) << refused.error().message;
    }
}

// The maturity, 20 December 2031, is a Saturday: rolled by "0D" it stays the
// maturity under the contract rules, so the zero-shift cell is the clean
// value; the all-in-one run moves it to the Monday.
TEST(Risk, TheZeroRollOfAWeekendMaturityIsTheTradeItselfUnderTheContractRules) {
    for (const Case &c : markets()) {
        SCOPED_TRACE(c.name);
        const Engine contract = engineCurves(c, eng::Conventions{});
        eng::RiskRequest request;
        request.scenarioShifts = {0};
        request.rollTenors = {{"0D"}, {"-6M"}};
        auto r = eng::risk(c.cds(), contract.rates, contract.credit, request);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->rollDates, (std::vector<TDate>{D(2031, 12, 20), D(2031, 6, 20)}));
        EXPECT_EQ(r->scenarios[0][0], r->clean);
        const Engine e = engineCurves(c);
        auto run = eng::risk(c.cds(), e.rates, e.credit, request);
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_EQ(run->rollDates, (std::vector<TDate>{D(2031, 12, 22), D(2031, 6, 20)}));
        // Moving the maturity from the 20th to the 22nd adds two days of protection and coupon, so
        // even with a zero shift the cell differs from the trade's clean value.
        EXPECT_NE(run->scenarios[0][0], run->clean);
    }
}

TEST(Risk, ConcurrentCallsOnSharedCurvesGiveTheSerialResult) {
    const std::vector<Case> all = markets();
    std::vector<Engine> curves;
    std::vector<eng::Risk> serial;
    const eng::RiskRequest request = fullRequest();
    for (const Case &c : all) {
        curves.push_back(engineCurves(c));
        auto r = eng::risk(c.cds(), curves.back().rates, curves.back().credit, request);
        ASSERT_TRUE(r) << r.error().message;
        serial.push_back(*r);
    }
    constexpr int kThreads = 6;
    // Sized before the threads start, so each thread appends to its own inner vector and the outer
    // one is not resized while they run.
    std::vector<std::vector<eng::Risk>> seen(kThreads);
    nurvtest::onThreadsAtOnce(kThreads, [&](int t) {
        for (size_t i = 0; i < all.size(); ++i) {
            // Each thread starts at a different offset. With three markets, threads 0 and 3 begin
            // on the same curves while 1 and 2 use others, so both shared and mixed use are
            // exercised.
            const size_t m = (i + t) % all.size();
            auto r = eng::risk(all[m].cds(), curves[m].rates, curves[m].credit, request);
            // A failed call is simply not stored. The size check after the threads finish reports
            // it, and must come before the comparison, since a gap would shift the later results
            // onto the wrong market.
            if (r) seen[t].push_back(*r);
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), all.size()) << t;
        for (size_t i = 0; i < all.size(); ++i) {
            // Repeats the rotation used in the threads: the i-th result of thread t belongs to
            // market (i + t) % 3.
            const eng::Risk &a = seen[t][i], &b = serial[(i + t) % all.size()];
            EXPECT_EQ(a.dirty, b.dirty);
            EXPECT_EQ(a.bucketedCs01, b.bucketedCs01);
            EXPECT_EQ(a.bucketedDv01, b.bucketedDv01);
            EXPECT_EQ(a.rec01, b.rec01);
            EXPECT_EQ(a.theta, b.theta);
            EXPECT_EQ(a.scenarios, b.scenarios);
            EXPECT_EQ(a.parSpreads, b.parSpreads);
        }
    }
}

TEST(Risk, BumpsOnSeveralThreadsGiveTheSameNumbersAndTheSameFirstFailure) {
    for (const Case &c : markets()) {
        SCOPED_TRACE(c.name);
        const Engine e = engineCurves(c);
        eng::RiskRequest request = fullRequest();
        auto one = eng::risk(c.cds(), e.rates, e.credit, request);
        // Five threads do not divide the bumps evenly, and equality is exact, so no sum may depend
        // on the order in which the workers finish.
        request.threads = 5;
        auto many = eng::risk(c.cds(), e.rates, e.credit, request);
        ASSERT_TRUE(one && many);
        EXPECT_EQ(many->cs01, one->cs01);
        EXPECT_EQ(many->dv01, one->dv01);
        EXPECT_EQ(many->bucketedCs01, one->bucketedCs01);
        EXPECT_EQ(many->bucketedDv01, one->bucketedDv01);
        EXPECT_EQ(many->rec01, one->rec01);
        EXPECT_EQ(many->theta, one->theta);
        EXPECT_EQ(many->scenarios, one->scenarios);
    }
    // A shift of -300% makes every spread negative: its curve fails, and so
    // does the call, naming that scenario however the work was spread.
    const Case c = markets()[0];
    const Engine e = engineCurves(c);
    for (int threads : {1, 4}) {
        eng::RiskRequest request;
        // Two of the three shifts fail. The error must name index 1 even if a worker reaches -400
        // first, so the lowest failing index wins and not the earliest failure in time.
        request.scenarioShifts = {10, -300, -400};
        request.rollTenors = {{"0D"}};
        request.threads = threads;
        auto failed = eng::risk(c.cds(), e.rates, e.credit, request);
        ASSERT_FALSE(failed) << threads;
        EXPECT_EQ(failed.error().kind, eng::Error::Kind::CurveBuild);
        EXPECT_EQ(failed.error().message.rfind("scenarios[1] (shift -300%): ", 0), 0u)
            << failed.error().message;
    }
    eng::RiskRequest none;
    none.threads = 0;
    auto refused = eng::risk(c.cds(), e.rates, e.credit, none);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("threads: 0 is not a count", 0), 0u);
}

TEST(Index, PerNameValuesAndTotalsEqualTheIndexRunBitForBit) {
    const std::vector<Case> all = markets();
    const Case &c = all[0];
    auto z = eng::RateCurve::build(c.valueDate, c.rates, c.rateDates, 6, allInOne());
    ASSERT_TRUE(z);
    std::vector<eng::IndexName> names;
    std::vector<std::vector<double>> spreads;
    std::vector<double> recoveries;
    const char *labels[] = {"alpha", "beta", "gamma"};
    for (size_t i = 0; i < all.size(); ++i) {
        // All names share the first market's rate curve, effective date and spread dates; just the
        // spreads and the recovery are their own. The curves must be built on *z, the one passed
        // to valueIndex.
        auto h = eng::CreditCurve::build(*z, c.effectiveDate, all[i].spreads, c.spreadDates,
                                         all[i].recovery);
        ASSERT_TRUE(h) << h.error().message;
        names.push_back({labels[i], *h});
        spreads.push_back(all[i].spreads);
        recoveries.push_back(all[i].recovery);
    }
    const auto run = cds_index_all_in_one(
        ddmmyyyy(c.valueDate), ddmmyyyy(c.effectiveDate), ddmmyyyy(c.maturity),
        ddmmyyyy(c.valueDate), ddmmyyyy(c.accrualStart), recoveries, c.couponBps, c.notional, 1,
        c.rates, {}, ddmmyyyy(c.rateDates), spreads, {}, {}, ddmmyyyy(c.spreadDates), {}, 0);
    eng::Cds contract{c.maturity, c.accrualStart, c.couponBps, c.notional, eng::Side::Sell};
    // Weights of 1 make the total a plain sum over the names, which is what the index run returns.
    auto ones = eng::valueIndex(contract, *z, names, {1.0, 1.0, 1.0});
    ASSERT_TRUE(ones) << ones.error().message;
    for (size_t i = 0; i < names.size(); ++i) {
        // Row 0 holds dirty, clean and accrued for one name after another, so the third name is at
        // 6, 7 and 8. Row 1 holds the totals in the same order.
        EXPECT_EQ(ones->perName[i].dirty, run[0][3 * i]) << i;
        EXPECT_EQ(ones->perName[i].clean, run[0][3 * i + 1]) << i;
        EXPECT_EQ(ones->perName[i].accrued, run[0][3 * i + 2]) << i;
    }
    EXPECT_EQ(ones->total.dirty, run[1][0]);
    EXPECT_EQ(ones->total.clean, run[1][1]);
    EXPECT_EQ(ones->total.accrued, run[1][2]);

    auto equal = eng::valueIndex(contract, *z, names);
    ASSERT_TRUE(equal);
    // Without weights the names share the contract equally, a third each, so the total is the
    // run's sum divided by 3, up to rounding.
    EXPECT_EQ(equal->weights, std::vector<double>(3, 1.0 / 3));
    EXPECT_NEAR(equal->total.dirty, run[1][0] / 3, 1e-9 * c.notional);

    const struct {
        std::vector<double> weights;
        const char *prefix;
    } refusals[] = {
        {{1.0, 1.0}, "weights: 2 weights for 3 names"},
        {{1.0, -1.0, 1.0}, "weights[1]: -1 is not a finite weight"},
        {{1.0, NAN, 1.0}, "weights[1]: nan"},
    };
    for (const auto &bad : refusals) {
        auto refused = eng::valueIndex(contract, *z, names, bad.weights);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message.rfind(bad.prefix, 0), 0u) << refused.error().message;
    }
    // Gives the third name the label of the first. The refusal points to the later of the two,
    // index 2.
    names[2].name = "alpha";
    auto twice = eng::valueIndex(contract, *z, names);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message.rfind("names[2]: 'alpha' appears twice", 0), 0u);
    // An index without names is refused rather than valued at zero.
    EXPECT_FALSE(eng::valueIndex(contract, *z, {}));
}

}  // namespace
