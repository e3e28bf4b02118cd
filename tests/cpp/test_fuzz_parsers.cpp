// test_fuzz_parsers.cpp -- deterministic mutation fuzzing of every text the date layer reads.
//
// Tenors, day-count names, stub methods and holiday files are mutated from
// small seed corpora by a fixed-seed generator, so every run sees the same
// inputs.  Each parse must either fail cleanly or give a result that holds its
// invariants, and whatever it gives is fed on to the operations that use it;
// the rules for tenors, day counts and stubs are the fuzz targets' own.
// The loops are bounded to keep the suite (and its sanitizer run) quick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nurv/busday.h"
#include "nurv/datelist.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "support.h"
#include "tests/fuzz/oracles.h"

namespace {

// xorshift64*: the same sequence on every platform and standard library.
struct Rng {
    // Must be seeded with a nonzero value: zero maps to zero under every shift and xor, so the
    // generator would return 0 forever.
    uint64_t state;
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // Gives 0 to n - 1. n must be positive, since 0 would divide by zero and a negative n would
    // turn into a huge unsigned modulus.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Holds no NUL byte, and the draw in mutate leaves out the terminator, so a mutated string reaches
// the parsers whole through c_str().
const char kAlphabet[] = "0123456789+-/#_ \t\nADEFGHIJKLMNOPQSTUVWXYZadfmqswy%&\x01\x7f\xff";

// Picks one seed and applies one to four edits in sequence, each working on the result of the one
// before. The result may be empty, or may happen to equal the seed.
std::string mutate(Rng &rng, const std::vector<std::string> &corpus) {
    std::string s = corpus[rng.below(static_cast<int>(corpus.size()))];
    const int edits = 1 + rng.below(4);
    for (int e = 0; e < edits; ++e) {
        const char c = kAlphabet[rng.below(sizeof(kAlphabet) - 1)];
        // May equal s.size(), which lets the inserting edits append. The overwriting and erasing
        // edits therefore check the position first and do nothing there.
        const size_t at =
            s.empty() ? 0 : static_cast<size_t>(rng.below(static_cast<int>(s.size()) + 1));
        switch (rng.below(6)) {
            case 0:
                if (at < s.size()) s[at] = c;
                break;
            case 1:
                s.insert(at, 1, c);
                break;
            case 2:
                // The count may run past the end of the string; erase clamps it.
                if (at < s.size()) s.erase(at, 1 + rng.below(3));
                break;
            case 3:
                // Repeats a prefix of the string inside itself. substr makes a copy first, so the
                // insertion never reads from the buffer it is changing.
                s.insert(
                    at,
                    s.substr(0, static_cast<size_t>(rng.below(static_cast<int>(s.size()) + 1))));
                break;
            case 4:
                s += corpus[rng.below(static_cast<int>(corpus.size()))];
                break;
            default:
                // One to twelve nines: nine of them (999999999) still fit an int32, ten
                // (9999999999) do not, so both sides of the overflow check in a number parser are
                // reached.
                s.insert(at, std::string(1 + rng.below(12), '9'));
                break;  // long digit runs
        }
    }
    // Prefix copies can double the length with each edit, so the result is capped.
    if (s.size() > 400) s.resize(400);
    return s;
}

// One draw in four lands in 0 to 249999, one in four gives -1, 0 or 1, and the other half falls in
// 143905 to 189559.
TDate randomDate(Rng &rng) {
    // Mostly the table years, sometimes anywhere a TDate can be, sometimes invalid.
    switch (rng.below(4)) {
        case 0:
            return static_cast<TDate>(rng.next() % 250000);
        case 1:
            return rng.below(3) - 1;
        default:
            return 143905 + rng.below(189560 - 143905);
    }
}

// As randomDate, and now and then the extremes a TDate can hold.
TDate randomOrExtremeDate(Rng &rng) {
    // INT32_MIN + 1 is the lowest value that can be negated without overflow, and INT32_MIN the
    // one that cannot, so the pair straddles that edge.
    const TDate extremes[] = {INT32_MIN, INT32_MIN + 1, -2, INT32_MAX - 1, INT32_MAX};
    if (rng.below(5) == 0) return extremes[rng.below(5)];
    return randomDate(rng);
}

TEST(FuzzParsers, TenorStrings) {
    const std::vector<std::string> corpus = {
        "3M", "6m", "1Y", "2W", "10y", "-1D", "M", "-D",          "+2Q",
        "1S", "5U", "7E", "1A", "0M",  "",    "+", "2147483647D", "-2147483648M"};
    Rng rng{0x9e3779b97f4a7c15ULL};
    nurvtest::clearLog();
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const std::string text = mutate(rng, corpus);
        const TDate start = randomDate(rng), end = randomDate(rng);
        ASSERT_STREQ(nullptr, nurvoracle::interval(text, start, end, rng.below(2))) << text;
    }
}

TEST(FuzzParsers, DayCountStrings) {
    const std::vector<std::string> corpus = {"ACT/365F", "Act/360",    "ACT/ACT",   "30/360",
                                             "30E/360",  "BOND/360",   "Effective", "DEFAULT",
                                             "none",     "Actual/365", "  act/360", "ANNUAL"};
    Rng rng{0x243f6a8885a308d3ULL};
    nurvtest::clearLog();
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const std::string text = mutate(rng, corpus);
        const TDate d1 = randomOrExtremeDate(rng), d2 = randomOrExtremeDate(rng);
        ASSERT_STREQ(nullptr, nurvoracle::dayCount(text, d1, d2)) << text;
    }
}

TEST(FuzzParsers, StubStrings) {
    const std::vector<std::string> corpus = {"F/S", "B/L", "f",   "b/s", "F/L",
                                             "B",   "X/S", "F/Q", "/",   "F//S"};
    Rng rng{0x13198a2e03707344ULL};
    nurvtest::clearLog();
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const std::string text = mutate(rng, corpus);
        ASSERT_STREQ(nullptr, nurvoracle::stubMethod(text)) << text;
    }
}

TEST(FuzzParsers, HolidayFileContents) {
    const std::vector<std::string> corpus = {
        "20081225\n20081226\n20090101\n",
        "# SATURDAY_NOT_ALWAYS_HOLIDAY\n# FRIDAY_ALWAYS_HOLIDAY\n20080704\n",
        "# comment\n\n  20081224\n20081231 New Year's Eve\n",
        "# MONDAY_ALWAYS_HOLIDAY\n# TUESDAY_ALWAYS_HOLIDAY\n# WEDNESDAY_ALWAYS_HOLIDAY\n"
        "# THURSDAY_ALWAYS_HOLIDAY\n# FRIDAY_ALWAYS_HOLIDAY\n",
        "# sunday_not_always_holiday\n21191231\n",
        "16010102\n16010103\n",
        "",
    };
    Rng rng{0xa4093822299f31d0ULL};
    nurvtest::clearLog();
    // A tenth of the iterations of the string tests, since each one writes a file and then runs up
    // to sixty adjustments.
    for (int iteration = 0; iteration < 400; ++iteration) {
        std::string text = mutate(rng, corpus);
        if (rng.below(8) == 0)
            text += std::string(300 + rng.below(200), '2');  // a line past 255 characters
        const std::string path = nurvtest::tempFile(text);
        THolidayList *hl = ZelcdsHolidayListFromCache(path.c_str());
        if (hl == nullptr) continue;
        // The low seven bits are the days of the week. With all of them set no business day would
        // exist, and a search for one could not end, so such a calendar has to be refused at load.
        ASSERT_NE(127, hl->weekends & 127) << text;
        const TDateList *dl = hl->dateList;
        for (int i = 0; i < dl->fNumItems; ++i) {
            // Bit d % 7 marks the weekday of date d, so date 8 tests bit 1. A holiday that falls
            // on a weekend must not be in the list.
            ASSERT_FALSE((hl->weekends >> (dl->fArray[i] % 7)) & 1) << text;
            // Strictly increasing, so duplicates such as a date repeated by a mutation must have
            // been dropped.
            if (i > 0) ASSERT_LT(dl->fArray[i - 1], dl->fArray[i]) << text;
        }
        // Every adjustment ends on a business day on the right side of the date.
        for (int probe = 0; probe < 20; ++probe) {
            // Dates before the epoch and at the ends of the range are walked too.
            const TDate date = randomOrExtremeDate(rng);
            for (int conv : {'F', 'P', 'M'}) {
                TDate adjusted;
                if (ZelcdsBusinessDay(date, conv, path.c_str(), &adjusted) != SUCCESS) continue;
                int business = 0;
                ASSERT_EQ(SUCCESS, ZelcdsHolidayListIsBusinessDay(adjusted, hl, &business));
                ASSERT_EQ(1, business) << text;
                // Only 'F' and 'P' have a fixed direction. 'M' may move either way, so for it only
                // the business-day check applies.
                if (conv == 'F') ASSERT_GE(adjusted, date);
                if (conv == 'P') ASSERT_LE(adjusted, date);
            }
        }
    }
}

TEST(FuzzParsers, MonthDayYearValues) {
    Rng rng{0x082efa98ec4e6c89ULL};
    const int interesting[] = {0,  1,    12,   13,   28,   29,   30,        31,       32,
                               -1, 1600, 1601, 1995, 2119, 2120, INT32_MAX, INT32_MIN};
    nurvtest::clearLog();
    for (int iteration = 0; iteration < 20000; ++iteration) {
        // Half the values come from the table of edges, the other half are the low 32 bits of a
        // draw and so may be any int.
        auto pick = [&]() {
            return rng.below(2) ? interesting[rng.below(sizeof(interesting) / sizeof(int))]
                                : static_cast<int>(rng.next());
        };
        // A braced list is evaluated left to right, so the draws come in a fixed order. Function
        // arguments would not promise that.
        TMonthDayYear mdy = {pick(), pick(), rng.below(2) ? 1990 + rng.below(140) : pick()};
        TDate date;
        if (ZelcdsMDYToDate(&mdy, &date) == SUCCESS) {
            TMonthDayYear back;
            ASSERT_EQ(SUCCESS, ZelcdsDateToMDY(date, &back));
            // Success means the input was already a real date: one that was quietly rolled over,
            // such as day 31 of a 30-day month, would come back different.
            ASSERT_TRUE(back.month == mdy.month && back.day == mdy.day && back.year == mdy.year);
        }
        TMonthDayYear normalized = mdy;
        if (ZelcdsNormalizeMDY(&normalized) == SUCCESS) {
            ASSERT_GE(normalized.month, 1);
            ASSERT_LE(normalized.month, 12);
            ASSERT_GE(normalized.day, 1);
        }
        ZelcdsFormatDate(static_cast<TDate>(rng.next()));
    }
}

// Every date operation at and around the ends of the TDate range and before the
// epoch: each fails with a logged line or gives a result, and the sanitizer run
// sees no overflow, bad shift or stray index on the way.
TEST(ExtremeDates, EveryOperationFailsCleanlyOrSucceeds) {
    // INT32_MAX - 40 leaves room for the one-week step but not for the three-month one, so both
    // outcomes are met near the upper end.
    const TDate dates[] = {INT32_MIN,      INT32_MIN + 1, -2,       -1, 0, 1, 189529, 189530,
                           INT32_MAX - 40, INT32_MAX - 1, INT32_MAX};
    const TDateInterval intervals[] = {{1, 'D', 0},         {-1, 'D', 0}, {3, 'M', 0},
                                       {-3, 'M', 0},        {1, 'W', 0},  {INT32_MAX, 'D', 0},
                                       {-INT32_MAX, 'M', 0}};
    const std::string holidays = nurvtest::tempFile("20081225\n20090101\n");
    for (TDate a : dates) {
        TMonthDayYear mdy;
        int flag;
        ZelcdsDateToMDY(a, &mdy);
        ZelcdsIsLeap(a, &flag);
        ZelcdsYearOfDate(a, &flag);
        ASSERT_LT(std::string(ZelcdsFormatDate(a)).size(), 16u);
        for (const char *calendar : {"NONE", "NO_WEEKENDS", holidays.c_str()}) {
            for (int conv : {'F', 'M', 'P'}) {
                TDate adjusted;
                if (ZelcdsBusinessDay(a, conv, calendar, &adjusted) != SUCCESS) continue;
                ASSERT_EQ(SUCCESS, ZelcdsIsBusinessDay(adjusted, calendar, &flag)) << a;
                ASSERT_EQ(1, flag) << a;
            }
            // A one-item list over stack storage. It holds a copy of the date, so an adjustment in
            // place cannot disturb the loop variable.
            TDate one[] = {a};
            TDateList list = {1, one};
            ZelcdsDateListBusDayAdj(&list, 'M', calendar);
        }
        for (const TDateInterval &i : intervals) {
            TDate moved, series[3];
            if (ZelcdsDtFwdAny(a, &i, &moved) == SUCCESS && i.periodType == 'D')
                ASSERT_EQ(static_cast<long long>(a) + i.prd, moved);
            ZelcdsDtFwdSeries(a, &i, 1, 3, series);
            ZelcdsDateFwdThenAdjust(a, &i, 'M', "NONE", &moved);
        }
        for (TDate b : dates) {
            // Walks that are merely long (year by year, or from m = 0 for a short
            // negative step) are left out over a billion days.
            const bool far = std::abs(static_cast<double>(b) - a) > 1e6;
            int days, count, extra;
            double fraction;
            for (int code : {DCC_ACTUAL_365, DCC_ACTUAL_365F, DCC_ACTUAL_360, DCC_30_360,
                             DCC_30E_360, DCC_EFFECTIVE}) {
                ZelcdsDaysDiff(a, b, code, &days);
                if (!(far && code == DCC_ACTUAL_365)) ZelcdsDayCountFraction(a, b, code, &fraction);
            }
            for (const TDateInterval &i : intervals) {
                // Drops the -1 day and -3 month steps for far pairs but keeps -INT32_MAX, which
                // covers the distance in few steps.
                if (far && i.prd < 0 && i.prd > -1000) continue;
                if (ZelcdsCountDates(a, b, &i, &count, &extra) == SUCCESS) {
                    ASSERT_GE(count, 0);
                    ASSERT_GE(extra, 0);
                }
                ZelcdsIsEndStub(a, b, &i, ZELCDS_STUB_AUTO, &flag);
                // Building lists is limited to close pairs, because a one-day step makes one entry
                // per day.
                if (std::abs(static_cast<double>(b) - a) > 5000) continue;
                ZelcdsDateListPtr back(ZelcdsNewDateList(a, b, &i, 1));
                ZelcdsDateListPtr front(ZelcdsNewDateList(a, b, &i, 0));
                ZelcdsDateListPtr pay(ZelcdsNewPayDates(a, b, &i, 1));
            }
            TDate previous, maturities[] = {b};
            for (int freq : {1, 4, 12}) SetPrevDateAndOnCycle(a, b, freq, &flag, &previous);
            ZelcdsSwapDatesPtr sd(ZelcdsSwapDatesNewFromOriginal(a, 2, maturities, 1, 'M', "NONE"));
        }
    }
}

}  // namespace
