// detail.cpp -- message texts of the engine's errors, curve points.
#include "engine/detail.h"

#include <cstdio>
#include <cstdlib>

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

// The shortest text that reads back as the same double, as Python's repr.
std::string formatNumber(double value) {
    char text[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

Error invalidArgument(const std::string &message) { return Error{Error::Kind::InvalidArgument, message}; }

Error failure(Error::Kind kind, const std::string &what, const std::string &libraryLines) {
    std::string message = what;
    if (!libraryLines.empty()) {
        message += "\n";
        message += libraryLines;
        while (!message.empty() && message.back() == '\n') message.pop_back();
    }
    return Error{kind, std::move(message)};
}

std::vector<CurvePoint> pointsOf(const TCurve *curve) {
    std::vector<CurvePoint> points;
    points.reserve(static_cast<std::size_t>(curve->fNumItems));
    for (int i = 0; i < curve->fNumItems; ++i) points.push_back({curve->fArray[i].fDate, curve->fArray[i].fRate});
    return points;
}

}  // namespace nurv::engine::detail
