// creditcurve.h -- the credit (hazard-rate) curve from eight par spreads.
//
// Conventions fixed here: step-in today + 1D, cash settlement today + 3D
// (modified following), Act/360 quarterly fee legs with a short front stub,
// following bad-day rule, calendar "None", accrual paid on default.  When the
// bootstrap fails the recovery rate is lowered by 0.01 and the bootstrap tried
// again, down to a recovery of 0 and for at most 100 attempts.
#ifndef NURV_APP_CREDITCURVE_H
#define NURV_APP_CREDITCURVE_H

#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

// spreads and endDates hold eight entries (decimals, strictly increasing dates).
// Returns a curve the caller frees with ZelcdsFreeCurve, or null after printing
// the error report.
TCurve *build_credit_spread_par_curve(TDate today, const TCurve *discCurve, TDate startDate,
                                      const double *spreads, const TDate *endDates,
                                      double recoveryRate, int verbose);

// The same on a run's context.  attempts (may be null) receives the number of
// bootstraps tried: 1 when the curve came at the first recovery, so that
// nothing was logged on the way.
TCurve *build_credit_spread_par_curve(ZelcdsRunContext *context, TDate today,
                                      const TCurve *discCurve, TDate startDate,
                                      const double *spreads, const TDate *endDates,
                                      double recoveryRate, int verbose, int *attempts);

#endif
