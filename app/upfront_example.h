// upfront_example.h -- a self-contained upfront-charge demonstration run.
//
// Builds a flat 1e-9 rates curve on a fixed tenor ladder from 3 January 2008,
// prints three discount factors and the upfront charge of a fixed short
// contract quoted at a flat 0.36 spread, then the error report.
#ifndef NURV_APP_UPFRONT_EXAMPLE_H
#define NURV_APP_UPFRONT_EXAMPLE_H

#include "nurv/tcurve.h"

// 0 on success, 1 on failure (no curve, or a charge that could not be computed:
// a failed pricer or a non-finite charge).  verbose is passed to the zero-curve builder.
int compute_upfront_example(double couponBps, int verbose);

// Dirty upfront charge for a notional of 10,000,000; -10,000,000 on failure.
double CalcUpfrontCharge(const TCurve *discCurve, double couponBps);

#endif
