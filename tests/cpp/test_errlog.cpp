// test_errlog.cpp -- the error log: switch, ring, file and time header.
//
// Rules that depend on the process's first message or on the environment at
// start (truncation, ZELCDS_LOG_FILE, the record before it is enabled) run in
// a fresh copy of this executable: ErrLogChild.Scenario does the logging and
// the parent test checks the result.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nurv/errlog.h"
#include "nurv/memfile.h"
#include "support.h"

namespace {

// The fixed top of a time header: a blank line, then 26 dashes. The leading newline is what tells
// it from kRuleEnd, so counting the slots equal to kRule counts each header once.
const char kRule[] = "\n--------------------------\n";
const char kRuleEnd[] = "--------------------------\n";

// The time every test sees through fakeClock. A test moves it by assignment between messages, so
// gaps of exact seconds need no sleeping. The threaded tests leave it alone while their threads
// run.
time_t gNow = 0;
time_t fakeClock() { return gNow; }

// Builds a time from calendar numbers as people write them. std::tm counts years from 1900 and
// months from 0, so December 2026 becomes 126 and 11. timegm reads the fields as UTC whatever TZ
// says.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// A fixed UTC clock, and a ring that starts empty.
void startAt(time_t when) {
    // The headers are compared as text, so local time has to equal the UTC times that utc()
    // builds. tzset makes the C library take up the changed TZ.
    setenv("TZ", "UTC0", 1);
    tzset();
    gNow = when;
    ZelcdsErrLogSetClock(fakeClock);
    // Besides emptying the slots, this gives each case in a loop a new start:
    // TimeHeaderAtMostEveryTwoSeconds puts the clock back to the same second five times and still
    // expects a header on each first message.
    nurvtest::clearLog();
}

// Every ring entry, oldest first, empty slots included (20 of them).
std::vector<std::string> ringSlots() {
    // The entries are copied into strings, so the result stays as it was while more messages are
    // logged. The loop depends on the null pointer that ends the record; a record that is not
    // enabled gives an empty vector.
    std::vector<std::string> slots;
    char **record = ZelcdsErrGetMsgRecord();
    for (int i = 0; record != nullptr && record[i] != nullptr; ++i) slots.emplace_back(record[i]);
    return slots;
}

// Gives an empty string on failure, which callers must check before building paths from it.
// mkdtemp overwrites the six X characters in place, so the template has to be a writable array and
// not a pointer to a literal. The caller removes the directory.
std::string tempDir() {
    char path[] = "/tmp/nurv_errlog_XXXXXX";
    return mkdtemp(path) != nullptr ? path : std::string();
}

// The length is tested first because text.size() - tail.size() is unsigned and would wrap to a
// huge offset for a text shorter than the tail.
bool endsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Message slots in the ring, without the null pointer that follows them.
constexpr size_t kSlots = 20;

using nurvtest::fileExists;
using nurvtest::readFile;

// The whole header as the file holds it; stamp must bring its own newline. With a two-digit day it
// takes 82 bytes: 28 for kRule, 27 for the stamp and 27 for kRuleEnd. The size limit tests count
// on that sum.
std::string header(const char *stamp) { return std::string(kRule) + stamp + kRuleEnd; }

// Each test writes its own log file: CTest runs the tests of one executable
// in parallel processes that would otherwise share one.
class ErrLog : public ::testing::Test {
protected:
    // The file name is state of the whole process, so the old one is kept for TearDown. Tests that
    // change the name again put back the one set here before they read their files.
    void SetUp() override {
        saved_ = ZelcdsErrLogFileName();
        ZelcdsErrLogSetFileName(nurvtest::tempFile("").c_str());
    }
    void TearDown() override {
        // The clock is process-wide too; without this, tests that run later in the same process
        // would stay at the frozen time.
        ZelcdsErrLogSetClock(nullptr);
        ZelcdsErrLogSetFileName(saved_.c_str());
    }

private:
    std::string saved_;
};

TEST_F(ErrLog, MessageShapesOfTheHelpers) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    // ZELCDS_REQUIRE is not given a routine name, yet its message starts with this one: the macro
    // picks up the local variable called routine, so the variable cannot be renamed.
    static const char routine[] = "ZelcdsCaller";
    // Zero makes the first ZELCDS_REQUIRE fail and the second hold. The spelling matters as well,
    // since the macro puts the text of its condition into the message.
    int arraySize = 0;
    // Filling the table does the logging. Elements of a braced list are evaluated from left to
    // right, so message i in the log belongs to case i.
    struct Case {
        int status;
        const char *expected;
    } cases[] = {
        {ZelcdsErrLogFailed(routine), "ZelcdsCaller: Failed.\n"},
        {ZelcdsErrLogNullInputs(routine), "ZelcdsCaller: NULL inputs.\n"},
        {ZelcdsErrLogRequired(routine, "n > 0"),
         "ZelcdsCaller: Required condition (n > 0) fails!\n"},
        {ZelcdsErrLogProgramBug("nurv/busday", 42), "Program bug:nurv/busday line 42\n"},
        {ZELCDS_REQUIRE(arraySize > 0) ? SUCCESS : FAILURE,
         "ZelcdsCaller: Required condition (arraySize > 0) fails!\n"},
    };
    // logLines leaves out the header and the empty slots, so just the five messages are counted
    // although the ring also holds three header lines.
    const auto lines = nurvtest::logLines();
    ASSERT_EQ(5u, lines.size());
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(FAILURE, cases[i].status) << i;
        EXPECT_EQ(cases[i].expected, lines[i]) << i;
    }
    // A condition that holds logs nothing and gives true.
    EXPECT_TRUE(ZELCDS_REQUIRE(arraySize == 0));
    EXPECT_EQ(5u, nurvtest::logLines().size());
}

// ZelcdsErrLogV takes a va_list, which only a variadic function can make, hence this small
// wrapper. va_end has to run before it returns.
void logThroughList(const char *format, ...) {
    va_list args;
    va_start(args, format);
    ZelcdsErrLogV(format, args);
    va_end(args);
}

TEST_F(ErrLog, FormatsPrintfStyle) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    ZelcdsErrLog("%s: rate %.2f%% on %d\n", "ZelcdsZeroRate", 4.25, 20261221);
    // The argument is the largest 64-bit unsigned value. Read as an int or as a signed number it
    // would print differently, so the test shows that the va_list path keeps the full width.
    logThroughList("%s: %lu bytes\n", "ZelcdsMallocSafe", 18446744073709551615UL);
    EXPECT_EQ((std::vector<std::string>{"ZelcdsZeroRate: rate 4.25% on 20261221\n",
                                        "ZelcdsMallocSafe: 18446744073709551615 bytes\n"}),
              nurvtest::logLines());
    // The file is searched for both lines as one string, which also proves that nothing, not even
    // a second header, came between them.
    const std::string file = readFile(ZelcdsErrLogFileName());
    EXPECT_NE(std::string::npos,
              file.find("ZelcdsZeroRate: rate 4.25% on 20261221\nZelcdsMallocSafe: "
                        "18446744073709551615 bytes\n"));
}

TEST_F(ErrLog, NothingIsLoggedWhileOff) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string file = ZelcdsErrLogFileName();
    // Logged first so that the file already holds a header and a message; the comparison below
    // then shows that the switch neither adds to it nor empties it.
    ZelcdsErrLog("before off\n");
    const std::string before = readFile(file);
    ZelcdsErrLogOff();
    ZelcdsErrLog("lost\n");
    ZelcdsErrLogFailed("Lost");
    // Switched on again before the checks, because the switch is process-wide and the fixture does
    // not restore it.
    ZelcdsErrLogOn();
    EXPECT_EQ(before, readFile(file));
    EXPECT_EQ(std::vector<std::string>{"before off\n"}, nurvtest::logLines());
}

TEST_F(ErrLog, EmptyRingIsTwentyEmptyStringsThenNull) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    char **record = ZelcdsErrGetMsgRecord();
    ASSERT_NE(nullptr, record);
    for (int i = 0; i < 20; ++i) EXPECT_STREQ("", record[i]) << i;
    // The terminator sits behind the last slot even when nothing was logged. ringSlots and the
    // reader thread further down walk the record until they meet it.
    EXPECT_EQ(nullptr, record[20]);
}

TEST_F(ErrLog, ThreeMessagesFollowOneHeaderOldestFirst) {
    startAt(utc(2026, 12, 21, 1, 58, 54));
    ZelcdsErrLog("one %d\n", 1);
    // The messages fall at 0, 1 and 2 seconds after the header. That is not more than two seconds,
    // so no second header is due and six slots in all are used.
    ++gNow;
    ZelcdsErrLog("two %s\n", "2");
    ++gNow;
    ZelcdsErrLog("three\n");
    // 3 header lines and 3 messages leave 14 of the 20 slots empty, and the empty ones come first
    // because they count as the oldest.
    std::vector<std::string> expected(14, "");
    for (const char *line :
         {kRule, "-- 21-Dec-2026 01:58:54 --\n", kRuleEnd, "one 1\n", "two 2\n", "three\n"})
        expected.emplace_back(line);
    EXPECT_EQ(expected, ringSlots());
    // Reading twice gives the same order: the ring continues where it was.
    EXPECT_EQ(expected, ringSlots());
}

TEST_F(ErrLog, RingKeepsTheLastTwentyLines) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    // 3 header lines and 25 messages: the header and the first 5 fall out.
    for (int i = 1; i <= 25; ++i) {
        ZelcdsErrLog("message %d\n", i);
        if (i == 12) ringSlots();  // reading midway must not disturb the order
    }
    std::vector<std::string> expected;
    // 3 + 25 = 28 lines went in, so the oldest 8 are gone: the header and messages 1 to 5.
    // Messages 6 to 25 fill the ring exactly.
    for (int i = 6; i <= 25; ++i) expected.push_back("message " + std::to_string(i) + "\n");
    EXPECT_EQ(expected, ringSlots());
    // One more message after a full read pushes out just the oldest, message 6. This checks that
    // reading a full ring leaves the place of the next write alone.
    ZelcdsErrLog("message 26\n");
    expected.erase(expected.begin());
    expected.emplace_back("message 26\n");
    EXPECT_EQ(expected, ringSlots());
}

TEST_F(ErrLog, LongLinesAreCutInTheRingButNotInTheFile) {
    struct Case {
        size_t length;
        // A slot keeps up to 127 characters. Anything longer becomes its first 124 characters and
        // three dots, again 127: a text of 128 loses its last four characters, one of 127 stays
        // whole.
        bool cut;
    } cases[] = {{126, false}, {127, false}, {128, true}, {200, true}};
    for (const auto &c : cases) {
        startAt(utc(2026, 12, 21, 1, 0, 0));
        std::string text(c.length, 'a');
        // The letters change with the position, so a cut in the wrong place or a shifted copy
        // shows up, which a run of one letter would hide.
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        ZelcdsErrLog("%s", text.c_str());
        const auto lines = nurvtest::logLines();
        ASSERT_EQ(1u, lines.size()) << c.length;
        EXPECT_EQ(c.cut ? text.substr(0, 124) + "..." : text, lines[0]) << c.length;
        const std::string file = readFile(ZelcdsErrLogFileName());
        // The file is appended to from case to case, so only its end is compared. The text carries
        // no newline, so it has to be the very last thing written.
        EXPECT_EQ(text, file.substr(file.size() - text.size())) << c.length;
    }
}

TEST_F(ErrLog, AddMsgRecordStoresWithoutFormattingOrFile) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string before = readFile(ZelcdsErrLogFileName());
    // The %s has no argument to go with it. If the text were treated as a format, the entry would
    // change or the call would read an argument that is not there.
    ZelcdsErrAddMsgRecord("100%s sure\n");
    // 300 characters meet the same slot limit as formatted messages do: 124 characters and the
    // dots.
    ZelcdsErrAddMsgRecord(std::string(300, 'z').c_str());
    EXPECT_EQ((std::vector<std::string>{"100%s sure\n", std::string(124, 'z') + "..."}),
              nurvtest::logLines());
    EXPECT_EQ(before, readFile(ZelcdsErrLogFileName()));
}

TEST_F(ErrLog, MessageLongerThanItsBufferIsCutSafely) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string huge(10000, 'q');
    ZelcdsErrLog("%s\n", huge.c_str());
    const std::string file = readFile(ZelcdsErrLogFileName());
    // The message is 10001 characters long and comes out as 4091 + 3 + 1 = 4095. The newline is
    // put back after the dots, so the next message still starts on its own line.
    const std::string expected = std::string(4091, 'q') + "...\n";
    // Needed before the substr below: with a shorter file the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(expected, file.substr(file.size() - expected.size()));
    // The ring cuts by its own, smaller limit, so no newline is left in this entry.
    EXPECT_EQ(std::string(124, 'q') + "...", nurvtest::logLines().at(0));
}

TEST_F(ErrLog, TimeHeaderAtMostEveryTwoSeconds) {
    struct Case {
        int gapSeconds;
        // A new header needs a gap of more than two seconds: at 2 there is still one header, at 3
        // there are two.
        int headers;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {100, 2}};
    for (const auto &c : cases) {
        startAt(utc(2026, 12, 21, 1, 58, 54));
        ZelcdsErrLog("first\n");
        gNow += c.gapSeconds;
        ZelcdsErrLog("second\n");
        int headers = 0;
        // The comparison gives 0 or 1, and only the first line of a header equals kRule, so three
        // header lines add one to the count.
        for (const auto &slot : ringSlots()) headers += slot == kRule;
        EXPECT_EQ(c.headers, headers) << "gap " << c.gapSeconds;
    }
    // The second header precedes the message that was due for it.
    const auto slots = ringSlots();
    EXPECT_EQ(
        (std::vector<std::string>{kRule, "-- 21-Dec-2026 02:00:34 --\n", kRuleEnd, "second\n"}),
        std::vector<std::string>(slots.end() - 4, slots.end()));
}

TEST_F(ErrLog, HeaderTextFromTheClock) {
    struct Case {
        time_t when;
        // The cases pin the layout: the day has no leading zero (1-Dec), while hours, minutes and
        // seconds always have two digits.
        const char *line;
    } cases[] = {
        {utc(2026, 12, 21, 1, 58, 54), "-- 21-Dec-2026 01:58:54 --\n"},
        {utc(2026, 12, 1, 23, 5, 0), "-- 1-Dec-2026 23:05:00 --\n"},
        {utc(1999, 2, 28, 0, 0, 9), "-- 28-Feb-1999 00:00:09 --\n"},
        // Far beyond any calendar: ctime gives nothing.
        {static_cast<time_t>(1) << 62, "-- **** WRONG TIME **** --\n"},
    };
    for (const auto &c : cases) {
        startAt(c.when);
        ZelcdsErrLog("x\n");
        // The ring is emptied for each case, so header and message are its last four entries.
        const auto slots = ringSlots();
        EXPECT_EQ((std::vector<std::string>{kRule, c.line, kRuleEnd, "x\n"}),
                  std::vector<std::string>(slots.end() - 4, slots.end()));
        const std::string file = readFile(ZelcdsErrLogFileName());
        const std::string tail = header(c.line) + "x\n";
        EXPECT_EQ(tail, file.substr(file.size() - tail.size()));
    }
}

TEST_F(ErrLog, TimeStampWritesAHeaderForTheGivenTime) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    ZelcdsErrLog("first\n");
    // The stamp shows the time that is passed in, not the fake clock, which still stands in 2026.
    EXPECT_EQ(SUCCESS, ZelcdsErrLogTimeStamp(utc(2001, 7, 4, 12, 30, 0)));
    EXPECT_EQ(SUCCESS, ZelcdsErrLogTimeStamp(utc(2001, 7, 4, 12, 30, 0)));  // no 2-second rule
    const auto slots = ringSlots();
    const std::vector<std::string> stamp = {kRule, "-- 4-Jul-2001 12:30:00 --\n", kRuleEnd};
    std::vector<std::string> expected = {"first\n"};
    expected.insert(expected.end(), stamp.begin(), stamp.end());
    expected.insert(expected.end(), stamp.begin(), stamp.end());
    // The last seven slots are the message and two headers of three lines each. The header that
    // came before "first" lies just ahead of them and is left out.
    EXPECT_EQ(expected, std::vector<std::string>(slots.end() - 7, slots.end()));
    const std::string file = readFile(ZelcdsErrLogFileName());
    const std::string tail =
        "first\n" + header("-- 4-Jul-2001 12:30:00 --\n") + header("-- 4-Jul-2001 12:30:00 --\n");
    EXPECT_EQ(tail, file.substr(file.size() - tail.size()));
}

TEST_F(ErrLog, UnopenableFileStillFeedsTheRing) {
    // An existing directory serves two cases: its own name, which cannot be opened for writing,
    // and a path through a subfolder that does not exist.
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string saved = ZelcdsErrLogFileName();
    struct Case {
        std::string name;
        const char *why;
    } cases[] = {
        {"", "empty name"},
        {dir, "a directory"},
        {dir + "/missing/error.log", "a missing folder"},
    };
    for (const auto &c : cases) {
        startAt(utc(2026, 12, 21, 1, 0, 0));
        ZelcdsErrLogSetFileName(c.name.c_str());
        ZelcdsErrLog("kept %d\n", 1);
        ZelcdsErrLogFailed("Kept");
        EXPECT_EQ((std::vector<std::string>{"kept 1\n", "Kept: Failed.\n"}), nurvtest::logLines())
            << c.why;
        // The header is recorded too, as it would have been written.
        EXPECT_EQ(kRule, ringSlots().at(kSlots - 5)) << c.why;
    }
    // A missing folder makes the open fail; the log must not create it.
    EXPECT_FALSE(fileExists(dir + "/missing"));
    ZelcdsErrLogSetFileName(saved.c_str());
    // After the failures a usable name has to work at once, with no need to switch logging on
    // again.
    ZelcdsErrLog("arrives\n");
    EXPECT_EQ(std::vector<std::string>{"arrives\n"}, nurvtest::lastLogLines(1));
    EXPECT_TRUE(endsWith(readFile(saved), "arrives\n"));
    rmdir(dir.c_str());
}

TEST_F(ErrLog, FailuresOfTheFileItselfAreSwallowed) {
    // /dev/full accepts the open and fails the flush at close: the close
    // error that ZelcdsFclose logs must not recurse into the log.
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string saved = ZelcdsErrLogFileName();
    ZelcdsErrLogSetFileName("/dev/full");
    ZelcdsErrLog("into the void\n");
    ZelcdsErrLogSetFileName(saved.c_str());
    // Exactly one entry is expected: the close error must not turn up in the ring as a message of
    // its own.
    EXPECT_EQ(std::vector<std::string>{"into the void\n"}, nurvtest::logLines());
    // Logging is on again after the failed write.
    ZelcdsErrLog("after\n");
    EXPECT_TRUE(nurvtest::logHas("after\n"));
}

TEST_F(ErrLog, LongNamesAreUsedWhole) {
    const std::string saved = ZelcdsErrLogFileName();
    // Nothing is logged while this name is set; only the stored name is compared. As a single
    // component of 400 bytes it would be too long for the usual file systems.
    const std::string longName(400, 'n');
    ZelcdsErrLogSetFileName(longName.c_str());
    EXPECT_EQ(longName, ZelcdsErrLogFileName());
    ZelcdsErrLogSetFileName(saved.c_str());
    EXPECT_EQ(saved, ZelcdsErrLogFileName());

    // A path past 255 bytes made of ordinary components is written where it
    // points, not at its first 255 bytes.
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string root = tempDir();
    ASSERT_FALSE(root.empty());
    std::vector<std::string> dirs;
    std::string path = root;
    // Each step adds 61 bytes, a slash and 60 letters. Starting from the 23 bytes of the temporary
    // directory, five steps reach 328, and with /error.log the path has 338 bytes, while no single
    // component comes near the limit for a file name.
    while (path.size() < 300) {
        path += "/" + std::string(60, 'd');
        ASSERT_EQ(0, mkdir(path.c_str(), 0700));
        dirs.push_back(path);
    }
    const std::string file = path + "/error.log";
    ZelcdsErrLogSetFileName(file.c_str());
    ZelcdsErrLog("deep\n");
    ZelcdsErrLogSetFileName(saved.c_str());
    EXPECT_TRUE(endsWith(readFile(file), "deep\n"));
    std::remove(file.c_str());
    // Deepest first, because rmdir removes only empty directories.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) rmdir(it->c_str());
    rmdir(root.c_str());
}

TEST_F(ErrLog, CaptureTakesTheThreadsMessagesAndNothingElse) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string file = ZelcdsErrLogFileName();
    ZelcdsErrLog("before\n");
    const std::string fileBefore = readFile(file);
    {
        // From here until the end of the block, messages of this thread go into the object and
        // reach neither the ring nor the file.
        ZelcdsErrLogCapture outer;
        ZelcdsErrLog("outer %d\n", 1);
        {
            // Captures nest: the innermost one takes the messages, and outer gets none of them, as
            // its text further down shows. When inner is destroyed, outer takes over again.
            ZelcdsErrLogCapture inner;
            ZelcdsErrLogFailed("Inner");
            // An explicit time stamp is captured like a message, unlike the automatic header,
            // which a capture leaves out.
            EXPECT_EQ(SUCCESS, ZelcdsErrLogTimeStamp(utc(2001, 7, 4, 12, 30, 0)));
            EXPECT_EQ("Inner: Failed.\n" + header("-- 4-Jul-2001 12:30:00 --\n"), inner.text());
        }
        // The switch does not matter to a capture.
        ZelcdsErrLogOff();
        ZelcdsErrLog("while off\n");
        ZelcdsErrLogOn();
        gNow += 10;  // a header would be due, but a capture takes no headers
        ZelcdsErrLog("%s\n", std::string(5000, 'c').c_str());
        // A captured message is cut at the same length as one for the file: 5001 characters become
        // 4091, three dots and the newline.
        EXPECT_EQ("outer 1\nwhile off\n" + std::string(4091, 'c') + "...\n", outer.text());
    }
    ZelcdsErrLog("after\n");
    EXPECT_EQ((std::vector<std::string>{"before\n", "after\n"}), nurvtest::logLines());
    const std::string fileAfter = readFile(file);
    // What stood in the file before must still be its beginning, so the captures neither wrote to
    // it nor made the next message empty it.
    EXPECT_EQ(fileBefore, fileAfter.substr(0, fileBefore.size()));
    EXPECT_EQ(std::string::npos, fileAfter.find("outer 1"));
    EXPECT_EQ(std::string::npos, fileAfter.find("Inner"));
}

TEST_F(ErrLog, CaptureBelongsToItsThread) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    constexpr int kThreads = 8;
    // Sized before the threads start. Each even thread writes only its own element and the test
    // reads them after the joins, so no lock is needed.
    std::vector<std::string> captured(kThreads);
    std::vector<std::thread> threads;
    {
        // This capture is open in the main thread while the others log. It must end up with "main"
        // alone, which shows that captures are kept per thread and not per process.
        ZelcdsErrLogCapture mine;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &captured] {
                // Even threads capture; odd ones log to the ring and file.
                if (t % 2 == 0) {
                    ZelcdsErrLogCapture capture;
                    for (int i = 0; i < 50; ++i) ZelcdsErrLog("t%d m%d\n", t, i);
                    captured[t] = capture.text();
                } else {
                    // Kept to two messages on purpose: four odd threads give 8 lines, which with
                    // the 3 header lines fit into the 20 slots, so none is pushed out before the
                    // check.
                    for (int i = 0; i < 2; ++i) ZelcdsErrLog("t%d m%d\n", t, i);
                }
            });
        }
        for (auto &thread : threads) thread.join();
        ZelcdsErrLog("main\n");
        EXPECT_EQ("main\n", mine.text());
    }
    for (int t = 0; t < kThreads; t += 2) {
        std::string expected;
        for (int i = 0; i < 50; ++i)
            expected += "t" + std::to_string(t) + " m" + std::to_string(i) + "\n";
        EXPECT_EQ(expected, captured[t]) << t;
    }
    auto lines = nurvtest::logLines();
    // The threads may run in any order, so the lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ((std::vector<std::string>{"t1 m0\n", "t1 m1\n", "t3 m0\n", "t3 m1\n", "t5 m0\n",
                                        "t5 m1\n", "t7 m0\n", "t7 m1\n"}),
              lines);
}

// Many threads logging at once: every message arrives, whole, each thread's in
// order, while another thread keeps reading the ring.
TEST_F(ErrLog, ConcurrentMessagesArriveWholeAndInOrder) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string file = nurvtest::tempFile("");
    ZelcdsErrLogSetFileName(file.c_str());
    constexpr int kThreads = 8, kMessages = 150;
    // Long enough to make mixed writes likely to show, short enough for a slot: the longest line
    // has 21 + 90 + 1 = 112 characters, below the 127 at which the ring would cut it.
    const std::string padding(90, 'p');
    // sscanf alone ignores text after the last field, so the line is also rebuilt from the numbers
    // it gave and compared in full. Anything lost, doubled or mixed in from another thread then
    // fails.
    auto isMessage = [&](const std::string &line, int *thread, int *index) {
        char tail[128];
        return std::sscanf(line.c_str(), "thread %d message %d %127s", thread, index, tail) == 3 &&
               tail == padding &&
               line == "thread " + std::to_string(*thread) + " message " + std::to_string(*index) +
                           " " + padding + "\n";
    };
    std::atomic<bool> done{false};
    std::atomic<int> badSlots{0};
    std::thread reader([&] {
        while (!done) {
            char **record = ZelcdsErrGetMsgRecord();
            for (int i = 0; record != nullptr && record[i] != nullptr; ++i) {
                int t = 0, m = 0;
                // Copied once, so that all the checks below look at the same text.
                const std::string slot = record[i];
                if (!slot.empty() && slot != kRule && slot != kRuleEnd &&
                    slot.compare(0, 3, "-- ") != 0 && !isMessage(slot, &t, &m))
                    ++badSlots;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t, &padding] {
            for (int i = 0; i < kMessages; ++i)
                ZelcdsErrLog("thread %d message %d %s\n", t, i, padding.c_str());
        });
    }
    for (auto &w : writers) w.join();
    // Set only after all writers have finished, so the reader is not told to stop while messages
    // are still coming. The counter is read after the reader has been joined.
    done = true;
    reader.join();
    EXPECT_EQ(0, badSlots.load());

    std::istringstream in(readFile(file));
    // The index expected next from each thread. Lines of different threads may alternate freely,
    // but within one thread they must run 0, 1, 2 and so on; a gap or a repeat fails at once.
    std::vector<int> next(kThreads, 0);
    std::string line;
    int headerLines = 0;
    while (std::getline(in, line)) {
        // getline drops the newline that isMessage asks for.
        line += "\n";
        int t = -1, m = -1;
        if (isMessage(line, &t, &m) && 0 <= t && t < kThreads) {
            EXPECT_EQ(next[t], m) << "thread " << t;
            next[t] = m + 1;
        } else {
            ++headerLines;  // only the one header: the fake clock stands still
        }
    }
    // Each thread must have arrived at 150, which also catches messages missing at the end, where
    // no later line would reveal the gap.
    EXPECT_EQ(std::vector<int>(kThreads, kMessages), next);
    EXPECT_EQ(4, headerLines);  // the header's leading blank line counts as one
}

// Serves as the format for cutLine and is not compared as it stands.
const char kCutLine[] = "-- log cut: it reached its limit of %d bytes --\n";

std::string cutLine(int limit) {
    char line[128];
    std::snprintf(line, sizeof line, kCutLine, limit);
    return line;
}

// The line expected on stderr when the log refuses a link, with the name exactly as it was set.
std::string symlinkLine(const std::string &name) {
    return "nurv: error log " + name + " is a symbolic link; not writing through it\n";
}

// After the process's first message the file is appended to; the first
// message itself (truncation) is ErrLogProcess.SymlinkIsNotTruncated.
TEST_F(ErrLog, SymlinkIsNeverOpenedThrough) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string saved = ZelcdsErrLogFileName();
    // Gets the first message of the process out of the way, so that the links below are met in
    // append mode even when this test runs alone.
    ZelcdsErrLog("to the usual file\n");
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string target = dir + "/precious";
    const std::string link = dir + "/error.log";
    // A link to a file that does not exist. Opening it for writing with permission to create would
    // make that file, so the test checks afterwards that it is still absent.
    const std::string dangling = dir + "/dangling.log";
    const std::string nowhere = dir + "/made-through-a-link";
    { std::ofstream(target) << "keep me\n"; }
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    ASSERT_EQ(0, symlink(nowhere.c_str(), dangling.c_str()));
    for (const std::string &name : {link, dangling}) {
        nurvtest::clearLog();
        ZelcdsErrLogSetFileName(name.c_str());
        // Both messages are logged inside one stderr capture. A warning for each message would
        // give two lines, while the test allows one for each file name.
        testing::internal::CaptureStderr();
        ZelcdsErrLog("one\n");
        ZelcdsErrLog("two\n");
        EXPECT_EQ(symlinkLine(name), testing::internal::GetCapturedStderr())
            << "said once, for " << name;
        EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), nurvtest::logLines()) << name;
    }
    ZelcdsErrLogSetFileName(saved.c_str());
    EXPECT_EQ("keep me\n", readFile(target));
    EXPECT_FALSE(fileExists(nowhere));
    // Removing a link deletes the link and not the file it points to, so the target has to be
    // listed as well.
    for (const std::string &name : {link, dangling, target}) std::remove(name.c_str());
    rmdir(dir.c_str());
}

TEST_F(ErrLog, PipeWithoutReaderDoesNotBlock) {
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string saved = ZelcdsErrLogFileName();
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string pipe = dir + "/error.log";
    // Opening a pipe for writing normally waits until somebody opens it for reading, and nobody
    // does here.
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    ZelcdsErrLogSetFileName(pipe.c_str());
    ZelcdsErrLog("not stuck\n");  // a blocking open would hang here
    ZelcdsErrLogSetFileName(saved.c_str());
    EXPECT_EQ(std::vector<std::string>{"not stuck\n"}, nurvtest::logLines());
    std::remove(pipe.c_str());
    rmdir(dir.c_str());
}

TEST_F(ErrLog, FileStopsAtItsLimitWhileTheRingGoesOn) {
    constexpr int kLimit = 300;
    startAt(utc(2026, 12, 21, 1, 0, 0));
    const std::string file = nurvtest::tempFile("");
    ZelcdsErrLogSetFileName(file.c_str());
    ZelcdsErrLogSetMaxBytes(kLimit);
    // Whole messages while they fit (82 header bytes, 11 per message), then
    // the one line that says the file was cut.
    std::string expected = header("-- 21-Dec-2026 01:00:00 --\n");
    for (int i = 1; i <= 40; ++i) {
        char message[32];
        std::snprintf(message, sizeof message, "message %02d\n", i);
        ZelcdsErrLog("%s", message);
        // A model of the rule under test: a message is taken if it still fits as a whole. As all
        // have the same length, none fits after the first one that does not.
        if (expected.size() + std::strlen(message) <= static_cast<size_t>(kLimit))
            expected += message;
    }
    gNow += 10;  // a new header is due, but the file takes nothing more
    ZelcdsErrLog("message 41\n");
    // 82 + 19 * 11 = 291 bytes; a 20th message would make 302 and pass the limit of 300. The cut
    // line is written on top of that, so the file itself may end beyond the limit.
    EXPECT_EQ(82u + 19 * 11, expected.size());
    EXPECT_EQ(expected + cutLine(kLimit), readFile(file));
    const auto lines = nurvtest::logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("message 41\n", lines.back());

    // A new file starts afresh.
    const std::string next = nurvtest::tempFile("");
    ZelcdsErrLogSetFileName(next.c_str());
    ZelcdsErrLog("fresh\n");
    // No header here: the clock has not moved since message 41, and the header due at that point
    // counts as given although the full file did not take it.
    EXPECT_EQ("fresh\n", readFile(next));
    // TearDown restores the clock and the file name but not the limit, so the test resets it
    // itself.
    ZelcdsErrLogSetMaxBytes(0);
}

// ------------------------------------------------------------ fresh processes

std::string selfPath() {
    char path[4096];
    // readlink does not end the text with a zero byte. One byte is held back so that the
    // terminator set below stays inside the array.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    return path;
}

// Runs ErrLogChild.Scenario in a new process; logFile null leaves
// ZELCDS_LOG_FILE unset.  Gives the exit status (0 when the child passed).
int runChild(const char *scenario, const char *logFile, const char *workDir = nullptr,
             const char *maxBytes = nullptr) {
    // Found before the fork and as an absolute path, so the child can still start it after
    // changing its directory.
    const std::string exe = selfPath();
    if (exe.empty()) return -1;
    // Empties the output buffers first, so that what the parent has printed so far comes before
    // the output of the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    // The environment and the directory are changed in the child only; the parent and its later
    // children do not see it.
    if (pid == 0) {
        setenv("NURV_ERRLOG_SCENARIO", scenario, 1);
        if (logFile != nullptr)
            setenv("ZELCDS_LOG_FILE", logFile, 1);
        else
            unsetenv("ZELCDS_LOG_FILE");
        if (maxBytes != nullptr)
            setenv("ZELCDS_LOG_MAX_BYTES", maxBytes, 1);
        else
            unsetenv("ZELCDS_LOG_MAX_BYTES");
        // _exit leaves at once, without the exit handlers of the copied test process. 97 and 98
        // tell a failed chdir and a failed execl apart from an ordinary test failure.
        if (workDir != nullptr && chdir(workDir) != 0) _exit(97);
        execl(exe.c_str(), exe.c_str(), "--gtest_filter=ErrLogChild.Scenario",
              static_cast<char *>(nullptr));
        _exit(98);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal gives 128 plus its number, so an abort (6) reads as 134 and
    // cannot be taken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ErrLogChild, Scenario) {
    const char *scenario = std::getenv("NURV_ERRLOG_SCENARIO");
    // In a normal run of all tests the variable is not set and the scenario is passed over.
    if (scenario == nullptr) GTEST_SKIP() << "runs only inside a parent test";
    const std::string name = scenario;
    // Sets the clock without startAt, which would also empty the log and thereby enable the
    // record, spoiling the scenarios that need it off. For the same reason this is a plain TEST:
    // the fixture would set a file name over the one from the environment.
    setenv("TZ", "UTC0", 1);
    tzset();
    gNow = utc(2026, 12, 21, 1, 58, 54);
    ZelcdsErrLogSetClock(fakeClock);
    if (name == "before-on") {
        // Nothing is logged before the switch, not even once the ring exists.
        ZelcdsErrLog("too early\n");
        ASSERT_EQ(SUCCESS, ZelcdsErrEnableMsgRecord());
        ZelcdsErrLogFailed("TooEarly");
        EXPECT_TRUE(nurvtest::logLines().empty());
    } else if (name == "truncate") {
        ZelcdsErrLogOn();
        ZelcdsErrLog("first\n");
        ZelcdsErrLog("second\n");
        // The name was read once; a later change of the variable is not seen.
        setenv("ZELCDS_LOG_FILE", "/tmp/nurv-errlog-never-written.log", 1);
        ZelcdsErrLog("third\n");
    } else if (name == "default") {
        ZelcdsErrLogOn();
        ZelcdsErrLog("to the default\n");
        // The name is relative, so the working directory given to runChild decides where the file
        // appears.
        EXPECT_STREQ("error.log", ZelcdsErrLogFileName());
    } else if (name == "long-name") {
        const char *value = std::getenv("ZELCDS_LOG_FILE");
        ASSERT_NE(nullptr, value);
        EXPECT_EQ(std::string(value), ZelcdsErrLogFileName());
        ZelcdsErrLogOn();
        ZelcdsErrLog("nowhere\n");
    } else if (name == "symlink") {
        ZelcdsErrLogOn();
        // This scenario reads the messages back from the ring, so the record has to be enabled
        // before they are logged.
        ASSERT_EQ(SUCCESS, ZelcdsErrEnableMsgRecord());
        testing::internal::CaptureStderr();
        ZelcdsErrLog("first\n");
        ZelcdsErrLog("second\n");
        EXPECT_EQ(symlinkLine(ZelcdsErrLogFileName()), testing::internal::GetCapturedStderr());
        EXPECT_EQ((std::vector<std::string>{"first\n", "second\n"}), nurvtest::logLines());
    } else if (name == "max-bytes") {
        ZelcdsErrLogOn();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 20; ++i) ZelcdsErrLog("message %02d\n", i);
        const std::string said = testing::internal::GetCapturedStderr();
        const char *value = std::getenv("ZELCDS_LOG_MAX_BYTES");
        // Repeats the rule for a usable value: digits only and above zero. "12abc" and "-5" fail
        // the digit test; "0" and the empty text pass it but fail the second one.
        const bool valid =
            std::strspn(value, "0123456789") == std::strlen(value) && std::atoll(value) > 0;
        EXPECT_EQ(valid ? std::string()
                        : "nurv: ZELCDS_LOG_MAX_BYTES=\"" + std::string(value) +
                              "\" is not a positive byte count; using 67108864\n",
                  said);
    } else if (name == "record") {
        // Until enabled the record reads as null; a failed enable leaves it so.
        EXPECT_EQ(nullptr, ZelcdsErrGetMsgRecord());
        // Not the sweep helper: emptying the log would enable the record.
        for (long failAt = 1; failAt <= 2; ++failAt) {
            // The failure is set up anew in each round and ends with it, so the calls after the
            // loop can succeed. Failing at the second allocation checks that a half-built record
            // is never handed out.
            nurvtest::FailingAllocation failing(failAt);
            EXPECT_EQ(FAILURE, ZelcdsErrEnableMsgRecord()) << failAt;
            EXPECT_EQ(nullptr, ZelcdsErrGetMsgRecord()) << failAt;
        }
        ASSERT_EQ(SUCCESS, ZelcdsErrEnableMsgRecord());
        ASSERT_EQ(SUCCESS, ZelcdsErrEnableMsgRecord());  // a second call changes nothing
        char **record = ZelcdsErrGetMsgRecord();
        ASSERT_NE(nullptr, record);
        for (int i = 0; i < 20; ++i) EXPECT_STREQ("", record[i]);
        EXPECT_EQ(nullptr, record[20]);
    } else {
        // A misspelt name fails the child, and so the parent test, where it would otherwise pass
        // without checking anything.
        FAIL() << "unknown scenario " << name;
    }
}

TEST(ErrLogProcess, NothingBeforeLoggingIsSwitchedOn) {
    const std::string file = nurvtest::tempFile("stale\n");
    ASSERT_EQ(0, runChild("before-on", file.c_str()));
    // The old content must survive untouched: messages that are not logged may not empty the file
    // either.
    EXPECT_EQ("stale\n", readFile(file));
}

TEST(ErrLogProcess, FirstMessageTruncatesLaterOnesAppend) {
    const std::string file = nurvtest::tempFile("stale line from an earlier run\n");
    // Clears a leftover from an earlier run, so that finding the file afterwards can only mean
    // that the child wrote it.
    std::remove("/tmp/nurv-errlog-never-written.log");
    ASSERT_EQ(0, runChild("truncate", file.c_str()));
    // The stale line is gone and all three messages are there, so the file was emptied exactly
    // once, at the first of them.
    EXPECT_EQ(header("-- 21-Dec-2026 01:58:54 --\n") + "first\nsecond\nthird\n", readFile(file));
    EXPECT_FALSE(fileExists("/tmp/nurv-errlog-never-written.log"));
}

TEST(ErrLogProcess, DefaultFileIsErrorLogInTheWorkingDirectory) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    // The null file name leaves ZELCDS_LOG_FILE unset, which is what brings the default name into
    // use.
    ASSERT_EQ(0, runChild("default", nullptr, dir.c_str()));
    const std::string file = dir + "/error.log";
    EXPECT_EQ(header("-- 21-Dec-2026 01:58:54 --\n") + "to the default\n", readFile(file));
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

TEST(ErrLogProcess, OverlongVariableIsUsedWholeNotCut) {
    // One component of 400 bytes cannot be opened; its first 255 bytes could.
    const std::string value = "/tmp/" + std::string(400, 'v');
    // The shortened path ends in a component of only 250 bytes, which could be created. A log that
    // cut the name would therefore leave this file behind.
    const std::string cut = value.substr(0, 255);
    std::remove(cut.c_str());
    EXPECT_EQ(0, runChild("long-name", value.c_str()));
    EXPECT_FALSE(fileExists(cut));
}

TEST(ErrLogProcess, SymlinkIsNotTruncated) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string target = dir + "/precious";
    const std::string link = dir + "/error.log";
    { std::ofstream(target) << "keep me\n"; }
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    EXPECT_EQ(0, runChild("symlink", link.c_str()));
    // The link is itself called error.log, so with the variable unset and this working directory
    // the default name leads straight to it.
    EXPECT_EQ("keep me\n", readFile(target));
    // The default name in the working folder is guarded the same way.
    EXPECT_EQ(0, runChild("symlink", nullptr, dir.c_str()));
    EXPECT_EQ("keep me\n", readFile(target));
    std::remove(link.c_str());
    std::remove(target.c_str());
    rmdir(dir.c_str());
}

TEST(ErrLogProcess, SizeLimitFromTheEnvironment) {
    struct Case {
        const char *value;
        // Tells whether the value takes effect as a limit. The others are refused and the built-in
        // limit applies, which is far above what the child writes. The last case sets the variable
        // to an empty text and does not unset it.
        bool cut;
    } cases[] = {{"200", true}, {"12abc", false}, {"0", false}, {"-5", false}, {"", false}};
    for (const auto &c : cases) {
        const std::string file = nurvtest::tempFile("");
        ASSERT_EQ(0, runChild("max-bytes", file.c_str(), nullptr, c.value)) << c.value;
        const std::string text = readFile(file);
        // Header (82 bytes) and 20 messages of 11 bytes: 302 bytes uncut.
        if (c.cut) {
            EXPECT_EQ(std::string::npos, text.find("message 10\n")) << c.value;
            // Numbering starts at 00, so message 09 is the tenth: 82 + 10 * 11 = 192 bytes fit
            // into 200, while an eleventh would need 203.
            EXPECT_TRUE(endsWith(text, "message 09\n" + cutLine(200))) << c.value;
        } else {
            EXPECT_EQ(302u, text.size()) << c.value;
        }
    }
}

TEST(ErrLogProcess, RecordIsNullUntilEnabled) {
    const std::string file = nurvtest::tempFile("");
    // All checks are made inside the child, so its exit status is the whole result.
    EXPECT_EQ(0, runChild("record", file.c_str()));
}

}  // namespace
