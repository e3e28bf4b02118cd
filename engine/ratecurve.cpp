// ratecurve.cpp -- the rate curve value: input checks, the ladder's date
// rule, and the call of the library's curve builder.
#include "engine/ratecurve.h"

#include <cmath>
#include <optional>

#include "app/tenors.h"
#include "app/zerocurve.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "engine/fastprice.h"
#include "nurv/busday.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/rateconv.h"
#include "nurv/zcmoney.h"

namespace nurv::engine {

// Turns a ladder of market quotes, or dated zero rates or discount factors, into a library curve
// held in a shared State beside the inputs it came from. Quotes pass through make, which checks
// them, adjusts dates and bootstraps; zero rates and discount factors pass through makeZero, which
// takes the points as the curve. The public builders first turn the conventions into a Contract,
// and convert tenors to dates or discount factors to rates. withRates and withValueDate send the
// stored inputs through the same two functions, so a bumped or moved curve meets the same checks.
// Lookups then read the finished curve.
struct RateCurve::State {
    TDate valueDate = 0;
    TDate spotDate = 0;
    std::vector<double> rates;
    std::vector<TDate> maturities;
    std::vector<std::string> tenors;
    // The resolved count of leading single-payment instruments, not the derive marker the caller
    // may have passed; it stays 0 for a curve of zero rates.
    int deposits = 0;
    bool fromZeroRates = false;
    std::shared_ptr<const detail::Contract> contract;
    ZelcdsCurvePtr curve;
    // Held by pointer so that fast(), a const method, can still fill the cache on first use.
    std::shared_ptr<FastCache> fast = std::make_shared<FastCache>();
};

namespace {

using detail::CallLog;
using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;

constexpr char kLabel[] = "RateCurve";

// Checks what needs no calendar or parsing, and returns nullopt when the ladder passes. fromTenors
// calls it before it has dates, with the number of tenors as dateCount; make calls it again with
// the dates.
std::optional<Error> checkLadder(TDate valueDate, const std::vector<double> &rates,
                                 std::size_t dateCount, const char *datesName, int deposits,
                                 const RateConventions &conventions) {
    if (valueDate <= 0)
        return invalidArgument("value_date: " + formatDate(valueDate) + " is not a valid date");
    if (rates.empty()) return invalidArgument("rates: the ladder is empty");
    // Later code indexes dates and rates with one count and hands both arrays to the builder with
    // it, so unequal lengths must stop here.
    if (dateCount != rates.size())
        return invalidArgument(std::string(datesName) + ": " + std::to_string(dateCount) +
                               " entries for " + std::to_string(rates.size()) + " rates");
    // The swap stage builds on the deposits' short end, so one is needed.
    const bool derived = conventions.instruments == Instruments::Overnight;
    // Under overnight conventions the derive marker passes, and so does an explicit count within
    // the ladder's size; make later compares that count with the one it finds from the dates.
    if (derived && deposits != kDerivedDeposits &&
        (deposits < 1 || static_cast<std::size_t>(deposits) > rates.size()))
        return invalidArgument("deposits: " + std::to_string(deposits) +
                               " given where the conventions derive them");
    // Here the count is the caller's to give. With 5 rates, 1 to 5 pass, and 5 means a ladder
    // without swaps.
    if (!derived && (deposits < 1 || static_cast<std::size_t>(deposits) > rates.size()))
        return invalidArgument("deposits: " + std::to_string(deposits) + " is outside 1.." +
                               std::to_string(rates.size()));
    // Only finiteness is asked of a quote: zero and negative rates go on to the bootstrap.
    for (std::size_t i = 0; i < rates.size(); ++i)
        if (!detail::isFinite(rates[i]))
            return invalidArgument("rates[" + std::to_string(i) + "]: " + formatNumber(rates[i]) +
                                   " is not finite");
    return std::nullopt;
}

// Dates must rise strictly, with the value date standing before the first. For value date 100 and
// maturities 105, 105 the second entry is refused, since it does not exceed its predecessor. The
// test runs on the dates as given, before any business-day adjustment.
std::optional<Error> checkMaturities(TDate valueDate, const std::vector<TDate> &maturities,
                                     const char *name = "maturities") {
    for (std::size_t i = 0; i < maturities.size(); ++i) {
        const TDate previous = i == 0 ? valueDate : maturities[i - 1];
        if (maturities[i] <= previous)
            return invalidArgument(std::string(name) + "[" + std::to_string(i) +
                                   "]: " + formatDate(maturities[i]) +
                                   (i == 0 ? " is not after the value date " : " is not after ") +
                                   formatDate(previous));
    }
    return std::nullopt;
}

// The parsed ladder conventions.  Parsed per build: they belong to the
// curve, and a build is dominated by the bootstrap anyway.
struct Parsed {
    // mmDcc comes from the deposit day count, and make passes it to the curve builder in two
    // places, before the frequencies and again after fixedDcc.
    int mmDcc = 0, fixedDcc = 0, fixedFreq = 0, floatFreq = 0;
    detail::Lag spotLag{};
};

// Stops at the first field that does not parse, leaving the rest of p at its defaults, so p is
// usable only after true. The result is a bare bool: the lag parser's own error is dropped and the
// caller words the failure.
bool parse(const RateConventions &c, Parsed *p) {
    auto lag = detail::parseLag(c.spotLag, "spot_lag");
    if (!lag) return false;
    p->spotLag = *lag;
    return ZelcdsStringToDayCountConv(c.depositDayCount.c_str(), &p->mmDcc) == SUCCESS &&
           ZelcdsStringToDayCountConv(c.fixedDayCount.c_str(), &p->fixedDcc) == SUCCESS &&
           PaymentsPerYear(c.fixedInterval.c_str(), kLabel, &p->fixedFreq) &&
           PaymentsPerYear(c.floatInterval.c_str(), kLabel, &p->floatFreq);
}

// The curve's time zero: the value date moved by the spot lag on the rate calendar.
bool spotOf(TDate valueDate, const Parsed &p, const RateConventions &c, TDate *spot) {
    return detail::moveByLag(valueDate, p.spotLag, c.badDay, c.rateCalendar.c_str(), spot);
}

// The kind CurveBuild sets a failed date calculation or bootstrap apart from refused input, which
// is InvalidArgument. The log has to be opened before the call that fails for its text to be of
// use here.
Error buildFailure(const std::string &what, const CallLog &log) {
    return detail::failure(Error::Kind::CurveBuild, "rate curve: " + what, log.text());
}

}  // namespace

// The maturities are given outright, so the list of tenors stays empty.
Expected<RateCurve> RateCurve::build(TDate valueDate, std::vector<double> rates,
                                     std::vector<TDate> maturities, int deposits,
                                     const RateConventions &conventions) {
    // Checked once here: the rebuilt copies share conventions known good.
    auto contract = detail::makeContract(conventions);
    if (!contract) return contract.error();
    return make(valueDate, std::move(rates), std::move(maturities), {}, deposits, *contract);
}

// The common path of build, fromTenors and the quote-ladder rebuilds. The State is completed only
// after the bootstrap has succeeded, so each failure returns an Error and drops the half-filled
// State.
Expected<RateCurve> RateCurve::make(TDate valueDate, std::vector<double> rates,
                                    std::vector<TDate> maturities, std::vector<std::string> tenors,
                                    int deposits, Contract contract,
                                    ZelcdsRunContext *context) {
    const RateConventions &conventions = contract->conventions;
    if (auto bad = checkLadder(valueDate, rates, maturities.size(), "maturities", deposits,
                               conventions))
        return *bad;
    if (auto bad = checkMaturities(valueDate, maturities)) return *bad;

    // One log spans the steps from parsing to the bootstrap, so whichever of them fails can add
    // the log's text to its message.
    CallLog log;
    Parsed p;
    if (!parse(conventions, &p)) return buildFailure("the conventions do not parse", log);
    const char *calendar = conventions.rateCalendar.c_str();

    auto state = std::make_shared<State>();
    if (!spotOf(valueDate, p, conventions, &state->spotDate))
        return buildFailure("no spot date for " + formatDate(valueDate), log);
    // A value date that is itself in range can be carried past the last accepted date by the spot
    // lag, so the moved date is tested too.
    if (auto bad = detail::afterLastDate(state->spotDate, "value_date: " + formatDate(valueDate) +
                                                              " has its spot date"))
        return *bad;

    const int n = static_cast<int>(rates.size());
    // Begins as a copy, so an entry that no roll touches reaches the builder with its date as
    // given. roll reads from maturities, never from adjusted, so a date is not adjusted twice.
    std::vector<TDate> adjusted(maturities);
    const auto roll = [&](int i) {
        return ZelcdsBusinessDay(maturities[i], conventions.badDay, calendar, &adjusted[i]) ==
               SUCCESS;
    };
    const auto unrolled = [&](int i) {
        return buildFailure("maturities[" + std::to_string(i) + "] " + formatDate(maturities[i]) +
                                " cannot be adjusted",
                            log);
    };
    if (conventions.instruments == Instruments::Overnight) {
        // Within a year of spot an instrument pays once; the swap stage rolls
        // and schedules the longer ones from their unadjusted maturities.
        TDate yearEnd;
        // The cutoff is adjusted with the same convention and calendar as the maturities. If a
        // year after spot is a Saturday, an instrument maturing that Saturday rolls to the same
        // business day as the cutoff and still counts as single-payment.
        const TDateInterval year = {12, 'M', 0};
        if (ZelcdsDateFwdThenAdjust(state->spotDate, &year, conventions.badDay, calendar,
                                    &yearEnd) != SUCCESS)
            return buildFailure("no date a year after spot " + formatDate(state->spotDate), log);
        int singles = 0;
        // The maturities ascend, so the first one past the cutoff ends the run. That instrument
        // has already been rolled by the time the loop breaks.
        for (int i = 0; i < n; ++i) {
            if (!roll(i)) return unrolled(i);
            if (adjusted[i] > yearEnd) break;
            ++singles;
        }
        if (singles == 0)
            return invalidArgument("maturities: none within a year of spot " +
                                   formatDate(state->spotDate) +
                                   "; the bootstrap starts from a single-payment instrument");
        // A count given explicitly has to agree with the dates. With instruments of 1, 6, 12 and
        // 24 months the loop finds 3, so a given 3 passes and a given 2 is refused.
        if (deposits != kDerivedDeposits && deposits != singles)
            return invalidArgument("deposits: " + std::to_string(deposits) + " given, but " +
                                   std::to_string(singles) +
                                   " instruments mature within a year of spot");
        // Replaces the derive marker with the real count, which sizes the type string below and is
        // what deposits() reports and a rebuild passes back in.
        deposits = singles;
        // Undoes the roll of the instrument at which the loop stopped, so that the swap stage
        // receives its unadjusted maturity like those after it.
        for (int i = deposits; i < n; ++i) adjusted[i] = maturities[i];
    } else {
        for (int i = deposits + 1; i < n; ++i)
            if (!roll(i)) return unrolled(i);
    }
    // One letter per instrument in ladder order: 3 deposits among 5 quotes give MMMSS. The count
    // lies between 1 and n by now, so n - deposits cannot go negative and wrap in the cast.
    std::string types(static_cast<std::size_t>(deposits), 'M');
    types.append(static_cast<std::size_t>(n - deposits), 'S');

    // The curve starts at the spot date, not the value date. The builder gets the adjusted dates,
    // while the State keeps the ones given.
    state->curve.reset(ZelcdsBuildIRZeroCurve(context, state->spotDate, types.c_str(),
                                              adjusted.data(), rates.data(), n, p.mmDcc,
                                              p.fixedFreq, p.floatFreq, p.fixedDcc, p.mmDcc,
                                              calendar));
    if (!state->curve) return buildFailure("the bootstrap failed", log);

    state->valueDate = valueDate;
    // The inputs are moved out only now because the roll and error lambdas above read maturities
    // by reference, and the builder reads rates.
    state->rates = std::move(rates);
    // Storing the dates as given lets withRates and withValueDate adjust them afresh, instead of
    // adjusting dates that were already rolled.
    state->maturities = std::move(maturities);
    state->tenors = std::move(tenors);
    state->deposits = deposits;
    // conventions refers into this object; moving the pointer only passes on ownership, so the
    // object lives on in the State.
    state->contract = std::move(contract);
    return RateCurve(std::move(state));
}

Expected<RateCurve> RateCurve::fromTenors(TDate valueDate, std::vector<double> rates,
                                          const std::vector<std::string> &tenors, int deposits,
                                          const RateConventions &conventions) {
    auto contract = detail::makeContract(conventions);
    if (!contract) return contract.error();
    // Done ahead of the date arithmetic, which needs a valid value date and as many tenors as
    // rates. make repeats it and adds the test for rising dates, which refuses two tenors that
    // land on one day.
    if (auto bad = checkLadder(valueDate, rates, tenors.size(), "maturities", deposits,
                               conventions))
        return *bad;
    // Overnight-index swaps run from spot; the all-in-one's ladder from today.
    TDate from = valueDate;
    if (conventions.instruments == Instruments::Overnight) {
        CallLog log;
        Parsed p;
        if (!parse(conventions, &p) || !spotOf(valueDate, p, conventions, &from))
            return buildFailure("no spot date for " + formatDate(valueDate), log);
    }
    std::vector<TDate> dates(tenors.size());
    for (std::size_t i = 0; i < tenors.size(); ++i) {
        // A fresh log for each tenor keeps the lines of earlier ones out of its message.
        CallLog log;
        // No bad-day adjustment and no calendar here: make does the adjusting, from the raw dates,
        // as it does for dates given outright.
        if (nurv_tenors::tenorToDate(from, tenors[i].c_str(), kLabel, ZELCDS_BAD_DAY_NONE, "None",
                                     &dates[i]) != SUCCESS)
            return detail::failure(
                Error::Kind::InvalidArgument,
                "maturities[" + std::to_string(i) + "]: '" + tenors[i] + "' is not a tenor",
                log.text());
        if (auto bad = detail::afterLastDate(dates[i], "maturities[" + std::to_string(i) + "]: '" +
                                                           tenors[i] + "' from " +
                                                           formatDate(valueDate) + " gives"))
            return *bad;
    }
    return make(valueDate, std::move(rates), std::move(dates), tenors, deposits, *contract);
}

// No bootstrap: the points themselves are the curve, and the conventions are only carried along in
// the contract. tenors stays empty and deposits stays 0. Rates must be finite but may be zero or
// negative.
Expected<RateCurve> RateCurve::makeZero(TDate valueDate, std::vector<TDate> dates,
                                        std::vector<double> rates, Contract contract) {
    if (valueDate <= 0)
        return invalidArgument("value_date: " + formatDate(valueDate) + " is not a valid date");
    if (dates.empty()) return invalidArgument("dates: no points");
    if (dates.size() != rates.size())
        return invalidArgument("dates: " + std::to_string(dates.size()) + " entries for " +
                               std::to_string(rates.size()) + " rates");
    if (auto bad = checkMaturities(valueDate, dates, "dates")) return *bad;
    for (std::size_t i = 0; i < rates.size(); ++i)
        if (!detail::isFinite(rates[i]))
            return invalidArgument("rates[" + std::to_string(i) + "]: " + formatNumber(rates[i]) +
                                   " is not finite");
    CallLog log;
    auto state = std::make_shared<State>();
    // Continuous ACT/365F points are what the lookups read unconverted, so a
    // point reads back as given and r·t interpolates linearly between them.
    state->curve.reset(ZelcdsMakeTCurve(valueDate, dates.data(), rates.data(),
                                        static_cast<int>(dates.size()), RATE_BASIS_CONTINUOUS,
                                        DCC_ACTUAL_365F));
    if (!state->curve) return buildFailure("the points make no curve", log);
    state->valueDate = valueDate;
    // No spot lag applies, as the points count from the value date, which is the curve's time
    // zero.
    state->spotDate = valueDate;
    state->rates = std::move(rates);
    state->maturities = std::move(dates);
    // Steers withRates and withValueDate back to this function instead of the bootstrap in make.
    state->fromZeroRates = true;
    state->contract = std::move(contract);
    return RateCurve(std::move(state));
}

Expected<RateCurve> RateCurve::fromZeroRates(TDate valueDate, std::vector<TDate> dates,
                                             std::vector<double> rates,
                                             const Conventions &conventions) {
    auto contract = detail::makeContract(conventions);
    if (!contract) return contract.error();
    return makeZero(valueDate, std::move(dates), std::move(rates), *contract);
}

// Converts each factor to a continuous ACT/365F zero rate and leaves the rest to makeZero. The
// sizes are compared first because the loop indexes both vectors by the dates' count.
Expected<RateCurve> RateCurve::fromDiscountFactors(TDate valueDate, std::vector<TDate> dates,
                                                   const std::vector<double> &discountFactors,
                                                   const Conventions &conventions) {
    auto contract = detail::makeContract(conventions);
    if (!contract) return contract.error();
    if (dates.size() != discountFactors.size())
        return invalidArgument("dates: " + std::to_string(dates.size()) + " entries for " +
                               std::to_string(discountFactors.size()) + " discount factors");
    if (valueDate <= 0)
        return invalidArgument("value_date: " + formatDate(valueDate) + " is not a valid date");
    // makeZero makes this check again, but it is needed here as well: a date equal to the value
    // date would make the year fraction below zero and divide by it.
    if (auto bad = checkMaturities(valueDate, dates, "dates")) return *bad;
    std::vector<double> rates(dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const double d = discountFactors[i];
        // Written as a negated comparison so that NaN is refused too. A factor above 1 is allowed
        // and gives a negative rate.
        if (!(d > 0.0) || !detail::isFinite(d))
            return invalidArgument("discount_factors[" + std::to_string(i) +
                                   "]: " + formatNumber(d) + " is not a positive number");
        // The inverse of the lookup's exp(-t·r), t in ACT/365F years.
        rates[i] = -std::log(d) / ((dates[i] - valueDate) / 365.0);
    }
    return makeZero(valueDate, std::move(dates), std::move(rates), *contract);
}

TDate RateCurve::valueDate() const { return state_->valueDate; }
TDate RateCurve::spotDate() const { return state_->spotDate; }
// Built on first request, since not every curve is asked for it. call_once lets concurrent first
// callers wait for a single construction. The reference points into the shared State and is good
// only while some RateCurve holds that State; a rebuilt curve has a State and cache of its own.
const FastCurve &RateCurve::fast() const {
    FastCache &cache = *state_->fast;
    std::call_once(cache.once, [&] { cache.curve = FastCurve::of(curve(), valueDate()); });
    return cache.curve;
}
// Not an owning pointer: it is valid as long as the State is held.
const TCurve *RateCurve::curve() const { return state_->curve.get(); }
const std::vector<double> &RateCurve::rates() const { return state_->rates; }
const std::vector<TDate> &RateCurve::maturities() const { return state_->maturities; }
const std::vector<std::string> &RateCurve::tenors() const { return state_->tenors; }
int RateCurve::deposits() const { return state_->deposits; }
bool RateCurve::isZeroCurve() const { return state_->fromZeroRates; }
const RateConventions &RateCurve::conventions() const { return state_->contract->conventions; }
const std::shared_ptr<const detail::Contract> &RateCurve::contract() const {
    return state_->contract;
}

namespace {

// These two give the library lookups one signature, so that the single-date and array queries
// below can take either as an argument.
double discountAt(const TCurve *c, TDate d) { return ZelcdsZeroDiscountFactor(c, d); }
double zeroRateAt(const TCurve *c, TDate d) { return ZelcdsZeroRate(c, d); }

}  // namespace

Expected<double> RateCurve::discount(TDate date) const {
    return detail::queryOne(curve(), valueDate(), "discount factor", discountAt, date);
}
Expected<double> RateCurve::zeroRate(TDate date) const {
    return detail::queryOne(curve(), valueDate(), "zero rate", zeroRateAt, date);
}
Status RateCurve::discount(const TDate *dates, std::size_t n, double *out) const {
    return detail::query(curve(), valueDate(), "discount factor", discountAt, dates, n, out);
}
Status RateCurve::zeroRate(const TDate *dates, std::size_t n, double *out) const {
    return detail::query(curve(), valueDate(), "zero rate", zeroRateAt, dates, n, out);
}

std::vector<CurvePoint> RateCurve::points() const { return detail::pointsOf(curve()); }

// The new rates are matched by position to the stored maturities and deposit count, hence the
// equal length. The stored vectors are copied, so this curve does not change. context reaches only
// the bootstrap; a zero curve has no use for it.
Expected<RateCurve> RateCurve::withRates(std::vector<double> rates,
                                         ZelcdsRunContext *context) const {
    if (rates.size() != state_->rates.size())
        return invalidArgument("rates: " + std::to_string(rates.size()) +
                               " entries for a ladder of " + std::to_string(state_->rates.size()));
    if (state_->fromZeroRates)
        return makeZero(state_->valueDate, state_->maturities, std::move(rates),
                        state_->contract);
    return make(state_->valueDate, std::move(rates), state_->maturities, state_->tenors,
                state_->deposits, state_->contract, context);
}

// The maturities stay fixed calendar dates while the spot date is worked out anew. Each must still
// lie after the new value date: a ladder whose first maturity is 30 days away can move 29 days,
// but a move of 30 is refused.
Expected<RateCurve> RateCurve::withValueDate(TDate valueDate, ZelcdsRunContext *context) const {
    // The dates no longer count from the value date, so the tenors no longer
    // describe them.
    if (state_->fromZeroRates)
        return makeZero(valueDate, state_->maturities, state_->rates, state_->contract);
    return make(valueDate, state_->rates, state_->maturities, {}, state_->deposits,
                state_->contract, context);
}

}  // namespace nurv::engine
