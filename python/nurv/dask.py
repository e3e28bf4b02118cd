"""Books beyond one machine: `value_book` over a dask DataFrame.

    import dask.dataframe as dd
    from distributed import Client
    import nurv, nurv.dask

    client = Client("scheduler-address:8786")     # or a LocalCluster
    trades = dd.read_parquet("book/*.parquet")
    market = nurv.Market.from_json("market.json")
    values = nurv.dask.value_book(trades, market).compute()

Each partition is valued by `nurv.value_book` on a worker.  The market goes
into the graph once, as a single piece of data that every partition's task
depends on, so each worker receives it once (curves and markets pickle as
their inputs and are rebuilt there) rather than once per partition.  Pickles
are for trusted data only (unpickling runs code): share a market between
parties as its JSON file.

`nurv.dask.Book` keeps a live book on the cluster: one `nurv.Book` per
partition, built once and held where dask computed it (persisted), so that
``update`` revalues each partition's book in place:

    book = nurv.dask.Book(trades, market)
    values = book.values().compute()
    values = book.update(credit={"Aurelia Energie SA": spreads}).compute()

Needs the optional dependencies: ``pip install 'dask[dataframe]' distributed``,
or ``'.[dask]'`` in a clone of nurv.
"""
from __future__ import annotations

from typing import Optional, Sequence, Union

import pandas as pd

try:
    import dask
    import dask.dataframe as dd
except ImportError as e:  # pragma: no cover - depends on the installation
    raise ImportError("nurv.dask needs dask: "
                      "pip install 'dask[dataframe]' distributed (or '.[dask]' in a clone of nurv)") from e

from nurv import _book
from nurv._checks import to_precision
from nurv._livebook import Book as _LocalBook
from nurv._curves import RecoveryFallback, check_fallback
from nurv._errors import require
from nurv._market import Market

__all__ = ["value_book", "Book"]


def value_book(ddf: "dd.DataFrame", market: Market,
               measures: Union[str, Sequence[str]] = _book.DEFAULT_BOOK_MEASURES,
               threads: Optional[int] = 1, recovery_fallback: Optional[RecoveryFallback] = None,
               precision: _book.Precision = "exact", keep: Sequence[str] = ()) -> _book.BookResult:
    """`nurv.value_book` over every partition of a dask DataFrame, lazily.

    Parameters
    ----------
    ddf : dask.dataframe.DataFrame
        The trades, with the columns `nurv.value_book` takes.  The columns
        and their dtypes are checked here, before anything runs; names and
        date strings when each partition runs.
    market : nurv.Market
        Sent to the workers once.
    measures : str or sequence of str
        As for `nurv.value_book`.
    threads : int or None
        Threads of each partition's valuation.  The default 1 leaves the
        parallelism to the workers' own threads; None takes every core of
        the worker for each partition.
    recovery_fallback : {"warn", "error", "allow"}, optional
        As for `nurv.value_book`: by default the market's policy.
    precision : {"exact", "fast"}
        As for `nurv.value_book`.
    keep : sequence of str
        As for `nurv.value_book`: columns of ``ddf`` copied into the values.

    Returns
    -------
    nurv.BookResult of two dask DataFrames
        What `nurv.value_book` returns, partition by partition and indexed
        like ``ddf``: the values (with ``error``), and the long-format
        buckets (no rows when no bucketed measure is asked).  Nothing is computed until
        ``.compute()`` (or ``dask.compute(values, buckets)``, which values
        each partition once for both).
    """
    scalar, bucketed, threads, policy, precision, keep = _checked(ddf, market, measures, threads,
                                                                  recovery_fallback, precision, keep)
    asked = scalar + bucketed

    # One graph node holds the market; every partition's task depends on it.
    market_node = dask.delayed(market, pure=True, traverse=False)
    parts = ddf.to_delayed()
    results = [dask.delayed(_value_partition, pure=True)(p, market_node, asked, threads, policy, precision, keep)
               for p in parts]
    return _frames(ddf, scalar, bucketed, keep, results)


def _checked(ddf, market, measures, threads, recovery_fallback, precision, keep) -> tuple:
    """The arguments checked as the local run checks them, before anything runs."""
    if not isinstance(ddf, dd.DataFrame):
        raise TypeError(f"ddf: expected a dask DataFrame, got {type(ddf).__name__}")
    require(market, Market, "market")
    scalar, bucketed = _book._check_measures(measures)
    threads = _book._check_threads(threads)
    precision = to_precision(precision)
    policy = market.recovery_fallback if recovery_fallback is None else check_fallback(recovery_fallback)
    # The local checks of columns and dtypes, run on the empty frame dask keeps.
    _book._columns(ddf._meta, market)
    keep = _book._check_keep(keep, ddf._meta, scalar)
    return scalar, bucketed, threads, policy, precision, keep


def _frames(ddf, scalar, bucketed, keep, results) -> _book.BookResult:
    """The dask frames of per-partition results."""
    divisions = ddf.divisions if ddf.known_divisions else None
    # The empty frames the local run would give: the same columns and dtypes.
    meta = _book._kept_columns(_book._empty_frames(ddf._meta.iloc[:0], scalar, bucketed), ddf._meta.iloc[:0], keep)
    values = dd.from_delayed([dask.delayed(_pick)(r, 0) for r in results], meta=meta.values,
                             divisions=divisions, verify_meta=False)
    buckets = dd.from_delayed([dask.delayed(_pick)(r, 1) for r in results], meta=meta.buckets, verify_meta=False)
    return _book.BookResult(values, buckets)


def _value_partition(part: pd.DataFrame, market, measures, threads, policy, precision, keep):
    return _book.value_book(part, market, measures=measures, threads=threads, progress=False,
                            recovery_fallback=policy, precision=precision, keep=keep)


class Book:
    """`nurv.Book` over a dask DataFrame: one book per partition, built once
    and kept where dask computed it (in the workers' memory on a
    distributed cluster).

    The arguments are `nurv.dask.value_book`'s.  ``values()`` returns the
    current result as that function's lazy frames; ``update(...)`` takes
    `nurv.Book.update`'s arguments, revalues every partition's book (each
    only the trades the change touches) and returns the new lazy frames.
    Each partition's result equals `nurv.value_book` on the new market, bit
    for bit.  Updates go one at a time: call ``update`` from one thread.
    """

    def __init__(self, ddf: "dd.DataFrame", market: Market,
                 measures: Union[str, Sequence[str]] = _book.DEFAULT_BOOK_MEASURES,
                 threads: Optional[int] = 1, recovery_fallback: Optional[RecoveryFallback] = None,
                 precision: _book.Precision = "exact", keep: Sequence[str] = ()) -> None:
        self._scalar, self._bucketed, threads, policy, precision, self._keep = _checked(
            ddf, market, measures, threads, recovery_fallback, precision, keep)
        self._ddf = ddf
        market_node = dask.delayed(market, pure=True, traverse=False)
        asked = self._scalar + self._bucketed
        books = [dask.delayed(_LocalBook, pure=False)(p, market_node, asked, threads, policy, precision,
                                                          self._keep)
                 for p in ddf.to_delayed()]
        self._books = list(dask.persist(*books))

    def values(self) -> _book.BookResult:
        """The current result, lazily, as `nurv.dask.value_book` gives it."""
        results = [dask.delayed(_book_values, pure=False)(b) for b in self._books]
        return _frames(self._ddf, self._scalar, self._bucketed, self._keep, results)

    def update(self, **changes) -> _book.BookResult:
        """Moves every partition's market (see `nurv.Book.update`) and returns
        the new result, lazily.  The partitions' books are updated now."""
        books = [dask.delayed(_book_updated, pure=False)(b, changes) for b in self._books]
        self._books = list(dask.persist(*books))
        return self.values()


def _book_values(book):
    return book.values()


def _book_updated(book, changes):
    book.update(**changes)
    return book


def _pick(result, k):
    return result[k]
