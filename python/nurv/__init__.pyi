# Type stubs of the nurv package: the engine's API (re-exported from
# nurv._api) and the SWIG proxy's all-in-one runs.  Names of the proxy not
# declared here (containers, demonstration functions) are typed Any.
from typing import Any, Sequence, Tuple

from nurv._api import *
from nurv._api import __all__ as __all__

__version__: str

_Rows = Tuple[Tuple[float, ...], ...]

def cds_all_in_one(trade_date: str, effective_date: str, maturity_date: str, value_date: str,
                   accrual_start_date: str, recovery_rate: float, coupon: float, notional: float,
                   is_buy_protection: int, swap_rates: Sequence[float], par_spread_tenors: Sequence[str],
                   swap_dates: Sequence[str], spread_rates: Sequence[float], reserved_strings: Sequence[str],
                   roll_tenors: Sequence[str], spread_dates: Sequence[str], scenario_shifts: Sequence[float],
                   verbose: int) -> _Rows: ...
def cds_all_in_one_exclude_ir_tenor_dates(trade_date: str, effective_date: str, maturity_date: str,
                                          value_date: str, accrual_start_date: str, recovery_rate: float,
                                          coupon: float, notional: float, is_buy_protection: int,
                                          swap_rates: Sequence[float], par_spread_tenors: Sequence[str],
                                          spread_rates: Sequence[float], reserved_strings: Sequence[str],
                                          roll_tenors: Sequence[str], spread_dates: Sequence[str],
                                          scenario_shifts: Sequence[float], verbose: int) -> _Rows: ...
def cds_index_all_in_one(trade_date: str, effective_date: str, maturity_date: str, value_date: str,
                         accrual_start_date: str, recovery_rates: Sequence[float], coupon: float,
                         notional: float, is_buy_protection: int, swap_rates: Sequence[float],
                         par_spread_tenors: Sequence[str], swap_dates: Sequence[str],
                         constituent_spreads: Sequence[Sequence[float]], reserved_strings: Sequence[str],
                         roll_tenors: Sequence[str], spread_dates: Sequence[str],
                         scenario_shifts: Sequence[float], verbose: int) -> _Rows: ...
def compute_nurv_upfront(coupon: float) -> int: ...

def __getattr__(name: str) -> Any: ...
