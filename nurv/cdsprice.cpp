// cdsprice.cpp -- upfront price and par spreads of a CDS, per unit notional.
//
// Combines the fee leg and the contingent leg; owns no record of its own.
#include "nurv/cdsprice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "nurv/context.h"
#include "nurv/contingentleg.h"
#include "nurv/cxdatelist.h"
#include "nurv/errlog.h"
#include "nurv/feeleg.h"
#include "nurv/memfile.h"
#include "nurv/plans.h"

namespace {

// Keys are compared by bit pattern, not by value, so 0.0 and -0.0 count as different inputs and a
// NaN can match itself. The copy through memcpy avoids reading a double through an integer
// pointer.
uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Done means both leg values were written. Failed means an error has already been logged for the
// leg, so the caller adds its own routine name and stops. NotHandled means nothing was written and
// the caller must value the legs directly.
enum class Outcome { Done, Failed, NotHandled };

// The list borrows the vector's storage, so it holds only while the vector lives and is not
// resized. The parameter is non-const because the list takes a mutable pointer.
TDateList listOf(std::vector<TDate> &dates) {
    return TDateList{static_cast<int>(dates.size()), dates.data()};
}

// The plan of a price on another discount curve of the same dates, its
// discount factors swapped for disc's: what building it anew would give.
bool rebased(ZelcdsRunContext *context, ZelcdsRunContext::PriceEntry &e, TDate today,
             TDate valueDate, const TCurve *disc, ZelcdsFactorMemo &discount) {
    // With no twin the entry is left as it was, and the caller builds the plan in full.
    const ZelcdsTenorPlan *twin = context->priceTwin(e);
    if (twin == nullptr) return false;
    // Room is reserved at the size of the twin's tables before the copy. Only the entry's own copy
    // is then rebased; the twin stays as it is for its own curve.
    ZelcdsPlanReserve(e.plan.resource(), twin->tableBytes());
    e.plan = *twin;
    ZelcdsRebaseTenorPlan(e.plan, today, valueDate, disc, discount);
    return true;
}

// The two leg values of a price from the run's plans on fixed curves: the
// doubles the legs would give, each lookup made once per run.  NotHandled
// (nothing logged) wherever the legs themselves must answer.
Outcome legsFromPlan(ZelcdsRunContext *context, TDate today, TDate valueDate, TDate stepinDate,
                     TDate startDate, TDate endDate, double couponRate, int payAccOnDefault,
                     const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                     int badDayConv, const char *calendar, const TCurve *discCurve,
                     const TCurve *spreadCurve, double recoveryRate, int isPriceClean, double *fee,
                     double *contingent) {
    ZelcdsFactorMemo *discount = context->factors(discCurve, today);
    ZelcdsFactorMemo *survival = context->factors(spreadCurve, today);
    // An end date before the start date is left to the leg functions as well, so that they decide
    // how to answer it.
    if (discount == nullptr || survival == nullptr || dateInterval == nullptr ||
        calendar == nullptr || endDate < startDate)
        return Outcome::NotHandled;
    const TFeeLeg *cached = context->feeLeg(startDate, endDate, payAccOnDefault, dateInterval,
                                            stubType, couponRate, paymentDcc, badDayConv, calendar);
    // The failure is logged under the name of the leg function that the direct route calls, and
    // the caller then adds its own.
    if (cached == nullptr) {
        ZelcdsErrLogFailed("ZelcdsCdsFeeLegPV");
        return Outcome::Failed;
    }
    // The leg held by the context is shared, so the coupon is set on a local copy.
    TFeeLeg fl = *cached;
    fl.couponRate = couponRate;
    // Protection runs from the later of start and step-in. With start on day 100, step-in on day
    // 110 and end on day 105, protectionStart is 110, protects is false and the contingent value
    // stays zero.
    const TDate protectionStart = std::max(startDate, stepinDate);
    const bool protects = endDate >= protectionStart;

    // Coupon and recovery rate are not passed in the key. They are applied later, through sums
    // remembered per curve, so prices that differ only in these can share one plan.
    ZelcdsRunContext::PriceEntry &e = context->pricePlan(
        {today, valueDate, stepinDate, startDate, endDate, cached, discount}, spreadCurve);
    // A twin's plan is tried first because it spares the date lines and the build; the full build
    // below runs only if there is none.
    if (!e.built && !rebased(context, e, today, valueDate, discCurve, *discount)) {
        const TContingentLeg cl = {protectionStart - 1, endDate, 1.0, 0, 1};
        ZelcdsPlanScratch &scratch = context->planScratch();
        context->priceBases(e, &scratch.bases);
        std::vector<TDate> &lossDates = scratch.lossDates, &feeDates = scratch.feeDates;
        ZelcdsLegLines(today, protectionStart, protects ? &cl : nullptr, &fl, discCurve,
                       spreadCurve, &lossDates, &feeDates,
                       context->pointDates(discount, discCurve, spreadCurve));
        // These are views into the scratch vectors, which must not be resized until the build
        // below returns. An empty line is handed over as null, not as a list of no dates.
        TDateList lossList = listOf(lossDates), feeList = listOf(feeDates);
        const TDateList *lossLine = lossDates.empty() ? nullptr : &lossList;
        const TDateList *feeLine = feeDates.empty() ? nullptr : &feeList;
        ZelcdsBuildTenorPlan(e.plan, today, stepinDate, valueDate, protectionStart, discCurve,
                             *discount, nullptr, protects ? &cl : nullptr, &fl, lossLine, feeLine,
                             scratch.index, scratch.bases);
    }
    // Set even if the plan turns out unusable, so later calls on this entry go straight to
    // NotHandled instead of building again.
    e.built = true;
    const ZelcdsTenorPlan &plan = e.plan;
    if (!plan.usable) return Outcome::NotHandled;
    bool isNew = false;
    // Values are kept per survival memo, and isNew is true when this curve's set has yet to be
    // filled.
    ZelcdsRunContext::PriceValues &v = e.on(survival, &isNew);
    if (isNew) {
        v.survival.reserve(plan.slots.size());
        // The slots a lending plan read on this curve are read already.
        const ZelcdsRunContext::PriceValues *lent =
            plan.lender != nullptr ? context->valuesOn(plan.lender, survival) : nullptr;
        v.lent = lent;
        const size_t theirs = lent != nullptr ? plan.lender->slots.size() : 0;
        // The vector must stay parallel to plan.slots, so a slot that reads no survival still gets
        // a zero placeholder. The lender's slots line up with the first ones here: if it has 5 and
        // this plan 8, slots 0 to 4 are copied where the lender read survival, and the others are
        // looked up when needed.
        for (size_t k = 0; k < plan.slots.size(); ++k) {
            const ZelcdsSlot &slot = plan.slots[k];
            v.survival.push_back(k < theirs && plan.lender->slots[k].readsSurvival
                                     ? lent->survival[k]
                                 : slot.readsSurvival ? survival->at(slot.date)
                                                      : ZelcdsFactor{0.0, 0.0});
        }
        // A check that does not apply counts as passed. The results are stored with the values, so
        // a curve refused once is refused on every later call.
        v.lossChecked = !protects || survival->isDiscount(endDate);
        v.feeChecked = !plan.checkFeeMaturity || survival->isDiscount(plan.feeMaturity);
    }
    if (!v.lossChecked || !v.feeChecked) return Outcome::NotHandled;

    // The sum of equal inputs is the same double: kept per run, for the clean
    // price after the dirty one and for the second coupon of a pair.
    auto remembered = [](ZelcdsRunContext::PriceValues::Remembered &known, double key,
                         const auto &sum) {
        const uint64_t bits = bitsOf(key);
        // A linear search is enough, as at most four keys are held. A fifth distinct key is summed
        // afresh on each call and not stored.
        for (int k = 0; k < known.count; ++k)
            if (known.bits[k] == bits) return known.sums[k];
        // The sum must run before count is raised: the closures below read count as the index of
        // the entry about to be added.
        const double value = sum();
        if (known.count < 4) {
            known.bits[known.count] = bits;
            known.sums[known.count++] = value;
        }
        return value;
    };
    double f = 0.0;
    // For any other feeKind the fee value stays at 0.0.
    if (plan.feeKind == 0) {
        f = remembered(
                v.feeSumByCoupon, couponRate,
                [&] {
                    std::vector<ZelcdsPeriodAmount> &amounts = context->amountsScratch();
                    ZelcdsPlanAmounts(plan, couponRate, &amounts);
                    const size_t n = plan.periods.size();
                    // Periods the lender summed on this curve at this coupon, the
                    // periods it lent, are summed already.
                    const uint64_t coupon = bitsOf(couponRate);
                    // Null when there is no lender or it holds no running sums for this coupon;
                    // then kept is 0 and the sum starts from the first period.
                    const double *theirs =
                        v.lent != nullptr ? v.lent->feePartialAt(coupon) : nullptr;
                    // With 12 periods lent and 10 summed by the lender, kept is 10, from is
                    // theirs[9] and the sum resumes at period index 10.
                    const size_t kept =
                        theirs != nullptr ? std::min(plan.lentPeriods, v.lent->feePeriods) : 0;
                    const double from = kept > 0 ? theirs[kept - 1] : 0.0;
                    // Running sums are kept for the coupons remembered.
                    double *mine = nullptr;
                    // The running sums lie in rows of n, one per remembered coupon. With n = 20
                    // and one coupon already held, the vector grows to 40 and mine points at
                    // offset 20. mine is taken after the resize, which may move the storage. Once
                    // four coupons are held it stays null and no running sums are recorded.
                    if (v.feeSumByCoupon.count < 4 && n > 0) {
                        v.feePeriods = n;
                        if (v.feePartials.empty()) v.feePartials.reserve(2 * n);  // a pair
                        v.feePartials.resize((v.feeSumByCoupon.count + 1) * n);
                        mine = v.feePartials.data() + v.feeSumByCoupon.count * n;
                        std::copy(theirs, theirs + kept, mine);
                    }
                    return ZelcdsPlanFeeSum(plan, v.survival.data(), amounts, kept, n, from, mine);
                }) /
            plan.feeDivisor;
        // Accrued interest comes off after the remembered sum, so clean and dirty prices share
        // that sum.
        if (isPriceClean) f -= ZelcdsPlanAccrued(plan, couponRate);
        // A NaN hands the whole price back to the direct legs; the outputs are written only once
        // both legs have passed.
        if (std::isnan(f)) return Outcome::NotHandled;
    }
    double c = 0.0;
    if (protects) {
        // What is remembered is the sum before division by lossDivisor.
        const double loss = remembered(v.lossByRecovery, recoveryRate, [&]() -> double {
            if (plan.lossIsZero) return 0.0;
            const size_t n = plan.lossSlots.size();
            if (v.lossByRecovery.count > 0)  // running sums are kept at the first recovery only
                return ZelcdsPlanLossSum(plan, v.survival.data(), recoveryRate, 1, n, 0.0);
            // Terms the lender summed on this curve at this recovery, on the
            // loss slots it lent, are summed already.
            size_t kept = 0;
            const ZelcdsRunContext::PriceValues *lent = v.lent;
            // Both sizes must exceed 1, since terms start at index 1 and element 0 of the running
            // sums stays zero. With 6 loss slots lent and 8 running sums held, kept is 5: sums 1
            // to 5 are copied and the loop resumes at term 6 from the fifth. The recovery must
            // match to the bit, as the lender keeps running sums for a single one.
            if (lent != nullptr && lent->lossPartial.size() > 1 &&
                lent->lossRecovery == bitsOf(recoveryRate) && plan.lentLoss > 1)
                kept = std::min(plan.lentLoss, lent->lossPartial.size()) - 1;
            v.lossRecovery = bitsOf(recoveryRate);
            v.lossPartial.assign(n, 0.0);
            for (size_t k = 1; k <= kept; ++k) v.lossPartial[k] = lent->lossPartial[k];
            return ZelcdsPlanLossSum(plan, v.survival.data(), recoveryRate, kept + 1, n,
                                     kept > 0 ? v.lossPartial[kept] : 0.0, v.lossPartial.data());
        });
        c = loss * 1.0 / plan.lossDivisor;
        if (std::isnan(c)) return Outcome::NotHandled;
    }
    *fee = f;
    *contingent = c;
    return Outcome::Done;
}

}  // namespace

int ZelcdsCdsPrice(TDate today, TDate valueDate, TDate stepinDate, TDate startDate, TDate endDate,
                   double couponRate, int payAccOnDefault, const TDateInterval *dateInterval,
                   TStubMethod stubType, int paymentDcc, int badDayConv, const char *calendar,
                   const TCurve *discCurve, const TCurve *spreadCurve, double recoveryRate,
                   int isPriceClean, double *price) {
    // A null context turns off the plan route, so each call values both legs directly.
    return ZelcdsCdsPrice(nullptr, today, valueDate, stepinDate, startDate, endDate, couponRate,
                          payAccOnDefault, dateInterval, stubType, paymentDcc, badDayConv, calendar,
                          discCurve, spreadCurve, recoveryRate, isPriceClean, price);
}

// The price is contingent leg minus fee leg, so it is positive when the protection is worth more
// than the coupons: 0.05 against 0.03 gives 0.02 per unit notional.
int ZelcdsCdsPrice(ZelcdsRunContext *context, TDate today, TDate valueDate, TDate stepinDate,
                   TDate startDate, TDate endDate, double couponRate, int payAccOnDefault,
                   const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                   int badDayConv, const char *calendar, const TCurve *discCurve,
                   const TCurve *spreadCurve, double recoveryRate, int isPriceClean,
                   double *price) {
    static const char routine[] = "ZelcdsCdsPrice";
    // Checked before anything is computed; a step-in date equal to today is accepted.
    if (!ZELCDS_REQUIRE(price != NULL) || !ZELCDS_REQUIRE(stepinDate >= today))
        return ZelcdsErrLogFailed(routine);
    if (context != nullptr) {
        double fee = 0.0, contingent = 0.0;
        switch (legsFromPlan(context, today, valueDate, stepinDate, startDate, endDate, couponRate,
                             payAccOnDefault, dateInterval, stubType, paymentDcc, badDayConv,
                             calendar, discCurve, spreadCurve, recoveryRate, isPriceClean, &fee,
                             &contingent)) {
            case Outcome::Done:
                *price = contingent - fee;
                return SUCCESS;
            case Outcome::Failed:
                return ZelcdsErrLogFailed(routine);
            // Leaves the switch and falls through to the direct valuation below, which starts from
            // fresh zeros.
            case Outcome::NotHandled:
                break;
        }
    }
    double fee = 0.0;
    if (ZelcdsCdsFeeLegPV(today, valueDate, stepinDate, startDate, endDate, payAccOnDefault,
                          dateInterval, stubType, 1.0, couponRate, paymentDcc, badDayConv, calendar,
                          discCurve, spreadCurve, isPriceClean, &fee) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    const TDate protectionStart = std::max(startDate, stepinDate);
    double contingent = 0.0;
    // If the trade ends before protection starts, the contingent leg is not called and the price
    // is just minus the fee leg.
    if (endDate >= protectionStart &&
        ZelcdsCdsContingentLegPV(today, valueDate, protectionStart, endDate, 1.0, discCurve,
                                 spreadCurve, recoveryRate, &contingent) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *price = contingent - fee;
    return SUCCESS;
}

int ZelcdsCdsParSpreads(TDate today, TDate stepinDate, TDate startDate, int nbEndDates,
                        const TDate *endDates, int payAccOnDefault,
                        const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                        int badDayConv, const char *calendar, const TCurve *discCurve,
                        const TCurve *spreadCurve, double recoveryRate, double *parSpread) {
    return ZelcdsCdsParSpreads(nullptr, today, stepinDate, startDate, nbEndDates, endDates,
                               payAccOnDefault, dateInterval, stubType, paymentDcc, badDayConv,
                               calendar, discCurve, spreadCurve, recoveryRate, parSpread);
}

// Each end date is solved on its own as contingent value over annuity: 0.04 over 4.0 gives a
// spread of 0.01. parSpread needs room for nbEndDates values, and if a later date fails, the
// earlier entries have already been written.
int ZelcdsCdsParSpreads(ZelcdsRunContext *context, TDate today, TDate stepinDate, TDate startDate,
                        int nbEndDates, const TDate *endDates, int payAccOnDefault,
                        const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                        int badDayConv, const char *calendar, const TCurve *discCurve,
                        const TCurve *spreadCurve, double recoveryRate, double *parSpread) {
    static const char routine[] = "ZelcdsCdsParSpread";
    if (!ZELCDS_REQUIRE(parSpread != NULL) || !ZELCDS_REQUIRE(nbEndDates >= 1) ||
        !ZELCDS_REQUIRE(stepinDate >= today) || !ZELCDS_REQUIRE(endDates != NULL))
        return ZelcdsErrLogFailed(routine);
    const TDate protectionStart = std::max(startDate, stepinDate);
    for (int i = 0; i < nbEndDates; ++i) {
        // The annuity is the clean fee leg of a unit coupon valued at step-in.
        if (context != nullptr && endDates[i] >= protectionStart) {
            // Only dates on or after protectionStart come here. For earlier ones legsFromPlan
            // would report a zero contingent value, whereas the route below lets the making of the
            // contingent leg decide.
            double annuity = 0.0, contingent = 0.0;
            // Step-in is passed as both value date and step-in date, with a coupon of 1.0 and the
            // clean flag set, matching the direct route below.
            const Outcome outcome = legsFromPlan(
                context, today, stepinDate, stepinDate, startDate, endDates[i], 1.0,
                payAccOnDefault, dateInterval, stubType, paymentDcc, badDayConv, calendar,
                discCurve, spreadCurve, recoveryRate, 1, &annuity, &contingent);
            if (outcome == Outcome::Failed) return ZelcdsErrLogFailed(routine);
            if (outcome == Outcome::Done) {
                parSpread[i] = contingent / annuity;
                continue;
            }
        }
        double annuity = 0.0;
        if (ZelcdsCdsFeeLegPV(today, stepinDate, stepinDate, startDate, endDates[i],
                              payAccOnDefault, dateInterval, stubType, 1.0, 1.0, paymentDcc,
                              badDayConv, calendar, discCurve, spreadCurve, 1, &annuity) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        // The smart pointer releases the leg at the end of each pass and on the error return.
        ZelcdsContingentLegPtr cl(ZelcdsCdsContingentLegMake(protectionStart, endDates[i], 1.0));
        double contingent = 0.0;
        // The null test comes first, so a leg that could not be made is never valued; both
        // failures log the same leg name.
        if (cl == nullptr ||
            ZelcdsContingentLegPV(cl.get(), today, stepinDate, protectionStart, discCurve,
                                  spreadCurve, recoveryRate, &contingent) != SUCCESS) {
            ZelcdsErrLogFailed("ZelcdsCdsContingentLegPV");
            return ZelcdsErrLogFailed(routine);
        }
        parSpread[i] = contingent / annuity;
    }
    return SUCCESS;
}
