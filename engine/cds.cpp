// cds.cpp -- a contract's price and value on built curves, as
// calculate_cds_price computes them.
#include "app/conventions.h"
#include "engine/cds.h"

#include <optional>

#include "engine/contract.h"
#include "engine/detail.h"
#include "engine/trademeasures.h"
#include "nurv/cdsprice.h"
#include "nurv/context.h"

namespace nurv::engine {

namespace {

using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;
namespace conv = nurv_conventions;

// Returns the first fault found, or nothing when the contract can be priced. Maturity has no test
// of its own against zero: it may not precede an accrual start already known to be positive.
// Maturity on the accrual start itself passes.
std::optional<Error> checkContract(const Cds &cds, const RateCurve &rateCurve,
                                   const CreditCurve &creditCurve) {
    if (cds.accrualStart <= 0)
        return invalidArgument("accrual_start: " + formatDate(cds.accrualStart) +
                               " is not a valid date");
    if (cds.maturity < cds.accrualStart)
        return invalidArgument("maturity: " + formatDate(cds.maturity) +
                               " is before the accrual start " + formatDate(cds.accrualStart));
    // The fee leg accrues through the day after the maturity.
    if (auto late = detail::afterLastDate(cds.maturity, "maturity:")) return *late;
    // Only NaN and infinities are refused here and for the notional; zero and negative values go
    // through.
    if (!detail::isFinite(cds.couponBps))
        return invalidArgument("coupon_bps: " + formatNumber(cds.couponBps) + " is not finite");
    if (!detail::isFinite(cds.notional))
        return invalidArgument("notional: " + formatNumber(cds.notional) + " is not finite");
    // price() takes the value date from the rate curve but the step-in and cash-settlement dates
    // from the credit curve, so the two must start from the same day. The rate curve need not be
    // the one the credit curve was built on.
    if (creditCurve.valueDate() != rateCurve.valueDate())
        return invalidArgument("credit_curve: its value date " +
                               formatDate(creditCurve.valueDate()) + " is not the rate curve's " +
                               formatDate(rateCurve.valueDate()));
    return std::nullopt;
}

// One ZelcdsCdsPrice call with calculate_cds_price's arguments.
bool price(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
           int clean, ZelcdsRunContext *context, double *out) {
    // The fee terms are the pricing ones, whose stub is set apart from the bootstrap's. Neither
    // notional nor side enters: the result is per unit notional, and a coupon of 100 basis points
    // goes in as 0.01.
    const detail::ContractDates &dates = creditCurve.contractDates();
    const detail::FeeTerms &terms = creditCurve.contractTerms().pricing;
    return ZelcdsCdsPrice(context, rateCurve.valueDate(), dates.cashSettle, dates.stepIn,
                          cds.accrualStart, cds.maturity, cds.couponBps / 10000.0,
                          conv::kPayAccruedOnDefault, &terms.couponInterval, terms.stub,
                          terms.dayCount, conv::kCouponBadDay,
                          creditCurve.contractTerms().calendar.c_str(), rateCurve.curve(),
                          creditCurve.curve(), creditCurve.recovery(), clean, out) == SUCCESS;
}

// The dirty and/or clean price, as asked.
Expected<UnitPrices> prices(const Cds &cds, const RateCurve &rateCurve,
                            const CreditCurve &creditCurve, bool dirty, bool clean,
                            ZelcdsRunContext *context) {
    if (auto bad = checkContract(cds, rateCurve, creditCurve)) return *bad;
    detail::CallLog log;
    // A price that was not asked for stays 0.0, so callers must read only the one they requested.
    UnitPrices p{0.0, 0.0};
    // A shared run may have logged less than a fresh one: a failure is
    // told as a price on its own tells it.
    if (context != nullptr) {
        // The dirty price comes first so that the clean one can reuse its legs in the context. On
        // failure the whole request is run again without a context; that call takes the branch
        // below and cannot recurse further.
        if ((dirty && !price(cds, rateCurve, creditCurve, 0, context, &p.dirty)) ||
            (clean && !price(cds, rateCurve, creditCurve, 1, context, &p.clean)))
            return prices(cds, rateCurve, creditCurve, dirty, clean, nullptr);
        return p;
    }
    if (dirty && !price(cds, rateCurve, creditCurve, 0, nullptr, &p.dirty))
        return detail::failure(Error::Kind::Pricing, "the dirty price failed", log.text());
    if (clean && !price(cds, rateCurve, creditCurve, 1, nullptr, &p.clean))
        return detail::failure(Error::Kind::Pricing, "the clean price failed", log.text());
    return p;
}

}  // namespace

Expected<UnitPrices> unitPrices(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, ZelcdsRunContext *context) {
    return prices(cds, rateCurve, creditCurve, true, true, context);
}

Expected<double> unitPrice(const Cds &cds, const RateCurve &rateCurve,
                           const CreditCurve &creditCurve, bool clean, ZelcdsRunContext *context) {
    // Exactly one of the two flags is set, so the library is called for one price, and the field
    // read below is the one that was filled.
    auto p = prices(cds, rateCurve, creditCurve, !clean, clean, context);
    if (!p) return p.error();
    return clean ? p->clean : p->dirty;
}

Expected<Valuation> value(const Cds &cds, const RateCurve &rateCurve,
                          const CreditCurve &creditCurve, ZelcdsRunContext *context) {
    // Without the caller's run, the plan the contract keeps; where that does
    // not price, one run of its own for both prices: the clean one reuses the
    // dirty one's legs.
    if (context == nullptr) {
        // The terms have to be checked here because the planned path does not go through prices(),
        // which does its own check for the other path.
        if (auto bad = checkContract(cds, rateCurve, creditCurve)) return *bad;
        // An empty result is not an error; it means the plan gave no prices, and the full pricing
        // below takes over. A planned price that cannot be scaled to a finite value does return
        // its error from here.
        if (auto planned = detail::plannedPrices(cds, rateCurve, creditCurve))
            return valuation(cds, *planned);
    }
    // Left empty when the caller brings a context, so a run is set up only when needed. It must
    // outlive the unitPrices() call that uses its address.
    std::optional<ZelcdsRunContext> own;
    auto prices = unitPrices(cds, rateCurve, creditCurve,
                             context != nullptr ? context : &own.emplace());
    if (!prices) return prices.error();
    return valuation(cds, *prices);
}

// By the formulas in cds.h, a buyer of 10,000,000 with P = 0.02 and Pc = 0.021 has dirty 200,000,
// clean 210,000 and accrued 10,000.
Expected<Valuation> valuation(const Cds &cds, const UnitPrices &prices) {
    const detail::TradeScale trade(cds);
    const double P = prices.dirty, Pc = prices.clean;
    const Valuation v{trade.dirty(P), trade.clean(Pc), trade.accrued(P, Pc)};
    // Finite prices can still overflow when scaled: 2.0 on a notional of 1e308 is infinite. The
    // values are tested in this order and the first bad one is reported.
    if (auto bad = detail::notFinite("dirty", v.dirty, cds.notional, {P})) return *bad;
    if (auto bad = detail::notFinite("clean", v.clean, cds.notional, {Pc})) return *bad;
    if (auto bad = detail::notFinite("accrued", v.accrued, cds.notional, {P, Pc})) return *bad;
    return v;
}

Expected<Valuation> value(const Cds &cds, const CreditCurve &creditCurve) {
    // No context is passed, so this goes by the contract's kept plan first.
    return value(cds, creditCurve.rateCurve(), creditCurve);
}

}  // namespace nurv::engine
