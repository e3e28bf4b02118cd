// daycount.h -- day-count conventions: codes, names, day differences, year fractions.
#ifndef NURV_DAYCOUNT_H
#define NURV_DAYCOUNT_H

#include "nurv/types.h"

#define DCC_DEFAULT     (-1)
#define DCC_NONE        0
#define DCC_ACTUAL_365  1  // actual/actual, split by calendar year
#define DCC_ACTUAL_365F 2
#define DCC_ACTUAL_360  3
#define DCC_30_360      4
#define DCC_30E_360     5
#define DCC_EFFECTIVE   8

// Distance in days between two dates given as doubles.
typedef double (*TMetricFunc)(double d1, double d2);

int ZelcdsDaysDiff(TDate d1, TDate d2, int method, int *numDays);
int ZelcdsDayCountFraction(TDate d1, TDate d2, int method, double *fraction);
// Null, logged, for a code without a metric (DCC_EFFECTIVE included).
TMetricFunc ZelcdsDayCountToMetricFunc(int method);
// True for the five calendar conventions, the codes with a metric.
bool ZelcdsIsCalendarDayCount(int method);
// True for the day counts a rates curve and its instruments may carry: the
// five calendar conventions and DCC_EFFECTIVE.
bool ZelcdsIsCurveDayCount(int method);
// Display name, or "unrecognized".
const char *ZelcdsFormatDayCountConv(int method);
int ZelcdsStringToDayCountConv(const char *text, int *method);

#endif
