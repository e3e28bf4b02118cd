// context.cpp -- the run context: memo tables, discount-curve copies and
// bootstrap plans, each a pure function of its key.
#include "nurv/context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nurv/daycount.h"
#include "nurv/rateconv.h"

namespace {

bool sameContents(const TCurve *curve, TDate valueDate, double basis, int dayCount,
                  const std::vector<TDatedRate> &points) {
    if (curve->fValueDate != valueDate || curve->fDayCount != dayCount ||
        std::memcmp(&curve->fRateBasis, &basis, sizeof basis) != 0 ||
        curve->fNumItems != static_cast<int>(points.size()))
        return false;
    return curve->fNumItems == 0 ||
           std::memcmp(curve->fArray, points.data(), points.size() * sizeof(TDatedRate)) == 0;
}

std::vector<TDatedRate> pointsOf(const TCurve *curve) {
    if (curve->fNumItems <= 0 || curve->fArray == nullptr) return {};
    return std::vector<TDatedRate>(curve->fArray, curve->fArray + curve->fNumItems);
}

// Lookups on such a curve never log: continuous or annual ACT/365F rates that
// convert to finite continuous rates.
bool quietLookups(const TCurve *curve) {
    if (curve == nullptr || curve->fNumItems <= 0 || curve->fArray == nullptr ||
        curve->fDayCount != DCC_ACTUAL_365F)
        return false;
    const bool continuous = curve->fRateBasis == RATE_BASIS_CONTINUOUS;
    if (!continuous && curve->fRateBasis != RATE_BASIS_ANNUAL) return false;
    for (int i = 0; i < curve->fNumItems; ++i) {
        const double r = curve->fArray[i].fRate;
        if (!std::isfinite(r)) return false;
        if (!continuous && !(1.0 + r > 0.0 && std::isfinite(std::log(1.0 + r)))) return false;
    }
    return true;
}

}  // namespace

ZelcdsFactorMemo::ZelcdsFactorMemo(const TCurve *curve, TDate from)
    : from_(from),
      valueDate_(curve->fValueDate),
      basis_(curve->fRateBasis),
      dayCount_(curve->fDayCount),
      points_(pointsOf(curve)),
      atFrom_(ZelcdsZeroDiscountFactor(curve, from)) {}

bool ZelcdsFactorMemo::matches(const TCurve *curve, TDate from) const {
    return from == from_ && sameContents(curve, valueDate_, basis_, dayCount_, points_);
}

const ZelcdsFactor &ZelcdsFactorMemo::at(const TCurve *curve, TDate date) {
    auto it = factors_.find(date);
    if (it != factors_.end()) return it->second;
    const double value = ZelcdsZeroDiscountFactor(curve, date) / atFrom_;
    return factors_.emplace(date, ZelcdsFactor{value, std::log(value)}).first->second;
}

struct ZelcdsRunContext::CopyEntry {
    TDate valueDate;
    double basis;
    int dayCount;
    std::vector<TDatedRate> points;
    std::unique_ptr<TCurve, ZelcdsCurveDeleter> copy;
};

struct ZelcdsRunContext::PlanEntry {
    BootstrapKey key;
    std::vector<ZelcdsTenorPlan> plans;
};

ZelcdsRunContext::ZelcdsRunContext() = default;
ZelcdsRunContext::~ZelcdsRunContext() = default;

ZelcdsFactorMemo *ZelcdsRunContext::factors(const TCurve *curve, TDate from) {
    if (!quietLookups(curve)) return nullptr;
    for (auto &m : memos_)
        if (m->matches(curve, from)) return m.get();
    memos_.push_back(std::make_unique<ZelcdsFactorMemo>(curve, from));
    return memos_.back().get();
}

const TCurve *ZelcdsRunContext::continuousCopy(const TCurve *curve, bool *failed) {
    *failed = false;
    if (curve->fNumItems <= 0 || curve->fArray == nullptr ||
        (curve->fRateBasis == RATE_BASIS_CONTINUOUS && curve->fDayCount == DCC_ACTUAL_365F))
        return nullptr;
    for (auto &c : copies_)
        if (sameContents(curve, c->valueDate, c->basis, c->dayCount, c->points)) return c->copy.get();
    std::unique_ptr<TCurve, ZelcdsCurveDeleter> copy(ZelcdsCopyCurve(curve));
    if (copy == nullptr) {
        *failed = true;
        return nullptr;
    }
    for (int i = 0; i < curve->fNumItems; ++i) {
        const double rate = ZelcdsZeroRate(curve, curve->fArray[i].fDate);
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
    entry->points = pointsOf(curve);
    entry->copy = std::move(copy);
    copies_.push_back(std::move(entry));
    return copies_.back()->copy.get();
}

bool ZelcdsRunContext::BootstrapKey::operator==(const BootstrapKey &o) const {
    return today == o.today && startDate == o.startDate && stepinDate == o.stepinDate &&
           cashSettleDate == o.cashSettleDate && endDates == o.endDates &&
           payAccOnDefault == o.payAccOnDefault && couponInterval.prd == o.couponInterval.prd &&
           couponInterval.periodType == o.couponInterval.periodType &&
           couponInterval.flag == o.couponInterval.flag && paymentDcc == o.paymentDcc &&
           stubType.stubAtEnd == o.stubType.stubAtEnd && stubType.longStub == o.stubType.longStub &&
           badDayConv == o.badDayConv && calendar == o.calendar && discount == o.discount;
}

std::vector<ZelcdsTenorPlan> &ZelcdsRunContext::bootstrapPlans(const BootstrapKey &key) {
    for (auto &p : plans_)
        if (p->key == key) return p->plans;
    auto entry = std::make_unique<PlanEntry>();
    entry->key = key;
    plans_.push_back(std::move(entry));
    return plans_.back()->plans;
}

ZelcdsPointRef ZelcdsLocatePoint(const TCurve *curve, TDate date) {
    const int n = curve->fNumItems;
    const TDatedRate *first = curve->fArray;
    const TDatedRate *it = std::lower_bound(
        first, first + n, date, [](const TDatedRate &p, TDate d) { return p.fDate < d; });
    const int j = static_cast<int>(it - first);
    if (j < n && first[j].fDate == date) return {j, j, j};
    if (j == 0) return {0, 0, 0};
    if (j == n) return n == 1 ? ZelcdsPointRef{0, 0, 0} : ZelcdsPointRef{n - 2, n - 1, n - 1};
    return {j - 1, j, j};
}

// The arithmetic of the zero-rate interpolation, operation for operation.
double ZelcdsContinuousRateAt(const TCurve *curve, const ZelcdsPointRef &at, TDate date) {
    if (at.lo == at.hi) return curve->fArray[at.lo].fRate;
    const double r1 = curve->fArray[at.lo].fRate;
    const double r2 = curve->fArray[at.hi].fRate;
    const TDate valueDate = curve->fValueDate;
    const double t1 = curve->fArray[at.lo].fDate - valueDate;
    const double t2 = curve->fArray[at.hi].fDate - valueDate;
    double t = date - valueDate;
    if (date == valueDate) {
        if (curve->fArray[at.hi].fDate == valueDate) return r2;
        t = 1.0;
    }
    return ((t2 * r2 - t1 * r1) * (t - t1) / (t2 - t1) + t1 * r1) / t;
}
