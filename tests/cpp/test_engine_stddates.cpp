// Tests of the standard contract dates on hand-checked dates, under the
// contract rules and the all-in-one run's: the roll boundaries, weekends and
// holidays that move the accrual start, month ends of the cash settlement,
// and the tenors the maturity and the risk run's dates refuse.  (Every trade date of whole years is
// checked from Python against a day-by-day walk.)
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/risk.h"
#include "engine/stddates.h"
#include "nurv/dates.h"

using nurv::engine::Error;
namespace eng = nurv::engine;

namespace {

TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

TEST(StandardDates, ImmDatesAreThe20thsOfTheQuarterMonthsInTheRange) {
    auto imm = eng::immDates(D(2026, 1, 1), D(2027, 3, 20));
    ASSERT_TRUE(imm);
    EXPECT_EQ(*imm, (std::vector<TDate>{D(2026, 3, 20), D(2026, 6, 20), D(2026, 9, 20),
                                        D(2026, 12, 20), D(2027, 3, 20)}));
    auto one = eng::immDates(D(2026, 6, 20), D(2026, 6, 20));
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, std::vector<TDate>{D(2026, 6, 20)});
    auto none = eng::immDates(D(2026, 6, 21), D(2026, 9, 19));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto backwards = eng::immDates(D(2026, 6, 21), D(2026, 6, 20));
    ASSERT_FALSE(backwards);
    EXPECT_EQ(backwards.error().message.rfind("end: 2026-06-20", 0), 0u);
    // The last year's roll dates end on the last date; past it no walk is begun.
    auto last = eng::immDates(D(9999, 9, 1), D(9999, 12, 31));
    ASSERT_TRUE(last) << last.error().message;
    EXPECT_EQ(*last, (std::vector<TDate>{D(9999, 9, 20), D(9999, 12, 20)}));
    for (TDate end : {D(9999, 12, 31) + 1, std::numeric_limits<TDate>::max()}) {
        auto beyond = eng::immDates(D(9999, 9, 1), end);
        ASSERT_FALSE(beyond);
        EXPECT_EQ(beyond.error().kind, eng::Error::Kind::InvalidArgument);
        EXPECT_NE(beyond.error().message.find("after 9999-12-31"), std::string::npos)
            << beyond.error().message;
    }
}

// A desk's calendar whose holidays follow the Sunday roll of December 2026.
eng::Calendar deskCalendar() {
    auto c = eng::Calendar::fromHolidays("desk", {D(2026, 12, 22), D(2026, 12, 21)});
    EXPECT_TRUE(c);
    return *c;
}

TEST(StandardDates, AccrualStartIsTheLastAdjustedRollOnOrBeforeTheStepIn) {
    const struct {
        TDate trade, contract, allInOne;
    } cases[] = {
        {D(2026, 12, 21), D(2026, 12, 21), D(2026, 12, 21)},  // roll 20 Dec 2026 is a Sunday
        {D(2026, 12, 20), D(2026, 12, 21), D(2026, 12, 21)},  // trade + 1 is its business day
        // trade + 1 is the roll date itself, before its business day: the
        // contract accrues from the previous roll
        {D(2026, 12, 19), D(2026, 9, 21), D(2026, 12, 21)},
        {D(2026, 12, 18), D(2026, 9, 21), D(2026, 9, 21)},  // one day short (a Sunday too)
        {D(2027, 3, 19), D(2026, 12, 21), D(2027, 3, 22)},  // Saturday roll
        {D(2025, 9, 19), D(2025, 6, 20), D(2025, 9, 22)},
        {D(2027, 1, 5), D(2026, 12, 21), D(2026, 12, 21)},  // across the year end
        {D(2027, 6, 18), D(2027, 3, 22), D(2027, 3, 22)},
        {D(2027, 6, 19), D(2027, 3, 22), D(2027, 6, 21)},
        {D(2028, 9, 19), D(2028, 9, 20), D(2028, 9, 20)},  // a Wednesday roll needs no adjustment
    };
    for (const auto &c : cases) {
        auto a = eng::accrualStartDate(c.trade);
        auto aio = eng::accrualStartDate(c.trade, eng::Calendar(), eng::DateRules::AllInOne);
        ASSERT_TRUE(a && aio);
        EXPECT_EQ(*a, c.contract) << ZelcdsFormatDate(c.trade);
        EXPECT_EQ(*aio, c.allInOne) << ZelcdsFormatDate(c.trade);
    }
    // On the desk's calendar the December roll accrues from the 23rd, so a
    // trade on the 21st still accrues from September; the all-in-one rules
    // ignore the calendar.
    const eng::Calendar desk = deskCalendar();
    const struct {
        TDate trade, expected;
    } onDesk[] = {{D(2026, 12, 21), D(2026, 9, 21)}, {D(2026, 12, 22), D(2026, 12, 23)}};
    for (const auto &c : onDesk) {
        auto a = eng::accrualStartDate(c.trade, desk);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, c.expected) << ZelcdsFormatDate(c.trade);
    }
    auto aio = eng::accrualStartDate(D(2026, 12, 21), desk, eng::DateRules::AllInOne);
    ASSERT_TRUE(aio);
    EXPECT_EQ(*aio, D(2026, 12, 21));
}

TEST(StandardDates, StepInIsTheNextDayAndCashSettlementThreeBusinessDaysOn) {
    const struct {
        TDate trade, stepIn, contract, allInOne;
    } cases[] = {
        {D(2026, 12, 21), D(2026, 12, 22), D(2026, 12, 24), D(2026, 12, 24)},
        {D(2026, 12, 31), D(2027, 1, 1), D(2027, 1, 5), D(2027, 1, 4)},  // Sunday 3 Jan forward
        {D(2008, 5, 29), D(2008, 5, 30), D(2008, 6, 3), D(2008, 6, 2)},  // already in June
        {D(2027, 4, 27), D(2027, 4, 28), D(2027, 4, 30), D(2027, 4, 30)},  // Friday stays
        {D(2027, 7, 28), D(2027, 7, 29), D(2027, 8, 2), D(2027, 7, 30)},   // Saturday 31 Jul
        {D(2024, 3, 28), D(2024, 3, 29), D(2024, 4, 2), D(2024, 3, 29)},
        {D(2027, 7, 31), D(2027, 8, 1), D(2027, 8, 4), D(2027, 8, 3)},  // traded on a Saturday
    };
    for (const auto &c : cases) {
        auto s = eng::stepInDate(c.trade);
        auto cs = eng::cashSettleDate(c.trade);
        auto aio = eng::cashSettleDate(c.trade, eng::Calendar(), eng::DateRules::AllInOne);
        ASSERT_TRUE(s && cs && aio);
        EXPECT_EQ(*s, c.stepIn) << ZelcdsFormatDate(c.trade);
        EXPECT_EQ(*cs, c.contract) << ZelcdsFormatDate(c.trade);
        EXPECT_EQ(*aio, c.allInOne) << ZelcdsFormatDate(c.trade);
    }
    // Friday 18 December 2026 settles over the desk's two holidays.
    auto cs = eng::cashSettleDate(D(2026, 12, 18), deskCalendar());
    ASSERT_TRUE(cs);
    EXPECT_EQ(*cs, D(2026, 12, 25));
}

TEST(StandardDates, StandardMaturityRollsSemiAnnually) {
    const struct {
        TDate trade;
        const char *tenor;
        TDate expected;
    } cases[] = {
        {D(2026, 12, 21), "5Y", D(2031, 12, 20)},
        {D(2026, 9, 19), "5Y", D(2031, 6, 20)},
        {D(2026, 9, 20), "5Y", D(2031, 12, 20)},
        {D(2026, 3, 19), "1Y", D(2026, 12, 20)},  // base in the previous year
        {D(2026, 3, 20), "6M", D(2026, 12, 20)},
        {D(2026, 1, 1), "10Y", D(2035, 12, 20)},
        {D(2026, 12, 31), "3M", D(2027, 3, 20)},
        {D(2026, 7, 1), "2q", D(2026, 12, 20)},
        {D(2026, 7, 1), "1S", D(2026, 12, 20)},
        {D(2027, 3, 20), "7y", D(2034, 6, 20)},  // a Saturday: not adjusted
    };
    for (const auto &c : cases) {
        auto m = eng::standardMaturity(c.trade, c.tenor);
        ASSERT_TRUE(m) << m.error().message;
        EXPECT_EQ(*m, c.expected) << ZelcdsFormatDate(c.trade) << " " << c.tenor;
    }
}

TEST(StandardDates, TheTwoTenorReadingsTakeTheirFormsAndSayWhatTheyRefuse) {
    // A standard maturity takes a positive count of months; a risk run's
    // date a signed count of any step.  Lower case is read as upper case.
    const std::string notStandard =
        "' is not a tenor: a positive count and one of M, Q, S, Y (for example '6M' or '5Y')";
    const std::string notSigned = "' is not a tenor (a signed count and one of D, W, M, Q, S, Y)";
    const struct {
        const char *tenor;
        bool standard, signedStep;
    } cases[] = {
        {"5Y", true, true},   {"5y", true, true},     {"6m", true, true},    {"2Q", true, true},
        {"1s", true, true},   {"1A", true, true},     {"0D", false, true},   {"-1Y", false, true},
        {"+6M", false, true}, {"2w", false, true},    {"40D", false, true},  {"0Y", false, true},
        {"Y", false, false},  {"5X", false, false},   {"5Yx", false, false}, {"", false, false},
        {" 5Y", false, false}, {"1.5Y", false, false}, {"1234567D", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tenor);
        auto maturity = eng::standardMaturity(D(2026, 12, 21), c.tenor);
        ASSERT_EQ(bool(maturity), c.standard);
        if (!c.standard) EXPECT_EQ(maturity.error().message, "tenor: '" + (c.tenor + notStandard));
        auto date = eng::tenorDate(D(2026, 12, 21), c.tenor, "par_tenors[0]");
        ASSERT_EQ(bool(date), c.signedStep);
        if (!c.signedStep)
            EXPECT_EQ(date.error().message, "par_tenors[0]: '" + (c.tenor + notSigned));
    }
    EXPECT_EQ(*eng::standardMaturity(D(2026, 12, 21), "5y"), D(2031, 12, 20));
    EXPECT_EQ(*eng::tenorDate(D(2026, 12, 21), "-1y", "t"), *eng::tenorDate(D(2026, 12, 21), "-1Y", "t"));
}

TEST(StandardDates, UnknownTenorsAndNonDatesAreRefusedNamingTheArgument) {
    for (const char *tenor : {"5X", "Y", "5Yx", "0Y", "-1Y", "", " 5Y", "5D", "2W", "1.5Y"}) {
        auto m = eng::standardMaturity(D(2026, 12, 21), tenor);
        ASSERT_FALSE(m) << tenor;
        EXPECT_EQ(m.error().kind, Error::Kind::InvalidArgument);
        EXPECT_EQ(m.error().message.rfind(std::string("tenor: '") + tenor + "'", 0), 0u)
            << m.error().message;
    }
    // Dates past 9999-12-31 are refused, naming what gives them.
    const TDate last = D(9999, 12, 31);
    auto far = eng::standardMaturity(D(2026, 12, 21), "99999Y");
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().message,
              "tenor: '99999Y' on 2026-12-21 matures 102025-12-20, after 9999-12-31");
    auto stepIn = eng::stepInDate(last);
    ASSERT_FALSE(stepIn);
    EXPECT_EQ(stepIn.error().message,
              "trade_date: 9999-12-31 has its step-in date 10000-01-01, after 9999-12-31");
    EXPECT_FALSE(eng::cashSettleDate(last));
    EXPECT_EQ(*eng::accrualStartDate(last), D(9999, 12, 20));
    EXPECT_EQ(*eng::stepInDate(last - 1), last);
    for (TDate bad : {0, -1}) {
        auto a = eng::accrualStartDate(bad);
        auto cs = eng::cashSettleDate(bad);
        ASSERT_FALSE(a);
        ASSERT_FALSE(cs);
        EXPECT_EQ(a.error().message.rfind("trade_date: ", 0), 0u) << a.error().message;
        EXPECT_EQ(cs.error().message.rfind("trade_date: ", 0), 0u) << cs.error().message;
        EXPECT_FALSE(eng::standardMaturity(bad, "5Y"));
    }
}

}  // namespace
