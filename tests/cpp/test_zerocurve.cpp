// test_zerocurve.cpp -- the fifteen-instrument curve builders: fixed
// conventions, the spot lag, the index-6 adjustment boundary, verbose lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zerocurve.h"
#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/zcmoney.h"
#include "support.h"

namespace {

// Parallel to kRates: element i of each describes one instrument. Indices 0 to 5 (1M to 1Y) are
// the deposits and 6 to 14 (2Y to 10Y) the swaps, matching the "MMMMMMSSSSSSSSS" string used
// below. The tests address instruments by index, so inserting or reordering a tenor breaks them.
const char *const kTenors[15] = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                 "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};
const double kRates[15] = {0.0250, 0.0262, 0.0275, 0.0290, 0.0301, 0.0312, 0.0335, 0.0352,
                           0.0368, 0.0381, 0.0392, 0.0401, 0.0409, 0.0416, 0.0422};

// Gives the raw maturities: each tenor is counted from base itself and no business-day adjustment
// is made, so weekend dates survive for the tests to exercise. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<TDate> tenorDates(TDate base) {
    std::vector<TDate> dates;
    for (const char *t : kTenors) {
        TDateInterval interval;
        TDate d = -1;
        EXPECT_EQ(ZelcdsStringToDateInterval(t, "test", &interval), SUCCESS);
        EXPECT_EQ(ZelcdsDtFwdAny(base, &interval, &d), SUCCESS);
        dates.push_back(d);
    }
    return dates;
}

// Compares rates for exact equality, with no tolerance, so both curves must come from the same
// arithmetic on the same inputs. A failing ASSERT leaves only this helper; the calling test
// carries on.
void expectSameCurve(const TCurve *a, const TCurve *b) {
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->fValueDate, b->fValueDate);
    // Must stop here on a mismatch, since the loop uses a's count to index both arrays.
    ASSERT_EQ(a->fNumItems, b->fNumItems);
    for (int i = 0; i < a->fNumItems; ++i) {
        EXPECT_EQ(a->fArray[i].fDate, b->fArray[i].fDate) << i;
        EXPECT_EQ(a->fArray[i].fRate, b->fArray[i].fRate) << i;
    }
}

// Counts occurrences of a substring, not whole lines. A caller that wants one exact value must end
// the text with "\n", otherwise a number would also match a longer one that starts with the same
// digits.
int countLines(const std::string &text, const std::string &line) {
    int n = 0;
    for (size_t pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1))
        ++n;
    return n;
}

TEST(BuildExampleZeroCurve, IsTheBuilderWithTheFixedConventions) {
    TDate base = ZelcdsDate(2008, 1, 2);  // Wednesday: value date Friday 4 January
    std::vector<TDate> dates = tenorDates(base);
    ZelcdsCurvePtr curve(BuildExampleZeroCurve(base, kRates, dates.data(), 0));
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->fValueDate, ZelcdsDate(2008, 1, 4));

    std::vector<TDate> adjusted = dates;
    // Starts at 7, not 6: the 2Y swap keeps its raw date, Saturday 2 January 2010. With no
    // holidays ("None") the loop changes just two maturities, 3Y from Sunday 2 to Monday 3 January
    // 2011 and 8Y from Saturday 2 to Monday 4 January 2016.
    for (int i = 7; i < 15; ++i)
        ASSERT_EQ(ZelcdsBusinessDay(dates[i], 'M', "None", &adjusted[i]), SUCCESS);
    ZelcdsCurvePtr direct(ZelcdsBuildIRZeroCurve(ZelcdsDate(2008, 1, 4), "MMMMMMSSSSSSSSS",
                                                 adjusted.data(), kRates, 15, DCC_ACTUAL_360, 1, 2,
                                                 DCC_30_360, DCC_ACTUAL_360, "None"));
    expectSameCurve(curve.get(), direct.get());

    // From tenors: the same maturities, counted from the base date.
    ZelcdsCurvePtr fromTenors(build_zero_interest_rate_curve(base, kRates, kTenors, 0));
    expectSameCurve(fromTenors.get(), curve.get());
}

// The lag is two calendar days followed by an adjustment, not two business days. The 29 May case
// tells them apart: two business days would give Monday 2 June, while Saturday 31 May adjusted
// within its month gives Friday 30 May.
TEST(BuildExampleZeroCurve, SpotLagMovesToABusinessDayInTheSameMonth) {
    struct Case {
        TDate base, expected;
    } cases[] = {
        {ZelcdsDate(2008, 6, 5), ZelcdsDate(2008, 6, 9)},    // Thursday: Saturday becomes Monday
        {ZelcdsDate(2008, 5, 29), ZelcdsDate(2008, 5, 30)},  // but not into June: back to Friday
        {ZelcdsDate(2008, 6, 2), ZelcdsDate(2008, 6, 4)},    // Monday: Wednesday
    };
    for (const auto &c : cases) {
        std::vector<TDate> dates = tenorDates(c.base);
        ZelcdsCurvePtr curve(BuildExampleZeroCurve(c.base, kRates, dates.data(), 0));
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->fValueDate, c.expected) << ZelcdsFormatDate(c.base);
    }
}

// Reads the adjusted maturities from the verbose output, which prints the dates as they stand
// after adjustment.
TEST(BuildExampleZeroCurve, OnlySwapsAfterTheFirstAreAdjusted) {
    TDate base = ZelcdsDate(2008, 1, 2);
    std::vector<TDate> dates = tenorDates(base);
    // 2Y is Saturday 2 January 2010 at index 6; 8Y is Saturday 2 January 2016.
    const TDate saturday = dates[12], monthEndSaturday = ZelcdsDate(2016, 12, 31);
    // Guards the hard-coded index: the expectations below hold only if element 12 is the 8Y date.
    ASSERT_EQ(saturday, ZelcdsDate(2016, 1, 2));
    // Replaces the 9Y date of 2 January 2017. The new one still lies between the 8Y and 10Y
    // maturities after adjustment, so the ladder stays increasing and a curve is built.
    dates[13] = monthEndSaturday;
    testing::internal::CaptureStdout();
    ZelcdsCurvePtr curve(BuildExampleZeroCurve(base, kRates, dates.data(), 1));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(curve);
    auto printed = [&](TDate d) {
        return countLines(out,
                          "build_zero_interest_rate_curve2::dates = " + std::to_string(d) + "\n");
    };
    EXPECT_EQ(printed(ZelcdsDate(2010, 1, 2)), 1);
    EXPECT_EQ(printed(ZelcdsDate(2016, 1, 4)), 1);    // Monday after
    EXPECT_EQ(printed(ZelcdsDate(2016, 12, 30)), 1);  // Friday before: Monday is in January
    // Zero matches show that the raw Saturdays are replaced, not printed beside their adjusted
    // dates.
    EXPECT_EQ(printed(saturday), 0);
    EXPECT_EQ(printed(monthEndSaturday), 0);
}

TEST(BuildExampleZeroCurve, VerboseLines) {
    TDate base = ZelcdsDate(2008, 1, 2);
    std::vector<TDate> dates = tenorDates(base);
    testing::internal::CaptureStdout();
    ZelcdsCurvePtr quiet(BuildExampleZeroCurve(base, kRates, dates.data(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    ZelcdsCurvePtr loud(BuildExampleZeroCurve(base, kRates, dates.data(), 1));
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this is a prefix test: the two base
    // date lines must come first. The shifted date is plainly base + 2 because Friday 4 January
    // needs no adjustment.
    EXPECT_EQ(out.rfind("build_zero_interest_rate_curve2::BaseDate = " + std::to_string(base) +
                            "\n"
                            "build_zero_interest_rate_curve2::BaseDateShifted = " +
                            std::to_string(base + 2) + "\n",
                        0),
              0u);
    EXPECT_EQ(countLines(out, "build_zero_interest_rate_curve2::n = 15\n"), 17);
    EXPECT_EQ(countLines(out, "build_zero_interest_rate_curve2::dates = "), 15);
    const std::string last = "calling ZelcdsBuildIRZeroCurve...\n";
    EXPECT_EQ(out.substr(out.size() - last.size()), last);

    testing::internal::CaptureStdout();
    ZelcdsCurvePtr tenors(build_zero_interest_rate_curve(base, kRates, kTenors, 1));
    // Compares the entire output: the tenor entry point prints its first line without the function
    // prefix and prints no "n" or "dates" lines.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BaseDate = " + std::to_string(base) +
                  "\nbuild_zero_interest_rate_curve2::BaseDateShifted = " +
                  std::to_string(base + 2) + "\ncalling ZelcdsBuildIRZeroCurve...\n");
}

TEST(BuildZeroInterestRateCurve, BadTenorNamesItsElement) {
    // A tenor that does not parse, and one that parses but moves the date out of
    // range: unadjusted (index 3) or adjusted (index 10), the move fails the same way.
    const char *outOfRange = "2147483000D";
    // The first line names 20080102, the base date, which shows that tenors are counted from it
    // and not from the spot date of 4 January.
    const std::string moveFailed[] = {"ZelcdsDtFwdAny: 20080102 + 2147483000D is out of range.\n",
                                      "ZelcdsDtFwdAny: Failed.\n",
                                      "ZelcdsDateFwdThenAdjust: Failed.\n"};
    struct Case {
        int index;
        const char *tenor;
        // The expected end of the log, oldest line first, from the innermost failure out to the
        // entry point.
        std::vector<std::string> lines;
    } cases[] = {
        {3,
         "5X",
         {"ZelcdsMakeDateInterval: Interval type X not valid.\n",
          "ZelcdsStringToDateInterval: Failed interpreting build_zero_interest_rate_curve.\n",
          "build_zero_interest_rate_curve: invalid interval for element[3].\n"}},
        {3,
         outOfRange,
         {moveFailed[0], moveFailed[1], moveFailed[2],
          "build_zero_interest_rate_curve: invalid interval for element[3].\n"}},
        {10,
         outOfRange,
         {moveFailed[0], moveFailed[1], moveFailed[2],
          "build_zero_interest_rate_curve: invalid interval for element[10].\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tenor) + " at " + std::to_string(c.index));
        const char *tenors[15];
        // Copies only the pointers, so replacing one element leaves the shared kTenors intact for
        // the other cases.
        std::copy(kTenors, kTenors + 15, tenors);
        tenors[c.index] = c.tenor;
        nurvtest::clearLog();
        EXPECT_EQ(build_zero_interest_rate_curve(ZelcdsDate(2008, 1, 2), kRates, tenors, 0),
                  nullptr);
        EXPECT_EQ(nurvtest::lastLogLines(c.lines.size()), c.lines);
    }
}

// Covers two stages: a date that cannot be adjusted is reported by BuildExampleZeroCurve with its
// index, while misordered swaps pass the adjustment and are refused further in.
TEST(BuildExampleZeroCurve, FailuresReturnNull) {
    TDate base = ZelcdsDate(2008, 1, 2);
    std::vector<TDate> dates = tenorDates(base);
    dates[10] = 0;  // no date to adjust
    nurvtest::clearLog();
    EXPECT_EQ(BuildExampleZeroCurve(base, kRates, dates.data(), 0), nullptr);
    EXPECT_EQ(nurvtest::logLines().back(),
              "BuildExampleZeroCurve: invalid interval for element[10].\n");

    // Swaps out of order fail inside the builder.
    dates = tenorDates(base);
    std::swap(dates[12], dates[13]);
    nurvtest::clearLog();
    EXPECT_EQ(BuildExampleZeroCurve(base, kRates, dates.data(), 0), nullptr);
    EXPECT_EQ(nurvtest::logLines().back(), "BuildIRZeroCurve: Failed.\n");
}

// The builder checks the deposits among themselves and the swaps among
// themselves; a ladder out of order across the two (a deposit maturing after
// a swap, or two maturities made equal by the adjustment) must not give a curve.
TEST(BuildExampleZeroCurve, MaturitiesMustBeStrictlyIncreasingAcrossTheLadder) {
    const TDate base = ZelcdsDate(2008, 1, 2);
    // Shared by the expected messages and by the search at the end, which requires that this text
    // be absent.
    const std::string notAfter = "BuildExampleZeroCurve: maturity of element[";
    struct Case {
        const char *what;
        // Edits the raw dates before the build, so index 7 and above are still adjusted
        // afterwards. Index 6 is not, which is why copying d[6] into d[5] leaves the two exactly
        // equal.
        std::function<void(std::vector<TDate> &)> change;
        std::string lastLine;
    } cases[] = {
        {"last deposit after every swap",
         [](std::vector<TDate> &d) { d[5] = ZelcdsDate(3000, 1, 1); },
         notAfter + "6] (20100102) is not after that of element[5] (30000101).\n"},
        {"last deposit on the first swap's date", [](std::vector<TDate> &d) { d[5] = d[6]; },
         notAfter + "6] (20100102) is not after that of element[5] (20100102).\n"},
        {"first swap before the last deposit",
         [](std::vector<TDate> &d) { d[6] = ZelcdsDate(2008, 12, 1); },
         notAfter + "6] (20081201) is not after that of element[5] (20090102).\n"},
        // Saturday and Sunday both roll to Monday 4 January 2016.
        {"two swaps adjusted onto one day",
         [](std::vector<TDate> &d) {
             // The raw dates are strictly increasing and collide only once adjusted, so comparing
             // the dates as passed in would miss this. The empty lastLine means that only the null
             // result is checked.
             d[11] = ZelcdsDate(2016, 1, 2);
             d[12] = ZelcdsDate(2016, 1, 3);
         },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TDate> dates = tenorDates(base);
        c.change(dates);
        nurvtest::clearLog();
        // The smart pointer frees the curve if one is wrongly returned, so a failing case does not
        // leak.
        EXPECT_EQ(ZelcdsCurvePtr(BuildExampleZeroCurve(base, kRates, dates.data(), 0)), nullptr);
        if (!c.lastLine.empty()) EXPECT_EQ(nurvtest::logLines().back(), c.lastLine);
    }

    // Orderings the builder already refuses keep its report, not this one.
    for (auto swapAt : {1, 12}) {
        std::vector<TDate> dates = tenorDates(base);
        // Each swap stays within one kind: 1 exchanges the 2M and 3M deposits, 12 the 8Y and 9Y
        // swaps.
        std::swap(dates[swapAt], dates[swapAt + 1]);
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsCurvePtr(BuildExampleZeroCurve(base, kRates, dates.data(), 0)), nullptr);
        // Searches every logged line, since the ladder message could otherwise appear ahead of the
        // builder's closing one.
        for (const std::string &line : nurvtest::logLines())
            EXPECT_EQ(line.find(notAfter), std::string::npos) << line;
        EXPECT_EQ(nurvtest::logLines().back(), "BuildIRZeroCurve: Failed.\n");
    }
}

TEST(BuildExampleZeroCurve, EveryAllocationFailureFailsCleanly) {
    TDate base = ZelcdsDate(2009, 6, 26);
    std::vector<TDate> dates = tenorDates(base);
    // An uncounted first build, so that anything allocated only on a first call stays out of the
    // count below.
    ASSERT_TRUE(ZelcdsCurvePtr(BuildExampleZeroCurve(base, kRates, dates.data(), 0)));
    bool built = false;
    // Measures a complete successful build, curve release included; built is checked afterwards
    // because a build that failed early would give too small a count and cut the sweep short.
    const long count = nurvtest::allocationsOf([&] {
        built = static_cast<bool>(
            ZelcdsCurvePtr(BuildExampleZeroCurve(base, kRates, dates.data(), 0)));
    });
    ASSERT_TRUE(built);
    nurvtest::sweepAllocationFailures(count, [&](long n) {
        ZelcdsCurvePtr curve(BuildExampleZeroCurve(base, kRates, dates.data(), 0));
        EXPECT_FALSE(curve) << "allocation " << n << " of " << count;
        // A null result alone is not enough: each failure must also leave something in the log.
        EXPECT_FALSE(nurvtest::logLines().empty()) << "allocation " << n;
    });
}

}  // namespace
