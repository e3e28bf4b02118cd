// test_datestring.cpp -- the DD/MM/YYYY texts the risk runs read: what is a
// date, and that everything else is logged as an invalid date, never read as
// the date it starts with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facade/datestring.h"
#include "nurv/dates.h"
#include "support.h"

namespace {

TEST(DateString, DayMonthYearWithSurroundingWhitespaceIsADate) {
    const struct {
        std::string text;
        int year, month, day;
    } cases[] = {
        {"20/12/2031", 2031, 12, 20},        {"1/2/2008", 2008, 2, 1},
        {"01/02/2008", 2008, 2, 1},          {" 20/12/2031", 2031, 12, 20},
        {"20/12/2031 ", 2031, 12, 20},       {"\t 20/12/2031\r\n", 2031, 12, 20},
        {"\v\f29/02/2000\n\n", 2000, 2, 29}, {"31/12/9999", 9999, 12, 31},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(parse_date_string(c.text), ZelcdsDate(c.year, c.month, c.day)) << c.text;
        EXPECT_TRUE(nurvtest::logLines().empty()) << c.text;
    }
}

// Three numbers that do not form a date are passed on as read, so the log
// names them.
TEST(DateString, NumbersThatAreNoDateAreLoggedAsRead) {
    const struct {
        const char *text;
        const char *line;
    } cases[] = {
        {"31/02/2026", "ZelcdsMDYToDate: Invalid date: 2/31/2026\n"},
        {"1/1/1", "ZelcdsMDYToDate: date 1/1/1 is not valid.\n"},
        {"00/00/0000", "ZelcdsMDYToDate: date 0/0/0  not valid.\n"},
        {"99/99/9999", "ZelcdsMDYToDate: date 99/99/9999 is not valid.\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(parse_date_string(c.text), -1) << c.text;
        EXPECT_EQ(nurvtest::logLines(), (std::vector<std::string>{c.line, "ZelcdsDate: Failed.\n"}))
            << c.text;
    }
}

// Anything that is not exactly day/month/year -- trailing text above all,
// which used to be dropped silently -- is the invalid date 0/0/0.
TEST(DateString, AnythingElseIsAnInvalidDate) {
    const std::vector<std::string> texts = {
        "20/12/20316",
        "20/12/2031abc",
        std::string("20/12/2031\0junk", 15),
        std::string("20/12/2031\0", 11),
        "20/12/2031" + std::string(1 << 20, 'x'),
        "20/12/2031 x",
        "20/12/2031/",
        "20/12/2031.0",
        "20 /12/2031",
        "20/ 12/2031",
        "20/12/ 2031",
        "+20/12/2031",
        "20/-12/2031",
        "20/12/+2031",
        "020/12/2031",
        "20/012/2031",
        "20-12-2031",
        "2031-12-20",
        "20/12",
        "20/12/",
        "/12/2031",
        "20//2031",
        "",
        "   ",
        "a/b/c",
        "\xef\xbc\x92\xef\xbc\x90/12/2031",  // full-width digits
    };
    for (const std::string &text : texts) {
        nurvtest::clearLog();
        EXPECT_EQ(parse_date_string(text), -1) << text.substr(0, 40);
        EXPECT_EQ(nurvtest::logLines(),
                  (std::vector<std::string>{"ZelcdsMDYToDate: date 0/0/0  not valid.\n",
                                            "ZelcdsDate: Failed.\n"}))
            << text.substr(0, 40);
    }
}

}  // namespace
