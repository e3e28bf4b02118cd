// book.cpp -- nurv._engine.value_book and LiveBook: typed records over numpy columns.
//
// The trades, the options and the names go in as classes built by keyword;
// the trades hold their columns as numpy arrays (the book reads them in
// place), and the result comes back as numpy arrays taking over the book's
// storage.  The side codes, the missing date and the error kinds are this
// module's, for the Python layer to write and read.
//
// The whole book runs with the GIL released.  The calling thread only waits;
// every poll interval it takes the GIL back just long enough to report the
// trades done to the progress callback and to let Ctrl-C cancel the book.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/unique_ptr.h>
#include <nanobind/stl/vector.h>

#include "binding/engine/bind.h"
#include "engine/book.h"
#include "engine/livebook.h"

namespace nb = nanobind;
using namespace nb::literals;
using namespace nurv::engine;
using nurv_bind::toNumpy;

namespace {

// An array field as a numpy view of its memory, which its owner keeps.
constexpr auto kArray = nb::rv_policy::reference;

// Contiguity is part of the type because the engine gets a bare pointer and a count, with no
// stride. The element type is const, so read-only arrays qualify too.
template <class T>
using Column = nb::ndarray<nb::numpy, const T, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
// The outgoing counterpart of Column: writable, since the array handed to Python owns what it
// shows.
template <class T>
using Array = nb::ndarray<nb::numpy, T, nb::ndim<1>>;

// Callers here open the message with the argument at fault and a colon, as in "trades: the columns
// differ in length", so the Python user can tell which one to correct.
Error invalid(std::string message) {
    return Error{Error::Kind::InvalidArgument, std::move(message)};
}

// The trades as columns of one length; the arrays are held, not copied, so
// the book reads the caller's memory for as long as this lives.
struct Trades {
    // Row i of the book is element i of all six columns, so their order matters and none may be
    // sorted on its own.
    Column<std::int32_t> name, maturity, accrualStart;
    Column<double> couponBps, notional;
    // Kept as raw bytes and not as BookSide, so a code outside the enum does not stop the
    // construction; it becomes a failure of its own row when the book runs.
    Column<std::uint8_t> side;

    // Moving the arrays in passes on the reference each one holds, so the columns stay alive even
    // if the caller drops its own.
    Trades(Column<std::int32_t> name_, Column<std::int32_t> maturity_,
           Column<std::int32_t> accrualStart_, Column<double> couponBps_, Column<double> notional_,
           Column<std::uint8_t> side_)
        : name(std::move(name_)), maturity(std::move(maturity_)),
          accrualStart(std::move(accrualStart_)), couponBps(std::move(couponBps_)),
          notional(std::move(notional_)), side(std::move(side_)) {
        // The sizes come from the members because the parameters have already been moved from. The
        // name column is the yardstick: with 3 names and 2 sides the last comparison throws. Only
        // lengths are checked here, not the values inside the columns. Six empty columns pass and
        // make a book of no trades.
        for (std::size_t size : {maturity.shape(0), accrualStart.shape(0), couponBps.shape(0),
                                 notional.shape(0), side.shape(0)})
            if (size != name.shape(0))
                throw nurv_bind::EngineError{invalid("trades: the columns differ in length")};
    }
    // Any column would do, since the constructor refuses unequal lengths.
    std::size_t count() const { return name.shape(0); }
    // The view holds bare pointers, so it must not outlive this object. The braces fill BookTrades
    // by position: maturity and accrualStart have the same pointer type, as do couponBps and
    // notional, so a swapped pair would compile and misprice without an error.
    BookTrades view() const {
        return {count(),          name.data(),     maturity.data(), accrualStart.data(),
                couponBps.data(), notional.data(), side.data()};
    }
};

// What a book is asked for, checked once.
struct Options {
    // In the order asked, and a repeated name is stored twice: nothing is dropped at this stage.
    std::vector<Measure> measures;
    Precision precision = Precision::Exact;
    unsigned threads = 0;  // 0: one per core

    // A failed check throws out of the constructor, so an Options that exists holds only known
    // measures and one of the two precisions.
    Options(const std::vector<std::string> &measureNames, const std::string &precisionName,
            unsigned threads_)
        : threads(threads_) {
        for (const std::string &name : measureNames) {
            // The lookup yields an empty value for an unknown name; the message quotes that name,
            // and the first unknown one ends the construction.
            auto m = measureFromName(name);
            if (!m)
                throw nurv_bind::EngineError{invalid("measures: unknown measure '" + name + "'")};
            measures.push_back(*m);
        }
        // The match is exact, so "Exact" or an empty string is refused and does not fall back to
        // the default.
        if (precisionName == "exact")
            precision = Precision::Exact;
        else if (precisionName == "fast")
            precision = Precision::Fast;
        else
            throw nurv_bind::EngineError{
                invalid("precision: '" + precisionName + "' is neither 'exact' nor 'fast'")};
    }
    // Rebuilt from the stored measures and not from the caller's strings, so Python reads back the
    // spelling that measureName gives.
    std::vector<std::string> measureNames() const {
        std::vector<std::string> out;
        for (Measure m : measures) out.emplace_back(measureName(m));
        return out;
    }
};

// A name's source from Python: its CreditCurve, its CreditQuotes, or the
// message (str) of why it has none.
BookName bookName(std::string label, nb::handle source) {
    // The type of the Python object picks the alternative. A str is taken as a failure and stored
    // as a CurveBuild error, so a name without a curve can still sit in the list and keep its
    // index, which the trades refer to.
    if (nb::isinstance<nb::str>(source))
        return {std::move(label), Error{Error::Kind::CurveBuild, nb::cast<std::string>(source)}};
    // The name holds its source by value, so it does not depend on the Python object it came from.
    if (nb::isinstance<CreditQuotes>(source))
        return {std::move(label), nb::cast<const CreditQuotes &>(source)};
    // The last case is not tested first: an object that is no CreditCurve either makes this cast
    // throw.
    return {std::move(label), nb::cast<const CreditCurve &>(source)};
}

// The inverse of bookName. Each read casts from a const reference, which makes a new Python object
// holding a copy, so comparing two reads with "is" gives False.
nb::object sourceOf(const BookName &name) {
    if (const auto *curve = std::get_if<CreditCurve>(&name.source)) return nb::cast(*curve);
    if (const auto *quotes = std::get_if<CreditQuotes>(&name.source)) return nb::cast(*quotes);
    // Only the text goes back. The kind is not lost for a name made from Python, as bookName sets
    // the same one for every str.
    return nb::str(std::get<Error>(name.source).message.c_str());
}

// offsets has one entry more than there are trades. With offsets 0, 2, 2, 5, trade 0 owns entries
// 0 and 1, trade 1 owns none, and trade 2 owns entries 2 to 4. labels runs parallel to values.
struct Buckets {
    Array<std::size_t> offsets;
    Array<double> values;
    Array<std::int32_t> labels;
};

// One entry per failed row, ascending by row, as columns: a book of a million
// failed rows costs four arrays, not a million objects.
struct Errors {
    // The first four arrays run in parallel, one element per failed row. If rows 4 and 9 fail with
    // the same text, row is 4, 9, message is 0, 0 and messages holds a single str.
    Array<std::int64_t> row;
    Array<std::uint8_t> kind;      // ErrorKind codes
    Array<std::int16_t> measure;   // position in the measure table; -1: the whole row
    Array<std::int64_t> message;   // position in messages
    nb::list messages;             // each distinct text once
};

// The Python-facing form of BookResult: the numbers sit in numpy arrays, and only names, distinct
// messages and built curves cost a Python object each.
struct Result {
    nb::dict values;   // column name -> float64 array
    nb::dict buckets;  // measure name -> Buckets
    Errors errors;
    nb::list built;    // (name index, CreditCurve or message) per name given as quotes
    std::uint64_t generation = 0;
};

// The result as numpy arrays, taking over its storage.
Result resultOf(BookResult &&result, std::uint64_t generation = 0) {
    // Everything below creates Python objects, so the GIL must be held. Callers that release it
    // for the engine's work take it back before coming here.
    Result out;
    out.generation = generation;
    // measures, columnNames and columns share the index k. Each column is moved, which leaves the
    // BookResult hollow; that is why it comes in as an rvalue and must not be read afterwards.
    for (std::size_t k = 0; k < result.measures.size(); ++k)
        out.values[result.columnNames[k].c_str()] = toNumpy(std::move(result.columns[k]));
    // The dictionary is keyed by the measure's table name, while the scalar columns above use the
    // names the engine gave them.
    for (BookResult::Buckets &b : result.buckets)
        out.buckets[measureName(b.measure)] =
            Buckets{toNumpy(std::move(b.offsets)), toNumpy(std::move(b.values)),
                    toNumpy(std::move(b.labels))};
    // The engine keeps one record per failed row; the loop turns those records into columns. A
    // whole-row failure of row 7 whose text is message 2 becomes 7 in rows, 2 in messages and -1
    // in measures.
    const std::size_t n = result.errors.size();
    std::vector<std::int64_t> rows(n), messages(n);
    std::vector<std::uint8_t> kinds(n);
    std::vector<std::int16_t> measures(n);
    for (std::size_t k = 0; k < n; ++k) {
        const BookResult::RowError &e = result.errors[k];
        rows[k] = static_cast<std::int64_t>(e.row);
        messages[k] = static_cast<std::int64_t>(e.message);
        // The number is the enumerator's own value, so renumbering Error::Kind would change what
        // Python reads in this column.
        kinds[k] = static_cast<std::uint8_t>(e.kind);
        // Zero is a valid table position, so an absent measure needs a negative mark, and hence a
        // signed type.
        measures[k] = e.measure ? static_cast<std::int16_t>(*e.measure) : std::int16_t{-1};
    }
    out.errors.row = toNumpy(std::move(rows));
    out.errors.kind = toNumpy(std::move(kinds));
    out.errors.measure = toNumpy(std::move(measures));
    out.errors.message = toNumpy(std::move(messages));
    for (std::string &message : result.messages) {
        // Passing the size keeps the whole text, even one that contains a null character.
        out.errors.messages.append(nb::str(message.data(), message.size()));
        // Swapping with an empty string frees the buffer at once, whereas clear() may keep the
        // capacity until the result is destroyed.
        std::string().swap(message);  // the str holds it now: one copy at a time
    }
    // The curves the book built from quotes, for the market to keep.
    for (std::size_t k = 0; k < result.built.size(); ++k) {
        // An empty slot means no curve was built for that name. It is skipped, but k still counts
        // it: if only names 0 and 2 were built, the list holds entries for 0 and 2, so readers
        // must use the index in the tuple and not the position in the list.
        if (!result.built[k]) continue;
        const Expected<CreditCurve> &curve = *result.built[k];
        // The second element's type tells the outcome: a CreditCurve on success, a str on failure.
        out.built.append(
            nb::make_tuple(k, curve ? nb::cast(curve.value()) : nb::cast(curve.error().message)));
    }
    return out;
}

// The GIL is released for the run and retaken in poll and after it. A failing callback, a signal
// and an engine error all end the call with an exception, and none of them yields a partial
// result.
Result valueBookBinding(const RateCurve &rates, const std::vector<BookName> &names,
                        const Trades &trades, const Options &options, nb::object progress) {
    // The link between the run and the reports: valueBook gets its address and poll reads it, so
    // it must outlive the run.
    BookProgress counter;
    bool interrupted = false;
    // Holds the callback's exception until the run is over. Letting it fly out of poll would
    // unwind through the engine in the middle of a book; returning false lets the book wind down
    // first.
    std::unique_ptr<nb::python_error> callbackError;
    auto poll = [&]() -> bool {
        // poll is called from inside the block that released the GIL, so it must take it before
        // touching any Python object or error state.
        nb::gil_scoped_acquire gil;
        // Python only records a signal when it arrives, and its handler runs here. The check comes
        // before the test for None so that Ctrl-C works without a callback too. Off the main
        // thread the call does nothing and returns 0.
        if (PyErr_CheckSignals() != 0) {
            interrupted = true;  // the pending exception is raised once the book stops
            return false;
        }
        if (progress.is_none()) return true;
        try {
            // Relaxed order is enough: the count is only shown, and no other data is read on the
            // strength of it.
            progress(counter.tradesDone.load(std::memory_order_relaxed));
        } catch (nb::python_error &e) {
            callbackError = std::make_unique<nb::python_error>(std::move(e));
            return false;
        }
        return true;
    };

    // Taken while the GIL is held. The pointers stay valid without it because the caller's
    // reference to trades lasts for the whole call.
    const BookTrades columns = trades.view();
    // Declared outside the block so that the outcome survives it, and optional so that it can
    // start empty.
    std::optional<Expected<BookResult>> run;
    {
        // Locals are destroyed in reverse order, so the pool goes first and the GIL is taken back
        // after it. Declaring the pool earlier would tear it down with the GIL held.
        nb::gil_scoped_release noGil;
        ThreadPool pool(options.threads);
        // The interval bounds how stale a progress report can be and how long Ctrl-C goes
        // unnoticed by this thread.
        run = valueBook(rates, names, columns, options.measures, pool, &counter, poll,
                        std::chrono::milliseconds(50), options.precision);
    }
    // Both stops are tested before the engine's own outcome, so the user sees the Python exception
    // that ended the run and not what the engine returned for a stopped book.
    if (callbackError) throw std::move(*callbackError);
    // The constructor picks up the exception PyErr_CheckSignals left pending, so this is valid
    // only when interrupted was set.
    if (interrupted) throw nb::python_error();
    BookResult result = nurv_bind::take(std::move(*run));
    // The last poll may come up to an interval before the end, so this call reports the final
    // count. The GIL is held here and an exception from the callback goes straight to the caller,
    // which loses the result.
    if (!progress.is_none()) progress(counter.tradesDone.load());

    return resultOf(std::move(result));
}

// The names are taken by value so they can be moved into the book. No poll goes along, so unlike
// valueBookBinding this call reports no progress.
std::unique_ptr<LiveBook> makeLiveBook(const RateCurve &rates, std::vector<BookName> names,
                                       const Trades &trades, const Options &options) {
    // These pointers into the caller's arrays are needed only during create, as the live book
    // keeps its own copy of the trades.
    const BookTrades columns = trades.view();
    return nurv_bind::withoutGil<std::unique_ptr<LiveBook>>([&] {
        return LiveBook::create(rates, std::move(names), columns, options.measures,
                                options.threads, options.precision);
    });
}

// Days from 1601-01-01 of a proleptic Gregorian date (year 0 to 9999).
std::int64_t dayNumber(int y, int m, int d) {
    // Days from 0000-03-01, by years that start in March (the leap day last).
    const int yy = m <= 2 ? y - 1 : y;
    // Division truncates towards zero, so negative years need the shift by 399. January of year 0
    // has yy = -1: (-1 - 399) / 400 = -1, and yoe becomes 399. Plain division would give era 0 and
    // a negative yoe.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    // Counts days from 1 March. March becomes month 0 and February month 11, and (153 * month + 2)
    // / 5 gives the days before it: 0 for March, 155 / 5 = 31 for April, 1532 / 5 = 306 for
    // January.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // No term for 400 is needed, as yoe stays within 0 to 399. The largest value is 399 * 365 + 99
    // - 3 + 365 = 146096, one less than a full era.
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 400 * 365 + 97 = 146097 days. For 1601-01-01, yy is 1600, so era is
    // 4, yoe 0 and doy 306: 4 * 146097 + 306 = 584694, which the return turns into day 0.
    const std::int64_t fromMarch0 = static_cast<std::int64_t>(era) * 146097 + doe;
    // 1601-01-01 is day 584,694 from 0000-03-01.
    return fromMarch0 - 584694;
}

// 1900 is no leap year, 2000 is one, and so is year 0, so 0000-02-29 is accepted as a date.
bool isLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// A YYYY-MM-DD string's day number, or nothing unless it is one (ASCII
// digits, a calendar date).
std::optional<std::int64_t> isoDay(const char *s, Py_ssize_t n) {
    // The length is tested first, which keeps the reads of s[4] and s[7] in bounds. It counts
    // UTF-8 bytes and not characters.
    if (n != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int v[8], k = 0;
    // The eight digit positions, skipping the dashes at 4 and 7. "2024-02-29" fills v with 2, 0,
    // 2, 4, 0, 2, 2, 9.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v[k++] = s[i] - '0';
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays below. The year needs no check, since four
    // digits cannot leave 0 to 9999.
    if (m < 1 || m > 12 || d < 1) return std::nullopt;
    // 2023-02-29 fails because 29 > 28 + 0, while 2024-02-29 passes with 28 + 1.
    if (d > kDays[m - 1] + (m == 2 && isLeap(y) ? 1 : 0)) return std::nullopt;
    return dayNumber(y, m, d);
}

// The day numbers of a sequence of str, and the index of the first that is
// no ISO date (-1: none); the GIL stays held, the strs are read in place.
nb::tuple isoDays(nb::handle texts) {
    // A list or tuple comes back as itself with a new reference, and any other iterable is first
    // copied to a list. What cannot be iterated raises a TypeError with this text.
    PyObject *seq = PySequence_Fast(texts.ptr(), "iso_days: a sequence of str");
    if (seq == nullptr) throw nb::python_error();
    // Owns that reference, so it is released on every way out, and it keeps the borrowed items
    // below alive.
    nb::object owner = nb::steal(seq);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    PyObject **items = PySequence_Fast_ITEMS(seq);
    // Entries from the first bad text onwards stay 0, which is also the number of 1601-01-01. The
    // caller must therefore look at the index before using the days.
    std::vector<std::int64_t> days(static_cast<std::size_t>(n), 0);
    std::int64_t bad = -1;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_ssize_t size = 0;
        // The type test keeps other objects away from a call that expects a str. The UTF-8 buffer
        // belongs to the str, so nothing is freed here.
        const char *text = PyUnicode_Check(items[i]) ? PyUnicode_AsUTF8AndSize(items[i], &size)
                                                     : nullptr;
        // A str with a lone surrogate cannot be encoded and leaves an exception set. It is
        // reported through the index like any other bad text, and returning a value with an
        // exception pending would be an error in itself.
        if (text == nullptr) PyErr_Clear();
        const std::optional<std::int64_t> day =
            text != nullptr ? isoDay(text, size) : std::nullopt;
        if (!day) {
            bad = i;
            break;
        }
        days[static_cast<std::size_t>(i)] = *day;
    }
    // For "1601-01-02", "x", "1601-01-03" this returns the days 1, 0, 0 and the index 1.
    return nb::make_tuple(toNumpy(std::move(days)), bad);
}

}  // namespace

// RateCurve and CreditCurve, which the functions here take and return, are registered by
// bind_curves and must be known to nanobind before these are called.
void bind_book(nb::module_ &m) {
    m.def("iso_days", &isoDays, "texts"_a,
          "Day numbers from 1601-01-01 of YYYY-MM-DD strings (years 0000..9999), and the index\n"
          "of the first text that is none (-1 when all are).");

    m.attr("MISSING_DATE") = nb::int_(kMissingDate);
    // The arithmetic flag lets the members act as integers, so Python can write them straight into
    // the uint8 side column.
    nb::enum_<BookSide>(m, "Side", nb::is_arithmetic(),
                        "The codes of BookTrades.side; a row of any other code fails as INVALID.")
        .value("SELL", BookSide::Sell, "protection seller")
        .value("BUY", BookSide::Buy, "protection buyer")
        .value("INVALID", BookSide::Invalid, "the row fails: its side is neither");

    // Keywords are required because three columns share one dtype and two share another, so
    // swapped positional arguments would go unnoticed.
    nb::class_<Trades>(m, "BookTrades",
                       "A book's trades as columns of one length, held (not copied) while the "
                       "book reads them.\n\n"
                       "name indexes the book's names; dates are day counts from 1601-01-01 "
                       "(MISSING_DATE: none); side holds Side codes.")
        .def(nb::init<Column<std::int32_t>, Column<std::int32_t>, Column<std::int32_t>,
                      Column<double>, Column<double>, Column<std::uint8_t>>(),
             nb::kw_only(), "name"_a, "maturity"_a, "accrual_start"_a, "coupon_bps"_a,
             "notional"_a, "side"_a)
        .def_ro("name", &Trades::name, kArray)
        .def_ro("maturity", &Trades::maturity, kArray)
        .def_ro("accrual_start", &Trades::accrualStart, kArray)
        .def_ro("coupon_bps", &Trades::couponBps, kArray)
        .def_ro("notional", &Trades::notional, kArray)
        .def_ro("side", &Trades::side, kArray)
        .def("__len__", &Trades::count);

    nb::class_<Options>(m, "BookOptions",
                        "What a book values: its measures, precision and threads.")
        .def(nb::init<const std::vector<std::string> &, const std::string &, unsigned>(),
             nb::kw_only(), "measures"_a, "precision"_a = "exact", "threads"_a = 0,
             "measures: names of the measure table (repeats ignored); precision: 'exact' or "
             "'fast';\nthreads: workers, 0 for one per core.")
        .def_prop_ro("measures", &Options::measureNames)
        .def_prop_ro("precision",
                     [](const Options &o) {
                         // Mirrors the constructor's parsing; a further precision would need a
                         // branch in both places.
                         return o.precision == Precision::Fast ? "fast" : "exact";
                     })
        .def_ro("threads", &Options::threads);

    nb::class_<CreditQuotes>(m, "CreditQuotes",
                             "The quotes a name's credit curve is built from by the book, on its "
                             "rate curve.")
        .def(
            "__init__",
            [](CreditQuotes *q, TDate effective, std::vector<double> spreads,
               std::vector<TDate> endDates, double recovery, bool refuseFallback) {
                // nanobind passes raw storage to __init__, so the object is built in place with
                // placement new; assigning to it would use an object that does not exist yet. The
                // braces fill the fields by position, so their order must follow the struct.
                new (q) CreditQuotes{effective, std::move(spreads), std::move(endDates), recovery,
                                     refuseFallback};
            },
            nb::kw_only(), "effective_date"_a, "spreads"_a, "end_dates"_a, "recovery"_a,
            "refuse_fallback"_a = false,
            "refuse_fallback fails the curve (CurveBuild) when it can only be built at a lower\n"
            "recovery than asked.")
        .def_ro("effective_date", &CreditQuotes::effectiveDate)
        .def_ro("spreads", &CreditQuotes::spreads)
        .def_ro("end_dates", &CreditQuotes::endDates)
        .def_ro("recovery", &CreditQuotes::recovery)
        .def_ro("refuse_fallback", &CreditQuotes::refuseFallback);

    nb::class_<BookName>(m, "BookName",
                         "A name of the book: its label (in its trades' messages) and its source.")
        .def(
            "__init__",
            [](BookName *name, std::string label, nb::handle source) {
                // If bookName throws for a source of the wrong type, no object has been
                // constructed yet.
                new (name) BookName(bookName(std::move(label), source));
            },
            "label"_a, "source"_a,
            "source: the name's CreditCurve (on the book's rate curve), the CreditQuotes to build\n"
            "it from, or the message of why it has none (its trades fail with it).")
        .def_ro("label", &BookName::label)
        .def_prop_ro("source", &sourceOf);

    nb::class_<Buckets>(m, "BookBuckets",
                        "A bucketed measure in long form: trade i's entries are\n"
                        "values[offsets[i]:offsets[i + 1]], each bump's date in labels.")
        .def_ro("offsets", &Buckets::offsets, kArray)
        .def_ro("values", &Buckets::values, kArray)
        .def_ro("labels", &Buckets::labels, kArray);

    nb::class_<Errors>(m, "BookErrors",
                       "The failed rows as columns, one entry per row, ascending: row, kind\n"
                       "(ErrorKind codes), measure (the measure table's position of the first\n"
                       "measure that failed; -1: the row failed whole) and message (the row's\n"
                       "text, all its failures, among messages).  kind and measure are the first\n"
                       "failure's.")
        .def_ro("row", &Errors::row, kArray)
        .def_ro("kind", &Errors::kind, kArray)
        .def_ro("measure", &Errors::measure, kArray)
        .def_ro("message", &Errors::message, kArray)
        .def_ro("messages", &Errors::messages)
        .def("__len__", [](const Errors &e) { return e.row.shape(0); });

    // empty() goes through the same resultOf as a real run, so callers can handle a book of no
    // trades without a special case.
    nb::class_<Result>(m, "BookResult", "What a book gives: arrays that own their memory.")
        .def_static(
            "empty",
            [](const Options &options) { return resultOf(emptyBookResult(options.measures)); },
            "options"_a, "The result of no trades: the columns and buckets of a full one.")
        .def_ro("values", &Result::values, "One float64 array per scalar column, by name.")
        .def_ro("buckets", &Result::buckets, "A BookBuckets per bucketed measure, by name.")
        .def_ro("errors", &Result::errors)
        .def_ro("built", &Result::built,
                "(name index, CreditCurve or message) for each traded name given as quotes.")
        .def_ro("generation", &Result::generation,
                "A live book's count of updates the result reflects (0 for value_book).");

    // With progress left as None, poll still runs to look for signals but calls nothing.
    m.def("value_book", &valueBookBinding, "rate_curve"_a, "names"_a, "trades"_a, "options"_a,
          "progress"_a = nb::none(),
          "Values a book (see nurv.value_book, which prepares it): trades.name[i] indexes\n"
          "names.  progress(done) is called on this thread while the book runs.");

    nb::class_<LiveBook>(m, "LiveBook",
                         "A book valued once and kept current (see nurv.Book, which prepares it).")
        .def(nb::new_(&makeLiveBook), "rate_curve"_a, "names"_a, "trades"_a, "options"_a,
             "Values the book as value_book does, keeping a copy of the trades.")
        .def(
            "values",
            [](const LiveBook &book) {
                // The inner lambda limits the GIL-free stretch to the snapshot: its guard ends on
                // return, so the GIL is back before resultOf builds Python objects.
                auto [copy, generation] = [&] {
                    nb::gil_scoped_release noGil;
                    return book.snapshot();
                }();
                // The arrays take over the snapshot's storage, so later updates of the book do not
                // change a result already handed out. The generation comes from the same snapshot
                // call, so the two belong together.
                return resultOf(std::move(copy), generation);
            },
            "The current result, as value_book returns it, with its generation.")
        .def(
            "update_names",
            [](LiveBook &book, const std::vector<std::size_t> &indices,
               std::vector<BookName> names) {
                // Checked before the loop, which indexes names by the positions of indices and
                // would otherwise run past its end.
                if (indices.size() != names.size())
                    throw nurv_bind::EngineError{invalid("names: one name per index")};
                // Pairs each index with its new source in the order given; a repeated index is
                // passed on as it is.
                std::vector<std::pair<std::size_t, BookName>> changes;
                for (std::size_t k = 0; k < indices.size(); ++k)
                    changes.emplace_back(indices[k], std::move(names[k]));
                // Released only once the changes are plain C++ data. If check throws, the guard
                // takes the GIL back during unwinding, before the exception is turned into a
                // Python one.
                nb::gil_scoped_release noGil;
                nurv_bind::check(book.updateNames(std::move(changes)));
            },
            "indices"_a, "names"_a,
            "New sources for the names at indices; revalues their trades only.  A malformed\n"
            "change changes nothing and raises.")
        .def(
            "reset",
            [](LiveBook &book, const RateCurve &rates, std::vector<BookName> names) {
                // names was converted to C++ values before the call, so nothing below needs the
                // interpreter.
                nb::gil_scoped_release noGil;
                nurv_bind::check(book.reset(rates, std::move(names)));
            },
            "rate_curve"_a, "names"_a,
            "A new rate curve and every name: revalues everything.")
        .def_prop_ro("trade_count", &LiveBook::tradeCount);
}
