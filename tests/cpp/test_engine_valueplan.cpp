// The legs' plan a Cds keeps from one value() to the next: on any market it
// gives what a run of the contract's own gives, whichever market the plan
// was made on, and on any number of threads valuing one Cds at once.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/calendar.h"
#include "engine/cds.h"
#include "engine_fixture.h"
#include "nurv/context.h"
#include "support.h"

namespace {

using nurvtest::EngineMarket;
namespace eng = nurv::engine;

// A market as the table varies it: zero rates, so that a rate, a date and
// the value date can each move alone, and the contract's conventions.
struct Market {
    EngineMarket m;
    std::vector<double> zeroRates = m.rates;
    bool bootstrapped = false;  // the rate curve from instruments instead
    eng::Conventions contract = m.conventions;

    eng::RateCurve rateCurve() const {
        if (bootstrapped) return m.rateCurve();
        auto z = eng::RateCurve::fromZeroRates(m.valueDate, m.rateDates, zeroRates, m.conventions);
        EXPECT_TRUE(z.ok()) << (z ? "" : z.error().message);
        return std::move(z).value();
    }
    eng::CreditCurve creditCurve(const eng::RateCurve &z) const {
        auto h = eng::CreditCurve::build(z, m.effectiveDate, m.spreads, m.spreadDates, m.recovery,
                                         &contract);
        EXPECT_TRUE(h.ok()) << (h ? "" : h.error().message);
        return std::move(h).value();
    }
};

std::vector<double> valuesOf(const eng::Valuation &v) { return {v.dirty, v.clean, v.accrued}; }

// Through a run of its own: the prices a value() without a kept plan makes.
std::vector<double> inARun(const eng::Cds &cds, const eng::RateCurve &z,
                           const eng::CreditCurve &h) {
    ZelcdsRunContext run;
    auto v = eng::value(cds, z, h, &run);
    EXPECT_TRUE(v.ok()) << (v ? "" : v.error().message);
    return v ? valuesOf(*v) : std::vector<double>{};
}

std::vector<double> kept(const eng::Cds &cds, const eng::RateCurve &z, const eng::CreditCurve &h) {
    auto v = eng::value(cds, z, h);
    EXPECT_TRUE(v.ok()) << (v ? "" : v.error().message);
    return v ? valuesOf(*v) : std::vector<double>{};
}

struct Change {
    const char *what;
    std::function<void(eng::Cds &, Market &)> apply;
    // For both markets, where the change needs another starting point.
    std::function<void(Market &)> start = nullptr;
    // That what changed is all that changed, where more could have.
    std::function<void(const eng::CreditCurve &before, const eng::CreditCurve &after)> alone =
        nullptr;
};

// The same value date and points, to the bit, but maybe the basis.
bool samePoints(const TCurve *a, const TCurve *b) {
    if (a->fValueDate != b->fValueDate || a->fNumItems != b->fNumItems) return false;
    for (int i = 0; i < a->fNumItems; ++i)
        if (a->fArray[i].fDate != b->fArray[i].fDate ||
            std::memcmp(&a->fArray[i].fRate, &b->fArray[i].fRate, sizeof(double)) != 0)
            return false;
    return true;
}

void sameContractDates(const eng::CreditCurve &a, const eng::CreditCurve &b) {
    EXPECT_EQ(a.contractDates().stepIn, b.contractDates().stepIn);
    EXPECT_EQ(a.contractDates().cashSettle, b.contractDates().cashSettle);
}

// Each changes one thing the prices depend on (the plan too, down to the
// spread); the last ones change only values the plan does not hold.
const Change kChanges[] = {
    {"maturity", [](eng::Cds &c, Market &) { c.maturity = ZelcdsDate(2031, 9, 20); }},
    {"accrual start", [](eng::Cds &c, Market &) { c.accrualStart = ZelcdsDate(2026, 9, 20); }},
    {"coupon", [](eng::Cds &c, Market &) { c.couponBps = 500.0; }},
    {"step-in date", [](eng::Cds &, Market &k) { k.contract.stepInLag = "2D"; }},
    {"cash-settlement date", [](eng::Cds &, Market &k) { k.contract.cashSettleLag = "5B"; }},
    {"coupon interval", [](eng::Cds &, Market &k) { k.contract.couponInterval = "6M"; }},
    {"fee day count", [](eng::Cds &, Market &k) { k.contract.dayCount = "Act/365F"; }},
    // A holiday on the June 2027 coupon date (a Monday) moves that payment.
    {"contract calendar",
     [](eng::Cds &, Market &k) {
         static const eng::Calendar holiday =
             eng::Calendar::fromHolidays("one holiday", {ZelcdsDate(2027, 6, 21)}).value();
         k.contract.contractCalendar = holiday.key();
     }},
    // Today a day later and every lag a day shorter: the same spot, so the
    // same bootstrapped rate curve, and the same step-in and cash settlement.
    {"today alone",
     [](eng::Cds &, Market &k) {
         k.m.valueDate += 1;
         k.m.conventions.spotLag = "1D";
         k.contract.stepInLag = "0D";
         k.contract.cashSettleLag = "2D";
     },
     [](Market &k) { k.bootstrapped = true; },
     [](const eng::CreditCurve &a, const eng::CreditCurve &b) {
         const TCurve *za = a.rateCurve().curve(), *zb = b.rateCurve().curve();
         EXPECT_TRUE(samePoints(za, zb) && za->fRateBasis == zb->fRateBasis);
         sameContractDates(a, b);
     }},
    // A zero curve's value date is today.
    {"today and the rate curve's value date",
     [](eng::Cds &, Market &k) {
         k.m.valueDate += 1;
         k.contract.stepInLag = "0D";
         k.contract.cashSettleLag = "2D";
     }},
    {"one zero rate", [](eng::Cds &, Market &k) { k.zeroRates[7] += 1e-4; }},
    {"one bootstrapped rate", [](eng::Cds &, Market &k) { k.m.rates[7] += 1e-4; },
     [](Market &k) { k.bootstrapped = true; }},
    {"one rate point date", [](eng::Cds &, Market &k) { k.m.rateDates[7] += 1; }},
    // A zero curve through a bootstrapped one's points, today its time zero:
    // its rates read as continuous, not annual.
    {"the rate curve's basis alone",
     [](eng::Cds &, Market &k) {
         const eng::RateCurve bootstrapped = k.rateCurve();
         const TCurve *c = bootstrapped.curve();
         k.m.rateDates.clear();
         k.zeroRates.clear();
         for (int i = 0; i < c->fNumItems; ++i) {
             k.m.rateDates.push_back(c->fArray[i].fDate);
             k.zeroRates.push_back(c->fArray[i].fRate);
         }
         k.bootstrapped = false;
     },
     [](Market &k) {
         k.bootstrapped = true;
         k.m.conventions.spotLag = "0D";
     },
     [](const eng::CreditCurve &a, const eng::CreditCurve &b) {
         const TCurve *za = a.rateCurve().curve(), *zb = b.rateCurve().curve();
         EXPECT_TRUE(samePoints(za, zb) && za->fRateBasis != zb->fRateBasis);
         sameContractDates(a, b);
     }},
    {"one credit point date", [](eng::Cds &, Market &k) { k.m.spreadDates[3] += 1; }},
    {"one spread", [](eng::Cds &, Market &k) { k.m.spreads[3] += 1e-4; }},
    {"recovery", [](eng::Cds &, Market &k) { k.m.recovery = 0.25; }},
    {"notional and side",
     [](eng::Cds &c, Market &) {
         c.notional = 3e6;
         c.side = eng::Side::Sell;
     }},
};

// A Cds valued on one market and then, its plan kept, on a market (or with
// terms) differing in one field gives the changed contract's own values; and
// back on the first market, its first values.
TEST(EngineValuePlan, AKeptPlanAnswersOnlyForWhatItWasMadeFor) {
    for (const Change &change : kChanges) {
        SCOPED_TRACE(change.what);
        Market base;
        if (change.start) change.start(base);
        const eng::RateCurve z0 = base.rateCurve();
        const eng::CreditCurve h0 = base.creditCurve(z0);
        const std::vector<double> before = inARun(base.m.trade, z0, h0);
        eng::Cds cds = base.m.trade;
        // Twice: a contract keeps its plan from its second valuation on.
        ASSERT_TRUE(nurvtest::allSameBits(kept(cds, z0, h0), before));
        ASSERT_TRUE(nurvtest::allSameBits(kept(cds, z0, h0), before));
        ASSERT_NE(cds.plan.load(), nullptr);
        Market other = base;
        change.apply(cds, other);
        const eng::RateCurve z = other.rateCurve();
        const eng::CreditCurve h = other.creditCurve(z);
        if (change.alone) change.alone(h0, h);
        const std::vector<double> expected = inARun(cds, z, h);
        // The change matters, so a plan that answered for it would show.
        EXPECT_FALSE(nurvtest::allSameBits(expected, before));
        EXPECT_TRUE(nurvtest::allSameBits(kept(cds, z, h), expected));
        EXPECT_TRUE(nurvtest::allSameBits(kept(cds, z, h), expected));
        cds = base.m.trade;  // the terms only: the plan stays
        EXPECT_TRUE(nurvtest::allSameBits(kept(cds, z0, h0), before));
    }
}

// The plans every market's contract keeps give what their runs give, the
// first time and every time after, on curves built anew or the same.
TEST(EngineValuePlan, EveryMarketValuesAsItsRunAgainAndAgain) {
    for (const EngineMarket &m : nurvtest::engineMarkets()) {
        SCOPED_TRACE(m.label);
        const eng::RateCurve z = m.rateCurve();
        const eng::CreditCurve h = m.creditCurve(z);
        const std::vector<double> expected = inARun(m.trade, z, h);
        const eng::Cds cds = m.trade;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(nurvtest::allSameBits(kept(cds, z, h), expected));
        const eng::RateCurve zAgain = m.rateCurve();
        EXPECT_TRUE(nurvtest::allSameBits(kept(cds, zAgain, m.creditCurve(zAgain)), expected));
    }
}

// A plan is kilobytes: a contract valued once keeps none; from its second
// valuation on, on any market, it keeps one.
TEST(EngineValuePlan, AContractKeepsAPlanFromItsSecondValuationOn) {
    const EngineMarket m = nurvtest::engineMarkets().front();
    const eng::RateCurve z0 = m.rateCurve();
    const eng::CreditCurve h0 = m.creditCurve(z0);
    // Another market: rates 1bp higher on the same dates.
    std::vector<double> higher = z0.rates();
    for (double &r : higher) r += 1e-4;
    const eng::RateCurve z1 = z0.withRates(higher).value();
    const eng::CreditCurve h1 = h0.rebuiltOn(z1).value();
    const eng::Cds cds = m.trade;
    ASSERT_TRUE(nurvtest::allSameBits(kept(cds, z0, h0), inARun(cds, z0, h0)));
    EXPECT_EQ(cds.plan.load(), nullptr);
    ASSERT_TRUE(nurvtest::allSameBits(kept(cds, z1, h1), inARun(cds, z1, h1)));
    EXPECT_NE(cds.plan.load(), nullptr) << "valued again, on another market";
    ASSERT_TRUE(nurvtest::allSameBits(kept(cds, z0, h0), inARun(cds, z0, h0)));
    const eng::Cds copy = cds;
    EXPECT_EQ(copy.plan.load(), nullptr);
    ASSERT_TRUE(nurvtest::allSameBits(kept(copy, z1, h1), inARun(copy, z1, h1)));
    EXPECT_EQ(copy.plan.load(), nullptr) << "a copy starts afresh";
}

// Threads valuing one Cds, each on markets of its own in turn, so that the
// plan it keeps is another market's as often as not.
TEST(EngineValuePlan, ThreadsValuingOneCdsOnDifferentMarketsEachGetTheirRunsValues) {
    const std::vector<EngineMarket> markets = nurvtest::engineMarkets();
    const eng::Cds cds = markets[0].trade;
    std::vector<eng::RateCurve> rates;
    std::vector<eng::CreditCurve> credit;
    std::vector<std::vector<double>> expected;
    for (const EngineMarket &m : markets) {
        rates.push_back(m.rateCurve());
        credit.push_back(m.creditCurve(rates.back()));
    }
    for (size_t i = 0; i < markets.size(); ++i)
        expected.push_back(inARun(cds, rates[i], credit[i]));

    constexpr int kThreads = 8, kRounds = 50;
    std::vector<int> mismatches(kThreads, 0);
    nurvtest::onThreadsAtOnce(kThreads, [&](int t) {
        for (int r = 0; r < kRounds; ++r) {
            const size_t i = static_cast<size_t>(t + r) % markets.size();
            auto v = eng::value(cds, rates[i], credit[i]);
            if (!v || !nurvtest::allSameBits(valuesOf(*v), expected[i])) ++mismatches[t];
        }
    });
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
