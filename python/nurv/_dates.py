"""Strict conversion between Python dates and the library's day numbers, and
the one reading of a text as a tenor.

The engine counts days from 1 January 1601.  Accepted dates: ``datetime.date``
(a ``datetime.datetime`` only at midnight, without time zone),
``numpy.datetime64`` of a whole day, and ISO ``YYYY-MM-DD`` strings with
nothing before or after, from 1601-01-02 to 9999-12-31.  Anything else
raises, naming the argument.  A book's date columns are read in bulk by
``_book``, by the same rules and with the same out-of-range refusal.
"""
import datetime as _dt
import math
import numbers
import re
from typing import Any, Iterable, Optional, Tuple, Union

import numpy as np

from nurv._errors import InvalidArgumentError

DateLike = Union[_dt.date, np.datetime64, str]

_EPOCH = _dt.date(1601, 1, 1).toordinal()
_UNIX = _dt.date(1970, 1, 1).toordinal() - _EPOCH  # 1970-01-01 as a day number
_LAST = _dt.date(9999, 12, 31).toordinal() - _EPOCH
_ISO = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}\Z")
_MIDNIGHT = _dt.time(0, 0)
# The shape of a tenor only: the engine names a bad letter or count, which a
# refusal here would hide behind "not an ISO date".
_TENOR = re.compile(r"([+-]?)[0-9]+([A-Za-z])\Z")
_WHAT = "a date (datetime.date, numpy.datetime64 or 'YYYY-MM-DD')"


def out_of_range(name: str, value: Any) -> InvalidArgumentError:
    """The refusal of a date before 1601-01-02 or after 9999-12-31, shown as given."""
    return InvalidArgumentError(f"{name}: {value!r} is outside 1601-01-02..9999-12-31")


def _in_range(day: int, name: str, value: Any) -> int:
    if not 0 < day <= _LAST:
        raise out_of_range(name, value)
    return day


def to_day(value: Any, name: str) -> int:
    """The day number of one date; raises naming ``name``."""
    if type(value) is _dt.date:
        return _in_range(value.toordinal() - _EPOCH, name, value)
    if isinstance(value, str):
        if not _ISO.match(value):
            raise InvalidArgumentError(f"{name}: {value!r} is not an ISO date (YYYY-MM-DD)")
        try:
            parsed = _dt.date.fromisoformat(value)
        except ValueError:
            raise InvalidArgumentError(f"{name}: {value!r} is not a calendar date") from None
        return _in_range(parsed.toordinal() - _EPOCH, name, value)
    if isinstance(value, _dt.datetime):
        if value != value:  # pandas' NaT, a datetime that is unequal to itself
            raise InvalidArgumentError(f"{name}: NaT is not a date (the value is missing)")
        if value.tzinfo is not None:
            raise InvalidArgumentError(f"{name}: {value!r} carries a time zone; a date has none (give a date)")
        # A Timestamp's time() drops its nanoseconds.
        if value.time() != _MIDNIGHT or getattr(value, "nanosecond", 0):
            raise InvalidArgumentError(f"{name}: {value!r} is not a whole day (give a date)")
        return _in_range(value.toordinal() - _EPOCH, name, value)
    if isinstance(value, _dt.date):
        return _in_range(value.toordinal() - _EPOCH, name, value)
    if isinstance(value, np.datetime64) or (isinstance(value, np.ndarray) and value.ndim == 0
                                             and value.dtype.kind == "M"):
        return int(_days_of_datetime64(np.asarray(value).reshape(1), name, value)[0])
    raise TypeError(f"{name}: expected {_WHAT}, got {type(value).__name__} {value!r}")


def _days_of_datetime64(values: np.ndarray, name: str, shown: Any) -> np.ndarray:
    if np.isnat(values).any():
        i = int(np.flatnonzero(np.isnat(values))[0])
        raise InvalidArgumentError(f"{_at(name, shown, i)}: NaT is not a date (the value is missing)")
    days = values.astype("datetime64[D]")
    inexact = days != values
    if inexact.any():
        i = int(np.flatnonzero(inexact)[0])
        raise InvalidArgumentError(f"{_at(name, shown, i)}: {values[i]!r} is not a whole day")
    numbers_ = days.astype(np.int64) + _UNIX
    bad = (numbers_ <= 0) | (numbers_ > _LAST)
    if bad.any():
        i = int(np.flatnonzero(bad)[0])
        raise out_of_range(_at(name, shown, i), values[i])
    return numbers_.astype(np.int32)


def _at(name: str, shown: Any, i: int) -> str:
    return name if isinstance(shown, np.datetime64) or np.ndim(shown) == 0 else f"{name}[{i}]"


def is_one(value: Any) -> bool:
    """True for a single date, False for a collection of dates."""
    return isinstance(value, (str, _dt.date, np.datetime64)) or (isinstance(value, np.ndarray) and value.ndim == 0)


def to_days(values: Any, name: str) -> np.ndarray:
    """Day numbers (int32 array) of a collection of dates; raises naming ``name[i]``."""
    if isinstance(values, np.ndarray) and values.dtype.kind == "M":
        if values.ndim != 1:
            raise InvalidArgumentError(f"{name}: expected a one-dimensional array of dates, got shape {values.shape}")
        return _days_of_datetime64(values, name, values)
    return np.array(to_day_list(values, name), dtype=np.int32)


def to_day_list(values: Any, name: str) -> list:
    """Day numbers (a list) of a collection of dates; raises naming ``name[i]``."""
    if isinstance(values, np.ndarray) and values.dtype.kind == "M":
        return to_days(values, name).tolist()
    if is_one(values):
        raise TypeError(f"{name}: expected a sequence of dates, got one: {values!r}")
    try:
        items = list(values)
    except TypeError:
        raise TypeError(f"{name}: expected {_WHAT} or a sequence of them, got {type(values).__name__} "
                        f"{values!r}") from None
    days = []
    for i, v in enumerate(items):
        # The common cases without building the entry's name.
        t = type(v)
        if t is str and _ISO.match(v):
            try:
                day = _dt.date.fromisoformat(v).toordinal() - _EPOCH
            except ValueError:
                day = 0
        elif t is _dt.date:
            day = v.toordinal() - _EPOCH
        else:
            day = 0
        days.append(day if 0 < day <= _LAST else to_day(v, f"{name}[{i}]"))
    return days


def is_tenor(value: Any, *, signed: bool = True, letters: Optional[str] = None) -> bool:
    """True when ``value`` is a text shaped as a tenor ("5Y", "-6m"): a count
    (signed only when ``signed``) and one letter, of ``letters`` (upper case;
    either case matches) when given.  Which letters and counts make a date is
    the engine's to say; this only tells a tenor from a date."""
    if not isinstance(value, str):
        return False
    m = _TENOR.match(value)
    return m is not None and (signed or not m.group(1)) and (letters is None or m.group(2).upper() in letters)


def to_date(day: int) -> _dt.date:
    """The ``datetime.date`` of a day number."""
    return _dt.date.fromordinal(int(day) + _EPOCH)


def to_dates(days: Iterable[int]) -> Tuple[_dt.date, ...]:
    return tuple(_dt.date.fromordinal(int(d) + _EPOCH) for d in days)


def to_datetime64(days: np.ndarray) -> np.ndarray:
    """``datetime64[D]`` array of day numbers."""
    return (np.asarray(days, dtype=np.int64) - _UNIX).astype("datetime64[D]")


def to_floats(values: Any, name: str) -> list:
    """A list of floats from a sequence of real numbers; raises naming ``name[i]``.

    Finiteness is checked by the engine, which names the entry too."""
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise TypeError(f"{name}: expected a sequence of numbers, got {type(values).__name__} {values!r}")
    # A table or a matrix has no one order of its entries: never flatten it.
    if getattr(values, "ndim", 1) != 1:
        raise InvalidArgumentError(f"{name}: expected a one-dimensional sequence of numbers, got shape "
                                   f"{tuple(values.shape)}")
    if isinstance(values, np.ndarray) and values.dtype.kind in "fiu":
        return values.astype(np.float64).tolist()
    out = []
    try:
        for i, v in enumerate(values):
            # float and int without the ABC check, which costs a microsecond each.
            t = type(v)
            out.append(v if t is float else float(v) if t is int else to_float(v, f"{name}[{i}]"))
    except OverflowError:
        raise _too_large(f"{name}[{i}]", v) from None
    return out


def to_float(value: Any, name: str) -> float:
    """A real number as float (bool refused: it is never meant as a rate)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: expected a number, got {type(value).__name__} {value!r}")
    try:
        return float(value)
    except OverflowError:
        raise _too_large(name, value) from None


def _too_large(name: str, value: Any) -> InvalidArgumentError:
    # An int of hundreds of digits: its length says enough.
    digits = len(str(abs(int(value)))) if isinstance(value, numbers.Integral) else None
    shown = f"an integer of {digits} digits" if digits and digits > 30 else repr(value)
    return InvalidArgumentError(f"{name}: {shown} is too large for a float")


def to_finite(value: Any, name: str) -> float:
    x = to_float(value, name)
    if not math.isfinite(x):
        raise InvalidArgumentError(f"{name}: {x!r} is not finite")
    return x
