// cds.h -- a single-name CDS contract and its value on built curves.
//
// The contract conventions are those of calculate_cds_price: step-in
// today + 1D, value (cash-settlement) date today + 3D modified following,
// Act/360 quarterly fee with a front stub, following bad-day rule, calendar
// "None", accrual paid on default; today is the curves' value date and the
// recovery is the credit curve's recovery() (asked for).  The results equal
// the all-in-one run's headline entries 0-2 bit for bit on the same inputs.
#ifndef NURV_ENGINE_CDS_H
#define NURV_ENGINE_CDS_H

#include "engine/creditcurve.h"
#include "engine/error.h"
#include "engine/ratecurve.h"
#include "engine/valueplan.h"
#include "nurv/types.h"

class ZelcdsRunContext;

namespace nurv::engine {

enum class Side { Buy, Sell };  // protection buyer or seller

struct Cds {
    TDate maturity;
    TDate accrualStart;
    double couponBps;  // running coupon in basis points
    double notional;
    Side side;
    // The legs' plan of its last value(), for the next (see valueplan.h).
    detail::PlanSlot plan{};
};

// -1 for the protection buyer, +1 for the seller: the sign the values carry.
inline double sideSign(Side side) { return side == Side::Buy ? -1.0 : 1.0; }

// The library's upfront prices per unit notional, protection buyer's view
// (contingent leg minus fee leg) as of the value date: what measures combine.
struct UnitPrices {
    double dirty;  // isPriceClean 0
    double clean;  // isPriceClean 1
};

// In currency, with the side's sign: dirty = -P·N·s, clean = -Pc·N·s,
// accrued = (Pc - P)·N.
struct Valuation {
    double dirty;
    double clean;
    double accrued;
};

// Bad contract terms (non-finite coupon or notional, maturity before the
// accrual start, dates <= 0) or curves of different value dates give
// Kind::InvalidArgument before any work; a library failure Kind::Pricing.
// context (optional, the calling thread's) lets prices of many names on the
// same terms share their legs' plan, and a clean price after the dirty one
// costs a subtraction; the prices are the same to the bit.
Expected<UnitPrices> unitPrices(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve,
                                ZelcdsRunContext *context = nullptr);
// One price only (isPriceClean as given), for measures that need just one.
Expected<double> unitPrice(const Cds &cds, const RateCurve &rateCurve,
                           const CreditCurve &creditCurve, bool clean,
                           ZelcdsRunContext *context = nullptr);

// Without a context, the legs' plan is the one cds keeps from its last value()
// where that was made for these terms and curves (see valueplan.h).
Expected<Valuation> value(const Cds &cds, const RateCurve &rateCurve,
                          const CreditCurve &creditCurve, ZelcdsRunContext *context = nullptr);
// The values of unit prices, or which of them is not finite.
Expected<Valuation> valuation(const Cds &cds, const UnitPrices &prices);
// On the rate curve the credit curve was built on.
Expected<Valuation> value(const Cds &cds, const CreditCurve &creditCurve);

}  // namespace nurv::engine

#endif
