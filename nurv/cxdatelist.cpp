// cxdatelist.cpp -- risky time lines and regular accrual schedules of the CDS legs.
//
// Owns merging and truncating sorted date lists, the time line of a period cut
// at both curves' point dates, the in-place view of a time line cut from a
// covering one, and the regular fee-leg schedule.  Sorting is not done here:
// every input is taken to be ascending already.
#include "nurv/cxdatelist.h"

#include <algorithm>
#include <cstring>

#include "nurv/errlog.h"
#include "nurv/memfile.h"

namespace {

// Dates collected per flush of the regular schedule.
constexpr int kScheduleBuffer = 100;

const char kSourceFile[] = "nurv/cxdatelist";

int logAssertion(const char *routine, const char *condition, int line) {
    ZelcdsErrLog("%s: Assertion (%s) fails: %s line %d\n", routine, condition, kSourceFile, line);
    return FAILURE;
}

}  // namespace

TDateList *ZelcdsNewDateListFromTCurve(const TCurve *curve) {
    static const char routine[] = "ZelcdsNewDateListFromTCurve";
    if (curve == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    if (curve->fNumItems > 0 && curve->fArray == nullptr) {
        ZelcdsErrLogRequired(routine, "curve->fArray != NULL");
        return ZelcdsErrLogFailedNull(routine);
    }
    TDateList *dl = ZelcdsNewEmptyDateList(curve->fNumItems);
    if (dl == nullptr) return ZelcdsErrLogFailedNull(routine);
    for (int i = 0; i < curve->fNumItems; ++i) dl->fArray[i] = curve->fArray[i].fDate;
    return dl;
}

TDateList *ZelcdsDateListAddDates(const TDateList *dl, int numItems, const TDate *array) {
    static const char routine[] = "ZelcdsDateListAddDates";
    if (!ZELCDS_REQUIRE(numItems >= 0) || !ZELCDS_REQUIRE(dl == NULL || dl->fNumItems >= 0) ||
        !ZELCDS_REQUIRE(numItems == 0 || array != NULL)) {
        return ZelcdsErrLogFailedNull(routine);
    }
    TDateList *merged = nullptr;
    if (dl == nullptr) {
        merged = ZelcdsNewDateListFromDates(array, numItems);
    } else if (numItems == 0) {
        merged = ZelcdsCopyDateList(dl);
    } else {
        merged = ZelcdsNewEmptyDateList(dl->fNumItems + numItems);
        if (merged != nullptr) {
            const TDate *a = dl->fArray;
            const int na = dl->fNumItems;
            TDate *out = merged->fArray;
            int i = 0, j = 0, k = 0;
            while (i < na && j < numItems) {
                if (a[i] < array[j]) {
                    out[k++] = a[i++];
                } else if (array[j] < a[i]) {
                    out[k++] = array[j++];
                } else {  // equal heads: keep the list's, drop the added one
                    out[k++] = a[i++];
                    ++j;
                }
            }
            while (i < na) out[k++] = a[i++];
            while (j < numItems) out[k++] = array[j++];
            merged->fNumItems = k;
        }
    }
    if (merged == nullptr) ZelcdsErrLogFailed(routine);
    return merged;
}

TDateList *ZelcdsDateListAddDatesFreeOld(TDateList *dl, int numItems, const TDate *array) {
    static const char routine[] = "ZelcdsDateListAddDatesFreeOld";
    TDateList *merged = ZelcdsDateListAddDates(dl, numItems, array);
    ZelcdsFreeDateList(dl);
    if (merged == nullptr) ZelcdsErrLogFailed(routine);
    return merged;
}

TDateList *ZelcdsDateListTruncate(TDateList *dateList, TDate truncationDate, int excludeBefore) {
    static const char routine[] = "ZelcdsDateListTruncate";
    if (!ZELCDS_REQUIRE(dateList != NULL)) return ZelcdsErrLogFailedNull(routine);
    const int n = dateList->fNumItems;
    if (n <= 0) return dateList;
    TDate *dates = dateList->fArray;
    int remaining = 0;
    if (excludeBefore) {
        int first = 0;
        while (first < n && dates[first] < truncationDate) ++first;
        remaining = n - first;
        if (first > 0 && remaining > 0)
            std::memmove(dates, dates + first, sizeof(TDate) * remaining);
    } else {
        int last = n - 1;
        while (last >= 1 && dates[last] > truncationDate) --last;
        // Index 0 is the floor of the scan; it stays only when it qualifies.
        remaining = (last == 0 && dates[0] > truncationDate) ? 0 : last + 1;
    }
    dateList->fNumItems = remaining;
    if (remaining == 0) {
        ZelcdsFreeSafe(dateList->fArray);
        dateList->fArray = nullptr;
    }
    return dateList;
}

TDateList *ZelcdsTruncateTimeLine(const TDateList *dl, TDate startDate, TDate endDate) {
    static const char routine[] = "ZelcdsTruncateTimeLine";
    if (!ZELCDS_REQUIRE(endDate > startDate)) return ZelcdsErrLogFailedNull(routine);
    const TDate ends[2] = {startDate, endDate};
    TDateList *line = ZelcdsDateListAddDates(dl, 2, ends);
    if (line == nullptr || ZelcdsDateListTruncate(line, startDate, 1) == nullptr ||
        ZelcdsDateListTruncate(line, endDate, 0) == nullptr) {
        ZelcdsFreeDateList(line);
        return ZelcdsErrLogFailedNull(routine);
    }
    return line;
}

TDateList *ZelcdsRiskyTimeLine(TDate startDate, TDate endDate, const TCurve *discCurve,
                               const TCurve *spreadCurve) {
    static const char routine[] = "ZelcdsRiskyTimeLine";
    if (!ZELCDS_REQUIRE(discCurve != NULL) || !ZELCDS_REQUIRE(spreadCurve != NULL) ||
        !ZELCDS_REQUIRE(endDate > startDate)) {
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsSafePtr<TDate> creditDates;
    TDateList *line = ZelcdsNewDateListFromTCurve(discCurve);
    bool ok = line != nullptr;
    if (ok && spreadCurve->fNumItems > 0) {
        creditDates.reset(ZelcdsDatesFromCurve(spreadCurve));
        ok = creditDates != nullptr;
        if (ok) {
            line = ZelcdsDateListAddDatesFreeOld(line, spreadCurve->fNumItems, creditDates.get());
            ok = line != nullptr;
        }
    }
    const TDate ends[2] = {startDate, endDate};
    if (ok) ok = (line = ZelcdsDateListAddDatesFreeOld(line, 2, ends)) != nullptr;
    if (ok)
        ok = ZelcdsDateListTruncate(line, startDate, 1) != nullptr &&
             ZelcdsDateListTruncate(line, endDate, 0) != nullptr;
    if (!ok) {
        ZelcdsFreeDateList(line);
        return ZelcdsErrLogFailedNull(routine);
    }
    return line;
}

void ZelcdsTimeLineViewMake(const TDateList *cover, TDate startDate, TDate endDate,
                            TTimeLineView *view) {
    const TDate *begin = nullptr;
    const TDate *end = nullptr;
    if (cover != nullptr && cover->fNumItems > 0 && cover->fArray != nullptr) {
        const TDate *first = cover->fArray;
        const TDate *last = cover->fArray + cover->fNumItems;
        begin = std::lower_bound(first, last, startDate);
        end = std::upper_bound(begin, last, endDate);
    }
    view->inner = begin;
    view->numInner = static_cast<int>(end - begin);
    view->startDate = startDate;
    view->endDate = endDate;
    // Merging adds an end only where the covering line does not hold it already.
    view->addStart = (view->numInner == 0 || begin[0] != startDate) ? 1 : 0;
    view->addEnd = (view->numInner == 0 || end[-1] != endDate) ? 1 : 0;
}

int ZelcdsTimeLineViewFor(const TDateList *timeLine, TDate startDate, TDate endDate,
                          const TCurve *discCurve, const TCurve *spreadCurve,
                          ZelcdsDateListPtr *built, TTimeLineView *view) {
    if (timeLine == nullptr) {
        built->reset(ZelcdsRiskyTimeLine(startDate, endDate, discCurve, spreadCurve));
        if (*built == nullptr) return FAILURE;
        timeLine = built->get();
    }
    ZelcdsTimeLineViewMake(timeLine, startDate, endDate, view);
    return SUCCESS;
}

namespace {

// Collects the regular schedule in blocks of kScheduleBuffer dates; each
// flushed block is ascending, so merging it keeps the whole list sorted.
class ScheduleCollector {
public:
    explicit ScheduleCollector(bool fillBackwards) : backwards_(fillBackwards) {}
    ~ScheduleCollector() { ZelcdsFreeDateList(list_); }

    bool add(TDate date) {
        if (count_ == kScheduleBuffer && !flush()) return false;
        if (backwards_)
            buffer_[kScheduleBuffer - 1 - count_] = date;
        else
            buffer_[count_] = date;
        ++count_;
        return true;
    }
    // The most recently collected date: the earliest one when filling backwards.
    void replaceLast(TDate date) {
        if (backwards_)
            buffer_[kScheduleBuffer - count_] = date;
        else
            buffer_[count_ - 1] = date;
    }
    bool flush() {
        const TDate *block = backwards_ ? buffer_ + (kScheduleBuffer - count_) : buffer_;
        list_ = ZelcdsDateListAddDatesFreeOld(list_, count_, block);
        count_ = 0;
        return list_ != nullptr;
    }
    TDateList *release() {
        TDateList *list = list_;
        list_ = nullptr;
        return list;
    }

private:
    bool backwards_;
    TDate buffer_[kScheduleBuffer];
    int count_ = 0;
    TDateList *list_ = nullptr;
};

}  // namespace

TDateList *ZelcdsDateListMakeRegular(TDate startDate, TDate endDate, const TDateInterval *interval,
                                     TStubMethod stubMethod) {
    static const char routine[] = "ZelcdsDateListMakeRegular";
    if (!ZELCDS_REQUIRE(interval != NULL) || !ZELCDS_REQUIRE(interval->prd > 0) ||
        !ZELCDS_REQUIRE(endDate > startDate)) {
        return ZelcdsErrLogFailedNull(routine);
    }
    const bool front = stubMethod.stubAtEnd == 0;
    ScheduleCollector collector(front);
    TDateStepper stepper;
    ZelcdsDateStepperMake(front ? endDate : startDate, interval, &stepper);
    int totalDates = 0;
    int collected = 0;
    TDate date = front ? endDate : startDate;
    // Every date is the anchor moved by k whole intervals, never the previous date moved.
    for (int k = 0;; ++k) {
        if (ZelcdsDateStepperAt(&stepper, (front ? -k : k) * interval->prd, &date) != SUCCESS) {
            return ZelcdsErrLogFailedNull(routine);
        }
        if (front ? date <= startDate : date >= endDate) break;
        if (!collector.add(date)) return ZelcdsErrLogFailedNull(routine);
        ++collected;
    }
    bool ok = true;
    if (front) {
        if (date != startDate && collected > 1 && stubMethod.longStub) {
            collector.replaceLast(startDate);  // long first period
            totalDates = collected;
        } else {
            ok = collector.add(startDate);
            totalDates = collected + 1;
        }
    } else {
        if (date == endDate || collected == 1 || !stubMethod.longStub) {
            ok = collector.add(endDate);
            totalDates = collected + 1;
        } else {
            collector.replaceLast(endDate);  // long last period
            totalDates = collected;
        }
    }
    if (!ok || !collector.flush()) return ZelcdsErrLogFailedNull(routine);
    ZelcdsDateListPtr dl(collector.release());
    if (totalDates < 2) {
        logAssertion(routine, "totalDates >= 2", __LINE__);
        return ZelcdsErrLogFailedNull(routine);
    }
    if (dl->fNumItems != totalDates) {
        logAssertion(routine, "dl->fNumItems == totalDates", __LINE__);
        return ZelcdsErrLogFailedNull(routine);
    }
    return dl.release();
}
