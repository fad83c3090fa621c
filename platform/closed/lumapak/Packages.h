#pragma once
// The packages behind "lumapak.dll": a folder, or a zip container read with libzip, whose
// members are read into the caller's buffer on demand and never extracted to disk.
//
// Every path inside a package comes from outside text (skin files name their pictures), so no
// lookup can leave the package: "." and ".." parts are refused, a folder package follows links
// only while their target stays inside the package folder, and zip members are found by name in
// an index made when the container is opened (members with hostile names such as "../x" or
// "/etc/x" are left out of it). Names compare without regard to ASCII letter case; files are
// opened by their real spelling.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace closed {

// Caps on what a package may make us allocate.
inline constexpr uint32_t kMaxResourceBytes = 64u << 20; // a larger member reads as absent
inline constexpr int64_t kMaxZipEntries = 200000;         // a container with more is refused

// A resource path split into its package name and the parts of the path inside the package.
struct TResourcePath {
    std::string Package;            // UTF-8, as written
    std::vector<std::string> Parts; // UTF-8, no empty, "." or ".." parts
};

// ":/" + package + "/" + path, with "/" or "\" between parts (repeated separators count as
// one). False for any other form, an empty package name, or a "." or ".." part.
bool ParseResourcePath(const std::u16string& path, TResourcePath& out);

// ASCII letters folded to lower case; the key under which names compare.
std::string FoldName(const std::string& name);

enum class TReadResult { Ok, Absent, TooSmall };

class TPackage {
public:
    virtual ~TPackage() = default;
    // The size of a file inside the package; nothing when absent (or above kMaxResourceBytes).
    virtual std::optional<uint32_t> Size(const std::vector<std::string>& parts) = 0;
    // Copies the file into buffer when it fits `capacity`; `size` receives its size (for
    // TooSmall too). Absent also covers a read that failed or came out shorter than promised.
    virtual TReadResult Read(const std::vector<std::string>& parts, uint8_t* buffer, uint32_t capacity, uint32_t& size) = 0;
    // The names of the sub-folders and files of a folder (no parts: the package's root), each
    // list in name order. False when there is no such folder.
    virtual bool List(const std::vector<std::string>& folder, std::vector<std::string>& dirs,
                      std::vector<std::string>& files) = 0;
};

// A folder package (its real path is taken once, links to outside it are refused).
std::unique_ptr<TPackage> OpenFolderPackage(const std::string& folder);
// A zip container from a file, or from bytes that the caller keeps alive as long as the
// package. Nil when libzip cannot open it or it has too many entries.
std::unique_ptr<TPackage> OpenZipPackage(const std::string& file);
std::unique_ptr<TPackage> OpenZipPackage(const uint8_t* data, size_t size);

// The packages registered by name, shared between the threads that call the library.
class TPackageRegistry {
public:
    // The package of this path: the file when it exists (a zip container), else the folder
    // named like the path without its extension. Replaces a package of the same name; a path
    // that is neither leaves the registrations as they were.
    void Register(const std::u16string& packagePath);
    // Forgets the package of that name when it came from the same path (extension and letter
    // case aside); anything else is harmless.
    void Unregister(const std::u16string& packagePath);
    // The size-then-bytes protocol of WebUIResourceData (see LumapakApi.h).
    void Data(const std::u16string& resourcePath, void* buffer, uint32_t* size);
    // The listing of a folder ":/" + package + "/" + folder + "/": names each followed by "|".
    void Enum(const std::u16string& folderPath, std::u16string& dirs, std::u16string& files);

private:
    struct Entry {
        std::shared_ptr<TPackage> Package;
        std::string Stem; // the registered path without extension, folded
    };
    std::shared_ptr<TPackage> find(const std::string& name);

    std::mutex m_lock;
    std::map<std::string, Entry> m_packages; // by folded package name
};

} // namespace closed
