"""The module frame: exposed names, demonstration functions, Callback, cvar and
the argument and result conversions shared by every exposed function."""
import math
import shutil
import subprocess
import sys

import pytest

import nurv
from nurv import _nurv

INT_MIN, INT_MAX = -2**31, 2**31 - 1

VEC_DOUBLE = "std::vector< double,std::allocator< double > >"
VEC_STRING = "std::vector< std::string,std::allocator< std::string > >"
VEC_VEC_DOUBLE = ("std::vector< std::vector< double,std::allocator< double > >,"
                  "std::allocator< std::vector< double,std::allocator< double > > > >")


def raises_exactly(exc, message, func, *args):
    with pytest.raises(exc) as info:
        func(*args)
    assert str(info.value) == message
    return info.value


# --- the module surface -----------------------------------------------------

PROXY_NAMES = [
    "cds_all_in_one", "cds_all_in_one_exclude_ir_tenor_dates", "cds_index_all_in_one",
    "compute_nurv_upfront", "average", "my_mod", "factoral", "setCallback",
    "doSomeWithCallback", "Callback", "cvar", "VecDouble", "VecVecdouble", "VecInteger",
    "VecVecInteger", "VecString", "VecVecString", "SwigPyIterator",
]
FLAT_NAMES = [
    "new_Callback", "delete_Callback", "Callback_run", "Callback_swigregister",
    "SWIG_PyInstanceMethod_New", "new_VecDouble", "delete_VecDouble", "VecDouble_swigregister",
    "VecDouble_append", "VecDouble___getitem__", "VecVecString_get_allocator",
    "delete_SwigPyIterator", "SwigPyIterator_swigregister", "SwigPyIterator___next__",
]


def test_every_documented_name_is_exposed():
    assert [n for n in PROXY_NAMES if not hasattr(nurv, n)] == []
    assert [n for n in FLAT_NAMES if not callable(getattr(_nurv, n, None))] == []
    assert isinstance(nurv.__version__, str) and nurv.__version__


def test_the_extension_exports_only_its_initialisation_function():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm (binutils) is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", _nurv.__file__], capture_output=True, text=True,
                         check=True).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit__nurv"]


def test_runtime_shares_its_type_table_through_the_version_4_capsule():
    runtime = sys.modules["swig_runtime_data4"]
    assert "swig_runtime_data4.type_pointer_capsule" in repr(runtime.type_pointer_capsule)


def test_python_dash_m_runs_and_names_the_version():
    proc = subprocess.run([sys.executable, "-m", "nurv"], capture_output=True, text=True,
                          timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert nurv.__version__ in proc.stdout


# --- demonstration functions ------------------------------------------------

@pytest.mark.parametrize("a, b, expected", [
    (7, 3, 1), (-7, 3, -1), (7, -3, 1), (-7, -3, -1), (6, 3, 0),
    (INT_MIN, -1, 0), (INT_MIN, INT_MAX, -1), (INT_MAX, INT_MIN, INT_MAX),
])
def test_my_mod_is_the_truncating_remainder(a, b, expected):
    assert nurv.my_mod(a, b) == expected


def test_my_mod_by_zero_raises_zero_division():
    for a in (0, 1, INT_MIN):
        raises_exactly(ZeroDivisionError, "integer division or modulo by zero", nurv.my_mod, a, 0)


@pytest.mark.parametrize("n, expected", [
    (-5, -5), (0, 0), (1, 1), (2, 2), (5, 120), (12, 479001600),
    (13, 1932053504), (17, -288522240), (33, -2147483648), (34, 0), (INT_MAX, 0), (INT_MIN, INT_MIN),
])
def test_factoral_wraps_at_32_bits(n, expected):
    assert nurv.factoral(n) == expected


def test_average_is_a_tuple_of_row_means():
    assert nurv.average([[1, 2], [3]]) == (1.5, 3.0)
    assert nurv.average(nurv.VecVecdouble([[1, 2], [3]])) == (1.5, 3.0)
    assert nurv.average(((True, 2.5),)) == (1.75,)
    assert nurv.average([]) == ()
    empty_row = nurv.average([[]])
    assert isinstance(empty_row, tuple) and len(empty_row) == 1 and math.isnan(empty_row[0])
    assert all(type(x) is float for x in nurv.average([[1], [2, 3]]))


def test_average_prints_factoral_of_five_whatever_the_rows(nurv_output):
    out = nurv_output("""
        nurv.average([[1, 2], [3]])
        nurv.average([])
    """)
    assert out == "factoral 120\nfactoral 120\n"


# --- Callback and its registration ---------------------------------------------

def test_callback_counter_runs_across_registrations(nurv_output):
    out = nurv_output("""
        import sys
        nurv.doSomeWithCallback()
        cb = nurv._nurv.new_Callback()     # a raw owned handle
        nurv.setCallback(cb)
        nurv.doSomeWithCallback()
        nurv.doSomeWithCallback()
        nurv.setCallback(None)
        nurv.doSomeWithCallback()
        print(nurv.cvar.callback, flush=True)
        other = nurv.Callback()
        nurv.cvar.callback = other          # same as setCallback
        nurv.doSomeWithCallback()
        nurv._nurv.Callback_run(other, -7)  # run does not count
        nurv.doSomeWithCallback()
    """)
    assert out == ("Must set callback first!\n"
                   "This print from C++: n = 0\n"
                   "This print from C++: n = 1\n"
                   "Must set callback first!\n"
                   "None\n"
                   "This print from C++: n = 2\n"
                   "This print from C++: n = -7\n"
                   "This print from C++: n = 3\n")


@pytest.mark.parametrize("destroy", [
    "del cb; gc.collect()",
    "nurv._nurv.delete_Callback(cb)",
    "cb = None",
])
def test_destroyed_callback_clears_its_registration(nurv_output, destroy):
    out = nurv_output(f"""
        import gc
        cb = nurv.Callback()
        nurv.setCallback(cb)
        {destroy}
        nurv.doSomeWithCallback()
        print(nurv.cvar.callback, flush=True)
    """)
    assert out == "Must set callback first!\nNone\n"


def test_a_non_owning_handle_cannot_destroy_the_registered_callback(nurv_output):
    out = nurv_output("""
        cb = nurv.Callback()
        nurv.setCallback(cb)
        try:
            nurv._nurv.delete_Callback(nurv.cvar.callback)
        except ValueError as e:
            print(e, flush=True)
        nurv.doSomeWithCallback()
    """)
    assert out == ("in method 'delete_Callback', argument 1 of type 'Callback *' does not own its object\n"
                   "This print from C++: n = 0\n")


def test_callback_handles():
    cb = nurv.Callback()
    assert repr(cb.this).startswith("<Swig Object of type 'Callback *' at 0x")
    assert cb.this.own()
    nurv.setCallback(cb)
    try:
        view = nurv.cvar.callback
        assert isinstance(view, nurv.Callback) and not view.this.own()
        assert int(view.this) == int(cb.this)
    finally:
        nurv.setCallback(None)
    raises_exactly(TypeError, "in method 'setCallback', argument 1 of type 'Callback *'",
                   nurv.setCallback, nurv.VecDouble())


@pytest.mark.parametrize("func, args, declared", [
    (_nurv.Callback_run, (None, 1), "Callback *"),
    (_nurv.VecDouble_size, (None,), "std::vector< double > const *"),
    (_nurv.VecString_append, (None, "a"), "std::vector< std::string > *"),
    (_nurv.SwigPyIterator_value, (None,), "swig::SwigPyIterator const *"),
])
def test_none_as_the_object_is_a_null_reference(func, args, declared):
    raises_exactly(ValueError, f"invalid null reference in method '{func.__name__}', argument 1 of type "
                   f"'{declared}'", func, *args)


def test_destructors_accept_none_and_refuse_a_second_delete():
    assert _nurv.delete_VecDouble(None) is None
    raw = _nurv.new_Callback()
    _nurv.delete_Callback(raw)
    raises_exactly(ValueError, "in method 'delete_Callback', argument 1 of type 'Callback *' does not own "
                   "its object", _nurv.delete_Callback, raw)


def test_class_registration_takes_only_proxy_classes():
    for bad in (5, int, object):
        with pytest.raises(TypeError):
            _nurv.Callback_swigregister(bad)
    assert type(nurv.Callback()) is nurv.Callback   # registration unchanged


def test_shadow_initialisation_takes_only_detached_handles():
    v = nurv.VecDouble([1])
    raises_exactly(TypeError, "swiginit expects a SWIG handle as argument 2", _nurv.VecDouble_swiginit, v, 5)
    raises_exactly(ValueError, "handle is already attached", _nurv.VecDouble_swiginit, v, v.this)
    assert len(v) == 1


def test_handle_chains_never_close_a_cycle():
    v, w = nurv.VecDouble([1]), nurv.VecInteger([2, 3])
    raises_exactly(ValueError, "handle is already attached", v.this.append, v.this)
    raises_exactly(TypeError, "Attempt to append a non SwigPyObject", v.this.append, 5)
    v.this.append(w.this)               # a VecDouble handle that also carries a VecInteger
    raises_exactly(ValueError, "handle is already attached", v.this.append, w.this)
    raises_exactly(ValueError, "handle is attached elsewhere", nurv.Callback().this.append, v.this)
    assert _nurv.VecInteger_size(v) == 2 and len(v) == 1
    with pytest.raises(TypeError):
        _nurv.VecString_size(v)         # a lookup of a third type ends


# --- cvar -----------------------------------------------------------------------

def test_cvar_presents_the_one_variable():
    assert repr(nurv.cvar) == "<Swig global variables>"
    assert str(nurv.cvar) == "(callback)"
    raises_exactly(AttributeError, "Unknown C global variable 'other'", getattr, nurv.cvar, "other")
    raises_exactly(AttributeError, "Unknown C global variable 'other'", setattr, nurv.cvar, "other", 1)
    for bad in (1, "cb", nurv.VecDouble()):
        raises_exactly(TypeError, "in variable 'callback' of type 'Callback *'",
                       setattr, nurv.cvar, "callback", bad)


# --- argument conversion --------------------------------------------------------

def all_in_one_args(**override):
    """Arguments of cds_all_in_one with the right types; override by position (a6=...)."""
    args = ["01/01/2020"] * 5 + [0.4, 100.0, 1e6, 1,
                                 [0.01], ["1Y"], ["01/01/2021"], [0.01], [], ["1Y"], ["01/01/2021"],
                                 [10.0], 0]
    for key, value in override.items():
        args[int(key[1:]) - 1] = value
    return args


@pytest.mark.parametrize("func, bad, exc, message", [
    (nurv.factoral, 2.0, TypeError, "in method 'factoral', argument 1 of type 'int'"),
    (nurv.factoral, "2", TypeError, "in method 'factoral', argument 1 of type 'int'"),
    (nurv.factoral, None, TypeError, "in method 'factoral', argument 1 of type 'int'"),
    (nurv.factoral, 2**40, OverflowError, "in method 'factoral', argument 1 of type 'int'"),
    (nurv.factoral, INT_MAX + 1, OverflowError, "in method 'factoral', argument 1 of type 'int'"),
    (nurv.factoral, INT_MIN - 1, OverflowError, "in method 'factoral', argument 1 of type 'int'"),
    (nurv.compute_nurv_upfront, "5", TypeError, "in method 'compute_nurv_upfront', argument 1 of type 'double'"),
    (nurv.compute_nurv_upfront, 2**1024, TypeError, "in method 'compute_nurv_upfront', argument 1 of type 'double'"),
    (nurv.average, None, TypeError, f"in method 'average', argument 1 of type '{VEC_VEC_DOUBLE}'"),
    (nurv.average, [[1, "x"]], TypeError, f"in method 'average', argument 1 of type '{VEC_VEC_DOUBLE}'"),
    (nurv.average, [1, 2], TypeError, f"in method 'average', argument 1 of type '{VEC_VEC_DOUBLE}'"),
])
def test_single_argument_conversion_failures(func, bad, exc, message):
    raises_exactly(exc, message, func, bad)


def test_int_accepts_bool_and_the_whole_32_bit_range():
    assert nurv.factoral(True) == 1
    assert nurv.my_mod(INT_MAX, INT_MIN) == INT_MAX


@pytest.mark.parametrize("position, bad, declared", [
    (1, b"01/01/2020", "std::string"),
    (1, None, "std::string"),
    (5, 20200101, "std::string"),
    (6, "5", "double"),
    (6, None, "double"),
    (8, 2**1024, "double"),
    (9, 1.0, "int"),
    (10, None, VEC_DOUBLE),
    (10, 0.01, VEC_DOUBLE),
    (10, ["0.01"], VEC_DOUBLE),
    (10, {0.01}, VEC_DOUBLE),                   # iterables that are not sequences
    (10, {0.01: 1}, VEC_DOUBLE),
    (10, (x for x in [0.01]), VEC_DOUBLE),
    (11, {"1Y"}, VEC_STRING),
    (11, [1], VEC_STRING),
    (11, [b"1Y"], VEC_STRING),
    (11, nurv.VecDouble([1]), VEC_STRING),
    (17, [[1.0]], VEC_DOUBLE),
    (18, "0", "int"),
])
def test_cds_all_in_one_names_the_failing_argument(position, bad, declared):
    raises_exactly(TypeError, f"in method 'cds_all_in_one', argument {position} of type '{declared}'",
                   nurv.cds_all_in_one, *all_in_one_args(**{f"a{position}": bad}))


def test_cds_all_in_one_overflowing_int_is_an_overflow_error():
    raises_exactly(OverflowError, "in method 'cds_all_in_one', argument 9 of type 'int'",
                   nurv.cds_all_in_one, *all_in_one_args(a9=2**31))


@pytest.mark.parametrize("position, good", [
    (6, 5),                           # an int where a double is declared
    (6, True),
    (10, nurv.VecDouble([0.01])),     # a container where a list is declared
    (10, (0.01, 1)),                  # any sequence of numbers
    (10, range(1)),
    (11, "1Y"),                       # a str is a sequence of one-character strings
    (11, nurv.VecString(["1Y"])),
])
def test_accepted_values_convert_before_a_later_failure(position, good):
    # The call fails at argument 18, so it proves argument `position` converted
    # without running the risk computation.
    raises_exactly(TypeError, "in method 'cds_all_in_one', argument 18 of type 'int'",
                   nurv.cds_all_in_one, *all_in_one_args(**{f"a{position}": good, "a18": None}))


def test_conversion_stops_at_the_first_failing_argument():
    raises_exactly(TypeError, "in method 'cds_all_in_one', argument 2 of type 'std::string'",
                   nurv.cds_all_in_one, *all_in_one_args(a2=None, a6="x", a10=None))


def test_variants_name_their_own_argument_types():
    args = all_in_one_args()
    del args[11]  # the variant has no rate-date list
    args[11] = "not numbers"
    raises_exactly(TypeError, "in method 'cds_all_in_one_exclude_ir_tenor_dates', argument 12 of type "
                   f"'{VEC_DOUBLE}'", nurv.cds_all_in_one_exclude_ir_tenor_dates, *args)
    index_args = all_in_one_args(a6=[0.4, 0.4], a13=[[0.01], ["x"]])
    raises_exactly(TypeError, f"in method 'cds_index_all_in_one', argument 13 of type '{VEC_VEC_DOUBLE}'",
                   nurv.cds_index_all_in_one, *index_args)
    raises_exactly(TypeError, f"in method 'cds_index_all_in_one', argument 6 of type '{VEC_DOUBLE}'",
                   nurv.cds_index_all_in_one, *all_in_one_args(a6=0.4))


@pytest.mark.parametrize("func, args, message", [
    (nurv.cds_all_in_one, (), "cds_all_in_one expected 18 arguments, got 0"),
    (nurv.cds_all_in_one_exclude_ir_tenor_dates, (1,) * 18,
     "cds_all_in_one_exclude_ir_tenor_dates expected 17 arguments, got 18"),
    (nurv.my_mod, (1,), "my_mod expected 2 arguments, got 1"),
    (nurv.factoral, (), None),
    (nurv.doSomeWithCallback, (1,), None),
])
def test_wrong_argument_count_is_a_type_error_naming_the_function(func, args, message):
    with pytest.raises(TypeError) as info:
        func(*args)
    if message is not None:
        assert str(info.value) == message
    else:
        assert func.__name__ in str(info.value)
