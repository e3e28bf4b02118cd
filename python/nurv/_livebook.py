"""A live book: `Book` values a book once and keeps it current as its market moves.

The trades are checked and turned into columns once; the C++ book
(`nurv._engine.LiveBook`) keeps them, grouped by name, with the last result.
New quotes for a name revalue that name's trades only; new rates or a new
value date revalue everything.  Either way the result is what `value_book`
gives on the new market, bit for bit.
"""
from __future__ import annotations

import datetime as dt
import math
import numbers
import threading
from typing import Any, Dict, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from nurv import _book, _engine
from nurv._checks import to_precision
from nurv._curves import CreditCurve, RateCurve, RecoveryFallback, check_fallback
from nurv._dates import DateLike, to_date, to_day
from nurv._errors import InvalidArgumentError, require
from nurv._market import Market

__all__ = ["Book"]

Result = _book.BookResult
# Sources kept for readers of older results; one that falls further behind reads again.
_KEPT = 8


class Book:
    """A book of CDS trades on a market, valued once and revalued as the
    market moves, each time what `value_book` would give.

    ``Book(trades, market, measures=..., threads=None,
    recovery_fallback=None, precision="exact", keep=())`` takes `value_book`'s
    arguments, checks the
    trades and values them.  ``values()`` returns the current result in
    `value_book`'s form; ``update(...)`` changes the market and returns the
    new result; ``market`` is the market the result is on.

    Safe to share between threads: updates run one at a time, and readers
    calling ``values()`` meanwhile get the result before or after an
    update, never a mixture.  The GIL is released while the engine works.
    """

    def __init__(self, trades: pd.DataFrame, market: Market,
                 measures: Union[str, Sequence[str]] = _book.DEFAULT_BOOK_MEASURES,
                 threads: Optional[int] = None,
                 recovery_fallback: Optional[RecoveryFallback] = None,
                 precision: "_book.Precision" = "exact", keep: Sequence[str] = ()) -> None:
        require(market, Market, "market")
        self._scalar, self._bucketed = _book._check_measures(measures)
        self._keep = _book._check_keep(keep, trades, self._scalar)
        threads = _book._check_threads(threads)
        self._precision = to_precision(precision)
        self._policy = (market.recovery_fallback if recovery_fallback is None
                        else check_fallback(recovery_fallback))
        columns = _book._columns(trades, market)
        self._names, self._codes = columns.pop("names"), columns.pop("codes")
        self._index = {name: k for k, name in enumerate(self._names)}
        self._trades = trades
        self._columns = columns
        self._n = len(trades)
        self._threads = threads
        if threads is None:
            threads = _book._default_threads(self._n)
        self._lock = threading.Lock()  # one update at a time
        rates = market.rates
        self._curves = _book._market_curves(market, self._names, self._policy)
        options = _engine.BookOptions(measures=list(self._scalar + self._bucketed), precision=self._precision,
                                      threads=threads)
        self._native = _engine.LiveBook(rates._native, _book._book_names(self._names, self._curves),
                                        _book._engine_trades(columns, self._codes), options)
        self._market = market
        # The names' sources by the engine's generation, so that a reader pairs
        # each result with the sources it was valued from (its fallback notes).
        self._generation = 0
        self._sources = {0: self._curves}
        self._kept(self._native.values(), rates, set(self._names))

    @property
    def market(self) -> Market:
        """The market of the current result."""
        return self._market

    @property
    def measures(self) -> Tuple[str, ...]:
        """The measures valued, scalar ones first."""
        return self._scalar + self._bucketed

    def values(self) -> Result:
        """The current result, as `value_book` returns it on ``market``: a
        ``BookResult`` of the values and the buckets.  Each call returns new
        frames."""
        while True:
            raw = self._native.values()
            curves = self._sources.get(raw.generation)
            if curves is not None:  # else many updates went by meanwhile: read again
                return self._frames(raw, curves)

    def update(self, rates: Union[RateCurve, Sequence[float], None] = None,
               credit: Optional[Mapping[str, Union[Sequence[float], CreditCurve]]] = None,
               recovery: Optional[Mapping[str, float]] = None,
               value_date: Optional[DateLike] = None) -> Result:
        """Moves the market and returns the new result.

        Parameters
        ----------
        rates : RateCurve or sequence of float, optional
            A new rate curve, or new rates for the instruments of the
            current one (same maturities).  Every trade is revalued.
        credit : mapping of name to spreads or CreditCurve, optional
            New spreads of a name (one per quoted maturity, which stay), or
            its new curve, built on the book's rate curve (``market.rates``).
            Only these names' trades are revalued.
        recovery : mapping of name to float, optional
            New recovery rates of names; their curves are rebuilt.
        value_date : date, optional
            A new value date; the rate curve is rebuilt from the same
            quotes and maturities (and every curve with it).

        Returns
        -------
        BookResult
            What ``value_book(trades, book.market)`` gives after the change,
            bit for bit.

        Raises
        ------
        InvalidArgumentError
            Naming the argument, for a name that is not the market's, spreads
            of the wrong count or not finite numbers, a curve on another rate
            curve, or a rate curve of another value date than ``value_date``;
            the book is then unchanged.
        """
        with self._lock:
            old = self._market
            inputs = old._input_form()
            changed: Dict[str, dict] = {}
            given: Dict[str, CreditCurve] = {}
            for name, new in _mapping(credit, "credit").items():
                current = changed.get(name) or self._quotes(inputs, name, "credit")
                if isinstance(new, CreditCurve):
                    # With new rates too, the curve is rebuilt from its quotes on them.
                    if rates is None and value_date is None and new._rate_curve != old.rates:
                        raise InvalidArgumentError(f"credit[{name!r}]: the curve is built on another "
                                                   f"rate curve than the book's")
                    _, spreads, maturities, effective, rec, contract = new._inputs()
                    own = None if contract == inputs["rate_curve"]["conventions"] else contract
                    changed[name] = {"spreads": spreads, "maturities": maturities,
                                     "effective_date": effective, "recovery": rec, "conventions": own}
                    given[name] = new
                else:
                    changed[name] = dict(current, spreads=_spreads(new, len(current["maturities"]),
                                                                   f"credit[{name!r}]"))
            for name, r in _mapping(recovery, "recovery").items():
                current = changed.get(name) or self._quotes(inputs, name, "recovery")
                changed[name] = dict(current, recovery=_number(r, f"recovery[{name!r}]"))
                given.pop(name, None)
            day = None if value_date is None else to_date(to_day(value_date, "value_date"))
            rate_inputs = None
            if isinstance(rates, RateCurve):
                if day is not None and rates.value_date != day:
                    raise InvalidArgumentError(f"rates: its value date {rates.value_date} is not "
                                               f"value_date {day}")
                kept = rates._inputs()
                if kept[0] == "zero":
                    raise InvalidArgumentError("rates: a curve through zero rates has no quotes to "
                                               "move the market's to")
                v, r, m, deposits, terms = kept
                day = day or to_date(to_day(v, "rates"))
                rate_inputs = {"rates": r, "maturities": m, "deposits": deposits, "conventions": terms}
            elif rates is not None:
                current = inputs["rate_curve"]
                rate_inputs = dict(current, rates=_spreads(rates, len(current["maturities"]), "rates"))
            if day is not None and day == old.value_date and rate_inputs is None:
                day = None  # the same date: nothing moves
            market = old._moved(value_date=None if day is None else day.isoformat(),
                                rate_curve=rate_inputs, credit=changed)
            everything = day is not None or rate_inputs is not None
            for name, curve in given.items():
                if not everything:
                    market._adopt(name, curve._native, market.rates, warn=False)
            touched = list(self._names) if everything else [n for n in changed if n in self._index]
            curves = _book._market_curves(market, touched, self._policy)
            new_rates = market.rates
            sources = curves if everything else list(self._curves)
            for n, c in zip(touched, curves):
                sources[self._index[n]] = c
            generation = self._generation + 1
            self._sources[generation] = sources  # before any reader can see the result
            try:
                if everything:
                    self._native.reset(new_rates._native, _book._book_names(self._names, curves))
                else:
                    self._native.update_names([self._index[n] for n in touched],
                                              _book._book_names(touched, curves))
            except BaseException:
                del self._sources[generation]
                raise
            self._generation, self._curves, self._market = generation, sources, market
            self._sources.pop(generation - _KEPT, None)
            raw = self._native.values()
            self._kept(raw, new_rates, set(touched))
        return self._frames(raw, sources)

    # --- helpers ---------------------------------------------------------------

    def _quotes(self, inputs: dict, name: Any, argument: str) -> dict:
        curves = inputs["credit_curves"]
        if not isinstance(name, str) or name not in curves:
            raise InvalidArgumentError(f"{argument}: {name!r} is not a name of the market")
        return curves[name]

    def _kept(self, raw: Any, rates: RateCurve, fresh: set) -> None:
        """Hands the curves the engine built to the market; warns of a
        fallback for the names just built."""
        for k, native in raw.built:
            if not isinstance(native, str):
                name = self._names[k]
                self._market._adopt(name, native, rates, warn=self._policy == "warn" and name in fresh)

    def _frames(self, raw: Any, curves: list) -> Result:
        return _book._result(self._trades, self._market, raw, self._columns, self._names, self._codes, curves,
                             self._scalar, self._policy, self._keep)

    def __reduce__(self) -> tuple:
        # As its trades and current market: the copy is valued afresh, to the same bits.
        return (Book, (self._trades, self._market, self.measures, self._threads, self._policy, self._precision,
                       self._keep))

    def __repr__(self) -> str:
        return (f"Book({self._n} trades on {len(self._names)} names, measures={self.measures!r}, "
                f"precision={self._precision!r}, market={self._market!r})")


def _mapping(value: Any, argument: str) -> Mapping:
    if value is None:
        return {}
    if not isinstance(value, Mapping):
        raise TypeError(f"{argument}: expected a mapping of names, got {type(value).__name__}")
    return value


def _number(x: Any, where: str) -> float:
    if isinstance(x, bool) or not isinstance(x, numbers.Real):
        raise InvalidArgumentError(f"{where}: {x!r} is not a number")
    x = float(x)
    if not math.isfinite(x):
        raise InvalidArgumentError(f"{where}: {x!r} is not a finite number")
    return x


def _spreads(values: Any, count: int, where: str) -> list:
    if isinstance(values, (str, bytes)) or not isinstance(values, (Sequence, np.ndarray)):
        raise InvalidArgumentError(f"{where}: expected a sequence of {count} numbers, got {values!r}")
    out = [_number(v, f"{where}[{i}]") for i, v in enumerate(values)]
    if len(out) != count:
        raise InvalidArgumentError(f"{where}: {len(out)} numbers given for {count} maturities")
    return out
