// context.h -- what one run may reuse between its curve builds and prices.
//
// A run (an all-in-one call, or a caller of its own) makes one context and
// passes it down; everything it holds is a pure function of its key, so a
// value taken from it is the very double the library would compute afresh.
// A context belongs to one thread at a time; it holds no process-wide state.
//
// It keeps
//   - forward factors P(today, d) and their logarithms per curve and date,
//     for curves that stay fixed while they are used (keyed by the curve's
//     contents, so a freed curve can never answer for a new one);
//   - the continuous copy of each discount curve a bootstrap runs on;
//   - per bootstrap set-up (discount curve, end dates, contract terms), each
//     tenor's leg geometry: the time-line dates, the accrual periods and the
//     discount factors at every date the objective reads (for a long set-up,
//     only its first tenors': see ZelcdsBootstrapPlans).
// The plans are made of the records in planrecords.h, made and summed by
// plans.h and stored in plan arenas (planarena.h).
#ifndef NURV_CONTEXT_H
#define NURV_CONTEXT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nurv/datemap.h"
#include "nurv/feeleg.h"
#include "nurv/intervals.h"
#include "nurv/planarena.h"
#include "nurv/planrecords.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/zccontext.h"

// Forward factors of one fixed curve from one date.
class ZelcdsFactorMemo {
public:
    // For a curve whose lookups are quiet (see ZelcdsRunContext::factors).
    // Its tables take their storage from r.
    ZelcdsFactorMemo(const TCurve *curve, TDate from,
                     std::pmr::memory_resource *r = std::pmr::get_default_resource());
    ZelcdsFactorMemo(const ZelcdsFactorMemo &) = delete;
    ZelcdsFactorMemo &operator=(const ZelcdsFactorMemo &) = delete;
    // True when curve has exactly the contents this memo was made for.
    bool matches(const TCurve *curve, TDate from) const;
    // The address it was last found for (a hint only: contents decide).
    const TCurve *lastCurve = nullptr;
    // ZelcdsZeroDiscountFactor(curve, date) / ZelcdsZeroDiscountFactor(curve, from),
    // with the curve's point rates converted once.
    const ZelcdsFactor &at(TDate date);
    // The continuous ACT/365F rate of point i, as ZelcdsZeroRate gives it there.
    double continuousRate(int i) const { return continuousPoints_[i].fRate; }
    // The divisor of at(): the curve's discount factor at from.
    double atFrom() const { return atFrom_; }
    TDate from() const { return from_; }
    // ZelcdsZeroDiscountFactor(curve, date) itself for the curve the memo
    // matches, kept per date (its lookups never log, so none is lost).
    double zeroDiscount(TDate date);
    // Whether that factor is one (neither 0 nor NaN).
    bool isDiscount(TDate date) {
        const double d = zeroDiscount(date);
        return d != 0.0 && !std::isnan(d);
    }
    // True when the other memo is from the same date on a curve of the same
    // value date and point dates (its rates may differ).
    bool sameDates(const ZelcdsFactorMemo &other) const;

private:
    // ZelcdsZeroDiscountFactor on the matched curve, from the converted points.
    double discountAt(TDate date);

    TDate from_;
    TDate valueDate_;
    double basis_;
    int dayCount_;
    std::pmr::vector<TDatedRate> points_;
    // The points as the continuous ACT/365F rates every lookup converts them to.
    std::pmr::vector<TDatedRate> continuousPoints_;
    TCurve continuous_;
    double atFrom_;
    ZelcdsDateMap<ZelcdsFactor> factors_;
    ZelcdsDateMap<double> zeroDiscounts_;
    int hint_ = 0;  // the first point on or after the last lookup's date
};


class ZelcdsRunContext {
public:
    // What the context serves: a run of any number of calls, or a single
    // bootstrap, for which keeping plans for later bootstraps is no use.
    enum class Use { Run, OneBootstrap };
    explicit ZelcdsRunContext(Use use = Use::Run);
    ~ZelcdsRunContext();
    ZelcdsRunContext(const ZelcdsRunContext &) = delete;
    ZelcdsRunContext &operator=(const ZelcdsRunContext &) = delete;

    // Factors of a curve that stays fixed while the memo is used; null when the
    // curve's lookups could log (an empty curve, a basis or day count they do
    // not serve, a point rate that is not finite): such curves go the long way.
    ZelcdsFactorMemo *factors(const TCurve *curve, TDate from);

    // The discount curve with its rates stored as continuous ACT/365F rates,
    // made once per curve contents; null when there is nothing to gain or the
    // rates do not convert.  *failed is set when memory ran out.  memo, where
    // given, is the curve's own (its converted points are the rates).
    const TCurve *continuousCopy(const TCurve *curve, bool *failed,
                                 const ZelcdsFactorMemo *memo = nullptr);

    // The plans of one bootstrap set-up, one per tenor, filled as they are made.
    struct BootstrapKey {
        TDate today, startDate, stepinDate, cashSettleDate;
        std::vector<TDate> endDates;
        int payAccOnDefault;
        TDateInterval couponInterval;
        int paymentDcc;
        TStubMethod stubType;
        int badDayConv;
        std::string calendar;
        ZelcdsFactorMemo *discount;
        bool sameBesidesDiscount(const BootstrapKey &o) const;
        bool operator==(const BootstrapKey &o) const {
            return sameBesidesDiscount(o) && discount == o.discount;
        }
    };
    // Plans made on a discount curve of the same dates are taken over with the
    // discount factors of this one (disc, the curve of key.discount).
    ZelcdsBootstrapPlans &bootstrapPlans(const BootstrapKey &key, const TCurve *disc);
    // Whether bootstraps keep plans here for the bootstraps after them.
    bool keepsPlans() const { return use_ == Use::Run; }

    // A fee leg made by ZelcdsCdsFeeLegMake with these terms, kept for the run;
    // its coupon is that of the first request.  Null (after the maker's
    // messages) when it cannot be made; failures are not kept.
    const TFeeLeg *feeLeg(TDate startDate, TDate endDate, int payAccOnDefault,
                          const TDateInterval *interval, TStubMethod stubType, double couponRate,
                          int paymentDcc, int badDayConv, const char *calendar);

    // One price set-up: the plan on a discount curve and the point dates of a
    // credit curve, and per credit curve of those dates (fixed while the
    // context lives) the survival factor of each slot and the leg values
    // already summed.
    struct PriceKey {
        TDate today, valueDate, stepinDate, startDate, endDate;
        const TFeeLeg *feeLeg;
        const ZelcdsFactorMemo *discount;
    };
    struct PriceValues {
        explicit PriceValues(std::pmr::memory_resource *r)
            : survival(r), lossPartial(r), feePartials(r) {}
        const ZelcdsFactorMemo *survivalMemo = nullptr;
        std::pmr::vector<ZelcdsFactor> survival;
        bool lossChecked = false, feeChecked = false;  // the maturity lookups pass
        // Leg sums by the bits of the recovery rate or coupon they were made
        // with (a run asks for one or two of each).
        struct Remembered {
            uint64_t bits[4];
            double sums[4];
            int count = 0;
        } lossByRecovery, feeSumByCoupon;
        // The lender's values on the same curve, if any; and the running loss
        // sums (see ZelcdsPlanLossSum) at the first recovery summed.
        const PriceValues *lent = nullptr;
        uint64_t lossRecovery = 0;
        std::pmr::vector<double> lossPartial;
        // The running fee sums (see ZelcdsPlanFeeSum) at the kth coupon of
        // feeSumByCoupon, periods after period: feePeriods to a coupon.
        std::pmr::vector<double> feePartials;
        size_t feePeriods = 0;
        // Those at a coupon's bits, or null.
        const double *feePartialAt(uint64_t couponBits) const {
            for (int k = 0; k < feeSumByCoupon.count; ++k)
                if (feeSumByCoupon.bits[k] == couponBits &&
                    feePartials.size() >= (k + 1) * feePeriods)
                    return feePartials.data() + k * feePeriods;
            return nullptr;
        }
    };
    struct PriceEntry {
        // Its plan and values take their storage from planStorage, the rest from r.
        PriceEntry(std::pmr::memory_resource *r, std::pmr::memory_resource *planStorage)
            : creditDates(r), plan(planStorage), values(planStorage) {}
        PriceKey key;
        std::pmr::vector<TDate> creditDates;
        ZelcdsTenorPlan plan;
        bool built = false;
        std::pmr::list<PriceValues> values;  // a list: values stay where they are, none made empty
        PriceEntry *nextOfTerms = nullptr;  // the next entry of its terms but the discount curve
        // Those on a survival memo, made (in the entry's storage) where new.
        PriceValues &on(const ZelcdsFactorMemo *survivalMemo, bool *isNew);
        // Bytes values on a plan of these sizes take at most in a plan arena
        // (fee sums kept at two coupons).
        static size_t valuesBytes(size_t slots, size_t lossSlots, size_t periods);
    };
    PriceEntry &pricePlan(const PriceKey &key, const TCurve *creditCurve);
    // The usable plan of another price of e's terms and credit point dates on
    // a discount curve of the same dates as e's, or null.
    const ZelcdsTenorPlan *priceTwin(const PriceEntry &e) const;
    // The values of the price whose plan is plan on a survival memo, or null.
    const PriceValues *valuesOn(const ZelcdsTenorPlan *plan,
                                const ZelcdsFactorMemo *survivalMemo) const;
    // The usable plans of other prices on e's discount curve and credit point
    // dates: the bases e's plan may extend.
    void priceBases(const PriceEntry &e, std::vector<const ZelcdsTenorPlan *> *out) const;
    // Storage a price may use while it is being valued.
    std::vector<ZelcdsPeriodAmount> &amountsScratch() { return amounts_; }
    // Storage a plan uses while it is being made.
    ZelcdsPlanScratch &planScratch() { return planScratch_; }
    // What a rates curve build leaves for the next one on the same dates.
    ZelcdsZCBuildCache &zeroCurveBuilds() { return zeroCurveBuilds_; }
    // Storage a bootstrap uses while it runs.
    ZelcdsBootstrapScratch &bootstrapScratch() { return bootstrapScratch_; }
    // Every point date of disc (whose factors discount holds) and credit,
    // ascending, once each: the dates a risky time line holds between its
    // ends.  Null where either curve's dates do not ascend strictly.
    const std::vector<TDate> *pointDates(const ZelcdsFactorMemo *discount, const TCurve *disc,
                                         const TCurve *credit);
    // Where plans kept for the run take their storage from.  The heap: a
    // per-run block released whole at the end of each run sets off glibc's
    // heap trimming, and so page faults in every run, in some processes.
    std::pmr::memory_resource *storage() { return storage_; }
    // Storage for one new plan, kept as long as the context.
    std::pmr::memory_resource *planStorage() { return &planArenas_.emplace_back(storage_); }

private:
    struct CopyEntry;
    struct PlanEntry;
    struct FeeLegEntry;
    Use use_;
    std::pmr::memory_resource *storage_ = std::pmr::new_delete_resource();
    std::deque<ZelcdsPlanArena> planArenas_;  // before the plans: they outlive them
    std::pmr::deque<ZelcdsFactorMemo> memos_{storage_};
    std::vector<std::unique_ptr<CopyEntry>> copies_;
    std::vector<std::unique_ptr<PlanEntry>> plans_;
    std::vector<FeeLegEntry> feeLegs_;  // each leg a block of its own: it stays where it is
    std::pmr::deque<PriceEntry> prices_{storage_};
    // The price entries by their terms but the discount curve, in the order
    // made, and the entry of each plan: a run of many contracts on many
    // curves finds its entry without reading every other.
    struct TermsHash {
        size_t operator()(const PriceKey &k) const;
    };
    struct SameTerms {
        bool operator()(const PriceKey &a, const PriceKey &b) const;
    };
    struct Chain {
        PriceEntry *first = nullptr, *last = nullptr;
    };
    std::unordered_map<PriceKey, Chain, TermsHash, SameTerms> byTerms_;
    std::unordered_map<const ZelcdsTenorPlan *, const PriceEntry *> entryOfPlan_;
    std::vector<ZelcdsPeriodAmount> amounts_;
    ZelcdsPlanScratch planScratch_;
    ZelcdsZCBuildCache zeroCurveBuilds_;
    ZelcdsBootstrapScratch bootstrapScratch_;
    struct PointDates {
        const ZelcdsFactorMemo *discount;
        std::vector<TDate> credit, merged;
    };
    std::deque<PointDates> pointDates_;  // a deque: the merged dates stay where they are
};

#endif
