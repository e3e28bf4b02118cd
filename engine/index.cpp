// index.cpp -- per-name values of an index contract and their weighted total.
#include "engine/index.h"

#include <cmath>
#include <set>
#include <utility>

#include "engine/detail.h"
#include "engine/risk.h"
#include "engine/trademeasures.h"

namespace nurv::engine {

Expected<IndexValuation> valueIndex(const Cds &contract, const RateCurve &rateCurve,
                                    const std::vector<IndexName> &names,
                                    const std::vector<double> &weights) {
    using detail::invalidArgument;
    const size_t m = names.size();
    if (m == 0) return invalidArgument("names: an index needs at least one name");
    if (!weights.empty() && weights.size() != m)
        return invalidArgument("weights: " + std::to_string(weights.size()) + " weights for " +
                               std::to_string(m) + " names");
    std::set<std::string> seen;
    for (size_t i = 0; i < m; ++i) {
        if (!seen.insert(names[i].name).second)
            return invalidArgument("names[" + std::to_string(i) + "]: '" + names[i].name +
                                   "' appears twice");
        if (!sameRateCurve(names[i].curve.rateCurve(), rateCurve))
            return invalidArgument("names[" + std::to_string(i) + "]: the credit curve of '" +
                                   names[i].name +
                                   "' is built on another rate curve than rate_curve");
        if (!weights.empty() && !(std::isfinite(weights[i]) && weights[i] >= 0.0))
            return invalidArgument("weights[" + std::to_string(i) +
                                   "]: " + detail::formatNumber(weights[i]) +
                                   " is not a finite weight >= 0");
    }

    IndexValuation v;
    v.weights = weights.empty() ? std::vector<double>(m, 1.0 / static_cast<double>(m)) : weights;
    v.total = Valuation{0.0, 0.0, 0.0};
    v.names.reserve(m);
    v.perName.reserve(m);
    for (size_t i = 0; i < m; ++i) {
        auto one = value(contract, rateCurve, names[i].curve);
        if (!one)
            return Error{one.error().kind, "names[" + std::to_string(i) + "] '" + names[i].name +
                                               "': " + one.error().message};
        const double w = v.weights[i];
        v.total.dirty += w * one->dirty;
        v.total.clean += w * one->clean;
        v.total.accrued += w * one->accrued;
        v.names.push_back(names[i].name);
        v.perName.push_back(*one);
    }
    // Each name's value is finite; large weights can still overflow the sum.
    using Named = std::pair<const char *, double>;
    for (const auto &[measure, total] : {Named{"total dirty", v.total.dirty},
                                         Named{"total clean", v.total.clean},
                                         Named{"total accrued", v.total.accrued}})
        if (auto bad = detail::notFinite(measure, total))
            return Error{bad->kind, bad->message + "; the weights are too large for it"};
    return v;
}

}  // namespace nurv::engine
