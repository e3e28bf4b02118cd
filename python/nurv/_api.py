"""The names the nurv package presents at its top level, beside the all-in-one
calls of the SWIG proxy.  Each area adds its own line (and names) here."""
import logging as _logging

from nurv._errors import (CurveBuildError, InvalidArgumentError, NurvError, PricingError,
                          RecoveryFallbackWarning)
from nurv._calendar import Calendar
from nurv._curves import CreditCurve, CurvePoint, RateCurve
from nurv._cds import CDS, Valuation
from nurv._market import Market
from nurv._measures import (Buckets, CDSIndex, IndexValuation, Risk, Scenarios, accrual_start,
                            cash_settle_date, imm_dates, points_upfront, quoted_spread,
                            standard_maturity, step_in_date)
from nurv._book import BOOK_MEASURES, BUCKETED_MEASURES, DEFAULT_BOOK_MEASURES, value_book

# Silent unless the application configures logging.
_logging.getLogger("nurv").addHandler(_logging.NullHandler())

__all__ = [
    # engine
    "Calendar", "RateCurve", "CreditCurve", "CurvePoint", "CDS", "Valuation", "Market",
    "NurvError", "InvalidArgumentError", "CurveBuildError", "PricingError", "RecoveryFallbackWarning",
    # measures
    "Risk", "Buckets", "Scenarios", "CDSIndex", "IndexValuation", "points_upfront", "quoted_spread",
    "imm_dates", "standard_maturity", "accrual_start", "step_in_date", "cash_settle_date",
    # book
    "value_book", "BOOK_MEASURES", "BUCKETED_MEASURES", "DEFAULT_BOOK_MEASURES",
]
