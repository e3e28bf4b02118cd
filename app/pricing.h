// pricing.h -- price, par spreads and roll dates with the system's contract conventions.
//
// Step-in today + 1D, cash settlement (the date prices are as of, the library's
// valueDate) today + 3D (modified following), Act/360 quarterly fee leg with a
// front stub, following bad-day rule, calendar "None", accrual paid on default,
// unit notional.  Each routine prints the error report after a failure.
#ifndef NURV_APP_PRICING_H
#define NURV_APP_PRICING_H

#include "nurv/tcurve.h"
#include "nurv/types.h"

class AppRunContext;

// Protection buyer's upfront value per unit notional (contingent leg minus fee
// leg) as of the cash settlement; NaN after a failure.
double calculate_cds_price(TDate today, TDate endDate, const TCurve *discCurve,
                           const TCurve *spreadCurve, TDate startDate, double recoveryRate,
                           double coupon, int isPriceClean, int verbose);
// The same on a run's context (null: as above), shared by the run's prices.
double calculate_cds_price(AppRunContext *context, TDate today, TDate endDate,
                           const TCurve *discCurve, const TCurve *spreadCurve, TDate startDate,
                           double recoveryRate, double coupon, int isPriceClean, int verbose);

// Par spreads of contracts from startDate to today + tenors[i] (adjusted), one
// per tenor, in a new array the caller frees with ZelcdsFreeSafe; null after a
// failure.  endDate and coupon are only printed; isPriceClean is not read.
double *calculate_cds_par_spread(TDate today, TDate endDate, const TCurve *discCurve,
                                 const TCurve *spreadCurve, TDate startDate, double recoveryRate,
                                 double coupon, int isPriceClean, int verbose,
                                 const char *const *tenors, int nbEndDates);
double *calculate_cds_par_spread(AppRunContext *context, TDate today, TDate endDate,
                                 const TCurve *discCurve, const TCurve *spreadCurve,
                                 TDate startDate, double recoveryRate, double coupon,
                                 int isPriceClean, int verbose, const char *const *tenors,
                                 int nbEndDates);

// baseDate moved by each tenor and adjusted (modified following), in a new
// zero-filled array of count dates the caller frees with ZelcdsFreeSafe.  After
// a bad tenor the entries from it onward stay 0.  Null only for count <= 0 or a
// failed allocation.
TDate *calculate_cds_roll_dates(TDate baseDate, const char *const *tenors, int count);

#endif
