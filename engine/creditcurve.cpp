// creditcurve.cpp -- the credit curve value: input checks, the bootstrap with
// its recovery retry, and the survival and par-spread queries.
#include "app/conventions.h"
#include "engine/creditcurve.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/contract.h"
#include "engine/detail.h"
#include "engine/fastprice.h"
#include "engine/valueplan.h"
#include "nurv/busday.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/contingentleg.h"
#include "nurv/context.h"
#include "nurv/feeleg.h"
#include "nurv/intervals.h"

namespace nurv::engine {

// Filled in by make and, apart from the caches, only read from then on. make initialises it by
// position, so a field added or moved here must be matched in that list.
struct CreditCurve::State {
    RateCurve rateCurve;
    // Handed on to the curves made by withSpreads, withRecovery and rebuiltOn, so the conventions
    // are not parsed again for them.
    std::shared_ptr<const detail::Contract> contract;
    detail::ContractDates dates{};
    TDate effectiveDate = 0;
    std::vector<double> spreads;
    std::vector<TDate> endDates;
    // The rate asked for. A rebuilt curve starts its retry from this one again, not from
    // recoveryUsed.
    double recovery = 0.0;
    // The rate the bootstrap succeeded at: equal to recovery unless earlier attempts failed, then
    // lower by the steps taken.
    double recoveryUsed = 0.0;
    // The lines logged by the attempts that failed before one succeeded; empty when the first
    // attempt gave the curve.
    std::string fallbackLog;
    ZelcdsCurvePtr curve;
    // What prices read of the curve, made on first use (one block: once
    // flags do not move).
    struct ExactCache {
        std::once_flag once;
        detail::ExactCurve curve;
    };
    struct Caches {
        FastCache fast;
        ExactCache exact;
    };
    // Held by pointer so that State itself can still be moved into its shared block, which a once
    // flag as a direct member would forbid.
    std::shared_ptr<Caches> caches = std::make_shared<Caches>();
    // Each tenor as the bootstrap solved it at recoveryUsed.
    std::vector<ZelcdsSolvedTenor> solved;
};

namespace {

using detail::CallLog;
using detail::formatDate;
using detail::formatNumber;
using detail::invalidArgument;
namespace conv = nurv_conventions;

// Returns the first fault found, or nothing. The order matters: the lengths are compared before
// anything is read by index, and each date is known to be valid before it is compared with the one
// before it.
std::optional<Error> checkQuotes(TDate effectiveDate, const std::vector<double> &spreads,
                                 const std::vector<TDate> &endDates, double recovery) {
    if (effectiveDate <= 0)
        return invalidArgument("effective_date: " + formatDate(effectiveDate) +
                               " is not a valid date");
    if (spreads.empty()) return invalidArgument("spreads: no quotes");
    // The bootstrap takes both arrays as bare pointers with one count, so a shorter one would be
    // read past its end.
    if (endDates.size() != spreads.size())
        return invalidArgument("maturities: " + std::to_string(endDates.size()) + " entries for " +
                               std::to_string(spreads.size()) + " spreads");
    // Only finiteness is asked of a spread here; zero and negative quotes go on to the bootstrap.
    for (std::size_t i = 0; i < spreads.size(); ++i)
        if (!detail::isFinite(spreads[i]))
            return invalidArgument("spreads[" + std::to_string(i) +
                                   "]: " + formatNumber(spreads[i]) + " is not finite");
    for (std::size_t i = 0; i < endDates.size(); ++i) {
        if (endDates[i] <= 0)
            return invalidArgument("maturities[" + std::to_string(i) +
                                   "]: " + formatDate(endDates[i]) + " is not a valid date");
        // A fee leg accrues through the day after its end.
        if (auto late = detail::afterLastDate(endDates[i], "maturities[" + std::to_string(i) + "]:"))
            return *late;
        // Strictly increasing, so a repeated maturity is refused as well as one out of order.
        if (i > 0 && endDates[i] <= endDates[i - 1])
            return invalidArgument("maturities[" + std::to_string(i) +
                                   "]: " + formatDate(endDates[i]) + " is not after " +
                                   formatDate(endDates[i - 1]));
    }
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too. Exactly 1 is outside: nothing would be lost on default, and no spread could then
    // determine a default probability.
    if (!(recovery >= 0.0 && recovery < 1.0))
        return invalidArgument("recovery: " + formatNumber(recovery) + " is outside [0, 1)");
    return std::nullopt;
}

// A recovery tried by the retry, as a reader would write it: repeated
// subtraction leaves dust (0.4 - 40 x 0.01 is -2e-16, shown as 0).
std::string formatRecovery(double r) {
    // Ten significant digits hide the rounding left by the subtractions, and the longest such text
    // fits the buffer with room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", std::fabs(r) < 1e-12 ? 0.0 : r);
    return text;
}

using detail::sameBits;

Error buildFailure(const std::string &what, const std::string &lines) {
    return detail::failure(Error::Kind::CurveBuild, "credit curve: " + what, lines);
}

}  // namespace

// Without conventions of its own the credit curve shares the rate curve's parsed contract. Given
// some, they are parsed and checked first, and a failure there is returned as it is, naming the
// field, before any quote is looked at.
Expected<CreditCurve> CreditCurve::build(const RateCurve &rateCurve, TDate effectiveDate,
                                         std::vector<double> spreads, std::vector<TDate> endDates,
                                         double recovery, const Conventions *contract,
                                         ZelcdsRunContext *context) {
    if (contract == nullptr)
        return make(rateCurve, effectiveDate, std::move(spreads), std::move(endDates), recovery,
                    rateCurve.contract(), context);
    auto own = detail::makeContract(*contract);
    if (!own) return own.error();
    return make(rateCurve, effectiveDate, std::move(spreads), std::move(endDates), recovery,
                std::move(*own), context);
}

// The one road by which build, withSpreads, withRecovery and rebuiltOn get a curve: check the
// quotes, derive the contract dates, then bootstrap, lowering the recovery step by step while no
// curve comes out. solvedFrom and reusable only offer tenors already solved elsewhere; left out,
// every tenor is solved afresh.
Expected<CreditCurve> CreditCurve::make(const RateCurve &rateCurve, TDate effectiveDate,
                                        std::vector<double> spreads, std::vector<TDate> endDates,
                                        double recovery,
                                        std::shared_ptr<const detail::Contract> contract,
                                        ZelcdsRunContext *context, const State *solvedFrom,
                                        int reusable) {
    if (auto bad = checkQuotes(effectiveDate, spreads, endDates, recovery)) return *bad;

    // The rate curve's value date is the credit curve's too; the step-in and settlement dates
    // follow from it.
    const TDate today = rateCurve.valueDate();
    detail::ContractDates dates{};
    {
        CallLog log;
        auto found = detail::contractDates(today, contract->terms, log);
        // contractDates reports a Pricing error; while building, the same message is passed on as
        // a CurveBuild one.
        if (!found) return Error{Error::Kind::CurveBuild, "credit curve: " + found.error().message};
        dates = *found;
    }
    const TDate stepInDate = dates.stepIn, cashSettleDate = dates.cashSettle;
    // This reference and the calendar pointer below look into the Contract object, not into the
    // shared pointer. They stay good after the pointer is moved into the state, since the state
    // then keeps that object alive.
    const detail::FeeTerms &terms = contract->terms.bootstrap;
    const char *calendar = contract->terms.calendar.c_str();
    const int n = static_cast<int>(spreads.size());
    const std::vector<int> includes(spreads.size(), 1);

    // The retry of build_credit_spread_par_curve: the rate actually tried is
    // the asked one less the step subtracted attempt by attempt, so the rates
    // tried are the same doubles that routine tries.
    auto state = std::make_shared<State>(State{rateCurve, std::move(contract), dates,
                                               effectiveDate, {}, {}, recovery, recovery, {},
                                               nullptr, std::make_shared<State::Caches>(), {}});
    // The tenors of another curve that this bootstrap would solve alike (see
    // reusableTenors), at the recovery they were solved at; on a shared run
    // only, whose failures are redone from scratch.
    const auto solvedAt = [&](double r) -> const ZelcdsSolvedTenor * {
        // A shared run never gets past its first attempt, so tenors are offered only if the source
        // curve was solved at the very rate asked for. A source asked for 0.40 that fell back to
        // 0.39 gives nothing to a rebuild asking for 0.40 again. The bits are compared because a
        // rate that is merely close would give other results.
        return context != nullptr && solvedFrom != nullptr && reusable > 0 &&
                       sameBits(r, solvedFrom->recoveryUsed)
                   ? solvedFrom->solved.data()
                   : nullptr;
    };
    std::string failedAttempts;
    // Stays true while every later attempt logs the same text as the first; the error can then
    // show that text once instead of once per attempt.
    bool attemptsAlike = true;
    std::string firstAttempt;
    double tried = recovery;
    int attempt = 1;
    for (;; ++attempt) {
        // A new log for each attempt, so that its text holds that attempt's lines alone and can be
        // compared with the first.
        CallLog log;
        // Without the caller's context, one of its own for this bootstrap alone.
        std::optional<ZelcdsRunContext> own;
        // The optional lives inside the loop, so each retry gets a fresh context and nothing kept
        // from a failed attempt reaches the next.
        ZelcdsRunContext *used =
            context != nullptr ? context : &own.emplace(ZelcdsRunContext::Use::OneBootstrap);
        // The source tenors and the list being filled belong to different states, so one can be
        // read while the other is written. The list is kept for reusableTenors to judge a later
        // rebuild by.
        state->curve.reset(ZelcdsCleanSpreadCurve(
            used, today, rateCurve.curve(), effectiveDate, stepInDate, cashSettleDate, n,
            endDates.data(), spreads.data(), includes.data(), tried, conv::kPayAccruedOnDefault,
            &terms.couponInterval, terms.dayCount, terms.stub, conv::kCouponBadDay, calendar,
            solvedAt(tried), reusable, &state->solved));
        // On a shared run the first failure ends this loop: make is called again with no context,
        // and so cannot come back this way a second time. The quotes are still whole at that point
        // because they are moved into the state only after success.
        if (state->curve) break;
        // A shared run may have logged less than a fresh one: the messages
        // are those of builds on their own.
        if (context != nullptr)
            return make(rateCurve, effectiveDate, std::move(spreads), std::move(endDates),
                        recovery, std::move(state->contract), nullptr);
        if (attempt == 1)
            firstAttempt = log.text();
        else if (log.text() != firstAttempt)
            attemptsAlike = false;
        // Collected even when the texts are alike: if a later attempt succeeds, this becomes the
        // curve's fallbackLog.
        failedAttempts += log.text();
        const double next = tried - conv::kRecoveryStep;
        // The next rate is tested before it replaces tried, so the message names the last rate
        // really attempted, and attempt is the number of bootstraps run.
        if (!(next >= conv::kRecoveryFloor) || attempt >= conv::kMaxRecoveryAttempts) {
            const std::string what = "no curve for recovery rates from " +
                                     formatRecovery(recovery) + " to " + formatRecovery(tried) +
                                     " (" + std::to_string(attempt) + " attempts)";
            if (attemptsAlike && attempt > 1)
                return buildFailure(what + "; each attempt logged:", firstAttempt);
            return buildFailure(what, failedAttempts);
        }
        tried = next;
    }
    // Reached only with a curve in hand. The quotes are moved last because every attempt, and the
    // restart without a context, reads them from the local vectors.
    state->recoveryUsed = tried;
    state->fallbackLog = std::move(failedAttempts);
    state->spreads = std::move(spreads);
    state->endDates = std::move(endDates);
    return CreditCurve(std::move(state));
}

const RateCurve &CreditCurve::rateCurve() const { return state_->rateCurve; }
TDate CreditCurve::valueDate() const { return state_->rateCurve.valueDate(); }
TDate CreditCurve::effectiveDate() const { return state_->effectiveDate; }
const std::vector<double> &CreditCurve::spreads() const { return state_->spreads; }
const std::vector<TDate> &CreditCurve::endDates() const { return state_->endDates; }
double CreditCurve::recovery() const { return state_->recovery; }
double CreditCurve::recoveryUsed() const { return state_->recoveryUsed; }
const std::string &CreditCurve::fallbackLog() const { return state_->fallbackLog; }
// Built by the first caller; callers arriving meanwhile wait for it, and later ones read the
// stored result. If the building throws, the flag stays unset and the next call tries again. The
// reference lives as long as the state does.
const FastCurve &CreditCurve::fast() const {
    FastCache &cache = state_->caches->fast;
    std::call_once(cache.once, [&] { cache.curve = FastCurve::of(curve(), valueDate()); });
    return cache.curve;
}
// Has a flag of its own, so asking for one form does not build the other.
const detail::ExactCurve &CreditCurve::exact() const {
    State::ExactCache &cache = state_->caches->exact;
    std::call_once(cache.once, [&] { cache.curve = detail::ExactCurve::of(curve(), valueDate()); });
    return cache.curve;
}
// Still owned by the state: valid while a curve holding that state exists, and not to be freed by
// the caller.
const TCurve *CreditCurve::curve() const { return state_->curve.get(); }
const Conventions &CreditCurve::conventions() const { return state_->contract->conventions; }
const detail::ContractTerms &CreditCurve::contractTerms() const {
    return state_->contract->terms;
}
const detail::ContractDates &CreditCurve::contractDates() const { return state_->dates; }

namespace {

// The curve's lookups read continuous ACT/365F rates with r·t linear between
// points, so the log of the one-day forward survival is the segment's rate.
// The day taken is the one ending on d: segments are (previous point, point],
// so a point reads the segment its own quote determined.
double hazardAt(const TCurve *c, TDate d) {
    // A one-day survival of 0.9999 gives -ln(0.9999) x 365, about 0.0365 a year.
    return -std::log(ZelcdsForwardDiscountFactor(c, d - 1, d)) * 365.0;
}
// The credit curve is stored in the form of a discount curve, so its discount factor to a date is
// the survival probability to that date.
double survivalAt(const TCurve *c, TDate d) { return ZelcdsZeroDiscountFactor(c, d); }
double defaultAt(const TCurve *c, TDate d) { return 1.0 - ZelcdsZeroDiscountFactor(c, d); }

}  // namespace

// The points come with the curve's stored zero rates; each is replaced by the hazard rate of the
// segment that ends there.
std::vector<CurvePoint> CreditCurve::points() const {
    std::vector<CurvePoint> points = detail::pointsOf(curve());
    for (CurvePoint &p : points) p.rate = hazardAt(curve(), p.date);
    return points;
}

// The single-date queries and the array ones below pass the same lookup functions, so a change to
// a lookup reaches both forms.
Expected<double> CreditCurve::survival(TDate date) const {
    return detail::queryOne(curve(), valueDate(), "survival", survivalAt, date);
}
Expected<double> CreditCurve::defaultProbability(TDate date) const {
    return detail::queryOne(curve(), valueDate(), "default probability", defaultAt, date);
}
Expected<double> CreditCurve::hazardRate(TDate date) const {
    return detail::queryOne(curve(), valueDate(), "hazard rate", hazardAt, date);
}
// out is the caller's and must have room for n values.
Status CreditCurve::survival(const TDate *dates, std::size_t n, double *out) const {
    return detail::query(curve(), valueDate(), "survival", survivalAt, dates, n, out);
}
Status CreditCurve::defaultProbability(const TDate *dates, std::size_t n, double *out) const {
    return detail::query(curve(), valueDate(), "default probability", defaultAt, dates, n, out);
}
Status CreditCurve::hazardRate(const TDate *dates, std::size_t n, double *out) const {
    return detail::query(curve(), valueDate(), "hazard rate", hazardAt, dates, n, out);
}

namespace {

// Looser than checkQuotes: the order of the dates and repeats are not looked at, since parSpreads
// prices each date by itself.
std::optional<Error> checkEndDates(const TDate *endDates, std::size_t n) {
    if (n == 0) return invalidArgument("maturities: none given");
    for (std::size_t i = 0; i < n; ++i) {
        if (endDates[i] <= 0)
            return invalidArgument("maturities[" + std::to_string(i) +
                                   "]: " + formatDate(endDates[i]) + " is not a valid date");
        if (auto late = detail::afterLastDate(endDates[i], "maturities[" + std::to_string(i) + "]:"))
            return *late;
    }
    return std::nullopt;
}

}  // namespace

// The par spread is the coupon at which both legs are worth the same: the protection leg's value
// over that of a fee leg paying a coupon of 1. Protection worth 0.02 against an annuity of 4 gives
// 0.005, or 50 basis points. Results are written as they come, so after a pricing failure out may
// hold the earlier ones.
Status CreditCurve::parSpreads(const TDate *endDates, std::size_t n, double *out) const {
    const TDate today = valueDate();
    if (auto bad = checkEndDates(endDates, n)) return *bad;
    CallLog log;
    const detail::ContractDates &dates = contractDates();
    // The pricing terms, where make uses the bootstrap ones; the two are kept apart because their
    // stubs differ.
    const detail::FeeTerms &terms = contractTerms().pricing;
    const char *calendar = contractTerms().calendar.c_str();
    const TCurve *disc = rateCurve().curve();
    // Both legs as ZelcdsCdsPrice values them, the fee leg per unit coupon.
    const TDate protectionStart = std::max(effectiveDate(), dates.stepIn);
    // All dates are checked before any is priced, so this refusal leaves out untouched. A maturity
    // on the protection start itself passes.
    for (std::size_t i = 0; i < n; ++i)
        if (endDates[i] < protectionStart)
            return invalidArgument("maturities[" + std::to_string(i) + "]: " +
                                   formatDate(endDates[i]) + " is before the protection start " +
                                   formatDate(protectionStart) + " (the later of the effective date " +
                                   formatDate(effectiveDate()) + " and the step-in date " +
                                   formatDate(dates.stepIn) + ")");
    for (std::size_t i = 0; i < n; ++i) {
        double annuity = 0.0, protection = 0.0;
        if (ZelcdsCdsFeeLegPV(today, dates.cashSettle, dates.stepIn, effectiveDate(), endDates[i],
                              conv::kPayAccruedOnDefault, &terms.couponInterval, terms.stub, 1.0,
                              1.0, terms.dayCount, conv::kCouponBadDay, calendar, disc,
                              curve(), 1, &annuity) != SUCCESS ||
            (endDates[i] >= protectionStart &&
             ZelcdsCdsContingentLegPV(today, dates.cashSettle, protectionStart, endDates[i], 1.0,
                                      disc, curve(), recovery(), &protection) != SUCCESS))
            return detail::failure(Error::Kind::Pricing,
                                   "par spread to " + formatDate(endDates[i]) + " failed",
                                   log.text());
        // Guards the division below: a zero or negative annuity stops here, and so does a NaN,
        // which an ordinary test for <= 0 would let through.
        if (!(annuity > 0.0))
            return detail::failure(
                Error::Kind::Pricing,
                "par spread to " + formatDate(endDates[i]) + ": the contract pays no premium",
                log.text());
        out[i] = protection / annuity;
    }
    return {};
}

// Unlike parSpreads, leaves both legs to one library call for the whole list and takes the start
// date from the caller instead of the curve's effective date. No maturity is compared with the
// protection start beforehand, and a failure is reported for the list as a whole, with the logged
// lines.
Status CreditCurve::libraryParSpreads(TDate startDate, const TDate *endDates, std::size_t n,
                                      double *out) const {
    if (startDate <= 0)
        return invalidArgument("start_date: " + formatDate(startDate) + " is not a valid date");
    const TDate today = valueDate();
    if (auto bad = checkEndDates(endDates, n)) return *bad;
    CallLog log;
    const detail::ContractDates &dates = contractDates();
    const detail::FeeTerms &terms = contractTerms().pricing;
    if (ZelcdsCdsParSpreads(today, dates.stepIn, startDate, static_cast<int>(n), endDates,
                            conv::kPayAccruedOnDefault, &terms.couponInterval, terms.stub,
                            terms.dayCount, conv::kCouponBadDay, contractTerms().calendar.c_str(),
                            rateCurve().curve(), curve(), recovery(), out) != SUCCESS)
        return detail::failure(Error::Kind::Pricing, "par spreads failed", log.text());
    return {};
}

// An empty list comes back as an error, not as an empty result, because checkEndDates refuses it
// before the arrays are read.
Expected<std::vector<double>> CreditCurve::parSpreads(const std::vector<TDate> &endDates) const {
    std::vector<double> out(endDates.size());
    Status s = parSpreads(endDates.data(), endDates.size(), out.data());
    if (!s) return s.error();
    return out;
}

// Counts the leading tenors a bootstrap on these inputs would solve exactly as this curve did; 0
// means solve them all. End dates, effective date and recovery are not compared here: the callers
// pass this curve's own dates on to make, and make compares the recovery.
int CreditCurve::reusableTenors(const RateCurve &rateCurve,
                                const std::vector<double> &spreads) const {
    const State &s = *state_;
    const size_t n = s.spreads.size();
    // Equal lengths are needed before the quotes are compared pairwise below. Another value date
    // moves the contract dates, so no tenor would carry over.
    if (spreads.size() != n || s.solved.size() != n || rateCurve.valueDate() != valueDate())
        return 0;
    // A tenor read the quotes up to its own point and placeholders past it,
    // which are the quotes: none from the first changed one on.
    const int changedQuote = static_cast<int>(
        std::mismatch(spreads.begin(), spreads.end(), s.spreads.begin(),
                      [](double a, double b) { return sameBits(a, b); }).first -
        spreads.begin());
    // A discount factor at a date reads the points up to the first on or
    // after it (the last two past the end), so those up to the last point
    // before the first changed rate are as they were.
    TDate unchangedTo = INT_MAX;
    const TCurve *a = rateCurve.curve(), *b = s.rateCurve.curve();
    // With the very same curve object nothing has changed, and unchangedTo keeps its INT_MAX,
    // meaning no limit.
    if (a != b) {
        // Under another basis or day count equal rates would mean different discount factors, so
        // comparing the rates would prove nothing.
        if (a->fNumItems != b->fNumItems || a->fValueDate != b->fValueDate ||
            a->fRateBasis != b->fRateBasis || a->fDayCount != b->fDayCount)
            return 0;
        // Every date must match, so that the same index means the same point in both curves.
        for (int j = 0; j < a->fNumItems; ++j)
            if (a->fArray[j].fDate != b->fArray[j].fDate) return 0;
        int j = 0;
        while (j < a->fNumItems && sameBits(a->fArray[j].fRate, b->fArray[j].fRate)) ++j;
        // If only the rate at index 3 differs, the discount factors are unchanged up to the date
        // at index 2. If j ran to the end, no rate differs and there is no limit.
        if (j < a->fNumItems) {
            // With the first rate changed there is no earlier point to vouch for any date.
            if (j == 0) return 0;
            unchangedTo = a->fArray[j - 1].fDate;
        }
    }
    int k = 0;
    // Stops at the first tenor that fails a test, so what is reused is an unbroken run from the
    // start. With five quotes and the third changed, changedQuote is 2 and at most two tenors are
    // kept. As changedQuote is at most the number of quotes, the index stays within solved.
    while (k < changedQuote && s.solved[k].creditPoint < changedQuote &&
           (unchangedTo == INT_MAX || s.solved[k].lastDiscount <= unchangedTo))
        ++k;
    return k;
}

Expected<CreditCurve> CreditCurve::withSpreads(std::vector<double> spreads,
                                               ZelcdsRunContext *context) const {
    // Checked here because reusableTenors would merely answer 0, and make would blame the
    // maturities for the difference.
    if (spreads.size() != state_->spreads.size())
        return invalidArgument("spreads: " + std::to_string(spreads.size()) +
                               " entries for a curve of " + std::to_string(state_->spreads.size()));
    // Has to come before the call below, which moves the spreads away.
    const int reusable = reusableTenors(state_->rateCurve, spreads);
    return make(state_->rateCurve, state_->effectiveDate, std::move(spreads), state_->endDates,
                state_->recovery, state_->contract, context, state_.get(), reusable);
}

// Offers no solved tenors: those kept were solved at recoveryUsed and hold for that rate alone.
Expected<CreditCurve> CreditCurve::withRecovery(double recovery, ZelcdsRunContext *context) const {
    return make(state_->rateCurve, state_->effectiveDate, state_->spreads, state_->endDates,
                recovery, state_->contract, context);
}

// Keeps this curve's own contract conventions even if the new rate curve carries others, but
// derives the contract dates anew from the new value date.
Expected<CreditCurve> CreditCurve::rebuiltOn(const RateCurve &rateCurve,
                                            ZelcdsRunContext *context) const {
    return make(rateCurve, state_->effectiveDate, state_->spreads, state_->endDates,
                state_->recovery, state_->contract, context, state_.get(),
                reusableTenors(rateCurve, state_->spreads));
}

}  // namespace nurv::engine
