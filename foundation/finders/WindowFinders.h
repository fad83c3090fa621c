#pragma once
// Finders of the main product's windows by window class and caption, answered through the window
// layer (this process's windows, then the display's windows of other processes), and a clock that
// never raises.

#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/user/WinUser.h"

#include <functional>

namespace foundation {

// Plain finders: one search for a top-level window with exactly that class and caption; nil
// when there is none.
win::HWND FindMiniSearchWindow();   // "TMiniBar", "Mini Search"
win::HWND FindSettingsWindow();     // "TformSettingsNew", "Vexa Tessaly"
win::HWND FindParloWindow();        // "TFormParlo", "Vexa Tessaly"
win::HWND FindFormManagerWindow();  // "TTSLFormManager", "TSLFormManager"
// The product's desktop window ("TTSLDWMainForm" with an empty caption): the cached handle while
// it names a window, else a top-level window, else the first such child of a top-level window.
win::HWND FindMainDesktopWindow();

// A top-level window of the class and caption, else the first top-level window (in system order)
// that has such a child, or a child of class "SHELLDLL_DefView" with such a child (only when
// `throughShellView`); nil when none. The product's windows may be re-parented into the desktop.
win::HWND FindProductWindow(rtl::StringView className, rtl::StringView caption, bool throughShellView);

// The current local date and time: the run-time library's clock; when that raises, the system's
// local time (a year of 0 or from 10000 on taken as 2022); when that raises too, 0.
rtl::TDateTime SafeNow();

// For tests: replace the two clocks SafeNow reads (empty functions restore them).
using TSafeNowClock = std::function<rtl::TDateTime()>;
using TSafeSystemTime = std::function<rtl::DateParts()>;
void SetSafeNowClocks(TSafeNowClock rtlNow, TSafeSystemTime systemTime);

} // namespace foundation
