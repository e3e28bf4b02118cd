// bench_rootfind.cpp -- cost of the curve-date searches and of one Brent solve.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "nurv/rootfind.h"

namespace {

// Times date searches over an array of structs and one root solve on a function with a known
// answer. The searches receive the address of the first date and the struct size as stride, so
// they step over the rates in between.
struct DatedRate {
    int date;
    double rate;
};

std::vector<DatedRate> curve(int n) {
    std::vector<DatedRate> points(n);
    // Dates ascend by 91, as a binary search needs: 8 points run from 150000 to 150637.
    for (int i = 0; i < n; ++i) points[i] = {150000 + 91 * i, 0.01};
    return points;
}

void BM_BSearchLongFast(benchmark::State &state) {
    const auto points = curve(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(points.size());
    int lower, upper;
    double x = points.front().date;
    const double span = points.back().date - points.front().date;
    for (auto _ : state) {
        x += 37.0;
        // Stepping back by the whole span keeps x within the curve. With 8 points, 150666 passes
        // the end and becomes 150666 - 637 = 150029.
        if (x > points.back().date) x -= span;
        ZelcdsBSearchLongFast(x, &points[0].date, sizeof(DatedRate), n, &lower, &upper);
        benchmark::DoNotOptimize(lower);
    }
}
BENCHMARK(BM_BSearchLongFast)->Arg(8)->Arg(32)->Arg(1024);

// The linear order check that the switch exists to avoid.
void BM_BSearchLongChecked(benchmark::State &state) {
    const auto points = curve(static_cast<int>(state.range(0)));
    const int n = static_cast<int>(points.size());
    int lower, upper;
    ZelcdsBSearchCheckOrder(1);
    for (auto _ : state) {
        // One day past a point falls strictly between two dates: for n = 8, index 2 gives 150182 +
        // 1 = 150183, below 150273.
        ZelcdsBSearchLong(points[n / 3].date + 1.0, &points[0].date, sizeof(DatedRate), n, &lower,
                          &upper);
        benchmark::DoNotOptimize(lower);
    }
}
BENCHMARK(BM_BSearchLongChecked)->Arg(8)->Arg(32)->Arg(1024);

// Falls steadily as h grows and crosses zero at h = -ln(0.9) / 5, about 0.02107.
int survival(double h, void *, double *out) {
    *out = std::exp(-5.0 * h) - 0.9;
    return SUCCESS;
}

void BM_RootFindBrent(benchmark::State &state) {
    double root;
    for (auto _ : state) {
        // The function is 0.1 at 0 and about -0.9 at 1e10, so the root lies between them.
        ZelcdsRootFindBrent(survival, nullptr, 0.0, 1e10, 100, 0.01, 0.0005, 0.0, 1e-10, 1e-10,
                            &root);
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_RootFindBrent);

}  // namespace
