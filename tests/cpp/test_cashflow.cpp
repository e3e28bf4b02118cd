// test_cashflow.cpp -- TCashFlowList creation, zero-filling and allocation failure.
#include <gtest/gtest.h>

#include <memory>

#include "nurv/cashflow.h"
#include "nurv/memfile.h"
#include "support.h"

namespace {

// A list of no flows is still a valid list, with a null array, so callers must go by fNumItems
// before touching fArray. Freeing a null list must be harmless.
TEST(NewEmptyCFL, ZeroFilledFlowsAndNoArrayForNone) {
    ZelcdsCashFlowListPtr none(ZelcdsNewEmptyCFL(0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->fNumItems, 0);
    EXPECT_EQ(none->fArray, nullptr);

    ZelcdsCashFlowListPtr three(ZelcdsNewEmptyCFL(3));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->fNumItems, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(three->fArray[i].fDate, 0);
        EXPECT_EQ(three->fArray[i].fAmount, 0.0);
    }
    ZelcdsFreeCashFlowList(nullptr);
}

TEST(NewEmptyCFL, FailuresReturnNullAndSayWhy) {
    nurvtest::clearLog();
    EXPECT_EQ(ZelcdsNewEmptyCFL(-1), nullptr);
    EXPECT_EQ(nurvtest::logLines(),
              (std::vector<std::string>{"ZelcdsNewEmptyCFL: # cashflows (-1) must be >= 0.\n",
                                        "ZelcdsNewEmptyCFL: Failed.\n"}));
    // Two allocations are swept, one for the list and one for its array. The request is for four
    // flows because an empty list has no array to allocate.
    nurvtest::sweepAllocationFailures(2, [](long) {
        EXPECT_EQ(ZelcdsNewEmptyCFL(4), nullptr);
        EXPECT_EQ(nurvtest::logLines().back(), "ZelcdsNewEmptyCFL: Failed.\n");
    });
}

}  // namespace
