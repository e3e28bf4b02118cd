"""The names the nurv package presents at its top level, beside the all-in-one
calls of the SWIG proxy.  Each area adds its own line (and names) here."""
import logging as _logging

from nurv._errors import (CurveBuildError, InvalidArgumentError, NurvError, PricingError,
                          RecoveryFallbackWarning)
from nurv._curves import CreditCurve, CurvePoint, RateCurve
from nurv._cds import CDS, Valuation
from nurv._market import Market

# Silent unless the application configures logging.
_logging.getLogger("nurv").addHandler(_logging.NullHandler())

__all__ = [
    # engine
    "RateCurve", "CreditCurve", "CurvePoint", "CDS", "Valuation", "Market",
    "NurvError", "InvalidArgumentError", "CurveBuildError", "PricingError", "RecoveryFallbackWarning",
    # measures
    # book
]
