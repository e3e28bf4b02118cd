// zcswap.h -- the swap stage: par swaps bootstrapped onto a zero curve.
//
// Each swap is a fixed-rate bond at par.  A swap one fixed period longer than
// the previous one is added in closed form; any other by fitting its cash-flow
// list with the root search of the curve engine.  Every coupon date gets a point.
#ifndef NURV_ZCSWAP_H
#define NURV_ZCSWAP_H

#include "nurv/cashflow.h"
#include "nurv/datelist.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"  // ZelcdsZCAdjustDate, TSwapDates
#include "nurv/tcurve.h"
#include "nurv/types.h"
#include "nurv/zcurve.h"

class ZelcdsRunContext;

TCurve *ZelcdsZCSwaps(const TCurve *zeroCurve, const TDate *dates, const double *rates, int nSwaps,
                      int fixedSwapFreq, int floatSwapFreq, int fixedSwapDCC, int floatSwapDCC,
                      const char *holidayFile);
// The same stage taking from context (may be null) what an earlier build on the
// same dates and conventions worked out, and leaving there what this one works out.
TCurve *ZelcdsZCSwaps(ZelcdsRunContext *context, const TCurve *zeroCurve, const TDate *dates,
                      const double *rates, int nSwaps, int fixedSwapFreq, int floatSwapFreq,
                      int fixedSwapDCC, int floatSwapDCC, const char *holidayFile);

int ZelcdsZCAddSwaps(ZCurve *zc, const TDate *dates, const double *rates, int nSwaps,
                     int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile);

int ZelcdsZCAddSwap(ZCurve *zc, double price, TDate maturity, int onCycle, double rate,
                    int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile);

TCashFlowList *ZelcdsZCGetSwapCFL(TDate valueDate, TDate maturity, int stubAtEnd, double rate,
                                  const TDateInterval *interval, int fixedSwapDCC,
                                  const char *holidayFile);

// Coupon dates of a fixed leg: the pay dates after valueDate, adjusted (modified following).
TDateList *ZelcdsZCGetSwapCouponDL(TDate valueDate, TDate maturity, int stubAtEnd,
                                   const TDateInterval *interval, const char *holidayFile);

#endif
