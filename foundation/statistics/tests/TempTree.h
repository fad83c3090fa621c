#pragma once
// A private folder tree for one test: every folder the product reads (application folders, the
// registry, the temporary folder, the deployment settings) points into it while the test runs.

#include "foundation/deployment/DeploymentSettings.h"
#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tsltest {

class TempTree {
public:
    TempTree()
    {
        char pattern[] = "/tmp/tsl-settings-test-XXXXXX";
        root = mkdtemp(pattern);
        for (const char* sub : {"data", "config", "common", "registry", "machine", "tmp", "pictures", "program"})
            std::filesystem::create_directories(root + "/" + sub);
        set("XDG_DATA_HOME", root + "/data");
        set("XDG_CONFIG_HOME", root + "/config");
        set("TSL_COMMON_APPDATA", root + "/common");
        set("TSL_REGISTRY_DIR", root + "/registry");
        set("TSL_REGISTRY_MACHINE_DIR", root + "/machine");
        set("TMPDIR", root + "/tmp");
        set("XDG_PICTURES_DIR", root + "/pictures");
        set("TSL_DEPLOYMENT_INI", root + "/Deployment.ini");
        foundation::ReloadDeploymentSettings();
    }
    ~TempTree()
    {
        // The registry keeps its database open for the process: close it before its folder goes,
        // so no connection outlives the tree (and none is left open at exit).
        win::RegCloseHives();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
    rtl::String path(const std::string& relative) const { return rtl::Utf8ToString(root + "/" + relative); }
    // The product's per-user data folder.
    rtl::String userDir() const { return path("data/Vexa Tessaly/"); }
    void write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::binary) << text;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& relative) const { return std::filesystem::exists(root + "/" + relative); }

    std::string root;
};

} // namespace tsltest
