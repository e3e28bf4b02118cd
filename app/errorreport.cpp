// errorreport.cpp -- the error report the application routines print after a failure.
#include "app/errorreport.h"

#include <cstdio>

#include "nurv/errlog.h"

void print_error_report(void) {
    std::printf("\n");
    std::printf("Error log contains:\n");
    std::printf("------------------:\n");
    char **lines = ZelcdsErrGetMsgRecord();
    if (lines == nullptr) {
        std::printf("(no log contents)\n");
        return;
    }
    for (int i = 0; lines[i] != nullptr; ++i) {
        if (lines[i][0] != '\0') std::printf("%s\n", lines[i]);
    }
}
