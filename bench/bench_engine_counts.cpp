// bench_engine_counts.cpp -- what one trade of a book costs besides time:
// heap allocations (every operator new of the process while the book runs)
// and the growth of the peak resident set, per trade, for a book of 20,000
// trades on 200 names with the default measures and with both bucketed ones;
// and the allocations of one value() of the five-year euro trade on built
// curves.  Public calls only, so that bench/compare_baseline.sh builds it on
// an older tree too.  Run one case per process for the peak (it only grows):
//   bench_engine_counts --benchmark_filter='BM_BookCounts/bucketed:1$'
// libm calls are counted from outside: LD_PRELOAD=bench/count_libm.so.  For
// those of one value(), run BM_ValueCounts/calls:1/new:0 and
// /calls:1001/new:0 in two processes and divide the difference by 1000.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/euro_market.h"
#include "bench/standard_book.h"
#include "engine/book.h"
#include "engine/cds.h"
#include "nurv/dates.h"

namespace {
std::atomic<std::uint64_t> gAllocations{0};
}  // namespace

void *operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

namespace eng = nurv::engine;
using namespace bench;

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

const StandardBook &book() {
    static const StandardBook b = standardBook(200, 20000, 5);
    return b;
}

const eng::RateCurve &rates() {
    static const eng::RateCurve z = *eng::RateCurve::build(kValueDate, kRates, dates(kRateDates));
    return z;
}

// range(0): 1 with both bucketed measures.
void BM_BookCounts(benchmark::State &state) {
    const StandardBook &b = book();
    rates();
    std::vector<eng::Measure> measures = {eng::Measure::Dirty, eng::Measure::Clean,
                                          eng::Measure::Accrued, eng::Measure::Cs01,
                                          eng::Measure::Dv01};
    if (state.range(0)) {
        measures.push_back(eng::Measure::BucketedCs01);
        measures.push_back(eng::Measure::BucketedDv01);
    }
    const eng::BookTrades trades = b.trades();
    const double n = static_cast<double>(b.name.size());
    const long peakBefore = peakKb();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        eng::ThreadPool pool(1);
        const std::uint64_t before = gAllocations.load();
        auto result = eng::valueBook(rates(), b.names, trades, measures, pool);
        allocations += gAllocations.load() - before;
        if (!result || !result->errors.empty()) state.SkipWithError("the book failed");
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocs_per_trade"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / n;
    state.counters["peak_growth_bytes_per_trade"] =
        static_cast<double>(peakKb() - peakBefore) * 1024.0 / n;
}
BENCHMARK(BM_BookCounts)
    ->ArgNames({"bucketed"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

const eng::CreditCurve &credit() {
    static const eng::CreditCurve h =
        *eng::CreditCurve::build(rates(), kEffectiveDate, kSpreads, dates(kSpreadDates), 0.4);
    return h;
}

// range(0): the calls made, all on the same curves (see the header for
// libm); range(1): 1 for a new contract (of the same terms) each call.
void BM_ValueCounts(benchmark::State &state) {
    const eng::Cds trade{kMaturity, kEffectiveDate, 100.0, 1e7, eng::Side::Buy};
    credit();
    std::uint64_t allocations = 0, calls = 0;
    for (auto _ : state) {
        const std::uint64_t before = gAllocations.load();
        for (std::int64_t k = 0; k < state.range(0); ++k) {
            const eng::Cds copy = trade;
            auto v = eng::value(state.range(1) ? copy : trade, rates(), credit());
            if (!v) state.SkipWithError("the value failed");
            benchmark::DoNotOptimize(v);
        }
        allocations += gAllocations.load() - before;
        calls += static_cast<std::uint64_t>(state.range(0));
    }
    state.counters["allocs_per_value"] =
        static_cast<double>(allocations) / static_cast<double>(calls);
}
BENCHMARK(BM_ValueCounts)
    ->ArgNames({"calls", "new"})
    ->Args({1, 0})
    ->Args({1001, 0})
    ->Args({1, 1})
    ->Args({1001, 1})
    ->Iterations(1);

}  // namespace
