#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(DesignRect, StartsEmpty)
{
    TDesignRect r;
    EXPECT_TRUE(r.Empty());
}
