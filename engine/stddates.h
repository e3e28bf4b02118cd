// stddates.h -- the standard contract dates of a trade date: IMM roll dates,
// accrual start, step-in, cash settlement and the standard maturity of a tenor.
//
// Two sets of rules: the contract's, on the contract's calendar, and the
// all-in-one run's (weekends only), kept so that the engine can reproduce
// that run's dates where asked to.
#ifndef NURV_ENGINE_STDDATES_H
#define NURV_ENGINE_STDDATES_H

#include <string>
#include <vector>

#include "engine/calendar.h"
#include "engine/error.h"
#include "nurv/types.h"

namespace nurv::engine {

// Every 20 March, June, September and December from start to end, both included.
Expected<std::vector<TDate>> immDates(TDate start, TDate end);

enum class DateRules {
    Contract,  // the contract rules, on the calendar given
    AllInOne,  // the all-in-one run's: weekends only, whatever the calendar
};

// Contract: the latest IMM date adjusted following on the calendar that falls
// on or before tradeDate + 1 day.  All-in-one: the latest IMM date on or
// before tradeDate + 1 day, then adjusted following (it can come after the
// step-in when the roll date falls on a weekend).
Expected<TDate> accrualStartDate(TDate tradeDate, const Calendar &calendar = Calendar(),
                                 DateRules rules = DateRules::Contract);

// tradeDate + 1 calendar day, not adjusted, under both rules.
Expected<TDate> stepInDate(TDate tradeDate);

// Contract: tradeDate + 3 business days on the calendar.  All-in-one:
// tradeDate + 3 calendar days, modified following, as the pricing routines settle.
Expected<TDate> cashSettleDate(TDate tradeDate, const Calendar &calendar = Calendar(),
                               DateRules rules = DateRules::Contract);

// The semi-annual roll: base 20 December of the trade year from 20 September
// on, 20 June from 20 March on, else 20 December of the previous year; the
// maturity is base + tenor ("6M", "1Y", "5Y", ...; months, quarters,
// half-years or years), not adjusted.
Expected<TDate> standardMaturity(TDate tradeDate, const std::string &tenor);

}  // namespace nurv::engine

#endif
