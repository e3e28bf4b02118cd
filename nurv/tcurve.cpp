// tcurve.cpp -- TCurve construction, validation, copy and release, and the
// continuous zero-rate view the CDS model reads every curve through.
//
// The lookups are the hot path of every valuation: they allocate nothing, log
// nothing on success and convert only the one or two points they use.
#include "nurv/tcurve.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rootfind.h"

// Failure value of the lookups below. Zero and negative rates are legitimate results, so no
// ordinary number could mark an error. Test for it with std::isnan, because NaN compares unequal
// even to itself.
static const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Allocates a curve whose fNumItems is already numPts although its points are still blank, so the
// caller must fill each one before the dates ascend as lookups need. Zero points is accepted and
// leaves fArray null.
TCurve *ZelcdsNewTCurve(TDate valueDate, int numPts, double basis, int dayCount) {
    static const char routine[] = "ZelcdsNewTCurve";
    if (numPts < 0) {
        ZelcdsErrLog("%s: Attempt to create curve with %d points.\n", routine, numPts);
        return ZelcdsErrLogFailedNull(routine);
    }
    if (basis < RATE_BASIS_DISCOUNT_FACTOR) {
        ZelcdsErrLog("%s: Attempt to create curve with basis %f.\n", routine, basis);
        return ZelcdsErrLogFailedNull(routine);
    }
    // The guard frees the record if the array allocation below fails; release() at the end passes
    // ownership to the caller.
    ZelcdsCurvePtr curve(ZelcdsNewZeroed<TCurve>());
    if (!curve) return ZelcdsErrLogFailedNull(routine);
    if (numPts > 0) {
        curve->fArray = ZelcdsNewZeroed<TDatedRate>(static_cast<uint64_t>(numPts));
        if (curve->fArray == nullptr) return ZelcdsErrLogFailedNull(routine);
    }
    curve->fNumItems = numPts;
    curve->fValueDate = valueDate;
    curve->fRateBasis = basis;
    curve->fDayCount = dayCount;
    return curve.release();
}

// The array goes first because its pointer is stored in the record. Null is accepted, so failure
// paths need no test of their own.
void ZelcdsFreeCurve(TCurve *curve) {
    if (curve == nullptr) return;
    ZelcdsFreeSafe(curve->fArray);
    ZelcdsFreeSafe(curve);
}

// Needs i >= 1, since it reads point i - 1. Messages count points from one: i = 1 reports date 1
// against date 2.
static void logDateOrder(const char *routine, const TCurve *curve, int i, const char *suffix) {
    ZelcdsErrLog("%s: Date %d (%s) >= date %d (%s) in %s.\n", routine, i,
                 ZelcdsFormatDate(curve->fArray[i - 1].fDate), i + 1,
                 ZelcdsFormatDate(curve->fArray[i].fDate), suffix);
}

// Checks the order of the dates but neither the rates nor the day count; ZelcdsMakeTCurve adds
// those tests on top. The caller owns the result.
TCurve *ZelcdsMakeTCurveNoRateCheck(TDate valueDate, const TDate *dates, const double *rates,
                                    int numPts, double basis, int dayCount) {
    static const char routine[] = "ZelcdsMakeTCurveNoRateCheck";
    if (numPts > 0 && (dates == nullptr || rates == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    ZelcdsCurvePtr curve(ZelcdsNewTCurve(valueDate, numPts, basis, dayCount));
    if (!curve) return ZelcdsErrLogFailedNull(routine);
    // Stops at the first zero date, so later entries are ignored, even misordered ones. With dates
    // 100, 200, 0, 50 and numPts 4, the curve has two points in an array of four slots. Equal
    // neighbours are rejected as well as descending ones.
    for (int i = 0; i < numPts; ++i) {
        if (dates[i] == 0) {
            // A zero date terminates the input; the array keeps its spare slots.
            curve->fNumItems = i;
            break;
        }
        curve->fArray[i].fDate = dates[i];
        curve->fArray[i].fRate = rates[i];
        if (i > 0 && dates[i] <= dates[i - 1]) {
            logDateOrder(routine, curve.get(), i, "TCurve");
            return ZelcdsErrLogFailedNull(routine);
        }
    }
    // A zero in the first position leaves an allocated array with no points; dropping it keeps the
    // rule that an empty curve has a null fArray.
    if (curve->fNumItems == 0) {
        ZelcdsFreeSafe(curve->fArray);
        curve->fArray = nullptr;
    }
    return curve.release();
}

// The rate test of one point: true when its rate gives a positive discount factor.
static bool pointRateIsValid(const char *routine, const TCurve *curve, int i) {
    double rate = curve->fArray[i].fRate;
    double basis = curve->fRateBasis;
    // The cast truncates toward zero, so a fractional basis is matched by its whole part, while
    // the last test below uses the untruncated value.
    long row = (long)basis;
    // The discount factor is exp(-rate * t), which is positive for negative rates too.
    if (row == RATE_BASIS_CONTINUOUS) return true;
    if (row == RATE_BASIS_DISCOUNT_FACTOR) {
        if (rate > 0.0) return true;
        ZelcdsErrLog("%s: Discount factor (%f) must be > 0.0.\n", routine, rate);
        return false;
    }
    if (row == RATE_BASIS_SIMPLE || row == RATE_BASIS_DISCOUNT_RATE) {
        double t;
        TDate date = curve->fArray[i].fDate;
        // A year fraction that cannot be computed counts as a bad point.
        if (ZelcdsDayCountFraction(curve->fValueDate, date, curve->fDayCount, &t) != SUCCESS)
            return false;
        // The simple factor is 1 / (1 + rate * t), so the product must stay above -1: a rate of
        // -0.6 over 2 years gives -1.2 and is refused.
        if (row == RATE_BASIS_SIMPLE) {
            if (rate * t > -1.0) return true;
            ZelcdsErrLog("%s: Simple Rate (%f) * Year Fraction (%f) must be > -1.0.\n", routine,
                         rate, t);
        } else {
            // Here the factor is 1 - rate * t. A rate of 0.5 over 2 years would make it exactly
            // zero, hence the strict comparison.
            if (rate * t < 1.0) return true;
            ZelcdsErrLog("%s: Discount Rate (%f) * Year Fraction (%f) must be < 1.0.\n", routine,
                         rate, t);
        }
        return false;
    }
    // Compounding basis times a year needs 1 + rate / basis > 0. With basis 4, a rate of -5 gives
    // 1 - 1.25 = -0.25 and fails.
    if (rate > -basis) return true;
    ZelcdsErrLog("%s: Rate (%f) must be greater than -basis (%f).\n", routine, rate, basis);
    return false;
}

TCurve *ZelcdsMakeTCurve(TDate valueDate, const TDate *dates, const double *rates, int numPts,
                         double basis, int dayCount) {
    static const char routine[] = "ZelcdsMakeTCurve";
    // A misordered date already ends the build inside this call, at the first one found; bad rates
    // are instead collected by the loop below.
    ZelcdsCurvePtr curve(
        ZelcdsMakeTCurveNoRateCheck(valueDate, dates, rates, numPts, basis, dayCount));
    if (!curve) return ZelcdsErrLogFailedNull(routine);

    // Every check runs, so one call reports every bad point.
    bool ok = true;
    if (curve->fNumItems < 0) {
        ZelcdsErrLog("%s: %s with %d points received.\n", routine, "TCurve", curve->fNumItems);
        ok = false;
    }
    if (curve->fRateBasis < RATE_BASIS_DISCOUNT_FACTOR) {
        ZelcdsErrLog("%s: Attempt to create %s with basis %f.\n", routine, "TCurve",
                     curve->fRateBasis);
        ok = false;
    }
    // The builder stores the day count untested, so this is where an unsupported convention is
    // caught.
    if (!ZelcdsIsCurveDayCount(curve->fDayCount)) {
        ZelcdsErrLog("%s: Bad day count convention in %s.\n", routine, "TCurve");
        ok = false;
    }
    for (int i = 0; i < curve->fNumItems; ++i) {
        if (i > 0 && curve->fArray[i].fDate <= curve->fArray[i - 1].fDate) {
            logDateOrder(routine, curve.get(), i, "TCurve");
            ok = false;
        }
        // A bad point usually logs twice: the helper gives the failed condition, then this message
        // adds the point's one-based number and date.
        if (!pointRateIsValid(routine, curve.get(), i)) {
            ZelcdsErrLog("%s: Rate %d (%f) at %s in %s implies non-positive discount factor.\n",
                         routine, i + 1, curve->fArray[i].fRate,
                         ZelcdsFormatDate(curve->fArray[i].fDate), "TCurve");
            ok = false;
        }
    }
    if (!ok) return ZelcdsErrLogFailedNull(routine);
    return curve.release();
}

// Deep copy: the result has its own array, sized to fNumItems, so spare slots behind a
// zero-terminated input are not carried over.
TCurve *ZelcdsCopyCurve(const TCurve *curve) {
    static const char routine[] = "ZelcdsCopyCurve";
    if (curve == nullptr) {
        ZelcdsErrLog("%s: Cannot copy NULL TCurve.\n", routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    TCurve *copy =
        ZelcdsNewTCurve(curve->fValueDate, curve->fNumItems, curve->fRateBasis, curve->fDayCount);
    if (copy == nullptr) return ZelcdsErrLogFailedNull(routine);
    // An empty curve has null arrays, and memcpy must not be given null pointers even for zero
    // bytes.
    if (curve->fNumItems > 0)
        std::memcpy(copy->fArray, curve->fArray, (size_t)curve->fNumItems * sizeof(TDatedRate));
    return copy;
}

TDate *ZelcdsDatesFromCurve(const TCurve *curve) {
    static const char routine[] = "ZelcdsDatesFromCurve";
    if (curve == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return nullptr;
    }
    // An empty curve returns null without a message, whereas a null curve or a failed allocation
    // logs one. The return value alone does not tell these cases apart.
    if (curve->fNumItems <= 0 || curve->fArray == nullptr) return nullptr;
    TDate *dates = ZelcdsNewZeroed<TDate>(static_cast<uint64_t>(curve->fNumItems));
    if (dates == nullptr) {
        ZelcdsErrLog("%s Failed.\n", routine);
        return nullptr;
    }
    for (int i = 0; i < curve->fNumItems; ++i) dates[i] = curve->fArray[i].fDate;
    return dates;
}

// Point rate i as a continuous ACT/365F rate.  The two conventions of every
// curve the library builds are answered inline with the very arithmetic of
// ZelcdsConvertCompoundRate (factor 1, so bit-identical); the rest goes through it.
static int continuousRate(const TCurve *curve, int i, double *rate) {
    double r = curve->fArray[i].fRate;
    if (curve->fDayCount == DCC_ACTUAL_365F) {
        if (curve->fRateBasis == RATE_BASIS_CONTINUOUS) {
            *rate = r;
            return SUCCESS;
        }
        // The guard keeps log within its domain; a rate of -1 or lower falls through to the
        // general conversion. For example, 0.05 becomes ln 1.05, about 0.04879.
        if (curve->fRateBasis == RATE_BASIS_ANNUAL && 1.0 + r > 0.0) {
            *rate = std::log(1.0 + r);
            return SUCCESS;
        }
    }
    return ZelcdsConvertCompoundRate(r, curve->fRateBasis, curve->fDayCount, RATE_BASIS_CONTINUOUS,
                                     DCC_ACTUAL_365F, rate);
}

// r*t linear in t between points lo and hi (constant continuous forward rate).
static int zcInterpRate(const TCurve *curve, TDate date, int lo, int hi, double *rate) {
    static const char routine[] = "zcInterpRate";
    double r1, r2;
    // The date need not lie between lo and hi. With 2% at day 365 and 3% at day 730, r*t grows by
    // 0.04 a day, so day 1095 gives (7.3 + 29.2) / 1095, about 3.33%.
    if (continuousRate(curve, lo, &r1) != SUCCESS || continuousRate(curve, hi, &r2) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *rate = ZelcdsInterpolatedRate(curve, lo, hi, r1, r2, date);
    return SUCCESS;
}

double ZelcdsZeroRate(const TCurve *zeroCurve, TDate date) {
    static const char routine[] = "ZelcdsZeroRate";
    // The order matters: each test relies on the one before it, and || stops before a null curve
    // is dereferenced. An empty curve, though valid to build, has no rate and yields NaN.
    if (!ZELCDS_REQUIRE(zeroCurve != NULL) || !ZELCDS_REQUIRE(zeroCurve->fNumItems > 0) ||
        !ZELCDS_REQUIRE(zeroCurve->fArray != NULL)) {
        ZelcdsErrLogFailed(routine);
        return kNaN;
    }

    int n = zeroCurve->fNumItems;
    int exact, lower, upper;
    // Searches the dates in place: it starts at the first fDate and steps by a whole TDatedRate,
    // so no date array has to be copied out.
    if (ZelcdsBinarySearchLong(date, &zeroCurve->fArray[0].fDate, (int)sizeof(TDatedRate), n,
                               &exact, &lower, &upper) != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return kNaN;
    }

    double rate;
    int status;
    // A date on a point takes that point's rate, and one before the first point takes the first
    // rate unchanged. Past the end, the last two points are extended at their constant forward
    // rate, or a lone point's rate is held flat. ZelcdsPointRefAt makes the same choices and must
    // stay in step.
    if (exact >= 0)
        status = continuousRate(zeroCurve, exact, &rate);
    else if (lower < 0)
        status = continuousRate(zeroCurve, 0, &rate);
    else if (upper >= n)
        status = n == 1 ? continuousRate(zeroCurve, 0, &rate)
                        : zcInterpRate(zeroCurve, date, n - 2, n - 1, &rate);
    else
        status = zcInterpRate(zeroCurve, date, lower, upper, &rate);

    if (status != SUCCESS) {
        ZelcdsErrLogFailed(routine);
        return kNaN;
    }
    return rate;
}

double ZelcdsZeroDiscountFactor(const TCurve *zeroCurve, TDate date) {
    static const char routine[] = "ZelcdsZeroDiscountFactor";
    double rate = ZelcdsZeroRate(zeroCurve, date);
    if (std::isnan(rate)) {
        ZelcdsErrLogFailed(routine);
        return kNaN;
    }
    // A null curve has already returned as NaN, so this dereference is reached only with a real
    // one. On the value date the exponent is zero and the factor 1.
    return ZelcdsDiscountAtRate(zeroCurve->fValueDate, date, rate);
}

double ZelcdsForwardDiscountFactor(const TCurve *zeroCurve, TDate startDate, TDate endDate) {
    static const char routine[] = "ZelcdsForwardDiscountFactor";
    double start = ZelcdsZeroDiscountFactor(zeroCurve, startDate);
    // A failed start skips the second lookup and passes its NaN on, so one test covers both.
    double end = std::isnan(start) ? start : ZelcdsZeroDiscountFactor(zeroCurve, endDate);
    if (std::isnan(end)) {
        ZelcdsErrLogFailed(routine);
        return kNaN;
    }
    // Factors of 0.95 at the start and 0.90 at the end give about 0.947. The dates are not
    // required to be in order; swapping them gives the reciprocal.
    return end / start;
}
