// Sets the crash hand-off up as the feedback program's start-up does, then crashes in the way its
// first argument names: "segv-main", "segv-thread", "throw <message>" (a C++ exception escaping
// main), "tthread <message>" (a family exception escaping a program thread), or the test switch
// "/testbugreport" in any case. VICTIM_VERSION, VICTIM_LAN, VICTIM_GETINFO, VICTIM_REPORTER and
// VICTIM_DONOTLAUNCH=1 configure the hand-off.

#include "feedback/crash/ReportSections.h"
#include "feedback/crash/TarnwickHandoff.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

rtl::String env(const char* name, const char16_t* fallback = u"")
{
    const char* v = std::getenv(name);
    return v ? rtl::S(v) : rtl::String(fallback);
}

__attribute__((noinline)) void crash()
{
    volatile uintptr_t bad = 8;
    *reinterpret_cast<volatile int*>(bad) = 1;
}

} // namespace

int main(int argc, char** argv)
{
    feedback::RegisterTarnwickHandler();
    feedback::RegisterCrashReportSections();
    feedback::InitTarnwick(env("VICTIM_VERSION", u"4.1.0.5"), env("VICTIM_DONOTLAUNCH") == u"1", env("VICTIM_LAN"),
                           env("VICTIM_GETINFO"), env("VICTIM_REPORTER"));

    std::string mode = argc > 1 ? argv[1] : "";
    std::string message = argc > 2 ? argv[2] : "boom";
    if (rtl::SameText(rtl::S(mode), u"/testbugreport")) throw rtl::Exception(u"/testbugreport");
    if (mode == "segv-main") crash();
    if (mode == "segv-thread") std::thread(crash).join();
    if (mode == "throw") throw std::runtime_error(message);
    if (mode == "tthread") {
        struct TWorker : rtl::TThread {
            std::string text;
            void Execute() override { throw rtl::Exception(text); }
        } worker;
        worker.text = message;
        worker.Start();
        worker.WaitFor();
    }
    return 5; // no crash
}
