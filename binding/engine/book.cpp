// book.cpp -- nurv._engine.value_book: numpy columns in, numpy columns out.
//
// The whole book runs with the GIL released.  The calling thread only waits;
// every poll interval it takes the GIL back just long enough to report the
// trades done to the progress callback and to let Ctrl-C cancel the book.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/unique_ptr.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include "binding/engine/bind.h"
#include "engine/book.h"
#include "engine/livebook.h"

namespace nb = nanobind;
using namespace nb::literals;
using namespace nurv::engine;
using nurv_bind::toNumpy;

namespace {

template <class T>
using Column = nb::ndarray<const T, nb::ndim<1>, nb::c_contig, nb::device::cpu>;

// The columns as the book reads them, all of one length.
BookTrades tradesOf(Column<std::int32_t> name, Column<std::int32_t> maturity,
                    Column<std::int32_t> accrualStart, Column<double> couponBps,
                    Column<double> notional, Column<std::uint8_t> buy) {
    const std::size_t n = name.shape(0);
    for (std::size_t size : {maturity.shape(0), accrualStart.shape(0), couponBps.shape(0),
                             notional.shape(0), buy.shape(0)})
        if (size != n)
            throw nurv_bind::EngineError{
                Error{Error::Kind::InvalidArgument, "trades: the columns differ in length"}};
    return {n,
            name.data(),
            maturity.data(),
            accrualStart.data(),
            couponBps.data(),
            notional.data(),
            buy.data()};
}

// Per name: its CreditCurve, a tuple of quotes (effective date, spreads, end
// dates, recovery, refuse a fallback) for the book to build, or the message of
// why it has none.
std::vector<BookName> bookNames(const std::vector<std::string> &labels, const nb::list &curves) {
    if (labels.size() != curves.size())
        throw nurv_bind::EngineError{
            Error{Error::Kind::InvalidArgument, "names: one label per curve"}};
    std::vector<BookName> names;
    names.reserve(curves.size());
    for (std::size_t k = 0; k < labels.size(); ++k) {
        nb::handle item = curves[k];
        if (nb::isinstance<nb::str>(item)) {
            names.push_back(
                {labels[k], Error{Error::Kind::CurveBuild, nb::cast<std::string>(item)}});
        } else if (nb::isinstance<nb::tuple>(item)) {
            auto [effective, spreads, endDates, recovery, refuseFallback] =
                nb::cast<std::tuple<TDate, std::vector<double>, std::vector<TDate>, double, bool>>(
                    item);
            names.push_back({labels[k], CreditQuotes{effective, std::move(spreads),
                                                     std::move(endDates), recovery,
                                                     refuseFallback}});
        } else {
            names.push_back({labels[k], nb::cast<const CreditCurve &>(item)});
        }
    }
    return names;
}

Precision precisionOf(const std::string &name) {
    if (name == "exact") return Precision::Exact;
    if (name == "fast") return Precision::Fast;
    throw nurv_bind::EngineError{Error{Error::Kind::InvalidArgument,
                                       "precision: '" + name + "' is neither 'exact' nor 'fast'"}};
}

std::vector<Measure> measuresOf(const std::vector<std::string> &asked) {
    std::vector<Measure> measures;
    for (const std::string &name : asked) {
        auto m = measureFromName(name);
        if (!m)
            throw nurv_bind::EngineError{
                Error{Error::Kind::InvalidArgument, "measures: unknown measure '" + name + "'"}};
        measures.push_back(*m);
    }
    return measures;
}

// The result as numpy columns (taking its storage) and Python lists.
nb::dict resultDict(BookResult &&result) {
    nb::dict columns;
    for (std::size_t k = 0; k < result.measures.size(); ++k)
        columns[result.columnNames[k].c_str()] = toNumpy(std::move(result.columns[k]));
    nb::dict buckets;
    for (BookResult::Buckets &b : result.buckets)
        buckets[measureName(b.measure)] =
            nb::make_tuple(toNumpy(std::move(b.offsets)), toNumpy(std::move(b.values)),
                           toNumpy(std::move(b.labels)));
    // Each distinct message becomes one str, which the rows index.
    std::vector<std::int64_t> errorRows, errorCodes;
    errorRows.reserve(result.errors.size());
    errorCodes.reserve(result.errors.size());
    for (const BookResult::RowError &e : result.errors) {
        errorRows.push_back(static_cast<std::int64_t>(e.row));
        errorCodes.push_back(static_cast<std::int64_t>(e.message));
    }
    nb::list errorMessages;
    for (std::string &message : result.messages) {
        errorMessages.append(nb::str(message.data(), message.size()));
        std::string().swap(message);  // the str holds it now: one copy at a time
    }
    // The curves the book built from quotes, for the market to keep.
    nb::list built;
    for (std::size_t k = 0; k < result.built.size(); ++k) {
        if (!result.built[k]) continue;
        const Expected<CreditCurve> &curve = *result.built[k];
        built.append(
            nb::make_tuple(k, curve ? nb::cast(curve.value()) : nb::cast(curve.error().message)));
    }
    nb::dict out;
    out["built"] = built;
    out["columns"] = columns;
    out["buckets"] = buckets;
    out["error_rows"] = toNumpy(std::move(errorRows));
    out["error_codes"] = toNumpy(std::move(errorCodes));
    out["error_messages"] = errorMessages;
    return out;
}

nb::dict valueBookBinding(const RateCurve &rates, const std::vector<std::string> &labels,
                          const nb::list &curves, Column<std::int32_t> name,
                          Column<std::int32_t> maturity, Column<std::int32_t> accrualStart,
                          Column<double> couponBps, Column<double> notional,
                          Column<std::uint8_t> buy, const std::vector<std::string> &measureNames,
                          unsigned threads, nb::object progress, const std::string &precision) {
    const BookTrades trades = tradesOf(name, maturity, accrualStart, couponBps, notional, buy);
    const std::vector<BookName> names = bookNames(labels, curves);
    const std::vector<Measure> measures = measuresOf(measureNames);
    const Precision mode = precisionOf(precision);

    BookProgress counter;
    bool interrupted = false;
    std::unique_ptr<nb::python_error> callbackError;
    auto poll = [&]() -> bool {
        nb::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            interrupted = true;  // the pending exception is raised once the book stops
            return false;
        }
        if (progress.is_none()) return true;
        try {
            progress(counter.tradesDone.load(std::memory_order_relaxed));
        } catch (nb::python_error &e) {
            callbackError = std::make_unique<nb::python_error>(std::move(e));
            return false;
        }
        return true;
    };

    std::optional<Expected<BookResult>> run;
    {
        nb::gil_scoped_release noGil;
        ThreadPool pool(threads);
        run = valueBook(rates, names, trades, measures, pool, &counter, poll,
                        std::chrono::milliseconds(50), mode);
    }
    if (callbackError) throw std::move(*callbackError);
    if (interrupted) throw nb::python_error();
    BookResult result = nurv_bind::take(std::move(*run));
    if (!progress.is_none()) progress(counter.tradesDone.load());

    return resultDict(std::move(result));
}

std::vector<std::pair<std::size_t, BookName>> changesOf(const std::vector<std::size_t> &indices,
                                                        const std::vector<std::string> &labels,
                                                        const nb::list &curves) {
    if (indices.size() != labels.size())
        throw nurv_bind::EngineError{
            Error{Error::Kind::InvalidArgument, "names: one label per index"}};
    std::vector<BookName> names = bookNames(labels, curves);
    std::vector<std::pair<std::size_t, BookName>> changes;
    for (std::size_t k = 0; k < indices.size(); ++k)
        changes.emplace_back(indices[k], std::move(names[k]));
    return changes;
}

std::unique_ptr<LiveBook> makeLiveBook(const RateCurve &rates,
                                       const std::vector<std::string> &labels,
                                       const nb::list &curves, Column<std::int32_t> name,
                                       Column<std::int32_t> maturity,
                                       Column<std::int32_t> accrualStart, Column<double> couponBps,
                                       Column<double> notional, Column<std::uint8_t> buy,
                                       const std::vector<std::string> &measureNames,
                                       unsigned threads, const std::string &precision) {
    const BookTrades trades = tradesOf(name, maturity, accrualStart, couponBps, notional, buy);
    std::vector<BookName> names = bookNames(labels, curves);
    std::vector<Measure> measures = measuresOf(measureNames);
    const Precision mode = precisionOf(precision);
    return nurv_bind::withoutGil<std::unique_ptr<LiveBook>>([&] {
        return LiveBook::create(rates, std::move(names), trades, std::move(measures), threads,
                                mode);
    });
}

// Days from 1601-01-01 of a proleptic Gregorian date (year 0 to 9999).
std::int64_t dayNumber(int y, int m, int d) {
    // Days from 0000-03-01, by years that start in March (the leap day last).
    const int yy = m <= 2 ? y - 1 : y;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t fromMarch0 = static_cast<std::int64_t>(era) * 146097 + doe;
    // 1601-01-01 is day 584,694 from 0000-03-01.
    return fromMarch0 - 584694;
}

bool isLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// A YYYY-MM-DD string's day number, or nothing unless it is one (ASCII
// digits, a calendar date).
std::optional<std::int64_t> isoDay(const char *s, Py_ssize_t n) {
    if (n != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int v[8], k = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v[k++] = s[i] - '0';
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return std::nullopt;
    if (d > kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0)) return std::nullopt;
    return dayNumber(y, m, d);
}

// The day numbers of a sequence of str, and the index of the first that is
// no ISO date (-1: none); the GIL stays held, the strs are read in place.
nb::tuple isoDays(nb::handle texts) {
    PyObject *seq = PySequence_Fast(texts.ptr(), "iso_days: a sequence of str");
    if (seq == nullptr) throw nb::python_error();
    nb::object owner = nb::steal(seq);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    PyObject **items = PySequence_Fast_ITEMS(seq);
    std::vector<std::int64_t> days(static_cast<std::size_t>(n), 0);
    std::int64_t bad = -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_ssize_t size = 0;
        const char *text = PyUnicode_Check(items[i]) ? PyUnicode_AsUTF8AndSize(items[i], &size)
                                                     : nullptr;
        if (text == nullptr) PyErr_Clear();
        const std::optional<std::int64_t> day =
            text != nullptr ? isoDay(text, size) : std::nullopt;
        if (!day) {
            bad = i;
            break;
        }
        days[static_cast<std::size_t>(i)] = *day;
    }
    return nb::make_tuple(toNumpy(std::move(days)), bad);
}

}  // namespace

void bind_book(nb::module_ &m) {
    m.def("iso_days", &isoDays, "texts"_a,
          "Day numbers from 1601-01-01 of YYYY-MM-DD strings (years 0000..9999), and the index\n"
          "of the first text that is none (-1 when all are).");
    m.def("value_book", &valueBookBinding, "rate_curve"_a, "labels"_a, "curves"_a, "name"_a,
          "maturity"_a, "accrual_start"_a, "coupon_bps"_a, "notional"_a, "buy"_a, "measures"_a,
          "threads"_a = 0, "progress"_a = nb::none(), "precision"_a = "exact",
          "Values a book given as columns (see nurv.value_book, which prepares them).\n\n"
          "curves holds, per name index (labels[k] names it in messages), its CreditCurve, the\n"
          "tuple (effective_date, spreads, end_dates, recovery, refuse_fallback) to build it from,\n"
          "or the message\n"
          "of why it has none;\n"
          "dates are day counts from 1601-01-01 (INT32_MIN: missing); buy is 1 for the\n"
          "protection buyer, 0 for the seller.  progress(done) is called on this thread while\n"
          "the book runs.  Returns the columns, the buckets (offsets, values, labels), the\n"
          "rows that failed (error_rows) with the index of each one's message (error_codes)\n"
          "among the distinct error_messages, and built: (index, CreditCurve or message)\n"
          "for each name given as quotes.");

    nb::class_<LiveBook>(m, "LiveBook",
                         "A book valued once and kept current (see nurv.Book, which prepares it).")
        .def(nb::new_(&makeLiveBook), "rate_curve"_a, "labels"_a, "curves"_a, "name"_a,
             "maturity"_a, "accrual_start"_a, "coupon_bps"_a, "notional"_a, "buy"_a,
             "measures"_a, "threads"_a = 0, "precision"_a = "exact",
             "Values the book as value_book does; its arguments are value_book's.")
        .def(
            "values",
            [](const LiveBook &book) {
                auto [copy, generation] = [&] {
                    nb::gil_scoped_release noGil;
                    return book.snapshot();
                }();
                nb::dict out = resultDict(std::move(copy));
                out["generation"] = generation;
                return out;
            },
            "The current result, as value_book returns it, and its generation: the count of\n"
            "updates it reflects.")
        .def(
            "update_names",
            [](LiveBook &book, const std::vector<std::size_t> &indices,
               const std::vector<std::string> &labels, const nb::list &curves) {
                auto changes = changesOf(indices, labels, curves);
                nb::gil_scoped_release noGil;
                nurv_bind::check(book.updateNames(std::move(changes)));
            },
            "indices"_a, "labels"_a, "curves"_a,
            "New sources (as value_book's curves) for the names at indices; revalues their\n"
            "trades only.  A malformed change changes nothing and raises.")
        .def(
            "reset",
            [](LiveBook &book, const RateCurve &rates, const std::vector<std::string> &labels,
               const nb::list &curves) {
                std::vector<BookName> names = bookNames(labels, curves);
                nb::gil_scoped_release noGil;
                nurv_bind::check(book.reset(rates, std::move(names)));
            },
            "rate_curve"_a, "labels"_a, "curves"_a,
            "A new rate curve and every name's source: revalues everything.")
        .def_prop_ro("trade_count", &LiveBook::tradeCount);
}
