// Tests of the all-in-one risk runs at the C++ level: the length checks that
// the binding turns into ValueError, the result layout, and hostile inputs
// (run under the sanitizers, where an overrun would show).
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facade/risk.h"
#include "market_fixture.h"
#include "support.h"

using nurvtest::capturedStdout;
using nurvtest::countOf;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// One read-only market serves all the tests. Args copies its arrays into vectors of its own, so a
// test can damage its inputs without changing what another test starts from.
const nurvtest::EuroMarket kEuro;

// A complete set of valid inputs, with the argument order of the three entry points kept in one
// place. A test takes a copy, edits the one or two fields it is about and calls a run method, so a
// change in the result can be put down to that edit.
struct Args {
    std::string trade = "21/12/2026", effective = "20/12/2026", maturity = "20/12/2031",
                value = "21/12/2026", accrualStart = "20/12/2026";
    double recovery = 0.4, coupon = 100, notional = 1e7;
    int buy = 1;
    std::vector<double> rates{std::begin(kEuro.rates), std::end(kEuro.rates)};
    std::vector<std::string> parTenors = {"1Y", "5Y"};
    // The runs take dates as DD/MM/YYYY text, so the market's dates are converted here. The rate
    // lists need at least 15 entries and the spread lists at least 8, or the runs throw.
    std::vector<std::string> rateDates =
        nurvtest::ddmmyyyy({std::begin(kEuro.rateDates), std::end(kEuro.rateDates)});
    std::vector<double> spreads{std::begin(kEuro.spreads), std::end(kEuro.spreads)};
    std::vector<std::string> reserved;
    // Every scenario vector has one entry per roll tenor, two by default. Tenors may be zero or
    // negative, and they are applied to the maturity, which is why an invalid maturity turns the
    // scenarios into NaN.
    std::vector<std::string> rollTenors = {"0D", "-1Y"};
    std::vector<std::string> spreadDates =
        nurvtest::ddmmyyyy({std::begin(kEuro.spreadDates), std::end(kEuro.spreadDates)});
    // One further result vector follows the three fixed ones for each shift, so the defaults give
    // 3 + 2 = 5 vectors.
    std::vector<double> shifts = {0, 50};
    int verbose = 0;

    std::vector<std::vector<double>> run() const {
        return cds_all_in_one(trade, effective, maturity, value, accrualStart, recovery, coupon,
                              notional, buy, rates, parTenors, rateDates, spreads, reserved,
                              rollTenors, spreadDates, shifts, verbose);
    }
    // Takes no rate dates, so an edit to rateDates has no effect on this run and a check on them
    // has to go through run() or runIndex().
    std::vector<std::vector<double>> runExclude() const {
        return cds_all_in_one_exclude_ir_tenor_dates(
            trade, effective, maturity, value, accrualStart, recovery, coupon, notional, buy, rates,
            parTenors, spreads, reserved, rollTenors, spreadDates, shifts, verbose);
    }
    // The recoveries and the spreads come from the arguments, one of each per constituent; the
    // fields recovery and spreads are not read here. All other inputs are shared by the
    // constituents.
    std::vector<std::vector<double>> runIndex(std::vector<double> recoveries,
                                              std::vector<std::vector<double>> constituents) const {
        return cds_index_all_in_one(trade, effective, maturity, value, accrualStart, recoveries,
                                    coupon, notional, buy, rates, parTenors, rateDates,
                                    constituents, reserved, rollTenors, spreadDates, shifts,
                                    verbose);
    }
};

// True for an empty vector as well, so a test that relies on there being values must check the
// size separately.
bool allFinite(const std::vector<double> &v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Infinities do not count as NaN here, and an empty vector passes, as it does in allFinite.
bool allNaN(const std::vector<double> &v) {
    for (double x : v)
        if (!std::isnan(x)) return false;
    return true;
}

// Only std::invalid_argument is turned into text. Any other exception passes through and fails the
// test, and a call that returns normally gives a marker that matches none of the expected
// messages.
std::string invalidArgument(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

TEST(RiskRun, ShortListsAreRefusedBeforeAnyWork) {
    Args a;
    // Takes the list by value, so the original in a stays whole for the cases that follow. A
    // length of 0 covers the empty list.
    auto shorten = [](auto v, size_t n) {
        v.resize(n);
        return v;
    };
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] {
             Args b = a;
             // One entry below the minimum of 15, so a check that is off by one lets this through
             // and the test fails.
             b.rates = shorten(a.rates, 14);
             b.run();
         },
         "cds_all_in_one: swap_rates must hold at least 15 entries, received 14"},
        {[&] {
             Args b = a;
             b.rateDates = shorten(a.rateDates, 0);
             b.run();
         },
         "cds_all_in_one: swap_dates must hold at least 15 entries, received 0"},
        {[&] {
             Args b = a;
             b.spreads = shorten(a.spreads, 7);
             b.run();
         },
         "cds_all_in_one: spread_rates must hold at least 8 entries, received 7"},
        {[&] {
             Args b = a;
             b.spreadDates = shorten(a.spreadDates, 3);
             b.run();
         },
         "cds_all_in_one: spread_dates must hold at least 8 entries, received 3"},
        {[&] {
             Args b = a;
             b.rates = shorten(a.rates, 1);
             b.runExclude();
         },
         "cds_all_in_one_exclude_ir_tenor_dates: swap_rates must hold at least 15 entries, "
         "received 1"},
        {[&] {
             Args b = a;
             b.spreadDates = shorten(a.spreadDates, 7);
             b.runExclude();
         },
         "cds_all_in_one_exclude_ir_tenor_dates: spread_dates must hold at least 8 entries, "
         "received 7"},
        {[&] {
             // The number of recoveries needed depends on the constituents: two spread lists with
             // one recovery are refused, although one recovery would do for one name.
             a.runIndex({0.4}, {a.spreads, a.spreads});
         },
         "cds_index_all_in_one: recovery_rates must hold at least 2 entries (one per constituent), "
         "received 1"},
        {[&] {
             // The first constituent is valid and the second is short, so the message must carry
             // the zero-based position 1.
             a.runIndex({0.4, 0.4}, {a.spreads, shorten(a.spreads, 5)});
         },
         "cds_index_all_in_one: constituent_spreads[1] must hold at least 8 entries, received 5"},
        {[&] {
             Args b = a;
             b.rateDates = shorten(a.rateDates, 14);
             // With no constituents there is nothing to price, yet the short rate dates must still
             // be refused.
             b.runIndex({}, {});
         },
         "cds_index_all_in_one: swap_dates must hold at least 15 entries, received 14"},
    };
    for (const Case &c : cases) {
        std::string message;
        // The call runs with stdout captured, and the message is handed out through the reference
        // capture. Empty output is the evidence that the refusal came before any pricing had
        // printed something.
        const std::string out = capturedStdout([&] { message = invalidArgument(c.call); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(out, "") << c.message;
    }
}

TEST(RiskRun, LaysOutHeadlineStripParSpreadsAndOneVectorPerScenario) {
    Args a;
    a.spreadDates.push_back("20/12/2041");  // the strip follows the spread dates, not the eight
    const auto r = a.run();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].size(), 6u);
    // The eight spread dates plus the one added above give nine strip entries, while the spread
    // list itself was not extended.
    EXPECT_EQ(r[1].size(), 9u);
    EXPECT_EQ(r[2].size(), 2u);
    EXPECT_EQ(r[3].size(), 2u);
    EXPECT_EQ(r[4].size(), 2u);
    for (const auto &v : r) EXPECT_TRUE(allFinite(v));
    // The last headline entry is a count of clock ticks, not a price. Its value differs from run
    // to run, so only its sign and its being a whole number can be checked.
    EXPECT_GE(r[0][5], 0.0);
    EXPECT_EQ(r[0][5], std::floor(r[0][5]));
}

TEST(RiskRun, AnInvalidMaturityMakesItsPricesNaNAndLeavesTheRest) {
    Args a;
    // Well formed as DD/MM/YYYY but not a day of the calendar, so the month length has to be
    // checked and not just the pattern.
    a.maturity = "31/02/2031";
    std::vector<std::vector<double>> r;
    const std::string out = capturedStdout([&] { r = a.run(); });
    ASSERT_EQ(r.size(), 5u);
    // Entry 5 is left out because the tick count stays an ordinary number even when the five
    // prices are NaN.
    for (int j : {0, 1, 2, 3, 4}) EXPECT_TRUE(std::isnan(r[0][j])) << j;
    EXPECT_TRUE(allFinite(r[1]));  // premium strip: spread dates only
    EXPECT_TRUE(allFinite(r[2]));  // par spreads: tenors from the value date
    EXPECT_TRUE(allNaN(r[3]));     // roll dates from an invalid maturity
    EXPECT_TRUE(allNaN(r[4]));
    EXPECT_GT(countOf(out, "Error log contains:"), 0);
    // The curves do not depend on the contract's maturity, so none of them may be reported as
    // missing here.
    EXPECT_EQ(countOf(out, "bad spreadcurve"), 0);
}

TEST(RiskRun, MissingCurvesAreReportedWhateverVerboseSays) {
    Args a;
    a.value = "2026-12-21";  // not DD/MM/YYYY: the date -1
    std::vector<std::vector<double>> r;
    const std::string out = capturedStdout([&] { r = a.run(); });
    // The newline at the end of the pattern matters: without it the search would also match the
    // two longer names below, which begin with the same text.
    EXPECT_NE(out.find("0\nbad spreadcurve\n"), std::string::npos);
    EXPECT_NE(out.find("0\nbad spreadcurve_cs01\n"), std::string::npos);
    EXPECT_NE(out.find("0\nbad spreadcurve_dv01\n"), std::string::npos);
    ASSERT_EQ(r.size(), 5u);
    for (int j : {0, 1, 2, 3, 4}) EXPECT_TRUE(std::isnan(r[0][j])) << j;
    EXPECT_TRUE(allNaN(r[1]));
    EXPECT_TRUE(allNaN(r[2]));
    EXPECT_TRUE(allNaN(r[3]));
}

// Only the shape of the results is checked, since which values turn into NaN differs from edit to
// edit. Bad memory accesses are left for the sanitizers to catch.
TEST(RiskRun, HostileInputsGiveNaNsOrReportsButNeverACrash) {
    const Args base;
    std::vector<std::function<void(Args &)>> edits = {
        [](Args &a) { a.trade = ""; },
        [](Args &a) { a.effective = "00/00/0000"; },
        [](Args &a) { a.accrualStart = "99/99/9999"; },
        [](Args &a) { a.value = "1/1/1"; },
        [](Args &a) { std::swap(a.spreadDates[2], a.spreadDates[5]); },
        [](Args &a) { std::swap(a.rateDates[8], a.rateDates[9]); },
        [](Args &a) { a.rateDates[3] = "garbage"; },
        [](Args &a) { a.rates[4] = kNaN; },
        [](Args &a) { a.rates[10] = kInf; },
        [](Args &a) { a.spreads[0] = -kInf; },
        [](Args &a) { a.spreads[6] = kNaN; },
        [](Args &a) { a.spreads = std::vector<double>(8, 0.0); },
        [](Args &a) { a.spreads = {0.05, 0.04, 0.03, 0.001, 0.0005, 0.0003, 0.0002, 0.0001}; },
        [](Args &a) { a.coupon = kInf; },
        [](Args &a) { a.notional = kNaN; },
        [](Args &a) {
            // Five tenors that are malformed or extreme must still give five par spreads, so an
            // unusable tenor keeps its place in the vector.
            a.parTenors = {"5X", "", "-1Y", "100000Y", "+"};
        },
        [](Args &a) {
            a.rollTenors = {"3X", "", "-100000Y", "99999999M"};
        },
        [](Args &a) {
            // With no shifts the result is just the three fixed vectors, which is why the check
            // below asks for at least 3.
            a.parTenors.clear();
            a.rollTenors.clear();
            a.shifts.clear();
        },
        [](Args &a) {
            a.shifts = {-100, -1e308, 1e308, kNaN};
        },
        [](Args &a) { a.maturity = "20/12/1990"; },
        [](Args &a) { a.effective = "20/12/2040"; },
        [](Args &a) { a.verbose = -7; },
        [](Args &a) {
            // 200 copies of one date against 300 spreads: both lists pass the minimum of 8, but
            // they differ in length and the dates do not increase.
            a.spreadDates.assign(200, "20/12/2030");
            a.spreads.assign(300, 0.01);
        },
        [](Args &a) {
            a.rollTenors.assign(500, "-3M");
            a.parTenors.assign(500, "2Y");
        },
    };
    for (size_t i = 0; i < edits.size(); ++i) {
        // A fresh copy for each edit, so the damage does not add up from one to the next.
        Args a = base;
        edits[i](a);
        std::vector<std::vector<double>> r, x;
        capturedStdout([&] {
            r = a.run();
            x = a.runExclude();
        });
        ASSERT_GE(r.size(), 3u) << "edit " << i;
        EXPECT_EQ(r[0].size(), 6u) << "edit " << i;
        EXPECT_EQ(r[2].size(), a.parTenors.size()) << "edit " << i;
        EXPECT_EQ(r.size(), 3 + a.shifts.size()) << "edit " << i;
        EXPECT_EQ(x.size(), r.size()) << "edit " << i;
        std::vector<std::vector<double>> idx;
        // The first constituent takes the edited spreads and the second the original ones, so
        // their lists may differ in length, 300 against 8 for example. The index result keeps the
        // same shape whatever the tenors and shifts are.
        capturedStdout([&] { idx = a.runIndex({a.recovery, 0.4}, {a.spreads, base.spreads}); });
        ASSERT_EQ(idx.size(), 2u) << "edit " << i;
        EXPECT_EQ(idx[0].size(), 6u) << "edit " << i;
        EXPECT_EQ(idx[1].size(), 4u) << "edit " << i;
    }
}

TEST(RiskRun, IndexRunOfNoConstituentsIsZeroTotals) {
    Args a;
    const auto r = a.runIndex({}, {});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].empty());
    ASSERT_EQ(r[1].size(), 4u);
    EXPECT_EQ(r[1][0], 0.0);
    EXPECT_EQ(r[1][1], 0.0);
    EXPECT_EQ(r[1][2], 0.0);
    // The first three totals must be exactly zero, but the fourth entry is only required not to be
    // negative.
    EXPECT_GE(r[1][3], 0.0);
}

// A recovery outside [0, 1] would price on a curve bootstrapped at another
// recovery (or not at all) and still give finite numbers, so every run
// refuses it before any work, as it refuses short lists.
TEST(RiskRun, ARecoveryOutsideZeroToOneIsRefusedBeforeAnyWork) {
    const Args a;
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    std::vector<Case> cases;
    const struct {
        double value;
        // The text expected in the message. The value just above 1 must be shown with all 17
        // digits, since at fewer it would read as 1 and seem to be in range.
        const char *shown;
    } bad[] = {{-1.0, "-1"},   {-1e-300, "-1e-300"},
               {1.5, "1.5"},   {1.0000000000000002, "1.0000000000000002"},
               {kNaN, "nan"},  {kInf, "inf"},
               {-kInf, "-inf"}};
    for (const auto &b : bad) {
        const std::string tail = std::string(" must lie in [0, 1], received ") + b.shown;
        // The value is copied into the closure because b is gone by the time the cases run.
        // Capturing a by reference is fine, as it lives until the end of the test.
        cases.push_back({[&a, v = b.value] {
                             Args c = a;
                             c.recovery = v;
                             c.run();
                         },
                         "cds_all_in_one: recovery_rate" + tail});
        cases.push_back({[&a, v = b.value] {
                             Args c = a;
                             c.recovery = v;
                             c.runExclude();
                         },
                         "cds_all_in_one_exclude_ir_tenor_dates: recovery_rate" + tail});
        cases.push_back({[&a, v = b.value] {
                             // Two valid recoveries come first, so the message must point at index
                             // 2.
                             a.runIndex({0.4, 0.4, v}, {a.spreads, a.spreads, a.spreads});
                         },
                         "cds_index_all_in_one: recovery_rates[2]" + tail});
    }
    for (const Case &c : cases) {
        std::string message;
        const std::string out = capturedStdout([&] { message = invalidArgument(c.call); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(out, "") << c.message;
    }
    // Recoveries beyond the names are not read, so they are not judged either.
    EXPECT_EQ(invalidArgument([&] { a.runIndex({0.4, kNaN}, {a.spreads}); }), "(no exception)");
}

// The ends of the range still price.  At a recovery of 1 a default costs
// nothing, so the protection leg is worth nothing and the value is the fee
// leg alone, proportional to the coupon; at 0 it is not.
TEST(RiskRun, RecoveriesOfZeroAndOneStillPrice) {
    // Negative zero compares equal to zero, so it has to pass the range check like 0.0.
    for (double recovery : {0.0, -0.0, 1.0}) {
        Args a;
        a.recovery = recovery;
        std::vector<std::vector<double>> at100, at200, index;
        capturedStdout([&] {
            at100 = a.run();
            a.coupon = 200;
            at200 = a.run();
            index = a.runIndex({recovery}, {a.spreads});
        });
        for (size_t k = 0; k < at100.size(); ++k)
            EXPECT_TRUE(allFinite(at100[k])) << recovery << " " << k;
        EXPECT_TRUE(allFinite(index[0])) << recovery;
        // Write the value as coupon * A - P, with P the protection leg. The ratio is then (200A -
        // P) / (100A - P), which is 2 only when P is zero. With A = 1 and P = 60 it is 140 / 40 =
        // 3.5.
        const double ratio = at200[0][0] / at100[0][0];
        if (recovery == 1.0)
            EXPECT_NEAR(ratio, 2.0, 1e-9);
        else
            EXPECT_GT(std::fabs(ratio - 2.0), 0.1) << recovery;
    }
}

// A date with text after it used to price as the date it starts with.
TEST(RiskRun, DatesAreExactlyDayMonthYear) {
    Args a;
    std::vector<std::vector<double>> clean, padded, trailing, longTail;
    capturedStdout([&] {
        clean = a.run();
        // White space around the date is accepted and must not change a single bit of the prices.
        a.maturity = " 20/12/2031\n";
        padded = a.run();
        a.maturity = "20/12/20316";
        trailing = a.run();
        // Appends 1 << 20 = 1048576 digits, so the length of the text must not matter to the
        // parser either.
        a.maturity = "20/12/2031" + std::string(1 << 20, '7');
        longTail = a.run();
    });
    ASSERT_EQ(padded.size(), clean.size());
    for (size_t k = 0; k < clean.size(); ++k) {
        std::vector<double> x = clean[k], y = padded[k];
        if (k == 0) x.pop_back(), y.pop_back();  // clock ticks
        // Exact equality also rules out NaN, which compares unequal to itself.
        EXPECT_EQ(x, y) << k;
    }
    // Only the vectors that depend on the maturity are checked; the strip and the par spreads do
    // not use it.
    for (const auto &r : {trailing, longTail}) {
        ASSERT_EQ(r.size(), 5u);
        for (int j : {0, 1, 2, 3, 4}) EXPECT_TRUE(std::isnan(r[0][j])) << j;
        EXPECT_TRUE(allNaN(r[3]));
        EXPECT_TRUE(allNaN(r[4]));
    }
}

// A deposit maturing after the swaps used to give a curve, and finite values.
TEST(RiskRun, RateMaturitiesOutOfOrderGiveNoRatesCurve) {
    Args a;
    // Puts the sixth rate date after the ones that follow it, so the dates no longer increase
    // along the list.
    a.rateDates[5] = "01/01/3000";
    std::vector<std::vector<double>> r, idx;
    const std::string out = capturedStdout([&] {
        r = a.run();
        idx = a.runIndex({0.4}, {a.spreads});
    });
    EXPECT_NE(out.find("0\nbad spreadcurve\n"), std::string::npos);
    for (int j : {0, 1, 2, 3, 4}) EXPECT_TRUE(std::isnan(r[0][j])) << j;
    // Discounting needs the rates curve, so the strip, the par spreads and the scenarios must all
    // go, not just the headline prices.
    for (size_t k = 1; k < r.size(); ++k) EXPECT_TRUE(allNaN(r[k])) << k;
    EXPECT_TRUE(allNaN(idx[0]));
}

// Both contract dates invalid used to price at exactly 0 (nothing between
// them to pay or protect), and so did the scenarios.
TEST(RiskRun, AContractWithoutDatesIsNaNNotZero) {
    Args a;
    a.maturity = "20/12/2031x";
    a.accrualStart = "x";
    std::vector<std::vector<double>> r, idx;
    capturedStdout([&] {
        r = a.run();
        idx = a.runIndex({0.4}, {a.spreads});
    });
    for (int j : {0, 1, 2, 3, 4}) EXPECT_TRUE(std::isnan(r[0][j])) << j;
    EXPECT_TRUE(allFinite(r[1]));
    // With only the maturity invalid the par spreads stay finite, as an earlier test shows, so
    // here it is the accrual start that makes them NaN.
    EXPECT_TRUE(allNaN(r[2]));
    EXPECT_TRUE(allNaN(r[3]));
    EXPECT_TRUE(allNaN(r[4]));
    EXPECT_TRUE(allNaN(idx[0]));
    // A single constituent without a price makes the three totals NaN; they must not skip it and
    // add up to zero.
    EXPECT_TRUE(allNaN({idx[1][0], idx[1][1], idx[1][2]}));
}
