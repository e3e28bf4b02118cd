// bench_engine.cpp -- the engine's costs in C++: one value() on prebuilt
// curves, one credit-curve bootstrap, and value() on shared curves from many
// threads.  bench/bench_engine.py puts the Python costs beside these.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;

// The euro market of examples/market_eur.json and its five-year trade.
struct Market {
    TDate valueDate = ZelcdsDate(2026, 12, 21);
    std::vector<double> rates = {0.0195, 0.0198, 0.0201, 0.0208, 0.0212, 0.0215, 0.0222, 0.0230,
                                 0.0238, 0.0246, 0.0254, 0.0261, 0.0268, 0.0274, 0.0280};
    std::vector<TDate> rateDates = {
        ZelcdsDate(2027, 1, 25),  ZelcdsDate(2027, 2, 23),  ZelcdsDate(2027, 3, 23),
        ZelcdsDate(2027, 6, 23),  ZelcdsDate(2027, 9, 23),  ZelcdsDate(2027, 12, 23),
        ZelcdsDate(2028, 12, 25), ZelcdsDate(2029, 12, 24), ZelcdsDate(2030, 12, 23),
        ZelcdsDate(2031, 12, 23), ZelcdsDate(2032, 12, 23), ZelcdsDate(2033, 12, 23),
        ZelcdsDate(2034, 12, 25), ZelcdsDate(2035, 12, 24), ZelcdsDate(2036, 12, 23)};
    TDate effectiveDate = ZelcdsDate(2026, 12, 20);
    std::vector<double> spreads = {0.0031, 0.0040, 0.0052, 0.0065, 0.0078, 0.0090, 0.0108, 0.0122};
    std::vector<TDate> spreadDates = {ZelcdsDate(2027, 6, 20),  ZelcdsDate(2027, 12, 20),
                                      ZelcdsDate(2028, 12, 20), ZelcdsDate(2029, 12, 20),
                                      ZelcdsDate(2030, 12, 20), ZelcdsDate(2031, 12, 20),
                                      ZelcdsDate(2033, 12, 20), ZelcdsDate(2036, 12, 20)};
    eng::RateCurve rateCurve = eng::RateCurve::build(valueDate, rates, rateDates).value();
    eng::CreditCurve creditCurve =
        eng::CreditCurve::build(rateCurve, effectiveDate, spreads, spreadDates, 0.4).value();
    eng::Cds trade{ZelcdsDate(2031, 12, 20), ZelcdsDate(2026, 12, 20), 100.0, 1e7, eng::Side::Buy};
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
        benchmark::DoNotOptimize(eng::CreditCurve::build(m.rateCurve, m.effectiveDate, m.spreads, m.spreadDates, 0.4));
}
BENCHMARK(BM_CreditCurveBuild);

// Real time: the threads' wall clock, so 8 threads at 8x the rate show as 1/8.
void BM_ValueShared(benchmark::State &state) {
    const Market &m = market();
    for (auto _ : state) benchmark::DoNotOptimize(eng::value(m.trade, m.rateCurve, m.creditCurve));
}
BENCHMARK(BM_ValueShared)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
