"""P&L explained: a book's value change from one market to another, step by step.

Each step moves one part of the market from its old state to its new one
(the date, the rate quotes, the credit quotes, the recoveries) and revalues
the whole book on curves built from what has moved so far, so the steps add
up to the total exactly.  Beside them, the estimate the book's risk on the
old market gives for the same moves, and what it leaves unexplained.
"""
from __future__ import annotations

import dataclasses
import datetime as _dt
from typing import Any, Dict, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from nurv import _engine
from nurv._book import _tdates, value_book
from nurv._cds import CDS
from nurv._dates import to_day
from nurv._errors import InvalidArgumentError, NurvError, require
from nurv._market import Market

__all__ = ["explain", "Explanation", "EXPLAIN_STEPS"]

#: The parts of a market a step moves, in the default order.
EXPLAIN_STEPS = ("time", "rates", "credit", "recovery")
_ESTIMATES = ("theta_estimate", "dv01_estimate", "cs01_estimate", "gamma_estimate", "rec01_estimate")
_RISK = ("theta", "dv01", "cs01", "cs01_gamma", "rec01", "bucketed_cs01")
TradesOrCDS = Union[pd.DataFrame, CDS, Mapping[str, CDS], Sequence[Tuple[str, CDS]]]


@dataclasses.dataclass(frozen=True, eq=False)
class Explanation:
    """The P&L from ``market_then`` to ``market_now``.

    ``trades``: one row per trade (indexed like the trades given) with
    ``name``, ``status`` ("" for a trade valued on both markets, "matured"
    for one whose maturity passed in between, "defaulted" for one whose name
    is no longer in ``market_now``), ``value_then``, ``value_now``, the steps
    ``time``, ``rates``, ``credit``, ``recovery`` (in the order given),
    ``cash`` (coupons paid or received in between), ``total`` (their sum,
    value_now - value_then + cash), the risk-based estimates, ``estimate``,
    ``residual`` (total - estimate) and ``error``.  ``names``: the same
    summed per name; ``book``: summed over the book."""
    trades: pd.DataFrame
    names: pd.DataFrame
    book: pd.Series
    order: Tuple[str, ...]

    def __repr__(self) -> str:
        b = self.book
        return (f"Explanation({len(self.trades)} trades, total {b['total']:,.2f}: "
                + ", ".join(f"{c} {b[c]:,.2f}" for c in self.order + ("cash",))
                + f"; residual {b['residual']:,.2f})")


def explain(trades_or_cds: TradesOrCDS, market_then: Market, market_now: Market, *,
            order: Sequence[str] = EXPLAIN_STEPS, threads: Optional[int] = None) -> Explanation:
    """The P&L of trades from ``market_then`` to ``market_now``, explained by
    full revaluation in steps.

    Starting from ``market_then``, each step of ``order`` moves one part of
    the market to its state in ``market_now``: ``time`` the value date (the
    quotes kept, curves rebuilt at the new date), ``rates`` the rate quotes,
    ``credit`` every name's spread quotes and dates, ``recovery`` every
    name's recovery; each step's P&L is the book revalued on the curves
    built from what has moved so far, less the value before it.  After the
    last step the market is ``market_now``, so ``time + rates + credit +
    recovery + cash`` is the total P&L to rounding (well within 1e-9 of the
    notional), ``cash`` being the coupons paid (buyer) or received (seller)
    between the two dates' step-in dates.

    Beside the steps, the risk-based estimate on ``market_then``: theta times
    the business days in between, dv01 times the mean rate move (bp), each
    bucketed cs01 times its quote's move (bp; cs01 times the mean move when
    the quote dates differ), half cs01_gamma times the square of the mean
    spread move, and rec01 times the recovery move (per 0.01); ``residual``
    is the total less that estimate.

    ``trades_or_cds``: a book as ``value_book`` takes it, a ``CDS`` (when
    ``market_then`` has one name), a mapping name -> CDS or (name, CDS)
    pairs.  A trade that matures in between is valued 0 from the step that
    moves the date; a trade on a name missing from ``market_now`` is listed
    as defaulted with no P&L.  Raises ``InvalidArgumentError`` for an order
    that is not a permutation of the four steps, or a ``market_now`` dated
    before ``market_then``."""
    require(market_then, Market, "market_then")
    require(market_now, Market, "market_now")
    steps = _check_order(order)
    if market_now.value_date < market_then.value_date:
        raise InvalidArgumentError(f"market_now: its value date {market_now.value_date} is before "
                                   f"market_then's {market_then.value_date}")
    given = _trades(trades_or_cds, market_then)
    trades = given.reset_index(drop=True)
    n = len(trades)
    then_day, now_day = market_then.value_date, market_now.value_date
    names = trades["name"].astype(str).to_numpy()
    defaulted = ~np.isin(names, list(market_now.names))
    # Read as the book reads it: a missing maturity is a day number below any date.
    maturity = _tdates(trades["maturity"], "maturity")
    matured = ~defaulted & (maturity >= to_day(then_day, "then")) & (maturity < to_day(now_day, "now"))
    alive = ~defaulted

    then_inputs, now_inputs = market_then.to_dict(), market_now.to_dict()
    # The two markets warn of their own fallbacks; the steps between repeat them.
    policy = "error" if "error" in (market_then.recovery_fallback, market_now.recovery_fallback) else "allow"
    moved = {s: False for s in EXPLAIN_STEPS}
    values = [_values(trades, alive, matured, moved, market_then, then_inputs, now_inputs, threads)]
    for step in steps:
        moved[step] = True
        market = market_now if all(moved.values()) else _market(then_inputs, now_inputs, moved, names[alive], policy)
        values.append(_values(trades, alive, matured, moved, market, then_inputs, now_inputs, threads))

    out = pd.DataFrame(index=given.index)
    if "trade_id" in trades.columns:
        out["trade_id"] = trades["trade_id"].to_numpy()
    out["name"] = names
    out["status"] = np.where(defaulted, "defaulted", np.where(matured, "matured", ""))
    out["value_then"] = values[0][0]
    out["value_now"] = values[-1][0]
    for k, step in enumerate(steps):
        out[step] = values[k + 1][0] - values[k][0]
    cash = np.full(n, np.nan)
    cash[alive] = _cash(trades[alive].reset_index(drop=True), market_then, then_day, now_day)
    out["cash"] = cash
    out["total"] = out["value_now"] - out["value_then"] + out["cash"]

    estimate = _estimate(trades, market_then, market_now, then_inputs, now_inputs, alive, threads)
    for column in _ESTIMATES:
        out[column] = estimate[column]
    out["estimate"] = sum(estimate[c] for c in _ESTIMATES)
    out["residual"] = out["total"] - out["estimate"]
    errors = [v[1] for v in values] + [estimate["error"]]
    out["error"] = [next((e[i] for e in errors if e[i]), "") for i in range(n)]
    out.loc[defaulted, "error"] = "the name is not in market_now"

    numeric = ["value_then", "value_now", *steps, "cash", "total", *_ESTIMATES, "estimate", "residual"]
    by_name = out.groupby("name", sort=False)[numeric].sum(min_count=1)
    return Explanation(out, by_name, out[numeric].sum(min_count=1), steps)


def _check_order(order: Sequence[str]) -> Tuple[str, ...]:
    if isinstance(order, str):
        order = (order,)
    steps = tuple(order)
    if sorted(steps) != sorted(EXPLAIN_STEPS):
        raise InvalidArgumentError(f"order: {steps!r} is not an order of the steps {', '.join(EXPLAIN_STEPS)}, "
                                   f"each once")
    return steps


def _trades(trades_or_cds: Any, market_then: Market) -> pd.DataFrame:
    if isinstance(trades_or_cds, pd.DataFrame):
        return trades_or_cds
    if isinstance(trades_or_cds, CDS):
        if len(market_then.names) != 1:
            raise InvalidArgumentError(f"trades_or_cds: a CDS alone needs a market of one name; market_then has "
                                       f"{len(market_then.names)}: give (name, CDS) pairs or a DataFrame")
        pairs = [(market_then.names[0], trades_or_cds)]
    elif isinstance(trades_or_cds, Mapping):
        pairs = list(trades_or_cds.items())
    else:
        try:
            pairs = [tuple(p) for p in trades_or_cds]
        except TypeError:
            raise TypeError(f"trades_or_cds: expected a DataFrame, a CDS, a mapping name -> CDS or (name, CDS) "
                            f"pairs, got {type(trades_or_cds).__name__}") from None
    rows = []
    for i, pair in enumerate(pairs):
        if len(pair) != 2 or not isinstance(pair[0], str) or not isinstance(pair[1], CDS):
            raise TypeError(f"trades_or_cds[{i}]: expected a (name, CDS) pair, got {pair!r}")
        name, cds = pair
        rows.append({"name": name, "maturity": cds.maturity.isoformat(),
                     "accrual_start": cds.accrual_start.isoformat(), "coupon_bps": cds.coupon_bps,
                     "notional": cds.notional, "side": cds.side})
    return pd.DataFrame(rows, columns=["name", "maturity", "accrual_start", "coupon_bps", "notional", "side"])


def _market(then: dict, now: dict, moved: Dict[str, bool], names: Sequence[str], policy: str) -> Market:
    """The market with the moved parts taken from ``now``, the others from ``then``."""
    data = dict(then)
    data["value_date"] = (now if moved["time"] else then)["value_date"]
    data["rate_curve"] = (now if moved["rates"] else then)["rate_curve"]
    credit = {}
    for name in dict.fromkeys(names):
        quotes = dict((now if moved["credit"] else then)["credit_curves"][name])
        quotes["recovery"] = (now if moved["recovery"] else then)["credit_curves"][name]["recovery"]
        credit[name] = quotes
    data["credit_curves"] = credit
    return Market.from_dict(data, source="the market of the step", recovery_fallback=policy)


def _values(trades: pd.DataFrame, alive: np.ndarray, matured: np.ndarray, moved: Dict[str, bool],
            market: Market, then: dict, now: dict, threads: Optional[int]) -> Tuple[np.ndarray, list]:
    """Each trade's dirty value on the market (NaN where none, 0 once matured)."""
    n = len(trades)
    value = np.full(n, np.nan)
    error = [""] * n
    priced = alive & ~(matured & moved["time"])
    value[alive & matured & moved["time"]] = 0.0
    if priced.any():
        rows = np.flatnonzero(priced)
        result = value_book(trades.iloc[rows], market, measures="dirty", threads=threads, progress=False).values
        value[rows] = result["dirty"].to_numpy()
        for i, e in zip(rows, result["error"].to_numpy()):
            error[i] = e
    return value, error


def _sign(trades: pd.DataFrame) -> np.ndarray:
    return np.where(trades["side"].astype(object).str.lower().to_numpy() == "buy", -1.0, 1.0)


def _cash(trades: pd.DataFrame, market: Market, then: _dt.date, now: _dt.date) -> np.ndarray:
    """The coupons paid between the two dates, on the contract terms of each name's curve."""
    if len(trades) == 0:
        return np.empty(0)
    codes, names = pd.factorize(trades["name"].astype(str))
    curves, built = [], np.zeros(len(names), dtype=bool)
    for k, name in enumerate(names):
        try:
            curves.append(market.credit(name)._native)
            built[k] = True
        except NurvError:
            curves.append(None)  # its trades' values say why
    # A date that is none leaves the cash unknown; the trade's values say why.
    maturity, start = _tdates(trades["maturity"], "maturity"), _tdates(trades["accrual_start"], "accrual_start")
    ok = built[codes] & (maturity > 0) & (start > 0)
    cash = np.full(len(trades), np.nan)
    if ok.any():
        rows = trades[ok]
        cash[ok], _ = _engine.coupon_flows(
            [c for c in curves if c is not None],
            np.ascontiguousarray((np.cumsum(built) - 1)[codes[ok]], dtype=np.int32), maturity[ok], start[ok],
            np.ascontiguousarray(rows["coupon_bps"].to_numpy(dtype=float)), to_day(then, "then"), to_day(now, "now"))
    # The buyer pays the coupon: what the side receives, as theta counts it.
    return cash * trades["notional"].to_numpy(dtype=float) * _sign(trades)


def _moves(then: Sequence[float], now: Sequence[float]) -> Tuple[Optional[np.ndarray], float]:
    """Each quote's move in bp where the ladders match, and the mean move."""
    a, b = np.asarray(then, dtype=float), np.asarray(now, dtype=float)
    each = (b - a) * 1e4 if a.shape == b.shape else None
    mean = float(np.mean(each)) if each is not None else (float(np.mean(b)) - float(np.mean(a))) * 1e4
    return each, mean


def _estimate(trades: pd.DataFrame, market_then: Market, market_now: Market, then: dict, now: dict,
              alive: np.ndarray, threads: Optional[int]) -> Dict[str, Any]:
    n = len(trades)
    out: Dict[str, Any] = {c: np.full(n, np.nan) for c in _ESTIMATES}
    out["error"] = [""] * n
    rows = np.flatnonzero(alive)
    if len(rows) == 0:
        return out
    book = trades.iloc[rows].reset_index(drop=True)
    values, buckets = value_book(book, market_then, measures=_RISK, threads=threads, progress=False)
    days = int(np.busday_count(market_then.value_date, market_now.value_date))
    _, rate_move = _moves(then["rate_curve"]["rates"], now["rate_curve"]["rates"])
    out["theta_estimate"][rows] = values["theta"].to_numpy() * days
    out["dv01_estimate"][rows] = values["dv01"].to_numpy() * rate_move

    codes, names = pd.factorize(book["name"].astype(str))
    # Per name: each quote's move (where the quote dates match), the mean move, the recovery's.
    width = max(len(then["credit_curves"][name]["spreads"]) for name in names)
    each_move = np.full((len(names), width), np.nan)
    by_quote = np.zeros(len(names), dtype=bool)
    mean_move, recovery_move = np.empty(len(names)), np.empty(len(names))
    for k, name in enumerate(names):
        q0, q1 = then["credit_curves"][name], now["credit_curves"][name]
        each, mean_move[k] = _moves(q0["spreads"], q1["spreads"])
        if each is not None and list(q0["maturities"]) == list(q1["maturities"]):
            each_move[k, :len(each)] = each
            by_quote[k] = True
        recovery_move[k] = (q1["recovery"] - q0["recovery"]) / 0.01
    trade_of = buckets.index.to_numpy()
    contribution = buckets["value"].to_numpy() * each_move[codes[trade_of], buckets["bucket"].to_numpy()]
    bucketed = np.bincount(trade_of, weights=contribution, minlength=len(book))
    mean = mean_move[codes]
    cs01 = values["cs01"].to_numpy()
    # A trade without buckets (its curve failed) has no estimate, not a zero one.
    credit = np.where(np.isnan(cs01), np.nan, np.where(by_quote[codes], bucketed, cs01 * mean))
    gamma = 0.5 * values["cs01_gamma"].to_numpy() * mean * mean
    recovery = values["rec01"].to_numpy() * recovery_move[codes]
    out["cs01_estimate"][rows] = credit
    out["gamma_estimate"][rows] = gamma
    out["rec01_estimate"][rows] = recovery
    for i, e in zip(rows, values["error"].to_numpy()):
        out["error"][i] = e
    return out
