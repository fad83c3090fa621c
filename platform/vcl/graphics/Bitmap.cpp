// TGraphic, TBitmap (DIB sections with BMP files), TIcon and TPicture with its format registry.

#include "platform/vcl/graphics/Graphics.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vcl {

// [SECTION] TGraphic --------------------------------------------------------------------------
void TGraphic::SetTransparent(bool v)
{
    if (m_transparent == v) return;
    m_transparent = v;
    Changed(this);
}

// Setting the flag goes through Changed, so listeners hear it; clearing it is silent.
void TGraphic::SetModified(bool v)
{
    if (v) Changed(this);
    else m_modified = false;
}

void TGraphic::Changed(rtl::TObject*)
{
    m_modified = true;
    if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const String& fileName)
{
    rtl::TFileStream s(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    LoadFromStream(s);
}

void TGraphic::SaveToFile(const String& fileName)
{
    rtl::TFileStream s(fileName, rtl::fmCreate);
    SaveToStream(s);
}

// Compares what WriteData would store. State that is not stored does not count: two bitmaps that
// differ in alpha format or transparent colour alone are equal. Two empty graphics of the same
// class are equal, and an empty one differs from a filled one, without anything being written.
bool TGraphic::Equals(TGraphic* other)
{
    if (other == this) return true;
    if (!other || other->ClassInfo() != ClassInfo()) return false;
    if (Empty() || other->Empty()) return Empty() == other->Empty();
    rtl::TMemoryStream mine, theirs;
    WriteData(mine);
    other->WriteData(theirs);
    return mine.Size() == theirs.Size() && std::memcmp(mine.Memory(), theirs.Memory(), size_t(mine.Size())) == 0;
}

void TGraphic::DrawTransparent(TCanvas* canvas, const win::RECT& rect, uint8_t opacity)
{
    if (opacity == 0 || Empty()) return;
    if (opacity == 255) {
        Draw(canvas, rect);
        return;
    }
    // Draw into a copy of the destination, then blend the copy back with the opacity.
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return;
    // The copy starts as the destination's own pixels, so wherever Draw leaves it untouched the
    // blend mixes a colour with itself and nothing changes. With opacity 128 a drawn pixel ends up
    // as about 128/255 new and 127/255 old.
    TBitmap tmp(w, h);
    tmp.SetPixelFormat(pf32bit);
    win::HDC dst = canvas->Handle();
    win::BitBlt(tmp.Canvas()->Handle(), 0, 0, w, h, dst, rect.left, rect.top, win::SRCCOPY);
    Draw(tmp.Canvas(), win::RECT{0, 0, w, h});
    // The last field is 0, so the blend goes by the constant opacity and ignores the copy's alpha
    // bytes, which Draw may have left at any value.
    win::BLENDFUNCTION bf{win::AC_SRC_OVER, 0, opacity, 0};
    win::AlphaBlend(dst, rect.left, rect.top, w, h, tmp.Canvas()->Handle(), 0, 0, w, h, bf);
}

// [SECTION] TBitmap ---------------------------------------------------------------------------
TBitmapCanvas::~TBitmapCanvas() { FreeContext(); }

// Selects the owner's current DIB section into a memory DC. The section stays selected until
// FreeContext, so whoever replaces or deletes it has to call FreeContext first, as Recreate does.
void TBitmapCanvas::CreateHandle()
{
    if (m_dc) return;
    win::HBITMAP bmp = m_owner->Handle();
    m_dc = win::CreateCompatibleDC(nullptr);
    m_oldBitmap = win::SelectObject(m_dc, bmp);
    SetHandle(m_dc);
}

// The canvas lets go of the DC first, then the bitmap is selected out, then the DC is deleted; a
// bitmap still selected in a DC cannot be deleted. Calling it without a DC does nothing.
void TBitmapCanvas::FreeContext()
{
    if (!m_dc) return;
    SetHandle(nullptr);
    win::SelectObject(m_dc, m_oldBitmap);
    win::DeleteDC(m_dc);
    m_dc = nullptr;
}

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

TBitmap::~TBitmap()
{
    // The canvas goes first because its destructor deselects the bitmap, which DeleteObject needs.
    m_canvas.reset();
    if (m_handle) win::DeleteObject(m_handle);
}

int TBitmap::BitCount() const
{
    switch (m_pixelFormat) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    // 15-bit pixels are stored in 16 bits, so both formats share one row size. Formats not listed
    // here count as 32-bit.
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
    }
}

// Replaces the DIB section with one of the new size and format; with keep, the overlapping pixels
// are carried over when the new format has 24 or 32 bits. Negative sizes become 0, and a zero side
// leaves no section at all. It does not call Changed: callers do so once the pixels are in place.
// Pointers from ScanLine and the old Handle are dead afterwards.
void TBitmap::Recreate(int w, int h, TPixelFormat format, bool keep)
{
    w = std::max(0, w);
    h = std::max(0, h);
    win::HBITMAP old = m_handle;
    uint8_t* oldBits = m_bits;
    // The old depth has to be read before m_pixelFormat changes, because BitCount() goes by that
    // field; from there on it gives the new depth.
    const int oldW = m_width, oldH = m_height, oldBpp = BitCount();
    const TPixelFormat oldFormat = m_pixelFormat;
    if (m_canvas) m_canvas->FreeContext();
    m_width = w;
    m_height = h;
    m_pixelFormat = format;
    m_handle = nullptr;
    m_bits = nullptr;
    if (w > 0 && h > 0) {
        win::MAXBITMAPINFO bi;
        bi.bmiHeader.biWidth = w;
        // A negative height makes the section top-down, so row 0 is the top row and starts at
        // m_bits. ScanLine depends on this.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = win::WORD(BitCount());
        if (BitCount() <= 8) {
            const int n = 1 << BitCount();
            bi.bmiHeader.biClrUsed = win::DWORD(n);
            for (int i = 0; i < n; ++i) {
                // A grey ramp from black to white as the starting palette: 1 bit gives 0 and 255,
                // 4 bits give steps of 17 (0, 17, 34 up to 255), 8 bits give the index itself.
                const win::BYTE v = win::BYTE(i * 255 / (n - 1));
                bi.bmiColors[i] = win::RGBQUAD{v, v, v, 0};
            }
        }
        void* bits = nullptr;
        m_handle = win::CreateDIBSection(nullptr, bi.Info(), win::DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_handle) {
            m_width = m_height = 0;
            throw EInvalidGraphic(u"Out of system resources");
        }
        m_bits = static_cast<uint8_t*>(bits);
        // New pixels start white, and in 32-bit also opaque, so the area gained by enlarging a
        // picture is not black or see-through.
        if (BitCount() == 32 || BitCount() == 24) std::memset(m_bits, 0xFF, size_t(((w * BitCount() + 31) / 32) * 4) * h);
        if (keep && old && oldBits) {
            // Keep the old picture's top-left part, converted through 32-bit DCs.
            win::HDC sdc = win::CreateCompatibleDC(nullptr), ddc = win::CreateCompatibleDC(nullptr);
            win::HGDIOBJ so = win::SelectObject(sdc, old), dso = win::SelectObject(ddc, m_handle);
            if (BitCount() == 32 || BitCount() == 24) {
                // Each row passes through a 32-bit buffer as wide as the narrower picture. Going
                // from 24 to 32 bits the alpha becomes 255; going from 32 to 24 the three colour
                // bytes are copied and the alpha is dropped.
                std::vector<uint32_t> row(size_t(std::min(w, oldW)));
                win::SurfaceInfo src, dst;
                win::GetBitmapSurface(old, src);
                win::GetBitmapSurface(m_handle, dst);
                for (int y = 0; y < std::min(h, oldH); ++y) {
                    for (int x = 0; x < int(row.size()); ++x) {
                        const uint8_t* p = src.Row(y) + x * (oldBpp / 8);
                        row[size_t(x)] = oldBpp >= 24 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                                             (oldBpp == 32 ? uint32_t(p[3]) << 24 : 0xFF000000u)
                                                       : 0xFF000000u;
                    }
                    uint8_t* d = dst.Row(y);
                    for (int x = 0; x < int(row.size()); ++x) {
                        if (BitCount() == 32) std::memcpy(d + x * 4, &row[size_t(x)], 4);
                        else std::memcpy(d + x * 3, &row[size_t(x)], 3);
                    }
                }
            }
            win::SelectObject(sdc, so);
            win::SelectObject(ddc, dso);
            win::DeleteDC(sdc);
            win::DeleteDC(ddc);
        }
    }
    (void)oldFormat;
    if (old) win::DeleteObject(old);
}

void TBitmap::SetSize(int w, int h)
{
    if (w == m_width && h == m_height) return;
    Recreate(w, h, m_pixelFormat, true);
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat v)
{
    if (v == m_pixelFormat) return;
    Recreate(m_width, m_height, v, true);
    Changed(this);
}

void TBitmap::SetAlphaFormat(TAlphaFormat v)
{
    if (v == m_alphaFormat) return;
    m_alphaFormat = v;
    Changed(this);
}

// A fixed colour wins; fixed mode without a colour, or an empty bitmap, gives white. In automatic
// mode a bitmap below 24 bits gives black instead of looking up its pixel.
TColor TBitmap::TransparentColor() const
{
    // Automatic: the bottom-left pixel, as the class library takes it.
    if (m_transparentMode == tmFixed || m_transparentColor != clDefault || !m_bits || m_height == 0)
        return m_transparentColor == clDefault ? clWhite : m_transparentColor;
    win::SurfaceInfo s;
    win::GetBitmapSurface(m_handle, s);
    const uint8_t* p = s.Row(m_height - 1);
    if (BitCount() < 24) return clBlack;
    // Pixels lie in memory as blue, green, red, while TColor holds red in the low byte. Bytes 10
    // 20 30 (hex) become 0x102030: blue 10 on top, red 30 at the bottom.
    return TColor(p[2] | p[1] << 8 | p[0] << 16);
}

void TBitmap::SetTransparentColor(TColor v)
{
    // The colour and the mode move together: clDefault switches to automatic, any other colour to
    // fixed.
    m_transparentColor = v;
    m_transparentMode = v == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode v)
{
    if (v == m_transparentMode) return;
    m_transparentMode = v;
    // Going automatic drops the colour, since a leftover one would still win in TransparentColor.
    if (v == tmAuto) m_transparentColor = clDefault;
    Changed(this);
}

// Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, rounded up to 4 units,
// so 16 bytes. An empty bitmap has no valid row and throws. Writing through the pointer raises no
// change, and the pointer is good until the section is next recreated.
void* TBitmap::ScanLine(int y)
{
    if (!m_bits || y < 0 || y >= m_height) throw rtl::EInvalidOperation(u"Scan line index out of range");
    return m_bits + size_t(y) * size_t(((m_width * BitCount() + 31) / 32) * 4);
}

win::HBITMAP TBitmap::Handle() { return m_handle; }

// The canvas object is made once and survives size and format changes: Recreate takes away its DC,
// and CreateHandle later selects the new section.
TCanvas* TBitmap::Canvas()
{
    if (!m_canvas) m_canvas = std::make_unique<TBitmapCanvas>(this);
    return m_canvas.get();
}

void TBitmap::Assign(rtl::TPersistent* Source)
{
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        if (b == this) return;
        Recreate(b->m_width, b->m_height, b->m_pixelFormat, false);
        // Both bitmaps now have the same size and format, hence the same row length, so the whole
        // pixel block is copied at once.
        if (m_bits && b->m_bits) std::memcpy(m_bits, b->m_bits, size_t(((m_width * BitCount() + 31) / 32) * 4) * m_height);
        m_alphaFormat = b->m_alphaFormat;
        m_transparentColor = b->m_transparentColor;
        m_transparentMode = b->m_transparentMode;
        // This raises a change of its own when the flag differs, so listeners can hear two changes
        // for one assignment.
        TGraphic::SetTransparent(b->Transparent());
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

// Turns any graphic into a 32-bit bitmap by drawing it over white, so its transparent parts come
// out white. A destination that is not a bitmap goes to the base class.
void TGraphic::AssignTo(rtl::TPersistent* Dest)
{
    auto* bitmap = dynamic_cast<TBitmap*>(Dest);
    if (!bitmap) {
        TPersistent::AssignTo(Dest);
        return;
    }
    bitmap->Recreate(Width(), Height(), pf32bit, false);
    if (!bitmap->Empty()) {
        TCanvas* canvas = bitmap->Canvas();
        canvas->Brush()->SetColor(clWhite);
        canvas->FillRect(win::RECT{0, 0, Width(), Height()});
        Draw(canvas, win::RECT{0, 0, Width(), Height()});
    }
    static_cast<TGraphic*>(bitmap)->Changed(bitmap);
}

void TBitmap::Draw(TCanvas* canvas, const win::RECT& rect)
{
    if (Empty() || !canvas) return;
    win::HDC dst = canvas->Handle();
    win::HDC src = Canvas()->Handle();
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Per-pixel alpha takes precedence over the transparent colour, and the canvas's copy mode
    // counts just in the plain case. AlphaBlend with AC_SRC_ALPHA expects colours already
    // multiplied by their alpha.
    if (m_pixelFormat == pf32bit && m_alphaFormat != afIgnored) {
        win::BLENDFUNCTION bf{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
        win::AlphaBlend(dst, rect.left, rect.top, w, h, src, 0, 0, m_width, m_height, bf);
    } else if (Transparent()) {
        win::TransparentBlt(dst, rect.left, rect.top, w, h, src, 0, 0, m_width, m_height, ColorToRGB(TransparentColor()));
    } else {
        win::StretchBlt(dst, rect.left, rect.top, w, h, src, 0, 0, m_width, m_height, canvas->CopyMode());
    }
}

namespace {
#pragma pack(push, 1)
// Packed because the fields follow each other without gaps in the file. With normal alignment two
// bytes would slip in after type, and the header would take 16 bytes instead of 14.
struct BitmapFileHeader {
    uint16_t type = 0x4D42; // "BM"
    uint32_t size = 0;
    uint16_t reserved1 = 0, reserved2 = 0;
    uint32_t offBits = 0;
};
#pragma pack(pop)
static_assert(sizeof(BitmapFileHeader) == 14, "BMP file header is 14 bytes");
constexpr int64_t kMaxBmpPixels = int64_t(16384) * 16384; // larger pictures are refused
} // namespace

// Reads an uncompressed BMP of 1, 4, 8, 24 or 32 bits. The header, palette and pixels are all read
// before Recreate, so a refused or truncated file throws with the present picture still intact.
void TBitmap::LoadFromStream(rtl::TStream& stream)
{
    const int64_t start = stream.Position();
    BitmapFileHeader fh;
    stream.ReadBuffer(&fh, sizeof fh);
    win::BITMAPINFOHEADER ih;
    stream.ReadBuffer(&ih, sizeof ih);
    // The height may be negative, which marks a top-down file. INT32_MIN is refused because it has
    // no positive counterpart and could not be negated below.
    if (fh.type != 0x4D42 || ih.biSize < 40 || ih.biWidth <= 0 || ih.biHeight == 0 || ih.biHeight == INT32_MIN || ih.biCompression != win::BI_RGB ||
        (ih.biBitCount != 1 && ih.biBitCount != 4 && ih.biBitCount != 8 && ih.biBitCount != 24 && ih.biBitCount != 32))
        throw EInvalidGraphic(u"Bitmap image is not valid");
    const int h = ih.biHeight < 0 ? -ih.biHeight : ih.biHeight;
    if (int64_t(ih.biWidth) * h > kMaxBmpPixels) throw EInvalidGraphic(u"Bitmap image is not valid");
    win::MAXBITMAPINFO info;
    info.bmiHeader = ih;
    // Longer headers begin with the same 40 bytes. The rest is skipped, and the size is set to 40
    // to match what info holds; a 124-byte header has 84 bytes to skip.
    info.bmiHeader.biSize = 40;
    if (ih.biSize > 40) stream.Seek(int64_t(ih.biSize) - 40, rtl::soCurrent);
    if (ih.biBitCount <= 8) {
        // A colour count of 0 means the full palette, and a count above 256 is treated the same
        // way: 4 bits then read 16 entries, 64 bytes.
        const int n = ih.biClrUsed && ih.biClrUsed <= 256 ? int(ih.biClrUsed) : 1 << ih.biBitCount;
        stream.ReadBuffer(info.bmiColors, int64_t(n) * 4);
    }
    const int stride = ((ih.biWidth * ih.biBitCount + 31) / 32) * 4;
    std::vector<uint8_t> bits(size_t(stride) * h);
    // The pixel offset counts from the start of the BMP, not of the stream, so a picture embedded
    // further on, as in ReadData, is found too.
    stream.SetPosition(start + fh.offBits);
    stream.ReadBuffer(bits.data(), int64_t(bits.size()));
    const TPixelFormat fmt = ih.biBitCount == 1 ? pf1bit : ih.biBitCount == 4 ? pf4bit : ih.biBitCount == 8 ? pf8bit : ih.biBitCount == 24 ? pf24bit : pf32bit;
    Recreate(ih.biWidth, h, fmt, false);
    if (ih.biBitCount <= 8) {
        win::HDC dc = Canvas()->Handle();
        // The palette has to be in place before SetDIBits, which matches the file's colours
        // against the section's own table.
        win::SetDIBColorTable(dc, 0, 256, info.bmiColors);
    }
    // info keeps the sign of the file's height, so bottom-up and top-down files both land the
    // right way up in the top-down section.
    win::SetDIBits(nullptr, m_handle, 0, win::UINT(h), bits.data(), info.Info(), win::DIB_RGB_COLORS);
    Changed(this);
}

void TBitmap::SaveToStream(rtl::TStream& stream)
{
    win::MAXBITMAPINFO info;
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = m_height; // bottom-up, as BMP files usually are
    // 15-bit and 16-bit pictures are written with 24 bits, a depth LoadFromStream accepts.
    info.bmiHeader.biBitCount = win::WORD(BitCount() == 16 ? 24 : BitCount());
    // An empty bitmap writes nothing, not even a header.
    if (Empty()) return;
    const int colors = info.bmiHeader.biBitCount <= 8 ? 1 << info.bmiHeader.biBitCount : 0;
    if (colors) win::GetDIBColorTable(Canvas()->Handle(), 0, win::UINT(colors), info.bmiColors);
    const int stride = ((m_width * info.bmiHeader.biBitCount + 31) / 32) * 4;
    std::vector<uint8_t> bits(size_t(stride) * m_height);
    win::GetDIBits(nullptr, m_handle, 0, win::UINT(m_height), bits.data(), info.Info(), win::DIB_RGB_COLORS);
    info.bmiHeader.biSizeImage = win::DWORD(bits.size());
    info.bmiHeader.biClrUsed = win::DWORD(colors);
    BitmapFileHeader fh;
    // The pixels follow the 14-byte and 40-byte headers and the palette. An 8-bit picture has them
    // at 54 + 256 * 4 = 1078. A 24-bit picture of 3 by 2 has them at 54, with two rows of 12
    // bytes, so its file is 78 bytes long.
    fh.offBits = uint32_t(sizeof fh + 40 + colors * 4);
    fh.size = uint32_t(fh.offBits + bits.size());
    stream.WriteBuffer(&fh, sizeof fh);
    stream.WriteBuffer(&info.bmiHeader, 40);
    if (colors) stream.WriteBuffer(info.bmiColors, colors * 4);
    stream.WriteBuffer(bits.data(), int64_t(bits.size()));
}

void TBitmap::ReadData(rtl::TStream& stream)
{
    uint8_t length[4];
    // The length is read to step past it; the BMP headers that follow say how much to read.
    stream.ReadBuffer(length, 4);
    LoadFromStream(stream);
}

// The BMP goes to memory first because its length has to precede it. The length is stored lowest
// byte first: 1078, which is 0x436, becomes 36 04 00 00.
void TBitmap::WriteData(rtl::TStream& stream)
{
    rtl::TMemoryStream file;
    SaveToStream(file);
    const auto size = uint32_t(file.Size());
    const uint8_t length[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    stream.WriteBuffer(length, 4);
    if (size) stream.WriteBuffer(file.Memory(), int64_t(size));
}

// [SECTION] TIcon -----------------------------------------------------------------------------
TIcon::TIcon() : m_bitmap(std::make_unique<TBitmap>())
{
    m_bitmap->SetPixelFormat(pf32bit);
    m_bitmap->SetAlphaFormat(afDefined);
}
TIcon::~TIcon() { FreeHandle(); }

void TIcon::FreeHandle()
{
    if (m_handle) win::DestroyIcon(m_handle);
    m_handle = nullptr;
}

void TIcon::Changed(rtl::TObject* Sender)
{
    // The cached handle is dropped before the listeners run, so one that asks for Handle gets an
    // icon made from the new pixels.
    FreeHandle();
    TGraphic::Changed(Sender);
}

// Made on first request and kept until the next change; the icon object owns it, so callers must
// not destroy it. An empty icon, or one whose creation failed, gives null, and a later call tries
// again.
win::HICON TIcon::Handle()
{
    if (m_handle || Empty()) return m_handle;
    const int w = Width(), h = Height();
    // The mask: 1-bit top-down rows, 1 where the pixel is fully transparent.
    win::MAXBITMAPINFO info;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 1;
    info.bmiColors[1] = win::RGBQUAD{255, 255, 255, 0};
    void* bits = nullptr;
    win::HBITMAP mask = win::CreateDIBSection(nullptr, info.Info(), win::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!mask || !bits) return nullptr;
    const size_t stride = size_t((w + 31) / 32) * 4;
    std::memset(bits, 0, stride * size_t(h));
    for (int y = 0; y < h; ++y) {
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. Partly
        // transparent pixels stay 0 in the mask and rely on the colour bitmap's alpha.
        const auto* row = static_cast<const uint8_t*>(m_bitmap->ScanLine(y));
        uint8_t* out = static_cast<uint8_t*>(bits) + size_t(y) * stride;
        for (int x = 0; x < w; ++x)
            if (row[x * 4 + 3] == 0) out[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    win::ICONINFO ii;
    ii.hbmMask = mask;
    ii.hbmColor = m_bitmap->Handle();
    m_handle = win::CreateIconIndirect(&ii);
    // CreateIconIndirect copies both bitmaps, so the mask can go now and the colour bitmap stays
    // with m_bitmap.
    win::DeleteObject(mask);
    return m_handle;
}

void TIcon::Assign(rtl::TPersistent* Source)
{
    if (auto* i = dynamic_cast<TIcon*>(Source)) {
        m_bitmap->Assign(i->m_bitmap.get());
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::LoadFromStream(rtl::TStream& stream)
{
    m_bitmap->LoadFromStream(stream);
    // A picture of 24 bits gets alpha 255 here and so becomes a fully opaque icon.
    m_bitmap->SetPixelFormat(pf32bit);
    m_bitmap->SetAlphaFormat(afDefined);
    Changed(this);
}

void TIcon::SaveToStream(rtl::TStream& stream) { m_bitmap->SaveToStream(stream); }

void TIcon::Draw(TCanvas* canvas, const win::RECT& rect)
{
    if (Empty() || !canvas) return;
    // Straight alpha is premultiplied into a copy for the blend.
    TBitmap pm;
    pm.Assign(m_bitmap.get());
    for (int y = 0; y < pm.Height(); ++y) {
        auto* row = static_cast<uint8_t*>(pm.ScanLine(y));
        for (int x = 0; x < pm.Width(); ++x) {
            uint8_t* p = row + x * 4;
            // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives (25600 + 127)
            // / 255 = 100. The work is done on the copy because m_bitmap has to keep its straight
            // alpha for Handle and for saving.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
        }
    }
    win::BLENDFUNCTION bf{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
    win::AlphaBlend(canvas->Handle(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, pm.Canvas()->Handle(), 0, 0,
                    pm.Width(), pm.Height(), bf);
}

// [SECTION] TPicture --------------------------------------------------------------------------
namespace {
struct Format {
    String extension, description;
    const rtl::TClassInfo* graphicClass;
    TGraphicClass create;
};
// Guards both the format list and g_hooks. It is not recursive, so code that holds it must not
// call another method that locks it.
std::mutex g_formatsMutex;
TPictureHooks g_hooks;
// The list is built on first use, so formats can be registered during static initialisation,
// whatever the order. Callers hold g_formatsMutex for as long as they use the reference.
std::vector<Format>& Formats()
{
    static std::vector<Format> f = {
        {u"bmp", u"Bitmaps", TBitmap::StaticClassInfo(), [] { return static_cast<TGraphic*>(new TBitmap()); }},
        {u"ico", u"Icons", TIcon::StaticClassInfo(), [] { return static_cast<TGraphic*>(new TIcon()); }},
    };
    return f;
}
String ExtensionOf(const String& fileName)
{
    const size_t dot = fileName.find_last_of(u'.');
    const size_t slash = fileName.find_last_of(u"/\\");
    // A dot before the last slash belongs to a folder: in C:\dir.x\pic the dot is at 6 and the
    // slash at 8, so there is no extension. For pic.BMP the result is BMP, without the dot.
    if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
    return fileName.substr(dot + 1);
}
} // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// An extension has one entry, compared without regard to case; registering it again replaces the
// earlier one, built-in formats included.
void TPicture::RegisterFileFormat(const String& extension, const String& description, const rtl::TClassInfo* graphicClass, TGraphicClass create)
{
    std::lock_guard lock(g_formatsMutex);
    auto& f = Formats();
    for (auto& e : f)
        if (rtl::SameText(e.extension, extension)) {
            e = Format{extension, description, graphicClass, std::move(create)};
            return;
        }
    f.push_back(Format{extension, description, graphicClass, std::move(create)});
}

// Removes every extension registered for the class. Pictures already loaded are not touched.
void TPicture::UnregisterGraphicClass(const rtl::TClassInfo* graphicClass)
{
    std::lock_guard lock(g_formatsMutex);
    auto& f = Formats();
    f.erase(std::remove_if(f.begin(), f.end(), [&](const Format& e) { return e.graphicClass == graphicClass; }), f.end());
}

TGraphicClass TPicture::FindFormat(const String& extension)
{
    std::lock_guard lock(g_formatsMutex);
    for (const auto& e : Formats())
        if (rtl::SameText(e.extension, extension)) return e.create;
    return {};
}

std::vector<TPictureFileFormat> TPicture::FileFormats()
{
    std::lock_guard lock(g_formatsMutex);
    std::vector<TPictureFileFormat> out;
    for (const auto& e : Formats()) out.push_back(TPictureFileFormat{e.extension, e.description, e.graphicClass, e.create});
    return out;
}

// Returns the previous hooks so that the caller can chain to them and put them back later.
TPictureHooks TPicture::SetHooks(const TPictureHooks& hooks)
{
    std::lock_guard lock(g_formatsMutex);
    const TPictureHooks old = g_hooks;
    g_hooks = hooks;
    return old;
}

// Hands out a copy, so a hook runs with the lock released and may itself use the format list.
TPictureHooks TPicture::Hooks()
{
    std::lock_guard lock(g_formatsMutex);
    return g_hooks;
}

const rtl::TClassInfo* TPicture::FindGraphicClass(const String& extension)
{
    std::lock_guard lock(g_formatsMutex);
    for (const auto& e : Formats())
        if (rtl::SameText(e.extension, extension)) return e.graphicClass;
    return nullptr;
}

void TPicture::Changed(rtl::TObject*)
{
    if (OnChange) OnChange(this);
}

// Stores a copy; the caller keeps its own graphic. Null clears the picture, and passing the
// graphic already held does nothing.
void TPicture::SetGraphic(TGraphic* graphic)
{
    if (!graphic) {
        m_graphic.reset();
        Changed(this);
        return;
    }
    if (graphic == m_graphic.get()) return;
    std::unique_ptr<TGraphic> copy;
    if (dynamic_cast<TIcon*>(graphic)) copy = std::make_unique<TIcon>();
    else if (dynamic_cast<TBitmap*>(graphic) && typeid(*graphic) == typeid(TBitmap)) copy = std::make_unique<TBitmap>();
    else if (const rtl::TClassInfo* info = graphic->ClassInfo()) {
        rtl::TObject* made = info->Create(nullptr); // the picture kinds of other libraries
        copy.reset(dynamic_cast<TGraphic*>(made));
        if (made && !copy) delete made;
    }
    if (!copy) throw EInvalidGraphic(u"Unsupported picture class " + graphic->ClassName());
    // The copy is filled before OnChange is attached and before it replaces the old graphic.
    // Filling it therefore raises no change on the picture, and an exception leaves the old
    // graphic in place.
    copy->Assign(graphic);
    copy->OnChange = rtl::Bind<&TPicture::GraphicChanged>(this);
    m_graphic = std::move(copy);
    Changed(this);
}

// Asking for the bitmap can change the picture: any other graphic is converted and replaced, and
// with none an empty bitmap is made. Pointers to the former graphic are invalid afterwards.
TBitmap* TPicture::Bitmap()
{
    if (auto* b = dynamic_cast<TBitmap*>(m_graphic.get())) return b;
    auto bmp = std::make_unique<TBitmap>();
    if (m_graphic) bmp->Assign(m_graphic.get());
    bmp->OnChange = rtl::Bind<&TPicture::GraphicChanged>(this);
    m_graphic = std::move(bmp);
    Changed(this);
    return static_cast<TBitmap*>(m_graphic.get());
}

void TPicture::Assign(rtl::TPersistent* Source)
{
    if (!Source) {
        SetGraphic(nullptr);
        return;
    }
    if (auto* p = dynamic_cast<TPicture*>(Source)) {
        SetGraphic(p->Graphic());
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(g);
        return;
    }
    rtl::TPersistent::Assign(Source);
}

// Takes ownership of the graphic itself, where SetGraphic copies; null clears the picture.
void TPicture::TakeGraphic(TGraphic* graphic)
{
    std::unique_ptr<TGraphic, TGraphicRelease> taken(graphic);
    if (taken) taken->OnChange = rtl::Bind<&TPicture::GraphicChanged>(this);
    if (graphic != m_graphic.get()) m_graphic = std::move(taken);
    else (void)taken.release();
    Changed(this);
}

void TPicture::DefineProperties(rtl::TFiler& Filer)
{
    if (auto hook = Hooks().DefineProperties) hook(*this, Filer);
    else DefaultDefineProperties(Filer);
}

void TPicture::DefaultDefineProperties(rtl::TFiler& Filer)
{
    auto read = [this](rtl::TStream& stream) {
        // The data is one length byte, the class name in UTF-8, then whatever that class's
        // WriteData wrote. A length of 0 stands for no graphic.
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0) {
            TakeGraphic(nullptr);
            return;
        }
        std::string name(length, '\0');
        stream.ReadBuffer(name.data(), length);
        const String className = rtl::Utf8ToString(name);
        const rtl::TClassInfo* cls = rtl::GetClass(className);
        // The name comes from the stream, so it has to be a registered class, derived from
        // TGraphic and creatable, before an object is made from it.
        if (!cls || !cls->InheritsFrom(TGraphic::StaticClassInfo()) || !cls->CanCreate())
            throw rtl::EReadError(rtl::Format(u"Class %s not found", {className}));
        std::unique_ptr<rtl::TObject> obj(cls->Create(nullptr));
        auto* graphic = dynamic_cast<TGraphic*>(obj.get());
        if (!graphic) throw rtl::EReadError(u"Invalid picture data");
        // Ownership passes from obj to made, so the graphic is freed if ReadData throws. The
        // picture takes it over once reading has succeeded.
        std::unique_ptr<TGraphic, TGraphicRelease> made(graphic);
        (void)obj.release();
        // A class name with nothing after it is accepted and gives an empty graphic of that class.
        if (stream.Position() < stream.Size()) made->ReadData(stream);
        TakeGraphic(made.release());
    };
    auto write = [this](rtl::TStream& stream) { WriteData(stream); };
    Filer.DefineBinaryProperty(u"Data", read, write, m_graphic && !m_graphic->Empty());
}

void TPicture::WriteData(rtl::TStream& Stream)
{
    const std::string cls = m_graphic ? rtl::StringToUtf8(m_graphic->ClassInfo()->ClassName()) : std::string();
    // The length is stored in a single byte, so a longer name would be cut off and could not be
    // read back.
    if (cls.size() > 255) throw rtl::EWriteError(rtl::Format(u"Class name %s is too long", {m_graphic->ClassInfo()->ClassName()}));
    const auto length = uint8_t(cls.size());
    Stream.WriteBuffer(&length, 1);
    if (!cls.empty()) Stream.WriteBuffer(cls.data(), int64_t(cls.size()));
    if (m_graphic) m_graphic->WriteData(Stream);
}

void TPicture::LoadFromFile(const String& fileName)
{
    if (auto hook = Hooks().LoadFromFile) hook(*this, fileName);
    else DefaultLoadFromFile(fileName);
}

// The extension alone decides the class; the file's content is not examined. Loading finishes
// before the old graphic is replaced, so a failure leaves the picture as it was.
void TPicture::DefaultLoadFromFile(const String& fileName)
{
    const String ext = ExtensionOf(fileName);
    TGraphicClass create = FindFormat(ext);
    if (!create) throw EInvalidGraphic(u"Unknown picture file extension (." + ext + u")");
    std::unique_ptr<TGraphic> g(create());
    g->LoadFromFile(fileName);
    g->OnChange = rtl::Bind<&TPicture::GraphicChanged>(this);
    m_graphic = std::move(g);
    Changed(this);
}

void TPicture::SaveToFile(const String& fileName)
{
    // Without a graphic no file is created, and an existing one is left alone.
    if (m_graphic) m_graphic->SaveToFile(fileName);
}

} // namespace vcl
