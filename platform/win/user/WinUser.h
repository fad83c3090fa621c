#pragma once
// The window layer: window classes and windows with replaceable window procedures, the
// per-thread message queue with send, post, peek and get, timers, invalidation and painting,
// geometry, z-order and show state, activation, focus and capture, cursors, layered and shaped
// windows, the clipboard, monitors and DPI. It keeps the platform's names, arguments, results and
// message order, so the class library and the skin library can be written as they were.
//
// Top-level windows are shown by a display backend (DisplayBackend.h: headless or X11); every
// window paints into its top-level window's 32-bit B, G, R, A backing store through DCs of the
// drawing layer. Windows belong to the thread that created them; their messages, timers and
// paints are delivered by that thread's message loop.
//
// Sections:  [SECTION] records      [SECTION] classes and windows   [SECTION] messages
//            [SECTION] timers       [SECTION] painting              [SECTION] geometry and state
//            [SECTION] input        [SECTION] layered and shaped    [SECTION] cursors, clipboard
//            [SECTION] monitors and DPI

#include "platform/win/base/WinTypes.h"
#include "platform/win/gdi/GdiTypes.h"
#include "platform/win/user/UserConst.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using SHORT = int16_t;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);

// [SECTION] records -----------------------------------------------------------------------------
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0; // milliseconds of the layer's clock (GetMessageTime)
    POINT pt;       // cursor position on the screen when the message was queued
};

struct WNDCLASSEXW {
    UINT cbSize = sizeof(WNDCLASSEXW);
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0; // bytes of window longs at offsets 0, 8, 16, ...
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr; // a brush, or a system colour number + 1
    LPCWSTR lpszMenuName = nullptr;
    LPCWSTR lpszClassName = nullptr;
    HICON hIconSm = nullptr;
};
using WNDCLASSEX = WNDCLASSEXW;

struct CREATESTRUCTW {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    void* hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0, cx = 0, y = 0, x = 0;
    LONG style = 0;
    LPCWSTR lpszName = nullptr;
    LPCWSTR lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};

struct NCCALCSIZE_PARAMS {
    RECT rgrc[3];           // [0]: the proposed window rectangle in, the client rectangle out
    WINDOWPOS* lppos = nullptr;
};

struct MINMAXINFO {
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

struct STYLESTRUCT {
    DWORD styleOld = 0, styleNew = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE; // TRUE when the background still has to be erased
    RECT rcPaint;        // bounds of the update region, client coordinates
    BOOL fRestore = FALSE, fIncUpdate = FALSE;
    BYTE rgbReserved[32] = {};
};

struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = HOVER_DEFAULT;
};

struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor, rcWork;
    DWORD dwFlags = 0;
};
struct MONITORINFOEXW : MONITORINFO {
    MONITORINFOEXW() { cbSize = sizeof(MONITORINFOEXW); }
    WCHAR szDevice[32] = {};
};

// [SECTION] classes and windows ------------------------------------------------------------------
ATOM RegisterClassExW(const WNDCLASSEXW* cls); // 0 when the name is taken or the record is bad
inline ATOM RegisterClassEx(const WNDCLASSEXW* cls) { return RegisterClassExW(cls); }
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance); // fails while windows of it exist
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* cls);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int size);
uintptr_t GetClassLongPtrW(HWND hwnd, int index);
uintptr_t SetClassLongPtrW(HWND hwnd, int index, uintptr_t value); // the previous value

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
inline HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param)
{
    return CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}
// Only the thread that created a window may destroy it (FALSE otherwise, as on the platform).
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);   // the parent of a child window, the owner of a top-level window
HWND GetAncestor(HWND hwnd, UINT flags); // GA_PARENT 1, GA_ROOT 2, GA_ROOTOWNER 3
constexpr UINT GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND parent); // the top child, or the top top-level window for nil
HWND GetDesktopWindow();
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value); // the previous value
inline LONG_PTR GetWindowLongPtr(HWND hwnd, int index) { return GetWindowLongPtrW(hwnd, index); }
inline LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtrW(hwnd, index, value); }
inline LONG GetWindowLong(HWND hwnd, int index) { return LONG(GetWindowLongPtrW(hwnd, index)); }
inline LONG SetWindowLong(HWND hwnd, int index, LONG value) { return LONG(SetWindowLongPtrW(hwnd, index, value)); }

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return CallWindowProcW(proc, hwnd, msg, wParam, lParam); }
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(hwnd, msg, wParam, lParam); }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size);
int GetWindowTextLengthW(HWND hwnd);

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND hwnd, LPCWSTR name);
HANDLE RemovePropW(HWND hwnd, LPCWSTR name);

// Top-level windows by class name (case-insensitive) and caption; nil matches any. Windows of
// this process are searched first, then the display's windows of other processes.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
inline HWND FindWindow(LPCWSTR className, LPCWSTR windowName) { return FindWindowW(className, windowName); }
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);       // this process's top-level windows, top first
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);

// [SECTION] messages --------------------------------------------------------------------------
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return SendMessageW(hwnd, msg, wParam, lParam); }
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam); // nil: the calling thread
inline BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(hwnd, msg, wParam, lParam); }
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Order of retrieval: sent messages (handled inside), posted messages, input, WM_QUIT, WM_PAINT,
// WM_TIMER. GetMessage waits and returns 0 for WM_QUIT, -1 for a bad filter window.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
inline BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) { return GetMessageW(msg, hwnd, filterMin, filterMax); }
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
inline BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) { return PeekMessageW(msg, hwnd, filterMin, filterMax, removeFlags); }
BOOL TranslateMessage(const MSG* msg); // posts WM_CHAR / WM_SYSCHAR for the text of a key press
LRESULT DispatchMessageW(const MSG* msg);
inline LRESULT DispatchMessage(const MSG* msg) { return DispatchMessageW(msg); }
BOOL WaitMessage();
DWORD GetMessageTime();
DWORD GetMessagePos(); // MAKELONG(x, y) of the last retrieved message
DWORD GetQueueStatus(UINT flags);

// Runs the thread's message loop until WM_QUIT and returns its exit code.
int RunMessageLoop();
// A nested (modal) loop: dispatches messages until done() holds after a message or WM_QUIT
// arrives; WM_QUIT is then posted again for the loops outside, as modal loops do. True when
// done() ended the loop.
bool RunModalLoop(const std::function<bool()>& done);

// [SECTION] hooks -----------------------------------------------------------------------------
// Message hooks of one thread (threadId; 0 stands for the calling thread), one chain per kind,
// newest hook first; a hook passes the call on with CallNextHookEx. WH_GETMESSAGE sees every
// message GetMessage or PeekMessage returns (wParam PM_REMOVE or PM_NOREMOVE, lParam the MSG*,
// which the hook may change) before the caller does. WH_KEYBOARD sees each key message the loop
// removes (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP) before it is returned: code
// HC_ACTION, wParam the virtual key, lParam the key message's lParam (bit 31 set for a release);
// a non-zero answer drops the message together with the characters it would type. Hooks run on
// the thread whose loop retrieves the message; any thread may install or remove them.
using HHOOK = struct HookObject*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
constexpr int WH_KEYBOARD = 2, WH_GETMESSAGE = 3;
constexpr int HC_ACTION = 0, HC_NOREMOVE = 3;
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId); // nil: bad kind or proc
inline HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) { return SetWindowsHookExW(idHook, proc, module, threadId); }
// Calls the next older hook of the chain hook belongs to (also when hook itself was removed
// meanwhile); 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook); // FALSE for a hook that is not installed
DWORD GetCurrentThreadId();

// [SECTION] timers ----------------------------------------------------------------------------
// A window timer (hwnd given: WM_TIMER to that window, the same id replaces it) or a thread timer
// (hwnd nil: a new id unless id names a thread timer of this thread). proc, when given, is called
// by DispatchMessage instead of the window procedure. Timers fire on the thread that made them.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// A thread timer that hands `context` to its procedure, so an object needs no lookup (or
// generated code) to find itself; KillTimer (nil, id) ends it. Fires like any thread timer:
// DispatchMessage of its WM_TIMER calls proc (context, id, time) while the timer exists.
using TIMERCONTEXTPROC = void (*)(void* context, UINT_PTR id, DWORD time);
UINT_PTR SetContextTimer(UINT elapse, TIMERCONTEXTPROC proc, void* context);

// [SECTION] painting --------------------------------------------------------------------------
// Invalidation is a replaceable handler: every caller (the class library included) reaches it
// through the entry slot FindApiEntry("user32.dll", "InvalidateRect") of the drawing layer's
// table (ApiHooks.h), so a library can put its own handler in front of it for the whole
// process, keep the previous one, and put it back at shutdown. The erase argument travels to
// the handler unchanged (a replacement may give values other than TRUE and FALSE a meaning of
// its own); the plain routine treats every non-zero value as TRUE.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase); // nil hwnd: every top-level window
namespace sys {
// The plain invalidation, what the slot holds at start: for handlers that must invalidate a
// window without going through any replacement again.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
} // namespace sys
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);       // the client area; nil hwnd: a DC over the screen's pixels
HDC GetWindowDC(HWND hwnd); // the whole window
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
int ReleaseDC(HWND hwnd, HDC dc);
constexpr DWORD DCX_WINDOW = 0x1, DCX_CACHE = 0x2, DCX_CLIPCHILDREN = 0x8, DCX_CLIPSIBLINGS = 0x10,
                DCX_PARENTCLIP = 0x20, DCX_EXCLUDERGN = 0x40, DCX_INTERSECTRGN = 0x80;

// Buffered painting: a 32-bit top-down off-screen buffer (B, G, R, A, all zero at first) over
// rect of target, in target's logical coordinates: drawing into *paintDC at a point lands where
// the same point of target is. EndBufferedPaint with update copies the buffer into target
// (SRCCOPY, alpha included) and frees it; BufferedPaintSetAlpha sets the alpha byte of every
// pixel of rect (nil: the whole buffer). Nil for an empty rectangle or a bad DC.
struct BP_PAINTPARAMS {
    DWORD cbSize = sizeof(BP_PAINTPARAMS);
    DWORD dwFlags = 0; // BPPF_*
    const RECT* prcExclude = nullptr;
    const void* pBlendFunction = nullptr;
};
struct PaintBufferObject;
using HPAINTBUFFER = PaintBufferObject*;
using BP_BUFFERFORMAT = int;
constexpr BP_BUFFERFORMAT BPBF_COMPATIBLEBITMAP = 0, BPBF_DIB = 1, BPBF_TOPDOWNDIB = 2, BPBF_TOPDOWNMONODIB = 3;
constexpr DWORD BPPF_ERASE = 0x1, BPPF_NOCLIP = 0x2, BPPF_NONCLIENT = 0x4;
HPAINTBUFFER BeginBufferedPaint(HDC target, const RECT* rect, BP_BUFFERFORMAT format, BP_PAINTPARAMS* params, HDC* paintDC);
BOOL EndBufferedPaint(HPAINTBUFFER buffer, BOOL update);
BOOL BufferedPaintSetAlpha(HPAINTBUFFER buffer, const RECT* rect, BYTE alpha);
// The buffer's pixels (top row first) and its width in pixels per row; nil for a bad handle.
uint32_t* GetBufferedPaintBits(HPAINTBUFFER buffer, int* rowPixels);

// [SECTION] geometry and state ------------------------------------------------------------------
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd); // TRUE when the window was visible before
BOOL IsWindowVisible(HWND hwnd);     // visible together with all its parents
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable); // TRUE when the window was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect); // (0, 0, width, height) of the client area
// The client area in the window's own coordinates (its left and top: where the client area lies
// from the window's corner), in one look at the window.
BOOL GetClientRectInWindow(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count); // MAKELONG(dx, dy)
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point); // client coordinates of parent
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);

// [SECTION] input -----------------------------------------------------------------------------
// A press over a disabled window (or one inside a disabled window) is not delivered; that window
// gets WM_SETCURSOR (its own handle, MAKELPARAM(HTERROR, the button-down message)) instead, so it
// can bring the window that keeps it disabled to the front.
HWND SetFocus(HWND hwnd); // the previous focus window
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd); // also a window of another process found by FindWindow
HWND GetForegroundWindow();
// The owned window of hwnd's owner chain that was active last (still there, visible and enabled),
// else hwnd itself; nil for a bad handle.
HWND GetLastActivePopup(HWND hwnd);
// While a popup (a menu level, a drop-down list) is open: the display's pointer belongs to the
// program, whose windows keep their input as usual (a capture lies above the grab); a press
// outside all of the program's windows goes nowhere, ends the grab and deactivates the
// application as a click on another program would (WM_ACTIVATE, WM_ACTIVATEAPP). Nil ends it.
// Answers the previous grab window.
HWND SetPopupGrab(HWND hwnd);
HWND GetPopupGrab();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
SHORT GetKeyState(int vk);      // as of the last key message this thread retrieved; bit 0: toggled
SHORT GetAsyncKeyState(int vk); // as the keyboard is now
BOOL GetKeyboardState(BYTE* keys256);
UINT GetDoubleClickTime();

// [SECTION] layered and shaped windows -----------------------------------------------------------
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
// dst moves the window, size resizes it; the pixels come from src at srcPoint (32-bit,
// premultiplied with ULW_ALPHA). Without src and size only the blend changes.
BOOL UpdateLayeredWindow(HWND hwnd, HDC dst, const POINT* dstPoint, const SIZE* size, HDC src,
                         const POINT* srcPoint, COLORREF key, const BLENDFUNCTION* blend, DWORD flags);
// A memory DC onto a 32-bit surface of width x height that a layered window (not one with
// attributes) owns, to draw its next image in place: handed to UpdateLayeredWindow as src from
// (0, 0) at the window's size, the image is shown without being copied, and the DC then draws
// into another surface of that size. What the surface holds at first is undefined (an older
// image or transparent black). One at a time per window; nil when it cannot be made. Release
// it with ReleaseLayeredSurfaceDC, also when the window is gone meanwhile.
HDC GetLayeredSurfaceDC(HWND hwnd, int width, int height);
BOOL ReleaseLayeredSurfaceDC(HWND hwnd, HDC dc);
// The region (window coordinates) belongs to the window afterwards; nil removes the shape.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN region); // the region type, ERROR without a region
// The box of the window's region (window coordinates) and its type: NULLREGION, SIMPLEREGION or
// COMPLEXREGION; ERROR (box untouched) when the window has no region.
int GetWindowRgnBox(HWND hwnd, RECT* box);
// Desktop composition: whether a compositing manager blends layered windows over what lies under
// them (the display backend answers; TRUE without one). 0 (S_OK), or a failure code for nil.
LONG DwmIsCompositionEnabled(BOOL* enabled);

// [SECTION] cursors, clipboard --------------------------------------------------------------------
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name); // the standard shapes: instance nil, IDC_*
HCURSOR LoadCursor(HINSTANCE instance, uintptr_t id);
HCURSOR SetCursor(HCURSOR cursor); // the previous cursor
HCURSOR GetCursor();
int CursorShapeOf(HCURSOR cursor); // the IDC_* number of a standard cursor, 0 for others

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Text in and out of the clipboard (CF_UNICODETEXT; CF_TEXT is offered along with it).
BOOL SetClipboardText(const std::u16string& text);
BOOL GetClipboardText(std::u16string& text);
// Binary formats: CF_DIB (a BITMAPINFOHEADER, its colour table, then the rows) and registered
// ones such as "PNG" (the file's bytes). Each call adds one format to what the clipboard holds
// (EmptyClipboard first starts a new content; a text set afterwards replaces all of it).
BOOL SetClipboardBytes(UINT format, const std::vector<uint8_t>& data);
BOOL GetClipboardBytes(UINT format, std::vector<uint8_t>& data);
// A format number for a name (0xC000 and up; the same name, in any case, gives the same
// number); 0 for an empty name. The name of a registered format, empty for others.
UINT RegisterClipboardFormatW(const std::u16string& name);
std::u16string GetClipboardFormatName(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT format); // the next format after format (0: the first), 0 at the end

// [SECTION] icons -----------------------------------------------------------------------------
// An icon: a mask bitmap (1: the screen shows through; a monochrome icon's mask is twice as high,
// the AND half above the XOR half) and, for colour icons, a colour bitmap (32-bit with straight
// alpha, or without alpha as the XOR image). The icon keeps copies of both.
struct ICONINFO {
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0, yHotspot = 0;
    HBITMAP hbmMask = nullptr;
    HBITMAP hbmColor = nullptr; // nil for monochrome icons
};
constexpr UINT DI_MASK = 1, DI_IMAGE = 2, DI_NORMAL = 3, DI_COMPAT = 4, DI_DEFAULTSIZE = 8;
HICON CreateIconIndirect(const ICONINFO* info);
// Copies of the icon's bitmaps, which the caller deletes.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
// A cursor's picture as an icon's: the hot spot and a 1-bit mask twice as high as wide, the AND
// half (1: the screen shows through) above the XOR half (1: inverted or white): of the picture the
// display shows the cursor with (a cursor theme's), else of the layer's own 32 x 32 shapes; the
// caller deletes the mask. FALSE for an unknown cursor. SM_CXCURSOR x SM_CYCURSOR is the size of
// the display's arrow picture, else 32 x 32.
BOOL GetIconInfo(HCURSOR cursor, ICONINFO* info);
BOOL DestroyIcon(HICON icon);
// Draws the icon scaled to cx x cy (0: its own size): with alpha blended, else through its mask
// (AND) and image (XOR).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker, UINT flags);
inline BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// [SECTION] monitors and DPI ------------------------------------------------------------------
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info); // MONITORINFOEXW also gets the name
inline BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) { return GetMonitorInfoW(monitor, info); }
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM param);
UINT GetDpiForWindow(HWND hwnd);
UINT GetDpiForSystem();
int GetSystemMetrics(int index);
BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT winIni); // SPI_GETWORKAREA
// The display mode a monitor runs at (device: the monitor's szDevice name, nil for the primary):
// its pixel size, which differs from the monitor's size when the system stretches the picture.
// Mode numbers: ENUM_CURRENT_SETTINGS, ENUM_REGISTRY_SETTINGS or 0 (the one mode); FALSE beyond.
struct DEVMODEW {
    WCHAR dmDeviceName[32] = {};
    WORD dmSize = sizeof(DEVMODEW);
    DWORD dmFields = 0;
    DWORD dmBitsPerPel = 0, dmPelsWidth = 0, dmPelsHeight = 0, dmDisplayFrequency = 0;
};
constexpr DWORD ENUM_CURRENT_SETTINGS = DWORD(-1), ENUM_REGISTRY_SETTINGS = DWORD(-2);
constexpr DWORD DM_BITSPERPEL = 0x40000, DM_PELSWIDTH = 0x80000, DM_PELSHEIGHT = 0x100000, DM_DISPLAYFREQUENCY = 0x400000;
BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD modeNum, DEVMODEW* mode);
// The process's DPI awareness as the process chose it: 0 unaware, 1 system aware, 2 per-monitor
// aware, 3 per-monitor aware version 2 (the layer never stretches a window, whatever it is).
BOOL IsProcessDPIAware();
BOOL SetProcessDPIAware(); // level 1
int GetProcessDpiAwarenessLevel();
void SetProcessDpiAwarenessLevel(int level); // 0..3; others are ignored
constexpr int PROCESS_DPI_UNAWARE = 0, PROCESS_SYSTEM_DPI_AWARE = 1, PROCESS_PER_MONITOR_DPI_AWARE = 2;
// The older query: PROCESS_* of the level (3 answers 2); 0 (S_OK), or E_INVALIDARG without value.
long GetProcessDpiAwareness(HANDLE process, int* value);

// [SECTION] input method --------------------------------------------------------------------
// A window's input context is the window itself; ImmAssociateContext(hwnd, nullptr) takes the
// input-method server away from it (password fields), the window's own context gives it back.
using HIMC = struct InputContext*;
struct COMPOSITIONFORM {
    DWORD dwStyle = 0;
    POINT ptCurrentPos{};
    RECT rcArea{};
};
constexpr DWORD CFS_RECT = 0x0001, CFS_POINT = 0x0002;
HIMC ImmGetContext(HWND hwnd);
BOOL ImmReleaseContext(HWND hwnd, HIMC himc);
HIMC ImmAssociateContext(HWND hwnd, HIMC himc); // the previous context
// GCS_RESULTSTR: the committed text of the WM_IME_COMPOSITION being handled, in bytes; a nil
// buffer (or size 0) asks for the size.
LONG ImmGetCompositionStringW(HIMC himc, DWORD index, void* buffer, DWORD bufferBytes);
// Where the method's window goes: below rcArea (CFS_RECT, the caret) or at ptCurrentPos, client
// coordinates of the context's window.
BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form);

// [SECTION] window scroll bars ---------------------------------------------------------------
// A window's horizontal and vertical scroll-bar state is a record kept with the window (nothing
// is drawn): editors report their range there and skinned bars copy it. A bar counts as present
// while the window has WS_HSCROLL / WS_VSCROLL; one whose range is smaller than its page reads
// as unavailable.
struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0, nMax = 0;
    UINT nPage = 0;
    int nPos = 0, nTrackPos = 0;
};
struct SCROLLBARINFO {
    DWORD cbSize = sizeof(SCROLLBARINFO);
    RECT rcScrollBar{};
    int dxyLineButton = 0, xyThumbTop = 0, xyThumbBottom = 0, reserved = 0;
    DWORD rgstate[6] = {};
};
// bar: SB_HORZ or SB_VERT. Set answers the new position; Get fails for a bar never set and for
// windows without the bar's style.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
BOOL GetScrollBarInfo(HWND hwnd, LONG objectId, SCROLLBARINFO* info); // OBJID_HSCROLL / OBJID_VSCROLL

} // namespace win
