// dates.cpp -- TDate <-> month/day/year, validity, leap years and the date text.
//
// Owns the month-start table (computed at compile time from the cycle formula)
// and the eight rotating text buffers of ZelcdsFormatDate.  Stepping dates by
// intervals lives in intervals.cpp.
#include "nurv/dates.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "nurv/errlog.h"

namespace {

constexpr int kDaysInMonth[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days before the month, less one, so that adding the day of the month gives
// the day of the year counted from 0; entry 13 closes December.
constexpr int kDaysBefore[2][14] = {
    {0, -1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
    {0, -1, 30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365}};

constexpr int kFirstDate = 0;  // 1 January 1601
constexpr int kDaysPer400 = 146097;
constexpr int kDaysPer100 = 36524;
constexpr int kDaysPer4 = 1461;

constexpr bool isLeapYear(long long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Cycle arithmetic for a valid month/day/year of 1601 or later.
constexpr long long formulaDate(long long year, int month, int day) {
    const long long y = year - 1601;
    return kFirstDate + kDaysPer400 * (y / 400) + kDaysPer100 * ((y % 400) / 100) +
           kDaysPer4 * ((y % 100) / 4) + 365 * (y % 4) + kDaysBefore[isLeapYear(year)][month] + day;
}

struct MonthStart {
    int32_t date;
    int16_t month;
    int16_t year;
};

constexpr int kTableMonths = 12 * (ZELCDS_TABLE_LAST_YEAR - ZELCDS_TABLE_FIRST_YEAR + 1);

constexpr std::array<MonthStart, kTableMonths> makeMonthStarts() {
    std::array<MonthStart, kTableMonths> table{};
    for (int i = 0; i < kTableMonths; ++i) {
        const int year = ZELCDS_TABLE_FIRST_YEAR + i / 12;
        const int month = i % 12 + 1;
        table[i] = MonthStart{static_cast<int32_t>(formulaDate(year, month, 1)),
                              static_cast<int16_t>(month), static_cast<int16_t>(year)};
    }
    return table;
}

constexpr std::array<MonthStart, kTableMonths> kMonthStarts = makeMonthStarts();
constexpr TDate kTableFirst = kMonthStarts[0].date;
constexpr TDate kTableLast = kMonthStarts[kTableMonths - 1].date;
static_assert(kTableMonths == 1500, "month-start table covers 1995 to 2119");
static_assert(kTableFirst == 143905 && kMonthStarts[0].month == 1 && kMonthStarts[0].year == 1995,
              "first month-start entry");
static_assert(kTableLast == 189529 && kMonthStarts[1499].month == 12, "last month-start entry");

// Days in table month k; the table ends with a December.
constexpr int tableMonthLength(int k) {
    return k + 1 < kTableMonths ? kMonthStarts[k + 1].date - kMonthStarts[k].date : 31;
}

constexpr bool tableLengthsAreCalendarLengths() {
    for (int k = 0; k < kTableMonths; ++k) {
        const MonthStart &m = kMonthStarts[k];
        if (tableMonthLength(k) != kDaysInMonth[isLeapYear(m.year)][m.month]) return false;
    }
    return true;
}
static_assert(tableLengthsAreCalendarLengths(), "month lengths read off the table");

// Index of the table month holding a date from kTableFirst to the end of the
// table's last month.
int tableMonthIndex(TDate date) {
    // Months average 146097 / 4800 days, so the estimate is off by at most
    // one month; correct it both ways.
    int k = static_cast<int>(static_cast<long long>(date - kTableFirst) * 4800 / 146097);
    if (k > kTableMonths - 1) k = kTableMonths - 1;
    while (kMonthStarts[k].date > date) --k;
    while (k < kTableMonths - 1 && kMonthStarts[k + 1].date <= date) ++k;
    return k;
}

// Cycle-arithmetic conversion of a non-negative date; never logs.
void formulaMDY(TDate date, TMonthDayYear *mdy) {
    int year = 1601 + 400 * (date / kDaysPer400);
    int r = date % kDaysPer400;
    for (int i = 0; i < 3 && r > kDaysPer100 - 1; ++i) {
        r -= kDaysPer100;
        year += 100;
    }
    year += 4 * (r / kDaysPer4);
    r %= kDaysPer4;
    for (int i = 0; i < 3 && r > 364; ++i) {
        r -= 365;
        year += 1;
    }
    const int *before = kDaysBefore[isLeapYear(year)];
    // No month is longer than 31 days, so month (r div 32) + 1 is never past r.
    int month = r / 32 + 1;
    while (before[month + 1] < r) ++month;
    mdy->year = year;
    mdy->month = month;
    mdy->day = r - before[month];
}

// Table or formula, without logging: for the text form and the fast paths.
bool quietMDY(TDate date, TMonthDayYear *mdy) {
    if (date >= kTableFirst && date <= kTableLast) {
        const int k = tableMonthIndex(date);
        mdy->month = kMonthStarts[k].month;
        mdy->year = kMonthStarts[k].year;
        mdy->day = date - kMonthStarts[k].date + 1;
        return true;
    }
    if (date < 0) return false;
    formulaMDY(date, mdy);
    return true;
}

constexpr int kFormatBuffers = 8;
constexpr int kFormatSize = 16;
// Per thread, so that a caller's eight texts are never overwritten by another thread.
thread_local std::array<std::array<char, kFormatSize>, kFormatBuffers> formatBuffers;
thread_local int formatNext = 0;

}  // namespace

int ZelcdsTableMonthOf(TDate date, int *day) {
    if (date < kTableFirst || date >= kTableLast + 31) return -1;
    const int k = tableMonthIndex(date);
    *day = date - kMonthStarts[k].date + 1;
    return k;
}

bool ZelcdsTableMonthStep(int index, int day, long long months, TDate *result) {
    if (months < -index || months > kTableMonths - 1 - index) return false;
    const int target = index + static_cast<int>(months);
    const int length = tableMonthLength(target);
    *result = kMonthStarts[target].date + (day < length ? day : length) - 1;
    return true;
}

int ZelcdsMDYToDateByFormula(const TMonthDayYear *mdy, TDate *date) {
    static const char routine[] = "ZelcdsMDYToDate";
    if (mdy == nullptr || date == nullptr) return ZelcdsErrLogNullInputs(routine);
    const int month = mdy->month, day = mdy->day, year = mdy->year;
    // The day is judged before the year, so 30 February 1500 is a bad day, not a bad year;
    // a month out of range has no length to judge the day by.
    const bool monthValid = month >= 1 && month <= 12;
    if (day < 1 || (monthValid && day > 28 && day > kDaysInMonth[isLeapYear(year)][month])) {
        ZelcdsErrLog("%s: date %ld/%ld/%ld  not valid.\n", routine, (long)month, (long)day,
                     (long)year);
        return FAILURE;
    }
    if (!monthValid || year < 1601) {
        ZelcdsErrLog("%s: date %ld/%ld/%ld is not valid.\n", routine, (long)month, (long)day,
                     (long)year);
        return FAILURE;
    }
    const long long result = formulaDate(year, month, day);
    // A year so late that its dates no longer fit in a TDate is as invalid as one before 1601.
    if (result > INT32_MAX) {
        ZelcdsErrLog("%s: date %ld/%ld/%ld is not valid.\n", routine, (long)month, (long)day,
                     (long)year);
        return FAILURE;
    }
    *date = static_cast<TDate>(result);
    return SUCCESS;
}

int ZelcdsMDYToDate(const TMonthDayYear *mdy, TDate *date) {
    static const char routine[] = "ZelcdsMDYToDate";
    if (mdy == nullptr || date == nullptr) return ZelcdsErrLogNullInputs(routine);
    const int year = mdy->year;
    if (year < ZELCDS_TABLE_FIRST_YEAR || year > ZELCDS_TABLE_LAST_YEAR)
        return ZelcdsMDYToDateByFormula(mdy, date);

    const int month = mdy->month, day = mdy->day;
    if (day < 1 || day > 31 || month < 1 || month > 12) {
        ZelcdsErrLog("%s: Invalid date: %d/%d/%d\n", routine, month, day, year);
        return FAILURE;
    }
    const int i = month + 12 * (year - ZELCDS_TABLE_FIRST_YEAR);
    const TDate result = kMonthStarts[i - 1].date + day - 1;
    if (i < kTableMonths && result >= kMonthStarts[i].date) {
        ZelcdsErrLog("%s: Invalid date: %d/%d/%d\n", routine, month, day, year);
        return FAILURE;
    }
    *date = result;
    return SUCCESS;
}

int ZelcdsDateToMDYByFormula(TDate date, TMonthDayYear *mdy) {
    static const char routine[] = "ZelcdsDateToMDY";
    if (mdy == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (date < 0) {
        ZelcdsErrLog("%s: negative  TDate %ld received.\n", routine, (long)date);
        return FAILURE;
    }
    formulaMDY(date, mdy);
    return SUCCESS;
}

int ZelcdsDateToMDY(TDate date, TMonthDayYear *mdy) {
    static const char routine[] = "ZelcdsDateToMDY";
    if (mdy == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (!quietMDY(date, mdy)) {
        ZelcdsErrLog("%s: negative  TDate %ld received.\n", routine, (long)date);
        return FAILURE;
    }
    return SUCCESS;
}

TDate ZelcdsDate(int year, int month, int day) {
    static const char routine[] = "ZelcdsDate";
    const TMonthDayYear mdy = {month, day, year};
    TDate date;
    if (ZelcdsMDYToDate(&mdy, &date) != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return -1;
    }
    return date;
}

int ZelcdsNormalizeMDY(TMonthDayYear *mdy) {
    static const char routine[] = "ZelcdsNormalizeMDY";
    if (mdy == nullptr) return ZelcdsErrLogNullInputs(routine);
    // Wide arithmetic: -INT_MIN and year carries must not overflow.
    long long month = mdy->month;
    long long year = mdy->year;
    if (month <= 0) {
        year -= (-month) / 12 + 1;
        month = 12 - ((-month) % 12);
    } else if (month > 12) {
        year += (month - 13) / 12 + 1;
        month = (month - 13) % 12 + 1;
    }
    if (mdy->day < 1 || mdy->day > 31) {
        ZelcdsErrLog("%s: day %d invalid.\n", routine, mdy->day);
        return FAILURE;
    }
    if (year < INT32_MIN || year > INT32_MAX) {
        ZelcdsErrLog("%s: year %lld out of range.\n", routine, year);
        return FAILURE;
    }
    const int length = kDaysInMonth[isLeapYear(year)][month];
    mdy->month = static_cast<int>(month);
    mdy->year = static_cast<int>(year);
    if (mdy->day > length) mdy->day = length;
    return SUCCESS;
}

int ZelcdsDaysInMonth(int year, int month) {
    static const char routine[] = "ZelcdsDaysInMonth";
    if (month < 1 || month > 12) {
        ZelcdsErrLog("%s: month %d invalid.\n", routine, month);
        return -1;
    }
    return kDaysInMonth[isLeapYear(year)][month];
}

int ZelcdsIsLeap(TDate date, int *isLeap) {
    static const char routine[] = "ZelcdsIsLeap";
    if (isLeap == nullptr) return ZelcdsErrLogNullInputs(routine);
    TMonthDayYear mdy;
    if (ZelcdsDateToMDY(date, &mdy) != SUCCESS) return ZelcdsErrLogFailed(routine);
    *isLeap = isLeapYear(mdy.year) ? 1 : 0;
    return SUCCESS;
}

int ZelcdsYearOfDate(TDate date, int *year) {
    static const char routine[] = "ZelcdsYearOfDate";
    if (year == nullptr) return ZelcdsErrLogNullInputs(routine);
    TMonthDayYear mdy;
    if (ZelcdsDateToMDY(date, &mdy) != SUCCESS) return ZelcdsErrLogFailed(routine);
    *year = mdy.year;
    return SUCCESS;
}

char *ZelcdsFormatDate(TDate date) {
    char *text = formatBuffers[formatNext].data();
    formatNext = (formatNext + 1) % kFormatBuffers;
    // The text goes into messages, so a date that does not convert must not
    // log a message of its own in the middle of the caller's.
    TMonthDayYear mdy;
    if (quietMDY(date, &mdy))
        std::snprintf(text, kFormatSize, "%d%02d%02d", mdy.year, mdy.month, mdy.day);
    else
        std::snprintf(text, kFormatSize, "bad date");
    return text;
}
