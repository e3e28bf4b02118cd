// upfront_example.cpp -- a self-contained upfront-charge demonstration run.
//
// Everything is fixed here except the coupon: the rates ladder (flat 1e-9,
// the ladder's fifteenth instrument a 10Y swap), the contract, the quoted
// spread and the recovery.  All output goes to standard output.
#include "app/upfront_example.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/conventions.h"
#include "app/errorreport.h"
#include "app/zerocurve.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/upfront.h"

namespace {

namespace conv = nurv_conventions;

// Must agree with the zero-curve builder, which takes no count and reads fifteen rates and fifteen
// tenors.
constexpr int kNumInstruments = 15;
// The pricer's result is per unit of notional; a result of 0.02 becomes a charge of 200,000.
constexpr double kNotional = 10000000.0;
// This contract pays semi-annually; the rest of its terms are the system's.
constexpr char kCouponInterval[] = "1S";
constexpr char kStub[] = "f/s";

// Order matters: the builder treats the first six, up to 1Y, as deposits and the rest as swaps,
// and refuses maturities that do not strictly increase.
const char *const kTenors[kNumInstruments] = {"1M", "2M", "3M", "6M", "9M", "1Y", "2Y", "3Y",
                                              "4Y", "5Y", "6Y", "7Y", "8Y", "9Y", "10Y"};

// The charge on 10,000,000, or -10,000,000 on failure (every path writes it).
int upfrontCharge(const TCurve *discCurve, double couponBps, double *charge);

}  // namespace

int compute_upfront_example(double couponBps, int verbose) {
    char version[256];
    std::snprintf(version, sizeof version, "%s", "CDS version VERSION");

    std::printf("starting...\n");
    std::printf("%s\n", version);
    std::printf("enabling logging...\n");

    // Starts as failure and becomes 0 only after a finite charge, so the failing branches need not
    // set it. They all fall through to the shared report at the end.
    int status = 1;
    ZelcdsCurvePtr curve;
    if (ZelcdsErrEnableMsgRecord() != SUCCESS) {
        std::printf("\n*** ERROR ***\n");
    } else {
        std::printf("building zero curve...\n");
        double rates[kNumInstruments];
        for (double &r : rates) r = 1e-9;
        const TDate baseDate = ZelcdsDate(2008, 1, 3);
        curve.reset(build_zero_interest_rate_curve(baseDate, rates, kTenors, verbose));
        if (!curve) {
            std::printf("\n*** ERROR ***\n");
        } else {
            std::printf("\n");
            // The builder moves the base date two days on, from Thursday 3 January to Saturday,
            // then to Monday 7 January. This first factor is therefore for a date before the
            // curve's value date.
            std::printf("Discount factor on 3rd Jan 08 = %f\n",
                        ZelcdsZeroDiscountFactor(curve.get(), ZelcdsDate(2008, 1, 3)));
            std::printf("Discount factor on 3rd Jan 09 = %f\n",
                        ZelcdsZeroDiscountFactor(curve.get(), ZelcdsDate(2009, 1, 3)));
            std::printf("Discount factor on 3rd Jan 17 = %f\n",
                        ZelcdsZeroDiscountFactor(curve.get(), ZelcdsDate(2017, 1, 3)));
            std::printf("\n");
            double charge;
            // A coupon such as NaN fails the pricer; one such as 1e308 overflows it.
            const bool computed =
                upfrontCharge(curve.get(), couponBps, &charge) == SUCCESS && std::isfinite(charge);
            // Printed on failure too, when the charge may be the -10,000,000 marker or a
            // non-finite number; the status tells the caller which runs count.
            std::printf("Upfront charge @ cpn = %fbps   =  %f\n", couponBps, charge);
            status = computed ? 0 : 1;
        }
    }
    // Runs after success as well, so the output ends with the report heading either way.
    print_error_report();
    std::fflush(stdout);
    return status;
}

// The status is dropped here, so a caller recognises failure by the value alone.
double CalcUpfrontCharge(const TCurve *discCurve, double couponBps) {
    double charge;
    upfrontCharge(discCurve, couponBps, &charge);
    return charge;
}

namespace {

int upfrontCharge(const TCurve *discCurve, double couponBps, double *charge) {
    // Messages carry the public function's name, although compute_upfront_example also comes
    // through here.
    static const char routine[] = "CalcUpfrontCharge";
    // The failure marker, scaled and stored before the first check so that the early returns below
    // leave -10,000,000 in charge.
    double result = -1.0;
    *charge = result * kNotional;
    if (discCurve == nullptr) {
        ZelcdsErrLog("CalcUpfrontCharge: NULL IR zero curve passed\n");
        return FAILURE;
    }

    // These dates do not follow the system's lags: the value date is today itself, and step-in is
    // one day after the start date, not after today. The contract runs four days, 8 to 12
    // February, far less than one coupon interval.
    const TDate today = ZelcdsDate(2008, 2, 1);
    const TDate valueDate = ZelcdsDate(2008, 2, 1);
    const TDate benchmarkStartDate = ZelcdsDate(2008, 2, 2);
    const TDate startDate = ZelcdsDate(2008, 2, 8);
    const TDate endDate = ZelcdsDate(2008, 2, 12);
    const TDate stepinDate = ZelcdsDate(2008, 2, 9);

    int paymentDcc;
    if (ZelcdsStringToDayCountConv(conv::kFeeDayCount, &paymentDcc) != SUCCESS) return FAILURE;
    TDateInterval couponInterval;
    if (ZelcdsStringToDateInterval(kCouponInterval, routine, &couponInterval) != SUCCESS)
        return FAILURE;
    TStubMethod stub;
    if (ZelcdsStringToStubMethod(kStub, &stub) != SUCCESS) return FAILURE;

    // The coupon arrives in basis points and is passed as a decimal, so 500 becomes 0.05. The
    // quoted spread, 0.36, and the recovery, 0.4, are already decimals; the 0 after them asks for
    // the dirty charge, with accrued interest left in.
    const int status = ZelcdsCdsoneUpfrontCharge(
        today, valueDate, benchmarkStartDate, stepinDate, startDate, endDate, couponBps / 10000.0,
        conv::kPayAccruedOnDefault, &couponInterval, stub, paymentDcc, conv::kCouponBadDay,
        conv::kCalendar, discCurve, 0.36, 0.4, 0, &result);
    *charge = result * kNotional;
    return status;
}

}  // namespace
