// The nine-slice engine, its tiling, the per-class piece blitters and the drawing entry points.
#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include "CommonLib/QvControl/png/AlphaTables.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/win/gdi/Gdi.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qv {

namespace {

// Cuts a picture into up to nine pieces and draws each with a blitter chosen for the picture's
// class. The entry points send pictures without margins to the graphic's own drawing, except in
// fill mode, and the rest to DrawNineSlice. That function picks the blitter, fills a context with
// all it needs and calls DrawNineSliceWith, which computes the pieces; Piece then stretches or
// tiles each one. Classes other than TBitmap and TPngImage are found in a registered list guarded
// by this lock.
std::mutex g_sourcesLock;
// Built on first use, so a source may register during static initialisation, whatever the order of
// the files. Callers must hold g_sourcesLock.
std::vector<TNineSliceSource>& Sources()
{
    static std::vector<TNineSliceSource> sources;
    return sources;
}

TNineSliceBlit FindSource(vcl::TGraphic* graphic)
{
    // Match runs under the lock, which is not recursive, so it must not register a source itself.
    // The first match wins.
    std::lock_guard lock(g_sourcesLock);
    for (const TNineSliceSource& s : Sources())
        if (s.Match && s.Match(graphic)) return s.Blit;
    return nullptr;
}

// [SECTION] blitters ------------------------------------------------------------------------------

void BlitPng(const TNineSliceContext& c, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    auto* png = static_cast<TPngImage*>(c.Graphic);
    // The call's opacity and the picture's own are multiplied: 128 and 128 give 16384 / 255 = 64,
    // and 255 leaves the other value as it is.
    const BYTE alpha = BYTE(c.Opacity * png->AlphaBlendValue() / 255);
    png->DrawRect(c.DC, dx, dy, dw, dh, sx, sy, sw, sh, alpha, png->GrayMode(), png->SmoothFilter(), c.DstPng);
}

void BlitPngMask(const TNineSliceContext& c, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    // The context's opacity plays no part in mask drawing; full alpha is passed.
    static_cast<TPngImage*>(c.Graphic)->DrawRectEx(c.DC, dx, dy, dw, dh, sx, sy, sw, sh, 255, TColor(kNoColor), false,
                                                   TPngSmoothFilter::psfDefault, c.DstPng, c.MaskMode,
                                                   c.DstAlphaMode, c.Clip);
}

void BlitBitmap32(const TNineSliceContext& c, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    win::AlphaBlend(c.DC, dx, dy, dw, dh, c.SourceDC, sx, sy, sw, sh, c.Blend);
}

void BlitBitmapTransparent(const TNineSliceContext& c, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    win::TransparentBlt(c.DC, dx, dy, dw, dh, c.SourceDC, sx, sy, sw, sh, c.TransparentColor);
}

void BlitBitmap(const TNineSliceContext& c, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    win::StretchBlt(c.DC, dx, dy, dw, dh, c.SourceDC, sx, sy, sw, sh, win::SRCCOPY);
}

// A piece: drawn only with positive sizes (margins larger than the picture or the destination
// would give negative ones, which a system stretch would mirror).
void Piece(TNineSliceBlit blit, const TNineSliceContext& c, bool tile, int dx, int dy, int dw, int dh, int sx, int sy,
           int sw, int sh)
{
    // Zero sizes end here too: with all margins 0 the corners and edges drop out and only the
    // centre is drawn.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    if (tile) TileDraw(blit, c, dx, dy, dw, dh, sx, sy, sw, sh);
    else blit(c, dx, dy, dw, dh, sx, sy, sw, sh);
}

} // namespace

void RegisterNineSliceSource(const TNineSliceSource& Source)
{
    std::lock_guard lock(g_sourcesLock);
    Sources().push_back(Source);
}

void TileDraw(TNineSliceBlit Blit, const TNineSliceContext& Context, int DstX, int DstY, int DstW, int DstH, int SrcX,
              int SrcY, int SrcW, int SrcH)
{
    // A step of zero or less would never reach the end of the loops below.
    if (SrcW <= 0 || SrcH <= 0) return;
    auto column = [&](int x, int w) {
        int y = DstY;
        // The loop stops while a full or partial tile is still left, so the last blit is never
        // empty. A height of 25 with tiles of 10 gives 10, 10 and 5; a height of 20 gives 10 and
        // 10. Source and destination sizes are equal in every blit, so tiles are cropped, not
        // scaled.
        for (; y < DstY + DstH - SrcH; y += SrcH) Blit(Context, x, y, w, SrcH, SrcX, SrcY, w, SrcH);
        const int h = DstY + DstH - y;
        Blit(Context, x, y, w, h, SrcX, SrcY, w, h);
    };
    int x = DstX;
    // Columns follow the same rule across. A destination narrower than one tile skips the loop and
    // gets a single cropped column.
    for (; x < DstX + DstW - SrcW; x += SrcW) column(x, SrcW);
    column(x, DstX + DstW - x);
}

void DrawNineSliceWith(TNineSliceBlit Blit, const TNineSliceContext& Context, int SW, int SH,
                       const win::RECT& DstRect, int L, int T, int R, int B, TSuperStretchMode Mode)
{
    const int X0 = DstRect.left, Y0 = DstRect.top;
    const int W = DstRect.right - DstRect.left, H = DstRect.bottom - DstRect.top;
    if (Mode == sdmDefault) Mode = sdmStretch;
    // With the height unchanged nothing needs stretching vertically, so the top and bottom margins
    // are dropped and three full-height columns remain. A 100x20 picture with margins of 5 drawn
    // at 300x20 becomes 5, 290 and 5 wide, the middle one from 90 source pixels. If both sizes
    // match, one piece copies the whole picture.
    if (Mode == sdmStretch) {
        if (H == SH) T = B = 0;
        if (W == SW) L = R = 0;
    }
    const bool fill = Mode == sdmFill;
    const bool edges = Mode != sdmCorner;
    // Sizes of the middle part in the destination and in the source. They may be negative when
    // margins overlap; Piece drops those.
    const int cw = W - L - R, ch = H - T - B, scw = SW - L - R, sch = SH - T - B;
    // Frame mode leaves out the centre, corner mode the centre and the edges. Fill tiles a part
    // only where its source is more than 3 pixels long in each tiled direction; a thinner one is
    // stretched, since tiling a 1-pixel strip would take one blit per destination pixel.
    if (Mode != sdmFrame && Mode != sdmCorner)
        Piece(Blit, Context, fill && scw > 3 && sch > 3, X0 + L, Y0 + T, cw, ch, L, T, scw, sch);
    Piece(Blit, Context, false, X0, Y0, L, T, 0, 0, L, T);
    if (edges) Piece(Blit, Context, fill && scw > 3, X0 + L, Y0, cw, T, L, 0, scw, T);
    // Right and bottom pieces are measured back from the far side of both rectangles, so they stay
    // flush with it at any size.
    Piece(Blit, Context, false, X0 + W - R, Y0, R, T, SW - R, 0, R, T);
    if (edges) Piece(Blit, Context, fill && sch > 3, X0, Y0 + T, L, ch, 0, T, L, sch);
    if (edges) Piece(Blit, Context, fill && sch > 3, X0 + W - R, Y0 + T, R, ch, SW - R, T, R, sch);
    Piece(Blit, Context, false, X0, Y0 + H - B, L, B, 0, SH - B, L, B);
    if (edges) Piece(Blit, Context, fill && scw > 3, X0 + L, Y0 + H - B, cw, B, L, SH - B, scw, B);
    Piece(Blit, Context, false, X0 + W - R, Y0 + H - B, R, B, SW - R, SH - B, R, B);
}

void DrawNineSlice(const win::BLENDFUNCTION* Blend, win::HDC DC, vcl::TGraphic* Graphic, const win::RECT& DstRect,
                   int Left, int Top, int Right, int Bottom, TSuperStretchMode Mode, vcl::TCanvas* Canvas,
                   int MaskMode, TPngImage* DstPng, TPngAlphaMode DstAlphaMode, const win::RECT* Clip)
{
    // A constant alpha of 0 would leave nothing visible, so no work is done.
    if (!Graphic || (Blend && Blend->SourceConstantAlpha == 0)) return;
    auto* bitmap = dynamic_cast<vcl::TBitmap*>(Graphic);
    auto* png = bitmap ? nullptr : dynamic_cast<TPngImage*>(Graphic);
    TNineSliceBlit blit = nullptr;
    TNineSliceContext c;
    if (Blend) c.Blend = *Blend;
    c.Opacity = c.Blend.SourceConstantAlpha;
    c.Canvas = Canvas;
    c.DC = DC;
    c.Graphic = Graphic;
    c.MaskMode = MaskMode;
    c.DstAlphaMode = DstAlphaMode;
    c.Clip = Clip;
    int sw = Graphic->Width(), sh = Graphic->Height();
    if (png) {
        // The margins are cut from the view size here, replacing the Width and Height read above.
        sw = png->ViewWidth;
        sh = png->ViewHeight;
        blit = MaskMode == 0 ? &BlitPng : &BlitPngMask;
    } else if (MaskMode != 0) {
        return;
    } else if (bitmap) {
        vcl::TCanvas* own = bitmap->Canvas();
        c.SourceDC = own ? own->Handle() : nullptr;
        // The bitmap blitters read through this handle, so a bitmap without one cannot be drawn.
        if (!c.SourceDC) return;
        win::SetStretchBltMode(c.SourceDC, win::COLORONCOLOR);
        if (bitmap->PixelFormat() == vcl::pf32bit) {
            // A 32-bit bitmap is drawn with its alpha (an afIgnored one is taken as defined).
            if (bitmap->AlphaFormat() == vcl::afIgnored) bitmap->SetAlphaFormat(vcl::afDefined);
            blit = &BlitBitmap32;
        } else if (bitmap->Transparent()) {
            // TransparentBlt compares real RGB values, while a TColor may name a system colour.
            c.TransparentColor = vcl::ColorToRGB(bitmap->TransparentColor());
            blit = &BlitBitmapTransparent;
        } else {
            blit = &BlitBitmap;
        }
    } else {
        blit = FindSource(Graphic);
        if (!blit) return;
    }
    // An explicit target picture wins; otherwise a canvas that belongs to a PNG supplies its
    // owner.
    if (!DstPng)
        if (auto* pc = dynamic_cast<TPngImageCanvas*>(Canvas)) DstPng = pc->Owner();
    c.DstPng = DstPng;
    if (bitmap && !c.DC && DstPng) // bitmaps draw through a DC: the target picture's own
        if (vcl::TCanvas* target = PngCanvas(*DstPng)) c.DC = target->Handle();
    // Only bitmaps give up here. A PNG goes on without a DC, since its blitters are also handed
    // DstPng.
    if (bitmap && !c.DC) return;
    DrawNineSliceWith(blit, c, sw, sh, DstRect, Left, Top, Right, Bottom, Mode);
    if (bitmap) bitmap->Canvas()->Changed();
}

// [SECTION] the entry points ----------------------------------------------------------------------

void DrawGraphicBlend(const win::BLENDFUNCTION* Blend, vcl::TCanvas* Canvas, vcl::TGraphic* Graphic,
                      const win::RECT& Rect, TDesignRect* Option, win::HDC DC)
{
    if ((!Canvas && !DC) || !Graphic || (Blend && Blend->SourceConstantAlpha == 0)) return;
    // With no margins and no tiling there is nothing to cut, so the graphic draws itself whole,
    // even in frame or corner mode. This way needs a canvas; a bare DC goes to the engine.
    const bool plain = Canvas && (!Option || (Option->Left() == 0 && Option->Top() == 0 && Option->Right() == 0 &&
                                              Option->Bottom() == 0 && Option->StretchMode() != sdmFill));
    if (plain) {
        // Calling Draw directly goes past the canvas's own drawing methods, so its notifications
        // and the validation of its handle and tools are done by hand.
        Canvas->Changing();
        Canvas->RequiredState(vcl::TCanvasState{vcl::csHandleValid, vcl::csFontValid, vcl::csPenValid, vcl::csBrushValid});
        if (!Blend || Blend->SourceConstantAlpha == 255) Graphic->Draw(Canvas, Rect);
        else Graphic->DrawTransparent(Canvas, Rect, Blend->SourceConstantAlpha);
        Canvas->Changed();
        return;
    }
    const TDesignRect empty;
    const TDesignRect& o = Option ? *Option : empty;
    // A given DC takes precedence over the canvas, and the canvas is then not told of a change
    // below.
    win::HDC target = DC ? DC : Canvas->Handle();
    DrawNineSlice(Blend, target, Graphic, Rect, o.Left(), o.Top(), o.Right(), o.Bottom(), o.StretchMode(), Canvas, 0,
                  nullptr, TPngAlphaMode::pamUnknown, nullptr);
    if (!DC) Canvas->Changed();
}

void DrawGraphicDesign(vcl::TCanvas* Canvas, vcl::TGraphic* Graphic, const win::RECT& Rect, TDesignRect* Option,
                       win::HDC DC)
{
    if ((!Canvas && !DC) || !Graphic || Graphic->Width() == 0 || Graphic->Height() == 0) return;
    if (!Option) { // no option: the picture stretched whole, as an empty option draws it
        DrawGraphicMargins(Canvas, Rect, Graphic, 0, 0, 0, 0, sdmDefault, DC);
        return;
    }
    DrawGraphicMargins(Canvas, Rect, Graphic, Option->Left(), Option->Top(), Option->Right(), Option->Bottom(),
                       Option->StretchMode(), DC);
}

void StretchDrawDesign(vcl::TCanvas* Canvas, const win::RECT& Rect, TDesignRect* Option, vcl::TGraphic* Graphic)
{
    if (!Canvas || !Graphic) return;
    DrawGraphicDesign(Canvas, Graphic, Rect, Option, nullptr);
}

void DrawGraphicMargins(vcl::TCanvas* Canvas, const win::RECT& Rect, vcl::TGraphic* Graphic, int Left, int Top,
                        int Right, int Bottom, TSuperStretchMode StretchMode, win::HDC DC)
{
    if (!Graphic || Graphic->Width() == 0 || Graphic->Height() == 0) return;
    if (Left != 0 || Top != 0 || Right != 0 || Bottom != 0 || StretchMode == sdmFill) {
        win::HDC target = DC ? DC : Canvas ? Canvas->Handle() : nullptr;
        if (!target) return;
        // Any other class cannot be cut by the engine itself and is first copied into a temporary
        // bitmap.
        const bool known = dynamic_cast<vcl::TBitmap*>(Graphic) || dynamic_cast<TPngImage*>(Graphic) ||
                           FindSource(Graphic);
        if (known) {
            DrawNineSlice(nullptr, target, Graphic, Rect, Left, Top, Right, Bottom, StretchMode, Canvas, 0, nullptr,
                          TPngAlphaMode::pamUnknown, nullptr);
        } else {
            vcl::TBitmap bitmap; // freed on every way out
            bitmap.Assign(Graphic);
            DrawNineSlice(nullptr, target, &bitmap, Rect, Left, Top, Right, Bottom, StretchMode, nullptr, 0, nullptr,
                          TPngAlphaMode::pamUnknown, nullptr);
        }
        // Canvas cannot be nil here: without a DC the target came from its handle, and a nil
        // target has already returned.
        if (!DC) Canvas->Changed();
        return;
    }
    if (Canvas) {
        Canvas->StretchDraw(Rect, Graphic);
    } else if (DC) {
        // The temporary canvas may select its own tools into the caller's DC, so the DC's state is
        // saved and put back.
        const int saved = win::SaveDC(DC);
        struct Restore { win::HDC dc; int level; ~Restore() { win::RestoreDC(dc, level); } } restore{DC, saved};
        vcl::TCanvas temporary;
        temporary.SetHandle(DC);
        temporary.StretchDraw(Rect, Graphic);
        // Detached before the canvas is destroyed, as the DC belongs to the caller. The restore
        // object was declared earlier, so it runs last, after the canvas is gone.
        temporary.SetHandle(nullptr);
    }
}

} // namespace qv
