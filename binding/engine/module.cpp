// module.cpp -- the nanobind module nurv._engine: its parts and its errors.
//
// The exception classes live in Python (nurv._errors), so they can carry
// docstrings and pickle like any Python exception; the module looks them up
// once at import and raises them from EngineError.
#include <nanobind/nanobind.h>

#include "binding/engine/bind.h"

namespace nb = nanobind;

namespace {

// Owned references for the life of the process: the classes outlive every
// call that raises them, and the interpreter drops the module's dict at exit.
PyObject *gErrorClass[3];

PyObject *classFor(nurv::engine::Error::Kind kind) {
    switch (kind) {
        case nurv::engine::Error::Kind::InvalidArgument:
            return gErrorClass[0];
        case nurv::engine::Error::Kind::CurveBuild:
            return gErrorClass[1];
        case nurv::engine::Error::Kind::Pricing:
            break;
    }
    return gErrorClass[2];
}

}  // namespace

NB_MODULE(_engine, m) {
    m.doc() =
        "nurv's engine: curves built once, contracts valued on them (use the nurv package's API).";
    nb::module_ errors = nb::module_::import_("nurv._errors");
    const char *names[3] = {"InvalidArgumentError", "CurveBuildError", "PricingError"};
    for (int i = 0; i < 3; ++i) gErrorClass[i] = errors.attr(names[i]).inc_ref().ptr();

    nb::register_exception_translator([](const std::exception_ptr &p, void *) {
        try {
            std::rethrow_exception(p);
        } catch (const nurv_bind::EngineError &e) {
            PyErr_SetString(classFor(e.error.kind), e.error.message.c_str());
        }
    });

    // The kinds of the errors a result carries as codes (a book's rows).
    nb::enum_<nurv::engine::Error::Kind>(m, "ErrorKind", nb::is_arithmetic(),
                                         "What a failure is: the nurv exception it would raise.")
        .value("INVALID_ARGUMENT", nurv::engine::Error::Kind::InvalidArgument,
               "InvalidArgumentError")
        .value("CURVE_BUILD", nurv::engine::Error::Kind::CurveBuild, "CurveBuildError")
        .value("PRICING", nurv::engine::Error::Kind::Pricing, "PricingError");

    bind_calendar(m);
    bind_curves(m);
    bind_measures(m);
    bind_book(m);
    bind_index(m);
}
