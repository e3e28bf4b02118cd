// Tests of the quoting convention: points upfront against the flat curve and
// clean price composed by hand, against the library's own upfront charge,
// the round trip through the quoted spread, the par edge case, and refusals.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pricing.h"
#include "engine/quoting.h"
#include "market_fixture.h"
#include "nurv/busday.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/upfront.h"

using nurv::engine::Error;
using nurv::engine::pointsUpfront;
using nurv::engine::quotedSpread;
using nurv::engine::QuoteTerms;

namespace {

struct QuoteFixture : ::testing::Test {
    nurvtest::EuroMarket market;
    ZelcdsCurvePtr zero{market.zeroCurve()};
    // A standard contract traded on the value date: accrual from the last
    // roll date (20 December 2026, a Sunday, rolled to Monday 21 December).
    QuoteTerms terms{market.valueDate,         zero.get(), ZelcdsDate(2031, 12, 20),
                     ZelcdsDate(2026, 12, 21), 100.0,      0.4};

    TDate stepIn() const { return terms.today + 1; }
    TDate cashSettle() const {
        TDate d;
        EXPECT_EQ(ZelcdsBusinessDay(terms.today + 3, 'M', "None", &d), SUCCESS);
        return d;
    }

    // The credit-curve builder's fee terms, parsed from its texts.
    struct FeeTerms {
        int dcc;
        TDateInterval quarterly;
        TStubMethod frontShort;
        FeeTerms() {
            EXPECT_EQ(ZelcdsStringToDayCountConv("Act/360", &dcc), SUCCESS);
            EXPECT_EQ(ZelcdsStringToDateInterval("Q", "test", &quarterly), SUCCESS);
            EXPECT_EQ(ZelcdsStringToStubMethod("F/S", &frontShort), SUCCESS);
        }
    };

    // The definition written out: the one-tenor bootstrap with the
    // credit-curve builder's terms, then the pricing routine, clean.
    double upfrontByDefinition(const QuoteTerms &t, double spread) const {
        const FeeTerms f;
        const int selected[1] = {1};
        ZelcdsCurvePtr flat(ZelcdsCleanSpreadCurve(
            t.today, t.rateCurve, t.accrualStart, stepIn(), cashSettle(), 1, &t.maturity,
            &spread, selected, t.recovery, 1, &f.quarterly, f.dcc, f.frontShort, 'F', "None"));
        EXPECT_NE(flat, nullptr);
        return calculate_cds_price(t.today, t.maturity, t.rateCurve, flat.get(), t.accrualStart,
                                   t.recovery, t.couponBps / 10000.0, 1, 0);
    }
};

TEST_F(QuoteFixture, UpfrontEqualsFlatCurveCleanPriceBitForBit) {
    const struct {
        double spread, couponBps, recovery;
        TDate accrualStart, maturity;
    } cases[] = {
        {0.0, 100, 0.4, ZelcdsDate(2026, 12, 21), ZelcdsDate(2031, 12, 20)},
        {0.0035, 100, 0.4, ZelcdsDate(2026, 12, 21), ZelcdsDate(2031, 12, 20)},
        {0.0450, 500, 0.25, ZelcdsDate(2026, 12, 21), ZelcdsDate(2029, 12, 20)},
        {0.2500, 500, 0.4, ZelcdsDate(2026, 9, 21), ZelcdsDate(2036, 12, 20)},
        // forward start: accrual and protection begin after the value date
        {0.0120, 100, 0.4, ZelcdsDate(2027, 3, 22), ZelcdsDate(2032, 3, 20)},
    };
    for (const auto &c : cases) {
        QuoteTerms t = terms;
        t.couponBps = c.couponBps;
        t.recovery = c.recovery;
        t.accrualStart = c.accrualStart;
        t.maturity = c.maturity;
        auto u = pointsUpfront(c.spread, t);
        ASSERT_TRUE(u) << u.error().message;
        EXPECT_EQ(*u, upfrontByDefinition(t, c.spread)) << "spread " << c.spread;
    }
}

// The library's upfront charge routine bootstraps the same flat curve from a
// benchmark starting at the accrual start and prices clean: the same number.
TEST_F(QuoteFixture, UpfrontAgreesWithTheLibraryUpfrontCharge) {
    const FeeTerms f;
    for (double spread : {0.001, 0.0100, 0.0731, 0.6}) {
        double charge = std::numeric_limits<double>::quiet_NaN();
        ASSERT_EQ(ZelcdsCdsoneUpfrontCharge(terms.today, cashSettle(), terms.accrualStart,
                                            stepIn(), terms.accrualStart, terms.maturity, 0.01, 1,
                                            &f.quarterly, f.frontShort, f.dcc, 'F', "None",
                                            zero.get(), spread, 0.4, 1, &charge),
                  SUCCESS);
        auto u = pointsUpfront(spread, terms);
        ASSERT_TRUE(u);
        EXPECT_EQ(*u, charge) << "spread " << spread;
    }
}

TEST_F(QuoteFixture, QuotedSpreadRoundTripsEveryUpfrontOfAGrid) {
    for (double couponBps : {100.0, 500.0}) {
        QuoteTerms t = terms;
        t.couponBps = couponBps;
        auto lo = pointsUpfront(0.0, t), hi = pointsUpfront(10.0, t);
        ASSERT_TRUE(lo && hi);
        for (int k = 0; k <= 40; ++k) {
            const double upfront = *lo + (*hi - *lo) * k / 40.0;
            auto s = quotedSpread(upfront, t);
            ASSERT_TRUE(s) << "upfront " << upfront << ": " << s.error().message;
            EXPECT_GE(*s, 0.0);
            auto back = pointsUpfront(*s, t);
            ASSERT_TRUE(back);
            EXPECT_NEAR(*back, upfront, 1e-12) << "coupon " << couponBps << " upfront " << upfront;
        }
    }
}

// A contract accruing from the accrual start and quoted at its own coupon is
// the benchmark the flat curve was solved for: it is worth nothing.
TEST_F(QuoteFixture, UpfrontAtTheCouponIsZeroAndItsQuotedSpreadTheCoupon) {
    for (double couponBps : {25.0, 100.0, 500.0, 1000.0}) {
        QuoteTerms t = terms;
        t.couponBps = couponBps;
        auto u = pointsUpfront(couponBps / 10000.0, t);
        ASSERT_TRUE(u);
        EXPECT_NEAR(*u, 0.0, 1e-10) << couponBps;
        auto s = quotedSpread(0.0, t);
        ASSERT_TRUE(s);
        EXPECT_NEAR(*s, couponBps / 10000.0, 1e-9) << couponBps;
    }
}

// Protection that starts a year out is worth little at huge spreads (default
// comes before it starts), so U rises and falls again: an upfront above both
// U(0) and U(10) has roots, and is refused all the same.
TEST_F(QuoteFixture, ForwardStartUpfrontsBeyondTheEndsAreRefusedThoughTheyHaveRoots) {
    QuoteTerms t = terms;
    t.accrualStart = ZelcdsDate(2027, 12, 20);
    t.maturity = ZelcdsDate(2032, 12, 20);
    auto atZero = pointsUpfront(0.0, t), atTen = pointsUpfront(10.0, t);
    ASSERT_TRUE(atZero && atTen);
    double peak = -1.0, peakSpread = 0.0;
    for (double spread = 0.05; spread < 10.0; spread += 0.05) {
        auto u = pointsUpfront(spread, t);
        ASSERT_TRUE(u);
        if (*u > peak) peak = *u, peakSpread = spread;
    }
    ASSERT_GT(peak, std::max(*atZero, *atTen)) << "U is monotone here; the case shows nothing";
    const double beyond = (peak + std::max(*atZero, *atTen)) / 2;
    auto s = quotedSpread(beyond, t);
    ASSERT_FALSE(s) << "root near " << peakSpread;
    EXPECT_EQ(s.error().kind, Error::Kind::InvalidArgument);
    EXPECT_NE(s.error().message.find("out of range"), std::string::npos) << s.error().message;
}

TEST_F(QuoteFixture, TermsOnTheirLimitsAreQuotedAndJustPastThemRefused) {
    const struct {
        const char *what;
        void (*change)(QuoteTerms &, TDate stepIn);
        const char *refusal;  // null: quoted
    } cases[] = {
        {"maturity the day after the step-in", [](QuoteTerms &t, TDate s) { t.maturity = s + 1; },
         nullptr},
        {"maturity on the step-in", [](QuoteTerms &t, TDate s) { t.maturity = s; },
         "maturity: 2026-12-22 is not after the step-in date 2026-12-22"},
        {"coupon 0", [](QuoteTerms &t, TDate) { t.couponBps = 0; }, nullptr},
        {"coupon 100000", [](QuoteTerms &t, TDate) { t.couponBps = 100000; }, nullptr},
        // Coupons worth tens of units: the root is still found.
        {"coupon 20000 from the roll date",
         [](QuoteTerms &t, TDate) {
             t.couponBps = 20000;
             t.accrualStart = ZelcdsDate(2026, 12, 20);
         },
         nullptr},
        {"coupon above 100000", [](QuoteTerms &t, TDate) { t.couponBps = 100000.5; },
         "coupon_bps: 100000.5 is not between 0 and 100000"},
        {"recovery 0", [](QuoteTerms &t, TDate) { t.recovery = 0.0; }, nullptr},
        {"recovery 0.99", [](QuoteTerms &t, TDate) { t.recovery = 0.99; }, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QuoteTerms t = terms;
        t.accrualStart = terms.today;
        c.change(t, stepIn());
        auto upfront = pointsUpfront(0.01, t);
        if (c.refusal) {
            ASSERT_FALSE(upfront);
            EXPECT_EQ(upfront.error().kind, Error::Kind::InvalidArgument);
            EXPECT_EQ(upfront.error().message.rfind(c.refusal, 0), 0u) << upfront.error().message;
            continue;
        }
        ASSERT_TRUE(upfront) << upfront.error().message;
        EXPECT_EQ(*upfront, upfrontByDefinition(t, 0.01));
        auto spread = quotedSpread(*upfront, t);
        ASSERT_TRUE(spread) << spread.error().message;
        EXPECT_NEAR(*spread, 0.01, 1e-9);
    }
}

TEST_F(QuoteFixture, QuotedSpreadIsFoundWhereSpreadTenHasNoCurveOrTheUpfrontIsNoisy) {
    const struct {
        const char *what;
        TDate maturity;
        double recovery, spread;
        double couponBps = 100;
    } cases[] = {
        // Survival at spread 10 underflows: the search stops below it.
        {"17 years at recovery 0.75", ZelcdsDate(2044, 4, 26), 0.75, 0.01},
        {"17 years at recovery 0.75, spread 0", ZelcdsDate(2044, 4, 26), 0.75, 0.0},
        {"5 years at recovery 0.99", ZelcdsDate(2031, 12, 20), 0.99, 0.05},
        // U of a near-zero spread moves by the bootstrap's settling as much as
        // by the spread itself.
        {"7 months, spread 1e-5", ZelcdsDate(2027, 8, 4), 0.0, 1e-5},
        {"7 months, spread 6e-8", ZelcdsDate(2027, 8, 4), 0.0, 5.960464477539063e-08},
        // U just below 10 rounds above U(10): the upfront is still in range.
        {"6 months, spread just below 10", ZelcdsDate(2027, 6, 27), 0.0, 9.999999999999996, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QuoteTerms t = terms;
        t.maturity = c.maturity;
        t.recovery = c.recovery;
        t.couponBps = c.couponBps;
        auto upfront = pointsUpfront(c.spread, t);
        ASSERT_TRUE(upfront) << upfront.error().message;
        auto spread = quotedSpread(*upfront, t);
        ASSERT_TRUE(spread) << spread.error().message;
        EXPECT_NEAR(*spread, c.spread, 1e-8);
        auto back = pointsUpfront(*spread, t);
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, *upfront, 1e-9);
    }
    // Where spread 10 has no flat curve, its upfront says so as a curve that
    // cannot be built.
    QuoteTerms steep = terms;
    steep.maturity = ZelcdsDate(2035, 2, 18);
    steep.recovery = 0.875;
    steep.couponBps = 0;
    auto none = pointsUpfront(10.0, steep);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, Error::Kind::CurveBuild);
    EXPECT_EQ(none.error().message.rfind("no flat curve at spread 10\n", 0), 0u)
        << none.error().message;
    // Beyond what the highest spread with a curve reaches is still out of range.
    QuoteTerms t = terms;
    t.maturity = ZelcdsDate(2044, 4, 26);
    t.recovery = 0.75;
    auto s = quotedSpread(0.9, t);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, Error::Kind::InvalidArgument);
    EXPECT_NE(s.error().message.find("out of range: the upfronts of quoted spreads 0 to "),
              std::string::npos)
        << s.error().message;
}

TEST_F(QuoteFixture, BadInputsAreRefusedNamingTheArgument) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto refused = [](const nurv::engine::Expected<double> &r, const std::string &name) {
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind, Error::Kind::InvalidArgument) << name;
        EXPECT_EQ(r.error().message.rfind(name, 0), 0u) << r.error().message;
    };
    refused(pointsUpfront(-0.0001, terms), "spread: -0.0001");
    refused(pointsUpfront(nan, terms), "spread: nan");
    QuoteTerms t = terms;
    t.recovery = 1.0;
    refused(pointsUpfront(0.01, t), "recovery: 1");
    refused(quotedSpread(0.01, t), "recovery: 1");
    t.recovery = -0.1;
    refused(pointsUpfront(0.01, t), "recovery: -0.1");
    t = terms;
    t.couponBps = -5;
    refused(quotedSpread(0.01, t), "coupon_bps: -5");
    t.couponBps = 250000;  // as written, not 2.5e+05
    refused(quotedSpread(0.01, t), "coupon_bps: 250000 is not between 0 and 100000");
    t = terms;
    t.maturity = t.accrualStart;
    refused(pointsUpfront(0.01, t), "maturity: 2026-12-21");
    refused(quotedSpread(std::numeric_limits<double>::infinity(), terms), "upfront: inf");

    // Beyond what spreads 0 to 10 reach: below the upfront of a riskless name
    // (minus the coupons' value) and above the loss given default.
    for (double upfront : {-0.5, 0.9}) {
        QuoteTerms t5 = terms;
        t5.couponBps = 500;
        auto s = quotedSpread(upfront, t5);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().kind, Error::Kind::InvalidArgument);
        EXPECT_NE(s.error().message.find("upfront: "), std::string::npos);
        EXPECT_NE(s.error().message.find("out of range"), std::string::npos) << s.error().message;
    }
}

}  // namespace
