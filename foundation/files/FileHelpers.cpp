/*
 * Lists and deletes folder trees and creates private folders and files, using POSIX calls and
 * std::filesystem on paths converted by ToSysPath. ListFolderFiles parses the filter once and
 * passes it down the recursion of listFolder. CreatePrivateWorkFolder draws names from
 * RandomAlphaNumString and lets mkdir itself decide whether a name is free, as CreatePrivateFile
 * does with open. Failures are reported through the result or by adding nothing to the list.
 */
#include "foundation/files/FileHelpers.h"

#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

using rtl::String;

// Turns "*.PNG|.jpg" into ".png" and ".jpg". A piece made only of stars becomes an empty
// extension, which matches files that have none.
std::vector<String> filterExtensions(const String& filter)
{
    std::vector<String> result;
    if (filter.empty()) return result;
    for (String piece : rtl::SplitString(rtl::AnsiLowerCase(filter), u"|")) {
        size_t first = piece.find_first_not_of(u'*');
        result.push_back(first == String::npos ? String() : piece.substr(first));
    }
    return result;
}

bool passesFilter(const String& fileName, const std::vector<String>& extensions)
{
    if (extensions.empty()) return true;
    // Only the last extension counts: "a.tar.gz" is compared as ".gz".
    const String ext = rtl::AnsiLowerCase(rtl::ExtractFileExt(fileName));
    for (const String& e : extensions)
        if (e == ext) return true;
    return false;
}

void listFolder(const String& path, rtl::TStrings& list, int kind, const std::vector<String>& extensions,
                bool recurse, bool skipVcs)
{
    // Dropping the delimiter leaves the root as an empty text, so opendir needs "/" while the
    // entries still come out as "/name" and not "//name".
    const String folder = rtl::ExcludeTrailingPathDelimiter(path);
    DIR* dir = ::opendir(rtl::ToSysPath(folder.empty() ? String(u"/") : folder).c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        const String name = rtl::Utf8ToString(raw);
        const String full = folder + rtl::PathDelim + name;

        struct stat linkInfo {};
        // lstat describes the link itself, which the test for links needs. An entry that vanished
        // since readdir is skipped.
        if (::lstat(rtl::ToSysPath(full).c_str(), &linkInfo) != 0) continue;
        bool isLink = S_ISLNK(linkInfo.st_mode);
        bool isFolder = S_ISDIR(linkInfo.st_mode);
        if (isLink) {
            struct stat target {};
            // A link whose target is missing fails here and is handled as a file.
            isFolder = ::stat(rtl::ToSysPath(full).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        }

        if (isFolder) {
            if (skipVcs && (name == u".svn" || name == u".git")) continue;
            if (kind == lfFolders) list.Add(full);
            else if (kind == lfFilesAndFolders) list.Add(full + rtl::PathDelim);
            // Passing true skips version-control folders at each level below the top. This
            // folder's handle stays open meanwhile, one per level.
            if (recurse && !isLink) listFolder(full, list, kind, extensions, recurse, true);
        } else if ((kind == lfFiles || kind == lfFilesAndFolders) && passesFilter(name, extensions)) {
            list.Add(full);
        }
    }
    ::closedir(dir);
}

std::mt19937& clockSeededGenerator(std::mt19937& generator)
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // Folds the upper half of the clock value into the lower one, because the generator uses only
    // 32 bits of the seed.
    generator.seed(static_cast<std::mt19937::result_type>(ticks ^ (ticks >> 32)));
    return generator;
}

} // namespace

void ListFolderFiles(const rtl::String& Path, rtl::TStrings& List, int Kind, const rtl::String& Filter,
                     bool Recurse, bool SkipVcs)
{
    listFolder(Path, List, Kind, filterExtensions(Filter), Recurse, SkipVcs);
}

bool DeleteFolderTree(const rtl::String& Path)
{
    const std::string path = rtl::ToSysPath(rtl::ExcludeTrailingPathDelimiter(Path));
    // Also refuses "/", which is empty once its delimiter is dropped.
    if (path.empty()) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    std::error_code ec;
    std::filesystem::remove_all(path, ec); // removes links themselves, never their targets
    return !ec && ::lstat(path.c_str(), &info) != 0;
}

rtl::String RandomAlphaNumString(int Count, bool DigitFirst)
{
    std::mt19937 generator;
    clockSeededGenerator(generator);
    std::uniform_int_distribution<int> draw(0, 125);
    String result;
    // Draws that are no letter or digit are thrown away, which keeps the 62 allowed characters
    // equally likely. A digit in first place is dropped too unless DigitFirst is set. A Count of 0
    // or less gives an empty text.
    while (int(result.size()) < Count) {
        const int code = draw(generator);
        const bool digit = code >= '0' && code <= '9';
        const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        if ((digit && (DigitFirst || !result.empty())) || letter) result.push_back(rtl::Char(code));
    }
    return result;
}

rtl::String CreatePrivateWorkFolder(const rtl::String& Parent, const rtl::String& Prefix)
{
    const String parent = rtl::ExcludeTrailingPathDelimiter(Parent);
    if (!parent.empty() && !rtl::DirectoryExists(parent) && !rtl::ForceDirectories(parent)) return {};
    // Names come from the clock, so a taken name is retried a bounded number of times.
    constexpr int maxAttempts = 100;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const String path = parent + rtl::PathDelim + Prefix + RandomAlphaNumString(8, true);
        const std::string sys = rtl::ToSysPath(path);
        // mkdir never follows a link in its last component: a planted link gives EEXIST.
        if (::mkdir(sys.c_str(), 0700) == 0) {
            ::chmod(sys.c_str(), 0700); // exactly owner-only, whatever the umask did
            return path;
        }
        // Only a taken name is worth another try; a missing permission, for example, would not be
        // cured by a new name.
        if (errno != EEXIST) return {};
    }
    return {};
}

bool CreatePrivateFile(const rtl::String& Path)
{
    // O_CREAT with O_EXCL makes the test for the name and the creation one step, so nothing can
    // slip in between. The umask can only take bits away from 0600.
    const int fd = ::open(rtl::ToSysPath(Path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace foundation
