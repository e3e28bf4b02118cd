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
#include "nurv/context.h"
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
// Halvings that find the highest spread below 10 with a flat curve: to 1e-11.
constexpr int kTopHalvings = 40;
// What the credit-curve bootstrap solves each quote's value to.
constexpr double kBootstrapValueAccuracy = 1e-10;

// What one quoting call derives once and every evaluation of U reads.
struct Quote {
    QuoteTerms terms;
    double coupon;
    // Zero until prepare fills them through detail::bootstrapDates. They are kept apart from
    // pricing because the curve is built with this pair of dates and the price is taken with the
    // other.
    TDate bootstrapStepIn, bootstrapCashSettle;
    detail::ContractDates pricing;
};

enum class Outcome { Done, NoCurve, NoPrice };

// The prices on the flat curve of S: clean (U(S)) always, dirty where asked,
// on the run if given.
Outcome pricesOfSpread(const Quote &q, double spread, double *upfront, double *dirty,
                       ZelcdsRunContext *context) {
    const QuoteTerms &t = q.terms;
    const detail::FeeTerms &boot = detail::bootstrapTerms();
    const detail::FeeTerms &price = detail::pricingTerms();
    const int selected[1] = {1};
    std::optional<ZelcdsRunContext> own;
    if (context == nullptr) context = &own.emplace(ZelcdsRunContext::Use::OneBootstrap);
    ZelcdsCurvePtr flat(ZelcdsCleanSpreadCurve(
        context, t.today, t.rateCurve, t.accrualStart, q.bootstrapStepIn,
        q.bootstrapCashSettle, 1, &t.maturity, &spread, selected, t.recovery,
        conv::kPayAccruedOnDefault, &boot.couponInterval, boot.dayCount, boot.stub,
        conv::kCouponBadDay, conv::kCalendar));
    if (!flat) return Outcome::NoCurve;
    const auto priceAs = [&](int clean, double *out) {
        return ZelcdsCdsPrice(own ? nullptr : context, t.today, q.pricing.cashSettle,
                              q.pricing.stepIn, t.accrualStart, t.maturity, q.coupon,
                              conv::kPayAccruedOnDefault, &price.couponInterval, price.stub,
                              price.dayCount, conv::kCouponBadDay, conv::kCalendar, t.rateCurve,
                              flat.get(), t.recovery, clean, out) == SUCCESS;
    };
    return priceAs(1, upfront) && (dirty == nullptr || priceAs(0, dirty)) ? Outcome::Done
                                                                          : Outcome::NoPrice;
}

Outcome pricesOfSpread(const Quote &q, double spread, double *upfront, double *dirty = nullptr) {
    const Outcome shared = pricesOfSpread(q, spread, upfront, dirty, q.terms.context);
    // A shared run may log less than a call on its own: failures are redone
    // alone, so that their messages are those.
    if (shared == Outcome::Done || q.terms.context == nullptr) return shared;
    return pricesOfSpread(q, spread, upfront, dirty, nullptr);
}

bool upfrontOfSpread(const Quote &q, double spread, double *upfront) {
    return pricesOfSpread(q, spread, upfront) == Outcome::Done;
}

// Quotes the bootstrap cannot fit, as a credit curve's.
Error noFlatCurve(double spread, const detail::CallLog &log) {
    return detail::failure(Error::Kind::CurveBuild, "no flat curve at spread " + formatNumber(spread),
                           log.text());
}

// A price at a spread that did not come out; `what` names the price.
Error failureAt(Outcome outcome, double spread, const char *what, const detail::CallLog &log) {
    if (outcome == Outcome::NoCurve) return noFlatCurve(spread, log);
    return detail::failure(Error::Kind::Pricing,
                           std::string(what) + " at spread " + formatNumber(spread) + " failed",
                           log.text());
}

Expected<double> upfrontAt(const Quote &q, double spread) {
    detail::CallLog log;
    double u = 0.0;
    const Outcome outcome = pricesOfSpread(q, spread, &u);
    if (outcome == Outcome::Done) return u;
    return failureAt(outcome, spread, "points upfront", log);
}

// Reached through the root finder's untyped data pointer. It borrows the Quote, which must outlive
// the solve.
struct Objective {
    const Quote *quote;
    double target;
};

// The root finder looks for a zero of U(spread) minus the target: an upfront of 0.05 against a
// target of 0.02 gives a gap of 0.03. When pricing fails, the gap is left unwritten and FAILURE is
// returned.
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
    if (auto late = detail::afterLastDate(t.maturity, "maturity:")) return *late;
    if (t.today <= 0 || t.maturity <= t.today + 1)
        return invalidArgument("maturity: " + formatDate(t.maturity) +
                               " is not after the step-in date " + formatDate(t.today + 1));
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
    Quote q{terms, terms.couponBps / 10000.0, 0, 0, detail::pricingDates(terms.today)};
    if (!q.pricing.ok ||
        !detail::bootstrapDates(terms.today, &q.bootstrapStepIn, &q.bootstrapCashSettle))
        return detail::failure(
            Error::Kind::Pricing,
            "no step-in or cash-settlement date for " + formatDate(terms.today), log.text());
    return q;
}

}  // namespace

Expected<double> pointsUpfront(double spread, const QuoteTerms &terms) {
    // A NaN fails the first test and infinity the second. There is no upper limit, since nothing
    // is searched for: a spread of 12 is priced although quotedSpread stops at 10.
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
    const Outcome outcome = pricesOfSpread(*quote, spread, &p.clean, &p.dirty);
    if (outcome == Outcome::Done) return p;
    return failureAt(outcome, spread, "the prices", log);
}

Expected<double> quotedSpread(double upfront, const QuoteTerms &terms) {
    if (!std::isfinite(upfront))
        return invalidArgument("upfront: " + formatNumber(upfront) + " is not finite");
    auto quote = prepare(terms);
    if (!quote) return quote.error();

    auto atLow = upfrontAt(*quote, kSpreadLow);
    if (!atLow) return atLow.error();
    // A long contract at a high recovery may have no flat curve at spread 10
    // (its survival underflows): the search then ends at the highest spread
    // that has one, found by halving.
    double top = kSpreadHigh, atTop = 0.0;
    {
        detail::CallLog quiet;
        if (!upfrontOfSpread(*quote, top, &atTop)) {
            double below = kSpreadLow;
            atTop = *atLow;
            for (int k = 0; k < kTopHalvings; ++k) {
                const double mid = 0.5 * (below + top);
                double u;
                if (upfrontOfSpread(*quote, mid, &u))
                    below = mid, atTop = u;
                else
                    top = mid;
            }
            top = below;
        }
    }
    const double lo = std::min(*atLow, atTop), hi = std::max(*atLow, atTop);
    // U carries rounding in proportion to its size (the coupons' value at a
    // high coupon is tens of units), and the flat curve's bootstrap settles its
    // hazard rate only to within its own value accuracy: so U is not monotone
    // to the last digit, and an upfront that near an end is that end's.
    const double scale = std::max(1.0, std::max(-lo, hi));
    const double slack = kBootstrapValueAccuracy * scale;
    if (!(upfront >= lo - slack && upfront <= hi + slack))
        return invalidArgument("upfront: " + formatNumber(upfront) +
                               " is out of range: the upfronts of quoted spreads 0 to " +
                               formatNumber(top) + " lie between " + formatNumber(lo) + " and " +
                               formatNumber(hi));
    if (upfront < lo || upfront > hi) return (upfront < lo) == (*atLow <= atTop) ? kSpreadLow : top;

    Objective objective{&*quote, upfront};
    // Where the tight gap is lost in that noise, the bootstrap's accuracy is
    // what can be asked.
    double spread = 0.0;
    const auto solve = [&](double gapAccuracy) {
        return ZelcdsRootFindBrent(upfrontGap, &objective, kSpreadLow, top, kMaxIterations,
                                   std::min(quote->coupon, top), kFirstStep, 0.0, kAccuracy,
                                   gapAccuracy, &spread) == SUCCESS;
    };
    {
        detail::CallLog tightTry;
        if (solve(kAccuracy * scale)) return spread;
    }
    detail::CallLog log;
    if (solve(kBootstrapValueAccuracy * scale)) return spread;
    return detail::failure(Error::Kind::Pricing,
                           "no quoted spread for upfront " + formatNumber(upfront), log.text());
}

}  // namespace nurv::engine
