// measures.cpp -- the measure table and the prices its measures read beyond the base.
#include "engine/measures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/conventions.h"
#include "nurv/busday.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "engine/quoting.h"
#include "engine/risk.h"
#include "nurv/daycount.h"
#include "nurv/feeleg.h"

namespace nurv::engine {

namespace {

namespace conv = nurv_conventions;
// Turns trade prices into the reported risk figures. A table row ties a measure to its unit, the
// bits of the prices it needs and, for scalar measures, a formula over TradePrices. The price
// fields there start as NaN, and the functions at the end compute groups of them: survival, flat
// quote, coupons 0 and 1, next day. Those groups must be in place before a formula that reads them
// runs. The functions that write to the struct do so only once their pricing has succeeded.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The coupon whose price less the zero coupon's is minus the annuity.
constexpr double kUnitCouponBps = 10000.0;

using P = TradePrices;

// Entry k belongs to the bit 1u << k, as needName reads it, so a new need must be added at the
// matching place.
constexpr const char *kNeedNames[kNeedCount] = {
    "clean",          "spreads +1bp",      "spreads -1bp",   "spreads +10bp",
    "rates +1bp",     "recovery +0.01",    "next business day", "each spread +1bp",
    "each rate +1bp", "spreads scaled",    "flat quoted curve", "coupons 0 and 1",
    "survival"};

// Every expression of the first eight is the all-in-one run's (see
// trademeasures.h); do not regroup them.
const std::array<MeasureDef, kMeasureCount> kTable{{
    {Measure::Dirty, "dirty", Shape::Scalar, 0, "currency",
     "The value with accrued premium, with the side's sign.",
     [](const P &p) { return p.trade.dirty(p.P0); }},
    {Measure::Clean, "clean", Shape::Scalar, kNeedClean, "currency",
     "The value without the premium accrued at step-in, with the side's sign.",
     [](const P &p) { return p.trade.clean(p.Pc0); }},
    {Measure::Accrued, "accrued", Shape::Scalar, kNeedClean, "currency",
     "The premium accrued at step-in (clean less dirty for the buyer).",
     [](const P &p) { return p.trade.accrued(p.P0, p.Pc0); }},
    {Measure::Cs01, "cs01", Shape::Scalar, kNeedSpreadUp, "currency per bp",
     "The value change when every credit quote rises 1bp.",
     [](const P &p) { return p.trade.sensitivity(p.P0, p.Pup); }},
    {Measure::Dv01, "dv01", Shape::Scalar, kNeedRatesUp, "currency per bp",
     "The value change when every rate rises 1bp, the credit curve rebuilt on them.",
     [](const P &p) { return p.trade.sensitivity(p.P0, p.Pdv01); }},
    {Measure::Rec01, "rec01", Shape::Scalar, kNeedRecoveryUp, "currency per 0.01",
     "The value change when the recovery rises 0.01 (NaN where it would reach 1).",
     [](const P &p) { return std::isnan(p.Prec) ? kNaN : p.trade.sensitivity(p.P0, p.Prec); }},
    {Measure::Jtd, "jtd", Shape::Scalar, kNeedClean, "currency",
     "What the side gains if the name defaults now.",
     [](const P &p) { return p.trade.jtd(p.P0, p.Pc0, p.recovery); }},
    {Measure::Theta, "theta", Shape::Scalar, kNeedNextDay, "currency per day",
     "The dirty value one business day later plus the coupon cash paid in between, less today's.",
     [](const P &p) { return p.trade.theta(p.P0, p.Pnext, p.cashNext); }},
    {Measure::Carry, "carry", Shape::Scalar, kNeedNextDay, "currency per day",
     "The coupon accrued over the days to the next business day, with the side's sign.",
     [](const P &p) { return p.trade.paid(p.carryNext); }},
    {Measure::RollDown, "roll_down", Shape::Scalar, kNeedNextDay, "currency per day",
     "Theta less carry: what the passing day does to the value beyond the coupon.",
     [](const P &p) {
         // The second term is exactly what carry reports, so roll_down plus carry gives theta
         // back, up to rounding. A change to either formula must be made here too.
         return p.trade.theta(p.P0, p.Pnext, p.cashNext) - p.trade.paid(p.carryNext);
     }},
    {Measure::CleanTheta, "clean_theta", Shape::Scalar, kNeedClean | kNeedNextDay,
     "currency per day", "The clean value one business day later less today's.",
     [](const P &p) { return p.trade.clean(p.PcNext) - p.trade.clean(p.Pc0); }},
    {Measure::QuotedSpread, "quoted_spread", Shape::Scalar, kNeedClean | kNeedQuote, "decimal",
     "The flat spread whose points upfront are the trade's clean unit price.",
     [](const P &p) { return p.quoted; }},
    {Measure::QuotedCs01, "quoted_cs01", Shape::Scalar, kNeedClean | kNeedQuote,
     "currency per bp", "The value change when the quoted spread rises 1bp, through points upfront.",
     [](const P &p) { return p.trade.sensitivity(p.U0, p.U1); }},
    {Measure::Cs01Gamma, "cs01_gamma", Shape::Scalar, kNeedSpreadUp | kNeedSpreadDown,
     "currency per bp²",
     "The second difference of the value for every credit quote 1bp up and 1bp down.",
     [](const P &p) { return p.trade.sensitivity(p.P0, p.Pup) + p.trade.sensitivity(p.P0, p.Pdown); }},
    {Measure::Cs10, "cs10", Shape::Scalar, kNeedSpreadUp10, "currency per 10bp",
     "The value change when every credit quote rises 10bp.",
     [](const P &p) { return p.trade.sensitivity(p.P0, p.Pup10); }},
    {Measure::Rpv01, "rpv01", Shape::Scalar, kNeedLegs, "currency per unit coupon",
     "The risky annuity (dirty premium leg per unit of coupon) times the notional.",
     [](const P &p) { return (p.legDirty0 - p.legDirty1) * p.trade.N; }},
    {Measure::ExpectedLoss, "expected_loss", Shape::Scalar, kNeedSurvival, "currency",
     "The protection's undiscounted expected loss to maturity, (1 - R) times the default "
     "probability times the notional.",
     [](const P &p) { return (1.0 - p.recovery) * p.defaultProbability * p.trade.N; }},
    {Measure::DefaultProbability, "default_probability", Shape::Scalar, kNeedSurvival, "probability",
     "The probability of default from today to maturity.",
     [](const P &p) { return p.defaultProbability; }},
    {Measure::ParSpread, "par_spread", Shape::Scalar, kNeedLegs, "decimal",
     "The coupon (decimal) at which the trade's clean value is zero.",
     [](const P &p) { return p.legClean0 / (p.legClean0 - p.legClean1); }},
    {Measure::SpreadShifts, "spread_shifts", Shape::Scenarios, kNeedScaledSpreads, "currency",
     "The value change when every credit quote is scaled by each factor (0.5, 1.5, 2).",
     nullptr},
    {Measure::BucketedCs01, "bucketed_cs01", Shape::Bucketed, kNeedEachSpread, "currency per bp",
     "cs01 with one credit quote bumped at a time.", nullptr},
    {Measure::BucketedDv01, "bucketed_dv01", Shape::Bucketed, kNeedEachRate, "currency per bp",
     "dv01 with one rate instrument bumped at a time.", nullptr},
}};

}  // namespace

// NaN marks a price that has not been computed. It carries through arithmetic, so a measure read
// without its need shows NaN, where a start at zero would give a plausible but wrong number.
TradePrices::TradePrices(const Cds &cds, double R)
    : trade(cds), recovery(R), P0(kNaN), Pc0(kNaN), Pup(kNaN), Pdown(kNaN), Pup10(kNaN),
      Pdv01(kNaN), Prec(kNaN), Pnext(kNaN), PcNext(kNaN), cashNext(kNaN), carryNext(kNaN),
      quoted(kNaN), U0(kNaN), U1(kNaN), legDirty0(kNaN), legDirty1(kNaN), legClean0(kNaN),
      legClean1(kNaN), defaultProbability(kNaN) {}

// Expects exactly one bit. 1u << 2 returns "spreads -1bp"; 0, or a mix such as 3, equals no single
// bit and returns an empty string.
const char *needName(unsigned need) {
    for (std::size_t k = 0; k < kNeedCount; ++k)
        if (need == (1u << k)) return kNeedNames[k];
    return "";
}

// The search stops at the last index when nothing matched, so the result can index an array of
// kNeedCount entries, but an unknown or combined need cannot be told from the last one.
std::size_t needIndex(unsigned need) {
    std::size_t k = 0;
    while (k + 1 < kNeedCount && (1u << k) != need) ++k;
    return k;
}

const std::array<MeasureDef, kMeasureCount> &measureTable() { return kTable; }

// The enum value is the row number, so the table must keep the order of Measure; a row out of
// place would answer for another measure.
const MeasureDef &measureDef(Measure measure) { return kTable[static_cast<int>(measure)]; }

const char *measureName(Measure measure) { return measureDef(measure).name; }

std::optional<Measure> measureFromName(std::string_view name) {
    for (const MeasureDef &m : kTable)
        if (name == m.name) return m.measure;
    return std::nullopt;
}

bool isBucketed(Measure measure) { return measureDef(measure).shape == Shape::Bucketed; }

// A scalar has one column and a scenario measure one per factor, named like spread_shifts_x
// followed by the formatted factor. A bucketed measure gets an empty list, as no column names for
// it are known from the table.
std::vector<std::string> columnNames(Measure measure) {
    const MeasureDef &def = measureDef(measure);
    if (def.shape == Shape::Scalar) return {def.name};
    std::vector<std::string> names;
    if (def.shape == Shape::Scenarios)
        for (double f : kSpreadFactors) names.push_back(std::string(def.name) + "_x" + detail::formatNumber(f));
    return names;
}

// Searching from today + 1 keeps today out of the answer even when it is a business day. From a
// Friday the search starts on Saturday and, with weekends off and no holiday, gives Monday.
Expected<TDate> nextValueDate(TDate today, const std::string &calendar) {
    detail::CallLog log;
    TDate next = 0;
    if (ZelcdsBusinessDay(today + 1, ZELCDS_BAD_DAY_FOLLOW, calendar.c_str(), &next) != SUCCESS)
        return detail::failure(Error::Kind::Pricing,
                               "no business day after " + detail::formatDate(today) +
                                   " on calendar '" + calendar + "'",
                               log.text());
    return next;
}

Status survivalPrices(const Cds &cds, const CreditCurve &creditCurve, TradePrices *prices) {
    // A trade that matured before the value date has no time left to default, so the answer is 0
    // and the curve is not asked. Maturity on the value date still goes to the curve.
    if (cds.maturity < creditCurve.valueDate()) {
        prices->defaultProbability = 0.0;
        return {};
    }
    auto pd = creditCurve.defaultProbability(cds.maturity);
    if (!pd) return pd.error();
    prices->defaultProbability = *pd;
    return {};
}

// Finds what the premium leg yields, per unit of notional, as the step-in date moves from today's
// to later's: cash sums the whole coupons of periods that end in the move, accrued only the days
// moved over. Both dates come from the credit curve's contract terms, as does the schedule.
Expected<CouponFlows> couponFlows(const Cds &cds, const CreditCurve &creditCurve, TDate today,
                                  TDate later) {
    detail::CallLog log;
    const detail::ContractTerms &contract = creditCurve.contractTerms();
    auto from = detail::contractDates(today, contract, log);
    if (!from) return from.error();
    auto to = detail::contractDates(later, contract, log);
    if (!to) return to.error();
    const detail::FeeTerms &terms = contract.pricing;
    // The leg the price values, so that its periods are the ones that leave it.
    ZelcdsCompactFeeLegPtr leg = ZelcdsCdsFeeLegMakeCompact(
        cds.accrualStart, cds.maturity, conv::kPayAccruedOnDefault, &terms.couponInterval,
        terms.stub, 1.0, cds.couponBps / 10000.0, terms.dayCount, conv::kCouponBadDay,
        contract.calendar.c_str());
    if (leg == nullptr)
        return detail::failure(Error::Kind::Pricing, "no coupon schedule", log.text());
    // A period leaves the dirty value once its end is no later than the step-in date.
    CouponFlows flows{0.0, 0.0};
    for (int i = 0; i < leg->nbDates; ++i) {
        const TDate start = leg->startDates[i], end = leg->endDates[i];
        double fraction = 0.0;
        // Open below and closed above, so a coupon is counted once over consecutive steps. With
        // step-ins on the 19th and 22nd, a period ending on the 20th counts in full: at 100bp and
        // a fraction of 0.25 it adds 0.01 * 0.25 = 0.0025.
        if (end > from->stepIn && end <= to->stepIn) {
            if (ZelcdsDayCountFraction(start, end, leg->dayCountConv, &fraction) != SUCCESS)
                return detail::failure(Error::Kind::Pricing, "no coupon", log.text());
            flows.cash += leg->couponRate * fraction;
        }
        // Clips the period to the move. In the same example the ending period gives the 19th to
        // the 20th and the next one the 20th to the 22nd; a period outside the move has hi <= lo
        // and adds nothing.
        const TDate lo = std::max(start, from->stepIn), hi = std::min(end, to->stepIn);
        if (hi > lo) {
            if (ZelcdsDayCountFraction(lo, hi, leg->dayCountConv, &fraction) != SUCCESS)
                return detail::failure(Error::Kind::Pricing, "no accrual", log.text());
            flows.accrued += leg->couponRate * fraction;
        }
    }
    return flows;
}

Expected<QuotedPrices> quotedPrices(const Cds &cds, const RateCurve &rateCurve, double recovery,
                                    double Pc0, ZelcdsRunContext *context) {
    const QuoteTerms terms{rateCurve.valueDate(), rateCurve.curve(), cds.maturity,
                           cds.accrualStart,      cds.couponBps,     recovery,
                           context};
    auto spread = quotedSpread(Pc0, terms);
    if (!spread) return spread.error();
    // u0 is priced back from the solved spread instead of reusing Pc0, so u0 and u1 come from the
    // same function and a small residual of the solver stays out of quoted_cs01.
    auto u0 = pointsUpfront(*spread, terms);
    if (!u0) return u0.error();
    auto u1 = pointsUpfront(*spread + kSpreadBump, terms);
    if (!u1) return u1.error();
    return QuotedPrices{*spread, *u0, *u1};
}

// The price is linear in the coupon, protection less coupon times annuity, so two coupons separate
// the parts. With clean prices 0.03 at coupon 0 and -3.97 at coupon 1, the annuity is 4 and
// par_spread is 0.03 / 4 = 0.0075, or 75bp.
Status legPrices(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
                 TradePrices *prices, ZelcdsRunContext *context) {
    Cds leg = cds;
    leg.couponBps = 0.0;
    auto zero = unitPrices(leg, rateCurve, creditCurve, context);
    if (!zero) return zero.error();
    leg.couponBps = kUnitCouponBps;
    auto one = unitPrices(leg, rateCurve, creditCurve, context);
    if (!one) return one.error();
    prices->legDirty0 = zero->dirty;
    prices->legClean0 = zero->clean;
    prices->legDirty1 = one->dirty;
    prices->legClean1 = one->clean;
    return {};
}

Status nextDayPrices(const Cds &cds, const RateCurve &nextRates, const CreditCurve &nextCredit,
                     TDate today, bool clean, TradePrices *prices,
                     ZelcdsRunContext *context) {
    // The clean price stays NaN unless asked for, and clean_theta then shows NaN; the dirty price
    // is enough for theta and roll_down.
    UnitPrices next{kNaN, kNaN};
    if (clean) {
        auto both = unitPrices(cds, nextRates, nextCredit, context);
        if (!both) return both.error();
        next = *both;
    } else {
        auto dirty = unitPrice(cds, nextRates, nextCredit, false, context);
        if (!dirty) return dirty.error();
        next.dirty = *dirty;
    }
    // The later date is taken from nextRates, so nextRates and nextCredit must be built for the
    // same day, or the coupons counted would not match the price.
    auto flows = couponFlows(cds, nextCredit, today, nextRates.valueDate());
    if (!flows) return flows.error();
    prices->Pnext = next.dirty;
    prices->PcNext = next.clean;
    prices->cashNext = flows->cash;
    prices->carryNext = flows->accrued;
    return {};
}

}  // namespace nurv::engine
