#pragma once
// Row-level machinery of the image data (internal to the PNG code): the row format of a picture,
// the PNG row filters (ISO/IEC 15948, 9), the Adam7 pass geometry (8.2), and the sample copiers
// between PNG rows and the in-memory layout.

#include <cstddef>
#include <cstdint>

namespace qv::pngrows {

// Geometry of one Adam7 pass (or of the whole image when not interlaced).
struct Pass {
    int x0, y0, dx, dy;
};
inline constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
inline constexpr Pass kWhole = {0, 0, 1, 1};
constexpr int PassExtent(int size, int origin, int step) { return size > origin ? (size - origin + step - 1) / step : 0; }

// What the copiers need to know about a picture.
struct RowFormat {
    int colorType = 0;
    int bitDepth = 0;      // of the PNG rows (2 is written as 4)
    int channels = 1;
    int storedBits = 8;    // bit count of the pixel rows
    bool gammaIdentity = true;
    bool scaleGray2To4 = false; // writing: gray nibbles hold 2-bit values, written at 4 bits
    const uint8_t* gamma = nullptr;
    const uint8_t* inverseGamma = nullptr;

    int BitsPerPixel() const { return channels * bitDepth; }
    int FilterBpp() const { return BitsPerPixel() >= 8 ? BitsPerPixel() / 8 : 1; }
    size_t RowBytes(int width) const { return (size_t(width) * size_t(BitsPerPixel()) + 7) / 8; }
};

int ChannelsOf(int colorType);

// Undoes the filter of one row in place (types 1 to 4; other type bytes leave the row as it is).
void Unfilter(int type, uint8_t* row, const uint8_t* prev, size_t n, int bpp);
// Filters one row into `out` (type 0 copies).
void Filter(int type, const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n, int bpp);

// PNG row of `passWidth` pixels -> layout row (pixels x0, x0 + dx, ...). Planes may be null.
void PutRow(const RowFormat& f, const uint8_t* src, int passWidth, int x0, int dx, uint8_t* img, uint8_t* alpha,
            uint8_t* extra);
// Layout row -> PNG row.
void GetRow(const RowFormat& f, uint8_t* dst, int passWidth, int x0, int dx, const uint8_t* img, const uint8_t* alpha,
            const uint8_t* extra);

} // namespace qv::pngrows
