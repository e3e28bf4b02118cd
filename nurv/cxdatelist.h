// cxdatelist.h -- risky time lines and regular accrual schedules of the CDS legs.
//
// A time line is the sorted list of cut dates of one period: its two ends and
// every point date of the discount and credit curves in between, so that both
// rates are constant on each sub-period.  This file merges and truncates date
// lists, builds time lines, and generates the regular accrual schedule of a fee
// leg.  It relies on its inputs being sorted ascending and never sorts.  It is
// also the one home of the legs' arithmetic, which the legs and the plans made
// of them (plans.h) share: where a leg's terms fall (observation shifts, loss
// and accrual starts, default times) and the closed form of each sub-period's
// loss and accrual terms.
#ifndef NURV_CXDATELIST_H
#define NURV_CXDATELIST_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "nurv/datelist.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

// New list of the curve's point dates, in curve order; null on failure.
TDateList *ZelcdsNewDateListFromTCurve(const TCurve *curve);

// New list: the sorted merge of dl (may be null) and the numItems dates of
// array.  A date present in both is kept once; dl is untouched.
TDateList *ZelcdsDateListAddDates(const TDateList *dl, int numItems, const TDate *array);

// As ZelcdsDateListAddDates, but dl is freed whether or not the merge succeeded.
TDateList *ZelcdsDateListAddDatesFreeOld(TDateList *dl, int numItems, const TDate *array);

// Shortens dateList in place and returns it.  excludeBefore nonzero drops the
// dates before truncationDate, zero the dates after it; the truncation date
// itself is kept.  When no date qualifies the list becomes empty.
TDateList *ZelcdsDateListTruncate(TDateList *dateList, TDate truncationDate, int excludeBefore);

// New list: dl (may be null) restricted to [startDate, endDate] with both ends present.
TDateList *ZelcdsTruncateTimeLine(const TDateList *dl, TDate startDate, TDate endDate);

// New time line of [startDate, endDate] cut at the point dates of both curves.
TDateList *ZelcdsRiskyTimeLine(TDate startDate, TDate endDate, const TCurve *discCurve,
                               const TCurve *spreadCurve);

// The dates of ZelcdsRiskyTimeLine(start, end, disc, credit) into out, without
// its allocations: both curves' point dates and the two ends, within [start, end].
void ZelcdsRiskyLineDates(TDate start, TDate end, const TCurve *disc, const TCurve *credit,
                          std::vector<TDate> *out);

// New list of accrual dates from startDate to endDate, every date stepped from
// its anchor by a whole multiple of interval; front or back, short or long stub.
TDateList *ZelcdsDateListMakeRegular(TDate startDate, TDate endDate, const TDateInterval *interval,
                                     TStubMethod stubMethod);

// The dates of ZelcdsDateListMakeRegular without the list: for callers that
// copy them on, such as the fee-leg maker.  A schedule of usual length stays
// on the stack; a longer one moves to the heap.
class ZelcdsScheduleDates {
public:
    ZelcdsScheduleDates() = default;
    ZelcdsScheduleDates(const ZelcdsScheduleDates &) = delete;
    ZelcdsScheduleDates &operator=(const ZelcdsScheduleDates &) = delete;

    // Fills the dates; FAILURE with the lines ZelcdsDateListMakeRegular logs.
    int make(TDate startDate, TDate endDate, const TDateInterval *interval, TStubMethod stubMethod);
    const TDate *data() const { return data_; }
    int size() const { return size_; }

private:
    bool push(TDate date) {
        if (size_ == capacity_ && !grow()) return false;
        data_[size_++] = date;
        return true;
    }
    bool grow();

    // 30 years of quarterly dates.
    static constexpr int kLocal = 128;
    TDate local_[kLocal];
    ZelcdsSafePtr<TDate> heap_;
    TDate *data_ = local_;
    int size_ = 0;
    int capacity_ = kLocal;
};

// The time line of [startDate, endDate] read out of a covering time line in
// place: the same dates, in the same order, as ZelcdsTruncateTimeLine of the
// covering line gives, without a copy.  Used by the leg valuations so that a
// time line built once serves every period and every evaluation.
typedef struct {
    const TDate *inner;  // the covering dates inside [startDate, endDate]
    int numInner;
    TDate startDate;
    TDate endDate;
    int addStart;  // 1 when startDate is not among the inner dates
    int addEnd;    // 1 when endDate is not among the inner dates
} TTimeLineView;

// Fills view for [startDate, endDate] (startDate < endDate) cut from cover;
// a null or empty cover gives the two end dates alone.
void ZelcdsTimeLineViewMake(const TDateList *cover, TDate startDate, TDate endDate,
                            TTimeLineView *view);

// The view of [startDate, endDate] cut from timeLine, or, without one, of the
// risky time line of the period, built into *built (the caller's guard).
int ZelcdsTimeLineViewFor(const TDateList *timeLine, TDate startDate, TDate endDate,
                          const TCurve *discCurve, const TCurve *spreadCurve,
                          ZelcdsDateListPtr *built, TTimeLineView *view);

inline int ZelcdsTimeLineViewSize(const TTimeLineView *view) {
    return view->addStart + view->numInner + view->addEnd;
}

inline TDate ZelcdsTimeLineViewAt(const TTimeLineView *view, int i) {
    if (view->addStart) {
        if (i == 0) return view->startDate;
        --i;
    }
    return i < view->numInner ? view->inner[i] : view->endDate;
}

// Where a leg's terms fall.  The legs and the plans made of them (plans.h)
// both place their terms with these, so that the two read the same dates and
// the same times.

// Days by which observing at the start of the day moves a leg's dates back.
inline int ZelcdsObservationShift(int atStartOfDay) { return atStartOfDay ? 1 : 0; }

// Where the contingent leg's loss integral starts: at the protection start,
// or at the step-in or today if later, those a day earlier when protection
// starts at the start of the day.
inline TDate ZelcdsLossLineStart(TDate protectionStart, int protectStart, TDate stepinDate,
                                 TDate today) {
    const int shift = ZelcdsObservationShift(protectStart);
    return std::max(protectionStart, std::max(stepinDate - shift, today - shift));
}

// The date a sub-period that starts on start is discounted from: nothing is
// discounted from before today.
inline TDate ZelcdsDiscountStart(TDate start, TDate today) { return std::max(start, today); }

// The last day a fee leg ending on end is observed on (observed at the start
// of the day only when the flag is 1, as the legs have always read it).
inline TDate ZelcdsObservedMaturity(TDate end, int observeStartOfDay) {
    return observeStartOfDay == 1 ? end - 1 : end;
}

// A fee period as its accrual on default reads it: the accrual dates and the
// step-in moved back by the observation shift.
typedef struct {
    TDate start, end, stepin;
} TAccrualPeriod;

inline TAccrualPeriod ZelcdsAccrualPeriod(TDate accStartDate, TDate accEndDate, TDate stepinDate,
                                          int observeStartOfDay) {
    const int shift = ZelcdsObservationShift(observeStartOfDay);
    return TAccrualPeriod{accStartDate - shift, accEndDate - shift, stepinDate - shift};
}

// Years of an accrual period [start, end] (ACT/365F): its coupon accrues on
// default at amount / ZelcdsAccrualYears a year.
inline double ZelcdsAccrualYears(TDate start, TDate end) { return (end - start) / 365.0; }

// Years from the accrual start to a default on date, taken to happen mid-day.
inline double ZelcdsDefaultTime(TDate date, TDate accrualStart) {
    return (date + 0.5 - accrualStart) / 365.0;
}

// Where a period accruing from accrualStart starts to accrue on default: no
// earlier than the step-in.
inline TDate ZelcdsDefaultAccrualStart(TDate accrualStart, TDate stepinDate) {
    return std::max(accrualStart, stepinDate);
}

// The sub-periods of accrual on default of a period accruing from
// accrualStart, cut at the dates of line after stepinDate: step(date, t0, t1)
// for each, date its end and t0, t1 the default times of its two ends.  The
// first starts at ZelcdsDefaultAccrualStart.
template <class Step>
inline void ZelcdsAccrualSteps(const TTimeLineView *line, TDate accrualStart, TDate stepinDate,
                               Step &&step) {
    TDate prev = ZelcdsDefaultAccrualStart(accrualStart, stepinDate);
    const int n = ZelcdsTimeLineViewSize(line);
    for (int k = 1; k < n; ++k) {
        const TDate date = ZelcdsTimeLineViewAt(line, k);
        if (date <= stepinDate) continue;
        step(date, ZelcdsDefaultTime(prev, accrualStart), ZelcdsDefaultTime(date, accrualStart));
        prev = date;
    }
}

// The exponent x of a sub-period's terms: its hazard integral lambda plus its
// forward rate, kept off zero by 1e-50.
inline double ZelcdsSubPeriodExponent(double lambda, double fwdRate) {
    return lambda + fwdRate + 1e-50;
}

// A curve read as forward discount factors from one fixed date:
// ZelcdsForwardDiscountFactor(curve, from, date), the ratio of two zero
// discount factors, with the one at from looked up once and the last two
// dates asked remembered, since consecutive periods of a leg share their ends.
// A failed lookup gives NaN, which the caller tests for.
typedef struct {
    const TCurve *curve;
    double atFrom;
    TDate dates[2];
    double values[2];
    int numKept;  // remembered entries, up to 2
    int next;     // entry to overwrite next
} TForwardFactors;

inline TForwardFactors ZelcdsForwardFactorsFrom(const TCurve *curve, TDate from) {
    return TForwardFactors{curve, ZelcdsZeroDiscountFactor(curve, from), {0, 0}, {0.0, 0.0}, 0, 0};
}

inline double ZelcdsForwardFactorAt(TForwardFactors *factors, TDate date) {
    for (int i = 0; i < factors->numKept; ++i)
        if (factors->dates[i] == date) return factors->values[i];
    const double value = ZelcdsZeroDiscountFactor(factors->curve, date) / factors->atFrom;
    factors->dates[factors->next] = date;
    factors->values[factors->next] = value;
    factors->next ^= 1;
    if (factors->numKept < 2) ++factors->numKept;
    return value;
}

// One sub-period of a time line: survival S and discount P at both ends and
// the log drops between them and their exponent (ZelcdsSubPeriodExponent).
// The end's logarithms are carried on as the next start's.
typedef struct {
    double s0, d0, s1, d1;
    double logS0, logD0, logS1, logD1;
    double lambda, fwdRate, x;
} TSubPeriod;

inline void ZelcdsSubPeriodStart(TSubPeriod *p, double s0, double d0) {
    p->s0 = s0;
    p->d0 = d0;
    p->logS0 = std::log(s0);
    p->logD0 = std::log(d0);
}

inline void ZelcdsSubPeriodEnd(TSubPeriod *p, double s1, double d1) {
    p->s1 = s1;
    p->d1 = d1;
    p->logS1 = std::log(s1);
    p->logD1 = std::log(d1);
    p->lambda = p->logS0 - p->logS1;
    p->fwdRate = p->logD0 - p->logD1;
    p->x = ZelcdsSubPeriodExponent(p->lambda, p->fwdRate);
}

// The discounted expected loss over one sub-period, loss being (1 - R) times
// its hazard integral lambda: closed form, or its fourth-order expansion where
// hazard and rate nearly cancel (x = lambda + forward rate near 0).
inline double ZelcdsLossTerm(double loss, double x, double s0, double d0) {
    if (std::fabs(x) > 1e-4) return (1.0 - std::exp(-x)) * (loss / x) * s0 * d0;
    const double a = loss * s0 * d0;
    const double b = a * x * (-0.5);
    const double c = b * x / (-3.0);
    const double g = c * x * (-0.25);
    const double h = g * x * (-0.2);
    return a + b + c + g + h;
}

// The coupon accrued until default over one sub-period [t0, t1] (years from
// the accrual start, dt = t1 - t0), paid at default; the ratios are the
// survival and discount factors at its end over those at its start.
inline double ZelcdsAccrualTerm(double lambda, double x, double accrualRate, double s0, double d0,
                                double t0, double t1, double dt, double survivalRatio,
                                double discountRatio) {
    if (std::fabs(x) > 1e-4)
        return lambda * accrualRate * s0 * d0 *
               ((t0 + dt / x) / x - (t1 + dt / x) / x * survivalRatio * discountRatio);
    const double b = lambda * s0 * d0 * accrualRate * 0.5;
    const double c = b * x / 3.0;
    const double e = c * x * 0.25;
    const double d = e * x * 0.2;
    return (t0 + t1) * b - (t0 + 2.0 * t1) * c + (t0 + 3.0 * t1) * e - (t0 + 4.0 * t1) * d +
           (t0 + 5.0 * t1) * d * x / 6.0;
}

inline void ZelcdsSubPeriodAdvance(TSubPeriod *p) {
    p->s0 = p->s1;
    p->d0 = p->d1;
    p->logS0 = p->logS1;
    p->logD0 = p->logD1;
}

#endif
