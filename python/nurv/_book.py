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
from typing import Any, Literal, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from nurv import _engine
from nurv._checks import COUPON_BPS, MAX_THREADS, NOTIONAL, side_problem, to_precision, to_threads
from nurv._curves import CreditCurve, RecoveryFallback, check_fallback, fallback_note, fallback_refused
from nurv._dates import _EPOCH, _LAST, _UNIX, out_of_range, to_datetime64, to_day, to_days
from nurv._errors import InvalidArgumentError, NurvError, require
from nurv._market import Market
from nurv._measures import MEASURES

__all__ = ["value_book", "BookResult", "BOOK_MEASURES", "BUCKETED_MEASURES", "DEFAULT_BOOK_MEASURES"]

Precision = Literal["exact", "fast"]
# Spelled out for type checkers; a test holds it to the engine's measure table.
ScalarMeasure = Literal["dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta", "carry",
                        "roll_down", "clean_theta", "quoted_spread", "quoted_cs01", "cs01_gamma", "cs10",
                        "rpv01", "expected_loss", "default_probability", "par_spread", "spread_shifts"]

#: Every measure a book can ask for, in the engine's table order.
BOOK_MEASURES = tuple(m.name for m in MEASURES)
#: Measures with one value per quote or rate instrument (the second frame).
BUCKETED_MEASURES = tuple(m.name for m in MEASURES if m.shape == "bucketed")
# A measure's columns in the values frame (spread_shifts has one per factor).
_COLUMNS = {m.name: m.columns for m in MEASURES}
DEFAULT_BOOK_MEASURES: Tuple[ScalarMeasure, ...] = ("dirty", "clean", "accrued", "cs01", "dv01")

_REQUIRED = ("name", "maturity", "accrual_start", "coupon_bps", "notional", "side")
_MISSING_DATE = _engine.MISSING_DATE
_SELL, _BUY, _INVALID = int(_engine.Side.SELL), int(_engine.Side.BUY), int(_engine.Side.INVALID)
_BAD_SIDE = "side is neither 'buy' nor 'sell'"
# A bar appears once a book has run this long (and stderr is a terminal).
_BAR_AFTER_SECONDS = 1.0
_BUCKET_KINDS = pd.CategoricalDtype(list(BUCKETED_MEASURES))


_BUCKET_COLUMNS = ("measure", "bucket", "date", "tenor", "value")


class BookResult(NamedTuple):
    """What a book valuation returns: ``values, buckets = value_book(...)``.

    ``values`` has one row per trade; ``buckets`` is the long table of the
    bucketed measures, empty (with its columns) when none was asked.
    """

    values: pd.DataFrame
    buckets: pd.DataFrame

    def wide(self, measure: str) -> pd.DataFrame:
        """A bucketed measure as a trade × tenor frame: indexed like
        ``values``, one column per ``tenor`` label of ``buckets`` (shortest
        first), NaN where a trade has no such bucket.

        Raises
        ------
        nurv.InvalidArgumentError
            ``measure`` is not a bucketed measure, or a trade
            has two buckets of one tenor label (a repeated index label).
        """
        if measure not in BUCKETED_MEASURES:
            raise InvalidArgumentError(f"measure: {measure!r} is not bucketed; one of "
                                       f"{', '.join(BUCKETED_MEASURES)}")
        rows = self.buckets[self.buckets["measure"] == measure]
        keyed = pd.Series(rows["value"].to_numpy(), index=pd.MultiIndex.from_arrays(
            [rows.index, rows["tenor"].astype(str)]))
        if keyed.index.has_duplicates:
            raise InvalidArgumentError(f"measure: {measure!r} has two buckets of one tenor for a trade; "
                                       f"give the trades a unique index")
        # Columns in maturity order: the first date each label stands for.
        order = rows.groupby(rows["tenor"].astype(str), sort=False)["date"].min().sort_values().index
        wide = keyed.unstack() if len(keyed) else pd.DataFrame(index=pd.Index([], dtype=self.values.index.dtype))
        return wide.reindex(index=self.values.index, columns=list(order))


def value_book(trades: pd.DataFrame, market: Market,
               measures: Union[str, Sequence[str]] = DEFAULT_BOOK_MEASURES,
               threads: Optional[int] = None, progress: Optional[bool] = None,
               recovery_fallback: Optional[RecoveryFallback] = None, precision: Precision = "exact",
               keep: Sequence[str] = ()) -> BookResult:
    """Values every trade of a book, with its risk, on one market.

    Parameters
    ----------
    trades : pandas.DataFrame
        One row per trade, with the columns ``name`` (a name of ``market``),
        ``maturity`` and ``accrual_start`` (``datetime64``, ISO
        ``YYYY-MM-DD`` strings, or ``datetime.date`` objects; every date
        from 1601-01-02 to 9999-12-31, a datetime only at midnight and
        without time zone), ``coupon_bps`` (numbers, in basis points: 100 is
        1%, from 0 to 100,000) and ``notional`` (positive amounts; ``side``
        carries the direction), ``side`` (``"buy"`` or ``"sell"``
        protection, in any case) and optionally ``trade_id``.  Other columns are ignored;
        each of these may appear once.  A row whose ``name`` is an index of
        the market (``market.indices``) is valued as a trade on it: at its
        intrinsic value, or at its quoted value where a column
        ``quoted_spread`` holds a number (decimal); it has ``dirty``,
        ``clean``, ``accrued``, ``cs01`` (the intrinsic value's, or the
        quoted value's), ``quoted_spread`` (the quote, or the intrinsic
        value's quoted spread) and ``quoted_cs01`` (the quoted value's cs01
        there), NaN in the other measures and no buckets.
    market : nurv.Market
        The rate curve and the names' credit curves.
    measures : str or sequence of str
        Any name of ``nurv.MEASURES``, defined as ``CDS.risk`` defines
        them (``spread_shifts`` gives one column per factor,
        ``spread_shifts_x0.5`` ...): MEASURE_LIST.
    threads : int, optional
        Worker threads, from 1 to 1024; by default one per core available
        to the process.  No more are started than the book has work for.
    progress : bool, optional
        ``None`` (default) shows a tqdm bar on standard error when that is a
        terminal and the book runs longer than about a second; ``False``
        never shows one; ``True`` shows one from the start.
    recovery_fallback : {"warn", "error", "allow"}, optional
        What a name whose curve can only be built at a lower recovery than
        its own does (see ``CreditCurve``): ``"warn"`` values its trades,
        warns with ``RecoveryFallbackWarning`` when the book builds the
        curve, and names the recovery used in their ``warning``; ``"error"``
        fails its trades with the curve's ``CurveBuildError`` message;
        ``"allow"`` values them silently.  By default the market's policy.
    precision : {"exact", "fast"}
        ``"exact"`` (default): every value is ``CDS.risk``'s bit for bit.
        ``"fast"``: each price is the one-pass walk of
        ``CDS.value(precision="fast")``, within 1e-12 relative of the exact
        price (a sensitivity, a difference of two prices, keeps that error
        in currency, not relative to itself).
    keep : sequence of str
        Columns of ``trades`` copied into the values, first and in this
        order (``keep=("trade_id", "desk")``).

    Returns
    -------
    BookResult
        ``(values, buckets)``, whatever the measures.  ``values``: indexed
        like ``trades``, the ``keep`` columns, one float column per scalar
        measure asked (in the order asked), an object column ``error``, empty
        where the trade was valued, and a column ``warning``, empty unless the
        trade's curve was built at a lower recovery than asked.  A trade that
        could not be valued (bad terms, or a name whose curve cannot be
        built) has NaN and its message; rows failing for one cause (all the
        trades on a name whose curve fails) share one ``str``.  When only a
        bumped curve fails, or a value overflows, only those measures are
        NaN.  Each value equals ``CDS.risk`` (or ``CDS.value``) of that trade
        on the same market, bit for bit.

        ``buckets`` is in long form, indexed by the trades' index label
        (repeated), with the columns ``measure`` (``bucketed_cs01`` or
        ``bucketed_dv01``), ``bucket`` (position of the bumped quote or rate
        instrument), ``date`` (its end date or maturity), ``tenor`` (the
        rate curve's tenor text where it was built from tenors, else the
        whole months from the value date to ``date``: ``"6M"``, ``"5Y"``),
        ``value``, and ``trade_id`` when the trades have one; it has no rows
        when no bucketed measure is asked.  A trade on a name without a curve
        has no bucket rows.  ``result.wide("bucketed_cs01")`` is the trade ×
        tenor view.

    Raises
    ------
    TypeError
        ``trades`` is not a DataFrame, ``market`` not a Market, or a column
        has the wrong dtype.
    nurv.InvalidArgumentError (a ValueError)
        A required column is missing or repeated, a name is not in the
        market, a date is not an ISO date string, not a whole day, has a time
        zone or is out of range, a measure is unknown, ``threads`` is not a
        whole number from 1 to 1024, or ``recovery_fallback`` is not a
        policy, or a ``keep`` column is not in ``trades`` or clashes with
        a result column.  Every message names the argument (and the column, row and
        value).  A coupon or notional out of its range fails only its row.
    """
    require(market, Market, "market")
    scalar, bucketed = _check_measures(measures)
    keep = _check_keep(keep, trades, scalar)
    with_indices = _index_rows_apart(trades, market, (measures, threads, progress, recovery_fallback))
    if with_indices is not None:
        return _kept_columns(with_indices, trades, keep)
    threads = _check_threads(threads)
    precision = to_precision(precision)
    policy = market.recovery_fallback if recovery_fallback is None else check_fallback(recovery_fallback)
    if progress not in (None, True, False):
        raise TypeError(f"progress: expected None, True or False, got {progress!r}")
    columns = _columns(trades, market)
    names, codes = columns.pop("names"), columns.pop("codes")
    n = len(trades)
    rates = market.rates
    curves = _market_curves(market, names, policy)
    if threads is None:
        threads = _default_threads(n)

    options = _engine.BookOptions(measures=list(scalar + bucketed), precision=precision, threads=threads)
    with _Progress(n, progress) as bar:
        raw = _engine.value_book(rates._native, _book_names(names, curves), _engine_trades(columns, codes),
                                 options, bar.update if bar.wanted else None)

    _keep_built(market, rates, names, raw.built, policy)
    return _result(trades, market, raw, columns, names, codes, curves, scalar, policy, keep)


# The measure list of the docstring is the table's.
value_book.__doc__ = (value_book.__doc__ or "").replace(
    "MEASURE_LIST", ", ".join(f"``{m.name}``" for m in MEASURES))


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


def _check_keep(keep, trades, scalar) -> Tuple[str, ...]:
    if isinstance(keep, str):
        keep = (keep,)
    try:
        asked = tuple(keep)
    except TypeError:
        raise TypeError(f"keep: expected a sequence of column names, got {keep!r}")
    if not isinstance(trades, pd.DataFrame):
        return asked  # the trades' own check says what is wrong
    columns = trades.columns
    unknown = [c for c in asked if c not in columns]
    if unknown:
        raise InvalidArgumentError(f"keep: no column {', '.join(repr(c) for c in unknown)} in trades")
    repeated = [c for c in asked if int(np.count_nonzero(columns == c)) > 1]
    if repeated:
        raise InvalidArgumentError(f"keep: column {repeated[0]!r} appears more than once in trades")
    ours = {c for m in scalar for c in _COLUMNS[m]} | {"error", "warning"}
    clash = [c for c in asked if c in ours]
    if clash:
        raise InvalidArgumentError(f"keep: {', '.join(repr(c) for c in clash)} is a column of the result")
    return tuple(dict.fromkeys(asked))


def _kept_columns(result: "BookResult", trades, keep: Tuple[str, ...]) -> "BookResult":
    """The result with the trades' ``keep`` columns first in its values."""
    if not keep:
        return result
    values = result.values
    for k, c in enumerate(keep):
        # By position: the values are in the trades' order, whatever their index.
        values.insert(k, c, trades[c].array)
    return result


def _check_threads(threads):
    return None if threads is None else to_threads(threads)


def _default_threads(n: int) -> int:
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    # A small book is not worth starting every core's thread for.
    return max(1, min(cores, MAX_THREADS, n // 32 + 1))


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
    for c in _REQUIRED + ("trade_id",):
        count = int(np.count_nonzero(trades.columns == c))
        if count > 1:
            raise InvalidArgumentError(f"trades: column {c!r} appears {count} times; give it once")
    # Each conversion keeps its temporaries short-lived: a large book's peak
    # memory is set here, not by the valuation.
    out = {}
    out["names"], out["codes"] = _name_codes(trades["name"], market)
    for col in ("maturity", "accrual_start"):
        out[col] = _tdates(trades[col], col)
    for col in ("coupon_bps", "notional"):
        out[col] = _floats(trades[col], col)
    out["side"], out["bad_sides"] = _sides(trades["side"])
    out["refused"] = _unit_mistakes(out["coupon_bps"], out["notional"])
    # The engine fails a refused row without valuing it; its message is replaced.
    out["side"][out["refused"][0]] = _INVALID
    return out


def _engine_trades(columns: dict, codes: np.ndarray) -> Any:
    """The engine's view of the checked columns (no copy)."""
    return _engine.BookTrades(name=codes, maturity=columns["maturity"], accrual_start=columns["accrual_start"],
                              coupon_bps=columns["coupon_bps"], notional=columns["notional"],
                              side=columns["side"])


def _book_names(names: Sequence[str], curves: list) -> list:
    """The engine's names: each label with its source from `_market_curves`."""
    return [_engine.BookName(label, source) for label, source in zip(names, curves)]


def _floats(series: pd.Series, col: str) -> np.ndarray:
    dtype = series.dtype
    if not pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype):
        raise TypeError(f"trades: column {col!r} has dtype {dtype}; expected numbers")
    if dtype == np.float64:
        return np.ascontiguousarray(series.to_numpy())  # a view where the frame allows
    return np.ascontiguousarray(series.to_numpy(dtype=np.float64, na_value=np.nan))


def _unit_mistakes(coupon: np.ndarray, notional: np.ndarray) -> Tuple[np.ndarray, list]:
    """The rows whose coupon or notional cannot be meant (a unit mistake, or
    no number), with their messages in the single trade's words."""
    with np.errstate(invalid="ignore"):
        bad_coupon = ~np.isfinite(coupon) | COUPON_BPS.outside(coupon)
        bad_notional = ~((notional > 0) & (notional < np.inf))
    rows = np.flatnonzero(bad_coupon | bad_notional)
    said: dict = {}  # one text per distinct mistake, however many rows make it
    messages = []
    for k in rows:
        key = (float(coupon[k]) if bad_coupon[k] else None, float(notional[k]) if bad_notional[k] else None)
        text = said.get(key)
        if text is None:
            text = said[key] = "\n".join(p for p in (_problem("coupon_bps", key[0]), _problem("notional", key[1]))
                                          if p)
        messages.append(text)
    return rows, messages


def _problem(col: str, x: Optional[float]) -> str:
    if x is None:
        return ""
    if x != x:
        return f"{col}: nan is missing or not a number"
    if x in (np.inf, -np.inf):
        return f"{col}: {x!r} is not finite"
    if col == "notional":
        return f"notional: {x!r} is not positive; {NOTIONAL}"
    return COUPON_BPS.message(col, x)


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


def _where(series: pd.Series, col: str, k: int) -> str:
    return f"trades: column {col!r} row {series.index[int(k)]!r}"


def _tdates(series: pd.Series, col: str) -> np.ndarray:
    """Day numbers of a date column (missing: _MISSING_DATE).  Dates go to day
    numbers directly, never through nanoseconds, whose range ends in 2262."""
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
            raise InvalidArgumentError(f"{_where(series, col, k)}: {stamps[k]!r} is not a whole day")
        del stamps
        numbers = days.view(np.int64)
        numbers += _UNIX
    elif _is_text(series):
        numbers, missing = _text_days(series, col)
    else:
        raise TypeError(f"trades: column {col!r} has dtype {dtype}; expected datetime64 or ISO date strings")
    outside = np.flatnonzero(((numbers <= 0) | (numbers > _LAST)) & ~missing)
    if len(outside):
        k = outside[0]
        shown = series.to_numpy()[k]
        raise out_of_range(_where(series, col, k), shown)
    out = numbers.astype(np.int32)
    out[missing] = _MISSING_DATE
    return out


def _text_days(series: pd.Series, col: str) -> Tuple[np.ndarray, np.ndarray]:
    """Day numbers (int64) and the missing entries of a text column: ISO
    strings, or dates and datetimes in an object column."""
    values = series.to_numpy(dtype=object)
    numbers = np.zeros(len(values), dtype=np.int64)
    missing = np.asarray(pd.isna(values), dtype=bool)
    present = ~missing
    if pd.api.types.is_string_dtype(series.dtype) and not pd.api.types.is_object_dtype(series.dtype):
        is_str = present
    else:
        is_str = np.fromiter((isinstance(v, str) for v in values), bool, len(values))
    others = np.flatnonzero(present & ~is_str)
    if len(others):
        objs = values[others]
        exact = np.fromiter((type(v) is dt.date for v in objs), bool, len(objs))
        numbers[others[exact]] = np.fromiter((v.toordinal() for v in objs[exact]), np.int64,
                                             int(exact.sum())) - _EPOCH
        for k in others[~exact]:
            numbers[k] = _object_day(values[k], _where(series, col, k))
    if is_str.any():
        rows = np.flatnonzero(is_str)
        text = values[rows]
        days, j = _engine.iso_days(text)
        if j >= 0:
            raise InvalidArgumentError(f"{_where(series, col, rows[j])}: {text[j]!r} is not an ISO date "
                                       f"(YYYY-MM-DD)")
        numbers[rows] = days
    return numbers, missing


def _object_day(value: Any, where: str) -> int:
    """A date object's day number, by the rule every date argument follows."""
    if isinstance(value, dt.datetime) and value.tzinfo is not None:
        raise InvalidArgumentError(f"{where}: {value!r} has a time zone; give a date (or a datetime at "
                                   f"midnight without one)")
    if isinstance(value, (dt.date, np.datetime64)):
        return to_day(value, where)
    raise TypeError(f"{where}: {value!r} is not a date")


def _sides(series: pd.Series) -> Tuple[np.ndarray, dict]:
    """The engine's side codes, and the message of each row whose side is
    neither (the engine fails an invalid side's row)."""
    if not _is_text(series):
        raise TypeError(f"trades: column 'side' has dtype {series.dtype}; expected 'buy' or 'sell'")
    out = np.full(len(series), _INVALID, dtype=np.uint8)
    out[series.eq("buy").to_numpy(dtype=bool, na_value=False)] = _BUY
    out[series.eq("sell").to_numpy(dtype=bool, na_value=False)] = _SELL
    bad: dict = {}
    rest = np.flatnonzero(out == _INVALID)
    if len(rest):  # only the rows not in lower case pay for the slower look
        said: dict = {}
        for k, side in zip(rest, series.to_numpy(dtype=object)[rest]):
            problem = side_problem(side)
            if problem is None:
                out[k] = _BUY if side.lower() == "buy" else _SELL
            else:
                key = (type(side), side) if isinstance(side, str) else repr(side)
                bad[int(k)] = said.setdefault(key, problem)
    return out, bad


def _market_curves(market, names, policy: str) -> list:
    """Per name: its built curve, the quotes for the book to build it from
    with its other curves (in parallel, rather than one after another in
    market.credit), or why it has none."""
    out: list = []
    for name, source in zip(names, market._built_or_quotes(names)):
        if isinstance(source, dict) and source.get("conventions") is not None:
            # Contract terms of its own: built by the market, which knows them.
            try:
                source = market.credit(name)
            except NurvError as e:
                out.append(str(e))
                continue
        if isinstance(source, CreditCurve):
            native = source._native
            if policy == "error" and native.recovery_used != native.recovery:
                out.append(fallback_refused(native))
            else:
                out.append(native)
            continue
        try:
            quotes = dict(effective_date=to_day(source["effective_date"], "effective_date"),
                          spreads=list(source["spreads"]),
                          end_dates=to_days(source["maturities"], "maturities").tolist(),
                          recovery=float(source["recovery"]))
        except (NurvError, TypeError) as e:
            out.append(str(e))
            continue
        out.append(_engine.CreditQuotes(**quotes, refuse_fallback=policy == "error"))
    return out


def _keep_built(market, rates, names, built, policy: str) -> None:
    """Hands the curves the book built to the market, which keeps them as if
    it had built them."""
    for k, native in built:
        if not isinstance(native, str):
            market._adopt(names[k], native, rates, warn=policy == "warn")


# --- results -----------------------------------------------------------------

class _Notes:
    """What the book adds to the engine's rows: the messages of the rows it
    refused, the measures that overflowed, the fallback warnings."""

    def __init__(self) -> None:
        self.refusals: list = []  # (row, message, the engine's side message is ours)
        self.extra: list = []  # (row, measure, message) after the engine's
        self.warning: Optional[np.ndarray] = None
        self.bad_sides: dict = {}  # row -> the side's own message, for the engine's general one

    def refused(self, refused: Tuple[np.ndarray, list], bad_sides: dict) -> None:
        rows, messages = refused
        # A refused row with a valid side has the engine's side message for our refusal.
        self.refusals = [(int(k), m, int(k) not in bad_sides) for k, m in zip(rows, messages)]
        self.bad_sides = bad_sides

    def overflows(self, raw: Any, notional: np.ndarray) -> None:
        """A row with a value beyond a double's range: each of its measures
        that is not finite (the overflow, or a difference of two) becomes NaN
        with a message."""
        columns = raw.values
        buckets = {m: b.values for m, b in raw.buckets.items()}
        rows: set = set()
        for column in columns.values():
            rows.update(np.flatnonzero(np.isinf(column)).tolist())
        spans = {m: b.offsets.astype(np.int64) for m, b in raw.buckets.items()}
        for m, values in buckets.items():
            bad = np.flatnonzero(np.isinf(values))
            rows.update((np.searchsorted(spans[m], bad, side="right") - 1).tolist())
        for k in sorted(rows):
            too_large = f"the notional {float(notional[k])!r} overflows it"
            for m, column in columns.items():
                if not np.isfinite(column[k]):
                    self.extra.append((k, m, f"{m}: {float(column[k])!r} is not finite; {too_large}"))
                    column[k] = np.nan
            for m, values in buckets.items():
                mine = values[spans[m][k]:spans[m][k + 1]]
                if not np.isfinite(mine).all():
                    self.extra.append((k, m, f"{m}: a bucket is not finite; {too_large}"))
                    mine[~np.isfinite(mine)] = np.nan

    def fallbacks(self, names, codes, curves, built, policy: str) -> None:
        if policy != "warn":
            return
        natives = list(curves)
        for k, native in built:
            natives[k] = native
        notes = np.array([f"credit curve of {name}: {fallback_note(c)}"
                          if isinstance(c, _engine.CreditCurve) and c.recovery_used != c.recovery else ""
                          for name, c in zip(names, natives)], dtype=object)
        if (notes != "").any():
            self.warning = notes[codes]

    def apply(self, errors: np.ndarray) -> None:
        for k, message in self.bad_sides.items():
            errors[k] = errors[k].replace(_BAD_SIDE, message)
        for k, message, ours in self.refusals:
            # An earlier failure of the row (its curve, a missing date) is kept after ours.
            engine = errors[k]
            errors[k] = message if ours and engine == _BAD_SIDE else f"{message}\n{engine}"
        for k, measure, message in self.extra:
            if f"{measure}: " not in errors[k]:  # unless the engine said why already
                errors[k] = f"{errors[k]}\n{message}" if errors[k] else message


def _result(trades, market, raw, columns: dict, names, codes, curves, scalar, policy: str,
            keep: Tuple[str, ...]) -> BookResult:
    """The frames of the engine's result, with what the book adds to its rows."""
    n = len(trades)
    notes = _Notes()
    notes.refused(columns["refused"], columns["bad_sides"])
    notes.overflows(raw, columns["notional"])
    notes.fallbacks(names, codes, curves, raw.built, policy)
    values = _values_frame(trades.index, scalar, raw, n, notes)
    return _kept_columns(BookResult(values, _buckets_frame(trades, raw, market)), trades, keep)


def _values_frame(index, scalar, raw, n, notes: Optional[_Notes] = None) -> pd.DataFrame:
    data = {c: raw.values[c] for m in scalar for c in _COLUMNS[m]}
    errors = np.full(n, "", dtype=object)
    rows, codes, messages = raw.errors.row, raw.errors.message, raw.errors.messages
    if len(rows):
        # Rows of one message hold the same str: a failed curve's text is kept once.
        table = np.empty(len(messages), dtype=object)
        table[:] = messages
        errors[rows] = table[codes]
    if notes is not None:
        notes.apply(errors)
    # Object columns: pandas' string dtype would store each row's text anew.
    data["error"] = pd.Series(errors, index=index, dtype=object, copy=False)
    warning = notes.warning if notes is not None else None
    data["warning"] = pd.Series(warning if warning is not None else np.full(n, "", dtype=object), index=index,
                                dtype=object, copy=False)
    return pd.DataFrame(data, index=index, copy=False)


def _empty_result(scalar, bucketed) -> Any:
    """What the engine returns for no trades."""
    return _engine.BookResult.empty(_engine.BookOptions(measures=list(scalar + bucketed)))


_DEFAULT_STR = pd.Series(["x"]).dtype


def _empty_frames(trades, scalar, bucketed) -> BookResult:
    """The result of no trades: the columns and dtypes of a full one."""
    empty = _empty_result(scalar, bucketed)
    return BookResult(_values_frame(trades.index[:0], scalar, empty, 0), _buckets_frame(trades.iloc[:0], empty))


def _buckets_frame(trades, raw, market: Optional[Market] = None) -> pd.DataFrame:
    """The long form of every bucketed measure, measure after measure, as one
    frame: one set of columns and one take of the index, no concatenation."""
    parts = [(m, (b.offsets, b.values, b.labels)) for m, b in raw.buckets.items()]
    if not parts:
        parts = [(BUCKETED_MEASURES[0], (np.zeros(len(trades) + 1, dtype=np.uint64), np.empty(0),
                                         np.empty(0, dtype=np.int32)))]
    offsets = [o.astype(np.int64) for _, (o, _, _) in parts]
    sizes = [int(o[-1]) for o in offsets]
    counts = np.concatenate([np.diff(o) for o in offsets])
    n = len(offsets[0]) - 1
    rows = np.repeat(np.tile(np.arange(n), len(parts)), counts)
    # Where each trade's buckets start among all the measures' entries.
    firsts = np.concatenate([o[:-1] + before for o, before in zip(offsets, np.cumsum([0] + sizes[:-1]))])
    bucket = (np.arange(len(rows)) - np.repeat(firsts, counts)).astype(np.int32)
    one = len(parts) == 1
    values = parts[0][1][1] if one else np.concatenate([v for _, (_, v, _) in parts])
    labels = parts[0][1][2] if one else np.concatenate([d for _, (_, _, d) in parts])
    kinds = np.repeat(np.array([BUCKETED_MEASURES.index(m) for m, _ in parts], dtype=np.int8), sizes)
    data = {
        "measure": pd.Categorical.from_codes(kinds, dtype=_BUCKET_KINDS),
        "bucket": bucket,
        "date": to_datetime64(labels),
        "tenor": _tenors(market, [(m, d) for m, (_, _, d) in parts]),
        "value": values,
    }
    if "trade_id" in trades.columns:
        ids = trades["trade_id"]
        # Text ids of the default string dtype are taken as they are stored;
        # other ids go through numpy, whose values the frame infers a dtype from.
        data["trade_id"] = (ids.array.take(rows) if ids.dtype == _DEFAULT_STR else ids.to_numpy()[rows])
    return pd.DataFrame(data, index=trades.index[rows], copy=False)


def _tenors(market: Optional[Market], parts: list) -> np.ndarray:
    """Each bucket's tenor label, one str object per distinct date: the rate
    curve's own tenor texts, else whole months from the value date."""
    out = np.empty(sum(len(d) for _, d in parts), dtype=object)
    if not len(out) or market is None:
        return out
    today = to_day(market.value_date, "value_date")
    rates = market.rates
    given = dict(zip(rates._native.maturities, rates.tenors)) if rates.tenors else {}
    start = 0
    for measure, days in parts:
        distinct, where = np.unique(days, return_inverse=True)
        table = np.empty(len(distinct), dtype=object)
        own = given if measure == "bucketed_dv01" else {}
        table[:] = [own.get(int(d)) or _months_label(int(d) - today) for d in distinct]
        out[start:start + len(days)] = table[where]
        start += len(days)
    return out


def _months_label(days: int) -> str:
    months = int(round(days / 30.4375))
    return f"{months // 12}Y" if months >= 12 and months % 12 == 0 else f"{months}M"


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
