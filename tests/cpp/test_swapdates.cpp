// test_swapdates.cpp -- stub-method text, the end-stub decision, and swap maturity dates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/swapdates.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

const char *const kFormatMessage =
    ". Format is LOCATION/TYPE/[LENGTH].\n"
    "    TYPE and LENGTH are optional elements in this string.\n"
    "    LOCATION is F=front or B=back.\n"
    "    LENGTH is S=short (default), L=long.\n";

// "Front/Long" reads the same as "F/L", and upper and lower case are equal. A missing length means
// short, and a third element is ignored, so "B/S/L" is a short back stub.
TEST(StubMethod, ParsesLocationAndLength) {
    const struct {
        const char *text;
        int stubAtEnd, longStub;
    } cases[] = {{"F/S", 0, 0},        {"f", 0, 0},     {"B/L", 1, 1}, {"b/s", 1, 0},
                 {"Front/Long", 0, 1}, {"B/S/L", 1, 0}, {"F/l", 0, 1}};
    for (const auto &c : cases) {
        // Both fields start at -1, a value no row expects, so each must really be written by the
        // parser.
        TStubMethod m = {-1, -1};
        ASSERT_EQ(SUCCESS, ZelcdsStringToStubMethod(c.text, &m)) << c.text;
        EXPECT_EQ(c.stubAtEnd, m.stubAtEnd) << c.text;
        EXPECT_EQ(c.longStub, m.longStub) << c.text;
    }
}

TEST(StubMethod, InvalidTextsFailWithTheFormatMessage) {
    // A length may be left out together with its slash, as in "f", but "F/" with nothing after the
    // slash is refused. A lone "S" fails too, because the location comes first and is required.
    for (const char *text : {"X/S", "F/Q", "", "/S", "F/", "S"}) {
        nurvtest::clearLog();
        TStubMethod m;
        EXPECT_EQ(FAILURE, ZelcdsStringToStubMethod(text, &m));
        // The ring keeps 124 characters of a long message; the log file keeps it whole.
        const std::string full =
            std::string("ZelcdsStringToStubMethod: Invalid stub method format ") + text +
            kFormatMessage;
        // The opening words take 53 characters and the format text alone is longer than the 71
        // that remain, so every one of these messages is cut, and it loses its final newline with
        // the rest.
        EXPECT_EQ((Lines{full.substr(0, 124) + "...", "ZelcdsStringToStubMethod: Failed.\n"}),
                  nurvtest::logLines())
            << text;
        EXPECT_NE(std::string::npos, nurvtest::readFile(ZelcdsErrLogFileName()).find(full)) << text;
    }
    nurvtest::clearLog();
    TStubMethod m;
    EXPECT_EQ(FAILURE, ZelcdsStringToStubMethod(nullptr, &m));
    EXPECT_EQ(
        (Lines{"ZelcdsStringToStubMethod: NULL inputs.\n", "ZelcdsStringToStubMethod: Failed.\n"}),
        nurvtest::logLines());
}

TEST(StubMethod, AllocationFailureIsReported) {
    nurvtest::clearLog();
    TStubMethod m;
    {
        // The inner block ends the forced failure before the log is read, since logLines returns a
        // vector of strings and needs memory of its own. "F/S" is valid text, so only the
        // allocation can make the call fail.
        nurvtest::FailingAllocation failing(1);
        EXPECT_EQ(FAILURE, ZelcdsStringToStubMethod("F/S", &m));
    }
    EXPECT_EQ("ZelcdsStringToStubMethod: Failed.\n", nurvtest::logLines().back());
}

// The automatic type looks at whether whole intervals from the start reach the maturity. Four
// steps of six months lead from 20 March 2008 to 20 March 2010, so the answer is 1; 1 May 2010 is
// not reached, so it is 0. The fixed types give their own answer whatever the dates.
TEST(IsEndStub, FixedAndAutomaticTypes) {
    const TDateInterval sixMonths = {6, 'M', 0};
    const struct {
        TDate start, maturity;
        int type, expected;
    } cases[] = {
        {D(2008, 3, 20), D(2010, 3, 20), ZELCDS_STUB_AUTO, 1},
        {D(2008, 3, 20), D(2010, 5, 1), ZELCDS_STUB_AUTO, 0},
        {D(2008, 3, 20), D(2010, 5, 1), ZELCDS_STUB_BACK, 1},
        {D(2008, 3, 20), D(2010, 3, 20), ZELCDS_STUB_FRONT, 0},
    };
    for (const auto &c : cases) {
        int end = -1;
        ASSERT_EQ(SUCCESS, ZelcdsIsEndStub(c.start, c.maturity, &sixMonths, c.type, &end));
        EXPECT_EQ(c.expected, end);
    }
    nurvtest::clearLog();
    int end;
    // An unknown type fails with the closing line only, while a start after the maturity, below,
    // may log more before it, so there just the last line is compared.
    EXPECT_EQ(FAILURE, ZelcdsIsEndStub(D(2008, 3, 20), D(2010, 3, 20), &sixMonths, 3, &end));
    EXPECT_EQ((Lines{"ZelcdsIsEndStub: Failed.\n"}), nurvtest::logLines());
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE,
              ZelcdsIsEndStub(D(2010, 3, 20), D(2008, 3, 20), &sixMonths, ZELCDS_STUB_AUTO, &end));
    EXPECT_EQ("ZelcdsIsEndStub: Failed.\n", nurvtest::logLines().back());
}

// The previous date is the given date minus 12 / freq months, so frequency 2 steps back six months
// and 4 steps back three. A date is on cycle when whole steps separate it from the value date and
// neither day of the month is above 28, because later days do not exist in every month.
TEST(SetPrevDateAndOnCycle, OnAndOffCycle) {
    const struct {
        TDate value, date;
        int freq;
        int onCycle;
        TDate previous;
    } cases[] = {
        {D(2008, 1, 15), D(2010, 1, 15), 2, 1, D(2009, 7, 15)},
        {D(2008, 1, 15), D(2010, 1, 31), 2, 0, D(2009, 7, 31)},  // day above 28
        {D(2008, 1, 31), D(2010, 1, 15), 2, 0, D(2009, 7, 15)},  // value date's day above 28
        {D(2008, 1, 15), D(2010, 3, 15), 1, 0, D(2009, 3, 15)},  // not a whole number of years
        {D(2008, 1, 15), D(2008, 4, 15), 4, 1, D(2008, 1, 15)},
        {D(2008, 1, 15), D(2008, 1, 15), 4, 1, D(2007, 10, 15)},  // on the value date itself
        {D(2008, 8, 28), D(2009, 2, 28), 12, 1, D(2009, 1, 28)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(ZelcdsFormatDate(c.value)) + " " + ZelcdsFormatDate(c.date));
        int onCycle = -1;
        // A start of -1 keeps an output that was never written from passing for a real date or
        // flag.
        TDate previous = -1;
        ASSERT_EQ(SUCCESS, SetPrevDateAndOnCycle(c.value, c.date, c.freq, &onCycle, &previous));
        EXPECT_EQ(c.onCycle, onCycle);
        EXPECT_STREQ(ZelcdsFormatDate(c.previous), ZelcdsFormatDate(previous));
    }
    nurvtest::clearLog();
    int onCycle;
    TDate previous;
    EXPECT_EQ(FAILURE,
              SetPrevDateAndOnCycle(D(2008, 1, 15), D(2010, 1, 15), 0, &onCycle, &previous));
    EXPECT_EQ((Lines{"ZelcdsFreq2TDateInterval: bogus frequency 0 detected.\n",
                     "SetPrevDateAndOnCycle: Failed.\n"}),
              nurvtest::logLines());
}

// Adjustment and cycle are worked out separately, both from the original maturities. Sunday 20
// December 2009 is adjusted to Monday 21 December, yet its previous date is 20 June 2009, counted
// from the 20th and left on a Saturday.
TEST(SwapDates, FromOriginalAdjustsAndFindsPreviousDates) {
    const TDate value = D(2008, 12, 22);
    // 20 December 2009 is a Sunday, 31 January 2010 a Sunday at month end.
    const TDate maturities[] = {D(2009, 12, 22), D(2009, 12, 20), D(2010, 1, 31)};
    ZelcdsSwapDatesPtr sd(ZelcdsSwapDatesNewFromOriginal(value, 2, maturities, 3, 'M', "NONE"));
    ASSERT_TRUE(sd);
    ASSERT_EQ(3, sd->numDates);
    // The last maturity would follow to 1 February 2010, which is a new month, so it goes back to
    // Friday 29 January.
    const TDate adjusted[] = {D(2009, 12, 22), D(2009, 12, 21), D(2010, 1, 29)};
    const TDate previous[] = {D(2009, 6, 22), D(2009, 6, 20), D(2009, 7, 31)};
    const int onCycle[] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(maturities[i], sd->unadjusted[i]) << i;
        EXPECT_STREQ(ZelcdsFormatDate(adjusted[i]), ZelcdsFormatDate(sd->adjusted[i])) << i;
        EXPECT_STREQ(ZelcdsFormatDate(previous[i]), ZelcdsFormatDate(sd->previous[i])) << i;
        EXPECT_EQ(onCycle[i], sd->onCycle[i]) << i;
    }
}

TEST(SwapDates, FailuresFreeThePartialRecord) {
    const TDate maturities[] = {D(2009, 12, 22), D(2010, 12, 22)};
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsSwapDatesNewFromOriginal(D(2008, 12, 22), 2, maturities, 2, 'M',
                                                      "/no/such/file"));
    Lines lines = nurvtest::logLines();
    ASSERT_GE(lines.size(), 3u);
    // Only the last three lines are compared: they show the failure passing up from the
    // business-day routine to the constructor, while what comes before them depends on how the
    // missing holiday file is reported.
    EXPECT_EQ((Lines{"ZelcdsBusinessDay: Failed.\n", "ZelcdsZCAdjustDate: Failed.\n",
                     "ZelcdsSwapDatesNewFromOriginal: Failed.\n"}),
              Lines(lines.end() - 3, lines.end()));

    nurvtest::clearLog();
    EXPECT_EQ(nullptr,
              ZelcdsSwapDatesNewFromOriginal(D(2008, 12, 22), 13, maturities, 2, 'M', "NONE"));
    EXPECT_EQ(
        (Lines{"ZelcdsFreq2TDateInterval: bogus frequency 13 detected.\n",
               "SetPrevDateAndOnCycle: Failed.\n", "ZelcdsSwapDatesNewFromOriginal: Failed.\n"}),
        nurvtest::logLines());

    // The undisturbed run counts the allocations and also proves that these inputs succeed, so
    // that each failure in the sweep can be put down to memory.
    ZelcdsSwapDatesPtr reference;
    const long calls = nurvtest::allocationsOf([&] {
        reference.reset(
            ZelcdsSwapDatesNewFromOriginal(D(2008, 12, 22), 2, maturities, 2, 'M', "NONE"));
    });
    ASSERT_TRUE(reference);
    nurvtest::sweepAllocationFailures(calls, [&](long n) {
        ZelcdsSwapDatesPtr sd(
            ZelcdsSwapDatesNewFromOriginal(D(2008, 12, 22), 2, maturities, 2, 'M', "NONE"));
        // Every allocation counts here: unlike the price sweep, no run may still succeed, and the
        // constructor's own line must close the log each time.
        EXPECT_FALSE(sd) << n;
        EXPECT_EQ("ZelcdsSwapDatesNewFromOriginal: Failed.\n", nurvtest::logLines().back());
    });
}

TEST(SwapDates, EmptyRecord) {
    ZelcdsSwapDatesPtr sd(ZelcdsSwapDatesNewEmpty(2));
    ASSERT_TRUE(sd);
    EXPECT_EQ(2, sd->numDates);
    // The last element is read, so the zeroing must cover each array to its end and not just its
    // first entry.
    EXPECT_EQ(0, sd->adjusted[1] + sd->unadjusted[1] + sd->previous[1] + sd->onCycle[1]);
    // Zero dates still give a record that the caller owns and must free; only a negative count is
    // an error.
    ZelcdsSwapDatesPtr none(ZelcdsSwapDatesNewEmpty(0));
    ASSERT_TRUE(none);
    EXPECT_EQ(0, none->numDates);
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsSwapDatesNewEmpty(-1));
    EXPECT_EQ((Lines{"ZelcdsSwapDatesNewEmpty: Required condition (numDates >= 0) fails!\n",
                     "ZelcdsSwapDatesNewEmpty: Failed.\n"}),
              nurvtest::logLines());
    // Freeing null must do nothing, so cleanup code may call it without a check.
    ZelcdsFreeSwapDates(nullptr);
}

// Without a convention argument Saturday 31 May 2008 goes back to Friday 30 May, because Monday is
// already in June. With 'F' the month is ignored and the date moves on to Monday 2 June. "NONE"
// stands where a holiday file name would go.
TEST(ZCAdjustDate, ModifiedFollowingByDefault) {
    TDate adjusted;
    ASSERT_EQ(SUCCESS, ZelcdsZCAdjustDate(D(2008, 5, 31), "NONE", &adjusted));
    EXPECT_EQ(D(2008, 5, 30), adjusted);
    ASSERT_EQ(SUCCESS, ZelcdsZCAdjustDate(D(2008, 5, 31), 'F', "NONE", &adjusted));
    EXPECT_EQ(D(2008, 6, 2), adjusted);
}

}  // namespace
