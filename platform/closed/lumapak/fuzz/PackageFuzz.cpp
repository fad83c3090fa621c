// Feeds arbitrary bytes to the package reader as a zip container, then walks every folder it
// lists and reads every file with the size-then-bytes protocol. Beyond "no crash", it checks
// what the reader promises: every listed name is one part (no separator, no "." or ".."), a
// listed file either reads whole at its size or reads as absent, a buffer one byte short gets
// nothing written, and no size passes the cap. The input's first line is also tried as a
// resource path, which never yields a "." or ".." part.
#include "platform/closed/lumapak/Packages.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool OnePart(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

void ReadFile(closed::TPackage& package, const std::vector<std::string>& parts)
{
    const std::optional<uint32_t> size = package.Size(parts);
    if (!size) return;
    Check(*size <= closed::kMaxResourceBytes);
    std::vector<uint8_t> buffer(size_t(*size) + 1, 0xA5);
    uint32_t got = 0;
    if (*size > 0) {
        const closed::TReadResult shortRead = package.Read(parts, buffer.data(), *size - 1, got);
        Check(shortRead != closed::TReadResult::Ok);
        for (uint8_t b : buffer) Check(b == 0xA5);
    }
    const closed::TReadResult result = package.Read(parts, buffer.data(), *size, got);
    if (result == closed::TReadResult::Ok) Check(got == *size);
    Check(buffer[*size] == 0xA5);
}

void Walk(closed::TPackage& package, std::vector<std::string>& folder, int depth, int& budget)
{
    std::vector<std::string> dirs, files;
    if (depth > 16 || --budget < 0 || !package.List(folder, dirs, files)) return;
    for (const std::string& f : files) {
        Check(OnePart(f));
        folder.push_back(f);
        ReadFile(package, folder);
        folder.pop_back();
    }
    for (const std::string& d : dirs) {
        Check(OnePart(d));
        folder.push_back(d);
        Walk(package, folder, depth + 1, budget);
        folder.pop_back();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string line;
    for (size_t i = 0; i < size && data[i] != '\n' && i < 256; ++i) line += char16_t(data[i]);
    closed::TResourcePath path;
    if (closed::ParseResourcePath(line, path))
        for (const std::string& part : path.Parts) Check(part != "." && part != ".." && !part.empty());

    std::unique_ptr<closed::TPackage> package = closed::OpenZipPackage(data, size);
    if (!package) return 0;
    std::vector<std::string> folder;
    int budget = 256;
    Walk(*package, folder, 0, budget);
    if (!path.Parts.empty()) ReadFile(*package, path.Parts);
    return 0;
}
