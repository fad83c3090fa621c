// Regions on pixman: rectangles, rounded rectangles, ellipses and polygons rasterised at pixel
// centres, set operations, offsets, hit tests and the region data of window shapes.

#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

namespace {
// Boxes of a region under construction: rows come top-down, a box continuing the one before it
// with the same span grows instead of adding one, and the count stops at the limit.
class BoxSink {
public:
    explicit BoxSink(size_t maxBoxes) : m_max(maxBoxes) {}
    // A run of rows begins with `boxes` boxes; a one-box run may grow a one-box run above it.
    void NewRun(size_t boxes)
    {
        m_mergeable = boxes == 1 && m_lastSingle;
        m_lastSingle = boxes == 1;
    }
    bool Add(int64_t y0, int64_t y1, int64_t x0, int64_t x1)
    {
        if (x1 <= x0 || y1 <= y0) return true;
        const pixman_box32_t b{Clamp32(x0), Clamp32(y0), Clamp32(x1), Clamp32(y1)};
        if (m_mergeable && !m_boxes.empty()) {
            pixman_box32_t& last = m_boxes.back();
            if (last.y2 == b.y1 && last.x1 == b.x1 && last.x2 == b.x2) {
                last.y2 = b.y2;
                return true;
            }
        }
        if (m_boxes.size() >= m_max) return false;
        m_boxes.push_back(b);
        return true;
    }
    // The region of the boxes, or an empty one (and false) when they went past the limit.
    bool Finish(pixman_region32_t* out, bool ok)
    {
        pixman_region32_fini(out);
        if (ok) pixman_region32_init_rects(out, m_boxes.data(), int(m_boxes.size()));
        else pixman_region32_init(out);
        return ok;
    }

private:
    static int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
    std::vector<pixman_box32_t> m_boxes;
    size_t m_max;
    bool m_mergeable = false, m_lastSingle = false;
};

// The last row of [y, end) whose key equals row y's, for keys that change monotonically over the
// range (so the rows sharing a key form one run): a doubling search, then a bisection, so short
// runs cost a probe or two and long ones a logarithm.
template<class SameAsFirst> int64_t RunEnd(int64_t y, int64_t end, SameAsFirst same)
{
    int64_t good = y, step = 1;
    while (good + step < end && same(good + step)) {
        good += step;
        step *= 2;
    }
    int64_t bad = std::min(good + step, end); // first row known (or assumed at `end`) to differ
    while (bad - good > 1) {
        const int64_t mid = good + (bad - good) / 2;
        if (same(mid)) good = mid;
        else bad = mid;
    }
    return good;
}
} // namespace

RoundRectShape::RoundRectShape(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t ew, int64_t eh)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    l = left;
    t = top;
    r = right;
    b = bottom;
    ew = std::clamp<int64_t>(ew < 0 ? -ew : ew, 0, r - l);
    eh = std::clamp<int64_t>(eh < 0 ? -eh : eh, 0, b - t);
    rx = double(ew) / 2.0;
    ry = double(eh) / 2.0;
}

void RoundRectShape::Span(int64_t y, int64_t& x0, int64_t& x1) const
{
    const double yc = double(y) + 0.5;
    double inset = 0;
    if (rx > 0 && ry > 0) {
        double dy = 0;
        if (yc < double(t) + ry) dy = (double(t) + ry) - yc;
        else if (yc > double(b) - ry) dy = yc - (double(b) - ry);
        if (dy > 0) {
            const double q = dy / ry;
            inset = rx - rx * std::sqrt(std::max(0.0, 1.0 - q * q));
        }
    }
    // A pixel belongs to the shape when its centre lies inside.
    x0 = int64_t(std::ceil(double(l) + inset - 0.5));
    x1 = int64_t(std::floor(double(r) - inset - 0.5)) + 1;
}

bool ShapeToRegion(const RoundRectShape& shape, pixman_region32_t* out, int64_t bandTop, int64_t bandBottom, size_t maxBoxes)
{
    BoxSink sink(maxBoxes);
    // Above the middle row the spans widen row by row, below it they narrow: within each half a
    // span, once left, never comes back, so equal rows form runs.
    const int64_t middle = shape.t + (shape.b - shape.t) / 2;
    const int64_t halves[3] = {shape.t, middle, shape.b};
    bool ok = true;
    for (int h = 0; h < 2 && ok; ++h) {
        const int64_t end = std::min(halves[h + 1], bandBottom);
        for (int64_t y = std::max(halves[h], bandTop); y < end && ok;) {
            int64_t x0, x1;
            shape.Span(y, x0, x1);
            const int64_t last = RunEnd(y, end, [&](int64_t row) {
                int64_t a, b;
                shape.Span(row, a, b);
                return a == x0 && b == x1;
            });
            sink.NewRun(1);
            ok = sink.Add(y, last + 1, x0, x1);
            y = last + 1;
        }
    }
    return sink.Finish(out, ok);
}

bool PolygonToRegion(const POINT* pts, const int* counts, int polys, int fillMode, pixman_region32_t* out, int64_t bandTop, int64_t bandBottom,
                     size_t maxBoxes)
{
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
        double XAt(double yc) const { return x0 + (yc - y0) * (x1 - x0) / (y1 - y0); }
    };
    std::vector<Edge> edges;
    std::vector<int64_t> ys; // rows where edges start or end: between two of them the edges stay
    const POINT* p = pts;
    for (int k = 0; k < polys; ++k) {
        const int n = counts[k];
        for (int i = 0; i < n; ++i) {
            const POINT a = p[i], b = p[(i + 1) % n];
            ys.push_back(a.y);
            if (a.y == b.y) continue;
            if (a.y < b.y) edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), 1});
            else edges.push_back(Edge{double(b.x), double(b.y), double(a.x), double(a.y), -1});
        }
        p += n;
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto pixelOf = [](double x) { return int64_t(std::ceil(x - 0.5)); };
    BoxSink sink(maxBoxes);
    bool ok = true;
    std::vector<const Edge*> active;
    std::vector<std::pair<double, int>> xs;
    std::vector<int64_t> first;
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (size_t s = 0; s + 1 < ys.size() && ok; ++s) {
        const int64_t top = std::max(ys[s], bandTop), end = std::min(ys[s + 1], bandBottom);
        if (top >= end) continue;
        active.clear();
        for (const Edge& e : edges)
            if (e.y0 <= double(ys[s]) && e.y1 >= double(ys[s + 1])) active.push_back(&e);
        // Within the slab each edge's pixel column moves one way only, so the rows where all of
        // them stay put form runs, and the spans of a run are those of its first row.
        for (int64_t y = top; y < end && ok;) {
            const double yc = double(y) + 0.5;
            first.clear();
            xs.clear();
            for (const Edge* e : active) {
                first.push_back(pixelOf(e->XAt(yc)));
                xs.emplace_back(e->XAt(yc), e->dir);
            }
            const int64_t last = RunEnd(y, end, [&](int64_t row) {
                for (size_t i = 0; i < active.size(); ++i)
                    if (pixelOf(active[i]->XAt(double(row) + 0.5)) != first[i]) return false;
                return true;
            });
            std::sort(xs.begin(), xs.end());
            spans.clear();
            int wind = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                wind += fillMode == WINDING ? xs[i].second : 1;
                const bool inside = fillMode == WINDING ? wind != 0 : (wind & 1);
                if (!inside) continue;
                const int64_t x0 = pixelOf(xs[i].first), x1 = pixelOf(xs[i + 1].first);
                if (x1 <= x0) continue;
                if (!spans.empty() && spans.back().second >= x0) spans.back().second = std::max(spans.back().second, x1);
                else spans.emplace_back(x0, x1);
            }
            sink.NewRun(spans.size());
            for (const auto& [x0, x1] : spans) ok = ok && sink.Add(y, last + 1, x0, x1);
            y = last + 1;
        }
    }
    return sink.Finish(out, ok);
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
    if (!ShapeToRegion(RoundRectShape(left, top, int64_t(right) - 1, int64_t(bottom) - 1, width, height), &r->rgn)) {
        DeleteObject(r); // more boxes than a region can keep
        return nullptr;
    }
    return r;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // The corner size is the whole box; computed here in 64 bits, since it may not fit an int.
    const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
    Region* r = NewRegion();
    if (!ShapeToRegion(RoundRectShape(left, top, int64_t(right) - 1, int64_t(bottom) - 1, w, h), &r->rgn)) {
        DeleteObject(r); // more boxes than a region can keep
        return nullptr;
    }
    return r;
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) { return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr; }

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) return nullptr;
    Region* r = NewRegion();
    if (!PolygonToRegion(points, &count, 1, fillMode, &r->rgn)) {
        DeleteObject(r); // more boxes than a region can keep
        return nullptr;
    }
    return r;
}

HRGN ExtCreateRegion(const void*, DWORD size, const RGNDATAHEADER* data)
{
    if (!data || size < sizeof(RGNDATAHEADER) || data->iType != 1) return nullptr;
    const size_t need = sizeof(RGNDATAHEADER) + size_t(data->nCount) * sizeof(RECT);
    if (size < need) return nullptr;
    const RECT* rects = reinterpret_cast<const RECT*>(data + 1);
    // all rectangles at once (pixman sorts and merges them): one union each is quadratic
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(data->nCount);
    for (DWORD i = 0; i < data->nCount; ++i) {
        const RECT& rc = rects[i];
        if (rc.right > rc.left && rc.bottom > rc.top) boxes.push_back({rc.left, rc.top, rc.right, rc.bottom});
    }
    Region* r = NewRegion();
    if (!boxes.empty()) {
        pixman_region32_fini(&r->rgn);
        if (!pixman_region32_init_rects(&r->rgn, boxes.data(), int(boxes.size()))) pixman_region32_init(&r->rgn);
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
