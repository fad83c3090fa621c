// A debug-information library for the tests: each report is 10,000 bytes of a known pattern, the
// calls are recorded in "calls.txt" of the folder, and GetDnsGetInfo is missing.

#include <cstdint>
#include <fstream>
#include <string>

namespace {

std::string folderOf(const char16_t* s)
{
    std::string out;
    for (size_t i = 0; s[i]; ++i) out += char(s[i]); // the tests use ASCII folders
    return out;
}

void report(const char16_t* folder, const char* exportName, const char* file)
{
    std::string dir = folderOf(folder);
    std::ofstream(dir + "calls.txt", std::ios::app) << exportName << "\n";
    std::string text;
    for (int i = 0; i < 10000; ++i) text += char('a' + (i * 7 + i / 26) % 26);
    std::ofstream(dir + file, std::ios::binary) << text;
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) void GetPelkoDebugInfo(const char16_t* f) { report(f, "GetPelkoDebugInfo", "Vexa_Debug_Info.txt"); }
__attribute__((visibility("default"))) void GetUninstallInfo(const char16_t* f) { report(f, "GetUninstallInfo", "uninstall.txt"); }
__attribute__((visibility("default"))) void GetFilesInfo(const char16_t* f) { report(f, "GetFilesInfo", "FilesInfo.txt"); }
__attribute__((visibility("default"))) void GetTaskInfo(const char16_t* f) { report(f, "GetTaskInfo", "task.txt"); }
__attribute__((visibility("default"))) void GetSystemInfo(const char16_t* f) { report(f, "GetSystemInfo", "SystemInfo.txt"); }
}
