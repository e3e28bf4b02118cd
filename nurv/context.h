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

#include "nurv/contingentleg.h"
#include "nurv/datelist.h"
#include "nurv/feeleg.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/zccontext.h"

// Values by date in one flat table (open addressing): the memo tables are
// read many times per valuation and should not allocate per entry.  A key
// sits beside its value, so that a probe reads one cache line.
template <class T>
class ZelcdsDateMap {
public:
    explicit ZelcdsDateMap(std::pmr::memory_resource *r = std::pmr::get_default_resource())
        : entries_(r) {}
    // The entry of date, or null.
    const T *find(TDate date) const {
        if (entries_.empty()) return nullptr;
        for (size_t k = slotOf(date);; k = (k + 1) & mask_) {
            if (entries_[k].date == date) return &entries_[k].value;
            if (entries_[k].date == kEmpty) return nullptr;
        }
    }
    // Room for n entries without growing.
    void reserve(size_t n) {
        size_t want = 64;
        while (want < 2 * n) want *= 2;
        if (want > entries_.size()) grow(want);
    }
    // Empty, keeping the room.
    void clear() {
        for (Entry &e : entries_) e.date = kEmpty;
        size_ = 0;
    }
    T &insert(TDate date, const T &value) {
        if (2 * (size_ + 1) > entries_.size()) grow(entries_.empty() ? 64 : 2 * entries_.size());
        size_t k = slotOf(date);
        while (entries_[k].date != kEmpty && entries_[k].date != date) k = (k + 1) & mask_;
        if (entries_[k].date == kEmpty) ++size_;
        entries_[k] = Entry{date, value};
        return entries_[k].value;
    }

private:
    static constexpr TDate kEmpty = -2147483647 - 1;
    struct Entry {
        TDate date;
        T value;
    };
    size_t slotOf(TDate date) const { return (static_cast<uint32_t>(date) * 2654435761u) & mask_; }
    void grow(size_t n) {
        std::pmr::vector<Entry> old(n, Entry{kEmpty, T()}, entries_.get_allocator());
        old.swap(entries_);
        mask_ = n - 1;
        size_ = 0;
        for (const Entry &e : old)
            if (e.date != kEmpty) insert(e.date, e.value);
    }
    std::pmr::vector<Entry> entries_;
    size_t mask_ = 0, size_ = 0;
};

// Which slot of the plan being made reads each date.  Plans are made one at
// a time, so one window of days serves them all: a new generation empties it
// without touching it, and the rare date outside the window goes to a table.
class ZelcdsSlotIndex {
public:
    // Empties the index for dates expected within [first, last].
    void start(TDate first, TDate last);
    // The slot of date, or -1.
    int find(TDate date) const {
        const size_t k = static_cast<size_t>(static_cast<int64_t>(date) - base_);
        if (k < span_) {
            const uint32_t e = window_[k];
            if ((e >> kSlotBits) == generation_) return static_cast<int>(e & kSlotMask);
            if (!outsideUsed_) return -1;
        }
        const int *known = outside_.find(date);
        return known != nullptr ? *known : -1;
    }
    void insert(TDate date, int slot) {
        const size_t k = static_cast<size_t>(static_cast<int64_t>(date) - base_);
        if (k < span_ && static_cast<uint32_t>(slot) <= kSlotMask) {
            window_[k] = (generation_ << kSlotBits) | static_cast<uint32_t>(slot);
        } else {
            outside_.insert(date, slot);
            outsideUsed_ = true;
        }
    }

private:
    // An entry is a generation and a slot in 32 bits, so that the window of a
    // long contract stays small; a larger slot goes to the table.
    static constexpr unsigned kSlotBits = 20;
    static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
    static constexpr uint32_t kGenerations = 1u << (32 - kSlotBits);
    std::unique_ptr<uint32_t[]> window_;
    size_t windowSize_ = 0;
    int64_t base_ = 0;
    size_t span_ = 0;
    uint32_t generation_ = 0;
    ZelcdsDateMap<int> outside_;
    bool outsideUsed_ = false;
};

// What making a plan needs only while it is made, kept by the run for the next.
struct ZelcdsPlanScratch {
    ZelcdsPlanScratch() {
        // Room for the lines of a long contract on long curves, at once.
        lossDates.reserve(256);
        feeDates.reserve(256);
        bases.reserve(32);
    }
    ZelcdsSlotIndex index;
    std::vector<TDate> lossDates, feeDates;
    std::vector<const struct ZelcdsTenorPlan *> bases;
};

// A forward factor and its logarithm.
struct ZelcdsFactor {
    double value;
    double log;
};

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

// Where a date falls among a curve's points, as ZelcdsZeroRate finds it.
struct ZelcdsPointRef {
    int lo, hi;   // lo == hi: that point's rate; else interpolated between them
    int depends;  // highest point index the rate reads
};

// One date an objective reads: its discount factor is fixed, its survival
// factor either fixed (all points it reads solved) or recomputed.
struct ZelcdsSlot {
    TDate date;
    ZelcdsPointRef at;
    ZelcdsFactor discount;
    bool readsSurvival;  // false: only the discount factor is read here (pay dates)
    int id;              // the date's number among a bootstrap's plans (-1: none)
};

// One sub-period of an accrual on default, with what the discount curve
// alone decides of it.
struct ZelcdsAccrualStep {
    int slot;
    double t0, t1, dt;
    double fwdRate;        // log D(start) - log D(end)
    double discountRatio;  // D(end) / D(start)
};

struct ZelcdsFeePeriod {
    bool paysNothing;      // accrual ends on or before step-in
    double fraction;       // accrual year fraction
    double yearsInPeriod;  // days of the shifted accrual period / 365
    int survivalSlot, paySlot;
    int startSurvivalSlot, startDiscountSlot;  // accrual on default from here
    int firstStep, endStep;                    // its sub-periods in the plan's steps
};

// What the leg geometry of a plan depends on besides its own leg dates.  Two
// plans of equal terms (and the same discount and credit point dates) agree on
// every fee period and integration date they share.
struct ZelcdsPlanTerms {
    TDate today = 0, stepinDate = 0, lossStepinDate = 0;
    bool hasLoss = false;
    TDate lossStart = 0;  // where the loss line starts (not the leg's own start)
    int protectStart = 0;
    int accrualPayType = 0, observeStartOfDay = 0, dayCountConv = 0;
    const ZelcdsFactorMemo *discount = nullptr;
    const TCurve *credit = nullptr;
    // Equal but for the credit curve.
    bool sameBesidesCredit(const ZelcdsPlanTerms &o) const {
        return today == o.today && stepinDate == o.stepinDate &&
               lossStepinDate == o.lossStepinDate && hasLoss == o.hasLoss &&
               lossStart == o.lossStart && protectStart == o.protectStart &&
               accrualPayType == o.accrualPayType && observeStartOfDay == o.observeStartOfDay &&
               dayCountConv == o.dayCountConv && discount == o.discount;
    }
    bool operator==(const ZelcdsPlanTerms &o) const {
        return sameBesidesCredit(o) && credit == o.credit;
    }
};

// One fee period's dates as its leg has them.
struct ZelcdsPeriodDates {
    TDate start, end, pay;
    bool operator==(const ZelcdsPeriodDates &o) const {
        return start == o.start && end == o.end && pay == o.pay;
    }
};

// How a bootstrap solving tenor `tenor` on a plan splits it: the slots whose
// survival factor reads that tenor's point (recomputed per evaluation), those
// reading only solved points, and how many loss and fee terms are solved.
// The credit point each slot reads decides it, so every bootstrap of the plan
// shares it.
struct ZelcdsTenorSplit {
    ZelcdsTenorSplit() = default;
    explicit ZelcdsTenorSplit(std::pmr::memory_resource *r) : varying(r), fixed(r) {}
    int tenor = -1;  // -1: not made yet
    bool todayFixed = false;
    std::pmr::vector<int> varying, fixed;
    int endSlot = -1;  // the varying slot at the protection end, if any
    int maxId = -1;    // the highest date number of the fixed slots
    size_t lossFrom = 0, feeFrom = 0;
};

// Storage for one plan's tables and for the values kept on it.  A plan is
// made once and then only read, so its tables are handed out in order from a
// block sized beforehand (reserve) to hold them all, and given back together
// with the arena: one allocation per plan instead of one per table.
class ZelcdsPlanArena final : public std::pmr::memory_resource {
public:
    explicit ZelcdsPlanArena(std::pmr::memory_resource *upstream) : upstream_(upstream) {}
    ZelcdsPlanArena(const ZelcdsPlanArena &) = delete;
    ZelcdsPlanArena &operator=(const ZelcdsPlanArena &) = delete;
    ~ZelcdsPlanArena() override;
    // Room for tables of bytes in all (see bytesFor) without another block.
    void reserve(size_t bytes);
    // Voids every table handed out and keeps only the largest block, whose
    // room the next tables take from its start.  From then on a new block
    // has twice the room asked for, so that plans made one after another in
    // a recycled arena, each a little larger, seldom need one.
    void recycle();
    // Bytes a table of n T takes here at most, alignment included.
    template <class T>
    static constexpr size_t bytesFor(size_t n) {
        return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
    }

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    struct Block {
        Block *previous;
        size_t size;
    };
    static constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;
    void *do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void *, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource &o) const noexcept override {
        return this == &o;
    }
    void newBlock(size_t bytes);
    std::pmr::memory_resource *upstream_;
    Block *head_ = nullptr;
    size_t used_ = 0;  // bytes of the head block in use, its header included
    bool recycled_ = false;
};

// Where r is a plan arena, room for tables of bytes in all.
inline void ZelcdsPlanReserve(std::pmr::memory_resource *r, size_t bytes) {
    if (auto *arena = dynamic_cast<ZelcdsPlanArena *>(r)) arena->reserve(bytes);
}

// The leg geometry of one bootstrap tenor, independent of spread and recovery.
struct ZelcdsTenorPlan {
    ZelcdsTenorPlan() = default;
    // A plan whose storage comes from r.
    explicit ZelcdsTenorPlan(std::pmr::memory_resource *r)
        : periodDates(r), slots(r), lossSlots(r), periods(r), steps(r), split(r) {}
    // Storage where this plan's comes from.
    std::pmr::memory_resource *resource() const { return slots.get_allocator().resource(); }
    // Bytes the tables of a plan of these sizes take, its split's included.
    static size_t tableBytes(size_t periods, size_t slots, size_t lossSlots, size_t steps);
    // ... those of this plan.
    size_t tableBytes() const {
        return tableBytes(periodDates.size(), slots.size(), lossSlots.size(), steps.size());
    }
    bool usable = false;  // false: the tenor is solved on the legs themselves
    // What a plan of a longer leg on the same terms may take over.
    ZelcdsPlanTerms terms;
    std::pmr::vector<ZelcdsPeriodDates> periodDates;
    std::pmr::vector<ZelcdsSlot> slots;
    int todaySlot = -1;  // survival at today: the divisor of every factor
    // Contingent leg: the integration dates (slot of the start, then the line).
    bool hasLoss = true;  // false: no protection, the leg is worth 0
    bool lossIsZero = false;
    int lossStartSurvival = -1, lossStartDiscount = -1;
    std::pmr::vector<int> lossSlots;
    double lossDivisor = 0.0;  // forward discount factor today -> cash settlement
    TDate protectionEnd = 0;
    ZelcdsPointRef protectionEndAt = {0, 0, 0};
    // Fee leg.
    int feeKind = 0;  // 0 valued, 1 no periods, 2 matured (worth 0)
    bool checkFeeMaturity = false;
    TDate feeMaturity = 0;
    ZelcdsPointRef feeMaturityAt = {0, 0, 0};
    bool accrualOnDefault = false;
    std::pmr::vector<ZelcdsFeePeriod> periods;
    std::pmr::vector<ZelcdsAccrualStep> steps;
    double feeDivisor = 0.0;
    double accruedFraction = 0.0;  // of the step-in period; 0 when none accrued
    // The plan whose slots, all of them, begin this one's (same dates and
    // discount factors), or null; and how many of its loss slots begin this
    // one's line and of its fee periods begin this one's.
    const ZelcdsTenorPlan *lender = nullptr;
    size_t lentLoss = 0, lentPeriods = 0;
    ZelcdsTenorSplit split;  // made by the first bootstrap that solves it
};

// Each fee period's coupon amount and its rate of accrual, for one coupon rate.
struct ZelcdsPeriodAmount {
    double amount, accrualRate;
};

// What the tenors of one bootstrap share: the survival factors of solved
// points by date number, and storage the solvers reuse.  A run's bootstraps
// follow one another, so one of these serves them all.
struct ZelcdsBootstrapScratch {
    // By the plans' date numbers; known says which are filled.
    std::vector<ZelcdsFactor> solved;
    std::vector<char> known;
    std::vector<ZelcdsFactor> survival;
    std::vector<ZelcdsPeriodAmount> amounts;
    // The loss line of the last tenor solved on a plan, its start date, and
    // the running sums of its terms; those up to lossValid read solved points
    // only, so a later tenor's line starting with the same dates starts with
    // the same sums.
    std::vector<TDate> lossDates;
    TDate lossStart = 0;  // the date the line's first term discounts from
    std::vector<double> lossPartial;
    size_t lossValid = 0;
    ZelcdsBootstrapScratch() {
        solved.reserve(128);
        known.reserve(128);
        survival.reserve(128);
        amounts.reserve(64);
        lossDates.reserve(64);
        lossPartial.reserve(64);
    }
    // Room for the factor of date number id.
    void fit(int id) {
        if (static_cast<size_t>(id) >= known.size()) {
            const size_t size = std::max<size_t>(id + 1, 2 * known.size());
            known.resize(size, 0);
            solved.resize(size);
        }
    }
    // Empty for a new bootstrap, keeping the room (no factor known).
    void start() {
        std::fill(known.begin(), known.end(), 0);
        survival.clear();
        amounts.clear();
        lossDates.clear();
        lossPartial.clear();
        lossValid = 0;
    }
};

// The plans of one bootstrap set-up, one per tenor, and every date their
// slots read numbered once, so that a bootstrap can keep what it solved by
// number rather than by date.
struct ZelcdsBootstrapPlans {
    // Each plan holds every date up to its tenor's end, so plans kept for all
    // tenors would take room quadratic in them: a set-up keeps the plans of
    // its first tenors while their tables take less than this a tenor, and
    // makes those of the rest afresh in every bootstrap.
    static constexpr size_t kKeptBytesPerTenor = 16 * 1024;
    std::vector<ZelcdsTenorPlan> tenors;  // the plans kept, of tenors 0, 1, ...
    size_t keptBytes = 0;                 // their tables
    bool full = false;                    // a tenor's plan was not kept: nor are later ones
    ZelcdsDateMap<int> dateIds;
    int numDates = 0;
    // Numbers the slots of a plan just made (dates already numbered keep theirs).
    void number(ZelcdsTenorPlan &plan) {
        for (ZelcdsSlot &slot : plan.slots) {
            if (const int *known = dateIds.find(slot.date)) {
                slot.id = *known;
            } else {
                slot.id = numDates;
                dateIds.insert(slot.date, numDates++);
            }
        }
    }
};

// The contract terms a run's prices share, as derived from today and the
// written conventions.
struct ZelcdsContractTerms {
    TDate today;
    TDate stepInDate;
    TDate valueDate;
    int paymentDcc;
    TDateInterval couponInterval;
    TStubMethod stub;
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
    // The terms derived for today, or null; kept only once derived without a
    // message, so a run's later prices skip the parsing and nothing is lost.
    const ZelcdsContractTerms *contractTerms(TDate today) const {
        for (const ZelcdsContractTerms &t : terms_)
            if (t.today == today) return &t;
        return nullptr;
    }
    void keepContractTerms(const ZelcdsContractTerms &terms) { terms_.push_back(terms); }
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
    std::vector<ZelcdsContractTerms> terms_;
    ZelcdsZCBuildCache zeroCurveBuilds_;
    ZelcdsBootstrapScratch bootstrapScratch_;
    struct PointDates {
        const ZelcdsFactorMemo *discount;
        std::vector<TDate> credit, merged;
    };
    std::deque<PointDates> pointDates_;  // a deque: the merged dates stay where they are
};

// Records what ZelcdsContingentLegPV (cl, valued with lossStepinDate; null for
// no protection) and ZelcdsFeeLegPV (fl, with stepinDate) read, valued at
// cashSettleDate on time lines cut from the given covering lines.  The plan
// stays unusable wherever a valuation could log, so that those cases keep the
// legs' own messages.  credit (may be null when the plan's survival factors
// come from elsewhere) places each date among the credit curve's points.
// bases are plans made on the same discount curve, credit point dates and
// covering lines of the same curves: one whose fee periods all begin this
// leg's lends them, and the integration dates the two lines share, so that
// only the rest is made.
void ZelcdsBuildTenorPlan(ZelcdsTenorPlan &plan, TDate today, TDate stepinDate,
                          TDate cashSettleDate, TDate lossStepinDate, const TCurve *disc,
                          ZelcdsFactorMemo &discount, const TCurve *credit,
                          const TContingentLeg *cl, const TFeeLeg *fl,
                          const TDateList *contingentLine, const TDateList *feeLine,
                          ZelcdsSlotIndex &index,
                          const std::vector<const ZelcdsTenorPlan *> &bases = {});

// The plan, made on a discount curve of the same dates, with the discount
// factors and divisors of disc (whose factors discount holds).
void ZelcdsRebaseTenorPlan(ZelcdsTenorPlan &plan, TDate today, TDate cashSettleDate,
                           const TCurve *disc, ZelcdsFactorMemo &discount);

// The dates of the time lines ZelcdsContingentLegTimeLine (cl, valued with
// lossStepinDate; may be null) and ZelcdsFeeLegTimeLine make for these legs,
// each empty where they make none; nothing is allocated through the library.
// pointDates, where given, is ZelcdsRunContext::pointDates of the two curves.
void ZelcdsLegLines(TDate today, TDate lossStepinDate, const TContingentLeg *cl, const TFeeLeg *fl,
                    const TCurve *disc, const TCurve *credit, std::vector<TDate> *lossDates,
                    std::vector<TDate> *feeDates, const std::vector<TDate> *pointDates = nullptr);

// The loss terms of sub-periods [from, to) of the plan's line, added to sum in
// order; survival holds the factor of every slot.  partial, where given,
// receives the running sum after each term k at partial[k].
double ZelcdsPlanLossSum(const ZelcdsTenorPlan &plan, const ZelcdsFactor *survival,
                         double recoveryRate, size_t from, size_t to, double sum,
                         double *partial = nullptr);
void ZelcdsPlanAmounts(const ZelcdsTenorPlan &plan, double couponRate,
                       std::vector<ZelcdsPeriodAmount> *amounts);
// FeeLegAI of the plan's unit leg at this coupon.
inline double ZelcdsPlanAccrued(const ZelcdsTenorPlan &plan, double couponRate) {
    return plan.accruedFraction != 0.0 ? 1.0 * couponRate * plan.accruedFraction : 0.0;
}
// The values of fee periods [from, to), coupon plus accrual on default, added to
// sum in order.  partial, where given, receives the running sum after each
// period i at partial[i].
double ZelcdsPlanFeeSum(const ZelcdsTenorPlan &plan, const ZelcdsFactor *survival,
                        const std::vector<ZelcdsPeriodAmount> &amounts, size_t from, size_t to,
                        double sum, double *partial = nullptr);

// Same lookup as ZelcdsZeroRate for a curve whose rates are continuous ACT/365F.
ZelcdsPointRef ZelcdsLocatePoint(const TCurve *curve, TDate date);
// ... and the rate there, with the arithmetic of the zero-rate interpolation,
// operation for operation.
inline double ZelcdsContinuousRateAt(const TCurve *curve, const ZelcdsPointRef &at, TDate date) {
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
// ... and the discount factor there, as ZelcdsZeroDiscountFactor gives it.
inline double ZelcdsContinuousDiscountAt(const TCurve *curve, const ZelcdsPointRef &at,
                                         TDate date) {
    return std::exp(-(date - curve->fValueDate) / 365.0 * ZelcdsContinuousRateAt(curve, at, date));
}

#endif
