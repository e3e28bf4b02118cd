"""Valuing a book of CDS trades on a market: `value_book`.

The trades are checked and turned into columns here; the valuation itself runs
in C++ on a thread pool with the GIL released (`nurv._engine`), writing into
arrays that become the result's columns.
"""
from __future__ import annotations

import datetime as dt
import os
import sys
import time
from typing import Any, Literal, Optional, Sequence, Tuple, Union, overload

import numpy as np
import pandas as pd

from nurv import _engine
from nurv._curves import CreditCurve
from nurv._dates import _LAST, _UNIX, to_datetime64, to_day, to_days
from nurv._errors import InvalidArgumentError, NurvError, require
from nurv._market import Market

__all__ = ["value_book", "BOOK_MEASURES", "BUCKETED_MEASURES", "DEFAULT_BOOK_MEASURES"]

ScalarMeasure = Literal["dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta"]

#: Every measure a book can ask for, in the order of their columns.
BOOK_MEASURES = ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta",
                 "bucketed_cs01", "bucketed_dv01")
#: Measures with one value per quote or rate instrument (the second frame).
BUCKETED_MEASURES = ("bucketed_cs01", "bucketed_dv01")
DEFAULT_BOOK_MEASURES: Tuple[ScalarMeasure, ...] = ("dirty", "clean", "accrued", "cs01", "dv01")

_REQUIRED = ("name", "maturity", "accrual_start", "coupon_bps", "notional", "side")
_MISSING_DATE = np.iinfo(np.int32).min
# A bar appears once a book has run this long (and stderr is a terminal).
_BAR_AFTER_SECONDS = 1.0
_BUCKET_KINDS = pd.CategoricalDtype(list(BUCKETED_MEASURES))


@overload
def value_book(trades: pd.DataFrame, market: Market,
               measures: Union[ScalarMeasure, Sequence[ScalarMeasure]] = ...,
               threads: Optional[int] = ..., progress: Optional[bool] = ...) -> pd.DataFrame: ...


@overload
def value_book(trades: pd.DataFrame, market: Market, measures: Union[str, Sequence[str]] = ...,
               threads: Optional[int] = ..., progress: Optional[bool] = ...
               ) -> Union[pd.DataFrame, Tuple[pd.DataFrame, pd.DataFrame]]: ...


def value_book(trades: pd.DataFrame, market: Market,
               measures: Union[str, Sequence[str]] = DEFAULT_BOOK_MEASURES,
               threads: Optional[int] = None, progress: Optional[bool] = None
               ) -> Union[pd.DataFrame, Tuple[pd.DataFrame, pd.DataFrame]]:
    """Values every trade of a book, with its risk, on one market.

    Parameters
    ----------
    trades : pandas.DataFrame
        One row per trade, with the columns ``name`` (a name of ``market``),
        ``maturity`` and ``accrual_start`` (``datetime64`` or ISO
        ``YYYY-MM-DD`` strings), ``coupon_bps`` and ``notional`` (numbers),
        ``side`` (``"buy"`` or ``"sell"`` protection) and optionally
        ``trade_id``.  Other columns are ignored.  A row whose ``name`` is
        an index of the market (``market.indices``) is valued as a trade on
        it: at its intrinsic value, or at its quoted value where a column
        ``quoted_spread`` holds a number (decimal); it has ``dirty``,
        ``clean``, ``accrued`` and ``cs01`` (the intrinsic value's, or the
        quoted spread's), NaN in the other measures and no buckets.
    market : nurv.Market
        The rate curve and the names' credit curves.
    measures : str or sequence of str
        Any of ``dirty``, ``clean``, ``accrued``, ``cs01``, ``dv01``,
        ``rec01``, ``jtd``, ``theta``, ``bucketed_cs01``, ``bucketed_dv01``,
        defined as ``CDS.risk`` defines them.
    threads : int, optional
        Worker threads; by default one per core available to the process.
    progress : bool, optional
        ``None`` (default) shows a tqdm bar on standard error when that is a
        terminal and the book runs longer than about a second; ``False``
        never shows one; ``True`` shows one from the start.

    Returns
    -------
    pandas.DataFrame, or a tuple of two
        The values: indexed like ``trades``, one float column per scalar
        measure asked (in the order asked) and a column ``error``, empty
        where the trade was valued.  A trade that could not be valued (bad
        terms, or a name whose curve cannot be built) has NaN and its
        message; when only a bumped curve fails, only the measures on it are
        NaN.  Each value equals ``CDS.risk`` (or ``CDS.value``) of that trade
        on the same market, bit for bit.

        When a bucketed measure is asked, the result is ``(values,
        buckets)``: ``buckets`` is in long form, indexed by the trades' index
        label (repeated), with the columns ``measure`` (``bucketed_cs01`` or
        ``bucketed_dv01``), ``bucket`` (position of the bumped quote or rate
        instrument), ``date`` (its end date or maturity), ``value``, and
        ``trade_id`` when the trades have one.  A trade on a name without a
        curve has no bucket rows.

    Raises
    ------
    TypeError
        ``trades`` is not a DataFrame, ``market`` not a Market, or a column
        has the wrong dtype.
    nurv.InvalidArgumentError (a ValueError)
        A required column is missing, a name is not in the market, a date
        is not an ISO date string or not a whole day, a measure is unknown,
        or ``threads`` is not a positive whole number.  Every message names
        the argument (and the column, row and value).
    """
    require(market, Market, "market")
    with_indices = _index_rows_apart(trades, market, (measures, threads, progress))
    if with_indices is not None:
        return with_indices
    scalar, bucketed = _check_measures(measures)
    threads = _check_threads(threads)
    if progress not in (None, True, False):
        raise TypeError(f"progress: expected None, True or False, got {progress!r}")
    columns = _columns(trades, market)
    names, codes = columns.pop("names"), columns.pop("codes")
    n = len(trades)
    rates = market.rates
    curves = _market_curves(market, names)
    if threads is None:
        threads = _default_threads(n)

    with _Progress(n, progress) as bar:
        raw = _engine.value_book(rates._native, list(names), curves, codes, columns["maturity"],
                                 columns["accrual_start"], columns["coupon_bps"],
                                 columns["notional"], columns["buy"], list(scalar + bucketed),
                                 threads, bar.update if bar.wanted else None)

    _keep_built(market, rates, names, raw["built"])
    values = _values_frame(trades.index, scalar, raw, n)
    if not bucketed:
        return values
    return values, _buckets_frame(trades, raw)


def _index_rows_apart(trades, market, args):
    """The book valued with its rows on the market's indices apart (see
    ``nurv._index``), or None when it has none."""
    if not market.indices:
        return None
    from nurv._index import value_book_with_indices
    return value_book_with_indices(trades, market, value_book, args)


# --- checks ------------------------------------------------------------------

def _check_measures(measures) -> Tuple[tuple, tuple]:
    if isinstance(measures, str):
        measures = (measures,)
    try:
        asked = list(measures)
    except TypeError:
        raise TypeError(f"measures: expected a measure name or a sequence of them, got {measures!r}")
    if not asked:
        raise InvalidArgumentError("measures: none asked for")
    chosen = []
    for m in asked:
        if not isinstance(m, str) or m not in BOOK_MEASURES:
            raise InvalidArgumentError(f"measures: unknown measure {m!r}; one of {', '.join(BOOK_MEASURES)}")
        if m not in chosen:
            chosen.append(m)
    return (tuple(m for m in chosen if m not in BUCKETED_MEASURES),
            tuple(m for m in chosen if m in BUCKETED_MEASURES))


def _check_threads(threads):
    if threads is None:
        return None
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 1:
        raise InvalidArgumentError(f"threads: expected a whole number of at least 1, got {threads!r}")
    return int(threads)


def _default_threads(n: int) -> int:
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    # A small book is not worth starting every core's thread for.
    return max(1, min(cores, n // 32 + 1))


def _is_text(series: pd.Series) -> bool:
    return (pd.api.types.is_object_dtype(series.dtype) or pd.api.types.is_string_dtype(series.dtype)
            or isinstance(series.dtype, pd.CategoricalDtype))


def _columns(trades, market) -> dict:
    if not isinstance(trades, pd.DataFrame):
        raise TypeError(f"trades: expected a pandas DataFrame, got {type(trades).__name__}")
    missing = [c for c in _REQUIRED if c not in trades.columns]
    if missing:
        raise InvalidArgumentError(f"trades: missing column{'s' if len(missing) > 1 else ''} "
                         f"{', '.join(repr(c) for c in missing)}")
    # Each conversion keeps its temporaries short-lived: a large book's peak
    # memory is set here, not by the valuation.
    out = {}
    out["names"], out["codes"] = _name_codes(trades["name"], market)
    for col in ("maturity", "accrual_start"):
        out[col] = _tdates(trades[col], col)
    for col in ("coupon_bps", "notional"):
        out[col] = _floats(trades[col], col)
    out["buy"] = _sides(trades["side"])
    return out


def _floats(series: pd.Series, col: str) -> np.ndarray:
    dtype = series.dtype
    if not pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype):
        raise TypeError(f"trades: column {col!r} has dtype {dtype}; expected numbers")
    if dtype == np.float64:
        return np.ascontiguousarray(series.to_numpy())  # a view where the frame allows
    return np.ascontiguousarray(series.to_numpy(dtype=np.float64, na_value=np.nan))


def _name_codes(series: pd.Series, market):
    if not _is_text(series):
        raise TypeError(f"trades: column 'name' has dtype {series.dtype}; expected strings")
    known = pd.Index(list(market.names), dtype=object)
    codes = known.get_indexer(series)
    if (codes < 0).any():
        unknown = pd.unique(series[codes < 0].to_numpy(dtype=object))
        shown = ", ".join(repr(u) for u in unknown[:5]) + (", ..." if len(unknown) > 5 else "")
        raise InvalidArgumentError(f"trades: name{'s' if len(unknown) > 1 else ''} {shown} "
                         f"not in the market")
    # Only the names the book trades are built, numbered in the market's order.
    used = np.bincount(codes, minlength=len(known)) > 0
    number = (np.cumsum(used) - 1).astype(np.int32)
    return [str(known[int(k)]) for k in np.flatnonzero(used)], np.take(number, codes)


def _tdates(series: pd.Series, col: str) -> np.ndarray:
    dtype = series.dtype
    if pd.api.types.is_datetime64_any_dtype(dtype):
        if getattr(dtype, "tz", None) is not None:
            raise TypeError(f"trades: column {col!r} has dtype {dtype}; expected dates without a time zone")
        stamps = series.to_numpy()
        days = stamps.astype("datetime64[D]")
        missing = np.isnat(days)
        partial = np.flatnonzero((days != stamps) & ~missing)
        if len(partial):
            k = partial[0]
            raise InvalidArgumentError(f"trades: column {col!r} row {series.index[int(k)]!r}: "
                                       f"{stamps[k]!r} is not a whole day")
        del stamps
    elif _is_text(series):
        days = _iso_days(series, col)
        missing = np.isnat(days)
    else:
        raise TypeError(f"trades: column {col!r} has dtype {dtype}; expected datetime64 or ISO date strings")
    numbers = days.view(np.int64)
    numbers += _UNIX
    outside = np.flatnonzero(((numbers <= 0) | (numbers > _LAST)) & ~missing)
    if len(outside):
        k = outside[0]
        raise InvalidArgumentError(f"trades: column {col!r} row {series.index[int(k)]!r}: "
                                   f"{(numbers[k] - _UNIX).astype('datetime64[D]')} "
                                   f"is outside 1601-01-02..9999-12-31")
    out = numbers.astype(np.int32)
    out[missing] = _MISSING_DATE
    return out


def _iso_days(series: pd.Series, col: str) -> np.ndarray:
    """Days of a text column: ISO strings, or dates and datetimes in an object column."""
    values = series.to_numpy(dtype=object)
    days = np.full(len(values), np.datetime64("NaT"), dtype="datetime64[D]")
    present = ~pd.isna(values)
    if pd.api.types.is_string_dtype(series.dtype) and not pd.api.types.is_object_dtype(series.dtype):
        is_str = present
    else:
        is_str = np.fromiter((isinstance(v, str) for v in values), bool, len(values))
    others = present & ~is_str
    if others.any():
        objs = values[others]
        kinds = (dt.date, np.datetime64)
        for k in np.flatnonzero(others):
            if not isinstance(values[k], kinds):
                raise TypeError(f"trades: column {col!r} row {series.index[int(k)]!r}: {values[k]!r} "
                                f"is not a date")
        days[others] = pd.to_datetime(pd.Series(objs, dtype=object)).to_numpy(
            dtype="datetime64[ns]").astype("datetime64[D]")
    if is_str.any():
        text = pd.Series(values[is_str], dtype=object)
        parsed = pd.to_datetime(text, format="%Y-%m-%d", errors="coerce")
        bad = ~text.str.fullmatch(r"\d{4}-\d{2}-\d{2}").to_numpy(dtype=bool) | parsed.isna().to_numpy()
        if bad.any():
            k = np.flatnonzero(is_str)[np.flatnonzero(bad)[0]]
            raise InvalidArgumentError(f"trades: column {col!r} row {series.index[int(k)]!r}: "
                             f"{values[k]!r} is not an ISO date (YYYY-MM-DD)")
        days[is_str] = parsed.to_numpy(dtype="datetime64[ns]").astype("datetime64[D]")
    return days


def _sides(series: pd.Series) -> np.ndarray:
    if not _is_text(series):
        raise TypeError(f"trades: column 'side' has dtype {series.dtype}; expected 'buy' or 'sell'")
    # 2 marks a side that is neither: its row fails, saying so.
    out = np.full(len(series), 2, dtype=np.uint8)
    out[series.eq("buy").to_numpy(dtype=bool, na_value=False)] = 1
    out[series.eq("sell").to_numpy(dtype=bool, na_value=False)] = 0
    return out


def _market_curves(market, names) -> list:
    """Per name: its built curve, the quotes for the book to build it from
    with its other curves (in parallel, rather than one after another in
    market.credit), or why it has none."""
    out = []
    for source in market._built_or_quotes(names):
        if isinstance(source, CreditCurve):
            out.append(source._native)
            continue
        try:
            out.append((to_day(source["effective_date"], "effective_date"), list(source["spreads"]),
                        to_days(source["maturities"], "maturities").tolist(), float(source["recovery"])))
        except (NurvError, TypeError) as e:
            out.append(str(e))
    return out


def _keep_built(market, rates, names, built) -> None:
    """Hands the curves the book built to the market, which keeps them as if
    it had built them."""
    for k, native in built:
        if not isinstance(native, str):
            # Warnings point at value_book's caller.
            market._adopt(names[k], native, rates, stacklevel=4)


# --- results -----------------------------------------------------------------

def _values_frame(index, scalar, raw, n) -> pd.DataFrame:
    data = {m: raw["columns"][m] for m in scalar}
    errors = np.full(n, "", dtype=object)
    rows, messages = raw["error_rows"], raw["error_messages"]
    if len(rows):
        errors[rows] = messages
    data["error"] = errors
    return pd.DataFrame(data, index=index, copy=False)


def _empty_result(scalar, bucketed) -> dict:
    """What the engine returns for no trades."""
    return {"columns": {m: np.empty(0) for m in scalar},
            "error_rows": np.empty(0, dtype=np.int64), "error_messages": [],
            "buckets": {m: (np.zeros(1, dtype=np.uint64), np.empty(0), np.empty(0, dtype=np.int32))
                        for m in bucketed}}


def _buckets_frame(trades, raw) -> pd.DataFrame:
    parts = []
    for measure, (offsets, values, labels) in raw["buckets"].items():
        offsets = offsets.astype(np.int64)
        counts = np.diff(offsets)
        rows = np.repeat(np.arange(len(counts)), counts)
        bucket = np.arange(len(values)) - np.repeat(offsets[:-1], counts)
        part = {
            "measure": pd.Categorical.from_codes(
                np.full(len(values), BUCKETED_MEASURES.index(measure), dtype=np.int8), dtype=_BUCKET_KINDS),
            "bucket": bucket.astype(np.int32),
            "date": to_datetime64(labels),
            "value": values,
        }
        if "trade_id" in trades.columns:
            part["trade_id"] = trades["trade_id"].to_numpy()[rows]
        parts.append(pd.DataFrame(part, index=trades.index[rows], copy=False))
    return pd.concat(parts) if len(parts) > 1 else parts[0]


# --- progress bar ------------------------------------------------------------

class _Progress:
    """A tqdm bar fed from the C++ book's counter; shown lazily."""

    def __init__(self, total: int, progress: Optional[bool]):
        self.total = total
        self.mode = progress
        self.bar: Any = None
        self.start = time.monotonic()
        self.wanted = progress is not False and total > 0 and _tqdm() is not None and (
            progress is True or _stderr_is_terminal())

    def __enter__(self):
        if self.mode is True and self.wanted:
            self._open(0)
        return self

    def _open(self, done):
        self.bar = _tqdm()(total=self.total, initial=done, unit="trade", desc="value_book",
                           file=sys.stderr, leave=False)
        return self.bar

    def update(self, done: int) -> None:
        bar = self.bar
        if bar is None:
            if time.monotonic() - self.start < _BAR_AFTER_SECONDS:
                return
            bar = self._open(done)
        bar.update(done - bar.n)

    def __exit__(self, *exc):
        if self.bar is not None:
            if exc[0] is None:
                self.bar.update(self.total - self.bar.n)
            self.bar.close()
        return False


def _stderr_is_terminal() -> bool:
    try:
        return sys.stderr is not None and sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


def _tqdm():
    try:
        from tqdm.auto import tqdm  # type: ignore[import-untyped]
    except ImportError:
        return None
    return tqdm
