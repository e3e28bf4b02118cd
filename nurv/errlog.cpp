// errlog.cpp -- the process-wide error log.
//
// Every failing library function leaves a line here.  A message goes to two
// outlets: a text file that is opened, written and closed around each message
// (truncated by the first message of the process, appended to afterwards),
// and an optional ring of the 20 most recent lines that the application
// routines print after a failure.  The log never reports its own failures:
// while a message is being written the logging flag is held off, so anything
// the file wrappers log meanwhile is dropped instead of recursing.  This file
// owns all of that state; it does not own the file wrappers or the formatter
// (memfile).
#include "nurv/errlog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nurv/memfile.h"

namespace {

constexpr int kMessageBufferSize = 4096;
constexpr int kNameBufferSize = 256;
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

int gLogOn = 0;
int gWriting = 0;  // a message is being written (the guard holds gLogOn at 0)
TFile *gLogFile = nullptr;
int gOpenedBefore = 0;

char gFileName[kNameBufferSize];
int gNameResolved = 0;

time_t gLastHeaderTime = 0;
time_t (*gClock)(void) = nullptr;

struct MessageRecord {
    int enabled = 0;
    int newest = -1;
    char *text = nullptr;    // kRecordSlots x kRecordSlotSize bytes
    char **lines = nullptr;  // kRecordSlots + 1 entries, the last null
};
MessageRecord gRecord;

// Bounded copy that always terminates; a longer source is cut.
void copyBounded(char *dest, size_t capacity, const char *src) {
    if (dest == src) return;
    size_t n = std::strlen(src);
    if (n >= capacity) n = capacity - 1;
    std::memmove(dest, src, n);
    dest[n] = '\0';
}

void closeLogFile() {
    if (gLogFile != nullptr) {
        ZelcdsFclose(gLogFile);
        gLogFile = nullptr;
    }
}

// Opens the log file for one message: truncate the first time, append after.
bool openLogFile() {
    const char *name = ZelcdsErrLogFileName();
    if (gOpenedBefore) {
        gLogFile = ZelcdsFopen(name, ZELCDS_FOPEN_APPEND);
        // An append that fails (the file was removed, say) gets one more try
        // as a fresh file.
        if (gLogFile == nullptr) gLogFile = ZelcdsFopen(name, ZELCDS_FOPEN_WRITE);
    } else {
        gLogFile = ZelcdsFopen(name, ZELCDS_FOPEN_WRITE);
    }
    if (gLogFile == nullptr) return false;
    gOpenedBefore = 1;
    ZelcdsErrLogSetFileName(name);
    return true;
}

// Stores the text in the ring, then writes it to the open log file.  A write
// failure is not reported: the guard swallows what ZelcdsFputs logs.
bool writeOut(const char *text) {
    ZelcdsErrAddMsgRecord(text);
    if (gLogFile == nullptr) return false;
    if (ZelcdsFputs(text, gLogFile) != SUCCESS) {
        closeLogFile();
        return false;
    }
    return true;
}

// The three header lines for a given time.
bool writeTimeHeader(time_t when) {
    char line[kMessageBufferSize];
    const char *text = kWrongTime;
    const char *stamp = std::ctime(&when);
    if (stamp != nullptr) {
        // ctime gives "Www Mmm dd hh:mm:ss yyyy\n"; the header wants dd-Mmm-yyyy hh:mm:ss.
        char weekday[16], month[16], day[16], clock[16], year[16];
        if (std::sscanf(stamp, "%15s %15s %15s %15s %15s", weekday, month, day, clock, year) == 5 &&
            ZelcdsSnprintf(line, sizeof line, "-- %s-%s-%s %s --\n", day, month, year, clock) > 0) {
            text = line;
        }
    }
    return writeOut(kHeaderRule) && writeOut(text) && writeOut(kHeaderRuleEnd);
}

bool writeTimeHeaderIfDue() {
    time_t now = gClock != nullptr ? gClock() : std::time(nullptr);
    if (std::difftime(now, gLastHeaderTime) <= 2.0) return true;
    gLastHeaderTime = now;
    return writeTimeHeader(now);
}

// Holds the logging flag off while a message is written, so that whatever
// the file wrappers log meanwhile is swallowed; restores it on every path.
class WriteGuard {
public:
    WriteGuard() : saved_(gLogOn) {
        gLogOn = 0;
        gWriting = 1;
    }
    ~WriteGuard() {
        closeLogFile();
        gWriting = 0;
        gLogOn = saved_;
    }
    WriteGuard(const WriteGuard &) = delete;
    WriteGuard &operator=(const WriteGuard &) = delete;

private:
    int saved_;
};

}  // namespace

void ZelcdsErrLog(const char *format, ...) {
    va_list args;
    va_start(args, format);
    ZelcdsErrLogV(format, args);
    va_end(args);
}

void ZelcdsErrLogV(const char *format, va_list args) {
    if (!gLogOn) return;
    WriteGuard guard;
    if (format == nullptr) return;
    if (!openLogFile()) return;
    if (!writeTimeHeaderIfDue()) return;

    char message[kMessageBufferSize];
    int length = std::vsnprintf(message, sizeof message, format, args);
    if (length < 0) return;
    if (length >= kMessageBufferSize) {
        // Too long for the buffer: keep what fits and show the cut.
        std::memcpy(message + kMessageBufferSize - 5, "...\n", 5);
    }
    writeOut(message);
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

void ZelcdsErrLogOn(void) { gLogOn = 1; }

void ZelcdsErrLogOff(void) { gLogOn = 0; }

int ZelcdsErrLogIsWriting(void) { return gWriting; }

int ZelcdsErrEnableMsgRecord(void) {
    static const char routine[] = "ZelcdsErrEnableMsgRecord";
    if (gRecord.enabled) return SUCCESS;

    ZelcdsSafePtr<char *> lines(
        static_cast<char **>(ZelcdsMallocSafe(sizeof(char *) * (kRecordSlots + 1))));
    ZelcdsSafePtr<char> text(static_cast<char *>(ZelcdsMallocSafe(kRecordSlots * kRecordSlotSize)));
    if (lines == nullptr || text == nullptr) return ZelcdsErrLogFailed(routine);

    for (int i = 0; i < kRecordSlots; ++i) lines.get()[i] = text.get() + i * kRecordSlotSize;
    lines.get()[kRecordSlots] = nullptr;
    gRecord.newest = -1;
    gRecord.lines = lines.release();
    gRecord.text = text.release();
    gRecord.enabled = 1;
    return SUCCESS;
}

char **ZelcdsErrGetMsgRecord(void) {
    if (!gRecord.enabled) return nullptr;
    if (gRecord.newest < 0) return gRecord.lines;
    // Put the ring in chronological order in place: reading the log must not
    // allocate, so that tests sweeping injected allocation failures can read
    // it between steps without moving the count.
    std::rotate(gRecord.lines, gRecord.lines + gRecord.newest + 1, gRecord.lines + kRecordSlots);
    gRecord.newest = kRecordSlots - 1;
    return gRecord.lines;
}

void ZelcdsErrAddMsgRecord(const char *text) {
    if (!gRecord.enabled || text == nullptr) return;
    gRecord.newest = gRecord.newest >= kRecordSlots - 1 ? 0 : gRecord.newest + 1;
    char *slot = gRecord.lines[gRecord.newest];
    size_t length = std::strlen(text);
    const size_t size = kRecordSlotSize;
    if (length < size) {
        std::memcpy(slot, text, length + 1);
    } else {
        std::memcpy(slot, text, size - 4);
        std::memcpy(slot + size - 4, "...", 4);
    }
}

void ZelcdsErrResetMsgRecord(void) {
    if (!gRecord.enabled) return;
    std::memset(gRecord.text, 0, kRecordSlots * kRecordSlotSize);
    for (int i = 0; i < kRecordSlots; ++i) gRecord.lines[i] = gRecord.text + i * kRecordSlotSize;
    gRecord.newest = -1;
}

char *ZelcdsErrLogFileName(void) {
    if (!gNameResolved) {
        const char *value = std::getenv("ZELCDS_LOG_FILE");
        copyBounded(gFileName, sizeof gFileName, value != nullptr ? value : kDefaultLogFileName);
        gNameResolved = 1;
    }
    return gFileName;
}

void ZelcdsErrLogSetFileName(const char *name) {
    if (name == nullptr) return;
    copyBounded(gFileName, sizeof gFileName, name);
    gNameResolved = 1;
}

int ZelcdsErrLogTimeStamp(time_t when) {
    // Inside a message the file is already open; called on its own, the
    // header is a message of its own and obeys the same switch and file rule.
    if (gWriting) return writeTimeHeader(when) ? SUCCESS : FAILURE;
    if (!gLogOn) return SUCCESS;
    WriteGuard guard;
    if (!openLogFile()) return FAILURE;
    return writeTimeHeader(when) ? SUCCESS : FAILURE;
}

void ZelcdsErrLogSetClock(time_t (*clock)(void)) {
    gClock = clock;
    gLastHeaderTime = 0;
}
