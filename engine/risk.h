// risk.h -- every risk measure of one trade on one market, in one call.
//
// Each measure is a composition of the library's curve builders and price,
// with the contract conventions of the pricing routines; bumped curves are
// rebuilt from the stored quotes of the curves given (rates with their
// maturities, spreads with their end dates, recovery), exactly as the
// all-in-one run builds them.  With P0 and Pc0 the dirty and clean unit prices
// on the base curves, N the notional and s = -1 for the buyer, +1 for the
// seller (prices are the buyer's, per unit notional):
//
//   dirty, clean, accrued  -P0·N·s, -Pc0·N·s, (Pc0 - P0)·N
//   cs01                   (P0 - P on the credit curve of every spread + 1bp)·N·s
//   dv01                   (P0 - P on every rate + 1bp, credit curve rebuilt on it)·N·s
//   bucketed_cs01[i]       as cs01 with spread i alone bumped
//   bucketed_dv01[j]       as dv01 with rate j alone bumped
//   rec01                  (P0 - P with the credit curve and the price at R + 0.01)·N·s
//   jtd                    what the side gains on default now: buyer (1 - R)·N - accrued
//                          - buyer's dirty value, seller the negative of that
//   theta ... par_spread   as the measure table (measures.h) defines them
//   premium_strip[j]       (Q_0.01 - Q_0.0101)·s, Q the dirty price from today to the
//                          j-th quote end date at the coupon given
//   par_spreads[j]         par spread from the accrual start to the j-th requested date
//   scenarios[k][j]        -Pc·N·s on the credit curve of spreads v·x_k/100 + v, to the
//                          maturity rolled by the j-th roll tenor
//
// These are the all-in-one run's formulas, operation for operation, so that
// the shared entries agree bit for bit.
#ifndef NURV_ENGINE_RISK_H
#define NURV_ENGINE_RISK_H

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/error.h"
#include "engine/fastprice.h"
#include "engine/measures.h"
#include "engine/ratecurve.h"
#include "nurv/types.h"

namespace nurv::engine {

// A date given either as such or as a signed tenor from a base date; a tenor
// becomes the base moved by it and rolled by the credit curve's maturity
// bad-day rule on its contract calendar (modified following under the
// all-in-one's conventions, as its pricing routines turn tenors into
// maturities; standard maturities stay unadjusted otherwise).
struct DateOrTenor {
    std::string tenor;  // "1Y", "-6M", "0D", ...; empty: use date
    TDate date = 0;
};

struct RiskRequest {
    std::vector<double> scenarioShifts;   // relative spread shifts in percent
    std::vector<DateOrTenor> rollTenors;  // from the maturity
    std::vector<DateOrTenor> parTenors;   // from today
    // The bumped curves are independent: up to this many threads build them
    // at once (the results do not depend on it).
    int threads = 1;
    // Fast: every price by the one-pass walk; the par spreads stay the library's.
    Precision precision = Precision::Exact;
};

struct Risk {
    double dirty, clean, accrued;
    double cs01, dv01;
    std::vector<double> bucketedCs01;  // one per credit quote, at creditCurve.endDates()
    std::vector<double> bucketedDv01;  // one per rate instrument, at rateCurve.maturities()
    double rec01;                      // NaN when R + 0.01 is 1 or more
    double jtd;
    double theta;
    std::vector<TDate> premiumStripDates;  // the quote end dates
    std::vector<double> premiumStrip;
    std::vector<TDate> parSpreadDates;
    std::vector<double> parSpreads;
    std::vector<TDate> rollDates;
    std::vector<std::vector<double>> scenarios;  // [shift][roll date]
    // Every scalar of the measure table, by Measure (NaN for the others).
    std::array<double, kMeasureCount> scalars;
    double scalar(Measure m) const { return scalars[static_cast<int>(m)]; }
    // The value change with every credit quote times each of kSpreadFactors.
    std::vector<double> spreadShifts;
    // (measure, why) for each measure beyond the all-in-one run's that could
    // not be computed and is NaN: a bumped curve or the quote that failed.
    std::vector<std::pair<std::string, std::string>> unavailable;
};

// The bumps, as the all-in-one run applies them.
inline constexpr double kSpreadBump = 0.0001;
inline constexpr double kRateBump = 0.0001;
inline constexpr double kRecoveryBump = 0.01;

// The credit curve must be built on this rate curve (or on one with the same
// points and value date).  Bad input gives Kind::InvalidArgument before any
// work; a bumped curve that cannot be built Kind::CurveBuild, naming the
// measure; a failed price Kind::Pricing.
Expected<Risk> risk(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
                    const RiskRequest &request = {});

// True when both are one record, or carry the same points and value date.
bool sameRateCurve(const RateCurve &a, const RateCurve &b);

// Base moved by a signed tenor ("-1Y", "0D", "6M") and rolled by badDay on
// calendar (by default as the all-in-one rolls them); a tenor that is not a
// count and a period letter is refused, named by argument.
Expected<TDate> tenorDate(TDate base, const std::string &tenor, const std::string &argument,
                          int badDay = 'M', const std::string &calendar = "None");

}  // namespace nurv::engine

#endif
