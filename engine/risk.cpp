// risk.cpp -- the risk measures of one trade: base prices once, then one
// rebuilt curve per bump, each priced once.
//
// The base curves serve every measure that reads them (headline, premium
// strip, par spreads, a zero-shift scenario); a bumped rate curve is built once
// and its credit curve rebuilt on it.  Where a measure is a difference the
// expression is the all-in-one run's, so that shared entries match it bit for
// bit.
#include "engine/risk.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "app/conventions.h"
#include "app/tenors.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "engine/trademeasures.h"
#include "nurv/context.h"

namespace nurv::engine {

namespace {

namespace conv = nurv_conventions;
using detail::bumped;
using detail::bumpedAt;
using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;

constexpr double kStripCouponBps = 100.0;        // Q_0.01
constexpr double kStripBumpedCouponBps = 101.0;  // Q_0.0101

// The kind is kept, so callers can still tell bad input from a failed build; only the text gains
// the measure's name.
Error tagged(const std::string &measure, const Error &e) {
    return Error{e.kind, measure + ": " + e.message};
}

// By bit patterns, so that a zero shift of a -0.0 spread still counts as a change.
using detail::sameBits;

Expected<std::vector<TDate>> resolveDates(TDate base, const std::vector<DateOrTenor> &items,
                                          const char *argument,
                                          const detail::ContractTerms &terms) {
    std::vector<TDate> dates;
    dates.reserve(items.size());
    for (size_t j = 0; j < items.size(); ++j) {
        const std::string name = std::string(argument) + "[" + std::to_string(j) + "]";
        if (items[j].tenor.empty()) {
            if (items[j].date <= 0)
                return invalidArgument(name + ": " + formatDate(items[j].date) +
                                       " is not a valid date");
            dates.push_back(items[j].date);
            continue;
        }
        auto d = tenorDate(base, items[j].tenor, name, terms.maturityBadDay, terms.calendar);
        if (!d) return d.error();
        dates.push_back(*d);
    }
    return dates;
}

// The one dirty price of a measure, as its definition names it.
Expected<double> dirtyPrice(const Cds &cds, const RateCurve &z, const CreditCurve &h,
                            const char *measure, Precision precision,
                            ZelcdsRunContext *context) {
    auto p = unitDirtyPrice(cds, z, h, precision, context);
    if (!p) return tagged(measure, p.error());
    return *p;
}

// P on the credit curve rebuilt from these spreads on the base rate curve.
Expected<double> priceOnSpreads(const Cds &cds, const RateCurve &z, const CreditCurve &h,
                                std::vector<double> spreads, const std::string &measure,
                                Precision precision, ZelcdsRunContext *context) {
    auto bumped = h.withSpreads(std::move(spreads), context);
    if (!bumped) return tagged(measure, bumped.error());
    return dirtyPrice(cds, z, *bumped, measure.c_str(), precision, context);
}

// P on this rate curve with the credit curve rebuilt on it from its quotes.
Expected<double> priceOnRates(const Cds &cds, const RateCurve &z, const CreditCurve &h,
                              std::vector<double> rates, const std::string &measure,
                              Precision precision, ZelcdsRunContext *context) {
    auto bumpedRates = z.withRates(std::move(rates), context);
    if (!bumpedRates) return tagged(measure, bumpedRates.error());
    auto credit = h.rebuiltOn(*bumpedRates, context);
    if (!credit) return tagged(measure, credit.error());
    return dirtyPrice(cds, *bumpedRates, *credit, measure.c_str(), precision, context);
}

// A task builds and prices on the run of the thread it runs on.
using Task = std::function<Status(ZelcdsRunContext *)>;

// Runs every task, on up to `threads` threads, each thread on a run of its
// own (serially: the caller's); the first failure in task order is the
// call's, whichever thread met it first.
std::optional<Error> runTasks(const std::vector<Task> &tasks, int threads,
                              ZelcdsRunContext *serial) {
    std::vector<Status> status(tasks.size());
    const size_t workers = std::min(tasks.size(), static_cast<size_t>(std::max(threads, 1)));
    if (workers <= 1) {
        for (size_t i = 0; i < tasks.size(); ++i)
            if (auto s = tasks[i](serial); !s) return s.error();
        return std::nullopt;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (size_t w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            ZelcdsRunContext context;
            for (size_t i; (i = next.fetch_add(1)) < tasks.size();)
                status[i] = tasks[i](&context);
        });
    for (auto &t : pool) t.join();
    for (const Status &s : status)
        if (!s) return s.error();
    return std::nullopt;
}

// The spreads of a scenario's shift.
std::vector<double> shiftedSpreads(const std::vector<double> &spreads, double shift) {
    std::vector<double> shifted;
    shifted.reserve(spreads.size());
    for (double v : spreads) shifted.push_back(v * shift / 100 + v);
    return shifted;
}

// A spread-shift price that a scenario's curve serves, its quotes being the
// very same doubles.
struct SharedShift {
    std::string measure;
    double *price;
    std::optional<std::string> *failure;
};

// The clean values -Pc·N·s of scenario k at each rolled maturity, on the
// credit curve of the shifted spreads (the base curve itself when the shift
// leaves every spread as it is); and the dirty price of a shared spread shift.
Status scenarioValues(const Cds &cds, const RateCurve &z, const CreditCurve &h, double shift,
                      const std::vector<double> &shifted, size_t k,
                      const std::vector<TDate> &rolls, double Pclean, std::vector<double> *values,
                      Precision precision, ZelcdsRunContext *context, const SharedShift *also) {
    const std::string measure =
        "scenarios[" + std::to_string(k) + "] (shift " + formatNumber(shift) + "%)";

    std::optional<CreditCurve> rebuilt;
    const bool unshifted = sameBits(shifted, h.spreads());
    if (!unshifted) {
        auto hk = h.withSpreads(shifted, context);
        if (!hk) return tagged(measure, hk.error());
        rebuilt = std::move(*hk);
    }
    const CreditCurve &hk = unshifted ? h : *rebuilt;
    if (also != nullptr) {
        auto p = dirtyPrice(cds, z, hk, also->measure.c_str(), precision, context);
        if (p)
            *also->price = *p;
        else
            *also->failure = p.error().message;
    }
    const detail::TradeScale trade(cds);
    for (size_t j = 0; j < rolls.size(); ++j) {
        double pk = Pclean;
        if (!unshifted || rolls[j] != cds.maturity) {
            Cds rolled = cds;
            rolled.maturity = rolls[j];
            auto p = unitCleanPrice(rolled, z, hk, precision, context);
            if (!p) return tagged(measure, p.error());
            pk = *p;
        }
        (*values)[j] = trade.clean(pk);
    }
    return {};
}

// A par spread needs protection: its end on or after the later of the
// accrual start and the step-in date.
std::optional<Error> checkParDates(const Cds &cds, TDate today,
                                   const std::vector<DateOrTenor> &items,
                                   const std::vector<TDate> &dates) {
    const detail::ContractDates pricing = detail::pricingDates(today);
    const TDate protectionStart = std::max(cds.accrualStart, pricing.stepIn);
    for (size_t j = 0; j < dates.size(); ++j) {
        if (dates[j] >= protectionStart) continue;
        const std::string date = formatDate(dates[j]);
        const std::string given =
            items[j].tenor.empty() ? date + " is" : "'" + items[j].tenor + "' gives " + date + ",";
        return invalidArgument("par_tenors[" + std::to_string(j) + "]: " + given +
                               " before the protection start " + formatDate(protectionStart) +
                               " (the later of the accrual start " + formatDate(cds.accrualStart) +
                               " and the step-in date " + formatDate(pricing.stepIn) + ")");
    }
    return std::nullopt;
}

// The first measure that is no finite number, in the order of the result.
// rec01 is NaN by definition where R + 0.01 reaches 1.
std::optional<Error> notFiniteMeasure(const Risk &r, const Cds &cds, bool hasRec01, double P,
                                      double Pclean, double Pcs01, double Pdv01, double Prec,
                                      double Pnext, const std::vector<double> &Pbucket,
                                      const std::vector<double> &Pinstrument) {
    using detail::notFinite;
    const double N = cds.notional;
    std::optional<Error> bad;
    // Each entry of a vector measure (of row `row` of a grid, when given);
    // prices[i] is the bumped price behind it.  Names are built for a failure only.
    const auto each = [&](const char *measure, const std::vector<double> &values,
                          const std::vector<double> *prices, std::optional<size_t> row = {}) {
        for (size_t i = 0; i < values.size() && !bad; ++i) {
            if (std::isfinite(values[i])) continue;
            const std::string at = row ? "[" + std::to_string(*row) + "]" : "";
            const std::string entry = measure + at + "[" + std::to_string(i) + "]";
            bad = prices ? notFinite(entry, values[i], N, {P, (*prices)[i]})
                         : notFinite(entry, values[i]);
        }
    };
    if (!bad) bad = notFinite("dirty", r.dirty, N, {P});
    if (!bad) bad = notFinite("clean", r.clean, N, {Pclean});
    if (!bad) bad = notFinite("accrued", r.accrued, N, {P, Pclean});
    if (!bad) bad = notFinite("cs01", r.cs01, N, {P, Pcs01});
    if (!bad) bad = notFinite("dv01", r.dv01, N, {P, Pdv01});
    each("bucketed_cs01", r.bucketedCs01, &Pbucket);
    each("bucketed_dv01", r.bucketedDv01, &Pinstrument);
    if (!bad && hasRec01) bad = notFinite("rec01", r.rec01, N, {P, Prec});
    if (!bad) bad = notFinite("jtd", r.jtd, N, {P, Pclean});
    if (!bad) bad = notFinite("theta", r.theta, N, {P, Pnext});
    each("premium_strip", r.premiumStrip, nullptr);
    each("par_spreads", r.parSpreads, nullptr);
    for (size_t k = 0; k < r.scenarios.size(); ++k) each("scenarios", r.scenarios[k], nullptr, k);
    return bad;
}

// Runs before any bumped curve is built or price taken. The two curves are compared because the
// rate bumps rebuild the credit curve on the given rate curve's ladder, which makes sense only if
// both started from the same one.
std::optional<Error> checkRequest(const Cds &cds, const RateCurve &rateCurve,
                                  const CreditCurve &creditCurve, const RiskRequest &request) {
    if (!sameRateCurve(creditCurve.rateCurve(), rateCurve))
        return invalidArgument("credit_curve: built on another rate curve than rate_curve");
    if (!std::isfinite(cds.couponBps))
        return invalidArgument("coupon_bps: " + formatNumber(cds.couponBps) + " is not finite");
    if (!std::isfinite(cds.notional))
        return invalidArgument("notional: " + formatNumber(cds.notional) + " is not finite");
    if (request.threads < 1)
        return invalidArgument("threads: " + std::to_string(request.threads) +
                               " is not a count of threads >= 1");
    for (size_t k = 0; k < request.scenarioShifts.size(); ++k)
        if (!std::isfinite(request.scenarioShifts[k]))
            return invalidArgument("scenario_shifts[" + std::to_string(k) + "]: " +
                                   formatNumber(request.scenarioShifts[k]) + " is not finite");
    return std::nullopt;
}

}  // namespace

// Copies of one RateCurve share the record and match at once. Otherwise the value dates, the base
// dates and each point must be equal with no tolerance, so curves built separately can match, but
// not if a rate differs in its last bit.
bool sameRateCurve(const RateCurve &a, const RateCurve &b) {
    if (a.curve() == b.curve()) return true;
    if (a.valueDate() != b.valueDate()) return false;
    const TCurve *x = a.curve(), *y = b.curve();
    if (x->fNumItems != y->fNumItems || x->fValueDate != y->fValueDate) return false;
    for (int i = 0; i < x->fNumItems; ++i)
        if (x->fArray[i].fDate != y->fArray[i].fDate || x->fArray[i].fRate != y->fArray[i].fRate)
            return false;
    return true;
}

Expected<TDate> tenorDate(TDate base, const std::string &tenor, const std::string &argument,
                          int badDay, const std::string &calendar) {
    // The library's parser would also take "M" for 1M and ignore trailing text.
    if (!nurv_tenors::readTenor(tenor, true, nurv_tenors::kStepLetters))
        return invalidArgument(argument + ": '" + tenor +
                               "' is not a tenor (a signed count and one of D, W, M, Q, S, Y)");
    detail::CallLog log;
    TDate adjusted;
    if (nurv_tenors::tenorToDate(base, tenor.c_str(), "tenorDate", badDay, calendar.c_str(),
                                 &adjusted) != SUCCESS)
        return detail::failure(Error::Kind::InvalidArgument,
                               argument + ": no date " + tenor + " from " + formatDate(base),
                               log.text());
    if (auto bad = detail::afterLastDate(
            adjusted, argument + ": '" + tenor + "' from " + formatDate(base) + " gives"))
        return *bad;
    return adjusted;
}

namespace {

// The rolled maturities of the scenarios, none before the accrual start.
Expected<std::vector<TDate>> riskRollDates(const Cds &cds, const CreditCurve &creditCurve,
                                           const RiskRequest &request) {
    auto rollDates = resolveDates(cds.maturity, request.rollTenors, "roll_tenors",
                                  creditCurve.contractTerms());
    if (!rollDates) return rollDates.error();
    for (size_t j = 0; j < rollDates->size(); ++j)
        if ((*rollDates)[j] < cds.accrualStart)
            return invalidArgument("roll_tenors[" + std::to_string(j) + "]: the rolled maturity " +
                                   formatDate((*rollDates)[j]) + " is before the accrual start " +
                                   formatDate(cds.accrualStart));
    return rollDates;
}

// The maturities of the par spreads, each after the protection starts.
Expected<std::vector<TDate>> riskParDates(const Cds &cds, TDate today,
                                          const CreditCurve &creditCurve,
                                          const RiskRequest &request) {
    auto parDates = resolveDates(today, request.parTenors, "par_tenors", creditCurve.contractTerms());
    if (!parDates) return parDates.error();
    if (auto bad = checkParDates(cds, today, request.parTenors, *parDates)) return *bad;
    return parDates;
}

// Every scalar of the measure table from the trade's prices: NaN with the
// reason where a price it needs could not be made.
void fillScalars(const TradePrices &pr,
                 const std::array<std::optional<std::string>, kNeedCount> &softFailure, Risk *out) {
    Risk &r = *out;
    for (const MeasureDef &def : measureTable()) {
        double &slot = r.scalars[static_cast<int>(def.measure)];
        slot = std::numeric_limits<double>::quiet_NaN();
        if (def.shape != Shape::Scalar) continue;
        const std::optional<std::string> *why = nullptr;
        for (size_t k = 0; k < kNeedCount && !why; ++k)
            if ((def.needs & (1u << k)) && softFailure[k]) why = &softFailure[k];
        if (why) {
            r.unavailable.emplace_back(def.name, **why);
            continue;
        }
        slot = def.value(pr);
        // Past the all-in-one run's measures a number that is not finite is
        // reported as missing rather than failing the call.
        if (def.measure > Measure::Theta && !std::isfinite(slot)) {
            r.unavailable.emplace_back(def.name, formatNumber(slot) + " is not finite");
            slot = std::numeric_limits<double>::quiet_NaN();
        }
    }
    r.dirty = r.scalar(Measure::Dirty);
    r.clean = r.scalar(Measure::Clean);
    r.accrued = r.scalar(Measure::Accrued);
    r.cs01 = r.scalar(Measure::Cs01);
    r.dv01 = r.scalar(Measure::Dv01);
    r.rec01 = r.scalar(Measure::Rec01);
    r.jtd = r.scalar(Measure::Jtd);
    r.theta = r.scalar(Measure::Theta);
}

// The premium strip at the credit curve's dates and the par spreads at theirs.
Status premiumStripAndParSpreads(const Cds &cds, const RateCurve &rateCurve,
                                 const CreditCurve &creditCurve, const std::vector<TDate> &parDates,
                                 Precision precision, ZelcdsRunContext *run, Risk *out) {
    Risk &r = *out;
    const TDate today = rateCurve.valueDate();
    const double s = detail::TradeScale(cds).s;
    r.premiumStripDates = creditCurve.endDates();
    r.premiumStrip.reserve(r.premiumStripDates.size());
    for (TDate d : r.premiumStripDates) {
        Cds leg{d, today, kStripCouponBps, 1.0, cds.side};
        auto q100 = dirtyPrice(leg, rateCurve, creditCurve, "premium_strip", precision, run);
        if (!q100) return q100.error();
        leg.couponBps = kStripBumpedCouponBps;
        auto q101 = dirtyPrice(leg, rateCurve, creditCurve, "premium_strip", precision, run);
        if (!q101) return q101.error();
        r.premiumStrip.push_back((*q100 - *q101) * s);
    }

    r.parSpreadDates = parDates;
    r.parSpreads.assign(r.parSpreadDates.size(), 0.0);
    if (!r.parSpreadDates.empty()) {
        auto par = creditCurve.libraryParSpreads(cds.accrualStart, r.parSpreadDates.data(),
                                                 r.parSpreadDates.size(), r.parSpreads.data());
        if (!par) return tagged("par_spreads", par.error());
    }

    return {};
}

}  // namespace

Expected<Risk> risk(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
                    const RiskRequest &request) {
    if (auto bad = checkRequest(cds, rateCurve, creditCurve, request)) return *bad;
    const TDate today = rateCurve.valueDate();
    auto rollDates = riskRollDates(cds, creditCurve, request);
    if (!rollDates) return rollDates.error();
    auto parDates = riskParDates(cds, today, creditCurve, request);
    if (!parDates) return parDates.error();

    const Precision precision = request.precision;
    // One run for the base prices and, serially, every bumped curve and price.
    ZelcdsRunContext run;
    auto base = unitPrices(cds, rateCurve, creditCurve, precision, &run);
    if (!base) return base.error();
    const double P = base->dirty, Pclean = base->clean;
    const detail::TradeScale trade(cds);
    const double R = creditCurve.recovery();

    Risk r{};

    const std::vector<double> &spreads = creditCurve.spreads();
    const std::vector<double> &rates = rateCurve.rates();

    // Every bumped curve is independent of the others: one task each, each
    // writing its own slot, so that they may run on several threads.
    std::vector<Task> tasks;
    const auto dirtyAfterBump = [&](double *slot, auto price) {
        tasks.push_back([slot, price](ZelcdsRunContext *context) -> Status {
            auto p = price(context);
            if (!p) return p.error();
            *slot = *p;
            return {};
        });
    };

    double Pcs01 = 0.0, Pdv01 = 0.0, Prec = 0.0;
    TradePrices pr(cds, R);
    pr.P0 = P;
    pr.Pc0 = Pclean;
    dirtyAfterBump(&Pcs01, [&](ZelcdsRunContext *c) {
        return priceOnSpreads(cds, rateCurve, creditCurve, bumped(spreads, kSpreadBump), "cs01",
                              precision, c);
    });
    dirtyAfterBump(&Pdv01, [&](ZelcdsRunContext *c) {
        return priceOnRates(cds, rateCurve, creditCurve, bumped(rates, kRateBump), "dv01", precision, c);
    });
    std::vector<double> Pbucket(spreads.size()), Pinstrument(rates.size());
    for (size_t i = 0; i < spreads.size(); ++i)
        dirtyAfterBump(&Pbucket[i], [&, i](ZelcdsRunContext *c) {
            return priceOnSpreads(cds, rateCurve, creditCurve, bumpedAt(spreads, i, kSpreadBump),
                                  "bucketed_cs01[" + std::to_string(i) + "]", precision, c);
        });
    for (size_t j = 0; j < rates.size(); ++j)
        dirtyAfterBump(&Pinstrument[j], [&, j](ZelcdsRunContext *c) {
            return priceOnRates(cds, rateCurve, creditCurve, bumpedAt(rates, j, kRateBump),
                                "bucketed_dv01[" + std::to_string(j) + "]", precision, c);
        });
    const bool hasRec01 = R + kRecoveryBump < 1.0;
    if (hasRec01)
        dirtyAfterBump(&Prec, [&](ZelcdsRunContext *c) -> Expected<double> {
            auto recovered = creditCurve.withRecovery(R + kRecoveryBump, c);
            if (!recovered) return tagged("rec01", recovered.error());
            return dirtyPrice(cds, rateCurve, *recovered, "rec01", precision, c);
        });
    tasks.push_back([&](ZelcdsRunContext *c) -> Status {
        auto next = nextValueDate(today, creditCurve.contractTerms().calendar);
        if (!next) return tagged("theta", next.error());
        auto nextRates = rateCurve.withValueDate(*next, c);
        if (!nextRates) return tagged("theta", nextRates.error());
        auto nextCredit = creditCurve.rebuiltOn(*nextRates, c);
        if (!nextCredit) return tagged("theta", nextCredit.error());
        auto priced = nextDayPrices(cds, *nextRates, *nextCredit, today, true, &pr, c);
        if (!priced) return tagged("theta", priced.error());
        return {};
    });

    // The measures beyond the all-in-one run's are NaN, saying why, where
    // their curve cannot be built; they never fail the call.
    std::array<std::optional<std::string>, kNeedCount> softFailure;
    const auto softAfterBump = [&](unsigned need, double *slot, std::vector<double> quotes) {
        tasks.push_back([&, need, slot, quotes = std::move(quotes)](ZelcdsRunContext *c) -> Status {
            auto p = priceOnSpreads(cds, rateCurve, creditCurve, quotes, needName(need), precision, c);
            if (p)
                *slot = *p;
            else if (!softFailure[needIndex(need)])
                softFailure[needIndex(need)] = p.error().message;
            return {};
        });
    };
    softAfterBump(kNeedSpreadDown, &pr.Pdown, bumped(spreads, -kSpreadBump));
    softAfterBump(kNeedSpreadUp10, &pr.Pup10, bumped(spreads, kSpreadBump10));
    std::vector<double> Pscaled(kSpreadFactors.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<std::optional<std::string>> scaledFailure(kSpreadFactors.size());
    // A spread shift whose quotes are a rebuilt scenario's (x1.5 and +50%,
    // often) is priced on that scenario's curve: the same curve, built once.
    std::vector<std::vector<double>> shiftedBy;
    shiftedBy.reserve(request.scenarioShifts.size());
    for (double shift : request.scenarioShifts) shiftedBy.push_back(shiftedSpreads(spreads, shift));
    std::vector<std::optional<SharedShift>> sharedBy(request.scenarioShifts.size());
    for (size_t k = 0; k < kSpreadFactors.size(); ++k) {
        std::string measure = "spread_shifts[" + std::to_string(k) + "]";
        std::vector<double> quotes = detail::scaled(spreads, kSpreadFactors[k]);
        bool shared = false;
        const bool unscaled = sameBits(quotes, spreads);
        for (size_t j = 0; j < sharedBy.size() && !shared && !unscaled; ++j) {
            if (sharedBy[j] || !sameBits(quotes, shiftedBy[j])) continue;
            sharedBy[j] = SharedShift{std::move(measure), &Pscaled[k], &scaledFailure[k]};
            shared = true;
        }
        if (shared) continue;
        tasks.push_back([&, k, measure = std::move(measure),
                         quotes = std::move(quotes)](ZelcdsRunContext *c) -> Status {
            auto p = priceOnSpreads(cds, rateCurve, creditCurve, quotes, measure, precision, c);
            if (p)
                Pscaled[k] = *p;
            else
                scaledFailure[k] = p.error().message;
            return {};
        });
    }

    const std::vector<TDate> &rolls = *rollDates;
    r.scenarios.assign(request.scenarioShifts.size(), std::vector<double>(rolls.size()));
    for (size_t k = 0; k < request.scenarioShifts.size(); ++k)
        tasks.push_back([&, k](ZelcdsRunContext *c) -> Status {
            return scenarioValues(cds, rateCurve, creditCurve, request.scenarioShifts[k],
                                  shiftedBy[k], k, rolls, Pclean, &r.scenarios[k], precision, c,
                                  sharedBy[k] ? &*sharedBy[k] : nullptr);
        });

    if (auto failed = runTasks(tasks, request.threads, &run)) return *failed;

    r.bucketedCs01.reserve(spreads.size());
    for (double Pi : Pbucket) r.bucketedCs01.push_back(trade.sensitivity(P, Pi));
    r.bucketedDv01.reserve(rates.size());
    for (double Pj : Pinstrument) r.bucketedDv01.push_back(trade.sensitivity(P, Pj));
    pr.Pup = Pcs01;
    pr.Pdv01 = Pdv01;
    if (hasRec01) pr.Prec = Prec;
    const auto soft = [&](unsigned need, const Status &s) {
        if (!s) softFailure[needIndex(need)] = s.error().message;
    };
    if (auto q = quotedPrices(cds, rateCurve, R, Pclean, &run); q) {
        pr.quoted = q->spread;
        pr.U0 = q->U0;
        pr.U1 = q->U1;
    } else {
        soft(kNeedQuote, Status(q.error()));
    }
    soft(kNeedLegs, legPrices(cds, rateCurve, creditCurve, &pr, &run));
    soft(kNeedSurvival, survivalPrices(cds, creditCurve, &pr));
    fillScalars(pr, softFailure, &r);
    r.spreadShifts.reserve(kSpreadFactors.size());
    for (size_t k = 0; k < kSpreadFactors.size(); ++k) {
        if (scaledFailure[k]) r.unavailable.emplace_back("spread_shifts", *scaledFailure[k]);
        r.spreadShifts.push_back(scaledFailure[k] ? std::numeric_limits<double>::quiet_NaN()
                                                  : trade.sensitivity(P, Pscaled[k]));
    }

    if (auto strips = premiumStripAndParSpreads(cds, rateCurve, creditCurve, *parDates, precision,
                                                &run, &r);
        !strips)
        return strips.error();

    r.rollDates = *rollDates;
    if (auto bad = notFiniteMeasure(r, cds, hasRec01, P, Pclean, Pcs01, Pdv01, Prec, pr.Pnext,
                                    Pbucket, Pinstrument))
        return *bad;
    return r;
}

}  // namespace nurv::engine
