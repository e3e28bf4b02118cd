// quoting.cpp -- spread to points upfront and back, on a flat one-tenor curve.
//
// The flat curve is bootstrapped with ZelcdsCleanSpreadCurve directly (not
// through the credit-curve builder) because the convention wants one tenor at
// the contract's maturity and no recovery retry; every other argument is the
// builder's, so the same spread gives the same hazard rate.  The price is the
// pricing routine's call with the clean flag set.
#include "engine/quoting.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "app/conventions.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/rootfind.h"

namespace nurv::engine {

namespace {

namespace conv = nurv_conventions;
using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;

// The root finder's terms for the quoted spread.
constexpr double kSpreadLow = 0.0;
constexpr double kSpreadHigh = 10.0;
constexpr double kAccuracy = 1e-14;
constexpr double kFirstStep = 0.0005;
constexpr int kMaxIterations = 100;

// What one quoting call derives once and every evaluation of U reads.
struct Quote {
    QuoteTerms terms;
    double coupon;
    TDate bootstrapStepIn, bootstrapCashSettle;
    detail::ContractDates pricing;
};

// The prices on the flat curve of S: clean (U(S)) always, dirty where asked.
bool pricesOfSpread(const Quote &q, double spread, double *upfront, double *dirty = nullptr) {
    const QuoteTerms &t = q.terms;
    const detail::FeeTerms &boot = detail::bootstrapTerms();
    const detail::FeeTerms &price = detail::pricingTerms();
    const int selected[1] = {1};
    ZelcdsCurvePtr flat(ZelcdsCleanSpreadCurve(
        t.valueDate, t.rateCurve, t.accrualStart, q.bootstrapStepIn, q.bootstrapCashSettle, 1,
        &t.maturity, &spread, selected, t.recovery, conv::kPayAccruedOnDefault,
        &boot.couponInterval, boot.dayCount, boot.stub, conv::kCouponBadDay, conv::kCalendar));
    if (!flat) return false;
    const auto priceAs = [&](int clean, double *out) {
        return ZelcdsCdsPrice(t.valueDate, q.pricing.valueDate, q.pricing.stepIn, t.accrualStart,
                              t.maturity, q.coupon, conv::kPayAccruedOnDefault,
                              &price.couponInterval, price.stub, price.dayCount,
                              conv::kCouponBadDay, conv::kCalendar, t.rateCurve, flat.get(),
                              t.recovery, clean, out) == SUCCESS;
    };
    return priceAs(1, upfront) && (dirty == nullptr || priceAs(0, dirty));
}

bool upfrontOfSpread(const Quote &q, double spread, double *upfront) {
    return pricesOfSpread(q, spread, upfront);
}

Expected<double> upfrontAt(const Quote &q, double spread) {
    detail::CallLog log;
    double u = 0.0;
    if (!upfrontOfSpread(q, spread, &u))
        return detail::failure(Error::Kind::Pricing,
                               "points upfront at spread " + formatNumber(spread) + " failed",
                               log.text());
    return u;
}

struct Objective {
    const Quote *quote;
    double target;
};

int upfrontGap(double spread, void *data, double *gap) {
    const auto *o = static_cast<const Objective *>(data);
    double upfront;
    if (!upfrontOfSpread(*o->quote, spread, &upfront)) return FAILURE;
    *gap = upfront - o->target;
    return SUCCESS;
}

std::optional<Error> checkTerms(const QuoteTerms &t) {
    if (t.rateCurve == nullptr) return invalidArgument("rate_curve: missing");
    if (t.accrualStart <= 0)
        return invalidArgument("accrual_start: " + formatDate(t.accrualStart) +
                               " is not a valid date");
    if (t.maturity <= t.accrualStart)
        return invalidArgument("maturity: " + formatDate(t.maturity) +
                               " is not after the accrual start " + formatDate(t.accrualStart));
    if (t.valueDate <= 0 || t.maturity <= t.valueDate + 1)
        return invalidArgument("maturity: " + formatDate(t.maturity) +
                               " is not after the step-in date " + formatDate(t.valueDate + 1));
    // The coupon is the root finder's guess, so it must lie within its bounds.
    if (!(t.couponBps >= kSpreadLow * 10000.0 && t.couponBps <= kSpreadHigh * 10000.0))
        return invalidArgument("coupon_bps: " + formatNumber(t.couponBps) +
                               " is not between 0 and 100000");
    if (!(t.recovery >= 0.0 && t.recovery < 1.0))
        return invalidArgument("recovery: " + formatNumber(t.recovery) + " is not in [0, 1)");
    return std::nullopt;
}

Expected<Quote> prepare(const QuoteTerms &terms) {
    if (auto bad = checkTerms(terms)) return *bad;
    detail::CallLog log;
    Quote q{terms, terms.couponBps / 10000.0, 0, 0, detail::pricingDates(terms.valueDate)};
    if (!q.pricing.ok ||
        !detail::bootstrapDates(terms.valueDate, &q.bootstrapStepIn, &q.bootstrapCashSettle))
        return detail::failure(
            Error::Kind::Pricing,
            "no step-in or cash-settlement date for " + formatDate(terms.valueDate), log.text());
    return q;
}

}  // namespace

Expected<double> pointsUpfront(double spread, const QuoteTerms &terms) {
    if (!(spread >= 0.0) || !std::isfinite(spread))
        return invalidArgument("spread: " + formatNumber(spread) + " is not a finite spread >= 0");
    auto quote = prepare(terms);
    if (!quote) return quote.error();
    return upfrontAt(*quote, spread);
}

Expected<UnitPrices> flatCurvePrices(double spread, const QuoteTerms &terms) {
    if (!(spread >= 0.0) || !std::isfinite(spread))
        return invalidArgument("spread: " + formatNumber(spread) + " is not a finite spread >= 0");
    auto quote = prepare(terms);
    if (!quote) return quote.error();
    detail::CallLog log;
    UnitPrices p{0.0, 0.0};
    if (!pricesOfSpread(*quote, spread, &p.clean, &p.dirty))
        return detail::failure(Error::Kind::Pricing,
                               "the prices at spread " + formatNumber(spread) + " failed",
                               log.text());
    return p;
}

Expected<double> quotedSpread(double upfront, const QuoteTerms &terms) {
    if (!std::isfinite(upfront))
        return invalidArgument("upfront: " + formatNumber(upfront) + " is not finite");
    auto quote = prepare(terms);
    if (!quote) return quote.error();

    auto atLow = upfrontAt(*quote, kSpreadLow);
    if (!atLow) return atLow.error();
    auto atHigh = upfrontAt(*quote, kSpreadHigh);
    if (!atHigh) return atHigh.error();
    const double lo = std::min(*atLow, *atHigh), hi = std::max(*atLow, *atHigh);
    if (!(upfront >= lo && upfront <= hi))
        return invalidArgument(
            "upfront: " + formatNumber(upfront) +
            " is out of range: the upfronts of quoted spreads 0 to 10 lie between " +
            formatNumber(lo) + " and " + formatNumber(hi));

    detail::CallLog log;
    Objective objective{&*quote, upfront};
    double spread = 0.0;
    if (ZelcdsRootFindBrent(upfrontGap, &objective, kSpreadLow, kSpreadHigh, kMaxIterations,
                            quote->coupon, kFirstStep, 0.0, kAccuracy, kAccuracy,
                            &spread) != SUCCESS)
        return detail::failure(Error::Kind::Pricing,
                               "no quoted spread for upfront " + formatNumber(upfront), log.text());
    return spread;
}

}  // namespace nurv::engine
