// risk.i -- the risk entry points of module nurv (included by nurv.i after the
// container templates, so their vector arguments convert).
//
// A run refuses lists shorter than it reads and recoveries outside [0, 1] with
// std::invalid_argument; that, and a failed allocation, become Python
// exceptions here, so the flat _nurv functions are protected as well as the
// proxies.
//
// The three runs let other Python threads go on while they compute: the
// interpreter lock is released once the arguments are C++ values and taken
// back before the result (or an exception) becomes a Python object.  The
// library is safe on many threads, and what a run prints goes through C
// stdio, which needs no interpreter lock.
%{
#include <new>
#include <stdexcept>
#include "facade/risk.h"

namespace {
// Releases the interpreter lock for its lifetime, also when the run throws.
class NurvUnlockedInterpreter {
public:
    NurvUnlockedInterpreter() : state_(PyEval_SaveThread()) {}
    ~NurvUnlockedInterpreter() { PyEval_RestoreThread(state_); }
    NurvUnlockedInterpreter(const NurvUnlockedInterpreter &) = delete;
    NurvUnlockedInterpreter &operator=(const NurvUnlockedInterpreter &) = delete;

private:
    PyThreadState *state_;
};
}  // namespace
%}

%define NURV_UNLOCKED_RUN(name)
%exception name {
    try {
        NurvUnlockedInterpreter unlocked;
        $action
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
        SWIG_fail;
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        SWIG_fail;
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        SWIG_fail;
    }
}
%enddef
NURV_UNLOCKED_RUN(cds_all_in_one)
NURV_UNLOCKED_RUN(cds_all_in_one_exclude_ir_tenor_dates)
NURV_UNLOCKED_RUN(cds_index_all_in_one)

%exception {
    try {
        $action
    } catch (const std::invalid_argument &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
        SWIG_fail;
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        SWIG_fail;
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        SWIG_fail;
    }
}

%feature("docstring") cds_all_in_one
"cds_all_in_one(trade_date, effective_date, maturity_date, value_date,
               accrual_start_date, recovery_rate, coupon, notional,
               is_buy_protection, swap_rates, par_spread_tenors, swap_dates,
               spread_rates, reserved_strings, roll_tenors, spread_dates,
               scenario_shifts, verbose) -> tuple of tuples of float

Values a single-name CDS and its risk in one call.

Dates are 'DD/MM/YYYY' strings (1-2 digit day and month, up to 4 digit
year, whitespace allowed around; anything else is an invalid date).
recovery_rate is a fraction (0.4), coupon is
in basis points (100 is 1%), is_buy_protection nonzero takes the protection
buyer's side.  swap_rates and swap_dates are the fifteen rate instruments
(six deposits 1M-1Y, nine swaps 2Y-10Y), spread_rates and spread_dates the
eight par CDS spreads (decimals) and their end dates.  par_spread_tenors are
tenors ('5Y') from the value date; roll_tenors signed tenors ('-1Y') from the
maturity date; scenario_shifts relative spread shifts in percent.
reserved_strings is not used.

Result: (headline, premium strip, par spreads, scenario 0, scenario 1, ...);
headline = (dirty, clean, accrued, CS01, DV01, elapsed clock ticks).
Raises ValueError when a list is shorter than the run reads (15 rates and
rate dates, 8 spreads and spread dates) or recovery_rate is below 0, above 1
or NaN.  Library failures do not raise: they are printed and the affected
entries are NaN (an invalid date, rate dates not strictly increasing, a curve
that cannot be built).";

%feature("docstring") cds_all_in_one_exclude_ir_tenor_dates
"cds_all_in_one_exclude_ir_tenor_dates(trade_date, effective_date,
               maturity_date, value_date, accrual_start_date, recovery_rate,
               coupon, notional, is_buy_protection, swap_rates,
               par_spread_tenors, spread_rates, reserved_strings, roll_tenors,
               spread_dates, scenario_shifts, verbose) -> tuple of tuples of float

cds_all_in_one without the list of rate dates.  The fifteen rates are taken
to mature on the standard ladder 1M, 2M, 3M, 6M, 9M, 1Y, 2Y, 3Y, 4Y, 5Y, 6Y,
7Y, 8Y, 9Y, 10Y counted from the value date itself (3Y onward adjusted
modified following), as build_zero_interest_rate_curve counts them.
par_spread_tenors are used only as the tenors of the reported par spreads.
The result has the layout of cds_all_in_one, and the arguments are refused
as there.";

%feature("docstring") cds_index_all_in_one
"cds_index_all_in_one(trade_date, effective_date, maturity_date, value_date,
               accrual_start_date, recovery_rates, coupon, notional,
               is_buy_protection, swap_rates, par_spread_tenors, swap_dates,
               constituent_spreads, reserved_strings, roll_tenors,
               spread_dates, scenario_shifts, verbose) -> ((...), (...))

Values an index-style basket: one credit curve per constituent (its eight
spreads in constituent_spreads[i], its recovery in recovery_rates[i]) on a
shared rate curve and shared spread dates.  Result: per constituent (dirty,
clean, accrued) times notional from the protection seller's side, flattened;
then (total dirty, total clean, total accrued, elapsed clock ticks).
is_buy_protection, par_spread_tenors, reserved_strings, roll_tenors and
scenario_shifts are accepted and not used.  Raises ValueError for short
lists (15 rates and rate dates, 8 spread dates, one recovery and 8 spreads
per constituent) and for a constituent's recovery below 0, above 1 or NaN.";

%feature("docstring") compute_nurv_upfront
"compute_nurv_upfront(coupon) -> int

Runs the upfront-charge example with this coupon in basis points and prints
its report; 0 on success, 1 on failure, including a charge that could not be
computed (a NaN coupon, or one so large that the charge overflows).";

%include "facade/risk.h"

%exception;
%exception cds_all_in_one;
%exception cds_all_in_one_exclude_ir_tenor_dates;
%exception cds_index_all_in_one;
