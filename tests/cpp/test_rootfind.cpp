// test_rootfind.cpp -- binary searches and the Brent root finder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nurv/rootfind.h"
#include "support.h"

namespace {

struct Counted {
    int calls = 0;
    double last = NAN;
};

int squareMinusTwo(double x, void *data, double *out) {
    auto *c = static_cast<Counted *>(data);
    ++c->calls;
    c->last = x;
    *out = x * x - 2.0;
    return SUCCESS;
}

TEST(RootFindBrent, ConvergesToSquareRootOfTwo) {
    nurvtest::clearLog();
    Counted c;
    double root = 0;
    ASSERT_EQ(SUCCESS, ZelcdsRootFindBrent(squareMinusTwo, &c, 0.0, 2.0, 50, 1.0, 0.0, 0.0, 1e-10,
                                           1e-10, &root));
    EXPECT_NEAR(std::sqrt(2.0), root, 1e-9);
    EXPECT_EQ(root, c.last);  // the last point evaluated is the root
}

}  // namespace
