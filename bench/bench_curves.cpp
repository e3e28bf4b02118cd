// bench_curves.cpp -- cost of building the fifteen-instrument rates curve and
// of one discount-factor lookup, the hot path of every CDS valuation.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/zerocurve.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/tcurve.h"
#include "nurv/zcmoney.h"

namespace {

const double kRates[15] = {0.0250, 0.0262, 0.0275, 0.0290, 0.0301, 0.0312, 0.0335, 0.0352,
                           0.0368, 0.0381, 0.0392, 0.0401, 0.0409, 0.0416, 0.0422};
const int kMonths[15] = {1, 2, 3, 6, 9, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120};

struct Ladder {
    TDate valueDate;
    TDate dates[15];
    explicit Ladder(TDate v) : valueDate(v) {
        for (int i = 0; i < 15; ++i) {
            TDateInterval interval = {kMonths[i], 'M', 0};
            ZelcdsDtFwdAny(v, &interval, &dates[i]);
        }
    }
};

TCurve *buildCurve(const Ladder &l) {
    return ZelcdsBuildIRZeroCurve(l.valueDate, "MMMMMMSSSSSSSSS", l.dates, kRates, 15,
                                  DCC_ACTUAL_360, 1, 2, DCC_30_360, DCC_ACTUAL_360, "None");
}

void BM_BuildIRZeroCurve(benchmark::State &state, int year, int month, int day) {
    Ladder l(ZelcdsDate(year, month, day));
    for (auto _ : state) {
        ZelcdsCurvePtr c(buildCurve(l));
        benchmark::DoNotOptimize(c.get());
    }
}
// On cycle the 2Y is solved and the rest follow in closed form; from a value
// date on the 30th every swap goes through the root search.
BENCHMARK_CAPTURE(BM_BuildIRZeroCurve, OnCycle, 2008, 1, 4);
BENCHMARK_CAPTURE(BM_BuildIRZeroCurve, OffCycle, 2009, 4, 30);

void BM_BuildExampleZeroCurve(benchmark::State &state) {
    TDate base = ZelcdsDate(2008, 1, 2);
    Ladder l(base);
    for (auto _ : state) {
        ZelcdsCurvePtr c(BuildExampleZeroCurve(base, kRates, l.dates, 0));
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_BuildExampleZeroCurve);

void lookups(benchmark::State &state, const TCurve *curve) {
    TDate v = curve->fValueDate;
    int step = 0;
    for (auto _ : state) {
        step = (step + 37) % 3700;
        benchmark::DoNotOptimize(ZelcdsZeroDiscountFactor(curve, v + step));
    }
}

void BM_ZeroDiscountFactorAnnual(benchmark::State &state) {
    ZelcdsCurvePtr c(buildCurve(Ladder(ZelcdsDate(2008, 1, 4))));
    lookups(state, c.get());
}
BENCHMARK(BM_ZeroDiscountFactorAnnual);

// A hazard-rate curve: continuous ACT/365F, eight points.
void BM_ZeroDiscountFactorContinuous(benchmark::State &state) {
    TDate v = ZelcdsDate(2008, 1, 4);
    TDate dates[8];
    double rates[8];
    for (int i = 0; i < 8; ++i) {
        dates[i] = v + 182 * (i + 1) + 91 * i;
        rates[i] = 0.01 + 0.002 * i;
    }
    ZelcdsCurvePtr c(ZelcdsMakeTCurve(v, dates, rates, 8, 5000, DCC_ACTUAL_365F));
    lookups(state, c.get());
}
BENCHMARK(BM_ZeroDiscountFactorContinuous);

}  // namespace
