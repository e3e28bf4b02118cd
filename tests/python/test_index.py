"""Index trading: the quoted value against points upfront and a flat curve of
one's own, the intrinsic value against the constituents' single-name values,
the adjustment that closes the basis, defaults, risk against curves bumped
here, market files with indices, books with index rows, and refusals."""
import json
import math
import re
import pickle
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import nurv

MARKET_FILE = Path(__file__).resolve().parents[2] / "examples" / "market_eur.json"
BP = 1e-4
# Every identity holds to this fraction of the notional.
TOLERANCE = 1e-10


@pytest.fixture(scope="module")
def market():
    return nurv.Market.from_json(MARKET_FILE)


@pytest.fixture(scope="module")
def index(market):
    return market.index("EUR-IG-12")


# Three weights that sum to 1 exactly, one name defaulted at a recovery of 0.3.
NAMES = ("Aurelia Energie SA", "Dunmore Retail plc", "Kastell Bau AG", "Lusitana Papel SA")
WEIGHTS = (0.375, 0.25, 0.25, 0.125)
DEFAULTED = {"Dunmore Retail plc": 0.3}


@pytest.fixture(scope="module")
def seasoned():
    return nurv.CDSIndex(NAMES, weights=WEIGHTS, defaulted=DEFAULTED, name="seasoned")


def trade(market, side="buy", coupon_bps=100.0, notional=1e7):
    return nurv.CDS.standard(market.value_date, "5Y", coupon_bps=coupon_bps, notional=notional, side=side)


def close(a, b, notional=1e7):
    return abs(a - b) <= TOLERANCE * notional


CASES = [pytest.param("EUR-IG-12", "buy", 100.0, id="equal weights, buyer"),
         pytest.param("seasoned", "sell", 500.0, id="a default, seller")]


def pick(name, index, seasoned):
    return index if name == "EUR-IG-12" else seasoned


# --- the index --------------------------------------------------------------

def test_the_factor_is_one_less_the_defaulted_weights(index, seasoned):
    assert index.factor == 1.0 and index.weights == (1 / 12,) * 12 and index.live == index.names
    assert seasoned.factor == 0.75
    assert seasoned.live == ("Aurelia Energie SA", "Kastell Bau AG", "Lusitana Papel SA")
    again = pickle.loads(pickle.dumps(seasoned))
    assert (again.names, again.weights, again.defaulted, again.name) == (NAMES, WEIGHTS, DEFAULTED, "seasoned")


@pytest.mark.parametrize("kwargs, message", [
    (dict(constituents=["A", "B"], weights=[0.5, 0.6]), "weights: they sum to 1.1, not 1"),
    (dict(constituents=["A", "B"], weights=[1.0]), "weights: 1 weights for 2 names"),
    (dict(constituents=["A", "B"], weights=[1.5, -0.5]), "weights[1]: -0.5 is not a finite weight >= 0"),
    (dict(constituents=["A", "B"], weights=[math.nan, 1.0]), "weights[0]: nan is not a finite weight >= 0"),
    (dict(constituents=["A", "A"]), "constituents[1]: 'A' appears twice"),
    (dict(constituents=[]), "constituents: an index needs at least one name"),
    (dict(constituents=["A", "B"], defaulted={"C": 0.4}), "defaulted: 'C' is not a constituent"),
    (dict(constituents=["A", "B"], defaulted={"B": 1.2}), "defaulted['B']: 1.2 is not a recovery in [0, 1]"),
    (dict(constituents=["A", "B"], defaulted={"B": math.nan}), "defaulted['B']: nan is not a recovery in [0, 1]"),
])
def test_a_bad_index_is_refused_naming_the_argument(kwargs, message):
    with pytest.raises(nurv.InvalidArgumentError) as e:
        nurv.CDSIndex(kwargs.pop("constituents"), **kwargs)
    assert str(e.value) == message


def test_weights_that_sum_to_one_but_for_rounding_are_accepted():
    names = [f"n{i}" for i in range(125)]
    assert nurv.CDSIndex(names, weights=[0.008] * 125).factor == 1.0


def test_the_market_form_is_deprecated_and_keeps_every_name_at_equal_weights(market):
    with pytest.deprecated_call() as w:
        old = nurv.CDSIndex(market)
    assert [x.filename for x in w if issubclass(x.category, DeprecationWarning)] == [__file__]
    assert old.names == market.names and len(old.names) == 13
    cds = trade(market)
    new = nurv.CDSIndex(market.names)
    assert old.intrinsic(cds, market).total == new.intrinsic(cds, market).total
    frame = old.value(cds).to_frame()
    assert list(frame.index)[-1] == "total" and frame.loc["total", "dirty"] == old.value(cds).total.dirty


# --- quoted -----------------------------------------------------------------

@pytest.mark.parametrize("which, side, coupon", CASES)
def test_the_quoted_value_is_points_upfront_at_the_current_notional(market, index, seasoned, which, side, coupon):
    ix = pick(which, index, seasoned)
    cds = trade(market, side, coupon)
    s = -1 if side == "buy" else 1
    for spread in (0.0, 0.0075, 0.04):
        q = ix.quoted(cds, spread, market.rates)
        u = nurv.points_upfront(spread, maturity=cds.maturity, accrual_start=cds.accrual_start, coupon_bps=coupon,
                                rate_curve=market.rates)
        assert q.upfront == u and q.points == 100 * u
        assert close(q.clean, -s * u * ix.factor * cds.notional)
        # The same contract at the current notional on a flat curve built here.
        flat = nurv.CreditCurve(market.rates, [spread], [cds.maturity], effective_date=cds.accrual_start,
                                recovery=0.4)
        one = nurv.CDS(cds.maturity, accrual_start=cds.accrual_start, coupon_bps=coupon,
                       notional=ix.factor * cds.notional, side=side).value(market.rates, flat)
        assert all(close(a, b) for a, b in zip(q.value, one)), (q.value, one)
        # cs01: the quote moved up 1bp.
        up = nurv.points_upfront(spread + BP, maturity=cds.maturity, accrual_start=cds.accrual_start,
                                 coupon_bps=coupon, rate_curve=market.rates)
        assert close(q.cs01, s * (u - up) * ix.factor * cds.notional)


# --- intrinsic ----------------------------------------------------------------

@pytest.mark.parametrize("which, side, coupon", CASES)
def test_the_intrinsic_value_is_the_weighted_sum_of_the_live_names(market, index, seasoned, which, side, coupon):
    ix = pick(which, index, seasoned)
    cds = trade(market, side, coupon)
    v = ix.intrinsic(cds, market)
    by = v.by_name
    expected = np.zeros(3)
    for name, w in zip(ix.names, ix.weights):
        if name in ix.defaulted:
            continue
        single = cds.risk(market.rates, market.credit(name))
        expected += w * np.array([single.dirty, single.clean, single.accrued])
        assert close(by.loc[name, "dirty"], w * single.dirty)
        assert close(by.loc[name, "cs01"], w * single.cs01)
        assert close(by.loc[name, "jtd"], w * single.jtd)
        assert by.loc[name, "recovery"] == market.credit(name).recovery
    assert all(close(a, b) for a, b in zip(v.total, expected)), (v.total, expected)
    frame = v.to_frame()
    assert list(frame.index) == list(ix.names) + ["total"]
    assert frame.loc["total", "clean"] == v.total.clean and frame.loc["total", "cs01"] == v.cs01


def test_a_default_settles_the_name_and_removes_its_value_and_risk(market, seasoned):
    cds = trade(market, "buy")
    live_only = nurv.CDSIndex(NAMES, weights=WEIGHTS)
    full, settled = live_only.intrinsic(cds, market), seasoned.intrinsic(cds, market)
    name = "Dunmore Retail plc"
    row = settled.by_name.loc[name]
    assert row["defaulted"] and row["recovery"] == 0.3
    assert (row["dirty"], row["clean"], row["accrued"], row["cs01"], row["jtd"]) == (0, 0, 0, 0, 0)
    assert row["settlement"] == (1 - 0.3) * 0.25 * 1e7 == settled.settlement
    assert close(settled.total.dirty, full.total.dirty - full.by_name.loc[name, "dirty"])
    assert close(settled.cs01, full.cs01 - full.by_name.loc[name, "cs01"])
    risk = seasoned.risk(cds, market)
    assert risk.by_name.loc[name, "cs01"] == 0 and risk.by_name.loc[name, "jtd"] == 0
    # The seller pays the settlement.
    assert seasoned.intrinsic(trade(market, "sell"), market).settlement == -settled.settlement
    # A name that has defaulted needs no curve.
    gone = nurv.CDSIndex(["Aurelia Energie SA", "Gone SA"], defaulted={"Gone SA": 0.4})
    assert gone.factor == 0.5 and gone.intrinsic(cds, market).settlement == 0.6 * 0.5 * 1e7


def test_the_names_cs01_sum_to_the_parallel_cs01_of_curves_bumped_here(market, seasoned, index):
    # The intrinsic value is a sum of terms of one curve each, so bumping every
    # curve at once has no cross terms: the per-name cs01 and the parallel one
    # differ only by rounding.  Each is a sum of M terms of at most weight x
    # notional (a price per unit notional is below 1 here), so the two sums
    # differ by at most about 2·M·eps·N (M = 12: 5e-15·N); 1e-10·N holds that
    # with room, and a bump of the wrong size or on the wrong names fails it by
    # far more (one name's cs01 is about 4e-5·N).
    for ix in (index, seasoned):
        cds = trade(market)
        base = ix.intrinsic(cds, market)
        bumped = nurv.Market(market.value_date, market.rates, {
            n: market.credit(n).with_spreads([q + BP for q in market.credit(n).spreads]) for n in ix.live})
        parallel = ix.intrinsic(cds, bumped).total.dirty - base.total.dirty
        assert close(base.by_name["cs01"].sum(), parallel) and close(base.cs01, parallel)


def test_dv01_is_the_intrinsic_value_on_rates_bumped_here(market, seasoned):
    cds = trade(market)
    rates = market.rates.with_rates([r + BP for r in market.rates.rates])
    bumped = nurv.Market(market.value_date, rates, {n: market.credit(n).rebuilt_on(rates) for n in seasoned.live})
    expected = seasoned.intrinsic(cds, bumped).total.dirty - seasoned.intrinsic(cds, market).total.dirty
    risk = seasoned.risk(cds, market)
    assert close(risk.dv01, expected)
    assert math.isnan(risk.quoted_cs01) and math.isnan(risk.adjustment_factor)
    assert list(risk.by_name.columns) == ["weight", "defaulted", "cs01", "jtd"]


# --- basis and adjustment -------------------------------------------------------

def test_the_basis_is_quoted_less_intrinsic_in_value_and_in_spread(market, index):
    cds = trade(market)
    b = index.basis(cds, market, 0.0080)
    assert b.value == b.quoted.clean - b.intrinsic.total.clean
    assert close(index.quoted(cds, b.intrinsic_spread, market.rates).clean, b.intrinsic.total.clean)
    assert b.spread == 0.0080 - b.intrinsic_spread and b.spread_bps == pytest.approx(1e4 * b.spread)
    # Protection is dearer quoted above the intrinsic spread.
    assert b.spread < 0 and b.value < 0


@pytest.mark.parametrize("method", ["multiplicative", "additive"])
@pytest.mark.parametrize("which, side, coupon", CASES)
def test_after_the_adjustment_intrinsic_equals_quoted(market, index, seasoned, method, which, side, coupon):
    ix = pick(which, index, seasoned)
    cds = trade(market, side, coupon)
    quote = 0.0120
    a = ix.adjusted(cds, market, quote, method=method)
    quoted = ix.quoted(cds, quote, market.rates)
    # Valued afresh on the returned market, not read from the search.
    again = ix.intrinsic(cds, a.market)
    assert close(again.total.clean, quoted.clean) and close(again.total.dirty, quoted.dirty)
    assert again.total == a.intrinsic.total and a.quoted.value == quoted.value
    assert a.market.names == ix.live and a.market.indices == (ix.name,)
    for n in ix.live:
        given, moved = market.credit(n).spreads, a.market.credit(n).spreads
        want = [q * a.factor if method == "multiplicative" else q + a.factor for q in given]
        assert moved == tuple(want)
    lo, hi = nurv.ADJUSTMENT_RANGES[method]
    assert lo <= a.factor <= hi and a.evaluations >= 1
    # Risk on the adjusted curves.
    risk = ix.risk(cds, market, quote, method=method)
    assert risk.adjustment_factor == a.factor and risk.quoted_cs01 == quoted.cs01
    assert close(risk.cs01, ix.intrinsic(cds, a.market).cs01)


def test_a_quote_no_factor_in_range_reaches_is_refused_saying_so(market, index):
    cds = trade(market)
    with pytest.raises(nurv.InvalidArgumentError) as e:
        index.adjusted(cds, market, 0.5)
    text = str(e.value)
    assert text.startswith("quoted_spread: 0.5: no multiplicative factor in [0.1, 10] makes the intrinsic value "
                           "the quoted value ")
    assert "(at 0.1 intrinsic - quoted is " in text and "; at 10 intrinsic - quoted is " in text
    with pytest.raises(nurv.InvalidArgumentError, match=r"^method: 'log' is not 'multiplicative' or 'additive'$"):
        index.adjusted(cds, market, 0.01, method="log")
    with pytest.raises(nurv.InvalidArgumentError, match=r"^quoted_spread: 80.0 is outside \[0, 10\]"):
        index.quoted(cds, 80.0, market.rates)
    every = nurv.CDSIndex(["A"], defaulted={"A": 0.4})
    with pytest.raises(nurv.InvalidArgumentError, match="every name has defaulted"):
        every.basis(cds, market, 0.01)
    with pytest.raises(nurv.InvalidArgumentError, match=r"^market: the constituent 'Nobody' has no credit curve"):
        nurv.CDSIndex(["Nobody"]).intrinsic(cds, market)


# --- market files ---------------------------------------------------------------

def test_a_market_file_carries_its_indices_and_gives_them_back(market, tmp_path):
    data = market.to_dict()
    assert data["indices"] == {"EUR-IG-12": {"constituents": list(market.index("EUR-IG-12").names)}}
    data["indices"]["seasoned"] = {"constituents": list(NAMES), "weights": list(WEIGHTS), "defaulted": DEFAULTED}
    again = nurv.Market.from_dict(data)
    got = again.index("seasoned")
    assert (got.names, got.weights, got.defaulted, got.name, got.factor) == (NAMES, WEIGHTS, DEFAULTED, "seasoned",
                                                                              0.75)
    assert pickle.loads(pickle.dumps(again)).index("seasoned").defaulted == DEFAULTED
    with pytest.raises(KeyError, match="index: 'EUR-IG' is not in the market; did you mean 'EUR-IG-12'"):
        again.index("EUR-IG")


@pytest.mark.parametrize("index, message", [
    ({"constituents": ["Aurelia Energie SA"], "weight": [1]},
     "indices['X'].weight: not a key of the market format; did you mean 'weights'?"),
    ({"constituents": ["Aurelia Energie SA", "Kastell Bau AG"], "weights": [0.5, 0.4]},
     "indices['X'].weights: they sum to 0.9, not 1"),
    ({"constituents": ["Aurelia Energie SA"], "defaulted": {"Aurelia Energie SA": "40%"}},
     "indices['X'].defaulted['Aurelia Energie SA']: '40%' is not a number"),
])
def test_a_bad_index_in_a_market_file_is_refused_naming_its_path(tmp_path, index, message):
    data = json.loads(MARKET_FILE.read_text())
    data["indices"] = {"X": index}
    path = tmp_path / "m.json"
    path.write_text(json.dumps(data))
    with pytest.raises(nurv.InvalidArgumentError) as e:
        nurv.Market.from_json(path)
    assert str(e.value).startswith(f"m.json: {message}")


def test_an_index_may_not_take_a_credit_curves_name_and_finds_its_curves_when_valued(market):
    data = market.to_dict()
    data["indices"] = {"Kastell Bau AG": {"constituents": ["Aurelia Energie SA"]}}
    with pytest.raises(nurv.InvalidArgumentError, match=r"indices\['Kastell Bau AG'\]: an index may not have"):
        nurv.Market.from_dict(data)
    # A file whose curves do not cover an index still loads; the index fails where it is valued.
    data["indices"] = {"X": {"constituents": ["Aurelia Energie SA", "Nobody"]}}
    partial = nurv.Market.from_dict(data)
    with pytest.raises(nurv.InvalidArgumentError, match=r"^market: the constituent 'Nobody' has no credit curve"):
        partial.index("X").intrinsic(trade(market), partial)


# --- books --------------------------------------------------------------------

def test_a_book_values_index_rows_intrinsic_or_quoted_and_keeps_errors_in_their_rows(market, index):
    cds = trade(market)
    row = dict(maturity=cds.maturity.isoformat(), accrual_start=cds.accrual_start.isoformat(), coupon_bps=100.0,
               notional=1e7, side="buy")
    trades = pd.DataFrame([
        dict(row, name="Kastell Bau AG", quoted_spread=np.nan),
        dict(row, name="EUR-IG-12", quoted_spread=np.nan),
        dict(row, name="EUR-IG-12", quoted_spread=0.0080),
        dict(row, name="EUR-IG-12", quoted_spread=0.0080, side="lend"),
        dict(row, name="Aurelia Energie SA", quoted_spread=0.0080),
    ], index=[10, 11, 12, 13, 14])
    values = nurv.value_book(trades, market, measures=["dirty", "clean", "cs01", "dv01", "quoted_spread",
                                                       "quoted_cs01"]).values
    assert values.index.equals(trades.index)
    intrinsic, quoted = index.intrinsic(cds, market), index.quoted(cds, 0.0080, market.rates)
    assert values.loc[11, ["dirty", "clean", "cs01"]].tolist() == [intrinsic.total.dirty, intrinsic.total.clean,
                                                                  intrinsic.cs01]
    spread = index.basis(cds, market, 0.0080).intrinsic_spread
    assert values.loc[11, ["quoted_spread", "quoted_cs01"]].tolist() == [
        spread, index.quoted(cds, spread, market.rates).cs01]
    assert values.loc[12, ["dirty", "clean", "cs01", "quoted_spread", "quoted_cs01"]].tolist() == [
        quoted.dirty, quoted.clean, quoted.cs01, 0.0080, quoted.cs01]
    assert values.loc[[11, 12], "dv01"].isna().all() and values.loc[[11, 12], "error"].tolist() == ["", ""]
    assert values.loc[13, "dirty"] != values.loc[13, "dirty"] and "side" in values.loc[13, "error"]
    # The single-name rows are what a book of them alone gives, bit for bit.
    alone = nurv.value_book(trades.loc[[10, 14]], market, measures=["dirty", "clean", "cs01", "dv01", "quoted_spread",
                                                                    "quoted_cs01"]).values
    pd.testing.assert_frame_equal(values.loc[[10, 14]], alone)


# --- the command line -----------------------------------------------------------

def test_the_index_command_prints_the_constituents_totals_basis_and_factor(market, index, tmp_path):
    from test_cli import run
    png = tmp_path / "cs01.png"
    proc = run("index", MARKET_FILE, "EUR-IG-12", "--maturity", "5Y", "--coupon", "100", "--quoted-spread", "120",
               "--method", "additive", "--plot", png)
    assert proc.returncode == 0 and proc.stderr == "", proc.stderr
    cds = trade(market)
    lines = proc.stdout.splitlines()
    v = index.intrinsic(cds, market)
    rows = {line[2:26].strip(): line.split() for line in lines[4:4 + len(index.names) + 1]}
    assert list(rows) == list(index.names) + ["total"]
    for name in index.names:
        assert rows[name][-4:-2] == [f"{v.by_name.loc[name, 'clean']:,.2f}", f"{v.by_name.loc[name, 'cs01']:,.2f}"]
    totals = dict(re.split(r"\s{3,}", line.strip()) for line in lines[lines.index("Totals (currency)") + 2:])
    b = index.basis(cds, market, 0.012)
    a = index.adjusted(cds, market, 0.012, method="additive")
    assert totals["basis: quoted - intrinsic"] == f"{b.value:,.4f}"
    assert totals["basis (bp)"] == f"{b.spread_bps:,.4f}"
    assert totals["adjustment factor (additive)"] == f"{a.factor:,.4f}"
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_index_command_names_an_unknown_index():
    from test_cli import one_line_error, run
    line = one_line_error(run("index", MARKET_FILE, "EUR-IG", "--maturity", "5Y", "--coupon", "100"))
    assert "'EUR-IG' is not in the market; did you mean 'EUR-IG-12'" in line


def test_index_rows_have_no_buckets_and_a_book_of_them_alone_is_valued(market, index):
    cds = trade(market, "sell")
    trades = pd.DataFrame({"name": ["EUR-IG-12", "Kastell Bau AG"], "maturity": [cds.maturity] * 2,
                           "accrual_start": [cds.accrual_start] * 2, "coupon_bps": [100.0] * 2,
                           "notional": [1e7] * 2, "side": ["sell"] * 2}, index=["ix", "one"])
    values, buckets = nurv.value_book(trades, market, measures=["clean", "bucketed_cs01"])
    assert values.loc["ix", "clean"] == index.intrinsic(cds, market).total.clean
    assert set(buckets.index) == {"one"} and len(buckets) == len(market.credit("Kastell Bau AG").spreads)
    alone = nurv.value_book(trades.loc[["ix"]], market, measures=["clean", "jtd"]).values
    assert alone.loc["ix", "clean"] == values.loc["ix", "clean"] and math.isnan(alone.loc["ix", "jtd"])


@pytest.mark.parametrize("given, side", [("SELL", "sell"), ("Buy", "buy")])
def test_an_index_row_reads_its_side_in_any_case_and_refuses_others_as_a_single_trade_does(market, index, given,
                                                                                          side):
    cds = trade(market, side)
    row = dict(name="EUR-IG-12", maturity=cds.maturity.isoformat(), accrual_start=cds.accrual_start.isoformat(),
               coupon_bps=100.0, notional=1e7)
    trades = pd.DataFrame([dict(row, side=side), dict(row, side=given), dict(row, side="Lend")])
    values, _ = nurv.value_book(trades, market, measures=["dirty", "cs01"], keep=("side",))
    assert values["side"].tolist() == [side, given, "Lend"]
    assert values.loc[1, ["dirty", "cs01"]].tolist() == values.loc[0, ["dirty", "cs01"]].tolist()
    assert values.loc[0, "dirty"] == index.intrinsic(cds, market).total.dirty
    assert values["error"].tolist() == ["", "", "side: 'Lend' is neither 'buy' nor 'sell'"]
