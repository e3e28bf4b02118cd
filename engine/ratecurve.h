// ratecurve.h -- the interest-rate zero curve as an immutable, shareable value.
//
// A RateCurve owns one library TCurve bootstrapped from a ladder of deposits
// then swaps, and keeps the quotes and dates it was built from, so that bumped
// or shifted copies can be rebuilt the same way.  Copies share the record;
// every const member is safe to call from many threads at once.
//
// Date rule (Instruments::DepositsThenSwaps).  The curve's own time zero is
// the value date moved by the spot lag and adjusted by the bad-day rule.  The
// deposits' maturities and the first swap's pass as given; every later swap
// maturity is adjusted by the bad-day rule under the calendar.  With 6
// deposits and 9 swaps this is exactly BuildExampleZeroCurve; for other ladders the boundary moves with the
// deposit count (index `deposits` is the last unadjusted one).
//
// Tenor ladders count each tenor from the value date itself (not from the
// spot date), as build_zero_interest_rate_curve counts them; the resulting
// dates then follow the rule above.
//
// Date rule (Instruments::Overnight).  Time zero is the spot date; tenors
// count from it; an instrument whose maturity, rolled by the bad-day rule,
// falls within a year of spot is a deposit (rolled maturity), every later one
// a swap whose unadjusted maturity the swap stage rolls and schedules from.
//
// A curve a desk brings (fromZeroRates, fromDiscountFactors) is no ladder:
// its points are the given dates with their continuous ACT/365F zero rates
// from the value date, which is also its time zero, and the library's lookup
// interpolates them (flat forwards between nodes).
#ifndef NURV_ENGINE_RATECURVE_H
#define NURV_ENGINE_RATECURVE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/conventions.h"
#include "engine/error.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

namespace nurv::engine {

struct FastCurve;

namespace detail {
struct Contract;
}

// The rate-curve part of a Conventions is what the ladder is built with; the
// contract part travels with the curve to the credit curves built on it.
using RateConventions = Conventions;

// Under Instruments::Overnight the deposit count follows from the maturities.
inline constexpr int kDerivedDeposits = -1;

// One point of a library curve: its date and its rate in the curve's own
// basis (annual compounding, ACT/365F, for both curve kinds).
struct CurvePoint {
    TDate date;
    double rate;
};

class RateCurve {
public:
    // rates[i] (decimals) has maturity maturities[i]; the first `deposits`
    // entries are deposits, the rest swaps (under Instruments::Overnight
    // `deposits` is kDerivedDeposits or the derived count).  At least one instrument, dates
    // strictly increasing and after valueDate, 1 <= deposits <= count, every
    // rate finite.  Bad input gives Kind::InvalidArgument before any work; a
    // failed bootstrap Kind::CurveBuild with the library's lines.
    static Expected<RateCurve> build(TDate valueDate, std::vector<double> rates,
                                     std::vector<TDate> maturities, int deposits = 6,
                                     const RateConventions &conventions = {});

    // The same with tenor texts ("1M", "2Y", ...) counted from valueDate.
    static Expected<RateCurve> fromTenors(TDate valueDate, std::vector<double> rates,
                                          const std::vector<std::string> &tenors, int deposits = 6,
                                          const RateConventions &conventions = {});

    // A curve through continuous ACT/365F zero rates (as zeroRate() reports
    // them) or discount factors from valueDate at dates strictly after it.
    // Bad input gives Kind::InvalidArgument.  The factors become zero rates
    // -ln(D)·365/days, which rates() then reports and withRates() bumps.
    static Expected<RateCurve> fromZeroRates(TDate valueDate, std::vector<TDate> dates,
                                             std::vector<double> rates,
                                             const Conventions &conventions = {});
    static Expected<RateCurve> fromDiscountFactors(TDate valueDate, std::vector<TDate> dates,
                                                   const std::vector<double> &discountFactors,
                                                   const Conventions &conventions = {});

    // The market's date ("today"): what the credit curve and prices take as today.
    TDate valueDate() const;
    // The curve's time zero: valueDate moved by the spot lag and adjusted.
    TDate spotDate() const;
    // The library record; owned by this value (and its copies), never null.
    const TCurve *curve() const;

    // The inputs, as given (maturities before any adjustment; for a tenor
    // ladder the counted dates, and the tenors themselves in tenors()).
    const std::vector<double> &rates() const;
    const std::vector<TDate> &maturities() const;
    const std::vector<std::string> &tenors() const;  // empty unless built from tenors
    int deposits() const;  // 0 for a curve through zero rates
    const RateConventions &conventions() const;
    bool isZeroCurve() const;  // built through given points, not bootstrapped
    // The conventions with their contract terms parsed, for credit curves.
    const std::shared_ptr<const detail::Contract> &contract() const;

    // Discount factor from spotDate() to date, and the continuously
    // compounded ACT/365F zero rate to date, as the pricing routines read them.
    Expected<double> discount(TDate date) const;
    Expected<double> zeroRate(TDate date) const;
    // The same at n dates into out[0..n-1]; out is untouched past a failure.
    Status discount(const TDate *dates, std::size_t n, double *out) const;
    Status zeroRate(const TDate *dates, std::size_t n, double *out) const;

    std::vector<CurvePoint> points() const;

    // Rebuilt from the same dates and conventions with other rates (same count).
    // context (optional, the calling thread's run) lets the rebuilds of one
    // run share their swap dates; the curve is the same to the bit.
    Expected<RateCurve> withRates(std::vector<double> rates,
                                  ZelcdsRunContext *context = nullptr) const;
    // Rebuilt from the same quotes and maturity dates with another value date
    // (the dates are kept, not recounted, also for a tenor ladder, whose
    // copy then has no tenors()).
    Expected<RateCurve> withValueDate(TDate valueDate, ZelcdsRunContext *context = nullptr) const;

    // The curve as the fast prices read it, made on first use and kept.
    const FastCurve &fast() const;

    struct State;  // the shared, immutable inputs and record

private:
    using Contract = std::shared_ptr<const detail::Contract>;
    static Expected<RateCurve> make(TDate valueDate, std::vector<double> rates,
                                    std::vector<TDate> maturities, std::vector<std::string> tenors,
                                    int deposits, Contract contract,
                                    ZelcdsRunContext *context = nullptr);
    static Expected<RateCurve> makeZero(TDate valueDate, std::vector<TDate> dates,
                                        std::vector<double> rates, Contract contract);
    explicit RateCurve(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

}  // namespace nurv::engine

#endif
