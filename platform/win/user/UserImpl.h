#pragma once
// Private records of the window layer: the window object behind an HWND, window classes, the
// per-thread message queue, the process-wide state (windows in z-order, activation, focus,
// capture, monitors) and a region type for update regions. Only the layer's own sources include
// this header.

#include "platform/rtl/String.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <pixman.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace win {

// [SECTION] regions -------------------------------------------------------------------------------
// A set of pixels made of rectangles (pixman's 32-bit regions), with value semantics.
class Region {
public:
    Region() { pixman_region32_init(&m_r); }
    explicit Region(const RECT& r) { pixman_region32_init_rect(&m_r, r.left, r.top, Nonneg(r.Width()), Nonneg(r.Height())); }
    Region(const Region& o) { pixman_region32_init(&m_r); pixman_region32_copy(&m_r, &o.m_r); }
    Region& operator=(const Region& o) { if (this != &o) pixman_region32_copy(&m_r, &o.m_r); return *this; }
    ~Region() { pixman_region32_fini(&m_r); }

    bool IsEmpty() const { return !pixman_region32_not_empty(&m_r); }
    void Clear() { pixman_region32_clear(&m_r); }
    void Union(const Region& o) { pixman_region32_union(&m_r, &m_r, &o.m_r); }
    void Union(const RECT& r) { Union(Region(r)); }
    void Intersect(const Region& o) { pixman_region32_intersect(&m_r, &m_r, &o.m_r); }
    void Intersect(const RECT& r) { Intersect(Region(r)); }
    void Subtract(const Region& o) { pixman_region32_subtract(&m_r, &m_r, &o.m_r); }
    void Subtract(const RECT& r) { Subtract(Region(r)); }
    void Offset(int dx, int dy) { pixman_region32_translate(&m_r, dx, dy); }
    bool Contains(int x, int y) const { return pixman_region32_contains_point(&m_r, x, y, nullptr); }
    bool operator==(const Region& o) const { return pixman_region32_equal(&m_r, &o.m_r); }
    RECT Bounds() const
    {
        if (IsEmpty()) return {};
        const pixman_box32_t* b = pixman_region32_extents(&m_r);
        return {b->x1, b->y1, b->x2, b->y2};
    }
    std::vector<RECT> Rects() const
    {
        int n = 0;
        const pixman_box32_t* b = pixman_region32_rectangles(&m_r, &n);
        std::vector<RECT> out;
        out.reserve(size_t(n));
        for (int i = 0; i < n; ++i) out.push_back({b[i].x1, b[i].y1, b[i].x2, b[i].y2});
        return out;
    }
    static Region FromRects(const std::vector<RECT>& rects)
    {
        Region r;
        for (const RECT& rc : rects) r.Union(rc);
        return r;
    }
    // Non-empty boxes, overlapping or not, in one pass.
    static Region FromBoxes(std::vector<pixman_box32_t>& boxes)
    {
        Region r;
        if (boxes.empty()) return r;
        pixman_region32_fini(&r.m_r);
        if (!pixman_region32_init_rects(&r.m_r, boxes.data(), int(boxes.size()))) pixman_region32_init(&r.m_r);
        return r;
    }

private:
    static int Nonneg(int v) { return v < 0 ? 0 : v; }
    pixman_region32_t m_r;
};

// HRGN of the drawing layer <-> Region.
Region RegionFromHandle(HRGN region);
HRGN HandleFromRegion(const Region& region);

// [SECTION] records -------------------------------------------------------------------------------
struct ThreadQueue;

struct ClassRecord {
    rtl::String name;
    WNDCLASSEXW wc;
    int windows = 0;
};

struct QueuedMessage {
    MSG msg;
    rtl::String text; // the characters a key press types (input messages only)
};

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct TimerRecord {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0; // milliseconds
    TIMERPROC proc = nullptr;
    TIMERCONTEXTPROC contextProc = nullptr; // instead of proc, called with context
    void* context = nullptr;
    uint64_t due = 0;  // milliseconds of the run-time library's clock
    LPARAM Procedure() const { return contextProc ? LPARAM(contextProc) : LPARAM(proc); }
};

struct ThreadQueue {
    DWORD threadId = 0;
    rtl::String compositionText; // the result of the WM_IME_COMPOSITION taken last (Imm.cpp)
    std::mutex mutex;
    std::condition_variable changed;
    int wakeFd = -1; // eventfd, readable when something arrived
    std::atomic<bool> wakePending{false}; // written and not yet drained: another wake adds nothing
    std::deque<QueuedMessage> posted, input;
    std::deque<SentMessage*> sent;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    bool isMain = false; // the program's main thread: its loop also runs the work queued for it
    std::vector<TimerRecord> timers;

    // Owned by the queue's thread only.
    BYTE keyState[256] = {}; // as of the last retrieved key message
    MSG lastKey;             // the last key press retrieved, with its text
    rtl::String lastKeyText;
    MSG last;                // the last retrieved message

    ThreadQueue();
    ~ThreadQueue();
    void Wake();
};

} // namespace win

// The object behind an HWND. Declared in namespace win because HWND names it there.
struct win::WindowObject {
    ClassRecord* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    HWND parent = nullptr; // child windows only
    HWND owner = nullptr;  // top-level windows only
    HWND lastActivePopup = nullptr; // root owners: the owned window that was active last
    std::vector<HWND> children; // top of the z-order first
    RECT rect;        // parent's client coordinates; the screen for top-level windows
    RECT client;      // client area in window coordinates
    rtl::String text;
    LONG_PTR userData = 0, id = 0;
    HINSTANCE instance = nullptr;
    std::vector<LONG_PTR> extra;
    std::map<rtl::String, HANDLE> props;
    std::shared_ptr<ThreadQueue> queue;
    DWORD threadId = 0;

    Region update;             // client coordinates
    bool erase = false;
    bool internalPaint = false;
    bool redrawOff = false;    // WM_SETREDRAW FALSE

    bool destroying = false, destroyed = false;
    int calls = 0;             // window procedure calls on the stack
    bool iconic = false, zoomed = false;
    RECT normalRect;           // the rectangle to restore to
    bool hiddenWithOwner = false; // hidden by SW_PARENTCLOSING: shown again by SW_PARENTOPENING

    // Top-level windows: the backing store (top-down, window size) and the layered state.
    std::vector<uint32_t> store;
    int storeW = 0, storeH = 0;
    LayerMode layer = LayerMode::None;
    BYTE alpha = 255;
    bool keyed = false;
    COLORREF key = 0;
    bool perPixel = false;
    std::vector<uint32_t> layerPixels; // premultiplied, window size
    int layerW = 0, layerH = 0;
    bool hasRegion = false;
    Region region; // window coordinates
    void* backendData = nullptr;

    // A window of another process found on the display.
    bool foreign = false;
    uint64_t foreignId = 0;

    // The input method (Imm.cpp): no server for this window, the caret for the method's window.
    bool imeOff = false;
    RECT imeCaret{}; // client coordinates
    // The scroll-bar records (SB_HORZ, SB_VERT); Scroll.cpp.
    struct ScrollRecord {
        bool set = false;
        int min = 0, max = 0, pos = 0, trackPos = 0;
        UINT page = 0;
    } scrollBars[2];
};

namespace win {

struct MonitorObject {
    MonitorDesc desc;
    bool present = true;
};

struct DCRecord {
    HWND hwnd = nullptr;
    HWND top = nullptr;
    RECT dirty;   // top-level window coordinates
    bool paint = false;
};

struct TrackState {
    HWND leave = nullptr; // window asking for WM_MOUSELEAVE
};

struct ClickState {
    HWND hwnd = nullptr;
    int button = -1;
    DWORD time = 0;
    POINT pt;
};

struct UserState {
    std::recursive_mutex mutex;
    HWND popupGrab = nullptr; // SetPopupGrab
    std::unordered_set<HWND> live;
    // Handles found in `live` lately, by a few bits of their address; cleared whenever one leaves it.
    std::array<HWND, 256> liveSeen{};
    std::vector<HWND> topLevels; // z-order, top first
    std::vector<std::unique_ptr<ClassRecord>> classes;
    std::unordered_map<uint64_t, HWND> foreign;
    std::unordered_map<HDC, DCRecord> dcs;
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;

    HWND active = nullptr, focus = nullptr, capture = nullptr;
    HCURSOR cursor = nullptr;
    TrackState track;
    ClickState click;
    POINT cursorPos;
    BYTE asyncKeys[256] = {};

    std::unique_ptr<DisplayBackend> backend;
    std::thread::id backendThread;
    std::deque<MonitorObject> monitors;
    bool clipboardOpen = false;
    rtl::String clipboardText; // without a backend
    bool clipboardHasText = false;
    std::map<UINT, std::vector<uint8_t>> clipboardData; // binary formats, without a backend
    std::vector<std::u16string> clipboardFormatNames;    // registered formats from 0xC000
};

UserState& State();
using Lock = std::unique_lock<std::recursive_mutex>;

// [SECTION] helpers shared by the layer's sources -----------------------------------------------
uint64_t NowMs();
DWORD CurrentThreadKey();
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId);
bool WindowQueue(HWND hwnd, std::shared_ptr<ThreadQueue>& queue, DWORD& thread); // safe from any thread

WindowObject* Live(HWND hwnd);       // nil for stale, destroyed and foreign handles
WindowObject* LiveAny(HWND hwnd);    // also foreign windows
// The parent of a live window, nil at the top or a foreign parent. A window that is not destroyed
// has a parent that is not destroyed either (children are retired first), so no lookup is needed.
inline WindowObject* LiveParent(const WindowObject* w)
{
    WindowObject* p = w ? w->parent : nullptr;
    return p && !p->destroyed && !p->foreign ? p : nullptr;
}
HWND RootOf(HWND hwnd);              // the top-level window that contains hwnd
bool IsTopLevel(const WindowObject* w);
bool IsVisibleChain(HWND hwnd);
bool IsEnabledChain(HWND hwnd);
POINT ClientOriginOnScreen(HWND hwnd);
POINT WindowOriginInTop(HWND hwnd);  // window origin in its top-level window's coordinates
RECT RectOnScreen(HWND hwnd);

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const rtl::String& text = {});
void RemoveWindowMessages(HWND hwnd);
void KillWindowTimers(HWND hwnd);
void FreeIfDone(WindowObject* w);
// The client area from the rectangle WM_NCCALCSIZE answered (screen or parent coordinates),
// kept inside the window.
void SetClientFromCalc(WindowObject* w, const RECT& answered);

void Sync(HWND hwnd, unsigned what);
void Present(HWND top, const RECT& dirty);
void EnsureStore(WindowObject* top);
void InvalidateInternal(HWND hwnd, const Region& clientRegion, bool erase, UINT flags);
void ValidateInternal(HWND hwnd, const Region& clientRegion, UINT flags);
void RefreshMonitors();
void ActivateInternal(HWND top, WORD how, bool fromDisplay);
void DeactivateApp();
void ActivateNextAfter(HWND hidden);
void RunMoveLoop(HWND hwnd);
HCURSOR StandardCursor(uintptr_t id);
int HitTestAt(POINT screen, HWND& target); // the window under the point and its hit-test code
// Message hooks (Hooks.cpp): the thread's WH_GETMESSAGE chain over a message being returned; the
// WH_KEYBOARD chain over a key message being removed, true when a hook drops it.
void RunGetMessageHooks(MSG* msg, bool removed);
bool KeyboardHooksDrop(const MSG& msg);
void DefaultComposition(HWND hwnd, LPARAM lParam); // Imm.cpp
void ImeFocusChanged(HWND hwnd);

} // namespace win
