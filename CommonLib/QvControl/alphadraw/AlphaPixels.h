#pragma once
// Private to the alpha-keeping drawing: premultiplied pixel arithmetic and the marked area, the
// way the replacements learn which pixels a plain routine drew.
//
// Plain drawing writes alpha 0 into every pixel it touches with the copy mix mode. A marked area
// saves the pixels of a device rectangle and sets their alpha bytes to 255 before the plain call;
// afterwards every pixel that differs from its marked value was drawn, and all others get their
// saved value back exactly.

#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <cstdint>
#include <vector>

namespace qv::alphadraw {

// a x b / 255, rounded (as MulDiv).
inline uint32_t Mul255(uint32_t a, uint32_t b)
{
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The colour bits of `drawn` with alpha `a`, premultiplied, laid over the premultiplied `under`.
inline uint32_t BlendOver(uint32_t drawn, uint32_t a, uint32_t under)
{
    if (a >= 255) return (drawn & 0x00FFFFFFu) | 0xFF000000u;
    const uint32_t keep = 255 - a;
    uint32_t out = 0;
    for (int c = 0; c < 24; c += 8)
        out |= (Mul255((drawn >> c) & 0xFF, a) + Mul255((under >> c) & 0xFF, keep)) << c;
    return out | ((a + Mul255(under >> 24, keep)) << 24);
}

// A premultiplied source pixel over a premultiplied destination.
inline uint32_t Over(uint32_t src, uint32_t dst)
{
    const uint32_t keep = 255 - (src >> 24);
    if (keep == 255) return dst;
    if (keep == 0) return src;
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8) out |= (((src >> c) & 0xFF) + Mul255((dst >> c) & 0xFF, keep)) << c;
    return out;
}

// The alpha a colour reference carries: 1..254 as they are, everything else opaque.
inline uint32_t ColorAlphaByte(win::COLORREF c)
{
    const uint32_t a = c >> 24;
    return a >= 1 && a <= 254 ? a : 255;
}
inline bool IsTranslucent(win::COLORREF c)
{
    const uint32_t a = c >> 24;
    return a >= 1 && a <= 254;
}
constexpr win::COLORREF kColorNone = 0x1FFFFFFF; // clNone

// A device rectangle of a DC's 32-bit surface, from logical bounds (any corner order), limited to
// the surface and to the DC's clip box. Empty when the DC has no 32-bit surface.
struct DeviceArea {
    win::SurfaceInfo s;
    win::RECT r{}; // device
    bool Empty() const { return r.right <= r.left || r.bottom <= r.top; }
    int Width() const { return r.right - r.left; }
    int Height() const { return r.bottom - r.top; }
    uint32_t* Row(int y) const { return s.Pixels32(r.top + y) + r.left; }
};
DeviceArea AreaOf(win::HDC dc, const win::RECT& logical);
// Logical bounds grown by `by` on every side (saturating).
win::RECT Grown(const win::RECT& r, int by);
win::RECT Bounds(const win::POINT* pts, int count);

class MarkedArea {
public:
    MarkedArea(win::HDC dc, const win::RECT& logical);
    ~MarkedArea() { Restore(); }
    MarkedArea(const MarkedArea&) = delete;
    MarkedArea& operator=(const MarkedArea&) = delete;
    const DeviceArea& Area() const { return m_area; }

    // Every drawn pixel becomes f(drawn, saved); every other pixel its saved value.
    template<class F> void Finish(F f)
    {
        if (m_done) return;
        m_done = true;
        const int w = m_area.Width();
        for (int y = 0; y < m_area.Height(); ++y) {
            uint32_t* row = m_area.Row(y);
            const uint32_t* saved = &m_saved[size_t(y) * w];
            for (int x = 0; x < w; ++x) row[x] = row[x] != (saved[x] | 0xFF000000u) ? f(row[x], saved[x]) : saved[x];
        }
    }
    // Drawn pixels take their colour with alpha `a` over what was there (255: opaque).
    void FinishBlend(uint32_t a)
    {
        Finish([a](uint32_t drawn, uint32_t under) { return BlendOver(drawn, a, under); });
    }
    void Restore();

private:
    DeviceArea m_area;
    std::vector<uint32_t> m_saved;
    bool m_done = false;
};

} // namespace qv::alphadraw
