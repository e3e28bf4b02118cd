"""Risk measures, the quoting convention and standard contract dates.

Every measure is a composition of the library's curve builders and price with
the all-in-one run's conventions (see :meth:`CDS.risk`), so a number here is
reproducible to the bit by anyone who composes the same routines.  Every call
releases the GIL while the library computes.
"""
import dataclasses
import datetime as _dt
from typing import Any, Dict, Iterator, List, Literal, Mapping, NamedTuple, Optional, Sequence, Tuple, Type, Union, overload

import numpy as np

from nurv import _engine, _html
from nurv._calendar import Calendar, calendar_of
from nurv._cds import CDS, Side
from nurv._checks import (COUPON_BPS, MAX_THREADS, QUOTED_SPREAD, Bounds, check, check_all, to_count, to_precision,
                          to_threads)
from nurv._curves import CreditCurve, RateCurve
from nurv._dates import DateLike, is_one, is_tenor, to_date, to_dates, to_day, to_float, to_floats
from nurv._errors import require

__all__ = ["Risk", "Buckets", "Scenarios", "MeasureInfo", "MEASURES", "points_upfront", "quoted_spread",
           "imm_dates", "standard_maturity", "accrual_start", "step_in_date", "cash_settle_date"]


class MeasureInfo(NamedTuple):
    """One entry of the engine's measure table: what ``CDS.risk``,
    ``value_book``, the command line and the plots read."""
    name: str
    shape: str  # "scalar", "bucketed" (one value per quote or instrument) or "scenarios"
    needs: Tuple[str, ...]  # the curves it is priced on beyond the base curves
    unit: str
    doc: str
    columns: Tuple[str, ...]  # its columns in a book's values (none for bucketed ones)


#: Every per-trade measure, in the engine's order.
MEASURES: Tuple[MeasureInfo, ...] = tuple(
    MeasureInfo(row["name"], row["shape"], tuple(row["needs"]), row["unit"], row["doc"], tuple(row["columns"]))
    for row in _engine.measure_table())
_BY_NAME = {m.name: m for m in MEASURES}
#: The spread scenarios' factors, read off the table's column names.
SPREAD_FACTORS: Tuple[float, ...] = tuple(float(c.rsplit("_x", 1)[1]) for c in _BY_NAME["spread_shifts"].columns)

DateOrTenor = Union[str, DateLike]
CalendarLike = Union[Calendar, str]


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


def _dates_or_tenors(items: Any, name: str) -> list:
    if isinstance(items, (str, bytes)) or is_one(items) or not hasattr(items, "__iter__"):
        raise TypeError(f"{name}: expected a sequence of tenors or dates, got {items!r}")
    out = []
    for i, item in enumerate(items):
        # A tenor goes to the engine, which names a bad letter; any other text must be an ISO date.
        if is_tenor(item):
            out.append((item, 0))
        else:
            out.append(("", to_day(item, f"{name}[{i}]")))
    return out


def risk(cds: CDS, rate_curve: RateCurve, credit_curve: CreditCurve, *,
         scenario_shifts: Sequence[float] = (), roll_tenors: Sequence[DateOrTenor] = (),
         par_tenors: Sequence[DateOrTenor] = (), threads: int = 1,
         precision: Literal["exact", "fast"] = "exact") -> Risk:
    """Every risk measure of one trade on built curves, in one call
    (``cds.risk(rate_curve, credit_curve, ...)``).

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
      each of ``par_tenors`` (tenors from today, or dates); ``scenarios``: the
      clean value at each shift (percent) and each maturity rolled by
      ``roll_tenors`` (signed tenors such as "-1Y", or dates), as the
      all-in-one run lays them out.  Tenor dates roll by the credit curve's
      conventions (``maturity_bad_day`` on ``contract_calendar``): by default
      not at all, as standard maturities are not, so the "0D" roll is the
      trade's maturity and its zero-shift cell is ``clean``; under
      "all-in-one" modified following, as that run rolls them.

    The bumped curves are independent of each other; ``threads`` > 1 builds
    up to that many at once (the numbers do not depend on it); at most
    ``nurv._checks.MAX_THREADS`` (1024).

    ``precision="fast"`` prices every value and bumped price by the one-pass
    walk of ``CDS.value(precision="fast")`` (each price within 1e-12
    relative of the exact one; the par spreads, the quoted spreads and the
    next day's prices of ``theta`` stay the library's); the default
    ``"exact"`` is the all-in-one run's arithmetic, bit for bit.

    A measure from ``carry`` on whose curve or quote cannot be built is NaN
    and ``unavailable`` says why (no quoted spread in [0, 10] gives a deep
    upfront, say).  Raises ``CurveBuildError`` (naming the measure) when a
    bumped curve of the others cannot be built, ``PricingError`` (naming it) when a measure is no finite number,
    ``ValueError`` naming the argument for bad input (a par date before the
    protection start, the later of the accrual start and the step-in date,
    among them).
    """
    require(cds, CDS, "cds")
    threads = to_threads(threads)
    fast = to_precision(precision) == "fast"
    require(rate_curve, RateCurve, "rate_curve")
    require(credit_curve, CreditCurve, "credit_curve")
    shifts = to_floats(scenario_shifts, "scenario_shifts")
    native = _engine.risk(cds._native, rate_curve._native, credit_curve._native, shifts,
                          _dates_or_tenors(roll_tenors, "roll_tenors"), _dates_or_tenors(par_tenors, "par_tenors"),
                          threads, fast)
    tenors = rate_curve.tenors

    def buckets(name: str, values: np.ndarray, days: Any) -> Buckets:
        return Buckets(name, to_dates(days), values)

    return Risk(
        bucketed_cs01=Buckets("bucketed_cs01", credit_curve.maturities, native["bucketed_cs01"]),
        bucketed_dv01=Buckets("bucketed_dv01", rate_curve.maturities, native["bucketed_dv01"], tenors),
        premium_strip=buckets("premium_strip", native["premium_strip"], native["premium_strip_dates"]),
        par_spreads=buckets("par_spreads", native["par_spreads"], native["par_spread_dates"]),
        scenarios=Scenarios(np.asarray(shifts, dtype=float), to_dates(native["roll_dates"]), native["scenarios"]),
        spread_shifts=dict(zip(SPREAD_FACTORS, native["spread_shifts"].tolist())),
        unavailable={m: why for m, why in native["unavailable"]},
        **{name: native[name] for name in Risk._SCALARS},
    )


def standard_cds(cls: Type[CDS], trade_date: DateLike, tenor: str = "5Y", *, coupon_bps: float = 100.0,
                 notional: float = 10_000_000.0, side: Side = "buy", calendar: Optional[CalendarLike] = None) -> CDS:
    """A standard contract traded on ``trade_date``: maturity
    :func:`standard_maturity` of ``tenor`` (not adjusted), premium accruing
    from :func:`accrual_start` on ``calendar`` (default weekends only); price
    it on curves whose value date is the trade date."""
    return cls(standard_maturity(trade_date, tenor), accrual_start=accrual_start(trade_date, calendar=calendar),
               coupon_bps=coupon_bps, notional=notional, side=side)


# help(CDS.risk) and help(CDS.standard) read the definitions given here.
CDS.risk.__doc__ = risk.__doc__
CDS.standard.__func__.__doc__ = standard_cds.__doc__  # type: ignore[attr-defined]


def _quote_inputs(values: Any, name: str) -> Tuple[np.ndarray, bool]:
    if np.ndim(values) == 0:
        return np.array([to_float(values, name)], dtype=np.float64), True
    return np.ascontiguousarray(to_floats(np.ravel(np.asarray(values, dtype=object)), name), dtype=np.float64), False


def _quote(call: Any, values: Any, name: str, bounds: Optional[Bounds], maturity: DateLike,
           accrual_start: DateLike, coupon_bps: float, rate_curve: RateCurve, recovery: float) -> Any:
    require(rate_curve, RateCurve, "rate_curve")
    inputs, one = _quote_inputs(values, name)
    if bounds is not None:
        if one:
            check(float(inputs[0]), name, bounds)
        else:
            check_all(inputs, name, bounds)
    coupon = check(to_float(coupon_bps, "coupon_bps"), "coupon_bps", COUPON_BPS)
    out = call(inputs, rate_curve._native, to_day(maturity, "maturity"), to_day(accrual_start, "accrual_start"),
               coupon, to_float(recovery, "recovery"))
    return float(out[0]) if one else out.reshape(np.shape(values))


@overload
def points_upfront(spread: float, *, maturity: DateLike, accrual_start: DateLike, coupon_bps: float,
                   rate_curve: RateCurve, recovery: float = 0.4) -> float: ...
@overload
def points_upfront(spread: Sequence[float], *, maturity: DateLike, accrual_start: DateLike, coupon_bps: float,
                   rate_curve: RateCurve, recovery: float = 0.4) -> np.ndarray: ...


def points_upfront(spread: Any, *, maturity: DateLike, accrual_start: DateLike, coupon_bps: float,
                   rate_curve: RateCurve, recovery: float = 0.4) -> Any:
    """Points upfront of a quoted spread (decimal): the contract's clean price
    per unit notional, protection buyer's view, as of the cash-settlement date,
    on the flat credit curve of that spread.

    The flat curve is the credit-curve bootstrap of the one contract from
    ``accrual_start`` to ``maturity`` quoted at ``spread``, at the quoting
    ``recovery`` (no recovery retry).  A float for one spread, a numpy array
    for many.  A spread outside [0, 10] (the range :func:`quoted_spread`
    inverts), a coupon outside [0, 100000] bp or a recovery outside [0, 1)
    raises ``InvalidArgumentError``; a spread whose flat curve the bootstrap
    cannot fit (a long contract at a high recovery and a spread near 10)
    ``CurveBuildError``."""
    return _quote(_engine.points_upfront, spread, "spread", QUOTED_SPREAD, maturity, accrual_start, coupon_bps,
                  rate_curve, recovery)


@overload
def quoted_spread(upfront: float, *, maturity: DateLike, accrual_start: DateLike, coupon_bps: float,
                  rate_curve: RateCurve, recovery: float = 0.4) -> float: ...
@overload
def quoted_spread(upfront: Sequence[float], *, maturity: DateLike, accrual_start: DateLike, coupon_bps: float,
                  rate_curve: RateCurve, recovery: float = 0.4) -> np.ndarray: ...


def quoted_spread(upfront: Any, *, maturity: DateLike, accrual_start: DateLike, coupon_bps: float,
                  rate_curve: RateCurve, recovery: float = 0.4) -> Any:
    """The quoted spread S >= 0 whose :func:`points_upfront` is ``upfront``
    (per unit notional), found by the library's Brent root finder between 0
    and 10 starting from the coupon (up to the highest spread below 10 whose
    flat curve can be bootstrapped, where 10 has none).

    An upfront outside the closed interval between the upfronts of spreads 0
    and 10 (or that highest spread) raises ``InvalidArgumentError`` saying so."""
    return _quote(_engine.quoted_spread, upfront, "upfront", None, maturity, accrual_start, coupon_bps, rate_curve,
                  recovery)


def imm_dates(start: DateLike, end: DateLike, *, calendar: Optional[CalendarLike] = None) -> Tuple[_dt.date, ...]:
    """Every IMM date (20 March, June, September, December) from ``start`` to
    ``end``, both included, not adjusted (on any ``calendar``)."""
    calendar_of(calendar)
    return to_dates(_engine.imm_dates(to_day(start, "start"), to_day(end, "end")))


def accrual_start(trade_date: DateLike, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """The standard accrual start of a trade: the latest IMM date, adjusted
    following on ``calendar`` (default weekends only), that falls on or before
    ``trade_date`` + 1 day (the step-in).  A roll date on a weekend or holiday
    starts accruing on the business day after it, so a trade the day before
    that business day accrues from the previous roll."""
    return _accrual_start(trade_date, calendar, "contract")


def step_in_date(trade_date: DateLike, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """``trade_date`` + 1 calendar day, not adjusted (on any ``calendar``)."""
    calendar_of(calendar)
    return to_date(_engine.step_in_date(to_day(trade_date, "trade_date")))


def cash_settle_date(trade_date: DateLike, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """``trade_date`` + 3 business days on ``calendar`` (default weekends only)."""
    return _cash_settle_date(trade_date, calendar, "contract")


# The all-in-one run's rules (weekends only, whatever the calendar): the
# latest IMM date on or before trade_date + 1, then adjusted; trade_date + 3
# calendar days, modified following.
def _accrual_start(trade_date: DateLike, calendar: Optional[CalendarLike], rules: str) -> _dt.date:
    return to_date(_engine.accrual_start(to_day(trade_date, "trade_date"), calendar_of(calendar)._native, rules))


def _cash_settle_date(trade_date: DateLike, calendar: Optional[CalendarLike], rules: str) -> _dt.date:
    return to_date(_engine.cash_settle_date(to_day(trade_date, "trade_date"), calendar_of(calendar)._native, rules))


def standard_maturity(trade_date: DateLike, tenor: str, *, calendar: Optional[CalendarLike] = None) -> _dt.date:
    """The standard maturity of ``tenor`` ("6M", "1Y", "5Y", "10Y", ...) on
    ``trade_date``, semi-annual roll: from 20 December of the trade year when
    the trade is on or after 20 September, from 20 June when on or after 20
    March, else from 20 December of the previous year; not adjusted (on any
    ``calendar``)."""
    calendar_of(calendar)
    if not isinstance(tenor, str):
        raise TypeError(f"tenor: expected a tenor text such as '5Y', got {type(tenor).__name__} {tenor!r}")
    return to_date(_engine.standard_maturity(to_day(trade_date, "trade_date"), tenor))
