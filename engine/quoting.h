// quoting.h -- the quoting convention between a quoted spread and points upfront.
//
// A quoted spread S stands for the flat credit curve F(S): the credit-curve
// bootstrap's conventions with the one tenor of the contract's maturity, at
// the quoting recovery, with no recovery retry.  Points upfront U(S) are the
// contract's clean price per unit notional on F(S), as of the cash-settlement
// date; the quoted spread of an upfront is the S >= 0 with U(S) = U, solved
// by the library's root finder between 0 and 10 (or the highest spread below
// 10 that has a flat curve, where 10 has none).
#ifndef NURV_ENGINE_QUOTING_H
#define NURV_ENGINE_QUOTING_H

#include "engine/cds.h"
#include "engine/error.h"
#include "engine/ratecurve.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

class ZelcdsRunContext;

namespace nurv::engine {

struct QuoteTerms {
    TDate today;              // of the contract: the rate curve's value date
    const TCurve *rateCurve;  // not owned
    TDate maturity;
    TDate accrualStart;
    double couponBps;
    double recovery = 0.4;  // the quoting recovery
    // The calling thread's run (optional): the flat curves of one call share
    // their plan; the values are the same to the bit.
    ZelcdsRunContext *context = nullptr;
};

// U(spread), per unit notional; the protection buyer's clean value.
Expected<double> pointsUpfront(double spread, const QuoteTerms &terms);

// The dirty and clean prices per unit notional (the buyer's, as of the
// cash-settlement date) on the flat curve of spread; clean is U(spread).
Expected<UnitPrices> flatCurvePrices(double spread, const QuoteTerms &terms);

// S(upfront).  An upfront outside the closed interval between U(0) and U(10)
// (U at that highest spread) is refused, even where a non-monotone U has a
// root there.
Expected<double> quotedSpread(double upfront, const QuoteTerms &terms);

// The same on an engine rate curve, whose value date is today.
inline Expected<double> pointsUpfront(double spread, const RateCurve &rateCurve, TDate maturity,
                                      TDate accrualStart, double couponBps, double recovery = 0.4) {
    return pointsUpfront(spread, QuoteTerms{rateCurve.valueDate(), rateCurve.curve(), maturity,
                                            accrualStart, couponBps, recovery});
}
inline Expected<double> quotedSpread(double upfront, const RateCurve &rateCurve, TDate maturity,
                                     TDate accrualStart, double couponBps, double recovery = 0.4) {
    return quotedSpread(upfront, QuoteTerms{rateCurve.valueDate(), rateCurve.curve(), maturity,
                                            accrualStart, couponBps, recovery});
}

}  // namespace nurv::engine

#endif
