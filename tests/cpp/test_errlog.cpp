// test_errlog.cpp -- the error log: switch, ring, file and time header.
#include <gtest/gtest.h>

#include "nurv/errlog.h"
#include "support.h"

namespace {

TEST(ErrLog, FailedLineReachesTheRing) {
    nurvtest::clearLog();
    EXPECT_EQ(FAILURE, ZelcdsErrLogFailed("Routine"));
    EXPECT_TRUE(nurvtest::logHas("Routine: Failed.\n"));
}

}  // namespace
