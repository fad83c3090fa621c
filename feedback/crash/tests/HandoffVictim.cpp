// Sets the crash hand-off up as the feedback program's start-up does, then crashes in the way its
// first argument names: "segv-main", "segv-thread", "throw <message>" (a C++ exception escaping
// main), "tthread <message>" (a family exception escaping a program thread), or the test switch
// "/testbugreport" in any case. VICTIM_VERSION, VICTIM_LAN, VICTIM_GETINFO, VICTIM_REPORTER and
// VICTIM_DONOTLAUNCH=1 configure the hand-off. VICTIM_WINDOW=1 opens a 16 x 8 window at (30, 20)
// on the headless display, filled with RGB(10, 200, 30), before the crash.

#include "feedback/crash/ReportSections.h"
#include "feedback/crash/TarnwickHandoff.h"
#include "feedback/screenshot/WindowScreenShot.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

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

void openWindow()
{
    using namespace win;
    backend::InstallHeadlessBackend();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"TVictimWindow";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, u"TVictimWindow", u"victim", WS_POPUP | WS_VISIBLE, 30, 20, 16, 8, nullptr, nullptr,
                                nullptr, nullptr);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    HDC dc = GetDC(hwnd);
    RECT r{0, 0, 16, 8};
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

} // namespace

int main(int argc, char** argv)
{
    feedback::RegisterTarnwickHandler();
    feedback::InstallCrashScreenShot();
    feedback::RegisterCrashReportSections();
    feedback::InitTarnwick(env("VICTIM_VERSION", u"4.1.0.5"), env("VICTIM_DONOTLAUNCH") == u"1", env("VICTIM_LAN"),
                           env("VICTIM_GETINFO"), env("VICTIM_REPORTER"));

    if (env("VICTIM_WINDOW") == u"1") openWindow();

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
