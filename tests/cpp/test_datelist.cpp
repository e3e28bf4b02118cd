// test_datelist.cpp -- date-list records, regular schedules with stubs, pay dates, adjustment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nurv/busday.h"
#include "nurv/datelist.h"
#include "nurv/dates.h"
#include "nurv/memfile.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;
using Dates = std::vector<TDate>;

using nurvtest::datesOf;

TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

// Covers the ownership and empty-list rules the schedule functions build on: a zero count gives a
// valid record with a null array, a positive count gives zeroed dates, and an empty list can
// itself be copied.
TEST(DateListRecords, EmptyCopyAndFromDates) {
    ZelcdsDateListPtr empty(ZelcdsNewEmptyDateList(0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(0, empty->fNumItems);
    EXPECT_EQ(nullptr, empty->fArray);

    ZelcdsDateListPtr zeros(ZelcdsNewEmptyDateList(3));
    ASSERT_TRUE(zeros);
    EXPECT_EQ((Dates{0, 0, 0}), datesOf(zeros.get()));

    const TDate source[] = {5, 9, 11};
    ZelcdsDateListPtr fromDates(ZelcdsNewDateListFromDates(source, 3));
    ASSERT_TRUE(fromDates);
    EXPECT_EQ((Dates{5, 9, 11}), datesOf(fromDates.get()));
    ZelcdsDateListPtr copy(ZelcdsCopyDateList(fromDates.get()));
    ASSERT_TRUE(copy);
    // The copy must have its own array. Both records are freed separately, and a shared array
    // would be freed twice.
    EXPECT_NE(fromDates->fArray, copy->fArray);
    EXPECT_EQ(datesOf(fromDates.get()), datesOf(copy.get()));
    ZelcdsDateListPtr copyOfEmpty(ZelcdsCopyDateList(empty.get()));
    ASSERT_TRUE(copyOfEmpty);
    EXPECT_EQ(0, copyOfEmpty->fNumItems);
    // Freeing null is allowed, so cleanup code can call it without a check.
    ZelcdsFreeDateList(nullptr);
}

// A negative count and a null source are both refused with a null result and two log lines, the
// reason first.
TEST(DateListRecords, BadArgumentsFail) {
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsNewEmptyDateList(-1));
    EXPECT_EQ((Lines{"ZelcdsNewEmptyDateList: # dates (-1) must be >= 0.\n",
                     "ZelcdsNewEmptyDateList: Failed.\n"}),
              nurvtest::logLines());
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsCopyDateList(nullptr));
    EXPECT_EQ((Lines{"ZelcdsCopyDateList: Cannot copy NULL TDateList.\n",
                     "ZelcdsCopyDateList: Failed.\n"}),
              nurvtest::logLines());
}

// One expected schedule. The period count and type are kept apart so that the test also goes
// through ZelcdsMakeDateInterval; stubAtEnd 1 rolls from the start, 0 from the end.
struct Schedule {
    TDate start, end;
    int prd;
    char type;
    int stubAtEnd;
    Dates expected;
};

// From 20 March 2008 to 1 May 2009 the roll direction decides the grid. Forwards, the dates fall
// on the 20th and the last period is the short 20 March to 1 May. Backwards, they fall on the 1st
// and the first period is short. Month ends are computed from the anchor, so 31 January gives 29
// February and then 31 March. Equal ends give a single date, not an error.
TEST(NewDateList, SchedulesWithFrontAndBackStubs) {
    const Schedule cases[] = {
        {D(2008, 3, 20),
         D(2009, 3, 20),
         3,
         'M',
         1,
         {D(2008, 3, 20), D(2008, 6, 20), D(2008, 9, 20), D(2008, 12, 20), D(2009, 3, 20)}},
        {D(2008, 3, 20),
         D(2009, 3, 20),
         3,
         'M',
         0,
         {D(2008, 3, 20), D(2008, 6, 20), D(2008, 9, 20), D(2008, 12, 20), D(2009, 3, 20)}},
        {D(2008, 3, 20),
         D(2009, 5, 1),
         3,
         'M',
         1,
         {D(2008, 3, 20), D(2008, 6, 20), D(2008, 9, 20), D(2008, 12, 20), D(2009, 3, 20),
          D(2009, 5, 1)}},
        {D(2008, 3, 20),
         D(2009, 5, 1),
         3,
         'M',
         0,
         {D(2008, 3, 20), D(2008, 5, 1), D(2008, 8, 1), D(2008, 11, 1), D(2009, 2, 1),
          D(2009, 5, 1)}},
        {D(2008, 1, 31),
         D(2008, 7, 31),
         1,
         'M',
         1,
         {D(2008, 1, 31), D(2008, 2, 29), D(2008, 3, 31), D(2008, 4, 30), D(2008, 5, 31),
          D(2008, 6, 30), D(2008, 7, 31)}},
        // From the end backwards, clipping is applied to each date afresh too.
        {D(2008, 1, 15),
         D(2008, 5, 31),
         1,
         'M',
         0,
         {D(2008, 1, 15), D(2008, 1, 31), D(2008, 2, 29), D(2008, 3, 31), D(2008, 4, 30),
          D(2008, 5, 31)}},
        {D(2008, 3, 20), D(2008, 3, 20), 3, 'M', 1, {D(2008, 3, 20)}},
        {D(2008, 3, 20), D(2008, 4, 1), 3, 'M', 1, {D(2008, 3, 20), D(2008, 4, 1)}},
        {D(2008, 3, 20), D(2008, 4, 1), 1, 'W', 0, {D(2008, 3, 20), D(2008, 3, 25), D(2008, 4, 1)}},
    };
    for (const Schedule &c : cases) {
        SCOPED_TRACE(std::string(ZelcdsFormatDate(c.start)) + "-" + ZelcdsFormatDate(c.end) +
                     " stubAtEnd " + std::to_string(c.stubAtEnd));
        TDateInterval i;
        ASSERT_EQ(SUCCESS, ZelcdsMakeDateInterval(c.prd, c.type, &i));
        ZelcdsDateListPtr dl(ZelcdsNewDateList(c.start, c.end, &i, c.stubAtEnd));
        ASSERT_TRUE(dl);
        EXPECT_EQ(c.expected, datesOf(dl.get()));
    }
}

// An end before the start fails in the counting step, and each caller on the way out adds its own
// line, so the log reads from the innermost function to the outermost.
TEST(NewDateList, ScheduleFailuresAreLogged) {
    TDateInterval quarter = {3, 'M', 0};
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsNewDateList(D(2009, 3, 20), D(2008, 3, 20), &quarter, 1));
    EXPECT_EQ((Lines{"ZelcdsCountDates: cannot count from 20090320 to 20080320 with interval 1Q.\n",
                     "ZelcdsCountDates: Failed.\n", "ZelcdsNewDateList: Failed.\n"}),
              nurvtest::logLines());
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsNewPayDates(D(2009, 3, 20), D(2008, 3, 20), &quarter, 1));
    // Only the last two lines are compared, since the counting messages below them are already
    // pinned by the call above.
    EXPECT_EQ((Lines{"ZelcdsNewDateList: Failed.\n", "ZelcdsNewPayDates: Failed.\n"}),
              nurvtest::lastLogLines(2));
}

// Pay dates are the schedule without its first date: five dates from 20 March 2008 to 20 March
// 2009 bound four periods, and each is paid at its end.
TEST(NewPayDates, EndOfEveryPeriod) {
    const TDateInterval quarter = {3, 'M', 0};
    ZelcdsDateListPtr pay(ZelcdsNewPayDates(D(2008, 3, 20), D(2009, 3, 20), &quarter, 1));
    ASSERT_TRUE(pay);
    EXPECT_EQ((Dates{D(2008, 6, 20), D(2008, 9, 20), D(2008, 12, 20), D(2009, 3, 20)}),
              datesOf(pay.get()));
}

TEST(NewDateList, AllocationFailuresLeakNothing) {
    const TDateInterval quarter = {3, 'M', 0};
    ZelcdsDateListPtr reference(ZelcdsNewPayDates(D(2008, 3, 20), D(2009, 5, 1), &quarter, 0));
    ASSERT_TRUE(reference);
    // The temporary owner frees the list as soon as it is made, so the counted run leaves nothing
    // behind. The arguments must match those in the sweep for the count to hold.
    const long calls = nurvtest::allocationsOf(
        [&] { ZelcdsDateListPtr(ZelcdsNewPayDates(D(2008, 3, 20), D(2009, 5, 1), &quarter, 0)); });
    ASSERT_GT(calls, 0);
    nurvtest::sweepAllocationFailures(calls, [&](long n) {
        EXPECT_EQ(nullptr, ZelcdsNewPayDates(D(2008, 3, 20), D(2009, 5, 1), &quarter, 0)) << n;
        // Whichever inner allocation fails, the outermost function has to log last, so a caller
        // can tell which request was lost.
        EXPECT_EQ("ZelcdsNewPayDates: Failed.\n", nurvtest::logLines().back());
    });
}

// 20 December 2008 and 31 May 2008 are Saturdays. Convention 'F' moves them to the following
// Monday, even across the month end to 2 June. The first date thereby becomes equal to the second,
// and the duplicate stays in the list.
TEST(DateListBusDayAdj, AdjustsInPlaceAndSkipsLookupForNone) {
    const TDate source[] = {D(2008, 12, 20), D(2008, 12, 22), D(2008, 5, 31)};
    ZelcdsDateListPtr dl(ZelcdsNewDateListFromDates(source, 3));
    ASSERT_EQ(SUCCESS, ZelcdsDateListBusDayAdj(dl.get(), 'F', "NONE"));
    EXPECT_EQ((Dates{D(2008, 12, 22), D(2008, 12, 22), D(2008, 6, 2)}), datesOf(dl.get()));

    ZelcdsDateListPtr untouched(ZelcdsNewDateListFromDates(source, 3));
    nurvtest::clearLog();
    // Convention 'N' leaves dates as they are, so the calendar must not be looked up at all: a
    // path that does not exist brings neither a failure nor a log line.
    ASSERT_EQ(SUCCESS, ZelcdsDateListBusDayAdj(untouched.get(), 'N', "/no/such/calendar"));
    EXPECT_EQ((Dates{source[0], source[1], source[2]}), datesOf(untouched.get()));
    EXPECT_TRUE(nurvtest::logLines().empty());
}

// The calendar is looked up once for the list: a calendar that cannot be
// read fails at the first date with the lines adjusting that date alone gives.
TEST(DateListBusDayAdj, UnreadableCalendarFailsAsItsFirstDateDoes) {
    const TDate source[] = {D(2008, 12, 20), D(2008, 12, 21)};
    ZelcdsDateListPtr dl(ZelcdsNewDateListFromDates(source, 2));
    const char calendar[] = "/no/such/calendar/file";
    nurvtest::clearLog();
    TDate single;
    // Adjusting the first date alone records the log lines to expect, so the test holds whatever
    // the calendar reader says. The list function must give the same lines once, followed by its
    // own.
    EXPECT_EQ(FAILURE, ZelcdsBusinessDay(source[0], 'M', calendar, &single));
    Lines expected = nurvtest::logLines();
    expected.push_back(" ZelcdsDateListBusDayAdj: Failed.\n");
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsDateListBusDayAdj(dl.get(), 'M', calendar));
    EXPECT_EQ(expected, nurvtest::logLines());
    // The failure comes before anything is written, so the first date keeps its old value.
    EXPECT_EQ(source[0], dl->fArray[0]);
}

// Both dates fall on a weekend and would need the convention, yet only one group of messages
// appears, which shows that the loop stops at the first failure. The 88 in the message is the
// character code of 'X'.
TEST(DateListBusDayAdj, FirstFailureStopsWithTwoLines) {
    const TDate source[] = {D(2008, 12, 20), D(2008, 12, 21)};
    ZelcdsDateListPtr dl(ZelcdsNewDateListFromDates(source, 2));
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsDateListBusDayAdj(dl.get(), 'X', "NONE"));
    EXPECT_EQ((Lines{"ZelcdsMultiHolidayListBusinessDay: Unrecognized bad day convention = 88.\n",
                     "ZelcdsMultiHolidayListBusinessDay: Failed.\n",
                     "ZelcdsHolidayListBusinessDay: Failed.\n", "ZelcdsBusinessDay: Failed.\n",
                     " ZelcdsDateListBusDayAdj: Failed.\n"}),
              nurvtest::logLines());
}

}  // namespace
