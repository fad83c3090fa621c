// Colour drawing on canvases: solid and two-colour gradients whose colours may carry alpha.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"

#include "CommonLib/QvControl/alphadraw/AlphaPixels.h"
#include "CommonLib/QvControl/colors/SkinColors.h"

#include <algorithm>

namespace qv {

using namespace win;
using alphadraw::Mul255;

namespace {
// TRIVERTEX channels are 16 bits wide with the 8-bit value in the high byte. Green already sits
// there in a COLORREF and is only masked: 0x00336699 gives red 0x9900, green 0x6600 and blue
// 0x3300.
TRIVERTEX Vertex(LONG x, LONG y, COLORREF c, COLOR16 alpha)
{
    TRIVERTEX v;
    v.x = x;
    v.y = y;
    v.Red = COLOR16((c & 0xFF) << 8);
    v.Green = COLOR16(c & 0xFF00);
    v.Blue = COLOR16(((c >> 16) & 0xFF) << 8);
    v.Alpha = alpha;
    return v;
}

// The gradient's colours (their alpha bytes aside) over r, left to right or top to bottom.
void Gradient(HDC dc, const RECT& r, COLORREF c0, COLORREF c1, bool horizontal, COLOR16 alpha)
{
    const TRIVERTEX v[2] = {Vertex(r.left, r.top, c0, alpha), Vertex(r.right, r.bottom, c1, alpha)};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, v, 2, &mesh, 1, horizontal ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V);
}

// A scratch 32-bit top-down DIB section in a memory DC.
struct Scratch {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    Scratch(int w, int h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        // The negative height puts row 0 first in memory, so row y starts at bits + y * w.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        if (dc && bitmap) old = SelectObject(dc, bitmap);
    }
    ~Scratch()
    {
        // The bitmap has to leave the DC before either is deleted, since GDI does not delete a
        // selected bitmap.
        if (old) SelectObject(dc, old);
        if (dc) DeleteDC(dc);
        if (bitmap) DeleteObject(bitmap);
    }
    bool Ok() const { return bits && old; }
};

// The scratch picture blended at full opacity over r (it holds premultiplied pixels).
void BlendOnto(HDC dst, const RECT& r, Scratch& s, int w, int h)
{
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dst, r.left, r.top, r.right - r.left, r.bottom - r.top, s.dc, 0, 0, w, h, bf);
}

// Each branch subtracts the smaller alpha from the larger, so the unsigned difference cannot wrap.
// Results round down: 0x20 to 0xA0 at 5 of 10 gives 0x60, and 200 to 100 at 3 of 10 gives 100 +
// 100 * 7 / 10 = 170.
uint32_t Ramp(uint32_t a0, uint32_t a1, int i, int n)
{
    if (n == 0) return a0;
    return a0 <= a1 ? a0 + (a1 - a0) * uint32_t(i) / uint32_t(n) : a1 + (a0 - a1) * uint32_t(n - i) / uint32_t(n);
}
} // namespace

void FillGradientAlpha(vcl::TCanvas* canvas, const RECT& r, vcl::TColor start, vcl::TColor end, bool horizontal)
{
    if (!canvas || r.right <= r.left || r.bottom <= r.top) return;
    // One default end copies the other, so the pair then counts as a solid colour below.
    if (start == vcl::clDefault) start = end;
    if (end == vcl::clDefault) end = start;
    const uint32_t a0 = ColorAlpha(start), a1 = ColorAlpha(end);
    if (a0 == 0 && a1 == 0) return;
    const COLORREF c0 = COLORREF(uint32_t(SkinColorToRGB(start))) & 0xFFFFFF, c1 = COLORREF(uint32_t(SkinColorToRGB(end))) & 0xFFFFFF;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC dc = canvas->Handle();

    if (start == end && a1 == 255) {
        const vcl::TColor old = canvas->Brush()->Color();
        canvas->Brush()->SetColor(start);
        canvas->FillRect(r);
        canvas->Brush()->SetColor(old);
        return;
    }
    if (start == end) {
        // A single premultiplied pixel is stretched over r. Red and blue swap places between
        // COLORREF and the DIB, so 0x80FF0000 (blue at 128) becomes 0x80000080.
        Scratch one(1, 1);
        if (!one.Ok()) return;
        *one.bits = (a1 << 24) | (Mul255(c1 & 0xFF, a1) << 16) | (Mul255((c1 >> 8) & 0xFF, a1) << 8) | Mul255(c1 >> 16, a1);
        BlendOnto(dc, r, one, 1, 1);
        return;
    }
    if (a0 < 255 || a1 < 255) {
        // only the part the DC lets through is worked out (the gradient still spans r)
        RECT vis = r, clip;
        const int clipKind = GetClipBox(dc, &clip);
        if (clipKind == NULLREGION) return;
        // If the clip box cannot be read, vis stays at the whole of r.
        if (clipKind != ERROR) {
            vis = RECT{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right), std::min(r.bottom, clip.bottom)};
            if (vis.right <= vis.left || vis.bottom <= vis.top) return;
        }
        const int vw = vis.right - vis.left, vh = vis.bottom - vis.top;
        Scratch pic(vw, vh);
        if (!pic.Ok()) return;
        // The rectangle is shifted, not shrunk, so the visible slice has the colours of the full
        // gradient. With r from x = 1 to 39 and a clip from 10 to 25, the picture is 15 wide and
        // the gradient runs from -9 to 29.
        Gradient(pic.dc, RECT{r.left - vis.left, r.top - vis.top, r.right - vis.left, r.bottom - vis.top}, c0, c1, horizontal, 0);
        // n is the index of the last pixel, so that pixel gets exactly a1. A gradient one pixel
        // long has n = 0 and takes a0.
        const int n = std::min(horizontal ? w - 1 : h - 1, 65535);
        for (int y = 0; y < vh; ++y) {
            uint32_t* row = pic.bits + size_t(y) * vw;
            for (int x = 0; x < vw; ++x) {
                const int i = horizontal ? x + vis.left - r.left : y + vis.top - r.top;
                uint32_t a = i <= 65536 ? Ramp(a0, a1, std::min(i, n), n) : row[x] >> 24;
                const uint32_t p = row[x];
                // AlphaBlend with AC_SRC_ALPHA expects colour channels already multiplied by their
                // alpha.
                row[x] = (a << 24) | (Mul255((p >> 16) & 0xFF, a) << 16) | (Mul255((p >> 8) & 0xFF, a) << 8) | Mul255(p & 0xFF, a);
            }
        }
        BlendOnto(dc, vis, pic, vw, vh);
        return;
    }
    // Both opaque: drawn directly, opaque on alpha targets (plain drawing leaves alpha 0).
    Gradient(dc, r, c0, c1, horizontal, IsAlpha32Target(dc) ? 0xFF00 : 0);
}

} // namespace qv
