// TPngImage as a graphic of the class library: its class information (so a TPicture can copy
// it) and assignment from and to a TBitmap.
//
// Bitmaps exchange pixels with the
// picture's storage through DIB transfers with the header's own bitmap description.
#include "CommonLib/QvControl/png/PngImage.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cstring>

namespace qv {

// [SECTION] class information --------------------------------------------------------------------

const rtl::TClassInfo* TPngImage::StaticClassInfo()
{
    // The destructor is protected (holders call Free), so the generic factory cannot be used.
    static const rtl::TClassInfo* info = [] {
        auto* made = new rtl::TClassInfo(typeid(TPngImage), TQvGraphic::StaticClassInfo()); // lives with the process
        made->SetFactory([](rtl::TComponent*) -> rtl::TObject* { return new TPngImage(); });
        return made;
    }();
    return info;
}

// [SECTION] assignment ---------------------------------------------------------------------------

namespace {

int BitmapBits(vcl::TPixelFormat format)
{
    switch (format) {
    case vcl::pf1bit: return 1;
    case vcl::pf4bit: return 4;
    case vcl::pf8bit: return 8;
    case vcl::pf15bit: case vcl::pf16bit: return 16;
    case vcl::pf24bit: return 24;
    default: return 32; // pfDevice and pfCustom bitmaps are 32-bit here
    }
}

// The pixel format of a bitmap made from a picture of this bit depth and colour type.
vcl::TPixelFormat BitmapFormatOf(unsigned bitDepth, unsigned colorType)
{
    switch (bitDepth) {
    case 1: return vcl::pf1bit;
    case 2: case 4: return vcl::pf4bit;
    case 8: case 16:
        switch (colorType) {
        case 0: case 2: case 4: case 6: return vcl::pf24bit;
        case 3: return vcl::pf8bit;
        case COLOR_DEVICEBITMAP: return vcl::pfDevice;
        default: throw rtl::Exception(u"unknown ColorType:" + rtl::IntToStr(int(colorType)));
        }
    default: throw rtl::Exception(u"unknown BitDepth:" + rtl::IntToStr(int(bitDepth)));
    }
}

} // namespace

void TPngImage::Assign(rtl::TPersistent* Source)
{
    if (Source == this) return;
    if (!Source) {
        Clear();
        ChangeNotify(1, nullptr);
        return;
    }
    if (auto* png = dynamic_cast<TPngImage*>(Source)) {
        Assign(*png);
        return;
    }
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Source)) {
        AssignFromBitmap(*bitmap);
        return;
    }
    if (auto* icon = dynamic_cast<vcl::TIcon*>(Source)) {
        if (icon->Empty()) Assign(static_cast<rtl::TPersistent*>(nullptr));
        else AssignIcon(icon->Handle(), true, nullptr);
        return;
    }
    if (auto* qvg = dynamic_cast<TQvGraphic*>(Source)) { // another picture of the library: it copies itself
        qvg->CopyTo(this);
        ChangeNotify(1, nullptr);
        return;
    }
    if (auto* graphic = dynamic_cast<vcl::TGraphic*>(Source)) {
        vcl::TBitmap bitmap; // the graphic draws itself into a bitmap, whose pixels we take
        bitmap.Assign(graphic);
        AssignFromBitmap(bitmap);
        return;
    }
    TQvGraphic::Assign(Source);
}

void TPngImage::AssignFromBitmap(vcl::TBitmap& Source)
{
    // A device bitmap shows its colours opaque, as the display's bitmaps carry no alpha.
    const int forceBit = Source.PixelFormat() == vcl::pfDevice ? 24 : 0;
    AssignHandle(Source.Empty() ? nullptr : Source.Handle(), Source.Transparent(),
                 uint32_t(vcl::ColorToRGB(Source.TransparentColor())), nullptr, Source.AlphaFormat(), forceBit);
}

void TPngImage::AssignTo(rtl::TPersistent* Dest)
{
    if (auto* png = dynamic_cast<TPngImage*>(Dest)) {
        png->Assign(*this);
        return;
    }
    if (auto* bitmap = dynamic_cast<vcl::TBitmap*>(Dest)) {
        AssignToBitmap(*bitmap);
        return;
    }
    if (!Dest) {
        TQvGraphic::AssignTo(Dest); // the class library's "Cannot assign" error
        return;
    }
    vcl::TBitmap bitmap; // any other destination takes the picture as a bitmap
    AssignToBitmap(bitmap);
    Dest->Assign(&bitmap);
}

void TPngImage::AssignToBitmap(vcl::TBitmap& Dest)
{
    if (!FHeader) {
        Dest.SetSize(0, 0);
        return;
    }
    FHeader->EnsureDecoded();
    const int w = Width(), h = Height();
    if (TransparencyMode() == TPNGTransparencyMode::ptmPartial) {
        // Straight alpha, as afDefined says: the bitmap holds the picture's own pixels.
        TPngImagePtr straight(new TPngImage());
        straight->Assign(*this);
        const bool has32 = straight->ConvertTo32Bit();
        if (has32 && straight->AlphaPreMultiplied()) straight->UnPreMultiplyAlpha(false);
        Dest.SetPixelFormat(vcl::pf32bit);
        Dest.SetAlphaFormat(vcl::afDefined);
        Dest.SetSize(w, h);
        Dest.SetTransparent(true);
        if (!has32) return;
        for (int y = 0; y < h; ++y) std::memcpy(Dest.ScanLine(y), straight->GetScanline(y), size_t(w) * 4);
        Dest.Canvas()->Changed();
        return;
    }
    const vcl::TPixelFormat format = BitmapFormatOf(FHeader->BitDepth(), FHeader->ColorType());
    Dest.SetPixelFormat(format);
    Dest.SetAlphaFormat(vcl::afIgnored);
    Dest.SetSize(w, h);
    const bool bit = TransparencyMode() == TPNGTransparencyMode::ptmBit;
    if (bit) Dest.SetTransparentColor(vcl::TColor(TransparentColor() & 0xFFFFFF));
    Dest.SetTransparent(bit);
    if (!FHeader->ImageData || w <= 0 || h <= 0) return;
    // Palette and gray bitmaps of the storage's depth take its colour table; the rows go over
    // unchanged (same depth) or converted through the colour table (8-bit gray to 24 bits).
    const int colors = FHeader->PaletteCount();
    if (FHeader->BitCount() <= 8 && colors > 0 && BitmapBits(format) == FHeader->BitCount())
        win::SetDIBColorTable(Dest.Canvas()->Handle(), 0, win::UINT(colors), FHeader->BitmapInfo.bmiColors);
    win::SetDIBits(nullptr, Dest.Handle(), 0, win::UINT(h), FHeader->ImageData, FHeader->BitmapInfo.Info(), win::DIB_RGB_COLORS);
    Dest.Canvas()->Changed();
}

} // namespace qv
