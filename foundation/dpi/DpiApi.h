#pragma once
// The process's DPI awareness and the product's rule for large screens.
//
// Awareness levels: 0 unaware, 1 system aware, 2 per-monitor aware, 3 per-monitor aware
// version 2; -1 when the level cannot be told. Awareness contexts are -1, -2, -3, -4 for the
// levels 0..3; the older process-awareness values are 0, 1, 2 (level 3 counts as 2 there).
//
// The system's awareness functions come in several generations, each possibly missing. They
// are held in one table (TDpiApiTable) that InitDpiApi fills from the platform and tests can
// replace; every call falls back along the generations as the product expects. On this platform
// the window layer never stretches windows, so the platform table offers the newest generation
// and keeps the level the process chose.

#include "platform/rtl/String.h"
#include "platform/win/user/WinUser.h"

#include <cstdint>
#include <functional>

namespace foundation {

using TDpiContext = intptr_t; // 0 = none

struct TDpiApiTable {
    // "user32" generation
    std::function<win::BOOL()> IsProcessDPIAware;
    std::function<win::BOOL()> SetProcessDPIAware;
    std::function<TDpiContext(win::HWND)> GetWindowDpiAwarenessContext;
    std::function<TDpiContext()> GetThreadDpiAwarenessContext;
    std::function<int(TDpiContext)> GetAwarenessFromDpiAwarenessContext;
    std::function<win::BOOL(TDpiContext, TDpiContext)> AreDpiAwarenessContextsEqual;
    std::function<TDpiContext(TDpiContext)> SetThreadDpiAwarenessContext; // the previous context, 0 on failure
    std::function<win::BOOL(TDpiContext)> IsValidDpiAwarenessContext;
    std::function<win::BOOL(TDpiContext)> SetProcessDpiAwarenessContext;
    std::function<TDpiContext(win::HANDLE)> GetDpiAwarenessContextForProcess;
    std::function<win::UINT(TDpiContext)> GetDpiFromDpiAwarenessContext;
    // "shcore" generation; both answer an HRESULT (0 = success)
    std::function<long(win::HANDLE, int*)> GetProcessDpiAwareness;
    std::function<long(int)> SetProcessDpiAwareness;
    // Beside the awareness functions: the window DPI query and the screen's LOGPIXELSY.
    std::function<win::UINT(win::HWND)> GetDpiForWindow;
};

// The platform's table.
TDpiApiTable PlatformDpiApiTable();
// Fills the table from the platform (start-up).
void InitDpiApi();
// Replaces the table (tests).
void SetDpiApiTable(const TDpiApiTable& table);
const TDpiApiTable& DpiApiTable();

TDpiContext DpiContextOfLevel(int level); // -1..-4; 0 outside 0..3

// Non-zero on success.
int SetProcessDpiAwarenessEx(int level);
int GetProcessDpiAwarenessEx(win::HANDLE process); // nil: the calling process
TDpiContext GetThreadDpiContext();
int GetThreadDpiAwarenessEx();
int GetAwarenessFromContextEx(TDpiContext context);
bool AreDpiContextsEqual(TDpiContext a, TDpiContext b);
bool IsDpiUnaware();

// [SECTION] the product's DPI checks

// The DPI of the taskbar's monitor (the primary monitor when there is no taskbar); never 0.
int TSL_GetDPINew();
// Whether the work area of the primary monitor (UsePrimaryMonitor) or of the monitor nearest to
// the window is large enough for the product's forms to run at double size; logs the DPI.
bool IsLargeWorkArea(win::HWND window, bool UsePrimaryMonitor);
// The rule itself: the longer side above 1920 and (at least 3000 or above 125 DPI); a landscape
// area lower than half its width needs a height of 1920 as well.
bool IsLargeWorkAreaSize(int width, int height, int dpi);
// The last DPI IsLargeWorkArea found (96 at first).
int LastSystemDpi();
void InitCheckDPI();
void DoDPIAware();
void DpiLog(const rtl::String& text);
int GetScreenLogPixelsY();

} // namespace foundation
