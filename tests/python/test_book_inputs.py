"""value_book's inputs: every date the engine takes is valued as CDS.value
values it, on every route a column can take; what cannot be meant is refused
naming the column, row and value as given; a row whose coupon or notional is a
unit mistake, or whose value overflows, fails alone; threads are capped."""
import datetime as dt
import warnings

import numpy as np
import pandas as pd
import pytest

import nurv
import book_market as bm

pytestmark = pytest.mark.filterwarnings("ignore::nurv.RecoveryFallbackWarning")


@pytest.fixture(scope="module")
def market(tmp_path_factory):
    return bm.market(tmp_path_factory.mktemp("inputs"))


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64)


def single_of(market, row, **change):
    """The dirty value CDS.value gives a book row (a namedtuple) with some
    terms changed, or None when it cannot be valued."""
    terms = {k: getattr(row, k) for k in ("maturity", "accrual_start", "coupon_bps", "notional", "side")}
    terms.update(change)
    for k in ("maturity", "accrual_start"):
        if hasattr(terms[k], "date"):
            terms[k] = terms[k].date()
    try:
        return nurv.CDS(terms.pop("maturity"), **terms).value(market.rates, market.credit(row.name)).dirty
    except nurv.NurvError:
        return None


# Each route a date column can take, from the same days.
ROUTES = {
    "datetime64[D]": lambda days: np.array(days, dtype="datetime64[D]"),
    "datetime64[s]": lambda days: np.array(days, dtype="datetime64[D]").astype("datetime64[s]"),
    "iso text": lambda days: [d.isoformat() for d in days],
    "string dtype": lambda days: pd.array([d.isoformat() for d in days], dtype="string"),
    "date objects": lambda days: pd.Series(days, dtype=object),
    "midnight datetimes": lambda days: pd.Series([dt.datetime(d.year, d.month, d.day) for d in days],
                                                 dtype=object),
}

# Beyond the nanosecond range (2262-04-11), up to the last date the engine takes.
FAR = [dt.date(2262, 4, 12), dt.date(2300, 12, 20), dt.date(5000, 3, 20), dt.date(9999, 12, 20),
       dt.date(9999, 12, 31), dt.date(2031, 12, 20)]


@pytest.mark.parametrize("route", ROUTES)
def test_far_maturities_are_valued_as_the_single_trade_on_every_route(market, route):
    trades = bm.trades(n=len(FAR), names=("AURELIA",))
    trades["maturity"] = ROUTES[route](FAR)
    values = nurv.value_book(trades, market, measures="dirty")
    for i, (day, row) in enumerate(zip(FAR, bm.trades(n=len(FAR), names=("AURELIA",)).itertuples())):
        want = single_of(market, row, maturity=day)
        got = values.iloc[i]
        if want is None:
            assert np.isnan(got["dirty"]) and got["error"] != "", (day, got["error"])
        else:
            assert got["error"] == "", (day, got["error"])
            assert bits(got["dirty"]) == bits(want), (day, got["dirty"], want)
    # The far dates are really priced on some route, not only refused alike.
    assert values["dirty"].notna().sum() >= 3


@pytest.mark.parametrize("column, value, shown", [
    ("maturity", "1600-12-31", "'1600-12-31'"),
    ("maturity", "0000-01-01", "'0000-01-01'"),
    ("accrual_start", dt.date(1601, 1, 1), "datetime.date(1601, 1, 1)"),
    ("accrual_start", dt.datetime(1500, 6, 1), "datetime.datetime(1500, 6, 1, 0, 0)"),
    ("maturity", np.datetime64("1066-10-14", "D"), "1066-10-14"),
])
def test_dates_before_the_first_day_are_refused_as_written(market, column, value, shown):
    trades = bm.trades(n=3)
    values = trades[column].astype(object)
    values.iloc[1] = value
    with pytest.raises(nurv.InvalidArgumentError) as info:
        nurv.value_book(trades.assign(**{column: values}), market)
    assert f"column {column!r} row 1: " in str(info.value)
    assert shown in str(info.value) and "outside 1601-01-02..9999-12-31" in str(info.value)


NOON = dt.datetime(2031, 12, 20, 12)


@pytest.mark.parametrize("value, words", [
    (NOON, "is not a whole day"),
    (pd.Timestamp(NOON), "is not a whole day"),
    (np.datetime64(NOON), "is not a whole day"),
    (pd.Timestamp("2031-12-20", tz="UTC"), "has a time zone"),
    (dt.datetime(2031, 12, 20, tzinfo=dt.timezone.utc), "has a time zone"),
])
def test_a_datetime_that_is_not_a_plain_day_is_refused_on_every_route(market, value, words):
    trades = bm.trades(n=3)
    # In an object column, alone and among plain dates (where pandas would
    # complain of mixed time zones).
    alone = trades.assign(maturity=pd.Series([value] * 3, dtype=object))
    mixed = trades.assign(maturity=pd.Series([dt.date(2031, 12, 20), value, dt.date(2030, 6, 20)],
                                             dtype=object))
    for frame, row in ((alone, 0), (mixed, 1)):
        with pytest.raises(nurv.InvalidArgumentError) as info:
            nurv.value_book(frame, market)
        assert f"column 'maturity' row {row}: " in str(info.value) and words in str(info.value)
    # A single trade applies the same rule.
    with pytest.raises(nurv.InvalidArgumentError):
        nurv.CDS(value, accrual_start=dt.date(2026, 12, 21), coupon_bps=100, notional=1e6)
    if words == "is not a whole day":
        with pytest.raises(nurv.InvalidArgumentError, match="is not a whole day"):
            nurv.value_book(trades.assign(maturity=np.array([np.datetime64(NOON)] * 3)), market)


@pytest.mark.parametrize("missing", [pd.NaT, None, np.nan])
def test_a_missing_date_in_an_object_column_fails_its_row_saying_so(market, missing):
    trades = bm.trades(n=3)
    column = pd.Series([d.date() for d in trades["maturity"]], dtype=object)
    column.iloc[2] = missing
    values = nurv.value_book(trades.assign(maturity=column), market)
    assert values["error"].tolist()[:2] == ["", ""]
    assert values["error"].iloc[2] == "maturity is missing"


@pytest.mark.parametrize("column", ["name", "maturity", "notional", "trade_id"])
def test_a_repeated_column_is_refused_naming_it(market, column):
    trades = bm.trades(n=3)
    twice = pd.concat([trades, trades[[column]]], axis=1)
    with pytest.raises(nurv.InvalidArgumentError, match=f"column '{column}' appears 2 times"):
        nurv.value_book(twice, market)


# coupon_bps is in basis points from 0 to 100,000; a notional is a positive
# finite amount.  Anything else is a unit mistake or no number at all.
@pytest.mark.parametrize("column, value, words", [
    ("coupon_bps", -100.0, ["coupon_bps: -100.0 is outside [0, 100000]", "basis points: 100 is 1%"]),
    ("coupon_bps", 100_000.5, ["coupon_bps: 100000.5 is outside", "basis points"]),
    ("coupon_bps", 1e300, ["coupon_bps: 1e+300 is outside", "basis points"]),
    ("coupon_bps", np.inf, ["coupon_bps: inf is not finite"]),
    ("coupon_bps", np.nan, ["coupon_bps: nan is missing or not a number"]),
    ("notional", 0.0, ["notional: 0.0 is not positive", "amount in currency", "gives the direction"]),
    ("notional", -0.0, ["notional: -0.0 is not positive"]),
    ("notional", -5e6, ["notional: -5000000.0 is not positive", "the side ('buy' or 'sell') gives the direction"]),
    ("notional", np.inf, ["notional: inf is not finite"]),
    ("notional", -np.inf, ["notional: -inf is not finite"]),
    ("notional", np.nan, ["notional: nan is missing or not a number"]),
])
def test_a_unit_mistake_fails_its_row_naming_the_column_and_the_unit(market, column, value, words):
    trades = bm.trades(n=6)
    measures = ("dirty", "cs01", "bucketed_cs01")
    clean, _ = nurv.value_book(trades, market, measures=measures)
    trades.loc[2, column] = value
    values, buckets = nurv.value_book(trades, market, measures=measures)
    message = values.loc[2, "error"]
    assert all(w in message for w in words), message
    assert values.loc[2, ["dirty", "cs01"]].isna().all()
    assert buckets.loc[[2], "value"].isna().all()
    others = values.index != 2
    assert (values.loc[others, "error"] == "").all()
    assert np.array_equal(bits(values.loc[others, ["dirty", "cs01"]]), bits(clean.loc[others, ["dirty", "cs01"]]))


def test_the_ends_of_the_coupon_range_are_valued(market):
    trades = bm.trades(n=2)
    trades["coupon_bps"] = [0.0, 100_000.0]
    values = nurv.value_book(trades, market, measures="dirty")
    assert (values["error"] == "").all(), values["error"].tolist()
    for i, row in enumerate(trades.itertuples(index=False)):
        assert bits(values["dirty"].iloc[i]) == bits(single_of(market, row))


def test_a_unit_mistake_keeps_the_rows_other_failures(market):
    trades = bm.trades(n=3, names=("AURELIA", bm.BROKEN[0], "AURELIA"))
    trades.loc[1, "notional"] = -1e6
    trades.loc[2, "coupon_bps"] = -1.0
    trades.loc[2, "side"] = "long"
    errors = nurv.value_book(trades, market)["error"]
    assert errors[1].startswith("notional: -1000000.0") and "credit curve of DEFUNCT" in errors[1]
    assert errors[2].startswith("coupon_bps: -1.0") and "side is neither 'buy' nor 'sell'" in errors[2]


def test_a_value_that_overflows_is_nan_with_an_error_never_inf(market):
    trades = bm.trades(n=4)
    # Each a valid input; together more than a double holds.
    trades.loc[1, ["coupon_bps", "notional"]] = [100_000.0, 1e308]
    measures = ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta", "bucketed_cs01",
                "bucketed_dv01")
    values, buckets = nurv.value_book(trades, market, measures=measures)
    scalar = list(measures[:8])
    assert not np.isinf(values[scalar].to_numpy()).any()
    assert not np.isinf(buckets["value"].to_numpy()).any()
    message = values.loc[1, "error"]
    failed = [m for m in scalar if np.isnan(values.loc[1, m])]
    assert "dirty" in failed, values.loc[1]
    for m in failed:
        assert f"{m}: " in message and "is not finite; the notional 1e+308 overflows it" in message, (m, message)
    assert (values.loc[values.index != 1, "error"] == "").all()


@pytest.mark.parametrize("threads", [0, -1, 1025, 10_000, 2**31, 2**32 - 1, 2**64, 2.0, True, "4",
                                     np.int64(5000)])
def test_threads_outside_one_to_the_cap_are_refused(market, threads):
    with pytest.raises(nurv.InvalidArgumentError, match="threads: expected a whole number from 1 to 1024"):
        nurv.value_book(bm.trades(n=4), market, threads=threads)


@pytest.mark.parametrize("threads", [1, np.int32(3), 1024])
def test_threads_up_to_the_cap_give_the_same_book(market, threads):
    trades = bm.trades(n=4)
    want = nurv.value_book(trades, market, threads=1)
    got = nurv.value_book(trades, market, threads=threads)
    assert np.array_equal(bits(got[list(nurv.DEFAULT_BOOK_MEASURES)]),
                          bits(want[list(nurv.DEFAULT_BOOK_MEASURES)]))

