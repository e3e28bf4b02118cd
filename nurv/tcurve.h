// tcurve.h -- the TCurve record and its continuously compounded view.
//
// TCurve is the one curve record of the library: the rates zero curve and the
// hazard-rate credit curve are both TCurves.  This file owns construction,
// validation, copying and release, and the three lookups the CDS model reads
// every curve through: ZelcdsZeroRate, ZelcdsZeroDiscountFactor and
// ZelcdsForwardDiscountFactor (continuous ACT/365F, r*t linear between points).
#ifndef NURV_TCURVE_H
#define NURV_TCURVE_H

#include <algorithm>
#include <cmath>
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

// Where a date falls among a curve's points, as ZelcdsZeroRate finds it.
struct ZelcdsPointRef {
    int lo, hi;   // lo == hi: that point's rate; else interpolated between them
    int depends;  // highest point index the rate reads
};

// The first of the curve's points on or after date (fNumItems where none is);
// the points must ascend.
inline int ZelcdsFirstPointOnOrAfter(const TCurve *curve, TDate date) {
    const TDatedRate *points = curve->fArray;
    const TDatedRate *it =
        std::lower_bound(points, points + curve->fNumItems, date,
                         [](const TDatedRate &p, TDate d) { return p.fDate < d; });
    return static_cast<int>(it - points);
}

// ZelcdsFirstPointOnOrAfter, tried first at hint and the point after it:
// dates looked up mostly in order, a point or less apart, are found there.
inline int ZelcdsFirstPointOnOrAfterFrom(const TCurve *curve, TDate date, int hint) {
    const int n = curve->fNumItems;
    const TDatedRate *p = curve->fArray;
    auto isFirstOnOrAfter = [&](int j) {
        return j >= 0 && j <= n && (j == n || p[j].fDate >= date) &&
               (j == 0 || p[j - 1].fDate < date);
    };
    if (isFirstOnOrAfter(hint)) return hint;
    if (isFirstOnOrAfter(hint + 1)) return hint + 1;
    return ZelcdsFirstPointOnOrAfter(curve, date);
}

// Where date falls among the points, given j, the first point on or after it.
inline ZelcdsPointRef ZelcdsPointRefAt(const TCurve *curve, int j, TDate date) {
    const int n = curve->fNumItems;
    if (j < n && curve->fArray[j].fDate == date) return {j, j, j};
    if (j == 0) return {0, 0, 0};
    if (j == n) return n == 1 ? ZelcdsPointRef{0, 0, 0} : ZelcdsPointRef{n - 2, n - 1, n - 1};
    return {j - 1, j, j};
}

// Same lookup as ZelcdsZeroRate, on strictly ascending point dates and without its messages.
inline ZelcdsPointRef ZelcdsLocatePoint(const TCurve *curve, TDate date) {
    return ZelcdsPointRefAt(curve, ZelcdsFirstPointOnOrAfter(curve, date), date);
}

// The zero rate at date between points lo and hi, whose continuous ACT/365F
// rates are r1 and r2: r*t linear in t (a constant forward rate), the rate at
// the value date itself the limit, taken one day out.
inline double ZelcdsInterpolatedRate(const TCurve *curve, int lo, int hi, double r1, double r2,
                                     TDate date) {
    const TDate valueDate = curve->fValueDate;
    const double t1 = curve->fArray[lo].fDate - valueDate;
    const double t2 = curve->fArray[hi].fDate - valueDate;
    double t = date - valueDate;
    if (date == valueDate) {
        if (curve->fArray[hi].fDate == valueDate) return r2;
        t = 1.0;
    }
    return ((t2 * r2 - t1 * r1) * (t - t1) / (t2 - t1) + t1 * r1) / t;
}

// ZelcdsZeroRate at a located date, for a curve whose rates are continuous ACT/365F.
inline double ZelcdsContinuousRateAt(const TCurve *curve, const ZelcdsPointRef &at, TDate date) {
    if (at.lo == at.hi) return curve->fArray[at.lo].fRate;
    return ZelcdsInterpolatedRate(curve, at.lo, at.hi, curve->fArray[at.lo].fRate,
                                  curve->fArray[at.hi].fRate, date);
}

// The discount factor at date of a continuous ACT/365F zero rate from valueDate.
inline double ZelcdsDiscountAtRate(TDate valueDate, TDate date, double rate) {
    return std::exp(-(date - valueDate) / 365.0 * rate);
}

// ... and the discount factor at a located date of such a curve, as
// ZelcdsZeroDiscountFactor gives it.
inline double ZelcdsContinuousDiscountAt(const TCurve *curve, const ZelcdsPointRef &at,
                                         TDate date) {
    return ZelcdsDiscountAtRate(curve->fValueDate, date, ZelcdsContinuousRateAt(curve, at, date));
}

// Owning guard for a TCurve.
struct ZelcdsCurveDeleter {
    void operator()(TCurve *c) const { ZelcdsFreeCurve(c); }
};
using ZelcdsCurvePtr = std::unique_ptr<TCurve, ZelcdsCurveDeleter>;

#endif
