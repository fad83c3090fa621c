// Drawing routines of the window layer's drawing set: FillRect, FrameRect, InvertRect,
// DrawFocusRect, DrawEdge and DrawFrameControl in the classic three-dimensional look, and the
// region fills.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>

namespace win {
using namespace gdi;

namespace {

// Turns logical rectangles and regions into device pixels painted with a brush or a system colour.
// The rectangle and region painters resolve the DC into a Target first, because coordinate
// mapping, brush lookup and Painter work from its dc and surface, and they answer 0 or FALSE when
// that fails. Edges are built from one-pixel strips that shrink a working rectangle ring by ring.
// Push buttons, check boxes, arrows and caption buttons start from such an edge, and their glyph
// goes on top. Region fills work on a shifted copy, so the caller's region keeps its place.
struct Target {
    Dc* dc = nullptr;
    SurfaceInfo s;
    bool Open(HDC h) { return (dc = LookupTarget(h, s)) != nullptr; }
};

// Device-space region of a logical rectangle (empty for an inverted one).
void FillDeviceRect(Target& t, const RECT& r, const Paint& paint)
{
    // The test is made on the logical values, so callers may pass strips that have collapsed to
    // nothing.
    if (r.right <= r.left || r.bottom <= r.top) return;
    Painter p(t.dc, t.s);
    p.Rect(t.dc->DevX(r.left), t.dc->DevY(r.top), t.dc->DevX(r.right), t.dc->DevY(r.bottom), paint);
}

// Takes a full rectangle, not two end points: the caller makes the strip one unit thick, and right
// and bottom are exclusive.
void Line(Target& t, int l, int tp, int r, int b, int colorIndex)
{
    FillDeviceRect(t, RECT{l, tp, r, b}, PaintForColor(GetSysColor(colorIndex), R2_COPYPEN));
}

} // namespace

int sys::FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Target t;
    // The target has to be open before the brush is resolved, since ResolveBrush works with t.dc.
    if (!t.Open(dc) || !rect) return 0;
    Brush* b = ResolveBrush(t.dc, brush);
    if (!b) return 0;
    // A null brush is a success that paints nothing, unlike a brush that cannot be resolved, which
    // answers 0.
    if (b->style == BS_NULL) return 1;
    FillDeviceRect(t, *rect, PaintForBrush(t.dc, b, R2_COPYPEN));
    return 1;
}

int sys::FrameRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    Target t;
    if (!t.Open(dc) || !rect) return 0;
    Brush* b = ResolveBrush(t.dc, brush);
    if (!b) return 0;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top || b->style == BS_NULL) return 1;
    const Paint paint = PaintForBrush(t.dc, b, R2_COPYPEN);
    // The top and bottom strips take the corners and the side strips run between them. For 0,0,6,6
    // these are rows 0 and 5 in full, then columns 0 and 5 on rows 1 to 4. With a height of 1 both
    // rows coincide and the side strips are inverted, so FillDeviceRect drops them.
    FillDeviceRect(t, RECT{r.left, r.top, r.right, r.top + 1}, paint);
    FillDeviceRect(t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, paint);
    FillDeviceRect(t, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, paint);
    FillDeviceRect(t, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, paint);
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect)
{
    if (!rect) return FALSE;
    // Unlike the fills above, an inverted rectangle is not filtered here; it reaches PatBlt as
    // negative extents.
    return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect)
{
    Target t;
    if (!t.Open(dc) || !rect) return FALSE;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top) return TRUE;
    // A dotted frame inverted into the colour bits (a 50 % pattern brush with PATINVERT).
    Painter p(t.dc, t.s);
    // XOR with white undoes itself, so a second call with the same rectangle and origin removes
    // the frame.
    Paint x = PaintForColor(0xFFFFFF, R2_XORPEN);
    const int l = t.dc->DevX(r.left), tp = t.dc->DevY(r.top), rr = t.dc->DevX(r.right), b = t.dc->DevY(r.bottom);
    for (int xx = l; xx < rr; ++xx) {
        // A dot falls where device x + y is even, so the pattern runs on around the corners. For
        // device 0,0,4,3 the dots are x = 0 and 2 on rows 0 and 2, and (3,1) on the right side.
        if (((xx + tp) & 1) == 0) p.Pixel(xx, tp, x);
        // A frame one row high has its top and bottom on the same row; drawing both would XOR each
        // dot twice and erase it.
        if (b - 1 > tp && ((xx + b - 1) & 1) == 0) p.Pixel(xx, b - 1, x);
    }
    // Starts below the top row and stops above the bottom one, because the corners are already
    // drawn and a second XOR would clear them.
    for (int yy = tp + 1; yy < b - 1; ++yy) {
        if (((l + yy) & 1) == 0) p.Pixel(l, yy, x);
        if (rr - 1 > l && ((rr - 1 + yy) & 1) == 0) p.Pixel(rr - 1, yy, x);
    }
    return TRUE;
}

// Draws up to two nested rings, outer then inner, and fills what is left if asked. All work is
// done on a copy; the caller's rectangle changes only with BF_ADJUST. For EDGE_RAISED with BF_RECT
// and BF_ADJUST, 0,0,6,6 comes back as 2,2,4,4.
BOOL sys::DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags)
{
    Target t;
    if (!t.Open(dc) || !rect) return FALSE;
    RECT r = *rect;
    // Colours of one border: (top-left, bottom-right) by edge bit.
    auto border = [&](UINT raised, UINT sunken, int raisedTL, int raisedBR, int sunkenTL, int sunkenBR) {
        int tl = -1, br = -1;
        // The raised bit wins when both bits of a ring are set; with neither, the ring is left out
        // and the rectangle does not shrink.
        if (edge & raised) {
            tl = raisedTL;
            br = raisedBR;
        } else if (edge & sunken) {
            tl = sunkenTL;
            br = sunkenBR;
        } else {
            return;
        }
        // BF_MONO is tested first and so overrides BF_FLAT; either one gives both halves of the
        // ring the same colour.
        if (flags & BF_MONO) tl = br = COLOR_WINDOWFRAME;
        else if (flags & BF_FLAT) tl = br = COLOR_BTNSHADOW;
        if (r.right <= r.left || r.bottom <= r.top) return;
        // The top and left strips stop one pixel short, and the bottom and right strips run the
        // full length. The top-right and bottom-left corners therefore belong to the bottom-right
        // colour.
        if (flags & BF_TOP) Line(t, r.left, r.top, r.right - 1, r.top + 1, tl);
        if (flags & BF_LEFT) Line(t, r.left, r.top, r.left + 1, r.bottom - 1, tl);
        if (flags & BF_BOTTOM) Line(t, r.left, r.bottom - 1, r.right, r.bottom, br);
        if (flags & BF_RIGHT) Line(t, r.right - 1, r.top, r.right, r.bottom, br);
        // Only the sides that were drawn move inward. The second ring and the middle fill rely on
        // this to start just inside the first ring.
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    };
    const bool soft = (flags & BF_SOFT) != 0;
    // The outer ring must come first, as each call shrinks r. BF_SOFT exchanges the top-left
    // colours between the two rings, for raised and sunken edges alike.
    border(BDR_RAISEDOUTER, BDR_SUNKENOUTER, soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW, soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW,
           COLOR_BTNHIGHLIGHT);
    border(BDR_RAISEDINNER, BDR_SUNKENINNER, soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW,
           COLOR_3DLIGHT);
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
        FillDeviceRect(t, r, PaintForColor(GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE), R2_COPYPEN));
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

// Picks the drawing by type and state and leaves the caller's rectangle unchanged. An empty
// rectangle answers TRUE before the type is looked at; an unknown type with a real area answers
// FALSE and draws nothing.
BOOL sys::DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state)
{
    Target t;
    if (!t.Open(dc) || !rect) return FALSE;
    RECT r = *rect;
    const int glyph = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT;
    Painter p(t.dc, t.s);
    const Paint ink = PaintForColor(GetSysColor(glyph), R2_COPYPEN);
    auto px = [&](int x, int y) { p.Pixel(t.dc->DevX(x), t.dc->DevY(y), ink); };
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return TRUE;

    // The push style is tested before the radio bits, and a DFC_BUTTON with neither falls through
    // to the check box. A checked push button looks the same as a pressed one.
    if (type == DFC_BUTTON && (state & DFCS_BUTTONPUSH)) {
        RECT e = r;
        sys::DrawEdge(dc, &e, (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED,
                      BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        return TRUE;
    }
    if (type == DFC_BUTTON && (state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) != 0) {
        // A round box: sunken ring, window-coloured inside, a dot when checked.
        const int s = std::min(w, h);
        const int l = r.left + (w - s) / 2, tp = r.top + (h - s) / 2;
        // Paints a filled circle, inset from the centred square; corner ellipses as large as the
        // box make the rounded rectangle a circle. Later discs cover earlier ones, so the order of
        // the calls matters: the second, one pixel smaller, leaves the first visible as a ring.
        auto disc = [&](int inset, int color) {
            pixman_region32_t rg;
            pixman_region32_init(&rg);
            ShapeToRegion(RoundRectShape(t.dc->DevX(l + inset), t.dc->DevY(tp + inset), t.dc->DevX(l + s - inset), t.dc->DevY(tp + s - inset),
                                         s - 2 * inset, s - 2 * inset),
                          &rg);
            p.Region(&rg, PaintForColor(GetSysColor(color), R2_COPYPEN));
            pixman_region32_fini(&rg);
        };
        disc(0, COLOR_BTNSHADOW);
        disc(1, (state & (DFCS_PUSHED | DFCS_INACTIVE)) ? COLOR_BTNFACE : COLOR_WINDOW);
        // The dot is about a third of the box: for s = 13 the inset is 6 - 2 = 4, leaving 5
        // pixels. Boxes under 8 pixels get no dot.
        if ((state & DFCS_CHECKED) && s >= 8) disc(s / 2 - std::max(1, s / 6), glyph);
        return TRUE;
    }
    if (type == DFC_BUTTON) {
        // A check box: sunken square, window-coloured, a check mark when checked.
        RECT e = r;
        // BF_ADJUST turns e into the inside of the border, so the fill and the mark below stay off
        // the edge.
        sys::DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        FillDeviceRect(t, e, PaintForColor(GetSysColor((state & (DFCS_PUSHED | DFCS_INACTIVE)) ? COLOR_BTNFACE : COLOR_WINDOW), R2_COPYPEN));
        if (state & DFCS_CHECKED) {
            const int cw = e.right - e.left, ch = e.bottom - e.top;
            const int x0 = e.left + cw / 5, ym = e.top + ch / 2;
            // The stroke goes down for a fifth of the width and then up for the rest, three pixels
            // thick. With an inside of 9 by 9, cw / 5 is 1, and the five columns are centred on
            // rows 4, 5, 4, 3, 2.
            for (int i = 0; i < cw * 3 / 5; ++i) {
                const int x = x0 + i;
                const int y = i < cw / 5 ? ym + i : ym + cw / 5 - (i - cw / 5);
                for (int k = 0; k < 3; ++k) px(x, y + k - 1);
            }
        }
        return TRUE;
    }
    if (type == DFC_SCROLL || type == DFC_CAPTION || type == DFC_MENU) {
        if (type != DFC_MENU) {
            RECT e = r;
            sys::DrawEdge(dc, &e, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        }
        const int kind = int(state & 0xFF);
        // A pressed control moves its glyph one pixel right and down.
        const int cx = r.left + w / 2 + ((state & DFCS_PUSHED) ? 1 : 0), cy = r.top + h / 2 + ((state & DFCS_PUSHED) ? 1 : 0);
        // The glyph size is a quarter of the shorter side, but at least 1: a 16 by 16 button gives
        // n = 4.
        const int n = std::max(1, std::min(w, h) / 4);
        if (type == DFC_SCROLL) {
            // Triangular arrows pointing up, down, left or right; the combo box button points down.
            for (int i = 0; i < n; ++i)
                for (int j = -i; j <= i; ++j) {
                    // Step i draws a line of 2i + 1 pixels starting at the tip. For n = 4 the up
                    // arrow has rows of 1, 3, 5 and 7 pixels from cy - 2 to cy + 1. Kinds not
                    // listed get the down arrow.
                    switch (kind) {
                    case DFCS_SCROLLUP: px(cx + j, cy - n / 2 + i); break;
                    case DFCS_SCROLLLEFT: px(cx - n / 2 + i, cy + j); break;
                    case DFCS_SCROLLRIGHT: px(cx + n / 2 - i, cy + j); break;
                    default: px(cx + j, cy + n / 2 - i); break;
                    }
                }
        } else if (type == DFC_CAPTION) {
            if (kind == DFCS_CAPTIONCLOSE) {
                for (int i = -n; i <= n; ++i) {
                    px(cx + i, cy + i);
                    px(cx + i, cy - i);
                    // Repeating both diagonals one pixel to the right makes the strokes two pixels
                    // wide.
                    px(cx + i + 1, cy + i);
                    px(cx + i + 1, cy - i);
                }
            } else if (kind == DFCS_CAPTIONMIN) {
                for (int i = -n; i <= n; ++i) {
                    px(cx + i, cy + n);
                    px(cx + i, cy + n - 1);
                }
            } else {
                // Every caption kind other than close and minimise gets this box, with its top row
                // doubled.
                for (int i = -n; i <= n; ++i) {
                    px(cx + i, cy - n);
                    px(cx + i, cy - n + 1);
                    px(cx + i, cy + n);
                    px(cx - n, cy + i);
                    px(cx + n, cy + i);
                }
            }
        } else {
            // Menu glyphs: a check mark or a bullet.
            for (int i = 0; i < n * 2; ++i) px(cx - n + i, cy + (i < n ? i / 2 : n / 2 - (i - n)));
        }
        return TRUE;
    }
    return FALSE;
}

// Region fills: regions are in device units of the logical origin (shifted like drawing).
namespace {
// Only DSTINVERT is told apart; any other rop paints with the brush. A null brush paints nothing
// and still answers TRUE.
BOOL PaintRegion(HDC dc, HRGN region, Brush* brush, DWORD rop)
{
    Target t;
    Region* r = Lookup<Region>(region, OBJ_REGION);
    if (!t.Open(dc) || !r) return FALSE;
    pixman_region32_t dev;
    pixman_region32_init(&dev);
    // The shift to the DC's offset is made on a copy, because translating r->rgn would move the
    // caller's region at each call.
    pixman_region32_copy(&dev, &r->rgn);
    pixman_region32_translate(&dev, t.dc->OffX(), t.dc->OffY());
    Painter p(t.dc, t.s);
    if (rop == DSTINVERT) p.Region(&dev, PaintForColor(0, R2_NOT));
    else if (brush && brush->style != BS_NULL) p.Region(&dev, PaintForBrush(t.dc, brush, R2_COPYPEN));
    pixman_region32_fini(&dev);
    return TRUE;
}
} // namespace

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    Dc* d = LookupDc(dc);
    Brush* b = ResolveBrush(d, brush);
    if (!b) return FALSE;
    return PaintRegion(dc, region, b, PATCOPY);
}

BOOL PaintRgn(HDC dc, HRGN region)
{
    Dc* d = LookupDc(dc);
    if (!d) return FALSE;
    // Handed to CurrentBrush as working space, so it has to live until PaintRegion has finished
    // with the result.
    Brush storage;
    return PaintRegion(dc, region, CurrentBrush(d, storage), PATCOPY);
}

BOOL InvertRgn(HDC dc, HRGN region) { return PaintRegion(dc, region, nullptr, DSTINVERT); }

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int w, int h)
{
    Region* r = Lookup<Region>(region, OBJ_REGION);
    if (!r || w <= 0 || h <= 0) return FALSE;
    // The frame is the region less its interior: the pixels at least (w, h) away from its edge.
    pixman_region32_t inner, moved;
    pixman_region32_init(&inner);
    pixman_region32_init(&moved);
    pixman_region32_copy(&inner, &r->rgn);
    const int shifts[4][2] = {{-w, 0}, {w, 0}, {0, -h}, {0, h}};
    // A pixel stays in the interior only if the pixels w to its left and right and h above and
    // below are in the region too. A 10 by 10 square with w = h = 1 keeps 8 by 8, so the frame has
    // 100 - 64 = 36 pixels.
    for (const auto& s : shifts) {
        pixman_region32_copy(&moved, &r->rgn);
        pixman_region32_translate(&moved, s[0], s[1]);
        pixman_region32_intersect(&inner, &inner, &moved);
    }
    HRGN frame = CreateRectRgn(0, 0, 0, 0);
    Region* f = Lookup<Region>(frame, OBJ_REGION);
    pixman_region32_subtract(&f->rgn, &r->rgn, &inner);
    pixman_region32_fini(&inner);
    pixman_region32_fini(&moved);
    // The frame is still in the region's own coordinates; PaintRegion adds the DC's offset, so it
    // must not be shifted here.
    const BOOL ok = FillRgn(dc, frame, brush);
    DeleteObject(frame);
    return ok;
}

} // namespace win
