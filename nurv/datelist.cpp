// datelist.cpp -- TDateList records, regular schedules with a short stub, pay dates.
//
// Every schedule date is the start (or end) date stepped by a whole multiple of
// the interval, so month-end clipping never accumulates.  Merging, truncating
// and the risky time lines of the CDS model live in cxdatelist; adjusting a
// list to business days lives with the calendars (busday).
#include "nurv/datelist.h"

#include <cstring>

#include "nurv/errlog.h"
#include "nurv/memfile.h"

TDateList *ZelcdsNewEmptyDateList(int numItems) {
    static const char routine[] = "ZelcdsNewEmptyDateList";
    if (numItems < 0) {
        ZelcdsErrLog("%s: # dates (%d) must be >= 0.\n", routine, numItems);
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsDateListPtr list(ZelcdsNewZeroed<TDateList>());
    if (!list) return ZelcdsErrLogFailedNull(routine);
    if (numItems > 0) {
        list->fArray = ZelcdsNewZeroed<TDate>(static_cast<uint64_t>(numItems));
        if (list->fArray == nullptr) return ZelcdsErrLogFailedNull(routine);
    }
    list->fNumItems = numItems;
    return list.release();
}

TDateList *ZelcdsNewDateListFromDates(const TDate *dates, int numItems) {
    static const char routine[] = "ZelcdsNewDateListFromDates";
    if (dates == nullptr && numItems > 0) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    TDateList *list = ZelcdsNewEmptyDateList(numItems);
    if (list == nullptr) return ZelcdsErrLogFailedNull(routine);
    if (numItems > 0)
        std::memcpy(list->fArray, dates, sizeof(TDate) * static_cast<size_t>(numItems));
    return list;
}

TDateList *ZelcdsCopyDateList(const TDateList *dateList) {
    static const char routine[] = "ZelcdsCopyDateList";
    if (dateList == nullptr) {
        ZelcdsErrLog("%s: Cannot copy NULL TDateList.\n", routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    if (dateList->fNumItems > 0 && dateList->fArray == nullptr) {
        ZelcdsErrLogProgramBug("nurv/datelist", __LINE__);
        return ZelcdsErrLogFailedNull(routine);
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
        return ZelcdsErrLogFailedNull(routine);
    }
    if (!ZELCDS_REQUIRE(interval->prd != INT32_MIN))
        return ZelcdsErrLogFailedNull(routine);  // negated below
    // Count from the date the regular periods are anchored on.
    const TDate anchor = stubAtEnd ? startDate : endDate;
    const TDate target = stubAtEnd ? endDate : startDate;
    TDateInterval step = *interval;
    if (!stubAtEnd) step.prd = -step.prd;
    int numIntervals, extraDays;
    if (ZelcdsCountDates(anchor, target, &step, &numIntervals, &extraDays) != SUCCESS) {
        return ZelcdsErrLogFailedNull(routine);
    }
    // The anchor and every whole step short of the far date, then the far date itself.
    const int numSteps = numIntervals + (extraDays > 0 ? 1 : 0);
    if (numSteps > INT32_MAX - 1) {
        ZelcdsErrLog("%s: %d dates are too many.\n", routine, numSteps);
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsDateListPtr list(ZelcdsNewEmptyDateList(numSteps + 1));
    if (!list) return ZelcdsErrLogFailedNull(routine);
    TDate *dates = list->fArray;
    if (stubAtEnd) {
        if (ZelcdsDtFwdSeries(anchor, &step, 1, numSteps, dates) != SUCCESS) {
            return ZelcdsErrLogFailedNull(routine);
        }
        dates[numSteps] = endDate;
    } else {
        // end - k·i for k from the largest down to 0 fills the list from its back.
        dates[0] = startDate;
        TDateStepper back;
        ZelcdsDateStepperMake(anchor, &step, &back);
        for (int k = 0; k < numSteps; ++k) {
            // |k·prd| stays within the counted span
            if (ZelcdsDateStepperAt(&back, step.prd * k, &dates[numSteps - k]) != SUCCESS) {
                return ZelcdsErrLogFailedNull(routine);
            }
        }
    }
    return list.release();
}

TDateList *ZelcdsNewPayDates(TDate startDate, TDate endDate, const TDateInterval *interval,
                             int stubAtEnd) {
    static const char routine[] = "ZelcdsNewPayDates";
    ZelcdsDateListPtr all(ZelcdsNewDateList(startDate, endDate, interval, stubAtEnd));
    if (!all) return ZelcdsErrLogFailedNull(routine);
    TDateList *pay = ZelcdsNewDateListFromDates(all->fArray + 1, all->fNumItems - 1);
    if (pay == nullptr) ZelcdsErrLogFailed(routine);
    return pay;
}
