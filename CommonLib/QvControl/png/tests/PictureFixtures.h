#pragma once
// Small 32-bit pictures for the drawing, effect and nine-slice tests.
#include "CommonLib/QvControl/png/PngImage.h"

#include <algorithm>

namespace qv::test {

// A w x h 32-bit picture filled with one B,G,R,A value, in the given alpha mode.
inline TPngImagePtr Picture32(int w, int h, uint32_t fill, TPngAlphaMode mode = TPngAlphaMode::pamPremultiplied)
{
    TPngImagePtr p(TPngImage::CreateBlank(6, 8, w, h));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(p->GetScanline(y));
        std::fill(row, row + w, fill);
    }
    p->AlphaMode = mode;
    return p;
}

inline uint32_t& At(TPngImage& p, int x, int y) { return reinterpret_cast<uint32_t*>(p.GetScanline(y))[x]; }

} // namespace qv::test
