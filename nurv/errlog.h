// errlog.h -- the process-wide error log: file outlet and in-memory ring.
#ifndef NURV_ERRLOG_H
#define NURV_ERRLOG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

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
// The ring's lines oldest first, null-terminated: a copy taken for the calling
// thread, valid until that thread calls again; other threads' messages do
// not change it meanwhile.
char **ZelcdsErrGetMsgRecord(void);
void ZelcdsErrAddMsgRecord(const char *text);
// The log file's name: $ZELCDS_LOG_FILE, read once per process and used
// whole, else "c:\error.log" on Windows and "error.log" in the current
// directory on platforms without drive letters.  The text is the calling
// thread's copy, valid until that thread calls again.
char *ZelcdsErrLogFileName(void);
void ZelcdsErrLogSetFileName(const char *name);
int ZelcdsErrLogTimeStamp(time_t when);

// The recurring message shapes, each in one place.  All return FAILURE.
int ZelcdsErrLogNullInputs(const char *routine);  // "%s: NULL inputs.\n"
int ZelcdsErrLogRequired(const char *routine,
                         const char *condition);         // "%s: Required condition (%s) fails!\n"
int ZelcdsErrLogProgramBug(const char *file, int line);  // "Program bug:%s line %d\n"

// The one-line failure exit of a function that returns a record or a text:
// logs "%s: Failed.\n" and gives null.
inline std::nullptr_t ZelcdsErrLogFailedNull(const char *routine) {
    ZelcdsErrLogFailed(routine);
    return nullptr;
}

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

// The file's size limit in bytes: $ZELCDS_LOG_MAX_BYTES (a positive count),
// read once per process, else 64 MiB.  Past it the file gets one line saying
// it was cut and nothing more; the ring goes on.
#define ZELCDS_LOG_DEFAULT_MAX_BYTES (UINT64_C(64) << 20)
// Test hook: set the limit (0 restores the default); lifts an earlier cut.
void ZelcdsErrLogSetMaxBytes(uint64_t maxBytes);

// True while the calling thread is writing a message.  The allocator uses it
// so that the log's own allocations are neither counted nor failed by the
// injection hook.
int ZelcdsErrLogIsWriting(void);

// While alive, collects every message the constructing thread logs, in order;
// that thread's messages then go only here (not to the file, not to the ring),
// whether or not logging is switched on. Nestable: the innermost collects.
// Construct and destroy it on the same thread.
class ZelcdsErrLogCapture {
public:
    ZelcdsErrLogCapture();
    ~ZelcdsErrLogCapture();
    ZelcdsErrLogCapture(const ZelcdsErrLogCapture &) = delete;
    ZelcdsErrLogCapture &operator=(const ZelcdsErrLogCapture &) = delete;
    const std::string &text() const;  // the captured messages concatenated

private:
    friend struct ZelcdsErrLogCaptureRoute;
    std::string text_;
    ZelcdsErrLogCapture *outer_;
};

#endif
