#pragma once
// Where the product keeps its standard folders. The system's special folders (named by the
// shell's CSIDL numbers) are answered from the XDG base directories and a few settings of our
// own, each of which can be set by environment (see docs/settings.md, "Application folders"), so
// tests point every folder into a temporary tree. TAppFrame adds folder numbers of the product's
// own data files and the expansion of folder macros such as "%APPDATA%".

#include "platform/rtl/String.h"

#include <string>
#include <vector>

namespace foundation {

// The shell's folder numbers that the product uses.
enum : int {
    CSIDL_PROGRAMS = 0x0002,
    CSIDL_PERSONAL = 0x0005,
    CSIDL_FAVORITES = 0x0006,
    CSIDL_STARTUP = 0x0007,
    CSIDL_RECENT = 0x0008,
    CSIDL_SENDTO = 0x0009,
    CSIDL_STARTMENU = 0x000b,
    CSIDL_MYMUSIC = 0x000d,
    CSIDL_MYVIDEO = 0x000e,
    CSIDL_DESKTOPDIRECTORY = 0x0010,
    CSIDL_NETHOOD = 0x0013,
    CSIDL_FONTS = 0x0014,
    CSIDL_TEMPLATES = 0x0015,
    CSIDL_COMMON_STARTMENU = 0x0016,
    CSIDL_COMMON_PROGRAMS = 0x0017,
    CSIDL_COMMON_STARTUP = 0x0018,
    CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019,
    CSIDL_APPDATA = 0x001a,
    CSIDL_PRINTHOOD = 0x001b,
    CSIDL_LOCAL_APPDATA = 0x001c,
    CSIDL_COMMON_FAVORITES = 0x001f,
    CSIDL_INTERNET_CACHE = 0x0020,
    CSIDL_COOKIES = 0x0021,
    CSIDL_HISTORY = 0x0022,
    CSIDL_COMMON_APPDATA = 0x0023,
    CSIDL_WINDOWS = 0x0024,
    CSIDL_SYSTEM = 0x0025,
    CSIDL_PROGRAM_FILES = 0x0026,
    CSIDL_MYPICTURES = 0x0027,
    CSIDL_PROFILE = 0x0028,
    CSIDL_SYSTEMX86 = 0x0029,
    CSIDL_PROGRAM_FILESX86 = 0x002a,
    CSIDL_PROGRAM_FILES_COMMON = 0x002b,
    CSIDL_PROGRAM_FILES_COMMONX86 = 0x002c,
    CSIDL_COMMON_TEMPLATES = 0x002d,
    CSIDL_COMMON_DOCUMENTS = 0x002e,
    CSIDL_COMMON_ADMINTOOLS = 0x002f,
    CSIDL_ADMINTOOLS = 0x0030,
    CSIDL_COMMON_MUSIC = 0x0035,
    CSIDL_COMMON_PICTURES = 0x0036,
    CSIDL_COMMON_VIDEO = 0x0037,
    CSIDL_RESOURCES = 0x0038,
    CSIDL_CDBURN_AREA = 0x003b,
};

// The folder the system keeps for a CSIDL number (not created, no trailing delimiter); empty for
// folders Linux has no counterpart of.
rtl::String ShellFolderPath(int csidl);

// The operating system's own folder (the "Windows folder") and its library folder ("system
// folder"): /usr and /usr/lib unless set by TSL_WINDOWS_DIR / TSL_SYSTEM_DIR.
rtl::String GetWindowsFolder();
rtl::String GetSystemFolder();

// The shell's path of a special folder; when it has 2 characters or fewer, the trimmed
// environment variable the product has always looked at ("APPDATA", "LOCALAPPDATA",
// "ProgramData", "ProgramFiles", "USERPROFILE", "CommonProgramFiles") is taken.
rtl::String GetSpecialFolder(int csidl);

class TAppFrame {
public:
    TAppFrame();

    rtl::String User_DataPath;  // the user's roaming application data
    rtl::String Local_DataPath; // the all-users application data
    rtl::String AppPath;        // the program's folder, with trailing delimiter

    // A folder by the product's own numbers: 0 the OS folder, 1 its library folder, 2 the
    // temporary folder (with trailing delimiter), 3..35, 291 and 311 special folders; others "".
    static rtl::String GetFolder(int ItemIndex);
    // An all-users folder by number (0..12); others "".
    static rtl::String GetCommonFolder(int Itemindex);
    // Expands the first folder macro found in FolderName (in the product's fixed macro order) and
    // gives the all-users form for the macros that have one (empty otherwise). Always True.
    static bool CheckFolderTran(rtl::String& FolderName, rtl::String& AllUsersFolder);
    // The roaming (False) or all-users (True) application-data folder when it exists, else "".
    static rtl::String GetAppDataFolderEx(bool Common);
    // The first folder of the roaming application-data path ("/home" for "/home/ann/.config").
    static rtl::String GetUsersRootFolder();

    // The user's start-up list is the desktop's autostart folder (CSIDL_STARTUP): ItemName gets
    // the entry "<ItemName>.desktop" there, written atomically, whose Exec line runs CMD (a
    // command line: the program, quoted when it holds blanks, then its arguments). Every failure
    // is swallowed; a name that is empty, holds "/" or starts with "." adds nothing.
    void AddToUserStartup(const rtl::String& ItemName, const rtl::String& CMD);
    // Removes that entry when it exists.
    void RemoveUserStartup(const rtl::String& ItemName);
};

// The arguments of a command line as the platform's program start reads them: the program up to
// the next quote (when it starts with one) or blank, then arguments split at blanks outside
// quotes, with 2n backslashes before a quote giving n and 2n+1 giving n and a literal quote.
std::vector<rtl::String> SplitCommandLine(const rtl::String& commandLine);
// The Exec value of a desktop entry that runs `arguments`: each quoted where the desktop-entry
// rules ask for it, "%" doubled, then the string escapes of the file format applied.
std::string DesktopEntryExec(const std::vector<rtl::String>& arguments);

} // namespace foundation
