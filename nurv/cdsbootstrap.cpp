// cdsbootstrap.cpp -- the credit (hazard-rate) curve bootstrapped from par CDS spreads.
//
// Owns the tenor selection, the tenor-by-tenor root search for the hazard rate
// that prices each quoted contract to zero clean upfront, and the final change
// of the curve's rates from continuous to annual compounding.
//
// The objective values the tenor's legs on a plan (the run context keeps one
// per tenor and set-up): what the solved points decide is looked up and summed
// once, and each evaluation redoes only the dates that read the point being
// solved, with the legs' own arithmetic in the legs' own order, so that every
// value is the double the legs would give.  Where a valuation would log, the
// legs themselves answer, so that the messages stay theirs.
#include "nurv/cdsbootstrap.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "nurv/context.h"
#include "nurv/cxdatelist.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/plans.h"
#include "nurv/rateconv.h"
#include "nurv/rootfind.h"

namespace {

// Solves one curve point per maturity, in order, by a root search on contingent leg minus fee leg,
// so each answer rests on the points before it. The entry point filters the quotes; CdsBootstrap
// then makes a curve whose rates start as the spreads and overwrites them one at a time. Trial
// rates are written straight into that shared curve and valued by TenorSolver on a cached plan, or
// by the legs where no plan serves. Solved factors and loss sums pass to later tenors through the
// context's scratch state, and the change of rate basis must come last.
const char kSourceFile[] = "nurv/cdsbootstrap";

// Root-finder settings of every tenor.
constexpr double kHazardLow = 0.0;
// Rates are decimals, so 1.0 is 100% a year. The lower bound of zero keeps negative hazard rates
// out of the search.
constexpr double kHazardHigh = 1e10;
constexpr int kMaxIterations = 100;
// Five basis points, as a decimal rate.
constexpr double kInitialStep = 0.0005;
constexpr double kInitialDerivative = 0.0;
constexpr double kHazardAccuracy = 1e-10;
// The legs are made on a notional of 1.0, so this tolerance amounts to 0.01 on a notional of 100
// million.
constexpr double kValueAccuracy = 1e-10;

}  // namespace

TCurve *ZelcdsCleanSpreadCurve(TDate today, const TCurve *discountCurve, TDate startDate,
                               TDate stepinDate, TDate cashSettleDate, int nbDate,
                               const TDate *endDates, const double *couponRates,
                               const int *includes, double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar) {
    ZelcdsRunContext context(ZelcdsRunContext::Use::OneBootstrap);
    return ZelcdsCleanSpreadCurve(&context, today, discountCurve, startDate, stepinDate,
                                  cashSettleDate, nbDate, endDates, couponRates, includes,
                                  recoveryRate, payAccOnDefault, couponInterval, paymentDcc,
                                  stubType, badDayConv, calendar);
}

TCurve *ZelcdsCleanSpreadCurve(ZelcdsRunContext *context, TDate today, const TCurve *discountCurve,
                               TDate startDate, TDate stepinDate, TDate cashSettleDate, int nbDate,
                               const TDate *endDates, const double *couponRates,
                               const int *includes, double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar,
                               const ZelcdsSolvedTenor *solved, int nbSolved,
                               std::vector<ZelcdsSolvedTenor> *record) {
    static const char routine[] = "ZelcdsCleanSpreadCurve";
    if (!ZELCDS_REQUIRE(discountCurve != NULL) || !ZELCDS_REQUIRE(endDates != NULL) ||
        !ZELCDS_REQUIRE(couponRates != NULL) || !ZELCDS_REQUIRE(nbDate > 0)) {
        return ZelcdsErrLogFailedNull(routine);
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
        if (!ZELCDS_REQUIRE(nbInclude > 0)) return ZelcdsErrLogFailedNull(routine);
        selectedDates.reset(ZelcdsNewZeroed<TDate>(static_cast<uint64_t>(nbInclude)));
        selectedRates.reset(ZelcdsNewZeroed<double>(static_cast<uint64_t>(nbInclude)));
        if (selectedDates == nullptr || selectedRates == nullptr)
            return ZelcdsErrLogFailedNull(routine);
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
            return ZelcdsErrLogFailedNull(routine);
        }
        usedDates = selectedDates.get();
        usedRates = selectedRates.get();
        nbUsed = nbInclude;
    }
    const TDateInterval quarterly = {3, 'M', 0};
    TCurve *curve =
        CdsBootstrap(context, today, discountCurve, startDate, stepinDate, cashSettleDate, nbUsed,
                     usedDates, usedRates, recoveryRate, payAccOnDefault,
                     couponInterval != nullptr ? couponInterval : &quarterly, paymentDcc, stubType,
                     badDayConv, calendar, solved, nbSolved, record);
    if (curve == nullptr) ZelcdsErrLogFailed(routine);
    return curve;
}

namespace {

// Splits plan for solving tenor i (see ZelcdsTenorSplit).
void makeSplit(ZelcdsTenorPlan &plan, int i) {
    // Sorts the plan's survival slots into those settled before tenor i and those that move with
    // the trial rate, then finds where the loss and fee sums must start afresh. It has to run
    // before a TenorSolver is made for the tenor.
    ZelcdsTenorSplit &split = plan.split;
    // Assigning a fresh split drops the old lists and counters while its vectors go on drawing
    // from the same memory resource.
    split = ZelcdsTenorSplit(split.varying.get_allocator().resource());
    split.tenor = i;
    // With i = 2, a lookup that depends on point 1 is settled, while one that depends on point 2
    // changes with each trial.
    split.todayFixed = plan.slots[plan.todaySlot].at.depends < i;
    // A slot read for survival is fixed where it reads solved points only.
    auto isFixed = [&plan, &split, i](int k) {
        const ZelcdsSlot &s = plan.slots[k];
        // Survival is the factor at the slot's date divided by the factor at today's slot, so a
        // slot cannot be fixed while today's factor still moves.
        return s.readsSurvival && split.todayFixed && s.at.depends < i;
    };
    split.varying.reserve(plan.slots.size());
    split.fixed.reserve(plan.slots.size());
    for (int k = 0; k < static_cast<int>(plan.slots.size()); ++k) {
        const ZelcdsSlot &s = plan.slots[k];
        if (!s.readsSurvival) continue;
        if (isFixed(k)) {
            split.fixed.push_back(k);
            // The largest id among the fixed slots tells the solver how far the id-indexed scratch
            // arrays must reach.
            split.maxId = std::max(split.maxId, s.id);
        } else {
            split.varying.push_back(k);
            // Remembers a varying slot that falls on the protection end, so that an evaluation can
            // reuse its factor instead of looking it up again.
            if (s.date == plan.protectionEnd) split.endSlot = k;
        }
    }
    // Loss terms whose both ends are solved.
    if (!plan.lossIsZero) {
        // Term k spans slots k - 1 and k. With five loss slots of which 0 to 2 are fixed, lossFrom
        // stops at 2: terms 1 and 2 are summed once, and each evaluation starts at term 3.
        while (split.lossFrom + 1 < plan.lossSlots.size() &&
               isFixed(plan.lossSlots[split.lossFrom + 1]) && isFixed(plan.lossSlots[0]))
            ++split.lossFrom;
    }
    // The scan stops at the first paying period that varies, even if a later one is fixed, because
    // the terms must be added in their original order to round the same way. Periods that pay
    // nothing do not stop it.
    for (; split.feeFrom < plan.periods.size(); ++split.feeFrom) {
        const ZelcdsFeePeriod &p = plan.periods[split.feeFrom];
        if (p.paysNothing) continue;
        bool all = isFixed(p.survivalSlot);
        // With accrual on default, a period also reads survival at its start and at each of its
        // steps, so these must be fixed too.
        if (plan.accrualOnDefault) {
            all = all && isFixed(p.startSurvivalSlot);
            for (int k = p.firstStep; k < p.endStep; ++k) all = all && isFixed(plan.steps[k].slot);
        }
        if (!all) break;
    }
}

// The plans of the tenors whose plans are not kept (see ZelcdsBootstrapPlans):
// two in turn, each made from the tenor before's plan, whose storage the plan
// after next takes over.
class PassingPlans {
public:
    explicit PassingPlans(std::pmr::memory_resource *upstream)
        : arenas_{ZelcdsPlanArena(upstream), ZelcdsPlanArena(upstream)},
          plans_{ZelcdsTenorPlan(&arenas_[0]), ZelcdsTenorPlan(&arenas_[1])} {}
    // Tenor i's plan, empty; tenor i - 1's stays.
    ZelcdsTenorPlan &fresh(int i) {
        ZelcdsTenorPlan &plan = plans_[i % 2];
        ZelcdsPlanArena &arena = arenas_[i % 2];
        plan = ZelcdsTenorPlan(&arena);
        arena.recycle();
        return plan;
    }

private:
    ZelcdsPlanArena arenas_[2];  // before the plans: they outlive them
    ZelcdsTenorPlan plans_[2];
};

// One bootstrap tenor on its plan: the survival factors of solved points are
// looked up once, their terms summed once; an evaluation redoes only the
// dates that read the point being solved.
class TenorSolver {
public:
    // Does the work that is the same for every trial rate of the tenor: amounts, accrued interest,
    // fixed survival factors and the leading parts of both sums. The plan's split must already be
    // the one for tenor i. survival_ and amounts_ refer to the shared scratch, so another solver
    // made on the same state would overwrite this one's values.
    TenorSolver(const ZelcdsTenorPlan &plan, TCurve *credit, int i, double recovery, double coupon,
                ZelcdsBootstrapScratch &state)
        : plan_(plan), split_(plan.split), cc_(credit), i_(i), recovery_(recovery),
          survival_(state.survival), amounts_(state.amounts) {
        std::vector<ZelcdsFactor> &solved = state.solved;
        std::vector<char> &known = state.known;
        const ZelcdsTenorSplit &split = split_;
        // Every slot read is written below (fixed) or per evaluation (varying).
        if (survival_.size() < plan.slots.size()) survival_.resize(plan.slots.size());
        ZelcdsPlanAmounts(plan, coupon, &amounts_);
        accrued_ = ZelcdsPlanAccrued(plan, coupon);
        // When today's factor is not fixed, atFrom_ keeps its placeholder 1.0. That does no harm
        // here, since the split then has no fixed slots to divide by it.
        if (split.todayFixed) atFrom_ = discountAt(plan.slots[plan.todaySlot]);
        // solved and known are references to the vectors themselves, so they stay good if fit
        // makes the vectors grow.
        if (split.maxId >= 0) state.fit(split.maxId);
        for (int k : split.fixed) {
            const ZelcdsSlot &s = plan.slots[k];
            // The arrays are indexed by slot id and outlive this solver, so a factor worked out
            // for one tenor serves the later ones. That holds because a solved point's rate no
            // longer changes during the run.
            if (!known[s.id]) {
                const double value = discountAt(s) / atFrom_;
                solved[s.id] = ZelcdsFactor{value, std::log(value)};
                known[s.id] = 1;
            }
            survival_[k] = solved[s.id];
        }
        if (!plan.lossIsZero) {
            const size_t n = plan.lossSlots.size();
            std::vector<TDate> &dates = state.lossDates;
            std::vector<double> &partial = state.lossPartial;
            const TDate lossStart = plan.slots[plan.lossStartDiscount].date;
            // Terms [1, kept] are those of the last solved line, summed on solved points.
            size_t kept = 0;
            if (!dates.empty() && state.lossStart == lossStart) {
                // Matching slots are sought within the old line, the fixed part of the new line
                // and the part of the old sums that still stands. An old line of 8 slots with
                // lossFrom = 5 and lossValid = 4 gives min(8, 6, 5) = 5.
                const size_t limit =
                    std::min({dates.size(), split.lossFrom + 1, state.lossValid + 1});
                size_t same = 0;
                while (same < limit && dates[same] == plan.slots[plan.lossSlots[same]].date) ++same;
                // Five matching slots bound four terms, so kept is 4 and summing resumes at term 5
                // from partial[4]. The recovery rate is the same for all tenors of a run, which is
                // what lets the sums carry over.
                if (same > 0) kept = same - 1;
            }
            // Resizing leaves the leading entries as they were, so partial[kept] is still the old
            // sum. It must come before data() is taken, because growth can move the buffer.
            partial.resize(n);
            lossPrefix_ = kept > 0 ? partial[kept] : 0.0;
            if (kept < split.lossFrom)
                lossPrefix_ = lossSum(kept + 1, split.lossFrom + 1, lossPrefix_, partial.data());
            partial_ = partial.data();
            dates.resize(n);
            for (size_t k = 0; k < n; ++k) dates[k] = plan.slots[plan.lossSlots[k]].date;
            state.lossStart = lossStart;
            // Evaluations overwrite the running sums beyond lossFrom, so for now just the terms up
            // to there are recorded as valid; keep can raise the mark once the tenor is solved.
            state.lossValid = split.lossFrom;
        } else {
            // Without a loss line of its own, this tenor empties the recorded one, so the next
            // tenor sums its loss terms from the start.
            state.lossDates.clear();
            state.lossValid = 0;
        }
        // Unlike the loss sums, this one is made anew for each tenor, because its amounts depend
        // on the tenor's own coupon.
        feePrefix_ = feeSum(0, split.feeFrom, 0.0);
    }

    // False where the legs themselves must answer (they log what went wrong).
    bool value(double hazardRate, double *out) {
        // The trial rate goes into the shared curve before any lookup, and it stays there when the
        // function returns, whether or not a value was found.
        cc_->fArray[i_].fRate = hazardRate;
        // Today's factor has to be refreshed ahead of the loop below, since each survival factor
        // is divided by it.
        if (!split_.todayFixed) {
            const ZelcdsSlot &today = plan_.slots[plan_.todaySlot];
            atFrom_ = discountAt(today);
        }
        double endSurvival = 0.0;  // the discount factor the contingent leg checks
        // The mark is cleared before survival_ is touched and raised stage by stage, so after an
        // early return keep can tell which results belong to rate_.
        evaluated_ = Evaluated::None;
        for (int k : split_.varying) {
            const double discount = discountAt(plan_.slots[k]);
            // The check further down is on the discount factor itself, so it is caught before the
            // division by today's factor.
            if (k == split_.endSlot) endSurvival = discount;
            const double value = discount / atFrom_;
            survival_[k] = ZelcdsFactor{value, std::log(value)};
        }
        evaluated_ = Evaluated::Survival;
        rate_ = hazardRate;
        // A negative endSlot means that the protection end is not among the varying slots, so its
        // factor needs its own lookup.
        if (split_.endSlot < 0)
            endSurvival = discountAt(plan_.protectionEnd, plan_.protectionEndAt);
        // Large trial rates can get here: a continuous rate of 1e10 over 365 days gives
        // exp(-1e10), which underflows to zero.
        if (endSurvival == 0.0 || std::isnan(endSurvival)) return false;
        double loss = 0.0;
        if (!plan_.lossIsZero) {
            // Starts from the prefix and writes running sums from lossFrom + 1 on, leaving the
            // entries on solved points intact for the next evaluation.
            loss = lossSum(split_.lossFrom + 1, plan_.lossSlots.size(), lossPrefix_, partial_);
            evaluated_ = Evaluated::Loss;
        }
        const double contingent = loss * 1.0 / plan_.lossDivisor;
        if (std::isnan(contingent)) return false;

        double fee = 0.0;
        // Kind 1 contributes zero with no lookup and kind 0 is summed. Any other kind contributes
        // zero too, but still passes through the maturity check if the plan asks for it.
        if (plan_.feeKind != 1) {
            if (plan_.checkFeeMaturity) {
                const double s = discountAt(plan_.feeMaturity, plan_.feeMaturityAt);
                if (s == 0.0 || std::isnan(s)) return false;
            }
            if (plan_.feeKind == 0) {
                fee = feeSum(split_.feeFrom, plan_.periods.size(), feePrefix_) / plan_.feeDivisor;
                // The quotes are par on a clean basis, so accrued interest comes off the fee side
                // before the legs are compared.
                fee -= accrued_;
                if (std::isnan(fee)) return false;
            }
        }
        *out = contingent - fee;
        return true;
    }

    // Once the tenor's point is solved at rate: the last evaluation was made
    // there (the root search ends on the point it evaluated), so what it
    // computed on solved points stands for the tenors after it.
    void keep(double rate, ZelcdsBootstrapScratch &state) const {
        // The rates are compared bit for bit, because factors from a rate that differs even in the
        // last digit would not match the curve that later tenors read. Nothing is kept either
        // while today's factor depends on a point beyond i.
        if (evaluated_ == Evaluated::None || std::memcmp(&rate, &rate_, sizeof rate) != 0 ||
            plan_.slots[plan_.todaySlot].at.depends > i_)
            return;
        for (int k : split_.varying) {
            const ZelcdsSlot &s = plan_.slots[k];
            // Slots that read a point after i still rest on its placeholder spread, and slots with
            // a negative id have no place in the scratch arrays.
            if (s.at.depends > i_ || s.id < 0) continue;
            state.fit(s.id);
            state.solved[s.id] = survival_[k];
            state.known[s.id] = 1;
        }
        // The last evaluation may have stopped after the survival factors. Those are kept above,
        // while lossValid stays at the value the constructor gave it.
        if (evaluated_ != Evaluated::Loss) return;
        const auto &line = plan_.lossSlots;
        if (plan_.slots[line[0]].at.depends > i_) return;
        // Extends the valid stretch over slots that read no point after i: with lossFrom = 3 and
        // slots up to 6 settled by now, later tenors may reuse terms 1 to 6.
        size_t valid = split_.lossFrom;
        while (valid + 1 < line.size() && plan_.slots[line[valid + 1]].at.depends <= i_) ++valid;
        state.lossValid = valid;
    }

private:
    double discountAt(const ZelcdsSlot &s) const { return discountAt(s.date, s.at); }
    double discountAt(TDate date, const ZelcdsPointRef &at) const {
        return ZelcdsContinuousDiscountAt(cc_, at, date);
    }

    double lossSum(size_t from, size_t to, double sum, double *partial) const {
        return ZelcdsPlanLossSum(plan_, survival_.data(), recovery_, from, to, sum, partial);
    }
    double feeSum(size_t from, size_t to, double sum) const {
        return ZelcdsPlanFeeSum(plan_, survival_.data(), amounts_, from, to, sum);
    }

    // Plan and split are held by reference, so the plan must not move and its split must not be
    // remade while the solver is in use.
    const ZelcdsTenorPlan &plan_;
    const ZelcdsTenorSplit &split_;
    TCurve *cc_;
    int i_;
    double recovery_;
    double accrued_;  // FeeLegAI of the tenor's leg
    std::vector<ZelcdsFactor> &survival_;
    std::vector<ZelcdsPeriodAmount> &amounts_;
    double atFrom_ = 1.0;
    double lossPrefix_ = 0.0, feePrefix_ = 0.0;
    double *partial_ = nullptr;  // the loss line's running sums
    // What the last evaluation left in survival_ and partial_, and at which rate.
    enum class Evaluated { None, Survival, Loss } evaluated_ = Evaluated::None;
    double rate_ = 0.0;
};

// The legs of one tenor and their time lines, as the objective on the legs
// themselves needs them.
struct TenorLegs {
    // The legs stay null until made. CdsBootstrap tests fl to learn whether they exist already, so
    // that it adds just the lines.
    ZelcdsContingentLegPtr cl;
    ZelcdsCompactFeeLegPtr fl;
    ZelcdsDateListPtr contingentLine, feeLine;
    // Logs and gives false where a leg or a line cannot be made.
    bool make(TDate today, TDate protectionStart, TDate startDate, TDate endDate, TDate stepinDate,
              int payAccOnDefault, const TDateInterval *couponInterval, TStubMethod stubType,
              double couponRate, int paymentDcc, int badDayConv, const char *calendar,
              const TCurve *discountCurve, const TCurve *cc) {
        return makeLegs(protectionStart, startDate, endDate, payAccOnDefault, couponInterval,
                        stubType, couponRate, paymentDcc, badDayConv, calendar) &&
               makeLines(today, stepinDate, discountCurve, cc);
    }
    bool makeLegs(TDate protectionStart, TDate startDate, TDate endDate, int payAccOnDefault,
                  const TDateInterval *couponInterval, TStubMethod stubType, double couponRate,
                  int paymentDcc, int badDayConv, const char *calendar) {
        cl.reset(ZelcdsCdsContingentLegMake(protectionStart, endDate, 1.0));
        if (cl != nullptr)
            fl = ZelcdsCdsFeeLegMakeCompact(startDate, endDate, payAccOnDefault, couponInterval,
                                            stubType, 1.0, couponRate, paymentDcc, badDayConv,
                                            calendar);
        // The fee leg is tried only once the contingent leg exists, so this one test covers both.
        return fl != nullptr;
    }
    bool makeLines(TDate today, TDate stepinDate, const TCurve *discountCurve, const TCurve *cc) {
        TDateList *contingent = nullptr;
        TDateList *fee = nullptr;
        const bool ok = ZelcdsContingentLegTimeLine(cl.get(), today, stepinDate, discountCurve, cc,
                                                    &contingent) == SUCCESS &&
                        ZelcdsFeeLegTimeLine(fl.get(), discountCurve, cc, &fee) == SUCCESS;
        // The guards take both lists whatever the outcome, so a contingent line already made is
        // freed when the fee line fails.
        contingentLine.reset(contingent);
        feeLine.reset(fee);
        return ok;
    }
};

// What an objective on plan alone reads: every slot's discount factor and
// survival factor (a pay date's too, to be safe), the maturity checks, and
// the divisors as of cash settlement.
ZelcdsSolvedTenor planReads(const ZelcdsTenorPlan &plan, double rate, TDate today,
                            TDate stepinDate, TDate cashSettleDate) {
    ZelcdsSolvedTenor r{rate, std::max(plan.protectionEndAt.depends, plan.feeMaturityAt.depends),
                        std::max({today, stepinDate, cashSettleDate})};
    for (const ZelcdsSlot &s : plan.slots) {
        r.creditPoint = std::max(r.creditPoint, s.at.depends);
        r.lastDiscount = std::max(r.lastDiscount, s.date);
    }
    return r;
}

// What the root finder hands back to fastPointFunction through its untyped context pointer: the
// solver, plus what is needed to fall back on the legs. legsMade limits the fallback's set-up to
// once per tenor, however many trials need it.
template <class MakeLegs>
struct FastObjective {
    TenorSolver *solver;
    TCdsBootstrapContext legsContext;
    MakeLegs *makeLegs;  // fills legsContext on first need
    bool legsMade;
};

// Tries the plan first and values the legs in full where the solver declines. The template
// arguments here and on the objective must agree, because the cast from void * is unchecked.
template <class MakeLegs>
int fastPointFunction(double hazardRate, void *context, double *value) {
    auto *f = static_cast<FastObjective<MakeLegs> *>(context);
    if (f->solver->value(hazardRate, value)) return SUCCESS;
    if (!f->legsMade) {
        // Logged under the legs' own function name, so a failed set-up reads the same as a failed
        // valuation.
        if (!(*f->makeLegs)(f->legsContext)) return ZelcdsErrLogFailed("cdsBootstrapPointFunction");
        f->legsMade = true;
    }
    return cdsBootstrapPointFunction(hazardRate, &f->legsContext, value);
}

}  // namespace

TCurve *CdsBootstrap(TDate today, const TCurve *discountCurve, TDate startDate, TDate stepinDate,
                     TDate cashSettleDate, int nbDate, const TDate *endDates,
                     const double *couponRates, double recoveryRate, int payAccOnDefault,
                     const TDateInterval *couponInterval, int paymentDcc, TStubMethod stubType,
                     int badDayConv, const char *calendar) {
    ZelcdsRunContext context(ZelcdsRunContext::Use::OneBootstrap);
    return CdsBootstrap(&context, today, discountCurve, startDate, stepinDate, cashSettleDate,
                        nbDate, endDates, couponRates, recoveryRate, payAccOnDefault,
                        couponInterval, paymentDcc, stubType, badDayConv, calendar);
}

TCurve *CdsBootstrap(ZelcdsRunContext *context, TDate today, const TCurve *discountCurve,
                     TDate startDate, TDate stepinDate, TDate cashSettleDate, int nbDate,
                     const TDate *endDates, const double *couponRates, double recoveryRate,
                     int payAccOnDefault, const TDateInterval *couponInterval, int paymentDcc,
                     TStubMethod stubType, int badDayConv, const char *calendar,
                     const ZelcdsSolvedTenor *solved, int nbSolved,
                     std::vector<ZelcdsSolvedTenor> *record) {
    static const char routine[] = "CdsBootstrap";
    ZelcdsCurvePtr cc(ZelcdsMakeTCurve(today, endDates, couponRates, nbDate, RATE_BASIS_CONTINUOUS,
                                       DCC_ACTUAL_365F));
    if (cc == nullptr) return ZelcdsErrLogFailedNull(routine);
    // A zero end date cuts the curve short; every tenor needs its own point.
    if (!ZELCDS_REQUIRE(cc->fNumItems == nbDate)) return ZelcdsErrLogFailedNull(routine);
    // Plans need quiet lookups on both curves; the credit curve's placeholders
    // are its spreads, which its lookups only read where they are finite.
    // The continuous copy's factors are the curve's own, so a memo of the
    // curve (shared with the run's prices on it) serves where its lookups are
    // quiet.
    ZelcdsFactorMemo *curveMemo = context->factors(discountCurve, today);
    bool copyFailed = false;
    const TCurve *discountCopy = context->continuousCopy(discountCurve, &copyFailed, curveMemo);
    if (copyFailed) return ZelcdsErrLogFailedNull(routine);
    if (discountCopy != nullptr) discountCurve = discountCopy;
    const TDate protectionStart = std::max(startDate, today);
    ZelcdsFactorMemo *discount =
        curveMemo != nullptr ? curveMemo : context->factors(discountCurve, today);
    ZelcdsBootstrapPlans *plans = nullptr;
    if (discount != nullptr && calendar != nullptr) {
        const TDateInterval quarterly = {3, 'M', 0};
        ZelcdsRunContext::BootstrapKey key{today,
                                           startDate,
                                           stepinDate,
                                           cashSettleDate,
                                           std::vector<TDate>(endDates, endDates + nbDate),
                                           payAccOnDefault,
                                           couponInterval != nullptr ? *couponInterval : quarterly,
                                           paymentDcc,
                                           stubType,
                                           badDayConv,
                                           calendar,
                                           discount};
        plans = &context->bootstrapPlans(key, discountCurve);
    }
    // On strictly increasing dates the forward check's lookups find each
    // point itself, whose discount factor is that of its own rate.
    bool increasing = true;
    for (int i = 0; i < nbDate; ++i)
        increasing = increasing && cc->fArray[i].fDate == endDates[i] &&
                     (i == 0 || endDates[i] > endDates[i - 1]);
    auto pointDiscount = [&](int j) {
        return std::exp(-(endDates[j] - cc->fValueDate) / 365.0 * cc->fArray[j].fRate);
    };
    double atPrevious = 0.0;  // pointDiscount(i - 1)
    ZelcdsBootstrapScratch &state = context->bootstrapScratch();
    state.start();
    const size_t keptBudget =
        context->keepsPlans() ? ZelcdsBootstrapPlans::kKeptBytesPerTenor * nbDate : 0;
    std::optional<PassingPlans> passing;
    const ZelcdsTenorPlan *previous = nullptr;  // the plan tenor i - 1 was solved on

    // Tenors given as solved; kept plans are made in tenor order, so a
    // set-up's run starts where its plans end.
    int first = solved != nullptr ? std::clamp(nbSolved, 0, nbDate) : 0;
    if (plans != nullptr && !plans->full)
        first = std::min(first, static_cast<int>(plans->tenors.size()));
    if (record != nullptr) record->assign(solved, solved + first);
    for (int i = 0; i < first; ++i) cc->fArray[i].fRate = solved[i].rate;
    if (first > 0 && increasing) atPrevious = pointDiscount(first - 1);

    for (int i = first; i < nbDate; ++i) {
        ZelcdsTenorPlan *plan = plans != nullptr && i < static_cast<int>(plans->tenors.size())
                                    ? &plans->tenors[i]
                                    : nullptr;
        TenorLegs legs;
        auto makeLegs = [&] {
            return legs.make(today, protectionStart, startDate, endDates[i], stepinDate,
                             payAccOnDefault, couponInterval, stubType, couponRates[i], paymentDcc,
                             badDayConv, calendar, discountCurve, cc.get());
        };
        const bool newPlan = plan == nullptr && plans != nullptr;
        const bool legsFirst = plan == nullptr || !plan->usable;
        // A new plan reads the legs (made, as always, before the tenor is solved)
        // and lines of its own; the legs' lines are made where it cannot serve.
        if (newPlan) {
            if (!legs.makeLegs(protectionStart, startDate, endDates[i], payAccOnDefault,
                               couponInterval, stubType, couponRates[i], paymentDcc, badDayConv,
                               calendar)) {
                return ZelcdsErrLogFailedNull(routine);
            }
            ZelcdsPlanScratch &scratch = context->planScratch();
            std::vector<TDate> &lossDates = scratch.lossDates, &feeDates = scratch.feeDates;
            ZelcdsLegLines(today, stepinDate, legs.cl.get(), legs.fl.get(), discountCurve, cc.get(),
                           &lossDates, &feeDates,
                           context->pointDates(discount, discountCurve, cc.get()));
            TDateList lossList{static_cast<int>(lossDates.size()), lossDates.data()};
            TDateList feeList{static_cast<int>(feeDates.size()), feeDates.data()};
            // The previous tenor's leg begins this one's.
            scratch.bases.assign(1, previous);
            // Every earlier tenor's plan is kept unless the set-up is full.
            const bool keep = !plans->full && plans->keptBytes < keptBudget;
            if (keep) {
                // Plans point at the plans they extend: they must not move.
                if (plans->tenors.empty()) plans->tenors.reserve(nbDate);
                plan = &plans->tenors.emplace_back(context->planStorage());
            } else {
                plans->full = true;
                if (!passing) passing.emplace(context->storage());
                plan = &passing->fresh(i);
            }
            ZelcdsBuildTenorPlan(*plan, today, stepinDate, cashSettleDate, stepinDate,
                                 discountCurve, *discount, cc.get(), legs.cl.get(), legs.fl.get(),
                                 lossDates.empty() ? nullptr : &lossList,
                                 feeDates.empty() ? nullptr : &feeList, scratch.index,
                                 scratch.bases);
            plans->number(*plan);
            if (keep) plans->keptBytes += plan->tableBytes();
            if (!plan->usable && !legs.makeLines(today, stepinDate, discountCurve, cc.get())) {
                return ZelcdsErrLogFailedNull(routine);
            }
        } else if (legsFirst && !makeLegs()) {
            return ZelcdsErrLogFailedNull(routine);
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
        std::optional<TenorSolver> solver;
        bool byLegs = true;  // the objective went by the legs at least once
        if (plan != nullptr && plan->usable) {
            if (plan->split.tenor != i) makeSplit(*plan, i);
            solver.emplace(*plan, cc.get(), i, recoveryRate, couponRates[i], state);
            auto legsOnNeed = [&](TCdsBootstrapContext &c) {
                // A new plan's tenor has its legs already and lacks only their lines.
                const bool made = legs.fl != nullptr
                                      ? legs.makeLines(today, stepinDate, discountCurve, cc.get())
                                      : makeLegs();
                if (!made) return false;
                c.contingentLeg = legs.cl.get();
                c.feeLeg = legs.fl.get();
                c.contingentTimeLine = legs.contingentLine.get();
                c.feeTimeLine = legs.feeLine.get();
                return true;
            };
            using Objective = FastObjective<decltype(legsOnNeed)>;
            Objective objective{&*solver, legsContext, &legsOnNeed, false};
            found = ZelcdsRootFindBrent(fastPointFunction<decltype(legsOnNeed)>, &objective,
                                        kHazardLow, kHazardHigh, kMaxIterations, guess,
                                        kInitialStep, kInitialDerivative, kHazardAccuracy,
                                        kValueAccuracy, &hazardRate);
            byLegs = objective.legsMade;
        } else {
            found = ZelcdsRootFindBrent(cdsBootstrapPointFunction, &legsContext, kHazardLow,
                                        kHazardHigh, kMaxIterations, guess, kInitialStep,
                                        kInitialDerivative, kHazardAccuracy, kValueAccuracy,
                                        &hazardRate);
        }
        if (found != SUCCESS) {
            ZelcdsErrLog("%s: Could not add CDS maturity %s spread %.2fbp\n", routine,
                         ZelcdsFormatDate(endDates[i]), couponRates[i] * 10000.0);
            return ZelcdsErrLogFailedNull(routine);
        }
        cc->fArray[i].fRate = hazardRate;
        if (solver) solver->keep(hazardRate, state);
        const double atPoint = increasing ? pointDiscount(i) : 0.0;
        if (i >= 1 && (increasing ? atPoint / atPrevious
                                  : ZelcdsForwardDiscountFactor(cc.get(), endDates[i - 1],
                                                                endDates[i])) > 1.0) {
            ZelcdsErrLog("%s: Negative forward hazard rate at maturity %s with spread %.2fbp\n",
                         routine, ZelcdsFormatDate(endDates[i]), couponRates[i] * 10000.0);
            return ZelcdsErrLogFailedNull(routine);
        }
        atPrevious = atPoint;  // point i is solved: its factor stays
        previous = plan;
        if (record != nullptr)
            record->push_back(byLegs ? ZelcdsSolvedTenor{hazardRate, INT_MAX, INT_MAX}
                                     : planReads(*plan, hazardRate, today, stepinDate,
                                                 cashSettleDate));
    }
    if (CreditCurveConvertRateType(cc.get(), RATE_BASIS_ANNUAL) != SUCCESS)
        return ZelcdsErrLogFailedNull(routine);
    return cc.release();
}

// The objective on the legs themselves: sets point i of the curve to the trial rate and values
// both legs in full. Zero means the spread is par, and a positive value means that protection is
// worth more than the premiums. On failure *value is left untouched.
int cdsBootstrapPointFunction(double hazardRate, void *context, double *value) {
    static const char routine[] = "cdsBootstrapPointFunction";
    const auto *ctx = static_cast<const TCdsBootstrapContext *>(context);
    TCurve *cc = ctx->creditCurve;
    cc->fArray[ctx->i].fRate = hazardRate;
    const TDate today = cc->fValueDate;
    double contingent = 0.0;
    double fee = 0.0;
    if (ZelcdsContingentLegPVWithTimeLine(
            ctx->contingentLeg, today, ctx->cashSettleDate, ctx->stepinDate, ctx->discountCurve, cc,
            ctx->recoveryRate, ctx->contingentTimeLine, &contingent) != SUCCESS ||
        ZelcdsFeeLegPVWithTimeLine(ctx->feeLeg, today, ctx->stepinDate, ctx->cashSettleDate,
                                   ctx->discountCurve, cc, 1, ctx->feeTimeLine, &fee) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *value = contingent - fee;
    return SUCCESS;
}

// Converts every point in place on Actual/365F: a continuous 0.02 becomes exp(0.02) - 1, about
// 0.020201, on an annual basis. A curve already on the requested basis is left alone.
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
    // Updated after the loop, since each conversion reads the old basis from this field.
    cc->fRateBasis = newBasis;
    return SUCCESS;
}
