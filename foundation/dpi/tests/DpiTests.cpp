// DPI awareness along the generations of the system's functions, and the large-screen rule.

#include "foundation/dpi/DpiApi.h"
#include "foundation/log/Log.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace foundation;

namespace {

// The log lines go to a temporary folder, not beside the test program.
class TempLog : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The process id in the name keeps test programs that run side by side from sharing, or
        // deleting, one log.
        path = rtl::GetTempDir() + u"tsl-dpi-tests-" + rtl::IntToStr(getpid()) + u".log";
        SetLogFile(path);
    }
    void TearDown() override { rtl::DeleteFile(path); }
    rtl::String path;
};
// Registered while globals are initialised, before the tests run. The framework takes ownership of
// the object and deletes it, so it must not be deleted here.
const auto* const tempLog = ::testing::AddGlobalTestEnvironment(new TempLog);

TEST(LargeWorkArea, Rule)
{
    // The cases sit on both sides of the limits. 1920 fails at 200 DPI because the longer side
    // must exceed it, and 2560 x 1400 turns large between 125 and 126. 3000 x 1499 is lower than
    // half its width and fails, while 3000 x 1500 is exactly half and passes. 1080 x 2520 shows
    // that the longer side may be the height.
    struct Case {
        int w, h, dpi;
        bool large;
    } cases[] = {
        {3840, 2160, 96, true},   {2560, 1400, 125, false}, {2560, 1400, 126, true}, {1920, 1040, 200, false},
        {1921, 1080, 126, true},  {5120, 1400, 150, false}, {1080, 2520, 144, true}, {3840, 1000, 96, false},
        {3840, 1920, 96, true},   {3841, 1920, 96, true},   {3000, 1499, 96, false}, {3000, 1500, 96, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLargeWorkAreaSize(c.w, c.h, c.dpi), c.large) << c.w << "x" << c.h << "@" << c.dpi;
}

TEST(LargeWorkArea, ReadsTheMonitorAndTheDpiOfTheDisplay)
{
    backend::HeadlessBackend* screen = backend::InstallHeadlessBackend();
    InitDpiApi();
    win::MonitorDesc m;
    m.bounds = {0, 0, 2560, 1440};
    m.work = {0, 0, 2560, 1400};
    m.primary = true;
    m.dpi = 96;
    screen->SetMonitors({m});
    // 2560 is above 1920 but below 3000, so the DPI decides: 96 is not enough here, and 144 is
    // enough below.
    EXPECT_FALSE(IsLargeWorkArea(nullptr, true));
    EXPECT_EQ(LastSystemDpi(), 96);
    m.dpi = 144;
    screen->SetMonitors({m});
    EXPECT_TRUE(IsLargeWorkArea(nullptr, false));
    EXPECT_EQ(LastSystemDpi(), 144);
}

// Two monitors of a headless layout: each window is judged by its own monitor's work area and DPI.
TEST(LargeWorkArea, EachWindowByItsOwnMonitorOfTheLayout)
{
    backend::HeadlessBackend* screen = backend::InstallHeadlessBackend();
    InitDpiApi();
    const auto layout = backend::ParseMonitorLayout("1920x1080+0+0@96-40,3840x2160+1920+0@192-40");
    ASSERT_EQ(layout.size(), 2u);
    // The number after the dash is taken off the bottom of the work area: 2160 - 40 = 2120, while
    // the right edge is 1920 + 3840 = 5760.
    EXPECT_EQ(layout[1].work, (win::RECT{1920, 0, 5760, 2120}));
    // A text without its DPI or without its position gives an empty list, not a partly filled one.
    EXPECT_TRUE(backend::ParseMonitorLayout("1920x1080+0+0@").empty());
    EXPECT_TRUE(backend::ParseMonitorLayout("1920x1080").empty());
    screen->SetMonitors(layout);

    win::WNDCLASSEXW wc;
    wc.lpfnWndProc = &win::DefWindowProcW;
    wc.lpszClassName = u"TDpiProbe";
    win::RegisterClassExW(&wc);
    win::HWND onLeft = win::CreateWindowExW(0, u"TDpiProbe", u"", win::WS_POPUP, 100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // The left edge of 2500 lies beyond 1920, which puts this window on the second monitor.
    win::HWND onRight = win::CreateWindowExW(0, u"TDpiProbe", u"", win::WS_POPUP, 2500, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(DpiApiTable().GetDpiForWindow(onLeft), 96u);
    EXPECT_EQ(DpiApiTable().GetDpiForWindow(onRight), 192u);
    // The work area is 1920 x 1040, and a longer side of exactly 1920 is not above the limit.
    EXPECT_FALSE(IsLargeWorkArea(onLeft, false));
    // The work area is 3840 x 2120, so the width alone passes the limit of 3000. The DPI used for
    // the rule is still the 96 found through the taskbar query.
    EXPECT_TRUE(IsLargeWorkArea(onRight, false));
    EXPECT_FALSE(IsLargeWorkArea(onRight, true)) << "the primary monitor when asked for it";
    EXPECT_EQ(LastSystemDpi(), 96) << "the system DPI is the primary monitor's";
    // A window class cannot be unregistered while windows of it exist, so both windows go first.
    win::DestroyWindow(onLeft);
    win::DestroyWindow(onRight);
    win::UnregisterClassW(u"TDpiProbe", nullptr);

    // The same layout from the environment, for programs a test starts.
    ::setenv("TSL_HEADLESS_MONITORS", "1920x1080+0+0@96-40,3840x2160+1920+0@192-40", 1);
    // The layout is taken from the variable during installation, so the variable can be cleared
    // before the monitors are queried and does not reach later tests.
    backend::InstallHeadlessBackend();
    ::unsetenv("TSL_HEADLESS_MONITORS");
    win::MONITORINFO info;
    info.cbSize = sizeof info;
    // With this flag a point outside the layout gives no monitor, so the assertion cannot pass on
    // some nearest monitor instead.
    ASSERT_TRUE(win::GetMonitorInfoW(win::MonitorFromPoint(win::POINT{2500, 100}, win::MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcWork, (win::RECT{1920, 0, 5760, 2120}));
}

TEST(DpiDetection, WindowQueryScreenFallbackAndZero)
{
    backend::InstallHeadlessBackend();
    TDpiApiTable t;
    // A window query that answers 0 must come out as the default of 96, not as 0.
    t.GetDpiForWindow = [](win::HWND) { return win::UINT(0); };
    SetDpiApiTable(t);
    EXPECT_EQ(TSL_GetDPINew(), 96);
    t.GetDpiForWindow = [](win::HWND) { return win::UINT(120); };
    SetDpiApiTable(t);
    EXPECT_EQ(TSL_GetDPINew(), 120);
    SetDpiApiTable(TDpiApiTable{}); // without the window query: the screen's device context
    const int screenDpi = GetScreenLogPixelsY();
    // The screen's own value depends on the backend, so the expectation applies the same
    // replacement of 0 by 96.
    EXPECT_EQ(TSL_GetDPINew(), screenDpi == 0 ? 96 : screenDpi);
    // Puts the platform's functions back, because the table outlives the test.
    InitDpiApi();
}

TEST(DpiAwareness, FallbackChain)
{
    // Only the oldest generation: per-monitor is asked for, the process becomes system aware.
    int oldCalls = 0;
    TDpiApiTable oldest;
    // The functions in this test's tables refer to local variables, so the shared table must be
    // replaced before the test returns; the last line does that.
    oldest.SetProcessDPIAware = [&] { ++oldCalls; return win::BOOL(win::TRUE); };
    oldest.IsProcessDPIAware = [&] { return win::BOOL(oldCalls > 0); };
    SetDpiApiTable(oldest);
    // Neither of the newer queries is present, so the answer comes from the oldest one, which
    // reports aware once its setter has been called.
    EXPECT_TRUE(IsDpiUnaware());
    EXPECT_NE(SetProcessDpiAwarenessEx(2), 0);
    EXPECT_EQ(oldCalls, 1);
    // The oldest query can tell only yes or no, so the level reads as 1 although 2 was asked for.
    EXPECT_EQ(GetProcessDpiAwarenessEx(nullptr), 1);
    EXPECT_FALSE(IsDpiUnaware());

    // The shell generation gets level 3 as 2.
    int shellLevel = -1;
    TDpiApiTable shell;
    shell.SetProcessDpiAwareness = [&](int level) { shellLevel = level; return 0L; };
    shell.GetProcessDpiAwareness = [&](win::HANDLE, int* v) { *v = shellLevel; return 0L; };
    SetDpiApiTable(shell);
    EXPECT_NE(SetProcessDpiAwarenessEx(3), 0);
    EXPECT_EQ(shellLevel, 2);
    EXPECT_EQ(GetProcessDpiAwarenessEx(nullptr), 2);

    // The newest generation failing: the main thread falls back to its thread, others do not.
    int threadCalls = 0;
    TDpiApiTable newest;
    newest.SetProcessDpiAwarenessContext = [](TDpiContext) { return win::BOOL(win::FALSE); };
    // Succeeds only for -3, the context of level 2, by naming -1 as the previous context; another
    // context gets 0, which means failure.
    newest.SetThreadDpiAwarenessContext = [&](TDpiContext c) { ++threadCalls; return TDpiContext(c == -3 ? -1 : 0); };
    SetDpiApiTable(newest);
    // Refused before a setter is called, which is why the count below is 1 and not 2.
    EXPECT_EQ(SetProcessDpiAwarenessEx(7), 0) << "a level outside 0..3";
    ASSERT_TRUE(rtl::IsMainThread());
    EXPECT_NE(SetProcessDpiAwarenessEx(2), 0);
    EXPECT_EQ(threadCalls, 1);
    int fromWorker = -1;
    // Joining before the checks makes sure the worker has finished writing its result. The
    // unchanged count shows that it did not reach the thread setter.
    std::thread([&] { fromWorker = SetProcessDpiAwarenessEx(2); }).join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(threadCalls, 1);

    // With an empty table setting fails, the level is unknown and the process counts as unaware.
    SetDpiApiTable(TDpiApiTable{});
    EXPECT_EQ(SetProcessDpiAwarenessEx(2), 0);
    EXPECT_EQ(GetProcessDpiAwarenessEx(nullptr), -1);
    EXPECT_TRUE(IsDpiUnaware());
    InitDpiApi();
}

TEST(DpiAwareness, ContextsAndThePlatformTable)
{
    InitDpiApi();
    // The platform function answers 2 for both -4 and -3, so the 3 here comes from the extra
    // comparison of contexts.
    EXPECT_EQ(GetAwarenessFromContextEx(-4), 3);
    EXPECT_EQ(GetAwarenessFromContextEx(-3), 2);
    EXPECT_EQ(GetAwarenessFromContextEx(-1), 0);
    // A number that is no known context must give -1 and not be computed into a level.
    EXPECT_EQ(GetAwarenessFromContextEx(12345), -1);
    EXPECT_TRUE(AreDpiContextsEqual(-2, -2));

    DoDPIAware(); // the platform lets the process become per-monitor aware
    EXPECT_EQ(GetProcessDpiAwarenessEx(nullptr), 2);
    EXPECT_EQ(GetThreadDpiAwarenessEx(), 2);
    EXPECT_FALSE(IsDpiUnaware());
    // Level 3 must survive the way through the context and back, since the process query tells
    // version 2 apart from level 2.
    EXPECT_NE(SetProcessDpiAwarenessEx(3), 0);
    EXPECT_EQ(GetProcessDpiAwarenessEx(nullptr), 3);
}

} // namespace
