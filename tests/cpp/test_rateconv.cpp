// test_rateconv.cpp -- rate/discount conversions for every basis, and basis changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/rateconv.h"
#include "support.h"

namespace {

struct YearFracCase {
    double rate, t, basis;
    double expected;  // ignored when message is set
    // Null marks a row that must succeed; otherwise this is the first of the two log lines that
    // the failure must leave.
    const char *message;
};

// The rows apply 1 / (1 + rt) for simple rates, 1 - rt for discount rates, exp(-rt) for continuous
// ones, and (1 + r/b)^(-bt) for a compounding basis b. With r = 0.05 and t = 0.5 the first three
// give about 0.97561, 0.975 and 0.97531, close enough that the tight tolerance is needed to tell
// them apart.
TEST(RateToDiscountYearFrac, EveryBasisRowAndItsFailures) {
    // The failing rows sit on or past the point where no positive discount factor exists. A simple
    // rate of -2 over half a year gives 1 - 1 = 0 in the denominator, a discount rate of 2 gives 1
    // - 1 = 0 as the factor, and -2 compounded twice a year gives 1 - 2/2 = 0 as the base.
    const YearFracCase cases[] = {
        {0.05, 0.5, RATE_BASIS_SIMPLE, 1.0 / 1.025, nullptr},
        {0.05, 0.5, RATE_BASIS_DISCOUNT_RATE, 0.975, nullptr},
        {0.05, 0.5, RATE_BASIS_CONTINUOUS, std::exp(-0.025), nullptr},
        {0.05, 1.0, 2, 1.0 / (1.025 * 1.025), nullptr},
        {0.05, 2.0, RATE_BASIS_ANNUAL, 1.0 / (1.05 * 1.05), nullptr},
        {0.95, 3.0, RATE_BASIS_DISCOUNT_FACTOR, 0.95, nullptr},
        // A fractional basis selects its row by truncation but compounds with the value itself.
        {0.05, 1.0, 2.5, std::pow(1.02, -2.5), nullptr},
        // t = 0 is exactly 1 for every basis but -2.
        {0.07, 0.0, RATE_BASIS_SIMPLE, 1.0, nullptr},
        {0.07, 0.0, RATE_BASIS_DISCOUNT_RATE, 1.0, nullptr},
        {0.07, 0.0, RATE_BASIS_CONTINUOUS, 1.0, nullptr},
        {0.07, 0.0, 12, 1.0, nullptr},
        {0.07, 0.0, RATE_BASIS_DISCOUNT_FACTOR, 0.07, nullptr},
        {-2.0, 0.5, RATE_BASIS_SIMPLE, 0,
         "ZelcdsRateToDiscountYearFrac: Invalid simple interest rate:-2.000000\n"},
        {-3.0, 0.5, RATE_BASIS_SIMPLE, 0,
         "ZelcdsRateToDiscountYearFrac: Invalid simple interest rate:-3.000000\n"},
        {2.0, 0.5, RATE_BASIS_DISCOUNT_RATE, 0,
         "ZelcdsRateToDiscountYearFrac: Invalid discount rate:2.000000\n"},
        {-2.0, 1.0, 2, 0, "ZelcdsRateToDiscountYearFrac: Bad rate: -2.000000.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " basis " + std::to_string(c.basis));
        nurvtest::clearLog();
        // The start value matches no expected result, so the later check for 0.0 shows that a
        // failing call does overwrite its output.
        double d = -99.0;
        int status = ZelcdsRateToDiscountYearFrac(c.rate, c.t, c.basis, &d);
        if (c.message == nullptr) {
            ASSERT_EQ(status, SUCCESS);
            EXPECT_NEAR(d, c.expected, 1e-15);
        } else {
            EXPECT_EQ(status, FAILURE);
            EXPECT_EQ(d, 0.0);
            EXPECT_EQ(
                nurvtest::logLines(),
                (std::vector<std::string>{c.message, "ZelcdsRateToDiscountYearFrac: Failed.\n"}));
        }
    }
}

// The date form turns the two dates into a year fraction by the day count and then applies the
// same formulas. Over 90 days, 5% simple on Act/360 gives 1 / 1.0125, about 0.98765, while 5%
// annual on Act/365F gives 1.05^(-90/365), about 0.98804.
TEST(RateToDiscount, DateFormsUseTheDayCountAndCheckTheBasis) {
    TDate start = ZelcdsDate(2008, 1, 15);
    TDate end = start + 90;
    double d;
    ASSERT_EQ(ZelcdsRateToDiscount(0.05, start, end, DCC_ACTUAL_360, RATE_BASIS_SIMPLE, &d),
              SUCCESS);
    EXPECT_NEAR(d, 1.0 / (1.0 + 0.05 * 90 / 360.0), 1e-15);
    ASSERT_EQ(ZelcdsRateToDiscount(0.05, start, end, DCC_ACTUAL_365F, RATE_BASIS_ANNUAL, &d),
              SUCCESS);
    EXPECT_NEAR(d, std::pow(1.05, -90 / 365.0), 1e-15);
    // Equal dates are accepted in this direction, since a year fraction of zero simply discounts
    // by 1. The inverse conversion has to refuse them for most bases because it would divide by
    // that zero.
    ASSERT_EQ(
        ZelcdsRateToDiscount(0.05, start, start, DCC_ACTUAL_360, RATE_BASIS_DISCOUNT_RATE, &d),
        SUCCESS);
    EXPECT_EQ(d, 1.0);

    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsRateToDiscount(0.0, start, end, DCC_ACTUAL_360, RATE_BASIS_DISCOUNT_FACTOR, &d),
              FAILURE);
    EXPECT_EQ(
        nurvtest::logLines(),
        (std::vector<std::string>{"ZelcdsRateToDiscount: Bad rate (discount factor) 0.000000\n",
                                  "ZelcdsRateToDiscount: Failed.\n"}));
    nurvtest::clearLog();
    // A basis of -1 is refused as negative although RATE_BASIS_DISCOUNT_FACTOR is itself -2, so
    // that constant has to be recognised apart from the range check.
    EXPECT_EQ(ZelcdsRateToDiscount(0.05, start, end, DCC_ACTUAL_360, -1, &d), FAILURE);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{"ZelcdsRateToDiscount: Basis (-1) < 0.\n",
                                        "ZelcdsRateToDiscount: Failed.\n"}));
    nurvtest::clearLog();
    // With 360 days on Act/360 the year fraction is 1 and 1 - 5 is negative, so the failure arises
    // in the year-fraction routine. Its lines come first in the log and the caller's own line
    // closes it.
    EXPECT_EQ(ZelcdsRateToDiscount(-5.0, start, start + 360, DCC_ACTUAL_360, RATE_BASIS_SIMPLE, &d),
              FAILURE);
    EXPECT_TRUE(nurvtest::logHas("ZelcdsRateToDiscountYearFrac: Failed.\n"));
    EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsRateToDiscount: Failed.\n");
}

TEST(DiscountToRate, InvertsRateToDiscountForEveryBasis) {
    // The discount-factor basis is left out because there the rate is the factor itself, and the
    // zero and negative rates below could not serve as one.
    const double bases[] = {
        RATE_BASIS_SIMPLE, RATE_BASIS_DISCOUNT_RATE, RATE_BASIS_CONTINUOUS, 1, 2, 4, 12, 365};
    const double rates[] = {-0.005, 0.0, 0.031, 0.06};
    for (double basis : bases)
        for (double rate : rates) {
            double d, back;
            ASSERT_EQ(ZelcdsRateToDiscountYearFrac(rate, 1.75, basis, &d), SUCCESS);
            ASSERT_EQ(ZelcdsDiscountToRateYearFrac(d, 1.75, basis, &back), SUCCESS);
            EXPECT_NEAR(back, rate, 1e-12) << "basis " << basis;

            // These dates are 608 days apart, about 1.689 years on Act/360, so the date forms are
            // tested on an uneven fraction. They take an int basis, and the cast loses nothing
            // because every basis in the table is a whole number.
            TDate start = ZelcdsDate(2009, 6, 30), end = ZelcdsDate(2011, 2, 28);
            ASSERT_EQ(ZelcdsRateToDiscount(rate, start, end, DCC_ACTUAL_360, (int)basis, &d),
                      SUCCESS);
            ASSERT_EQ(ZelcdsDiscountToRate(d, start, end, DCC_ACTUAL_360, (int)basis, &back),
                      SUCCESS);
            EXPECT_NEAR(back, rate, 1e-12) << "basis " << basis;
        }
}

// The expected value is built in two steps, first the year fraction and then its conversion, and
// the date form must agree to the last bit. A rewrite of either routine that merely reorders the
// arithmetic can break this test.
TEST(DiscountToRate, DateFormIsTheYearFractionFormBitForBit) {
    // Both directions in time, near and far, every day count and a few bases.
    const TDate start = ZelcdsDate(2026, 12, 23);
    // The spans run from one day to about thirty years and also backwards, where the year fraction
    // is negative. Zero days is missing because these bases have no rate over an empty period.
    const int days[] = {1, 31, 365, 366, 3653, 10957, -1, -400};
    const double discounts[] = {1e-9, 0.3, 0.97, 1.0, 1.02};
    for (int dcc : {DCC_ACTUAL_365F, DCC_ACTUAL_360, DCC_30_360, DCC_ACTUAL_365})
        for (int basis : {RATE_BASIS_ANNUAL, 2, RATE_BASIS_CONTINUOUS})
            for (int n : days)
                for (double d : discounts) {
                    double t, expected, got;
                    ASSERT_EQ(ZelcdsDayCountFraction(start, start + n, dcc, &t), SUCCESS);
                    ASSERT_EQ(ZelcdsDiscountToRateYearFrac(d, t, basis, &expected), SUCCESS);
                    ASSERT_EQ(ZelcdsDiscountToRate(d, start, start + n, dcc, basis, &got), SUCCESS);
                    // Comparing bits is stricter than comparing values: 0.0 and -0.0 are equal as
                    // doubles but differ in their sign bit, and a discount of 1.0 leads to a zero
                    // rate.
                    EXPECT_TRUE(nurvtest::sameBits(expected, got))
                        << dcc << " " << basis << " " << n << " " << d;
                }
}

// Only the specific message is logged here, without the closing "Failed." line that the other
// conversions add. Callers who log their own failure therefore produce one such line and not two.
TEST(DiscountToRateYearFrac, FailsWithoutAFailedLine) {
    struct Case {
        double d, t, basis;
        const char *message;
    } cases[] = {
        {0.0, 1.0, RATE_BASIS_SIMPLE, "ZelcdsDiscountToRateYearFrac: Discount 0.000000 <= 0.\n"},
        {0.9, 0.0, RATE_BASIS_SIMPLE,
         "ZelcdsDiscountToRateYearFrac: Bad discount:0.900000 or year fraction:0.000000\n"},
        {0.9, 0.0, RATE_BASIS_DISCOUNT_RATE,
         "ZelcdsDiscountToRateYearFrac: Undefined discount rate\n"},
        {0.9, 0.0, RATE_BASIS_CONTINUOUS,
         "ZelcdsDiscountToRateYearFrac: Div by zero - yr frac 0.000000.\n"},
        {0.9, 0.0, 4, "ZelcdsDiscountToRateYearFrac: Div by zero - yr frac 0.000000.\n"},
        // Below machine epsilon a year fraction counts as zero.
        {0.9, 1e-17, RATE_BASIS_CONTINUOUS,
         "ZelcdsDiscountToRateYearFrac: Div by zero - yr frac 0.000000.\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        // Set to -1 so that the 0.0 expected below must have been written by the failing call.
        double r = -1;
        EXPECT_EQ(ZelcdsDiscountToRateYearFrac(c.d, c.t, c.basis, &r), FAILURE);
        EXPECT_EQ(r, 0.0);
        EXPECT_EQ(nurvtest::logLines(), std::vector<std::string>{c.message});
    }
    double r;
    // With the discount-factor basis nothing is divided by the year fraction, so zero is allowed
    // and the discount is handed back as the rate.
    ASSERT_EQ(ZelcdsDiscountToRateYearFrac(0.9, 0.0, RATE_BASIS_DISCOUNT_FACTOR, &r), SUCCESS);
    EXPECT_EQ(r, 0.9);
}

TEST(DiscountToRate, DateFormChecksInOrder) {
    TDate a = ZelcdsDate(2008, 5, 30), b = ZelcdsDate(2008, 8, 29);
    double r;
    // Over an empty period a discount factor can only be 1, so this call succeeds, while the same
    // dates with 0.99 are refused in the table below.
    ASSERT_EQ(ZelcdsDiscountToRate(1.0, a, a, DCC_ACTUAL_360, RATE_BASIS_DISCOUNT_FACTOR, &r),
              SUCCESS);
    EXPECT_EQ(r, 1.0);
    ASSERT_EQ(ZelcdsDiscountToRate(0.99, a, b, DCC_ACTUAL_360, RATE_BASIS_DISCOUNT_FACTOR, &r),
              SUCCESS);
    EXPECT_EQ(r, 0.99);

    struct Case {
        double d;
        TDate end;
        int basis;
        const char *message;
    } cases[] = {
        {-0.5, b, RATE_BASIS_ANNUAL, "ZelcdsDiscountToRate: Bad discount factor -0.500000.\n"},
        {0.99, a, RATE_BASIS_DISCOUNT_FACTOR,
         "ZelcdsDiscountToRate: Start date (20080530) equals end date (20080530), but input "
         "disount factor (0.990000) <> 1.0\n"},
        {0.99, a, RATE_BASIS_ANNUAL,
         "ZelcdsDiscountToRate: Start date 20080530 cannot equal end date.\n"},
        {0.99, b, -1, "ZelcdsDiscountToRate: Basis (-1) < 0.\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(ZelcdsDiscountToRate(c.d, a, c.end, DCC_ACTUAL_360, c.basis, &r), FAILURE);
        EXPECT_EQ(nurvtest::logLines(),
                  (std::vector<std::string>{c.message, "ZelcdsDiscountToRate: Failed.\n"}));
    }
}

// With equal bases the rate is only rescaled by the ratio of the year lengths: 0.05 becomes about
// 0.049315 going from Act/365F to Act/360, and about 0.050694 the other way. The comparisons are
// exact, so the multiplication must come before the division, as written here.
TEST(ConvertCompoundRate, SameBasisChangesOnlyTheDayCount) {
    double r;
    ASSERT_EQ(ZelcdsConvertCompoundRate(0.05, 1, DCC_ACTUAL_365F, 1, DCC_ACTUAL_360, &r), SUCCESS);
    EXPECT_EQ(r, 0.05 * 360 / 365);
    ASSERT_EQ(ZelcdsConvertCompoundRate(0.05, 1, DCC_ACTUAL_360, 1, DCC_ACTUAL_365F, &r), SUCCESS);
    EXPECT_EQ(r, 0.05 * 365 / 360);
    // No basis check on this path: simple and discount-rate bases pass unchanged.
    ASSERT_EQ(ZelcdsConvertCompoundRate(0.05, 0, DCC_30_360, 0, DCC_30_360, &r), SUCCESS);
    EXPECT_EQ(r, 0.05);
    ASSERT_EQ(ZelcdsConvertCompoundRate(0.05, 512, DCC_ACTUAL_360, 512, DCC_ACTUAL_365F, &r),
              SUCCESS);
    EXPECT_EQ(r, 0.05 * 365 / 360);
}

TEST(ConvertCompoundRate, CrossBasisKeepsTheDiscountFactor) {
    double r;
    // Basis 5000 stands for continuous compounding, as the exponential in the lambda below
    // confirms, so 5% annual becomes ln(1.05), about 0.04879.
    ASSERT_EQ(ZelcdsConvertCompoundRate(0.05, 1, DCC_ACTUAL_365F, 5000, DCC_ACTUAL_365F, &r),
              SUCCESS);
    EXPECT_EQ(r, std::log(1.05));

    // Any pair of bases: the discount factor over D days must not move.
    struct Case {
        double oldBasis;
        int oldDcc;
        double newBasis;
        int newDcc;
    } cases[] = {
        {1, DCC_ACTUAL_365F, 2, DCC_ACTUAL_360},
        {2, DCC_ACTUAL_360, 12, DCC_ACTUAL_365F},
        {5000, DCC_ACTUAL_360, 1, DCC_ACTUAL_365F},
        {365, DCC_ACTUAL_365F, 5000, DCC_ACTUAL_360},
        {4, DCC_30_360, 1, DCC_30_360},
    };
    const double days = 1234;
    auto discount = [&](double rate, double basis, int dcc) {
        // The 30/360 row also gets 365 here. That does no harm because both of its sides use the
        // same day count, and equal discount factors stay equal for any t.
        double t = days / (dcc == DCC_ACTUAL_360 ? 360.0 : 365.0);
        return basis == 5000 ? std::exp(-rate * t) : std::pow(1 + rate / basis, -basis * t);
    };
    for (const auto &c : cases)
        for (double rate : {-0.004, 0.02, 0.06}) {
            ASSERT_EQ(
                ZelcdsConvertCompoundRate(rate, c.oldBasis, c.oldDcc, c.newBasis, c.newDcc, &r),
                SUCCESS);
            EXPECT_NEAR(discount(r, c.newBasis, c.newDcc), discount(rate, c.oldBasis, c.oldDcc),
                        1e-14);
        }
}

// Each row breaks one rule: both bases must be compounding frequencies when they differ, and
// differing day counts must be Act/360 and Act/365F. The third row shows that the day-count rule
// holds even when the basis stays the same.
TEST(ConvertCompoundRate, RejectsWhatHasNoCompoundingEquivalent) {
    struct Case {
        double rate, oldBasis;
        int oldDcc;
        double newBasis;
        int newDcc;
        const char *message;
    } cases[] = {
        {0.05, 0, DCC_ACTUAL_365F, 1, DCC_ACTUAL_365F,
         "ZelcdsConvertCompoundRate: Input basis 0.000000 is not a compounding frequency\n"},
        {0.05, 1, DCC_ACTUAL_365F, 512, DCC_ACTUAL_365F,
         "ZelcdsConvertCompoundRate: Output basis 512.000000 is not a compounding frequency\n"},
        {0.05, 1, DCC_30_360, 1, DCC_ACTUAL_365F,
         "ZelcdsConvertCompoundRate: Can only convert between ACT/360 and ACT/365F day count "
         "conventions\n"},
        {0.05, 1, DCC_ACTUAL_365F, 2, DCC_30_360,
         "ZelcdsConvertCompoundRate: Can only convert between ACT/360 and ACT/365F day count "
         "conventions\n"},
        // A rate at or below -basis has no discount factor: refused rather than turned into NaN.
        {-1.0, 1, DCC_ACTUAL_365F, 5000, DCC_ACTUAL_365F,
         "ZelcdsConvertCompoundRate: Rate (-1.000000) must be greater than -basis (1.000000).\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        // Left unset because the test makes no claim about the output after a failure; only the
        // status and the log count.
        double r;
        EXPECT_EQ(ZelcdsConvertCompoundRate(c.rate, c.oldBasis, c.oldDcc, c.newBasis, c.newDcc, &r),
                  FAILURE);
        EXPECT_EQ(nurvtest::logLines(),
                  (std::vector<std::string>{c.message, "ZelcdsConvertCompoundRate: Failed.\n"}));
    }
}

}  // namespace
