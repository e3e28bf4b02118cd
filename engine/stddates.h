// stddates.h -- the standard contract dates of a trade date: IMM roll dates,
// accrual start, step-in, cash settlement and the standard maturity of a tenor.
//
// Weekends are the only holidays.  Step-in and cash settlement are computed
// exactly as the pricing routines compute them, so a contract built from these
// dates prices on the same days the routines use.
#ifndef NURV_ENGINE_STDDATES_H
#define NURV_ENGINE_STDDATES_H

#include <string>
#include <vector>

#include "engine/error.h"
#include "nurv/types.h"

namespace nurv::engine {

// Every 20 March, June, September and December from start to end, both included.
Expected<std::vector<TDate>> immDates(TDate start, TDate end);

// The latest IMM date on or before tradeDate + 1 day, adjusted following.
Expected<TDate> accrualStartDate(TDate tradeDate);

// tradeDate + 1 calendar day, not adjusted.
Expected<TDate> stepInDate(TDate tradeDate);

// tradeDate + 3 calendar days, modified following.
Expected<TDate> cashSettleDate(TDate tradeDate);

// The semi-annual roll: base 20 December of the trade year from 20 September
// on, 20 June from 20 March on, else 20 December of the previous year; the
// maturity is base + tenor ("6M", "1Y", "5Y", ...; months, quarters,
// half-years or years), not adjusted.
Expected<TDate> standardMaturity(TDate tradeDate, const std::string &tenor);

}  // namespace nurv::engine

#endif
