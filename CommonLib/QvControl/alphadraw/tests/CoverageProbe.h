#pragma once
// The coverage the plain text routine hands over for a font and some text calls: drawn on a fresh
// 32-bit surface of the given size with the DC's coverage sink, the largest coverage per pixel.

#include "platform/win/gdi/TextCoverage.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace alphatest {

inline std::vector<uint8_t> CoverageOf(int w, int h, win::HFONT font, const std::function<void(win::HDC)>& draw)
{
    gditest::Surface probe(w, h, 0);
    struct Ctx {
        std::vector<uint8_t> cov;
        int w;
    } ctx{std::vector<uint8_t>(size_t(w) * h), w};
    win::SetTextCoverageSink(probe.dc, [](void* c, win::HDC, const win::CoverageMask& m, win::COLORREF) {
        auto* x = static_cast<Ctx*>(c);
        for (int y = 0; y < m.height; ++y)
            for (int i = 0; i < m.width; ++i) {
                uint8_t& d = x->cov[size_t(m.y + y) * x->w + size_t(m.x + i)];
                d = std::max(d, m.data[size_t(y) * m.stride + i]);
            }
    }, &ctx);
    win::SelectObject(probe.dc, font);
    win::SetBkMode(probe.dc, win::TRANSPARENT);
    draw(probe.dc);
    return ctx.cov;
}

} // namespace alphatest
