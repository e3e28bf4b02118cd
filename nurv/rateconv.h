// rateconv.h -- rate bases and the conversions between rates and discount factors.
//
// A rate always travels with its basis (how it compounds) and, where dates are
// involved, a day-count convention.  These stateless functions turn rates into
// discount factors and back, over a year fraction or between two dates, and
// move a rate between compounding bases and between ACT/365F and ACT/360.
#ifndef NURV_RATECONV_H
#define NURV_RATECONV_H

#include "nurv/types.h"

// Rate bases.  Any other positive value is a compounding frequency per year.
#define RATE_BASIS_DISCOUNT_FACTOR (-2)  // the "rate" is the discount factor
#define RATE_BASIS_SIMPLE          0     // d = 1 / (1 + r t)
#define RATE_BASIS_ANNUAL          1     // d = (1 + r)^-t
#define RATE_BASIS_DISCOUNT_RATE   512   // d = 1 - r t
#define RATE_BASIS_CONTINUOUS      5000  // d = exp(-r t)

// Double-precision machine epsilon: |x| below it counts as zero.
#define ZELCDS_RATE_EPSILON 2.220446049250313e-16

int ZelcdsRateToDiscountYearFrac(double rate, double yearFraction, double basis, double *discount);
int ZelcdsRateToDiscount(double rate, TDate startDate, TDate endDate, int dayCountConv, int basis,
                         double *discount);
int ZelcdsDiscountToRateYearFrac(double discount, double yearFraction, double basis, double *rate);
int ZelcdsDiscountToRate(double discount, TDate startDate, TDate endDate, int dayCountConv,
                         int basis, double *rate);
int ZelcdsConvertCompoundRate(double rate, double oldBasis, int oldDayCountConv, double newBasis,
                              int newDayCountConv, double *newRate);

#endif
