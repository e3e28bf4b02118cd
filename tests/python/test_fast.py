"""precision="fast": within 1e-12 relative of the exact prices on every
market and trade of the book tests; one walk for value, value_book and Book,
so these agree bit for bit with each other; a bad precision raises naming it."""
import copy

import numpy as np
import pytest

import nurv
import book_market as bm


@pytest.fixture(scope="module")
def market(tmp_path_factory):
    m = bm.market(tmp_path_factory.mktemp("fast"), broken=False)
    with pytest.warns(nurv.RecoveryFallbackWarning):
        for name in bm.NAMES:
            m.credit(name)
    return m


def gap(fast, exact, notional):
    # A price near zero is a difference of two legs: measured on the legs' scale.
    return abs(fast - exact) / max(abs(exact), 1e-3 * notional)


@pytest.mark.parametrize("name", list(bm.NAMES))
def test_value_within_1e12_of_the_exact_value(market, name):
    trades = bm.trades(n=40, seed=5, names=(name,))
    worst = 0.0
    for row in trades.itertuples(index=False):
        cds = bm.cds_of(row)
        exact = cds.value(market.rates, market.credit(name))
        fast = cds.value(market.rates, market.credit(name), precision="fast")
        for f, e in zip(fast, exact):
            worst = max(worst, gap(f, e, row.notional))
    assert worst <= 1e-12


def test_book_and_live_book_price_as_value_does(market):
    trades = bm.trades(n=30, seed=9)
    measures = ("dirty", "clean", "accrued", "cs01", "dv01")
    fast = nurv.value_book(trades, market, measures=measures, precision="fast", threads=2)
    exact = nurv.value_book(trades, market, measures=measures, threads=2)
    for i, row in enumerate(trades.itertuples(index=False)):
        v = bm.cds_of(row).value(market.rates, market.credit(row.name), precision="fast")
        for m in ("dirty", "clean", "accrued"):
            assert np.float64(fast[m].iloc[i]).view(np.int64) == np.float64(getattr(v, m)).view(np.int64)
        for m in measures:
            assert gap(fast[m].iloc[i], exact[m].iloc[i], row.notional) <= 1e-12, (i, m)
    book = nurv.Book(trades, market, measures=measures, precision="fast", threads=2)
    values = book.values()
    for m in measures:
        assert np.array_equal(values[m].to_numpy().view(np.int64), fast[m].to_numpy().view(np.int64))
    # An update revalues in the book's precision.
    inputs = copy.deepcopy(market.to_dict())
    new = [s * 1.1 for s in inputs["credit_curves"]["AURELIA"]["spreads"]]
    inputs["credit_curves"]["AURELIA"]["spreads"] = new
    moved = book.update(credit={"AURELIA": new})
    with pytest.warns(nurv.RecoveryFallbackWarning):
        want = nurv.value_book(trades, nurv.Market.from_dict(inputs), measures=measures, precision="fast")
    for m in measures:
        assert np.array_equal(moved[m].to_numpy().view(np.int64), want[m].to_numpy().view(np.int64))


@pytest.mark.parametrize("bad", ["Fast", "approximate", None, 1])
def test_a_bad_precision_raises_naming_it(market, bad):
    trades = bm.trades(n=2)
    cds = bm.cds_of(next(trades.itertuples(index=False)))
    calls = [lambda: cds.value(market.rates, market.credit("AURELIA"), precision=bad),
             lambda: nurv.value_book(trades, market, precision=bad),
             lambda: nurv.Book(trades, market, precision=bad)]
    for call in calls:
        with pytest.raises(nurv.InvalidArgumentError, match=f"precision: {bad!r} is neither 'exact' nor 'fast'"):
            call()


def test_risk_in_fast_precision_agrees_with_the_exact_risk(market):
    trades = bm.trades(n=6, seed=11)
    kwargs = dict(scenario_shifts=(-25, 0, 50), roll_tenors=("0D", "-1Y"), par_tenors=("1Y", "5Y"))
    for row in trades.itertuples(index=False):
        cds = bm.cds_of(row)
        curve = market.credit(row.name)
        exact = cds.risk(market.rates, curve, **kwargs)
        fast = cds.risk(market.rates, curve, precision="fast", **kwargs)
        v = cds.value(market.rates, curve, precision="fast")
        assert (fast.dirty, fast.clean, fast.accrued) == (v.dirty, v.clean, v.accrued)
        for m in ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta"):
            assert gap(getattr(fast, m), getattr(exact, m), row.notional) <= 1e-12, m
        for m in ("bucketed_cs01", "bucketed_dv01"):
            for f, e in zip(getattr(fast, m).values, getattr(exact, m).values):
                assert gap(f, e, row.notional) <= 1e-12, m
        assert np.array_equal(np.asarray(fast.par_spreads.values), np.asarray(exact.par_spreads.values))
        for f, e in zip(np.ravel(fast.scenarios.values), np.ravel(exact.scenarios.values)):
            assert gap(f, e, row.notional) <= 1e-12
        for f, e in zip(fast.premium_strip.values, exact.premium_strip.values):
            assert gap(f, e, 1.0) <= 1e-12
    with pytest.raises(nurv.InvalidArgumentError, match="precision: 'quick'"):
        bm.cds_of(row).risk(market.rates, curve, precision="quick")
