"""The quoting convention: points upfront of a quoted spread and back.  Every
call releases the GIL while the library computes."""
from typing import Any, Optional, Sequence, Tuple, overload

import numpy as np

from nurv import _engine
from nurv._checks import COUPON_BPS, QUOTED_SPREAD, Bounds, check, check_all
from nurv._curves import RateCurve
from nurv._dates import DateLike, to_day, to_float, to_floats
from nurv._errors import require

__all__ = ["points_upfront", "quoted_spread"]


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
