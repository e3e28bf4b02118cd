// engine_fixture.h -- markets for the engine tests, in the engine's terms and
// in the all-in-one run's strings, so one market feeds both.
#ifndef NURV_TESTS_ENGINE_FIXTURE_H
#define NURV_TESTS_ENGINE_FIXTURE_H

#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cds.h"
#include "engine/conventions.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "market_fixture.h"
#include "nurv/dates.h"

namespace nurvtest {

namespace eng = nurv::engine;

// The markets price as the all-in-one runs do, so that the engine's results
// can be held against theirs.
inline eng::Conventions allInOneConventions() {
    return eng::presetConventions("all-in-one").value();
}

inline const EuroMarket &euro() {
    // Built on the first call and shared from then on, so the EngineMarket defaults that read it
    // do not convert the example dates again.
    static const EuroMarket m;
    return m;
}

// One single-name market and trade; the defaults are the euro market of
// 21 December 2026 and a 5Y protection purchase.
struct EngineMarket {
    const char *label = "euro investment grade";
    TDate valueDate = euro().valueDate;
    // Copied into vectors so that a market can replace them without touching the shared one. Rates
    // pair with rateDates by index, as spreads do with spreadDates, so an override must keep the
    // lengths equal.
    std::vector<double> rates{std::begin(euro().rates), std::end(euro().rates)};
    std::vector<TDate> rateDates{std::begin(euro().rateDates), std::end(euro().rateDates)};
    TDate effectiveDate = euro().effectiveDate;
    std::vector<double> spreads{std::begin(euro().spreads), std::end(euro().spreads)};
    std::vector<TDate> spreadDates{std::begin(euro().spreadDates), std::end(euro().spreadDates)};
    double recovery = 0.4;
    // The end date comes before the start, here five years apart. The coupon is in basis points,
    // as the 500.0 of the 500bp market shows, while spreads are fractions.
    eng::Cds trade{ZelcdsDate(2031, 12, 20), ZelcdsDate(2026, 12, 20), 100.0, 1e7, eng::Side::Buy};
    eng::Conventions conventions = allInOneConventions();

    eng::RateCurve rateCurve() const {
        // The 6 matches the six deposits that head the euro market's fifteen rates. The
        // negative-rates market keeps that layout: six dates up to 1 June 2009, then nine yearly
        // ones.
        auto c = eng::RateCurve::build(valueDate, rates, rateDates, 6, conventions);
        EXPECT_TRUE(c.ok()) << (c ? "" : c.error().message);
        return std::move(c).value();
    }
    // Neither the value date nor the conventions are passed, so they can reach the build only
    // through z; give it the rateCurve() of the same market.
    eng::CreditCurve creditCurve(const eng::RateCurve &z) const {
        auto c = eng::CreditCurve::build(z, effectiveDate, spreads, spreadDates, recovery);
        EXPECT_TRUE(c.ok()) << (c ? "" : c.error().message);
        return std::move(c).value();
    }
};

// Several markets: different levels and shapes of both curves, other value
// dates, both sides, forward-starting and seasoned trades.
inline std::vector<EngineMarket> engineMarkets() {
    std::vector<EngineMarket> markets;
    markets.push_back(EngineMarket{});

    // Each variant starts as the full euro market and overrides only what differs; it needs eight
    // spreads as long as it inherits the eight spreadDates.
    EngineMarket hy;
    hy.label = "high yield, seller, 500bp";
    hy.spreads = {0.0250, 0.0280, 0.0330, 0.0380, 0.0420, 0.0450, 0.0480, 0.0500};
    hy.recovery = 0.25;
    // Seasoned: the start, 20 September 2026, lies before the value date of 21 December 2026.
    hy.trade = {ZelcdsDate(2029, 12, 20), ZelcdsDate(2026, 9, 20), 500.0, 2.5e6, eng::Side::Sell};
    markets.push_back(hy);

    EngineMarket distressed;
    distressed.label = "distressed, inverted";
    distressed.spreads = {0.2500, 0.2200, 0.1900, 0.1700, 0.1550, 0.1450, 0.1350, 0.1300};
    distressed.recovery = 0.2;
    distressed.trade = {ZelcdsDate(2028, 12, 20), ZelcdsDate(2026, 12, 20), 500.0, 1e6,
                        eng::Side::Buy};
    markets.push_back(distressed);

    EngineMarket negative;
    negative.label = "negative rates, month-end value date";
    // Moving the value date to 2008 means replacing every inherited date too, or the curves would
    // start some eighteen years out. The rates climb from -0.40% to zero at the ninth date, 30 May
    // 2012, and end positive.
    negative.valueDate = ZelcdsDate(2008, 5, 29);
    negative.rates = {-0.0040, -0.0038, -0.0035, -0.0030, -0.0026, -0.0022, -0.0015, -0.0008,
                      0.0000,  0.0007,  0.0013,  0.0019,  0.0024,  0.0028,  0.0032};
    negative.rateDates = {
        ZelcdsDate(2008, 7, 2),  ZelcdsDate(2008, 8, 1),  ZelcdsDate(2008, 9, 1),
        ZelcdsDate(2008, 12, 1), ZelcdsDate(2009, 3, 2),  ZelcdsDate(2009, 6, 1),
        ZelcdsDate(2010, 5, 31), ZelcdsDate(2011, 5, 30), ZelcdsDate(2012, 5, 30),
        ZelcdsDate(2013, 5, 30), ZelcdsDate(2014, 5, 30), ZelcdsDate(2015, 5, 30),
        ZelcdsDate(2016, 5, 30), ZelcdsDate(2017, 5, 30), ZelcdsDate(2018, 5, 30)};
    negative.effectiveDate = ZelcdsDate(2008, 3, 20);
    negative.spreadDates = {ZelcdsDate(2008, 12, 20), ZelcdsDate(2009, 6, 20),
                            ZelcdsDate(2010, 6, 20),  ZelcdsDate(2011, 6, 20),
                            ZelcdsDate(2012, 6, 20),  ZelcdsDate(2013, 6, 20),
                            ZelcdsDate(2015, 6, 20),  ZelcdsDate(2018, 6, 20)};
    negative.trade = {ZelcdsDate(2013, 6, 20), ZelcdsDate(2008, 3, 20), 100.0, 1e7,
                      eng::Side::Sell};
    markets.push_back(negative);

    EngineMarket forward;
    forward.label = "forward-starting trade, flat spreads";
    // Parentheses matter: in braces, 8 and 0.0150 would become a vector of two values instead of
    // eight equal spreads.
    forward.spreads = std::vector<double>(8, 0.0150);
    forward.trade = {ZelcdsDate(2032, 3, 20), ZelcdsDate(2027, 3, 20), 100.0, 5e6, eng::Side::Buy};
    markets.push_back(forward);
    return markets;
}

}  // namespace nurvtest

#endif
