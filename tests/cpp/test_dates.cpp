// test_dates.cpp -- TDate conversions on both paths, validity messages, helpers, text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nurv/dates.h"
#include "support.h"

namespace {

// Pairs a calendar date with its day number, counted from 1 January 1601 as 0; the test checks the
// pair in both directions.
struct Known {
    int year, month, day;
    TDate date;
};

// Day numbers cross-checked with an independent proleptic-Gregorian calendar.
// Anchors fixed by the calendar itself: day 0, the table's first and last
// entries, and leap days on both sides of the century rules.
const Known kKnownDates[] = {
    {1601, 1, 1, 0},        {1601, 1, 2, 1},       {1601, 12, 31, 364},   {1602, 1, 1, 365},
    {1700, 3, 1, 36218},    {1995, 1, 1, 143905},  {2119, 12, 1, 189529}, {2119, 12, 2, 189530},
    {2119, 12, 31, 189559}, {2120, 1, 1, 189560},  {2000, 2, 29, 145790}, {2008, 12, 20, 149007},
    {1994, 12, 31, 143904}, {2400, 2, 29, 291887},
};

TEST(DateConversion, KnownAnchorsConvertBothWays) {
    for (const Known &k : kKnownDates) {
        SCOPED_TRACE(std::to_string(k.year) + "-" + std::to_string(k.month) + "-" +
                     std::to_string(k.day));
        EXPECT_EQ(k.date, ZelcdsDate(k.year, k.month, k.day));
        TMonthDayYear mdy;
        ASSERT_EQ(SUCCESS, ZelcdsDateToMDY(k.date, &mdy));
        EXPECT_EQ(k.year, mdy.year);
        EXPECT_EQ(k.month, mdy.month);
        EXPECT_EQ(k.day, mdy.day);
    }
}

TEST(DateConversion, DayZeroIsAMondayAndWeekdaysFollowModSeven) {
    // 20 December 2008 was a Saturday (5), 22 December a Monday (0).
    EXPECT_EQ(5, ZelcdsDate(2008, 12, 20) % 7);
    // Two days after the Saturday, 149007 becomes 149009, which is 7 times 21287, so Monday is
    // remainder 0.
    EXPECT_EQ(0, ZelcdsDate(2008, 12, 22) % 7);
    EXPECT_EQ(0, ZelcdsDate(1601, 1, 1) % 7);
}

// Independent calendar walk: the date is the number of days stepped from 1 January 1601.
TEST(DateConversion, RoundTripOverEveryDateToTwoHundredThousand) {
    // The walk starts on day 0 and moves on one day at the bottom of the loop, so these three
    // values describe d whenever the comparison runs.
    int year = 1601, month = 1, day = 1;
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    // Entry 0 is a filler so that the month number indexes the table directly.
    const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int failures = 0;
    // Day 200000 lies in 2148, so the walk passes through the years before, inside and after the
    // month table. Five failures end it, which keeps one broken rule from flooding the output.
    for (TDate d = 0; d <= 200000 && failures < 5; ++d) {
        TMonthDayYear mdy;
        // No date in the loop is -1, so a conversion that reports success without writing its
        // result is still caught.
        TDate back = -1;
        // The order matters: mdy is read after its conversion has succeeded, and back is compared
        // after the reverse conversion has.
        if (ZelcdsDateToMDY(d, &mdy) != SUCCESS || mdy.year != year || mdy.month != month ||
            mdy.day != day || ZelcdsMDYToDate(&mdy, &back) != SUCCESS || back != d) {
            ADD_FAILURE() << "date " << d << " expected " << year << "-" << month << "-" << day;
            ++failures;
        }
        const int length = (month == 2 && leap(year)) ? 29 : lengths[month];
        // The step runs even after a mismatch, so one bad date does not shift the dates that
        // follow. From 31 December the day becomes 32, the month then 13, and both wrap to 1
        // January of the next year.
        if (++day > length) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
}

TEST(DateConversion, TableAndFormulaAgreeOnEveryDateOf1995To2119) {
    const TDate first = ZelcdsDate(1995, 1, 1), last = ZelcdsDate(2119, 12, 31);
    int failures = 0;
    for (TDate d = first; d <= last && failures < 5; ++d) {
        TMonthDayYear table, formula;
        ASSERT_EQ(SUCCESS, ZelcdsDateToMDY(d, &table));
        ASSERT_EQ(SUCCESS, ZelcdsDateToMDYByFormula(d, &formula));
        // Both start values lie outside the tested dates, so an output left unwritten cannot pass
        // for d.
        TDate fromTable = -1, fromFormula = -2;
        ASSERT_EQ(SUCCESS, ZelcdsMDYToDate(&table, &fromTable));
        ASSERT_EQ(SUCCESS, ZelcdsMDYToDateByFormula(&formula, &fromFormula));
        // Comparing both paths with d as well as with each other catches a mistake that the two
        // share.
        if (table.year != formula.year || table.month != formula.month ||
            table.day != formula.day || fromTable != d || fromFormula != d) {
            ADD_FAILURE() << "paths disagree at " << d;
            ++failures;
        }
    }
}

// The month stepping's table path against a calendar walked day by day: every
// date of the table and a year either side, month offsets reaching both ends.
TEST(TableMonths, IndexAndStepMatchANaiveCalendar) {
    const nurvtest::NaiveCalendar calendar(2121);
    // The table spans 125 years, or 1500 months. An offset of 1499 fits just from the first month
    // to the last, and 1500 leaves the table from wherever it starts; the small offsets surround
    // one and two year boundaries.
    const long long offsets[] = {-1500, -1499, -241, -25, -13, -12, -11, -2, -1,   0,
                                 1,     2,     11,   12,  13,  14,  23,  48, 1499, 1500};
    int failures = 0;
    for (TDate d = calendar.monthStart(1994, 1); d <= calendar.last() && failures < 5; ++d) {
        const int year = calendar.year(d);
        const bool inTable = year >= ZELCDS_TABLE_FIRST_YEAR && year <= ZELCDS_TABLE_LAST_YEAR;
        // The value -7 cannot be a day of the month, so an unwritten day shows up for dates inside
        // the table.
        int day = -7;
        const int index = ZelcdsTableMonthOf(d, &day);
        // Months are numbered from 0 at January of the first table year. March of the second year
        // is 12 * 1 + 3 - 1 = 14. Dates outside the table must give -1 instead.
        const int expectedIndex = 12 * (year - ZELCDS_TABLE_FIRST_YEAR) + calendar.month(d) - 1;
        if (index != (inTable ? expectedIndex : -1) || (inTable && day != calendar.day(d))) {
            ADD_FAILURE() << "month of " << d << ": " << index << " day " << day;
            ++failures;
        }
        // Without a valid index there is nothing to step from.
        if (!inTable) continue;
        for (long long months : offsets) {
            const int target = expectedIndex + static_cast<int>(months);
            // The target month alone decides whether a step is possible; the day is clipped to
            // that month's length and cannot push it out.
            const bool expectStep = target >= 0 && target < 1500;
            TDate stepped = -7;
            const bool stepOk = ZelcdsTableMonthStep(index, day, months, &stepped);
            // A step can go wrong in three ways: by the wrong success flag, by a wrong date, or by
            // writing the output although it refused the step. The last matters because a caller
            // may still rely on its old value.
            if (stepOk != expectStep || (expectStep && stepped != calendar.stepMonths(d, months)) ||
                (!expectStep && stepped != -7)) {
                ADD_FAILURE() << d << " + " << months << "M gives " << stepped;
                ++failures;
            }
        }
    }
}

// Holds a date that must be refused and the first line it logs; ZelcdsDate adds its own line after
// that.
struct Invalid {
    int year, month, day;
    const char *message;
};

// Each path words its rejection its own way.
const Invalid kInvalidDates[] = {
    {2010, 4, 31, "ZelcdsMDYToDate: Invalid date: 4/31/2010\n"},
    {2010, 2, 29, "ZelcdsMDYToDate: Invalid date: 2/29/2010\n"},
    {2100, 2, 29, "ZelcdsMDYToDate: Invalid date: 2/29/2100\n"},
    {2010, 13, 1, "ZelcdsMDYToDate: Invalid date: 13/1/2010\n"},
    {2010, 0, 1, "ZelcdsMDYToDate: Invalid date: 0/1/2010\n"},
    {2010, 1, 0, "ZelcdsMDYToDate: Invalid date: 1/0/2010\n"},
    {2010, 1, 32, "ZelcdsMDYToDate: Invalid date: 1/32/2010\n"},
    {1990, 4, 31, "ZelcdsMDYToDate: date 4/31/1990  not valid.\n"},
    {1900, 2, 29, "ZelcdsMDYToDate: date 2/29/1900  not valid.\n"},
    {1990, 1, 0, "ZelcdsMDYToDate: date 1/0/1990  not valid.\n"},
    {1990, 13, 1, "ZelcdsMDYToDate: date 13/1/1990 is not valid.\n"},
    {1600, 1, 1, "ZelcdsMDYToDate: date 1/1/1600 is not valid.\n"},
    // The day is judged before the year.
    {1500, 2, 30, "ZelcdsMDYToDate: date 2/30/1500  not valid.\n"},
    {1500, 2, 29, "ZelcdsMDYToDate: date 2/29/1500  not valid.\n"},
    {1600, 2, 29, "ZelcdsMDYToDate: date 2/29/1600 is not valid.\n"},
    {1990, 13, 31, "ZelcdsMDYToDate: date 13/31/1990 is not valid.\n"},
    // Late enough that the day count no longer fits a TDate.
    {6000000, 1, 1, "ZelcdsMDYToDate: date 1/1/6000000 is not valid.\n"},
};

TEST(DateConversion, InvalidDatesFailWithTheirPathsWording) {
    // The year picks the wording: 2010 and 2100 get "Invalid date", while the years outside the
    // table get "not valid". In the second form a bad day leaves two spaces, and a bad month or
    // year puts "is" there. So 29 February 1500 fails on the day, since 1500 is no leap year, but
    // 29 February 1600 passes the day check and fails on the year.
    for (const Invalid &c : kInvalidDates) {
        SCOPED_TRACE(c.message);
        nurvtest::clearLog();
        EXPECT_EQ(-1, ZelcdsDate(c.year, c.month, c.day));
        EXPECT_EQ((std::vector<std::string>{c.message, "ZelcdsDate: Failed.\n"}),
                  nurvtest::logLines());
    }
}

TEST(DateConversion, LeapDaysOfCenturyYearsFollowTheFourHundredRule) {
    // 2000 and 2400 divide by 400 and keep their leap day; 1700 divides by 100 but not by 400 and
    // has none.
    EXPECT_NE(-1, ZelcdsDate(2000, 2, 29));
    EXPECT_NE(-1, ZelcdsDate(2400, 2, 29));
    EXPECT_NE(-1, ZelcdsDate(1600 + 400, 2, 29));
    EXPECT_EQ(-1, ZelcdsDate(1700, 2, 29));
}

TEST(DateConversion, NegativeDateFails) {
    nurvtest::clearLog();
    TMonthDayYear mdy;
    EXPECT_EQ(FAILURE, ZelcdsDateToMDY(-1, &mdy));
    // The text is compared character by character, including the two spaces before TDate.
    EXPECT_EQ((std::vector<std::string>{"ZelcdsDateToMDY: negative  TDate -1 received.\n"}),
              nurvtest::logLines());
}

TEST(DateConversion, LargestTDateConverts) {
    TMonthDayYear mdy;
    // This date falls around the year 5.88 million. An intermediate day count that overshoots it
    // would overflow 32 bits, so the round trip also guards the arithmetic at the top of the
    // range.
    ASSERT_EQ(SUCCESS, ZelcdsDateToMDY(INT32_MAX, &mdy));
    TDate back;
    ASSERT_EQ(SUCCESS, ZelcdsMDYToDate(&mdy, &back));
    EXPECT_EQ(INT32_MAX, back);
}

TEST(DateConversion, NullArgumentsFail) {
    nurvtest::clearLog();
    TDate d;
    TMonthDayYear mdy;
    EXPECT_EQ(FAILURE, ZelcdsMDYToDate(nullptr, &d));
    EXPECT_EQ(FAILURE, ZelcdsDateToMDY(0, nullptr));
    // mdy is never filled in, so the null check has to come before its fields are read.
    EXPECT_EQ(FAILURE, ZelcdsMDYToDate(&mdy, nullptr));
    // Three calls share this log, so the test looks for single lines rather than comparing the
    // whole.
    EXPECT_TRUE(nurvtest::logHas("ZelcdsMDYToDate: NULL inputs.\n"));
    EXPECT_TRUE(nurvtest::logHas("ZelcdsDateToMDY: NULL inputs.\n"));
}

struct Normalize {
    // The braces in the table below list month, day, year, in that order.
    TMonthDayYear in, out;
};

// Month 0 is December of the year before, so -12 in 2005 is December 2003, and 24 is December
// 2006, not January 2007. The day is clipped after the carry: month 14 of 2003 is February 2004,
// which turns 31 into 29. For the last row, INT32_MIN is -178956971 * 12 + 4, giving April;
// subtracting 1 from that month in an int would overflow.
const Normalize kNormalize[] = {
    {{14, 31, 2003}, {2, 29, 2004}},
    {{2, 31, 2001}, {2, 28, 2001}},
    {{0, 15, 2005}, {12, 15, 2004}},
    {{13, 15, 2005}, {1, 15, 2006}},
    {{-12, 31, 2005}, {12, 31, 2003}},
    {{-1, 31, 2005}, {11, 30, 2004}},
    {{25, 1, 2005}, {1, 1, 2007}},
    {{24, 1, 2005}, {12, 1, 2006}},
    {{INT32_MIN, 1, 2000}, {4, 1, 2000 - 178956971}},
};

TEST(NormalizeMDY, CarriesMonthIntoYearAndClipsDay) {
    for (const Normalize &c : kNormalize) {
        // The call rewrites its argument in place, so it works on a copy of the constant row.
        TMonthDayYear mdy = c.in;
        SCOPED_TRACE(std::to_string(c.in.month) + "/" + std::to_string(c.in.day) + "/" +
                     std::to_string(c.in.year));
        ASSERT_EQ(SUCCESS, ZelcdsNormalizeMDY(&mdy));
        EXPECT_EQ(c.out.month, mdy.month);
        EXPECT_EQ(c.out.day, mdy.day);
        EXPECT_EQ(c.out.year, mdy.year);
    }
}

TEST(NormalizeMDY, DayOutsideOneToThirtyOneFails) {
    // A day of 31 in a short month is clipped, but a day that no month can have is an error.
    for (int day : {0, 32, -5}) {
        nurvtest::clearLog();
        TMonthDayYear mdy = {3, day, 2005};
        EXPECT_EQ(FAILURE, ZelcdsNormalizeMDY(&mdy));
        EXPECT_EQ((std::vector<std::string>{"ZelcdsNormalizeMDY: day " + std::to_string(day) +
                                            " invalid.\n"}),
                  nurvtest::logLines());
    }
}

TEST(DateHelpers, DaysInMonthLeapAndYear) {
    EXPECT_EQ(29, ZelcdsDaysInMonth(2000, 2));
    EXPECT_EQ(28, ZelcdsDaysInMonth(1900, 2));
    EXPECT_EQ(29, ZelcdsDaysInMonth(2008, 2));
    EXPECT_EQ(31, ZelcdsDaysInMonth(2008, 12));
    EXPECT_EQ(30, ZelcdsDaysInMonth(2008, 4));
    nurvtest::clearLog();
    // A bad month returns -1, which cannot be mistaken for a length.
    EXPECT_EQ(-1, ZelcdsDaysInMonth(2008, 13));
    EXPECT_TRUE(nurvtest::logHas("ZelcdsDaysInMonth: month 13 invalid.\n"));

    // Starting at -1 makes an output that was not written differ from both the leap flags and the
    // year.
    int leap = -1, year = -1;
    ASSERT_EQ(SUCCESS, ZelcdsIsLeap(ZelcdsDate(2008, 7, 1), &leap));
    EXPECT_EQ(1, leap);
    ASSERT_EQ(SUCCESS, ZelcdsIsLeap(ZelcdsDate(2100, 7, 1), &leap));
    EXPECT_EQ(0, leap);
    ASSERT_EQ(SUCCESS, ZelcdsYearOfDate(ZelcdsDate(1994, 12, 31), &year));
    EXPECT_EQ(1994, year);
    nurvtest::clearLog();
    // The year comes from the full date conversion, so that function's message is logged first.
    EXPECT_EQ(FAILURE, ZelcdsYearOfDate(-3, &year));
    EXPECT_EQ((std::vector<std::string>{"ZelcdsDateToMDY: negative  TDate -3 received.\n",
                                        "ZelcdsYearOfDate: Failed.\n"}),
              nurvtest::logLines());
}

TEST(FormatDate, PrintsYYYYMMDDOrBadDate) {
    EXPECT_STREQ("20081220", ZelcdsFormatDate(ZelcdsDate(2008, 12, 20)));
    EXPECT_STREQ("16010101", ZelcdsFormatDate(0));
    EXPECT_STREQ("20080105", ZelcdsFormatDate(ZelcdsDate(2008, 1, 5)));
    EXPECT_STREQ("24000229", ZelcdsFormatDate(ZelcdsDate(2400, 2, 29)));
    nurvtest::clearLog();
    // An invalid date still yields a printable string, so callers can put the result straight into
    // a message.
    EXPECT_STREQ("bad date", ZelcdsFormatDate(-1));
    // The text goes inside other messages, so formatting itself logs nothing.
    EXPECT_TRUE(nurvtest::logLines().empty());
}

TEST(FormatDate, EightBuffersRotate) {
    // Holds the returned pointers and not copies of the text, because the test is about which
    // buffer each call uses.
    std::vector<char *> texts;
    for (int i = 0; i < 8; ++i) texts.push_back(ZelcdsFormatDate(ZelcdsDate(2008, 1, 1 + i)));
    for (int i = 0; i < 8; ++i) EXPECT_EQ("2008010" + std::to_string(1 + i), std::string(texts[i]));
    // The ninth call takes the first buffer again and overwrites 20080101, while the second still
    // holds 20080102. A caller may therefore keep up to eight results at once and must copy a text
    // it needs for longer.
    char *ninth = ZelcdsFormatDate(ZelcdsDate(2009, 9, 9));
    EXPECT_EQ(texts[0], ninth);
    EXPECT_STREQ("20090909", texts[0]);
    EXPECT_STREQ("20080102", texts[1]);
}

}  // namespace
