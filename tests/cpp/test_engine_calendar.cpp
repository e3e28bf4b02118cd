// Tests of the engine's calendars: lists made canonical and shared through the
// library's cache by content, the library's rules applied to them, and many
// threads making and reading calendars at once.  (The market and country
// calendars are checked from Python against the holidays package.)
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/calendar.h"
#include "nurv/busday.h"
#include "nurv/dates.h"
#include "support.h"

namespace eng = nurv::engine;

namespace {

TDate D(int y, int m, int d) { return ZelcdsDate(y, m, d); }

// Good Friday and Easter Monday 2024 around a month end that falls on a weekend.
const std::vector<TDate> kEaster2024 = {D(2024, 4, 1), D(2024, 3, 29)};

eng::Calendar easter() {
    auto c = eng::Calendar::fromHolidays("easter", kEaster2024);
    EXPECT_TRUE(c) << c.error().message;
    return *c;
}

TEST(Calendar, ListsAreSortedWeekdaysOnceEachAndSharedByContent) {
    // Out of order, repeated, and a Saturday.
    auto c = eng::Calendar::fromHolidays(
        "mine", {D(2024, 4, 1), D(2024, 3, 30), D(2024, 3, 29), D(2024, 4, 1)});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->holidays(), (std::vector<TDate>{D(2024, 3, 29), D(2024, 4, 1)}));
    EXPECT_EQ(c->name(), "mine");
    const eng::Calendar other = easter();
    EXPECT_TRUE(*c == other);
    EXPECT_EQ(c->hash(), other.hash());
    EXPECT_STREQ(c->key(), other.key());
    EXPECT_EQ(c->list(), ZelcdsHolidayListFromCache(c->key()));

    auto weekendsOnly = eng::Calendar::fromHolidays("none", {D(2024, 3, 30), D(2024, 3, 31)});
    ASSERT_TRUE(weekendsOnly);
    EXPECT_TRUE(*weekendsOnly == eng::Calendar::weekends());
    EXPECT_TRUE(weekendsOnly->weekendsOnly());
    // Weekends only is the library's own calendar, so library keys stay as they were.
    EXPECT_STREQ(eng::Calendar().key(), "None");
    EXPECT_FALSE(*c == eng::Calendar());

    auto bad = eng::Calendar::fromHolidays("bad", {D(2024, 3, 29), 0});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, eng::Error::Kind::InvalidArgument);
    EXPECT_EQ(bad.error().message.rfind("dates[1]: ", 0), 0u) << bad.error().message;
}

TEST(Calendar, BadDayRulesAroundAHolidayMonthEnd) {
    const eng::Calendar c = easter();
    const struct {
        TDate date;
        eng::BadDay rule;
        TDate expected;
    } cases[] = {
        {D(2024, 3, 30), eng::BadDay::Following, D(2024, 4, 2)},
        {D(2024, 3, 30), eng::BadDay::ModifiedFollowing, D(2024, 3, 28)},  // not into April
        {D(2024, 3, 30), eng::BadDay::Preceding, D(2024, 3, 28)},
        {D(2024, 3, 29), eng::BadDay::ModifiedFollowing, D(2024, 3, 28)},
        {D(2024, 4, 1), eng::BadDay::Preceding, D(2024, 3, 28)},
        {D(2024, 4, 1), eng::BadDay::ModifiedFollowing, D(2024, 4, 2)},
        {D(2024, 3, 28), eng::BadDay::Following, D(2024, 3, 28)},
        {D(2024, 6, 30), eng::BadDay::ModifiedFollowing, D(2024, 6, 28)},  // a Sunday
    };
    for (const auto &k : cases) {
        auto a = c.adjust(k.date, k.rule);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, k.expected) << ZelcdsFormatDate(k.date) << " " << static_cast<char>(k.rule);
    }
    EXPECT_EQ(*c.isBusinessDay(D(2024, 3, 29)), false);
    EXPECT_EQ(*c.isBusinessDay(D(2024, 3, 30)), false);
    EXPECT_EQ(*c.isBusinessDay(D(2024, 4, 2)), true);
    EXPECT_EQ(*eng::Calendar().isBusinessDay(D(2024, 3, 29)), true);
}

TEST(Calendar, BusinessDaysCountedEitherWayAndHolidaysInARange) {
    const eng::Calendar c = easter();
    const struct {
        TDate from;
        int n;
        TDate expected;
    } cases[] = {
        {D(2024, 3, 28), 1, D(2024, 4, 2)},  {D(2024, 3, 28), 3, D(2024, 4, 4)},
        {D(2024, 4, 2), -1, D(2024, 3, 28)}, {D(2024, 3, 30), 0, D(2024, 3, 30)},
        {D(2024, 3, 30), 1, D(2024, 4, 2)},  {D(2024, 3, 31), -1, D(2024, 3, 28)},
        {D(2024, 3, 25), 10, D(2024, 4, 10)},
    };
    for (const auto &k : cases) {
        auto d = c.addBusinessDays(k.from, k.n);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, k.expected) << ZelcdsFormatDate(k.from) << " " << k.n;
    }
    EXPECT_EQ(c.holidaysBetween(D(2024, 3, 29), D(2024, 3, 31)), std::vector<TDate>{D(2024, 3, 29)});
    EXPECT_EQ(c.holidaysBetween(D(2024, 1, 1), D(2024, 12, 31)), c.holidays());
    EXPECT_TRUE(c.holidaysBetween(D(2024, 4, 2), D(2024, 12, 31)).empty());

    auto refused = c.adjust(0, eng::BadDay::Following);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.rfind("date: ", 0), 0u) << refused.error().message;
    EXPECT_FALSE(c.addBusinessDays(-5, 2));
}

// Threads making the same calendars at once get one cache entry per list,
// and their answers are the serial ones.
TEST(Calendar, ThreadsMakingAndReadingCalendarsAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::string> keys(kThreads), otherKeys(kThreads);
    std::vector<int> wrong(kThreads, 0);
    nurvtest::onThreadsAtOnce(kThreads, [&](int t) {
        for (int i = 0; i < 50; ++i) {
            auto c = eng::Calendar::fromHolidays("threads", {D(2031, 1, 6), D(2031, 1, 7)});
            auto o = eng::Calendar::fromHolidays("threads", {D(2031, 1, 6)});
            if (!c || !o) {
                ++wrong[t];
                continue;
            }
            keys[t] = c->key();
            otherKeys[t] = o->key();
            auto next = c->addBusinessDays(D(2031, 1, 3), 1);
            wrong[t] += !next || *next != D(2031, 1, 8);
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << t;
        EXPECT_EQ(keys[t], keys[0]);
        EXPECT_EQ(otherKeys[t], otherKeys[0]);
    }
    EXPECT_NE(keys[0], otherKeys[0]);
}

}  // namespace
