// intervals.cpp -- TDateInterval construction, tenor text, stepping and counting.
//
// Owns the one-entry conversion cache shared by ZelcdsDtFwdAny and
// ZelcdsDtFwdSeries (schedules step one start date many times) and the two
// alternating text buffers of ZelcdsFormatDateInterval; each thread has its
// own of both, so threads never see each other's entries.
#include "nurv/intervals.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "nurv/dates.h"
#include "nurv/errlog.h"

namespace {

// Last start date converted for a month step, and its month/day/year.
struct ConversionCache {
    TDate date = 0;  // 0 is never a valid start, so it marks the cache empty
    TMonthDayYear mdy{};
};
// Only addMonths reads or writes this entry, and only for starts that the month table did not
// serve.
thread_local ConversionCache conversionCache;

// The longest text, "-2147483648" with a letter, takes 13 bytes including the terminator, so 16
// suffice. A third call on the same thread overwrites the first call's text.
thread_local std::array<std::array<char, 16>, 2> intervalText;
thread_local int intervalTextNext = 0;

// Far past any TDate, and small enough that one more digit cannot overflow.
constexpr long long kSaturatedCount = 1LL << 40;

// Counts, years and day sums are kept in long long and pass through here before a cast to int or
// TDate, so the cast cannot change the value.
bool fitsTDate(long long value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Upper case without a locale lookup: the letter test sits on the stepping hot path.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Months in one period of a month-like letter, or 0 for any other letter.
int monthsPerPeriod(char upper) {
    switch (upper) {
        case 'M':
            return 1;
        case 'Q':
            return 3;
        case 'S':
            return 6;
        case 'A':
        case 'Y':
            return 12;
        default:
            return 0;
    }
}

// start + months, the day clipped to the target month.
int addMonths(TDate startDate, long long months, TDate *result) {
    static const char routine[] = "ZelcdsDtFwdAny";
    // Within the table the conversions below give the same date and cannot fail.
    int startDay;
    // A negative month means the start is outside the table; startDay is read only when the month
    // is 0 or more.
    const int startMonth = ZelcdsTableMonthOf(startDate, &startDay);
    if (startMonth >= 0 && ZelcdsTableMonthStep(startMonth, startDay, months, result))
        return SUCCESS;
    if (conversionCache.date != startDate) {
        TMonthDayYear mdy;
        if (ZelcdsDateToMDY(startDate, &mdy) != SUCCESS) return FAILURE;
        // Stored only after the conversion succeeded, so a failed start leaves the previous entry
        // intact and still matching its own date.
        conversionCache.date = startDate;
        conversionCache.mdy = mdy;
    }
    const TMonthDayYear &start = conversionCache.mdy;
    // Carry months into years as ZelcdsNormalizeMDY does, in wide arithmetic.
    const long long total = start.month - 1 + months;  // months since January of the start year
    // Division rounding towards minus infinity, since plain / rounds towards zero. One month back
    // from January gives total -1, carry -(12 / 12) = -1 and month -1 + 12 + 1 = 12, December of
    // the year before.
    const long long carry = total >= 0 ? total / 12 : -((11 - total) / 12);
    const int month = static_cast<int>(total - 12 * carry) + 1;
    const long long year = start.year + carry;
    // Must come before the casts of year to int below.
    if (!fitsTDate(year)) {
        ZelcdsErrLog("%s: %lld months from %s is out of range.\n", routine, months,
                     ZelcdsFormatDate(startDate));
        return FAILURE;
    }
    // Clip only: no month is shorter than 28 days, and a month end is not preserved.
    int day = start.day;
    // January 31 plus one month becomes February 28 or 29, while days up to 28 skip the month
    // length lookup.
    if (day > 28) {
        const int length = ZelcdsDaysInMonth(static_cast<int>(year), month);
        if (day > length) day = length;
    }
    const TMonthDayYear target = {month, day, static_cast<int>(year)};
    return ZelcdsMDYToDate(&target, result);
}

}  // namespace

// Reduces the letter to a stored one and scales the count to match: 2Q is stored as 6 M and 2W as
// 14 D. The output is written only after every check has passed, so a failure leaves *interval as
// it was.
int ZelcdsMakeDateInterval(int numPeriods, char periodType, TDateInterval *interval) {
    static const char routine[] = "ZelcdsMakeDateInterval";
    if (interval == nullptr) return ZelcdsErrLogNullInputs(routine);
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(periodType)));
    // Wide, so that scaling cannot overflow before the range check: 200000000 years make
    // 2400000000 months, which fitsTDate then refuses.
    long long count = numPeriods;
    char stored = upper;
    switch (upper) {
        case 'A':
        case 'Y':
        case 'S':
        case 'Q':
        case 'M':
            count *= monthsPerPeriod(upper);
            stored = 'M';
            break;
        case 'W':
            count *= 7;
            stored = 'D';
            break;
        case 'U':
            count *= 28;
            stored = 'D';
            break;
        case 'D':
            break;
        // These letters keep their count and letter unchanged. ZelcdsDtFwdAny cannot step them,
        // and ZelcdsDateIntervalToYears gives a length for all of them but B and V.
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'J':
        case 'T':
        case 'I':
        case 'K':
        case 'L':
        case 'B':
        case 'V':
            break;
        default:
            // An unprintable byte, such as the terminator of a text without a letter, must not go
            // into the log as a raw character.
            if (std::isprint(static_cast<unsigned char>(upper)))
                ZelcdsErrLog("%s: Interval type %c not valid.\n", routine, upper);
            else
                ZelcdsErrLog("%s: Interval type (unprintable) not valid.\n", routine);
            return FAILURE;
    }
    if (!fitsTDate(count)) {
        ZelcdsErrLog("%s: Interval %d%c out of range.\n", routine, numPeriods, upper);
        return FAILURE;
    }
    interval->prd = static_cast<int>(count);
    interval->periodType = stored;
    interval->flag = 0;
    return SUCCESS;
}

// Splits the text into a signed count and one letter, then leaves the letter's meaning to
// ZelcdsMakeDateInterval. "-2W" gives count -2 and letter W, stored as -14 D.
int ZelcdsStringToDateInterval(const char *input, const char *label, TDateInterval *interval) {
    static const char routine[] = "ZelcdsStringToDateInterval";
    if (input == nullptr || interval == nullptr) return ZelcdsErrLogNullInputs(routine);
    // The failure line prints label with %s, which needs a real string.
    if (label == nullptr) label = "";

    // Sign and digits, at most 31 characters of them.
    char number[32];
    int length = 0;
    const char *p = input;
    // The sign takes one of the 31 places; number keeps the text as typed for the out of range
    // message.
    if (*p == '+' || *p == '-') number[length++] = *p++;
    while (length < 31 && std::isdigit(static_cast<unsigned char>(*p))) number[length++] = *p++;
    number[length] = '\0';

    // Text without a sign or digits counts as one period, so "M" means 1M.
    long long count = 1;
    if (length > 0) {
        // strtoll's value, saturated far outside a TDate: beyond one, only
        // that the count does not fit matters.
        const bool negative = number[0] == '-';
        long long magnitude = 0;
        for (int k = (number[0] == '+' || negative) ? 1 : 0; k < length; ++k) {
            // Growth stops once the value reaches the limit, so the largest possible result is
            // just under ten times it, far inside long long.
            if (magnitude < kSaturatedCount) magnitude = magnitude * 10 + (number[k] - '0');
        }
        count = negative ? -magnitude : magnitude;
    }
    // When the text ends after the digits this is the terminator, which ZelcdsMakeDateInterval
    // refuses, so "12" fails.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (!fitsTDate(count)) {
        ZelcdsErrLog("%s: Count %s out of range.\n", routine, number);
    } else if (ZelcdsMakeDateInterval(static_cast<int>(count), letter, interval) == SUCCESS) {
        return SUCCESS;
    }
    ZelcdsErrLog("%s: Failed interpreting %s.\n", routine, label);
    return FAILURE;
}

char *ZelcdsFormatDateInterval(const TDateInterval *interval) {
    char *text = intervalText[intervalTextNext].data();
    // Flips between 0 and 1 before the null check, so an empty result uses up a buffer too.
    intervalTextNext = 1 - intervalTextNext;
    if (interval == nullptr) {
        text[0] = '\0';
        return text;
    }
    int count = interval->prd;
    char letter = interval->periodType;
    // Tries the largest unit first, and only on an exact division: 24 gives 2A, 18 gives 3S, 15
    // gives 5Q and 14 stays 14M. Zero months divide by 12 and print as 0A.
    if (letter == 'M') {
        if (count % 12 == 0) {
            count /= 12;
            letter = 'A';
        } else if (count % 6 == 0) {
            count /= 6;
            letter = 'S';
        } else if (count % 3 == 0) {
            count /= 3;
            letter = 'Q';
        }
    }
    std::snprintf(text, 16, "%d%c", count, letter);
    return text;
}

// Steps days and weeks by plain addition and month-like letters through addMonths. Other letters
// fail, including U, which ZelcdsMakeDateInterval has already turned into days.
int ZelcdsDtFwdAny(TDate startDate, const TDateInterval *interval, TDate *sumDate) {
    static const char routine[] = "ZelcdsDtFwdAny";
    if (interval == nullptr || sumDate == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    // Also keeps 0, the mark of an empty conversion cache, away from addMonths.
    if (startDate <= 0) {
        ZelcdsErrLog("%s: startDate must be > 0.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    const char letter = interval->periodType;
    // Lower case is accepted here for intervals filled in without ZelcdsMakeDateInterval; the
    // original letter is kept for the error text.
    const char upper = upperAscii(letter);
    long long days;
    if (upper == 'D') {
        days = interval->prd;
    } else if (upper == 'W') {
        days = 7LL * interval->prd;
    } else if (const int months = monthsPerPeriod(upper)) {
        // The product is formed in long long, since 12 times a large prd does not fit an int.
        if (addMonths(startDate, static_cast<long long>(months) * interval->prd, sumDate) !=
            SUCCESS)
            return ZelcdsErrLogFailed(routine);
        return SUCCESS;
    } else {
        // Anything but a letter is logged as its number, so an unprintable byte stays readable.
        if (std::isalpha(static_cast<unsigned char>(letter)))
            ZelcdsErrLog("%s:  Period type %c unknown.\n", routine, letter);
        else
            ZelcdsErrLog("%s:  Period type %d unknown.\n", routine, static_cast<int>(letter));
        return ZelcdsErrLogFailed(routine);
    }
    const long long result = startDate + days;
    if (!fitsTDate(result)) {
        ZelcdsErrLog("%s: %s + %s is out of range.\n", routine, ZelcdsFormatDate(startDate),
                     ZelcdsFormatDateInterval(interval));
        return ZelcdsErrLogFailed(routine);
    }
    *sumDate = static_cast<TDate>(result);
    return SUCCESS;
}

void ZelcdsDateStepperMake(TDate startDate, const TDateInterval *interval, TDateStepper *stepper) {
    stepper->startDate = startDate;
    // Held by value, so the caller may change or drop its interval while the stepper is in use.
    stepper->interval = *interval;
    stepper->startDay = 0;
    // A start of 0 or less fails in ZelcdsDtFwdAny, and never has a table month.
    stepper->startMonth = ZelcdsTableMonthOf(startDate, &stepper->startDay);
    // Zero sends every ZelcdsDateStepperAt call to ZelcdsDtFwdAny, which covers day and week
    // steps, starts outside the table and unknown letters.
    stepper->monthsPerPeriod =
        stepper->startMonth >= 0 ? monthsPerPeriod(upperAscii(interval->periodType)) : 0;
}

// periods is the whole count from the start and replaces prd; it is not multiplied by it. Callers
// multiply first: the third step of a 2M interval passes 6.
int ZelcdsDateStepperAt(const TDateStepper *stepper, int periods, TDate *result) {
    if (stepper->monthsPerPeriod != 0 &&
        ZelcdsTableMonthStep(stepper->startMonth, stepper->startDay,
                             static_cast<long long>(stepper->monthsPerPeriod) * periods, result))
        return SUCCESS;
    // Reached too when the table refuses the step; ZelcdsDtFwdAny then computes the date or logs
    // why it cannot.
    TDateInterval step = stepper->interval;
    step.prd = periods;
    return ZelcdsDtFwdAny(stepper->startDate, &step, result);
}

int ZelcdsDtFwdSeries(TDate startDate, const TDateInterval *interval, int stride, int count,
                      TDate *dates) {
    static const char routine[] = "ZelcdsDtFwdSeries";
    // A null dates is accepted with a count of 0, because nothing is written then.
    if (interval == nullptr || (dates == nullptr && count > 0))
        return ZelcdsErrLogNullInputs(routine);
    if (!ZELCDS_REQUIRE(count >= 0) || !ZELCDS_REQUIRE(stride >= 1))
        return ZelcdsErrLogFailed(routine);
    // Every date from the start, never from the previous one: clipping must not accumulate.
    TDateStepper stepper;
    // Monthly from January 31 gives February 28, then March 31. Stepping from the previous date
    // would give March 28 and lose the 31st for good.
    ZelcdsDateStepperMake(startDate, interval, &stepper);
    for (int i = 0; i < count; ++i) {
        // Element 0 is the start itself. A failure at a later i leaves the earlier elements
        // already written.
        const long long periods = static_cast<long long>(i) * interval->prd;
        if (!fitsTDate(periods)) {
            ZelcdsErrLog("%s: %d steps of %s are out of range.\n", routine, i,
                         ZelcdsFormatDateInterval(interval));
            return ZelcdsErrLogFailed(routine);
        }
        // ZelcdsDtFwdAny logs its own failure line, which ends the series.
        if (ZelcdsDateStepperAt(&stepper, static_cast<int>(periods),
                                &dates[static_cast<long long>(i) * stride]) != SUCCESS)
            return FAILURE;
    }
    return SUCCESS;
}

// Steps from fromDate until a date passes toDate; the last one in range gives both results.
// January 1 to March 15 by 1M visits January 1, February 1 and March 1, stops at April 1, and
// returns 2 intervals and 14 days.
int ZelcdsCountDates(TDate fromDate, TDate toDate, const TDateInterval *interval, int *numIntervals,
                     int *extraDays) {
    static const char routine[] = "ZelcdsCountDates";
    if (interval == nullptr || numIntervals == nullptr || extraDays == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    // With a zero step the walk would never leave the range, and the estimate would divide by
    // zero.
    if (interval->prd == 0) {
        ZelcdsErrLog("%s: Zero TDateInterval is not accepted.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    // The difference of two TDates may not fit in one, so it is taken in long long. Its sign must
    // agree with prd; equal dates pass with either sign.
    const long long span = static_cast<long long>(toDate) - fromDate;
    if ((span < 0 && interval->prd > 0) || (span > 0 && interval->prd < 0)) {
        ZelcdsErrLog("%s: cannot count from %s to %s with interval %s.\n", routine,
                     ZelcdsFormatDate(fromDate), ZelcdsFormatDate(toDate),
                     ZelcdsFormatDateInterval(interval));
        return ZelcdsErrLogFailed(routine);
    }
    double years;
    if (ZelcdsDateIntervalToYears(interval, &years) != SUCCESS) return ZelcdsErrLogFailed(routine);

    // Start two intervals below the estimate, so the walk is a few steps.
    const double estimate = std::floor(std::fabs(static_cast<double>(span)) / 365.0 / years);
    const long long startIndex = estimate > 2.0 ? static_cast<long long>(estimate) - 2 : 0;
    // Ordered bounds let the same range tests serve counting forwards and backwards.
    const TDate lo = span < 0 ? toDate : fromDate;
    const TDate hi = span < 0 ? fromDate : toDate;

    TDateStepper stepper;
    ZelcdsDateStepperMake(fromDate, interval, &stepper);
    auto stepFrom = [&](long long periods, TDate *d) {
        if (!fitsTDate(periods)) return false;
        return ZelcdsDateStepperAt(&stepper, static_cast<int>(periods), d) == SUCCESS;
    };
    long long m = startIndex;
    TDate d;
    // A fromDate of 0 or less fails here, as do letters that have a length in years but cannot be
    // stepped, such as E or I.
    if (!stepFrom(m * interval->prd, &d)) return ZelcdsErrLogFailed(routine);
    // Over centuries the 365-day estimate outruns a month count by more than
    // the margin; walk back instead of failing on a perfectly countable span.
    while (m > 0 && (d < lo || d > hi)) {
        --m;
        if (!stepFrom(m * interval->prd, &d)) return ZelcdsErrLogFailed(routine);
    }
    const long long firstIndex = m;
    TDate lastInRange = fromDate;
    while (d >= lo && d <= hi) {
        lastInRange = d;
        ++m;
        // An index beyond an int ends the walk normally, with lastInRange as the final date.
        if (!fitsTDate(m * interval->prd)) break;
        if (!stepFrom(m * interval->prd, &d)) return ZelcdsErrLogFailed(routine);
    }
    // m has moved one past the last index in range, whether the loop ended on a date or on the
    // break.
    const long long count = m - 1;
    if (count < firstIndex) {
        ZelcdsErrLog("%s: Failed with parameters:\n\tfromDate: %s  toDate: %s interval: %s\n",
                     routine, ZelcdsFormatDate(fromDate), ZelcdsFormatDate(toDate),
                     ZelcdsFormatDateInterval(interval));
        return ZelcdsErrLogFailed(routine);
    }
    const long long extra = std::llabs(static_cast<long long>(toDate) - lastInRange);
    // Possible when toDate is far below zero and one interval is longer than the span.
    if (extra > INT32_MAX) {
        ZelcdsErrLog("%s: %lld days are left over, more than an int holds.\n", routine, extra);
        return ZelcdsErrLogFailed(routine);
    }
    *numIntervals = static_cast<int>(count);
    *extraDays = static_cast<int>(extra);
    return SUCCESS;
}

// Nominal length with a 365-day year and no leap days: 6M gives 0.5 and 73D gives 0.2. The sign of
// prd carries through. B and V have no length and fail.
int ZelcdsDateIntervalToYears(const TDateInterval *interval, double *years) {
    static const char routine[] = "ZelcdsDateIntervalToYears";
    if (interval == nullptr || years == nullptr) return ZelcdsErrLogNullInputs(routine);
    // A double, so the divisions below keep their fractions.
    const double n = interval->prd;
    const char letter = interval->periodType;
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'A':
        case 'Y':
            *years = n;
            break;
        case 'S':
            *years = n / 2.0;
            break;
        case 'Q':
        case 'I':
        case 'K':
        case 'L':
            *years = n / 4.0;
            break;
        case 'M':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'J':
        case 'T':
            *years = n / 12.0;
            break;
        case 'W':
            *years = 7.0 * n / 365.0;
            break;
        case 'U':
            *years = 28.0 * n / 365.0;
            break;
        case 'D':
            *years = n / 365.0;
            break;
        default:
            ZelcdsErrLog("%s: unknown interval type %c.\n", routine, letter);
            return FAILURE;
    }
    return SUCCESS;
}

// The reciprocal of the length in years: 3M is 0.25 years and gives 4. Only a positive length has
// a frequency, so zero and negative intervals fail.
int ZelcdsDateIntervalToFreq(const TDateInterval *interval, double *freq) {
    static const char routine[] = "ZelcdsDateIntervalToFreq";
    if (interval == nullptr || freq == nullptr) return ZelcdsErrLogNullInputs(routine);
    double years;
    if (ZelcdsDateIntervalToYears(interval, &years) != SUCCESS) return ZelcdsErrLogFailed(routine);
    if (years > 0.0) {
        *freq = 1.0 / years;
        return SUCCESS;
    }
    ZelcdsErrLog("%s: interval is zero.\n", routine);
    return FAILURE;
}

int ZelcdsFreq2TDateInterval(int freq, TDateInterval *interval) {
    static const char routine[] = "ZelcdsFreq2TDateInterval";
    if (interval == nullptr) return ZelcdsErrLogNullInputs(routine);
    // Keeps the divisor from being zero and the quotient at 1 month or more.
    if (freq < 1 || freq > 12) {
        ZelcdsErrLog("%s: bogus frequency %ld detected.\n", routine, static_cast<long>(freq));
        return FAILURE;
    }
    // Integer division drops the remainder: 4 gives 3 months, 5 gives 2, and 7 to 12 all give 1,
    // so ZelcdsDateIntervalToFreq does not always return the original freq.
    interval->prd = 12 / freq;
    interval->periodType = 'M';
    interval->flag = 0;
    return SUCCESS;
}
