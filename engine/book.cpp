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

Error invalid(std::string message) {
    return Error{Error::Kind::InvalidArgument, std::move(message)};
}

// A curve slot: empty until built (or not needed), then the curve or its error.
template <class T>
using Slot = std::optional<Expected<T>>;

// What the requested measures need.
struct Plan {
    bool any[kMeasureCount] = {};
    unsigned needMask = 0;
    bool has(Measure m) const { return any[static_cast<int>(m)]; }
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
        if (plan_.uses(kNeedRatesUp)) tasks.push_back({CurveTask::RateDv01, 0, 0});
        if (plan_.uses(kNeedNextDay)) tasks.push_back({CurveTask::RateNext, 0, 0});
        if (plan_.uses(kNeedEachRate)) {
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
        return tasks;
    }

    // Each task writes only its own slot, so tasks run concurrently.
    void build(const CurveTask &t) {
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
            case CurveTask::Up:
                c.up = base.withSpreads(bumped(base.spreads(), kSpreadBump));
                return;
            case CurveTask::Down:
                c.down = base.withSpreads(bumped(base.spreads(), -kSpreadBump));
                return;
            case CurveTask::Up10:
                c.up10 = base.withSpreads(bumped(base.spreads(), kSpreadBump10));
                return;
            case CurveTask::Scaled:
                c.scaled[t.bucket] = base.withSpreads(detail::scaled(base.spreads(), kSpreadFactors[t.bucket]));
                return;
            case CurveTask::Dv01:
                c.dv01 = rebuiltOn(base, rates_.dv01);
                return;
            case CurveTask::Rec01:
                c.rec01 = base.withRecovery(base.recovery() + kRecoveryBump);
                return;
            case CurveTask::Next: {
                // A name on a contract calendar of its own may roll to another day.
                auto day = nextValueDate(rateCurve_.valueDate(), base.contractTerms().calendar);
                if (!day) {
                    c.next = day.error();
                } else if (*rates_.next && rates_.next->value().valueDate() == *day) {
                    c.next = rebuiltOn(base, rates_.next);
                } else {
                    auto own = rateCurve_.withValueDate(*day);
                    c.next = own ? base.rebuiltOn(*own) : Expected<CreditCurve>(own.error());
                }
                return;
            }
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

// The dirty price on a bumped credit curve, or why there is none.
Expected<double> bumpedPriceAt(Precision precision, const char *curveName, const Cds &cds,
                               const RateCurve &rates, const Slot<CreditCurve> &bumpedCurve) {
    if (!*bumpedCurve) return Error{Error::Kind::CurveBuild, curveFailure(curveName, bumpedCurve->error())};
    auto P = unitDirtyPrice(cds, rates, bumpedCurve->value(), precision);
    if (!P) return P.error();
    return *P;
}

// The same on credit curves rebuilt on a bumped rate curve, whose own failure
// comes first.
Expected<double> bumpedPriceAt(Precision precision, const Cds &cds,
                               const Slot<RateCurve> &bumpedRates,
                               const Slot<CreditCurve> &bumpedCurve) {
    if (!*bumpedRates)
        return Error{Error::Kind::CurveBuild, curveFailure("bumped rate curve", bumpedRates->error())};
    return bumpedPriceAt(precision, "credit curve on the bumped rates", cds, bumpedRates->value(),
                         bumpedCurve);
}

// One need's price into its slot; its failure kept for the measures that read it.
struct NeedFailures {
    std::array<std::optional<std::string>, kNeedCount> why;

    void take(unsigned need, const Status &s) {
        if (!s) why[needIndex(need)] = s.error().message;
    }
    void take(unsigned need, const Expected<double> &p, double *slot) {
        if (p)
            *slot = *p;
        else
            why[needIndex(need)] = p.error().message;
    }
    // The first failed need of a measure, in need order.
    const std::string *of(unsigned needs) const {
        for (std::size_t k = 0; k < kNeedCount; ++k)
            if ((needs & (1u << k)) && why[k]) return &*why[k];
        return nullptr;
    }
};

}  // namespace

Expected<BookResult> valueBook(const RateCurve &rateCurve, const std::vector<BookName> &names,
                               const BookTrades &trades, const std::vector<Measure> &measures,
                               ThreadPool &pool, BookProgress *progress,
                               const ThreadPool::Poll &poll, std::chrono::milliseconds pollEvery,
                               Precision precision) {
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
        const MeasureDef &def = measureDef(m);
        plan.needMask |= def.needs;
        if (def.shape == Shape::Bucketed) {
            result.buckets.push_back(BookResult::Buckets{m, {}, {}, {}});
        } else {
            for (std::string &column : columnNames(m)) {
                result.measures.push_back(m);
                result.columnNames.push_back(std::move(column));
            }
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
    // Each requested scalar's column, in table order; the scenarios' first column.
    std::array<double *, kMeasureCount> out{};
    for (std::size_t k = result.measures.size(); k-- > 0;)
        out[static_cast<int>(result.measures[k])] = result.columns[k].data();
    BookResult::Buckets *bucketsCs01 = nullptr, *bucketsDv01 = nullptr;
    for (BookResult::Buckets &b : result.buckets)
        (b.measure == Measure::BucketedCs01 ? bucketsCs01 : bucketsDv01) = &b;
    const bool needsClean = p.uses(kNeedClean);
    const std::size_t scenarioColumn = static_cast<std::size_t>(
        std::find(result.measures.begin(), result.measures.end(), Measure::SpreadShifts) -
        result.measures.begin());

    // Every bumped price in the book's precision.
    const auto bumpedPrice = [&](auto &&...args) { return bumpedPriceAt(precision, args...); };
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
        TradePrices pr(cds, H0.recovery());

        if (needsClean) {
            auto prices = unitPrices(cds, rateCurve, H0, precision);
            if (!prices) return row.fail(nullptr, prices.error().message);
            pr.P0 = prices->dirty;
            pr.Pc0 = prices->clean;
        } else {
            auto price = unitDirtyPrice(cds, rateCurve, H0, precision);
            if (!price) return row.fail(nullptr, price.error().message);
            pr.P0 = *price;
        }

        const NameCurves &c = book.curves(trades.name[i]);
        const RateSet &r = book.rates();
        NeedFailures failed;
        if (p.uses(kNeedSpreadUp))
            failed.take(kNeedSpreadUp, bumpedPrice("bumped credit curve", cds, rateCurve, c.up), &pr.Pup);
        if (p.uses(kNeedSpreadDown))
            failed.take(kNeedSpreadDown,
                        bumpedPrice("credit curve of the spreads 1bp down", cds, rateCurve, c.down),
                        &pr.Pdown);
        if (p.uses(kNeedSpreadUp10))
            failed.take(kNeedSpreadUp10,
                        bumpedPrice("credit curve of the spreads 10bp up", cds, rateCurve, c.up10),
                        &pr.Pup10);
        if (p.uses(kNeedRatesUp)) failed.take(kNeedRatesUp, bumpedPrice(cds, r.dv01, c.dv01), &pr.Pdv01);
        if (p.uses(kNeedRecoveryUp) && c.rec01)
            failed.take(kNeedRecoveryUp,
                        bumpedPrice("credit curve at the bumped recovery", cds, rateCurve, c.rec01),
                        &pr.Prec);
        if (p.uses(kNeedNextDay)) {
            if (!*c.next)
                failed.take(kNeedNextDay,
                            Status(Error{Error::Kind::CurveBuild,
                                         curveFailure("curves of the next day", c.next->error())}));
            else
                failed.take(kNeedNextDay,
                            nextDayPrices(cds, c.next->value().rateCurve(), c.next->value(),
                                          rateCurve.valueDate(), needsClean, &pr));
        }
        if (p.uses(kNeedQuote) && !std::isnan(pr.Pc0)) {
            auto q = quotedPrices(cds, rateCurve, H0.recovery(), pr.Pc0);
            if (!q) {
                failed.take(kNeedQuote, Status(q.error()));
            } else {
                pr.quoted = q->spread;
                pr.U0 = q->U0;
                pr.U1 = q->U1;
            }
        }
        if (p.uses(kNeedLegs)) failed.take(kNeedLegs, legPrices(cds, rateCurve, H0, &pr));
        if (p.uses(kNeedSurvival)) failed.take(kNeedSurvival, survivalPrices(cds, H0, &pr));

        for (const MeasureDef &def : measureTable()) {
            double *column = out[static_cast<int>(def.measure)];
            if (column == nullptr || def.shape == Shape::Bucketed) continue;
            if (def.shape == Shape::Scenarios) {
                // One column per factor, consecutive in the result.
                for (std::size_t k = 0; k < kSpreadFactors.size(); ++k) {
                    auto Pk = bumpedPrice("credit curve of the scaled spreads", cds, rateCurve,
                                          c.scaled[k]);
                    if (!Pk) {
                        row.fail(def.name, Pk.error().message);
                        continue;
                    }
                    result.columns[scenarioColumn + k][i] = pr.trade.sensitivity(pr.P0, *Pk);
                }
                continue;
            }
            if (const std::string *why = failed.of(def.needs)) {
                row.fail(def.name, *why);
                continue;
            }
            column[i] = def.value(pr);
        }
        // Each bucket fails alone, as its own curve does.
        const auto eachBucket = [&](BookResult::Buckets *b, const char *measure, auto price) {
            if (!b) return;
            double *values = b->values.data() + b->offsets[i];
            for (std::size_t k = 0; k < b->offsets[i + 1] - b->offsets[i]; ++k) {
                auto Pk = price(k);
                if (Pk)
                    values[k] = pr.trade.sensitivity(pr.P0, *Pk);
                else
                    row.fail(measure, Pk.error().message);
            }
        };
        eachBucket(bucketsCs01, "bucketed_cs01", [&](std::size_t k) {
            return bumpedPrice("bumped credit curve", cds, rateCurve, c.bucketsCs01[k]);
        });
        eachBucket(bucketsDv01, "bucketed_dv01",
                   [&](std::size_t k) { return bumpedPrice(cds, r.buckets[k], c.bucketsDv01[k]); });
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
