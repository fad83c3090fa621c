/*
 * Converts pictures into the forms an image button needs and answers small questions about pixels,
 * mouse points and line height. PngCopyOf is the base of the other copy functions: each starts
 * from its result or passes it on, so its null for an unusable graphic travels through to the
 * caller. The gray and busy copies take a detour through a TBitmap, because they work on raw pixel
 * rows.
 */
#include "CommonLib/QvControl/buttons/ButtonPictures.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/qvg/QvgImage.h"

namespace qv {

TPngHolder PngCopyOf(vcl::TGraphic* Graphic)
{
    if (!Graphic || Graphic->Empty()) return nullptr;
    // A PNG is copied as it is, which skips the redraw that other picture kinds need.
    if (auto* png = dynamic_cast<TPngImage*>(Graphic)) {
        TPngHolder copy(new TPngImage());
        copy->Assign(*png);
        return copy;
    }
    // Any other picture is drawn into a transparent 32-bit picture of its size.
    TPngHolder copy(TPngImage::CreateARGB32(Graphic->Width(), Graphic->Height(), true));
    if (!copy) return nullptr;
    if (vcl::TCanvas* canvas = copy->Canvas()) {
        DrawGraphicDesign(canvas, Graphic, win::RECT{0, 0, Graphic->Width(), Graphic->Height()}, nullptr);
    }
    return copy;
}

TPngHolder GrayCopyOf(vcl::TGraphic* Graphic)
{
    TPngHolder png = PngCopyOf(Graphic);
    if (!png) return nullptr;
    vcl::TBitmap bitmap;
    png->AssignToBitmap(bitmap);
    // The conversion works in place on the temporary bitmap, so the source graphic keeps its
    // colours.
    GrayscaleBitmap(&bitmap, true);
    TPngHolder gray(new TPngImage());
    gray->Assign(&bitmap);
    return gray;
}

TPngHolder PngCopyForPainting(vcl::TGraphic* Graphic)
{
    // A null result here means that no copy is kept, not that the picture is empty.
    if (dynamic_cast<TQvgImage*>(Graphic)) return nullptr;
    return PngCopyOf(Graphic);
}

std::unique_ptr<win::gdiplus::Bitmap> BusyBitmapOf(vcl::TGraphic* Graphic)
{
    TPngHolder png = PngCopyOf(Graphic);
    if (!png) return nullptr;
    vcl::TBitmap bitmap;
    png->AssignToBitmap(bitmap);
    if (bitmap.Empty()) return nullptr;
    if (bitmap.PixelFormat() != vcl::pf32bit) {
        // Opaque storage: every pixel of the picture counts.
        bitmap.SetPixelFormat(vcl::pf32bit);
        for (int y = 0; y < bitmap.Height(); ++y) {
            auto* row = static_cast<uint32_t*>(bitmap.ScanLine(y));
            // Sets alpha to 255, so 0x00336699 becomes 0xFF336699. At full alpha, premultiplied
            // and plain colours are equal.
            for (int x = 0; x < bitmap.Width(); ++x) row[x] |= 0xFF000000u;
        }
    }
    const bool premultiplied = bitmap.AlphaFormat() == vcl::afPremultiplied;
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint32_t*>(bitmap.ScanLine(y));
        // Copying row by row gives one tight top-down buffer: with w = 10, row 2 starts at index
        // 20 and the stride is 40 bytes.
        std::copy(row, row + w, pixels.begin() + std::ptrdiff_t(y) * w);
    }
    return win::gdiplus::Bitmap::FromPixels(pixels.data(), w, h, w * 4, premultiplied);
}

bool MaskHits(TQvGraphic* Mask, int X, int Y)
{
    if (!Mask || X < 0 || Y < 0 || X >= Mask->Width() || Y >= Mask->Height()) return false;
    if (const uint8_t* alpha = Mask->GetAlphaScanline(Y)) {
        if (alpha[X] == 0) return false;
    } else if (auto* png = dynamic_cast<TPngImage*>(Mask); png && png->Header() && png->Header()->ColorType() == 6) {
        // Alpha kept inside 32-bit pixels.
        const TPngSurface s = png->PixelSurface();
        // Alpha is the fourth byte of a pixel: X = 2, Y = 1 and a stride of 40 give offset 40 + 8
        // + 3 = 51.
        if (s.Bits && s.Bits[size_t(Y) * size_t(s.Stride) + size_t(X) * 4 + 3] == 0) return false;
    }
    return (Mask->GetPixels(X, Y) & 0xFFFFFF) != 0;
}

win::POINT MessagePointOf(const vcl::TControl* Control, const vcl::TMessage& m)
{
    if (const TExactMousePoint* p = ExactPointFor(Control)) return win::POINT{p->X, p->Y};
    // The int16_t casts keep the sign, which matters when a captured mouse is left of or above the
    // control: 0x0014FFFB gives X = -5, Y = 20.
    return win::POINT{int(int16_t(m.LParam & 0xFFFF)), int(int16_t((m.LParam >> 16) & 0xFFFF))};
}

int CanvasLineHeightOf(vcl::TCanvas* Canvas) { return CanvasLineHeight(Canvas); }

} // namespace qv
