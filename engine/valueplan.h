// valueplan.h -- a contract's legs' plan kept with it, for value() after value().
//
// Internal to the engine.  A value() without a run of the caller's makes the
// legs' plan (coupon dates, the merged time lines, the discount factor at
// every date both legs read) and throws it away.  A contract valued again on
// the same rate curve and on a credit curve of the same point dates needs the
// very same plan: it is kept in the Cds, made once and only read after, and
// each value() computes just the credit curve's factors and the legs' sums
// from it, with the run context's arithmetic (the same library routines on
// the same doubles), so the prices are the fresh run's bit for bit.
//
// A plan is keyed by all it depends on: the contract's terms, today, the
// step-in and cash-settlement dates, the fee conventions and calendar, the
// rate curve's contents and the credit curve's point dates.  Any other market makes and
// keeps a new one (on new rates of the same dates, the kept one with the new
// discount factors); a call that finds another's plan never prices from it.
#ifndef NURV_ENGINE_VALUEPLAN_H
#define NURV_ENGINE_VALUEPLAN_H

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "nurv/tcurve.h"
#include "nurv/types.h"

namespace nurv::engine {

struct Cds;
struct UnitPrices;
class RateCurve;
class CreditCurve;

namespace detail {

struct ValuePlan;

// The slot of a Cds where its last plan is kept.  Any number of threads may
// value one Cds at once: the plan is swapped whole under a lock and never
// changed once published.  A copy of a Cds starts without one (its terms may
// be changed before it is valued).
//
// A plan takes kilobytes, so a contract keeps one only from its second
// valuation on: a million contracts valued once each keep no plan.
class PlanSlot {
public:
    PlanSlot() = default;
    PlanSlot(const PlanSlot &) {}
    PlanSlot &operator=(const PlanSlot &) { return *this; }

    std::shared_ptr<const ValuePlan> load() const;
    void store(std::shared_ptr<const ValuePlan> plan) const;
    // True the first time only.
    bool firstValuation() const;

private:
    mutable std::shared_ptr<const ValuePlan> plan_;
    mutable std::atomic<bool> valued_{false};
};

// A credit curve's points as the survival lookups of a price read them: the
// rates converted to continuous ACT/365F once, and the factor at today.
// usable is false where the run context would not take the curve either.
struct ExactCurve {
    bool usable = false;
    TDate valueDate = 0;
    std::vector<TDatedRate> points;
    double atToday = 0.0;

    static ExactCurve of(const TCurve *curve, TDate today);
    // The points as a continuous ACT/365F curve (it reads this one's storage).
    TCurve view() const;
};

// The dirty and clean prices by the plan kept in cds (made and kept first
// where the one it holds is another market's); nullopt wherever the run
// context itself would not price both from a plan, so that the caller takes
// the long way.  The contract and curves are checked already.
std::optional<UnitPrices> plannedPrices(const Cds &cds, const RateCurve &rateCurve,
                                        const CreditCurve &creditCurve);

}  // namespace detail
}  // namespace nurv::engine

#endif
