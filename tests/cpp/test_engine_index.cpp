// test_engine_index.cpp -- the index engine: curves and prices on a shared run
// context equal those made alone, to the bit; the intrinsic value is the
// single names' values summed; the adjustment closes the basis; the index's
// refusals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/index.h"
#include "engine/quoting.h"
#include "engine_fixture.h"
#include "nurv/context.h"

namespace {

namespace eng = nurv::engine;
using nurvtest::EngineMarket;

// Four names of the euro market: the fixture's spreads scaled, two recoveries.
struct Basket {
    EngineMarket m;
    // Built from m's initialiser, so m must stay declared above z: members are initialised in
    // declaration order.
    eng::RateCurve z = m.rateCurve();
    std::vector<eng::CreditCurve> curves;
    // Holds addresses of elements of this object's own curves vector. A copied Basket would still
    // point into the original's curves, so the tests build one in place and use it by const
    // reference or directly.
    eng::IndexCurves pointers;

    Basket() {
        const double scale[] = {0.6, 1.0, 1.7, 3.0};
        for (int i = 0; i < 4; ++i) {
            // A copy, so each name scales the market's original spreads and not the previous
            // name's already scaled ones.
            std::vector<double> s = m.spreads;
            for (double &q : s) q *= scale[i];
            curves.push_back(
                eng::CreditCurve::build(z, m.effectiveDate, s, m.spreadDates, i == 2 ? 0.25 : 0.4)
                    .value());
        }
        // The addresses are taken only once all four curves are in place. Taken inside the loop
        // above, they would dangle when a later push_back made the vector reallocate.
        for (const auto &c : curves) pointers.push_back(&c);
    }
};

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns void and cannot stand in a
// function with a result. The message is read only on failure, when there is an error to read.
eng::CdsIndex indexOf(std::vector<eng::Constituent> c) {
    auto index = eng::CdsIndex::make(std::move(c));
    EXPECT_TRUE(index) << (index ? "" : index.error().message);
    return std::move(index).value();
}

// The weights are sums of powers of two, so they add up to 1 without rounding, and the factor left
// after a default can be compared exactly: without "b" it is 0.75.
const std::vector<eng::Constituent> kFour = {
    {"a", 0.375}, {"b", 0.25}, {"c", 0.25}, {"d", 0.125}};

TEST(EngineIndex, CurvesAndPricesOnASharedContextAreThoseMadeAlone) {
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        const eng::RateCurve z = m.rateCurve();
        // Lives outside the scale loop on purpose: each build and pricing after the first meets
        // whatever the earlier ones left in the context, and must still give the bits of a run
        // without it.
        ZelcdsRunContext shared;
        // Several curves through one context, as an index builds them.
        for (double scale : {1.0, 1.3, 0.7}) {
            std::vector<double> s = m.spreads;
            for (double &q : s) q *= scale;
            auto alone = eng::CreditCurve::build(z, m.effectiveDate, s, m.spreadDates, m.recovery);
            auto sharing = eng::CreditCurve::build(z, m.effectiveDate, s, m.spreadDates,
                                                   m.recovery, nullptr, &shared);
            ASSERT_TRUE(alone && sharing);
            const auto a = alone->points(), b = sharing->points();
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].date, b[i].date);
                EXPECT_EQ(a[i].rate, b[i].rate) << i;
            }
            auto pa = eng::unitPrices(m.trade, z, *alone);
            auto pb = eng::unitPrices(m.trade, z, *sharing, &shared);
            ASSERT_TRUE(pa && pb);
            EXPECT_EQ(pa->dirty, pb->dirty);
            EXPECT_EQ(pa->clean, pb->clean);
        }
    }
}

TEST(EngineIndex, IntrinsicIsTheWeightedSumOfTheLiveNamesValues) {
    const Basket b;
    std::vector<eng::Constituent> c = kFour;
    // Setting a final recovery is what makes a name defaulted. Here "b" leaves the live names with
    // its weight of 0.25.
    c[1].finalRecovery = 0.3;
    const eng::CdsIndex index = indexOf(c);
    EXPECT_EQ(index.factor(), 0.75);
    for (eng::Side side : {eng::Side::Buy, eng::Side::Sell}) {
        eng::Cds trade = b.m.trade;
        trade.side = side;
        auto v = eng::intrinsicValue(trade, b.z, index, b.pointers);
        ASSERT_TRUE(v) << v.error().message;
        // Summed in name order with the same products as the engine's, because the totals below
        // are compared with exact equality and floating-point addition depends on its order. The
        // weights stay the original ones; they are not rescaled to the live 0.75.
        double dirty = 0.0, clean = 0.0;
        for (size_t i = 0; i < c.size(); ++i) {
            if (c[i].defaulted()) continue;
            auto one = eng::value(trade, b.z, b.curves[i]);
            ASSERT_TRUE(one);
            EXPECT_EQ(v->byName[i].value.dirty, c[i].weight * one->dirty) << i;
            dirty += c[i].weight * one->dirty;
            clean += c[i].weight * one->clean;
        }
        EXPECT_EQ(v->total.dirty, dirty);
        EXPECT_EQ(v->total.clean, clean);
        const double s = eng::sideSign(side);
        // The loss is 1 - 0.3 = 0.7 on a weight of 0.25, so the settlement is 0.175 of the full
        // notional, with the sign opposite to sideSign. It is reported apart from the totals
        // checked above.
        EXPECT_EQ(v->byName[1].settlement, -s * (0.7 * 0.25 * trade.notional));
        EXPECT_EQ(v->byName[1].cs01, 0.0);
        EXPECT_EQ(v->byName[1].jtd, 0.0);
        EXPECT_EQ(v->settlement, v->byName[1].settlement);
    }
    // A defaulted name's curve is not read.
    eng::IndexCurves withoutIt = b.pointers;
    withoutIt[1] = nullptr;
    EXPECT_TRUE(eng::intrinsicValue(b.m.trade, b.z, index, withoutIt, false));
    // Slot 1 is still null here, yet the error names slot 0: only a live name's missing curve is
    // refused.
    withoutIt[0] = nullptr;
    auto missing = eng::intrinsicValue(b.m.trade, b.z, index, withoutIt, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "curves[0]: no credit curve for the live name 'a'");
}

TEST(EngineIndex, TheQuotedValueIsPointsUpfrontAtTheCurrentNotional) {
    const Basket b;
    const eng::Cds &t = b.m.trade;
    for (double spread : {0.0, 0.009, 0.2}) {
        auto q = eng::quotedValue(t, b.z, 0.75, {spread, 0.4});
        auto u = eng::pointsUpfront(spread, b.z, t.maturity, t.accrualStart, t.couponBps, 0.4);
        ASSERT_TRUE(q && u);
        EXPECT_EQ(q->upfront, *u);
        // The upfront applies to the notional still live. For example, 0.02 upfront on 10,000,000
        // at a factor of 0.75 is 150,000 in size. The grouping of the product matters, since the
        // comparison is exact.
        EXPECT_EQ(q->value.clean, -*u * (t.notional * 0.75) * eng::sideSign(t.side));
    }
}

TEST(EngineIndex, TheAdjustmentClosesTheBasisEitherWay) {
    const Basket b;
    std::vector<eng::Constituent> c = kFour;
    c[3].finalRecovery = 0.4;
    const eng::CdsIndex index = indexOf(c);
    for (auto method : {eng::Adjustment::Multiplicative, eng::Adjustment::Additive}) {
        for (double quote : {0.0085, 0.02}) {
            auto a = eng::adjustToQuote(b.m.trade, b.z, index, b.pointers, {quote, 0.4}, method);
            ASSERT_TRUE(a) << a.error().message;
            // Revalued on the adjusted curves, apart from the search.
            auto v = eng::intrinsicValue(b.m.trade, b.z, index,
                                         {&*a->curves[0], &*a->curves[1], &*a->curves[2], nullptr},
                                         false);
            ASSERT_TRUE(v);
            // The tolerance scales with the trade's full notional, not with the 0.875 still live.
            EXPECT_LE(std::fabs(v->total.clean - a->quoted.value.clean),
                      eng::kAdjustmentAccuracy * b.m.trade.notional);
            EXPECT_FALSE(a->curves[3].has_value());
            // The factor's meaning depends on the method: a ratio or a shift in spread. A first
            // spread of 0.006 becomes 0.0066 under a multiplicative 1.1, and 0.007 under an
            // additive 0.001.
            const double q0 = b.curves[0].spreads()[0], moved = a->curves[0]->spreads()[0];
            EXPECT_EQ(moved, method == eng::Adjustment::Multiplicative ? q0 * a->factor
                                                                       : q0 + a->factor);
        }
    }
    // Out of reach: above every factor of the range; below the additive floor (no spread < 0).
    auto far = eng::adjustToQuote(b.m.trade, b.z, index, b.pointers, {2.0, 0.4},
                                  eng::Adjustment::Multiplicative);
    ASSERT_FALSE(far);
    const std::string farPrefix =
        "quoted_spread: 2: no multiplicative factor in [0.1, 10] makes the intrinsic value the "
        "quoted value ";
    // rfind from position 0 gives 0 only if the message starts with the prefix; the computed
    // values after it are left unchecked.
    EXPECT_EQ(far.error().message.rfind(farPrefix, 0), 0u) << far.error().message;
    auto low = eng::adjustToQuote(b.m.trade, b.z, index, b.pointers, {0.001, 0.4},
                                  eng::Adjustment::Additive);
    ASSERT_FALSE(low);
    EXPECT_NE(low.error().message.find("no additive spread in [-0.00185999"), std::string::npos)
        << low.error().message;
}

TEST(EngineIndex, ABadIndexIsRefusedNamingTheEntry) {
    // NaN compares false with every number, so a plain test for weight < 0 would let it through.
    const double nan = std::nan("");
    const struct {
        std::vector<eng::Constituent> constituents;
        const char *message;
    } cases[] = {
        {{}, "constituents: an index needs at least one name"},
        {{{"a", 0.5}, {"b", 0.4}}, "weights: they sum to 0.9, not 1"},
        {{{"a", 0.5}, {"a", 0.5}}, "constituents[1]: 'a' appears twice"},
        {{{"", 1.0}}, "constituents[0]: an empty name"},
        {{{"a", nan}, {"b", 1.0}}, "weights[0]: nan is not a finite weight >= 0"},
        {{{"a", 0.5}, {"b", 0.5, -0.1}}, "defaulted['b']: -0.1 is not a recovery in [0, 1]"},
    };
    // Each case expects the whole message, including which entry is blamed: for a duplicate it is
    // the second occurrence, index 1, and for the NaN weight it is the entry itself, not the sum
    // it spoils.
    for (const auto &c : cases) {
        auto index = eng::CdsIndex::make(c.constituents);
        ASSERT_FALSE(index) << c.message;
        EXPECT_EQ(index.error().message, c.message);
        EXPECT_EQ(index.error().kind, eng::Error::Kind::InvalidArgument);
    }
}

}  // namespace
