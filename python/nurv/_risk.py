"""The risk result of one trade: ``Risk`` and the ``Buckets`` and ``Scenarios``
it holds, read from the engine's (``CDS.risk`` computes it and defines the
measures); and the roll and par dates it takes, tenors or dates."""
import dataclasses
import datetime as _dt
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import numpy as np

from nurv import _engine, _html
from nurv._curves import CreditCurve, RateCurve
from nurv._dates import DateLike, is_one, is_tenor, to_dates, to_day
from nurv._measures import MEASURES, SPREAD_FACTORS

__all__ = ["Risk", "Buckets", "Scenarios"]

DateOrTenor = Union[str, DateLike]


def _frame(columns: Dict[str, Any]) -> Any:
    import pandas as pd  # type: ignore[import-untyped]
    return pd.DataFrame(columns)


@dataclasses.dataclass(frozen=True, eq=False)
class Buckets:
    """One value per date: a bucketed sensitivity, the premium strip or the
    par spreads.

    ``dates`` label the values (quote end dates for ``bucketed_cs01``,
    instrument maturities for ``bucketed_dv01``); ``tenors`` are the labels'
    tenor texts where the curve was built from tenors, else None."""
    name: str
    dates: Tuple[_dt.date, ...]
    values: np.ndarray
    tenors: Optional[Tuple[str, ...]] = None

    def __len__(self) -> int:
        return len(self.dates)

    def __iter__(self) -> Iterator[Tuple[_dt.date, float]]:
        return iter(zip(self.dates, self.values.tolist()))

    def __getitem__(self, i: int) -> float:
        return float(self.values[i])

    def sum(self) -> float:
        """The sum of the values (close to the parallel measure for a bucketing)."""
        return float(np.sum(self.values))

    def to_series(self) -> Any:
        """A ``pandas.Series`` named after the measure, indexed by date."""
        import pandas as pd  # type: ignore[import-untyped]
        return pd.Series(self.values, index=pd.Index(self.dates, name="date"), name=self.name)

    def to_frame(self) -> Any:
        """A tidy ``pandas.DataFrame``: one row per label, columns ``date``,
        ``tenor`` (when known) and the measure's name."""
        columns: Dict[str, Any] = {"date": list(self.dates)}
        if self.tenors is not None:
            columns["tenor"] = list(self.tenors)
        columns[self.name] = self.values
        return _frame(columns)

    def to_dict(self) -> Dict[_dt.date, float]:
        """``{date: value}``."""
        return dict(self)

    def __repr__(self) -> str:
        shown = ", ".join(f"{d.isoformat()}: {v:.6g}" for d, v in self)
        return f"Buckets({self.name}: {shown})"


@dataclasses.dataclass(frozen=True, eq=False)
class Scenarios:
    """The trade's clean value under relative spread shifts (percent) at the
    maturity rolled by each roll tenor: ``values[k, j]`` for ``shifts[k]`` and
    ``roll_dates[j]``, laid out as the all-in-one run's scenario vectors."""
    shifts: np.ndarray
    roll_dates: Tuple[_dt.date, ...]
    values: np.ndarray

    def to_frame(self) -> Any:
        """A tidy ``pandas.DataFrame`` with columns ``shift``, ``roll_date``, ``value``."""
        k, j = self.values.shape
        return _frame({"shift": np.repeat(self.shifts, j), "roll_date": list(self.roll_dates) * k,
                       "value": self.values.reshape(-1)})

    def to_dict(self) -> Dict[float, Dict[_dt.date, float]]:
        """``{shift: {roll date: value}}``."""
        return {float(x): dict(zip(self.roll_dates, row.tolist())) for x, row in zip(self.shifts, self.values)}

    def __repr__(self) -> str:
        return (f"Scenarios({len(self.shifts)} shifts x {len(self.roll_dates)} roll dates)")


@dataclasses.dataclass(frozen=True, eq=False)
class Risk:
    """Every risk measure of one trade, in currency with the side's sign
    unless said otherwise: what :meth:`CDS.risk` gives.

    With P0, Pc0 the dirty and clean prices per unit notional (the protection
    buyer's) on the given curves, N the notional, s = -1 for the buyer and +1
    for the seller, R the credit curve's recovery, and every bumped curve
    rebuilt from the curves' own quotes exactly as the all-in-one run builds
    its curves:

    - ``dirty``, ``clean``, ``accrued``: -P0·N·s, -Pc0·N·s, (Pc0 - P0)·N;
    - ``cs01``: (P0 - P with every spread + 1bp)·N·s; ``dv01``: (P0 - P with
      every rate + 1bp and the credit curve rebuilt on it)·N·s; these five
      are the all-in-one run's headline entries, bit for bit;
    - ``bucketed_cs01`` / ``bucketed_dv01``: the same with one quote (one rate
      instrument) bumped at a time, labelled by its date;
    - ``rec01``: (P0 - P with the credit curve and the price at R + 0.01)·N·s
      (NaN where R + 0.01 reaches 1);
    - ``jtd``: what the side gains if the name defaults now: for the buyer
      (1 - R)·N - accrued - dirty, for the seller the negative;
    - ``theta``: the dirty value one business day later on the contract's
      calendar (Friday to Monday; both curves rebuilt from the same quotes
      and dates), plus the coupon cash paid or received in between, minus
      ``dirty``: a coupon that leaves the value comes back as cash, so
      crossing a coupon date moves theta by about a day of coupon;
    - ``carry``: the coupon accrued over those days, with the side's sign;
      ``roll_down``: ``theta`` minus ``carry``; ``clean_theta``: the clean
      value one business day later minus ``clean``, for desks that mark clean;
    - ``quoted_spread``: the flat spread whose :func:`points_upfront` (on the
      trade's terms at the credit curve's recovery) is the trade's clean unit
      price; ``quoted_cs01``: (U(S + 1bp) - U(S))·N for the buyer (negated
      for the seller), U the points upfront at the quoted spread S;
    - ``cs01_gamma``: the value with every quote 1bp up plus the value with
      every quote 1bp down, less twice the value (per bp²); ``cs10``: the
      value change with every quote 10bp up; ``spread_shifts``: ``{factor:
      value change}`` with every quote times 0.5, 1.5 and 2;
    - ``rpv01``: the risky annuity (the dirty premium leg per unit of
      coupon) times N; ``default_probability``: from today to maturity;
      ``expected_loss``: (1 - R)·``default_probability``·N, the protection's
      undiscounted expected loss; ``par_spread``: the coupon (decimal) at
      which the trade's clean value is zero;
    - ``premium_strip``: (Q at 100bp - Q at 101bp)·s from today to each quote
      end date, per unit notional; ``par_spreads``: from the accrual start to
      each par date; ``scenarios``: the clean value at each shift (percent)
      and each rolled maturity, as the all-in-one run lays them out.

    One field per entry of :data:`MEASURES` (a test holds them in step),
    plus the all-in-one run's premium strip, par spreads and scenarios.
    ``unavailable`` maps each measure that is NaN because its curve or quote
    could not be built to the reason (no quoted spread in [0, 10] gives a
    deep upfront, say)."""
    dirty: float
    clean: float
    accrued: float
    cs01: float
    dv01: float
    bucketed_cs01: Buckets
    bucketed_dv01: Buckets
    rec01: float
    jtd: float
    theta: float
    premium_strip: Buckets
    par_spreads: Buckets
    scenarios: Scenarios
    carry: float = float("nan")
    roll_down: float = float("nan")
    clean_theta: float = float("nan")
    quoted_spread: float = float("nan")
    quoted_cs01: float = float("nan")
    cs01_gamma: float = float("nan")
    cs10: float = float("nan")
    rpv01: float = float("nan")
    expected_loss: float = float("nan")
    default_probability: float = float("nan")
    par_spread: float = float("nan")
    spread_shifts: Optional[Dict[float, float]] = None
    unavailable: Optional[Dict[str, str]] = None

    _SCALARS = tuple(m.name for m in MEASURES if m.shape == "scalar")

    def to_dict(self) -> Dict[str, Any]:
        """Plain values: floats, ``{date: value}`` for the bucketed results,
        ``{factor: value}`` for the spread shifts and ``{shift: {roll date:
        value}}`` for the scenarios."""
        out: Dict[str, Any] = {name: getattr(self, name) for name in self._SCALARS}
        for name in ("bucketed_cs01", "bucketed_dv01", "premium_strip", "par_spreads", "scenarios"):
            out[name] = getattr(self, name).to_dict()
        out["spread_shifts"] = dict(self.spread_shifts or {})
        return out

    def to_frame(self) -> Any:
        """The bucketed results in one tidy ``pandas.DataFrame``: columns
        ``measure``, ``date``, ``value``."""
        parts = (self.bucketed_cs01, self.bucketed_dv01, self.premium_strip, self.par_spreads)
        return _frame({"measure": [b.name for b in parts for _ in b.dates],
                       "date": [d for b in parts for d in b.dates],
                       "value": np.concatenate([b.values for b in parts])})

    def __repr__(self) -> str:
        shown = ", ".join(f"{name}={getattr(self, name):.6g}" for name in self._SCALARS)
        return f"Risk({shown}, {len(self.bucketed_cs01)} + {len(self.bucketed_dv01)} buckets)"

    def _repr_html_(self) -> str:
        return _html.risk(self)


def _dates_or_tenors(items: Any, name: str) -> List[Any]:
    if isinstance(items, (str, bytes)) or is_one(items) or not hasattr(items, "__iter__"):
        raise TypeError(f"{name}: expected a sequence of tenors or dates, got {items!r}")
    out = []
    for i, item in enumerate(items):
        # A tenor goes to the engine, which names a bad letter; any other text must be an ISO date.
        if is_tenor(item):
            out.append(_engine.DateOrTenor(tenor=item))
        else:
            out.append(_engine.DateOrTenor(date=to_day(item, f"{name}[{i}]")))
    return out


def _from_engine(native: Any, shifts: np.ndarray, rate_curve: RateCurve, credit_curve: CreditCurve) -> Risk:
    """The engine's result as a Risk, its buckets labelled by the curves' dates."""
    return Risk(
        bucketed_cs01=Buckets("bucketed_cs01", credit_curve.maturities, native.bucketed_cs01),
        bucketed_dv01=Buckets("bucketed_dv01", rate_curve.maturities, native.bucketed_dv01, rate_curve.tenors),
        premium_strip=Buckets("premium_strip", to_dates(native.premium_strip_dates), native.premium_strip),
        par_spreads=Buckets("par_spreads", to_dates(native.par_spread_dates), native.par_spreads),
        scenarios=Scenarios(np.asarray(shifts, dtype=float), to_dates(native.roll_dates), native.scenarios),
        spread_shifts=dict(zip(SPREAD_FACTORS, native.spread_shifts.tolist())),
        unavailable=native.unavailable,
        **{name: getattr(native, name) for name in Risk._SCALARS},
    )
