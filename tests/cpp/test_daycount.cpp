// test_daycount.cpp -- day differences, year fractions, metrics and convention names.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

// The expected count is signed: it is negative when d1 is the later date.
struct Diff {
    TDate d1, d2;
    int method;
    int days;
};

TEST(DaysDiff, ThirtyDayRulesAndActualDays) {
    const int y = 2007;
    // Under the 30/360 rules a month counts as 30 days: 15 December 2007 to 15 February 2009 is 14
    // months, or 420. Reversed dates are put in order first and the result is then negated. That
    // is why 31 March to 28 January gives -63; applying the day rules to the dates as passed would
    // turn the 31 into 30 and give -62.
    const Diff cases[] = {
        {ZelcdsDate(y, 1, 31), ZelcdsDate(y, 2, 28), DCC_30_360, 28},
        {ZelcdsDate(y, 1, 30), ZelcdsDate(y, 3, 31), DCC_30_360, 60},   // D2 to 30: D1 is 30
        {ZelcdsDate(y, 1, 28), ZelcdsDate(y, 3, 31), DCC_30_360, 63},   // D2 stays 31
        {ZelcdsDate(y, 1, 28), ZelcdsDate(y, 3, 31), DCC_30E_360, 62},  // D2 to 30 always
        {ZelcdsDate(y, 1, 31), ZelcdsDate(y, 3, 31), DCC_30_360, 60},
        {ZelcdsDate(y, 3, 31), ZelcdsDate(y, 1, 28), DCC_30_360, -63},  // reversed: negated
        {ZelcdsDate(2007, 12, 15), ZelcdsDate(2009, 2, 15), DCC_30_360, 420},
        {ZelcdsDate(2008, 1, 1), ZelcdsDate(2008, 7, 1), DCC_ACTUAL_365, 182},
        {ZelcdsDate(2008, 1, 1), ZelcdsDate(2008, 7, 1), DCC_ACTUAL_365F, 182},
        {ZelcdsDate(2008, 7, 1), ZelcdsDate(2008, 1, 1), DCC_ACTUAL_360, -182},
    };
    for (const Diff &c : cases) {
        SCOPED_TRACE(std::string(ZelcdsFormatDate(c.d1)) + " " + ZelcdsFormatDate(c.d2) + " " +
                     ZelcdsFormatDayCountConv(c.method));
        int days = 0;
        ASSERT_EQ(SUCCESS, ZelcdsDaysDiff(c.d1, c.d2, c.method, &days));
        EXPECT_EQ(c.days, days);
    }
}

TEST(DaysDiff, UndefinedMethodsAndBadDatesFail) {
    // The effective-rate code is valid for year fractions but has no day count, so it fails here
    // like the codes that name no convention.
    for (int method : {DCC_EFFECTIVE, 0, -1, 6}) {
        nurvtest::clearLog();
        int days;
        EXPECT_EQ(FAILURE, ZelcdsDaysDiff(100, 200, method, &days));
        EXPECT_EQ((Lines{"ZelcdsDaysDiff: Invalid method (" + std::to_string(method) + ").\n",
                         "ZelcdsDaysDiff: Failed.\n"}),
                  nurvtest::logLines());
    }
    nurvtest::clearLog();
    int days;
    // The 30/360 count needs day, month and year, so a negative date fails in the conversion
    // before any counting.
    EXPECT_EQ(FAILURE, ZelcdsDaysDiff(-5, 200, DCC_30_360, &days));
    EXPECT_EQ(
        (Lines{"ZelcdsDateToMDY: negative  TDate -5 received.\n", "ZelcdsDaysDiff: Failed.\n"}),
        nurvtest::logLines());
    // A span wider than an int fails instead of wrapping.
    nurvtest::clearLog();
    days = 0;
    // The span is 2147483648 days, one more than an int holds. The message gives the earlier date
    // first, although it was passed second.
    EXPECT_EQ(FAILURE, ZelcdsDaysDiff(INT32_MAX, -1, DCC_ACTUAL_365, &days));
    EXPECT_EQ(
        (Lines{"ZelcdsDaysDiff: 2147483648 days from -1 to 2147483647 do not fit a day count.\n",
               "ZelcdsDaysDiff: Failed.\n"}),
        nurvtest::logLines());
    // One day less still fits, and its negative does too.
    ASSERT_EQ(SUCCESS, ZelcdsDaysDiff(INT32_MAX, 0, DCC_ACTUAL_360, &days));
    EXPECT_EQ(-INT32_MAX, days);
}

// One call and its signed year fraction; swapping the dates flips the sign.
struct Fraction {
    TDate d1, d2;
    int method;
    double fraction;
};

TEST(DayCountFraction, EachConvention) {
    const TDate jan08 = ZelcdsDate(2008, 1, 1), jul08 = ZelcdsDate(2008, 7, 1);
    // DCC_ACTUAL_365 divides the days of each calendar year by that year's own length: 1 July 2007
    // to 1 July 2008 is 184 / 365 + 182 / 366. DCC_ACTUAL_365F divides by 365 throughout. The
    // effective code ignores the length of the span and gives 1 or -1 by direction.
    const Fraction cases[] = {
        {jan08, jul08, DCC_ACTUAL_360, 182.0 / 360},
        {jul08, jan08, DCC_ACTUAL_360, -182.0 / 360},
        {jan08, jul08, DCC_ACTUAL_365F, 182.0 / 365},
        {ZelcdsDate(2007, 7, 1), jul08, DCC_ACTUAL_365, 184.0 / 365 + 182.0 / 366},
        {jul08, ZelcdsDate(2007, 7, 1), DCC_ACTUAL_365, -(184.0 / 365 + 182.0 / 366)},
        {jan08, ZelcdsDate(2009, 1, 1), DCC_ACTUAL_365, 1.0},
        {jan08, jul08, DCC_ACTUAL_365, 182.0 / 366},
        // Three calendar years between the ends: 2005 (365), 2006, 2007.
        {ZelcdsDate(2004, 12, 1), ZelcdsDate(2008, 2, 1), DCC_ACTUAL_365,
         31.0 / 366 + 3.0 + 31.0 / 366},
        {ZelcdsDate(2007, 1, 30), ZelcdsDate(2007, 3, 31), DCC_30_360, 60.0 / 360},
        {ZelcdsDate(2007, 3, 31), ZelcdsDate(2007, 1, 28), DCC_30E_360, -62.0 / 360},
        {jan08, jul08, DCC_EFFECTIVE, 1.0},
        {jul08, jan08, DCC_EFFECTIVE, -1.0},
    };
    for (const Fraction &c : cases) {
        SCOPED_TRACE(std::string(ZelcdsFormatDate(c.d1)) + " " + ZelcdsFormatDate(c.d2) + " " +
                     ZelcdsFormatDayCountConv(c.method));
        // No row expects 99, so a result that was not written fails the comparison.
        double f = 99;
        ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(c.d1, c.d2, c.method, &f));
        EXPECT_DOUBLE_EQ(c.fraction, f);
    }
}

TEST(DayCountFraction, EqualDatesGiveZeroForEveryCode) {
    for (int method : {DCC_ACTUAL_365, DCC_ACTUAL_365F, DCC_ACTUAL_360, DCC_30_360, DCC_30E_360,
                       DCC_EFFECTIVE}) {
        double f = 99;
        // Equal dates are a case of their own for the effective code, which otherwise gives 1 or
        // -1.
        ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(148000, 148000, method, &f));
        EXPECT_EQ(0.0, f) << method;
    }
}

TEST(DayCountFraction, HotPathConventionsNeedNoDateConversion) {
    // Negative dates do not convert, yet ACT/365F and ACT/360 are plain divisions.
    double f;
    // The dates are 365 days apart, so the fraction is exactly one although neither is a valid
    // calendar date.
    ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(-730, -365, DCC_ACTUAL_365F, &f));
    EXPECT_DOUBLE_EQ(1.0, f);
    ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(-720, -360, DCC_ACTUAL_360, &f));
    EXPECT_DOUBLE_EQ(1.0, f);
    // The extreme TDates are 2^32 - 1 days apart, more than an int holds.
    ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(INT32_MIN, INT32_MAX, DCC_ACTUAL_365F, &f));
    EXPECT_DOUBLE_EQ(4294967295.0 / 365, f);
    // Swapping the extremes must give the same magnitude with a minus sign, so the difference has
    // to be taken in a type wider than 32 bits in both directions.
    ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(INT32_MAX, INT32_MIN, DCC_ACTUAL_360, &f));
    EXPECT_DOUBLE_EQ(-4294967295.0 / 360, f);
}

// Actual/actual against a day-by-day count.
TEST(DayCountFraction, ActualActualMatchesDayByDayCount) {
    // The starts lie in the middle of a common year, on the eve of a leap day and on the last day
    // of a year, where a span of 1 ends exactly on 1 January.
    const TDate starts[] = {ZelcdsDate(1999, 11, 17), ZelcdsDate(2000, 2, 28),
                            ZelcdsDate(2007, 12, 31)};
    for (TDate lo : starts) {
        // The spans run from a single day to just over eight years, so the results include cases
        // within one year, cases across one boundary and cases with several whole years in
        // between.
        for (int span : {1, 45, 366, 1000, 2923}) {
            const TDate hi = lo + span;
            double leap = 0, other = 0;
            // The first day counts and the last does not. From 31 December 2007 with span 1, the
            // single day belongs to 2007 and gives 1 / 365.
            for (TDate d = lo; d < hi; ++d) {
                int isLeap;
                ASSERT_EQ(SUCCESS, ZelcdsIsLeap(d, &isLeap));
                (isLeap ? leap : other) += 1;
            }
            double f;
            ASSERT_EQ(SUCCESS, ZelcdsDayCountFraction(lo, hi, DCC_ACTUAL_365, &f));
            // The two sides add and divide in a different order, so the last bits may differ and a
            // small tolerance is needed.
            EXPECT_NEAR(other / 365 + leap / 366, f, 1e-14) << ZelcdsFormatDate(lo) << " +" << span;
        }
    }
}

TEST(DayCountFraction, FailuresAreLogged) {
    nurvtest::clearLog();
    double f;
    // The code is handed on to the day difference, whose two lines therefore come before the
    // caller's.
    EXPECT_EQ(FAILURE, ZelcdsDayCountFraction(100, 200, 7, &f));
    EXPECT_EQ((Lines{"ZelcdsDaysDiff: Invalid method (7).\n", "ZelcdsDaysDiff: Failed.\n",
                     "ZelcdsDayCountFraction: Failed.\n"}),
              nurvtest::logLines());
    nurvtest::clearLog();
    // Actual/actual needs the year of each date, so a negative date fails in the conversion; no
    // line from ZelcdsDaysDiff appears on this path.
    EXPECT_EQ(FAILURE, ZelcdsDayCountFraction(-1, 200, DCC_ACTUAL_365, &f));
    EXPECT_EQ((Lines{"ZelcdsDateToMDY: negative  TDate -1 received.\n",
                     "ZelcdsDayCountFraction: Failed.\n"}),
              nurvtest::logLines());
}

TEST(MetricFunc, DistancesInDays) {
    // Metric functions take doubles, so the dates are kept as doubles and may carry a part of a
    // day.
    const double jan30 = ZelcdsDate(2007, 1, 30), mar31 = ZelcdsDate(2007, 3, 31);
    for (int method : {DCC_ACTUAL_365, DCC_ACTUAL_365F, DCC_ACTUAL_360}) {
        TMetricFunc f = ZelcdsDayCountToMetricFunc(method);
        ASSERT_NE(nullptr, f);
        EXPECT_DOUBLE_EQ(60.5, f(jan30, mar31 + 0.5));  // on the values passed
    }
    TMetricFunc thirty = ZelcdsDayCountToMetricFunc(DCC_30_360);
    ASSERT_NE(nullptr, thirty);
    // Plain subtraction would give 59.5; cutting both values to whole dates first gives 30 January
    // to 31 March, which is 60 under 30/360.
    EXPECT_DOUBLE_EQ(60.0, thirty(jan30 + 0.7, mar31 + 0.2));  // truncated to whole dates
    EXPECT_DOUBLE_EQ(-60.0, thirty(mar31, jan30));
    TMetricFunc thirtyE = ZelcdsDayCountToMetricFunc(DCC_30E_360);
    ASSERT_NE(nullptr, thirtyE);
    // The same end date counts as 62 here because 30E/360 also turns the 31 into 30 when the start
    // is the 28th.
    EXPECT_DOUBLE_EQ(62.0, thirtyE(ZelcdsDate(2007, 1, 28), mar31));
    // A value beyond any TDate (or NaN) does not convert; it must not be truncated blindly.
    for (double bad : {1e12, -1e12, std::nan("")}) {
        nurvtest::clearLog();
        // A metric returns a bare distance and has no status to report, so a failure shows as 0
        // together with a log line. Converting such a double to an integer is undefined in C++, so
        // the range has to be checked first, in a way that rejects NaN as well, since comparisons
        // with NaN are false.
        EXPECT_EQ(0.0, thirty(jan30, bad)) << bad;
        EXPECT_EQ((Lines{"ZelcdsDaysDiff: Failed.\n"}), nurvtest::logLines()) << bad;
    }

    for (int method : {DCC_EFFECTIVE, 0, 9}) {
        nurvtest::clearLog();
        // The effective code has no distance in days, so it gets no metric, and a caller must
        // check for null before using the result.
        EXPECT_EQ(nullptr, ZelcdsDayCountToMetricFunc(method));
        EXPECT_EQ((Lines{"ZelcdsDayCountToMetricFunc: Day count convention " +
                         std::to_string(method) + " unknown.\n"}),
                  nurvtest::logLines());
    }
}

// The predicates agree with the metric table, so a code added to one is not
// missed by the other; curves also take the effective-rate code.
TEST(DayCountKinds, CalendarCodesAreThoseWithAMetricAndCurvesAddEffective) {
    // The range runs past the named codes at both ends and includes the unassigned numbers between
    // them.
    for (int method = -2; method <= 10; ++method) {
        SCOPED_TRACE(method);
        nurvtest::clearLog();
        const bool hasMetric = ZelcdsDayCountToMetricFunc(method) != nullptr;
        // Looking up a metric logs a line for an unknown code, so the log is cleared again; the
        // check below then covers the predicates alone.
        nurvtest::clearLog();
        EXPECT_EQ(hasMetric, ZelcdsIsCalendarDayCount(method));
        EXPECT_EQ(hasMetric || method == DCC_EFFECTIVE, ZelcdsIsCurveDayCount(method));
        EXPECT_TRUE(nurvtest::logLines().empty());  // asking logs nothing
    }
}

TEST(DayCountNames, FormatEveryCode) {
    const struct {
        int code;
        const char *name;
    } names[] = {{1, "Actual/365"}, {2, "Actual/365F"}, {3, "Actual/360"}, {4, "30/360"},
                 {5, "30E/360"},    {8, "Effective"},   {-1, "Default"}};
    for (const auto &n : names) EXPECT_STREQ(n.name, ZelcdsFormatDayCountConv(n.code));
    nurvtest::clearLog();
    // An unknown code returns a printable word instead of null, but unlike a bad date in
    // ZelcdsFormatDate it also logs a line.
    EXPECT_STREQ("unrecognized", ZelcdsFormatDayCountConv(0));
    EXPECT_EQ((Lines{"ZelcdsFormatDayCountConv: Day count convention 0 unknown.\n"}),
              nurvtest::logLines());
}

TEST(DayCountNames, ParseFragmentsInOrder) {
    // Fragments decide the reading, not whole names: "BOND/360" is 30/360 through its B and 360,
    // and "ACT/ACT" is code 1 through "/A". Case and leading blanks make no difference.
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"ACT/ACT", 1},
        {"Actual/365", 1},
        {"act/365f", 2},
        {"ACT/365F", 2},
        {"ACT/360", 3},
        {"  Actual/360", 3},
        {"30/360", 4},
        {"BOND/360", 4},
        {"30e/360", 5},
        {"30E/360", 5},
        {"EFFECTIVE", 8},
        {"eff", 8},
        {"default", -1},
        {"None", 0},
        {"A/A", 1},
        // Round trip of every display name.
        {"Actual/365F", 2},
        {"Effective", 8},
        {"Default", -1},
    };
    for (const auto &c : cases) {
        int code = 99;
        ASSERT_EQ(SUCCESS, ZelcdsStringToDayCountConv(c.text, &code)) << c.text;
        EXPECT_EQ(c.code, code) << c.text;
    }
}

// The convention read by searching the upper-cased text for each fragment,
// test by test: the reading the names are defined by.
int codeBySearching(const std::string &upper) {
    // Finds the fragment at any position, so "xEFFx" counts as effective.
    auto has = [&](const char *fragment) { return upper.find(fragment) != std::string::npos; };
    // Once a text has an A, the later branches are closed to it, even if it contains EFF. When no
    // inner test matches, control drops to the whole-text checks at the end, which is how DEFAULT,
    // with its A, is still recognized.
    if (has("A")) {
        if (has("/A")) return DCC_ACTUAL_365;
        // 365 is tested before 360, and an F anywhere in the text selects the fixed form.
        if (has("365")) return has("F") ? DCC_ACTUAL_365F : DCC_ACTUAL_365;
        if (has("360")) return DCC_ACTUAL_360;
    } else if ((has("30") || has("B")) && has("360")) {
        // The E may also stand anywhere, so 30/360E reads the same as 30E/360.
        return has("E") ? DCC_30E_360 : DCC_30_360;
    } else if (has("EFF")) {
        return DCC_EFFECTIVE;
    }
    // These two names must match in full, so DEFAULTS is not recognized.
    if (upper == "DEFAULT") return DCC_DEFAULT;
    if (upper == "NONE") return DCC_NONE;
    // 99 stands for "not recognized"; it differs from the codes returned above.
    return 99;
}

// Every text of up to five characters over the letters and digits the
// conventions are told apart by, and longer ones and lower case around them.
TEST(DayCountNames, EveryShortTextReadsAsTheFragmentSearchReadsIt) {
    const char alphabet[] = "A/3650FEB";
    // Leaves out the terminating zero, which gives 9 characters.
    const int letters = static_cast<int>(sizeof alphabet) - 1;
    std::vector<std::string> texts = {"DEFAULT", "default", "NONE",   "none",     "30E/360 x",
                                      "xEFFx",   "EF",      "E F F",  "act/365f", "bond/360",
                                      "eff",     "a/a",     "ACT/36", " 30/360"};
    // Starts from the empty text; each round adds one character to the texts of the round before.
    // That makes 9, 81, 729, 6561 and 59049 texts, 66429 in total besides the fixed ones.
    std::vector<std::string> level = {""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> next;
        for (const std::string &t : level)
            for (int k = 0; k < letters; ++k) next.push_back(t + alphabet[k]);
        // The new texts have to be copied out before the swap makes them the base of the next
        // round.
        texts.insert(texts.end(), next.begin(), next.end());
        level.swap(next);
    }
    int failures = 0;
    for (const std::string &text : texts) {
        std::string upper;
        // toupper is undefined for negative values other than EOF, so the character goes through
        // unsigned char first.
        for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const int expected = codeBySearching(upper);
        int code = 99;
        const int rc = ZelcdsStringToDayCountConv(text.c_str(), &code);
        // Success must agree with the search before the codes are compared, because on failure the
        // code may hold nothing useful.
        if ((rc == SUCCESS) != (expected != 99) || (rc == SUCCESS && code != expected)) {
            ADD_FAILURE() << '"' << text << "\" reads as " << code << ", not " << expected;
            if (++failures == 5) break;
        }
    }
}

TEST(DayCountNames, UnrecognizedTextsFail) {
    // "Actual" and "ANNUAL" have an A but none of the fragments that must go with it, and "30/365"
    // has the 30 without the 360. The message quotes the text as passed, blanks and case included.
    for (const char *text : {"Actual", "ANNUAL", "", "  ", "30/365", "DEFAULTS", "xyz"}) {
        nurvtest::clearLog();
        int code;
        EXPECT_EQ(FAILURE, ZelcdsStringToDayCountConv(text, &code));
        EXPECT_EQ(
            (Lines{std::string("ZelcdsStringToDayCountConv: Unrecognized day count convention \"") +
                       text + "\"\n",
                   "ZelcdsStringToDayCountConv: Failed.\n"}),
            nurvtest::logLines());
    }
    nurvtest::clearLog();
    int code;
    // Null is refused while the text is being prepared, so that step logs the first line and no
    // text is quoted.
    EXPECT_EQ(FAILURE, ZelcdsStringToDayCountConv(nullptr, &code));
    EXPECT_EQ((Lines{"ZelcdsStringPreprocess: Input or output string is NULL.\n",
                     "ZelcdsStringToDayCountConv: Failed.\n"}),
              nurvtest::logLines());
}

}  // namespace
