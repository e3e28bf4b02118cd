// zcurve.cpp -- the ZCurve working curve: points, interpolation, present
// values, and the bootstrap step that fits one point to a priced cash-flow list.
//
// Stored discount factors are the point of the record: flows that land on a
// point are valued from them, never re-derived.  Interpolation of rates lives
// here; the continuous view the CDS model uses lives in tcurve.
#include "nurv/zcurve.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "nurv/rateconv.h"
#include "nurv/rootfind.h"

static const int kGrowth = 32;
static const double kDuplicateRateTolerance = 1e-7;

namespace {

// The parallel arrays of a curve's points.
struct Arrays {
    double *rates, *discounts, *rateDiscounts;
    TDate *dates;
    unsigned char *ofRate;
};

}  // namespace

// Room for n points in two zeroed allocations, one headed by the rates and one
// by the dates: few calls to the heap, and each stays a small request for the
// curves a build makes (a large one costs the heap a consolidation).
static bool allocateArrays(int n, Arrays *a) {
    const uint64_t count = static_cast<uint64_t>(n);
    ZelcdsSafePtr<double> doubles(ZelcdsNewZeroed<double>(3 * count));
    if (!doubles) return false;
    unsigned char *rest = ZelcdsNewZeroed<unsigned char>(count * (sizeof(TDate) + 1));
    if (rest == nullptr) return false;
    a->rates = doubles.release();
    a->discounts = a->rates + n;
    a->rateDiscounts = a->discounts + n;
    a->dates = reinterpret_cast<TDate *>(rest);
    a->ofRate = rest + count * sizeof(TDate);
    return true;
}

static void freeArrays(ZCurve *zc) {
    ZelcdsFreeSafe(zc->fRates);
    ZelcdsFreeSafe(zc->fDates);
}

static void adoptArrays(ZCurve *zc, const Arrays &a) {
    zc->fRates = a.rates;
    zc->fDiscounts = a.discounts;
    zc->fRateDiscounts = a.rateDiscounts;
    zc->fDates = a.dates;
    zc->fDiscountOfRate = a.ofRate;
}

ZCurve *ZelcdsZCMake(TDate valueDate, int numAlloc, int basis, int dayCountConv) {
    if (numAlloc <= 0 || basis < 1 || basis > 5001 || !ZelcdsIsCurveDayCount(dayCountConv)) {
        ZelcdsErrLog("ZelcdsZCMake: bad input: n:%d  basis:%ld  dayCountConv:%s\n", numAlloc,
                     (long)basis, ZelcdsFormatDayCountConv(dayCountConv));
        return nullptr;
    }
    ZelcdsZCurvePtr zc(ZelcdsNewZeroed<ZCurve>());
    Arrays arrays;
    if (!zc || !allocateArrays(numAlloc, &arrays)) {
        ZelcdsErrLog("ZelcdsZCMake: out of memory\n");
        return nullptr;
    }
    adoptArrays(zc.get(), arrays);
    zc->fValueDate = valueDate;
    zc->fNumAlloc = numAlloc;
    zc->fRateBasis = basis;
    zc->fDayCount = dayCountConv;
    return zc.release();
}

void ZelcdsFreeZCurve(ZCurve *zc) {
    if (zc == nullptr) return;
    freeArrays(zc);
    ZelcdsFreeSafe(zc);
}

ZCurve *ZelcdsZCFromTCurve(const TCurve *curve) {
    static const char routine[] = "ZelcdsZCFromTCurve";
    if (curve == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return nullptr;
    }
    ZelcdsZCurvePtr zc(ZelcdsZCMake(curve->fValueDate, curve->fNumItems + kGrowth,
                                    (int)curve->fRateBasis, curve->fDayCount));
    if (!zc) return ZelcdsErrLogFailedNull(routine);
    for (int i = 0; i < curve->fNumItems; ++i)
        if (ZelcdsZCAddRate(zc.get(), curve->fArray[i].fDate, curve->fArray[i].fRate) != SUCCESS) {
            ZelcdsErrLog("%s: couldn't add rate\n", routine);
            return nullptr;
        }
    return zc.release();
}

TCurve *ZelcdsZCToTCurve(const ZCurve *zc) {
    static const char routine[] = "ZelcdsZCToTCurve";
    if (zc == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return nullptr;
    }
    TCurve *curve = ZelcdsMakeTCurve(zc->fValueDate, zc->fDates, zc->fRates, zc->fNumItems,
                                     zc->fRateBasis, zc->fDayCount);
    if (curve == nullptr) ZelcdsErrLog("%s: couldn't make TCurve copy of zero curve\n", routine);
    return curve;
}

// Annual ACT/365F and ACT/360 curves take the power formula directly, which
// can neither fail nor log; false where it does not apply.  A rate of exactly
// -1 goes the general way, which refuses it instead of giving inf.
static bool powerDiscount(const ZCurve *zc, TDate date, double rate, double *discount) {
    if (zc->fRateBasis == RATE_BASIS_ANNUAL && rate > -1.0 && date >= zc->fValueDate &&
        (zc->fDayCount == DCC_ACTUAL_365F || zc->fDayCount == DCC_ACTUAL_360)) {
        double daysInYear = zc->fDayCount == DCC_ACTUAL_365F ? 365.0 : 360.0;
        *discount = std::pow(1.0 + rate, (zc->fValueDate - date) / daysInYear);
        return true;
    }
    return false;
}

int ZelcdsZCComputeDiscount(const ZCurve *zc, TDate date, double rate, double *discount) {
    static const char routine[] = "ZelcdsZCComputeDiscount";
    if (zc == nullptr || discount == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (powerDiscount(zc, date, rate, discount)) return SUCCESS;
    if (ZelcdsRateToDiscount(rate, zc->fValueDate, date, zc->fDayCount, zc->fRateBasis, discount) !=
        SUCCESS) {
        ZelcdsErrLog("%s: couldn't calculate discount\n", routine);
        return FAILURE;
    }
    return SUCCESS;
}

int ZelcdsZCFindDateClosest(const ZCurve *zc, TDate date) {
    if (zc == nullptr || zc->fNumItems <= 0) return -1;
    int lo, hi;
    if (ZelcdsBSearchLongFast((double)date, zc->fDates, (int)sizeof(TDate), zc->fNumItems, &lo,
                              &hi) != SUCCESS) {
        ZelcdsErrLog("ZelcdsZCFindDateClosest: bSearch failed\n");
        return -1;
    }
    long distLo = std::labs((long)date - zc->fDates[lo]);
    long distHi = std::labs((long)date - zc->fDates[hi]);
    return distHi < distLo ? hi : lo;
}

// The dates are strictly increasing, so the closest date is the date itself or
// not the date at all.
int ZelcdsZCIndexOfDate(const ZCurve *zc, TDate date) {
    if (zc == nullptr || zc->fNumItems <= 0) return -1;
    const TDate *begin = zc->fDates, *end = zc->fDates + zc->fNumItems;
    const TDate *at = std::lower_bound(begin, end, date);
    return at != end && *at == date ? static_cast<int>(at - zc->fDates) : -1;
}

// Room for one more point: the arrays grow by a fixed step, contents kept.
static int growIfFull(const char *routine, ZCurve *zc) {
    if (zc->fNumItems < zc->fNumAlloc) return SUCCESS;
    int newAlloc = zc->fNumItems + kGrowth;
    Arrays grown;
    if (!allocateArrays(newAlloc, &grown)) {
        ZelcdsErrLog("%s: out of memory\n", routine);
        return FAILURE;
    }
    size_t n = (size_t)zc->fNumItems;
    if (n > 0) {
        std::memcpy(grown.rates, zc->fRates, n * sizeof(double));
        std::memcpy(grown.discounts, zc->fDiscounts, n * sizeof(double));
        std::memcpy(grown.rateDiscounts, zc->fRateDiscounts, n * sizeof(double));
        std::memcpy(grown.dates, zc->fDates, n * sizeof(TDate));
        std::memcpy(grown.ofRate, zc->fDiscountOfRate, n);
    }
    freeArrays(zc);
    adoptArrays(zc, grown);
    zc->fNumAlloc = newAlloc;
    return SUCCESS;
}

// ZelcdsZCAddRateAndDiscount, with the discount factor of the rate where it is
// known (rateDiscount may be null).
static int addPoint(ZCurve *zc, TDate date, double rate, double discount,
                    const double *rateDiscount) {
    static const char routine[] = "ZelcdsZCAddRateAndDiscount";
    if (zc == nullptr) return ZelcdsErrLogNullInputs(routine);

    // A point after the last is the common case; any other goes where the
    // search for its date ends.
    int n = zc->fNumItems;
    int pos = n;
    if (n > 0 && zc->fDates[n - 1] >= date) {
        pos = static_cast<int>(std::lower_bound(zc->fDates, zc->fDates + n, date) - zc->fDates);
        if (zc->fDates[pos] == date) {
            const int existing = pos;
            // Two instruments on one date must agree on its rate.
            if (std::fabs(rate - zc->fRates[existing]) < kDuplicateRateTolerance) return SUCCESS;
            ZelcdsErrLog(
                "%s: Date %s (rate:%6.4f%%) already in curve at index %d\n (rate:%6.4f%%)\n",
                routine, ZelcdsFormatDate(date), rate * 100, existing, zc->fRates[existing] * 100);
            return ZelcdsErrLogFailed(routine);
        }
    }
    if (growIfFull(routine, zc) != SUCCESS) return ZelcdsErrLogFailed(routine);

    int moved = n - pos;
    if (moved > 0) {
        std::memmove(zc->fRates + pos + 1, zc->fRates + pos, (size_t)moved * sizeof(double));
        std::memmove(zc->fDates + pos + 1, zc->fDates + pos, (size_t)moved * sizeof(TDate));
        std::memmove(zc->fDiscounts + pos + 1, zc->fDiscounts + pos,
                     (size_t)moved * sizeof(double));
        std::memmove(zc->fRateDiscounts + pos + 1, zc->fRateDiscounts + pos,
                     (size_t)moved * sizeof(double));
        std::memmove(zc->fDiscountOfRate + pos + 1, zc->fDiscountOfRate + pos, (size_t)moved);
    }
    zc->fRates[pos] = rate;
    zc->fDates[pos] = date;
    zc->fDiscounts[pos] = discount;
    zc->fRateDiscounts[pos] = rateDiscount != nullptr ? *rateDiscount : 0.0;
    zc->fDiscountOfRate[pos] = rateDiscount != nullptr ? 1 : 0;
    zc->fNumItems = n + 1;
    return SUCCESS;
}

int ZelcdsZCAddRateAndDiscount(ZCurve *zc, TDate date, double rate, double discount) {
    return addPoint(zc, date, rate, discount, nullptr);
}

// Sets point i's rate and the discount computed from it.
static int setPointRate(ZCurve *zc, int i, double rate) {
    zc->fRates[i] = rate;
    const bool ok = ZelcdsZCComputeDiscount(zc, zc->fDates[i], rate, &zc->fDiscounts[i]) == SUCCESS;
    zc->fRateDiscounts[i] = zc->fDiscounts[i];
    zc->fDiscountOfRate[i] = ok ? 1 : 0;
    return ok ? SUCCESS : FAILURE;
}

// The discount factor at point i, as ZelcdsZCComputeDiscount gives it from the point's rate.
static int pointDiscount(const ZCurve *zc, int i, double *discount) {
    if (zc->fDiscountOfRate[i]) {
        *discount = zc->fRateDiscounts[i];
        return SUCCESS;
    }
    return ZelcdsZCComputeDiscount(zc, zc->fDates[i], zc->fRates[i], discount);
}

int ZelcdsZCAddRate(ZCurve *zc, TDate date, double rate) {
    static const char routine[] = "ZelcdsZCAddRate";
    if (zc == nullptr) return ZelcdsErrLogNullInputs(routine);
    double discount;
    if (ZelcdsZCComputeDiscount(zc, date, rate, &discount) != SUCCESS ||
        addPoint(zc, date, rate, discount, &discount) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsZCAddDiscountFactor(ZCurve *zc, TDate date, double discount) {
    static const char routine[] = "ZelcdsZCAddDiscountFactor";
    if (zc == nullptr) return ZelcdsErrLogNullInputs(routine);
    double rate;
    if (ZelcdsDiscountToRate(discount, zc->fValueDate, date, zc->fDayCount, zc->fRateBasis,
                             &rate) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    // The rate rarely gives back the discount factor bit for bit, and flat-forward
    // interpolation against the point reads the rate's: worked out once, here.
    double ofRate;
    const bool known = powerDiscount(zc, date, rate, &ofRate);
    if (addPoint(zc, date, rate, discount, known ? &ofRate : nullptr) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

int ZelcdsZCAddGenRate(ZCurve *zc, TDate date, double rate, int basis, int dayCountConv) {
    static const char routine[] = "ZelcdsZCAddGenRate";
    if (zc == nullptr) return ZelcdsErrLogNullInputs(routine);
    int status;
    if (basis == zc->fRateBasis && dayCountConv == zc->fDayCount) {
        status = ZelcdsZCAddRate(zc, date, rate);
    } else {
        double discount;
        status = ZelcdsRateToDiscount(rate, zc->fValueDate, date, dayCountConv, basis, &discount);
        if (status == SUCCESS) status = ZelcdsZCAddDiscountFactor(zc, date, discount);
    }
    return status == SUCCESS ? SUCCESS : ZelcdsErrLogFailed(routine);
}

// The points ZelcdsBSearchLongFast places date between, on a curve of at least
// one point: their dates strictly increase, so the last point on or before
// date is followed by the first after it.
static void bracket(const ZCurve *zc, TDate date, int *lo, int *hi) {
    const int n = zc->fNumItems;
    if (n == 1) {
        *lo = *hi = 0;
    } else if (date <= zc->fDates[0]) {
        *lo = 0;
        *hi = 1;
    } else if (date >= zc->fDates[n - 1]) {
        *lo = n - 2;
        *hi = n - 1;
    } else {
        *hi = static_cast<int>(std::upper_bound(zc->fDates, zc->fDates + n, date) - zc->fDates);
        *lo = *hi - 1;
    }
}

int ZelcdsZCInterpolate(const ZCurve *zc, TDate date, int interpType, double *rate) {
    static const char routine[] = "ZelcdsZCInterpolate";
    if (zc == nullptr || rate == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (zc->fNumItems <= 0) {
        ZelcdsErrLog("%s: No points in zero curve.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    if (date <= zc->fDates[0]) {
        *rate = zc->fRates[0];
        return SUCCESS;
    }
    if (date == zc->fValueDate) date = zc->fValueDate + 1;  // no rate is defined over zero time

    int lo, hi;
    bracket(zc, date, &lo, &hi);
    if (zc->fDates[lo] == date) {
        *rate = zc->fRates[lo];
        return SUCCESS;
    }
    if (zc->fDates[hi] == date) {
        *rate = zc->fRates[hi];
        return SUCCESS;
    }
    if (!ZelcdsIsCalendarDayCount(zc->fDayCount))
        ZelcdsDayCountToMetricFunc(
            zc->fDayCount);  // logs the unknown convention; days stay calendar days

    TDate dLo = zc->fDates[lo], dHi = zc->fDates[hi];
    if (interpType == LINEAR_INTERP) {
        if (dHi == dLo)
            *rate = zc->fRates[lo];
        else
            *rate = zc->fRates[lo] + (zc->fRates[hi] - zc->fRates[lo]) / (dHi - dLo) * (date - dLo);
        return SUCCESS;
    }
    if (interpType != FLAT_FORWARDS_INTERP) {
        ZelcdsErrLog("%s: Bad interpolation type (%ld).\n", routine, (long)interpType);
        return ZelcdsErrLogFailed(routine);
    }
    double discLo, discHi;
    if (pointDiscount(zc, lo, &discLo) != SUCCESS || pointDiscount(zc, hi, &discHi) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    if (discLo == 0.0) {
        ZelcdsErrLog("%s: zero discount factor.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    // A one-point bracket has no forward rate to continue: the discount factor stays put.
    double discount = dHi == dLo
                          ? discLo
                          : discLo * std::pow(discHi / discLo, (double)(date - dLo) / (dHi - dLo));
    if (ZelcdsDiscountToRate(discount, zc->fValueDate, date, zc->fDayCount, zc->fRateBasis, rate) !=
        SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

// ZelcdsZCDiscountFactor, giving the interpolated rate as well.
static int discountFactor(const ZCurve *zc, TDate date, int interpType, double *rate,
                          double *discount) {
    static const char routine[] = "ZelcdsZCDiscountFactor";
    *rate = 0.0;
    if (ZelcdsZCInterpolate(zc, date, interpType, rate) != SUCCESS ||
        ZelcdsZCComputeDiscount(zc, date, *rate, discount) != SUCCESS) {
        ZelcdsErrLog("%s: Failed at %s, rate=%f.\n", routine, ZelcdsFormatDate(date), *rate);
        return FAILURE;
    }
    return SUCCESS;
}

int ZelcdsZCDiscountFactor(const ZCurve *zc, TDate date, int interpType, double *discount) {
    if (zc == nullptr || discount == nullptr)
        return ZelcdsErrLogNullInputs("ZelcdsZCDiscountFactor");
    double rate;
    return discountFactor(zc, date, interpType, &rate, discount);
}

int ZelcdsZCPresentValue(const ZCurve *zc, double amount, TDate date, int interpType, double *pv) {
    static const char routine[] = "ZelcdsZCPresentValue";
    if (zc == nullptr || pv == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (date == zc->fValueDate) {
        *pv = amount;
        return SUCCESS;
    }
    double discount;
    if (ZelcdsZCDiscountFactor(zc, date, interpType, &discount) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *pv = amount * discount;
    return SUCCESS;
}

namespace {

// What fitting a list learnt of its flows off the curve's points: each one's
// interpolated rate and the discount factor of that rate.  Giving a flow its
// point later reads the same, as long as the points that bracket it are as
// they were; interpolation logs nothing on a calendar day count, so skipping
// it loses no message.
struct FlowMemo {
    static const int kMaxFlows = 64;  // a swap's coupons; longer lists go without
    bool usable = false;
    unsigned char known[kMaxFlows];
    double rate[kMaxFlows], discount[kMaxFlows];

    void start(const ZCurve *zc, int numFlows) {
        usable = ZelcdsIsCalendarDayCount(zc->fDayCount) && numFlows <= kMaxFlows;
        if (usable) forget(0, numFlows);
    }
    void forget(int from, int to) {
        if (to > from) std::memset(known + from, 0, static_cast<size_t>(to - from));
    }
};

}  // namespace

// ZelcdsZelcdsZCPresentValueCFL, noting in memo (may be null) each flow it interpolated.
static int presentValueCFL(const ZCurve *zc, const TCashFlowList *cfl, int iLo, int iHi,
                           int interpType, double *pv, FlowMemo *memo) {
    static const char routine[] = "ZelcdsZelcdsZCPresentValueCFL";
    if (zc == nullptr || cfl == nullptr || pv == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (iHi < iLo) {
        ZelcdsErrLog("%s: iLo(%d) > iHi(%d)\n", routine, iLo, iHi);
        return ZelcdsErrLogFailed(routine);
    }
    if (iHi >= cfl->fNumItems) {
        ZelcdsErrLog("%s: cfl->fNumItems(%d) <= iHi(%d)\n", routine, cfl->fNumItems, iHi);
        return ZelcdsErrLogFailed(routine);
    }
    if (!ZELCDS_REQUIRE(iLo >= 0)) return ZelcdsErrLogFailed(routine);

    // Flows and points both ascend, so one forward walk finds every flow that sits on a point.
    double sum = 0.0;
    int j = 0;
    for (int i = iLo; i <= iHi; ++i) {
        TDate date = cfl->fArray[i].fDate;
        while (j < zc->fNumItems && zc->fDates[j] < date) ++j;
        double discount;
        if (j < zc->fNumItems && zc->fDates[j] == date) {
            discount = zc->fDiscounts[j];
        } else if (date == zc->fValueDate) {
            discount = 1.0;
        } else {
            double rate;
            if (discountFactor(zc, date, interpType, &rate, &discount) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            if (memo != nullptr) {
                memo->known[i] = 1;
                memo->rate[i] = rate;
                memo->discount[i] = discount;
            }
        }
        sum += cfl->fArray[i].fAmount * discount;
    }
    *pv = sum;
    return SUCCESS;
}

int ZelcdsZelcdsZCPresentValueCFL(const ZCurve *zc, const TCashFlowList *cfl, int iLo, int iHi,
                                  int interpType, double *pv) {
    return presentValueCFL(zc, cfl, iLo, iHi, interpType, pv, nullptr);
}

// What the root search varies: one point's rate, to price the flows from `first` on.
typedef struct {
    ZCurve *zc;
    const TCashFlowList *cfl;
    int first;  // first flow beyond the curve as it was
    int point;  // index of the point being solved for
    int interpType;
    double target;   // price less the value of the flows already covered
    FlowMemo *memo;  // may be null; holds the flows of the last evaluation
    bool evaluated;  // the last evaluation succeeded, at lastRate
    double lastRate;
} TZCObjectiveData;

int ZelcdsObjFunctionRate(double rate, void *context, double *value) {
    static const char routine[] = "ZelcdsObjFunctionRate";
    TZCObjectiveData *data = static_cast<TZCObjectiveData *>(context);
    if (data == nullptr || value == nullptr) return ZelcdsErrLogNullInputs(routine);
    data->evaluated = false;
    if (std::fabs(rate) >= 10000.0) {
        ZelcdsErrLog("%s: Rate guess out of limits.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    ZCurve *zc = data->zc;
    if (data->memo != nullptr) data->memo->forget(data->first, data->cfl->fNumItems);
    double pv;
    if (setPointRate(zc, data->point, rate) != SUCCESS ||
        presentValueCFL(zc, data->cfl, data->first, data->cfl->fNumItems - 1, data->interpType, &pv,
                        data->memo) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    *value = data->target - pv;
    data->evaluated = true;
    data->lastRate = rate;
    return SUCCESS;
}

static bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

static int addCFLPoints(ZCurve *zc, const TCashFlowList *cfl, TDate afterDate, int interpType,
                        const FlowMemo *memo, int memoFrom, int memoTo);

// Adds the point at dateToAdd that prices the list at price; logs why it cannot.
// memo (may be null) keeps the interpolated flows before *first, the first
// flow beyond the curve as it was.
static int fitCashFlowList(const char *routine, ZCurve *zc, const TCashFlowList *cfl, double price,
                           TDate dateToAdd, FlowMemo *memo, int *firstBeyond) {
    int n = zc->fNumItems;
    int numFlows = cfl->fNumItems;
    if (n > 0 && zc->fDates[n - 1] >= dateToAdd) {
        ZelcdsErrLog("%s: date to add already covered.\n", routine);
        return FAILURE;
    }
    if (numFlows <= 0 || (n > 0 && cfl->fArray[numFlows - 1].fDate < zc->fDates[n - 1])) {
        ZelcdsErrLog("%s: no cash flows in list beyond ZeroCurve.  Therefore, nothing to add.\n",
                     routine);
        return FAILURE;
    }
    if (memo != nullptr) {
        memo->start(zc, numFlows);
        if (!memo->usable) memo = nullptr;
    }

    int first = 0;
    if (n > 0)
        while (first < numFlows && cfl->fArray[first].fDate <= zc->fDates[n - 1]) ++first;
    *firstBeyond = first;
    double covered = 0.0;
    if (first > 0 &&
        presentValueCFL(zc, cfl, 0, first - 1, FLAT_FORWARDS_INTERP, &covered, memo) != SUCCESS)
        return FAILURE;
    int interpType = n > 0 ? FLAT_FORWARDS_INTERP : LINEAR_INTERP;

    // The flows beyond are known from the search's last evaluation if it was at the solution.
    const FlowMemo *beyond = nullptr;
    if (first == numFlows - 1 && cfl->fArray[first].fDate == dateToAdd) {
        // One flow left: its discount factor follows directly.
        double amount = cfl->fArray[first].fAmount;
        double remaining = price - covered;
        if (std::fabs(amount) < ZELCDS_RATE_EPSILON || std::fabs(remaining) < ZELCDS_RATE_EPSILON) {
            ZelcdsErrLog("%s: Last cash flow has zero value.\n", routine);
            return FAILURE;
        }
        if (ZelcdsZCAddDiscountFactor(zc, dateToAdd, remaining / amount) != SUCCESS) return FAILURE;
    } else {
        double guess = 0.06;
        if (n > 0 && ZelcdsZCInterpolate(zc, dateToAdd, LINEAR_INTERP, &guess) != SUCCESS)
            guess = 0.06;
        guess = guess < 0.01 ? 0.01 : (guess > 1.0 ? 1.0 : guess);
        if (ZelcdsZCAddRate(zc, dateToAdd, guess) != SUCCESS) return FAILURE;
        TZCObjectiveData data = {zc,   cfl,   first, zc->fNumItems - 1, interpType, price - covered,
                                 memo, false, 0.0};
        double solution;
        if (ZelcdsRootFindBrent(ZelcdsObjFunctionRate, &data, -10000.0, 10000.0, 50, guess, 1e-8,
                                0.0, DBL_MAX, 1e-10, &solution) != SUCCESS)
            return FAILURE;
        // The finder's last evaluation was at the solution; restate it so the pair stays consistent.
        if (setPointRate(zc, data.point, solution) != SUCCESS) return FAILURE;
        if (data.evaluated && sameBits(data.lastRate, solution)) beyond = memo;
    }
    if (first < numFlows && addCFLPoints(zc, cfl, cfl->fArray[first].fDate - 1, interpType, beyond,
                                         first, numFlows) != SUCCESS)
        return FAILURE;
    return SUCCESS;
}

static int addCashFlowList(ZCurve *zc, const TCashFlowList *cfl, double price, TDate dateToAdd,
                           FlowMemo *memo, int *first) {
    static const char routine[] = "ZelcdsZCAddCashFlowList";
    if (zc == nullptr || cfl == nullptr) return ZelcdsErrLogNullInputs(routine);
    TDate lastFlowDate = cfl->fNumItems > 0 ? cfl->fArray[cfl->fNumItems - 1].fDate : 0;
    if (dateToAdd == 0) dateToAdd = lastFlowDate;
    if (fitCashFlowList(routine, zc, cfl, price, dateToAdd, memo, first) != SUCCESS) {
        ZelcdsErrLog("%s: Failed for CFL maturing %s.\n", routine, ZelcdsFormatDate(lastFlowDate));
        return FAILURE;
    }
    return SUCCESS;
}

int ZelcdsZCAddCashFlowList(ZCurve *zc, const TCashFlowList *cfl, double price, TDate dateToAdd) {
    int first;
    return addCashFlowList(zc, cfl, price, dateToAdd, nullptr, &first);
}

// The points the fit added all lie beyond the flows before the first one beyond
// the curve, so what it interpolated of those still holds.
int ZelcdsZCAddCashFlowListWithPoints(ZCurve *zc, const TCashFlowList *cfl, double price,
                                      TDate dateToAdd) {
    FlowMemo memo;
    int first = 0;
    if (addCashFlowList(zc, cfl, price, dateToAdd, &memo, &first) != SUCCESS) return FAILURE;
    return addCFLPoints(zc, cfl, 0, FLAT_FORWARDS_INTERP, memo.usable ? &memo : nullptr, 0, first);
}

int ZelcdsZCAddCFLPoints(ZCurve *zc, const TCashFlowList *cfl, TDate afterDate, int interpType) {
    return addCFLPoints(zc, cfl, afterDate, interpType, nullptr, 0, 0);
}

// ZelcdsZCAddCFLPoints, taking the flows from memoFrom to memoTo that memo
// (may be null) knows from it instead of interpolating them again.
static int addCFLPoints(ZCurve *zc, const TCashFlowList *cfl, TDate afterDate, int interpType,
                        const FlowMemo *memo, int memoFrom, int memoTo) {
    static const char routine[] = "ZelcdsZCAddCFLPoints";
    if (zc == nullptr || cfl == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (cfl->fNumItems <= 0) return SUCCESS;

    // Rates are all read off the curve as it stands before any point is added;
    // a swap's coupons fit on the stack.
    struct NewPoint {
        TDate date;
        double rate, discount;
        bool known;  // discount is the rate's
    };
    std::array<NewPoint, 64> onStack;
    ZelcdsSafePtr<NewPoint> onHeap;
    NewPoint *points = onStack.data();
    if (cfl->fNumItems > static_cast<int>(onStack.size())) {
        onHeap.reset(ZelcdsNewZeroed<NewPoint>(static_cast<uint64_t>(cfl->fNumItems)));
        if (!onHeap) return ZelcdsErrLogFailed(routine);
        points = onHeap.get();
    }
    // Flows usually ascend, so a walk along the points finds those they sit
    // on; it starts again wherever they step back.
    int count = 0;
    int j = 0;
    TDate walked = std::numeric_limits<TDate>::min();
    for (int i = 0; i < cfl->fNumItems; ++i) {
        TDate date = cfl->fArray[i].fDate;
        if (date <= afterDate) continue;
        if (date < walked) j = 0;
        walked = date;
        while (j < zc->fNumItems && zc->fDates[j] < date) ++j;
        if (j < zc->fNumItems && zc->fDates[j] == date) continue;
        NewPoint &p = points[count];
        p.known = memo != nullptr && i >= memoFrom && i < memoTo && memo->known[i];
        if (p.known) {
            p.rate = memo->rate[i];
            p.discount = memo->discount[i];
        } else if (ZelcdsZCInterpolate(zc, date, interpType, &p.rate) != SUCCESS) {
            return ZelcdsErrLogFailed(routine);
        }
        if (p.rate < 0.0) continue;
        p.date = date;
        ++count;
    }
    for (int k = count - 1; k >= 0; --k) {
        const NewPoint &p = points[k];
        const int status = p.known ? addPoint(zc, p.date, p.rate, p.discount, &p.discount)
                                   : ZelcdsZCAddRate(zc, p.date, p.rate);
        if (status != SUCCESS) {
            if (p.known) ZelcdsErrLogFailed("ZelcdsZCAddRate");
            return ZelcdsErrLogFailed(routine);
        }
    }
    return SUCCESS;
}
