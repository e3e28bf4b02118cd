// pricing.cpp -- price, par spreads and roll dates with the system's contract conventions.
//
// Drivers of ZelcdsCdsPrice and ZelcdsCdsParSpreads that derive the step-in
// and cash-settlement dates from today and turn tenor texts into adjusted
// maturities.
// A failed price is NaN, so that it can never be mistaken for a value.
#include "app/pricing.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/conventions.h"
#include "app/errorreport.h"
#include "app/runcontext.h"
#include "app/tenors.h"
#include "nurv/busday.h"
#include "nurv/cdsprice.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/swapdates.h"

namespace {

namespace conv = nurv_conventions;
using conv::kCalendar;

// The contract terms every price and par spread shares.
using Conventions = AppContractTerms;

// stepInDate = today + 1D; the cash settlement (the library's valueDate) =
// today + 3D, modified following.
int stepInAndCashSettleDates(TDate today, const char *label, Conventions *c) {
    TDateInterval oneDay, threeDays;
    TDate cashSettleUnadjusted;
    if (ZelcdsStringToDateInterval(conv::kStepInLag, label, &oneDay) != SUCCESS ||
        ZelcdsStringToDateInterval(conv::kCashSettleLag, label, &threeDays) != SUCCESS ||
        ZelcdsDtFwdAny(today, &oneDay, &c->stepInDate) != SUCCESS ||
        ZelcdsDtFwdAny(today, &threeDays, &cashSettleUnadjusted) != SUCCESS ||
        ZelcdsBusinessDay(cashSettleUnadjusted, conv::kCashSettleBadDay, kCalendar, &c->valueDate) !=
            SUCCESS)
        return FAILURE;
    return SUCCESS;
}

int feeLegTerms(const char *label, Conventions *c) {
    if (ZelcdsStringToDayCountConv(conv::kFeeDayCount, &c->paymentDcc) != SUCCESS ||
        ZelcdsStringToDateInterval(conv::kCouponInterval, label, &c->couponInterval) != SUCCESS ||
        ZelcdsStringToStubMethod(conv::kPricingStub, &c->stub) != SUCCESS)
        return FAILURE;
    return SUCCESS;
}

constexpr int kTenorBadDay = 'M';  // a tenor's date rolls modified following

// The contract lines both routines print when verbose.
void printContract(TDate today, const Conventions &c, TDate startDate, TDate endDate, double coupon,
                   int isPriceClean, double recoveryRate) {
    std::printf("\n\ntoday = %d\n", (int)today);
    std::printf("valueDate = %d\n", (int)c.valueDate);
    std::printf("stepInDate = %d\n", (int)c.stepInDate);
    std::printf("startDate = %d\n", (int)startDate);
    std::printf("endDate = %d\n", (int)endDate);
    std::printf("coupon = %f\n", coupon);
    std::printf("isPriceClean = %d\n", isPriceClean);
    std::printf("recoveryRate = %f\n", recoveryRate);
}

// The terms of today's contracts: from the run when it has them, else derived
// (printing the contract in between when verbose, as the routines always have).
// False once a derivation failed; its messages are logged.
template <class Print>
bool contractTerms(AppRunContext *context, TDate today, const char *label, Conventions *c,
                   const Print &print) {
    if (const Conventions *known = context != nullptr ? context->contractTerms(today) : nullptr) {
        *c = *known;
        print();
        return true;
    }
    c->today = today;
    if (stepInAndCashSettleDates(today, label, c) != SUCCESS) return false;
    print();
    if (feeLegTerms(label, c) != SUCCESS) return false;
    if (context != nullptr) context->keepContractTerms(*c);
    return true;
}

double failedPrice() {
    print_error_report();
    return std::numeric_limits<double>::quiet_NaN();
}

double *failedParSpreads() {
    print_error_report();
    return nullptr;
}

}  // namespace

double calculate_cds_price(TDate today, TDate endDate, const TCurve *discCurve,
                           const TCurve *spreadCurve, TDate startDate, double recoveryRate,
                           double coupon, int isPriceClean, int verbose) {
    return calculate_cds_price(nullptr, today, endDate, discCurve, spreadCurve, startDate,
                               recoveryRate, coupon, isPriceClean, verbose);
}

double calculate_cds_price(AppRunContext *context, TDate today, TDate endDate,
                           const TCurve *discCurve, const TCurve *spreadCurve, TDate startDate,
                           double recoveryRate, double coupon, int isPriceClean, int verbose) {
    static const char routine[] = "calculate_cds_price";
    if (ZelcdsErrEnableMsgRecord() != SUCCESS) return failedPrice();

    Conventions c;
    if (!contractTerms(context, today, routine, &c, [&] {
            if (verbose)
                printContract(today, c, startDate, endDate, coupon, isPriceClean, recoveryRate);
        }))
        return failedPrice();
    if (verbose) std::printf("calling ZelcdsCdsPrice...\n");

    double price;
    if (ZelcdsCdsPrice(context, today, c.valueDate, c.stepInDate, startDate, endDate, coupon,
                       conv::kPayAccruedOnDefault, &c.couponInterval, c.stub, c.paymentDcc,
                       conv::kCouponBadDay, kCalendar, discCurve, spreadCurve, recoveryRate,
                       isPriceClean, &price) != SUCCESS)
        return failedPrice();
    // Dates that did not parse (-1) can still make a contract that ends before
    // it is stepped into, which the pricer values at 0.  Checked only once it
    // has priced, so that every contract it refuses keeps its own report.
    if (startDate < 0 || endDate < 0) {
        ZelcdsErrLog("%s: startDate (%s) and endDate (%s) must be dates.\n", routine,
                     ZelcdsFormatDate(startDate), ZelcdsFormatDate(endDate));
        return failedPrice();
    }
    if (verbose) std::printf("calling ZelcdsCdsPrice = %.15f\n", price);
    return price;
}

double *calculate_cds_par_spread(TDate today, TDate endDate, const TCurve *discCurve,
                                 const TCurve *spreadCurve, TDate startDate, double recoveryRate,
                                 double coupon, int isPriceClean, int verbose,
                                 const char *const *tenors, int nbEndDates) {
    return calculate_cds_par_spread(nullptr, today, endDate, discCurve, spreadCurve, startDate,
                                    recoveryRate, coupon, isPriceClean, verbose, tenors,
                                    nbEndDates);
}

double *calculate_cds_par_spread(AppRunContext *context, TDate today, TDate endDate,
                                 const TCurve *discCurve, const TCurve *spreadCurve,
                                 TDate startDate, double recoveryRate, double coupon,
                                 int /*isPriceClean*/, int verbose, const char *const *tenors,
                                 int nbEndDates) {
    static const char routine[] = "calculate_cds_par_spread";
    if (ZelcdsErrEnableMsgRecord() != SUCCESS) return failedParSpreads();

    Conventions c;
    if (!contractTerms(context, today, routine, &c, [&] {
            if (!verbose) return;
            // Par spreads are always computed on clean fee values.
            printContract(today, c, startDate, endDate, coupon, 1, recoveryRate);
            std::printf("nbEndDates = %d\n", nbEndDates);
        }))
        return failedParSpreads();
    if (verbose) std::printf("calling ZelcdsCdsPrice...\n");

    // With no tenors both arrays are still asked for: the allocator logs its
    // refusal of zero bytes, and the par-spread call below then reports the
    // missing result array.
    ZelcdsSafePtr<TDate> endDates;
    ZelcdsSafePtr<double> parSpreads;
    if (nbEndDates >= 0) {
        if (nbEndDates > 0 && tenors == nullptr) {
            ZelcdsErrLogNullInputs(routine);
            return failedParSpreads();
        }
        endDates.reset(ZelcdsNewZeroed<TDate>(static_cast<uint64_t>(nbEndDates)));
        if (!endDates && nbEndDates > 0) return failedParSpreads();
        for (int i = 0; i < nbEndDates; ++i) {
            if (nurv_tenors::tenorToDate(today, tenors[i], routine, kTenorBadDay, kCalendar,
                                         &endDates.get()[i]) != SUCCESS) {
                ZelcdsErrLog("%s: invalid interval for element[%d].\n", routine, i);
                return failedParSpreads();
            }
        }
        parSpreads.reset(ZelcdsNewZeroed<double>(static_cast<uint64_t>(nbEndDates)));
    }

    if (ZelcdsCdsParSpreads(context, today, c.stepInDate, startDate, nbEndDates, endDates.get(),
                            conv::kPayAccruedOnDefault, &c.couponInterval, c.stub, c.paymentDcc,
                            conv::kCouponBadDay, kCalendar, discCurve, spreadCurve, recoveryRate,
                            parSpreads.get()) != SUCCESS)
        return failedParSpreads();
    if (verbose) {
        for (int i = 0; i < nbEndDates; ++i)
            std::printf("calling ZelcdsCdsParSpreads = %.15f\n", parSpreads.get()[i]);
    }
    return parSpreads.release();
}

TDate *calculate_cds_roll_dates(TDate baseDate, const char *const *tenors, int count) {
    static const char routine[] = "calculate_cds_roll_dates";
    if (count < 0) return nullptr;
    // A count of 0 is refused (and logged) by the allocator.
    TDate *dates = ZelcdsNewZeroed<TDate>(static_cast<uint64_t>(count));
    if (dates == nullptr) return nullptr;
    if (tenors == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        print_error_report();
        return dates;
    }
    for (int i = 0; i < count; ++i) {
        TDate date;
        if (nurv_tenors::tenorToDate(baseDate, tenors[i], routine, kTenorBadDay, kCalendar, &date) !=
            SUCCESS) {
            ZelcdsErrLog("%s: invalid interval for element[%d].\n", routine, i);
            print_error_report();
            return dates;
        }
        dates[i] = date;
    }
    return dates;
}
