// feeleg.cpp -- the fee (premium) leg of a CDS: record, maker and valuation.
//
// Owns the TFeeLeg record, its construction from contract terms, the value of
// each coupon (survival-weighted and discounted), the coupon accrued at
// default integrated over the risky time line, and the accrued interest that
// separates clean from dirty.  A multi-period leg cuts every period from one
// shared time line, so a valuation allocates at most that line.
#include "nurv/feeleg.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "nurv/busday.h"
#include "nurv/cxdatelist.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rootfind.h"

namespace {

// Survival S and discount P from today, shared by every period of a leg.
struct LegCurves {
    // Both curve pointers are borrowed. They are kept beside the factors because accrualOnDefault
    // still needs the curves themselves when it asks for a time line.
    const TCurve *discCurve, *spreadCurve;
    TDate today;
    // The factors are non-const state that lookups go through, so the functions below take
    // LegCurves by plain reference and one instance serves one valuation.
    TForwardFactors survival, discount;
    // Nothing is checked here: each function that builds a LegCurves has already rejected null
    // curves.
    LegCurves(const TCurve *disc, const TCurve *spread, TDate today_)
        : discCurve(disc), spreadCurve(spread), today(today_),
          survival(ZelcdsForwardFactorsFrom(spread, today_)),
          discount(ZelcdsForwardFactorsFrom(disc, today_)) {}
};

// Accrual on default over a time line, the sum of the closed-form (or, for a
// nearly flat integrand, fourth-order expanded) integral of each sub-period.
double accrualOnDefaultSum(LegCurves &curves, TDate stepinDate, TDate startDate, TDate endDate,
                           double amount, const TTimeLineView &line) {
    // The rate spreads the whole coupon over the whole period, whatever the step-in date: an
    // amount of 2500 over 0.25 years accrues at 10000 a year. The caller must ensure endDate >
    // startDate, or the divisor would not be positive.
    const double accrualRate = amount / ZelcdsAccrualYears(startDate, endDate);
    const TDate subStart = ZelcdsDefaultAccrualStart(startDate, stepinDate);
    TForwardFactors &survival = curves.survival;
    TForwardFactors &discount = curves.discount;
    TSubPeriod sub;
    // The opening survival and discount must be in place before the walk starts, because the first
    // step supplies only the closing pair.
    ZelcdsSubPeriodStart(
        &sub, ZelcdsForwardFactorAt(&survival, subStart),
        ZelcdsForwardFactorAt(&discount, ZelcdsDiscountStart(subStart, curves.today)));
    double sum = 0.0;
    // Each step closes the current sub-period at date, adds its integral, and then makes that end
    // the start of the next one. The factors are therefore looked up once per date rather than
    // twice.
    ZelcdsAccrualSteps(&line, startDate, stepinDate, [&](TDate date, double t0, double t1) {
        ZelcdsSubPeriodEnd(&sub, ZelcdsForwardFactorAt(&survival, date),
                           ZelcdsForwardFactorAt(&discount, date));
        const double s0 = sub.s0, d0 = sub.d0;
        sum += ZelcdsAccrualTerm(sub.lambda, sub.x, accrualRate, s0, d0, t0, t1, t1 - t0,
                                 sub.s1 / s0, sub.d1 / d0);
        // This has to stay last: the term above needs both ends of the sub-period, and advancing
        // replaces the start.
        ZelcdsSubPeriodAdvance(&sub);
    });
    return sum;
}

// A leg value is built from curve lookups that give NaN after a logged failure.
int checkFinite(const char *routine, double value) {
    // The test is for NaN alone; an infinite value returns SUCCESS.
    if (std::isnan(value)) {
        ZelcdsErrLog("%s: Value is not a number.\n", routine);
        return FAILURE;
    }
    return SUCCESS;
}

// Checks that the leg can be valued up to its maturity on both curves.
int checkMaturity(const char *routine, TDate maturity, const TCurve *discCurve,
                  const TCurve *spreadCurve) {
    // A factor of exactly 0.0 is read as "curve not defined here". NaN compares unequal to 0.0, so
    // it passes this test and the discount test below, and is caught by the checkFinite calls at
    // the end.
    const double survival = ZelcdsZeroDiscountFactor(spreadCurve, maturity);
    if (survival == 0.0) {
        ZelcdsErrLog("%s: Default hazard rate is not defined at maturity %s!", routine,
                     ZelcdsFormatDate(maturity));
        return FAILURE;
    }
    const double discount = ZelcdsZeroDiscountFactor(discCurve, maturity);
    if (discount == 0.0) {
        ZelcdsErrLog("%s: Zero discount rate is not defined at maturity %s!", routine,
                     ZelcdsFormatDate(maturity));
        return FAILURE;
    }
    if (checkFinite(routine, survival) != SUCCESS || checkFinite(routine, discount) != SUCCESS)
        return FAILURE;
    return SUCCESS;
}

// Integrates one period's accrual on default with the leg's shared factors. Messages carry the
// public function's name, also when the call comes from feePaymentPV. *pv is written only on
// success.
int accrualOnDefault(LegCurves &curves, TDate stepinDate, TDate startDate, TDate endDate,
                     double amount, const TDateList *timeLine, double *pv) {
    static const char routine[] = "ZelcdsAccrualOnDefaultPVWithTimeLine";
    if (!ZELCDS_REQUIRE(endDate > startDate)) return ZelcdsErrLogFailed(routine);
    ZelcdsDateListPtr ownTimeLine;
    TTimeLineView line;
    // The view may refer to a line held by ownTimeLine, so that owner is declared in this scope
    // and must outlive the sum below.
    if (ZelcdsTimeLineViewFor(timeLine, startDate, endDate, curves.discCurve, curves.spreadCurve,
                              &ownTimeLine, &line) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *pv = accrualOnDefaultSum(curves, stepinDate, startDate, endDate, amount, line);
    return SUCCESS;
}

// The accrual on default is summed before the coupon is looked up, so that
// both read the period's end from the remembered factors; the value is the
// same sum, coupon plus accrual.
int feePaymentPV(LegCurves &curves, int accrualPayType, TDate stepinDate, TDate accStartDate,
                 TDate accEndDate, TDate payDate, int dayCountConv, double notional,
                 double couponRate, const TDateList *timeLine, int observeStartOfDay, double *pv) {
    // The same name as the public single-period function, so a log line does not tell whether a
    // leg or a lone period was being valued.
    static const char routine[] = "FeePaymentPVWithTimeLine";
    // A period ending on the step-in date is already over: with step-in on day 100, a period
    // ending on day 100 is worth 0 and one ending on day 101 is valued. The test uses the
    // contract's end date, before any observation adjustment.
    if (accEndDate <= stepinDate) {
        *pv = 0.0;
        return SUCCESS;
    }
    // The adjusted dates serve survival and the default integral only. The day count below takes
    // the contract's own dates, so the coupon amount does not depend on the observation
    // convention.
    const TAccrualPeriod period =
        ZelcdsAccrualPeriod(accStartDate, accEndDate, stepinDate, observeStartOfDay);
    double fraction = 0.0;
    if (ZelcdsDayCountFraction(accStartDate, accEndDate, dayCountConv, &fraction) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    // For example, 1,000,000 x 0.01 x 0.25 gives a coupon of 2500.
    const double amount = notional * couponRate * fraction;
    double onDefault = 0.0;
    // Only type 1 needs the integral, and thus a time line; the && skips it for other types, and
    // unknown ones are rejected further down.
    if (accrualPayType == 1 && accrualOnDefault(curves, period.stepin, period.start, period.end,
                                                amount, timeLine, &onDefault) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    // Survival is taken at the observed period end but discounting at the payment date, which may
    // differ. With factors 0.98 and 0.99, a coupon of 2500 is worth 2500 x 0.98 x 0.99 = 2425.5.
    const double survival = ZelcdsForwardFactorAt(&curves.survival, period.end);
    const double discount = ZelcdsForwardFactorAt(&curves.discount, payDate);
    double value = amount * survival * discount;
    if (accrualPayType == 1) {
        value += onDefault;
    } else if (accrualPayType != 0) {
        // Any type other than 0 or 1 fails here, before *pv is touched.
        ZelcdsErrLog("%s: Invalid accrual payment type %d\n", routine, accrualPayType);
        return ZelcdsErrLogFailed(routine);
    }
    *pv = value;
    return SUCCESS;
}

// Shared body of ZelcdsFeeLegPV and ZelcdsFeeLegPVWithTimeLine, which differ only in whether
// givenTimeLine is null. It sums the periods' values as of today, restates the sum at valueDate,
// and takes off the accrued interest for a clean price. On failure *pv is left as it was.
int feeLegPV(const TFeeLeg *fl, TDate today, TDate stepinDate, TDate valueDate,
             const TCurve *discCurve, const TCurve *spreadCurve, int isPriceClean,
             const TDateList *givenTimeLine, double *pv) {
    static const char routine[] = "ZelcdsFeeLegPV";
    // The || chain stops at the first broken condition, so just that one is logged. Value and
    // step-in dates may equal today but not precede it.
    if (!ZELCDS_REQUIRE(spreadCurve != NULL) || !ZELCDS_REQUIRE(fl != NULL) ||
        !ZELCDS_REQUIRE(discCurve != NULL) || !ZELCDS_REQUIRE(pv != NULL) ||
        !ZELCDS_REQUIRE(valueDate >= today) || !ZELCDS_REQUIRE(stepinDate >= today))
        return ZelcdsErrLogFailed(routine);
    // A leg without periods pays nothing.
    if (fl->nbDates <= 0) {
        *pv = 0.0;
        return SUCCESS;
    }
    const int last = fl->nbDates - 1;
    ZelcdsDateListPtr ownTimeLine;
    const TDateList *timeLine = givenTimeLine;
    // Only a leg with several periods is checked at maturity and given a shared line. For a single
    // period without a caller's line, timeLine stays null, and accrualOnDefault obtains a line for
    // that period's observed dates if it pays accrual.
    if (fl->nbDates > 1) {
        if (checkMaturity(routine, fl->endDates[last], discCurve, spreadCurve) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        // A caller's line is borrowed and never freed here; one built here belongs to ownTimeLine,
        // which frees it on every return.
        if (timeLine == nullptr) {
            ownTimeLine.reset(
                ZelcdsRiskyTimeLine(fl->startDates[0], fl->endDates[last], discCurve, spreadCurve));
            if (ownTimeLine == nullptr) return ZelcdsErrLogFailed(routine);
            timeLine = ownTimeLine.get();
        }
    }
    const TDate effectiveMaturity =
        ZelcdsObservedMaturity(fl->endDates[last], fl->observeStartOfDay);
    // A leg maturing exactly today or on the step-in date is still valued. This test follows the
    // curve checks, so an expired multi-period leg still fails if a curve is undefined at its
    // maturity.
    if (effectiveMaturity < today || effectiveMaturity < stepinDate) {
        *pv = 0.0;
        return SUCCESS;
    }
    // One instance for the whole loop, so factors remembered for one period are there for the
    // next.
    LegCurves curves(discCurve, spreadCurve, today);
    double sum = 0.0;
    for (int i = 0; i < fl->nbDates; ++i) {
        if (fl->endDates[i] < fl->startDates[i]) {
            printf("ZelcdsFeeLegPV::i = %d\n", i);
            printf("ZelcdsFeeLegPV::startDates = %d\n", fl->startDates[i]);
            printf("ZelcdsFeeLegPV::endDates = %d\n", fl->endDates[i]);
        }
        double period = 0.0;
        // One failing period fails the whole leg; no partial sum reaches the caller.
        if (feePaymentPV(curves, fl->accrualPayType, stepinDate, fl->startDates[i], fl->endDates[i],
                         fl->payDates[i], fl->dayCountConv, fl->notional, fl->couponRate, timeLine,
                         fl->observeStartOfDay, &period) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        sum += period;
    }
    // Dividing by the factor from today to valueDate moves the sum forward: 9900 as of today with
    // a factor of 0.99 becomes 10000 at valueDate.
    double value = sum / ZelcdsForwardDiscountFactor(discCurve, today, valueDate);
    // The accrued interest comes off after the division, so it is taken at its full amount and not
    // discounted.
    if (isPriceClean) {
        double ai = 0.0;
        if (FeeLegAI(fl, stepinDate, &ai) != SUCCESS) {
            ZelcdsErrLog("%s: accrued interest calculation failed.\n", routine);
            return ZelcdsErrLogFailed(routine);
        }
        value -= ai;
    }
    // Curve lookups signal failure through NaN, which spreads through the sum, so this one test
    // covers all the periods.
    if (checkFinite(routine, value) != SUCCESS) return ZelcdsErrLogFailed(routine);
    *pv = value;
    return SUCCESS;
}

}  // namespace

namespace {

// The zero-filled record and its three arrays; in one block where compact.
TFeeLeg *makeEmpty(int nbDates, bool compact) {
    // Only one of the two holders below is filled, depending on compact. Whichever it is frees the
    // unfinished leg if a later step fails.
    static const char routine[] = "ZelcdsFeeLegMakeEmpty";
    ZelcdsFeeLegPtr fl;
    ZelcdsSafePtr<TFeeLeg> block;
    bool ok = ZELCDS_REQUIRE(nbDates >= 0);
    // A negative count becomes 0 here, so it is never cast to a huge unsigned size.
    const uint64_t n = ok ? static_cast<uint64_t>(nbDates) : 0;
    if (ok && compact) {
        // The first array starts right behind the record, so the record's size must be a multiple
        // of the alignment of TDate.
        static_assert(sizeof(TFeeLeg) % alignof(TDate) == 0, "arrays follow the record");
        block.reset(
            static_cast<TFeeLeg *>(ZelcdsMallocSafe(sizeof(TFeeLeg) + 3 * n * sizeof(TDate))));
        ok = block != nullptr;
        if (ok && n > 0) {
            // Adding 1 to the record pointer steps over the whole record. With n = 4 the 12 dates
            // hold the starts from index 0, the ends from 4 and the pay dates from 8. These
            // pointers lie inside the block and must not be freed on their own.
            TDate *dates = reinterpret_cast<TDate *>(block.get() + 1);
            block->nbDates = nbDates;
            block->startDates = dates;
            block->endDates = dates + n;
            block->payDates = dates + 2 * n;
        }
    } else if (ok) {
        fl.reset(ZelcdsNewZeroed<TFeeLeg>());
        ok = fl != nullptr;
        if (ok && n > 0) {
            fl->nbDates = nbDates;
            // The chain stops at the first failed allocation; the later pointers then keep the
            // null of the zeroed record.
            ok = (fl->startDates = ZelcdsNewZeroed<TDate>(n)) != nullptr &&
                 (fl->endDates = ZelcdsNewZeroed<TDate>(n)) != nullptr &&
                 (fl->payDates = ZelcdsNewZeroed<TDate>(n)) != nullptr;
        }
    }
    if (!ok) {
        ZelcdsErrLog("%s: Failed!\n", routine);
        return nullptr;
    }
    // Ownership goes to the caller, who must free the leg according to the same compact flag.
    return compact ? block.release() : fl.release();
}

}  // namespace

// The arrays are separate allocations here, so the result is to be freed with ZelcdsFeeLegFree.
TFeeLeg *ZelcdsFeeLegMakeEmpty(int nbDates) { return makeEmpty(nbDates, false); }

// For legs whose arrays were allocated separately; a compact leg must not come here, since its
// arrays are not blocks of their own. The record goes last because the array pointers are read
// from it.
void ZelcdsFeeLegFree(TFeeLeg *p) {
    if (p == nullptr) return;
    ZelcdsFreeSafe(p->startDates);
    ZelcdsFreeSafe(p->endDates);
    ZelcdsFreeSafe(p->payDates);
    ZelcdsFreeSafe(p);
}

namespace {

// Frees a leg as it was made.
struct LegDeleter {
    // Must equal the flag given to makeEmpty. A compact leg is one block and takes one free; the
    // other kind takes four.
    bool compact;
    void operator()(TFeeLeg *p) const {
        if (compact)
            ZelcdsFreeSafe(p);
        else
            ZelcdsFeeLegFree(p);
    }
};

// Turns contract terms into a leg: n schedule dates give n - 1 periods, each beginning where the
// previous one ended after business-day adjustment. The unique_ptr frees the half-filled leg if an
// adjustment fails.
TFeeLeg *cdsFeeLegMake(bool compact, TDate startDate, TDate endDate, int payAccOnDefault,
                       const TDateInterval *dateInterval, TStubMethod stubType, double notional,
                       double couponRate, int paymentDcc, int badDayConv, const char *calendar) {
    static const char routine[] = "ZelcdsCdsFeeLegMake";
    if (!ZELCDS_REQUIRE(endDate >= startDate)) return ZelcdsErrLogFailedNull(routine);
    // The schedule goes straight into the leg, never through a date list.
    const TDate ends[2] = {startDate, endDate};
    // Equal start and end dates skip the schedule and use this pair, giving a single period that
    // the extra day at the end makes one day long.
    const TDate *dates = ends;
    int numDates = 2;
    // Declared outside the if because dates points into it until the loop below is done.
    ZelcdsScheduleDates schedule;
    if (endDate != startDate) {
        // The default when the caller passes no interval: a period of three months.
        const TDateInterval quarterly = {3, 'M', 0};
        if (schedule.make(startDate, endDate, dateInterval != nullptr ? dateInterval : &quarterly,
                          stubType) != SUCCESS)
            return ZelcdsErrLogFailedNull(routine);
        dates = schedule.data();
        numDates = schedule.size();
    }
    std::unique_ptr<TFeeLeg, LegDeleter> fl(makeEmpty(numDates - 1, compact), LegDeleter{compact});
    if (fl == nullptr) return ZelcdsErrLogFailedNull(routine);
    // Any nonzero flag becomes 1, because feePaymentPV accepts only 0 and 1.
    fl->accrualPayType = payAccOnDefault ? 1 : 0;
    fl->dayCountConv = paymentDcc;
    // The calendar is looked up once per leg, as ZelcdsBusinessDay would look
    // it up for the first date (the first failure ends the leg either way).
    const THolidayList *holidays =
        badDayConv != 'N' && fl->nbDates > 0 ? ZelcdsHolidayListFromCache(calendar) : nullptr;
    // Carrying the adjusted end forward leaves neither gap nor overlap. With dates 100, 190 and
    // 280, and 190 adjusted to 192, the periods run 100 to 192 and from 192 on. The first start is
    // used unadjusted.
    TDate prevEnd = startDate;
    for (int i = 0; i < fl->nbDates; ++i) {
        TDate adjusted = dates[i + 1];
        if (ZelcdsBusinessDayWithList(dates[i + 1], badDayConv, holidays, &adjusted) != SUCCESS)
            return ZelcdsErrLogFailedNull(routine);  // after the adjuster's own failure line
        fl->startDates[i] = prevEnd;
        fl->endDates[i] = adjusted;
        fl->payDates[i] = adjusted;
        prevEnd = adjusted;
    }
    fl->notional = notional;
    fl->couponRate = couponRate;
    // This flag and the extra day below belong together. The last end is overwritten without
    // adjustment while its pay date stays adjusted: an endDate of 280 that adjusts to 282 gives an
    // end of 281, paid on 282.
    fl->observeStartOfDay = 1;
    // With start-of-day observation this makes the last period accrue through endDate.
    fl->endDates[fl->nbDates - 1] = endDate + 1;
    return fl.release();
}

}  // namespace

// The caller owns the result and frees it with ZelcdsFeeLegFree; null means failure, already
// logged.
TFeeLeg *ZelcdsCdsFeeLegMake(TDate startDate, TDate endDate, int payAccOnDefault,
                             const TDateInterval *dateInterval, TStubMethod stubType,
                             double notional, double couponRate, int paymentDcc, int badDayConv,
                             const char *calendar) {
    return cdsFeeLegMake(false, startDate, endDate, payAccOnDefault, dateInterval, stubType,
                         notional, couponRate, paymentDcc, badDayConv, calendar);
}

// The same leg in one allocation. The distinct pointer type keeps it apart from legs that
// ZelcdsFeeLegFree can take.
ZelcdsCompactFeeLegPtr ZelcdsCdsFeeLegMakeCompact(TDate startDate, TDate endDate,
                                                  int payAccOnDefault,
                                                  const TDateInterval *dateInterval,
                                                  TStubMethod stubType, double notional,
                                                  double couponRate, int paymentDcc, int badDayConv,
                                                  const char *calendar) {
    return ZelcdsCompactFeeLegPtr(cdsFeeLegMake(true, startDate, endDate, payAccOnDefault,
                                                dateInterval, stubType, notional, couponRate,
                                                paymentDcc, badDayConv, calendar));
}

int ZelcdsFeeLegPV(const TFeeLeg *fl, TDate today, TDate stepinDate, TDate valueDate,
                   const TCurve *discCurve, const TCurve *spreadCurve, int isPriceClean,
                   double *pv) {
    return feeLegPV(fl, today, stepinDate, valueDate, discCurve, spreadCurve, isPriceClean, nullptr,
                    pv);
}

// Builds the line that ZelcdsFeeLegPVWithTimeLine accepts, so that repeated valuations of a leg
// need not rebuild it. The caller owns it.
int ZelcdsFeeLegTimeLine(const TFeeLeg *fl, const TCurve *discCurve, const TCurve *spreadCurve,
                         TDateList **timeLine) {
    static const char routine[] = "ZelcdsFeeLegTimeLine";
    if (fl == nullptr || discCurve == nullptr || spreadCurve == nullptr || timeLine == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    *timeLine = nullptr;
    TDate start, end;
    // SUCCESS with a null line means the leg needs none, so callers must look at the return code
    // to tell this from a failure.
    if (!ZelcdsFeeLegLineSpan(fl, &start, &end)) return SUCCESS;
    TDateList *line = ZelcdsRiskyTimeLine(start, end, discCurve, spreadCurve);
    if (line == nullptr) return ZelcdsErrLogFailed(routine);
    *timeLine = line;
    return SUCCESS;
}

// Gives the dates a line for this leg has to cover, or false when none is needed. The leg must not
// be null. For a single period *start and *end are written even when the result is false.
bool ZelcdsFeeLegLineSpan(const TFeeLeg *fl, TDate *start, TDate *end) {
    if (fl->nbDates <= 0) return false;
    if (fl->nbDates == 1) {
        // A single period is valued on a line of its own (shifted by the observation day).
        const int shift = ZelcdsObservationShift(fl->observeStartOfDay);
        *start = fl->startDates[0] - shift;
        *end = fl->endDates[0] - shift;
        // Only the accrual on default reads a single period's line, so a leg that does not pay it,
        // or an empty period, needs none.
        return *end > *start && fl->accrualPayType == 1;
    }
    *start = fl->startDates[0];
    *end = fl->endDates[fl->nbDates - 1];
    return true;
}

// The line is only read and stays the caller's. A null line makes this the same as ZelcdsFeeLegPV.
int ZelcdsFeeLegPVWithTimeLine(const TFeeLeg *fl, TDate today, TDate stepinDate, TDate valueDate,
                               const TCurve *discCurve, const TCurve *spreadCurve, int isPriceClean,
                               const TDateList *timeLine, double *pv) {
    return feeLegPV(fl, today, stepinDate, valueDate, discCurve, spreadCurve, isPriceClean,
                    timeLine, pv);
}

// Here valueDate comes before stepinDate, while ZelcdsFeeLegPV takes them the other way round.
// Both are TDate, so the compiler will not notice a swap.
int ZelcdsCdsFeeLegPV(TDate today, TDate valueDate, TDate stepinDate, TDate startDate,
                      TDate endDate, int payAccOnDefault, const TDateInterval *dateInterval,
                      TStubMethod stubType, double notional, double couponRate, int paymentDcc,
                      int badDayConv, const char *calendar, const TCurve *discCurve,
                      const TCurve *spreadCurve, int isPriceClean, double *pv) {
    static const char routine[] = "ZelcdsCdsFeeLegPV";
    ZelcdsCompactFeeLegPtr fl(
        ZelcdsCdsFeeLegMakeCompact(startDate, endDate, payAccOnDefault, dateInterval, stubType,
                                   notional, couponRate, paymentDcc, badDayConv, calendar));
    // The curves and pv are checked inside ZelcdsFeeLegPV, after the leg has been built; fl frees
    // the temporary leg on every return.
    if (fl == nullptr || ZelcdsFeeLegPV(fl.get(), today, stepinDate, valueDate, discCurve,
                                        spreadCurve, isPriceClean, pv) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int FeePaymentPVWithTimeLine(int accrualPayType, TDate today, TDate stepinDate, TDate accStartDate,
                             TDate accEndDate, TDate payDate, int dayCountConv, double notional,
                             double couponRate, const TCurve *discCurve, const TCurve *spreadCurve,
                             const TDateList *timeLine, int observeStartOfDay, double *pv) {
    static const char routine[] = "FeePaymentPVWithTimeLine";
    if (!ZELCDS_REQUIRE(discCurve != NULL) || !ZELCDS_REQUIRE(spreadCurve != NULL) ||
        !ZELCDS_REQUIRE(pv != NULL))
        return ZelcdsErrLogFailed(routine);
    // Built afresh for each call, so pricing periods one by one through this function shares no
    // factors between them, unlike feeLegPV.
    LegCurves curves(discCurve, spreadCurve, today);
    return feePaymentPV(curves, accrualPayType, stepinDate, accStartDate, accEndDate, payDate,
                        dayCountConv, notional, couponRate, timeLine, observeStartOfDay, pv);
}

// The public entry checks the pointers that accrualOnDefault takes for granted.
int ZelcdsAccrualOnDefaultPVWithTimeLine(TDate today, TDate stepinDate, TDate startDate,
                                         TDate endDate, double amount, const TCurve *discCurve,
                                         const TCurve *spreadCurve, const TDateList *timeLine,
                                         double *pv) {
    static const char routine[] = "ZelcdsAccrualOnDefaultPVWithTimeLine";
    if (!ZELCDS_REQUIRE(endDate > startDate) || !ZELCDS_REQUIRE(discCurve != NULL) ||
        !ZELCDS_REQUIRE(spreadCurve != NULL) || !ZELCDS_REQUIRE(pv != NULL))
        return ZelcdsErrLogFailed(routine);
    LegCurves curves(discCurve, spreadCurve, today);
    return accrualOnDefault(curves, stepinDate, startDate, endDate, amount, timeLine, pv);
}

// Interest earned from the start of the period containing stepinDate up to that date,
// undiscounted. feeLegPV subtracts it for a clean price.
int FeeLegAI(const TFeeLeg *fl, TDate stepinDate, double *ai) {
    static const char routine[] = "FeeLegAI";
    if (fl == nullptr || ai == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    *ai = 0.0;
    if (fl->nbDates <= 0) return SUCCESS;
    // Outside the leg nothing is accrued. Past this test stepinDate lies strictly after the first
    // start, so the search below has a start date beneath it and lower is a usable index.
    if (stepinDate <= fl->startDates[0] || stepinDate >= fl->endDates[fl->nbDates - 1])
        return SUCCESS;
    int exact = -1, lower = -1, upper = -1;
    // The start dates must ascend for the search. With starts 100, 192 and 280, a step-in of 200
    // gives lower = 1, and interest accrues from 192 to 200.
    if (ZelcdsBinarySearchLong(stepinDate, fl->startDates, sizeof(TDate), fl->nbDates, &exact,
                               &lower, &upper) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    if (exact >= 0) return SUCCESS;  // step-in on a start date: nothing accrued yet
    double fraction = 0.0;
    if (ZelcdsDayCountFraction(fl->startDates[lower], stepinDate, fl->dayCountConv, &fraction) !=
        SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *ai = fl->notional * fl->couponRate * fraction;
    return SUCCESS;
}
