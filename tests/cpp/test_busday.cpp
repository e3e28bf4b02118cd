// test_busday.cpp -- holiday files, the calendar cache, business days and bad-day rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/memfile.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;
using Dates = std::vector<TDate>;

TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

// The dates the list really holds, after weekend dates were dropped, in a form that compares with
// a literal Dates vector.
Dates holidaysOf(const THolidayList *hl) { return nurvtest::datesOf(hl->dateList); }

// ---- Holiday files ----

TEST(HolidayFile, CommentsKeywordsAndDates) {
    // Leading blanks and text after a date are accepted, and a line that starts with neither a
    // date nor a keyword is skipped. The Friday keyword stands below 20081226 yet still removes
    // that date, so weekend days have to be filtered once the whole file is read, not line by
    // line.
    const std::string path = nurvtest::tempFile(
        "# London calendar\n"
        "#saturday_not_always_holiday is not a keyword without the blank\n"
        "  20081225\n"
        "20081226 Boxing Day\n"
        "\n"
        "text line\n"
        "20081227\n"  // a Saturday: dropped
        "# friday_always_holiday\n"
        "20090101\n");
    ZelcdsHolidayListPtr hl(ZelcdsHolidayListRead(path.c_str()));
    ASSERT_TRUE(hl);
    // The keyword adds its bit to the default mask of 96, Saturday (32) plus Sunday (64). The
    // near-keyword on the second line, with no blank after the #, must leave the Saturday bit set.
    EXPECT_EQ(96 | ZELCDS_WEEKEND_FRIDAY, hl->weekends);
    // 26 December 2008 is a Friday, now a weekend day: dropped as well.
    EXPECT_EQ((Dates{D(2008, 12, 25), D(2009, 1, 1)}), holidaysOf(hl.get()));
}

// One weekend keyword counts as holiday information, so a file with no dates loads. Its dateList
// is then an empty list and not a null pointer, which is why fNumItems can be read directly.
TEST(HolidayFile, WeekendOnlyFile) {
    const std::string path = nurvtest::tempFile("# SATURDAY_NOT_ALWAYS_HOLIDAY\n");
    ZelcdsHolidayListPtr hl(ZelcdsHolidayListRead(path.c_str()));
    ASSERT_TRUE(hl);
    EXPECT_EQ(64, hl->weekends);
    EXPECT_EQ(0, hl->dateList->fNumItems);
}

TEST(HolidayFile, KeywordsSetAndClearEachDay) {
    // Keywords match in any case and each touches its own bit of the default 96. Monday to
    // Thursday add 1 + 2 + 4 + 8, giving 111, and clearing Sunday's 64 leaves 47.
    const std::string path = nurvtest::tempFile(
        "# Monday_Always_Holiday\n# TUESDAY_ALWAYS_HOLIDAY\n# WEDNESDAY_ALWAYS_HOLIDAY\n"
        "# THURSDAY_ALWAYS_HOLIDAY\n# SUNDAY_NOT_ALWAYS_HOLIDAY\n");
    ZelcdsHolidayListPtr hl(ZelcdsHolidayListRead(path.c_str()));
    ASSERT_TRUE(hl);
    EXPECT_EQ(1 | 2 | 4 | 8 | 32, hl->weekends);
}

// One malformed file with the log lines its failure must end on. The length of tail decides how
// many log lines are compared, so earlier lines may be left out of a case.
struct BadFile {
    std::string contents;
    Lines tail;  // expected last lines, with @ standing for the file's path
};

std::string withPath(std::string text, const std::string &path) {
    // The search starts again from the front after each replacement, so the loop ends only when
    // the path itself contains no @.
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
    return text;
}

TEST(HolidayFile, MalformedFilesFailWithTheirMessages) {
    // A bad date line is echoed as it was read: "20081325" has no newline at its end, so neither
    // has its message. The twenty-digit number is refused before any month and day are taken from
    // it, hence no ZelcdsMDYToDate line. The order check is strict, so an equal date fails just
    // like an earlier one.
    const BadFile cases[] = {
        {"",
         {"ZelcdsHolidayListRead: No holiday information found in @.\n",
          "   Either week-end information or dates must be provided.\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
        {"# only a comment\n\n",
         {"ZelcdsHolidayListRead: No holiday information found in @.\n",
          "   Either week-end information or dates must be provided.\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
        {"20081226\n20081225\n",
         {"ZelcdsHolidayListRead: Date out of order: 20081225\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
        {"20081225\n20081225\n",
         {"ZelcdsHolidayListRead: Date out of order: 20081225\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
        // A weekend date is dropped from the calendar, but still has to be in order.
        {"20081227\n20081227\n",
         {"ZelcdsHolidayListRead: Date out of order: 20081227\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
        {"20081224\n20081225\n20081226\n20081226\n20090101\n",
         {"ZelcdsHolidayListRead: Date out of order: 20081226\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
        {"20080230\n",
         {"ZelcdsMDYToDate: Invalid date: 2/30/2008\n",
          "ZelcdsHolidayListRead: invalid date: 20080230\n", "ZelcdsHolidayListRead: Failed.\n"}},
        {"20081325",
         {"ZelcdsMDYToDate: Invalid date: 13/25/2008\n",
          "ZelcdsHolidayListRead: invalid date: 20081325", "ZelcdsHolidayListRead: Failed.\n"}},
        {"99999999999999999999\n",
         {"ZelcdsHolidayListRead: invalid date: 99999999999999999999\n",
          "ZelcdsHolidayListRead: Failed.\n"}},
    };
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.contents);
        const std::string path = nurvtest::tempFile(c.contents);
        // Each case starts from an empty log, so its expected tail cannot be met by lines of the
        // case before.
        nurvtest::clearLog();
        EXPECT_EQ(nullptr, ZelcdsHolidayListRead(path.c_str()));
        Lines tail;
        for (const std::string &line : c.tail) tail.push_back(withPath(line, path));
        EXPECT_EQ(tail, nurvtest::lastLogLines(tail.size()));
    }
}

TEST(HolidayFile, FileThatCannotBeOpened) {
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsHolidayListRead("/nonexistent/dir/holidays.txt"));
    EXPECT_EQ((Lines{"ZelcdsHolidayListRead: Couldn't open file /nonexistent/dir/holidays.txt.\n",
                     "ZelcdsHolidayListRead: Failed.\n"}),
              nurvtest::lastLogLines(2));
}

TEST(HolidayFile, AllocationFailuresLeakNothing) {
    const std::string path = nurvtest::tempFile("20081225\n20090101\n# MONDAY_ALWAYS_HOLIDAY\n");
    ZelcdsHolidayListPtr reference;
    // The file is written before the count starts, so only the read itself is measured. The result
    // is kept outside the lambda to prove that the counted run succeeded; a count from a failed
    // run would make the sweep too short.
    const long calls =
        nurvtest::allocationsOf([&] { reference.reset(ZelcdsHolidayListRead(path.c_str())); });
    ASSERT_TRUE(reference);
    nurvtest::sweepAllocationFailures(calls, [&](long n) {
        ZelcdsHolidayListPtr hl(ZelcdsHolidayListRead(path.c_str()));
        // The value n names the failing step of the sweep in the test output. Whichever allocation
        // fails, the reader must return null and still log its own closing line.
        EXPECT_FALSE(hl) << n;
        EXPECT_EQ("ZelcdsHolidayListRead: Failed.\n", nurvtest::logLines().back());
    });
}

// ---- Calendars without a business day ----

TEST(WeekendMask, AllSevenDaysAreRefused) {
    nurvtest::clearLog();
    // 127 is 1 + 2 + 4 + 8 + 16 + 32 + 64, all seven weekday bits. With no business day left, a
    // search for one could never end, so the mask is refused when the calendar is built.
    EXPECT_EQ(nullptr, ZelcdsHolidayListNewGeneral(nullptr, 127));
    EXPECT_EQ((Lines{"ZelcdsHolidayListNewGeneral: Weekend mask (127) makes every day a holiday; "
                     "no business day is left.\n",
                     "ZelcdsHolidayListNewGeneral: Failed.\n"}),
              nurvtest::logLines());

    // Naming the five weekdays is enough, because Saturday and Sunday are already in the default:
    // 96 + 31 = 127. The refusal then passes up from the builder through the reader to the cache,
    // and each level adds its own Failed line, innermost first.
    const std::string path = nurvtest::tempFile(
        "# MONDAY_ALWAYS_HOLIDAY\n# TUESDAY_ALWAYS_HOLIDAY\n# WEDNESDAY_ALWAYS_HOLIDAY\n"
        "# THURSDAY_ALWAYS_HOLIDAY\n# FRIDAY_ALWAYS_HOLIDAY\n");
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsHolidayListFromCache(path.c_str()));
    EXPECT_EQ((Lines{"ZelcdsHolidayListNewGeneral: Weekend mask (127) makes every day a holiday; "
                     "no business day is left.\n",
                     "ZelcdsHolidayListNewGeneral: Failed.\n", "ZelcdsHolidayListRead: Failed.\n",
                     "ZelcdsHolidayListFromCache: Failed.\n"}),
              nurvtest::logLines());

    nurvtest::clearLog();
    // 128 + 96 = 224. Bit 7 matches no weekday, so the mask is refused for that bit although it
    // leaves five business days.
    EXPECT_EQ(nullptr, ZelcdsHolidayListNewGeneral(nullptr, 128 | 96));
    EXPECT_TRUE(nurvtest::logHas(
        "ZelcdsHolidayListNewGeneral: Weekend mask (224) has bits beyond Sunday.\n"));
}

TEST(WeekendMask, HandBuiltCalendarWithoutBusinessDayDoesNotLoop) {
    TDateList none = {0, nullptr};
    // Filling in the struct directly bypasses the mask check of ZelcdsHolidayListNewGeneral, so
    // the search for a business day needs its own guard. Both structs live on the stack and must
    // not be passed to anything that frees them.
    const THolidayList everyDayOff = {&none, 127};
    nurvtest::clearLog();
    TDate adjusted;
    EXPECT_EQ(FAILURE, ZelcdsHolidayListBusinessDay(D(2008, 12, 20), 'F', &everyDayOff, &adjusted));
    EXPECT_TRUE(
        nurvtest::logHas("getNextBusDate: Weekend mask (127) makes every day a holiday; "
                         "no business day is left.\n"));
}

TEST(WeekendMask, CalendarsWithNoCommonBusinessDayAreRefused) {
    // Each calendar is valid alone: the first is closed Monday to Wednesday (7), the second
    // Thursday to Sunday (120). Only together, 7 | 120 = 127, do they leave no day, so the check
    // has to combine the masks of all calendars passed.
    ZelcdsHolidayListPtr early(ZelcdsHolidayListNewGeneral(nullptr, 1 | 2 | 4));
    ZelcdsHolidayListPtr late(ZelcdsHolidayListNewGeneral(nullptr, 8 | 16 | 32 | 64));
    ASSERT_TRUE(early && late);
    const THolidayList *lists[] = {early.get(), late.get()};
    nurvtest::clearLog();
    TDate adjusted;
    EXPECT_EQ(FAILURE,
              ZelcdsMultiHolidayListBusinessDay(D(2008, 12, 20), 'F', 2, lists, &adjusted));
    EXPECT_EQ(
        (Lines{"getNextBusDateMulti: The calendars' weekends (combined mask 127) leave no common "
               "business day.\n",
               "getNextBusDateMulti: Failed.\n", "ZelcdsMultiHolidayListBusinessDay: Failed.\n"}),
        nurvtest::logLines());
}

// ---- Building calendars ----

TEST(HolidayListNewGeneral, DropsWeekendDatesAndChecksOrder) {
    // 27 and 28 December 2008 are a Saturday and a Sunday, so under mask 96 only the first and
    // last dates stay.
    const TDate dates[] = {D(2008, 12, 25), D(2008, 12, 27), D(2008, 12, 28), D(2009, 1, 1)};
    ZelcdsDateListPtr dl(ZelcdsNewDateListFromDates(dates, 4));
    ZelcdsHolidayListPtr hl(ZelcdsHolidayListNewGeneral(dl.get(), 96));
    ASSERT_TRUE(hl);
    EXPECT_EQ((Dates{D(2008, 12, 25), D(2009, 1, 1)}), holidaysOf(hl.get()));
    EXPECT_EQ(4, dl->fNumItems);  // the caller's list is copied, not changed

    const TDate unordered[] = {D(2008, 12, 25), D(2008, 12, 24)};
    ZelcdsDateListPtr bad(ZelcdsNewDateListFromDates(unordered, 2));
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsHolidayListNewGeneral(bad.get(), 96));
    // The message gives the zero-based index of the offending date and the date before it, here
    // entry 1 against entry 0.
    EXPECT_EQ((Lines{"verifyHolidayList: Dates are not in strictly increasing order.\n",
                     "    [1] = 20081224; LastDate = 20081225.\n", "verifyHolidayList: Failed.\n",
                     "ZelcdsHolidayListNewGeneral: Failed.\n"}),
              nurvtest::logLines());
}

TEST(HolidayListNewGeneral, ADateListedTwiceIsRefusedWhereverItStands) {
    struct Case {
        Dates dates;
        const char *where;  // the repeated entry and the one before it
    };
    // The repeat stands at the start, in the middle and at the end of a list, so a check that
    // skipped either end would show. In the second case entries 2 and 3 are equal, and the message
    // names the later one, [3].
    const Case cases[] = {
        {{D(2008, 12, 25), D(2008, 12, 25)}, "    [1] = 20081225; LastDate = 20081225.\n"},
        {{D(2008, 12, 24), D(2008, 12, 25), D(2008, 12, 26), D(2008, 12, 26), D(2009, 1, 1)},
         "    [3] = 20081226; LastDate = 20081226.\n"},
        // Saturdays are dropped, yet the order is checked before that.
        {{D(2008, 12, 25), D(2008, 12, 27), D(2008, 12, 27)},
         "    [2] = 20081227; LastDate = 20081227.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        // The count is passed as an int, so the vector's size is converted explicitly.
        ZelcdsDateListPtr dl(ZelcdsNewDateListFromDates(c.dates.data(), int(c.dates.size())));
        nurvtest::clearLog();
        EXPECT_EQ(nullptr, ZelcdsHolidayListNewGeneral(dl.get(), 96));
        EXPECT_EQ((Lines{"verifyHolidayList: Dates are not in strictly increasing order.\n", c.where,
                         "verifyHolidayList: Failed.\n", "ZelcdsHolidayListNewGeneral: Failed.\n"}),
                  nurvtest::logLines());
    }
}

// ---- The cache ----

TEST(HolidayCache, BuiltInNamesIgnoreCaseAndCannotBeOverwritten) {
    // Adding first, before any lookup, must not let a file take a built-in name.
    for (const char *name : {"none", "None", "NONE", "no_weekends"}) {
        // The list is built in the call and not freed here, because ownership passes to the cache
        // even when the name is refused. The message repeats the name in the caller's spelling, so
        // the expected line is put together from name.
        nurvtest::clearLog();
        EXPECT_EQ(FAILURE,
                  ZelcdsHolidayListAddToCache(name, ZelcdsHolidayListNewGeneral(nullptr, 0)));
        EXPECT_EQ(
            (Lines{std::string(
                       "ZelcdsHolidayListAddToCache: Attempt to over-write standard holiday ") +
                       name + "\n",
                   "ZelcdsHolidayListAddToCache: Failed.\n"}),
            nurvtest::logLines());
    }
    THolidayList *none = ZelcdsHolidayListFromCache("NONE");
    ASSERT_NE(nullptr, none);
    // Comparing pointers shows that every spelling finds the same entry, not just an equal
    // calendar. The cache owns these lists, so they are held as plain pointers and must not be
    // freed here.
    EXPECT_EQ(none, ZelcdsHolidayListFromCache("none"));
    EXPECT_EQ(none, ZelcdsHolidayListFromCache("None"));
    EXPECT_EQ(96, none->weekends);
    EXPECT_EQ(0, none->dateList->fNumItems);
    THolidayList *noWeekends = ZelcdsHolidayListFromCache("No_Weekends");
    ASSERT_NE(nullptr, noWeekends);
    EXPECT_EQ(0, noWeekends->weekends);
}

TEST(HolidayCache, FileIsReadOnceAndLaterChangesAreNotSeen) {
    const std::string path = nurvtest::tempFile("20081225\n");
    THolidayList *first = ZelcdsHolidayListFromCache(path.c_str());
    ASSERT_NE(nullptr, first);
    // The file is rewritten only after its first load. The new contents add 24 December, so a
    // second read would show up both in the pointer and in the dates.
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("20081224\n20081225\n20081226\n", f);
    std::fclose(f);
    THolidayList *again = ZelcdsHolidayListFromCache(path.c_str());
    EXPECT_EQ(first, again);
    EXPECT_EQ((Dates{D(2008, 12, 25)}), holidaysOf(again));
    int business;
    // 24 December 2008 is a Wednesday and a holiday only in the rewritten file. The answer 1 shows
    // that the business-day test by name also uses the cached list.
    ASSERT_EQ(SUCCESS, ZelcdsIsBusinessDay(D(2008, 12, 24), path.c_str(), &business));
    EXPECT_EQ(1, business);
}

TEST(HolidayCache, FailedLoadIsNotCachedAndIsRetried) {
    // An empty file fails to load. Had that failure been remembered under the path, the lookup
    // after the rewrite would return null again instead of the new list.
    const std::string path = nurvtest::tempFile("");
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsHolidayListFromCache(path.c_str()));
    EXPECT_EQ("ZelcdsHolidayListFromCache: Failed.\n", nurvtest::logLines().back());
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs("20081225\n", f);
    std::fclose(f);
    THolidayList *hl = ZelcdsHolidayListFromCache(path.c_str());
    ASSERT_NE(nullptr, hl);
    EXPECT_EQ((Dates{D(2008, 12, 25)}), holidaysOf(hl));
}

TEST(HolidayCache, AddingUnderAnExistingNameReplacesIt) {
    // The second spelling differs in case, so the change from 64 to 32 shows both that the entry
    // is replaced and that adding, like looking up, ignores case.
    ASSERT_EQ(SUCCESS,
              ZelcdsHolidayListAddToCache("MyCal", ZelcdsHolidayListNewGeneral(nullptr, 64)));
    EXPECT_EQ(64, ZelcdsHolidayListFromCache("MYCAL")->weekends);
    ASSERT_EQ(SUCCESS,
              ZelcdsHolidayListAddToCache("mycal", ZelcdsHolidayListNewGeneral(nullptr, 32)));
    EXPECT_EQ(32, ZelcdsHolidayListFromCache("MyCal")->weekends);
}

// Sharing keeps the first list of a name and frees later ones (ASan sees a
// leak otherwise); it never reads the name as a file, even one that exists.
TEST(HolidayCache, SharingKeepsTheFirstListOfANameAndReadsNoFile) {
    // The first list carries a holiday and the later one none, so returning the wrong list would
    // show in the dates as well as in the pointer.
    const TDate christmas[] = {D(2008, 12, 25)};
    ZelcdsDateListPtr dates(ZelcdsNewDateListFromDates(christmas, 1));
    const THolidayList *first =
        ZelcdsHolidayListShare("SharedCal", ZelcdsHolidayListNewGeneral(dates.get(), 96));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, ZelcdsHolidayListShare("sharedcal", ZelcdsHolidayListNewGeneral(nullptr, 96)));
    EXPECT_EQ(first, ZelcdsHolidayListFromCache("SHAREDCAL"));
    EXPECT_EQ((Dates{D(2008, 12, 25)}), holidaysOf(first));

    // The file lists 24 December, while the list shared under its path lists the 25th. Seeing the
    // 25th proves that the name served only as a key.
    const std::string path = nurvtest::tempFile("20081224\n");
    const THolidayList *named =
        ZelcdsHolidayListShare(path.c_str(), ZelcdsHolidayListNewGeneral(dates.get(), 96));
    ASSERT_NE(nullptr, named);
    EXPECT_EQ((Dates{D(2008, 12, 25)}), holidaysOf(named));
    // Under a built-in name sharing hands back the built-in list, whereas
    // ZelcdsHolidayListAddToCache fails for the same name.
    EXPECT_EQ(ZelcdsHolidayListFromCache("NONE"),
              ZelcdsHolidayListShare("none", ZelcdsHolidayListNewGeneral(nullptr, 0)));

    nurvtest::clearLog();
    // The list handed over with a null name is not released here; as in the other calls, it
    // belongs to the callee even on failure.
    EXPECT_EQ(nullptr, ZelcdsHolidayListShare(nullptr, ZelcdsHolidayListNewGeneral(nullptr, 96)));
    EXPECT_EQ((Lines{"ZelcdsHolidayListShare: NULL inputs.\n", "ZelcdsHolidayListShare: Failed.\n"}),
              nurvtest::logLines());
}

// Lookups while another thread keeps replacing the calendar: every list a
// lookup returned stays readable (a replaced list is not freed under its
// holder) and is one of the two calendars, never a torn entry.
TEST(HolidayCache, ReplacementWhileOtherThreadsLookUp) {
    // The entry must exist before the readers start. Otherwise an early lookup would treat the
    // name as a file, fail, and be counted as bad.
    ASSERT_EQ(SUCCESS,
              ZelcdsHolidayListAddToCache("Swapped", ZelcdsHolidayListNewGeneral(nullptr, 64)));
    std::atomic<bool> done{false};
    // Failures are counted in an atomic and checked once after the join, as readers and the main
    // thread both report here.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // Pointers are kept for the whole run and read only after the loop, when most of them
            // may have been replaced. That is what tests that a replaced list stays alive.
            std::vector<const THolidayList *> held;
            while (!done) {
                const THolidayList *hl = ZelcdsHolidayListFromCache("SWAPPED");
                if (hl == nullptr)
                    ++bad;
                else
                    held.push_back(hl);
                TDate adjusted = 0;
                // Only the return code is checked, since either calendar may be current. Saturday
                // 20 December 2008 stays put under mask 64 but moves to Sunday the 21st under mask
                // 32.
                if (ZelcdsBusinessDay(D(2008, 12, 20), 'F', "swapped", &adjusted) != SUCCESS) ++bad;
            }
            for (const THolidayList *hl : held) bad += hl->weekends != 64 && hl->weekends != 32;
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Even rounds store 32 and odd rounds 64. The last round is i = 199, so the entry must end
        // as 64, which the final check relies on.
        const int mask = i % 2 ? 64 : 32;
        if (ZelcdsHolidayListAddToCache("Swapped", ZelcdsHolidayListNewGeneral(nullptr, mask)) !=
            SUCCESS)
            ++bad;
    }
    done = true;
    // All readers must have finished before bad is read, because each adds its check of the held
    // lists after leaving its loop.
    for (auto &r : readers) r.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_EQ(64, ZelcdsHolidayListFromCache("Swapped")->weekends);
}

TEST(HolidayCache, AllocationFailuresCacheNothing) {
    ASSERT_NE(nullptr, ZelcdsHolidayListFromCache("NONE"));  // built-ins first, outside the sweep
    const std::string contents = "20081225\n20090101\n";
    // Two files with the same contents are needed: once counted is loaded it sits in the cache,
    // and a second lookup of it would no longer go through the allocations being swept.
    const std::string counted = nurvtest::tempFile(contents), swept = nurvtest::tempFile(contents);
    THolidayList *loaded = nullptr;
    const long calls =
        nurvtest::allocationsOf([&] { loaded = ZelcdsHolidayListFromCache(counted.c_str()); });
    ASSERT_NE(nullptr, loaded);
    nurvtest::sweepAllocationFailures(calls, [&](long n) {
        // A success at any step would put the path in the cache, and the later steps would then
        // find it there instead of failing.
        EXPECT_EQ(nullptr, ZelcdsHolidayListFromCache(swept.c_str())) << n;
        EXPECT_EQ("ZelcdsHolidayListFromCache: Failed.\n", nurvtest::logLines().back());
    });
    // Nothing half-made was cached: the file loads whole now.
    THolidayList *hl = ZelcdsHolidayListFromCache(swept.c_str());
    ASSERT_NE(nullptr, hl);
    EXPECT_EQ((Dates{D(2008, 12, 25), D(2009, 1, 1)}), holidaysOf(hl));
}

TEST(HolidayCache, NullArgumentsFail) {
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsHolidayListFromCache(nullptr));
    EXPECT_EQ((Lines{"ZelcdsHolidayListFromCache: NULL inputs.\n",
                     "ZelcdsHolidayListFromCache: Failed.\n"}),
              nurvtest::logLines());
    nurvtest::clearLog();
    // The first lines come from ZelcdsNewHoliday, which shows that the cache builds its entry
    // through that function and that the null check on the list sits there.
    EXPECT_EQ(FAILURE, ZelcdsHolidayListAddToCache("x", nullptr));
    EXPECT_EQ((Lines{"ZelcdsNewHoliday: NULL inputs.\n", "ZelcdsNewHoliday: Failed.\n",
                     "ZelcdsHolidayListAddToCache: Failed.\n"}),
              nurvtest::logLines());
    // The list passes to the entry even when the name is missing: nothing leaks.
    EXPECT_EQ(nullptr, ZelcdsNewHoliday(ZelcdsHolidayListNewGeneral(nullptr, 96), nullptr));
}

// ---- Business days and adjustment ----

TEST(BusinessDay, BuiltInCalendars) {
    // F moves forward, P moves back and N leaves the date alone. M moves forward unless that
    // changes the month: Saturday 31 May 2008 goes to 2 June under F but back to 30 May under M. P
    // may cross a month, as 1 March to 29 February shows.
    const struct {
        TDate date;
        int conv;
        TDate expected;
    } cases[] = {
        {D(2008, 12, 20), 'F', D(2008, 12, 22)}, {D(2008, 12, 20), 'P', D(2008, 12, 19)},
        {D(2008, 12, 21), 'M', D(2008, 12, 22)}, {D(2008, 5, 31), 'M', D(2008, 5, 30)},
        {D(2008, 5, 31), 'F', D(2008, 6, 2)},    {D(2008, 12, 20), 'N', D(2008, 12, 20)},
        {D(2008, 12, 22), 'F', D(2008, 12, 22)}, {D(2008, 3, 1), 'P', D(2008, 2, 29)},
        {D(2008, 3, 1), 'M', D(2008, 3, 3)},
    };
    for (const auto &c : cases) {
        // TDate -1 matches no expected date, so a call that reported success without writing its
        // result would fail the comparison.
        TDate adjusted = -1;
        ASSERT_EQ(SUCCESS, ZelcdsBusinessDay(c.date, c.conv, "NONE", &adjusted));
        EXPECT_STREQ(ZelcdsFormatDate(c.expected), ZelcdsFormatDate(adjusted))
            << ZelcdsFormatDate(c.date) << " " << static_cast<char>(c.conv);
    }
    // With mask 0 and no holidays each day of 2008 is a business day, so M has nothing to move and
    // must return its input.
    for (TDate d = D(2008, 1, 1); d < D(2009, 1, 1); ++d) {
        int business = 0;
        ASSERT_EQ(SUCCESS, ZelcdsIsBusinessDay(d, "NO_WEEKENDS", &business));
        ASSERT_EQ(1, business) << ZelcdsFormatDate(d);
        TDate adjusted;
        ASSERT_EQ(SUCCESS, ZelcdsBusinessDay(d, 'M', "no_weekends", &adjusted));
        ASSERT_EQ(d, adjusted);
    }
}

// Reference adjustment by walking day by day with the business-day test alone.
TDate bruteForce(TDate date, int conv, const std::vector<const THolidayList *> &lists) {
    // A day counts as business only if every calendar agrees, so one calendar that is closed is
    // enough to reject it.
    auto business = [&](TDate d) {
        for (const THolidayList *hl : lists) {
            int b;
            EXPECT_EQ(SUCCESS, ZelcdsHolidayListIsBusinessDay(d, hl, &b));
            if (!b) return false;
        }
        return true;
    };
    // Steps one day at a time in direction dir and returns the date itself if it is already a
    // business day. It ends only if the calendars share a business day in that direction.
    auto walk = [&](int dir) {
        TDate d = date;
        while (!business(d)) d += dir;
        return d;
    };
    if (conv == 'F') return walk(1);
    if (conv == 'P') return walk(-1);
    const TDate f = walk(1);
    TMonthDayYear a, b;
    ZelcdsDateToMDY(date, &a);
    ZelcdsDateToMDY(f, &b);
    // Modified following keeps the forward result within the same month and otherwise walks back
    // from the original date, not from the forward result.
    return a.month == b.month ? f : walk(-1);
}

TEST(BusinessDay, HolidayCalendarsMatchDayByDayWalk) {
    const std::string path = nurvtest::tempFile(
        "# year-end cluster, a month-end holiday and a Monday off\n"
        "20081224\n20081225\n20081226\n20081231\n20090101\n20090102\n20090130\n20090302\n");
    THolidayList *file = ZelcdsHolidayListFromCache(path.c_str());
    ASSERT_NE(nullptr, file);
    ZelcdsHolidayListPtr mondays(ZelcdsHolidayListNewGeneral(nullptr, 96 | 1));
    // These holidays sit next to those of the file, so that the calendars push dates on in turn.
    // Following from 24 December 2008 reaches the 29th on the file alone, but the 29th is closed
    // in second, so together they give the 30th.
    const TDate others[] = {D(2008, 12, 29), D(2009, 1, 6), D(2009, 2, 27)};
    ZelcdsDateListPtr otherDates(ZelcdsNewDateListFromDates(others, 3));
    ZelcdsHolidayListPtr second(ZelcdsHolidayListNewGeneral(otherDates.get(), 96));

    // The same lists appear in different orders, since the result must not depend on which
    // calendar is asked first.
    const std::vector<std::vector<const THolidayList *>> calendars = {
        {file}, {file, mondays.get()}, {mondays.get(), file, second.get()}, {second.get(), file}};
    for (const auto &lists : calendars) {
        for (TDate d = D(2008, 12, 15); d <= D(2009, 3, 10); ++d) {
            for (int conv : {'F', 'P', 'M'}) {
                TDate adjusted = -1;
                ASSERT_EQ(SUCCESS,
                          ZelcdsMultiHolidayListBusinessDay(d, conv, static_cast<int>(lists.size()),
                                                            lists.data(), &adjusted));
                // ASSERT stops at the first mismatch, and the message names the date, the
                // convention and the number of calendars.
                ASSERT_EQ(bruteForce(d, conv, lists), adjusted)
                    << ZelcdsFormatDate(d) << " " << static_cast<char>(conv) << " on "
                    << lists.size();
            }
        }
    }
    // By name and by one list agree with the multi-calendar form.
    TDate byName, byList;
    ASSERT_EQ(SUCCESS, ZelcdsBusinessDay(D(2008, 12, 24), 'F', path.c_str(), &byName));
    ASSERT_EQ(SUCCESS, ZelcdsHolidayListBusinessDay(D(2008, 12, 24), 'F', file, &byList));
    // 24 to 26 December are holidays and 27 and 28 a weekend, so Monday the 29th is the first open
    // day.
    EXPECT_EQ(D(2008, 12, 29), byName);
    EXPECT_EQ(byName, byList);
    // Modified following at a month-end holiday goes back into the month.
    ASSERT_EQ(SUCCESS, ZelcdsBusinessDay(D(2009, 1, 31), 'M', path.c_str(), &byName));
    // 31 January 2009 is a Saturday. Following would give Monday 2 February, in another month, so
    // the search turns back and passes the holiday on Friday the 30th to reach the 29th.
    EXPECT_EQ(D(2009, 1, 29), byName);
}

// Every day of twenty years, under every convention, on weekend masks from
// none to six days and on calendars with and without holidays (runs of them
// across year ends, and single ones): one calendar, adjusted by name, by list
// and by the many-calendar walk, against a walk that knows only the weekday
// and a calendar counted out day by day.
TEST(BusinessDay, OneCalendarMatchesANaiveWalkOnEveryDay) {
    const nurvtest::NaiveCalendar calendar(2016);
    // The range runs from 1 January 1995 to 31 December 2015. Holidays fall only in part of it, so
    // dates well before the first and well after the last holiday are covered too.
    const TDate first = calendar.monthStart(1995, 1), last = calendar.monthStart(2016, 1) - 1;
    Dates holidays;
    for (int year = 1999; year <= 2010; ++year) {
        // Month 13 stands for January of the next year, so one day less is 31 December.
        const TDate yearEnd = calendar.monthStart(year, 13) - 1;
        for (TDate d = yearEnd - 9; d <= yearEnd + 3; ++d) holidays.push_back(d);
        // The single holidays end at yearEnd + 349, before the next run begins at yearEnd + 356 or
        // later. This keeps the whole list strictly increasing, which both
        // ZelcdsHolidayListNewGeneral and the binary search below require.
        for (TDate d = yearEnd + 30; d < yearEnd + 360; d += 11) holidays.push_back(d);
    }
    ZelcdsDateListPtr holidayDates(
        ZelcdsNewDateListFromDates(holidays.data(), static_cast<int>(holidays.size())));
    // The masks include adjacent and scattered closed days. Two leave a single open weekday: 63
    // only Sunday and 126 only Monday. 85 is 1 + 4 + 16 + 64, closing Monday, Wednesday, Friday
    // and Sunday.
    const int masks[] = {96, 0, 1, 48, 63, 65, 85, 126};
    int failures = 0;
    for (int mask : masks) {
        for (const TDateList *dates : {static_cast<const TDateList *>(nullptr),
                                       static_cast<const TDateList *>(holidayDates.get())}) {
            ZelcdsHolidayListPtr hl(ZelcdsHolidayListNewGeneral(dates, mask));
            ASSERT_NE(nullptr, hl);
            auto business = [&](TDate d) {
                // A TDate that is a multiple of 7 is a Monday, so d % 7 is the bit number in the
                // mask. The holidays vector still contains weekend dates, but this line has
                // already rejected those.
                if ((mask >> (d % 7)) & 1) return false;
                return dates == nullptr || !std::binary_search(holidays.begin(), holidays.end(), d);
            };
            auto walk = [&](TDate d, int direction) {
                while (!business(d)) d += direction;
                return d;
            };
            // Passing one calendar twice leaves the answer unchanged but makes the count 2, so the
            // many-calendar walk can be compared with the single-calendar result.
            const THolidayList *twice[] = {hl.get(), hl.get()};
            // After five mismatches the remaining dates are skipped, which keeps one fault from
            // flooding the output with thousands of lines.
            for (TDate d = first; d <= last && failures < 5; ++d) {
                for (int conv : {'F', 'P', 'M'}) {
                    TDate expected = walk(d, conv == 'P' ? -1 : 1);
                    // M first takes the forward result from the line above and replaces it only
                    // when the month has changed.
                    if (conv == 'M' && calendar.month(expected) != calendar.month(d))
                        expected = walk(d, -1);
                    TDate byList = -1, byMany = -2;
                    const int listRc = ZelcdsBusinessDayWithList(d, conv, hl.get(), &byList);
                    const int manyRc =
                        ZelcdsMultiHolidayListBusinessDay(d, conv, 2, twice, &byMany);
                    if (listRc != SUCCESS || manyRc != SUCCESS || byList != expected ||
                        byMany != expected) {
                        ADD_FAILURE() << "mask " << mask << (dates ? " with" : " without")
                                      << " holidays: " << ZelcdsFormatDate(d) << " "
                                      << static_cast<char>(conv) << " gives " << byList << ", "
                                      << byMany << " for " << expected;
                        ++failures;
                    }
                }
            }
        }
    }
    // The built-in calendar by name takes the same path as the list in hand.
    for (TDate d = first; d < first + 400; ++d) {
        // The two starting values differ, so results that were both left unwritten would not pass
        // as equal.
        TDate byName = -1, byList = -2;
        ASSERT_EQ(SUCCESS, ZelcdsBusinessDay(d, 'M', "None", &byName));
        ASSERT_EQ(SUCCESS,
                  ZelcdsBusinessDayWithList(d, 'M', ZelcdsHolidayListFromCache("NONE"), &byList));
        ASSERT_EQ(byList, byName);
    }
}

// Near either end of a TDate, where the walk may run out of dates or meet one
// that does not convert, one calendar gives the many-calendar walk's result
// and lines.
TEST(BusinessDay, EdgesOfTheDateRangeAgreeWithTheWalk) {
    // Mask 126 leaves only Mondays open, so a walk can take up to six steps. The nine days taken
    // at either end are therefore enough for walks to run off the range.
    for (int mask : {96, 126}) {
        ZelcdsHolidayListPtr hl(ZelcdsHolidayListNewGeneral(nullptr, mask));
        const THolidayList *one = hl.get();
        const THolidayList *twice[] = {one, one};
        std::vector<TDate> dates;
        for (TDate d = -9; d <= 9; ++d) dates.push_back(d);
        for (TDate d = INT32_MAX - 9; d < INT32_MAX; ++d) dates.push_back(d);
        // The largest value is added separately, because a loop that included it would have to
        // increment past INT32_MAX, a signed overflow.
        dates.push_back(INT32_MAX);
        for (TDate d : dates) {
            for (int conv : {'F', 'P', 'M'}) {
                SCOPED_TRACE(std::to_string(mask) + " " + std::to_string(d) + " " +
                             static_cast<char>(conv));
                nurvtest::clearLog();
                TDate walked = -1;
                const int walkedRc = ZelcdsMultiHolidayListBusinessDay(d, conv, 2, twice, &walked);
                // The lines are copied before the log is cleared for the second call. Return code
                // and messages must agree as well, and the dates are compared only on success, as
                // a failed call promises no result.
                const Lines walkedLines = nurvtest::logLines();
                nurvtest::clearLog();
                TDate adjusted = -1;
                EXPECT_EQ(walkedRc, ZelcdsMultiHolidayListBusinessDay(d, conv, 1, &one, &adjusted));
                EXPECT_EQ(walkedLines, nurvtest::logLines());
                if (walkedRc == SUCCESS) EXPECT_EQ(walked, adjusted);
            }
        }
    }
}

TEST(BusinessDay, HolidayAndBusinessDayTests) {
    const TDate dates[] = {D(2008, 12, 25)};
    ZelcdsDateListPtr dl(ZelcdsNewDateListFromDates(dates, 1));
    ZelcdsHolidayListPtr hl(ZelcdsHolidayListNewGeneral(dl.get(), 96));
    int holiday = -1, business = -1;
    ASSERT_EQ(SUCCESS, ZelcdsHolidayListIsHoliday(D(2008, 12, 25), hl.get(), &holiday));
    EXPECT_EQ(1, holiday);
    ASSERT_EQ(SUCCESS, ZelcdsHolidayListIsHoliday(D(2008, 12, 27), hl.get(), &holiday));
    EXPECT_EQ(0, holiday);  // a weekend day is not a listed holiday
    ASSERT_EQ(SUCCESS, ZelcdsHolidayListIsBusinessDay(D(2008, 12, 27), hl.get(), &business));
    EXPECT_EQ(0, business);
    ASSERT_EQ(SUCCESS, ZelcdsHolidayListIsBusinessDay(D(2008, 12, 26), hl.get(), &business));
    EXPECT_EQ(1, business);

    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsHolidayListIsBusinessDay(0, nullptr, &business));
    EXPECT_EQ((Lines{"ZelcdsHolidayListIsBusinessDay: hl is NULL.\n",
                     "ZelcdsHolidayListIsBusinessDay: Failed.\n"}),
              nurvtest::logLines());
    // A list that claims two dates but has no array contradicts itself. It must be reported as a
    // program bug rather than read through the null pointer.
    TDateList broken = {2, nullptr};
    const THolidayList brokenList = {&broken, 96};
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsHolidayListIsHoliday(0, &brokenList, &holiday));
    const Lines lines = nurvtest::logLines();
    // The size is asserted first because both lines are then indexed. Only the start of the first
    // is compared, as the source line number that follows changes with any edit to the library.
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[0].rfind("Program bug:nurv/busday line ", 0));
    EXPECT_EQ("ZelcdsHolidayListIsHoliday: Failed.\n", lines[1]);
}

TEST(BusinessDay, FailuresOfConventionAndCalendar) {
    TDate adjusted;
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsBusinessDay(D(2008, 12, 20), 'Z', "NONE", &adjusted));
    // 90 is the character code of 'Z'. The Failed lines trace the route of the call: by name, then
    // by list, then through the many-calendar function, where the convention is checked.
    EXPECT_EQ((Lines{"ZelcdsMultiHolidayListBusinessDay: Unrecognized bad day convention = 90.\n",
                     "ZelcdsMultiHolidayListBusinessDay: Failed.\n",
                     "ZelcdsHolidayListBusinessDay: Failed.\n", "ZelcdsBusinessDay: Failed.\n"}),
              nurvtest::logLines());
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsBusinessDay(D(2008, 12, 20), 'F', "/no/such/calendar", &adjusted));
    const Lines lines = nurvtest::logLines();
    // At least three lines must exist before end() - 3 is formed. The lines ahead of them belong
    // to the failed opening of the file and are not compared here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ((Lines{"ZelcdsHolidayListRead: Failed.\n", "ZelcdsHolidayListFromCache: Failed.\n",
                     "ZelcdsBusinessDay: Failed.\n"}),
              Lines(lines.end() - 3, lines.end()));
    // N does not resolve the name at all.
    nurvtest::clearLog();
    ASSERT_EQ(SUCCESS, ZelcdsBusinessDay(D(2008, 12, 20), 'N', "/no/such/calendar", &adjusted));
    EXPECT_EQ(D(2008, 12, 20), adjusted);
    EXPECT_TRUE(nurvtest::logLines().empty());
}

TEST(DateFwdThenAdjust, StepsThenAdjusts) {
    // 20 November plus one month is Saturday 20 December 2008, which F moves to Monday the 22nd.
    // 30 April gives Friday 30 May, already a business day, so the step keeps the day number and
    // does not jump to the month's end.
    const TDateInterval oneMonth = {1, 'M', 0};
    TDate result;
    ASSERT_EQ(SUCCESS, ZelcdsDateFwdThenAdjust(D(2008, 11, 20), &oneMonth, 'F', "NONE", &result));
    EXPECT_EQ(D(2008, 12, 22), result);
    ASSERT_EQ(SUCCESS, ZelcdsDateFwdThenAdjust(D(2008, 4, 30), &oneMonth, 'M', "NONE", &result));
    EXPECT_EQ(D(2008, 5, 30), result);
    nurvtest::clearLog();
    // A start date of 0 is refused by the forward step, so the adjustment is never reached and its
    // functions add no lines.
    EXPECT_EQ(FAILURE, ZelcdsDateFwdThenAdjust(0, &oneMonth, 'F', "NONE", &result));
    EXPECT_EQ((Lines{"ZelcdsDtFwdAny: startDate must be > 0.\n", "ZelcdsDtFwdAny: Failed.\n",
                     "ZelcdsDateFwdThenAdjust: Failed.\n"}),
              nurvtest::logLines());
}

TEST(BadDayConvention, UppercaseLettersOnly) {
    for (int conv : {'F', 'M', 'N', 'P'}) {
        nurvtest::clearLog();
        EXPECT_EQ(SUCCESS, ZelcdsBadDayConvValid("Caller", conv));
        EXPECT_TRUE(nurvtest::logLines().empty());
    }
    // A lowercase f or m gets a message that asks for uppercase, while other codes are called
    // unknown. The message starts with the name the caller passed in, and no separate Failed line
    // follows it.
    const struct {
        int conv;
        const char *line;
    } bad[] = {{'f', "Caller: Bad day convention 102 must be uppercase\n"},
               {'m', "Caller: Bad day convention 109 must be uppercase\n"},
               {'X', "Caller: unknown bad day convention 88\n"},
               {0, "Caller: unknown bad day convention 0\n"}};
    for (const auto &c : bad) {
        nurvtest::clearLog();
        EXPECT_EQ(FAILURE, ZelcdsBadDayConvValid("Caller", c.conv));
        EXPECT_EQ((Lines{c.line}), nurvtest::logLines());
    }
}

}  // namespace
