// index.cpp -- an index's constituents valued one by one, on one run context.
#include "engine/index.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "engine/detail.h"
#include "engine/quoting.h"
#include "engine/risk.h"
#include "engine/trademeasures.h"
#include "nurv/context.h"
#include "nurv/rootfind.h"

namespace nurv::engine {

namespace {

using detail::formatNumber;
using detail::invalidArgument;

// The index is zero-based, so the third curve is reported as "curves[2]". The callers pass the
// name of their own argument, so the message points at the entry the caller supplied.
std::string entry(const char *argument, std::size_t i) {
    return std::string(argument) + "[" + std::to_string(i) + "]";
}

// Keeps the error's kind, so a caller that branches on it sees the same failure, and puts the
// context in front of the message. A pricing failure thus reads like "cs01 of 'ABC': ...".
Error tagged(const std::string &what, const Error &e) {
    return Error{e.kind, what + ": " + e.message};
}

// Reads the constituent without a range check, so i must be below index.size().
std::string nameOf(const CdsIndex &index, std::size_t i) {
    return "'" + index.constituents()[i].name + "'";
}

// The precondition of the helpers below: movedCurves, intrinsicClean and intrinsicOn index the
// curves by constituent and dereference the live ones without testing them. The public functions
// that reach those helpers therefore run this first.
std::optional<Error> checkCurves(const RateCurve &rateCurve, const CdsIndex &index,
                                 const IndexCurves &curves) {
    if (curves.size() != index.size())
        return invalidArgument("curves: " + std::to_string(curves.size()) + " curves for " +
                               std::to_string(index.size()) + " constituents");
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // This skip has to come before the null test, because a defaulted name may come with no
        // curve at all.
        if (index.constituents()[i].defaulted()) continue;
        if (curves[i] == nullptr)
            return invalidArgument(entry("curves", i) + ": no credit curve for the live name " +
                                   nameOf(index, i));
        // The contract is discounted on rateCurve, so a credit curve built from other rates would
        // mix two markets in one price.
        if (!sameRateCurve(curves[i]->rateCurve(), rateCurve))
            return invalidArgument(entry("curves", i) + ": the credit curve of " +
                                   nameOf(index, i) +
                                   " is built on another rate curve than rate_curve");
    }
    return std::nullopt;
}

// Checks the spread alone; the recovery that goes with it is not looked at here.
std::optional<Error> checkQuote(const QuotedSpread &q) {
    // The test is written as a negated range so that NaN, for which both comparisons are false, is
    // refused as well. 100 entered for 100bp is refused; 0.01 passes.
    if (!(q.spread >= 0.0 && q.spread <= 10.0))
        return invalidArgument("quoted_spread: " + formatNumber(q.spread) +
                               " is outside [0, 10]; spreads are decimals: 0.01 is 100bp");
    return std::nullopt;
}

// The terms leave out the notional and the quote's own spread: prices from them are per unit, and
// the spread is either passed beside them or, in spreadOfClean, the unknown. The recovery is the
// quote's, not that of any constituent's curve.
QuoteTerms quoteTerms(const Cds &contract, const RateCurve &rateCurve, const QuotedSpread &q) {
    return QuoteTerms{rateCurve.valueDate(), rateCurve.curve(), contract.maturity,
                      contract.accrualStart, contract.couponBps, q.recovery};
}

// The index's live curves with their quotes moved: times or plus the factor.
Expected<std::vector<std::optional<CreditCurve>>> movedCurves(const CdsIndex &index,
                                                              const IndexCurves &curves,
                                                              Adjustment method, double factor,
                                                              ZelcdsRunContext *context) {
    // Starts with empty optionals, and a defaulted name's slot stays empty, so positions still
    // match the constituents.
    std::vector<std::optional<CreditCurve>> out(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (index.constituents()[i].defaulted()) continue;
        // Works on a copy, so the caller's curve keeps its quotes and can be moved again from the
        // same start by another factor. A quote of 0.010 becomes 0.012 with a factor of 1.2, or
        // with an additive 0.002.
        std::vector<double> spreads = curves[i]->spreads();
        for (double &q : spreads)
            q = method == Adjustment::Multiplicative ? q * factor : q + factor;
        // One curve that cannot be built fails the whole set. Inside the search this makes the
        // factor a failed evaluation rather than a partial total.
        auto moved = curves[i]->withSpreads(std::move(spreads), context);
        if (!moved) return tagged("the curve of " + nameOf(index, i), moved.error());
        out[i] = std::move(*moved);
    }
    return out;
}

// The result points into the argument, which must outlive it and must not be resized while it is
// in use. Empty slots become null, as IndexCurves allows for defaulted names.
IndexCurves pointersTo(const std::vector<std::optional<CreditCurve>> &curves) {
    IndexCurves out(curves.size(), nullptr);
    for (std::size_t i = 0; i < curves.size(); ++i)
        if (curves[i]) out[i] = &*curves[i];
    return out;
}

// The clean intrinsic total alone: what the adjustment's search reads.
Expected<double> intrinsicClean(const Cds &contract, const RateCurve &rateCurve,
                                const CdsIndex &index, const IndexCurves &curves,
                                ZelcdsRunContext *context) {
    const detail::TradeScale trade(contract);
    double total = 0.0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const Constituent &c = index.constituents()[i];
        if (c.defaulted()) continue;
        // The flag picks the price: true for the clean one here, false for the dirty one where the
        // bumped curves are priced below.
        auto Pc = unitPrice(contract, rateCurve, *curves[i], true, context);
        if (!Pc) return tagged(nameOf(index, i), Pc.error());
        // The weight is applied to the currency value of the full notional, as in intrinsicOn, so
        // the search and the final check measure the same total.
        total += c.weight * trade.clean(*Pc);
    }
    return total;
}

// Walks the constituents once, filling their shares and the totals together. Curves must have
// passed checkCurves or come from movedCurves. Without cs01 the bumped curves are neither built
// nor priced, which leaves one pricing per live name.
Expected<IndexIntrinsic> intrinsicOn(const Cds &contract, const RateCurve &rateCurve,
                                     const CdsIndex &index, const IndexCurves &curves,
                                     bool withCs01, ZelcdsRunContext *context) {
    const detail::TradeScale trade(contract);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    IndexIntrinsic v;
    v.byName.reserve(curves.size());
    v.total = Valuation{0.0, 0.0, 0.0};
    v.settlement = 0.0;
    double bumpedTotal = 0.0;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const Constituent &c = index.constituents()[i];
        const double w = c.weight;
        // A default settles the name's loss and ends its part in the contract. For a buyer (sign
        // -1) with N of 10,000,000, weight 0.01 and final recovery 0.4, the settlement is 0.6 ·
        // 0.01 · 10,000,000 = +60,000; the seller has -60,000. It goes into settlement and stays
        // out of the totals, bumped or not.
        if (c.defaulted()) {
            const double settled = -trade.s * ((1.0 - c.finalRecovery) * w * trade.N);
            v.byName.push_back({Valuation{0.0, 0.0, 0.0}, withCs01 ? 0.0 : nan, 0.0, settled});
            v.settlement += settled;
            continue;
        }
        const CreditCurve &h = *curves[i];
        auto p = unitPrices(contract, rateCurve, h, context);
        if (!p) return tagged(nameOf(index, i), p.error());
        const double P = p->dirty, Pc = p->clean;
        // The weight multiplies the finished currency measures, so the unit prices P and Pc stay
        // those of the single-name contract. The cs01 slot holds NaN until the bumped price fills
        // it.
        ConstituentMeasures m{Valuation{w * trade.dirty(P), w * trade.clean(Pc),
                                        w * trade.accrued(P, Pc)},
                              nan, w * trade.jtd(P, Pc, h.recovery()), 0.0};
        if (withCs01) {
            // The name's whole set of spreads is bumped at once and the curve rebuilt from it, so
            // this is a parallel sensitivity, not one per tenor. The original h stays as it is for
            // the jtd and the values.
            auto bumped = h.withSpreads(detail::bumped(h.spreads(), kSpreadBump), context);
            if (!bumped) return tagged("cs01 of " + nameOf(index, i), bumped.error());
            auto P1 = unitPrice(contract, rateCurve, *bumped, false, context);
            if (!P1) return tagged("cs01 of " + nameOf(index, i), P1.error());
            m.cs01 = w * trade.sensitivity(P, *P1);
            bumpedTotal += w * trade.dirty(*P1);
        }
        v.total.dirty += m.value.dirty;
        v.total.clean += m.value.clean;
        v.total.accrued += m.value.accrued;
        v.byName.push_back(m);
    }
    // Taken as a difference of two totals rather than a sum of the names' cs01, so the two can
    // differ in the last digits. Both totals cover the same live names in the same order.
    v.cs01 = withCs01 ? bumpedTotal - v.total.dirty : nan;
    using Named = std::pair<const char *, double>;
    // Checking the sums is enough for what goes into them: once an infinity or NaN is added, a sum
    // cannot become finite again.
    for (const auto &[measure, total] :
         {Named{"total dirty", v.total.dirty}, Named{"total clean", v.total.clean},
          Named{"total accrued", v.total.accrued}, Named{"settlement", v.settlement}})
        if (auto bad = detail::notFinite(measure, total)) return *bad;
    if (withCs01)
        if (auto bad = detail::notFinite("cs01", v.cs01)) return *bad;
    return v;
}

// The search's objective: (intrinsic clean on the moved curves - quoted clean) / N.
struct AdjustmentSearch {
    // Borrowed pointers: adjustToQuote's arguments and its run context must outlive the search.
    // The struct is filled by position there, so a change in the order of these fields has to be
    // made in both places.
    const Cds *contract;
    const RateCurve *rateCurve;
    const CdsIndex *index;
    const IndexCurves *curves;
    Adjustment method;
    double target;  // the quoted clean value
    ZelcdsRunContext *context;
    // Counted before the curves are built, so a factor at which they fail counts too.
    int evaluations = 0;
    // The curves of the last evaluation: the root is usually the last point tried.
    double lastFactor = std::numeric_limits<double>::quiet_NaN();
    // Belongs to lastFactor. The two are set together after a complete evaluation, so a failed one
    // leaves the earlier pair intact.
    std::vector<std::optional<CreditCurve>> lastCurves;

    // Rebuilds every live curve at the factor and prices the index on them, so one evaluation
    // costs a curve build and a pricing per live name.
    Expected<double> gap(double factor) {
        ++evaluations;
        auto moved = movedCurves(*index, *curves, method, factor, context);
        if (!moved) return moved.error();
        auto clean = intrinsicClean(*contract, *rateCurve, *index, pointersTo(*moved), context);
        if (!clean) return clean.error();
        lastFactor = factor;
        lastCurves = std::move(*moved);
        // Dividing by the original notional makes the gap independent of trade size, so one
        // tolerance serves all trades: 1e-10 on a notional of 10,000,000 is 0.001 in currency.
        return (*clean - target) / contract->notional;
    }
};

// The C callback that the root finder calls; data must be the AdjustmentSearch handed to it. On
// failure out is left unwritten and the error's text is dropped, as a status code cannot carry it.
int adjustmentGap(double factor, void *data, double *out) {
    auto *search = static_cast<AdjustmentSearch *>(data);
    auto g = search->gap(factor);
    if (!g) return FAILURE;  // the ends of the range say why, should the search fail
    *out = *g;
    return SUCCESS;
}

// Evaluates the gap again at one end of the range, for the failure message. This overwrites
// lastFactor and lastCurves, so it may be called only once the search's curves are no longer
// needed.
std::string describeEnd(AdjustmentSearch &search, double factor) {
    auto g = search.gap(factor);
    if (!g) {
        const std::string &why = g.error().message;  // its first line: the library's follow
        return "at " + formatNumber(factor) + " " + why.substr(0, why.find('\n'));
    }
    // Multiplying by the notional undoes the scaling in gap, so the message shows currency, like
    // the quoted value beside it.
    return "at " + formatNumber(factor) + " intrinsic - quoted is " +
           formatNumber(*g * search.contract->notional);
}

}  // namespace

// --- the basket at full notional per name ----------------------------------------

Expected<IndexValuation> valueIndex(const Cds &contract, const RateCurve &rateCurve,
                                    const std::vector<IndexName> &names,
                                    const std::vector<double> &weights) {
    // All input is checked before the first name is priced, so a bad last entry costs no pricing
    // and is reported by its position.
    const size_t m = names.size();
    if (m == 0) return invalidArgument("names: an index needs at least one name");
    if (!weights.empty() && weights.size() != m)
        return invalidArgument("weights: " + std::to_string(weights.size()) + " weights for " +
                               std::to_string(m) + " names");
    std::set<std::string> seen;
    for (size_t i = 0; i < m; ++i) {
        if (!seen.insert(names[i].name).second)
            return invalidArgument(entry("names", i) + ": '" + names[i].name + "' appears twice");
        if (!sameRateCurve(names[i].curve.rateCurve(), rateCurve))
            return invalidArgument(entry("names", i) + ": the credit curve of '" + names[i].name +
                                   "' is built on another rate curve than rate_curve");
        // The weights need not sum to 1 here, unlike those of CdsIndex: weights of 1 give plain
        // sums over the names.
        if (!weights.empty() && !(std::isfinite(weights[i]) && weights[i] >= 0.0))
            return invalidArgument(entry("weights", i) + ": " + formatNumber(weights[i]) +
                                   " is not a finite weight >= 0");
    }

    IndexValuation v;
    // With four names and no weights given, each gets 0.25. The weights used are returned either
    // way.
    v.weights = weights.empty() ? std::vector<double>(m, 1.0 / static_cast<double>(m)) : weights;
    v.total = Valuation{0.0, 0.0, 0.0};
    v.names.reserve(m);
    v.perName.reserve(m);
    for (size_t i = 0; i < m; ++i) {
        auto one = value(contract, rateCurve, names[i].curve);
        if (!one)
            return Error{one.error().kind, entry("names", i) + " '" + names[i].name +
                                               "': " + one.error().message};
        // The weight enters the totals alone; perName keeps the unweighted value at the full
        // notional.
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

// --- the index -------------------------------------------------------------------

Expected<CdsIndex> CdsIndex::make(std::vector<Constituent> constituents) {
    if (constituents.empty())
        return invalidArgument("constituents: an index needs at least one name");
    std::set<std::string> seen;
    double sum = 0.0, defaulted = 0.0;
    for (std::size_t i = 0; i < constituents.size(); ++i) {
        const Constituent &c = constituents[i];
        if (c.name.empty()) return invalidArgument(entry("constituents", i) + ": an empty name");
        if (!seen.insert(c.name).second)
            return invalidArgument(entry("constituents", i) + ": '" + c.name + "' appears twice");
        if (!(std::isfinite(c.weight) && c.weight >= 0.0))
            return invalidArgument(entry("weights", i) + ": " + formatNumber(c.weight) +
                                   " is not a finite weight >= 0");
        // The range matters only once a recovery is set, since NaN is the mark of a live name. An
        // infinite one equals itself, so it counts as defaulted and is refused here.
        if (c.defaulted() && !(c.finalRecovery >= 0.0 && c.finalRecovery <= 1.0))
            return invalidArgument("defaulted['" + c.name + "']: " + formatNumber(c.finalRecovery) +
                                   " is not a recovery in [0, 1]");
        sum += c.weight;
        if (c.defaulted()) defaulted += c.weight;
    }
    // An overflowing sum of finite weights is refused too, since infinity is not within the
    // tolerance.
    if (!(std::fabs(sum - 1.0) <= kWeightSumTolerance))
        return invalidArgument("weights: they sum to " + formatNumber(sum) + ", not 1");
    CdsIndex index;
    // The constituents are moved only after the loop has finished reading them. From here the
    // index offers no way to change them, so the factor stored next cannot drift from the weights.
    index.constituents_ = std::move(constituents);
    // With 125 names at 0.008 and two of them defaulted, the factor is 1 - 0.016 = 0.984.
    index.factor_ = 1.0 - defaulted;
    return index;
}

Expected<IndexQuote> quotedValue(const Cds &contract, const RateCurve &rateCurve, double factor,
                                 const QuotedSpread &quote) {
    // Checked here although liveQuote has done so, because this function can also be called
    // directly.
    if (auto bad = checkQuote(quote)) return *bad;
    if (!(factor >= 0.0 && factor <= 1.0))
        return invalidArgument("factor: " + formatNumber(factor) + " is not in [0, 1]");
    const QuoteTerms terms = quoteTerms(contract, rateCurve, quote);
    auto p = flatCurvePrices(quote.spread, terms);
    if (!p) return tagged("quoted value", p.error());
    // The bumped price is a clean upfront, so it is compared with the clean price below; setting
    // it against the dirty one would add the accrued interest to the cs01.
    auto bumped = pointsUpfront(quote.spread + kSpreadBump, terms);
    if (!bumped) return tagged("quoted cs01", bumped.error());
    Cds current = contract;
    // Scaling a copy of the contract lets TradeScale apply the factor everywhere at once:
    // 10,000,000 at a factor of 0.984 is valued as 9,840,000. The caller's contract keeps its
    // original notional.
    current.notional = contract.notional * factor;
    const detail::TradeScale trade(current);
    const IndexQuote q{Valuation{trade.dirty(p->dirty), trade.clean(p->clean),
                                 trade.accrued(p->dirty, p->clean)},
                       p->clean, trade.sensitivity(p->clean, *bumped)};
    using Named = std::pair<const char *, double>;
    for (const auto &[measure, value] :
         {Named{"quoted dirty", q.value.dirty}, Named{"quoted clean", q.value.clean},
          Named{"quoted accrued", q.value.accrued}, Named{"quoted cs01", q.cs01}})
        if (auto bad = detail::notFinite(measure, value, current.notional, {p->dirty, p->clean}))
            return *bad;
    return q;
}

Expected<IndexIntrinsic> intrinsicValue(const Cds &contract, const RateCurve &rateCurve,
                                        const CdsIndex &index, const IndexCurves &curves,
                                        bool withCs01) {
    if (auto bad = checkCurves(rateCurve, index, curves)) return *bad;
    // One context serves the whole call and ends with it, so nothing is carried over to the next
    // call.
    ZelcdsRunContext context;
    return intrinsicOn(contract, rateCurve, index, curves, withCs01, &context);
}

namespace {

// An intrinsic clean total read as the quoted spread whose flat curve prices
// it: the buyer's upfront per unit of the current notional.
Expected<double> spreadOfClean(double clean, const Cds &contract, const RateCurve &rateCurve,
                               const CdsIndex &index, const QuotedSpread &quote) {
    const detail::TradeScale trade(contract);
    // Turns a currency value back into a price: dividing by the sign removes the side, and the
    // leading minus gives the buyer's view. A buyer's clean value of 98,400 on 10,000,000 at a
    // factor of 0.984 is -98,400 / (9,840,000 · -1) = 0.01. The factor must not be 0.
    const double upfront = -clean / (trade.N * index.factor() * trade.s);
    return quotedSpread(upfront, quoteTerms(contract, rateCurve, quote));
}

// What the basis and its adjustment compare with: the quoted value of an
// index with a live name at least.
Expected<IndexQuote> liveQuote(const Cds &contract, const RateCurve &rateCurve,
                               const CdsIndex &index, const IndexCurves &curves,
                               const QuotedSpread &quote, const char *otherwise) {
    // The curves and the quote are checked before anything is priced, so bad input is reported as
    // such and not as a pricing failure.
    if (auto bad = checkCurves(rateCurve, index, curves)) return *bad;
    if (auto bad = checkQuote(quote)) return *bad;
    if (!(index.factor() > 0.0))
        return invalidArgument(std::string("constituents: every name has defaulted; ") + otherwise);
    return quotedValue(contract, rateCurve, index.factor(), quote);
}

}  // namespace

Expected<IndexBasis> indexBasis(const Cds &contract, const RateCurve &rateCurve,
                                const CdsIndex &index, const IndexCurves &curves,
                                const QuotedSpread &quote) {
    auto quoted = liveQuote(contract, rateCurve, index, curves, quote, "the index has no basis");
    if (!quoted) return quoted.error();
    ZelcdsRunContext context;
    auto intrinsic = intrinsicOn(contract, rateCurve, index, curves, false, &context);
    if (!intrinsic) return intrinsic.error();
    // The quote lends its recovery and not its spread, so both sides of the spread basis are read
    // under the same convention.
    auto spread = spreadOfClean(intrinsic->total.clean, contract, rateCurve, index, quote);
    if (!spread) return tagged("the intrinsic value's quoted spread", spread.error());
    // The value basis carries the side's sign; the spread basis does not, since spreadOfClean
    // divides the sign out. A quote of 0.0100 against an intrinsic spread of 0.0097 gives 0.0003,
    // or 3bp.
    return IndexBasis{*quoted, *intrinsic, quoted->value.clean - intrinsic->total.clean, *spread,
                      quote.spread - *spread};
}

// Works in four steps: quote the index, estimate a starting factor, search, then price the found
// curves again and accept them only if the gap is small enough. The last step decides, not the
// finder's status.
Expected<AdjustedIndex> adjustToQuote(const Cds &contract, const RateCurve &rateCurve,
                                      const CdsIndex &index, const IndexCurves &curves,
                                      const QuotedSpread &quote, Adjustment method) {
    auto quoted =
        liveQuote(contract, rateCurve, index, curves, quote, "there is nothing to adjust");
    if (!quoted) return quoted.error();

    const bool times = method == Adjustment::Multiplicative;
    double lo = times ? kMultiplicativeLow : kAdditiveLow;
    // With a smallest live quote of 0.004 the lower end rises from -0.01 to -0.004, where that
    // quote reaches exactly 0.
    if (!times)  // no spread below 0
        for (std::size_t i = 0; i < curves.size(); ++i)
            if (!index.constituents()[i].defaulted())
                for (double q : curves[i]->spreads()) lo = std::max(lo, -q);
    const double hi = times ? kMultiplicativeHigh : kAdditiveHigh;
    ZelcdsRunContext context;
    // The search starts where the index's own quoting puts it: the intrinsic
    // value on the given curves read as a quoted spread S0, the factor that
    // moves S0 to the quote (S / S0, or S - S0), and the slope of the quoted
    // value there (its cs01 per unit spread, times S0 when multiplying).
    // Only the start depends on it; the search solves the index itself.
    double guess = times ? 1.0 : 0.0, slope = 0.0;
    const double firstStep = times ? 0.01 : 0.0001;
    // The quoted cs01 is the change in value for one bump, so dividing by the bump and the
    // notional gives the slope in the units of gap: 4,500 on 10,000,000 with a 1bp bump is 4.5 per
    // unit of spread.
    const double perSpread = quoted->cs01 / (kSpreadBump * contract.notional);
    // A failure to price or to read a spread here is not an error: the search then starts from the
    // neutral factor, 1 or 0, which leaves the quotes as they are.
    if (auto given = intrinsicClean(contract, rateCurve, index, curves, &context)) {
        if (auto s0 = spreadOfClean(*given, contract, rateCurve, index, quote); s0 && *s0 > 0) {
            const double start = times ? quote.spread / *s0 : quote.spread - *s0;
            // The start must lie strictly inside the range, or the neutral one is kept. With S0 at
            // 0.010 and a quote of 0.012 it is 1.2 when multiplying and 0.002 when adding.
            if (start > lo && start < hi) {
                guess = start;
                slope = perSpread * (times ? *s0 : 1.0);
            }
        }
    }
    if (!std::isfinite(slope)) slope = 0.0;
    AdjustmentSearch search{&contract, &rateCurve,          &index,   &curves,
                            method,    quoted->value.clean, &context, 0,
                            std::numeric_limits<double>::quiet_NaN(), {}};
    double factor = guess;
    int found;
    {
        detail::CallLog quiet;  // the root finder's lines are replaced by the message below
        // What counts is the gap (checked below); the factor's own accuracy
        // only keeps the finder from taking a lucky point far from the root.
        found = ZelcdsRootFindBrent(adjustmentGap, &search, lo, hi, 100, guess, firstStep, slope,
                                    1e-3, kAdjustmentAccuracy / 10, &factor);
    }
    std::optional<std::vector<std::optional<CreditCurve>>> moved;
    // Exact equality is meant: the stored curves can stand in only if they were built at this very
    // factor, and then a rebuild is saved. The initial NaN equals nothing, so an unused search
    // never matches.
    if (found == SUCCESS && factor == search.lastFactor) {
        moved = std::move(search.lastCurves);
    } else if (found == SUCCESS) {
        auto m = movedCurves(index, curves, method, factor, &context);
        if (m) moved = std::move(*m);
    }
    std::optional<IndexIntrinsic> at;
    if (moved) {
        auto v = intrinsicOn(contract, rateCurve, index, pointersTo(*moved), false, &context);
        // Prices the curves that will be returned, so the accuracy promised to the caller holds
        // for the result itself and not just for a point the finder saw.
        if (v && std::fabs(v->total.clean - quoted->value.clean) <=
                     kAdjustmentAccuracy * contract.notional)
            at = std::move(*v);
    }
    // Every way to miss ends here: no root found, curves that cannot be built, a failed pricing or
    // a gap still too wide. The values at both ends show the caller whether the quote is out of
    // reach.
    if (!at) {
        const std::string kind = times ? "multiplicative factor" : "additive spread";
        return invalidArgument("quoted_spread: " + formatNumber(quote.spread) + ": no " + kind +
                               " in [" + formatNumber(lo) + ", " + formatNumber(hi) +
                               "] makes the intrinsic value the quoted value " +
                               formatNumber(quoted->value.clean) + " (" + describeEnd(search, lo) +
                               "; " + describeEnd(search, hi) + ")");
    }
    // A filled at implies a filled moved, since at is set only inside that branch; that makes both
    // dereferences valid.
    return AdjustedIndex{factor, std::move(*moved), std::move(*at), *quoted, search.evaluations};
}

Expected<IndexRisk> indexRisk(const Cds &contract, const RateCurve &rateCurve,
                              const CdsIndex &index, const IndexCurves &curves,
                              const std::optional<QuotedSpread> &quote, Adjustment method) {
    if (auto bad = checkCurves(rateCurve, index, curves)) return *bad;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    IndexRisk r{};
    r.quotedCs01 = nan;
    r.adjustmentFactor = nan;
    // Declared at function level because the pointers in on lead into its curves, which must live
    // until the dv01 loop is done.
    std::optional<AdjustedIndex> adjusted;
    if (quote) {
        auto a = adjustToQuote(contract, rateCurve, index, curves, *quote, method);
        if (!a) return a.error();
        adjusted = std::move(*a);
        r.adjustmentFactor = adjusted->factor;
        r.quotedCs01 = adjusted->quoted.cs01;
    }
    // With a quote, the risk is measured on the adjusted curves, where the intrinsic value matches
    // the quoted one; without it, on the curves as given.
    const IndexCurves on = adjusted ? pointersTo(adjusted->curves) : curves;
    ZelcdsRunContext context;
    auto intrinsic = intrinsicOn(contract, rateCurve, index, on, true, &context);
    if (!intrinsic) return intrinsic.error();
    r.intrinsic = std::move(*intrinsic);

    // Bumps all the rates together, once, before the loop, so that every name is repriced on the
    // same bumped curve.
    auto bumpedRates = rateCurve.withRates(detail::bumped(rateCurve.rates(), kRateBump));
    if (!bumpedRates) return tagged("dv01", bumpedRates.error());
    const detail::TradeScale trade(contract);
    double bumpedTotal = 0.0;
    for (std::size_t i = 0; i < on.size(); ++i) {
        const Constituent &c = index.constituents()[i];
        if (c.defaulted()) continue;
        // The credit curve is rebuilt on the bumped rates so that it and the discounting share one
        // rate curve. The adjustment is not solved again: the dv01 holds the adjusted quotes
        // fixed.
        auto rebuilt = on[i]->rebuiltOn(*bumpedRates, &context);
        if (!rebuilt) return tagged("dv01 of " + nameOf(index, i), rebuilt.error());
        auto P1 = unitPrice(contract, *bumpedRates, *rebuilt, false, &context);
        if (!P1) return tagged("dv01 of " + nameOf(index, i), P1.error());
        bumpedTotal += c.weight * trade.dirty(*P1);
    }
    // The subtracted total comes from intrinsicOn over the same live names and weights, so the
    // difference is due to the rates alone. Settlements are in neither total.
    r.dv01 = bumpedTotal - r.intrinsic.total.dirty;
    if (auto bad = detail::notFinite("dv01", r.dv01)) return *bad;
    return r;
}

}  // namespace nurv::engine
