// support.cpp -- error-log capture and temporary files for the C++ tests.
#include "support.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "nurv/busday.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"

namespace nurvtest {

namespace {

// Matches by prefix only, so a real message that starts with ten dashes or with "-- " is dropped
// from logLines() as well.
bool isHeaderLine(const char *s) {
    return std::strncmp(s, "\n----------", 11) == 0 || std::strncmp(s, "----------", 10) == 0 ||
           std::strncmp(s, "-- ", 3) == 0;
}

struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (const auto &p : paths) std::remove(p.c_str());
    }
};
// Constructed on first use and destroyed at normal exit, which is when the files are deleted; a
// process that aborts leaves them behind.
TempFiles &tempFiles() {
    static TempFiles files;
    return files;
}

// CTest runs the cases of one executable as parallel processes; each needs a
// log file of its own, or one process truncates what another is reading.
// The variable is consumed so that child processes a test starts choose freely.
struct PerProcessLogFile {
    std::string path;
    PerProcessLogFile() {
        const char *dir = std::getenv("NURV_TEST_LOG_DIR");
        // Without the variable the environment stays as it is, and the empty path tells the
        // destructor there is nothing to remove.
        if (dir == nullptr) return;
        path = std::string(dir) + "/nurv-" + std::to_string(getpid()) + ".error.log";
        setenv("ZELCDS_LOG_FILE", path.c_str(), 1);
        unsetenv("NURV_TEST_LOG_DIR");
    }
    ~PerProcessLogFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};
// Nothing refers to this object: it exists for its constructor, which sets the variable during
// static initialisation, and for its destructor at exit.
const PerProcessLogFile perProcessLogFile;

}  // namespace

void clearLog() {
    ZelcdsErrLogOn();
    ZelcdsErrEnableMsgRecord();
    ZelcdsErrResetMsgRecord();
}

std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    char **record = ZelcdsErrGetMsgRecord();
    // The record ends at a null pointer. An empty slot is skipped, not taken as the end, and the
    // text is copied so the result outlives later logging.
    for (int i = 0; record != nullptr && record[i] != nullptr; ++i) {
        if (record[i][0] != '\0' && !isHeaderLine(record[i])) lines.emplace_back(record[i]);
    }
    return lines;
}

std::vector<std::string> lastLogLines(size_t n) {
    auto lines = logLines();
    // With five lines and n = 2 the first three are erased. The size test keeps the iterator from
    // stepping back past begin() when n is larger.
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
}

bool logHas(const std::string &text) {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string tempFile(const std::string &text) {
    char path[] = "/tmp/nurv_test_XXXXXX";
    // mkstemp overwrites the X's in place, hence the writable array, and returns the new file
    // already open, so no other process can take the name in between.
    int fd = mkstemp(path);
    if (fd < 0) return std::string();
    // The stream takes over fd, so the fclose below closes both and flushes the text before the
    // path is handed out.
    FILE *f = fdopen(fd, "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    tempFiles().paths.emplace_back(path);
    return path;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string &path) {
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as missing, while a directory counts
    // as existing.
    return stat(path.c_str(), &st) == 0;
}

std::vector<TDate> datesOf(const TDateList *dateList) {
    if (dateList == nullptr) return {};
    return std::vector<TDate>(dateList->fArray, dateList->fArray + dateList->fNumItems);
}

TDate addMonths(TDate date, int months) {
    TDateInterval interval = {months, 'M', 0};
    TDate out = -1;
    EXPECT_EQ(ZelcdsDtFwdAny(date, &interval, &out), SUCCESS);
    return out;
}

// A day's index in days_ is its TDate. Each month's start is noted before its days are added, so
// January 1601 starts at 0 and February at 31.
NaiveCalendar::NaiveCalendar(int lastYear) : lastYear_(lastYear) {
    for (int year = 1601; year <= lastYear; ++year) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (int month = 1; month <= 12; ++month) {
            monthStarts_.push_back(static_cast<TDate>(days_.size()));
            for (int day = 1; day <= lengths[month - 1]; ++day)
                days_.push_back(Day{static_cast<short>(year), static_cast<signed char>(month),
                                    static_cast<signed char>(day)});
        }
    }
    // One entry past the last month, so that monthLength can subtract neighbours for the final
    // December too.
    monthStarts_.push_back(static_cast<TDate>(days_.size()));
}

TDate NaiveCalendar::monthStart(long long year, long long month) const {
    // Months out of range carry into the neighbouring year: month 13 of 1601 gives index 12,
    // January 1602, and month 0 of 1602 gives 11, December 1601.
    const long long index = 12 * (year - 1601) + month - 1;
    if (index < 0 || index + 1 >= static_cast<long long>(monthStarts_.size())) return -1;
    return monthStarts_[index];
}

int NaiveCalendar::monthLength(long long year, long long month) const {
    // Not range-checked: the month must be one for which monthStart does not return -1.
    const long long index = 12 * (year - 1601) + month - 1;
    return monthStarts_[index + 1] - monthStarts_[index];
}

TDate NaiveCalendar::stepMonths(TDate date, long long months) const {
    // date must lie between 0 and last(). From 31 January 2008, one month on starts at 1 February
    // and clips 31 to 29, giving 29 February.
    const Day &d = days_[date];
    const TDate start = monthStart(d.year, d.month + months);
    if (start < 0) return -1;
    return start + std::min<int>(d.day, monthLength(d.year, d.month + months)) - 1;
}

TDate modFollowing(TDate date) {
    TDate out = -1;
    EXPECT_EQ(ZelcdsBusinessDay(date, 'M', "None", &out), SUCCESS);
    return out;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool allSameBits(const std::vector<double> &a, const std::vector<double> &b) {
    // Sizes are compared first because memcmp reads a.size() values from both; the empty case
    // avoids handing it a null data().
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void onThreadsAtOnce(int n, const std::function<void(int)> &body) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // t is captured by value because the loop variable moves on while the threads wait.
            body(t);
        });
    // Set only once every thread exists, so early ones spin until the last is created. The joins
    // must finish before go and body, captured by reference, go out of scope.
    go = true;
    for (auto &thread : threads) thread.join();
}

}  // namespace nurvtest
