/*
 * Checks folder lookup, path-macro expansion and autostart entries of TAppFrame against a
 * throw-away directory tree. The fixture redirects the environment before each test and keeps the
 * earlier value of each variable it touches; TearDown writes those back and deletes the tree.
 * Tests therefore change variables through the fixture's set and unset, because a direct setenv
 * would leak into later tests of the same process. Autostart files are read back with a small
 * parser and compared as argument lists, so the checks hold the meaning of an entry and not its
 * exact quoting.
 */
#include "foundation/folders/AppFrame.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Points every folder setting into a temporary tree and puts the environment back afterwards.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "folders-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs the writable buffer of t and not a
        // constant string.
        root = ::mkdtemp(t.data());
        set("HOME", root / "home");
        set("XDG_CONFIG_HOME", root / "home/.config");
        set("XDG_DATA_HOME", root / "home/.local/share");
        set("XDG_CACHE_HOME", root / "home/.cache");
        set("TSL_COMMON_APPDATA", root / "common");
        set("TSL_PROGRAM_FILES", root / "programs");
        set("TSL_WINDOWS_DIR", root / "os");
        set("TSL_SYSTEM_DIR", root / "os/lib");
        set("XDG_DESKTOP_DIR", root / "home/Desk");
        // Cleared so that values inherited from the machine running the tests cannot sway a
        // lookup.
        unset("USERPROFILE");
        unset("APPDATA");
        // Only these two directories are created here; the other settings are mere names, and the
        // checks on them compare strings.
        fs::create_directories(root / "home/.config");
        fs::create_directories(root / "common");
    }
    void TearDown() override
    {
        // An empty optional means the variable did not exist before, so it is removed again and
        // not set to an empty text.
        for (auto& [name, value] : saved)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        fs::remove_all(root);
    }
    void remember(const std::string& name)
    {
        // The first value wins. A test may set TSL_PROGRAM_FILES again after SetUp did, and
        // recording it twice would keep the temporary path as the value to restore.
        if (saved.count(name)) return;
        const char* v = std::getenv(name.c_str());
        // The text is copied because a later setenv may invalidate the pointer getenv returned.
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    void set(const std::string& name, const fs::path& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }
    rtl::String at(const std::string& sub) const { return rtl::S((root / sub).string()); }

    fs::path root;
    std::map<std::string, std::optional<std::string>> saved;
};

// CheckFolderTran rewrites its first argument in place, so the path is taken by value and the
// changed copy is returned. The second result goes to allUsers when a caller wants it.
rtl::String expand(rtl::String path, rtl::String* allUsers = nullptr)
{
    rtl::String all;
    EXPECT_TRUE(TAppFrame::CheckFolderTran(path, all));
    if (allUsers) *allUsers = all;
    return path;
}

} // namespace

TEST_F(FoldersTest, FoldersFollowTheEnvironment)
{
    // Several numbers may share one folder, as 13 and 19 do, and a number without a folder gives
    // an empty string and no error.
    EXPECT_EQ(TAppFrame::GetFolder(12), at("home/.config"));
    EXPECT_EQ(TAppFrame::GetFolder(13), at("home/.local/share"));
    EXPECT_EQ(TAppFrame::GetFolder(19), at("home/.local/share"));
    EXPECT_EQ(TAppFrame::GetFolder(18), at("common"));
    EXPECT_EQ(TAppFrame::GetFolder(3), at("home/.cache"));
    EXPECT_EQ(TAppFrame::GetFolder(7), at("home/Desk"));
    EXPECT_EQ(TAppFrame::GetFolder(11), at("home"));
    EXPECT_EQ(TAppFrame::GetFolder(0), at("os"));
    EXPECT_EQ(TAppFrame::GetFolder(1), at("os/lib"));
    EXPECT_EQ(TAppFrame::GetFolder(14), u"");
    EXPECT_EQ(TAppFrame::GetFolder(36), u"");
    EXPECT_EQ(TAppFrame::GetFolder(4), u""); // cookies: no such folder here
    EXPECT_EQ(TAppFrame::GetCommonFolder(0), at("common"));
    EXPECT_EQ(TAppFrame::GetCommonFolder(13), u"");

    TAppFrame frame;
    EXPECT_EQ(frame.User_DataPath, at("home/.config"));
    EXPECT_EQ(frame.Local_DataPath, at("common"));
    EXPECT_EQ(frame.AppPath, rtl::ExeFolder());
    // The first element of an absolute path is "/", so the second is its top directory: for a root
    // of /tmp/folders-abc the expected value is "/tmp".
    EXPECT_EQ(TAppFrame::GetUsersRootFolder(), rtl::S("/" + (++root.begin())->string()));
}

TEST_F(FoldersTest, UnsetXdgFallsBackToHome)
{
    unset("XDG_CONFIG_HOME");
    set("XDG_DATA_HOME", "relative/is/ignored");
    // With the variable gone the path is built from HOME. The relative XDG_DATA_HOME counts as
    // unset too, since the XDG rules accept absolute paths only.
    EXPECT_EQ(TAppFrame::GetFolder(12), at("home/.config"));
    EXPECT_EQ(TAppFrame::GetFolder(13), at("home/.local/share"));
}

TEST_F(FoldersTest, ProgramFilesWithoutX86)
{
    set("TSL_PROGRAM_FILES", root / "Program Files (x86)");
    // One setting serves both numbers: 291 drops the " (x86)" ending, while 15 returns the value
    // as it stands.
    EXPECT_EQ(TAppFrame::GetFolder(291), at("Program Files"));
    EXPECT_EQ(TAppFrame::GetFolder(15), at("Program Files (x86)"));
}

TEST_F(FoldersTest, AppDataFolderExNeedsAnExistingFolder)
{
    EXPECT_EQ(TAppFrame::GetAppDataFolderEx(false), at("home/.config"));
    // The shared folder is deleted to show that a configured path is not enough: the lookup gives
    // an empty string once the directory is missing.
    fs::remove_all(root / "common");
    EXPECT_EQ(TAppFrame::GetAppDataFolderEx(true), u"");
}

TEST_F(FoldersTest, SpecialFolderFallsBackToTheTrimmedVariable)
{
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), at("programs"));
    set("TSL_PROGRAM_FILES", "/o"); // two characters: too short to be a folder of the shell
    set("ProgramFiles(x86)", "  /win/pf  ");
    set("ProgramFiles", "  /win/pf  ");
    // Both variables hold the same padded text, so the result does not depend on which of them is
    // consulted.
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), u"/win/pf");
    set("ProgramFiles(x86)", " ");
    set("ProgramFiles", " ");
    // Blank variables trim to nothing, and then the short value "/o" is returned after all.
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), u"/o");
}

TEST_F(FoldersTest, MacroExpansion)
{
    rtl::String all;
    // Macro names match in either case. A path that starts with this macro also yields a second
    // result: the same tail below the shared folder.
    EXPECT_EQ(expand(u"%appData%/Vexa/x.log", &all), at("home/.config") + u"/Vexa/x.log");
    EXPECT_EQ(all, at("common") + u"/Vexa/x.log");
    // APPDATA is replaced at the start of a path only; further in it stays as text, and the second
    // result is empty.
    EXPECT_EQ(expand(u"%WINDIR%/a/%APPDATA%/b", &all), at("os") + u"/a/%APPDATA%/b");
    EXPECT_EQ(all, u"");
    EXPECT_EQ(expand(u"%TEMP%/x"), at("os") + u"/temp/x");
    EXPECT_EQ(expand(u"%SYSTEMDRIVE%/x"), at("os/lib") + u"/x");
    // This macro expands to nothing, so only the "/x" after it remains.
    EXPECT_EQ(expand(u"%ROOTDRIVE%/x"), u"/x");
    EXPECT_EQ(expand(u"%SYSTEMDISKROOT%/x"), u"/x");
    // Doubled percent signs are a macro of their own with a different folder from the single form
    // checked next.
    EXPECT_EQ(expand(u"%%LOCALAPPDATA%%/x"), TAppFrame::GetUsersRootFolder() + u"/x");
    EXPECT_EQ(expand(u"%LOCALAPPDATA%/x"), at("home/.local/share") + u"/x");
    // Unlike APPDATA, this macro is replaced wherever it occurs, here twice and in two spellings.
    EXPECT_EQ(expand(u"%DESKTOP%/%desktop%"), at("home/Desk") + u"/" + at("home/Desk"));
    EXPECT_EQ(expand(u"plain/path"), u"plain/path");
}

namespace {

// Reads a desktop entry's Exec value back by the desktop-entry rules: the string escapes of the
// file first, then the quoting, then "%%".
std::vector<std::string> ReadExec(const fs::path& entry, std::map<std::string, std::string>* keys = nullptr)
{
    std::ifstream in(entry);
    std::string line, value;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // Each header line switches the flag, so keys of other groups are ignored.
        if (line.starts_with("[")) inGroup = line == "[Desktop Entry]";
        const size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos) continue;
        // Values are stored raw, before the escapes are undone; checks on keys must expect the
        // escaped text.
        if (keys) (*keys)[line.substr(0, eq)] = line.substr(eq + 1);
        if (line.substr(0, eq) == "Exec") value = line.substr(eq + 1);
    }
    // Two passes each halve the backslashes: four of them inside quotes in the file become two
    // here and one in the argument.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            unescaped.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        unescaped.push_back(next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
    }
    std::vector<std::string> args;
    std::string arg;
    // The flag any tells an empty quoted argument from no argument: "" sets it without adding a
    // character and is kept, while a run of spaces adds nothing.
    bool quoted = false, any = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < unescaped.size()) arg.push_back(unescaped[++i]);
            else arg.push_back(c);
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any) args.push_back(arg);
            arg.clear();
            any = false;
        } else {
            arg.push_back(c);
            any = true;
        }
    }
    if (any) args.push_back(arg);
    for (std::string& a : args)
        for (size_t at = 0; (at = a.find("%%", at)) != std::string::npos; ++at) a.erase(at, 1);
    return args;
}

} // namespace

TEST_F(FoldersTest, StartupEntriesAreDesktopEntriesThatRunTheCommandLine)
{
    struct Case {
        const char16_t* command;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {u"/opt/Tessaly/tessaly", {"/opt/Tessaly/tessaly"}},
        {u"\"/opt/My Apps/tes$aly`x\" /autorun", {"/opt/My Apps/tes$aly`x", "/autorun"}},
        {u"\"/opt/a\\b\" --name=\"100% \\\"sure\\\"\" \"\" x;y", {"/opt/a\\b", "--name=100% \"sure\"", "", "x;y"}},
        {u"  /usr/bin/prog  one\ttwo  ", {"/usr/bin/prog", "one", "two"}},
    };
    const fs::path entry = root / "home/.config/autostart/Tessaly Organizer.desktop";
    // All rounds use the same name, so each one also replaces the entry of the round before.
    for (const Case& c : cases) {
        TAppFrame frame;
        frame.AddToUserStartup(u"Tessaly Organizer", c.command);
        std::map<std::string, std::string> keys;
        EXPECT_EQ(ReadExec(entry, &keys), c.args) << rtl::StringToUtf8(c.command);
        EXPECT_EQ(keys["Type"], "Application");
        EXPECT_EQ(keys["Name"], "Tessaly Organizer");
    }
    int files = 0;
    // A listed path is not empty, so each directory entry adds one.
    for (const auto& e : fs::directory_iterator(entry.parent_path())) files += !e.path().empty();
    EXPECT_EQ(files, 1) << "written beside and renamed: nothing else is left";

    // A new object removes what another one wrote, so the entry must be found by its name alone.
    TAppFrame frame;
    frame.RemoveUserStartup(u"Tessaly Organizer");
    EXPECT_FALSE(fs::exists(entry));
    frame.RemoveUserStartup(u"Tessaly Organizer"); // nothing there: nothing happens

    // Names that are no file name of their own add nothing, and a line break cannot add keys.
    for (const char16_t* bad : {u"", u"../x", u".hidden", u"a/b"}) frame.AddToUserStartup(bad, u"/bin/true");
    EXPECT_TRUE(fs::is_empty(entry.parent_path()));
    frame.AddToUserStartup(u"Two\nLines", u"/bin/true \"a\nHidden=true\"");
    std::map<std::string, std::string> keys;
    EXPECT_EQ(ReadExec(entry.parent_path() / "Two\nLines.desktop", &keys), (std::vector<std::string>{"/bin/true", "a\nHidden=true"}));
    // Had the line break been written as it is, "Hidden=true" would have become a line, and so a
    // key, of its own.
    EXPECT_EQ(keys.count("Hidden"), 0u);
    EXPECT_EQ(keys["Name"], "Two\\nLines");
}
