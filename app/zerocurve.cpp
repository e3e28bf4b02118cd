// zerocurve.cpp -- the fifteen-instrument rates curve with the system's market
// conventions fixed in code, from maturity dates or from tenors.
//
// Thin drivers: dates and calendars come from the date layer, all curve work
// from ZelcdsBuildIRZeroCurve.  The conventions are parsed from their written
// forms at every call, so this file reads like the term sheet it encodes.
#include "app/zerocurve.h"

#include <cstdio>
#include <vector>

#include "app/runcontext.h"
#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/zcmoney.h"

static const char kInstrumentTypes[] = "MMMMMMSSSSSSSSS";
static const int kNumInstruments = sizeof(kInstrumentTypes) - 1;
static const int kLastUnadjusted = 6;  // deposits and the first swap pass as given
static const char kSpotLag[] = "2D";
static const char kMoneyMarketDcc[] = "Act/360";
static const char kFixedLegDcc[] = "30/360";
static const char kFixedLegInterval[] = "1Y";
static const char kFloatLegInterval[] = "6M";
static const char kHolidays[] = "None";
static const int kBadDay = ZELCDS_BAD_DAY_MODIFIED;

namespace {

struct Conventions {
    int mmDcc;
    int fixedDcc;
    int fixedFreq;
    int floatFreq;
};

bool readConventions(const char *label, Conventions *c) {
    return ZelcdsStringToDayCountConv(kMoneyMarketDcc, &c->mmDcc) == SUCCESS &&
           ZelcdsStringToDayCountConv(kFixedLegDcc, &c->fixedDcc) == SUCCESS &&
           PaymentsPerYear(kFixedLegInterval, label, &c->fixedFreq) &&
           PaymentsPerYear(kFloatLegInterval, label, &c->floatFreq);
}

// The spot date, the curve's time zero (its value date): base date plus the
// spot lag, modified following.
bool shiftedBaseDate(TDate baseDate, const char *label, TDate *spotDate) {
    TDateInterval spotLag;
    return ZelcdsStringToDateInterval(kSpotLag, label, &spotLag) == SUCCESS &&
           ZelcdsDateFwdThenAdjust(baseDate, &spotLag, kBadDay, kHolidays, spotDate) == SUCCESS;
}

// The builder checks the deposits among themselves and the swaps among
// themselves, not one against the other: a deposit maturing after a swap would
// give a curve.  Checked only once it has given one, so that every ladder it
// refuses keeps its own report.
bool strictlyIncreasing(const TDate *dates, const char *label) {
    for (int i = 1; i < kNumInstruments; ++i) {
        if (dates[i] <= dates[i - 1]) {
            ZelcdsErrLog(
                "%s: maturity of element[%d] (%s) is not after that of element[%d] (%s).\n", label,
                i, ZelcdsFormatDate(dates[i]), i - 1, ZelcdsFormatDate(dates[i - 1]));
            return false;
        }
    }
    return true;
}

TCurve *buildCurve(ZelcdsRunContext *context, TDate spotDate, const double *rates,
                   const TDate *dates, const Conventions &c, const char *label) {
    ZelcdsCurvePtr curve(ZelcdsBuildIRZeroCurve(context, spotDate, kInstrumentTypes, dates, rates,
                                                kNumInstruments, c.mmDcc, c.fixedFreq, c.floatFreq,
                                                c.fixedDcc, c.mmDcc, kHolidays));
    if (curve && !strictlyIncreasing(dates, label)) return nullptr;
    return curve.release();
}

}  // namespace

bool PaymentsPerYear(const char *interval, const char *label, int *freq) {
    TDateInterval parsed;
    double exact;
    if (ZelcdsStringToDateInterval(interval, label, &parsed) != SUCCESS ||
        ZelcdsDateIntervalToFreq(&parsed, &exact) != SUCCESS)
        return false;
    *freq = (int)exact;
    return true;
}

TCurve *BuildExampleZeroCurve(TDate baseDate, const double *rates, const TDate *dates,
                              int verbose) {
    return BuildExampleZeroCurve(nullptr, baseDate, rates, dates, verbose);
}

TCurve *BuildExampleZeroCurve(AppRunContext *context, TDate baseDate, const double *rates,
                              const TDate *dates, int verbose) {
    static const char routine[] = "BuildExampleZeroCurve";
    if (verbose) printf("build_zero_interest_rate_curve2::BaseDate = %d\n", baseDate);
    if (rates == nullptr || dates == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return nullptr;
    }
    Conventions conventions;
    if (!readConventions(routine, &conventions)) return nullptr;
    // The dates of an earlier build on this ladder, when no lines are to be printed
    // on the way.  The calendar is a built-in one, which cannot be replaced.
    AppRunContext *cache = !verbose ? context : nullptr;
    if (cache != nullptr)
        if (const AppLadderDates *known =
                cache->ladderDates(routine, baseDate, dates, kNumInstruments))
            return buildCurve(context, known->valueDate, rates, known->maturities.data(),
                              conventions, routine);
    TDate spotDate;
    if (!shiftedBaseDate(baseDate, routine, &spotDate)) return nullptr;
    if (verbose) {
        printf("build_zero_interest_rate_curve2::BaseDateShifted = %d\n", spotDate);
        printf("build_zero_interest_rate_curve2::n = %d\n", kNumInstruments);
    }
    ZelcdsSafePtr<TDate> maturities(ZelcdsNewZeroed<TDate>(kNumInstruments));
    if (!maturities) return nullptr;
    if (verbose) printf("build_zero_interest_rate_curve2::n = %d\n", kNumInstruments);

    const TDateInterval noMove = {0, 'D', 0};
    for (int i = 0; i < kNumInstruments; ++i) {
        if (verbose) printf("build_zero_interest_rate_curve2::n = %d\n", kNumInstruments);
        if (i <= kLastUnadjusted) {
            maturities.get()[i] = dates[i];
        } else if (ZelcdsDateFwdThenAdjust(dates[i], &noMove, kBadDay, kHolidays,
                                           &maturities.get()[i]) != SUCCESS) {
            ZelcdsErrLog("%s: invalid interval for element[%d].\n", routine, i);
            return nullptr;
        }
        if (verbose) printf("build_zero_interest_rate_curve2::dates = %d\n", maturities.get()[i]);
    }
    if (cache != nullptr)
        cache->keepLadderDates(AppLadderDates{
            routine, baseDate, std::vector<TDate>(dates, dates + kNumInstruments), spotDate,
            std::vector<TDate>(maturities.get(), maturities.get() + kNumInstruments)});
    if (verbose) printf("calling ZelcdsBuildIRZeroCurve...\n");
    return buildCurve(context, spotDate, rates, maturities.get(), conventions, routine);
}

TCurve *build_zero_interest_rate_curve(TDate baseDate, const double *rates,
                                       const char *const *expiries, int verbose) {
    return build_zero_interest_rate_curve(nullptr, baseDate, rates, expiries, verbose);
}

TCurve *build_zero_interest_rate_curve(AppRunContext *context, TDate baseDate, const double *rates,
                                       const char *const *expiries, int verbose) {
    static const char routine[] = "build_zero_interest_rate_curve";
    if (verbose) printf("BaseDate = %d\n", baseDate);
    if (rates == nullptr || expiries == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return nullptr;
    }
    TDate spotDate;
    if (!shiftedBaseDate(baseDate, routine, &spotDate)) return nullptr;
    if (verbose) printf("build_zero_interest_rate_curve2::BaseDateShifted = %d\n", spotDate);
    Conventions conventions;
    if (!readConventions(routine, &conventions)) return nullptr;
    ZelcdsSafePtr<TDate> maturities(ZelcdsNewZeroed<TDate>(kNumInstruments));
    if (!maturities) return nullptr;

    // Tenors count from the base date itself, not from the spot date.  Every
    // maturity takes the same road, so a failed move reports the same chain;
    // the first seven are simply not adjusted.
    for (int i = 0; i < kNumInstruments; ++i) {
        TDateInterval tenor;
        int badDay = i <= kLastUnadjusted ? ZELCDS_BAD_DAY_NONE : kBadDay;
        if (ZelcdsStringToDateInterval(expiries[i], routine, &tenor) != SUCCESS ||
            ZelcdsDateFwdThenAdjust(baseDate, &tenor, badDay, kHolidays, &maturities.get()[i]) !=
                SUCCESS) {
            ZelcdsErrLog("%s: invalid interval for element[%d].\n", routine, i);
            return nullptr;
        }
    }
    if (verbose) printf("calling ZelcdsBuildIRZeroCurve...\n");
    return buildCurve(context, spotDate, rates, maturities.get(), conventions, routine);
}
