// Text output: font objects, metrics, extents and fit counts, TextOut and ExtTextOut with text
// alignment, background modes, clipping and underlines. Glyph coverage is blended into the
// surface as the platform does (colour only, alpha 0), or handed to the DC's coverage sink.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/FontEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace win::gdi {

// Draws (or hands to the sink) a laid-out run with its top-left cell corner at device (x, top).
// `clip` is an extra device rectangle (ETO_CLIPPED, DrawText) or nil. Underlines of single
// characters (prefix underlines) come as [from, to) pixel ranges from the run's start.
void RenderRun(Dc* d, const SurfaceInfo& s, FontFace& f, const TextRun& run, int x, int top, const RECT* clip, bool underline, bool strike,
               const std::vector<std::pair<int, int>>& underlines)
{
    const TEXTMETRICW& tm = f.tm;
    const int baseline = top + tm.tmAscent;
    // The DC's clip, cut by `clip` when there is one (a copy only then).
    pixman_region32_t area;
    // Initialised even when there is no `clip`, because both ways out call fini on it; `region`
    // then points at the DC's own clip, which must not be freed here.
    pixman_region32_init(&area);
    pixman_region32_t* region = const_cast<pixman_region32_t*>(d->Clip());
    if (clip) {
        pixman_region32_t c;
        // An inverted rectangle is cut to zero size, which makes the region empty. Without the
        // cut, a negative width cast to unsigned would become a huge one.
        pixman_region32_init_rect(&c, clip->left, clip->top, unsigned(std::max(0, int(clip->right - clip->left))),
                                  unsigned(std::max(0, int(clip->bottom - clip->top))));
        pixman_region32_intersect(&area, region, &c);
        pixman_region32_fini(&c);
        region = &area;
    }
    int nboxes = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(region, &nboxes);
    if (nboxes == 0) {
        pixman_region32_fini(&area);
        return;
    }
    const pixman_box32_t* ext = pixman_region32_extents(region);
    const uint32_t color = PixelOf(d->st.textColor);
    const uint32_t colorRB = color & 0x00FF00FF, colorG = color & 0x0000FF00;
    // Text colour over a pixel by coverage, each channel rounded as (t + t / 256) / 256 with
    // t = c * cov + p * (255 - cov) + 128; red and blue travel together in one word. Plain text
    // drawing leaves alpha 0 where it touches.
    auto Blend = [colorRB, colorG, color](uint32_t p, uint32_t cov) -> uint32_t {
        // Full coverage returns the colour unchanged. Otherwise c = 200 over p = 100 with cov =
        // 128 gives t = 25600 + 12700 + 128 = 38428, and (38428 + 150) >> 8 = 150. A channel's t
        // is at most 255 * 255 + 128 = 65153, so it fits in 16 bits and blue cannot carry into
        // red.
        if (cov >= 255) return color;
        const uint32_t rb = colorRB * cov + (p & 0x00FF00FF) * (255 - cov) + 0x00800080u;
        const uint32_t g = (colorG >> 8) * cov + ((p >> 8) & 0xFF) * (255 - cov) + 128;
        return (((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF) | ((((g + (g >> 8)) >> 8) & 0xFF) << 8);
    };
    const double ca = std::cos(f.escapement), sa = std::sin(f.escapement);

    // The sink path collects coverage into one mask over the run's box.
    std::vector<uint8_t> mask;
    int mx = 0, my = 0, mw = 0, mh = 0;
    if (d->sink) {
        // The box reaches one widest character past either end of the run and one cell height
        // above and below it, so overhanging or slanted glyphs have room; with top 100 and height
        // 16 it spans rows 84 to 131. It is then cut to the clip extents, and `put` drops whatever
        // falls outside.
        mx = std::max(int(ext->x1), x - tm.tmMaxCharWidth);
        my = std::max(int(ext->y1), top - tm.tmHeight);
        const int rx = std::min(int(ext->x2), x + run.width + tm.tmMaxCharWidth);
        const int ry = std::min(int(ext->y2), top + 2 * tm.tmHeight);
        // A run wholly outside the clip gives a negative difference here; zero leaves the mask
        // empty, and the sink is not called at the end.
        mw = std::max(0, rx - mx);
        mh = std::max(0, ry - my);
        mask.assign(size_t(mw) * mh, 0);
    }
    auto put = [&](int px, int py, uint32_t cov) {
        if (!cov) return;
        if (d->sink) {
            if (px < mx || py < my || px >= mx + mw || py >= my + mh) return;
            uint8_t& m = mask[size_t(py - my) * mw + (px - mx)];
            // The larger coverage wins, so where glyphs or lines overlap the mask neither adds up
            // past 255 nor loses what an earlier glyph left.
            m = uint8_t(std::max<uint32_t>(m, cov));
            return;
        }
        uint32_t& p = s.Pixels32(py)[px];
        p = Blend(p, cov);
    };
    auto inside = [&](int px, int py) {
        for (int i = 0; i < nboxes; ++i) {
            const pixman_box32_t& b = boxes[i];
            // Pixman keeps a region's boxes sorted by top edge, so once a box starts below py no
            // later one can contain the point.
            if (py < b.y1) return false;
            if (py < b.y2 && px >= b.x1 && px < b.x2) return true;
        }
        return false;
    };
    // Lines are horizontal whatever the escapement, and each pixel is tested against the clip.
    // Coverage 255 replaces the pixel instead of mixing with it.
    auto fillLine = [&](int x0, int x1, int y0, int h) {
        for (int yy = y0; yy < y0 + h; ++yy)
            for (int xx = x0; xx < x1; ++xx)
                if (inside(xx, yy)) put(xx, yy, 255);
    };
    for (const RunGlyph& rg : run.glyphs) {
        // A glyph may bring its own face, for characters that `f` does not supply; the baseline
        // and the line positions still come from `f`.
        const Glyph& g = (rg.face ? *rg.face : f).GetGlyph(rg.index);
        // Blank glyphs such as spaces have no bitmap, and the row pointer below needs at least one
        // byte to point at.
        if (g.coverage.empty()) continue;
        // The offset along the baseline is turned by the escapement and rounded from the run's
        // start, so rounding errors do not add up. The sine is subtracted because device y grows
        // downwards: at 90 degrees, rg.x = 100 puts the pen 100 pixels above the start.
        const int penX = x + int(std::lround(rg.x * ca)), penY = baseline - int(std::lround(rg.x * sa));
        const int gx = penX + g.left, gy = penY - g.top;
        if (gx >= ext->x2 || gy >= ext->y2 || gx + g.width <= ext->x1 || gy + g.height <= ext->y1) continue;
        for (int yy = 0; yy < g.height; ++yy) {
            const int py = gy + yy;
            if (py < ext->y1 || py >= ext->y2) continue;
            const uint8_t* row = &g.coverage[size_t(yy) * g.width];
            // Most glyphs lie inside one clip box: test the box once for the row.
            const pixman_box32_t* box = nullptr;
            for (int i = 0; i < nboxes; ++i)
                if (py >= boxes[i].y1 && py < boxes[i].y2 && gx >= boxes[i].x1 && gx + g.width <= boxes[i].x2) {
                    box = &boxes[i];
                    break;
                }
            // The whole row is known to be inside the clip, so it is blended in place without a
            // test per pixel. With a sink the coverage has to go through `put` to reach the mask.
            if (box && !d->sink) {
                uint32_t* out = s.Pixels32(py) + gx;
                for (int xx = 0; xx < g.width; ++xx)
                    if (const uint8_t cov = row[xx]) out[xx] = Blend(out[xx], cov);
                continue;
            }
            for (int xx = 0; xx < g.width; ++xx) {
                const uint8_t cov = row[xx];
                if (!cov) continue;
                const int px = gx + xx;
                if (box || inside(px, py)) put(px, py, cov);
            }
        }
    }
    // underlinePos is measured down from the baseline to the middle of the line, hence the half
    // thickness. Baseline 50, position 3 and thickness 2 fill rows 52 and 53.
    if (underline) fillLine(x, x + run.width, baseline + f.underlinePos - f.underlineThickness / 2, f.underlineThickness);
    if (strike) fillLine(x, x + run.width, baseline - f.strikePos, f.strikeThickness);
    for (const auto& [a, b] : underlines) fillLine(x + a, x + b, baseline + f.underlinePos - f.underlineThickness / 2, f.underlineThickness);

    if (d->sink && mw > 0 && mh > 0) {
        // The sink gets glyphs and lines together in one call. `data` points into the local mask,
        // which is freed on return, so a sink that needs the coverage later must copy it.
        CoverageMask m;
        m.x = mx;
        m.y = my;
        m.width = mw;
        m.height = mh;
        m.stride = mw;
        m.data = mask.data();
        m.antialiased = !f.mono;
        d->sink(d->sinkContext, d, m, d->st.textColor);
    }
    pixman_region32_fini(&area);
}

// Null when the DC yields no font or the font yields no face; callers have to test for it.
FontFace* FaceForDc(Dc* d)
{
    Font* font = CurrentFont(d);
    return font ? FaceOf(font).get() : nullptr;
}

std::string GlyphFaceFile(HDC dc, uint32_t codePoint)
{
    Dc* d = LookupDc(dc);
    FontFace* f = d ? FaceForDc(d) : nullptr;
    if (!f) return {};
    std::lock_guard lock(f->mutex);
    uint32_t index = 0;
    FontFace& face = f->FaceFor(codePoint, index);
    // Index 0 is the font's missing-glyph slot, so a character no face supplies gives an empty
    // string, the same as a bad DC.
    return index ? face.file : std::string();
}

} // namespace win::gdi

namespace win {
using namespace gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font) return nullptr;
    auto* f = new Font();
    f->log = *font;
    // A name that fills the whole array is cut by one character, so later readers find a
    // terminator.
    f->log.lfFaceName[LF_FACESIZE - 1] = 0;
    RegisterObject(f, OBJ_FONT);
    return f;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline, DWORD strikeOut,
                  DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Compared with zero before narrowing: a flag of 256 cast straight to BYTE would become 0.
    lf.lfItalic = BYTE(italic != 0);
    lf.lfUnderline = BYTE(underline != 0);
    lf.lfStrikeOut = BYTE(strikeOut != 0);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    for (int i = 0; faceName && faceName[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = faceName[i];
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    Dc* d = LookupDc(dc);
    if (!d || !metrics) return FALSE;
    FontFace* f = FaceForDc(d);
    if (!f) return FALSE;
    *metrics = f->tm;
    return TRUE;
}

int GetTextFaceW(HDC dc, int count, LPWSTR face)
{
    Dc* d = LookupDc(dc);
    if (!d) return 0;
    const LOGFONTW& lf = CurrentFont(d)->log;
    int n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
    // Without a buffer the result counts the terminator, with one it does not. For "Arial" a null
    // `face` returns 6, while count 4 copies "Ari" and returns 3.
    if (!face) return n + 1;
    if (count <= 0) return 0;
    const int copy = std::min(n, count - 1);
    std::copy(lf.lfFaceName, lf.lfFaceName + copy, face);
    face[copy] = 0;
    return copy;
}

BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size)
{
    Dc* d = LookupDc(dc);
    if (!d || count < 0 || (count && !text)) return FALSE;
    FontFace* f = FaceForDc(d);
    if (!f) return FALSE;
    // The scratch run is obtained through the face, so the lock is held from here until the
    // results have been copied out.
    std::lock_guard lock(f->mutex);
    TextRun& run = ScratchRun(*f);
    LayoutRun(*f, text, count, d->st.charExtra, nullptr, run);
    if (size) *size = SIZE{run.width, f->tm.tmHeight};
    if (dx)
        for (int i = 0; i < count; ++i) dx[i] = run.charEnd[size_t(i)];
    if (fit) {
        // charEnd holds each character's end measured from the run's start. With ends 7, 15, 22
        // and maxExtent 15, two characters fit; one that ends exactly on the limit counts.
        int n = 0;
        while (n < count && run.charEnd[size_t(n)] <= maxExtent) ++n;
        *fit = n;
    }
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) { return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size); }

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, int* widths)
{
    Dc* d = LookupDc(dc);
    if (!d || !widths || last < first) return FALSE;
    FontFace* f = FaceForDc(d);
    if (!f) return FALSE;
    std::lock_guard lock(f->mutex);
    // Both ends are included, so `widths` needs last - first + 1 entries. The values are bare
    // advances, without the DC's extra character spacing.
    for (UINT c = first; c <= last; ++c) {
        uint32_t index = 0;
        FontFace& face = f->FaceFor(c, index);
        widths[c - first] = face.GetGlyph(index).advance;
    }
    return TRUE;
}

// A negative count becomes 0 and draws nothing; converted to UINT as it is, it would exceed
// ExtTextOutW's limit and fail.
BOOL sys::TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) { return sys::ExtTextOutW(dc, x, y, 0, nullptr, text, UINT(std::max(count, 0)), nullptr); }

BOOL sys::ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx)
{
    SurfaceInfo s;
    Dc* d = LookupTarget(dc, s);
    if (!d || (count && !text) || count > 0x7FFFFFF) return FALSE;
    FontFace* f = FaceForDc(d);
    if (!f) return FALSE;
    std::lock_guard lock(f->mutex);
    const Font* font = CurrentFont(d);
    RECT devRect{};
    if (rect) devRect = RECT{d->DevX(rect->left), d->DevY(rect->top), d->DevX(rect->right), d->DevY(rect->bottom)};
    // Done before the text is looked at, so a call with count 0 still fills the rectangle.
    // R2_COPYPEN keeps the DC's raster operation out of text backgrounds, unlike in shapes.
    if ((options & ETO_OPAQUE) && rect) {
        Painter p(d, s);
        p.Rect(devRect.left, devRect.top, devRect.right, devRect.bottom, PaintForColor(d->st.bkColor, R2_COPYPEN));
    }
    TextRun& run = ScratchRun(*f);
    LayoutRun(*f, text, int(count), d->st.charExtra, dx, run);
    const UINT align = d->st.textAlign;
    POINT ref{x, y};
    // With TA_UPDATECP the x and y arguments are ignored and the text starts from the current
    // position.
    if (align & TA_UPDATECP) ref = d->st.position;
    int left = d->DevX(ref.x);
    // TA_CENTER contains the TA_RIGHT bit, so it is compared as a whole and tested first;
    // TA_BASELINE and TA_BOTTOM below overlap the same way. For reference 100 and width 41,
    // centred text starts at 80 and right-aligned text at 59.
    if ((align & TA_CENTER) == TA_CENTER) left -= run.width / 2;
    else if (align & TA_RIGHT) left -= run.width;
    int top = d->DevY(ref.y);
    if ((align & TA_BASELINE) == TA_BASELINE) top -= f->tm.tmAscent;
    else if (align & TA_BOTTOM) top -= f->tm.tmHeight;
    if (align & TA_UPDATECP) {
        // The next run continues where this one ended: to the right, or to the left for
        // right-aligned text. Centred text leaves the position alone.
        if ((align & TA_CENTER) != TA_CENTER) d->st.position.x += (align & TA_RIGHT) ? -run.width : run.width;
    }
    const RECT* clip = (options & ETO_CLIPPED) && rect ? &devRect : nullptr;
    // The background has to be down before RenderRun, which blends partial coverage with the
    // pixels it finds. It covers the run's cell, cut to the clip rectangle by hand.
    if (d->st.bkMode == OPAQUE && !(options & ETO_OPAQUE) && count) {
        Painter p(d, s);
        int l = left, t = top, r = left + run.width, b = top + f->tm.tmHeight;
        if (clip) {
            l = std::max(l, int(clip->left));
            t = std::max(t, int(clip->top));
            r = std::min(r, int(clip->right));
            b = std::min(b, int(clip->bottom));
        }
        if (l < r && t < b) p.Rect(l, t, r, b, PaintForColor(d->st.bkColor, R2_COPYPEN));
    }
    if (count) RenderRun(d, s, *f, run, left, top, clip, font->log.lfUnderline != 0, font->log.lfStrikeOut != 0, {});
    return TRUE;
}

} // namespace win
