// cdsbootstrap.cpp -- the credit (hazard-rate) curve bootstrapped from par CDS spreads.
//
// Owns the tenor selection, the tenor-by-tenor root search for the hazard rate
// that prices each quoted contract to zero clean upfront, and the final change
// of the curve's rates from continuous to annual compounding.  Each tenor's
// legs and their time lines are built once; the objective only revalues them.
#include "nurv/cdsbootstrap.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rateconv.h"
#include "nurv/rootfind.h"

namespace {

const char kSourceFile[] = "nurv/cdsbootstrap";

using CurvePtr = std::unique_ptr<TCurve, ZelcdsCurveDeleter>;

// Root-finder settings of every tenor.
constexpr double kHazardLow = 0.0;
constexpr double kHazardHigh = 1e10;
constexpr int kMaxIterations = 100;
constexpr double kInitialStep = 0.0005;
constexpr double kInitialDerivative = 0.0;
constexpr double kHazardAccuracy = 1e-10;
constexpr double kValueAccuracy = 1e-10;

// The discount curve with its rates stored as the continuous ACT/365F rates its
// lookups convert them to: every discount factor is the same double, without
// the conversion at each of the bootstrap's many lookups.  *copy stays null
// where there is nothing to gain or the rates do not convert (the legs then
// read the curve itself and report it); FAILURE only when memory runs out.
int continuousCopy(const TCurve *curve, CurvePtr *copy) {
    if (curve->fNumItems <= 0 || curve->fArray == nullptr ||
        (curve->fRateBasis == RATE_BASIS_CONTINUOUS && curve->fDayCount == DCC_ACTUAL_365F))
        return SUCCESS;
    copy->reset(ZelcdsCopyCurve(curve));
    if (*copy == nullptr) return FAILURE;
    for (int i = 0; i < curve->fNumItems; ++i) {
        const double rate = ZelcdsZeroRate(curve, curve->fArray[i].fDate);
        if (std::isnan(rate)) {
            copy->reset();
            return SUCCESS;
        }
        (*copy)->fArray[i].fRate = rate;
    }
    (*copy)->fRateBasis = RATE_BASIS_CONTINUOUS;
    (*copy)->fDayCount = DCC_ACTUAL_365F;
    return SUCCESS;
}

}  // namespace

TCurve *ZelcdsCleanSpreadCurve(TDate today, const TCurve *discountCurve, TDate startDate,
                               TDate stepinDate, TDate cashSettleDate, int nbDate,
                               const TDate *endDates, const double *couponRates,
                               const int *includes, double recoveryRate, int payAccOnDefault,
                               const TDateInterval *couponInterval, int paymentDcc,
                               TStubMethod stubType, int badDayConv, const char *calendar) {
    static const char routine[] = "ZelcdsCleanSpreadCurve";
    if (!ZELCDS_REQUIRE(discountCurve != NULL) || !ZELCDS_REQUIRE(endDates != NULL) ||
        !ZELCDS_REQUIRE(couponRates != NULL) || !ZELCDS_REQUIRE(nbDate > 0)) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    ZelcdsSafePtr<TDate> selectedDates;
    ZelcdsSafePtr<double> selectedRates;
    const TDate *usedDates = endDates;
    const double *usedRates = couponRates;
    int nbUsed = nbDate;
    if (includes != nullptr) {
        int nbInclude = 0;
        for (int i = 0; i < nbDate; ++i)
            if (includes[i]) ++nbInclude;
        if (!ZELCDS_REQUIRE(nbInclude > 0)) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        selectedDates.reset(static_cast<TDate *>(ZelcdsMallocSafe(sizeof(TDate) * nbInclude)));
        selectedRates.reset(static_cast<double *>(ZelcdsMallocSafe(sizeof(double) * nbInclude)));
        if (selectedDates == nullptr || selectedRates == nullptr) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        int j = 0;
        for (int i = 0; i < nbDate; ++i) {
            if (!includes[i]) continue;
            selectedDates.get()[j] = endDates[i];
            selectedRates.get()[j] = couponRates[i];
            ++j;
        }
        if (j != nbInclude) {
            ZelcdsErrLog("%s: Assertion (%s) fails: %s line %d\n", routine, "j == nbInclude",
                         kSourceFile, __LINE__);
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        usedDates = selectedDates.get();
        usedRates = selectedRates.get();
        nbUsed = nbInclude;
    }
    const TDateInterval quarterly = {3, 'M', 0};
    TCurve *curve = CdsBootstrap(today, discountCurve, startDate, stepinDate, cashSettleDate,
                                 nbUsed, usedDates, usedRates, recoveryRate, payAccOnDefault,
                                 couponInterval != nullptr ? couponInterval : &quarterly,
                                 paymentDcc, stubType, badDayConv, calendar);
    if (curve == nullptr) ZelcdsErrLogFailed(routine);
    return curve;
}

TCurve *CdsBootstrap(TDate today, const TCurve *discountCurve, TDate startDate,
                     TDate stepinDate, TDate cashSettleDate, int nbDate,
                     const TDate *endDates, const double *couponRates, double recoveryRate,
                     int payAccOnDefault, const TDateInterval *couponInterval,
                     int paymentDcc, TStubMethod stubType, int badDayConv,
                     const char *calendar) {
    static const char routine[] = "CdsBootstrap";
    CurvePtr cc(ZelcdsMakeTCurve(today, endDates, couponRates, nbDate, RATE_BASIS_CONTINUOUS,
                                 DCC_ACTUAL_365F));
    if (cc == nullptr) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    // A zero end date cuts the curve short; every tenor needs its own point.
    if (!ZELCDS_REQUIRE(cc->fNumItems == nbDate)) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    CurvePtr discountCopy;
    if (continuousCopy(discountCurve, &discountCopy) != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    if (discountCopy != nullptr) discountCurve = discountCopy.get();
    const TDate protectionStart = std::max(startDate, today);
    for (int i = 0; i < nbDate; ++i) {
        ZelcdsSafePtr<TContingentLeg> cl(
            ZelcdsCdsContingentLegMake(protectionStart, endDates[i], 1.0));
        ZelcdsFeeLegPtr fl;
        if (cl != nullptr)
            fl.reset(ZelcdsCdsFeeLegMake(startDate, endDates[i], payAccOnDefault, couponInterval,
                                         stubType, 1.0, couponRates[i], paymentDcc, badDayConv,
                                         calendar));
        if (fl == nullptr) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        // The curve's point dates are fixed, so each leg's time line is too.
        TDateList *contingentLine = nullptr;
        TDateList *feeLine = nullptr;
        const int linesBuilt =
            ZelcdsContingentLegTimeLine(cl.get(), today, stepinDate, discountCurve, cc.get(),
                                        &contingentLine) == SUCCESS &&
            ZelcdsFeeLegTimeLine(fl.get(), discountCurve, cc.get(), &feeLine) == SUCCESS;
        ZelcdsDateListPtr contingentLineOwner(contingentLine);
        ZelcdsDateListPtr feeLineOwner(feeLine);
        if (!linesBuilt) {
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        TCdsBootstrapContext context = {i,
                                        stepinDate,
                                        cashSettleDate,
                                        discountCurve,
                                        cc.get(),
                                        recoveryRate,
                                        cl.get(),
                                        fl.get(),
                                        contingentLine,
                                        feeLine};
        const double guess = couponRates[i] / (1.0 - recoveryRate);
        double hazardRate = 0.0;
        if (ZelcdsRootFindBrent(cdsBootstrapPointFunction, &context, kHazardLow, kHazardHigh,
                                kMaxIterations, guess, kInitialStep, kInitialDerivative,
                                kHazardAccuracy, kValueAccuracy, &hazardRate) != SUCCESS) {
            ZelcdsErrLog("%s: Could not add CDS maturity %s spread %.2fbp\n", routine,
                         ZelcdsFormatDate(endDates[i]), couponRates[i] * 10000.0);
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
        cc->fArray[i].fRate = hazardRate;
        if (i >= 1 && ZelcdsForwardDiscountFactor(cc.get(), endDates[i - 1], endDates[i]) > 1.0) {
            ZelcdsErrLog("%s: Negative forward hazard rate at maturity %s with spread %.2fbp\n",
                         routine, ZelcdsFormatDate(endDates[i]), couponRates[i] * 10000.0);
            ZelcdsErrLogFailed(routine);
            return nullptr;
        }
    }
    if (CreditCurveConvertRateType(cc.get(), RATE_BASIS_ANNUAL) != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return nullptr;
    }
    return cc.release();
}

int cdsBootstrapPointFunction(double hazardRate, void *context, double *value) {
    static const char routine[] = "cdsBootstrapPointFunction";
    const auto *ctx = static_cast<const TCdsBootstrapContext *>(context);
    TCurve *cc = ctx->creditCurve;
    cc->fArray[ctx->i].fRate = hazardRate;
    const TDate today = cc->fValueDate;
    double contingent = 0.0;
    double fee = 0.0;
    if (ZelcdsContingentLegPVWithTimeLine(ctx->contingentLeg, today, ctx->cashSettleDate,
                                          ctx->stepinDate, ctx->discountCurve, cc,
                                          ctx->recoveryRate, ctx->contingentTimeLine,
                                          &contingent) != SUCCESS ||
        ZelcdsFeeLegPVWithTimeLine(ctx->feeLeg, today, ctx->stepinDate, ctx->cashSettleDate,
                                   ctx->discountCurve, cc, 1, ctx->feeTimeLine,
                                   &fee) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *value = contingent - fee;
    return SUCCESS;
}

int CreditCurveConvertRateType(TCurve *cc, double newBasis) {
    static const char routine[] = "CreditCurveConvertRateType";
    if (!ZELCDS_REQUIRE(cc != NULL)) return ZelcdsErrLogFailed(routine);
    if (cc->fRateBasis == newBasis) return SUCCESS;
    for (int i = 0; i < cc->fNumItems; ++i) {
        double converted = 0.0;
        if (ZelcdsConvertCompoundRate(cc->fArray[i].fRate, cc->fRateBasis, DCC_ACTUAL_365F,
                                      newBasis, DCC_ACTUAL_365F, &converted) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        cc->fArray[i].fRate = converted;
    }
    cc->fRateBasis = newBasis;
    return SUCCESS;
}
