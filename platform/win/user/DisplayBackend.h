#pragma once
// The seam between the window layer and a display. The window layer keeps every window's state
// (tree, geometry, z-order, styles, backing store, layered pixels, region); a backend shows the
// top-level windows on a display and feeds the display's input back through the Input* calls
// below. Two backends exist: headless (in-memory, for tests and machines without a display) and
// X11. Exactly one is installed at a time (SetDisplayBackend); without one, windows still work and
// nothing is shown.
//
// Backends are called on the thread that changes a window, with no lock of the layer held.

#include "platform/rtl/String.h"
#include "platform/win/user/WinUser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace win {

struct MonitorDesc {
    RECT bounds;              // screen coordinates
    RECT work;                // bounds minus panels and docks
    bool primary = false;
    int dpi = 96;             // dots per inch
    rtl::String name;         // "\\\\.\\DISPLAY1" style device name
    int modeWidth = 0;        // pixel size of the display mode when the system stretches it to the
    int modeHeight = 0;       // monitor's size; 0: the monitor's own size
};

// What changed about a top-level window (SyncWindow).
enum SyncFlags : unsigned {
    SYNC_GEOMETRY = 1u << 0,
    SYNC_VISIBLE = 1u << 1,
    SYNC_ZORDER = 1u << 2,
    SYNC_REGION = 1u << 3,
    SYNC_STYLE = 1u << 4,   // styles, extended styles, owner
    SYNC_TEXT = 1u << 5,
    SYNC_STATE = 1u << 6,   // minimised, maximised
    SYNC_ALL = 0x7F,
};

// How a top-level window's pixels reach the screen.
enum class LayerMode {
    None,        // ordinary window: the backing store, opaque
    Hidden,      // layered, but neither attributes nor a layered update yet: shows nothing
    Attributes,  // layered by SetLayeredWindowAttributes: backing store with constant alpha / key
    Update,      // layered by UpdateLayeredWindow: its own premultiplied pixels
};

// A read-only view of one top-level window for a backend.
struct WindowView {
    HWND hwnd = nullptr;
    RECT rect;                 // screen coordinates
    DWORD style = 0, exStyle = 0;
    HWND owner = nullptr;
    bool visible = false, iconic = false, zoomed = false;
    rtl::String className, text;
    LayerMode layer = LayerMode::None;
    BYTE alpha = 255;          // constant alpha (attributes or the update's blend)
    bool colorKeyed = false;
    COLORREF colorKey = 0;
    bool perPixelAlpha = false; // Update mode with ULW_ALPHA
    bool hasRegion = false;
    std::vector<RECT> region;   // window coordinates, when hasRegion
};

// Pixels as the window shows them: top-down rows of width 32-bit pixels (0xAARRGGBB), alpha
// premultiplied (opaque windows have alpha 255 everywhere).
struct PixelImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A cursor's picture: its size, hot spot and top-down 0xAARRGGBB pixels (alpha premultiplied).
struct CursorImage {
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> pixels;
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual const char* Name() const = 0;

    // Top-level windows.
    virtual void CreateWindow(HWND hwnd) = 0;
    virtual void DestroyWindow(HWND hwnd) = 0;
    virtual void SyncWindow(HWND hwnd, unsigned what) = 0;
    virtual void PresentWindow(HWND hwnd, const RECT& dirty) = 0; // window coordinates
    virtual void ActivateWindow(HWND hwnd) = 0;                   // give it the keyboard
    virtual void SetCapture(HWND hwnd) = 0;                        // nil releases
    // The pointer grab of an open popup (see win::SetPopupGrab); nil ends it. A capture set
    // meanwhile takes precedence; releasing it puts the popup grab back.
    virtual void SetPopupGrab(HWND hwnd) { (void)hwnd; }
    // The system move command: true when the display's window manager moves the window itself;
    // false lets the window layer run its own move loop.
    virtual bool BeginSystemMove(HWND hwnd, POINT screenPoint) = 0;
    virtual void SetCursorShape(HWND hwnd, int idcShape) = 0;
    // The picture a standard cursor shows with on this display (a cursor theme's); false when the
    // display has none of its own, and the window layer's own shapes stand in.
    virtual bool StandardCursorImage(int idcShape, CursorImage& image) { (void)idcShape, (void)image; return false; }

    // Events: a descriptor to wait on (-1: none) and the pump that turns pending events into
    // Input* calls. Both are used by the thread that installed the backend.
    virtual int EventFd() = 0;
    virtual void PumpEvents() = 0;
    virtual void Wake() {}
    // Sends presents gathered since the last call; the loop calls it when it goes idle.
    virtual void FlushPresents() {}

    virtual POINT CursorPos() = 0;
    virtual void SetCursorPos(POINT point) = 0;
    virtual std::vector<MonitorDesc> Monitors() = 0;
    // Whether a compositing manager blends layered windows with what lies under them.
    virtual bool CompositionEnabled() { return true; }

    virtual bool SetClipboardText(const rtl::String& text) = 0;
    virtual bool GetClipboardText(rtl::String& text) = 0;
    virtual std::vector<UINT> ClipboardFormats() = 0;
    // Binary formats (CF_DIB, registered ones by their name): Set adds one to what this process
    // offers (a text set replaces all), Empty takes everything off. Backends without them refuse.
    virtual bool SetClipboardBytes(UINT format, const std::vector<uint8_t>& data) { (void)format; (void)data; return false; }
    virtual bool GetClipboardBytes(UINT format, std::vector<uint8_t>& data) { (void)format; (void)data; return false; }
    virtual void EmptyClipboard() {}

    // Windows of other processes, by class name and caption (empty: any). 0 when none.
    virtual uint64_t FindForeignWindow(const rtl::String* className, const rtl::String* caption) = 0;
    virtual bool ForeignWindowExists(uint64_t id) = 0;
    virtual bool ShowForeignWindow(uint64_t id, int showCmd) = 0;
    virtual bool RaiseForeignWindow(uint64_t id, bool activate) = 0;
    // Posts a message to a window of another process; that process's backend turns it back into
    // a posted message of the window. False when the window is gone or the display cannot carry it.
    virtual bool PostForeignMessage(uint64_t id, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        (void)id, (void)msg, (void)wParam, (void)lParam;
        return false;
    }
    // The outer rectangle of a window of another process on the screen.
    virtual bool ForeignWindowRect(uint64_t id, RECT& rect)
    {
        (void)id, (void)rect;
        return false;
    }

    // The input method of a top-level window: whether the focused control wants the input-method
    // server (false for password fields and fields that switch it off: keys then compose only
    // locally), and the caret's rectangle on the screen (the method's window goes below it).
    virtual void SetInputMethod(HWND hwnd, bool useServer, const RECT& caretScreen) { (void)hwnd, (void)useServer, (void)caretScreen; }
};

// Installs a backend (nil: none) and returns the previous one. Windows that exist are created
// on the new backend.
std::unique_ptr<DisplayBackend> SetDisplayBackend(std::unique_ptr<DisplayBackend> backend);
DisplayBackend* GetDisplayBackend();

// [SECTION] window state for backends ---------------------------------------------------------
bool GetWindowView(HWND hwnd, WindowView& view);
// Top-level windows of this process, top of the z-order first.
std::vector<HWND> TopLevelWindows();
// What the window shows (see PixelImage); false when it shows nothing.
bool GetWindowPixels(HWND hwnd, PixelImage& image);
// The same for the part of the window (window coordinates) inside part: the image is that part,
// its top-left at (*left, *top) of the window.
bool GetWindowPixels(HWND hwnd, PixelImage& image, const RECT& part, int* left, int* top);
// The same written straight into rows of `stride` pixels from out, which hold maxWidth x
// maxHeight: the part is cut to the window and to that size and comes back as *area (window
// coordinates); every pixel of it is written.
bool GetWindowPixels(HWND hwnd, const RECT& part, uint32_t* out, size_t stride, int maxWidth, int maxHeight, RECT* area);
// A per-window slot for the backend's own record.
void SetBackendData(HWND hwnd, void* data);
void* GetBackendData(HWND hwnd);

// [SECTION] input from the display ------------------------------------------------------------
// Mouse buttons: 0 left, 1 right, 2 middle, 3 and 4 the extra buttons.
void InputMouseMove(POINT screen);
void InputMouseButton(int button, bool down, POINT screen);
void InputMouseWheel(int delta, bool horizontal, POINT screen);
// A key press or release with the text it types (UTF-16, may be empty); vk is a VK_* code.
void InputKey(UINT vk, bool down, const rtl::String& text, UINT scanCode = 0, bool extended = false);
// A text the input method committed: WM_IME_COMPOSITION with GCS_RESULTSTR to the focus window,
// the text readable there through ImmGetCompositionStringW.
void InputComposition(const rtl::String& text);
// The display moved or resized a top-level window (a window manager); rect in screen coordinates.
void InputWindowMoved(HWND hwnd, const RECT& rect);
void InputCloseRequest(HWND hwnd);
// The display's window manager minimised (iconified) or restored a top-level window: the window
// gets WM_SYSCOMMAND SC_MINIMIZE or SC_RESTORE, as a click on its own buttons would send.
void InputWindowStateRequest(HWND hwnd, bool minimize);
// The display gave this process's window the keyboard, or took it away (nil).
void InputActivated(HWND hwnd);
void InputCaptureLost();
// Monitors or work areas changed: WM_DISPLAYCHANGE / WM_SETTINGCHANGE to the top-level windows.
void InputDisplayChanged(bool workAreaOnly);

// The connection to the display is gone for good (the X server ended or the link broke): nothing
// shown can be reached again. The reason goes to standard error and the debug output, then the
// handler runs (the crash hand-off installs one that logs and ends the process its way); when
// there is none, or it returns, the process ends with DisplayLostExitCode. Never returns.
constexpr int DisplayLostExitCode = 1;
using TDisplayLostHandler = void (*)(const rtl::String& reason);
TDisplayLostHandler SetDisplayLostHandler(TDisplayLostHandler handler); // returns the previous one
[[noreturn]] void InputDisplayLost(const rtl::String& reason);

} // namespace win
