// creditcurve.cpp -- the credit (hazard-rate) curve from eight par spreads.
//
// A thin driver of ZelcdsCleanSpreadCurve: it fixes the contract conventions
// and, when the bootstrap fails, retries with a lower recovery rate (a recovery
// of 1 or more cannot be bootstrapped).  The retry is bounded so that failures
// a lower recovery cannot cure (unordered dates, negative forward hazard) end.
#include "app/creditcurve.h"

#include <cstdio>

#include "app/conventions.h"
#include "app/errorreport.h"
#include "nurv/busday.h"
#include "nurv/context.h"
#include "nurv/cdsbootstrap.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"

namespace {

namespace conv = nurv_conventions;

// The length of spreads, endDates and the includes flags below. If it grew without a matching
// initialiser in includes, C++ would fill the extra flags with 0.
constexpr int kNumTenors = 8;

// Returns null as a TCurve pointer, so a failing step can report and leave in a single return
// statement.
TCurve *errorReport() {
    std::printf("\n*** ERROR ***\n");
    print_error_report();
    return nullptr;
}

}  // namespace

TCurve *build_credit_spread_par_curve(TDate today, const TCurve *discCurve, TDate startDate,
                                      const double *spreads, const TDate *endDates,
                                      double recoveryRate, int verbose) {
    // This context lasts for one call only, so nothing kept in it carries over to a later
    // bootstrap.
    ZelcdsRunContext context;
    return build_credit_spread_par_curve(&context, today, discCurve, startDate, spreads, endDates,
                                         recoveryRate, verbose, nullptr);
}

TCurve *build_credit_spread_par_curve(ZelcdsRunContext *context, TDate today,
                                      const TCurve *discCurve, TDate startDate,
                                      const double *spreads, const TDate *endDates,
                                      double recoveryRate, int verbose, int *attempts) {
    static const char routine[] = "build_credit_spread_par_curve";
    // Stays 0 when a step before the first bootstrap fails, which tells bad input apart from a
    // failed bootstrap.
    if (attempts != nullptr) *attempts = 0;

    ZelcdsErrLogOn();
    // Recording has to be on before the steps that can fail, because the report prints only what
    // was recorded.
    if (ZelcdsErrEnableMsgRecord() != SUCCESS) return errorReport();
    if (spreads == nullptr || endDates == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return errorReport();
    }

    TDateInterval oneDay, threeDays;
    if (ZelcdsStringToDateInterval(conv::kStepInLag, routine, &oneDay) != SUCCESS ||
        ZelcdsStringToDateInterval(conv::kCashSettleLag, routine, &threeDays) != SUCCESS)
        return errorReport();

    // Not used further, but rejects a start date of zero or less.
    TDate startPlusOne;
    if (ZelcdsDtFwdAny(startDate, &oneDay, &startPlusOne) != SUCCESS) return errorReport();

    if (verbose) {
        std::printf("today = %d\n", (int)today);
        std::printf("startDate = %d\n", (int)startDate);
    }

    TDate stepInDate;
    if (ZelcdsDtFwdAny(today, &oneDay, &stepInDate) != SUCCESS) return errorReport();
    if (verbose) std::printf("stepInDate = %d\n", (int)stepInDate);

    // For a Thursday today, three days on is Sunday, which moves to Monday, or back to Friday if
    // that Monday falls in the next month.
    TDate cashSettleDate;
    if (ZelcdsDateFwdThenAdjust(today, &threeDays, conv::kCashSettleBadDay, conv::kCalendar,
                                &cashSettleDate) != SUCCESS)
        return errorReport();
    if (verbose) std::printf("cashSettleDate = %d\n", (int)cashSettleDate);

    int paymentDcc;
    TDateInterval couponInterval;
    TStubMethod stub;
    if (ZelcdsStringToDayCountConv(conv::kFeeDayCount, &paymentDcc) != SUCCESS ||
        ZelcdsStringToDateInterval(conv::kCouponInterval, routine, &couponInterval) != SUCCESS ||
        ZelcdsStringToStubMethod(conv::kBootstrapStub, &stub) != SUCCESS)
        return errorReport();
    if (verbose) std::printf("calling ZelcdsBuildCleanSpreadCurve...\n");

    const int includes[kNumTenors] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Kept for the final message, since the loop overwrites recoveryRate.
    const double initialRecovery = recoveryRate;
    // From 0.40 the loop tries 0.40, 0.39 and so on down to about 0, 41 attempts in all. From 1.50
    // the attempt limit ends it first, after 0.51.
    for (int attempt = 1;; ++attempt) {
        if (attempts != nullptr) *attempts = attempt;
        TCurve *curve = ZelcdsCleanSpreadCurve(
            context, today, discCurve, startDate, stepInDate, cashSettleDate, kNumTenors, endDates,
            spreads, includes, recoveryRate, conv::kPayAccruedOnDefault, &couponInterval,
            paymentDcc, stub, conv::kCouponBadDay, conv::kCalendar);
        // Lowered before the result is looked at, so the verbose line shows the next rate even on
        // success: a curve found at 0.40 prints 0.390000.
        recoveryRate -= conv::kRecoveryStep;
        if (verbose) std::printf("shiftedRecoveryRate = %f\n", recoveryRate);
        if (curve != nullptr) return curve;
        // Written as a negated comparison so that a NaN recovery also ends the loop. The test
        // follows the bootstrap, so even a negative starting recovery gets one attempt.
        if (!(recoveryRate >= conv::kRecoveryFloor) || attempt >= conv::kMaxRecoveryAttempts) break;
    }
    // The step is added back because recoveryRate has already moved past the last rate tried.
    ZelcdsErrLog("%s: No credit curve for recovery rates from %f to %f.\n", routine,
                 initialRecovery, recoveryRate + conv::kRecoveryStep);
    ZelcdsErrLogFailed(routine);
    return errorReport();
}
