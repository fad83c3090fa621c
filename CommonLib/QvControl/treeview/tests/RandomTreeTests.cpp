#include "CommonLib/QvControl/treeview/fuzz/TreeOpsDriver.h"

#include <gtest/gtest.h>

#include <random>

using qv::testing::TreeOpsDriver;

TEST(RandomTree, KeysPositionsAndPreOrderHoldAtEveryStep)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TreeOpsDriver driver([&random](int n) { return n <= 1 ? 0 : int(random() % unsigned(n)); });
        for (int step = 0; step < 600; ++step) {
            const std::string before = driver.Dump();
            driver.Step();
            const std::string error = driver.Check();
            ASSERT_EQ(error, "") << "step " << step << " op " << driver.LastOp << " open " << driver.UpdateOpen() << "\n" << before << "--\n" << driver.Dump();
        }
        driver.CloseAll();
        ASSERT_EQ(driver.Check(), "");
    }
}
