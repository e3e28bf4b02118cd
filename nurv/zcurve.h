// zcurve.h -- ZCurve, the growable working curve of the rates bootstrap.
//
// A ZCurve keeps each point's zero rate and its discount factor side by side so
// flows on existing points are valued without recomputation.  This file owns
// conversion from and to TCurve, point insertion, interpolation, present values
// of cash-flow lists and the generic step that fits one point to a priced list.
#ifndef NURV_ZCURVE_H
#define NURV_ZCURVE_H

#include "nurv/cashflow.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

#define LINEAR_INTERP        0
#define FLAT_FORWARDS_INTERP 124

typedef struct {
    TDate fValueDate;    // discount factor 1
    double *fRates;      // zero rate of each point, curve basis and day count
    TDate *fDates;       // strictly increasing
    double *fDiscounts;  // discount factor to each point, the one flows on it are valued with
    int fNumItems;
    int fNumAlloc;  // capacity of the arrays; fRates and fDates head their allocations
    int fRateBasis;
    int fDayCount;
    // 1 where fRateDiscounts holds ZelcdsZCComputeDiscount of the point's date
    // and rate, so interpolation need not recompute it; whoever writes a point's
    // rate directly clears its flag.
    unsigned char *fDiscountOfRate;
    double *fRateDiscounts;
} ZCurve;

ZCurve *ZelcdsZCMake(TDate valueDate, int numAlloc, int basis, int dayCountConv);
ZCurve *ZelcdsZCFromTCurve(const TCurve *curve);
TCurve *ZelcdsZCToTCurve(const ZCurve *zc);
void ZelcdsFreeZCurve(ZCurve *zc);

int ZelcdsZCAddRateAndDiscount(ZCurve *zc, TDate date, double rate, double discount);
int ZelcdsZCAddRate(ZCurve *zc, TDate date, double rate);
int ZelcdsZCAddDiscountFactor(ZCurve *zc, TDate date, double discount);
int ZelcdsZCAddGenRate(ZCurve *zc, TDate date, double rate, int basis, int dayCountConv);
int ZelcdsZCComputeDiscount(const ZCurve *zc, TDate date, double rate, double *discount);

int ZelcdsZCFindDateClosest(const ZCurve *zc, TDate date);
int ZelcdsZCIndexOfDate(const ZCurve *zc, TDate date);

int ZelcdsZCInterpolate(const ZCurve *zc, TDate date, int interpType, double *rate);
int ZelcdsZCDiscountFactor(const ZCurve *zc, TDate date, int interpType, double *discount);
int ZelcdsZCPresentValue(const ZCurve *zc, double amount, TDate date, int interpType, double *pv);
int ZelcdsZelcdsZCPresentValueCFL(const ZCurve *zc, const TCashFlowList *cfl, int iLo, int iHi,
                                  int interpType, double *pv);

int ZelcdsZCAddCashFlowList(ZCurve *zc, const TCashFlowList *cfl, double price, TDate dateToAdd);
int ZelcdsZCAddCFLPoints(ZCurve *zc, const TCashFlowList *cfl, TDate afterDate, int interpType);
// ZelcdsZCAddCashFlowList, then ZelcdsZCAddCFLPoints of the whole list with flat
// forwards: the same curve and messages, without interpolating again a flow the
// fit interpolated on the same points.
int ZelcdsZCAddCashFlowListWithPoints(ZCurve *zc, const TCashFlowList *cfl, double price,
                                      TDate dateToAdd);

// Objective of the bootstrap's root search; context is the search's own record.
int ZelcdsObjFunctionRate(double rate, void *context, double *value);

struct ZelcdsZCurveDeleter {
    void operator()(ZCurve *z) const { ZelcdsFreeZCurve(z); }
};
using ZelcdsZCurvePtr = std::unique_ptr<ZCurve, ZelcdsZCurveDeleter>;

#endif
