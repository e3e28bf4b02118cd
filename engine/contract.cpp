// contract.cpp -- the contract conventions parsed once, and the derived dates.
#include "engine/contract.h"

#include <cassert>

#include "app/conventions.h"
#include "nurv/busday.h"
#include "nurv/daycount.h"

namespace nurv::engine::detail {

namespace {

namespace conv = nurv_conventions;
constexpr char kLabel[] = "CreditCurve";

// Only the stub varies between callers, so bootstrap and pricing terms share their day count and
// coupon interval.
FeeTerms parseTerms(const char *stub) {
    FeeTerms t{};
    const bool ok =
        ZelcdsStringToDayCountConv(conv::kFeeDayCount, &t.dayCount) == SUCCESS &&
        ZelcdsStringToDateInterval(conv::kCouponInterval, kLabel, &t.couponInterval) == SUCCESS &&
        ZelcdsStringToStubMethod(stub, &t.stub) == SUCCESS;
    // Under NDEBUG the assert vanishes, and the cast below keeps ok from being reported as unused.
    assert(ok && "the contract conventions are constants that parse");
    (void)ok;
    return t;
}

TDateInterval parseLag(const char *text) {
    TDateInterval lag{};
    const bool ok = ZelcdsStringToDateInterval(text, kLabel, &lag) == SUCCESS;
    assert(ok && "the contract lags are constants that parse");
    (void)ok;
    return lag;
}

const TDateInterval &stepInLag() {
    // Parsed on the first call and then shared; C++ makes this initialisation thread-safe, so
    // concurrent pricing needs no lock here.
    static const TDateInterval lag = parseLag(conv::kStepInLag);
    return lag;
}

const TDateInterval &cashSettleLag() {
    static const TDateInterval lag = parseLag(conv::kCashSettleLag);
    return lag;
}

}  // namespace

const FeeTerms &bootstrapTerms() {
    static const FeeTerms terms = parseTerms(conv::kBootstrapStub);
    return terms;
}

const FeeTerms &pricingTerms() {
    static const FeeTerms terms = parseTerms(conv::kPricingStub);
    return terms;
}

// The second step is skipped if the first fails, so both outputs may be relied on only when this
// returns true.
bool bootstrapDates(TDate today, TDate *stepIn, TDate *cashSettle) {
    return ZelcdsDtFwdAny(today, &stepInLag(), stepIn) == SUCCESS &&
           ZelcdsDateFwdThenAdjust(today, &cashSettleLag(), conv::kCashSettleBadDay,
                                   conv::kCalendar, cashSettle) == SUCCESS;
}

// Only the value date is moved to a business day; the step-in date stays at today plus its lag.
ContractDates pricingDates(TDate today) {
    ContractDates d{false, 0, 0};
    TDate unadjusted;
    // The order matters: unadjusted starts uninitialised and is read only after the call that
    // fills it has succeeded.
    d.ok = ZelcdsDtFwdAny(today, &stepInLag(), &d.stepIn) == SUCCESS &&
           ZelcdsDtFwdAny(today, &cashSettleLag(), &unadjusted) == SUCCESS &&
           ZelcdsBusinessDay(unadjusted, conv::kCashSettleBadDay, conv::kCalendar, &d.valueDate) ==
               SUCCESS;
    return d;
}

// Turns the ok flag into an error, so callers holding a value need not test it again. The log
// belongs to the caller and must already exist when the dates are derived.
Expected<ContractDates> pricingDates(TDate today, const CallLog &log) {
    const ContractDates d = pricingDates(today);
    if (!d.ok)
        return failure(Error::Kind::Pricing, "no step-in or value date for " + formatDate(today),
                       log.text());
    return d;
}

}  // namespace nurv::engine::detail
