"""nurv: credit-default-swap pricing and risk.

Build the curves once and value many contracts on them::

    import nurv

    market = nurv.Market.from_json("examples/market_eur.json")
    cds = nurv.CDS.standard(market.value_date, "5Y", coupon_bps=100)
    cds.value(market.rates, market.credit("Nordlicht Industrie AG"))

The engine: ``RateCurve`` and ``CreditCurve`` (bootstrapped from quotes),
``CDS`` (``.value``, ``.risk``), ``Market`` (a file's curves), ``CDSIndex``,
``value_book`` (a pandas book on every core; ``nurv.dask`` for a cluster),
``points_upfront`` and ``quoted_spread``, ``Calendar`` and the standard dates,
and the errors under ``NurvError``.  ``nurv.plot`` draws curves and risk; ``nurv`` on the
command line prints tables.

The all-in-one runs (``cds_all_in_one`` and its variants, with the
demonstration functions and containers beside them) stay importable from
here but are left out of ``dir(nurv)`` and ``__all__``.
"""
# The names the package presents at its top level, beside the proxy's
# all-in-one calls; each area adds its own line (and names) here.
import logging as _logging

from nurv._errors import (CurveBuildError, InvalidArgumentError, NurvError, PricingError,
                          RecoveryFallbackWarning)
from nurv._calendar import Calendar
from nurv._conventions import CONVENTIONS, Conventions, conventions
from nurv._curves import CreditCurve, CurvePoint, RateCurve
from nurv._cds import CDS, Side, Valuation
from nurv._market import Market
from nurv._measures import MEASURES, MeasureInfo
from nurv._risk import Buckets, Risk, Scenarios
from nurv._quoting import points_upfront, quoted_spread
from nurv._stddates import accrual_start, cash_settle_date, imm_dates, standard_maturity, step_in_date
from nurv._index import (ADJUSTMENT_RANGES, AdjustedIndex, CDSIndex, IndexBasis, IndexRisk, IndexValuation,
                         IntrinsicValue, QuotedValue)
from nurv._book import BOOK_MEASURES, BUCKETED_MEASURES, DEFAULT_BOOK_MEASURES, BookResult, value_book
from nurv._livebook import Book
from nurv._explain import EXPLAIN_STEPS, Explanation, explain

# Submodules a user imports by name (``from nurv import plot``).
_SUBMODULES = ("plot", "dask", "cli")


def _package_dir() -> list:
    """The package's ``dir()``: the engine's API, what the package itself
    carries (version, dunders) and the submodules already imported; the
    all-in-one names stay reachable as attributes."""
    import sys
    package = vars(sys.modules[__name__.rpartition(".")[0]])
    # SWIG's proxy imports builtins as __builtin__: not ours to show.
    extra = [n for n in package if n.startswith("__") and n.endswith("__") and n not in ("__builtin__", "__dir__")]
    return sorted(set(__all__) | set(extra) | {n for n in _SUBMODULES if n in package})


# Silent unless the application configures logging.
_logging.getLogger("nurv").addHandler(_logging.NullHandler())

__all__ = [
    # engine
    "Calendar", "RateCurve", "CreditCurve", "CurvePoint", "CDS", "Side", "Valuation", "Market",
    "Conventions", "conventions", "CONVENTIONS",
    "NurvError", "InvalidArgumentError", "CurveBuildError", "PricingError", "RecoveryFallbackWarning",
    # measures
    "Risk", "Buckets", "Scenarios", "MEASURES", "MeasureInfo", "points_upfront", "quoted_spread",
    "imm_dates", "standard_maturity", "accrual_start", "step_in_date", "cash_settle_date",
    # indices
    "CDSIndex", "IndexValuation", "QuotedValue", "IntrinsicValue", "IndexBasis", "AdjustedIndex", "IndexRisk",
    "ADJUSTMENT_RANGES",
    # book
    "value_book", "BookResult", "Book", "BOOK_MEASURES", "BUCKETED_MEASURES", "DEFAULT_BOOK_MEASURES",
    # P&L explained
    "explain", "Explanation", "EXPLAIN_STEPS",
]
