// zcswap.cpp -- the swap stage: par swaps bootstrapped onto a zero curve.
//
// Each swap is a fixed-rate bond worth par: its coupons plus the notional are
// worth 1 on the curve.  A swap one fixed period longer than the previous one
// follows in closed form from that swap's annuity; any other is fitted by the
// root search of the curve engine, and all its coupon dates become points.
#include "nurv/zcswap.h"

#include <cmath>
#include <memory>

#include "nurv/busday.h"
#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"
#include "nurv/rateconv.h"
#include "nurv/zccontext.h"
#include "nurv/context.h"

// Extends a zero curve with par swaps, working from the shortest maturity to the longest.
// ZelcdsZCSwaps checks the inputs, makes a working copy of the curve and drops swaps that end too
// early; addSwaps gets the adjusted dates and picks a method for each swap; addSwap builds the
// cash flows for the general fit. The order matters, as each swap is solved on the points left by
// those before it. When a run context is given, dates and coupon fractions come from its cache or
// are added to it, while amounts and discount factors are computed for each build.
static bool isValidFrequency(int freq) { return freq == 0 || 12 % freq == 0; }

namespace {

// What a build may take from an earlier one: null cache, no reuse.
struct Reuse {
    // Borrowed from the run context, which must outlive the build. ZelcdsZCSwaps sets it only
    // together with a calendar, so a non-null cache comes with a usable key.
    ZelcdsZCBuildCache *cache;
    const THolidayList *calendar;  // the holiday list the build's calendar name stands for
};

}  // namespace

static int addSwaps(ZCurve *zc, const TDate *dates, const double *rates, int nSwaps,
                    int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile,
                    const Reuse &reuse);
static TCashFlowList *swapCashFlows(TDate valueDate, TDate maturity, int stubAtEnd, double rate,
                                    const TDateInterval *interval, int fixedSwapDCC,
                                    const char *holidayFile);
static bool recordSwapLeg(TDate valueDate, TDate maturity, int stubAtEnd,
                          const TDateInterval *interval, int fixedSwapDCC, const char *holidayFile,
                          ZelcdsZCSwapLeg *leg);

// Every check runs so that one call reports every problem with the inputs.
static int CheckZCSwapsInputs(const TCurve *zeroCurve, const TDate *dates, const double *rates,
                              int nSwaps, int fixedSwapFreq, int floatSwapFreq, int fixedSwapDCC,
                              int floatSwapDCC, const char *holidayFile) {
    static const char routine[] = "CheckZCSwapsInputs";
    bool ok = true;
    if (zeroCurve == nullptr) {
        ZelcdsErrLog("%s: zeroCurve is NULL.\n", routine);
        ok = false;
    }
    if (nSwaps < 0) {
        ZelcdsErrLog("%s: Number of swaps (%d) < 0.\n", routine, nSwaps);
        ok = false;
    }
    // Returns at once, as the loops below read both arrays.
    if (nSwaps > 0 && (dates == nullptr || rates == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        return FAILURE;
    }
    if (!ZelcdsIsCurveDayCount(fixedSwapDCC)) {
        ZelcdsErrLog("%s: Bad day count convention (%ld) on fixed leg.\n", routine,
                     (long)fixedSwapDCC);
        ok = false;
    }
    if (!ZelcdsIsCurveDayCount(floatSwapDCC)) {
        ZelcdsErrLog("%s: Bad day count convention (%ld) on floating leg.\n", routine,
                     (long)floatSwapDCC);
        ok = false;
    }
    // Frequency 4 passes because 12 % 4 is 0, and 5 fails because 12 % 5 is 2. Zero is let through
    // before the division, where it would be undefined.
    if (!isValidFrequency(fixedSwapFreq)) {
        ZelcdsErrLog("%s: Invalid swap frequency (%d) on fixed leg.\n", routine, fixedSwapFreq);
        ok = false;
    }
    // The floating leg's conventions are checked here and go no further: the bootstrap values the
    // fixed coupons and the notional against par.
    if (!isValidFrequency(floatSwapFreq)) {
        ZelcdsErrLog("%s: Invalid swap frequency (%d) on floating leg.\n", routine, floatSwapFreq);
        ok = false;
    }
    const char badDayConv = ZELCDS_BAD_DAY_MODIFIED;
    if (ZelcdsBadDayConvValid(routine, badDayConv) != SUCCESS) {
        ZelcdsErrLog("%s: Invalid bad day convention (%c).\n", routine, badDayConv);
        ok = false;
    }
    for (int i = 0; i < nSwaps; ++i)
        if (rates[i] <= -1.0) {
            ZelcdsErrLog("%s: rate #%d (%f) <= -1.\n", routine, i + 1, rates[i]);
            ok = false;
        }
    // Maturities must rise strictly. addSwaps depends on this order, since it compares each swap
    // with the one before it and with the curve's last point.
    for (int i = 1; i < nSwaps; ++i)
        if (dates[i] <= dates[i - 1]) {
            ZelcdsErrLog("%s: date #%d (%s) is after date #%d (%s).\n", routine, i,
                         ZelcdsFormatDate(dates[i - 1]), i + 1, ZelcdsFormatDate(dates[i]));
            ok = false;
        }
    // A null curve was reported above, so the loop is skipped for it. A swap dated on the value
    // date itself passes.
    for (int i = 0; zeroCurve != nullptr && i < nSwaps; ++i)
        if (dates[i] < zeroCurve->fValueDate) {
            ZelcdsErrLog("%s: swap #%d (%s) before value date (%s).\n", routine, i + 1,
                         ZelcdsFormatDate(dates[i]), ZelcdsFormatDate(zeroCurve->fValueDate));
            ok = false;
        }
    if (zeroCurve != nullptr) {
        int isBusinessDay = 0;
        // This call also fails when the holiday calendar cannot be had, so a bad calendar name is
        // caught before any swap is built.
        if (ZelcdsIsBusinessDay(zeroCurve->fValueDate, holidayFile, &isBusinessDay) != SUCCESS) {
            ZelcdsErrLog("%s: ZelcdsIsBusinessDay failed for valueDate.\n", routine);
            ok = false;
        } else if (!isBusinessDay) {
            ZelcdsErrLog("%s: value date %s is not a business day\n", routine,
                         ZelcdsFormatDate(zeroCurve->fValueDate));
            ok = false;
        }
    }
    return ok ? SUCCESS : FAILURE;
}

TCurve *ZelcdsZCSwaps(const TCurve *zeroCurve, const TDate *dates, const double *rates, int nSwaps,
                      int fixedSwapFreq, int floatSwapFreq, int fixedSwapDCC, int floatSwapDCC,
                      const char *holidayFile) {
    return ZelcdsZCSwaps(nullptr, zeroCurve, dates, rates, nSwaps, fixedSwapFreq, floatSwapFreq,
                         fixedSwapDCC, floatSwapDCC, holidayFile);
}

// The input curve is only read; the swaps go onto a working copy, which is converted to a new
// TCurve owned by the caller. On failure the result is null and the partly extended copy is
// discarded.
TCurve *ZelcdsZCSwaps(ZelcdsRunContext *context, const TCurve *zeroCurve, const TDate *dates,
                      const double *rates, int nSwaps, int fixedSwapFreq, int floatSwapFreq,
                      int fixedSwapDCC, int floatSwapDCC, const char *holidayFile) {
    static const char routine[] = "ZelcdsZCSwaps";
    // Without swaps the curve is copied before the checks, so neither the conventions nor the
    // value date are examined.
    if (nSwaps == 0) {
        TCurve *copy = ZelcdsCopyCurve(zeroCurve);
        if (copy == nullptr) ZelcdsErrLogFailed(routine);
        return copy;
    }
    if (CheckZCSwapsInputs(zeroCurve, dates, rates, nSwaps, fixedSwapFreq, floatSwapFreq,
                           fixedSwapDCC, floatSwapDCC, holidayFile) != SUCCESS) {
        return ZelcdsErrLogFailedNull(routine);
    }
    // The checks found the calendar, so this lookup is quiet.
    Reuse reuse = {nullptr, nullptr};
    // If the holiday list is not found the cache stays null and the build works everything out
    // itself, because entries kept without a calendar key could not be told apart.
    if (context != nullptr) {
        reuse.calendar = ZelcdsHolidayListFromCache(holidayFile);
        if (reuse.calendar != nullptr) reuse.cache = &context->zeroCurveBuilds();
    }
    ZelcdsZCurvePtr zc(ZelcdsZCFromTCurve(zeroCurve));
    if (!zc) {
        ZelcdsErrLog("%s: failed to make ZCurve structure from input TCurve.\n", routine);
        return ZelcdsErrLogFailedNull(routine);
    }

    // Swaps maturing before the curve's last point add nothing.
    TDate lastDate = zeroCurve->fNumItems > 0 ? zeroCurve->fArray[zeroCurve->fNumItems - 1].fDate
                                              : zeroCurve->fValueDate;
    // The comparison uses unadjusted dates and is strict. With the last point at day 100 and swaps
    // at 90, 100 and 120, first becomes 1. The swap at 100 goes on to addSwaps, which drops it
    // unless its adjusted date falls after day 100.
    int first = 0;
    while (first < nSwaps && dates[first] < lastDate) ++first;
    // Both arrays are shifted by the same amount, so index 0 in addSwaps is the first swap left.
    // If none is left, the result is just the input curve converted back.
    if (first < nSwaps && addSwaps(zc.get(), dates + first, rates + first, nSwaps - first,
                                   fixedSwapFreq, fixedSwapDCC, holidayFile, reuse) != SUCCESS) {
        return ZelcdsErrLogFailedNull(routine);
    }
    TCurve *result = ZelcdsZCToTCurve(zc.get());
    if (result == nullptr) {
        ZelcdsErrLog("%s: couldn't make a TCurve copy of swaps zero curve.\n", routine);
        ZelcdsErrLogFailed(routine);
    }
    return result;
}

// Swap i from swap i-1's annuity (1 - D_{i-1}) / r_{i-1} plus one fixed period.
static int AddSwapFromPrevious(ZCurve *zc, TDate prevAdjusted, double prevRate, TDate adjusted,
                               double rate, int fixedSwapDCC) {
    static const char routine[] = "AddSwapFromPrevious";
    // Holds the previous swap's discount factor only because addSwaps calls this when the curve's
    // last point lies on that swap's adjusted maturity.
    double prevDiscount = zc->fDiscounts[zc->fNumItems - 1];
    double tau;
    bool ok = ZelcdsDayCountFraction(prevAdjusted, adjusted, fixedSwapDCC, &tau) == SUCCESS;
    if (ok) {
        // Par means 1 = rate * (A + tau * D) + D, with A the previous annuity and D the new
        // discount factor. Solved for D, that is (1 - rate * A) / (1 + rate * tau), and x is the
        // divisor. It nears zero when the rate is close to -1 / tau.
        double x = 1.0 + rate * tau;
        if (std::fabs(x) < ZELCDS_RATE_EPSILON) {
            ZelcdsErrLog("%s: Rate (%f) implies zero discount factor.\n", routine, rate);
            ok = false;
        } else {
            // For example, a one-year swap at 0.04 with a fraction of 1 gives prevDiscount
            // 0.961538 and annuity (1 - 0.961538) / 0.04 = 0.961538. A two-year swap at 0.05 then
            // gives (1 - 0.05 * 0.961538) / 1.05 = 0.906593. prevRate must not be zero, which
            // addSwaps checks.
            double discount = (1.0 - rate * (1.0 - prevDiscount) / prevRate) / x;
            // With x positive, this happens once the earlier coupons alone are worth par or more,
            // leaving nothing for the last payment.
            if (discount <= 0.0) {
                ZelcdsErrLog("%s: Implied discount factor (%f) on %s is <= 0.0.\n", routine,
                             discount, ZelcdsFormatDate(adjusted));
                ZelcdsErrLog("%s: The swap rates may be inconsistent with one another.\n", routine);
                ok = false;
            } else {
                ok = ZelcdsZCAddDiscountFactor(zc, adjusted, discount) == SUCCESS;
            }
        }
    }
    if (!ok) {
        ZelcdsErrLog("%s: Failed for swap at %s(adj), rate=%f price=%f.\n", routine,
                     ZelcdsFormatDate(adjusted), rate, 1.0);
        return FAILURE;
    }
    return SUCCESS;
}

// The three date arrays and the cycle flags of TSwapDates, wherever they live.
struct SwapDatesView {
    // Parallel arrays with one entry per swap. The view owns nothing: its pointers lead into a
    // cache entry or into the TSwapDates held by addSwaps, which must stay alive while it is used.
    const TDate *adjusted, *unadjusted, *previous;
    const int *onCycle;
};

static int addSwap(ZCurve *zc, double price, TDate maturity, int onCycle, double rate,
                   int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile,
                   const Reuse &reuse);

// Works directly on the caller's curve and shares nothing with other builds. If a swap fails, the
// points added for earlier swaps remain in zc.
int ZelcdsZCAddSwaps(ZCurve *zc, const TDate *dates, const double *rates, int nSwaps,
                     int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile) {
    return addSwaps(zc, dates, rates, nSwaps, fixedSwapFreq, fixedSwapDCC, holidayFile,
                    Reuse{nullptr, nullptr});
}

static int addSwaps(ZCurve *zc, const TDate *dates, const double *rates, int nSwaps,
                    int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile,
                    const Reuse &reuse) {
    static const char routine[] = "ZelcdsZCAddSwaps";
    // The curve's last point is read for every swap below, so an empty curve cannot be extended.
    if (zc == nullptr || zc->fNumItems <= 0) {
        ZelcdsErrLog("%s: input zero curve must contain data.\n", routine);
        return ZelcdsErrLogFailed(routine);
    }
    if (nSwaps > 0 && (dates == nullptr || rates == nullptr)) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    const int badDayConv = ZELCDS_BAD_DAY_MODIFIED;
    // This pointer stays valid through the loop below: the fits there keep legs only, and those
    // sit in a different vector from the ladders.
    const ZelcdsZCSwapLadder *known =
        reuse.cache ? reuse.cache->ladder(zc->fValueDate, fixedSwapFreq, dates, nSwaps, badDayConv,
                                          reuse.calendar)
                    : nullptr;
    ZelcdsSwapDatesPtr made;
    SwapDatesView swapDates;
    if (known != nullptr) {
        swapDates = {known->adjusted.data(), known->unadjusted.data(), known->previous.data(),
                     known->onCycle.data()};
    } else {
        made.reset(ZelcdsSwapDatesNewFromOriginal(zc->fValueDate, fixedSwapFreq, dates, nSwaps,
                                                  badDayConv, holidayFile));
        if (!made) return ZelcdsErrLogFailed(routine);
        swapDates = {made->adjusted, made->unadjusted, made->previous, made->onCycle};
        // The arrays are copied, not moved, because swapDates still points into made. Keeping the
        // ladder before any swap is fitted is sound, since the dates depend on no rate and hold
        // even if a fit fails later.
        if (reuse.cache && nSwaps > 0) {
            const size_t n = static_cast<size_t>(nSwaps);
            reuse.cache->keep(
                ZelcdsZCSwapLadder{zc->fValueDate, fixedSwapFreq, badDayConv, reuse.calendar,
                                   std::vector<TDate>(made->unadjusted, made->unadjusted + n),
                                   std::vector<TDate>(made->adjusted, made->adjusted + n),
                                   std::vector<TDate>(made->previous, made->previous + n),
                                   std::vector<int>(made->onCycle, made->onCycle + n)});
        }
    }

    // Stays false until one swap has gone through the general fit. Until then the last point may
    // come from a deposit that merely shares swap i-1's date and need not price that swap at par,
    // so no annuity could be drawn from it. It also keeps index i - 1 from being read at i = 0.
    bool generalUsed = false;
    for (int i = 0; i < nSwaps; ++i) {
        TDate adjusted = swapDates.adjusted[i];
        TDate lastDate = zc->fDates[zc->fNumItems - 1];
        // Two maturities that adjust to the same business day give one point: the second is
        // skipped here.
        if (adjusted <= lastDate) continue;
        // The short cut needs a nonzero previous rate to divide by, a curve ending at swap i-1,
        // and a swap i on cycle whose previous date is swap i-1's unadjusted maturity. With annual
        // swaps of 5, 6, 7 and 10 years on cycle, 5 is fitted, 6 and 7 use the closed form, and 10
        // is fitted again because its previous date is year 9.
        bool closedForm =
            generalUsed && rates[i - 1] != 0.0 && swapDates.adjusted[i - 1] == lastDate &&
            swapDates.previous[i] == swapDates.unadjusted[i - 1] && swapDates.onCycle[i];
        int status;
        if (closedForm) {
            status = AddSwapFromPrevious(zc, swapDates.adjusted[i - 1], rates[i - 1], adjusted,
                                         rates[i], fixedSwapDCC);
        } else {
            // The unadjusted maturity is passed because the coupon schedule is rolled from it;
            // addSwap adjusts the dates itself.
            status = addSwap(zc, 1.0, swapDates.unadjusted[i], swapDates.onCycle[i], rates[i],
                             fixedSwapFreq, fixedSwapDCC, holidayFile, reuse);
            generalUsed = true;
        }
        if (status != SUCCESS) return ZelcdsErrLogFailed(routine);
    }
    return SUCCESS;
}

// Fits one swap to any given price, not just par, and without sharing. The maturity is the
// unadjusted one.
int ZelcdsZCAddSwap(ZCurve *zc, double price, TDate maturity, int onCycle, double rate,
                    int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile) {
    return addSwap(zc, price, maturity, onCycle, rate, fixedSwapFreq, fixedSwapDCC, holidayFile,
                   Reuse{nullptr, nullptr});
}

// The coupons of a leg kept by an earlier build, at this rate, held in flows.
static TCashFlowList legCashFlows(const ZelcdsZCSwapLeg &leg, double rate,
                                  std::vector<TCashFlow> &flows) {
    // The storage belongs to the cache and is refilled by each call, so the list returned here is
    // good only until the next swap's flows are made.
    flows.resize(leg.payDates.size());
    for (size_t k = 0; k < flows.size(); ++k) {
        flows[k].fDate = leg.payDates[k];
        flows[k].fAmount = rate * leg.fractions[k];
    }
    // The notional is paid with the last coupon. The leg must have at least one date, which
    // recordSwapLeg makes sure of before a leg can be kept.
    flows.back().fAmount += 1.0;
    return TCashFlowList{static_cast<int>(flows.size()), flows.data()};
}

// The flows come from one of three places: a kept leg, a new leg recorded for keeping, or a plain
// list when there is no cache or the rate is zero. All three end in the same fit. Once ok turns
// false the remaining steps are skipped, and the single exit logs the swap.
static int addSwap(ZCurve *zc, double price, TDate maturity, int onCycle, double rate,
                   int fixedSwapFreq, int fixedSwapDCC, const char *holidayFile,
                   const Reuse &reuse) {
    static const char routine[] = "ZelcdsZCAddSwap";
    bool ok = zc != nullptr;
    TDate adjusted = 0;
    ZelcdsCashFlowListPtr cfl;
    TCashFlowList reused = {0, nullptr};
    const TCashFlowList *flows = nullptr;
    // A zero rate pays the notional alone; only coupon legs are worth keeping.
    const bool reusable = ok && reuse.cache != nullptr && rate != 0.0;
    const ZelcdsZCSwapLeg *known =
        reusable ? reuse.cache->leg(zc->fValueDate, maturity, onCycle, fixedSwapFreq, fixedSwapDCC,
                                    reuse.calendar)
                 : nullptr;
    if (known != nullptr) {
        // Only the amounts are computed again. The adjusted maturity comes from the entry, so this
        // path makes no schedule or calendar call.
        reused = legCashFlows(*known, rate, reuse.cache->flowScratch());
        flows = &reused;
        adjusted = known->adjusted;
    } else {
        TDateInterval interval;
        // On cycle this default stands. Off cycle, ZelcdsIsEndStub replaces it.
        int stubAtEnd = 1;
        ZelcdsZCSwapLeg leg;
        ZelcdsZCSwapLeg *record = reusable ? &leg : nullptr;
        if (ok) ok = ZelcdsFreq2TDateInterval(fixedSwapFreq, &interval) == SUCCESS;
        // Off cycle, roll from the value date only when the interval divides the period.
        if (ok && !onCycle)
            ok = ZelcdsIsEndStub(zc->fValueDate, maturity, &interval, ZELCDS_STUB_AUTO,
                                 &stubAtEnd) == SUCCESS;
        // A leg to keep is worked out into the record, and its flows from there.
        if (ok && record != nullptr) {
            ok = recordSwapLeg(zc->fValueDate, maturity, stubAtEnd, &interval, fixedSwapDCC,
                               holidayFile, record);
            if (ok) {
                reused = legCashFlows(leg, rate, reuse.cache->flowScratch());
                flows = &reused;
            }
        } else if (ok) {
            cfl.reset(swapCashFlows(zc->fValueDate, maturity, stubAtEnd, rate, &interval,
                                    fixedSwapDCC, holidayFile));
            ok = cfl != nullptr;
            flows = cfl.get();
        }
        if (ok) ok = ZelcdsZCAdjustDate(maturity, holidayFile, &adjusted) == SUCCESS;
        // Kept only after schedule, fractions and adjusted maturity have all succeeded. Moving the
        // leg away does no harm to the fit below: flows points into the cache's scratch storage,
        // and adjusted is a local copy.
        if (ok && record != nullptr) {
            leg.valueDate = zc->fValueDate;
            leg.maturity = maturity;
            leg.onCycle = onCycle;
            leg.freq = fixedSwapFreq;
            leg.dcc = fixedSwapDCC;
            leg.calendar = reuse.calendar;
            leg.stubAtEnd = stubAtEnd;
            leg.adjusted = adjusted;
            reuse.cache->keep(std::move(leg));
        }
    }
    // Solves for the points that make the flows worth price on the curve. A failure here leaves
    // the kept leg in place, which is right because the leg depends on no rate.
    if (ok) ok = ZelcdsZCAddCashFlowListWithPoints(zc, flows, price, adjusted) == SUCCESS;
    if (!ok) {
        ZelcdsErrLog("%s: Failed for swap at %s(unadj), rate=%f price=%f.\n", routine,
                     ZelcdsFormatDate(maturity), rate, price);
        return FAILURE;
    }
    return SUCCESS;
}

// Lists the payment dates first and then moves each by modified following, so a shift of one date
// does not carry into the next. The caller owns the list; null means a logged failure.
TDateList *ZelcdsZCGetSwapCouponDL(TDate valueDate, TDate maturity, int stubAtEnd,
                                   const TDateInterval *interval, const char *holidayFile) {
    static const char routine[] = "ZelcdsZCGetSwapCouponDL";
    ZelcdsDateListPtr dates(ZelcdsNewPayDates(valueDate, maturity, interval, stubAtEnd));
    if (!dates ||
        ZelcdsDateListBusDayAdj(dates.get(), ZELCDS_BAD_DAY_MODIFIED, holidayFile) != SUCCESS) {
        return ZelcdsErrLogFailedNull(routine);
    }
    return dates.release();
}

TCashFlowList *ZelcdsZCGetSwapCFL(TDate valueDate, TDate maturity, int stubAtEnd, double rate,
                                  const TDateInterval *interval, int fixedSwapDCC,
                                  const char *holidayFile) {
    return swapCashFlows(valueDate, maturity, stubAtEnd, rate, interval, fixedSwapDCC, holidayFile);
}

// The fraction of each coupon period of a leg's dates, to emit(k, date, fraction);
// false, logged as routine, when one cannot be had.
template <class Emit>
static bool couponFractions(const char *routine, const TDateList *dates, TDate valueDate,
                            int fixedSwapDCC, Emit emit) {
    // The first period starts at the value date, and each later one at the previous date in the
    // list. Those dates are already adjusted for business days, so the fractions reflect the
    // shifted dates.
    TDate previous = valueDate;
    for (int k = 0; k < dates->fNumItems; ++k) {
        double tau;
        if (ZelcdsDayCountFraction(previous, dates->fArray[k], fixedSwapDCC, &tau) != SUCCESS) {
            // Used for its log entry alone; the null it yields is dropped, and false carries the
            // failure.
            ZelcdsErrLogFailedNull(routine);
            return false;
        }
        emit(k, dates->fArray[k], tau);
        previous = dates->fArray[k];
    }
    return true;
}

static TCashFlowList *swapCashFlows(TDate valueDate, TDate maturity, int stubAtEnd, double rate,
                                    const TDateInterval *interval, int fixedSwapDCC,
                                    const char *holidayFile) {
    static const char routine[] = "ZelcdsZCGetSwapCFL";
    if (interval == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailedNull(routine);
    }
    if (rate == 0.0) {
        // No coupons: the notional alone at the adjusted maturity.
        TDate adjusted;
        // The list is allocated only after the date has been adjusted, so a non-null cfl also
        // means that adjusted has been set.
        ZelcdsCashFlowListPtr cfl;
        if (ZelcdsZCAdjustDate(maturity, holidayFile, &adjusted) == SUCCESS)
            cfl.reset(ZelcdsNewEmptyCFL(1));
        if (!cfl) return ZelcdsErrLogFailedNull(routine);
        cfl->fArray[0].fDate = adjusted;
        cfl->fArray[0].fAmount = 1.0;
        return cfl.release();
    }

    ZelcdsDateListPtr dates(
        ZelcdsZCGetSwapCouponDL(valueDate, maturity, stubAtEnd, interval, holidayFile));
    ZelcdsCashFlowListPtr cfl;
    // An empty schedule is treated as a failure, since the notional needs a last date to be paid
    // on.
    if (dates && dates->fNumItems > 0) cfl.reset(ZelcdsNewEmptyCFL(dates->fNumItems));
    if (!cfl) return ZelcdsErrLogFailedNull(routine);
    TCashFlow *flows = cfl->fArray;
    // couponFractions has already logged under this routine's name, so a failure returns null
    // without a second entry.
    if (!couponFractions(routine, dates.get(), valueDate, fixedSwapDCC,
                         [&](int k, TDate date, double tau) {
                             flows[k].fDate = date;
                             flows[k].fAmount = rate * tau;
                         }))
        return nullptr;
    // At a rate of 0.04 with two periods of 0.5 the flows are 0.02 and 1.02.
    cfl->fArray[cfl->fNumItems - 1].fAmount += 1.0;
    return cfl.release();
}

// The coupon dates and fractions of a leg with coupons, as swapCashFlows logs its failures.
static bool recordSwapLeg(TDate valueDate, TDate maturity, int stubAtEnd,
                          const TDateInterval *interval, int fixedSwapDCC, const char *holidayFile,
                          ZelcdsZCSwapLeg *leg) {
    static const char routine[] = "ZelcdsZCGetSwapCFL";
    ZelcdsDateListPtr dates(
        ZelcdsZCGetSwapCouponDL(valueDate, maturity, stubAtEnd, interval, holidayFile));
    if (!dates || dates->fNumItems <= 0) {
        ZelcdsErrLogFailedNull(routine);
        return false;
    }
    // Reserves room, as the dates and fractions are appended in pairs and the two vectors must
    // stay equal in length.
    leg->payDates.reserve(static_cast<size_t>(dates->fNumItems));
    leg->fractions.reserve(static_cast<size_t>(dates->fNumItems));
    // If a fraction fails midway the leg is left partly filled; addSwap then neither uses nor
    // keeps it.
    return couponFractions(routine, dates.get(), valueDate, fixedSwapDCC,
                           [&](int, TDate date, double tau) {
                               leg->payDates.push_back(date);
                               leg->fractions.push_back(tau);
                           });
}
