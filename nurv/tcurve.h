// tcurve.h -- the TCurve record and its continuously compounded view.
//
// TCurve is the one curve record of the library: the rates zero curve and the
// hazard-rate credit curve are both TCurves.  This file owns construction,
// validation, copying and release, and the three lookups the CDS model reads
// every curve through: ZelcdsZeroRate, ZelcdsZeroDiscountFactor and
// ZelcdsForwardDiscountFactor (continuous ACT/365F, r*t linear between points).
#ifndef NURV_TCURVE_H
#define NURV_TCURVE_H

#include <memory>

#include "nurv/rateconv.h"
#include "nurv/types.h"

typedef struct {
    TDate fDate;
    double fRate;  // zero rate from fValueDate to fDate (discount factor under basis -2)
} TDatedRate;

typedef struct {
    int fNumItems;       // 0 is a valid empty curve
    TDatedRate *fArray;  // fNumItems points, dates strictly increasing; null when empty
    TDate fValueDate;    // time zero, discount factor 1
    double fRateBasis;   // rate basis of every point, never below -2
    int fDayCount;       // day-count convention of the rates
} TCurve;

TCurve *ZelcdsNewTCurve(TDate valueDate, int numPts, double basis, int dayCount);
TCurve *ZelcdsMakeTCurve(TDate valueDate, const TDate *dates, const double *rates, int numPts,
                         double basis, int dayCount);
TCurve *ZelcdsMakeTCurveNoRateCheck(TDate valueDate, const TDate *dates, const double *rates,
                                    int numPts, double basis, int dayCount);
TCurve *ZelcdsCopyCurve(const TCurve *curve);
void ZelcdsFreeCurve(TCurve *curve);

// Newly allocated copy of the point dates (release with ZelcdsFreeSafe); null for an empty curve.
TDate *ZelcdsDatesFromCurve(const TCurve *curve);

// Continuously compounded ACT/365F zero rate at date; NaN on failure.
double ZelcdsZeroRate(const TCurve *zeroCurve, TDate date);
// exp(-(date - fValueDate)/365 * ZelcdsZeroRate(date)); NaN on failure.
double ZelcdsZeroDiscountFactor(const TCurve *zeroCurve, TDate date);
// ZelcdsZeroDiscountFactor(endDate) / ZelcdsZeroDiscountFactor(startDate); NaN on failure.
double ZelcdsForwardDiscountFactor(const TCurve *zeroCurve, TDate startDate, TDate endDate);

// Owning guard for a TCurve.
struct ZelcdsCurveDeleter {
    void operator()(TCurve *c) const { ZelcdsFreeCurve(c); }
};
using ZelcdsCurvePtr = std::unique_ptr<TCurve, ZelcdsCurveDeleter>;

#endif
