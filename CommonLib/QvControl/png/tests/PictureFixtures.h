#pragma once
// Small 32-bit pictures for the drawing, effect and nine-slice tests, and parts of the screen
// saved for a person to look at.
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/win/user/DisplayBackend.h"

#include <algorithm>
#include <cstdio>
#include <string>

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

// The w x h part of the screen at (x0, y0), opaque, saved as the PNG test artefact `name`; the
// path is printed after `what`.
inline void SaveScreenPart(const win::PixelImage& screen, int x0, int y0, int w, int h, const std::string& name, const char* what)
{
    TPngImagePtr png(TPngImage::CreateBlank(6, 8, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) At(*png, x, y) = screen.At(x0 + x, y0 + y) | 0xFF000000u;
    const std::string path = tsltest::ArtefactPath(name).string();
    png->SaveToFile(rtl::S(path));
    std::printf("%s: %s\n", what, path.c_str());
}

} // namespace qv::test
