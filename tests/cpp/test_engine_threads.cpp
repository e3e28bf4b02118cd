// Many threads on shared curves: every value, rebuilt curve and error message
// is the one a single thread gets (run under the thread sanitizer too).
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "support.h"

namespace {

using nurvtest::EngineMarket;
namespace eng = nurv::engine;

struct Outcome {
    std::vector<double> values;  // dirty, clean, accrued per market, then the rebuilt curve's rates
    std::string error;
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.error == b.error && nurvtest::allSameBits(a.values, b.values);
}

// One round: value every market's trade on the shared curves, rebuild one
// credit curve with bumped spreads, and fail one build on purpose.
Outcome round(const std::vector<EngineMarket> &markets,
              const std::vector<eng::CreditCurve> &curves) {
    Outcome out;
    for (size_t i = 0; i < markets.size(); ++i) {
        auto v = eng::value(markets[i].trade, curves[i]);
        if (!v) return {{}, v.error().message};
        out.values.insert(out.values.end(), {v->dirty, v->clean, v->accrued});
    }
    std::vector<double> bumped = markets[0].spreads;
    for (double &s : bumped) s += 1e-4;
    auto rebuilt = curves[0].withSpreads(bumped);
    if (!rebuilt) return {{}, rebuilt.error().message};
    for (const auto &p : rebuilt->points()) out.values.push_back(p.rate);
    auto failing =
        eng::CreditCurve::build(curves[0].rateCurve(), markets[0].effectiveDate, {0.05, 0.001},
                                {markets[0].spreadDates[0], markets[0].spreadDates[4]}, 0.4);
    out.error = failing ? "(built)" : failing.error().message;
    return out;
}

TEST(EngineThreads, SharedCurvesGiveEveryThreadTheSingleThreadedResults) {
    const std::vector<EngineMarket> markets = nurvtest::engineMarkets();
    std::vector<eng::CreditCurve> curves;
    for (const auto &m : markets) curves.push_back(m.creditCurve(m.rateCurve()));
    const Outcome reference = round(markets, curves);
    ASSERT_FALSE(reference.values.empty()) << reference.error;
    ASSERT_NE(reference.error.find("CdsBootstrap"), std::string::npos);

    constexpr int kThreads = 8, kRounds = 20;
    std::atomic<int> mismatches{0};
    nurvtest::onThreadsAtOnce(kThreads, [&](int) {
        for (int r = 0; r < kRounds; ++r)
            if (!(round(markets, curves) == reference)) ++mismatches;
    });
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
