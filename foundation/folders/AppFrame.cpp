/*
 * Answers the shell's folder numbers with Linux paths, expands folder macros and keeps the user's
 * autostart entries. ShellFolderPath draws on the environment, the user-dirs file, the account's
 * home and fixed defaults; GetFolder, GetCommonFolder and CheckFolderTran turn their own numbers
 * and names into paths largely through it. An empty string stands for a folder that has no answer.
 * The start-up methods split a command line into arguments, quote them again by the desktop-entry
 * rules and write or delete one file per item.
 */
#include "foundation/folders/AppFrame.h"

#include "foundation/sysinfo/SystemInfo.h"
#include "platform/rtl/SysUtils.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace foundation {

namespace {

rtl::String env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? rtl::Utf8ToString(v) : rtl::String();
}

// An XDG variable counts only when it holds an absolute path.
rtl::String absoluteEnv(const char* name)
{
    rtl::String v = env(name);
    return rtl::StartsStr(u"/", v) ? rtl::ExcludeTrailingPathDelimiter(v) : rtl::String();
}

rtl::String homeFolder()
{
    rtl::String home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    // getpwuid_r can return 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into buffer and has to be converted before the function returns.
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return rtl::ExcludeTrailingPathDelimiter(rtl::Utf8ToString(result->pw_dir));
    return {};
}

rtl::String xdgHome(const char* variable, const char16_t* belowHome)
{
    rtl::String v = absoluteEnv(variable);
    if (!v.empty()) return v;
    rtl::String home = homeFolder();
    // Without a home the answer is empty; appending anyway would name a folder at the root, such
    // as /.config.
    return home.empty() ? rtl::String() : home + u"/" + belowHome;
}

rtl::String configHome() { return xdgHome("XDG_CONFIG_HOME", u".config"); }
rtl::String dataHome() { return xdgHome("XDG_DATA_HOME", u".local/share"); }
rtl::String cacheHome() { return xdgHome("XDG_CACHE_HOME", u".cache"); }

// The first absolute entry of a colon-separated XDG list, else the list's default.
rtl::String firstOfList(const char* variable, const char16_t* fallback)
{
    // Relative and empty entries are passed over: share:/opt/share/:/usr/share gives /opt/share.
    // The fallback covers an unset list, so the callers append a subfolder without testing for
    // empty.
    for (const rtl::String& piece : rtl::SplitString(env(variable), u":"))
        if (rtl::StartsStr(u"/", piece)) return rtl::ExcludeTrailingPathDelimiter(piece);
    return fallback;
}

// A user folder of xdg-user-dirs ("DESKTOP", "DOCUMENTS", ...): the environment variable
// XDG_<NAME>_DIR, else the line of user-dirs.dirs, else $HOME/Desktop for the desktop only.
rtl::String userDir(const std::string& name)
{
    std::string key = "XDG_" + name + "_DIR";
    rtl::String v = absoluteEnv(key.c_str());
    if (!v.empty()) return v;
    rtl::String home = homeFolder();
    std::ifstream in(rtl::ToSysPath(configHome() + u"/user-dirs.dirs"));
    std::string line;
    while (std::getline(in, line)) {
        // The key must start the line and be followed directly by "=", which also passes over
        // comment lines.
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        rtl::String path = rtl::Utf8ToString(value);
        // substr(5) drops $HOME but keeps the slash: with home /home/ann, $HOME/Music becomes
        // /home/ann/Music. An entry that is still not absolute is ignored and reading goes on.
        if (rtl::StartsStr(u"$HOME/", path)) path = home + path.substr(5);
        else if (path == u"$HOME") path = home;
        if (rtl::StartsStr(u"/", path)) return rtl::ExcludeTrailingPathDelimiter(path);
    }
    return name == "DESKTOP" && !home.empty() ? home + u"/Desktop" : rtl::String();
}

// A relative value counts as unset, so a bad environment entry leads to the fallback.
rtl::String setting(const char* variable, const char16_t* fallback)
{
    rtl::String v = absoluteEnv(variable);
    return v.empty() ? rtl::String(fallback) : v;
}

rtl::String trashFolder() { return dataHome().empty() ? rtl::String() : dataHome() + u"/Trash"; }

// The drive of the system folder: Linux has a single root, so the drive part is empty.
rtl::String systemDrive() { return {}; }

rtl::String userProfile()
{
    rtl::String v = rtl::Trim(env("USERPROFILE"));
    return v.empty() ? homeFolder() : v;
}

} // namespace

rtl::String GetWindowsFolder() { return setting("TSL_WINDOWS_DIR", u"/usr"); }
rtl::String GetSystemFolder() { return setting("TSL_SYSTEM_DIR", u"/usr/lib"); }

// Numbers without a case, CSIDL_FAVORITES among them, give an empty path. The cases that append to
// configHome or dataHome test it first, since it is empty when no home is known.
rtl::String ShellFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_APPDATA: return configHome();
    case CSIDL_LOCAL_APPDATA: return dataHome();
    case CSIDL_COMMON_APPDATA: return setting("TSL_COMMON_APPDATA", u"/var/lib");
    case CSIDL_INTERNET_CACHE: return cacheHome();
    case CSIDL_PROFILE: return homeFolder();
    case CSIDL_DESKTOPDIRECTORY: return userDir("DESKTOP");
    case CSIDL_PERSONAL: return userDir("DOCUMENTS");
    case CSIDL_MYMUSIC: return userDir("MUSIC");
    case CSIDL_MYVIDEO: return userDir("VIDEOS");
    case CSIDL_MYPICTURES: return userDir("PICTURES");
    case CSIDL_TEMPLATES: return userDir("TEMPLATES");
    case CSIDL_FONTS: return dataHome().empty() ? rtl::String() : dataHome() + u"/fonts";
    case CSIDL_STARTUP: return configHome().empty() ? rtl::String() : configHome() + u"/autostart";
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return dataHome().empty() ? rtl::String() : dataHome() + u"/applications";
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return firstOfList("XDG_DATA_DIRS", u"/usr/local/share") + u"/applications";
    case CSIDL_COMMON_STARTUP: return firstOfList("XDG_CONFIG_DIRS", u"/etc/xdg") + u"/autostart";
    case CSIDL_PROGRAM_FILES: return setting("TSL_PROGRAM_FILES", u"/opt");
    case CSIDL_WINDOWS: return GetWindowsFolder();
    case CSIDL_SYSTEM: return GetSystemFolder();
    default: return {};
    }
}

rtl::String GetSpecialFolder(int csidl)
{
    rtl::String path = ShellFolderPath(csidl);
    if (path.size() > 2) return path;
    const char* variable = nullptr;
    switch (csidl) {
    case CSIDL_APPDATA: variable = "APPDATA"; break;
    case CSIDL_LOCAL_APPDATA: variable = "LOCALAPPDATA"; break;
    case CSIDL_COMMON_APPDATA: variable = "ProgramData"; break;
    case CSIDL_PROGRAM_FILES: variable = IsWin64() ? "ProgramFiles(x86)" : "ProgramFiles"; break;
    case CSIDL_PROFILE: variable = "USERPROFILE"; break;
    case CSIDL_PROGRAM_FILES_COMMON: variable = IsWin64() ? "CommonProgramFiles(x86)" : "CommonProgramFiles"; break;
    default: return path;
    }
    // The value is taken as it stands apart from trimming; when it is empty too, the short or
    // empty shell path is returned.
    rtl::String v = rtl::Trim(env(variable));
    return v.empty() ? path : v;
}

// The paths are read once, so a later change of the environment reaches the static methods but not
// these fields.
TAppFrame::TAppFrame()
{
    Local_DataPath = ShellFolderPath(CSIDL_COMMON_APPDATA);
    User_DataPath = ShellFolderPath(CSIDL_APPDATA);
    if (Local_DataPath.empty()) Local_DataPath = GetAppDataFolderEx(true);
    if (User_DataPath.empty()) User_DataPath = GetAppDataFolderEx(false);
    AppPath = rtl::ExeFolder();
}

rtl::String TAppFrame::GetFolder(int ItemIndex)
{
    // Entry 0 belongs to number 3: number 12 reads numbered[9], CSIDL_APPDATA. The -1 keeps the
    // place of number 14, which has no folder; removing it would shift the numbers after it.
    static const int numbered[] = {
        /*3*/ CSIDL_INTERNET_CACHE, CSIDL_COOKIES, CSIDL_HISTORY, CSIDL_RECENT, CSIDL_DESKTOPDIRECTORY,
        /*8*/ CSIDL_PROGRAMS, CSIDL_FAVORITES, CSIDL_STARTUP, CSIDL_PROFILE, CSIDL_APPDATA,
        /*13*/ CSIDL_LOCAL_APPDATA, -1, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_STARTMENU,
        /*18*/ CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_FONTS, CSIDL_TEMPLATES, CSIDL_NETHOOD,
        /*23*/ CSIDL_SENDTO, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_PRINTHOOD, CSIDL_MYPICTURES,
        /*28*/ CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86,
        /*32*/ CSIDL_ADMINTOOLS, CSIDL_RESOURCES, CSIDL_CDBURN_AREA, CSIDL_PERSONAL};
    switch (ItemIndex) {
    case 0: return GetWindowsFolder();
    case 1: return GetSystemFolder();
    case 2: return GetTempFolder();
    case 291: {
        rtl::String p = ShellFolderPath(CSIDL_PROGRAM_FILES);
        // The suffix is 6 characters long with its leading blank: "/opt/Apps (x86)" becomes
        // "/opt/Apps".
        return rtl::EndsText(u" (x86)", p) ? p.substr(0, p.size() - 6) : p;
    }
    case 311: {
        rtl::String p = ShellFolderPath(CSIDL_PROGRAM_FILES_COMMON);
        size_t at = rtl::PosText(u" (x86)", p);
        return at == rtl::String::npos ? p : p.erase(at, 6);
    }
    default:
        if (ItemIndex < 3 || ItemIndex > 35 || numbered[ItemIndex - 3] < 0) return {};
        return ShellFolderPath(numbered[ItemIndex - 3]);
    }
}

rtl::String TAppFrame::GetCommonFolder(int Itemindex)
{
    // Numbers 3 and 5 share the start menu. Numbers whose folder has no case in ShellFolderPath,
    // such as 1 and 4, give an empty string.
    static const int numbered[] = {CSIDL_COMMON_APPDATA, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS,
                                   CSIDL_COMMON_STARTMENU, CSIDL_COMMON_FAVORITES, CSIDL_COMMON_STARTMENU,
                                   CSIDL_COMMON_STARTUP, CSIDL_COMMON_TEMPLATES, CSIDL_COMMON_DOCUMENTS,
                                   CSIDL_COMMON_ADMINTOOLS, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES,
                                   CSIDL_COMMON_VIDEO};
    if (Itemindex < 0 || Itemindex > 12) return {};
    return ShellFolderPath(numbered[Itemindex]);
}

bool TAppFrame::CheckFolderTran(rtl::String& FolderName, rtl::String& AllUsersFolder)
{
    using Fn = std::function<rtl::String()>;
    // The lambdas hold only the number, so although the table is built once, a folder is looked up
    // when its macro is met and follows the current environment.
    auto folder = [](int n) -> Fn { return [n] { return GetFolder(n); }; };
    auto common = [](int n) -> Fn { return [n] { return GetCommonFolder(n); }; };
    struct Macro {
        const char16_t* name;
        Fn expansion;
        Fn allUsers;
    };
    // The order matters where one macro holds another: the first found wins.
    static const Macro macros[] = {
        {u"%SYSDIR%", GetSystemFolder, {}},
        {u"%WINDIR%", GetWindowsFolder, {}},
        {u"%DESKTOP%", folder(7), common(1)},
        {u"%TEMP%", [] { return GetWindowsFolder() + u"/temp"; }, {}},
        {u"%ROOTDRIVE%", systemDrive, {}},
        {u"%APPDATA%", folder(12), common(0)},
        {u"%PROGRAMFILES%", folder(15), {}},
        {u"%USERROOT%", userProfile, {}},
        {u"%PROGRAMS%", folder(8), common(5)},
        {u"%STARTMENU%", folder(17), common(3)},
        {u"%STARTUP%", folder(10), common(6)},
        {u"%QUICKLAUNCH%", [] { return GetFolder(12) + u"/Microsoft/Internet Explorer/Quick Launch"; }, {}},
        {u"%COMMONFILES%", folder(16), {}},
        {u"%FAVORITES%", folder(9), common(4)},
        {u"%DAS%", GetUsersRootFolder, {}},
        {u"%RECYCLE%", trashFolder, {}},
        {u"%WINDOWS%", GetWindowsFolder, {}},
        {u"%SYSTEM%", GetSystemFolder, {}},
        {u"%COMMON_PROGRAMS%", folder(16), {}},
        {u"%COMMON_STARTMENU%", common(5), {}},
        {u"%COMMON_DESKTOP%", common(1), {}},
        {u"%COMMON_FAVORITES%", common(4), {}},
        {u"%COMMON_DATAPATH%", common(0), {}},
        {u"%DATAPATH%", folder(12), {}},
        {u"%PROGRAM_FILES%", folder(15), {}},
        {u"PROGRAMFILESDIR+", folder(15), {}},
        {u"%SYSTEMDRIVE%", GetSystemFolder, {}},
        {u"SYSTEMROOT+", GetSystemFolder, {}},
        {u"%SYSTEMROOT%", GetSystemFolder, {}},
        {u"COMMONPROGRAMS+", common(2), {}},
        {u"%DESKTOPDIRECTORY%", folder(7), {}},
        {u"DESKTOPDIR+", folder(7), {}},
        {u"%COMMON_DESKTOPDIRECTORY%", common(1), {}},
        {u"STARTUPFOLDER+", folder(10), {}},
        {u"%ALLUSERS_APPDATA%", common(0), {}},
        {u"%START_MENU%", folder(17), {}},
        {u"%START_MENUALL%", folder(17), {}},
        {u"%START_PROGRAMSALL%", folder(15), {}},
        {u"%START_PROGRAMS%", folder(15), {}},
        {u"%SYSTEMDISKROOT%", systemDrive, {}},
        {u"%USERPROFILE%", userProfile, {}},
        {u"%DOWNLOADEDPROGRAMFILES%", [] { return GetWindowsFolder() + u"/Downloaded Program Files"; }, {}},
        {u"%USERDOCUMENTS%", GetUsersRootFolder, {}},
        {u"%%LOCALAPPDATA%%", GetUsersRootFolder, {}},
        {u"%LOCALAPPDATA%", folder(13), {}},
    };
    AllUsersFolder.clear();
    // The upper-cased copy serves only the search; the replacement works on the original text, so
    // the rest of the path keeps its case.
    rtl::String upper = rtl::UpperCase(FolderName);
    // %%LOCALAPPDATA%% stands before %LOCALAPPDATA% in the table because it contains it; in the
    // other order the shorter name would match first and leave a stray % at each end.
    for (const Macro& m : macros) {
        if (upper.find(m.name) == rtl::String::npos) continue;
        // Both results start from the unexpanded text, as FolderName is overwritten first:
        // %APPDATA%/x may give /home/ann/.config/x in FolderName and /var/lib/x in AllUsersFolder.
        rtl::String original = FolderName;
        FolderName = rtl::StringReplace(original, m.name, m.expansion(), rtl::rfReplaceAll | rtl::rfIgnoreCase);
        if (m.allUsers) AllUsersFolder = rtl::StringReplace(original, m.name, m.allUsers(), rtl::rfReplaceAll | rtl::rfIgnoreCase);
        // One macro per call: its occurrences are all replaced, but a different macro in the same
        // text stays unexpanded.
        break;
    }
    return true;
}

rtl::String TAppFrame::GetAppDataFolderEx(bool Common)
{
    rtl::String path = ShellFolderPath(Common ? CSIDL_COMMON_APPDATA : CSIDL_APPDATA);
    // ShellFolderPath does not check that its folder exists, so the test is made here.
    return !path.empty() && rtl::DirectoryExists(path) ? path : rtl::String();
}

rtl::String TAppFrame::GetUsersRootFolder()
{
    rtl::String roaming = GetFolder(12);
    if (!rtl::StartsStr(u"/", roaming)) return {};
    // The search starts at 1 to skip the leading slash: /root/.config has its next slash at 5 and
    // gives /root. A path of one level is returned whole.
    size_t second = roaming.find(u'/', 1);
    return second == rtl::String::npos ? roaming : roaming.substr(0, second);
}

// --- The user's start-up list --------------------------------------------------------------------

std::vector<rtl::String> SplitCommandLine(const rtl::String& commandLine)
{
    std::vector<rtl::String> args;
    const rtl::String& s = commandLine;
    size_t i = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (i < s.size() && blank(s[i])) ++i;
    if (i == s.size()) return args;
    // The program: no escapes, a quote only opens and closes.
    rtl::String program;
    if (s[i] == u'"') {
        // A missing closing quote makes the rest of the line the program. Text directly after a
        // closing quote starts the next argument, even without a blank.
        const size_t end = s.find(u'"', i + 1);
        program = s.substr(i + 1, end == rtl::String::npos ? rtl::String::npos : end - i - 1);
        i = end == rtl::String::npos ? s.size() : end + 1;
    } else {
        while (i < s.size() && !blank(s[i])) program.push_back(s[i++]);
    }
    args.push_back(program);
    for (;;) {
        while (i < s.size() && blank(s[i])) ++i;
        if (i == s.size()) break;
        rtl::String arg;
        bool quoted = false;
        // A quote toggles the state without ending the argument, so x"a b"c is the single argument
        // xa bc. An unclosed quote runs to the end of the text.
        while (i < s.size() && (quoted || !blank(s[i]))) {
            // Backslashes are halved only before a quote: \\\" gives one backslash and a literal
            // quote, while C:\dir keeps its backslash.
            size_t slashes = 0;
            while (i < s.size() && s[i] == u'\\') ++slashes, ++i;
            if (i < s.size() && s[i] == u'"') {
                arg.append(slashes / 2, u'\\');
                if (slashes % 2) {
                    arg.push_back(u'"');
                } else if (quoted && i + 1 < s.size() && s[i + 1] == u'"') {
                    arg.push_back(u'"'); // "" inside quotes: one quote
                    // This step and the one after the branches pass both quotes, and the state
                    // stays quoted: "a""b" yields a"b.
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, u'\\');
                if (i < s.size() && (quoted || !blank(s[i]))) arg.push_back(s[i++]);
            }
        }
        // Pushed even when empty, so that "" on the command line survives as an argument.
        args.push_back(arg);
    }
    return args;
}

namespace {

// A value of the string type of a desktop entry: no line may end inside it.
std::string DesktopEntryString(const std::string& text)
{
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value.push_back(c);
        }
    }
    return value;
}

} // namespace

// Two layers of escaping apply in this order: $5 first becomes "\$5" and then, as the string rules
// double the backslash, "\\$5". A percent sign alone needs no quotes: 100% becomes 100%%.
std::string DesktopEntryExec(const std::vector<rtl::String>& arguments)
{
    // Characters that make an argument need quotes, and those that need a backslash inside them.
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string exec;
    for (const rtl::String& argument : arguments) {
        const std::string arg = rtl::StringToUtf8(argument);
        std::string quoted;
        // An empty argument gets quotes as well; without them it would vanish from the line.
        const bool needsQuotes = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
        if (needsQuotes) quoted.push_back('"');
        for (char c : arg) {
            if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted.push_back('\\');
            if (c == '%') quoted.push_back('%');
            quoted.push_back(c);
        }
        if (needsQuotes) quoted.push_back('"');
        if (!exec.empty()) exec.push_back(' ');
        exec += quoted;
    }
    // The string rules of the file come on top of the quoting rules.
    return DesktopEntryString(exec);
}

namespace {

// The entry's file, or empty when the name cannot stand as a file name of its own.
rtl::String AutostartEntryPath(const rtl::String& itemName)
{
    // Refusing a slash and a leading dot keeps the file directly in the autostart folder, and a
    // null character would cut the name short in system calls. Both start-up methods build their
    // path here, so removal reaches the file that adding wrote.
    if (itemName.empty() || itemName[0] == u'.' || itemName.find(u'/') != rtl::String::npos ||
        itemName.find(u'\0') != rtl::String::npos)
        return {};
    const rtl::String folder = ShellFolderPath(CSIDL_STARTUP);
    return folder.empty() ? rtl::String() : folder + u"/" + itemName + u".desktop";
}

} // namespace

void TAppFrame::AddToUserStartup(const rtl::String& ItemName, const rtl::String& CMD)
{
    try {
        const rtl::String path = AutostartEntryPath(ItemName);
        const std::vector<rtl::String> arguments = SplitCommandLine(CMD);
        // These tests come before any change on disk: a blank CMD gives no arguments and "" gives
        // an empty program, and neither creates the folder.
        if (path.empty() || arguments.empty() || arguments[0].empty()) return;
        // The name is escaped so that a line break in it cannot start a new key. DesktopEntryExec
        // returns its value already escaped, so it is inserted as it is.
        const std::string entry = "[Desktop Entry]\nType=Application\nName=" + DesktopEntryString(rtl::StringToUtf8(ItemName)) +
                                  "\nExec=" + DesktopEntryExec(arguments) + "\nTerminal=false\n";
        const rtl::String folder = rtl::ExtractFileDir(path);
        if (!rtl::DirectoryExists(folder) && !rtl::ForceDirectories(folder)) return;
        rtl::WriteFileAtomic(path, entry.data(), entry.size());
    } catch (...) {
        // Swallowed, as every failure of the start-up list.
    }
}

void TAppFrame::RemoveUserStartup(const rtl::String& ItemName)
{
    try {
        const rtl::String path = AutostartEntryPath(ItemName);
        // An empty path means that the name was refused or no autostart folder is known, so
        // nothing is deleted.
        if (!path.empty()) rtl::DeleteFile(path);
    } catch (...) {
    }
}

} // namespace foundation
