// book.cpp -- the book's curves built once, then its trades valued on them, on a pool.
#include "engine/book.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
#include "nurv/context.h"

namespace nurv::engine {

namespace {

// Marks a result that was not computed. Output cells start as NaN, so a trade that fails early
// needs no clean-up.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using detail::bumped;
using detail::bumpedAt;

Error invalid(std::string message) {
    return Error{Error::Kind::InvalidArgument, std::move(message)};
}

// A curve slot: empty until built (or not needed), then the curve or its error.
template <class T>
using Slot = std::optional<Expected<T>>;

// What the requested measures need.
struct Plan {
    unsigned needMask = 0;
    bool uses(unsigned need) const { return (needMask & need) != 0; }
};

// The rate curves shared by every name: one per bumped ladder.
struct RateSet {
    Slot<RateCurve> dv01, next;
    std::vector<Slot<RateCurve>> buckets;  // one per instrument
};

// One name's credit curves beyond the base.
struct NameCurves {
    Slot<CreditCurve> up, down, up10, dv01, rec01, next;
    std::array<Slot<CreditCurve>, kSpreadFactors.size()> scaled;
    std::vector<Slot<CreditCurve>> bucketsCs01, bucketsDv01;
};

// The credit curve a bumped rate curve carries over, or the rate curve's error.
Expected<CreditCurve> rebuiltOn(const CreditCurve &base, const Slot<RateCurve> &rates,
                                ZelcdsRunContext *run) {
    if (!*rates) return rates->error();
    return base.rebuiltOn(rates->value(), run);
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
        RateNext,
        RateBucket,
        Base,
        Up,
        Down,
        Up10,
        Dv01,
        Rec01,
        Next,
        Scaled,
        BucketCs01,
        BucketDv01
    };
    Kind kind;
    // Left at 0 and ignored by the three rate kinds, which serve every name.
    std::size_t name;
    // The position of the bumped quote, used by the three bucket kinds: a rate for RateBucket and
    // BucketDv01, a spread for BucketCs01.
    std::size_t bucket;
};

// The curves of one book: the bumped rate curves every name shares, and each
// traded name's base and bumped credit curves, built in two rounds of tasks.
class Book {
public:
    // Keeps references to its three arguments, so they have to outlive it. The per-name vectors
    // get their full size here and never grow, so tasks can write their elements at the same time.
    Book(const RateCurve &rateCurve, const std::vector<BookName> &names, const Plan &plan)
        : rateCurve_(rateCurve), names_(names), plan_(plan), base_(names.size()),
          curves_(names.size()) {}

    // The bumped rate curves, and the base curves still to be built (unless
    // the names' own tasks build them): none depends on another.  Base curves
    // given built or failed are taken as they are.
    std::vector<CurveTask> firstTasks(const std::vector<bool> &used, bool withBases) {
        std::vector<CurveTask> tasks;
        for (std::size_t n = 0; n < names_.size(); ++n) {
            if (!used[n]) continue;
            const auto &source = names_[n].source;
            if (const CreditCurve *curve = std::get_if<CreditCurve>(&source)) {
                base_[n] = *curve;
            } else if (const Error *e = std::get_if<Error>(&source)) {
                base_[n] = *e;
            } else if (withBases) {
                tasks.push_back({CurveTask::Base, n, 0});
            }
        }
        if (plan_.uses(kNeedRatesUp)) tasks.push_back({CurveTask::RateDv01, 0, 0});
        if (plan_.uses(kNeedNextDay)) tasks.push_back({CurveTask::RateNext, 0, 0});
        if (plan_.uses(kNeedEachRate)) {
            rates_.buckets.resize(rateCurve_.rates().size());
            for (std::size_t j = 0; j < rates_.buckets.size(); ++j)
                tasks.push_back({CurveTask::RateBucket, 0, j});
        }
        return tasks;
    }

    // Every bumped credit curve of the names whose base curve exists (but
    // for the names given as quotes, when their own tasks built them).
    std::vector<CurveTask> bumpedTasks(bool quotedBuilt) {
        std::vector<CurveTask> tasks;
        for (std::size_t n = 0; n < names_.size(); ++n)
            if (!quotedBuilt || !std::holds_alternative<CreditQuotes>(names_[n].source))
                addBumpedTasks(n, &tasks);
        return tasks;
    }

    // The traded names given as quotes, each to be built whole by one task.
    std::vector<std::size_t> namesToBuild(const std::vector<bool> &used) const {
        std::vector<std::size_t> out;
        for (std::size_t n = 0; n < names_.size(); ++n)
            if (used[n] && std::holds_alternative<CreditQuotes>(names_[n].source)) out.push_back(n);
        return out;
    }

    // The name's base curve and then its bumped ones, in turn on one run:
    // they share their end dates, so the bootstraps share their legs' plans.
    void buildName(std::size_t n, std::vector<CurveTask> &scratch) {
        ZelcdsRunContext run;
        build({CurveTask::Base, n, 0}, &run);
        scratch.clear();
        addBumpedTasks(n, &scratch);
        for (const CurveTask &t : scratch) build(t, &run);
    }

    // The name's bumped credit curves, when its base curve exists.
    void addBumpedTasks(std::size_t n, std::vector<CurveTask> *out) {
        if (!base_[n] || !*base_[n]) return;
        {
            const CreditCurve &base = base_[n]->value();
            auto add = [&](CurveTask::Kind kind, std::size_t bucket = 0) {
                out->push_back({kind, n, bucket});
            };
            if (plan_.uses(kNeedSpreadUp)) add(CurveTask::Up);
            if (plan_.uses(kNeedSpreadDown)) add(CurveTask::Down);
            if (plan_.uses(kNeedSpreadUp10)) add(CurveTask::Up10);
            if (plan_.uses(kNeedRatesUp)) add(CurveTask::Dv01);
            // At a recovery of 0.99 or more rec01 is NaN, as a single trade's risk has it.
            if (plan_.uses(kNeedRecoveryUp) && base.recovery() + kRecoveryBump < 1.0)
                add(CurveTask::Rec01);
            if (plan_.uses(kNeedNextDay)) add(CurveTask::Next);
            if (plan_.uses(kNeedScaledSpreads))
                for (std::size_t k = 0; k < kSpreadFactors.size(); ++k) add(CurveTask::Scaled, k);
            if (plan_.uses(kNeedEachSpread)) {
                curves_[n].bucketsCs01.resize(base.spreads().size());
                for (std::size_t i = 0; i < curves_[n].bucketsCs01.size(); ++i)
                    add(CurveTask::BucketCs01, i);
            }
            if (plan_.uses(kNeedEachRate)) {
                curves_[n].bucketsDv01.resize(rates_.buckets.size());
                for (std::size_t j = 0; j < rates_.buckets.size(); ++j)
                    add(CurveTask::BucketDv01, j);
            }
        }
    }

    // Each task writes only its own slot, so tasks run concurrently.
    void build(const CurveTask &t, ZelcdsRunContext *run = nullptr) {
        switch (t.kind) {
            case CurveTask::RateDv01:
                rates_.dv01 = rateCurve_.withRates(bumped(rateCurve_.rates(), kRateBump));
                return;
            case CurveTask::RateNext: {
                auto next =
                    nextValueDate(rateCurve_.valueDate(), rateCurve_.contract()->terms.calendar);
                if (!next) {
                    rates_.next = next.error();
                    return;
                }
                rates_.next = rateCurve_.withValueDate(*next);
                return;
            }
            case CurveTask::RateBucket:
                rates_.buckets[t.bucket] =
                    rateCurve_.withRates(bumpedAt(rateCurve_.rates(), t.bucket, kRateBump));
                return;
            case CurveTask::Base: {
                const CreditQuotes &q = std::get<CreditQuotes>(names_[t.name].source);
                base_[t.name] = CreditCurve::build(rateCurve_, q.effectiveDate, q.spreads,
                                                   q.endDates, q.recovery, nullptr, run);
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
            case CurveTask::Up:
                c.up = base.withSpreads(bumped(base.spreads(), kSpreadBump), run);
                return;
            case CurveTask::Down:
                c.down = base.withSpreads(bumped(base.spreads(), -kSpreadBump), run);
                return;
            case CurveTask::Up10:
                c.up10 = base.withSpreads(bumped(base.spreads(), kSpreadBump10), run);
                return;
            case CurveTask::Scaled:
                c.scaled[t.bucket] =
                    base.withSpreads(detail::scaled(base.spreads(), kSpreadFactors[t.bucket]), run);
                return;
            case CurveTask::Dv01:
                c.dv01 = rebuiltOn(base, rates_.dv01, run);
                return;
            case CurveTask::Rec01:
                c.rec01 = base.withRecovery(base.recovery() + kRecoveryBump, run);
                return;
            case CurveTask::Next: {
                // A name on a contract calendar of its own may roll to another day.
                auto day = nextValueDate(rateCurve_.valueDate(), base.contractTerms().calendar);
                if (!day) {
                    c.next = day.error();
                } else if (*rates_.next && rates_.next->value().valueDate() == *day) {
                    c.next = rebuiltOn(base, rates_.next, run);
                } else {
                    auto own = rateCurve_.withValueDate(*day);
                    c.next = own ? base.rebuiltOn(*own, run) : Expected<CreditCurve>(own.error());
                }
                return;
            }
            case CurveTask::BucketCs01:
                c.bucketsCs01[t.bucket] =
                    base.withSpreads(bumpedAt(base.spreads(), t.bucket, kSpreadBump), run);
                return;
            case CurveTask::BucketDv01:
                c.bucketsDv01[t.bucket] = rebuiltOn(base, rates_.buckets[t.bucket], run);
                return;
            default:
                return;
        }
    }

    // The name's base curve (or why it has none); only for names the book trades.
    const Expected<CreditCurve> &base(std::size_t name) const { return *base_[name]; }
    // What the book built from the name's quotes, for the caller to keep.
    std::optional<Expected<CreditCurve>> takeBuilt(std::size_t name) const {
        // Gives nothing for a name that came with a finished curve or an error, and nothing for
        // quotes no trade used. Quotes that failed do come back, carrying their error.
        if (!std::holds_alternative<CreditQuotes>(names_[name].source) || !base_[name])
            return std::nullopt;
        return base_[name];
    }
    const NameCurves &curves(std::size_t name) const { return curves_[name]; }
    const RateSet &rates() const { return rates_; }

private:
    // Held by reference, like the two below: valueBook keeps all three alive until the book is
    // done.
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
    explicit Row(std::size_t i) : index(i) {}
    std::size_t index;
    std::string error;
    std::size_t shared = kOwnText;
    // The first failure's (no measure: the whole row's).
    Error::Kind kind = Error::Kind::InvalidArgument;
    std::optional<Measure> measure;

    bool failed() const { return shared != kOwnText || !error.empty(); }

    void fail(std::optional<Measure> m, const Error &e) {
        if (error.empty()) {
            kind = e.kind;
            measure = m;
        } else {
            error += "\n";
        }
        if (m) error += std::string(measureName(*m)) + ": ";
        error += e.message;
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

// With "bumped credit curve" this reads "the bumped credit curve could not be built: " and then
// the reason.
std::string curveFailure(const char *which, const Error &e) {
    return std::string("the ") + which + " could not be built: " + e.message;
}

// The dirty price on a bumped credit curve, or why there is none.
Expected<double> bumpedPriceAt(Precision precision, const char *curveName, const Cds &cds,
                               const RateCurve &rates, const Slot<CreditCurve> &bumpedCurve,
                               ZelcdsRunContext *run) {
    if (!*bumpedCurve) return Error{Error::Kind::CurveBuild, curveFailure(curveName, bumpedCurve->error())};
    return unitDirtyPrice(cds, rates, bumpedCurve->value(), precision, run);
}

// The same on credit curves rebuilt on a bumped rate curve, whose own failure
// comes first.
Expected<double> bumpedPriceAt(Precision precision, const Cds &cds,
                               const Slot<RateCurve> &bumpedRates,
                               const Slot<CreditCurve> &bumpedCurve, ZelcdsRunContext *run) {
    if (!*bumpedRates)
        return Error{Error::Kind::CurveBuild, curveFailure("bumped rate curve", bumpedRates->error())};
    return bumpedPriceAt(precision, "credit curve on the bumped rates", cds, bumpedRates->value(),
                         bumpedCurve, run);
}

// One need's price into its slot; its failure kept for the measures that read it.
struct NeedFailures {
    std::array<std::optional<Error>, kNeedCount> why;

    void take(unsigned need, const Status &s) {
        if (!s) why[needIndex(need)] = s.error();
    }
    void take(unsigned need, const Expected<double> &p, double *slot) {
        if (p)
            *slot = *p;
        else
            why[needIndex(need)] = p.error();
    }
    // The first failed need of a measure, in need order.
    const Error *of(unsigned needs) const {
        for (std::size_t k = 0; k < kNeedCount; ++k)
            if ((needs & (1u << k)) && why[k]) return &*why[k];
        return nullptr;
    }
};

// What one contract (name, maturity, accrual start, coupon) is worth per unit
// notional to the buyer on every curve the measures read: every trade on it
// scales these by its notional and side, so it is valued once.
struct UnitValues {
    std::optional<Error> baseFailure;  // the base price failed: the row's whole failure
    TradePrices pr{Cds{0, 0, 0.0, 1.0, Side::Buy}, 0.0};
    NeedFailures failed;
    std::array<std::optional<Expected<double>>, kSpreadFactors.size()> scaled;
    std::vector<Expected<double>> bucketsCs01, bucketsDv01;

    void reset(const Cds &cds, double recovery) {
        baseFailure.reset();
        pr = TradePrices(cds, recovery);
        failed = NeedFailures{};
        scaled = {};
        bucketsCs01.clear();
        bucketsDv01.clear();
    }
};

// The contract's key among the trades of one name.  A non-finite notional
// has a message of its own, so such a trade is valued alone.
struct ContractKey {
    TDate maturity, accrualStart;
    std::uint64_t couponBits;
    bool operator==(const ContractKey &o) const {
        return maturity == o.maturity && accrualStart == o.accrualStart &&
               couponBits == o.couponBits;
    }
    bool operator<(const ContractKey &o) const {
        if (maturity != o.maturity) return maturity < o.maturity;
        if (accrualStart != o.accrualStart) return accrualStart < o.accrualStart;
        return couponBits < o.couponBits;
    }
};

ContractKey contractOf(const BookTrades &t, std::size_t i) {
    return {t.maturity[i], t.accrualStart[i], detail::bitsOf(t.couponBps[i])};
}

// Trades [begin, end) of the book's order.
struct Range {
    std::size_t begin, end;
};

// Runs the book's stages on the pool; the first cancellation or failure ends
// the book, and every later stage returns at once.
class Stages {
public:
    Stages(ThreadPool &pool, const ThreadPool::Poll &poll, std::chrono::milliseconds pollEvery)
        : pool_(pool), poll_(poll), pollEvery_(pollEvery) {}

    Status operator()(std::size_t count, std::size_t grain, const ThreadPool::Body &body) {
        if (cancelled_) return Error{Error::Kind::Pricing, "cancelled"};
        auto keepGoing = [this]() {
            if (poll_ && !poll_()) cancelled_ = true;
            return !cancelled_;
        };
        std::exception_ptr failure = pool_.parallelFor(
            count, grain, body, poll_ ? ThreadPool::Poll(keepGoing) : ThreadPool::Poll(),
            pollEvery_);
        if (cancelled_) return Error{Error::Kind::Pricing, "cancelled"};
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
    }

private:
    ThreadPool &pool_;
    const ThreadPool::Poll &poll_;
    std::chrono::milliseconds pollEvery_;
    bool cancelled_ = false;
};

// Which names the trades use, once the inputs are known to fit together.
Expected<std::vector<bool>> namesUsed(const RateCurve &rateCurve,
                                      const std::vector<BookName> &names,
                                      const BookTrades &trades,
                                      const std::vector<Measure> &measures) {
    if (measures.empty()) return invalid("measures: none asked for");
    if (Status fits = checkBookTrades(trades, names.size()); !fits) return fits.error();
    std::vector<bool> used(names.size(), false);
    for (std::size_t i = 0; i < trades.count; ++i) used[trades.name[i]] = true;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const CreditCurve *curve = std::get_if<CreditCurve>(&names[k].source);
        if (used[k] && curve && !sameRateCurve(curve->rateCurve(), rateCurve))
            return invalid("names: the credit curve of " + names[k].label +
                           " is built on another rate curve than the book's");
    }
    return used;
}

// Every curve the book reads, in two rounds: base and bumped rate curves
// first, since the bumped credit curves are built on them.
Status buildCurves(Book &book, const std::vector<bool> &used, unsigned threads, Stages &run) {
    // With names enough to keep the pool busy, each name's curves are built
    // by one task on one run; else each curve is a task of its own.
    const std::vector<std::size_t> toBuild = book.namesToBuild(used);
    const bool byName = toBuild.size() >= 2 * static_cast<std::size_t>(threads);
    for (int stage = 0; stage < 2; ++stage) {
        std::vector<CurveTask> tasks =
            stage == 0 ? book.firstTasks(used, !byName) : book.bumpedTasks(byName);
        Status built = run(tasks.size(), 1, [&](std::size_t b, std::size_t e) {
            for (std::size_t t = b; t < e; ++t) book.build(tasks[t]);
        });
        if (!built) return built;
        if (stage == 0 && byName) {
            // Names given built have no task of their own: theirs are in the next round.
            built = run(toBuild.size(), 1, [&](std::size_t b, std::size_t e) {
                std::vector<CurveTask> scratch;
                for (std::size_t k = b; k < e; ++k) book.buildName(toBuild[k], scratch);
            });
            if (!built) return built;
        }
    }
    return {};
}

// Every output, allocated before the trades are valued: their loop only writes.
Status allocateOutputs(BookResult &result, const Book &book, const RateCurve &rateCurve,
                       const BookTrades &trades) {
    const std::size_t n = trades.count;
    try {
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
    return {};
}

// The trades by name and contract, so that a name's trades share one run
// (the plans of its contracts' legs on each curve) and a contract's trades
// one valuation; ranges of them, each within one name, are the tasks.
struct TradeOrder {
    std::vector<std::size_t> order;
    std::vector<Range> ranges;
};

Expected<TradeOrder> orderTrades(const BookTrades &trades, std::size_t nameCount,
                                 unsigned threads) {
    const std::size_t n = trades.count;
    TradeOrder out;
    try {
        std::vector<std::size_t> &order = out.order;
        std::vector<Range> &ranges = out.ranges;
        order.resize(n);
        // By name in one counting pass (rows ascending within a name), then
        // each name's rows by contract.
        std::vector<std::size_t> first(nameCount + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++first[trades.name[i] + 1];
        for (std::size_t k = 0; k < nameCount; ++k) first[k + 1] += first[k];
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (std::size_t i = 0; i < n; ++i) order[next[trades.name[i]]++] = i;
        std::vector<ContractKey> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = contractOf(trades, i);
        for (std::size_t k = 0; k < nameCount; ++k)
            std::sort(order.begin() + first[k], order.begin() + first[k + 1],
                      [&](std::size_t a, std::size_t b) {
                          if (!(keys[a] == keys[b])) return keys[a] < keys[b];
                          return a < b;
                      });
        // A range ends with its name, or at a new contract once it is long
        // enough to share the book among the threads.
        const std::size_t longEnough = std::clamp<std::size_t>(n / (threads * 8 + 1), 64, 4096);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = order[k];
            if (ranges.empty() || trades.name[i] != trades.name[order[ranges.back().begin]] ||
                (k - ranges.back().begin >= longEnough && !(keys[i] == keys[order[k - 1]])))
                ranges.push_back({k, k});
            ranges.back().end = k + 1;
        }
    } catch (const std::bad_alloc &) {
        return Error{Error::Kind::Pricing, "the book ran out of memory for the order of " +
                                               std::to_string(n) + " trades"};
    }
    return out;
}

// Values the book's trades into its result: each contract's unit prices on
// every curve the measures read, then each trade's measures from them.
class TradeValuer {
public:
    TradeValuer(const Book &book, const RateCurve &rateCurve, const std::vector<BookName> &names,
                const std::vector<bool> &used, const BookTrades &trades, const Plan &plan,
                Precision precision, BookResult &result)
        : book_(book), rateCurve_(rateCurve), trades_(trades), p_(plan), precision_(precision),
          result_(result), nameFailure_(names.size(), Row::kOwnText),
          needsClean_(plan.uses(kNeedClean)) {
        // A name without a curve fails all its trades with one message.
        for (std::size_t k = 0; k < names.size(); ++k)
            if (used[k] && !book.base(k))
                nameFailure_[k] = messages_.add("credit curve of " + names[k].label + ": " +
                                                book.base(k).error().message);
        // Each requested scalar's column, in table order; the scenarios' first column.
        for (std::size_t k = result.measures.size(); k-- > 0;)
            out_[static_cast<int>(result.measures[k])] = result.columns[k].data();
        for (BookResult::Buckets &b : result.buckets)
            (b.measure == Measure::BucketedCs01 ? bucketsCs01_ : bucketsDv01_) = &b;
        scenarioColumn_ = static_cast<std::size_t>(
            std::find(result.measures.begin(), result.measures.end(), Measure::SpreadShifts) -
            result.measures.begin());
    }

    // Ranges [b, e) of the order, on one thread: a run per range, a valuation per contract.
    void valueRanges(const TradeOrder &o, std::size_t b, std::size_t e, BookProgress *progress) {
        std::vector<Row> failed;
        UnitValues unit, alone;
        for (std::size_t r = b; r < e; ++r) {
            ZelcdsRunContext context;
            bool known = false;
            ContractKey last{};
            for (std::size_t k = o.ranges[r].begin; k < o.ranges[r].end; ++k) {
                const std::size_t i = o.order[k];
                Row row(i);
                if (checkTrade(row)) {
                    const Cds cds{trades_.maturity[i], trades_.accrualStart[i],
                                  trades_.couponBps[i], trades_.notional[i], Side::Buy};
                    const ContractKey key = contractOf(trades_, i);
                    if (!detail::isFinite(trades_.notional[i])) {
                        valueContract(alone, cds, trades_.name[i], &context);
                        writeTrade(row, alone);
                    } else {
                        if (!known || !(key == last)) {
                            valueContract(unit, cds, trades_.name[i], &context);
                            known = true;
                            last = key;
                        }
                        writeTrade(row, unit);
                    }
                }
                if (row.failed()) failed.push_back(std::move(row));
            }
            if (progress)
                progress->tradesDone.fetch_add(o.ranges[r].end - o.ranges[r].begin,
                                               std::memory_order_relaxed);
        }
        if (failed.empty()) return;
        std::lock_guard<std::mutex> guard(errorsLock_);
        for (Row &f : failed) {
            const std::size_t message =
                f.shared != Row::kOwnText ? f.shared : messages_.add(std::move(f.error));
            result_.errors.push_back(
                {f.index, static_cast<std::uint32_t>(message), f.kind, f.measure});
        }
    }

    // The rows' errors in row order, and the texts they refer to.
    void finish() {
        std::sort(result_.errors.begin(), result_.errors.end(),
                  [](const auto &a, const auto &b) { return a.row < b.row; });
        result_.messages = messages_.take();
    }

private:
    // Every bumped price in the book's precision.
    template <class... Args>
    Expected<double> bumpedPrice(Args &&...args) const {
        return bumpedPriceAt(precision_, std::forward<Args>(args)...);
    }

    // The unit prices of one contract on every curve the measures read, on
    // the run of its range; what fails is kept with its reason.
    void valueContract(UnitValues &u, const Cds &cds, std::size_t name,
                       ZelcdsRunContext *run) const {
        const CreditCurve &H0 = book_.base(name).value();
        const RateCurve &rateCurve = rateCurve_;
        u.reset(cds, H0.recovery());
        TradePrices &pr = u.pr;
        if (needsClean_) {
            auto prices = unitPrices(cds, rateCurve, H0, precision_, run);
            if (!prices) return void(u.baseFailure = prices.error());
            pr.P0 = prices->dirty;
            pr.Pc0 = prices->clean;
        } else {
            auto price = unitDirtyPrice(cds, rateCurve, H0, precision_, run);
            if (!price) return void(u.baseFailure = price.error());
            pr.P0 = *price;
        }

        const NameCurves &c = book_.curves(name);
        const RateSet &r = book_.rates();
        NeedFailures &failed = u.failed;
        if (p_.uses(kNeedSpreadUp))
            failed.take(kNeedSpreadUp, bumpedPrice("bumped credit curve", cds, rateCurve, c.up, run),
                        &pr.Pup);
        if (p_.uses(kNeedSpreadDown))
            failed.take(kNeedSpreadDown,
                        bumpedPrice("credit curve of the spreads 1bp down", cds, rateCurve, c.down,
                                    run),
                        &pr.Pdown);
        if (p_.uses(kNeedSpreadUp10))
            failed.take(kNeedSpreadUp10,
                        bumpedPrice("credit curve of the spreads 10bp up", cds, rateCurve, c.up10,
                                    run),
                        &pr.Pup10);
        if (p_.uses(kNeedRatesUp))
            failed.take(kNeedRatesUp, bumpedPrice(cds, r.dv01, c.dv01, run), &pr.Pdv01);
        if (p_.uses(kNeedRecoveryUp) && c.rec01)
            failed.take(kNeedRecoveryUp,
                        bumpedPrice("credit curve at the bumped recovery", cds, rateCurve, c.rec01,
                                    run),
                        &pr.Prec);
        if (p_.uses(kNeedNextDay)) {
            if (!*c.next)
                failed.take(kNeedNextDay,
                            Status(Error{Error::Kind::CurveBuild,
                                         curveFailure("curves of the next day", c.next->error())}));
            else
                failed.take(kNeedNextDay,
                            nextDayPrices(cds, c.next->value().rateCurve(), c.next->value(),
                                          rateCurve.valueDate(), needsClean_, &pr));
        }
        if (p_.uses(kNeedQuote) && !std::isnan(pr.Pc0)) {
            auto q = quotedPrices(cds, rateCurve, H0.recovery(), pr.Pc0);
            if (!q) {
                failed.take(kNeedQuote, Status(q.error()));
            } else {
                pr.quoted = q->spread;
                pr.U0 = q->U0;
                pr.U1 = q->U1;
            }
        }
        if (p_.uses(kNeedLegs)) failed.take(kNeedLegs, legPrices(cds, rateCurve, H0, &pr));
        if (p_.uses(kNeedSurvival)) failed.take(kNeedSurvival, survivalPrices(cds, H0, &pr));
        if (out_[static_cast<int>(Measure::SpreadShifts)] != nullptr)
            for (std::size_t k = 0; k < kSpreadFactors.size(); ++k)
                u.scaled[k] = bumpedPrice("credit curve of the scaled spreads", cds, rateCurve,
                                          c.scaled[k], run);
        if (bucketsCs01_)
            for (const Slot<CreditCurve> &curve : c.bucketsCs01)
                u.bucketsCs01.push_back(bumpedPrice("bumped credit curve", cds, rateCurve, curve, run));
        if (bucketsDv01_)
            for (std::size_t k = 0; k < c.bucketsDv01.size(); ++k)
                u.bucketsDv01.push_back(bumpedPrice(cds, r.buckets[k], c.bucketsDv01[k], run));
    }

    // Trade i's measures: its contract's unit prices scaled by its notional
    // and side, and the contract's failures in the order a row lists them.
    void writeTrade(Row &row, const UnitValues &u) const {
        const std::size_t i = row.index;
        if (u.baseFailure) return row.fail(std::nullopt, *u.baseFailure);
        TradePrices pr = u.pr;
        const bool buyer = trades_.buyProtection[i] == static_cast<std::uint8_t>(BookSide::Buy);
        pr.trade = detail::TradeScale(Cds{trades_.maturity[i], trades_.accrualStart[i],
                                          trades_.couponBps[i], trades_.notional[i],
                                          buyer ? Side::Buy : Side::Sell});
        for (const MeasureDef &def : measureTable()) {
            double *column = out_[static_cast<int>(def.measure)];
            if (column == nullptr || def.shape == Shape::Bucketed) continue;
            if (def.shape == Shape::Scenarios) {
                // One column per factor, consecutive in the result.
                for (std::size_t k = 0; k < kSpreadFactors.size(); ++k) {
                    const Expected<double> &Pk = *u.scaled[k];
                    if (!Pk) {
                        row.fail(def.measure, Pk.error());
                        continue;
                    }
                    result_.columns[scenarioColumn_ + k][i] = pr.trade.sensitivity(pr.P0, *Pk);
                }
                continue;
            }
            if (const Error *why = u.failed.of(def.needs)) {
                row.fail(def.measure, *why);
                continue;
            }
            column[i] = def.value(pr);
        }
        // Each bucket fails alone, as its own curve does.
        const auto eachBucket = [&](BookResult::Buckets *b,
                                    const std::vector<Expected<double>> &prices) {
            if (!b) return;
            double *values = b->values.data() + b->offsets[i];
            for (std::size_t k = 0; k < prices.size(); ++k) {
                if (prices[k])
                    values[k] = pr.trade.sensitivity(pr.P0, *prices[k]);
                else
                    row.fail(b->measure, prices[k].error());
            }
        };
        eachBucket(bucketsCs01_, u.bucketsCs01);
        eachBucket(bucketsDv01_, u.bucketsDv01);
    }

    // A failure of the row's own terms, found before any price.
    bool checkTrade(Row &row) const {
        const std::size_t i = row.index;
        if (const Expected<CreditCurve> &base = book_.base(trades_.name[i]); !base) {
            row.shared = nameFailure_[trades_.name[i]];
            row.kind = base.error().kind;
            return false;
        }
        const auto terms = [&](const char *message) {
            row.fail(std::nullopt, Error{Error::Kind::InvalidArgument, message});
            return false;
        };
        if (trades_.maturity[i] == kMissingDate) return terms("maturity is missing");
        if (trades_.accrualStart[i] == kMissingDate) return terms("accrual_start is missing");
        if (trades_.buyProtection[i] != static_cast<std::uint8_t>(BookSide::Buy) &&
            trades_.buyProtection[i] != static_cast<std::uint8_t>(BookSide::Sell))
            return terms("side is neither 'buy' nor 'sell'");
        return true;
    }

    const Book &book_;
    const RateCurve &rateCurve_;
    const BookTrades &trades_;
    const Plan &p_;
    const Precision precision_;
    BookResult &result_;
    Messages messages_;
    std::vector<std::size_t> nameFailure_;
    std::mutex errorsLock_;
    const bool needsClean_;
    std::array<double *, kMeasureCount> out_{};
    BookResult::Buckets *bucketsCs01_ = nullptr, *bucketsDv01_ = nullptr;
    std::size_t scenarioColumn_ = 0;
};

}  // namespace

Status checkBookTrades(const BookTrades &trades, std::size_t nameCount) {
    const std::size_t n = trades.count;
    if (n > 0 && (!trades.name || !trades.maturity || !trades.accrualStart || !trades.couponBps ||
                  !trades.notional || !trades.buyProtection))
        return invalid("trades: a column is missing");
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t k = trades.name[i];
        if (k < 0 || static_cast<std::size_t>(k) >= nameCount)
            return invalid("trades: name index " + std::to_string(k) + " of row " +
                           std::to_string(i) + " is not one of the " + std::to_string(nameCount) +
                           " names");
    }
    return {};
}

BookResult emptyBookResult(const std::vector<Measure> &measures) {
    BookResult result;
    bool seen[kMeasureCount] = {};
    for (Measure m : measures) {
        if (std::exchange(seen[static_cast<int>(m)], true)) continue;
        if (measureDef(m).shape == Shape::Bucketed) {
            result.buckets.push_back(BookResult::Buckets{m, {0}, {}, {}});
        } else {
            for (std::string &column : columnNames(m)) {
                result.measures.push_back(m);
                result.columnNames.push_back(std::move(column));
            }
        }
    }
    result.columns.resize(result.measures.size());
    return result;
}

Expected<BookResult> valueBook(const RateCurve &rateCurve, const std::vector<BookName> &names,
                               const BookTrades &trades, const std::vector<Measure> &measures,
                               ThreadPool &pool, BookProgress *progress,
                               const ThreadPool::Poll &poll, std::chrono::milliseconds pollEvery,
                               Precision precision) {
    Expected<std::vector<bool>> used = namesUsed(rateCurve, names, trades, measures);
    if (!used) return used.error();

    Plan plan;
    for (Measure m : measures) plan.needMask |= measureDef(m).needs;
    BookResult result = emptyBookResult(measures);
    Stages run(pool, poll, pollEvery);

    Book book(rateCurve, names, plan);
    if (Status built = buildCurves(book, *used, pool.size(), run); !built) return built.error();
    result.built.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) result.built[k] = book.takeBuilt(k);

    if (Status allocated = allocateOutputs(result, book, rateCurve, trades); !allocated)
        return allocated.error();
    Expected<TradeOrder> order = orderTrades(trades, names.size(), pool.size());
    if (!order) return order.error();

    TradeValuer valuer(book, rateCurve, names, *used, trades, plan, precision, result);
    Status valued = run(order->ranges.size(), 1, [&](std::size_t b, std::size_t e) {
        valuer.valueRanges(*order, b, e, progress);
    });
    if (!valued) return valued.error();
    valuer.finish();
    return result;
}

}  // namespace nurv::engine
