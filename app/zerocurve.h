// zerocurve.h -- the fifteen-instrument rates curve with the system's conventions.
//
// Six deposits and nine swaps ("MMMMMMSSSSSSSSS"), spot lag 2D, deposits and
// floating leg Act/360, fixed leg 30/360 annual, floating 6M, calendar "None",
// modified following.  Both routines return a TCurve the caller frees, or null.
#ifndef NURV_APP_ZEROCURVE_H
#define NURV_APP_ZEROCURVE_H

#include "nurv/tcurve.h"
#include "nurv/types.h"

class AppRunContext;

// Payments a year of a written interval (texts as "1Y", "6M"): one over its
// length in years, truncated.  False, with the parse failure logged under
// label, when the text is not an interval.
bool PaymentsPerYear(const char *interval, const char *label, int *freq);

// rates and dates hold fifteen entries in ladder order.
TCurve *BuildExampleZeroCurve(TDate baseDate, const double *rates, const TDate *dates, int verbose);

// expiries holds fifteen tenor texts ("1M", "2Y", ...) counted from baseDate itself.
TCurve *build_zero_interest_rate_curve(TDate baseDate, const double *rates,
                                       const char *const *expiries, int verbose);

// The same two builds sharing, through context (may be null: no sharing), what
// the run's other builds on the same dates already worked out.  Curves and
// messages are those of the calls above.
TCurve *BuildExampleZeroCurve(AppRunContext *context, TDate baseDate, const double *rates,
                              const TDate *dates, int verbose);
TCurve *build_zero_interest_rate_curve(AppRunContext *context, TDate baseDate, const double *rates,
                                       const char *const *expiries, int verbose);

#endif
