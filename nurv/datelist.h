// datelist.h -- TDateList: the counted array of dates, regular schedules, pay dates.
#ifndef NURV_DATELIST_H
#define NURV_DATELIST_H

#include <memory>

#include "nurv/intervals.h"
#include "nurv/types.h"

typedef struct {
    int fNumItems;  // 0 or more
    TDate *fArray;  // owned; null when fNumItems is 0
} TDateList;

TDateList *ZelcdsNewEmptyDateList(int numItems);
TDateList *ZelcdsNewDateListFromDates(const TDate *dates, int numItems);
TDateList *ZelcdsCopyDateList(const TDateList *dateList);
void ZelcdsFreeDateList(TDateList *dateList);

// From startDate to endDate, both included, by interval; the short stub is the
// last period when stubAtEnd is true, else the first.
TDateList *ZelcdsNewDateList(TDate startDate, TDate endDate, const TDateInterval *interval,
                             int stubAtEnd);
// As ZelcdsNewDateList without the start date: the end date of every period.
TDateList *ZelcdsNewPayDates(TDate startDate, TDate endDate, const TDateInterval *interval,
                             int stubAtEnd);

struct ZelcdsDateListDeleter {
    void operator()(TDateList *p) const { ZelcdsFreeDateList(p); }
};
using ZelcdsDateListPtr = std::unique_ptr<TDateList, ZelcdsDateListDeleter>;

#endif
