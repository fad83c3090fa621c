#pragma once
// The two sections the program adds to every bug report: "processes", the running processes with
// their resource use over one second and a few system figures, and "modules", the files loaded
// into this process with their MD5 digests and versions. The layout is fixed so that reports stay
// comparable. Figures come from /proc; those Linux does not have (GDI and USER object counts)
// print as the "not read" value 0.

#include "platform/rtl/String.h"

#include <cstdint>
#include <vector>

namespace feedback {

struct TProcessEntry {
    rtl::String name;    // the executable's file name
    rtl::String folder;  // the path before it (empty when unknown)
    uint32_t pid = 0;
    uint32_t session = 0;
    int priority = -1;   // priority class, -1 when not read
    int gdi = 0, user = 0;
    int handles = 0, threads = 0;
    int64_t mem = 0, vmem = 0; // whole megabytes
    int64_t runTime = 0;       // ms since the process started
    int64_t cpuThen = 0;       // CPU ms when gathered
    uint64_t tickThen = 0;     // monotonic ms when gathered; 0 = not gathered
    int64_t ioThen = 0;        // read + write operations when gathered
    int64_t io = -1;           // operations over the wait, -1 when not measured
    rtl::String cpuText;       // ",12%" or empty
    uint64_t startTime = 0;    // start in clock ticks since boot, to tell a reused pid
};

struct TModuleEntry {
    uintptr_t base = 0;
    rtl::String fileName, folder, info; // info: "MD5:<digest>," outside the OS folder, then the version
};

// Registers "processes" ("list of running processes") and "modules" ("list of loaded modules")
// with the crash reporter; Unregister removes both.
void RegisterCrashReportSections();
void UnregisterCrashReportSections();

rtl::String GetProcessListReport();
rtl::String GetModuleListReport();

// --- The pieces, open for tests.

std::vector<TProcessEntry> GatherProcesses();
void MeasureProcesses(std::vector<TProcessEntry>& entries);
rtl::String FormatProcessReport(const std::vector<TProcessEntry>& entries, const rtl::String& memoryText,
                                const rtl::String& desktopText);
rtl::String FormatRunTime(int64_t ms, rtl::Char decimalSeparator);
rtl::String PriorityName(int priority);
rtl::String StatisticsText(const TProcessEntry& e, rtl::Char decimalSeparator);
rtl::String MemoryText();
rtl::String DesktopText();
// "12.3 GB" and the like.
rtl::String FormatByteSize(uint64_t bytes, rtl::Char decimalSeparator);
rtl::Char LocaleDecimalSeparator();

std::vector<TModuleEntry> GatherModules();
rtl::String FormatModuleReport(const std::vector<TModuleEntry>& modules);
// The fixed file version "a.b.c.d", or when that is zero the "FileVersion" text; empty for files
// without version information (ELF files have none).
rtl::String ModuleVersionText(const rtl::String& path);
// 32 lower-case hexadecimal digits, empty when the file cannot be read.
rtl::String FileMD5(const rtl::String& path);

} // namespace feedback
