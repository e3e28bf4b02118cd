// planrecords.h -- the records a leg plan is made of.
//
// A plan is what a price or a bootstrap tenor reads of its legs that depends
// on neither spread nor recovery: the dates it reads (slots, each with its
// discount factor and its place among the credit curve's points), the fee
// periods and accrual steps, and the terms two plans must share for one to
// lend the other its slots.  This file owns those records, the scratch a plan
// is made in, and what the tenors of one bootstrap share (ZelcdsBootstrapPlans,
// ZelcdsBootstrapScratch).  Making and summing plans is in plans.h; where
// their storage comes from, in planarena.h.
#ifndef NURV_PLANRECORDS_H
#define NURV_PLANRECORDS_H

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <vector>

#include "nurv/datemap.h"
#include "nurv/slotindex.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsFactorMemo;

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

#endif
