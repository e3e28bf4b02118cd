// bench_engine_risk_counts.cpp -- what one risk() of the five-year euro trade
// costs besides time: heap allocations and libm calls, counted from outside
// (LD_PRELOAD=bench/count_libm.so) over two processes, one of 0 and one of N
// calls, so that the curves built beforehand cancel out:
//   LD_PRELOAD=./count_libm.so bench_engine_risk_counts --benchmark_filter=BM_RiskCalls/0/
//   LD_PRELOAD=./count_libm.so bench_engine_risk_counts --benchmark_filter=BM_RiskCalls/200/
// (the difference over 200).  Public calls only, so that
// bench/compare_baseline.sh builds it on an older tree too.
#include <benchmark/benchmark.h>

#include "bench/euro_market.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "engine/risk.h"

namespace {

namespace eng = nurv::engine;
using namespace bench;

// range(0): risk() calls, all in one iteration.
void BM_RiskCalls(benchmark::State &state) {
    const auto z = *eng::RateCurve::build(kValueDate, kRates, dates(kRateDates));
    const auto h = *eng::CreditCurve::build(z, kEffectiveDate, kSpreads, dates(kSpreadDates), 0.4);
    const eng::Cds trade{kMaturity, kEffectiveDate, 100.0, 1e7, eng::Side::Buy};
    for (auto _ : state)
        for (int64_t k = 0; k < state.range(0); ++k)
            benchmark::DoNotOptimize(eng::risk(trade, z, h));
}
BENCHMARK(BM_RiskCalls)->Arg(0)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
