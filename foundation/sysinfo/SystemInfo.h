#pragma once
// The product's common system routines, answered with the facts of the running Linux system: the
// OS name and version (os-release and the kernel), 64-bit, the temporary folder, the user name,
// folder sizes, GUID texts, a few text helpers, and opening a web address in the browser.

#include "platform/rtl/String.h"
#include "platform/rtl/StringList.h"

#include <cstdint>

namespace foundation {

struct TOSVersion {
    uint32_t Major = 0, Minor = 0, Build = 0;
};

// The system's name: PRETTY_NAME of os-release (/etc/os-release, else /usr/lib/os-release), else
// NAME and VERSION_ID, else the kernel's name. UseRealVersion changes nothing here: Linux has no
// compatibility layer that lies about the version.
rtl::String GetOSName(bool UseRealVersion);
// The name that an os-release text gives (empty when it gives none).
rtl::String OSNameFromOsRelease(std::string_view osRelease);

// The kernel's version numbers ("6.1.0-18-amd64" gives 6, 1, 0), read once.
TOSVersion GetRealOSVersion();
TOSVersion ParseKernelRelease(std::string_view release);

// Whether the machine is 64-bit (the kernel's machine name), asked once.
bool IsWin64();

// The temporary folder with a trailing delimiter, one nobody else can write to: $TMPDIR when it
// is this user's own folder that others cannot write to, else this user's own 0700 folder in it
// (or in /tmp) - rtl::GetPrivateTempDir. So fixed file names in it cannot be taken first or
// planted by another user, also when $TMPDIR is a shared folder such as /tmp.
rtl::String GetTempFolder();

// The name of the user the process runs as; empty when it cannot be found.
rtl::String GetLoginUserName();

// The total size of the files matching `pathOrMask` (a file, a folder, or a folder and a mask such
// as "/x/*.log"), with the files of matching sub-folders (names not beginning with ".") added.
// Links are not followed.
int64_t GetFolderSize(rtl::StringView pathOrMask);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) from the system's random source; empty
// when it cannot be read.
rtl::String NewGuidString();

// Text helpers. SplitString gives a new list (the caller frees it) with every piece between
// separators, the last possibly empty.
rtl::TStringList* SplitString(rtl::StringView text, rtl::Char separator);
// 1-based position of the N-th occurrence of `c` counted from the end; 0 when there are fewer.
int RPosChar(rtl::StringView text, rtl::Char c, int n);
// With c != 0 the text before the first c (empty when none), with c == 0 the first n characters.
rtl::String LeftStrBefore(rtl::StringView text, int n, rtl::Char c);
// With c != 0 the text after the last c (the whole text when none), with c == 0 the last n.
rtl::String RightStrAfterLast(rtl::StringView text, int n, rtl::Char c);

// Opens a web address in the user's browser (xdg-open, started without a shell). Only "http://"
// and "https://" addresses are passed on. Returns a value above 32 when the browser was started,
// 2 (file not found) when it could not be, and 31 (no association) for other addresses.
int OpenUrl(rtl::StringView address);

} // namespace foundation
