// context.cpp -- the run context: memo tables, discount-curve copies and
// bootstrap plans, each a pure function of its key.
#include "nurv/context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "nurv/cxdatelist.h"
#include "nurv/daycount.h"
#include "nurv/feeleg.h"
#include "nurv/contingentleg.h"
#include "nurv/rateconv.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How many points the curve has (none without its array).
int pointCount(const TCurve *curve) {
    return curve->fNumItems > 0 && curve->fArray != nullptr ? curve->fNumItems : 0;
}

// Whether dates are the curve's point dates, in order.
template <class Dates>
bool samePointDates(const Dates &dates, const TCurve *curve) {
    const int n = pointCount(curve);
    if (static_cast<int>(dates.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (dates[i] != curve->fArray[i].fDate) return false;
    return true;
}

// The curve's point dates, in order, into dates.
template <class Dates>
void copyPointDates(const TCurve *curve, Dates *dates) {
    const int n = pointCount(curve);
    dates->reserve(n);
    for (int i = 0; i < n; ++i) dates->push_back(curve->fArray[i].fDate);
}

// Field by field (the points' padding is not content), rates by their bits.
template <class Points>
bool sameContents(const TCurve *curve, TDate valueDate, double basis, int dayCount,
                  const Points &points) {
    if (curve->fValueDate != valueDate || curve->fDayCount != dayCount ||
        !sameBits(curve->fRateBasis, basis) || curve->fNumItems != static_cast<int>(points.size()))
        return false;
    for (size_t i = 0; i < points.size(); ++i)
        if (curve->fArray[i].fDate != points[i].fDate ||
            !sameBits(curve->fArray[i].fRate, points[i].fRate))
            return false;
    return true;
}

std::pmr::vector<TDatedRate> pointsOf(const TCurve *curve, std::pmr::memory_resource *r) {
    return std::pmr::vector<TDatedRate>(curve->fArray, curve->fArray + pointCount(curve), r);
}

// Lookups on such a curve never log: strictly increasing dates, continuous or
// annual ACT/365F rates that convert to finite continuous rates.
bool quietLookups(const TCurve *curve) {
    if (curve == nullptr || pointCount(curve) == 0 || curve->fDayCount != DCC_ACTUAL_365F)
        return false;
    const bool continuous = curve->fRateBasis == RATE_BASIS_CONTINUOUS;
    if (!continuous && curve->fRateBasis != RATE_BASIS_ANNUAL) return false;
    for (int i = 0; i < curve->fNumItems; ++i) {
        const double r = curve->fArray[i].fRate;
        if (!std::isfinite(r)) return false;
        // The binary search behind a lookup reports dates out of order.
        if (i > 0 && !(curve->fArray[i].fDate > curve->fArray[i - 1].fDate)) return false;
        // A finite positive 1 + r has a finite logarithm.
        if (!continuous && !(1.0 + r > 0.0)) return false;
    }
    return true;
}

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

// The first of the points on or after date (n where none is).
int firstOnOrAfter(int n, const TDatedRate *points, TDate date) {
    const TDatedRate *it = std::lower_bound(
        points, points + n, date, [](const TDatedRate &p, TDate d) { return p.fDate < d; });
    return static_cast<int>(it - points);
}

// Where date falls among the points, given the first point on or after it.
ZelcdsPointRef pointRef(int n, const TDatedRate *points, int j, TDate date) {
    if (j < n && points[j].fDate == date) return {j, j, j};
    if (j == 0) return {0, 0, 0};
    if (j == n) return n == 1 ? ZelcdsPointRef{0, 0, 0} : ZelcdsPointRef{n - 2, n - 1, n - 1};
    return {j - 1, j, j};
}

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
    // ZelcdsLocatePoint on the credit curve.  A plan's dates come mostly in
    // order, a point or less apart: the point the last lookup found, or the
    // next, is most often the one.
    ZelcdsPointRef locate(TDate date) {
        const int n = credit_->fNumItems;
        const TDatedRate *p = credit_->fArray;
        auto isFirstOnOrAfter = [&](int j) {
            return j <= n && (j == n || p[j].fDate >= date) && (j == 0 || p[j - 1].fDate < date);
        };
        int j = hint_;
        if (!isFirstOnOrAfter(j) && !isFirstOnOrAfter(++j)) j = firstOnOrAfter(n, p, date);
        hint_ = j;
        return pointRef(n, p, j, date);
    }

    ZelcdsTenorPlan &plan_;
    ZelcdsFactorMemo &discount_;
    const TCurve *credit_;
    ZelcdsSlotIndex &index_;
    int hint_ = 0;  // the first credit point on or after the last date placed
};

// The dates of ZelcdsRiskyTimeLine(start, end, disc, credit), without its
// allocations: both curves' point dates and the two ends, within [start, end].
void riskyLine(TDate start, TDate end, const TCurve *disc, const TCurve *credit,
               std::vector<TDate> *out) {
    out->clear();
    out->reserve(disc->fNumItems + credit->fNumItems + 2);
    out->push_back(start);
    // Both point lists ascend: merge them, keeping one of equal dates.
    int i = 0, j = 0;
    const int n = disc->fNumItems, m = credit->fNumItems;
    while (i < n || j < m) {
        TDate d;
        if (j >= m || (i < n && disc->fArray[i].fDate < credit->fArray[j].fDate)) {
            d = disc->fArray[i++].fDate;
        } else {
            d = credit->fArray[j++].fDate;
            if (i < n && disc->fArray[i].fDate == d) ++i;
        }
        if (d > start && d < end) out->push_back(d);
    }
    out->push_back(end);
}

// riskyLine(start, end, ...) from the ascending union of both curves' point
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

// Where the contingent leg's time line starts (ZelcdsContingentLegTimeLine),
// valued with lossStepinDate.
TDate lossLineStart(const TContingentLeg *cl, TDate lossStepinDate, TDate today) {
    const int shift = cl->protectStart ? 1 : 0;
    return std::max(cl->startDate, std::max(lossStepinDate - shift, today - shift));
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
        terms.lossStart = lossLineStart(cl, lossStepinDate, today);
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
            plan.lossStartDiscount = b.slot(std::max(lossStart, today), false);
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
            fl->observeStartOfDay == 1 ? fl->endDates[last] - 1 : fl->endDates[last];
        plan.accrualOnDefault = fl->accrualPayType == 1;
        if (effectiveMaturity < today || effectiveMaturity < stepinDate) {
            plan.feeKind = 2;
            plan.periods.clear();
            plan.steps.clear();
        } else {
            const int shift = fl->observeStartOfDay ? 1 : 0;
            for (int i = static_cast<int>(periodsKept); i < fl->nbDates; ++i) {
                ZelcdsFeePeriod p{};
                p.paysNothing = fl->endDates[i] <= stepinDate;
                if (!p.paysNothing) {
                    if (ZelcdsDayCountFraction(fl->startDates[i], fl->endDates[i], fl->dayCountConv,
                                               &p.fraction) != SUCCESS)
                        return;
                    if (plan.accrualOnDefault) {
                        const TDate s = fl->startDates[i] - shift, e = fl->endDates[i] - shift;
                        const TDate st = stepinDate - shift;
                        if (!(e > s) || feeLine == nullptr) return;
                        p.yearsInPeriod = (e - s) / 365.0;
                        const TDate subStart = std::max(s, st);
                        p.startSurvivalSlot = b.slot(subStart);
                        p.startDiscountSlot = b.slot(std::max(subStart, today), false);
                        TTimeLineView view;
                        ZelcdsTimeLineViewMake(feeLine, s, e, &view);
                        const int n = ZelcdsTimeLineViewSize(&view);
                        TDate prev = subStart;
                        p.firstStep = static_cast<int>(plan.steps.size());
                        for (int k = 1; k < n; ++k) {
                            const TDate date = ZelcdsTimeLineViewAt(&view, k);
                            if (date <= st) continue;
                            const double t0 = (prev + 0.5 - s) / 365.0;
                            const double t1 = (date + 0.5 - s) / 365.0;
                            plan.steps.push_back({b.slot(date), t0, t1, t1 - t0, 0.0, 0.0});
                            prev = date;
                        }
                        p.endStep = static_cast<int>(plan.steps.size());
                        stepDiscounts(plan, p);
                    }
                    p.survivalSlot = b.slot(fl->endDates[i] - shift);
                    p.paySlot = b.slot(fl->payDates[i], false);
                }
                plan.periods.push_back(std::move(p));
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

ZelcdsPlanArena::~ZelcdsPlanArena() {
    while (head_ != nullptr) {
        Block *previous = head_->previous;
        upstream_->deallocate(head_, head_->size, kAlign);
        head_ = previous;
    }
}

void ZelcdsPlanArena::newBlock(size_t bytes) {
    // A table past what was reserved gets a block of its own, at least 1 KB.
    const size_t size = kHeader + std::max<size_t>(recycled_ ? 2 * bytes : bytes, 1024 - kHeader);
    Block *block = static_cast<Block *>(upstream_->allocate(size, kAlign));
    *block = Block{head_, size};
    head_ = block;
    used_ = kHeader;
}

void ZelcdsPlanArena::recycle() {
    Block *keep = head_;
    for (Block *b = head_; b != nullptr; b = b->previous)
        if (b->size > keep->size) keep = b;
    for (Block *b = head_; b != nullptr;) {
        Block *previous = b->previous;
        if (b != keep) upstream_->deallocate(b, b->size, kAlign);
        b = previous;
    }
    head_ = keep;
    if (head_ != nullptr) head_->previous = nullptr;
    used_ = kHeader;
    recycled_ = true;
}

void ZelcdsPlanArena::reserve(size_t bytes) {
    if (head_ == nullptr || head_->size - used_ < bytes) newBlock(bytes);
}

void *ZelcdsPlanArena::do_allocate(size_t bytes, size_t alignment) {
    auto place = [&]() -> void * {
        if (head_ == nullptr) return nullptr;
        void *p = reinterpret_cast<char *>(head_) + used_;
        size_t room = head_->size - used_;
        return std::align(alignment, bytes, p, room);
    };
    void *p = place();
    if (p == nullptr) {
        newBlock(bytes + alignment);
        p = place();
    }
    used_ = static_cast<size_t>(static_cast<char *>(p) - reinterpret_cast<char *>(head_)) + bytes;
    return p;
}

size_t ZelcdsTenorPlan::tableBytes(size_t periods, size_t slots, size_t lossSlots, size_t steps) {
    using A = ZelcdsPlanArena;
    return A::bytesFor<ZelcdsPeriodDates>(periods) + A::bytesFor<ZelcdsSlot>(slots) +
           A::bytesFor<int>(lossSlots) + A::bytesFor<ZelcdsFeePeriod>(periods) +
           A::bytesFor<ZelcdsAccrualStep>(steps) + 2 * A::bytesFor<int>(slots);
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
        const double x = lambda + (d0->log - d1->log) + 1e-50;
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
        const double x = lambda + st.fwdRate + 1e-50;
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

ZelcdsFactorMemo::ZelcdsFactorMemo(const TCurve *curve, TDate from, std::pmr::memory_resource *r)
    : from_(from), valueDate_(curve->fValueDate), basis_(curve->fRateBasis),
      dayCount_(curve->fDayCount), points_(pointsOf(curve, r)), continuousPoints_(points_, r),
      continuous_(), atFrom_(ZelcdsZeroDiscountFactor(curve, from)), factors_(r),
      zeroDiscounts_(r) {
    if (basis_ != RATE_BASIS_CONTINUOUS)
        for (auto &p : continuousPoints_) p.fRate = std::log(1.0 + p.fRate);
    continuous_.fNumItems = static_cast<int>(continuousPoints_.size());
    continuous_.fArray = continuousPoints_.data();
    continuous_.fValueDate = valueDate_;
    continuous_.fRateBasis = RATE_BASIS_CONTINUOUS;
    continuous_.fDayCount = DCC_ACTUAL_365F;
    factors_.reserve(120);
}

bool ZelcdsFactorMemo::matches(const TCurve *curve, TDate from) const {
    return from == from_ && sameContents(curve, valueDate_, basis_, dayCount_, points_);
}

double ZelcdsFactorMemo::zeroDiscount(TDate date) {
    if (const double *known = zeroDiscounts_.find(date)) return *known;
    return zeroDiscounts_.insert(date, discountAt(date));
}

double ZelcdsFactorMemo::discountAt(TDate date) {
    // Lookups come mostly in date order: search on from the point the last
    // one stopped at (the points ascend strictly), as ZelcdsLocatePoint does.
    const int n = continuous_.fNumItems;
    const TDatedRate *p = continuous_.fArray;
    ZelcdsPointRef at;
    int j = hint_;
    if (j > 0 && j <= n && p[j - 1].fDate < date) {
        // The first point on or after date, as the binary search finds it.
        while (j < n && p[j].fDate < date) ++j;
        if (j < n && p[j].fDate == date)
            at = {j, j, j};
        else if (j == n)
            at = n == 1 ? ZelcdsPointRef{0, 0, 0} : ZelcdsPointRef{n - 2, n - 1, n - 1};
        else
            at = {j - 1, j, j};
    } else {
        at = ZelcdsLocatePoint(&continuous_, date);
        j = at.hi;
    }
    hint_ = j;
    return ZelcdsContinuousDiscountAt(&continuous_, at, date);
}

const ZelcdsFactor &ZelcdsFactorMemo::at(TDate date) {
    if (const ZelcdsFactor *known = factors_.find(date)) return *known;
    const double value = discountAt(date) / atFrom_;
    return factors_.insert(date, ZelcdsFactor{value, std::log(value)});
}

struct ZelcdsRunContext::CopyEntry {
    TDate valueDate;
    double basis;
    int dayCount;
    std::pmr::vector<TDatedRate> points;
    ZelcdsCurvePtr copy;
};

struct ZelcdsRunContext::PlanEntry {
    BootstrapKey key;
    ZelcdsBootstrapPlans plans;
};

struct ZelcdsRunContext::FeeLegEntry {
    TDate startDate, endDate;
    int payAccOnDefault;
    TDateInterval interval;
    TStubMethod stubType;
    int paymentDcc, badDayConv;
    std::string calendar;
    ZelcdsCompactFeeLegPtr leg;
};

ZelcdsRunContext::ZelcdsRunContext(Use use) : use_(use) {}
ZelcdsRunContext::~ZelcdsRunContext() = default;

ZelcdsFactorMemo *ZelcdsRunContext::factors(const TCurve *curve, TDate from) {
    if (curve == nullptr) return nullptr;
    // The memo last found for this address is the likely one; contents decide.
    for (auto &m : memos_)
        if (m.lastCurve == curve && m.matches(curve, from)) return &m;
    // Newest first: a run asks most about the curve it has just made.
    for (auto m = memos_.rbegin(); m != memos_.rend(); ++m)
        if (m->matches(curve, from)) {
            m->lastCurve = curve;
            return &*m;
        }
    if (!quietLookups(curve)) return nullptr;
    ZelcdsFactorMemo &memo = memos_.emplace_back(curve, from, storage_);
    memo.lastCurve = curve;
    return &memo;
}

const TCurve *ZelcdsRunContext::continuousCopy(const TCurve *curve, bool *failed,
                                               const ZelcdsFactorMemo *memo) {
    *failed = false;
    if (pointCount(curve) == 0 ||
        (curve->fRateBasis == RATE_BASIS_CONTINUOUS && curve->fDayCount == DCC_ACTUAL_365F))
        return nullptr;
    for (auto &c : copies_)
        if (sameContents(curve, c->valueDate, c->basis, c->dayCount, c->points))
            return c->copy.get();
    ZelcdsCurvePtr copy(ZelcdsCopyCurve(curve));
    if (copy == nullptr) {
        *failed = true;
        return nullptr;
    }
    for (int i = 0; i < curve->fNumItems; ++i) {
        // A memo's converted points are these lookups' rates (each finds its point).
        const double rate = memo != nullptr ? memo->continuousRate(i)
                                            : ZelcdsZeroRate(curve, curve->fArray[i].fDate);
        if (std::isnan(rate)) {
            copy.reset();
            break;
        }
        copy->fArray[i].fRate = rate;
    }
    if (copy != nullptr) {
        copy->fRateBasis = RATE_BASIS_CONTINUOUS;
        copy->fDayCount = DCC_ACTUAL_365F;
    }
    auto entry = std::make_unique<CopyEntry>();
    entry->valueDate = curve->fValueDate;
    entry->basis = curve->fRateBasis;
    entry->dayCount = curve->fDayCount;
    entry->points = pointsOf(curve, std::pmr::get_default_resource());
    entry->copy = std::move(copy);
    copies_.push_back(std::move(entry));
    return copies_.back()->copy.get();
}

bool ZelcdsRunContext::BootstrapKey::sameBesidesDiscount(const BootstrapKey &o) const {
    return today == o.today && startDate == o.startDate && stepinDate == o.stepinDate &&
           cashSettleDate == o.cashSettleDate && endDates == o.endDates &&
           payAccOnDefault == o.payAccOnDefault && couponInterval.prd == o.couponInterval.prd &&
           couponInterval.periodType == o.couponInterval.periodType &&
           couponInterval.flag == o.couponInterval.flag && paymentDcc == o.paymentDcc &&
           stubType.stubAtEnd == o.stubType.stubAtEnd && stubType.longStub == o.stubType.longStub &&
           badDayConv == o.badDayConv && calendar == o.calendar;
}

ZelcdsBootstrapPlans &ZelcdsRunContext::bootstrapPlans(const BootstrapKey &key,
                                                       const TCurve *disc) {
    for (auto &p : plans_)
        if (p->key == key) return p->plans;
    auto entry = std::make_unique<PlanEntry>();
    entry->key = key;
    for (auto &p : plans_) {
        if (!p->key.sameBesidesDiscount(key) || !p->key.discount->sameDates(*key.discount))
            continue;
        // Copied into the run's storage: a copy would otherwise take the default.
        entry->plans.dateIds = p->plans.dateIds;
        entry->plans.numDates = p->plans.numDates;
        entry->plans.keptBytes = p->plans.keptBytes;
        entry->plans.full = p->plans.full;
        entry->plans.tenors.reserve(p->plans.tenors.capacity());
        for (const ZelcdsTenorPlan &plan : p->plans.tenors) {
            ZelcdsTenorPlan &copy = entry->plans.tenors.emplace_back(planStorage());
            ZelcdsPlanReserve(copy.resource(), plan.tableBytes());
            copy = plan;
        }
        for (ZelcdsTenorPlan &plan : entry->plans.tenors)
            ZelcdsRebaseTenorPlan(plan, key.today, key.cashSettleDate, disc, *key.discount);
        break;
    }
    plans_.push_back(std::move(entry));
    return plans_.back()->plans;
}

bool ZelcdsFactorMemo::sameDates(const ZelcdsFactorMemo &other) const {
    if (from_ != other.from_ || valueDate_ != other.valueDate_ ||
        points_.size() != other.points_.size())
        return false;
    for (size_t i = 0; i < points_.size(); ++i)
        if (points_[i].fDate != other.points_[i].fDate) return false;
    return true;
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

ZelcdsPointRef ZelcdsLocatePoint(const TCurve *curve, TDate date) {
    const int n = curve->fNumItems;
    return pointRef(n, curve->fArray, firstOnOrAfter(n, curve->fArray, date), date);
}

void ZelcdsSlotIndex::start(TDate first, TDate last) {
    if (outsideUsed_) {
        outside_.clear();
        outsideUsed_ = false;
    }
    // A window far wider than any contract's would only cost memory.
    constexpr int64_t kMaxSpan = 80 * 366;
    const int64_t span =
        std::min<int64_t>(std::max<int64_t>(int64_t(last) - first + 1, 0), kMaxSpan);
    base_ = first;
    if (static_cast<size_t>(span) > windowSize_) {
        // Room for the longest contract a run is likely to make, at once.
        constexpr int64_t kTypicalSpan = 12 * 366;
        windowSize_ = static_cast<size_t>(std::max(span, kTypicalSpan));
        // Zeroed as one block: a value-initialised vector is filled entry by entry.
        window_.reset(new uint32_t[windowSize_]);
        std::memset(window_.get(), 0, windowSize_ * sizeof(uint32_t));
        generation_ = 0;
    }
    span_ = static_cast<size_t>(span);
    if (++generation_ == kGenerations) {  // wrapped: old entries could pass for new ones
        std::memset(window_.get(), 0, windowSize_ * sizeof(uint32_t));
        generation_ = 1;
    }
}

const TFeeLeg *ZelcdsRunContext::feeLeg(TDate startDate, TDate endDate, int payAccOnDefault,
                                        const TDateInterval *interval, TStubMethod stubType,
                                        double couponRate, int paymentDcc, int badDayConv,
                                        const char *calendar) {
    if (interval == nullptr || calendar == nullptr) return nullptr;
    for (auto &e : feeLegs_)
        if (e.startDate == startDate && e.endDate == endDate &&
            e.payAccOnDefault == payAccOnDefault && e.interval.prd == interval->prd &&
            e.interval.periodType == interval->periodType && e.interval.flag == interval->flag &&
            e.stubType.stubAtEnd == stubType.stubAtEnd &&
            e.stubType.longStub == stubType.longStub && e.paymentDcc == paymentDcc &&
            e.badDayConv == badDayConv && e.calendar == calendar)
            return e.leg.get();
    ZelcdsCompactFeeLegPtr leg(ZelcdsCdsFeeLegMakeCompact(startDate, endDate, payAccOnDefault,
                                                          interval, stubType, 1.0, couponRate,
                                                          paymentDcc, badDayConv, calendar));
    if (leg == nullptr) return nullptr;
    if (feeLegs_.empty()) feeLegs_.reserve(16);
    feeLegs_.push_back(FeeLegEntry{startDate, endDate, payAccOnDefault, *interval, stubType,
                                   paymentDcc, badDayConv, calendar, std::move(leg)});
    return feeLegs_.back().leg.get();
}

size_t ZelcdsRunContext::TermsHash::operator()(const PriceKey &k) const {
    uint64_t h = reinterpret_cast<uintptr_t>(k.feeLeg);
    for (TDate d : {k.today, k.valueDate, k.stepinDate, k.startDate, k.endDate})
        h = (h ^ static_cast<uint32_t>(d)) * 0x100000001b3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

bool ZelcdsRunContext::SameTerms::operator()(const PriceKey &a, const PriceKey &b) const {
    return a.feeLeg == b.feeLeg && a.endDate == b.endDate && a.startDate == b.startDate &&
           a.today == b.today && a.valueDate == b.valueDate && a.stepinDate == b.stepinDate;
}

ZelcdsRunContext::PriceEntry &ZelcdsRunContext::pricePlan(const PriceKey &key,
                                                          const TCurve *creditCurve) {
    Chain &same = byTerms_[key];
    for (PriceEntry *p = same.first; p != nullptr; p = p->nextOfTerms)
        if (p->key.discount == key.discount && samePointDates(p->creditDates, creditCurve))
            return *p;
    PriceEntry &e = prices_.emplace_back(storage_, planStorage());
    e.key = key;
    copyPointDates(creditCurve, &e.creditDates);
    (same.last != nullptr ? same.last->nextOfTerms : same.first) = &e;
    same.last = &e;
    entryOfPlan_.emplace(&e.plan, &e);
    return e;
}

const ZelcdsTenorPlan *ZelcdsRunContext::priceTwin(const PriceEntry &e) const {
    const auto same = byTerms_.find(e.key);
    if (same == byTerms_.end()) return nullptr;
    for (const PriceEntry *p = same->second.first; p != nullptr; p = p->nextOfTerms)
        if (p != &e && p->built && p->plan.usable && p->key.discount != e.key.discount &&
            p->key.discount->sameDates(*e.key.discount) && p->creditDates == e.creditDates)
            return &p->plan;
    return nullptr;
}

void ZelcdsRunContext::priceBases(const PriceEntry &e,
                                  std::vector<const ZelcdsTenorPlan *> *out) const {
    out->clear();
    for (const auto &p : prices_)
        if (&p != &e && p.built && p.plan.usable && p.key.discount == e.key.discount &&
            p.key.today == e.key.today && p.creditDates == e.creditDates)
            out->push_back(&p.plan);
    // Bootstrap plans on the same discount curve whose credit curve had these
    // point dates (the curve a price reads is typically that bootstrap's).
    for (const auto &p : plans_)
        if (p->key.discount == e.key.discount && p->key.today == e.key.today &&
            std::equal(p->key.endDates.begin(), p->key.endDates.end(), e.creditDates.begin(),
                       e.creditDates.end()))
            for (const ZelcdsTenorPlan &plan : p->plans.tenors)
                if (plan.usable) out->push_back(&plan);
}

const ZelcdsRunContext::PriceValues *ZelcdsRunContext::valuesOn(
    const ZelcdsTenorPlan *plan, const ZelcdsFactorMemo *survivalMemo) const {
    const auto entry = entryOfPlan_.find(plan);
    if (entry == entryOfPlan_.end()) return nullptr;
    for (const auto &v : entry->second->values)
        if (v.survivalMemo == survivalMemo) return &v;
    return nullptr;
}

size_t ZelcdsRunContext::PriceEntry::valuesBytes(size_t slots, size_t lossSlots, size_t periods) {
    // A list node is the values and two links; each table may need aligning.
    using A = ZelcdsPlanArena;
    return A::bytesFor<PriceValues>(1) + A::bytesFor<void *>(2) + A::bytesFor<ZelcdsFactor>(slots) +
           A::bytesFor<double>(lossSlots) + A::bytesFor<double>(2 * periods) +
           4 * alignof(std::max_align_t);
}

ZelcdsRunContext::PriceValues &ZelcdsRunContext::PriceEntry::on(
    const ZelcdsFactorMemo *survivalMemo, bool *isNew) {
    for (auto &v : values)
        if (v.survivalMemo == survivalMemo) {
            *isNew = false;
            return v;
        }
    // Room for the values, their survival factors and loss sums in one block.
    std::pmr::memory_resource *r = values.get_allocator().resource();
    ZelcdsPlanReserve(r,
                      valuesBytes(plan.slots.size(), plan.lossSlots.size(), plan.periods.size()));
    PriceValues &v = values.emplace_back(r);
    v.survivalMemo = survivalMemo;
    *isNew = true;
    return v;
}

void ZelcdsLegLines(TDate today, TDate lossStepinDate, const TContingentLeg *cl, const TFeeLeg *fl,
                    const TCurve *disc, const TCurve *credit, std::vector<TDate> *lossDates,
                    std::vector<TDate> *feeDates, const std::vector<TDate> *pointDates) {
    auto line = [&](TDate start, TDate end, std::vector<TDate> *out) {
        if (pointDates != nullptr)
            riskyLineFrom(start, end, *pointDates, out);
        else
            riskyLine(start, end, disc, credit, out);
    };
    lossDates->clear();
    feeDates->clear();
    if (cl != nullptr) {
        const TDate start = lossLineStart(cl, lossStepinDate, today);
        if (cl->payType == 0 && cl->endDate > start && cl->endDate >= today)
            line(start, cl->endDate, lossDates);
    }
    if (fl->nbDates > 1) {
        line(fl->startDates[0], fl->endDates[fl->nbDates - 1], feeDates);
    } else if (fl->nbDates == 1 && fl->accrualPayType == 1) {
        const int shift = fl->observeStartOfDay ? 1 : 0;
        if (fl->endDates[0] - shift > fl->startDates[0] - shift)
            line(fl->startDates[0] - shift, fl->endDates[0] - shift, feeDates);
    }
}

const std::vector<TDate> *ZelcdsRunContext::pointDates(const ZelcdsFactorMemo *discount,
                                                       const TCurve *disc, const TCurve *credit) {
    if (discount == nullptr || credit == nullptr || pointCount(credit) == 0 ||
        pointCount(disc) == 0)
        return nullptr;
    const int m = credit->fNumItems;
    for (const PointDates &e : pointDates_)
        if (e.discount == discount && samePointDates(e.credit, credit)) return &e.merged;
    // Cut ranges are the merge's only where both lists ascend strictly.
    for (int j = 1; j < m; ++j)
        if (!(credit->fArray[j].fDate > credit->fArray[j - 1].fDate)) return nullptr;
    for (int i = 1; i < disc->fNumItems; ++i)
        if (!(disc->fArray[i].fDate > disc->fArray[i - 1].fDate)) return nullptr;
    PointDates &e = pointDates_.emplace_back();
    e.discount = discount;
    copyPointDates(credit, &e.credit);
    // riskyLine's merge over the whole of both lists.
    riskyLine(std::numeric_limits<TDate>::min(), std::numeric_limits<TDate>::max(), disc, credit,
              &e.merged);
    e.merged.erase(e.merged.begin());
    e.merged.pop_back();
    return &e.merged;
}
