// support.h -- helpers shared by the C++ tests: error-log capture, temp files.
#ifndef NURV_TESTS_SUPPORT_H
#define NURV_TESTS_SUPPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "nurv/datelist.h"

namespace nurvtest {

// Switch logging on and enable the message ring (idempotent), then empty the ring.
// Call at the start of every test that reads log lines.
void clearLog();

// Messages stored in the ring since the last clearLog(), oldest first; empty
// slots and the three time-header lines are left out.  The ring keeps 20 slots.
std::vector<std::string> logLines();

// The last n of logLines() (all of them when there are fewer).
std::vector<std::string> lastLogLines(size_t n);

// True when some stored message equals text exactly (text includes its "\n").
bool logHas(const std::string &text);

// True when a and b are the same double in every bit (NaNs and signed zeros
// included), which == does not tell.
bool sameBits(double a, double b);
bool allSameBits(const std::vector<double> &a, const std::vector<double> &b);

// Write text to a fresh temporary file and return its path; removed at exit.
std::string tempFile(const std::string &text);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string &path);

// True when path names an existing file (or device).
bool fileExists(const std::string &path);

// The dates of a list, in order (none for a null list).
std::vector<TDate> datesOf(const TDateList *dateList);

// date moved on by a number of months; -1, with a test failure, when that fails.
TDate addMonths(TDate date, int months);

// date rolled to a business day, modified following, weekends only; -1 on failure.
TDate modFollowing(TDate date);

// The calendar from 1 January 1601 (TDate 0, a Monday) to the end of a year,
// walked day by day with the leap rule spelt out: a reference for the date
// arithmetic that shares none of its tables or formulas.
class NaiveCalendar {
public:
    explicit NaiveCalendar(int lastYear);
    int lastYear() const { return lastYear_; }
    TDate last() const { return static_cast<TDate>(days_.size()) - 1; }
    int year(TDate date) const { return days_[date].year; }
    int month(TDate date) const { return days_[date].month; }
    int day(TDate date) const { return days_[date].day; }
    // The first day of a month; month may run past 12 or below 1.
    TDate monthStart(long long year, long long month) const;
    int monthLength(long long year, long long month) const;
    // The date `months` on, its day clipped to the target month; -1 when the
    // target month is outside the calendar.
    TDate stepMonths(TDate date, long long months) const;

private:
    struct Day {
        short year;
        signed char month, day;
    };
    int lastYear_;
    std::vector<Day> days_;
    std::vector<TDate> monthStarts_;  // 12 * (year - 1601) + month - 1, then one past
};

}  // namespace nurvtest

#endif
