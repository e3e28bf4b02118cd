// cds_model.h -- an independent model of piecewise-constant curves for the CDS tests.
//
// The tests value legs by brute force: the log discount factor of a TCurve is
// rebuilt here from its points (r*t linear between points, flat before the
// first, the last segment extended after the last) and the legs' integrals are
// taken numerically, day by day, with 8-point Gauss-Legendre.  Also the check
// both leg tests make of valuation on a prebuilt time line.
#ifndef NURV_TESTS_CDS_MODEL_H
#define NURV_TESTS_CDS_MODEL_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/memfile.h"
#include "nurv/rateconv.h"
#include "nurv/tcurve.h"
#include "support.h"

namespace cdstest {

inline TDate date(int year, int month, int day) { return ZelcdsDate(year, month, day); }

inline ZelcdsCurvePtr makeCurve(TDate valueDate, const std::vector<TDate> &dates,
                                const std::vector<double> &rates, double basis) {
    return ZelcdsCurvePtr(ZelcdsMakeTCurve(valueDate, dates.data(), rates.data(),
                                           static_cast<int>(dates.size()), basis, DCC_ACTUAL_365F));
}

// A flat curve: one point ten years out.
inline ZelcdsCurvePtr flatCurve(TDate valueDate, double rate, double basis) {
    return makeCurve(valueDate, {valueDate + 3650}, {rate}, basis);
}

// -ln(discount factor) of a curve at a real-valued date.
class LogDiscount {
public:
    explicit LogDiscount(const TCurve &curve) : valueDate_(curve.fValueDate) {
        for (int i = 0; i < curve.fNumItems; ++i) {
            const double r = curve.fArray[i].fRate;
            const double continuous = curve.fRateBasis == RATE_BASIS_CONTINUOUS
                                          ? r
                                          : curve.fRateBasis * std::log1p(r / curve.fRateBasis);
            const double t = (curve.fArray[i].fDate - valueDate_) / 365.0;
            times_.push_back(t);
            rt_.push_back(continuous * t);
            rates_.push_back(continuous);
        }
    }
    double operator()(double when) const {
        const double t = (when - valueDate_) / 365.0;
        const size_t n = times_.size();
        if (n == 1 || t <= times_[0]) return rates_[0] * t;
        size_t hi = std::upper_bound(times_.begin(), times_.end(), t) - times_.begin();
        if (hi >= n) hi = n - 1;
        const size_t lo = hi - 1;
        return rt_[lo] + (rt_[hi] - rt_[lo]) * (t - times_[lo]) / (times_[hi] - times_[lo]);
    }

private:
    TDate valueDate_;
    std::vector<double> times_, rt_, rates_;
};

// Integral over [from, to] (whole dates) of f(t), each day by 8-point Gauss-Legendre.
template <class F>
double integrateDays(TDate from, TDate to, F f) {
    static const double nodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                    0.9602898564975363};
    static const double weights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                      0.1012285362903763};
    double sum = 0.0;
    for (TDate day = from; day < to; ++day) {
        double daySum = 0.0;
        for (int k = 0; k < 4; ++k) {
            daySum += weights[k] * (f(day + 0.5 + 0.5 * nodes[k]) + f(day + 0.5 - 0.5 * nodes[k]));
        }
        sum += 0.5 * daySum;
    }
    return sum;
}

// Survival times discount from today, and the default density per day, of the model.
struct Model {
    LogDiscount disc, credit;
    TDate today;
    Model(const TCurve &discCurve, const TCurve &creditCurve, TDate today_)
        : disc(discCurve), credit(creditCurve), today(today_) {}
    double survival(double t) const { return std::exp(credit(today) - credit(t)); }
    double discount(double t) const { return std::exp(disc(today) - disc(t)); }
    // Within a day the hazard is constant: the slope of -ln S over that day.
    double hazardPerDay(double t) const {
        const double day = std::floor(t);
        return credit(day + 1.0) - credit(day);
    }
};

// Loss paid at default over [from, to], per unit notional, as of today (from >= today).
inline double contingentBrute(const Model &m, TDate from, TDate to, double recoveryRate) {
    return (1.0 - recoveryRate) * integrateDays(from, to, [&](double t) {
               return m.hazardPerDay(t) * m.survival(t) * m.discount(t);
           });
}

// Coupon accrued at default within [startDate, endDate] counted from max(startDate,
// stepinDate) (>= today), accrual measured to the middle of the day of default.
inline double accrualOnDefaultBrute(const Model &m, TDate stepinDate, TDate startDate,
                                    TDate endDate, double amount) {
    const double rate = amount / ((endDate - startDate) / 365.0);
    return integrateDays(std::max(startDate, stepinDate), endDate, [&](double t) {
        return rate * (t + 0.5 - startDate) / 365.0 * m.hazardPerDay(t) * m.survival(t) *
               m.discount(t);
    });
}

inline double relativeError(double value, double reference) {
    return std::fabs(value - reference) / std::max(std::fabs(reference), 1e-300);
}

// The value date of every test curve.
const TDate kToday = date(2008, 2, 1);

struct CurvePoints {
    std::vector<int> days;  // point dates as days after today
    std::vector<double> rates;
    double basis;
    ZelcdsCurvePtr make() const {
        std::vector<TDate> dates;
        for (int d : days) dates.push_back(kToday + d);
        return makeCurve(kToday, dates, rates, basis);
    }
};

struct MarketCase {
    const char *name;
    CurvePoints disc;
    CurvePoints credit;
};

// Flat and steep hazard, zero, low and high rates, and rates that cancel the
// hazard (negative rates), so that both branches of the sub-period integral run.
inline const std::vector<MarketCase> &markets() {
    static const std::vector<MarketCase> cases = {
        {"flat", {{3650}, {0.03}, 1}, {{3650}, {0.02}, 5000}},
        {"steep",
         {{182, 365, 730, 1825, 3650}, {0.01, 0.015, 0.02, 0.035, 0.05}, 1},
         {{182, 365, 1095, 1825, 3650}, {0.001, 0.01, 0.05, 0.2, 0.6}, 5000}},
        {"zero rates", {{3650}, {0.0}, 1}, {{365, 1825}, {0.01, 0.02}, 5000}},
        {"low rates", {{3650}, {1e-4}, 1}, {{3650}, {0.01}, 5000}},
        {"high", {{365, 3650}, {0.12, 0.2}, 1}, {{365, 1825}, {0.8, 1.5}, 1}},
        {"cancelling", {{3650}, {std::expm1(-0.02 + 1e-9)}, 1}, {{3650}, {0.02}, 5000}},
        {"cancelling by segment",
         {{365, 1825}, {-0.01 + 1e-7, -0.03 + 1e-7}, 5000},
         {{365, 1825}, {0.01, 0.03}, 5000}},
    };
    return cases;
}

// plain(&pv) values a leg building its own time line, onLine(&pv) on a prebuilt
// one: the same number, and the prebuilt line spares every allocation.
template <class Plain, class OnLine>
void expectPrebuiltTimeLineGivesTheSameValue(Plain plain, OnLine onLine, const std::string &what) {
    double plainValue = NAN, reused = NAN;
    ASSERT_EQ(plain(&plainValue), SUCCESS) << what;
    int status = FAILURE;
    const long allocations = nurvtest::allocationsOf([&] { status = onLine(&reused); });
    ASSERT_EQ(status, SUCCESS) << what;
    EXPECT_EQ(allocations, 0) << "valuation on a given time line allocates: " << what;
    EXPECT_EQ(plainValue, reused) << what;
}

}  // namespace cdstest

#endif
