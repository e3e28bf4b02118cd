// test_rootfind.cpp -- binary searches and the Brent root finder.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nurv/rootfind.h"
#include "support.h"

namespace {

// Keys inside 16-byte records, as in a curve's (date, rate) points.
struct DatedRate {
    // The int is followed by four bytes of padding before the double on common platforms, so the
    // searches must step by the record size they are given and not by sizeof(int).
    int date;
    double rate;
};

// The rates only fill the records. The searches are handed the address of the first date, and the
// expected indices depend on the dates alone.
std::vector<DatedRate> records(const std::vector<int> &keys) {
    std::vector<DatedRate> r;
    for (int k : keys) r.push_back({k, 0.01 * k});
    return r;
}

// Keys laid out at an arbitrary stride (12 bytes: not a power of two).
std::vector<char> strided(const std::vector<int> &keys, int stride) {
    // The gaps between keys are filled with 0x7f bytes, which read as a very large int. A search
    // that steps by the wrong stride therefore meets keys that break the order and gives wrong
    // indices. The stride must be at least sizeof(int).
    std::vector<char> bytes(keys.size() * stride, '\x7f');
    for (size_t i = 0; i < keys.size(); ++i) std::memcpy(&bytes[i * stride], &keys[i], sizeof(int));
    return bytes;
}

// ------------------------------------------------------------ ZelcdsBinarySearchLong

TEST(BinarySearchLong, ReportsExactLowerAndUpper) {
    // Lower is the last index whose key is below x and upper the first whose key is above it, with
    // -1 and the array size standing for none. For x = 5 the key itself is at 2, so the answers
    // are 1 and 3, on either side of it. For x = 4 there is no match and they are the neighbours 1
    // and 2.
    const auto keys = records({1, 3, 5, 7});
    struct Case {
        int x, exact, lower, upper;
    } cases[] = {
        {5, 2, 1, 3},  {4, -1, 1, 2}, {0, -1, -1, 0}, {8, -1, 3, 4},
        {1, 0, -1, 1}, {7, 3, 2, 4},  {3, 1, 0, 2},   {6, -1, 2, 3},
    };
    for (const auto &c : cases) {
        // 99 is not a possible answer for four keys, so an output that was left unset shows up.
        int exact = 99, lower = 99, upper = 99;
        ASSERT_EQ(SUCCESS, ZelcdsBinarySearchLong(c.x, &keys[0].date, sizeof(DatedRate), 4, &exact,
                                                  &lower, &upper));
        EXPECT_EQ(c.exact, exact) << c.x;
        EXPECT_EQ(c.lower, lower) << c.x;
        EXPECT_EQ(c.upper, upper) << c.x;
    }
    // A single key, and lower/upper left out.
    int one = 9, exact = 99, lower = 99, upper = 99;
    // The only key matches, so there is nothing below it and nothing above it: -1 and the array
    // size 1.
    ASSERT_EQ(SUCCESS, ZelcdsBinarySearchLong(9, &one, sizeof one, 1, &exact, &lower, &upper));
    EXPECT_EQ(0, exact);
    EXPECT_EQ(-1, lower);
    EXPECT_EQ(1, upper);
    // Lower and upper are optional outputs, while a missing exact is an error, as a later test
    // shows.
    ASSERT_EQ(SUCCESS, ZelcdsBinarySearchLong(5, &keys[0].date, sizeof(DatedRate), 4, &exact,
                                              nullptr, nullptr));
    EXPECT_EQ(2, exact);
}

// The fixed seed makes a failure repeatable. The trial number and x in the messages are enough to
// find the case again.
TEST(BinarySearchLong, AgreesWithALinearScanOnRandomKeys) {
    // Non-decreasing keys with runs of duplicates, at every stride shape.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 40);
        std::vector<int> keys(n);
        int k = -20 + static_cast<int>(rng() % 10);
        // k is a running total that grows by 0, 1 or 2. A step of 0 gives the duplicates and a
        // step of 2 leaves a gap, so the targets include values that are absent from the middle of
        // the array.
        for (int &key : keys) key = (k += static_cast<int>(rng() % 3));
        const int stride = trial % 3 == 0 ? 4 : trial % 3 == 1 ? 12 : 16;
        const auto bytes = strided(keys, stride);
        // Starts two below the first key and ends two above the last, so targets outside the array
        // are covered along with all those inside.
        for (int x = keys.front() - 2; x <= keys.back() + 2; ++x) {
            int exact, lower, upper;
            ASSERT_EQ(SUCCESS,
                      ZelcdsBinarySearchLong(x, bytes.data(), stride, n, &exact, &lower, &upper));
            // These are the answers when no key lies below or above x. The scan going up leaves
            // the last smaller key in wantLower, and the scan going down leaves the first larger
            // key in wantUpper.
            int wantLower = -1, wantUpper = n;
            for (int i = 0; i < n; ++i)
                if (keys[i] < x) wantLower = i;
            for (int i = n - 1; i >= 0; --i)
                if (keys[i] > x) wantUpper = i;
            // Keys equal to x lie strictly between the two indices. For keys 2, 4, 4, 7 and x = 4
            // the indices are 0 and 3, so x is present; for x = 5 they are 2 and 3, with no room
            // for a match.
            const bool present = wantUpper - wantLower > 1;
            EXPECT_EQ(wantLower, lower) << trial << " x=" << x;
            EXPECT_EQ(wantUpper, upper) << trial << " x=" << x;
            if (present) {
                ASSERT_GE(exact, 0);
                ASSERT_LT(exact, n);
                // Among duplicates the search may return any of the equal keys, so the key found
                // is compared and not its index.
                EXPECT_EQ(x, keys[exact]) << trial << " x=" << x;
            } else {
                EXPECT_EQ(-1, exact) << trial << " x=" << x;
            }
        }
    }
}

TEST(BinarySearchLong, RejectsEmptyArraysAndMissingExact) {
    int key = 1, exact;
    struct Case {
        int n;
        int *exact;
        std::vector<std::string> lines;
    } cases[] = {
        {0, &exact, {"ZelcdsBinarySearchLong: Required condition (arraySize > 0) fails!\n"}},
        {-3, &exact, {"ZelcdsBinarySearchLong: Required condition (arraySize > 0) fails!\n"}},
        {1, nullptr, {"ZelcdsBinarySearchLong: Required condition (exact != NULL) fails!\n"}},
    };
    for (auto &c : cases) {
        nurvtest::clearLog();
        EXPECT_EQ(FAILURE,
                  ZelcdsBinarySearchLong(1, &key, sizeof key, c.n, c.exact, nullptr, nullptr));
        // The reason is logged first and the general failure line after it, so the same second
        // line is added to each expected list.
        c.lines.emplace_back("ZelcdsBinarySearchLong: Failed.\n");
        EXPECT_EQ(c.lines, nurvtest::logLines()) << c.n;
    }
    nurvtest::clearLog();
    // A missing key array has a message of its own, which does not name a condition as the others
    // do.
    EXPECT_EQ(FAILURE, ZelcdsBinarySearchLong(1, nullptr, 4, 3, &exact, nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{"ZelcdsBinarySearchLong: NULL inputs.\n",
                                        "ZelcdsBinarySearchLong: Failed.\n"}),
              nurvtest::logLines());
}

// ------------------------------------------------------------ ZelcdsBSearchLongFast / ZelcdsBSearchLong

TEST(BSearchLongFast, BracketsClampedAtTheEnds) {
    // Unlike the exact search, this one returns two neighbouring indices that can be used for
    // interpolation. Targets beyond the ends get the nearest end pair: 9 is above the last key 5
    // and still gives 1 and 2. The target is a double, so 2.5 falls between the keys 1 and 3.
    const auto keys = records({1, 3, 5});
    struct Case {
        double x;
        int lower, upper;
    } cases[] = {{0, 0, 1}, {1, 0, 1},   {9, 1, 2},      {5, 1, 2},
                 {4, 1, 2}, {2.5, 0, 1}, {1.0001, 0, 1}, {-1e9, 0, 1}};
    for (const auto &c : cases) {
        int lower = 99, upper = 99;
        ASSERT_EQ(SUCCESS,
                  ZelcdsBSearchLongFast(c.x, &keys[0].date, sizeof(DatedRate), 3, &lower, &upper));
        EXPECT_EQ(c.lower, lower) << c.x;
        EXPECT_EQ(c.upper, upper) << c.x;
    }
    int one = 4, lower = 99, upper = 99;
    // One key has no neighbour, so both indices are 0 and a caller cannot count on lower and upper
    // being different.
    ASSERT_EQ(SUCCESS, ZelcdsBSearchLongFast(100.0, &one, sizeof one, 1, &lower, &upper));
    EXPECT_EQ(0, lower);
    EXPECT_EQ(0, upper);

    nurvtest::clearLog();
    // This function logs only the reason; the extra failure line comes from ZelcdsBSearchLong, the
    // wrapper tested below.
    EXPECT_EQ(FAILURE, ZelcdsBSearchLongFast(1.0, &one, sizeof one, 0, &lower, &upper));
    EXPECT_EQ(std::vector<std::string>{"ZelcdsBSearchLongFast: # points (0) must be >= 1\n"},
              nurvtest::logLines());
}

TEST(BSearchLongFast, BracketHoldsTheTargetOnRandomKeys) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> offset(-3.0, 3.0);
    for (int trial = 0; trial < 300; ++trial) {
        // At least two keys, so a pair of different indices exists for every probe.
        const int n = 2 + static_cast<int>(rng() % 60);
        std::vector<int> keys(n);
        int k = static_cast<int>(rng() % 100);
        // Steps of 1 to 5 keep the keys strictly increasing, so there are no duplicates to make
        // the bracket ambiguous.
        for (int &key : keys) key = (k += 1 + static_cast<int>(rng() % 5));
        const int stride = trial % 2 ? 8 : 12;
        const auto bytes = strided(keys, stride);
        for (int probe = 0; probe < 40; ++probe) {
            // Up to 3 away from a random key, so probes near the first and last key can fall
            // outside the range.
            const double x = keys[rng() % n] + offset(rng);
            int lower, upper;
            ASSERT_EQ(SUCCESS, ZelcdsBSearchLongFast(x, bytes.data(), stride, n, &lower, &upper));
            ASSERT_EQ(lower + 1, upper);
            ASSERT_GE(lower, 0);
            ASSERT_LT(upper, n);
            // The comparisons allow equality because a probe that hits an inner key may be
            // bracketed from either side.
            if (x > keys[0] && x < keys[n - 1]) {
                EXPECT_LE(keys[lower], x);
                EXPECT_GE(keys[upper], x);
            } else {
                // Outside the keys, or exactly on an end key, the pair must be the first or the
                // last one: lower is 0 or n - 2.
                EXPECT_EQ(x <= keys[0] ? 0 : n - 2, lower) << x;
            }
        }
    }
}

TEST(BSearchLong, OrderCheckSwitch) {
    const auto keys = records({1, 3, 3});
    int lower = 99, upper = 99;
    // The call sets the switch and returns the previous setting, so this 1 shows that checking was
    // already on. The setting outlives the call, and the test must turn it back on before it ends
    // so that other tests see the same state.
    EXPECT_EQ(1, ZelcdsBSearchCheckOrder(1));

    nurvtest::clearLog();
    // The check wants strictly increasing keys, so the repeated 3 is enough to refuse the array
    // although the target 2 lies between the first two keys.
    EXPECT_EQ(FAILURE, ZelcdsBSearchLong(2.0, &keys[0].date, sizeof(DatedRate), 3, &lower, &upper));
    // The order check's own line is the whole report; only a failure of the
    // search itself adds the Failed line.
    EXPECT_EQ(
        std::vector<std::string>{
            "ZelcdsBSearchLong: Domain array element 2 (3.000000) <= element 1 (3.000000).\n"},
        nurvtest::logLines());

    // Off: the search runs on the unchecked keys.
    EXPECT_EQ(1, ZelcdsBSearchCheckOrder(0));
    nurvtest::clearLog();
    // The same keys and target as above now succeed, with 2 between the keys at 0 and 1. This
    // shows that only the switch stood in the way.
    EXPECT_EQ(SUCCESS, ZelcdsBSearchLong(2.0, &keys[0].date, sizeof(DatedRate), 3, &lower, &upper));
    EXPECT_EQ(0, lower);
    EXPECT_EQ(1, upper);
    EXPECT_TRUE(nurvtest::logLines().empty());
    // Returns the 0 set above and restores checking for the rest of this test and for later ones.
    EXPECT_EQ(0, ZelcdsBSearchCheckOrder(1));

    // Ordered keys pass the check; a failure of the search itself is reported twice.
    const auto good = records({1, 3, 5});
    EXPECT_EQ(SUCCESS, ZelcdsBSearchLong(4.0, &good[0].date, sizeof(DatedRate), 3, &lower, &upper));
    EXPECT_EQ(1, lower);
    EXPECT_EQ(2, upper);
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsBSearchLong(4.0, &good[0].date, sizeof(DatedRate), 0, &lower, &upper));
    EXPECT_EQ((std::vector<std::string>{"ZelcdsBSearchLongFast: # points (0) must be >= 1\n",
                                        "ZelcdsBSearchLong: Failed.\n"}),
              nurvtest::logLines());
}

// ------------------------------------------------------------ ZelcdsRootFindBrent

// An objective that records every point it was asked for.
struct Objective {
    std::function<double(double)> f;
    std::vector<double> points;
    double failAt = NAN;  // evaluation fails at this point
    // Calls are counted from 1, so the default 0 matches no call.
    int failOnCall = 0;   // or on this call (1 = first)
};

// The point is recorded before the failure test, so a failing call is counted too. On failure the
// output is left untouched and the solver must not use it.
int evaluateObjective(double x, void *data, double *out) {
    auto *o = static_cast<Objective *>(data);
    o->points.push_back(x);
    if (x == o->failAt || static_cast<int>(o->points.size()) == o->failOnCall) return FAILURE;
    *out = o->f(x);
    return SUCCESS;
}

// Puts the arguments that the tests vary first and gives defaults to the rest. A step or
// derivative of 0 means that none is given, and the solver then picks its first step from the
// width of the range.
int brent(Objective &o, double lo, double hi, double guess, double *root, int iterations = 50,
          double step = 0.0, double deriv = 0.0, double xAcc = 1e-10, double fAcc = 1e-10) {
    return ZelcdsRootFindBrent(evaluateObjective, &o, lo, hi, iterations, guess, step, deriv, xAcc,
                               fAcc, root);
}

TEST(RootFindBrent, SquareRootOfTwo) {
    nurvtest::clearLog();
    Objective o{[](double x) { return x * x - 2.0; }};
    double root = 0;
    ASSERT_EQ(SUCCESS, brent(o, 0.0, 2.0, 1.0, &root));
    EXPECT_NEAR(std::sqrt(2.0), root, 1e-10);
    // Checks the function value as well as x, because the two accuracies are separate conditions.
    EXPECT_LE(std::fabs(root * root - 2.0), 1e-10);
    EXPECT_EQ(root, o.points.back());  // the last point evaluated is the root
    EXPECT_TRUE(nurvtest::logLines().empty());
}

TEST(RootFindBrent, ConvergesOnAssortedObjectives) {
    struct Case {
        const char *name;
        std::function<double(double)> f;
        double lo, hi, guess, root;
    } cases[] = {
        {"exp", [](double x) { return std::exp(x) - 2.0; }, -5, 5, 3, std::log(2.0)},
        {"cubic", [](double x) { return x * x * x - x - 1.0; }, 1, 2, 1.9, 1.324717957244746},
        {"cos", [](double x) { return std::cos(x) - x; }, 0, 1, 0.1, 0.7390851332151607},
        {"steep", [](double x) { return std::tanh(50 * (x - 0.3)); }, 0, 1, 0.9, 0.3},
        {"flat start", [](double x) { return std::atan(x - 7.5); }, 0, 10, 0.0, 7.5},
        {"root at bound", [](double x) { return x - 1.0; }, 1, 2, 1.5, 1.0},
        {"linear", [](double x) { return 3.0 * x - 1.0; }, -1, 1, 0.9, 1.0 / 3.0},
        // Rates-like: a discount-factor objective solved for a hazard rate.
        {"survival", [](double h) { return std::exp(-5.0 * h) - 0.9; }, 0, 1, 0.01,
         -std::log(0.9) / 5.0},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        Objective o{c.f};
        // Starts as NaN, so a root that was never stored fails the comparisons below.
        double root = NAN;
        ASSERT_EQ(SUCCESS, brent(o, c.lo, c.hi, c.guess, &root)) << c.name;
        EXPECT_LE(std::fabs(c.f(root)), 1e-10) << c.name;
        // The comparison in x is looser than the one on the function value, since a small value
        // bounds the error in x only through the slope at the root.
        EXPECT_NEAR(c.root, root, 1e-8) << c.name;
        EXPECT_EQ(root, o.points.back()) << c.name;
        // At most five start-up evaluations and two per Brent iteration.
        EXPECT_LE(o.points.size(), 5u + 2u * 50u) << c.name;
        EXPECT_TRUE(nurvtest::logLines().empty()) << c.name;
    }
}

TEST(RootFindBrent, EvaluatesThePointsOfEachPhaseInOrder) {
    // Every point the objective is asked for, traced step by step apart from
    // this code through the secant phase, the bracket from the bounds and the
    // interpolation and bisection steps; x and f accuracy 1e-10, no step or
    // derivative given.  The last point is the root returned.
    struct Case {
        const char *name;
        double (*f)(double);
        double lo, hi, guess;
        // Hexadecimal literals give the doubles exactly, and the comparison is for equality.
        // Reordering the arithmetic in the solver can therefore fail this test even if the root is
        // just as good, so a new sequence should be derived separately and not copied from the
        // output.
        std::vector<double> points;
    } cases[] = {
        {"secant phase only",
         [](double x) { return x * x * x - x - 1.0; },
         1.0,
         2.0,
         1.9,
         {0x1.e666666666666p+0, 0x1.e8f5c28f5c28fp+0, 0x1.7fe46cfb59227p+0, 0x1.62e962e00f176p+0,
          0x1.55576cc655021p+0, 0x1.533fc90c6657ep+0, 0x1.5320f7017e800p+0, 0x1.5320b755fdec4p+0,
          0x1.5320b74eca465p+0, 0x1.5320b74eca44bp+0}},
        {"secant brackets, then Brent",
         [](double x) { return x * x - 2.0; },
         0.0,
         2.0,
         1.0,
         {0x1.0000000000000p+0, 0x1.051eb851eb852p+0, 0x1.7ebb9079a9d28p+0, 0x1.3f5dc83cd4e94p+0,
          0x1.6a848bb62e591p+0, 0x1.54f129f981a12p+0, 0x1.6a0a61fd79829p+0, 0x1.5f7dc5fb7d91ep+0,
          0x1.6a09e684a9aecp+0, 0x1.64c3d64013a05p+0, 0x1.6a09e667f5598p+0, 0x1.6766de54047cep+0,
          0x1.6a09e667f3bccp+0}},
        {"bracketed by the lower bound",
         [](double x) { return 0.5 - 3.0 * x + 0.25 * x * x; },
         0.0,
         3.0,
         2.0,
         {0x1.0000000000000p+1, 0x1.03d70a3d70a3dp+1, 0x0.0p+0, 0x1.0000000000000p+0,
          0x1.4f2094f2094f2p-3, 0x1.29e4129e4129ep-1, 0x1.5a24fa212864ep-3, 0x1.806d51268b432p-2,
          0x1.5a35deb604457p-3, 0x1.16c42040c6b2fp-2, 0x1.5a35e4983afc4p-3, 0x1.c3df128ce4311p-3,
          0x1.5a35e498b8ba1p-3}},
        {"bracketed by the upper bound",
         [](double x) { return x * x - 2.0; },
         0.0,
         3.0,
         0.0,
         {0x0.0p+0, 0x1.eb851eb851eb8p-6, 0x0.0p+0, 0x1.8000000000000p+1, 0x1.83d70a3d70a3dp+0,
          0x1.5a1218f596acfp+0, 0x1.6ef4919983a86p+0, 0x1.6a07faba232d0p+0, 0x1.6c7e4629d36abp+0,
          0x1.6a09e6623ea70p+0, 0x1.6b4416460908ep+0, 0x1.6a09e667f3b89p+0, 0x1.6aa6fe56fe60cp+0,
          0x1.6a09e667f3bccp+0}},
    };
    // In the last case the range is 3 wide and the guess is 0, so the second point is 0.03. The
    // secant step from there would land near 67, out of range, so the bounds are tried, lower
    // before upper. The value at 0 has the same sign, the value at 3 does not, and the next point
    // is 1.515, the middle of 0.03 and 3.
    for (const auto &c : cases) {
        Objective o{c.f};
        double root = NAN;
        ASSERT_EQ(SUCCESS, brent(o, c.lo, c.hi, c.guess, &root)) << c.name;
        EXPECT_EQ(c.points, o.points) << c.name;
        EXPECT_EQ(c.points.back(), root) << c.name;
    }
}

TEST(RootFindBrent, NoRootBetweenTheBounds) {
    nurvtest::clearLog();
    Objective o{[](double x) { return x * x - 2.0; }};
    double root;
    // The root at about 1.414 lies below the range, so the function is positive at both ends: 2 at
    // 2 and 7 at 3.
    EXPECT_EQ(FAILURE, brent(o, 2.0, 3.0, 2.5, &root));
    // The text spans two lines but is logged as one entry, so a single string is expected.
    EXPECT_EQ(
        std::vector<std::string>{
            "ZelcdsRootFindBrent: Function values (2.000000e+00,7.000000e+00) at bounds\n"
            "\t(2.000000e+00, 3.000000e+00) imply no root exists.\n"},
        nurvtest::logLines());
}

TEST(RootFindBrent, BadBoundsAndGuess) {
    // Equal bounds are refused as well as reversed ones. A NaN guess makes every ordered
    // comparison false, so the range check must be written in a way that refuses it.
    struct Case {
        double lo, hi, guess;
        const char *message;
    } cases[] = {
        {2, 2, 2,
         "ZelcdsRootFindBrent: Lower bound (2.000000e+00) >= higher bound (2.000000e+00).\n"},
        {3, 1, 2,
         "ZelcdsRootFindBrent: Lower bound (3.000000e+00) >= higher bound (1.000000e+00).\n"},
        {0, 1, 1.5,
         "ZelcdsRootFindBrent: Guess (1.500000e+00) is out of range "
         "[0.000000e+00,1.000000e+00].\n"},
        {0, 1, -0.25,
         "ZelcdsRootFindBrent: Guess (-2.500000e-01) is out of range "
         "[0.000000e+00,1.000000e+00].\n"},
        {0, 1, NAN,
         "ZelcdsRootFindBrent: Guess (nan) is out of range [0.000000e+00,1.000000e+00].\n"},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        Objective o{[](double x) { return x; }};
        double root;
        EXPECT_EQ(FAILURE, brent(o, c.lo, c.hi, c.guess, &root)) << c.message;
        EXPECT_EQ(std::vector<std::string>{c.message}, nurvtest::logLines());
        // Bad arguments must be found before the objective is called even once.
        EXPECT_TRUE(o.points.empty());
    }
}

TEST(RootFindBrent, FirstStepFromTheGuess) {
    // The second point evaluated, for each way of choosing the first step.
    struct Case {
        const char *name;
        // The range is 4 wide, so the default step is 1% of it, 0.04, taken inwards at a bound. A
        // given step that leaves the range is reversed: 3.8 + 0.5 = 4.3 is above 4, so 3.3 is
        // used. With a step of 5 both 8.8 and -1.2 are outside, and the point is set to the lower
        // bound 0.
        double lo, hi, guess, step, deriv, second;
    } cases[] = {
        {"guess at lower bound", 0, 4, 0, 0, 0, 0.04},
        {"guess at upper bound", 0, 4, 4, 0, 0, 3.96},
        {"given step", 0, 4, 1, 0.5, 0, 1.5},
        {"step out of range: back off", 0, 4, 3.8, 0.5, 0, 3.3},
        {"back off clamps to the bound", 0, 4, 3.8, 5.0, 0, 0.0},
        {"newton step", 0, 4, 1, 0, 2.0, 1.0 - (1.0 - 2.5) / 2.0},
        {"newton out of range, at the bound", 0, 4, 0, 0, -0.1, 0.04},
    };
    // A derivative gives a Newton step when no step is given: from 1, where the value is -1.5, a
    // slope of 2 leads to 1.75. With the slope -0.1 at 0 the step would go to -25, so the default
    // step of 0.04 is used instead.
    for (const auto &c : cases) {
        Objective o{[](double x) { return x - 2.5; }};
        double root;
        ASSERT_EQ(SUCCESS, brent(o, c.lo, c.hi, c.guess, &root, 50, c.step, c.deriv)) << c.name;
        ASSERT_GE(o.points.size(), 2u) << c.name;
        EXPECT_EQ(c.guess, o.points[0]) << c.name;
        EXPECT_DOUBLE_EQ(c.second, o.points[1]) << c.name;
        EXPECT_NEAR(2.5, root, 1e-10) << c.name;
    }
}

TEST(RootFindBrent, WhenTheGuessIsTheRoot) {
    struct Case {
        const char *name;
        double guess, xAccuracy;
        size_t evaluations;
    } cases[] = {
        {"exact zero", 0.5, 1e-10, 1},
        // With an x accuracy as large as the rates bootstrap uses, any small value is the root.
        {"small value, huge x accuracy", 0.5 + 1e-12, DBL_MAX, 1},
        // With a tight x accuracy the guess is accepted there only at a bound.
        {"small value, tight x accuracy", 0.5 + 1e-12, 1e-10, 3},
    };
    for (const auto &c : cases) {
        Objective o{[](double x) { return x - 0.5; }};
        double root;
        ASSERT_EQ(SUCCESS, brent(o, 0.0, 1.0, c.guess, &root, 50, 0.0, 0.0, c.xAccuracy, 1e-10))
            << c.name;
        // In the tight case the guess is followed by a point 0.01 further on, 1% of the range. The
        // objective is linear, so the secant through the two meets the root at the third
        // evaluation.
        EXPECT_EQ(c.evaluations, o.points.size()) << c.name;
        EXPECT_EQ(o.points.back(), root) << c.name;
    }
}

TEST(RootFindBrent, FlatSecantStepsByTheAccuracy) {
    // Values below the f accuracy: the secant denominator is too small, so the
    // step is the gap scaled by f(P0) / f accuracy, reversed when d > 0.
    Objective o{[](double x) { return 1e-11 * (x - 0.9); }};
    double root;
    // The status is not checked, since only the third point matters here. The given step of 0.01
    // fixes the second point at 0.11.
    brent(o, 0.0, 1.0, 0.1, &root, 50, 0.01, 0.0, 1e-12, 1e-10);
    ASSERT_GE(o.points.size(), 3u);
    // P0 = (0.11, -7.9e-12) after the swap, P2 = (0.1, -8e-12), d = 1e-13 > 0.
    const double y0 = 1e-11 * (0.11 - 0.9);
    // In numbers, 0.11 - 0.01 * (-7.9e-12) / 1e-10 = 0.11 + 0.00079 = 0.11079, a small move up
    // towards the root at 0.9.
    const double expected = 0.11 - (0.11 - 0.1) * y0 / 1e-10;
    EXPECT_DOUBLE_EQ(expected, o.points[2]);
}

TEST(RootFindBrent, ObjectiveFailuresNameThePoint) {
    struct Case {
        int failOnCall;
        const char *message;
    } cases[] = {
        {1, "ZelcdsRootFindBrent: Supplied function failed at point 1.000000e+00.\n"},
        {2, "ZelcdsRootFindBrent: Supplied function failed at point 1.020000e+00\n."},
        {3, "ZelcdsRootFindBrent: Supplied function failed at point "},
    };
    for (const auto &c : cases) {
        nurvtest::clearLog();
        Objective o{[](double x) { return x * x - 2.0; }};
        // The first call is the guess 1, and the second is 1.02, one step of 1% of the range of 2.
        // The third is a secant point, so its message is given only up to the number.
        o.failOnCall = c.failOnCall;
        double root;
        EXPECT_EQ(FAILURE, brent(o, 0.0, 2.0, 1.0, &root));
        const auto lines = nurvtest::logLines();
        ASSERT_EQ(1u, lines.size()) << c.failOnCall;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(0u, lines[0].rfind(c.message, 0)) << lines[0];
        // The search must stop at the failing call and not ask for another point.
        EXPECT_EQ(static_cast<size_t>(c.failOnCall), o.points.size());
    }
}

TEST(RootFindBrent, GivesUpAfterTheIterationLimit) {
    // A jump across zero with no accuracy to accept: only the limit ends it.
    nurvtest::clearLog();
    // The function has a sign change but takes no value near zero, and with both accuracies at 0
    // neither test for convergence can accept a point.
    Objective o{[](double x) { return x < 0.3 ? -1.0 : 1.0; }};
    double root;
    EXPECT_EQ(FAILURE, brent(o, 0.0, 1.0, 0.9, &root, 10, 0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(
        std::vector<std::string>{"ZelcdsRootFindBrent: Maximum number of iterations exceeded.\n"},
        nurvtest::logLines());
    EXPECT_LE(o.points.size(), 5u + 10u + 2u * 10u);
    // The bracket closed in on the jump all the same.
    EXPECT_NEAR(0.3, o.points.back(), 1e-2);
}

TEST(RootFindBrent, NullObjective) {
    nurvtest::clearLog();
    double root;
    // The bounds and the guess are valid, so the missing function is the reason for the refusal.
    // It must be caught before the first evaluation, which would call through the null pointer.
    EXPECT_EQ(FAILURE,
              ZelcdsRootFindBrent(nullptr, nullptr, 0, 1, 10, 0.5, 0, 0, 1e-10, 1e-10, &root));
    EXPECT_EQ(std::vector<std::string>{"ZelcdsRootFindBrent: NULL inputs.\n"},
              nurvtest::logLines());
}

}  // namespace
