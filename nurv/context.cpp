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
#include "nurv/plans.h"
#include "nurv/rateconv.h"

namespace {

// Comparing bytes instead of values tells 0.0 from -0.0 and lets a NaN equal an identical NaN. A
// memo is therefore reused only for input that would give the same result to the last bit.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How many points the curve has (none without its array).
int pointCount(const TCurve *curve) {
    // A negative count also reads as no points, so the loops bounded by this count never index a
    // missing array.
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
    // The point count is compared before any point is read, so the loop below stays within the
    // stored points.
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
    // A null curve is rejected before its fields are read. A curve with a single point can pass,
    // as there is no earlier date to compare it with.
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

}  // namespace

// Members are initialised in the order they are declared, which matters here: continuousPoints_ is
// copied from the finished points_. The original rates stay in points_ because matches() compares
// against them, while lookups use the converted ones. The curve is read only during construction,
// so the caller may free it afterwards.
ZelcdsFactorMemo::ZelcdsFactorMemo(const TCurve *curve, TDate from, std::pmr::memory_resource *r)
    : from_(from), valueDate_(curve->fValueDate), basis_(curve->fRateBasis),
      dayCount_(curve->fDayCount), points_(pointsOf(curve, r)), continuousPoints_(points_, r),
      continuous_(), atFrom_(ZelcdsZeroDiscountFactor(curve, from)), factors_(r),
      zeroDiscounts_(r) {
    // An annual rate r becomes log(1 + r): 0.05 is stored as about 0.04879. No other basis arrives
    // through factors(), which admits continuous and annual curves only.
    if (basis_ != RATE_BASIS_CONTINUOUS)
        for (auto &p : continuousPoints_) p.fRate = std::log(1.0 + p.fRate);
    continuous_.fNumItems = static_cast<int>(continuousPoints_.size());
    // continuous_ borrows the storage of continuousPoints_. The pointer holds because that vector
    // is never resized after this and the memo cannot be copied. Adding points later would leave
    // it dangling.
    continuous_.fArray = continuousPoints_.data();
    continuous_.fValueDate = valueDate_;
    continuous_.fRateBasis = RATE_BASIS_CONTINUOUS;
    continuous_.fDayCount = DCC_ACTUAL_365F;
    factors_.reserve(120);
}

bool ZelcdsFactorMemo::matches(const TCurve *curve, TDate from) const {
    // The from date belongs to the key because at() divides by the factor at that date. One curve
    // used from two dates has two memos.
    return from == from_ && sameContents(curve, valueDate_, basis_, dayCount_, points_);
}

double ZelcdsFactorMemo::zeroDiscount(TDate date) {
    // This table holds undivided factors and at() keeps its own table of forward ones, so a date
    // asked of both is searched on the curve twice.
    if (const double *known = zeroDiscounts_.find(date)) return *known;
    return zeroDiscounts_.insert(date, discountAt(date));
}

double ZelcdsFactorMemo::discountAt(TDate date) {
    // Lookups come mostly in date order: search from the point the last one
    // found (the points ascend strictly), as ZelcdsLocatePoint does.
    hint_ = ZelcdsFirstPointOnOrAfterFrom(&continuous_, date, hint_);
    return ZelcdsContinuousDiscountAt(&continuous_, ZelcdsPointRefAt(&continuous_, hint_, date),
                                      date);
}

const ZelcdsFactor &ZelcdsFactorMemo::at(TDate date) {
    if (const ZelcdsFactor *known = factors_.find(date)) return *known;
    // The factor is relative to from_, so at(from_) is 1 with logarithm 0. With 0.98 at from_ and
    // 0.931 at date, the value is 0.95.
    const double value = discountAt(date) / atFrom_;
    return factors_.insert(date, ZelcdsFactor{value, std::log(value)});
}

// The first four fields are the source curve's contents and form the key. A null copy is a valid
// entry: it records that the rates did not convert.
struct ZelcdsRunContext::CopyEntry {
    TDate valueDate;
    double basis;
    int dayCount;
    std::pmr::vector<TDatedRate> points;
    ZelcdsCurvePtr copy;
};

// Entries are held by pointer in plans_, so a reference to plans stays good when that vector
// grows.
struct ZelcdsRunContext::PlanEntry {
    BootstrapKey key;
    ZelcdsBootstrapPlans plans;
};

// The fields before leg are the key. The coupon rate is not among them, so legs that differ only
// in coupon share one entry.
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
// Defined here because CopyEntry and PlanEntry are complete only in this file, and destroying the
// unique_ptr members needs their full types.
ZelcdsRunContext::~ZelcdsRunContext() = default;

// Curves of equal contents and from date get the same memo, whatever their addresses. The rest of
// the context relies on this when it compares memo pointers in place of curves.
ZelcdsFactorMemo *ZelcdsRunContext::factors(const TCurve *curve, TDate from) {
    if (curve == nullptr) return nullptr;
    // The memo last found for this address is the likely one; contents decide.
    for (auto &m : memos_)
        if (m.lastCurve == curve && m.matches(curve, from)) return &m;
    // Newest first: a run asks most about the curve it has just made.
    for (auto m = memos_.rbegin(); m != memos_.rend(); ++m)
        if (m->matches(curve, from)) {
            // Moves the hint to this address, so the next request from it is met by the first
            // loop.
            m->lastCurve = curve;
            return &*m;
        }
    // Checked only after the search, since a matching memo has already passed this test. A
    // rejected curve leaves nothing behind and is tested again on each request.
    if (!quietLookups(curve)) return nullptr;
    // The deque does not move its elements when it grows at the end, so memo pointers held by keys
    // and callers stay good.
    ZelcdsFactorMemo &memo = memos_.emplace_back(curve, from, storage_);
    memo.lastCurve = curve;
    return &memo;
}

const TCurve *ZelcdsRunContext::continuousCopy(const TCurve *curve, bool *failed,
                                               const ZelcdsFactorMemo *memo) {
    *failed = false;
    // Null with *failed false means the caller can go on with the curve it has.
    if (pointCount(curve) == 0 ||
        (curve->fRateBasis == RATE_BASIS_CONTINUOUS && curve->fDayCount == DCC_ACTUAL_365F))
        return nullptr;
    // A hit may return null, for contents whose rates were already found not to convert; they are
    // not tried again.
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
        // One rate that does not convert drops the whole copy. The entry is still stored below,
        // with a null copy, so the result is remembered.
        if (std::isnan(rate)) {
            copy.reset();
            break;
        }
        copy->fArray[i].fRate = rate;
    }
    if (copy != nullptr) {
        // The copy still carries the source's basis and day count. They must change along with the
        // rates, or a lookup would convert the rates a second time.
        copy->fRateBasis = RATE_BASIS_CONTINUOUS;
        copy->fDayCount = DCC_ACTUAL_365F;
    }
    auto entry = std::make_unique<CopyEntry>();
    entry->valueDate = curve->fValueDate;
    entry->basis = curve->fRateBasis;
    entry->dayCount = curve->fDayCount;
    // The key takes the source's points, not the converted ones, because later requests are
    // compared with source curves.
    entry->points = pointsOf(curve, std::pmr::get_default_resource());
    entry->copy = std::move(copy);
    copies_.push_back(std::move(entry));
    return copies_.back()->copy.get();
}

bool ZelcdsRunContext::BootstrapKey::sameBesidesDiscount(const BootstrapKey &o) const {
    // Leaving the discount curve out lets bootstrapPlans find a set-up that differs only in its
    // discount curve and take over its plans.
    return today == o.today && startDate == o.startDate && stepinDate == o.stepinDate &&
           cashSettleDate == o.cashSettleDate && endDates == o.endDates &&
           payAccOnDefault == o.payAccOnDefault && couponInterval.prd == o.couponInterval.prd &&
           couponInterval.periodType == o.couponInterval.periodType &&
           couponInterval.flag == o.couponInterval.flag && paymentDcc == o.paymentDcc &&
           stubType.stubAtEnd == o.stubType.stubAtEnd && stubType.longStub == o.stubType.longStub &&
           badDayConv == o.badDayConv && calendar == o.calendar;
}

// An exact match returns the kept plans. Otherwise a new entry is made, filled from the first
// set-up with equal terms and discount dates, or left empty for the caller to fill.
ZelcdsBootstrapPlans &ZelcdsRunContext::bootstrapPlans(const BootstrapKey &key,
                                                       const TCurve *disc) {
    for (auto &p : plans_)
        if (p->key == key) return p->plans;
    auto entry = std::make_unique<PlanEntry>();
    entry->key = key;
    // The new entry is not yet in plans_, so it cannot be matched with itself. Both discount memos
    // are dereferenced here, so a key must carry a non-null one.
    for (auto &p : plans_) {
        if (!p->key.sameBesidesDiscount(key) || !p->key.discount->sameDates(*key.discount))
            continue;
        // Copied into the run's storage: a copy would otherwise take the default.
        entry->plans.dateIds = p->plans.dateIds;
        entry->plans.numDates = p->plans.numDates;
        entry->plans.keptBytes = p->plans.keptBytes;
        entry->plans.full = p->plans.full;
        // Reserves the source's capacity, not just its size, so tenors added later up to that
        // number do not move the plans already there.
        entry->plans.tenors.reserve(p->plans.tenors.capacity());
        for (const ZelcdsTenorPlan &plan : p->plans.tenors) {
            ZelcdsTenorPlan &copy = entry->plans.tenors.emplace_back(planStorage());
            // Room for all the tables is reserved before the assignment, which then fills them
            // from this plan's own arena.
            ZelcdsPlanReserve(copy.resource(), plan.tableBytes());
            copy = plan;
        }
        // The copied plans still hold the other curve's discount factors. The dates agree, so only
        // what depends on the discount rates has to be replaced, and disc must be the curve behind
        // key.discount.
        for (ZelcdsTenorPlan &plan : entry->plans.tenors)
            ZelcdsRebaseTenorPlan(plan, key.today, key.cashSettleDate, disc, *key.discount);
        break;
    }
    plans_.push_back(std::move(entry));
    return plans_.back()->plans;
}

bool ZelcdsFactorMemo::sameDates(const ZelcdsFactorMemo &other) const {
    // Rates, basis and day count are left out on purpose: a plan's dates do not depend on them,
    // and rebasing replaces the factors that do.
    if (from_ != other.from_ || valueDate_ != other.valueDate_ ||
        points_.size() != other.points_.size())
        return false;
    for (size_t i = 0; i < points_.size(); ++i)
        if (points_[i].fDate != other.points_[i].fDate) return false;
    return true;
}

const TFeeLeg *ZelcdsRunContext::feeLeg(TDate startDate, TDate endDate, int payAccOnDefault,
                                        const TDateInterval *interval, TStubMethod stubType,
                                        double couponRate, int paymentDcc, int badDayConv,
                                        const char *calendar) {
    // Must come before the search, because comparing a std::string with a null pointer is
    // undefined.
    if (interval == nullptr || calendar == nullptr) return nullptr;
    // couponRate is not compared. After a request at 0.01, one at 0.05 with the same terms gets
    // the leg made at 0.01, so callers must apply their own coupon.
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
    // The discount memo is not hashed, because SameTerms ignores it and keys that compare equal
    // must hash alike. The fee leg's address stands for the contract terms, as feeLeg() returns
    // one leg for equal terms.
    uint64_t h = reinterpret_cast<uintptr_t>(k.feeLeg);
    for (TDate d : {k.today, k.valueDate, k.stepinDate, k.startDate, k.endDate})
        h = (h ^ static_cast<uint32_t>(d)) * 0x100000001b3ull;
    // Folds high bits into the low ones, so that tables which pick a bucket by the low bits still
    // spread the keys.
    return static_cast<size_t>(h ^ (h >> 29));
}

bool ZelcdsRunContext::SameTerms::operator()(const PriceKey &a, const PriceKey &b) const {
    return a.feeLeg == b.feeLeg && a.endDate == b.endDate && a.startDate == b.startDate &&
           a.today == b.today && a.valueDate == b.valueDate && a.stepinDate == b.stepinDate;
}

ZelcdsRunContext::PriceEntry &ZelcdsRunContext::pricePlan(const PriceKey &key,
                                                          const TCurve *creditCurve) {
    // Creates an empty chain for new terms. The reference survives later rehashing, as
    // unordered_map does not move its elements.
    Chain &same = byTerms_[key];
    // The chain fixes only the terms; the discount memo and the credit point dates are compared
    // here. Credit rates play no part, so credit curves with equal dates share the entry.
    for (PriceEntry *p = same.first; p != nullptr; p = p->nextOfTerms)
        if (p->key.discount == key.discount && samePointDates(p->creditDates, creditCurve))
            return *p;
    // The deque keeps entries in place. That is essential, since the chains hold pointers to them
    // and entryOfPlan_ is keyed by the address of the plan inside.
    PriceEntry &e = prices_.emplace_back(storage_, planStorage());
    e.key = key;
    copyPointDates(creditCurve, &e.creditDates);
    (same.last != nullptr ? same.last->nextOfTerms : same.first) = &e;
    // The first entry of a chain is both first and last. A second is linked from the first's
    // nextOfTerms and becomes last, so the chain keeps the order in which entries were made.
    same.last = &e;
    entryOfPlan_.emplace(&e.plan, &e);
    return e;
}

// An entry on the same discount memo is passed over: a twin has the same discount dates but other
// rates, so its factors must be replaced before use.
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
    // Entries on e's own terms cannot qualify, because pricePlan would have returned them in place
    // of e. Those found differ in value date, step-in date or contract.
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
    // Only price plans are registered here. A bootstrap plan, which priceBases may also hand out,
    // gives null.
    const auto entry = entryOfPlan_.find(plan);
    if (entry == entryOfPlan_.end()) return nullptr;
    for (const auto &v : entry->second->values)
        if (v.survivalMemo == survivalMemo) return &v;
    return nullptr;
}

size_t ZelcdsRunContext::PriceEntry::valuesBytes(size_t slots, size_t lossSlots, size_t periods) {
    // A list node is the values and two links; each table may need aligning.
    using A = ZelcdsPlanArena;
    // The fee sums take two doubles per period, one per coupon: 20 periods need room for 40.
    return A::bytesFor<PriceValues>(1) + A::bytesFor<void *>(2) + A::bytesFor<ZelcdsFactor>(slots) +
           A::bytesFor<double>(lossSlots) + A::bytesFor<double>(2 * periods) +
           4 * alignof(std::max_align_t);
}

// New values come back with empty tables and isNew set, and the caller has to fill them. The
// reference lasts, as list nodes do not move.
ZelcdsRunContext::PriceValues &ZelcdsRunContext::PriceEntry::on(
    const ZelcdsFactorMemo *survivalMemo, bool *isNew) {
    for (auto &v : values)
        if (v.survivalMemo == survivalMemo) {
            *isNew = false;
            return v;
        }
    // Room for the values, their survival factors and loss sums in one block.
    std::pmr::memory_resource *r = values.get_allocator().resource();
    // Sizes are read from the plan, so it should be built before the first call; from an empty
    // plan this reserves too little.
    ZelcdsPlanReserve(r,
                      valuesBytes(plan.slots.size(), plan.lossSlots.size(), plan.periods.size()));
    // r is passed explicitly so that the inner tables use the same arena as the list node.
    PriceValues &v = values.emplace_back(r);
    v.survivalMemo = survivalMemo;
    *isNew = true;
    return v;
}

const std::vector<TDate> *ZelcdsRunContext::pointDates(const ZelcdsFactorMemo *discount,
                                                       const TCurve *disc, const TCurve *credit) {
    // credit is tested for null before its points are counted. disc is not tested, so it must be
    // non-null whenever the other two are.
    if (discount == nullptr || credit == nullptr || pointCount(credit) == 0 ||
        pointCount(disc) == 0)
        return nullptr;
    const int m = credit->fNumItems;
    // The discount side is matched by memo address alone, so disc must be the curve that memo was
    // made for.
    for (const PointDates &e : pointDates_)
        if (e.discount == discount && samePointDates(e.credit, credit)) return &e.merged;
    // Cut ranges are the merge's only where both lists ascend strictly.
    for (int j = 1; j < m; ++j)
        if (!(credit->fArray[j].fDate > credit->fArray[j - 1].fDate)) return nullptr;
    // Equal neighbouring dates fail this test too, not just falling ones.
    for (int i = 1; i < disc->fNumItems; ++i)
        if (!(disc->fArray[i].fDate > disc->fArray[i - 1].fDate)) return nullptr;
    PointDates &e = pointDates_.emplace_back();
    e.discount = discount;
    copyPointDates(credit, &e.credit);
    // ZelcdsRiskyLineDates's merge over the whole of both lists.
    ZelcdsRiskyLineDates(std::numeric_limits<TDate>::min(), std::numeric_limits<TDate>::max(), disc,
                         credit, &e.merged);
    // The merge puts the two range limits at its ends, and they are not point dates. Discount
    // points at 10 and 20 with credit points at 15 and 20 merge to min, 10, 15, 20, max, and 10,
    // 15, 20 remain.
    e.merged.erase(e.merged.begin());
    e.merged.pop_back();
    return &e.merged;
}
