// fastprice.h -- the contract's dirty and clean prices in one pass, for those who ask.
//
// Both curves interpolate flat-forward: between points, and before the first,
// r·t is linear in t, so -log D(t) is linear too.  A FastCurve keeps each
// point's r·t (days times the continuous ACT/365F rate) and each segment's
// slope, computed once per curve; a price then walks one merged grid of the
// two curves' points and the coupon dates, once, evaluating each date by the
// segment it is in (no search, no log) and taking one exp per grid date.
// The fee leg with its accrual on default, the contingent leg and the accrued
// interest come out of the same walk, so dirty and clean cost one price.
//
// The arithmetic differs from the library's (which takes a log of each
// exp'ed discount factor), so the prices agree with unitPrices to about
// 1e-13 relative, not bit for bit.  Contracts outside the walk's assumptions
// (maturity before the step-in date, a one-period leg, a curve in a basis or
// day count other than the builders') are priced by unitPrices, and bad
// terms fail exactly as there.  So are contracts under a calendar other than
// weekends only, a step-in date not after today, or a back stub.
#ifndef NURV_ENGINE_FASTPRICE_H
#define NURV_ENGINE_FASTPRICE_H

#include <mutex>
#include <vector>

#include "engine/cds.h"
#include "nurv/tcurve.h"

namespace nurv::engine {

// How prices are computed: the library's arithmetic, bit for bit (the
// default everywhere), or the one-pass walk above.
enum class Precision { Exact, Fast };

// A curve's points as the walk reads them.  Valid only when `usable`.
struct FastCurve {
    bool usable = false;
    TDate base = 0;             // the curve's time zero
    std::vector<TDate> dates;   // its points
    std::vector<double> y;      // rate·days at each point
    std::vector<double> slope;  // per segment: [0] before the first point, [k] into point k,
                                // [n] past the last
    double yToday = 0.0;  // rate·days at today

    static FastCurve of(const TCurve *curve, TDate today);
    // rate·days at d, where k is the first point on or after d (or n).
    double at(TDate d, std::size_t k) const {
        const std::size_t n = dates.size();
        if (k < n && dates[k] == d) return y[k];
        if (k == 0) return slope[0] * static_cast<double>(d - base);
        return y[k - 1] + slope[k] * static_cast<double>(d - dates[k - 1]);
    }
};

// A curve's FastCurve, kept in its shared record: made once, by whichever
// thread asks first.
struct FastCache {
    std::once_flag once;
    FastCurve curve;
};

// unitPrices by the walk; the curves' FastCurve is built once per curve and
// kept with it.
Expected<UnitPrices> fastUnitPrices(const Cds &cds, const RateCurve &rateCurve,
                                    const CreditCurve &creditCurve);

// The price the precision asks for: both, or the dirty one alone.  context
// (optional) is the exact path's run, as unitPrices takes it.
Expected<UnitPrices> unitPrices(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, Precision precision,
                                ZelcdsRunContext *context = nullptr);
Expected<double> unitDirtyPrice(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, Precision precision,
                                ZelcdsRunContext *context = nullptr);
Expected<double> unitCleanPrice(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, Precision precision,
                                ZelcdsRunContext *context = nullptr);
Expected<Valuation> value(const Cds &cds, const RateCurve &rateCurve,
                          const CreditCurve &creditCurve, Precision precision);

}  // namespace nurv::engine

#endif
