// intervals.h -- TDateInterval: tenors, stepping dates by intervals, counting.
//
// Month steps clip the day to the target month's length and never preserve a
// month end; business-day adjustment of the result belongs to busday.
#ifndef NURV_INTERVALS_H
#define NURV_INTERVALS_H

#include "nurv/types.h"

typedef struct {
    int prd;          // number of periods; may be zero or negative
    char periodType;  // period letter, upper case after construction
    int flag;         // always 0
} TDateInterval;

// A, Y, S, Q become months, W and U days; D, M and the carried letters
// (E F G H J T I K L B V) are kept; any other letter fails.
int ZelcdsMakeDateInterval(int numPeriods, char periodType, TDateInterval *interval);
// Tenor text such as "3M", "1y", "-1D"; label names the caller in the failure line.
int ZelcdsStringToDateInterval(const char *input, const char *label, TDateInterval *interval);
// "%d%c" in one of two alternating buffers; months in the largest unit (A, S, Q).
char *ZelcdsFormatDateInterval(const TDateInterval *interval);

int ZelcdsDtFwdAny(TDate startDate, const TDateInterval *interval, TDate *sumDate);

// One start date stepped by many multiples of one interval, each exactly as
// ZelcdsDtFwdAny steps it (same date, same failure and lines), with the
// start's month looked up once: for schedules.
typedef struct {
    TDate startDate;
    TDateInterval interval;
    int monthsPerPeriod;  // 0 unless month-like with the start in the month table
    int startMonth;       // the start's table month and day when monthsPerPeriod != 0
    int startDay;
} TDateStepper;
// interval must not be null.
void ZelcdsDateStepperMake(TDate startDate, const TDateInterval *interval, TDateStepper *stepper);
// ZelcdsDtFwdAny(startDate, the interval with prd = periods, result).
int ZelcdsDateStepperAt(const TDateStepper *stepper, int periods, TDate *result);
// dates[i * stride] = startDate + i * interval for i = 0 .. count-1.
int ZelcdsDtFwdSeries(TDate startDate, const TDateInterval *interval, int stride, int count,
                      TDate *dates);
// Whole intervals from fromDate towards toDate, and the days left over.
int ZelcdsCountDates(TDate fromDate, TDate toDate, const TDateInterval *interval, int *numIntervals,
                     int *extraDays);

int ZelcdsDateIntervalToYears(const TDateInterval *interval, double *years);
int ZelcdsDateIntervalToFreq(const TDateInterval *interval, double *freq);
// freq 1 to 12 gives (12 / freq) months.
int ZelcdsFreq2TDateInterval(int freq, TDateInterval *interval);

#endif
