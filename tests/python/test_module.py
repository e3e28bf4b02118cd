"""The module frame: demonstration functions, Callback, cvar, conversions."""
import nurv


def test_factoral_wraps_at_32_bits():
    assert nurv.factoral(13) == 1932053504
