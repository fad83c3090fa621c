// Activation, focus and capture with the platform's message order; the input that a display
// backend reports (mouse, wheel, keys) turned into queued messages for the window under the
// mouse, the capture window or the focus window; mouse-leave tracking; keyboard state; cursors.

#include "platform/win/user/UserImpl.h"

#include <algorithm>
#include <cstdlib>

namespace win {

// [SECTION] activation and focus ----------------------------------------------------------------------
namespace {

// The list is a snapshot, and a handler may destroy windows in it, hence the Live test before each
// send. A null except leaves nobody out.
void SendActivateApp(bool active, HWND except)
{
    for (HWND t : TopLevelWindows())
        if (t != except && Live(t) && t->threadId == CurrentThreadKey()) SendMessageW(t, WM_ACTIVATEAPP, active, 0);
}

// Focus outside top and its children is left alone. The focus is cleared before the message goes
// out, so a handler that calls GetFocus already sees none.
void KillFocusWithin(HWND top)
{
    HWND focus = State().focus;
    if (!focus || !(focus == top || IsChild(top, focus))) return;
    State().focus = nullptr;
    SendMessageW(focus, WM_KILLFOCUS, 0, 0);
}

} // namespace

// Moves activation to top, or just takes it from the old window when top is null. The old window
// hears WM_NCACTIVATE, WM_ACTIVATE and WM_KILLFOCUS first; then come WM_ACTIVATEAPP, the raise in
// the z-order, and the new window's WM_NCACTIVATE and WM_ACTIVATE. Each send can run code that
// destroys a window or activates another, so Live is asked again between the steps.
void ActivateInternal(HWND top, WORD how, bool fromDisplay)
{
    UserState& st = State();
    HWND old = st.active;
    // Also ends the recursion when a handler activates the same window again.
    if (old == top) return;
    WindowObject* w = Live(top);
    if (top && (!w || w->parent)) return;
    // Has to be read before st.active is overwritten below.
    const bool appWasInactive = !old || !Live(old);
    st.active = top;
    if (old && Live(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        if (Live(old)) SendMessageW(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, old->iconic ? 1 : 0), LPARAM(top));
        if (Live(old)) KillFocusWithin(old);
    }
    // A handler above may have activated another window. That nested call has then done its own
    // work, and going on here would activate top over it.
    if (!top || !Live(top) || st.active != top) return;
    // the owner at the root of the chain remembers its last active popup
    for (HWND o = top; Live(o); o = o->owner)
        if (!o->owner || !Live(o->owner)) {
            // With a dialog B owned by A, activating B stores B in A. GetLastActivePopup climbs to
            // the same root to find it.
            if (o != top) o->lastActivePopup = top;
            break;
        }
    if (appWasInactive) SendActivateApp(true, nullptr);
    if (!Live(top)) return;
    {
        // an activated window comes to the top of its band, unless it is there already
        std::vector<HWND> tops = TopLevelWindows();
        // Goes down from the top of the z-order. Hidden windows and those owned by top do not
        // count; another visible window of the same topmost band met before top means that top has
        // to be raised.
        bool atTop = false;
        for (HWND t : tops) {
            if (t == top) {
                atTop = true;
                break;
            }
            if (!(t->style & WS_VISIBLE) || t->owner == top) continue;
            if ((t->exStyle & WS_EX_TOPMOST) == (top->exStyle & WS_EX_TOPMOST)) break;
        }
        // SWP_NOACTIVATE keeps the raise from starting another activation.
        if (!atTop) SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (!Live(top)) return;
    SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
    if (Live(top)) SendMessageW(top, WM_ACTIVATE, MAKELONG(how, w->iconic ? 1 : 0), LPARAM(old && Live(old) ? old : nullptr));
    // When the display itself reported the activation, it already gave the window the keyboard and
    // is not asked again.
    if (!fromDisplay && Live(top))
        if (DisplayBackend* b = GetDisplayBackend()) b->ActivateWindow(top);
}

// Clears the active window before any message, so handlers see the program as inactive and the
// next ActivateInternal sends WM_ACTIVATEAPP again. Here the focus goes last, after
// WM_ACTIVATEAPP.
void DeactivateApp()
{
    UserState& st = State();
    HWND old = st.active;
    if (!old) return;
    st.active = nullptr;
    if (Live(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        if (Live(old)) SendMessageW(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, old->iconic ? 1 : 0), 0);
    }
    SendActivateApp(false, nullptr);
    if (Live(old)) KillFocusWithin(old);
}

// The window that takes over when the active one is hidden: its owner when that can be active,
// else the highest visible window that can be activated.
void ActivateNextAfter(HWND hidden)
{
    WindowObject* w = Live(hidden);
    auto usable = [&](HWND h) {
        WindowObject* o = Live(h);
        return o && h != hidden && (o->style & WS_VISIBLE) && !o->iconic && !(o->style & WS_DISABLED) &&
               !(o->exStyle & WS_EX_NOACTIVATE) && o->threadId == CurrentThreadKey();
    };
    if (w && w->owner && usable(w->owner)) {
        ActivateInternal(w->owner, WA_ACTIVE, false);
        return;
    }
    for (HWND t : TopLevelWindows())
        if (usable(t)) {
            ActivateInternal(t, WA_ACTIVE, false);
            return;
        }
    // With no window left to take over, the whole program becomes inactive.
    DeactivateApp();
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND old = State().active;
    WindowObject* w = Live(hwnd);
    // A child or dead window is refused and nothing changes; null is allowed and deactivates the
    // program.
    if (hwnd && (!w || w->parent)) return nullptr;
    if (!hwnd) {
        DeactivateApp();
        return old;
    }
    ActivateInternal(hwnd, WA_ACTIVE, false);
    return old;
}

HWND GetLastActivePopup(HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return nullptr;
    HWND root = hwnd;
    while (Live(root) && root->owner && Live(root->owner)) root = root->owner;
    HWND p = root->lastActivePopup;
    WindowObject* pw = Live(p);
    // A popup that is gone, hidden or disabled cannot take over, so the answer falls back to the
    // window asked about.
    if (!pw || pw->parent || !(pw->style & WS_VISIBLE) || (pw->style & WS_DISABLED)) return hwnd;
    // it must still belong to hwnd's chain
    for (HWND o = p; Live(o); o = o->owner)
        if (o == hwnd || o == root) return p;
    return hwnd;
}

HWND GetActiveWindow() { return Live(State().active) ? State().active : nullptr; }

// A window of another process is raised through the backend; one of this process is activated by
// its top-level window.
BOOL SetForegroundWindow(HWND hwnd)
{
    if (WindowObject* f = LiveAny(hwnd); f && f->foreign) {
        DisplayBackend* b = GetDisplayBackend();
        return b && b->RaiseForeignWindow(f->foreignId, true);
    }
    HWND top = RootOf(hwnd);
    if (!top) return FALSE;
    ActivateInternal(top, WA_ACTIVE, false);
    // ActivateInternal returns early when top is already active in this layer, though the display
    // may have given the keyboard elsewhere, so the request is made here as well.
    if (DisplayBackend* b = GetDisplayBackend()) b->ActivateWindow(top);
    return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

// Focus in another top-level window activates that window first. Returns the window that had the
// focus on entry, or null when hwnd is dead.
HWND SetFocus(HWND hwnd)
{
    UserState& st = State();
    HWND old = Live(st.focus) ? st.focus : nullptr;
    if (hwnd && !Live(hwnd)) return nullptr;
    if (hwnd == old) return old;
    if (hwnd) {
        HWND top = RootOf(hwnd);
        if (top != st.active) {
            ActivateInternal(top, WA_ACTIVE, false);
            if (!Live(hwnd)) return old;
        }
    }
    // Read again, because the activation may have taken the focus from the old window or a handler
    // may have moved it.
    HWND prev = Live(st.focus) ? st.focus : nullptr;
    if (prev == hwnd) return old;
    st.focus = hwnd;
    if (prev) SendMessageW(prev, WM_KILLFOCUS, WPARAM(hwnd), 0);
    // A WM_KILLFOCUS handler may have moved the focus on or destroyed hwnd; then WM_SETFOCUS would
    // be out of date and is left out.
    if (hwnd && Live(hwnd) && st.focus == hwnd) SendMessageW(hwnd, WM_SETFOCUS, WPARAM(prev), 0);
    return old;
}

HWND GetFocus() { return Live(State().focus) ? State().focus : nullptr; }

// [SECTION] capture ----------------------------------------------------------------------------------
HWND SetCapture(HWND hwnd)
{
    UserState& st = State();
    HWND old = Live(st.capture) ? st.capture : nullptr;
    // A null or dead window does not end the capture; ReleaseCapture does that.
    if (!Live(hwnd)) return old;
    st.capture = hwnd;
    if (old && old != hwnd) SendMessageW(old, WM_CAPTURECHANGED, 0, LPARAM(hwnd));
    // The backend deals in top-level windows, so a child's capture is passed on as its root's.
    if (DisplayBackend* b = GetDisplayBackend()) b->SetCapture(RootOf(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    UserState& st = State();
    HWND old = Live(st.capture) ? st.capture : nullptr;
    // Cleared before the message, so a handler that calls ReleaseCapture in turn finds no owner
    // and causes no second WM_CAPTURECHANGED.
    st.capture = nullptr;
    if (DisplayBackend* b = GetDisplayBackend()) b->SetCapture(nullptr);
    if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return Live(State().capture) ? State().capture : nullptr; }

// The display dropped the grab by itself, so unlike ReleaseCapture this does not call the backend.
void InputCaptureLost()
{
    if (GetCapture()) {
        HWND old = State().capture;
        State().capture = nullptr;
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    }
}

// [SECTION] cursor position and mouse tracking ------------------------------------------------------
BOOL GetCursorPos(POINT* p)
{
    if (!p) return FALSE;
    // The stored position is refreshed from the display; without a backend the last one reported
    // or set is the answer.
    if (DisplayBackend* b = GetDisplayBackend()) State().cursorPos = b->CursorPos();
    *p = State().cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (DisplayBackend* b = GetDisplayBackend()) {
        b->SetCursorPos({x, y});
        return TRUE;
    }
    State().cursorPos = {x, y};
    return TRUE;
}

// One window is tracked at a time: a new request takes the place of an earlier one.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* t)
{
    if (!t || t->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
    UserState& st = State();
    // A query fills hwndTrack in, so it is answered before that field is checked as input.
    if (t->dwFlags & TME_QUERY) {
        t->dwFlags = st.track.leave ? TME_LEAVE : 0;
        t->hwndTrack = st.track.leave;
        return TRUE;
    }
    if (!Live(t->hwndTrack)) return FALSE;
    if (t->dwFlags & TME_CANCEL) {
        if ((t->dwFlags & TME_LEAVE) && st.track.leave == t->hwndTrack) st.track.leave = nullptr;
        return TRUE;
    }
    if (t->dwFlags & TME_LEAVE) {
        HWND under = nullptr;
        HitTestAt(st.cursorPos, under);
        if (under != t->hwndTrack) {
            // the mouse is not over the window: the leave comes at once
            PostMessageW(t->hwndTrack, WM_MOUSELEAVE, 0, 0);
            st.track.leave = nullptr;
        } else {
            st.track.leave = t->hwndTrack;
        }
    }
    return TRUE;
}

namespace {

// Built from asyncKeys, which InputMouseButton updates first: a left press carries MK_LBUTTON and
// its release does not.
WPARAM MouseKeys()
{
    const BYTE* k = State().asyncKeys;
    WPARAM m = 0;
    if (k[VK_LBUTTON] & 0x80) m |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) m |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) m |= MK_MBUTTON;
    if (k[VK_XBUTTON1] & 0x80) m |= MK_XBUTTON1;
    if (k[VK_XBUTTON2] & 0x80) m |= MK_XBUTTON2;
    if (k[VK_SHIFT] & 0x80) m |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) m |= MK_CONTROL;
    return m;
}

// Each coordinate is packed into 16 bits and must be read back as signed: x = -5 travels as
// 0xFFFB.
LPARAM ClientPoint(HWND hwnd, POINT screen)
{
    POINT p = screen;
    ScreenToClient(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
}

void UpdateLeave(HWND under)
{
    UserState& st = State();
    HWND tracked = st.track.leave;
    if (!tracked) return;
    if (!Live(tracked)) {
        st.track.leave = nullptr;
        return;
    }
    // While the tracked window holds the capture the request stays pending, even with the mouse
    // outside it.
    if (tracked == under || (st.capture == tracked)) return;
    // A request is good for one WM_MOUSELEAVE; the window has to call TrackMouseEvent again for
    // the next.
    st.track.leave = nullptr;
    PostMessageW(tracked, WM_MOUSELEAVE, 0, 0);
}

// Where mouse input goes: the capture window, else the window under the point. hit is the
// hit-test code (HTCLIENT for the capture window).
HWND MouseTarget(POINT screen, int& hit, HWND& under)
{
    // The hit test runs even during a capture, because under is needed for the leave tracking and
    // by InputMouseButton.
    hit = HitTestAt(screen, under);
    UpdateLeave(under);
    if (HWND cap = GetCapture()) {
        hit = HTCLIENT;
        return cap;
    }
    return under;
}

// A press over a child window is told to its parent, and on up the chain while each window is a
// child that does not refuse it (WS_EX_NOPARENTNOTIFY), before the child gets the press; the
// point is in the client coordinates of the window told.
void NotifyParentsOfPress(HWND child, UINT down, WPARAM xbutton, POINT screen)
{
    for (HWND h = child; h && Live(h) && (h->style & WS_CHILD) && !(h->exStyle & WS_EX_NOPARENTNOTIFY);) {
        HWND parent = h->parent;
        if (!parent || !Live(parent)) return;
        // The message is sent, not queued, so a handler may destroy windows; the loop tests h
        // again before it climbs further.
        SendMessageW(parent, WM_PARENTNOTIFY, WPARAM(down) | xbutton, ClientPoint(parent, screen));
        h = parent;
    }
}

// The four tables are indexed by the button number, 0 to 4. Both extra buttons share their
// messages and are told apart by the high word of wParam.
const UINT kDown[5] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
const UINT kUp[5] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP, WM_XBUTTONUP, WM_XBUTTONUP};
const UINT kDbl[5] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_XBUTTONDBLCLK, WM_XBUTTONDBLCLK};
const UINT kVk[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};

} // namespace

void InputMouseMove(POINT screen)
{
    UserState& st = State();
    st.cursorPos = screen;
    int hit = HTNOWHERE;
    HWND under = nullptr;
    HWND target = MouseTarget(screen, hit, under);
    if (!target) return;
    // Without a capture, moves over a disabled window or a child of one are dropped.
    if (!GetCapture() && !IsEnabledChain(target)) return;
    // a captured mouse keeps the cursor its owner set: no window is asked while it lasts
    if (!GetCapture() && target->threadId == CurrentThreadKey())
        SendMessageW(target, WM_SETCURSOR, WPARAM(target), MAKELPARAM(hit, WM_MOUSEMOVE));
    if (!Live(target)) return;
    // Client moves carry client coordinates and the keys held; non-client moves carry screen
    // coordinates and the hit code.
    if (hit == HTCLIENT)
        PostInput(target, WM_MOUSEMOVE, MouseKeys(), ClientPoint(target, screen));
    else if (hit != HTNOWHERE && hit != HTERROR)
        PostInput(target, WM_NCMOUSEMOVE, WPARAM(hit), MAKELPARAM(screen.x, screen.y));
}

void InputMouseButton(int button, bool down, POINT screen)
{
    if (button < 0 || button > 4) return;
    UserState& st = State();
    st.cursorPos = screen;
    // Recorded before any of the returns below, so a release counts even when no window receives
    // it.
    if (down)
        st.asyncKeys[kVk[button]] |= 0x80;
    else
        st.asyncKeys[kVk[button]] &= BYTE(~0x80);
    int hit = HTNOWHERE;
    HWND under = nullptr;
    HWND target = MouseTarget(screen, hit, under);
    if (down && !under && !GetCapture() && st.popupGrab) {
        // a press outside the program's windows while a popup is open: as a click on another program
        SetPopupGrab(nullptr);
        DeactivateApp();
        return;
    }
    if (!target) return;
    UINT msg = down ? kDown[button] : kUp[button];
    if (!GetCapture() && !IsEnabledChain(target)) {
        // the outermost disabled window of the chain hears of the press, as an error hit
        HWND disabled = nullptr;
        // Climbs the whole chain and overwrites the result on the way, so the outermost disabled
        // window is what remains.
        for (HWND h = target; h && Live(h); h = h->parent)
            if (h->style & WS_DISABLED) disabled = h;
        if (down && disabled && disabled->threadId == CurrentThreadKey())
            SendMessageW(disabled, WM_SETCURSOR, WPARAM(disabled), MAKELPARAM(WORD(int16_t(HTERROR)), msg));
        return;
    }
    // A captured mouse skips activation and double-click detection: its presses go straight to the
    // capture window.
    if (down && !GetCapture()) {
        HWND top = RootOf(target);
        if (top && top != GetActiveWindow() && !(top->exStyle & WS_EX_NOACTIVATE) && target->threadId == CurrentThreadKey()) {
            const LRESULT r = SendMessageW(target, WM_MOUSEACTIVATE, WPARAM(top), MAKELPARAM(hit, msg));
            // The window's answer decides two things: whether its top-level window is activated,
            // and whether the press is dropped. A dropped press is not stored as a first click
            // either.
            if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && Live(top)) ActivateInternal(top, WA_CLICKACTIVE, false);
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT || !Live(target)) return;
        }
        // a second press soon after the first, close by, on the same window, is a double click
        ClickState& c = st.click;
        const DWORD now = DWORD(NowMs());
        // The unsigned difference holds across the wrap of the counter: from 0xFFFFFF00 to 0x64 is
        // 356 ms, within the 500 allowed. A window class without CS_DBLCLKS gets two plain
        // presses.
        const bool dbl = c.hwnd == target && c.button == button && now - c.time <= GetDoubleClickTime() &&
                         std::abs(c.pt.x - screen.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                         std::abs(c.pt.y - screen.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 &&
                         (target->cls->wc.style & CS_DBLCLKS);
        if (dbl) {
            msg = kDbl[button];
            // Forgetting the click makes a third quick press a first click again, not another
            // double click.
            c.hwnd = nullptr;
        } else {
            c = {target, button, now, screen};
        }
    }
    const WPARAM xbutton = button == 3 ? WPARAM(1) << 16 : button == 4 ? WPARAM(2) << 16 : 0;
    // Parents are told of a plain press even when the child is about to get a double click, hence
    // kDown and not msg.
    if (down && hit == HTCLIENT && !GetCapture() && target->threadId == CurrentThreadKey())
        NotifyParentsOfPress(target, kDown[button], xbutton, screen);
    if (!Live(target)) return;
    // The non-client mouse messages follow the same order as the client ones, so a fixed offset
    // converts them: WM_LBUTTONDOWN 0x201 - 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN.
    if (hit == HTCLIENT)
        PostInput(target, msg, MouseKeys() | xbutton, ClientPoint(target, screen));
    else if (hit != HTNOWHERE && hit != HTERROR)
        PostInput(target, msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, WPARAM(hit), MAKELPARAM(screen.x, screen.y));
}

void InputMouseWheel(int delta, bool horizontal, POINT screen)
{
    State().cursorPos = screen;
    // The wheel goes to the focus window, not to the one under the mouse, and its message carries
    // screen coordinates.
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (!target) return;
    PostInput(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, MAKELONG(WORD(MouseKeys()), WORD(int16_t(delta))),
              MAKELPARAM(screen.x, screen.y));
}

// [SECTION] keyboard -----------------------------------------------------------------------------------------
void InputKey(UINT vk, bool down, const rtl::String& text, UINT scanCode, bool extended)
{
    vk &= 0xFF;
    UserState& st = State();
    // Read before set changes the table; it tells a repeat from a first press for bit 30 below.
    const bool wasDown = st.asyncKeys[vk] & 0x80;
    auto set = [&](UINT k) {
        if (down) {
            // The low bit is the toggle state. It flips when the key goes from up to down, so
            // auto-repeat leaves it alone.
            if (!(st.asyncKeys[k] & 0x80)) st.asyncKeys[k] ^= 0x01;
            st.asyncKeys[k] |= 0x80;
        } else {
            st.asyncKeys[k] &= BYTE(~0x80);
        }
    };
    set(vk);
    // MouseKeys and the Alt and Ctrl tests below read the generic key, so it has to follow its
    // left and right forms.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
    // generic keys report as themselves; the left/right forms are tracked above
    UINT reported = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) reported = VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) reported = VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) reported = VK_MENU;

    HWND target = GetFocus();
    const bool alt = st.asyncKeys[VK_MENU] & 0x80;
    // Alt makes a system key unless Ctrl is down too. The release of Alt itself has already
    // cleared alt, so it is caught by the test for VK_MENU. Without a focus window every key is a
    // system key and goes to the active window.
    const bool sys = (alt && !(st.asyncKeys[VK_CONTROL] & 0x80)) || reported == VK_F10 || reported == VK_MENU || !target;
    if (!target) target = GetActiveWindow();
    if (!target) return;
    // Repeat count 1 in the low word, the scan code from bit 16, then the extended and Alt flags.
    // Scan code 0x1E gives 0x001E0001 on the first press, 0x401E0001 on a repeat and 0xC01E0001 on
    // release.
    LPARAM lp = 1 | LPARAM((scanCode & 0xFF) << 16) | (extended ? LPARAM(1) << 24 : 0) | (alt ? LPARAM(1) << 29 : 0);
    if (down && wasDown) lp |= LPARAM(1) << 30;
    if (!down) lp |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    const UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    PostInput(target, msg, reported, LPARAM(uint32_t(lp)), down ? text : rtl::String());
}

// Reads the key table of the calling thread's queue, while GetAsyncKeyState reads the one that
// InputKey and InputMouseButton change at once. A key that is down makes the result negative.
SHORT GetKeyState(int vk)
{
    if (vk < 0 || vk > 255) return 0;
    const BYTE s = CurrentQueue()->keyState[vk];
    return SHORT(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

SHORT GetAsyncKeyState(int vk)
{
    if (vk < 0 || vk > 255) return 0;
    return SHORT((State().asyncKeys[vk] & 0x80) ? 0x8000 : 0);
}

// keys must have room for 256 bytes.
BOOL GetKeyboardState(BYTE* keys)
{
    if (!keys) return FALSE;
    std::copy_n(CurrentQueue()->keyState, 256, keys);
    return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

// [SECTION] display notifications -----------------------------------------------------------------
void InputWindowMoved(HWND hwnd, const RECT& rect)
{
    WindowObject* w = Live(hwnd);
    if (!w || w->parent) return;
    // A report of the rectangle the window already has ends here, so it causes no further move.
    if (w->rect == rect) return;
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void InputCloseRequest(HWND hwnd)
{
    // Posted as the system command, so the window handles it in its own message loop and may
    // decline to close.
    if (Live(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

HWND SetPopupGrab(HWND hwnd)
{
    UserState& st = State();
    HWND previous = st.popupGrab && Live(st.popupGrab) ? st.popupGrab : nullptr;
    if (hwnd && !Live(hwnd)) hwnd = nullptr;
    st.popupGrab = hwnd;
    // The backend is told when the grab really changes, and by the top-level window. A dead hwnd
    // has become null above and so ends the grab.
    if (previous != hwnd)
        if (DisplayBackend* b = GetDisplayBackend()) b->SetPopupGrab(hwnd ? RootOf(hwnd) : nullptr);
    return previous;
}

HWND GetPopupGrab()
{
    UserState& st = State();
    if (st.popupGrab && !Live(st.popupGrab)) st.popupGrab = nullptr;
    return st.popupGrab;
}

void InputWindowStateRequest(HWND hwnd, bool minimize)
{
    WindowObject* w = Live(hwnd);
    // A window already in the requested state gets no command.
    if (!w || w->parent || w->iconic == minimize) return;
    PostMessageW(hwnd, WM_SYSCOMMAND, minimize ? SC_MINIMIZE : SC_RESTORE, 0);
}

void InputActivated(HWND hwnd)
{
    if (!hwnd) {
        DeactivateApp();
        return;
    }
    HWND top = RootOf(hwnd);
    // Passing true keeps ActivateInternal from asking the display for the keyboard it has just
    // given.
    if (top && !(top->exStyle & WS_EX_NOACTIVATE)) ActivateInternal(top, WA_ACTIVE, true);
}

// [SECTION] cursors ------------------------------------------------------------------------------------------
} // namespace win

// A cursor handle points at one of these in StandardCursor's static table, so it stays valid and
// is not freed.
struct win::CursorObject {
    uintptr_t id = 0;
};

namespace win {

// The same id gives the same address each time, which lets SetCursor compare handles to see
// whether anything changed.
HCURSOR StandardCursor(uintptr_t id)
{
    static CursorObject cursors[] = {{IDC_ARROW}, {IDC_IBEAM}, {IDC_WAIT}, {IDC_CROSS}, {IDC_UPARROW},
                                     {IDC_SIZENWSE}, {IDC_SIZENESW}, {IDC_SIZEWE}, {IDC_SIZENS}, {IDC_SIZEALL},
                                     {IDC_NO}, {IDC_HAND}, {IDC_APPSTARTING}, {IDC_HELP}};
    for (CursorObject& c : cursors)
        if (c.id == id) return &c;
    return nullptr;
}

HCURSOR LoadCursor(HINSTANCE instance, uintptr_t id)
{
    if (instance) return nullptr; // cursors of modules are not kept by this layer
    return StandardCursor(id);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(name);
    // A value up to 0xFFFF is an integer id in the place of a name pointer.
    if (v > 0xFFFF) return nullptr; // named cursor resources: none
    return LoadCursor(instance, v);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    UserState& st = State();
    HCURSOR old = st.cursor;
    st.cursor = cursor;
    if (old == cursor) return old;
    if (DisplayBackend* b = GetDisplayBackend()) {
        // The shape is set on the window that mouse input would go to: the capture window first,
        // else the one under the last known position.
        HWND target = GetCapture();
        if (!target) HitTestAt(st.cursorPos, target);
        b->SetCursorShape(target ? RootOf(target) : nullptr, cursor ? int(cursor->id) : 0);
    }
    return old;
}

HCURSOR GetCursor() { return State().cursor; }

// A null cursor gives 0, which GetIconInfo takes to mean that there is no standard picture to ask
// the display for.
int CursorShapeOf(HCURSOR cursor) { return cursor ? int(cursor->id) : 0; }

} // namespace win
