// The table of replaceable drawing entries and the public routines that call through it.

#include "platform/win/gdi/ApiHooks.h"

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace win {

namespace {
// Each pointer starts at the plain routine, and the public function of the same name calls
// whatever it holds. These are constant initialisers, so drawing works even from other files'
// static constructors.
FillRectProc g_FillRect = &sys::FillRect;
FrameRectProc g_FrameRect = &sys::FrameRect;
DrawEdgeProc g_DrawEdge = &sys::DrawEdge;
DrawFrameControlProc g_DrawFrameControl = &sys::DrawFrameControl;
DrawTextWProc g_DrawTextW = &sys::DrawTextW;
DrawTextExWProc g_DrawTextExW = &sys::DrawTextExW;
StretchBltProc g_StretchBlt = &sys::StretchBlt;
SetPixelProc g_SetPixel = &sys::SetPixel;
BitBltProc g_BitBlt = &sys::BitBlt;
RectangleProc g_Rectangle = &sys::Rectangle;
LineToProc g_LineTo = &sys::LineTo;
PolylineProc g_Polyline = &sys::Polyline;
EllipseProc g_Ellipse = &sys::Ellipse;
RoundRectProc g_RoundRect = &sys::RoundRect;
TextOutWProc g_TextOutW = &sys::TextOutW;
ExtTextOutWProc g_ExtTextOutW = &sys::ExtTextOutW;

// One row of the table. Both names are stored in lower case, as lookups compare them exactly after
// lowering their own arguments. The slot is borrowed: it must stay valid as long as the table can
// hand it out.
struct Entry {
    std::string module, name;
    void** slot;
};

std::string Lower(std::string_view s)
{
    std::string out(s);
    // tolower is undefined for negative values, which a plain char above 127 may have; hence the
    // cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Drops the signature so that all entries fit one table. Nothing checks it afterwards: whoever
// writes to a slot must store a function with exactly that entry's signature and calling
// convention.
template<class P> void** SlotOf(P& p) { return reinterpret_cast<void**>(&p); }

// Guards the list of entries only. Calls through a slot and writes to it take no lock.
std::mutex g_entriesMutex;
// Built on first use, so a registration made during another file's static initialisation finds the
// built-in entries in place. Callers hold the mutex while they use the reference.
std::vector<Entry>& Entries()
{
    static std::vector<Entry> entries = {
        {"user32.dll", "fillrect", SlotOf(g_FillRect)},
        {"user32.dll", "framerect", SlotOf(g_FrameRect)},
        {"user32.dll", "drawedge", SlotOf(g_DrawEdge)},
        {"user32.dll", "drawframecontrol", SlotOf(g_DrawFrameControl)},
        {"user32.dll", "drawtextw", SlotOf(g_DrawTextW)},
        {"user32.dll", "drawtextexw", SlotOf(g_DrawTextExW)},
        {"gdi32.dll", "stretchblt", SlotOf(g_StretchBlt)},
        {"gdi32.dll", "setpixel", SlotOf(g_SetPixel)},
        {"gdi32.dll", "bitblt", SlotOf(g_BitBlt)},
        {"gdi32.dll", "rectangle", SlotOf(g_Rectangle)},
        {"gdi32.dll", "lineto", SlotOf(g_LineTo)},
        {"gdi32.dll", "polyline", SlotOf(g_Polyline)},
        {"gdi32.dll", "ellipse", SlotOf(g_Ellipse)},
        {"gdi32.dll", "roundrect", SlotOf(g_RoundRect)},
        {"gdi32.dll", "textoutw", SlotOf(g_TextOutW)},
        {"gdi32.dll", "exttextoutw", SlotOf(g_ExtTextOutW)},
    };
    return entries;
}
} // namespace

// The result points at the routine's own pointer variable, not into the vector, so it stays valid
// when later registrations make the vector grow.
void** FindApiEntry(std::string_view module, std::string_view name)
{
    const std::string m = Lower(module), n = Lower(name);
    std::lock_guard lock(g_entriesMutex);
    for (const Entry& e : Entries())
        if (e.module == m && e.name == n) return e.slot;
    return nullptr;
}

// Refuses a null slot and a name already present: "GDI32.dll" with "BITBLT" gives false, because
// it lowers to a built-in entry. A registered slot therefore never hides an existing one.
bool RegisterApiEntry(std::string_view module, std::string_view name, void** slot)
{
    // FindApiEntry locks the same non-recursive mutex, so this check has to come before the lock
    // below; calling it with the lock held would deadlock.
    if (!slot || FindApiEntry(module, name)) return false;
    std::lock_guard lock(g_entriesMutex);
    Entries().push_back(Entry{Lower(module), Lower(name), slot});
    return true;
}

// The public routines read their slot at every call, so a replacement takes effect from the next
// call and so does its removal. A replacement that wants the plain drawing must call the sys
// routine or the saved pointer; calling these would lead back into itself.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) { return g_FillRect(dc, rect, brush); }
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) { return g_FrameRect(dc, rect, brush); }
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) { return g_DrawEdge(dc, rect, edge, flags); }
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) { return g_DrawFrameControl(dc, rect, type, state); }
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) { return g_DrawTextW(dc, text, count, rect, format); }
int DrawTextExW(HDC dc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params)
{
    return g_DrawTextExW(dc, text, count, rect, format, params);
}
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop)
{
    return g_StretchBlt(dst, x, y, w, h, src, xSrc, ySrc, wSrc, hSrc, rop);
}
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) { return g_SetPixel(dc, x, y, color); }
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) { return g_BitBlt(dst, x, y, cx, cy, src, x1, y1, rop); }
BOOL Rectangle(HDC dc, int l, int t, int r, int b) { return g_Rectangle(dc, l, t, r, b); }
BOOL LineTo(HDC dc, int x, int y) { return g_LineTo(dc, x, y); }
BOOL Polyline(HDC dc, const POINT* points, int count) { return g_Polyline(dc, points, count); }
BOOL Ellipse(HDC dc, int l, int t, int r, int b) { return g_Ellipse(dc, l, t, r, b); }
BOOL RoundRect(HDC dc, int l, int t, int r, int b, int w, int h) { return g_RoundRect(dc, l, t, r, b, w, h); }
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) { return g_TextOutW(dc, x, y, text, count); }
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx)
{
    return g_ExtTextOutW(dc, x, y, options, rect, text, count, dx);
}

} // namespace win
