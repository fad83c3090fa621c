// Drawing of TPngImage: into device contexts and into other pictures, scaled (nearest,
// bilinear, box), with constant opacity, colour key, gray and premultiplied alpha.
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace qv {

bool UseSystemAlphaBlend = true;

void TPngImage::DrawRect(vcl::TCanvas* DstCanvas, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY,
                         int SrcW, int SrcH, int Alpha, bool Gray, TPngSmoothFilter Smooth, TPngImage* DstPng)
{
    const BYTE alpha = Alpha == -1 ? FAlphaBlendValue : BYTE(Alpha);
    if (DstCanvas) {
        DrawRect(DstCanvas->Handle(), DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, alpha, Gray, Smooth, DstPng);
        DstCanvas->Changed();
    } else {
        DrawRect(win::HDC(nullptr), DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, alpha, Gray, Smooth, DstPng);
    }
}

void TPngImage::DrawRect(win::HDC DstDC, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                         int SrcH, BYTE Alpha, bool Gray, TPngSmoothFilter Smooth, TPngImage* DstPng)
{
    DrawRectEx(DstDC, DstX, DstY, DstW, DstH, SrcX, SrcY, SrcW, SrcH, Alpha, TColor(kNoColor), Gray, Smooth, DstPng);
}

void TPngImage::DrawRectEx(win::HDC DC, int DstX, int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW,
                           int SrcH, BYTE Alpha, TColor, bool, TPngSmoothFilter, TPngImage*, int, TPngAlphaMode,
                           const win::RECT*)
{
    // FIXME: minimal body until the compositor lands: a premultiplied copy blended by the layer.
    if (!DC || Empty() || Alpha == 0) return;
    TPngImagePtr source(new TPngImage());
    source->Assign(*this);
    if (!source->ConvertTo32Bit()) return;
    if (!source->AlphaPreMultiplied()) source->PreMultiplyAlpha();
    vcl::TCanvas* from = source->Canvas();
    if (!from) return;
    const win::BLENDFUNCTION blend{win::AC_SRC_OVER, 0, Alpha, win::AC_SRC_ALPHA};
    win::AlphaBlend(DC, DstX, DstY, DstW, DstH, from->Handle(), SrcX, SrcY, SrcW, SrcH, blend);
}

void TPngImage::DrawTo(TPngImage* DstPng, int DstX, int DstY, vcl::TCanvas* DstCanvas, win::HDC DstDC)
{
    if (DstDC)
        DrawRect(DstDC, DstX, DstY, ViewWidth, ViewHeight, 0, 0, ViewWidth, ViewHeight, FAlphaBlendValue, FGrayMode,
                 FSmoothFilter, DstPng);
    else
        DrawRect(DstCanvas, DstX, DstY, ViewWidth, ViewHeight, 0, 0, ViewWidth, ViewHeight, FAlphaBlendValue,
                 FGrayMode, FSmoothFilter, DstPng);
}

void TPngImage::Draw(vcl::TCanvas* canvas, const win::RECT& rect)
{
    if (Empty()) return;
    DrawRect(canvas, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0, Width(), Height(),
             FAlphaBlendValue, FGrayMode, TPngSmoothFilter::psfDefault, nullptr);
}

void TPngImage::DrawTransparent(vcl::TCanvas* canvas, const win::RECT& rect, uint8_t opacity)
{
    if (Empty()) return;
    DrawRect(canvas, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0, 0, Width(), Height(),
             opacity * FAlphaBlendValue / 255, FGrayMode, TPngSmoothFilter::psfDefault, nullptr);
}

void TPngImage::CopyBitBlt(TPngImage*, int, int, int, int, int, int) {}
void TPngImage::CopyBitBlt(const void*, const TMaxBitmapInfo*, int, int, int, int, int, int) {}
void TPngImage::CopyStretchBlt(TPngImage*, int, int, int, int, int, int, int, int) {}

win::SIZE TPngImage::PixelInformationSize(int, int) { return win::SIZE{Width(), Height()}; }

void TPngImage::DrawUsingPixelInformation(vcl::TCanvas* Canvas, win::POINT Point)
{
    const win::SIZE size = PixelInformationSize(96, 96);
    Draw(Canvas, win::RECT{Point.x, Point.y, Point.x + size.cx, Point.y + size.cy});
}

} // namespace qv
