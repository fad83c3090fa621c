/*
 * Turns the facts of a crash into a plain text report with CRLF line ends. DescribeSignal fills in
 * the exception class and message for a signal, and TrimToThrowSite cuts the frames of the C++
 * throw machinery off a captured stack; both change the facts in place and so have to run before
 * BuildBugReport reads them. BuildBugReport then writes the header lines, the stack trace, the
 * hardware section and the caller's own sections in the order given.
 */
#include "platform/packs/crash/BugReport.h"

#include "platform/rtl/SysUtils.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace packs {

namespace {

const char* const CRLF = "\r\n";

// Zero-padded to 16 digits, so addresses line up in the trace: 0x1234 becomes "0000000000001234".
std::string hex(uintptr_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016" PRIxPTR, v);
    return buf;
}

std::string baseName(const char* path)
{
    if (!path) return {};
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Falls back to the raw name when it is not a mangled C++ name, as with plain C functions.
std::string demangled(const char* name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = status == 0 && d ? d : name;
    // The demangler allocates its result with malloc, so it is released here; free accepts the
    // null of a failed call.
    std::free(d);
    return s;
}

// Gives "?" for an address outside every loaded module. An empty module name is replaced by the
// file name of the running program.
std::string moduleOf(uintptr_t address)
{
    Dl_info info;
    if (!::dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname) return "?";
    std::string name = baseName(info.dli_fname);
    if (name.empty()) name = rtl::StringToUtf8(rtl::ExtractFileName(rtl::ParamStr0()));
    return name;
}

std::string pad(std::string s, size_t width)
{
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// Returns the text after the colon on the first line that begins with `key`, or an empty string if
// the file or the key is missing. The key is compared as a prefix, so it must be long enough to
// pick out one line.
std::string firstLineValue(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            size_t start = line.find_first_not_of(" \t", colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    return {};
}

// "16318412 kB" -> megabytes
std::string kbToMb(const std::string& value)
{
    // An empty value means the line was not found. Otherwise strtoull stops at the blank before
    // "kB" and the division rounds down: 16318412 gives "15935 MB".
    if (value.empty()) return "?";
    return std::to_string(std::strtoull(value.c_str(), nullptr, 10) / 1024) + " MB";
}

} // namespace

// Expects signal, signalCode, address, faultAddress and writeAccess to be set already.
void DescribeSignal(TCrashFacts& facts)
{
    const char* name = "signal";
    std::string what;
    switch (facts.signal) {
    case SIGSEGV: name = "SIGSEGV"; what = "Access violation"; break;
    case SIGBUS: name = "SIGBUS"; what = "Bus error"; break;
    case SIGILL: name = "SIGILL"; what = "Illegal instruction"; break;
    // FPE_INTDIV has a meaning for SIGFPE alone, so the code is looked at inside this case.
    case SIGFPE: name = "SIGFPE"; what = facts.signalCode == FPE_INTDIV ? "Integer division by zero" : "Arithmetic error"; break;
    case SIGABRT: name = "SIGABRT"; what = "Abnormal program termination"; break;
    default: what = "Signal " + std::to_string(facts.signal); break;
    }
    facts.exceptClass = rtl::S(name);
    std::string message = what + " at address " + hex(facts.address) + " in module '" + moduleOf(facts.address) + "'";
    // Only these two signals concern a memory access, so only they name the address that was
    // touched.
    if (facts.signal == SIGSEGV || facts.signal == SIGBUS)
        message += std::string(". ") + (facts.writeAccess ? "Write" : "Read") + " of address " + hex(facts.faultAddress);
    // Codes of 0 and below mark signals sent by software rather than raised by the processor.
    // SIGABRT is left out because abort() sends it to its own process, where the remark would say
    // nothing.
    if (facts.signalCode <= 0 && facts.signal != SIGABRT) message += " (sent by a process)";
    facts.message = rtl::S(message + ".");
}

// Leaves the frames and the address alone when no throw routine can be found by name.
void TrimToThrowSite(TCrashFacts& facts)
{
    for (size_t i = 0; i < facts.frames.size(); ++i) {
        Dl_info info;
        // Return addresses point after their call, which may already be the next routine.
        if (!::dladdr(static_cast<char*>(facts.frames[i]) - 1, &info) || !info.dli_sname) continue;
        std::string_view symbol = info.dli_sname;
        if (symbol == "__cxa_throw" || symbol == "__cxa_rethrow" || symbol == "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE") {
            // Drops everything up to and including the throw routine: a match at index 2 removes
            // frames 0 to 2, and the function that threw becomes the first frame.
            facts.frames.erase(facts.frames.begin(), facts.frames.begin() + long(i) + 1);
            // A return address points after the call; one byte back lies in the calling line.
            if (!facts.frames.empty()) facts.address = uintptr_t(facts.frames.front()) - 1;
            return;
        }
    }
}

// `firstIsExact` says that the first frame is the faulting instruction itself and not a return
// address.
rtl::String FormatStackTrace(const std::vector<void*>& frames, bool firstIsExact)
{
    std::string out;
    for (size_t i = 0; i < frames.size(); ++i) {
        uintptr_t a = uintptr_t(frames[i]);
        // Every frame but a faulting instruction is a return address: look up the byte before it.
        uintptr_t lookup = i == 0 && firstIsExact ? a : a - 1;
        // Zeroed, because a failed dladdr leaves it unfilled.
        Dl_info info{};
        bool known = ::dladdr(reinterpret_cast<void*>(lookup), &info) != 0;
        std::string module = known && info.dli_fname ? baseName(info.dli_fname) : "?";
        if (module.empty()) module = rtl::StringToUtf8(rtl::ExtractFileName(rtl::ParamStr0()));
        std::string where;
        if (known && info.dli_sname) {
            char off[32];
            // The offset is counted from the real frame address, not from the lookup address one
            // byte before it.
            std::snprintf(off, sizeof off, " + 0x%" PRIxPTR, a - uintptr_t(info.dli_saddr));
            where = demangled(info.dli_sname) + off;
        } else if (known && info.dli_fbase) {
            // Without a symbol, the offset from the module's load base still identifies the place,
            // whatever address the module was loaded at.
            char off[32];
            std::snprintf(off, sizeof off, "+0x%" PRIxPTR, a - uintptr_t(info.dli_fbase));
            where = module + off;
        }
        out += hex(a) + " " + pad(module, 24) + " " + where + CRLF;
    }
    return rtl::S(out);
}

// Values that cannot be read show as "?", and the machine line is left out if uname fails, so the
// section is built regardless.
rtl::String HardwareSection()
{
    std::string out;
    std::string cpu = firstLineValue("/proc/cpuinfo", "model name");
    // Some ARM kernels give no "model name" but a "Hardware" line.
    if (cpu.empty()) cpu = firstLineValue("/proc/cpuinfo", "Hardware");
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    out += "processor          : " + (cpu.empty() ? std::string("?") : cpu) + " x" + std::to_string(cpus) + CRLF;
    out += "physical memory    : " + kbToMb(firstLineValue("/proc/meminfo", "MemAvailable")) + " free of " +
           kbToMb(firstLineValue("/proc/meminfo", "MemTotal")) + CRLF;
    out += "swap               : " + kbToMb(firstLineValue("/proc/meminfo", "SwapFree")) + " free of " +
           kbToMb(firstLineValue("/proc/meminfo", "SwapTotal")) + CRLF;
    struct utsname u;
    if (::uname(&u) == 0)
        out += std::string("machine            : ") + u.machine + ", " + u.sysname + " " + u.release + CRLF;
    // An unset and an empty DISPLAY both read as "none".
    const char* display = std::getenv("DISPLAY");
    out += std::string("display            : ") + (display && *display ? display : "none") + CRLF;
    return rtl::S(out);
}

rtl::String BuildBugReport(const TCrashFacts& facts,
                           const std::vector<std::pair<rtl::String, TBugReportSection>>& sections)
{
    // Pads labels to 19 characters so that the colons form one column.
    auto line = [](const char* label, const std::string& value) { return pad(label, 19) + ": " + value + CRLF; };
    std::string out;
    out += line("date/time", rtl::StringToUtf8(rtl::FormatDateTime(u"yyyy-mm-dd, hh:nn:ss, zzz'ms'", rtl::Now())));
    // The zeroed buffer and the length one short of it keep the name terminated even if it is cut
    // off.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    out += line("computer name", host);
    rtl::String exe = rtl::ParamStr0();
    out += line("executable", rtl::StringToUtf8(rtl::ExtractFileName(exe)));
    out += line("exec. folder", rtl::StringToUtf8(rtl::ExtractFileDir(exe)));
    out += line("process id", std::to_string(::getpid()));
    std::string thread = std::to_string(facts.threadId);
    // On Linux the main thread's id equals the process id.
    if (facts.threadId == ::getpid()) thread += " (main thread)";
    out += line("crashed thread", thread);
    out += line("exception class", rtl::StringToUtf8(facts.exceptClass));
    // Line feeds become blanks to keep the message on its labelled line.
    out += line("exception message", rtl::StringToUtf8(rtl::StringReplace(facts.message, u"\n", u" ")));
    out += line("exception address", hex(facts.address) + " (" + moduleOf(facts.address) + ")");
    out += CRLF;
    out += "stack trace of thread " + std::to_string(facts.threadId) + ":" + CRLF;
    // A non-zero signal means the first frame is the faulting instruction; for a C++ exception
    // every frame is a return address.
    out += rtl::StringToUtf8(FormatStackTrace(facts.frames, facts.signal != 0));
    out += CRLF;
    out += std::string("hardware:") + CRLF + rtl::StringToUtf8(HardwareSection());
    for (const auto& [name, function] : sections) {
        out += CRLF;
        out += rtl::StringToUtf8(name) + ":" + CRLF;
        std::string text;
        // A section that fails must not cost the rest of the report (an exception here would end
        // the process inside its own crash handling).
        try {
            // An empty function object is skipped and leaves just the section's heading.
            if (function) text = rtl::StringToUtf8(function());
        } catch (const std::exception& e) {
            text = std::string("(this section could not be built: ") + e.what() + ")";
        } catch (...) {
            text = "(this section could not be built)";
        }
        out += text;
        // Ends the section's last line if it did not do so itself, so the next heading starts on a
        // new line; an empty section gets a break too.
        if (text.size() < 2 || text.compare(text.size() - 2, 2, CRLF) != 0) out += CRLF;
    }
    // The report ends without a trailing line break: whoever stores it adds its own.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, CRLF) == 0) out.resize(out.size() - 2);
    return rtl::S(out);
}

} // namespace packs
