// livebook.h -- a book valued once and kept current as its market moves.
//
// A LiveBook owns a copy of its trades, grouped by name, and the result of
// valueBook on them.  New inputs for some names revalue only those names'
// trades (their curves rebuilt, nothing else touched); new rates revalue
// everything.  Either way the result equals, bit for bit, a fresh valueBook
// of the same trades on the new inputs, since it is made by valueBook itself
// over the trades concerned and spliced into the kept result.
//
// One writer and many readers: updates are serialised and computed without
// holding the result; only the splice of all of an update's names takes the
// result's exclusive lock, so a reader sees the result before or after an
// update, and waits for a splice (a copy of the touched rows), never for a
// valuation.
#ifndef NURV_ENGINE_LIVEBOOK_H
#define NURV_ENGINE_LIVEBOOK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "engine/book.h"

namespace nurv::engine {

class LiveBook {
public:
    // Values every trade (copied from `trades`) on `threads` workers (0: one
    // per core).  Fails as valueBook fails for a malformed request.
    static Expected<std::unique_ptr<LiveBook>> create(RateCurve rateCurve,
                                                      std::vector<BookName> names,
                                                      const BookTrades &trades,
                                                      std::vector<Measure> measures,
                                                      unsigned threads = 0,
                                                      Precision precision = Precision::Exact);

    // A copy of the current result (taken under the shared lock).
    BookResult values() const;
    // The same with the count of updates it reflects (0 for the first result).
    std::pair<BookResult, std::uint64_t> snapshot() const;
    // Reads the current result in place under the shared lock.
    template <class F>
    auto read(F &&reader) const {
        std::shared_lock<std::shared_mutex> guard(state_);
        return reader(static_cast<const BookResult &>(result_));
    }

    // New sources for some names (index, name): revalues their trades only.
    // A malformed request (an index out of range, a name twice, a curve on
    // another rate curve) changes nothing and fails.
    Status updateNames(std::vector<std::pair<std::size_t, BookName>> changes);
    // A new rate curve (also a new value date) and every name's source:
    // revalues everything.
    Status reset(RateCurve rateCurve, std::vector<BookName> names);

    std::size_t tradeCount() const { return count_; }
    std::size_t nameCount() const { return names_.size(); }

private:
    // One name's trades as columns of their own (name index 0), and their
    // rows in the book.
    struct NameTrades {
        std::vector<std::size_t> rows;
        std::vector<std::int32_t> name;
        std::vector<TDate> maturity, accrualStart;
        std::vector<double> couponBps, notional;
        std::vector<std::uint8_t> buyProtection;
        BookTrades view() const {
            return {rows.size(),         name.data(),     maturity.data(),     accrualStart.data(),
                    couponBps.data(),    notional.data(), buyProtection.data()};
        }
    };

    LiveBook(RateCurve rateCurve, std::vector<BookName> names, std::vector<Measure> measures,
             unsigned threads, Precision precision);
    Expected<BookResult> valueAll();
    // Writes name k's result (of its own trades, `part`) into result_; the
    // caller holds state_ exclusively.
    void splice(std::size_t k, BookResult &part);

    mutable std::mutex writer_;  // one update at a time
    RateCurve rateCurve_;
    std::vector<BookName> names_;
    std::vector<Measure> measures_;
    Precision precision_;
    ThreadPool pool_;
    std::size_t count_ = 0;
    std::vector<std::int32_t> nameOf_;  // per row
    // The book's columns in its own row order, for a full revaluation.
    std::vector<TDate> maturity_, accrualStart_;
    std::vector<double> couponBps_, notional_;
    std::vector<std::uint8_t> buyProtection_;
    std::vector<NameTrades> byName_;

    mutable std::shared_mutex state_;
    BookResult result_;
    std::uint64_t generation_ = 0;
};

}  // namespace nurv::engine

#endif
