#pragma once
// Pixel routines that move rectangles between the two in-memory forms of a picture (24-bit B,G,R
// rows with a separate 8-bit alpha plane, and 32-bit B,G,R,A rows), premultiply colour by alpha,
// turn colour into gray and apply one colour key. They keep no state and work on caller memory.
//
// Drawing pictures without per-pixel alpha onto a device context (DrawOpaqueToDC) belongs with the
// 2D drawing layer and is connected there.

#include "CommonLib/QvControl/png/PngTypes.h"

#include <cstdint>

namespace qv {

// Default row strides of the two forms.
constexpr int Stride24(int width) { return ((width * 24 + 31) / 32) * 4; }
constexpr int Stride32(int width) { return width * 4; }

// Gray value of a pixel: (R x 77 + G x 151 + B x 28) shr 8.
constexpr uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) { return uint8_t((r * 77 + g * 151 + b * 28) >> 8); }

// Swaps the lowest and the third byte (TColor <-> RGBQUAD order), keeping the others.
constexpr uint32_t SwapRedBlue(uint32_t color)
{
    return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// Clips a copy of CopyW x CopyH pixels from (SrcX, SrcY) of a SrcW x SrcH image to (DstX, DstY)
// of a DstW x DstH image; answers whether at least one pixel remains.
bool ClipCopyRects(int SrcW, int SrcH, int DstW, int DstH, int& DstX, int& DstY, int& SrcX, int& SrcY, int& CopyW,
                   int& CopyH);

// Writes 32-bit B,G,R,A pixels into Dst from one of five source forms: 32-bit (Src32), 24-bit with
// or without an alpha plane, or no source (Dst already holds the colour) with or without a plane.
// Optional pointers override the defaults (copy size = Width x Height, source width = Width,
// default strides). TransparentColor is a B,G,R key or kNoColor. A keyed pixel keeps its colour
// with alpha 0 in a straight conversion and becomes 0,0,0,0 with Premultiply or Gray.
// Dst == Src with a 24-bit source converts in place (the buffer must hold the 32-bit rows).
void ConvertRectTo32(const void* Src, const uint8_t* SrcAlpha, void* Dst, int Width, int Height, bool Gray,
                     bool Premultiply, bool Src32, const int* pSrcWidth, int SrcHeight, int DstX, int DstY, int SrcX,
                     int SrcY, const int* pCopyWidth, const int* pCopyHeight, const int* pSrcStride,
                     const int* pDstStride, uint32_t TransparentColor);

// Writes the colour bytes of 32-bit pixels into 24-bit rows and/or their alpha into a plane.
// Width is the width of the destination rows and of the plane. Each row writes exactly 3 x copy
// width colour bytes.
void SplitRect32To24(const void* Src32, void* Dst24, uint8_t* DstAlpha, int Width, int Height, const int* pSrcWidth,
                     int DstX, int DstY, int SrcX, int SrcY, const int* pCopyWidth, const int* pCopyHeight);

} // namespace qv
