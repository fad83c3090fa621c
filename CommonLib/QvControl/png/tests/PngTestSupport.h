#pragma once
// Shared helpers of the PNG tests: a deterministic test corpus, our decoded samples in file terms,
// and small byte-level edits of PNG files.

#include "CommonLib/QvControl/png/PngImage.h"
#include "LibpngReference.h"

#include <cstring>
#include <string>
#include <vector>

namespace pngtest {

// A picture of `w` x `h` with every sample varied (gradients plus a hash), for any type and depth.
inline RawImage MakeRaw(int w, int h, int colorType, int bitDepth, bool interlace, uint32_t seed = 1)
{
    RawImage img;
    img.width = w; img.height = h; img.colorType = colorType; img.bitDepth = bitDepth; img.interlace = interlace;
    const int ch = img.channels();
    const uint32_t maxv = bitDepth == 16 ? 65535u : (1u << bitDepth) - 1;
    img.samples.resize(size_t(w) * h * ch);
    uint32_t s = seed * 2654435761u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c) {
                s = s * 1103515245u + 12345u;
                uint32_t v = (uint32_t(x * 37 + y * 11 + c * 71) + ((s >> 16) & 7)) % (maxv + 1);
                if (colorType == 3) v %= 1u << bitDepth;
                // 16-bit alpha keeps only its high byte in memory: use values that survive that.
                if (bitDepth == 16 && (colorType == 4 || colorType == 6) && c == ch - 1) v = (v >> 8) * 257;
                img.samples[(size_t(y) * w + x) * ch + c] = uint16_t(v);
            }
    if (colorType == 3) {
        const int n = 1 << bitDepth;
        for (int i = 0; i < n; ++i) { img.palette.push_back(uint8_t(i * 7)); img.palette.push_back(uint8_t(255 - i)); img.palette.push_back(uint8_t(i * 3 + 1)); }
    }
    return img;
}

inline qv::TPngImagePtr LoadOurs(const std::vector<uint8_t>& file)
{
    qv::TPngImagePtr png(new qv::TPngImage());
    png->LoadFromBytes(file.data(), file.size());
    return png;
}

// Our decoded pixels as file samples (alpha of 16-bit pictures from its kept high byte).
inline std::vector<uint16_t> OurSamples(qv::TPngImage& png)
{
    qv::TChunkIHDR* h = png.Header();
    (void)png.GetScanline(0); // decoded first: the storage form (24 or 32 bits) is known only then
    const int w = png.Width(), hh = png.Height(), ct = h->ColorType(), d = h->BitDepth();
    const int bits = h->BitCount();
    std::vector<uint16_t> out;
    for (int y = 0; y < hh; ++y) {
        const uint8_t* row = png.GetScanline(y);
        const uint8_t* alpha = png.GetAlphaScanline(y);
        const uint8_t* extra = png.GetExtraScanline(y);
        for (int x = 0; x < w; ++x) {
            auto wide = [&](uint8_t hi, const uint8_t* lo) { return d == 16 ? uint16_t(hi << 8 | (lo ? *lo : 0)) : uint16_t(hi); };
            switch (ct) {
            case 0: case 3:
                if (bits < 8) out.push_back(uint16_t((row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1 << bits) - 1)));
                else out.push_back(wide(row[x], extra ? extra + x : nullptr));
                break;
            case 4:
                out.push_back(wide(row[x], extra ? extra + x : nullptr));
                out.push_back(d == 16 ? uint16_t(alpha[x] * 257) : alpha[x]);
                break;
            default: {
                const int bpp = bits / 8;
                const uint8_t* p = row + x * bpp;
                const uint8_t* e = extra ? extra + x * bpp : nullptr;
                out.push_back(wide(p[2], e ? e + 2 : nullptr));
                out.push_back(wide(p[1], e ? e + 1 : nullptr));
                out.push_back(wide(p[0], e ? e : nullptr));
                if (ct == 6) {
                    const uint8_t a = bpp == 4 ? p[3] : alpha[x];
                    out.push_back(d == 16 ? uint16_t(a * 257) : a);
                }
            }
            }
        }
    }
    return out;
}

// Finds chunk `name` (its length field) in a file; npos when absent.
inline size_t FindChunk(const std::vector<uint8_t>& f, const char* name, size_t from = 8)
{
    size_t pos = from;
    while (pos + 12 <= f.size()) {
        const uint32_t len = uint32_t(f[pos]) << 24 | uint32_t(f[pos + 1]) << 16 | uint32_t(f[pos + 2]) << 8 | f[pos + 3];
        if (std::memcmp(&f[pos + 4], name, 4) == 0) return pos;
        pos += 12 + size_t(len);
    }
    return std::string::npos;
}

// Re-cuts the image data of a file into IDAT chunks of `piece` bytes.
std::vector<uint8_t> SplitIdat(const std::vector<uint8_t>& f, size_t piece);

// The position after the chunk at `pos`.
inline size_t NextChunk(const std::vector<uint8_t>& f, size_t pos)
{
    return pos + 12 + (uint32_t(f[pos]) << 24 | uint32_t(f[pos + 1]) << 16 | uint32_t(f[pos + 2]) << 8 | f[pos + 3]);
}

// Inserts a chunk before the chunk at `pos`.
std::vector<uint8_t> InsertChunk(const std::vector<uint8_t>& f, size_t pos, const char* name, const std::vector<uint8_t>& data);

} // namespace pngtest
