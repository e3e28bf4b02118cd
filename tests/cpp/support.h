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

}  // namespace nurvtest

#endif
