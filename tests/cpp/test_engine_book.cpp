// The book: every value equals the single trade's on curves built for it
// alone, whatever the thread count; failures stay in their rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/book.h"
#include "engine/risk.h"
#include "market_fixture.h"
#include "nurv/dates.h"
#include "support.h"

namespace {

using namespace nurv::engine;

// The market shared by the tests has eight spread quotes and fifteen rates, and the bucket checks
// below write those counts out as 8 and 15. A fixture with more or fewer points needs those
// numbers changed as well.
const nurvtest::EuroMarket kEuro;

// Builds a new curve from the fixed inputs on each call, so an expected value never shares a curve
// object with the book it is compared to. Equal inputs must then give equal bits, which the
// comparisons below depend on.
RateCurve euroRates() {
    return RateCurve::build(kEuro.valueDate, {std::begin(kEuro.rates), std::end(kEuro.rates)},
                            {std::begin(kEuro.rateDates), std::end(kEuro.rateDates)})
        .value();
}

std::vector<TDate> quoteDates() {
    return {std::begin(kEuro.spreadDates), std::end(kEuro.spreadDates)};
}

// Quotes of a name: the euro curve scaled, with its recovery.
struct NameQuotes {
    // Multiplies each euro spread and leaves the quote dates alone. A scale of 4.5 turns a quote
    // of 0.01 into 0.045.
    double scale;
    double recovery;
    std::vector<double> spreads() const {
        std::vector<double> q;
        for (double s : kEuro.spreads) q.push_back(s * scale);
        return q;
    }
};
// Investment grade, high yield at a low recovery, distressed, and one whose
// recovery leaves no room for the rec01 bump.
const NameQuotes kNames[] = {{1.0, 0.4}, {4.5, 0.25}, {12.0, 0.4}, {0.5, 0.995}};

// One trade in row form, turned into the book's column layout by Columns. The name is an index
// into the book's names; independent() and onLegsAlone() also use it to index kNames, so a row
// passed to them must have a name from 0 to 3.
struct TradeRow {
    int name;
    TDate maturity;
    TDate accrualStart;
    double couponBps;
    double notional;
    bool buy;
};

const TDate kStart = ZelcdsDate(2026, 12, 21);

// Several names carry more than one trade, with both sides and different maturities and coupons,
// so per-name work is shared between unlike trades. The last row must stay the one on name 3: a
// test reads its rec01 with back(), and the cancellation test leaves it out by taking the index
// modulo 7.
std::vector<TradeRow> goodTrades() {
    return {
        {0, ZelcdsDate(2031, 12, 20), kStart, 100, 10e6, true},
        {0, ZelcdsDate(2027, 3, 20), kStart, 100, 5e6, false},
        {1, ZelcdsDate(2029, 6, 20), kStart, 500, 2e6, true},
        {1, ZelcdsDate(2036, 12, 20), ZelcdsDate(2026, 9, 21), 500, 25e6, false},
        {2, ZelcdsDate(2031, 12, 20), kStart, 500, 1e6, true},
        {2, ZelcdsDate(2028, 9, 20), kStart, 100, 1e6, false},
        {0, ZelcdsDate(2040, 3, 20), kStart, 100, 3e6, true},    // beyond the last quote
        {3, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, false},  // rec01 NaN, no error
    };
}

// Owns the column storage that the book reads. A test that needs a value TradeRow cannot hold,
// such as a side that is neither 0 nor 1, overwrites the column after construction.
struct Columns {
    std::vector<std::int32_t> name;
    std::vector<TDate> maturity, accrualStart;
    std::vector<double> coupon, notional;
    std::vector<std::uint8_t> buy;

    explicit Columns(const std::vector<TradeRow> &rows) {
        for (const TradeRow &r : rows) {
            name.push_back(r.name);
            maturity.push_back(r.maturity);
            accrualStart.push_back(r.accrualStart);
            coupon.push_back(r.couponBps);
            notional.push_back(r.notional);
            buy.push_back(r.buy ? 1 : 0);
        }
    }
    // The result only points into these vectors, so the Columns object must outlive its use and no
    // vector may grow in between. A temporary such as Columns(rows).trades() inside the valueBook
    // call is fine, because it lives until the end of that full expression.
    BookTrades trades() const {
        return BookTrades{name.size(),   name.data(),     maturity.data(), accrualStart.data(),
                          coupon.data(), notional.data(), buy.data()};
    }
};

CreditQuotes quotesOf(const NameQuotes &q) {
    return {kEuro.effectiveDate, q.spreads(), quoteDates(), q.recovery};
}

// The names with their curves built, or (asQuotes) with the quotes for the book to build.
template <class Quotes = decltype(kNames)>
std::vector<BookName> bookNames(const RateCurve &rates, bool asQuotes = false,
                                const Quotes &quotes = kNames) {
    // Names go in the order of the quotes, so position k here is name index k of a trade. The
    // label takes the size before the push, giving "name 0", "name 1" and so on, and the
    // refused-fallback test looks for that label in its messages.
    std::vector<BookName> names;
    for (const NameQuotes &q : quotes) {
        const std::string label = "name " + std::to_string(names.size());
        if (asQuotes)
            names.push_back({label, quotesOf(q)});
        else
            names.push_back({label, CreditCurve::build(rates, kEuro.effectiveDate, q.spreads(),
                                                       quoteDates(), q.recovery)
                                        .value()});
    }
    return names;
}

// The order carries meaning: the eight scalars come first and match Expected1::scalars position by
// position, so cs01 is index 3 and rec01 index 5 in both. The two bucketed measures go to separate
// tables, cs01 first. Reordering this list means reordering independent(), onLegsAlone() and the
// literal indices in the tests.
const std::vector<Measure> kAll = {
    Measure::Dirty, Measure::Clean, Measure::Accrued, Measure::Cs01,         Measure::Dv01,
    Measure::Rec01, Measure::Jtd,   Measure::Theta,   Measure::BucketedCs01, Measure::BucketedDv01};

using nurvtest::sameBits;

// One trade's risk on curves built for it alone, in kAll's scalar order.
struct Expected1 {
    // Positions follow the first eight entries of kAll, so column m of a book asked for kAll
    // compares directly with scalars[m].
    std::vector<double> scalars;
    std::vector<double> bucketsCs01, bucketsDv01;
};

// Builds both curves from the raw quotes and values the trade through risk(), the single-trade
// entry point. It suits trades that can be valued; the tests work out the expected text of failing
// rows separately.
Expected1 independent(const TradeRow &t) {
    const NameQuotes &q = kNames[t.name];
    const RateCurve Z0 = euroRates();
    const CreditCurve H0 =
        CreditCurve::build(Z0, kEuro.effectiveDate, q.spreads(), quoteDates(), q.recovery).value();
    const Cds cds{t.maturity, t.accrualStart, t.couponBps, t.notional,
                  t.buy ? Side::Buy : Side::Sell};
    auto r = risk(cds, Z0, H0);
    EXPECT_TRUE(r) << r.error().message;
    return {{r->dirty, r->clean, r->accrued, r->cs01, r->dv01, r->rec01, r->jtd, r->theta},
            r->bucketedCs01,
            r->bucketedDv01};
}

// Compares bits instead of using a tolerance, so a change in the order of summation or in how work
// is split between threads shows up even when it moves only the last digit.
TEST(Book, EveryMeasureEqualsTheTradeValuedAloneOnAnyThreadCount) {
    const RateCurve rates = euroRates();
    const std::vector<TradeRow> rows = goodTrades();
    const Columns cols(rows);
    std::vector<Expected1> expected;
    for (const TradeRow &t : rows) expected.push_back(independent(t));

    // The pairs cross one thread and several with names given as built curves and as quotes. The
    // expected values are computed once above, so all four runs must agree with each other too.
    for (auto [threads, asQuotes] : {std::pair{1u, false}, {2u, true}, {5u, false}, {5u, true}}) {
        SCOPED_TRACE("threads " + std::to_string(threads) + (asQuotes ? ", names as quotes" : ""));
        const std::vector<BookName> names = bookNames(rates, asQuotes);
        ThreadPool pool(threads);
        BookProgress progress;
        auto book = valueBook(rates, names, cols.trades(), kAll, pool, &progress);
        ASSERT_TRUE(book) << book.error().message;
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty error list.
        EXPECT_TRUE(book->errors.empty()) << book->messageOf(book->errors.front());
        // Once valueBook has returned, the progress counter must have reached the full number of
        // trades, not merely come close to it.
        EXPECT_EQ(progress.tradesDone.load(), rows.size());
        // Name 3 has recovery 0.995, and 0.995 + 0.01 exceeds 1, so the bumped curve does not
        // exist. The measure is then NaN while the error list stays empty: not defined is kept
        // apart from failed.
        EXPECT_TRUE(std::isnan(book->columns[5].back()));  // rec01 at recovery 0.995
        // built[k] is filled in only for names the book built itself from quotes. A name that
        // arrived with its curve leaves the entry empty, so the expected state is simply asQuotes.
        for (std::size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(book->built[k].has_value() && book->built[k]->ok(), asQuotes) << "name " << k;
        ASSERT_EQ(book->columns.size(), 8u);
        ASSERT_EQ(book->buckets.size(), 2u);
        // Bucket values of all trades lie in one flat array, and row i owns the positions from
        // offsets[i] up to but not including offsets[i + 1]. With eight spread quotes, trade 2
        // owns values 16 to 23. The count follows the curve's quotes, not the trade's maturity, so
        // the short trade has eight as well.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (std::size_t m = 0; m < 8; ++m)
                EXPECT_PRED2(sameBits, book->columns[m][i], expected[i].scalars[m])
                    << measureName(book->measures[m]) << " of trade " << i;
            const auto &cs = book->buckets[0], &dv = book->buckets[1];
            ASSERT_EQ(cs.offsets[i + 1] - cs.offsets[i], 8u);
            ASSERT_EQ(dv.offsets[i + 1] - dv.offsets[i], 15u);
            for (std::size_t k = 0; k < 8; ++k) {
                EXPECT_PRED2(sameBits, cs.values[cs.offsets[i] + k], expected[i].bucketsCs01[k])
                    << i << " " << k;
                EXPECT_EQ(cs.labels[cs.offsets[i] + k], kEuro.spreadDates[k]);
            }
            for (std::size_t k = 0; k < 15; ++k) {
                EXPECT_PRED2(sameBits, dv.values[dv.offsets[i] + k], expected[i].bucketsDv01[k])
                    << i << " " << k;
                EXPECT_EQ(dv.labels[dv.offsets[i] + k], kEuro.rateDates[k]);
            }
        }
    }
}

// Takes its measures from the measure table rather than from kAll, so a measure added to the table
// is compared here without touching the test.
TEST(Book, EveryMeasureOfTheTableEqualsTheTradeValuedAlone) {
    const RateCurve rates = euroRates();
    const std::vector<TradeRow> rows = goodTrades();
    const Columns cols(rows);
    std::vector<Measure> every;
    for (const MeasureDef &def : measureTable()) every.push_back(def.measure);
    ThreadPool pool(3);
    auto book = valueBook(rates, bookNames(rates, true), cols.trades(), every, pool);
    ASSERT_TRUE(book) << book.error().message;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TradeRow &t = rows[i];
        const NameQuotes &q = kNames[t.name];
        const CreditCurve H0 =
            CreditCurve::build(rates, kEuro.effectiveDate, q.spreads(), quoteDates(), q.recovery).value();
        auto r = risk(Cds{t.maturity, t.accrualStart, t.couponBps, t.notional,
                          t.buy ? Side::Buy : Side::Sell},
                      rates, H0);
        ASSERT_TRUE(r) << r.error().message;
        // A scenario measure takes one column per scenario, while the single trade holds those
        // results in one vector. This counter moves through that vector as scenario columns come
        // by, and starts again at zero for each trade.
        std::size_t shift = 0;
        for (std::size_t k = 0; k < book->measures.size(); ++k) {
            const Measure m = book->measures[k];
            const double alone = measureDef(m).shape == Shape::Scenarios ? r->spreadShifts[shift++]
                                                                        : r->scalar(m);
            EXPECT_PRED2(sameBits, book->columns[k][i], alone)
                << book->columnNames[k] << " of trade " << i;
        }
    }
    // Holds while spread shifts are the table's last unbucketed measure; one added after them
    // changes the last column name.
    EXPECT_EQ(book->columnNames.back(), "spread_shifts_x2");
}

// The bucketed measure is asked for between two scalars and Dv01 is asked for twice. Scalars must
// close up in first-asked order, so Dirty lands in column 1, and the repeat adds nothing.
TEST(Book, ColumnsFollowTheAskedOrderWithoutRepeats) {
    const RateCurve rates = euroRates();
    const Columns cols(goodTrades());
    ThreadPool pool(2);
    auto book =
        valueBook(rates, bookNames(rates), cols.trades(),
                  {Measure::Dv01, Measure::BucketedCs01, Measure::Dirty, Measure::Dv01}, pool);
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->measures, (std::vector<Measure>{Measure::Dv01, Measure::Dirty}));
    ASSERT_EQ(book->buckets.size(), 1u);
    EXPECT_EQ(book->buckets[0].measure, Measure::BucketedCs01);
    for (std::size_t i = 0; i < cols.name.size(); ++i)
        EXPECT_PRED2(sameBits, book->columns[1][i], independent(goodTrades()[i]).scalars[0]);
}

// Mixes good and bad rows so that a failure could spill over: names 4 and 5 have no curve, other
// rows have bad terms on names that also carry good trades, and the good rows must still match
// their single-trade values bit for bit.
TEST(Book, FailuresStayInTheirRows) {
    const RateCurve rates = euroRates();
    std::vector<BookName> names = bookNames(rates);
    // A name whose curve cannot be built: an inverted curve no recovery rescues.
    names.push_back({"DEFUNCT", CreditQuotes{kEuro.effectiveDate,
                                             {0.9, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001},
                                             quoteDates(),
                                             0.4}});
    // And one whose curve failed before the book (the caller's message).
    names.push_back({"GONE", Error{Error::Kind::CurveBuild, "no quotes today"}});
    const double nan = std::nan("");
    struct Case {
        TradeRow trade;
        const char *error;  // a part of the row's message; null: valued
    } cases[] = {
        {{0, ZelcdsDate(2031, 12, 20), kStart, 100, 10e6, true}, nullptr},
        {{4, ZelcdsDate(2031, 12, 20), kStart, 100, 10e6, true},
         "credit curve of DEFUNCT: credit curve:"},
        {{5, ZelcdsDate(2031, 12, 20), kStart, 100, 10e6, true},
         "credit curve of GONE: no quotes today"},
        {{0, ZelcdsDate(2026, 6, 20), kStart, 100, 10e6, true}, "maturity"},
        {{1, ZelcdsDate(2031, 12, 20), kStart, nan, 10e6, false}, "coupon_bps"},
        {{1, ZelcdsDate(2031, 12, 20), kStart, 500, nan, false}, "notional"},
        {{2, kMissingDate, kStart, 100, 1e6, true}, "maturity is missing"},
        {{2, ZelcdsDate(2031, 12, 20), kMissingDate, 100, 1e6, true}, "accrual_start is missing"},
        {{2, ZelcdsDate(2031, 12, 20), kStart, 500, 1e6, false}, nullptr},
        {{2, ZelcdsDate(2031, 12, 20), kStart, 500, 1e6, false}, "side"},
    };
    std::vector<TradeRow> rows;
    for (const Case &c : cases) rows.push_back(c.trade);
    Columns cols(rows);
    // TradeRow keeps the side as a bool, so an unknown side can only be set in the column itself.
    // It turns the last row, otherwise a copy of the good row before it, into a failure.
    cols.buy.back() = 2;
    ThreadPool pool(3);
    auto book = valueBook(rates, names, cols.trades(), kAll, pool);
    ASSERT_TRUE(book) << book.error().message;

    // Errors must come in row order with one entry for each failed row, so one index moves forward
    // alongside the rows. The check after the loop that e has reached the end catches surplus
    // entries.
    std::size_t e = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const bool valued = cases[i].error == nullptr;
        if (!valued) {
            ASSERT_LT(e, book->errors.size());
            EXPECT_EQ(book->errors[e].row, i);
            const std::string &message = book->messageOf(book->errors[e]);
            EXPECT_NE(message.find(cases[i].error), std::string::npos) << message;
            ++e;
        }
        for (std::size_t m = 0; m < book->columns.size(); ++m) {
            if (valued)
                EXPECT_PRED2(sameBits, book->columns[m][i], independent(rows[i]).scalars[m]);
            else
                EXPECT_TRUE(std::isnan(book->columns[m][i])) << measureName(book->measures[m]);
        }
        // For a name without a curve the inner loop has no steps, so this checks the values of
        // rows that do have buckets. The offset checks below cover the rows that have none.
        for (const auto &b : book->buckets)
            for (std::size_t k = b.offsets[i]; k < b.offsets[i + 1]; ++k)
                EXPECT_EQ(std::isnan(b.values[k]), !valued);
    }
    EXPECT_EQ(e, book->errors.size());
    // The name without a curve has no bucket rows; a bad trade on a good name has NaN ones.
    EXPECT_EQ(book->buckets[0].offsets[2] - book->buckets[0].offsets[1], 0u);
    EXPECT_EQ(book->buckets[0].offsets[3] - book->buckets[0].offsets[2], 0u);
    // Row 3 has a maturity in the past but sits on name 0, whose curve exists. Its eight bucket
    // rows are therefore laid out and filled with NaN.
    EXPECT_EQ(book->buckets[0].offsets[4] - book->buckets[0].offsets[3], 8u);
    // The failed build from quotes comes back for the caller, the others not.
    ASSERT_EQ(book->built.size(), names.size());
    ASSERT_TRUE(book->built[4].has_value());
    EXPECT_FALSE(*book->built[4]);
    for (std::size_t k : {0u, 1u, 2u, 3u, 5u}) EXPECT_FALSE(book->built[k].has_value()) << k;
}

// A failed row's kind and measure are its first failure's: the source's or
// the terms' for a row that failed whole (no measure), the bumped curve's for
// a row that lacks one measure.
TEST(Book, ARowErrorCarriesItsFirstFailuresKindAndMeasure) {
    // The cases differ in where the first failure occurs: the name's source, the row's terms, the
    // side, the pricing, and finally a single bumped curve.
    const RateCurve rates = euroRates();
    std::vector<BookName> names = bookNames(rates);
    // Uses the Pricing kind on purpose: it differs from CurveBuild, so the test shows that the
    // caller's kind is passed through and not replaced by a general curve failure.
    names.push_back({"GONE", Error{Error::Kind::Pricing, "no quotes today"}});
    // 1bp down takes the first quote below zero: only cs01_gamma's curve fails.
    names.push_back({"LOW", CreditQuotes{kEuro.effectiveDate,
                                         {0.00005, 0.0004, 0.0008, 0.0012, 0.0016, 0.002, 0.0024,
                                          0.0028},
                                         quoteDates(),
                                         0.4}});
    const TradeRow past{0, ZelcdsDate(2026, 6, 20), kStart, 100, 10e6, true};
    // The names were made with their curves built, so the source holds a CreditCurve; with quotes
    // in it std::get would throw.
    const CreditCurve H0 = std::get<CreditCurve>(names[0].source);
    auto alone = risk(Cds{past.maturity, past.accrualStart, past.couponBps, past.notional,
                          Side::Buy},
                      rates, H0);
    // The expected kind for the matured trade is read from this failure instead of being written
    // out, so the book and risk() are held to the same answer.
    ASSERT_FALSE(alone);
    using Kind = Error::Kind;
    struct Case {
        TradeRow trade;
        // Overwrites the buy column below, so this value and not TradeRow::buy decides the side
        // the book sees. 1 is buy and 0 is sell.
        std::uint8_t side;
        Kind kind;
        std::optional<Measure> measure;
    } cases[] = {
        {{4, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, true}, 1, Kind::Pricing, std::nullopt},
        {{0, kMissingDate, kStart, 100, 1e6, true}, 1, Kind::InvalidArgument, std::nullopt},
        {{0, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, true},
         static_cast<std::uint8_t>(BookSide::Invalid), Kind::InvalidArgument, std::nullopt},
        {past, 1, alone.error().kind, std::nullopt},
        {{5, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, false}, 0, Kind::CurveBuild,
         Measure::Cs01Gamma},
    };
    std::vector<TradeRow> rows;
    for (const Case &c : cases) rows.push_back(c.trade);
    Columns cols(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) cols.buy[i] = cases[i].side;
    ThreadPool pool(2);
    auto book = valueBook(rates, names, cols.trades(), {Measure::Dirty, Measure::Cs01Gamma}, pool);
    ASSERT_TRUE(book) << book.error().message;
    // Each case fails in some way, so there is one error per row and errors[i] can be read
    // directly as the error of row i.
    ASSERT_EQ(book->errors.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const BookResult::RowError &e = book->errors[i];
        EXPECT_EQ(e.row, i);
        EXPECT_EQ(e.kind, cases[i].kind) << book->messageOf(e);
        EXPECT_EQ(e.measure, cases[i].measure) << book->messageOf(e);
        // A row that lacks one measure has the others.
        EXPECT_EQ(std::isnan(book->columns[0][i]), !cases[i].measure.has_value());
    }
    EXPECT_EQ(book->messageOf(book->errors[2]), "side is neither 'buy' nor 'sell'");
}

// The layout of no trades is a book's: a column per column name, a bucket
// table per bucketed measure, in the order asked, repeats ignored.
TEST(Book, TheEmptyResultHasTheColumnsAndBucketsOfABook) {
    // The empty layout is compared with a real run of the same request, so the two ways of making
    // a result cannot drift apart in names or order.
    const RateCurve rates = euroRates();
    const std::vector<TradeRow> rows = goodTrades();
    const std::vector<Measure> asked = {Measure::BucketedDv01, Measure::SpreadShifts,
                                        Measure::Dirty, Measure::SpreadShifts};
    ThreadPool pool(2);
    auto book = valueBook(rates, bookNames(rates), Columns(rows).trades(), asked, pool);
    ASSERT_TRUE(book) << book.error().message;
    const BookResult empty = emptyBookResult(asked);
    EXPECT_EQ(empty.columnNames, book->columnNames);
    EXPECT_EQ(empty.measures, book->measures);
    ASSERT_EQ(empty.columns.size(), book->columns.size());
    for (const auto &column : empty.columns) EXPECT_TRUE(column.empty());
    ASSERT_EQ(empty.buckets.size(), book->buckets.size());
    for (std::size_t b = 0; b < empty.buckets.size(); ++b) {
        EXPECT_EQ(empty.buckets[b].measure, book->buckets[b].measure);
        // Offsets have one entry more than there are trades, which leaves a single zero when there
        // are none. Code that reads offsets[i + 1] depends on that extra entry.
        EXPECT_EQ(empty.buckets[b].offsets, std::vector<std::size_t>{0});
    }
}

// Quotes that refuse a fallback fail the name whose curve needs one, and only it.
TEST(Book, ARefusedRecoveryFallbackFailsOnlyThatNamesTrades) {
    const RateCurve rates = euroRates();
    std::vector<BookName> names = bookNames(rates, true);
    // The names were made as quotes, so the variant holds CreditQuotes here. The flag is set on
    // each name, including those that need no fallback, to show that it has no effect on them.
    for (BookName &n : names) std::get<CreditQuotes>(n.source).refuseFallback = true;
    // Finds out which names need a fallback by building their curves with fallback allowed. The
    // two asserts below make sure both groups are present; otherwise one branch of the loop could
    // go untested.
    std::vector<bool> fellBack;
    for (const NameQuotes &q : kNames)
        fellBack.push_back(
            CreditCurve::build(rates, kEuro.effectiveDate, q.spreads(), quoteDates(), q.recovery)
                ->recoveryFellBack());
    ASSERT_TRUE(fellBack[2]);  // the distressed name
    ASSERT_FALSE(fellBack[0]);
    const std::vector<TradeRow> rows = goodTrades();
    ThreadPool pool(3);
    auto book = valueBook(rates, names, Columns(rows).trades(), {Measure::Dirty, Measure::Cs01},
                          pool);
    ASSERT_TRUE(book) << book.error().message;
    std::size_t e = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        if (fellBack[rows[i].name]) {
            ASSERT_LT(e, book->errors.size());
            EXPECT_EQ(book->errors[e].row, i);
            // The text must quote the recovery that was asked for, 0.4 for name 2 and 0.995 for
            // the other name expected here. The recovery it would fall back to is checked only as
            // far as its leading "0.", so the exact value can change freely.
            const std::string start = "credit curve of name " + std::to_string(rows[i].name) +
                                      ": no curve at recovery " +
                                      (rows[i].name == 2 ? "0.4" : "0.995") +
                                      "; it would be built with 0.";
            const std::string &message = book->messageOf(book->errors[e]);
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(message.rfind(start, 0), 0u) << message;
            EXPECT_NE(message.find("recovery_fallback='error' refuses"),
                      std::string::npos);
            EXPECT_TRUE(std::isnan(book->columns[0][i]));
            ++e;
        } else {
            EXPECT_PRED2(sameBits, book->columns[0][i], independent(rows[i]).scalars[0]);
            // Column 1 is Cs01 in this request, while Cs01 sits at index 3 of the scalars.
            EXPECT_PRED2(sameBits, book->columns[1][i], independent(rows[i]).scalars[3]);
        }
    }
    EXPECT_EQ(e, book->errors.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        ASSERT_TRUE(book->built[k].has_value());
        EXPECT_EQ(book->built[k]->ok(), !fellBack[k]) << k;
        if (fellBack[k]) EXPECT_EQ(book->built[k]->error().kind, Error::Kind::CurveBuild);
    }
}

// Messages are stored once per distinct text and the row errors refer to them. Here 220 failing
// rows have three causes, so three messages must be enough on one thread and on four.
TEST(Book, RowsOfOneCauseShareOneMessage) {
    const RateCurve rates = euroRates();
    std::vector<BookName> names = bookNames(rates);
    const std::vector<double> inverted{0.9, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001};
    names.push_back({"DEFUNCT", CreditQuotes{kEuro.effectiveDate, inverted, quoteDates(), 0.4}});
    names.push_back({"GONE", Error{Error::Kind::CurveBuild, "no quotes today"}});
    // Building the same bad quotes outside the book gives the message that must follow the name
    // prefix, so the test does not repeat the curve builder's wording.
    const auto defunct =
        CreditCurve::build(rates, kEuro.effectiveDate, inverted, quoteDates(), 0.4);
    ASSERT_FALSE(defunct);
    // Trades on both failing names and on a good one, some of these without a maturity.
    std::vector<TradeRow> rows;
    std::vector<std::string> expected;
    for (int k = 0; k < 300; ++k) {
        switch (k % 3) {
            case 0:
                rows.push_back({4, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, true});
                expected.push_back("credit curve of DEFUNCT: " + defunct.error().message);
                break;
            case 1:
                rows.push_back({5, ZelcdsDate(2029, 12, 20), kStart, 100, 1e6, false});
                expected.push_back("credit curve of GONE: no quotes today");
                break;
            default:
                // Only rows with k % 3 == 2 get here, so a missing maturity occurs when k is 5,
                // 20, 35 and so on: 20 of the 300 rows. The others are valued and expect an empty
                // text.
                const bool missing = k % 5 == 0;
                rows.push_back({0, missing ? kMissingDate : ZelcdsDate(2030, 6, 20), kStart, 100,
                                1e6, true});
                expected.push_back(missing ? "maturity is missing" : "");
        }
    }
    const Columns cols(rows);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ThreadPool pool(threads);
        auto book = valueBook(rates, names, cols.trades(), {Measure::Dirty, Measure::Cs01}, pool);
        ASSERT_TRUE(book) << book.error().message;
        EXPECT_EQ(book->messages.size(), 3u);
        // Rows without an error keep their empty string, so comparing the whole vector also proves
        // that no good row was reported.
        std::vector<std::string> texts(rows.size());
        for (const BookResult::RowError &e : book->errors) texts.at(e.row) = book->messageOf(e);
        EXPECT_EQ(texts, expected);
        for (std::size_t a = 0; a < book->messages.size(); ++a)
            for (std::size_t b = 0; b < a; ++b) EXPECT_NE(book->messages[a], book->messages[b]);
    }
}

// These requests are wrong as a whole rather than in one trade, so valueBook returns an error
// instead of a result with failed rows.
TEST(Book, MalformedRequestsFailAsAWhole) {
    const RateCurve rates = euroRates();
    const std::vector<BookName> names = bookNames(rates);
    ThreadPool pool(1);
    Columns cols(goodTrades());
    // There are four names, so 7 is out of range. The message must give both the index and the
    // row.
    cols.name[3] = 7;
    auto outOfRange = valueBook(rates, names, cols.trades(), {Measure::Dirty}, pool);
    ASSERT_FALSE(outOfRange);
    EXPECT_EQ(outOfRange.error().kind, Error::Kind::InvalidArgument);
    EXPECT_NE(outOfRange.error().message.find("name index 7 of row 3"), std::string::npos);

    auto none = valueBook(rates, names, Columns(goodTrades()).trades(), {}, pool);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message.find("measures"), std::string::npos);

    // Curves of another day than the book's rate curve.
    const RateCurve later = rates.withValueDate(kEuro.valueDate + 1).value();
    auto mismatch = valueBook(later, names, Columns(goodTrades()).trades(), {Measure::Dirty}, pool);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, Error::Kind::InvalidArgument);
}

TEST(Book, EmptyBookAndCancellation) {
    const RateCurve rates = euroRates();
    const std::vector<BookName> names = bookNames(rates);
    ThreadPool pool(2);
    auto empty = valueBook(rates, names, BookTrades{}, kAll, pool);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->columns[0].empty());
    EXPECT_EQ(empty->buckets[0].offsets, std::vector<std::size_t>{0});

    std::vector<TradeRow> many;
    // Modulo 7 repeats the first seven good trades and skips the eighth, the one on the name with
    // recovery 0.995.
    for (int k = 0; k < 400; ++k) many.push_back(goodTrades()[k % 7]);
    const Columns cols(many);
    // The callback returns true to go on. The first poll makes the count 1 and continues; the
    // second makes it 2 and stops the book, so the result must be the cancellation error and not a
    // partial book.
    int polls = 0;
    // Polled without pause, the book is asked twice long before its 400 trades
    // are done, however fast the machine.
    auto cancelled = valueBook(
        rates, names, cols.trades(), kAll, pool, nullptr, [&] { return ++polls < 2; },
        std::chrono::milliseconds(0));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "cancelled");
}

TEST(Book, Rec01AtTheRecoveryLimitIsATradesOwnRec01) {
    // 0.98 has room for the bump; 0.99 + 0.01 is 1 in doubles and has none.
    const RateCurve rates = euroRates();
    // An array of another length than kNames, which is why bookNames takes the type of its quotes
    // as a template parameter.
    const NameQuotes limits[] = {{0.5, 0.98}, {0.5, 0.99}};
    for (bool asQuotes : {false, true}) {
        SCOPED_TRACE(asQuotes ? "names as quotes" : "names built");
        const std::vector<BookName> names = bookNames(rates, asQuotes, limits);
        const std::vector<TradeRow> rows = {{0, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, true},
                                            {1, ZelcdsDate(2031, 12, 20), kStart, 100, 1e6, true}};
        const Columns cols(rows);
        ThreadPool pool(2);
        auto book = valueBook(rates, names, cols.trades(), {Measure::Rec01}, pool);
        ASSERT_TRUE(book) << book.error().message;
        EXPECT_TRUE(book->errors.empty()) << book->messageOf(book->errors.front());
        const Cds cds{rows[0].maturity, kStart, 100, 1e6, Side::Buy};
        auto alone = risk(cds, rates,
                          CreditCurve::build(rates, kEuro.effectiveDate, limits[0].spreads(),
                                             quoteDates(), limits[0].recovery)
                              .value());
        ASSERT_TRUE(alone) << alone.error().message;
        ASSERT_TRUE(std::isfinite(alone->rec01));
        EXPECT_PRED2(sameBits, book->columns[0][0], alone->rec01);
        // The second name has no room for the bump and gives NaN, while the check above requires
        // the error list to be empty.
        EXPECT_TRUE(std::isnan(book->columns[0][1]));
    }
}

// The name lookup must undo measureName for each measure in kAll, and an unknown name gives an
// empty result instead of some default measure.
TEST(Book, MeasureNamesRoundTrip) {
    for (Measure m : kAll) EXPECT_EQ(measureFromName(measureName(m)), m);
    EXPECT_FALSE(measureFromName("vega"));
    EXPECT_TRUE(isBucketed(Measure::BucketedDv01));
    EXPECT_FALSE(isBucketed(Measure::Theta));
}

}  // namespace

namespace {

// One trade's measures on curves each built on no shared run and priced on
// its legs alone, as risk.h defines them: a construction that shares nothing
// with the book's runs, plans or de-duplication.
Expected1 onLegsAlone(const TradeRow &t) {
    // Rebuilds each bumped curve from the quotes and prices the trade on it, so agreement with the
    // book is not just shared code agreeing with itself. It follows the order of arithmetic
    // exactly, because the results are compared bit for bit.
    const NameQuotes &q = kNames[t.name];
    const RateCurve Z0 = euroRates();
    auto credit = [&](const RateCurve &z, std::vector<double> spreads, double recovery) {
        return CreditCurve::build(z, kEuro.effectiveDate, std::move(spreads), quoteDates(),
                                  recovery, nullptr)
            .value();
    };
    const CreditCurve H0 = credit(Z0, q.spreads(), q.recovery);
    const Cds cds{t.maturity, t.accrualStart, t.couponBps, t.notional,
                  t.buy ? Side::Buy : Side::Sell};
    // Prices one unit of notional without a side; notional and sign are applied afterwards. A
    // non-null last argument would bring in shared legs and weaken the comparison.
    auto P = [&](const RateCurve &z, const CreditCurve &h, bool clean = false) {
        return unitPrice(cds, z, h, clean, nullptr).value();
    };
    // With s at -1 for a buyer, -P0 * N * s is positive when P0 is. A unit price of 0.02 on a
    // notional of 1e6 gives the buyer 20000 and the seller -20000.
    const double N = t.notional, s = t.buy ? -1.0 : 1.0, R = q.recovery;
    const double P0 = P(Z0, H0), Pc0 = P(Z0, H0, true);
    // A negative index moves all quotes by 0.0001, one basis point; any other index moves that
    // quote alone. bumpedSpreads(-1) thus gives the parallel bump and bumpedSpreads(3) the fourth
    // bucket.
    auto bumpedSpreads = [&](int only) {
        std::vector<double> v = q.spreads();
        for (std::size_t i = 0; i < v.size(); ++i)
            if (only < 0 || static_cast<int>(i) == only) v[i] += 0.0001;
        return v;
    };
    // Rebuilds the credit curve on the moved rates from unchanged spreads. Keeping the old credit
    // curve would measure something else: the quotes stay fixed here, not the curve fitted to
    // them.
    auto onRates = [&](int only) {
        std::vector<double> r(std::begin(kEuro.rates), std::end(kEuro.rates));
        for (std::size_t j = 0; j < r.size(); ++j)
            if (only < 0 || static_cast<int>(j) == only) r[j] += 0.0001;
        const RateCurve z = Z0.withRates(r).value();
        return P(z, credit(z, q.spreads(), R));
    };
    // Moves the value date by one day and refits the credit curve to the same spreads. Theta is
    // then tomorrow's value less today's.
    const RateCurve tomorrow = Z0.withValueDate(kEuro.valueDate + 1).value();
    const double Pt = P(tomorrow, credit(tomorrow, q.spreads(), R));
    // The same limit as in the rec01 test: at 0.98 the bumped recovery stays below 1, while 0.99 +
    // 0.01 gives exactly 1 and yields NaN.
    const double rec01 = R + 0.01 < 1.0 ? (P0 - P(Z0, credit(Z0, q.spreads(), R + 0.01))) * N * s
                                        : std::numeric_limits<double>::quiet_NaN();
    const double accrued = (Pc0 - P0) * N;
    // The jump to default takes accrued and the buyer's dirty value from the loss, then applies
    // the side. For a buyer with N 1e6, R 0.4, P0 0.02 and accrued 1000 that is 600000 - 1000 -
    // 20000 = 579000, and the seller has the negative. Accrued itself carries no side sign.
    // Simplifying these expressions may change the last bit and break the comparison.
    Expected1 e{{-P0 * N * s, -Pc0 * N * s, accrued,
                 (P0 - P(Z0, credit(Z0, bumpedSpreads(-1), R))) * N * s, (P0 - onRates(-1)) * N * s,
                 rec01, -s * ((1.0 - R) * N - accrued - -P0 * N * -1.0),
                 -Pt * N * s - -P0 * N * s},
                {},
                {}};
    for (int i = 0; i < 8; ++i)
        e.bucketsCs01.push_back((P0 - P(Z0, credit(Z0, bumpedSpreads(i), R))) * N * s);
    for (int j = 0; j < 15; ++j) e.bucketsDv01.push_back((P0 - onRates(j)) * N * s);
    return e;
}

// Expects a book valued with kAll, since it relies on eight scalar columns and on the cs01 buckets
// coming before the dv01 ones. The ASSERT leaves only this helper, so the calling test goes on to
// its next row.
void expectEqualsOnLegsAlone(const BookResult &book, std::size_t i, const Expected1 &e) {
    for (std::size_t m = 0; m < 8; ++m)
        EXPECT_PRED2(sameBits, book.columns[m][i], e.scalars[m]) << measureName(book.measures[m]);
    for (std::size_t b = 0; b < 2; ++b) {
        const auto &buckets = book.buckets[b];
        const std::vector<double> &want = b == 0 ? e.bucketsCs01 : e.bucketsDv01;
        ASSERT_EQ(buckets.offsets[i + 1] - buckets.offsets[i], want.size());
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_PRED2(sameBits, buckets.values[buckets.offsets[i] + k], want[k])
                << measureName(buckets.measure) << "[" << k << "]";
    }
}

}  // namespace

// A contract is valued once per unit notional and its trades scale it: trades
// sharing its terms (any notional or side) and trades differing from it in
// one field each must all equal their own valuation on curves and legs of
// their own.  Repeated, interleaved and on several threads, so that ranges of
// one name's trades end between contracts.
TEST(Book, TradesSharingAContractAndTradesDifferingInOneFieldEqualTheirOwnValuation) {
    const TradeRow base{1, ZelcdsDate(2031, 12, 20), kStart, 500, 2e6, true};
    struct Case {
        const char *what;
        TradeRow row;
    };
    // Each variant catches a contract key that leaves out or blurs one field. 500.0000000001 is a
    // different double from 500, so rounding the coupon would merge two contracts. Zero and minus
    // zero compare equal but have different bits, and both must give their own valuation whichever
    // way the key treats them.
    const Case cases[] = {
        {"the contract", base},
        {"its terms, another notional", {1, base.maturity, kStart, 500, 7.5e6, true}},
        {"its terms, the other side", {1, base.maturity, kStart, 500, 2e6, false}},
        {"its terms, both", {1, base.maturity, kStart, 500, 1e3, false}},
        {"another name", {0, base.maturity, kStart, 500, 2e6, true}},
        {"another maturity", {1, ZelcdsDate(2031, 12, 21), kStart, 500, 2e6, true}},
        {"another accrual start", {1, base.maturity, kStart - 1, 500, 2e6, true}},
        {"another coupon", {1, base.maturity, kStart, 500.0000000001, 2e6, true}},
        {"a coupon of zero", {1, base.maturity, kStart, 0.0, 2e6, true}},
        {"a coupon of minus zero", {1, base.maturity, kStart, -0.0, 2e6, true}},
    };
    const std::size_t nCases = std::size(cases);
    std::vector<Expected1> expected;
    for (const Case &c : cases) expected.push_back(onLegsAlone(c.row));

    // Step 7 visits the ten cases in the order 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, and each round starts
    // one case later. This keeps equal contracts apart within a round. Every round holds each case
    // once only while the number of cases is not a multiple of 7.
    std::vector<TradeRow> rows;
    for (int round = 0; round < 30; ++round)
        for (std::size_t k = 0; k < nCases; ++k) rows.push_back(cases[(k * 7 + round) % nCases].row);
    const Columns cols(rows);
    const RateCurve rates = euroRates();
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ThreadPool pool(threads);
        auto book = valueBook(rates, bookNames(rates, true), cols.trades(), kAll, pool);
        ASSERT_TRUE(book) << book.error().message;
        ASSERT_TRUE(book->errors.empty()) << book->messageOf(book->errors.front());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Repeats the formula that filled the rows, with i % nCases as k and i / nCases as the
            // round. Row 23 is round 2 and k 3, so (21 + 2) % 10 gives case 3. The two formulas
            // must change together.
            const std::size_t k = (i % nCases * 7 + i / nCases) % nCases;
            SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + cases[k].what);
            expectEqualsOnLegsAlone(*book, i, expected[k]);
        }
    }
}

// A trade whose notional is no finite number fails with its own notional's
// text; the trades of its contract beside it are valued.
TEST(Book, ANonFiniteNotionalFailsOnlyItsRowWithinAContract) {
    const TradeRow good{0, ZelcdsDate(2030, 6, 20), kStart, 100, 1e6, true};
    std::vector<TradeRow> rows = {good, good, good, good};
    // The bad rows sit between two good ones of the same contract, so a shared value spoiled by an
    // infinite or NaN notional would show in row 3. Both share valid terms, so the failure has to
    // be found per row and not per contract.
    rows[1].notional = std::numeric_limits<double>::infinity();
    rows[2].notional = std::numeric_limits<double>::quiet_NaN();
    const Columns cols(rows);
    const RateCurve rates = euroRates();
    ThreadPool pool(1);
    auto book = valueBook(rates, bookNames(rates), cols.trades(), kAll, pool);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->errors.size(), 2u);
    EXPECT_EQ(book->errors[0].row, 1u);
    EXPECT_EQ(book->messageOf(book->errors[0]), "notional: inf is not finite");
    EXPECT_EQ(book->errors[1].row, 2u);
    EXPECT_EQ(book->messageOf(book->errors[1]), "notional: nan is not finite");
    // Both good rows are identical, so one expected value serves for the row before the failures
    // and the row after them.
    const Expected1 e = onLegsAlone(good);
    for (std::size_t i : {0u, 3u}) {
        SCOPED_TRACE(i);
        expectEqualsOnLegsAlone(*book, i, e);
    }
}
