/*
 * Moves a picture's pixels into a DIB section the first time its canvas needs a handle, so GDI and
 * the picture work on the same memory. The picture's header owns the bitmap and the DC, while the
 * canvas only borrows the DC. CreateHandle fills the header's fields and leaves ReleaseDib there
 * as the way back, which detaches the canvas before it deletes anything.
 */
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "platform/win/gdi/ApiHooks.h"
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
    // A bitmap cannot be deleted while it is selected into a DC, so the DC's first bitmap goes
    // back in before the deletion.
    if (dc && h.ImageHandle_free) win::SelectObject(dc, static_cast<win::HGDIOBJ>(h.ImageHandle_free));
    // The section's bits go with the bitmap: pixels still wanted must be copied out before this
    // call, which does not touch ImageData.
    if (h.ImageHandle) win::DeleteObject(static_cast<win::HGDIOBJ>(h.ImageHandle));
    if (dc) win::DeleteDC(dc);
    h.ImageHandle = h.ImageHandle_free = h.ImageDC = nullptr;
    h.ImageDC_ThreadID = {};
    h.ExternalRelease = nullptr;
}

} // namespace

TPngCanvasLink* MakePngImageCanvas(TPngImage& owner) { return new TPngImageCanvas(owner); }

TPngImageCanvas::TPngImageCanvas(TPngImage& owner) : fOwner(&owner) { AdoptFont(std::make_unique<TCanvasFont>(this)); }

// Only lets go of the DC, which belongs to the header and is deleted by ReleaseDib.
TPngImageCanvas::~TPngImageCanvas() { SetHandle(nullptr); }

void TPngImageCanvas::DescribeClass(rtl::TClassBuilder<TPngImageCanvas>& c)
{
    c.Property(u"FontEx", &TPngImageCanvas::FontEx, &TPngImageCanvas::SetFontEx);
}

bool PictureKeepsAlpha(void* header)
{
    const TPngImage* png = header ? static_cast<TChunkIHDR*>(header)->Owner() : nullptr;
    // The mark counts only while it is still the picture's current header.
    return png && png->Header() == header && static_cast<TChunkIHDR*>(header)->BitCount() == 32 &&
           png->AlphaMode != TPngAlphaMode::pamIgnore;
}

void TPngImageCanvas::Changed()
{
    // Only pamUnknown is settled; a picture set to pamIgnore, for one, stays that way after
    // drawing.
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
    // A DC the header already holds is taken up again, so the pixels move only once.
    if (h->ImageDC) {
        SetHandle(static_cast<win::HDC>(h->ImageDC));
        return;
    }
    if (!fOwner->ConvertTo32Bit()) return; // no pixels: the canvas stays without a handle
    // The pixel buffer is freed and replaced below, so no other picture may still be using it.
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
    // Rows of 32-bit pixels need no padding, so one copy takes them all: 10 x 6 pixels are 240
    // bytes.
    const size_t size = size_t(w) * 4 * size_t(height);
    std::memcpy(bits, h->ImageData, size);
    std::free(h->ImageData);
    h->ImageData = static_cast<uint8_t*>(bits);
    h->ImageData_Size = int64_t(size);
    // From here the pixels belong to the bitmap and must not go to free().
    h->MemImageData = false;
    h->ImageHandle = bitmap;
    h->ImageHandle_free = win::SelectObject(dc, bitmap);
    h->ImageDC = dc;
    h->ImageDC_ThreadID = std::this_thread::get_id();
    h->ExternalRelease = &ReleaseDib;
    SetPictureAlphaTest(&PictureKeepsAlpha);
    win::SetDcMark(dc, win::DcMark::Picture, h);
    SetHandle(dc);
}

void InstallPngCanvas() { SetPngCanvasFactory(&MakePngImageCanvas); }

TPngImageCanvas* PngCanvas(TPngImage& png)
{
    // Set before CanvasLink, which may have to make the canvas; a canvas of another class gives
    // nullptr through the cast.
    InstallPngCanvas();
    return dynamic_cast<TPngImageCanvas*>(png.CanvasLink());
}

} // namespace qv
