// Blits: BitBlt and PatBlt with raster operations, StretchBlt with its stretch modes, the DIB
// transfers StretchDIBits and SetDIBitsToDevice, AlphaBlend, TransparentBlt and GradientFill.
//
// Sections: [SECTION] sources   [SECTION] BitBlt/PatBlt   [SECTION] StretchBlt
//           [SECTION] DIB transfers   [SECTION] AlphaBlend   [SECTION] TransparentBlt, GradientFill

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/GdiInternal.h"

#include <algorithm>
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
            const int hx = (x - paint.origin.x) & 7, hy = (y - paint.origin.y) & 7;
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
            const int px = ((x - paint.origin.x) % br->patternW + br->patternW) % br->patternW;
            const int py = ((y - paint.origin.y) % br->patternH + br->patternH) % br->patternH;
            return br->pattern[size_t(py) * br->patternW + px] & 0x00FFFFFF;
        }
        }
        return 0;
    }
};

// Clip boxes of the destination intersected with a device rectangle.
template<class F> void ForEachClipped(Dc* d, int l, int t, int r, int b, F&& f)
{
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(d->Clip()), &n);
    for (int i = 0; i < n; ++i) {
        const int x0 = std::max(l, int(boxes[i].x1)), y0 = std::max(t, int(boxes[i].y1));
        const int x1 = std::min(r, int(boxes[i].x2)), y1 = std::min(b, int(boxes[i].y2));
        if (x0 < x1 && y0 < y1) f(x0, y0, x1, y1);
    }
}

// [SECTION] BitBlt/PatBlt ---------------------------------------------------------------------
// Applies rop over the device rectangle of dst; the source pixel of (x, y) is (x + dx, y + dy).
void RopRect(Dc* dd, const SurfaceInfo& ds, int l, int t, int r, int b, const Source* src, int dx, int dy, DWORD rop)
{
    PatternSource pat;
    const bool usesPattern = RopUsesPattern(rop);
    if (usesPattern) pat.Init(dd);
    const bool sameSurface = src && src->s.scan0 == ds.scan0;
    std::vector<uint32_t> tmp;
    ForEachClipped(dd, l, t, r, b, [&](int x0, int y0, int x1, int y1) {
        // With a source, keep the pixels where the source rectangle leaves its surface unchanged.
        if (src) {
            x0 = std::max(x0, -dx);
            y0 = std::max(y0, -dy);
            x1 = std::min(x1, src->s.width - dx);
            y1 = std::min(y1, src->s.height - dy);
            if (x0 >= x1 || y0 >= y1) return;
        }
        const int n = x1 - x0;
        tmp.resize(size_t(n));
        // Overlapping copies within one surface run rows away from the overlap.
        const bool bottomUp = sameSurface && dy < 0;
        for (int k = 0; k < y1 - y0; ++k) {
            const int y = bottomUp ? y1 - 1 - k : y0 + k;
            uint32_t* drow = ds.Pixels32(y) + x0;
            const uint32_t* srow = nullptr;
            if (src) {
                const uint32_t* p = src->Row(y + dy, x0 + dx, n, tmp.data());
                if (p != tmp.data()) {
                    std::memmove(tmp.data(), p, size_t(n) * 4);
                }
                srow = tmp.data();
            }
            switch (rop) {
            case SRCCOPY: std::memcpy(drow, srow, size_t(n) * 4); break;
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
    });
}

} // namespace

BOOL sys::BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    if (!dd) return FALSE;
    if (cx < 0) {
        x += cx;
        x1 += cx;
        cx = -cx;
    }
    if (cy < 0) {
        y += cy;
        y1 += cy;
        cy = -cy;
    }
    const int l = dd->DevX(x), t = dd->DevY(y);
    if (!RopUsesSource(rop)) {
        RopRect(dd, ds, l, t, l + cx, t + cy, nullptr, 0, 0, rop);
        return TRUE;
    }
    Source s;
    Dc* sd = nullptr;
    if (!SourceOfDc(src, s, sd)) return FALSE;
    RopRect(dd, ds, l, t, l + cx, t + cy, &s, sd->DevX(x1) - l, sd->DevY(y1) - t, rop);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop)
{
    if (RopUsesSource(rop)) return FALSE;
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dc, ds);
    if (!dd) return FALSE;
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    const int l = dd->DevX(x), t = dd->DevY(y);
    RopRect(dd, ds, l, t, l + w, t + h, nullptr, 0, 0, rop);
    return TRUE;
}

// [SECTION] StretchBlt ------------------------------------------------------------------------
namespace {

// A span of pixels given by origin and signed extent: the covered range and whether it mirrors.
// A negative extent e at o covers o + e + 1 .. o, as the platform's stretching does.
struct Axis {
    int start = 0, size = 0;
    bool negative = false;
};
Axis AxisOf(int origin, int extent)
{
    if (extent >= 0) return Axis{origin, extent, false};
    return Axis{origin + extent + 1, -extent, true};
}

// Resamples the source rectangle into a w x h buffer by the stretch mode (not HALFTONE).
void ResampleNearest(const Source& src, int sx, int sy, int sw, int sh, bool mirrorX, bool mirrorY, int w, int h, int mode,
                     std::vector<uint32_t>& out, std::vector<uint8_t>& valid)
{
    out.assign(size_t(w) * h, 0);
    valid.assign(size_t(w) * h, 0);
    std::vector<int> mapX0(static_cast<size_t>(w)), mapX1(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) {
        // Nearest: the source pixel under the destination pixel's centre.
        const int64_t c = (int64_t(2 * i + 1) * sw) / (2 * int64_t(w));
        int a = int(c), b = int(c) + 1;
        if (mode != COLORONCOLOR && w < sw) {
            a = int(int64_t(i) * sw / w);
            b = std::max(a + 1, int(int64_t(i + 1) * sw / w));
        }
        if (mirrorX) {
            const int na = sw - b, nb = sw - a;
            a = na;
            b = nb;
        }
        mapX0[size_t(i)] = sx + a;
        mapX1[size_t(i)] = sx + b;
    }
    std::vector<uint32_t> row(size_t(src.s.width));
    for (int j = 0; j < h; ++j) {
        const int64_t c = (int64_t(2 * j + 1) * sh) / (2 * int64_t(h));
        int a = int(c), b = int(c) + 1;
        if (mode != COLORONCOLOR && h < sh) {
            a = int(int64_t(j) * sh / h);
            b = std::max(a + 1, int(int64_t(j + 1) * sh / h));
        }
        if (mirrorY) {
            const int na = sh - b, nb = sh - a;
            a = na;
            b = nb;
        }
        uint32_t* orow = &out[size_t(j) * w];
        uint8_t* vrow = &valid[size_t(j) * w];
        for (int yy = sy + a; yy < sy + b; ++yy) {
            if (yy < 0 || yy >= src.s.height) continue;
            const uint32_t* srow = src.Row(yy, 0, src.s.width, row.data());
            for (int i = 0; i < w; ++i) {
                for (int xx = mapX0[size_t(i)]; xx < mapX1[size_t(i)]; ++xx) {
                    if (xx < 0 || xx >= src.s.width) continue;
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
}

pixman_image_t* ImageOf(const SurfaceInfo& s)
{
    return pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, s.width, s.height, reinterpret_cast<uint32_t*>(s.scan0), s.pitch);
}

void SetClip(pixman_image_t* image, Dc* d)
{
    pixman_image_set_clip_region32(image, const_cast<pixman_region32_t*>(d->Clip()));
}

// Scales (and mirrors) through a pixman transform mapping destination to source pixels.
void SetScaleTransform(pixman_image_t* src, const Axis& dx, const Axis& dy, int sx, int sy, int sw, int sh, bool mirrorX, bool mirrorY)
{
    pixman_transform_t t;
    const double scaleX = double(sw) / dx.size, scaleY = double(sh) / dy.size;
    // source = a * dest + b, in pixel coordinates with pixel centres at +0.5.
    const double ax = mirrorX ? -scaleX : scaleX, ay = mirrorY ? -scaleY : scaleY;
    const double bx = mirrorX ? sx + sw + scaleX * dx.start : sx - scaleX * dx.start;
    const double by = mirrorY ? sy + sh + scaleY * dy.start : sy - scaleY * dy.start;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(ax);
    t.matrix[0][2] = pixman_double_to_fixed(bx);
    t.matrix[1][1] = pixman_double_to_fixed(ay);
    t.matrix[1][2] = pixman_double_to_fixed(by);
    pixman_image_set_transform(src, &t);
}

// HALFTONE: area averaging when shrinking, bilinear when enlarging, on every channel.
void SetHalftoneFilter(pixman_image_t* src, int dw, int dh, int sw, int sh)
{
    if (sw <= dw && sh <= dh) {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        return;
    }
    int n = 0;
    const pixman_fixed_t sx = pixman_double_to_fixed(std::max(1.0, double(sw) / dw));
    const pixman_fixed_t sy = pixman_double_to_fixed(std::max(1.0, double(sh) / dh));
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(&n, sx, sy, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
                                                                        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
}

BOOL StretchCore(Dc* dd, const SurfaceInfo& ds, int x, int y, int w, int h, const Source& src, int sx, int sy, int sw, int sh, DWORD rop,
                 int mode)
{
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return FALSE;
    const Axis ax = AxisOf(dd->DevX(x), w), ay = AxisOf(dd->DevY(y), h);
    const Axis bx = AxisOf(sx, sw), by = AxisOf(sy, sh);
    const bool mirrorX = ax.negative != bx.negative, mirrorY = ay.negative != by.negative;
    if (ax.size == bx.size && ay.size == by.size && !mirrorX && !mirrorY) {
        RopRect(dd, ds, ax.start, ay.start, ax.start + ax.size, ay.start + ay.size, &src, bx.start - ax.start, by.start - ay.start, rop);
        return TRUE;
    }
    if (mode == HALFTONE && rop == SRCCOPY && src.s.bitCount == 32) {
        pixman_image_t* si = ImageOf(src.s);
        pixman_image_t* di = ImageOf(ds);
        SetClip(di, dd);
        SetScaleTransform(si, ax, ay, bx.start, by.start, bx.size, by.size, mirrorX, mirrorY);
        SetHalftoneFilter(si, ax.size, ay.size, bx.size, by.size);
        pixman_image_set_repeat(si, PIXMAN_REPEAT_PAD);
        pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, ax.start, ay.start, 0, 0, ax.start, ay.start, ax.size, ay.size);
        pixman_image_unref(si);
        pixman_image_unref(di);
        return TRUE;
    }
    std::vector<uint32_t> buf;
    std::vector<uint8_t> valid;
    ResampleNearest(src, bx.start, by.start, bx.size, by.size, mirrorX, mirrorY, ax.size, ay.size, mode == HALFTONE ? COLORONCOLOR : mode,
                    buf, valid);
    SurfaceInfo bs;
    bs.scan0 = reinterpret_cast<uint8_t*>(buf.data());
    bs.pitch = ax.size * 4;
    bs.width = ax.size;
    bs.height = ay.size;
    bs.bitCount = 32;
    Source tmp{bs, nullptr};
    if (rop == SRCCOPY) {
        // Destination pixels whose source lay outside the source surface stay unchanged.
        ForEachClipped(dd, ax.start, ay.start, ax.start + ax.size, ay.start + ay.size, [&](int x0, int y0, int x1, int y1) {
            for (int yy = y0; yy < y1; ++yy) {
                uint32_t* drow = ds.Pixels32(yy);
                const size_t o = size_t(yy - ay.start) * ax.size;
                for (int xx = x0; xx < x1; ++xx)
                    if (valid[o + size_t(xx - ax.start)]) drow[xx] = buf[o + size_t(xx - ax.start)];
            }
        });
        return TRUE;
    }
    RopRect(dd, ds, ax.start, ay.start, ax.start + ax.size, ay.start + ay.size, &tmp, -ax.start, -ay.start, rop);
    return TRUE;
}

} // namespace

BOOL sys::StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    if (!dd) return FALSE;
    if (!RopUsesSource(rop)) {
        const Axis ax = AxisOf(x, w), ay = AxisOf(y, h);
        return PatBlt(dst, ax.start, ay.start, ax.size, ay.size, rop);
    }
    Source s;
    Dc* sd = nullptr;
    if (!SourceOfDc(src, s, sd)) return FALSE;
    return StretchCore(dd, ds, x, y, w, h, s, sd->DevX(xSrc), sd->DevY(ySrc), wSrc, hSrc, rop, dd->st.stretchMode);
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
    int sy = ySrc;
    if (!dib.topDown) {
        const Axis a = AxisOf(ySrc, hSrc);
        const int topStart = dib.height - a.start - a.size;
        sy = hSrc > 0 ? topStart : topStart - hSrc - 1;
    }
    if (!StretchCore(dd, ds, xDst, yDst, wDst, hDst, dib.src, xSrc, sy, wSrc, hSrc, rop, dd->st.stretchMode)) return 0;
    return std::abs(hSrc);
}

int SetDIBitsToDevice(HDC dc, int xDst, int yDst, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines, const void* bits,
                      const BITMAPINFO* info, UINT)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dc, ds);
    if (!dd || !bits || !info || w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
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
    const int top = topDown ? ySrc : fullHeight - ySrc - int(h);
    const int l = dd->DevX(xDst), t = dd->DevY(yDst);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    int drawn = 0;
    ForEachClipped(dd, l, t, l + int(w), t + int(h), [&](int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const int ySource = top + (yy - t); // top-based row of the full DIB
            const int scan = topDown ? ySource : fullHeight - 1 - ySource;
            if (scan < int(startScan) || scan >= int(startScan + lines)) continue;
            // Row of the band, top-based.
            const int bandRow = topDown ? scan - int(startScan) : int(lines) - 1 - (scan - int(startScan));
            const int a = std::max(x0, l - xSrc), e = std::min(x1, l - xSrc + dib.src.s.width);
            if (a >= e) continue;
            const uint32_t* p = dib.src.Row(bandRow, xSrc + (a - l), e - a, row.data());
            std::memcpy(ds.Pixels32(yy) + a, p, size_t(e - a) * 4);
            ++drawn;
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
    const int sx = sd->DevX(xSrc), sy = sd->DevY(ySrc);
    // The source rectangle must lie within the source surface.
    if (sx < 0 || sy < 0 || sx + wSrc > s.s.width || sy + hSrc > s.s.height) return FALSE;
    if (w == 0 || h == 0 || wSrc == 0 || hSrc == 0) return TRUE;
    const uint32_t sca = blend.SourceConstantAlpha;
    if (sca == 0) return TRUE;
    const int l = dd->DevX(x), t = dd->DevY(y);

    if (perPixel) {
        pixman_image_t* si = ImageOf(s.s);
        pixman_image_t* di = ImageOf(ds);
        pixman_image_t* mask = nullptr;
        if (sca != 255) {
            const pixman_color_t c{0, 0, 0, uint16_t(sca * 257)};
            mask = pixman_image_create_solid_fill(&c);
        }
        SetClip(di, dd);
        int srcX = sx, srcY = sy;
        if (w != wSrc || h != hSrc) {
            // Scaled blends sample the nearest source pixel (the platform's COLORONCOLOR).
            SetScaleTransform(si, Axis{l, w, false}, Axis{t, h, false}, sx, sy, wSrc, hSrc, false, false);
            pixman_image_set_filter(si, PIXMAN_FILTER_NEAREST, nullptr, 0);
            srcX = l;
            srcY = t;
        }
        pixman_image_composite32(PIXMAN_OP_OVER, si, mask, di, srcX, srcY, 0, 0, l, t, w, h);
        if (mask) pixman_image_unref(mask);
        pixman_image_unref(si);
        pixman_image_unref(di);
        return TRUE;
    }

    std::vector<uint32_t> buf, row;
    std::vector<uint8_t> valid;
    const uint32_t* rows = nullptr;
    int pitch = 0;
    if (w != wSrc || h != hSrc || s.s.bitCount != 32) {
        ResampleNearest(s, sx, sy, wSrc, hSrc, false, false, w, h, COLORONCOLOR, buf, valid);
        rows = buf.data();
        pitch = w;
    }
    ForEachClipped(dd, l, t, l + w, t + h, [&](int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            const uint32_t* sp = rows ? rows + size_t(yy - t) * pitch + (x0 - l) : s.s.Pixels32(sy + (yy - t)) + sx + (x0 - l);
            BlendConstantRow(ds.Pixels32(yy) + x0, sp, x1 - x0, sca);
        }
    });
    return TRUE;
}

// [SECTION] TransparentBlt, GradientFill -----------------------------------------------------
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, UINT transparent)
{
    SurfaceInfo ds;
    Dc* dd = LookupTarget(dst, ds);
    Source s;
    Dc* sd = nullptr;
    if (!dd || !SourceOfDc(src, s, sd)) return FALSE;
    if (w <= 0 || h <= 0 || wSrc <= 0 || hSrc <= 0) return FALSE;
    std::vector<uint32_t> buf;
    std::vector<uint8_t> valid;
    ResampleNearest(s, sd->DevX(xSrc), sd->DevY(ySrc), wSrc, hSrc, false, false, w, h, COLORONCOLOR, buf, valid);
    const uint32_t key = PixelOf(transparent) & 0x00FFFFFF;
    const int l = dd->DevX(x), t = dd->DevY(y);
    ForEachClipped(dd, l, t, l + w, t + h, [&](int x0, int y0, int x1, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            uint32_t* drow = ds.Pixels32(yy);
            const size_t o = size_t(yy - t) * w;
            for (int xx = x0; xx < x1; ++xx) {
                const size_t k = o + size_t(xx - l);
                if (valid[k] && (buf[k] & 0x00FFFFFF) != key) drow[xx] = buf[k];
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
