"""Argument checking of the risk entry points: the binding's type errors at
every position, and the length checks that refuse short lists."""
import os
import tempfile

import pytest

import nurv
from nurv import _nurv
from risk_market import (EXCLUDE_PARAMS, INDEX_PARAMS, SINGLE_NAME_PARAMS, index_kwargs,
                         load_market, positional, single_name_kwargs)

os.environ.setdefault("ZELCDS_LOG_FILE", os.path.join(tempfile.gettempdir(), "nurv-pytest-error.log"))

MARKET = load_market()

STRING = "std::string"
DOUBLE = "double"
INT = "int"
VEC_DOUBLE = "std::vector< double,std::allocator< double > >"
VEC_STRING = "std::vector< std::string,std::allocator< std::string > >"
VEC_VEC_DOUBLE = ("std::vector< std::vector< double,std::allocator< double > >,"
                  "std::allocator< std::vector< double,std::allocator< double > > > >")

TYPES = {
    "trade_date": STRING, "effective_date": STRING, "maturity_date": STRING,
    "value_date": STRING, "accrual_start_date": STRING, "recovery_rate": DOUBLE,
    "coupon": DOUBLE, "notional": DOUBLE, "is_buy_protection": INT, "swap_rates": VEC_DOUBLE,
    "par_spread_tenors": VEC_STRING, "swap_dates": VEC_STRING, "spread_rates": VEC_DOUBLE,
    "reserved_strings": VEC_STRING, "roll_tenors": VEC_STRING, "spread_dates": VEC_STRING,
    "scenario_shifts": VEC_DOUBLE, "verbose": INT, "recovery_rates": VEC_DOUBLE,
    "constituent_spreads": VEC_VEC_DOUBLE,
}

# Values each declared type refuses with TypeError.
BAD_VALUES = {
    STRING: [5, None, b"21/12/2026"],
    DOUBLE: ["5", None, [0.4]],
    INT: [1.0, "1", None],
    VEC_DOUBLE: [None, 5, ["0.01"]],
    VEC_STRING: [None, 5, [1, 2]],
    VEC_VEC_DOUBLE: [None, [0.01], [["x"]]],
}

FUNCTIONS = [
    ("cds_all_in_one", SINGLE_NAME_PARAMS, lambda: single_name_kwargs(MARKET)),
    ("cds_all_in_one_exclude_ir_tenor_dates", EXCLUDE_PARAMS, lambda: single_name_kwargs(MARKET)),
    ("cds_index_all_in_one", INDEX_PARAMS, lambda: index_kwargs(MARKET)),
]


def _type_cases():
    for name, params, _ in FUNCTIONS:
        for position, param in enumerate(params, start=1):
            for bad in BAD_VALUES[TYPES[param]]:
                yield pytest.param(name, position, param, bad, id=f"{name}-{position}-{bad!r}")


@pytest.mark.parametrize("name,position,param,bad", list(_type_cases()))
def test_a_value_of_the_wrong_type_names_the_function_position_and_type(name, position, param, bad):
    params, kwargs = next((p, k) for n, p, k in FUNCTIONS if n == name)
    kw = kwargs()
    kw[param] = bad
    # A bad value early in the list also stops the conversion of later ones.
    if position < len(params):
        kw[params[-1]] = "not an int"
    with pytest.raises(TypeError) as err:
        getattr(nurv, name)(*positional(params, kw))
    assert str(err.value) == f"in method '{name}', argument {position} of type '{TYPES[param]}'"


@pytest.mark.parametrize("name,params,kwargs", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
@pytest.mark.parametrize("param", ["is_buy_protection", "verbose"])
@pytest.mark.parametrize("value", [2**31, -2**31 - 1, 2**70])
def test_an_int_out_of_range_is_an_overflow(name, params, kwargs, param, value):
    kw = kwargs()
    kw[param] = value
    with pytest.raises(OverflowError) as err:
        getattr(nurv, name)(*positional(params, kw))
    assert str(err.value) == f"in method '{name}', argument {params.index(param) + 1} of type 'int'"


@pytest.mark.parametrize("name,params,kwargs", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def test_a_wrong_argument_count_is_refused(name, params, kwargs):
    args = positional(params, kwargs())
    with pytest.raises(TypeError):
        getattr(nurv, name)(*args, 0)
    with pytest.raises(TypeError):
        getattr(nurv, name)(*args[:-1])


def test_the_run_without_rate_dates_refuses_eighteen_arguments():
    with pytest.raises(TypeError):
        nurv.cds_all_in_one_exclude_ir_tenor_dates(*positional(SINGLE_NAME_PARAMS, single_name_kwargs(MARKET)))


def test_ints_and_bools_are_accepted_where_doubles_are_declared():
    kw = single_name_kwargs(MARKET, notional=10000000, coupon=True, roll_tenors=[],
                            scenario_shifts=[])
    r = nurv.cds_all_in_one(*positional(SINGLE_NAME_PARAMS, kw))
    kw.update(notional=1e7, coupon=1.0)
    assert r[0][:5] == nurv.cds_all_in_one(*positional(SINGLE_NAME_PARAMS, kw))[0][:5]


def _short(values, n):
    return list(values)[:n]


SHORT_CASES = [
    ("cds_all_in_one", "swap_rates", 14, 15),
    ("cds_all_in_one", "swap_rates", 0, 15),
    ("cds_all_in_one", "swap_dates", 3, 15),
    ("cds_all_in_one", "spread_rates", 7, 8),
    ("cds_all_in_one", "spread_dates", 0, 8),
    ("cds_all_in_one_exclude_ir_tenor_dates", "swap_rates", 10, 15),
    ("cds_all_in_one_exclude_ir_tenor_dates", "spread_rates", 1, 8),
    ("cds_all_in_one_exclude_ir_tenor_dates", "spread_dates", 7, 8),
    ("cds_index_all_in_one", "swap_rates", 14, 15),
    ("cds_index_all_in_one", "swap_dates", 0, 15),
    ("cds_index_all_in_one", "spread_dates", 7, 8),
]


@pytest.mark.parametrize("module", [nurv, _nurv], ids=["nurv", "_nurv"])
@pytest.mark.parametrize("name,param,received,expected", SHORT_CASES)
def test_a_short_list_is_a_value_error_naming_it(module, name, param, received, expected):
    params, kwargs = next((p, k) for n, p, k in FUNCTIONS if n == name)
    kw = kwargs()
    kw[param] = _short(kw[param], received)
    with pytest.raises(ValueError) as err:
        getattr(module, name)(*positional(params, kw))
    assert str(err.value) == (f"{name}: {param} must hold at least {expected} entries, "
                              f"received {received}")


@pytest.mark.parametrize("module", [nurv, _nurv], ids=["nurv", "_nurv"])
def test_an_index_needs_one_recovery_and_eight_spreads_per_name(module):
    kw = index_kwargs(MARKET)
    names = len(kw["constituent_spreads"])
    few = dict(kw, recovery_rates=kw["recovery_rates"][:-1])
    with pytest.raises(ValueError) as err:
        module.cds_index_all_in_one(*positional(INDEX_PARAMS, few))
    assert str(err.value) == (f"cds_index_all_in_one: recovery_rates must hold at least {names} "
                              f"entries (one per constituent), received {names - 1}")
    spreads = [list(s) for s in kw["constituent_spreads"]]
    spreads[2] = spreads[2][:6]
    with pytest.raises(ValueError) as err:
        module.cds_index_all_in_one(*positional(INDEX_PARAMS, dict(kw, constituent_spreads=spreads)))
    assert str(err.value) == ("cds_index_all_in_one: constituent_spreads[2] must hold at least 8 "
                              "entries, received 6")


BAD_RECOVERIES = [(-0.5, "-0.5"), (-1e-300, "-1e-300"), (1.5, "1.5"), (1.0000000000000002, "1.0000000000000002"),
                  (float("nan"), "nan"), (float("inf"), "inf"), (float("-inf"), "-inf")]


@pytest.mark.parametrize("module", [nurv, _nurv], ids=["nurv", "_nurv"])
@pytest.mark.parametrize("value,shown", BAD_RECOVERIES, ids=[b[1] for b in BAD_RECOVERIES])
def test_a_recovery_outside_zero_to_one_is_a_value_error_naming_it(module, value, shown):
    for name, params, kwargs in FUNCTIONS:
        kw = kwargs()
        if name == "cds_index_all_in_one":
            kw["recovery_rates"] = list(kw["recovery_rates"])
            kw["recovery_rates"][1] = value
            argument = "recovery_rates[1]"
        else:
            kw["recovery_rate"] = value
            argument = "recovery_rate"
        with pytest.raises(ValueError) as err:
            getattr(module, name)(*positional(params, kw))
        assert str(err.value) == f"{name}: {argument} must lie in [0, 1], received {shown}"


def test_the_entry_points_document_themselves():
    doc = nurv.cds_all_in_one_exclude_ir_tenor_dates.__doc__
    assert "1M, 2M, 3M, 6M, 9M, 1Y, 2Y, 3Y, 4Y, 5Y, 6Y" in doc
    assert "only as the tenors of the reported par spreads" in doc
    assert "ValueError" in nurv.cds_all_in_one.__doc__
    assert "recovery_rate is below 0, above 1" in nurv.cds_all_in_one.__doc__
