// memfile.h -- safe allocation, TFile sinks, the library's formatter, string helpers.
#ifndef NURV_MEMFILE_H
#define NURV_MEMFILE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "nurv/types.h"

typedef struct {
    FILE *fp;
    char *fileName;
    int kind;  // 2 = file sink, 1 = character-buffer sink
    char *bufPtr;
    int bufSize;
    int numWritten;
} TFile;

#define ZELCDS_TFILE_BUFFER 1
#define ZELCDS_TFILE_FILE   2

// Mode codes of ZelcdsFopen.
#define ZELCDS_FOPEN_WRITE   1
#define ZELCDS_FOPEN_APPEND  2
#define ZELCDS_FOPEN_READ    3
#define ZELCDS_FOPEN_APPEND2 4

void *ZelcdsMallocSafe(uint64_t numBytes);
void ZelcdsFreeSafe(void *p);

TFile *ZelcdsFopen(const char *fileName, int mode);
// As ZelcdsFopen, but a symbolic link as the name's last component is not
// opened through: the call fails with errno ELOOP (where the platform can
// tell).  A named pipe that nobody reads fails at once instead of blocking.
TFile *ZelcdsFopenNoFollow(const char *fileName, int mode);
int ZelcdsFclose(TFile *f);
int ZelcdsFputs(const char *s, TFile *f);
int ZelcdsFputc(int c, TFile *f);
int ZelcdsFwrite(const void *bytes, int length, TFile *f);
int ZelcdsFgets(char *buffer, TFile *f);  // buffer holds at least 256 bytes
int ZelcdsVfprintf(TFile *f, const char *format, va_list args);
#if defined(__GNUC__)
#define ZELCDS_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define ZELCDS_PRINTF_LIKE(fmt, first)
#endif
int ZelcdsFprintf(TFile *f, const char *format, ...) ZELCDS_PRINTF_LIKE(2, 3);
// Returns the count, or -1 when the text does not fit in capacity - 1 characters.
int ZelcdsSnprintf(char *buffer, int capacity, const char *format, ...) ZELCDS_PRINTF_LIKE(3, 4);

char *ZelcdsStringPreprocess(const char *input);
int ZelcdsStringParser(char *string, const char *separators, ...);
char *ZelcdsStringDuplicate(const char *s);

// Test hook: make the n-th ZelcdsMallocSafe call from now fail as if the heap
// were exhausted (1 = the next call); 0 switches injection off.  Counting
// restarts at every call.
void ZelcdsMallocSafeFailAt(long n);
// Number of ZelcdsMallocSafe calls since the last ZelcdsMallocSafeFailAt
// (0 until the first one: only an armed hook counts).
long ZelcdsMallocSafeCount(void);

// count zero-filled objects of a plain record type from ZelcdsMallocSafe,
// null (and logged) on failure; a count whose size overflows fails as an
// allocation the heap cannot give.  Released with ZelcdsFreeSafe.
template <class T>
T *ZelcdsNewZeroed(uint64_t count = 1) {
    const uint64_t bytes = count <= UINT64_MAX / sizeof(T) ? count * sizeof(T) : UINT64_MAX;
    return static_cast<T *>(ZelcdsMallocSafe(bytes));
}

// Owning guard for memory from ZelcdsMallocSafe.
struct ZelcdsSafeDeleter {
    void operator()(void *p) const { ZelcdsFreeSafe(p); }
};
template <class T>
using ZelcdsSafePtr = std::unique_ptr<T, ZelcdsSafeDeleter>;

#endif
