// rateconv.cpp -- rates to discount factors and back, and basis conversion.
//
// Owns the arithmetic of every rate basis.  Day counts come from daycount; the
// annual ACT/365F and ACT/360 rates of the curves are converted inline because
// they are the hot conventions.
#include "nurv/rateconv.h"

#include <cmath>

#include "nurv/dates.h"
#include "nurv/daycount.h"
#include "nurv/errlog.h"

// The band is open at both ends, so a value exactly at the epsilon counts as nonzero, and NaN does
// too. One day's year fraction, about 0.0027, is far outside it.
static bool isZero(double x) { return -ZELCDS_RATE_EPSILON < x && x < ZELCDS_RATE_EPSILON; }

// The basis picks the formula, and an invalid rate is logged in its own case. Such a failure
// leaves 0.0 in *discount, so a caller does not see a half-computed factor.
int ZelcdsRateToDiscountYearFrac(double rate, double yearFraction, double basis, double *discount) {
    static const char routine[] = "ZelcdsRateToDiscountYearFrac";
    if (discount == nullptr) return ZelcdsErrLogNullInputs(routine);

    bool ok = true;
    switch ((long)basis) {
        case RATE_BASIS_DISCOUNT_FACTOR:
            *discount = rate;
            break;
        // A rate of 0.05 over half a year gives x = 1.025 and a factor of about 0.9756. A rate of
        // -2 over the same period gives x = 0, which has no finite reciprocal and is rejected.
        case RATE_BASIS_SIMPLE: {
            double x = 1.0 + rate * yearFraction;
            if (x <= 0.0 || isZero(x)) {
                ZelcdsErrLog("%s: Invalid simple interest rate:%f\n", routine, rate);
                ok = false;
            } else {
                *discount = 1.0 / x;
            }
            break;
        }
        case RATE_BASIS_DISCOUNT_RATE:
            if (isZero(yearFraction)) {
                *discount = 1.0;
            } else {
                *discount = 1.0 - rate * yearFraction;
                // The candidate is stored before it is tested: a rate of 2.5 over half a year
                // stores -0.25, which the common failure exit then overwrites.
                if (*discount <= 0.0) {
                    ZelcdsErrLog("%s: Invalid discount rate:%f\n", routine, rate);
                    ok = false;
                }
            }
            break;
        // The exponential cannot go negative, so this case needs no range check on the rate.
        case RATE_BASIS_CONTINUOUS:
            *discount = std::exp(-rate * yearFraction);
            break;
        default: {
            // Growth per compounding period must be positive before pow sees it, since a negative
            // base with a fractional exponent gives NaN. With rate 0.06, basis 2 and 1.5 years, x
            // is 1.03 and the factor is 1.03^-3, about 0.9151.
            double x = 1.0 + rate / basis;
            if (x <= 0.0 || isZero(x)) {
                ZelcdsErrLog("%s: Bad rate: %f.\n", routine, rate);
                ok = false;
            } else {
                *discount = std::pow(x, -yearFraction * basis);
            }
            break;
        }
    }
    if (!ok) {
        *discount = 0.0;
        return ZelcdsErrLogFailed(routine);
    }
    return SUCCESS;
}

// Handles the discount-factor basis itself and passes other non-negative bases on with a year
// fraction from the day count. The early checks fail without writing *discount.
int ZelcdsRateToDiscount(double rate, TDate startDate, TDate endDate, int dayCountConv, int basis,
                         double *discount) {
    static const char routine[] = "ZelcdsRateToDiscount";
    if (discount == nullptr) return ZelcdsErrLogNullInputs(routine);

    // This must come before the negative-basis test, because RATE_BASIS_DISCOUNT_FACTOR is itself
    // negative and would be refused there.
    if (basis == RATE_BASIS_DISCOUNT_FACTOR) {
        if (rate <= 0.0) {
            ZelcdsErrLog("%s: Bad rate (discount factor) %f\n", routine, rate);
            return ZelcdsErrLogFailed(routine);
        }
        *discount = rate;
        return SUCCESS;
    }
    if (basis < 0) {
        ZelcdsErrLog("%s: Basis (%ld) < %d.\n", routine, (long)basis, 0);
        return ZelcdsErrLogFailed(routine);
    }
    double t;
    // The order matters: t is read only once the day count has succeeded in setting it.
    if (ZelcdsDayCountFraction(startDate, endDate, dayCountConv, &t) != SUCCESS ||
        ZelcdsRateToDiscountYearFrac(rate, t, basis, discount) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

// The rate of a compounding basis: the row most rates take.
static double compoundingRate(double discount, double yearFraction, double basis) {
    // Inverts discount = (1 + r / basis)^(-t * basis). A factor of 0.9151 over 1.5 years at basis
    // 2 gives 1.03 per period, hence a rate of about 0.06. Callers must rule out a non-positive
    // discount and a zero year fraction first.
    return basis * (std::pow(discount, -1.0 / (yearFraction * basis)) - 1.0);
}

// Clears *rate up front, so each later failure leaves 0.0 there.
int ZelcdsDiscountToRateYearFrac(double discount, double yearFraction, double basis, double *rate) {
    static const char routine[] = "ZelcdsDiscountToRateYearFrac";
    if (rate == nullptr) return ZelcdsErrLogNullInputs(routine);

    *rate = 0.0;
    if (discount <= 0.0) {
        ZelcdsErrLog("%s: Discount %f <= 0.\n", routine, discount);
        return FAILURE;
    }
    // The truncated value only selects the formula; compoundingRate still receives the full basis,
    // so 2.5 lands in the default case and compounds at 2.5.
    long row = (long)basis;
    // Handled before the zero-fraction test because this basis does not use the year fraction.
    if (row == RATE_BASIS_DISCOUNT_FACTOR) {
        *rate = discount;
        return SUCCESS;
    }
    // Each remaining formula divides by the year fraction, so zero fails for them all; the basis
    // changes only the message.
    if (isZero(yearFraction)) {
        if (row == RATE_BASIS_SIMPLE)
            ZelcdsErrLog("%s: Bad discount:%f or year fraction:%f\n", routine, discount,
                         yearFraction);
        else if (row == RATE_BASIS_DISCOUNT_RATE)
            ZelcdsErrLog("%s: Undefined discount rate\n", routine);
        else
            ZelcdsErrLog("%s: Div by zero - yr frac %f.\n", routine, yearFraction);
        return FAILURE;
    }
    // A factor of 0.8 over half a year gives 0.5 as a simple rate, 0.4 as a discount rate and
    // about 0.446 continuously compounded. The logarithm is defined because the discount was
    // checked to be positive.
    switch (row) {
        case RATE_BASIS_SIMPLE:
            *rate = (1.0 / discount - 1.0) / yearFraction;
            break;
        case RATE_BASIS_DISCOUNT_RATE:
            *rate = (1.0 - discount) / yearFraction;
            break;
        case RATE_BASIS_CONTINUOUS:
            *rate = -std::log(discount) / yearFraction;
            break;
        default:
            *rate = compoundingRate(discount, yearFraction, basis);
            break;
    }
    return SUCCESS;
}

int ZelcdsDiscountToRate(double discount, TDate startDate, TDate endDate, int dayCountConv,
                         int basis, double *rate) {
    static const char routine[] = "ZelcdsDiscountToRate";
    if (rate == nullptr) return ZelcdsErrLogNullInputs(routine);

    if (discount <= 0.0) {
        ZelcdsErrLog("%s: Bad discount factor %f.\n", routine, discount);
        return ZelcdsErrLogFailed(routine);
    }
    if (basis == RATE_BASIS_DISCOUNT_FACTOR) {
        if (startDate != endDate) {
            *rate = discount;
            return SUCCESS;
        }
        // An empty period can only carry a factor of one; a value within the epsilon is returned
        // as exactly 1.0.
        if (isZero(discount - 1.0)) {
            *rate = 1.0;
            return SUCCESS;
        }
        ZelcdsErrLog(
            "%s: Start date (%s) equals end date (%s), but input disount factor (%f) <> 1.0\n",
            routine, ZelcdsFormatDate(startDate), ZelcdsFormatDate(endDate), discount);
        return ZelcdsErrLogFailed(routine);
    }
    // The inline annual path below has no zero-fraction check of its own and relies on this test
    // to avoid dividing by zero.
    if (startDate == endDate) {
        ZelcdsErrLog("%s: Start date %s cannot equal end date.\n", routine,
                     ZelcdsFormatDate(startDate));
        return ZelcdsErrLogFailed(routine);
    }
    if (basis < 0) {
        ZelcdsErrLog("%s: Basis (%ld) < %d.\n", routine, (long)basis, 0);
        return ZelcdsErrLogFailed(routine);
    }
    // Annual rates on ACT/365F and ACT/360, every rates curve's own, inline: two
    // distinct dates are a nonzero fraction apart, which the general way accepts.
    if (basis == RATE_BASIS_ANNUAL &&
        (dayCountConv == DCC_ACTUAL_365F || dayCountConv == DCC_ACTUAL_360)) {
        // For example, 73 days on ACT/365F are 0.2 years, so a factor of 0.99 gives 0.99^-5 - 1,
        // about 0.0515.
        const double daysInYear = dayCountConv == DCC_ACTUAL_365F ? 365.0 : 360.0;
        *rate = compoundingRate(discount, (static_cast<double>(endDate) - startDate) / daysInYear,
                                RATE_BASIS_ANNUAL);
        return SUCCESS;
    }
    double t;
    if (ZelcdsDayCountFraction(startDate, endDate, dayCountConv, &t) != SUCCESS ||
        ZelcdsDiscountToRateYearFrac(discount, t, basis, rate) != SUCCESS)
        return ZelcdsErrLogFailed(routine);
    return SUCCESS;
}

// Factor that turns a rate under oldDcc into one under newDcc; only ACT/365F and ACT/360 mix.
static int dayCountFactor(const char *routine, int oldDcc, int newDcc, double *factor) {
    // Identical conventions pass whatever they are. Otherwise the constants are 360/365 and
    // 365/360: ACT/360 counts a longer fraction for the same days, so its rate is smaller. On
    // failure *factor stays unset.
    if (oldDcc == newDcc)
        *factor = 1.0;
    else if (oldDcc == DCC_ACTUAL_365F && newDcc == DCC_ACTUAL_360)
        *factor = 0.9863013698630136;
    else if (oldDcc == DCC_ACTUAL_360 && newDcc == DCC_ACTUAL_365F)
        *factor = 1.0138888888888888;
    else {
        ZelcdsErrLog("%s: Can only convert between ACT/360 and ACT/365F day count conventions\n",
                     routine);
        return FAILURE;
    }
    return SUCCESS;
}

// Both ends are included and fractional frequencies pass. The special bases 0, 512, 5000 and -2
// fall outside, so callers must test for continuous compounding separately.
static bool isCompoundingFrequency(double basis) { return 1.0 <= basis && basis <= 365.0; }

// Differing bases are converted through the equivalent continuous rate, which needs no dates.
// *newRate is written only on success.
int ZelcdsConvertCompoundRate(double rate, double oldBasis, int oldDayCountConv, double newBasis,
                              int newDayCountConv, double *newRate) {
    static const char routine[] = "ZelcdsConvertCompoundRate";
    if (newRate == nullptr) return ZelcdsErrLogNullInputs(routine);

    // This branch precedes the frequency checks, so a basis such as RATE_BASIS_SIMPLE is accepted
    // when both sides share it. Going from ACT/365F to ACT/360 turns 0.0365 into 0.036.
    if (oldBasis == newBasis) {
        // Same compounding: only the day count changes, by its exact ratio.
        if (oldDayCountConv == newDayCountConv)
            *newRate = rate;
        else if (oldDayCountConv == DCC_ACTUAL_365F && newDayCountConv == DCC_ACTUAL_360)
            *newRate = rate * 360.0 / 365.0;
        else if (oldDayCountConv == DCC_ACTUAL_360 && newDayCountConv == DCC_ACTUAL_365F)
            *newRate = rate * 365.0 / 360.0;
        else {
            ZelcdsErrLog(
                "%s: Can only convert between ACT/360 and ACT/365F day count conventions\n",
                routine);
            return ZelcdsErrLogFailed(routine);
        }
        return SUCCESS;
    }

    double k;
    if (dayCountFactor(routine, oldDayCountConv, newDayCountConv, &k) != SUCCESS)
        return ZelcdsErrLogFailed(routine);

    double continuous;
    if (oldBasis == RATE_BASIS_CONTINUOUS) {
        // The factor k applies directly here because a continuous rate enters the exponent
        // multiplied by time, so rescaling time rescales the rate.
        continuous = k * rate;
    } else if (isCompoundingFrequency(oldBasis)) {
        // A rate at or below -basis has no discount factor, so no continuous equivalent.
        if (1.0 + rate / oldBasis <= 0.0) {
            ZelcdsErrLog("%s: Rate (%f) must be greater than -basis (%f).\n", routine, rate,
                         oldBasis);
            return ZelcdsErrLogFailed(routine);
        }
        // With equal day counts, 0.06 at basis 2 becomes 2 * ln(1.03), about 0.05912; at new basis
        // 1 that comes out below as 0.0609.
        continuous = k * oldBasis * std::log(1.0 + rate / oldBasis);
    } else {
        ZelcdsErrLog("%s: Input basis %f is not a compounding frequency\n", routine, oldBasis);
        return ZelcdsErrLogFailed(routine);
    }

    if (newBasis == RATE_BASIS_CONTINUOUS) {
        *newRate = continuous;
    } else if (isCompoundingFrequency(newBasis)) {
        *newRate = newBasis * (std::exp(continuous / newBasis) - 1.0);
    } else {
        ZelcdsErrLog("%s: Output basis %f is not a compounding frequency\n", routine, newBasis);
        return ZelcdsErrLogFailed(routine);
    }
    return SUCCESS;
}
