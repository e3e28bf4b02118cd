// curves.cpp -- RateCurve, CreditCurve, Cds and value() in nurv._engine.
//
// The low-level face of the engine: TDate ints and numpy arrays.  The
// public classes of the nurv package wrap these.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <string>
#include <tuple>
#include <vector>

#include "binding/engine/bind.h"
#include "engine/cds.h"
#include "engine/conventions.h"
#include "engine/creditcurve.h"
#include "engine/fastprice.h"
#include "engine/ratecurve.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace eng = nurv::engine;
using nurv_bind::check;
using nurv_bind::withoutGil;

namespace {

using Dates = nb::ndarray<const int32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Values = nb::ndarray<nb::numpy, double, nb::ndim<1>>;

// Passes the whole array to the engine in a single call, and the member pointer selects the query.
// Input and output have the same length n.
template <class Curve, class Query>
Values many(const Curve &curve, const Dates &dates, Query query) {
    const int32_t *d = dates.data();
    const std::size_t n = dates.shape(0);
    // The query's Status is handed to computeArray, so a failure is reported for the call as a
    // whole and not through a marker in the values.
    return nurv_bind::computeArray<double>(n,
                                           [&](double *out) { return (curve.*query)(d, n, out); });
}

// The scalar counterpart of many. The engine call returns a value or an error, and withoutGil
// gives back the plain double, so an error leaves as an exception.
template <class Curve, class Query>
double one(const Curve &curve, TDate date, Query query) {
    return withoutGil<double>([&] { return (curve.*query)(date); });
}

// Splits the points into two parallel lists, which cross to Python without a class for CurvePoint.
// Points (d0, r0) and (d1, r1) give the lists d0, d1 and r0, r1; no points give two empty lists.
// It serves both curve classes, so what the rate means depends on the curve.
std::tuple<std::vector<TDate>, std::vector<double>> pointsOf(
    const std::vector<eng::CurvePoint> &points) {
    std::vector<TDate> dates;
    std::vector<double> rates;
    for (const auto &p : points) {
        dates.push_back(p.date);
        rates.push_back(p.rate);
    }
    return {dates, rates};
}

// A curve query as two methods: `name(date) -> float` and
// `name_many(dates) -> ndarray`.
template <class Curve>
void bindQuery(nb::class_<Curve> &cls, const char *name,
               eng::Expected<double> (Curve::*scalar)(TDate) const,
               eng::Status (Curve::*vector)(const TDate *, std::size_t, double *) const) {
    // The member pointer is captured by value, because the bound function lives on long after this
    // call has returned. The parameter types of bindQuery also settle which overload is meant when
    // a caller passes the same name twice.
    cls.def(
        name, [scalar](const Curve &c, TDate d) { return one(c, d, scalar); }, "date"_a);
    // Held in a local so that the pointer from c_str() stays valid throughout the def call.
    const std::string manyName = std::string(name) + "_many";
    cls.def(
        manyName.c_str(), [vector](const Curve &c, const Dates &d) { return many(c, d, vector); },
        "dates"_a);
}

// A named choice of a Conventions field, crossing as its Python name.
template <class T>
struct Choice {
    // One row of a lookup table that is read in both directions: nameOf goes from value to name,
    // valueOf from name to value. Names and values must each be unique within a table, as the
    // first match wins.
    const char *name;
    T value;
};
// The values are character codes held as int, the type of the fields they set. Both bad_day and
// maturity_bad_day use this table, so a row added here is accepted by both.
constexpr Choice<int> kBadDays[] = {
    {"following", 'F'}, {"modified_following", 'M'}, {"preceding", 'P'}, {"none", 'N'}};
// The names tell Python which instruments the curve is built from; the enumerators are what the
// engine reads.
constexpr Choice<eng::Instruments> kInstruments[] = {
    {"deposits_swaps", eng::Instruments::DepositsThenSwaps}, {"ois", eng::Instruments::Overnight}};

template <class T, std::size_t N>
std::string nameOf(const Choice<T> (&choices)[N], T value) {
    for (const auto &c : choices)
        if (c.value == value) return c.name;
    // A value outside the table reads as "?" and does not throw, so a record can still be printed.
    // The setter refuses "?", so it cannot be written back.
    return "?";
}

// Compares text, not pointers, since name is a std::string. The match is exact, including case.
template <class T, std::size_t N>
T valueOf(const Choice<T> (&choices)[N], const std::string &name, const char *field) {
    for (const auto &c : choices)
        if (name == c.name) return c.value;
    // The message leads with the field, as in "bad_day: 'x' is not known", because several fields
    // share this lookup.
    throw nurv_bind::EngineError{eng::Error{eng::Error::Kind::InvalidArgument,
                                            std::string(field) + ": '" + name + "' is not known"}};
}

// A Conventions field that crosses as the name of one of its choices.
template <class T, std::size_t N>
void defChoice(nb::class_<eng::Conventions> &cls, const char *field,
               T eng::Conventions::*member, const Choice<T> (&choices)[N]) {
    // The lambdas keep a reference to the table and the bare pointer in field, so both must live
    // as long as the module. The tables at namespace scope and string literals do; a table local
    // to the caller would leave the property reading dead memory.
    cls.def_prop_rw(
        field, [member, &choices](const eng::Conventions &c) { return nameOf(choices, c.*member); },
        [member, &choices, field](eng::Conventions &c, const std::string &v) {
            // valueOf throws before the assignment, so a refused name leaves the old value in
            // place.
            c.*member = valueOf(choices, v, field);
        });
}

// The record's fields under the names of nurv.Conventions; calendars are the
// library's names of them.
void bindConventions(nb::module_ &m) {
    using C = eng::Conventions;
    nb::class_<C> c(m, "Conventions", "Market conventions as the engine reads them.");
    // Plain fields are assigned without a check of their meaning. Since they are set one at a
    // time, a record may be inconsistent halfway through, and check() below judges it as a whole
    // when asked.
    c.def(nb::init<>()).def_rw("name", &C::name);
    defChoice(c, "instruments", &C::instruments, kInstruments);
    // The Python names differ from the members in places: fixed_frequency, floating_frequency and
    // coupon_frequency set fixedInterval, floatInterval and couponInterval.
    c.def_rw("spot_lag", &C::spotLag)
        .def_rw("rate_calendar", &C::rateCalendar)
        .def_rw("deposit_day_count", &C::depositDayCount)
        .def_rw("fixed_frequency", &C::fixedInterval)
        .def_rw("fixed_day_count", &C::fixedDayCount)
        .def_rw("floating_frequency", &C::floatInterval);
    defChoice(c, "bad_day", &C::badDay, kBadDays);
    c.def_rw("contract_calendar", &C::contractCalendar)
        .def_rw("coupon_frequency", &C::couponInterval)
        .def_rw("day_count", &C::dayCount)
        .def_rw("step_in_lag", &C::stepInLag)
        .def_rw("cash_settle_lag", &C::cashSettleLag);
    defChoice(c, "maturity_bad_day", &C::maturityBadDay, kBadDays);
    // Raises when the engine finds fault with the record and returns nothing when it does not.
    c.def("check", [](const C &c) { check(eng::checkConventions(c)); });
    // An unknown name comes back from the engine as an error, which take turns into an exception.
    m.def(
        "preset_conventions",
        [](const std::string &name) { return nurv_bind::take(eng::presetConventions(name)); },
        "name"_a);
    m.def("preset_names", &eng::presetNames);
}

void bindRateCurve(nb::module_ &m) {
    // Kept in a variable because bindQuery needs the class object again after the chain of
    // definitions.
    nb::class_<eng::RateCurve> rateCurve(m, "RateCurve",
                                         "A bootstrapped interest-rate zero curve (immutable).");
    rateCurve
        .def_static(
            "build",
            [](TDate valueDate, std::vector<double> rates, std::vector<TDate> maturities,
               int deposits, const eng::Conventions &conventions) {
                // The vectors are C++ copies made from the Python arguments, so they can be moved
                // into the engine while the GIL is released. They belong to the enclosing lambda,
                // which outlasts this one.
                return withoutGil<eng::RateCurve>([&] {
                    return eng::RateCurve::build(valueDate, std::move(rates), std::move(maturities),
                                                 deposits, conventions);
                });
            },
            "value_date"_a, "rates"_a, "maturities"_a, "deposits"_a, "conventions"_a)
        .def_static(
            "from_tenors",
            [](TDate valueDate, std::vector<double> rates, const std::vector<std::string> &tenors,
               int deposits, const eng::Conventions &conventions) {
                return withoutGil<eng::RateCurve>([&] {
                    return eng::RateCurve::fromTenors(valueDate, std::move(rates), tenors,
                                                      deposits, conventions);
                });
            },
            "value_date"_a, "rates"_a, "tenors"_a, "deposits"_a, "conventions"_a)
        .def_static(
            "from_zero_rates",
            [](TDate valueDate, std::vector<TDate> dates, std::vector<double> rates,
               const eng::Conventions &conventions) {
                // Dates come before rates here, while build takes rates before maturities. The
                // keyword names follow the same order as the parameters, so both lists must change
                // together.
                return withoutGil<eng::RateCurve>([&] {
                    return eng::RateCurve::fromZeroRates(valueDate, std::move(dates),
                                                         std::move(rates), conventions);
                });
            },
            "value_date"_a, "dates"_a, "rates"_a, "conventions"_a)
        .def_static(
            "from_discount_factors",
            [](TDate valueDate, std::vector<TDate> dates, const std::vector<double> &factors,
               const eng::Conventions &conventions) {
                // factors is only read, so it is taken by const reference and not moved like the
                // dates.
                return withoutGil<eng::RateCurve>([&] {
                    return eng::RateCurve::fromDiscountFactors(valueDate, std::move(dates),
                                                               factors, conventions);
                });
            },
            "value_date"_a, "dates"_a, "discount_factors"_a, "conventions"_a)
        .def_prop_ro("conventions", &eng::RateCurve::conventions)
        .def_prop_ro("is_zero_curve", &eng::RateCurve::isZeroCurve)
        .def_prop_ro("value_date", &eng::RateCurve::valueDate)
        .def_prop_ro("spot_date", &eng::RateCurve::spotDate)
        .def_prop_ro("rates", &eng::RateCurve::rates)
        .def_prop_ro("maturities", &eng::RateCurve::maturities)
        .def_prop_ro("tenors", &eng::RateCurve::tenors)
        .def_prop_ro("deposits", &eng::RateCurve::deposits)
        .def("points", [](const eng::RateCurve &c) { return pointsOf(c.points()); })
        .def(
            "with_rates",
            [](const eng::RateCurve &c, std::vector<double> rates) {
                // Returns a new curve and leaves this one as it was, so a curve already in use
                // elsewhere is not affected.
                return withoutGil<eng::RateCurve>([&] { return c.withRates(std::move(rates)); });
            },
            "rates"_a)
        .def(
            "with_value_date",
            [](const eng::RateCurve &c, TDate valueDate) {
                return withoutGil<eng::RateCurve>([&] { return c.withValueDate(valueDate); });
            },
            "value_date"_a);
    // Each name stands for two overloads, one date and an array of dates; the parameter types of
    // bindQuery pick the right one for each position. The result is discount and discount_many.
    bindQuery(rateCurve, "discount", &eng::RateCurve::discount, &eng::RateCurve::discount);
    bindQuery(rateCurve, "zero_rate", &eng::RateCurve::zeroRate, &eng::RateCurve::zeroRate);
}

void bindCreditCurve(nb::module_ &m) {
    // As with the rate curve, the variable is there for the bindQuery calls at the end.
    nb::class_<eng::CreditCurve> creditCurve(
        m, "CreditCurve", "A bootstrapped hazard-rate credit curve (immutable).");
    creditCurve
        .def_static(
            "build",
            [](const eng::RateCurve &rateCurve, TDate effectiveDate, std::vector<double> spreads,
               std::vector<TDate> endDates, double recovery, const eng::Conventions *contract) {
                // contract is a pointer so that it can be absent: None from Python arrives as
                // null, which the none() annotation on the argument permits. The rate curve is
                // read by reference, and the argument keeps it alive during the call.
                return withoutGil<eng::CreditCurve>([&] {
                    return eng::CreditCurve::build(rateCurve, effectiveDate, std::move(spreads),
                                                   std::move(endDates), recovery, contract);
                });
            },
            "rate_curve"_a, "effective_date"_a, "spreads"_a, "end_dates"_a, "recovery"_a,
            nb::arg("conventions").none() = nb::none())
        .def_prop_ro("conventions", &eng::CreditCurve::conventions)
        .def_prop_ro("step_in_date",
                     [](const eng::CreditCurve &c) { return c.contractDates().stepIn; })
        .def_prop_ro("cash_settle_date",
                     [](const eng::CreditCurve &c) { return c.contractDates().cashSettle; })
        .def_prop_ro("rate_curve", &eng::CreditCurve::rateCurve)
        .def_prop_ro("value_date", &eng::CreditCurve::valueDate)
        .def_prop_ro("effective_date", &eng::CreditCurve::effectiveDate)
        .def_prop_ro("spreads", &eng::CreditCurve::spreads)
        .def_prop_ro("end_dates", &eng::CreditCurve::endDates)
        .def_prop_ro("recovery", &eng::CreditCurve::recovery)
        .def_prop_ro("recovery_used", &eng::CreditCurve::recoveryUsed)
        .def_prop_ro("fallback_log", &eng::CreditCurve::fallbackLog)
        .def(
            "par_spreads",
            [](const eng::CreditCurve &c, const Dates &d) {
                // many deduces the type of its query, so it cannot choose among overloads by
                // itself; the cast names the array form. bindQuery does not fit here, as
                // par_spreads is offered for arrays only.
                return many(c, d,
                            static_cast<eng::Status (eng::CreditCurve::*)(
                                const TDate *, std::size_t, double *) const>(
                                &eng::CreditCurve::parSpreads));
            },
            "end_dates"_a)
        .def("points", [](const eng::CreditCurve &c) { return pointsOf(c.points()); })
        .def(
            "with_spreads",
            [](const eng::CreditCurve &c, std::vector<double> spreads) {
                // This method and the two below work on a const curve and return another one. The
                // engine runs without the GIL, so other Python threads can go on while the new
                // curve is bootstrapped.
                return withoutGil<eng::CreditCurve>(
                    [&] { return c.withSpreads(std::move(spreads)); });
            },
            "spreads"_a)
        .def(
            "with_recovery",
            [](const eng::CreditCurve &c, double recovery) {
                return withoutGil<eng::CreditCurve>([&] { return c.withRecovery(recovery); });
            },
            "recovery"_a)
        .def(
            "rebuilt_on",
            [](const eng::CreditCurve &c, const eng::RateCurve &rateCurve) {
                return withoutGil<eng::CreditCurve>([&] { return c.rebuiltOn(rateCurve); });
            },
            "rate_curve"_a);
    // These three queries share the signatures bindQuery expects, so each gets a scalar and an
    // array method.
    bindQuery(creditCurve, "survival", &eng::CreditCurve::survival, &eng::CreditCurve::survival);
    bindQuery(creditCurve, "hazard_rate", &eng::CreditCurve::hazardRate,
              &eng::CreditCurve::hazardRate);
    bindQuery(creditCurve, "default_probability", &eng::CreditCurve::defaultProbability,
              &eng::CreditCurve::defaultProbability);
}

// The contract and its value; its risk and quotes are bound with the measures.
void bindCds(nb::module_ &m) {
    nb::class_<eng::Cds>(m, "Cds", "A single-name CDS contract.")
        .def(
            "__init__",
            [](eng::Cds *self, TDate maturity, TDate accrualStart, double couponBps,
               double notional, bool buy) {
                // Python passes a bool, so only the two real sides can arise here, unlike the side
                // codes of a book, which may also be invalid.
                const eng::Side side = buy ? eng::Side::Buy : eng::Side::Sell;
                // Built in place in the storage nanobind supplies. The braces go by position:
                // maturity and accrualStart have one type, couponBps and notional another, so a
                // swap within either pair would compile.
                new (self) eng::Cds{maturity, accrualStart, couponBps, notional, side};
            },
            "maturity"_a, "accrual_start"_a, "coupon_bps"_a, "notional"_a, "buy"_a)
        .def_ro("maturity", &eng::Cds::maturity)
        .def_ro("accrual_start", &eng::Cds::accrualStart)
        .def_ro("coupon_bps", &eng::Cds::couponBps)
        .def_ro("notional", &eng::Cds::notional)
        .def_prop_ro("buy", [](const eng::Cds &c) { return c.side == eng::Side::Buy; });

    m.def(
        "value",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve,
           const eng::CreditCurve &creditCurve, bool fast) {
            // The flag selects the same two precisions that BookOptions takes by name.
            const eng::Precision precision = fast ? eng::Precision::Fast : eng::Precision::Exact;
            eng::Valuation v = withoutGil<eng::Valuation>(
                [&] { return eng::value(cds, rateCurve, creditCurve, precision); });
            // Valuation is not bound as a class, so its parts cross as a tuple whose order callers
            // rely on when unpacking. By now withoutGil has returned and the GIL is held again.
            return std::make_tuple(v.dirty, v.clean, v.accrued);
        },
        "cds"_a, "rate_curve"_a, "credit_curve"_a, "fast"_a = false,
        "(dirty, clean, accrued) in currency with the side's sign; fast: the one-pass prices.");
}

}  // namespace

// Registered in the order of use: the rate curve's builders take Conventions, the credit curve is
// built on a rate curve, and value() takes a contract with both curves.
void bind_curves(nb::module_ &m) {
    bindConventions(m);
    bindRateCurve(m);
    bindCreditCurve(m);
    bindCds(m);
}
