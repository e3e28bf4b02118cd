// book.cpp -- the book's curves built once, then its trades valued on them, on a pool.
#include "engine/book.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "engine/detail.h"
#include "engine/risk.h"
#include "engine/trademeasures.h"

namespace nurv::engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using detail::bumped;
using detail::bumpedAt;

struct MeasureInfo {
    Measure measure;
    const char *name;
};
constexpr std::array<MeasureInfo, 10> kMeasures{{
    {Measure::Dirty, "dirty"},
    {Measure::Clean, "clean"},
    {Measure::Accrued, "accrued"},
    {Measure::Cs01, "cs01"},
    {Measure::Dv01, "dv01"},
    {Measure::Rec01, "rec01"},
    {Measure::Jtd, "jtd"},
    {Measure::Theta, "theta"},
    {Measure::BucketedCs01, "bucketed_cs01"},
    {Measure::BucketedDv01, "bucketed_dv01"},
}};

Error invalid(std::string message) {
    return Error{Error::Kind::InvalidArgument, std::move(message)};
}

// A curve slot: empty until built (or not needed), then the curve or its error.
template <class T>
using Slot = std::optional<Expected<T>>;

// What the requested measures need.
struct Plan {
    bool any[kMeasures.size()] = {};
    bool has(Measure m) const { return any[static_cast<int>(m)]; }
    bool needsClean() const {
        return has(Measure::Clean) || has(Measure::Accrued) || has(Measure::Jtd);
    }
};

// The rate curves shared by every name: one per bumped ladder.
struct RateSet {
    Slot<RateCurve> dv01, theta;
    std::vector<Slot<RateCurve>> buckets;  // one per instrument
};

// One name's credit curves beyond the base.
struct NameCurves {
    Slot<CreditCurve> cs01, dv01, rec01, theta;
    std::vector<Slot<CreditCurve>> bucketsCs01, bucketsDv01;
};

// The credit curve a bumped rate curve carries over, or the rate curve's error.
Expected<CreditCurve> rebuiltOn(const CreditCurve &base, const Slot<RateCurve> &rates) {
    if (!*rates) return rates->error();
    return base.rebuiltOn(rates->value());
}

// A curve built at a lower recovery than asked, refused by the caller's policy
// (the Python curve's own refusal says the same).
Error fallbackRefused(const CreditCurve &curve) {
    return Error{Error::Kind::CurveBuild,
                 "no curve at recovery " + detail::formatNumber(curve.recovery()) +
                     "; it would be built with " + detail::formatNumber(curve.recoveryUsed()) +
                     ", which recovery_fallback='error' refuses"};
}

// One unit of curve work: a bumped rate curve, or a credit curve of a name.
struct CurveTask {
    enum Kind {
        RateDv01,
        RateTheta,
        RateBucket,
        Base,
        Cs01,
        Dv01,
        Rec01,
        Theta,
        BucketCs01,
        BucketDv01
    };
    Kind kind;
    std::size_t name;
    std::size_t bucket;
};

// The curves of one book: the bumped rate curves every name shares, and each
// traded name's base and bumped credit curves, built in two rounds of tasks.
class Book {
public:
    Book(const RateCurve &rateCurve, const std::vector<BookName> &names, const Plan &plan)
        : rateCurve_(rateCurve), names_(names), plan_(plan), base_(names.size()),
          curves_(names.size()) {}

    // The bumped rate curves, and the base curves still to be built: none
    // depends on another.  Base curves given built or failed are taken as they are.
    std::vector<CurveTask> firstTasks(const std::vector<bool> &used) {
        std::vector<CurveTask> tasks;
        for (std::size_t n = 0; n < names_.size(); ++n) {
            if (!used[n]) continue;
            const auto &source = names_[n].source;
            if (const CreditCurve *curve = std::get_if<CreditCurve>(&source)) {
                base_[n] = *curve;
            } else if (const Error *e = std::get_if<Error>(&source)) {
                base_[n] = *e;
            } else {
                tasks.push_back({CurveTask::Base, n, 0});
            }
        }
        if (plan_.has(Measure::Dv01)) tasks.push_back({CurveTask::RateDv01, 0, 0});
        if (plan_.has(Measure::Theta)) tasks.push_back({CurveTask::RateTheta, 0, 0});
        if (plan_.has(Measure::BucketedDv01)) {
            rates_.buckets.resize(rateCurve_.rates().size());
            for (std::size_t j = 0; j < rates_.buckets.size(); ++j)
                tasks.push_back({CurveTask::RateBucket, 0, j});
        }
        return tasks;
    }

    // Every bumped credit curve of the names whose base curve exists.
    std::vector<CurveTask> bumpedTasks() {
        std::vector<CurveTask> tasks;
        for (std::size_t n = 0; n < names_.size(); ++n) {
            if (!base_[n] || !*base_[n]) continue;
            const CreditCurve &base = base_[n]->value();
            auto add = [&](CurveTask::Kind kind, std::size_t bucket = 0) {
                tasks.push_back({kind, n, bucket});
            };
            if (plan_.has(Measure::Cs01)) add(CurveTask::Cs01);
            if (plan_.has(Measure::Dv01)) add(CurveTask::Dv01);
            // At a recovery of 0.99 or more rec01 is NaN, as a single trade's risk has it.
            if (plan_.has(Measure::Rec01) && base.recovery() + kRecoveryBump < 1.0)
                add(CurveTask::Rec01);
            if (plan_.has(Measure::Theta)) add(CurveTask::Theta);
            if (plan_.has(Measure::BucketedCs01)) {
                curves_[n].bucketsCs01.resize(base.spreads().size());
                for (std::size_t i = 0; i < curves_[n].bucketsCs01.size(); ++i)
                    add(CurveTask::BucketCs01, i);
            }
            if (plan_.has(Measure::BucketedDv01)) {
                curves_[n].bucketsDv01.resize(rates_.buckets.size());
                for (std::size_t j = 0; j < rates_.buckets.size(); ++j)
                    add(CurveTask::BucketDv01, j);
            }
        }
        return tasks;
    }

    // Each task writes only its own slot, so tasks run concurrently.
    void build(const CurveTask &t) {
        switch (t.kind) {
            case CurveTask::RateDv01:
                rates_.dv01 = rateCurve_.withRates(bumped(rateCurve_.rates(), kRateBump));
                return;
            case CurveTask::RateTheta:
                rates_.theta = rateCurve_.withValueDate(rateCurve_.valueDate() + 1);
                return;
            case CurveTask::RateBucket:
                rates_.buckets[t.bucket] =
                    rateCurve_.withRates(bumpedAt(rateCurve_.rates(), t.bucket, kRateBump));
                return;
            case CurveTask::Base: {
                const CreditQuotes &q = std::get<CreditQuotes>(names_[t.name].source);
                base_[t.name] = CreditCurve::build(rateCurve_, q.effectiveDate, q.spreads,
                                                   q.endDates, q.recovery);
                if (q.refuseFallback && *base_[t.name] && base_[t.name]->value().recoveryFellBack())
                    base_[t.name] = fallbackRefused(base_[t.name]->value());
                return;
            }
            default:
                break;
        }
        const CreditCurve &base = base_[t.name]->value();
        NameCurves &c = curves_[t.name];
        switch (t.kind) {
            case CurveTask::Cs01:
                c.cs01 = base.withSpreads(bumped(base.spreads(), kSpreadBump));
                return;
            case CurveTask::Dv01:
                c.dv01 = rebuiltOn(base, rates_.dv01);
                return;
            case CurveTask::Rec01:
                c.rec01 = base.withRecovery(base.recovery() + kRecoveryBump);
                return;
            case CurveTask::Theta:
                c.theta = rebuiltOn(base, rates_.theta);
                return;
            case CurveTask::BucketCs01:
                c.bucketsCs01[t.bucket] =
                    base.withSpreads(bumpedAt(base.spreads(), t.bucket, kSpreadBump));
                return;
            case CurveTask::BucketDv01:
                c.bucketsDv01[t.bucket] = rebuiltOn(base, rates_.buckets[t.bucket]);
                return;
            default:
                return;
        }
    }

    // The name's base curve (or why it has none); only for names the book trades.
    const Expected<CreditCurve> &base(std::size_t name) const { return *base_[name]; }
    // What the book built from the name's quotes, for the caller to keep.
    std::optional<Expected<CreditCurve>> takeBuilt(std::size_t name) const {
        if (!std::holds_alternative<CreditQuotes>(names_[name].source) || !base_[name])
            return std::nullopt;
        return base_[name];
    }
    const NameCurves &curves(std::size_t name) const { return curves_[name]; }
    const RateSet &rates() const { return rates_; }

private:
    const RateCurve &rateCurve_;
    const std::vector<BookName> &names_;
    const Plan &plan_;
    RateSet rates_;
    std::vector<Slot<CreditCurve>> base_;
    std::vector<NameCurves> curves_;
};

// Where one trade's results go, and the failures it collects: a text of its
// own, or one of the book's messages that many rows share.
struct Row {
    static constexpr std::size_t kOwnText = std::numeric_limits<std::size_t>::max();
    std::size_t index;
    std::string error;
    std::size_t shared = kOwnText;

    bool failed() const { return shared != kOwnText || !error.empty(); }

    void fail(const char *measure, const std::string &message) {
        if (!error.empty()) error += "\n";
        if (measure != nullptr) error += std::string(measure) + ": ";
        error += message;
    }
};

// The book's distinct error texts, each kept once.
class Messages {
public:
    std::size_t add(std::string text) {
        const auto known = index_.find(text);
        if (known != index_.end()) return known->second;
        const std::string &kept = texts_.emplace_back(std::move(text));
        index_.emplace(kept, texts_.size() - 1);
        return texts_.size() - 1;
    }
    std::vector<std::string> take() {
        index_.clear();
        std::vector<std::string> out(std::make_move_iterator(texts_.begin()),
                                     std::make_move_iterator(texts_.end()));
        texts_.clear();
        return out;
    }

private:
    std::deque<std::string> texts_;  // a deque: the index's views stay valid as it grows
    std::unordered_map<std::string_view, std::size_t> index_;
};

std::string curveFailure(const char *which, const Error &e) {
    return std::string("the ") + which + " could not be built: " + e.message;
}

// The single trade's sensitivity on the bumped curve; NaN and the row's error
// when the bumped curve or its price fails.
double sensitivity(Row &row, const char *measure, const char *curveName, const Cds &cds, double P0,
                   const RateCurve &rates, const Slot<CreditCurve> &bumpedCurve) {
    if (!*bumpedCurve) {
        row.fail(measure, curveFailure(curveName, bumpedCurve->error()));
        return kNaN;
    }
    const CreditCurve &curve = bumpedCurve->value();
    auto P = unitPrice(cds, rates, curve, false);
    if (!P) {
        row.fail(measure, P.error().message);
        return kNaN;
    }
    return detail::TradeScale(cds).sensitivity(P0, *P);
}

// The same on credit curves rebuilt on a bumped rate curve, whose own failure
// fails the measure first.
double sensitivity(Row &row, const char *measure, const Cds &cds, double P0,
                   const Slot<RateCurve> &bumpedRates, const Slot<CreditCurve> &bumpedCurve) {
    if (!*bumpedRates) {
        row.fail(measure, curveFailure("bumped rate curve", bumpedRates->error()));
        return kNaN;
    }
    return sensitivity(row, measure, "credit curve on the bumped rates", cds, P0,
                       bumpedRates->value(), bumpedCurve);
}

}  // namespace

const char *measureName(Measure measure) { return kMeasures[static_cast<int>(measure)].name; }

std::optional<Measure> measureFromName(std::string_view name) {
    for (const MeasureInfo &m : kMeasures)
        if (name == m.name) return m.measure;
    return std::nullopt;
}

bool isBucketed(Measure measure) {
    return measure == Measure::BucketedCs01 || measure == Measure::BucketedDv01;
}

Expected<BookResult> valueBook(const RateCurve &rateCurve, const std::vector<BookName> &names,
                               const BookTrades &trades, const std::vector<Measure> &measures,
                               ThreadPool &pool, BookProgress *progress,
                               const ThreadPool::Poll &poll, std::chrono::milliseconds pollEvery) {
    if (measures.empty()) return invalid("measures: none asked for");
    const std::size_t n = trades.count;
    if (n > 0 && (!trades.name || !trades.maturity || !trades.accrualStart || !trades.couponBps ||
                  !trades.notional || !trades.buyProtection))
        return invalid("trades: a column is missing");
    std::vector<bool> used(names.size(), false);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t k = trades.name[i];
        if (k < 0 || static_cast<std::size_t>(k) >= names.size())
            return invalid("trades: name index " + std::to_string(k) + " of row " +
                           std::to_string(i) + " is not one of the " +
                           std::to_string(names.size()) + " names");
        used[k] = true;
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        const CreditCurve *curve = std::get_if<CreditCurve>(&names[k].source);
        if (used[k] && curve && !sameRateCurve(curve->rateCurve(), rateCurve))
            return invalid("names: the credit curve of " + names[k].label +
                           " is built on another rate curve than the book's");
    }

    Plan plan;
    BookResult result;
    for (Measure m : measures) {
        if (plan.has(m)) continue;
        plan.any[static_cast<int>(m)] = true;
        if (isBucketed(m)) {
            result.buckets.push_back(BookResult::Buckets{m, {}, {}, {}});
        } else {
            result.measures.push_back(m);
        }
    }

    bool cancelled = false;
    auto keepGoing = [&]() {
        if (poll && !poll()) cancelled = true;
        return !cancelled;
    };
    auto run = [&](std::size_t count, std::size_t grain, const ThreadPool::Body &body) -> Status {
        if (cancelled) return Error{Error::Kind::Pricing, "cancelled"};
        std::exception_ptr failure = pool.parallelFor(
            count, grain, body, poll ? ThreadPool::Poll(keepGoing) : ThreadPool::Poll(), pollEvery);
        if (cancelled) return Error{Error::Kind::Pricing, "cancelled"};
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::bad_alloc &) {
                return Error{Error::Kind::Pricing, "the book ran out of memory"};
            } catch (const std::exception &e) {
                return Error{Error::Kind::Pricing, std::string("the book failed: ") + e.what()};
            } catch (...) {
                return Error{Error::Kind::Pricing, "the book failed"};
            }
        }
        return {};
    };

    Book book(rateCurve, names, plan);
    for (int stage = 0; stage < 2; ++stage) {
        // Base and bumped rate curves first: the bumped credit curves are built on them.
        std::vector<CurveTask> tasks = stage == 0 ? book.firstTasks(used) : book.bumpedTasks();
        Status built = run(tasks.size(), 1, [&](std::size_t b, std::size_t e) {
            for (std::size_t t = b; t < e; ++t) book.build(tasks[t]);
        });
        if (!built) return built.error();
    }
    result.built.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) result.built[k] = book.takeBuilt(k);

    try {
        // Every output is allocated before the trades are valued; their loop only writes.
        result.columns.assign(result.measures.size(), std::vector<double>(n, kNaN));
        for (BookResult::Buckets &b : result.buckets) {
            b.offsets.assign(n + 1, 0);
            for (std::size_t i = 0; i < n; ++i) {
                const Expected<CreditCurve> &base = book.base(trades.name[i]);
                // A trade on a name without a curve has no buckets (its error says why).
                const std::size_t count = !base ? 0
                                          : b.measure == Measure::BucketedDv01
                                              ? rateCurve.rates().size()
                                              : base->spreads().size();
                b.offsets[i + 1] = b.offsets[i] + count;
            }
            b.values.assign(b.offsets[n], kNaN);
            b.labels.resize(b.offsets[n]);
            for (std::size_t i = 0; i < n; ++i) {
                const Expected<CreditCurve> &base = book.base(trades.name[i]);
                if (!base) continue;
                const std::vector<TDate> &labels =
                    b.measure == Measure::BucketedDv01 ? rateCurve.maturities() : base->endDates();
                std::copy_n(labels.begin(), b.offsets[i + 1] - b.offsets[i],
                            b.labels.begin() + b.offsets[i]);
            }
        }
    } catch (const std::bad_alloc &) {
        return Error{Error::Kind::Pricing, "the book ran out of memory for the results of " +
                                               std::to_string(n) + " trades"};
    }

    // A name without a curve fails all its trades with one message.
    Messages messages;
    std::vector<std::size_t> nameFailure(names.size(), Row::kOwnText);
    for (std::size_t k = 0; k < names.size(); ++k)
        if (used[k] && !book.base(k))
            nameFailure[k] = messages.add("credit curve of " + names[k].label + ": " +
                                          book.base(k).error().message);

    const Plan &p = plan;
    auto column = [&](Measure m) -> double * {
        for (std::size_t k = 0; k < result.measures.size(); ++k)
            if (result.measures[k] == m) return result.columns[k].data();
        return nullptr;
    };
    double *dirtyOut = column(Measure::Dirty), *cleanOut = column(Measure::Clean),
           *accruedOut = column(Measure::Accrued), *cs01Out = column(Measure::Cs01),
           *dv01Out = column(Measure::Dv01), *rec01Out = column(Measure::Rec01),
           *jtdOut = column(Measure::Jtd), *thetaOut = column(Measure::Theta);
    BookResult::Buckets *bucketsCs01 = nullptr, *bucketsDv01 = nullptr;
    for (BookResult::Buckets &b : result.buckets)
        (b.measure == Measure::BucketedCs01 ? bucketsCs01 : bucketsDv01) = &b;

    auto valueTrade = [&](Row &row) {
        const std::size_t i = row.index;
        const Expected<CreditCurve> &base = book.base(trades.name[i]);
        if (!base) {
            row.shared = nameFailure[trades.name[i]];
            return;
        }
        if (trades.maturity[i] == kMissingDate) return row.fail(nullptr, "maturity is missing");
        if (trades.accrualStart[i] == kMissingDate)
            return row.fail(nullptr, "accrual_start is missing");
        if (trades.buyProtection[i] > 1)
            return row.fail(nullptr, "side is neither 'buy' nor 'sell'");
        const CreditCurve &H0 = base.value();
        const Cds cds{trades.maturity[i], trades.accrualStart[i], trades.couponBps[i],
                      trades.notional[i], trades.buyProtection[i] == 1 ? Side::Buy : Side::Sell};
        const detail::TradeScale trade(cds);

        double P0 = kNaN, Pc0 = kNaN;
        if (p.needsClean()) {
            auto prices = unitPrices(cds, rateCurve, H0);
            if (!prices) return row.fail(nullptr, prices.error().message);
            P0 = prices->dirty;
            Pc0 = prices->clean;
        } else {
            auto price = unitPrice(cds, rateCurve, H0, false);
            if (!price) return row.fail(nullptr, price.error().message);
            P0 = *price;
        }
        if (dirtyOut) dirtyOut[i] = trade.dirty(P0);
        if (cleanOut) cleanOut[i] = trade.clean(Pc0);
        if (accruedOut) accruedOut[i] = trade.accrued(P0, Pc0);
        if (jtdOut) jtdOut[i] = trade.jtd(P0, Pc0, H0.recovery());

        const NameCurves &c = book.curves(trades.name[i]);
        const RateSet &r = book.rates();
        if (cs01Out)
            cs01Out[i] =
                sensitivity(row, "cs01", "bumped credit curve", cds, P0, rateCurve, c.cs01);
        if (dv01Out) dv01Out[i] = sensitivity(row, "dv01", cds, P0, r.dv01, c.dv01);
        if (rec01Out && c.rec01)
            rec01Out[i] = sensitivity(row, "rec01", "credit curve at the bumped recovery", cds, P0,
                                      rateCurve, c.rec01);
        if (thetaOut) {
            if (!*c.theta) {
                row.fail("theta", curveFailure("curves of the next day", c.theta->error()));
            } else {
                auto next = unitPrice(cds, c.theta->value().rateCurve(), c.theta->value(), false);
                if (!next)
                    row.fail("theta", next.error().message);
                else
                    thetaOut[i] = trade.theta(P0, *next);
            }
        }
        if (bucketsCs01) {
            double *out = bucketsCs01->values.data() + bucketsCs01->offsets[i];
            for (std::size_t k = 0; k < c.bucketsCs01.size(); ++k)
                out[k] = sensitivity(row, "bucketed_cs01", "bumped credit curve", cds, P0,
                                     rateCurve, c.bucketsCs01[k]);
        }
        if (bucketsDv01) {
            double *out = bucketsDv01->values.data() + bucketsDv01->offsets[i];
            for (std::size_t k = 0; k < c.bucketsDv01.size(); ++k)
                out[k] = sensitivity(row, "bucketed_dv01", cds, P0, r.buckets[k], c.bucketsDv01[k]);
        }
    };

    std::mutex errorsLock;
    // Small chunks: a trade costs tens of microseconds, so the last chunks end close together.
    const std::size_t grain = std::clamp<std::size_t>(n / (pool.size() * 16 + 1), 1, 16);
    Status valued = run(n, grain, [&](std::size_t b, std::size_t e) {
        std::vector<Row> failed;
        for (std::size_t i = b; i < e; ++i) {
            Row row{i, {}};
            valueTrade(row);
            if (row.failed()) failed.push_back(std::move(row));
        }
        if (!failed.empty()) {
            std::lock_guard<std::mutex> guard(errorsLock);
            for (Row &f : failed) {
                const std::size_t message =
                    f.shared != Row::kOwnText ? f.shared : messages.add(std::move(f.error));
                result.errors.push_back({f.index, message});
            }
        }
        if (progress) progress->tradesDone.fetch_add(e - b, std::memory_order_relaxed);
    });
    if (!valued) return valued.error();
    std::sort(result.errors.begin(), result.errors.end(),
              [](const auto &a, const auto &b) { return a.row < b.row; });
    result.messages = messages.take();
    return result;
}

}  // namespace nurv::engine
