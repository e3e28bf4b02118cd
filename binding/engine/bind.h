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

using Values = nanobind::ndarray<nanobind::numpy, double>;

// A numpy array that takes over the vector's storage.
inline Values array(std::vector<double> &&values, std::vector<std::size_t> shape) {
    auto *owned = new std::vector<double>(std::move(values));
    nanobind::capsule owner(
        owned, [](void *p) noexcept { delete static_cast<std::vector<double> *>(p); });
    return Values(owned->data(), shape.size(), shape.data(), owner);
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
// Risk measures and quoting conventions (measures): defined in its own file;
// until it lands, a weak empty definition in module.cpp stands in.
void bind_measures(nanobind::module_ &m);
// Book valuation (book): likewise.
void bind_book(nanobind::module_ &m);
// Index contracts (index): likewise.
void bind_index(nanobind::module_ &m);

#endif
