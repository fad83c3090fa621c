#include "CommonLib/QvControl/nineslice/DesignRect.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv;
using qv::test::At;
using qv::test::Picture32;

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
            if (r < 0.8) { EXPECT_EQ(a, 255u) << x << "," << y; }
            if (r > 1.2) { EXPECT_EQ(a, 0u) << x << "," << y; }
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

TEST(PngShapes, RoundedRectangleCacheIsDroppedWhenTheSkinColoursChange)
{
    // A held extra reference shows whether the cache still holds its picture.
    auto cachedAndHeld = [] {
        TPngImage* p = GetCachedRoundRect(0, 30, 30, 10, 10, 0xFF, 0, clDefault, false, 1);
        EXPECT_EQ(p->AddRef(false), 2);
        return p;
    };
    StartRoundRectCache();
    StartRoundRectCache(); // starting again is harmless
    TPngImage* a = cachedAndHeld();
    NotifySkinColorsChanged();
    EXPECT_EQ(a->RefCount(), 1); // the cache let go of it
    TPngImage* b = cachedAndHeld();
    EXPECT_EQ(b->RefCount(), 2);
    a->Free();
    NotifySkinColorsChanged();
    EXPECT_EQ(b->RefCount(), 1);
    b->Free();

    // Stopped: emptied, and colour changes no longer reach it.
    TPngImage* c = cachedAndHeld();
    StopRoundRectCache();
    EXPECT_EQ(c->RefCount(), 1);
    c->Free();
    TPngImage* d = cachedAndHeld();
    NotifySkinColorsChanged();
    EXPECT_EQ(d->RefCount(), 2);
    DropRoundRectCache();
    d->Free();
}

TEST(PngShapes, SampleSheetSavedForViewing)
{
    // A sheet of what the drawing and effects give, saved as PNG for a person to look at:
    // a nine-slice frame stretched and tiled, smooth shapes, a blurred and a tinted copy.
    TPngImagePtr sheet = Picture32(320, 120, 0xFFF0F0F0u);
    TPngImagePtr tile = Picture32(12, 12, 0);
    tile->FillRoundRectSmooth(0, 0, 12, 12, 8, 8, 0x00A05020, 2, 0x00402010, false);
    DrawNineSlice(nullptr, nullptr, tile.get(), {8, 8, 152, 56}, 5, 5, 5, 5, sdmStretch, nullptr, 0, sheet.get());
    DrawNineSlice(nullptr, nullptr, tile.get(), {8, 64, 152, 112}, 4, 4, 4, 4, sdmFill, nullptr, 0, sheet.get());
    sheet->FillEllipseSmooth(168, 8, 228, 56, 0x000080FF, 3, 0x00000080, false);
    sheet->FillRoundRectSmooth(236, 8, 312, 56, 20, 20, clNone, 4, 0x00008000, true);
    TPngImagePtr blurred = Picture32(70, 48, 0);
    blurred->CopyBitBlt(sheet.get(), 70, 48, 0, 0, 160, 8);
    blurred->GaussBlur(4);
    blurred->DrawTo(sheet.get(), 168, 64);
    TPngImagePtr tinted = Picture32(70, 48, 0);
    tinted->CopyBitBlt(sheet.get(), 70, 48, 0, 0, 8, 8);
    tinted->TintColor(0x00CC6633, true, 255);
    tinted->DrawTo(sheet.get(), 244, 64);
    sheet->UnPreMultiplyAlpha(false);
    const std::filesystem::path path = tsltest::ArtefactPath("picture_sample_sheet.png");
    const rtl::Bytes bytes = sheet->SaveToBytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("sample sheet: %s\n", path.c_str());
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}
