"""Rate and credit curves: bootstrapped once, queried and shared many times.

Both classes are immutable and safe to share between threads; every query
releases the GIL while the library computes.  They pickle as their inputs and
are rebuilt on load, so they travel to worker processes.  Unpickle only data
you trust: loading a pickle runs whatever code it names.
"""
import datetime as _dt
import logging
from typing import Any, List, Literal, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy as np

from nurv import _engine, _html
from nurv import _conventions
from nurv._checks import RATE, SPREAD, Default, check_all, to_count
from nurv._conventions import Conventions
from nurv._dates import (DateLike, is_one, is_tenor, to_date, to_dates, to_day, to_day_list, to_days,
                         to_finite, to_floats)
from nurv._errors import CurveBuildError, InvalidArgumentError, RecoveryFallbackWarning, require, warn_caller

__all__ = ["RateCurve", "CreditCurve", "CurvePoint"]

logger = logging.getLogger("nurv")

# Many dates; a str is one date, never a sequence of them.
Dates = Union[List[DateLike], Tuple[DateLike, ...], np.ndarray]
#: What a credit curve does when it is built at a lower recovery than asked.
RecoveryFallback = Literal["warn", "error", "allow"]
_FALLBACKS = ("warn", "error", "allow")


def check_fallback(policy: Any, name: str = "recovery_fallback") -> str:
    if not isinstance(policy, str) or policy not in _FALLBACKS:
        raise InvalidArgumentError(f"{name}: {policy!r} is not one of 'warn', 'error', 'allow'")
    return policy


def fallback_note(native: Any) -> str:
    """What a fallen-back curve was built with (its warning's text)."""
    return f"no curve at recovery {native.recovery!r}; built with {native.recovery_used!r}"


def fallback_refused(native: Any) -> str:
    """Why a fallen-back curve is refused; the book's engine says the same."""
    return (f"no curve at recovery {native.recovery!r}; it would be built with "
            f"{native.recovery_used!r}, which recovery_fallback='error' refuses")


class CurvePoint(NamedTuple):
    """One point of a bootstrapped curve: its date and its rate.  On a rate
    curve, the zero rate to the date, annually compounded ACT/365F; on a
    credit curve, the hazard rate (continuous, ACT/365F) of the segment that
    ends at the date, the one its quote determined: ``hazard_rate(date)``."""
    date: _dt.date
    rate: float

    def to_dict(self) -> dict:
        """The point as a plain dict."""
        return {"date": self.date, "rate": self.rate}


def _points(native: Any) -> Tuple[CurvePoint, ...]:
    dates, rates = native.points()
    return tuple(CurvePoint(d, r) for d, r in zip(to_dates(dates), rates))


def _query(one: Any, many: Any, dates: Any, name: str) -> Any:
    if is_one(dates):
        return one(to_day(dates, name))
    return many(to_days(dates, name))


def _rates(rates: Any) -> list:
    return check_all(to_floats(rates, "rates"), "rates", RATE)


def _spreads(spreads: Any) -> list:
    return check_all(to_floats(spreads, "spreads"), "spreads", SPREAD)


_DEPOSITS = Default(6)
_DERIVED = -1  # the engine derives the deposits from the maturities


class _Frozen:
    __slots__ = ()

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable; build a new one (e.g. with_...)")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")


def _is_tenors(items: Any) -> bool:
    return len(items) > 0 and all(is_tenor(m) for m in items)


def _standard_maturities(today: int, tenors: Any) -> List[int]:
    """The standard maturities of the tenors for a trade on today, a refusal
    naming the entry."""
    days = []
    for i, tenor in enumerate(tenors):
        try:
            days.append(_engine.standard_maturity(today, str(tenor)))
        except InvalidArgumentError as e:
            text = str(e)
            problem = text[len("tenor: "):] if text.startswith("tenor: ") else text
            raise InvalidArgumentError(f"maturities[{i}]: {problem}") from None
    return days


def _sequence(items: Any, name: str, what: str) -> Any:
    if isinstance(items, (str, bytes)) or not hasattr(items, "__iter__"):
        raise TypeError(f"{name}: expected a sequence of {what}, got {items!r}")
    return items if isinstance(items, np.ndarray) else list(items)


class RateCurve(_Frozen):
    """The interest-rate zero curve bootstrapped from deposits then swaps.

    ``rates`` are decimals (0.02 is 2%) within [-1, 1], one per instrument; ``maturities``
    are their maturity dates or, all of them, tenor texts (``"1M"``,
    ``"2Y"``).  ``conventions`` (a preset name or a ``Conventions``) say
    how the instruments pay and when they mature:

    - ``"EUR-IBOR"`` (the default) and ``"all-in-one"``: the first
      ``deposits`` (default 6) instruments are deposits, the rest annual
      30/360 swaps against 6M; tenors count from ``value_date``; spot lag
      2D, weekends only, modified following; the deposits and the first swap
      mature as given, later swaps are rolled, as the all-in-one run's rate
      curve is built.
    - ``"USD"``, ``"EUR"``, ``"GBP"``, ``"JPY"``, ``"CHF"``: overnight-index
      swaps; tenors count from the spot date; every instrument maturing
      within a year of spot pays once (so ``deposits`` follows from the
      maturities and need not be given), longer ones are annual swaps.

    The curve's time zero is the spot date.  The conventions' contract part
    is what credit curves built on this curve use unless given their own.

    Raises ``CurveBuildError`` when the quotes cannot be bootstrapped and
    ``ValueError``/``TypeError`` (naming the argument) for bad input.

    The queries take dates on or after the value date.
    """
    __slots__ = ("_native", "_conventions")
    _native: Any
    _conventions: Conventions

    def __init__(self, value_date: DateLike, rates: Sequence[float], maturities: Sequence[Any], *,
                 deposits: Optional[int] = None, conventions: Union[str, Conventions] = "EUR-IBOR") -> None:
        day = to_day(value_date, "value_date")
        quotes = _rates(rates)
        terms = _conventions.resolve(conventions)
        items = _sequence(maturities, "maturities", "dates or tenors")
        n = len(quotes)
        if deposits is None and terms.instruments == "ois":
            count = _DERIVED
        else:
            given = _DEPOSITS if deposits is None else deposits
            # An empty or mismatched ladder is the engine's to refuse, whatever deposits says.
            count = (to_count(given, "deposits", 1, n, f"pass deposits=, how many of the {n} rates are deposits")
                     if n and len(items) == n else 1)
        native_terms = _conventions.native(terms)
        if _is_tenors(items):
            native = _engine.RateCurve.from_tenors(day, quotes, [str(m) for m in items], count, native_terms)
        else:
            native = _engine.RateCurve.build(day, quotes, to_day_list(items, "maturities"), count, native_terms)
        self._set(native, terms)

    @classmethod
    def from_zero_rates(cls, value_date: DateLike, dates: Dates, rates: Sequence[float], *,
                        conventions: Union[str, Conventions] = "EUR-IBOR") -> "RateCurve":
        """A curve through continuously compounded ACT/365F zero rates from
        ``value_date`` (as ``zero_rate`` reports them) at ``dates``, strictly
        increasing and after it.  Between the dates the forward rate is flat
        (discount factors interpolate log-linearly), as on every curve of the
        library; beyond the last date the last forward continues.  The value
        date is the curve's time zero; ``conventions`` matter for the credit
        curves built on it (their contract terms)."""
        terms = _conventions.resolve(conventions)
        native = _engine.RateCurve.from_zero_rates(to_day(value_date, "value_date"), to_day_list(
            _sequence(dates, "dates", "dates"), "dates"), _rates(rates), _conventions.native(terms))
        return cls._wrap(native, terms)

    @classmethod
    def from_discount_factors(cls, value_date: DateLike, dates: Dates, discount_factors: Sequence[float], *,
                              conventions: Union[str, Conventions] = "EUR-IBOR") -> "RateCurve":
        """A curve through discount factors from ``value_date`` at ``dates``
        (strictly increasing, after it): ``from_zero_rates`` with the rates
        the factors imply, so each factor reads back at its date (to rounding)
        and factors in between interpolate log-linearly.  ``rates`` then
        holds those zero rates, which ``with_rates`` and the risk bumps move."""
        terms = _conventions.resolve(conventions)
        native = _engine.RateCurve.from_discount_factors(
            to_day(value_date, "value_date"), to_day_list(_sequence(dates, "dates", "dates"), "dates"),
            to_floats(discount_factors, "discount_factors"), _conventions.native(terms))
        return cls._wrap(native, terms)

    def _set(self, native: Any, terms: Conventions) -> None:
        object.__setattr__(self, "_native", native)
        object.__setattr__(self, "_conventions", terms)

    @classmethod
    def _wrap(cls, native: Any, terms: Conventions) -> "RateCurve":
        curve = cls.__new__(cls)
        curve._set(native, terms)
        return curve

    @property
    def conventions(self) -> Conventions:
        """The conventions the curve was built with."""
        return self._conventions

    @property
    def value_date(self) -> _dt.date:
        """The market's date, "today" for credit curves and prices on this curve."""
        return to_date(self._native.value_date)

    @property
    def spot_date(self) -> _dt.date:
        """The curve's time zero, the value date plus the spot lag, adjusted."""
        return to_date(self._native.spot_date)

    @property
    def rates(self) -> Tuple[float, ...]:
        """The quotes the curve was built from."""
        return tuple(self._native.rates)

    @property
    def maturities(self) -> Tuple[_dt.date, ...]:
        """The instruments' maturity dates as given (or as counted from the
        tenors: from the value date, or from spot under overnight-rate
        conventions); the dates of a curve through zero rates."""
        return to_dates(self._native.maturities)

    @property
    def tenors(self) -> Optional[Tuple[str, ...]]:
        """The tenor texts the curve was built from, or None for maturity dates."""
        tenors = self._native.tenors
        return tuple(tenors) if tenors else None

    @property
    def deposits(self) -> int:
        """How many of the instruments are deposits (single payments); 0 for
        a curve through zero rates or discount factors."""
        return self._native.deposits

    @property
    def points(self) -> Tuple[CurvePoint, ...]:
        """The bootstrapped curve's points."""
        return _points(self._native)

    @overload
    def discount(self, dates: DateLike) -> float: ...
    @overload
    def discount(self, dates: Dates) -> np.ndarray: ...

    def discount(self, dates: Union[DateLike, Dates]) -> Union[float, np.ndarray]:
        """Discount factor from the spot date to each date: a float for one
        date, a numpy array for many."""
        return _query(self._native.discount, self._native.discount_many, dates, "dates")

    @overload
    def zero_rate(self, dates: DateLike) -> float: ...
    @overload
    def zero_rate(self, dates: Dates) -> np.ndarray: ...

    def zero_rate(self, dates: Union[DateLike, Dates]) -> Union[float, np.ndarray]:
        """Continuously compounded ACT/365F zero rate from the spot date to
        each date: a float for one date, a numpy array for many."""
        return _query(self._native.zero_rate, self._native.zero_rate_many, dates, "dates")

    def with_rates(self, rates: Sequence[float]) -> "RateCurve":
        """The curve rebuilt from the same maturities with other rates (zero
        rates, for a curve through zero rates or discount factors)."""
        return RateCurve._wrap(self._native.with_rates(_rates(rates)), self._conventions)

    def with_value_date(self, value_date: DateLike) -> "RateCurve":
        """The curve rebuilt from the same quotes and maturity dates (kept,
        not recounted) with another value date."""
        return RateCurve._wrap(self._native.with_value_date(to_day(value_date, "value_date")), self._conventions)

    def _inputs(self) -> tuple:
        if self._native.is_zero_curve:
            return ("zero", self.value_date.isoformat(), list(self.rates),
                    [d.isoformat() for d in self.maturities], self._conventions)
        tenors = self.tenors
        maturities = list(tenors) if tenors else [d.isoformat() for d in self.maturities]
        return (self.value_date.isoformat(), list(self.rates), maturities, self.deposits, self._conventions)

    def __reduce__(self) -> tuple:
        return (_rate_curve, self._inputs())

    def __eq__(self, other: object) -> bool:
        return isinstance(other, RateCurve) and self._inputs() == other._inputs()

    def __hash__(self) -> int:
        return hash(tuple(tuple(x) if isinstance(x, list) else x for x in self._inputs()))

    def __repr__(self) -> str:
        n = len(self._native.rates)
        last = self.tenors[-1] if self.tenors else self.maturities[-1].isoformat()
        terms = f", conventions={self._conventions.name!r}"
        if self._native.is_zero_curve:
            return f"RateCurve(value_date={self.value_date.isoformat()}, {n} zero rates to {last}{terms})"
        return (f"RateCurve(value_date={self.value_date.isoformat()}, {self.deposits} deposits + "
                f"{n - self.deposits} swaps to {last}{terms})")

    def _repr_html_(self) -> str:
        return _html.rate_curve(self)


def _rate_curve(*inputs: Any) -> RateCurve:
    if inputs[0] == "zero":
        _, value_date, rates, dates, terms = inputs
        return RateCurve.from_zero_rates(value_date, dates, rates, conventions=terms)
    value_date, rates, maturities, deposits, terms = inputs
    return RateCurve(value_date, rates, maturities, deposits=deposits, conventions=terms)


class CreditCurve(_Frozen):
    """The hazard-rate credit curve bootstrapped from par CDS spreads.

    ``spreads`` are decimals (0.01 is 100bp) within [0, 1], the par spreads of contracts
    from ``effective_date`` to each of ``maturities``: dates (strictly
    increasing) or, all of them, tenors (``"6M"``, ``"5Y"``), which stand for
    the standard maturities of a contract traded on the value date
    (``standard_maturity``); ``recovery`` in [0, 1).  The contract terms are
    those of ``conventions`` (a preset name or a ``Conventions``), by default
    the rate curve's: step-in and cash settlement from today by their lags
    on the contract calendar, the premium's frequency and day count with a
    short front stub, accrual paid on default, where today is the rate
    curve's value date.  Prices and risk on the curve use the same terms.

    When the bootstrap fails, the recovery is lowered by 0.01 and tried
    again (down to 0, at most 100 attempts), as that run does; ``recovery_used``
    tells the rate the curve was built with, while ``recovery`` stays the rate
    asked for, which prices use (so par spreads then miss their quotes).
    ``recovery_fallback`` says what such a curve does: ``"warn"`` (default)
    warns with ``RecoveryFallbackWarning``, ``"error"`` raises
    ``CurveBuildError`` instead, ``"allow"`` is silent.  Curves derived with
    ``with_...`` and ``rebuilt_on`` keep the policy.  Raises
    ``CurveBuildError`` when no recovery works.

    The queries take dates on or after the value date; ``par_spread``
    maturities on or after the protection start (the later of the effective
    date and the step-in date).
    """
    __slots__ = ("_native", "_rate_curve", "_fallback", "_conventions")
    _native: Any
    _rate_curve: RateCurve
    _fallback: str
    _conventions: Conventions

    def __init__(self, rate_curve: RateCurve, spreads: Sequence[float], maturities: Union[Dates, Sequence[str]], *,
                 effective_date: DateLike, recovery: float = 0.4, recovery_fallback: RecoveryFallback = "warn",
                 conventions: Union[None, str, Conventions] = None) -> None:
        policy = check_fallback(recovery_fallback)
        native, terms = self._bootstrap(rate_curve, spreads, maturities, effective_date, recovery, conventions)
        self._init(native, rate_curve, policy=policy, terms=terms)

    @staticmethod
    def _bootstrap(rate_curve: RateCurve, spreads: Sequence[float], maturities: Any, effective_date: DateLike,
                   recovery: float, conventions: Union[None, str, Conventions] = None) -> Tuple[Any, Conventions]:
        require(rate_curve, RateCurve, "rate_curve")
        terms = rate_curve.conventions if conventions is None else _conventions.resolve(conventions)
        items = _sequence(maturities, "maturities", "dates or tenors")
        if _is_tenors(items):
            days = _standard_maturities(rate_curve._native.value_date, items)
        else:
            days = to_day_list(items, "maturities")
        native = _engine.CreditCurve.build(rate_curve._native, to_day(effective_date, "effective_date"),
                                           _spreads(spreads), days, to_finite(recovery, "recovery"),
                                           None if conventions is None else _conventions.native(terms))
        return native, terms

    @classmethod
    def _named(cls, name: str, rate_curve: RateCurve, spreads: Sequence[float], maturities: Dates, *,
               effective_date: DateLike, recovery: float, policy: str,
               conventions: Union[None, str, Conventions] = None) -> "CreditCurve":
        """The curve of a market's name: a fallback warning names it."""
        native, terms = cls._bootstrap(rate_curve, spreads, maturities, effective_date, recovery, conventions)
        return cls._wrap(native, rate_curve, name, policy, terms=terms)

    def _init(self, native: Any, rate_curve: RateCurve, name: Optional[str] = None,
              policy: str = "warn", warn: Optional[bool] = None, terms: Optional[Conventions] = None) -> None:
        if native.recovery_used != native.recovery:
            # Named where known, so that each name's fallback is a warning of its own.
            what = "credit curve" if name is None else f"credit curve {name!r}"
            if policy == "error":
                raise CurveBuildError(f"{what}: {fallback_refused(native)}")
            message = f"{what}: {fallback_note(native)}"
            logger.info("%s", message)
            logger.debug("library lines of the failed attempts:\n%s", native.fallback_log)
            loud = policy == "warn" if warn is None else warn
            if loud:
                warn_caller(RecoveryFallbackWarning(message))
        object.__setattr__(self, "_native", native)
        object.__setattr__(self, "_rate_curve", rate_curve)
        object.__setattr__(self, "_fallback", policy)
        object.__setattr__(self, "_conventions", rate_curve.conventions if terms is None else terms)

    @classmethod
    def _wrap(cls, native: Any, rate_curve: RateCurve, name: Optional[str] = None,
              policy: str = "warn", warn: Optional[bool] = None,
              terms: Optional[Conventions] = None) -> "CreditCurve":
        curve = cls.__new__(cls)
        curve._init(native, rate_curve, name, policy, warn, terms)
        return curve

    @property
    def rate_curve(self) -> RateCurve:
        """The rate curve the credit curve was bootstrapped on."""
        return self._rate_curve

    @property
    def conventions(self) -> Conventions:
        """The conventions whose contract terms the curve, and prices on it, use."""
        return self._conventions

    @property
    def step_in_date(self) -> _dt.date:
        """Today's contracts step in on this date (``step_in_lag`` from today)."""
        return to_date(self._native.step_in_date)

    @property
    def cash_settle_date(self) -> _dt.date:
        """Today's contracts settle on this date (``cash_settle_lag`` from
        today on the contract calendar): values on the curve are as of it."""
        return to_date(self._native.cash_settle_date)

    @property
    def value_date(self) -> _dt.date:
        """Today, the rate curve's value date."""
        return to_date(self._native.value_date)

    @property
    def effective_date(self) -> _dt.date:
        """The quoted contracts' start (protection and accrual)."""
        return to_date(self._native.effective_date)

    @property
    def spreads(self) -> Tuple[float, ...]:
        """The quoted par spreads."""
        return tuple(self._native.spreads)

    @property
    def maturities(self) -> Tuple[_dt.date, ...]:
        """The quoted contracts' end dates."""
        return to_dates(self._native.end_dates)

    @property
    def recovery(self) -> float:
        """The recovery rate asked for (and used by prices)."""
        return self._native.recovery

    @property
    def recovery_fallback(self) -> RecoveryFallback:
        """What the curve (and the curves derived from it) does when built at a
        lower recovery than asked: "warn", "error" or "allow"."""
        return self._fallback  # type: ignore[return-value]

    @property
    def recovery_used(self) -> float:
        """The recovery rate the curve was bootstrapped with (below ``recovery`` after a fallback)."""
        return self._native.recovery_used

    @property
    def points(self) -> Tuple[CurvePoint, ...]:
        """The bootstrapped curve's points (one per quote)."""
        return _points(self._native)

    @overload
    def survival(self, dates: DateLike) -> float: ...
    @overload
    def survival(self, dates: Dates) -> np.ndarray: ...

    def survival(self, dates: Union[DateLike, Dates]) -> Union[float, np.ndarray]:
        """Survival probability from today to each date."""
        return _query(self._native.survival, self._native.survival_many, dates, "dates")

    @overload
    def default_probability(self, dates: DateLike) -> float: ...
    @overload
    def default_probability(self, dates: Dates) -> np.ndarray: ...

    def default_probability(self, dates: Union[DateLike, Dates]) -> Union[float, np.ndarray]:
        """Probability of default from today to each date (1 - survival)."""
        return _query(self._native.default_probability, self._native.default_probability_many, dates, "dates")

    @overload
    def hazard_rate(self, dates: DateLike) -> float: ...
    @overload
    def hazard_rate(self, dates: Dates) -> np.ndarray: ...

    def hazard_rate(self, dates: Union[DateLike, Dates]) -> Union[float, np.ndarray]:
        """Forward hazard rate (continuous, ACT/365F) of the segment that ends
        on each date: constant on each (previous point, point], so at a point
        date the rate its quote determined, as ``points`` and the command
        line's curve table give it; from the day after, the next segment's."""
        return _query(self._native.hazard_rate, self._native.hazard_rate_many, dates, "dates")

    @overload
    def par_spread(self, maturities: DateLike) -> float: ...
    @overload
    def par_spread(self, maturities: Dates) -> np.ndarray: ...

    def par_spread(self, maturities: Union[DateLike, Dates]) -> Union[float, np.ndarray]:
        """Par spread (decimal) of a contract from the effective date to each
        maturity: the coupon at which its clean value at cash settlement is
        zero.  At a quoted maturity this is the quote."""
        if is_one(maturities):
            return float(self._native.par_spreads(to_days([maturities], "maturities"))[0])
        return self._native.par_spreads(to_days(maturities, "maturities"))

    def with_spreads(self, spreads: Sequence[float]) -> "CreditCurve":
        """The curve rebuilt on the same rate curve and dates with other spreads."""
        return CreditCurve._wrap(self._native.with_spreads(_spreads(spreads)), self._rate_curve,
                                 policy=self._fallback, terms=self._conventions)

    def with_recovery(self, recovery: float) -> "CreditCurve":
        """The curve rebuilt from the same quotes with another recovery."""
        return CreditCurve._wrap(self._native.with_recovery(to_finite(recovery, "recovery")), self._rate_curve,
                                 policy=self._fallback, terms=self._conventions)

    def rebuilt_on(self, rate_curve: RateCurve) -> "CreditCurve":
        """The curve rebuilt from the same quotes on another rate curve (whose
        value date becomes today), with the same contract terms."""
        require(rate_curve, RateCurve, "rate_curve")
        return CreditCurve._wrap(self._native.rebuilt_on(rate_curve._native), rate_curve, policy=self._fallback,
                                 terms=self._conventions)

    def _inputs(self) -> tuple:
        return (self._rate_curve, list(self.spreads), [d.isoformat() for d in self.maturities],
                self.effective_date.isoformat(), self.recovery, self._conventions)

    def __reduce__(self) -> tuple:
        return (_credit_curve, self._inputs() + (self._fallback,))

    def __eq__(self, other: object) -> bool:
        return isinstance(other, CreditCurve) and self._inputs() == other._inputs()

    def __hash__(self) -> int:
        r, s, m, e, rec, c = self._inputs()
        return hash((r, tuple(s), tuple(m), e, rec, c))

    def __repr__(self) -> str:
        used = "" if self.recovery_used == self.recovery else f", recovery_used={self.recovery_used!r}"
        return (f"CreditCurve(value_date={self.value_date.isoformat()}, {len(self._native.spreads)} spreads "
                f"to {self.maturities[-1].isoformat()}, recovery={self.recovery!r}{used})")

    def _repr_html_(self) -> str:
        return _html.credit_curve(self)


def _credit_curve(rate_curve: RateCurve, spreads: list, maturities: list, effective_date: str,
                  recovery: float, conventions: Optional[Conventions] = None,
                  recovery_fallback: RecoveryFallback = "warn") -> CreditCurve:
    return CreditCurve(rate_curve, spreads, maturities, effective_date=effective_date, recovery=recovery,
                       recovery_fallback=recovery_fallback, conventions=conventions)
