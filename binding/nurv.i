// nurv.i -- interface of module nurv: the demonstration functions, Callback,
// the six vector container classes and (through risk.i) the risk runs.
//
// What SWIG's standard support generates is kept, except where it could
// crash the interpreter or differs from the module's documented behaviour:
//  - overload failures raise nurv.OverloadError, a NotImplementedError that is
//    also a TypeError (SWIG 4 raises a plain TypeError there);
//  - a null (None or deleted) self raises ValueError instead of crashing, and
//    delete_X clears the handle so a second use cannot touch freed memory;
//  - container positions (begin, end, iterator, ...) are index-based and
//    checked on every use, so a position that left its container, or a
//    container that was resized meanwhile, never reaches freed memory;
//  - front, back and pop_back on an empty container raise IndexError;
//  - get_allocator hands out a shared allocator instead of a leaked copy;
//  - my_mod by zero raises ZeroDivisionError;
//  - vector arguments convert from sequences only, not from any iterable;
//  - negative bounds of __getslice__ and its kin count from the end;
//  - C++ exceptions (allocation failures, sizes beyond max_size) become
//    Python exceptions instead of terminating the process;
//  - X_swigregister, X_swiginit and the handles' append refuse arguments
//    that would corrupt the runtime's type table or a chain of handles.
%module(package="nurv") nurv

%{
#include <new>
#include <stdexcept>

#include "facade/demo.h"
%}

// ---------------------------------------------------------------------------
// Overload failures: SWIG 4 reports them through this one runtime function;
// redirect it so they raise OverloadError with SWIG's exact message.  Any
// error already pending (e.g. "expected at most 2 arguments") is replaced.
%header %{
static PyObject *nurvOverloadError = nullptr;

static void nurvRaiseOverloadError(const char *message) {
    PyErr_Clear();
    PyErr_SetString(nurvOverloadError ? nurvOverloadError : PyExc_NotImplementedError, message);
}
#define SWIG_Python_RaiseOrModifyTypeError(message) nurvRaiseOverloadError(message)

// X_swigregister(cls): the proxy module passes its class.  Anything else
// would become the factory of every later handle of that type, and its
// __swig_destroy__ is called as a C function, so only proxy-like classes pass.
static bool nurvRegisterProxyClass(swig_type_info *type, PyObject *cls) {
    if (!PyType_Check(cls)) {
        PyErr_SetString(PyExc_TypeError, "swigregister expects a class");
        return false;
    }
    // Without a destroy function every owned object would leak.
    PyObject *destroy = PyObject_GetAttrString(cls, "__swig_destroy__");
    const bool usable = destroy && PyCFunction_Check(destroy);
    Py_XDECREF(destroy);
    if (!usable) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "swigregister expects a proxy class whose __swig_destroy__ is a module function");
        return false;
    }
    SwigPyClientData *data = SwigPyClientData_New(cls);
    if (!data) return false;
    (SWIG_TypeNewClientData)(type, data);
    return true;
}
// The generated X_swigregister names its argument obj.
#define SWIG_TypeNewClientData(type, data) if (!nurvRegisterProxyClass(type, obj)) return NULL

// Links handle next after sthis in its chain of 'this' objects.  A handle
// already in the chain, or heading a chain of its own, would close a cycle,
// and a lookup of another type would then walk it for ever.
static PyObject *nurvAppendHandle(SwigPyObject *sthis, PyObject *obj) {
    if (!SwigPyObject_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "Attempt to append a non SwigPyObject");
        return NULL;
    }
    SwigPyObject *next = reinterpret_cast<SwigPyObject *>(obj);
    for (SwigPyObject *s = sthis; s; s = reinterpret_cast<SwigPyObject *>(s->next)) {
        if (s == next) {
            PyErr_SetString(PyExc_ValueError, "handle is already attached");
            return NULL;
        }
    }
    if (next->next) {
        PyErr_SetString(PyExc_ValueError, "handle is attached elsewhere");
        return NULL;
    }
    return SwigPyObject_append(reinterpret_cast<PyObject *>(sthis), obj);
}

// The handles' own append method, replaced at module initialisation.
static PyObject *nurvHandleAppend(PyObject *self, PyObject *next) {
    return nurvAppendHandle(reinterpret_cast<SwigPyObject *>(self), next);
}
static PyMethodDef nurvHandleAppendDef = {"append", nurvHandleAppend, METH_O,
                                          "appends another 'this' object"};

// X_swiginit(proxy, handle): SWIG's version dereferences a null result when
// handle is not a SWIG handle, and can close a cycle of handles.
static PyObject *nurvInitShadowInstance(PyObject *args) {
    PyObject *obj[2];
    if (!SWIG_Python_UnpackTuple(args, "swiginit", 2, 2, obj)) return NULL;
    if (!SwigPyObject_Check(obj[1])) {
        PyErr_SetString(PyExc_TypeError, "swiginit expects a SWIG handle as argument 2");
        return NULL;
    }
    SwigPyObject *sthis = SWIG_Python_GetSwigThis(obj[0]);
    if (!sthis) {
        if (SWIG_Python_SetSwigThis(obj[0], obj[1]) != 0) return NULL;
        return SWIG_Py_Void();
    }
    PyObject *none = nurvAppendHandle(sthis, obj[1]);
    if (!none) return NULL;
    Py_DECREF(none);
    return SWIG_Py_Void();
}
#define SWIG_Python_InitShadowInstance(args) nurvInitShadowInstance(args)

// A vector argument converts from a sequence only: SWIG 4.1+ would take any
// iterable, so a set, a dict's keys or a spent generator would pass silently.
// Its vector conversion asks PyObject_GetIter whether obj may be converted.
static PyObject *nurvSequenceIter(PyObject *obj) {
    if (!PySequence_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "a sequence is required");
        return NULL;
    }
    return PyObject_GetIter(obj);
}
#define PyObject_GetIter(obj) nurvSequenceIter(obj)

// i and j of __getslice__/__setslice__/__delslice__ count from the end when
// negative, as in a Python slice; SWIG would clamp them to 0.
template <class Vec>
static void nurvWrapSliceBounds(const Vec *v, std::ptrdiff_t &i, std::ptrdiff_t &j) {
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(v->size());
    if (i < 0) i += size;
    if (j < 0) j += size;
}
%}

%init %{
    {
        PyObject *bases = PyTuple_Pack(2, PyExc_NotImplementedError, PyExc_TypeError);
        nurvOverloadError = bases ? PyErr_NewExceptionWithDoc(
            "nurv.OverloadError",
            "No overload of the function matches the number or types of the arguments.",
            bases, nullptr) : nullptr;
        Py_XDECREF(bases);
        if (!nurvOverloadError || PyModule_AddObject(m, "OverloadError", nurvOverloadError) < 0)
            return NULL;
        Py_INCREF(nurvOverloadError);  // PyModule_AddObject stole one reference

        PyTypeObject *handleType = SwigPyObject_type();
        PyObject *append = PyDescr_NewMethod(handleType, &nurvHandleAppendDef);
        if (!append || PyDict_SetItemString(handleType->tp_dict, "append", append) < 0) {
            Py_XDECREF(append);
            return NULL;
        }
        Py_DECREF(append);
        PyType_Modified(handleType);
    }
%}

// ---------------------------------------------------------------------------
// The object a method is called on.  None (or a handle emptied by delete_X)
// would otherwise reach C++ as a null this.  Destructors take the pointer out
// of the handle (SWIG_POINTER_RELEASE), so it cannot be used or freed again,
// refuse handles that do not own their object, and accept None as a no-op.
// No other method takes ownership from its handle (see positions.i for the
// in-place operators SWIG marks so).
%header %{
static constexpr bool nurvIsDestructor(const char *name) {
    return name[0] == 'd' && name[1] == 'e' && name[2] == 'l' && name[3] == 'e' && name[4] == 't' &&
           name[5] == 'e' && name[6] == '_';
}
%}
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor,
                        nurvIsDestructor("$symname") ? SWIG_POINTER_RELEASE : 0);
  if (res == SWIG_ERROR_RELEASE_NOT_OWNED) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type '$type' does not own its object");
  }
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp && !nurvIsDestructor("$symname")) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$type'");
  }
  $1 = %reinterpret_cast(argp, $ltype);
}

// C++ exceptions must not unwind into the interpreter.
%define NURV_CALL_CATCHING_CPP_EXCEPTIONS
  try {
    $action
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  } catch (const std::length_error &e) {
    SWIG_exception_fail(SWIG_MemoryError, e.what());
  } catch (const std::invalid_argument &e) {  // e.g. comparing positions of different kinds
    SWIG_exception_fail(SWIG_ValueError, e.what());
  } catch (const std::out_of_range &e) {
    SWIG_exception_fail(SWIG_IndexError, e.what());
  } catch (const std::exception &e) {
    SWIG_exception_fail(SWIG_RuntimeError, e.what());
  }
%enddef
%exception {
NURV_CALL_CATCHING_CPP_EXCEPTIONS
}

// ---------------------------------------------------------------------------
// Demonstration functions (declared below, after the containers).
%exception my_mod {
  if (arg2 == 0) {
    SWIG_exception_fail(SWIG_DivisionByZero, "integer division or modulo by zero");
  }
  $action
}

// ---------------------------------------------------------------------------
// Containers.
%include <std_string.i>
%include "positions.i"
%include <std_vector.i>

// front, back and pop_back of an empty vector would read or free outside it.
%define NURV_NEEDS_AN_ELEMENT(method, message)
%exception method {
  if (arg1->empty()) {
    SWIG_exception_fail(SWIG_IndexError, message);
  }
  $action
}
%enddef
NURV_NEEDS_AN_ELEMENT(front, "index out of range")
NURV_NEEDS_AN_ELEMENT(back, "index out of range")
NURV_NEEDS_AN_ELEMENT(pop_back, "pop from empty container")

%define NURV_WRAPS_SLICE_BOUNDS(method)
%exception method {
  nurvWrapSliceBounds(arg1, arg2, arg3);
NURV_CALL_CATCHING_CPP_EXCEPTIONS
}
%enddef
NURV_WRAPS_SLICE_BOUNDS(__getslice__)
NURV_WRAPS_SLICE_BOUNDS(__setslice__)
NURV_WRAPS_SLICE_BOUNDS(__delslice__)

// std::allocator is stateless: hand out one shared instance, not owned by the
// handle, instead of a heap copy that SWIG cannot free (and reports as a leak).
%define NURV_SHARED_ALLOCATOR(T...)
%typemap(out) std::allocator< T > {
  static std::allocator< T > shared;
  $result = SWIG_NewPointerObj(SWIG_as_voidptr(&shared), $&1_descriptor, 0);
}
%enddef
NURV_SHARED_ALLOCATOR(double)
NURV_SHARED_ALLOCATOR(int)
NURV_SHARED_ALLOCATOR(std::string)
NURV_SHARED_ALLOCATOR(std::vector< double >)
NURV_SHARED_ALLOCATOR(std::vector< int >)
NURV_SHARED_ALLOCATOR(std::vector< std::string >)

%template(VecDouble) std::vector<double>;
%template(VecVecdouble) std::vector<std::vector<double> >;
%template(VecInteger) std::vector<int>;
%template(VecVecInteger) std::vector<std::vector<int> >;
%template(VecString) std::vector<std::string>;
%template(VecVecString) std::vector<std::vector<std::string> >;

// Declarations with vector arguments come after the templates, so that the
// arguments convert from sequences and the results to tuples.
// The registration is a plain pointer on purpose: it never owns the object.
%warnfilter(454) callback;
%include "facade/demo.h"

%include "risk.i"

%pythoncode %{
OverloadError = _nurv.OverloadError
from ._version import __version__
# The engine's API: curves built once, contracts valued on them.  It alone
# makes the package's namespace (dir, __all__, help); every name above stays
# importable as before.
from ._api import *
from ._api import __all__, __doc__, _package_dir as __dir__
%}
