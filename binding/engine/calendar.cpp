// calendar.cpp -- holiday calendars in nurv._engine.
//
// The low-level face: day numbers in int32 arrays; nurv._calendar builds the
// holiday lists from the holidays package and converts dates.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binding/engine/bind.h"
#include "engine/calendar.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace eng = nurv::engine;
using nurv_bind::computeArray;
using nurv_bind::withoutGil;

namespace {

using Dates = nb::ndarray<const int32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// Each date through one calendar call; a failure names the entry.
template <class T, class Call>
nb::ndarray<nb::numpy, T, nb::ndim<1>> each(const Dates &dates, Call call) {
    // The pointer and the length are taken up front, so the loop works on plain memory and not on
    // the array object.
    const int32_t *d = dates.data();
    const std::size_t n = dates.shape(0);
    return computeArray<T>(n, [&](T *out) -> eng::Status {
        for (std::size_t i = 0; i < n; ++i) {
            // v holds either an answer or an error, so !v asks whether the call failed. For
            // is_business_day an answer of false is still a success and is written out.
            auto v = call(d[i]);
            if (!v) {
                eng::Error e = v.error();
                // Only messages about the date are rewritten. At i = 3, "date: too late" loses its
                // first 4 characters and becomes "dates[3]: too late". Other messages pass through
                // unchanged.
                if (e.message.rfind("date:", 0) == 0)
                    e.message = "dates[" + std::to_string(i) + "]" + e.message.substr(4);
                // The first failing entry ends the loop, so later bad dates are not reported.
                return e;
            }
            out[i] = static_cast<T>(*v);
        }
        return {};
    });
}

// Matches the spelling exactly. Unlike the bad-day fields of Conventions, it knows no "none".
eng::Expected<eng::BadDay> badDayRule(const std::string &rule) {
    if (rule == "following") return eng::BadDay::Following;
    if (rule == "modified_following") return eng::BadDay::ModifiedFollowing;
    if (rule == "preceding") return eng::BadDay::Preceding;
    return eng::Error{eng::Error::Kind::InvalidArgument,
                      "rule: '" + rule +
                          "' is not a bad-day rule (following, modified_following, preceding)"};
}

}  // namespace

void bind_calendar(nb::module_ &m) {
    // Equality and hash both come from the engine's calendar, and the object never changes, so it
    // can serve as a dictionary key.
    nb::class_<eng::Calendar>(m, "Calendar",
                              "Saturdays, Sundays and a list of holidays (immutable).")
        .def(nb::init<>())
        .def_static(
            "from_holidays",
            [](std::string name, std::vector<TDate> holidays) {
                // The lambda captures by reference and moves from the outer parameters, which live
                // until withoutGil returns.
                return withoutGil<eng::Calendar>([&] {
                    return eng::Calendar::fromHolidays(std::move(name), std::move(holidays));
                });
            },
            "name"_a, "holidays"_a)
        .def_prop_ro("name", &eng::Calendar::name)
        .def_prop_ro("holidays", &eng::Calendar::holidays)
        .def_prop_ro("key", &eng::Calendar::key)
        .def("__eq__", [](const eng::Calendar &a, const eng::Calendar &b) { return a == b; })
        .def("__hash__", &eng::Calendar::hash)
        .def(
            "is_business_day",
            [](const eng::Calendar &c, const Dates &dates) {
                return each<bool>(dates, [&](TDate d) { return c.isBusinessDay(d); });
            },
            "dates"_a)
        .def(
            "adjust",
            [](const eng::Calendar &c, const Dates &dates, const std::string &rule) {
                // The rule is parsed once, ahead of the loop, so an unknown rule raises even when
                // dates is empty and its message carries no entry index.
                const eng::BadDay r = nurv_bind::take(badDayRule(rule));
                return each<int32_t>(dates, [&](TDate d) { return c.adjust(d, r); });
            },
            "dates"_a, "rule"_a)
        .def(
            "add_business_days",
            [](const eng::Calendar &c, const Dates &dates, int n) {
                // One n applies to the whole array.
                return each<int32_t>(dates, [&](TDate d) { return c.addBusinessDays(d, n); });
            },
            "dates"_a, "n"_a)
        .def(
            "holidays_between",
            [](const eng::Calendar &c, TDate start, TDate end) {
                return c.holidaysBetween(start, end);
            },
            "start"_a, "end"_a);
}
