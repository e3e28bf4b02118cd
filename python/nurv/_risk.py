"""The risk result of one trade: ``Risk`` and the ``Buckets`` and ``Scenarios``
it holds, read from the engine's (``CDS.risk`` computes it and defines the
measures); and the roll and par dates it takes, tenors or dates."""
import dataclasses
import datetime as _dt
import re
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import numpy as np

from nurv import _engine, _html
from nurv._curves import CreditCurve, RateCurve
from nurv._dates import DateLike, is_one, to_dates, to_day
from nurv._measures import MEASURES, SPREAD_FACTORS

__all__ = ["Risk", "Buckets", "Scenarios"]

# What looks like a tenor goes to the engine, which names a bad letter; any
# other text must be an ISO date.
_TENOR = re.compile(r"[+-]?[0-9]+[A-Za-z]\Z")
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
    unless said otherwise (see :meth:`CDS.risk` for the definitions).

    One field per entry of :data:`MEASURES` (a test holds them in step),
    plus the all-in-one run's premium strip, par spreads and scenarios.
    ``unavailable`` maps each measure that is NaN because its curve or quote
    could not be built to the reason."""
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
        if isinstance(item, str) and _TENOR.match(item):
            out.append(_engine.DateOrTenor(tenor=item))
        else:
            out.append(_engine.DateOrTenor(date=to_day(item, f"{name}[{i}]")))
    return out


def _from_engine(native: Any, shifts: np.ndarray, rate_curve: RateCurve, credit_curve: CreditCurve) -> Risk:
    """The engine's result as a Risk, its buckets labelled by the curves' dates."""
    tenors = rate_curve.tenors

    def buckets(name: str, values: np.ndarray, days: Any) -> Buckets:
        return Buckets(name, to_dates(days), values)

    return Risk(
        bucketed_cs01=Buckets("bucketed_cs01", credit_curve.maturities, native.bucketed_cs01),
        bucketed_dv01=Buckets("bucketed_dv01", rate_curve.maturities, native.bucketed_dv01, tenors),
        premium_strip=buckets("premium_strip", native.premium_strip, native.premium_strip_dates),
        par_spreads=buckets("par_spreads", native.par_spreads, native.par_spread_dates),
        scenarios=Scenarios(np.asarray(shifts, dtype=float), to_dates(native.roll_dates), native.scenarios),
        spread_shifts=dict(zip(SPREAD_FACTORS, native.spread_shifts.tolist())),
        unavailable=native.unavailable,
        **{name: getattr(native, name) for name in Risk._SCALARS},
    )
