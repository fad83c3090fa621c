#include "CommonLib/QvControl/png/canvas/PngCanvas.h"

#include "platform/win/gdi/Gdi.h"

#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

// Gives the DIB section back: the canvas loses its handle, the bitmap and the DC are deleted.
void ReleaseDib(TChunkIHDR& h)
{
    if (TPngImage* owner = h.Owner())
        if (auto* canvas = dynamic_cast<TPngImageCanvas*>(owner->ExistingCanvasLink())) canvas->Detach();
    auto dc = static_cast<win::HDC>(h.ImageDC);
    if (dc && h.ImageHandle_free) win::SelectObject(dc, static_cast<win::HGDIOBJ>(h.ImageHandle_free));
    if (h.ImageHandle) win::DeleteObject(static_cast<win::HGDIOBJ>(h.ImageHandle));
    if (dc) win::DeleteDC(dc);
    h.ImageHandle = h.ImageHandle_free = h.ImageDC = nullptr;
    h.ExternalRelease = nullptr;
}

} // namespace

TPngCanvasLink* MakePngImageCanvas(TPngImage& owner) { return new TPngImageCanvas(owner); }

TPngImageCanvas::~TPngImageCanvas() { SetHandle(nullptr); }

void TPngImageCanvas::Changed()
{
    if (fOwner->AlphaMode == TPngAlphaMode::pamUnknown) fOwner->AlphaMode = TPngAlphaMode::pamPremultiplied;
    vcl::TCanvas::Changed();
}

void TPngImageCanvas::StretchDraw(const win::RECT& Rect, vcl::TGraphic* Graphic, uint8_t Opacity)
{
    if (!Graphic) return;
    Changing();
    RequiredState(vcl::TCanvasState{vcl::csHandleValid, vcl::csFontValid, vcl::csPenValid, vcl::csBrushValid});
    Graphic->DrawTransparent(this, Rect, Opacity);
    Changed();
}

void TPngImageCanvas::CreateHandle()
{
    TChunkIHDR* h = fOwner->Header();
    if (!h || fOwner->Empty()) return;
    if (h->ImageDC) {
        SetHandle(static_cast<win::HDC>(h->ImageDC));
        return;
    }
    if (!fOwner->ConvertTo32Bit()) return; // no pixels: the canvas stays without a handle
    h->Unshare();
    const int w = fOwner->Width(), height = fOwner->Height();
    win::MAXBITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -height; // top-down, as the picture's rows
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    win::HBITMAP bitmap = win::CreateDIBSection(nullptr, info.Info(), win::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) win::DeleteObject(bitmap);
        return;
    }
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) {
        win::DeleteObject(bitmap);
        return;
    }
    const size_t size = size_t(w) * 4 * size_t(height);
    std::memcpy(bits, h->ImageData, size);
    std::free(h->ImageData);
    h->ImageData = static_cast<uint8_t*>(bits);
    h->ImageData_Size = int64_t(size);
    h->MemImageData = false;
    h->ImageHandle = bitmap;
    h->ImageHandle_free = win::SelectObject(dc, bitmap);
    h->ImageDC = dc;
    h->ExternalRelease = &ReleaseDib;
    SetHandle(dc);
}

void InstallPngCanvas() { SetPngCanvasFactory(&MakePngImageCanvas); }

TPngImageCanvas* PngCanvas(TPngImage& png)
{
    InstallPngCanvas();
    return dynamic_cast<TPngImageCanvas*>(png.CanvasLink());
}

} // namespace qv
