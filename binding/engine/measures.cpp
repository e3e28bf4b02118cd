// measures.cpp -- risk measures, the quoting convention and standard dates in
// nurv._engine.
//
// The low-level face: TDate ints, lists and numpy arrays; the measure table's
// rows, the risk result and its roll and par dates cross as the engine's
// records, which nurv._measures and nurv._risk read into named results.
// Arguments are converted under the GIL, the engine runs without it.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/engine/bind.h"
#include "engine/measures.h"
#include "engine/quoting.h"
#include "engine/calendar.h"
#include "engine/risk.h"
#include "engine/stddates.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace eng = nurv::engine;
using nurv_bind::withoutGil;

namespace {

using nurv_bind::array;
using nurv_bind::Values;
using Inputs = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using release = nb::gil_scoped_release;

// One quoting call per input value; the first failure stops the loop and
// names the entry.
template <class Quote>
Values quoteEach(const Inputs &inputs, const char *name, const eng::QuoteTerms &terms,
                 Quote quote) {
    // The Inputs type admits only one-dimensional, contiguous doubles in CPU memory, so shape(0)
    // is the full count and the raw pointer below can be indexed without strides.
    const size_t n = inputs.shape(0);
    std::vector<double> out(n);
    const double *in = inputs.data();
    // The lambda exists to bound the GIL release: the guard is destroyed on both the failure and
    // the success return, so the check and the array creation after it hold the GIL again. Nothing
    // inside the loop may touch a Python object.
    eng::Status status = [&]() -> eng::Status {
        release gil;
        for (size_t i = 0; i < n; ++i) {
            auto v = quote(in[i], terms);
            if (!v) {
                eng::Error e = v.error();
                const std::string plain = std::string(name) + ":";
                // Only a message that opens with the argument's name is rewritten, and a single
                // input keeps its message as it is. For name "spread" and i = 2, the prefix
                // "spread:" has 7 characters and the text is kept from its position 6, the colon,
                // so "spread: text" becomes "spread[2]: text".
                if (n > 1 && e.message.rfind(plain, 0) == 0)
                    e.message = std::string(name) + "[" + std::to_string(i) + "]" +
                                e.message.substr(plain.size() - 1);
                // One bad entry fails the whole call, and the values computed before it are
                // dropped. couponFlowsBinding differs: there a failed row is NaN and the others
                // stand.
                return e;
            }
            out[i] = *v;
        }
        return {};
    }();
    // Has to come before the array is made: after a failure, out still holds zeros from the failed
    // entry on, which would look like results.
    nurv_bind::check(status);
    return array(std::move(out));
}

// The two directions of the quoting convention share their arguments.
template <class Quote>
void bindQuoting(nb::module_ &m, const char *function, const char *inputs, const char *name,
                 const char *doc, Quote quote) {
    // The closure outlives this function, so it captures name and quote by value. name is a bare
    // pointer, which works because the callers pass string literals; a temporary string would
    // leave it dangling.
    m.def(
        function,
        [name, quote](const Inputs &values, const eng::RateCurve &rateCurve, TDate maturity,
                      TDate accrualStart, double couponBps, double recovery) {
            // Built once per call and shared by all the inputs: the values may differ, but the
            // curve, dates, coupon and recovery are the same for each.
            const eng::QuoteTerms terms{rateCurve.valueDate(), rateCurve.curve(), maturity,
                                        accrualStart,          couponBps,         recovery};
            return quoteEach(values, name, terms, quote);
        },
        nb::arg(inputs), "rate_curve"_a, "maturity"_a, "accrual_start"_a, "coupon_bps"_a,
        "recovery"_a, doc);
}

// A vector of the record as a numpy array over its storage; the property's
// reference_internal policy keeps the record alive while the array is.
nb::ndarray<nb::numpy, double, nb::ndim<1>> view(std::vector<double> &values) {
    // Pointer and length are taken once, with no copy, so the vector must not grow, shrink or be
    // replaced while an array over it is in use.
    return nb::ndarray<nb::numpy, double, nb::ndim<1>>(values.data(), {values.size()});
}

// The field is a template argument rather than a parameter, so the getter captures nothing and
// each field gets a getter of its own.
template <std::vector<double> eng::Risk::*Field>
void bindView(nb::class_<eng::Risk> &cls, const char *name) {
    cls.def_prop_ro(
        name, [](eng::Risk &r) { return view(r.*Field); }, nb::rv_policy::reference_internal);
}

// The risk result as the engine's record: one property per scalar of the
// measure table, numpy arrays for the bucketed values, day lists for their
// dates.
void bindRisk(nb::module_ &m) {
    nb::class_<eng::DateOrTenor>(m, "DateOrTenor",
                                 "A roll or par date: a signed tenor, or the day when tenor is "
                                 "empty.")
        .def(
            "__init__",
            [](eng::DateOrTenor *self, std::string tenor, TDate date) {
                // Constructed in place because nanobind passes unset storage to __init__. The
                // tenor is kept as text; it is not turned into a date here.
                new (self) eng::DateOrTenor{std::move(tenor), date};
            },
            "tenor"_a = "", "date"_a = 0)
        .def_ro("tenor", &eng::DateOrTenor::tenor)
        .def_ro("date", &eng::DateOrTenor::date);

    nb::class_<eng::Risk> risk(m, "Risk", "Every risk measure of one trade (immutable).");
    // Scalar properties follow the table, so a new scalar row appears on Risk with no change here.
    // The getter copies the measure into its closure, since it runs long after the loop has ended.
    for (const eng::MeasureDef &def : eng::measureTable())
        if (def.shape == eng::Shape::Scalar)
            risk.def_prop_ro(def.name, [measure = def.measure](const eng::Risk &r) {
                return r.scalar(measure);
            });
    // These fields are listed by hand because bindView needs its member pointer at compile time,
    // which a row of the run-time table cannot give. A new vector field needs a line of its own.
    bindView<&eng::Risk::bucketedCs01>(risk, "bucketed_cs01");
    bindView<&eng::Risk::bucketedDv01>(risk, "bucketed_dv01");
    bindView<&eng::Risk::spreadShifts>(risk, "spread_shifts");
    bindView<&eng::Risk::premiumStrip>(risk, "premium_strip");
    bindView<&eng::Risk::parSpreads>(risk, "par_spreads");
    // The day lists go through the vector conversion, so each read makes a new Python list, unlike
    // the arrays above, which look into the record.
    risk.def_ro("premium_strip_dates", &eng::Risk::premiumStripDates)
        .def_ro("par_spread_dates", &eng::Risk::parSpreadDates)
        .def_ro("roll_dates", &eng::Risk::rollDates)
        .def_prop_ro(
            "scenarios",
            [](const eng::Risk &r) {
                // Rows are shifts and columns are roll dates, so each row must hold exactly j
                // values for the shape to fit. With 2 shifts and 3 dates the grid has 6 values,
                // and entry [1, 2] is at 1 * 3 + 2 = 5.
                const size_t k = r.scenarios.size(), j = r.rollDates.size();
                std::vector<double> grid;
                grid.reserve(k * j);
                for (const auto &row : r.scenarios) grid.insert(grid.end(), row.begin(), row.end());
                // The grid is a new buffer on each read and not storage of the record, hence the
                // move policy instead of reference_internal.
                return array(std::move(grid), {k, j});
            },
            nb::rv_policy::move, "The clean values, [shift, roll date].")
        .def_prop_ro(
            "unavailable",
            [](const eng::Risk &r) {
                // Filled anew on each read, so changing the returned dict leaves the record as it
                // was.
                nb::dict why;
                for (const auto &[measure, reason] : r.unavailable)
                    why[measure.c_str()] = reason;
                return why;
            },
            "{measure: why} for each measure that is NaN because it could not be computed.");
}

// Accepts the two exact spellings only. Callers convert the text before the GIL is released, so a
// bad value is refused before any date is computed.
eng::DateRules dateRules(const std::string &rules) {
    if (rules == "contract") return eng::DateRules::Contract;
    if (rules == "all-in-one") return eng::DateRules::AllInOne;
    throw nurv_bind::EngineError{
        eng::Error{eng::Error::Kind::InvalidArgument,
                   "rules: '" + rules + "' is not a set of date rules (contract, all-in-one)"}};
}

// The measure table's rows as the engine's records, for the Python face to
// read: shape and needs by name.
void bindMeasureTable(nb::module_ &m) {
    using Def = eng::MeasureDef;
    nb::class_<Def>(m, "MeasureDef", "One row of the engine's table of per-trade measures.")
        .def_prop_ro("name", [](const Def &d) { return d.name; })
        .def_prop_ro("shape",
                     [](const Def &d) {
                         // The last branch takes whatever is neither scalar nor bucketed, so a new
                         // shape would be reported as "scenarios" until it has a case here.
                         return d.shape == eng::Shape::Scalar     ? "scalar"
                                : d.shape == eng::Shape::Bucketed ? "bucketed"
                                                                  : "scenarios";
                     })
        .def_prop_ro("needs",
                     [](const Def &d) {
                         std::vector<std::string> needs;
                         // needs is a bit mask and bit k stands for the k-th need. A mask of 5 has
                         // bits 0 and 2 set, so the list holds the names of 1u << 0 and 1u << 2,
                         // in that order.
                         for (std::size_t k = 0; k < eng::kNeedCount; ++k)
                             if (d.needs & (1u << k)) needs.push_back(eng::needName(1u << k));
                         return needs;
                     })
        .def_prop_ro("unit", [](const Def &d) { return d.unit; })
        .def_prop_ro("doc", [](const Def &d) { return d.doc; })
        .def_prop_ro("columns", [](const Def &d) { return eng::columnNames(d.measure); });
    m.def(
        "measure_table",
        [] {
            const auto &table = eng::measureTable();
            // Returned as copies, so the Python list does not point into the engine's own table.
            return std::vector<Def>(table.begin(), table.end());
        },
        "Every per-trade measure: name, shape, the curves it needs, unit and definition.");
}

using Days = nb::ndarray<const int32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// Per trade, the unit coupon cash and accrual between two days' step-in dates,
// on the contract terms of its name's credit curve.
nb::tuple couponFlowsBinding(const std::vector<const eng::CreditCurve *> &curves, const Days &name,
                             const Days &maturity, const Days &accrualStart,
                             const Inputs &couponBps, TDate today, TDate later) {
    const size_t n = maturity.shape(0);
    // maturity sets the row count and the other columns must match it, because the loops below
    // index raw pointers with no bounds check.
    if (name.shape(0) != n || accrualStart.shape(0) != n || couponBps.shape(0) != n)
        throw nurv_bind::EngineError{eng::Error{eng::Error::Kind::InvalidArgument,
                                                "trades: the columns differ in length"}};
    // All indices are checked before any row is computed, so the loop can use them directly. The
    // sign is tested first: cast to size_t, -1 would be a huge number and not a recognisable
    // negative.
    for (size_t i = 0; i < n; ++i)
        if (name.data()[i] < 0 || static_cast<size_t>(name.data()[i]) >= curves.size())
            throw nurv_bind::EngineError{eng::Error{eng::Error::Kind::InvalidArgument,
                                                    "name: index out of range"}};
    std::vector<double> cash(n), accrued(n);
    {
        // The inner block ends the release before the arrays are created, which needs the GIL. The
        // two output vectors are allocated ahead of it, so the loop only writes to them.
        release gil;
        for (size_t i = 0; i < n; ++i) {
            // A notional of 1 on the buyer's side makes the results per unit; the caller applies
            // each trade's own size and side.
            const eng::Cds cds{maturity.data()[i], accrualStart.data()[i], couponBps.data()[i], 1.0,
                               eng::Side::Buy};
            auto f = eng::couponFlows(cds, *curves[name.data()[i]], today, later);
            // A failed row gets NaN in both arrays and the loop goes on; the reason for the
            // failure is not passed on.
            cash[i] = f ? f->cash : std::numeric_limits<double>::quiet_NaN();
            accrued[i] = f ? f->accrued : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return nb::make_tuple(array(std::move(cash)), array(std::move(accrued)));
}

}  // namespace

// The record types are registered before the functions that take or return them, so that nanobind
// can show their Python names in the signatures.
void bind_measures(nb::module_ &m) {
    bindMeasureTable(m);
    bindRisk(m);
    m.def("coupon_flows", &couponFlowsBinding, "credit_curves"_a, "name"_a, "maturity"_a,
          "accrual_start"_a, "coupon_bps"_a, "today"_a, "later"_a,
          "Per unit notional, the coupon cash of the periods that end between the step-in dates of\n"
          "today and later, and the coupon accrued over those days (NaN where no schedule), on\n"
          "the contract terms of credit_curves[name[i]].");
    m.def(
        "risk",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve,
           const eng::CreditCurve &creditCurve, std::vector<double> scenarioShifts,
           std::vector<eng::DateOrTenor> rollTenors, std::vector<eng::DateOrTenor> parTenors,
           int threads, bool fast) {
            // The fields are filled by position, and the roll and par lists have the same type, so
            // swapping them would still compile. The vectors arrive by value and can be moved in
            // without another copy.
            eng::RiskRequest request{std::move(scenarioShifts), std::move(rollTenors),
                                     std::move(parTenors), threads,
                                     fast ? eng::Precision::Fast : eng::Precision::Exact};
            return withoutGil<eng::Risk>(
                [&] { return eng::risk(cds, rateCurve, creditCurve, request); });
        },
        "cds"_a, "rate_curve"_a, "credit_curve"_a, "scenario_shifts"_a, "roll_tenors"_a,
        "par_tenors"_a, "threads"_a = 1, "fast"_a = false,
        "Every risk measure of one trade; tenors among the roll and par dates are made dates by "
        "the credit curve's conventions.");

    // "spreads" is the Python keyword, while the singular "spread" is what quoteEach looks for at
    // the start of an error message; if the two texts stop matching, errors lose their entry
    // number.
    bindQuoting(m, "points_upfront", "spreads", "spread",
                "Points upfront (clean, per unit notional) of each quoted spread.",
                [](double s, const eng::QuoteTerms &t) { return eng::pointsUpfront(s, t); });
    // The opposite direction, with the same arguments and the same error numbering, so a failing
    // entry of several is reported as upfront[i].
    bindQuoting(m, "quoted_spread", "upfronts", "upfront",
                "Quoted spread of each points-upfront value.",
                [](double u, const eng::QuoteTerms &t) { return eng::quotedSpread(u, t); });

    m.def(
        "imm_dates",
        [](TDate start, TDate end) {
            return withoutGil<std::vector<TDate>>([&] { return eng::immDates(start, end); });
        },
        "start"_a, "end"_a, "The IMM dates from start to end, both included.");
    m.def(
        "accrual_start",
        [](TDate t, const eng::Calendar &calendar, const std::string &rules) {
            // The rules text is converted outside the lambda, so the part that runs without the
            // GIL receives a plain enum value.
            const eng::DateRules r = dateRules(rules);
            return withoutGil<TDate>([&] { return eng::accrualStartDate(t, calendar, r); });
        },
        "trade_date"_a, "calendar"_a, "rules"_a = "contract",
        "The latest IMM date, adjusted following, on or before trade_date + 1 (contract rules).");
    m.def(
        "step_in_date",
        [](TDate t) { return withoutGil<TDate>([&] { return eng::stepInDate(t); }); },
        "trade_date"_a, "trade_date + 1 calendar day.");
    m.def(
        "cash_settle_date",
        [](TDate t, const eng::Calendar &calendar, const std::string &rules) {
            const eng::DateRules r = dateRules(rules);
            return withoutGil<TDate>([&] { return eng::cashSettleDate(t, calendar, r); });
        },
        "trade_date"_a, "calendar"_a, "rules"_a = "contract",
        "trade_date + 3 business days (contract rules).");
    m.def(
        "standard_maturity",
        [](TDate t, const std::string &tenor) {
            // tenor has already been converted to a C++ string, so the engine can read it with the
            // GIL released.
            return withoutGil<TDate>([&] { return eng::standardMaturity(t, tenor); });
        },
        "trade_date"_a, "tenor"_a,
        "The standard (semi-annual roll) maturity of a tenor, not adjusted.");
}
