// test_memfile.cpp -- safe allocation, TFile sinks, the formatter, string helpers.
#include <gtest/gtest.h>

#include "nurv/memfile.h"
#include "support.h"

namespace {

TEST(MallocSafe, ZeroBytesFailsWithMessage) {
    nurvtest::clearLog();
    EXPECT_EQ(nullptr, ZelcdsMallocSafe(0));
    EXPECT_TRUE(nurvtest::logHas("ZelcdsMallocSafe: Number of bytes (0) must be at least 1.\n"));
}

}  // namespace
