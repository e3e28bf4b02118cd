// bind.h -- the parts of the nanobind module nurv._engine, one per file.
//
// module.cpp calls each bind_<area> once at import, in this order (later
// parts may use the classes earlier ones registered).  Every
// binding/engine/*.cpp is compiled into the module.
//
// Conventions every part follows:
//   - dates cross as TDate ints (days since 1 January 1601); the Python layer
//     (python/nurv/_dates.py) converts datetime.date, numpy.datetime64 and
//     ISO strings;
//   - the GIL is released around all C++ work (argument conversion and result
//     building stay under it);
//   - an engine Error is thrown as nurv_bind::EngineError, which the module
//     raises as the nurv exception for its kind (module.cpp translates it).
#ifndef NURV_BINDING_ENGINE_BIND_H
#define NURV_BINDING_ENGINE_BIND_H

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "engine/error.h"

namespace nurv_bind {

struct EngineError {
    nurv::engine::Error error;
};

// The value, or EngineError for the caller's binding to raise.
template <class T>
T take(nurv::engine::Expected<T> &&result) {
    if (!result) throw EngineError{result.error()};
    return std::move(result).value();
}
inline void check(const nurv::engine::Status &status) {
    if (!status) throw EngineError{status.error()};
}

// The value of call() (an engine call giving Expected<T>), run without the GIL.
template <class T, class Call>
T withoutGil(Call call) {
    auto result = [&] {
        nanobind::gil_scoped_release released;
        return call();
    }();
    return take(std::move(result));
}

// A numpy array over data, which owner holds; the array frees owner when
// Python drops it.
template <class Array, class Owner, class T>
Array adopt(std::unique_ptr<Owner> owner, T *data, const std::vector<std::size_t> &shape) {
    nanobind::capsule capsule(owner.get(),
                              [](void *p) noexcept { delete static_cast<Owner *>(p); });
    owner.release();
    return Array(data, shape.size(), shape.data(), capsule);
}

// A numpy array of the given shape that takes over the vector's storage
// (no copy); Extra are nanobind's ndarray constraints the signature shows.
template <class T, class... Extra>
nanobind::ndarray<nanobind::numpy, T, Extra...> toNumpy(std::vector<T> &&values,
                                                        const std::vector<std::size_t> &shape) {
    auto owner = std::make_unique<std::vector<T>>(std::move(values));
    T *data = owner->data();
    return adopt<nanobind::ndarray<nanobind::numpy, T, Extra...>>(std::move(owner), data, shape);
}

// The vector as a one-axis numpy array.
template <class T>
nanobind::ndarray<nanobind::numpy, T, nanobind::ndim<1>> toNumpy(std::vector<T> &&values) {
    const std::size_t n = values.size();
    return toNumpy<T, nanobind::ndim<1>>(std::move(values), {n});
}

// A fresh numpy array of n T that fill writes without the GIL; fill's
// failure is raised.  Not a vector: T may be bool, and nothing need be zeroed.
template <class T, class Fill>
nanobind::ndarray<nanobind::numpy, T, nanobind::ndim<1>> computeArray(std::size_t n, Fill fill) {
    auto owner = std::make_unique<std::unique_ptr<T[]>>(new T[n == 0 ? 1 : n]);
    T *data = owner->get();
    nurv::engine::Status status = [&] {
        nanobind::gil_scoped_release released;
        return fill(data);
    }();
    check(status);
    return adopt<nanobind::ndarray<nanobind::numpy, T, nanobind::ndim<1>>>(std::move(owner), data,
                                                                           {n});
}

// The arrays of the measures' results: one type, whatever their axes.
using Values = nanobind::ndarray<nanobind::numpy, double>;
inline Values array(std::vector<double> &&values, const std::vector<std::size_t> &shape) {
    return toNumpy<double>(std::move(values), shape);
}
inline Values array(std::vector<double> &&values) {
    const std::size_t n = values.size();
    return array(std::move(values), {n});
}

}  // namespace nurv_bind

// Holiday calendars (calendar): before the parts whose calls take one.
void bind_calendar(nanobind::module_ &m);
// The curves, the contract and its value (engine).
void bind_curves(nanobind::module_ &m);
// Risk measures and quoting conventions (measures).
void bind_measures(nanobind::module_ &m);
// Book valuation (book).
void bind_book(nanobind::module_ &m);
// Index contracts (index).
void bind_index(nanobind::module_ &m);

#endif
