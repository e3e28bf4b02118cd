// The live book: after every kind of change its result is a fresh valueBook's
// on the new inputs, bit for bit, and readers never see a half-spliced one.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/livebook.h"
#include "market_fixture.h"
#include "nurv/dates.h"
#include "support.h"

namespace {

using namespace nurv::engine;

const nurvtest::EuroMarket kEuro;

// Multiplies the fixture's rates by one factor and keeps its value date and rate dates, so two
// curves from here differ in level alone. The fixture itself is const and is copied before
// scaling.
RateCurve ratesScaled(double scale) {
    std::vector<double> r(std::begin(kEuro.rates), std::end(kEuro.rates));
    for (double &x : r) x *= scale;
    return RateCurve::build(kEuro.valueDate, r,
                            {std::begin(kEuro.rateDates), std::end(kEuro.rateDates)})
        .value();
}

// Takes the first count tenors of the fixture, in its order, with no bounds check: count must not
// exceed the entries of kEuro.spreads and kEuro.spreadDates. With count 5 the last three of the
// default eight tenors are dropped, not zeroed.
CreditQuotes quotes(double scale, double recovery = 0.4, std::size_t count = 8) {
    CreditQuotes q{kEuro.effectiveDate, {}, {}, recovery};
    for (std::size_t i = 0; i < count; ++i) {
        q.spreads.push_back(kEuro.spreads[i] * scale);
        q.endDates.push_back(kEuro.spreadDates[i]);
    }
    return q;
}

// Four names: two ordinary, one whose quotes cannot be bootstrapped, one
// without a curve; and one name nobody trades.
std::vector<BookName> baseNames() {
    // Positions matter more than the letters: the tests change names by index, and the trades
    // refer to indices 0 to 3, which leaves E at index 4 without a row.
    return {{"A", quotes(1.0)},
            {"B", quotes(4.0, 0.25)},
            {"C", CreditQuotes{kEuro.effectiveDate,
                               {0.9, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001},
                               {std::begin(kEuro.spreadDates), std::end(kEuro.spreadDates)},
                               0.4}},
            {"D", Error{Error::Kind::CurveBuild, "no quotes today"}},
            {"E", quotes(2.0)}};
}

// One vector per trade field, all of the same length, with row i spread across them. The view
// holds raw pointers into these vectors, so it is good only while the Trades object lives and its
// vectors are not resized.
struct Trades {
    std::vector<std::int32_t> name;
    std::vector<TDate> maturity, accrualStart;
    std::vector<double> coupon, notional;
    std::vector<std::uint8_t> buy;

    // Names interleaved, so that a name's rows are scattered through the
    // book; a few rows fail on their own terms.
    explicit Trades(std::size_t n) {
        const TDate maturities[] = {ZelcdsDate(2027, 3, 20), ZelcdsDate(2029, 6, 20),
                                    ZelcdsDate(2031, 12, 20), ZelcdsDate(2040, 3, 20)};
        for (std::size_t i = 0; i < n; ++i) {
            // Rows 0, 1, 2, 3 go to names 0, 3, 2, 1, and the pattern repeats. The maturity below
            // also has period 4, so a name keeps to one maturity: name 3, for example, holds only
            // the 2029 one.
            name.push_back(static_cast<std::int32_t>((i * 7) % 4));
            // Rows 5, 18, 31 and so on have no maturity, whichever name they belong to.
            maturity.push_back(i % 13 == 5 ? kMissingDate : maturities[i % 4]);
            accrualStart.push_back(ZelcdsDate(2026, 12, 21) - static_cast<TDate>(i % 3) * 30);
            coupon.push_back(i % 2 ? 100 : 500);
            notional.push_back(1e6 * static_cast<double>(1 + i % 5));
            // Rows 3, 14, 25 and so on get 2, neither of the two values the other rows use. Row
            // 135 is the first to have both this and a missing maturity, which only the 240-row
            // book reaches.
            buy.push_back(i % 11 == 3 ? 2 : i % 2);
        }
    }
    BookTrades view() const {
        return {name.size(),   name.data(),     maturity.data(), accrualStart.data(),
                coupon.data(), notional.data(), buy.data()};
    }
};

// The concurrent test relies on this list: it reads the first column as a figure that moves with
// the quotes, and the first bucket set, which needs a bucketed measure here.
const std::vector<Measure> kMeasures = {Measure::Dirty, Measure::Clean, Measure::Cs01,
                                        Measure::Dv01,  Measure::Rec01, Measure::Jtd,
                                        Measure::BucketedCs01};

using nurvtest::sameBits;

// Every figure, bucket, label, row error and built curve the same.
void expectSame(const BookResult &got, const BookResult &want) {
    // Sizes and labels are asserted before the elements they govern are indexed. A failed ASSERT
    // leaves only this function, so the calling test carries on with its next step.
    ASSERT_EQ(got.measures, want.measures);
    for (std::size_t m = 0; m < want.columns.size(); ++m)
        for (std::size_t i = 0; i < want.columns[m].size(); ++i)
            ASSERT_PRED2(sameBits, got.columns[m][i], want.columns[m][i])
                << measureName(want.measures[m]) << " row " << i;
    ASSERT_EQ(got.buckets.size(), want.buckets.size());
    for (std::size_t b = 0; b < want.buckets.size(); ++b) {
        ASSERT_EQ(got.buckets[b].offsets, want.buckets[b].offsets);
        ASSERT_EQ(got.buckets[b].labels, want.buckets[b].labels);
        for (std::size_t k = 0; k < want.buckets[b].values.size(); ++k)
            ASSERT_PRED2(sameBits, got.buckets[b].values[k], want.buckets[b].values[k]) << k;
    }
    ASSERT_EQ(got.errors.size(), want.errors.size());
    for (std::size_t e = 0; e < want.errors.size(); ++e) {
        EXPECT_EQ(got.errors[e].row, want.errors[e].row);
        // Each error's text is looked up through the result that owns it, so the two sides are
        // compared as text.
        EXPECT_EQ(got.messageOf(got.errors[e]), want.messageOf(want.errors[e]));
        EXPECT_EQ(got.errors[e].kind, want.errors[e].kind);
        EXPECT_EQ(got.errors[e].measure, want.errors[e].measure);
    }
    ASSERT_EQ(got.built.size(), want.built.size());
    for (std::size_t k = 0; k < want.built.size(); ++k) {
        // An entry has three states: absent, a built curve, or an error. Presence is compared
        // first, then success, and only then the spreads or the message, as reading the wrong one
        // would be invalid.
        ASSERT_EQ(got.built[k].has_value(), want.built[k].has_value()) << k;
        if (!want.built[k]) continue;
        ASSERT_EQ(got.built[k]->ok(), want.built[k]->ok()) << k;
        if (want.built[k]->ok())
            EXPECT_EQ(got.built[k]->value().spreads(), want.built[k]->value().spreads());
        else
            EXPECT_EQ(got.built[k]->error().message, want.built[k]->error().message);
    }
}

// The reference result: it goes through valueBook with a pool of its own and never touches a
// LiveBook, so anything stale that a live book carries from earlier changes shows up as a
// difference.
BookResult fresh(const RateCurve &rates, const std::vector<BookName> &names, const Trades &t) {
    ThreadPool pool(2);
    return valueBook(rates, names, t.view(), kMeasures, pool).value();
}

struct Change {
    const char *what;
    // Changes the expected inputs and the book alike.
    std::function<Status(LiveBook &, RateCurve &, std::vector<BookName> &)> apply;
};

// The expected names take their copy before the name is moved into the book's change. In the other
// order names[k] would be assigned from a moved-from value.
Status setName(LiveBook &book, std::vector<BookName> &names, std::size_t k, BookName name) {
    names[k] = name;
    return book.updateNames({{k, std::move(name)}});
}

// Runs one live book through a chain of changes, and after each compares it with a book valued
// from scratch on the same inputs. The order of the entries is part of the test, since later ones
// build on what earlier ones left.
TEST(LiveBook, EachKindOfChangeGivesAFreshBooksResult) {
    const Trades trades(240);
    RateCurve rates = ratesScaled(1.0);
    std::vector<BookName> names = baseNames();
    auto book = LiveBook::create(rates, names, trades.view(), kMeasures, 3);
    ASSERT_TRUE(book) << book.error().message;
    expectSame((*book)->values(), fresh(rates, names, trades));

    // Applied in turn: each starts from the state the one before left.
    const std::vector<Change> changes = {
        {"one name's spreads",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             return setName(b, n, 1, {"B", quotes(5.0, 0.25)});
         }},
        {"one name's recovery",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             return setName(b, n, 0, {"A", quotes(1.0, 0.3)});
         }},
        {"a failing name mended",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             return setName(b, n, 2, {"C", quotes(3.0)});
         }},
        {"a name loses its curve",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             return setName(b, n, 1, {"B", Error{Error::Kind::CurveBuild, "withdrawn"}});
         }},
        {"a name without a curve gets quotes",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             return setName(b, n, 3, {"D", quotes(0.7)});
         }},
        {"fewer quotes: every later bucket moves",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             // Scale and recovery change too, but the count is what matters: A goes from eight
             // quotes to five, so the buckets of the rows after A's first one start at new
             // offsets.
             return setName(b, n, 0, {"A", quotes(1.2, 0.4, 5)});
         }},
        {"a built curve",
         [](LiveBook &b, RateCurve &r, std::vector<BookName> &n) {
             // The curve is built on r, the rates the book holds at this point; a curve on any
             // other rates is refused, as the next test shows.
             const CreditQuotes q = quotes(2.5);
             return setName(b, n, 2,
                            {"C", CreditCurve::build(r, q.effectiveDate, q.spreads, q.endDates,
                                                     q.recovery)
                                      .value()});
         }},
        {"two names at once, one untraded",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             n[1] = {"B", quotes(6.0, 0.2)};
             n[4] = {"E", quotes(9.0)};
             // The indices are given in descending order, and index 4 has no trades, so the call
             // covers unsorted changes and a name that no row uses.
             return b.updateNames({{4, n[4]}, {1, n[1]}});
         }},
        {"new rates",
         [](LiveBook &b, RateCurve &r, std::vector<BookName> &n) {
             r = ratesScaled(1.1);
             n[2] = {"C", quotes(2.5)};  // a curve on the old rates is rebuilt from its quotes
             return b.reset(r, n);
         }},
        {"a new value date",
         [](LiveBook &b, RateCurve &r, std::vector<BookName> &n) {
             std::vector<double> q(std::begin(kEuro.rates), std::end(kEuro.rates));
             // The rates return to their unscaled values while the value date moves three days on.
             // The quotes and their effective date stay as they were.
             r = RateCurve::build(kEuro.valueDate + 3, q,
                                  {std::begin(kEuro.rateDates), std::end(kEuro.rateDates)})
                     .value();
             return b.reset(r, n);
         }},
        {"then one name again",
         [](LiveBook &b, RateCurve &, std::vector<BookName> &n) {
             // A single-name update after two resets must be valued on the latest rates and value
             // date, not on those the book was created with.
             return setName(b, n, 3, {"D", quotes(1.5, 0.35)});
         }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.what);
        // The first star opens the result of create, the second the pointer it holds.
        const Status status = c.apply(**book, rates, names);
        ASSERT_TRUE(status) << status.error().message;
        expectSame((*book)->values(), fresh(rates, names, trades));
    }
}

TEST(LiveBook, AMalformedChangeChangesNothing) {
    const Trades trades(60);
    const RateCurve rates = ratesScaled(1.0);
    const std::vector<BookName> names = baseNames();
    auto book = LiveBook::create(rates, names, trades.view(), kMeasures, 2);
    ASSERT_TRUE(book);
    // Held by value, so it stays as it was whatever the calls below do to the book.
    const BookResult before = (*book)->values();
    const CreditQuotes q = quotes(2.0);
    // Built on rates scaled by 0.9 while the book's are at 1.0, so the curve is valid in itself
    // but does not belong to this book.
    const CreditCurve elsewhere =
        CreditCurve::build(ratesScaled(0.9), q.effectiveDate, q.spreads, q.endDates, q.recovery)
            .value();
    struct Bad {
        const char *what;
        std::vector<std::pair<std::size_t, BookName>> changes;
        const char *says;
    };
    // Index 5 is one past the last of the five names. In the last case B's change is acceptable
    // and comes first, so the comparison afterwards shows that it was not applied before A's was
    // refused.
    const Bad cases[] = {
        {"an index past the names", {{5, {"F", quotes(1.0)}}}, "index 5"},
        {"a name twice", {{0, {"A", quotes(2.0)}}, {0, {"A", quotes(3.0)}}}, "A is given twice"},
        {"a curve on other rates, after a good change",
         {{1, {"B", quotes(2.0)}}, {0, {"A", elsewhere}}},
         "another rate curve"},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.what);
        const Status status = (*book)->updateNames(c.changes);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().kind, Error::Kind::InvalidArgument);
        EXPECT_NE(status.error().message.find(c.says), std::string::npos)
            << status.error().message;
        expectSame((*book)->values(), before);
    }
    // The trades refer to names 0 to 3, so a reset to a single name cannot serve them.
    const Status fewer = (*book)->reset(rates, {names[0]});
    ASSERT_FALSE(fewer);
    expectSame((*book)->values(), before);
}

// One writer flips two names together between two sets of quotes while
// readers copy and read the result: each reader sees one state or the other,
// whole (never one name moved and the other not), with its generation.
TEST(LiveBook, ReadersSeeWholeResultsWhileAWriterUpdates) {
    const Trades trades(120);
    const RateCurve rates = ratesScaled(1.0);
    std::vector<BookName> low = baseNames(), high = baseNames();
    high[1] = {"B", quotes(7.0, 0.25)};
    high[0] = {"A", quotes(1.6)};
    const BookResult wantLow = fresh(rates, low, trades), wantHigh = fresh(rates, high, trades);
    auto book = LiveBook::create(rates, low, trades.view(), kMeasures, 2);
    ASSERT_TRUE(book);
    LiveBook &live = **book;

    std::atomic<bool> done{false};
    std::atomic<int> seenLow{0}, seenHigh{0}, torn{0};
    // Which state a result is, judged on every figure; torn when neither.
    auto judge = [&](const BookResult &r) {
        // The loops stop at the first figure that differs, and the result is then tried against
        // the other state. A mix of the two matches neither and falls through to torn.
        for (const BookResult *w : {&wantLow, &wantHigh}) {
            bool all = true;
            for (std::size_t m = 0; m < w->columns.size() && all; ++m)
                for (std::size_t i = 0; i < w->columns[m].size() && all; ++i)
                    all = sameBits(r.columns[m][i], w->columns[m][i]);
            for (std::size_t k = 0; k < w->buckets[0].values.size() && all; ++k)
                all = sameBits(r.buckets[0].values[k], w->buckets[0].values[k]);
            if (all) {
                // The conditional yields the atomic itself, so the increment lands on the counter
                // chosen.
                ++(w == &wantLow ? seenLow : seenHigh);
                return;
            }
        }
        ++torn;
    };
    auto reader = [&](bool copy) {
        while (!done.load()) {
            if (copy) {
                auto [result, generation] = live.snapshot();
                // Every flip moves both names: odd generations are the high state.
                judge(result);
                // The first update, to the high state, gives generation 1 and the next, back to
                // low, generation 2. Row 0 belongs to A, whose quotes differ between the states,
                // so its first figure tells whether result and generation belong together.
                if (generation % 2 == 1 &&
                    !sameBits(result.columns[0][0], wantHigh.columns[0][0]))
                    ++torn;
            } else {
                live.read(judge);
            }
        }
    };
    std::vector<std::thread> readers;
    // Readers 0 and 2 copy through snapshot, while 1 and 3 judge the result inside read.
    for (int r = 0; r < 4; ++r) readers.emplace_back(reader, r % 2 == 0);
    for (int round = 0; round < 20; ++round) {
        const std::vector<BookName> &to = round % 2 == 0 ? high : low;
        ASSERT_TRUE(live.updateNames({{1, to[1]}, {0, to[0]}}));
    }
    // Must come before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    // Which state a reader meets depends on scheduling, so only the sum is checked: it proves that
    // some result was judged.
    EXPECT_GT(seenLow.load() + seenHigh.load(), 0);
    expectSame(live.values(), wantLow);  // an even number of flips
}

}  // namespace
