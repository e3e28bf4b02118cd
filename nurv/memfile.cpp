// memfile.cpp -- safe allocation, TFile sinks, the library's formatter, string helpers.
//
// The allocator zero-fills and logs its failures, and carries the test hook
// that fails the n-th allocation.  TFile is one output (or input) sink of two
// kinds: a stream opened by name, or a bounded character buffer; the
// formatter writes to either.  The three string helpers serve the parsers of
// conventions, stubs and tenors.  Every failure is logged and returned as
// FAILURE, -1 or null; nothing here throws or aborts.
#include "nurv/memfile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "nurv/errlog.h"

namespace {

// The failure-injection hook is process-wide; atomics let any thread allocate
// while a test arms or reads it.  Counting starts with the first arming, so
// that threads of a process that never arms it share no counter to fight over.
std::atomic<bool> gCounting{false};
std::atomic<long> gFailAt{0};
std::atomic<long> gAllocCount{0};

// Each thread normalises into its own buffer, so a parse on one thread never
// sees another's text; the pointer stays valid until the same thread calls again.
thread_local char tPreprocessBuffer[33];

const char kWriteError[] = "%s:  Error writing file %s.\n";

bool isBufferSink(const TFile *f) { return f->kind == ZELCDS_TFILE_BUFFER; }

const char *nameOf(const TFile *f) { return f->fileName != nullptr ? f->fileName : ""; }

// One character into a buffer sink.  The last byte is kept for the
// terminator, so a character that would take it is refused.
int bufferPutc(int c, TFile *f) {
    if (f->bufPtr == nullptr || f->numWritten >= f->bufSize - 1) return -1;
    *f->bufPtr++ = static_cast<char>(c);
    ++f->numWritten;
    return static_cast<unsigned char>(c);
}

void bufferTerminate(TFile *f) {
    if (f->bufPtr != nullptr && f->bufSize > 0) *f->bufPtr = '\0';
}

}  // namespace

// ---------------------------------------------------------------- allocation

void *ZelcdsMallocSafe(uint64_t numBytes) {
    static const char routine[] = "ZelcdsMallocSafe";
    bool inject = false;
    // The log's own file handling is left out of the count, so that a sweep
    // over a caller's allocations is not shifted by the messages it logs.
    if (gCounting.load(std::memory_order_relaxed) && !ZelcdsErrLogIsWriting()) {
        const long count = gAllocCount.fetch_add(1, std::memory_order_relaxed) + 1;
        const long failAt = gFailAt.load(std::memory_order_relaxed);
        inject = failAt > 0 && count == failAt;
    }
    if (numBytes == 0) {
        ZelcdsErrLog("%s: Number of bytes (%lu) must be at least 1.\n", routine,
                     static_cast<unsigned long>(numBytes));
        return nullptr;
    }
    void *p = nullptr;
    // Past PTRDIFF_MAX no allocator can succeed; say so without asking it.
    if (!inject && numBytes <= static_cast<uint64_t>(PTRDIFF_MAX))
        p = std::calloc(1, static_cast<size_t>(numBytes));
    if (p == nullptr) {
        ZelcdsErrLog("%s: Insufficient memory to allocate %lu bytes.\n", routine,
                     static_cast<unsigned long>(numBytes));
    }
    return p;
}

void ZelcdsFreeSafe(void *p) { std::free(p); }

void ZelcdsMallocSafeFailAt(long n) {
    gFailAt.store(n > 0 ? n : 0, std::memory_order_relaxed);
    gAllocCount.store(0, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_relaxed);
}

long ZelcdsMallocSafeCount(void) { return gAllocCount.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- TFile sinks

namespace {

// Opens the stream; without following, a symbolic link as the last component
// of the name fails with ELOOP instead of being opened through, and a named
// pipe without a reader fails instead of blocking.
FILE *openStream(const char *name, const char *streamMode, bool followLinks) {
#if defined(O_NOFOLLOW)
    if (!followLinks) {
        int flags = O_NOFOLLOW | O_CLOEXEC;
        switch (streamMode[0]) {
            case 'w':
                flags |= O_WRONLY | O_CREAT | O_TRUNC;
                break;
            case 'a':
                flags |= O_WRONLY | O_CREAT | O_APPEND;
                break;
            default:
                flags |= O_RDONLY;
                break;
        }
        // Non-blocking for the open only: a named pipe nobody reads fails at
        // once instead of hanging the caller.
        int fd = ::open(name, flags | O_NONBLOCK, 0666);
        if (fd < 0) return nullptr;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        FILE *fp = ::fdopen(fd, streamMode);
        if (fp == nullptr) {
            int err = errno;
            ::close(fd);
            errno = err;
        }
        return fp;
    }
#else
    (void)followLinks;
#endif
    return std::fopen(name, streamMode);
}

TFile *openTFile(const char *fileName, int mode, bool followLinks) {
    static const char routine[] = "ZelcdsFopen";
    if (fileName == nullptr || fileName[0] == '\0') {
        ZelcdsErrLog("%s: Unspecified file name\n", routine);
        return nullptr;
    }
    // The record comes from the plain allocator; only the name goes through
    // ZelcdsMallocSafe.
    std::unique_ptr<TFile, void (*)(void *)> f(static_cast<TFile *>(std::calloc(1, sizeof(TFile))),
                                               std::free);
    if (f == nullptr) {
        ZelcdsErrLog("%s: Insufficient memory to allocate %lu bytes.\n", "ZelcdsMallocSafe",
                     static_cast<unsigned long>(sizeof(TFile)));
        return nullptr;
    }
    f->kind = ZELCDS_TFILE_FILE;

    size_t length = std::strlen(fileName);
    ZelcdsSafePtr<char> name(ZelcdsNewZeroed<char>(length + 2));
    if (name == nullptr) return nullptr;
    std::memcpy(name.get(), fileName, length + 1);

    const char *streamMode = nullptr;
    switch (mode) {
        case ZELCDS_FOPEN_WRITE:
            streamMode = "w";
            break;
        case ZELCDS_FOPEN_APPEND:
            streamMode = "a";
            break;
        case ZELCDS_FOPEN_READ:
            streamMode = "r";
            break;
        case ZELCDS_FOPEN_APPEND2:
            streamMode = "a";
            break;
        default:
            ZelcdsErrLog("%s:  Unknown mode %d\n", routine, mode);
            return nullptr;
    }

    errno = 0;
    f->fp = openStream(name.get(), streamMode, followLinks);
    if (f->fp == nullptr) {
        int err = errno;
        ZelcdsErrLog("%s:  Error using file %s, errno %d\n", routine, name.get(), err);
        errno = err;  // the caller may want to know why
        return nullptr;
    }
    f->fileName = name.release();
    return f.release();
}

}  // namespace

TFile *ZelcdsFopen(const char *fileName, int mode) { return openTFile(fileName, mode, true); }

TFile *ZelcdsFopenNoFollow(const char *fileName, int mode) {
    return openTFile(fileName, mode, false);
}

int ZelcdsFclose(TFile *f) {
    static const char routine[] = "ZelcdsFclose";
    // Only file sinks come from ZelcdsFopen; a buffer sink lives on its
    // owner's stack.
    if (f == nullptr || f->kind != ZELCDS_TFILE_FILE) return SUCCESS;
    int status = SUCCESS;
    if (f->fp != nullptr && std::fclose(f->fp) != 0) {
        ZelcdsErrLog("%s:  Error closing file %s.\n", routine, nameOf(f));
        status = FAILURE;
    }
    ZelcdsFreeSafe(f->fileName);
    std::free(f);
    return status;
}

int ZelcdsFputs(const char *s, TFile *f) {
    static const char routine[] = "ZelcdsFputs";
    if (s == nullptr || f == nullptr) return ZelcdsErrLogNullInputs(routine);
    if (isBufferSink(f)) {
        for (; *s != '\0'; ++s) {
            if (bufferPutc(*s, f) < 0) {
                bufferTerminate(f);
                return FAILURE;
            }
        }
        bufferTerminate(f);
        return SUCCESS;
    }
    if (f->fp == nullptr || std::fputs(s, f->fp) == EOF) {
        ZelcdsErrLog(kWriteError, routine, nameOf(f));
        return FAILURE;
    }
    return SUCCESS;
}

int ZelcdsFputc(int c, TFile *f) {
    static const char routine[] = "ZelcdsFputc";
    if (f == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return -1;
    }
    if (isBufferSink(f)) return bufferPutc(c, f);
    if (f->fp == nullptr || putc(c, f->fp) == EOF) {
        ZelcdsErrLog(kWriteError, routine, nameOf(f));
        return -1;
    }
    return static_cast<unsigned char>(c);
}

int ZelcdsFwrite(const void *bytes, int length, TFile *f) {
    static const char routine[] = "ZelcdsFwrite";
    if (bytes == nullptr || f == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return -1;
    }
    if (!ZELCDS_REQUIRE(length >= 0)) return -1;
    if (length == 0) return 0;
    const char *p = static_cast<const char *>(bytes);
    if (isBufferSink(f)) {
        for (int i = 0; i < length; ++i) {
            if (bufferPutc(p[i], f) < 0) return -1;
        }
        return length;
    }
    // A short write is as much a failure as none at all.
    if (f->fp == nullptr ||
        std::fwrite(p, 1, static_cast<size_t>(length), f->fp) != static_cast<size_t>(length)) {
        ZelcdsErrLog(kWriteError, routine, nameOf(f));
        return -1;
    }
    return length;
}

int ZelcdsFgets(char *buffer, TFile *f) {
    if (buffer == nullptr || f == nullptr || isBufferSink(f) || f->fp == nullptr) return FAILURE;
    return std::fgets(buffer, 256, f->fp) != nullptr ? SUCCESS : FAILURE;
}

// ---------------------------------------------------------------- formatter

namespace {

// Where the formatter's text goes: counts what it produced and fails at the
// first write the sink refuses.
class FormatOutput {
public:
    explicit FormatOutput(TFile *f) : f_(f) {}

    bool chars(const char *s, long long n) {
        if (n <= 0) return true;
        if (n == 1) {
            if (ZelcdsFputc(s[0], f_) < 0) return false;
        } else {
            for (long long left = n; left > 0;) {
                int chunk = left > INT_MAX ? INT_MAX : static_cast<int>(left);
                if (ZelcdsFwrite(s, chunk, f_) < 0) return false;
                s += chunk;
                left -= chunk;
            }
        }
        produced_ += n;
        return produced_ <= INT_MAX;
    }

    bool repeat(char c, long long n) {
        char block[64];
        std::memset(block, c, sizeof block);
        while (n > 0) {
            long long chunk = n > static_cast<long long>(sizeof block) ? sizeof block : n;
            if (!chars(block, chunk)) return false;
            n -= chunk;
        }
        return true;
    }

    int produced() const { return static_cast<int>(produced_); }

private:
    TFile *f_;
    long long produced_ = 0;
};

struct FieldFormat {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    long long width = 0;
    long long precision = -1;  // -1: none given
    char length = 0;           // 0, 'h', 'l' or 'L' (ll)
};

// A field: sign, prefix, leading zeros, body, padded to the width.
bool emitField(FormatOutput &out, const FieldFormat &field, const char *sign, const char *prefix,
               long long zeros, const char *body, long long bodyLength, bool zeroPadToWidth) {
    long long signLength = static_cast<long long>(std::strlen(sign));
    long long prefixLength = static_cast<long long>(std::strlen(prefix));
    long long length = signLength + prefixLength + zeros + bodyLength;
    long long pad = field.width > length ? field.width - length : 0;
    if (zeroPadToWidth && !field.left) {
        zeros += pad;
        pad = 0;
    }
    if (!field.left && !out.repeat(' ', pad)) return false;
    if (!out.chars(sign, signLength) || !out.chars(prefix, prefixLength) ||
        !out.repeat('0', zeros) || !out.chars(body, bodyLength))
        return false;
    return !field.left || out.repeat(' ', pad);
}

int digitsOf(unsigned long long value, unsigned base, const char *digitSet, char *buffer) {
    // Writes the digits most significant first, then a terminator; returns
    // their number (0 for 0).
    int n = 0;
    char reversed[32];
    while (value != 0) {
        reversed[n++] = digitSet[value % base];
        value /= base;
    }
    for (int i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
    buffer[n] = '\0';
    return n;
}

bool emitInteger(FormatOutput &out, const FieldFormat &field, char conversion, va_list *args) {
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    bool isSigned = conversion == 'd' || conversion == 'i';
    bool negative = false;
    unsigned long long magnitude = 0;
    if (isSigned) {
        long long value;
        if (field.length == 'h')
            value = static_cast<short>(va_arg(*args, int));
        else if (field.length == 'l')
            value = va_arg(*args, long);
        else if (field.length == 'L')
            value = va_arg(*args, long long);
        else
            value = va_arg(*args, int);
        negative = value < 0;
        magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                             : static_cast<unsigned long long>(value);
    } else {
        if (field.length == 'h')
            magnitude = static_cast<unsigned short>(va_arg(*args, unsigned));
        else if (field.length == 'l')
            magnitude = va_arg(*args, unsigned long);
        else if (field.length == 'L')
            magnitude = va_arg(*args, unsigned long long);
        else
            magnitude = va_arg(*args, unsigned);
    }

    unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    char digits[32];
    int numDigits = digitsOf(magnitude, base, conversion == 'X' ? upper : lower, digits);
    // Zero prints as "0" unless an explicit precision of 0 asks for no digits.
    if (magnitude == 0 && field.precision != 0) {
        digits[0] = '0';
        digits[1] = '\0';
        numDigits = 1;
    }
    long long zeros = field.precision > numDigits ? field.precision - numDigits : 0;

    const char *prefix = "";
    if (field.alternate && conversion == 'o' && zeros == 0 && (numDigits == 0 || digits[0] != '0'))
        zeros = 1;
    if (field.alternate && magnitude != 0 && conversion == 'x') prefix = "0x";
    if (field.alternate && magnitude != 0 && conversion == 'X') prefix = "0X";

    const char *sign = "";
    if (isSigned) sign = negative ? "-" : field.plus ? "+" : field.space ? " " : "";
    return emitField(out, field, sign, prefix, zeros, digits, numDigits,
                     field.zero && field.precision < 0);
}

bool emitPointer(FormatOutput &out, const FieldFormat &field, va_list *args) {
    // At least eight upper-case digits; a 64-bit address keeps all of its own.
    uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(*args, void *));
    char digits[32];
    int numDigits = digitsOf(value, 16, "0123456789ABCDEF", digits);
    long long zeros = numDigits < 8 ? 8 - numDigits : 0;
    return emitField(out, field, "", "", zeros, digits, numDigits, false);
}

bool emitString(FormatOutput &out, const FieldFormat &field, va_list *args) {
    const char *s = va_arg(*args, const char *);
    long long length;
    if (s == nullptr) {
        s = "(null)";
        length = 6;
    } else if (field.alternate) {
        // Counted string: the first byte is the length, but never read past
        // a terminator that comes sooner.
        size_t counted = static_cast<unsigned char>(s[0]);
        length = counted == 0 ? 0 : static_cast<long long>(strnlen(s + 1, counted));
        ++s;
    } else if (field.precision >= 0) {
        length = static_cast<long long>(
            strnlen(s, static_cast<size_t>(field.precision > INT_MAX ? INT_MAX : field.precision)));
    } else {
        length = static_cast<long long>(std::strlen(s));
    }
    if (field.precision >= 0 && length > field.precision) length = field.precision;
    return emitField(out, field, "", "", 0, s, length, false);
}

bool emitFloat(FormatOutput &out, const FieldFormat &field, char conversion, va_list *args) {
    double value = va_arg(*args, double);
    long long precision = field.precision < 0 ? 6 : field.precision;
    if ((conversion == 'g' || conversion == 'G') && precision == 0) precision = 1;
    if (precision > INT_MAX / 2) precision = INT_MAX / 2;

    char format[8] = {'%'};
    int at = 1;
    if (field.alternate) format[at++] = '#';
    format[at++] = '.';
    format[at++] = '*';
    format[at++] = conversion;
    format[at] = '\0';

    int p = static_cast<int>(precision);
    char local[512];
    std::unique_ptr<char[]> heap;
    char *text = local;
    int length = std::snprintf(local, sizeof local, format, p, value);
    if (length < 0) return false;
    if (length >= static_cast<int>(sizeof local)) {
        heap.reset(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (heap == nullptr) return false;
        text = heap.get();
        std::snprintf(text, static_cast<size_t>(length) + 1, format, p, value);
    }

    const char *sign = field.plus ? "+" : field.space ? " " : "";
    if (text[0] == '-') {
        sign = "-";
        ++text;
        --length;
    }
    // Zero padding makes sense for digits only, never for inf or nan.
    bool zeroPad = field.zero && std::isdigit(static_cast<unsigned char>(text[0]));
    return emitField(out, field, sign, "", 0, text, length, zeroPad);
}

// A decimal field of the format, saturated well below overflow.
long long readNumber(const char *&p) {
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (n < INT_MAX) n = n * 10 + (*p - '0');
        ++p;
    }
    return n > INT_MAX ? INT_MAX : n;
}

// Formats into out; false when a write failed.
bool formatAll(FormatOutput &out, const char *format, va_list *args) {
    const char *p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char *run = p;
            while (*p != '\0' && *p != '%') ++p;
            if (!out.chars(run, p - run)) return false;
            continue;
        }
        ++p;
        FieldFormat field;
        for (;; ++p) {
            if (*p == '-')
                field.left = true;
            else if (*p == '+')
                field.plus = true;
            else if (*p == ' ')
                field.space = true;
            else if (*p == '#')
                field.alternate = true;
            else if (*p == '0')
                field.zero = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            long long width = va_arg(*args, int);
            if (width < 0) {
                field.left = true;
                width = -width;
            }
            field.width = width;
        } else {
            field.width = readNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int precision = va_arg(*args, int);
                field.precision = precision < 0 ? -1 : precision;
            } else {
                field.precision = readNumber(p);
            }
        }
        if (*p == 'h') {
            field.length = 'h';
            ++p;
        } else if (*p == 'l') {
            field.length = 'l';
            ++p;
            if (*p == 'l') {
                field.length = 'L';
                ++p;
            }
        }

        char conversion = *p;
        if (conversion == '\0') return true;
        ++p;
        bool ok = true;
        switch (conversion) {
            case '%':
                ok = out.chars("%", 1);
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                ok = emitInteger(out, field, conversion, args);
                break;
            case 'p':
                ok = emitPointer(out, field, args);
                break;
            case 'c': {
                char c = static_cast<char>(va_arg(*args, int));
                ok = emitField(out, field, "", "", 0, &c, 1, false);
                break;
            }
            case 's':
                ok = emitString(out, field, args);
                break;
            case 'n': {
                if (field.length == 'h') {
                    short *where = va_arg(*args, short *);
                    if (where != nullptr) *where = static_cast<short>(out.produced());
                } else if (field.length == 'l' || field.length == 'L') {
                    long *where = va_arg(*args, long *);
                    if (where != nullptr) *where = out.produced();
                } else {
                    int *where = va_arg(*args, int *);
                    if (where != nullptr) *where = out.produced();
                }
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                ok = emitFloat(out, field, conversion, args);
                break;
            default:
                // An unknown conversion ends the text.
                return true;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int ZelcdsVfprintf(TFile *f, const char *format, va_list args) {
    static const char routine[] = "ZelcdsVfprintf";
    if (f == nullptr || format == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return -1;
    }
    FormatOutput out(f);
    va_list copy;
    va_copy(copy, args);
    bool ok = formatAll(out, format, &copy);
    va_end(copy);
    if (isBufferSink(f)) bufferTerminate(f);
    return ok ? out.produced() : -1;
}

int ZelcdsFprintf(TFile *f, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = ZelcdsVfprintf(f, format, args);
    va_end(args);
    return n;
}

int ZelcdsSnprintf(char *buffer, int capacity, const char *format, ...) {
    static const char routine[] = "ZelcdsSnprintf";
    if (buffer == nullptr || format == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return -1;
    }
    if (!ZELCDS_REQUIRE(capacity > 0)) return -1;
    TFile sink{};
    sink.kind = ZELCDS_TFILE_BUFFER;
    sink.bufPtr = buffer;
    sink.bufSize = capacity;
    va_list args;
    va_start(args, format);
    int n = ZelcdsVfprintf(&sink, format, args);
    va_end(args);
    // An empty result is a success (the buffer holds ""); only a failed or
    // cut text is -1.
    return n;
}

// ---------------------------------------------------------------- strings

char *ZelcdsStringPreprocess(const char *input) {
    if (input == nullptr) {
        ZelcdsErrLog("ZelcdsStringPreprocess: Input or output string is NULL.\n");
        return nullptr;
    }
    std::memset(tPreprocessBuffer, 0, sizeof tPreprocessBuffer);
    while (*input != '\0' && std::isspace(static_cast<unsigned char>(*input))) ++input;
    for (size_t i = 0; i < sizeof tPreprocessBuffer - 1 && input[i] != '\0'; ++i)
        tPreprocessBuffer[i] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(input[i])));
    return tPreprocessBuffer;
}

int ZelcdsStringParser(char *string, const char *separators, ...) {
    static const char routine[] = "ZelcdsStringParser";
    if (string == nullptr || separators == nullptr) {
        ZelcdsErrLogNullInputs(routine);
        return ZelcdsErrLogFailed(routine);
    }
    va_list args;
    va_start(args, separators);
    char *rest = string;
    for (const char *sep = separators; *sep != '\0'; ++sep) {
        char **out = va_arg(args, char **);
        char *found = rest != nullptr ? std::strchr(rest, *sep) : nullptr;
        if (found != nullptr) {
            *found = '\0';
            rest = found + 1;
        } else {
            rest = nullptr;  // this output and every later one stay null
        }
        if (out != nullptr) *out = rest;
    }
    va_end(args);
    return SUCCESS;
}

char *ZelcdsStringDuplicate(const char *s) {
    static const char routine[] = "ZelcdsStringDuplicate";
    if (s == nullptr) return nullptr;
    size_t length = std::strlen(s);
    char *copy = ZelcdsNewZeroed<char>(length + 1);
    if (copy == nullptr) {
        ZelcdsErrLog("%s: out of memory\n", routine);
        return nullptr;
    }
    std::memcpy(copy, s, length + 1);
    return copy;
}
