// plans.cpp -- making a leg plan, rebasing it and summing the legs on it.
#include "nurv/plans.h"

#include <algorithm>
#include <cmath>

#include "nurv/context.h"
#include "nurv/cxdatelist.h"
#include "nurv/daycount.h"
#include "nurv/planarena.h"

namespace {

// The dates a leg integrates over: the covering line cut to [start, end],
// with either end added where the line does not hold it; read in place.
class ViewDates {
public:
    ViewDates() = default;
    ViewDates(const TDateList *cover, TDate start, TDate end) {
        ZelcdsTimeLineViewMake(cover, start, end, &view_);
        size_ = static_cast<size_t>(ZelcdsTimeLineViewSize(&view_));
    }
    size_t size() const { return size_; }
    TDate operator[](size_t k) const { return ZelcdsTimeLineViewAt(&view_, static_cast<int>(k)); }

private:
    TTimeLineView view_{};
    size_t size_ = 0;
};

class PlanBuilder {
public:
    PlanBuilder(ZelcdsTenorPlan &plan, ZelcdsFactorMemo &discount, const TCurve *credit,
                ZelcdsSlotIndex &index)
        : plan_(plan), discount_(discount), credit_(credit), index_(index) {}
    // The slot of a date; survival says whether its survival factor is read.
    int slot(TDate date, bool survival = true) {
        const int known = index_.find(date);
        if (known >= 0) {
            plan_.slots[known].readsSurvival |= survival;
            return known;
        }
        const int k = static_cast<int>(plan_.slots.size());
        const ZelcdsPointRef at = credit_ != nullptr ? locate(date) : ZelcdsPointRef{0, 0, 0};
        plan_.slots.push_back({date, at, discount_.at(date), survival, -1});
        index_.insert(date, k);
        return k;
    }

private:
    // ZelcdsLocatePoint on the credit curve, searched from the point the last
    // lookup found: a plan's dates come mostly in order, a point or less apart.
    ZelcdsPointRef locate(TDate date) {
        hint_ = ZelcdsFirstPointOnOrAfterFrom(credit_, date, hint_);
        return ZelcdsPointRefAt(credit_, hint_, date);
    }

    ZelcdsTenorPlan &plan_;
    ZelcdsFactorMemo &discount_;
    const TCurve *credit_;
    ZelcdsSlotIndex &index_;
    int hint_ = 0;  // the first credit point on or after the last date placed
};

// ZelcdsRiskyLineDates(start, end, ...) from the ascending union of both curves' point
// dates (see ZelcdsRunContext::pointDates): the same dates.
void riskyLineFrom(TDate start, TDate end, const std::vector<TDate> &points,
                   std::vector<TDate> *out) {
    out->clear();
    out->push_back(start);
    for (auto d = std::upper_bound(points.begin(), points.end(), start);
         d != points.end() && *d < end; ++d)
        out->push_back(*d);
    out->push_back(end);
}

// What the discount curve alone decides of each accrual step of a period.
void stepDiscounts(ZelcdsTenorPlan &plan, const ZelcdsFeePeriod &p) {
    int from = p.startDiscountSlot;
    for (int k = p.firstStep; k < p.endStep; ++k) {
        ZelcdsAccrualStep &step = plan.steps[k];
        const ZelcdsFactor &d0 = plan.slots[from].discount;
        const ZelcdsFactor &d1 = plan.slots[step.slot].discount;
        step.fwdRate = d0.log - d1.log;
        step.discountRatio = d1.value / d0.value;
        from = step.slot;
    }
}

// Fee period i of fl as the plan reads it, its accrual steps added to the
// plan's; false where the plan cannot serve (the leg's valuation would log).
bool feePeriod(ZelcdsTenorPlan &plan, PlanBuilder &b, const TFeeLeg *fl, int i, TDate stepinDate,
               TDate today, const TDateList *feeLine, ZelcdsFeePeriod *out) {
    ZelcdsFeePeriod p{};
    p.paysNothing = fl->endDates[i] <= stepinDate;
    if (!p.paysNothing) {
        if (ZelcdsDayCountFraction(fl->startDates[i], fl->endDates[i], fl->dayCountConv,
                                   &p.fraction) != SUCCESS)
            return false;
        const TAccrualPeriod a = ZelcdsAccrualPeriod(fl->startDates[i], fl->endDates[i], stepinDate,
                                                     fl->observeStartOfDay);
        if (plan.accrualOnDefault) {
            if (!(a.end > a.start) || feeLine == nullptr) return false;
            p.yearsInPeriod = ZelcdsAccrualYears(a.start, a.end);
            const TDate subStart = ZelcdsDefaultAccrualStart(a.start, a.stepin);
            p.startSurvivalSlot = b.slot(subStart);
            p.startDiscountSlot = b.slot(ZelcdsDiscountStart(subStart, today), false);
            TTimeLineView view;
            ZelcdsTimeLineViewMake(feeLine, a.start, a.end, &view);
            p.firstStep = static_cast<int>(plan.steps.size());
            ZelcdsAccrualSteps(&view, a.start, a.stepin, [&](TDate date, double t0, double t1) {
                plan.steps.push_back({b.slot(date), t0, t1, t1 - t0, 0.0, 0.0});
            });
            p.endStep = static_cast<int>(plan.steps.size());
            stepDiscounts(plan, p);
        }
        p.survivalSlot = b.slot(a.end);
        p.paySlot = b.slot(fl->payDates[i], false);
    }
    *out = p;
    return true;
}

// ZelcdsForwardDiscountFactor(disc, today, date): the same two factors and
// the same division.
double forwardFactor(const TCurve *disc, ZelcdsFactorMemo &discount, TDate today, TDate date) {
    if (discount.from() != today) return ZelcdsForwardDiscountFactor(disc, today, date);
    return discount.zeroDiscount(date) / discount.atFrom();
}

// The base of bases sharing with fl all fee periods but maybe the last of the
// shorter leg (a leg's last period runs a day longer), and so all integration
// dates but maybe the last of the shorter line: the one lending the most
// periods, or null.  A longer base lends slots the plan does not read, which
// markSurvivalReads leaves unread.
const ZelcdsTenorPlan *extensibleBase(const std::vector<const ZelcdsTenorPlan *> &bases,
                                      const ZelcdsPlanTerms &terms, const TFeeLeg *fl,
                                      const ViewDates &lossDates, size_t *periodsKept,
                                      size_t *lossKept) {
    const ZelcdsTenorPlan *best = nullptr;
    *periodsKept = 0;
    // Both fee lines must start at the first accrual start (see ZelcdsLegLines).
    if (fl->nbDates <= 1) return nullptr;
    for (const ZelcdsTenorPlan *base : bases) {
        if (base == nullptr || !base->usable || base->feeKind != 0 || base->lossIsZero ||
            base->periodDates.size() <= 1)
            continue;
        // Only a base of more periods than the best so far can lend more.
        const size_t n = std::min(base->periodDates.size(), static_cast<size_t>(fl->nbDates));
        if (n <= *periodsKept) continue;
        // A plan that places no date among credit points may take over one that does.
        if (!base->terms.sameBesidesCredit(terms) ||
            (terms.credit != nullptr && base->terms.credit != terms.credit))
            continue;
        auto periodAt = [fl](size_t k) {
            return ZelcdsPeriodDates{fl->startDates[k], fl->endDates[k], fl->payDates[k]};
        };
        // All periods but the last must agree: the one before it first.
        if (!(base->periodDates[n - 2] == periodAt(n - 2))) continue;
        size_t k = 0;
        while (k < n && base->periodDates[k] == periodAt(k)) ++k;
        if (k == 0 || k + 1 < n || k <= *periodsKept) continue;
        size_t m = 0;
        const size_t lines = base->lossSlots.size();
        if (terms.hasLoss) {
            while (m < lines && m < lossDates.size() &&
                   base->slots[base->lossSlots[m]].date == lossDates[m])
                ++m;
            if (m == 0 || m + 1 < std::min(lines, lossDates.size())) continue;
        }
        best = base;
        *periodsKept = k;
        *lossKept = m;
    }
    return best;
}

// Flags the slots whose survival factor the plan reads, and only those.
void markSurvivalReads(ZelcdsTenorPlan &plan) {
    for (ZelcdsSlot &s : plan.slots) s.readsSurvival = false;
    auto reads = [&plan](int slot) { plan.slots[slot].readsSurvival = true; };
    for (int k : plan.lossSlots) reads(k);
    for (const ZelcdsFeePeriod &p : plan.periods) {
        if (p.paysNothing) continue;
        reads(p.survivalSlot);
        if (!plan.accrualOnDefault) continue;
        reads(p.startSurvivalSlot);
        for (int k = p.firstStep; k < p.endStep; ++k) reads(plan.steps[k].slot);
    }
    reads(plan.todaySlot);
}

}  // namespace

void ZelcdsBuildTenorPlan(ZelcdsTenorPlan &plan, TDate today, TDate stepinDate,
                          TDate cashSettleDate, TDate lossStepinDate, const TCurve *disc,
                          ZelcdsFactorMemo &discount, const TCurve *credit,
                          const TContingentLeg *cl, const TFeeLeg *fl,
                          const TDateList *contingentLine, const TDateList *feeLine,
                          ZelcdsSlotIndex &index,
                          const std::vector<const ZelcdsTenorPlan *> &bases) {
    plan = ZelcdsTenorPlan(plan.resource());
    if (stepinDate < today || cashSettleDate < today) return;
    {
        // Every date the plan reads lies between the legs' first and last dates.
        TDate first = today, last = today;
        if (cl != nullptr) {
            first = std::min(first, cl->startDate);
            last = std::max(last, cl->endDate);
        }
        for (int i = 0; i < fl->nbDates; ++i) {
            first = std::min(first, fl->startDates[i] - 1);
            last = std::max(last, std::max(fl->endDates[i], fl->payDates[i]));
        }
        index.start(first, last);
    }
    ZelcdsPlanTerms &terms = plan.terms;
    terms.today = today;
    terms.stepinDate = stepinDate;
    terms.lossStepinDate = lossStepinDate;
    terms.hasLoss = cl != nullptr;
    if (cl != nullptr) {
        // Where the loss line starts; the leg's own start date matters no further.
        terms.lossStart =
            ZelcdsLossLineStart(cl->startDate, cl->protectStart, lossStepinDate, today);
        terms.protectStart = cl->protectStart;
    }
    terms.accrualPayType = fl->accrualPayType;
    terms.observeStartOfDay = fl->observeStartOfDay;
    terms.dayCountConv = fl->dayCountConv;
    terms.discount = &discount;
    terms.credit = credit;

    plan.hasLoss = cl != nullptr;
    const TDate lossStart = terms.lossStart;
    ViewDates lossDates;
    if (cl != nullptr) {
        if (cl->payType != 0 || cl->notional != 1.0) return;
        if (!(cl->endDate > lossStart) || !discount.isDiscount(cl->endDate)) return;
        if (cl->endDate >= today) {
            if (contingentLine == nullptr) return;
            lossDates = ViewDates(contingentLine, lossStart, cl->endDate);
        }
    }
    size_t lossKept = 0, periodsKept = 0;
    const ZelcdsTenorPlan *base =
        cl == nullptr || cl->endDate >= today
            ? extensibleBase(bases, terms, fl, lossDates, &periodsKept, &lossKept)
            : nullptr;
    // Room for every table at once, bounded from above.  A new slot's date is
    // a loss line date, the loss start, today, the step-in, a fee line date,
    // or a period's accrual start, end or pay date.  A period's accrual steps
    // end on the fee line's dates inside it and on its end, so the steps are
    // at most the line's dates plus two per period.
    const size_t periods = fl->nbDates > 0 ? static_cast<size_t>(fl->nbDates) : 0;
    const size_t feeLineDates =
        feeLine != nullptr && feeLine->fNumItems > 0 ? feeLine->fNumItems : 0;
    size_t stepsKept = 0;
    if (base != nullptr)
        for (size_t k = 0; k < periodsKept; ++k)
            if (!base->periods[k].paysNothing && base->accrualOnDefault)
                stepsKept = base->periods[k].endStep;
    const size_t newPeriods = periods - periodsKept;
    const size_t steps = stepsKept + feeLineDates + 2 * newPeriods;
    const size_t slots = (base != nullptr ? base->slots.size() : 0) +
                         (lossDates.size() - lossKept) + 3 + feeLineDates + 3 * newPeriods;
    // A plan whose survival factors come from elsewhere is a price's, which
    // keeps its values on one curve beside it.
    ZelcdsPlanReserve(plan.resource(),
                      ZelcdsTenorPlan::tableBytes(periods, slots, lossDates.size(), steps) +
                          (credit == nullptr ? ZelcdsRunContext::PriceEntry::valuesBytes(
                                                   slots, lossDates.size(), periods)
                                             : 0));
    plan.periodDates.reserve(periods);
    for (size_t i = 0; i < periods; ++i)
        plan.periodDates.push_back({fl->startDates[i], fl->endDates[i], fl->payDates[i]});
    plan.slots.reserve(slots);
    plan.lossSlots.reserve(lossDates.size());
    plan.periods.reserve(periods);
    plan.steps.reserve(steps);
    if (base != nullptr) {
        plan.slots.assign(base->slots.begin(), base->slots.end());
        plan.lender = base;
        for (size_t k = 0; k < plan.slots.size(); ++k)
            index.insert(plan.slots[k].date, static_cast<int>(k));
        plan.lossSlots.assign(base->lossSlots.begin(), base->lossSlots.begin() + lossKept);
        plan.lentLoss = lossKept;
        plan.lentPeriods = periodsKept;
        plan.periods.assign(base->periods.begin(), base->periods.begin() + periodsKept);
        plan.steps.assign(base->steps.begin(), base->steps.begin() + stepsKept);
    }
    PlanBuilder b(plan, discount, credit, index);

    if (cl != nullptr) {
        plan.protectionEnd = cl->endDate;
        if (credit != nullptr) plan.protectionEndAt = ZelcdsLocatePoint(credit, cl->endDate);
        if (cl->endDate < today) {
            plan.lossIsZero = true;
        } else {
            for (size_t k = lossKept; k < lossDates.size(); ++k)
                plan.lossSlots.push_back(b.slot(lossDates[k]));
            plan.lossStartSurvival = plan.lossSlots[0];
            plan.lossStartDiscount = b.slot(ZelcdsDiscountStart(lossStart, today), false);
        }
        plan.lossDivisor = forwardFactor(disc, discount, today, cashSettleDate);
    }

    if (fl->nbDates <= 0) {
        plan.feeKind = 1;
    } else {
        const int last = fl->nbDates - 1;
        if (fl->accrualPayType != 0 && fl->accrualPayType != 1) return;
        for (int i = 0; i < fl->nbDates; ++i)
            if (fl->endDates[i] < fl->startDates[i]) return;
        if (fl->nbDates > 1) {
            plan.checkFeeMaturity = true;
            plan.feeMaturity = fl->endDates[last];
            if (credit != nullptr)
                plan.feeMaturityAt = ZelcdsLocatePoint(credit, fl->endDates[last]);
            if (!discount.isDiscount(fl->endDates[last]) || feeLine == nullptr) return;
        }
        const TDate effectiveMaturity =
            ZelcdsObservedMaturity(fl->endDates[last], fl->observeStartOfDay);
        plan.accrualOnDefault = fl->accrualPayType == 1;
        if (effectiveMaturity < today || effectiveMaturity < stepinDate) {
            plan.feeKind = 2;
            plan.periods.clear();
            plan.steps.clear();
        } else {
            for (int i = static_cast<int>(periodsKept); i < fl->nbDates; ++i) {
                ZelcdsFeePeriod p;
                if (!feePeriod(plan, b, fl, i, stepinDate, today, feeLine, &p)) return;
                plan.periods.push_back(p);
            }
        }
        plan.feeDivisor =
            cl != nullptr ? plan.lossDivisor : forwardFactor(disc, discount, today, cashSettleDate);
        // FeeLegAI, keeping only the year fraction.
        if (stepinDate > fl->startDates[0] && stepinDate < fl->endDates[last]) {
            const TDate *lo =
                std::upper_bound(fl->startDates, fl->startDates + fl->nbDates, stepinDate);
            const int lower = static_cast<int>(lo - fl->startDates) - 1;
            if (fl->startDates[lower] != stepinDate &&
                ZelcdsDayCountFraction(fl->startDates[lower], stepinDate, fl->dayCountConv,
                                       &plan.accruedFraction) != SUCCESS)
                return;
        }
        if (fl->notional != 1.0) return;
    }
    plan.todaySlot = b.slot(today);
    // A base's slots the plan no longer reads must not be read for survival.
    if (base != nullptr) markSurvivalReads(plan);
    plan.usable = true;
}

double ZelcdsPlanLossSum(const ZelcdsTenorPlan &plan, const ZelcdsFactor *survival,
                         double recoveryRate, size_t from, size_t to, double sum, double *partial) {
    const auto &slots = plan.lossSlots;
    const ZelcdsFactor *s0 = &survival[slots[from - 1]];
    const ZelcdsFactor *d0 = from == 1 ? &plan.slots[plan.lossStartDiscount].discount
                                       : &plan.slots[slots[from - 1]].discount;
    for (size_t k = from; k < to; ++k) {
        const ZelcdsFactor *s1 = &survival[slots[k]];
        const ZelcdsFactor *d1 = &plan.slots[slots[k]].discount;
        const double lambda = s0->log - s1->log;
        const double x = ZelcdsSubPeriodExponent(lambda, d0->log - d1->log);
        sum += ZelcdsLossTerm((1.0 - recoveryRate) * lambda, x, s0->value, d0->value);
        if (partial != nullptr) partial[k] = sum;
        s0 = s1;
        d0 = d1;
    }
    return sum;
}

static double accrualSum(const ZelcdsFeePeriod &p, double accrualRate, const ZelcdsTenorPlan &plan,
                         const ZelcdsFactor *survival) {
    const ZelcdsFactor *s0 = &survival[p.startSurvivalSlot];
    const ZelcdsFactor *d0 = &plan.slots[p.startDiscountSlot].discount;
    double sum = 0.0;
    for (int k = p.firstStep; k < p.endStep; ++k) {
        const ZelcdsAccrualStep &st = plan.steps[k];
        const ZelcdsFactor *s1 = &survival[st.slot];
        const ZelcdsFactor *d1 = &plan.slots[st.slot].discount;
        const double lambda = s0->log - s1->log;
        const double x = ZelcdsSubPeriodExponent(lambda, st.fwdRate);
        sum += ZelcdsAccrualTerm(lambda, x, accrualRate, s0->value, d0->value, st.t0, st.t1, st.dt,
                                 s1->value / s0->value, st.discountRatio);
        s0 = s1;
        d0 = d1;
    }
    return sum;
}

void ZelcdsPlanAmounts(const ZelcdsTenorPlan &plan, double couponRate,
                       std::vector<ZelcdsPeriodAmount> *amounts) {
    amounts->resize(plan.periods.size());
    for (size_t i = 0; i < plan.periods.size(); ++i) {
        const ZelcdsFeePeriod &p = plan.periods[i];
        const double amount = 1.0 * couponRate * p.fraction;
        (*amounts)[i] = {amount, amount / p.yearsInPeriod};
    }
}

double ZelcdsPlanFeeSum(const ZelcdsTenorPlan &plan, const ZelcdsFactor *survival,
                        const std::vector<ZelcdsPeriodAmount> &amounts, size_t from, size_t to,
                        double sum, double *partial) {
    for (size_t i = from; i < to; ++i) {
        const ZelcdsFeePeriod &p = plan.periods[i];
        double period = 0.0;
        if (!p.paysNothing) {
            period = amounts[i].amount * survival[p.survivalSlot].value *
                     plan.slots[p.paySlot].discount.value;
            if (plan.accrualOnDefault)
                period += accrualSum(p, amounts[i].accrualRate, plan, survival);
        }
        sum += period;
        if (partial != nullptr) partial[i] = sum;
    }
    return sum;
}

void ZelcdsRebaseTenorPlan(ZelcdsTenorPlan &plan, TDate today, TDate cashSettleDate,
                           const TCurve *disc, ZelcdsFactorMemo &discount) {
    if (!plan.usable) return;
    plan.terms.discount = &discount;
    plan.lender = nullptr;  // its slots now hold other discount factors
    for (ZelcdsSlot &slot : plan.slots) slot.discount = discount.at(slot.date);
    for (const ZelcdsFeePeriod &p : plan.periods) stepDiscounts(plan, p);
    if (plan.hasLoss) {
        plan.lossDivisor = forwardFactor(disc, discount, today, cashSettleDate);
        if (!discount.isDiscount(plan.protectionEnd)) plan.usable = false;
    }
    if (plan.feeKind != 1) {
        plan.feeDivisor =
            plan.hasLoss ? plan.lossDivisor : forwardFactor(disc, discount, today, cashSettleDate);
        if (plan.checkFeeMaturity && !discount.isDiscount(plan.feeMaturity)) plan.usable = false;
    }
}

void ZelcdsLegLines(TDate today, TDate lossStepinDate, const TContingentLeg *cl, const TFeeLeg *fl,
                    const TCurve *disc, const TCurve *credit, std::vector<TDate> *lossDates,
                    std::vector<TDate> *feeDates, const std::vector<TDate> *pointDates) {
    auto line = [&](TDate start, TDate end, std::vector<TDate> *out) {
        if (pointDates != nullptr)
            riskyLineFrom(start, end, *pointDates, out);
        else
            ZelcdsRiskyLineDates(start, end, disc, credit, out);
    };
    lossDates->clear();
    feeDates->clear();
    if (cl != nullptr) {
        TDate start, end;
        if (ZelcdsContingentLegLineSpan(cl, today, lossStepinDate, &start, &end))
            line(start, end, lossDates);
    }
    TDate start, end;
    if (ZelcdsFeeLegLineSpan(fl, &start, &end)) line(start, end, feeDates);
}
