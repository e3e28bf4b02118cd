// bench_engine_book.cpp -- valueBook on 10,000 trades over 100 names, by thread count.
//
// The same book at 1, 2, 4, 8 threads and every core, side by side, with the
// measures dirty, clean, accrued, cs01, dv01: wall time (UseRealTime) and
// the cost per trade (items per second).  With warm names the base curves
// are built once before timing, as a market holds them once used; with cold
// names each run builds them too, from the quotes.  Each run builds its
// bumped curves and a fresh pool, as one value_book call does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <variant>
#include <string>
#include <thread>
#include <vector>

#include "bench/euro_market.h"
#include "bench/standard_book.h"
#include "engine/book.h"
#include "nurv/dates.h"

namespace {

using namespace nurv::engine;

struct Book {
    RateCurve rates;
    std::vector<BookName> warm, cold;
    bench::StandardBook trades;
};

const Book &book() {
    static const Book b = [] {
        Book b{RateCurve::build(bench::kValueDate, bench::kRates, bench::dates(bench::kRateDates))
                   .value(),
               {},
               {},
               bench::standardBook(100, 10000, 7)};
        b.cold = b.trades.names;
        for (const BookName &n : b.cold) {
            const CreditQuotes &q = std::get<CreditQuotes>(n.source);
            b.warm.push_back({n.label, CreditCurve::build(b.rates, q.effectiveDate, q.spreads,
                                                          q.endDates, q.recovery)
                                           .value()});
        }
        return b;
    }();
    return b;
}

void BM_ValueBook(benchmark::State &state) {
    const Book &b = book();
    const std::vector<Measure> measures = {Measure::Dirty, Measure::Clean, Measure::Accrued,
                                           Measure::Cs01, Measure::Dv01};
    for (auto _ : state) {
        ThreadPool pool(static_cast<unsigned>(state.range(0)));
        auto result =
            valueBook(b.rates, state.range(1) ? b.cold : b.warm, b.trades.trades(), measures, pool);
        if (!result || !result->errors.empty()) state.SkipWithError("the book failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.trades.name.size()));
}

void threadCounts(benchmark::internal::Benchmark *bm) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bm->ArgNames({"threads", "cold"});
    for (int cold : {0, 1}) {
        for (int t : {1, 2, 4, 8})
            if (t <= cores) bm->Args({t, cold});
        if (cores != 1 && cores != 2 && cores != 4 && cores != 8) bm->Args({cores, cold});
    }
}

BENCHMARK(BM_ValueBook)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
