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

Needs the optional dependencies: ``pip install nurv[dask]``.
"""
from __future__ import annotations

from typing import Optional, Sequence, Tuple, Union

import pandas as pd

try:
    import dask
    import dask.dataframe as dd
except ImportError as e:  # pragma: no cover - depends on the installation
    raise ImportError("nurv.dask needs dask: pip install 'nurv[dask]'") from e

from nurv import _book
from nurv._curves import RecoveryFallback, check_fallback
from nurv._errors import require
from nurv._market import Market

__all__ = ["value_book"]


def value_book(ddf: "dd.DataFrame", market: Market,
               measures: Union[str, Sequence[str]] = _book.DEFAULT_BOOK_MEASURES,
               threads: Optional[int] = 1, recovery_fallback: Optional[RecoveryFallback] = None
               ) -> Union["dd.DataFrame", Tuple["dd.DataFrame", "dd.DataFrame"]]:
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

    Returns
    -------
    dask.dataframe.DataFrame, or a tuple of two
        What `nurv.value_book` returns, partition by partition and indexed
        like ``ddf``: the values (with ``error``), and the long-format
        buckets when a bucketed measure is asked.  Nothing is computed until
        ``.compute()`` (or ``dask.compute(values, buckets)``, which values
        each partition once for both).
    """
    if not isinstance(ddf, dd.DataFrame):
        raise TypeError(f"ddf: expected a dask DataFrame, got {type(ddf).__name__}")
    require(market, Market, "market")
    scalar, bucketed = _book._check_measures(measures)
    threads = _book._check_threads(threads)
    policy = market.recovery_fallback if recovery_fallback is None else check_fallback(recovery_fallback)
    # The local checks of columns and dtypes, run on the empty frame dask keeps.
    _book._columns(ddf._meta, market)
    asked = scalar + bucketed

    # One graph node holds the market; every partition's task depends on it.
    market_node = dask.delayed(market, pure=True, traverse=False)
    parts = ddf.to_delayed()
    results = [dask.delayed(_value_partition, pure=True)(p, market_node, asked, threads, policy)
               for p in parts]
    divisions = ddf.divisions if ddf.known_divisions else None
    # The empty frames the local run would give: the same columns and dtypes.
    empty = _book._empty_result(scalar, bucketed)
    values = dd.from_delayed([dask.delayed(_pick)(r, 0) for r in results],
                             meta=_book._values_frame(ddf._meta.index[:0], scalar, empty, 0),
                             divisions=divisions, verify_meta=False)
    if not bucketed:
        return values
    buckets = dd.from_delayed([dask.delayed(_pick)(r, 1) for r in results],
                              meta=_book._buckets_frame(ddf._meta.iloc[:0], empty), verify_meta=False)
    return values, buckets


def _value_partition(part: pd.DataFrame, market, measures, threads, policy):
    result = _book.value_book(part, market, measures=measures, threads=threads, progress=False,
                              recovery_fallback=policy)
    return result if isinstance(result, tuple) else (result, None)


def _pick(result, k):
    return result[k]
