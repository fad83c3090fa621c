#pragma once
// A small pixel-processing library under the picture effects: pixel memory described by a plain
// image-data record, and a Gaussian blur, an unsharp mask and a tint on 32-bit B,G,R,A pixels.
//
// Every kernel has a scalar path (the reference) and vector paths (SSE2, always there on x86-64;
// AVX2 where the processor has it, chosen at run time). All paths give the same bytes: the
// arithmetic is single precision in the same order, rounding to nearest with ties to even.
//
// Errors are rtl::Exception with the texts of ImageDataError.

#include <cstddef>
#include <cstdint>

namespace qv {

// [SECTION] image-data records ------------------------------------------------------------------

constexpr uint8_t kImageDataOwnsMemory = 1; // Flags bit 0
constexpr uint8_t kImageDataHasAlpha = 2;   // Flags bit 1: the 32-bit pixels carry alpha

struct TImageDataRec {
    int Width = 0;
    int Height = 0;
    int Stride = 0;          // bytes from one row to the next; negative for bottom-up memory
    uint8_t PixelFormat = 0; // 1 = 1 bit, 2 = 4, 3 = 8, 4 = 15/16, 5 = 16, 6 = 24, 7 = 32 bits
    uint8_t BitsPerPixel = 0;
    uint8_t Reserved = 0;
    uint8_t Flags = 0;
    uint8_t* Scan0 = nullptr; // first byte of row 0
    TImageDataRec* Parent = nullptr;

    uint8_t* Row(int y) const { return Scan0 + std::ptrdiff_t(y) * Stride; }
    bool HasAlpha() const { return (Flags & kImageDataHasAlpha) != 0; }
};

constexpr uint8_t kPixelFormat32 = 7;

// The error texts, by index.
enum class TImageDataError : int {
    InvalidData, InvalidDevice, InvalidBitmap, InvalidRect, OutOfMemory, IllegalParameters,
    Need32Bit, Need8Bit, FormatNotSupported, NotInvertible
};
const char16_t* ImageDataErrorText(TImageDataError e);
[[noreturn]] void RaiseImageDataError(TImageDataError e);

// Fills Data over existing memory (not owned). Stride 0: rows aligned to 4 bytes.
void InitImageData(int Width, int Height, int Stride, int PixelFormat, void* Scan0, TImageDataRec& Data);
// Sub becomes a view of the part of (X, Y, Width, Height) that lies inside Data.
void GetSubImageData(const TImageDataRec& Data, int X, int Y, int Width, int Height, TImageDataRec& Sub);
// A record that owns zeroed memory (stride aligned to 4 bytes); sizes past the picture layer's
// limits are refused with "Not enough memory.".
void NewImageData(TImageDataRec& Data, int Width, int Height, int PixelFormat);
void FreeImageData(TImageDataRec& Data);

// [SECTION] kernels -----------------------------------------------------------------------------

// Called after every tile of 256 x 256 pixels; answering true stops the operation.
using TImageProgress = bool (*)(void* ProgressData);

bool GaussBlurImageData(TImageDataRec& Dest, const TImageDataRec& Source, int Radius, double Sigma,
                        TImageProgress Progress = nullptr, void* ProgressData = nullptr);
bool UsmSharpenImageDataEx(TImageDataRec& Dest, const TImageDataRec& Source, int Amount, int Radius,
                           int Threshold, TImageProgress Progress = nullptr, void* ProgressData = nullptr);
void UsmSharpenImageData(const TImageDataRec& Data, int Amount, int Threshold, int Radius);
// Color is A,R,G,B (0xAARRGGBB); alpha below 255 pulls the table towards gray.
bool TintImageDataEx(TImageDataRec& Dest, const TImageDataRec& Source, uint32_t Color,
                     TImageProgress Progress = nullptr, void* ProgressData = nullptr);
void TintImageData(const TImageDataRec& Data, uint32_t Color);

// The 256 entries (0xAARRGGBB, alpha 255) a tint with Color gives.
void BuildTintTable(uint32_t Color, uint32_t Table[256]);
// The radius of the Gaussian kernel for a sigma when none is given (Radius < 1).
int GaussRadiusForSigma(double Sigma);

// One row of the picture compositor: each 32-bit source pixel over the destination pixel with
// effective alpha e = round(sa x alpha / 255); e = 0 leaves the pixel; otherwise each colour
// channel becomes min(255, round(m x s / 255) + round((255 - e) x d / 255)) with m = alpha for a
// premultiplied source and e for a straight one, and the alpha 255 - round((255 - e)(255 - da) / 255).
void BlendRow32(uint32_t* Dst, const uint32_t* Src, int Count, uint8_t Alpha, bool Premultiplied);

// [SECTION] processor paths ---------------------------------------------------------------------

bool HasSSE2();
bool HasAVX2();
enum class TKernelPath : uint8_t { Scalar, SSE2, AVX2, Auto };
// The path the kernels take (Auto: the best the processor has). For tests and benchmarks; a path
// the processor lacks falls back to the next lower one.
void SetKernelPath(TKernelPath Path);
TKernelPath KernelPath(); // the path in use (never Auto)

} // namespace qv
