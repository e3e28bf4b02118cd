// standard_book.h -- a standardised book for the bench programs: names of
// investment-grade and high-yield curve shapes given as quotes, trades on the
// quarterly 20ths from March 2027 for ten years, one accrual start, the
// coupon by the name's grade (100 or 500bp), notionals and sides at random.
// Public engine calls only, so that compare_baseline.sh builds it on an
// older tree too.
#ifndef NURV_BENCH_STANDARD_BOOK_H
#define NURV_BENCH_STANDARD_BOOK_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/book.h"
#include "nurv/dates.h"

namespace bench {

struct StandardBook {
    std::vector<nurv::engine::BookName> names;  // each as its quotes
    std::vector<std::int32_t> name;
    std::vector<TDate> maturity, accrualStart;
    std::vector<double> coupon, notional;
    std::vector<std::uint8_t> buy;

    nurv::engine::BookTrades trades() const {
        return {name.size(),   name.data(),     maturity.data(), accrualStart.data(),
                coupon.data(), notional.data(), buy.data()};
    }
};

inline StandardBook standardBook(int names, int trades, unsigned seed) {
    namespace eng = nurv::engine;
    StandardBook b;
    const std::vector<TDate> ends = {ZelcdsDate(2027, 6, 20),  ZelcdsDate(2027, 12, 20),
                                     ZelcdsDate(2028, 12, 20), ZelcdsDate(2029, 12, 20),
                                     ZelcdsDate(2030, 12, 20), ZelcdsDate(2031, 12, 20),
                                     ZelcdsDate(2033, 12, 20), ZelcdsDate(2036, 12, 20)};
    const double igShape[8] = {0.34, 0.44, 0.58, 0.72, 0.87, 1.0, 1.2, 1.36};
    const double hyShape[8] = {0.55, 0.62, 0.75, 0.85, 0.93, 1.0, 1.08, 1.12};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<bool> highYield;
    for (int n = 0; n < names; ++n) {
        const bool hy = u(rng) < 0.3;
        const double fiveYear = hy ? 0.025 + 0.065 * u(rng) : 0.004 + 0.021 * u(rng);
        std::vector<double> q;
        for (double s : hy ? hyShape : igShape) q.push_back(s * fiveYear);
        b.names.push_back({"name " + std::to_string(n),
                           eng::CreditQuotes{ZelcdsDate(2026, 12, 20), q, ends, 0.4}});
        highYield.push_back(hy);
    }
    for (int k = 0; k < trades; ++k) {
        const int n = static_cast<int>(u(rng) * names);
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
}

}  // namespace bench

#endif
