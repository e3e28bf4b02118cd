"""Standard contract dates: IMM dates, the standard maturity of a tenor, the
accrual start, step-in and cash-settlement dates of a trade, under the
contract rules or the all-in-one run's (``CDS.standard`` builds a contract on
them)."""
import datetime as _dt
from typing import Optional, Tuple, Union

from nurv import _engine
from nurv._calendar import Calendar, calendar_of
from nurv._dates import DateLike, to_date, to_dates, to_day

__all__ = ["imm_dates", "standard_maturity", "accrual_start", "step_in_date", "cash_settle_date"]

CalendarLike = Union[Calendar, str]


def imm_dates(start: DateLike, end: DateLike, *, calendar: Optional[CalendarLike] = None) -> Tuple[_dt.date, ...]:
    """Every IMM date (20 March, June, September, December) from ``start`` to
    ``end``, both included, not adjusted (on any ``calendar``)."""
    calendar_of(calendar)
    return to_dates(_engine.imm_dates(to_day(start, "start"), to_day(end, "end")))


def accrual_start(trade_date: DateLike, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """The standard accrual start of a trade: the latest IMM date, adjusted
    following on ``calendar`` (default weekends only), that falls on or before
    ``trade_date`` + 1 day (the step-in).  A roll date on a weekend or holiday
    starts accruing on the business day after it, so a trade the day before
    that business day accrues from the previous roll."""
    return _accrual_start(trade_date, calendar, "contract")


def step_in_date(trade_date: DateLike, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """``trade_date`` + 1 calendar day, not adjusted (on any ``calendar``)."""
    calendar_of(calendar)
    return to_date(_engine.step_in_date(to_day(trade_date, "trade_date")))


def cash_settle_date(trade_date: DateLike, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """``trade_date`` + 3 business days on ``calendar`` (default weekends only)."""
    return _cash_settle_date(trade_date, calendar, "contract")


# Both dates under either set of rules: "contract" (the calendar's business
# days, as above) or "all-in-one" (weekends only, whatever the calendar: the
# latest IMM date on or before trade_date + 1, then adjusted; trade_date + 3
# calendar days, modified following).
def _accrual_start(trade_date: DateLike, calendar: Optional[CalendarLike], rules: str) -> _dt.date:
    return to_date(_engine.accrual_start(to_day(trade_date, "trade_date"), calendar_of(calendar)._native, rules))


def _cash_settle_date(trade_date: DateLike, calendar: Optional[CalendarLike], rules: str) -> _dt.date:
    return to_date(_engine.cash_settle_date(to_day(trade_date, "trade_date"), calendar_of(calendar)._native, rules))


def standard_maturity(trade_date: DateLike, tenor: str, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """The standard maturity of ``tenor`` ("6M", "1Y", "5Y", "10Y", ...) on
    ``trade_date``, semi-annual roll: from 20 December of the trade year when
    the trade is on or after 20 September, from 20 June when on or after 20
    March, else from 20 December of the previous year; not adjusted (on any
    ``calendar``)."""
    calendar_of(calendar)
    if not isinstance(tenor, str):
        raise TypeError(f"tenor: expected a tenor text such as '5Y', got {type(tenor).__name__} {tenor!r}")
    return to_date(_engine.standard_maturity(to_day(trade_date, "trade_date"), tenor))
