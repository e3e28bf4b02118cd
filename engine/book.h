// book.h -- a book of single-name CDS trades valued with its risk on a thread pool.
//
// The trades come as columns (borrowed for the call), each on one name of the
// book.  Every curve a requested measure needs (the bumped rate curves once,
// each name's base and bumped credit curves once) is built before any trade
// is valued and shared by all the trades that use it; curves and then trades
// are spread over the pool.  Each value is what the single-trade measures
// give for that trade on those curves, bit for bit.
//
// Failures stay in their rows: a trade with bad terms, or on a name whose
// curve (or one bumped curve) cannot be built, gets NaN in the measures it
// lacks and an error message; every other trade is valued.  Only a malformed
// request (an out-of-range name index, no measure, a curve built on another
// rate curve than the book's), a cancellation or exhausted memory fails the
// call as a whole.
#ifndef NURV_ENGINE_BOOK_H
#define NURV_ENGINE_BOOK_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/cds.h"
#include "engine/creditcurve.h"
#include "engine/error.h"
#include "engine/fastprice.h"
#include "engine/measures.h"
#include "engine/ratecurve.h"
#include "engine/threadpool.h"
#include "nurv/types.h"

namespace nurv::engine {

// A date column entry that holds no date: the row fails with "... is missing".
inline constexpr TDate kMissingDate = INT32_MIN;

// The codes of the side column.  Any code but Sell and Buy fails the row as
// an unknown side; Invalid is the one callers write.
enum class BookSide : std::uint8_t { Sell = 0, Buy = 1, Invalid = 2 };

// The trades as columns of `count` entries; trade i is on names[name[i]].
struct BookTrades {
    std::size_t count = 0;
    const std::int32_t *name = nullptr;
    const TDate *maturity = nullptr;
    const TDate *accrualStart = nullptr;
    const double *couponBps = nullptr;
    const double *notional = nullptr;
    const std::uint8_t *buyProtection = nullptr;  // BookSide codes
};

// The quotes a name's base credit curve is bootstrapped from, on the book's
// rate curve (CreditCurve::build's arguments).  refuseFallback fails the
// curve, as CurveBuild, when it can only be built at a lower recovery.
struct CreditQuotes {
    TDate effectiveDate;
    std::vector<double> spreads;
    std::vector<TDate> endDates;
    double recovery;
    bool refuseFallback = false;
};

// A name of the book: its base credit curve, built (on the book's rate
// curve) or to be built with the book's other curves, or why it has none.
// The label names it in its trades' messages.
struct BookName {
    std::string label;
    std::variant<CreditCurve, CreditQuotes, Error> source;
};

struct BookResult {
    // One column of `count` values per scalar measure, in the order asked
    // (spread_shifts: one per factor, named "spread_shifts_x<factor>").
    std::vector<Measure> measures;
    std::vector<std::string> columnNames;
    std::vector<std::vector<double>> columns;

    // A bucketed measure in long form: trade i's buckets are entries
    // [offsets[i], offsets[i + 1]) of values and labels (the bumped quote's
    // end date, or the bumped instrument's maturity).
    struct Buckets {
        Measure measure;
        std::vector<std::size_t> offsets;
        std::vector<double> values;
        std::vector<TDate> labels;
    };
    std::vector<Buckets> buckets;

    // Every row with a failure, ascending by row, and its text in messages.
    // Rows of one cause share one text (every trade on a name whose curve
    // failed): such a message can run to kilobytes.  A row's text lists all
    // its failures; kind and measure are its first one's (no measure: the
    // row failed as a whole, valued in no measure).
    struct RowError {
        std::size_t row;
        std::uint32_t message;  // a book has fewer distinct texts than 2^32
        Error::Kind kind = Error::Kind::InvalidArgument;
        std::optional<Measure> measure;
    };
    std::vector<RowError> errors;
    std::vector<std::string> messages;  // each distinct text once
    const std::string &messageOf(const RowError &e) const { return messages[e.message]; }

    // For each name given as quotes and traded in the book, the curve built
    // from them (or its error); empty slots for the other names.
    std::vector<std::optional<Expected<CreditCurve>>> built;
};

static_assert(sizeof(BookResult::RowError) <= 16, "a row error is sorted by the million");

// The result of no trades for these measures (repeats ignored): the columns
// and buckets a book of them has, empty.
BookResult emptyBookResult(const std::vector<Measure> &measures);

// Every column given (when there are trades), every name index one of the
// nameCount names; else InvalidArgument naming the first bad row.
Status checkBookTrades(const BookTrades &trades, std::size_t nameCount);

struct BookProgress {
    std::atomic<std::size_t> tradesDone{0};
};

// Values the book on `pool`.  measures: at least one, repeats ignored.
// progress (optional) counts the trades done as they finish; poll (optional)
// runs on the calling thread every pollEvery while the book runs, and cancels
// it by returning false (the call then fails with "cancelled").  precision
// Fast prices every trade by the one-pass walk (fastprice.h) instead.
Expected<BookResult> valueBook(
    const RateCurve &rateCurve, const std::vector<BookName> &names, const BookTrades &trades,
    const std::vector<Measure> &measures, ThreadPool &pool, BookProgress *progress = nullptr,
    const ThreadPool::Poll &poll = {},
    std::chrono::milliseconds pollEvery = std::chrono::milliseconds(100),
    Precision precision = Precision::Exact);

}  // namespace nurv::engine

#endif
