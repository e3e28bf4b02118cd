// measures.cpp -- risk measures, the quoting convention, standard dates and the
// index in nurv._engine.
//
// The low-level face: TDate ints, lists and numpy arrays; nurv._measures wraps
// them in named results.  Arguments are converted under the GIL, the engine
// runs without it.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/engine/bind.h"
#include "engine/index.h"
#include "engine/quoting.h"
#include "engine/calendar.h"
#include "engine/risk.h"
#include "engine/stddates.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace eng = nurv::engine;
using nurv_bind::withoutGil;

namespace {

using Values = nb::ndarray<nb::numpy, double>;
using Inputs = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using release = nb::gil_scoped_release;

// A numpy array that takes over the vector's storage.
Values array(std::vector<double> &&values, std::vector<size_t> shape) {
    auto *owned = new std::vector<double>(std::move(values));
    nb::capsule owner(owned,
                      [](void *p) noexcept { delete static_cast<std::vector<double> *>(p); });
    return Values(owned->data(), shape.size(), shape.data(), owner);
}

Values array(std::vector<double> &&values) {
    const size_t n = values.size();
    return array(std::move(values), {n});
}

// (tenor, day) pairs from Python: a tenor text, or "" and a day number.
std::vector<eng::DateOrTenor> datesOrTenors(
    const std::vector<std::pair<std::string, TDate>> &items) {
    std::vector<eng::DateOrTenor> out;
    out.reserve(items.size());
    for (const auto &[tenor, date] : items) out.push_back({tenor, date});
    return out;
}

// One quoting call per input value; the first failure stops the loop and
// names the entry.
template <class Quote>
Values quoteEach(const Inputs &inputs, const char *name, const eng::QuoteTerms &terms,
                 Quote quote) {
    const size_t n = inputs.shape(0);
    std::vector<double> out(n);
    const double *in = inputs.data();
    eng::Status status = [&]() -> eng::Status {
        release gil;
        for (size_t i = 0; i < n; ++i) {
            auto v = quote(in[i], terms);
            if (!v) {
                eng::Error e = v.error();
                const std::string plain = std::string(name) + ":";
                if (n > 1 && e.message.rfind(plain, 0) == 0)
                    e.message = std::string(name) + "[" + std::to_string(i) + "]" +
                                e.message.substr(plain.size() - 1);
                return e;
            }
            out[i] = *v;
        }
        return {};
    }();
    nurv_bind::check(status);
    return array(std::move(out));
}

// The two directions of the quoting convention share their arguments.
template <class Quote>
void bindQuoting(nb::module_ &m, const char *function, const char *inputs, const char *name,
                 const char *doc, Quote quote) {
    m.def(
        function,
        [name, quote](const Inputs &values, const eng::RateCurve &rateCurve, TDate maturity,
                      TDate accrualStart, double couponBps, double recovery) {
            const eng::QuoteTerms terms{rateCurve.valueDate(), rateCurve.curve(), maturity,
                                        accrualStart,          couponBps,         recovery};
            return quoteEach(values, name, terms, quote);
        },
        nb::arg(inputs), "rate_curve"_a, "maturity"_a, "accrual_start"_a, "coupon_bps"_a,
        "recovery"_a, doc);
}

nb::dict riskResult(eng::Risk &&r) {
    nb::dict d;
    d["dirty"] = r.dirty;
    d["clean"] = r.clean;
    d["accrued"] = r.accrued;
    d["cs01"] = r.cs01;
    d["dv01"] = r.dv01;
    d["bucketed_cs01"] = array(std::move(r.bucketedCs01));
    d["bucketed_dv01"] = array(std::move(r.bucketedDv01));
    d["rec01"] = r.rec01;
    d["jtd"] = r.jtd;
    d["theta"] = r.theta;
    d["premium_strip_dates"] = r.premiumStripDates;
    d["premium_strip"] = array(std::move(r.premiumStrip));
    d["par_spread_dates"] = r.parSpreadDates;
    d["par_spreads"] = array(std::move(r.parSpreads));
    d["roll_dates"] = r.rollDates;
    const size_t k = r.scenarios.size(), j = r.rollDates.size();
    std::vector<double> grid;
    grid.reserve(k * j);
    for (auto &row : r.scenarios) grid.insert(grid.end(), row.begin(), row.end());
    d["scenarios"] = array(std::move(grid), {k, j});
    return d;
}

eng::DateRules dateRules(const std::string &rules) {
    if (rules == "contract") return eng::DateRules::Contract;
    if (rules == "all-in-one") return eng::DateRules::AllInOne;
    throw nurv_bind::EngineError{
        eng::Error{eng::Error::Kind::InvalidArgument,
                   "rules: '" + rules + "' is not a set of date rules (contract, all-in-one)"}};
}

}  // namespace

void bind_measures(nb::module_ &m) {
    m.def(
        "risk",
        [](const eng::Cds &cds, const eng::RateCurve &rateCurve,
           const eng::CreditCurve &creditCurve, std::vector<double> scenarioShifts,
           const std::vector<std::pair<std::string, TDate>> &rollTenors,
           const std::vector<std::pair<std::string, TDate>> &parTenors, int threads,
           const std::string &rules) {
            eng::RiskRequest request{std::move(scenarioShifts), datesOrTenors(rollTenors),
                                     datesOrTenors(parTenors), threads, dateRules(rules)};
            return riskResult(withoutGil<eng::Risk>(
                [&] { return eng::risk(cds, rateCurve, creditCurve, request); }));
        },
        "cds"_a, "rate_curve"_a, "credit_curve"_a, "scenario_shifts"_a, "roll_tenors"_a,
        "par_tenors"_a, "threads"_a = 1, "rules"_a = "contract",
        "Every risk measure of one trade as a dict; roll and par entries are (tenor, 0) or (\"\", "
        "day); rules 'contract' or 'all-in-one' turn tenors into dates.");

    bindQuoting(m, "points_upfront", "spreads", "spread",
                "Points upfront (clean, per unit notional) of each quoted spread.",
                [](double s, const eng::QuoteTerms &t) { return eng::pointsUpfront(s, t); });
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
            return withoutGil<TDate>([&] { return eng::standardMaturity(t, tenor); });
        },
        "trade_date"_a, "tenor"_a,
        "The standard (semi-annual roll) maturity of a tenor, not adjusted.");

    m.def(
        "value_index",
        [](const eng::Cds &contract, const eng::RateCurve &rateCurve,
           const std::vector<std::string> &names,
           const std::vector<const eng::CreditCurve *> &curves,
           const std::vector<double> &weights) {
            if (names.size() != curves.size())
                throw nurv_bind::EngineError{
                    eng::Error{eng::Error::Kind::InvalidArgument,
                               "names: " + std::to_string(names.size()) + " names for " +
                                   std::to_string(curves.size()) + " credit curves"}};
            std::vector<eng::IndexName> basket;
            basket.reserve(names.size());
            for (size_t i = 0; i < names.size(); ++i) basket.push_back({names[i], *curves[i]});
            eng::IndexValuation v = withoutGil<eng::IndexValuation>(
                [&] { return eng::valueIndex(contract, rateCurve, basket, weights); });
            const size_t n = v.perName.size();
            std::vector<double> perName;
            perName.reserve(3 * n);
            for (const auto &x : v.perName)
                perName.insert(perName.end(), {x.dirty, x.clean, x.accrued});
            nb::dict d;
            d["weights"] = array(std::move(v.weights));
            d["per_name"] = array(std::move(perName), {n, 3});
            d["total"] = nb::make_tuple(v.total.dirty, v.total.clean, v.total.accrued);
            return d;
        },
        "cds"_a, "rate_curve"_a, "names"_a, "credit_curves"_a, "weights"_a,
        "Per-name (dirty, clean, accrued) rows and the weighted total; weights empty: equal.");
}
