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

// The day count and coupon interval are the same for both uses; only the stub differs. The parsing
// is done outside the assert, so it still runs in builds where NDEBUG removes the assert.
FeeTerms parseTerms(const char *stub) {
    FeeTerms t{};
    const bool ok =
        ZelcdsStringToDayCountConv(conv::kFeeDayCount, &t.dayCount) == SUCCESS &&
        ZelcdsStringToDateInterval(conv::kCouponInterval, kLabel, &t.couponInterval) == SUCCESS &&
        ZelcdsStringToStubMethod(stub, &t.stub) == SUCCESS;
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

// Parsed on first use, not at program start, so it does not depend on the order in which other
// files' statics are set up. Initialization of a local static is also safe when several threads
// arrive at once.
const TDateInterval &stepInLag() {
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

// Cash settlement is not attempted when the step-in fails, and stepIn may already be written when
// the result is false. Callers must not use either date then.
bool bootstrapDates(TDate today, TDate *stepIn, TDate *cashSettle) {
    return ZelcdsDtFwdAny(today, &stepInLag(), stepIn) == SUCCESS &&
           ZelcdsDateFwdThenAdjust(today, &cashSettleLag(), conv::kCashSettleBadDay,
                                   conv::kCalendar, cashSettle) == SUCCESS;
}

// The dates may be used only when ok is true; on failure one or both can be left unset at 0.
ContractDates pricingDates(TDate today) {
    ContractDates d{false, 0, 0};
    TDate unadjusted;
    // With the lags cds.h gives, a Wednesday has its step-in on Thursday and its unadjusted value
    // date on Saturday. Modified following moves that to Monday, or back to Friday if Monday is in
    // the next month.
    d.ok = ZelcdsDtFwdAny(today, &stepInLag(), &d.stepIn) == SUCCESS &&
           ZelcdsDtFwdAny(today, &cashSettleLag(), &unadjusted) == SUCCESS &&
           ZelcdsBusinessDay(unadjusted, conv::kCashSettleBadDay, conv::kCalendar, &d.cashSettle) ==
               SUCCESS;
    return d;
}

// The error text comes from the caller's log, which therefore has to be open before this call.
Expected<ContractDates> pricingDates(TDate today, const CallLog &log) {
    const ContractDates d = pricingDates(today);
    if (!d.ok)
        return failure(Error::Kind::Pricing, "no step-in or value date for " + formatDate(today),
                       log.text());
    return d;
}

}  // namespace nurv::engine::detail

namespace nurv::engine::detail {

// Accepts one to four digits and a single letter, with no sign or spaces. For "10D" the loop stops
// at i = 2 with count 10, and the letter is the last character.
Expected<Lag> parseLag(const std::string &text, const char *field) {
    Lag lag;
    std::size_t i = 0;
    long count = 0;
    // The limit of four digits keeps count at 9999 or less, so neither the sum nor the cast to int
    // can overflow. "12345D" stops at the 5, which is not the last character, and is refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 4)
        count = count * 10 + (text[i++] - '0');
    const bool shaped = i > 0 && i + 1 == text.size() &&
                        (text[i] == 'D' || text[i] == 'd' || text[i] == 'B' || text[i] == 'b');
    if (!shaped)
        return invalidArgument(std::string(field) + ": '" + text +
                               "' is not a lag ('<n>D' calendar days or '<n>B' business days)");
    lag.count = static_cast<int>(count);
    lag.business = text[i] == 'B' || text[i] == 'b';
    return lag;
}

// badDay applies to calendar-day lags and to a lag of zero; a longer business-day lag lands on a
// business day by itself and ignores it.
bool moveByLag(TDate date, const Lag &lag, int badDay, const char *calendar, TDate *moved) {
    // A lag of 0B has no step to take, so it goes through the adjustment: under a following rule a
    // Saturday still moves to a business day, while with ZELCDS_BAD_DAY_NONE the date stays.
    if (!lag.business || lag.count == 0) {
        const TDateInterval days = {lag.count, 'D', 0};
        return ZelcdsDateFwdThenAdjust(date, &days, badDay, calendar, moved) == SUCCESS;
    }
    TDate d = date;
    // Each pass goes to the next day and rolls forward. From a Friday, 2B goes over Saturday to
    // Monday and then to Tuesday, if neither is a holiday. moved is written only after every step
    // has worked.
    for (int k = 0; k < lag.count; ++k)
        if (ZelcdsBusinessDay(d + 1, ZELCDS_BAD_DAY_FOLLOW, calendar, &d) != SUCCESS) return false;
    *moved = d;
    return true;
}

namespace {

// Unlike parseTerms(), this reads texts a caller chose, so a bad day count or interval is an error
// naming its field. The stub is still one of the constants and is only asserted.
Expected<FeeTerms> feeTerms(const Conventions &c, const char *stub) {
    FeeTerms t{};
    CallLog log;
    if (ZelcdsStringToDayCountConv(c.dayCount.c_str(), &t.dayCount) != SUCCESS)
        return invalidArgument("day_count: '" + c.dayCount + "' is not a day count");
    if (ZelcdsStringToDateInterval(c.couponInterval.c_str(), kLabel, &t.couponInterval) != SUCCESS)
        return invalidArgument("coupon_frequency: '" + c.couponInterval + "' is not an interval");
    const bool ok = ZelcdsStringToStubMethod(stub, &t.stub) == SUCCESS;
    assert(ok && "the stub texts are constants that parse");
    (void)ok;
    return t;
}

}  // namespace

Expected<ContractTerms> contractTerms(const Conventions &c) {
    ContractTerms t;
    // Both sets read the same day count and interval, so a bad one is reported by this first call.
    auto boot = feeTerms(c, conv::kBootstrapStub);
    if (!boot) return boot.error();
    auto pricing = feeTerms(c, conv::kPricingStub);
    if (!pricing) return pricing.error();
    auto stepIn = parseLag(c.stepInLag, "step_in_lag");
    if (!stepIn) return stepIn.error();
    auto cash = parseLag(c.cashSettleLag, "cash_settle_lag");
    if (!cash) return cash.error();
    t.bootstrap = *boot;
    t.pricing = *pricing;
    t.stepInLag = *stepIn;
    t.cashSettleLag = *cash;
    // Copied without a check here; makeContract() has run checkConventions() before it gets this
    // far.
    t.maturityBadDay = c.maturityBadDay;
    t.calendar = c.contractCalendar;
    return t;
}

Expected<std::shared_ptr<const Contract>> makeContract(const Conventions &c) {
    // Despite its name, bad is false when the check fails, hence the negation.
    if (auto bad = checkConventions(c); !bad) return bad.error();
    auto terms = contractTerms(c);
    if (!terms) return terms.error();
    // The contract holds its own copy of the conventions next to the terms parsed from them. Being
    // const, the pair cannot drift apart while curves share it.
    return std::make_shared<const Contract>(Contract{c, std::move(*terms)});
}

Expected<ContractDates> contractDates(TDate today, const ContractTerms &terms, const CallLog &log) {
    // ok can start as true because a failure leaves as an Error and never as dates with ok unset.
    ContractDates d{true, 0, 0};
    // Step-in counts calendar days and stays where it lands; cash settlement
    // lands on a business day.
    if (!moveByLag(today, terms.stepInLag, ZELCDS_BAD_DAY_NONE, terms.calendar.c_str(),
                   &d.stepIn) ||
        !moveByLag(today, terms.cashSettleLag, conv::kCashSettleBadDay, terms.calendar.c_str(),
                   &d.cashSettle))
        return failure(Error::Kind::Pricing,
                       "no step-in or cash-settlement date for " + formatDate(today) +
                           " on calendar '" + terms.calendar + "'",
                       log.text());
    return d;
}

}  // namespace nurv::engine::detail
