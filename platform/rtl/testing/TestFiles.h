#pragma once
// Files in tests: fixture files written whole (their folders made first), and what a program
// under test wrote, read back whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tsltest {

// The bytes of the file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the bytes as the whole file, making its folder first.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace tsltest
