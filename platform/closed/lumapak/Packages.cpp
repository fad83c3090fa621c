/*
 * Turns the UTF-16 paths of the library's callers into package look-ups and answers in the
 * callers' buffers and strings. Register and Unregister derive the same two things from a path: a
 * folded name, the map key, and a folded stem, which tells apart packages that share a name. Data
 * and Enum parse a resource path, fetch the package through find and work on it after the map's
 * lock is released.
 */
#include "platform/closed/lumapak/Packages.h"

#include "platform/closed/lumapak/LumapakApi.h"
#include "platform/rtl/PathSpelling.h"
#include "platform/rtl/String.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace closed {

namespace {

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without the extension of its file name.
std::string stemOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/skin" stays whole, while
    // "/a.b/skin.zip" gives "/a.b/skin".
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    // With a null buffer getcwd allocates the result itself, hence the free, which also accepts
    // null.
    char* cwd = ::getcwd(nullptr, 0);
    std::string out = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return out;
}

std::string utf8Path(const std::u16string& path)
{
    // Backslashes must go first, since the helpers above split at "/" only.
    std::u16string p = path;
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    return rtl::StringToUtf8(p);
}

void appendListing(std::u16string& out, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (name.find('|') != std::string::npos) continue; // a listing cannot hold it
        out += rtl::Utf8ToString(name);
        out += kListingSeparator;
    }
}

} // namespace

std::string FoldName(const std::string& name)
{
    std::string out = name;
    // Bytes of multi-byte UTF-8 characters lie outside A to Z, so they pass unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

bool ParseResourcePath(const std::u16string& path, TResourcePath& out)
{
    out = {};
    if (path.size() < 2 || path[0] != u':' || !isSeparator(path[1])) return false;
    std::vector<std::u16string> parts;
    std::u16string part;
    // The index runs one past the end so that the last part is flushed too: ":/Skin//img\a.png"
    // gives package "Skin" and parts "img", "a.png".
    for (size_t i = 2; i <= path.size(); ++i) {
        if (i == path.size() || isSeparator(path[i])) {
            if (part == u"." || part == u"..") return false;
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    if (parts.empty()) return false;
    out.Package = rtl::StringToUtf8(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) out.Parts.push_back(rtl::StringToUtf8(parts[i]));
    return true;
}

// --- TPackageRegistry ---------------------------------------------------------------------------

void TPackageRegistry::Register(const std::u16string& packagePath)
{
    const std::string given = absolute(utf8Path(packagePath));
    const std::string name = FoldName(stemOf(fileNameOf(given)));
    // A file name such as ".zip" has an empty stem and registers nothing.
    if (name.empty()) return;

    std::unique_ptr<TPackage> package;
    const std::string file = rtl::ExistingPathSpellingUtf8(given);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) package = OpenZipPackage(file);
    // Also reached when the file exists but does not open as a zip container.
    if (!package) {
        const std::string folder = rtl::ExistingPathSpellingUtf8(stemOf(given));
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) package = OpenFolderPackage(folder);
    }
    if (!package) return;

    // Locked only now, so opening a large container does not hold up look-ups.
    std::lock_guard<std::mutex> guard(m_lock);
    // A replaced package lives on until the calls still holding its pointer finish.
    m_packages[name] = Entry{std::shared_ptr<TPackage>(std::move(package)), FoldName(stemOf(given))};
}

void TPackageRegistry::Unregister(const std::u16string& packagePath)
{
    const std::string given = absolute(utf8Path(packagePath));
    const std::string name = FoldName(stemOf(fileNameOf(given)));
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_packages.find(name);
    // After "/a/main.zip" and then "/b/main.zip" are registered, unregistering the first finds the
    // second's stem and leaves it.
    if (it != m_packages.end() && it->second.Stem == FoldName(stemOf(given))) m_packages.erase(it);
}

std::shared_ptr<TPackage> TPackageRegistry::find(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_packages.find(FoldName(name));
    return it == m_packages.end() ? nullptr : it->second.Package;
}

void TPackageRegistry::Data(const std::u16string& resourcePath, void* buffer, uint32_t* size)
{
    if (!size) return; // without a capacity nothing can be copied safely, and there is nowhere to answer
    TResourcePath path;
    std::shared_ptr<TPackage> package = ParseResourcePath(resourcePath, path) ? find(path.Package) : nullptr;
    // ":/Main" alone names no file, so it has size 0 here, though Enum lists it as the root.
    if (!package || path.Parts.empty()) {
        *size = 0;
        return;
    }
    if (!buffer) {
        *size = package->Size(path.Parts).value_or(0);
        return;
    }
    uint32_t actual = 0;
    // *size is still the capacity here: with 10 for a file of 25 bytes, nothing is copied and
    // *size becomes 25.
    const TReadResult result = package->Read(path.Parts, static_cast<uint8_t*>(buffer), *size, actual);
    *size = result == TReadResult::Absent ? 0 : actual;
}

void TPackageRegistry::Enum(const std::u16string& folderPath, std::u16string& dirs, std::u16string& files)
{
    dirs.clear();
    files.clear();
    TResourcePath path;
    std::shared_ptr<TPackage> package = ParseResourcePath(folderPath, path) ? find(path.Package) : nullptr;
    std::vector<std::string> dirNames, fileNames;
    if (!package || !package->List(path.Parts, dirNames, fileNames)) return;
    appendListing(dirs, dirNames);
    appendListing(files, fileNames);
}

} // namespace closed
