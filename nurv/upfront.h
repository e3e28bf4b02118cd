// upfront.h -- the upfront charge of a contract quoted by one flat spread.
#ifndef NURV_UPFRONT_H
#define NURV_UPFRONT_H

#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

// Value at valueDate (cash settlement) of the contract [startDate, endDate]
// paying couponRate, on the flat credit curve that prices the benchmark
// contract from benchmarkStartDate at oneSpread to zero.  payAccruedAtStart
// nonzero gives the clean charge.
int ZelcdsCdsoneUpfrontCharge(TDate today, TDate valueDate, TDate benchmarkStartDate,
                              TDate stepinDate, TDate startDate, TDate endDate, double couponRate,
                              int payAccOnDefault, const TDateInterval *dateInterval,
                              TStubMethod stubType, int paymentDcc, int badDayConv,
                              const char *calendar, const TCurve *discCurve, double oneSpread,
                              double recoveryRate, int payAccruedAtStart, double *upfrontCharge);

#endif
