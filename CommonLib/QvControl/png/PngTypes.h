#pragma once
// Shared vocabulary of the PNG picture code: the enumerations of the picture and of its writer,
// the header fields, the DIB description of the pixel memory and the named limits that guard
// every size read from a file.

#include "platform/vcl/graphics/Graphics.h"
#include "platform/win/base/WinTypes.h"
#include "platform/win/gdi/GdiTypes.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace qv {

using win::BYTE;
using win::DWORD;
using win::LONG;
using win::WORD;

// TColor as the class library has it: 0x00BBGGRR, high byte for special values.
// The class library's own constants, so that the skin colour code and the pictures name the same ones.
using TColor = int32_t;
using vcl::clNone;
using vcl::clDefault;
constexpr uint32_t kNoColor = 0xFF000000u; // "no colour key" / "no transparent colour"

enum class TPngAlphaMode : uint8_t { pamDefined, pamPremultiplied, pamIgnore, pamUnknown };
enum class TPngSmoothFilter : uint8_t { psfDefault, psfFastSmooth, psfSmooth };
enum class TPNGTransparencyMode : uint8_t { ptmNone, ptmBit, ptmPartial };
enum class TInterlaceMethod : uint8_t { imNone, imAdam7 };
enum class TPngTurnAngle : uint8_t { pta90, pta180, pta270, ptaHorzFlip, ptaVertFlip };
enum class TUnitType : uint8_t { utUnknown, utMeter };

// PNG filter types 0..4 (ISO/IEC 15948, 9.2) and a set of them.
enum class TFilter : uint8_t { pfNone, pfSub, pfUp, pfAverage, pfPaeth };
class TFilters {
public:
    constexpr TFilters() = default;
    constexpr TFilters(std::initializer_list<TFilter> filters)
    {
        for (TFilter f : filters) m_bits |= uint8_t(1u << unsigned(f));
    }
    static constexpr TFilters FromBits(uint8_t bits) { TFilters f; f.m_bits = bits & 0x1F; return f; }
    constexpr bool Contains(TFilter f) const { return (m_bits >> unsigned(f)) & 1u; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr uint8_t Bits() const { return m_bits; }
    constexpr int Count() const { return __builtin_popcount(m_bits); }
    friend constexpr bool operator==(TFilters, TFilters) = default;

private:
    uint8_t m_bits = 0;
};

using TCompressionLevel = int; // zlib level 0..9

// The thirteen data bytes of IHDR, as fields.
struct TIHDRData {
    uint32_t Width = 0;
    uint32_t Height = 0;
    BYTE BitDepth = 0;
    BYTE ColorType = 0;
    BYTE CompressionMethod = 0;
    BYTE FilterMethod = 0;
    BYTE InterlaceMethod = 0;
    friend bool operator==(const TIHDRData&, const TIHDRData&) = default;
};

// The library's own colour type for a device-dependent bitmap (never in a file).
constexpr BYTE COLOR_DEVICEBITMAP = 240;

// DIB description of the pixel memory: the drawing layer's own records (a 40-byte header, then
// room for 256 colour entries), so a picture's description goes to the DIB calls unchanged.
using TBitmapInfoHeader = win::BITMAPINFOHEADER;
using TRGBQuad = win::RGBQUAD;
using TMaxBitmapInfo = win::MAXBITMAPINFO;
using win::BI_RGB;
static_assert(sizeof(TBitmapInfoHeader) == 40);
static_assert(sizeof(TMaxBitmapInfo) == 1064);

// A 32-bit top-down B,G,R,A pixel surface: what the drawing layer gets from a picture.
struct TPngSurface {
    uint8_t* Bits = nullptr; // row 0 is the top row
    int Width = 0;
    int Height = 0;
    int Stride = 0; // bytes per row (Width * 4)
};

// Limits on sizes read from files. A PNG may say 65535 x 65535; the pixel cap keeps a hostile
// header from asking for gigabytes before one byte of image data has been seen.
constexpr uint32_t kPngMaxDimension = 65535;
constexpr uint64_t kPngDefaultMaxPixels = uint64_t(1) << 26; // 67,108,864 pixels (256 MB at 32 bits)
constexpr uint32_t kPngMaxChunkLength = 0x7FFFFFFFu;         // ISO/IEC 15948, 5.3: 2^31 - 1
constexpr size_t kPngMaxTextSize = size_t(16) << 20;         // inflated zTXt text

// The process-wide pixel cap (pictures with more pixels are refused at the header).
uint64_t PngMaxPixels();
void SetPngMaxPixels(uint64_t pixels);

} // namespace qv
