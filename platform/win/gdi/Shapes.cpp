// Shapes and lines with the platform's geometry: outlines inside the box, right and bottom edges
// excluded, a null pen's fill one pixel smaller, lines without their last point, cosmetic pen
// styles with the platform's dash lengths, and pixels.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace win {
using namespace gdi;

namespace {

// Dash patterns of cosmetic pens, in pixels: on, off, on, off...
const std::vector<int>& DashPattern(UINT style)
{
    static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return solid;
    }
}

struct LineState {
    size_t dashIndex = 0;
    int dashLeft = 0;
};

// Everything one shape call needs: target, pen, brush, and the paints made from them.
struct ShapeContext {
    Dc* dc = nullptr;
    SurfaceInfo s;
    Pen penStorage;
    Brush brushStorage;
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    bool hasPen = false, hasBrush = false;
    int penWidth = 1;
    Paint penPaint, bkPaint, brushPaint;

    bool Open(HDC h)
    {
        dc = LookupTarget(h, s);
        if (!dc) return false;
        pen = CurrentPen(dc, penStorage);
        brush = CurrentBrush(dc, brushStorage);
        hasPen = pen && pen->Style() != PS_NULL;
        hasBrush = brush && brush->style != BS_NULL;
        penWidth = pen ? std::max(1, pen->width) : 1;
        if (pen) penPaint = PaintForColor(pen->color, dc->st.rop2);
        bkPaint = PaintForColor(dc->st.bkColor, dc->st.rop2);
        if (hasBrush) brushPaint = PaintForBrush(dc, brush, dc->st.rop2);
        return true;
    }

    bool Dashed() const { return hasPen && penWidth == 1 && pen->Style() >= PS_DASH && pen->Style() <= PS_DASHDOTDOT; }

    // Pen geometry: the box the outline's outer edge follows.
    void OuterBox(int64_t& l, int64_t& t, int64_t& r, int64_t& b) const
    {
        if (!hasPen || pen->Style() == PS_INSIDEFRAME || penWidth == 1) return;
        l -= (penWidth - 1) / 2;
        t -= (penWidth - 1) / 2;
        r += penWidth / 2;
        b += penWidth / 2;
    }

    // A point of a line with the pen's width and dash state; device units.
    void Plot(Painter& p, int x, int y, LineState& ls)
    {
        const std::vector<int>& dashes = DashPattern(pen->Style());
        bool on = true;
        if (!dashes.empty() && penWidth == 1) {
            if (ls.dashLeft <= 0) ls.dashLeft = dashes[ls.dashIndex];
            on = (ls.dashIndex % 2) == 0;
            if (--ls.dashLeft == 0) ls.dashIndex = (ls.dashIndex + 1) % dashes.size();
        }
        if (!on) {
            if (dc->st.bkMode == OPAQUE) p.Pixel(x, y, bkPaint);
            return;
        }
        if (penWidth == 1) {
            p.Pixel(x, y, penPaint);
            return;
        }
        // 64-bit: the square of a pen near INT_MAX wide still ends within int once cut.
        const int64_t h = (penWidth - 1) / 2, x0 = int64_t(x) - h, y0 = int64_t(y) - h;
        p.Rect(SaturateInt(x0), SaturateInt(y0), SaturateInt(x0 + penWidth), SaturateInt(y0 + penWidth), penPaint);
    }

    // Bresenham from (x0, y0) to (x1, y1), device units, without the last point. Only the steps
    // whose pen square can meet the clip extents are walked; the dash state still moves over the
    // steps before and after them, so a clipped line shows the same pixels as the whole one.
    void Line(Painter& p, int x0, int y0, int x1, int y1, LineState& ls)
    {
        const int64_t dx = std::abs(int64_t(x1) - x0), dy = std::abs(int64_t(y1) - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        const int64_t steps = std::max(dx, dy);
        const pixman_box32_t* clip = pixman_region32_extents(const_cast<pixman_region32_t*>(dc->Clip()));
        const int64_t w = penWidth;
        const StepRange range = VisibleSteps(x0, y0, sx, sy, dx, dy, clip->x1 - w, clip->y1 - w, clip->x2 + w, clip->y2 + w);
        if (range.end <= range.begin) {
            AdvanceDash(ls, steps);
            return;
        }
        AdvanceDash(ls, range.begin);
        // The state of the walk at step `begin`: the major axis has moved every step, the minor one
        // MinorSteps times; each x step takes dy from the error term, each y step adds dx.
        const int64_t minor = MinorSteps(range.begin, std::max(dx, dy), std::min(dx, dy));
        const int64_t xs = dx >= dy ? range.begin : minor, ys = dx >= dy ? minor : range.begin;
        int64_t err = dx - dy - xs * dy + ys * dx;
        int64_t x = x0 + sx * xs, y = y0 + sy * ys;
        for (int64_t k = range.begin; k < range.end; ++k) {
            Plot(p, int(x), int(y), ls);
            const int64_t e2 = 2 * err;
            if (e2 > -dy) {
                err -= dy;
                x += sx;
            }
            if (e2 < dx) {
                err += dx;
                y += sy;
            }
        }
        AdvanceDash(ls, steps - range.end);
    }

    // Moves the dash state over n points that are not drawn.
    void AdvanceDash(LineState& ls, int64_t n) const
    {
        const std::vector<int>& dashes = DashPattern(pen->Style());
        if (dashes.empty() || penWidth != 1 || n <= 0) return;
        int64_t period = 0, phase = 0;
        for (size_t i = 0; i < dashes.size(); ++i) {
            if (i < ls.dashIndex) phase += dashes[i];
            period += dashes[i];
        }
        if (ls.dashLeft > 0) phase += dashes[ls.dashIndex] - ls.dashLeft;
        phase = (phase + n) % period;
        size_t i = 0;
        while (phase >= dashes[i]) phase -= dashes[i++];
        ls.dashIndex = i;
        ls.dashLeft = int(dashes[i] - phase);
    }

    struct StepRange {
        int64_t begin = 0, end = 0;
    };

    // Steps along the minor axis after k steps of a walk of `major` steps that moves `minor`
    // pixels across: the walk above takes its minor step at step i exactly when this count grows.
    static int64_t MinorSteps(int64_t k, int64_t major, int64_t minor) { return major == 0 ? 0 : (2 * k * minor + major - 1) / (2 * major); }

    // The steps [begin, end) of the walk whose points lie in the box [bx0, bx1] x [by0, by1]. Both
    // coordinates move monotonically, so these steps are one run.
    static StepRange VisibleSteps(int x0, int y0, int sx, int sy, int64_t dx, int64_t dy, int64_t bx0, int64_t by0, int64_t bx1, int64_t by1)
    {
        const int64_t major = std::max(dx, dy), minor = std::min(dx, dy);
        const bool xMajor = dx >= dy;
        // Steps taken along an axis that lie within [lo, hi] of that axis, from start s in direction d.
        auto axisRange = [](int64_t s, int d, int64_t lo, int64_t hi, int64_t& from, int64_t& to) {
            from = d > 0 ? lo - s : s - hi;
            to = d > 0 ? hi - s : s - lo;
        };
        int64_t majFrom, majTo, minFrom, minTo;
        axisRange(xMajor ? x0 : y0, xMajor ? sx : sy, xMajor ? bx0 : by0, xMajor ? bx1 : by1, majFrom, majTo);
        axisRange(xMajor ? y0 : x0, xMajor ? sy : sx, xMajor ? by0 : bx0, xMajor ? by1 : bx1, minFrom, minTo);
        StepRange r;
        r.begin = std::max<int64_t>(0, majFrom);
        r.end = std::min<int64_t>(major, majTo + 1);
        if (r.end <= r.begin || minTo < 0 || minFrom > minor) return StepRange{};
        // First step whose minor count reaches minFrom, first step whose count passes minTo.
        auto firstReaching = [&](int64_t count) {
            int64_t lo = 0, hi = major;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (MinorSteps(mid, major, minor) >= count) hi = mid;
                else lo = mid + 1;
            }
            return lo;
        };
        r.begin = std::max(r.begin, firstReaching(minFrom));
        r.end = std::min(r.end, firstReaching(minTo + 1));
        return r;
    }
};

// The rows of the DC's clip: shapes build their regions only there, which bounds their size, so
// drawing sets no limit on the boxes.
struct Band {
    int64_t top, bottom;
};
Band ClipRows(Dc* dc)
{
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(dc->Clip()));
    return Band{e->y1, e->y2};
}

// Fill and outline of a rounded shape; ew/eh 0 makes a rectangle, the full box an ellipse.
BOOL RoundShape(HDC h, int left, int top, int right, int bottom, int ew, int eh, bool ellipse)
{
    ShapeContext c;
    if (!c.Open(h)) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Device coordinates are pinned, and everything derived from them is 64-bit, so pen widths and
    // corner sizes of any value stay in range.
    int64_t l = c.dc->DevX(left), r = c.dc->DevX(right), t = c.dc->DevY(top), b = c.dc->DevY(bottom);
    int64_t cw = ew, ch = eh;
    const Band band = ClipRows(c.dc);
    Painter p(c.dc, c.s);
    if (!c.hasPen) {
        if (c.hasBrush) {
            if (ellipse) {
                cw = r - 1 - l;
                ch = b - 1 - t;
            }
            pixman_region32_t fill;
            pixman_region32_init(&fill);
            ShapeToRegion(RoundRectShape(l, t, r - 1, b - 1, cw, ch), &fill, band.top, band.bottom, SIZE_MAX);
            p.Region(&fill, c.brushPaint);
            pixman_region32_fini(&fill);
        }
        return TRUE;
    }
    c.OuterBox(l, t, r, b);
    if (ellipse) {
        cw = r - l;
        ch = b - t;
    }
    const int64_t w = c.penWidth;
    pixman_region32_t outer, inner, ring;
    pixman_region32_init(&outer);
    pixman_region32_init(&inner);
    pixman_region32_init(&ring);
    ShapeToRegion(RoundRectShape(l, t, r, b, cw, ch), &outer, band.top, band.bottom, SIZE_MAX);
    if (r - l > 2 * w && b - t > 2 * w)
        ShapeToRegion(RoundRectShape(l + w, t + w, r - w, b - w, std::max<int64_t>(0, cw - 2 * w), std::max<int64_t>(0, ch - 2 * w)), &inner, band.top,
                      band.bottom, SIZE_MAX);
    pixman_region32_subtract(&ring, &outer, &inner);
    if (c.hasBrush) p.Region(&inner, c.brushPaint);
    if (c.Dashed() && cw == 0 && ch == 0) {
        // A one-pixel pen: the box lies within the pinned range, so its corners are ints.
        LineState ls;
        const POINT pts[5] = {{int(l), int(t)}, {int(r - 1), int(t)}, {int(r - 1), int(b - 1)}, {int(l), int(b - 1)}, {int(l), int(t)}};
        for (int i = 0; i < 4; ++i) c.Line(p, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, ls);
    } else {
        p.Region(&ring, c.penPaint);
    }
    pixman_region32_fini(&outer);
    pixman_region32_fini(&inner);
    pixman_region32_fini(&ring);
    return TRUE;
}

BOOL PolyShape(HDC h, const POINT* points, const int* counts, int polygons)
{
    ShapeContext c;
    if (!c.Open(h) || !points || !counts || polygons <= 0) return FALSE;
    int total = 0;
    for (int i = 0; i < polygons; ++i) {
        if (counts[i] < 2) return FALSE;
        total += counts[i];
    }
    std::vector<POINT> dev(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) dev[size_t(i)] = POINT{c.dc->DevX(points[i].x), c.dc->DevY(points[i].y)};
    Painter p(c.dc, c.s);
    if (c.hasBrush) {
        pixman_region32_t fill;
        pixman_region32_init(&fill);
        const Band band = ClipRows(c.dc);
        PolygonToRegion(dev.data(), counts, polygons, c.dc->st.polyFill, &fill, band.top, band.bottom, SIZE_MAX);
        p.Region(&fill, c.brushPaint);
        pixman_region32_fini(&fill);
    }
    if (c.hasPen) {
        const POINT* q = dev.data();
        for (int k = 0; k < polygons; ++k) {
            LineState ls;
            const int n = counts[k];
            for (int i = 0; i < n; ++i) c.Line(p, q[i].x, q[i].y, q[(i + 1) % n].x, q[(i + 1) % n].y, ls);
            q += n;
        }
    }
    return TRUE;
}

} // namespace

BOOL sys::Rectangle(HDC dc, int left, int top, int right, int bottom) { return RoundShape(dc, left, top, right, bottom, 0, 0, false); }
BOOL sys::Ellipse(HDC dc, int left, int top, int right, int bottom) { return RoundShape(dc, left, top, right, bottom, 0, 0, true); }
BOOL sys::RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height)
{
    return RoundShape(dc, left, top, right, bottom, width, height, false);
}

BOOL Polygon(HDC dc, const POINT* points, int count) { return PolyShape(dc, points, &count, 1); }
BOOL PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons) { return PolyShape(dc, points, counts, polygons); }

BOOL sys::Polyline(HDC dc, const POINT* points, int count)
{
    ShapeContext c;
    if (!c.Open(dc) || !points || count < 2) return FALSE;
    if (!c.hasPen) return TRUE;
    Painter p(c.dc, c.s);
    LineState ls;
    for (int i = 0; i + 1 < count; ++i)
        c.Line(p, c.dc->DevX(points[i].x), c.dc->DevY(points[i].y), c.dc->DevX(points[i + 1].x), c.dc->DevY(points[i + 1].y), ls);
    return TRUE;
}

BOOL sys::LineTo(HDC dc, int x, int y)
{
    ShapeContext c;
    if (!c.Open(dc)) {
        // A DC without a drawable surface still moves its position, as the platform does.
        Dc* d = LookupDc(dc);
        if (!d) return FALSE;
        d->st.position = POINT{x, y};
        return TRUE;
    }
    const POINT from = c.dc->st.position;
    c.dc->st.position = POINT{x, y};
    if (!c.hasPen) return TRUE;
    Painter p(c.dc, c.s);
    LineState ls;
    c.Line(p, c.dc->DevX(from.x), c.dc->DevY(from.y), c.dc->DevX(x), c.dc->DevY(y), ls);
    return TRUE;
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2)
{
    ShapeContext c;
    if (!c.Open(dc)) return FALSE;
    if (!c.hasBrush && !c.hasPen) return TRUE;
    // In device units (pinned): only the pixels of the clip's box are tested against the wedge.
    int64_t l = c.dc->DevX(left), r = c.dc->DevX(right), t = c.dc->DevY(top), b = c.dc->DevY(bottom);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const double cx = double(l + r) / 2.0, cy = double(t + b) / 2.0;
    // Counter-clockwise from the first radial to the second (y grows downwards).
    const double a1 = std::atan2(-(c.dc->DevY(yr1) - cy), c.dc->DevX(xr1) - cx), a2 = std::atan2(-(c.dc->DevY(yr2) - cy), c.dc->DevX(xr2) - cx);
    auto inWedge = [&](double px, double py) {
        double a = std::atan2(-(py - cy), px - cx) - a1, span = a2 - a1;
        const double tau = 2 * M_PI;
        while (a < 0) a += tau;
        while (span <= 0) span += tau;
        return a <= span;
    };
    const RoundRectShape shape(l, t, r, b, r - l, b - t);
    const pixman_box32_t* clip = pixman_region32_extents(const_cast<pixman_region32_t*>(c.dc->Clip()));
    Painter p(c.dc, c.s);
    const Paint& paint = c.hasBrush ? c.brushPaint : c.penPaint;
    for (int64_t y = std::max<int64_t>(t, clip->y1); y < std::min<int64_t>(b, clip->y2); ++y) {
        int64_t x0, x1;
        shape.Span(y, x0, x1);
        for (int64_t x = std::max<int64_t>(x0, clip->x1); x < std::min<int64_t>(x1, clip->x2); ++x)
            if (inWedge(double(x) + 0.5, double(y) + 0.5)) p.Pixel(int(x), int(y), paint);
    }
    return TRUE;
}

COLORREF sys::SetPixel(HDC dc, int x, int y, COLORREF color)
{
    SurfaceInfo s;
    Dc* d = LookupTarget(dc, s);
    if (!d) return CLR_INVALID;
    const int dx = d->DevX(x), dy = d->DevY(y);
    if (!pixman_region32_contains_point(const_cast<pixman_region32_t*>(d->Clip()), dx, dy, nullptr)) return CLR_INVALID;
    s.Pixels32(dy)[dx] = PixelOf(color);
    return color & 0x00FFFFFF;
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID; }

COLORREF GetPixel(HDC dc, int x, int y)
{
    Dc* d = LookupDc(dc);
    if (!d) return CLR_INVALID;
    const SurfaceInfo s = d->Surface();
    if (!s.scan0) return CLR_INVALID;
    const int dx = d->DevX(x), dy = d->DevY(y);
    if (!pixman_region32_contains_point(const_cast<pixman_region32_t*>(d->Clip()), dx, dy, nullptr)) return CLR_INVALID;
    uint32_t p = 0;
    FetchRow32(s.Row(dy), s.bitCount, d->st.bitmap ? d->st.bitmap->colors : nullptr, dx, 1, &p);
    return ColorOfPixel(p);
}

} // namespace win
