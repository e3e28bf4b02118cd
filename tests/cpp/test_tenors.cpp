// Tests of the strict tenor reading and of a tenor's rolled date: the forms
// each reading takes and refuses, and the dates and failure lines of the
// lenient library reading the application routines keep.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/tenors.h"
#include "nurv/busday.h"
#include "nurv/dates.h"
#include "support.h"

using nurv_tenors::kMonthLetters;
using nurv_tenors::kStepLetters;
using nurv_tenors::readTenor;
using nurvtest::clearLog;
using nurvtest::logHas;

namespace {

struct ReadCase {
    std::string_view text;
    bool signedCount;
    std::string_view letters;
    std::optional<int> count;  // nullopt: refused
    char letter;
};

}  // namespace

TEST(ReadTenor, TakesASignedOrPlainCountAndOneKnownLetterInEitherCase) {
    using namespace std::string_view_literals;
    const ReadCase cases[] = {
        {"1Y", true, kStepLetters, 1, 'Y'},
        {"-6M", true, kStepLetters, -6, 'M'},
        {"+3d", true, kStepLetters, 3, 'D'},
        {"0D", true, kStepLetters, 0, 'D'},
        {"-0w", true, kStepLetters, 0, 'W'},
        {"2q", true, kStepLetters, 2, 'Q'},
        {"1s", true, kStepLetters, 1, 'S'},
        {"999999A", true, kStepLetters, 999999, 'A'},
        {"007Y", true, kStepLetters, 7, 'Y'},
        {"10y", false, kMonthLetters, 10, 'Y'},
        {"0M", false, kMonthLetters, 0, 'M'},  // the caller decides whether zero counts
        // Refused: what the library's parser would read anyway ("M" as 1M,
        // "5Yx" as 5Y) and every other near miss.
        {"M", true, kStepLetters, std::nullopt, 0},
        {"5Yx", true, kStepLetters, std::nullopt, 0},
        {"", true, kStepLetters, std::nullopt, 0},
        {"5", true, kStepLetters, std::nullopt, 0},
        {"+", true, kStepLetters, std::nullopt, 0},
        {"+-1Y", true, kStepLetters, std::nullopt, 0},
        {"5X", true, kStepLetters, std::nullopt, 0},
        {" 5Y", true, kStepLetters, std::nullopt, 0},
        {"5Y ", true, kStepLetters, std::nullopt, 0},
        {"1.5Y", true, kStepLetters, std::nullopt, 0},
        {"1234567Y", true, kStepLetters, std::nullopt, 0},  // seven digits
        {"1234567", true, kStepLetters, std::nullopt, 0},
        {"5Y\0"sv, true, kStepLetters, std::nullopt, 0},
        {"5\0"sv, true, kStepLetters, std::nullopt, 0},
        {"\xd9\xa5Y", true, kStepLetters, std::nullopt, 0},  // an Arabic-Indic five
        {"-1Y", false, kMonthLetters, std::nullopt, 0},
        {"+1Y", false, kMonthLetters, std::nullopt, 0},
        {"5D", false, kMonthLetters, std::nullopt, 0},
        {"2W", false, kMonthLetters, std::nullopt, 0},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.signedCount ? " signed" : " plain"));
        const auto read = readTenor(c.text, c.signedCount, c.letters);
        ASSERT_EQ(read.has_value(), c.count.has_value());
        if (!read) continue;
        EXPECT_EQ(read->count, *c.count);
        EXPECT_EQ(read->letter, c.letter);
    }
}

TEST(TenorToDate, StepsByTheLibraryReadingThenRollsByTheBadDayRule) {
    const struct {
        TDate base;
        const char *tenor;
        int badDay;
        TDate expected;
    } cases[] = {
        {ZelcdsDate(2008, 3, 20), "1Y", 'M', ZelcdsDate(2009, 3, 20)},
        {ZelcdsDate(2008, 3, 20), "-1y", 'M', ZelcdsDate(2007, 3, 20)},
        {ZelcdsDate(2008, 3, 20), "2D", 'M', ZelcdsDate(2008, 3, 24)},  // Saturday -> Monday
        {ZelcdsDate(2008, 3, 20), "2D", 'N', ZelcdsDate(2008, 3, 22)},  // not rolled
        {ZelcdsDate(2008, 5, 29), "2D", 'M', ZelcdsDate(2008, 5, 30)},  // Saturday 31 May -> Friday
        {ZelcdsDate(2008, 5, 29), "2D", 'F', ZelcdsDate(2008, 6, 2)},
        {ZelcdsDate(2008, 3, 20), "M", 'N', ZelcdsDate(2008, 4, 20)},   // the library reads 1M
        {ZelcdsDate(2008, 3, 20), "3Mx", 'N', ZelcdsDate(2008, 6, 20)}, // and drops the rest
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tenor) + " " + static_cast<char>(c.badDay));
        TDate date = 0;
        ASSERT_EQ(nurv_tenors::tenorToDate(c.base, c.tenor, "test", c.badDay, "None", &date),
                  SUCCESS);
        EXPECT_EQ(date, c.expected);
    }
    // A failure is the library's, its line naming the caller's label.
    clearLog();
    TDate date = 0;
    EXPECT_EQ(nurv_tenors::tenorToDate(ZelcdsDate(2008, 3, 20), "5X", "myRoutine", 'M', "None",
                                       &date),
              FAILURE);
    EXPECT_TRUE(logHas("ZelcdsStringToDateInterval: Failed interpreting myRoutine.\n"));
    clearLog();
    EXPECT_EQ(nurv_tenors::tenorToDate(ZelcdsDate(2008, 3, 20), "1Y", "myRoutine", 'x', "None",
                                       &date),
              FAILURE);
    EXPECT_FALSE(nurvtest::logLines().empty());
}
