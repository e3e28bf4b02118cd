// positions.i -- the container positions handed out as SwigPyIterator.
//
// SWIG's own iterators hold raw C++ iterators: one that outlives a resize of
// its container, runs past either end, or is handed to another container's
// erase/insert reads or writes freed or foreign memory.  Ours hold the
// container's Python object (which keeps the vector alive) and an element
// index, and check both on every use; every misuse becomes StopIteration,
// TypeError or ValueError.  Included before <std_vector.i> so the vector
// classes pick up this %swig_sequence_iterator instead of SWIG's.

// SWIG makes it += n / it -= n hand ownership from the old handle to a new
// one, which leaves any other reference to the old handle dangling once the
// new one dies (and leaks the position when the move fails).  They move in
// place, so they return the very object they were called on (and the self
// typemap of nurv.i ignores their %delobject).
%typemap(out, noblock=1) swig::SwigPyIterator & {
  $result = swig_obj[0];
  Py_INCREF($result);
}

// it - x: SWIG answers an operand that fits neither form with NotImplemented,
// even after refusing the argument count with an exception set, which the
// interpreter turns into SystemError.  Raise the overload error instead (a
// TypeError, like the interpreter's own answer).
%feature("python:maybecall", "0") swig::SwigPyIterator::operator-;

// std_except.i first: SwigPyIterator's distance and equal are declared inside
// pycontainer.swg, and need the std::invalid_argument -> ValueError mapping
// then, or "bad iterator type" surfaces as a RuntimeError holding a pointer.
%include <std_except.i>
%include <pycontainer.swg>

%fragment("NurvPositions", "header", fragment="SwigPyIterator_T", fragment="StdTraits") %{
#include <typeinfo>

namespace nurvbind {

// The part of a position that does not depend on the element type.
class PositionBase : public swig::SwigPyIterator {
public:
    // index: element index; one-past-last is size() forward and -1 backward.
    // bounded: made by iterator(), as opposed to the plain begin() .. rend().
    PositionBase(PyObject *owner, std::ptrdiff_t index, bool reverse, bool bounded)
        : swig::SwigPyIterator(owner), owner_(owner), index_(index), reverse_(reverse),
          bounded_(bounded) {}

    std::ptrdiff_t index() const { return index_; }
    bool reverse() const { return reverse_; }
    // The vector, or null once its handle was emptied by delete_X.
    virtual const void *container() const = 0;

    swig::SwigPyIterator *incr(size_t n = 1) { move(n, reverse_ ? -1 : 1); return this; }
    swig::SwigPyIterator *decr(size_t n = 1) { move(n, reverse_ ? 1 : -1); return this; }

    std::ptrdiff_t distance(const swig::SwigPyIterator &x) const {
        const PositionBase &other = sameKind(x);
        if (other.container() != container()) throw std::invalid_argument("bad iterator type");
        return reverse_ ? index_ - other.index_ : other.index_ - index_;
    }
    bool equal(const swig::SwigPyIterator &x) const {
        const PositionBase &other = sameKind(x);
        return other.container() == container() && other.index_ == index_;
    }

protected:
    virtual std::ptrdiff_t size() const = 0;  // -1 when the container is gone
    PyObject *owner_;  // kept alive by the base class

private:
    const PositionBase &sameKind(const swig::SwigPyIterator &x) const {
        const PositionBase *other = dynamic_cast<const PositionBase *>(&x);
        if (!other || other->reverse_ != reverse_ || other->bounded_ != bounded_ ||
            typeid(*other) != typeid(*this))
            throw std::invalid_argument("bad iterator type");
        return *other;
    }
    // Moves by n steps of dir (+1 towards higher indices); a move that would
    // leave [first, one-past-last] raises StopIteration and changes nothing.
    void move(size_t n, int dir) {
        const std::ptrdiff_t size = this->size();
        const std::ptrdiff_t lo = reverse_ ? -1 : 0, hi = reverse_ ? size - 1 : size;
        if (size < 0 || n > static_cast<size_t>(size) + 1) throw swig::stop_iteration();
        const std::ptrdiff_t target = index_ + dir * static_cast<std::ptrdiff_t>(n);
        if (target < lo || target > hi) throw swig::stop_iteration();
        index_ = target;
    }

    std::ptrdiff_t index_;
    bool reverse_;
    bool bounded_;
};

template <class Vec>
class Position : public PositionBase {
public:
    Position(PyObject *owner, std::ptrdiff_t index, bool reverse, bool bounded)
        : PositionBase(owner, index, reverse, bounded) {}

    Vec *vec() const {
        void *p = nullptr;
        if (!SWIG_IsOK(SWIG_ConvertPtr(owner_, &p, swig::type_info<Vec>(), 0))) return nullptr;
        return static_cast<Vec *>(p);
    }
    const void *container() const { return vec(); }

    PyObject *value() const {
        const Vec *v = vec();
        if (!v || index() < 0 || index() >= static_cast<std::ptrdiff_t>(v->size()))
            throw swig::stop_iteration();
        return swig::from(static_cast<const typename Vec::value_type &>((*v)[index()]));
    }
    swig::SwigPyIterator *copy() const { return new Position(*this); }

protected:
    std::ptrdiff_t size() const {
        const Vec *v = vec();
        return v ? static_cast<std::ptrdiff_t>(v->size()) : -1;
    }
};

template <class Vec>
PyObject *newPosition(Vec *v, PyObject *owner, typename Vec::iterator it) {
    return SWIG_NewPointerObj(new Position<Vec>(owner, it - v->begin(), false, false),
                              swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
}
template <class Vec>
PyObject *newPosition(Vec *v, PyObject *owner, typename Vec::reverse_iterator it) {
    return SWIG_NewPointerObj(new Position<Vec>(owner, (it.base() - v->begin()) - 1, true, false),
                              swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
}

template <class Vec>
swig::SwigPyIterator *firstPosition(Vec *, PyObject *owner) {
    return new Position<Vec>(owner, 0, false, true);
}

static bool isForwardPosition(PyObject *obj) {
    swig::SwigPyIterator *iter = nullptr;
    if (!SWIG_IsOK(SWIG_ConvertPtr(obj, reinterpret_cast<void **>(&iter),
                                   swig::SwigPyIterator::descriptor(), 0)) || !iter)
        return false;
    const PositionBase *pos = dynamic_cast<const PositionBase *>(iter);
    return pos && !pos->reverse();
}

// Reads a forward position of v into *it.  allowEnd admits one-past-last.
template <class Vec>
bool positionArg(Vec *v, PyObject *obj, typename Vec::iterator *it, bool allowEnd) {
    swig::SwigPyIterator *iter = nullptr;
    if (!SWIG_IsOK(SWIG_ConvertPtr(obj, reinterpret_cast<void **>(&iter),
                                   swig::SwigPyIterator::descriptor(), 0)) || !iter)
        return false;
    const Position<Vec> *pos = dynamic_cast<const Position<Vec> *>(iter);
    if (!pos || pos->reverse() || pos->vec() != v) return false;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(v->size());
    if (pos->index() < 0 || pos->index() > size || (!allowEnd && pos->index() == size))
        return false;
    *it = v->begin() + pos->index();
    return true;
}

// erase(pos) needs an element; every other iterator argument may be one-past-last.
static constexpr bool isEraseMethod(const char *name) {
    const char *end = name;
    while (*end) ++end;
    return end - name >= 6 && end[-6] == '_' && end[-5] == 'e' && end[-4] == 'r' &&
           end[-3] == 'a' && end[-2] == 's' && end[-1] == 'e';
}

}  // namespace nurvbind
%}
%fragment("NurvPositions");

#undef %swig_sequence_iterator
%define %swig_sequence_iterator(Sequence...)
  class iterator;
  class reverse_iterator;
  class const_iterator;
  class const_reverse_iterator;

  %typemap(out, noblock=1, fragment="NurvPositions")
    iterator, reverse_iterator, const_iterator, const_reverse_iterator {
    $result = nurvbind::newPosition(arg1, swig_obj[0], $1);
  }

  %typemap(in, noblock=1, fragment="NurvPositions") iterator, const_iterator {
    if (!nurvbind::positionArg(arg1, $input, &$1, !nurvbind::isEraseMethod("$symname"))) {
      %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
    }
  }
  // erase(first, last): both may be one-past-last, and first must not pass last.
  %typemap(in, noblock=1, fragment="NurvPositions") iterator first, iterator last {
    if (!nurvbind::positionArg(arg1, $input, &$1, true)) {
      %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
    }
  }
  %typemap(check, noblock=1) iterator last {
    if (arg2 > $1) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', first position is after last position");
    }
  }

  %typecheck(%checkcode(ITERATOR), noblock=1, fragment="NurvPositions") iterator, const_iterator {
    $1 = nurvbind::isForwardPosition($input);
  }

  %newobject iterator(PyObject **PYTHON_SELF);
  %extend {
    swig::SwigPyIterator *iterator(PyObject **PYTHON_SELF) {
      return nurvbind::firstPosition(self, *PYTHON_SELF);
    }
  %pythoncode %{def __iter__(self):
    return self.iterator()%}
  }
%enddef
