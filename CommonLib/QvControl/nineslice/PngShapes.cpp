// Effects of TPngImage that draw through the nine-slice engine: alpha from a mask picture, and
// anti-aliased ellipses and rounded rectangles (supersampled, then box-filtered down) with a
// three-entry cache of pre-drawn rounded rectangles that large ones are stretched from.
#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cmath>

namespace qv {

// [SECTION] alpha from a mask ---------------------------------------------------------------------

void TPngImage::UpdateAlpha(vcl::TGraphic* MaskSource, TDesignRect* MaskOption, const win::RECT* DestRect,
                            const win::RECT* UpdateRect, bool MixerMode)
{
    if (!MaskSource || !ConvertTo32Bit()) return;
    TPngImagePtr temporary;
    auto* mask = dynamic_cast<TPngImage*>(MaskSource);
    if (!mask) {
        temporary.reset(new TPngImage());
        temporary->Assign(MaskSource);
        mask = temporary.get();
    }
    // A picture cannot serve as its own mask, because the loops below would overwrite the alpha
    // they still have to read; such a call changes nothing.
    if (mask == this || !mask->ConvertTo32Bit()) return;
    UniquePng();
    const win::RECT d = DestRect ? *DestRect : win::RECT{0, 0, ViewWidth, ViewHeight};
    win::RECT u = UpdateRect ? *UpdateRect : win::RECT{0, 0, ViewWidth, ViewHeight};
    u = {std::max<LONG>(u.left, 0), std::max<LONG>(u.top, 0), std::min<LONG>(u.right, ViewWidth),
         std::min<LONG>(u.bottom, ViewHeight)};
    if (u.left >= u.right || u.top >= u.bottom) return;
    // With an option the mask is stretched over the whole of d. Without one it lies unscaled at
    // d's top left corner, and d's right and bottom are ignored.
    win::RECT a = MaskOption ? d : win::RECT{d.left, d.top, d.left + mask->ViewWidth, d.top + mask->ViewHeight};
    // The result may be empty or inverted when d misses u. The loop below then clears all of u,
    // and the unscaled copy is skipped.
    a = {std::max(a.left, u.left), std::max(a.top, u.top), std::min(a.right, u.right), std::min(a.bottom, u.bottom)};
    const bool premultiplied = AlphaMode == TPngAlphaMode::pamPremultiplied;
    const auto& t = AlphaTables();
    for (int y = u.top; y < u.bottom; ++y) { // outside the mask area: transparent
        uint8_t* p = GetScanline(y) + size_t(u.left) * 4;
        for (int x = u.left; x < u.right; ++x, p += 4) {
            if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) continue;
            // Premultiplied colour may not exceed its alpha, so the colour bytes have to go to
            // zero together with it.
            if (premultiplied) std::memset(p, 0, 4);
            else p[3] = 0;
        }
    }
    if (MaskOption) {
        // The whole of d is passed, not the clipped a, so the margins are measured from the mask's
        // real edges even when only a part is updated.
        DrawNineSlice(nullptr, nullptr, mask, d, MaskOption->Left(), MaskOption->Top(), MaskOption->Right(),
                      MaskOption->Bottom(), MaskOption->StretchMode(), nullptr, MixerMode ? 2 : 1, this, AlphaMode, &u);
    } else if (a.left < a.right && a.top < a.bottom) {
        for (int y = a.top; y < a.bottom; ++y) {
            uint8_t* p = GetScanline(y) + size_t(a.left) * 4;
            // Clipping only ever shrinks a inside the mask's own area, so both offsets stay within
            // the mask's rows and columns.
            const uint8_t* m = mask->GetScanline(y - d.top) + size_t(a.left - d.left) * 4;
            for (int x = a.left; x < a.right; ++x, p += 4, m += 4) {
                const uint8_t old = p[3];
                // Mixing can only lower alpha: 200 under a mask value of 100 gives 200 * 100 / 255
                // = 78. Without it the mask value simply replaces the old alpha.
                const uint8_t alpha = MixerMode ? t.MulTrunc[old][m[3]] : m[3];
                // The colour is divided by the old alpha and multiplied by the new one. A stored
                // 100 at alpha 200 becomes about 50 when alpha drops to 100.
                if (premultiplied)
                    for (int c = 0; c < 3; ++c) p[c] = t.Mul[alpha][t.Div[old][p[c]]];
                p[3] = alpha;
            }
        }
    }
    Changed(this);
}

// [SECTION] supersampled shapes -----------------------------------------------------------------

namespace {

enum class Shape { Ellipse, RoundRect };

// Makes the pixels the plain drawing touched opaque and the rest transparent black. The scratch is
// filled with opaque black first; plain drawing writes colour with alpha 0.
void SettleDrawnPixels(TPngImage& scratch, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(scratch.GetScanline(y));
        // Alpha, not colour, tells the two apart, so black that was really drawn survives:
        // 0x00000000 becomes 0xFF000000, while the untouched 0xFF000000 becomes 0.
        for (int x = 0; x < w; ++x) row[x] = (row[x] >> 24) == 0xFF ? 0 : (row[x] | 0xFF000000u);
    }
}

// Larger shapes get a smaller factor to limit the scratch: 100 x 100 at 5 needs 500 x 500 pixels,
// and 200 x 200 at 3 needs only 600 x 600.
int AutoScale(int spanX, int spanY) { return spanX > 120 || spanY >= 120 ? 3 : 5; }

// Draws the shape enlarged by scale on a scratch picture, turns the drawn pixels into alpha, and
// lets DrawRect shrink the result onto the target. A scale of 0 picks the factor from the size.
// The corners may come in any order.
void SmoothShape(Shape shape, int x1, int y1, int x2, int y2, int w1, int h1, TColor fillColor, int frameWidth,
                 TColor frameColor, bool insidePen, win::HDC dc, vcl::TCanvas* canvas, TPngImage* target,
                 int targetW, int targetH, int scale)
{
    const int minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (scale == 0) scale = AutoScale(maxX - minX, maxY - minY);
    const bool frame = frameWidth >= 1;
    const int pw = frame ? frameWidth : 1;
    if (!frame) frameColor = fillColor;
    // Outer size including the pen, with the right and bottom edges exclusive as in GDI: x from 0
    // to 10 gives 10 pixels with a pen of 1 and 12 with a pen of 3.
    const int r = maxX + pw - minX - 1, u = maxY + pw - minY - 1;
    if (r <= 0 || u <= 0) return;
    const int t = r * scale, v = u * scale;
    const int dstX = minX - pw / 2, dstY = minY - pw / 2;
    // The scratch is cut to what can show on the target. With scale 5, a shape 30 wide placed at
    // 40 on a target 50 wide needs 50 columns instead of 150. A shape lying wholly past the edge
    // ends below 1 and is dropped.
    int A = t, B = v;
    if (minX >= 0) A = std::min(A, scale * (targetW - dstX));
    if (minY >= 0) B = std::min(B, scale * (targetH - dstY));
    if (A < 1 || B < 1) return;
    TPngImagePtr scratch(TPngImage::CreateBlank(6, 8, A, B, true, true, true, false));
    scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;
    vcl::TCanvas* sc = PngCanvas(*scratch);
    if (!sc || !sc->Handle()) return;
    scratch->FillRect(win::RECT{0, 0, A, B}, 0xFF000000u);
    const TColor fill = fillColor == clNone ? clNone : TColor(vcl::ColorToRGB(fillColor));
    const TColor pen = frameColor == clDefault ? fill : frameColor == clNone ? clNone : TColor(vcl::ColorToRGB(frameColor));
    sc->Pen()->SetWidth(frame ? pw * scale : 1);
    sc->Pen()->SetColor(frame ? pen : fill);
    sc->Pen()->SetStyle(pen == clNone ? vcl::psClear : frame && insidePen ? vcl::psInsideFrame : vcl::psSolid);
    if (fill == clNone) sc->Brush()->SetStyle(vcl::bsClear);
    else sc->Brush()->SetColor(fill);
    // The shape calls below go straight to the DC, so the pen and brush set above must be selected
    // into it first.
    sc->RequiredState(vcl::TCanvasState{vcl::csHandleValid, vcl::csPenValid, vcl::csBrushValid});
    // Half the pen falls outside the path, so the path moves inwards by that much. For t = 50 and
    // a pen of 5, h is 2 and the path runs from 2 to 48 exclusive; the stroke then covers 0 to 49,
    // the full width.
    const int ps = frame ? pw * scale : 1, h = ps / 2;
    // The plain routines: the scratch's drawn pixels are settled below, not by any drawing hook.
    if (shape == Shape::Ellipse) win::sys::Ellipse(sc->Handle(), h, h, t + h - ps + 1, v + h - ps + 1);
    else win::sys::RoundRect(sc->Handle(), h, h, t + h - ps + 1, v + h - ps + 1, w1 * scale, h1 * scale);
    // This has to come before the shrinking, which averages alpha too: an edge pixel with 10 of
    // its 25 samples drawn ends at alpha 102.
    SettleDrawnPixels(*scratch, A, B);
    if (dc) scratch->DrawRect(dc, dstX, dstY, r, u, 0, 0, t, v, 255, false, TPngSmoothFilter::psfSmooth, target);
    else scratch->DrawRect(canvas, dstX, dstY, r, u, 0, 0, t, v, 255, false, TPngSmoothFilter::psfSmooth, target);
}

// The cache of pre-drawn rounded rectangles.
struct RoundRectEntry {
    uint64_t LastUse = 0;
    // Owned by the entry; null marks a free slot.
    TPngImage* Picture = nullptr;
    int Width = 0, Height = 0, CornerWidth = 0, CornerHeight = 0;
    TColor FillColor = 0;
    int FrameWidth = 0;
    TColor FrameColor = 0;
    bool InsidePenStyle = false;
};
RoundRectEntry g_cache[3];
uint64_t g_cacheClock = 0; // orders the uses (least recently used is replaced)
int g_cacheMark;           // its address marks the cache's own pictures (DataPtr)

} // namespace

// Returns a picture that stays owned by the cache. Callers must not free it or keep it, since a
// later miss or DropRoundRectCache may destroy it.
TPngImage* GetCachedRoundRect(int h, int width, int height, int w1, int h1, TColor fillColor, int frameWidth,
                              TColor frameColor, bool insidePen, int pw)
{
    // Resolved before the search, so that a default frame and one given explicitly in the fill
    // colour share an entry.
    if (frameColor == clDefault) frameColor = fillColor;
    int lru = 0;
    // Slots fill from the front and are emptied together, so the first free one ends the search.
    for (int i = 0; i < 3 && g_cache[i].Picture; ++i) {
        RoundRectEntry& e = g_cache[i];
        if (e.LastUse < g_cache[lru].LastUse) lru = i;
        if (e.Width == width && e.Height == height && e.CornerWidth == w1 && e.CornerHeight == h1 &&
            e.FillColor == fillColor && e.FrameWidth == frameWidth && e.FrameColor == frameColor &&
            e.InsidePenStyle == insidePen) {
            e.LastUse = ++g_cacheClock;
            return e.Picture;
        }
    }
    // A free slot is preferred; only a full cache gives up its least recently used picture. With
    // uses 4, 2 and 3, slot 1 is replaced.
    int slot = lru;
    for (int i = 0; i < 3; ++i)
        if (!g_cache[i].Picture) { slot = i; break; }
    RoundRectEntry& e = g_cache[slot];
    if (TPngImage* old = e.Picture) {
        e.Picture = nullptr;
        old->Free();
    }
    TPngImage* p = TPngImage::CreateARGB32(width, height, false);
    // The mark must be set before the drawing below. It makes SmoothRoundRect draw directly;
    // otherwise it could turn to the cache and find this same picture, still blank.
    p->DataPtr = &g_cacheMark;
    e = RoundRectEntry{++g_cacheClock, p, width, height, w1, h1, fillColor, frameWidth, frameColor, insidePen};
    // These corners make the outline fill the picture exactly. For width 30 and pw 3, h is 1, x
    // runs from 1 to 29, and the outer width is 29 + 3 - 1 - 1 = 30.
    p->FillRoundRectSmooth(h, h, h + width - pw + 1, h + height - pw + 1, w1, h1, fillColor, frameWidth, frameColor,
                           insidePen);
    return p;
}

namespace {

// Settles on a target, then either draws the shape directly or stretches a cached one over it.
// canvas, dc and dstPng are alternatives, and at least one is needed.
void SmoothRoundRect(vcl::TCanvas* canvas, win::HDC dc, int x1, int y1, int x2, int y2, int w1, int h1,
                     TColor fillColor, int frameWidth, TColor frameColor, bool insidePen, TPngImage* dstPng)
{
    if (!dc && !canvas && !dstPng) return;
    bool changeCanvas = false;
    if (auto* pc = dynamic_cast<TPngImageCanvas*>(canvas)) {
        if (!dstPng) dstPng = pc->Owner();
        // Only a handle that already exists is used; without one the drawing goes to the picture
        // itself.
        if (!dc) dc = pc->HandleAllocated() ? pc->Handle() : nullptr;
        if (!dc) canvas = nullptr;
    } else if (canvas && !dc) {
        dc = canvas->Handle();
        changeCanvas = true;
    } else if (!canvas && !dc && dstPng) {
        if (auto* own = dynamic_cast<TPngImageCanvas*>(dstPng->ExistingCanvasLink()); own && own->HandleAllocated())
            dc = own->Handle();
    }
    // Reports the change on every way out from here on, including the early returns, but only for
    // a canvas whose handle was taken above.
    struct Finish {
        vcl::TCanvas* c;
        bool on;
        ~Finish() { if (on) c->Changed(); }
    } finish{canvas, changeCanvas};
    win::RECT clip{};
    if (!dc) {
        if (!dstPng) return;
        clip = {0, 0, dstPng->ViewWidth, dstPng->ViewHeight};
    } else {
        // An empty or failed clip leaves nothing to draw. Otherwise its right and bottom edges
        // limit the scratch in SmoothShape.
        const int type = win::GetClipBox(dc, &clip);
        if (type != win::SIMPLEREGION && type != win::COMPLEXREGION) return;
    }
    const int minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // The style is part of the cache key, so dropping it here lets both settings share one
    // picture.
    if (frameWidth == 1) insidePen = false;
    const int pw = std::max(frameWidth, 1), h = pw / 2;
    const win::RECT R{minX - h, minY - h, maxX + pw - h - 1, maxY + pw - h - 1};
    const int W = maxX + pw - minX - 1, H = maxY + pw - minY - 1;
    // Finds how much of each side must stay unstretched to hold the curve and the frame: a corner
    // of 10 with a pen of 1 gives 11 / 2 + 1 = 6. A corner as large as the shape is also reduced
    // in place, and the reduced value is what gets drawn and cached.
    auto margins = [&](int& corner, int size, int& first, int& second) {
        if (corner >= size) { first = second = int(std::ceil(size / 2.0)); corner = size - pw - 1; }
        else if (corner < pw) first = second = pw;
        else first = second = (corner + pw) / 2 + 1;
    };
    int ml, mr, mt, mb;
    margins(w1, W, ml, mr);
    margins(h1, H, mt, mb);
    const int mh = ml, mv = mt; // before the adjustment
    // Overlapping margins are split to fill the size exactly: 5 and 5 on a width of 9 become 4 and
    // 5.
    if (ml + mr > W) { ml = W / 2; mr = W - ml; }
    if (mt + mb > H) { mt = H / 2; mb = H - mt; }
    // The cache is used once either axis reaches three margins. With margins of 6, a 17 x 17 shape
    // is drawn directly and an 18 x 17 one is stretched.
    if ((W < 3 * mh && H < 3 * mv) || (dstPng && dstPng->DataPtr == &g_cacheMark)) {
        SmoothShape(Shape::RoundRect, minX, minY, maxX, maxY, w1, h1, fillColor, frameWidth, frameColor, insidePen, dc,
                    canvas, dstPng, clip.right, clip.bottom, 0);
        return;
    }
    TPngImage* cached = GetCachedRoundRect(h, 3 * mh, 3 * mv, w1, h1, fillColor, frameWidth, frameColor, insidePen, pw);
    // Without a fill the centre is blank, so frame mode leaves it out.
    DrawNineSlice(nullptr, dc, cached, R, ml, mt, mr, mb, fillColor == clNone ? sdmFrame : sdmDefault, canvas, 0, dstPng);
}

} // namespace

void DropRoundRectCache()
{
    for (RoundRectEntry& e : g_cache) {
        TPngImage* p = e.Picture;
        // The entry is cleared before its picture is freed, so the cache never holds a dangling
        // pointer.
        e = RoundRectEntry{};
        if (p) p->Free();
    }
}

namespace {
// Entries are keyed by the colour as passed but hold the RGB it resolved to when drawn. After a
// change a symbolic colour could still match and bring back the old shade.
void SkinColorsChanged(void*) { DropRoundRectCache(); }
} // namespace

void StartRoundRectCache()
{
    DropRoundRectCache();
    // Removing first keeps a repeated start from registering the handler twice.
    RemoveSkinColorsChangeHandler(&SkinColorsChanged, nullptr);
    AddSkinColorsChangeHandler(&SkinColorsChanged, nullptr);
}

void StopRoundRectCache()
{
    RemoveSkinColorsChangeHandler(&SkinColorsChanged, nullptr);
    DropRoundRectCache();
}

void TPngImage::FillEllipseSmooth(int x1, int y1, int x2, int y2, TColor FillColor, int FrameWidth, TColor FrameColor,
                                  bool InsidePenStyle)
{
    if (!ConvertTo32Bit()) return;
    UniquePng();
    SmoothShape(Shape::Ellipse, x1, y1, x2, y2, 0, 0, FillColor, FrameWidth, FrameColor, InsidePenStyle, nullptr,
                nullptr, this, ViewWidth, ViewHeight, 0);
    Changed(this);
}

void TPngImage::FillRoundRectSmooth(int x1, int y1, int x2, int y2, int w1, int h1, TColor FillColor, int FrameWidth,
                                    TColor FrameColor, bool InsidePenStyle)
{
    if (!ConvertTo32Bit()) return;
    UniquePng();
    // An allocated DC is used so that its clip region limits the drawing; none is created for
    // this.
    auto* own = dynamic_cast<TPngImageCanvas*>(ExistingCanvasLink());
    win::HDC dc = own && own->HandleAllocated() ? own->Handle() : nullptr;
    SmoothRoundRect(nullptr, dc, x1, y1, x2, y2, w1, h1, FillColor, FrameWidth, FrameColor, InsidePenStyle, this);
    Changed(this);
}

void TPngImage::CutEllipseSmooth(int x1, int y1, int x2, int y2)
{
    // The mask starts at the picture's origin and ends with the ellipse. UpdateAlpha clears
    // whatever lies beyond it.
    const int w = std::min(ViewWidth, std::max(x1, x2)), h = std::min(ViewHeight, std::max(y1, y2));
    if (w < 1 || h < 1) return;
    TPngImagePtr mask(CreateBlank(6, 8, w, h, true, true, true, false));
    mask->AlphaMode = TPngAlphaMode::pamPremultiplied;
    // Only the alpha of this ellipse counts; its colour is never read.
    mask->FillEllipseSmooth(x1, y1, x2, y2, vcl::clWhite, 0, clDefault, false);
    UpdateAlpha(mask.get(), nullptr, nullptr, nullptr, true);
}

void TPngImage::CutRoundRectSmooth(int x1, int y1, int x2, int y2, int w1, int h1)
{
    // Wide enough for the whole curve: a corner of 10 gives 7, so the picture is 21 wide.
    const int mh = w1 / 2 + 2, mv = h1 / 2 + 2;
    TPngImage* corners = GetCachedRoundRect(0, 3 * mh, 3 * mv, w1, h1, vcl::clWhite, 0, clDefault, false, 1);
    TDesignRect option;
    option.SetValue(mh, mv, mh, mv);
    // Only the four corners need masking. The sides and centre would be fully opaque in the mask,
    // so they can keep their alpha, and everything outside rect is cleared by UpdateAlpha.
    option.SetStretchMode(sdmCorner);
    const win::RECT rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    UpdateAlpha(corners, &option, &rect, nullptr, true);
}

} // namespace qv
