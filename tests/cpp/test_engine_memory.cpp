// What a credit curve's build holds at its peak grows with its quotes no
// faster than they do.  Every allocation of the process is counted here, so
// that growth anywhere in the build shows, whatever holds the memory.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/creditcurve.h"
#include "market_fixture.h"

namespace {

std::atomic<long long> gLive{0}, gPeak{0};

void *counted(void *p) {
    if (p == nullptr) throw std::bad_alloc();
    const long long live = gLive += static_cast<long long>(malloc_usable_size(p));
    long long peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void uncounted(void *p) {
    if (p == nullptr) return;
    gLive -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void *operator new(std::size_t n) { return counted(std::malloc(n > 0 ? n : 1)); }
void *operator new[](std::size_t n) { return counted(std::malloc(n > 0 ? n : 1)); }
void *operator new(std::size_t n, std::align_val_t a) {
    const std::size_t align = static_cast<std::size_t>(a);
    return counted(std::aligned_alloc(align, (n + align - 1) / align * align));
}
void *operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
void operator delete(void *p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::size_t) noexcept { uncounted(p); }
void operator delete(void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

using namespace nurv::engine;

const nurvtest::EuroMarket kEuro;

struct Spacing {
    const char *name;
    int days;  // between end dates; 0: the quarterly coupon dates
    int quotes;
};

// n quotes from a month after the value date, spreads rising slowly.
void quotes(const Spacing &spacing, int n, std::vector<double> *spreads,
            std::vector<TDate> *ends) {
    for (int i = 0; i < n; ++i) {
        spreads->push_back(0.01 + 1e-6 * i);
        ends->push_back(spacing.days > 0
                            ? kEuro.valueDate + 30 + spacing.days * i
                            : ZelcdsDate(2027 + (i + 1) / 4, (i + 1) % 4 * 3 + 3, 20));
    }
}

// The most the build of a curve of n quotes holds beyond what was held before it.
long long peakBytes(const RateCurve &rates, const Spacing &spacing, int n) {
    std::vector<double> spreads;
    std::vector<TDate> ends;
    quotes(spacing, n, &spreads, &ends);
    const long long before = gLive.load();
    gPeak = before;
    {
        auto curve = CreditCurve::build(rates, kEuro.effectiveDate, spreads, ends, 0.4);
        EXPECT_TRUE(curve) << spacing.name << " " << n << ": " << curve.error().message;
    }
    return gPeak.load() - before;
}

// Buffers that grow geometrically make the peak rise in steps, so a doubling
// of the quotes may read as a little over twice the bytes; four times the
// quotes take at most six times the bytes, where growth with the square of
// the quotes would take sixteen.
TEST(CreditCurveMemory, PeakGrowsLinearlyWithTheQuotes) {
    const RateCurve rates =
        RateCurve::build(kEuro.valueDate, {std::begin(kEuro.rates), std::end(kEuro.rates)},
                         {std::begin(kEuro.rateDates), std::end(kEuro.rateDates)})
            .value();
    // A day apart, every tenor's periods differ from the one before's; on the
    // coupon dates a tenor's plan is made from the one before.
    for (const Spacing &spacing : {Spacing{"a day apart", 1, 150}, Spacing{"quarterly", 0, 100}}) {
        peakBytes(rates, spacing, 10);  // what the first build sets up for the process
        const int n = spacing.quotes;
        const long long once = peakBytes(rates, spacing, n);
        const long long four = peakBytes(rates, spacing, 4 * n);
        EXPECT_LE(four, once * 6) << spacing.name << ": " << once << " bytes at " << n
                                  << " quotes, " << four << " at " << 4 * n;
    }
}

}  // namespace
