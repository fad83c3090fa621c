#pragma once
// A test fixture that points both registry hives at a temporary tree of their own and removes it
// afterwards, leaving the machine hive read-only again.

#include "platform/win/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace win::testing {

class TempHivesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tsl-reg-XXXXXX";
        dir = mkdtemp(pattern);
        setenv("TSL_REGISTRY_DIR", (dir / "user").c_str(), 1);
        setenv("TSL_REGISTRY_MACHINE_DIR", (dir / "machine").c_str(), 1);
        RegCloseHives();
    }
    void TearDown() override
    {
        RegSetMachineHiveWritable(false);
        RegCloseHives();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

} // namespace win::testing
