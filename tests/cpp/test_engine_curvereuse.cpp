// Rebuilt credit curves that take over the leading tenors of the curve they
// are rebuilt from: every point bit for bit the curve built from scratch on
// the same inputs, whichever input moves, on a run shared with other builds.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/creditcurve.h"
#include "engine/detail.h"
#include "engine/ratecurve.h"
#include "engine/risk.h"
#include "engine_fixture.h"
#include "nurv/context.h"
#include "support.h"

namespace eng = nurv::engine;

namespace {

// One rebuild: from the base curve on a run, and its from-scratch twin.
struct Move {
    const char *label;
    int spreadAt;     // -1: spreads as they are; else bumped there (-2: all)
    double spreadBy;  // decimal
    int rateAt;       // -1: rates as they are; else bumped there (-2: all)
    double rateBy;
    double recoveryBy = 0.0;
    int minReused = 0;  // on the euro market, at least this many tenors taken over
};

const std::vector<Move> kMoves = {
    {"quote 0 (first) +1bp", 0, 1e-4, -1, 0, 0, 0},
    {"quote 3 (middle) +1bp", 3, 1e-4, -1, 0, 0, 2},
    {"quote 7 (last) +1bp", 7, 1e-4, -1, 0, 0, 6},
    {"quote 5 +50bp", 5, 50e-4, -1, 0, 0, 4},
    {"quote 4 -1bp", 4, -1e-4, -1, 0, 0, 3},
    {"every quote +1bp", -2, 1e-4, -1, 0, 0, 0},
    {"rate 0 (first) +1bp", -1, 0, 0, 1e-4, 0, 0},
    {"rate 7 (middle) +1bp", -1, 0, 7, 1e-4, 0, 3},
    {"rate 14 (last) +1bp", -1, 0, 14, 1e-4, 0, 7},
    {"rate 10 -25bp", -1, 0, 10, -25e-4, 0, 6},
    {"every rate +1bp", -1, 0, -2, 1e-4, 0, 0},
    {"recovery +0.01", -1, 0, -1, 0, 0.01, 0},
    {"quote 6 and rate 12", 6, 1e-4, 12, 1e-4, 0, 5},
    {"nothing moved", -1, 0, -1, 0, 0, 8},
};

std::vector<double> moved(std::vector<double> v, int at, double by) {
    if (at == -2)
        for (double &x : v) x += by;
    else if (at >= 0)
        v[at] += by;
    return v;
}

// Dates, rates and every record field bit for bit.
void expectSameCurve(const eng::CreditCurve &got, const eng::CreditCurve &want,
                     const std::string &what) {
    const TCurve *a = got.curve(), *b = want.curve();
    ASSERT_EQ(a->fNumItems, b->fNumItems) << what;
    EXPECT_EQ(a->fValueDate, b->fValueDate) << what;
    EXPECT_EQ(a->fRateBasis, b->fRateBasis) << what;
    for (int i = 0; i < a->fNumItems; ++i) {
        EXPECT_EQ(a->fArray[i].fDate, b->fArray[i].fDate) << what << " point " << i;
        EXPECT_TRUE(nurvtest::sameBits(a->fArray[i].fRate, b->fArray[i].fRate))
            << what << " point " << i << ": " << a->fArray[i].fRate << " vs "
            << b->fArray[i].fRate;
    }
    EXPECT_TRUE(nurvtest::sameBits(got.recoveryUsed(), want.recoveryUsed())) << what;
    EXPECT_EQ(got.fallbackLog(), want.fallbackLog()) << what;
}

// The engine's markets, and one whose curve needs the recovery retry
// (inverted quotes at a recovery near 1).
std::vector<nurvtest::EngineMarket> markets() {
    std::vector<nurvtest::EngineMarket> all = nurvtest::engineMarkets();
    nurvtest::EngineMarket retry;
    retry.label = "recovery retry";
    retry.spreads = {0.0500, 0.0400, 0.0420, 0.0440, 0.0460, 0.0480, 0.0500, 0.0520};
    retry.spreadDates.erase(retry.spreadDates.begin());
    retry.spreadDates.push_back(ZelcdsDate(2037, 12, 20));
    retry.recovery = 0.98;
    all.push_back(retry);
    return all;
}

TEST(CreditCurveReuse, EveryRebuildEqualsTheCurveBuiltFromScratch) {
    for (const nurvtest::EngineMarket &m : markets()) {
        const eng::RateCurve z = m.rateCurve();
        // The base on the run, as risk() has it, and the run warm with its plans.
        ZelcdsRunContext run;
        auto base = eng::CreditCurve::build(z, m.effectiveDate, m.spreads, m.spreadDates,
                                            m.recovery, nullptr, &run);
        ASSERT_TRUE(base.ok()) << m.label;
        if (std::string(m.label) == "recovery retry") ASSERT_TRUE(base->recoveryFellBack());
        for (const Move &mv : kMoves) {
            const std::string what = std::string(m.label) + ": " + mv.label;
            const std::vector<double> spreads = moved(m.spreads, mv.spreadAt, mv.spreadBy);
            auto zMoved = mv.rateAt == -1 ? eng::Expected<eng::RateCurve>(z)
                                          : z.withRates(moved(m.rates, mv.rateAt, mv.rateBy), &run);
            ASSERT_TRUE(zMoved.ok()) << what;
            const double recovery = m.recovery + mv.recoveryBy < 1.0 ? m.recovery + mv.recoveryBy
                                                                      : m.recovery - mv.recoveryBy;

            eng::Expected<eng::CreditCurve> rebuilt =
                recovery != m.recovery ? base->withRecovery(recovery, &run)
                : mv.rateAt == -1    ? base->withSpreads(spreads, &run)
                : mv.spreadAt == -1  ? base->rebuiltOn(*zMoved, &run)
                                     : base->rebuiltOn(*zMoved, &run)->withSpreads(spreads, &run);
            auto scratch = eng::CreditCurve::build(*zMoved, m.effectiveDate, spreads,
                                                   m.spreadDates, recovery);
            ASSERT_EQ(rebuilt.ok(), scratch.ok()) << what;
            if (!scratch.ok()) continue;
            expectSameCurve(*rebuilt, *scratch, what);
            // Built again on the same run (its plans now made for the moved
            // set-up too), and in the other order of the two moves.
            if (mv.recoveryBy == 0.0)
                expectSameCurve(*base->rebuiltOn(*zMoved, &run)->withSpreads(spreads, &run),
                                *scratch, what + ", again");
            if (std::string(m.label) == "euro investment grade" && mv.recoveryBy == 0.0)
                EXPECT_GE(base->reusableTenors(*zMoved, spreads), mv.minReused) << what;
        }
    }
}

// A rebuild never takes over a tenor whose bootstrap read what moved: the
// tenors after a changed quote, and those reading discount factors past the
// last rate point before the first changed one.
TEST(CreditCurveReuse, TakesOverOnlyTenorsThatReadNothingMoved) {
    const nurvtest::EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    const eng::CreditCurve h = m.creditCurve(z);
    for (int i = 0; i < 8; ++i)
        EXPECT_LE(h.reusableTenors(z, moved(m.spreads, i, 1e-4)), i) << "quote " << i;
    EXPECT_EQ(h.reusableTenors(z, m.spreads), 8);
    // A curve on other dates, or another value date, shares nothing.
    auto later = z.withValueDate(m.valueDate + 1);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(h.reusableTenors(*later, m.spreads), 0);
    const TCurve *base = z.curve();
    for (int j = 0; j < 15; ++j) {
        auto bumped = z.withRates(moved(m.rates, j, 1e-4));
        ASSERT_TRUE(bumped.ok());
        const TCurve *c = bumped->curve();
        ASSERT_EQ(c->fNumItems, base->fNumItems);
        int changed = 0;
        while (changed < c->fNumItems &&
               nurvtest::sameBits(c->fArray[changed].fRate, base->fArray[changed].fRate))
            ++changed;
        ASSERT_LT(changed, c->fNumItems) << "rate " << j;
        const int k = h.reusableTenors(*bumped, m.spreads);
        // A tenor taken over ends before the first point the bump moved.
        for (int t = 0; t < k; ++t)
            EXPECT_LT(m.spreadDates[t], c->fArray[changed].fDate) << "rate " << j << ", tenor " << t;
        if (changed == 0) EXPECT_EQ(k, 0) << "rate " << j;
    }
}

// risk() prices a spread shift whose quotes are a scenario's on that
// scenario's curve: its figures are those it gives with no scenario to share,
// and the scenarios those they give alone, on one thread and on three.
TEST(CreditCurveReuse, SpreadShiftsOnAScenarioCurveAreTheirOwnFigures) {
    const nurvtest::EngineMarket euro;
    // On the euro quotes x1.5 and +50% are the same doubles, so one is shared.
    std::vector<double> half = euro.spreads, plus = euro.spreads;
    for (double &v : half) v *= 1.5;
    for (double &v : plus) v = v * 50 / 100 + v;
    ASSERT_TRUE(nurvtest::allSameBits(half, plus));
    const std::vector<double> shifts = {-50, 0, 50, 100, 50};
    for (const nurvtest::EngineMarket &m : nurvtest::engineMarkets()) {
        const eng::RateCurve z = m.rateCurve();
        const eng::CreditCurve h = m.creditCurve(z);
        eng::RiskRequest alone;
        alone.rollTenors = {{"0D"}, {"-1Y"}};
        auto unshared = eng::risk(m.trade, z, h, alone);
        ASSERT_TRUE(unshared.ok()) << m.label;
        for (int threads : {1, 3}) {
            eng::RiskRequest request = alone;
            request.scenarioShifts = shifts;
            request.threads = threads;
            auto shared = eng::risk(m.trade, z, h, request);
            ASSERT_TRUE(shared.ok()) << m.label;
            EXPECT_TRUE(nurvtest::allSameBits(shared->spreadShifts, unshared->spreadShifts))
                << m.label << ", " << threads << " threads";
            EXPECT_EQ(shared->unavailable, unshared->unavailable) << m.label;
            for (size_t k = 0; k < shifts.size(); ++k) {
                eng::RiskRequest one = alone;
                one.scenarioShifts = {shifts[k]};
                auto single = eng::risk(m.trade, z, h, one);
                ASSERT_TRUE(single.ok()) << m.label;
                EXPECT_TRUE(nurvtest::allSameBits(shared->scenarios[k], single->scenarios[0]))
                    << m.label << ", shift " << shifts[k];
            }
        }
    }
}

}  // namespace
