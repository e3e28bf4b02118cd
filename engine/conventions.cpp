// conventions.cpp -- the named presets, each field with where it comes from.
#include "engine/conventions.h"

#include <algorithm>

#include "app/zerocurve.h"
#include "engine/contract.h"
#include "engine/detail.h"
#include "nurv/busday.h"
#include "nurv/daycount.h"

namespace nurv::engine {

namespace {

using detail::invalidArgument;

// The ladder the engine has always built and the contract rules of the
// standard CDS: step-in T+1 calendar day, cash settlement T+3 business days,
// standard maturities unadjusted.
Conventions eurIbor() { return Conventions{}; }

// What the all-in-one runs use, to the date: cash settlement T+3 calendar
// days then modified following, roll and par-spread tenors modified following.
Conventions allInOne() {
    Conventions c;
    c.name = "all-in-one";
    c.cashSettleLag = "3D";
    c.maturityBadDay = 'M';
    return c;
}

// An overnight-index swap curve and the CDS contract of its region.  Market
// practice for every one of them: swaps to a year pay once at maturity
// (a simple rate from spot), longer ones annual fixed against the overnight
// rate compounded over each annual period, both legs on the index's day
// count, modified following.  Single-curve, the floating leg is worth
// 1 - D(T), so the library's par-swap stage prices them exactly; its
// frequency is given for completeness.  Payment lags (SOFR 2 days, ESTR 1,
// ...) are ignored: every flow pays on its period's end.  The contract's
// coupon (quarterly ACT/360), step-in (T+1 calendar day) and cash settlement
// (T+3 business days) are those of the standard contracts everywhere.
Conventions overnight(const char *name, const char *dayCount, const char *spotLag,
                      const char *rateCalendar, const char *contractCalendar) {
    Conventions c;
    c.name = name;
    c.instruments = Instruments::Overnight;
    c.spotLag = spotLag;
    c.rateCalendar = rateCalendar;
    c.depositDayCount = dayCount;
    c.fixedInterval = "1Y";
    c.fixedDayCount = dayCount;
    c.floatInterval = "1Y";
    c.badDay = 'M';
    c.contractCalendar = contractCalendar;
    return c;
}

// name, index day count, spot lag in business days, the index's fixing
// calendar, and the business days of the region's standard CDS contract.
//   USD  SOFR (FRB NY): ACT/360, T+2 on the New York calendar; the standard
//        North American contract counts New York business days.
//   EUR  ESTR (ECB): ACT/360, T+2 on TARGET; the standard European contract
//        counts TARGET business days.
//   GBP  SONIA (BoE): ACT/365F, T+0 on the London calendar; the sterling
//        contract counts London business days.
//   JPY  TONA (BoJ): ACT/365F, T+2 on the Tokyo calendar; the standard
//        Japanese contract counts Tokyo business days.
//   CHF  SARON (SIX): ACT/360, T+2 on the Zurich calendar; the Swiss
//        franc contract counts Zurich business days.
struct OvernightPreset {
    const char *name, *dayCount, *spotLag, *rateCalendar, *contractCalendar;
};
constexpr OvernightPreset kOvernight[] = {
    {"USD", "Act/360", "2B", "USNY", "USNY"},    {"EUR", "Act/360", "2B", "TAR", "TAR"},
    {"GBP", "Act/365F", "0B", "GB-ENG", "GB-ENG"}, {"JPY", "Act/365F", "2B", "JP", "JP"},
    {"CHF", "Act/360", "2B", "CH-ZH", "CH-ZH"},
};

bool isBadDay(int c) { return c == 'F' || c == 'M' || c == 'P' || c == 'N'; }

Error unparsed(const char *field, const std::string &text, const char *what) {
    return invalidArgument(std::string(field) + ": '" + text + "' is not " + what);
}

}  // namespace

std::vector<std::string> presetNames() {
    std::vector<std::string> names{"EUR-IBOR", "all-in-one"};
    for (const auto &p : kOvernight) names.emplace_back(p.name);
    return names;
}

Expected<Conventions> presetConventions(const std::string &name) {
    if (name == "EUR-IBOR") return eurIbor();
    if (name == "all-in-one") return allInOne();
    for (const auto &p : kOvernight)
        if (name == p.name)
            return overnight(p.name, p.dayCount, p.spotLag, p.rateCalendar, p.contractCalendar);
    std::string known;
    for (const auto &n : presetNames()) known += (known.empty() ? "'" : ", '") + n + "'";
    return invalidArgument("conventions: '" + name + "' is not one of " + known);
}

Status checkConventions(const Conventions &c) {
    detail::CallLog quiet;  // the parsers' own lines add nothing to the field's name
    int dcc, freq;
    const auto interval_ok = [&](const std::string &text) {
        return PaymentsPerYear(text.c_str(), "Conventions", &freq);
    };
    if (auto lag = detail::parseLag(c.spotLag, "spot_lag"); !lag) return lag.error();
    if (ZelcdsStringToDayCountConv(c.depositDayCount.c_str(), &dcc) != SUCCESS)
        return unparsed("deposit_day_count", c.depositDayCount, "a day count");
    if (ZelcdsStringToDayCountConv(c.fixedDayCount.c_str(), &dcc) != SUCCESS)
        return unparsed("fixed_day_count", c.fixedDayCount, "a day count");
    if (!interval_ok(c.fixedInterval))
        return unparsed("fixed_frequency", c.fixedInterval, "a payment interval");
    if (!interval_ok(c.floatInterval))
        return unparsed("floating_frequency", c.floatInterval, "a payment interval");
    if (!isBadDay(c.badDay))
        return invalidArgument("bad_day: '" + std::string(1, static_cast<char>(c.badDay)) +
                               "' is not a bad-day rule");
    if (!isBadDay(c.maturityBadDay))
        return invalidArgument("maturity_bad_day: '" +
                               std::string(1, static_cast<char>(c.maturityBadDay)) +
                               "' is not a bad-day rule");
    if (auto terms = detail::contractTerms(c); !terms) return terms.error();
    return {};
}

}  // namespace nurv::engine
