// Tests of the engine's conventions: the presets and their refusals, lags on
// a calendar against a day-by-day walk, overnight-index ladders, curves
// through given points, and contract terms travelling with credit curves.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/calendar.h"
#include "engine/cds.h"
#include "engine/contract.h"
#include "engine/conventions.h"
#include "engine/creditcurve.h"
#include "engine/ratecurve.h"
#include "engine_fixture.h"
#include "nurv/dates.h"

namespace eng = nurv::engine;
using Kind = eng::Error::Kind;

namespace {

TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

// New Year, Good Friday, Easter Monday, 1 May and Christmas 2027.
const std::vector<TDate> kHolidays = {D(2027, 1, 1), D(2027, 3, 26), D(2027, 3, 29),
                                      D(2027, 5, 3), D(2027, 12, 27), D(2027, 12, 28)};

// Built on the first call, from the kHolidays initialised above it, and kept for the rest of the
// run, so the tests here read one calendar and name it elsewhere by its key().
const eng::Calendar &holidays() {
    static const eng::Calendar c = eng::Calendar::fromHolidays("test", kHolidays).value();
    return c;
}

// The tests' own idea of a business day, worked out without the library so that it can check the
// library. Friday 2027-03-26 gives 4 mod 7 and passes the weekday test, but it is in the set, so
// the answer is false.
bool isBusiness(TDate d) {
    static const std::set<TDate> h(kHolidays.begin(), kHolidays.end());
    return d % 7 < 5 && h.count(d) == 0;  // TDate mod 7: 0 Monday .. 6 Sunday
}

// A preset has to carry the name it was asked for and pass checkConventions by itself. The refused
// 'usd' differs from 'USD' by case alone, so names are matched exactly, and the message pins both
// the list and its order.
TEST(Conventions, EveryPresetParsesAndAnUnknownNameListsThem) {
    for (const std::string &name : eng::presetNames()) {
        auto c = eng::presetConventions(name);
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(c->name, name);
        EXPECT_TRUE(eng::checkConventions(*c)) << name;
    }
    auto unknown = eng::presetConventions("usd");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind, Kind::InvalidArgument);
    EXPECT_EQ(unknown.error().message,
              "conventions: 'usd' is not one of 'EUR-IBOR', 'all-in-one', 'USD', 'EUR', 'GBP', "
              "'JPY', 'CHF'");
}

TEST(Conventions, LagsParseAsCountsOfCalendarOrBusinessDays) {
    // Where ok is false the count and business columns are fillers and go unread. The accepted
    // rows fix a count followed by one letter, in either case for B; a sign, a missing count, a
    // second letter or a five-digit count is refused.
    const struct {
        const char *text;
        bool ok;
        int count;
        bool business;
    } cases[] = {{"2D", true, 2, false}, {"0B", true, 0, true},  {"3b", true, 3, true},
                 {"10D", true, 10, false}, {"", false, 0, false}, {"D", false, 0, false},
                 {"2X", false, 0, false}, {"-1D", false, 0, false}, {"2DD", false, 0, false},
                 {"12345D", false, 0, false}};
    for (const auto &c : cases) {
        auto lag = eng::detail::parseLag(c.text, "spot_lag");
        ASSERT_EQ(lag.ok(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(lag->count, c.count) << c.text;
            EXPECT_EQ(lag->business, c.business) << c.text;
        } else {
            // rfind from position 0 can match at the start alone, so this asks for a prefix: the
            // argument's name passed to parseLag, then the refused text in quotes.
            EXPECT_EQ(lag.error().message.rfind(std::string("spot_lag: '") + c.text + "'", 0), 0u)
                << lag.error().message;
        }
    }
}

// n business days on: each step to the next business day, walked by hand.
TDate walk(TDate d, int n) {
    // Stepping before testing keeps a business day from counting itself. From Thursday 2027-03-25
    // with n = 1, the 26th is a holiday, the 27th and 28th a weekend and the 29th a holiday, so
    // the walk ends on the 30th. With n = 0 the date comes back as given, even a weekend.
    for (int k = 0; k < n; ++k) {
        ++d;
        while (!isBusiness(d)) ++d;
    }
    return d;
}

TEST(Conventions, BusinessDayLagsAreADayByDayWalkOnTheCalendar) {
    // The range runs from before the first listed holiday to after the last, and starts on
    // weekends and holidays as well as business days. Up to three steps are enough to cross the
    // Easter and Christmas closures.
    for (TDate d = D(2026, 12, 1); d <= D(2028, 1, 31); ++d)
        for (int n = 1; n <= 3; ++n) {
            TDate moved = 0;
            ASSERT_TRUE(eng::detail::moveByLag(d, {n, true}, 'M', holidays().key(), &moved));
            EXPECT_EQ(moved, walk(d, n)) << eng::detail::formatDate(d) << " + " << n << "B";
            // The calendar's own method must land on the same day as the lag, so the two ways of
            // moving by business days cannot drift apart.
            EXPECT_EQ(moved, holidays().addBusinessDays(d, n).value());
        }
}

// The EUR preset with both of its calendars replaced by the test holidays, so that the spot date
// and the rolled maturities depend on dates listed in this file.
eng::Conventions overnight() {
    eng::Conventions c = eng::presetConventions("EUR").value();
    c.rateCalendar = c.contractCalendar = holidays().key();
    return c;
}

TEST(Conventions, AnOvernightLadderDerivesItsDepositsFromSpot) {
    const TDate today = D(2027, 3, 24);  // Wednesday before Easter: spot is the Tuesday after
    const std::vector<std::string> tenors = {"1M", "6M", "1Y", "2Y", "3Y", "5Y"};
    const std::vector<double> rates = {0.021, 0.022, 0.023, 0.024, 0.025, 0.026};
    // Passing kDerivedDeposits leaves the count to the conventions. With spot on 2027-03-30, the
    // 1M, 6M and 1Y tenors mature within a year of it and become the three deposits; 2Y, 3Y and 5Y
    // are left as swaps.
    auto z = eng::RateCurve::fromTenors(today, rates, tenors, eng::kDerivedDeposits, overnight());
    ASSERT_TRUE(z) << z.error().message;
    EXPECT_EQ(z->spotDate(), D(2027, 3, 30));
    EXPECT_EQ(z->deposits(), 3);
    EXPECT_EQ(z->maturities()[0], D(2027, 4, 30));
    // The 1M deposit pays once at its rolled maturity, a simple rate from spot.
    EXPECT_NEAR(z->discount(D(2027, 4, 30)).value() * (1 + 0.021 * 31 / 360.0), 1.0, 1e-15);

    // A count given by the caller must agree with the derived one, and a ladder with nothing
    // inside the first year has no deposit to derive. Both ladders keep six tenors to match the
    // six rates, so the count of entries is not what gets refused.
    const struct {
        int deposits;
        std::vector<std::string> tenors;
        const char *prefix;
    } refusals[] = {
        {2, tenors, "deposits: 2 given, but 3 instruments mature within a year of spot"},
        {eng::kDerivedDeposits, {"2Y", "3Y", "5Y", "6Y", "7Y", "8Y"}, "maturities: none within"},
    };
    for (const auto &bad : refusals) {
        auto refused =
            eng::RateCurve::fromTenors(today, rates, bad.tenors, bad.deposits, overnight());
        ASSERT_FALSE(refused) << bad.prefix;
        EXPECT_EQ(refused.error().kind, Kind::InvalidArgument);
        EXPECT_EQ(refused.error().message.rfind(bad.prefix, 0), 0u) << refused.error().message;
    }
    // Without the conventions' say, the count is the caller's, as it always was.
    auto ladder = eng::RateCurve::fromTenors(today, rates, tenors, eng::kDerivedDeposits);
    // With no conventions passed, the sentinel is taken as a plain count, -1, and fails the range
    // check.
    ASSERT_FALSE(ladder);
    EXPECT_EQ(ladder.error().message.rfind("deposits: -1 is outside 1..6", 0), 0u);
}

TEST(Conventions, CurvesThroughPointsReadThemBack) {
    const TDate today = D(2027, 1, 4);
    const std::vector<TDate> dates = {D(2027, 2, 4), D(2028, 1, 4), D(2037, 1, 5)};
    const std::vector<double> factors = {0.9978, 0.9712, 0.6934};
    auto z = eng::RateCurve::fromDiscountFactors(today, dates, factors);
    ASSERT_TRUE(z) << z.error().message;
    EXPECT_TRUE(z->isZeroCurve());
    EXPECT_EQ(z->spotDate(), today);
    for (std::size_t i = 0; i < dates.size(); ++i)
        EXPECT_LE(std::fabs(z->discount(dates[i]).value() / factors[i] - 1), 1e-15) << i;
    // Halfway in time between two nodes, the geometric mean of their factors.
    const TDate mid = dates[1] + (dates[2] - dates[1]) / 2;
    // The weight is taken from the dates because the halving above is in whole days: the nodes are
    // 3289 days apart, mid is 1644 days on, and w is 0.49985, not 0.5. At a tolerance of 1e-15
    // that difference would show.
    const double w = double(mid - dates[1]) / (dates[2] - dates[1]);
    EXPECT_NEAR(z->discount(mid).value(), std::pow(factors[1], 1 - w) * std::pow(factors[2], w),
                1e-15);
    auto moved = z->withValueDate(today + 1);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->rates(), z->rates());
    // A value date equal to the first node is refused, since each node has to lie strictly after
    // it. The move by one day above leaves all three nodes ahead and keeps the rates as they were.
    auto late = z->withValueDate(dates[0]);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message.rfind("dates[0]: 2027-02-04 is not after the value date", 0),
              0u);
}

// A contract's terms are the credit curve's, kept by every curve rebuilt from it.
TEST(Conventions, ContractTermsTravelWithTheCreditCurve) {
    const nurvtest::EngineMarket m;
    const eng::RateCurve z = m.rateCurve();
    eng::Conventions fourDays = nurvtest::allInOneConventions();
    fourDays.cashSettleLag = "4D";
    auto h = eng::CreditCurve::build(z, m.effectiveDate, m.spreads, m.spreadDates, m.recovery,
                                     &fourDays);
    ASSERT_TRUE(h) << h.error().message;
    EXPECT_EQ(h->contractDates().cashSettle, m.valueDate + 4);  // Monday to Friday
    EXPECT_EQ(h->conventions().cashSettleLag, "4D");
    auto bumped = h->withSpreads(m.spreads);
    ASSERT_TRUE(bumped);
    EXPECT_EQ(bumped->contractDates().cashSettle, h->contractDates().cashSettle);
    // The lag is counted again from the new value date, not carried over as a date: Tuesday
    // 2026-12-22 plus four days is Saturday the 26th, which rolls to Monday the 28th, seven days
    // after the original value date.
    auto tomorrow = z.withValueDate(m.valueDate + 1);
    ASSERT_TRUE(tomorrow);
    auto moved = h->rebuiltOn(*tomorrow);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->contractDates().cashSettle, m.valueDate + 7);  // Saturday, rolled to Monday
    // The default takes the rate curve's terms.
    EXPECT_EQ(m.creditCurve(z).contractDates().cashSettle, m.valueDate + 3);

    // Changed last, once the curves built with the four-day terms have been checked. The bad day
    // count must be refused as an argument when the credit curve is built, before any trade is
    // valued with it.
    fourDays.dayCount = "Act/999";
    auto refused = eng::CreditCurve::build(z, m.effectiveDate, m.spreads, m.spreadDates,
                                           m.recovery, &fourDays);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::InvalidArgument);
    EXPECT_EQ(refused.error().message, "day_count: 'Act/999' is not a day count");
}

}  // namespace
