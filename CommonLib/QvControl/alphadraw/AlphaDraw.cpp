// Alpha targets, alpha repair, and the alpha-keeping replacements of fills, frames, edges, blits,
// pixels, shapes and lines; the entry-table installation.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"

#include "CommonLib/QvControl/alphadraw/AlphaPixels.h"
#include "CommonLib/QvControl/alphadraw/AlphaText.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qv {

using namespace win;
using namespace qv::alphadraw;

// [SECTION] areas ------------------------------------------------------------------------------
namespace alphadraw {

// The sums are made in 64 bits and clamped, so a rectangle at the edge of the int range can't wrap
// round: a left of INT32_MIN grown by 1 stays INT32_MIN.
RECT Grown(const RECT& r, int by)
{
    auto sat = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RECT{sat(int64_t(r.left) - by), sat(int64_t(r.top) - by), sat(int64_t(r.right) + by), sat(int64_t(r.bottom) + by)};
}

// Reads pts[0] unconditionally, so count must be at least 1; HookPolyline turns smaller counts
// away first. The right and bottom are the largest coordinates themselves, which a half-open
// rectangle leaves out; AlphaLine grows the result by at least 1 and so takes them in.
RECT Bounds(const POINT* pts, int count)
{
    RECT r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (int i = 1; i < count; ++i) {
        r.left = std::min(r.left, pts[i].x);
        r.top = std::min(r.top, pts[i].y);
        r.right = std::max(r.right, pts[i].x);
        r.bottom = std::max(r.bottom, pts[i].y);
    }
    return r;
}

DeviceArea AreaOf(HDC dc, const RECT& logical)
{
    DeviceArea a;
    // Every early return leaves a.r at zero, which Empty() reports.
    if (!GetDCSurface(dc, a.s) || a.s.bitCount != 32) return a;
    RECT clip;
    const int type = GetClipBox(dc, &clip);
    if (type != SIMPLEREGION && type != COMPLEXREGION) return a;
    // The clip box comes in logical units like the rectangle, so both go through one conversion to
    // device pixels before they are intersected with the surface.
    POINT p[4] = {{logical.left, logical.top}, {logical.right, logical.bottom}, {clip.left, clip.top}, {clip.right, clip.bottom}};
    LPtoDP(dc, p, 4);
    // Taking min and max of the first two points accepts swapped corners: with an identity
    // mapping, a left of 50 and a right of 20 give the span 20 to 50.
    a.r.left = std::max({0, std::min(p[0].x, p[1].x), p[2].x});
    a.r.top = std::max({0, std::min(p[0].y, p[1].y), p[2].y});
    a.r.right = std::min({a.s.width, std::max(p[0].x, p[1].x), p[3].x});
    a.r.bottom = std::min({a.s.height, std::max(p[0].y, p[1].y), p[3].y});
    // A missed intersection can leave right below left. Zeroing it keeps Width() and Height() from
    // going negative, as callers multiply them into buffer sizes.
    if (a.Empty()) a.r = RECT{};
    return a;
}

MarkedArea::MarkedArea(HDC dc, const RECT& logical) : m_area(AreaOf(dc, logical))
{
    const int w = m_area.Width();
    if (m_area.Empty()) {
        // With nothing to mark, Finish and Restore become no-ops. The caller's plain drawing call
        // still runs, just without alpha handling.
        m_done = true;
        return;
    }
    m_saved.resize(size_t(w) * m_area.Height());
    for (int y = 0; y < m_area.Height(); ++y) {
        uint32_t* row = m_area.Row(y);
        std::copy(row, row + w, &m_saved[size_t(y) * w]);
        // The forced alpha reveals drawing even in the colour already there: a saved 0x80102030 is
        // marked 0xFF102030, and plain drawing of that same colour writes 0x00102030, which
        // differs.
        for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
}

// Also run by the destructor: if the drawing throws before Finish, the marks are taken off again.
// After Finish, m_done makes it do nothing, so the blended result stays.
void MarkedArea::Restore()
{
    if (m_done) return;
    m_done = true;
    const int w = m_area.Width();
    for (int y = 0; y < m_area.Height(); ++y) std::copy_n(&m_saved[size_t(y) * w], w, m_area.Row(y));
}

} // namespace alphadraw

// [SECTION] alpha targets ---------------------------------------------------------------------
namespace {
std::atomic<TPictureAlphaTest> g_pictureTest{nullptr};
char g_anonymousOwner; // the owner of registrations made without one
// A null mark on a DC means "not registered", so an owner of null is replaced by the address of a
// static, which is never null.
void* OwnerKey(void* obj) { return obj ? obj : &g_anonymousOwner; }

// No source counts as 0 bits, which the callers treat like any source that isn't 32-bit.
int SourceBits(HDC src) { return src ? GetDeviceCaps(src, BITSPIXEL) : 0; }

// FillRect and FrameRect accept a system colour index plus one in place of a brush handle.
// COLOR_WINDOW is 5, so a handle value of 6 becomes GetSysColorBrush(5); GetObjectW could not read
// the bare number.
HBRUSH NumberedBrush(HBRUSH brush)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    return v >= 1 && v <= 31 ? GetSysColorBrush(int(v - 1)) : brush;
}

bool ReadBrush(HBRUSH brush, LOGBRUSH& lb) { return brush && GetObjectW(brush, sizeof lb, &lb) == int(sizeof lb); }

bool ReadPen(HDC dc, LOGPEN& lp)
{
    HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
    return pen && GetObjectW(pen, sizeof lp, &lp) == int(sizeof lp);
}

// False for an empty clip region as well as for an error, since in both cases no pixel can be
// drawn.
bool UsableClip(HDC dc)
{
    RECT clip;
    const int type = GetClipBox(dc, &clip);
    return type == SIMPLEREGION || type == COMPLEXREGION;
}

// Selects an object for the life of the scope.
struct Selected {
    HDC dc;
    HGDIOBJ old;
    HGDIOBJ made;
    Selected(HDC d, HGDIOBJ obj, bool owned) : dc(d), old(SelectObject(d, obj)), made(owned ? obj : nullptr) {}
    ~Selected()
    {
        // The old object goes back first, because GDI does not delete an object properly while it
        // is selected into a DC.
        SelectObject(dc, old);
        if (made) DeleteObject(made);
    }
};
} // namespace

void MakeDC32(HDC dc, void* obj)
{
    // The first registration wins: a second owner is ignored, and its RemoveDC32 won't match the
    // mark. No count is kept, so the first RemoveDC32 by the real owner ends the registration.
    if (!dc || GetDcMark(dc, DcMark::AlphaTarget)) return;
    SetDcMark(dc, DcMark::AlphaTarget, OwnerKey(obj));
}

void RemoveDC32(HDC dc, void* obj)
{
    // OwnerKey is never null, so an unmarked DC can't match here.
    if (dc && GetDcMark(dc, DcMark::AlphaTarget) == OwnerKey(obj)) SetDcMark(dc, DcMark::AlphaTarget, nullptr);
}

void SetPictureAlphaTest(TPictureAlphaTest test) { g_pictureTest = test; }

bool IsDib32Dc(HDC dc)
{
    if (!dc || GetObjectType(dc) != OBJ_MEMDC) return false;
    BITMAP bm;
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    // bmBits is set for a DIB section and null for a device-dependent bitmap, which is what tells
    // the two apart at 32 bits.
    return bitmap && GetObjectW(bitmap, sizeof bm, &bm) == int(sizeof bm) && bm.bmBitsPixel == 32 && bm.bmBits;
}

bool IsAlpha32Target(HDC dc)
{
    if (!dc) return false;
    if (GetDcMark(dc, DcMark::AlphaTarget)) return true;
    void* picture = GetDcMark(dc, DcMark::Picture);
    // Loaded once, so that the null check and the call use the same pointer even if another thread
    // sets a new test in between.
    const TPictureAlphaTest test = g_pictureTest.load();
    return picture && test && test(picture);
}

// [SECTION] alpha repair ----------------------------------------------------------------------
void RepairAlpha(HDC dc, int x, int y, int w, int h, bool forceOpaque, bool brushSelected)
{
    // Pass brushSelected only when the white brush is already in the DC; the operations below
    // depend on its pattern.
    HGDIOBJ old = brushSelected ? nullptr : SelectObject(dc, GetStockObject(WHITE_BRUSH));
    // The white brush has colour bits only: MERGECOPY clears the alpha byte, PATINVERT complements
    // the colour bits, DSTINVERT all 32 bits, so the colours end as they were.
    if (forceOpaque) sys::BitBlt(dc, x, y, w, h, dc, x, y, MERGECOPY);
    // Without forceOpaque, 0x00102030 becomes 0x00EFDFCF here and 0xFF102030 after DSTINVERT. An
    // alpha of 0x40 would end as 0xBF, so pixels that may hold any other alpha than 0 need
    // forceOpaque.
    PatBlt(dc, x, y, w, h, PATINVERT);
    PatBlt(dc, x, y, w, h, DSTINVERT);
    if (old) SelectObject(dc, old);
}

BOOL StretchBltAlpha(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop)
{
    // These cases need no repair: WHITENESS sets all 32 bits, a 32-bit DIB source brings its own
    // alpha, and a destination that is no alpha target is left plain unless rop is 0 and it is a
    // 32-bit DIB.
    if (rop == WHITENESS || (!IsAlpha32Target(dst) && (rop != 0 || !IsDib32Dc(dst))) || IsDib32Dc(src))
        return sys::StretchBlt(dst, x, y, w, h, src, xs, ys, ws, hs, rop == 0 ? SRCCOPY : rop);
    // Other raster operations combine the alpha bits too, so the result can't be predicted and is
    // forced to 255.
    if (rop != 0 && rop != SRCCOPY) {
        const BOOL ok = sys::StretchBlt(dst, x, y, w, h, src, xs, ys, ws, hs, rop);
        if (ok) RepairAlpha(dst, x, y, w, h, true);
        return ok;
    }
    const BOOL ok = sys::StretchBlt(dst, x, y, w, h, src, xs, ys, ws, hs, SRCCOPY);
    // A 32-bit source that is no DIB section may copy any alpha byte, so it is forced; from other
    // sources the written alpha is 0 and complementing it gives 255.
    if (ok) RepairAlpha(dst, x, y, w, h, SourceBits(src) == 32);
    return ok;
}

void DebugDrawDCToScreen(HDC dc, int x, int y)
{
    SurfaceInfo s;
    if (!dc || !GetDCSurface(dc, s)) return;
    HDC screen = GetDC(nullptr);
    if (!screen) return;
    sys::BitBlt(screen, x, y, s.width, s.height, dc, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
}

// [SECTION] fills -----------------------------------------------------------------------------
int AlphaFillRect(TFillRectProc fill, HDC dc, const RECT& rect, const LOGBRUSH& lb, HBRUSH brush)
{
    // Callers must sort out clNone first. Its value 0x1FFFFFFF has the high byte 31, so it would
    // pass as a translucent white here.
    const COLORREF c = lb.lbColor;
    const bool solidOrHatch = lb.lbStyle == BS_SOLID || lb.lbStyle == BS_HATCHED;
    if (solidOrHatch && IsTranslucent(c)) {
        // A hatch is filled solid at the colour's alpha.
        HBRUSH solid = CreateSolidBrush(c & 0xFFFFFF);
        MarkedArea area(dc, rect);
        fill(dc, &rect, solid);
        // For colour 0x800000FF the brush is plain red and the alpha 128; over a fully transparent
        // pixel this leaves the premultiplied 0x80800000.
        area.FinishBlend(c >> 24);
        DeleteObject(solid);
        return 1;
    }
    // WHITENESS sets the alpha bits along with the colour, so opaque white takes one blit and no
    // marking.
    if (lb.lbStyle == BS_SOLID && (c & 0xFFFFFF) == 0xFFFFFF)
        return sys::BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, 0, 0, WHITENESS);
    // BLACKNESS zeroes all 32 bits, so a null brush clears the rectangle to full transparency.
    if (lb.lbStyle == BS_NULL)
        return sys::BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, 0, 0, BLACKNESS);
    MarkedArea area(dc, rect);
    const int result = fill(dc, &rect, brush);
    // A solid or hatched colour that gets this far has a high byte of 0 or 255, and both mean
    // opaque.
    area.FinishBlend(solidOrHatch ? 255 : ColorAlphaByte(c));
    return result;
}

int FillRectAlpha(HDC dc, const RECT& rect, HBRUSH brush, const vcl::TColor* pColor)
{
    brush = NumberedBrush(brush);
    if (!brush && !pColor) return 0;
    LOGBRUSH lb;
    if (brush && !ReadBrush(brush, lb)) return 0;
    if (pColor) lb.lbColor = COLORREF(uint32_t(SkinColorToRGB(*pColor)));
    if (lb.lbColor == kColorNone) return 1;
    // Built from the brush's own description, so a hatch keeps its style and takes the new colour.
    HBRUSH made = pColor ? CreateBrushIndirect(&lb) : nullptr;
    const int result = AlphaFillRect(&sys::FillRect, dc, rect, lb, made ? made : brush);
    if (made) DeleteObject(made);
    return result;
}

namespace {
int HookFillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    // The sys:: routine is called directly, since this function is itself the table's entry for
    // FillRect.
    if (!rect || !IsAlpha32Target(dc)) return sys::FillRect(dc, rect, brush);
    brush = NumberedBrush(brush);
    LOGBRUSH lb;
    if (!ReadBrush(brush, lb)) return 0;
    if (lb.lbColor == kColorNone) return 1;
    return AlphaFillRect(&sys::FillRect, dc, *rect, lb, brush);
}

int HookFrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (!rect || !IsAlpha32Target(dc)) return sys::FrameRect(dc, rect, brush);
    brush = NumberedBrush(brush);
    LOGBRUSH lb;
    if (!ReadBrush(brush, lb)) return 0;
    if (lb.lbColor == kColorNone) return 1; // no colour: no frame
    MarkedArea area(dc, *rect);
    const int result = sys::FrameRect(dc, rect, brush);
    area.FinishBlend(ColorAlphaByte(lb.lbColor));
    return result;
}

BOOL HookDrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags)
{
    if (!rect || !IsAlpha32Target(dc)) return sys::DrawEdge(dc, rect, edge, flags);
    // Marked before the call, because DrawEdge may shrink *rect when the flags ask for adjustment.
    MarkedArea area(dc, *rect);
    const BOOL ok = sys::DrawEdge(dc, rect, edge, flags);
    area.FinishBlend(255);
    return ok;
}

BOOL HookDrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state)
{
    if (!rect || !IsAlpha32Target(dc)) return sys::DrawFrameControl(dc, rect, type, state);
    if (type == DFC_BUTTON && (state & DFCS_BUTTONRADIO)) {
        // Only the round button's own pixels become opaque.
        MarkedArea area(dc, *rect);
        const BOOL ok = sys::DrawFrameControl(dc, rect, type, state);
        area.FinishBlend(255);
        return ok;
    }
    // Copied because the plain routine may change *rect, while the repair has to cover the
    // original area.
    const RECT r = *rect;
    const BOOL ok = sys::DrawFrameControl(dc, rect, type, state);
    if (ok) RepairAlpha(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    return ok;
}

// [SECTION] blits and pixels
BOOL HookBitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop)
{
    if (rop == WHITENESS || !IsAlpha32Target(dst) || IsDib32Dc(src)) return sys::BitBlt(dst, x, y, cx, cy, src, x1, y1, rop);
    // A plain BLACKNESS would leave alpha 0. Filling with white gives 0x00FFFFFF, and inverting
    // all bits turns that into 0xFF000000, opaque black.
    if (rop == BLACKNESS) {
        const RECT r{x, y, x + cx, y + cy};
        sys::FillRect(dst, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
        return PatBlt(dst, x, y, cx, cy, DSTINVERT);
    }
    const BOOL ok = sys::BitBlt(dst, x, y, cx, cy, src, x1, y1, rop);
    if (ok) RepairAlpha(dst, x, y, cx, cy, rop != SRCCOPY || SourceBits(src) == 32);
    return ok;
}

COLORREF HookSetPixel(HDC dc, int x, int y, COLORREF color)
{
    if (!IsAlpha32Target(dc)) return sys::SetPixel(dc, x, y, color);
    const COLORREF result = sys::SetPixel(dc, x, y, color);
    // A failed call, such as for a point outside the clip, must not touch the surface below.
    if (result == CLR_INVALID) return CLR_INVALID;
    POINT p{x, y};
    LPtoDP(dc, &p, 1);
    SurfaceInfo s;
    // The pixel is written directly into the surface, past GDI's own clipping, so the device point
    // is checked against its bounds.
    if (GetDCSurface(dc, s) && s.bitCount == 32 && p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height)
        s.Pixels32(p.y)[p.x] |= 0xFF000000u;
    return result;
}

// [SECTION] shapes and lines
// The current pen with another colour, the same style and width.
HPEN PenOfColor(const LOGPEN& lp, COLORREF color)
{
    LOGPEN p = lp;
    p.lopnColor = color;
    return CreatePenIndirect(&p);
}

// Sorts the current pen and brush into cases, from punching holes to two separate alphas, and runs
// draw() at most once. The order of the tests matters: later cases rely on earlier ones having
// returned.
template<class Draw> BOOL AlphaShape(HDC dc, const RECT& box, Draw draw)
{
    if (!UsableClip(dc)) return FALSE;
    LOGPEN lp;
    LOGBRUSH lb;
    HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
    if (!ReadPen(dc, lp) || !ReadBrush(HBRUSH(brush), lb)) return FALSE;
    const int rop2 = GetROP2(dc);
    const bool penNone = lp.lopnColor == kColorNone, brushNone = lb.lbColor == kColorNone;
    // A clNone pen counts as absent here only under R2_COPYPEN; for other modes that is added
    // after the punching case. So clNone for both pen and brush punches a hole when copying and
    // draws nothing otherwise.
    bool penNull = (lp.lopnStyle & PS_STYLE_MASK) == PS_NULL || (penNone && rop2 == R2_COPYPEN);
    bool brushNull = lb.lbStyle == BS_NULL;
    // An outline straddles the edge of the box, so the area grows by the pen width, and by 1 for a
    // pen of width 0.
    const RECT area = Grown(box, std::max(1, int(lp.lopnWidth.x)));

    if (penNull && !brushNull && brushNone) {
        // No pen and a brush without colour: the shape punches fully transparent pixels.
        LOGBRUSH zero = lb;
        zero.lbColor = 0;
        Selected b(dc, CreateBrushIndirect(&zero), true);
        // A real null pen stays null, while a clNone pen becomes a black one of the same shape, so
        // its outline is punched as well. The stock pen is passed as not owned, so it isn't
        // deleted.
        Selected p(dc, (lp.lopnStyle & PS_STYLE_MASK) == PS_NULL ? GetStockObject(NULL_PEN) : PenOfColor(lp, 0),
                   (lp.lopnStyle & PS_STYLE_MASK) != PS_NULL);
        MarkedArea marked(dc, area);
        const BOOL ok = draw();
        marked.Finish([](uint32_t, uint32_t) { return 0u; });
        return ok;
    }
    if (rop2 != R2_COPYPEN) {
        brushNull = brushNull || brushNone;
        penNull = penNull || penNone;
    }
    if (rop2 == R2_NOP || (brushNull && penNull)) return TRUE;

    if (rop2 != R2_COPYPEN || !(brushNull || lb.lbStyle == BS_SOLID || lb.lbStyle == BS_HATCHED)) {
        // Other mix modes and pattern brushes: whatever changed becomes opaque.
        MarkedArea marked(dc, area);
        const BOOL ok = draw();
        marked.FinishBlend(255);
        return ok;
    }
    const uint32_t penA = penNull ? 0 : ColorAlphaByte(lp.lopnColor);
    const uint32_t brushA = brushNull ? 0 : brushNone ? 0 : ColorAlphaByte(lb.lbColor);
    // ColorAlphaByte never gives 0, so this means a clNone brush; the pen is visible, as the case
    // without one returned above.
    if (!brushNull && brushA == 0) {
        // A colourless fill under a visible outline: only the outline is drawn.
        Selected b(dc, GetStockObject(NULL_BRUSH), false);
        MarkedArea marked(dc, area);
        const BOOL ok = draw();
        marked.FinishBlend(penA);
        return ok;
    }
    // One alpha serves all drawn pixels, so outline and fill needn't be told apart.
    if (penNull || brushNull || penA == brushA) {
        MarkedArea marked(dc, area);
        const BOOL ok = draw();
        marked.FinishBlend(brushNull ? penA : brushA);
        return ok;
    }
    // Outline and fill at different alphas: the outline is drawn in a marker colour that neither
    // the fill nor the hatch background has, then given the pen's colour and alpha.
    const COLORREF fillRgb = lb.lbColor & 0xFFFFFF, bkRgb = GetBkColor(dc) & 0xFFFFFF;
    // Only two colours have to be avoided, so the loop ends after two steps at most. With a fill
    // of 0x010203 the marker becomes 0x020304.
    COLORREF marker = 0x010203;
    while (marker == fillRgb || marker == bkRgb) marker += 0x010101;
    // A COLORREF holds red in its low byte, a surface pixel holds blue there, so the ends are
    // swapped: 0x010203 becomes 0x030201.
    const uint32_t markerPixel = ((marker & 0xFF) << 16) | (marker & 0xFF00) | ((marker >> 16) & 0xFF);
    const COLORREF penRgb = lp.lopnColor & 0xFFFFFF;
    const uint32_t penPixel = ((penRgb & 0xFF) << 16) | (penRgb & 0xFF00) | ((penRgb >> 16) & 0xFF);
    Selected p(dc, PenOfColor(lp, marker), true);
    MarkedArea marked(dc, area);
    const BOOL ok = draw();
    marked.Finish([&](uint32_t drawn, uint32_t under) {
        return (drawn & 0xFFFFFF) == markerPixel ? BlendOver(penPixel, penA, under) : BlendOver(drawn, brushA, under);
    });
    return ok;
}

BOOL HookRectangle(HDC dc, int l, int t, int r, int b)
{
    if (!IsAlpha32Target(dc)) return sys::Rectangle(dc, l, t, r, b);
    return AlphaShape(dc, RECT{l, t, r, b}, [&] { return sys::Rectangle(dc, l, t, r, b); });
}
BOOL HookEllipse(HDC dc, int l, int t, int r, int b)
{
    if (!IsAlpha32Target(dc)) return sys::Ellipse(dc, l, t, r, b);
    return AlphaShape(dc, RECT{l, t, r, b}, [&] { return sys::Ellipse(dc, l, t, r, b); });
}
BOOL HookRoundRect(HDC dc, int l, int t, int r, int b, int w, int h)
{
    if (!IsAlpha32Target(dc)) return sys::RoundRect(dc, l, t, r, b, w, h);
    return AlphaShape(dc, RECT{l, t, r, b}, [&] { return sys::RoundRect(dc, l, t, r, b, w, h); });
}

// Lines: a pen of clNone draws nothing (LineTo still moves to its end point).
template<class Draw> BOOL AlphaLine(HDC dc, const RECT& box, Draw draw, const POINT* moveTo)
{
    RECT clip;
    const int type = GetClipBox(dc, &clip);
    LOGPEN lp;
    // An empty clip is let through, unlike in AlphaShape, so that LineTo still moves the current
    // position when nothing is visible.
    if ((type != SIMPLEREGION && type != COMPLEXREGION && type != NULLREGION) || !ReadPen(dc, lp)) return FALSE;
    const int rop2 = GetROP2(dc);
    if (rop2 == R2_NOP) return TRUE;
    if (lp.lopnColor == kColorNone) {
        // Null for Polyline, which neither uses nor moves the current position.
        if (moveTo) MoveToEx(dc, moveTo->x, moveTo->y, nullptr);
        return TRUE;
    }
    MarkedArea marked(dc, Grown(box, std::max(1, int(lp.lopnWidth.x))));
    const BOOL ok = draw();
    marked.FinishBlend(rop2 == R2_COPYPEN ? ColorAlphaByte(lp.lopnColor) : 255);
    return ok;
}

BOOL HookLineTo(HDC dc, int x, int y)
{
    if (!IsAlpha32Target(dc)) return sys::LineTo(dc, x, y);
    POINT pts[2];
    // Read before drawing, because LineTo moves the position to its end point.
    GetCurrentPositionEx(dc, &pts[0]);
    pts[1] = POINT{x, y};
    return AlphaLine(dc, Bounds(pts, 2), [&] { return sys::LineTo(dc, x, y); }, &pts[1]);
}

BOOL HookPolyline(HDC dc, const POINT* points, int count)
{
    if (!IsAlpha32Target(dc) || !points || count <= 0) return sys::Polyline(dc, points, count);
    return AlphaLine(dc, Bounds(points, count), [&] { return sys::Polyline(dc, points, count); }, nullptr);
}

// [SECTION] the entry table
struct Hook {
    const char* module;
    const char* name;
    void* replacement;
    // Meaningful only while installed is true.
    void* saved = nullptr;
    bool installed = false;
};
// The pointers lose their types here, so each replacement must match the signature of the routine
// it stands in for.
Hook g_hooks[] = {
    {"user32.dll", "FillRect", reinterpret_cast<void*>(&HookFillRect)},
    {"user32.dll", "FrameRect", reinterpret_cast<void*>(&HookFrameRect)},
    {"user32.dll", "DrawEdge", reinterpret_cast<void*>(&HookDrawEdge)},
    {"user32.dll", "DrawFrameControl", reinterpret_cast<void*>(&HookDrawFrameControl)},
    {"user32.dll", "DrawTextW", reinterpret_cast<void*>(&alphadraw::HookDrawTextW)},
    {"user32.dll", "DrawTextExW", reinterpret_cast<void*>(&alphadraw::HookDrawTextExW)},
    {"gdi32.dll", "StretchBlt", reinterpret_cast<void*>(&StretchBltAlpha)},
    {"gdi32.dll", "SetPixel", reinterpret_cast<void*>(&HookSetPixel)},
    {"gdi32.dll", "BitBlt", reinterpret_cast<void*>(&HookBitBlt)},
    {"gdi32.dll", "Rectangle", reinterpret_cast<void*>(&HookRectangle)},
    {"gdi32.dll", "LineTo", reinterpret_cast<void*>(&HookLineTo)},
    {"gdi32.dll", "Polyline", reinterpret_cast<void*>(&HookPolyline)},
    {"gdi32.dll", "Ellipse", reinterpret_cast<void*>(&HookEllipse)},
    {"gdi32.dll", "RoundRect", reinterpret_cast<void*>(&HookRoundRect)},
    {"gdi32.dll", "TextOutW", reinterpret_cast<void*>(&alphadraw::HookTextOutW)},
    {"gdi32.dll", "ExtTextOutW", reinterpret_cast<void*>(&alphadraw::HookExtTextOutW)},
};
// Guards g_hooks and the table writes of both InstallApiHooks and PatchImportTable.
std::mutex g_hooksMutex;
} // namespace

int PatchImportTable(intptr_t, std::string_view dllName, int count, const char* const* names, void** const* oldProcs,
                     void* const* newProcs)
{
    if (!names || !newProcs) return 0;
    std::lock_guard lock(g_hooksMutex);
    int replaced = 0;
    for (int i = 0; i < count; ++i) {
        if (!names[i] || !newProcs[i]) continue;
        void** slot = FindApiEntry(dllName, names[i]);
        if (!slot) continue;
        // Stored before the slot is overwritten. For skipped names *oldProcs[i] keeps what it
        // held, so callers should set it beforehand.
        if (oldProcs && oldProcs[i]) *oldProcs[i] = *slot;
        *slot = newProcs[i];
        ++replaced;
    }
    return replaced;
}

void InstallApiHooks()
{
    std::lock_guard lock(g_hooksMutex);
    for (Hook& h : g_hooks) {
        // Without this check a second call would save our own replacement as the previous entry,
        // and removal could no longer bring the earlier one back.
        if (h.installed) continue;
        void** slot = FindApiEntry(h.module, h.name);
        // A name the table lacks stays uninstalled and is tried again by the next call.
        if (!slot) continue;
        h.saved = *slot;
        *slot = h.replacement;
        h.installed = true;
    }
}

void RemoveApiHooks()
{
    std::lock_guard lock(g_hooksMutex);
    for (auto it = std::rbegin(g_hooks); it != std::rend(g_hooks); ++it) {
        if (!it->installed) continue;
        void** slot = FindApiEntry(it->module, it->name);
        // A later hook of someone else in front of ours stays; ours is then left in its chain.
        if (slot && *slot == it->replacement) *slot = it->saved;
        it->installed = false;
        // Dropping the saved entry is possible even when ours stays in a chain, because the
        // replacements call sys:: and not this pointer.
        it->saved = nullptr;
    }
}

bool ApiHooksInstalled()
{
    std::lock_guard lock(g_hooksMutex);
    // True as soon as one entry is installed, even if others weren't found.
    return std::any_of(std::begin(g_hooks), std::end(g_hooks), [](const Hook& h) { return h.installed; });
}

} // namespace qv
