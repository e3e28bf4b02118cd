// errlog.h -- the process-wide error log: file outlet and in-memory ring.
#ifndef NURV_ERRLOG_H
#define NURV_ERRLOG_H

#include <cstdarg>
#include <ctime>

#include "nurv/types.h"

void ZelcdsErrLog(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void ZelcdsErrLogV(const char *format, va_list args);
int ZelcdsErrLogFailed(const char *routine);
void ZelcdsErrLogOn(void);
int ZelcdsErrEnableMsgRecord(void);
char **ZelcdsErrGetMsgRecord(void);
void ZelcdsErrAddMsgRecord(const char *text);
// The log file's name: $ZELCDS_LOG_FILE, read once per process (cut to 255
// bytes), else "c:\error.log" on Windows and "error.log" in the current
// directory on platforms without drive letters.
char *ZelcdsErrLogFileName(void);
void ZelcdsErrLogSetFileName(const char *name);
int ZelcdsErrLogTimeStamp(time_t when);

// The recurring message shapes, each in one place.  All return FAILURE.
int ZelcdsErrLogNullInputs(const char *routine);                      // "%s: NULL inputs.\n"
int ZelcdsErrLogRequired(const char *routine, const char *condition); // "%s: Required condition (%s) fails!\n"
int ZelcdsErrLogProgramBug(const char *file, int line);               // "Program bug:%s line %d\n"

// True when cond holds; otherwise logs the required-condition line with cond's
// source text under the enclosing function's `routine` name and gives false.
#define ZELCDS_REQUIRE(cond) ((cond) ? true : (ZelcdsErrLogRequired(routine, #cond), false))

// Test hooks.  Not used by the library itself.
// Replace the clock read by the 2-second time-header rule (null restores time()).
// Also forgets when the last header was written, so the next message gets one.
void ZelcdsErrLogSetClock(time_t (*clock)(void));
// Empty every ring slot and forget the newest index, as if nothing was stored.
void ZelcdsErrResetMsgRecord(void);
// Switch logging off again, so a test can check that nothing is logged while off.
void ZelcdsErrLogOff(void);

// True while a message is being written.  The allocator uses it so that the
// log's own allocations are neither counted nor failed by the injection hook.
int ZelcdsErrLogIsWriting(void);

#endif
