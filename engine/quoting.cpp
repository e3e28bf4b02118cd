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

#include "app/conventions.h"
#include "engine/measures_support.h"
#include "nurv/busday.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/rootfind.h"
#include "nurv/swapdates.h"

namespace nurv::engine {

namespace {

namespace conv = nurv_conventions;

using CurvePtr = std::unique_ptr<TCurve, ZelcdsCurveDeleter>;

// The root finder's terms for the quoted spread.
constexpr double kSpreadLow = 0.0;
constexpr double kSpreadHigh = 10.0;
constexpr double kAccuracy = 1e-14;
constexpr double kFirstStep = 0.0005;
constexpr int kMaxIterations = 100;

// What one quoting call parses once and every evaluation of U reads.
struct Quote {
    TDate today;
    TDate stepIn;
    TDate cashSettle;
    const TCurve *rateCurve;
    TDate maturity;
    TDate accrualStart;
    double coupon;
    double recovery;
    int feeDayCount;
    TDateInterval couponInterval;
    TStubMethod bootstrapStub;
    TStubMethod pricingStub;
};

bool parseQuote(const QuoteTerms &terms, Quote *q) {
    static const char label[] = "quoting";
    TDateInterval stepInLag, cashSettleLag;
    q->today = terms.valueDate;
    q->rateCurve = terms.rateCurve;
    q->maturity = terms.maturity;
    q->accrualStart = terms.accrualStart;
    q->coupon = terms.couponBps / 10000.0;
    q->recovery = terms.recovery;
    return ZelcdsStringToDateInterval(conv::kStepInLag, label, &stepInLag) == SUCCESS &&
           ZelcdsStringToDateInterval(conv::kCashSettleLag, label, &cashSettleLag) == SUCCESS &&
           ZelcdsDtFwdAny(q->today, &stepInLag, &q->stepIn) == SUCCESS &&
           ZelcdsDateFwdThenAdjust(q->today, &cashSettleLag, conv::kCashSettleBadDay,
                                   conv::kCalendar, &q->cashSettle) == SUCCESS &&
           ZelcdsStringToDayCountConv(conv::kFeeDayCount, &q->feeDayCount) == SUCCESS &&
           ZelcdsStringToDateInterval(conv::kCouponInterval, label, &q->couponInterval) ==
               SUCCESS &&
           ZelcdsStringToStubMethod(conv::kBootstrapStub, &q->bootstrapStub) == SUCCESS &&
           ZelcdsStringToStubMethod(conv::kPricingStub, &q->pricingStub) == SUCCESS;
}

// U(S): the clean price on the flat curve of S.
int upfrontOfSpread(const Quote &q, double spread, double *upfront) {
    const int selected[1] = {1};
    CurvePtr flat(ZelcdsCleanSpreadCurve(q.today, q.rateCurve, q.accrualStart, q.stepIn,
                                         q.cashSettle, 1, &q.maturity, &spread, selected,
                                         q.recovery, conv::kPayAccruedOnDefault,
                                         &q.couponInterval, q.feeDayCount, q.bootstrapStub,
                                         conv::kCouponBadDay, conv::kCalendar));
    if (!flat) return FAILURE;
    return ZelcdsCdsPrice(q.today, q.cashSettle, q.stepIn, q.accrualStart, q.maturity, q.coupon,
                          conv::kPayAccruedOnDefault, &q.couponInterval, q.pricingStub,
                          q.feeDayCount, conv::kCouponBadDay, conv::kCalendar, q.rateCurve,
                          flat.get(), q.recovery, 1, upfront);
}

struct Objective {
    const Quote *quote;
    double target;
};

int upfrontGap(double spread, void *data, double *gap) {
    const auto *o = static_cast<const Objective *>(data);
    double upfront;
    if (upfrontOfSpread(*o->quote, spread, &upfront) != SUCCESS) return FAILURE;
    *gap = upfront - o->target;
    return SUCCESS;
}

Status checkTerms(const QuoteTerms &t) {
    if (t.rateCurve == nullptr) return invalidArgument("rate_curve is missing");
    if (t.valueDate <= 0) return invalidArgument("value date " + isoDate(t.valueDate) + " is not a date");
    if (t.accrualStart <= 0)
        return invalidArgument("accrual_start = " + isoDate(t.accrualStart) + " is not a date");
    if (t.maturity <= t.accrualStart)
        return invalidArgument("maturity = " + isoDate(t.maturity) +
                               " must be after accrual_start = " + isoDate(t.accrualStart));
    if (t.maturity <= t.valueDate + 1)
        return invalidArgument("maturity = " + isoDate(t.maturity) +
                               " must be after the step-in date " + isoDate(t.valueDate + 1));
    // The coupon is the root finder's guess, so it must lie within its bounds.
    if (!(t.couponBps >= kSpreadLow * 10000.0 && t.couponBps <= kSpreadHigh * 10000.0))
        return invalidArgument(argumentValue("coupon_bps", t.couponBps) +
                               ": must be between 0 and 100000");
    if (!(t.recovery >= 0.0 && t.recovery < 1.0))
        return invalidArgument(argumentValue("recovery", t.recovery) +
                               ": must be at least 0 and below 1");
    return {};
}

Expected<Quote> prepare(const QuoteTerms &terms) {
    if (auto ok = checkTerms(terms); !ok) return ok.error();
    return withLibraryLog<Quote>(Error::Kind::Pricing, "quoting conventions",
                                 [&](Quote *q) { return parseQuote(terms, q); });
}

}  // namespace

Expected<double> pointsUpfront(double spread, const QuoteTerms &terms) {
    if (!(spread >= 0.0) || !std::isfinite(spread))
        return invalidArgument(argumentValue("spread", spread) + ": must be a finite spread >= 0");
    auto quote = prepare(terms);
    if (!quote) return quote.error();
    return withLibraryLog<double>(Error::Kind::Pricing, "points upfront", [&](double *u) {
        return upfrontOfSpread(*quote, spread, u) == SUCCESS;
    });
}

Expected<double> quotedSpread(double upfront, const QuoteTerms &terms) {
    if (!std::isfinite(upfront))
        return invalidArgument(argumentValue("upfront", upfront) + ": must be finite");
    auto quote = prepare(terms);
    if (!quote) return quote.error();

    auto atLow = withLibraryLog<double>(Error::Kind::Pricing, "points upfront at spread 0",
                                        [&](double *u) {
        return upfrontOfSpread(*quote, kSpreadLow, u) == SUCCESS;
    });
    if (!atLow) return atLow.error();
    auto atHigh = withLibraryLog<double>(Error::Kind::Pricing, "points upfront at spread 10",
                                         [&](double *u) {
        return upfrontOfSpread(*quote, kSpreadHigh, u) == SUCCESS;
    });
    if (!atHigh) return atHigh.error();
    const double lo = std::min(*atLow, *atHigh), hi = std::max(*atLow, *atHigh);
    if (!(upfront >= lo && upfront <= hi))
        return invalidArgument(argumentValue("upfront", upfront) +
                               ": out of range; the upfronts of spreads 0 to 10 lie between " +
                               formatNumber(lo) + " and " + formatNumber(hi));

    Objective objective{&*quote, upfront};
    return withLibraryLog<double>(Error::Kind::Pricing, "quoted spread", [&](double *s) {
        return ZelcdsRootFindBrent(upfrontGap, &objective, kSpreadLow, kSpreadHigh,
                                   kMaxIterations, quote->coupon, kFirstStep, 0.0, kAccuracy,
                                   kAccuracy, s) == SUCCESS;
    });
}

}  // namespace nurv::engine
