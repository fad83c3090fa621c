#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/win/gdi/Surface.h"

#include "CommonLib/QvControl/png/tests/PictureFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace qv;
using qv::test::At;
using qv::test::Picture32;

namespace {

void DrawInto(TPngImage& src, TPngImage& dst, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
              BYTE alpha = 255, TPngSmoothFilter smooth = TPngSmoothFilter::psfDefault, TColor key = TColor(kNoColor),
              bool gray = false)
{
    src.DrawRectEx(nullptr, dx, dy, dw, dh, sx, sy, sw, sh, alpha, key, gray, smooth, &dst);
}

} // namespace

TEST(PngDraw, CompositingSampleValue)
{
    // A straight pixel R 200, G 100, B 50, alpha 128 over opaque white.
    TPngImagePtr src = Picture32(1, 1, 0x80C86432u, TPngAlphaMode::pamDefined);
    TPngImagePtr dst = Picture32(2, 1, 0xFFFFFFFFu);
    DrawInto(*src, *dst, 0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(At(*dst, 0, 0), 0xFFE3B198u); // R 227, G 177, B 152, alpha 255
    EXPECT_EQ(At(*dst, 1, 0), 0xFFFFFFFFu);
    // Opacity 0 and a zero source size leave the target unchanged.
    TPngImagePtr same = Picture32(1, 1, 0xFFFFFFFFu);
    src->DrawRect(win::HDC(nullptr), 0, 0, 1, 1, 0, 0, 1, 1, 0, false, TPngSmoothFilter::psfDefault, same.get());
    DrawInto(*src, *same, 0, 0, 1, 1, 0, 0, 0, 1);
    EXPECT_EQ(At(*same, 0, 0), 0xFFFFFFFFu);
}

TEST(PngDraw, GeometryNegativeSizesAndSourceOutsideThePicture)
{
    TPngImagePtr src = Picture32(2, 1, 0);
    At(*src, 0, 0) = 0xFF000001u;
    At(*src, 1, 0) = 0xFF000002u;
    TPngImagePtr dst = Picture32(6, 1, 0);
    DrawInto(*src, *dst, 4, 0, -2, 1, 0, 0, 2, 1); // to the left of x 4, not mirrored
    EXPECT_EQ(At(*dst, 2, 0), 0xFF000001u);
    EXPECT_EQ(At(*dst, 3, 0), 0xFF000002u);
    TPngImagePtr shifted = Picture32(4, 1, 0);
    DrawInto(*src, *shifted, 0, 0, 3, 1, -1, 0, 3, 1); // starts left of the picture: shifted, not stretched
    EXPECT_EQ(At(*shifted, 0, 0), 0u);
    EXPECT_EQ(At(*shifted, 1, 0), 0xFF000001u);
    EXPECT_EQ(At(*shifted, 2, 0), 0xFF000002u);
    // Clip rectangle and the destination's view.
    TPngImagePtr clipped = Picture32(4, 1, 0);
    const win::RECT clip{1, 0, 2, 1};
    src->DrawRectEx(nullptr, 0, 0, 2, 1, 0, 0, 2, 1, 255, TColor(kNoColor), false, TPngSmoothFilter::psfDefault,
                    clipped.get(), 0, TPngAlphaMode::pamUnknown, &clip);
    EXPECT_EQ(At(*clipped, 0, 0), 0u);
    EXPECT_EQ(At(*clipped, 1, 0), 0xFF000002u);
}

TEST(PngDraw, AlphaModesKeyGrayAndOpacity)
{
    TPngImagePtr src = Picture32(2, 1, 0xFF102030u);
    At(*src, 1, 0) = 0xFFFF0000u;                                   // red
    TPngImagePtr dst = Picture32(2, 1, 0, TPngAlphaMode::pamUnknown); // becomes premultiplied
    DrawInto(*src, *dst, 0, 0, 2, 1, 0, 0, 2, 1, 255, TPngSmoothFilter::psfDefault, TColor(0x0000FF)); // key clRed
    EXPECT_EQ(At(*dst, 0, 0), 0xFF102030u);
    EXPECT_EQ(At(*dst, 1, 0), 0u); // the keyed pixel left unchanged
    EXPECT_EQ(dst->AlphaMode, TPngAlphaMode::pamPremultiplied);

    TPngImagePtr gray = Picture32(1, 1, 0);
    DrawInto(*src, *gray, 0, 0, 1, 1, 1, 0, 1, 1, 255, TPngSmoothFilter::psfDefault, TColor(kNoColor), true);
    EXPECT_EQ(At(*gray, 0, 0), 0xFF4C4C4Cu); // (255 x 77) shr 8 = 76

    // DrawTransparent 128 of a picture whose own opacity is 128 draws with 64.
    TPngImagePtr white = Picture32(1, 1, 0xFFFFFFFFu);
    white->SetAlphaBlendValue(128);
    TPngImagePtr target = Picture32(1, 1, 0, TPngAlphaMode::pamPremultiplied);
    white->DrawTransparent(PngCanvas(*target), win::RECT{0, 0, 1, 1}, 128);
    EXPECT_EQ(At(*target, 0, 0), 0x40404040u);
}

TEST(PngDraw, MaskModesWriteOnlyAlpha)
{
    TPngImagePtr mask = Picture32(2, 1, 0xFF000000u);
    At(*mask, 1, 0) = 0u; // fully transparent
    TPngImagePtr dst = Picture32(2, 1, 0x80402010u, TPngAlphaMode::pamDefined);
    mask->DrawRectEx(nullptr, 0, 0, 2, 1, 0, 0, 2, 1, 255, TColor(kNoColor), false, TPngSmoothFilter::psfDefault,
                     dst.get(), 1, TPngAlphaMode::pamDefined);
    EXPECT_EQ(At(*dst, 0, 0), 0xFF402010u); // opaque, colour unchanged in straight terms
    EXPECT_EQ(At(*dst, 1, 0), 0x00402010u);
    EXPECT_EQ(dst->AlphaMode, TPngAlphaMode::pamDefined);
    TPngImagePtr pre = Picture32(2, 1, 0x80402010u, TPngAlphaMode::pamPremultiplied);
    mask->DrawRectEx(nullptr, 0, 0, 2, 1, 0, 0, 2, 1, 255, TColor(kNoColor), false, TPngSmoothFilter::psfDefault,
                     pre.get(), 2);
    EXPECT_EQ(At(*pre, 0, 0), 0x80402010u); // multiplied by 255: unchanged
    EXPECT_EQ(At(*pre, 1, 0), 0u);          // by 0: fully transparent
}

TEST(PngDraw, ScaledModesReadOnlyTheView)
{
    // A picture larger than its view (as pooled pictures are): outside the view a sentinel colour.
    TPngImagePtr src = Picture32(8, 8, 0xFF00FF00u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) At(*src, x, y) = 0xFF000000u | uint32_t(x * 40 + y * 10);
    src->ViewWidth = src->ViewHeight = 4;
    for (auto smooth : {TPngSmoothFilter::psfDefault, TPngSmoothFilter::psfFastSmooth, TPngSmoothFilter::psfSmooth})
        for (auto [w, h] : {std::pair{9, 9}, std::pair{2, 2}, std::pair{3, 7}}) {
            TPngImagePtr dst = Picture32(w, h, 0);
            DrawInto(*src, *dst, 0, 0, w, h, 0, 0, 4, 4, 255, smooth);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(At(*dst, x, y) & 0xFF00, 0u) << int(smooth) << " " << w << "x" << h;
        }
    // Box filter on a shrink: the average of each block.
    TPngImagePtr checker = Picture32(2, 2, 0xFF000000u);
    At(*checker, 0, 0) = At(*checker, 1, 1) = 0xFF0000FFu;
    TPngImagePtr one = Picture32(1, 1, 0);
    DrawInto(*checker, *one, 0, 0, 1, 1, 0, 0, 2, 2, 255, TPngSmoothFilter::psfSmooth);
    EXPECT_EQ(At(*one, 0, 0), 0xFF00007Fu);
    // Bilinear on an enlargement: psfSmooth gives the same as psfFastSmooth.
    TPngImagePtr a = Picture32(5, 5, 0), b = Picture32(5, 5, 0);
    DrawInto(*checker, *a, 0, 0, 5, 5, 0, 0, 2, 2, 255, TPngSmoothFilter::psfFastSmooth);
    DrawInto(*checker, *b, 0, 0, 5, 5, 0, 0, 2, 2, 255, TPngSmoothFilter::psfSmooth);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(At(*a, x, y), At(*b, x, y));
    EXPECT_NE(At(*a, 2, 2), At(*a, 0, 0)); // interpolated
}

TEST(PngDraw, DcTargetMatchesPictureTargetOnEveryPath)
{
    std::mt19937 rng(5);
    TPngImagePtr src = Picture32(13, 7, 0, TPngAlphaMode::pamDefined);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) At(*src, x, y) = rng();
    TPngImagePtr reference;
    for (TKernelPath path : {TKernelPath::Scalar, TKernelPath::SSE2, TKernelPath::AVX2}) {
        SetKernelPath(path);
        TPngImagePtr viaPicture = Picture32(31, 17, 0xFF808080u), viaDc = Picture32(31, 17, 0xFF808080u);
        DrawInto(*src, *viaPicture, 1, 2, 29, 13, 0, 0, 13, 7, 200);
        src->DrawRectEx(PngCanvas(*viaDc)->Handle(), 1, 2, 29, 13, 0, 0, 13, 7, 200, TColor(kNoColor), false,
                        TPngSmoothFilter::psfDefault, nullptr);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x) {
                ASSERT_EQ(At(*viaPicture, x, y), At(*viaDc, x, y)) << x << "," << y;
                if (reference) { ASSERT_EQ(At(*viaPicture, x, y), At(*reference, x, y)) << int(path); }
            }
        if (!reference) reference = std::move(viaPicture);
    }
    SetKernelPath(TKernelPath::Auto);
    // A premultiplied picture with its own DC is blended by the drawing layer: the same pixels.
    TPngImagePtr pre = Picture32(13, 7, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint32_t p = rng(), a = p >> 24;
            At(*pre, x, y) = a << 24 | std::min(a, (p >> 16) & 255) << 16 | std::min(a, (p >> 8) & 255) << 8 | std::min(a, p & 255);
        }
    ASSERT_NE(PngCanvas(*pre)->Handle(), nullptr);
    for (bool system : {true, false}) {
        UseSystemAlphaBlend = system;
        TPngImagePtr viaPicture = Picture32(15, 9, 0xFF808080u), viaDc = Picture32(15, 9, 0xFF808080u);
        DrawInto(*pre, *viaPicture, -1, 2, 13, 7, 0, 0, 13, 7, 200);
        pre->DrawRectEx(PngCanvas(*viaDc)->Handle(), -1, 2, 13, 7, 0, 0, 13, 7, 200, TColor(kNoColor), false,
                        TPngSmoothFilter::psfDefault, nullptr);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 15; ++x) ASSERT_EQ(At(*viaPicture, x, y), At(*viaDc, x, y)) << x << "," << y << " " << system;
    }
    UseSystemAlphaBlend = true;
}

// A clear source rectangle (the inside of a shadow picture) leaves the target as it was on every
// filter and target, even with colour left in its clear pixels and ink just outside it; ink in
// its last column and row is drawn.
TEST(PngDraw, AClearSourceLeavesTheTargetAsItWas)
{
    TPngImagePtr clear = Picture32(8, 8, 0x00FF00FFu, TPngAlphaMode::pamDefined); // clear, with colour
    At(*clear, 4, 1) = At(*clear, 1, 6) = 0xFF0000FFu; // right of and below the rectangle (0, 0, 4, 6)
    TPngImagePtr inked = Picture32(8, 8, 0x00FF00FFu, TPngAlphaMode::pamDefined);
    At(*inked, 3, 5) = 0xFF0000FFu;
    // the same two with their alpha in a plane of its own
    auto planar = [](int inkX, int inkY) {
        TPngImagePtr p(TPngImage::CreateBlank(6, 8, 8, 8, false, false, false));
        for (int y = 0; y < 8; ++y) {
            std::memset(p->GetScanline(y), 0x7F, 8 * 3);
            std::memset(p->GetAlphaScanline(y), 0, 8);
        }
        p->GetAlphaScanline(inkY)[inkX] = 255;
        return p;
    };
    TPngImagePtr clearPlanar = planar(4, 1), inkedPlanar = planar(2, 3);
    ASSERT_EQ(clearPlanar->Header()->BitCount(), 24);
    struct Case {
        TPngSmoothFilter smooth;
        int dw, dh;
    };
    const Case cases[] = {{TPngSmoothFilter::psfDefault, 12, 9}, {TPngSmoothFilter::psfDefault, 4, 6},
                          {TPngSmoothFilter::psfSmooth, 2, 3}, {TPngSmoothFilter::psfFastSmooth, 12, 9},
                          {TPngSmoothFilter::psfFastSmooth, 3, 5}};
    for (const Case& c : cases)
        for (bool viaDc : {false, true})
            for (TPngImage* src : {clear.get(), inked.get(), clearPlanar.get(), inkedPlanar.get()}) {
                const bool ink = src == inked.get() || src == inkedPlanar.get();
                SCOPED_TRACE(testing::Message() << int(c.smooth) << " " << c.dw << "x" << c.dh << " dc " << viaDc
                                                << (ink ? " inked" : " clear") << " " << src->Header()->BitCount());
                TPngImagePtr dst = Picture32(14, 11, 0xFF808080u);
                At(*dst, 3, 3) = 0x40102030u;
                if (viaDc)
                    src->DrawRectEx(PngCanvas(*dst)->Handle(), 1, 1, c.dw, c.dh, 0, 0, 4, 6, 255, TColor(kNoColor), false,
                                    c.smooth, nullptr);
                else
                    DrawInto(*src, *dst, 1, 1, c.dw, c.dh, 0, 0, 4, 6, 255, c.smooth);
                bool changed = false;
                for (int y = 0; y < 11; ++y)
                    for (int x = 0; x < 14; ++x)
                        changed = changed || At(*dst, x, y) != (x == 3 && y == 3 ? 0x40102030u : 0xFF808080u);
                EXPECT_EQ(changed, ink);
            }
}

TEST(PngDraw, RawCopies)
{
    TPngImagePtr rgb(TPngImage::CreateBlank(2, 8, 3, 2)); // 24-bit, no alpha plane
    rgb->GetScanline(0)[0] = 7;
    TPngImagePtr dst = Picture32(4, 4, 0, TPngAlphaMode::pamDefined);
    dst->CopyBitBlt(rgb.get(), 3, 2, 1, 1, 0, 0);
    EXPECT_EQ(At(*dst, 1, 1), 0xFF000007u);
    EXPECT_EQ(At(*dst, 3, 2) >> 24, 255u);
    EXPECT_EQ(At(*dst, 0, 0), 0u);
    EXPECT_EQ(dst->AlphaMode, TPngAlphaMode::pamPremultiplied);
    // A palette source is rendered through a scratch DC: its colours, opaque.
    TPngImagePtr palette(TPngImage::CreateBlank(3, 8, 2, 2));
    palette->Header()->BitmapInfo.bmiColors[0] = win::RGBQUAD{0x30, 0x20, 0x10, 0};
    TPngImagePtr fromPalette = Picture32(3, 3, 0);
    fromPalette->CopyBitBlt(palette.get(), 2, 2, 1, 1, 0, 0);
    EXPECT_EQ(At(*fromPalette, 2, 2), 0xFF102030u);
    EXPECT_EQ(At(*fromPalette, 0, 0), 0u);
    // DIB bits in memory: a bottom-up description is copied right way up.
    win::MAXBITMAPINFO info{};
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 2; // bottom-up
    info.bmiHeader.biBitCount = 32;
    const uint32_t bits[2] = {0xFF0000AAu /* bottom row */, 0xFF0000BBu /* top row */};
    TPngImagePtr fromMem = Picture32(1, 2, 0);
    fromMem->CopyBitBlt(bits, &info, 1, 2, 0, 0, 0, 0);
    EXPECT_EQ(At(*fromMem, 0, 0), 0xFF0000BBu);
    EXPECT_EQ(At(*fromMem, 0, 1), 0xFF0000AAu);
    // CopyStretchBlt with equal sizes is CopyBitBlt; scaled it draws through a scratch picture.
    TPngImagePtr src = Picture32(2, 2, 0xFF112233u);
    TPngImagePtr big = Picture32(4, 4, 0);
    big->CopyStretchBlt(src.get(), 0, 0, 4, 4, 0, 0, 2, 2);
    EXPECT_EQ(At(*big, 3, 3), 0xFF112233u);
}

TEST(PngDraw, PhysicalResolution)
{
    TPngImagePtr p = Picture32(100, 50, 0);
    EXPECT_EQ(p->PixelInformationSize(96, 96).cx, 100); // no pHYs chunk
    auto* phys = p->Chunks().Add<TChunkpHYs>();
    ASSERT_NE(phys, nullptr);
    phys->PPUnitX = phys->PPUnitY = 3780;
    EXPECT_EQ(p->PixelInformationSize(96, 96).cx, 99); // Trunc(99.9875)
    phys->PPUnitX = 0; // a resolution of 0 from a file never divides by zero
    EXPECT_EQ(p->PixelInformationSize(96, 96).cx, 100);
}

TEST(PngDraw, OpaquePicturesOnto32BitDcsComeOutOpaque)
{
    TPngImagePtr rgb(TPngImage::CreateBlank(2, 8, 2, 1)); // 24-bit, no transparency
    rgb->GetScanline(0)[0] = 0x11;                         // pixel 0: blue 0x11
    rgb->GetScanline(0)[5] = 0x22;                         // pixel 1: red 0x22
    TPngImagePtr target = Picture32(4, 1, 0);
    win::HDC dc = PngCanvas(*target)->Handle();
    rgb->DrawRect(dc, 3, 0, -2, 1, 0, 0, 2, 1, 255, false, TPngSmoothFilter::psfDefault, nullptr); // left of x 3
    EXPECT_EQ(At(*target, 0, 0), 0u);
    EXPECT_EQ(At(*target, 1, 0), 0xFF000011u); // not mirrored, alpha 255
    EXPECT_EQ(At(*target, 2, 0), 0xFF220000u);
    EXPECT_EQ(At(*target, 3, 0), 0u);

    TPngImagePtr palette(TPngImage::CreateBlank(3, 8, 3, 2));
    palette->Header()->BitmapInfo.bmiColors[0] = win::RGBQUAD{0x30, 0x20, 0x10, 0};
    TPngImagePtr onto = Picture32(3, 2, 0);
    palette->DrawRect(PngCanvas(*onto)->Handle(), 0, 0, 3, 2, 0, 0, 3, 2, 255, false, TPngSmoothFilter::psfDefault,
                      nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(*onto, x, y), 0xFF102030u) << x << "," << y;
}

TEST(PngDraw, ColourKeyedPicturesOntoPlainAndAlphaTargets)
{
    // 24-bit picture with a transparent colour: red is the key, blue is drawn.
    TPngImagePtr rgb(TPngImage::CreateBlank(2, 8, 2, 1));
    uint8_t* row = rgb->GetScanline(0);
    row[2] = 0xFF; // pixel 0 red
    row[3] = 0xFF; // pixel 1 blue
    auto* trns = rgb->Chunks().Add<TChunktRNS>();
    ASSERT_NE(trns, nullptr);
    trns->SetTransparentColor(0x0000FF);
    ASSERT_EQ(rgb->TransparencyMode(), TPNGTransparencyMode::ptmBit);
    // A plain target (a DC on caller memory): the colour-key blit.
    uint32_t memory[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    win::HDC plain = win::CreateSurfaceDC(memory, 2, 1, 8, true);
    ASSERT_NE(plain, nullptr);
    rgb->DrawRect(plain, 0, 0, 2, 1, 0, 0, 2, 1, 255, false, TPngSmoothFilter::psfDefault, nullptr);
    EXPECT_EQ(memory[0], 0xFFFFFFFFu);
    EXPECT_EQ(memory[1] & 0xFFFFFF, 0x0000FFu);
    win::DeleteDC(plain);
    // A 32-bit picture's DC: composed with the key, the drawn pixel opaque.
    TPngImagePtr target = Picture32(2, 1, 0x80808080u);
    rgb->DrawRect(PngCanvas(*target)->Handle(), 0, 0, 2, 1, 0, 0, 2, 1, 255, false, TPngSmoothFilter::psfDefault,
                  nullptr);
    EXPECT_EQ(At(*target, 0, 0), 0x80808080u);
    EXPECT_EQ(At(*target, 1, 0), 0xFF0000FFu);
}
