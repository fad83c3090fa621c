// Window classes and windows: registration, creation and destruction with the platform's message
// order, window longs and subclassing, texts and properties, the window tree, finding windows,
// and the views that display backends read.

#include "platform/win/user/UserImpl.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace win {

// Keeps the process-wide window state and runs windows through their life. One UserState holds
// classes, the live set, the top-level order and the backend, and its mutex must be re-entrant
// because locked functions call others that lock again. A handle is the address of its
// WindowObject, so code asks Live or LiveAny before using one, and asks again after sending a
// message, since a window procedure may destroy the window. Destruction marks and unlinks an
// object first; FreeIfDone deletes it once no call is using it. Only top-level windows reach the
// display backend; children exist just in the tree.
UserState& State()
{
    static UserState* state = new UserState; // never freed: windows may outlive static destructors
    return *state;
}

namespace {

// Class names compare without regard to case, and a null name matches no class.
bool SameClassName(const rtl::String& a, LPCWSTR b)
{
    return b && rtl::SameText(a, rtl::String(b));
}

ClassRecord* FindClass(LPCWSTR name)
{
    if (!name) return nullptr;
    for (auto& c : State().classes)
        if (SameClassName(c->name, name)) return c.get();
    return nullptr;
}

rtl::String TextOf(LPCWSTR s) { return s ? rtl::String(s) : rtl::String(); }

void Unlink(WindowObject* w)
{
    UserState& st = State();
    // The parent link itself is left as it was: Retire still reads it afterwards to tell a child
    // from a top-level window, and SetParent overwrites it on its own.
    if (w->parent) {
        if (WindowObject* p = Live(w->parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), w), c.end());
        }
    } else {
        auto& t = st.topLevels;
        t.erase(std::remove(t.begin(), t.end(), w), t.end());
    }
}

// The list runs from front to back, with topmost windows as its leading group. A topmost window
// goes to the very front; another goes before the first non-topmost one, so with [T1, T2, A, B] a
// new window C gives [T1, T2, C, A, B].
void InsertTopLevel(WindowObject* w)
{
    auto& t = State().topLevels;
    if (w->exStyle & WS_EX_TOPMOST) {
        t.insert(t.begin(), w);
        return;
    }
    auto it = std::find_if(t.begin(), t.end(), [](HWND h) { return !(h->exStyle & WS_EX_TOPMOST); });
    t.insert(it, w);
}

} // namespace

// [SECTION] lookups -------------------------------------------------------------------------------
namespace {

// hwnd is in the live set (the lock held); a recent answer is remembered by the handle's address.
bool InLiveSet(HWND hwnd)
{
    UserState& st = State();
    // Each slot remembers one handle, chosen by the address divided by 64, modulo the table size.
    // Two handles that share a slot just replace each other. Only positive answers are stored, so
    // a miss always falls through to the real set.
    HWND& seen = st.liveSeen[(reinterpret_cast<uintptr_t>(hwnd) >> 6) % st.liveSeen.size()];
    if (seen == hwnd) return true;
    if (!st.live.count(hwnd)) return false;
    seen = hwnd;
    return true;
}

} // namespace

// The handle is looked up before it is dereferenced, so a stale or made-up value gives null and is
// not read as an object. Windows already marked destroyed stay in the live set until they are
// freed, hence the separate test. Foreign windows are refused as well, because they have no class
// record here.
WindowObject* Live(HWND hwnd)
{
    if (!hwnd) return nullptr;
    Lock lock(State().mutex);
    if (!InLiveSet(hwnd)) return nullptr;
    if (hwnd->destroyed || hwnd->foreign) return nullptr;
    return hwnd;
}

// Like Live, but it lets foreign windows through; callers must check the foreign flag before
// touching fields that only windows of this process fill in.
WindowObject* LiveAny(HWND hwnd)
{
    if (!hwnd) return nullptr;
    Lock lock(State().mutex);
    if (!InLiveSet(hwnd) || hwnd->destroyed) return nullptr;
    return hwnd;
}

bool IsTopLevel(const WindowObject* w) { return w && !w->parent; }

HWND RootOf(HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    while (w && w->parent) w = LiveParent(w);
    return w;
}

// Every window up to the top must have WS_VISIBLE, and the top-level one must not be iconic. If
// the chain breaks before a window without a parent is reached, the answer is false.
bool IsVisibleChain(HWND hwnd)
{
    Lock lock(State().mutex);
    for (WindowObject* w = Live(hwnd); w; w = LiveParent(w)) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (!w->parent) return !w->iconic;
    }
    return false;
}

bool IsEnabledChain(HWND hwnd)
{
    Lock lock(State().mutex);
    for (WindowObject* w = Live(hwnd); w; w = LiveParent(w))
        if (w->style & WS_DISABLED) return false;
    // The loop also ends at once for a dead handle, so this last test keeps such a handle from
    // being reported as enabled.
    return Live(hwnd) != nullptr;
}

POINT WindowOriginInTop(HWND hwnd)
{
    Lock lock(State().mutex);
    POINT p;
    // A child's rect is relative to its parent's client area, and a client rect is relative to its
    // own window's corner, so each step up adds both. The top-level window's screen position is
    // left out.
    for (WindowObject* w = Live(hwnd); w && w->parent; w = LiveParent(w)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        if (WindowObject* parent = LiveParent(w)) {
            p.x += parent->client.left;
            p.y += parent->client.top;
        }
    }
    return p;
}

namespace {

// The origin of live window w in its top-level window, and that window (nil under a foreign parent).
WindowObject* TopAndOrigin(WindowObject* w, POINT& p)
{
    p = POINT{};
    while (w->parent) {
        // For example, a window at left 5 in a child whose client starts at 2, that child being at
        // left 10 in a top-level window whose client starts at 4, gives 5 + 2 + 10 + 4 = 21.
        p.x += w->rect.left;
        p.y += w->rect.top;
        WindowObject* parent = LiveParent(w);
        if (!parent) return nullptr;
        p.x += parent->client.left;
        p.y += parent->client.top;
        w = parent;
    }
    return w;
}

} // namespace

RECT RectOnScreen(HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return {};
    POINT o;
    WindowObject* top = TopAndOrigin(w, o);
    if (!top) return {};
    // Only the top-level rect is in screen coordinates, so it is added once here. With the
    // top-level window at left 200 and an offset of 21, x is 221; for a top-level window itself
    // the offset is zero.
    const int x = top->rect.left + o.x, y = top->rect.top + o.y;
    return {x, y, x + w->rect.Width(), y + w->rect.Height()};
}

POINT ClientOriginOnScreen(HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return {};
    POINT o;
    WindowObject* top = TopAndOrigin(w, o);
    // Without a reachable top-level window the result is the window's own client offset, whereas
    // RectOnScreen gives an empty rect in that case.
    if (!top) return POINT{w->client.left, w->client.top};
    return {top->rect.left + o.x + w->client.left, top->rect.top + o.y + w->client.top};
}

// Called wherever a use of the window ends; the last such call deletes it. A window that is not
// destroyed, is still inside a procedure, or is still being torn down is left alone.
void FreeIfDone(WindowObject* w)
{
    if (!w || !w->destroyed || w->calls > 0 || w->destroying) return;
    {
        Lock lock(State().mutex);
        // Erasing from the set decides who deletes: a caller that finds nothing to erase must not
        // delete again.
        if (!State().live.erase(w)) return;
        // The remembered handles have to go with it, or InLiveSet would keep accepting the freed
        // address.
        State().liveSeen.fill(nullptr);
    }
    delete w;
}

// Turns the rect answered to WM_NCCALCSIZE, in the same coordinates as the window rect, into one
// relative to the window's corner. With a window of {100, 100, 300, 250} and an answer of {104,
// 130, 296, 246}, the client is {4, 30, 196, 146}.
void SetClientFromCalc(WindowObject* w, const RECT& answered)
{
    Lock lock(State().mutex);
    RECT c = answered;
    c.left = std::clamp(c.left, w->rect.left, w->rect.right);
    // Clamping right against the already clamped left makes an inverted answer collapse to an
    // empty client instead of a negative width.
    c.right = std::clamp(c.right, c.left, w->rect.right);
    c.top = std::clamp(c.top, w->rect.top, w->rect.bottom);
    c.bottom = std::clamp(c.bottom, c.top, w->rect.bottom);
    w->client = {c.left - w->rect.left, c.top - w->rect.top, c.right - w->rect.left, c.bottom - w->rect.top};
}

// [SECTION] classes -------------------------------------------------------------------------------
ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0) return 0;
    Lock lock(State().mutex);
    if (FindClass(wc->lpszClassName)) return 0;
    auto rec = std::make_unique<ClassRecord>();
    rec->name = wc->lpszClassName;
    rec->wc = *wc;
    // The caller's string may not outlive this call, so the pointer is not kept; GetClassInfoExW
    // puts the asker's own pointer back in its place.
    rec->wc.lpszClassName = nullptr; // the name lives in rec->name
    State().classes.push_back(std::move(rec));
    // Zero tells the caller that registration failed, so a count whose low 16 bits are zero is
    // returned as 1.
    return ATOM(State().classes.size() & 0xFFFF) ? ATOM(State().classes.size() & 0xFFFF) : ATOM(1);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    Lock lock(State().mutex);
    auto& cs = State().classes;
    for (auto it = cs.begin(); it != cs.end(); ++it) {
        if (!SameClassName((*it)->name, className)) continue;
        // Windows hold a plain pointer to their class record, so the record must stay while the
        // count is above zero. CreateWindowExW raises the count and Retire lowers it.
        if ((*it)->windows > 0) return FALSE;
        cs.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out)
{
    Lock lock(State().mutex);
    ClassRecord* c = FindClass(className);
    if (!c || !out) return FALSE;
    *out = c->wc;
    out->lpszClassName = className;
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int size)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    // The size includes the terminator: a buffer of 8 takes at most 7 characters, and the returned
    // length leaves the terminator out.
    const int n = std::min<int>(int(w->cls->name.size()), size - 1);
    std::copy_n(w->cls->name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

uintptr_t GetClassLongPtrW(HWND hwnd, int index)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    const WNDCLASSEXW& wc = w->cls->wc;
    switch (index) {
    case GCLP_HBRBACKGROUND: return uintptr_t(wc.hbrBackground);
    case GCLP_HCURSOR: return uintptr_t(wc.hCursor);
    case GCLP_WNDPROC: return uintptr_t(wc.lpfnWndProc);
    case GCL_STYLE: return wc.style;
    default: return 0;
    }
}

// Changes the record shared by all windows of the class, not just this one, and returns the former
// value. An index it does not handle changes nothing and gives 0.
uintptr_t SetClassLongPtrW(HWND hwnd, int index, uintptr_t value)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    WNDCLASSEXW& wc = w->cls->wc;
    uintptr_t old = GetClassLongPtrW(hwnd, index);
    switch (index) {
    case GCLP_HBRBACKGROUND: wc.hbrBackground = reinterpret_cast<HBRUSH>(value); break;
    case GCLP_HCURSOR: wc.hCursor = reinterpret_cast<HCURSOR>(value); break;
    // Existing windows keep the procedure they copied at creation; only windows created later
    // start with this one.
    case GCLP_WNDPROC: wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: wc.style = UINT(value); break;
    default: return 0;
    }
    return old;
}

// [SECTION] creation and destruction -------------------------------------------------------------
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param)
{
    auto queue = CurrentQueue();
    WindowObject* w = nullptr;
    {
        Lock lock(State().mutex);
        ClassRecord* cls = FindClass(className);
        if (!cls) return nullptr;
        WindowObject* p = nullptr;
        if (style & WS_CHILD) {
            p = Live(parent);
            if (!p) return nullptr; // a child needs a parent
        }
        w = new WindowObject;
        w->cls = cls;
        w->proc = cls->wc.lpfnWndProc;
        // The window starts hidden whatever was asked for; the visible bit is left to ShowWindow
        // at the end, after the creation messages have been answered.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->text = TextOf(windowName);
        w->instance = instance;
        // Extra bytes are kept in 8-byte slots, rounded up: 12 bytes give (12 + 7) / 8 = 2 slots,
        // reached through the indexes 0 and 8.
        w->extra.assign(size_t(cls->wc.cbWndExtra + 7) / 8, 0);
        w->queue = queue;
        w->threadId = queue->threadId;
        if (p) {
            w->parent = p;
            // For a child the menu argument carries its numeric id rather than a menu.
            w->id = LONG_PTR(reinterpret_cast<intptr_t>(menu));
        } else {
            // A window without WS_CHILD treats the given parent as its owner, and the owner is
            // raised to that window's top-level root.
            w->owner = RootOf(parent);
        }
        // A default x makes y be ignored too, and a default width does the same to the height.
        // Top-level windows then start at the first monitor's work area, children at 0, 0.
        if (x == CW_USEDEFAULT) {
            x = 0;
            y = 0;
            if (!p && !State().monitors.empty()) {
                x = State().monitors.front().desc.work.left;
                y = State().monitors.front().desc.work.top;
            }
        }
        if (width == CW_USEDEFAULT) {
            width = 640;
            height = 480;
        }
        w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->client = {0, 0, w->rect.Width(), w->rect.Height()};
        w->normalRect = w->rect;
        if (exStyle & WS_EX_LAYERED) w->layer = LayerMode::Hidden;
        // The window must be in the live set before the first message, since Live would otherwise
        // reject the handle and the creation checks below would fail.
        State().live.insert(w);
        cls->windows++;
        // The front of the list is the top of the stacking order, so a new child starts above its
        // siblings.
        if (p)
            p->children.insert(p->children.begin(), w);
        else
            InsertTopLevel(w);
    }
    // The store and the backend window are made before any message, so they already exist when the
    // procedure first runs. The lock has been released by now.
    if (!w->parent) {
        EnsureStore(w);
        if (DisplayBackend* b = GetDisplayBackend()) b->CreateWindow(w);
    }

    HWND hwnd = w;
    CREATESTRUCTW cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = w->rect.Width();
    cs.cy = w->rect.Height();
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    // The procedure is told the style as requested, including WS_VISIBLE, although the window
    // itself does not have that bit yet.
    cs.style = LONG(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;

    // A zero answer to WM_NCCREATE refuses the window. Here and after the messages that follow,
    // the handle is tested again, because the procedure may have destroyed it, and then w must not
    // be read.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, LPARAM(&cs)) && Live(hwnd)) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!Live(hwnd)) return nullptr;
    NCCALCSIZE_PARAMS nc;
    nc.rgrc[0] = w->rect;
    SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, LPARAM(&nc.rgrc[0]));
    // The client rect is settled before WM_CREATE goes out, so a procedure that asks for its
    // client size there gets the calculated one.
    if (Live(hwnd)) SetClientFromCalc(w, nc.rgrc[0]);
    if (!Live(hwnd) || SendMessageW(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1) {
        if (Live(hwnd)) DestroyWindow(hwnd);
        return nullptr;
    }
    if (!Live(hwnd)) return nullptr;
    const WPARAM kind = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(w->client.Width(), w->client.Height()));
    if (!Live(hwnd)) return nullptr;
    // The position sent is that of the client area, not of the frame: a rect at left 100 with a
    // client offset of 4 reports 104.
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
    if (!Live(hwnd)) return nullptr;
    if (w->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageW(w->parent, WM_PARENTNOTIFY, MAKELONG(WM_CREATE, WORD(w->id)), LPARAM(hwnd));
    if (Live(hwnd) && (style & WS_VISIBLE)) {
        if (style & WS_MAXIMIZE)
            ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        else if (style & WS_MINIMIZE)
            ShowWindow(hwnd, SW_SHOWMINIMIZED);
        else
            ShowWindow(hwnd, w->parent ? SW_SHOW : SW_SHOWNORMAL);
    }
    return Live(hwnd) ? hwnd : nullptr;
}

namespace {

void SendDestroy(HWND hwnd)
{
    if (!Live(hwnd)) return;
    // WM_DESTROY goes from the parent down. The children are read only afterwards, so any that the
    // procedure removed or added in its handler are accounted for.
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> kids;
    {
        Lock lock(State().mutex);
        if (WindowObject* w = Live(hwnd)) kids = w->children;
    }
    for (HWND k : kids) SendDestroy(k);
}

void SendNcDestroy(HWND hwnd)
{
    std::vector<HWND> kids;
    {
        Lock lock(State().mutex);
        if (WindowObject* w = Live(hwnd)) kids = w->children;
    }
    // WM_NCDESTROY goes the other way, children before their parent, so it is the last of the two
    // messages a window gets here. The copied list stays valid if a handler changes the tree.
    for (HWND k : kids) SendNcDestroy(k);
    if (Live(hwnd)) SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
}

// Marks w and its children destroyed and takes them off the tree; the children go into
// `retired` so the caller can free those no window procedure is using any more.
void Retire(WindowObject* w, std::vector<WindowObject*>& retired)
{
    if (w->destroyed) return; // a procedure destroyed it already while it was being destroyed
    // A copy is needed, because retiring a child takes it out of w->children. Children also have
    // to go first: Unlink finds their list through Live, which refuses a parent already marked
    // destroyed.
    std::vector<HWND> kids = w->children;
    for (HWND k : kids)
        if (Live(k)) {
            Retire(k, retired);
            retired.push_back(k);
        }
    UserState& st = State();
    {
        Lock lock(st.mutex);
        // The shared state holds plain handles, so each one naming this window is cleared before
        // the object can be freed.
        if (st.focus == w) st.focus = nullptr;
        if (st.active == w) st.active = nullptr;
        if (st.capture == w) st.capture = nullptr;
        if (st.track.leave == w) st.track.leave = nullptr;
        if (st.click.hwnd == w) st.click.hwnd = nullptr;
        Unlink(w);
        w->cls->windows--;
        w->destroyed = true;
    }
    KillWindowTimers(w);
    RemoveWindowMessages(w);
    // Children have no backend window, so only a window without a parent is reported. The
    // destroyed mark is already set at this point.
    if (!w->parent)
        if (DisplayBackend* b = GetDisplayBackend()) b->DestroyWindow(w);
}

} // namespace

BOOL DestroyWindow(HWND hwnd)
{
    WindowObject* w = Live(hwnd);
    // A second call from inside the window's own WM_DESTROY handler, for instance, stops here
    // instead of starting the teardown again.
    if (!w || w->destroying) return FALSE;
    // Only the thread that created a window may destroy it.
    if (w->threadId != CurrentThreadKey()) return FALSE;
    w->destroying = true;
    w->calls++; // keep the object until this call returns

    // Owned windows go first, then the window is hidden, loses focus and activation.
    std::vector<HWND> owned;
    {
        // The owned windows are collected first because destroying one changes the top-level list
        // being walked.
        Lock lock(State().mutex);
        for (HWND t : State().topLevels)
            if (t->owner == hwnd) owned.push_back(t);
    }
    for (HWND o : owned) DestroyWindow(o);

    if (w->style & WS_VISIBLE)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    {
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    }
    if (GetCapture() && (GetCapture() == hwnd || IsChild(hwnd, GetCapture()))) ReleaseCapture();
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && Live(w->parent))
        SendMessageW(w->parent, WM_PARENTNOTIFY, MAKELONG(WM_DESTROY, WORD(w->id)), LPARAM(hwnd));
    if (w->parent && Live(w->parent)) {
        // the parent shows what was under the child
        Region area(w->rect);
        Region parentClient;
        WindowObject* p = w->parent;
        InvalidateInternal(p, area, true, RDW_NOCHILDREN);
        (void)parentClient;
    }

    // The order matters: both rounds of messages need a live window and an intact tree, and Retire
    // ends both.
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
    std::vector<WindowObject*> children;
    Retire(w, children);
    // children whose procedure is still on the stack are freed when it returns
    for (WindowObject* c : children) FreeIfDone(c);
    // FreeIfDone refuses while this flag or the call count is set, so both are released first. If
    // the window's own procedure is still running, the count stays above zero and CallWindowProcW
    // frees the object later.
    w->destroying = false;
    w->calls--;
    FreeIfDone(w);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    uint64_t foreignId = 0;
    {
        // under the lock: the window's own thread may be freeing it
        Lock lock(State().mutex);
        WindowObject* w = LiveAny(hwnd);
        if (!w) return FALSE;
        if (!w->foreign) return TRUE;
        foreignId = w->foreignId;
    }
    // A foreign window may vanish without notice here, so the backend is asked each time, outside
    // the lock; with no backend the window counts as gone.
    DisplayBackend* b = GetDisplayBackend();
    return b && b->ForeignWindowExists(foreignId);
}

// True for a descendant at any depth. The walk starts at the parent, so a window is not its own
// child.
BOOL IsChild(HWND parent, HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || !parent) return FALSE;
    for (WindowObject* p = LiveParent(w); p; p = LiveParent(p))
        if (p == parent) return TRUE;
    return FALSE;
}

HWND GetParent(HWND hwnd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return nullptr;
    // A top-level window answers with its owner, so a result here does not prove that the window
    // is a child; GetAncestor with GA_PARENT gives the tree parent only.
    return w->parent ? w->parent : w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return nullptr;
    switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return RootOf(hwnd);
    case GA_ROOTOWNER: {
        HWND r = RootOf(hwnd);
        while (Live(r) && r->owner) r = r->owner;
        return r;
    }
    default: return nullptr;
    }
}

HWND SetParent(HWND hwnd, HWND newParent)
{
    WindowObject* w = Live(hwnd);
    WindowObject* p = Live(newParent);
    // Moving a window under itself or one of its descendants is refused, as it would close a loop
    // that the walks up the tree never leave.
    if (!w || (newParent && !p) || p == w || (p && IsChild(hwnd, newParent))) return nullptr;
    HWND old = w->parent;
    const bool visible = w->style & WS_VISIBLE;
    // A visible window is hidden for the move and shown again afterwards, so it is not on show
    // while its backend window is dropped or made.
    if (visible) ShowWindow(hwnd, SW_HIDE);
    const bool wasTop = !w->parent;
    {
        Lock lock(State().mutex);
        // Unlink picks the list by the old parent, so it has to run before the parent is changed.
        Unlink(w);
        if (p) {
            w->parent = p;
            w->owner = nullptr;
            w->style = (w->style | WS_CHILD) & ~WS_POPUP;
            p->children.insert(p->children.begin(), w);
        } else {
            w->parent = nullptr;
            w->style &= ~WS_CHILD;
            InsertTopLevel(w);
        }
    }
    DisplayBackend* b = GetDisplayBackend();
    // The backend window follows the change of level: it is dropped when a top-level window
    // becomes a child, and made with a store when a child becomes top-level. A move between two
    // parents needs neither.
    if (wasTop && p && b) b->DestroyWindow(w);
    if (!wasTop && !p) {
        EnsureStore(w);
        if (b) b->CreateWindow(w);
    }
    if (visible) ShowWindow(hwnd, SW_SHOWNA);
    return old ? old : GetDesktopWindow();
}

HWND GetDesktopWindow()
{
    return nullptr; // the screen has no window object of this process
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return nullptr;
    if (cmd == GW_OWNER) return w->owner;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    // Siblings are the parent's children, or the top-level list when there is no live parent. In
    // both, next means further down the stacking order and previous means further up.
    WindowObject* p = Live(w->parent);
    const std::vector<HWND>& list = p ? p->children : State().topLevels;
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end()) return nullptr;
    switch (cmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return (it + 1) == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

HWND GetTopWindow(HWND parent)
{
    Lock lock(State().mutex);
    if (!parent) return State().topLevels.empty() ? nullptr : State().topLevels.front();
    WindowObject* p = Live(parent);
    return p && !p->children.empty() ? p->children.front() : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    std::shared_ptr<ThreadQueue> queue;
    DWORD thread = 0;
    if (!WindowQueue(hwnd, queue, thread)) return 0;
    if (processId) *processId = DWORD(getpid());
    return thread;
}

// [SECTION] window longs and procedures ---------------------------------------------------------
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC: return LONG_PTR(w->proc);
    case GWLP_HINSTANCE: return LONG_PTR(w->instance);
    case GWLP_HWNDPARENT: return LONG_PTR(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // The cast through LONG extends the sign, so a style with the top bit set, such as WS_POPUP,
    // comes back negative; casting to DWORD restores the bits.
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(LONG(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default:
        // Only multiples of 8 inside the extra slots are valid. With two slots, index 8 reads the
        // second one, while 4 and 16 give 0.
        if (index >= 0 && index % 8 == 0 && size_t(index / 8) < w->extra.size()) return w->extra[size_t(index / 8)];
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is refused, so the old one stays in place. On success the old one is
        // returned, ready for a subclass to pass to CallWindowProcW.
        if (!value) return 0;
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWLP_ID: w->id = value; return old;
    case GWLP_USERDATA: w->userData = value; return old;
    case GWLP_HWNDPARENT:
        // For a child this index changes nothing, though the current parent is still returned;
        // reparenting goes through SetParent.
        if (!w->parent) {
            w->owner = RootOf(reinterpret_cast<HWND>(value));
            Sync(hwnd, SYNC_STYLE);
        }
        return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        const WPARAM which = WPARAM(index);
        STYLESTRUCT ss;
        ss.styleOld = DWORD(old);
        ss.styleNew = DWORD(value);
        SendMessageW(hwnd, WM_STYLECHANGING, which, LPARAM(&ss));
        if (!Live(hwnd)) return 0;
        // The new style is read back from the structure because the WM_STYLECHANGING handler may
        // have altered it.
        DWORD v = ss.styleNew;
        if (index == GWL_STYLE) {
            // the child/popup nature of a window is fixed by its creation
            v = (v & ~(WS_CHILD)) | (w->style & WS_CHILD);
            w->style = v;
        } else {
            // topmost changes only through SetWindowPos, as on the platform
            v = (v & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
            const bool wasLayered = w->exStyle & WS_EX_LAYERED;
            w->exStyle = v;
            if (!wasLayered && (v & WS_EX_LAYERED)) w->layer = LayerMode::Hidden;
            // Leaving layered mode drops the layer's pixels, alpha and colour key, then
            // invalidates the whole window so that it is painted the ordinary way.
            if (wasLayered && !(v & WS_EX_LAYERED)) {
                w->layer = LayerMode::None;
                w->layerPixels.clear();
                w->layerShown.Reset();
                w->layerSpare.Reset();
                w->alpha = 255;
                w->keyed = false;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
        }
        // Both fields are filled again, since the handler could write to them, and styleNew now
        // carries the style really set, with the protected bits put back.
        ss.styleOld = DWORD(old);
        ss.styleNew = v;
        SendMessageW(hwnd, WM_STYLECHANGED, which, LPARAM(&ss));
        Sync(hwnd, SYNC_STYLE);
        if (IsTopLevel(w) && Live(hwnd)) Present(hwnd, {0, 0, w->rect.Width(), w->rect.Height()});
        return old;
    }
    default:
        if (index >= 0 && index % 8 == 0 && size_t(index / 8) < w->extra.size()) {
            w->extra[size_t(index / 8)] = value;
            return old;
        }
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!proc) return 0;
    WindowObject* w = Live(hwnd);
    // The count keeps the object alive while its procedure runs. If a procedure destroys its own
    // window, the count is 1 from this call, rises to 2 inside DestroyWindow and to 3 for each
    // message sent there, then drops back to 1; the object is freed only when the outer procedure
    // returns.
    if (w) w->calls++;
    LRESULT r = proc(hwnd, msg, wParam, lParam);
    if (w) {
        w->calls--;
        FreeIfDone(w);
    }
    return r;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    // The procedure is read for each message, so a subclass set by one message handles the next.
    return CallWindowProcW(w->proc, hwnd, msg, wParam, lParam);
}

// [SECTION] texts and properties ------------------------------------------------------------------
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    if (WindowObject* w = LiveAny(hwnd); w && w->foreign) return FALSE;
    if (!Live(hwnd)) return FALSE;
    return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text)));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size)
{
    WindowObject* w = LiveAny(hwnd);
    if (!w || !buffer || size <= 0) return 0;
    // A foreign window cannot be sent WM_GETTEXT here, so the answer is the title stored when
    // FindWindowW found it.
    if (w->foreign) {
        const int n = std::min<int>(int(w->text.size()), size - 1);
        std::copy_n(w->text.data(), n, buffer);
        buffer[n] = 0;
        return n;
    }
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

int GetWindowTextLengthW(HWND hwnd)
{
    WindowObject* w = LiveAny(hwnd);
    if (!w) return 0;
    if (w->foreign) return int(w->text.size());
    return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || !name) return FALSE;
    w->props[name] = data;
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->props.find(name);
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name)
{
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->props.find(name);
    if (it == w->props.end()) return nullptr;
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

// [SECTION] finding and enumerating -----------------------------------------------------------------
namespace {

bool Matches(WindowObject* w, LPCWSTR className, LPCWSTR windowName)
{
    // A null name or title matches anything. Titles must be equal exactly, case included, and are
    // taken from the stored text without asking the window procedure.
    if (className && !SameClassName(w->cls->name, className)) return false;
    if (windowName && w->text != rtl::String(windowName)) return false;
    return true;
}

} // namespace

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    {
        Lock lock(State().mutex);
        for (HWND t : State().topLevels)
            if (Matches(t, className, windowName)) return t;
    }
    DisplayBackend* b = GetDisplayBackend();
    if (!b) return nullptr;
    rtl::String cls = TextOf(className), cap = TextOf(windowName);
    // The backend is asked only after the windows of this process gave no match, and without the
    // lock held.
    const uint64_t id = b->FindForeignWindow(className ? &cls : nullptr, windowName ? &cap : nullptr);
    if (!id) return nullptr;
    Lock lock(State().mutex);
    // One object stands for each foreign id, so finding the same window again gives the same
    // handle. The lookup and the insertion share one lock, which keeps two threads from adding the
    // same id twice.
    auto it = State().foreign.find(id);
    if (it != State().foreign.end()) return it->second;
    auto* w = new WindowObject;
    w->foreign = true;
    w->foreignId = id;
    // With no title given, the stored text is empty. No class is set either, which is why code
    // that reads cls has to go through Live.
    w->text = cap;
    State().live.insert(w);
    State().foreign[id] = w;
    return w;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName)
{
    Lock lock(State().mutex);
    const std::vector<HWND>* list = &State().topLevels;
    if (parent) {
        WindowObject* p = Live(parent);
        if (!p) return nullptr;
        list = &p->children;
    }
    auto it = list->begin();
    // The search starts just after the given window; one that is not in this list ends the search
    // with null.
    if (childAfter) {
        it = std::find(list->begin(), list->end(), childAfter);
        if (it == list->end()) return nullptr;
        ++it;
    }
    for (; it != list->end(); ++it)
        if (Matches(*it, className, windowName)) return *it;
    if (!parent && !childAfter) {
        // The lock is dropped so that it is not held when FindWindowW calls the backend. Only a
        // search from the very start of the top level goes on to foreign windows.
        lock.unlock();
        return FindWindowW(className, windowName);
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param)
{
    if (!proc) return FALSE;
    std::vector<HWND> list = TopLevelWindows();
    // The callback may create or destroy windows, so it works on a copy without the lock, and a
    // window that has died meanwhile is skipped.
    for (HWND h : list)
        if (Live(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param)
{
    if (!proc) return FALSE;
    std::vector<HWND> list;
    std::function<void(HWND)> collect = [&](HWND h) {
        WindowObject* w = Live(h);
        if (!w) return;
        // Each child is followed directly by its own descendants: a parent with children A and B,
        // where A holds C, yields A, C, B. A dead parent yields an empty list, and the call still
        // returns TRUE.
        for (HWND c : w->children) {
            list.push_back(c);
            collect(c);
        }
    };
    {
        Lock lock(State().mutex);
        collect(parent);
    }
    for (HWND h : list)
        if (Live(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

// [SECTION] views for backends -----------------------------------------------------------------------
std::vector<HWND> TopLevelWindows()
{
    Lock lock(State().mutex);
    return State().topLevels;
}

bool GetWindowView(HWND hwnd, WindowView& v)
{
    // All fields are copied under one lock, so a backend gets a consistent picture and need not
    // read the object itself. Children are refused.
    Lock lock(State().mutex);
    WindowObject* w = Live(hwnd);
    if (!w || w->parent) return false;
    v.hwnd = hwnd;
    v.rect = w->rect;
    v.style = w->style;
    v.exStyle = w->exStyle;
    v.owner = w->owner;
    v.visible = w->style & WS_VISIBLE;
    v.iconic = w->iconic;
    v.zoomed = w->zoomed;
    v.className = w->cls->name;
    v.text = w->text;
    v.layer = w->layer;
    v.alpha = w->alpha;
    v.colorKeyed = w->keyed;
    v.colorKey = w->key;
    v.perPixelAlpha = w->perPixel;
    v.hasRegion = w->hasRegion;
    v.region = w->hasRegion ? w->region.Rects() : std::vector<RECT>{};
    return true;
}

void SetBackendData(HWND hwnd, void* data)
{
    if (WindowObject* w = LiveAny(hwnd)) w->backendData = data;
    else if (hwnd && hwnd->destroyed) hwnd->backendData = data;
}

void* GetBackendData(HWND hwnd)
{
    Lock lock(State().mutex);
    // The live set is asked directly rather than through Live, so a window marked destroyed but
    // not yet freed still gives its data. Retire calls the backend's DestroyWindow in just that
    // state.
    if (!hwnd || !State().live.count(hwnd)) return nullptr;
    return hwnd->backendData;
}

void Sync(HWND hwnd, unsigned what)
{
    WindowObject* w = Live(hwnd);
    if (!w || w->parent) return;
    if (DisplayBackend* b = GetDisplayBackend()) b->SyncWindow(hwnd, what);
}

std::unique_ptr<DisplayBackend> SetDisplayBackend(std::unique_ptr<DisplayBackend> backend)
{
    std::unique_ptr<DisplayBackend> old;
    std::vector<HWND> tops = TopLevelWindows();
    // The old backend drops its windows while it is still installed; afterwards it is handed back
    // to the caller, who owns it.
    if (State().backend)
        for (HWND t : tops) State().backend->DestroyWindow(t);
    {
        Lock lock(State().mutex);
        old = std::move(State().backend);
        State().backend = std::move(backend);
        State().backendThread = std::this_thread::get_id();
    }
    RefreshMonitors();
    if (DisplayBackend* b = GetDisplayBackend()) {
        State().cursorPos = b->CursorPos();
        // The list runs from top to bottom, so walking it backwards creates the lowest window
        // first and the frontmost last.
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            b->CreateWindow(*it);
            b->SyncWindow(*it, SYNC_ALL);
            WindowObject* w = Live(*it);
            if (w) b->PresentWindow(*it, {0, 0, w->rect.Width(), w->rect.Height()});
        }
    }
    return old;
}

DisplayBackend* GetDisplayBackend()
{
    return State().backend.get();
}

} // namespace win
