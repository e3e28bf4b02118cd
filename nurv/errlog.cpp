// errlog.cpp -- the process-wide error log.
//
// Every failing library function leaves a line here.  A message goes to two
// outlets: a text file that is opened, written and closed around each message
// (truncated by the first message of the process, appended to afterwards),
// and an optional ring of the 20 most recent lines that the application
// routines print after a failure.  The log never reports its own failures:
// while a thread writes a message, whatever that thread logs meanwhile (the
// file wrappers' messages) is dropped instead of recursing.  Any number of
// threads may log at once: one mutex serialises the file and the ring, so a
// message is written whole, its time header before it.  A thread may instead
// divert its messages into a capture of its own.  The file is guarded against
// being turned on the user: it is never opened through a symbolic link, and
// it stops growing at a size limit.  This file owns all of that state; it
// does not own the file wrappers or the formatter (memfile).
#include "nurv/errlog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "nurv/memfile.h"

namespace {

constexpr int kMessageBufferSize = 4096;
constexpr int kRecordSlots = 20;
constexpr int kRecordSlotSize = 128;

// Drive letters mean nothing elsewhere, so other platforms log to the current
// directory under the same base name.
#if defined(_WIN32)
const char kDefaultLogFileName[] = "c:\\error.log";
#else
const char kDefaultLogFileName[] = "error.log";
#endif

const char kHeaderRule[] = "\n--------------------------\n";
const char kHeaderRuleEnd[] = "--------------------------\n";
const char kWrongTime[] = "-- **** WRONG TIME **** --\n";

// Only ZelcdsErrLogOn and the test hook change it; readers need no lock.
std::atomic<int> gLogOn{0};

// Set once the ring exists and never cleared, so that the application
// routines' enabling call on every entry is one load, not a lock.
std::atomic<int> gRecordEnabled{0};

// Per thread, so one thread's write never silences another thread's message.
thread_local int tWriting = 0;

// The innermost live capture of this thread.  A diagnostics route chosen by
// the caller, not run state: nothing computed depends on it.
thread_local ZelcdsErrLogCapture *tCapture = nullptr;

struct MessageRecord {
    int enabled = 0;
    int newest = -1;
    char *text = nullptr;    // kRecordSlots x kRecordSlotSize bytes
    char **lines = nullptr;  // kRecordSlots + 1 entries, the last null
};

// Everything below is guarded by `mutex`.
struct LogState {
    std::mutex mutex;
    TFile *file = nullptr;
    int openedBefore = 0;
    std::string fileName;
    bool nameResolved = false;
    time_t lastHeaderTime = 0;
    time_t (*clock)(void) = nullptr;
    MessageRecord record;
    uint64_t maxBytes = 0;   // 0 until resolved
    uint64_t fileBytes = 0;  // size of the open file
    bool cut = false;        // the limit was reached: the file gets no more
    bool symlinkToldOnce = false;
    bool maxBytesToldOnce = false;
};

// Never destroyed, so a thread still logging while the process exits finds it intact.
LogState &state() {
    static LogState *s = new LogState;
    return *s;
}

// Says what the log cannot say about itself; once per process and cause.
void tellStderr(bool *told, const char *format, ...) ZELCDS_PRINTF_LIKE(2, 3);
void tellStderr(bool *told, const char *format, ...) {
    if (*told) return;
    *told = true;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

const std::string &resolvedFileName(LogState &s) {
    if (!s.nameResolved) {
        const char *value = std::getenv("ZELCDS_LOG_FILE");
        s.fileName = value != nullptr ? value : kDefaultLogFileName;
        s.nameResolved = true;
    }
    return s.fileName;
}

// A positive decimal byte count, or 0 when the text is not one.
uint64_t parseByteCount(const char *text) {
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return 0;
    return value;
}

uint64_t resolvedMaxBytes(LogState &s) {
    if (s.maxBytes == 0) {
        const char *value = std::getenv("ZELCDS_LOG_MAX_BYTES");
        s.maxBytes = parseByteCount(value);
        if (s.maxBytes == 0) {
            s.maxBytes = ZELCDS_LOG_DEFAULT_MAX_BYTES;
            if (value != nullptr)
                tellStderr(
                    &s.maxBytesToldOnce,
                    "nurv: ZELCDS_LOG_MAX_BYTES=\"%s\" is not a positive byte count; using %" PRIu64
                    "\n",
                    value, s.maxBytes);
        }
    }
    return s.maxBytes;
}

void closeLogFile(LogState &s) {
    if (s.file != nullptr) {
        ZelcdsFclose(s.file);
        s.file = nullptr;
    }
}

bool isSymlink(const char *name) {
    struct stat st;
    return ::lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens the log file for one message: truncate the first time, append after.
// A name that is a symbolic link is refused, never followed.
bool openLogFile(LogState &s) {
    if (s.cut) return false;
    const char *name = resolvedFileName(s).c_str();
    resolvedMaxBytes(s);
    if (s.openedBefore) {
        s.file = ZelcdsFopenNoFollow(name, ZELCDS_FOPEN_APPEND);
        // An append that fails (the file was removed, say) gets one more try
        // as a fresh file.
        if (s.file == nullptr && !isSymlink(name))
            s.file = ZelcdsFopenNoFollow(name, ZELCDS_FOPEN_WRITE);
    } else {
        s.file = ZelcdsFopenNoFollow(name, ZELCDS_FOPEN_WRITE);
    }
    if (s.file == nullptr) {
        if (isSymlink(name))
            tellStderr(&s.symlinkToldOnce,
                       "nurv: error log %s is a symbolic link; not writing through it\n", name);
        return false;
    }
    struct stat st;
    s.fileBytes = ::fstat(fileno(s.file->fp), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    s.openedBefore = 1;
    return true;
}

void addToRecord(MessageRecord &record, const char *text) {
    if (!record.enabled || text == nullptr) return;
    record.newest = record.newest >= kRecordSlots - 1 ? 0 : record.newest + 1;
    char *slot = record.lines[record.newest];
    size_t length = std::strlen(text);
    const size_t size = kRecordSlotSize;
    if (length < size) {
        std::memcpy(slot, text, length + 1);
    } else {
        std::memcpy(slot, text, size - 4);
        std::memcpy(slot + size - 4, "...", 4);
    }
}

// The file's half of a write-out.  A text that would take the file past its
// limit is replaced by one line saying so, and the file gets nothing more.
// A write failure is not reported: the guard swallows what ZelcdsFputs logs.
bool writeToFile(LogState &s, const char *text) {
    if (s.file == nullptr) return false;
    const uint64_t length = std::strlen(text);
    if (s.fileBytes + length > s.maxBytes) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "-- log cut: it reached its limit of %" PRIu64 " bytes --\n", s.maxBytes);
        ZelcdsFputs(line, s.file);
        s.cut = true;
        closeLogFile(s);
        return true;
    }
    if (ZelcdsFputs(text, s.file) != SUCCESS) {
        closeLogFile(s);
        return false;
    }
    s.fileBytes += length;
    return true;
}

// Stores the text in the ring, then writes it to the log file if one is open.
// The ring is fed whatever becomes of the file.
bool writeOut(LogState &s, const char *text) {
    addToRecord(s.record, text);
    return writeToFile(s, text);
}

// The header's middle line for a given time, into line (4096 bytes).
const char *timeLine(time_t when, char *line) {
    char stamp[64];
#if defined(_WIN32)
    const char *text = ctime_s(stamp, sizeof stamp, &when) == 0 ? stamp : nullptr;
#else
    const char *text = ctime_r(&when, stamp);
#endif
    if (text == nullptr) return kWrongTime;
    // ctime gives "Www Mmm dd hh:mm:ss yyyy\n"; the header wants dd-Mmm-yyyy hh:mm:ss.
    char weekday[16], month[16], day[16], clock[16], year[16];
    if (std::sscanf(text, "%15s %15s %15s %15s %15s", weekday, month, day, clock, year) == 5 &&
        ZelcdsSnprintf(line, kMessageBufferSize, "-- %s-%s-%s %s --\n", day, month, year, clock) >
            0) {
        return line;
    }
    return kWrongTime;
}

// The three header lines for a given time.  All three reach the ring even if
// the file fails on the first; the result says whether the file took them.
bool writeTimeHeader(LogState &s, time_t when) {
    char line[kMessageBufferSize];
    const char *lines[] = {kHeaderRule, timeLine(when, line), kHeaderRuleEnd};
    bool written = true;
    for (const char *text : lines) written = writeOut(s, text) && written;
    return written;
}

void writeTimeHeaderIfDue(LogState &s) {
    time_t now = s.clock != nullptr ? s.clock() : std::time(nullptr);
    if (std::difftime(now, s.lastHeaderTime) <= 2.0) return;
    s.lastHeaderTime = now;
    writeTimeHeader(s, now);
}

// Formats a message into a 4096-byte buffer; a longer one keeps what fits
// and shows the cut.  Gives false when the format itself fails.
bool formatMessage(char *message, const char *format, va_list args) {
    int length = std::vsnprintf(message, kMessageBufferSize, format, args);
    if (length < 0) return false;
    if (length >= kMessageBufferSize) std::memcpy(message + kMessageBufferSize - 5, "...\n", 5);
    return true;
}

// Marks this thread as writing, so that whatever the file wrappers log
// meanwhile is swallowed; closes the file on every path.  Taken with the lock held.
class WriteGuard {
public:
    explicit WriteGuard(LogState &s) : s_(s) { tWriting = 1; }
    ~WriteGuard() {
        closeLogFile(s_);
        tWriting = 0;
    }
    WriteGuard(const WriteGuard &) = delete;
    WriteGuard &operator=(const WriteGuard &) = delete;

private:
    LogState &s_;
};

}  // namespace

// The only writer of a capture's text.
struct ZelcdsErrLogCaptureRoute {
    static void append(ZelcdsErrLogCapture *capture, const char *text) { capture->text_ += text; }
};

ZelcdsErrLogCapture::ZelcdsErrLogCapture() : outer_(tCapture) { tCapture = this; }

ZelcdsErrLogCapture::~ZelcdsErrLogCapture() { tCapture = outer_; }

const std::string &ZelcdsErrLogCapture::text() const { return text_; }

void ZelcdsErrLog(const char *format, ...) {
    va_list args;
    va_start(args, format);
    ZelcdsErrLogV(format, args);
    va_end(args);
}

void ZelcdsErrLogV(const char *format, va_list args) {
    if (tWriting) return;
    char message[kMessageBufferSize];
    if (tCapture != nullptr) {
        if (format != nullptr && formatMessage(message, format, args))
            ZelcdsErrLogCaptureRoute::append(tCapture, message);
        return;
    }
    if (!gLogOn.load(std::memory_order_relaxed)) return;
    if (format == nullptr) return;
    // Formatted before the lock: the caller's arguments are this thread's own.
    const bool formatted = formatMessage(message, format, args);

    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    WriteGuard guard(s);
    openLogFile(s);
    writeTimeHeaderIfDue(s);
    if (formatted) writeOut(s, message);
}

int ZelcdsErrLogFailed(const char *routine) {
    ZelcdsErrLog("%s: Failed.\n", routine != nullptr ? routine : "(null)");
    return FAILURE;
}

int ZelcdsErrLogNullInputs(const char *routine) {
    ZelcdsErrLog("%s: NULL inputs.\n", routine != nullptr ? routine : "(null)");
    return FAILURE;
}

int ZelcdsErrLogRequired(const char *routine, const char *condition) {
    ZelcdsErrLog("%s: Required condition (%s) fails!\n", routine != nullptr ? routine : "(null)",
                 condition != nullptr ? condition : "(null)");
    return FAILURE;
}

int ZelcdsErrLogProgramBug(const char *file, int line) {
    ZelcdsErrLog("Program bug:%s line %d\n", file != nullptr ? file : "(null)", line);
    return FAILURE;
}

// Called on every credit-curve build: a store only when the value changes, so
// that threads do not keep taking the flag's cache line from each other.
void ZelcdsErrLogOn(void) {
    if (!gLogOn.load(std::memory_order_relaxed)) gLogOn.store(1, std::memory_order_relaxed);
}

void ZelcdsErrLogOff(void) { gLogOn.store(0, std::memory_order_relaxed); }

int ZelcdsErrLogIsWriting(void) { return tWriting; }

int ZelcdsErrEnableMsgRecord(void) {
    static const char routine[] = "ZelcdsErrEnableMsgRecord";
    if (gRecordEnabled.load(std::memory_order_acquire)) return SUCCESS;
    LogState &s = state();
    // Allocated outside the lock: a failing allocation logs, and logging takes it.
    ZelcdsSafePtr<char *> lines(ZelcdsNewZeroed<char *>(kRecordSlots + 1));
    ZelcdsSafePtr<char> text(ZelcdsNewZeroed<char>(kRecordSlots * kRecordSlotSize));
    if (lines == nullptr || text == nullptr) return ZelcdsErrLogFailed(routine);

    for (int i = 0; i < kRecordSlots; ++i) lines.get()[i] = text.get() + i * kRecordSlotSize;
    lines.get()[kRecordSlots] = nullptr;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.record.enabled) return SUCCESS;  // another thread came first; ours are freed
    s.record.newest = -1;
    s.record.lines = lines.release();
    s.record.text = text.release();
    s.record.enabled = 1;
    gRecordEnabled.store(1, std::memory_order_release);
    return SUCCESS;
}

char **ZelcdsErrGetMsgRecord(void) {
    // The caller reads its copy at leisure while other threads go on logging.
    thread_local char copyText[kRecordSlots * kRecordSlotSize];
    thread_local char *copyLines[kRecordSlots + 1];

    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    MessageRecord &record = s.record;
    if (!record.enabled) return nullptr;
    if (record.newest >= 0) {
        // Put the ring in chronological order in place: reading the log must
        // not allocate, so that tests sweeping injected allocation failures
        // can read it between steps without moving the count.
        std::rotate(record.lines, record.lines + record.newest + 1, record.lines + kRecordSlots);
        record.newest = kRecordSlots - 1;
    }
    for (int i = 0; i < kRecordSlots; ++i) {
        copyLines[i] = copyText + i * kRecordSlotSize;
        std::memcpy(copyLines[i], record.lines[i], kRecordSlotSize);
    }
    copyLines[kRecordSlots] = nullptr;
    return copyLines;
}

void ZelcdsErrAddMsgRecord(const char *text) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    addToRecord(s.record, text);
}

void ZelcdsErrResetMsgRecord(void) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    MessageRecord &record = s.record;
    if (!record.enabled) return;
    std::memset(record.text, 0, kRecordSlots * kRecordSlotSize);
    for (int i = 0; i < kRecordSlots; ++i) record.lines[i] = record.text + i * kRecordSlotSize;
    record.newest = -1;
}

char *ZelcdsErrLogFileName(void) {
    thread_local std::string copy;
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    copy = resolvedFileName(s);
    return &copy[0];
}

void ZelcdsErrLogSetFileName(const char *name) {
    if (name == nullptr) return;
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.nameResolved || s.fileName != name) {
        // A new file starts with its own limit and its own warning.
        s.cut = false;
        s.symlinkToldOnce = false;
    }
    s.fileName = name;
    s.nameResolved = true;
}

void ZelcdsErrLogSetMaxBytes(uint64_t maxBytes) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.maxBytes = maxBytes > 0 ? maxBytes : ZELCDS_LOG_DEFAULT_MAX_BYTES;
    s.cut = false;
}

int ZelcdsErrLogTimeStamp(time_t when) {
    LogState &s = state();
    // Inside a message this thread holds the lock and the file is open.
    if (tWriting) return writeTimeHeader(s, when) ? SUCCESS : FAILURE;
    if (tCapture != nullptr) {
        char line[kMessageBufferSize];
        for (const char *text : {kHeaderRule, timeLine(when, line), kHeaderRuleEnd})
            ZelcdsErrLogCaptureRoute::append(tCapture, text);
        return SUCCESS;
    }
    // Called on its own, the header is a message of its own and obeys the
    // same switch and file rule.
    if (!gLogOn.load(std::memory_order_relaxed)) return SUCCESS;
    std::lock_guard<std::mutex> lock(s.mutex);
    WriteGuard guard(s);
    const bool opened = openLogFile(s);
    const bool written = writeTimeHeader(s, when);
    return opened && (written || s.cut) ? SUCCESS : FAILURE;
}

void ZelcdsErrLogSetClock(time_t (*clock)(void)) {
    LogState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = clock;
    s.lastHeaderTime = 0;
}
