// cdsbootstrap.cpp -- the credit (hazard-rate) curve bootstrapped from par CDS spreads.
//
// Owns the tenor selection, the tenor-by-tenor root search for the hazard rate
// that prices each quoted contract to zero clean upfront, and the final change
// of the curve's rates from continuous to annual compounding.  Each tenor's
// legs and their time lines are built once; the objective only revalues them.
#include "nurv/cdsbootstrap.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "nurv/context.h"
#include "nurv/cxdatelist.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rateconv.h"
#include "nurv/rootfind.h"

namespace {

const char kSourceFile[] = "nurv/cdsbootstrap";

using CurvePtr = std::unique_ptr<TCurve, ZelcdsCurveDeleter>;

// Root-finder settings of every tenor.
constexpr double kHazardLow = 0.0;
constexpr double kHazardHigh = 1e10;
constexpr int kMaxIterations = 100;
constexpr double kInitialStep = 0.0005;
constexpr double kInitialDerivative = 0.0;
constexpr double kHazardAccuracy = 1e-10;
constexpr double kValueAccuracy = 1e-10;

}  // namespace

TCurve *ZelcdsCleanSpreadCurve(TDate today, const TCurve *discountCurve, TDate startDate,
                               TDate stepinDate, TDate cashSettleDate, int nbDate,
                               const TDate *endDates, const double *couponRates,
                               const int *includes, double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar) {
    ZelcdsRunContext context;
    return ZelcdsCleanSpreadCurve(&context, today, discountCurve, startDate, stepinDate,
                                  cashSettleDate, nbDate, endDates, couponRates, includes,
                                  recoveryRate, payAccOnDefault, couponInterval, paymentDcc,
                                  stubType, badDayConv, calendar);
}

TCurve *ZelcdsCleanSpreadCurve(ZelcdsRunContext *context, TDate today,
                               const TCurve *discountCurve, TDate startDate, TDate stepinDate,
                               TDate cashSettleDate, int nbDate, const TDate *endDates,
                               const double *couponRates, const int *includes,
                               double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar) {
    static const char routine[] = "ZelcdsCleanSpreadCurve";
    if (!ZELCDS_REQUIRE(discountCurve != NULL) || !ZELCDS_REQUIRE(endDates != NULL) ||
        !ZELCDS_REQUIRE(couponRates != NULL) || !ZELCDS_REQUIRE(nbDate > 0)) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    ZelcdsSafePtr<TDate> selectedDates;
    ZelcdsSafePtr<double> selectedRates;
    const TDate *usedDates = endDates;
    const double *usedRates = couponRates;
    int nbUsed = nbDate;
    if (includes != nullptr) {
        int nbInclude = 0;
        for (int i = 0; i < nbDate; ++i)
            if (includes[i]) ++nbInclude;
        if (!ZELCDS_REQUIRE(nbInclude > 0)) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        selectedDates.reset(static_cast<TDate *>(ZelcdsMallocSafe(sizeof(TDate) * nbInclude)));
        selectedRates.reset(static_cast<double *>(ZelcdsMallocSafe(sizeof(double) * nbInclude)));
        if (selectedDates == nullptr || selectedRates == nullptr) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        int j = 0;
        for (int i = 0; i < nbDate; ++i) {
            if (!includes[i]) continue;
            selectedDates.get()[j] = endDates[i];
            selectedRates.get()[j] = couponRates[i];
            ++j;
        }
        if (j != nbInclude) {
            ZelcdsErrLog("%s: Assertion (%s) fails: %s line %d\n", routine, "j == nbInclude",
                         kSourceFile, __LINE__);
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        usedDates = selectedDates.get();
        usedRates = selectedRates.get();
        nbUsed = nbInclude;
    }
    const TDateInterval quarterly = {3, 'M', 0};
    TCurve *curve = CdsBootstrap(context, today, discountCurve, startDate, stepinDate, cashSettleDate,
                                 nbUsed, usedDates, usedRates, recoveryRate, payAccOnDefault,
                                 couponInterval != nullptr ? couponInterval : &quarterly,
                                 paymentDcc, stubType, badDayConv, calendar);
    if (curve == nullptr) ZelcdsErrLogFailed(routine);
    return curve;
}

namespace {

// The ACT/365F fraction inline, as the fee leg takes it.
int yearFraction(TDate from, TDate to, int dayCountConv, double *fraction) {
    if (dayCountConv == DCC_ACTUAL_365F) {
        *fraction = (to - from) / 365.0;
        return SUCCESS;
    }
    return ZelcdsDayCountFraction(from, to, dayCountConv, fraction);
}

// The dates a leg integrates over: the covering line cut to [start, end],
// with either end added where the line does not hold it.
std::vector<TDate> viewDates(const TDateList *cover, TDate start, TDate end) {
    TTimeLineView view;
    ZelcdsTimeLineViewMake(cover, start, end, &view);
    std::vector<TDate> dates(ZelcdsTimeLineViewSize(&view));
    for (size_t k = 0; k < dates.size(); ++k) dates[k] = ZelcdsTimeLineViewAt(&view, (int)k);
    return dates;
}

class PlanBuilder {
public:
    PlanBuilder(ZelcdsTenorPlan &plan, const TCurve *disc, ZelcdsFactorMemo &discount,
                const TCurve *credit)
        : plan_(plan), disc_(disc), discount_(discount), credit_(credit) {}
    int slot(TDate date) {
        auto it = index_.find(date);
        if (it != index_.end()) return it->second;
        const int k = static_cast<int>(plan_.slots.size());
        plan_.slots.push_back({date, ZelcdsLocatePoint(credit_, date), discount_.at(disc_, date)});
        index_.emplace(date, k);
        return k;
    }

private:
    ZelcdsTenorPlan &plan_;
    const TCurve *disc_;
    ZelcdsFactorMemo &discount_;
    const TCurve *credit_;
    std::unordered_map<TDate, int> index_;
};

bool quietDiscount(const TCurve *disc, TDate date) {
    const double d = ZelcdsZeroDiscountFactor(disc, date);
    return d != 0.0 && !std::isnan(d);
}

// Records what the legs' valuation reads, exactly as ZelcdsContingentLegPV and
// ZelcdsFeeLegPV would read it.  The plan stays unusable wherever a valuation
// could log, so that such tenors keep the legs' own messages.
void buildPlan(ZelcdsTenorPlan &plan, TDate today, TDate stepinDate, TDate cashSettleDate,
               const TCurve *disc, ZelcdsFactorMemo &discount, const TCurve *credit,
               const TContingentLeg *cl, const TFeeLeg *fl, const TDateList *contingentLine,
               const TDateList *feeLine) {
    plan = ZelcdsTenorPlan();
    if (cl->payType != 0 || stepinDate < today || cashSettleDate < today) return;
    PlanBuilder b(plan, disc, discount, credit);

    const int protectShift = cl->protectStart ? 1 : 0;
    const TDate start = std::max(cl->startDate, std::max(stepinDate - protectShift, today - protectShift));
    if (!(cl->endDate > start) || !quietDiscount(disc, cl->endDate)) return;
    plan.protectionEnd = cl->endDate;
    if (cl->endDate < today) {
        plan.lossIsZero = true;
    } else {
        if (contingentLine == nullptr) return;
        for (TDate d : viewDates(contingentLine, start, cl->endDate)) plan.lossSlots.push_back(b.slot(d));
        plan.lossStartSurvival = plan.lossSlots[0];
        plan.lossStartDiscount = b.slot(std::max(start, today));
    }
    plan.lossDivisor = ZelcdsForwardDiscountFactor(disc, today, cashSettleDate);
    if (cl->notional != 1.0) return;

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
            if (!quietDiscount(disc, fl->endDates[last]) || feeLine == nullptr) return;
        }
        const TDate effectiveMaturity =
            fl->observeStartOfDay == 1 ? fl->endDates[last] - 1 : fl->endDates[last];
        plan.accrualOnDefault = fl->accrualPayType == 1;
        if (effectiveMaturity < today || effectiveMaturity < stepinDate) {
            plan.feeKind = 2;
        } else {
            const int shift = fl->observeStartOfDay ? 1 : 0;
            for (int i = 0; i < fl->nbDates; ++i) {
                ZelcdsFeePeriod p{};
                p.paysNothing = fl->endDates[i] <= stepinDate;
                if (!p.paysNothing) {
                    if (yearFraction(fl->startDates[i], fl->endDates[i], fl->dayCountConv,
                                     &p.fraction) != SUCCESS)
                        return;
                    if (plan.accrualOnDefault) {
                        const TDate s = fl->startDates[i] - shift, e = fl->endDates[i] - shift;
                        const TDate st = stepinDate - shift;
                        if (!(e > s) || feeLine == nullptr) return;
                        p.daysInPeriod = e - s;
                        const TDate subStart = std::max(s, st);
                        p.startSurvivalSlot = b.slot(subStart);
                        p.startDiscountSlot = b.slot(std::max(subStart, today));
                        const std::vector<TDate> line = viewDates(feeLine, s, e);
                        TDate prev = subStart;
                        for (size_t k = 1; k < line.size(); ++k) {
                            const TDate date = line[k];
                            if (date <= st) continue;
                            const double t0 = (prev + 0.5 - s) / 365.0;
                            const double t1 = (date + 0.5 - s) / 365.0;
                            p.steps.push_back({b.slot(date), t0, t1, t1 - t0});
                            prev = date;
                        }
                    }
                    p.survivalSlot = b.slot(fl->endDates[i] - shift);
                    p.paySlot = b.slot(fl->payDates[i]);
                }
                plan.periods.push_back(std::move(p));
            }
        }
        plan.feeDivisor = ZelcdsForwardDiscountFactor(disc, today, cashSettleDate);
        // FeeLegAI, keeping only the year fraction.
        if (stepinDate > fl->startDates[0] && stepinDate < fl->endDates[last]) {
            const TDate *lo = std::upper_bound(fl->startDates, fl->startDates + fl->nbDates, stepinDate);
            const int lower = static_cast<int>(lo - fl->startDates) - 1;
            if (fl->startDates[lower] != stepinDate &&
                yearFraction(fl->startDates[lower], stepinDate, fl->dayCountConv,
                             &plan.accruedFraction) != SUCCESS)
                return;
        }
        if (fl->notional != 1.0) return;
    }
    plan.todaySlot = b.slot(today);
    plan.usable = true;
}

// One bootstrap tenor on its plan: the survival factors of solved points are
// looked up once, their terms summed once; an evaluation redoes only the
// dates that read the point being solved.
class TenorSolver {
public:
    TenorSolver(const ZelcdsTenorPlan &plan, TCurve *credit, int i, double recovery,
                double coupon, std::unordered_map<TDate, ZelcdsFactor> &solved)
        : plan_(plan), cc_(credit), i_(i), recovery_(recovery), coupon_(coupon),
          survival_(plan.slots.size()) {
        const ZelcdsSlot &today = plan.slots[plan.todaySlot];
        todayFixed_ = today.at.depends < i;
        if (todayFixed_) atFrom_ = ZelcdsZeroDiscountFactor(cc_, today.date);
        for (size_t k = 0; k < plan.slots.size(); ++k) {
            const ZelcdsSlot &s = plan.slots[k];
            if (!todayFixed_ || s.at.depends >= i) {
                varying_.push_back(static_cast<int>(k));
                continue;
            }
            auto it = solved.find(s.date);
            if (it == solved.end()) {
                const double value = ZelcdsZeroDiscountFactor(cc_, s.date) / atFrom_;
                it = solved.emplace(s.date, ZelcdsFactor{value, std::log(value)}).first;
            }
            survival_[k] = it->second;
            fixed_.push_back(static_cast<int>(k));
        }
        std::vector<char> isFixed(plan.slots.size(), 0);
        for (int k : fixed_) isFixed[k] = 1;
        // Loss terms whose both ends are solved.
        lossFrom_ = 0;
        if (!plan.lossIsZero) {
            while (lossFrom_ + 1 < plan.lossSlots.size() && isFixed[plan.lossSlots[lossFrom_ + 1]] &&
                   isFixed[plan.lossSlots[0]])
                ++lossFrom_;
            lossPrefix_ = lossSum(1, lossFrom_ + 1, 0.0);
        }
        feeFrom_ = 0;
        for (; feeFrom_ < plan.periods.size(); ++feeFrom_) {
            const ZelcdsFeePeriod &p = plan.periods[feeFrom_];
            if (p.paysNothing) continue;
            bool all = isFixed[p.survivalSlot] != 0;
            if (plan.accrualOnDefault) {
                all = all && isFixed[p.startSurvivalSlot];
                for (const auto &st : p.steps) all = all && isFixed[st.slot];
            }
            if (!all) break;
        }
        feePrefix_ = feeSum(0, feeFrom_, 0.0);
    }

    // False where the legs themselves must answer (they log what went wrong).
    bool value(double hazardRate, double *out) {
        cc_->fArray[i_].fRate = hazardRate;
        if (!todayFixed_) {
            const ZelcdsSlot &today = plan_.slots[plan_.todaySlot];
            atFrom_ = discountAt(today);
        }
        for (int k : varying_) {
            const double value = discountAt(plan_.slots[k]) / atFrom_;
            survival_[k] = ZelcdsFactor{value, std::log(value)};
        }
        const double endSurvival = discountAt(plan_.protectionEnd);
        if (endSurvival == 0.0 || std::isnan(endSurvival)) return false;
        double loss = 0.0;
        if (!plan_.lossIsZero) loss = lossSum(lossFrom_ + 1, plan_.lossSlots.size(), lossPrefix_);
        const double contingent = loss * 1.0 / plan_.lossDivisor;
        if (std::isnan(contingent)) return false;

        double fee = 0.0;
        if (plan_.feeKind != 1) {
            if (plan_.checkFeeMaturity) {
                const double s = discountAt(plan_.feeMaturity);
                if (s == 0.0 || std::isnan(s)) return false;
            }
            if (plan_.feeKind == 0) {
                fee = feeSum(feeFrom_, plan_.periods.size(), feePrefix_) / plan_.feeDivisor;
                fee -= plan_.accruedFraction != 0.0 ? 1.0 * coupon_ * plan_.accruedFraction : 0.0;
                if (std::isnan(fee)) return false;
            }
        }
        *out = contingent - fee;
        return true;
    }

private:
    double discountAt(const ZelcdsSlot &s) const { return discountAt(s.date, s.at); }
    double discountAt(TDate date) const { return discountAt(date, ZelcdsLocatePoint(cc_, date)); }
    double discountAt(TDate date, const ZelcdsPointRef &at) const {
        return std::exp(-(date - cc_->fValueDate) / 365.0 * ZelcdsContinuousRateAt(cc_, at, date));
    }

    // Loss terms of sub-periods [from, to) of the line (index k ends at lossSlots[k]).
    double lossSum(size_t from, size_t to, double sum) const {
        const auto &slots = plan_.lossSlots;
        const ZelcdsFactor *s0 = &survival_[slots[from - 1]];
        const ZelcdsFactor *d0 = from == 1 ? &plan_.slots[plan_.lossStartDiscount].discount
                                           : &plan_.slots[slots[from - 1]].discount;
        for (size_t k = from; k < to; ++k) {
            const ZelcdsFactor *s1 = &survival_[slots[k]];
            const ZelcdsFactor *d1 = &plan_.slots[slots[k]].discount;
            const double lambda = s0->log - s1->log;
            const double x = lambda + (d0->log - d1->log) + 1e-50;
            const double loss = (1.0 - recovery_) * lambda;
            double term;
            if (std::fabs(x) > 1e-4) {
                term = (1.0 - std::exp(-x)) * (loss / x) * s0->value * d0->value;
            } else {
                const double a = loss * s0->value * d0->value;
                const double b = a * x * (-0.5);
                const double c = b * x / (-3.0);
                const double g = c * x * (-0.25);
                const double h = g * x * (-0.2);
                term = a + b + c + g + h;
            }
            sum += term;
            s0 = s1;
            d0 = d1;
        }
        return sum;
    }

    double feeSum(size_t from, size_t to, double sum) const {
        for (size_t i = from; i < to; ++i) {
            const ZelcdsFeePeriod &p = plan_.periods[i];
            double period = 0.0;
            if (!p.paysNothing) {
                const double amount = 1.0 * coupon_ * p.fraction;
                double onDefault = 0.0;
                if (plan_.accrualOnDefault) onDefault = accrualSum(p, amount);
                double value = amount * survival_[p.survivalSlot].value *
                               plan_.slots[p.paySlot].discount.value;
                if (plan_.accrualOnDefault) value += onDefault;
                period = value;
            }
            sum += period;
        }
        return sum;
    }

    double accrualSum(const ZelcdsFeePeriod &p, double amount) const {
        const double accrualRate = amount / (p.daysInPeriod / 365.0);
        const ZelcdsFactor *s0 = &survival_[p.startSurvivalSlot];
        const ZelcdsFactor *d0 = &plan_.slots[p.startDiscountSlot].discount;
        double sum = 0.0;
        for (const ZelcdsAccrualStep &st : p.steps) {
            const ZelcdsFactor *s1 = &survival_[st.slot];
            const ZelcdsFactor *d1 = &plan_.slots[st.slot].discount;
            const double lambda = s0->log - s1->log;
            const double x = lambda + (d0->log - d1->log) + 1e-50;
            const double t0 = st.t0, t1 = st.t1;
            double term;
            if (std::fabs(x) > 1e-4) {
                const double dt = st.dt;
                term = lambda * accrualRate * s0->value * d0->value *
                       ((t0 + dt / x) / x -
                        (t1 + dt / x) / x * (s1->value / s0->value) * (d1->value / d0->value));
            } else {
                const double b = lambda * s0->value * d0->value * accrualRate * 0.5;
                const double c = b * x / 3.0;
                const double e = c * x * 0.25;
                const double d = e * x * 0.2;
                term = (t0 + t1) * b - (t0 + 2.0 * t1) * c + (t0 + 3.0 * t1) * e -
                       (t0 + 4.0 * t1) * d + (t0 + 5.0 * t1) * d * x / 6.0;
            }
            sum += term;
            s0 = s1;
            d0 = d1;
        }
        return sum;
    }

    const ZelcdsTenorPlan &plan_;
    TCurve *cc_;
    int i_;
    double recovery_, coupon_;
    std::vector<ZelcdsFactor> survival_;
    std::vector<int> varying_, fixed_;
    bool todayFixed_ = false;
    double atFrom_ = 1.0;
    size_t lossFrom_ = 0, feeFrom_ = 0;
    double lossPrefix_ = 0.0, feePrefix_ = 0.0;
};

// The legs of one tenor and their time lines, as the objective on the legs
// themselves needs them.
struct TenorLegs {
    ZelcdsSafePtr<TContingentLeg> cl;
    ZelcdsFeeLegPtr fl;
    ZelcdsDateListPtr contingentLine, feeLine;
    // Logs and gives false where a leg or a line cannot be made.
    bool make(TDate today, TDate protectionStart, TDate startDate, TDate endDate,
              TDate stepinDate, int payAccOnDefault, const TDateInterval *couponInterval,
              TStubMethod stubType, double couponRate, int paymentDcc, int badDayConv,
              const char *calendar, const TCurve *discountCurve, const TCurve *cc) {
        cl.reset(ZelcdsCdsContingentLegMake(protectionStart, endDate, 1.0));
        if (cl != nullptr)
            fl.reset(ZelcdsCdsFeeLegMake(startDate, endDate, payAccOnDefault, couponInterval,
                                         stubType, 1.0, couponRate, paymentDcc, badDayConv,
                                         calendar));
        if (fl == nullptr) return false;
        TDateList *contingent = nullptr;
        TDateList *fee = nullptr;
        const bool ok = ZelcdsContingentLegTimeLine(cl.get(), today, stepinDate, discountCurve, cc,
                                                    &contingent) == SUCCESS &&
                        ZelcdsFeeLegTimeLine(fl.get(), discountCurve, cc, &fee) == SUCCESS;
        contingentLine.reset(contingent);
        feeLine.reset(fee);
        return ok;
    }
};

struct FastObjective {
    TenorSolver *solver;
    TCdsBootstrapContext legsContext;
    std::function<bool()> makeLegs;  // fills legsContext on first need
    bool legsMade;
};

int fastPointFunction(double hazardRate, void *context, double *value) {
    auto *f = static_cast<FastObjective *>(context);
    if (f->solver->value(hazardRate, value)) return SUCCESS;
    if (!f->legsMade) {
        if (!f->makeLegs()) return ZelcdsErrLogFailed("cdsBootstrapPointFunction");
        f->legsMade = true;
    }
    return cdsBootstrapPointFunction(hazardRate, &f->legsContext, value);
}

}  // namespace

TCurve *CdsBootstrap(TDate today, const TCurve *discountCurve, TDate startDate,
                     TDate stepinDate, TDate cashSettleDate, int nbDate,
                     const TDate *endDates, const double *couponRates, double recoveryRate,
                     int payAccOnDefault, const TDateInterval *couponInterval,
                     int paymentDcc, TStubMethod stubType, int badDayConv,
                     const char *calendar) {
    ZelcdsRunContext context;
    return CdsBootstrap(&context, today, discountCurve, startDate, stepinDate, cashSettleDate,
                        nbDate, endDates, couponRates, recoveryRate, payAccOnDefault,
                        couponInterval, paymentDcc, stubType, badDayConv, calendar);
}

TCurve *CdsBootstrap(ZelcdsRunContext *context, TDate today, const TCurve *discountCurve,
                     TDate startDate, TDate stepinDate, TDate cashSettleDate, int nbDate,
                     const TDate *endDates, const double *couponRates, double recoveryRate,
                     int payAccOnDefault, const TDateInterval *couponInterval,
                     int paymentDcc, TStubMethod stubType, int badDayConv,
                     const char *calendar) {
    static const char routine[] = "CdsBootstrap";
    CurvePtr cc(ZelcdsMakeTCurve(today, endDates, couponRates, nbDate, RATE_BASIS_CONTINUOUS,
                                 DCC_ACTUAL_365F));
    if (cc == nullptr) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    // A zero end date cuts the curve short; every tenor needs its own point.
    if (!ZELCDS_REQUIRE(cc->fNumItems == nbDate)) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    bool copyFailed = false;
    const TCurve *discountCopy = context->continuousCopy(discountCurve, &copyFailed);
    if (copyFailed) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    if (discountCopy != nullptr) discountCurve = discountCopy;
    const TDate protectionStart = std::max(startDate, today);

    // Plans need quiet lookups on both curves; the credit curve's placeholders
    // are its spreads, which its lookups only read where they are finite.
    ZelcdsFactorMemo *discount = context->factors(discountCurve, today);
    std::vector<ZelcdsTenorPlan> *plans = nullptr;
    if (discount != nullptr && calendar != nullptr) {
        const TDateInterval quarterly = {3, 'M', 0};
        ZelcdsRunContext::BootstrapKey key{today, startDate, stepinDate, cashSettleDate,
                                           std::vector<TDate>(endDates, endDates + nbDate),
                                           payAccOnDefault,
                                           couponInterval != nullptr ? *couponInterval : quarterly,
                                           paymentDcc,
                                           stubType, badDayConv, calendar, discount};
        plans = &context->bootstrapPlans(key);
    }
    std::unordered_map<TDate, ZelcdsFactor> solved;

    for (int i = 0; i < nbDate; ++i) {
        const ZelcdsTenorPlan *plan =
            plans != nullptr && i < static_cast<int>(plans->size()) ? &(*plans)[i] : nullptr;
        TenorLegs legs;
        auto makeLegs = [&] {
            return legs.make(today, protectionStart, startDate, endDates[i], stepinDate,
                             payAccOnDefault, couponInterval, stubType, couponRates[i], paymentDcc,
                             badDayConv, calendar, discountCurve, cc.get());
        };
        const bool legsFirst = plan == nullptr || !plan->usable;
        if (legsFirst && !makeLegs()) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        if (plan == nullptr && plans != nullptr && static_cast<int>(plans->size()) == i) {
            plans->emplace_back();
            buildPlan(plans->back(), today, stepinDate, cashSettleDate, discountCurve, *discount,
                      cc.get(), legs.cl.get(), legs.fl.get(), legs.contingentLine.get(),
                      legs.feeLine.get());
            plan = &plans->back();
        }
        TCdsBootstrapContext legsContext = {i,
                                            stepinDate,
                                            cashSettleDate,
                                            discountCurve,
                                            cc.get(),
                                            recoveryRate,
                                            legs.cl.get(),
                                            legs.fl.get(),
                                            legs.contingentLine.get(),
                                            legs.feeLine.get()};
        const double guess = couponRates[i] / (1.0 - recoveryRate);
        double hazardRate = 0.0;
        int found;
        if (plan != nullptr && plan->usable) {
            TenorSolver solver(*plan, cc.get(), i, recoveryRate, couponRates[i], solved);
            FastObjective objective{&solver, legsContext, nullptr, false};
            objective.makeLegs = [&] {
                if (!makeLegs()) return false;
                objective.legsContext.contingentLeg = legs.cl.get();
                objective.legsContext.feeLeg = legs.fl.get();
                objective.legsContext.contingentTimeLine = legs.contingentLine.get();
                objective.legsContext.feeTimeLine = legs.feeLine.get();
                return true;
            };
            objective.legsMade = legs.fl != nullptr;
            found = ZelcdsRootFindBrent(fastPointFunction, &objective, kHazardLow, kHazardHigh,
                                        kMaxIterations, guess, kInitialStep, kInitialDerivative,
                                        kHazardAccuracy, kValueAccuracy, &hazardRate);
        } else {
            found = ZelcdsRootFindBrent(cdsBootstrapPointFunction, &legsContext, kHazardLow,
                                        kHazardHigh, kMaxIterations, guess, kInitialStep,
                                        kInitialDerivative, kHazardAccuracy, kValueAccuracy,
                                        &hazardRate);
        }
        if (found != SUCCESS) {
            ZelcdsErrLog("%s: Could not add CDS maturity %s spread %.2fbp\n", routine,
                         ZelcdsFormatDate(endDates[i]), couponRates[i] * 10000.0);
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        cc->fArray[i].fRate = hazardRate;
        if (i >= 1 && ZelcdsForwardDiscountFactor(cc.get(), endDates[i - 1], endDates[i]) > 1.0) {
            ZelcdsErrLog("%s: Negative forward hazard rate at maturity %s with spread %.2fbp\n",
                         routine, ZelcdsFormatDate(endDates[i]), couponRates[i] * 10000.0);
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
    }
    if (CreditCurveConvertRateType(cc.get(), RATE_BASIS_ANNUAL) != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    return cc.release();
}

int cdsBootstrapPointFunction(double hazardRate, void *context, double *value) {
    static const char routine[] = "cdsBootstrapPointFunction";
    const auto *ctx = static_cast<const TCdsBootstrapContext *>(context);
    TCurve *cc = ctx->creditCurve;
    cc->fArray[ctx->i].fRate = hazardRate;
    const TDate today = cc->fValueDate;
    double contingent = 0.0;
    double fee = 0.0;
    if (ZelcdsContingentLegPVWithTimeLine(ctx->contingentLeg, today, ctx->cashSettleDate,
                                          ctx->stepinDate, ctx->discountCurve, cc,
                                          ctx->recoveryRate, ctx->contingentTimeLine,
                                          &contingent) != SUCCESS ||
        ZelcdsFeeLegPVWithTimeLine(ctx->feeLeg, today, ctx->stepinDate, ctx->cashSettleDate,
                                   ctx->discountCurve, cc, 1, ctx->feeTimeLine,
                                   &fee) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *value = contingent - fee;
    return SUCCESS;
}

int CreditCurveConvertRateType(TCurve *cc, double newBasis) {
    static const char routine[] = "CreditCurveConvertRateType";
    if (!ZELCDS_REQUIRE(cc != NULL)) return ZelcdsErrLogFailed(routine);
    if (cc->fRateBasis == newBasis) return SUCCESS;
    for (int i = 0; i < cc->fNumItems; ++i) {
        double converted = 0.0;
        if (ZelcdsConvertCompoundRate(cc->fArray[i].fRate, cc->fRateBasis, DCC_ACTUAL_365F,
                                      newBasis, DCC_ACTUAL_365F, &converted) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        cc->fArray[i].fRate = converted;
    }
    cc->fRateBasis = newBasis;
    return SUCCESS;
}
