// A folder package: files of a folder tree, found part by part without regard to letter case.
// Every path is resolved to its real path and must stay inside the package's real folder, so
// neither ".." (already refused by the parser) nor a link can lead outside.

#include "platform/closed/lumapak/Packages.h"

#include "platform/rtl/PathSpelling.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace closed {

namespace {

std::optional<std::string> realPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::string out = real;
    std::free(real);
    return out;
}

bool nameLess(const std::string& a, const std::string& b)
{
    const std::string fa = FoldName(a), fb = FoldName(b);
    return fa != fb ? fa < fb : a < b;
}

class TFolderPackage final : public TPackage {
public:
    explicit TFolderPackage(std::string root) : m_root(std::move(root)) {}

    std::optional<uint32_t> Size(const std::vector<std::string>& parts) override
    {
        const std::optional<std::string> path = resolve(parts);
        struct stat st;
        if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        if (st.st_size < 0 || uint64_t(st.st_size) > kMaxResourceBytes) return std::nullopt;
        return uint32_t(st.st_size);
    }

    TReadResult Read(const std::vector<std::string>& parts, uint8_t* buffer, uint32_t capacity, uint32_t& size) override
    {
        size = 0;
        const std::optional<std::string> path = resolve(parts);
        if (!path) return TReadResult::Absent;
        // The real path has no links left; one put in its place since refuses to open.
        const int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return TReadResult::Absent;
        TReadResult result = TReadResult::Absent;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && uint64_t(st.st_size) <= kMaxResourceBytes) {
            const uint32_t want = uint32_t(st.st_size);
            if (want > capacity) {
                size = want;
                result = TReadResult::TooSmall;
            } else {
                uint32_t done = 0;
                while (done < want) {
                    const ssize_t n = ::read(fd, buffer + done, want - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    done += uint32_t(n);
                }
                if (done == want) {
                    size = want;
                    result = TReadResult::Ok;
                }
            }
        }
        ::close(fd);
        return result;
    }

    bool List(const std::vector<std::string>& folder, std::vector<std::string>& dirs, std::vector<std::string>& files) override
    {
        dirs.clear();
        files.clear();
        const std::optional<std::string> path = resolve(folder);
        if (!path) return false;
        DIR* dir = ::opendir(path->c_str());
        if (!dir) return false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string entryPath = *path + "/" + name;
            struct stat st;
            if (::lstat(entryPath.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                const std::optional<std::string> real = realPath(entryPath);
                if (!real || !inside(*real) || ::stat(real->c_str(), &st) != 0) continue;
            }
            if (S_ISDIR(st.st_mode)) dirs.push_back(name);
            else if (S_ISREG(st.st_mode)) files.push_back(name);
        }
        ::closedir(dir);
        std::sort(dirs.begin(), dirs.end(), nameLess);
        std::sort(files.begin(), files.end(), nameLess);
        return true;
    }

private:
    bool inside(const std::string& real) const
    {
        return real == m_root || (real.size() > m_root.size() && real.compare(0, m_root.size(), m_root) == 0 &&
                                  (m_root.back() == '/' || real[m_root.size()] == '/'));
    }

    // The real path of the parts inside the package, or nothing when a part is missing or the
    // path leads outside the package.
    std::optional<std::string> resolve(const std::vector<std::string>& parts) const
    {
        // One lstat a part; only a link costs a real-path look-up (and must stay inside).
        std::string path = m_root;
        for (const std::string& part : parts) {
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return std::nullopt;
            std::string next = path + (path.back() == '/' ? "" : "/") + part;
            struct stat st;
            if (::lstat(next.c_str(), &st) != 0) {
                const std::string found = rtl::FindNameNoCaseUtf8(path, part);
                if (found.empty()) return std::nullopt;
                next = path + (path.back() == '/' ? "" : "/") + found;
                if (::lstat(next.c_str(), &st) != 0) return std::nullopt;
            }
            if (S_ISLNK(st.st_mode)) {
                const std::optional<std::string> real = realPath(next);
                if (!real || !inside(*real)) return std::nullopt;
                next = *real;
            }
            path = std::move(next);
        }
        return path;
    }

    std::string m_root; // real path of the package folder
};

} // namespace

std::unique_ptr<TPackage> OpenFolderPackage(const std::string& folder)
{
    const std::optional<std::string> root = realPath(folder);
    struct stat st;
    if (!root || ::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    return std::make_unique<TFolderPackage>(*root);
}

} // namespace closed
