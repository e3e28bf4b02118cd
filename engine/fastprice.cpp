// fastprice.cpp -- one walk over the merged grid of both curves and the coupon dates.
#include "engine/fastprice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/contract.h"
#include "engine/detail.h"
#include "engine/trademeasures.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/rateconv.h"

namespace nurv::engine {

namespace {

// Keeps x away from zero where the hazard and the rate both vanish.
constexpr double kGuard = 1e-50;
// Below this |x| the closed forms lose digits to cancellation: a series instead.
constexpr double kSeriesBelow = 1e-4;
// The closed form's rounding, in units of the coupon and of the rounding of
// one ratio of discount factors: lambda (t1 - t0) / x^2.  Past this a
// segment's accrual on default takes the library's factors.  Only where the
// rate nearly cancels the hazard (x small against lambda) does a segment
// come near it; ordinary curves stay below 10.
constexpr double kIllConditioned = 300.0;
// Longer legs (over 128 years of quarters) go to the exact path.
constexpr int kMaxPeriods = 512;

bool weekend(TDate d) { return ((d % 7) + 7) % 7 >= 5; }  // day 0 is a Monday

// The coupon dates' bad-day rule: following, weekends only (calendar "None").
TDate following(TDate d) {
    while (weekend(d)) ++d;
    return d;
}

std::size_t firstAfter(const std::vector<TDate> &dates, TDate d, std::size_t k = 0) {
    while (k < dates.size() && dates[k] <= d) ++k;
    return k;
}

std::size_t firstFrom(const std::vector<TDate> &dates, TDate d, std::size_t k = 0) {
    while (k < dates.size() && dates[k] < d) ++k;
    return k;
}

// The fee leg as the library makes it: accrual starts, ends (the last one the
// maturity + 1) and payment dates.  Count of periods, or 0 when the walk does
// not take this leg.
int feeLeg(const detail::FeeTerms &terms, TDate accrualStart, TDate maturity, TDate *starts,
           TDate *ends, TDate *pays) {
    if (terms.stub.stubAtEnd) return 0;
    TDateStepper stepper;
    ZelcdsDateStepperMake(maturity, &terms.couponInterval, &stepper);
    // Collected backwards from the maturity into the end of the buffer.
    TDate rolled[kMaxPeriods + 1];
    int count = 0;
    TDate d = maturity;
    while (d > accrualStart) {
        if (count == kMaxPeriods) return 0;
        rolled[kMaxPeriods - count++] = d;
        // The stepper counts in the interval's own unit (months), not in intervals.
        if (ZelcdsDateStepperAt(&stepper, -count * terms.couponInterval.prd, &d) != SUCCESS)
            return 0;
    }
    const TDate *dates = rolled + kMaxPeriods - count + 1;  // ascending, the maturity last
    if (d != accrualStart && count > 1 && terms.stub.longStub) {
        ++dates;  // the earliest roll date gives way to a long first period
        --count;
    }
    TDate previous = accrualStart;
    for (int i = 0; i < count; ++i) {
        starts[i] = previous;
        ends[i] = pays[i] = following(dates[i]);
        previous = ends[i];
    }
    ends[count - 1] = maturity + 1;
    return count;
}

// The accrual on default over one segment from the library's own discount
// factors and their logs.  Where x is small against the segment's length the
// closed form cancels to a few digits, and the digits that survive are the
// rounding of s1/s0 and d1/d0: the walk's own factors would agree only to
// 1e-11 there.
double accrualOnDefault(const TCurve *rates, const TCurve *credit, TDate today, TDate from,
                        TDate to, double t0, double t1, double rate) {
    const double s0 = ZelcdsForwardDiscountFactor(credit, today, from);
    const double s1 = ZelcdsForwardDiscountFactor(credit, today, to);
    const double d0 = ZelcdsForwardDiscountFactor(rates, today, from);
    const double d1 = ZelcdsForwardDiscountFactor(rates, today, to);
    const double lambda = std::log(s0) - std::log(s1);
    const double x = lambda + (std::log(d0) - std::log(d1)) + kGuard;
    return lambda * rate * s0 * d0 *
           ((t0 + (t1 - t0) / x) / x - (t1 + (t1 - t0) / x) / x * (s1 / s0) * (d1 / d0));
}

}  // namespace

FastCurve FastCurve::of(const TCurve *curve, TDate today) {
    FastCurve f;
    // The builders' basis and day count; any other curve is left to the exact path.
    if (curve == nullptr || curve->fNumItems < 1 || curve->fRateBasis != 1.0 ||
        curve->fDayCount != DCC_ACTUAL_365F)
        return f;
    const std::size_t n = static_cast<std::size_t>(curve->fNumItems);
    f.base = curve->fValueDate;
    f.dates.resize(n);
    f.y.resize(n);
    f.slope.resize(n + 1);
    double first = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double continuous;
        if (ZelcdsConvertCompoundRate(curve->fArray[i].fRate, curve->fRateBasis,
                                      curve->fDayCount, RATE_BASIS_CONTINUOUS, DCC_ACTUAL_365F,
                                      &continuous) != SUCCESS)
            return FastCurve{};
        if (i == 0) first = continuous;
        f.dates[i] = curve->fArray[i].fDate;
        f.y[i] = continuous * static_cast<double>(f.dates[i] - f.base);
    }
    f.slope[0] = first;  // flat before the first point
    for (std::size_t k = 1; k < n; ++k)
        f.slope[k] = (f.y[k] - f.y[k - 1]) / static_cast<double>(f.dates[k] - f.dates[k - 1]);
    f.slope[n] = n > 1 ? f.slope[n - 1] : first;  // the last segment goes on
    f.yToday = f.at(today, firstFrom(f.dates, today));
    f.usable = true;
    return f;
}

Expected<UnitPrices> fastUnitPrices(const Cds &cds, const RateCurve &rateCurve,
                                    const CreditCurve &creditCurve) {
    const FastCurve &r = rateCurve.fast();
    const FastCurve &h = creditCurve.fast();
    const auto exact = [&] { return unitPrices(cds, rateCurve, creditCurve); };
    const detail::ContractDates &dates = creditCurve.contractDates();
    const detail::ContractTerms &contract = creditCurve.contractTerms();
    const TDate today = rateCurve.valueDate(), stepIn = dates.stepIn;
    // Bad terms fail, and edge contracts are priced, as the exact path has them.
    if (!r.usable || !h.usable || !dates.ok || contract.calendar != "None" ||
        creditCurve.valueDate() != today || stepIn <= today || !(cds.accrualStart > 0) ||
        !(cds.maturity > cds.accrualStart) || !detail::isFinite(cds.couponBps) ||
        !detail::isFinite(cds.notional) || cds.maturity <= stepIn)
        return exact();

    const detail::FeeTerms &terms = contract.pricing;
    TDate starts[kMaxPeriods], ends[kMaxPeriods], pays[kMaxPeriods];
    const int periods = feeLeg(terms, cds.accrualStart, cds.maturity, starts, ends, pays);
    if (periods == 0) return exact();
    const double coupon = cds.couponBps / 10000.0;

    // The accrued interest at the step-in date (the clean price's difference).
    double accrued = 0.0;
    if (stepIn > starts[0] && stepIn < ends[periods - 1]) {
        int i = 0;
        while (i + 1 < periods && starts[i + 1] <= stepIn) ++i;
        if (starts[i] != stepIn) {
            double fraction;
            if (ZelcdsDayCountFraction(starts[i], stepIn, terms.dayCount, &fraction) != SUCCESS)
                return exact();
            accrued = coupon * fraction;
        }
    }

    // Both legs run over [lo, maturity]: protection from the day before it
    // starts, and the coupons that end after the step-in date.
    const TDate lo = std::max<TDate>(cds.accrualStart, stepIn) - 1;
    int i = 0;
    while (ends[i] <= stepIn) ++i;
    double amount = 0.0, accrualRate = 0.0;
    auto period = [&](int p) {
        double fraction;
        if (ZelcdsDayCountFraction(starts[p], ends[p], terms.dayCount, &fraction) != SUCCESS)
            return false;
        amount = coupon * fraction;
        accrualRate = amount / (static_cast<double>(ends[p] - starts[p]) / 365.0);
        return true;
    };
    if (!period(i)) return exact();

    const double yToday = r.yToday + h.yToday;
    std::size_t kr = firstFrom(r.dates, lo), kc = firstFrom(h.dates, lo);
    double yr0 = r.at(lo, kr), yc0 = h.at(lo, kc);
    kr = firstAfter(r.dates, lo, kr);
    kc = firstAfter(h.dates, lo, kc);
    double q0 = std::exp(-(yr0 + yc0 - yToday) / 365.0);
    TDate prev = lo;
    double protection = 0.0, fee = 0.0;
    for (;;) {
        const TDate boundary = ends[i] - 1;
        TDate next = boundary;
        if (kr < r.dates.size()) next = std::min(next, r.dates[kr]);
        if (kc < h.dates.size()) next = std::min(next, h.dates[kc]);
        const double yr1 = r.at(next, kr), yc1 = h.at(next, kc);
        if (kr < r.dates.size() && r.dates[kr] == next) ++kr;
        if (kc < h.dates.size() && h.dates[kc] == next) ++kc;
        const double q1 = std::exp(-(yr1 + yc1 - yToday) / 365.0);
        const double lambda = (yc1 - yc0) / 365.0, phi = (yr1 - yr0) / 365.0;
        const double x = lambda + phi + kGuard;
        // Accrual is counted from the day before the period starts, and a
        // default falls in the middle of its day.
        const double from = static_cast<double>(starts[i] - 1);
        const double t0 = (static_cast<double>(prev) + 0.5 - from) / 365.0;
        const double t1 = (static_cast<double>(next) + 0.5 - from) / 365.0;
        if (std::fabs(x) > kSeriesBelow) {
            protection += lambda * (q0 - q1) / x;
            const double dt = (t1 - t0) / x;
            if (std::fabs(lambda * dt / x) > kIllConditioned) {
                fee += accrualOnDefault(rateCurve.curve(), creditCurve.curve(), today, prev, next,
                                        t0, t1, accrualRate);
            } else {
                fee += lambda * accrualRate * (q0 * (t0 + dt) / x - q1 * (t1 + dt) / x);
            }
        } else {
            const double a = lambda * q0, b = a * x * (-0.5), c = b * x / (-3.0),
                         g = c * x * (-0.25), e = g * x * (-0.2);
            protection += a + b + c + g + e;
            const double B = lambda * q0 * accrualRate * 0.5, C = B * x / 3.0, E = C * x * 0.25,
                         D = E * x * 0.2;
            fee += (t0 + t1) * B - (t0 + 2 * t1) * C + (t0 + 3 * t1) * E - (t0 + 4 * t1) * D +
                   (t0 + 5 * t1) * D * x / 6.0;
        }
        if (next == boundary) {
            // The coupon: survival to the period's last day, discounted from its payment.
            double yPay = yr1;
            if (pays[i] != next) yPay = r.at(pays[i], firstFrom(r.dates, pays[i], kr));
            fee += amount * std::exp(-(yc1 + yPay - yToday) / 365.0);
            if (++i == periods) {
                if (!(q1 > 0.0)) return exact();  // no survival left: the exact path says why
                break;
            }
            if (!period(i)) return exact();
        }
        prev = next;
        q0 = q1;
        yr0 = yr1;
        yc0 = yc1;
    }
    const double toCashSettle = std::exp(
        -(r.at(dates.cashSettle, firstFrom(r.dates, dates.cashSettle)) - r.yToday) / 365.0);
    const double contingent = (1.0 - creditCurve.recovery()) * protection / toCashSettle;
    const double feeValue = fee / toCashSettle;
    const UnitPrices p{contingent - feeValue, contingent - (feeValue - accrued)};
    if (!std::isfinite(p.dirty) || !std::isfinite(p.clean)) return exact();
    return p;
}

Expected<UnitPrices> unitPrices(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, Precision precision,
                                ZelcdsRunContext *context) {
    return precision == Precision::Fast ? fastUnitPrices(cds, rateCurve, creditCurve)
                                        : unitPrices(cds, rateCurve, creditCurve, context);
}

namespace {

// One of the two prices: the exact path prices only that one; the walk gives
// both at once.
Expected<double> onePrice(const Cds &cds, const RateCurve &rateCurve,
                          const CreditCurve &creditCurve, bool clean, Precision precision,
                          ZelcdsRunContext *context) {
    if (precision == Precision::Exact) return unitPrice(cds, rateCurve, creditCurve, clean, context);
    auto p = fastUnitPrices(cds, rateCurve, creditCurve);
    if (!p) return p.error();
    return clean ? p->clean : p->dirty;
}

}  // namespace

Expected<double> unitDirtyPrice(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, Precision precision,
                                ZelcdsRunContext *context) {
    return onePrice(cds, rateCurve, creditCurve, false, precision, context);
}

Expected<double> unitCleanPrice(const Cds &cds, const RateCurve &rateCurve,
                                const CreditCurve &creditCurve, Precision precision,
                                ZelcdsRunContext *context) {
    return onePrice(cds, rateCurve, creditCurve, true, precision, context);
}

Expected<Valuation> value(const Cds &cds, const RateCurve &rateCurve,
                          const CreditCurve &creditCurve, Precision precision) {
    if (precision == Precision::Exact) return value(cds, rateCurve, creditCurve);
    auto prices = fastUnitPrices(cds, rateCurve, creditCurve);
    if (!prices) return prices.error();
    return valuation(cds, *prices);
}

}  // namespace nurv::engine
