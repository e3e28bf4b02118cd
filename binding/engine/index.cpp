// index.cpp -- index contracts in nurv._engine: the index, its quoted and
// intrinsic values, basis, adjustment and risk, and the basket at full
// notional per name.
//
// Curves cross as the live constituents' curves in constituent order (a
// defaulted name has none); results as dicts of floats and numpy arrays that
// nurv._index names.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/engine/bind.h"
#include "engine/index.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace eng = nurv::engine;
using nurv_bind::array;
using nurv_bind::withoutGil;

namespace {

using Live = std::vector<const eng::CreditCurve *>;

// Throws EngineError with the InvalidArgument kind, which the module's translator raises in Python
// as InvalidArgumentError. Being noreturn, it also lets adjustmentOf end on a call to it without a
// return value.
[[noreturn]] void refuse(const std::string &message) {
    throw nurv_bind::EngineError{eng::Error{eng::Error::Kind::InvalidArgument, message}};
}

// One slot per constituent: the live curves in order, null for the defaulted.
eng::IndexCurves curvesOf(const eng::CdsIndex &index, const Live &live) {
    // Starting from all nulls means a defaulted constituent needs no write: its slot is already
    // right when the loop skips it.
    eng::IndexCurves out(index.size(), nullptr);
    std::size_t k = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (index.constituents()[i].defaulted()) continue;
        // With too few curves the loop stops here rather than read past the end of live. The slots
        // left null never reach the engine, because the count check below refuses the call.
        if (k == live.size()) break;
        // k moves only at a live name, so the curves stay matched to their constituents. With A
        // live, B defaulted and C live, the curves [a, c] become [a, null, c].
        out[i] = live[k++];
    }
    // The live names are counted on their own because the loop above cannot notice surplus curves:
    // it ends with the index and leaves them unread. Comparing the two totals catches both a short
    // and a long list.
    std::size_t alive = 0;
    for (const auto &c : index.constituents()) alive += c.defaulted() ? 0 : 1;
    if (live.size() != alive)
        refuse("curves: " + std::to_string(live.size()) + " curves for " + std::to_string(alive) +
               " live names");
    return out;
}

// Matches the exact lower-case spelling. Its callers use it before the engine starts, so a
// mistyped method costs no pricing.
eng::Adjustment adjustmentOf(const std::string &method) {
    if (method == "multiplicative") return eng::Adjustment::Multiplicative;
    if (method == "additive") return eng::Adjustment::Additive;
    refuse("method: '" + method + "' is not 'multiplicative' or 'additive'");
}

// The order dirty, clean, accrued is also that of the first three by_name columns and of the
// per_name rows in value_index, so a change here has to be made there too.
nb::tuple valuation(const eng::Valuation &v) { return nb::make_tuple(v.dirty, v.clean, v.accrued); }

nb::dict quoted(const eng::IndexQuote &q) {
    nb::dict d;
    d["value"] = valuation(q.value);
    d["upfront"] = q.upfront;
    d["cs01"] = q.cs01;
    return d;
}

// by_name rows: dirty, clean, accrued, cs01, jtd, settlement.
nb::dict intrinsic(const eng::IndexIntrinsic &v) {
    std::vector<double> rows;
    // Six values per name, laid end to end. This count, the list inserted below and the width
    // given to array have to change together.
    rows.reserve(6 * v.byName.size());
    for (const auto &m : v.byName)
        rows.insert(rows.end(),
                    {m.value.dirty, m.value.clean, m.value.accrued, m.cs01, m.jtd, m.settlement});
    nb::dict d;
    // Name i fills values 6i to 6i+5, so the third name starts at value 12. The row count is read
    // from v.byName and not from rows, which is being moved in the same call.
    d["by_name"] = array(std::move(rows), {v.byName.size(), 6});
    d["total"] = valuation(v.total);
    d["cs01"] = v.cs01;
    d["settlement"] = v.settlement;
    return d;
}

// The reverse of curvesOf: empty slots are dropped, so the k-th curve returned belongs to the k-th
// live constituent. The curves are moved out, so the caller must not read them from the source
// vector afterwards.
std::vector<eng::CreditCurve> liveCurves(std::vector<std::optional<eng::CreditCurve>> &&curves) {
    std::vector<eng::CreditCurve> out;
    out.reserve(curves.size());
    for (auto &c : curves)
        if (c) out.push_back(std::move(*c));
    return out;
}

}  // namespace

// The functions below share one pattern: arguments are checked and reshaped first, the engine then
// runs inside withoutGil, and dicts and arrays are built only after it returns, since creating
// Python objects needs the GIL.
void bind_index(nb::module_ &m) {
    nb::class_<eng::CdsIndex>(m, "CdsIndex", "An index: constituents, weights and defaults.")
        .def(
            "__init__",
            [](eng::CdsIndex *self, const std::vector<std::string> &names,
               const std::vector<double> &weights, const std::vector<double> &finalRecoveries) {
                // The loop below reads all three columns with the index of names, so their lengths
                // have to agree before it starts.
                if (weights.size() != names.size() || finalRecoveries.size() != names.size())
                    refuse("weights: " + std::to_string(weights.size()) + " weights for " +
                           std::to_string(names.size()) + " constituents");
                std::vector<eng::Constituent> constituents;
                constituents.reserve(names.size());
                for (std::size_t i = 0; i < names.size(); ++i)
                    constituents.push_back({names[i], weights[i], finalRecoveries[i]});
                // nanobind hands __init__ raw storage, so the index has to be constructed in
                // place; assigning to *self would treat unset memory as an object. The result of
                // make is unwrapped before the constructor runs.
                new (self)
                    eng::CdsIndex(nurv_bind::take(eng::CdsIndex::make(std::move(constituents))));
            },
            "names"_a, "weights"_a, "final_recoveries"_a,
            "final_recoveries: NaN for a live name, else its settled recovery.")
        .def_prop_ro("factor", &eng::CdsIndex::factor);

    m.def(
        "index_quoted",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve, double factor, double spread,
           double recovery) {
            // The lambda captures by reference, which holds because it has finished before
            // withoutGil returns. The conversion to a dict stays outside it, under the GIL.
            return quoted(withoutGil<eng::IndexQuote>([&] {
                return eng::quotedValue(cds, rateCurve, factor, {spread, recovery});
            }));
        },
        "cds"_a, "rate_curve"_a, "factor"_a, "spread"_a, "recovery"_a,
        "The quoted value (dirty, clean, accrued) at factor x notional and the upfront.");

    m.def(
        "index_intrinsic",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve, const eng::CdsIndex &index,
           const Live &live, bool withCs01) {
            // The vector holds borrowed pointers to the caller's curves, so it must not be kept
            // beyond this call.
            const eng::IndexCurves curves = curvesOf(index, live);
            // The dict has the same keys and the same six columns whatever with_cs01 is; the flag
            // goes to the engine alone.
            return intrinsic(withoutGil<eng::IndexIntrinsic>(
                [&] { return eng::intrinsicValue(cds, rateCurve, index, curves, withCs01); }));
        },
        "cds"_a, "rate_curve"_a, "index"_a, "curves"_a, "with_cs01"_a = true,
        "By-name rows (dirty, clean, accrued, cs01, jtd, settlement) and the totals.");

    m.def(
        "index_basis",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve, const eng::CdsIndex &index,
           const Live &live, double spread, double recovery) {
            const eng::IndexCurves curves = curvesOf(index, live);
            eng::IndexBasis b = withoutGil<eng::IndexBasis>([&] {
                return eng::indexBasis(cds, rateCurve, index, curves, {spread, recovery});
            });
            nb::dict d;
            // The nested dicts come from the same helpers as index_quoted and index_intrinsic, so
            // one reader on the Python side can serve all of them.
            d["quoted"] = quoted(b.quoted);
            d["intrinsic"] = intrinsic(b.intrinsic);
            d["value"] = b.value;
            d["intrinsic_spread"] = b.intrinsicSpread;
            d["spread"] = b.spread;
            return d;
        },
        "cds"_a, "rate_curve"_a, "index"_a, "curves"_a, "spread"_a, "recovery"_a,
        "Quoted minus intrinsic, in currency and in spread.");

    m.def(
        "index_adjusted",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve, const eng::CdsIndex &index,
           const Live &live, double spread, double recovery, const std::string &method) {
            // The curve count is checked before the method, so when both are wrong the caller
            // hears about the curves.
            const eng::IndexCurves curves = curvesOf(index, live);
            const eng::Adjustment how = adjustmentOf(method);
            eng::AdjustedIndex a = withoutGil<eng::AdjustedIndex>([&] {
                return eng::adjustToQuote(cds, rateCurve, index, curves, {spread, recovery}, how);
            });
            nb::dict d;
            d["factor"] = a.factor;
            // Only a.curves is emptied by the move; the fields of a read after it are separate
            // members and still whole.
            d["curves"] = liveCurves(std::move(a.curves));
            d["intrinsic"] = intrinsic(a.intrinsic);
            d["quoted"] = quoted(a.quoted);
            d["evaluations"] = a.evaluations;
            return d;
        },
        "cds"_a, "rate_curve"_a, "index"_a, "curves"_a, "spread"_a, "recovery"_a, "method"_a,
        "The adjustment factor and the adjusted live curves.");

    m.def(
        "index_risk",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve, const eng::CdsIndex &index,
           const Live &live, std::optional<double> spread, double recovery,
           const std::string &method) {
            const eng::IndexCurves curves = curvesOf(index, live);
            const eng::Adjustment how = adjustmentOf(method);
            std::optional<eng::QuotedSpread> quote;
            // Without a spread the quote stays empty and recovery is not passed on at all. The
            // method has been checked by then, so it must be valid even when there is no quote.
            if (spread) quote = eng::QuotedSpread{*spread, recovery};
            eng::IndexRisk r = withoutGil<eng::IndexRisk>(
                [&] { return eng::indexRisk(cds, rateCurve, index, curves, quote, how); });
            nb::dict d;
            d["intrinsic"] = intrinsic(r.intrinsic);
            d["dv01"] = r.dv01;
            d["quoted_cs01"] = r.quotedCs01;
            d["adjustment_factor"] = r.adjustmentFactor;
            return d;
        },
        "cds"_a, "rate_curve"_a, "index"_a, "curves"_a, "spread"_a.none(), "recovery"_a,
        "method"_a, "Intrinsic cs01 and dv01, by name, and the quoted-spread cs01.");

    m.def(
        "value_index",
        [](const eng::Cds &contract, const eng::RateCurve &rateCurve,
           const std::vector<std::string> &names,
           const std::vector<const eng::CreditCurve *> &curves,
           const std::vector<double> &weights) {
            // Names and curves are paired by position, and here every name needs a curve, unlike
            // the functions that take a CdsIndex. The weights go to the engine as given.
            if (names.size() != curves.size())
                refuse("names: " + std::to_string(names.size()) + " names for " +
                       std::to_string(curves.size()) + " credit curves");
            std::vector<eng::IndexName> basket;
            basket.reserve(names.size());
            for (size_t i = 0; i < names.size(); ++i) basket.push_back({names[i], *curves[i]});
            eng::IndexValuation v = withoutGil<eng::IndexValuation>(
                [&] { return eng::valueIndex(contract, rateCurve, basket, weights); });
            const size_t n = v.perName.size();
            std::vector<double> perName;
            // Three values per name in one flat run, so name i starts at 3i; the {n, 3} shape
            // below relies on that.
            perName.reserve(3 * n);
            for (const auto &x : v.perName)
                perName.insert(perName.end(), {x.dirty, x.clean, x.accrued});
            nb::dict d;
            // The weights come from the result and not from the argument, so a caller who passed
            // none can see which were applied.
            d["weights"] = array(std::move(v.weights));
            d["per_name"] = array(std::move(perName), {n, 3});
            d["total"] = valuation(v.total);
            return d;
        },
        "cds"_a, "rate_curve"_a, "names"_a, "credit_curves"_a, "weights"_a,
        "Per-name (dirty, clean, accrued) rows and the weighted total; weights empty: equal.");
}
