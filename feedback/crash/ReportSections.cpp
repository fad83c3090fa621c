/*
 * Produces two text sections for the crash report, the running processes and the loaded modules,
 * and registers them under fixed names. The process list is taken in two steps: a first pass over
 * /proc stores counters and times in each entry, and a second pass one second later turns the
 * differences into CPU and I/O figures. The module list comes from the dynamic loader, with
 * version and checksum read from the files on disk. Gathering is kept apart from formatting, so
 * the formatters work on plain entries. Data that cannot be read mostly becomes an empty text or
 * 0, so one unreadable process does not stop the report.
 */
#include "feedback/crash/ReportSections.h"

#include "feedback/crash/TarnwickHandoff.h"
#include "foundation/folders/AppFrame.h"
#include "foundation/sysinfo/FileVersion.h"
#include "platform/packs/crash/CrashReporter.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <langinfo.h>
#include <link.h>
#include <locale.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

namespace feedback {

namespace {

const rtl::String CRLF = u"\r\n";

// Reads to the end of the stream instead of asking for a size, as files under /proc report a size
// of 0. A file that cannot be opened gives the same empty text as an empty one.
std::string readSmall(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whole milliseconds, rounded down. Values from different clocks must not be mixed: run times use
// CLOCK_BOOTTIME, measuring intervals CLOCK_MONOTONIC.
uint64_t clockMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Text that is already wider is returned uncut, so callers must find the widest cell first if
// columns are to line up.
rtl::String padRight(rtl::String s, size_t width)
{
    if (s.size() < width) s.append(width - s.size(), u' ');
    return s;
}

// `digits` is a minimum: 0 gives the natural length, which is how the pid column is measured.
rtl::String lowerHex(uint64_t v, int digits)
{
    return rtl::LowerCase(rtl::IntToHex(v, digits));
}

// The fields of /proc/<pid>/stat after the command name, numbered as proc(5) numbers them
// (fields[3] is the state).
struct ProcStat {
    std::string comm;
    std::vector<std::string> fields;
    // A missing field reads as 0. readStat vouches for fields up to 24; later ones, such as the
    // policy in 41, depend on this fallback.
    uint64_t at(size_t n) const { return n < fields.size() ? std::strtoull(fields[n].c_str(), nullptr, 10) : 0; }
    int64_t atSigned(size_t n) const { return n < fields.size() ? std::strtoll(fields[n].c_str(), nullptr, 10) : 0; }
};

// Returns false when the process has gone or the line is too short.
bool readStat(uint32_t pid, ProcStat& st)
{
    std::string text = readSmall("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold spaces and brackets, so it runs from the first "(" to the
    // last ")". For "12 (a b) c) S 1" the name is "a b) c" and the fields go on with "S".
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    st.comm = text.substr(open + 1, close - open - 1);
    // Three empty places stand for index 0, the pid and the name, so that the state lands at index
    // 3 and the numbering holds.
    st.fields.assign(3, std::string());
    std::istringstream rest(text.substr(close + 1));
    std::string f;
    while (rest >> f) st.fields.push_back(f);
    return st.fields.size() > 24;
}

// The Windows priority class closest to a scheduling policy and nice value.
int priorityClass(const ProcStat& st)
{
    uint64_t policy = st.at(41);
    // A real-time policy decides before the nice value is looked at.
    if (policy == SCHED_FIFO || policy == SCHED_RR) return 256;
    int64_t nice = st.atSigned(19);
    // Lower nice means higher priority: -10 gives 128, -5 gives 32768, 5 gives 16384 and 10 gives
    // 64. PriorityName turns the same numbers into words.
    if (nice <= -10) return 128;
    if (nice < 0) return 32768;
    if (nice == 0) return 32;
    if (nice < 10) return 16384;
    return 64;
}

// Adds the counts of read and write system calls. The result is 0 both for an unreadable file and
// for a process without such calls, so MeasureProcesses takes 0 as "not known".
int64_t ioOperations(uint32_t pid)
{
    std::istringstream in(readSmall("/proc/" + std::to_string(pid) + "/io"));
    std::string key;
    int64_t value, sum = 0;
    bool any = false;
    while (in >> key >> value)
        if (key == "syscr:" || key == "syscw:") {
            sum += value;
            any = true;
        }
    return any ? sum : 0;
}

int countEntries(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    int n = 0;
    // Leaves out "." and "..", which are not handles. A folder that may not be read counts as 0.
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// User plus system time. Multiplying before dividing keeps the fraction of a second: 250 ticks at
// 100 per second are 2500 ms.
int64_t cpuMs(const ProcStat& st, long ticks) { return int64_t((st.at(14) + st.at(15)) * 1000 / uint64_t(ticks)); }

} // namespace

// Reads the user's numeric locale into an object of its own, leaving the process's locale as it
// is.
rtl::Char LocaleDecimalSeparator()
{
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", locale_t(0));
    if (!loc) return u'.';
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    // A separator that starts with a non-ASCII byte is replaced by a point, as one byte of it
    // would not be a character. The value is copied before freelocale, since `radix` belongs to
    // the locale.
    rtl::Char c = radix && radix[0] && !(radix[0] & 0x80) ? rtl::Char(radix[0]) : u'.';
    ::freelocale(loc);
    return c;
}

std::vector<TProcessEntry> GatherProcesses()
{
    std::vector<TProcessEntry> entries;
    // The idle process that every report of the product begins with: it stands for the time
    // the processors spend idle.
    TProcessEntry idle;
    idle.name = u"Idle";
    idle.threads = int(::sysconf(_SC_NPROCESSORS_ONLN));
    entries.push_back(idle);

    std::vector<uint32_t> pids;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            unsigned long pid = std::strtoul(e->d_name, &end, 10);
            // Accepts names that are numbers to the last character, so "123" is a process and
            // "self" is not.
            if (end && *end == 0 && pid > 0 && pid <= UINT32_MAX) pids.push_back(uint32_t(pid));
        }
        ::closedir(d);
    }
    // readdir promises no order. The idle row is already in `entries`, so it stays first.
    std::sort(pids.begin(), pids.end());

    const long ticks = ::sysconf(_SC_CLK_TCK);
    const long page = ::sysconf(_SC_PAGESIZE);
    for (uint32_t pid : pids) {
        ProcStat st;
        if (!readStat(pid, st)) continue; // ended meanwhile
        std::string base = "/proc/" + std::to_string(pid);
        TProcessEntry e;
        e.pid = pid;
        char link[PATH_MAX];
        // readlink writes no terminating zero, so its return value is the length. It fails for
        // kernel threads and for processes this user may not inspect; those take the name from
        // stat instead.
        ssize_t n = ::readlink((base + "/exe").c_str(), link, sizeof link - 1);
        rtl::String path;
        if (n > 0) {
            path = rtl::Utf8ToString(std::string_view(link, size_t(n)));
            // Linux adds this ending, 10 characters long, when the running program's file has been
            // removed or replaced.
            if (rtl::EndsStr(u" (deleted)", path)) path.resize(path.size() - 10);
        }
        size_t slash = path.rfind(u'/');
        if (!path.empty() && slash != rtl::String::npos) {
            // "/usr/bin/foo" becomes the name "foo" and the folder "/usr/bin".
            e.name = path.substr(slash + 1);
            e.folder = path.substr(0, slash);
        } else {
            e.name = rtl::Utf8ToString(st.comm);
        }
        // The login session (as Windows counts sessions: 0 for system services).
        std::string sid = readSmall(base + "/sessionid");
        unsigned long long session = sid.empty() ? 0 : std::strtoull(sid.c_str(), nullptr, 10);
        // A process without a login session reads as 4294967295, which is shown as 0 like a
        // missing file.
        e.session = session >= 0xFFFFFFFFull ? 0 : uint32_t(session);
        e.threads = int(st.at(20));
        e.handles = countEntries(base + "/fd");
        // Resident pages in whole megabytes, rounded down: 2560 pages of 4096 bytes are 10.
        e.mem = int64_t(st.at(24) * uint64_t(page) / 1048576);
        std::istringstream statm(readSmall(base + "/statm"));
        uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        statm >> size >> resident >> shared >> text >> lib >> data;
        // The sixth number in statm, data plus stack in pages, not the whole mapped size.
        e.vmem = int64_t(data * uint64_t(page) / 1048576);
        // Kept in raw ticks, because MeasureProcesses compares it exactly to recognise the same
        // process.
        e.startTime = st.at(22);
        int64_t started = int64_t(e.startTime * 1000 / uint64_t(ticks));
        // Start times count from boot, including time suspended, so the matching clock is
        // CLOCK_BOOTTIME. The limit at 0 covers rounding for a process that has just started.
        e.runTime = std::max<int64_t>(0, int64_t(clockMs(CLOCK_BOOTTIME)) - started);
        // Together with cpuThen and ioThen this is the first sample, from which MeasureProcesses
        // takes the difference.
        e.tickThen = clockMs(CLOCK_MONOTONIC);
        e.cpuThen = cpuMs(st, ticks);
        e.priority = priorityClass(st);
        e.ioThen = ioOperations(pid);
        entries.push_back(std::move(e));
    }
    return entries;
}

// Completes the entries in place. One that is skipped keeps the values it came with, so it still
// appears in the report.
void MeasureProcesses(std::vector<TProcessEntry>& entries)
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    for (TProcessEntry& e : entries) {
        // GatherProcesses takes pids above 0 from /proc, so 0 marks a row with no stat file to
        // read.
        if (e.pid == 0 || e.tickThen == 0) continue;
        ProcStat st;
        // A process that ended, or whose pid now belongs to another, is not measured.
        if (!readStat(e.pid, st) || st.at(22) != e.startTime) continue;
        int64_t io = ioOperations(e.pid);
        // -1 means no figure, used when either count is unknown. Counts of 500 and then 512 give
        // 12.
        e.io = e.ioThen > 0 && io != 0 ? io - e.ioThen : -1;
        uint64_t elapsed = clockMs(CLOCK_MONOTONIC) - e.tickThen;
        // Guards the division below when both samples fall in the same millisecond.
        if (elapsed == 0) continue;
        // Percent of one processor: 150 ms of CPU time in 1000 ms give 15, and a process busy on
        // two processors can reach 200.
        int64_t percent = std::llround(double(cpuMs(st, ticks) - e.cpuThen) * 100.0 / double(elapsed));
        if (percent != 0) e.cpuText = u"," + rtl::IntToStr(percent) + u"%";
    }
}

// The unit grows with the value and the rest is cut, not rounded: 999 gives "999 ms", 12345 gives
// "12.34 s" with a point as separator, 125000 gives "2:05 min" and 3725000 gives "1:02 h". Hours
// run on past 24.
rtl::String FormatRunTime(int64_t ms, rtl::Char decimalSeparator)
{
    auto two = [](int64_t v) { return v < 10 ? u"0" + rtl::IntToStr(v) : rtl::IntToStr(v); };
    if (ms < 1000) return rtl::IntToStr(ms) + u" ms";
    if (ms < 60000) return rtl::IntToStr(ms / 1000) + decimalSeparator + two(ms % 1000 / 10) + u" s";
    if (ms < 3600000) return rtl::IntToStr(ms / 60000) + u":" + two(ms / 1000 % 60) + u" min";
    return rtl::IntToStr(ms / 3600000) + u":" + two(ms / 60000 % 60) + u" h";
}

rtl::String PriorityName(int priority)
{
    switch (priority) {
    case 32: return u"normal";
    case 64: return u"idle";
    case 128: return u"high";
    case 256: return u"realtime";
    case 16384: return u"normal-";
    case 32768: return u"normal+";
    // 0 and -1 count as no known priority and leave the place empty; other unlisted values are
    // shown as hex.
    case 0:
    case -1: return {};
    default: return u"$" + rtl::IntToHex(uint32_t(priority));
    }
}

rtl::String StatisticsText(const TProcessEntry& e, rtl::Char decimalSeparator)
{
    char numbers[128];
    // The widths are minimums, so large numbers push the rest to the right. 12 handles, 3 threads,
    // no I/O figure, 10 and 200 MB begin the text as "12  , 3| -1|  10M,200M| ".
    std::snprintf(numbers, sizeof numbers, "%-4d,%2d|%3lld| %3lldM,%3lldM| ", e.handles, e.threads, (long long)e.io,
                  (long long)e.mem, (long long)e.vmem);
    return rtl::S(numbers) + PriorityName(e.priority) + u"," + FormatRunTime(e.runTime, decimalSeparator) + e.cpuText;
}

// Runs over the entries twice: first to find the widest cell of each column, then to write the
// rows with those widths.
rtl::String FormatProcessReport(const std::vector<TProcessEntry>& entries, const rtl::String& memoryText,
                                const rtl::String& desktopText)
{
    rtl::Char sep = LocaleDecimalSeparator();
    size_t pidWidth = 0, nameWidth = 0, sessionWidth = 0, gdiWidth = 0, userWidth = 0, statsWidth = 0;
    std::vector<rtl::String> stats;
    for (const TProcessEntry& e : entries) {
        pidWidth = std::max(pidWidth, lowerHex(e.pid, 0).size());
        nameWidth = std::max(nameWidth, e.name.size());
        // Session 0 adds no width, so the column disappears when no entry has another session.
        if (e.session != 0) sessionWidth = std::max(sessionWidth, rtl::IntToStr(e.session).size());
        gdiWidth = std::max(gdiWidth, rtl::IntToStr(e.gdi).size());
        userWidth = std::max(userWidth, rtl::IntToStr(e.user).size());
        // Kept by index for the second pass, so each text is built once and its measured width is
        // the one written.
        stats.push_back(StatisticsText(e, sep));
        statsWidth = std::max(statsWidth, stats.back().size());
    }
    bool sessions = sessionWidth > 0;
    // The width is unsigned: without the test, 0 - 1 would wrap round to an enormous padding.
    rtl::String out = u"pid, " + padRight(u"name", nameWidth > 0 ? nameWidth - 1 : 0);
    if (sessions) out += padRight(u"sid ", sessionWidth + 1);
    if (!entries.empty()) out += padRight(u"gdi,", gdiWidth + 1) + padRight(u"u,", userWidth + 1);
    out += u"hnd,thd| io|mem,  vmem| runtime, cpu";
    for (size_t i = 0; i < entries.size(); ++i) {
        const TProcessEntry& e = entries[i];
        // The line break stands before each row, since the heading has none. Pids are filled with
        // zeros to the widest: beside "1a2b", pid 1 is written "0001".
        out += CRLF + lowerHex(e.pid, int(pidWidth)) + u" " + padRight(e.name, nameWidth + 1);
        if (sessions) out += padRight(e.session ? rtl::IntToStr(e.session) : rtl::String(), sessionWidth + 1);
        out += padRight(rtl::IntToStr(e.gdi), gdiWidth + 1) + padRight(rtl::IntToStr(e.user), userWidth + 1);
        // Padding the statistics makes the folders, which vary most in length, start in one
        // column.
        out += padRight(stats[i], statsWidth + 1) + e.folder;
    }
    out += CRLF + CRLF;
    out += u"Virtual memory:" + memoryText + CRLF;
    out += u"GlobalAtomInfo:" + CRLF;
    out += u"DesktopHeap:" + desktopText + CRLF;
    return out;
}

rtl::String FormatByteSize(uint64_t bytes, rtl::Char decimalSeparator)
{
    static const char16_t* units[] = {u"KB", u"MB", u"GB", u"TB", u"PB"};
    if (bytes < 1024) return rtl::UIntToStr(bytes) + u" bytes";
    double v = double(bytes) / 1024;
    int unit = 0;
    // Stops at PB, the last unit in the table, however large the value is.
    while (v >= 1024 && unit < 4) {
        v /= 1024;
        ++unit;
    }
    // Rounded once to whole tenths so that a carry reaches the integer part: 1.96 becomes 20
    // tenths and "2.0". 1536 bytes give "1.5 KB".
    int64_t tenths = std::llround(v * 10);
    return rtl::IntToStr(tenths / 10) + decimalSeparator + rtl::IntToStr(tenths % 10) + u" " + units[unit];
}

rtl::String MemoryText()
{
    // Rounds to the nearest megabyte, halves upwards: 1572864 bytes give 2.
    auto mb = [](uint64_t bytes) { return rtl::UIntToStr((bytes + 524288) / 1048576); };
    auto meminfo = [](const std::string& text, const std::string& key) -> std::optional<uint64_t> {
        // The line break before the key and the colon after it make the whole name match, not a
        // part of a longer one. A key on the first line has no break before it and is tested
        // separately.
        size_t at = text.find("\n" + key + ":");
        if (at == std::string::npos && text.rfind(key + ":", 0) == 0) at = 0;
        else if (at == std::string::npos) return std::nullopt;
        else ++at;
        // These files give their sizes in kB, so 2048 becomes 2097152 bytes.
        return std::strtoull(text.c_str() + at + key.size() + 1, nullptr, 10) * 1024;
    };
    // The process's address space: its limit (or the user half of a 64-bit address space), less
    // what is mapped.
    uint64_t total = sizeof(void*) == 8 ? (uint64_t(1) << 47) : (uint64_t(1) << 32) - (uint64_t(1) << 30);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) total = limit.rlim_cur;
    std::string status = readSmall("/proc/self/status");
    auto used = meminfo(status, "VmSize");
    std::string info = readSmall("/proc/meminfo");
    auto commitLimit = meminfo(info, "CommitLimit"), committed = meminfo(info, "Committed_AS");
    struct statvfs disk{};
    // One missing figure turns the whole text into "error", so no partial line is written.
    if (!used || !commitLimit || !committed || ::statvfs("/", &disk) != 0) return u"error";
    // Linux may commit more than the limit; the unsigned difference would then wrap, so it is held
    // at 0.
    uint64_t commitFree = *commitLimit > *committed ? *commitLimit - *committed : 0;
    rtl::Char sep = LocaleDecimalSeparator();
    return mb(total - std::min(total, *used)) + u"/" + mb(total) + u" MB(free/total), PageSize:" + mb(commitFree) + u"/" +
           mb(*commitLimit) + u" MB(free/total), SysDrv:" + FormatByteSize(uint64_t(disk.f_bavail) * disk.f_frsize, sep) +
           u"/" + FormatByteSize(uint64_t(disk.f_blocks) * disk.f_frsize, sep);
}

rtl::String DesktopText()
{
    // Linux keeps no sub-system or priority-separation settings: those read as empty and 0. The
    // paging files are the swap areas.
    rtl::String paging;
    std::istringstream swaps(readSmall("/proc/swaps"));
    std::string line;
    std::getline(swaps, line); // header
    // Takes the first swap area's path, up to the first blank or tab. Without swap there is no
    // second line and the value stays empty.
    if (std::getline(swaps, line)) paging = rtl::Utf8ToString(line.substr(0, line.find_first_of(" \t")));
    return CRLF + u"Win32PrioritySeparation=$00,PagingFiles=" + paging;
}

// Blocks its caller for at least a second. Processes started during the wait are not listed, as
// the second pass only completes existing entries.
rtl::String GetProcessListReport()
{
    std::vector<TProcessEntry> entries = GatherProcesses();
    rtl::Sleep(1000); // the measuring interval of the CPU and I/O figures
    MeasureProcesses(entries);
    return FormatProcessReport(entries, MemoryText(), DesktopText());
}

// Gives lower-case hex, or an empty text when the file cannot be opened, read or hashed. An empty
// file still has a digest.
rtl::String FileMD5(const rtl::String& path)
{
    int fd = ::open(rtl::ToSysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    uint8_t buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated; it says nothing about the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // 0 is the end of the file and leaves `ok` true, while an error has cleared it just
        // before.
        if (n <= 0) break;
        ok = EVP_DigestUpdate(ctx, buffer, size_t(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finishes the digest only if all steps before it succeeded. The context is freed either way,
    // and EVP_MD_CTX_free accepts null.
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return {};
    rtl::String hex;
    for (unsigned i = 0; i < length; ++i) hex += lowerHex(digest[i], 2);
    return hex;
}

rtl::String ModuleVersionText(const rtl::String& path)
{
    foundation::TFileInfo info;
    if (!foundation::ReadFileVersionInfo(path, info)) return {};
    // The numeric version wins if either of its two words is set; otherwise the version string is
    // used.
    if (info.VsFixedFileInfo[2] != 0 || info.VsFixedFileInfo[3] != 0) return foundation::FixedFileVersionText(info.VsFixedFileInfo);
    return info.FileVersion;
}

std::vector<TModuleEntry> GatherModules()
{
    // Address and path as the loader reports them. File reading and hashing wait until
    // dl_iterate_phdr has returned.
    struct Found {
        uintptr_t base;
        std::string path;
    };
    std::vector<Found> found;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            // The load address is the loader's offset plus the lowest loadable segment, rounded
            // down to a page. For a program linked at a fixed address the offset is 0, so the
            // segment address alone gives the base.
            uintptr_t lowest = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
            // Nothing of this object is loaded. Returning 0 lets the walk go on; another value
            // would end it.
            if (lowest == UINTPTR_MAX) return 0;
            uintptr_t base = (info->dlpi_addr + lowest) & ~uintptr_t(::sysconf(_SC_PAGESIZE) - 1);
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.empty()) name = rtl::ToSysPath(rtl::ParamStr0()); // the program itself
            static_cast<std::vector<Found>*>(data)->push_back({base, name});
            return 0;
        },
        &found);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.base < b.base; });

    rtl::String osFolder = rtl::IncludeTrailingPathDelimiter(foundation::GetWindowsFolder());
    std::vector<TModuleEntry> modules;
    for (const Found& f : found) {
        char real[PATH_MAX];
        if (!::realpath(f.path.c_str(), real)) continue; // no file behind it (the kernel's vdso)
        rtl::String path = rtl::Utf8ToString(real);
        TModuleEntry m;
        m.base = f.base;
        // Files inside the system folder are listed without a checksum, which also spares reading
        // them in full.
        if (!rtl::StartsText(osFolder, path)) m.info = u"MD5:" + FileMD5(path) + u",";
        m.info += ModuleVersionText(path);
        // realpath returns an absolute path, so a slash is always found.
        size_t slash = path.rfind(u'/');
        m.fileName = path.substr(slash + 1);
        m.folder = path.substr(0, slash);
        modules.push_back(std::move(m));
    }
    return modules;
}

// The widths include one blank after each cell. Line breaks go between rows, so the text ends
// without one and an empty list gives an empty text.
rtl::String FormatModuleReport(const std::vector<TModuleEntry>& modules)
{
    size_t nameWidth = 0, infoWidth = 0;
    for (const TModuleEntry& m : modules) {
        nameWidth = std::max(nameWidth, m.fileName.size() + 1);
        infoWidth = std::max(infoWidth, m.info.size() + 1);
    }
    rtl::String out;
    for (size_t i = 0; i < modules.size(); ++i) {
        const TModuleEntry& m = modules[i];
        if (i) out += CRLF;
        // Eight digits are the minimum: 400000 is written "00400000", while longer 64-bit
        // addresses keep all their digits.
        out += lowerHex(m.base, 8) + u" " + padRight(m.fileName, nameWidth) + padRight(m.info, infoWidth) + m.folder;
    }
    return out;
}

rtl::String GetModuleListReport() { return FormatModuleReport(GatherModules()); }

void RegisterCrashReportSections()
{
    // The first argument is the key that UnregisterCrashReportSections passes again, so both
    // places must use the same names.
    packs::RegisterBugReportPlugin(u"processes", u"list of running processes", GetProcessListReport);
    packs::RegisterBugReportPlugin(u"modules", u"list of loaded modules", GetModuleListReport);
}

void UnregisterCrashReportSections()
{
    packs::UnregisterBugReportPlugin(u"processes");
    packs::UnregisterBugReportPlugin(u"modules");
}

} // namespace feedback
