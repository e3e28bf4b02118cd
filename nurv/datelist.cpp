// datelist.cpp -- TDateList records, regular schedules with a short stub, pay dates.
//
// Every schedule date is the start (or end) date stepped by a whole multiple of
// the interval, so month-end clipping never accumulates.  Merging, truncating
// and the risky time lines of the CDS model live in cxdatelist.
#include "nurv/datelist.h"

#include <cstring>

#include "nurv/busday.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"

TDateList *ZelcdsNewEmptyDateList(int numItems) {
    static const char routine[] = "ZelcdsNewEmptyDateList";
    if (numItems < 0) {
        ZelcdsErrLog("%s: # dates (%d) must be >= 0.\n", routine, numItems);
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    ZelcdsDateListPtr list(static_cast<TDateList *>(ZelcdsMallocSafe(sizeof(TDateList))));
    if (!list) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    if (numItems > 0) {
        list->fArray = static_cast<TDate *>(ZelcdsMallocSafe(sizeof(TDate) * static_cast<uint64_t>(numItems)));
        if (list->fArray == nullptr) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
    }
    list->fNumItems = numItems;
    return list.release();
}

TDateList *ZelcdsNewDateListFromDates(const TDate *dates, int numItems) {
    static const char routine[] = "ZelcdsNewDateListFromDates";
    if (dates == nullptr && numItems > 0) {
        ZelcdsErrLogNullInputs(routine);
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    TDateList *list = ZelcdsNewEmptyDateList(numItems);
    if (list == nullptr) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    if (numItems > 0) std::memcpy(list->fArray, dates, sizeof(TDate) * static_cast<size_t>(numItems));
    return list;
}

TDateList *ZelcdsCopyDateList(const TDateList *dateList) {
    static const char routine[] = "ZelcdsCopyDateList";
    if (dateList == nullptr) {
        ZelcdsErrLog("%s: Cannot copy NULL TDateList.\n", routine);
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    if (dateList->fNumItems > 0 && dateList->fArray == nullptr) {
        ZelcdsErrLogProgramBug("nurv/datelist", __LINE__);
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    TDateList *copy = ZelcdsNewDateListFromDates(dateList->fArray, dateList->fNumItems);
    if (copy == nullptr) ZelcdsErrLogFailed(routine);
    return copy;
}

void ZelcdsFreeDateList(TDateList *dateList) {
    if (dateList == nullptr) return;
    ZelcdsFreeSafe(dateList->fArray);
    ZelcdsFreeSafe(dateList);
}

TDateList *ZelcdsNewDateList(TDate startDate, TDate endDate, const TDateInterval *interval,
                             int stubAtEnd) {
    static const char routine[] = "ZelcdsNewDateList";
    if (interval == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    if (!ZELCDS_REQUIRE(interval->prd != INT32_MIN)) {  // negated below
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    // Count from the date the regular periods are anchored on.
    const TDate anchor = stubAtEnd ? startDate : endDate;
    const TDate target = stubAtEnd ? endDate : startDate;
    TDateInterval step = *interval;
    if (!stubAtEnd) step.prd = -step.prd;
    int numIntervals, extraDays;
    if (ZelcdsCountDates(anchor, target, &step, &numIntervals, &extraDays) != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    // The anchor and every whole step short of the far date, then the far date itself.
    const int numSteps = numIntervals + (extraDays > 0 ? 1 : 0);
    if (numSteps > INT32_MAX - 1) {
        ZelcdsErrLog("%s: %d dates are too many.\n", routine, numSteps);
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    ZelcdsDateListPtr list(ZelcdsNewEmptyDateList(numSteps + 1));
    if (!list) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    TDate *dates = list->fArray;
    if (stubAtEnd) {
        if (ZelcdsDtFwdSeries(anchor, &step, 1, numSteps, dates) != SUCCESS) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        dates[numSteps] = endDate;
    } else {
        // end - k·i for k from the largest down to 0 fills the list from its back.
        dates[0] = startDate;
        for (int k = 0; k < numSteps; ++k) {
            TDateInterval back = step;
            back.prd = step.prd * k;  // |k·prd| stays within the counted span
            if (ZelcdsDtFwdAny(anchor, &back, &dates[numSteps - k]) != SUCCESS) {
                ZelcdsErrLogFailed(routine);
                return nullptr;
            }
        }
    }
    return list.release();
}

TDateList *ZelcdsNewPayDates(TDate startDate, TDate endDate, const TDateInterval *interval,
                             int stubAtEnd) {
    static const char routine[] = "ZelcdsNewPayDates";
    ZelcdsDateListPtr all(ZelcdsNewDateList(startDate, endDate, interval, stubAtEnd));
    if (!all) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    TDateList *pay = ZelcdsNewDateListFromDates(all->fArray + 1, all->fNumItems - 1);
    if (pay == nullptr) ZelcdsErrLogFailed(routine);
    return pay;
}

int ZelcdsDateListBusDayAdj(TDateList *dateList, int badDayConv, const char *holidayFile) {
    static const char routine[] = "ZelcdsDateListBusDayAdj";
    if (dateList == nullptr || (dateList->fNumItems > 0 && dateList->fArray == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        ZelcdsErrLog(" %s: Failed.\n", routine);
        return FAILURE;
    }
    if (badDayConv == ZELCDS_BAD_DAY_NONE) return SUCCESS;
    for (int i = 0; i < dateList->fNumItems; ++i) {
        if (ZelcdsBusinessDay(dateList->fArray[i], badDayConv, holidayFile, &dateList->fArray[i]) !=
            SUCCESS) {
            ZelcdsErrLog(" %s: Failed.\n", routine);
            return FAILURE;
        }
    }
    return SUCCESS;
}
