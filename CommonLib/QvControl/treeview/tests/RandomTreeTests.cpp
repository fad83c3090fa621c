/*
 * Drives a tree with repeatable random operations, 24 seeds of 800 steps, and checks it after
 * every step.
 */
#include "CommonLib/QvControl/treeview/fuzz/TreeOpsDriver.h"

#include <gtest/gtest.h>

#include <random>

using qv::testing::TreeOpsDriver;

TEST(RandomTree, KeysPositionsAndPreOrderHoldAtEveryStep)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // For n of 0 or below, the early 0 avoids a modulo by zero.
        TreeOpsDriver driver([&random](int n) { return n <= 1 ? 0 : int(random() % unsigned(n)); });
        for (int step = 0; step < 800; ++step) {
            // Dumped before the step so a failure shows the state that led to it.
            const std::string before = driver.Dump();
            driver.Step();
            const std::string error = driver.Check();
            ASSERT_EQ(error, "") << "step " << step << " op " << driver.LastOp << " open " << driver.UpdateOpen() << "\n" << before << "--\n" << driver.Dump();
        }
        // The step checks never see the state CloseAll leaves, hence one more.
        driver.CloseAll();
        ASSERT_EQ(driver.Check(), "");
    }
}
