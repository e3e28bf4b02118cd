// zcmoney.cpp -- the curve builder entry and its money-market stage.
//
// Deposits become simple-rate points on an annual ACT/365F working curve; a
// stub curve given beside them survives only outside the deposits' date range.
// The swap stage (zcswap) then extends the result.
#include "nurv/zcmoney.h"

#include <cctype>
#include <memory>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rateconv.h"
#include "nurv/zcswap.h"
#include "nurv/zcurve.h"

// Turns a mixed list of deposits and swaps into one zero curve. The entry sorts the instruments by
// type letter, ZelcdsZCCash lays the deposits over an empty starting curve, and ZelcdsZCSwaps
// extends that to the swap maturities. Each stage returns a new curve and leaves its input alone;
// smart pointers release the intermediate ones, and the caller owns the last. A failing step logs
// its own message, and its callers add their routine names as null travels back up.
TCurve *ZelcdsBuildIRZeroCurve(TDate valueDate, const char *instrNames, const TDate *dates,
                               const double *rates, int nInstr, int mmDCC, int fixedSwapFreq,
                               int floatSwapFreq, int fixedSwapDCC, int floatSwapDCC,
                               const char *holidayFile) {
    return ZelcdsBuildIRZeroCurve(nullptr, valueDate, instrNames, dates, rates, nInstr, mmDCC,
                                  fixedSwapFreq, floatSwapFreq, fixedSwapDCC, floatSwapDCC,
                                  holidayFile);
}

// Splitting keeps the given order within each type, so the stages' date checks apply to deposits
// and swaps separately: "MSMS" gives two deposits, items 0 and 2, and two swaps, items 1 and 3.
// instrNames must hold at least nInstr characters, as its length is not tested.
TCurve *ZelcdsBuildIRZeroCurve(ZelcdsRunContext *context, TDate valueDate, const char *instrNames,
                               const TDate *dates, const double *rates, int nInstr, int mmDCC,
                               int fixedSwapFreq, int floatSwapFreq, int fixedSwapDCC,
                               int floatSwapDCC, const char *holidayFile) {
    static const char routine[] = "BuildIRZeroCurve";
    if (instrNames == nullptr || dates == nullptr || rates == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    if (!ZELCDS_REQUIRE(nInstr >= 0)) return ZelcdsErrLogFailedNull(routine);
    // The instruments of a usual ladder split on the stack.  A count of zero
    // makes the heap allocations, and so the build, fail.
    const int kOnStack = 32;
    TDate cashDatesOnStack[kOnStack], swapDatesOnStack[kOnStack];
    double cashRatesOnStack[kOnStack], swapRatesOnStack[kOnStack];
    ZelcdsSafePtr<TDate> cashDates, swapDates;
    ZelcdsSafePtr<double> cashRates, swapRates;
    TDate *cashDate = cashDatesOnStack, *swapDate = swapDatesOnStack;
    double *cashRate = cashRatesOnStack, *swapRate = swapRatesOnStack;
    // Each array has room for all instruments, since they may all be of one type. With 32 the
    // stack arrays serve, with 33 the heap ones. Only the first nCash or nSwaps entries are handed
    // on, so the unset rest of the stack arrays does not matter.
    if (nInstr == 0 || nInstr > kOnStack) {
        uint64_t n = (uint64_t)nInstr;
        cashDates.reset(ZelcdsNewZeroed<TDate>(n));
        // Each allocation is tried only if the one before it succeeded, so testing the last
        // pointer covers all four.
        swapDates.reset(cashDates ? ZelcdsNewZeroed<TDate>(n) : nullptr);
        cashRates.reset(swapDates ? ZelcdsNewZeroed<double>(n) : nullptr);
        swapRates.reset(cashRates ? ZelcdsNewZeroed<double>(n) : nullptr);
        if (!swapRates) return ZelcdsErrLogFailedNull(routine);
        cashDate = cashDates.get();
        swapDate = swapDates.get();
        cashRate = cashRates.get();
        swapRate = swapRates.get();
    }

    int nCash = 0, nSwaps = 0;
    for (int i = 0; i < nInstr; ++i) {
        // Lower-case letters are accepted too. The cast matters because toupper is undefined for a
        // negative char value other than EOF.
        switch (std::toupper((unsigned char)instrNames[i])) {
            case 'M':
                cashDate[nCash] = dates[i];
                cashRate[nCash++] = rates[i];
                break;
            case 'S':
                swapDate[nSwaps] = dates[i];
                swapRate[nSwaps++] = rates[i];
                break;
            default:
                ZelcdsErrLog(
                    "%s: unknown instrument type (%c). Only (M)oney market or (S)wap is allowed.\n",
                    routine, instrNames[i]);
                return ZelcdsErrLogFailedNull(routine);
        }
    }

    // The starting curve has no points and serves to carry the value date and the rate
    // conventions. With no deposits ZelcdsZCCash returns a copy of it.
    ZelcdsCurvePtr start(ZelcdsNewTCurve(valueDate, 0, RATE_BASIS_ANNUAL, DCC_ACTUAL_365F));
    ZelcdsCurvePtr cash;
    if (start) cash.reset(ZelcdsZCCash(start.get(), cashDate, cashRate, nCash, mmDCC));
    TCurve *result = nullptr;
    if (cash)
        result = ZelcdsZCSwaps(context, cash.get(), swapDate, swapRate, nSwaps, fixedSwapFreq,
                               floatSwapFreq, fixedSwapDCC, floatSwapDCC, holidayFile);
    if (result == nullptr) ZelcdsErrLogFailed(routine);
    return result;
}

// Every check runs so that one call reports every bad deposit.
static int CheckZCCashInputs(const TCurve *zeroCurve, const TDate *dates, const double *rates,
                             int nDates, int dayCountConv) {
    static const char routine[] = "CheckZCCashInputs";
    bool ok = true;
    if (zeroCurve == nullptr) {
        ZelcdsErrLog("%s: ZeroCurve is NULL\n", routine);
        ok = false;
    }
    if (nDates < 0) {
        ZelcdsErrLog("%s: Number of cash points (%d) < 0.\n", routine, nDates);
        ok = false;
    }
    // This one returns at once, because the loop below reads both arrays.
    if (nDates > 0 && (dates == nullptr || rates == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        return FAILURE;
    }
    if (!ZelcdsIsCurveDayCount(dayCountConv)) {
        ZelcdsErrLog("%s: Bad day count convention (%ld).\n", routine, (long)dayCountConv);
        ok = false;
    }
    for (int i = 0; i < nDates; ++i) {
        int k = i + 1;
        // Equal neighbouring dates pass this test; only a step backwards is refused. The swap
        // stage is stricter and refuses equal dates as well.
        if (i > 0 && dates[i] < dates[i - 1]) {
            ZelcdsErrLog("%s: date #%d (%s) is after date #%d (%s).\n", routine, k - 1,
                         ZelcdsFormatDate(dates[i - 1]), k, ZelcdsFormatDate(dates[i]));
            ok = false;
        }
        if (rates[i] <= -1.0) {
            ZelcdsErrLog("%s: rate #%d (%f) <= -1.\n", routine, k, rates[i]);
            ok = false;
        }
        // A null curve was reported above and has no value date to compare with, hence the guard.
        // A deposit must mature at least one day after the value date.
        if (zeroCurve != nullptr && dates[i] <= zeroCurve->fValueDate) {
            ZelcdsErrLog("%s: Input cash date (%s) on or before value date (%s).\n", routine,
                         ZelcdsFormatDate(dates[i]), ZelcdsFormatDate(zeroCurve->fValueDate));
            ok = false;
        }
    }
    return ok ? SUCCESS : FAILURE;
}

// Stub points before the deposits, in order; false (logged) when one cannot be added.
static bool addPrefix(ZCurve *cash, const ZCurve *stub) {
    // Needs at least one deposit in cash. The date is read before the loop, so the bound does not
    // move as stub points are added.
    TDate firstCash = cash->fDates[0];
    // The scan stops at the first stub date on or after the first deposit, so it relies on
    // ascending stub dates. With deposits at days 100 and 200 and stub points at 50, 100, 150 and
    // 250, this adds 50 and addSuffix adds 250; 100 and 150 are left out.
    for (int i = 0; i < stub->fNumItems && stub->fDates[i] < firstCash; ++i)
        if (ZelcdsZCAddGenRate(cash, stub->fDates[i], stub->fRates[i], stub->fRateBasis,
                               stub->fDayCount) != SUCCESS) {
            ZelcdsErrLog("ZCAddPrefix Error adding rate to curve\n");
            return false;
        }
    return true;
}

// Stub points after the deposits, from the last one down.
static bool addSuffix(ZCurve *cash, const ZCurve *stub) {
    TDate lastCash = cash->fDates[cash->fNumItems - 1];
    for (int i = stub->fNumItems - 1; i >= 0 && stub->fDates[i] > lastCash; --i)
        if (ZelcdsZCAddGenRate(cash, stub->fDates[i], stub->fRates[i], stub->fRateBasis,
                               stub->fDayCount) != SUCCESS) {
            ZelcdsErrLog("ZCAddSuffix Error adding rate to curve\n");
            return false;
        }
    return true;
}

// Expects inputs that passed CheckZCCashInputs and at least one deposit, because addPrefix and
// addSuffix read the first and last cash dates.
static TCurve *buildCash(const char *routine, const TCurve *zeroCurve, const TDate *dates,
                         const double *rates, int nDates, int dayCountConv) {
    ZelcdsZCurvePtr stub;
    // A curve without points gives no stub, and the deposits then stand alone; its value date is
    // still used below.
    if (zeroCurve->fNumItems > 0) {
        stub.reset(ZelcdsZCFromTCurve(zeroCurve));
        if (!stub) {
            ZelcdsErrLog("%s: failed to make ZCurve structure from input TCurve.\n", routine);
            return nullptr;
        }
    }
    ZelcdsZCurvePtr cash(
        ZelcdsZCMake(zeroCurve->fValueDate, nDates + 2, RATE_BASIS_ANNUAL, DCC_ACTUAL_365F));
    if (!cash) {
        ZelcdsErrLog("%s: couldn't make Zero Curve for cash.\n", routine);
        return nullptr;
    }
    // The deposits go in before any stub point, since the stub steps take the deposits' range from
    // the curve itself.
    for (int i = 0; i < nDates; ++i)
        if (ZelcdsZCAddGenRate(cash.get(), dates[i], rates[i], RATE_BASIS_SIMPLE, dayCountConv) !=
            SUCCESS) {
            // Rates are decimals and are logged as percentages: 0.05 prints as 5.0000%.
            ZelcdsErrLog("ZelcdsZCAddMoneyMarket: error adding rate[%d]: %6.4f%% %s\n", i,
                         rates[i] * 100, ZelcdsFormatDate(dates[i]));
            ZelcdsErrLog("%s: Adding cash instruments failed.\n", routine);
            return nullptr;
        }
    // Deposits override the stub curve inside their own date range.
    if (stub && !addPrefix(cash.get(), stub.get())) {
        ZelcdsErrLog("%s: Error adding Cash and stub zero curve together.\n", routine);
        return nullptr;
    }
    if (stub && !addSuffix(cash.get(), stub.get())) {
        ZelcdsErrLog("%s: Error adding cash and stub zero curve together(2).\n", routine);
        return nullptr;
    }
    TCurve *result = ZelcdsZCToTCurve(cash.get());
    if (result == nullptr)
        ZelcdsErrLog("%s: couldn't make a TCurve copy of Cash zero curve.\n", routine);
    return result;
}

// With no deposits the input curve is copied before any check, so the day count is not examined in
// that case. The caller owns the result.
TCurve *ZelcdsZCCash(const TCurve *zeroCurve, const TDate *dates, const double *rates, int nDates,
                     int dayCountConv) {
    static const char routine[] = "ZelcdsZCCash";
    TCurve *result = nullptr;
    if (nDates == 0)
        result = ZelcdsCopyCurve(zeroCurve);
    else if (CheckZCCashInputs(zeroCurve, dates, rates, nDates, dayCountConv) == SUCCESS)
        result = buildCash(routine, zeroCurve, dates, rates, nDates, dayCountConv);
    if (result == nullptr) ZelcdsErrLogFailed(routine);
    return result;
}
