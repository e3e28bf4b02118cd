// plans.h -- leg plans made, rebased and summed.
//
// Owns what is done with a plan (see planrecords.h): making it from the legs
// and their covering time lines (taking over what a plan of a shorter leg on
// the same terms already holds), moving it onto another discount curve of the
// same dates, the dates of the legs' time lines, and the sums of the loss and
// fee terms over it.  The arithmetic of a term, and where it falls, is the
// legs' own (cxdatelist.h); the zero rate at a slot, the curve's (tcurve.h).
#ifndef NURV_PLANS_H
#define NURV_PLANS_H

#include <cstddef>
#include <vector>

#include "nurv/contingentleg.h"
#include "nurv/datelist.h"
#include "nurv/feeleg.h"
#include "nurv/planrecords.h"
#include "nurv/slotindex.h"
#include "nurv/tcurve.h"

// Records what ZelcdsContingentLegPV (cl, valued with lossStepinDate; null for
// no protection) and ZelcdsFeeLegPV (fl, with stepinDate) read, valued at
// cashSettleDate on time lines cut from the given covering lines.  The plan
// stays unusable wherever a valuation could log, so that those cases keep the
// legs' own messages.  credit (may be null when the plan's survival factors
// come from elsewhere) places each date among the credit curve's points.
// bases are plans made on the same discount curve, credit point dates and
// covering lines of the same curves: one whose fee periods all begin this
// leg's lends them, and the integration dates the two lines share, so that
// only the rest is made.
void ZelcdsBuildTenorPlan(ZelcdsTenorPlan &plan, TDate today, TDate stepinDate,
                          TDate cashSettleDate, TDate lossStepinDate, const TCurve *disc,
                          ZelcdsFactorMemo &discount, const TCurve *credit,
                          const TContingentLeg *cl, const TFeeLeg *fl,
                          const TDateList *contingentLine, const TDateList *feeLine,
                          ZelcdsSlotIndex &index,
                          const std::vector<const ZelcdsTenorPlan *> &bases = {});

// The plan, made on a discount curve of the same dates, with the discount
// factors and divisors of disc (whose factors discount holds).
void ZelcdsRebaseTenorPlan(ZelcdsTenorPlan &plan, TDate today, TDate cashSettleDate,
                           const TCurve *disc, ZelcdsFactorMemo &discount);

// The dates of the time lines ZelcdsContingentLegTimeLine (cl, valued with
// lossStepinDate; may be null) and ZelcdsFeeLegTimeLine make for these legs,
// each empty where they make none; nothing is allocated through the library.
// pointDates, where given, is ZelcdsRunContext::pointDates of the two curves.
void ZelcdsLegLines(TDate today, TDate lossStepinDate, const TContingentLeg *cl, const TFeeLeg *fl,
                    const TCurve *disc, const TCurve *credit, std::vector<TDate> *lossDates,
                    std::vector<TDate> *feeDates, const std::vector<TDate> *pointDates = nullptr);

// The loss terms of sub-periods [from, to) of the plan's line, added to sum in
// order; survival holds the factor of every slot.  partial, where given,
// receives the running sum after each term k at partial[k].
double ZelcdsPlanLossSum(const ZelcdsTenorPlan &plan, const ZelcdsFactor *survival,
                         double recoveryRate, size_t from, size_t to, double sum,
                         double *partial = nullptr);
void ZelcdsPlanAmounts(const ZelcdsTenorPlan &plan, double couponRate,
                       std::vector<ZelcdsPeriodAmount> *amounts);
// FeeLegAI of the plan's unit leg at this coupon.
inline double ZelcdsPlanAccrued(const ZelcdsTenorPlan &plan, double couponRate) {
    return plan.accruedFraction != 0.0 ? 1.0 * couponRate * plan.accruedFraction : 0.0;
}
// The values of fee periods [from, to), coupon plus accrual on default, added to
// sum in order.  partial, where given, receives the running sum after each
// period i at partial[i].
double ZelcdsPlanFeeSum(const ZelcdsTenorPlan &plan, const ZelcdsFactor *survival,
                        const std::vector<ZelcdsPeriodAmount> &amounts, size_t from, size_t to,
                        double sum, double *partial = nullptr);

#endif
