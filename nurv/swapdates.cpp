// swapdates.cpp -- stub-method text, the end-stub decision, and swap maturity dates.
//
// TSwapDates tells the swap stage, per maturity, its adjusted date, the coupon
// date one interval before it and whether it lies on the value date's cycle.
#include "nurv/swapdates.h"

#include <cctype>
#include <memory>

#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"

namespace {

// The cast matters because toupper is undefined for a negative char. An empty string yields the
// terminator 0, which matches no case label in the caller.
int upperFirst(const char *s) { return std::toupper(static_cast<unsigned char>(s[0])); }

}  // namespace

// Only the first letter of each part counts, in either case, so "Back/long" parses as {1, 1} and
// "f" as {0, 0}. The result is built in a local and stored at the very end, so a failed call
// leaves *stubMethod as it was.
int ZelcdsStringToStubMethod(const char *text, TStubMethod *stubMethod) {
    static const char routine[] = "ZelcdsStringToStubMethod";
    if (text == nullptr || stubMethod == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    // The parser works on a private copy because text is const and is quoted whole in the error
    // message below.
    ZelcdsSafePtr<char> copy(ZelcdsStringDuplicate(text));
    if (!copy) return ZelcdsErrLogFailed(routine);
    char *length = nullptr;
    if (ZelcdsStringParser(copy.get(), "/", &length) != SUCCESS) return ZelcdsErrLogFailed(routine);

    TStubMethod parsed = {0, 0};
    bool valid = true;
    switch (upperFirst(copy.get())) {
        case 'B':
            parsed.stubAtEnd = 1;
            break;
        case 'F':
            parsed.stubAtEnd = 0;
            break;
        default:
            valid = false;
    }
    // A null length means the text had no second part, and the zero already in parsed.longStub
    // then stands for a short stub.
    if (valid && length != nullptr) {
        switch (upperFirst(length)) {
            case 'L':
                parsed.longStub = 1;
                break;
            case 'S':
                parsed.longStub = 0;
                break;
            default:
                valid = false;
        }
    }
    if (!valid) {
        ZelcdsErrLog(
            "%s: Invalid stub method format %s. Format is LOCATION/TYPE/[LENGTH].\n"
            "    TYPE and LENGTH are optional elements in this string.\n"
            "    LOCATION is F=front or B=back.\n"
            "    LENGTH is S=short (default), L=long.\n",
            routine, text);
        return ZelcdsErrLogFailed(routine);
    }
    *stubMethod = parsed;
    return SUCCESS;
}

// The two fixed stub types are answered without reading the dates or the interval. Only the
// automatic type counts intervals, so only there can bad dates make the call fail.
int ZelcdsIsEndStub(TDate startDate, TDate maturityDate, const TDateInterval *interval,
                    int stubType, int *isEndStub) {
    static const char routine[] = "ZelcdsIsEndStub";
    if (isEndStub == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    switch (stubType) {
        case ZELCDS_STUB_FRONT:
            *isEndStub = 0;
            return SUCCESS;
        case ZELCDS_STUB_BACK:
            *isEndStub = 1;
            return SUCCESS;
        // With a three-month interval, 1 January to 1 January of the next year leaves 0 extra days
        // and gives 1. Ending on 15 January instead leaves 14 extra days and gives 0, a front
        // stub.
        case ZELCDS_STUB_AUTO: {
            // Rolling forward from the start leaves no stub exactly when the interval divides the period.
            int numIntervals, extraDays;
            if (ZelcdsCountDates(startDate, maturityDate, interval, &numIntervals, &extraDays) !=
                SUCCESS)
                return ZelcdsErrLogFailed(routine);
            *isEndStub = extraDays == 0 ? 1 : 0;
            return SUCCESS;
        }
        // An unknown stub type is an error, and *isEndStub keeps its old value.
        default:
            return ZelcdsErrLogFailed(routine);
    }
}

// An on-cycle date gets its previous coupon by counting forward from the value date, so it stays
// on the same schedule as the other coupons. An off-cycle date just steps back one interval from
// itself.
int SetPrevDateAndOnCycle(TDate valueDate, TDate date, int freq, int *onCycle, TDate *prevDate) {
    static const char routine[] = "SetPrevDateAndOnCycle";
    if (onCycle == nullptr || prevDate == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    TDateInterval interval;
    if (ZelcdsFreq2TDateInterval(freq, &interval) != SUCCESS) return ZelcdsErrLogFailed(routine);
    TMonthDayYear valueMDY, dateMDY;
    if (ZelcdsDateToMDY(valueDate, &valueMDY) != SUCCESS ||
        ZelcdsDateToMDY(date, &dateMDY) != SUCCESS)
        return ZelcdsErrLogFailed(routine);

    // Past the 28th, month-end clipping breaks the cycle.
    const bool clipFree = valueMDY.day <= 28 && dateMDY.day <= 28;
    // The count runs only when both days are at most 28. A value date of 31 January and a maturity
    // of 31 July are therefore reported off cycle, even with a six-month interval.
    int numIntervals = 0, extraDays = 1;
    if (clipFree &&
        ZelcdsCountDates(valueDate, date, &interval, &numIntervals, &extraDays) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    const bool cycle = clipFree && extraDays == 0;

    // Copying the interval keeps its period type, and only the count changes. With six-month
    // intervals from 15 January 2020 to 15 January 2022, numIntervals is 4, so three intervals
    // forward give 15 July 2021. If date equals valueDate the count is -1, one interval before the
    // value date.
    TDateInterval step = interval;
    TDate from = date;
    if (cycle) {
        step.prd = interval.prd * (numIntervals - 1);
        from = valueDate;
    } else {
        step.prd = -interval.prd;
    }
    if (ZelcdsDtFwdAny(from, &step, prevDate) != SUCCESS) return ZelcdsErrLogFailed(routine);
    *onCycle = cycle ? 1 : 0;
    return SUCCESS;
}

// Returns zero-filled arrays that the caller must fill and later release with ZelcdsFreeSwapDates.
// Zero dates give a valid record whose array pointers are null.
TSwapDates *ZelcdsSwapDatesNewEmpty(int numDates) {
    static const char routine[] = "ZelcdsSwapDatesNewEmpty";
    if (!ZELCDS_REQUIRE(numDates >= 0)) return ZelcdsErrLogFailedNull(routine);
    ZelcdsSwapDatesPtr sd(ZelcdsNewZeroed<TSwapDates>());
    if (!sd) return ZelcdsErrLogFailedNull(routine);
    // No dates, no arrays: an allocation of zero bytes is itself a failure.
    if (numDates > 0) {
        const uint64_t n = static_cast<uint64_t>(numDates);
        // Each array is requested only if the one before it was obtained, so the single test of
        // onCycle covers all four. On failure the guard sd releases those already allocated.
        sd->adjusted = ZelcdsNewZeroed<TDate>(n);
        sd->unadjusted = sd->adjusted ? ZelcdsNewZeroed<TDate>(n) : nullptr;
        sd->previous = sd->unadjusted ? ZelcdsNewZeroed<TDate>(n) : nullptr;
        sd->onCycle = sd->previous ? ZelcdsNewZeroed<int>(n) : nullptr;
        if (sd->onCycle == nullptr) return ZelcdsErrLogFailedNull(routine);
    }
    sd->numDates = numDates;
    return sd.release();
}

// The cycle test and previous date use the maturity as given, not the adjusted one, so a shift off
// a holiday cannot push a maturity off its cycle. One failing date discards the whole result.
TSwapDates *ZelcdsSwapDatesNewFromOriginal(TDate valueDate, int freq, const TDate *dates,
                                           int numDates, int badDayConv, const char *holidayFile) {
    static const char routine[] = "ZelcdsSwapDatesNewFromOriginal";
    // Null dates are accepted when there is nothing to read. A negative count passes this test and
    // is refused by ZelcdsSwapDatesNewEmpty.
    if (dates == nullptr && numDates > 0) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsSwapDatesPtr sd(ZelcdsSwapDatesNewEmpty(numDates));
    if (!sd) return ZelcdsErrLogFailedNull(routine);
    for (int i = 0; i < numDates; ++i) {
        sd->unadjusted[i] = dates[i];
        if (ZelcdsZCAdjustDate(dates[i], badDayConv, holidayFile, &sd->adjusted[i]) != SUCCESS ||
            SetPrevDateAndOnCycle(valueDate, dates[i], freq, &sd->onCycle[i], &sd->previous[i]) !=
                SUCCESS) {
            return ZelcdsErrLogFailedNull(routine);
        }
    }
    return sd.release();
}

// The arrays go first because their pointers are read from the record, which is freed last.
void ZelcdsFreeSwapDates(TSwapDates *swapDates) {
    if (swapDates == nullptr) return;
    ZelcdsFreeSafe(swapDates->adjusted);
    ZelcdsFreeSafe(swapDates->unadjusted);
    ZelcdsFreeSafe(swapDates->previous);
    ZelcdsFreeSafe(swapDates->onCycle);
    ZelcdsFreeSafe(swapDates);
}

int ZelcdsZCAdjustDate(TDate date, int badDayConv, const char *holidayFile, TDate *adjDate) {
    static const char routine[] = "ZelcdsZCAdjustDate";
    if (ZelcdsBusinessDay(date, badDayConv, holidayFile, adjDate) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

// Fixes the convention and forwards to the other overload, which already logs a failure under the
// same name.
int ZelcdsZCAdjustDate(TDate date, const char *holidayFile, TDate *adjDate) {
    return ZelcdsZCAdjustDate(date, ZELCDS_BAD_DAY_MODIFIED, holidayFile, adjDate);
}
