// swapdates.h -- stub methods, the end-stub decision, and per-maturity swap dates.
#ifndef NURV_SWAPDATES_H
#define NURV_SWAPDATES_H

#include <memory>

#include "nurv/intervals.h"
#include "nurv/types.h"

typedef struct {
    int stubAtEnd;  // 1 back stub (B), 0 front stub (F)
    int longStub;   // 1 long (L), 0 short (S, the default)
} TStubMethod;

typedef struct {
    TDate *adjusted;    // business-day adjusted maturities
    TDate *unadjusted;  // maturities as given
    TDate *previous;    // coupon date one interval before each maturity
    int *onCycle;       // maturity a whole number of intervals from the value date
    int numDates;
} TSwapDates;

// Stub types of ZelcdsIsEndStub.
#define ZELCDS_STUB_AUTO  0
#define ZELCDS_STUB_FRONT 1
#define ZELCDS_STUB_BACK  2

// "LOCATION[/LENGTH]": F or B, then optionally S or L.
int ZelcdsStringToStubMethod(const char *text, TStubMethod *stubMethod);
int ZelcdsIsEndStub(TDate startDate, TDate maturityDate, const TDateInterval *interval,
                    int stubType, int *isEndStub);

TSwapDates *ZelcdsSwapDatesNewEmpty(int numDates);
TSwapDates *ZelcdsSwapDatesNewFromOriginal(TDate valueDate, int freq, const TDate *dates,
                                           int numDates, int badDayConv, const char *holidayFile);
void ZelcdsFreeSwapDates(TSwapDates *swapDates);

int ZelcdsZCAdjustDate(TDate date, int badDayConv, const char *holidayFile, TDate *adjDate);
// The swap stage's form: modified following.
int ZelcdsZCAdjustDate(TDate date, const char *holidayFile, TDate *adjDate);

int SetPrevDateAndOnCycle(TDate valueDate, TDate date, int freq, int *onCycle, TDate *prevDate);

struct ZelcdsSwapDatesDeleter {
    void operator()(TSwapDates *p) const { ZelcdsFreeSwapDates(p); }
};
using ZelcdsSwapDatesPtr = std::unique_ptr<TSwapDates, ZelcdsSwapDatesDeleter>;

#endif
