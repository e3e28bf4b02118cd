// test_demo.cpp -- the demonstration functions behind the Python module.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "facade/demo.h"

// The inputs -5 and 0 come back unchanged, so 0 gives 0 and not 1. 13! is 6227020800, which less
// 2^32 is 1932053504; 34! holds 32 factors of two, so its low 32 bits are zero.
TEST(Demo, FactoralWrapsModulo2To32) {
    const struct {
        int n;
        int expected;
    } cases[] = {
        {-5, -5},         {0, 0},           {1, 1},  {2, 2},   {5, 120},
        {13, 1932053504}, {17, -288522240}, {34, 0}, {100, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(factoral(c.n), c.expected) << "n = " << c.n;
}

// A plain % is undefined for INT_MIN by -1 and for a zero divisor; both must give 0 here.
// Otherwise the remainder takes the dividend's sign.
TEST(Demo, MyModTruncatesAndNeverTraps) {
    const struct {
        int a, b, expected;
    } cases[] = {
        {7, 3, 1},
        {-7, 3, -1},
        {7, -3, 1},
        {-7, -3, -1},
        {INT_MIN, -1, 0},
        {5, 0, 0},
        {INT_MIN, INT_MAX, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(my_mod(c.a, c.b), c.expected) << c.a << " % " << c.b;
}

TEST(Demo, AverageOfEmptyRowIsNaN) {
    const auto means = average({{1, 2}, {}, {3}});
    ASSERT_EQ(means.size(), 3u);
    EXPECT_EQ(means[0], 1.5);
    EXPECT_TRUE(std::isnan(means[1]));
    EXPECT_EQ(means[2], 3.0);
}

TEST(Demo, DestroyedCallbackClearsItsRegistration) {
    // On the heap, so that the test picks the moment of destruction.
    auto *other = new Callback;
    {
        Callback registered;
        setCallback(&registered);
        EXPECT_EQ(callback, &registered);
    }
    EXPECT_EQ(callback, nullptr);
    doSomeWithCallback();  // prints the reminder, must not touch freed memory

    setCallback(other);
    // Lives until the test ends, so the check below sees only the end of temp.
    Callback unrelated;  // destroying an unregistered object keeps the registration
    { Callback temp; }
    EXPECT_EQ(callback, other);
    delete other;
    EXPECT_EQ(callback, nullptr);
}
