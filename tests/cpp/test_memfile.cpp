// test_memfile.cpp -- safe allocation, TFile sinks, the formatter, string helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "support.h"

namespace {

using nurvtest::readFile;

// ------------------------------------------------------------ allocation

TEST(MallocSafe, ZeroFilledOrNullWithItsMessage) {
    nurvtest::clearLog();
    // The odd sizes 1 and 7 and the large ones, up to one mebibyte, go through the same check, so
    // zero filling can't depend on rounding or on small blocks alone.
    for (uint64_t size : {1ull, 7ull, 4096ull, 1ull << 20}) {
        ZelcdsSafePtr<unsigned char> p(static_cast<unsigned char *>(ZelcdsMallocSafe(size)));
        // An assertion that returns is needed here, because the loop below reads through the
        // pointer.
        ASSERT_NE(nullptr, p) << size;
        for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(0, p.get()[i]) << size << " at " << i;
    }
    EXPECT_TRUE(nurvtest::logLines().empty());

    struct Case {
        uint64_t size;
        const char *message;
    } failures[] = {
        {0, "ZelcdsMallocSafe: Number of bytes (0) must be at least 1.\n"},
        {UINT64_MAX,
         "ZelcdsMallocSafe: Insufficient memory to allocate 18446744073709551615 bytes.\n"},
    };
    // A size of 0 is refused as a bad argument, while the largest 64-bit size is a valid request
    // that no machine can meet. Both return null, so only the message tells them apart.
    for (const auto &c : failures) {
        // The log is cleared for each case so that the comparison proves one failure writes
        // exactly one line.
        nurvtest::clearLog();
        EXPECT_EQ(nullptr, ZelcdsMallocSafe(c.size));
        EXPECT_EQ(std::vector<std::string>{c.message}, nurvtest::logLines());
    }
    ZelcdsFreeSafe(nullptr);  // ignored
}

TEST(MallocSafe, FailAtFailsExactlyTheNthCallFromNow) {
    nurvtest::clearLog();
    // Arms the third allocation from here. The guard lives until the end of the test, so later
    // calls to failAt go through the same object.
    nurvtest::FailingAllocation failing(3);
    std::vector<ZelcdsSafePtr<char>> blocks;
    for (int call = 1; call <= 5; ++call)
        blocks.emplace_back(static_cast<char *>(ZelcdsMallocSafe(16)));
    // Only call 3 may be null. Calls 4 and 5 succeed, which shows that the injection fires once
    // and does not stay on.
    for (int call = 1; call <= 5; ++call) EXPECT_EQ(call == 3, blocks[call - 1] == nullptr) << call;
    EXPECT_EQ(5, failing.count());
    EXPECT_EQ(
        std::vector<std::string>{"ZelcdsMallocSafe: Insufficient memory to allocate 16 bytes.\n"},
        nurvtest::logLines());

    // The count restarts with every setting; 0 switches injection off.
    failing.failAt(1);
    // The earlier five calls are forgotten, so the very next allocation is number 1 and fails.
    EXPECT_EQ(0, failing.count());
    EXPECT_EQ(nullptr, ZelcdsMallocSafe(8));
    failing.failAt(0);
    for (int call = 0; call < 3; ++call)
        blocks.emplace_back(static_cast<char *>(ZelcdsMallocSafe(8)));
    // The first five entries belong to the loop above, with a null at index 2, so the check starts
    // at index 5 with the three new blocks.
    for (size_t i = 5; i < blocks.size(); ++i) EXPECT_NE(nullptr, blocks[i]);
    // Switching injection off does not stop the counting: the three successful calls are still
    // counted from the last failAt.
    EXPECT_EQ(3, failing.count());
}

TEST(MallocSafe, LoggingDoesNotMoveTheInjectionCount) {
    // A sweep fails the caller's n-th allocation whatever the caller logs.
    nurvtest::clearLog();
    nurvtest::FailingAllocation failing(1);
    // Logging after arming is the point of the test. If the log's own allocations were counted,
    // this line would use up the armed failure and the allocation below would succeed.
    ZelcdsErrLog("a message opens the log file\n");
    EXPECT_EQ(0, failing.count());
    EXPECT_TRUE(nurvtest::logHas("a message opens the log file\n"));
    EXPECT_EQ(nullptr, ZelcdsMallocSafe(8));
}

// The tests' injection guard: however its scope is left, nothing stays armed;
// the sweep fails each allocation of an operation once, in turn.
TEST(MallocSafe, TheTestsGuardAndSweepLeaveInjectionOff) {
    // The temporary pointer frees its block when the comparison is done, so the probe leaves
    // nothing behind and can be repeated.
    auto firstSucceeds = [] {
        return ZelcdsSafePtr<char>(static_cast<char *>(ZelcdsMallocSafe(8))) != nullptr;
    };
    // The lambda is called at once to give the guard a scope that ends by an early return while
    // its second call is still armed.
    [] {
        nurvtest::FailingAllocation failing(2);
        return;  // as a failed ASSERT returns, before the armed call
    }();
    EXPECT_TRUE(firstSucceeds());
    // Two probes are needed, because a leftover setting of 2 would let the first allocation
    // through and fail only the second.
    EXPECT_TRUE(firstSucceeds());
    try {
        // Armed at 1 this time, so a guard that stayed active after the throw would already fail
        // the single probe below.
        nurvtest::FailingAllocation failing(1);
        throw std::runtime_error("a test that throws midway");
    } catch (const std::runtime_error &) {
    }
    EXPECT_TRUE(firstSucceeds());

    // Records which of its three allocations failed. It carries on after a failure, so each sweep
    // step shows the whole pattern and not just the first null.
    auto threeCalls = [] {
        std::vector<bool> failed;
        for (int i = 0; i < 3; ++i) {
            ZelcdsSafePtr<char> p(static_cast<char *>(ZelcdsMallocSafe(8)));
            failed.push_back(p == nullptr);
        }
        return failed;
    };
    // The number of allocations is measured first and then bounds the sweep, which here makes
    // three runs.
    const long count = nurvtest::allocationsOf(threeCalls);
    EXPECT_EQ(3, count);
    std::vector<std::vector<bool>> seen;
    // The position passed to the callback is ignored. The recorded patterns alone must show that
    // the failure moved from the first call to the third.
    nurvtest::sweepAllocationFailures(count, [&](long) { seen.push_back(threeCalls()); });
    EXPECT_EQ((std::vector<std::vector<bool>>{
                  {true, false, false}, {false, true, false}, {false, false, true}}),
              seen);
    EXPECT_EQ((std::vector<bool>{false, false, false}), threeCalls());
}

// Allocations of every thread count, each once, while another thread logs:
// the log's own allocations are left out per thread, not for everyone.
TEST(MallocSafe, EveryThreadsCallsCountOnce) {
    nurvtest::clearLog();
    // Used only for its count here; the worker threads ignore whether their allocations succeed.
    nurvtest::FailingAllocation counting;
    constexpr int kThreads = 4, kCalls = 2000;
    std::atomic<bool> done{false};
    // Logs without pause until the workers are finished, so that its allocations overlap with
    // those being counted. The flag is atomic because two threads use it.
    std::thread logger([&] {
        while (!done) ZelcdsErrLog("logging meanwhile\n");
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kCalls; ++i) ZelcdsFreeSafe(ZelcdsMallocSafe(24));
        });
    }
    // The workers are joined before the flag is set, which keeps the logger running for as long as
    // they allocate. The logger is joined next, so no thread is active when the count is read.
    for (auto &thread : threads) thread.join();
    done = true;
    logger.join();
    // Four threads with 2000 calls each must give exactly 8000. More would mean that the logger's
    // allocations leaked in, fewer that a worker's calls were lost or left out.
    EXPECT_EQ(kThreads * kCalls, counting.count());
}

// ------------------------------------------------------------ TFile sinks

TEST(Fopen, BadRequestsFailAndLeaveNothingOpen) {
    // A real file is used for the unknown modes, so that they can fail only because of the mode,
    // and its contents can be checked afterwards.
    const std::string existing = nurvtest::tempFile("x\n");
    struct Case {
        const char *name;
        int mode;
        std::string message;
    } cases[] = {
        {nullptr, ZELCDS_FOPEN_WRITE, "ZelcdsFopen: Unspecified file name\n"},
        {"", ZELCDS_FOPEN_READ, "ZelcdsFopen: Unspecified file name\n"},
        {existing.c_str(), 5, "ZelcdsFopen:  Unknown mode 5\n"},
        {existing.c_str(), 0, "ZelcdsFopen:  Unknown mode 0\n"},
        {"/nonexistent-nurv-dir/out.txt", ZELCDS_FOPEN_WRITE,
         "ZelcdsFopen:  Error using file /nonexistent-nurv-dir/out.txt, errno 2\n"},
        {"/nonexistent-nurv-file.txt", ZELCDS_FOPEN_READ,
         "ZelcdsFopen:  Error using file /nonexistent-nurv-file.txt, errno 2\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(nullptr, ZelcdsFopen(c.name, c.mode)) << c.message;
        EXPECT_EQ(std::vector<std::string>{c.message}, nurvtest::logLines());
    }
    EXPECT_EQ("x\n", readFile(existing));  // an unknown mode never touched the file

    // The name copy failing releases the record too (the leak checker watches).
    nurvtest::clearLog();
    {
        nurvtest::FailingAllocation failing(1);
        EXPECT_EQ(nullptr, ZelcdsFopen(existing.c_str(), ZELCDS_FOPEN_READ));
    }
    // The failed request names the size of the name copy, two bytes more than the path, which
    // shows that this was the allocation hit. Other log lines may follow it, hence the search
    // instead of an exact comparison.
    EXPECT_TRUE(nurvtest::logHas("ZelcdsMallocSafe: Insufficient memory to allocate " +
                                 std::to_string(existing.size() + 2) + " bytes.\n"));
    // Closing a null file counts as success, so cleanup code may close without checking first.
    EXPECT_EQ(SUCCESS, ZelcdsFclose(nullptr));
}

TEST(Fopen, ModesTruncateAppendAndRead) {
    struct Case {
        int mode;
        const char *result;
    } cases[] = {{ZELCDS_FOPEN_WRITE, "new\n"},
                 {ZELCDS_FOPEN_APPEND, "old\nnew\n"},
                 {ZELCDS_FOPEN_APPEND2, "old\nnew\n"}};
    // Each mode gets its own file holding the old line, so the final contents show whether opening
    // truncated it or kept it.
    for (const auto &c : cases) {
        const std::string path = nurvtest::tempFile("old\n");
        TFile *f = ZelcdsFopen(path.c_str(), c.mode);
        ASSERT_NE(nullptr, f) << c.mode;
        EXPECT_EQ(ZELCDS_TFILE_FILE, f->kind);
        EXPECT_STREQ(path.c_str(), f->fileName);
        EXPECT_EQ(SUCCESS, ZelcdsFputs("new\n", f));
        EXPECT_EQ(SUCCESS, ZelcdsFclose(f));
        // The file is read only after the close, since buffered text need not have reached it
        // earlier.
        EXPECT_EQ(c.result, readFile(path)) << c.mode;
    }
}

// Mixes all four writers on one file, so the read back also proves that their output keeps its
// order. Each writer has its own return rule: a status, the character, or a byte count.
TEST(FileSink, WritesReachTheFileAndLinesReadBack) {
    nurvtest::clearLog();
    const std::string path = nurvtest::tempFile("");
    TFile *out = ZelcdsFopen(path.c_str(), ZELCDS_FOPEN_WRITE);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(SUCCESS, ZelcdsFputs("abc", out));
    EXPECT_EQ('d', ZelcdsFputc('d', out));
    EXPECT_EQ(3, ZelcdsFwrite("efg", 3, out));
    EXPECT_EQ(0, ZelcdsFwrite("", 0, out));
    // The 13 characters are three bars, four for the padded 7, five for 3.14 with its leading
    // space, and the newline.
    EXPECT_EQ(13, ZelcdsFprintf(out, "|%-4d|%5.2f|\n", 7, 3.14159));
    const std::string longLine(300, 'L');
    EXPECT_EQ(301, ZelcdsFprintf(out, "%s\n", longLine.c_str()));
    EXPECT_EQ(SUCCESS, ZelcdsFclose(out));
    EXPECT_EQ("abcdefg|7   | 3.14|\n" + longLine + "\n", readFile(path));
    EXPECT_TRUE(nurvtest::logLines().empty());

    // Lines come back in pieces of at most 255 characters.
    TFile *in = ZelcdsFopen(path.c_str(), ZELCDS_FOPEN_READ);
    ASSERT_NE(nullptr, in);
    std::vector<std::string> pieces;
    // Room for a piece of 255 characters and its terminator. The reader is given no size, so the
    // caller must supply this much.
    char line[256];
    while (ZelcdsFgets(line, in) == SUCCESS) pieces.emplace_back(line);
    EXPECT_EQ(SUCCESS, ZelcdsFclose(in));
    // The long line has 301 characters with its newline, so it comes back as 255 and then 45 plus
    // the newline. Only a piece that ends in a newline completes a line.
    EXPECT_EQ((std::vector<std::string>{"abcdefg|7   | 3.14|\n", std::string(255, 'L'),
                                        std::string(45, 'L') + "\n"}),
              pieces);
}

TEST(FileSink, WriteErrorsAreLoggedWithTheFileName) {
    const std::string path = nurvtest::tempFile("read only\n");
    // Opening for reading succeeds, but the stream then refuses every write, which gives a write
    // error without a full disk.
    TFile *f = ZelcdsFopen(path.c_str(), ZELCDS_FOPEN_READ);
    ASSERT_NE(nullptr, f);
    const std::string suffix = ":  Error writing file " + path + ".\n";
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsFputs("x", f));
    EXPECT_EQ(-1, ZelcdsFputc('x', f));
    EXPECT_EQ(-1, ZelcdsFwrite("xy", 2, f));
    EXPECT_EQ(-1, ZelcdsFprintf(f, "%d", 12));
    // The last two lines both carry the name ZelcdsFwrite, because formatted output reaches the
    // file through that function and the error is logged there.
    EXPECT_EQ((std::vector<std::string>{"ZelcdsFputs" + suffix, "ZelcdsFputc" + suffix,
                                        "ZelcdsFwrite" + suffix, "ZelcdsFwrite" + suffix}),
              nurvtest::logLines());
    EXPECT_EQ(SUCCESS, ZelcdsFclose(f));

    // /dev/full takes the buffered text and fails it at close.
    if (!nurvtest::fileExists("/dev/full")) return;
    TFile *full = ZelcdsFopen("/dev/full", ZELCDS_FOPEN_WRITE);
    ASSERT_NE(nullptr, full);
    // The result is not checked, since the text may simply sit in the stream's buffer. The error
    // must show up at the close.
    ZelcdsFputs("lost", full);
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsFclose(full));
    EXPECT_EQ(std::vector<std::string>{"ZelcdsFclose:  Error closing file /dev/full.\n"},
              nurvtest::logLines());
}

TEST(BufferSink, WritersKeepTheLastByteForTheTerminator) {
    // The array is larger than the size given to the sink. The filler bytes after the first four
    // would reveal a write past the end.
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // Value initialisation zeroes the fields not set below, including the count of characters
    // written.
    TFile sink{};
    sink.kind = ZELCDS_TFILE_BUFFER;
    sink.bufPtr = buffer;
    sink.bufSize = 4;
    EXPECT_EQ('a', ZelcdsFputc('a', &sink));
    // After the "a" only two more characters fit in four bytes with the terminator. "b" and "c"
    // are stored, "d" is dropped, and the result is -1 although part of the text was written.
    EXPECT_EQ(-1, ZelcdsFwrite("bcd", 3, &sink));  // "d" would take the last byte
    EXPECT_EQ(3, sink.numWritten);
    // A full sink stays full: later writers fail too and leave the text and its terminator as they
    // were.
    EXPECT_EQ(-1, ZelcdsFputc('e', &sink));
    EXPECT_EQ(FAILURE, ZelcdsFputs("f", &sink));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ('#', buffer[4]);
    EXPECT_EQ(SUCCESS, ZelcdsFclose(&sink));  // not ours to free
}

TEST(FileSink, NullArgumentsFailCleanly) {
    nurvtest::clearLog();
    char line[256];
    EXPECT_EQ(FAILURE, ZelcdsFputs(nullptr, nullptr));
    EXPECT_EQ(-1, ZelcdsFputc('a', nullptr));
    EXPECT_EQ(-1, ZelcdsFwrite("a", 1, nullptr));
    EXPECT_EQ(FAILURE, ZelcdsFgets(line, nullptr));
    EXPECT_EQ(-1, ZelcdsFprintf(nullptr, "x"));
    // Five failing calls give four lines, since ZelcdsFgets fails on a null file without logging.
    // The formatted write reports under the name ZelcdsVfprintf, where its check is made.
    EXPECT_EQ((std::vector<std::string>{
                  "ZelcdsFputs: NULL inputs.\n", "ZelcdsFputc: NULL inputs.\n",
                  "ZelcdsFwrite: NULL inputs.\n", "ZelcdsVfprintf: NULL inputs.\n"}),
              nurvtest::logLines());
}

// ------------------------------------------------------------ formatter

template <class... Args>
std::string ours(const char *format, Args... args) {
    // Must hold the longest text these tests make, which is over 600 characters for "%.600f".
    char buffer[4096];
    int n = ZelcdsSnprintf(buffer, sizeof buffer, format, args...);
    std::string text(buffer);
    // A returned count that differs from the text length is added to the text itself, so a wrong
    // count fails any comparison with the expected string.
    if (n != static_cast<int>(text.size())) text += "<count " + std::to_string(n) + ">";
    return text;
}

template <class... Args>
std::string standard(const char *format, Args... args) {
    // The reference result from the C library. It carries no count mark, so it equals ours only
    // when both the text and the count are right.
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Every flag set, width and precision against the standard printf.
std::vector<std::string> formatsFor(char conversion) {
    // Builds 32 flag sets times 4 widths times 5 precisions, 640 formats for one conversion. The
    // brackets make leading and trailing padding visible in a failure.
    std::vector<std::string> specs;
    const char flagChars[] = "-+ #0";
    // Each bit of the mask picks one flag. For example, 9 has bits 0 and 3 set and gives "-#", and
    // with width 7, precision 3 and 'd' the format is "[%-#7.3d]".
    for (int mask = 0; mask < 32; ++mask) {
        std::string flags;
        for (int b = 0; b < 5; ++b)
            if (mask & (1 << b)) flags += flagChars[b];
        for (const char *width : {"", "1", "7", "14"})
            for (const char *precision : {"", ".", ".0", ".3", ".12"})
                specs.push_back("[%" + flags + width + precision + conversion + "]");
    }
    return specs;
}

// The caller must have a local counter named mismatches. Only the first ten differences are
// printed, but all are counted, so the final check for zero still fails the test. The value is
// evaluated more than once, so it must have no side effects.
#define EXPECT_LIKE_PRINTF(format, value)                                                          \
    do {                                                                                           \
        const std::string want = standard((format), (value));                                      \
        const std::string got = ours((format), (value));                                           \
        if (want != got && ++mismatches <= 10)                                                     \
            ADD_FAILURE() << (format) << " of " << (value) << ": want " << want << " got " << got; \
    } while (0)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

TEST(Formatter, IntegersMatchPrintfUnderEveryFlag) {
    int mismatches = 0;
    for (char conversion : {'d', 'i', 'u', 'o', 'x', 'X'}) {
        for (const auto &format : formatsFor(conversion)) {
            for (int value : {0, 1, -1, 7, 42, 255, -255, 65536, INT_MAX, INT_MIN})
                EXPECT_LIKE_PRINTF(format.c_str(), value);
        }
    }
    // The long values include 4294967296, which needs 33 bits. A formatter that ignored the "l"
    // and read an int would print 0 for it.
    for (const char *format : {"[%ld]", "[%+12ld]", "[%lu]", "[%lx]", "[%#lo]", "[%-20li]"}) {
        for (long value : {0L, -1L, LONG_MAX, LONG_MIN, 4294967296L})
            EXPECT_LIKE_PRINTF(format, value);
    }
    // An int is passed, as variadic calls promote a short, and the formatter has to narrow it
    // itself. For 70000 that leaves 70000 - 65536 = 4464.
    for (const char *format : {"[%hd]", "[%hu]", "[%hx]", "[%+hi]", "[%ho]"}) {
        for (int value : {0, 70000, -1, 32767, 32768, -32769}) EXPECT_LIKE_PRINTF(format, value);
    }
    EXPECT_EQ(0, mismatches);
}

// The values include both zeros, both infinities, a NaN and the ends of the normal range, and
// 999999.5, which rounds up to a seventh digit at low precision.
TEST(Formatter, FloatsMatchPrintfUnderEveryFlag) {
    int mismatches = 0;
    for (char conversion : {'e', 'E', 'f', 'g', 'G'}) {
        for (const auto &format : formatsFor(conversion)) {
            for (double value : {0.0, -0.0, 1.5, -123.456, 1e-5, 1e20, 3.14159265358979, 0.5,
                                 999999.5, HUGE_VAL, -HUGE_VAL, double(NAN), DBL_MAX, DBL_MIN})
                EXPECT_LIKE_PRINTF(format.c_str(), value);
        }
    }
    // Long results leave the formatter's stack buffer.
    EXPECT_LIKE_PRINTF("%.600f", 1.0 / 3.0);
    // The largest double has 309 digits before the point, so the text is long even without a large
    // precision.
    EXPECT_LIKE_PRINTF("%f", DBL_MAX);
    EXPECT_EQ(0, mismatches);
}

TEST(Formatter, CharactersStringsAndStarsMatchPrintf) {
    int mismatches = 0;
    // Formats with '#' are left out for strings, because this formatter gives "#s" a meaning of
    // its own, and the standard defines none to compare with.
    for (const auto &format : formatsFor('s')) {
        if (format.find('#') == std::string::npos)
            EXPECT_LIKE_PRINTF(format.c_str(), "hello, world");
    }
    for (const auto &format : formatsFor('c')) EXPECT_LIKE_PRINTF(format.c_str(), 'A');
    EXPECT_EQ(0, mismatches);
    // Covers arguments taken through stars. A negative width means left-justify in its absolute
    // value, and a negative precision counts as not given, so "%.*f" with -1 prints six decimals.
    // The last row compares precision 0 with 1, which are the same for "g".
    struct Case {
        std::string got, want;
    } cases[] = {
        {ours("[%*d]", 6, 42), standard("[%*d]", 6, 42)},
        {ours("[%*d]", -6, 42), standard("[%*d]", -6, 42)},
        {ours("[%.*f]", 2, 3.14159), standard("[%.*f]", 2, 3.14159)},
        {ours("[%.*f]", -1, 3.14159), standard("[%.*f]", -1, 3.14159)},
        {ours("[%*.*s]", 8, 3, "abcdef"), standard("[%*.*s]", 8, 3, "abcdef")},
        {ours("[%-*.*e]", 14, 2, -1234.5), standard("[%-*.*e]", 14, 2, -1234.5)},
        {ours("100%% sure %s%c", "of", '!'), standard("100%% sure %s%c", "of", '!')},
        {ours("%.0g|%.0G|%#.0g", 123.0, 0.000123, 5.0),
         standard("%.1g|%.1G|%#.1g", 123.0, 0.000123, 5.0)},
    };
    for (const auto &c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(Formatter, ItsOwnConversions) {
    short shortCount = 0;
    int count = 0;
    // The first byte is the length 3, so "%#s" prints "abc" and never reaches "def". A precision
    // can shorten it further: ".2" leaves "ab".
    const char counted[] = "\003abcdef";
    struct Case {
        std::string got, want;
    } cases[] = {
        // Pointers: upper-case hexadecimal, at least eight digits.
        {ours("%p", static_cast<void *>(nullptr)), "00000000"},
        {ours("%p", reinterpret_cast<void *>(0xabcUL)), "00000ABC"},
        {ours("%p", reinterpret_cast<void *>(0x123456789aUL)), "123456789A"},
        {ours("[%12p][%-10p]", reinterpret_cast<void *>(0xabcUL), reinterpret_cast<void *>(0x1UL)),
         "[    00000ABC][00000001  ]"},
        // "#s": the first byte is the length.
        {ours("[%#s][%#5s][%#.2s]", counted, counted, counted), "[abc][  abc][ab]"},
        // A length byte beyond the text stops at the terminator, not past it.
        {ours("[%#s][%#s]", "zab", "\0ignored"), "[ab][]"},
        // A null string prints as (null) instead of crashing.
        {ours("[%s]", static_cast<const char *>(nullptr)), "[(null)]"},
        // "n" stores the count so far.
        {ours("abc%nxy%hnz", &count, &shortCount), "abcxyz"},
        // An unknown conversion, or a lone % at the end, ends the text.
        {ours("ab%qcd%d", 5), "ab"},
        {ours("abc%"), "abc"},
    };
    // The table was filled by running the formatter, so the two counters below already hold their
    // values at this point.
    for (const auto &c : cases) EXPECT_EQ(c.want, c.got);
    // The first "n" comes after "abc" and the "hn" after "abcxy", which gives 3 and 5. Neither
    // adds to the text, and the "h" makes the second store a short.
    EXPECT_EQ(3, count);
    EXPECT_EQ(5, shortCount);
}

#pragma GCC diagnostic pop

// The capacity includes the terminator, so capacity 10 takes nine characters. Text that does not
// fit is cut, still terminated, and reported as -1 instead of the length that was needed.
TEST(Formatter, BufferSinkNeverPassesItsCapacity) {
    struct Case {
        int capacity;
        const char *format;
        int result;
        const char *buffer;
    } cases[] = {
        {10, "123456789", 9, "123456789"},
        {10, "1234567890", -1, "123456789"},
        {10, "", 0, ""},
        {1, "", 0, ""},
        {1, "a", -1, ""},
        {5, "%d", -1, "1234"},
        {5, "%10d", -1, "    "},
        {8, "%s|", -1, "abcdefg"},
    };
    for (const auto &c : cases) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        // The argument type must match the format. Only "%s|" contains an 's'; the other rows get
        // the integer, which formats without a conversion ignore.
        int result = std::strchr(c.format, 's')
                         ? ZelcdsSnprintf(buffer, c.capacity, c.format, "abcdefghij")
                         : ZelcdsSnprintf(buffer, c.capacity, c.format, 123456);
        EXPECT_EQ(c.result, result) << c.capacity << " " << c.format;
        EXPECT_STREQ(c.buffer, buffer) << c.capacity << " " << c.format;
        // Checks every byte from the capacity on, so a stray terminator just past the end is
        // caught as well.
        for (int i = c.capacity; i < 32; ++i)
            ASSERT_EQ('#', buffer[i]) << c.format << " wrote byte " << i;
    }

    nurvtest::clearLog();
    char buffer[4];
    // With capacity 0 there is no room even for a terminator, so the call is refused before
    // anything is written.
    EXPECT_EQ(-1, ZelcdsSnprintf(buffer, 0, "x"));
    EXPECT_EQ(-1, ZelcdsSnprintf(nullptr, 4, "x"));
    EXPECT_EQ(
        (std::vector<std::string>{"ZelcdsSnprintf: Required condition (capacity > 0) fails!\n",
                                  "ZelcdsSnprintf: NULL inputs.\n"}),
        nurvtest::logLines());
}

// ------------------------------------------------------------ strings

TEST(StringPreprocess, SkipsLeadingSpaceUppercasesAndKeepsThirtyTwo) {
    // Only leading white space is dropped; the blanks after "act/365F" stay. The last input has 40
    // characters and is cut to 32, the alphabet and six digits.
    struct Case {
        const char *input;
        const char *result;
    } cases[] = {
        {"  actual/360", "ACTUAL/360"},
        {"\t\n act/365F  ", "ACT/365F  "},
        {"   ", ""},
        {"", ""},
        {"abcdefghijklmnopqrstuvwxyz0123456789abcd", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
    };
    for (const auto &c : cases) {
        const char *out = ZelcdsStringPreprocess(c.input);
        ASSERT_NE(nullptr, out) << c.input;
        EXPECT_STREQ(c.result, out) << c.input;
    }
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsStringPreprocess(nullptr));
    EXPECT_EQ(std::vector<std::string>{"ZelcdsStringPreprocess: Input or output string is NULL.\n"},
              nurvtest::logLines());
}

TEST(StringParser, CutsAtEachSeparatorInTurn) {
    // Each character of the separator string is one search, and each search starts after the
    // previous cut. To split at two slashes, the separators must therefore be "//".
    struct Case {
        const char *input;
        const char *separators;
        const char *head;
        const char *first;  // null when not found
        const char *second;
    } cases[] = {
        {"F/S/L", "//", "F", "S", "L"},       {"B", "//", "B", nullptr, nullptr},
        {"A/B", "//", "A", "B", nullptr},     {"1,2;3", ",;", "1", "2", "3"},
        {"1;2,3", ",;", "1;2", "3", nullptr},  // the second search starts after the first cut
        {"/", "//", "", "", nullptr},
    };
    for (const auto &c : cases) {
        // The parser cuts by writing terminators into its input, so every case works on its own
        // writable copy.
        std::string text = c.input;
        // The pointers start out as non-null junk, so a null afterwards proves that the parser set
        // it and did not just leave it alone.
        char *first = reinterpret_cast<char *>(1);
        char *second = reinterpret_cast<char *>(1);
        ASSERT_EQ(SUCCESS, ZelcdsStringParser(&text[0], c.separators, &first, &second)) << c.input;
        // Read as a C string, the text now ends at the first cut. The pieces point into this same
        // storage and are valid only while it lives.
        EXPECT_STREQ(c.head, text.c_str()) << c.input;
        if (c.first == nullptr)
            EXPECT_EQ(nullptr, first) << c.input;
        else
            EXPECT_STREQ(c.first, first) << c.input;
        if (c.second == nullptr)
            EXPECT_EQ(nullptr, second) << c.input;
        else
            EXPECT_STREQ(c.second, second) << c.input;
    }

    char unchanged[] = "a/b";
    // With no separators there is nothing to cut and no output pointer to pass, so the text stays
    // whole.
    EXPECT_EQ(SUCCESS, ZelcdsStringParser(unchanged, ""));
    EXPECT_STREQ("a/b", unchanged);

    nurvtest::clearLog();
    char *out = nullptr;
    EXPECT_EQ(FAILURE, ZelcdsStringParser(nullptr, "/", &out));
    EXPECT_EQ(FAILURE, ZelcdsStringParser(unchanged, nullptr));
    const std::vector<std::string> pair = {"ZelcdsStringParser: NULL inputs.\n",
                                           "ZelcdsStringParser: Failed.\n"};
    // Each failure logs two lines, the cause and then the function's own closing line, so two
    // calls give four.
    EXPECT_EQ((std::vector<std::string>{pair[0], pair[1], pair[0], pair[1]}), nurvtest::logLines());
}

TEST(StringDuplicate, CopiesOrReportsOutOfMemory) {
    nurvtest::clearLog();
    // Null in gives null out with an empty log, so a caller can tell this from running out of
    // memory only by its input or the log.
    EXPECT_EQ(nullptr, ZelcdsStringDuplicate(nullptr));
    EXPECT_TRUE(nurvtest::logLines().empty());

    const char original[] = "NO_WEEKENDS";
    // The copy is a separate block that the caller must release, done here by the owning pointer.
    ZelcdsSafePtr<char> copy(ZelcdsStringDuplicate(original));
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(original, copy.get());
    EXPECT_STREQ(original, copy.get());

    {
        nurvtest::FailingAllocation failing(1);
        EXPECT_EQ(nullptr, ZelcdsStringDuplicate(original));
    }
    // The 12 bytes are the eleven characters of the text and its terminator. The allocator logs
    // first, then the function that called it.
    EXPECT_EQ(
        (std::vector<std::string>{"ZelcdsMallocSafe: Insufficient memory to allocate 12 bytes.\n",
                                  "ZelcdsStringDuplicate: out of memory\n"}),
        nurvtest::logLines());
}

}  // namespace
