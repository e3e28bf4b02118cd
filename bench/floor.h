// floor.h -- the CDS model valued from first principles, as a floor for the engine's timings.
//
// Nothing here calls the library beyond reading the bootstrapped curves'
// points: its own calendar arithmetic, schedule, bad-day rule and legs.
// Both curves are flat-forward: -log D(t) is linear in t between points
// (and from time zero to the first), extended past the last with the last
// segment's slope.  Survival S and discount P run from today.
//
//   protection = (1 - R) * sum over segments of  lambda/x * (Q0 - Q1)
//   coupons    = sum over live periods of  A * S(end - 1) * P(pay)
//   accrual on default = sum over segments of  lambda * r * int (t0..t1) t e^-x(u) du
//
// with Q = S * P, lambda and x = lambda + phi the segment's credit and total
// log decay (plus 1e-50, so a segment without either stays finite), t the
// accrual time from the day before the period starts, a default falling in
// the middle of its day, and r = A / (days / 365).  Protection runs from the
// day before it starts, coupons are observed at the start of each day (the
// last period accrues through the maturity inclusive), and the values are
// as of the cash-settlement date, three business days after today.  Small x
// takes the Taylor series instead of the closed forms, which cancel there.
#ifndef NURV_BENCH_FLOOR_H
#define NURV_BENCH_FLOOR_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace floor_model {

using Day = int;  // days since 1 January 1601, a Monday

// Civil dates by the proleptic Gregorian rules.
struct Civil {
    int year, month, day;
};

inline Day dayOf(Civil c) {
    // Days from 1 March of year 0 (shifting January and February to the
    // end of the previous year puts the leap day last).
    const int y = c.year - (c.month <= 2);
    const int era = y / 400, yoe = y - era * 400;
    const int mp = (c.month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + c.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int fromEpoch = era * 146097 + doe;  // days since 0000-03-01
    return fromEpoch - 584694;                 // 1601-01-01 is day 584694 of that count
}

inline Civil civilOf(Day d) {
    const int z = d + 584694;
    const int era = z / 146097, doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int day = doy - (153 * mp + 2) / 5 + 1;
    const int month = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (month <= 2), month, day};
}

inline int monthLength(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// d moved by whole months, the day clipped to the new month's length.
inline Day addMonths(Day d, int months) {
    const Civil c = civilOf(d);
    const int m = c.year * 12 + (c.month - 1) + months;
    const int year = m / 12, month = m % 12 + 1;
    return dayOf({year, month, std::min(c.day, monthLength(year, month))});
}

inline bool weekend(Day d) { return d % 7 >= 5; }
inline Day following(Day d) {
    while (weekend(d)) ++d;
    return d;
}
inline Day businessDaysAfter(Day d, int n) {
    for (int k = 0; k < n; ++k) d = following(d + 1);
    return d;
}

// One curve: minus the log of its discount factor from its time zero, as
// rate x days at each point, and the slope of each segment.
struct Curve {
    Day base;
    std::vector<Day> days;
    std::vector<double> rd;     // continuous ACT/365F rate times days since base
    std::vector<double> slope;  // [0] before the first point, [k] into point k, [n] after the last

    // Points as the builders store them: annually compounded ACT/365F rates.
    Curve(Day timeZero, const std::vector<Day> &dates, const std::vector<double> &annualRates)
        : base(timeZero), days(dates) {
        const std::size_t n = dates.size();
        rd.resize(n);
        slope.resize(n + 1);
        for (std::size_t i = 0; i < n; ++i)
            rd[i] = std::log(1.0 + annualRates[i]) * (dates[i] - base);
        slope[0] = std::log(1.0 + annualRates[0]);
        for (std::size_t k = 1; k < n; ++k)
            slope[k] = (rd[k] - rd[k - 1]) / (days[k] - days[k - 1]);
        slope[n] = n > 1 ? slope[n - 1] : slope[0];
    }
    // At d, with k the index of the first point on or after d.
    double at(Day d, std::size_t k) const {
        if (k < days.size() && days[k] == d) return rd[k];
        return k == 0 ? slope[0] * (d - base) : rd[k - 1] + slope[k] * (d - days[k - 1]);
    }
    double at(Day d) const {
        std::size_t k = 0;
        while (k < days.size() && days[k] < d) ++k;
        return at(d, k);
    }
};

struct Trade {
    Day maturity, accrualStart;
    double coupon;  // decimal
};

struct Prices {
    double dirty, clean;  // protection buyer's, per unit notional
};

constexpr int kMaxPeriods = 512;

// The buyer's upfront per unit notional: protection less coupons (less the
// accrued interest for the clean price).  today is the curves' market date.
inline Prices price(const Trade &t, Day today, const Curve &disc, const Curve &credit,
                    double recovery) {
    const Day stepIn = today + 1;
    const Day settle = businessDaysAfter(today, 3);

    // Quarterly dates back from the maturity while after the accrual start;
    // the first period is the short stub.
    Day rolls[kMaxPeriods];
    int n = 0;
    for (Day d = t.maturity; d > t.accrualStart && n < kMaxPeriods;
         d = addMonths(t.maturity, -3 * n))
        rolls[n++] = d;
    Day start[kMaxPeriods], end[kMaxPeriods], pay[kMaxPeriods];
    Day previous = t.accrualStart;
    for (int i = 0; i < n; ++i) {
        start[i] = previous;
        end[i] = pay[i] = following(rolls[n - 1 - i]);
        previous = end[i];
    }
    end[n - 1] = t.maturity + 1;

    // Accrued interest at the step-in date: Act/360 from the last period start before it.
    double accrued = 0.0;
    if (stepIn > start[0] && stepIn < end[n - 1]) {
        int i = n - 1;
        while (start[i] > stepIn) --i;
        accrued = t.coupon * (stepIn - start[i]) / 360.0;
    }

    const double zero = disc.at(today) + credit.at(today);
    auto q = [&](double rdDisc, double rdCredit) {
        return std::exp(-(rdDisc + rdCredit - zero) / 365.0);
    };

    const Day from = std::max(t.accrualStart - 1, today);
    int p = 0;
    while (end[p] <= stepIn) ++p;
    std::size_t kd = 0, kc = 0;
    while (kd < disc.days.size() && disc.days[kd] < from) ++kd;
    while (kc < credit.days.size() && credit.days[kc] < from) ++kc;
    double d0 = disc.at(from, kd), c0 = credit.at(from, kc), q0 = q(d0, c0);
    Day at = from;
    double protection = 0.0, coupons = 0.0, onDefault = 0.0;
    while (p < n) {
        while (kd < disc.days.size() && disc.days[kd] <= at) ++kd;
        while (kc < credit.days.size() && credit.days[kc] <= at) ++kc;
        Day next = end[p] - 1;
        if (kd < disc.days.size()) next = std::min(next, disc.days[kd]);
        if (kc < credit.days.size()) next = std::min(next, credit.days[kc]);
        const double d1 = disc.at(next, kd), c1 = credit.at(next, kc), q1 = q(d1, c1);
        const double lambda = (c1 - c0) / 365.0;
        const double x = lambda + (d1 - d0) / 365.0 + 1e-50;
        const double days = end[p] - start[p];
        const double accrualRate = t.coupon * days / 360.0 / (days / 365.0);
        const double origin = start[p] - 1;
        const double u0 = (at + 0.5 - origin) / 365.0, u1 = (next + 0.5 - origin) / 365.0;
        const double w = u1 - u0;
        if (std::fabs(x) > 1e-4) {
            // int_0^1 e^-xs ds = (1 - e^-x)/x and int_0^1 s e^-xs ds = (1 - e^-x (1 + x))/x^2.
            protection += lambda * (q0 - q1) / x;
            onDefault += lambda * accrualRate *
                         (u0 * (q0 - q1) / x + w * (q0 - q1 - q1 * x) / (x * x));
        } else {
            const double e1 = 1 - x / 2 + x * x / 6 - x * x * x / 24 + x * x * x * x / 120;
            const double e2 = 0.5 - x / 3 + x * x / 8 - x * x * x / 30 + x * x * x * x / 144;
            protection += lambda * q0 * e1;
            onDefault += lambda * accrualRate * q0 * (u0 * e1 + w * e2);
        }
        if (next == end[p] - 1) {
            std::size_t k = kd;
            while (k < disc.days.size() && disc.days[k] < pay[p]) ++k;
            coupons += t.coupon * (end[p] - start[p]) / 360.0 *
                       std::exp(-(c1 + disc.at(pay[p], k) - zero) / 365.0);
            ++p;
        }
        at = next;
        d0 = d1;
        c0 = c1;
        q0 = q1;
    }
    const double settleDiscount = std::exp(-(disc.at(settle) - disc.at(today)) / 365.0);
    const double fee = (coupons + onDefault) / settleDiscount;
    const double contingent = (1.0 - recovery) * protection / settleDiscount;
    return {contingent - fee, contingent - fee + accrued};
}

}  // namespace floor_model

#endif
