/*
 * Sets and reads the DPI awareness of the process through a replaceable table of functions, and
 * decides whether a monitor's work area counts as large. An empty table entry means that the
 * function is missing, and the awareness calls then try an older one or give a neutral answer. The
 * table is shared by the whole process and is filled from the platform on first use if nothing has
 * set it before. The large-area check joins the DPI found through the taskbar window with the size
 * of the chosen monitor's work area, and keeps that DPI for later callers.
 */
#include "foundation/dpi/DpiApi.h"

#include "foundation/log/Log.h"
#include "foundation/sysinfo/SystemInfo.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace foundation {

namespace {

using rtl::String;

constexpr int defaultDpi = 96;
constexpr int levelPerMonitorV2 = 3;
constexpr TDpiContext contextPerMonitorV2 = -4;

// Guards the table and its flag while they are set or first filled.
std::mutex g_tableLock;
TDpiApiTable g_table;
bool g_tableSet = false;
std::atomic<int> g_lastSystemDpi{defaultDpi};

// The window layer keeps the level the process chose; it never stretches a window.

int levelOfContext(TDpiContext context)
{
    // The -1 for an unknown context is also what the platform table's setters test to refuse it.
    switch (context) {
    case -1: return 0;
    case -2: return 1;
    case -3: return 2;
    case -4: return 2; // the system answers "per-monitor" for version 2 as well
    default: return -1;
    }
}

} // namespace

// Level 0 gives -1 and level 3 gives -4. Zero is free to mean "no context" because no valid level
// maps to it.
TDpiContext DpiContextOfLevel(int level) { return level >= 0 && level <= 3 ? TDpiContext(-1 - level) : 0; }

// The two "shcore" entries stay empty here; the calls below find the newer functions first and do
// not need them.
TDpiApiTable PlatformDpiApiTable()
{
    TDpiApiTable t;
    t.IsProcessDPIAware = [] { return win::BOOL(win::GetProcessDpiAwarenessLevel() != 0); };
    t.SetProcessDPIAware = [] {
        return win::SetProcessDPIAware();
    };
    // The window is ignored, because awareness is kept as one level for the whole process.
    t.GetWindowDpiAwarenessContext = [](win::HWND) { return DpiContextOfLevel(win::GetProcessDpiAwarenessLevel()); };
    t.GetThreadDpiAwarenessContext = [] { return DpiContextOfLevel(win::GetProcessDpiAwarenessLevel()); };
    t.GetAwarenessFromDpiAwarenessContext = levelOfContext;
    t.AreDpiAwarenessContextsEqual = [](TDpiContext a, TDpiContext b) { return win::BOOL(a == b); };
    t.SetThreadDpiAwarenessContext = [](TDpiContext context) -> TDpiContext {
        if (levelOfContext(context) < 0) return 0;
        const TDpiContext previous = DpiContextOfLevel(win::GetProcessDpiAwarenessLevel());
        // Computed directly and not through levelOfContext, which would turn -4 into 2 and lose
        // version 2; here -4 gives 3.
        win::SetProcessDpiAwarenessLevel(int(-1 - context));
        // A valid previous level gives a non-zero context, so callers can read 0 as failure.
        return previous;
    };
    t.IsValidDpiAwarenessContext = [](TDpiContext context) { return win::BOOL(levelOfContext(context) >= 0); };
    t.SetProcessDpiAwarenessContext = [](TDpiContext context) {
        if (levelOfContext(context) < 0) return win::BOOL(win::FALSE);
        win::SetProcessDpiAwarenessLevel(int(-1 - context));
        return win::BOOL(win::TRUE);
    };
    t.GetDpiAwarenessContextForProcess = [](win::HANDLE) { return DpiContextOfLevel(win::GetProcessDpiAwarenessLevel()); };
    t.GetDpiFromDpiAwarenessContext = [](TDpiContext) { return win::UINT(win::GetDpiForSystem()); };
    t.GetDpiForWindow = [](win::HWND hwnd) { return win::GetDpiForWindow(hwnd); };
    return t;
}

void InitDpiApi() { SetDpiApiTable(PlatformDpiApiTable()); }

void SetDpiApiTable(const TDpiApiTable& table)
{
    std::lock_guard guard(g_tableLock);
    g_table = table;
    g_tableSet = true;
}

const TDpiApiTable& DpiApiTable()
{
    std::lock_guard guard(g_tableLock);
    // Lets the awareness calls work even when InitDpiApi has not run yet.
    if (!g_tableSet) {
        g_table = PlatformDpiApiTable();
        g_tableSet = true;
    }
    return g_table;
}

// Tries the newest setter first and goes on to older ones. A refusal by the newest setter ends the
// attempt on a worker thread, while the main thread continues with the entries below.
int SetProcessDpiAwarenessEx(int level)
{
    const TDpiApiTable& t = DpiApiTable();
    if (t.SetProcessDpiAwarenessContext) {
        if (level < 0 || level > 3) return 0;
        if (t.SetProcessDpiAwarenessContext(DpiContextOfLevel(level))) return 1;
        // Only the main thread may fall back to its own thread's awareness.
        if (!rtl::IsMainThread()) return 0;
    }
    // The function answers with the previous context, so non-zero is success whatever that context
    // was.
    if (t.SetThreadDpiAwarenessContext) return t.SetThreadDpiAwarenessContext(DpiContextOfLevel(level)) != 0 ? 1 : 0;
    // This generation has no version 2, so level 3 is sent as 2; its success value is 0, the
    // reverse of the other setters.
    if (t.SetProcessDpiAwareness) return t.SetProcessDpiAwareness(level == 3 ? 2 : level) == 0 ? 1 : 0;
    // The oldest function takes no level: a request for 2 leaves the process system aware, which
    // is level 1.
    if (t.SetProcessDPIAware) return t.SetProcessDPIAware() ? 1 : 0;
    return 0;
}

int GetAwarenessFromContextEx(TDpiContext context)
{
    const TDpiApiTable& t = DpiApiTable();
    if (!t.GetAwarenessFromDpiAwarenessContext) return -1;
    const int level = t.GetAwarenessFromDpiAwarenessContext(context);
    // The system answers 2 for both per-monitor versions, so comparing the context is what tells
    // them apart: -4 gives 3, -3 stays 2.
    if (level == 2 && AreDpiContextsEqual(context, contextPerMonitorV2)) return levelPerMonitorV2;
    return level;
}

int GetProcessDpiAwarenessEx(win::HANDLE process)
{
    const TDpiApiTable& t = DpiApiTable();
    if (t.GetDpiAwarenessContextForProcess && t.GetAwarenessFromDpiAwarenessContext)
        return GetAwarenessFromContextEx(t.GetDpiAwarenessContextForProcess(process));
    // The thread's context can stand in only for the calling process, hence the test for a null
    // handle.
    if (!process && t.GetThreadDpiAwarenessContext && t.GetAwarenessFromDpiAwarenessContext)
        return t.GetAwarenessFromDpiAwarenessContext(t.GetThreadDpiAwarenessContext());
    if (t.GetProcessDpiAwareness) {
        // Starts as "cannot be told", so a call that succeeds without writing a value still yields
        // -1.
        int value = -1;
        if (t.GetProcessDpiAwareness(process, &value) != 0) return -1;
        return value;
    }
    if (t.IsProcessDPIAware) return t.IsProcessDPIAware() ? 1 : 0;
    return -1;
}

TDpiContext GetThreadDpiContext()
{
    const TDpiApiTable& t = DpiApiTable();
    return t.GetThreadDpiAwarenessContext ? t.GetThreadDpiAwarenessContext() : 0;
}

int GetThreadDpiAwarenessEx() { return GetAwarenessFromContextEx(GetThreadDpiContext()); }

bool AreDpiContextsEqual(TDpiContext a, TDpiContext b)
{
    const TDpiApiTable& t = DpiApiTable();
    return t.AreDpiAwarenessContextsEqual ? t.AreDpiAwarenessContextsEqual(a, b) != 0 : a == b;
}

bool IsDpiUnaware()
{
    const TDpiApiTable& t = DpiApiTable();
    if (t.GetProcessDpiAwareness || t.GetAwarenessFromDpiAwarenessContext) {
        // With only the "shcore" entries the thread's level comes out as -1, and the process is
        // asked instead. If that is -1 too, the answer is false: an unknown level does not count
        // as unaware.
        int level = GetThreadDpiAwarenessEx();
        if (level == -1) level = GetProcessDpiAwarenessEx(nullptr);
        return level == 0;
    }
    if (t.IsProcessDPIAware) return !t.IsProcessDPIAware();
    // With no way to ask, the process is taken to be unaware.
    return true;
}

// [SECTION] the product's DPI checks ---------------------------------------------------------

int TSL_GetDPINew()
{
    const win::HWND taskbar = win::FindWindowW(u"Shell_TrayWnd", nullptr);
    const TDpiApiTable& t = DpiApiTable();
    int dpi;
    if (t.GetDpiForWindow) {
        dpi = int(t.GetDpiForWindow(taskbar));
        rtl::OutputDebugString(u"1111 TSL_GetDPINew: " + rtl::IntToStr(dpi));
    } else {
        dpi = GetScreenLogPixelsY();
        rtl::OutputDebugString(u"2222 TSL_GetDPINew: " + rtl::IntToStr(dpi));
    }
    // Zero means the query failed; callers get 96 instead.
    return dpi == 0 ? defaultDpi : dpi;
}

bool IsLargeWorkAreaSize(int width, int height, int dpi)
{
    const int longer = std::max(width, height);
    if (longer <= 1920) return false;
    // Doubling the height avoids the rounding of width / 2: 3001 x 1500 is lower than half its
    // width, since 3000 < 3001, and so is not large, whereas an integer half of 1500 would have
    // let it pass.
    bool large = longer >= 3000 || dpi > 125;
    // Exactly: height < width / 2.
    if (height < width && int64_t(height) * 2 < int64_t(width)) large = large && height >= 1920;
    return large;
}

bool IsLargeWorkArea(win::HWND window, bool UsePrimaryMonitor)
{
    const int dpi = TSL_GetDPINew();
    // Stored before the monitor is looked up, so LastSystemDpi is up to date even when the lookup
    // fails and the answer is false.
    g_lastSystemDpi.store(dpi);
    DpiLog(u"GetSystemDPI: " + rtl::IntToStr(dpi));
    const win::HMONITOR monitor = UsePrimaryMonitor ? win::MonitorFromPoint(win::POINT{0, 0}, win::MONITOR_DEFAULTTOPRIMARY)
                                                    : win::MonitorFromWindow(window, win::MONITOR_DEFAULTTONEAREST);
    win::MONITORINFO info;
    if (!monitor || !win::GetMonitorInfoW(monitor, &info)) return false;
    // Differences of the edges are used because a second monitor need not start at 0: edges 1920
    // and 5760 give a width of 3840.
    return IsLargeWorkAreaSize(info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top, dpi);
}

int LastSystemDpi() { return g_lastSystemDpi.load(); }

int GetScreenLogPixelsY()
{
    // The device context of the whole screen must be released again; if there is none, the result
    // is 0 and the caller chooses a default.
    const win::HDC screen = win::GetDC(nullptr);
    const int value = screen ? win::GetDeviceCaps(screen, win::LOGPIXELSY) : 0;
    if (screen) win::ReleaseDC(nullptr, screen);
    return value;
}

void InitCheckDPI()
{
    // The rest only writes a log line and is skipped for an aware process.
    if (!IsDpiUnaware()) return;
    const win::HDC screen = win::GetDC(nullptr);
    const win::HDC memory = win::CreateCompatibleDC(screen);
    const int value = memory ? win::GetDeviceCaps(memory, win::LOGPIXELSY) : 0;
    if (memory) win::DeleteDC(memory);
    if (screen) win::ReleaseDC(nullptr, screen);
    DpiLog(u"InitCheckDPI LOGPIXELSY: " + rtl::IntToStr(value));
}

void DoDPIAware()
{
    DpiLog(u"**************** DoDPIAware begin: " + rtl::IntToStr(GetRealOSVersion().Major));
    // Asks for per-monitor awareness, not version 2. The outcome is only logged, so a failure does
    // not stop the caller.
    if (SetProcessDpiAwarenessEx(2)) DpiLog(u"**************** QvDpiApi.SetProcessDpiAwareness, OK");
    else DpiLog(u"**************** QvDpiApi.SetProcessDpiAwareness, Fail: " + rtl::IntToStr(errno));
}

void DpiLog(const String& text) { WriteLog(text, false); }

} // namespace foundation
