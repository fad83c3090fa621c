/*
 * Turns picture files into 32-bit avatar pictures and filters the file names that downloads bring
 * along. LoadAvatarPicture picks a decoder by extension. CropAvatarImage and MaskedAvatar both
 * pass the centred square to scaledSquare, and MaskedAvatar reads its mask through
 * LoadAvatarPicture as well. Pictures under construction sit in a PngPtr and leave as raw pointers
 * that the caller must free; a picture that cannot be decoded comes back as nullptr.
 */
#include "services/avatar/AvatarPicture.h"

#include "CommonLib/QvControl/png/PngJpeg.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/graphics/Graphics.h"
#include "services/config/CappedStream.h"

#include <algorithm>
#include <memory>

namespace services {

using qv::TPngImage;

namespace {

// Gives the reference back with Free(); a plain delete would bypass the reference count.
struct PngRelease {
    void operator()(TPngImage* p) const
    {
        if (p) p->Free();
    }
};
using PngPtr = std::unique_ptr<TPngImage, PngRelease>;

bool hasPictureExtension(rtl::StringView name)
{
    const String ext = rtl::LowerCase(rtl::ExtractFileExt(name));
    return ext == u".png" || ext == u".jpg" || ext == u".jpeg" || ext == u".bmp";
}

// Draws the square (sx, sy, side) of src scaled into a new width x height picture (bilinear).
TPngImage* scaledSquare(TPngImage& src, int sx, int sy, int side, int width, int height)
{
    const qv::TPngSurface in = src.PixelSurface();
    if (!in.Bits || side <= 0 || width <= 0 || height <= 0) return nullptr;
    PngPtr out(TPngImage::CreateARGB32(width, height));
    const qv::TPngSurface o = out->PixelSurface();
    if (!o.Bits) return nullptr;
    for (int y = 0; y < height; ++y) {
        // Maps the centre of an output row to a source row. Shrinking 600 rows to 256 puts row 0
        // at 0.5 * 600 / 256 - 0.5 = 0.67, a blend of rows 0 and 1. Enlarging 40 to 64 gives -0.19
        // there, which the clamp lifts to 0 so that no read leaves the picture.
        const double fy = std::clamp(sy + (y + 0.5) * side / height - 0.5, 0.0, double(in.Height - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, in.Height - 1);
        const double wy = fy - y0;
        uint8_t* row = o.Bits + size_t(y) * o.Stride;
        for (int x = 0; x < width; ++x) {
            const double fx = std::clamp(sx + (x + 0.5) * side / width - 0.5, 0.0, double(in.Width - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, in.Width - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int px, int py) { return double(in.Bits[size_t(py) * in.Stride + size_t(px) * 4 + c]); };
                const double v = (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
                // Adding 0.5 before the cut to a byte rounds to nearest: 127.6 becomes 128. The
                // clamp stops 255.5 from passing the byte range.
                row[x * 4 + c] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
            }
        }
    }
    return out.release();
}

} // namespace

String GetDispositionFileName(rtl::StringView value)
{
    // The copy serves only the search. Its offset is applied to the original value, so the name
    // keeps its own case.
    const String lower = rtl::LowerCase(value);
    const size_t at = lower.find(u"filename=");
    if (at == String::npos) return {};
    String name;
    bool quoted = false;
    // 9 is the length of "filename=". An unclosed quote lets the name run to the end of the value.
    for (size_t i = at + 9; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (c == u';' && !quoted) break;
        name += c;
    }
    name = rtl::Trim(name);
    // The path goes before the dot checks, so "../.." shrinks to ".." and is then refused.
    const size_t slash = name.find_last_of(u"/\\");
    if (slash != String::npos) name = name.substr(slash + 1);
    if (name.empty() || name == u"." || name == u".." || !hasPictureExtension(name)) return {};
    return name;
}

String SafeNamePart(rtl::StringView part)
{
    String out;
    for (char16_t c : part)
        if (c != u'/' && c != u'\\') out += c;
    // Tested after the separators are gone: "./." has become ".." by now.
    if (out == u"." || out == u"..") return {};
    return out;
}

TPngImage* DecodeJpegPicture(const uint8_t* data, size_t size)
{
    if (!data) return nullptr;
    try {
        PngPtr picture(new TPngImage());
        qv::LoadJpegIntoPng(*picture, data, size);
        if (picture->Empty() || !picture->ConvertTo32Bit()) return nullptr;
        return picture.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

TPngImage* LoadAvatarPicture(const String& path)
{
    const String ext = rtl::LowerCase(rtl::ExtractFileExt(path));
    // Checked before reading, so an oversized file is not pulled into memory.
    if (rtl::FileSizeOf(path) > MaxServiceAnswer) return nullptr;
    auto bytes = rtl::ReadFileBytes(path);
    if (!bytes) return nullptr;
    try {
        if (ext == u".jpg" || ext == u".jpeg") return DecodeJpegPicture(bytes->data(), bytes->size());
        PngPtr picture(new TPngImage());
        if (ext == u".png") {
            picture->LoadFromBytes(bytes->data(), bytes->size());
        } else if (ext == u".bmp") {
            vcl::TBitmap bitmap;
            // The stream takes the bytes over; they must not be used after this.
            rtl::TMemoryStream stream(std::move(*bytes));
            bitmap.LoadFromStream(stream);
            picture->Assign(&bitmap);
        } else {
            return nullptr;
        }
        if (picture->Empty() || !picture->ConvertTo32Bit()) return nullptr;
        return picture.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void CropAvatarImage(TPngImage*& image, int size)
{
    if (!image) return;
    const int w = image->Width(), h = image->Height();
    // Such a picture need not be square: 200 x 150 with size 64 stays untouched.
    if (w >= size && w <= 256 && h >= size && h <= 256) return;
    const int c = std::min(w, h);
    // With size 64, a shorter side of 600 gives 256, 40 gives 64 and 100 stays 100.
    const int target = c > 256 ? 256 : c < size ? size : c;
    TPngImage* cropped = scaledSquare(*image, (w - c) / 2, (h - c) / 2, c, target, target);
    if (!cropped) return;
    // Freed only once the replacement exists, so after a failed scaling the caller still holds its
    // old picture.
    image->Free();
    image = cropped;
}

TPngImage* MaskedAvatar(TPngImage& image, int width, int height, const String& maskFile)
{
    const int w = image.Width(), h = image.Height();
    const int c = std::min(w, h);
    TPngImage* shown = scaledSquare(image, (w - c) / 2, (h - c) / 2, c, width, height);
    if (!shown || !rtl::FileExists(maskFile)) return shown;
    PngPtr mask(LoadAvatarPicture(maskFile));
    // The mask is read pixel for pixel without scaling, so another size cannot be used and the
    // square stays unmasked.
    if (!mask || mask->Width() != width || mask->Height() != height) return shown;
    const qv::TPngSurface m = mask->PixelSurface(), o = shown->PixelSurface();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = o.Bits + size_t(y) * o.Stride + size_t(x) * 4;
            // Scales the alpha already there instead of replacing it: 128 under a mask value of
            // 128 gives 64. The colour bytes stay as they are.
            px[3] = uint8_t(unsigned(px[3]) * m.Bits[size_t(y) * m.Stride + size_t(x) * 4 + 3] / 255);
        }
    return shown;
}

String AvatarMaskFile(const String& programFolder, int width, int height)
{
    return rtl::IncludeTrailingPathDelimiter(programFolder) + u"Resources/PersonalizeIcons/" +
           rtl::Format(u"Mask_Circular_%d_%d.png", {width, height});
}

} // namespace services
