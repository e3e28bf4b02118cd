// bench_risk.cpp -- timings of a risk run and of its pieces on the euro example
// market: the rates curve, one credit-curve bootstrap, one price, a whole
// cds_all_in_one, and an index run of 125 names.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/creditcurve.h"
#include "app/pricing.h"
#include "app/zerocurve.h"
#include "euro_market.h"
#include "facade/risk.h"
#include "nurv/dates.h"
#include "nurv/tcurve.h"

namespace {

using namespace bench;

// Times a risk run layer by layer. Market parses the date texts once on construction, and its two
// methods return raw curves that the benchmarks wrap in ZelcdsCurvePtr. The rates curve must exist
// before the credit curve, which is bootstrapped from it. The last two benchmarks bypass Market
// and go through the facade with quotes and date texts.
struct Market {
    TDate valueDate = kValueDate;
    TDate effectiveDate = kEffectiveDate;
    TDate maturity = kMaturity;
    std::vector<TDate> rateDates = dates(kRateDates), spreadDates = dates(kSpreadDates);
    TCurve *zeroCurve() const {
        return BuildExampleZeroCurve(valueDate, kRates.data(), rateDates.data(), 0);
    }
    TCurve *creditCurve(const TCurve *disc) const {
        return build_credit_spread_par_curve(valueDate, disc, effectiveDate, kSpreads.data(),
                                             spreadDates.data(), 0.4, 0);
    }
};

void BM_RatesCurve(benchmark::State &state) {
    Market m;
    for (auto _ : state) {
        // The pointer frees the curve at the end of each iteration, so the timing covers build and
        // release.
        ZelcdsCurvePtr z(m.zeroCurve());
        benchmark::DoNotOptimize(z.get());
    }
}
BENCHMARK(BM_RatesCurve);

void BM_CreditCurveBootstrap(benchmark::State &state) {
    Market m;
    // Built outside the loop, so the bootstrap alone is timed; z must outlive every creditCurve
    // call that reads it.
    ZelcdsCurvePtr z(m.zeroCurve());
    for (auto _ : state) {
        ZelcdsCurvePtr h(m.creditCurve(z.get()));
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(BM_CreditCurveBootstrap);

void BM_Price(benchmark::State &state) {
    Market m;
    ZelcdsCurvePtr z(m.zeroCurve());
    ZelcdsCurvePtr h(m.creditCurve(z.get()));
    for (auto _ : state) {
        // The 0.4 repeats the value used to bootstrap h; change both together to keep price and
        // curve consistent.
        benchmark::DoNotOptimize(calculate_cds_price(m.valueDate, m.maturity, z.get(), h.get(),
                                                     m.effectiveDate, 0.4, 0.01, 0, 0));
    }
}
BENCHMARK(BM_Price);

void BM_CdsAllInOne(benchmark::State &state) {
    for (auto _ : state) {
        auto r = fullRiskRun();
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_CdsAllInOne)->Unit(benchmark::kMillisecond);

void BM_CdsIndexAllInOne125(benchmark::State &state) {
    // Filling the basket stays untimed. Its names scale the base spreads from 0.5 to 0.5 + 124 /
    // 100 = 1.74 times, so 0.0090 becomes 0.0045 to 0.01566.
    const IndexBasket basket;
    for (auto _ : state) {
        auto r = basket.run();
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_CdsIndexAllInOne125)->Unit(benchmark::kMillisecond);

}  // namespace
