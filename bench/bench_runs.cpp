// bench_runs.cpp -- the two runs the speed goals are stated for, through the
// entry points only, so the same source also builds against older trees
// (bench/compare_baseline.sh times both side by side):
//   standard: cds_all_in_one with 15 rate instruments, 8 spreads, 4 scenario
//             shifts x 3 roll tenors and 5 par tenors;
//   index:    cds_index_all_in_one with 125 names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "facade/risk.h"

namespace {

const std::vector<double> kRates = {0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
                                    0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280};
const std::vector<std::string> kRateDates = {
    "25/01/2027", "23/02/2027", "23/03/2027", "23/06/2027", "23/09/2027",
    "23/12/2027", "25/12/2028", "24/12/2029", "23/12/2030", "23/12/2031",
    "23/12/2032", "23/12/2033", "25/12/2034", "24/12/2035", "23/12/2036"};
const std::vector<double> kSpreads = {0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122};
const std::vector<std::string> kSpreadDates = {"20/06/2027", "20/12/2027", "20/12/2028",
                                               "20/12/2029", "20/12/2030", "20/12/2031",
                                               "20/12/2033", "20/12/2036"};
const std::vector<std::string> kParTenors = {"1Y", "2Y", "3Y", "5Y", "7Y"};
const std::vector<std::string> kRollTenors = {"0D", "-6M", "-1Y"};
const std::vector<double> kShifts = {-50, 0, 50, 100};

void BM_StandardRun(benchmark::State &state) {
    for (auto _ : state) {
        auto r = cds_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026",
                                "20/12/2026", 0.4, 100, 1e7, 1, kRates, kParTenors, kRateDates,
                                kSpreads, {}, kRollTenors, kSpreadDates, kShifts, 0);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_StandardRun)->Unit(benchmark::kMicrosecond);

void BM_IndexRun125(benchmark::State &state) {
    std::vector<std::vector<double>> spreads;
    std::vector<double> recoveries;
    for (int i = 0; i < 125; ++i) {
        std::vector<double> s;
        for (double v : kSpreads) s.push_back(v * (0.5 + i / 100.0));
        spreads.push_back(s);
        recoveries.push_back(i % 10 == 0 ? 0.25 : 0.4);
    }
    for (auto _ : state) {
        auto r = cds_index_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026",
                                      "20/12/2026", recoveries, 100, 1e7, 0, kRates, {},
                                      kRateDates, spreads, {}, {}, kSpreadDates, {}, 0);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_IndexRun125)->Unit(benchmark::kMicrosecond);

}  // namespace
