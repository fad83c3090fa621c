// Blits: BitBlt and PatBlt with raster operations, StretchBlt with its stretch modes, the DIB
// transfers StretchDIBits and SetDIBitsToDevice, AlphaBlend, TransparentBlt and GradientFill.
//
// Sections: [SECTION] sources   [SECTION] BitBlt/PatBlt   [SECTION] StretchBlt
//           [SECTION] DIB transfers   [SECTION] AlphaBlend   [SECTION] TransparentBlt, GradientFill

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <immintrin.h>
#include <climits>
#include <cmath>
#include <cstring>

namespace win::gdi {
bool DibRowsFromInfo(const void* bits, const BITMAPINFO* info, int& width, int& height, int& bitCount, int& stride, bool& topDown, RGBQUAD* colors);
}

namespace win {
using namespace gdi;

namespace {

// [SECTION] sources ---------------------------------------------------------------------------
// A source of pixels in top-based rows of any DIB depth.
struct Source {
    SurfaceInfo s;
    const RGBQUAD* colors = nullptr;
    bool Valid() const { return s.scan0 && s.width > 0 && s.height > 0; }
    // Pixels [x0, x0 + n) of row y as 32-bit values; out must hold n values.
    const uint32_t* Row(int y, int x0, int n, uint32_t* out) const
    {
        if (s.bitCount == 32) return s.Pixels32(y) + x0;
        FetchRow32(s.Row(y), s.bitCount, colors, x0, n, out);
        return out;
    }
};

bool SourceOfDc(HDC dc, Source& src, Dc*& d)
{
    d = LookupDc(dc);
    if (!d) return false;
    src.s = d->Surface();
    src.colors = d->memory && d->st.bitmap ? d->st.bitmap->colors : nullptr;
    return src.Valid();
}

bool RopUsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x330000) != 0; }
bool RopUsesPattern(DWORD rop) { return (((rop >> 4) ^ rop) & 0x0F0000) != 0; }

// The pattern pixel of the DC's brush at a device position.
struct PatternSource {
    Paint paint;
    Brush storage;
    void Init(Dc* d)
    {
        Brush* b = CurrentBrush(d, storage);
        paint = PaintForBrush(d, b, R2_COPYPEN);
        if (!b || b->style == BS_NULL) paint.pixel = 0;
        if (paint.kind == Paint::Hatch) paint.opaqueBackground = true;
    }
    uint32_t At(int x, int y) const
    {
        switch (paint.kind) {
        case Paint::Solid: return paint.pixel;
        case Paint::Hatch: {
            const int hx = int((int64_t(x) - paint.origin.x) & 7), hy = int((int64_t(y) - paint.origin.y) & 7);
            const bool h = hy == 7, v = hx == 7, f = ((hx - hy) & 7) == 0, bd = ((hx + hy) & 7) == 7;
            bool on = false;
            switch (paint.hatch) {
            case HS_HORIZONTAL: on = h; break;
            case HS_VERTICAL: on = v; break;
            case HS_FDIAGONAL: on = f; break;
            case HS_BDIAGONAL: on = bd; break;
            case HS_CROSS: on = h || v; break;
            case HS_DIAGCROSS: on = f || bd; break;
            }
            return on ? paint.pixel : paint.background;
        }
        case Paint::Pattern: {
            const Brush* br = paint.brush;
            const int px = PatternIndex(x, paint.origin.x, br->patternW), py = PatternIndex(y, paint.origin.y, br->patternH);
            return br->pattern[size_t(py) * br->patternW + px] & 0x00FFFFFF;
        }
        }
        return 0;
    }
};

// Clip boxes of the destination intersected with a device rectangle (64-bit: callers pass
// rectangles of any size and place; what reaches `f` lies on the surface).
template<class F> void ForEachClipped(Dc* d, int64_t l, int64_t t, int64_t r, int64_t b, F&& f)
{
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(d->Clip()), &n);
    for (int i = 0; i < n; ++i) {
        const int64_t x0 = std::max<int64_t>(l, boxes[i].x1), y0 = std::max<int64_t>(t, boxes[i].y1);
        const int64_t x1 = std::min<int64_t>(r, boxes[i].x2), y1 = std::min<int64_t>(b, boxes[i].y2);
        if (x0 < x1 && y0 < y1) f(int(x0), int(y0), int(x1), int(y1)); // inside the box: fits int
    }
}

// The part of a device rectangle inside the clip's extents; false when nothing of it is visible.
struct Window {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};
bool VisibleWindow(Dc* d, int64_t l, int64_t t, int64_t r, int64_t b, Window& w)
{
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(d->Clip()));
    const int64_t x0 = std::max<int64_t>(l, e->x1), y0 = std::max<int64_t>(t, e->y1);
    const int64_t x1 = std::min<int64_t>(r, e->x2), y1 = std::min<int64_t>(b, e->y2);
    if (x0 >= x1 || y0 >= y1) return false;
    w = Window{int(x0), int(y0), int(x1), int(y1)};
    return true;
}

// Rows of a rectangle within a wider surface are short runs far apart in memory: each one starts a
// new stream that the hardware's prefetchers find late, so row after row would wait on memory.
// Asking for the row a few rows ahead (source and target) overlaps those waits with the work on
// the rows before it. Rows long enough for the prefetchers to find (or a single row) go as they are.
struct RowsAhead {
    static constexpr size_t kLongRow = 16384, kAheadBytes = 2048;
    int rows = 0; // 0: no prefetching
    RowsAhead(int rowPixels, int rowCount)
    {
        const size_t bytes = size_t(std::max(rowPixels, 1)) * 4;
        if (rowCount > 1 && bytes < kLongRow) rows = int(std::clamp<size_t>(kAheadBytes / bytes, 1, 8));
    }
};
inline void PrefetchRow(const void* row, int pixels, bool forWrite)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(row) & ~uintptr_t(63);
    const uintptr_t end = reinterpret_cast<uintptr_t>(row) + size_t(pixels) * 4;
    for (uintptr_t a = first; a < end; a += 64) {
        if (forWrite) __builtin_prefetch(reinterpret_cast<const void*>(a), 1, 3);
        else __builtin_prefetch(reinterpret_cast<const void*>(a), 0, 3);
    }
}

// [SECTION] BitBlt/PatBlt ---------------------------------------------------------------------
// The destination's clip within a device rectangle as bands: rows [y0, y1) that share their spans
// [x0, x1) (in order, left to right). A complex clip is walked row by row through all the spans of
// its band, so that memory is read and written in long runs rather than in narrow columns.
struct Span {
    int x0, x1;
};
template<class F> void ForEachClippedBand(Dc* d, int64_t l, int64_t t, int64_t r, int64_t b, std::vector<Span>& spans, F&& f)
{
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(d->Clip()), &n);
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && boxes[j].y1 == boxes[i].y1) ++j; // one band: same rows
        const int64_t y0 = std::max<int64_t>(t, boxes[i].y1), y1 = std::min<int64_t>(b, boxes[i].y2);
        spans.clear();
        if (y0 < y1)
            for (int k = i; k < j; ++k) {
                const int64_t x0 = std::max<int64_t>(l, boxes[k].x1), x1 = std::min<int64_t>(r, boxes[k].x2);
                if (x0 < x1) spans.push_back(Span{int(x0), int(x1)}); // inside the box: fits int
            }
        if (!spans.empty()) f(int(y0), int(y1));
        i = j;
    }
}

// Applies rop over the device rectangle of dst; the source pixel of (x, y) is (x + dx, y + dy).
// Within one surface an overlapping source is read before it is written: rows and bands run away
// from the overlap (upwards when the source lies above), spans too when it lies on the same rows.
void RopRect(Dc* dd, const SurfaceInfo& ds, int64_t l, int64_t t, int64_t r, int64_t b, const Source* src, int64_t dx, int64_t dy,
             DWORD rop)
{
    if (!src && (rop == BLACKNESS || rop == WHITENESS)) { // one value: a fill
        FillClipped(dd, ds, l, t, r, b, rop == BLACKNESS ? 0u : 0xFFFFFFFFu);
        return;
    }
    PatternSource pat;
    const bool usesPattern = RopUsesPattern(rop);
    if (usesPattern) pat.Init(dd);
    const bool sameSurface = src && src->s.scan0 == ds.scan0;
    const bool bottomUp = sameSurface && dy < 0, rightToLeft = sameSurface && dy == 0 && dx < 0;
    const bool prefetchSource = src && src->s.bitCount == 32;
    std::vector<uint32_t> tmp;
    std::vector<Span> spans;
    struct Band {
        int y0, y1;
        std::vector<Span> spans;
    };
    std::vector<Band> later; // bottom-up: the bands, run from the last
    auto runBand = [&](int y0, int y1, std::vector<Span>& sp) {
        // With a source, keep the pixels where the source rectangle leaves its surface unchanged.
        if (src) {
            y0 = int(std::max<int64_t>(y0, -dy)), y1 = int(std::min<int64_t>(y1, src->s.height - dy));
            size_t kept = 0;
            for (const Span& v : sp) {
                const int64_t x0 = std::max<int64_t>(v.x0, -dx), x1 = std::min<int64_t>(v.x1, src->s.width - dx);
                if (x0 < x1) sp[kept++] = Span{int(x0), int(x1)};
            }
            sp.resize(kept);
        }
        if (y0 >= y1 || sp.empty()) return;
        if (rightToLeft) std::reverse(sp.begin(), sp.end());
        int widest = 0, rowPixels = 0;
        for (const Span& v : sp) widest = std::max(widest, v.x1 - v.x0), rowPixels += v.x1 - v.x0;
        // rows of other depths are converted, rows of the same surface copied: into tmp
        if (src && (src->s.bitCount != 32 || (sameSurface && rop != SRCCOPY))) tmp.resize(size_t(widest));
        const RowsAhead ahead(rowPixels, y1 - y0);
        for (int k = 0; k < y1 - y0; ++k) {
            const int y = bottomUp ? y1 - 1 - k : y0 + k;
            if (ahead.rows && k + ahead.rows < y1 - y0) {
                const int ya = bottomUp ? y - ahead.rows : y + ahead.rows;
                for (const Span& v : sp) {
                    PrefetchRow(ds.Pixels32(ya) + v.x0, v.x1 - v.x0, true);
                    if (prefetchSource) PrefetchRow(src->s.Pixels32(int(ya + dy)) + (v.x0 + dx), v.x1 - v.x0, false);
                }
            }
            for (const Span& v : sp) {
                const int x0 = v.x0, n = v.x1 - v.x0;
                uint32_t* drow = ds.Pixels32(y) + x0;
                const uint32_t* srow = nullptr;
                if (src) {
                    srow = src->Row(int(y + dy), int(x0 + dx), n, tmp.data());
                    // A row of the same surface may overlap the target row: the per-pixel operations
                    // read it from a copy; a plain copy moves it in place.
                    if (srow != tmp.data() && sameSurface && rop != SRCCOPY) {
                        std::memmove(tmp.data(), srow, size_t(n) * 4);
                        srow = tmp.data();
                    }
                }
                switch (rop) {
                case SRCCOPY: std::memmove(drow, srow, size_t(n) * 4); break;
                case BLACKNESS: std::fill(drow, drow + n, 0u); break;
                case WHITENESS: std::fill(drow, drow + n, 0xFFFFFFFFu); break;
                case DSTINVERT:
                    for (int i = 0; i < n; ++i) drow[i] = ~drow[i];
                    break;
                default:
                    for (int i = 0; i < n; ++i) {
                        const uint32_t p = usesPattern ? pat.At(x0 + i, y) : 0;
                        drow[i] = Rop3(rop, p, srow ? srow[i] : 0, drow[i]);
                    }
                }
            }
        }
    };
    ForEachClippedBand(dd, l, t, r, b, spans, [&](int y0, int y1) {
        if (bottomUp) later.push_back(Band{y0, y1, spans});
        else runBand(y0, y1, spans);
    });
    for (auto it = later.rbegin(); it != later.rend(); ++it) runBand(it->y0, it->y1, it->spans);
}

// A row set to one value, 16 bytes a store (every x86-64 processor has them).
void FillRow(uint32_t* d, int n, uint32_t value)
{
    const __m128i v = _mm_set1_epi32(int(value));
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
    for (; i < n; ++i) d[i] = value;
}
} // namespace

void gdi::FillClipped(Dc* d, const SurfaceInfo& s, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t value)
{
    std::vector<Span> spans;
    ForEachClippedBand(d, l, t, r, b, spans, [&](int y0, int y1) {
        int rowPixels = 0;
        for (const Span& v : spans) rowPixels += v.x1 - v.x0;
        const RowsAhead ahead(rowPixels, y1 - y0);
        for (int y = y0; y < y1; ++y) {
            if (ahead.rows && y + ahead.rows < y1)
                for (const Span& v : spans) PrefetchRow(s.Pixels32(y + ahead.rows) + v.x0, v.x1 - v.x0, true);
            for (const Span& v : spans) FillRow(s.Pixels32(y) + v.x0, v.x1 - v.x0, value);
        }
    });
}

BOOL sys::BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    if (!dd) return FALSE;
    // 64-bit from here: sizes of any sign and magnitude, origins anywhere.
    int64_t X = x, Y = y, X1 = x1, Y1 = y1, CX = cx, CY = cy;
    if (CX < 0) {
        X += CX;
        X1 += CX;
        CX = -CX;
    }
    if (CY < 0) {
        Y += CY;
        Y1 += CY;
        CY = -CY;
    }
    const int64_t l = dd->DevX64(X), t = dd->DevY64(Y);
    if (!RopUsesSource(rop)) {
        RopRect(dd, ds, l, t, l + CX, t + CY, nullptr, 0, 0, rop);
        return TRUE;
    }
    Source s;
    Dc* sd = nullptr;
    if (!SourceOfDc(src, s, sd)) return FALSE;
    RopRect(dd, ds, l, t, l + CX, t + CY, &s, sd->DevX64(X1) - l, sd->DevY64(Y1) - t, rop);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop)
{
    if (RopUsesSource(rop)) return FALSE;
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dc, ds);
    if (!dd) return FALSE;
    int64_t X = x, Y = y, W = w, H = h;
    if (W < 0) {
        X += W;
        W = -W;
    }
    if (H < 0) {
        Y += H;
        H = -H;
    }
    const int64_t l = dd->DevX64(X), t = dd->DevY64(Y);
    RopRect(dd, ds, l, t, l + W, t + H, nullptr, 0, 0, rop);
    return TRUE;
}

// [SECTION] StretchBlt ------------------------------------------------------------------------
namespace {

// A span of pixels given by origin and signed extent: the covered range and whether it mirrors.
// A negative extent e at o covers o + e + 1 .. o, as the platform's stretching does. 64-bit, so
// that any int origin and extent (INT_MIN included) is exact.
struct Axis {
    int64_t start = 0, size = 0;
    bool negative = false;
    int64_t End() const { return start + size; }
};
Axis AxisOf(int64_t origin, int64_t extent)
{
    if (extent >= 0) return Axis{origin, extent, false};
    return Axis{origin + extent + 1, -extent, true};
}

// The source range [a, b) (relative to the source axis start) under destination pixel i.
void SourceRange(int64_t i, int64_t dsize, int64_t ssize, bool mirror, int mode, int64_t& a, int64_t& b)
{
    // Nearest: the source pixel under the destination pixel's centre.
    a = (2 * i + 1) * ssize / (2 * dsize);
    b = a + 1;
    if (mode != COLORONCOLOR && dsize < ssize) {
        a = i * ssize / dsize;
        b = std::max(a + 1, (i + 1) * ssize / dsize);
    }
    if (mirror) {
        const int64_t na = ssize - b, nb = ssize - a;
        a = na;
        b = nb;
    }
}

// Pixels of the destination window `win` (device units) resampled from the source rectangle
// (bx, by) by the stretch mode (not HALFTONE), row by row; `valid` marks pixels whose source lay
// on the source surface. Only the window is computed: its size is bounded by the surface.
struct Resampled {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> valid;
    int pitch = 0;
};
Resampled ResampleNearest(const Source& src, const Axis& bx, const Axis& by, bool mirrorX, bool mirrorY, const Axis& ax, const Axis& ay,
                          const Window& win, int mode)
{
    Resampled out;
    const int w = win.Width(), h = win.Height();
    out.pitch = w;
    out.pixels.assign(size_t(w) * h, 0);
    out.valid.assign(size_t(w) * h, 0);
    // Source columns per destination column, cut to the source surface.
    std::vector<int> mapX0(static_cast<size_t>(w)), mapX1(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) {
        int64_t a = 0, b = 0;
        SourceRange(win.x0 + i - ax.start, ax.size, bx.size, mirrorX, mode, a, b);
        mapX0[size_t(i)] = int(std::clamp<int64_t>(bx.start + a, 0, src.s.width));
        mapX1[size_t(i)] = int(std::clamp<int64_t>(bx.start + b, 0, src.s.width));
    }
    std::vector<uint32_t> row(size_t(src.s.width));
    for (int j = 0; j < h; ++j) {
        int64_t a = 0, b = 0;
        SourceRange(win.y0 + j - ay.start, ay.size, by.size, mirrorY, mode, a, b);
        const int y0 = int(std::clamp<int64_t>(by.start + a, 0, src.s.height));
        const int y1 = int(std::clamp<int64_t>(by.start + b, 0, src.s.height));
        uint32_t* orow = &out.pixels[size_t(j) * w];
        uint8_t* vrow = &out.valid[size_t(j) * w];
        for (int yy = y0; yy < y1; ++yy) {
            const uint32_t* srow = src.Row(yy, 0, src.s.width, row.data());
            for (int i = 0; i < w; ++i) {
                for (int xx = mapX0[size_t(i)]; xx < mapX1[size_t(i)]; ++xx) {
                    const uint32_t p = srow[xx];
                    if (!vrow[i]) {
                        orow[i] = p;
                        vrow[i] = 1;
                    } else if (mode == BLACKONWHITE) orow[i] &= p;
                    else if (mode == WHITEONBLACK) orow[i] |= p;
                }
            }
        }
    }
    return out;
}

pixman_image_t* ImageOf(const SurfaceInfo& s)
{
    return pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, s.width, s.height, reinterpret_cast<uint32_t*>(s.scan0), s.pitch);
}

void SetClip(pixman_image_t* image, Dc* d)
{
    pixman_image_set_clip_region32(image, const_cast<pixman_region32_t*>(d->Clip()));
}

// Sets the transform that maps the destination window (composited with source origin 0, 0) to
// the source rectangle; pixel centres at +0.5. False when a factor does not fit pixman's 16.16
// fixed point (the caller then samples by itself).
bool SetScaleTransform(pixman_image_t* src, const Axis& ax, const Axis& ay, const Axis& bx, const Axis& by, bool mirrorX, bool mirrorY,
                       const Window& win)
{
    const double scaleX = double(bx.size) / double(ax.size), scaleY = double(by.size) / double(ay.size);
    // source = a * (dest - window origin) + b.
    const double skipX = double(win.x0 - ax.start) * scaleX, skipY = double(win.y0 - ay.start) * scaleY;
    const double a0 = mirrorX ? -scaleX : scaleX, a1 = mirrorY ? -scaleY : scaleY;
    const double b0 = mirrorX ? double(bx.End()) - skipX : double(bx.start) + skipX;
    const double b1 = mirrorY ? double(by.End()) - skipY : double(by.start) + skipY;
    constexpr double limit = 30000.0;
    for (double v : {a0, a1, b0, b1, b0 + a0 * win.Width(), b1 + a1 * win.Height()})
        if (!(std::fabs(v) < limit)) return false;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(a0);
    t.matrix[0][2] = pixman_double_to_fixed(b0);
    t.matrix[1][1] = pixman_double_to_fixed(a1);
    t.matrix[1][2] = pixman_double_to_fixed(b1);
    pixman_image_set_transform(src, &t);
    return true;
}

// HALFTONE: area averaging when shrinking, bilinear when enlarging, on every channel.
void SetHalftoneFilter(pixman_image_t* src, int64_t dw, int64_t dh, int64_t sw, int64_t sh)
{
    if (sw <= dw && sh <= dh) {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        return;
    }
    int n = 0;
    const pixman_fixed_t sx = pixman_double_to_fixed(std::max(1.0, double(sw) / double(dw)));
    const pixman_fixed_t sy = pixman_double_to_fixed(std::max(1.0, double(sh) / double(dh)));
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(&n, sx, sy, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
                                                                        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
}

// Composites the source rectangle onto the destination window through pixman's transform.
// False (nothing drawn) when the scale or offsets do not fit pixman's fixed point.
bool CompositeScaled(pixman_op_t op, Dc* dd, const SurfaceInfo& ds, const Source& src, pixman_image_t* mask, const Axis& ax,
                     const Axis& ay, const Axis& bx, const Axis& by, bool mirrorX, bool mirrorY, const Window& win, bool halftone)
{
    pixman_image_t* si = ImageOf(src.s);
    const bool fits = SetScaleTransform(si, ax, ay, bx, by, mirrorX, mirrorY, win);
    if (fits) {
        pixman_image_t* di = ImageOf(ds);
        SetClip(di, dd);
        if (halftone) {
            SetHalftoneFilter(si, ax.size, ay.size, bx.size, by.size);
            pixman_image_set_repeat(si, PIXMAN_REPEAT_PAD);
        } else {
            pixman_image_set_filter(si, PIXMAN_FILTER_NEAREST, nullptr, 0);
        }
        pixman_image_composite32(op, si, mask, di, 0, 0, 0, 0, win.x0, win.y0, win.Width(), win.Height());
        pixman_image_unref(di);
    }
    pixman_image_unref(si);
    return fits;
}

BOOL StretchCore(Dc* dd, const SurfaceInfo& ds, int x, int y, int w, int h, const Source& src, int64_t sx, int64_t sy, int sw, int sh,
                 DWORD rop, int mode)
{
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return FALSE;
    const Axis ax = AxisOf(dd->DevX64(x), w), ay = AxisOf(dd->DevY64(y), h);
    const Axis bx = AxisOf(sx, sw), by = AxisOf(sy, sh);
    const bool mirrorX = ax.negative != bx.negative, mirrorY = ay.negative != by.negative;
    if (ax.size == bx.size && ay.size == by.size && !mirrorX && !mirrorY) {
        RopRect(dd, ds, ax.start, ay.start, ax.End(), ay.End(), &src, bx.start - ax.start, by.start - ay.start, rop);
        return TRUE;
    }
    Window win;
    if (!VisibleWindow(dd, ax.start, ay.start, ax.End(), ay.End(), win)) return TRUE;
    if (mode == HALFTONE && rop == SRCCOPY && src.s.bitCount == 32 &&
        CompositeScaled(PIXMAN_OP_SRC, dd, ds, src, nullptr, ax, ay, bx, by, mirrorX, mirrorY, win, true))
        return TRUE;
    const Resampled r = ResampleNearest(src, bx, by, mirrorX, mirrorY, ax, ay, win, mode == HALFTONE ? COLORONCOLOR : mode);
    if (rop == SRCCOPY) {
        // Destination pixels whose source lay outside the source surface stay unchanged.
        ForEachClipped(dd, win.x0, win.y0, win.x1, win.y1, [&](int x0, int y0, int x1, int y1) {
            for (int yy = y0; yy < y1; ++yy) {
                uint32_t* drow = ds.Pixels32(yy);
                const size_t o = size_t(yy - win.y0) * r.pitch;
                for (int xx = x0; xx < x1; ++xx)
                    if (r.valid[o + size_t(xx - win.x0)]) drow[xx] = r.pixels[o + size_t(xx - win.x0)];
            }
        });
        return TRUE;
    }
    SurfaceInfo bs;
    bs.scan0 = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(r.pixels.data()));
    bs.pitch = r.pitch * 4;
    bs.width = win.Width();
    bs.height = win.Height();
    bs.bitCount = 32;
    const Source tmp{bs, nullptr};
    RopRect(dd, ds, win.x0, win.y0, win.x1, win.y1, &tmp, -win.x0, -win.y0, rop);
    return TRUE;
}

} // namespace

BOOL sys::StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    if (!dd) return FALSE;
    if (!RopUsesSource(rop)) {
        const Axis ax = AxisOf(dd->DevX64(x), w), ay = AxisOf(dd->DevY64(y), h);
        RopRect(dd, ds, ax.start, ay.start, ax.End(), ay.End(), nullptr, 0, 0, rop);
        return TRUE;
    }
    Source s;
    Dc* sd = nullptr;
    if (!SourceOfDc(src, s, sd)) return FALSE;
    return StretchCore(dd, ds, x, y, w, h, s, sd->DevX64(xSrc), sd->DevY64(ySrc), wSrc, hSrc, rop, dd->st.stretchMode);
}

// [SECTION] DIB transfers ---------------------------------------------------------------------
namespace {
struct DibSource {
    Source src;
    RGBQUAD colors[256];
    int height = 0;
    bool topDown = false;
    bool Open(const void* bits, const BITMAPINFO* info)
    {
        int width = 0, bitCount = 0, stride = 0;
        if (!DibRowsFromInfo(bits, info, width, height, bitCount, stride, topDown, colors)) return false;
        uint8_t* base = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
        src.s.width = width;
        src.s.height = height;
        src.s.bitCount = bitCount;
        src.s.scan0 = topDown ? base : base + ptrdiff_t(height - 1) * stride;
        src.s.pitch = topDown ? stride : -stride;
        src.colors = colors;
        return true;
    }
};
} // namespace

int StretchDIBits(HDC dc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc, int hSrc, const void* bits,
                  const BITMAPINFO* info, UINT, DWORD rop)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dc, ds);
    DibSource dib;
    if (!dd || !dib.Open(bits, info)) return 0;
    // A bottom-up DIB counts its source rows from the bottom.
    int64_t sy = ySrc;
    if (!dib.topDown) {
        const Axis a = AxisOf(ySrc, hSrc);
        const int64_t topStart = dib.height - a.start - a.size;
        sy = hSrc > 0 ? topStart : topStart - int64_t(hSrc) - 1;
    }
    if (!StretchCore(dd, ds, xDst, yDst, wDst, hDst, dib.src, xSrc, sy, wSrc, hSrc, rop, dd->st.stretchMode)) return 0;
    return int(std::min<int64_t>(std::abs(int64_t(hSrc)), INT_MAX));
}

int SetDIBitsToDevice(HDC dc, int xDst, int yDst, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines, const void* bits,
                      const BITMAPINFO* info, UINT)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dc, ds);
    if (!dd || !bits || !info || w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || lines > 0x7FFFFFFF ||
        startScan > 0x7FFFFFFF)
        return 0;
    const BITMAPINFOHEADER& hdr = info->bmiHeader;
    const bool topDown = hdr.biHeight < 0;
    const int fullHeight = topDown ? -hdr.biHeight : hdr.biHeight;
    // The band of `lines` scans starting at startScan is what the bits hold.
    BITMAPINFOHEADER band = hdr;
    band.biHeight = topDown ? -int(lines) : int(lines);
    MAXBITMAPINFO copy;
    copy.bmiHeader = band;
    const int colors = hdr.biBitCount <= 8 ? (hdr.biClrUsed ? int(std::min<DWORD>(hdr.biClrUsed, 256)) : 1 << hdr.biBitCount) : 0;
    for (int i = 0; i < colors; ++i) copy.bmiColors[i] = info->bmiColors[i];
    DibSource dib;
    if (lines == 0 || !dib.Open(bits, copy.Info())) return 0;
    // 64-bit positions: every input may be as large as its type allows.
    const int64_t top = topDown ? int64_t(ySrc) : int64_t(fullHeight) - ySrc - int64_t(h);
    const int64_t l = dd->DevX64(xDst), t = dd->DevY64(yDst);
    const int64_t firstScan = startScan, endScan = int64_t(startScan) + lines;
    std::vector<uint32_t> row(size_t(dib.src.s.width));
    ForEachClipped(dd, l, t, l + int64_t(w), t + int64_t(h), [&](int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const int64_t ySource = top + (yy - t); // top-based row of the full DIB
            const int64_t scan = topDown ? ySource : fullHeight - 1 - ySource;
            if (scan < firstScan || scan >= endScan) continue;
            // Row of the band, top-based.
            const int bandRow = int(topDown ? scan - firstScan : int64_t(lines) - 1 - (scan - firstScan));
            const int64_t a64 = std::max<int64_t>(x0, l - xSrc), e64 = std::min<int64_t>(x1, l - xSrc + dib.src.s.width);
            if (a64 >= e64) continue;
            const int a = int(a64), e = int(e64);
            const uint32_t* p = dib.src.Row(bandRow, int(xSrc + (a - l)), e - a, row.data());
            std::memcpy(ds.Pixels32(yy) + a, p, size_t(e - a) * 4);
        }
    });
    return int(lines);
}

// [SECTION] AlphaBlend ------------------------------------------------------------------------
namespace {
// Rounded a * b / 255 for bytes, exactly.
inline uint32_t Mul255(uint32_t a, uint32_t b)
{
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Constant opacity without source alpha: every channel, alpha included, moves toward the source.
void BlendConstantRow(uint32_t* d, const uint32_t* s, int n, uint32_t alpha)
{
    const uint32_t inv = 255 - alpha;
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        uint32_t out = 0;
        for (int c = 0; c < 32; c += 8) {
            const uint32_t v = Mul255((sp >> c) & 0xFF, alpha) + Mul255((dp >> c) & 0xFF, inv);
            out |= std::min<uint32_t>(v, 255) << c;
        }
        d[i] = out;
    }
}

// Per-pixel (premultiplied) alpha with a constant opacity, as pixman's OVER through a solid mask.
void BlendPerPixelRow(uint32_t* d, const uint32_t* s, int n, uint32_t alpha)
{
    for (int i = 0; i < n; ++i) {
        uint32_t sp = s[i];
        if (alpha != 255) {
            uint32_t scaled = 0;
            for (int c = 0; c < 32; c += 8) scaled |= Mul255((sp >> c) & 0xFF, alpha) << c;
            sp = scaled;
        }
        const uint32_t inv = 255 - (sp >> 24), dp = d[i];
        uint32_t out = 0;
        for (int c = 0; c < 32; c += 8) out |= std::min<uint32_t>(((sp >> c) & 0xFF) + Mul255((dp >> c) & 0xFF, inv), 255) << c;
        d[i] = out;
    }
}
// Premultiplied OVER at full opacity as pixman computes it: each byte d becomes s + d * (255 - alpha
// of s) / 255, rounded and saturated; eight pixels at a time.
__attribute__((target("avx2"))) void OverRowAvx2(uint32_t* d, const uint32_t* s, int n)
{
    const __m256i zero = _mm256_setzero_si256(), ff = _mm256_set1_epi16(0xFF);
    const __m256i half = _mm256_set1_epi16(0x80), m257 = _mm256_set1_epi16(0x101);
    const __m256i alphaBits = _mm256_set1_epi32(int(0xFF000000u));
    // each pixel's alpha word spread over its four words
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14,
                                            15, 14, 15, 14, 15);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(sv, sv)) continue; // all clear: the target stays
        if (_mm256_testc_si256(sv, alphaBits)) {  // all opaque: the source itself
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
            continue;
        }
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
        const __m256i ilo = _mm256_sub_epi16(ff, _mm256_shuffle_epi8(slo, spread));
        const __m256i ihi = _mm256_sub_epi16(ff, _mm256_shuffle_epi8(shi, spread));
        __m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
        dlo = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(dlo, ilo), half), m257);
        dhi = _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(dhi, ihi), half), m257);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(sv, _mm256_packus_epi16(dlo, dhi)));
    }
    if (i < n) BlendPerPixelRow(d + i, s + i, n - i, 255);
}

std::atomic<bool> g_wideKernels{true};

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && g_wideKernels.load(std::memory_order_relaxed);
}

} // namespace

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    Source s;
    Dc* sd = nullptr;
    if (!dd || !SourceOfDc(src, s, sd)) return FALSE;
    if (blend.BlendOp != AC_SRC_OVER || w < 0 || h < 0 || wSrc < 0 || hSrc < 0) return FALSE;
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    if (perPixel && s.s.bitCount != 32) return FALSE;
    const int64_t sx = sd->DevX64(xSrc), sy = sd->DevY64(ySrc);
    // The source rectangle must lie within the source surface.
    if (sx < 0 || sy < 0 || sx + wSrc > s.s.width || sy + hSrc > s.s.height) return FALSE;
    if (w == 0 || h == 0 || wSrc == 0 || hSrc == 0) return TRUE;
    const uint32_t sca = blend.SourceConstantAlpha;
    if (sca == 0) return TRUE;
    const Axis ax{dd->DevX64(x), w, false}, ay{dd->DevY64(y), h, false};
    const Axis bx{sx, wSrc, false}, by{sy, hSrc, false};
    Window win;
    if (!VisibleWindow(dd, ax.start, ay.start, ax.End(), ay.End(), win)) return TRUE;
    const bool scaled = w != wSrc || h != hSrc;

    if (perPixel) {
        pixman_image_t* mask = nullptr;
        if (sca != 255) {
            const pixman_color_t c{0, 0, 0, uint16_t(sca * 257)};
            mask = pixman_image_create_solid_fill(&c);
        }
        // Scaled blends sample the nearest source pixel (the platform's COLORONCOLOR).
        bool done = scaled && CompositeScaled(PIXMAN_OP_OVER, dd, ds, s, mask, ax, ay, bx, by, false, false, win, false);
        if (!scaled && !mask && HasAvx2() && s.s.scan0 != ds.scan0) {
            ForEachClipped(dd, win.x0, win.y0, win.x1, win.y1, [&](int x0, int y0, int x1, int y1) {
                const RowsAhead ahead(x1 - x0, y1 - y0);
                const int64_t sdx = sx + (x0 - ax.start), sdy = sy - ay.start;
                for (int yy = y0; yy < y1; ++yy) {
                    if (ahead.rows && yy + ahead.rows < y1) {
                        PrefetchRow(ds.Pixels32(yy + ahead.rows) + x0, x1 - x0, true);
                        PrefetchRow(s.s.Pixels32(int(sdy + yy + ahead.rows)) + sdx, x1 - x0, false);
                    }
                    OverRowAvx2(ds.Pixels32(yy) + x0, s.s.Pixels32(int(sdy + yy)) + sdx, x1 - x0);
                }
            });
            done = true;
        } else if (!scaled) {
            pixman_image_t* si = ImageOf(s.s);
            pixman_image_t* di = ImageOf(ds);
            SetClip(di, dd);
            pixman_image_composite32(PIXMAN_OP_OVER, si, mask, di, int(sx + (win.x0 - ax.start)), int(sy + (win.y0 - ay.start)), 0, 0,
                                     win.x0, win.y0, win.Width(), win.Height());
            pixman_image_unref(si);
            pixman_image_unref(di);
            done = true;
        }
        if (mask) pixman_image_unref(mask);
        if (done) return TRUE;
    }

    Resampled r;
    if (scaled || s.s.bitCount != 32 || perPixel) r = ResampleNearest(s, bx, by, false, false, ax, ay, win, COLORONCOLOR);
    ForEachClipped(dd, win.x0, win.y0, win.x1, win.y1, [&](int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const uint32_t* sp = r.pitch ? r.pixels.data() + size_t(yy - win.y0) * r.pitch + (x0 - win.x0)
                                         : s.s.Pixels32(int(sy + (yy - ay.start))) + (sx + (x0 - ax.start));
            if (perPixel) BlendPerPixelRow(ds.Pixels32(yy) + x0, sp, x1 - x0, sca);
            else BlendConstantRow(ds.Pixels32(yy) + x0, sp, x1 - x0, sca);
        }
    });
    return TRUE;
}

bool gdi::UseWideKernels(bool on) { return g_wideKernels.exchange(on); }

// [SECTION] TransparentBlt, GradientFill -----------------------------------------------------
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, UINT transparent)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    Source s;
    Dc* sd = nullptr;
    if (!dd || !SourceOfDc(src, s, sd)) return FALSE;
    if (w <= 0 || h <= 0 || wSrc <= 0 || hSrc <= 0) return FALSE;
    const Axis ax{dd->DevX64(x), w, false}, ay{dd->DevY64(y), h, false};
    const Axis bx{sd->DevX64(xSrc), wSrc, false}, by{sd->DevY64(ySrc), hSrc, false};
    Window win;
    if (!VisibleWindow(dd, ax.start, ay.start, ax.End(), ay.End(), win)) return TRUE;
    const Resampled r = ResampleNearest(s, bx, by, false, false, ax, ay, win, COLORONCOLOR);
    const uint32_t key = PixelOf(transparent) & 0x00FFFFFF;
    ForEachClipped(dd, win.x0, win.y0, win.x1, win.y1, [&](int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            uint32_t* drow = ds.Pixels32(yy);
            const size_t o = size_t(yy - win.y0) * r.pitch;
            for (int xx = x0; xx < x1; ++xx) {
                const size_t k = o + size_t(xx - win.x0);
                if (r.valid[k] && (r.pixels[k] & 0x00FFFFFF) != key) drow[xx] = r.pixels[k];
            }
        }
    });
    return TRUE;
}

BOOL GradientFill(HDC dc, const TRIVERTEX* v, ULONG vertexCount, const void* mesh, ULONG meshCount, ULONG mode)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dc, ds);
    if (!dd || !v || !mesh) return FALSE;
    auto channel = [](uint32_t a, uint32_t b, int64_t num, int64_t den) { return uint32_t((int64_t(a) * (den - num) + int64_t(b) * num) / den) >> 8; };
    auto pixelAt = [&](const TRIVERTEX& a, const TRIVERTEX& b, int64_t num, int64_t den) {
        return channel(a.Blue, b.Blue, num, den) | channel(a.Green, b.Green, num, den) << 8 | channel(a.Red, b.Red, num, den) << 16 |
               channel(a.Alpha, b.Alpha, num, den) << 24;
    };
    if (mode == GRADIENT_FILL_RECT_H || mode == GRADIENT_FILL_RECT_V) {
        const GRADIENT_RECT* rects = static_cast<const GRADIENT_RECT*>(mesh);
        for (ULONG m = 0; m < meshCount; ++m) {
            if (rects[m].UpperLeft >= vertexCount || rects[m].LowerRight >= vertexCount) return FALSE;
            TRIVERTEX a = v[rects[m].UpperLeft], b = v[rects[m].LowerRight];
            if (mode == GRADIENT_FILL_RECT_H && a.x > b.x) std::swap(a, b);
            if (mode == GRADIENT_FILL_RECT_V && a.y > b.y) std::swap(a, b);
            const int l = dd->DevX(std::min(a.x, b.x)), r = dd->DevX(std::max(a.x, b.x));
            const int t = dd->DevY(std::min(a.y, b.y)), bt = dd->DevY(std::max(a.y, b.y));
            if (l >= r || t >= bt) continue;
            ForEachClipped(dd, l, t, r, bt, [&](int x0, int y0, int x1, int y1) {
                for (int yy = y0; yy < y1; ++yy) {
                    uint32_t* row = ds.Pixels32(yy);
                    for (int xx = x0; xx < x1; ++xx)
                        row[xx] = mode == GRADIENT_FILL_RECT_H ? pixelAt(a, b, xx - l, r - l) : pixelAt(a, b, yy - t, bt - t);
                }
            });
        }
        return TRUE;
    }
    if (mode == GRADIENT_FILL_TRIANGLE) {
        const GRADIENT_TRIANGLE* tris = static_cast<const GRADIENT_TRIANGLE*>(mesh);
        for (ULONG m = 0; m < meshCount; ++m) {
            if (tris[m].Vertex1 >= vertexCount || tris[m].Vertex2 >= vertexCount || tris[m].Vertex3 >= vertexCount) return FALSE;
            const TRIVERTEX &a = v[tris[m].Vertex1], &b = v[tris[m].Vertex2], &c = v[tris[m].Vertex3];
            const double ax = dd->DevX(a.x), ay = dd->DevY(a.y), bx = dd->DevX(b.x), by = dd->DevY(b.y), cx = dd->DevX(c.x), cy = dd->DevY(c.y);
            const double den = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
            if (den == 0) continue;
            const int l = int(std::floor(std::min({ax, bx, cx}))), r = int(std::ceil(std::max({ax, bx, cx})));
            const int t = int(std::floor(std::min({ay, by, cy}))), bt = int(std::ceil(std::max({ay, by, cy})));
            ForEachClipped(dd, l, t, r, bt, [&](int x0, int y0, int x1, int y1) {
                for (int yy = y0; yy < y1; ++yy) {
                    uint32_t* row = ds.Pixels32(yy);
                    for (int xx = x0; xx < x1; ++xx) {
                        const double px = xx + 0.5, py = yy + 0.5;
                        const double wa = ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) / den;
                        const double wb = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / den;
                        const double wc = 1 - wa - wb;
                        if (wa < 0 || wb < 0 || wc < 0) continue;
                        auto ch = [&](COLOR16 p, COLOR16 q, COLOR16 s) { return uint32_t(std::lround(p * wa + q * wb + s * wc)) >> 8; };
                        row[xx] = ch(a.Blue, b.Blue, c.Blue) | ch(a.Green, b.Green, c.Green) << 8 | ch(a.Red, b.Red, c.Red) << 16 |
                                  ch(a.Alpha, b.Alpha, c.Alpha) << 24;
                    }
                }
            });
        }
        return TRUE;
    }
    return FALSE;
}

BOOL MaskBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int, int, DWORD rop)
{
    // Only the form without a mask is used: it is a BitBlt with the foreground operation.
    if (mask) return FALSE;
    return sys::BitBlt(dst, x, y, w, h, src, xSrc, ySrc, rop & 0x00FFFFFF);
}

} // namespace win
