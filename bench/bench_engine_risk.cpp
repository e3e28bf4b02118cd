// bench_engine_risk.cpp -- the full risk call of one trade (every measure, both
// bucketings) beside one all-in-one run on the same inputs: the euro example
// market of 15 rate instruments and 8 spreads, 8 par-spread tenors, 5 roll
// dates and 6 scenarios.  Read the ratio of RiskWithCurves (or Risk, on
// prebuilt curves, on 1, 4 or 8 threads) to AllInOne.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/risk.h"
#include "euro_market.h"
#include "facade/risk.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;

using namespace bench;

std::vector<eng::DateOrTenor> tenors(const std::vector<std::string> &texts) {
    std::vector<eng::DateOrTenor> out;
    for (const auto &t : texts) out.push_back({t});
    return out;
}

const eng::Cds kTrade{kMaturity, kEffectiveDate, 100.0, 1e7, eng::Side::Buy};

eng::RiskRequest request() {
    return eng::RiskRequest{kShifts, tenors(kRollTenors), tenors(kParTenors)};
}

eng::RateCurve rateCurve() { return *eng::RateCurve::build(kValueDate, kRates, dates(kRateDates)); }
eng::CreditCurve creditCurve(const eng::RateCurve &z) {
    return *eng::CreditCurve::build(z, kEffectiveDate, kSpreads, dates(kSpreadDates), 0.4);
}

void BM_AllInOne(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(fullRiskRun());
}
BENCHMARK(BM_AllInOne)->Unit(benchmark::kMillisecond);

// The base curves built inside the loop, as the all-in-one run builds them.
void BM_RiskWithCurves(benchmark::State &state) {
    const eng::RiskRequest r = request();
    for (auto _ : state) {
        const eng::RateCurve z = rateCurve();
        benchmark::DoNotOptimize(eng::risk(kTrade, z, creditCurve(z), r));
    }
}
BENCHMARK(BM_RiskWithCurves)->Unit(benchmark::kMillisecond);

// state.range(0): threads for the bumped curves.
void BM_Risk(benchmark::State &state) {
    eng::RiskRequest r = request();
    r.threads = static_cast<int>(state.range(0));
    const eng::RateCurve z = rateCurve();
    const eng::CreditCurve h = creditCurve(z);
    for (auto _ : state) benchmark::DoNotOptimize(eng::risk(kTrade, z, h, r));
}
BENCHMARK(BM_Risk)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
