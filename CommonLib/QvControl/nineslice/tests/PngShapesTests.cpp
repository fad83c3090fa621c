#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

namespace {

TPngImagePtr Picture32(int w, int h, uint32_t fill, TPngAlphaMode mode = TPngAlphaMode::pamPremultiplied)
{
    TPngImagePtr p(TPngImage::CreateBlank(6, 8, w, h));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(p->GetScanline(y));
        std::fill(row, row + w, fill);
    }
    p->AlphaMode = mode;
    return p;
}

uint32_t At(TPngImage& p, int x, int y) { return reinterpret_cast<uint32_t*>(p.GetScanline(y))[x]; }

} // namespace

TEST(PngShapes, UpdateAlphaFromAMask)
{
    TPngImagePtr p = Picture32(6, 4, 0xFF204060u, TPngAlphaMode::pamDefined);
    TPngImagePtr mask = Picture32(3, 2, 0x80000000u);
    p->UpdateAlpha(mask.get(), nullptr, nullptr, nullptr, false);
    EXPECT_EQ(At(*p, 0, 0), 0x80204060u); // the mask's alpha, straight colour kept
    EXPECT_EQ(At(*p, 3, 0), 0x00204060u); // right of the mask: transparent
    EXPECT_EQ(At(*p, 0, 2), 0x00204060u); // below it too
    p->UpdateAlpha(mask.get(), nullptr, nullptr, nullptr, true); // multiplied: 128 x 128 div 255
    EXPECT_EQ(At(*p, 1, 1) >> 24, 64u);
    // Premultiplied pictures get their colour rescaled with the alpha.
    TPngImagePtr q = Picture32(2, 1, 0xFF808080u);
    TPngImagePtr half = Picture32(2, 1, 0x80000000u);
    q->UpdateAlpha(half.get(), nullptr, nullptr, nullptr, false);
    EXPECT_EQ(At(*q, 0, 0), 0x80404040u);
    // Through the nine-slice engine (an option): an opaque mask makes the covered pixels opaque.
    TPngImagePtr r = Picture32(8, 8, 0x00204060u, TPngAlphaMode::pamDefined);
    TPngImagePtr opaque = Picture32(4, 4, 0xFF000000u);
    TDesignRect option;
    option.SetValue(1, 1, 1, 1);
    const win::RECT dest{2, 2, 6, 6};
    r->UpdateAlpha(opaque.get(), &option, &dest, nullptr, false);
    EXPECT_EQ(At(*r, 3, 3), 0xFF204060u);
    EXPECT_EQ(At(*r, 0, 0), 0x00204060u);
}

TEST(PngShapes, CutEllipseLeavesTransparentCornersAndSoftEdges)
{
    TPngImagePtr p = Picture32(40, 30, 0xFFFFFFFFu);
    p->CutEllipseSmooth(0, 0, 40, 30);
    EXPECT_EQ(At(*p, 0, 0) >> 24, 0u);
    EXPECT_EQ(At(*p, 39, 29) >> 24, 0u);
    EXPECT_EQ(At(*p, 20, 15) >> 24, 255u);
    int partial = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t a = At(*p, x, y) >> 24;
            const double dx = (x + 0.5 - 20) / 20, dy = (y + 0.5 - 15) / 15, r = std::sqrt(dx * dx + dy * dy);
            if (a != 0 && a != 255) {
                ++partial;
                EXPECT_NEAR(r, 1.0, 0.15) << x << "," << y; // anti-aliased only along the edge
            }
            if (r < 0.8) EXPECT_EQ(a, 255u) << x << "," << y;
            if (r > 1.2) EXPECT_EQ(a, 0u) << x << "," << y;
        }
    EXPECT_GE(partial, 20);
}

TEST(PngShapes, RoundedRectanglesAndTheirCache)
{
    DropRoundRectCache();
    TPngImage* a = GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF, 0, clDefault, false, 1);
    EXPECT_EQ(GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF, 0, clDefault, false, 1), a); // a hit
    EXPECT_EQ(At(*a, 15, 15), 0xFFFF0000u);                                           // red fill, opaque
    EXPECT_EQ(At(*a, 0, 0) >> 24, 0u);                                                // rounded corner
    TPngImage* b = GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF00, 0, clDefault, false, 1);
    TPngImage* c = GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF0000, 0, clDefault, false, 1);
    EXPECT_EQ(GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF, 0, clDefault, false, 1), a); // a used last: b is oldest
    TPngImage* d = GetCachedRoundRect(0, 30, 30, 10, 10, 0xFFFFFF, 0, clDefault, false, 1); // replaces b
    EXPECT_EQ(GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF0000, 0, clDefault, false, 1), c);
    EXPECT_EQ(GetCachedRoundRect(0, 30, 30, 10, 10, 0xFFFFFF, 0, clDefault, false, 1), d);
    (void)b;
    // A large rounded rectangle is stretched from the cache's small one.
    TPngImagePtr p = Picture32(200, 100, 0);
    p->FillRoundRectSmooth(0, 0, 200, 100, 20, 20, 0xFF, 0, clDefault, false);
    EXPECT_EQ(At(*p, 100, 50), 0xFFFF0000u);
    EXPECT_EQ(At(*p, 0, 0) >> 24, 0u);
    EXPECT_EQ(At(*p, 100, 0) >> 24, 255u);
    // Cutting keeps the inside and rounds the corners.
    TPngImagePtr q = Picture32(50, 50, 0xFFFFFFFFu);
    q->CutRoundRectSmooth(0, 0, 50, 50, 16, 16);
    EXPECT_EQ(At(*q, 0, 0) >> 24, 0u);
    EXPECT_EQ(At(*q, 25, 25) >> 24, 255u);
    EXPECT_EQ(At(*q, 25, 0) >> 24, 255u);
    DropRoundRectCache(); // the colours changed: the next request draws afresh
    EXPECT_NE(GetCachedRoundRect(0, 30, 30, 10, 10, 0x123456, 0, clDefault, false, 1), nullptr);
    DropRoundRectCache();
}
