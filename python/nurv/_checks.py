"""Checks of the engine API's arguments that the C++ engine leaves to its callers.

A magnitude far outside any market is a unit mistake (a rate in percent, a
coupon as a decimal), so it is refused with the unit stated rather than
priced.  The checks run where a user's number enters (constructors,
``with_*``, quoting), never on the bumped curves a measure builds: a spread
of 1 bumped by 1bp is still the user's valid spread.  Whole numbers are
checked here too, before nanobind's conversion, whose failure would be a
signature dump.  Non-finite numbers pass through to the engine, which names
them itself.
"""
import math
from typing import Any, NamedTuple, Optional

import numpy as np

from nurv._errors import InvalidArgumentError

__all__ = ["Bounds", "RATE", "SPREAD", "QUOTED_SPREAD", "COUPON_BPS", "NOTIONAL", "MAX_THREADS", "Default",
           "check", "check_all", "check_notional", "to_count", "PRECISIONS", "to_precision"]


class Bounds(NamedTuple):
    """A closed interval of plausible values and the sentence that says their unit."""
    low: float
    high: float
    unit: str

    def message(self, name: str, value: Any) -> str:
        return f"{name}: {value!r} is outside [{self.low:g}, {self.high:g}]; {self.unit}"

    def refuse(self, name: str, value: Any) -> InvalidArgumentError:
        return InvalidArgumentError(self.message(name, value))

    def outside(self, values: np.ndarray) -> np.ndarray:
        """Where finite ``values`` lie outside the bounds (a mask, for tables of rows)."""
        return ((values < self.low) | (values > self.high)) & np.isfinite(values)


RATE = Bounds(-1.0, 1.0, "rates are decimals: 0.05 is 5%")
SPREAD = Bounds(0.0, 1.0, "spreads are decimals: 0.01 is 100bp")
# The interval the quoted spread's root search covers.
QUOTED_SPREAD = Bounds(0.0, 10.0, "spreads are decimals: 0.01 is 100bp")
COUPON_BPS = Bounds(0.0, 100_000.0, "coupon_bps is in basis points: 100 is 1%")

NOTIONAL = "a notional is an amount in currency, the side ('buy' or 'sell') gives the direction"

# More threads than a trade's bumped curves gain nothing.
MAX_THREADS = 1024

# int32, what the engine's counts are.
_INT_MAX = 2**31 - 1


class Default(int):
    """An int default a signature shows as itself, so that a check can tell
    it from the same number given by the caller and not blame the caller."""
    __slots__ = ()


def check(value: float, name: str, bounds: Bounds) -> float:
    """``value`` when finite and within ``bounds`` (or not finite)."""
    if (value < bounds.low or value > bounds.high) and math.isfinite(value):
        raise bounds.refuse(name, value)
    return value


def check_all(values: Any, name: str, bounds: Bounds) -> Any:
    """``values`` (a sequence of floats or a float array) when each finite entry
    is within ``bounds``; raises naming ``name[i]``."""
    if isinstance(values, np.ndarray):
        bad = bounds.outside(values)
        if bad.any():
            i = int(np.flatnonzero(bad)[0])
            raise bounds.refuse(f"{name}[{i}]", float(values.flat[i]))
        return values
    low, high = bounds.low, bounds.high
    for i, v in enumerate(values):
        if (v < low or v > high) and math.isfinite(v):
            raise bounds.refuse(f"{name}[{i}]", v)
    return values


def check_notional(value: float, name: str = "notional") -> float:
    """A notional is an amount: finite and positive (the side gives the direction)."""
    if not math.isfinite(value):
        raise InvalidArgumentError(f"{name}: {value!r} is not finite")
    if not value > 0:
        raise InvalidArgumentError(f"{name}: {value!r} is not positive; {NOTIONAL}")
    return value


def to_count(value: Any, name: str, low: int = 1, high: Optional[int] = None, default_hint: str = "") -> int:
    """A whole number in ``low..high`` (``high`` at most what the engine's int holds).

    A wrong type raises ``TypeError``, a number out of range
    ``InvalidArgumentError``; both name the argument.  An out-of-range
    :class:`Default` is reported as the default, followed by ``default_hint``
    (what the caller should pass)."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__} {value!r}")
    top = _INT_MAX if high is None else min(high, _INT_MAX)
    if not low <= value <= top:
        if isinstance(value, Default):
            raise InvalidArgumentError(f"{name}: the default {int(value)!r} is outside {low}..{top}"
                                       + (f"; {default_hint}" if default_hint else ""))
        raise InvalidArgumentError(f"{name}: {int(value)!r} is outside {low}..{top}")
    return int(value)


def to_threads(value: Any, name: str = "threads") -> int:
    """A thread count: a whole number in ``1..MAX_THREADS``; anything else,
    whatever its type, raises ``InvalidArgumentError`` naming the argument."""
    if (isinstance(value, bool) or not isinstance(value, (int, np.integer))
            or not 1 <= value <= MAX_THREADS):
        raise InvalidArgumentError(f"{name}: expected a whole number from 1 to {MAX_THREADS}, got {value!r}")
    return int(value)



#: The ways a price is computed: the library's arithmetic bit for bit, or the one-pass walk.
PRECISIONS = ("exact", "fast")


def to_precision(value: Any, name: str = "precision") -> str:
    """``value`` when it is one of PRECISIONS; otherwise InvalidArgumentError naming it."""
    if not isinstance(value, str) or value not in PRECISIONS:
        raise InvalidArgumentError(f"{name}: {value!r} is neither 'exact' nor 'fast'")
    return value
