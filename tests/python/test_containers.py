"""The six vector container classes and their positions (SwigPyIterator).

Behaviour is checked against a Python list holding the same elements."""
import pytest

import nurv
from nurv import _nurv

# class, four distinct elements (as handed out), the default element, its element type name
# (SWIG spells the nested classes' own type with the inner allocator where a
# container is passed by reference.)
CLASSES = [
    (nurv.VecDouble, [1.0, 2.5, -3.0, 4.0], 0.0, "double", "double"),
    (nurv.VecInteger, [1, 2, -3, 4], 0, "int", "int"),
    (nurv.VecString, ["a", "bé", "", "d"], "", "std::string", "std::string"),
    (nurv.VecVecdouble, [(1.0,), (2.0, 3.5), (), (4.0,)], (), "std::vector< double >",
     "std::vector< double,std::allocator< double > >"),
    (nurv.VecVecInteger, [(1,), (2, 3), (), (4,)], (), "std::vector< int >",
     "std::vector< int,std::allocator< int > >"),
    (nurv.VecVecString, [("a",), ("b", "c"), (), ("d",)], (), "std::vector< std::string >",
     "std::vector< std::string,std::allocator< std::string > >"),
]
IDS = [c[0].__name__ for c in CLASSES]


@pytest.fixture(params=CLASSES, ids=IDS)
def kind(request):
    cls, elems, default, element_type, spelled_element = request.param

    class Kind:
        pass
    k = Kind()
    k.cls, k.elems, k.default, k.name = cls, elems, default, cls.__name__
    k.native = f"std::vector< {element_type} >"
    k.reference = f"std::vector< {spelled_element} > &"
    k.make = lambda items=elems: cls(list(items))
    return k


def raises_exactly(exc, message, func, *args):
    with pytest.raises(exc) as info:
        func(*args)
    assert str(info.value) == message
    return info.value


# --- construction -------------------------------------------------------------

def test_constructor_forms(kind):
    assert tuple(kind.cls()) == ()
    assert tuple(kind.make()) == tuple(kind.elems)
    assert tuple(kind.cls(kind.make())) == tuple(kind.elems)          # copy of a container
    assert tuple(kind.cls(tuple(kind.elems))) == tuple(kind.elems)    # any sequence
    assert tuple(kind.cls(3)) == (kind.default,) * 3
    assert tuple(kind.cls(2, kind.elems[1])) == (kind.elems[1],) * 2
    assert tuple(kind.cls(0)) == ()


def test_copies_are_independent(kind):
    original = kind.make()
    copy = kind.cls(original)
    copy.append(kind.elems[0])
    assert len(original) == 4 and len(copy) == 5


def test_documented_examples():
    v = nurv.VecDouble([1, 2.5])
    assert len(v) == 2 and v[0] == 1.0 and type(v[0]) is float and v[-1] == 2.5
    raises_exactly(IndexError, "index out of range", v.__getitem__, 2)
    assert tuple(nurv.VecDouble(3)) == (0.0, 0.0, 0.0)
    assert tuple(nurv.VecDouble(2, 7.0)) == (7.0, 7.0)
    assert nurv.VecVecdouble([[1, 2], [3]])[0] == (1.0, 2.0)
    assert tuple(nurv.VecString("1Y")) == ("1", "Y")
    s = nurv.VecString(["a"])
    assert s.pop() == "a"
    raises_exactly(IndexError, "pop from empty container", s.pop)


def test_no_matching_overload_is_not_implemented_and_a_type_error():
    message = ("Wrong number or type of arguments for overloaded function 'new_VecDouble'.\n"
               "  Possible C/C++ prototypes are:\n"
               "    std::vector< double >::vector()\n"
               "    std::vector< double >::vector(std::vector< double > const &)\n"
               "    std::vector< double >::vector(std::vector< double >::size_type)\n"
               "    std::vector< double >::vector(std::vector< double >::size_type,"
               "std::vector< double >::value_type const &)\n")
    for args in (("x",), (1, 2, 3), (-1,), ([1, "x"],), (2**64,), ({1.0},), ((x for x in [1.0]),)):
        err = raises_exactly(NotImplementedError, message, nurv.VecDouble, *args)
        assert isinstance(err, TypeError) and isinstance(err, nurv.OverloadError)
    # None does match the copy form, as a null reference
    raises_exactly(ValueError, "invalid null reference in method 'new_VecDouble', argument 1 of type "
                   "'std::vector< double > const &'", nurv.VecDouble, None)


@pytest.mark.parametrize("call, function, prototypes", [
    (lambda v: v.__getitem__("x"), "VecDouble___getitem__", [
        "std::vector< double >::__getitem__(SWIGPY_SLICEOBJECT *)",
        "std::vector< double >::__getitem__(std::vector< double >::difference_type) const"]),
    (lambda v: v.resize(), "VecDouble_resize", [
        "std::vector< double >::resize(std::vector< double >::size_type)",
        "std::vector< double >::resize(std::vector< double >::size_type,"
        "std::vector< double >::value_type const &)"]),
    (lambda v: v.erase(v.rbegin()), "VecDouble_erase", [
        "std::vector< double >::erase(std::vector< double >::iterator)",
        "std::vector< double >::erase(std::vector< double >::iterator,std::vector< double >::iterator)"]),
    (lambda v: v.begin().incr("x"), "SwigPyIterator_incr", [
        "swig::SwigPyIterator::incr(size_t)", "swig::SwigPyIterator::incr()"]),
])
def test_overload_messages_list_every_form(call, function, prototypes):
    message = (f"Wrong number or type of arguments for overloaded function '{function}'.\n"
               "  Possible C/C++ prototypes are:\n" + "".join(f"    {p}\n" for p in prototypes))
    raises_exactly(NotImplementedError, message, call, nurv.VecDouble([1, 2]))


# --- size and elements ----------------------------------------------------------

def test_size_queries(kind):
    v, empty = kind.make(), kind.cls()
    assert (len(v), v.size(), v.empty(), bool(v), v.__nonzero__(), v.__bool__()) == (4, 4, False, True, True, True)
    assert (len(empty), empty.size(), empty.empty(), bool(empty), empty.__nonzero__()) == (0, 0, True, False, False)


@pytest.mark.parametrize("i", [0, 1, 3, -1, -4])
def test_index_reads_and_writes_like_a_list(kind, i):
    v, model = kind.make(), list(kind.elems)
    assert v[i] == model[i]
    v[i] = kind.elems[(i + 1) % 4]
    model[i] = kind.elems[(i + 1) % 4]
    del v[i], model[i]
    assert tuple(v) == tuple(model)


@pytest.mark.parametrize("i", [4, -5, 2**40])
def test_index_out_of_range(kind, i):
    v = kind.make()
    for call in (lambda: v[i], lambda: v.__setitem__(i, kind.elems[0]), lambda: v.__delitem__(i)):
        raises_exactly(IndexError, "index out of range", call)
    assert tuple(v) == tuple(kind.elems)


def test_nested_items_are_copies():
    vv = nurv.VecVecdouble([[1, 2]])
    row = vv[0]
    assert isinstance(row, tuple)
    vv[0] = [5.0]
    assert row == (1.0, 2.0) and vv[0] == (5.0,)
    inner = nurv.VecDouble([7])
    vv.append(inner)
    inner.append(8)
    assert vv[1] == (7.0,)


SLICES = [
    slice(None), slice(None, None, 2), slice(None, None, -1), slice(None, None, -2),
    slice(1, 3), slice(-3, -1), slice(3, 0, -1), slice(-1, -5, -2), slice(1, 1), slice(3, 1),
    slice(2, None), slice(None, 2), slice(-10, 10), slice(10, -10, -1), slice(-10, 2, 3),
    slice(1, None, -1), slice(0, 4, 3),
]
SLICE_IDS = [f"{s.start}:{s.stop}:{s.step}" for s in SLICES]


@pytest.mark.parametrize("s", SLICES, ids=SLICE_IDS)
def test_slices_select_like_list_slices(kind, s):
    v, model = kind.make(), list(kind.elems)
    got = v[s]
    assert type(got) is kind.cls and tuple(got) == tuple(model[s])
    del v[s]
    del model[s]
    assert tuple(v) == tuple(model)


@pytest.mark.parametrize("s", SLICES, ids=SLICE_IDS)
def test_slice_assignment_like_list_slices(kind, s):
    v, model = kind.make(), list(kind.elems)
    n = len(model[s])
    replacement = [kind.elems[3 - (k % 4)] for k in range(n if s.step not in (None, 1) else n + 1)]
    v[s] = replacement
    model[s] = replacement
    assert tuple(v) == tuple(model)


def test_step_one_assignment_may_change_the_length():
    v = nurv.VecDouble([1, 2, 3, 4])
    v[0:1] = [7, 8, 9]
    assert tuple(v) == (7.0, 8.0, 9.0, 2.0, 3.0, 4.0)
    v[1:5] = []
    assert tuple(v) == (7.0, 4.0)


def test_extended_slice_assignment_needs_the_same_length(kind):
    v = kind.make()
    raises_exactly(ValueError, "attempt to assign sequence of size 1 to extended slice of size 2",
                   v.__setitem__, slice(None, None, 2), [kind.elems[0]])
    raises_exactly(ValueError, "attempt to assign sequence of size 3 to extended slice of size 4",
                   v.__setitem__, slice(None, None, -1), kind.elems[:3])
    assert tuple(v) == tuple(kind.elems)


def test_slice_step_zero(kind):
    v = kind.make()
    for call in (lambda: v[::0], lambda: v.__setitem__(slice(None, None, 0), []),
                 lambda: v.__delitem__(slice(None, None, 0)), lambda: v.__setitem__(slice(None, None, 0))):
        raises_exactly(ValueError, "slice step cannot be zero", call)
    assert tuple(v) == tuple(kind.elems)


def test_one_argument_slice_setitem_deletes(kind):
    v, model = kind.make(), list(kind.elems)
    v.__setitem__(slice(None, None, -2))
    del model[::-2]
    assert tuple(v) == tuple(model)


def test_integer_bound_slice_methods(kind):
    v, model = kind.make(), list(kind.elems)
    part = v.__getslice__(1, 3)
    assert type(part) is kind.cls and tuple(part) == tuple(model[1:3])
    v.__setslice__(1, 3, [kind.elems[0]])
    model[1:3] = [kind.elems[0]]
    assert tuple(v) == tuple(model)
    v.__setslice__(0, 1)
    del model[0:1]
    assert tuple(v) == tuple(model)
    v.__delslice__(0, 1)
    del model[0:1]
    assert tuple(v) == tuple(model)


def test_integer_bound_slice_methods_count_negative_bounds_from_the_end(kind):
    v, model = kind.make(), list(kind.elems)
    assert tuple(v.__getslice__(-3, -1)) == tuple(model[-3:-1])
    assert tuple(v.__getslice__(-100, 2)) == tuple(model[-100:2])
    v.__setslice__(-2, 4, [kind.elems[0]])
    model[-2:4] = [kind.elems[0]]
    assert tuple(v) == tuple(model)
    v.__delslice__(-3, -1)
    del model[-3:-1]
    assert tuple(v) == tuple(model)


# --- modifiers --------------------------------------------------------------------

def test_modifiers_follow_a_list(kind):
    a, b, c, d = kind.elems
    v, model = kind.cls(), []
    v.append(a), v.push_back(b), model.extend([a, b])
    assert (v.front(), v.back()) == (a, b)
    assert v.pop() == b and model.pop() == b
    v.push_back(c), v.push_back(d), model.extend([c, d])
    v.pop_back(), model.pop()
    assert tuple(v) == tuple(model)
    v.assign(3, d)
    assert tuple(v) == (d, d, d)
    v.resize(5)
    assert tuple(v) == (d, d, d, kind.default, kind.default)
    v.resize(6, a)
    v.resize(2)
    assert tuple(v) == (d, d)
    v.reserve(100)
    assert v.capacity() >= 100 and len(v) == 2
    v.clear()
    assert tuple(v) == () and v.empty()


def test_swap_exchanges_contents(kind):
    v, w = kind.make(), kind.cls([kind.elems[0]])
    v.swap(w)
    assert tuple(w) == tuple(kind.elems) and tuple(v) == (kind.elems[0],)


def test_swap_with_none_is_a_null_reference(kind):
    v = kind.make()
    raises_exactly(ValueError, f"invalid null reference in method '{kind.name}_swap', argument 2 of type "
                   f"'{kind.reference}'", v.swap, None)
    raises_exactly(TypeError, f"in method '{kind.name}_swap', argument 2 of type '{kind.reference}'",
                   v.swap, list(kind.elems))
    assert tuple(v) == tuple(kind.elems)


@pytest.mark.parametrize("method", ["front", "back"])
def test_front_and_back_of_empty_container(kind, method):
    raises_exactly(IndexError, "index out of range", getattr(kind.cls(), method))


def test_pops_of_empty_container(kind):
    raises_exactly(IndexError, "pop from empty container", kind.cls().pop)
    raises_exactly(IndexError, "pop from empty container", kind.cls().pop_back)


@pytest.mark.parametrize("cls, bad, exc", [
    (nurv.VecDouble, "1.0", TypeError), (nurv.VecDouble, None, TypeError), (nurv.VecDouble, 2**1024, TypeError),
    (nurv.VecInteger, 1.0, TypeError), (nurv.VecInteger, 2**31, OverflowError),
    (nurv.VecInteger, -2**31 - 1, OverflowError),
])
def test_element_conversion_failures(cls, bad, exc):
    v = cls([1])
    raises_exactly(exc, f"in method '{cls.__name__}_append', argument 2 of type "
                   f"'std::vector< {'double' if cls is nurv.VecDouble else 'int'} >::value_type'", v.append, bad)
    assert len(v) == 1


@pytest.mark.parametrize("cls, bad", [
    (nurv.VecString, b"x"), (nurv.VecString, "\udcff"), (nurv.VecString, 1),
    (nurv.VecVecdouble, ["x"]), (nurv.VecVecString, [1]),
])
def test_element_reference_conversion_failures(cls, bad):
    element = "std::string" if cls is nurv.VecString else ("std::vector< double >" if cls is nurv.VecVecdouble
                                                           else "std::vector< std::string >")
    raises_exactly(TypeError, f"in method '{cls.__name__}_append', argument 2 of type "
                   f"'std::vector< {element} >::value_type const &'", cls().append, bad)


def test_none_as_an_element_reference_is_a_null_reference():
    raises_exactly(ValueError, "invalid null reference in method 'VecString_append', argument 2 of type "
                   "'std::vector< std::string >::value_type const &'", nurv.VecString().append, None)


def test_strings_round_trip_as_utf8():
    v = nurv.VecString(["é", "日本", "a\x00b"])
    assert tuple(v) == ("é", "日本", "a\x00b")


def test_sizes_beyond_the_vector_maximum_raise_memory_error(kind):
    v = kind.make()
    for call in (lambda: kind.cls(2**62), lambda: v.reserve(2**62), lambda: v.resize(2**62),
                 lambda: v.assign(2**62, kind.elems[0])):
        with pytest.raises(MemoryError):
            call()
    assert tuple(v) == tuple(kind.elems)


def test_get_allocator_returns_quietly(nurv_output):
    out = nurv_output("""
        import gc
        for cls in (nurv.VecDouble, nurv.VecVecdouble, nurv.VecInteger, nurv.VecVecInteger,
                    nurv.VecString, nurv.VecVecString):
            a = cls().get_allocator()
            assert repr(a).startswith("<Swig Object of type 'std::allocator< "), repr(a)
            del a
        gc.collect()
    """)
    assert out == ""


def test_deleted_container_is_a_null_reference():
    v = nurv.VecDouble([1])
    it = v.begin()
    _nurv.delete_VecDouble(v)
    raises_exactly(ValueError, "invalid null reference in method 'VecDouble_size', argument 1 of type "
                   "'std::vector< double > const *'", v.size)
    with pytest.raises(StopIteration):
        it.value()
    raises_exactly(ValueError, "in method 'delete_VecDouble', argument 1 of type 'std::vector< double > *' "
                   "does not own its object", _nurv.delete_VecDouble, v)


# --- positions -----------------------------------------------------------------------

def test_for_loop_visits_every_element_once(kind):
    assert [x for x in kind.make()] == list(kind.elems)
    assert list(kind.cls()) == []


def test_bounded_iterator_stops_at_both_ends(kind):
    it = kind.make().iterator()
    assert [it.next(), it.__next__(), next(it)] == kind.elems[:3]
    assert it.previous() == kind.elems[2]
    it.incr(2)
    with pytest.raises(StopIteration):
        it.value()
    with pytest.raises(StopIteration):
        it.next()
    with pytest.raises(StopIteration):
        it.incr()
    it.decr(4)
    assert it.value() == kind.elems[0]
    with pytest.raises(StopIteration):
        it.decr()
    assert it.value() == kind.elems[0]   # a refused move leaves the position alone


def test_position_arithmetic(kind):
    v = kind.make()
    b, e = v.begin(), v.end()
    assert e - b == 4 and b - e == -4 and b.distance(e) == 4
    third = b + 2
    assert third.value() == kind.elems[2] and b.value() == kind.elems[0]
    assert (third - 1).value() == kind.elems[1]
    assert third.advance(-2) == b and third != e and third.equal(b)
    c = b.copy()
    c += 3
    assert c.value() == kind.elems[3]
    c -= 1
    assert c.value() == kind.elems[2] and b.value() == kind.elems[0]
    assert b.advance(1).value() == kind.elems[1] and b.value() == kind.elems[1]


def test_in_place_moves_keep_the_same_handle():
    v = nurv.VecDouble([1, 2, 3])
    it = v.begin()
    alias = it
    it += 2
    assert it is alias
    del it
    assert alias.value() == 3.0          # the object is still alive and owned
    with pytest.raises(StopIteration):
        alias += 5
    alias -= 1
    assert alias.value() == 2.0 and alias.this.own()


def test_position_subtraction_with_a_bad_operand():
    it = nurv.VecDouble([1]).begin()
    with pytest.raises(TypeError):
        it - "x"
    with pytest.raises(NotImplementedError):
        _nurv.SwigPyIterator___sub__(it, None, None)


def test_reverse_positions_run_backwards(kind):
    v = kind.make()
    r = v.rbegin()
    assert [r.next() for _ in range(4)] == kind.elems[::-1]
    assert r == v.rend() and v.rend() - v.rbegin() == 4
    with pytest.raises(StopIteration):
        v.rend().value()


def test_positions_of_different_kinds_do_not_mix():
    v = nurv.VecDouble([1, 2])
    for call in (lambda: v.begin().distance(v.rbegin()), lambda: v.begin() == v.rend(),
                 lambda: v.begin().distance(nurv.VecInteger([1]).begin()),
                 lambda: v.begin().distance(nurv.VecDouble([1, 2]).begin()),
                 lambda: v.iterator().distance(v.begin()), lambda: v.begin() == v.iterator()):
        raises_exactly(ValueError, "bad iterator type", call)
    assert v.begin() != nurv.VecDouble([1, 2]).begin()


def test_erase_and_insert(kind):
    a, b, c, d = kind.elems
    v = kind.make()
    after = v.erase(v.begin() + 1)
    assert after.value() == c and tuple(v) == (a, c, d)
    after = v.erase(v.begin(), v.begin() + 2)
    assert after.value() == d and tuple(v) == (d,)
    assert v.erase(v.end(), v.end()) == v.end()
    new = v.insert(v.begin(), b)
    assert new.value() == b and tuple(v) == (b, d)
    assert v.insert(v.end(), 2, a) is None and tuple(v) == (b, d, a, a)
    assert v.insert(v.end(), c).value() == c


def test_misused_positions_are_refused(kind):
    v, other = kind.make(), kind.make()
    position_type = f"{kind.native}::iterator"
    refused = [
        lambda: v.erase(v.end()),                      # no element there
        lambda: v.erase(other.begin()),                # another container's position
        lambda: v.insert(other.begin(), kind.elems[0]),
        lambda: v.erase(v.begin(), other.end()),
    ]
    for k, call in enumerate(refused):
        arg = 3 if k == 3 else 2
        raises_exactly(TypeError, f"in method '{kind.name}_{'erase' if k != 2 else 'insert'}', argument {arg} "
                       f"of type '{position_type}'", call)
    raises_exactly(ValueError, f"in method '{kind.name}_erase', first position is after last position",
                   v.erase, v.end(), v.begin())
    assert tuple(v) == tuple(kind.elems)


def test_positions_survive_resizing_and_keep_their_container_alive(kind):
    v = kind.make()
    it = v.iterator()
    last = v.end() - 1
    for _ in range(100):
        v.append(kind.elems[0])    # reallocates the storage
    assert it.value() == kind.elems[0] and last.value() == kind.elems[3]
    v.clear()
    with pytest.raises(StopIteration):
        last.value()
    with pytest.raises(TypeError):
        v.erase(last)
    w = kind.make()
    pos = w.begin() + 1
    del w
    assert pos.value() == kind.elems[1]


def test_iteration_while_appending_is_memory_safe():
    v = nurv.VecInteger([0])
    seen = []
    for x in v:
        seen.append(x)
        if len(v) < 50:
            v.append(x + 1)
    assert seen == list(range(50))


def test_container_accepted_where_a_vector_argument_is_declared():
    assert nurv.average(nurv.VecVecdouble([[1, 3]])) == nurv.average([[1, 3]]) == (2.0,)
