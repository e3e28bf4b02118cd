// index.h -- an index contract on a basket of names: per-name values and
// their weighted total.
//
// Each name is valued as a single-name contract with the index's terms on its
// own credit curve (with that curve's recovery), exactly as the index
// all-in-one run values its constituents; that run is the protection
// seller's view, so a seller-side contract reproduces its per-name entries
// bit for bit, and weights of 1 its totals.
#ifndef NURV_ENGINE_INDEX_H
#define NURV_ENGINE_INDEX_H

#include <string>
#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/error.h"
#include "engine/ratecurve.h"

namespace nurv::engine {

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

// weights empty: 1/M each, so the total is the index's value at the notional.
// Weights must be finite and >= 0, one per name, names distinct and every
// curve built on rateCurve.
Expected<IndexValuation> valueIndex(const Cds &contract, const RateCurve &rateCurve,
                                    const std::vector<IndexName> &names,
                                    const std::vector<double> &weights = {});

}  // namespace nurv::engine

#endif
