/*
 * Answers questions about the running system from os-release, uname, the password database and the
 * file tree, and adds a few text helpers and a browser launcher. The functions do not depend on
 * each other's order of calls. The OS name, kernel version and 64-bit answer are worked out on
 * first use and kept in function statics, so later changes are not seen. Failures show in the
 * return value, as an empty string, zero or a code.
 */
#include "foundation/sysinfo/SystemInfo.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/process/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>


namespace foundation {

namespace {

// A missing file and an empty one both give "", which lets the caller try the next path. The 64
// KiB cut limits what is parsed, not what is read.
std::string readSmallFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str().substr(0, 65536);
}

// os-release values may be quoted with " or ' and use backslash escapes.
std::string osReleaseValue(std::string_view text, std::string_view key)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // The key must start the line and be followed directly by '=', so asking for NAME does not
        // hit PRETTY_NAME. The first matching line wins, even when its value is empty.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            // Carriage returns and blanks at the line's end go before the quote is looked at;
            // blanks inside the quotes stay.
            std::string_view v = line.substr(key.size() + 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
            std::string out;
            char quote = 0;
            if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
                quote = v.front();
                v.remove_prefix(1);
            }
            for (size_t i = 0; i < v.size(); ++i) {
                // An escaped quote never reaches this test, because the step below consumes it
                // together with its backslash: "a \"b\" c" in quotes gives a "b" c. Text after the
                // closing quote is dropped.
                if (quote && v[i] == quote) break;
                if (v[i] == '\\' && i + 1 < v.size()) ++i;
                out.push_back(v[i]);
            }
            return out;
        }
    }
    return {};
}

} // namespace

rtl::String OSNameFromOsRelease(std::string_view osRelease)
{
    std::string name = osReleaseValue(osRelease, "PRETTY_NAME");
    // NAME=Foo with VERSION_ID=12 gives "Foo 12"; a VERSION_ID without a NAME gives nothing.
    if (name.empty()) {
        name = osReleaseValue(osRelease, "NAME");
        std::string version = osReleaseValue(osRelease, "VERSION_ID");
        if (!name.empty() && !version.empty()) name += " " + version;
    }
    return rtl::Utf8ToString(name);
}

rtl::String GetOSName(bool UseRealVersion)
{
    static const rtl::String name = [] {
        std::string text = readSmallFile("/etc/os-release");
        // The second file is tried only when the first yields no text, not when it merely lacks a
        // name; that case goes on to uname.
        if (text.empty()) text = readSmallFile("/usr/lib/os-release");
        rtl::String n = OSNameFromOsRelease(text);
        if (n.empty()) {
            struct utsname u;
            if (::uname(&u) == 0) n = rtl::Utf8ToString(u.sysname);
        }
        return n;
    }();
    return name;
}

TOSVersion ParseKernelRelease(std::string_view release)
{
    // Parts that are not reached stay 0: "5.15-rc1" gives 5, 15, 0, since the '-' ends the scan.
    TOSVersion v;
    uint32_t* parts[] = {&v.Major, &v.Minor, &v.Build};
    size_t i = 0;
    for (uint32_t* part : parts) {
        if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
        // The 64-bit sum cannot overflow, as the loop stops once it reaches the 32-bit limit, and
        // the result is clamped to that limit. Digits left over then fail the '.' test, so later
        // parts stay 0.
        uint64_t n = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9' && n < 0xFFFFFFFFu) n = n * 10 + uint64_t(release[i++] - '0');
        *part = uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
        if (i >= release.size() || release[i] != '.') break;
        ++i;
    }
    return v;
}

TOSVersion GetRealOSVersion()
{
    static const TOSVersion version = [] {
        struct utsname u;
        return ::uname(&u) == 0 ? ParseKernelRelease(u.release) : TOSVersion{};
    }();
    return version;
}

bool IsWin64()
{
    static const bool is64 = [] {
        struct utsname u;
        if (::uname(&u) != 0) return false;
        std::string_view m = u.machine;
        // Names such as "x86_64" and "aarch64" contain "64"; s390x is a 64-bit machine whose name
        // does not. This is the kernel's answer, not the word size of this program.
        return m.find("64") != std::string_view::npos || m == "s390x";
    }();
    return is64;
}

rtl::String GetTempFolder() { return rtl::GetPrivateTempDir(); }

rtl::String GetLoginUserName()
{
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    // The effective user counts. A zero return with a null result means there is no such entry,
    // and an entry too big for the buffer is an error; both fall through to the environment. The
    // name points into the local buffer, so it is converted before returning.
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
        return rtl::Utf8ToString(result->pw_name);
    const char* env = std::getenv("USER");
    if (!env || !*env) env = std::getenv("LOGNAME");
    return env ? rtl::Utf8ToString(env) : rtl::String();
}

namespace {

int64_t sizeOfMatches(const std::string& folder, const std::string& mask, int depth)
{
    // Each level keeps its directory open while it descends, so this also bounds the open
    // descriptors.
    if (depth > 64) return 0;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    int64_t total = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The mask applies to files and folders alike: "*.log" enters a folder "old.log" but not
        // "old". Without FNM_PERIOD, "*" also matches names with a leading dot, so hidden files
        // are counted while hidden folders are not entered below.
        if (::fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
        std::string path = folder + "/" + name;
        struct stat st;
        // lstat reports a link as a link, which is neither file nor folder here, so it adds
        // nothing and cannot lead into a cycle. An entry that vanished meanwhile is skipped.
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) total += st.st_size;
        else if (S_ISDIR(st.st_mode) && name[0] != '.') total += sizeOfMatches(path, "*", depth + 1);
    }
    ::closedir(dir);
    return total;
}

} // namespace

int64_t GetFolderSize(rtl::StringView pathOrMask)
{
    std::string path = rtl::ToSysPath(rtl::ExcludeTrailingPathDelimiter(pathOrMask));
    struct stat st;
    // An existing path is taken literally before it is tried as a mask, so a file whose name
    // contains "*" is measured itself.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return st.st_size;
        if (S_ISDIR(st.st_mode)) return sizeOfMatches(path, "*", 0);
        return 0;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
    // To fnmatch the dot is literal, so without this a name like "README" would be missed.
    if (mask == "*.*") mask = "*"; // the "every entry" mask of the product's data files
    return sizeOfMatches(folder.empty() && slash == 0 ? "/" : folder, mask, 0);
}

rtl::String NewGuidString()
{
    uint8_t b[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there.
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += size_t(n);
    }
    b[6] = uint8_t((b[6] & 0x0F) | 0x40); // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80); // variant 1
    static const char digits[] = "0123456789ABCDEF";
    rtl::String s = u"{";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 make groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) s += u'-';
        s += rtl::Char(digits[b[i] >> 4]);
        s += rtl::Char(digits[b[i] & 15]);
    }
    return s + u"}";
}

rtl::TStringList* SplitString(rtl::StringView text, rtl::Char separator)
{
    auto* list = new rtl::TStringList;
    size_t start = 0;
    // The loop runs one step past the text so that the end closes the last piece. "a;;b" gives
    // "a", "", "b", and an empty text gives one empty piece.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            list->Add(rtl::String(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return list;
}

int RPosChar(rtl::StringView text, rtl::Char c, int n)
{
    // In "a/b/c" the second '/' from the end is at index 1, so the result is 2. An n of 0 or less
    // acts like 1.
    for (size_t i = text.size(); i-- > 0;)
        if (text[i] == c && --n <= 0) return int(i + 1);
    return 0;
}

rtl::String LeftStrBefore(rtl::StringView text, int n, rtl::Char c)
{
    if (c == 0) return rtl::String(text.substr(0, size_t(std::max(n, 0))));
    size_t at = text.find(c);
    return at == rtl::StringView::npos ? rtl::String() : rtl::String(text.substr(0, at));
}

rtl::String RightStrAfterLast(rtl::StringView text, int n, rtl::Char c)
{
    if (c == 0) {
        // The count is held between 0 and the text's length; otherwise the subtraction below would
        // wrap around.
        size_t count = std::min(text.size(), size_t(std::max(n, 0)));
        return rtl::String(text.substr(text.size() - count));
    }
    size_t at = text.rfind(c);
    return at == rtl::StringView::npos ? rtl::String(text) : rtl::String(text.substr(at + 1));
}

int OpenUrl(rtl::StringView address)
{
    // An accepted address starts with its scheme, so xdg-open cannot take it for an option.
    if (!rtl::StartsText(u"http://", address) && !rtl::StartsText(u"https://", address)) return 31;
    // The opener may live as long as the browser; it gets a session of its own and none of our
    // descriptors, and is reaped in the background so the caller does not wait.
    win::TStartOptions options;
    options.searchPath = true;
    options.newSession = true;
    const pid_t pid = win::StartProcess({"xdg-open", rtl::StringToUtf8(address)}, options);
    if (pid <= 0) return 2;
    win::ReapInBackground(pid);
    // This says only that xdg-open was started; if it fails later, the caller is not told.
    return 42;
}

} // namespace foundation
