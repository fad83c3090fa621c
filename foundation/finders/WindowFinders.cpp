/*
 * Looks up windows by exact class and caption and supplies a local time that survives failing
 * clocks. The plain finders ask once for a top-level window; FindProductWindow can go on to walk
 * the top-level windows, with searchTopLevel handing its result back through a ChildSearch.
 * FindMainDesktopWindow builds on it and keeps the handle in an atomic, tested again on each call.
 * SafeNow copies two replaceable clocks under a mutex and tries them in turn.
 */
#include "foundation/finders/WindowFinders.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <sys/time.h>

namespace foundation {

namespace {

using rtl::String;

// Read and written from the main thread and the account's threads: atomic, so a race only
// repeats the search.
std::atomic<win::HWND> g_desktopWindow{nullptr};

std::mutex g_clockLock;
TSafeNowClock g_rtlNow;
TSafeSystemTime g_systemTime;

// The strings live in FindProductWindow's stack frame; the pointers stay valid because EnumWindows
// makes its callbacks before it returns.
struct ChildSearch {
    const String* className;
    const String* caption;
    bool throughShellView;
    win::HWND found = nullptr;
};

win::HWND childOf(win::HWND parent, const String& className, const String& caption)
{
    return win::FindWindowExW(parent, nullptr, className.c_str(), caption.c_str());
}

// FALSE ends the enumeration, so the first match in window order wins; TRUE moves on to the next
// top-level window.
win::BOOL searchTopLevel(win::HWND top, win::LPARAM param)
{
    auto* s = reinterpret_cast<ChildSearch*>(param);
    if (win::HWND child = childOf(top, *s->className, *s->caption)) {
        s->found = child;
        return win::FALSE;
    }
    if (s->throughShellView) {
        if (win::HWND view = win::FindWindowExW(top, nullptr, u"SHELLDLL_DefView", nullptr)) {
            if (win::HWND child = childOf(view, *s->className, *s->caption)) {
                s->found = child;
                return win::FALSE;
            }
        }
    }
    return win::TRUE;
}

win::HWND findTopLevel(const char16_t* className, const char16_t* caption)
{
    return win::FindWindowW(className, caption);
}

rtl::DateParts systemLocalTime()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    const time_t seconds = tv.tv_sec;
    if (!localtime_r(&seconds, &tm)) throw std::runtime_error("no local time");
    rtl::DateParts p;
    // tm counts years from 1900 and months from 0: June 2024 arrives as 124 and 5 and leaves as
    // 2024 and 6.
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec;
    p.millisecond = int(tv.tv_usec / 1000);
    return p;
}

} // namespace

win::HWND FindMiniSearchWindow() { return findTopLevel(u"TMiniBar", u"Mini Search"); }
win::HWND FindSettingsWindow() { return findTopLevel(u"TformSettingsNew", u"Vexa Tessaly"); }
win::HWND FindParloWindow() { return findTopLevel(u"TFormParlo", u"Vexa Tessaly"); }
win::HWND FindFormManagerWindow() { return findTopLevel(u"TTSLFormManager", u"TSLFormManager"); }

win::HWND FindProductWindow(rtl::StringView className, rtl::StringView caption, bool throughShellView)
{
    const String cls(className), cap(caption);
    if (win::HWND top = win::FindWindowW(cls.c_str(), cap.c_str())) return top;
    ChildSearch search{&cls, &cap, throughShellView};
    win::EnumWindows(searchTopLevel, reinterpret_cast<win::LPARAM>(&search));
    return search.found;
}

win::HWND FindMainDesktopWindow()
{
    win::HWND cached = g_desktopWindow.load();
    if (cached && win::IsWindow(cached)) return cached;
    cached = FindProductWindow(u"TTSLDWMainForm", u"", false);
    // A failed search stores null too, which drops the dead handle and makes the next call search
    // again.
    g_desktopWindow.store(cached);
    return cached;
}

void SetSafeNowClocks(TSafeNowClock rtlNow, TSafeSystemTime systemTime)
{
    std::lock_guard guard(g_clockLock);
    g_rtlNow = std::move(rtlNow);
    g_systemTime = std::move(systemTime);
}

rtl::TDateTime SafeNow()
{
    TSafeNowClock rtlNow;
    TSafeSystemTime systemTime;
    {
        // Both clocks are copied together and called after the lock is released, so a clock may
        // itself call SetSafeNowClocks without a deadlock.
        std::lock_guard guard(g_clockLock);
        rtlNow = g_rtlNow;
        systemTime = g_systemTime;
    }
    try {
        return rtlNow ? rtlNow() : rtl::Now();
    } catch (...) {
    }
    try {
        rtl::DateParts p = systemTime ? systemTime() : systemLocalTime();
        // The year is replaced before the range check: 10000 becomes 2022 and passes, while -5
        // stays and gives 0. The month test comes before DaysInMonth, which thus sees only months
        // 1 to 12.
        if (p.year == 0 || p.year >= 10000) p.year = 2022;
        // The date-time value has no form for an invalid date or time: that counts as a failure.
        if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > rtl::DaysInMonth(p.year, p.month) ||
            p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
            p.millisecond < 0 || p.millisecond > 999)
            return 0;
        return rtl::EncodeDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
    } catch (...) {
        return 0;
    }
}

} // namespace foundation
