// conventions.h -- the market conventions a rate curve and a CDS contract are
// built with, as one record, and the named presets.
//
// The fields are texts the library parses (day counts, intervals, calendar
// names its holiday-list cache knows), so that a desk's own conventions reach
// the same builder the presets do.  A calendar is "None" (weekends only) or
// the key of an engine Calendar (Calendar::key()); the overnight presets name
// theirs by market code ("USNY", "TAR", ...), which the Python layer makes
// into calendars before a build.  A lag is "<n>D" (calendar days, then the
// bad-day rule) or "<n>B" (business days on the calendar).  Payment lags of
// the rate instruments are ignored: every flow pays on its period's end.
#ifndef NURV_ENGINE_CONVENTIONS_H
#define NURV_ENGINE_CONVENTIONS_H

#include <string>
#include <vector>

#include "engine/error.h"

namespace nurv::engine {

enum class Instruments {
    // The first `deposits` instruments are deposits, the rest swaps; tenors
    // count from the value date; the deposits and the first swap mature as
    // given, later swaps roll by the bad-day rule (the all-in-one's ladder).
    DepositsThenSwaps,
    // Overnight-index swaps: every instrument maturing within a year of spot
    // pays once (a simple rate from spot to maturity), longer ones pay a fixed
    // leg against the compounded overnight rate; tenors count from spot and
    // every maturity rolls by the bad-day rule.
    Overnight,
};

struct Conventions {
    std::string name = "EUR-IBOR";
    // --- the rate curve's instruments
    Instruments instruments = Instruments::DepositsThenSwaps;
    std::string spotLag = "2D";
    std::string rateCalendar = "None";
    std::string depositDayCount = "Act/360";  // also the floating leg's
    std::string fixedInterval = "1Y";
    std::string fixedDayCount = "30/360";
    std::string floatInterval = "6M";
    int badDay = 'M';  // 'F', 'M', 'P' or 'N': spot date and maturities
    // --- the CDS contract
    std::string contractCalendar = "None";
    std::string couponInterval = "3M";
    std::string dayCount = "Act/360";
    std::string stepInLag = "1D";
    std::string cashSettleLag = "3B";
    // Roll and par-spread tenors of a trade's risk: 'N' keeps standard
    // maturities as they are; the all-in-one rolls them modified following.
    int maturityBadDay = 'N';
};

// "EUR-IBOR", "all-in-one", "USD", "EUR", "GBP", "JPY", "CHF"; an unknown name
// gives Kind::InvalidArgument listing the known ones.
Expected<Conventions> presetConventions(const std::string &name);
std::vector<std::string> presetNames();

// The first field that does not parse, named as the Python record names it
// (Kind::InvalidArgument); nothing when every field does.
Status checkConventions(const Conventions &c);

}  // namespace nurv::engine

#endif
