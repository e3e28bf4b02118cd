// context.h -- what one run may reuse between its curve builds and prices.
//
// A run (an all-in-one call, or a caller of its own) makes one context and
// passes it down; everything it holds is a pure function of its key, so a
// value taken from it is the very double the library would compute afresh.
// A context belongs to one thread at a time; it holds no process-wide state.
//
// It keeps
//   - forward factors P(today, d) and their logarithms per curve and date,
//     for curves that stay fixed while they are used (keyed by the curve's
//     contents, so a freed curve can never answer for a new one);
//   - the continuous copy of each discount curve a bootstrap runs on;
//   - per bootstrap set-up (discount curve, end dates, contract terms), each
//     tenor's leg geometry: the time-line dates, the accrual periods and the
//     discount factors at every date the objective reads.
#ifndef NURV_CONTEXT_H
#define NURV_CONTEXT_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nurv/intervals.h"
#include "nurv/swapdates.h"
#include "nurv/tcurve.h"

// A forward factor and its logarithm.
struct ZelcdsFactor {
    double value;
    double log;
};

// Forward factors of one fixed curve from one date.
class ZelcdsFactorMemo {
public:
    ZelcdsFactorMemo(const TCurve *curve, TDate from);
    // True when curve has exactly the contents this memo was made for.
    bool matches(const TCurve *curve, TDate from) const;
    // ZelcdsZeroDiscountFactor(curve, date) / ZelcdsZeroDiscountFactor(curve, from).
    const ZelcdsFactor &at(const TCurve *curve, TDate date);
    // The divisor of at(): the curve's discount factor at from.
    double atFrom() const { return atFrom_; }

private:
    TDate from_;
    TDate valueDate_;
    double basis_;
    int dayCount_;
    std::vector<TDatedRate> points_;
    double atFrom_;
    std::unordered_map<TDate, ZelcdsFactor> factors_;
};

// Where a date falls among a curve's points, as ZelcdsZeroRate finds it.
struct ZelcdsPointRef {
    int lo, hi;    // lo == hi: that point's rate; else interpolated between them
    int depends;   // highest point index the rate reads
};

// One date an objective reads: its discount factor is fixed, its survival
// factor either fixed (all points it reads solved) or recomputed.
struct ZelcdsSlot {
    TDate date;
    ZelcdsPointRef at;
    ZelcdsFactor discount;
};

struct ZelcdsAccrualStep {
    int slot;
    double t0, t1, dt;
};

struct ZelcdsFeePeriod {
    bool paysNothing;      // accrual ends on or before step-in
    double fraction;       // accrual year fraction
    int daysInPeriod;      // of the shifted accrual period
    int survivalSlot, paySlot;
    int startSurvivalSlot, startDiscountSlot;  // accrual on default from here
    std::vector<ZelcdsAccrualStep> steps;
};

// The leg geometry of one bootstrap tenor, independent of spread and recovery.
struct ZelcdsTenorPlan {
    bool usable = false;       // false: the tenor is solved on the legs themselves
    std::vector<ZelcdsSlot> slots;
    int todaySlot = -1;        // survival at today: the divisor of every factor
    // Contingent leg: the integration dates (slot of the start, then the line).
    bool lossIsZero = false;
    int lossStartSurvival = -1, lossStartDiscount = -1;
    std::vector<int> lossSlots;
    double lossDivisor = 0.0;  // forward discount factor today -> cash settlement
    TDate protectionEnd = 0;
    // Fee leg.
    int feeKind = 0;           // 0 valued, 1 no periods, 2 matured (worth 0)
    bool checkFeeMaturity = false;
    TDate feeMaturity = 0;
    bool accrualOnDefault = false;
    std::vector<ZelcdsFeePeriod> periods;
    double feeDivisor = 0.0;
    double accruedFraction = 0.0;  // of the step-in period; 0 when none accrued
};

class ZelcdsRunContext {
public:
    ZelcdsRunContext();
    ~ZelcdsRunContext();
    ZelcdsRunContext(const ZelcdsRunContext &) = delete;
    ZelcdsRunContext &operator=(const ZelcdsRunContext &) = delete;

    // Factors of a curve that stays fixed while the memo is used; null when the
    // curve's lookups could log (an empty curve, a basis or day count they do
    // not serve, a point rate that is not finite): such curves go the long way.
    ZelcdsFactorMemo *factors(const TCurve *curve, TDate from);

    // The discount curve with its rates stored as continuous ACT/365F rates,
    // made once per curve contents; null when there is nothing to gain or the
    // rates do not convert.  *failed is set when memory ran out.
    const TCurve *continuousCopy(const TCurve *curve, bool *failed);

    // The plans of one bootstrap set-up, one per tenor, filled as they are made.
    struct BootstrapKey {
        TDate today, startDate, stepinDate, cashSettleDate;
        std::vector<TDate> endDates;
        int payAccOnDefault;
        TDateInterval couponInterval;
        int paymentDcc;
        TStubMethod stubType;
        int badDayConv;
        std::string calendar;
        const ZelcdsFactorMemo *discount;
        bool operator==(const BootstrapKey &o) const;
    };
    std::vector<ZelcdsTenorPlan> &bootstrapPlans(const BootstrapKey &key);

private:
    struct CopyEntry;
    struct PlanEntry;
    std::vector<std::unique_ptr<ZelcdsFactorMemo>> memos_;
    std::vector<std::unique_ptr<CopyEntry>> copies_;
    std::vector<std::unique_ptr<PlanEntry>> plans_;
};

// Same lookup as ZelcdsZeroRate for a curve whose rates are continuous ACT/365F.
ZelcdsPointRef ZelcdsLocatePoint(const TCurve *curve, TDate date);
double ZelcdsContinuousRateAt(const TCurve *curve, const ZelcdsPointRef &at, TDate date);

#endif
