// daycount.cpp -- day-count conventions: day differences, year fractions, metrics, names.
//
// ACT/365F and ACT/360 are the hot-path conventions: their fraction is one
// division, taken before any other test and without converting a date.
#include "nurv/daycount.h"

#include <cstdint>
#include <cstring>

#include "nurv/dates.h"
#include "nurv/errlog.h"
#include "nurv/memfile.h"

namespace {

// 30/360 (D2 to 30 only when D1 is 30) or 30E/360 (D2 to 30 always); lo <= hi.
int thirtyDays(TDate lo, TDate hi, bool european, int *days) {
    // The dates are read as calendar fields because every month counts as 30 days. From 15 January
    // to 31 March, 30/360 gives 60 + 31 - 15 = 76 days, while 30E/360 first brings the 31 down to
    // 30 and gives 75.
    TMonthDayYear a, b;
    if (ZelcdsDateToMDY(lo, &a) != SUCCESS || ZelcdsDateToMDY(hi, &b) != SUCCESS) return FAILURE;
    if (a.day == 31) a.day = 30;
    // This must follow the adjustment of a.day: a first date on the 31st has become 30 by now, so
    // the one test covers both the 30th and the 31st.
    if (b.day == 31 && (european || a.day == 30)) b.day = 30;
    *days = 360 * (b.year - a.year) + 30 * (b.month - a.month) + b.day - a.day;
    return SUCCESS;
}

// The result is signed and keeps any fraction of a day. No date is converted, so nothing here can
// fail.
double metricActual(double d1, double d2) { return d2 - d1; }

bool isWholeTDateRange(double d) { return d >= INT32_MIN && d <= INT32_MAX; }  // false for NaN

double metricThirty(double d1, double d2, int method) {
    int days = 0;
    // Beyond a TDate the truncation itself is undefined: such a date does not convert.
    if (!isWholeTDateRange(d1) || !isWholeTDateRange(d2)) {
        // This is the line ZelcdsDaysDiff itself ends with when it fails, so the log closes the
        // same way for both kinds of unusable date.
        ZelcdsErrLogFailed("ZelcdsDaysDiff");
        return 0.0;
    }
    // A failure is logged by ZelcdsDaysDiff; the metric then measures nothing.
    if (ZelcdsDaysDiff(static_cast<TDate>(d1), static_cast<TDate>(d2), method, &days) != SUCCESS)
        return 0.0;
    return days;
}
// TMetricFunc has no place for a method, so each 30/360 variant needs a function of its own that
// fixes the code.
double metric30360(double d1, double d2) { return metricThirty(d1, d2, DCC_30_360); }
double metric30E360(double d1, double d2) { return metricThirty(d1, d2, DCC_30E_360); }

int yearOf(TDate date, int *year) {
    TMonthDayYear mdy;
    if (ZelcdsDateToMDY(date, &mdy) != SUCCESS) return FAILURE;
    *year = mdy.year;
    return SUCCESS;
}

// Century years are leap only when divisible by 400: 2000 is, 2100 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Actual/actual: days of [lo, hi) in leap years over 366, the others over 365.
int actualActual(TDate lo, TDate hi, double *fraction) {
    // Counts lo itself but not hi. From 1 December 2023 to 1 March 2024, 31 days fall in 2023 and
    // 60 in 2024, giving 31/365 + 60/366, about 0.2489.
    int loYear, hiYear;
    if (yearOf(lo, &loYear) != SUCCESS || yearOf(hi, &hiYear) != SUCCESS) return FAILURE;
    double leapDays = 0.0, otherDays = 0.0;
    // The conditional yields the variable itself, not its value, so the days are added to
    // whichever total the year belongs to.
    auto count = [&](int year, double days) { (isLeapYear(year) ? leapDays : otherDays) += days; };
    if (loYear == hiYear) {
        count(loYear, hi - lo);
    } else {
        // The first year runs up to the next 1 January, which cannot be later than hi because
        // hiYear is greater here.
        count(loYear, ZelcdsDate(loYear + 1, 1, 1) - lo);
        // Only years lying wholly between the two dates are added; for consecutive years the loop
        // does not run.
        for (int year = loYear + 1; year < hiYear; ++year)
            count(year, isLeapYear(year) ? 366 : 365);
        // Adds zero when hi is itself 1 January, since hi is not counted.
        count(hiYear, hi - ZelcdsDate(hiYear, 1, 1));
    }
    *fraction = otherDays / 365.0 + leapDays / 366.0;
    return SUCCESS;
}

// Which of the fragments that tell the conventions apart occur in a text:
// one pass over it instead of a search per fragment.
struct DayCountFragments {
    // Each flag records presence anywhere in the text, not position or order. slashA means "/A",
    // eff means "EFF", and the n flags mean the digits in their names.
    bool a, slashA, b, e, eff, f, n30, n360, n365;
};
DayCountFragments fragmentsOf(const char *s) {
    DayCountFragments has{};
    // A test of p[2] runs only after p[1] matched, so never past the terminator.
    for (const char *p = s; *p != '\0'; ++p) {
        switch (*p) {
            case 'A':
                has.a = true;
                break;
            case 'B':
                has.b = true;
                break;
            case 'E':
                has.e = true;
                // The scan still moves on by one character, so the letters of "EFF" also set e and
                // f.
                if (p[1] == 'F' && p[2] == 'F') has.eff = true;
                break;
            case 'F':
                has.f = true;
                break;
            case '/':
                if (p[1] == 'A') has.slashA = true;
                break;
            case '3':
                // In "30/360" the first 3 sets n30 and the second sets n360. The "360" alone never
                // sets n30, because its 3 is followed by 6.
                if (p[1] == '0') has.n30 = true;
                if (p[1] == '6' && p[2] == '0') has.n360 = true;
                if (p[1] == '6' && p[2] == '5') has.n365 = true;
                break;
            default:
                break;
        }
    }
    return has;
}

}  // namespace

int ZelcdsDaysDiff(TDate d1, TDate d2, int method, int *numDays) {
    static const char routine[] = "ZelcdsDaysDiff";
    if (numDays == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    // The dates are put in order first and the sign restored at the end, so swapping the arguments
    // exactly negates the result, even under the 30/360 rules, which treat the two ends
    // differently.
    const TDate lo = d1 < d2 ? d1 : d2;
    const TDate hi = d1 < d2 ? d2 : d1;
    // Held here until the method has succeeded, so a failure leaves *numDays as the caller had it.
    int days;
    switch (method) {
        case DCC_ACTUAL_365:
        case DCC_ACTUAL_365F:
        case DCC_ACTUAL_360: {
            // Widened before subtracting so that the subtraction cannot overflow. The span is
            // never negative, so only the upper limit needs a test, and a span that passes can
            // also be negated.
            const long long span = static_cast<long long>(hi) - lo;
            if (span > INT32_MAX) {
                ZelcdsErrLog("%s: %lld days from %ld to %ld do not fit a day count.\n", routine,
                             span, static_cast<long>(lo), static_cast<long>(hi));
                return ZelcdsErrLogFailed(routine);
            }
            days = static_cast<int>(span);
            break;
        }
        case DCC_30_360:
        case DCC_30E_360:
            if (thirtyDays(lo, hi, method == DCC_30E_360, &days) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            break;
        default:
            ZelcdsErrLog("%s: Invalid method (%ld).\n", routine, static_cast<long>(method));
            return ZelcdsErrLogFailed(routine);
    }
    *numDays = d2 < d1 ? -days : days;
    return SUCCESS;
}

int ZelcdsDayCountFraction(TDate d1, TDate d2, int method, double *fraction) {
    static const char routine[] = "ZelcdsDayCountFraction";
    if (fraction == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    // The difference in double: exact, and no overflow between far-apart dates.
    if (method == DCC_ACTUAL_365F) {
        *fraction = (static_cast<double>(d2) - d1) / 365.0;
        return SUCCESS;
    }
    if (method == DCC_ACTUAL_360) {
        *fraction = (static_cast<double>(d2) - d1) / 360.0;
        return SUCCESS;
    }
    // Equal dates return before the method is looked at, so they give 0 even for an unknown code.
    // Without this, sign below would be -1 and DCC_EFFECTIVE would give -1 for an empty period.
    if (d1 == d2) {
        *fraction = 0.0;
        return SUCCESS;
    }
    const double sign = d1 < d2 ? 1.0 : -1.0;
    const TDate lo = d1 < d2 ? d1 : d2;
    const TDate hi = d1 < d2 ? d2 : d1;
    switch (method) {
        // The whole period counts as one, however long it is; only the direction shows.
        case DCC_EFFECTIVE:
            *fraction = sign;
            return SUCCESS;
        case DCC_30_360:
        case DCC_30E_360: {
            int days;
            // lo and hi are already ordered, so days carries no sign of its own. From 15 January
            // to 15 July is 180 days, or 0.5, and -0.5 with the arguments swapped.
            if (ZelcdsDaysDiff(lo, hi, method, &days) != SUCCESS)
                return ZelcdsErrLogFailed(routine);
            *fraction = sign * days / 360.0;
            return SUCCESS;
        }
        case DCC_ACTUAL_365: {
            double years;
            if (actualActual(lo, hi, &years) != SUCCESS) return ZelcdsErrLogFailed(routine);
            *fraction = sign * years;
            return SUCCESS;
        }
        default: {
            // ZelcdsDaysDiff rejects every code that reaches this point, so days is never set or
            // read.
            int days;
            ZelcdsDaysDiff(lo, hi, method, &days);  // logs "Invalid method"
            return ZelcdsErrLogFailed(routine);
        }
    }
}

TMetricFunc ZelcdsDayCountToMetricFunc(int method) {
    static const char routine[] = "ZelcdsDayCountToMetricFunc";
    switch (method) {
        // A metric measures days, not years, so conventions that differ only in their divisor
        // share one function.
        case DCC_ACTUAL_365:
        case DCC_ACTUAL_365F:
        case DCC_ACTUAL_360:
            return metricActual;
        case DCC_30_360:
            return metric30360;
        case DCC_30E_360:
            return metric30E360;
        default:
            ZelcdsErrLog("%s: Day count convention %ld unknown.\n", routine,
                         static_cast<long>(method));
            return nullptr;
    }
}

bool ZelcdsIsCalendarDayCount(int method) {
    // Relies on the five codes being consecutive, 1 to 5. A calendar convention numbered outside
    // that range would need its own test here.
    return method >= DCC_ACTUAL_365 && method <= DCC_30E_360;
}

bool ZelcdsIsCurveDayCount(int method) {
    return ZelcdsIsCalendarDayCount(method) || method == DCC_EFFECTIVE;
}

const char *ZelcdsFormatDayCountConv(int method) {
    static const char routine[] = "ZelcdsFormatDayCountConv";
    switch (method) {
        case DCC_ACTUAL_365:
            return "Actual/365";
        case DCC_ACTUAL_365F:
            return "Actual/365F";
        case DCC_ACTUAL_360:
            return "Actual/360";
        case DCC_30_360:
            return "30/360";
        case DCC_30E_360:
            return "30E/360";
        case DCC_EFFECTIVE:
            return "Effective";
        case DCC_DEFAULT:
            return "Default";
        // DCC_NONE also ends here, logged like an unknown code. The result is never null and
        // points to a string constant, so the caller must not free it.
        default:
            ZelcdsErrLog("%s: Day count convention %ld unknown.\n", routine,
                         static_cast<long>(method));
            return "unrecognized";
    }
}

int ZelcdsStringToDayCountConv(const char *text, int *method) {
    static const char routine[] = "ZelcdsStringToDayCountConv";
    if (method == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    const char *s = ZelcdsStringPreprocess(text);
    if (s == nullptr) return ZelcdsErrLogFailed(routine);
    const DayCountFragments has = fragmentsOf(s);

    // The order of these tests decides between overlapping spellings.
    int code = 0;
    // A separate flag is needed because DCC_NONE is 0 and DCC_DEFAULT is -1, so neither value of
    // code could mean "no match".
    bool found = false;
    // An A anywhere rules out the 30/360 and effective branches. "DEFAULT" enters here too, but
    // with no "/A" and no digits it matches nothing and goes on to the exact comparison.
    if (has.a) {
        if (has.slashA) {
            // Tested before the digits, so "ACT/ACT" needs no number and any text with "/A" takes
            // this code.
            code = DCC_ACTUAL_365, found = true;
        } else if (has.n365) {
            code = has.f ? DCC_ACTUAL_365F : DCC_ACTUAL_365, found = true;
        } else if (has.n360) {
            code = DCC_ACTUAL_360, found = true;
        }
    } else if ((has.n30 || has.b) && has.n360) {
        // A B can stand in for the 30, but 360 is required either way. The E then separates
        // "30E/360" from "30/360".
        code = has.e ? DCC_30E_360 : DCC_30_360, found = true;
    } else if (has.eff) {
        code = DCC_EFFECTIVE, found = true;
    }
    if (!found) {
        // These two words must match in full, and only after the fragment tests have found
        // nothing.
        if (std::strcmp(s, "DEFAULT") == 0) {
            code = DCC_DEFAULT, found = true;
        } else if (std::strcmp(s, "NONE") == 0) {
            code = DCC_NONE, found = true;
        }
    }
    if (!found) {
        // Quotes the caller's own text, not the preprocessed form that was matched. *method is
        // left unchanged.
        ZelcdsErrLog("%s: Unrecognized day count convention \"%s\"\n", routine, text);
        return ZelcdsErrLogFailed(routine);
    }
    *method = code;
    return SUCCESS;
}
