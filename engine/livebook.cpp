// livebook.cpp -- a book's result kept current: valueBook over what moved, spliced in.
#include "engine/livebook.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace nurv::engine {

namespace {

// Keeps a valued book in step with its inputs by running valueBook either on the whole book or on
// one name's trades at a time. Creation stores the trades twice, in row order and grouped by name,
// then prices them all. Updates hold the writer mutex throughout, price first and take the result
// lock only to publish, so a failed pricing leaves the result and its generation as they were.
// splice merges a one-name part by mapping its local trade numbers to book rows.
Error invalid(std::string message) {
    return Error{Error::Kind::InvalidArgument, std::move(message)};
}

}  // namespace

LiveBook::LiveBook(RateCurve rateCurve, std::vector<BookName> names, std::vector<Measure> measures,
                   unsigned threads, Precision precision)
    : rateCurve_(std::move(rateCurve)), names_(std::move(names)), measures_(std::move(measures)),
      precision_(precision), pool_(threads) {}

Expected<std::unique_ptr<LiveBook>> LiveBook::create(RateCurve rateCurve,
                                                     std::vector<BookName> names,
                                                     const BookTrades &trades,
                                                     std::vector<Measure> measures,
                                                     unsigned threads, Precision precision) {
    std::unique_ptr<LiveBook> book(new LiveBook(std::move(rateCurve), std::move(names),
                                                std::move(measures), threads, precision));
    // This must pass before anything below runs: the copies read count entries from each column,
    // and trades.name[i] indexes byName_ directly.
    if (Status fits = checkBookTrades(trades, book->names_.size()); !fits) return fits.error();
    const std::size_t n = trades.count;
    book->count_ = n;
    book->nameOf_.assign(trades.name, trades.name + n);
    book->maturity_.assign(trades.maturity, trades.maturity + n);
    book->accrualStart_.assign(trades.accrualStart, trades.accrualStart + n);
    book->couponBps_.assign(trades.couponBps, trades.couponBps + n);
    book->notional_.assign(trades.notional, trades.notional + n);
    book->buyProtection_.assign(trades.buyProtection, trades.buyProtection + n);
    book->byName_.resize(book->names_.size());
    // Rows are visited in ascending order, so a group's rows stay sorted. Names 0, 1, 0 for rows 0
    // to 2 give name 0 the rows {0, 2} and name 1 the row {1}.
    for (std::size_t i = 0; i < n; ++i) {
        NameTrades &t = book->byName_[trades.name[i]];
        t.rows.push_back(i);
        // A group is priced as a book of one name, so its name index is 0 whatever its index in
        // the full book.
        t.name.push_back(0);
        t.maturity.push_back(trades.maturity[i]);
        t.accrualStart.push_back(trades.accrualStart[i]);
        t.couponBps.push_back(trades.couponBps[i]);
        t.notional.push_back(trades.notional[i]);
        t.buyProtection.push_back(trades.buyProtection[i]);
    }
    auto all = book->valueAll();
    if (!all) return all.error();
    book->result_ = std::move(*all);
    return book;
}

Expected<BookResult> LiveBook::valueAll() {
    const BookTrades trades{count_,           nameOf_.data(),   maturity_.data(),
                            accrualStart_.data(), couponBps_.data(), notional_.data(),
                            buyProtection_.data()};
    return valueBook(rateCurve_, names_, trades, measures_, pool_, nullptr, {},
                     std::chrono::milliseconds(100), precision_);
}

BookResult LiveBook::values() const {
    std::shared_lock<std::shared_mutex> guard(state_);
    return result_;
}

// Both values are read under one lock; taken separately, an update could land between them and
// pair a result with the wrong count.
std::pair<BookResult, std::uint64_t> LiveBook::snapshot() const {
    std::shared_lock<std::shared_mutex> guard(state_);
    return {result_, generation_};
}

Status LiveBook::reset(RateCurve rateCurve, std::vector<BookName> names) {
    std::lock_guard<std::mutex> writing(writer_);
    // nameOf_ and byName_ refer to names by index, so a list of another length would not fit the
    // stored trades.
    if (names.size() != names_.size())
        return invalid("names: " + std::to_string(names.size()) + " given for a book of " +
                       std::to_string(names_.size()));
    // After the swap the parameters hold the old inputs, so swapping again on failure restores
    // them without a copy. Readers go on using the old result_ during the valuation.
    std::swap(rateCurve_, rateCurve);
    std::swap(names_, names);
    auto all = valueAll();
    if (!all) {
        std::swap(rateCurve_, rateCurve);
        std::swap(names_, names);
        return all.error();
    }
    std::unique_lock<std::shared_mutex> guard(state_);
    result_ = std::move(*all);
    ++generation_;
    return {};
}

Status LiveBook::updateNames(std::vector<std::pair<std::size_t, BookName>> changes) {
    std::lock_guard<std::mutex> writing(writer_);
    std::vector<bool> seen(names_.size(), false);
    for (const auto &[k, name] : changes) {
        if (k >= names_.size())
            return invalid("names: index " + std::to_string(k) + " is not one of the " +
                           std::to_string(names_.size()) + " names");
        if (seen[k]) return invalid("names: " + names_[k].label + " is given twice");
        seen[k] = true;
    }
    // Every part is valued before any is kept: a malformed one changes nothing.
    std::vector<BookResult> parts(changes.size());
    for (std::size_t c = 0; c < changes.size(); ++c) {
        const NameTrades &t = byName_[changes[c].first];
        // A name with no trades leaves its part empty. Its new source is still stored below, but
        // there is nothing to splice.
        if (t.rows.empty()) continue;
        // The same measures_ are passed as for the full book, so the part's columns and buckets
        // line up by position with those of result_.
        auto part = valueBook(rateCurve_, {changes[c].second}, t.view(), measures_, pool_, nullptr,
                              {}, std::chrono::milliseconds(100), precision_);
        if (!part) return part.error();
        parts[c] = std::move(*part);
    }
    // One exclusive lock spans the whole loop, so a reader cannot see some of the names changed
    // and others not. generation_ goes up once per call, however many names it carries.
    std::unique_lock<std::shared_mutex> guard(state_);
    for (std::size_t c = 0; c < changes.size(); ++c) {
        const std::size_t k = changes[c].first;
        names_[k] = std::move(changes[c].second);
        if (!byName_[k].rows.empty()) splice(k, parts[c]);
    }
    ++generation_;
    return {};
}

// Plans first and writes last: the new bucket layouts and the merged error list are worked out
// from the old offsets, errors and messages, so result_ must stay whole until both are done. Trade
// j of part belongs at book row rows[j].
void LiveBook::splice(std::size_t k, BookResult &part) {
    const std::vector<std::size_t> &rows = byName_[k].rows;

    // Buckets keep their place when the name's count per trade is unchanged;
    // otherwise every later trade's entries move.
    std::vector<BookResult::Buckets> rebuilt(result_.buckets.size());
    std::vector<bool> inPlace(result_.buckets.size(), true);
    for (std::size_t b = 0; b < result_.buckets.size(); ++b) {
        const BookResult::Buckets &old = result_.buckets[b];
        const BookResult::Buckets &mine = part.buckets[b];
        for (std::size_t j = 0; j < rows.size() && inPlace[b]; ++j)
            inPlace[b] = old.offsets[rows[j] + 1] - old.offsets[rows[j]] ==
                         mine.offsets[j + 1] - mine.offsets[j];
        if (inPlace[b]) continue;
        BookResult::Buckets &out = rebuilt[b];
        out.measure = old.measure;
        out.offsets.assign(count_ + 1, 0);
        // With 5 trades and rows {1, 3}, local is {none, 0, none, 1, none}. If the old sizes are
        // all 2 and the new ones 3, the offsets become 0, 2, 5, 7, 10, 12.
        std::vector<std::size_t> local(count_, SIZE_MAX);  // row -> the name's trade
        for (std::size_t j = 0; j < rows.size(); ++j) local[rows[j]] = j;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::size_t size = local[i] != SIZE_MAX
                                         ? mine.offsets[local[i] + 1] - mine.offsets[local[i]]
                                         : old.offsets[i + 1] - old.offsets[i];
            out.offsets[i + 1] = out.offsets[i] + size;
        }
        out.values.resize(out.offsets[count_]);
        out.labels.resize(out.offsets[count_]);
        for (std::size_t i = 0; i < count_; ++i) {
            const bool new_ = local[i] != SIZE_MAX;
            const BookResult::Buckets &from = new_ ? mine : old;
            const std::size_t at = new_ ? local[i] : i;
            const std::size_t first = from.offsets[at], size = from.offsets[at + 1] - first;
            std::copy_n(from.values.begin() + first, size, out.values.begin() + out.offsets[i]);
            std::copy_n(from.labels.begin() + first, size, out.labels.begin() + out.offsets[i]);
        }
    }

    // The other names' failures, then this name's, by row, each text once.
    struct Failure {
        std::size_t row;
        const BookResult::RowError *error;
        // A message number has meaning only in its own result's table, so the text is kept by
        // pointer. The pointers hold because neither source's messages change until the merged
        // list is complete.
        const std::string *text;
    };
    std::vector<Failure> failures;
    failures.reserve(result_.errors.size() + part.errors.size());
    // Old errors of name k are dropped even when part reports none, which is how a name that now
    // prices loses them.
    for (const BookResult::RowError &e : result_.errors)
        if (static_cast<std::size_t>(nameOf_[e.row]) != k)
            failures.push_back({e.row, &e, &result_.messages[e.message]});
    for (const BookResult::RowError &e : part.errors)
        failures.push_back({rows[e.row], &e, &part.messages[e.message]});
    std::sort(failures.begin(), failures.end(),
              [](const Failure &a, const Failure &b) { return a.row < b.row; });
    std::vector<BookResult::RowError> errors;
    std::vector<std::string> messages;
    errors.reserve(failures.size());
    std::unordered_map<std::string_view, std::size_t> index;
    for (const Failure &f : failures) {
        // emplace keeps the existing entry when a text is already known, so texts A, B, A give
        // messages {A, B} and numbers 0, 1, 0. The keys view the source strings, not those in
        // messages, which move when it grows.
        auto [at, added] = index.emplace(*f.text, messages.size());
        if (added) messages.push_back(*f.text);
        errors.push_back(
            {f.row, static_cast<std::uint32_t>(at->second), f.error->kind, f.error->measure});
    }

    for (std::size_t m = 0; m < result_.columns.size(); ++m) {
        double *out = result_.columns[m].data();
        const double *mine = part.columns[m].data();
        for (std::size_t j = 0; j < rows.size(); ++j) out[rows[j]] = mine[j];
    }
    for (std::size_t b = 0; b < result_.buckets.size(); ++b) {
        BookResult::Buckets &out = result_.buckets[b];
        if (!inPlace[b]) {
            out = std::move(rebuilt[b]);
            continue;
        }
        const BookResult::Buckets &mine = part.buckets[b];
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const std::size_t first = mine.offsets[j], size = mine.offsets[j + 1] - first;
            std::copy_n(mine.values.begin() + first, size,
                        out.values.begin() + out.offsets[rows[j]]);
            std::copy_n(mine.labels.begin() + first, size,
                        out.labels.begin() + out.offsets[rows[j]]);
        }
    }
    result_.errors = std::move(errors);
    result_.messages = std::move(messages);
    // The part was priced for a single name, so its entry 0 is the one for name k.
    result_.built[k] = std::move(part.built[0]);
}

}  // namespace nurv::engine
