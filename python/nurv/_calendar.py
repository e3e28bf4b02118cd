"""Holiday calendars: Saturdays, Sundays and the holidays of a market or a country.

A calendar's holidays come from the ``holidays`` package, by the codes it
names them with: a financial market (``"TAR"``, ``"USNY"``, ``"XLON"``, ...)
or an ISO country code, with a subdivision after a hyphen (``"GB"``,
``"GB-ENG"``, ``"US-NY"``); ``"+"`` joins several (``"USNY+GB-ENG"``: a
business day of both).  The engine applies the library's own business-day
rules to the list, so a calendar given to a curve or a standard date is the
very calendar of these methods.
"""
import datetime as _dt
import functools
from typing import Any, Iterable, Literal, Optional, Tuple, Union, get_args

import numpy as np

from nurv import _engine
from nurv._curves import _Frozen
from nurv._dates import DateLike, is_one, to_date, to_dates, to_datetime64, to_day, to_days
from nurv._errors import InvalidArgumentError

__all__ = ["Calendar"]

# Holidays are listed for these years; outside them only weekends are holidays.
YEARS = range(1950, 2151)
#: The business-day rules of :meth:`Calendar.adjust`, as a type checker sees them.
Rule = Literal["following", "modified_following", "preceding"]
_RULES: Tuple[str, ...] = get_args(Rule)


@functools.lru_cache(maxsize=None)
def _code_days(code: str) -> Tuple[int, ...]:
    """The day numbers of one code's holidays over ``YEARS``."""
    import holidays  # type: ignore[import-untyped]

    upper = code.upper()
    if upper in holidays.list_supported_financial():
        found = holidays.financial_holidays(upper, years=YEARS)
    else:
        country, _, subdivision = upper.partition("-")
        countries = holidays.list_supported_countries()
        if country not in countries:
            raise InvalidArgumentError(
                f"calendar: {code!r} is neither a financial market nor a country code of the holidays "
                f"package (for example 'TAR', 'USNY', 'GB' or 'GB-ENG')")
        if subdivision and subdivision not in {s.upper() for s in countries[country]}:
            raise InvalidArgumentError(
                f"calendar: {code!r}: {subdivision!r} is not a subdivision of {country} "
                f"(known: {', '.join(countries[country]) or 'none'})")
        subdivisions = {s.upper(): s for s in countries[country]}
        found = holidays.country_holidays(country, subdiv=subdivisions.get(subdivision) or None,
                                          years=YEARS)
    return tuple(sorted(to_day(d, "holiday") for d in found))


@functools.lru_cache(maxsize=64)
def _native_of(*codes: str) -> Any:
    """The engine's calendar of these codes (immutable, so one serves every caller)."""
    days = sorted({d for code in codes for d in _code_days(code)})
    return _engine.Calendar.from_holidays("+".join(c.upper() for c in codes), days)


def _codes(text: Any) -> Tuple[str, ...]:
    if not isinstance(text, str):
        raise TypeError(f"calendar: expected a code such as 'TAR' or 'USNY+GB-ENG', got "
                        f"{type(text).__name__} {text!r}")
    codes = tuple(c.strip() for c in text.split("+"))
    if not text.strip() or any(not c for c in codes):
        raise InvalidArgumentError(f"calendar: {text!r} is not a code or codes joined by '+' "
                                   f"(for example 'TAR' or 'USNY+GB-ENG')")
    return codes


class Calendar(_Frozen):
    """A holiday calendar: Saturdays, Sundays and a list of holidays (immutable).

    ``Calendar("TAR")``, ``Calendar("USNY+GB-ENG")``: the holidays of the
    ``holidays`` package for those codes, over the years 1950 to 2150 (outside
    them only weekends are holidays).  ``Calendar.weekends()`` has none;
    ``Calendar.from_dates(dates, name=...)`` takes a desk's own list.

    Two calendars are equal, and hash alike, when their holidays are (the name
    is a label).  Calendars pickle, and any number of threads may use one.
    """
    __slots__ = ("_native",)
    _native: Any

    def __init__(self, codes: str) -> None:
        object.__setattr__(self, "_native", _native_of(*_codes(codes)))

    @classmethod
    def weekends(cls) -> "Calendar":
        """Saturdays and Sundays, no other holiday."""
        return _of(_engine.Calendar())

    @classmethod
    def from_dates(cls, dates: Iterable[DateLike], *, name: str = "custom") -> "Calendar":
        """The calendar whose holidays are ``dates`` (any order; repeats and
        weekend days are dropped)."""
        if not isinstance(name, str):
            raise TypeError(f"name: expected a text, got {type(name).__name__} {name!r}")
        return _of(_engine.Calendar.from_holidays(name, to_days(dates, "dates").tolist()))

    @property
    def name(self) -> str:
        """The codes it was made from, "weekends", or the name given."""
        return str(self._native.name)

    def holidays(self, start: DateLike, end: DateLike) -> Tuple[_dt.date, ...]:
        """The holidays from ``start`` to ``end``, both included (Monday to Friday only)."""
        first, last = to_day(start, "start"), to_day(end, "end")
        if last < first:
            raise InvalidArgumentError(f"end: {end!r} is before the start {start!r}")
        return to_dates(self._native.holidays_between(first, last))

    def is_business_day(self, dates: Any) -> Any:
        """True where a date is neither a Saturday, a Sunday nor a holiday: a
        ``bool`` for one date, a numpy bool array for many."""
        if is_one(dates):
            return bool(self._native.is_business_day(np.array([to_day(dates, "dates")], np.int32))[0])
        return self._native.is_business_day(to_days(dates, "dates"))

    def adjust(self, dates: Any, rule: Rule = "following") -> Any:
        """Each date moved to a business day: ``"following"`` (the next one),
        ``"preceding"`` (the previous one) or ``"modified_following"`` (the
        next one unless that is in the next month, then the previous one).  A
        ``datetime.date`` for one date, a ``datetime64[D]`` array for many."""
        if rule not in _RULES:
            raise InvalidArgumentError(f"rule: {rule!r} is not one of {', '.join(_RULES)}")
        return self._each(dates, lambda days: self._native.adjust(days, rule))

    def add_business_days(self, dates: Any, n: int) -> Any:
        """The ``n``-th business day after each date (before it for negative
        ``n``; the date itself for 0, business day or not).  A
        ``datetime.date`` for one date, a ``datetime64[D]`` array for many."""
        if isinstance(n, bool) or not isinstance(n, (int, np.integer)):
            raise TypeError(f"n: expected an int, got {type(n).__name__} {n!r}")
        if not -100000 <= int(n) <= 100000:
            raise InvalidArgumentError(f"n: {n!r} is outside -100000..100000")
        return self._each(dates, lambda days: self._native.add_business_days(days, int(n)))

    def _each(self, dates: Any, call: Any) -> Any:
        if is_one(dates):
            return to_date(call(np.array([to_day(dates, "dates")], np.int32))[0])
        return to_datetime64(call(to_days(dates, "dates")))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Calendar):
            return NotImplemented
        return bool(self._native == other._native)

    def __hash__(self) -> int:
        return hash(self._native)

    def __reduce__(self) -> tuple:
        return (_calendar_of, (self.name, tuple(self._native.holidays)))

    def __repr__(self) -> str:
        return f"Calendar({self.name!r}, {len(self._native.holidays)} holidays)"


def _calendar_of(name: str, days: Tuple[int, ...]) -> Calendar:
    return _of(_engine.Calendar.from_holidays(name, list(days)))


def _of(native: Any) -> Calendar:
    calendar = Calendar.__new__(Calendar)
    object.__setattr__(calendar, "_native", native)
    return calendar


def calendar_of(value: Optional[Union[Calendar, str]], name: str = "calendar") -> Calendar:
    """A ``Calendar`` from an argument: a calendar, codes, or None for weekends only."""
    if value is None:
        return Calendar.weekends()
    if isinstance(value, Calendar):
        return value
    if isinstance(value, str):
        return Calendar(value)
    raise TypeError(f"{name}: expected a nurv.Calendar, calendar codes or None, got "
                    f"{type(value).__name__} {value!r}")
