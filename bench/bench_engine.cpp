// bench_engine.cpp -- the engine's costs in C++: one value() on prebuilt
// curves, one credit-curve bootstrap, and value() on shared curves from many
// threads.  bench/bench_engine.py puts the Python costs beside these.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "euro_market.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;

// The euro market of examples/market_eur.json and its five-year trade.
struct Market {
    TDate valueDate = bench::kValueDate;
    TDate effectiveDate = bench::kEffectiveDate;
    const std::vector<double> &spreads = bench::kSpreads;
    std::vector<TDate> spreadDates = bench::dates(bench::kSpreadDates);
    eng::RateCurve rateCurve =
        eng::RateCurve::build(valueDate, bench::kRates, bench::dates(bench::kRateDates)).value();
    eng::CreditCurve creditCurve =
        eng::CreditCurve::build(rateCurve, effectiveDate, spreads, spreadDates, 0.4).value();
    eng::Cds trade{bench::kMaturity, bench::kEffectiveDate, 100.0, 1e7, eng::Side::Buy};
};

const Market &market() {
    static const Market m;
    return m;
}

void BM_Value(benchmark::State &state) {
    const Market &m = market();
    for (auto _ : state) benchmark::DoNotOptimize(eng::value(m.trade, m.rateCurve, m.creditCurve));
}
BENCHMARK(BM_Value);

void BM_CreditCurveBuild(benchmark::State &state) {
    const Market &m = market();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            eng::CreditCurve::build(m.rateCurve, m.effectiveDate, m.spreads, m.spreadDates, 0.4));
}
BENCHMARK(BM_CreditCurveBuild);

// Real time: the threads' wall clock, so 8 threads at 8x the rate show as 1/8.
void BM_ValueShared(benchmark::State &state) {
    const Market &m = market();
    for (auto _ : state) benchmark::DoNotOptimize(eng::value(m.trade, m.rateCurve, m.creditCurve));
}
BENCHMARK(BM_ValueShared)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
