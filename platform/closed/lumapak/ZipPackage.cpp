// A zip container package on libzip. The member names are indexed once when the container is
// opened; a look-up goes through that index only, so the path a caller gives is never turned
// into a member name or a file name. Members are inflated straight into the caller's buffer,
// never beyond the size the central directory gives them and never above kMaxResourceBytes,
// and a member whose data does not come out as long as promised or fails its CRC reads as absent.

#include "platform/closed/lumapak/Packages.h"

#include <zip.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace closed {

namespace {

struct TMember {
    zip_uint64_t Index{};
    uint32_t Size{};
    bool Readable{}; // stored or deflated the way libzip reads, not encrypted, within the cap
};

struct TFolder {
    std::vector<std::string> Dirs, Files;
    std::set<std::string> Seen; // folded "d:"/"f:" + name, so each name is listed once
};

bool nameLess(const std::string& a, const std::string& b)
{
    const std::string fa = FoldName(a), fb = FoldName(b);
    return fa != fb ? fa < fb : a < b;
}

std::string joinParts(const std::vector<std::string>& parts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// The parts of a member name; false for names that would point outside the container on
// extraction ("/x", "../x", "a/./b", "C:x"), which this package never serves.
bool memberParts(const char* name, std::vector<std::string>& parts, bool& isFolder)
{
    parts.clear();
    std::string text = name;
    if (text.empty()) return false;
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text[0] == '/') return false;
    isFolder = text.back() == '/';
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        if (part == "." || part == "..") return false;
        if (!part.empty()) parts.push_back(std::move(part));
        at = end + 1;
    }
    if (parts.empty()) return false;
    if (parts[0].size() >= 2 && parts[0][1] == ':') return false; // a drive
    return true;
}

class TZipPackage final : public TPackage {
public:
    explicit TZipPackage(zip_t* archive) : m_zip(archive) {}
    ~TZipPackage() override { zip_discard(m_zip); }

    bool Index()
    {
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        if (count < 0 || count > kMaxZipEntries) return false;
        m_folders[""];
        std::vector<std::string> parts;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
            bool isFolder = false;
            if (!memberParts(st.name, parts, isFolder)) continue;
            addFolders(parts, isFolder ? parts.size() : parts.size() - 1);
            if (isFolder) continue;
            const std::string key = FoldName(joinParts(parts, parts.size()));
            if (m_members.count(key)) continue; // the first of equal names wins
            TMember member;
            member.Index = zip_uint64_t(i);
            const bool sized = (st.valid & ZIP_STAT_SIZE) && st.size <= kMaxResourceBytes;
            member.Size = sized ? uint32_t(st.size) : 0;
            const bool plain = !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE;
            const bool method = (st.valid & ZIP_STAT_COMP_METHOD) && zip_compression_method_supported(st.comp_method, 0);
            member.Readable = sized && plain && method;
            m_members.emplace(key, member);
            addName(FoldName(joinParts(parts, parts.size() - 1)), parts.back(), false);
        }
        for (auto& [key, folder] : m_folders) {
            std::sort(folder.Dirs.begin(), folder.Dirs.end(), nameLess);
            std::sort(folder.Files.begin(), folder.Files.end(), nameLess);
        }
        return true;
    }

    std::optional<uint32_t> Size(const std::vector<std::string>& parts) override
    {
        const TMember* member = find(parts);
        if (!member) return std::nullopt;
        return member->Size;
    }

    TReadResult Read(const std::vector<std::string>& parts, uint8_t* buffer, uint32_t capacity, uint32_t& size) override
    {
        size = 0;
        const TMember* member = find(parts);
        if (!member) return TReadResult::Absent;
        if (member->Size > capacity) {
            size = member->Size;
            return TReadResult::TooSmall;
        }
        std::lock_guard<std::mutex> guard(m_lock); // an archive serves one reader at a time
        zip_file_t* file = zip_fopen_index(m_zip, member->Index, 0);
        if (!file) return TReadResult::Absent;
        zip_uint64_t done = 0;
        bool ok = true;
        while (ok && done < member->Size) {
            const zip_int64_t n = zip_fread(file, buffer + done, member->Size - done);
            if (n <= 0) ok = false;
            else done += zip_uint64_t(n);
        }
        // One more read reaches the end of the member, where libzip checks its CRC.
        uint8_t extra;
        if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
        zip_fclose(file);
        if (!ok) return TReadResult::Absent;
        size = member->Size;
        return TReadResult::Ok;
    }

    bool List(const std::vector<std::string>& folder, std::vector<std::string>& dirs, std::vector<std::string>& files) override
    {
        const auto it = m_folders.find(FoldName(joinParts(folder, folder.size())));
        if (it == m_folders.end()) return false;
        dirs = it->second.Dirs;
        files = it->second.Files;
        return true;
    }

private:
    const TMember* find(const std::vector<std::string>& parts) const
    {
        const auto it = m_members.find(FoldName(joinParts(parts, parts.size())));
        return it == m_members.end() || !it->second.Readable ? nullptr : &it->second;
    }

    void addName(const std::string& folderKey, const std::string& name, bool isFolder)
    {
        TFolder& folder = m_folders[folderKey];
        if (!folder.Seen.insert((isFolder ? "d:" : "f:") + FoldName(name)).second) return;
        (isFolder ? folder.Dirs : folder.Files).push_back(name);
    }

    // Makes the folders of the first `count` parts known, each listed in its parent.
    void addFolders(const std::vector<std::string>& parts, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            addName(FoldName(joinParts(parts, i)), parts[i], true);
            m_folders[FoldName(joinParts(parts, i + 1))];
        }
    }

    zip_t* m_zip;
    std::mutex m_lock;
    std::unordered_map<std::string, TMember> m_members; // by folded path
    std::unordered_map<std::string, TFolder> m_folders; // by folded path, "" = the root
};

std::unique_ptr<TPackage> indexed(zip_t* archive)
{
    if (!archive) return nullptr;
    auto package = std::make_unique<TZipPackage>(archive);
    if (!package->Index()) return nullptr;
    return package;
}

} // namespace

std::unique_ptr<TPackage> OpenZipPackage(const std::string& file)
{
    int error = 0;
    return indexed(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
}

std::unique_ptr<TPackage> OpenZipPackage(const uint8_t* data, size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (source && !archive) zip_source_free(source);
    zip_error_fini(&error);
    return indexed(archive);
}

} // namespace closed
