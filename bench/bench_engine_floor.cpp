// bench_engine_floor.cpp -- one valuation on built curves: exact, fast and the floor, side by side.
//
// The README trade (bought protection of 1e7 at 100bp, 20/12/2026 to
// 20/12/2031) on the euro market, and a spread of 40 maturities from 3
// months to 10 years.  Exact and Fast are engine::value in each precision
// (dirty, clean and accrued); Floor is bench/floor.h, the model written from
// first principles on the same curves' points.  Before timing, the program
// prints how far the floor and the fast mode are from the exact values, in
// currency, and fails the run when the floor is more than 1e-12 of the
// notional away.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/euro_market.h"
#include "bench/floor.h"
#include "engine/fastprice.h"
#include "nurv/dates.h"

namespace {

using namespace nurv::engine;

struct Setup {
    RateCurve rates;
    CreditCurve credit;
    floor_model::Curve disc, survival;
    std::vector<Cds> trades;
};

floor_model::Curve floorCurve(const TCurve *c) {
    std::vector<int> days;
    std::vector<double> rates;
    for (int i = 0; i < c->fNumItems; ++i) {
        days.push_back(c->fArray[i].fDate);
        rates.push_back(c->fArray[i].fRate);
    }
    return floor_model::Curve(c->fValueDate, days, rates);
}

const Setup &setup() {
    static const Setup s = [] {
        RateCurve rates =
            RateCurve::build(bench::kValueDate, bench::kRates, bench::dates(bench::kRateDates))
                .value();
        CreditCurve credit = CreditCurve::build(rates, bench::kEffectiveDate, bench::kSpreads,
                                                bench::dates(bench::kSpreadDates), 0.4)
                                 .value();
        std::vector<Cds> trades;
        for (int q = 1; q <= 40; ++q) {
            const int months = 11 + 3 * q;  // 20 March 2027 onwards
            trades.push_back({ZelcdsDate(2026 + months / 12, months % 12 + 1, 20),
                              bench::kEffectiveDate, q % 3 ? 100.0 : 500.0, 1e7,
                              q % 2 ? Side::Buy : Side::Sell});
        }
        floor_model::Curve disc = floorCurve(rates.curve()), survival = floorCurve(credit.curve());
        return Setup{std::move(rates), std::move(credit), std::move(disc), std::move(survival),
                     std::move(trades)};
    }();
    return s;
}

const Cds kReadme{bench::kMaturity, bench::kEffectiveDate, 100.0, 1e7, Side::Buy};

Valuation floorValue(const Setup &s, const Cds &cds) {
    const floor_model::Prices p =
        floor_model::price({cds.maturity, cds.accrualStart, cds.couponBps / 10000.0},
                           s.rates.valueDate(), s.disc, s.survival, s.credit.recovery());
    const double sign = cds.side == Side::Buy ? 1.0 : -1.0;
    return {sign * p.dirty * cds.notional, sign * p.clean * cds.notional,
            (p.clean - p.dirty) * cds.notional};
}

// The agreement the timings rest on, printed once.
const bool kChecked = [] {
    const Setup &s = setup();
    double floorGap = 0.0, fastGap = 0.0;
    std::vector<Cds> all = s.trades;
    all.push_back(kReadme);
    for (const Cds &cds : all) {
        const Valuation e = value(cds, s.rates, s.credit).value();
        const Valuation f = value(cds, s.rates, s.credit, Precision::Fast).value();
        const Valuation m = floorValue(s, cds);
        for (auto [x, y, z] : {std::tuple{e.dirty, f.dirty, m.dirty},
                               std::tuple{e.clean, f.clean, m.clean},
                               std::tuple{e.accrued, f.accrued, m.accrued}}) {
            fastGap = std::max(fastGap, std::fabs(y - x));
            floorGap = std::max(floorGap, std::fabs(z - x));
        }
    }
    const Valuation e = value(kReadme, s.rates, s.credit).value();
    const Valuation m = floorValue(s, kReadme);
    std::printf("README trade: exact dirty %.10f, floor %.10f (%.2e apart); over %zu trades the "
                "floor is within %.2e and the fast mode within %.2e of the exact values, in "
                "currency\n",
                e.dirty, m.dirty, std::fabs(m.dirty - e.dirty), all.size(), floorGap, fastGap);
    if (floorGap > 1e-12 * kReadme.notional) {
        std::fprintf(stderr, "the floor does not reproduce the engine\n");
        std::exit(1);
    }
    return true;
}();

void BM_Value(benchmark::State &state) {
    const Setup &s = setup();
    const bool readme = state.range(1) == 0;
    const std::vector<Cds> &trades = readme ? std::vector<Cds>{kReadme} : s.trades;
    const int mode = static_cast<int>(state.range(0));
    std::size_t k = 0;
    for (auto _ : state) {
        const Cds &cds = trades[k++ % trades.size()];
        if (mode == 2) {
            benchmark::DoNotOptimize(floorValue(s, cds));
        } else {
            auto v = value(cds, s.rates, s.credit, mode == 1 ? Precision::Fast : Precision::Exact);
            benchmark::DoNotOptimize(v);
        }
    }
}

BENCHMARK(BM_Value)
    ->ArgNames({"exact0_fast1_floor2", "readme0_spread1"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
