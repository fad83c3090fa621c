// Geometry and state: SetWindowPos with z-order, topmost band and owned windows, show commands
// with minimise, maximise and restore, enabling, coordinate mapping and hit testing.

#include "platform/win/user/UserImpl.h"

#include <algorithm>

namespace win {

namespace {

// Window changes funnel through SetWindowPos, which consults the window by message, stores
// rectangle, z-order and visibility under State().mutex, then has the client area recalculated,
// repaints, synchronises, activates and reports the result. ShowWindow adds the iconic and zoomed
// flags on top and sets them before it changes geometry, so that normalRect keeps the rectangle to
// restore. Hit testing reads the same rectangles and z-order lists, where the front element is the
// topmost window. Messages run handlers that can destroy the window, which is why Live() is asked
// again after many of them.
constexpr UINT SWP_NOCLIENTSIZE = 0x0800, SWP_NOCLIENTMOVE = 0x1000; // reported in WM_WINDOWPOSCHANGED

bool IsTopmost(HWND h) { return h->exStyle & WS_EX_TOPMOST; }

// Puts w into the z-order below `after` (or at the special places), keeping the topmost band above
// the others; owned windows follow their owner unless told otherwise.
void Reorder(WindowObject* w, HWND after, bool ownedFollow)
{
    UserState& st = State();
    if (w->parent) {
        WindowObject* p = Live(w->parent);
        if (!p) return;
        auto& c = p->children;
        // w leaves the list before `after` is looked up, so a window named as its own predecessor
        // is not found and goes to the front, just like an unknown handle.
        c.erase(std::remove(c.begin(), c.end(), w), c.end());
        if (after == HWND_BOTTOM) {
            c.push_back(w);
            return;
        }
        auto it = std::find(c.begin(), c.end(), after);
        if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || it == c.end())
            c.insert(c.begin(), w);
        else
            c.insert(it + 1, w);
        return;
    }
    auto& t = st.topLevels;
    const auto oldIt = std::find(t.begin(), t.end(), w);
    // Taken before the erase, because HWND_NOTOPMOST may have to put w back exactly where it was.
    // For a window not yet listed it equals the list size, which means the end.
    const size_t oldIndex = size_t(oldIt - t.begin());
    if (oldIt != t.end()) t.erase(oldIt);
    // Finds the first window without WS_EX_TOPMOST, the place just below the topmost band. This
    // works only while all topmost windows stand together at the front of the list, so each
    // insertion has to keep that order.
    auto bandStart = [&]() { return std::find_if(t.begin(), t.end(), [](HWND h) { return !IsTopmost(h); }); };
    if (after == HWND_TOPMOST) {
        w->exStyle |= WS_EX_TOPMOST;
        t.insert(t.begin(), w);
    } else if (after == HWND_NOTOPMOST) {
        if (IsTopmost(w)) {
            w->exStyle &= ~WS_EX_TOPMOST;
            // w itself is out of the list at this moment, so it lands at the head of the ordinary
            // windows, directly under the topmost ones.
            t.insert(bandStart(), w);
        } else {
            t.insert(t.begin() + std::min(oldIndex, t.size()), w); // no effect on a non-topmost window
        }
    } else if (after == HWND_TOP) {
        t.insert(IsTopmost(w) ? t.begin() : bandStart(), w);
    } else if (after == HWND_BOTTOM) {
        // The end of the list lies in the ordinary band, so the topmost bit has to go or the band
        // would no longer be contiguous.
        w->exStyle &= ~WS_EX_TOPMOST;
        t.push_back(w);
    } else {
        auto it = std::find(t.begin(), t.end(), after);
        if (it == t.end()) {
            t.insert(IsTopmost(w) ? t.begin() : bandStart(), w);
        } else {
            // a window placed below another takes that window's band
            if (IsTopmost(after))
                w->exStyle |= WS_EX_TOPMOST;
            else
                w->exStyle &= ~WS_EX_TOPMOST;
            t.insert(it + 1, w);
        }
    }
    if (!ownedFollow) return;
    // Directly owned windows are collected in their present order and put back right above w. With
    // the list A, O1, W, O2, where W owns O1 and O2, the result is A, O1, O2, W.
    std::vector<HWND> owned;
    for (HWND h : t)
        if (h != w && h->owner == w) owned.push_back(h);
    if (owned.empty()) return;
    for (HWND o : owned) t.erase(std::remove(t.begin(), t.end(), o), t.end());
    // Searched only after the erasures, since those shift the elements and invalidate earlier
    // iterators.
    auto at = std::find(t.begin(), t.end(), w);
    for (HWND o : owned)
        if (IsTopmost(w)) o->exStyle |= WS_EX_TOPMOST;
    t.insert(at, owned.begin(), owned.end());
}

// Lets the window choose its client area through WM_NCCALCSIZE. The message carries the new window
// rectangle, the old one and the old client rectangle; the handler overwrites the first with the
// new client rectangle.
void RecalcClient(WindowObject* w, WINDOWPOS* wp, const RECT& oldRect)
{
    NCCALCSIZE_PARAMS nc;
    nc.rgrc[0] = w->rect;
    nc.rgrc[1] = oldRect;
    // w->client is relative to the window's corner, so the old corner is added: a window at left
    // 100 with client.left 8 gives 108. This must run before SetClientFromCalc replaces w->client.
    nc.rgrc[2] = {oldRect.left + w->client.left, oldRect.top + w->client.top, oldRect.left + w->client.right,
                  oldRect.top + w->client.bottom};
    nc.lppos = wp;
    SendMessageW(w, WM_NCCALCSIZE, TRUE, LPARAM(&nc));
    if (Live(w)) SetClientFromCalc(w, nc.rgrc[0]);
}

} // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // A foreign window is reached only through the display backend by its foreignId, so none of
    // the messages and bookkeeping below apply to it.
    if (WindowObject* f = LiveAny(hwnd); f && f->foreign) {
        DisplayBackend* b = GetDisplayBackend();
        if (!b) return FALSE;
        if (!(flags & SWP_NOZORDER)) b->RaiseForeignWindow(f->foreignId, !(flags & SWP_NOACTIVATE));
        if (flags & SWP_SHOWWINDOW) b->ShowForeignWindow(f->foreignId, SW_SHOWNA);
        return TRUE;
    }
    WindowObject* w = Live(hwnd);
    if (!w) return FALSE;
    const bool wasVisible = w->style & WS_VISIBLE;
    // Requests that change nothing are dropped here, so that showing a visible window does not
    // cause another visibility sync, full repaint or activation on that account.
    if ((flags & SWP_SHOWWINDOW) && wasVisible) flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !wasVisible) flags &= ~SWP_HIDEWINDOW;

    WINDOWPOS wp;
    wp.hwnd = hwnd;
    wp.hwndInsertAfter = insertAfter;
    // With SWP_NOMOVE or SWP_NOSIZE the caller's numbers are meaningless, so the handler of
    // WM_WINDOWPOSCHANGING is given the current values instead.
    wp.x = (flags & SWP_NOMOVE) ? w->rect.left : x;
    wp.y = (flags & SWP_NOMOVE) ? w->rect.top : y;
    wp.cx = (flags & SWP_NOSIZE) ? w->rect.Width() : cx;
    wp.cy = (flags & SWP_NOSIZE) ? w->rect.Height() : cy;
    wp.flags = flags;
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
        if (!Live(hwnd)) return FALSE;
        // The handler may have edited the position, size, z-order or flags in wp. From here on
        // those values count, not the arguments.
        flags = wp.flags;
    }

    const RECT oldRect = w->rect;
    const RECT oldScreen = RectOnScreen(hwnd);
    RECT next = oldRect;
    if (!(flags & SWP_NOMOVE)) {
        // The right and bottom edges come first because Width() and Height() still need the old
        // left and top. For a window from 10 to 110 moved to 50, right becomes 150; setting left
        // first would make the width 60 and right 110.
        next.right = wp.x + next.Width();
        next.bottom = wp.y + next.Height();
        next.left = wp.x;
        next.top = wp.y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // Builds on next.left and next.top, so it has to follow the move. Negative sizes become 0,
        // which keeps right and bottom from falling before left and top.
        next.right = next.left + std::max(wp.cx, 0);
        next.bottom = next.top + std::max(wp.cy, 0);
    }
    const bool moved = next.left != oldRect.left || next.top != oldRect.top;
    const bool sized = next.Width() != oldRect.Width() || next.Height() != oldRect.Height();
    const RECT oldClient = w->client;
    bool reordered = false;
    {
        // The rectangle, z-order and visibility change together under the lock. WM_NCCALCSIZE and
        // the later messages are sent after it is released, so handlers do not run inside this
        // block.
        Lock lock(State().mutex);
        w->rect = next;
        if (!w->parent) EnsureStore(w);
        if (!(flags & SWP_NOZORDER)) {
            Reorder(w, wp.hwndInsertAfter, !(flags & SWP_NOOWNERZORDER));
            reordered = true;
        }
        if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        // normalRect follows the window only in its normal state. While it is minimised or
        // maximised the last normal rectangle stays, ready for restoring.
        if (!w->iconic && !w->zoomed) w->normalRect = w->rect;
    }
    if (sized || (flags & SWP_FRAMECHANGED)) RecalcClient(w, &wp, oldRect);
    else if (moved) {
        // same size: the client area keeps its place in the window
    }
    if (!Live(hwnd)) return FALSE;
    const bool clientSized = w->client.Width() != oldClient.Width() || w->client.Height() != oldClient.Height();

    // What has to be painted again.
    if (!(flags & SWP_NOREDRAW)) {
        const bool showNow = flags & SWP_SHOWWINDOW;
        if (showNow || sized || (flags & SWP_FRAMECHANGED))
            InvalidateInternal(hwnd, Region(RECT{0, 0, w->client.Width(), w->client.Height()}), true, RDW_ALLCHILDREN);
        if (w->parent && ((flags & SWP_HIDEWINDOW) || moved || sized)) {
            // In the parent's client coordinates, this is the area the window no longer covers.
            // Moving from 0..100 to 30..130 at the same height leaves the strip 0..30; hiding
            // leaves the whole old rectangle.
            Region uncovered(oldRect);
            if (!(flags & SWP_HIDEWINDOW)) uncovered.Subtract(w->rect);
            // siblings that lay under the window show again too
            InvalidateInternal(w->parent, uncovered, true, RDW_ALLCHILDREN);
            if (moved && !(flags & SWP_HIDEWINDOW)) InvalidateInternal(hwnd, Region(RECT{0, 0, w->client.Width(), w->client.Height()}), true, RDW_ALLCHILDREN);
        }
    }
    (void)oldScreen;

    // Only top-level windows are synchronised and presented. The mask names just the aspects that
    // changed, and Sync is skipped when it is empty.
    if (!w->parent) {
        unsigned what = 0;
        if (moved || sized) what |= SYNC_GEOMETRY;
        if (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) what |= SYNC_VISIBLE;
        if (reordered) what |= SYNC_ZORDER;
        if (flags & SWP_FRAMECHANGED) what |= SYNC_STYLE;
        if (what) Sync(hwnd, what);
        if ((sized || (flags & SWP_SHOWWINDOW)) && w->layer != LayerMode::Update) Present(hwnd, {0, 0, w->rect.Width(), w->rect.Height()});
    }
    // Merely moving or resizing with SWP_NOZORDER does not activate. Showing a window or changing
    // its z-order does, unless SWP_NOACTIVATE is set or the window is hidden or minimised.
    if (!w->parent && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && !w->iconic &&
        ((flags & SWP_SHOWWINDOW) || !(flags & SWP_NOZORDER)))
        ActivateInternal(hwnd, WA_ACTIVE, false);
    // Activation can run handlers that destroy the window. The change itself was already made, so
    // the call still reports success.
    if (!Live(hwnd)) return TRUE;

    // The report carries the rectangle the window has now, which may differ from the request
    // because of the handler's edits, the clamping or a nested call.
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.Width();
    wp.cy = w->rect.Height();
    wp.flags = flags;
    // The client area counts as unmoved only if the window stayed and its offset inside the window
    // stayed too, since a frame change can shift the client area without moving the window.
    if (!moved && w->client.left == oldClient.left && w->client.top == oldClient.top) wp.flags |= SWP_NOCLIENTMOVE | SWP_NOMOVE;
    if (!clientSized) wp.flags |= SWP_NOCLIENTSIZE;
    if (!sized) wp.flags |= SWP_NOSIZE;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));

    // A hidden window gives up activation, then the focus and the mouse.
    if ((flags & SWP_HIDEWINDOW) && Live(hwnd)) {
        if (!w->parent && GetActiveWindow() == hwnd) ActivateNextAfter(hwnd);
        // Read after activation was passed on, so the focus is changed only if it still lies in
        // the hidden window or below it. A child hands it to its parent; a top-level window leaves
        // none.
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(w->parent ? w->parent : nullptr);
        HWND cap = GetCapture();
        if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// SWP_NOACTIVATE is deliberately absent from the flags, so a visible top-level window that is not
// minimised is activated as well as raised.
BOOL BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace {

// The owner's minimising hides its visible owned popups (SW_PARENTCLOSING); its restoring shows
// the ones so hidden again (SW_PARENTOPENING). Each popup decides in its WM_SHOWWINDOW.
void TellOwnedPopups(HWND owner, bool opening)
{
    // The handles are gathered under the lock and messaged after it is released, because the
    // handlers may reorder or destroy windows while the loop runs. Each handle is checked again
    // before its message.
    std::vector<HWND> owned;
    {
        Lock lock(State().mutex);
        for (HWND h : State().topLevels)
            if (WindowObject* o = Live(h); o && o->owner == owner && h != owner &&
                                           (opening ? o->hiddenWithOwner : (o->style & WS_VISIBLE) != 0))
                owned.push_back(h);
    }
    for (HWND h : owned)
        if (Live(h)) SendMessageW(h, WM_SHOWWINDOW, opening ? TRUE : FALSE, opening ? SW_PARENTOPENING : SW_PARENTCLOSING);
}

// Computes the maximised rectangle in screen coordinates and lets the window adjust it through
// WM_GETMINMAXINFO. That handler may destroy the window, so the caller must check it again.
// Without a monitor, the window's own size at the origin is the starting point.
RECT MaximizedRect(WindowObject* w)
{
    MINMAXINFO mm;
    RECT work{0, 0, w->rect.Width(), w->rect.Height()};
    RECT mon = work;
    if (HMONITOR m = MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)) {
        MONITORINFO mi;
        GetMonitorInfoW(m, &mi);
        work = mi.rcWork;
        mon = mi.rcMonitor;
    }
    // positions relative to the monitor, as the platform fills them in
    mm.ptMaxPosition = {work.left - mon.left, work.top - mon.top};
    mm.ptMaxSize = {work.Width(), work.Height()};
    mm.ptMaxTrackSize = {mon.Width(), mon.Height()};
    mm.ptMinTrackSize = {0, 0};
    SendMessageW(w, WM_GETMINMAXINFO, 0, LPARAM(&mm));
    // Turns the monitor-relative position back into screen coordinates. For a monitor starting at
    // 1920,0 whose work area starts at 1920,40, the message carries 0,40 and the result starts at
    // 1920,40 again.
    const int x = mon.left + mm.ptMaxPosition.x, y = mon.top + mm.ptMaxPosition.y;
    return {x, y, x + mm.ptMaxSize.x, y + mm.ptMaxSize.y};
}

} // namespace

// The result for the program's own windows tells whether the window was visible before the call,
// not whether the command succeeded.
BOOL ShowWindow(HWND hwnd, int cmd)
{
    if (WindowObject* f = LiveAny(hwnd); f && f->foreign) {
        DisplayBackend* b = GetDisplayBackend();
        return b && b->ShowForeignWindow(f->foreignId, cmd);
    }
    WindowObject* w = Live(hwnd);
    if (!w) return FALSE;
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    const bool child = w->parent != nullptr;
    // WM_SHOWWINDOW goes only to a window that is still hidden. Without activation the z-order is
    // left alone too, so the window appears in its present place.
    auto show = [&](bool activate) {
        if (!(w->style & WS_VISIBLE)) {
            SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
            if (!Live(hwnd)) return;
        }
        UINT f = SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW;
        if (!activate || child) f |= SWP_NOACTIVATE | SWP_NOZORDER;
        if (!(w->style & WS_VISIBLE) || activate) SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, f);
        if (activate && !child && Live(hwnd)) ActivateInternal(hwnd, WA_ACTIVE, false);
    };
    // Sets both flags and mirrors them in the style, and returns whether either changed. A window
    // minimised from the maximised state keeps zoomed set, but WS_MAXIMIZE is held back until it
    // is no longer iconic.
    auto setState = [&](bool iconic, bool zoomed) {
        const bool changed = w->iconic != iconic || w->zoomed != zoomed;
        w->iconic = iconic;
        w->zoomed = zoomed;
        w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | (iconic ? WS_MINIMIZE : 0) | (zoomed && !iconic ? WS_MAXIMIZE : 0);
        if (changed) Sync(hwnd, SYNC_STATE);
        return changed;
    };

    switch (cmd) {
    case SW_HIDE:
        // Cleared even if the window is already hidden: after an explicit hide, restoring the
        // owner must not bring this popup back.
        w->hiddenWithOwner = false;
        if (!wasVisible) return FALSE;
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if (Live(hwnd))
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        if (child) {
            show(false);
            return wasVisible;
        }
        // Passing the present zoomed flag on lets a later restore return to the maximised state. A
        // repeated minimise changes nothing here and skips the popups, the activation and WM_SIZE.
        if (setState(true, w->zoomed)) {
            show(false);
            TellOwnedPopups(hwnd, false);
            if (GetActiveWindow() == hwnd) ActivateNextAfter(hwnd);
            SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        } else {
            show(false);
        }
        return wasVisible;
    case SW_MAXIMIZE: {
        if (child) {
            show(true);
            return wasVisible;
        }
        // Must come before setState, and only from the normal state; otherwise the maximised
        // rectangle would be saved as the one to restore.
        if (!w->zoomed && !w->iconic) w->normalRect = w->rect;
        setState(false, true);
        const RECT r = MaximizedRect(w);
        // The WM_GETMINMAXINFO handler ran inside MaximizedRect and may have destroyed the window.
        if (!Live(hwnd)) return wasVisible;
        if (!(w->style & WS_VISIBLE)) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.Width(), r.Height(), SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_STATECHANGED);
        return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE: {
        const bool activate = cmd != SW_SHOWNOACTIVATE;
        if (w->iconic) {
            const bool zoomedBefore = w->zoomed;
            // SW_SHOWNORMAL and SW_SHOWDEFAULT drop the maximised state, while SW_RESTORE and
            // SW_SHOWNOACTIVATE go back to whatever was there before minimising.
            setState(false, cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT ? false : zoomedBefore);
            if (!w->zoomed && zoomedBefore) {
                // The window still has its maximised rectangle, because minimising did not change
                // it. Leaving both states therefore needs a real resize, whereas in the other case
                // only WM_SIZE has to be sent.
                const RECT r = w->normalRect;
                SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_STATECHANGED);
            } else {
                SendMessageW(hwnd, WM_SIZE, w->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(w->client.Width(), w->client.Height()));
            }
            if (Live(hwnd)) TellOwnedPopups(hwnd, true);
        } else if (w->zoomed && cmd != SW_SHOWNOACTIVATE) {
            setState(false, false);
            const RECT r = w->normalRect;
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_STATECHANGED);
        }
        if (Live(hwnd)) show(activate);
        return wasVisible;
    }
    case SW_SHOW: show(true); return wasVisible;
    case SW_SHOWNA: show(false); return wasVisible;
    default: return wasVisible;
    }
}

// Walks up the parents, and one hidden ancestor is enough for FALSE. A minimised window still
// counts as visible, since only WS_VISIBLE is examined.
BOOL IsWindowVisible(HWND hwnd)
{
    if (WindowObject* f = LiveAny(hwnd); f && f->foreign) return TRUE;
    Lock lock(State().mutex);
    for (WindowObject* w = Live(hwnd); w; w = Live(w->parent)) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    return w && w->iconic;
}

// A window minimised from the maximised state keeps its zoomed flag but is not reported as
// maximised until it is restored.
BOOL IsZoomed(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    return w && w->zoomed && !w->iconic;
}

// Returns whether the window was disabled before the call. Enabling an already enabled window thus
// returns FALSE and sends no WM_ENABLE.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowObject* w = Live(hwnd);
    if (!w) return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (bool(enable) == !wasDisabled) return wasDisabled;
    if (!enable) {
        w->style |= WS_DISABLED;
        // A disabled window must not keep keyboard or mouse input, so focus and capture are
        // released even when one of its descendants holds them.
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
        HWND cap = GetCapture();
        if (cap && (cap == hwnd || IsChild(hwnd, cap))) ReleaseCapture();
    } else {
        w->style &= ~WS_DISABLED;
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    Sync(hwnd, SYNC_STYLE);
    return wasDisabled;
}

// Looks only at the window's own WS_DISABLED bit; a disabled parent does not change the answer.
BOOL IsWindowEnabled(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// [SECTION] coordinates --------------------------------------------------------------------------------
BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!rect) return FALSE;
    WindowObject* f = LiveAny(hwnd);
    if (!f) return FALSE;
    if (f->foreign) {
        DisplayBackend* b = GetDisplayBackend();
        return b && b->ForeignWindowRect(f->foreignId, *rect) ? TRUE : FALSE;
    }
    *rect = RectOnScreen(hwnd);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    WindowObject* w = Live(hwnd);
    if (!w || !rect) return FALSE;
    *rect = {0, 0, w->client.Width(), w->client.Height()};
    return TRUE;
}

// Unlike GetClientRect, which always starts at 0,0, this keeps the offset of the client area from
// the window's corner.
BOOL GetClientRectInWindow(HWND hwnd, RECT* rect)
{
    WindowObject* w = Live(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->client;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p)
{
    if (!p || !Live(hwnd)) return FALSE;
    const POINT o = ClientOriginOnScreen(hwnd);
    p->x += o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p)
{
    if (!p || !Live(hwnd)) return FALSE;
    const POINT o = ClientOriginOnScreen(hwnd);
    p->x -= o.x;
    p->y -= o.y;
    return TRUE;
}

// A null handle stands for the screen. With origins 100,50 and 30,70 each point shifts by 70,-20,
// and the result holds 70 in the low word and -20 as 0xFFEC in the high word. A result of 0 can
// mean a dead handle or equal origins.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    if ((from && !Live(from)) || (to && !Live(to))) return 0;
    const POINT a = from ? ClientOriginOnScreen(from) : POINT{};
    const POINT b = to ? ClientOriginOnScreen(to) : POINT{};
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int(MAKELONG(WORD(dx), WORD(dy)));
}

BOOL AdjustWindowRectEx(RECT*, DWORD, BOOL, DWORD)
{
    return TRUE; // windows of this layer have no frame of their own: the window is its client area
}

namespace {

// The deepest visible window at a screen point inside w (w contains the point).
HWND DeepestAt(HWND hwnd, POINT screen)
{
    // Not checked for null: the caller must pass a live window and, as HitTestAt does, hold the
    // state lock through the recursion.
    WindowObject* w = Live(hwnd);
    const POINT c = ClientOriginOnScreen(hwnd);
    const POINT local{screen.x - c.x, screen.y - c.y};
    // Outside the client area but inside the window means its frame, which belongs to the window
    // itself; children are not searched there.
    if (local.x < 0 || local.y < 0 || local.x >= w->client.Width() || local.y >= w->client.Height()) return hwnd;
    // Children are stored front to back, so the first match is the one on top. Their rectangles
    // are relative to this client area, and their regions to their own corner.
    for (HWND k : w->children) {
        WindowObject* kw = Live(k);
        if (!kw || !(kw->style & WS_VISIBLE)) continue;
        if (kw->exStyle & WS_EX_TRANSPARENT) continue;
        const RECT r = kw->rect;
        if (local.x < r.left || local.y < r.top || local.x >= r.right || local.y >= r.bottom) continue;
        if (kw->hasRegion && !kw->region.Contains(local.x - r.left, local.y - r.top)) continue;
        return DeepestAt(k, screen);
    }
    return hwnd;
}

bool TopContains(WindowObject* t, POINT p)
{
    if (!(t->style & WS_VISIBLE) || t->iconic || t->foreign) return false;
    // Both bits are needed to let the mouse through a top-level window; WS_EX_TRANSPARENT alone
    // does not exclude it here.
    if ((t->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT)) return false;
    if (t->layer == LayerMode::Hidden) return false;
    const RECT r = t->rect;
    if (p.x < r.left || p.y < r.top || p.x >= r.right || p.y >= r.bottom) return false;
    const int x = p.x - r.left, y = p.y - r.top;
    if (t->hasRegion && !t->region.Contains(x, y)) return false;
    size_t stride = 0;
    const uint32_t* bits = t->layer == LayerMode::Update && t->perPixel ? t->LayerBits(stride) : nullptr;
    // The stride counts pixels, and the top byte of each is its alpha: 0x00FFFFFF lets the mouse
    // through, 0x01000000 stops it. Points beyond the layer bitmap but inside the window count as
    // hits.
    if (bits && x < t->layerW && y < t->layerH && (bits[size_t(y) * stride + size_t(x)] >> 24) == 0)
        return false; // fully transparent pixels of a layered window let the mouse through
    return true;
}

} // namespace

int HitTestAt(POINT screen, HWND& target)
{
    target = nullptr;
    // Works on its own list, because the WM_NCHITTEST handlers called in the loop may change the
    // z-order or destroy windows.
    std::vector<HWND> tops = TopLevelWindows();
    for (HWND t : tops) {
        WindowObject* tw = Live(t);
        HWND hit = nullptr;
        {
            // Held only for the geometry search and released before a message is sent.
            Lock lock(State().mutex);
            if (!tw || !TopContains(tw, screen)) continue;
            hit = DeepestAt(t, screen);
        }
        // the window may answer that it is transparent here: then its parent, or the window
        // below, gets the mouse
        for (HWND h = hit; h;) {
            WindowObject* hw = Live(h);
            if (!hw) break;
            LRESULT code = HTCLIENT;
            // Only windows of the calling thread are asked; one of another thread is taken as
            // HTCLIENT without a message.
            if (hw->threadId == CurrentThreadKey()) code = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
            if (code == HTTRANSPARENT) {
                // The handler may have destroyed h. A dead window and a top-level one both give
                // null, which ends this climb and moves on to the next window below.
                h = Live(h) ? Live(h)->parent : nullptr;
                continue;
            }
            target = h;
            return int(code);
        }
    }
    return HTNOWHERE;
}

// Goes through the full hit test, so it can send WM_NCHITTEST and returns null where no window
// accepts the point.
HWND WindowFromPoint(POINT point)
{
    HWND target = nullptr;
    HitTestAt(point, target);
    return target;
}

// Takes a point in the parent's client coordinates and looks at direct children only, hidden ones
// included. It returns the parent when no child matches and null when the point is outside the
// client area.
HWND ChildWindowFromPoint(HWND parent, POINT point)
{
    Lock lock(State().mutex);
    WindowObject* p = Live(parent);
    if (!p) return nullptr;
    if (point.x < 0 || point.y < 0 || point.x >= p->client.Width() || point.y >= p->client.Height()) return nullptr;
    for (HWND k : p->children) {
        WindowObject* kw = Live(k);
        if (!kw) continue;
        const RECT r = kw->rect;
        if (point.x >= r.left && point.y >= r.top && point.x < r.right && point.y < r.bottom) return k;
    }
    return parent;
}

} // namespace win
