// The fast prices against the library's exact ones: every market of the
// engine tests, a table of trades from a few days to decades, seasoned,
// forward-starting and off-cycle; and the edge contracts the walk leaves to
// the exact path, which must come back bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/fastprice.h"
#include "engine_fixture.h"
#include "support.h"

namespace {

using namespace nurv::engine;
using nurvtest::EngineMarket;

using nurvtest::sameBits;

struct Terms {
    TDate maturity;
    TDate accrualStart;
    double couponBps;
};

// Relative to the exact value, measured on each leg's scale: a price near
// zero is a difference of two legs, each of which the walk gets to 1e-13.
double relativeGap(double fast, double exact, double scale) {
    return std::fabs(fast - exact) / std::max(std::fabs(exact), scale);
}

std::vector<Terms> tradesFor(TDate today) {
    std::vector<Terms> out;
    int y, m, d;
    {
        TMonthDayYear mdy;
        ZelcdsDateToMDY(today, &mdy);
        y = static_cast<int>(mdy.year);
        m = static_cast<int>(mdy.month);
        d = static_cast<int>(mdy.day);
    }
    (void)d;
    const TDate seasoned = ZelcdsDate(y - 1, 3, 20), spot = today - 1, forward = today + 75;
    const int endDays[] = {20, 31, 1, 15};
    for (int years : {0, 1, 3, 5, 7, 10, 15, 30})
        for (int month : {3, 6, 8, 12})
            for (int k = 0; k < 4; ++k) {
                const int day = std::min(endDays[(years + month + k) % 4],
                                         ZelcdsDaysInMonth(y + years, month));
                const TDate maturity = ZelcdsDate(y + years, month, day);
                const TDate starts[] = {seasoned, spot, forward, today - 40};
                const TDate start = starts[k];
                if (maturity <= start + 1) continue;
                out.push_back({maturity, start, k % 2 ? 100.0 : 500.0});
            }
    // A few days to go, a coupon of zero, and one of 10%.
    out.push_back({today + 5, spot, 100.0});
    out.push_back({today + 12, seasoned, 0.0});
    out.push_back({ZelcdsDate(y + 4, m, 20), spot, 1000.0});
    return out;
}

TEST(FastPrice, WithinOneInATrillionOfTheExactPriceOnEveryMarketAndTrade) {
    double worst = 0.0;
    std::string where;
    std::size_t priced = 0;
    for (const EngineMarket &market : nurvtest::engineMarkets()) {
        SCOPED_TRACE(market.label);
        const RateCurve rates = market.rateCurve();
        const CreditCurve credit = market.creditCurve(rates);
        for (const Terms &t : tradesFor(market.valueDate)) {
            for (Side side : {Side::Buy, Side::Sell}) {
                const Cds cds{t.maturity, t.accrualStart, t.couponBps, 1.0, side};
                auto exact = unitPrices(cds, rates, credit);
                auto fast = fastUnitPrices(cds, rates, credit);
                ASSERT_EQ(exact.ok(), fast.ok());
                if (!exact) continue;
                // Each leg's size: the protection (price + fee) and the fee (the coupons' worth).
                const double scale = 1e-3 * std::max(1.0, t.couponBps / 100.0);
                for (auto [f, e] : {std::pair{fast->dirty, exact->dirty},
                                    std::pair{fast->clean, exact->clean}}) {
                    const double gap = relativeGap(f, e, scale);
                    if (gap > worst) {
                        worst = gap;
                        where = std::string(market.label) + " maturity " +
                                ZelcdsFormatDate(t.maturity) + " start " +
                                ZelcdsFormatDate(t.accrualStart);
                    }
                    EXPECT_LE(gap, 1e-12) << ZelcdsFormatDate(t.maturity) << " from "
                                          << ZelcdsFormatDate(t.accrualStart) << ": fast " << f
                                          << " exact " << e;
                }
                ++priced;
            }
        }
    }
    std::printf("worst relative gap %.3g over %zu trades (%s)\n", worst, priced, where.c_str());
}

// The contract conventions travel with the curves: other coupon intervals,
// day counts and lags are walked as the exact path prices them.
TEST(FastPrice, OtherContractConventions) {
    struct Variant {
        const char *what;
        void (*apply)(Conventions &);
    };
    const Variant variants[] = {
        {"the all-in-one's", [](Conventions &c) { c = presetConventions("all-in-one").value(); }},
        {"step-in after 3 days", [](Conventions &c) { c.stepInLag = "3D"; }},
        {"semi-annual Act/365F", [](Conventions &c) {
             c.couponInterval = "6M";
             c.dayCount = "Act/365F";
         }},
        {"monthly 30/360", [](Conventions &c) {
             c.couponInterval = "1M";
             c.dayCount = "30/360";
         }},
        {"settlement after 5 business days", [](Conventions &c) { c.cashSettleLag = "5B"; }},
    };
    const EngineMarket market;
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.what);
        Conventions conventions;
        v.apply(conventions);
        const RateCurve rates =
            RateCurve::build(market.valueDate, market.rates, market.rateDates, 6, conventions)
                .value();
        const CreditCurve credit = market.creditCurve(rates);
        for (const Terms &t : tradesFor(market.valueDate)) {
            const Cds cds{t.maturity, t.accrualStart, t.couponBps, 1.0, Side::Buy};
            auto exact = unitPrices(cds, rates, credit);
            auto fast = fastUnitPrices(cds, rates, credit);
            ASSERT_EQ(exact.ok(), fast.ok());
            if (!exact) continue;
            const double scale = 1e-3 * std::max(1.0, t.couponBps / 100.0);
            EXPECT_LE(relativeGap(fast->dirty, exact->dirty, scale), 1e-12)
                << ZelcdsFormatDate(t.maturity) << " from " << ZelcdsFormatDate(t.accrualStart);
            EXPECT_LE(relativeGap(fast->clean, exact->clean, scale), 1e-12)
                << ZelcdsFormatDate(t.maturity) << " from " << ZelcdsFormatDate(t.accrualStart);
        }
    }
}

// The walk hands these to the exact path, so they are exact to the bit,
// failures included.
TEST(FastPrice, EdgeContractsAndBadTermsAreTheExactPaths) {
    const EngineMarket market;
    const RateCurve rates = market.rateCurve();
    const CreditCurve credit = market.creditCurve(rates);
    const TDate today = market.valueDate;
    const Cds cases[] = {
        {today + 1, today - 1, 100, 1, Side::Buy},        // maturity on the step-in date
        {today - 10, today - 100, 100, 1, Side::Buy},     // matured
        {today + 40, today + 40, 100, 1, Side::Buy},      // maturity on the accrual start
        {today + 400, today + 500, 100, 1, Side::Buy},    // maturity before the start
        {today + 400, today, NAN, 1, Side::Buy},          // no coupon
        {today + 400, 0, 100, 1, Side::Buy},              // no start
    };
    for (const Cds &cds : cases) {
        SCOPED_TRACE(ZelcdsFormatDate(cds.maturity));
        auto exact = unitPrices(cds, rates, credit);
        auto fast = fastUnitPrices(cds, rates, credit);
        ASSERT_EQ(exact.ok(), fast.ok());
        if (!exact) {
            EXPECT_EQ(fast.error().message, exact.error().message);
            EXPECT_EQ(fast.error().kind, exact.error().kind);
            continue;
        }
        EXPECT_PRED2(sameBits, fast->dirty, exact->dirty);
        EXPECT_PRED2(sameBits, fast->clean, exact->clean);
    }
}

// value() in either precision: the exact one is the plain value() bit for
// bit; the fast one agrees to 1e-12 and carries the same accrued interest.
TEST(FastPrice, ValueInEitherPrecision) {
    for (const EngineMarket &market : nurvtest::engineMarkets()) {
        SCOPED_TRACE(market.label);
        const RateCurve rates = market.rateCurve();
        const CreditCurve credit = market.creditCurve(rates);
        auto plain = value(market.trade, rates, credit);
        auto exact = value(market.trade, rates, credit, Precision::Exact);
        auto fast = value(market.trade, rates, credit, Precision::Fast);
        ASSERT_TRUE(plain && exact && fast);
        EXPECT_PRED2(sameBits, exact->dirty, plain->dirty);
        EXPECT_PRED2(sameBits, exact->clean, plain->clean);
        const double scale = market.trade.notional * 1e-3;
        EXPECT_LE(relativeGap(fast->dirty, plain->dirty, scale), 1e-12);
        EXPECT_LE(relativeGap(fast->clean, plain->clean, scale), 1e-12);
        EXPECT_LE(std::fabs(fast->accrued - plain->accrued), 1e-9 * market.trade.notional * 1e-6);
    }
}

// Fresh curves priced from many threads at once: the first use of each makes
// its walk's form once, and every thread gets the same bits.
TEST(FastPrice, ManyThreadsOnFreshCurvesAgree) {
    const EngineMarket market;
    for (int round = 0; round < 3; ++round) {
        const RateCurve rates = market.rateCurve();
        const CreditCurve credit = market.creditCurve(rates);
        std::vector<double> dirty(8);
        nurvtest::onThreadsAtOnce(static_cast<int>(dirty.size()), [&](int t) {
            dirty[t] = fastUnitPrices(market.trade, rates, credit).value().dirty;
        });
        for (double d : dirty) EXPECT_PRED2(sameBits, d, dirty[0]);
    }
}

}  // namespace
