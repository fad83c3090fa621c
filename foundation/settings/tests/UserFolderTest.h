#pragma once
// A test fixture over a private folder tree whose per-user data folder holds the settings files:
// write one as the product does (UTF-16 with its byte-order mark) and read a stored value back.

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/statistics/tests/TempTree.h"

#include <gtest/gtest.h>

#include <string>

namespace tsltest {

class UserFolderTest : public ::testing::Test {
protected:
    void writeUser(const std::string& name, const std::string& lines)
    {
        qv::TSafeIniFile ini;
        rtl::TStringList list;
        list.SetText(rtl::Utf8ToString(lines));
        ini.SetStrings(list);
        ini.SaveToFile(tree.userDir() + rtl::Utf8ToString(name));
    }
    // The stored text, or "<missing>".
    rtl::String stored(const char16_t* file, const char16_t* section, const char16_t* key)
    {
        qv::TSafeIniFile ini;
        ini.LoadFromFile(tree.userDir() + file);
        return ini.ReadString(section, key, u"<missing>");
    }
    TempTree tree;
};

} // namespace tsltest
