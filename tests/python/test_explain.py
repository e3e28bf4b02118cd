"""P&L explained: the steps and the cash add up to the total, which is the
two markets' values (valued apart) and the coupons paid in between; a step
that moves nothing explains nothing; trades that mature or default in
between; the risk-based estimate; the command and its waterfall."""
import copy
import datetime as dt
import json
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import nurv

import book_market as bm

# The distressed name falls back in recovery; that is not what these tests look at.
pytestmark = pytest.mark.filterwarnings("ignore::nurv.RecoveryFallbackWarning")

THEN = dt.date(2026, 12, 17)  # Thursday; the coupon of Sunday 20 December is paid Monday 21
NOW = dt.date(2026, 12, 22)


def inputs(day=THEN):
    names = dict(bm.NAMES)
    return {
        "value_date": day.isoformat(),
        "rate_curve": {"rates": list(bm.RATES), "maturities": list(bm.RATE_DATES), "deposits": 6},
        "credit_curves": {name: {"effective_date": "2026-09-20", "spreads": list(spreads),
                                 "maturities": list(bm.QUOTE_DATES), "recovery": recovery}
                          for name, (spreads, recovery) in names.items()},
    }


def moved(data, *, day=None, rates=0.0, spreads=1.0, recovery=0.0):
    out = copy.deepcopy(data)
    if day is not None:
        out["value_date"] = day.isoformat()
    out["rate_curve"]["rates"] = [r + rates for r in out["rate_curve"]["rates"]]
    for c in out["credit_curves"].values():
        c["spreads"] = [s * spreads for s in c["spreads"]]
        c["recovery"] = c["recovery"] + recovery
    return out


def book():
    """Trades accruing from the September roll, both sides, coupons 100 and 500."""
    frame = bm.trades(n=12, seed=5)
    frame["accrual_start"] = np.datetime64("2026-09-21", "D")
    frame["maturity"] = np.maximum(frame["maturity"].to_numpy(), np.datetime64("2027-03-20", "D"))
    return frame


EVERYTHING = dict(day=NOW, rates=0.0007, spreads=1.12, recovery=-0.05)


@pytest.mark.parametrize("order", [("time", "rates", "credit", "recovery"),
                                   ("recovery", "credit", "rates", "time"),
                                   ("credit", "time", "recovery", "rates")])
def test_steps_and_cash_add_up_to_the_total_of_the_two_markets_valued_apart(order):
    then_data = inputs()
    then, now = nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, **EVERYTHING))
    trades = book()
    x = nurv.explain(trades, then, now, order=order)
    t = x.trades
    assert (t["error"] == "").all() and (t["status"] == "").all()
    notional = trades["notional"].to_numpy()
    parts = t[list(order) + ["cash"]].sum(axis=1).to_numpy()
    assert np.all(np.abs(parts - t["total"].to_numpy()) <= 1e-9 * notional)
    # Every step moved something.
    assert (t[list(order)].abs().to_numpy() > 0).all()
    # The total is the values on the two markets, each valued on its own, and the coupon of
    # the period 21 September to 21 December, which the buyer paid.
    v0 = nurv.value_book(trades, then, measures="dirty").values["dirty"].to_numpy()
    v1 = nurv.value_book(trades, now, measures="dirty").values["dirty"].to_numpy()
    sign = np.where(trades["side"] == "buy", -1.0, 1.0)
    coupon = sign * trades["coupon_bps"].to_numpy() * 1e-4 * 91 / 360 * notional
    assert t["cash"].to_numpy() == pytest.approx(coupon, abs=1e-9 * notional.max())
    assert np.all(np.abs(t["total"].to_numpy() - (v1 - v0 + coupon)) <= 1e-9 * notional)
    # Per name and for the book, the trades' sums.
    assert x.book["total"] == pytest.approx(t["total"].sum(), rel=1e-12)
    assert x.names.loc["AURELIA", "credit"] == pytest.approx(t.loc[t["name"] == "AURELIA", "credit"].sum(), rel=1e-12)
    assert x.order == order


def test_the_order_moves_the_split_not_the_total():
    then_data = inputs()
    then, now = nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, **EVERYTHING))
    a = nurv.explain(book(), then, now)
    b = nurv.explain(book(), then, now, order=("credit", "recovery", "rates", "time"))
    assert a.trades["total"].tolist() == b.trades["total"].tolist()
    assert a.trades["credit"].tolist() != b.trades["credit"].tolist()


@pytest.mark.parametrize("step, move", [("time", dict(day=dt.date(2026, 12, 18))), ("rates", dict(rates=0.001)),
                                        ("credit", dict(spreads=0.9)), ("recovery", dict(recovery=0.05))])
def test_a_market_moved_in_one_part_is_explained_by_that_step_alone(step, move):
    then_data = inputs()
    then, now = nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, **move))
    t = nurv.explain(book(), then, now).trades
    for other in nurv.EXPLAIN_STEPS:
        if other != step:
            assert (t[other] == 0).all(), other
    assert (t[step] != 0).all()
    assert t[step].tolist() == (t["value_now"] - t["value_then"]).tolist()


def markets_where_cascade_defaults():
    """The market then, and now (five days later) without CASCADE."""
    then_data = inputs()
    now_data = moved(then_data, day=NOW)
    del now_data["credit_curves"]["CASCADE"]
    return nurv.Market.from_dict(then_data), nurv.Market.from_dict(now_data)


def test_matured_and_defaulted_trades_are_listed_as_such():
    then, now = markets_where_cascade_defaults()
    trades = book().iloc[:4].copy()
    trades["name"] = ["AURELIA", "AURELIA", "CASCADE", "BOREALIS HY"]
    trades.loc[trades.index[0], "maturity"] = np.datetime64("2026-12-20", "D")
    x = nurv.explain(trades, then, now)
    t = x.trades
    assert t["status"].tolist() == ["matured", "", "defaulted", ""]
    matured = t.iloc[0]
    assert matured["value_now"] == 0.0
    assert matured["total"] == pytest.approx(-matured["value_then"] + matured["cash"], abs=1e-6)
    assert matured["cash"] != 0  # its last coupon, paid at maturity
    defaulted = t.iloc[2]
    assert np.isnan(defaulted["total"]) and "not in market_now" in defaulted["error"]
    # The book's sums leave the defaulted trade out.
    assert x.book["total"] == pytest.approx(t["total"].iloc[[0, 1, 3]].sum(), rel=1e-12)


def test_the_risk_based_estimate_leaves_a_small_residual_for_small_moves():
    then_data = inputs()
    small = dict(day=dt.date(2026, 12, 18), rates=0.0002, spreads=1.02, recovery=-0.01)
    # The distressed name's moves are too large for first-order risk.
    trades = book().query("name != 'CASCADE'")
    x = nurv.explain(trades, nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, **small)))
    # One business day without a coupon: theta is the time step.
    t = x.trades
    assert np.all(np.abs(t["theta_estimate"] - t["time"]) <= 1e-9 * trades["notional"])
    b = x.book
    assert b["residual"] == pytest.approx(b["total"] - b["estimate"], rel=1e-12)
    assert abs(b["residual"]) < 0.05 * sum(abs(b[s]) for s in nurv.EXPLAIN_STEPS)
    # Each estimate has the sign of its step.
    for step, estimate in [("rates", "dv01_estimate"), ("credit", "cs01_estimate"), ("recovery", "rec01_estimate")]:
        assert np.sign(b[estimate]) == np.sign(b[step]), step


def test_a_single_cds_on_a_one_name_market():
    data = inputs()
    data["credit_curves"] = {"AURELIA": data["credit_curves"]["AURELIA"]}
    then, now = nurv.Market.from_dict(data), nurv.Market.from_dict(moved(data, **EVERYTHING))
    cds = nurv.CDS(dt.date(2031, 12, 20), accrual_start=dt.date(2026, 9, 21), coupon_bps=100, notional=1e7)
    one = nurv.explain(cds, then, now).trades
    pairs = nurv.explain([("AURELIA", cds)], then, now).trades
    assert one.drop(columns="error").equals(pairs.drop(columns="error"))
    assert one["total"].iloc[0] == pytest.approx(
        cds.value(now.rates, now.credit("AURELIA")).dirty - cds.value(then.rates, then.credit("AURELIA")).dirty
        - 100e-4 * 91 / 360 * 1e7, abs=1e-9 * 1e7)


@pytest.mark.parametrize("call, message", [
    (lambda t, a, b: nurv.explain(t, a, b, order=("time", "rates", "credit")), "order:"),
    (lambda t, a, b: nurv.explain(t, a, b, order=("time", "rates", "credit", "credit")), "order:"),
    (lambda t, a, b: nurv.explain(t, b, a), "market_now: its value date 2026-12-17 is before"),
    (lambda t, a, b: nurv.explain(nurv.CDS(dt.date(2031, 12, 20), accrual_start=dt.date(2026, 9, 21),
                                           coupon_bps=100, notional=1e7), a, b), "a market of one name"),
])
def test_bad_requests_are_refused_naming_the_argument(call, message):
    then_data = inputs()
    then, now = nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, day=NOW))
    with pytest.raises(nurv.InvalidArgumentError, match=message):
        call(book(), then, now)


def test_the_command_writes_the_table_and_draws_the_waterfall(tmp_path):
    pytest.importorskip("matplotlib")
    then_data = inputs()
    (tmp_path / "then.json").write_text(json.dumps(then_data))
    (tmp_path / "now.json").write_text(json.dumps(moved(then_data, **EVERYTHING)))
    trades = book()
    trades.to_csv(tmp_path / "t.csv", index=False)
    out, png = tmp_path / "pnl.csv", tmp_path / "pnl.png"
    proc = subprocess.run([sys.executable, "-m", "nurv", "explain", str(tmp_path / "then.json"),
                           str(tmp_path / "now.json"), str(tmp_path / "t.csv"), "-o", str(out),
                           "--plot", str(png), "--order", "credit,rates,time,recovery"],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    table = pd.read_csv(out, keep_default_na=False)
    expected = nurv.explain(trades, nurv.Market.from_dict(then_data),
                            nurv.Market.from_dict(moved(then_data, **EVERYTHING)),
                            order=("credit", "rates", "time", "recovery")).trades
    for column in ("time", "rates", "credit", "recovery", "cash", "total", "estimate", "residual"):
        assert table[column].to_numpy(dtype=float) == pytest.approx(expected[column].to_numpy(), rel=1e-12)
    assert png.stat().st_size > 2000
    shown = subprocess.run([sys.executable, "-m", "nurv", "explain", str(tmp_path / "then.json"),
                            str(tmp_path / "now.json"), str(tmp_path / "t.csv")],
                           capture_output=True, text=True, timeout=120)
    assert shown.returncode == 0, shown.stderr
    assert "By name" in shown.stdout and "Book" in shown.stdout


def test_the_waterfall_steps_from_zero_to_the_total():
    mpl = pytest.importorskip("matplotlib")
    mpl.use("Agg")
    from matplotlib.figure import Figure
    from nurv import plot
    then_data = inputs()
    x = nurv.explain(book(), nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, **EVERYTHING)))
    ax = plot.explain_waterfall(x, ax=Figure().add_subplot())
    bars = ax.patches
    steps = [x.book[s] for s in x.order + ("cash",)]
    assert [b.get_height() for b in bars] == pytest.approx(steps + [x.book["total"]])
    # Each step starts where the one before ended.
    assert [b.get_y() for b in bars[:-1]] == pytest.approx(list(np.cumsum([0.0] + steps[:-1])))
    assert [t.get_text() for t in ax.get_xticklabels()] == list(x.order) + ["cash", "total"]
    # Every bar's label is drawn inside the axes, clear of the title.
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    canvas = FigureCanvasAgg(ax.figure)
    canvas.draw()
    renderer, box = canvas.get_renderer(), ax.get_window_extent()
    labels = [t.get_window_extent(renderer) for t in ax.texts if t.get_text()]
    assert labels and all(box.y0 <= b.y0 and b.y1 <= box.y1 for b in labels)


def test_a_trade_that_cannot_be_valued_keeps_its_message_and_leaves_the_rest_explained():
    then_data = inputs()
    then, now = nurv.Market.from_dict(then_data), nurv.Market.from_dict(moved(then_data, **EVERYTHING))
    trades = book().iloc[:3].copy()
    trades["maturity"] = trades["maturity"].astype(object)
    trades.loc[trades.index[1], "maturity"] = "2026-06-20"  # before the accrual start
    t = nurv.explain(trades, then, now).trades
    assert "before the accrual start" in t["error"].iloc[1]
    assert np.isnan(t["total"].iloc[1]) and np.isnan(t["cash"].iloc[1])
    assert t["error"].iloc[[0, 2]].tolist() == ["", ""] and np.isfinite(t["total"].iloc[[0, 2]]).all()


def test_dates_are_read_as_the_book_reads_them():
    then, now = markets_where_cascade_defaults()
    trades = book().iloc[:3].copy()
    trades["name"] = ["AURELIA", "AURELIA", "CASCADE"]
    trades["maturity"] = trades["maturity"].astype(object)
    # Beyond the nanosecond timestamps' range: the coupon is paid as on any trade.
    trades.loc[trades.index[1], ["maturity", "coupon_bps", "side"]] = ["2300-06-20", 100.0, trades["side"].iloc[0]]
    trades.loc[trades.index[0], "coupon_bps"] = 100.0
    t = nurv.explain(trades, then, now).trades
    per_unit = t["cash"].iloc[:2].to_numpy() / trades["notional"].iloc[:2].to_numpy()
    assert np.isfinite(per_unit).all() and per_unit[1] == pytest.approx(per_unit[0], rel=1e-15)
    # A date that is none is refused even on a trade whose name has defaulted.
    trades.loc[trades.index[2], "maturity"] = "soon"
    with pytest.raises(nurv.InvalidArgumentError,
                       match=r"^trades: column 'maturity' row 2: 'soon' is not an ISO date \(YYYY-MM-DD\)$"):
        nurv.explain(trades, then, now)
