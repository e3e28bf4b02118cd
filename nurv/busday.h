// busday.h -- holiday calendars, the process-wide calendar cache, business days.
//
// A calendar is a weekend mask plus a strictly increasing list of holidays that
// fall on working weekdays.  Calendars are named: "NONE" (Saturday and Sunday
// off), "NO_WEEKENDS" (every day a business day) or the path of a holiday file,
// read once and kept for the life of the process.  Lists handed out by the
// cache belong to it and must not be freed.
#ifndef NURV_BUSDAY_H
#define NURV_BUSDAY_H

#include <memory>

#include "nurv/datelist.h"
#include "nurv/intervals.h"
#include "nurv/types.h"

// Weekend bits, indexed by TDate mod 7 (0 = Monday).
#define ZELCDS_WEEKEND_MONDAY    1
#define ZELCDS_WEEKEND_TUESDAY   2
#define ZELCDS_WEEKEND_WEDNESDAY 4
#define ZELCDS_WEEKEND_THURSDAY  8
#define ZELCDS_WEEKEND_FRIDAY    16
#define ZELCDS_WEEKEND_SATURDAY  32
#define ZELCDS_WEEKEND_SUNDAY    64
#define ZELCDS_WEEKEND_STANDARD  96
#define ZELCDS_WEEKEND_ALL_DAYS  127  // refused: no business day would remain

// Bad-day conventions: the character codes themselves.
#define ZELCDS_BAD_DAY_FOLLOW   'F'
#define ZELCDS_BAD_DAY_MODIFIED 'M'
#define ZELCDS_BAD_DAY_PREVIOUS 'P'
#define ZELCDS_BAD_DAY_NONE     'N'

// Names of the built-in calendars (matched without regard to case).
#define ZELCDS_HOLIDAY_NONE        "NONE"
#define ZELCDS_HOLIDAY_NO_WEEKENDS "NO_WEEKENDS"

typedef struct {
    TDateList *dateList;  // owned; holidays strictly increasing, none on a weekend day
    int weekends;         // weekend bit mask
} THolidayList;

typedef struct THolidayCacheEntry_ {
    char *name;                 // owned copy
    THolidayList *holidayList;  // owned
    struct THolidayCacheEntry_ *next;
} THolidayCacheEntry;

THolidayList *ZelcdsHolidayListRead(const char *fileName);
// dates may be null; weekend-day dates are dropped from the copy.
THolidayList *ZelcdsHolidayListNewGeneral(const TDateList *dates, int weekends);
void ZelcdsFreeHolidayList(THolidayList *holidayList);

THolidayList *ZelcdsHolidayListFromCache(const char *name);
// Ownership of holidayList passes to the cache, also on failure.
int ZelcdsHolidayListAddToCache(const char *name, THolidayList *holidayList);
// The calendar cached under name, holidayList added under it first when the
// name is new (else freed); never reads a file.  Ownership of holidayList
// passes to the cache, also on failure.  For callers that key calendars by
// their contents: they compare what comes back with what they gave.
const THolidayList *ZelcdsHolidayListShare(const char *name, THolidayList *holidayList);
// Ownership of holidayList passes to the entry, also on failure.
THolidayCacheEntry *ZelcdsNewHoliday(THolidayList *holidayList, const char *name);
void ZelcdsFreeHoliday(THolidayCacheEntry *entry);  // the one entry, not its successors

int ZelcdsHolidayListIsHoliday(TDate date, const THolidayList *holidayList, int *isHoliday);
int ZelcdsHolidayListIsBusinessDay(TDate date, const THolidayList *holidayList, int *isBusinessDay);
int ZelcdsIsBusinessDay(TDate date, const char *holidayFile, int *isBusinessDay);

int ZelcdsBusinessDay(TDate date, int badDayConv, const char *holidayFile, TDate *adjDate);
// ZelcdsBusinessDay on a calendar already looked up (null where the look-up
// failed), with the same result and log lines: for callers adjusting many dates.
int ZelcdsBusinessDayWithList(TDate date, int badDayConv, const THolidayList *holidayList,
                              TDate *adjDate);
int ZelcdsHolidayListBusinessDay(TDate date, int badDayConv, const THolidayList *holidayList,
                                 TDate *adjDate);
// A business day of every one of the numLists calendars.
int ZelcdsMultiHolidayListBusinessDay(TDate date, int badDayConv, int numLists,
                                      const THolidayList *const *holidayLists, TDate *adjDate);
// Every date of a list to a business day, in place; 'N' leaves the list and
// skips the lookup.
int ZelcdsDateListBusDayAdj(TDateList *dateList, int badDayConv, const char *holidayFile);
int ZelcdsDateFwdThenAdjust(TDate date, const TDateInterval *interval, int badDayConv,
                            const char *holidayFile, TDate *adjDate);

// Accepts F, M, N and P; otherwise logs under routine that the letter must be
// upper case or is unknown, and gives FAILURE.
int ZelcdsBadDayConvValid(const char *routine, int badDayConv);

// Owning guard for a calendar that is not (yet) in the cache.
struct ZelcdsHolidayListDeleter {
    void operator()(THolidayList *p) const { ZelcdsFreeHolidayList(p); }
};
using ZelcdsHolidayListPtr = std::unique_ptr<THolidayList, ZelcdsHolidayListDeleter>;

#endif
