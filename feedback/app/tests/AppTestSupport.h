#pragma once
// The start of the program's window tests: the headless display with the program's form classes
// and built-in designs, and private folders for what a started program reads and writes.

#include "feedback/app/Designs.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace feedback::apptest {

// Each suite on a new headless screen, with the program's form classes and designs registered.
class FeedbackFormsTest : public tsltest::HeadlessFormsTest {
protected:
    static void SetUpTestSuite()
    {
        tsltest::StartHeadlessForms();
        RegisterFeedbackClasses();
        RegisterFeedbackDesigns();
    }
};

// A new folder /tmp/<prefix>-XXXXXX with the home and XDG folders (and `more`) in it, named in
// the environment, the run folder private as the XDG rules ask; the display asked for is the
// headless one. Gives the folder.
inline std::filesystem::path MakeProgramFolders(const std::string& prefix, std::initializer_list<const char*> more = {})
{
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    const fs::path root = ::mkdtemp(pattern.data());
    for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(root / sub);
    for (const char* sub : more) fs::create_directories(root / sub);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("TSL_DISPLAY_BACKEND", "headless", 1);
    return root;
}

} // namespace feedback::apptest
