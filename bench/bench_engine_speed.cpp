// bench_engine_speed.cpp -- the engine's headline costs, through its public
// calls only, so that bench/compare_baseline.sh times an older tree on the
// very same source: value() and risk() of the five-year euro trade on built
// curves, and a book of 100,000 trades on 1,000 names (quotes given, so the
// book builds every curve) with the default measures and with both bucketed
// ones added, on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/euro_market.h"
#include "bench/standard_book.h"
#include "engine/book.h"
#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "engine/risk.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;
using namespace bench;

const eng::RateCurve &rates() {
    static const eng::RateCurve z = *eng::RateCurve::build(kValueDate, kRates, dates(kRateDates));
    return z;
}
const eng::CreditCurve &credit() {
    static const eng::CreditCurve h =
        *eng::CreditCurve::build(rates(), kEffectiveDate, kSpreads, dates(kSpreadDates), 0.4);
    return h;
}
const eng::Cds kTrade{kMaturity, kEffectiveDate, 100.0, 1e7, eng::Side::Buy};

void BM_Value(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(eng::value(kTrade, rates(), credit()));
}
BENCHMARK(BM_Value);

// A contract valued once: a new one each call.
void BM_ValueNewContract(benchmark::State &state) {
    for (auto _ : state) {
        const eng::Cds trade{kMaturity, kEffectiveDate, 100.0, 1e7, eng::Side::Buy};
        benchmark::DoNotOptimize(eng::value(trade, rates(), credit()));
    }
}
BENCHMARK(BM_ValueNewContract);

// One contract on two markets in turn whose rates differ (the same dates).
void BM_ValueRatesInTurn(benchmark::State &state) {
    std::vector<double> bumped = kRates;
    for (double &r : bumped) r += 1e-4;
    static const eng::RateCurve z2 = *eng::RateCurve::build(kValueDate, bumped, dates(kRateDates));
    static const eng::CreditCurve h2 =
        *eng::CreditCurve::build(z2, kEffectiveDate, kSpreads, dates(kSpreadDates), 0.4);
    bool other = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(other ? eng::value(kTrade, z2, h2)
                                       : eng::value(kTrade, rates(), credit()));
        other = !other;
    }
}
BENCHMARK(BM_ValueRatesInTurn);

void BM_Risk(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(eng::risk(kTrade, rates(), credit()));
}
BENCHMARK(BM_Risk)->Unit(benchmark::kMicrosecond);

const StandardBook &book() {
    static const StandardBook b = standardBook(1000, 100000, 11);
    return b;
}

// range(0): threads; range(1): 1 with both bucketed measures.
void BM_Book(benchmark::State &state) {
    const StandardBook &b = book();
    std::vector<eng::Measure> measures = {eng::Measure::Dirty, eng::Measure::Clean,
                                          eng::Measure::Accrued, eng::Measure::Cs01,
                                          eng::Measure::Dv01};
    if (state.range(1)) {
        measures.push_back(eng::Measure::BucketedCs01);
        measures.push_back(eng::Measure::BucketedDv01);
    }
    for (auto _ : state) {
        eng::ThreadPool pool(static_cast<unsigned>(state.range(0)));
        auto result = eng::valueBook(rates(), b.names, b.trades(), measures, pool);
        if (!result || !result->errors.empty()) state.SkipWithError("the book failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.name.size()));
}
BENCHMARK(BM_Book)
    ->ArgNames({"threads", "bucketed"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
