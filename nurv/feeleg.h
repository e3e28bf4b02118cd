// feeleg.h -- the fee (premium) leg of a CDS: record, maker and valuation.
//
// The fee leg pays a coupon per accrual period until maturity or default,
// optionally with the coupon accrued at default.  Values are read off a
// discount curve and a credit curve (survival probabilities) on risky time
// lines; the clean value deducts the interest accrued at step-in.
#ifndef NURV_FEELEG_H
#define NURV_FEELEG_H

#include <memory>

#include "nurv/datelist.h"
#include "nurv/intervals.h"
#include "nurv/memfile.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"
#include "nurv/types.h"

typedef struct {
    int nbDates;        // number of accrual periods
    TDate *startDates;  // accrual start of each period
    TDate *endDates;    // accrual end of each period
    TDate *payDates;    // payment date of each period
    double notional;
    double couponRate;      // annual, decimal
    int dayCountConv;       // accrual day count
    int accrualPayType;     // 0: accrued coupon not paid on default, 1: paid
    int observeStartOfDay;  // 1: default observed at the start of each day
} TFeeLeg;

// Zero-filled record with nbDates (>= 0) zero-filled periods; null on failure.
TFeeLeg *ZelcdsFeeLegMakeEmpty(int nbDates);
void ZelcdsFeeLegFree(TFeeLeg *p);

// Owning guard for a TFeeLeg.
struct ZelcdsFeeLegDeleter {
    void operator()(TFeeLeg *p) const { ZelcdsFeeLegFree(p); }
};
using ZelcdsFeeLegPtr = std::unique_ptr<TFeeLeg, ZelcdsFeeLegDeleter>;

// Fee leg of a CDS from startDate to endDate (accruing through endDate).
// dateInterval null means 3M; badDayConv is a bad-day letter, calendar a
// holiday-calendar name.
TFeeLeg *ZelcdsCdsFeeLegMake(TDate startDate, TDate endDate, int payAccOnDefault,
                             const TDateInterval *dateInterval, TStubMethod stubType,
                             double notional, double couponRate, int paymentDcc, int badDayConv,
                             const char *calendar);

// The same leg with its record and arrays in one block, for a leg its maker
// keeps to itself: it is freed whole (ZelcdsFreeSafe), never array by array.
using ZelcdsCompactFeeLegPtr = ZelcdsSafePtr<TFeeLeg>;
ZelcdsCompactFeeLegPtr ZelcdsCdsFeeLegMakeCompact(TDate startDate, TDate endDate,
                                                  int payAccOnDefault,
                                                  const TDateInterval *dateInterval,
                                                  TStubMethod stubType, double notional,
                                                  double couponRate, int paymentDcc, int badDayConv,
                                                  const char *calendar);

// Value of the fee leg as of valueDate; isPriceClean deducts the accrued interest.
int ZelcdsFeeLegPV(const TFeeLeg *fl, TDate today, TDate stepinDate, TDate valueDate,
                   const TCurve *discCurve, const TCurve *spreadCurve, int isPriceClean,
                   double *pv);

// The time line ZelcdsFeeLegPV cuts the leg's periods from, built once so that
// repeated valuations on curves with the same point dates need not rebuild it.
// *timeLine (the caller's) is null when the valuation needs none.
int ZelcdsFeeLegTimeLine(const TFeeLeg *fl, const TCurve *discCurve, const TCurve *spreadCurve,
                         TDateList **timeLine);
// The ends of that time line; false where the valuation needs none.
bool ZelcdsFeeLegLineSpan(const TFeeLeg *fl, TDate *start, TDate *end);

// ZelcdsFeeLegPV on a time line from ZelcdsFeeLegTimeLine for the same leg and
// curves with the same point dates (null: built here).  Same value, same
// messages (under the name ZelcdsFeeLegPV); allocates nothing when given one.
int ZelcdsFeeLegPVWithTimeLine(const TFeeLeg *fl, TDate today, TDate stepinDate, TDate valueDate,
                               const TCurve *discCurve, const TCurve *spreadCurve, int isPriceClean,
                               const TDateList *timeLine, double *pv);

// Makes the fee leg, values it with ZelcdsFeeLegPV and frees it.
int ZelcdsCdsFeeLegPV(TDate today, TDate valueDate, TDate stepinDate, TDate startDate,
                      TDate endDate, int payAccOnDefault, const TDateInterval *dateInterval,
                      TStubMethod stubType, double notional, double couponRate, int paymentDcc,
                      int badDayConv, const char *calendar, const TCurve *discCurve,
                      const TCurve *spreadCurve, int isPriceClean, double *pv);

// Value (as of today) of one accrual period; timeLine may be null.
int FeePaymentPVWithTimeLine(int accrualPayType, TDate today, TDate stepinDate, TDate accStartDate,
                             TDate accEndDate, TDate payDate, int dayCountConv, double notional,
                             double couponRate, const TCurve *discCurve, const TCurve *spreadCurve,
                             const TDateList *timeLine, int observeStartOfDay, double *pv);

// Value (as of today) of the coupon accrued at default within [startDate,
// endDate], amount being the full period's coupon; timeLine may be null.
int ZelcdsAccrualOnDefaultPVWithTimeLine(TDate today, TDate stepinDate, TDate startDate,
                                         TDate endDate, double amount, const TCurve *discCurve,
                                         const TCurve *spreadCurve, const TDateList *timeLine,
                                         double *pv);

// Accrued interest of the leg at stepinDate.
int FeeLegAI(const TFeeLeg *fl, TDate stepinDate, double *ai);

#endif
