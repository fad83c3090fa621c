// Our stand-in of the maker's debug-information library, built as "Kestrin.dll". Each export takes
// a folder (a zero-terminated UTF-16 path ending in "/") and writes one short text report about
// the running system into it. The reports hold real facts of this machine; what they cover is
// ours to choose.
//
// KESTRIN_WITHOUT_TASKINFO builds a variant without GetTaskInfo, for tests of a library that
// lacks an export.

#include "platform/rtl/String.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Gathers text from /proc, /etc and system calls; each export joins its pieces into one string and
// passes it to writeReport under a fixed file name. A source that cannot be read adds nothing or a
// short note, and the report is still written. The exports share no state, so they can be called
// in any order. The folder must already exist, since nothing here creates it, and a null one
// counts as an empty path.
std::string toUtf8(const char16_t* s) { return s ? rtl::StringToUtf8(s) : std::string(); }

// Reads to the end of the stream, so it needs no file size, which /proc gives as 0. The limit cuts
// only the returned text; a file that cannot be opened gives an empty string.
std::string readFile(const char* path, size_t limit = 1 << 20)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str().substr(0, limit);
}

// Replaces an earlier report of the same name. An empty folder gets no "/", so the file lands in
// the current directory and not in the root.
void writeReport(const char16_t* folder, const char* name, const std::string& text)
{
    std::string path = toUtf8(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    std::ofstream out(path + name, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lines keep the order of the text, not of the keys, and match only from their start. No key may
// be the beginning of another, or a line matching both would come out twice.
std::string keyLines(const std::string& text, std::initializer_list<const char*> keys)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        for (const char* k : keys)
            if (line.rfind(k, 0) == 0) out += line + "\n";
    return out;
}

std::string osText()
{
    std::string out;
    struct utsname u;
    if (::uname(&u) == 0) out += std::string("kernel: ") + u.sysname + " " + u.release + " " + u.version + " " + u.machine + "\n";
    std::string release = readFile("/etc/os-release");
    out += keyLines(release, {"PRETTY_NAME=", "VERSION_ID="});
    return out;
}

std::string mountsText()
{
    std::string out = "file systems:\n";
    std::istringstream in(readFile("/proc/self/mounts"));
    std::string device, point, type;
    // Takes the first three fields of a mount line; getline then drops the options, so the next
    // round starts on a new line.
    while (in >> device >> point >> type) {
        std::string rest;
        std::getline(in, rest);
        struct statvfs st;
        // Leaves out mounts without blocks of their own, such as proc.
        if (::statvfs(point.c_str(), &st) != 0 || st.f_blocks == 0) continue;
        // Blocks times fragment size, in whole megabytes: 262144 blocks of 4096 bytes make 1024
        // MB. f_bavail leaves out the blocks reserved for root.
        unsigned long long total = st.f_blocks * st.f_frsize / 1048576, freeMb = st.f_bavail * st.f_frsize / 1048576;
        out += "  " + point + " (" + type + ") " + std::to_string(freeMb) + " MB free of " + std::to_string(total) + " MB\n";
    }
    return out;
}

std::string listFolder(const std::string& folder)
{
    std::string out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return "  (cannot be listed)\n";
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st;
        // lstat describes a link itself, so a link to a folder is listed with its own size and
        // without "/".
        if (::lstat(path.c_str(), &st) != 0) continue;
        out += "  " + name + (S_ISDIR(st.st_mode) ? "/" : "  " + std::to_string(st.st_size)) + "\n";
    }
    ::closedir(d);
    return out;
}

std::string programFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the length comes from n. "/opt/app/run" then gives
    // "/opt/app".
    std::string exe(buf, size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void GetPelkoDebugInfo(const char16_t* folder)
{
    std::string text = "debug information of process " + std::to_string(::getpid()) + "\n";
    text += "program folder: " + programFolder() + "\n";
    text += osText();
    text += "process memory:\n" + keyLines(readFile("/proc/self/status"), {"VmPeak:", "VmSize:", "VmRSS:", "VmData:", "Threads:"});
    writeReport(folder, "Vexa_Debug_Info.txt", text);
}

__attribute__((visibility("default"))) void GetUninstallInfo(const char16_t* folder)
{
    // 64 MiB here, because the default limit of 1 MiB could cut the database short and lower the
    // count.
    std::string status = readFile("/var/lib/dpkg/status", 64 << 20);
    size_t packages = 0;
    // The first record has no newline before it; later ones must, so the same words inside a line
    // are not counted. Searching from at + 1 steps past the last match.
    for (size_t at = status.find("Package: "); at != std::string::npos; at = status.find("\nPackage: ", at + 1)) ++packages;
    std::string text = "installed software (package database):\n";
    text += status.empty() ? "  no package database found\n" : "  " + std::to_string(packages) + " packages in /var/lib/dpkg/status\n";
    writeReport(folder, "uninstall.txt", text);
}

__attribute__((visibility("default"))) void GetDnsGetInfo(const char16_t* folder)
{
    // Zero-filled and passed one byte short, so a cut name still ends in a zero.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string text = std::string("host name: ") + host + "\n";
    text += "resolver:\n" + keyLines(readFile("/etc/resolv.conf"), {"nameserver", "search", "domain", "options"});
    writeReport(folder, "dnsGetinfo.txt", text);
}

__attribute__((visibility("default"))) void GetFilesInfo(const char16_t* folder)
{
    std::string app = programFolder();
    writeReport(folder, "FilesInfo.txt", "files of " + app + ":\n" + listFolder(app));
}

#ifndef KESTRIN_WITHOUT_TASKINFO
__attribute__((visibility("default"))) void GetTaskInfo(const char16_t* folder)
{
    std::string text = "running processes:\n";
    DIR* d = ::opendir("/proc");
    while (d) {
        dirent* e = ::readdir(d);
        if (!e) break;
        // Only the folders named by a process id start with a digit. A process that ends before
        // its comm is read stays listed, with an empty name.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string comm = readFile(("/proc/" + std::string(e->d_name) + "/comm").c_str(), 256);
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        text += "  " + std::string(e->d_name) + "  " + comm + "\n";
    }
    if (d) ::closedir(d);
    writeReport(folder, "task.txt", text);
}
#endif

__attribute__((visibility("default"))) void GetSystemInfo(const char16_t* folder)
{
    std::string text = osText();
    text += "processors online: " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + "\n";
    text += keyLines(readFile("/proc/meminfo"), {"MemTotal:", "MemAvailable:", "SwapTotal:", "SwapFree:"});
    text += mountsText();
    writeReport(folder, "SystemInfo.txt", text);
}

} // extern "C"
