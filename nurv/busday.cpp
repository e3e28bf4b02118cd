// busday.cpp -- holiday calendars, the process-wide calendar cache and business days.
//
// Owns the holiday-file reader, the cache of named calendars (with the built-in
// "NONE" and "NO_WEEKENDS"), the business-day tests and the F/M/P/N rules on
// one or several calendars.  A weekend mask that leaves no business day is
// refused wherever a calendar is built, so the day-by-day walks always end.
// Any number of threads may look calendars up at once: lookups read an
// immutable index without a lock; adding a calendar takes a mutex.
#include "nurv/busday.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>
#include <vector>

#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rootfind.h"

namespace {

constexpr int kFirstFileDate = 16010102;  // leading integers below this are not dates
constexpr int kLineBuffer = 256;

struct FileCloser {
    void operator()(TFile *f) const { ZelcdsFclose(f); }
};
using FilePtr = std::unique_ptr<TFile, FileCloser>;

struct HolidayEntryDeleter {
    void operator()(THolidayCacheEntry *p) const { ZelcdsFreeHoliday(p); }
};
using HolidayEntryPtr = std::unique_ptr<THolidayCacheEntry, HolidayEntryDeleter>;

// The entries are linked under the mutex; lookups read the latest published
// index instead, so they take no lock.  Entries and indexes are never freed
// while the process runs: a thread may still hold a calendar (or be walking
// an index) that a replacement has just superseded.
struct CacheIndex {
    std::vector<const THolidayCacheEntry *> entries;  // newest first
};
struct HolidayCache {
    std::mutex mutex;
    THolidayCacheEntry *head = nullptr;     // live entries, newest first
    THolidayCacheEntry *retired = nullptr;  // entries replaced under their name
    std::vector<std::unique_ptr<const CacheIndex>> indexes;
    std::atomic<const CacheIndex *> index{nullptr};  // null until the built-ins exist
};

HolidayCache &holidayCache() {
    static HolidayCache *cache = new HolidayCache;
    return *cache;
}

struct WeekendKeyword {
    const char *text;
    int bit;
    bool sets;
};
constexpr WeekendKeyword kKeywords[] = {
    {"# MONDAY_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_MONDAY, true},
    {"# TUESDAY_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_TUESDAY, true},
    {"# WEDNESDAY_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_WEDNESDAY, true},
    {"# THURSDAY_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_THURSDAY, true},
    {"# FRIDAY_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_FRIDAY, true},
    {"# SATURDAY_NOT_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_SATURDAY, false},
    {"# SUNDAY_NOT_ALWAYS_HOLIDAY", ZELCDS_WEEKEND_SUNDAY, false},
};

int weekdayOf(TDate date) { return ((date % 7) + 7) % 7; }

bool isWeekend(TDate date, int weekends) { return ((weekends >> weekdayOf(date)) & 1) != 0; }

bool isBuiltinName(const char *name) {
    return strcasecmp(name, ZELCDS_HOLIDAY_NONE) == 0 ||
           strcasecmp(name, ZELCDS_HOLIDAY_NO_WEEKENDS) == 0;
}

// A mask must name weekdays only and leave at least one of them a business day.
bool weekendMaskUsable(const char *routine, int weekends) {
    if ((weekends & ~ZELCDS_WEEKEND_ALL_DAYS) != 0) {
        ZelcdsErrLog("%s: Weekend mask (%d) has bits beyond Sunday.\n", routine, weekends);
        return false;
    }
    if (weekends == ZELCDS_WEEKEND_ALL_DAYS) {
        ZelcdsErrLog("%s: Weekend mask (%d) makes every day a holiday; no business day is left.\n",
                     routine, weekends);
        return false;
    }
    return true;
}

// The decimal integer a holiday-file line starts with (blanks allowed), or 0.
long long leadingInteger(const char *line) {
    while (*line == ' ' || *line == '\t') ++line;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*line)); ++line) {
        value = value * 10 + (*line - '0');
        if (value > 1000000000000LL) break;  // far past any date; stop before overflow
    }
    return value;
}

// Checks strict increase and drops weekend-day dates, packing the rest to the front.
int verifyHolidayList(THolidayList *hl) {
    static const char routine[] = "verifyHolidayList";
    TDateList *dl = hl->dateList;
    TDate lastDate = 0;
    int kept = 0;
    for (int i = 0; i < dl->fNumItems; ++i) {
        const TDate date = dl->fArray[i];
        if (date <= lastDate) {
            ZelcdsErrLog("%s: Dates are not in strictly increasing order.\n", routine);
            ZelcdsErrLog("    [%ld] = %s; LastDate = %s.\n", static_cast<long>(i),
                         ZelcdsFormatDate(date), ZelcdsFormatDate(lastDate));
            return ZelcdsErrLogFailed(routine);
        }
        lastDate = date;
        if (!isWeekend(date, hl->weekends)) dl->fArray[kept++] = date;
    }
    dl->fNumItems = kept;
    return SUCCESS;
}

int checkHolidayList(const char *routine, const THolidayList *hl) {
    if (hl == nullptr) {
        ZelcdsErrLog("%s: hl is NULL.\n", routine);
        return FAILURE;
    }
    if (hl->dateList == nullptr ||
        (hl->dateList->fNumItems > 0 && hl->dateList->fArray == nullptr)) {
        ZelcdsErrLogProgramBug("nurv/busday", __LINE__);
        return FAILURE;
    }
    return SUCCESS;
}

// Index of the first holiday at or beyond date in the direction, or -1 for none.
int findFirstHolidayIdx(TDate date, const TDateList *dl, int direction, int *index) {
    static const char routine[] = "findFirstHolidayIdx";
    const int n = dl->fNumItems;
    if (n == 0) {
        *index = -1;
        return SUCCESS;
    }
    const TDate *a = dl->fArray;
    int lower, upper;
    // The list was verified when it was built, so the search that skips the
    // order check is the one to use; no process-wide switch is touched.
    if (ZelcdsBSearchLongFast(date, a, sizeof(TDate), n, &lower, &upper) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    if (direction > 0) {
        if (a[lower] >= date)
            *index = lower;
        else if (a[upper] >= date)
            *index = upper;
        else
            *index = -1;
    } else {
        if (a[upper] <= date)
            *index = upper;
        else if (a[lower] <= date)
            *index = lower;
        else
            *index = -1;
    }
    return SUCCESS;
}

// The date itself when it is a business day, else the next one in the direction.
int getNextBusDate(TDate date, int direction, const THolidayList *hl, TDate *result) {
    static const char routine[] = "getNextBusDate";
    if (!weekendMaskUsable(routine, hl->weekends)) return ZelcdsErrLogFailed(routine);
    const TDateList *dl = hl->dateList;
    int index = -1;
    if (findFirstHolidayIdx(date, dl, direction, &index) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    TDate day = date;
    for (;;) {
        const bool holiday = index >= 0 && index < dl->fNumItems && dl->fArray[index] == day;
        if (!holiday && !isWeekend(day, hl->weekends)) break;
        if (holiday) index += direction;
        if ((direction > 0 && day == INT32_MAX) || (direction < 0 && day == INT32_MIN)) {
            ZelcdsErrLog("%s: No business day within the range of dates.\n", routine);
            return ZelcdsErrLogFailed(routine);
        }
        day += direction;
    }
    *result = day;
    return SUCCESS;
}

// How far a walk from a date may go over weekends alone: a usable mask leaves
// a business day in every seven, so six steps reach it.
constexpr int kLongestWeekend = 6;

// Whether getNextBusDate's walk from date in the direction meets no holiday:
// the holiday it would watch for first lies more than a weekend away.  On a
// non-empty list the search cannot fail.
bool noHolidayWithinWeekend(TDate date, int direction, const TDateList *dl) {
    if (dl->fNumItems == 0) return true;
    int index = -1;
    findFirstHolidayIdx(date, dl, direction, &index);
    if (index < 0) return true;
    const long long gap = (static_cast<long long>(dl->fArray[index]) - date) * direction;
    return gap > kLongestWeekend;
}

// Days from each weekday to the nearest business day forward and backward,
// for every weekend mask that leaves one: the walk over weekends, done at
// compile time.
struct WeekendSkips {
    int8_t forward[ZELCDS_WEEKEND_ALL_DAYS][7];
    int8_t backward[ZELCDS_WEEKEND_ALL_DAYS][7];
};
constexpr WeekendSkips makeWeekendSkips() {
    WeekendSkips skips{};
    for (int mask = 0; mask < ZELCDS_WEEKEND_ALL_DAYS; ++mask) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            int8_t ahead = 0, behind = 0;
            while ((mask >> ((weekday + ahead) % 7)) & 1) ++ahead;
            while ((mask >> ((weekday + 7 - behind) % 7)) & 1) ++behind;
            skips.forward[mask][weekday] = ahead;
            skips.backward[mask][weekday] = behind;
        }
    }
    return skips;
}
constexpr WeekendSkips kWeekendSkips = makeWeekendSkips();
static_assert(kWeekendSkips.forward[ZELCDS_WEEKEND_STANDARD][5] == 2 &&
                  kWeekendSkips.backward[ZELCDS_WEEKEND_STANDARD][6] == 2 &&
                  kWeekendSkips.forward[ZELCDS_WEEKEND_STANDARD][4] == 0,
              "Saturday goes to Monday, Sunday back to Friday");
static_assert(kWeekendSkips.forward[126][1] == kLongestWeekend, "a six-day weekend");

// The business day getNextBusDate finds from a positive date when no holiday
// is met: the weekend mask (one that leaves a business day) alone decides.
TDate nextNonWeekend(TDate date, int direction, int weekends) {
    const int weekday = static_cast<int>(static_cast<unsigned>(date) % 7u);
    return direction > 0 ? date + kWeekendSkips.forward[weekends][weekday]
                         : date - kWeekendSkips.backward[weekends][weekday];
}

// Modified following once the following business day has moved off the date:
// the date is in that day's month exactly when its day of the month exceeds
// the days moved; otherwise the previous business day.  Kept out of line, so
// that the common case takes no local record.
[[gnu::noinline]] bool modifiedFromFollowing(TDate date, TDate following, const THolidayList *hl,
                                             TDate *adjDate) {
    TMonthDayYear mdy;
    if (ZelcdsDateToMDY(following, &mdy) != SUCCESS) return false;
    if (mdy.day > following - date) {
        *adjDate = following;
        return true;
    }
    if (!noHolidayWithinWeekend(date, -1, hl->dateList)) return false;
    *adjDate = nextNonWeekend(date, -1, hl->weekends);
    return true;
}

// The F, P or M adjustment on one calendar for a date whose walks meet no
// holiday: the general walk's answer without its search and conversions.
// False, having done nothing, wherever that walk could log or meet a holiday,
// so that the caller takes the general path.
bool weekendOnlyAdjust(TDate date, int badDayConv, const THolidayList *hl, TDate *adjDate) {
    if (badDayConv != ZELCDS_BAD_DAY_FOLLOW && badDayConv != ZELCDS_BAD_DAY_PREVIOUS &&
        badDayConv != ZELCDS_BAD_DAY_MODIFIED)
        return false;
    // Far from both ends of a TDate, and late enough that every date converts.
    if (date <= kLongestWeekend || date >= INT32_MAX - kLongestWeekend) return false;
    const int weekends = hl->weekends;
    if (weekends < 0 || weekends >= ZELCDS_WEEKEND_ALL_DAYS) return false;  // logged there
    const TDateList *dl = hl->dateList;
    if (dl == nullptr || (dl->fNumItems > 0 && dl->fArray == nullptr)) return false;
    const int direction = badDayConv == ZELCDS_BAD_DAY_PREVIOUS ? -1 : 1;
    if (!noHolidayWithinWeekend(date, direction, dl)) return false;
    const TDate moved = nextNonWeekend(date, direction, weekends);
    if (badDayConv != ZELCDS_BAD_DAY_MODIFIED || moved == date) {
        *adjDate = moved;
        return true;
    }
    return modifiedFromFollowing(date, moved, hl, adjDate);
}

// A business day of every calendar: after a move by calendar k > 0 the earlier
// ones are asked again; a move by the first calendar goes on with the second.
int getNextBusDateMulti(TDate date, int direction, int numLists, const THolidayList *const *lists,
                        TDate *result) {
    static const char routine[] = "getNextBusDateMulti";
    int combined = 0;
    for (int i = 0; i < numLists; ++i) combined |= lists[i]->weekends;
    if (numLists > 1 && (combined & ZELCDS_WEEKEND_ALL_DAYS) == ZELCDS_WEEKEND_ALL_DAYS) {
        ZelcdsErrLog(
            "%s: The calendars' weekends (combined mask %d) leave no common business day.\n",
            routine, combined);
        return ZelcdsErrLogFailed(routine);
    }
    TDate day = date;
    int i = 0;
    while (i < numLists) {
        TDate moved = day;
        if (getNextBusDate(day, direction, lists[i], &moved) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        if (moved != day) {
            day = moved;
            i = (i == 0) ? 1 : 0;
        } else {
            ++i;
        }
    }
    *result = day;
    return SUCCESS;
}

// In the linked entries; the caller holds the mutex.
THolidayCacheEntry *findEntry(HolidayCache &cache, const char *name,
                              THolidayCacheEntry **previous) {
    THolidayCacheEntry *prev = nullptr;
    for (THolidayCacheEntry *e = cache.head; e != nullptr; prev = e, e = e->next) {
        if (strcasecmp(e->name, name) == 0) {
            if (previous) *previous = prev;
            return e;
        }
    }
    return nullptr;
}

// In the published index; no lock.
THolidayList *lookUp(const HolidayCache &cache, const char *name) {
    const CacheIndex *index = cache.index.load(std::memory_order_acquire);
    if (index == nullptr) return nullptr;
    for (const THolidayCacheEntry *e : index->entries) {
        if (strcasecmp(e->name, name) == 0) return e->holidayList;
    }
    return nullptr;
}

void publish(HolidayCache &cache) {
    auto index = std::make_unique<CacheIndex>();
    for (const THolidayCacheEntry *e = cache.head; e != nullptr; e = e->next)
        index->entries.push_back(e);
    cache.index.store(index.get(), std::memory_order_release);
    cache.indexes.push_back(std::move(index));
}

// The caller holds the mutex.
int makeBuiltins(HolidayCache &cache) {
    if (cache.index.load(std::memory_order_relaxed) != nullptr) return SUCCESS;
    struct Builtin {
        const char *name;
        int weekends;
    };
    // Added in reverse so that "NONE" ends up first.
    const Builtin builtins[] = {{ZELCDS_HOLIDAY_NO_WEEKENDS, 0},
                                {ZELCDS_HOLIDAY_NONE, ZELCDS_WEEKEND_STANDARD}};
    for (const Builtin &b : builtins) {
        if (findEntry(cache, b.name, nullptr) != nullptr)
            continue;  // left by an earlier, failed attempt
        THolidayList *hl = ZelcdsHolidayListNewGeneral(nullptr, b.weekends);
        if (hl == nullptr) return FAILURE;
        THolidayCacheEntry *entry = ZelcdsNewHoliday(hl, b.name);
        if (entry == nullptr) return FAILURE;
        entry->next = cache.head;
        cache.head = entry;
    }
    publish(cache);
    return SUCCESS;
}

int ensureBuiltins(HolidayCache &cache) {
    if (cache.index.load(std::memory_order_acquire) != nullptr) return SUCCESS;
    std::lock_guard<std::mutex> lock(cache.mutex);
    return makeBuiltins(cache);
}

// ZelcdsHolidayListAddToCache with the mutex held.
int addToCache(HolidayCache &cache, const char *name, THolidayList *holidayList) {
    static const char routine[] = "ZelcdsHolidayListAddToCache";
    HolidayEntryPtr entry(ZelcdsNewHoliday(holidayList, name));
    if (!entry) return ZelcdsErrLogFailed(routine);
    // The built-ins must exist before anything can be added, or an early add
    // could take their names.
    if (makeBuiltins(cache) != SUCCESS) return ZelcdsErrLogFailed(routine);
    THolidayCacheEntry *previous = nullptr;
    if (THolidayCacheEntry *old = findEntry(cache, name, &previous)) {
        if (isBuiltinName(old->name)) {
            ZelcdsErrLog("%s: Attempt to over-write standard holiday %s\n", routine, name);
            return ZelcdsErrLogFailed(routine);
        }
        (previous ? previous->next : cache.head) = old->next;
        old->next = cache.retired;
        cache.retired = old;
    }
    entry->next = cache.head;
    cache.head = entry.release();
    publish(cache);
    return SUCCESS;
}

}  // namespace

THolidayList *ZelcdsHolidayListNewGeneral(const TDateList *dates, int weekends) {
    static const char routine[] = "ZelcdsHolidayListNewGeneral";
    if (!weekendMaskUsable(routine, weekends)) return ZelcdsErrLogFailedNull(routine);
    if (dates != nullptr && dates->fNumItems > 0 && dates->fArray == nullptr) {
        ZelcdsErrLogProgramBug("nurv/busday", __LINE__);
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsHolidayListPtr hl(ZelcdsNewZeroed<THolidayList>());
    if (!hl) return ZelcdsErrLogFailedNull(routine);
    hl->dateList = dates != nullptr ? ZelcdsCopyDateList(dates) : ZelcdsNewEmptyDateList(0);
    if (hl->dateList == nullptr) return ZelcdsErrLogFailedNull(routine);
    hl->weekends = weekends;
    if (verifyHolidayList(hl.get()) != SUCCESS) return ZelcdsErrLogFailedNull(routine);
    return hl.release();
}

void ZelcdsFreeHolidayList(THolidayList *holidayList) {
    if (holidayList == nullptr) return;
    ZelcdsFreeDateList(holidayList->dateList);
    ZelcdsFreeSafe(holidayList);
}

THolidayList *ZelcdsHolidayListRead(const char *fileName) {
    static const char routine[] = "ZelcdsHolidayListRead";
    if (fileName == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    auto fail = [&]() -> THolidayList * { return ZelcdsErrLogFailedNull(routine); };
    char line[kLineBuffer];

    // First pass: how many dates to make room for.
    FilePtr file(ZelcdsFopen(fileName, ZELCDS_FOPEN_READ));
    if (!file) {
        ZelcdsErrLog("%s: Couldn't open file %s.\n", routine, fileName);
        return fail();
    }
    long long numCounted = 0;
    while (ZelcdsFgets(line, file.get()) == SUCCESS)
        if (leadingInteger(line) >= kFirstFileDate) ++numCounted;
    file.reset(ZelcdsFopen(fileName, ZELCDS_FOPEN_READ));
    if (!file) {
        ZelcdsErrLog("%s: Couldn't open file %s twice.\n", routine, fileName);
        return fail();
    }
    if (numCounted > INT32_MAX) {
        ZelcdsErrLog("%s: Too many dates in file %s.\n", routine, fileName);
        return fail();
    }
    ZelcdsDateListPtr dates(ZelcdsNewEmptyDateList(static_cast<int>(numCounted)));
    if (!dates) return fail();

    // Second pass: keywords and dates.
    int weekends = ZELCDS_WEEKEND_STANDARD;
    int numRead = 0;
    while (ZelcdsFgets(line, file.get()) == SUCCESS) {
        if (line[0] == '#') {
            for (const WeekendKeyword &k : kKeywords) {
                if (strncasecmp(line, k.text, std::strlen(k.text)) == 0)
                    weekends = k.sets ? (weekends | k.bit) : (weekends & ~k.bit);
            }
            continue;
        }
        const long long value = leadingInteger(line);
        if (value < kFirstFileDate) continue;
        if (numRead >= dates->fNumItems) {
            ZelcdsErrLog("%s: More dates on second scan of file %s.\n", routine, fileName);
            return fail();
        }
        const TMonthDayYear mdy = {static_cast<int>((value % 10000) / 100),
                                   static_cast<int>(value % 100),
                                   static_cast<int>(std::min<long long>(value / 10000, INT32_MAX))};
        TDate date;
        if (ZelcdsMDYToDate(&mdy, &date) != SUCCESS) {
            ZelcdsErrLog("%s: invalid date: %s", routine, line);
            return fail();
        }
        if (numRead > 0 && date <= dates->fArray[numRead - 1]) {
            ZelcdsErrLog("%s: Date out of order: %s", routine, line);
            return fail();
        }
        dates->fArray[numRead++] = date;
    }
    if (numRead == 0 && weekends == ZELCDS_WEEKEND_STANDARD) {
        ZelcdsErrLog("%s: No holiday information found in %s.\n", routine, fileName);
        ZelcdsErrLog("   Either week-end information or dates must be provided.\n");
        return fail();
    }
    if (numRead < dates->fNumItems) {
        ZelcdsErrLog("%s: Less dates on second scan of file %s\n", routine, fileName);
        return fail();
    }
    file.reset();
    THolidayList *hl = ZelcdsHolidayListNewGeneral(dates.get(), weekends);
    if (hl == nullptr) return fail();
    return hl;
}

THolidayCacheEntry *ZelcdsNewHoliday(THolidayList *holidayList, const char *name) {
    static const char routine[] = "ZelcdsNewHoliday";
    ZelcdsHolidayListPtr owned(holidayList);
    if (holidayList == nullptr || name == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    HolidayEntryPtr entry(ZelcdsNewZeroed<THolidayCacheEntry>());
    if (!entry) return ZelcdsErrLogFailedNull(routine);
    entry->holidayList = owned.release();
    entry->name = ZelcdsStringDuplicate(name);
    if (entry->name == nullptr) return ZelcdsErrLogFailedNull(routine);
    return entry.release();
}

void ZelcdsFreeHoliday(THolidayCacheEntry *entry) {
    if (entry == nullptr) return;
    ZelcdsFreeHolidayList(entry->holidayList);
    ZelcdsFreeSafe(entry->name);
    ZelcdsFreeSafe(entry);
}

int ZelcdsHolidayListAddToCache(const char *name, THolidayList *holidayList) {
    HolidayCache &cache = holidayCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return addToCache(cache, name, holidayList);
}

const THolidayList *ZelcdsHolidayListShare(const char *name, THolidayList *holidayList) {
    static const char routine[] = "ZelcdsHolidayListShare";
    ZelcdsHolidayListPtr owned(holidayList);
    if (name == nullptr || holidayList == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    HolidayCache &cache = holidayCache();
    if (ensureBuiltins(cache) != SUCCESS) return ZelcdsErrLogFailedNull(routine);
    if (const THolidayList *hl = lookUp(cache, name)) return hl;
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (const THolidayList *hl = lookUp(cache, name)) return hl;
    if (addToCache(cache, name, owned.release()) != SUCCESS) return ZelcdsErrLogFailedNull(routine);
    return holidayList;
}

THolidayList *ZelcdsHolidayListFromCache(const char *name) {
    static const char routine[] = "ZelcdsHolidayListFromCache";
    if (name == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    HolidayCache &cache = holidayCache();
    if (ensureBuiltins(cache) != SUCCESS) return ZelcdsErrLogFailedNull(routine);
    if (THolidayList *hl = lookUp(cache, name)) return hl;
    // Read under the mutex, so that threads asking for the same new calendar
    // at once read its file once.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (THolidayList *hl = lookUp(cache, name)) return hl;
    THolidayList *hl = ZelcdsHolidayListRead(name);
    if (hl == nullptr || addToCache(cache, name, hl) != SUCCESS)
        return ZelcdsErrLogFailedNull(routine);
    return hl;
}

int ZelcdsHolidayListIsHoliday(TDate date, const THolidayList *holidayList, int *isHoliday) {
    static const char routine[] = "ZelcdsHolidayListIsHoliday";
    if (checkHolidayList(routine, holidayList) != SUCCESS) return ZelcdsErrLogFailed(routine);
    if (isHoliday == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    const TDateList *dl = holidayList->dateList;
    *isHoliday = std::binary_search(dl->fArray, dl->fArray + dl->fNumItems, date) ? 1 : 0;
    return SUCCESS;
}

int ZelcdsHolidayListIsBusinessDay(TDate date, const THolidayList *holidayList,
                                   int *isBusinessDay) {
    static const char routine[] = "ZelcdsHolidayListIsBusinessDay";
    if (checkHolidayList(routine, holidayList) != SUCCESS) return ZelcdsErrLogFailed(routine);
    if (isBusinessDay == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    if (isWeekend(date, holidayList->weekends)) {
        *isBusinessDay = 0;
        return SUCCESS;
    }
    int holiday;
    if (ZelcdsHolidayListIsHoliday(date, holidayList, &holiday) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *isBusinessDay = holiday ? 0 : 1;
    return SUCCESS;
}

int ZelcdsIsBusinessDay(TDate date, const char *holidayFile, int *isBusinessDay) {
    static const char routine[] = "ZelcdsIsBusinessDay";
    const THolidayList *hl = ZelcdsHolidayListFromCache(holidayFile);
    if (hl == nullptr || ZelcdsHolidayListIsBusinessDay(date, hl, isBusinessDay) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsMultiHolidayListBusinessDay(TDate date, int badDayConv, int numLists,
                                      const THolidayList *const *holidayLists, TDate *adjDate) {
    static const char routine[] = "ZelcdsMultiHolidayListBusinessDay";
    if (adjDate == nullptr || numLists < 0 || (numLists > 0 && holidayLists == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    for (int i = 0; i < numLists; ++i)
        if (checkHolidayList(routine, holidayLists[i]) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
    if (numLists == 1 && weekendOnlyAdjust(date, badDayConv, holidayLists[0], adjDate))
        return SUCCESS;

    switch (badDayConv) {
        case ZELCDS_BAD_DAY_NONE:
            *adjDate = date;
            return SUCCESS;
        case ZELCDS_BAD_DAY_FOLLOW:
        case ZELCDS_BAD_DAY_PREVIOUS: {
            const int direction = badDayConv == ZELCDS_BAD_DAY_FOLLOW ? 1 : -1;
            if (getNextBusDateMulti(date, direction, numLists, holidayLists, adjDate) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            return SUCCESS;
        }
        case ZELCDS_BAD_DAY_MODIFIED: {
            TDate following;
            if (getNextBusDateMulti(date, 1, numLists, holidayLists, &following) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            TMonthDayYear from, to;
            if (ZelcdsDateToMDY(date, &from) != SUCCESS ||
                ZelcdsDateToMDY(following, &to) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            if (from.month == to.month) {
                *adjDate = following;
                return SUCCESS;
            }
            if (getNextBusDateMulti(date, -1, numLists, holidayLists, adjDate) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            return SUCCESS;
        }
        default:
            ZelcdsErrLog("%s: Unrecognized bad day convention = %ld.\n", routine,
                         static_cast<long>(badDayConv));
            return ZelcdsErrLogFailed(routine);
    }
}

int ZelcdsHolidayListBusinessDay(TDate date, int badDayConv, const THolidayList *holidayList,
                                 TDate *adjDate) {
    static const char routine[] = "ZelcdsHolidayListBusinessDay";
    if (ZelcdsMultiHolidayListBusinessDay(date, badDayConv, 1, &holidayList, adjDate) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsBusinessDay(TDate date, int badDayConv, const char *holidayFile, TDate *adjDate) {
    static const char routine[] = "ZelcdsBusinessDay";
    if (adjDate == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    if (badDayConv == ZELCDS_BAD_DAY_NONE) {
        *adjDate = date;
        return SUCCESS;
    }
    return ZelcdsBusinessDayWithList(date, badDayConv, ZelcdsHolidayListFromCache(holidayFile),
                                     adjDate);
}

int ZelcdsBusinessDayWithList(TDate date, int badDayConv, const THolidayList *holidayList,
                              TDate *adjDate) {
    static const char routine[] = "ZelcdsBusinessDay";
    if (badDayConv == ZELCDS_BAD_DAY_NONE) {
        *adjDate = date;
        return SUCCESS;
    }
    if (holidayList != nullptr && adjDate != nullptr &&
        weekendOnlyAdjust(date, badDayConv, holidayList, adjDate))
        return SUCCESS;
    if (holidayList == nullptr ||
        ZelcdsHolidayListBusinessDay(date, badDayConv, holidayList, adjDate) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsDateFwdThenAdjust(TDate date, const TDateInterval *interval, int badDayConv,
                            const char *holidayFile, TDate *adjDate) {
    static const char routine[] = "ZelcdsDateFwdThenAdjust";
    TDate moved;
    if (ZelcdsDtFwdAny(date, interval, &moved) != SUCCESS ||
        ZelcdsBusinessDay(moved, badDayConv, holidayFile, adjDate) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsBadDayConvValid(const char *routine, int badDayConv) {
    switch (badDayConv) {
        case 'F':
        case 'M':
        case 'N':
        case 'P':
            return SUCCESS;
        case 'f':
        case 'm':
        case 'n':
        case 'p':
            ZelcdsErrLog("%s: Bad day convention %ld must be uppercase\n", routine,
                         static_cast<long>(badDayConv));
            return FAILURE;
        default:
            ZelcdsErrLog("%s: unknown bad day convention %ld\n", routine,
                         static_cast<long>(badDayConv));
            return FAILURE;
    }
}

int ZelcdsDateListBusDayAdj(TDateList *dateList, int badDayConv, const char *holidayFile) {
    static const char routine[] = "ZelcdsDateListBusDayAdj";
    if (dateList == nullptr || (dateList->fNumItems > 0 && dateList->fArray == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        ZelcdsErrLog(" %s: Failed.\n", routine);
        return FAILURE;
    }
    if (badDayConv == ZELCDS_BAD_DAY_NONE) return SUCCESS;
    // Looked up once, as ZelcdsBusinessDay would for the first date; its
    // failure ends the list there either way.
    const THolidayList *holidayList =
        dateList->fNumItems > 0 ? ZelcdsHolidayListFromCache(holidayFile) : nullptr;
    for (int i = 0; i < dateList->fNumItems; ++i) {
        if (ZelcdsBusinessDayWithList(dateList->fArray[i], badDayConv, holidayList,
                                      &dateList->fArray[i]) != SUCCESS) {
            ZelcdsErrLog(" %s: Failed.\n", routine);
            return FAILURE;
        }
    }
    return SUCCESS;
}
