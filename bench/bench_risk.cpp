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
#include "facade/risk.h"
#include "nurv/dates.h"
#include "nurv/tcurve.h"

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
const std::vector<std::string> kParTenors = {"6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"};
const std::vector<std::string> kRollTenors = {"0D", "-6M", "-1Y", "-2Y", "-3Y"};
const std::vector<double> kShifts = {-50, -25, 0, 25, 50, 100};

TDate date(const std::string &ddmmyyyy) {
    return ZelcdsDate(std::stoi(ddmmyyyy.substr(6)), std::stoi(ddmmyyyy.substr(3, 2)),
                      std::stoi(ddmmyyyy.substr(0, 2)));
}

struct Market {
    TDate valueDate = ZelcdsDate(2026, 12, 21);
    TDate effectiveDate = ZelcdsDate(2026, 12, 20);
    TDate maturity = ZelcdsDate(2031, 12, 20);
    std::vector<TDate> rateDates, spreadDates;
    Market() {
        for (const auto &d : kRateDates) rateDates.push_back(date(d));
        for (const auto &d : kSpreadDates) spreadDates.push_back(date(d));
    }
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
        ZelcdsCurvePtr z(m.zeroCurve());
        benchmark::DoNotOptimize(z.get());
    }
}
BENCHMARK(BM_RatesCurve);

void BM_CreditCurveBootstrap(benchmark::State &state) {
    Market m;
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
        benchmark::DoNotOptimize(calculate_cds_price(m.valueDate, m.maturity, z.get(), h.get(),
                                                     m.effectiveDate, 0.4, 0.01, 0, 0));
    }
}
BENCHMARK(BM_Price);

void BM_CdsAllInOne(benchmark::State &state) {
    for (auto _ : state) {
        auto r = cds_all_in_one("21/12/2026", "20/12/2026", "20/12/2031", "21/12/2026",
                                "20/12/2026", 0.4, 100, 1e7, 1, kRates, kParTenors, kRateDates,
                                kSpreads, {}, kRollTenors, kSpreadDates, kShifts, 0);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_CdsAllInOne)->Unit(benchmark::kMillisecond);

void BM_CdsIndexAllInOne125(benchmark::State &state) {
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
BENCHMARK(BM_CdsIndexAllInOne125)->Unit(benchmark::kMillisecond);

}  // namespace
