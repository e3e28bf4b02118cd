// ratecurve.cpp -- the rate curve value: input checks, the ladder's date
// rule, and the call of the library's curve builder.
#include "engine/ratecurve.h"

#include <cmath>
#include <optional>

#include "engine/detail.h"
#include "nurv/busday.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/zcmoney.h"

namespace nurv::engine {

struct RateCurve::State {
    TDate valueDate = 0;
    TDate spotDate = 0;
    std::vector<double> rates;
    std::vector<TDate> maturities;
    std::vector<std::string> tenors;
    int deposits = 0;
    RateConventions conventions;
    ZelcdsCurvePtr curve;
};

namespace {

using detail::CallLog;
using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;

constexpr char kLabel[] = "RateCurve";

std::optional<Error> checkLadder(TDate valueDate, const std::vector<double> &rates,
                                 std::size_t dateCount, const char *datesName, int deposits) {
    if (valueDate <= 0)
        return invalidArgument("value_date: " + formatDate(valueDate) + " is not a valid date");
    if (rates.empty()) return invalidArgument("rates: the ladder is empty");
    if (dateCount != rates.size())
        return invalidArgument(std::string(datesName) + ": " + std::to_string(dateCount) +
                               " entries for " + std::to_string(rates.size()) + " rates");
    // The swap stage builds on the deposits' short end, so one is needed.
    if (deposits < 1 || static_cast<std::size_t>(deposits) > rates.size())
        return invalidArgument("deposits: " + std::to_string(deposits) + " is outside 1.." +
                               std::to_string(rates.size()));
    for (std::size_t i = 0; i < rates.size(); ++i)
        if (!detail::isFinite(rates[i]))
            return invalidArgument("rates[" + std::to_string(i) + "]: " + formatNumber(rates[i]) +
                                   " is not finite");
    return std::nullopt;
}

std::optional<Error> checkMaturities(TDate valueDate, const std::vector<TDate> &maturities) {
    for (std::size_t i = 0; i < maturities.size(); ++i) {
        const TDate previous = i == 0 ? valueDate : maturities[i - 1];
        if (maturities[i] <= previous)
            return invalidArgument("maturities[" + std::to_string(i) +
                                   "]: " + formatDate(maturities[i]) +
                                   (i == 0 ? " is not after the value date " : " is not after ") +
                                   formatDate(previous));
    }
    return std::nullopt;
}

// The parsed ladder conventions.  Parsed per build: they belong to the
// curve, and a build is dominated by the bootstrap anyway.
struct Parsed {
    int mmDcc = 0, fixedDcc = 0, fixedFreq = 0, floatFreq = 0;
    TDateInterval spotLag{};
};

bool frequencyOf(const std::string &text, int *freq) {
    TDateInterval interval;
    double exact;
    if (ZelcdsStringToDateInterval(text.c_str(), kLabel, &interval) != SUCCESS ||
        ZelcdsDateIntervalToFreq(&interval, &exact) != SUCCESS)
        return false;
    *freq = static_cast<int>(exact);  // payments a year, truncated as the app routines do
    return true;
}

bool parse(const RateConventions &c, Parsed *p) {
    return ZelcdsStringToDayCountConv(c.moneyMarketDayCount.c_str(), &p->mmDcc) == SUCCESS &&
           ZelcdsStringToDayCountConv(c.fixedLegDayCount.c_str(), &p->fixedDcc) == SUCCESS &&
           frequencyOf(c.fixedLegInterval, &p->fixedFreq) &&
           frequencyOf(c.floatLegInterval, &p->floatFreq) &&
           ZelcdsStringToDateInterval(c.spotLag.c_str(), kLabel, &p->spotLag) == SUCCESS;
}

Error buildFailure(const std::string &what, const CallLog &log) {
    return detail::failure(Error::Kind::CurveBuild, "rate curve: " + what, log.text());
}

}  // namespace

Expected<RateCurve> RateCurve::build(TDate valueDate, std::vector<double> rates,
                                     std::vector<TDate> maturities, int deposits,
                                     const RateConventions &conventions) {
    return make(valueDate, std::move(rates), std::move(maturities), {}, deposits, conventions);
}

Expected<RateCurve> RateCurve::make(TDate valueDate, std::vector<double> rates,
                                    std::vector<TDate> maturities, std::vector<std::string> tenors,
                                    int deposits, const RateConventions &conventions) {
    if (auto bad = checkLadder(valueDate, rates, maturities.size(), "maturities", deposits))
        return *bad;
    if (auto bad = checkMaturities(valueDate, maturities)) return *bad;

    CallLog log;
    Parsed p;
    if (!parse(conventions, &p)) return buildFailure("the conventions do not parse", log);

    auto state = std::make_shared<State>();
    if (ZelcdsDateFwdThenAdjust(valueDate, &p.spotLag, conventions.badDay,
                                conventions.calendar.c_str(), &state->spotDate) != SUCCESS)
        return buildFailure("no spot date for " + formatDate(valueDate), log);
    if (auto bad = detail::afterLastDate(state->spotDate, "value_date: " + formatDate(valueDate) +
                                                              " has its spot date"))
        return *bad;

    const int n = static_cast<int>(rates.size());
    std::vector<TDate> adjusted(maturities);
    const TDateInterval noMove = {0, 'D', 0};
    for (int i = deposits + 1; i < n; ++i) {
        if (ZelcdsDateFwdThenAdjust(maturities[i], &noMove, conventions.badDay,
                                    conventions.calendar.c_str(), &adjusted[i]) != SUCCESS)
            return buildFailure("maturities[" + std::to_string(i) + "] " +
                                    formatDate(maturities[i]) + " cannot be adjusted",
                                log);
    }
    std::string types(static_cast<std::size_t>(deposits), 'M');
    types.append(static_cast<std::size_t>(n - deposits), 'S');

    state->curve.reset(ZelcdsBuildIRZeroCurve(state->spotDate, types.c_str(), adjusted.data(),
                                              rates.data(), n, p.mmDcc, p.fixedFreq, p.floatFreq,
                                              p.fixedDcc, p.mmDcc, conventions.calendar.c_str()));
    if (!state->curve) return buildFailure("the bootstrap failed", log);

    state->valueDate = valueDate;
    state->rates = std::move(rates);
    state->maturities = std::move(maturities);
    state->tenors = std::move(tenors);
    state->deposits = deposits;
    state->conventions = conventions;
    return RateCurve(std::move(state));
}

Expected<RateCurve> RateCurve::fromTenors(TDate valueDate, std::vector<double> rates,
                                          const std::vector<std::string> &tenors, int deposits,
                                          const RateConventions &conventions) {
    if (auto bad = checkLadder(valueDate, rates, tenors.size(), "maturities", deposits))
        return *bad;
    std::vector<TDate> dates(tenors.size());
    for (std::size_t i = 0; i < tenors.size(); ++i) {
        CallLog log;
        TDateInterval tenor;
        if (ZelcdsStringToDateInterval(tenors[i].c_str(), kLabel, &tenor) != SUCCESS ||
            ZelcdsDtFwdAny(valueDate, &tenor, &dates[i]) != SUCCESS)
            return detail::failure(
                Error::Kind::InvalidArgument,
                "maturities[" + std::to_string(i) + "]: '" + tenors[i] + "' is not a tenor",
                log.text());
        if (auto bad = detail::afterLastDate(dates[i], "maturities[" + std::to_string(i) + "]: '" +
                                                           tenors[i] + "' from " +
                                                           formatDate(valueDate) + " gives"))
            return *bad;
    }
    return make(valueDate, std::move(rates), std::move(dates), tenors, deposits, conventions);
}

TDate RateCurve::valueDate() const { return state_->valueDate; }
TDate RateCurve::spotDate() const { return state_->spotDate; }
const TCurve *RateCurve::curve() const { return state_->curve.get(); }
const std::vector<double> &RateCurve::rates() const { return state_->rates; }
const std::vector<TDate> &RateCurve::maturities() const { return state_->maturities; }
const std::vector<std::string> &RateCurve::tenors() const { return state_->tenors; }
int RateCurve::deposits() const { return state_->deposits; }
const RateConventions &RateCurve::conventions() const { return state_->conventions; }

namespace {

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

Expected<RateCurve> RateCurve::withRates(std::vector<double> rates) const {
    if (rates.size() != state_->rates.size())
        return invalidArgument("rates: " + std::to_string(rates.size()) +
                               " entries for a ladder of " + std::to_string(state_->rates.size()));
    return make(state_->valueDate, std::move(rates), state_->maturities, state_->tenors,
                state_->deposits, state_->conventions);
}

Expected<RateCurve> RateCurve::withValueDate(TDate valueDate) const {
    // The dates no longer count from the value date, so the tenors no longer
    // describe them.
    return make(valueDate, state_->rates, state_->maturities, {}, state_->deposits,
                state_->conventions);
}

}  // namespace nurv::engine
