// trademeasures.h -- one trade's measures in currency from its unit prices.
//
// Internal to the engine: risk() and the book both end here, so that a
// book's value is the single trade's bit for bit.  Every expression is the
// all-in-one run's, operation for operation; do not regroup them.
#ifndef NURV_ENGINE_TRADEMEASURES_H
#define NURV_ENGINE_TRADEMEASURES_H

#include <initializer_list>
#include <optional>
#include <string>

#include "engine/cds.h"
#include "engine/detail.h"

namespace nurv::engine::detail {

// The notional and the side's sign s (-1 buyer, +1 seller) of one trade,
// applied to its buyer's unit prices P (dirty) and Pc (clean).
struct TradeScale {
    double N, s;

    explicit TradeScale(const Cds &cds) : N(cds.notional), s(sideSign(cds.side)) {}

    double dirty(double P) const { return -P * N * s; }
    double clean(double Pc) const { return -Pc * N * s; }
    double accrued(double P, double Pc) const { return (Pc - P) * N; }
    // cs01, dv01, rec01 and every bucket: the base price less the bumped one.
    double sensitivity(double P0, double Pbumped) const { return (P0 - Pbumped) * N * s; }
    // What the side receives when the buyer pays `amount` per unit notional.
    double paid(double amount) const { return amount * N * s; }
    // The next day's dirty value and the coupon cash paid meanwhile, less today's
    // value: a coupon that leaves the value comes back as cash.
    double theta(double P0, double Pnext, double cash) const {
        return dirty(Pnext) + paid(cash) - dirty(P0);
    }
    // The buyer's identity (1 - R)·N - accrued - buyer's dirty, negated for the seller.
    double jtd(double P0, double Pc0, double R) const {
        const double buyerDirty = -P0 * N * sideSign(Side::Buy);
        return -s * ((1.0 - R) * N - accrued(P0, Pc0) - buyerDirty);
    }
};

// A measure that is no finite number never leaves as one.  With finite unit
// prices only the notional can have overflowed, so the message says which.
inline std::optional<Error> notFinite(const std::string &measure, double value, double notional,
                                      std::initializer_list<double> unitPrices) {
    if (std::isfinite(value)) return std::nullopt;
    std::string why = "the notional " + formatNumber(notional) + " overflows it";
    for (double p : unitPrices)
        if (!std::isfinite(p)) {
            why = "the curves give a unit price of " + formatNumber(p);
            break;
        }
    return Error{Error::Kind::Pricing,
                 measure + ": " + formatNumber(value) + " is not finite; " + why};
}
// The same where the prices behind the number are not at hand.
inline std::optional<Error> notFinite(const std::string &measure, double value) {
    if (std::isfinite(value)) return std::nullopt;
    return Error{Error::Kind::Pricing, measure + ": " + formatNumber(value) + " is not finite"};
}

}  // namespace nurv::engine::detail

#endif
