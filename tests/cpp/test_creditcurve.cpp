// Tests of the credit-curve builder: its dates and diagnostics, that every
// quoted contract reprices to zero on the curve, the recovery retry and its bound.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/creditcurve.h"
#include "app/pricing.h"
#include "market_fixture.h"
#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "support.h"

using nurvtest::capturedStdout;
using nurvtest::countOf;
using nurvtest::EuroMarket;

namespace {

// Eight end dates from 6M to 10Y after today, flat spreads.
struct FlatQuotes {
    TDate endDates[8];
    double spreads[8];
    // The offsets are plain calendar days added to today, with no roll to a business day or a
    // quarterly date. Callers pass the two arrays side by side, so entry i of one must describe
    // the same contract as entry i of the other.
    FlatQuotes(TDate today, double spread) {
        const int days[8] = {182, 365, 730, 1095, 1461, 1826, 2556, 3652};
        for (int i = 0; i < 8; ++i) {
            endDates[i] = today + days[i];
            spreads[i] = spread;
        }
    }
};

// Keeps just the recovery lines of a captured output, in order and each with its newline. Callers
// can therefore compare the result as one string, or count newlines to get the number of bootstrap
// attempts. The search restarts one character after the last hit, which is enough because the
// marker does not overlap itself. Output without the marker gives an empty string.
std::string shiftedLines(const std::string &out) {
    std::string lines;
    for (size_t pos = out.find("shiftedRecoveryRate = "); pos != std::string::npos;
         pos = out.find("shiftedRecoveryRate = ", pos + 1))
        lines += out.substr(pos, out.find('\n', pos) - pos + 1);
    return lines;
}

}  // namespace

TEST(CreditCurveBuilder, PrintsItsDatesAndOneRecoveryLineOnSuccess) {
    struct Case {
        // Expected derived dates: step-in is the day after today, and cash settlement is three
        // calendar days after today, rolled forward off a weekend.
        TDate today, stepIn, cashSettle;
    };
    const Case cases[] = {
        // Thursday: step-in Friday, today + 3 is a Sunday, so settlement is Monday.
        {ZelcdsDate(2008, 3, 20), ZelcdsDate(2008, 3, 21), ZelcdsDate(2008, 3, 24)},
        // 1 June 2008 is a Sunday already in June: forward to Monday 2 June.
        {ZelcdsDate(2008, 5, 29), ZelcdsDate(2008, 5, 30), ZelcdsDate(2008, 6, 2)},
    };
    for (const Case &c : cases) {
        ZelcdsCurvePtr disc(nurvtest::flatCurve(c.today, 0.03));
        FlatQuotes q(c.today, 0.01);
        const TDate startDate = c.today - 10;
        ZelcdsCurvePtr curve;
        // The curve is assigned through the reference capture so that it outlives the captured
        // call and can be checked together with the text.
        const std::string out = capturedStdout([&] {
            curve.reset(build_credit_spread_par_curve(c.today, disc.get(), startDate, q.spreads,
                                                      q.endDates, 0.4, 1));
        });
        ASSERT_TRUE(curve);
        // The whole output is compared, so an extra, missing or reordered line fails. The recovery
        // line shows the value already lowered for a possible next attempt: a build that succeeds
        // at once with 0.4 still prints 0.39.
        const std::string expected = "today = " + std::to_string(c.today) + "\n" +
                                     "startDate = " + std::to_string(startDate) + "\n" +
                                     "stepInDate = " + std::to_string(c.stepIn) + "\n" +
                                     "cashSettleDate = " + std::to_string(c.cashSettle) + "\n" +
                                     "calling ZelcdsBuildCleanSpreadCurve...\n" +
                                     "shiftedRecoveryRate = 0.390000\n";
        EXPECT_EQ(out, expected);
    }
}

// A quiet success must print neither the date lines nor the recovery line, so callers can build
// curves without touching their standard output.
TEST(CreditCurveBuilder, PrintsNothingWhenQuietAndSuccessful) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ASSERT_TRUE(disc);
    const std::string out = capturedStdout([&] {
        ZelcdsCurvePtr curve(m.creditCurve(disc.get()));
        EXPECT_TRUE(curve);
    });
    EXPECT_EQ(out, "");
}

// Prices every quoted contract on the curve built from those same quotes. With the coupon set to
// the quoted spread, the upfront must vanish at every maturity, which ties the bootstrap and the
// pricer to the same conventions.
TEST(CreditCurveBuilder, EveryQuotedContractRepricesToZeroCleanUpfront) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ASSERT_TRUE(disc);
    ZelcdsCurvePtr credit(m.creditCurve(disc.get()));
    ASSERT_TRUE(credit);
    // One curve point per quote, sitting on the quote's own end date. The count is asserted first
    // because the loop below indexes both arrays up to 8.
    ASSERT_EQ(credit->fNumItems, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(credit->fArray[i].fDate, m.spreadDates[i]);
        const double clean =
            calculate_cds_price(m.valueDate, m.spreadDates[i], disc.get(), credit.get(),
                                m.effectiveDate, m.recovery, m.spreads[i], 1, 0);
        EXPECT_NEAR(clean, 0.0, 2e-10) << "tenor " << i;
        // The same contract at a coupon 1bp higher is worth less to the buyer.
        const double richer =
            calculate_cds_price(m.valueDate, m.spreadDates[i], disc.get(), credit.get(),
                                m.effectiveDate, m.recovery, m.spreads[i] + 0.0001, 1, 0);
        // The bound lies far outside the 2e-10 tolerance above, so this proves that the price
        // reacts to the coupon. A pricer returning zero for everything would pass the first check
        // but not this one.
        EXPECT_LT(richer, -1e-6) << "tenor " << i;
    }
}

TEST(CreditCurveBuilder, RecoveryOfOneOrMoreIsLoweredUntilTheBootstrapSucceeds) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ASSERT_TRUE(disc);
    // Flat 5bp: at 99% recovery the hazard is a modest 5%, so the first
    // recovery below 1 succeeds.
    FlatQuotes q(m.valueDate, 0.0005);
    ZelcdsCurvePtr retried;
    const std::string out = capturedStdout([&] {
        retried.reset(build_credit_spread_par_curve(m.valueDate, disc.get(), m.effectiveDate,
                                                    q.spreads, q.endDates, 1.02, 1));
    });
    ASSERT_TRUE(retried);
    EXPECT_EQ(shiftedLines(out),
              "shiftedRecoveryRate = 1.010000\n"
              "shiftedRecoveryRate = 1.000000\n"
              "shiftedRecoveryRate = 0.990000\n"
              "shiftedRecoveryRate = 0.980000\n");
    // Attempts that a later one makes good must not leave an error report in the output.
    EXPECT_EQ(countOf(out, "Error log contains:"), 0);

    // The curve is the one a recovery of 1.02 - 3 x 0.01 gives directly.
    ZelcdsCurvePtr direct(build_credit_spread_par_curve(m.valueDate, disc.get(), m.effectiveDate,
                                                        q.spreads, q.endDates,
                                                        1.02 - 0.01 - 0.01 - 0.01, 0));
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->fNumItems, retried->fNumItems);
    for (int i = 0; i < direct->fNumItems; ++i)
        EXPECT_EQ(direct->fArray[i].fRate, retried->fArray[i].fRate);
}

// Swapping two end dates breaks the ordering of the quotes, a failure that is the same at any
// recovery, so the retry has to stop by its own limits. The cases pin each way of stopping and
// what is printed up to then.
TEST(CreditCurveBuilder, RetryIsBoundedForFailuresALowerRecoveryCannotCure) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ASSERT_TRUE(disc);
    TDate unordered[8];
    for (int i = 0; i < 8; ++i) unordered[i] = m.spreadDates[i];
    std::swap(unordered[2], unordered[3]);

    // The last line holds the starting recovery less 0.01 for each attempt. From 5.0, 100 attempts
    // end at 5.00 - 1.00 = 4.00. From 0.4, the attempt at a nominal 0.00 still counts although
    // repeated subtraction leaves a rounding residue, hence 41 and not 40. NaN stays NaN when
    // lowered, so a second try would change nothing.
    struct Case {
        double recovery;
        int attempts;
        const char *lastLine;
    };
    const Case cases[] = {
        {0.4, 41, "shiftedRecoveryRate = -0.010000\n"},  // 0.40 down to 0.00
        {5.0, 100, "shiftedRecoveryRate = 4.000000\n"},  // the attempt bound
        {-0.5, 1, "shiftedRecoveryRate = -0.510000\n"},  // already below 0: one try
        {NAN, 1, "shiftedRecoveryRate = nan\n"},
    };
    for (const Case &c : cases) {
        // Without this, the log check below could be satisfied by messages left from the previous
        // case.
        nurvtest::clearLog();
        ZelcdsCurvePtr curve;
        const std::string out = capturedStdout([&] {
            curve.reset(build_credit_spread_par_curve(m.valueDate, disc.get(), m.effectiveDate,
                                                      m.spreads, unordered, c.recovery, 1));
        });
        EXPECT_FALSE(curve) << c.recovery;
        const std::string lines = shiftedLines(out);
        EXPECT_EQ(countOf(lines, "\n"), c.attempts) << c.recovery;
        // Each collected line contains the word once, so the last occurrence marks the start of
        // the last line.
        EXPECT_EQ(lines.substr(lines.rfind("shifted")), c.lastLine) << c.recovery;
        EXPECT_NE(out.find("\n*** ERROR ***\n\nError log contains:\n------------------:\n"),
                  std::string::npos);
        EXPECT_TRUE(nurvtest::logHas("build_credit_spread_par_curve: Failed.\n")) << c.recovery;
        // The report comes once, after the last attempt.
        EXPECT_EQ(countOf(out, "Error log contains:"), 1);
        EXPECT_GT(out.find("Error log contains:"), out.rfind("shiftedRecoveryRate"));
    }
}

// These inputs fail before the first bootstrap, in the date arithmetic or the null check, so no
// recovery line may appear even though printing is on. The report still comes exactly once.
TEST(CreditCurveBuilder, BadDatesAndMissingInputsGiveTheReportWithoutRetrying) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ASSERT_TRUE(disc);
    struct Case {
        const char *name;
        TDate today, startDate;
        const double *spreads;
        const TDate *endDates;
        const char *logLine;
    };
    const Case cases[] = {
        {"today -1", -1, m.effectiveDate, m.spreads, m.spreadDates,
         "ZelcdsDtFwdAny: startDate must be > 0.\n"},
        {"start 0", m.valueDate, 0, m.spreads, m.spreadDates,
         "ZelcdsDtFwdAny: startDate must be > 0.\n"},
        {"no spreads", m.valueDate, m.effectiveDate, nullptr, m.spreadDates,
         "build_credit_spread_par_curve: NULL inputs.\n"},
        {"no dates", m.valueDate, m.effectiveDate, m.spreads, nullptr,
         "build_credit_spread_par_curve: NULL inputs.\n"},
    };
    for (const Case &c : cases) {
        nurvtest::clearLog();
        ZelcdsCurvePtr curve;
        const std::string out = capturedStdout([&] {
            curve.reset(build_credit_spread_par_curve(c.today, disc.get(), c.startDate, c.spreads,
                                                      c.endDates, 0.4, 1));
        });
        EXPECT_FALSE(curve) << c.name;
        EXPECT_EQ(countOf(out, "shiftedRecoveryRate"), 0) << c.name;
        EXPECT_EQ(countOf(out, "\n*** ERROR ***\n\nError log contains:\n"), 1) << c.name;
        // The log line already ends in a newline and the report adds another, so a blank line
        // follows each entry.
        EXPECT_NE(out.find(std::string(c.logLine) + "\n"), std::string::npos) << c.name;
        EXPECT_TRUE(nurvtest::logHas(c.logLine)) << c.name;
    }
}

// A null rate curve is not stopped by the early input check but makes the attempts themselves
// fail. The last argument is 0 here, which shows that the error report is printed even when
// progress lines are not wanted.
TEST(CreditCurveBuilder, MissingRateCurveFailsAfterTheBoundedRetry) {
    EuroMarket m;
    nurvtest::clearLog();
    ZelcdsCurvePtr curve;
    const std::string out = capturedStdout([&] {
        curve.reset(build_credit_spread_par_curve(m.valueDate, nullptr, m.effectiveDate, m.spreads,
                                                  m.spreadDates, 0.4, 0));
    });
    EXPECT_FALSE(curve);
    EXPECT_EQ(countOf(out, "Error log contains:"), 1);
    EXPECT_TRUE(nurvtest::logHas("build_credit_spread_par_curve: Failed.\n"));
}

TEST(CreditCurveBuilder, AllocationFailuresNeverCrashOrLeak) {
    EuroMarket m;
    ZelcdsCurvePtr disc(m.zeroCurve());
    ASSERT_TRUE(disc);
    // Returning an owning pointer means that a result nobody keeps, as in the sweep below, is
    // freed at once and cannot show up as a leak.
    auto build = [&] { return ZelcdsCurvePtr(m.creditCurve(disc.get())); };
    ZelcdsCurvePtr reference;
    const long count = nurvtest::allocationsOf([&] { reference = build(); });
    ASSERT_TRUE(reference);
    ASSERT_GT(count, 0);
    // Every allocation of the first attempt fails once in turn; the builder
    // either retries at a lower recovery or reports, and nothing leaks (ASan).
    const long stride = count > 400 ? count / 400 : 1;
    // The result is not asserted, since a failed allocation may be made good by the next attempt.
    // Capturing the output keeps the reports of the failing runs off the test's own output.
    nurvtest::sweepAllocationFailures(count, [&](long) { capturedStdout([&] { build(); }); },
                                      stride);
}
