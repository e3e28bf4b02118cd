// support.cpp -- error-log capture and temporary files for the C++ tests.
#include "support.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "nurv/busday.h"
#include "nurv/errlog.h"
#include "nurv/intervals.h"

namespace nurvtest {

namespace {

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
        if (dir == nullptr) return;
        path = std::string(dir) + "/nurv-" + std::to_string(getpid()) + ".error.log";
        setenv("ZELCDS_LOG_FILE", path.c_str(), 1);
        unsetenv("NURV_TEST_LOG_DIR");
    }
    ~PerProcessLogFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};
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
    for (int i = 0; record != nullptr && record[i] != nullptr; ++i) {
        if (record[i][0] != '\0' && !isHeaderLine(record[i])) lines.emplace_back(record[i]);
    }
    return lines;
}

std::vector<std::string> lastLogLines(size_t n) {
    auto lines = logLines();
    if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
    return lines;
}

bool logHas(const std::string &text) {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string tempFile(const std::string &text) {
    char path[] = "/tmp/nurv_test_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::string();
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

TDate modFollowing(TDate date) {
    TDate out = -1;
    EXPECT_EQ(ZelcdsBusinessDay(date, 'M', "None", &out), SUCCESS);
    return out;
}

}  // namespace nurvtest
