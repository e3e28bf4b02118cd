"""Index contracts: constituents with weights and defaults, the quoted value
on the flat curve of a quoted spread, the intrinsic value from the
constituents' curves, the basis between them, its adjustment, and risk by
constituent.

The arithmetic runs in the C++ engine (``nurv._engine``) with the GIL
released; each constituent's value is the single-name ``CDS.value`` on its
curve, bit for bit.
"""
import dataclasses
import math
import warnings
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from nurv import _engine
from nurv._cds import CDS, Valuation
from nurv._checks import QUOTED_SPREAD, check
from nurv._curves import CreditCurve, RateCurve, _Frozen
from nurv._dates import to_float, to_floats
from nurv._errors import InvalidArgumentError, NurvError, require, warn_caller
from nurv._market import Market

__all__ = ["CDSIndex", "IndexValuation", "QuotedValue", "IntrinsicValue", "IndexBasis", "AdjustedIndex",
           "IndexRisk", "ADJUSTMENT_RANGES"]

#: Where ``CDSIndex.adjusted`` looks for its factor, by method.
ADJUSTMENT_RANGES = {"multiplicative": (0.1, 10.0), "additive": (-0.01, 0.1)}

_BY_NAME = ("dirty", "clean", "accrued", "cs01", "jtd", "settlement")


def _frame(columns: Dict[str, Any], names: Sequence[str]) -> Any:
    import pandas as pd  # type: ignore[import-untyped]
    return pd.DataFrame(columns, index=pd.Index(list(names), name="name"))


def _with_total(frame: Any, total: Dict[str, Any]) -> Any:
    """The frame with a last row "total"."""
    import pandas as pd  # type: ignore[import-untyped]
    row = pd.DataFrame([total], index=pd.Index(["total"], name=frame.index.name))
    return pd.concat([frame, row.astype({c: frame[c].dtype for c in row.columns if c in frame and
                                         frame[c].dtype != object})])


@dataclasses.dataclass(frozen=True, eq=False)
class IndexValuation:
    """A basket's value: per name at the contract's full notional (what the
    index all-in-one run lays out per constituent, for the seller), and the
    total, the sum of weight · value in name order."""
    names: Tuple[str, ...]
    weights: np.ndarray
    dirty: np.ndarray
    clean: np.ndarray
    accrued: np.ndarray
    total: Valuation

    def to_frame(self) -> Any:
        """A ``pandas.DataFrame`` indexed by name: weight, dirty, clean,
        accrued; its last row, "total", has the weights' sum and the totals."""
        frame = _frame({"weight": self.weights, "dirty": self.dirty, "clean": self.clean,
                        "accrued": self.accrued}, self.names)
        return _with_total(frame, {"weight": float(np.sum(self.weights)), **self.total.to_dict()})

    def to_dict(self) -> Dict[str, Any]:
        """``{"names": {name: {weight, dirty, clean, accrued}}, "total": {...}}``."""
        per = {n: {"weight": float(w), "dirty": float(d), "clean": float(c), "accrued": float(a)}
               for n, w, d, c, a in zip(self.names, self.weights, self.dirty, self.clean, self.accrued)}
        return {"names": per, "total": self.total.to_dict()}

    def __repr__(self) -> str:
        t = self.total
        return (f"IndexValuation({len(self.names)} names, total dirty={t.dirty:.6g}, clean={t.clean:.6g}, "
                f"accrued={t.accrued:.6g})")


@dataclasses.dataclass(frozen=True, eq=False)
class QuotedValue:
    """An index trade valued by the quoting convention: the contract at the
    current notional (factor × notional) on the flat curve of the quoted
    spread, in currency with the side's sign.

    ``upfront`` is the points upfront per unit of the current notional (the
    buyer's clean price, :func:`nurv.points_upfront` of the quote), ``points``
    the same per 100; ``cs01`` the value's change when the quoted spread moves
    up 1bp."""
    dirty: float
    clean: float
    accrued: float
    upfront: float
    cs01: float
    factor: float
    quoted_spread: float

    @property
    def points(self) -> float:
        """The upfront in points: per 100 of the current notional."""
        return 100.0 * self.upfront

    @property
    def value(self) -> Valuation:
        """dirty, clean, accrued as a :class:`Valuation`."""
        return Valuation(self.dirty, self.clean, self.accrued)


@dataclasses.dataclass(frozen=True, eq=False)
class IntrinsicValue:
    """An index trade valued from its constituents.

    ``by_name`` is a ``pandas.DataFrame`` indexed by constituent: ``weight``,
    ``defaulted``, ``recovery`` (the curve's, or the final one of a defaulted
    name), and in currency with the side's sign, weight applied: ``dirty``,
    ``clean``, ``accrued`` (the single-name value at the index's terms and
    notional), ``cs01`` (that name's spreads + 1bp), ``jtd`` (what the side
    gains if that name defaults now) and ``settlement`` (a defaulted name's
    -s·(1 - R)·weight·notional, s = -1 for the buyer, +1 for the seller).
    A defaulted name has no value and no risk.

    ``total`` sums the live names' values; ``cs01`` is the total with every
    live curve + 1bp less the total; ``settlement`` sums the settlements."""
    by_name: Any
    total: Valuation
    cs01: float
    settlement: float
    factor: float

    def to_frame(self) -> Any:
        """``by_name`` with a last row "total" (weights, values, risk and settlements summed)."""
        f = self.by_name
        total = {"weight": float(f["weight"].sum()), "defaulted": bool(f["defaulted"].all()),
                 "recovery": math.nan, **self.total.to_dict(), "cs01": self.cs01,
                 "jtd": float(f["jtd"].sum()), "settlement": self.settlement}
        return _with_total(f, total)

    def __repr__(self) -> str:
        t = self.total
        return (f"IntrinsicValue({len(self.by_name)} names, factor {self.factor:g}, dirty={t.dirty:.6g}, "
                f"clean={t.clean:.6g}, cs01={self.cs01:.6g})")


@dataclasses.dataclass(frozen=True, eq=False)
class IndexBasis:
    """Quoted minus intrinsic: ``value`` in currency (clean; the accrued is
    the same on both sides), ``spread`` the quoted spread less
    ``intrinsic_spread``, the quoted spread whose quoted value is the
    intrinsic value (decimals)."""
    quoted: QuotedValue
    intrinsic: IntrinsicValue
    value: float
    intrinsic_spread: float
    spread: float

    @property
    def spread_bps(self) -> float:
        """``spread`` in basis points."""
        return 1e4 * self.spread


@dataclasses.dataclass(frozen=True, eq=False)
class AdjustedIndex:
    """The basis adjustment: ``factor`` applied to every live constituent's
    quotes (``"multiplicative"``: each spread times it; ``"additive"``: plus
    it, a decimal spread) so that the intrinsic value on the adjusted curves
    equals the quoted value.  ``market`` holds the rate curve, the adjusted
    curves of the live constituents and the index; ``intrinsic`` and
    ``quoted`` are the values there; ``evaluations`` counts the intrinsic
    values the search took."""
    market: Market
    factor: float
    method: str
    intrinsic: IntrinsicValue
    quoted: QuotedValue
    evaluations: int


@dataclasses.dataclass(frozen=True, eq=False)
class IndexRisk:
    """An index trade's risk, in currency with the side's sign.

    ``cs01`` and ``dv01`` are the intrinsic value's (every live curve's
    spreads + 1bp; every rate + 1bp with the curves rebuilt on it), on the
    adjusted curves when a quoted spread was given; ``by_name`` (weight,
    defaulted, cs01, jtd) the same per constituent; ``quoted_cs01`` the
    quoted value's change when the quoted spread moves up 1bp and
    ``adjustment_factor`` the adjustment's factor (NaN without a quote)."""
    cs01: float
    dv01: float
    quoted_cs01: float
    adjustment_factor: float
    by_name: Any
    intrinsic: IntrinsicValue


def _quoted(native: dict, factor: float, spread: float) -> QuotedValue:
    dirty, clean, accrued = native["value"]
    return QuotedValue(dirty, clean, accrued, native["upfront"], native["cs01"], factor, spread)


class CDSIndex(_Frozen):
    """An index: its constituents (names of a market) with their weights,
    and the names that have defaulted with their final recoveries.

    ``weights`` default to equal and must sum to 1 (refused otherwise, naming
    the sum); ``defaulted`` maps a constituent to its final recovery in
    [0, 1].  ``factor`` is 1 less the defaulted weights.  A trade on the index
    is a :class:`CDS` whose notional is the original notional.

    ``CDSIndex(market)`` (every name of the market, equal weights) and
    ``CDSIndex`` of a mapping name -> :class:`CreditCurve` or of (name, curve)
    pairs are deprecated; they keep :meth:`value`, which accepts any weights
    >= 0.
    """
    __slots__ = ("_names", "_weights", "_defaulted", "_name", "_native", "_refused", "_curves", "_given")
    _names: Tuple[str, ...]
    _weights: Tuple[float, ...]
    _defaulted: Dict[str, float]
    _name: Optional[str]
    _native: Any
    _refused: Optional[str]
    _curves: Optional[Tuple[CreditCurve, ...]]
    _given: Optional[Tuple[float, ...]]

    def __init__(self, constituents: Union[Sequence[str], Market, Mapping[str, CreditCurve],
                                           Sequence[Tuple[str, CreditCurve]]],
                 *, weights: Optional[Sequence[float]] = None, defaulted: Optional[Mapping[str, float]] = None,
                 name: Optional[str] = None) -> None:
        names, curves = _constituents(constituents)
        if curves is not None:
            warn_caller(DeprecationWarning("CDSIndex of a market or of credit curves is deprecated: give the "
                                           "constituents' names (e.g. CDSIndex(market.names)) and value with "
                                           "intrinsic(cds, market)"))
        if not names:
            raise InvalidArgumentError("constituents: an index needs at least one name")
        if name is not None and not isinstance(name, str):
            raise TypeError(f"name: expected a text, got {type(name).__name__} {name!r}")
        given = None if weights is None else tuple(to_floats(weights, "weights"))
        if given is not None and len(given) != len(names):
            raise InvalidArgumentError(f"weights: {len(given)} weights for {len(names)} names")
        chosen = given if given is not None else (1.0 / len(names),) * len(names)
        settled = _defaults(defaulted, names)
        recoveries = [settled.get(n, math.nan) for n in names]
        native, refused = None, None
        try:
            native = _engine.CdsIndex(list(names), list(chosen), recoveries)
        except InvalidArgumentError as e:
            if curves is None or not str(e).startswith("weights: they sum to"):
                raise
            refused = str(e)  # a legacy basket may weigh its names as it likes
        for slot, value in (("_names", names), ("_weights", chosen), ("_defaulted", settled), ("_name", name),
                            ("_native", native), ("_refused", refused), ("_curves", curves), ("_given", given)):
            object.__setattr__(self, slot, value)

    # --- what the index is -------------------------------------------------

    @property
    def names(self) -> Tuple[str, ...]:
        """The constituents, in order."""
        return self._names

    @property
    def weights(self) -> Tuple[float, ...]:
        """The weights, in constituent order."""
        return self._weights

    @property
    def defaulted(self) -> Dict[str, float]:
        """The defaulted constituents and their final recoveries."""
        return dict(self._defaulted)

    @property
    def live(self) -> Tuple[str, ...]:
        """The constituents that have not defaulted, in order."""
        return tuple(n for n in self._names if n not in self._defaulted)

    @property
    def name(self) -> Optional[str]:
        """The index's name (its key in a market file), if it has one."""
        return self._name

    @property
    def factor(self) -> float:
        """1 less the defaulted weights."""
        return self._index().factor

    @property
    def credit_curves(self) -> Tuple[CreditCurve, ...]:
        """The curves a deprecated basket was given with, in order."""
        if self._curves is None:
            raise TypeError("credit_curves: this index names its constituents; their curves are a market's "
                            "(market.credit(name))")
        return self._curves

    # --- values --------------------------------------------------------------

    def quoted(self, cds: CDS, quoted_spread: float, rate_curve: RateCurve, *, recovery: float = 0.4) -> QuotedValue:
        """The quoting convention: the trade at factor × notional, priced as
        one name on the flat curve of ``quoted_spread`` (decimal) at the
        quoting ``recovery``, as :func:`nurv.points_upfront` prices it."""
        require(cds, CDS, "cds")
        require(rate_curve, RateCurve, "rate_curve")
        spread, rec = _quote(quoted_spread, recovery)
        index = self._index()
        native = _engine.index_quoted(cds._native, rate_curve._native, index.factor, spread, rec)
        return _quoted(native, index.factor, spread)

    def intrinsic(self, cds: CDS, market: Market) -> IntrinsicValue:
        """The weighted sum over the live constituents of each one's
        single-name value at the index's terms on ``market``, with the
        by-name table (see :class:`IntrinsicValue`)."""
        index, rates, live = self._on(cds, market)
        native = _engine.index_intrinsic(cds._native, rates._native, index, [c._native for c in live], True)
        return self._intrinsic(native, live)

    def basis(self, cds: CDS, market: Market, quoted_spread: float, *, recovery: float = 0.4) -> IndexBasis:
        """Quoted minus intrinsic, in currency and in spread (see
        :class:`IndexBasis`).  Refused when every name has defaulted."""
        index, rates, live = self._on(cds, market)
        spread, rec = _quote(quoted_spread, recovery)
        native = _engine.index_basis(cds._native, rates._native, index, [c._native for c in live], spread, rec)
        return IndexBasis(_quoted(native["quoted"], index.factor, spread), self._intrinsic(native["intrinsic"], live),
                          native["value"], native["intrinsic_spread"], native["spread"])

    def adjusted(self, cds: CDS, market: Market, quoted_spread: float, *, method: str = "multiplicative",
                 recovery: float = 0.4) -> AdjustedIndex:
        """The basis adjustment: one factor applied to every live
        constituent's quotes (``method`` ``"multiplicative"`` or
        ``"additive"``), solved so that the intrinsic value on the adjusted
        curves equals the quoted value to 1e-10 of the notional.  The factor
        is looked for within ``ADJUSTMENT_RANGES[method]`` ([0.1, 10] times,
        or [-0.01, 0.1] added); when none there does it, or the curves cannot
        be built where the search goes, ``InvalidArgumentError`` says so with
        the gap at both ends of the range."""
        index, rates, live = self._on(cds, market)
        spread, rec = _quote(quoted_spread, recovery)
        how = _method(method)
        native = _engine.index_adjusted(cds._native, rates._native, index, [c._native for c in live], spread,
                                        rec, how)
        curves = {n: CreditCurve._wrap(c, rates, n, policy=given._fallback, terms=given._conventions)
                  for n, c, given in zip(self.live, native["curves"], live)}
        adjusted = Market(market.value_date, rates, curves, recovery_fallback=market.recovery_fallback,
                          indices={self._key(): self})
        return AdjustedIndex(adjusted, native["factor"], how, self._intrinsic(native["intrinsic"], live),
                             _quoted(native["quoted"], index.factor, spread), native["evaluations"])

    def risk(self, cds: CDS, market: Market, quoted_spread: Optional[float] = None, *,
             method: str = "multiplicative", recovery: float = 0.4) -> IndexRisk:
        """Intrinsic cs01 and dv01 and, per constituent, cs01 and jtd (on the
        adjusted curves when ``quoted_spread`` is given), and the quoted
        spread's cs01 (see :class:`IndexRisk`)."""
        index, rates, live = self._on(cds, market)
        how = _method(method)
        spread, rec = (None, to_float(recovery, "recovery")) if quoted_spread is None else _quote(quoted_spread,
                                                                                                  recovery)
        native = _engine.index_risk(cds._native, rates._native, index, [c._native for c in live], spread, rec, how)
        intrinsic = self._intrinsic(native["intrinsic"], live)
        by_name = intrinsic.by_name[["weight", "defaulted", "cs01", "jtd"]]
        return IndexRisk(intrinsic.cs01, native["dv01"], native["quoted_cs01"], native["adjustment_factor"],
                         by_name, intrinsic)

    def value(self, cds: CDS, rate_curve: Optional[RateCurve] = None) -> IndexValuation:
        """A deprecated basket's names each valued as ``cds`` (at its full
        notional) on its own curve, and the weighted total.  ``rate_curve``
        defaults to the curves' own, which they must share."""
        require(cds, CDS, "cds")
        curves = self.credit_curves
        if rate_curve is None:
            rate_curve = curves[0].rate_curve
        require(rate_curve, RateCurve, "rate_curve")
        native = _engine.value_index(cds._native, rate_curve._native, list(self._names),
                                     [c._native for c in curves], list(self._given) if self._given is not None else [])
        per = native["per_name"]
        return IndexValuation(self._names, native["weights"], per[:, 0].copy(), per[:, 1].copy(),
                              per[:, 2].copy(), Valuation(*native["total"]))

    # --- plumbing ------------------------------------------------------------

    def _index(self) -> Any:
        if self._native is None:
            raise InvalidArgumentError(f"{self._refused}; an index's measures need weights that sum to 1")
        return self._native

    def _key(self) -> str:
        return self._name if self._name is not None else "index"

    def _on(self, cds: CDS, market: Market) -> Tuple[Any, RateCurve, List[CreditCurve]]:
        require(cds, CDS, "cds")
        require(market, Market, "market")
        index = self._index()
        live = []
        for n in self.live:
            if n not in market:
                raise InvalidArgumentError(f"market: the constituent {n!r} has no credit curve there")
            live.append(market.credit(n))
        return index, market.rates, live

    def _intrinsic(self, native: dict, live: List[CreditCurve]) -> IntrinsicValue:
        rows = native["by_name"]
        recovery = dict(zip(self.live, (c.recovery for c in live)))
        recovery.update(self._defaulted)
        columns: Dict[str, Any] = {"weight": np.asarray(self._weights, dtype=float),
                                   "defaulted": np.array([n in self._defaulted for n in self._names]),
                                   "recovery": np.array([recovery[n] for n in self._names], dtype=float)}
        columns.update({c: rows[:, k].copy() for k, c in enumerate(_BY_NAME)})
        return IntrinsicValue(_frame(columns, self._names), Valuation(*native["total"]), native["cs01"],
                              native["settlement"], self._index().factor)

    def to_dict(self) -> Dict[str, Any]:
        """The market file's form: ``{"constituents": [...], "weights": [...],
        "defaulted": {...}}`` (weights and defaults only where given)."""
        out: Dict[str, Any] = {"constituents": list(self._names)}
        if self._given is not None:
            out["weights"] = list(self._given)
        if self._defaulted:
            out["defaulted"] = dict(self._defaulted)
        return out

    def __reduce__(self) -> tuple:
        if self._curves is not None:
            return (_legacy_index, (list(zip(self._names, self._curves)), self._given, self._defaulted, self._name))
        return (_cds_index, (list(self._names), self._given, self._defaulted, self._name))

    def __repr__(self) -> str:
        weights = "equal weights" if self._given is None else "weights"
        defaults = f", {len(self._defaulted)} defaulted" if self._defaulted else ""
        label = f"{self._name!r}, " if self._name is not None else ""
        return f"CDSIndex({label}{len(self._names)} names, {weights}{defaults})"


def _constituents(constituents: Any) -> Tuple[Tuple[str, ...], Optional[Tuple[CreditCurve, ...]]]:
    """The names, and the curves where the deprecated forms carry them."""
    if isinstance(constituents, Market):
        return tuple(constituents.names), tuple(constituents.credit(n) for n in constituents.names)
    if isinstance(constituents, str):
        raise TypeError(f"constituents: expected a sequence of names, got the text {constituents!r}")
    if isinstance(constituents, Mapping):
        pairs: List[Tuple[Any, ...]] = list(constituents.items())
    else:
        try:
            items = list(constituents)
        except TypeError:
            raise TypeError(f"constituents: expected a sequence of names, got {type(constituents).__name__}") \
                from None
        if all(isinstance(n, str) for n in items):
            return tuple(items), None
        pairs = [tuple(p) if isinstance(p, (tuple, list)) else (p,) for p in items]
    for i, pair in enumerate(pairs):
        if len(pair) != 2 or not isinstance(pair[0], str):
            raise TypeError(f"constituents[{i}]: expected a name, got {pair!r}")
        require(pair[1], CreditCurve, f"constituents[{pair[0]!r}]")
    return tuple(n for n, _ in pairs), tuple(c for _, c in pairs)


def _defaults(defaulted: Optional[Mapping[str, float]], names: Sequence[str]) -> Dict[str, float]:
    if defaulted is None:
        return {}
    if not isinstance(defaulted, Mapping):
        raise TypeError(f"defaulted: expected a mapping of names to final recoveries, got "
                        f"{type(defaulted).__name__}")
    out = {}
    for n, r in defaulted.items():
        if n not in names:
            raise InvalidArgumentError(f"defaulted: {n!r} is not a constituent")
        recovery = to_float(r, f"defaulted[{n!r}]")
        if math.isnan(recovery):  # the engine reads NaN as "still live"
            raise InvalidArgumentError(f"defaulted[{n!r}]: nan is not a recovery in [0, 1]")
        out[n] = recovery
    return out


def _quote(quoted_spread: Any, recovery: Any) -> Tuple[float, float]:
    spread = check(to_float(quoted_spread, "quoted_spread"), "quoted_spread", QUOTED_SPREAD)
    return spread, to_float(recovery, "recovery")


def _method(method: Any) -> str:
    if method not in ADJUSTMENT_RANGES:
        raise InvalidArgumentError(f"method: {method!r} is not 'multiplicative' or 'additive'")
    return str(method)


def _cds_index(names: list, weights: Optional[tuple], defaulted: dict, name: Optional[str]) -> CDSIndex:
    return CDSIndex(names, weights=weights, defaulted=defaulted or None, name=name)


def _legacy_index(pairs: list, weights: Optional[tuple], defaulted: dict, name: Optional[str]) -> CDSIndex:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return CDSIndex(pairs, weights=weights, defaulted=defaulted or None, name=name)


# --- books with index rows --------------------------------------------------

def value_index_rows(trades: Any, market: Market, columns: Sequence[str]) -> Any:
    """The values frame of a book's index rows: intrinsic, or quoted where a
    ``quoted_spread`` column holds a number; each row's failure in its row.
    An index row has dirty, clean, accrued, cs01 (the intrinsic value's, or
    the quoted value's), quoted_spread (the quote, or the intrinsic value's
    quoted spread) and quoted_cs01 (the quoted value's cs01 there); its other
    measures are NaN."""
    import pandas as pd  # type: ignore[import-untyped]
    n = len(trades)
    out = {c: np.full(n, np.nan) for c in columns}
    errors = np.full(n, "", dtype=object)
    quotes = trades["quoted_spread"].to_numpy() if "quoted_spread" in trades.columns else None
    want_cs01 = "cs01" in columns
    want_quote = "quoted_spread" in columns or "quoted_cs01" in columns
    for k, row in enumerate(trades.itertuples(index=False)):
        try:
            index = market.index(row.name)
            cds = CDS(row.maturity, accrual_start=row.accrual_start, coupon_bps=row.coupon_bps,
                      notional=row.notional, side=row.side)
            quote = quotes[k] if quotes is not None else None
            if quote is not None and not pd.isna(quote):
                q = index.quoted(cds, quote, market.rates)
                got = {"dirty": q.dirty, "clean": q.clean, "accrued": q.accrued, "cs01": q.cs01,
                       "quoted_spread": q.quoted_spread, "quoted_cs01": q.cs01}
            else:
                idx, rates, live = index._on(cds, market)
                native = _engine.index_intrinsic(cds._native, rates._native, idx, [c._native for c in live],
                                                 want_cs01)
                got = dict(zip(("dirty", "clean", "accrued"), native["total"]), cs01=native["cs01"])
                if want_quote:
                    spread = index.basis(cds, market, 0.0).intrinsic_spread
                    got.update(quoted_spread=spread, quoted_cs01=index.quoted(cds, spread, rates).cs01)
        except (NurvError, TypeError, ValueError, KeyError) as e:
            errors[k] = str(e.args[0]) if isinstance(e, KeyError) and e.args else str(e)
            continue
        for c in columns:
            if c in got:
                out[c][k] = got[c]
    out["error"] = errors
    return pd.DataFrame(out, index=trades.index)


def value_book_with_indices(trades: Any, market: Market, value_book: Any, args: tuple) -> Any:
    """``value_book`` of a book with rows on the market's indices, or None
    when it has none: the single-name rows go to ``value_book``, the index
    rows to :func:`value_index_rows`, and the frames are put back in the
    book's order."""
    import pandas as pd  # type: ignore[import-untyped]
    if not market.indices or not isinstance(trades, pd.DataFrame) or "name" not in trades.columns:
        return None
    on_index = trades["name"].isin(market.indices).to_numpy(dtype=bool)
    if not on_index.any():
        return None
    result = value_book(trades.iloc[np.flatnonzero(~on_index)], market, *args)
    values = result.values
    rows = value_index_rows(trades.iloc[np.flatnonzero(on_index)], market,
                            [c for c in values.columns if c != "error"])
    order = np.argsort(np.concatenate([np.flatnonzero(~on_index), np.flatnonzero(on_index)]), kind="stable")
    merged: Any = pd.concat([values, rows]).iloc[order]
    return result._replace(values=merged)
