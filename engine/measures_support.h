// measures_support.h -- small helpers the measures, quoting and standard-date
// files share: argument errors, ISO dates in messages, and library calls whose
// log lines become the Error's message.
#ifndef NURV_ENGINE_MEASURES_SUPPORT_H
#define NURV_ENGINE_MEASURES_SUPPORT_H

#include <cmath>
#include <string>
#include <utility>

#include "engine/error.h"
#include "nurv/errlog.h"
#include "nurv/types.h"

namespace nurv::engine {

inline Error invalidArgument(std::string message) {
    return Error{Error::Kind::InvalidArgument, std::move(message)};
}

// YYYY-MM-DD, or the day count itself when it is not a date.
std::string isoDate(TDate date);

// The shortest text that reads back to the same double.
std::string formatNumber(double value);
// "name = value".
std::string argumentValue(const char *name, double value);

// Stand-in for the library's log capture until it lands: collects nothing.
class LogCapture {
public:
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// Runs call(&out) with the library's log captured; on false returns an Error
// of the given kind saying what failed, followed by the captured lines.
template <class T, class Call>
Expected<T> withLibraryLog(Error::Kind kind, const char *what, Call &&call) {
    LogCapture capture;
    T out{};
    if (call(&out)) return out;
    std::string message = std::string(what) + " failed";
    if (!capture.text().empty()) message += ":\n" + capture.text();
    return Error{kind, std::move(message)};
}

}  // namespace nurv::engine

#endif
