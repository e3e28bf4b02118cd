// The engine against the all-in-one runs: on the same inputs its curves are the
// application routines' curves and its values the all-in-one headline, bit
// for bit; its credit curve reprices its own quotes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/zerocurve.h"
#include "engine/conventions.h"
#include "engine/detail.h"
#include "engine_fixture.h"
#include "facade/risk.h"
#include "market_fixture.h"
#include "nurv/cdsprice.h"
#include "nurv/daycount.h"
#include "support.h"

namespace {

using nurvtest::ddmmyyyy;
using nurvtest::EngineMarket;
namespace eng = nurv::engine;

// Builds curves and values on fixture markets and holds them against the application routines, the
// library's own price call or an identity the figures must satisfy. A market yields its rate
// curve, the credit curve is built on that, and the valuation reads both; allInOne() sends the
// same inputs down the other path, with dates as text. Where two paths must agree exactly, doubles
// go through bits(), which tells 0.0 from -0.0; identities reached through a solve get a tolerance
// instead. Further tests cover overflow, settlement dates under two sets of conventions and the
// number texts in messages.
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The asserts leave only this helper, so the calling test goes on after a failure. The null checks
// come before the first field access, and the item count is settled before the loop, which could
// otherwise read past the shorter array.
void expectSameCurve(const TCurve *expected, const TCurve *actual) {
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->fValueDate, expected->fValueDate);
    // Basis and day count matter as much as the points: the same rate under another basis gives
    // another discount factor.
    EXPECT_EQ(bits(actual->fRateBasis), bits(expected->fRateBasis));
    EXPECT_EQ(actual->fDayCount, expected->fDayCount);
    ASSERT_EQ(actual->fNumItems, expected->fNumItems);
    for (int i = 0; i < expected->fNumItems; ++i) {
        EXPECT_EQ(actual->fArray[i].fDate, expected->fArray[i].fDate) << "point " << i;
        EXPECT_EQ(bits(actual->fArray[i].fRate), bits(expected->fArray[i].fRate)) << "point " << i;
    }
}

// Runs the all-in-one on the market's own inputs. The tests read run[0] as dirty, clean and
// accrued, and run[2] as the par spread of the one requested tenor, 5Y. The coupon goes in as
// basis points, the spreads as fractions.
std::vector<std::vector<double>> allInOne(const EngineMarket &m, bool tenorLadder) {
    const std::string value = ddmmyyyy(m.valueDate), effective = ddmmyyyy(m.effectiveDate),
                      maturity = ddmmyyyy(m.trade.maturity),
                      accrual = ddmmyyyy(m.trade.accrualStart);
    const int buy = m.trade.side == eng::Side::Buy ? 1 : 0;
    const std::vector<std::string> none;
    // This variant takes no rate dates, so m.rateDates plays no part and the routine has to place
    // the rates itself.
    if (tenorLadder)
        return cds_all_in_one_exclude_ir_tenor_dates(
            value, effective, maturity, value, accrual, m.recovery, m.trade.couponBps,
            m.trade.notional, buy, m.rates, {"5Y"}, m.spreads, none, none, ddmmyyyy(m.spreadDates),
            {}, 0);
    return cds_all_in_one(value, effective, maturity, value, accrual, m.recovery, m.trade.couponBps,
                          m.trade.notional, buy, m.rates, {"5Y"}, ddmmyyyy(m.rateDates), m.spreads,
                          none, none, ddmmyyyy(m.spreadDates), {}, 0);
}

void expectHeadline(const std::vector<std::vector<double>> &run, const eng::Valuation &v) {
    ASSERT_FALSE(run.empty());
    ASSERT_GE(run[0].size(), 3u);
    // The message streams both values at the default six digits, so two that print alike can still
    // differ in their last bits.
    EXPECT_EQ(bits(v.dirty), bits(run[0][0])) << v.dirty << " vs " << run[0][0];
    EXPECT_EQ(bits(v.clean), bits(run[0][1])) << v.clean << " vs " << run[0][1];
    EXPECT_EQ(bits(v.accrued), bits(run[0][2])) << v.accrued << " vs " << run[0][2];
}

TEST(EngineValue, CurvesAreTheApplicationRoutinesCurvesBitForBit) {
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        const eng::RateCurve z = m.rateCurve();
        // The application routines get bare pointers without lengths, so the fixture's vectors
        // must be as long as those routines read.
        ZelcdsCurvePtr zApp(
            BuildExampleZeroCurve(m.valueDate, m.rates.data(), m.rateDates.data(), 0));
        expectSameCurve(zApp.get(), z.curve());

        const eng::CreditCurve h = m.creditCurve(z);
        // Built on zApp and not on z, so the application side stays independent of the engine from
        // the input rates on.
        ZelcdsCurvePtr hApp(build_credit_spread_par_curve(m.valueDate, zApp.get(), m.effectiveDate,
                                                          m.spreads.data(), m.spreadDates.data(),
                                                          m.recovery, 0));
        expectSameCurve(hApp.get(), h.curve());
        EXPECT_EQ(bits(h.recoveryUsed()), bits(m.recovery));
    }
}

TEST(EngineValue, ValueIsTheAllInOneHeadlineBitForBit) {
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        const eng::RateCurve z = m.rateCurve();
        const eng::CreditCurve h = m.creditCurve(z);
        auto v = eng::value(m.trade, z, h);
        ASSERT_TRUE(v.ok()) << v.error().message;
        expectHeadline(allInOne(m, false), *v);

        // Again, now from the plan the contract kept.
        auto onItsOwnCurve = eng::value(m.trade, h);
        ASSERT_TRUE(onItsOwnCurve.ok());
        // Without a rate curve argument the valuation uses the one h was built on, here z, so the
        // headline must not move.
        expectHeadline(allInOne(m, false), *onItsOwnCurve);
    }
}

TEST(EngineValue, TenorLadderIsTheStandardLadderOfTheFixedDateVariant) {
    const std::vector<std::string> tenors = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                             "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        auto z = eng::RateCurve::fromTenors(m.valueDate, m.rates, tenors, 6, m.conventions);
        ASSERT_TRUE(z.ok()) << z.error().message;
        EXPECT_EQ(z->tenors(), tenors);
        const eng::CreditCurve h = m.creditCurve(*z);
        auto v = eng::value(m.trade, *z, h);
        ASSERT_TRUE(v.ok()) << v.error().message;
        expectHeadline(allInOne(m, true), *v);

        std::vector<const char *> texts;
        for (const auto &t : tenors) texts.push_back(t.c_str());
        ZelcdsCurvePtr zApp(
            build_zero_interest_rate_curve(m.valueDate, m.rates.data(), texts.data(), 0));
        expectSameCurve(zApp.get(), z->curve());
    }
}

TEST(EngineValue, ParSpreadAtEachQuotedEndDateIsItsQuote) {
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        const eng::CreditCurve h = m.creditCurve(m.rateCurve());
        auto par = h.parSpreads(m.spreadDates);
        ASSERT_TRUE(par.ok()) << par.error().message;
        // Spreads are fractions, so 1e-9 allows 0.00001 basis points. The quote returns through
        // the curve the bootstrap solved for, hence a tolerance and not a comparison of bits.
        for (size_t i = 0; i < m.spreads.size(); ++i)
            EXPECT_NEAR((*par)[i], m.spreads[i], 1e-9) << "quote " << i;
    }
}

// A contract paying exactly its par spread is worth nothing clean at the
// cash-settlement date: the same identity the bootstrap solves, reached
// through the price routine instead of the par-spread routine.
TEST(EngineValue, ContractAtTheQuotedSpreadHasZeroCleanValue) {
    const EngineMarket m;
    const eng::CreditCurve h = m.creditCurve(m.rateCurve());
    for (size_t i = 0; i < m.spreads.size(); ++i) {
        // The contract shares its accrual start with the quotes, m.effectiveDate, which the
        // identity needs. A spread of 0.01 becomes a coupon of 100 basis points, and on a notional
        // of 1 the 1e-10 below equals 0.001 on ten million.
        const eng::Cds quoted{m.spreadDates[i], m.effectiveDate, m.spreads[i] * 10000.0, 1.0,
                              eng::Side::Buy};
        auto p = eng::unitPrice(quoted, h.rateCurve(), h, true);
        ASSERT_TRUE(p.ok()) << p.error().message;
        EXPECT_NEAR(*p, 0.0, 1e-10) << "quote " << i;
    }
}

TEST(EngineValue, SidesAreMirrorImagesAndAccruedIsSideless) {
    const EngineMarket m;
    const eng::CreditCurve h = m.creditCurve(m.rateCurve());
    eng::Cds buy = m.trade, sell = m.trade;
    buy.side = eng::Side::Buy;
    sell.side = eng::Side::Sell;
    auto b = eng::value(buy, h), s = eng::value(sell, h);
    ASSERT_TRUE(b.ok() && s.ok());
    EXPECT_EQ(b->dirty, -s->dirty);
    EXPECT_EQ(b->clean, -s->clean);
    // Dirty and clean change sign with the side but accrued does not, so code that gets one from
    // the other must flip the sign of accrued with the side.
    EXPECT_EQ(b->accrued, s->accrued);
    // Seasoned by one day past the 20 December roll: 2 days of a 100bp coupon
    // (accrual start to step-in, Act/360) on 1e7.
    EXPECT_NEAR(b->accrued, 0.01 * 2.0 / 360.0 * 1e7, 1e-6);
}

}  // namespace

namespace {

// The library's par spreads are the all-in-one run's par-spread entries.
TEST(EngineValue, LibraryParSpreadsAreTheAllInOneEntries) {
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        const eng::CreditCurve h = m.creditCurve(m.rateCurve());
        // The run's "5Y" is today + 5Y, modified following.
        const TDate fiveYears = nurvtest::modFollowing(nurvtest::addMonths(m.valueDate, 60));
        double par = 0.0;
        ASSERT_TRUE(h.libraryParSpreads(m.trade.accrualStart, &fiveYears, 1, &par).ok());
        const auto run = allInOne(m, false);
        // One tenor was requested, so exactly one entry must be there before [0] is read.
        ASSERT_EQ(run[2].size(), 1u);
        EXPECT_EQ(bits(par), bits(run[2][0]));
    }
}

// Values in messages read as written and back as the same double.
// Finite inputs whose value overflows a double: a Pricing error that names the
// figure and the cause, never an infinite value.
TEST(EngineValue, AValueThatIsNotFiniteIsAPricingErrorSayingWhy) {
    const EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    const eng::CreditCurve h = m.creditCurve(z);
    eng::Cds cds = m.trade;
    // Both inputs are finite. 1e300 basis points is a rate of 1e296, which leaves the price per
    // unit of notional finite; multiplying by the notional of 1e300 then passes the largest
    // double, about 1.8e308.
    cds.couponBps = 1e300;
    cds.notional = 1e300;
    auto v = eng::value(cds, z, h);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, eng::Error::Kind::Pricing);
    EXPECT_EQ(v.error().message, "dirty: -inf is not finite; the notional 1e+300 overflows it");
    // The notional stays at 1e300: with an ordinary coupon the product fits, so a huge notional
    // alone is no error.
    cds.couponBps = 100.0;
    ASSERT_TRUE(eng::value(cds, z, h));
}

TEST(EngineValue, ACashSettlementOnAMonthEndWeekendStaysInTheMonthUnderTheAllInOneRules) {
    // Wednesday 28 May 2031 + 3 days is Saturday 31 May: the all-in-one prices
    // as of Friday 30 May (following would give Monday 2 June); three business
    // days on, as the contract rules count, is Monday 2 June.
    const TDate today = ZelcdsDate(2031, 5, 28);
    const std::vector<std::string> tenors = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                             "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};
    const EngineMarket m;
    const struct {
        eng::Conventions conventions;
        // The first is the date these rules must give, the second the date the opposite rules
        // give; the two rows hold the same dates swapped.
        TDate cashSettle, other;
    } byRules[] = {{eng::presetConventions("all-in-one").value(), ZelcdsDate(2031, 5, 30),
                    ZelcdsDate(2031, 6, 2)},
                   {eng::Conventions{}, ZelcdsDate(2031, 6, 2), ZelcdsDate(2031, 5, 30)}};
    for (const auto &rules : byRules) {
        SCOPED_TRACE(rules.conventions.name);
        auto z = eng::RateCurve::fromTenors(today, m.rates, tenors, 6, rules.conventions);
        ASSERT_TRUE(z) << z.error().message;
        std::vector<TDate> ends;
        for (int y = 1; y <= 8; ++y) ends.push_back(ZelcdsDate(2031 + y, 6, 20));
        auto h = eng::CreditCurve::build(*z, ZelcdsDate(2031, 3, 20), m.spreads, ends, 0.4);
        ASSERT_TRUE(h) << h.error().message;
        const eng::Cds cds{ZelcdsDate(2036, 6, 20), ZelcdsDate(2031, 3, 20), 100, 1.0,
                           eng::Side::Buy};
        auto p = eng::unitPrices(cds, *z, *h);
        ASSERT_TRUE(p) << p.error().message;

        const TDateInterval quarterly{3, 'M', 0};
        const TStubMethod front{0, 0};
        // Prices the same contract straight through the library as of an explicit settlement date,
        // on the curves just built, so that date is all that varies between two calls. The coupon
        // goes in as 0.01, the fraction for 100 basis points.
        auto at = [&](TDate valueDate) {
            // Starting from NaN keeps a failed call that leaves the result unset from matching a
            // real price below.
            double out = NAN;
            EXPECT_EQ(ZelcdsCdsPrice(today, valueDate, today + 1, cds.accrualStart, cds.maturity,
                                     0.01, 1, &quarterly, front, DCC_ACTUAL_360, 'F', "None",
                                     z->curve(), h->curve(), 0.4, 0, &out),
                      SUCCESS);
            return out;
        };
        EXPECT_EQ(bits(p->dirty), bits(at(rules.cashSettle)));
        // Without this check the test would also pass if the settlement date had no effect on the
        // price.
        EXPECT_NE(bits(p->dirty), bits(at(rules.other)));
    }
}

TEST(EngineValue, NumbersInMessagesAreShortAndExact) {
    const double inf = std::numeric_limits<double>::infinity();
    // The cases sit on the edges of the format: 0.0001 is written out and 1.5e-5 is not;
    // 9999999999999998, the last double below 1e16, is written out and 1e16 is not. The sum 0.1 +
    // 0.2 needs 17 digits to stay distinct from 0.3.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {100.0, "100"},
        {1e7, "10000000"},
        {-250000.0, "-250000"},
        {0.0, "0"},
        {-0.0, "-0"},
        {0.0031, "0.0031"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9999999999999998.0, "9999999999999998"},
        {1e16, "1e+16"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto &c : cases) {
        const std::string text = nurv::engine::detail::formatNumber(c.value);
        EXPECT_EQ(text, c.text);
        // Reading the text back must restore every bit, the sign of -0 included. Infinities and
        // NaN are compared as text only, since a NaN's bits need not survive the trip.
        if (std::isfinite(c.value))
            EXPECT_EQ(bits(std::strtod(text.c_str(), nullptr)), bits(c.value)) << text;
    }
}

}  // namespace
