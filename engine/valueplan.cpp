// valueplan.cpp -- the legs' plan of a contract made once, its prices from it.
#include "engine/valueplan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/conventions.h"
#include "engine/cds.h"
#include "engine/contract.h"
#include "engine/creditcurve.h"
#include "engine/detail.h"
#include "engine/ratecurve.h"
#include "nurv/context.h"
#include "nurv/daycount.h"
#include "nurv/plans.h"

namespace nurv::engine::detail {

namespace conv = nurv_conventions;

namespace {


bool sameInterval(const TDateInterval &a, const TDateInterval &b) {
    return a.prd == b.prd && a.periodType == b.periodType && a.flag == b.flag;
}

// What a plan is a function of, as a price asks for it.
struct PlanKey {
    TDate maturity, accrualStart;
    double couponRate;
    TDate today, stepIn, cashSettle;
    TDateInterval interval;
    TStubMethod stub;
    int dayCount;
    const std::string *calendar;
    const TCurve *rates;   // its contents count
    const TCurve *credit;  // its point dates count

    static PlanKey of(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve) {
        const ContractDates &dates = creditCurve.contractDates();
        const FeeTerms &terms = creditCurve.contractTerms().pricing;
        return {cds.maturity,
                cds.accrualStart,
                cds.couponBps / 10000.0,
                rateCurve.valueDate(),
                dates.stepIn,
                dates.cashSettle,
                terms.couponInterval,
                terms.stub,
                terms.dayCount,
                &creditCurve.contractTerms().calendar,
                rateCurve.curve(),
                creditCurve.curve()};
    }
};

}  // namespace

struct ValuePlan {
    // The key, kept by value.
    TDate maturity = 0, accrualStart = 0;
    uint64_t coupon = 0;  // the rate's bits
    TDate today = 0, stepIn = 0, cashSettle = 0;
    TDateInterval interval{};
    TStubMethod stub{};
    int dayCount = 0;
    std::string calendar;
    TDate ratesValueDate = 0;
    uint64_t ratesBasis = 0;
    int ratesDayCount = 0;
    std::vector<TDate> rateDates;
    std::vector<uint64_t> rateBits;
    std::vector<TDate> creditDates;

    // The plan; not usable where the run context would not price from one.
    ZelcdsPlanArena arena{std::pmr::new_delete_resource()};
    ZelcdsTenorPlan plan{&arena};
    bool protects = false;
    std::vector<ZelcdsPeriodAmount> amounts;  // at the coupon
    double accrued = 0.0;                     // ZelcdsPlanAccrued at the coupon

    explicit ValuePlan(const PlanKey &k)
        : maturity(k.maturity), accrualStart(k.accrualStart), coupon(bitsOf(k.couponRate)),
          today(k.today), stepIn(k.stepIn), cashSettle(k.cashSettle), interval(k.interval),
          stub(k.stub), dayCount(k.dayCount), calendar(*k.calendar),
          ratesValueDate(k.rates->fValueDate), ratesBasis(bitsOf(k.rates->fRateBasis)),
          ratesDayCount(k.rates->fDayCount) {
        rateDates.reserve(k.rates->fNumItems);
        rateBits.reserve(k.rates->fNumItems);
        creditDates.reserve(k.credit->fNumItems);
        for (int i = 0; i < k.rates->fNumItems; ++i) {
            rateDates.push_back(k.rates->fArray[i].fDate);
            rateBits.push_back(bitsOf(k.rates->fArray[i].fRate));
        }
        for (int i = 0; i < k.credit->fNumItems; ++i)
            creditDates.push_back(k.credit->fArray[i].fDate);
    }

    // Everything but the rates: the dates and terms the plan's geometry reads.
    bool sameGeometry(const PlanKey &k) const {
        if (k.maturity != maturity || k.accrualStart != accrualStart ||
            bitsOf(k.couponRate) != coupon || k.today != today || k.stepIn != stepIn ||
            k.cashSettle != cashSettle || !sameInterval(k.interval, interval) ||
            k.stub.stubAtEnd != stub.stubAtEnd || k.stub.longStub != stub.longStub ||
            k.dayCount != dayCount || *k.calendar != calendar)
            return false;
        const TCurve *r = k.rates;
        if (r->fValueDate != ratesValueDate || bitsOf(r->fRateBasis) != ratesBasis ||
            r->fDayCount != ratesDayCount || r->fNumItems != static_cast<int>(rateDates.size()))
            return false;
        for (size_t i = 0; i < rateDates.size(); ++i)
            if (r->fArray[i].fDate != rateDates[i]) return false;
        const TCurve *c = k.credit;
        if (c->fNumItems != static_cast<int>(creditDates.size())) return false;
        for (size_t i = 0; i < creditDates.size(); ++i)
            if (c->fArray[i].fDate != creditDates[i]) return false;
        return true;
    }
    bool sameRates(const PlanKey &k) const {
        for (size_t i = 0; i < rateBits.size(); ++i)
            if (bitsOf(k.rates->fArray[i].fRate) != rateBits[i]) return false;
        return true;
    }
};

std::shared_ptr<const ValuePlan> PlanSlot::load() const { return std::atomic_load(&plan_); }

void PlanSlot::store(std::shared_ptr<const ValuePlan> plan) const {
    std::atomic_store(&plan_, std::move(plan));
}

bool PlanSlot::firstValuation() const {
    return !valued_.exchange(true, std::memory_order_relaxed);
}

ExactCurve ExactCurve::of(const TCurve *curve, TDate today) {
    ExactCurve e;
    // The run context's own memo decides whether its lookups serve the curve,
    // and converts its rates.
    ZelcdsRunContext context(ZelcdsRunContext::Use::OneBootstrap);
    const ZelcdsFactorMemo *memo = context.factors(curve, today);
    if (memo == nullptr) return e;
    e.usable = true;
    e.valueDate = curve->fValueDate;
    e.atToday = memo->atFrom();
    e.points.reserve(curve->fNumItems);
    for (int i = 0; i < curve->fNumItems; ++i)
        e.points.push_back({curve->fArray[i].fDate, memo->continuousRate(i)});
    return e;
}

TCurve ExactCurve::view() const {
    TCurve c{};
    c.fNumItems = static_cast<int>(points.size());
    c.fArray = const_cast<TDatedRate *>(points.data());
    c.fValueDate = valueDate;
    c.fRateBasis = RATE_BASIS_CONTINUOUS;
    c.fDayCount = DCC_ACTUAL_365F;
    return c;
}

namespace {

// The plan ZelcdsCdsPrice makes for this price in a run of its own, made as
// it makes it (placing each date among the credit points besides, which
// changes nothing else of the plan).  Null where it could not make the fee
// leg: the long way tells why.  The lines logged meanwhile are dropped.
std::shared_ptr<const ValuePlan> makePlan(const PlanKey &k) {
    CallLog log;
    auto made = std::make_shared<ValuePlan>(k);
    ValuePlan &p = *made;
    const TCurve *disc = k.rates, *credit = k.credit;
    const TDate startDate = k.accrualStart, endDate = k.maturity;
    if (k.stepIn < k.today) return made;
    ZelcdsRunContext context;
    ZelcdsFactorMemo *discount = context.factors(disc, k.today);
    if (discount == nullptr || context.factors(credit, k.today) == nullptr) return made;
    const TFeeLeg *leg =
        context.feeLeg(startDate, endDate, conv::kPayAccruedOnDefault, &k.interval, k.stub,
                       k.couponRate, k.dayCount, conv::kCouponBadDay, k.calendar->c_str());
    if (leg == nullptr) return nullptr;
    TFeeLeg fl = *leg;
    fl.couponRate = k.couponRate;
    const TDate protectionStart = std::max(startDate, k.stepIn);
    p.protects = endDate >= protectionStart;
    const TContingentLeg cl = {protectionStart - 1, endDate, 1.0, 0, 1};
    ZelcdsPlanScratch &scratch = context.planScratch();
    std::vector<TDate> &lossDates = scratch.lossDates, &feeDates = scratch.feeDates;
    ZelcdsLegLines(k.today, protectionStart, p.protects ? &cl : nullptr, &fl, disc, credit,
                   &lossDates, &feeDates, context.pointDates(discount, disc, credit));
    TDateList lossList{static_cast<int>(lossDates.size()), lossDates.data()};
    TDateList feeList{static_cast<int>(feeDates.size()), feeDates.data()};
    ZelcdsBuildTenorPlan(p.plan, k.today, k.stepIn, k.cashSettle, protectionStart, disc, *discount,
                         credit, p.protects ? &cl : nullptr, &fl,
                         lossDates.empty() ? nullptr : &lossList,
                         feeDates.empty() ? nullptr : &feeList, scratch.index);
    // The memo it was made on goes with the run; the plan lends to no other.
    p.plan.terms.discount = nullptr;
    p.plan.terms.credit = nullptr;
    if (!p.plan.usable) return made;
    ZelcdsPlanAmounts(p.plan, k.couponRate, &p.amounts);
    p.accrued = ZelcdsPlanAccrued(p.plan, k.couponRate);
    return made;
}

// The plan on a rate curve of the same dates as the one old was made on:
// old's with this curve's discount factors, as a run takes over the plan of
// a price on such a curve (what making it anew gives).
std::shared_ptr<const ValuePlan> rebasedPlan(const ValuePlan &old, const PlanKey &k) {
    CallLog log;
    auto made = std::make_shared<ValuePlan>(k);
    ValuePlan &p = *made;
    ZelcdsRunContext context;
    ZelcdsFactorMemo *discount = context.factors(k.rates, k.today);
    if (discount == nullptr) return made;
    ZelcdsPlanReserve(p.plan.resource(), old.plan.tableBytes());
    p.plan = old.plan;
    ZelcdsRebaseTenorPlan(p.plan, k.today, k.cashSettle, k.rates, *discount);
    p.plan.terms.discount = nullptr;
    p.protects = old.protects;
    p.amounts = old.amounts;
    p.accrued = old.accrued;
    return made;
}

// The factor of the credit curve at a slot, as the run's survival memo has it.
ZelcdsFactor survivalAt(const TCurve &credit, double atToday, const ZelcdsPointRef &at,
                        TDate date) {
    const double value = ZelcdsContinuousDiscountAt(&credit, at, date) / atToday;
    return ZelcdsFactor{value, std::log(value)};
}

// ZelcdsFactorMemo::isDiscount.
bool isDiscount(const TCurve &credit, const ZelcdsPointRef &at, TDate date) {
    const double d = ZelcdsContinuousDiscountAt(&credit, at, date);
    return d != 0.0 && !std::isnan(d);
}

// Room on the stack for the survival factors of a contract of some decades;
// a longer one takes the heap.
constexpr size_t kLocalSlots = 512;

// legsFromPlan's sums for a fresh run: the dirty price, then the clean one
// from the same sums.
std::optional<UnitPrices> pricesFrom(const ValuePlan &p, const ExactCurve &exact, double recovery) {
    const ZelcdsTenorPlan &plan = p.plan;
    const TCurve credit = exact.view();
    if (p.protects && !isDiscount(credit, plan.protectionEndAt, plan.protectionEnd))
        return std::nullopt;
    if (plan.checkFeeMaturity && !isDiscount(credit, plan.feeMaturityAt, plan.feeMaturity))
        return std::nullopt;
    const size_t n = plan.slots.size();
    ZelcdsFactor local[kLocalSlots];
    std::vector<ZelcdsFactor> heap;
    ZelcdsFactor *survival = local;
    if (n > kLocalSlots) {
        heap.resize(n);
        survival = heap.data();
    }
    for (size_t k = 0; k < n; ++k) {
        const ZelcdsSlot &slot = plan.slots[k];
        survival[k] = slot.readsSurvival ? survivalAt(credit, exact.atToday, slot.at, slot.date)
                                         : ZelcdsFactor{0.0, 0.0};
    }
    double dirtyFee = 0.0, cleanFee = 0.0;
    if (plan.feeKind == 0) {
        dirtyFee = ZelcdsPlanFeeSum(plan, survival, p.amounts, 0, plan.periods.size(), 0.0) /
                   plan.feeDivisor;
        cleanFee = dirtyFee - p.accrued;
        if (std::isnan(dirtyFee) || std::isnan(cleanFee)) return std::nullopt;
    }
    double contingent = 0.0;
    if (p.protects) {
        const double loss = plan.lossIsZero ? 0.0
                                            : ZelcdsPlanLossSum(plan, survival, recovery, 1,
                                                                plan.lossSlots.size(), 0.0);
        contingent = loss * 1.0 / plan.lossDivisor;
        if (std::isnan(contingent)) return std::nullopt;
    }
    return UnitPrices{contingent - dirtyFee, contingent - cleanFee};
}

}  // namespace

std::optional<UnitPrices> plannedPrices(const Cds &cds, const RateCurve &rateCurve,
                                        const CreditCurve &creditCurve) {
    const ExactCurve &exact = creditCurve.exact();
    if (!exact.usable) return std::nullopt;
    const PlanKey key = PlanKey::of(cds, rateCurve, creditCurve);
    std::shared_ptr<const ValuePlan> plan = cds.plan.load();
    // A contract's first valuation goes the long way: the same prices.
    if (plan == nullptr && cds.plan.firstValuation()) return std::nullopt;
    const bool sameGeometry = plan != nullptr && plan->sameGeometry(key);
    if (!sameGeometry || !plan->sameRates(key)) {
        plan = sameGeometry && plan->plan.usable ? rebasedPlan(*plan, key) : makePlan(key);
        if (plan == nullptr) return std::nullopt;
        cds.plan.store(plan);
    }
    if (!plan->plan.usable) return std::nullopt;
    return pricesFrom(*plan, exact, creditCurve.recovery());
}

}  // namespace nurv::engine::detail
