// Pixel tests of blits, alpha blending, gradients, shapes, regions and clipping on memory surfaces.

#include "platform/win/gdi/tests/GdiTestSupport.h"
#include "platform/win/gdi/GdiInternal.h"
#include "platform/win/gdi/Surface.h"

#include <gtest/gtest.h>

using namespace win;
using namespace gditest;

namespace {
// Draws on small memory surfaces and compares single pixels, row masks or whole surfaces with
// values worked out by hand or by a plain per-pixel formula. The early tests each fix one rule,
// such as clipping, mirroring, pen geometry or handle lifetime. The last one runs random copies,
// fills and blends against reference functions, using a snapshot taken before each call. The
// random numbers come from fixed seeds, so a failing case repeats. Expected pixels are written as
// 0xAARRGGBB while RGB() keeps red in the low byte, so RGB(1, 2, 3) is read back as 0x00010203.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Adding 127 before dividing rounds to the nearest value, and as 255 is odd there are no ties. For
// 128 and 200 this is 25727 / 255 = 100, where the exact quotient is 100.39.
uint32_t RefMul(uint32_t a, uint32_t b) { return (a * b + 127) / 255; } // exact rounding of a*b/255
} // namespace

// The starting pixel has a non-zero alpha, so an operation that touched only the 24 colour bits
// would show in the top byte.
TEST(Blit, RasterOperationsWorkOnAll32Bits)
{
    Surface s(4, 1, 0x80112233);
    PatBlt(s.dc, 0, 0, 1, 1, DSTINVERT);
    PatBlt(s.dc, 1, 0, 1, 1, WHITENESS);
    PatBlt(s.dc, 2, 0, 1, 1, BLACKNESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, red);
    PatBlt(s.dc, 3, 0, 1, 1, PATCOPY);
    // The brush is taken out of the DC first, so that DeleteObject can free it at once.
    SelectObject(s.dc, old);
    DeleteObject(red);
    EXPECT_EQ(s.Px(0, 0), ~0x80112233u);
    EXPECT_EQ(s.Px(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(2, 0), 0u);
    EXPECT_EQ(s.Px(3, 0), 0x00FF0000u); // plain fills leave alpha 0
}

TEST(Blit, BitBltCopiesAlphaNormalisesNegativeSizesAndClipsToSource)
{
    Surface src(4, 4, 0x7F0000FF), dst(8, 8);
    // One odd pixel in the source's corner shows which source position landed where; a uniform
    // source could not reveal a shifted or mirrored copy.
    src.At(0, 0) = 0x12345678;
    ASSERT_TRUE(BitBlt(dst.dc, 2, 2, 4, 4, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Px(2, 2), 0x12345678u);
    EXPECT_EQ(dst.Px(5, 5), 0x7F0000FFu);
    EXPECT_EQ(dst.Px(6, 6), kWhite);
    // Negative extents move the origin: the same rectangle as a positive blit.
    dst.Fill(kWhite);
    // From 6 with extent -4 the target columns are 2 to 5, and the source columns from 4 are 0 to
    // 3. Target (2,2) therefore gets source (0,0) again, unmirrored.
    ASSERT_TRUE(BitBlt(dst.dc, 6, 6, -4, -4, src.dc, 4, 4, SRCCOPY));
    EXPECT_EQ(dst.Px(2, 2), 0x12345678u);
    // Source pixels outside the source surface leave the destination alone.
    dst.Fill(kWhite);
    // Starting at source (2,2), a 4 by 4 surface has only 2 by 2 pixels left, so the copy ends at
    // target (1,1).
    BitBlt(dst.dc, 0, 0, 8, 8, src.dc, 2, 2, SRCCOPY);
    EXPECT_EQ(dst.Px(1, 1), 0x7F0000FFu);
    EXPECT_EQ(dst.Px(2, 2), kWhite);
}

TEST(Blit, OverlappingBlitWithinOneSurface)
{
    Surface s(6, 6, 0);
    // Every pixel holds its own coordinates as row times ten plus column, so a value read back
    // names the place it came from.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) s.At(x, y) = uint32_t(y * 10 + x);
    // Target (5,5) must receive the old (4,4), which is 44. A copy running forward from the top
    // left would read pixels it had already overwritten and spread the 0 from the corner down the
    // diagonal.
    BitBlt(s.dc, 1, 1, 5, 5, s.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(s.Px(5, 5), 44u);
    EXPECT_EQ(s.Px(1, 1), 0u);
    // The way back needs the opposite copying order; 44 returns from (5,5) to (4,4).
    BitBlt(s.dc, 0, 0, 5, 5, s.dc, 1, 1, SRCCOPY);
    EXPECT_EQ(s.Px(0, 0), 0u);
    EXPECT_EQ(s.Px(4, 4), 44u);

    // Within one row, both ways, a plain copy and an operation that reads the target too.
    for (int x = 0; x < 6; ++x) s.At(x, 0) = s.At(x, 1) = uint32_t(x + 1);
    BitBlt(s.dc, 1, 0, 5, 1, s.dc, 0, 0, SRCCOPY);
    // Each pixel is combined with its right neighbour's old value, so column 0 becomes 1 ^ 2.
    // Column 5 lies outside the five-pixel target and keeps 6.
    BitBlt(s.dc, 0, 1, 5, 1, s.dc, 1, 1, SRCINVERT);
    const uint32_t copied[6] = {1, 1, 2, 3, 4, 5}, inverted[6] = {1 ^ 2, 2 ^ 3, 3 ^ 4, 4 ^ 5, 5 ^ 6, 6};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(s.Px(x, 0), copied[x]) << x;
        EXPECT_EQ(s.Px(x, 1), inverted[x]) << x;
    }
}

TEST(Blit, SolidFillsFollowTheClipOnBothRowOrders)
{
    for (const bool topDown : {true, false}) {
        Surface s(8, 6, 0, topDown);
        HRGN clip = CreateRectRgn(0, 0, 3, 2);
        HRGN second = CreateRectRgn(5, 3, 8, 6);
        // The region being combined is also the destination, which leaves a clip of two separate
        // boxes.
        CombineRgn(clip, clip, second, RGN_OR);
        SelectClipRgn(s.dc, clip);
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        const RECT r{1, 1, 7, 5};
        FillRect(s.dc, &r, brush);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // The fill covers columns 1 to 6 and rows 1 to 4. The clip leaves columns 1 and 2
                // of row 1, and columns 5 and 6 of rows 3 and 4: six pixels in all.
                const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5 && ((x < 3 && y < 2) || (x >= 5 && y >= 3));
                EXPECT_EQ(s.Px(x, y), inside ? 0x00010203u : 0u) << x << "," << y << (topDown ? " top-down" : " bottom-up");
            }
        DeleteObject(brush);
        DeleteObject(second);
        DeleteObject(clip);
    }
}

TEST(Blit, BottomUpSurfacesAndViewportOrigin)
{
    Surface src(2, 2, 0, false), dst(4, 4, kWhite, false);
    src.At(0, 0) = 1; // top-left in a bottom-up bitmap
    // The origin moves logical (0,0) to device (1,1), counted from the top although the rows are
    // stored bottom-up.
    SetViewportOrgEx(dst.dc, 1, 1, nullptr);
    BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.Px(1, 1), 1u);
    EXPECT_EQ(dst.Px(0, 0), kWhite);
}

TEST(Blit, StretchModesMirroringAndHalftone)
{
    Surface src(2, 1, 0), dst(4, 1);
    src.At(0, 0) = 0x00FF0000;
    src.At(1, 0) = 0x000000FF;
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    StretchBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    // Each source pixel is doubled, giving red on columns 0 and 1 and blue on 2 and 3. The mask
    // prints a dot where the pixel equals the given colour, so only the blue half is marked.
    EXPECT_EQ(dst.Mask(0, 0x00FF0000), "..##");
    // Differing signs mirror: a negative width at x covers x + w + 1 .. x.
    StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(dst.Mask(0, 0x000000FF), "..##");

    // Shrinking: COLORONCOLOR drops pixels, BLACKONWHITE ANDs them, HALFTONE averages.
    Surface two(2, 1, 0), one(1, 1);
    // The two values have no bit in common and together fill each colour byte, so AND must give 00
    // and OR must give FF. Keeping either pixel alone would fail both checks.
    two.At(0, 0) = 0x00F0F0F0;
    two.At(1, 0) = 0x000F0F0F;
    SetStretchBltMode(one.dc, BLACKONWHITE);
    StretchBlt(one.dc, 0, 0, 1, 1, two.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(one.Px(0, 0), 0u);
    SetStretchBltMode(one.dc, WHITEONBLACK);
    StretchBlt(one.dc, 0, 0, 1, 1, two.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(one.Px(0, 0), 0x00FFFFFFu);
    // The colour bytes 0 and 200 average to 100, with one step allowed for rounding. Both alphas
    // are 255, so the average must keep 255.
    two.At(0, 0) = 0xFF000000;
    two.At(1, 0) = 0xFFC8C8C8;
    SetStretchBltMode(one.dc, HALFTONE);
    StretchBlt(one.dc, 0, 0, 1, 1, two.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_NEAR(int(one.Px(0, 0) & 0xFF), 100, 1);
    EXPECT_EQ(one.Px(0, 0) >> 24, 0xFFu);
}

TEST(Blit, StretchDIBitsAndSetDIBitsToDeviceReadBottomUpAndPaletteDibs)
{
    // A 2 x 2 8-bit bottom-up DIB: the first row in memory is the bottom row.
    struct {
        // BITMAPINFO itself has room for one colour only; this layout puts the second palette
        // entry directly behind the first.
        BITMAPINFOHEADER h;
        RGBQUAD colors[2];
    } info{};
    info.h.biWidth = 2;
    info.h.biHeight = 2;
    info.h.biBitCount = 8;
    info.h.biClrUsed = 2;
    // RGBQUAD stores blue, green, red, so this entry is pure red.
    info.colors[1] = RGBQUAD{0, 0, 255, 0};
    // Rows are padded to four bytes: two pixels and two bytes of padding each. The 1 is the first
    // byte of the first stored row.
    const uint8_t bits[8] = {1, 0, 0, 0, 0, 0, 0, 0}; // bottom-left is index 1
    Surface dst(2, 2);
    SetDIBitsToDevice(dst.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    EXPECT_EQ(dst.Px(0, 1), 0x00FF0000u);
    EXPECT_EQ(dst.Px(0, 0), 0u);
    dst.Fill(kWhite);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    // The same picture through the stretching call at its natural size must give the same pixels.
    StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(dst.Px(0, 1), 0x00FF0000u);
}

TEST(Blit, GetDIBitsRoundTrip)
{
    Surface s(3, 2, 0);
    s.At(2, 0) = 0x11223344;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 3;
    // A negative height asks for rows from the top down, so pixel (2,0) is found at out[2].
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biBitCount = 32;
    uint32_t out[6] = {};
    // GetDIBits expects the bitmap not to be selected into a DC, so it is taken out for the call
    // and put back afterwards.
    SelectObject(s.dc, s.old);
    EXPECT_EQ(GetDIBits(nullptr, s.bitmap, 0, 2, out, &bi, DIB_RGB_COLORS), 2);
    SelectObject(s.dc, s.bitmap);
    EXPECT_EQ(out[2], 0x11223344u);
}

// AlphaBlend against the platform's formula for every source alpha and a spread of colours.
TEST(AlphaBlendArithmetic, PerPixelAndConstantAlphaMatchTheFormula)
{
    // One column per source alpha: a single blend of one row tests all 256 values.
    Surface src(256, 1, 0), dst(256, 1);
    const uint32_t constants[] = {255, 200, 128, 1};
    const uint32_t dstColors[] = {0xFFFFFFFF, 0x80402010, 0x00000000};
    for (uint32_t sca : constants)
        for (uint32_t dc : dstColors)
            for (uint32_t c = 0; c < 256; c += 51) {
                for (uint32_t a = 0; a < 256; ++a) {
                    const uint32_t v = std::min(c, a); // premultiplied: colour <= alpha
                    // No channel exceeds the alpha, and the three differ in general, so swapped
                    // channels would be noticed.
                    src.At(int(a), 0) = a << 24 | v << 16 | (v / 2) << 8 | (a - v);
                }
                dst.Fill(dc);
                BLENDFUNCTION bf{AC_SRC_OVER, 0, BYTE(sca), AC_SRC_ALPHA};
                ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 256, 1, src.dc, 0, 0, 256, 1, bf));
                for (uint32_t a = 0; a < 256; ++a) {
                    const uint32_t sp = src.Px(int(a), 0);
                    uint32_t expect = 0;
                    // The constant scales the pixel's alpha first, and the rounded result weighs
                    // the target. For alpha 128 and constant 128, sa is 64; over a target alpha of
                    // 255 this gives 64 + RefMul(255, 191) = 255.
                    const uint32_t sa = RefMul(sp >> 24, sca);
                    for (int sh = 0; sh < 32; sh += 8) {
                        const uint32_t s = RefMul((sp >> sh) & 0xFF, sca), d = (dc >> sh) & 0xFF;
                        // As the source is premultiplied, s never exceeds sa and the sum stays
                        // within 255; the clamp has nothing to cut here.
                        expect |= std::min<uint32_t>(255, s + RefMul(d, 255 - sa)) << sh;
                    }
                    ASSERT_EQ(dst.Px(int(a), 0), expect) << "alpha " << a << " sca " << sca;
                }
                // Constant alpha without per-pixel alpha: every channel moves toward the source.
                dst.Fill(dc);
                // Without AC_SRC_ALPHA the source's alpha byte is just a fourth channel, and the
                // weights are sca and 255 - sca for every pixel.
                bf.AlphaFormat = 0;
                ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 256, 1, src.dc, 0, 0, 256, 1, bf));
                for (uint32_t a = 0; a < 256; ++a) {
                    const uint32_t sp = src.Px(int(a), 0);
                    uint32_t expect = 0;
                    for (int sh = 0; sh < 32; sh += 8)
                        expect |= (RefMul((sp >> sh) & 0xFF, sca) + RefMul((dc >> sh) & 0xFF, 255 - sca)) << sh;
                    ASSERT_EQ(dst.Px(int(a), 0), expect);
                }
            }
}

// Per-pixel blends of any width (whole groups of pixels and the rest), through a clip with holes,
// give the formula's pixels where the clip lets them through and leave the others.
TEST(AlphaBlendArithmetic, PerPixelBlendsOfAnyWidthFollowTheFormulaThroughTheClip)
{
    uint32_t seed = 12345;
    // The low bits of such a generator repeat after few steps, so they are shifted out before the
    // value is used in a remainder.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // The widths 1, 5, 9, 13, 17 and 21 each leave one pixel over after groups of four, so the
    // code for the rest of a row is used every time.
    for (int width = 1; width <= 21; width += 4) {
        Surface src(width, 3, 0), dst(width + 2, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                // Every third pixel or so is opaque, and the remainder by a + 1 keeps the colour
                // from exceeding the alpha.
                const uint32_t a = next() % 3 == 0 ? 255 : next() & 0xFF, c = next() % (a + 1);
                src.At(x, y) = next() % 7 == 0 ? 0 : a << 24 | c << 16 | (c / 3) << 8 | (a - c);
                if (y == 2 && x < 16) src.At(x, y) = x < 8 ? 0u : 0xFF000000u | next(); // runs all clear, all opaque
            }
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width + 2; ++x) dst.At(x, y) = next() | 0xFF000000u;
        // The expectation needs the pixels from before the blend, because the call changes them in
        // place.
        const std::vector<uint32_t> before(dst.bits, dst.bits + size_t(dst.w) * 3);
        HRGN clip = CreateRectRgn(0, 0, width + 2, 3);
        // The hole is a single pixel in the middle row, splitting that row into two spans. With
        // width 1 it falls on column 0, which the blend does not reach.
        HRGN hole = CreateRectRgn(width / 2, 1, width / 2 + 1, 2);
        CombineRgn(clip, clip, hole, RGN_DIFF);
        SelectClipRgn(dst.dc, clip);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Drawing starts at column 1, so the first and last columns of the target act as guards
        // against writing too far.
        ASSERT_TRUE(AlphaBlend(dst.dc, 1, 0, width, 3, src.dc, 0, 0, width, 3, bf));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width + 2; ++x) {
                const uint32_t d = before[size_t(y) * size_t(width + 2) + size_t(x)];
                uint32_t expect = d;
                // The blend's own rectangle less the hole; elsewhere the old value must come back
                // unchanged.
                if (x >= 1 && x <= width && !(x == width / 2 && y == 1)) {
                    const uint32_t sp = src.Px(x - 1, y);
                    expect = 0;
                    for (int sh = 0; sh < 32; sh += 8)
                        expect |= std::min<uint32_t>(255, ((sp >> sh) & 0xFF) + RefMul((d >> sh) & 0xFF, 255 - (sp >> 24))) << sh;
                }
                ASSERT_EQ(dst.Px(x, y), expect) << "width " << width << " at " << x << "," << y;
            }
        DeleteObject(hole);
        DeleteObject(clip);
    }
}

TEST(AlphaBlendArithmetic, RefusesNegativeSizesAndSourcesOutsideTheSurface)
{
    Surface src(4, 4, 0x80808080), dst(4, 4);
    const BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, -2, 2, src.dc, 0, 0, 2, 2, bf));
    // Source columns 3 and 4 are wanted, but the surface ends at 3. The whole call is refused
    // instead of being trimmed as BitBlt does.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 2, src.dc, 3, 3, 2, 2, bf));
    EXPECT_EQ(dst.CountDiffering(kWhite), 0);
    // Scaled blends sample the nearest source pixel.
    src.At(0, 0) = 0xFF0000FF;
    EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, bf));
    // Each of the two source columns and rows covers two in the target, so (1,1) still samples
    // (0,0), while (2,2) samples (1,1). The sampled pixel is opaque and passes through unchanged.
    EXPECT_EQ(dst.Px(1, 1), 0xFF0000FFu);
    EXPECT_NE(dst.Px(2, 2), 0xFF0000FFu);
}

TEST(Blit, TransparentBltSkipsTheKeyAndGradientFillInterpolatesAlpha)
{
    Surface src(2, 1, 0), dst(2, 1);
    src.At(0, 0) = 0x00FF00FF; // the key (magenta)
    src.At(1, 0) = 0x00123456;
    TransparentBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255));
    EXPECT_EQ(dst.Px(0, 0), kWhite);
    EXPECT_EQ(dst.Px(1, 0), 0x00123456u);

    Surface g(4, 1, 0);
    // Vertex channels are 16 bits wide, with the 8-bit value in the high byte.
    TRIVERTEX v[2];
    v[0].x = 0;
    v[0].y = 0;
    v[1].x = 4;
    v[1].y = 1;
    v[1].Red = 0xFF00;
    v[1].Alpha = 0xFF00;
    // The two numbers are indices into the vertex array, for the upper-left and lower-right
    // corners.
    GRADIENT_RECT r{0, 1};
    ASSERT_TRUE(GradientFill(g.dc, v, 2, &r, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(g.Px(0, 0), 0u);
    // Column 2 of 4 is half way: 0xFF00 / 2 = 0x7F80, whose high byte is 0x7F. Alpha is
    // interpolated in the same way as red.
    EXPECT_EQ(g.Px(2, 0), 0x7F7F0000u);
}

TEST(Shapes, RectangleEllipseRoundRectGeometry)
{
    Surface s(8, 6);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(s.dc, red);
    Rectangle(s.dc, 1, 1, 7, 5); // black outline at columns 1 and 6, rows 1 and 4
    EXPECT_EQ(s.Px(1, 1), 0u);
    EXPECT_EQ(s.Px(6, 4), 0u);
    EXPECT_EQ(s.Px(7, 5), kWhite);
    EXPECT_EQ(s.Px(2, 2), 0x00FF0000u);
    // A null pen fills one pixel less on the right and the bottom.
    s.Fill(kWhite);
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    Rectangle(s.dc, 1, 1, 7, 5);
    // The outline's last column and row are neither drawn nor filled: the fill takes columns 1 to
    // 5 and rows 1 to 3, leaving row 4 blank.
    EXPECT_EQ(s.Mask(1), ".#####..");
    EXPECT_EQ(s.Mask(4), "........");

    Surface e(9, 9);
    SelectObject(e.dc, GetStockObject(BLACK_PEN));
    SelectObject(e.dc, GetStockObject(NULL_BRUSH));
    Ellipse(e.dc, 0, 0, 9, 9);
    EXPECT_EQ(e.Mask(4), "#.......#");
    EXPECT_EQ(e.Mask(0), "..#####..");
    // Top and bottom halves have to mirror each other; comparing rows with each other catches a
    // rounding bias that a single expected row would miss.
    EXPECT_EQ(e.Mask(1), e.Mask(7));
    EXPECT_EQ(e.Mask(0), e.Mask(8));

    Surface rr(10, 6);
    SelectObject(rr.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(rr.dc, GetStockObject(NULL_PEN));
    // The size is one more than the surface because a null pen gives up the last column and row.
    // The fill then covers all 10 by 6 pixels except the rounded corners.
    RoundRect(rr.dc, 0, 0, 11, 7, 4, 4);
    EXPECT_EQ(rr.Mask(0), ".########.");
    EXPECT_EQ(rr.Mask(2), "##########");
    DeleteObject(red);
}

// The end point is left out of the drawing but becomes the current position, so joined lines do
// not draw a shared point twice.
TEST(Shapes, LinesLeaveOutTheLastPointAndDashesFollowThePenStyle)
{
    Surface s(30, 3);
    MoveToEx(s.dc, 0, 1, nullptr);
    LineTo(s.dc, 5, 1);
    EXPECT_EQ(s.Mask(1).substr(0, 6), "#####.");
    POINT p;
    GetCurrentPositionEx(s.dc, &p);
    EXPECT_EQ(p.x, 5);
    HPEN dot = CreatePen(PS_DOT, 1, 0);
    SelectObject(s.dc, dot);
    // In transparent mode the gaps leave the surface alone, so they show up as dots in the mask.
    SetBkMode(s.dc, TRANSPARENT);
    MoveToEx(s.dc, 0, 0, nullptr);
    LineTo(s.dc, 12, 0);
    EXPECT_EQ(s.Mask(0).substr(0, 12), "###...###...");
    // Selecting another pen releases the dotted one before it is deleted.
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
    // R2_NOT inverts what the line covers, alpha included.
    s.Fill(0x00000000);
    SetROP2(s.dc, R2_NOT);
    MoveToEx(s.dc, 0, 2, nullptr);
    LineTo(s.dc, 2, 2);
    EXPECT_EQ(s.Px(0, 2), 0xFFFFFFFFu);
}

TEST(Shapes, PolygonFillModesAndPixels)
{
    Surface s(10, 10);
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
    // Edges at 2 and 8 cover pixels 2 to 7, so the right and bottom edges belong to the outside.
    const POINT square[4] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    Polygon(s.dc, square, 4);
    EXPECT_EQ(s.Mask(2), "..######..");
    EXPECT_EQ(s.Mask(8), "..........");
    EXPECT_EQ(SetPixel(s.dc, 0, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(1, 2, 3));
    // Column 10 is the first one past the surface; writing there answers CLR_INVALID, as reading
    // at -1 does.
    EXPECT_EQ(SetPixel(s.dc, 10, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(s.dc, -1, 0), CLR_INVALID);
}

TEST(Clipping, ClipRectsRegionsAndSaveRestore)
{
    Surface s(8, 1);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT all{0, 0, 8, 1};
    const int level = SaveDC(s.dc);
    IntersectClipRect(s.dc, 2, 0, 6, 1);
    // The clip is now columns 2 to 5 without 3. Its box still spans 2 to 6, and the hole is what
    // makes it a complex region.
    ExcludeClipRect(s.dc, 3, 0, 4, 1);
    RECT box;
    EXPECT_EQ(GetClipBox(s.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{2, 0, 6, 1}));
    FillRect(s.dc, &all, black);
    EXPECT_EQ(s.Mask(0), "..#.##..");
    // Restoring brings back the clip from before both changes, so the same fill now reaches all
    // eight columns.
    EXPECT_TRUE(RestoreDC(s.dc, level));
    s.Fill(kWhite);
    FillRect(s.dc, &all, black);
    EXPECT_EQ(s.Mask(0), "########");
    EXPECT_FALSE(RestoreDC(s.dc, -1)); // nothing left to restore
    // A clip region is in device units; the viewport origin moves drawing but not the clip.
    s.Fill(kWhite);
    HRGN r = CreateRectRgn(0, 0, 4, 1);
    SelectClipRgn(s.dc, r);
    // The DC keeps its own copy of the region, so the handle may be deleted while the clip is in
    // force.
    DeleteObject(r);
    SetViewportOrgEx(s.dc, 2, 0, nullptr);
    // The fill moves to device columns 2 to 9, while the clip stays at 0 to 3, leaving 2 and 3.
    FillRect(s.dc, &all, black);
    EXPECT_EQ(s.Mask(0), "..##....");
    const RECT outside{3, 0, 6, 1}; // device 5..8: outside the clip
    EXPECT_FALSE(RectVisible(s.dc, &outside));
}

TEST(Regions, OperationsAgainstPixelMasks)
{
    // Prints a region as rows of text by asking for each pixel, so the expected shapes can be read
    // directly in the test.
    auto mask = [](HRGN rgn, int w, int h) {
        std::string m;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) m += PtInRegion(rgn, x, y) ? '#' : '.';
            m += '\n';
        }
        return m;
    };
    // The rectangles overlap in columns 2 and 3 of rows 1 and 2. The third region is only a
    // destination; CombineRgn replaces its contents each time.
    HRGN a = CreateRectRgn(0, 0, 4, 3), b = CreateRectRgn(2, 1, 6, 4), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, RGN_XOR), COMPLEXREGION);
    EXPECT_EQ(mask(d, 6, 4), "####..\n##..##\n##..##\n..####\n");
    // The overlap is one rectangle, so the answer is SIMPLEREGION; the XOR and DIFF shapes need
    // several.
    EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
    EXPECT_EQ(mask(d, 6, 4), "......\n..##..\n..##..\n......\n");
    EXPECT_EQ(CombineRgn(d, a, b, RGN_DIFF), COMPLEXREGION);
    EXPECT_EQ(mask(d, 6, 4), "####..\n##....\n##....\n......\n");
    EXPECT_EQ(OffsetRgn(d, 1, 0), COMPLEXREGION);
    RECT box;
    EXPECT_EQ(GetRgnBox(d, &box), COMPLEXREGION);
    // The L-shaped remainder spans 0,0,4,3 and has been moved right by one.
    EXPECT_EQ(box, (RECT{1, 0, 5, 3}));
    // Region data: header and rectangles that rebuild the same region.
    const DWORD need = GetRegionData(d, 0, nullptr);
    std::vector<uint8_t> data(need);
    ASSERT_EQ(GetRegionData(d, need, data.data()), need);
    HRGN copy = ExtCreateRegion(nullptr, need, reinterpret_cast<RGNDATAHEADER*>(data.data()));
    EXPECT_TRUE(EqualRgn(copy, d));

    HRGN e = CreateEllipticRgn(0, 0, 9, 9); // covers 0..7 like Ellipse's null-pen fill
    EXPECT_FALSE(PtInRegion(e, 8, 4));
    EXPECT_TRUE(PtInRegion(e, 4, 4));
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    HRGN rr = CreateRoundRectRgn(0, 0, 11, 7, 4, 4);
    EXPECT_EQ(mask(rr, 10, 2), ".########.\n##########\n");
    // The slanted edge runs where x + y = 4. Pixels with x + y = 3 have their centres exactly on
    // it, so row 0 keeps three pixels and row 3 none.
    const POINT tri[3] = {{0, 0}, {4, 0}, {0, 4}};
    HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_EQ(mask(t, 4, 4), "###.\n##..\n#...\n....\n"); // pixel centres on an edge stay out
    for (HRGN h : {a, b, d, copy, e, rr, t}) EXPECT_TRUE(DeleteObject(h));
}

TEST(Objects, SelectionDeletionAndStaleHandles)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    HGDIOBJ old = SelectObject(dc, pen);
    EXPECT_EQ(GetObjectType(old), OBJ_PEN);
    EXPECT_TRUE(DeleteObject(pen)); // deferred while selected
    LOGPEN lp;
    // The handle must still answer questions here, because the pen is only marked for deletion
    // while the DC uses it.
    EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    SelectObject(dc, old); // now freed
    EXPECT_EQ(GetObjectType(pen), 0u);
    // Selecting a freed handle is refused, and the DC keeps the pen it has.
    EXPECT_EQ(SelectObject(dc, pen), nullptr);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biBitCount = 32;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, 0, nullptr, nullptr, 0);
    SelectObject(dc, bmp);
    EXPECT_FALSE(DeleteObject(bmp)); // a selected bitmap stays
    DIBSECTION ds;
    // The size given is that of BITMAP alone, which is the first member of DIBSECTION; just that
    // part is filled in and reported.
    EXPECT_EQ(GetObjectW(bmp, sizeof(BITMAP), &ds), int(sizeof(BITMAP)));
    EXPECT_NE(ds.dsBm.bmBits, nullptr);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    // Deleting the DC releases its bitmap, which is why the same DeleteObject call succeeds on the
    // next line.
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_FALSE(DeleteDC(dc));
    BITMAPINFO huge{};
    // The pixels would need 2^42 bytes, a product that wraps to 0 in 32 bits. A size computed that
    // narrowly would let the call succeed with no memory behind it.
    huge.bmiHeader.biWidth = 1 << 20;
    huge.bmiHeader.biHeight = 1 << 20;
    huge.bmiHeader.biBitCount = 32;
    EXPECT_EQ(CreateDIBSection(nullptr, &huge, 0, nullptr, nullptr, 0), nullptr);
}

TEST(SurfaceDc, DrawsIntoCallerMemoryAndHooksReplaceEntries)
{
    std::vector<uint32_t> pixels(4 * 2, 0xFFFFFFFF);
    // The stride is four pixels of four bytes, and false makes the rows bottom-up. The vector owns
    // the pixels and must outlive the DC.
    HDC dc = CreateSurfaceDC(pixels.data(), 4, 2, 16, false);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), OBJ_DC);
    SetPixel(dc, 0, 0, RGB(255, 0, 0)); // top row of bottom-up memory is the last one
    EXPECT_EQ(pixels[4], 0x00FF0000u);

    // Static, because a lambda can only become a plain function pointer if it captures nothing.
    static int calls = 0;
    void** slot = FindApiEntry("GDI32.DLL", "BitBlt");
    ASSERT_NE(slot, nullptr);
    // The old entry is kept and put back, since the table is shared and later calls and tests go
    // through it as well.
    void* saved = *slot;
    *slot = reinterpret_cast<void*>(+[](HDC, int, int, int, int, HDC, int, int, DWORD) -> BOOL {
        ++calls;
        return TRUE;
    });
    // The call has to reach the replacement through the table. The pixel staying red shows that
    // the real routine did not run as well.
    BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS);
    *slot = saved;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pixels[4], 0x00FF0000u);
    BitBlt(dc, 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS);
    EXPECT_EQ(pixels[4], 0u);
    EXPECT_EQ(FindApiEntry("gdi32.dll", "NoSuchRoutine"), nullptr);
    DeleteDC(dc);
}

TEST(UserDraw, FillRectSystemBrushesFrameRectAndDrawEdge)
{
    Surface s(6, 6);
    RECT r{0, 0, 6, 6};
    // A system colour index plus one, cast to a brush handle, stands for that colour's brush; the
    // one is added so that index 0 does not look like a null handle.
    FillRect(s.dc, &r, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOWTEXT + 1)));
    EXPECT_EQ(s.Px(3, 3), 0u);
    s.Fill(kWhite);
    FrameRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(s.Mask(0), "######");
    EXPECT_EQ(s.Mask(3), "#....#");
    RECT e = r;
    DrawEdge(s.dc, &e, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    // Two rings of one pixel each have been taken off every side.
    EXPECT_EQ(e, (RECT{2, 2, 4, 4}));
    // The outer ring's bottom-right colour owns this corner; the inner ring starts one pixel
    // further in.
    EXPECT_EQ(s.Px(5, 5), PixelOfColor(GetSysColor(COLOR_3DDKSHADOW)));
}

TEST(DcMarks, BelongToTheDc)
{
    // Only the addresses matter: they are two distinct pointers to store as marks.
    int owner = 0, picture = 0;
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDcMark(dc, DcMark::AlphaTarget), nullptr);
    EXPECT_EQ(SetDcMark(dc, DcMark::AlphaTarget, &owner), nullptr);
    const int level = SaveDC(dc);
    // Set after SaveDC, so a restore that put marks back would lose this one.
    EXPECT_EQ(SetDcMark(dc, DcMark::Picture, &picture), nullptr);
    RestoreDC(dc, level);
    // SaveDC and RestoreDC leave the marks alone; the two marks are apart.
    EXPECT_EQ(GetDcMark(dc, DcMark::AlphaTarget), &owner);
    EXPECT_EQ(GetDcMark(dc, DcMark::Picture), &picture);
    DeleteDC(dc);
    EXPECT_EQ(GetDcMark(dc, DcMark::AlphaTarget), nullptr); // a stale handle has none
    EXPECT_EQ(SetDcMark(dc, DcMark::AlphaTarget, &owner), nullptr);
    // A new DC may take over the place of the deleted one and must not inherit its marks.
    HDC next = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDcMark(next, DcMark::AlphaTarget), nullptr);
    DeleteDC(next);
}

// [SECTION] kernels against the pixel formula ---------------------------------------------------
namespace {
// A clip of a few rectangles with holes, as a region the test can ask per pixel, and the random
// numbers that make the cases.
struct Rng {
    uint32_t seed;
    // The two shifted copies overlap, so all 32 bits vary and the weak low bits of the seed do not
    // end up alone at the bottom of the result.
    uint32_t Next() { return seed = seed * 1103515245u + 12345u, (seed >> 8) ^ (seed << 13); }
    int Below(int n) { return n > 0 ? int(Next() % uint32_t(n)) : 0; }
};
// Joins one to four rectangles and cuts out up to three smaller ones. Rectangles may reach past
// the surface, and the cuts may overlap or miss. The caller owns the handle and must delete it.
HRGN RandomClip(Rng& rng, int w, int h)
{
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    for (int i = 0, n = 1 + rng.Below(4); i < n; ++i) {
        const int x = rng.Below(w), y = rng.Below(h);
        HRGN r = CreateRectRgn(x, y, x + 1 + rng.Below(w), y + 1 + rng.Below(h));
        CombineRgn(clip, clip, r, RGN_OR);
        DeleteObject(r);
    }
    for (int i = 0, n = rng.Below(4); i < n; ++i) {
        const int x = rng.Below(w), y = rng.Below(h);
        HRGN r = CreateRectRgn(x, y, x + 1 + rng.Below(w / 3 + 1), y + 1 + rng.Below(h / 3 + 1));
        CombineRgn(clip, clip, r, RGN_DIFF);
        DeleteObject(r);
    }
    return clip;
}
// Clear and opaque pixels each get about a sixth of the draws, because blends may treat them
// separately and random alphas would seldom hit them. Otherwise each channel is drawn from 0 to
// alpha.
uint32_t RandomPremultiplied(Rng& rng)
{
    const int kind = rng.Below(6);
    if (kind == 0) return 0;                              // clear
    if (kind == 1) return 0xFF000000u | rng.Next();       // opaque
    const uint32_t a = uint32_t(rng.Below(256)), c = [&] { return uint32_t(rng.Below(int(a) + 1)); }();
    return a << 24 | c << 16 | uint32_t(rng.Below(int(a) + 1)) << 8 | uint32_t(rng.Below(int(a) + 1));
}
// The reference for one pixel, on all 32 bits. An operation not listed leaves the target as it is,
// so a new entry in the test's table needs a case here.
uint32_t RopPixel(DWORD rop, uint32_t s, uint32_t d)
{
    switch (rop) {
    case SRCCOPY: return s;
    case SRCINVERT: return s ^ d;
    case SRCAND: return s & d;
    case NOTSRCCOPY: return ~s;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFFFFu;
    case DSTINVERT: return ~d;
    }
    return d;
}
// Source over target with a constant alpha, the same rounding per channel as in the arithmetic
// tests above. With sca = 255 the source passes unscaled.
uint32_t OverPixel(uint32_t s, uint32_t d, uint32_t sca)
{
    const uint32_t sa = RefMul(s >> 24, sca);
    uint32_t out = 0;
    for (int sh = 0; sh < 32; sh += 8)
        out |= std::min<uint32_t>(255, RefMul((s >> sh) & 0xFF, sca) + RefMul((d >> sh) & 0xFF, 255 - sa)) << sh;
    return out;
}
} // namespace

// Copies, raster operations, fills and blends through clips of several boxes with holes, onto surfaces of
// both row orders, from another surface or from the same one (overlapping in every direction), of
// narrow and wide rows at any alignment: every pixel is what the formula gives from the pixels
// before the call, inside the clip and the source; the others stay. With the wide kernels and the
// plain ones alike.
TEST(BlitKernels, CopiesFillsAndBlendsThroughComplexClipsGiveTheFormulasPixels)
{
    struct Case {
        int w, h;   // destination (and, for `same`, source) surface
        int sw, sh; // other source surface
        bool same, topDown;
    };
    // Sizes go from a few pixels to rows of more than a thousand. Where the last pair is 0, 0 the
    // surface is its own source and those numbers are not used.
    const Case cases[] = {
        {37, 23, 29, 31, false, true}, {300, 40, 320, 44, false, true}, {300, 40, 0, 0, true, true},
        {61, 50, 0, 0, true, false},   {1100, 9, 1200, 7, false, false}, {9, 70, 5, 80, false, true},
        {640, 30, 0, 0, true, true},
    };
    // The round number picks the entry. Over the 24 rounds, those that neither blend nor fill
    // reach all eight entries, so changing the number of rounds or entries may drop some.
    const DWORD rops[] = {SRCCOPY, SRCCOPY, SRCINVERT, SRCAND, NOTSRCCOPY, BLACKNESS, DSTINVERT, WHITENESS};
    Rng rng{2024};
    for (bool wide : {true, false}) {
        // The switch is global, so the former setting is kept and put back after the pass. The
        // generator runs on between passes, which gives the plain kernels different cases from the
        // wide ones.
        const bool before = gdi::UseWideKernels(wide);
        for (const Case& c : cases)
            for (int round = 0; round < 24; ++round) {
                Surface dst(c.w, c.h, 0, c.topDown);
                // The other surface has the opposite row order, so each copy between two surfaces
                // also turns the rows. When the target is its own source, a single pixel stands
                // in.
                Surface other(c.same ? 1 : c.sw, c.same ? 1 : c.sh, 0, !c.topDown);
                Surface& src = c.same ? dst : other;
                // Of every six rounds two blend, one fills, and three copy or combine.
                const bool blend = round % 3 == 2, fill = round % 6 == 3;
                for (int y = 0; y < src.h; ++y)
                    for (int x = 0; x < src.w; ++x) src.At(x, y) = blend ? RandomPremultiplied(rng) : rng.Next();
                if (!c.same)
                    for (int y = 0; y < dst.h; ++y)
                        for (int x = 0; x < dst.w; ++x) dst.At(x, y) = rng.Next() | (blend ? 0xFF000000u : 0);
                // Both snapshots are taken before the call. With one shared surface they are
                // equal, and the source snapshot is what an overlapping copy must behave as if it
                // read.
                const std::vector<uint32_t> d0(dst.bits, dst.bits + size_t(dst.w) * dst.h);
                const std::vector<uint32_t> s0(src.bits, src.bits + size_t(src.w) * src.h);
                // Finds a pixel in a snapshot, which is in memory order: in a bottom-up surface
                // row y is stored at h - 1 - y.
                auto at = [](const std::vector<uint32_t>& v, const Surface& s, int x, int y, bool topDown) {
                    return v[size_t(topDown ? y : s.h - 1 - y) * s.w + x];
                };
                const bool srcTopDown = c.same ? c.topDown : !c.topDown;
                HRGN clip = RandomClip(rng, c.w, c.h);
                SelectClipRgn(dst.dc, clip);
                // a rectangle partly outside both surfaces now and then
                const int x = rng.Below(c.w) - c.w / 8, y = rng.Below(c.h) - c.h / 8;
                const int cx = 1 + rng.Below(c.w), cy = 1 + rng.Below(c.h);
                int sx = rng.Below(src.w) - src.w / 8, sy = rng.Below(src.h) - src.h / 8;
                // Equal rows make the copy overlap sideways only, where the order within a row
                // decides the result.
                if (c.same && round % 4 == 1) sy = y; // along its own rows
                const DWORD rop = rops[size_t(round) % std::size(rops)];
                const uint32_t sca = round % 2 ? 255 : uint32_t(1 + rng.Below(254));
                if (blend) { // a blend's source lies inside its surface
                    sx = std::clamp(sx, 0, src.w - 1), sy = std::clamp(sy, 0, src.h - 1);
                    // Trims the extent to what the source has left, because AlphaBlend refuses a
                    // source that reaches outside. The target rectangle may still stick out of its
                    // surface.
                    const int bw = std::min(cx, src.w - sx), bh = std::min(cy, src.h - sy);
                    if (c.same) continue; // one surface onto itself is not blended
                    const BLENDFUNCTION bf{AC_SRC_OVER, 0, BYTE(sca), AC_SRC_ALPHA};
                    ASSERT_TRUE(AlphaBlend(dst.dc, x, y, bw, bh, src.dc, sx, sy, bw, bh, bf));
                    for (int py = 0; py < c.h; ++py)
                        for (int px = 0; px < c.w; ++px) {
                            const uint32_t d = at(d0, dst, px, py, c.topDown);
                            const bool inside = px >= x && px < x + bw && py >= y && py < y + bh && PtInRegion(clip, px, py);
                            const uint32_t expect = inside ? OverPixel(at(s0, src, sx + px - x, sy + py - y, srcTopDown), d, sca) : d;
                            ASSERT_EQ(dst.Px(px, py), expect) << "blend case " << c.w << "x" << c.h << " round " << round << " wide " << wide
                                                              << " at " << px << "," << py;
                        }
                } else if (fill) {
                    const uint32_t value = rng.Next();
                    // The corners are passed in reverse, and the expectation is the normal
                    // rectangle: FillSurfaceRect has to accept either order.
                    ASSERT_TRUE(FillSurfaceRect(dst.dc, RECT{x + cx, y + cy, x, y}, value));
                    for (int py = 0; py < c.h; ++py)
                        for (int px = 0; px < c.w; ++px) {
                            const bool inside = px >= x && px < x + cx && py >= y && py < y + cy && PtInRegion(clip, px, py);
                            ASSERT_EQ(dst.Px(px, py), inside ? value : at(d0, dst, px, py, c.topDown))
                                << "fill case " << c.w << "x" << c.h << " round " << round << " at " << px << "," << py;
                        }
                } else {
                    const bool usesSource = rop != BLACKNESS && rop != DSTINVERT && rop != WHITENESS;
                    ASSERT_TRUE(!usesSource ? PatBlt(dst.dc, x, y, cx, cy, rop)
                                                                     : BitBlt(dst.dc, x, y, cx, cy, src.dc, sx, sy, rop));
                    for (int py = 0; py < c.h; ++py)
                        for (int px = 0; px < c.w; ++px) {
                            const uint32_t d = at(d0, dst, px, py, c.topDown);
                            // The source pixel that lands on this target pixel; it can lie outside
                            // the source, since sx and sy may be negative.
                            const int qx = sx + px - x, qy = sy + py - y;
                            bool inside = px >= x && px < x + cx && py >= y && py < y + cy && PtInRegion(clip, px, py);
                            // Operations without a source fill the whole rectangle; the others
                            // leave target pixels alone where the source has none.
                            if (usesSource) inside = inside && qx >= 0 && qy >= 0 && qx < src.w && qy < src.h;
                            const uint32_t expect = inside ? RopPixel(rop, usesSource ? at(s0, src, qx, qy, srcTopDown) : 0, d) : d;
                            ASSERT_EQ(dst.Px(px, py), expect) << "rop " << std::hex << rop << std::dec << " case " << c.w << "x" << c.h
                                                              << " round " << round << " wide " << wide << " at " << px << "," << py;
                        }
                }
                // The clip is taken off the DC before its region is deleted.
                SelectClipRgn(dst.dc, nullptr);
                DeleteObject(clip);
            }
        gdi::UseWideKernels(before);
    }
    // A fill of a window's size around holes, at the surface's edges and inside, on both row orders.
    for (bool topDown : {true, false}) {
        Surface big(1031, 300, 0x01020304u, topDown);
        HRGN clip = CreateRectRgn(0, 0, big.w, big.h);
        // Two holes sit in opposite corners, one lies inside, and one is a single column over the
        // full height, which cuts every row into at least two spans.
        for (const RECT& hole : {RECT{0, 0, 7, 9}, RECT{100, 20, 213, 88}, RECT{1020, 290, 1031, 300}, RECT{500, 0, 501, 300}}) {
            HRGN r = CreateRectRgn(hole.left, hole.top, hole.right, hole.bottom);
            CombineRgn(clip, clip, r, RGN_DIFF);
            DeleteObject(r);
        }
        SelectClipRgn(big.dc, clip);
        // The rectangle sticks out by five on the left, top and right, so the fill must be limited
        // to the surface as well as to the clip.
        ASSERT_TRUE(FillSurfaceRect(big.dc, RECT{-5, -5, big.w + 5, big.h}, 0xFFF0E8E0u));
        for (int py = 0; py < big.h; ++py)
            for (int px = 0; px < big.w; ++px)
                ASSERT_EQ(big.Px(px, py), PtInRegion(clip, px, py) ? 0xFFF0E8E0u : 0x01020304u) << px << "," << py << " " << topDown;
        DeleteObject(clip);
    }
}
