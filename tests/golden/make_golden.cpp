// make_golden.cpp -- writes the golden corpus: seeded markets (investment
// grade to distressed credit, flat to inverted and negative rates, spot and
// forward-starting trades, failing inputs) through the risk runs, the upfront
// example and the library battery.
//
//   make_golden OUTPUT_FILE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "nurv/dates.h"
#include "nurv/intervals.h"
#include "tests/example_market.h"
#include "tests/golden/golden.h"

namespace {

using golden::Case;

// Source of every random value in the corpus. The whole state is one counter, so a result depends
// only on the seed and on how many draws came before it; adding or removing a draw changes all the
// later ones.
struct Rng {
    uint64_t state;
    uint64_t next() {  // splitmix64
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Takes one draw and returns 0 to n - 1. n must be above zero, since the modulus by zero is
    // undefined.
    int below(int n) { return (int)(next() % (uint64_t)n); }
    double uniform(double lo, double hi) {
        // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is 2
        // to the 53rd, so the fraction lies in [0, 1).
        return lo + (hi - lo) * ((double)(next() >> 11) / 9007199254740992.0);
    }
    // Rounded to a tenth of a basis point, as quotes are.
    double rate(double lo, double hi) { return (double)(long long)(uniform(lo, hi) * 1e5) / 1e5; }
    // Picks by position, so a value listed twice is twice as likely. The vector must not be empty,
    // and the reference points into it: a caller that passes a temporary has to copy the result
    // within the same statement.
    template <class T>
    const T &pick(const std::vector<T> &v) {
        return v[below((int)v.size())];
    }
};

// Writes a date day first with leading zeros, such as 20/12/2031. A date that cannot be split into
// day, month and year becomes "xx" instead of stopping the run.
std::string text(TDate d) {
    TMonthDayYear mdy;
    if (ZelcdsDateToMDY(d, &mdy) != SUCCESS) return "xx";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", mdy.day, mdy.month, mdy.year);
    return buf;
}

// Moves d by count periods, where the callers here pass 'M' for months or 'Y' for years. The
// preset -1 is what comes back if the call writes no date.
TDate fwd(TDate d, int count, char period) {
    TDateInterval iv = {count, period, 0};
    TDate out = -1;
    ZelcdsDtFwdAny(d, &iv, &out);
    return out;
}

// The 20th of the quarter month on or before d, and the 20th of June or
// December on or after d.
TDate immOnOrBefore(TDate d) {
    TMonthDayYear mdy;
    ZelcdsDateToMDY(d, &mdy);
    int m = mdy.month, y = mdy.year;
    for (;;) {
        // Only March, June, September and December divide by 3. For 5 March 2015 the 20th of March
        // is too late, so the loop steps back through February and January to 20 December 2014.
        if (m % 3 == 0) {
            const TDate c = ZelcdsDate(y, m, 20);
            if (c <= d) return c;
        }
        // Month 0 means the walk has passed January, so it goes on from December of the year
        // before.
        if (--m == 0) m = 12, --y;
    }
}
TDate semiAnnualImmOnOrAfter(TDate d) {
    TMonthDayYear mdy;
    ZelcdsDateToMDY(d, &mdy);
    int m = mdy.month, y = mdy.year;
    for (;;) {
        // A date on the 20th itself is returned unchanged. 21 June 2015 gives 20 December 2015,
        // while 21 December 2015 runs past the year end and gives 20 June 2016.
        if (m == 6 || m == 12) {
            const TDate c = ZelcdsDate(y, m, 20);
            if (c >= d) return c;
        }
        if (++m == 13) m = 1, ++y;
    }
}

// Inputs of one trade and its curves, from which the case builders below copy. rateDates pairs
// with rates and spreadDates with spreads by position, so each pair must grow together. couponBps
// is in basis points and buy is 0 or 1.
struct Market {
    std::string name;
    TDate value, trade, effective, accrualStart, maturity;
    std::vector<TDate> rateDates, spreadDates;
    std::vector<double> rates, spreads;
    double recovery, couponBps, notional;
    int buy;
    std::vector<std::string> parTenors, rollTenors;
    std::vector<double> shifts;
    int verbose = 0;
};

// Curve times in years for rateCurve. They stand in the same order and number, fifteen, as the
// months array in makeMarket, which supplies the matching dates.
const std::vector<double> kRateYears = {1 / 12.0, 2 / 12.0, 0.25, 0.5, 0.75, 1, 2, 3,
                                        4,        5,        6,    7,   8,    9, 10};

std::vector<double> rateCurve(Rng &g, const std::string &shape) {
    std::vector<double> r;
    // Drawn for every shape, even those that ignore it, so changing a market's shape does not move
    // the draws that follow.
    const double a = g.uniform(0.0, 1.0);
    for (double t : kRateYears) {
        // Scales time so that ten years is 1. The inverted curve thus falls from just under 0.06
        // at one month to 0.03 at ten years.
        const double w = t / 10.0;
        double x;
        if (shape == "flat")
            x = 0.01 + 0.04 * a;
        else if (shape == "normal")
            x = 0.01 + 0.01 * a + 0.02 * std::sqrt(w);
        else if (shape == "steep")
            x = 0.002 + 0.06 * w;
        else if (shape == "inverted")
            x = 0.06 - 0.03 * w;
        else if (shape == "negative")
            x = -0.006 + 0.01 * w + 0.002 * a;
        else
            x = 0.12 - 0.03 * w;  // high
        // Cuts to six decimals, toward zero. A negative curve with a = 0 has -0.0059167 at one
        // month, which becomes -0.005916.
        r.push_back((double)(long long)(x * 1e6) / 1e6);
    }
    return r;
}

// Makes eight spreads, one for each entry of tenorMonths in makeMarket. A grade that matches no
// name takes the last branch, and that is how "unbootstrappable" gets its curve.
std::vector<double> spreadCurve(Rng &g, const std::string &grade) {
    std::vector<double> s(8);
    // One draw whatever the grade, used or not, so swapping grades leaves later draws in place.
    const double lo = g.uniform(0, 1);
    for (int i = 0; i < 8; ++i) {
        // Runs from 0 at the first point to 1 at the last. With lo = 0.5 an "ig" curve rises from
        // 0.0035 to 0.0115.
        const double w = i / 7.0;
        double x;
        if (grade == "ig")
            x = 0.002 + 0.003 * lo + 0.008 * w;
        else if (grade == "hy")
            x = 0.02 + 0.01 * lo + 0.03 * w;
        else if (grade == "distressed")
            x = 0.25 - 0.1 * w + 0.05 * lo;  // inverted
        else if (grade == "flat")
            x = 0.005 + 0.02 * lo;
        else if (grade == "zerofirst")
            x = i == 0 ? 0.0 : 0.001 * i;
        else
            x = i == 0 ? 0.08 : 0.003;  // falls too steeply to bootstrap
        s[i] = (double)(long long)(x * 1e6) / 1e6;
    }
    return s;
}

// Builds a random market of the given shape and grade. The draws are taken from the shared
// generator as the fields are filled, so moving a field that draws changes this market and the
// ones after it.
Market makeMarket(Rng &g, const std::string &name, const std::string &rateShape,
                  const std::string &grade) {
    Market m;
    m.name = name;
    const int year = 2008 + g.below(22);
    // Days stop at 28 so that the date exists in every month, February included.
    m.value = ZelcdsDate(year, 1 + g.below(12), 1 + g.below(28));
    m.trade = m.value - g.below(3);
    m.effective = immOnOrBefore(m.value);
    const int startKind = g.below(10);
    // Six in ten trades accrue from the effective date, two in ten start 30 to 199 days after the
    // value date, and two in ten start on the value date.
    m.accrualStart = startKind < 6   ? m.effective
                     : startKind < 8 ? m.value + 30 + g.below(170)
                                     : m.value;
    const int matKind = g.below(5);
    // Four in five maturities fall on a 20 June or 20 December, one to ten years out or the next
    // such date after. The rest are plain dates 300 to 3999 days out, still later than the latest
    // forward start of 199 days.
    m.maturity = matKind < 4 ? semiAnnualImmOnOrAfter(fwd(m.value, 1 + g.below(10), 'Y'))
                             : m.value + 300 + g.below(3700);
    // Two calendar days, with no adjustment for weekends or holidays.
    const TDate spot = m.value + 2;
    const int months[15] = {1, 2, 3, 6, 9, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120};
    for (int k : months) m.rateDates.push_back(fwd(spot, k, 'M'));
    m.rates = rateCurve(g, rateShape);
    const int tenorMonths[8] = {6, 12, 24, 36, 48, 60, 84, 120};
    // Each tenor is rolled forward to a 20 June or 20 December. From 15 January 2015 the six-month
    // point is 15 July, which becomes 20 December 2015.
    for (int k : tenorMonths) m.spreadDates.push_back(semiAnnualImmOnOrAfter(fwd(m.value, k, 'M')));
    m.spreads = spreadCurve(g, grade);
    // The repeated 0.4 gives it three chances in eight. The 0.0 entry covers a name that recovers
    // nothing.
    m.recovery = g.pick(std::vector<double>{0.4, 0.4, 0.4, 0.25, 0.2, 0.0, 0.6, 0.35});
    m.couponBps = g.pick(std::vector<double>{100, 100, 500, 25, 1000, 0, 300});
    m.notional = g.pick(std::vector<double>{1e7, 1.0, 2.5e6, 1e6});
    m.buy = g.below(2);
    m.parTenors = g.pick(std::vector<std::vector<std::string>>{
        {"1Y", "2Y", "3Y", "5Y", "7Y"},
        {"6M", "1Y", "3Y", "5Y", "10Y"},
        {"5Y"},
        {"3M", "6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"}});
    m.rollTenors = g.pick(std::vector<std::vector<std::string>>{
        {"0D", "-6M", "-1Y"}, {"-3M", "3M", "1Y"}, {"0D", "-1Y", "-2Y", "-3Y", "-4Y"}, {"0D"}});
    // The sets include a lone zero, a negative zero, which equals zero but keeps its sign, and one
    // that is neither sorted nor whole.
    m.shifts = g.pick(std::vector<std::vector<double>>{
        {-50, 0, 50, 100}, {0}, {-25, 25, 75, 150}, {-0.0, 25}, {-100, 200}, {10, -10, 33.3}});
    return m;
}

// The example market file's rate curve and first name: the standard run's shape.
Market euroMarket() {
    namespace x = example_market;
    // Turns the example's year, month and day into the library's date number.
    const auto date = [](x::Ymd d) { return ZelcdsDate(d.year, d.month, d.day); };
    Market m;
    m.name = "euro";
    m.value = date(x::kValueDate);
    m.trade = m.value;
    m.effective = date(x::kEffectiveDate);
    m.accrualStart = m.effective;
    m.maturity = ZelcdsDate(2031, 12, 20);
    // Rates and their dates are copied from separate arrays, so those must have the same length
    // and order for the pairs to match. The spreads below follow the same rule.
    m.rates.assign(std::begin(x::kRates), std::end(x::kRates));
    for (x::Ymd d : x::kRateMaturities) m.rateDates.push_back(date(d));
    m.spreads.assign(std::begin(x::kSpreads), std::end(x::kSpreads));
    for (x::Ymd d : x::kSpreadMaturities) m.spreadDates.push_back(date(d));
    m.recovery = x::kRecovery;
    m.couponBps = 100;
    m.notional = 1e7;
    m.buy = 1;
    m.parTenors = {"1Y", "2Y", "3Y", "5Y", "7Y"};
    m.rollTenors = {"0D", "-6M", "-1Y"};
    m.shifts = {-50, 0, 50, 100};
    return m;
}

// Formats the dates of a curve with text(). Inside this namespace the plain name texts finds this
// function and hides golden::texts, which is why the case builders spell the other one out.
std::vector<std::string> texts(const std::vector<TDate> &dates) {
    std::vector<std::string> out;
    for (TDate d : dates) out.push_back(text(d));
    return out;
}

// The trade's dates as text, kept apart from Market so that a case can carry a string that no
// TDate could hold.
struct DateTexts {
    std::string trade, effective, maturity, value, accrualStart;
};

DateTexts dateTexts(const Market &m) {
    // The values fill DateTexts by position and all are strings, so the order must follow the
    // field order; a swap would still compile.
    return {text(m.trade), text(m.effective), text(m.maturity), text(m.value),
            text(m.accrualStart)};
}

// Builds one single-name case without running it. The trade's dates come from d, not from m, so
// edited texts reach the case; the curve dates are still formatted from m.
Case singleName(const Market &m, const DateTexts &d, bool withSwapDates) {
    using namespace golden;
    Case c;
    c.id = m.name;
    c.kind = withSwapDates ? "cds_all_in_one" : "cds_all_in_one_exclude_ir_tenor_dates";
    c.inputs = {{"trade_date", golden::texts({d.trade})},
                {"effective_date", golden::texts({d.effective})},
                {"maturity_date", golden::texts({d.maturity})},
                {"value_date", golden::texts({d.value})},
                {"accrual_start_date", golden::texts({d.accrualStart})},
                {"recovery_rate", doubles({m.recovery})},
                {"coupon", doubles({m.couponBps})},
                {"notional", doubles({m.notional})},
                {"is_buy_protection", ints({m.buy})},
                {"swap_rates", doubles(m.rates)},
                {"par_spread_tenors", golden::texts(m.parTenors)}};
    // Without swap dates the input is left out altogether, not passed as an empty list. Adding it
    // here keeps it between the par-spread tenors and the spread rates.
    if (withSwapDates) c.inputs.push_back({"swap_dates", golden::texts(texts(m.rateDates))});
    c.inputs.push_back({"spread_rates", doubles(m.spreads)});
    c.inputs.push_back({"reserved_strings", golden::texts({})});
    c.inputs.push_back({"roll_tenors", golden::texts(m.rollTenors)});
    c.inputs.push_back({"spread_dates", golden::texts(texts(m.spreadDates))});
    c.inputs.push_back({"scenario_shifts", doubles(m.shifts)});
    c.inputs.push_back({"verbose", ints({m.verbose})});
    return c;
}

// Builds one index case. spreads[i] and recoveries[i] describe the same name, so both lists need
// equal length. They replace the market's own spreads and recovery, and the verbose argument
// replaces m.verbose.
Case index(const std::string &id, const Market &m, const std::vector<std::vector<double>> &spreads,
           const std::vector<double> &recoveries, int verbose) {
    using namespace golden;
    const DateTexts d = dateTexts(m);
    Case c;
    c.id = id;
    c.kind = "cds_index_all_in_one";
    c.inputs = {{"trade_date", golden::texts({d.trade})},
                {"effective_date", golden::texts({d.effective})},
                {"maturity_date", golden::texts({d.maturity})},
                {"value_date", golden::texts({d.value})},
                {"accrual_start_date", golden::texts({d.accrualStart})},
                {"recovery_rates", doubles(recoveries)},
                {"coupon", doubles({m.couponBps})},
                {"notional", doubles({m.notional})},
                {"is_buy_protection", ints({m.buy})},
                {"swap_rates", doubles(m.rates)},
                {"par_spread_tenors", golden::texts(m.parTenors)},
                {"swap_dates", golden::texts(texts(m.rateDates))},
                {"constituent_spreads", nested(spreads)},
                {"reserved_strings", golden::texts({})},
                {"roll_tenors", golden::texts(m.rollTenors)},
                {"spread_dates", golden::texts(texts(m.spreadDates))},
                {"scenario_shifts", doubles(m.shifts)},
                {"verbose", ints({verbose})}};
    return c;
}

// Builds a case for the library battery. Dates go in as numbers instead of text, and trade date,
// notional and direction are left out. The "lib_" prefix keeps the id apart from the single-name
// case of the same market.
Case library(const Market &m) {
    using namespace golden;
    Case c;
    c.id = "lib_" + m.name;
    c.kind = "library";
    // Widened copies of the dates, in the list type passed to ints().
    std::vector<long long> rd(m.rateDates.begin(), m.rateDates.end());
    std::vector<long long> sd(m.spreadDates.begin(), m.spreadDates.end());
    c.inputs = {{"value_date", ints({m.value})},
                {"effective_date", ints({m.effective})},
                {"accrual_start_date", ints({m.accrualStart})},
                {"maturity_date", ints({m.maturity})},
                {"recovery_rate", doubles({m.recovery})},
                {"coupon_rate", doubles({m.couponBps / 10000.0})},
                {"rate_dates", ints(rd)},
                {"rates", doubles(m.rates)},
                {"spread_dates", ints(sd)},
                {"spreads", doubles(m.spreads)}};
    return c;
}

}  // namespace

int main(int argc, char **argv) {
    // Exit code 2 marks wrong usage, and 1 is kept for an output file that fails.
    if (argc != 2) {
        std::cerr << "usage: make_golden OUTPUT_FILE\n";
        return 2;
    }
    const std::string out = argv[1];
    const size_t slash = out.find_last_of('/');
    // Passes on the folder of the output file: "a/b.txt" gives "a", and a bare file name gives the
    // current folder.
    golden::setUpProcess(slash == std::string::npos ? "." : out.substr(0, slash));
    // The single generator behind all markets and baskets. A regime added at the end leaves the
    // earlier markets alone but moves the draws used later for the index baskets.
    Rng g{20261221};

    const std::vector<std::pair<std::string, std::string>> regimes = {{"normal", "ig"},
                                                                      {"flat", "ig"},
                                                                      {"steep", "hy"},
                                                                      {"inverted", "hy"},
                                                                      {"negative", "ig"},
                                                                      {"high", "distressed"},
                                                                      {"normal", "flat"},
                                                                      {"normal", "zerofirst"},
                                                                      {"steep", "distressed"},
                                                                      {"negative", "hy"},
                                                                      {"inverted", "ig"},
                                                                      {"flat", "hy"},
                                                                      {"normal", "hy"},
                                                                      {"high", "ig"},
                                                                      {"normal", "distressed"},
                                                                      {"flat", "flat"},
                                                                      {"negative", "distressed"},
                                                                      {"steep", "ig"},
                                                                      {"inverted", "flat"},
                                                                      {"normal", "ig"},
                                                                      {"normal", "ig"},
                                                                      {"steep", "hy"},
                                                                      {"normal", "ig"},
                                                                      {"flat", "zerofirst"},
                                                                      {"normal", "hy"},
                                                                      {"negative", "flat"},
                                                                      {"high", "hy"},
                                                                      {"normal", "ig"},
                                                                      {"inverted", "distressed"},
                                                                      {"steep", "flat"}};

    std::vector<Market> markets = {euroMarket()};
    // The euro market sits at index 0, so regime k lands at markets[k + 1]: markets[3] is
    // "m2_steep_hy". Having k in the name keeps ids distinct where a pair of regimes repeats.
    for (size_t k = 0; k < regimes.size(); ++k)
        markets.push_back(makeMarket(
            g, "m" + std::to_string(k) + "_" + regimes[k].first + "_" + regimes[k].second,
            regimes[k].first, regimes[k].second));
    // Set before the loop below, because singleName copies the verbose level into the case.
    markets[3].verbose = 1;
    markets[7].verbose = 2;
    markets[12].verbose = 1;

    std::vector<Case> cases;
    for (const Market &m : markets) cases.push_back(singleName(m, dateTexts(m), true));

    // Inputs that fail on the way, other than by range or ordering checks.
    {
        // A copy, so the edits in this block never reach the markets reused further down.
        Market m = markets[1];
        m.name = "fail_steep_fall";
        m.spreads = spreadCurve(g, "unbootstrappable");
        cases.push_back(singleName(m, dateTexts(m), true));
        m.verbose = 1;
        m.name = "fail_steep_fall_verbose";
        cases.push_back(singleName(m, dateTexts(m), true));

        // Assigning a whole market again clears the steep spreads and the verbose level set above.
        m = markets[2];
        m.name = "recovery_one";
        // Full recovery leaves no loss on default.
        m.recovery = 1.0;
        cases.push_back(singleName(m, dateTexts(m), true));

        // Date texts the run cannot read (or reads in a short form), on one market.
        struct DateEdit {
            const char *name;
            int verbose;
            // Each entry names a DateTexts field through a member pointer, with the text to put in
            // it, so one table row can replace several dates.
            std::vector<std::pair<std::string DateTexts::*, const char *>> texts;
        };
        const DateEdit dateEdits[] = {
            {"value_date_xx", 0, {{&DateTexts::value, "xx"}}},
            {"maturity_xx", 0, {{&DateTexts::maturity, "xx"}}},
            {"trade_date_invalid_verbose", 1, {{&DateTexts::trade, "31/02/2020"}}},
            {"effective_xx", 0, {{&DateTexts::effective, "xx"}}},
            {"short_date_form",
             0,
             {{&DateTexts::maturity, "1/6/2031"}, {&DateTexts::accrualStart, "3/1/2015"}}},
        };
        for (const DateEdit &e : dateEdits) {
            // Every row starts again from the same market, so no edit carries over to the next.
            m = markets[4];
            DateTexts d = dateTexts(m);
            m.name = e.name;
            m.verbose = e.verbose;
            // The dot binds tighter than the member-pointer operator, so this reads as
            // d.*(t.first).
            for (const auto &t : e.texts) d.*t.first = t.second;
            cases.push_back(singleName(m, d, true));
        }

        // From here to the next reset, edits to m build up from case to case. The bad roll tenor
        // case still has no par tenors, and the empty rolls case still has the par tenors "1Y" and
        // "zz".
        m = markets[5];
        m.name = "no_par_tenors_no_shifts";
        m.parTenors = {};
        m.shifts = {};
        cases.push_back(singleName(m, dateTexts(m), true));
        m.name = "bad_roll_tenor";
        m.rollTenors = {"-1Y", "3X", "1Y"};
        m.shifts = {0, 50};
        cases.push_back(singleName(m, dateTexts(m), true));
        m.name = "bad_par_tenor";
        m.parTenors = {"1Y", "zz"};
        cases.push_back(singleName(m, dateTexts(m), true));
        m.name = "empty_rolls";
        m.rollTenors = {};
        cases.push_back(singleName(m, dateTexts(m), true));
        m = markets[0];
        m.name = "euro_more_spread_dates";
        // The extra spread and its date are added together to keep the two lists paired.
        m.spreads.push_back(0.0130);
        m.spreadDates.push_back(ZelcdsDate(2038, 12, 20));
        m.verbose = 2;
        cases.push_back(singleName(m, dateTexts(m), true));
    }

    // The run without rate dates: its tenors serve as the par-spread tenors.
    for (int k : {0, 2, 6, 9, 13, 17}) {
        Market m = markets[k];
        m.name = "excl_" + m.name;
        cases.push_back(singleName(m, dateTexts(m), false));
    }
    {
        Market m = markets[0];
        m.name = "excl_euro_verbose";
        m.verbose = 1;
        cases.push_back(singleName(m, dateTexts(m), false));
    }

    // Index runs: 125 names, small baskets, a failing name, an empty basket.
    {
        std::vector<std::vector<double>> spreads;
        std::vector<double> recoveries;
        const std::vector<std::string> grades = {"ig",   "ig", "ig", "hy",
                                                 "flat", "ig", "hy", "zerofirst"};
        // Grades repeat every eight names, so the 125 names hold 16 of each of the first five
        // entries and 15 of the other three. The recovery is 0.25 for the eight names i = 5, 22,
        // up to 124, and 0.4 for the rest.
        for (int i = 0; i < 125; ++i) {
            spreads.push_back(spreadCurve(g, grades[i % grades.size()]));
            recoveries.push_back(i % 17 == 5 ? 0.25 : 0.4);
        }
        Market m = markets[0];
        m.couponBps = 100;
        cases.push_back(index("index125_euro", m, spreads, recoveries, 0));
        Market m2 = markets[14];
        cases.push_back(index("index125_" + m2.name, m2, spreads, recoveries, 0));
        cases.push_back(index("index_empty", m, {}, {}, 0));
        cases.push_back(index("index_one", markets[3], {spreads[0]}, {0.4}, 1));
        // The middle name has the steeply falling curve, so names with ordinary curves stand on
        // both sides of it.
        cases.push_back(index("index_three_one_failing", markets[8],
                              {spreads[1], spreadCurve(g, "unbootstrappable"), spreads[3]},
                              {0.4, 0.4, 0.3}, 2));
        cases.push_back(
            index("index_recovery_one", markets[10], {spreads[2], spreads[4]}, {1.0, 0.4}, 0));
    }

    for (double coupon : {0.0, 36.0, 100.0, 360.0, 500.0, 1000.0}) {
        Case c;
        // The id uses the whole part of the coupon, such as "upfront_36", so two coupons that
        // differ only after the decimal point would share an id.
        c.id = "upfront_" + std::to_string((int)coupon);
        c.kind = "compute_nurv_upfront";
        c.inputs = {{"coupon", golden::doubles({coupon})}};
        cases.push_back(c);
    }

    // The library battery, after every case that goes through the module.
    for (size_t k = 0; k < markets.size(); k += 1) {
        // Takes all markets up to index 10 and then only the even ones, which makes 21 of the 31.
        if (k % 2 == 1 && k > 10) continue;
        cases.push_back(library(markets[k]));
    }
    {
        Market m = markets[1];
        m.name = "steep_fall";
        m.spreads = spreadCurve(g, "unbootstrappable");
        cases.push_back(library(m));
        m = markets[2];
        m.name = "recovery_one";
        m.recovery = 1.0;
        cases.push_back(library(m));
    }

    // Cases run in list order, and only once the list is complete. The output file is opened after
    // the last run, so an exception thrown by a run leaves an earlier file as it was.
    for (Case &c : cases) golden::run(c);
    std::ofstream f(out);
    f << golden::write(cases);
    std::cout << cases.size() << " cases written to " << out << "\n";
    // A file that could not be opened leaves the stream in a failed state and gives exit code 1.
    return f.good() ? 0 : 1;
}
