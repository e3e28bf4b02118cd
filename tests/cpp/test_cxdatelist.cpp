// test_cxdatelist.cpp -- merging, truncating, risky time lines and regular schedules.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cds_model.h"
#include "nurv/cxdatelist.h"
#include "nurv/memfile.h"
#include "support.h"

using namespace cdstest;

namespace {

using Dates = std::vector<TDate>;

// A null list and an empty one both come back as an empty vector, so tests that must tell them
// apart check the pointer first.
Dates datesOf(const TDateList *dl) {
    if (dl == nullptr) return {};
    return Dates(dl->fArray, dl->fArray + dl->fNumItems);
}

// Copies the dates into a new list owned by the returned pointer. The order is kept as given, so a
// test that needs a sorted list must pass sorted dates.
ZelcdsDateListPtr listOf(const Dates &dates) {
    return ZelcdsDateListPtr(
        ZelcdsNewDateListFromDates(dates.data(), static_cast<int>(dates.size())));
}

// Reads the view out through its size and index functions only, which are the interface under
// test, and turns it into a plain vector that can be compared with a real list.
Dates viewDates(const TDateList *cover, TDate start, TDate end) {
    TTimeLineView view;
    ZelcdsTimeLineViewMake(cover, start, end, &view);
    Dates out;
    for (int i = 0; i < ZelcdsTimeLineViewSize(&view); ++i)
        out.push_back(ZelcdsTimeLineViewAt(&view, i));
    return out;
}

// Namespace-scope constants, because the case tables below store pointers to intervals and need
// them to live as long as the tables.
const TDateInterval kQuarterly = {3, 'M', 0};
const TDateInterval kMonthly = {1, 'M', 0};

}  // namespace

// A date found in both inputs is written once, while repeats within one input survive. For {1, 2}
// and {2, 2, 8} the list's 2 pairs with the first added 2 and the second added 2 stays, giving {1,
// 2, 2, 8}. For {3, 3} and {3} one pair forms and the other 3 remains.
TEST(DateListAddDates, MergesAcrossInputsOnly) {
    struct Case {
        Dates list, added, expected;
    } cases[] = {
        {{1, 5, 9}, {5, 7}, {1, 5, 7, 9}},
        {{1, 5, 9}, {}, {1, 5, 9}},
        {{2, 4}, {1, 3, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {{3, 3}, {3}, {3, 3}},  // duplicates inside one input remain
        {{1, 2}, {2, 2, 8}, {1, 2, 2, 8}},
    };
    for (const auto &c : cases) {
        // The merge returns a new list and leaves its input alone, so the two owners here each
        // free their own.
        auto dl = listOf(c.list);
        ZelcdsDateListPtr merged(
            ZelcdsDateListAddDates(dl.get(), static_cast<int>(c.added.size()), c.added.data()));
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(datesOf(merged.get()), c.expected);
        EXPECT_EQ(datesOf(dl.get()), c.list);  // the given list is untouched
    }
    // With no list to merge into, the added dates are copied without sorting. A caller starting
    // from null must therefore supply them in order if a later step relies on it.
    const Dates unsorted = {9, 2};
    ZelcdsDateListPtr fromNull(ZelcdsDateListAddDates(nullptr, 2, unsorted.data()));
    EXPECT_EQ(datesOf(fromNull.get()), unsorted);  // taken as given
}

// Each failure logs the broken condition first and the function's own "Failed." line last, the
// pattern most tests in this file rely on.
TEST(DateListAddDates, BadCountsFail) {
    nurvtest::clearLog();
    const TDate one = 1;
    EXPECT_EQ(ZelcdsDateListAddDates(nullptr, -1, &one), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsDateListAddDates: Required condition (numItems >= 0) fails!\n",
                  "ZelcdsDateListAddDates: Failed.\n"}));
    nurvtest::clearLog();
    // A hand-made record on the stack with a negative count and no array. It is refused on the
    // count alone, so the null array is not read.
    TDateList broken = {-2, nullptr};
    EXPECT_EQ(ZelcdsDateListAddDates(&broken, 1, &one), nullptr);
    EXPECT_EQ(nurvtest::logLines().front(),
              "ZelcdsDateListAddDates: Required condition (dl == NULL || dl->fNumItems >= 0) "
              "fails!\n");
}

// The old list is consumed on success and on failure alike. That is why it is held as a raw
// pointer here: an owning pointer would free it a second time. Merging {4} with {4, 6} gives {4,
// 6}, with the shared date written once.
TEST(DateListAddDatesFreeOld, FreesTheOldListEitherWay) {
    const TDate added[] = {4, 6};
    TDateList *dl = ZelcdsNewDateListFromDates(added, 1);
    ZelcdsDateListPtr merged(ZelcdsDateListAddDatesFreeOld(dl, 2, added));
    EXPECT_EQ(datesOf(merged.get()), (Dates{4, 6}));

    nurvtest::clearLog();
    dl = ZelcdsNewDateListFromDates(added, 2);
    EXPECT_EQ(ZelcdsDateListAddDatesFreeOld(dl, -1, added), nullptr);  // dl is freed (ASan checks)
    EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsDateListAddDatesFreeOld: Failed.\n");
}

// With excludeBefore set, dates on or after the cut are kept; with 0, dates on or before it. The
// cut itself stays in both directions, as 5 does in {1, 3, 5, 7}. It need not be in the list:
// cutting at 4 keeps {5, 7} or {1, 3}.
TEST(DateListTruncate, KeepsTheTruncationDateSide) {
    struct Case {
        Dates list;
        TDate at;
        int excludeBefore;
        Dates expected;
    } cases[] = {
        {{1, 3, 5, 7}, 5, 1, {5, 7}},       {{1, 3, 5, 7}, 4, 0, {1, 3}},
        {{1, 3, 5, 7}, 4, 1, {5, 7}},       {{1, 3, 5, 7}, 5, 0, {1, 3, 5}},
        {{1, 3, 5, 7}, 0, 1, {1, 3, 5, 7}}, {{1, 3, 5, 7}, 9, 0, {1, 3, 5, 7}},
        {{1, 3, 5, 7}, 9, 1, {}},  // nothing qualifies: empty
        {{1, 3, 5, 7}, 0, 0, {}},           {{1}, 1, 0, {1}},
    };
    for (const auto &c : cases) {
        auto dl = listOf(c.list);
        // Truncation shortens the list in place and returns the same pointer. Ownership stays with
        // dl, so the returned pointer must not be wrapped or freed.
        TDateList *same = ZelcdsDateListTruncate(dl.get(), c.at, c.excludeBefore);
        EXPECT_EQ(same, dl.get());
        EXPECT_EQ(datesOf(same), c.expected) << c.at << " " << c.excludeBefore;
    }
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsDateListTruncate(nullptr, 1, 1), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsDateListTruncate: Required condition (dateList != NULL) fails!\n",
                  "ZelcdsDateListTruncate: Failed.\n"}));
}

// Between 15 and 30 the dates 10 and 40 fall away, 15 is inserted as the new first date, and 30 is
// not doubled although it is both a list date and the end. Unlike the plain truncation above, this
// works on a copy and leaves the given list whole.
TEST(TruncateTimeLine, RestrictsWithBothEnds) {
    auto dl = listOf({10, 20, 30, 40});
    ZelcdsDateListPtr line(ZelcdsTruncateTimeLine(dl.get(), 15, 30));
    EXPECT_EQ(datesOf(line.get()), (Dates{15, 20, 30}));
    EXPECT_EQ(datesOf(dl.get()), (Dates{10, 20, 30, 40}));
    // Without a cover the time line is just the two ends.
    ZelcdsDateListPtr bare(ZelcdsTruncateTimeLine(nullptr, 5, 8));
    EXPECT_EQ(datesOf(bare.get()), (Dates{5, 8}));

    nurvtest::clearLog();
    // An empty window is an error, not a list of one date: the end has to lie strictly after the
    // start.
    EXPECT_EQ(ZelcdsTruncateTimeLine(dl.get(), 30, 30), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{
                  "ZelcdsTruncateTimeLine: Required condition (endDate > startDate) fails!\n",
                  "ZelcdsTruncateTimeLine: Failed.\n"}));
}

// Only the dates of the curve's points are taken. The base date kToday is not among them, so a
// caller who needs it must add it.
TEST(NewDateListFromTCurve, CopiesPointDatesAndReportsFailures) {
    ZelcdsCurvePtr curve =
        makeCurve(kToday, {kToday + 30, kToday + 100, kToday + 365}, {0.01, 0.02, 0.03}, 1);
    ZelcdsDateListPtr dl(ZelcdsNewDateListFromTCurve(curve.get()));
    EXPECT_EQ(datesOf(dl.get()), (Dates{kToday + 30, kToday + 100, kToday + 365}));

    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsNewDateListFromTCurve(nullptr), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{"ZelcdsNewDateListFromTCurve: NULL inputs.\n",
                                        "ZelcdsNewDateListFromTCurve: Failed.\n"}));
    // The count of 2 is written out, not measured as in the later sweeps, so it has to be raised
    // if the function comes to allocate more often.
    nurvtest::sweepAllocationFailures(2, [&](long n) {
        EXPECT_EQ(ZelcdsNewDateListFromTCurve(curve.get()), nullptr) << n;
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsNewDateListFromTCurve: Failed.\n") << n;
    });
}

// The time line is the start, the end, and every point of either curve strictly between them. Over
// +10 to +300 the discount curve gives +30 and +100 and the credit curve +100 and +200; +100 is
// shared and appears once, while +365 and +400 lie outside.
TEST(RiskyTimeLine, CutsAtEveryPointDateOfBothCurves) {
    ZelcdsCurvePtr disc =
        makeCurve(kToday, {kToday + 30, kToday + 100, kToday + 365}, {0.01, 0.02, 0.03}, 1);
    ZelcdsCurvePtr credit =
        makeCurve(kToday, {kToday + 100, kToday + 200, kToday + 400}, {0.01, 0.02, 0.03}, 5000);
    // A curve without points is valid input and simply adds no cuts, so the line then follows the
    // discount curve alone.
    ZelcdsCurvePtr empty(ZelcdsNewTCurve(kToday, 0, 5000, DCC_ACTUAL_365F));
    struct Case {
        const TCurve *credit;
        TDate start, end;
        Dates expected;
    } cases[] = {
        {credit.get(),
         kToday + 10,
         kToday + 300,
         {kToday + 10, kToday + 30, kToday + 100, kToday + 200, kToday + 300}},
        // Ends on point dates appear once.
        {credit.get(), kToday + 100, kToday + 365, {kToday + 100, kToday + 200, kToday + 365}},
        {credit.get(), kToday + 500, kToday + 600, {kToday + 500, kToday + 600}},
        {empty.get(),
         kToday + 10,
         kToday + 300,
         {kToday + 10, kToday + 30, kToday + 100, kToday + 300}},
    };
    for (const auto &c : cases) {
        ZelcdsDateListPtr line(ZelcdsRiskyTimeLine(c.start, c.end, disc.get(), c.credit));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(datesOf(line.get()), c.expected);
    }
}

// The first two cases break several conditions at once, since 0 also lies before 1, and the
// message shows which check comes first: discount curve, then spread curve, then dates. Reordering
// the checks would change the log and fail here.
TEST(RiskyTimeLine, ChecksItsInputsInOrder) {
    ZelcdsCurvePtr curve = flatCurve(kToday, 0.01, 1);
    struct Case {
        const TCurve *disc, *credit;
        TDate start, end;
        const char *message;
    } cases[] = {
        {nullptr, nullptr, 1, 0,
         "ZelcdsRiskyTimeLine: Required condition (discCurve != NULL) fails!\n"},
        {curve.get(), nullptr, 1, 0,
         "ZelcdsRiskyTimeLine: Required condition (spreadCurve != NULL) fails!\n"},
        {curve.get(), curve.get(), kToday, kToday,
         "ZelcdsRiskyTimeLine: Required condition (endDate > startDate) fails!\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsRiskyTimeLine(c.start, c.end, c.disc, c.credit), nullptr);
        EXPECT_EQ(nurvtest::logLines(),
                  (std::vector<std::string>{c.message, "ZelcdsRiskyTimeLine: Failed.\n"}));
    }
}

TEST(RiskyTimeLine, AllocationFailuresAreReportedCleanly) {
    ZelcdsCurvePtr disc = makeCurve(kToday, {kToday + 30, kToday + 100}, {0.01, 0.02}, 1);
    ZelcdsCurvePtr credit = makeCurve(kToday, {kToday + 50, kToday + 200}, {0.01, 0.02}, 5000);
    ZelcdsDateListPtr line;
    // The count is taken from a run that succeeds, with the same arguments as the sweep. Different
    // dates or curves could need another number of allocations and leave some failure points
    // untried.
    const long allocations = nurvtest::allocationsOf([&] {
        line.reset(ZelcdsRiskyTimeLine(kToday, kToday + 300, disc.get(), credit.get()));
    });
    ASSERT_NE(line, nullptr);
    nurvtest::sweepAllocationFailures(allocations, [&](long n) {
        EXPECT_EQ(ZelcdsRiskyTimeLine(kToday, kToday + 300, disc.get(), credit.get()), nullptr)
            << n;
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsRiskyTimeLine: Failed.\n") << n;
    });
}

// The in-place view must give exactly what merging and truncating gives,
// also for covers with repeated dates and windows reaching outside the cover.
TEST(TimeLineView, AgreesWithTruncateTimeLine) {
    // A fixed seed makes a failing trial repeatable; the trial number in the message is enough to
    // find it again.
    std::mt19937 random(7);
    for (int trial = 0; trial < 2000; ++trial) {
        Dates cover;
        const int n = static_cast<int>(random() % 8);
        TDate d = static_cast<TDate>(random() % 10);
        // Steps are 0 to 3 days, so the cover comes out in ascending order, possibly with repeats,
        // as both routes expect of it.
        for (int i = 0; i < n; ++i) {
            cover.push_back(d);
            d += static_cast<TDate>(random() % 4);  // 0 repeats a date
        }
        // The cast comes before the subtraction because the generator returns unsigned values.
        // This way the start can reach -2, before any cover date.
        const TDate start = static_cast<TDate>(random() % 25) - 2;
        const TDate end = start + 1 + static_cast<TDate>(random() % 15);
        auto dl = listOf(cover);
        ZelcdsDateListPtr expected(
            ZelcdsTruncateTimeLine(cover.empty() ? nullptr : dl.get(), start, end));
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(viewDates(cover.empty() ? nullptr : dl.get(), start, end),
                  datesOf(expected.get()))
            << "trial " << trial;
    }
}

// The stub pair is {stubAtEnd, longStub}. A stub at the front rolls dates back from the end; a
// stub at the end rolls forward from the start. From 8 February to 20 September the quarterly roll
// back meets 20 June and 20 March, leaving a short first period. The long stub drops 20 March, so
// the first period runs from 8 February to 20 June.
TEST(DateListMakeRegular, StubsAndAnchors) {
    struct Case {
        TDate start, end;
        const TDateInterval *interval;
        TStubMethod stub;
        Dates expected;
    } cases[] = {
        {date(2008, 2, 8),
         date(2008, 9, 20),
         &kQuarterly,
         {0, 0},
         {date(2008, 2, 8), date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 20)}},
        {date(2008, 2, 8),
         date(2008, 9, 20),
         &kQuarterly,
         {0, 1},
         {date(2008, 2, 8), date(2008, 6, 20), date(2008, 9, 20)}},
        {date(2008, 3, 20),
         date(2009, 3, 20),
         &kQuarterly,
         {0, 1},
         {date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 20), date(2008, 12, 20),
          date(2009, 3, 20)}},
        {date(2008, 1, 10),
         date(2008, 2, 10),
         &kQuarterly,
         {0, 0},
         {date(2008, 1, 10), date(2008, 2, 10)}},
        {date(2008, 1, 10),
         date(2008, 2, 10),
         &kQuarterly,
         {0, 1},
         {date(2008, 1, 10), date(2008, 2, 10)}},
        {date(2008, 1, 10),
         date(2008, 2, 10),
         &kQuarterly,
         {1, 0},
         {date(2008, 1, 10), date(2008, 2, 10)}},
        {date(2008, 1, 10),
         date(2008, 2, 10),
         &kQuarterly,
         {1, 1},
         {date(2008, 1, 10), date(2008, 2, 10)}},
        {date(2008, 1, 31),
         date(2008, 5, 15),
         &kMonthly,
         {1, 0},
         {date(2008, 1, 31), date(2008, 2, 29), date(2008, 3, 31), date(2008, 4, 30),
          date(2008, 5, 15)}},
        {date(2008, 1, 31),
         date(2008, 5, 15),
         &kMonthly,
         {1, 1},
         {date(2008, 1, 31), date(2008, 2, 29), date(2008, 3, 31), date(2008, 5, 15)}},
        {date(2008, 3, 20),
         date(2008, 9, 20),
         &kQuarterly,
         {1, 1},
         {date(2008, 3, 20), date(2008, 6, 20), date(2008, 9, 20)}},
    };
    for (const auto &c : cases) {
        ZelcdsDateListPtr dl(ZelcdsDateListMakeRegular(c.start, c.end, c.interval, c.stub));
        ASSERT_NE(dl, nullptr);
        EXPECT_EQ(datesOf(dl.get()), c.expected)
            << ZelcdsFormatDate(c.start) << " stub " << c.stub.stubAtEnd << "/" << c.stub.longStub;
    }
}

// Schedules longer than the collection buffer: every date is still the anchor
// moved by whole intervals, and the blocks join in order.
TEST(DateListMakeRegular, LongSchedulesAcrossBufferFlushes) {
    const TDateInterval daily = {1, 'D', 0};
    // Lengths are grouped just below, at and above several round sizes, because a date lost or
    // doubled where two blocks meet shows only there.
    for (int length : {99, 100, 101, 126, 127, 128, 199, 200, 201, 255, 256, 1000}) {
        for (int stubAtEnd : {0, 1}) {
            const TDate start = kToday, end = kToday + length;
            // Daily steps hit both ends exactly, so there is no stub and both rolling directions
            // must give the same ascending list. N days make N + 1 dates.
            ZelcdsDateListPtr dl(ZelcdsDateListMakeRegular(start, end, &daily, {stubAtEnd, 0}));
            ASSERT_NE(dl, nullptr);
            ASSERT_EQ(dl->fNumItems, length + 1);
            for (int i = 0; i <= length; ++i) ASSERT_EQ(dl->fArray[i], start + i) << length;
        }
    }
    // 40 years monthly from 31 January: the day returns to the 31st where the month has one.
    ZelcdsDateListPtr monthly(
        ZelcdsDateListMakeRegular(date(2008, 1, 31), date(2048, 1, 31), &kMonthly, {1, 0}));
    ASSERT_NE(monthly, nullptr);
    // 40 years are 480 monthly steps, plus the start date itself.
    ASSERT_EQ(monthly->fNumItems, 481);
    for (int k = 0; k <= 480; ++k) {
        TDate expected = 0;
        // The expected date is always 31 January 2008 moved by k months in one go. Stepping from
        // the previous date instead would stick at the clipped day: 29 February plus one month is
        // 29 March, not the 31 March required here.
        const TDateInterval step = {k, 'M', 0};
        ASSERT_EQ(ZelcdsDtFwdAny(date(2008, 1, 31), &step, &expected), SUCCESS);
        ASSERT_EQ(monthly->fArray[k], expected) << k;
    }
    ZelcdsDateListPtr frontMonthly(
        ZelcdsDateListMakeRegular(date(2008, 1, 15), date(2048, 1, 31), &kMonthly, {0, 0}));
    // Rolling back from 31 January 2048 gives 481 month-end dates down to 31 January 2008. The
    // start on 15 January comes before them as a short first stub, making 482.
    ASSERT_EQ(frontMonthly->fNumItems, 482);
    EXPECT_EQ(frontMonthly->fArray[1], date(2008, 1, 31));
    EXPECT_EQ(frontMonthly->fArray[2], date(2008, 2, 29));
}

// Against the short-stub schedule of ZelcdsNewDateList, which counts the
// periods first: a long stub joins the stub to its neighbouring period
// whenever the far end is off the grid and that period exists.
TEST(DateListMakeRegular, AgreesWithTheCountedSchedule) {
    const TDateInterval intervals[] = {{1, 'D', 0}, {10, 'D', 0}, {1, 'W', 0}, {2, 'W', 0},
                                       {1, 'M', 0}, {3, 'M', 0},  {5, 'M', 0}, {1, 'Q', 0},
                                       {1, 'S', 0}, {1, 'A', 0},  {2, 'Y', 0}};
    std::mt19937 random(11);
    // The engine's sequence is fixed by the C++ standard, but the distribution's mapping is left
    // to the library, so the same trial may test other dates on another platform.
    std::uniform_int_distribution<int> startDay(0, 365 * 30), span(1, 365 * 12);
    for (int trial = 0; trial < 3000; ++trial) {
        const TDateInterval &interval = intervals[trial % std::size(intervals)];
        // Every fourth start on a month end, where clipping matters.
        TDate start = date(2000, 1, 1) + startDay(random);
        // The day before the first of a month is the last day of the month before, whatever its
        // length: trial 0 starts on 31 December 1999, trial 4 on 30 April 2004.
        if (trial % 4 == 0) start = date(2000 + trial % 30, 1 + trial % 12, 1) - 1;
        const TDate end = start + (interval.periodType == 'D' ? span(random) / 4 : span(random));
        // The stub settings repeat every 4 trials and the intervals every 11. These have no common
        // factor, so each pairing comes round once in 44 trials.
        const TStubMethod stub = {(trial / 2) % 2, trial % 2};
        ZelcdsDateListPtr counted(ZelcdsNewDateList(start, end, &interval, stub.stubAtEnd));
        ASSERT_NE(counted, nullptr);
        Dates expected = datesOf(counted.get());
        // The count has to run the way the schedule is rolled: from the start forwards, or from
        // the end backwards with a negative interval. Only then do the extra days say whether the
        // far end is off the grid.
        TDateInterval toFar = interval;
        if (!stub.stubAtEnd) toFar.prd = -toFar.prd;
        int numIntervals = 0, extraDays = 0;
        ASSERT_EQ(ZelcdsCountDates(stub.stubAtEnd ? start : end, stub.stubAtEnd ? end : start,
                                   &toFar, &numIntervals, &extraDays),
                  SUCCESS);
        // Removes the grid date nearest the stub, which is the second date for a front stub and
        // the last but one for a back stub. With only two dates there is no grid date between the
        // ends, and erasing would remove an end itself, hence the minimum of three.
        if (stub.longStub && extraDays > 0 && expected.size() >= 3)
            expected.erase(stub.stubAtEnd ? expected.end() - 2 : expected.begin() + 1);
        ZelcdsDateListPtr regular(ZelcdsDateListMakeRegular(start, end, &interval, stub));
        ASSERT_NE(regular, nullptr);
        ASSERT_EQ(datesOf(regular.get()), expected)
            << ZelcdsFormatDate(start) << " to " << ZelcdsFormatDate(end) << " by "
            << ZelcdsFormatDateInterval(&interval) << " stub " << stub.stubAtEnd << "/"
            << stub.longStub;
    }
}

// A zero period is refused because the roll would not move, and equal dates because there is no
// period to divide.
TEST(DateListMakeRegular, BadInputsFail) {
    const TDateInterval zero = {0, 'M', 0};
    const TDateInterval unknown = {1, 'E', 0};
    struct Case {
        const TDateInterval *interval;
        TDate start, end;
        const char *first;
    } cases[] = {
        {nullptr, 10, 20,
         "ZelcdsDateListMakeRegular: Required condition (interval != NULL) fails!\n"},
        {&zero, 10, 20,
         "ZelcdsDateListMakeRegular: Required condition (interval->prd > 0) fails!\n"},
        {&kQuarterly, 20, 20,
         "ZelcdsDateListMakeRegular: Required condition (endDate > startDate) fails!\n"},
        {&unknown, kToday, kToday + 100, nullptr},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsDateListMakeRegular(c.start, c.end, c.interval, {0, 0}), nullptr);
        const auto lines = nurvtest::logLines();
        ASSERT_FALSE(lines.empty());
        if (c.first != nullptr) EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), "ZelcdsDateListMakeRegular: Failed.\n");
    }
}

TEST(DateListMakeRegular, AllocationFailuresAreReportedCleanly) {
    const TDateInterval daily = {1, 'D', 0};
    // Front and back stubs collect their dates in opposite directions, so the allocations are
    // counted and swept separately for each.
    for (int stubAtEnd : {0, 1}) {
        ZelcdsDateListPtr dl;
        const long allocations = nurvtest::allocationsOf([&] {
            dl.reset(ZelcdsDateListMakeRegular(kToday, kToday + 350, &daily, {stubAtEnd, 0}));
        });
        ASSERT_NE(dl, nullptr);
        nurvtest::sweepAllocationFailures(allocations, [&](long) {
            EXPECT_EQ(ZelcdsDateListMakeRegular(kToday, kToday + 350, &daily, {stubAtEnd, 0}),
                      nullptr);
            EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsDateListMakeRegular: Failed.\n");
        });
    }
}
