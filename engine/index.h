// index.h -- an index contract on a basket of names: its factor and defaults,
// its quoted value on the flat curve of a quoted spread, its intrinsic value
// from the constituents' curves, the basis between the two, the basis
// adjustment of the constituents' quotes, and risk by constituent.
//
// A trade on the index is a Cds whose notional is the original notional N;
// its side's sign s is -1 for the buyer, +1 for the seller, as for a single
// name.  With live constituents i (weights w_i, curves H_i), defaulted ones d
// (weights w_d, final recoveries R_d) and f = 1 - sum of w_d:
//
//   quoted      the contract at notional f·N on the flat curve of the quoted
//               spread (the quoting convention of points upfront)
//   intrinsic   sum over i of w_i · (the single-name value of the contract on
//               H_i, with H_i's recovery); a defaulted name is settled,
//               -s·(1 - R_d)·w_d·N, and carries no further value or risk
//   basis       quoted minus intrinsic (clean), and the quoted spread minus
//               the spread whose quoted value is the intrinsic value
//   adjusted    one factor applied to every live name's quotes (each spread
//               times it, or plus it) so that intrinsic equals quoted
//
// Each name's value is the single-name value() on its curve bit for bit; one
// run context per call lets the names, which share dates and terms, share
// their legs' plans.
#ifndef NURV_ENGINE_INDEX_H
#define NURV_ENGINE_INDEX_H

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/error.h"
#include "engine/ratecurve.h"

namespace nurv::engine {

// --- a basket valued at the contract's full notional per name -----------------

struct IndexName {
    std::string name;
    CreditCurve curve;
};

struct IndexValuation {
    std::vector<std::string> names;
    std::vector<double> weights;
    std::vector<Valuation> perName;  // at the contract's full notional
    Valuation total;                 // sum of weight·value in name order, from 0
};

// Each name valued as a single-name contract with the index's terms on its own
// curve, as the index all-in-one run values its constituents (a seller-side
// contract reproduces its per-name entries bit for bit, weights of 1 its
// totals).  weights empty: 1/M each.  Weights must be finite and >= 0, one per
// name, names distinct and every curve built on rateCurve.
Expected<IndexValuation> valueIndex(const Cds &contract, const RateCurve &rateCurve,
                                    const std::vector<IndexName> &names,
                                    const std::vector<double> &weights = {});

// --- an index: constituents, weights, defaults ---------------------------------

struct Constituent {
    std::string name;
    double weight;
    // NaN while the name is live; once it has defaulted, its final recovery.
    double finalRecovery = std::numeric_limits<double>::quiet_NaN();
    bool defaulted() const { return finalRecovery == finalRecovery; }
};

// How far weights may sum from 1 (rounding of weights such as 1/125).
inline constexpr double kWeightSumTolerance = 1e-9;

class CdsIndex {
public:
    // At least one constituent; names distinct and not empty; weights finite,
    // >= 0 and summing to 1 (within kWeightSumTolerance); final recoveries in
    // [0, 1].  Bad input gives Kind::InvalidArgument naming the entry.
    static Expected<CdsIndex> make(std::vector<Constituent> constituents);

    const std::vector<Constituent> &constituents() const { return constituents_; }
    std::size_t size() const { return constituents_.size(); }
    // 1 - the defaulted weights.
    double factor() const { return factor_; }

private:
    CdsIndex() = default;
    std::vector<Constituent> constituents_;
    double factor_ = 1.0;
};

// The curves of an index's constituents on one market, one per constituent in
// its order: a live name's must be given and built on the call's rate curve; a
// defaulted name's is not read (may be null).
using IndexCurves = std::vector<const CreditCurve *>;

// --- quoted ----------------------------------------------------------------------

struct IndexQuote {
    Valuation value;  // at notional factor·N, with the side's sign
    double upfront;   // points upfront U(S) per unit of the current notional (the buyer's clean)
    double cs01;      // (U(S) - U(S + 1bp))·factor·N·s
};

// The quoting recovery and method of a quoted spread.
struct QuotedSpread {
    double spread;  // decimal, in [0, 10]
    double recovery = 0.4;
};

Expected<IndexQuote> quotedValue(const Cds &contract, const RateCurve &rateCurve, double factor,
                                 const QuotedSpread &quote);

// --- intrinsic -------------------------------------------------------------------

// One constituent's share of an index trade, in currency with the side's sign,
// its weight applied.
struct ConstituentMeasures {
    Valuation value;    // 0 for a defaulted name
    double cs01;        // its spreads + 1bp; 0 for a defaulted name; NaN when not asked
    double jtd;         // the single-name jtd (its curve's recovery) times the weight; 0 defaulted
    double settlement;  // a defaulted name's -s·(1 - R)·w·N; 0 for a live one
};

struct IndexIntrinsic {
    std::vector<ConstituentMeasures> byName;  // in constituent order
    Valuation total;                          // over the live names
    double cs01;        // the total on every live curve + 1bp less the total; NaN when not asked
    double settlement;  // over the defaulted names
};

// withCs01 false skips the bumped curves (byName cs01 and cs01 are NaN).
Expected<IndexIntrinsic> intrinsicValue(const Cds &contract, const RateCurve &rateCurve,
                                        const CdsIndex &index, const IndexCurves &curves,
                                        bool withCs01 = true);

// --- basis and its adjustment ------------------------------------------------------

struct IndexBasis {
    IndexQuote quoted;
    IndexIntrinsic intrinsic;  // without cs01
    double value;              // quoted clean - intrinsic clean
    double intrinsicSpread;    // the quoted spread whose quoted clean is the intrinsic clean
    double spread;             // quoted spread - intrinsicSpread
};

// Refused (InvalidArgument) when no name is live: there is no spread to compare.
Expected<IndexBasis> indexBasis(const Cds &contract, const RateCurve &rateCurve,
                                const CdsIndex &index, const IndexCurves &curves,
                                const QuotedSpread &quote);

enum class Adjustment {
    Multiplicative,  // every live quote times the factor
    Additive,        // every live quote plus the factor (a spread, decimal)
};

// Where the adjustment factor is looked for; an additive one no lower than
// minus the smallest live quote, so that no spread falls below 0.
inline constexpr double kMultiplicativeLow = 0.1, kMultiplicativeHigh = 10.0;
inline constexpr double kAdditiveLow = -0.01, kAdditiveHigh = 0.1;
// |intrinsic - quoted| at the solution, per unit of the original notional.
inline constexpr double kAdjustmentAccuracy = 1e-10;

struct AdjustedIndex {
    double factor;
    std::vector<std::optional<CreditCurve>> curves;  // the adjusted live curves; none if defaulted
    IndexIntrinsic intrinsic;                        // on them, without cs01
    IndexQuote quoted;
    int evaluations;  // intrinsic values computed by the search
};

// The factor with |intrinsic - quoted| <= kAdjustmentAccuracy·N (clean; the
// accrued is the same on both sides), searched within its range from the
// factor that would move the intrinsic value's quoted spread to the quote.  When none there does it (or the curves cannot
// be built where the search goes) the call fails with InvalidArgument naming
// quoted_spread, the range and the values at its ends.
Expected<AdjustedIndex> adjustToQuote(const Cds &contract, const RateCurve &rateCurve,
                                      const CdsIndex &index, const IndexCurves &curves,
                                      const QuotedSpread &quote, Adjustment method);

// --- risk ------------------------------------------------------------------------

struct IndexRisk {
    IndexIntrinsic intrinsic;  // with cs01, on the adjusted curves when quoted
    double dv01;               // the total with every rate + 1bp (curves rebuilt) less the total
    double quotedCs01;         // the quote's cs01 (IndexQuote::cs01); NaN without a quote
    double adjustmentFactor;   // NaN without a quote
};

Expected<IndexRisk> indexRisk(const Cds &contract, const RateCurve &rateCurve,
                              const CdsIndex &index, const IndexCurves &curves,
                              const std::optional<QuotedSpread> &quote = std::nullopt,
                              Adjustment method = Adjustment::Multiplicative);

}  // namespace nurv::engine

#endif
