// cdsbootstrap.h -- the credit (hazard-rate) curve bootstrapped from par CDS spreads.
//
// Tenor by tenor, the hazard rate at the tenor's maturity is solved so that a
// CDS paying the quoted spread has zero clean upfront value, given the hazard
// rates already found.  Forward hazard rates are constant between points.
#ifndef NURV_CDSBOOTSTRAP_H
#define NURV_CDSBOOTSTRAP_H

#include <vector>

#include "nurv/contingentleg.h"
#include "nurv/datelist.h"
#include "nurv/feeleg.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

// Credit curve (annual ACT/365F hazard rates) of the tenors selected by
// includes (null: all).  couponInterval null means 3M.
TCurve *ZelcdsCleanSpreadCurve(TDate today, const TCurve *discountCurve, TDate startDate,
                               TDate stepinDate, TDate cashSettleDate, int nbDate,
                               const TDate *endDates, const double *couponRates,
                               const int *includes, double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar);

// One tenor as a bootstrap solved it, and what its objective read: another
// bootstrap of the same set-up whose inputs agree on all of that solves the
// tenor to the same bits.
struct ZelcdsSolvedTenor {
    double rate;         // continuous ACT/365F, as solved (before the change of basis)
    int creditPoint;     // the highest credit-curve point read (INT_MAX: not known)
    TDate lastDiscount;  // the latest date whose discount factor was read (INT_MAX: not known)
};

// The same on a run context shared with other builds of the run: bootstraps
// on the same discount curve, end dates and terms reuse each tenor's leg
// geometry and discount factors.  The curve is the same to the last bit.
// The first nbSolved tenors (of those included) may be given as solved: the
// caller vouches that solving them here would give those rates (see
// ZelcdsSolvedTenor).  record, where given, receives every tenor's entry.
TCurve *ZelcdsCleanSpreadCurve(ZelcdsRunContext *context, TDate today, const TCurve *discountCurve,
                               TDate startDate, TDate stepinDate, TDate cashSettleDate, int nbDate,
                               const TDate *endDates, const double *couponRates,
                               const int *includes, double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar,
                               const ZelcdsSolvedTenor *solved = nullptr, int nbSolved = 0,
                               std::vector<ZelcdsSolvedTenor> *record = nullptr);

// The bootstrap over every given tenor.
TCurve *CdsBootstrap(TDate today, const TCurve *discountCurve, TDate startDate, TDate stepinDate,
                     TDate cashSettleDate, int nbDate, const TDate *endDates,
                     const double *couponRates, double recoveryRate, int payAccOnDefault,
                     const TDateInterval *couponInterval, int paymentDcc, TStubMethod stubType,
                     int badDayConv, const char *calendar);
TCurve *CdsBootstrap(ZelcdsRunContext *context, TDate today, const TCurve *discountCurve,
                     TDate startDate, TDate stepinDate, TDate cashSettleDate, int nbDate,
                     const TDate *endDates, const double *couponRates, double recoveryRate,
                     int payAccOnDefault, const TDateInterval *couponInterval, int paymentDcc,
                     TStubMethod stubType, int badDayConv, const char *calendar,
                     const ZelcdsSolvedTenor *solved = nullptr, int nbSolved = 0,
                     std::vector<ZelcdsSolvedTenor> *record = nullptr);

// What the root finder's objective reads; owns nothing.  The two time lines
// are those of the tenor's legs (null: each evaluation builds its own).
typedef struct {
    int i;  // tenor being solved
    TDate stepinDate;
    TDate cashSettleDate;
    const TCurve *discountCurve;
    TCurve *creditCurve;  // point i is rewritten by every evaluation
    double recoveryRate;
    const TContingentLeg *contingentLeg;
    const TFeeLeg *feeLeg;
    const TDateList *contingentTimeLine;
    const TDateList *feeTimeLine;
} TCdsBootstrapContext;

// Clean upfront value at cashSettleDate with point i set to hazardRate.
// context is a TCdsBootstrapContext.
int cdsBootstrapPointFunction(double hazardRate, void *context, double *value);

// Converts every rate of cc to annual compounding (newBasis 1) in place.
int CreditCurveConvertRateType(TCurve *cc, double newBasis);

#endif
