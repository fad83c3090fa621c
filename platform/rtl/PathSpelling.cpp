/*
 * Finds how a path is really spelled on disk when the letter case given may differ. The path is
 * walked part by part, each looked up in the folder spelled out so far, so a corrected parent is
 * what the next lookup opens.
 */
#include "platform/rtl/PathSpelling.h"

#include <dirent.h>
#include <sys/stat.h>

namespace rtl {

namespace {

// Folds ASCII letters only; the bytes of other UTF-8 characters must match exactly.
char foldLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool sameNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (foldLower(a[i]) != foldLower(b[i])) return false;
    return i == a.size() && b[i] == 0;
}

bool exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string FindNameNoCaseUtf8(const std::string& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return {};
    const std::string base = folder.empty() ? std::string(".") : folder;
    const std::string joined = base.back() == '/' ? base + name : base + "/" + name;
    if (exists(joined)) return name;
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        if (!sameNoCase(name, entry->d_name)) continue;
        // readdir gives no fixed order, so the lowest name in byte order wins: "README" before
        // "Readme".
        if (best.empty() || best.compare(entry->d_name) > 0) best = entry->d_name;
    }
    ::closedir(dir);
    return best;
}

std::string ExistingPathSpellingUtf8(const std::string& path)
{
    std::string out;
    size_t at = 0;
    if (!path.empty() && path[0] == '/') {
        out = "/";
        at = 1;
    }
    // The bound includes the end so that "a/" gets a last, empty part and keeps its slash.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        const bool last = end == path.size();
        if (!part.empty() && part != "." && part != "..") {
            const std::string found = FindNameNoCaseUtf8(out, part);
            // From the first part not found, the rest stays as given.
            if (found.empty()) return out + path.substr(at);
            out += found;
        } else {
            out += part;
        }
        if (last) break;
        out += '/';
        at = end + 1;
    }
    return out;
}

String ExistingPathSpelling(StringView path) { return Utf8ToString(ExistingPathSpellingUtf8(StringToUtf8(path))); }

} // namespace rtl
