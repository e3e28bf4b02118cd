// measures.h -- the one table of per-trade measures: name, curves needed, arithmetic.
//
// risk() and the book both price a trade on the curves its measures need
// (TradePrices) and then read each measure's value off this table, so that
// a book's number is the single trade's bit for bit and a new measure is one
// entry here.  The binding hands the table to Python, whose measure lists,
// command line, plots and stubs are checked against it.
#ifndef NURV_ENGINE_MEASURES_H
#define NURV_ENGINE_MEASURES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/error.h"
#include "engine/trademeasures.h"
#include "nurv/types.h"

namespace nurv::engine {

enum class Measure : std::uint8_t {
    Dirty,
    Clean,
    Accrued,
    Cs01,
    Dv01,
    Rec01,
    Jtd,
    Theta,
    Carry,
    RollDown,
    CleanTheta,
    QuotedSpread,
    QuotedCs01,
    Cs01Gamma,
    Cs10,
    Rpv01,
    ExpectedLoss,
    DefaultProbability,
    ParSpread,
    SpreadShifts,  // one value per relative spread scenario
    BucketedCs01,  // one value per quote of the name's credit curve
    BucketedDv01,  // one value per instrument of the rate curve
};

// What a measure is priced on beyond the base curves' dirty price.
enum Need : unsigned {
    kNeedClean = 1u << 0,         // the clean price on the base curves
    kNeedSpreadUp = 1u << 1,      // every spread + 1bp
    kNeedSpreadDown = 1u << 2,    // every spread - 1bp
    kNeedSpreadUp10 = 1u << 3,    // every spread + 10bp
    kNeedRatesUp = 1u << 4,       // every rate + 1bp, credit curve rebuilt on it
    kNeedRecoveryUp = 1u << 5,    // recovery + 0.01
    kNeedNextDay = 1u << 6,       // both curves rebuilt one business day later
    kNeedEachSpread = 1u << 7,    // each spread + 1bp alone
    kNeedEachRate = 1u << 8,      // each rate + 1bp alone
    kNeedScaledSpreads = 1u << 9, // every spread times each scenario factor
    kNeedQuote = 1u << 10,        // the flat curve of the quoting convention
    kNeedLegs = 1u << 11,         // prices at coupons 0 and 1 on the base curves
    kNeedSurvival = 1u << 12,     // the survival probability to maturity
};
inline constexpr std::size_t kNeedCount = 13;
// "clean", "spreads +1bp", ...: how the table names each need; and the
// position of a single need's bit.
const char *needName(unsigned need);
std::size_t needIndex(unsigned need);

enum class Shape { Scalar, Bucketed, Scenarios };

// A trade's unit prices (the protection buyer's, per unit notional) on every
// curve its measures need; what was not needed is NaN.
struct TradePrices {
    detail::TradeScale trade;
    double recovery;
    double P0, Pc0;             // base dirty, clean
    double Pup, Pdown, Pup10;   // dirty with every spread +1bp, -1bp, +10bp
    double Pdv01, Prec;         // dirty on rates + 1bp, at recovery + 0.01 (NaN: none)
    double Pnext, PcNext;       // dirty, clean one business day later
    double cashNext, carryNext; // coupon paid, coupon accrued in between (unit, paid by the buyer)
    double quoted, U0, U1;      // quoted spread; points upfront at it and 1bp above
    double legDirty0, legDirty1, legClean0, legClean1;  // at coupons 0 and 1 (10000bp)
    double defaultProbability;  // to maturity

    explicit TradePrices(const Cds &cds, double R);
};

struct MeasureDef {
    Measure measure;
    const char *name;
    Shape shape;
    unsigned needs;
    const char *unit;  // "currency", "currency per bp", "decimal", ...
    const char *doc;   // one sentence
    double (*value)(const TradePrices &);  // scalars only
};

inline constexpr std::size_t kMeasureCount = 22;
const std::array<MeasureDef, kMeasureCount> &measureTable();
const MeasureDef &measureDef(Measure measure);

// "dirty", ..., "bucketed_dv01"; and back (nullopt for an unknown name).
const char *measureName(Measure measure);
std::optional<Measure> measureFromName(std::string_view name);
bool isBucketed(Measure measure);
// A scalar's column in a book is its name; spread_shifts has one per factor,
// "spread_shifts_x0.5", ...; a bucketed measure has none.
std::vector<std::string> columnNames(Measure measure);

// The relative spread scenarios of spread_shifts: every quote times each factor.
inline constexpr std::array<double, 3> kSpreadFactors{0.5, 1.5, 2.0};
inline constexpr double kSpreadBump10 = 0.001;

// The day theta rolls to from today: the next business day of the contract
// calendar (a library calendar key, "None" for weekends only).
Expected<TDate> nextValueDate(TDate today, const std::string &calendar);

// Per unit notional, paid by the protection buyer from the step-in date of
// `today` to that of `later`: the coupons of the periods that end in
// between (what leaves the dirty value as cash) and the coupon accrued over
// those days (period by period).
struct CouponFlows {
    double cash;
    double accrued;
};
// On the credit curve's contract terms.
Expected<CouponFlows> couponFlows(const Cds &cds, const CreditCurve &creditCurve, TDate today,
                                  TDate later);

// U(S) and U(S + 1bp) at the quoted spread S of the trade's clean unit price
// Pc0, on the trade's terms at the credit curve's recovery; nullopt with the
// reason when no S in the quoting range gives Pc0.
struct QuotedPrices {
    double spread, U0, U1;
};
// context (optional, the calling thread's run) as unitPrices takes it, in
// these three.
Expected<QuotedPrices> quotedPrices(const Cds &cds, const RateCurve &rateCurve, double recovery,
                                    double Pc0, ZelcdsRunContext *context = nullptr);

// The trade's prices at coupons 0 and 1 on the base curves (rpv01, par_spread).
Status legPrices(const Cds &cds, const RateCurve &rateCurve, const CreditCurve &creditCurve,
                 TradePrices *prices, ZelcdsRunContext *context = nullptr);

// The default probability to maturity (0 once the maturity has passed).
Status survivalPrices(const Cds &cds, const CreditCurve &creditCurve, TradePrices *prices);

// The dirty and clean prices one business day later on curves rebuilt from the
// same quotes (the clean one only when asked), with the coupon flows in between.
Status nextDayPrices(const Cds &cds, const RateCurve &nextRates, const CreditCurve &nextCredit,
                     TDate today, bool clean, TradePrices *prices,
                     ZelcdsRunContext *context = nullptr);

}  // namespace nurv::engine

#endif
