// contingentleg.cpp -- the contingent (protection) leg of a CDS.
//
// Owns the TContingentLeg record and its valuation: the expected loss,
// discounted, integrated in closed form over each sub-period of the risky time
// line (a fourth-order expansion where hazard plus rate nearly cancel), or the
// loss over the whole period paid at its end.
#include "nurv/contingentleg.h"

#include <algorithm>
#include <cmath>

#include "nurv/cxdatelist.h"
#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"

namespace {

// Sums the discounted loss of the line's sub-periods per unit notional, seen from today. Survival
// and discount factors are both taken relative to today. A failed curve lookup is not reported
// here: it comes through as NaN in the sum, which ZelcdsContingentLegPVWithTimeLine tests for.
double lossIntegralSum(TDate today, TDate startDate, const TCurve *discCurve,
                       const TCurve *spreadCurve, double recoveryRate, const TTimeLineView &line) {
    TForwardFactors survival = ZelcdsForwardFactorsFrom(spreadCurve, today);
    TForwardFactors discount = ZelcdsForwardFactorsFrom(discCurve, today);
    TSubPeriod sub;
    // The hazard starts at startDate, which can be the day before today, while discounting starts
    // no earlier than today. With startDate 99 and today 100, the first sub-period carries the
    // default risk from 99 but interest only from 100.
    ZelcdsSubPeriodStart(&sub, ZelcdsForwardFactorAt(&survival, startDate),
                         ZelcdsForwardFactorAt(&discount, ZelcdsDiscountStart(startDate, today)));
    double sum = 0.0;
    const int n = ZelcdsTimeLineViewSize(&line);
    // Entry 0 of the view is startDate, already loaded as the opening end, so the loop begins with
    // the first sub-period's closing date.
    for (int k = 1; k < n; ++k) {
        const TDate date = ZelcdsTimeLineViewAt(&line, k);
        ZelcdsSubPeriodEnd(&sub, ZelcdsForwardFactorAt(&survival, date),
                           ZelcdsForwardFactorAt(&discount, date));
        // With recovery 0.4, lambda 0.02, forward rate 0.03 and both opening factors 1, the loss
        // is 0.012 and x is 0.05, giving (1 - exp(-0.05)) * 0.012 / 0.05, about 0.0117.
        sum += ZelcdsLossTerm((1.0 - recoveryRate) * sub.lambda, sub.x, sub.s0, sub.d0);
        // Makes this end the next start; without it every later sub-period would be measured from
        // startDate and losses would be counted repeatedly.
        ZelcdsSubPeriodAdvance(&sub);
    }
    return sum;
}

int onePeriodIntegralOnTimeLine(TDate today, TDate startDate, TDate endDate,
                                const TCurve *discCurve, const TCurve *spreadCurve,
                                double recoveryRate, const TDateList *timeLine, double *pv) {
    static const char routine[] = "onePeriodIntegral";
    // The date order is checked before the expiry test below, so an empty or inverted period fails
    // even when it lies in the past.
    if (!ZELCDS_REQUIRE(endDate > startDate) || !ZELCDS_REQUIRE(discCurve != NULL) ||
        !ZELCDS_REQUIRE(spreadCurve != NULL) || !ZELCDS_REQUIRE(pv != NULL))
        return ZelcdsErrLogFailed(routine);
    // Strict comparison: a period ending today is still valued.
    if (endDate < today) {
        *pv = 0.0;
        return SUCCESS;
    }
    // The view points into the list's dates rather than copying them, so this guard must outlive
    // line. It stays empty when the caller supplies a time line.
    ZelcdsDateListPtr ownTimeLine;
    TTimeLineView line;
    if (ZelcdsTimeLineViewFor(timeLine, startDate, endDate, discCurve, spreadCurve, &ownTimeLine,
                              &line) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *pv = lossIntegralSum(today, startDate, discCurve, spreadCurve, recoveryRate, line);
    return SUCCESS;
}

}  // namespace

TContingentLeg *ZelcdsContingentLegMake(TDate startDate, TDate endDate, double notional) {
    static const char routine[] = "ZelcdsContingentLegMake";
    auto *p = ZelcdsNewZeroed<TContingentLeg>();
    if (p == nullptr) {
        ZelcdsErrLog("%s: Failed!\n", routine);
        return nullptr;
    }
    // Moving the start back a day makes startDate itself protected, since the loss runs over
    // (start, end].
    p->startDate = startDate - 1;
    p->endDate = endDate;
    p->notional = notional;
    p->payType = 0;
    p->protectStart = 1;
    // Tested on the shifted start, so a one-day leg passes: dates 100 and 100 are stored as 99 and
    // 100. An end of 99 would fail.
    if (!ZELCDS_REQUIRE(p->endDate > p->startDate)) {
        ZelcdsFreeSafe(p);
        ZelcdsErrLog("%s: Failed!\n", routine);
        return nullptr;
    }
    return p;
}

TContingentLeg *ZelcdsCdsContingentLegMake(TDate startDate, TDate endDate, double notional) {
    static const char routine[] = "ZelcdsCdsContingentLegMake";
    TContingentLeg *p = ZelcdsContingentLegMake(startDate, endDate, notional);
    if (p == nullptr) ZelcdsErrLogFailed(routine);
    return p;
}

// A null line with SUCCESS is a normal outcome and can be handed to
// ZelcdsContingentLegPVWithTimeLine, which then either needs no line or rejects the dates itself.
// On failure *timeLine is null too, so the return code tells the two apart.
int ZelcdsContingentLegTimeLine(const TContingentLeg *cl, TDate today, TDate stepinDate,
                                const TCurve *discCurve, const TCurve *spreadCurve,
                                TDateList **timeLine) {
    static const char routine[] = "ZelcdsContingentLegTimeLine";
    if (cl == nullptr || discCurve == nullptr || spreadCurve == nullptr || timeLine == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    *timeLine = nullptr;
    TDate start, end;
    if (!ZelcdsContingentLegLineSpan(cl, today, stepinDate, &start, &end)) return SUCCESS;
    TDateList *line = ZelcdsRiskyTimeLine(start, end, discCurve, spreadCurve);
    if (line == nullptr) return ZelcdsErrLogFailed(routine);
    *timeLine = line;
    return SUCCESS;
}

// Both dates are written even when the result is false. With stored start 99, protectStart 1,
// step-in 120 and today 118, the span starts at max(99, 119, 117) = 119. The conditions must stay
// in step with the branches of ZelcdsContingentLegPVWithTimeLine. cl must not be null.
bool ZelcdsContingentLegLineSpan(const TContingentLeg *cl, TDate today, TDate stepinDate,
                                 TDate *start, TDate *end) {
    *start = ZelcdsLossLineStart(cl->startDate, cl->protectStart, stepinDate, today);
    *end = cl->endDate;
    return cl->payType == 0 && *end > *start && *end >= today;
}

// Computes the loss per unit notional as of today, then scales it and moves it to valueDate. *pv
// is written only on success.
int ZelcdsContingentLegPVWithTimeLine(const TContingentLeg *cl, TDate today, TDate valueDate,
                                      TDate stepinDate, const TCurve *discCurve,
                                      const TCurve *spreadCurve, double recoveryRate,
                                      const TDateList *timeLine, double *pv) {
    static const char routine[] = "ZelcdsContingentLegPV";
    const TCurve *discountCurve = discCurve;
    if (!ZELCDS_REQUIRE(cl != NULL) || !ZELCDS_REQUIRE(discountCurve != NULL) ||
        !ZELCDS_REQUIRE(spreadCurve != NULL) || !ZELCDS_REQUIRE(pv != NULL))
        return ZelcdsErrLogFailed(routine);
    // Both curves must give a nonzero factor at endDate, even for an expired leg. NaN passes the
    // zero tests and is caught at the end.
    const double survival = ZelcdsZeroDiscountFactor(spreadCurve, cl->endDate);
    if (survival == 0.0) {
        ZelcdsErrLog("%s: Default hazard rate is not defined at maturity %s!", routine,
                     ZelcdsFormatDate(cl->endDate));
        return ZelcdsErrLogFailed(routine);
    }
    const double discount = ZelcdsZeroDiscountFactor(discCurve, cl->endDate);
    if (discount == 0.0) {
        ZelcdsErrLog("%s: Zero discount rate is not defined at maturity %s!", routine,
                     ZelcdsFormatDate(cl->endDate));
        return ZelcdsErrLogFailed(routine);
    }
    const TDate start = ZelcdsLossLineStart(cl->startDate, cl->protectStart, stepinDate, today);
    double loss = 0.0;
    if (cl->payType == 0) {
        if (onePeriodIntegralOnTimeLine(today, start, cl->endDate, discCurve, spreadCurve,
                                        recoveryRate, timeLine, &loss) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
    } else if (cl->payType == 1) {
        // endDate serves as both the period's end and the payment date; timeLine is not used for
        // this payment type.
        if (onePeriodIntegralAtPayDate(today, start, cl->endDate, cl->endDate, discCurve,
                                       spreadCurve, recoveryRate, &loss) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
    } else {
        ZelcdsErrLog("%s: Invalid payment type %d\n", routine, cl->payType);
        return ZelcdsErrLogFailed(routine);
    }
    // Dividing by the factor from today to valueDate carries the value forward: a loss of 0.03 on
    // 1,000,000 with factor 0.999 gives about 30,030.
    const double value =
        loss * cl->notional / ZelcdsForwardDiscountFactor(discCurve, today, valueDate);
    // The factors are tested separately because an expired leg has zero loss without the integral
    // reading the curves, so a NaN at endDate would not show in value.
    if (std::isnan(value) || std::isnan(survival) || std::isnan(discount)) {
        ZelcdsErrLog("%s: Value is not a number.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    *pv = value;
    return SUCCESS;
}

int ZelcdsContingentLegPV(const TContingentLeg *cl, TDate today, TDate valueDate, TDate stepinDate,
                          const TCurve *discCurve, const TCurve *spreadCurve, double recoveryRate,
                          double *pv) {
    return ZelcdsContingentLegPVWithTimeLine(cl, today, valueDate, stepinDate, discCurve,
                                             spreadCurve, recoveryRate, nullptr, pv);
}

int ZelcdsCdsContingentLegPV(TDate today, TDate valueDate, TDate startDate, TDate endDate,
                             double notional, const TCurve *discCurve, const TCurve *spreadCurve,
                             double recoveryRate, double *pv) {
    static const char routine[] = "ZelcdsCdsContingentLegPV";
    // The guard frees the leg on every return path.
    ZelcdsContingentLegPtr cl(ZelcdsCdsContingentLegMake(startDate, endDate, notional));
    if (cl == nullptr || ZelcdsContingentLegPV(cl.get(), today, valueDate, startDate, discCurve,
                                               spreadCurve, recoveryRate, pv) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

// Uses startDate as given; unlike the leg valuation, it applies no step-in, today or start-of-day
// adjustment.
int onePeriodIntegral(TDate today, TDate startDate, TDate endDate, const TCurve *discCurve,
                      const TCurve *spreadCurve, double recoveryRate, double *pv) {
    return onePeriodIntegralOnTimeLine(today, startDate, endDate, discCurve, spreadCurve,
                                       recoveryRate, nullptr, pv);
}

// The payment date does not depend on when default occurs, so one discount factor times the drop
// in survival replaces the integral. With discount 0.95, survival falling from 1.0 to 0.9 and
// recovery 0.4, the result is 0.95 * 0.1 * 0.6 = 0.057.
int onePeriodIntegralAtPayDate(TDate today, TDate startDate, TDate endDate, TDate payDate,
                               const TCurve *discCurve, const TCurve *spreadCurve,
                               double recoveryRate, double *pv) {
    static const char routine[] = "onePeriodIntegralAtPayDate";
    if (!ZELCDS_REQUIRE(endDate > startDate) || !ZELCDS_REQUIRE(discCurve != NULL) ||
        !ZELCDS_REQUIRE(spreadCurve != NULL) || !ZELCDS_REQUIRE(pv != NULL))
        return ZelcdsErrLogFailed(routine);
    // Expiry is judged by endDate, not payDate: a period already over is worth zero even if its
    // payment date is still ahead.
    if (endDate < today) {
        *pv = 0.0;
        return SUCCESS;
    }
    *pv = ZelcdsForwardDiscountFactor(discCurve, today, payDate) *
          (ZelcdsForwardDiscountFactor(spreadCurve, today, startDate) -
           ZelcdsForwardDiscountFactor(spreadCurve, today, endDate)) *
          (1.0 - recoveryRate);
    return SUCCESS;
}
