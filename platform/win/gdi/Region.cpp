// Regions on pixman: rectangles, rounded rectangles, ellipses and polygons rasterised at pixel
// centres, set operations, offsets, hit tests and the region data of window shapes.

#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace win::gdi {

int RegionType(const pixman_region32_t* r)
{
    const int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(r));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void SetRect(pixman_region32_t* r, int l, int t, int rr, int b)
{
    if (l > rr) std::swap(l, rr);
    if (t > b) std::swap(t, b);
    pixman_region32_fini(r);
    if (l == rr || t == b) pixman_region32_init(r);
    else pixman_region32_init_rect(r, l, t, unsigned(rr - l), unsigned(b - t));
}

SpanList RoundRectSpans(int l, int t, int r, int b, int ew, int eh)
{
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    SpanList s;
    s.top = t;
    const int w = r - l, h = b - t;
    ew = std::clamp(std::abs(ew), 0, w);
    eh = std::clamp(std::abs(eh), 0, h);
    const double rx = ew / 2.0, ry = eh / 2.0;
    s.rows.reserve(size_t(h));
    for (int y = t; y < b; ++y) {
        const double yc = y + 0.5;
        double inset = 0;
        if (rx > 0 && ry > 0) {
            double dy = 0;
            if (yc < t + ry) dy = (t + ry) - yc;
            else if (yc > b - ry) dy = yc - (b - ry);
            if (dy > 0) {
                const double q = dy / ry;
                inset = rx - rx * std::sqrt(std::max(0.0, 1.0 - q * q));
            }
        }
        // A pixel belongs to the shape when its centre lies inside.
        const int x0 = int(std::ceil(l + inset - 0.5));
        const int x1 = int(std::floor(r - inset - 0.5)) + 1;
        s.rows.emplace_back(x0, x1);
    }
    return s;
}

void SpansToRegion(const SpanList& spans, pixman_region32_t* out)
{
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(spans.rows.size());
    for (size_t i = 0; i < spans.rows.size(); ++i) {
        const auto [x0, x1] = spans.rows[i];
        if (x1 <= x0) continue;
        const int y = spans.top + int(i);
        // Merge rows with equal spans into one box (regions stay small for rectangles).
        if (!boxes.empty() && boxes.back().y2 == y && boxes.back().x1 == x0 && boxes.back().x2 == x1) boxes.back().y2 = y + 1;
        else boxes.push_back(pixman_box32_t{x0, y, x1, y + 1});
    }
    pixman_region32_fini(out);
    pixman_region32_init_rects(out, boxes.data(), int(boxes.size()));
}

void PolygonToRegion(const POINT* pts, const int* counts, int polys, int fillMode, pixman_region32_t* out)
{
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    int minY = INT32_MAX, maxY = INT32_MIN;
    const POINT* p = pts;
    for (int k = 0; k < polys; ++k) {
        const int n = counts[k];
        for (int i = 0; i < n; ++i) {
            const POINT a = p[i], b = p[(i + 1) % n];
            minY = std::min(minY, int(a.y));
            maxY = std::max(maxY, int(a.y));
            if (a.y == b.y) continue;
            if (a.y < b.y) edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), 1});
            else edges.push_back(Edge{double(b.x), double(b.y), double(a.x), double(a.y), -1});
        }
        p += n;
    }
    std::vector<pixman_box32_t> boxes;
    std::vector<std::pair<double, int>> xs;
    for (int y = minY; y < maxY; ++y) {
        const double yc = y + 0.5;
        xs.clear();
        for (const Edge& e : edges)
            if (yc >= e.y0 && yc < e.y1) xs.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += fillMode == WINDING ? xs[i].second : 1;
            const bool inside = fillMode == WINDING ? wind != 0 : (wind & 1);
            if (!inside) continue;
            const int x0 = int(std::ceil(xs[i].first - 0.5));
            const int x1 = int(std::ceil(xs[i + 1].first - 0.5));
            if (x1 > x0) boxes.push_back(pixman_box32_t{x0, y, x1, y + 1});
        }
    }
    // Boxes of one row may touch; build the region as a union so that it stays well-formed.
    pixman_region32_fini(out);
    pixman_region32_init(out);
    for (const auto& b : boxes) pixman_region32_union_rect(out, out, b.x1, b.y1, unsigned(b.x2 - b.x1), 1);
}

} // namespace win::gdi

namespace win {
using namespace gdi;

namespace {
Region* NewRegion()
{
    auto* r = new Region();
    RegisterObject(r, OBJ_REGION);
    return r;
}
Region* R(HRGN h) { return Lookup<Region>(h, OBJ_REGION); }
} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    Region* r = NewRegion();
    SetRect(&r->rgn, left, top, right, bottom);
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect) { return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr; }

// The platform's rounded and elliptic regions stop one pixel short of the right and bottom edges
// of their box, which makes them match the interior that RoundRect and Ellipse fill.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    Region* r = NewRegion();
    SpansToRegion(RoundRectSpans(left, top, right - 1, bottom - 1, width, height), &r->rgn);
    return r;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    return CreateRoundRectRgn(left, top, right, bottom, right - left, bottom - top);
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) { return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr; }

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    Region* r = NewRegion();
    PolygonToRegion(points, &count, 1, fillMode, &r->rgn);
    return r;
}

HRGN ExtCreateRegion(const void*, DWORD size, const RGNDATAHEADER* data)
{
    if (!data || size < sizeof(RGNDATAHEADER) || data->iType != 1) return nullptr;
    const size_t need = sizeof(RGNDATAHEADER) + size_t(data->nCount) * sizeof(RECT);
    if (size < need) return nullptr;
    const RECT* rects = reinterpret_cast<const RECT*>(data + 1);
    Region* r = NewRegion();
    for (DWORD i = 0; i < data->nCount; ++i) {
        const RECT& rc = rects[i];
        if (rc.right > rc.left && rc.bottom > rc.top)
            pixman_region32_union_rect(&r->rgn, &r->rgn, rc.left, rc.top, unsigned(rc.right - rc.left), unsigned(rc.bottom - rc.top));
    }
    return r;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode)
{
    Region *d = R(dst), *a = R(src1);
    if (!d || !a) return ERROR;
    if (mode == RGN_COPY) {
        pixman_region32_copy(&d->rgn, &a->rgn);
        return RegionType(&d->rgn);
    }
    Region* b = R(src2);
    if (!b) return ERROR;
    switch (mode) {
    case RGN_AND: pixman_region32_intersect(&d->rgn, &a->rgn, &b->rgn); break;
    case RGN_OR: pixman_region32_union(&d->rgn, &a->rgn, &b->rgn); break;
    case RGN_DIFF: pixman_region32_subtract(&d->rgn, &a->rgn, &b->rgn); break;
    case RGN_XOR: {
        pixman_region32_t x, y;
        pixman_region32_init(&x);
        pixman_region32_init(&y);
        pixman_region32_subtract(&x, &a->rgn, &b->rgn);
        pixman_region32_subtract(&y, &b->rgn, &a->rgn);
        pixman_region32_union(&d->rgn, &x, &y);
        pixman_region32_fini(&x);
        pixman_region32_fini(&y);
        break;
    }
    default: return ERROR;
    }
    return RegionType(&d->rgn);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    Region* r = R(region);
    if (!r) return FALSE;
    SetRect(&r->rgn, left, top, right, bottom);
    return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    Region* r = R(region);
    if (!r) return ERROR;
    pixman_region32_translate(&r->rgn, dx, dy);
    return RegionType(&r->rgn);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    Region* r = R(region);
    return r && pixman_region32_contains_point(&r->rgn, x, y, nullptr);
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    Region* r = R(region);
    if (!r || !rect) return FALSE;
    pixman_box32_t b{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
                     std::max(rect->top, rect->bottom)};
    if (b.x1 == b.x2 || b.y1 == b.y2) return FALSE;
    return pixman_region32_contains_rectangle(&r->rgn, &b) != PIXMAN_REGION_OUT;
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    Region *x = R(a), *y = R(b);
    return x && y && pixman_region32_equal(&x->rgn, &y->rgn);
}

int GetRgnBox(HRGN region, RECT* box)
{
    Region* r = R(region);
    if (!r || !box) return ERROR;
    const int type = RegionType(&r->rgn);
    if (type == NULLREGION) {
        *box = RECT{};
        return type;
    }
    const pixman_box32_t* e = pixman_region32_extents(&r->rgn);
    *box = RECT{e->x1, e->y1, e->x2, e->y2};
    return type;
}

DWORD GetRegionData(HRGN region, DWORD size, void* data)
{
    Region* r = R(region);
    if (!r) return 0;
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&r->rgn, &n);
    const DWORD need = DWORD(sizeof(RGNDATAHEADER) + size_t(n) * sizeof(RECT));
    if (!data || size == 0) return need;
    if (size < need) return 0;
    RGNDATAHEADER h;
    h.nCount = DWORD(n);
    h.nRgnSize = DWORD(size_t(n) * sizeof(RECT));
    GetRgnBox(region, &h.rcBound);
    std::memcpy(data, &h, sizeof h);
    RECT* out = reinterpret_cast<RECT*>(static_cast<uint8_t*>(data) + sizeof h);
    for (int i = 0; i < n; ++i) out[i] = RECT{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    return need;
}

} // namespace win
