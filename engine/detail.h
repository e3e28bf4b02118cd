// detail.h -- what engine calls share: their own log capture and error texts.
//
// Internal to the engine.  A CallLog collects the library messages the
// calling thread logs while it is alive (and only those), so an Error carries
// its own call's lines, never another call's leftovers.
#ifndef NURV_ENGINE_DETAIL_H
#define NURV_ENGINE_DETAIL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/ratecurve.h"
#include "nurv/errlog.h"
#include "nurv/types.h"

namespace nurv::engine::detail {

class CallLog {
public:
    CallLog() = default;
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;
    const std::string &text() const { return capture_.text(); }

private:
    ZelcdsErrLogCapture capture_;
};

// YYYY-MM-DD, or the day count itself when it is no calendar date.
std::string formatDate(TDate date);
std::string formatNumber(double value);

Error invalidArgument(const std::string &message);

// The last date the engine takes or gives (the Python layer's dates end there).
TDate lastDate();
// "<lead> <date>, after 9999-12-31" when date is after the last date.
std::optional<Error> afterLastDate(TDate date, const std::string &lead);
// The engine's sentence, then the library's lines of this call.
Error failure(Error::Kind kind, const std::string &what, const std::string &libraryLines);

std::vector<CurvePoint> pointsOf(const TCurve *curve);

inline bool isFinite(double x) { return std::isfinite(x); }

// A double's bit pattern, and equality by it: keys and reuse tests tell -0.0
// from 0.0 and take a NaN as itself.
inline std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }
inline bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Quotes with every entry, or only entry i, moved by bump: a bumped curve's inputs.
inline std::vector<double> bumped(std::vector<double> quotes, double bump) {
    for (double &q : quotes) q += bump;
    return quotes;
}
inline std::vector<double> bumpedAt(std::vector<double> quotes, std::size_t i, double bump) {
    quotes[i] += bump;
    return quotes;
}

// Quotes with every entry times factor: a relative spread scenario.
inline std::vector<double> scaled(std::vector<double> quotes, double factor) {
    for (double &q : quotes) q *= factor;
    return quotes;
}

// A curve lookup (NaN on failure) at each of n dates; a curve says nothing of
// the past, so a date before its value date is refused, named as the caller's
// argument "dates" (one date) or "dates[i]".
template <class Lookup>
Status query(const TCurve *curve, TDate valueDate, const char *what, Lookup lookup,
             const TDate *dates, std::size_t n, double *out, bool one = false) {
    for (std::size_t i = 0; i < n; ++i) {
        // Past the last date a lookup's day after would overflow.
        if (dates[i] < valueDate || dates[i] > lastDate()) {
            const std::string name = one ? "dates" : "dates[" + std::to_string(i) + "]";
            if (dates[i] > lastDate()) return *afterLastDate(dates[i], name + ":");
            return invalidArgument(name + ": " + formatDate(dates[i]) +
                                   " is before the curve's value date " + formatDate(valueDate));
        }
        CallLog log;
        const double v = lookup(curve, dates[i]);
        // Far out on a curve of negative rates a discount factor overflows.
        if (!std::isfinite(v))
            return failure(Error::Kind::Pricing,
                           std::string(what) + " at " + formatDate(dates[i]) +
                               (std::isnan(v) ? " failed" : " is not finite: " + formatNumber(v)),
                           log.text());
        out[i] = v;
    }
    return {};
}

template <class Lookup>
Expected<double> queryOne(const TCurve *curve, TDate valueDate, const char *what, Lookup lookup,
                          TDate date) {
    double v = 0.0;
    Status s = query(curve, valueDate, what, lookup, &date, 1, &v, true);
    if (!s) return s.error();
    return v;
}

}  // namespace nurv::engine::detail

#endif
