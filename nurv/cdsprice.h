// cdsprice.h -- upfront price and par spreads of a CDS, per unit notional.
//
// Both combine the fee leg and the contingent leg on a discount curve and a
// credit curve.  The price is the protection buyer's value: contingent minus fee.
#ifndef NURV_CDSPRICE_H
#define NURV_CDSPRICE_H

#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

// Upfront value as of valueDate (the cash-settlement date; today is the
// curves' base) of a contract paying couponRate; isPriceClean nonzero values
// the fee leg clean.
int ZelcdsCdsPrice(TDate today, TDate valueDate, TDate stepinDate, TDate startDate, TDate endDate,
                   double couponRate, int payAccOnDefault, const TDateInterval *dateInterval,
                   TStubMethod stubType, int paymentDcc, int badDayConv, const char *calendar,
                   const TCurve *discCurve, const TCurve *spreadCurve, double recoveryRate,
                   int isPriceClean, double *price);
// The same on a run's context (null: as above), to the bit.  What it keeps is
// keyed by the curves' contents, not their addresses; prices with the same
// terms on curves of the same dates share one plan of the legs, and on the same
// curves their lookups and leg sums, so that a clean price after the dirty one
// (or the other coupon of a pair) costs a subtraction.
int ZelcdsCdsPrice(ZelcdsRunContext *context, TDate today, TDate valueDate, TDate stepinDate,
                   TDate startDate, TDate endDate, double couponRate, int payAccOnDefault,
                   const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                   int badDayConv, const char *calendar, const TCurve *discCurve,
                   const TCurve *spreadCurve, double recoveryRate, int isPriceClean, double *price);

// Par spread of each of the nbEndDates maturities, written to parSpread[0..n-1].
int ZelcdsCdsParSpreads(TDate today, TDate stepinDate, TDate startDate, int nbEndDates,
                        const TDate *endDates, int payAccOnDefault,
                        const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                        int badDayConv, const char *calendar, const TCurve *discCurve,
                        const TCurve *spreadCurve, double recoveryRate, double *parSpread);
// The same on a run's context (null: as above).
int ZelcdsCdsParSpreads(ZelcdsRunContext *context, TDate today, TDate stepinDate, TDate startDate,
                        int nbEndDates, const TDate *endDates, int payAccOnDefault,
                        const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                        int badDayConv, const char *calendar, const TCurve *discCurve,
                        const TCurve *spreadCurve, double recoveryRate, double *parSpread);

#endif
