// support.h -- helpers shared by the C++ tests: error-log capture, temp files.
#ifndef NURV_TESTS_SUPPORT_H
#define NURV_TESTS_SUPPORT_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nurv/datelist.h"
#include "nurv/memfile.h"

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

// Allocation-failure injection held for a scope: the n-th ZelcdsMallocSafe
// call from here fails (0: none does, the calls are only counted).  Switched
// off when the scope ends, however it ends, so that a test stopped midway
// leaves nothing armed for the next one.
class FailingAllocation {
public:
    explicit FailingAllocation(long n = 0) { ZelcdsMallocSafeFailAt(n); }
    ~FailingAllocation() { ZelcdsMallocSafeFailAt(0); }
    FailingAllocation(const FailingAllocation &) = delete;
    FailingAllocation &operator=(const FailingAllocation &) = delete;
    // Arms the n-th call from now instead (0: counts again from none).
    void failAt(long n) { ZelcdsMallocSafeFailAt(n); }
    // The ZelcdsMallocSafe calls since construction or the last failAt.
    long count() const { return ZelcdsMallocSafeCount(); }
};

// The ZelcdsMallocSafe calls one call of op makes.
template <class Op>
long allocationsOf(Op &&op) {
    FailingAllocation counting;
    op();
    return counting.count();
}

// The allocation-failure sweep: attempt(n) with the n-th allocation from its
// start failing, for n = 1 .. count (every stride-th), on a log emptied
// before injection is armed (emptying it allocates); injection off between
// attempts and after.  Stops at the first fatal failure, as a loop in the
// test's body would.
template <class Attempt>
void sweepAllocationFailures(long count, Attempt &&attempt, long stride = 1) {
    for (long n = 1; n <= count; n += stride) {
        clearLog();
        {
            FailingAllocation failing(n);
            attempt(n);
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Runs body(t) for t = 0 .. n - 1, each on a thread of its own, released
// together so that the calls overlap; returns once every thread is done.
// For the tests that hold each thread's results to the serial ones.
void onThreadsAtOnce(int n, const std::function<void(int)> &body);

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
