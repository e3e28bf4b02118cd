"""Market conventions, named: what a rate curve's instruments and a CDS
contract are built with.

A ``Conventions`` is a frozen record; ``conventions(name)`` gives a preset
and ``.replace(...)`` a variant of one.  Rate curves carry theirs; credit
curves take their contract's from the rate curve unless given, and prices
and risk on a credit curve use the credit curve's.
"""
import dataclasses
from typing import Any, Dict, Literal, Tuple, Union, get_args

from nurv import _engine
from nurv._errors import InvalidArgumentError

__all__ = ["Conventions", "conventions", "CONVENTIONS"]

# As a type checker sees the choices: a misspelt rule fails there, not at run time.
BadDay = Literal["following", "modified_following", "preceding", "none"]
Instruments = Literal["deposits_swaps", "ois"]
_BAD_DAYS: Tuple[str, ...] = get_args(BadDay)
_INSTRUMENTS: Tuple[str, ...] = get_args(Instruments)
_CALENDARS = ("rate_calendar", "contract_calendar")
# The library's name of the weekends-only calendar.
_WEEKENDS = ("weekends", "None")


def _calendar_to_native(value: Any, field: str) -> str:
    """The library's name of a calendar: weekends only, or a nurv.Calendar's
    (made from codes on first use, which reads the holidays package)."""
    if isinstance(value, str) and value == _WEEKENDS[0]:
        return _WEEKENDS[1]
    from nurv._calendar import calendar_of
    try:
        return str(calendar_of(value, field)._native.key)
    except InvalidArgumentError as e:
        text = str(e)
        problem = text[len("calendar: "):] if text.startswith("calendar: ") else text
        raise InvalidArgumentError(f"{field}: {problem}") from None


def _is_calendar(value: Any) -> bool:
    from nurv._calendar import Calendar  # which builds on the curves module
    return isinstance(value, Calendar)


def _calendar_from_native(name: str) -> str:
    return _WEEKENDS[0] if name.upper() == _WEEKENDS[1].upper() else name


@dataclasses.dataclass(frozen=True)
class Conventions:
    """The conventions of a rate curve's instruments and of the CDS contract.

    Rate curve:

    - ``instruments``: ``"deposits_swaps"`` (the first ``deposits``
      instruments are deposits, the rest swaps; tenors count from the value
      date; deposits and the first swap mature as given, later swaps roll by
      ``bad_day``) or ``"ois"`` (overnight-index swaps: every instrument
      maturing within a year of spot pays once, a simple rate from spot to
      maturity; longer ones pay ``fixed_frequency`` fixed against the
      compounded overnight rate; tenors count from spot; maturities roll by
      ``bad_day``).  Payment lags are ignored: every flow pays on its
      period's end.
    - ``spot_lag``: the curve's time zero from the value date, ``"<n>D"``
      (calendar days, then ``bad_day``) or ``"<n>B"`` (business days).
    - ``rate_calendar``: the instruments' holiday calendar: ``"weekends"``,
      calendar codes (``"USNY"``, ``"TAR+GB-ENG"``, as ``nurv.Calendar``
      takes them) or a ``nurv.Calendar``.
    - ``deposit_day_count``: deposits (single payments) and the floating leg.
    - ``fixed_frequency``, ``fixed_day_count``: the swaps' fixed leg.
    - ``floating_frequency``: the floating leg's payments (one curve, so a
      floating leg is worth par and this does not move the curve).
    - ``bad_day``: ``"following"``, ``"modified_following"``, ``"preceding"``
      or ``"none"``, for the spot date and maturities; the swap stage rolls
      coupon dates modified following.

    CDS contract:

    - ``contract_calendar``: business days of the contract (as
      ``rate_calendar``): step-in, cash settlement, coupon dates, rolls.
    - ``coupon_frequency``, ``day_count``: the premium (short front stub).
    - ``step_in_lag``: ``"<n>D"``, calendar days, not adjusted.
    - ``cash_settle_lag``: ``"<n>B"`` business days, or ``"<n>D"`` calendar
      days then modified following (the all-in-one's rule).
    - ``maturity_bad_day``: how a trade's roll and par-spread tenors roll
      (``"none"``: standard maturities stay unadjusted).

    ``name`` labels the record (a preset's name, or your own).
    """
    name: str = "custom"
    instruments: Instruments = "deposits_swaps"
    spot_lag: str = "2D"
    rate_calendar: str = "weekends"
    deposit_day_count: str = "Act/360"
    fixed_frequency: str = "1Y"
    fixed_day_count: str = "30/360"
    floating_frequency: str = "6M"
    bad_day: BadDay = "modified_following"
    contract_calendar: str = "weekends"
    coupon_frequency: str = "3M"
    day_count: str = "Act/360"
    step_in_lag: str = "1D"
    cash_settle_lag: str = "3B"
    maturity_bad_day: BadDay = "none"

    def __post_init__(self) -> None:
        for field in dataclasses.fields(self):
            value = getattr(self, field.name)
            if not isinstance(value, str) and not (field.name in _CALENDARS and _is_calendar(value)):
                what = "a str or a nurv.Calendar" if field.name in _CALENDARS else "a str"
                raise TypeError(f"{field.name}: expected {what}, got {type(value).__name__} {value!r}")
        if self.instruments not in _INSTRUMENTS:
            raise InvalidArgumentError(f"instruments: {self.instruments!r} is neither 'deposits_swaps' nor 'ois'")
        for name in ("bad_day", "maturity_bad_day"):
            if getattr(self, name) not in _BAD_DAYS:
                raise InvalidArgumentError(f"{name}: {getattr(self, name)!r} is not one of "
                                           f"{', '.join(map(repr, _BAD_DAYS))}")
        # Checked without the calendars, which are made on first use.
        _to_native(self, calendars=False).check()

    def replace(self, **changes: Any) -> "Conventions":
        """A copy with the given fields changed (named as the fields are)."""
        unknown = sorted(set(changes) - {f.name for f in dataclasses.fields(self)})
        if unknown:
            raise TypeError(f"Conventions has no field {unknown[0]!r}")
        return dataclasses.replace(self, **changes)

    def to_dict(self) -> Dict[str, str]:
        """The fields as a plain dict (the constructor's keywords)."""
        return dataclasses.asdict(self)

    def __str__(self) -> str:
        width = max(len(f.name) for f in dataclasses.fields(self))
        return "\n".join(f"{f.name:<{width}}  {getattr(self, f.name)}" for f in dataclasses.fields(self))

    def __reduce__(self) -> tuple:
        return (_rebuild, (self.to_dict(),))


def _rebuild(fields: Dict[str, str]) -> Conventions:
    return Conventions(**fields)


def _to_native(c: Conventions, calendars: bool = True) -> Any:
    n = _engine.Conventions()
    for field in dataclasses.fields(c):
        value = getattr(c, field.name)
        if field.name in _CALENDARS:
            value = _calendar_to_native(value, field.name) if calendars else _WEEKENDS[1]
        setattr(n, field.name, value)
    return n


def _from_native(n: Any) -> Conventions:
    fields = {f.name: getattr(n, f.name) for f in dataclasses.fields(Conventions)}
    for name in _CALENDARS:
        fields[name] = _calendar_from_native(fields[name])
    return Conventions(**fields)


#: The preset names: "EUR-IBOR" (the default: the engine's deposits and
#: annual 30/360 swaps against 6M on weekends, standard contract dates),
#: "all-in-one" (the all-in-one runs' conventions, dates included) and the
#: overnight-rate curves "USD" (SOFR), "EUR" (ESTR), "GBP" (SONIA),
#: "JPY" (TONA), "CHF" (SARON).
CONVENTIONS: Tuple[str, ...] = tuple(_engine.preset_names())
_PRESETS = {name: _from_native(_engine.preset_conventions(name)) for name in CONVENTIONS}


def conventions(name: str) -> Conventions:
    """The preset of this name (one of ``CONVENTIONS``)."""
    if not isinstance(name, str):
        raise TypeError(f"conventions: expected a preset name, got {type(name).__name__} {name!r}")
    try:
        return _PRESETS[name]
    except KeyError:
        raise InvalidArgumentError(f"conventions: {name!r} is not one of "
                                   f"{', '.join(map(repr, CONVENTIONS))}") from None


def resolve(value: Union[str, Conventions], argument: str = "conventions") -> Conventions:
    """A Conventions from a preset name or a record."""
    if isinstance(value, Conventions):
        return value
    if isinstance(value, str):
        return conventions(value)
    raise TypeError(f"{argument}: expected a preset name or a Conventions, got {type(value).__name__} {value!r}")


def native(c: Conventions) -> Any:
    """The engine's record of c (made once per record, on first use)."""
    made = c.__dict__.get("_native")
    if made is None:
        made = _to_native(c)
        object.__setattr__(c, "_native", made)
    return made
