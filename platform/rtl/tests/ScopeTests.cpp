/*
 * Checks that a value scope sets a variable for a block and puts back what it found, whether the
 * block ends normally or by an exception.
 */
#include "platform/rtl/Scope.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using rtl::TValueScope;

TEST(ValueScope, HoldsTheValueAndGivesTheOldOneBackOnEveryWayOut)
{
    bool flag = false;
    std::string text = "before";
    {
        TValueScope a(flag, true);
        TValueScope b(text, std::string("inside"));
        EXPECT_TRUE(flag);
        EXPECT_EQ(text, "inside");
        {
            TValueScope nested(flag, false);
            EXPECT_FALSE(flag);
        }
        // The inner scope restores the true it found, not the original false.
        EXPECT_TRUE(flag);
    }
    EXPECT_FALSE(flag);
    EXPECT_EQ(text, "before");
    try {
        TValueScope a(flag, true);
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag);
}
