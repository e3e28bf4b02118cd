// support.cpp -- error-log capture and temporary files for the C++ tests.
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "nurv/errlog.h"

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

}  // namespace nurvtest
