// The engine's curves: input checks that name the argument, library failures
// carried as values with their own call's lines only, the recovery retry,
// rebuilt copies against the application routines, queries against first
// principles, and ladders other than 6 + 9.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/zerocurve.h"
#include "engine/quoting.h"
#include "engine_fixture.h"
#include "market_fixture.h"
#include "support.h"

namespace {

using nurvtest::EngineMarket;
namespace eng = nurv::engine;
using Kind = eng::Error::Kind;

// NaN compares false with any number, so a test such as r < 0 || r >= 1 would let it pass. The
// cases below need checks that refuse it by name, for rates, coupons and recoveries alike.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

template <class T>
eng::Error errorOf(const eng::Expected<T> &result) {
    EXPECT_FALSE(result.ok());
    return result.ok() ? eng::Error{Kind::InvalidArgument, "(no error)"} : result.error();
}

// Bit-for-bit equality of two curves. A null on either side is a mismatch, even when both are
// null, so a routine that returned no curve cannot pass for an equal one. The counts are compared
// before the loop, which indexes both arrays by the first curve's count.
bool sameCurve(const TCurve *a, const TCurve *b) {
    if (a == nullptr || b == nullptr || a->fNumItems != b->fNumItems ||
        a->fValueDate != b->fValueDate)
        return false;
    for (int i = 0; i < a->fNumItems; ++i)
        if (a->fArray[i].fDate != b->fArray[i].fDate ||
            !nurvtest::sameBits(a->fArray[i].fRate, b->fArray[i].fRate))
            return false;
    return true;
}

// A many-date query of a curve.
template <class Curve>
eng::Status queryMany(const Curve &curve,
                      eng::Status (Curve::*query)(const TDate *, std::size_t, double *) const,
                      std::vector<TDate> dates) {
    // The values are thrown away and the status alone is returned, since callers use this to see a
    // refusal. The buffer still needs one slot per date, because the query writes through a bare
    // pointer.
    std::vector<double> out(dates.size());
    // The pointer's parameter list picks the many-date form over the single-date one of the same
    // name, so a caller can pass &eng::RateCurve::discount without a cast.
    return (curve.*query)(dates.data(), dates.size(), out.data());
}

// Starts from one valid market and spoils one input per case, so the refusal can be put down to
// that input. The helpers below change copies, which leaves m, z and h good for the next case.
TEST(EngineCurves, BadInputIsRefusedNamingTheArgumentAndValue) {
    const EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    const eng::CreditCurve h = m.creditCurve(z);
    auto withRate = [&](size_t i, double r) {
        auto v = m.rates;
        v[i] = r;
        return v;
    };
    // Takes the vector by value, unlike its neighbours, so that it serves both the rate maturities
    // and the credit end dates.
    auto withDate = [&](std::vector<TDate> v, size_t i, TDate d) {
        v[i] = d;
        return v;
    };
    auto spreadsWith = [&](size_t i, double s) {
        auto v = m.spreads;
        v[i] = s;
        return v;
    };
    auto trade = [&](std::function<void(eng::Cds &)> change) {
        eng::Cds c = m.trade;
        change(c);
        return c;
    };
    // A sound rate curve dated one day later than the credit curve. Neither is wrong alone; the
    // case that values a trade on the pair is refused for the mismatch.
    auto otherDay = z.withValueDate(m.valueDate + 1);
    ASSERT_TRUE(otherDay.ok());

    // The error is stored already evaluated, so the refused calls run while the table is being
    // filled, before the loop sets its trace. A call that wrongly succeeds is first reported by
    // errorOf without a label, and then again under its label, when "(no error)" fails to match.
    struct Case {
        const char *what;
        eng::Error error;
        const char *expected;
    };
    // Bounds are tried from both sides or right at the edge: deposit counts of 0 and 16 on a
    // ladder of 15, a recovery of exactly 1, a maturity equal to the one before it, and the day
    // after 9999-12-31. Queries of many dates must name the position, as in dates[1], while a
    // query of one date says plain dates.
    const Case cases[] = {
        {"empty ladder", errorOf(eng::RateCurve::build(m.valueDate, {}, {})),
         "rates: the ladder is empty"},
        {"NaN rate", errorOf(eng::RateCurve::build(m.valueDate, withRate(3, kNaN), m.rateDates)),
         "rates[3]: nan is not finite"},
        {"infinite rate",
         errorOf(eng::RateCurve::build(m.valueDate, withRate(14, -kInf), m.rateDates)),
         "rates[14]: -inf is not finite"},
        {"too few dates", errorOf(eng::RateCurve::build(m.valueDate, m.rates, {m.rateDates[0]})),
         "maturities: 1 entries for 15 rates"},
        {"dates out of order",
         errorOf(
             eng::RateCurve::build(m.valueDate, m.rates, withDate(m.rateDates, 5, m.rateDates[4]))),
         "maturities[5]: 2027-09-23 is not after 2027-09-23"},
        {"date before the value date",
         errorOf(
             eng::RateCurve::build(m.valueDate, m.rates, withDate(m.rateDates, 0, m.valueDate))),
         "maturities[0]: 2026-12-21 is not after the value date 2026-12-21"},
        {"deposit count", errorOf(eng::RateCurve::build(m.valueDate, m.rates, m.rateDates, 16)),
         "deposits: 16 is outside 1..15"},
        {"no deposit", errorOf(eng::RateCurve::build(m.valueDate, m.rates, m.rateDates, 0)),
         "deposits: 0 is outside 1..15"},
        {"value date", errorOf(eng::RateCurve::build(0, m.rates, m.rateDates)),
         "value_date: 0 is not a valid date"},
        {"unknown tenor",
         errorOf(eng::RateCurve::fromTenors(m.valueDate, {0.01, 0.02},
                                            std::vector<std::string>{"1Y", "5X"}, 1)),
         "maturities[1]: '5X' is not a tenor"},
        {"rates of another count", errorOf(z.withRates({0.01})),
         "rates: 1 entries for a ladder of 15"},
        {"recovery of 1",
         errorOf(eng::CreditCurve::build(z, m.effectiveDate, m.spreads, m.spreadDates, 1.0)),
         "recovery: 1 is outside [0, 1)"},
        {"negative recovery", errorOf(h.withRecovery(-0.1)), "recovery: -0.1 is outside [0, 1)"},
        {"NaN recovery", errorOf(h.withRecovery(kNaN)), "recovery: nan is outside [0, 1)"},
        {"infinite spread", errorOf(h.withSpreads(spreadsWith(2, kInf))),
         "spreads[2]: inf is not finite"},
        {"no quotes", errorOf(eng::CreditCurve::build(z, m.effectiveDate, {}, {}, 0.4)),
         "spreads: no quotes"},
        {"end dates out of order",
         errorOf(eng::CreditCurve::build(z, m.effectiveDate, m.spreads,
                                         withDate(m.spreadDates, 7, m.spreadDates[2]), 0.4)),
         "maturities[7]: 2028-12-20 is not after 2033-12-20"},
        {"effective date", errorOf(eng::CreditCurve::build(z, -5, m.spreads, m.spreadDates, 0.4)),
         "effective_date: -5 is not a valid date"},
        {"maturity before accrual start",
         errorOf(eng::value(trade([](eng::Cds &c) { c.maturity = c.accrualStart - 1; }), z, h)),
         "maturity: 2026-12-19 is before the accrual start 2026-12-20"},
        // The fee leg's day after the largest day count would overflow.
        {"maturity past the last date",
         errorOf(eng::value(
             trade([](eng::Cds &c) { c.maturity = std::numeric_limits<TDate>::max(); }), z, h)),
         "maturity: 5881211-07-12, after 9999-12-31"},
        {"quote end date past the last date",
         errorOf(eng::CreditCurve::build(
             z, m.effectiveDate, m.spreads,
             withDate(m.spreadDates, 7, std::numeric_limits<TDate>::max()), 0.4)),
         "maturities[7]: 5881211-07-12, after 9999-12-31"},
        {"par maturity past the last date",
         errorOf(h.parSpreads(std::vector<TDate>{ZelcdsDate(9999, 12, 31) + 1})),
         "maturities[0]: 10000-01-01, after 9999-12-31"},
        {"quoted maturity past the last date",
         errorOf(eng::pointsUpfront(0.01, z, ZelcdsDate(9999, 12, 31) + 1, m.effectiveDate, 100)),
         "maturity: 10000-01-01, after 9999-12-31"},
        {"NaN coupon", errorOf(eng::value(trade([](eng::Cds &c) { c.couponBps = kNaN; }), z, h)),
         "coupon_bps: nan is not finite"},
        {"infinite notional",
         errorOf(eng::value(trade([](eng::Cds &c) { c.notional = kInf; }), z, h)),
         "notional: inf is not finite"},
        {"curves of two days", errorOf(eng::value(m.trade, *otherDay, h)),
         "credit_curve: its value date 2026-12-21 is not the rate curve's 2026-12-22"},
        {"no par maturities", errorOf(h.parSpreads(std::vector<TDate>{})),
         "maturities: none given"},
        {"par spread before the protection start",
         errorOf(h.parSpreads(std::vector<TDate>{m.spreadDates[0], m.valueDate})),
         "maturities[1]: 2026-12-21 is before the protection start 2026-12-22 (the later of the "
         "effective date 2026-12-20 and the step-in date 2026-12-22)"},
        {"tenor past the last date",
         errorOf(eng::RateCurve::fromTenors(m.valueDate, {0.01, 0.02},
                                            std::vector<std::string>{"1M", "99999Y"}, 1)),
         "maturities[1]: '99999Y' from 2026-12-21 gives 102025-12-21, after 9999-12-31"},
        {"discount before the value date", errorOf(z.discount(m.valueDate - 1)),
         "dates: 2026-12-20 is before the curve's value date 2026-12-21"},
        {"zero rates before the value date",
         errorOf(queryMany(z, &eng::RateCurve::zeroRate, {m.valueDate, ZelcdsDate(1601, 1, 2)})),
         "dates[1]: 1601-01-02 is before the curve's value date 2026-12-21"},
        {"survival before the value date", errorOf(h.survival(ZelcdsDate(2000, 1, 1))),
         "dates: 2000-01-01 is before the curve's value date 2026-12-21"},
        {"default probabilities before the value date",
         errorOf(queryMany(h, &eng::CreditCurve::defaultProbability, {m.valueDate - 1})),
         "dates[0]: 2026-12-20 is before the curve's value date 2026-12-21"},
        {"hazard rates before the value date",
         errorOf(queryMany(h, &eng::CreditCurve::hazardRate, {m.valueDate + 9, m.valueDate - 9})),
         "dates[1]: 2026-12-12 is before the curve's value date 2026-12-21"},
        // A day past the last, where a hazard rate's day after would overflow.
        {"hazard rate at the largest day count",
         errorOf(h.hazardRate(std::numeric_limits<TDate>::max())), "dates: 5881211-07-12, after 9999-12-31"},
        {"survivals past the last date",
         errorOf(queryMany(h, &eng::CreditCurve::survival, {m.valueDate, ZelcdsDate(9999, 12, 31) + 1})),
         "dates[1]: 10000-01-01, after 9999-12-31"},
        {"discount past the last date", errorOf(z.discount(ZelcdsDate(9999, 12, 31) + 1)),
         "dates: 10000-01-01, after 9999-12-31"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error.kind, Kind::InvalidArgument);
        // Compares a prefix, so a message may go on past the expected text. A message shorter than
        // that text is not an error for substr, which returns what there is, and the comparison
        // then fails.
        EXPECT_EQ(c.error.message.substr(0, std::string(c.expected).size()), c.expected)
            << c.error.message;
    }
}

// A failure carries the library's lines of its own call: not those of an
// earlier failure, and nothing reaches stdout, the ring or the log file.
TEST(EngineCurves, LibraryFailuresCarryTheirOwnCallsLinesOnly) {
    const EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    std::string first, second;
    // An ASSERT inside this lambda leaves the lambda and not the test. The strings it had yet to
    // fill stay empty, and the searches below then fail as well.
    const std::string out = nurvtest::capturedStdout([&] {
        // Spreads no hazard rate can match: a negative forward at every recovery.
        auto h = eng::CreditCurve::build(z, m.effectiveDate, {0.05, 0.001},
                                         {m.spreadDates[0], m.spreadDates[4]}, 0.4);
        ASSERT_FALSE(h.ok());
        EXPECT_EQ(h.error().kind, Kind::CurveBuild);
        first = h.error().message;
        eng::Conventions noCalendar;
        noCalendar.rateCalendar = "/no/such/calendar/file";
        auto z2 = eng::RateCurve::build(m.valueDate, m.rates, m.rateDates, 6, noCalendar);
        ASSERT_FALSE(z2.ok());
        EXPECT_EQ(z2.error().kind, Kind::CurveBuild);
        second = z2.error().message;
    });
    EXPECT_EQ(out, "");
    EXPECT_NE(first.find("credit curve: no curve for recovery rates from 0.4 to "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("\nZelcdsCleanSpreadCurve: Failed."), std::string::npos) << first;
    // The 41 attempts fail alike, so their lines come once.
    EXPECT_EQ(nurvtest::countOf(first, "ZelcdsCleanSpreadCurve: Failed."), 1) << first;
    EXPECT_NE(second.find("rate curve: no spot date for 2026-12-21"), std::string::npos) << second;
    EXPECT_NE(second.find("/no/such/calendar/file"), std::string::npos) << second;
    // The second failure may name its calendar file but must hold nothing from the spread
    // bootstrap that failed before it.
    EXPECT_EQ(second.find("ZelcdsCleanSpreadCurve"), std::string::npos) << second;
    // The log file is looked at only when the environment names one. The check is that the file
    // does not exist, so it must also be absent before the run starts.
    const char *logFile = std::getenv("ZELCDS_LOG_FILE");
    if (logFile != nullptr) EXPECT_FALSE(nurvtest::fileExists(logFile));
}

// Inverted quotes at a recovery near 1: the second tenor needs a negative
// forward hazard until the recovery is low enough, so the retry steps down.
TEST(EngineCurves, RecoveryRetryMatchesTheCreditCurveRoutine) {
    EngineMarket m;
    m.spreads = {0.0500, 0.0400, 0.0420, 0.0440, 0.0460, 0.0480, 0.0500, 0.0520};
    // Dropping the first end date and adding a later one at the back keeps eight dates, in order,
    // for the eight quotes.
    m.spreadDates.erase(m.spreadDates.begin());
    m.spreadDates.push_back(ZelcdsDate(2037, 12, 20));
    m.recovery = 0.98;
    const eng::RateCurve z = m.rateCurve();
    const eng::CreditCurve h = m.creditCurve(z);
    // The curve keeps two recoveries: the one asked for, which stays 0.98, and the lower one its
    // bootstrap succeeded with. The build counts as a success, yet the lines of the failed
    // attempts remain readable in fallbackLog().
    EXPECT_TRUE(h.recoveryFellBack());
    EXPECT_LT(h.recoveryUsed(), h.recovery());
    EXPECT_EQ(h.recovery(), 0.98);
    EXPECT_NE(h.fallbackLog().find("ZelcdsCleanSpreadCurve: Failed."), std::string::npos);

    // The application routine is given the same 0.98 and has to step down by itself to the same
    // recovery, or the two curves would differ in their bits.
    ZelcdsCurvePtr app(build_credit_spread_par_curve(m.valueDate, z.curve(), m.effectiveDate,
                                                     m.spreads.data(), m.spreadDates.data(),
                                                     m.recovery, 0));
    EXPECT_TRUE(sameCurve(app.get(), h.curve()));
    // The recovery used is the highest on the 0.01 grid that bootstraps.
    auto atUsed = h.withRecovery(h.recoveryUsed());
    ASSERT_TRUE(atUsed.ok());
    EXPECT_FALSE(atUsed->recoveryFellBack());
    EXPECT_TRUE(sameCurve(atUsed->curve(), h.curve()));
    // One step higher has to fall back again, so the retry stopped at the first recovery that
    // works and did not overshoot. The sum stays below 1, as the recovery used is already under
    // 0.98.
    auto above = h.withRecovery(h.recoveryUsed() + 0.01);
    ASSERT_TRUE(above.ok());
    EXPECT_TRUE(above->recoveryFellBack());
}

// Bumped and shifted copies are the curves the application routines build
// from the changed inputs.
TEST(EngineCurves, RebuiltCopiesAreTheRoutinesCurvesOnTheChangedInputs) {
    const EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    const eng::CreditCurve h = m.creditCurve(z);
    // The cases and their rebuilds both bump through this helper, so the two sides receive
    // identical doubles; a sum formed in another way could differ in the last bit and break the
    // exact comparison.
    auto bumped = [](std::vector<double> v, double by) {
        for (double &x : v) x += by;
        return v;
    };

    // The plain fields hold the changed inputs for the application routines, while rebuild reaches
    // the same state from the existing curves. It is a function so that it runs inside the loop,
    // under its own trace, and not while the table is filled.
    struct Case {
        const char *what;
        TDate valueDate;
        std::vector<double> rates, spreads;
        double recovery;
        std::function<eng::Expected<eng::CreditCurve>()> rebuild;
    };
    const Case cases[] = {
        {"rates + 1bp", m.valueDate, bumped(m.rates, 1e-4), m.spreads, m.recovery,
         [&] {
             // z1 is gone when the lambda returns, yet the test later reads the rate curve back
             // through the rebuilt credit curve, so that curve must not depend on this local.
             auto z1 = z.withRates(bumped(m.rates, 1e-4));
             return h.rebuiltOn(z1.value());
         }},
        {"spreads + 1bp", m.valueDate, m.rates, bumped(m.spreads, 1e-4), m.recovery,
         [&] { return h.withSpreads(bumped(m.spreads, 1e-4)); }},
        {"recovery + 0.01", m.valueDate, m.rates, m.spreads, m.recovery + 0.01,
         [&] { return h.withRecovery(m.recovery + 0.01); }},
        {"value date + 1 day", m.valueDate + 1, m.rates, m.spreads, m.recovery,
         [&] {
             auto z1 = z.withValueDate(m.valueDate + 1);
             return h.rebuiltOn(z1.value());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto rebuilt = c.rebuild();
        ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message;
        // Both curves are built again from the raw inputs, the rate curve first because the credit
        // routine discounts on it. Comparing the rate curves as well tells a wrong rebuild of the
        // rates from a wrong bootstrap of the spreads.
        ZelcdsCurvePtr zApp(
            BuildExampleZeroCurve(c.valueDate, c.rates.data(), m.rateDates.data(), 0));
        ZelcdsCurvePtr hApp(build_credit_spread_par_curve(c.valueDate, zApp.get(), m.effectiveDate,
                                                          c.spreads.data(), m.spreadDates.data(),
                                                          c.recovery, 0));
        EXPECT_TRUE(sameCurve(zApp.get(), rebuilt->rateCurve().curve()));
        EXPECT_TRUE(sameCurve(hApp.get(), rebuilt->curve()));
        EXPECT_EQ(rebuilt->valueDate(), c.valueDate);
        EXPECT_EQ(rebuilt->recovery(), c.recovery);
        EXPECT_EQ(rebuilt->endDates(), m.spreadDates);
    }
    // The original is untouched by its copies.
    EXPECT_EQ(h.spreads(), m.spreads);
    EXPECT_EQ(z.rates(), m.rates);
}

// Deposits are simple Act/360 rates from the spot date, so the curve must
// give back 1 / (1 + r·days/360) at each deposit's maturity, whatever the
// ladder's shape.
TEST(EngineCurves, LaddersOfAnyShapeRepriceTheirDeposits) {
    const EngineMarket m;
    struct Ladder {
        const char *what;
        std::vector<double> rates;
        std::vector<TDate> dates;
        int deposits;
    };
    const std::vector<TDate> &d = m.rateDates;
    // The shapes cover the usual ladder, one with fewer of both kinds, one with no swap at all,
    // and a single instrument. In the last two the deposit count equals the number of rates, the
    // upper end of the permitted range.
    const Ladder ladders[] = {
        {"6 + 9", m.rates, d, 6},
        {"3 deposits + 4 swaps",
         {0.0195, 0.0201, 0.0215, 0.0222, 0.0230, 0.0246, 0.0280},
         {d[0], d[2], d[5], d[6], d[7], d[9], d[14]},
         3},
        {"deposits only", {0.0195, 0.0198, 0.0201}, {d[0], d[1], d[2]}, 3},
        {"one deposit", {0.02}, {d[3]}, 1},
    };
    for (const Ladder &l : ladders) {
        SCOPED_TRACE(l.what);
        auto z = eng::RateCurve::build(m.valueDate, l.rates, l.dates, l.deposits);
        ASSERT_TRUE(z.ok()) << z.error().message;
        EXPECT_EQ(z->spotDate(), ZelcdsDate(2026, 12, 23));
        EXPECT_EQ(z->deposits(), l.deposits);
        // Days run from spot and not from the value date, two days earlier. A 2% deposit of 90
        // days, for instance, has to give 1 / (1 + 0.02 * 90 / 360) = 1 / 1.005, or about 0.99502.
        for (int i = 0; i < l.deposits; ++i) {
            const double days = l.dates[i] - z->spotDate();
            auto df = z->discount(l.dates[i]);
            ASSERT_TRUE(df.ok());
            EXPECT_NEAR(*df, 1.0 / (1.0 + l.rates[i] * days / 360.0), 1e-14) << "deposit " << i;
        }
        // Discount factors fall with maturity on these positive rates.
        auto near = z->discount(l.dates.front()), far = z->discount(l.dates.back());
        ASSERT_TRUE(near.ok() && far.ok());
        EXPECT_LT(*far, 1.0);
        // Not strict, because the ladder of one deposit has the same date at both ends.
        EXPECT_LE(*far, *near);
    }
}

// Rolling forward from these weekends would cross into the next month, so the maturity goes back
// instead: Saturday 2028-09-30 would become Monday 2 October and has to become Friday 29
// September.
TEST(EngineCurves, SwapsMaturingOnAMonthEndWeekendStayInTheirMonth) {
    const EngineMarket m;
    const struct {
        int index;
        TDate given, rolled, following;
    } swaps[] = {
        {6, ZelcdsDate(2028, 9, 30), ZelcdsDate(2028, 9, 29), ZelcdsDate(2028, 10, 2)},  // Saturday
        {8, ZelcdsDate(2030, 11, 30), ZelcdsDate(2030, 11, 29), ZelcdsDate(2030, 12, 2)},
        {10, ZelcdsDate(2032, 10, 31), ZelcdsDate(2032, 10, 29), ZelcdsDate(2032, 11, 1)},  // Sunday
    };
    std::vector<TDate> dates = m.rateDates;
    // The replaced positions start at 6, behind the six deposits of the ladder, so the dates being
    // rolled are swap maturities.
    for (const auto &s : swaps) dates[s.index] = s.given;
    auto z = eng::RateCurve::build(m.valueDate, m.rates, dates);
    ASSERT_TRUE(z.ok()) << z.error().message;
    std::vector<TDate> points;
    for (const eng::CurvePoint &p : z->points()) points.push_back(p.date);
    auto has = [&](TDate d) { return std::find(points.begin(), points.end(), d) != points.end(); };
    for (const auto &s : swaps) {
        SCOPED_TRACE(s.index);
        EXPECT_TRUE(has(s.rolled));
        // Finding the rolled date is not enough: a curve could hold it and still carry a point on
        // the unadjusted weekend or on the following Monday.
        EXPECT_FALSE(has(s.given) || has(s.following));
    }
}

TEST(EngineCurves, ADiscountFactorBeyondADoubleIsAPricingErrorNotInfinity) {
    // At -10% for eight thousand years the factor is e^800.
    const EngineMarket m;
    auto z = eng::RateCurve::build(m.valueDate, std::vector<double>(m.rates.size(), -0.1),
                                   m.rateDates);
    ASSERT_TRUE(z) << z.error().message;
    const TDate last = ZelcdsDate(9999, 12, 31);
    // The same curve still answers for 2100, where the factor is large but well within range, so
    // the refusal below belongs to the date asked for and not to negative rates as such.
    auto near = z->discount(ZelcdsDate(2100, 1, 1));
    ASSERT_TRUE(near);
    EXPECT_TRUE(std::isfinite(*near) && *near > 1.0);
    // A double overflows a little below e^710, so e^800 becomes infinity. The single query and the
    // many-date query must both turn that into a Pricing error with the same message, and the good
    // date placed first in the second must not hide the bad one.
    for (const eng::Error &e : {errorOf(z->discount(last)),
                                errorOf(queryMany(*z, &eng::RateCurve::discount, {m.valueDate, last}))}) {
        EXPECT_EQ(e.kind, Kind::Pricing);
        EXPECT_EQ(e.message, "discount factor at 9999-12-31 is not finite: inf");
    }
    // The zero rate at that date is still given, since the rate itself is of ordinary size even
    // where the factor it implies is too large to hold.
    auto rate = z->zeroRate(last);
    ASSERT_TRUE(rate);
    EXPECT_LT(*rate, -0.09);
}

TEST(EngineCurves, QueriesAgreeWithEachOtherAndWithTheCurvesDefinition) {
    const EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    const eng::CreditCurve h = m.creditCurve(z);
    std::vector<TDate> dates;
    // Starts the day after spot, so the time in the zero-rate check is positive throughout, and
    // steps by 97 days to the end of 2037 to sample the curve between its points as well as near
    // them.
    for (TDate d = m.valueDate + 3; d < ZelcdsDate(2038, 1, 1); d += 97) dates.push_back(d);
    const size_t n = dates.size();
    std::vector<double> df(n), zr(n), q(n), pd(n), hz(n);
    ASSERT_TRUE(z.discount(dates.data(), n, df.data()).ok());
    ASSERT_TRUE(z.zeroRate(dates.data(), n, zr.data()).ok());
    ASSERT_TRUE(h.survival(dates.data(), n, q.data()).ok());
    ASSERT_TRUE(h.defaultProbability(dates.data(), n, pd.data()).ok());
    ASSERT_TRUE(h.hazardRate(dates.data(), n, hz.data()).ok());
    for (size_t i = 0; i < n; ++i) {
        // Exact equality, with no tolerance: asking for one date or for many must come to the same
        // double.
        EXPECT_EQ(*z.discount(dates[i]), df[i]);
        EXPECT_EQ(*h.hazardRate(dates[i]), hz[i]);
        // Gives the zero rate its meaning: continuously compounded, on days over 365 counted from
        // spot. A rate counted from the value date would miss by two days of interest.
        EXPECT_NEAR(std::exp(-zr[i] * (dates[i] - z.spotDate()) / 365.0), df[i], 1e-15);
        EXPECT_EQ(q[i] + pd[i], 1.0);
        // Strictly falling survival needs a positive hazard rate between neighbouring sample
        // dates.
        if (i > 0) EXPECT_LT(q[i], q[i - 1]);
    }
    // On (point k-1, point k] the hazard rate is the constant that takes the
    // survival from one point to the next, and the point's own rate is it.
    const auto points = h.points();
    ASSERT_EQ(points.size(), m.spreads.size());
    for (size_t k = 0; k < points.size(); ++k) {
        const TDate a = k == 0 ? m.valueDate : points[k - 1].date, b = points[k].date;
        // Survival falls as exp(-h * t) within a segment, so h is minus the log of the ratio over
        // the time in years. From 0.99 to 0.97 in 365 days it is -ln(0.97 / 0.99), about 0.0204.
        // The first segment has no point before it and starts at the value date.
        const double expected = -std::log(*h.survival(b) / *h.survival(a)) / ((b - a) / 365.0);
        // Tries the first day, the middle and the last day of the segment. The previous point's
        // own date is left out because it belongs to the segment before. The casts give the braced
        // list a single type.
        for (TDate d : {(TDate)(a + 1), (TDate)(a + (b - a) / 2), b})
            EXPECT_NEAR(*h.hazardRate(d), expected, 1e-9 * expected) << "segment " << k;
        EXPECT_EQ(points[k].rate, *h.hazardRate(b)) << k;
        // The day after a point must already use the next segment's rate, which places the step on
        // the right side of the date. The last point has no next segment to differ from, so it is
        // skipped.
        if (k + 1 < points.size()) EXPECT_NE(*h.hazardRate(b + 1), points[k].rate) << k;
    }
}

}  // namespace
