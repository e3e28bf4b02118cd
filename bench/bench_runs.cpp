// bench_runs.cpp -- the two runs the speed goals are stated for, through the
// entry points only, so the same source also builds against older trees
// (bench/compare_baseline.sh times both side by side):
//   standard: cds_all_in_one with 15 rate instruments, 8 spreads, 4 scenario
//             shifts x 3 roll tenors and 5 par tenors;
//   index:    cds_index_all_in_one with 125 names.
#include <benchmark/benchmark.h>

#include "bench/euro_market.h"

namespace {

void BM_StandardRun(benchmark::State &state) {
    for (auto _ : state) {
        auto r = bench::standardRun();
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_StandardRun)->Unit(benchmark::kMicrosecond);

void BM_IndexRun125(benchmark::State &state) {
    const bench::IndexBasket basket;
    for (auto _ : state) {
        auto r = basket.run();
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_IndexRun125)->Unit(benchmark::kMicrosecond);

}  // namespace
