// detail.cpp -- message texts of the engine's errors, curve points.
#include "engine/detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "nurv/dates.h"

namespace nurv::engine::detail {

std::string formatDate(TDate date) {
    TMonthDayYear mdy;
    // The converter logs a date it cannot take; that line is no part of the
    // caller's story, so keep it out of the call's own log.
    CallLog quiet;
    if (date <= 0 || ZelcdsDateToMDY(date, &mdy) != SUCCESS) return std::to_string(date);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (int)mdy.year, (int)mdy.month, (int)mdy.day);
    return text;
}

// The shortest digits that read back as the same double, laid out as Python's
// repr lays them (positional from 1e-4 up to 1e16, else with an exponent),
// but without repr's ".0" on whole numbers: 100, 1e+16, 1.5e-05, 0.0001.
std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    char text[48];  // 17 digits, a sign, "0.000" or an exponent at the most
    const std::to_chars_result sci =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char *e = std::find(text, sci.ptr, 'e');
    int exponent = 0;
    if (e != sci.ptr) std::from_chars(e + (e[1] == '+' ? 2 : 1), sci.ptr, exponent);
    if (std::isinf(value) || exponent < -4 || exponent >= 16) return std::string(text, sci.ptr);
    const std::to_chars_result fixed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, fixed.ptr);
}

Error invalidArgument(const std::string &message) {
    return Error{Error::Kind::InvalidArgument, message};
}

Error failure(Error::Kind kind, const std::string &what, const std::string &libraryLines) {
    std::string message = what;
    if (!libraryLines.empty()) {
        message += "\n";
        message += libraryLines;
        while (!message.empty() && message.back() == '\n') message.pop_back();
    }
    return Error{kind, std::move(message)};
}

TDate lastDate() {
    static const TDate last = ZelcdsDate(9999, 12, 31);
    return last;
}

std::optional<Error> afterLastDate(TDate date, const std::string &lead) {
    if (date <= lastDate()) return std::nullopt;
    return invalidArgument(lead + " " + formatDate(date) + ", after " + formatDate(lastDate()));
}

std::vector<CurvePoint> pointsOf(const TCurve *curve) {
    std::vector<CurvePoint> points;
    points.reserve(static_cast<std::size_t>(curve->fNumItems));
    for (int i = 0; i < curve->fNumItems; ++i)
        points.push_back({curve->fArray[i].fDate, curve->fArray[i].fRate});
    return points;
}

}  // namespace nurv::engine::detail
