// upfront.cpp -- the upfront charge of a contract quoted by one flat spread.
//
// Bootstraps the one-point credit curve that prices the benchmark contract at
// the quoted spread to zero, then prices the charged contract on it.
#include "nurv/upfront.h"

#include <memory>

#include "nurv/cdsbootstrap.h"
#include "nurv/cdsprice.h"
#include "nurv/errlog.h"

int ZelcdsCdsoneUpfrontCharge(TDate today, TDate valueDate, TDate benchmarkStartDate,
                              TDate stepinDate, TDate startDate, TDate endDate, double couponRate,
                              int payAccOnDefault, const TDateInterval *dateInterval,
                              TStubMethod stubType, int paymentDcc, int badDayConv,
                              const char *calendar, const TCurve *discCurve, double oneSpread,
                              double recoveryRate, int payAccruedAtStart, double *upfrontCharge) {
    static const char routine[] = "ZelcdsCdsoneUpfrontCharge";
    ZelcdsCurvePtr flatCurve(
        ZelcdsCleanSpreadCurve(today, discCurve, benchmarkStartDate, stepinDate, valueDate, 1,
                               &endDate, &oneSpread, nullptr, recoveryRate, payAccOnDefault,
                               dateInterval, paymentDcc, stubType, badDayConv, calendar));
    if (flatCurve == nullptr) return ZelcdsErrLogFailed(routine);
    if (ZelcdsCdsPrice(today, valueDate, stepinDate, startDate, endDate, couponRate,
                       payAccOnDefault, dateInterval, stubType, paymentDcc, badDayConv, calendar,
                       discCurve, flatCurve.get(), recoveryRate, payAccruedAtStart,
                       upfrontCharge) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}
