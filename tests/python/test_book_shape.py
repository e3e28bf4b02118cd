"""One shape for every book result: the (values, buckets) pair whatever the
measures, its trade x tenor view, trade columns kept beside the values, and
sides read alike on every route."""
import datetime as dt

import numpy as np
import pandas as pd
import pytest

import nurv
import book_market as bm
from book_market import assert_same

TENORS = ["6M", "1Y", "2Y", "3Y", "4Y", "5Y", "7Y", "10Y"]  # bm.QUOTE_DATES seen from bm.VALUE_DATE


@pytest.fixture(scope="module")
def market(tmp_path_factory):
    m = bm.market(tmp_path_factory.mktemp("shape"))
    with pytest.warns(nurv.RecoveryFallbackWarning):  # the distressed name
        m.credit("CASCADE")
    return m


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64)


@pytest.mark.parametrize("measures", [("dirty",), ("bucketed_cs01",), ("dirty", "bucketed_dv01"),
                                      ("cs01", "bucketed_cs01", "bucketed_dv01")])
def test_every_measure_list_gives_the_same_pair(market, measures):
    trades = bm.trades(n=5)
    result = nurv.value_book(trades, market, measures=measures)
    assert isinstance(result, nurv.BookResult)
    values, buckets = result
    assert values is result.values and buckets is result.buckets
    assert list(buckets.columns) == ["measure", "bucket", "date", "tenor", "value", "trade_id"]
    bucketed = [m for m in measures if m in nurv.BUCKETED_MEASURES]
    assert sorted(buckets["measure"].unique()) == bucketed
    assert list(values.columns) == [m for m in measures if m not in bucketed] + ["error", "warning"]


def test_the_wide_view_is_each_trades_own_buckets_by_tenor(market):
    trades = bm.trades(n=9, names=("AURELIA", "BOREALIS HY", bm.BROKEN[0]))
    trades.index = [f"row{k}" for k in range(len(trades))]  # labels, not positions
    result = nurv.value_book(trades, market, measures=("bucketed_cs01", "bucketed_dv01"))
    wide = result.wide("bucketed_cs01")
    assert list(wide.columns) == TENORS and wide.index.equals(trades.index)
    for label, row in zip(trades.index, trades.itertuples(index=False)):
        if row.name == bm.BROKEN[0]:
            assert wide.loc[label].isna().all()  # no curve, no buckets
            continue
        risk = bm.cds_of(row).risk(market.rates, market.credit(row.name))
        assert np.array_equal(bits(wide.loc[label]), bits(risk.bucketed_cs01.values))
    # The rate curve was built from dates: its labels are months from the value date.
    dv01 = result.wide("bucketed_dv01")
    assert list(dv01.columns) == ["1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y", "4Y", "5Y",
                                  "6Y", "7Y", "8Y", "9Y", "10Y"]


def test_a_rate_curve_built_from_tenors_labels_the_buckets_with_them(market):
    tenors = ["1M", "3M", "6M", "1Y", "2Y", "3Y", "5Y", "7Y", "10Y"]
    rates = nurv.RateCurve(bm.VALUE_DATE, [0.02 + 0.0005 * k for k in range(len(tenors))], tenors, deposits=3)
    curve = nurv.CreditCurve(rates, bm.BASE_SPREADS, bm.QUOTE_DATES, effective_date=bm.EFFECTIVE)
    on_tenors = nurv.Market(bm.VALUE_DATE, rates, {"AURELIA": curve})
    trades = bm.trades(n=3, names=("AURELIA",))
    result = nurv.value_book(trades, on_tenors, measures="bucketed_dv01")
    wide = result.wide("bucketed_dv01")
    assert list(wide.columns) == tenors
    for k, row in enumerate(trades.itertuples(index=False)):
        risk = bm.cds_of(row).risk(rates, curve)
        assert np.array_equal(bits(wide.iloc[k]), bits(risk.bucketed_dv01.values))


@pytest.mark.parametrize("measure, index, words", [
    ("cs01", None, "measure: 'cs01' is not bucketed"),
    ("bucketed_cs01", [0, 0, 1], "two buckets of one tenor for a trade"),
])
def test_the_wide_view_refuses_what_it_cannot_draw(market, measure, index, words):
    trades = bm.trades(n=3, names=("AURELIA",))
    if index is not None:
        trades.index = index
    result = nurv.value_book(trades, market, measures=("cs01", "bucketed_cs01"))
    with pytest.raises(nurv.InvalidArgumentError, match=words):
        result.wide(measure)


def test_kept_columns_come_first_as_they_are_in_the_trades(market):
    trades = bm.trades(n=6).assign(desk=pd.Categorical(["rates", "credit"] * 3), book_id=np.arange(6))
    trades.index = [3, 3, 1, 1, 2, 2]  # repeated labels: kept by position
    plain = nurv.value_book(trades, market, measures=("dirty", "bucketed_cs01"))
    kept = nurv.value_book(trades, market, measures=("dirty", "bucketed_cs01"), keep=("desk", "trade_id", "book_id"))
    assert list(kept.values.columns) == ["desk", "trade_id", "book_id", "dirty", "error", "warning"]
    assert kept.values["desk"].dtype == trades["desk"].dtype and kept.values["book_id"].dtype == np.int64
    assert kept.values["trade_id"].tolist() == trades["trade_id"].tolist()
    assert_same(kept.values.drop(columns=["desk", "trade_id", "book_id"]), plain.values)
    assert_same(kept.buckets, plain.buckets)
    live = nurv.Book(trades, market, measures=("dirty", "bucketed_cs01"), keep=("desk", "trade_id", "book_id"))
    assert_same(live.values(), kept)


@pytest.mark.parametrize("keep, words", [
    (("trade_id", "desk", "book"), "keep: no column 'desk', 'book' in trades"),
    (("dirty",), "keep: 'dirty' is a column of the result"),
    (("error",), "keep: 'error' is a column of the result"),
])
def test_a_kept_column_must_be_a_trade_column_the_result_lacks(market, keep, words):
    trades = bm.trades(n=2).assign(dirty=1.0, error="")
    for route in (lambda: nurv.value_book(trades, market, measures="dirty", keep=keep),
                  lambda: nurv.Book(trades, market, measures="dirty", keep=keep)):
        with pytest.raises(nurv.InvalidArgumentError, match=f"^{words}$"):
            route()


SPELLINGS = [("BUY", "buy"), ("Sell", "sell"), ("bUy", "buy"), ("SELL", "sell")]


@pytest.mark.parametrize("given, side", SPELLINGS)
def test_a_side_in_any_case_is_that_side_on_every_route(market, given, side):
    trades = bm.trades(n=4, names=("AURELIA",)).assign(side=side)
    want = nurv.value_book(trades, market, measures=("dirty", "cs01", "bucketed_cs01"))
    other = trades.assign(side=given)
    assert_same(nurv.value_book(other, market, measures=("dirty", "cs01", "bucketed_cs01")), want)
    assert_same(nurv.Book(other, market, measures=("dirty", "cs01", "bucketed_cs01")).values(), want)
    row = trades.iloc[0]
    cds = nurv.CDS(row.maturity.date(), accrual_start=row.accrual_start.date(), coupon_bps=row.coupon_bps,
                   notional=row.notional, side=given)
    assert cds.side == side and cds.risk(market.rates, market.credit("AURELIA")).dirty == want.values["dirty"].iloc[0]
    standard = nurv.CDS.standard(dt.date(2026, 12, 21), "5Y", side=given)
    assert standard == nurv.CDS.standard(dt.date(2026, 12, 21), "5Y", side=side)


@pytest.mark.parametrize("given", ["long", " buy", "sell ", "", "b", "buyer"])
def test_any_other_side_is_refused_in_the_same_words_everywhere(market, given):
    words = f"side: {given!r} is neither 'buy' nor 'sell'"
    with pytest.raises(nurv.InvalidArgumentError) as single:
        nurv.CDS("2031-12-20", accrual_start="2026-12-21", coupon_bps=100.0, notional=1e7, side=given)
    assert str(single.value) == words
    with pytest.raises(nurv.InvalidArgumentError) as standard:
        nurv.CDS.standard(dt.date(2026, 12, 21), "5Y", side=given)
    assert str(standard.value) == words
    trades = bm.trades(n=3, names=("AURELIA",))
    trades.loc[1, "side"] = given
    for values, _ in (nurv.value_book(trades, market), nurv.Book(trades, market).values()):
        assert values["error"].tolist() == ["", words, ""]
        assert values.loc[1, ["dirty", "cs01"]].isna().all() and values.loc[[0, 2], "dirty"].notna().all()
