"""nurv.dask.value_book on a real two-process LocalCluster equals the local
value_book bit for bit, failing partitions included."""
import numpy as np
import pandas as pd
import pytest

dask = pytest.importorskip("dask")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import nurv  # noqa: E402
import nurv.dask  # noqa: E402
import book_market as bm  # noqa: E402
from book_market import assert_same  # noqa: E402

# The distressed name's curve falls back to a lower recovery, by design.
pytestmark = pytest.mark.filterwarnings("ignore::nurv.RecoveryFallbackWarning")

MEASURES = ("dirty", "clean", "accrued", "cs01", "dv01", "jtd", "bucketed_cs01")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def market(tmp_path_factory):
    return bm.market(tmp_path_factory.mktemp("dask"))


def book():
    """Four partitions of six; the third is all failures: trades on the name
    without a curve and trades whose maturity is before their accrual start."""
    trades = bm.trades(n=24)
    trades.loc[12:14, "name"] = bm.BROKEN[0]
    trades.loc[15:17, "maturity"] = np.datetime64("2026-03-20")
    return trades


def test_distributed_equals_local_bit_for_bit(client, market):
    trades = book()
    ddf = dd.from_pandas(trades, npartitions=4, sort=False)
    values, buckets = nurv.dask.value_book(ddf, market, measures=MEASURES)
    # Computed on the cluster's worker processes, both frames from one graph.
    got_values, got_buckets = client.gather(client.compute([values, buckets]))
    want_values, want_buckets = nurv.value_book(trades, market, measures=MEASURES)
    assert_same(got_values, want_values)
    assert_same(got_buckets, want_buckets)
    failing = got_values.iloc[12:18]
    assert failing["dirty"].isna().all()
    assert failing["error"].str.len().gt(0).all()
    assert got_values.drop(index=failing.index)["error"].eq("").all()


def test_scalar_measures_give_one_lazy_frame(client, market):
    ddf = dd.from_pandas(bm.trades(n=10), npartitions=3, sort=False)
    values = nurv.dask.value_book(ddf, market, measures=("dirty", "dv01"))
    assert isinstance(values, dd.DataFrame)
    assert list(values.columns) == ["dirty", "dv01", "error", "warning"]
    assert_same(values.compute(), nurv.value_book(bm.trades(n=10), market, measures=("dirty", "dv01")))


@pytest.mark.parametrize("change, error, words", [
    (lambda t: t.drop(columns=["notional"]), ValueError, "missing column 'notional'"),
    (lambda t: t.assign(coupon_bps="100"), TypeError, "column 'coupon_bps'"),
])
def test_bad_columns_raise_before_anything_runs(market, change, error, words):
    ddf = dd.from_pandas(change(bm.trades(n=4)), npartitions=2, sort=False)
    with pytest.raises(error) as info:
        nurv.dask.value_book(ddf, market)
    assert words in str(info.value)


@pytest.mark.parametrize("kwargs, words", [
    ({"threads": 10_000}, "threads: expected a whole number from 1 to 1024"),
    ({"recovery_fallback": "quiet"}, "recovery_fallback: 'quiet' is not one of"),
])
def test_bad_arguments_raise_before_anything_runs(market, kwargs, words):
    ddf = dd.from_pandas(bm.trades(n=4), npartitions=2, sort=False)
    with pytest.raises(nurv.InvalidArgumentError, match=words):
        nurv.dask.value_book(ddf, market, **kwargs)


@pytest.mark.parametrize("policy", ["error", "allow"])
def test_the_recovery_policy_reaches_the_workers(client, market, policy):
    trades = bm.trades(n=12)
    ddf = dd.from_pandas(trades, npartitions=3, sort=False)
    got = client.compute(nurv.dask.value_book(ddf, market, measures="dirty", recovery_fallback=policy)).result()
    assert_same(got, nurv.value_book(trades, market, measures="dirty", recovery_fallback=policy))
    on = trades["name"] == "CASCADE"
    assert (got.loc[on, "error"] != "").all() == (policy == "error")
    assert (got["warning"] == "").all()


def test_a_live_book_per_partition_updates_as_a_fresh_book(client, market):
    trades = book()
    ddf = dd.from_pandas(trades, npartitions=4, sort=False)
    live = nurv.dask.Book(ddf, market, measures=MEASURES)
    got_values, got_buckets = client.gather(client.compute(list(live.values())))
    want_values, want_buckets = nurv.value_book(trades, market, measures=MEASURES)
    assert_same(got_values, want_values)
    assert_same(got_buckets, want_buckets)

    inputs = market.to_dict()
    spreads = [s * 1.5 for s in inputs["credit_curves"]["AURELIA"]["spreads"]]
    inputs["credit_curves"]["AURELIA"]["spreads"] = spreads
    rates = [r + 0.002 for r in inputs["rate_curve"]["rates"]]
    inputs["rate_curve"]["rates"] = rates
    for changes in (dict(credit={"AURELIA": spreads}), dict(rates=rates)):
        values, buckets = live.update(**changes)
        got_values, got_buckets = client.gather(client.compute([values, buckets]))
        if "rates" in changes:
            moved = nurv.Market.from_dict(inputs)
        else:
            partial = market.to_dict()
            partial["credit_curves"]["AURELIA"]["spreads"] = spreads
            moved = nurv.Market.from_dict(partial)
        want_values, want_buckets = nurv.value_book(trades, moved, measures=MEASURES)
        assert_same(got_values, want_values)
        assert_same(got_buckets, want_buckets)


def test_a_live_book_pickles_as_its_trades_and_market(market):
    import pickle
    trades = book()
    live = nurv.Book(trades, market, measures="dirty", precision="fast")
    copy = pickle.loads(pickle.dumps(live))
    assert copy.measures == live.measures
    assert_same(copy.values(), live.values())
