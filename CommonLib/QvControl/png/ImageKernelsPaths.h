#pragma once
// The inner loops of the image kernels, one set per instruction set (ImageKernels.cpp: scalar,
// ImageKernelsSSE2.cpp, ImageKernelsAVX2.cpp). Internal to the kernels.

#include <cstdint>

namespace qv::kernels {

// One output row of a symmetric 1-D convolution over byte channels:
//   out[i] = round(w[0] * center[i] + sum_{n=1..radius} w[n] * (minus[n-1][i] + plus[n-1][i]))
// clamped to 0..255, for i < bytes (bytes a multiple of 4). Rounding to nearest, ties to even;
// the sums are single precision in exactly this order. out may equal center or a tap row, provided
// each byte is read before it is written at the same index.
struct ConvolveArgs {
    uint8_t* out;
    const uint8_t* center;
    const uint8_t* const* minus; // radius pointers
    const uint8_t* const* plus;  // radius pointers
    const float* weights;        // radius + 1 weights
    int radius;
    int bytes;
};

// The scalar path from byte `first` on (the vector paths finish their rows with it).
void ConvolveScalar(const ConvolveArgs& a, int first = 0);
void ConvolveSSE2(const ConvolveArgs& a, int first = 0);
void ConvolveAVX2(const ConvolveArgs& a);

// One row of the compositing formula with constant opacity (see BlendRow32 in ImageKernels.h).
void BlendRowScalar(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied);
void BlendRowSSE2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied);
void BlendRowAVX2(uint32_t* dst, const uint32_t* src, int count, uint8_t alpha, bool premultiplied);

} // namespace qv::kernels
