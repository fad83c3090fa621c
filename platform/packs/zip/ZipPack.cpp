#include "platform/packs/zip/ZipPack.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <unistd.h>
#include <zip.h>

namespace packs {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string relative; // "/" separated, folders end with "/"
    fs::path path;
    bool folder;
};

bool matches(const std::vector<std::string>& masks, const std::string& name)
{
    if (masks.empty()) return true;
    for (const std::string& m : masks)
        if (m == "*.*" || m == "*" || ::fnmatch(m.c_str(), name.c_str(), 0) == 0) return true;
    return false;
}

// Lists the tree in name order. Links are not followed, so a link can neither pull files from
// outside the root into the archive nor make the walk loop.
void collect(const fs::path& folder, const std::string& prefix, const std::vector<std::string>& masks, bool recurse,
             const fs::path& skip, std::vector<Entry>& out, int depth)
{
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
    std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& item : items) {
        std::string name = item.path().filename().string();
        auto status = item.symlink_status(ec);
        if (ec) continue;
        if (fs::is_directory(status)) {
            if (!recurse || depth > 64) continue;
            out.push_back({prefix + name + "/", item.path(), true});
            collect(item.path(), prefix + name + "/", masks, recurse, skip, out, depth + 1);
        } else if (fs::is_regular_file(status) && matches(masks, name)) {
            if (fs::equivalent(item.path(), skip, ec)) continue; // never pack the archive into itself
            out.push_back({prefix + name, item.path(), false});
        }
    }
}

} // namespace

int TZipPack::Zip()
{
    m_lastError.clear();
    fs::path root = rtl::ToSysPath(rtl::ExcludeTrailingPathDelimiter(RootDir));
    fs::path target = rtl::ToSysPath(ZipName);
    if (RootDir.empty() || !fs::is_directory(root)) {
        m_lastError = u"The folder to pack does not exist: " + RootDir;
        return -1;
    }
    std::vector<std::string> masks;
    for (const rtl::String& m : FilesList) masks.push_back(rtl::StringToUtf8(m));

    std::vector<Entry> entries;
    collect(root, "", masks, Recurse, target, entries, 0);
    int files = int(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.folder; }));
    if (files == 0) return 0;

    // Write beside the target and rename at the end, so a failure leaves no half archive.
    std::string temp = target.string() + ".part";
    int error = 0;
    zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        m_lastError = rtl::S(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return -1;
    }
    std::string password = rtl::StringToUtf8(Password);
    int level = std::clamp(PackLevel, 0, 9);
    auto fail = [&](const char* what) {
        m_lastError = rtl::S(std::string(what) + ": " + zip_strerror(archive));
        zip_discard(archive);
        ::unlink(temp.c_str());
        return -1;
    };
    for (const Entry& e : entries) {
        if (e.folder) {
            if (AddDirNames && zip_dir_add(archive, e.relative.c_str(), ZIP_FL_ENC_UTF_8) < 0) return fail("folder entry");
            continue;
        }
        zip_source_t* source = zip_source_file(archive, e.path.c_str(), 0, 0);
        if (!source) return fail("open file");
        zip_int64_t index = zip_file_add(archive, e.relative.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return fail("add file");
        }
        zip_uint64_t i = zip_uint64_t(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, zip_uint32_t(level)) < 0) return fail("compression");
        if (!password.empty() && zip_file_set_encryption(archive, i, ZIP_EM_TRAD_PKWARE, password.c_str()) < 0)
            return fail("encryption");
    }
    if (zip_close(archive) < 0) return fail("write archive");
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        ::unlink(temp.c_str());
        m_lastError = rtl::S(ec.message());
        return -1;
    }
    return files;
}

} // namespace packs
