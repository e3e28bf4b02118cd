// test_intervals.cpp -- tenor text, stepping dates by intervals, counting, conversions.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nurv/dates.h"
#include "nurv/intervals.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

TDateInterval interval(int prd, char type) {
    TDateInterval i;
    EXPECT_EQ(SUCCESS, ZelcdsMakeDateInterval(prd, type, &i));
    return i;
}

struct Tenor {
    const char *text;
    int prd;
    char type;
};

// Each row pairs a text with the count and letter expected back. Larger units come back in a base
// unit: "10y" as 10 x 12 = 120 months, "2W" as 14 days, "2U" as 2 x 28 = 56 days. A missing count
// means 1, so "M" is one month, but a lone sign means 0, so "-D" is zero days. Text after the
// letter is ignored, as in "3MXYZ".
const Tenor kTenors[] = {
    {"3M", 3, 'M'},  {"6m", 6, 'M'},  {"1Y", 12, 'M'},  {"1a", 12, 'M'}, {"10y", 120, 'M'},
    {"2W", 14, 'D'}, {"2D", 2, 'D'},  {"-1D", -1, 'D'}, {"M", 1, 'M'},   {"-D", 0, 'D'},
    {"+Q", 0, 'M'},  {"+2Q", 6, 'M'}, {"1S", 6, 'M'},   {"2U", 56, 'D'}, {"3MXYZ", 3, 'M'},
    {"5E", 5, 'E'},  {"1b", 1, 'B'},  {"0M", 0, 'M'},
};

TEST(Tenor, ParsesCountAndLetter) {
    for (const Tenor &t : kTenors) {
        SCOPED_TRACE(t.text);
        // The output starts with a count, a letter and a flag that no row expects, so a parser
        // that left a field unwritten would be caught instead of passing on leftovers.
        TDateInterval i = {99, 'X', 7};
        ASSERT_EQ(SUCCESS, ZelcdsStringToDateInterval(t.text, "test", &i));
        EXPECT_EQ(t.prd, i.prd);
        EXPECT_EQ(t.type, i.periodType);
        EXPECT_EQ(0, i.flag);
    }
}

// The lines are the whole log expected from one call, in order, with the inner function's message
// before the caller's.
struct BadTenor {
    const char *text;
    Lines lines;
};

// The first line shows how far the parse got. A letter is reported in upper case even when typed
// as "3x", and text without a letter reports the terminator as unprintable. A count too large for
// an int stops before ZelcdsMakeDateInterval is reached. 1000000000 does fit an int, but as years
// it would be 12000000000 months, so there the refusal comes from ZelcdsMakeDateInterval.
TEST(Tenor, UnknownLettersFailWithBothLines) {
    const BadTenor cases[] = {
        {"3X",
         {"ZelcdsMakeDateInterval: Interval type X not valid.\n",
          "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}},
        {"3x",
         {"ZelcdsMakeDateInterval: Interval type X not valid.\n",
          "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}},
        {"3",
         {"ZelcdsMakeDateInterval: Interval type (unprintable) not valid.\n",
          "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}},
        {"",
         {"ZelcdsMakeDateInterval: Interval type (unprintable) not valid.\n",
          "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}},
        {"99999999999M",
         {"ZelcdsStringToDateInterval: Count 99999999999 out of range.\n",
          "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}},
        {"1000000000Y",
         {"ZelcdsMakeDateInterval: Interval 1000000000Y out of range.\n",
          "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}},
    };
    for (const BadTenor &c : cases) {
        SCOPED_TRACE(c.text);
        // The log is compared whole below, so lines from the row before must be gone first.
        nurvtest::clearLog();
        TDateInterval i;
        EXPECT_EQ(FAILURE, ZelcdsStringToDateInterval(c.text, "caller", &i));
        EXPECT_EQ(c.lines, nurvtest::logLines());
    }
}

// Counts of every size, signed and not, read as strtoll reads their digits:
// the value where it fits a TDate, the range failure where it does not.
TEST(Tenor, CountsReadAsTheirDecimalValue) {
    // The seeds are the forms a digit loop does not make: no count at all, a sign alone, zero with
    // each sign, and leading zeros.
    std::vector<std::string> counts = {"", "+", "-", "0", "+0", "-0", "007", "-007"};
    for (const char *sign : {"", "+", "-"}) {
        std::string digits;
        // The count grows one digit per round as 7, 74, 741, 7418 and so on. Nine digits still fit
        // an int; from ten digits, 7418529630, the range failure is expected. Thirty digits with a
        // sign make 31 characters, which is as long as a count may be.
        for (int n = 1; n <= 30; ++n) {
            digits += static_cast<char>('0' + (n * 7) % 10);
            counts.push_back(sign + digits);
        }
        // These sit on the borders: 2147483648 fits only with a minus sign, 2147483649 with
        // neither sign, and the last three test the end of 64 bits, where an accumulator that
        // wrapped could come back into range.
        for (const char *edge : {"2147483647", "2147483648", "2147483649", "9223372036854775807",
                                 "9223372036854775808", "99999999999999999999"})
            counts.push_back(sign + std::string(edge));
    }
    for (const std::string &count : counts) {
        SCOPED_TRACE(count);
        // Days are stored without a multiplier, so the parsed count can be compared directly with
        // the typed one.
        const std::string text = count + "D";
        // Looking at the last character is enough to tell "+" and "-" from "+0" and "-0", because
        // a sign can only stand in front.
        const bool hasDigits =
            !count.empty() && std::isdigit(static_cast<unsigned char>(count.back()));
        // strtoll saturates at the 64-bit limits instead of wrapping, so even thirty digits give a
        // value outside the int range and take the failure branch below.
        const long long value = count.empty() ? 1
                                : hasDigits   ? std::strtoll(count.c_str(), nullptr, 10)
                                              : 0;
        nurvtest::clearLog();
        TDateInterval i = {99, 'X', 7};
        if (value >= INT32_MIN && value <= INT32_MAX) {
            ASSERT_EQ(SUCCESS, ZelcdsStringToDateInterval(text.c_str(), "caller", &i));
            EXPECT_EQ(value, i.prd);
        } else {
            EXPECT_EQ(FAILURE, ZelcdsStringToDateInterval(text.c_str(), "caller", &i));
            // The message must quote the count as it was typed, with its sign and all its digits,
            // and not a number that was already cut to 64 bits.
            EXPECT_EQ((Lines{"ZelcdsStringToDateInterval: Count " + count + " out of range.\n",
                             "ZelcdsStringToDateInterval: Failed interpreting caller.\n"}),
                      nurvtest::logLines());
        }
    }
}

TEST(Tenor, CountIsLimitedToThirtyOneCharacters) {
    // The 32nd digit is taken as the letter.
    nurvtest::clearLog();
    TDateInterval i;
    // The plus sign uses one of the 31 places, so the count ends after thirty zeros and the last
    // zero stands where the letter is expected. That is why the message names type 0 and not M.
    const std::string text = "+" + std::string(31, '0') + "M";
    EXPECT_EQ(FAILURE, ZelcdsStringToDateInterval(text.c_str(), "caller", &i));
    EXPECT_TRUE(nurvtest::logHas("ZelcdsMakeDateInterval: Interval type 0 not valid.\n"));
}

// The largest unit that divides the months evenly wins: 18 is not a multiple of 12 but is 3 x 6,
// giving 3S; 9 gives 3Q; 7 stays in months. The sign is kept, as -24 gives -2A. Days are not
// regrouped, so 14D does not become 2W.
TEST(FormatDateInterval, MonthsInTheLargestUnit) {
    const struct {
        int prd;
        char type;
        const char *text;
    } cases[] = {{12, 'M', "1A"},   {18, 'M', "3S"},  {9, 'M', "3Q"}, {7, 'M', "7M"},
                 {-24, 'M', "-2A"}, {14, 'D', "14D"}, {5, 'E', "5E"}};
    for (const auto &c : cases) {
        const TDateInterval i = {c.prd, c.type, 0};
        EXPECT_STREQ(c.text, ZelcdsFormatDateInterval(&i));
    }
    // A null interval yields an empty string and not a null pointer, so the result can go straight
    // into a message.
    EXPECT_STREQ("", ZelcdsFormatDateInterval(nullptr));
}

TEST(FormatDateInterval, TwoResultsCanBeHeldAtOnce) {
    const TDateInterval a = {3, 'M', 0}, b = {2, 'D', 0};
    // Neither result is read until both calls are done. With one shared buffer, the first pointer
    // would then read 2D.
    const char *first = ZelcdsFormatDateInterval(&a);
    const char *second = ZelcdsFormatDateInterval(&b);
    EXPECT_STREQ("1Q", first);
    EXPECT_STREQ("2D", second);
}

struct Step {
    TDate start;
    int prd;
    char type;
    TDate expected;
};

// The day of the month is kept and cut back only when the target month is shorter: January 31 plus
// one month is February 29 in 2004 and February 28 in 2005. A month end gets no special treatment,
// so April 30 goes to May 30, not May 31. Quarters, halves and years are whole months, so two
// quarters from August 31, 2005 are six months and end on February 28, 2006.
TEST(DtFwdAny, MonthStepsClipWithoutPreservingMonthEnd) {
    const Step cases[] = {
        {ZelcdsDate(2004, 1, 31), 1, 'M', ZelcdsDate(2004, 2, 29)},
        {ZelcdsDate(2005, 1, 31), 1, 'M', ZelcdsDate(2005, 2, 28)},
        {ZelcdsDate(2004, 1, 31), -1, 'M', ZelcdsDate(2003, 12, 31)},
        {ZelcdsDate(2004, 3, 31), -1, 'M', ZelcdsDate(2004, 2, 29)},
        {ZelcdsDate(2005, 2, 28), 1, 'M', ZelcdsDate(2005, 3, 28)},
        {ZelcdsDate(2005, 4, 30), 1, 'M', ZelcdsDate(2005, 5, 30)},
        {ZelcdsDate(2005, 4, 30), 0, 'M', ZelcdsDate(2005, 4, 30)},
        {ZelcdsDate(2005, 8, 31), 2, 'Q', ZelcdsDate(2006, 2, 28)},
        {ZelcdsDate(2005, 8, 31), -1, 'S', ZelcdsDate(2005, 2, 28)},
        {ZelcdsDate(2004, 2, 29), 1, 'A', ZelcdsDate(2005, 2, 28)},
        {ZelcdsDate(2004, 2, 29), 4, 'Y', ZelcdsDate(2008, 2, 29)},
        {ZelcdsDate(2005, 12, 15), 1, 'M', ZelcdsDate(2006, 1, 15)},
        {ZelcdsDate(2005, 1, 15), -13, 'M', ZelcdsDate(2003, 12, 15)},
        {ZelcdsDate(2005, 1, 15), -12, 'M', ZelcdsDate(2004, 1, 15)},
        {ZelcdsDate(2119, 11, 30), 1, 'M', ZelcdsDate(2119, 12, 30)},  // table to formula
        {ZelcdsDate(2005, 1, 15), 3, 'D', ZelcdsDate(2005, 1, 18)},
        {ZelcdsDate(2005, 1, 15), -2, 'W', ZelcdsDate(2005, 1, 1)},
        {ZelcdsDate(2005, 1, 15), 3, 'm', ZelcdsDate(2005, 4, 15)},  // letter in either case
    };
    for (const Step &c : cases) {
        SCOPED_TRACE(std::string(ZelcdsFormatDate(c.start)) + " + " + std::to_string(c.prd) +
                     c.type);
        // The interval is filled by hand because ZelcdsMakeDateInterval would turn Q, S, A, Y and
        // W into months or days, and the stepper's own handling of those letters would go
        // untested.
        const TDateInterval i = {c.prd, c.type, 0};
        TDate result = -1;
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(c.start, &i, &result));
        // Comparing the formatted dates makes a failure show two calendar dates instead of two day
        // numbers.
        EXPECT_STREQ(ZelcdsFormatDate(c.expected), ZelcdsFormatDate(result));
    }
}

TEST(DtFwdAny, CachedStartDoesNotLeakIntoAnotherStart) {
    // Alternate two starts so every call must notice the cache belongs to the
    // other; the cache serves starts outside the month-start table.
    const TDate a = ZelcdsDate(2008, 1, 31), b = ZelcdsDate(2008, 6, 15);
    // The two starts of a pair differ in month and day, so parts kept from one give a visibly
    // wrong date for the other: January's parts used for June 15 would end in February instead of
    // July 15. 2150 is not a leap year, hence February 28 below.
    const TDate c = ZelcdsDate(2150, 1, 31), d = ZelcdsDate(2150, 6, 15);
    const TDateInterval oneMonth = {1, 'M', 0};
    for (int i = 0; i < 3; ++i) {
        TDate ra, rb, rc, rd;
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(a, &oneMonth, &ra));
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(b, &oneMonth, &rb));
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(c, &oneMonth, &rc));
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(d, &oneMonth, &rd));
        EXPECT_EQ(ZelcdsDate(2008, 2, 29), ra);
        EXPECT_EQ(ZelcdsDate(2008, 7, 15), rb);
        EXPECT_EQ(ZelcdsDate(2150, 2, 28), rc);
        EXPECT_EQ(ZelcdsDate(2150, 7, 15), rd);
    }
}

// A start of zero or less is refused whatever the letter. U is accepted in tenor text, where it
// becomes days, but is unknown to the stepper. A type that is not a letter is printed as its
// character code, 51 for '3'. Day 100 is April 11, 1601, so twelve months back falls before the
// calendar begins. In the last row 2147483646 + 5 no longer fits an int.
TEST(DtFwdAny, FailuresAreLogged) {
    const struct {
        TDate start;
        TDateInterval i;
        Lines lines;
    } cases[] = {
        {0, {1, 'M', 0}, {"ZelcdsDtFwdAny: startDate must be > 0.\n", "ZelcdsDtFwdAny: Failed.\n"}},
        {-5,
         {1, 'D', 0},
         {"ZelcdsDtFwdAny: startDate must be > 0.\n", "ZelcdsDtFwdAny: Failed.\n"}},
        {100,
         {1, 'E', 0},
         {"ZelcdsDtFwdAny:  Period type E unknown.\n", "ZelcdsDtFwdAny: Failed.\n"}},
        {100,
         {1, 'U', 0},
         {"ZelcdsDtFwdAny:  Period type U unknown.\n", "ZelcdsDtFwdAny: Failed.\n"}},
        {100,
         {1, '3', 0},
         {"ZelcdsDtFwdAny:  Period type 51 unknown.\n", "ZelcdsDtFwdAny: Failed.\n"}},
        {100,
         {-12, 'M', 0},
         {"ZelcdsMDYToDate: date 4/11/1600 is not valid.\n", "ZelcdsDtFwdAny: Failed.\n"}},
        {INT32_MAX - 1,
         {5, 'D', 0},
         {"ZelcdsDtFwdAny: 58812110711 + 5D is out of range.\n", "ZelcdsDtFwdAny: Failed.\n"}},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        TDate result;
        EXPECT_EQ(FAILURE, ZelcdsDtFwdAny(c.start, &c.i, &result));
        EXPECT_EQ(c.lines, nurvtest::logLines());
    }
}

// Every day from 1990 to 2130, so the steps start and land on both sides of
// the month-start table's ends, against a calendar walked day by day; the
// stepper of one start agrees with ZelcdsDtFwdAny on every step.
TEST(DtFwdAny, MonthStepsMatchANaiveCalendarOnEveryDay) {
    // The longest step forward is 100 years from the end of 2130, which lands in 2230, so a
    // calendar reaching 2240 covers every expected date.
    const nurvtest::NaiveCalendar calendar(2240);
    const TDateInterval intervals[] = {{1, 'M', 0},   {-1, 'M', 0},    {2, 'M', 0},  {13, 'M', 0},
                                       {-13, 'M', 0}, {1, 'Q', 0},     {-2, 'Q', 0}, {1, 'S', 0},
                                       {1, 'A', 0},   {-1, 'Y', 0},    {3, 'a', 0},  {0, 'm', 0},
                                       {120, 'M', 0}, {-1200, 'M', 0}, {100, 'Y', 0}};
    // Entry k is the number of months in one unit of the letter in intervals[k]. The two arrays
    // run in parallel and must be changed together.
    const int monthsPer[] = {1, 1, 1, 1, 1, 3, 3, 6, 12, 12, 12, 1, 1, 1, 12};
    int failures = 0;
    const TDate last = calendar.monthStart(2131, 1) - 1;
    // The failure limit is tested between days, not between intervals, so a single bad day can
    // still report all of its intervals before the loop stops.
    for (TDate d = calendar.monthStart(1990, 1); d <= last && failures < 5; ++d) {
        for (size_t k = 0; k < sizeof intervals / sizeof intervals[0]; ++k) {
            const TDateInterval &i = intervals[k];
            const TDate expected = calendar.stepMonths(d, 1LL * monthsPer[k] * i.prd);
            // Both results start at negative values that cannot be an expected date, so a call
            // that reports success without writing its result is caught.
            TDate any = -1, stepped = -2;
            TDateStepper stepper;
            ZelcdsDateStepperMake(d, &i, &stepper);
            const int anyRc = ZelcdsDtFwdAny(d, &i, &any);
            // The count passed here replaces the interval's own and is not multiplied by it: for
            // the 13M entry, 13 must move the date 13 months, not 169.
            const int stepRc = ZelcdsDateStepperAt(&stepper, i.prd, &stepped);
            if (anyRc != SUCCESS || stepRc != SUCCESS || any != expected || stepped != expected) {
                ADD_FAILURE() << d << " + " << i.prd << i.periodType << ": " << any << ", "
                              << stepped << " for " << expected;
                ++failures;
            }
        }
    }
}

// The stepper takes ZelcdsDtFwdAny's path wherever that one fails or is not a
// month step: the same result and the same lines.
TEST(DateStepper, AgreesWithDtFwdAnyIncludingFailures) {
    const TDate late = ZelcdsDate(2119, 12, 31), early = ZelcdsDate(1995, 1, 1);
    const struct {
        TDate start;
        TDateInterval interval;
        int periods;
    } cases[] = {
        {0, {1, 'M', 0}, 1},
        {-5, {1, 'D', 0}, 3},
        {100, {1, 'E', 0}, 1},
        {100, {1, 'U', 0}, 1},
        {100, {1, '3', 0}, 1},
        {100, {1, 'M', 0}, -12},
        {INT32_MAX - 1, {1, 'D', 0}, 5},
        {INT32_MAX - 1, {1, 'M', 0}, 1},
        {late, {1, 'M', 0}, 1},
        {late, {1, 'm', 0}, -1},
        {early, {1, 'M', 0}, -1},
        {early, {1, 'Q', 0}, 0},
        {early, {1, 'W', 0}, -3},
        {early, {1, 'd', 0}, 40},
        {late, {1, 'A', 0}, INT32_MAX},
        {early, {1, 'M', 0}, INT32_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.periods) +
                     c.interval.periodType);
        // ZelcdsDtFwdAny takes its count from the interval while the stepper takes it as an
        // argument, so the reference call needs a copy carrying the row's count.
        TDateInterval step = c.interval;
        step.prd = c.periods;
        nurvtest::clearLog();
        TDate any = -1;
        const int anyRc = ZelcdsDtFwdAny(c.start, &step, &any);
        // The lines are copied before the log is cleared for the stepper. Clearing ahead of
        // ZelcdsDateStepperMake also means that anything it logs counts in the comparison.
        const Lines anyLines = nurvtest::logLines();
        nurvtest::clearLog();
        TDateStepper stepper;
        ZelcdsDateStepperMake(c.start, &c.interval, &stepper);
        TDate stepped = -1;
        EXPECT_EQ(anyRc, ZelcdsDateStepperAt(&stepper, c.periods, &stepped));
        EXPECT_EQ(anyLines, nurvtest::logLines());
        // After a failure only the return code and the lines have to agree; the output value is
        // not compared.
        if (anyRc == SUCCESS) EXPECT_EQ(any, stepped);
    }
}

TEST(DtFwdSeries, EveryDateIsSteppedFromTheStart) {
    const TDateInterval oneMonth = {1, 'M', 0};
    TDate dates[8] = {0};
    // Four dates go into every second slot, 0, 2, 4 and 6. Each is counted from January 31, so the
    // third is March 31; stepping on from the clipped February 29 would give March 29 instead.
    ASSERT_EQ(SUCCESS, ZelcdsDtFwdSeries(ZelcdsDate(2008, 1, 31), &oneMonth, 2, 4, dates));
    EXPECT_EQ(ZelcdsDate(2008, 1, 31), dates[0]);
    EXPECT_EQ(ZelcdsDate(2008, 2, 29), dates[2]);
    EXPECT_EQ(ZelcdsDate(2008, 3, 31), dates[4]);
    EXPECT_EQ(ZelcdsDate(2008, 4, 30), dates[6]);
    EXPECT_EQ(0, dates[1]);  // the stride leaves the gaps alone
    EXPECT_EQ(0, dates[7]);
}

TEST(DtFwdSeries, FirstFailingElementEndsTheSeries) {
    nurvtest::clearLog();
    const TDateInterval bad = {1, 'E', 0};
    TDate dates[3];
    // Three dates are asked for, but the log must hold one pair of lines, which shows that the
    // elements after the first failure are not tried.
    EXPECT_EQ(FAILURE, ZelcdsDtFwdSeries(ZelcdsDate(2008, 1, 31), &bad, 1, 3, dates));
    EXPECT_EQ((Lines{"ZelcdsDtFwdAny:  Period type E unknown.\n", "ZelcdsDtFwdAny: Failed.\n"}),
              nurvtest::logLines());
}

// The left-over days are given as a distance, so they are positive for backward counts too.
struct Count {
    TDate from, to;
    int prd;
    char type;
    int intervals, extra;
};

// March 20, 2008 to June 25, 2010 is 27 months and 5 days, so 3M gives 9 intervals with 5 days
// over. January 31 to December 31 is 11 whole months with nothing over, because the short months
// between do not shift the day. The last two rows cover one span: 518 x 12 + 11 = 6227 months, or
// 518 years and 339 days.
TEST(CountDates, WholeIntervalsAndLeftOverDays) {
    const Count cases[] = {
        {ZelcdsDate(2008, 3, 20), ZelcdsDate(2010, 6, 20), 3, 'M', 9, 0},
        {ZelcdsDate(2008, 3, 20), ZelcdsDate(2010, 6, 25), 3, 'M', 9, 5},
        {ZelcdsDate(2008, 3, 20), ZelcdsDate(2008, 3, 20), 3, 'M', 0, 0},
        {ZelcdsDate(2008, 3, 20), ZelcdsDate(2008, 3, 21), 3, 'M', 0, 1},
        {ZelcdsDate(2010, 6, 25), ZelcdsDate(2008, 3, 20), -3, 'M', 9, 5},
        {ZelcdsDate(2008, 1, 1), ZelcdsDate(2008, 12, 31), 7, 'D', 52, 1},
        {ZelcdsDate(2008, 1, 31), ZelcdsDate(2008, 12, 31), 1, 'M', 11, 0},
        // Five centuries of months: the 365-day estimate overshoots by more than two.
        {ZelcdsDate(1601, 1, 15), ZelcdsDate(2119, 12, 20), 1, 'M', 6227, 5},
        {ZelcdsDate(1601, 1, 15), ZelcdsDate(2119, 12, 20), 1, 'A', 518, 339},
    };
    for (const Count &c : cases) {
        SCOPED_TRACE(std::string(ZelcdsFormatDate(c.from)) + " to " + ZelcdsFormatDate(c.to) +
                     " by " + std::to_string(c.prd) + c.type);
        TDateInterval i;
        ASSERT_EQ(SUCCESS, ZelcdsMakeDateInterval(c.prd, c.type, &i));
        int n = -1, extra = -1;
        ASSERT_EQ(SUCCESS, ZelcdsCountDates(c.from, c.to, &i, &n, &extra));
        EXPECT_EQ(c.intervals, n);
        EXPECT_EQ(c.extra, extra);
        // The count is right when one more interval overshoots and this one does not.
        TDateInterval k = i, k1 = i;
        // The interval went through ZelcdsMakeDateInterval, so years are already months here, and
        // multiplying the count gives one step from the start: 12 x 518 = 6216 months for the
        // yearly row. Adding up single steps could clip the day along the way.
        k.prd = i.prd * n;
        k1.prd = i.prd * (n + 1);
        TDate dk, dk1;
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(c.from, &k, &dk));
        ASSERT_EQ(SUCCESS, ZelcdsDtFwdAny(c.from, &k1, &dk1));
        EXPECT_EQ(c.extra, std::abs(c.to - dk));
        // The next interval must go strictly past the end date; landing on it exactly would mean
        // the count was one too low. The comparison turns round for backward counts.
        EXPECT_TRUE(c.to >= c.from ? dk1 > c.to : dk1 < c.to);
    }
}

TEST(CountDates, RefusesZeroAndBackwardIntervals) {
    const TDate from = ZelcdsDate(2010, 6, 20), to = ZelcdsDate(2008, 3, 20);
    int n, extra;
    nurvtest::clearLog();
    // A zero interval would never come closer to the end date, so it is refused before any
    // counting.
    const TDateInterval zero = {0, 'M', 0};
    EXPECT_EQ(FAILURE, ZelcdsCountDates(from, to, &zero, &n, &extra));
    EXPECT_EQ((Lines{"ZelcdsCountDates: Zero TDateInterval is not accepted.\n",
                     "ZelcdsCountDates: Failed.\n"}),
              nurvtest::logLines());
    nurvtest::clearLog();
    // The end date lies before the start while the interval runs forward, so no count can reach
    // it. The message gives the interval in its formatted form, 1Q for three months.
    const TDateInterval quarter = {3, 'M', 0};
    EXPECT_EQ(FAILURE, ZelcdsCountDates(from, to, &quarter, &n, &extra));
    EXPECT_EQ((Lines{"ZelcdsCountDates: cannot count from 20100620 to 20080320 with interval 1Q.\n",
                     "ZelcdsCountDates: Failed.\n"}),
              nurvtest::logLines());
    // Day steps may leave the calendar; left-over days beyond an int fail instead of wrapping.
    nurvtest::clearLog();
    const TDateInterval huge = {-INT32_MAX, 'D', 0};
    // One step of -2147483647 from INT32_MAX lands on day 0, and from there to INT32_MIN are
    // 2147483648 days, one more than an int can hold.
    EXPECT_EQ(FAILURE, ZelcdsCountDates(INT32_MAX, INT32_MIN, &huge, &n, &extra));
    EXPECT_EQ((Lines{"ZelcdsCountDates: 2147483648 days are left over, more than an int holds.\n",
                     "ZelcdsCountDates: Failed.\n"}),
              nurvtest::logLines());
}

TEST(IntervalConversions, YearsAndFrequencies) {
    const struct {
        int prd;
        char type;
        double years;
    } years[] = {{3, 'A', 3.0},  {3, 'Y', 3.0},        {1, 'S', 0.5},        {1, 'Q', 0.25},
                 {6, 'M', 0.5},  {2, 'W', 14.0 / 365}, {1, 'U', 28.0 / 365}, {730, 'D', 2.0},
                 {12, 'E', 1.0}, {4, 'I', 1.0},        {1, 'q', 0.25}};
    for (const auto &c : years) {
        const TDateInterval i = {c.prd, c.type, 0};
        double y = -1;
        ASSERT_EQ(SUCCESS, ZelcdsDateIntervalToYears(&i, &y));
        EXPECT_DOUBLE_EQ(c.years, y) << c.prd << c.type;
    }
    nurvtest::clearLog();
    // B can be parsed as a tenor but has no length in years, so the conversion fails, with one
    // line and no closing "Failed." line.
    const TDateInterval b = {1, 'B', 0};
    double y;
    EXPECT_EQ(FAILURE, ZelcdsDateIntervalToYears(&b, &y));
    EXPECT_EQ((Lines{"ZelcdsDateIntervalToYears: unknown interval type B.\n"}),
              nurvtest::logLines());

    // The frequency is the number of intervals in a year: 3M is a quarter of a year and gives 4.
    // The first entry has to spell out the pair type, because the braced ones after it take their
    // type from it.
    for (const auto &[tenor, freq] :
         {std::pair<const char *, double>{"3M", 4}, {"6M", 2}, {"1Y", 1}, {"1M", 12}}) {
        TDateInterval i;
        ASSERT_EQ(SUCCESS, ZelcdsStringToDateInterval(tenor, "test", &i));
        double f = 0;
        ASSERT_EQ(SUCCESS, ZelcdsDateIntervalToFreq(&i, &f));
        EXPECT_DOUBLE_EQ(freq, f) << tenor;
    }
    // A negative interval is refused together with zero and under the same message.
    for (const TDateInterval &i : {TDateInterval{0, 'M', 0}, TDateInterval{-3, 'M', 0}}) {
        nurvtest::clearLog();
        double f;
        EXPECT_EQ(FAILURE, ZelcdsDateIntervalToFreq(&i, &f));
        EXPECT_EQ((Lines{"ZelcdsDateIntervalToFreq: interval is zero.\n"}), nurvtest::logLines());
    }
}

TEST(IntervalConversions, FrequencyToInterval) {
    const int freqs[] = {1, 2, 3, 4, 5, 6, 12};
    // The months are 12 divided by the frequency and cut to a whole number, so 5 gives 2 months
    // just as 6 does.
    const int months[] = {12, 6, 4, 3, 2, 2, 1};
    for (int k = 0; k < 7; ++k) {
        TDateInterval i;
        ASSERT_EQ(SUCCESS, ZelcdsFreq2TDateInterval(freqs[k], &i));
        EXPECT_EQ(months[k], i.prd);
        EXPECT_EQ('M', i.periodType);
        EXPECT_EQ(0, i.flag);
    }
    // These lie just outside the range 1 to 12. Zero has no quotient, and 12 / 13 would be cut to
    // an interval of zero months.
    for (int bad : {0, 13, -1}) {
        nurvtest::clearLog();
        TDateInterval i;
        EXPECT_EQ(FAILURE, ZelcdsFreq2TDateInterval(bad, &i));
        EXPECT_EQ((Lines{"ZelcdsFreq2TDateInterval: bogus frequency " + std::to_string(bad) +
                         " detected.\n"}),
                  nurvtest::logLines());
    }
}

}  // namespace
