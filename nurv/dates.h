// dates.h -- TDate and TMonthDayYear: conversions, validity, leap years, text form.
//
// A TDate counts days from 1 January 1601 (day 0, a Monday).  Dates from 1995
// to 2119 convert through a month-start table; the rest by the 400-year cycle.
// Both paths give the same dates but word their rejections differently.
#ifndef NURV_DATES_H
#define NURV_DATES_H

#include "nurv/types.h"

typedef struct {
    int month;  // 1 to 12 when valid
    int day;    // 1 to the length of the month when valid
    int year;   // 1601 or later when valid
} TMonthDayYear;

// First and last years of the month-start table.
#define ZELCDS_TABLE_FIRST_YEAR 1995
#define ZELCDS_TABLE_LAST_YEAR  2119

int ZelcdsMDYToDate(const TMonthDayYear *mdy, TDate *date);
int ZelcdsDateToMDY(TDate date, TMonthDayYear *mdy);
// -1 on failure.
TDate ZelcdsDate(int year, int month, int day);
// Carries an out-of-range month into the year and clips the day to the month.
int ZelcdsNormalizeMDY(TMonthDayYear *mdy);
// Days in the month (1 to 12) of the year; -1, logged, for another month.
int ZelcdsDaysInMonth(int year, int month);
int ZelcdsIsLeap(TDate date, int *isLeap);
int ZelcdsYearOfDate(TDate date, int *year);
// YYYYMMDD or "bad date", in one of eight rotating buffers.
char *ZelcdsFormatDate(TDate date);
// Month stepping by the month-start table alone, which never logs.  The index
// of the table month holding date, its day of the month in *day; -1 (and *day
// untouched) outside the table.
int ZelcdsTableMonthOf(TDate date, int *day);
// Day `day` of the month `months` after table month `index`, clipped to that
// month's length; false, having done nothing, when that month is not in the table.
bool ZelcdsTableMonthStep(int index, int day, long long months, TDate *result);

// Test hooks: the cycle-arithmetic path alone, whatever the year, so that the
// table path can be checked against it.
int ZelcdsMDYToDateByFormula(const TMonthDayYear *mdy, TDate *date);
int ZelcdsDateToMDYByFormula(TDate date, TMonthDayYear *mdy);

#endif
