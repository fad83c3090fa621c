/*
 * Gives GDI tests pixels they can read directly and fonts that do not depend on the machine's font
 * matching. A Surface selects a DIB section into its own memory DC, so what GDI draws through dc
 * lands in bits, where the pixel helpers read it without another GDI call. They go through At,
 * which alone knows the row order. The pinning functions must run before a test relies on the
 * "Test ..." face names, which MakeFont then passes on in a LOGFONTW.
 */
#pragma once
// A 32-bit memory surface with a DC for pixel tests, pinned test fonts, and a small PNG writer
// (zlib) so a test can leave a picture for a person to look at.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/FontFaces.h"
#include "platform/win/gdi/Gdi.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace gditest {
using namespace win;

inline const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// "Test Sans" is DejaVu Sans and "Test Arial" Liberation Sans, by file, whatever fontconfig says.
inline uint32_t PixelOfColor(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The first flag is true for the bold file. "Test Arial" gets a regular file only.
inline void PinFonts()
{
    RegisterFontFile(u"Test Sans", false, false, kSans);
    RegisterFontFile(u"Test Sans", true, false, kSansBold);
    RegisterFontFile(u"Test Arial", false, false, kLiberation);
}

// "Test Mono" is DejaVu Sans Mono, regular and bold: the fixed-width face of the control tests.
inline void PinMonoFont()
{
    RegisterFontFile(u"Test Mono", false, false, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    RegisterFontFile(u"Test Mono", true, false, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
}

// The caller owns the returned font and must select it out of its DCs before DeleteObject. A
// negative height asks for character height, a positive one for cell height.
inline HFONT MakeFont(const char16_t* face, int height, int weight = FW_NORMAL, bool underline = false, BYTE quality = DEFAULT_QUALITY)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfUnderline = underline;
    lf.lfQuality = quality;
    // Stops at 31 characters because the face name array has 32 elements, the last one for the
    // terminator.
    for (int i = 0; face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

// Owns the DC and the bitmap for its whole lifetime; neither handle may be deleted by a test.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // Memory of the DIB section, w * h pixels without row padding; it goes away with the bitmap.
    uint32_t* bits = nullptr;
    int w = 0, h = 0;

    Surface(int width, int height, uint32_t fill = 0xFFFFFFFF, bool topDown = true) : w(width), h(height)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biWidth = w;
        // A negative height makes row 0 the top row in memory, a positive one the bottom row.
        bi.bmiHeader.biHeight = topDown ? -h : h;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        Fill(fill);
        // Can follow Fill because Fill writes the whole buffer whatever the row order; At needs
        // it.
        m_topDown = topDown;
    }
    ~Surface()
    {
        // The bitmap must leave the DC first, as GDI does not delete a bitmap that is still
        // selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    void Fill(uint32_t v) { std::fill(bits, bits + size_t(w) * h, v); }
    // No bounds check: x and y must lie on the surface. Bottom-up with h = 8, y = 0 reads memory
    // row 7.
    uint32_t& At(int x, int y) { return bits[size_t(m_topDown ? y : h - 1 - y) * w + x]; }
    uint32_t Px(int x, int y) { return At(x, y); }
    // A row of characters: '#' where the pixel differs from `background`, '.' elsewhere.
    std::string Mask(int y, uint32_t background = 0xFFFFFFFF)
    {
        std::string s;
        // All 32 bits count, so a white GDI fill, 0x00FFFFFF, shows as '#' against the default
        // background.
        for (int x = 0; x < w; ++x) s += Px(x, y) == background ? '.' : '#';
        return s;
    }
    int CountDiffering(uint32_t background)
    {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += Px(x, y) != background;
        return n;
    }

    bool SavePng(const std::string& path)
    {
        std::vector<uint8_t> raw;
        for (int y = 0; y < h; ++y) {
            // Each PNG row starts with a filter byte, 0 for unfiltered. Alpha is left out, since
            // plain fills set it to 0 and would come out transparent.
            raw.push_back(0);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = Px(x, y);
                raw.push_back(uint8_t(p >> 16));
                raw.push_back(uint8_t(p >> 8));
                raw.push_back(uint8_t(p));
            }
        }
        // Worst-case size, so the output buffer cannot be too small; compress2 then replaces zlen
        // with the real length.
        uLongf zlen = compressBound(uLong(raw.size()));
        std::vector<uint8_t> z(zlen);
        if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
        z.resize(zlen);
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
            for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
        };
        auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
            // The length counts the data alone, while the checksum covers type and data.
            be32(png, uint32_t(data.size()));
            std::vector<uint8_t> body(type, type + 4);
            body.insert(body.end(), data.begin(), data.end());
            png.insert(png.end(), body.begin(), body.end());
            be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
        };
        std::vector<uint8_t> ihdr;
        be32(ihdr, uint32_t(w));
        be32(ihdr, uint32_t(h));
        // 8 bits per sample, colour type 2 (RGB), then default compression and filtering and no
        // interlacing.
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        chunk("IHDR", ihdr);
        chunk("IDAT", z);
        chunk("IEND", {});
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
        // Closes even after a short write, and counts a failed close as failure because buffered
        // bytes may be written only then.
        return std::fclose(f) == 0 && ok;
    }

private:
    bool m_topDown = true;
};

} // namespace gditest
