// The X11 display backend. Sections: [SECTION] connection  [SECTION] windows  [SECTION] pixels
// [SECTION] events  [SECTION] clipboard  [SECTION] windows of other processes

#include "platform/backend/x11/X11Backend.h"

#include "platform/rtl/Prefault.h"
#include "platform/rtl/String.h"
#include "platform/rtl/SysUtils.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace backend {

using namespace win;

namespace {

// The client message that carries a message posted from another process: data.l holds the
// message number, wParam and lParam.
constexpr const char* PostedMessageAtom = "_TSL_POSTED_MESSAGE";

// Protocol errors (a window that went away meanwhile, focus on an unmapped window) must not end
// the program; they are counted so a call can see that it failed.
int g_xErrors = 0;
// Clipboard data goes in pieces of at most this size (ICCCM INCR beyond it); data read from
// other programs is refused above kClipboardMaxBytes.
constexpr size_t kClipboardPiece = 256 * 1024;
constexpr size_t kClipboardMaxBytes = size_t(256) << 20;

int IgnoreErrors(Display*, XErrorEvent*)
{
    ++g_xErrors;
    return 0;
}

// The connection broke: Xlib would end the process itself after this returns, so it never does.
int DisplayConnectionLost(Display* dpy)
{
    const char* name = dpy ? DisplayString(dpy) : nullptr;
    win::InputDisplayLost(u"The connection to the X display " + rtl::Utf8ToString(name ? name : "") + u" was lost");
}

// The atoms a start asks for, in one round trip: each first XInternAtom of a name waits for the
// server, and Xlib keeps the answers for the later ones.
void PrefetchStartAtoms(Display* dpy, int screenNumber)
{
    const std::string screen = std::to_string(screenNumber);
    const std::string cm = "_NET_WM_CM_S" + screen, wm = "WM_S" + screen;
    const char* names[] = {"CLIPBOARD", "UTF8_STRING", "TARGETS", "TSL_SELECTION", "WM_DELETE_WINDOW", "_NET_WORKAREA",
                           cm.c_str(), wm.c_str(), "WM_STATE", "INCR", "image/png", "image/bmp", "TEXT", "_NET_WM_NAME",
                           "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY",
                           "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                           "_NET_WM_STATE_ABOVE", "_NET_WM_PID", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW",
                           "_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_WM_MOVERESIZE", "WM_PROTOCOLS"};
    Atom atoms[std::size(names)];
    XInternAtoms(dpy, const_cast<char**>(names), int(std::size(names)), False, atoms);
}

// Xlib is used from more than one thread (a display may be opened on a thread of its own), and
// its errors go to the backend's handlers from the first connection on.
void InitXlibThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(&IgnoreErrors);
        XSetIOErrorHandler(&DisplayConnectionLost);
    });
}

// What a new backend asks the server before anything else, and Xlib keeps: the extensions'
// codes and versions and the start's atoms. Asked on the preparing thread, they cost the backend
// no round trips; nothing here changes the server or the process.
void AskWhatABackendAsksFirst(Display* dpy)
{
    int event = 0, error = 0, major = 0, minor = 0;
    XShapeQueryExtension(dpy, &event, &error);
    XFixesQueryExtension(dpy, &event, &error);
    XShmQueryExtension(dpy);
    if (XRRQueryExtension(dpy, &event, &error)) XRRQueryVersion(dpy, &major, &minor);
    PrefetchStartAtoms(dpy, DefaultScreen(dpy));
}

// A display opened ahead by PrepareX11Display, until CreateX11Backend takes it.
struct PreparedDisplay {
    std::string name; // as asked ("" for $DISPLAY)
    Display* dpy = nullptr;
    bool done = false;
};
std::mutex g_preparedMutex;
std::condition_variable g_preparedDone;
std::shared_ptr<PreparedDisplay> g_prepared;

// The prepared connection to this display, once its thread is done; nullptr when none was
// prepared or it could not be opened (the caller opens it itself). A connection prepared for
// another display is closed.
Display* TakePreparedDisplay(const char* displayName)
{
    std::unique_lock lock(g_preparedMutex);
    if (!g_prepared) return nullptr;
    g_preparedDone.wait(lock, [] { return g_prepared->done; });
    const std::shared_ptr<PreparedDisplay> prepared = std::exchange(g_prepared, nullptr);
    lock.unlock();
    if (prepared->name == (displayName ? displayName : "")) return prepared->dpy;
    if (prepared->dpy) XCloseDisplay(prepared->dpy);
    return nullptr;
}

// The desktop's font resolution (Xft.dpi) when it sets one, else the X default of 96.
int DesktopDpi(Display* dpy)
{
    if (const char* res = XResourceManagerString(dpy)) {
        if (const char* p = std::strstr(res, "Xft.dpi:")) {
            const int dpi = std::atoi(p + 8);
            if (dpi >= 48 && dpi <= 480) return dpi;
        }
    }
    return 96;
}

// Dots per inch of a monitor by its size in pixels and millimetres; 0 when it tells no size.
double PhysicalDpi(int pixels, int millimetres)
{
    if (pixels <= 0 || millimetres <= 0) return 0;
    const double dpi = pixels * 25.4 / millimetres;
    return dpi >= 24 && dpi <= 1200 ? dpi : 0;
}

struct Native {
    Window window = 0;
    GC gc = nullptr;
    XIC ic = nullptr;      // on the input-method server (or the local one when there is none)
    XIC localIc = nullptr; // local composing only (dead keys, compose sequences): password fields
    bool useServer = true;
    bool spotIc = false;   // ic places its window at a spot (XIMPreeditPosition)
    bool icsMade = false;  // the input contexts are made when the window first needs them
    XPoint spot{0, 0};     // where the method's window goes (below the caret), in the window
    bool focused = false;
    bool mapped = false;
    bool reparented = false; // into a window manager's frame: its configure events are relative to that
    // Shown but not yet on the server: mapped with its first present, so it never shows its
    // background; activation asked meanwhile follows the map.
    bool mapPending = false, activatePending = false;
    bool overrideRedirect = false;
    // Presents are gathered (the union of what changed) and sent once when the loop goes idle.
    bool dirty = false;
    RECT pending{};
    unsigned long fullPutSerial = 0; // exposures older than the last whole-window put are drawn already
    bool flattened = false; // without a compositing manager: shaped by its alpha, straight colours
    std::vector<short> flatShape; // the runs and region last sent as its bounding shape
    // A shared-memory image the server reads the pixels from (MIT-SHM); nil without one.
    XImage* shmImage = nullptr;
    XShmSegmentInfo shm{};
    // A new segment's pages are faulted in beside the painting of the window's first frame.
    std::unique_ptr<rtl::TPrefault> shmReady;
};

UINT VkFromKeysym(KeySym k)
{
    if (k >= XK_a && k <= XK_z) return UINT('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return UINT('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return UINT('0' + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F24) return UINT(VK_F1 + (k - XK_F1));
    if (k >= XK_KP_0 && k <= XK_KP_9) return UINT(VK_NUMPAD0 + (k - XK_KP_0));
    switch (k) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior: return VK_PRIOR;
    case XK_Next: return VK_NEXT;
    case XK_End: return VK_END;
    case XK_Home: return VK_HOME;
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    case XK_Insert: return VK_INSERT;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: case XK_Meta_L: return VK_LMENU;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return VK_RMENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Pause: return VK_PAUSE;
    case XK_Print: return VK_SNAPSHOT;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return VK_RWIN;
    case XK_Menu: return VK_APPS;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_semicolon: case XK_colon: return VK_OEM_1;
    case XK_equal: case XK_plus: return VK_OEM_PLUS;
    case XK_comma: case XK_less: return VK_OEM_COMMA;
    case XK_minus: case XK_underscore: return VK_OEM_MINUS;
    case XK_period: case XK_greater: return VK_OEM_PERIOD;
    case XK_slash: case XK_question: return VK_OEM_2;
    case XK_grave: case XK_asciitilde: return VK_OEM_3;
    case XK_bracketleft: case XK_braceleft: return VK_OEM_4;
    case XK_backslash: case XK_bar: return VK_OEM_5;
    case XK_bracketright: case XK_braceright: return VK_OEM_6;
    case XK_apostrophe: case XK_quotedbl: return VK_OEM_7;
    default: return 0;
    }
}

unsigned CursorFontShape(int idc)
{
    switch (uintptr_t(idc)) {
    case IDC_IBEAM: return XC_xterm;
    case IDC_WAIT: case IDC_APPSTARTING: return XC_watch;
    case IDC_CROSS: return XC_crosshair;
    case IDC_UPARROW: return XC_sb_up_arrow;
    case IDC_SIZENWSE: case IDC_SIZENESW: return XC_sizing;
    case IDC_SIZEWE: return XC_sb_h_double_arrow;
    case IDC_SIZENS: return XC_sb_v_double_arrow;
    case IDC_SIZEALL: return XC_fleur;
    case IDC_NO: return XC_X_cursor;
    case IDC_HAND: return XC_hand2;
    case IDC_HELP: return XC_question_arrow;
    default: return XC_left_ptr;
    }
}

// The names a cursor theme may give a standard cursor, the likeliest first.
std::vector<const char*> ThemeCursorNames(int idc)
{
    switch (uintptr_t(idc)) {
    case IDC_IBEAM: return {"xterm", "text", "ibeam"};
    case IDC_WAIT: return {"watch", "wait"};
    case IDC_APPSTARTING: return {"left_ptr_watch", "progress", "watch"};
    case IDC_CROSS: return {"crosshair", "cross"};
    case IDC_UPARROW: return {"sb_up_arrow", "up-arrow"};
    case IDC_SIZENWSE: return {"size_fdiag", "nwse-resize", "bottom_right_corner"};
    case IDC_SIZENESW: return {"size_bdiag", "nesw-resize", "bottom_left_corner"};
    case IDC_SIZEWE: return {"sb_h_double_arrow", "ew-resize", "h_double_arrow"};
    case IDC_SIZENS: return {"sb_v_double_arrow", "ns-resize", "v_double_arrow"};
    case IDC_SIZEALL: return {"fleur", "move", "all-scroll"};
    case IDC_NO: return {"not-allowed", "crossed_circle", "forbidden"};
    case IDC_HAND: return {"hand2", "pointer", "hand1"};
    case IDC_HELP: return {"question_arrow", "help", "left_ptr_help"};
    default: return {"left_ptr", "default", "arrow"};
    }
}

constexpr unsigned kThemeCursorKey = 0x10000; // theme cursors beside the font shapes in one map

} // namespace

class X11Backend final : public DisplayBackend {
public:
    explicit X11Backend(Display* dpy);
    ~X11Backend() override;
    const char* Name() const override { return "x11"; }

    void CreateWindow(HWND hwnd) override;
    void DestroyWindow(HWND hwnd) override;
    void SyncWindow(HWND hwnd, unsigned what) override;
    void PresentWindow(HWND hwnd, const RECT& dirty) override;
    void ActivateWindow(HWND hwnd) override;
    void SetCapture(HWND hwnd) override;
    void SetPopupGrab(HWND hwnd) override;
    bool BeginSystemMove(HWND hwnd, POINT screenPoint) override;
    void SetCursorShape(HWND hwnd, int idcShape) override;
    bool StandardCursorImage(int idcShape, CursorImage& image) override;
    int EventFd() override { return ConnectionNumber(m_dpy); }
    void PumpEvents() override;
    void FlushPresents() override { FlushPresents(true); }
    POINT CursorPos() override;
    void SetCursorPos(POINT point) override;
    std::vector<MonitorDesc> Monitors() override;
    bool CompositionEnabled() override { return m_composited; }
    void CrtcModeSize(const RECT& bounds, int& width, int& height);
    void WatchMonitors();
    bool SetClipboardText(const rtl::String& text) override;
    bool GetClipboardText(rtl::String& text) override;
    std::vector<UINT> ClipboardFormats() override;
    bool SetClipboardBytes(UINT format, const std::vector<uint8_t>& data) override;
    bool GetClipboardBytes(UINT format, std::vector<uint8_t>& data) override;
    void EmptyClipboard() override;
    uint64_t FindForeignWindow(const rtl::String* className, const rtl::String* caption) override;
    bool ForeignWindowExists(uint64_t id) override;
    bool ShowForeignWindow(uint64_t id, int showCmd) override;
    bool RaiseForeignWindow(uint64_t id, bool activate) override;
    bool PostForeignMessage(uint64_t id, UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool ForeignWindowRect(uint64_t id, RECT& rect) override;

    Window WindowOf(HWND hwnd);
    void SetInputMethod(HWND hwnd, bool useServer, const RECT& caretScreen) override;

private:
    XIC CurrentIc(const Native* n) const { return n->useServer ? (n->ic ? n->ic : n->localIc) : (n->localIc ? n->localIc : nullptr); }
    void CreateInputContexts(Native* n);
    void OpenInputMethods(); // once, with the first window that takes keys (compose files are slow to read)
    bool m_imOpened = false;
    Atom A(const char* name) { return XInternAtom(m_dpy, name, False); }
    void PrefetchAtoms();
    Native* N(HWND hwnd) { return static_cast<Native*>(GetBackendData(hwnd)); }
    HWND HwndOf(Window w)
    {
        auto it = m_byWindow.find(w);
        return it == m_byWindow.end() ? nullptr : it->second;
    }
    void ApplyHints(HWND hwnd, Native* n, const WindowView& v);
    void ApplyShape(Native* n, const WindowView& v);
    void ApplyNames(Native* n, const WindowView& v);
    void Restack();
    Window FrameOf(Window w);
    bool WmRunning();
    // Without a compositing manager a layered window shows its pixels where their alpha reaches
    // half (a bounding shape) in straight colours; constant alpha 0, or nothing to show, hides it.
    bool Flatten(const WindowView& v) const { return !m_composited && (v.exStyle & WS_EX_LAYERED); }
    // `shown` (when given) gets rectangles that cover what the shape shows, for the put.
    void FlattenLayered(Native* n, const WindowView& v, uint32_t* pixels, size_t stride, int width, int height, bool shows,
                        std::vector<XRectangle>* shown = nullptr);
    void CompositorChanged();
    // Sends the gathered presents; idle: every window (maps shown ones), else only mapped ones.
    void FlushPresents(bool idle);
    bool FlushWindow(HWND hwnd, Native* n, bool settle = true); // true when it mapped the window
    void SettleMapped(Native* n);
    void SendPresent(HWND hwnd, Native* n, const RECT& dirty);
    void MapNow(HWND hwnd); // a pending map goes out now (grabs, moves need a viewable window)
    // Puts w x h pixels (rows of `stride` pixels) at (x, y) of the window: through shared memory
    // when the server offers it, else through the connection.
    void PutPixels(Native* n, const uint32_t* pixels, int stride, int x, int y, int w, int h);
    void PutShared(Native* n, int x, int y, int w, int h, int fromX = 0, int fromY = 0); // w x h of the segment from (fromX, fromY) at (x, y)
    XImage* SharedImage(Native* n, int w, int h);
    void FreeSharedImage(Native* n);
    void RequestActivation(Window w, bool maybeShown = true); // maybeShown false: known to be unmapped
    bool WmSupports(Atom atom);
    void HandleEvent(XEvent& ev);
    void AnswerSelection(const XSelectionRequestEvent& req);
    bool WaitSelection(Atom target, Atom& type, std::string& data);
    bool ReadProperty(Window w, Atom prop, Atom& type, std::string& data);
    bool WaitHelperProperty(uint64_t deadline);
    // Clipboard content of this process: the target that serves a binary format (0: none), the
    // bytes for a target, and sending them to a requestor at once or in INCR pieces.
    Atom TargetOf(UINT format) const;
    bool BytesForTarget(Atom target, std::vector<uint8_t>& out) const;
    void SendProperty(Window requestor, Atom prop, Atom type, std::vector<uint8_t> bytes);
    void ContinueTransfer(Window requestor, Atom prop);
    void UpdateOwnership();
    struct Transfer {
        Window requestor = 0;
        Atom property = 0, type = 0;
        std::vector<uint8_t> data;
        size_t offset = 0;
        uint64_t lastActivity = 0;
    };
    std::string ReadTextProperty(Window w, Atom prop);

    Display* m_dpy = nullptr;
    HWND m_capture = nullptr, m_popupGrab = nullptr;
    void GrabPointerFor(HWND hwnd);
    int m_screen = 0;
    int m_randrEvent = -1; // the XRandR extension's first event, -1 without monitors from it
    Window m_root = 0;
    Visual* m_visual = nullptr;
    Colormap m_colormap = 0;
    Window m_helper = 0; // owns the clipboard, receives converted selections
    XIM m_im = nullptr;      // the input method of XMODIFIERS (a server, or the local one)
    XIM m_localIm = nullptr; // the local one (compose files), never a server
    bool m_imSpot = false;   // m_im can place its window at a spot
    std::unordered_map<Window, HWND> m_byWindow;
    std::map<unsigned, Cursor> m_cursors;
    std::map<int, CursorImage> m_themeCursorImages; // loaded ones; an empty one: the theme has none
    std::map<UINT, std::vector<uint8_t>> m_clipData; // binary formats this process offers
    std::vector<Transfer> m_transfers;               // INCR transfers under way
    Atom m_incr = 0, m_imagePng = 0, m_imageBmp = 0;
    UINT m_pngFormat = 0;
    size_t m_maxPiece = 0; // the largest property written at once; larger data goes by INCR
    rtl::String m_clipText;
    bool m_ownClipboard = false;
    Atom m_clipboard = 0, m_utf8 = 0, m_targets = 0, m_property = 0, m_deleteWindow = 0, m_workArea = 0;
    Atom m_cmSelection = 0, m_wmSelection = 0, m_wmState = 0; // _NET_WM_CM_S<n>, WM_S<n>, WM_STATE
    int m_fixesEvent = -1;                                      // XFixes' first event, -1 without it
    bool m_composited = false;
    bool m_shm = false; // MIT-SHM images (a local server)
    bool m_holdSync = false, m_syncOwed = false; // puts of one flush wait for the server together
    std::vector<HWND> m_dirty;   // windows with gathered presents, in the order they came
    uint64_t m_dirtySince = 0;   // when the oldest of them came (a busy loop still shows them)
};

std::unique_ptr<DisplayBackend> CreateX11Backend(const char* displayName)
{
    InitXlibThreads();
    Display* dpy = TakePreparedDisplay(displayName);
    if (!dpy) dpy = XOpenDisplay(displayName);
    if (!dpy) return nullptr;
    int event = 0, error = 0;
    XVisualInfo vi;
    if (!XShapeQueryExtension(dpy, &event, &error) || !XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    return std::make_unique<X11Backend>(dpy);
}

void PrepareX11Display(const char* displayName)
{
    auto prepared = std::make_shared<PreparedDisplay>();
    prepared->name = displayName ? displayName : "";
    {
        std::lock_guard lock(g_preparedMutex);
        if (g_prepared) return; // one at a time: the first is still to be taken
        g_prepared = prepared;
    }
    std::thread([prepared] {
        InitXlibThreads();
        Display* dpy = XOpenDisplay(prepared->name.empty() ? nullptr : prepared->name.c_str());
        if (dpy) AskWhatABackendAsksFirst(dpy);
        std::lock_guard lock(g_preparedMutex);
        prepared->dpy = dpy;
        prepared->done = true;
        g_preparedDone.notify_all();
    }).detach();
}

unsigned long X11WindowOf(HWND hwnd)
{
    auto* b = dynamic_cast<X11Backend*>(GetDisplayBackend());
    return b ? b->WindowOf(hwnd) : 0;
}

// [SECTION] connection -------------------------------------------------------------------------------
void X11Backend::PrefetchAtoms() { PrefetchStartAtoms(m_dpy, m_screen); }

X11Backend::X11Backend(Display* dpy) : m_dpy(dpy)
{
    XSetErrorHandler(&IgnoreErrors);
    XSetIOErrorHandler(&DisplayConnectionLost);
    m_screen = DefaultScreen(dpy);
    m_root = RootWindow(dpy, m_screen);
    PrefetchAtoms();
    WatchMonitors();
    XVisualInfo vi;
    XMatchVisualInfo(dpy, m_screen, 32, TrueColor, &vi);
    m_visual = vi.visual;
    m_colormap = XCreateColormap(dpy, m_root, m_visual, AllocNone);
    m_helper = XCreateSimpleWindow(dpy, m_root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy, m_helper, PropertyChangeMask);
    XSelectInput(dpy, m_root, PropertyChangeMask);
    m_clipboard = A("CLIPBOARD");
    m_utf8 = A("UTF8_STRING");
    m_targets = A("TARGETS");
    m_property = A("TSL_SELECTION");
    m_deleteWindow = A("WM_DELETE_WINDOW");
    m_workArea = A("_NET_WORKAREA");
    // A compositing manager owns _NET_WM_CM_S<screen>; XFixes tells when that changes.
    const std::string screen = std::to_string(m_screen);
    m_cmSelection = A(("_NET_WM_CM_S" + screen).c_str());
    m_wmSelection = A(("WM_S" + screen).c_str());
    m_wmState = A("WM_STATE");
    int fixesError = 0;
    if (XFixesQueryExtension(dpy, &m_fixesEvent, &fixesError))
        XFixesSelectSelectionInput(dpy, m_root, m_cmSelection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    else
        m_fixesEvent = -1;
    m_composited = XGetSelectionOwner(dpy, m_cmSelection) != None;
    m_shm = XShmQueryExtension(dpy) == True;
    // The input methods work in the user's character type (UTF-8 commits, compose files).
    std::setlocale(LC_CTYPE, "");
    m_incr = A("INCR");
    m_imagePng = A("image/png");
    m_imageBmp = A("image/bmp");
    m_pngFormat = RegisterClipboardFormatW(u"PNG");
    const long maxRequest = XExtendedMaxRequestSize(dpy) ? XExtendedMaxRequestSize(dpy) : XMaxRequestSize(dpy);
    m_maxPiece = std::min<size_t>(size_t(maxRequest) * 4 - 1024, kClipboardPiece);
    XFlush(dpy);
}

X11Backend::~X11Backend()
{
    for (auto& [w, hwnd] : m_byWindow) {
        if (Native* n = N(hwnd)) {
            FreeSharedImage(n);
            if (n->ic) XDestroyIC(n->ic);
            if (n->localIc) XDestroyIC(n->localIc);
            XFreeGC(m_dpy, n->gc);
            delete n;
            SetBackendData(hwnd, nullptr);
        }
        XDestroyWindow(m_dpy, w);
    }
    for (auto& [shape, c] : m_cursors) XFreeCursor(m_dpy, c);
    if (m_im && m_im != m_localIm) XCloseIM(m_im);
    if (m_localIm) XCloseIM(m_localIm);
    XDestroyWindow(m_dpy, m_helper);
    XFreeColormap(m_dpy, m_colormap);
    XCloseDisplay(m_dpy);
}

Window X11Backend::WindowOf(HWND hwnd)
{
    Native* n = N(hwnd);
    return n ? n->window : 0;
}

bool X11Backend::WmSupports(Atom atom)
{
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(m_dpy, m_root, A("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type, &format, &count, &rest, &data) ==
            Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        found = std::find(atoms, atoms + count, atom) != atoms + count;
        XFree(data);
    }
    return found;
}

// [SECTION] windows --------------------------------------------------------------------------------------
void X11Backend::CreateWindow(HWND hwnd)
{
    WindowView v;
    if (!GetWindowView(hwnd, v)) return;
    auto* n = new Native;
    n->overrideRedirect = (v.style & WS_POPUP) && (v.exStyle & WS_EX_NOACTIVATE);
    XSetWindowAttributes a{};
    a.background_pixel = 0;
    a.border_pixel = 0;
    a.colormap = m_colormap;
    a.override_redirect = n->overrideRedirect ? True : False;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                   LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask |
                   PropertyChangeMask;
    n->window = XCreateWindow(m_dpy, m_root, v.rect.left, v.rect.top, unsigned(std::max<int>(v.rect.Width(), 1)),
                              unsigned(std::max<int>(v.rect.Height(), 1)), 0, 32, InputOutput, m_visual,
                              CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &a);
    n->gc = XCreateGC(m_dpy, n->window, 0, nullptr);
    XSetWMProtocols(m_dpy, n->window, &m_deleteWindow, 1);
    m_byWindow[n->window] = hwnd;
    SetBackendData(hwnd, n);
    ApplyHints(hwnd, n, v);
    ApplyNames(n, v);
    ApplyShape(n, v);
    XFlush(m_dpy);
}

void X11Backend::OpenInputMethods()
{
    if (m_imOpened) return;
    m_imOpened = true;
    XSetLocaleModifiers("@im=none");
    m_localIm = XOpenIM(m_dpy, nullptr, nullptr, nullptr);
    // Opening one reads the compose files again: without a named method and without a server on
    // the display the user's method is the local one already open.
    XSetLocaleModifiers("");
    const char* mods = std::getenv("XMODIFIERS");
    Atom serversType = 0;
    int serversFormat = 0;
    unsigned long servers = 0, after = 0;
    unsigned char* serversData = nullptr;
    if (const Atom serversAtom = XInternAtom(m_dpy, "XIM_SERVERS", True))
        XGetWindowProperty(m_dpy, m_root, serversAtom, 0, 64, False, AnyPropertyType, &serversType, &serversFormat, &servers,
                           &after, &serversData);
    if (serversData) XFree(serversData);
    m_im = (mods && *mods) || servers ? XOpenIM(m_dpy, nullptr, nullptr, nullptr) : m_localIm;
    if (m_im) {
        XIMStyles* styles = nullptr;
        if (!XGetIMValues(m_im, XNQueryInputStyle, &styles, nullptr) && styles) {
            for (unsigned i = 0; i < styles->count_styles; ++i)
                if (styles->supported_styles[i] == (XIMPreeditPosition | XIMStatusNothing)) m_imSpot = true;
            XFree(styles);
        }
    }
}

void X11Backend::CreateInputContexts(Native* n)
{
    if (n->icsMade) return;
    n->icsMade = true;
    OpenInputMethods();
    if (m_im) {
        if (m_imSpot) {
            XVaNestedList pre = XVaCreateNestedList(0, XNSpotLocation, &n->spot, nullptr);
            n->ic = XCreateIC(m_im, XNInputStyle, XIMPreeditPosition | XIMStatusNothing, XNClientWindow, n->window,
                              XNFocusWindow, n->window, XNPreeditAttributes, pre, nullptr);
            XFree(pre);
            n->spotIc = n->ic != nullptr;
        }
        if (!n->ic)
            n->ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, n->window,
                              XNFocusWindow, n->window, nullptr);
    }
    if (m_localIm)
        n->localIc = XCreateIC(m_localIm, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, n->window,
                               XNFocusWindow, n->window, nullptr);
}

void X11Backend::SetInputMethod(HWND hwnd, bool useServer, const RECT& caretScreen)
{
    Native* n = N(hwnd);
    if (!n) return;
    WindowView v;
    if (GetWindowView(hwnd, v)) n->spot = {short(caretScreen.left - v.rect.left), short(caretScreen.bottom - v.rect.top)};
    if (!n->icsMade) {
        // the contexts follow with the window's focus or its first key: opening the method reads
        // the compose tables, which a window being shown does not wait for
        n->useServer = useServer;
        return;
    }
    if (useServer != n->useServer) {
        if (n->focused)
            if (XIC ic = CurrentIc(n)) XUnsetICFocus(ic);
        n->useServer = useServer;
        if (n->focused)
            if (XIC ic = CurrentIc(n)) XSetICFocus(ic);
    }
    if (useServer && n->spotIc) {
        XVaNestedList pre = XVaCreateNestedList(0, XNSpotLocation, &n->spot, nullptr);
        XSetICValues(n->ic, XNPreeditAttributes, pre, nullptr);
        XFree(pre);
    }
    XFlush(m_dpy);
}

void X11Backend::DestroyWindow(HWND hwnd)
{
    Native* n = N(hwnd);
    if (!n) return;
    if (m_capture == hwnd) m_capture = nullptr;
    if (m_popupGrab == hwnd) m_popupGrab = nullptr;
    std::erase(m_dirty, hwnd);
    m_byWindow.erase(n->window);
    FreeSharedImage(n);
    if (n->ic) XDestroyIC(n->ic);
    if (n->localIc) XDestroyIC(n->localIc);
    XFreeGC(m_dpy, n->gc);
    XDestroyWindow(m_dpy, n->window);
    XFlush(m_dpy);
    SetBackendData(hwnd, nullptr);
    delete n;
}

void X11Backend::ApplyHints(HWND hwnd, Native* n, const WindowView& v)
{
    // WM_CLASS: the instance and class names are the window class, as other processes look it up
    const std::string cls = rtl::StringToUtf8(v.className);
    XClassHint hint;
    hint.res_name = const_cast<char*>(cls.c_str());
    hint.res_class = const_cast<char*>(cls.c_str());
    XSetClassHint(m_dpy, n->window, &hint);

    XWMHints wm{};
    wm.flags = InputHint | StateHint;
    wm.input = (v.exStyle & WS_EX_NOACTIVATE) ? False : True;
    wm.initial_state = NormalState;
    XSetWMHints(m_dpy, n->window, &wm);

    if (!(v.style & WS_CAPTION) || (v.style & WS_POPUP)) {
        // _MOTIF_WM_HINTS: flags (decorations), functions, decorations = none, input mode, status
        const long motif[5] = {2, 0, 0, 0, 0};
        Atom m = A("_MOTIF_WM_HINTS");
        XChangeProperty(m_dpy, n->window, m, m, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    }
    Atom type = (v.exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)) ? A("_NET_WM_WINDOW_TYPE_UTILITY") : A("_NET_WM_WINDOW_TYPE_NORMAL");
    XChangeProperty(m_dpy, n->window, A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    std::vector<Atom> state;
    if (v.exStyle & WS_EX_TOPMOST) state.push_back(A("_NET_WM_STATE_ABOVE"));
    if ((v.exStyle & WS_EX_TOOLWINDOW) || v.owner) {
        state.push_back(A("_NET_WM_STATE_SKIP_TASKBAR"));
        state.push_back(A("_NET_WM_STATE_SKIP_PAGER"));
    }
    XChangeProperty(m_dpy, n->window, A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state.data()), int(state.size()));
    if (v.owner)
        if (Native* o = N(v.owner)) XSetTransientForHint(m_dpy, n->window, o->window);
    const long pid = long(getpid());
    XChangeProperty(m_dpy, n->window, A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    (void)hwnd;
}

void X11Backend::ApplyNames(Native* n, const WindowView& v)
{
    const std::string text = rtl::StringToUtf8(v.text);
    XChangeProperty(m_dpy, n->window, A("_NET_WM_NAME"), m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    XChangeProperty(m_dpy, n->window, XA_WM_NAME, m_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void X11Backend::ApplyShape(Native* n, const WindowView& v)
{
    n->flattened = Flatten(v);
    n->flatShape.clear();
    std::vector<XRectangle> rects;
    for (const RECT& r : v.region)
        rects.push_back({short(r.left), short(r.top), (unsigned short)std::max<int>(r.Width(), 0),
                         (unsigned short)std::max<int>(r.Height(), 0)});
    if (n->flattened)
        ; // the bounding shape follows the pixels (FlattenLayered)
    else if (v.hasRegion)
        XShapeCombineRectangles(m_dpy, n->window, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    else
        XShapeCombineMask(m_dpy, n->window, ShapeBounding, 0, 0, None, ShapeSet);
    const bool clickThrough = (v.exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
    if (clickThrough)
        XShapeCombineRectangles(m_dpy, n->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted); // empty: no input
    else if (v.hasRegion)
        XShapeCombineRectangles(m_dpy, n->window, ShapeInput, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
    else
        XShapeCombineMask(m_dpy, n->window, ShapeInput, 0, 0, None, ShapeSet);
}

// The child of the root that holds w: a window manager's frame around a managed window, or w.
Window X11Backend::FrameOf(Window w)
{
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_dpy, w, &root, &parent, &children, &count)) return w;
        if (children) XFree(children);
        if (!parent || parent == root) return w;
        w = parent;
    }
    return w;
}

// Stacks what shows of each window (its frame when managed) in the layer's order, so that an
// override-redirect popup such as a shadow sits against a managed form's frame.
void X11Backend::Restack()
{
    std::vector<Window> order;
    for (HWND h : TopLevelWindows())
        if (Native* n = N(h); n && n->mapped) {
            const Window w = n->overrideRedirect ? n->window : FrameOf(n->window);
            if (std::find(order.begin(), order.end(), w) == order.end()) order.push_back(w);
        }
    if (order.size() > 1) XRestackWindows(m_dpy, order.data(), int(order.size()));
}

bool X11Backend::WmRunning() { return XGetSelectionOwner(m_dpy, m_wmSelection) != None; }

void X11Backend::SyncWindow(HWND hwnd, unsigned what)
{
    Native* n = N(hwnd);
    WindowView v;
    if (!n || !GetWindowView(hwnd, v)) return;
    if (what & SYNC_GEOMETRY)
        XMoveResizeWindow(m_dpy, n->window, v.rect.left, v.rect.top, unsigned(std::max<int>(v.rect.Width(), 1)),
                          unsigned(std::max<int>(v.rect.Height(), 1)));
    if (what & (SYNC_STYLE | SYNC_REGION)) ApplyShape(n, v);
    if (what & SYNC_STYLE) ApplyHints(hwnd, n, v);
    if (what & SYNC_TEXT) ApplyNames(n, v);
    if (what & (SYNC_VISIBLE | SYNC_STATE)) {
        const bool show = v.visible && !v.iconic;
        if (show && !n->mapped && !n->mapPending) {
            n->mapPending = true; // with its first present
            // its segment now: its pages are made ready while the first frame is painted
            if (m_shm) SharedImage(n, v.rect.Width(), v.rect.Height());
            PresentWindow(hwnd, {0, 0, v.rect.Width(), v.rect.Height()});
        } else if (!show && n->mapPending) {
            n->mapPending = n->activatePending = false;
        } else if (!show && n->mapped) {
            // only a window manager can give an iconified window back: without one it is unmapped
            if (v.iconic && !n->overrideRedirect && WmRunning())
                XIconifyWindow(m_dpy, n->window, m_screen);
            else
                XUnmapWindow(m_dpy, n->window);
            n->mapped = false;
        }
    }
    if (what & SYNC_ZORDER) Restack();
    XFlush(m_dpy);
    if ((what & (SYNC_VISIBLE | SYNC_STYLE)) || ((what & SYNC_REGION) && n->flattened))
        PresentWindow(hwnd, {0, 0, v.rect.Width(), v.rect.Height()});
}

// [SECTION] pixels --------------------------------------------------------------------------------------------
namespace {
// Premultiplied channel c at alpha a back to its straight value: [a * 256 + c].
constexpr std::array<uint8_t, 256 * 256> kStraight = [] {
    std::array<uint8_t, 256 * 256> t{};
    for (unsigned a = 1; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c) t[a * 256 + c] = uint8_t(std::min(255u, (c * 255 + a / 2) / a));
    return t;
}();

// Rectangles that cover one-row runs (in row order): runs at the same place in the rows below
// each other make one; past a few dozen, their bounding box.
void ShownBy(const std::vector<XRectangle>& runs, std::vector<XRectangle>& out)
{
    constexpr size_t kMostPuts = 64;
    out.clear();
    std::vector<size_t> open, next; // the rectangles that reach the last row seen
    short row = -1;
    for (const XRectangle& r : runs) {
        if (r.y != row) {
            if (r.y != row + 1) next.clear();
            open.swap(next);
            next.clear();
            row = r.y;
        }
        size_t at = out.size();
        for (size_t i : open)
            if (out[i].x == r.x && out[i].width == r.width) at = i;
        if (at == out.size()) out.push_back(r);
        else ++out[at].height;
        next.push_back(at);
    }
    if (out.size() <= kMostPuts) return;
    short x0 = SHRT_MAX, y0 = SHRT_MAX;
    int x1 = 0, y1 = 0;
    for (const XRectangle& r : out) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    out.assign(1, XRectangle{x0, y0, (unsigned short)(x1 - x0), (unsigned short)(y1 - y0)});
}
} // namespace

void X11Backend::PresentWindow(HWND hwnd, const RECT& dirty)
{
    Native* n = N(hwnd);
    if (!n || dirty.right <= dirty.left || dirty.bottom <= dirty.top) return;
    if (!n->dirty) {
        n->dirty = true;
        n->pending = dirty;
        if (m_dirty.empty()) m_dirtySince = rtl::GetTickCount64();
        m_dirty.push_back(hwnd);
        return;
    }
    n->pending = {std::min(n->pending.left, dirty.left), std::min(n->pending.top, dirty.top),
                  std::max(n->pending.right, dirty.right), std::max(n->pending.bottom, dirty.bottom)};
}

void X11Backend::FlushPresents(bool idle)
{
    if (m_dirty.empty()) return;
    std::vector<HWND> windows;
    windows.swap(m_dirty);
    // The windows that appear in this flush (a form and its shadow) go out together: their
    // shared segments attached first, then each map with its pixels, with no round trip between
    // them, so the server shows them at once; stacking and activation wait for the server after.
    if (m_shm && idle)
        for (HWND h : windows)
            if (Native* n = N(h); n && n->dirty && n->mapPending)
                if (WindowView v; GetWindowView(h, v)) SharedImage(n, v.rect.Width(), v.rect.Height());
    std::vector<Native*> mapped;
    m_holdSync = true;
    for (HWND h : windows) {
        Native* n = N(h);
        if (!n || !n->dirty) continue;
        if (!idle && n->mapPending) {
            m_dirty.push_back(h); // its first frame may not be painted yet
            continue;
        }
        if (FlushWindow(h, n, false)) mapped.push_back(n);
    }
    m_holdSync = false;
    if (std::exchange(m_syncOwed, false)) XSync(m_dpy, False); // the segments are ours again
    for (Native* n : mapped) SettleMapped(n);
    if (!m_dirty.empty()) m_dirtySince = rtl::GetTickCount64();
    XFlush(m_dpy);
}

bool X11Backend::FlushWindow(HWND hwnd, Native* n, bool settle)
{
    n->dirty = false;
    WindowView v;
    if (!GetWindowView(hwnd, v)) return false;
    const bool mapping = n->mapPending;
    if (mapping) {
        n->mapPending = false;
        // its shared segment first (attaching it waits for the server): the map then goes out
        // with the first frame's pixels instead of showing the window empty meanwhile
        if (m_shm) SharedImage(n, v.rect.Width(), v.rect.Height());
        XMapWindow(m_dpy, n->window);
        n->mapped = true;
        n->pending = {0, 0, v.rect.Width(), v.rect.Height()};
    }
    if (n->mapped) SendPresent(hwnd, n, n->pending);
    if (mapping && settle) SettleMapped(n);
    return mapping;
}

// After a window's first frame: both wait for the server, which would show the window empty.
void X11Backend::SettleMapped(Native* n)
{
    Restack();
    if (n->activatePending) RequestActivation(n->window);
    n->activatePending = false;
}

void X11Backend::MapNow(HWND hwnd)
{
    Native* n = hwnd ? N(hwnd) : nullptr;
    if (!n || !n->mapPending) return;
    std::erase(m_dirty, hwnd);
    n->dirty = true;
    FlushWindow(hwnd, n);
    XFlush(m_dpy);
}

void X11Backend::SendPresent(HWND hwnd, Native* n, const RECT& dirty)
{
    WindowView v;
    if (!GetWindowView(hwnd, v)) return;
    const int ww = v.rect.Width(), wh = v.rect.Height();
    const unsigned long serial = NextRequest(m_dpy);
    // flattened, the shape may change anywhere: the whole window; else only what changed
    // (layered and not yet updated: clear)
    const RECT part = n->flattened ? RECT{0, 0, ww, wh} : dirty;
    const int pw = std::min<int>(part.right, ww) - std::max<int>(part.left, 0);
    const int ph = std::min<int>(part.bottom, wh) - std::max<int>(part.top, 0);
    if (pw <= 0 || ph <= 0) return;
    RECT area{};
    if (XImage* si = m_shm ? SharedImage(n, pw, ph) : nullptr) {
        // the pixels go straight into the segment the server reads
        auto* pixels = reinterpret_cast<uint32_t*>(si->data);
        const size_t stride = size_t(si->bytes_per_line) / 4;
        const bool shows = GetWindowPixels(hwnd, part, pixels, stride, si->width, si->height, &area);
        if (area.right <= area.left || area.bottom <= area.top) return;
        if (n->flattened) {
            // only what the shape shows goes to the server (the whole window here)
            std::vector<XRectangle> shown;
            FlattenLayered(n, v, pixels, stride, area.right - area.left, area.bottom - area.top, shows, &shown);
            for (const XRectangle& r : shown) PutShared(n, r.x, r.y, r.width, r.height, r.x, r.y);
        } else {
            PutShared(n, area.left, area.top, area.right - area.left, area.bottom - area.top);
        }
    } else {
        PixelImage img;
        int left = 0, top = 0;
        const bool shows = GetWindowPixels(hwnd, img, part, &left, &top);
        if (img.width <= 0 || img.height <= 0) return;
        if (n->flattened) FlattenLayered(n, v, img.pixels.data(), size_t(img.width), img.width, img.height, shows);
        PutPixels(n, img.pixels.data(), img.width, left, top, img.width, img.height);
        area = {left, top, left + img.width, top + img.height};
    }
    if (area.left == 0 && area.top == 0 && area.right >= ww && area.bottom >= wh) n->fullPutSerial = serial;
}

XImage* X11Backend::SharedImage(Native* n, int w, int h)
{
    if (n->shmImage && n->shmImage->width >= w && n->shmImage->height >= h) return n->shmImage;
    FreeSharedImage(n);
    // grown with slack, so a resize drag does not make a segment every frame
    const int cw = std::max(w, w + w / 4), ch = std::max(h, h + h / 4);
    XImage* xi = XShmCreateImage(m_dpy, m_visual, 32, ZPixmap, nullptr, &n->shm, unsigned(cw), unsigned(ch));
    if (!xi) return nullptr;
    n->shm.shmid = shmget(IPC_PRIVATE, size_t(xi->bytes_per_line) * size_t(xi->height), IPC_CREAT | 0600);
    if (n->shm.shmid < 0) {
        XDestroyImage(xi);
        return nullptr;
    }
    n->shm.shmaddr = xi->data = static_cast<char*>(shmat(n->shm.shmid, nullptr, 0));
    n->shm.readOnly = False;
    const int errors = g_xErrors;
    const bool attached = n->shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(m_dpy, &n->shm);
    XSync(m_dpy, False);
    shmctl(n->shm.shmid, IPC_RMID, nullptr); // freed once both sides let go
    if (!attached || g_xErrors != errors) {
        if (n->shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(n->shm.shmaddr);
        xi->data = nullptr;
        XDestroyImage(xi);
        m_shm = false; // a server that cannot read our memory (not local)
        return nullptr;
    }
    n->shmImage = xi;
    n->shmReady = std::make_unique<rtl::TPrefault>(xi->data, size_t(xi->bytes_per_line) * size_t(h));
    return xi;
}

void X11Backend::FreeSharedImage(Native* n)
{
    if (!n->shmImage) return;
    n->shmReady.reset(); // its pages are ready (the range stays mapped until then)
    XShmDetach(m_dpy, &n->shm);
    XSync(m_dpy, False);
    shmdt(n->shm.shmaddr);
    n->shmImage->data = nullptr;
    XDestroyImage(n->shmImage);
    n->shmImage = nullptr;
}

void X11Backend::PutPixels(Native* n, const uint32_t* pixels, int stride, int x, int y, int w, int h)
{
    // premultiplied 0xAARRGGBB is what an ARGB visual holds
    if (XImage* si = m_shm ? SharedImage(n, w, h) : nullptr) {
        for (int row = 0; row < h; ++row)
            std::memcpy(si->data + size_t(row) * size_t(si->bytes_per_line), pixels + size_t(row) * size_t(stride), size_t(w) * 4);
        PutShared(n, x, y, w, h);
        return;
    }
    XImage* xi = XCreateImage(m_dpy, m_visual, 32, ZPixmap, 0, const_cast<char*>(reinterpret_cast<const char*>(pixels)),
                              unsigned(w), unsigned(h), 32, stride * 4);
    if (!xi) return;
    XPutImage(m_dpy, n->window, n->gc, xi, 0, 0, x, y, unsigned(w), unsigned(h));
    xi->data = nullptr; // the pixels belong to the caller
    XDestroyImage(xi);
    XFlush(m_dpy);
}

void X11Backend::PutShared(Native* n, int x, int y, int w, int h, int fromX, int fromY)
{
    XShmPutImage(m_dpy, n->window, n->gc, n->shmImage, fromX, fromY, x, y, unsigned(w), unsigned(h), False);
    // the segment is ours again once the server has read it (a held flush syncs once at its end)
    if (m_holdSync) m_syncOwed = true;
    else XSync(m_dpy, False);
}

void X11Backend::FlattenLayered(Native* n, const WindowView& v, uint32_t* pixels, size_t stride, int width, int height, bool shows,
                                 std::vector<XRectangle>* shown)
{
    // the constant alpha scaled every pixel: the shape asks the picture's own alpha
    const unsigned constant = shows ? v.alpha : 0;
    std::vector<XRectangle> runs;
    for (int y = 0; y < height && constant; ++y) {
        uint32_t* row = pixels + size_t(y) * stride;
        int start = -1;
        auto end = [&](int x) {
            if (start >= 0) runs.push_back({short(start), short(y), (unsigned short)(x - start), 1});
            start = -1;
        };
        for (int x = 0; x < width;) {
            // four opaque pixels are shown as they are, four clear ones are not shown
            if (x + 4 <= width) {
                const uint32_t all = row[x] & row[x + 1] & row[x + 2] & row[x + 3];
                const uint32_t any = row[x] | row[x + 1] | row[x + 2] | row[x + 3];
                if (all >> 24 == 0xFF) {
                    if (start < 0) start = x;
                    x += 4;
                    continue;
                }
                if (any >> 24 == 0) {
                    end(x);
                    x += 4;
                    continue;
                }
            }
            uint32_t& p = row[x];
            const unsigned a = p >> 24;
            const bool in = a * 255 >= 128 * constant;
            if (in && a != 255) {
                const uint8_t* div = kStraight.data() + size_t(a) * 256;
                p = 0xFF000000u | uint32_t(div[(p >> 16) & 0xFF]) << 16 | uint32_t(div[(p >> 8) & 0xFF]) << 8 | div[p & 0xFF];
            }
            if (in && start < 0) start = x;
            if (!in) end(x);
            ++x;
        }
        end(width);
    }
    if (shown) ShownBy(runs, *shown);
    std::vector<XRectangle> rects;
    if (v.hasRegion)
        for (const RECT& r : v.region)
            rects.push_back({short(r.left), short(r.top), (unsigned short)std::max<int>(r.Width(), 0),
                             (unsigned short)std::max<int>(r.Height(), 0)});
    // the same picture outline again (a redraw of the same window) is not sent to the server again
    std::vector<short> key;
    key.reserve((runs.size() + rects.size()) * 4 + 1);
    for (const XRectangle& r : runs) key.insert(key.end(), {r.x, r.y, short(r.width), short(r.height)});
    key.push_back(-1);
    for (const XRectangle& r : rects) key.insert(key.end(), {r.x, r.y, short(r.width), short(r.height)});
    if (key == n->flatShape) return;
    n->flatShape = std::move(key);
    XShapeCombineRectangles(m_dpy, n->window, ShapeBounding, 0, 0, runs.data(), int(runs.size()), ShapeSet, YXBanded);
    if (v.hasRegion)
        XShapeCombineRectangles(m_dpy, n->window, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeIntersect, Unsorted);
}

// A compositing manager came or went: every window is shaped and shown anew for it.
void X11Backend::CompositorChanged()
{
    const bool now = XGetSelectionOwner(m_dpy, m_cmSelection) != None;
    if (now == m_composited) return;
    m_composited = now;
    for (auto& [w, hwnd] : m_byWindow) {
        WindowView v;
        Native* n = N(hwnd);
        if (!n || !GetWindowView(hwnd, v)) continue;
        ApplyShape(n, v);
        PresentWindow(hwnd, {0, 0, v.rect.Width(), v.rect.Height()});
    }
    XFlush(m_dpy);
}

void X11Backend::ActivateWindow(HWND hwnd)
{
    Native* n = N(hwnd);
    if (!n || n->overrideRedirect) return;
    if (n->mapPending) {
        n->activatePending = true;
        return;
    }
    RequestActivation(n->window, n->mapped);
    XFlush(m_dpy);
}

// Asks the window manager to activate w (_NET_ACTIVE_WINDOW) and, when w is shown, gives it the
// keyboard focus for displays without a manager.
void X11Backend::RequestActivation(Window w, bool maybeShown)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = A("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XWindowAttributes wa;
    if (maybeShown && XGetWindowAttributes(m_dpy, w, &wa) && wa.map_state == IsViewable)
        XSetInputFocus(m_dpy, w, RevertToParent, CurrentTime);
}

// Owner events: our own windows keep their pointer events; the rest of the screen's presses are
// reported to hwnd (with root coordinates, which the window layer finds outside every window).
void X11Backend::GrabPointerFor(HWND hwnd)
{
    MapNow(hwnd);
    if (Native* n = hwnd ? N(hwnd) : nullptr)
        XGrabPointer(m_dpy, n->window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, CurrentTime);
    else
        XUngrabPointer(m_dpy, CurrentTime);
    XFlush(m_dpy);
}

void X11Backend::SetCapture(HWND hwnd)
{
    m_capture = hwnd;
    GrabPointerFor(hwnd ? hwnd : m_popupGrab); // a released capture gives the pointer back to the popup
}

void X11Backend::SetPopupGrab(HWND hwnd)
{
    m_popupGrab = hwnd;
    if (!m_capture) GrabPointerFor(hwnd);
}

bool X11Backend::BeginSystemMove(HWND hwnd, POINT p)
{
    Native* n = N(hwnd);
    Atom moveResize = A("_NET_WM_MOVERESIZE");
    if (!n || n->overrideRedirect || !WmSupports(moveResize)) return false;
    XUngrabPointer(m_dpy, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = n->window;
    e.xclient.message_type = moveResize;
    e.xclient.format = 32;
    e.xclient.data.l[0] = p.x;
    e.xclient.data.l[1] = p.y;
    e.xclient.data.l[2] = 8; // _NET_WM_MOVERESIZE_MOVE
    e.xclient.data.l[3] = 1; // the left button
    e.xclient.data.l[4] = 1; // a normal application asks
    XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(m_dpy);
    return true;
}

void X11Backend::SetCursorShape(HWND hwnd, int idc)
{
    Native* n = hwnd ? N(hwnd) : nullptr;
    if (!n) return;
    // The theme's cursor, so that what shows is what StandardCursorImage describes; else the font's.
    CursorImage image;
    const unsigned key = StandardCursorImage(idc, image) ? kThemeCursorKey | unsigned(idc) : CursorFontShape(idc);
    auto it = m_cursors.find(key);
    if (it == m_cursors.end()) {
        Cursor c = 0;
        if (key & kThemeCursorKey) {
            if (XcursorImage* x = XcursorImageCreate(image.width, image.height)) {
                x->xhot = XcursorDim(image.hotX);
                x->yhot = XcursorDim(image.hotY);
                std::copy(image.pixels.begin(), image.pixels.end(), x->pixels);
                c = XcursorImageLoadCursor(m_dpy, x);
                XcursorImageDestroy(x);
            }
        }
        if (!c) c = XCreateFontCursor(m_dpy, CursorFontShape(idc));
        it = m_cursors.emplace(key, c).first;
    }
    XDefineCursor(m_dpy, n->window, it->second);
    XFlush(m_dpy);
}

bool X11Backend::StandardCursorImage(int idc, CursorImage& image)
{
    auto it = m_themeCursorImages.find(idc);
    if (it == m_themeCursorImages.end()) {
        CursorImage loaded;
        const char* theme = XcursorGetTheme(m_dpy);
        const int size = XcursorGetDefaultSize(m_dpy);
        for (const char* name : ThemeCursorNames(idc)) {
            XcursorImage* x = XcursorLibraryLoadImage(name, theme ? theme : "default", size > 0 ? size : 24);
            if (!x) continue;
            if (x->width > 0 && x->height > 0 && x->width <= 256 && x->height <= 256) {
                loaded.width = int(x->width);
                loaded.height = int(x->height);
                loaded.hotX = int(std::min(x->xhot, x->width - 1));
                loaded.hotY = int(std::min(x->yhot, x->height - 1));
                loaded.pixels.assign(x->pixels, x->pixels + size_t(x->width) * x->height);
            }
            XcursorImageDestroy(x);
            if (!loaded.pixels.empty()) break;
        }
        it = m_themeCursorImages.emplace(idc, std::move(loaded)).first;
    }
    if (it->second.pixels.empty()) return false;
    image = it->second;
    return true;
}

POINT X11Backend::CursorPos()
{
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(m_dpy, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

void X11Backend::SetCursorPos(POINT p)
{
    XWarpPointer(m_dpy, None, m_root, 0, 0, 0, 0, p.x, p.y);
    XFlush(m_dpy);
}

// Monitors from XRandR 1.5, with word of their changes; without it, the screen is one monitor.
void X11Backend::WatchMonitors()
{
    int randrError = 0, major = 0, minor = 0;
    if (XRRQueryExtension(m_dpy, &m_randrEvent, &randrError) && XRRQueryVersion(m_dpy, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        XRRSelectInput(m_dpy, m_root, RRScreenChangeNotifyMask);
    } else {
        m_randrEvent = -1;
    }
}

// The size of the display mode of the CRTC that shows the monitor at bounds (its top left): it
// differs from the monitor's size when a transform stretches the mode. 0 when none is found.
void X11Backend::CrtcModeSize(const RECT& bounds, int& width, int& height)
{
    width = height = 0;
    if (m_randrEvent < 0) return;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_dpy, m_root);
    if (!res) return;
    for (int c = 0; c < res->ncrtc && width == 0; ++c) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_dpy, res, res->crtcs[c]);
        if (!crtc) continue;
        if (crtc->mode != None && crtc->x == bounds.left && crtc->y == bounds.top)
            for (int k = 0; k < res->nmode; ++k)
                if (res->modes[k].id == crtc->mode) {
                    const bool turned = crtc->rotation & (RR_Rotate_90 | RR_Rotate_270);
                    width = int(turned ? res->modes[k].height : res->modes[k].width);
                    height = int(turned ? res->modes[k].width : res->modes[k].height);
                }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
}

std::vector<MonitorDesc> X11Backend::Monitors()
{
    // The desktop's work area (one rectangle over the whole screen, when a window manager sets it).
    RECT desktopWork{0, 0, DisplayWidth(m_dpy, m_screen), DisplayHeight(m_dpy, m_screen)};
    bool hasWorkArea = false;
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_dpy, m_root, m_workArea, 0, 4, False, XA_CARDINAL, &type, &format, &count, &rest, &data) == Success &&
        data) {
        if (count >= 4 && format == 32) {
            const long* l = reinterpret_cast<long*>(data);
            desktopWork = {LONG(l[0]), LONG(l[1]), LONG(l[0] + l[2]), LONG(l[1] + l[3])};
            hasWorkArea = true;
        }
        XFree(data);
    }
    const int desktopDpi = DesktopDpi(m_dpy);

    struct Found {
        RECT bounds;
        bool primary;
        double physicalDpi;
    };
    std::vector<Found> found;
    if (m_randrEvent >= 0) {
        int n = 0;
        if (XRRMonitorInfo* list = XRRGetMonitors(m_dpy, m_root, True, &n)) {
            for (int i = 0; i < n; ++i) {
                const XRRMonitorInfo& m = list[i];
                if (m.width <= 0 || m.height <= 0) continue;
                found.push_back({RECT{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0,
                                 PhysicalDpi(m.width, m.mwidth)});
            }
            XRRFreeMonitors(list);
        }
    }
    if (found.empty()) {
        const int w = DisplayWidth(m_dpy, m_screen), h = DisplayHeight(m_dpy, m_screen);
        found.push_back({RECT{0, 0, w, h}, true, 0});
    }
    size_t primary = 0;
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i].primary) {
            primary = i;
            break;
        }

    // X has one desktop scale (Xft.dpi), meant for the primary monitor. Another monitor takes it in
    // the ratio of the two monitors' pixel densities, in steps of a quarter; without sizes, as is.
    const double primaryPhysical = found[primary].physicalDpi;
    std::vector<MonitorDesc> monitors;
    for (size_t i = 0; i < found.size(); ++i) {
        MonitorDesc m;
        m.bounds = found[i].bounds;
        CrtcModeSize(m.bounds, m.modeWidth, m.modeHeight);
        m.primary = i == primary;
        m.name = u"\\\\.\\DISPLAY" + rtl::IntToStr(int64_t(i + 1));
        m.dpi = desktopDpi;
        if (!m.primary && primaryPhysical > 0 && found[i].physicalDpi > 0) {
            const double ratio = std::round(found[i].physicalDpi / primaryPhysical * 4) / 4;
            m.dpi = std::clamp(int(std::lround(desktopDpi * std::max(ratio, 0.25))), 48, 480);
        }
        m.work = m.bounds;
        if (hasWorkArea) {
            const RECT w{std::max(m.bounds.left, desktopWork.left), std::max(m.bounds.top, desktopWork.top),
                         std::min(m.bounds.right, desktopWork.right), std::min(m.bounds.bottom, desktopWork.bottom)};
            if (!w.IsEmpty()) m.work = w;
        }
        monitors.push_back(m);
    }
    return monitors;
}

// [SECTION] events --------------------------------------------------------------------------------------------
void X11Backend::PumpEvents()
{
    // a loop that never goes idle still shows what it draws, a frame at a time
    if (!m_dirty.empty() && rtl::GetTickCount64() - m_dirtySince >= 16) FlushPresents(false);
    while (XPending(m_dpy)) {
        XEvent ev;
        XNextEvent(m_dpy, &ev);
        if (XFilterEvent(&ev, None)) continue;
        HandleEvent(ev);
    }
}

void X11Backend::HandleEvent(XEvent& ev)
{
    if (m_randrEvent >= 0 && ev.type == m_randrEvent + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&ev);
        InputDisplayChanged(false);
        return;
    }
    if (m_fixesEvent >= 0 && ev.type == m_fixesEvent + XFixesSelectionNotify) {
        CompositorChanged();
        return;
    }
    switch (ev.type) {
    case Expose:
        if (HWND h = HwndOf(ev.xexpose.window); h && (!N(h) || ev.xexpose.serial >= N(h)->fullPutSerial))
            PresentWindow(h, {ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height});
        break;
    case MotionNotify: {
        XEvent next;
        while (XCheckTypedEvent(m_dpy, MotionNotify, &next)) ev = next; // only the newest position counts
        InputMouseMove({ev.xmotion.x_root, ev.xmotion.y_root});
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        const bool down = ev.type == ButtonPress;
        const POINT p{ev.xbutton.x_root, ev.xbutton.y_root};
        switch (ev.xbutton.button) {
        case 1: InputMouseButton(0, down, p); break;
        case 2: InputMouseButton(2, down, p); break;
        case 3: InputMouseButton(1, down, p); break;
        case 4: if (down) InputMouseWheel(WHEEL_DELTA, false, p); break;
        case 5: if (down) InputMouseWheel(-WHEEL_DELTA, false, p); break;
        case 6: if (down) InputMouseWheel(-WHEEL_DELTA, true, p); break;
        case 7: if (down) InputMouseWheel(WHEEL_DELTA, true, p); break;
        case 8: InputMouseButton(3, down, p); break;
        case 9: InputMouseButton(4, down, p); break;
        default: break;
        }
        break;
    }
    case LeaveNotify:
        if (ev.xcrossing.mode == NotifyNormal) InputMouseMove({ev.xcrossing.x_root, ev.xcrossing.y_root});
        break;
    case KeyPress:
    case KeyRelease: {
        HWND h = HwndOf(ev.xkey.window);
        Native* n = h ? N(h) : nullptr;
        KeySym sym = 0;
        std::string utf8;
        if (ev.type == KeyPress) {
            if (n) CreateInputContexts(n);
            char buf[64];
            Status status = 0;
            int len = 0;
            if (XIC ic = n ? CurrentIc(n) : nullptr) {
                len = Xutf8LookupString(ic, &ev.xkey, buf, sizeof buf, &sym, &status);
                if (status == XBufferOverflow && len > 0) {
                    // a long commit: read it whole into a buffer of its size
                    std::string big(size_t(len) + 1, '\0');
                    len = Xutf8LookupString(ic, &ev.xkey, big.data(), int(big.size()), &sym, &status);
                    if (len > 0 && size_t(len) <= big.size()) utf8.assign(big.data(), size_t(len));
                } else if (len > 0 && size_t(len) <= sizeof buf && (status == XLookupChars || status == XLookupBoth)) {
                    utf8.assign(buf, size_t(len));
                }
            } else {
                len = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
                if (len > 0 && size_t(len) <= sizeof buf) utf8.assign(buf, size_t(len));
            }
        }
        const rtl::String text = rtl::Utf8ToString(utf8);
        const KeySym base = XLookupKeysym(&ev.xkey, 0);
        UINT vk = VkFromKeysym(base);
        if (!vk) vk = VkFromKeysym(sym);
        const bool oneChar = text.size() == 1 || (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF);
        const UINT scan = ev.xkey.keycode > 8 ? ev.xkey.keycode - 8 : 0;
        if (ev.type == KeyPress && !text.empty() && (ev.xkey.keycode == 0 || !oneChar)) {
            // committed by the input method: one composition, the key (if any) without text
            if (vk) InputKey(vk, true, {}, scan);
            InputComposition(text);
        } else if (vk) {
            InputKey(vk, ev.type == KeyPress, text, scan);
        } else if (ev.type == KeyPress && !text.empty()) {
            // a key outside the table that types a character (é on a French map)
            InputKey(VK_PACKET, true, text, scan);
            InputKey(VK_PACKET, false, {}, scan);
        }
        break;
    }
    case FocusIn:
        if (ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed)
            if (HWND h = HwndOf(ev.xfocus.window)) {
                if (Native* n = N(h)) {
                    n->focused = true;
                    CreateInputContexts(n);
                    if (XIC ic = CurrentIc(n)) XSetICFocus(ic);
                }
                InputActivated(h);
            }
        break;
    case FocusOut: {
        if (ev.xfocus.mode != NotifyNormal || ev.xfocus.detail == NotifyInferior) break;
        if (HWND h = HwndOf(ev.xfocus.window))
            if (Native* n = N(h)) {
                n->focused = false;
                if (XIC ic = CurrentIc(n)) XUnsetICFocus(ic);
            }
        XEvent next;
        if (XCheckTypedEvent(m_dpy, FocusIn, &next)) {
            HandleEvent(next); // the focus moves to another window of ours
            break;
        }
        InputActivated(nullptr);
        break;
    }
    case ReparentNotify:
        if (HWND h = HwndOf(ev.xreparent.window))
            if (Native* n = N(h)) n->reparented = ev.xreparent.parent != m_root;
        break;
    case ConfigureNotify: {
        HWND h = HwndOf(ev.xconfigure.window);
        if (!h) break;
        int x = ev.xconfigure.x, y = ev.xconfigure.y;
        // a real event of a window in a frame is relative to the frame; a child of the root's is not
        if (const Native* n = N(h); !ev.xconfigure.send_event && (!n || n->reparented)) {
            Window child;
            XTranslateCoordinates(m_dpy, ev.xconfigure.window, m_root, 0, 0, &x, &y, &child);
        }
        WindowView v;
        if (!GetWindowView(h, v)) break;
        const RECT r{x, y, x + ev.xconfigure.width, y + ev.xconfigure.height};
        // sizes of 0 are shown as 1 pixel: those are no change
        const RECT shown{v.rect.left, v.rect.top, v.rect.left + std::max<int>(v.rect.Width(), 1), v.rect.top + std::max<int>(v.rect.Height(), 1)};
        if (r != shown) InputWindowMoved(h, r);
        break;
    }
    case ClientMessage:
        if (ev.xclient.message_type == A(PostedMessageAtom) && ev.xclient.format == 32) {
            // A message another process posted to one of our windows. Only application
            // messages pass: no other client may close, move or paint our windows this way.
            const unsigned long msg = static_cast<unsigned long>(ev.xclient.data.l[0]);
            if (HWND h = HwndOf(ev.xclient.window); h && msg >= WM_USER && msg <= 0xFFFF)
                PostMessageW(h, UINT(msg), WPARAM(static_cast<unsigned long>(ev.xclient.data.l[1])), LPARAM(ev.xclient.data.l[2]));
        } else if (Atom(ev.xclient.data.l[0]) == m_deleteWindow) {
            if (HWND h = HwndOf(ev.xclient.window)) InputCloseRequest(h);
        }
        break;
    case SelectionRequest: AnswerSelection(ev.xselectionrequest); break;
    case SelectionClear:
        // A notice left from our own giving up counts only when another window owns it now.
        if (ev.xselectionclear.selection == m_clipboard && XGetSelectionOwner(m_dpy, m_clipboard) != m_helper) {
            m_ownClipboard = false; // another program's content now: ours is gone
            m_clipText.clear();
            m_clipData.clear();
        }
        break;
    case PropertyNotify:
        if (ev.xproperty.window == m_root && ev.xproperty.atom == m_workArea) InputDisplayChanged(true);
        else if (ev.xproperty.atom == m_wmState && ev.xproperty.state == PropertyNewValue) {
            // the window manager iconified or restored one of ours: as the window's own buttons would
            if (HWND h = HwndOf(ev.xproperty.window)) {
                Atom type;
                int format = 0;
                unsigned long count = 0, rest = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(m_dpy, ev.xproperty.window, m_wmState, 0, 2, False, m_wmState, &type, &format, &count,
                                       &rest, &data) == Success && data) {
                    const long state = count >= 1 && format == 32 ? reinterpret_cast<long*>(data)[0] : -1;
                    XFree(data);
                    if (state == IconicState || state == NormalState) InputWindowStateRequest(h, state == IconicState);
                }
            }
        }
        else if (ev.xproperty.state == PropertyDelete) ContinueTransfer(ev.xproperty.window, ev.xproperty.atom);
        break;
    case MappingNotify: XRefreshKeyboardMapping(&ev.xmapping); break;
    default: break;
    }
}

// [SECTION] clipboard ---------------------------------------------------------------------------------------
void X11Backend::UpdateOwnership()
{
    const bool content = !m_clipText.empty() || !m_clipData.empty();
    if (!content) {
        if (m_ownClipboard) XSetSelectionOwner(m_dpy, m_clipboard, None, CurrentTime);
        m_ownClipboard = false;
    } else if (!m_ownClipboard) {
        XSetSelectionOwner(m_dpy, m_clipboard, m_helper, CurrentTime);
        m_ownClipboard = XGetSelectionOwner(m_dpy, m_clipboard) == m_helper;
    }
    XFlush(m_dpy);
}

bool X11Backend::SetClipboardText(const rtl::String& text)
{
    m_clipText = text;
    m_clipData.clear(); // a text replaces the whole content
    if (m_ownClipboard && !text.empty()) {
        XSetSelectionOwner(m_dpy, m_clipboard, m_helper, CurrentTime); // a new content, a new owner time
        m_ownClipboard = XGetSelectionOwner(m_dpy, m_clipboard) == m_helper;
    }
    UpdateOwnership();
    return text.empty() || m_ownClipboard;
}

bool X11Backend::SetClipboardBytes(UINT format, const std::vector<uint8_t>& data)
{
    m_clipData[format] = data;
    UpdateOwnership();
    return m_ownClipboard;
}

void X11Backend::EmptyClipboard()
{
    m_clipText.clear();
    m_clipData.clear();
    UpdateOwnership();
}

Atom X11Backend::TargetOf(UINT format) const
{
    if (format == m_pngFormat) return m_imagePng;
    if (format == CF_DIB) return m_imageBmp;
    return 0;
}

bool X11Backend::BytesForTarget(Atom target, std::vector<uint8_t>& out) const
{
    const UINT format = target == m_imagePng ? m_pngFormat : target == m_imageBmp ? UINT(CF_DIB) : 0;
    auto it = format ? m_clipData.find(format) : m_clipData.end();
    if (it == m_clipData.end()) return false;
    if (target != m_imageBmp) {
        out = it->second;
        return true;
    }
    // A BMP file: the 14-byte file header in front of the DIB.
    const std::vector<uint8_t>& dib = it->second;
    if (dib.size() < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER ih;
    std::memcpy(&ih, dib.data(), sizeof ih);
    const size_t colors = ih.biClrUsed ? ih.biClrUsed : ih.biBitCount <= 8 ? size_t(1) << ih.biBitCount : 0;
    const size_t masks = ih.biCompression == 3 /* BI_BITFIELDS */ && ih.biSize == 40 ? 12 : 0;
    const uint32_t offBits = uint32_t(14 + ih.biSize + masks + colors * 4), size = uint32_t(14 + dib.size());
    const uint8_t head[14] = {'B', 'M', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24), 0, 0, 0, 0,
                              uint8_t(offBits), uint8_t(offBits >> 8), uint8_t(offBits >> 16), uint8_t(offBits >> 24)};
    out.assign(head, head + 14);
    out.insert(out.end(), dib.begin(), dib.end());
    return true;
}

void X11Backend::SendProperty(Window requestor, Atom prop, Atom type, std::vector<uint8_t> bytes)
{
    if (bytes.size() <= m_maxPiece) {
        XChangeProperty(m_dpy, requestor, prop, type, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        return;
    }
    // ICCCM 2.7.2: INCR with the size as a lower bound; the pieces follow each time the requestor
    // deletes the property.
    long size = long(bytes.size());
    XSelectInput(m_dpy, requestor, PropertyChangeMask);
    XChangeProperty(m_dpy, requestor, prop, m_incr, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
    m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(),
                                     [&](const Transfer& t) { return t.requestor == requestor && t.property == prop; }),
                      m_transfers.end());
    m_transfers.push_back(Transfer{requestor, prop, type, std::move(bytes), 0, rtl::GetTickCount64()});
}

void X11Backend::ContinueTransfer(Window requestor, Atom prop)
{
    const uint64_t now = rtl::GetTickCount64();
    // Requestors that went quiet (or away) are given up after ten seconds.
    m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(),
                                     [&](const Transfer& t) { return now - t.lastActivity > 10000; }),
                      m_transfers.end());
    auto it = std::find_if(m_transfers.begin(), m_transfers.end(),
                           [&](const Transfer& t) { return t.requestor == requestor && t.property == prop; });
    if (it == m_transfers.end()) return;
    const size_t n = std::min(m_maxPiece, it->data.size() - it->offset);
    XChangeProperty(m_dpy, requestor, prop, it->type, 8, PropModeReplace, it->data.data() + it->offset, int(n));
    it->offset += n;
    it->lastActivity = now;
    if (n == 0) { // the empty piece ends the transfer
        XSelectInput(m_dpy, requestor, NoEventMask);
        m_transfers.erase(it);
    }
    XFlush(m_dpy);
}

void X11Backend::AnswerSelection(const XSelectionRequestEvent& req)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    const Atom prop = req.property ? req.property : req.target;
    const bool hasText = !m_clipText.empty();
    std::vector<uint8_t> bytes;
    if (req.selection == m_clipboard && m_ownClipboard) {
        if (req.target == m_targets) {
            std::vector<Atom> list{m_targets};
            if (hasText) list.insert(list.end(), {m_utf8, XA_STRING, A("TEXT")});
            for (const auto& [format, data] : m_clipData)
                if (Atom t = TargetOf(format)) list.push_back(t);
            XChangeProperty(m_dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list.data()),
                            int(list.size()));
            reply.xselection.property = prop;
        } else if (hasText && (req.target == m_utf8 || req.target == A("TEXT"))) {
            const std::string s = rtl::StringToUtf8(m_clipText);
            SendProperty(req.requestor, prop, m_utf8, std::vector<uint8_t>(s.begin(), s.end()));
            reply.xselection.property = prop;
        } else if (hasText && req.target == XA_STRING) {
            std::vector<uint8_t> latin;
            for (char16_t c : m_clipText) latin.push_back(c < 256 ? uint8_t(c) : uint8_t('?')); // ICCCM: STRING is Latin-1
            SendProperty(req.requestor, prop, XA_STRING, std::move(latin));
            reply.xselection.property = prop;
        } else if (BytesForTarget(req.target, bytes)) {
            SendProperty(req.requestor, prop, req.target, std::move(bytes));
            reply.xselection.property = prop;
        }
    }
    XSendEvent(m_dpy, req.requestor, False, 0, &reply);
    XFlush(m_dpy);
}

bool X11Backend::ReadProperty(Window w, Atom prop, Atom& type, std::string& data)
{
    data.clear();
    long offset = 0;
    for (;;) {
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* bytes = nullptr;
        if (XGetWindowProperty(m_dpy, w, prop, offset, 1 << 20, False, AnyPropertyType, &type, &format, &count, &rest, &bytes) !=
                Success ||
            !bytes)
            return false;
        const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
        const size_t got = count * unit;
        if (data.size() + got > kClipboardMaxBytes) {
            XFree(bytes);
            return false;
        }
        data.append(reinterpret_cast<char*>(bytes), got);
        XFree(bytes);
        offset += long(count * size_t(format) / 32);
        if (rest == 0 || got == 0) break;
    }
    XDeleteProperty(m_dpy, w, prop);
    return true;
}

// Waits for a new value of the helper's transfer property (PropertyNotify, NewValue).
bool X11Backend::WaitHelperProperty(uint64_t deadline)
{
    XEvent ev;
    for (;;) {
        while (XCheckTypedWindowEvent(m_dpy, m_helper, PropertyNotify, &ev))
            if (ev.xproperty.atom == m_property && ev.xproperty.state == PropertyNewValue) return true;
        const uint64_t now = rtl::GetTickCount64();
        if (now >= deadline) return false;
        pollfd fd{ConnectionNumber(m_dpy), POLLIN, 0};
        poll(&fd, 1, int(std::min<uint64_t>(deadline - now, 50)));
        XEventsQueued(m_dpy, QueuedAfterReading);
    }
}

bool X11Backend::WaitSelection(Atom target, Atom& type, std::string& data)
{
    XDeleteProperty(m_dpy, m_helper, m_property);
    XConvertSelection(m_dpy, m_clipboard, target, m_property, m_helper, CurrentTime);
    XFlush(m_dpy);
    const uint64_t deadline = rtl::GetTickCount64() + 1000;
    XEvent ev;
    for (;;) {
        if (XCheckTypedWindowEvent(m_dpy, m_helper, SelectionNotify, &ev)) break;
        const uint64_t now = rtl::GetTickCount64();
        if (now >= deadline) return false;
        pollfd fd{ConnectionNumber(m_dpy), POLLIN, 0};
        poll(&fd, 1, int(std::min<uint64_t>(deadline - now, 50)));
        XEventsQueued(m_dpy, QueuedAfterReading);
    }
    if (ev.xselection.property == None) return false;
    // Deleting the property read (ReadProperty) starts an INCR transfer; drop the notices so far.
    while (XCheckTypedWindowEvent(m_dpy, m_helper, PropertyNotify, &ev)) {}
    if (!ReadProperty(m_helper, m_property, type, data)) return false;
    XFlush(m_dpy);
    if (type != m_incr) return true;
    // ICCCM 2.7.2: pieces until an empty one, each announced by a new value of the property.
    std::string whole, piece;
    for (;;) {
        if (!WaitHelperProperty(rtl::GetTickCount64() + 2000)) return false;
        if (!ReadProperty(m_helper, m_property, type, piece)) return false;
        XFlush(m_dpy);
        if (piece.empty()) break;
        if (whole.size() + piece.size() > kClipboardMaxBytes) return false;
        whole += piece;
    }
    data = std::move(whole);
    return true;
}

bool X11Backend::GetClipboardText(rtl::String& text)
{
    const Window owner = XGetSelectionOwner(m_dpy, m_clipboard);
    if (owner == None) return false;
    if (owner == m_helper && m_ownClipboard) {
        if (m_clipText.empty()) return false;
        text = m_clipText;
        return true;
    }
    Atom type = 0;
    std::string data;
    if (WaitSelection(m_utf8, type, data)) {
        text = rtl::Utf8ToString(data);
        return true;
    }
    if (WaitSelection(XA_STRING, type, data)) {
        text.clear();
        for (unsigned char c : data) text.push_back(char16_t(c));
        return true;
    }
    return false;
}

bool X11Backend::GetClipboardBytes(UINT format, std::vector<uint8_t>& data)
{
    const Window owner = XGetSelectionOwner(m_dpy, m_clipboard);
    if (owner == None) return false;
    if (owner == m_helper && m_ownClipboard) {
        auto it = m_clipData.find(format);
        if (it == m_clipData.end()) return false;
        data = it->second;
        return true;
    }
    const Atom target = TargetOf(format);
    Atom type = 0;
    std::string bytes;
    // Some owners answer every target with their one kind of data: only data of the type asked for counts.
    if (!target || !WaitSelection(target, type, bytes) || type != target) return false;
    size_t skip = 0;
    if (target == m_imageBmp) { // the DIB behind the BMP file header
        if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M') return false;
        skip = 14;
    }
    data.assign(bytes.begin() + ptrdiff_t(skip), bytes.end());
    return true;
}

std::vector<UINT> X11Backend::ClipboardFormats()
{
    const Window owner = XGetSelectionOwner(m_dpy, m_clipboard);
    if (owner == None) return {};
    std::vector<UINT> formats;
    if (owner == m_helper && m_ownClipboard) {
        if (!m_clipText.empty()) formats = {CF_UNICODETEXT, CF_TEXT};
        for (const auto& [format, data] : m_clipData) formats.push_back(format);
        return formats;
    }
    Atom type = 0;
    std::string data;
    if (!WaitSelection(m_targets, type, data) || type != XA_ATOM) return {};
    const auto* atoms = reinterpret_cast<const Atom*>(data.data());
    const size_t n = data.size() / sizeof(Atom);
    bool text = false, png = false, bmp = false;
    for (size_t i = 0; i < n; ++i) {
        text = text || atoms[i] == m_utf8 || atoms[i] == XA_STRING || atoms[i] == A("TEXT");
        png = png || atoms[i] == m_imagePng;
        bmp = bmp || atoms[i] == m_imageBmp;
    }
    if (text) formats = {CF_UNICODETEXT, CF_TEXT};
    if (png) formats.push_back(m_pngFormat);
    if (bmp) formats.push_back(CF_DIB);
    return formats;
}

// [SECTION] windows of other processes ------------------------------------------------------------------------
std::string X11Backend::ReadTextProperty(Window w, Atom prop)
{
    Atom type;
    int format;
    unsigned long count = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(m_dpy, w, prop, 0, 4096, False, AnyPropertyType, &type, &format, &count, &rest, &data) == Success && data) {
        if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

uint64_t X11Backend::FindForeignWindow(const rtl::String* className, const rtl::String* caption)
{
    std::vector<Window> candidates;
    {
        Atom type;
        int format;
        unsigned long count = 0, rest = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_dpy, m_root, A("_NET_CLIENT_LIST"), 0, 65536, False, XA_WINDOW, &type, &format, &count, &rest, &data) ==
                Success &&
            data) {
            auto* w = reinterpret_cast<Window*>(data);
            candidates.assign(w, w + count);
            XFree(data);
        }
    }
    if (candidates.empty()) {
        // no window manager list: the root's children and, for reparenting managers, theirs
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(m_dpy, m_root, &root, &parent, &kids, &n) && kids) {
            for (unsigned i = 0; i < n; ++i) {
                if (m_byWindow.count(kids[i]) || kids[i] == m_helper) continue; // ours: no one else's inside
                candidates.push_back(kids[i]);
                Window r2, p2, *kids2 = nullptr;
                unsigned n2 = 0;
                if (XQueryTree(m_dpy, kids[i], &r2, &p2, &kids2, &n2) && kids2) {
                    candidates.insert(candidates.end(), kids2, kids2 + n2);
                    XFree(kids2);
                }
            }
            XFree(kids);
        }
    }
    for (Window w : candidates) {
        if (m_byWindow.count(w) || w == m_helper) continue;
        if (className) {
            XClassHint hint{};
            if (!XGetClassHint(m_dpy, w, &hint)) continue;
            const bool same = hint.res_class && rtl::SameText(rtl::Utf8ToString(hint.res_class), *className);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (!same) continue;
        }
        if (caption) {
            std::string name = ReadTextProperty(w, A("_NET_WM_NAME"));
            if (name.empty()) name = ReadTextProperty(w, XA_WM_NAME);
            if (rtl::Utf8ToString(name) != *caption) continue;
        }
        return uint64_t(w);
    }
    return 0;
}

bool X11Backend::ForeignWindowExists(uint64_t id)
{
    XWindowAttributes wa;
    const int before = g_xErrors;
    const bool ok = XGetWindowAttributes(m_dpy, Window(id), &wa) != 0;
    XSync(m_dpy, False);
    return ok && g_xErrors == before;
}

bool X11Backend::ShowForeignWindow(uint64_t id, int showCmd)
{
    if (!ForeignWindowExists(id)) return false;
    switch (showCmd) {
    case SW_HIDE: XUnmapWindow(m_dpy, Window(id)); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: XIconifyWindow(m_dpy, Window(id), m_screen); break;
    default: XMapWindow(m_dpy, Window(id)); break; // also brings an iconified window back
    }
    XSync(m_dpy, False);
    return true;
}

bool X11Backend::ForeignWindowRect(uint64_t id, RECT& rect)
{
    XWindowAttributes wa;
    const int before = g_xErrors;
    if (!XGetWindowAttributes(m_dpy, Window(id), &wa)) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_dpy, Window(id), wa.root, 0, 0, &x, &y, &child);
    XSync(m_dpy, False);
    if (g_xErrors != before) return false;
    rect = {x - wa.border_width, y - wa.border_width, x + wa.width + wa.border_width, y + wa.height + wa.border_width};
    return true;
}

bool X11Backend::PostForeignMessage(uint64_t id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!ForeignWindowExists(id)) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(id);
    e.xclient.message_type = A(PostedMessageAtom);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(msg);
    e.xclient.data.l[1] = long(wParam);
    e.xclient.data.l[2] = long(lParam);
    const Status sent = XSendEvent(m_dpy, Window(id), False, NoEventMask, &e);
    XFlush(m_dpy);
    return sent != 0;
}

bool X11Backend::RaiseForeignWindow(uint64_t id, bool activate)
{
    if (!ForeignWindowExists(id)) return false;
    XRaiseWindow(m_dpy, Window(id));
    if (activate) RequestActivation(Window(id));
    XSync(m_dpy, False);
    return true;
}

} // namespace backend
