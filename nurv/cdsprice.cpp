// cdsprice.cpp -- upfront price and par spreads of a CDS, per unit notional.
//
// Combines the fee leg and the contingent leg; owns no record of its own.
#include "nurv/cdsprice.h"

#include <algorithm>

#include "nurv/contingentleg.h"
#include "nurv/errlog.h"
#include "nurv/feeleg.h"
#include "nurv/memfile.h"

int ZelcdsCdsPrice(TDate today, TDate valueDate, TDate stepinDate, TDate startDate,
                   TDate endDate, double couponRate, int payAccOnDefault,
                   const TDateInterval *dateInterval, TStubMethod stubType, int paymentDcc,
                   int badDayConv, const char *calendar, const TCurve *discCurve,
                   const TCurve *spreadCurve, double recoveryRate, int isPriceClean,
                   double *price) {
    static const char routine[] = "ZelcdsCdsPrice";
    if (!ZELCDS_REQUIRE(price != NULL) || !ZELCDS_REQUIRE(stepinDate >= today))
        return ZelcdsErrLogFailed(routine);
    double fee = 0.0;
    if (ZelcdsCdsFeeLegPV(today, valueDate, stepinDate, startDate, endDate, payAccOnDefault,
                          dateInterval, stubType, 1.0, couponRate, paymentDcc, badDayConv,
                          calendar, discCurve, spreadCurve, isPriceClean, &fee) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    const TDate protectionStart = std::max(startDate, stepinDate);
    double contingent = 0.0;
    if (endDate >= protectionStart &&
        ZelcdsCdsContingentLegPV(today, valueDate, protectionStart, endDate, 1.0, discCurve,
                                 spreadCurve, recoveryRate, &contingent) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *price = contingent - fee;
    return SUCCESS;
}

int ZelcdsCdsParSpreads(TDate today, TDate stepinDate, TDate startDate, int nbEndDates,
                        const TDate *endDates, int payAccOnDefault,
                        const TDateInterval *dateInterval, TStubMethod stubType,
                        int paymentDcc, int badDayConv, const char *calendar,
                        const TCurve *discCurve, const TCurve *spreadCurve,
                        double recoveryRate, double *parSpread) {
    static const char routine[] = "ZelcdsCdsParSpread";
    if (!ZELCDS_REQUIRE(parSpread != NULL) || !ZELCDS_REQUIRE(nbEndDates >= 1) ||
        !ZELCDS_REQUIRE(stepinDate >= today) || !ZELCDS_REQUIRE(endDates != NULL))
        return ZelcdsErrLogFailed(routine);
    const TDate protectionStart = std::max(startDate, stepinDate);
    for (int i = 0; i < nbEndDates; ++i) {
        double annuity = 0.0;
        if (ZelcdsCdsFeeLegPV(today, stepinDate, stepinDate, startDate, endDates[i],
                              payAccOnDefault, dateInterval, stubType, 1.0, 1.0, paymentDcc,
                              badDayConv, calendar, discCurve, spreadCurve, 1,
                              &annuity) != SUCCESS)
            return ZelcdsErrLogFailed(routine);
        ZelcdsSafePtr<TContingentLeg> cl(
            ZelcdsCdsContingentLegMake(protectionStart, endDates[i], 1.0));
        double contingent = 0.0;
        if (cl == nullptr || ZelcdsContingentLegPV(cl.get(), today, stepinDate, protectionStart,
                                                   discCurve, spreadCurve, recoveryRate,
                                                   &contingent) != SUCCESS) {
            ZelcdsErrLogFailed("ZelcdsCdsContingentLegPV");
            return ZelcdsErrLogFailed(routine);
        }
        parSpread[i] = contingent / annuity;
    }
    return SUCCESS;
}
