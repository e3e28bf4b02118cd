// bench_engine_speed.cpp -- the engine's headline costs, through its public
// calls only, so that bench/compare_baseline.sh times an older tree on the
// very same source: value() and risk() of the five-year euro trade on built
// curves, and a book of 100,000 trades on 1,000 names (quotes given, so the
// book builds every curve) with the default measures and with both bucketed
// ones added, on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/euro_market.h"
#include "engine/book.h"
#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "engine/risk.h"
#include "nurv/dates.h"

namespace {

namespace eng = nurv::engine;
using namespace bench;

const eng::RateCurve &rates() {
    static const eng::RateCurve z = *eng::RateCurve::build(kValueDate, kRates, dates(kRateDates));
    return z;
}
const eng::CreditCurve &credit() {
    static const eng::CreditCurve h =
        *eng::CreditCurve::build(rates(), kEffectiveDate, kSpreads, dates(kSpreadDates), 0.4);
    return h;
}
const eng::Cds kTrade{kMaturity, kEffectiveDate, 100.0, 1e7, eng::Side::Buy};

void BM_Value(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(eng::value(kTrade, rates(), credit()));
}
BENCHMARK(BM_Value);

void BM_Risk(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(eng::risk(kTrade, rates(), credit()));
}
BENCHMARK(BM_Risk)->Unit(benchmark::kMicrosecond);

// A standardised book: maturities on the quarterly 20ths, one accrual start,
// the coupon by the name's grade, notionals and sides at random.
struct Book {
    std::vector<eng::BookName> names;
    std::vector<std::int32_t> name;
    std::vector<TDate> maturity, accrualStart;
    std::vector<double> coupon, notional;
    std::vector<std::uint8_t> buy;
    eng::BookTrades trades() const {
        return {name.size(),   name.data(),     maturity.data(), accrualStart.data(),
                coupon.data(), notional.data(), buy.data()};
    }
};

const Book &book() {
    static const Book b = [] {
        constexpr int kNames = 1000, kTrades = 100000;
        Book b;
        const std::vector<TDate> ends = {ZelcdsDate(2027, 6, 20),  ZelcdsDate(2027, 12, 20),
                                         ZelcdsDate(2028, 12, 20), ZelcdsDate(2029, 12, 20),
                                         ZelcdsDate(2030, 12, 20), ZelcdsDate(2031, 12, 20),
                                         ZelcdsDate(2033, 12, 20), ZelcdsDate(2036, 12, 20)};
        const double igShape[8] = {0.34, 0.44, 0.58, 0.72, 0.87, 1.0, 1.2, 1.36};
        const double hyShape[8] = {0.55, 0.62, 0.75, 0.85, 0.93, 1.0, 1.08, 1.12};
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<bool> highYield;
        for (int n = 0; n < kNames; ++n) {
            const bool hy = u(rng) < 0.3;
            const double fiveYear = hy ? 0.025 + 0.065 * u(rng) : 0.004 + 0.021 * u(rng);
            std::vector<double> q;
            for (double s : hy ? hyShape : igShape) q.push_back(s * fiveYear);
            b.names.push_back({"name " + std::to_string(n),
                               eng::CreditQuotes{ZelcdsDate(2026, 12, 20), q, ends, 0.4}});
            highYield.push_back(hy);
        }
        for (int k = 0; k < kTrades; ++k) {
            const int n = static_cast<int>(u(rng) * kNames);
            const int quarter = 1 + static_cast<int>(u(rng) * 40);
            const int months = 2 + 3 * quarter;
            b.name.push_back(n);
            b.maturity.push_back(ZelcdsDate(2027 + months / 12, months % 12 + 1, 20));
            b.accrualStart.push_back(ZelcdsDate(2026, 12, 21));
            b.coupon.push_back(highYield[n] ? 500.0 : 100.0);
            b.notional.push_back(1e6 * (1 + static_cast<int>(u(rng) * 10)));
            b.buy.push_back(u(rng) < 0.5 ? 1 : 0);
        }
        return b;
    }();
    return b;
}

// range(0): threads; range(1): 1 with both bucketed measures.
void BM_Book(benchmark::State &state) {
    const Book &b = book();
    std::vector<eng::Measure> measures = {eng::Measure::Dirty, eng::Measure::Clean,
                                          eng::Measure::Accrued, eng::Measure::Cs01,
                                          eng::Measure::Dv01};
    if (state.range(1)) {
        measures.push_back(eng::Measure::BucketedCs01);
        measures.push_back(eng::Measure::BucketedDv01);
    }
    for (auto _ : state) {
        eng::ThreadPool pool(static_cast<unsigned>(state.range(0)));
        auto result = eng::valueBook(rates(), b.names, b.trades(), measures, pool);
        if (!result || !result->errors.empty()) state.SkipWithError("the book failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.name.size()));
}
BENCHMARK(BM_Book)
    ->ArgNames({"threads", "bucketed"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
