// The desktop around the windows: monitors with their work areas and DPI, system metrics, the
// clipboard, and the display-change broadcast.

#include "platform/win/user/UserImpl.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Surface.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <unistd.h>

namespace win {
int StandardCursorSize(); // Icons.cpp
}

namespace win {

// [SECTION] monitors -------------------------------------------------------------------------------
void RefreshMonitors()
{
    // The backend is asked before the lock is taken. Without a backend the list stays empty and
    // all known monitors become absent.
    std::vector<MonitorDesc> list;
    if (DisplayBackend* b = GetDisplayBackend()) list = b->Monitors();
    Lock lock(State().mutex);
    auto& mons = State().monitors;
    // An HMONITOR is the address of an entry, so entries are never erased, only marked absent and
    // reused by position. If two are known and one is reported, entry 0 takes the new description
    // while entry 1 keeps its old one with present false.
    for (size_t i = 0; i < mons.size(); ++i) mons[i].present = i < list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        if (i < mons.size())
            mons[i].desc = list[i];
        else
            mons.push_back(MonitorObject{list[i], true});
    }
    // The screen's device capabilities follow the primary monitor, or the first reported one if
    // none is marked primary. With no monitor at all they keep their former values.
    for (const MonitorObject& m : mons)
        if (m.present && m.desc.primary) {
            SetScreenDeviceCaps(m.desc.dpi, m.desc.dpi, m.desc.bounds.Width(), m.desc.bounds.Height());
            return;
        }
    if (!list.empty()) SetScreenDeviceCaps(list[0].dpi, list[0].dpi, list[0].bounds.Width(), list[0].bounds.Height());
}

namespace {

// Prefers the present monitor marked primary, then the first present one, and gives null when
// there is none. The caller must hold the state's mutex.
HMONITOR Primary()
{
    auto& mons = State().monitors;
    for (MonitorObject& m : mons)
        if (m.present && m.desc.primary) return reinterpret_cast<HMONITOR>(&m);
    for (MonitorObject& m : mons)
        if (m.present) return reinterpret_cast<HMONITOR>(&m);
    return nullptr;
}

// Compares the handle with the addresses of the known entries and never dereferences it, so null,
// a foreign value or a monitor that has gone gives null. The mutex must be held for as long as the
// result is used.
MonitorObject* Mon(HMONITOR h)
{
    for (MonitorObject& m : State().monitors)
        if (reinterpret_cast<HMONITOR>(&m) == h && m.present) return &m;
    return nullptr;
}

// Both sides must be positive before they are multiplied: rectangles apart in both directions
// would otherwise give two negative numbers and a positive area. Rectangles that only touch give
// 0.
long long Overlap(const RECT& a, const RECT& b)
{
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return (w > 0 && h > 0) ? w * h : 0;
}

// Zero exactly when the point is inside. Right and bottom edges are exclusive, hence the + 1: with
// right = 1920, x = 1919 gives 0 and x = 1920 gives 1.
long long DistanceSq(const RECT& r, POINT p)
{
    const long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

// Picks the monitor when nothing was hit directly. Flags other than the two tested here,
// MONITOR_DEFAULTTONULL among them, give null. At equal distance the earlier entry wins. The
// caller holds the mutex.
HMONITOR Fallback(DWORD flags, POINT near)
{
    if (flags == MONITOR_DEFAULTTOPRIMARY) return Primary();
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    HMONITOR best = nullptr;
    long long bestD = LLONG_MAX;
    for (MonitorObject& m : State().monitors) {
        if (!m.present) continue;
        const long long d = DistanceSq(m.desc.bounds, near);
        if (d < bestD) {
            bestD = d;
            best = reinterpret_cast<HMONITOR>(&m);
        }
    }
    return best;
}

} // namespace

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags)
{
    if (!rect) return nullptr;
    Lock lock(State().mutex);
    HMONITOR best = nullptr;
    // Starting at 0 with a strict comparison means that a monitor without overlap is not chosen,
    // and that the first one wins a tie.
    long long bestArea = 0;
    for (MonitorObject& m : State().monitors) {
        if (!m.present) continue;
        const long long a = Overlap(m.desc.bounds, *rect);
        if (a > bestArea) {
            bestArea = a;
            best = reinterpret_cast<HMONITOR>(&m);
        }
    }
    if (best) return best;
    // Nothing overlaps, which is also the case for an empty rectangle, so the middle stands for
    // the whole: left 100 and width 50 give x = 125.
    return Fallback(flags, {rect->left + rect->Width() / 2, rect->top + rect->Height() / 2});
}

HMONITOR MonitorFromPoint(POINT p, DWORD flags)
{
    Lock lock(State().mutex);
    for (MonitorObject& m : State().monitors)
        if (m.present && DistanceSq(m.desc.bounds, p) == 0) return reinterpret_cast<HMONITOR>(&m);
    return Fallback(flags, p);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    // Without a live window there is no position to measure from, so "nearest" is answered with
    // the primary monitor as well.
    if (!Live(hwnd)) {
        Lock lock(State().mutex);
        return flags == MONITOR_DEFAULTTONULL ? nullptr : Primary();
    }
    // A child window is judged by its top-level window, so all the parts of one window get the
    // same monitor.
    HWND top = RootOf(hwnd);
    RECT r = RectOnScreen(top);
    // For a minimized window, the place it will be restored to decides.
    if (top->iconic) r = top->normalRect;
    // An empty rectangle has no area to overlap with, so it is widened to one pixel at its corner.
    if (r.IsEmpty()) r.right = r.left + 1, r.bottom = r.top + 1;
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    // The caller must set cbSize beforehand: it tells which of the two structures was passed, and
    // so whether the device name may be written.
    if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) return FALSE;
    Lock lock(State().mutex);
    MonitorObject* m = Mon(monitor);
    if (!m) return FALSE;
    info->rcMonitor = m->desc.bounds;
    info->rcWork = m->desc.work;
    info->dwFlags = m->desc.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXW)) {
        auto* ex = static_cast<MONITORINFOEXW*>(info);
        // The name is cut to 31 characters to leave room for the terminator.
        const size_t n = std::min<size_t>(m->desc.name.size(), 31);
        std::copy_n(m->desc.name.data(), n, ex->szDevice);
        ex->szDevice[n] = 0;
    }
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT* clip, MONITORENUMPROC proc, LPARAM param)
{
    if (!proc) return FALSE;
    // The monitors are collected under the lock and the callbacks run after its release, so a
    // callback doesn't run with the state locked by this function.
    std::vector<std::pair<HMONITOR, RECT>> list;
    {
        Lock lock(State().mutex);
        for (MonitorObject& m : State().monitors) {
            if (!m.present) continue;
            RECT r = m.desc.bounds;
            if (clip) {
                r = {std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
                     std::min(r.bottom, clip->bottom)};
                // A monitor outside the clip is left out; the others are reported with only their
                // part inside it.
                if (r.IsEmpty()) continue;
            }
            list.emplace_back(reinterpret_cast<HMONITOR>(&m), r);
        }
    }
    // The first callback that returns FALSE ends the enumeration and makes the whole call return
    // FALSE.
    for (auto& [h, r] : list)
        if (!proc(h, nullptr, &r, param)) return FALSE;
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* mode)
{
    // Each monitor has a single mode, the current one. Index 0 and both special values all give
    // it, and index 1 fails, which ends a caller's loop over the modes.
    if (!mode || (modeNum != ENUM_CURRENT_SETTINGS && modeNum != ENUM_REGISTRY_SETTINGS && modeNum != 0)) return FALSE;
    Lock lock(State().mutex);
    MonitorObject* found = nullptr;
    // A null or empty device name means the primary monitor; otherwise names are compared without
    // regard to case.
    if (!device || !*device) {
        found = Mon(Primary());
    } else {
        const rtl::String name(device);
        for (MonitorObject& m : State().monitors)
            if (m.present && rtl::SameText(m.desc.name, name)) found = &m;
    }
    if (!found) return FALSE;
    const MonitorDesc& d = found->desc;
    *mode = DEVMODEW{};
    const size_t n = std::min<size_t>(d.name.size(), 31);
    std::copy_n(d.name.data(), n, mode->dmDeviceName);
    // A mode size given by the backend goes before the bounds, which serve only when it is zero or
    // less. Depth and frequency below are fixed values, not read from the monitor.
    mode->dmPelsWidth = DWORD(d.modeWidth > 0 ? d.modeWidth : d.bounds.Width());
    mode->dmPelsHeight = DWORD(d.modeHeight > 0 ? d.modeHeight : d.bounds.Height());
    mode->dmBitsPerPel = 32;
    mode->dmDisplayFrequency = 60;
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    return TRUE;
}

namespace {
// Holds 0 for a process that is not DPI aware, up to 3. It is atomic because it is read and set
// without the state's mutex.
std::atomic<int> g_processDpiLevel{0};
}

BOOL IsProcessDPIAware() { return g_processDpiLevel.load() != 0; }

BOOL SetProcessDPIAware()
{
    g_processDpiLevel.store(1);
    return TRUE;
}

int GetProcessDpiAwarenessLevel() { return g_processDpiLevel.load(); }

void SetProcessDpiAwarenessLevel(int level)
{
    // A level out of range is ignored and the present one stays.
    if (level >= 0 && level <= 3) g_processDpiLevel.store(level);
}

long GetProcessDpiAwareness(HANDLE, int* value)
{
    // The level is capped at 2 below, because the Windows enumeration behind this call ends there,
    // at per-monitor awareness.
    if (!value) return long(0x80070057); // E_INVALIDARG
    *value = std::min(g_processDpiLevel.load(), 2);
    return 0;
}

UINT GetDpiForWindow(HWND hwnd)
{
    // The lock is held from the search to the use of the entry. MonitorFromWindow takes it again
    // on the same thread, so the mutex has to be recursive.
    Lock lock(State().mutex);
    HMONITOR h = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MonitorObject* m = Mon(h);
    // 96 DPI is Windows' value for a scale of 100 percent, used here when no monitor is known.
    return m ? UINT(m->desc.dpi) : 96;
}

UINT GetDpiForSystem()
{
    Lock lock(State().mutex);
    MonitorObject* m = Mon(Primary());
    return m ? UINT(m->desc.dpi) : 96;
}

int GetSystemMetrics(int index)
{
    Lock lock(State().mutex);
    MonitorObject* primary = Mon(Primary());
    RECT virt{};
    int count = 0;
    for (MonitorObject& m : State().monitors) {
        if (!m.present) continue;
        const RECT& b = m.desc.bounds;
        // The first present monitor starts the union. Starting from the empty rectangle would
        // always pull in the origin: one monitor from 1920 to 3840 would give a left edge of 0.
        // Monitors from -1280 to 0 and from 0 to 1920 give left -1280 and width 3200.
        virt = count == 0 ? b
                          : RECT{std::min(virt.left, b.left), std::min(virt.top, b.top), std::max(virt.right, b.right),
                                 std::max(virt.bottom, b.bottom)};
        ++count;
    }
    switch (index) {
    case SM_CXSCREEN: return primary ? primary->desc.bounds.Width() : 0;
    case SM_CYSCREEN: return primary ? primary->desc.bounds.Height() : 0;
    // The scroll bar, caption, double-click and drag sizes are constants and don't follow the DPI.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return StandardCursorSize();
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_XVIRTUALSCREEN: return virt.left;
    case SM_YVIRTUALSCREEN: return virt.top;
    case SM_CXVIRTUALSCREEN: return virt.Width();
    case SM_CYVIRTUALSCREEN: return virt.Height();
    case SM_CMONITORS: return count;
    default: return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, void* data, UINT)
{
    if (action != SPI_GETWORKAREA || !data) return FALSE;
    Lock lock(State().mutex);
    MonitorObject* m = Mon(Primary());
    if (!m) return FALSE;
    *static_cast<RECT*>(data) = m->desc.work;
    return TRUE;
}

namespace {
std::atomic<TDisplayLostHandler> g_displayLost{nullptr};
} // namespace

// Returns the handler that was set before, so that a caller can put it back later.
TDisplayLostHandler SetDisplayLostHandler(TDisplayLostHandler handler) { return g_displayLost.exchange(handler); }

// Ends the process and doesn't return. The reason goes out before the handler runs, so it is not
// lost if the handler hangs. The handler is the last chance to save anything, as _exit runs no
// destructors or exit handlers.
void InputDisplayLost(const rtl::String& reason)
{
    const std::string line = rtl::StringToUtf8(reason) + "\n";
    // Written straight to the descriptor, since _exit would not flush a buffered stream.
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    rtl::OutputDebugString(reason);
    if (TDisplayLostHandler handler = g_displayLost.load()) handler(reason);
    ::_exit(DisplayLostExitCode);
}

void InputDisplayChanged(bool workAreaOnly)
{
    // Comes first, so that a window asking for metrics while it handles the message sees the new
    // layout.
    RefreshMonitors();
    for (HWND t : TopLevelWindows()) {
        // Checked anew for each window, as handling an earlier message may have destroyed it.
        // Windows of other threads are skipped.
        if (!Live(t) || t->threadId != CurrentThreadKey()) continue;
        if (workAreaOnly)
            SendMessageW(t, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
        else
            SendMessageW(t, WM_DISPLAYCHANGE, 32, MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    }
}

// [SECTION] clipboard -------------------------------------------------------------------------------
BOOL OpenClipboard(HWND)
{
    Lock lock(State().mutex);
    // One flag serves all windows and no owner is recorded, so a second opening fails even from
    // the window that holds the clipboard.
    if (State().clipboardOpen) return FALSE;
    State().clipboardOpen = true;
    return TRUE;
}

BOOL CloseClipboard()
{
    Lock lock(State().mutex);
    if (!State().clipboardOpen) return FALSE;
    State().clipboardOpen = false;
    return TRUE;
}

BOOL EmptyClipboard()
{
    Lock lock(State().mutex);
    // Emptying needs an open clipboard, and clears both the local content and the backend's.
    if (!State().clipboardOpen) return FALSE;
    State().clipboardText.clear();
    State().clipboardHasText = false;
    State().clipboardData.clear();
    if (DisplayBackend* b = GetDisplayBackend()) {
        b->SetClipboardText(rtl::String());
        b->EmptyClipboard();
    }
    return TRUE;
}

BOOL SetClipboardText(const std::u16string& text)
{
    // With a backend the text lives there alone; the local copy below serves only without one.
    if (DisplayBackend* b = GetDisplayBackend()) return b->SetClipboardText(text) ? TRUE : FALSE;
    Lock lock(State().mutex);
    State().clipboardText = text;
    // A separate flag, so that an empty text still counts as present.
    State().clipboardHasText = true;
    State().clipboardData.clear(); // a text replaces the whole content
    return TRUE;
}

BOOL SetClipboardBytes(UINT format, const std::vector<uint8_t>& data)
{
    // Format 0 is refused too, as EnumClipboardFormats uses it for the start and the end.
    if (format == 0 || format == CF_TEXT || format == CF_UNICODETEXT) return FALSE; // text goes through SetClipboardText
    if (DisplayBackend* b = GetDisplayBackend()) return b->SetClipboardBytes(format, data) ? TRUE : FALSE;
    Lock lock(State().mutex);
    State().clipboardData[format] = data;
    return TRUE;
}

BOOL GetClipboardBytes(UINT format, std::vector<uint8_t>& data)
{
    if (DisplayBackend* b = GetDisplayBackend()) return b->GetClipboardBytes(format, data) ? TRUE : FALSE;
    Lock lock(State().mutex);
    auto it = State().clipboardData.find(format);
    if (it == State().clipboardData.end()) return FALSE;
    data = it->second;
    return TRUE;
}

UINT RegisterClipboardFormatW(const std::u16string& name)
{
    if (name.empty()) return 0;
    Lock lock(State().mutex);
    auto& names = State().clipboardFormatNames;
    // The number is 0xC000 plus the position in the list, so names must never be removed or
    // reordered. A known name gets its old number back whatever its case; the third new name gets
    // 0xC002.
    for (size_t i = 0; i < names.size(); ++i)
        if (rtl::SameText(names[i], name)) return UINT(0xC000 + i);
    // The limit makes 0xFFFE the highest number given out.
    if (names.size() >= 0x3FFF) return 0;
    names.push_back(name);
    return UINT(0xC000 + names.size() - 1);
}

std::u16string GetClipboardFormatName(UINT format)
{
    Lock lock(State().mutex);
    const auto& names = State().clipboardFormatNames;
    // The lower bound is tested first, because the unsigned subtraction would wrap for a smaller
    // format.
    if (format < 0xC000 || format - 0xC000 >= names.size()) return {};
    return names[format - 0xC000];
}

BOOL GetClipboardText(std::u16string& text)
{
    if (DisplayBackend* b = GetDisplayBackend()) return b->GetClipboardText(text) ? TRUE : FALSE;
    Lock lock(State().mutex);
    if (!State().clipboardHasText) return FALSE;
    text = State().clipboardText;
    return TRUE;
}

namespace {

std::vector<UINT> Formats()
{
    if (DisplayBackend* b = GetDisplayBackend()) return b->ClipboardFormats();
    Lock lock(State().mutex);
    std::vector<UINT> formats;
    // One stored text is offered as two formats, so it counts twice in CountClipboardFormats.
    if (State().clipboardHasText) formats = {CF_UNICODETEXT, CF_TEXT};
    for (const auto& [format, data] : State().clipboardData) formats.push_back(format);
    return formats;
}

} // namespace

BOOL IsClipboardFormatAvailable(UINT format)
{
    std::vector<UINT> f = Formats();
    return std::find(f.begin(), f.end(), format) != f.end();
}

int CountClipboardFormats() { return int(Formats().size()); }

UINT EnumClipboardFormats(UINT format)
{
    std::vector<UINT> f = Formats();
    // Format 0 asks for the first one, and each result is passed back in to get the next. With
    // text and one registered format the sequence is 13, 1, 0xC000, then 0.
    if (format == 0) return f.empty() ? 0 : f.front();
    auto it = std::find(f.begin(), f.end(), format);
    // The list is built anew for each call, so a format that has gone in the meantime ends the
    // enumeration as the last one does.
    if (it == f.end() || it + 1 == f.end()) return 0;
    return *(it + 1);
}

} // namespace win
