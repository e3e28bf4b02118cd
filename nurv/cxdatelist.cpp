// cxdatelist.cpp -- risky time lines and regular accrual schedules of the CDS legs.
//
// Owns merging and truncating sorted date lists, the time line of a period cut
// at both curves' point dates, the in-place view of a time line cut from a
// covering one, and the regular fee-leg schedule.  Sorting is not done here:
// every input is taken to be ascending already.
#include "nurv/cxdatelist.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "nurv/errlog.h"
#include "nurv/memfile.h"

// Turns curve point dates and period ends into ascending date lists, either as fresh lists or as
// views that borrow a covering list's array. ZelcdsDateListAddDates is the merge that the
// time-line builders share: they merge the two period ends in first and only then cut with
// ZelcdsDateListTruncate, so both ends are present in the result. ZelcdsTimeLineViewFor takes a
// supplied line or builds one, then locates the period in it by binary search. Regular schedules
// take a separate path: ZelcdsScheduleDates collects them outward from an anchor, and the list
// form copies them at the end.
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

// Two-pointer merge that relies on both inputs ascending. Only equal heads of the two inputs
// collapse, so a date repeated within one input stays repeated. {10, 20, 30} with {20, 25} gives
// {10, 20, 25, 30}.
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
        // Copied even with nothing to add, so the caller gets a list of its own and can free dl
        // separately.
        merged = ZelcdsCopyDateList(dl);
    } else {
        // Sized for no overlap; each shared date leaves one unused slot at the back, which the
        // final count k excludes.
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

// The pointer passed in is dead after the call even when null comes back, so callers must
// overwrite it with the result.
TDateList *ZelcdsDateListAddDatesFreeOld(TDateList *dl, int numItems, const TDate *array) {
    static const char routine[] = "ZelcdsDateListAddDatesFreeOld";
    TDateList *merged = ZelcdsDateListAddDates(dl, numItems, array);
    // Freed only after the merge, which reads from dl.
    ZelcdsFreeDateList(dl);
    if (merged == nullptr) ZelcdsErrLogFailed(routine);
    return merged;
}

// The array is not reallocated when some dates remain; only the count shrinks.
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
    // An empty list holds a null array, the rule TDateList states for a count of 0.
    if (remaining == 0) {
        ZelcdsFreeSafe(dateList->fArray);
        dateList->fArray = nullptr;
    }
    return dateList;
}

// With dl {5, 12, 30} and the period 10 to 20, the merge gives {5, 10, 12, 20, 30} and the two
// cuts leave {10, 12, 20}.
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
    // The guard frees this temporary array on each return path; the merge copies the dates out of
    // it.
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
    // The ends go in before the cuts: truncation only removes dates, so an end missing from both
    // curves would otherwise be absent. Once they are in, neither cut can empty the list.
    const TDate ends[2] = {startDate, endDate};
    if (ok) ok = (line = ZelcdsDateListAddDatesFreeOld(line, 2, ends)) != nullptr;
    if (ok)
        ok = ZelcdsDateListTruncate(line, startDate, 1) != nullptr &&
             ZelcdsDateListTruncate(line, endDate, 0) != nullptr;
    if (!ok) {
        // The line is null here if a merge failed, since that call already freed the old list;
        // ZelcdsFreeDateList ignores null.
        ZelcdsFreeDateList(line);
        return ZelcdsErrLogFailedNull(routine);
    }
    return line;
}

// The view points into cover's array, so cover must outlive it and stay unchanged. Cover {5, 10,
// 12, 30} with the period 10 to 20 gives inner {10, 12}, addStart 0 and addEnd 1, read as 10, 12,
// 20.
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
    // The numInner test comes first because end[-1] exists only when there is an inner date.
    view->addEnd = (view->numInner == 0 || end[-1] != endDate) ? 1 : 0;
}

// When the line is built here, the view points into *built, so the caller must keep that guard
// alive as long as the view. On failure the view is left unfilled.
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

bool ZelcdsScheduleDates::grow() {
    // Dates are distinct TDates, so their count fits an int.
    const int grown = capacity_ <= INT_MAX / 2 ? 2 * capacity_ : INT_MAX;
    // Equal only when the capacity is already INT_MAX and cannot be raised.
    if (size_ == grown) return false;
    ZelcdsSafePtr<TDate> bigger(ZelcdsNewZeroed<TDate>(static_cast<uint64_t>(grown)));
    if (bigger == nullptr) return false;
    // Copied before heap_ is replaced, because after an earlier growth data_ points into the
    // buffer that the move frees.
    std::memcpy(bigger.get(), data_, sizeof(TDate) * static_cast<size_t>(size_));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = grown;
    return true;
}

// Starting at 100, ending at 200 with 30-day steps and a front stub, the loop collects 200, 170,
// 140, 110 and stops at 80. A short stub appends 100; a long stub overwrites 110 with it.
// Reversed, these are {100, 110, 140, 170, 200} and {100, 140, 170, 200}.
int ZelcdsScheduleDates::make(TDate startDate, TDate endDate, const TDateInterval *interval,
                              TStubMethod stubMethod) {
    static const char routine[] = "ZelcdsDateListMakeRegular";
    // Only the count is reset, so a repeated call reuses the storage already grown.
    size_ = 0;
    // A positive period is needed for the loop below to move from the anchor towards the far end.
    if (!ZELCDS_REQUIRE(interval != NULL) || !ZELCDS_REQUIRE(interval->prd > 0) ||
        !ZELCDS_REQUIRE(endDate > startDate)) {
        return ZelcdsErrLogFailed(routine);
    }
    const bool front = stubMethod.stubAtEnd == 0;
    TDateStepper stepper;
    ZelcdsDateStepperMake(front ? endDate : startDate, interval, &stepper);
    TDate date = front ? endDate : startDate;
    // Every date is the anchor moved by k whole intervals, never the previous
    // date moved; whole intervals from the anchor are strictly monotone in k,
    // so the dates come out distinct, and ascending once a front stub's
    // (collected from the end) are reversed.
    for (int k = 0;; ++k) {
        if (ZelcdsDateStepperAt(&stepper, (front ? -k : k) * interval->prd, &date) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        // The date that reaches or passes the far end is not collected, but its value is kept to
        // tell an exact fit from a stub.
        if (front ? date <= startDate : date >= endDate) break;
        if (!push(date)) return ZelcdsErrLogFailed(routine);
    }
    // The anchor is always collected, so size_ >= 1 here.
    const TDate farEnd = front ? startDate : endDate;
    // With only the anchor collected, overwriting would lose it and leave a single date, so the
    // far end is appended and the whole span becomes one period.
    if (date != farEnd && size_ > 1 && stubMethod.longStub) {
        data_[size_ - 1] = farEnd;  // the last period collected absorbs the stub
    } else if (!push(farEnd)) {
        return ZelcdsErrLogFailed(routine);
    }
    if (front) std::reverse(data_, data_ + size_);
    return SUCCESS;
}

TDateList *ZelcdsDateListMakeRegular(TDate startDate, TDate endDate, const TDateInterval *interval,
                                     TStubMethod stubMethod) {
    static const char routine[] = "ZelcdsDateListMakeRegular";
    ZelcdsScheduleDates dates;
    // No logging here, as make has already logged the failure under this routine's name.
    if (dates.make(startDate, endDate, interval, stubMethod) != SUCCESS) return nullptr;
    TDateList *dl = ZelcdsNewDateListFromDates(dates.data(), dates.size());
    if (dl == nullptr) return ZelcdsErrLogFailedNull(routine);
    return dl;
}

// The dates of ZelcdsRiskyTimeLine(start, end, disc, credit), without its
// allocations: both curves' point dates and the two ends, within [start, end].
void ZelcdsRiskyLineDates(TDate start, TDate end, const TCurve *disc, const TCurve *credit,
                          std::vector<TDate> *out) {
    out->clear();
    out->reserve(disc->fNumItems + credit->fNumItems + 2);
    out->push_back(start);
    // Both point lists ascend: merge them, keeping one of equal dates.
    int i = 0, j = 0;
    const int n = disc->fNumItems, m = credit->fNumItems;
    while (i < n || j < m) {
        TDate d;
        if (j >= m || (i < n && disc->fArray[i].fDate < credit->fArray[j].fDate)) {
            d = disc->fArray[i++].fDate;
        } else {
            d = credit->fArray[j++].fDate;
            if (i < n && disc->fArray[i].fDate == d) ++i;
        }
        if (d > start && d < end) out->push_back(d);
    }
    out->push_back(end);
}
