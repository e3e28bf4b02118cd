// bench_engine_livebook.cpp -- a live book: one name's new quotes against a full revaluation.
//
// Books of 100,000 trades on 100 names and 1,000,000 on 1,000, default
// measures (dirty, clean, accrued, cs01, dv01), on 4 threads (the book's pool).
// Full: new rates, every name rebuilt from its quotes and every trade
// revalued (what value_book does from cold).  OneName: new quotes for one
// name, alternately two sets, so each iteration rebuilds its curves and
// revalues its trades.  The figure asked for is OneName / Full.  Book values
// the 100,000 trades with valueBook itself, exact and fast, on 1 and 4
// threads, from the quotes (every curve built in the run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/euro_market.h"
#include "engine/livebook.h"
#include "nurv/dates.h"

namespace {

using namespace nurv::engine;

constexpr unsigned kThreads = 4;

// One book's inputs, kept as parallel columns in which position k of each describes trade k,
// together with the live book created from them.
struct Setup {
    RateCurve rates;
    std::vector<BookName> names;
    std::vector<CreditQuotes> bumped;  // each name's quotes 1% higher
    std::unique_ptr<LiveBook> book;
    std::vector<std::int32_t> name;
    std::vector<TDate> maturity, accrualStart;
    std::vector<double> coupon, notional;
    std::vector<std::uint8_t> buy;
    // Returns pointers into the columns, not copies, so the result is good only while the vectors
    // live and are not resized.
    BookTrades trades() const {
        return {name.size(),   name.data(),     maturity.data(), accrualStart.data(),
                coupon.data(), notional.data(), buy.data()};
    }
};

const std::vector<Measure> kDefault = {Measure::Dirty, Measure::Clean, Measure::Accrued,
                                       Measure::Cs01, Measure::Dv01};

// Makes each book once per pair of sizes and hands the same one to later callers, so benchmarks of
// equal size share a live book and its state. References stay valid as more sizes are added
// because map nodes do not move. The map has no lock, so calls must come from one thread at a
// time.
Setup &setup(std::size_t trades, std::size_t nameCount) {
    static std::map<std::pair<std::size_t, std::size_t>, Setup> made;
    auto found = made.find({trades, nameCount});
    if (found != made.end()) return found->second;
    Setup s{RateCurve::build(bench::kValueDate, bench::kRates, bench::dates(bench::kRateDates))
                .value(),
            {},
            {},
            nullptr,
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
    // Spreads relative to the five-year one, matched by position to ends; the 1.0 falls on 20
    // December 2031. A five-year spread of 0.01 gives 0.0034 at the first date and 0.0136 at the
    // last.
    const double shape[8] = {0.34, 0.44, 0.58, 0.72, 0.87, 1.0, 1.2, 1.36};
    // The fixed seed repeats the same book in each run. Names and trades draw from one sequence,
    // so adding or reordering draws changes everything after them.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t n = 0; n < nameCount; ++n) {
        const double fiveYear = 0.004 + 0.03 * u(rng);
        CreditQuotes q{ZelcdsDate(2026, 12, 20), {}, ends, 0.4};
        for (double f : shape) q.spreads.push_back(f * fiveYear);
        CreditQuotes up = q;
        // A relative bump: 100bp becomes 101bp, and 300bp becomes 303bp.
        for (double &x : up.spreads) x *= 1.01;
        s.names.push_back({"name " + std::to_string(n), q});
        s.bumped.push_back(up);
    }
    std::vector<std::int32_t> &name = s.name;
    std::vector<TDate> &maturity = s.maturity, &accrualStart = s.accrualStart;
    std::vector<double> &coupon = s.coupon, &notional = s.notional;
    std::vector<std::uint8_t> &buy = s.buy;
    for (std::size_t k = 0; k < trades; ++k) {
        const int quarter = 1 + static_cast<int>(u(rng) * 40);
        // Quarter runs from 1 to 40, so months runs from 5 to 122 and lands on March, June,
        // September or December. Quarter 1 gives 20 June 2027; quarter 40 gives 122, hence 2027 +
        // 10 and month 3, 20 March 2037, one quarter past the last quoted date.
        const int months = 2 + 3 * quarter;
        // Truncation gives 0 to nameCount - 1, a position in names.
        name.push_back(static_cast<std::int32_t>(u(rng) * static_cast<double>(nameCount)));
        maturity.push_back(ZelcdsDate(2027 + months / 12, months % 12 + 1, 20));
        accrualStart.push_back(ZelcdsDate(2026, 12, 21));
        coupon.push_back(u(rng) < 0.7 ? 100.0 : 500.0);
        notional.push_back(1e6 * (1 + static_cast<int>(u(rng) * 10)));
        buy.push_back(u(rng) < 0.5 ? 1 : 0);
    }
    // The columns must be complete before this call, as trades() captures their current size and
    // addresses.
    s.book = LiveBook::create(s.rates, s.names, s.trades(), kDefault, kThreads).value();
    // Moving the vectors hands over their buffers, so addresses taken by trades() above still
    // point at the same data.
    return made.emplace(std::make_pair(trades, nameCount), std::move(s)).first->second;
}

void sizes(benchmark::internal::Benchmark *bm) {
    bm->ArgNames({"trades", "names"});
    bm->Args({100000, 100});
    bm->Args({1000000, 1000});
}

void BM_LiveBookFull(benchmark::State &state) {
    Setup &s = setup(state.range(0), state.range(1));
    for (auto _ : state) {
        if (!s.book->reset(s.rates, s.names)) state.SkipWithError("the book failed");
    }
    // Counts trades, so two iterations on the small book report 200,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LiveBookOneName(benchmark::State &state) {
    Setup &s = setup(state.range(0), state.range(1));
    std::size_t round = 0;
    for (auto _ : state) {
        const std::size_t k = 7;
        const CreditQuotes &base = std::get<CreditQuotes>(s.names[k].source);
        // Even rounds send the bumped quotes and odd rounds the base ones, so consecutive updates
        // within a run always differ. Copying the quotes is part of the timed work.
        BookName next{s.names[k].label, round++ % 2 == 0 ? s.bumped[k] : base};
        if (!s.book->updateNames({{k, std::move(next)}})) state.SkipWithError("the update failed");
    }
}

void BM_LiveBookRead(benchmark::State &state) {
    Setup &s = setup(state.range(0), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(s.book->values());
}

void BM_Book(benchmark::State &state) {
    // This also creates the live book if no earlier benchmark has, but before the timing starts;
    // only its inputs are used here.
    const Setup &s = setup(100000, 100);
    const Precision precision = state.range(0) ? Precision::Fast : Precision::Exact;
    for (auto _ : state) {
        // A fresh pool per iteration puts starting and joining its threads inside the measured
        // time.
        ThreadPool pool(static_cast<unsigned>(state.range(1)));
        auto result = valueBook(s.rates, s.names, s.trades(), kDefault, pool, nullptr, {},
                                std::chrono::milliseconds(100), precision);
        if (!result || !result->errors.empty()) state.SkipWithError("the book failed");
        benchmark::DoNotOptimize(result);
    }
    // The literal must match the trade count passed to setup above.
    state.SetItemsProcessed(state.iterations() * 100000);
}

// The four cases cross both precisions with 1 and 4 threads. Wall time is used because the calling
// thread's CPU time would leave out work done on the pool's threads.
BENCHMARK(BM_Book)
    ->ArgNames({"fast", "threads"})
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->UseRealTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveBookFull)
    ->Apply(sizes)
    ->UseRealTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
// No iteration count is fixed here, unlike the full revaluation above, so the library repeats the
// update until its timing settles.
BENCHMARK(BM_LiveBookOneName)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveBookRead)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
