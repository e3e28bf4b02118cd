// risk.cpp -- the risk measures of one trade: base prices once, then one
// rebuilt curve per bump, each priced once.
//
// The base curves serve every measure that reads them (headline, premium
// strip, par spreads, a zero-shift scenario); a bumped rate curve is built once
// and its credit curve rebuilt on it.  Where a measure is a difference the
// expression is the all-in-one run's, so that shared entries match it bit for
// bit.
#include "engine/risk.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "app/conventions.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "nurv/busday.h"
#include "nurv/intervals.h"

namespace nurv::engine {

namespace {

namespace conv = nurv_conventions;
using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;

// Tenors become dates as the pricing routines turn them into maturities.
constexpr int kTenorBadDay = ZELCDS_BAD_DAY_MODIFIED;
constexpr double kStripCouponBps = 100.0;        // Q_0.01
constexpr double kStripBumpedCouponBps = 101.0;  // Q_0.0101

Error tagged(const std::string &measure, const Error &e) { return Error{e.kind, measure + ": " + e.message}; }

// A signed count and a letter the date step knows; the library's own parser
// would also take "M" for 1M and ignore trailing text.
bool isSignedTenor(const std::string &tenor) {
    size_t i = 0;
    if (i < tenor.size() && (tenor[i] == '+' || tenor[i] == '-')) ++i;
    const size_t digitsFrom = i;
    while (i < tenor.size() && std::isdigit(static_cast<unsigned char>(tenor[i]))) ++i;
    if (i == digitsFrom || i - digitsFrom > 6 || i + 1 != tenor.size()) return false;
    switch (std::toupper(static_cast<unsigned char>(tenor[i]))) {
        case 'D': case 'W': case 'M': case 'Q': case 'S': case 'A': case 'Y': return true;
        default: return false;
    }
}

// Bit patterns, so that a zero shift of a -0.0 spread still counts as a change.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

Expected<std::vector<TDate>> resolveDates(TDate base, const std::vector<DateOrTenor> &items, const char *argument) {
    std::vector<TDate> dates;
    dates.reserve(items.size());
    for (size_t j = 0; j < items.size(); ++j) {
        const std::string name = std::string(argument) + "[" + std::to_string(j) + "]";
        if (items[j].tenor.empty()) {
            if (items[j].date <= 0) return invalidArgument(name + ": " + formatDate(items[j].date) + " is not a valid date");
            dates.push_back(items[j].date);
            continue;
        }
        auto d = tenorDate(base, items[j].tenor, name);
        if (!d) return d.error();
        dates.push_back(*d);
    }
    return dates;
}

// The one dirty price of a measure, as its definition names it.
Expected<double> dirtyPrice(const Cds &cds, const RateCurve &z, const CreditCurve &h, const char *measure) {
    auto p = unitPrice(cds, z, h, false);
    if (!p) return tagged(measure, p.error());
    return *p;
}

// P on the credit curve rebuilt from these spreads on the base rate curve.
Expected<double> priceOnSpreads(const Cds &cds, const RateCurve &z, const CreditCurve &h, std::vector<double> spreads,
                                const std::string &measure) {
    auto bumped = h.withSpreads(std::move(spreads));
    if (!bumped) return tagged(measure, bumped.error());
    return dirtyPrice(cds, z, *bumped, measure.c_str());
}

// P on this rate curve with the credit curve rebuilt on it from its quotes.
Expected<double> priceOnRates(const Cds &cds, const RateCurve &z, const CreditCurve &h, std::vector<double> rates,
                              const std::string &measure) {
    auto bumpedRates = z.withRates(std::move(rates));
    if (!bumpedRates) return tagged(measure, bumpedRates.error());
    auto credit = h.rebuiltOn(*bumpedRates);
    if (!credit) return tagged(measure, credit.error());
    return dirtyPrice(cds, *bumpedRates, *credit, measure.c_str());
}

std::optional<Error> checkRequest(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
                                  const RiskRequest &request) {
    if (!sameRateCurve(creditCurve.rateCurve(), rateCurve))
        return invalidArgument("credit_curve: built on another rate curve than rate_curve");
    if (!std::isfinite(cds.couponBps))
        return invalidArgument("coupon_bps: " + formatNumber(cds.couponBps) + " is not finite");
    if (!std::isfinite(cds.notional))
        return invalidArgument("notional: " + formatNumber(cds.notional) + " is not finite");
    for (size_t k = 0; k < request.scenarioShifts.size(); ++k)
        if (!std::isfinite(request.scenarioShifts[k]))
            return invalidArgument("scenario_shifts[" + std::to_string(k) + "]: " +
                                   formatNumber(request.scenarioShifts[k]) + " is not finite");
    return std::nullopt;
}

}  // namespace

bool sameRateCurve(const RateCurve &a, const RateCurve &b) {
    if (a.curve() == b.curve()) return true;
    if (a.valueDate() != b.valueDate()) return false;
    const TCurve *x = a.curve(), *y = b.curve();
    if (x->fNumItems != y->fNumItems || x->fValueDate != y->fValueDate) return false;
    for (int i = 0; i < x->fNumItems; ++i)
        if (x->fArray[i].fDate != y->fArray[i].fDate || x->fArray[i].fRate != y->fArray[i].fRate) return false;
    return true;
}

Expected<TDate> tenorDate(TDate base, const std::string &tenor, const std::string &argument) {
    if (!isSignedTenor(tenor))
        return invalidArgument(argument + ": '" + tenor + "' is not a tenor (a signed count and one of D, W, M, Q, S, Y)");
    detail::CallLog log;
    TDateInterval interval;
    TDate unadjusted, adjusted;
    if (ZelcdsStringToDateInterval(tenor.c_str(), "tenorDate", &interval) != SUCCESS ||
        ZelcdsDtFwdAny(base, &interval, &unadjusted) != SUCCESS ||
        ZelcdsBusinessDay(unadjusted, kTenorBadDay, conv::kCalendar, &adjusted) != SUCCESS)
        return detail::failure(Error::Kind::InvalidArgument,
                               argument + ": no date " + tenor + " from " + formatDate(base), log.text());
    return adjusted;
}

Expected<Risk> risk(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
                    const RiskRequest &request) {
    if (auto bad = checkRequest(cds, rateCurve, creditCurve, request)) return *bad;
    const TDate today = rateCurve.valueDate();
    auto rollDates = resolveDates(cds.maturity, request.rollTenors, "roll_tenors");
    if (!rollDates) return rollDates.error();
    for (size_t j = 0; j < rollDates->size(); ++j)
        if ((*rollDates)[j] < cds.accrualStart)
            return invalidArgument("roll_tenors[" + std::to_string(j) + "]: the rolled maturity " +
                                   formatDate((*rollDates)[j]) + " is before the accrual start " +
                                   formatDate(cds.accrualStart));
    auto parDates = resolveDates(today, request.parTenors, "par_tenors");
    if (!parDates) return parDates.error();

    auto base = unitPrices(cds, rateCurve, creditCurve);
    if (!base) return base.error();
    const double P = base->dirty, Pclean = base->clean;
    const double N = cds.notional, s = sideSign(cds.side), R = creditCurve.recovery();

    Risk r{};
    r.dirty = -P * N * s;
    r.clean = -Pclean * N * s;
    r.accrued = (Pclean - P) * N;

    const std::vector<double> &spreads = creditCurve.spreads();
    const std::vector<double> &rates = rateCurve.rates();

    std::vector<double> bumpedSpreads = spreads;
    for (double &q : bumpedSpreads) q += kSpreadBump;
    auto Pcs01 = priceOnSpreads(cds, rateCurve, creditCurve, std::move(bumpedSpreads), "cs01");
    if (!Pcs01) return Pcs01.error();
    r.cs01 = (P - *Pcs01) * N * s;

    std::vector<double> bumpedRates = rates;
    for (double &x : bumpedRates) x += kRateBump;
    auto Pdv01 = priceOnRates(cds, rateCurve, creditCurve, std::move(bumpedRates), "dv01");
    if (!Pdv01) return Pdv01.error();
    r.dv01 = (P - *Pdv01) * N * s;

    r.bucketedCs01.reserve(spreads.size());
    for (size_t i = 0; i < spreads.size(); ++i) {
        std::vector<double> one = spreads;
        one[i] += kSpreadBump;
        auto Pi = priceOnSpreads(cds, rateCurve, creditCurve, std::move(one), "bucketed_cs01[" + std::to_string(i) + "]");
        if (!Pi) return Pi.error();
        r.bucketedCs01.push_back((P - *Pi) * N * s);
    }

    r.bucketedDv01.reserve(rates.size());
    for (size_t j = 0; j < rates.size(); ++j) {
        std::vector<double> one = rates;
        one[j] += kRateBump;
        auto Pj = priceOnRates(cds, rateCurve, creditCurve, std::move(one), "bucketed_dv01[" + std::to_string(j) + "]");
        if (!Pj) return Pj.error();
        r.bucketedDv01.push_back((P - *Pj) * N * s);
    }

    if (R + kRecoveryBump < 1.0) {
        auto recovered = creditCurve.withRecovery(R + kRecoveryBump);
        if (!recovered) return tagged("rec01", recovered.error());
        auto Prec = dirtyPrice(cds, rateCurve, *recovered, "rec01");
        if (!Prec) return Prec.error();
        r.rec01 = (P - *Prec) * N * s;
    } else {
        r.rec01 = std::numeric_limits<double>::quiet_NaN();
    }

    // The buyer's identity, negated for the seller: (1 - R)·N - accrued - dirty.
    const double buyerDirty = -P * N * sideSign(Side::Buy);
    r.jtd = -s * ((1.0 - R) * N - r.accrued - buyerDirty);

    {
        auto tomorrowRates = rateCurve.withValueDate(today + 1);
        if (!tomorrowRates) return tagged("theta", tomorrowRates.error());
        auto tomorrowCredit = creditCurve.rebuiltOn(*tomorrowRates);
        if (!tomorrowCredit) return tagged("theta", tomorrowCredit.error());
        auto Ptomorrow = dirtyPrice(cds, *tomorrowRates, *tomorrowCredit, "theta");
        if (!Ptomorrow) return Ptomorrow.error();
        r.theta = -*Ptomorrow * N * s - r.dirty;
    }

    r.premiumStripDates = creditCurve.endDates();
    r.premiumStrip.reserve(r.premiumStripDates.size());
    for (TDate d : r.premiumStripDates) {
        Cds leg{d, today, kStripCouponBps, 1.0, cds.side};
        auto q100 = dirtyPrice(leg, rateCurve, creditCurve, "premium_strip");
        if (!q100) return q100.error();
        leg.couponBps = kStripBumpedCouponBps;
        auto q101 = dirtyPrice(leg, rateCurve, creditCurve, "premium_strip");
        if (!q101) return q101.error();
        r.premiumStrip.push_back((*q100 - *q101) * s);
    }

    r.parSpreadDates = *parDates;
    r.parSpreads.assign(r.parSpreadDates.size(), 0.0);
    if (!r.parSpreadDates.empty()) {
        auto par = creditCurve.libraryParSpreads(cds.accrualStart, r.parSpreadDates.data(), r.parSpreadDates.size(),
                                                 r.parSpreads.data());
        if (!par) return tagged("par_spreads", par.error());
    }

    r.rollDates = *rollDates;
    r.scenarios.reserve(request.scenarioShifts.size());
    for (size_t k = 0; k < request.scenarioShifts.size(); ++k) {
        const double x = request.scenarioShifts[k];
        const std::string measure = "scenarios[" + std::to_string(k) + "] (shift " + formatNumber(x) + "%)";
        std::vector<double> shifted;
        shifted.reserve(spreads.size());
        for (double v : spreads) shifted.push_back(v * x / 100 + v);

        std::optional<CreditCurve> rebuilt;
        const bool unshifted = sameBits(shifted, spreads);
        if (!unshifted) {
            auto hk = creditCurve.withSpreads(std::move(shifted));
            if (!hk) return tagged(measure, hk.error());
            rebuilt = std::move(*hk);
        }
        const CreditCurve &hk = unshifted ? creditCurve : *rebuilt;

        std::vector<double> values;
        values.reserve(r.rollDates.size());
        for (TDate rolled : r.rollDates) {
            double pk;
            if (unshifted && rolled == cds.maturity) {
                pk = Pclean;
            } else {
                Cds rolledCds = cds;
                rolledCds.maturity = rolled;
                auto p = unitPrice(rolledCds, rateCurve, hk, true);
                if (!p) return tagged(measure, p.error());
                pk = *p;
            }
            values.push_back(-pk * N * s);
        }
        r.scenarios.push_back(std::move(values));
    }
    return r;
}

}  // namespace nurv::engine
