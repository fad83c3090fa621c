// Blits and pattern fills with huge, negative and far-away coordinates and sizes: each returns
// quickly, touches only the surface's memory and still draws the part that is visible.

#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace win;
using namespace gditest;

namespace {
// The ends of int: kBig + 1 overflows, and kSmall has no positive counterpart, since -INT_MIN does
// not fit.
constexpr int kBig = INT_MAX, kSmall = INT_MIN;
}

TEST(ExtremeInput, BlitsWithHugeOrNegativeSizesAndFarOriginsStayInside)
{
    Surface src(4, 4, 0x11223344), dst(8, 8);
    // A huge extent is cut to what the surfaces hold; a huge stretch still samples its source.
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, kBig, 4, src.dc, 0, 0, SRCCOPY));
    // Column 3 is the last one the 4-pixel source can supply. Column 4 stays white although the
    // requested width covers it.
    EXPECT_EQ(dst.Px(3, 3), 0x11223344u);
    EXPECT_EQ(dst.Px(4, 3), 0xFFFFFFFFu);
    dst.Fill(0xFFFFFFFF);
    // Four source columns spread over 2^30, so the eight visible columns all fall within source
    // column 0.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 1 << 30, 8, src.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(dst.Px(7, 7), 0x11223344u);
    // Eight sizes times seven origins give 56 rounds. Edge sums such as 3 + INT_MAX leave the int
    // range, and so does 1 << 30 once doubled.
    const int sizes[] = {kBig, kSmall, kBig - 1, kSmall + 1, 1 << 30, -(1 << 30), 100000, -100000};
    const int origins[] = {0, 3, -5, kBig, kSmall, 1 << 30, -(1 << 30)};
    for (int size : sizes)
        for (int origin : origins) {
            SCOPED_TRACE(testing::Message() << "size " << size << " origin " << origin);
            // Return values and pixels are not checked in this loop, since many combinations may
            // rightly draw nothing.
            BitBlt(dst.dc, origin, 0, size, 4, src.dc, 0, 0, SRCCOPY);
            BitBlt(dst.dc, 0, origin, 4, size, src.dc, origin, 0, SRCCOPY);
            PatBlt(dst.dc, origin, origin, size, size, PATCOPY);
            StretchBlt(dst.dc, origin, 0, size, 4, src.dc, 0, 0, 4, 4, SRCCOPY);
            StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, origin, 0, size, 4, SRCCOPY);
            // HALFTONE averages source pixels instead of dropping them, so the same two stretches
            // run again in that mode.
            SetStretchBltMode(dst.dc, HALFTONE);
            StretchBlt(dst.dc, origin, 0, size, 4, src.dc, 0, 0, 4, 4, SRCCOPY);
            StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, origin, 0, size, 4, SRCCOPY);
            // Put back so that the first stretches of the next round do not run in HALFTONE.
            SetStretchBltMode(dst.dc, BLACKONWHITE);
            BLENDFUNCTION constant{AC_SRC_OVER, 0, 128, 0}, perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dst.dc, origin, 0, size, 4, src.dc, 0, 0, 4, 4, constant);
            AlphaBlend(dst.dc, origin, 0, size, 4, src.dc, 0, 0, 4, 4, perPixel);
            AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, origin, 0, size, 4, constant);
            // Source x is 1 here, so with size INT_MAX the right edge passes the int range.
            AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 1, 0, size, 4, perPixel);
            TransparentBlt(dst.dc, origin, 0, size, 4, src.dc, 0, 0, 4, 4, 0);
            TransparentBlt(dst.dc, 0, 0, 8, 8, src.dc, origin, 0, size, 4, 0);
            BITMAPINFO bi{};
            bi.bmiHeader.biWidth = 4;
            bi.bmiHeader.biHeight = 4;
            bi.bmiHeader.biBitCount = 32;
            StretchDIBits(dst.dc, origin, 0, size, 4, 0, 0, 4, 4, src.bits, &bi, DIB_RGB_COLORS, SRCCOPY);
            StretchDIBits(dst.dc, 0, 0, 8, 8, origin, origin, size, size, src.bits, &bi, DIB_RGB_COLORS, SRCCOPY);
            // The extents are unsigned, so -100000 arrives as 4294867296.
            SetDIBitsToDevice(dst.dc, origin, origin, DWORD(size), DWORD(size), origin, origin, 0, 4, src.bits, &bi, DIB_RGB_COLORS);
            // Start scan and scan count vary here, while src.bits holds just four rows.
            SetDIBitsToDevice(dst.dc, 0, 0, 4, 4, 0, 0, UINT(origin), UINT(size), src.bits, &bi, DIB_RGB_COLORS);
        }
}

TEST(ExtremeInput, FarOriginsAndBrushOrigins)
{
    Surface s(8, 8);
    for (int o : {kBig, kSmall}) {
        SetViewportOrgEx(s.dc, o, o, nullptr);
        // The window origin is opposite to the viewport origin, so the two add up: logical 0 maps
        // to 0 + INT_MAX + INT_MAX = 4294967294.
        SetWindowOrgEx(s.dc, o == kBig ? -kBig : kBig, o == kBig ? -kBig : kBig, nullptr);
        SetBrushOrgEx(s.dc, o, o, nullptr);
        HBRUSH hatch = CreateHatchBrush(HS_CROSS, 0);
        HGDIOBJ old = SelectObject(s.dc, hatch);
        PatBlt(s.dc, 0, 0, 8, 8, PATCOPY);
        Rectangle(s.dc, 0, 0, 8, 8);
        SelectObject(s.dc, old);
        DeleteObject(hatch);
        SetViewportOrgEx(s.dc, 0, 0, nullptr);
        SetWindowOrgEx(s.dc, 0, 0, nullptr);
        PatBlt(s.dc, 0, 0, 8, 8, PATCOPY);
        // The surface starts as 0xFFFFFFFF, so in the first round alpha 0 also proves that this
        // fill wrote the pixel.
        EXPECT_EQ(s.Px(0, 0), 0x00FFFFFFu); // the white stock brush (plain fills leave alpha 0)
    }
}
