// creditcurve.h -- the hazard-rate credit curve as an immutable, shareable value.
//
// A CreditCurve owns one library TCurve bootstrapped from par spreads on a
// RateCurve (which it keeps, shared), with the contract part of a
// Conventions (the rate curve's unless given): step-in and cash settlement
// by their lags on the contract calendar, the coupon interval and day count
// with a short front stub, following bad-day rule for coupon dates, accrual
// paid on default, as build_credit_spread_par_curve has them.  "today" is the
// rate curve's valueDate().  Prices and par spreads on the curve use the
// same contract conventions.
//
// Recovery retry, as that routine has it: when the bootstrap fails, the
// recovery rate is lowered by 0.01 and the bootstrap tried again, down to 0
// and for at most 100 attempts.  recovery() is the rate asked for (and the
// one prices use, as the all-in-one runs price); recoveryUsed() the rate the
// curve was bootstrapped with.
//
// Unlike that routine, building prints nothing, writes no file, and does not
// switch logging on.  Copies share the record; every const member is safe to
// call from many threads at once.
#ifndef NURV_ENGINE_CREDITCURVE_H
#define NURV_ENGINE_CREDITCURVE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/contract.h"
#include "engine/conventions.h"
#include "engine/error.h"
#include "engine/ratecurve.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

namespace nurv::engine {

struct FastCurve;
namespace detail {
struct ExactCurve;
}

class CreditCurve {
public:
    // spreads[i] (decimals, finite) is the par spread of the contract from
    // effectiveDate to endDates[i]; at least one, end dates strictly
    // increasing; effectiveDate > 0; 0 <= recovery < 1.  Bad input gives
    // Kind::InvalidArgument before any work; a bootstrap that fails at every
    // recovery tried gives Kind::CurveBuild with the library's lines.
    // contract: the contract conventions; null takes the rate curve's.
    // context (optional, the calling thread's) lets many builds on the same
    // dates share their legs' geometry; the curve is the same to the bit.
    static Expected<CreditCurve> build(const RateCurve &rateCurve, TDate effectiveDate,
                                       std::vector<double> spreads, std::vector<TDate> endDates,
                                       double recovery, const Conventions *contract = nullptr,
                                       ZelcdsRunContext *context = nullptr);

    const RateCurve &rateCurve() const;
    TDate valueDate() const;  // rateCurve().valueDate()
    TDate effectiveDate() const;
    const std::vector<double> &spreads() const;
    const std::vector<TDate> &endDates() const;
    double recovery() const;      // asked for
    double recoveryUsed() const;  // bootstrapped with; below recovery() after a retry
    bool recoveryFellBack() const { return recoveryUsed() != recovery(); }
    // The library's lines of the failed attempts before the one that
    // succeeded (empty when the first attempt did).
    const std::string &fallbackLog() const;
    // The library record; owned by this value (and its copies), never null.
    const TCurve *curve() const;

    // The contract conventions the curve was built with, and prices on it use.
    const Conventions &conventions() const;
    const detail::ContractTerms &contractTerms() const;
    // Step-in and cash settlement of contracts priced today on this curve.
    const detail::ContractDates &contractDates() const;

    // Survival probability from today to date; 1 - survival; and the forward
    // hazard rate (continuous, ACT/365F) of the segment that ends on date:
    // constant on each (previous point, point], so at a point date it is the
    // rate that point's quote determined (from the day after, the next one's).
    Expected<double> survival(TDate date) const;
    Expected<double> defaultProbability(TDate date) const;
    Expected<double> hazardRate(TDate date) const;
    Status survival(const TDate *dates, std::size_t n, double *out) const;
    Status defaultProbability(const TDate *dates, std::size_t n, double *out) const;
    Status hazardRate(const TDate *dates, std::size_t n, double *out) const;

    // Par spreads of contracts from effectiveDate() to each end date: the
    // coupon at which the contract's clean value at the cash-settlement date
    // is zero (the identity the bootstrap solves), with the price routine's
    // conventions and recovery().  At a quoted end date this is the quote, to
    // the bootstrap's accuracy, unless the recovery fell back.
    Expected<std::vector<double>> parSpreads(const std::vector<TDate> &endDates) const;
    Status parSpreads(const TDate *endDates, std::size_t n, double *out) const;

    // The par spreads as calculate_cds_par_spread gives them (and the
    // all-in-one run lays them out): ZelcdsCdsParSpreads from startDate, both
    // legs valued as of the step-in date.  Because the clean fee leg deducts
    // undiscounted accrued, these differ from parSpreads() by about 1e-6
    // relative; use them where the all-in-one's numbers are wanted.
    Status libraryParSpreads(TDate startDate, const TDate *endDates, std::size_t n,
                             double *out) const;

    // At each point date, hazardRate() there.
    std::vector<CurvePoint> points() const;

    // Rebuilt from the stored quotes with one input changed.  rebuiltOn takes
    // today from the new rate curve (a value-date shift: rebuild the rate
    // curve with RateCurve::withValueDate, then the credit curve on it).
    Expected<CreditCurve> withSpreads(std::vector<double> spreads,
                                      ZelcdsRunContext *context = nullptr) const;
    Expected<CreditCurve> withRecovery(double recovery, ZelcdsRunContext *context = nullptr) const;
    Expected<CreditCurve> rebuiltOn(const RateCurve &rateCurve,
                                    ZelcdsRunContext *context = nullptr) const;

    // The curve as the fast prices read it, made on first use and kept.
    const FastCurve &fast() const;
    // The curve as the exact prices from a kept plan read it, made on first use and kept.
    const detail::ExactCurve &exact() const;

    // How many leading tenors a rebuild of this curve on this rate curve and
    // these spreads (the rest as stored) would solve to the very rates this
    // one has: those whose bootstrap read no changed quote (nor a later
    // quote standing in for its point) and no discount factor that a changed
    // rate point moves.  withSpreads and rebuiltOn take those over on a run.
    int reusableTenors(const RateCurve &rateCurve, const std::vector<double> &spreads) const;

    struct State;

private:
    static Expected<CreditCurve> make(const RateCurve &rateCurve, TDate effectiveDate,
                                      std::vector<double> spreads, std::vector<TDate> endDates,
                                      double recovery,
                                      std::shared_ptr<const detail::Contract> contract,
                                      ZelcdsRunContext *context, const State *solvedFrom = nullptr,
                                      int reusable = 0);
    explicit CreditCurve(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

}  // namespace nurv::engine

#endif
