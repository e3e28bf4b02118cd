// bench_engine_index.cpp -- a 125-name index on one core: the intrinsic value
// (alone, and with each name's cs01), the basis adjustment of a quoted spread
// and the risk by name.  The curves are built once, outside the timings, as a
// market holds them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/index.h"
#include "euro_market.h"

namespace {

namespace eng = nurv::engine;

// A fixture whose members initialise in declaration order: the initialiser of index runs make(),
// which reads rateCurve and fills curves and pointers, so those three must stay declared above
// index.
struct Index125 {
    eng::RateCurve rateCurve =
        eng::RateCurve::build(bench::kValueDate, bench::kRates, bench::dates(bench::kRateDates))
            .value();
    std::vector<eng::CreditCurve> curves;
    eng::IndexCurves pointers;
    eng::CdsIndex index = make();
    eng::Cds trade{bench::kMaturity, bench::kEffectiveDate, 100.0, 1e7, eng::Side::Buy};
    // About 5% over the intrinsic spread: a basis the adjustment must close.
    eng::QuotedSpread quote{0.0105, 0.4};

    eng::CdsIndex make() {
        const bench::IndexBasket basket;
        const std::vector<TDate> ends = bench::dates(bench::kSpreadDates);
        std::vector<eng::Constituent> names;
        // Each name weighs 1/125, or 0.8%, so the weights sum to one when the basket holds 125
        // spreads. Recoveries are read by the same position and must be at least as many.
        for (std::size_t i = 0; i < basket.spreads.size(); ++i) {
            curves.push_back(eng::CreditCurve::build(rateCurve, bench::kEffectiveDate,
                                                     basket.spreads[i], ends,
                                                     basket.recoveries[i])
                                 .value());
            names.push_back({"name " + std::to_string(i), 1.0 / 125});
        }
        // Addresses are taken only once curves has stopped growing, because a push_back that
        // reallocates would leave earlier pointers dangling. They point into this object, so a
        // copy of it would still refer to the original's curves.
        for (const auto &c : curves) pointers.push_back(&c);
        return eng::CdsIndex::make(std::move(names)).value();
    }
};

// Built on the first call and kept until exit. Each benchmark calls it ahead of its loop, which
// keeps the build out of the timings.
const Index125 &index125() {
    static const Index125 x;
    return x;
}

void BM_IndexIntrinsic125(benchmark::State &state) {
    const Index125 &x = index125();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            eng::intrinsicValue(x.trade, x.rateCurve, x.index, x.pointers, false));
}
BENCHMARK(BM_IndexIntrinsic125)->Unit(benchmark::kMillisecond);

void BM_IndexIntrinsicWithCs01_125(benchmark::State &state) {
    const Index125 &x = index125();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            eng::intrinsicValue(x.trade, x.rateCurve, x.index, x.pointers, true));
}
BENCHMARK(BM_IndexIntrinsicWithCs01_125)->Unit(benchmark::kMillisecond);

void BM_IndexAdjusted125(benchmark::State &state) {
    const Index125 &x = index125();
    int evaluations = 0;
    for (auto _ : state) {
        auto a = eng::adjustToQuote(x.trade, x.rateCurve, x.index, x.pointers, x.quote,
                                    eng::Adjustment::Multiplicative);
        // Leaving the loop here keeps a failed result from being read below.
        if (!a) {
            state.SkipWithError(a.error().message.c_str());
            break;
        }
        // Overwritten, not summed, so the counter shows the count of the last adjustment.
        evaluations = a->evaluations;
    }
    state.counters["evaluations"] = evaluations;
}
BENCHMARK(BM_IndexAdjusted125)->Unit(benchmark::kMillisecond);

void BM_IndexRisk125(benchmark::State &state) {
    const Index125 &x = index125();
    for (auto _ : state)
        benchmark::DoNotOptimize(eng::indexRisk(x.trade, x.rateCurve, x.index, x.pointers));
}
BENCHMARK(BM_IndexRisk125)->Unit(benchmark::kMillisecond);

}  // namespace
