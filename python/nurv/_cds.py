"""A single-name CDS contract, its value and its risk on built curves."""
import datetime as _dt
from typing import Any, Literal, NamedTuple, Optional, Sequence

from nurv import _engine, _html, _stddates
from nurv._curves import CreditCurve, RateCurve, _Frozen
from nurv._checks import COUPON_BPS, check, check_notional, to_precision, to_side, to_threads
from nurv._dates import DateLike, to_date, to_day, to_finite, to_float, to_floats
from nurv._errors import InvalidArgumentError, require
from nurv._risk import DateOrTenor, Risk, _dates_or_tenors
from nurv._risk import _from_engine as _risk_from_engine
from nurv._stddates import CalendarLike

__all__ = ["CDS", "Valuation", "Side"]

#: The sides a type checker lets through, protection bought or sold.
Side = Literal["buy", "sell"]

_SIDES = {"buy": True, "sell": False}


class Valuation(NamedTuple):
    """A contract's value in currency, with the side's sign: what the all-in-one
    run's headline entries 0-2 hold.

    ``dirty`` and ``clean`` are the side's value of the contract (positive when
    it is an asset to the side); ``accrued`` the premium accrued to the step-in
    date, carried without the side's sign."""
    dirty: float
    clean: float
    accrued: float

    def to_dict(self) -> dict:
        """The fields as a plain dict."""
        return {"dirty": self.dirty, "clean": self.clean, "accrued": self.accrued}

    def _repr_html_(self) -> str:
        return _html.valuation(self)


_new_valuation = tuple.__new__


class CDS(_Frozen):
    """A single-name CDS: protection to ``maturity``, premium accruing from
    ``accrual_start`` at ``coupon_bps`` basis points a year (0 to 100000) on
    ``notional`` (a positive amount), bought (``side="buy"``, the protection
    buyer) or sold (``"sell"``); either in any case, kept as lower case.

    Valued with the system's contract conventions (step-in today + 1D, cash
    settlement today + 3D modified following, Act/360 quarterly premium with a
    front stub, accrual paid on default) where today is the curves' value date;
    values are as of the cash settlement (``CreditCurve.cash_settle_date``),
    the date the library's pricing calls its value date.
    """
    __slots__ = ("_native", "_side")
    _native: Any
    _side: Side

    def __init__(self, maturity: DateLike, *, accrual_start: DateLike, coupon_bps: float, notional: float,
                 side: Side = "buy") -> None:
        end = to_day(maturity, "maturity")
        start = to_day(accrual_start, "accrual_start")
        if end < start:
            raise InvalidArgumentError(f"maturity: {to_date(end).isoformat()} is before the accrual start "
                                       f"{to_date(start).isoformat()}")
        coupon = to_finite(coupon_bps, "coupon_bps")
        check(coupon, "coupon_bps", COUPON_BPS)
        amount = check_notional(to_float(notional, "notional"))
        side = to_side(side)  # type: ignore[assignment]
        object.__setattr__(self, "_native", _engine.Cds(end, start, coupon, amount, _SIDES[side]))
        object.__setattr__(self, "_side", side)

    @property
    def maturity(self) -> _dt.date:
        """The protection's end date."""
        return to_date(self._native.maturity)

    @property
    def accrual_start(self) -> _dt.date:
        """The date the premium accrues from."""
        return to_date(self._native.accrual_start)

    @property
    def coupon_bps(self) -> float:
        """The running premium in basis points a year."""
        return self._native.coupon_bps

    @property
    def notional(self) -> float:
        """The contract's notional, in currency."""
        return self._native.notional

    @property
    def side(self) -> Side:
        """``"buy"`` (protection buyer) or ``"sell"``."""
        return self._side

    def value(self, rate_curve: RateCurve, credit_curve: CreditCurve, *,
              precision: Literal["exact", "fast"] = "exact") -> Valuation:
        """The contract's dirty, clean and accrued value on built curves (the
        credit curve's recovery, as asked, prices the protection).

        ``precision="exact"`` (the default) computes as the all-in-one runs
        do, bit for bit; ``"fast"`` prices dirty and clean in one pass over
        the curves' points and the coupon dates, agreeing to 1e-12 relative
        (the curves keep what the pass reads, so later fast prices on them
        are cheaper still).

        Raises ``PricingError`` when the library cannot price the contract
        or the value is no finite number (a notional too large for it), and
        ``InvalidArgumentError`` for a precision that is neither."""
        fast = to_precision(precision) == "fast"
        try:
            return _new_valuation(Valuation, _value(self._native, rate_curve._native, credit_curve._native, fast))
        except (AttributeError, TypeError):
            _require_curves(rate_curve, credit_curve)
            raise

    def risk(self, rate_curve: RateCurve, credit_curve: CreditCurve, *, scenario_shifts: Sequence[float] = (),
             roll_tenors: Sequence[DateOrTenor] = (), par_tenors: Sequence[DateOrTenor] = (),
             threads: int = 1, precision: Literal["exact", "fast"] = "exact") -> Risk:
        """Every risk measure of this trade on built curves, in one call.

        Every bumped curve is rebuilt from the curves' own quotes exactly as
        the all-in-one run builds its curves; :class:`Risk` defines each
        measure.  ``scenario_shifts`` (relative spread shifts in percent) and
        ``roll_tenors`` (signed tenors such as "-1Y", or dates) lay out
        ``scenarios``; ``par_tenors`` (tenors from today, or dates) gives the
        dates of ``par_spreads``.  Tenor dates roll by the credit curve's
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
        and ``unavailable`` says why.  Raises ``CurveBuildError`` (naming the
        measure) when a bumped curve of the others cannot be built, ``PricingError`` (naming it) when a measure is no finite number,
        ``ValueError`` naming the argument for bad input (a par date before the
        protection start, the later of the accrual start and the step-in date,
        among them).
        """
        threads = to_threads(threads)
        fast = to_precision(precision) == "fast"
        _require_curves(rate_curve, credit_curve)
        shifts = to_floats(scenario_shifts, "scenario_shifts")
        native = _engine.risk(self._native, rate_curve._native, credit_curve._native, shifts,
                              _dates_or_tenors(roll_tenors, "roll_tenors"),
                              _dates_or_tenors(par_tenors, "par_tenors"), threads, fast)
        return _risk_from_engine(native, shifts, rate_curve, credit_curve)

    @classmethod
    def standard(cls, trade_date: DateLike, tenor: str = "5Y", *, coupon_bps: float = 100.0,
                 notional: float = 10_000_000.0, side: Side = "buy",
                 calendar: Optional[CalendarLike] = None) -> "CDS":
        """A standard contract traded on ``trade_date``: maturity
        :func:`standard_maturity` of ``tenor`` (not adjusted), premium accruing
        from :func:`accrual_start` on ``calendar`` (default weekends only); price
        it on curves whose value date is the trade date."""
        return cls(_stddates.standard_maturity(trade_date, tenor),
                   accrual_start=_stddates.accrual_start(trade_date, calendar=calendar), coupon_bps=coupon_bps,
                   notional=notional, side=side)

    def to_dict(self) -> dict:
        """The contract's terms as a plain dict (the constructor's keywords)."""
        return {"maturity": self.maturity, "accrual_start": self.accrual_start, "coupon_bps": self.coupon_bps,
                "notional": self.notional, "side": self.side}

    def __reduce__(self) -> tuple:
        return (_cds, (self.maturity.isoformat(), self.accrual_start.isoformat(), self.coupon_bps, self.notional,
                       self.side))

    def __eq__(self, other: object) -> bool:
        return isinstance(other, CDS) and self.to_dict() == other.to_dict()

    def __hash__(self) -> int:
        return hash(tuple(self.to_dict().values()))

    def __repr__(self) -> str:
        return (f"CDS({self.maturity.isoformat()}, accrual_start={self.accrual_start.isoformat()}, "
                f"coupon_bps={self.coupon_bps!r}, notional={self.notional!r}, side={self.side!r})")


_value = _engine.value


def _require_curves(rate_curve: Any, credit_curve: Any) -> None:
    require(rate_curve, RateCurve, "rate_curve")
    require(credit_curve, CreditCurve, "credit_curve")


def _cds(maturity: str, accrual_start: str, coupon_bps: float, notional: float, side: str) -> CDS:
    return CDS(maturity, accrual_start=accrual_start, coupon_bps=coupon_bps, notional=notional, side=side)
