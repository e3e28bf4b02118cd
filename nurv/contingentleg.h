// contingentleg.h -- the contingent (protection) leg of a CDS.
//
// The leg pays (1 - recovery) x notional on default within the protection
// period, at default or at the period's end.  Its value integrates the default
// density against the discount curve over a risky time line, with both rates
// constant on each sub-period.
#ifndef NURV_CONTINGENTLEG_H
#define NURV_CONTINGENTLEG_H

#include "nurv/datelist.h"
#include "nurv/memfile.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

typedef struct {
    TDate startDate;  // last date without protection
    TDate endDate;    // last protected date
    double notional;
    int payType;       // 0: paid at default, 1: paid at endDate
    int protectStart;  // 1: protection from the start of the first day
} TContingentLeg;

// Leg protecting startDate to endDate (endDate >= startDate); stores startDate - 1.
// Released with ZelcdsFreeSafe.
TContingentLeg *ZelcdsContingentLegMake(TDate startDate, TDate endDate, double notional);
TContingentLeg *ZelcdsCdsContingentLegMake(TDate startDate, TDate endDate, double notional);
// Owning guard for a TContingentLeg.
using ZelcdsContingentLegPtr = ZelcdsSafePtr<TContingentLeg>;

// Value of the leg as of valueDate.
int ZelcdsContingentLegPV(const TContingentLeg *cl, TDate today, TDate valueDate, TDate stepinDate,
                          const TCurve *discCurve, const TCurve *spreadCurve, double recoveryRate,
                          double *pv);

// The time line ZelcdsContingentLegPV integrates over for these dates, built
// once for repeated valuations on curves with the same point dates.
// *timeLine (the caller's) is null when the valuation needs none.
int ZelcdsContingentLegTimeLine(const TContingentLeg *cl, TDate today, TDate stepinDate,
                                const TCurve *discCurve, const TCurve *spreadCurve,
                                TDateList **timeLine);
// The ends of that time line; false where the valuation needs none.
bool ZelcdsContingentLegLineSpan(const TContingentLeg *cl, TDate today, TDate stepinDate,
                                 TDate *start, TDate *end);

// ZelcdsContingentLegPV on a time line from ZelcdsContingentLegTimeLine (null:
// built here).  Same value and messages; allocates nothing when given one.
int ZelcdsContingentLegPVWithTimeLine(const TContingentLeg *cl, TDate today, TDate valueDate,
                                      TDate stepinDate, const TCurve *discCurve,
                                      const TCurve *spreadCurve, double recoveryRate,
                                      const TDateList *timeLine, double *pv);

// Makes the leg from startDate (the later of protection start and step-in) to
// endDate, values it with startDate as step-in date, frees it.
int ZelcdsCdsContingentLegPV(TDate today, TDate valueDate, TDate startDate, TDate endDate,
                             double notional, const TCurve *discCurve, const TCurve *spreadCurve,
                             double recoveryRate, double *pv);

// Loss paid at default over (startDate, endDate], per unit notional, as of today.
int onePeriodIntegral(TDate today, TDate startDate, TDate endDate, const TCurve *discCurve,
                      const TCurve *spreadCurve, double recoveryRate, double *pv);

// Loss over (startDate, endDate] paid at payDate, per unit notional, as of today.
int onePeriodIntegralAtPayDate(TDate today, TDate startDate, TDate endDate, TDate payDate,
                               const TCurve *discCurve, const TCurve *spreadCurve,
                               double recoveryRate, double *pv);

#endif
