// measures_support.cpp -- message helpers of the measures files.
#include "engine/measures_support.h"

#include <cstdio>
#include <cstdlib>

#include "nurv/dates.h"

namespace nurv::engine {

// Turns dates and doubles into message text; a date that is not positive, or that the library
// cannot split, falls back to its day count.
std::string isoDate(TDate date) {
    TMonthDayYear mdy;
    if (date <= 0 || ZelcdsDateToMDY(date, &mdy) != SUCCESS) return std::to_string(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", mdy.year, mdy.month, mdy.day);
    return text;
}

std::string formatNumber(double value) {
    char text[32];
    // Seventeen significant digits separate any two doubles, so a finite value ends in a match;
    // 0.1 needs one digit, and a NaN stops at once.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value || value != value) break;
    }
    return text;
}

std::string argumentValue(const char *name, double value) {
    return std::string(name) + " = " + formatNumber(value);
}

}  // namespace nurv::engine
