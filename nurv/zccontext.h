// zccontext.h -- what the rates curve builds of one run share: the parts of
// the swap stage that follow from dates and conventions alone.
//
// A run builds its base and bumped curves on one ladder of dates.  The second
// build takes from the first the swap maturities' adjusted dates and cycles,
// and each fitted swap's coupon dates and year fractions; everything that
// reads a rate is computed afresh.  An entry is kept only once its step has
// succeeded, keyed by every input the step reads; the calendar is keyed by its
// cached holiday list, which is never freed, so a replaced calendar misses.
#ifndef NURV_ZCCONTEXT_H
#define NURV_ZCCONTEXT_H

#include <vector>

#include "nurv/busday.h"
#include "nurv/cashflow.h"
#include "nurv/types.h"

// ZelcdsSwapDatesNewFromOriginal's answer for one ladder of swap maturities.
struct ZelcdsZCSwapLadder {
    TDate valueDate;
    int freq, badDayConv;
    const THolidayList *calendar;
    std::vector<TDate> unadjusted;  // the maturities as given
    std::vector<TDate> adjusted, previous;
    std::vector<int> onCycle;
};

// One fitted swap's fixed leg before its rate is applied: what ZelcdsZCAddSwap
// derives from the maturity (a nonzero rate; a zero rate pays no coupons).
struct ZelcdsZCSwapLeg {
    TDate valueDate, maturity;
    int onCycle, freq, dcc;
    const THolidayList *calendar;
    int stubAtEnd;
    TDate adjusted;  // the maturity, modified following
    std::vector<TDate> payDates;
    std::vector<double> fractions;  // of each coupon period, in the fixed leg's day count
};

// The entries of one context; it grows by the ladders a run builds on, up to a bound.
class ZelcdsZCBuildCache {
public:
    const ZelcdsZCSwapLadder *ladder(TDate valueDate, int freq, const TDate *dates, int numDates,
                                     int badDayConv, const THolidayList *calendar) const;
    void keep(ZelcdsZCSwapLadder &&ladder);
    const ZelcdsZCSwapLeg *leg(TDate valueDate, TDate maturity, int onCycle, int freq, int dcc,
                               const THolidayList *calendar) const;
    void keep(ZelcdsZCSwapLeg &&leg);
    // Storage for the flows of one kept leg while its swap is fitted.
    std::vector<TCashFlow> &flowScratch() { return flows_; }

private:
    std::vector<ZelcdsZCSwapLadder> ladders_;
    std::vector<ZelcdsZCSwapLeg> legs_;
    std::vector<TCashFlow> flows_;
};

#endif
