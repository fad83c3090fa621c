// A program that crashes in the way its first argument names, for the crash reporter's tests.
// VICTIM_HANDLER=take|decline registers a handler that records what it was offered in the file
// VICTIM_OUT (and takes the crash, or leaves it to the reporter's own handling);
// VICTIM_OWN_REPORT names the reporter's own report file.

#include "platform/packs/crash/CrashReporter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

bool g_take = false;

void recordingHandler(packs::IExceptionInfo& e, bool& handled)
{
    if (const char* out = std::getenv("VICTIM_OUT")) {
        std::ofstream f(out, std::ios::binary);
        f << "class=" << rtl::StringToUtf8(e.ExceptClass()) << "\n";
        f << "message=" << rtl::StringToUtf8(e.ExceptMessage()) << "\n";
        f << "address=" << e.ExceptAddress() << "\n";
        f << "thread=" << e.CrashedThreadId() << "\n";
        f << "pid=" << ::getpid() << "\n";
        f << "signal=" << e.Signal() << "\n";
        f << "pleasewait=" << e.ShowPleaseWaitBox() << "\n";
        e.SetShowPleaseWaitBox(false);
        f << "pleasewait_after=" << e.ShowPleaseWaitBox() << "\n";
        f << "screenshot=" << e.SaveScreenShot(u"/nonexistent/shot.png") << "\n";
        f << "report=\n" << rtl::StringToUtf8(e.BugReport());
    }
    handled = g_take;
}

rtl::String testSection() { return u"hello section\r\nsecond line"; }

} // namespace

// Exported (not static), so the stack trace can name them.
void crashInMain();
int overflowStack(int depth);
void throwInThread();
void throwFamily();
__attribute__((noinline)) void crashInMain()
{
    volatile uintptr_t bad = 16;
    *reinterpret_cast<volatile int*>(bad) = 1;
}

__attribute__((noinline)) int overflowStack(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    // The bound is never reached: the stack ends long before.
    return depth < 1 << 30 ? overflowStack(depth + 1) + frame[0] : 0;
}

__attribute__((noinline)) void throwInThread() { throw std::runtime_error("boom in thread"); }

__attribute__((noinline)) void throwFamily() { throw rtl::EConvertError(u"/testbugreport"); }

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    packs::InstallCrashReporter();
    if (const char* own = std::getenv("VICTIM_OWN_REPORT")) packs::SetOwnBugReportFile(rtl::S(own));
    if (const char* h = std::getenv("VICTIM_HANDLER")) {
        g_take = std::strcmp(h, "take") == 0;
        packs::RegisterExceptionHandler(recordingHandler, packs::stDontSync, packs::epMainPhase);
    }
    packs::RegisterBugReportPlugin(u"testsection", u"a section of the test", testSection);

    if (mode == "segv-main") crashInMain();
    if (mode == "segv-thread") std::thread([] { crashInMain(); }).join();
    if (mode == "throw-main") throw std::runtime_error("boom in main");
    if (mode == "throw-thread") std::thread([] { throwInThread(); }).join();
    if (mode == "family") throwFamily();
    if (mode == "abort") std::abort();
    if (mode == "segv-in-allocator") {
        // The allocator prints its statistics with its lock held: through a stream whose output
        // faults, the program crashes inside the allocator, as heap corruption would make it. The
        // allocator takes its lock only once the process has had a second thread.
        std::thread([] {}).join();
        cookie_io_functions_t io{};
        io.write = [](void*, const char*, size_t) -> ssize_t {
            crashInMain();
            return 0;
        };
        FILE* faulting = ::fopencookie(nullptr, "w", io);
        ::setvbuf(faulting, nullptr, _IONBF, 0);
        stderr = faulting;
        ::malloc_stats();
    }
    if (mode == "overflow") return overflowStack(0);
    if (mode == "overflow-tthread") {
        struct TWorker : rtl::TThread {
            void Execute() override { overflowStack(0); }
        } worker;
        worker.Start();
        worker.WaitFor();
        return 3;
    }
    if (mode == "tthread" || mode == "tthread-nohooks") {
        struct TWorker : rtl::TThread {
            void Execute() override { throwInThread(); }
        } worker;
        packs::SetThreadHooks(mode == "tthread");
        worker.Start();
        worker.WaitFor();
        return 4; // the exception stayed in the thread
    }
    if (mode == "handle") {
        try {
            throwFamily();
        } catch (...) {
            packs::HandleException(std::current_exception());
        }
    }
    return 3; // no crash happened
}
