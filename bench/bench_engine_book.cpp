// bench_engine_book.cpp -- valueBook on 10,000 trades over 100 names, by thread count.
//
// The same book at 1, 2, 4, 8 threads and every core, side by side, with the
// measures dirty, clean, accrued, cs01, dv01: wall time (UseRealTime) and
// the cost per trade (items per second).  With warm names the base curves
// are built once before timing, as a market holds them once used; with cold
// names each run builds them too, from the quotes.  Each run builds its
// bumped curves and a fresh pool, as one value_book call does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/euro_market.h"
#include "engine/book.h"
#include "nurv/dates.h"

namespace {

using namespace nurv::engine;

struct Book {
    RateCurve rates;
    std::vector<BookName> warm, cold;
    std::vector<std::int32_t> name;
    std::vector<TDate> maturity, accrualStart;
    std::vector<double> coupon, notional;
    std::vector<std::uint8_t> buy;

    BookTrades trades() const {
        return {name.size(),   name.data(),     maturity.data(), accrualStart.data(),
                coupon.data(), notional.data(), buy.data()};
    }
};

const Book &book() {
    static const Book b = [] {
        Book b{RateCurve::build(bench::kValueDate, bench::kRates, bench::dates(bench::kRateDates))
                   .value(),
               {},
               {},
               {},
               {},
               {},
               {},
               {},
               {}};
        const std::vector<TDate> ends = {ZelcdsDate(2027, 6, 20),  ZelcdsDate(2027, 12, 20),
                                         ZelcdsDate(2028, 12, 20), ZelcdsDate(2029, 12, 20),
                                         ZelcdsDate(2030, 12, 20), ZelcdsDate(2031, 12, 20),
                                         ZelcdsDate(2033, 12, 20), ZelcdsDate(2036, 12, 20)};
        const double igShape[8] = {0.34, 0.44, 0.58, 0.72, 0.87, 1.0, 1.2, 1.36};
        const double hyShape[8] = {0.55, 0.62, 0.75, 0.85, 0.93, 1.0, 1.08, 1.12};
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::vector<bool> highYield;
        for (int n = 0; n < 100; ++n) {
            const bool hy = u(rng) < 0.3;
            const double fiveYear = hy ? 0.025 + 0.065 * u(rng) : 0.004 + 0.021 * u(rng);
            std::vector<double> q;
            for (double s : hy ? hyShape : igShape) q.push_back(s * fiveYear);
            const std::string label = "name " + std::to_string(n);
            b.warm.push_back(
                {label,
                 CreditCurve::build(b.rates, ZelcdsDate(2026, 12, 20), q, ends, 0.4).value()});
            b.cold.push_back({label, CreditQuotes{ZelcdsDate(2026, 12, 20), q, ends, 0.4}});
            highYield.push_back(hy);
        }
        for (int k = 0; k < 10000; ++k) {
            const int n = static_cast<int>(u(rng) * 100);
            const int quarter = 1 + static_cast<int>(u(rng) * 40);  // 20 Mar 2027 + 3 months each
            const int months = 2 + 3 * quarter;                     // from January 2027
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

void BM_ValueBook(benchmark::State &state) {
    const Book &b = book();
    const std::vector<Measure> measures = {Measure::Dirty, Measure::Clean, Measure::Accrued,
                                           Measure::Cs01, Measure::Dv01};
    for (auto _ : state) {
        ThreadPool pool(static_cast<unsigned>(state.range(0)));
        auto result =
            valueBook(b.rates, state.range(1) ? b.cold : b.warm, b.trades(), measures, pool);
        if (!result || !result->errors.empty()) state.SkipWithError("the book failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.name.size()));
}

void threadCounts(benchmark::internal::Benchmark *bm) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    bm->ArgNames({"threads", "cold"});
    for (int cold : {0, 1}) {
        for (int t : {1, 2, 4, 8})
            if (t <= cores) bm->Args({t, cold});
        if (cores != 1 && cores != 2 && cores != 4 && cores != 8) bm->Args({cores, cold});
    }
}

BENCHMARK(BM_ValueBook)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
