// oracles.h -- what a parse of a date-layer text must give, read from the text
// and from the invariants of the result.  Shared by the libFuzzer targets and
// the deterministic mutation tests, so that both hold the parsers to one rule.
//
// Each returns null when the parse (and what is done with its result) holds,
// else the condition that failed.
#ifndef NURV_TESTS_FUZZ_ORACLES_H
#define NURV_TESTS_FUZZ_ORACLES_H

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "nurv/datelist.h"
#include "nurv/daycount.h"
#include "nurv/intervals.h"
#include "nurv/swapdates.h"

#define NURV_ORACLE_CHECK(condition)      \
    do {                                  \
        if (!(condition)) return #condition; \
    } while (0)

namespace nurvoracle {

// A tenor text ("3M", "-1Y", "2W") and what is done with the interval it
// gives: moving, counting and scheduling dates between start and end.
inline const char *interval(const std::string &text, TDate start, TDate end, bool stubAtEnd) {
    TDateInterval interval = {0, 0, -1};
    if (ZelcdsStringToDateInterval(text.c_str(), "fuzz", &interval) != SUCCESS) return nullptr;
    NURV_ORACLE_CHECK(interval.flag == 0);
    // The text form reads back as the same interval.
    TDateInterval again;
    const std::string shown = ZelcdsFormatDateInterval(&interval);
    NURV_ORACLE_CHECK(ZelcdsStringToDateInterval(shown.c_str(), "fuzz", &again) == SUCCESS);
    NURV_ORACLE_CHECK(again.prd == interval.prd && again.periodType == interval.periodType);

    double years, freq;
    if (ZelcdsDateIntervalToYears(&interval, &years) == SUCCESS &&
        ZelcdsDateIntervalToFreq(&interval, &freq) == SUCCESS)
        NURV_ORACLE_CHECK(years > 0 && freq > 0);

    TDate moved;
    if (ZelcdsDtFwdAny(start, &interval, &moved) == SUCCESS && interval.periodType == 'D')
        NURV_ORACLE_CHECK(static_cast<long long>(start) + interval.prd == moved);
    TDate series[4];
    ZelcdsDtFwdSeries(start, &interval, 1, 4, series);

    // Counting walks interval by interval: keep the walks short.
    const long long span = std::llabs(static_cast<long long>(end) - start);
    if (interval.prd == 0 || span > 40000 ||
        (interval.periodType == 'D' && span / std::llabs(interval.prd) > 5000))
        return nullptr;
    int count, extra;
    if (ZelcdsCountDates(start, end, &interval, &count, &extra) == SUCCESS) {
        NURV_ORACLE_CHECK(count >= 0 && extra >= 0);
        NURV_ORACLE_CHECK(extra <= span);
    }
    ZelcdsDateListPtr list(ZelcdsNewDateList(start, end, &interval, stubAtEnd));
    if (list) {
        NURV_ORACLE_CHECK(list->fNumItems >= 1);
        NURV_ORACLE_CHECK(list->fArray[0] == start && list->fArray[list->fNumItems - 1] == end);
    }
    ZelcdsDateListPtr pay(ZelcdsNewPayDates(start, end, &interval, stubAtEnd));
    return nullptr;
}

// A day-count name ("Act/360", "30E/360") and the day counts and year
// fractions between d1 and d2 under the convention it names.
inline const char *dayCount(const std::string &text, TDate d1, TDate d2) {
    int code = 99;
    if (ZelcdsStringToDayCountConv(text.c_str(), &code) != SUCCESS) return nullptr;
    NURV_ORACLE_CHECK(code == -1 || code == 0 || (code >= 1 && code <= 5) || code == 8);
    ZelcdsFormatDayCountConv(code);

    // Actual/actual walks the years between the dates one by one: a span of
    // millions of years is merely slow, and would starve the rest.
    if (code == DCC_ACTUAL_365 && std::fabs(static_cast<double>(d2) - d1) > 4e6) return nullptr;
    // Every convention but the effective one keeps the sign of the period (a
    // 30-day count may be 0 between the 30th and the 31st).
    double fraction;
    if (ZelcdsDayCountFraction(d1, d2, code, &fraction) == SUCCESS) {
        NURV_ORACLE_CHECK(std::isfinite(fraction));
        if (code >= 1 && code <= 5)
            NURV_ORACLE_CHECK(d1 == d2 ? fraction == 0 : d1 < d2 ? fraction >= 0 : fraction <= 0);
    }
    int days;
    if (ZelcdsDaysDiff(d1, d2, code, &days) == SUCCESS) {
        NURV_ORACLE_CHECK(d1 == d2 ? days == 0 : d1 < d2 ? days >= 0 : days <= 0);
        double reversed;
        int back;
        NURV_ORACLE_CHECK(ZelcdsDaysDiff(d2, d1, code, &back) == SUCCESS && back == -days);
        if (ZelcdsDayCountFraction(d2, d1, code, &reversed) == SUCCESS &&
            ZelcdsDayCountFraction(d1, d2, code, &fraction) == SUCCESS)
            NURV_ORACLE_CHECK(reversed == -fraction);
    }
    if (TMetricFunc metric = ZelcdsDayCountToMetricFunc(code)) metric(d1, d2);
    return nullptr;
}

// A stub-method text ("F/S", "B/L", "f"), against a reading of its own: the
// first character names the end (F front, B back); the part after the first
// '/', if there is one, starts with the length (S short, L long); case does
// not matter.  The parser reads a C string: text stops at a zero byte.
inline const char *stubMethod(const std::string &text) {
    TStubMethod stub = {-1, -1};
    const bool parsed = ZelcdsStringToStubMethod(text.c_str(), &stub) == SUCCESS;

    const size_t slash = text.find('/');
    const char where =
        text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    // A '/' promises a length, so "F/" is no stub method.
    const char length =
        slash == std::string::npos ? 'S'
        : slash + 1 < text.size()
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[slash + 1])))
            : '\0';
    const bool valid = (where == 'F' || where == 'B') && (length == 'S' || length == 'L');
    NURV_ORACLE_CHECK(parsed == valid);
    if (parsed)
        NURV_ORACLE_CHECK(stub.stubAtEnd == (where == 'B') && stub.longStub == (length == 'L'));
    return nullptr;
}

}  // namespace nurvoracle

#undef NURV_ORACLE_CHECK

#endif
