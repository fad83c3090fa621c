#pragma once
// Files in tests: what a program under test wrote, read back whole.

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

} // namespace tsltest
