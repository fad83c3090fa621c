#pragma once
// Files in tests: a temporary folder of the test's own, fixture files written whole (their
// folders made first), what a program under test wrote, read back whole, and where pictures for
// a person to look at go.

#include "platform/rtl/String.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tsltest {

// A new folder /tmp/<prefix>-XXXXXX, removed with everything in it when the object goes;
// `dir / "name"` is the path of a file in it as the library takes paths.
struct TempDir {
    explicit TempDir(const std::string& prefix = "tsl-test")
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    rtl::String Str() const { return rtl::Utf8ToString(path.string()); }
    rtl::String operator/(const char* name) const { return rtl::Utf8ToString((path / name).string()); }
    std::filesystem::path path;
};

// The bytes of the file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where a test leaves a picture for a person to look at: $TSL_ARTEFACT_DIR, else the current
// folder.
inline std::filesystem::path ArtefactPath(const std::string& name)
{
    const char* dir = std::getenv("TSL_ARTEFACT_DIR");
    return (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / name;
}

// Writes the bytes as the whole file, making its folder first.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace tsltest
