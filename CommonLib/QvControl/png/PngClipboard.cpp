// Pictures on the clipboard as CF_DIB and as "PNG".
#include "CommonLib/QvControl/png/PngClipboard.h"

#include "CommonLib/QvControl/png/PngLimits.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

#include <climits>
#include <cstring>

namespace qv {

// Windows gives the same number for the same name throughout a session, so it is asked for once
// and kept; copying, testing and pasting all use this value.
win::UINT PngClipboardFormat()
{
    static const win::UINT format = win::RegisterClipboardFormatW(u"PNG");
    return format;
}

namespace {

int BitsOf(vcl::TPixelFormat format)
{
    switch (format) {
    case vcl::pf1bit: return 1;
    case vcl::pf4bit: return 4;
    case vcl::pf8bit: return 8;
    case vcl::pf32bit: return 32;
    default: return 24; // 15/16-bit and device bitmaps go as 24-bit colours
    }
}

[[noreturn]] void NotADib() { throw vcl::EInvalidGraphic(u"The clipboard data is not a valid bitmap"); }

} // namespace

// The block is packed with no gaps: header, then colour table, then rows. An empty picture still
// answers CF_DIB, but with an empty AData and no palette.
void SaveToClipboardFormat(TPngImage& Png, win::WORD& AFormat, std::vector<uint8_t>& AData, win::HPALETTE& APalette)
{
    vcl::TBitmap bitmap;
    Png.AssignToBitmap(bitmap);
    AFormat = win::WORD(win::CF_DIB);
    APalette = nullptr;
    AData.clear();
    if (bitmap.Empty()) return;
    const int w = bitmap.Width(), h = bitmap.Height(), bits = BitsOf(bitmap.PixelFormat());
    win::MAXBITMAPINFO info;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h; // bottom-up, as the format is usually read
    info.bmiHeader.biBitCount = win::WORD(bits);
    const int colors = bits <= 8 ? 1 << bits : 0;
    // Rows are rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes.
    const size_t stride = size_t((w * bits + 31) / 32) * 4;
    std::vector<uint8_t> rows(stride * size_t(h));
    // Width, height and depth must be set in the header before this call, which converts the
    // pixels to that form and also fills the colour table copied below.
    win::GetDIBits(nullptr, bitmap.Handle(), 0, win::UINT(h), rows.data(), info.Info(), win::DIB_RGB_COLORS);
    info.bmiHeader.biSizeImage = win::DWORD(rows.size());
    info.bmiHeader.biClrUsed = win::DWORD(colors);
    AData.resize(sizeof(win::BITMAPINFOHEADER) + size_t(colors) * 4 + rows.size());
    std::memcpy(AData.data(), &info.bmiHeader, sizeof info.bmiHeader);
    std::memcpy(AData.data() + sizeof info.bmiHeader, info.bmiColors, size_t(colors) * 4);
    std::memcpy(AData.data() + sizeof info.bmiHeader + size_t(colors) * 4, rows.data(), rows.size());
}

void LoadFromClipboardFormat(TPngImage& Png, win::WORD AFormat, const std::vector<uint8_t>& AData, win::HPALETTE APalette)
{
    if (AFormat != win::CF_DIB || AData.size() < sizeof(win::BITMAPINFOHEADER)) NotADib();
    win::BITMAPINFOHEADER ih;
    std::memcpy(&ih, AData.data(), sizeof ih);
    const int bits = ih.biBitCount;
    const bool bitfields = ih.biCompression == 3 && bits == 32; // BI_BITFIELDS, read as B, G, R, A
    // The size of the header is tested against the data before it is used as an offset. INT_MIN is
    // refused because its negation on the next lines would overflow an int.
    if (ih.biSize < 40 || ih.biSize > AData.size() || ih.biWidth <= 0 || ih.biHeight == 0 || ih.biHeight == INT_MIN ||
        (ih.biCompression != win::BI_RGB && !bitfields) || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        NotADib();
    const int w = ih.biWidth, h = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
    CheckPictureSize(w, h); // before anything is allocated for the pixels
    // Pictures above 8 bits may carry a colour table too; it is not used, but its length must be
    // known to find the pixels behind it.
    const size_t maxColors = bits <= 8 ? size_t(1) << bits : 256;
    if (ih.biClrUsed > maxColors) NotADib();
    const size_t colors = ih.biClrUsed ? ih.biClrUsed : bits <= 8 ? maxColors : 0;
    // With a 40-byte header the three colour masks follow it as 12 extra bytes; longer headers
    // hold the masks inside themselves.
    const size_t masks = bitfields && ih.biSize == 40 ? 12 : 0;
    // An 8-bit DIB with a 40-byte header and biClrUsed 0 has 256 colours, so its pixels start at
    // 40 + 0 + 1024 = 1064.
    const size_t offset = ih.biSize + masks + colors * 4;
    const size_t stride = size_t((uint64_t(w) * bits + 31) / 32) * 4;
    // The offset is compared first, since the subtraction after it would wrap around for an offset
    // past the end.
    if (offset > AData.size() || uint64_t(stride) * uint64_t(h) > AData.size() - offset) NotADib();

    win::MAXBITMAPINFO info;
    info.bmiHeader = ih;
    // The header is cut back to the plain 40-byte form that fits MAXBITMAPINFO, while the sign of
    // biHeight stays, so the rows can be copied below in their given order.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biCompression = win::BI_RGB;
    info.bmiHeader.biSizeImage = 0;
    if (bits <= 8) std::memcpy(info.bmiColors, AData.data() + ih.biSize + masks, colors * 4);
    void* pixels = nullptr;
    win::HBITMAP dib = win::CreateDIBSection(nullptr, info.Info(), win::DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!dib || !pixels) {
        if (dib) win::DeleteObject(dib);
        throw rtl::EOutOfMemory(u"Out of memory");
    }
    std::memcpy(pixels, AData.data() + offset, stride * size_t(h));
    // Many programs leave the alpha bytes of 32-bit DIBs at 0: such a picture is opaque.
    vcl::TAlphaFormat alpha = vcl::afIgnored;
    int forceBit = 0;
    if (bits == 32) {
        const uint8_t* p = static_cast<const uint8_t*>(pixels);
        bool anyAlpha = false;
        // A 32-bit row has no padding, so every fourth byte from index 3 is an alpha byte; the
        // search ends at the first one that is not 0.
        for (size_t i = 3; i < stride * size_t(h) && !anyAlpha; i += 4) anyAlpha = p[i] != 0;
        if (anyAlpha) alpha = vcl::afDefined;
        else forceBit = 24;
    }
    try {
        // AssignHandle reads the pixels out of the bitmap and does not keep the handle, so it is
        // deleted here on success and failure alike. A forceBit of 24 makes it drop the alpha
        // bytes.
        Png.AssignHandle(dib, false, 0, APalette, alpha, forceBit);
    } catch (...) {
        win::DeleteObject(dib);
        throw;
    }
    win::DeleteObject(dib);
}

bool CopyPngToClipboard(TPngImage& Png)
{
    // Both forms are built before the clipboard is opened, so an exception while encoding can
    // neither leave it open nor empty it.
    win::WORD format = 0;
    std::vector<uint8_t> dib;
    win::HPALETTE palette = nullptr;
    SaveToClipboardFormat(Png, format, dib, palette);
    const rtl::Bytes png = Png.SaveToBytes();
    if (!win::OpenClipboard(nullptr)) return false;
    win::EmptyClipboard();
    const bool ok = win::SetClipboardBytes(format, dib) && win::SetClipboardBytes(PngClipboardFormat(), png);
    win::CloseClipboard();
    return ok;
}

bool ClipboardHasPicture()
{
    return win::IsClipboardFormatAvailable(PngClipboardFormat()) || win::IsClipboardFormatAvailable(win::CF_DIB);
}

// "PNG" data decides the result once it has been fetched: an error in it is raised and an empty
// picture answers False, without a second attempt through CF_DIB.
bool PastePngFromClipboard(TPngImage& Png)
{
    std::vector<uint8_t> data;
    if (win::GetClipboardBytes(PngClipboardFormat(), data)) {
        TPngImagePtr read(new TPngImage()); // the picture changes only once the data has been read
        read->LoadFromBytes(data.data(), data.size());
        if (read->Empty()) return false;
        Png.Assign(*read);
        return true;
    }
    if (win::GetClipboardBytes(win::CF_DIB, data)) {
        TPngImagePtr read(new TPngImage());
        LoadFromClipboardFormat(*read, win::WORD(win::CF_DIB), data, nullptr);
        Png.Assign(*read);
        return true;
    }
    return false;
}

} // namespace qv
