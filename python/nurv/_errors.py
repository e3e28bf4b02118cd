"""The exceptions and warnings of nurv's engine API.

Every failure of an engine call raises a :class:`NurvError`.  Where the
caller's input is at fault the exception is also a :class:`ValueError`, so
code that already catches ``ValueError`` keeps working.  The message holds
what went wrong, then the library's own log lines of that call (and only of
that call).
"""

import os
import sys
import warnings

__all__ = ["NurvError", "InvalidArgumentError", "CurveBuildError", "PricingError",
           "RecoveryFallbackWarning"]


class NurvError(Exception):
    """Base class of every error raised by nurv's engine API."""


class InvalidArgumentError(NurvError, ValueError):
    """An argument is out of its domain; raised before any work, naming the
    argument and its value."""


class CurveBuildError(NurvError, ValueError):
    """A rate or credit curve cannot be bootstrapped from the quotes given."""


class PricingError(NurvError):
    """A price, par spread or curve query failed inside the library."""


class RecoveryFallbackWarning(UserWarning):
    """A credit curve could not be bootstrapped at the recovery asked for and
    was built at a lower one (see ``CreditCurve.recovery_used``)."""


# Shown (and pickled) under the package's name, where users meet them.
for _cls in (NurvError, InvalidArgumentError, CurveBuildError, PricingError, RecoveryFallbackWarning):
    _cls.__module__ = "nurv"
del _cls


_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def warn_caller(warning: Warning) -> None:
    """Warns at the first frame outside this package, so that a warning points
    at the user's line however deep inside the package it was found."""
    frame = sys._getframe(1)
    level = 2  # warnings.warn's count for the frame that called this one
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        frame = frame.f_back
        level += 1
    warnings.warn(warning, stacklevel=level)


def require(value: object, kind: type, name: str) -> None:
    """Raise ``TypeError`` naming the argument unless ``value`` is a ``kind``."""
    if not isinstance(value, kind):
        raise TypeError(f"{name}: expected nurv.{kind.__name__}, got {type(value).__name__}")
