// Effects of TPngImage that change the picture in place: blur, sharpen, tint, gray, quarter
// turns and mirrors. The arithmetic of the blur, sharpen and tint is the image kernels'.
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/PixelKernels.h"
#include "platform/vcl/graphics/Graphics.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qv {

namespace {

struct Area {
    int x, y, w, h;
};

// The area of an effect in view coordinates; false when nothing of it lies in the view.
bool ClipArea(const TPngImage& png, int dstW, int dstH, int dstX, int dstY, Area& a)
{
    int w = dstW ? dstW : png.ViewWidth, h = dstH ? dstH : png.ViewHeight;
    if (dstX < 0) { w += dstX; dstX = 0; }
    if (dstY < 0) { h += dstY; dstY = 0; }
    if (dstX >= png.ViewWidth || dstY >= png.ViewHeight) return false;
    w = std::min(w, png.ViewWidth - dstX);
    h = std::min(h, png.ViewHeight - dstY);
    if (w < 1 || h < 1) return false;
    a = {dstX, dstY, w, h};
    return true;
}

// The view's 32-bit pixels as an image-data record.
TImageDataRec ViewRecord(TPngImage& png, bool alpha)
{
    TImageDataRec rec;
    InitImageData(png.ViewWidth, png.ViewHeight, png.BytesPerRow(), kPixelFormat32, png.GetScanline(0), rec);
    if (!alpha) rec.Flags &= uint8_t(~kImageDataHasAlpha);
    return rec;
}

bool Prepare32(TPngImage& png)
{
    if (!png.ConvertTo32Bit()) return false;
    png.UniquePng();
    return png.ViewWidth > 0 && png.ViewHeight > 0 && png.GetScanline(0);
}

// One pass of the 3 x 3 filter over `bytes`-wide pixels of channel count `channels`, in place
// (neighbours above and to the left already hold their new values), edges repeated.
void SoftPass(uint8_t* base, size_t stride, int channels, const Area& a)
{
    auto px = [&](int x, int y) {
        x = std::clamp(x, a.x, a.x + a.w - 1);
        y = std::clamp(y, a.y, a.y + a.h - 1);
        return base + size_t(y) * stride + size_t(x) * size_t(channels);
    };
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = px(x - 1, y - 1)[c] / 2 + px(x, y - 1)[c] + px(x + 1, y - 1)[c] / 2 + px(x - 1, y)[c] +
                              2 * px(x, y)[c] + px(x + 1, y)[c] + px(x - 1, y + 1)[c] / 2 + px(x, y + 1)[c] +
                              px(x + 1, y + 1)[c] / 2;
                px(x, y)[c] = uint8_t(v >> 3);
            }
}

} // namespace

void TPngImage::GaussBlur(int Radius, int DstW, int DstH, int DstX, int DstY)
{
    if (!HasSSE2()) {
        SoftBlur(Radius, DstW, DstH, DstX, DstY);
        return;
    }
    Area a;
    if (Radius == 0 || !Prepare32(*this) || !ClipArea(*this, DstW, DstH, DstX, DstY, a)) return;
    // Alpha is a fourth channel here: the colour bytes are blurred as stored, whatever AlphaMode.
    const TImageDataRec view = ViewRecord(*this, false);
    TImageDataRec sub;
    GetSubImageData(view, a.x, a.y, a.w, a.h, sub);
    GaussBlurImageData(sub, sub, Radius, Radius / 2.0);
    Changed(this);
}

void TPngImage::SoftBlur(int Passes, int DstW, int DstH, int DstX, int DstY)
{
    Area a;
    if (Passes < 1 || !FHeader || !ClipArea(*this, DstW, DstH, DstX, DstY, a)) return;
    FHeader->EnsureDecoded();
    if (FHeader->BitCount() != 24 && FHeader->BitCount() != 32 && !ConvertTo32Bit()) return;
    UniquePng();
    if (!FHeader->ImageData) return;
    const int bits = FHeader->BitCount();
    for (int p = 0; p < Passes; ++p) {
        SoftPass(FHeader->ImageData, size_t(BytesPerRow()), bits / 8, a);
        if (bits == 24 && FHeader->ImageAlpha) SoftPass(FHeader->ImageAlpha, size_t(Width()), 1, a);
    }
    Changed(this);
}

void TPngImage::UsmSharpen(int Amount, int Radius, int Threshold)
{
    if (Amount < 1 || Amount > 500 || Radius < 1 || Radius > 500 || Threshold < 0 || Threshold > 255) return;
    if (!HasSSE2() || !Prepare32(*this)) return;
    UsmSharpenImageData(ViewRecord(*this, true), Amount, Threshold, Radius);
    Changed(this);
}

void TPngImage::TintColor(TColor Color, bool ForceRunGray, BYTE Alpha)
{
    if (!HasSSE2() || !Prepare32(*this)) return;
    if (ForceRunGray) GrayscaleRGB();
    const win::COLORREF rgb = vcl::ColorToRGB(Color); // 0x00BBGGRR
    const uint32_t argb = uint32_t(Alpha) << 24 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    TintImageData(ViewRecord(*this, true), argb);
    Changed(this);
}

void TPngImage::GrayscaleRGB()
{
    if (!FHeader) return;
    FHeader->EnsureDecoded();
    if (!FHeader->ImageData) return;
    if (FHeader->BitCount() < 24) {
        // Drawn over transparent black into 32 bits, then its colours taken as an opaque RGB picture.
        const int w = Width(), h = Height();
        TPngImagePtr scratch(CreateBlank(6, 8, w, h, false, false, true, false));
        scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;
        DrawRectEx(nullptr, 0, 0, w, h, 0, 0, w, h, 255, TColor(kNoColor), false, TPngSmoothFilter::psfDefault,
                   scratch.get());
        TPngImagePtr rgb(CreateBlank(2, 8, w, h, false, false, true, false));
        rgb->CopyBitBlt(scratch.get(), w, h, 0, 0, 0, 0);
        Assign(*rgb);
        if (!FHeader || !FHeader->ImageData) return;
    }
    UniquePng();
    const int bpp = FHeader->BitCount() / 8;
    auto grayRows = [&](uint8_t* data) {
        for (int y = 0; y < Height(); ++y) {
            uint8_t* p = data + size_t(y) * size_t(BytesPerRow());
            for (int x = 0; x < Width(); ++x, p += bpp) p[0] = p[1] = p[2] = GrayOf(p[2], p[1], p[0]);
        }
    };
    grayRows(FHeader->ImageData);
    if (FHeader->ExtraImageData && bpp == 3) grayRows(FHeader->ExtraImageData);
    Changed(this);
}

void TPngImage::TurnDirection(TPngTurnAngle Angle)
{
    if (!ConvertTo32Bit()) return;
    UniquePng();
    const int W = Width(), H = Height();
    auto at = [](TPngImage& p, int x, int y) -> uint32_t& { return reinterpret_cast<uint32_t*>(p.GetScanline(y))[x]; };
    switch (Angle) {
    case TPngTurnAngle::pta90:
    case TPngTurnAngle::pta180:
    case TPngTurnAngle::pta270: {
        const bool quarter = Angle != TPngTurnAngle::pta180;
        TPngImagePtr t(CreateBlank(6, 8, quarter ? H : W, quarter ? W : H, false, false, true, true));
        for (int y = 0; y < t->Height(); ++y)
            for (int x = 0; x < t->Width(); ++x) {
                if (Angle == TPngTurnAngle::pta90) at(*t, x, y) = at(*this, y, H - 1 - x);
                else if (Angle == TPngTurnAngle::pta180) at(*t, x, y) = at(*this, W - 1 - x, H - 1 - y);
                else at(*t, x, y) = at(*this, W - 1 - y, x);
            }
        t->ReloadAlphaScanline();
        Assign(*t);
        return;
    }
    case TPngTurnAngle::ptaHorzFlip:
    case TPngTurnAngle::ptaVertFlip: {
        // The pixels and the second plane of a 16-bit picture (same layout) are mirrored alike.
        const size_t stride = size_t(BytesPerRow());
        for (uint8_t* plane : {FHeader->ImageData, FHeader->ExtraImageData}) {
            if (!plane) continue;
            if (Angle == TPngTurnAngle::ptaHorzFlip)
                for (int y = 0; y < H; ++y) {
                    auto* row = reinterpret_cast<uint32_t*>(plane + size_t(y) * stride);
                    std::reverse(row, row + W);
                }
            else
                for (int y = 0; y < H / 2; ++y)
                    std::swap_ranges(plane + size_t(y) * stride, plane + size_t(y) * stride + size_t(W) * 4,
                                     plane + size_t(H - 1 - y) * stride);
        }
        ReloadAlphaScanline(); // a separate alpha plane follows the pixels
        break;
    }
    default: return;
    }
    Changed(this);
}

} // namespace qv
