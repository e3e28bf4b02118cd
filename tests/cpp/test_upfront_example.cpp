// Tests of the upfront example: its report, the charge's scale and sign
// against the credit triangle, and its failure value.
#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/upfront_example.h"
#include "app/zerocurve.h"
#include "market_fixture.h"
#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "support.h"

using nurvtest::capturedStdout;

namespace {

ZelcdsCurvePtr exampleCurve() {
    const char *tenors[15] = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                              "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};
    double rates[15];
    for (double &r : rates) r = 1e-9;
    return ZelcdsCurvePtr(build_zero_interest_rate_curve(ZelcdsDate(2008, 1, 3), rates, tenors, 0));
}

}  // namespace

TEST(UpfrontExample, PrintsDiscountFactorsTheChargeAndAnEmptyReport) {
    nurvtest::clearLog();
    int status = -1;
    const std::string out = capturedStdout([&] { status = compute_upfront_example(100.0, 0); });
    EXPECT_EQ(status, 0);
    ZelcdsCurvePtr curve = exampleCurve();
    ASSERT_TRUE(curve);
    char charge[96];
    std::snprintf(charge, sizeof charge, "Upfront charge @ cpn = %fbps   =  %f\n", 100.0,
                  CalcUpfrontCharge(curve.get(), 100.0));
    // Rates of 1e-9 leave every discount factor at 1 to six decimals.
    const std::string expected = std::string("starting...\n") + "CDS version VERSION\n" +
                                 "enabling logging...\n" + "building zero curve...\n" + "\n" +
                                 "Discount factor on 3rd Jan 08 = 1.000000\n" +
                                 "Discount factor on 3rd Jan 09 = 1.000000\n" +
                                 "Discount factor on 3rd Jan 17 = 1.000000\n" + "\n" + charge +
                                 "\n" + "Error log contains:\n" + "------------------:\n";
    EXPECT_EQ(out, expected);
}

// The contract protects 8 to 12 February 2008 (from the start of the day
// before the 9 February step-in) on a flat curve calibrated to 3600bp at 40%
// recovery: by the credit triangle the hazard is 0.36 / 0.6 x 365/360.  Seen
// from 1 February, protection is worth 0.6 x S(8 Feb) x (1 - S(12 Feb)/S(8 Feb));
// each basis point of coupon costs five days of accrual (8 to 12 February
// inclusive) paid if the name survives to 12 February, on 10,000,000.
TEST(UpfrontExample, ChargeMatchesTheCreditTriangleAndFallsOneBpAtATime) {
    ZelcdsCurvePtr curve = exampleCurve();
    ASSERT_TRUE(curve);
    const double hazard = 0.36 / 0.6 * 365 / 360.0;
    auto survival = [&](int days) { return std::exp(-hazard * days / 365.0); };
    const double atZero = CalcUpfrontCharge(curve.get(), 0.0);
    const double protection = 1e7 * 0.6 * (survival(7) - survival(11));
    EXPECT_NEAR(atZero / protection, 1.0, 0.03);

    const double at100 = CalcUpfrontCharge(curve.get(), 100.0);
    const double at200 = CalcUpfrontCharge(curve.get(), 200.0);
    const double perBp = 1e7 * 1e-4 * 5 / 360.0 * survival(11);
    EXPECT_NEAR((at100 - at200) / 100.0 / perBp, 1.0, 0.01);
    // Affine in the coupon.
    EXPECT_NEAR(at100 - at200, atZero - at100, 1e-6);
}

TEST(UpfrontExample, MissingCurveGivesMinusTheNotionalAndLogsIt) {
    nurvtest::clearLog();
    EXPECT_EQ(CalcUpfrontCharge(nullptr, 100.0), -10000000.0);
    EXPECT_TRUE(nurvtest::logHas("CalcUpfrontCharge: NULL IR zero curve passed\n"));
}

// A coupon the charge cannot be computed for (the pricer fails, or the charge
// overflows) still prints its line, but the run reports the failure.  A huge
// coupon whose charge is finite is still a charge.
TEST(UpfrontExample, AChargeThatCannotBeComputedIsAFailedRun) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double coupon;
        int status;
    } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 1},
                 {1e308, 1},
                 {-1e308, 1},
                 {inf, 1},
                 {-inf, 1},
                 {1e20, 0},
                 {-500, 0}};
    for (const auto &c : cases) {
        int status = -1;
        const std::string out =
            capturedStdout([&] { status = compute_upfront_example(c.coupon, 0); });
        EXPECT_EQ(status, c.status) << c.coupon;
        EXPECT_NE(out.find("\nUpfront charge @ cpn = "), std::string::npos) << c.coupon;
        EXPECT_NE(out.find("\nError log contains:\n------------------:\n"), std::string::npos)
            << c.coupon;
    }
}
