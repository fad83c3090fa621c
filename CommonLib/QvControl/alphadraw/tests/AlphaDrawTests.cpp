// Alpha-keeping drawing on marked 32-bit buffers, and the plain drawing everywhere else.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"

#include "CommonLib/QvControl/alphadraw/tests/CoverageProbe.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "platform/win/gdi/TextCoverage.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace win;
using alphatest::CoverageOf;
using gditest::Surface;

namespace {
// Straight-alpha test colours (COLORREF with an alpha byte).
constexpr COLORREF kBlue128 = 0x80FF0000;
// Stands for "no colour" in these tests, not for white with an alpha of 0x1F: drawing with it is
// expected to add nothing.
constexpr COLORREF kNone = 0x1FFFFFFF;

uint32_t Alpha(uint32_t p) { return p >> 24; }

// A sentinel background whose alpha varies from pixel to pixel, so a replacement that touches a
// pixel it should not shows.
void Sentinel(Surface& s)
{
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            // The alpha runs from 40 to 239. At (1, 1) it is 60, which gives the pixel 0x3C1E140F.
            const uint32_t a = uint32_t(40 + (x * 7 + y * 13) % 200);
            s.At(x, y) = (a << 24) | ((a / 2) << 16) | ((a / 3) << 8) | (a / 4); // premultiplied
        }
}

// Each test starts with pinned fonts and the replacements installed. Some tests remove the
// replacements themselves, so the removal in TearDown has to tolerate a second call.
class AlphaDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        gditest::PinFonts();
        InstallApiHooks();
    }
    void TearDown() override { RemoveApiHooks(); }
};

// Product of two 8-bit values scaled back to 0..255 and rounded to the nearest: Mul(0xC0, 128) is
// 24703 / 255 = 96.
uint32_t Mul(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }
} // namespace

TEST_F(AlphaDraw, PlainTargetsKeepThePlainPixels)
{
    // The same calls with and without the replacements installed, on a DC that is no alpha target.
    HFONT font = gditest::MakeFont(u"Test Sans", -14);
    // The scene mixes fills, shapes, lines, pixels, text and a blit, and uses colours with alpha
    // bytes and DT_SHADOWGLOW, so a replacement that treats a plain DC as an alpha target shows up
    // as a pixel difference.
    auto scene = [&](HDC dc) {
        SelectObject(dc, font);
        SetTextColor(dc, kBlue128);
        SetBkColor(dc, 0x8000FF00);
        RECT r{2, 2, 60, 20};
        HBRUSH b = CreateSolidBrush(kBlue128);
        FillRect(dc, &r, b);
        FrameRect(dc, &r, b);
        DeleteObject(b);
        RECT w{70, 2, 90, 12};
        FillRect(dc, &w, HBRUSH(GetStockObject(WHITE_BRUSH)));
        Rectangle(dc, 4, 24, 40, 44);
        Ellipse(dc, 44, 24, 80, 44);
        RoundRect(dc, 84, 24, 110, 44, 6, 6);
        MoveToEx(dc, 0, 50, nullptr);
        LineTo(dc, 110, 58);
        POINT pts[] = {{0, 60}, {50, 70}, {110, 62}};
        Polyline(dc, pts, 3);
        SetPixel(dc, 5, 5, 0x123456);
        TextOutW(dc, 4, 72, u"Plain", 5);
        RECT tr{4, 90, 110, 110};
        DrawTextW(dc, u"Glow", -1, &tr, DT_SINGLELINE | DT_CENTER | DT_SHADOWGLOW);
        ExtTextOutW(dc, 60, 72, ETO_OPAQUE | DT_SHADOWGLOW, &w, u"x", 1, nullptr);
        BitBlt(dc, 90, 2, 10, 10, nullptr, 0, 0, BLACKNESS);
    };
    // Neither surface is passed to MakeDC32, so both DCs stay plain targets. Both start from the
    // same sentinel pattern, which makes the pixels directly comparable.
    Surface hooked(112, 112), plain(112, 112);
    Sentinel(hooked);
    Sentinel(plain);
    scene(hooked.dc);
    // From here on the calls go to the system routines, so the second surface is the reference.
    // Drawing both scenes before this line would compare the replacements with themselves.
    RemoveApiHooks();
    scene(plain.dc);
    for (int y = 0; y < 112; ++y)
        for (int x = 0; x < 112; ++x) ASSERT_EQ(hooked.Px(x, y), plain.Px(x, y)) << x << "," << y;
    DeleteObject(font);
}

TEST_F(AlphaDraw, TextAlphaIsCoverageTimesTextAlpha)
{
    HFONT font = gditest::MakeFont(u"Test Sans", -16);
    // The glyph coverage, one value per pixel in rows of 80, serves as the reference for the same
    // text at the same position.
    const auto cov = CoverageOf(80, 30, font, [](HDC dc) { TextOutW(dc, 4, 4, u"Alpha", 5); });
    for (const COLORREF color : {COLORREF(0x003060C0), COLORREF(0x803060C0)}) {
        Surface s(80, 30, 0);
        MakeDC32(s.dc, &s);
        SelectObject(s.dc, font);
        SetBkMode(s.dc, TRANSPARENT);
        SetTextColor(s.dc, color);
        EXPECT_TRUE(TextOutW(s.dc, 4, 4, u"Alpha", 5));
        // An alpha byte of 0 in a text colour means opaque: 0x003060C0 is drawn at 255 and
        // 0x803060C0 at 128.
        const uint32_t ta = color >> 24 ? color >> 24 : 255;
        int covered = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x) {
                // The surface starts fully transparent, so the pixel is the text alone: alpha is
                // coverage times text alpha, and each channel is premultiplied by it. COLORREF
                // keeps red in its low byte, hence 0xC0 is expected in bits 16 to 23.
                const uint32_t a = Mul(cov[size_t(y) * 80 + x], ta), p = s.Px(x, y);
                ASSERT_EQ(Alpha(p), a) << x << "," << y;
                ASSERT_EQ((p >> 16) & 0xFF, Mul(0xC0, a));
                ASSERT_EQ((p >> 8) & 0xFF, Mul(0x60, a));
                ASSERT_EQ(p & 0xFF, Mul(0x30, a));
                covered += a > 0;
            }
        // Guards against a vacuous pass, since an empty picture would match an empty coverage
        // plane.
        EXPECT_GT(covered, 40);
        // The DC's colours and mode are as they were.
        EXPECT_EQ(GetTextColor(s.dc), color);
        EXPECT_EQ(GetBkMode(s.dc), TRANSPARENT);
    }
    DeleteObject(font);
}

TEST_F(AlphaDraw, OpaqueTextOnAnOpaqueBufferStaysOpaque)
{
    HFONT font = gditest::MakeFont(u"Test Sans", -14);
    Surface s(90, 30, 0xFF204060);
    MakeDC32(s.dc, &s);
    SelectObject(s.dc, font);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, 0xFFFFFF);
    RECT r{0, 0, 90, 30};
    DrawTextW(s.dc, u"Opaque", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    int white = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 90; ++x) {
            // Antialiased edges have partial coverage, but blending over alpha 255 must give 255
            // again at every pixel.
            ASSERT_EQ(Alpha(s.Px(x, y)), 255u);
            // Pure white appears where a glyph covers the pixel fully; the count proves that the
            // text was drawn at all.
            white += s.Px(x, y) == 0xFFFFFFFF;
        }
    EXPECT_GT(white, 10);
    DeleteObject(font);
}

TEST_F(AlphaDraw, BackgroundCellsTakeTheBackgroundAlpha)
{
    HFONT font = gditest::MakeFont(u"Test Sans", -14);
    struct Case {
        // A background alpha byte of 0 means opaque, as it does for text colours; 0x80 gives 128.
        COLORREF bk;
        uint32_t alpha;
    } cases[] = {{0x000000FF, 255}, {0x800000FF, 128}};
    for (const Case& c : cases) {
        Surface s(60, 30, 0);
        MakeDC32(s.dc, &s);
        SelectObject(s.dc, font);
        SetBkMode(s.dc, OPAQUE);
        SetBkColor(s.dc, c.bk);
        SetTextColor(s.dc, kNone); // no text colour: only the background
        TextOutW(s.dc, 5, 5, u"Cell", 4);
        // The text starts at (5, 5), so (6, 6) lies within its background cell while (1, 1) lies
        // outside. For 0x800000FF the expected red is Mul(0xFF, 128) = 128.
        const uint32_t p = s.Px(6, 6);
        EXPECT_EQ(Alpha(p), c.alpha);
        EXPECT_EQ((p >> 16) & 0xFF, Mul(0xFF, c.alpha));
        EXPECT_EQ(s.Px(1, 1), 0u);
        // Whatever mode the replacement uses while drawing, the caller's OPAQUE mode must be back
        // afterwards.
        EXPECT_EQ(GetBkMode(s.dc), OPAQUE);
    }
    // A background of clNone draws nothing behind the text.
    Surface s(60, 30, 0);
    MakeDC32(s.dc, &s);
    SelectObject(s.dc, font);
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, kNone);
    SetTextColor(s.dc, kNone);
    TextOutW(s.dc, 5, 5, u"Cell", 4);
    EXPECT_EQ(s.CountDiffering(0), 0);
    EXPECT_EQ(GetBkMode(s.dc), OPAQUE);
    DeleteObject(font);
}

TEST_F(AlphaDraw, GlowDarkensAroundTheGlyphs)
{
    HFONT font = gditest::MakeFont(u"Test Sans", -18);
    // Draws the same centred white text with optional extra format flags and returns DrawTextW's
    // result, so that the two pictures differ only by the glow.
    auto draw = [&](Surface& s, UINT extra) {
        MakeDC32(s.dc, &s);
        SelectObject(s.dc, font);
        SetBkMode(s.dc, TRANSPARENT);
        SetTextColor(s.dc, 0x00FFFFFF);
        RECT r{0, 0, 100, 40};
        return DrawTextW(s.dc, u"Glow", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER | extra);
    };
    Surface plain(100, 40, 0), glow(100, 40, 0);
    // The glow must not alter the returned text height, which callers may use for layout.
    EXPECT_EQ(draw(plain, 0), draw(glow, DT_SHADOWGLOW));
    int halo = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint32_t p = plain.Px(x, y), g = glow.Px(x, y);
            // The glow may add alpha but never take any away from the text.
            ASSERT_GE(Alpha(g), Alpha(p)) << x << "," << y;
            // Pixels that only the glow picture covers form the halo; counting them shows that the
            // effect really ran.
            if (Alpha(p) == 0 && Alpha(g) > 0) {
                ++halo;
                ASSERT_EQ(g & 0xFFFFFF, 0u); // the glow is black
            }
        }
    EXPECT_GT(halo, 50);
    // The glow lies below and right of the text: the row under the glyphs has it, the far corner not.
    EXPECT_EQ(glow.Px(0, 0), 0u);
    DeleteObject(font);
}

TEST_F(AlphaDraw, Fills)
{
    Surface s(20, 10, 0x40404040);
    MakeDC32(s.dc, &s);
    RECT r{0, 0, 5, 5};
    HBRUSH blue = CreateSolidBrush(kBlue128), none = CreateSolidBrush(kNone), red = CreateSolidBrush(0x0000FF);
    // This result is TRUE from the replacement's handling of a null brush, and the step also
    // clears the area on which the next fill is blended.
    EXPECT_EQ(FillRect(s.dc, &r, HBRUSH(GetStockObject(NULL_BRUSH))), TRUE);
    EXPECT_EQ(s.Px(2, 2), 0u); // a null brush makes the area transparent
    EXPECT_EQ(FillRect(s.dc, &r, blue), 1);
    EXPECT_EQ(s.Px(2, 2), 0x80000080u); // blue at 128 over transparent: premultiplied B = 128
    RECT r2{5, 0, 10, 5};
    // A fill without colour still reports success, but the pixels keep their old value.
    EXPECT_EQ(FillRect(s.dc, &r2, none), 1);
    EXPECT_EQ(s.Px(7, 2), 0x40404040u);
    // The brush colour 0x0000FF has no alpha byte and therefore fills opaquely.
    EXPECT_EQ(FillRect(s.dc, &r2, red), 1);
    EXPECT_EQ(s.Px(7, 2), 0xFFFF0000u);
    RECT r3{10, 0, 15, 5};
    FillRect(s.dc, &r3, HBRUSH(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(s.Px(12, 2), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(17, 2), 0x40404040u);
    // Win32 also accepts a system colour index plus one in place of a brush handle. Only the alpha
    // is checked, because the window colour depends on the system.
    EXPECT_EQ(FillRect(s.dc, &r3, HBRUSH(reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)))), 1);
    EXPECT_EQ(Alpha(s.Px(12, 2)), 255u);
    // FillRectAlpha on any DC, with a skin colour in place of the brush's.
    Surface plain(4, 4, 0);
    const vcl::TColor c = vcl::TColor(0x800000FF);
    RECT all{0, 0, 4, 4};
    // The surface is not marked as an alpha target, yet the colour's alpha is applied: red at 128
    // over transparent gives 0x80800000.
    EXPECT_EQ(FillRectAlpha(plain.dc, all, nullptr, &c), 1);
    EXPECT_EQ(plain.Px(1, 1), 0x80800000u);
    // With neither a brush nor a colour there is nothing to fill with, and the result is 0.
    EXPECT_EQ(FillRectAlpha(plain.dc, all, nullptr, nullptr), 0);
    DeleteObject(blue);
    DeleteObject(none);
    DeleteObject(red);
}

TEST_F(AlphaDraw, BlitsAndPixels)
{
    Surface target(8, 8, 0x40404040), plain(8, 8, 0x40404040);
    MakeDC32(target.dc, &target);
    // The alpha target ends up opaque black, while the same call on the plain surface below writes
    // zeros, alpha included.
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, 4, 4, nullptr, 0, 0, BLACKNESS));
    EXPECT_EQ(target.Px(1, 1), 0xFF000000u);
    EXPECT_EQ(target.Px(5, 5), 0x40404040u);
    EXPECT_TRUE(BitBlt(plain.dc, 0, 0, 4, 4, nullptr, 0, 0, BLACKNESS));
    EXPECT_EQ(plain.Px(1, 1), 0u);

    // A copy from a 24-bit source ends opaque; from a 32-bit DIB it keeps the source's alpha.
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = -4;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP rgb = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Four 24-bit pixels take 12 bytes, already a multiple of four, so the rows have no padding
    // and the four rows are 4 * 12 bytes.
    std::fill_n(static_cast<uint8_t*>(bits), 4 * 12, 0x11);
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, rgb);
    EXPECT_TRUE(BitBlt(target.dc, 4, 4, 4, 4, src, 0, 0, SRCCOPY));
    EXPECT_EQ(target.Px(5, 5), 0xFF111111u);
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(rgb);
    Surface alpha(4, 4, 0x20202020);
    EXPECT_TRUE(BitBlt(target.dc, 4, 4, 4, 4, alpha.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(target.Px(5, 5), 0x20202020u);
    // The source has one uniform value, so shrinking 4 x 4 to 2 x 2 must return it exactly, alpha
    // included.
    EXPECT_TRUE(StretchBlt(target.dc, 0, 4, 2, 2, alpha.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(target.Px(1, 5), 0x20202020u);

    EXPECT_EQ(SetPixel(target.dc, 6, 1, 0x0000FF), 0x0000FFu);
    EXPECT_EQ(target.Px(6, 1), 0xFFFF0000u);
    // x = 60 lies outside the 8 x 8 surface, so the call must report failure just as the system
    // routine does.
    EXPECT_EQ(SetPixel(target.dc, 60, 1, 0x0000FF), CLR_INVALID);

    // Pixel (0, 0) is still the opaque black left by the BLACKNESS blit. Passing false turns its
    // alpha into the complement, 0; the call with true starts from that 0 and must end at 255.
    RepairAlpha(target.dc, 0, 0, 2, 2, false);
    EXPECT_EQ(target.Px(0, 0), 0x00000000u); // 255 - 255
    RepairAlpha(target.dc, 0, 0, 2, 2, true);
    EXPECT_EQ(target.Px(0, 0), 0xFF000000u);
}

TEST_F(AlphaDraw, ShapesAndLines)
{
    Surface s(40, 40, 0);
    MakeDC32(s.dc, &s);
    HPEN red = CreatePen(PS_SOLID, 1, 0x0000FF), translucent = CreatePen(PS_SOLID, 1, kBlue128), none = CreatePen(PS_SOLID, 1, kNone);
    HBRUSH half = CreateSolidBrush(0x8000FF00);
    // The original objects are kept so that they can be selected again before the test's own pens
    // and brushes are deleted.
    HGDIOBJ oldPen = SelectObject(s.dc, red), oldBrush = SelectObject(s.dc, half);
    EXPECT_TRUE(Rectangle(s.dc, 0, 0, 10, 10));
    EXPECT_EQ(s.Px(0, 5), 0xFFFF0000u); // outline at the pen's alpha
    EXPECT_EQ(s.Px(5, 5), 0x80008000u); // fill at the brush's
    // R2_NOP leaves the destination alone, so the ellipse must add nothing.
    SetROP2(s.dc, R2_NOP);
    EXPECT_TRUE(Ellipse(s.dc, 10, 0, 20, 10));
    // Only the 10 x 10 rectangle is there: 64 inner pixels and 100 - 64 = 36 on the outline.
    EXPECT_EQ(s.CountDiffering(0), 36 + 64);
    SetROP2(s.dc, R2_COPYPEN);

    // No pen and a colourless brush punch transparent pixels.
    Surface o(10, 10, 0xFF808080);
    MakeDC32(o.dc, &o);
    HBRUSH nb = CreateSolidBrush(kNone);
    SelectObject(o.dc, GetStockObject(NULL_PEN));
    HGDIOBJ ob = SelectObject(o.dc, nb);
    EXPECT_TRUE(Rectangle(o.dc, 2, 2, 8, 8));
    EXPECT_EQ(o.Px(4, 4), 0u);
    EXPECT_EQ(o.Px(0, 0), 0xFF808080u);
    // The brush leaves the DC first, because a selected GDI object must not be deleted.
    SelectObject(o.dc, ob);
    DeleteObject(nb);

    SelectObject(s.dc, translucent);
    MoveToEx(s.dc, 0, 20, nullptr);
    EXPECT_TRUE(LineTo(s.dc, 30, 20));
    POINT pos;
    // A replaced LineTo still has to move the current position to the end point, as the system
    // routine does, or chained lines would start in the wrong place.
    GetCurrentPositionEx(s.dc, &pos);
    EXPECT_EQ(pos.x, 30);
    EXPECT_EQ(s.Px(10, 20), 0x80000080u);
    // clNone lines and frames draw nothing.
    SelectObject(s.dc, none);
    // Baseline for the colourless calls below, which must report success without changing the
    // count.
    const int before = s.CountDiffering(0);
    MoveToEx(s.dc, 0, 30, nullptr);
    EXPECT_TRUE(LineTo(s.dc, 30, 30));
    // The position moves on even though no line was drawn.
    GetCurrentPositionEx(s.dc, &pos);
    EXPECT_EQ(pos.x, 30);
    POINT pts[] = {{0, 35}, {30, 35}};
    EXPECT_TRUE(Polyline(s.dc, pts, 2));
    HBRUSH nb2 = CreateSolidBrush(kNone);
    RECT fr{20, 0, 30, 10};
    EXPECT_EQ(FrameRect(s.dc, &fr, nb2), 1);
    EXPECT_EQ(s.CountDiffering(0), before);
    // Another mix mode: whatever changed is opaque.
    SelectObject(s.dc, red);
    // Red XORed onto empty pixels gives red. Such a mix has no meaningful alpha of its own, so the
    // changed pixel is expected at 255.
    SetROP2(s.dc, R2_XORPEN);
    MoveToEx(s.dc, 0, 38, nullptr);
    LineTo(s.dc, 30, 38);
    EXPECT_EQ(s.Px(5, 38), 0xFFFF0000u);
    SelectObject(s.dc, oldPen);
    SelectObject(s.dc, oldBrush);
    for (HGDIOBJ o2 : {HGDIOBJ(red), HGDIOBJ(translucent), HGDIOBJ(none), HGDIOBJ(half), HGDIOBJ(nb2)}) DeleteObject(o2);
}

TEST_F(AlphaDraw, TargetsAndInstallation)
{
    Surface s(2, 2);
    int a = 0, b = 0;
    EXPECT_FALSE(IsAlpha32Target(s.dc));
    EXPECT_TRUE(IsDib32Dc(s.dc));
    // Marking the DC again for b does not take it over from a; the mark goes away only when a, its
    // owner, removes it.
    MakeDC32(s.dc, &a);
    MakeDC32(s.dc, &b);
    RemoveDC32(s.dc, &b); // not the owner: stays
    EXPECT_TRUE(IsAlpha32Target(s.dc));
    RemoveDC32(s.dc, &a);
    EXPECT_FALSE(IsAlpha32Target(s.dc));

    // A picture's DC counts when its picture says it keeps alpha.
    SetDcMark(s.dc, DcMark::Picture, &a);
    SetPictureAlphaTest([](void* owner) { return *static_cast<int*>(owner) == 1; });
    EXPECT_FALSE(IsAlpha32Target(s.dc));
    a = 1;
    EXPECT_TRUE(IsAlpha32Target(s.dc));
    // The callback is global state and is cleared so that it does not reach other tests.
    SetPictureAlphaTest(nullptr);
    SetDcMark(s.dc, DcMark::Picture, nullptr);

    // A DC made after another was deleted starts unmarked.
    HDC dc = CreateCompatibleDC(nullptr);
    MakeDC32(dc, nullptr);
    // The system may hand out the same handle value again, so the mark has to disappear with the
    // DC; otherwise the new one would inherit it.
    DeleteDC(dc);
    HDC again = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(IsAlpha32Target(again));
    DeleteDC(again);

    DebugDrawDCToScreen(nullptr, 0, 0); // what the start-up does: nothing
    DebugDrawDCToScreen(s.dc, 0, 0);

    // SetUp has already installed the replacements. If a second installation saved them as the
    // originals, the single RemoveApiHooks() below could not bring the system routines back.
    InstallApiHooks(); // twice: nothing more
    // The address of the entry is kept, not its content, so the same pointer shows the replacement
    // now and the system routine after removal.
    void** slot = FindApiEntry("gdi32.dll", "BitBlt");
    EXPECT_NE(*slot, reinterpret_cast<void*>(&sys::BitBlt));
    RemoveApiHooks();
    EXPECT_EQ(*slot, reinterpret_cast<void*>(&sys::BitBlt));
    EXPECT_EQ(*FindApiEntry("user32.dll", "DrawTextW"), reinterpret_cast<void*>(&sys::DrawTextW));
    EXPECT_FALSE(ApiHooksInstalled());
}

TEST_F(AlphaDraw, GradientsKeepAlpha)
{
    InitSkinColors();
    Surface s(20, 6, 0);
    MakeDC32(s.dc, &s);
    vcl::TCanvas canvas;
    // The canvas only borrows the surface's DC; it is detached with SetHandle(nullptr) before the
    // surface goes away.
    canvas.SetHandle(s.dc);
    // clDefault takes the other colour: a solid opaque fill.
    FillGradientAlpha(&canvas, RECT{0, 0, 4, 2}, vcl::clDefault, vcl::clRed, true);
    EXPECT_EQ(s.Px(1, 1), 0xFFFF0000u);
    // One row of a vertical gradient between translucent colours has the start alpha.
    FillGradientAlpha(&canvas, RECT{4, 0, 8, 1}, vcl::TColor(0x400000FF), vcl::TColor(0xC0FF0000), false);
    // With a height of 1 the ramp has no length and returns the start alpha 0x40. Red 0xFF
    // premultiplied by it is 0x40, hence 0x40400000.
    EXPECT_EQ(Alpha(s.Px(5, 0)), 0x40u);
    EXPECT_EQ(s.Px(5, 0), 0x40400000u);
    // A horizontal ramp runs from the start alpha to the end alpha.
    FillGradientAlpha(&canvas, RECT{0, 2, 11, 3}, vcl::TColor(0x20FFFFFF), vcl::TColor(0xA0FFFFFF), true);
    EXPECT_EQ(Alpha(s.Px(0, 2)), 0x20u);
    // The rectangle is 11 pixels wide, so the ramp has 10 steps, and pixel 5 gets 0x20 + 0x80 * 5
    // / 10 = 0x60.
    EXPECT_EQ(Alpha(s.Px(5, 2)), 0x20u + (0xA0u - 0x20u) * 5 / 10);
    EXPECT_EQ(Alpha(s.Px(10, 2)), 0xA0u);
    // Two opaque colours on an alpha target end opaque; both transparent draw nothing.
    FillGradientAlpha(&canvas, RECT{0, 3, 10, 4}, vcl::clBlack, vcl::clWhite, true);
    EXPECT_EQ(Alpha(s.Px(4, 3)), 255u);
    FillGradientAlpha(&canvas, RECT{0, 4, 10, 6}, vcl::clNone, vcl::clNone, true);
    EXPECT_EQ(s.Px(4, 5), 0u);
    // A translucent solid colour is blended premultiplied.
    FillGradientAlpha(&canvas, RECT{12, 0, 14, 2}, vcl::TColor(0x80FF0000), vcl::TColor(0x80FF0000), true);
    EXPECT_EQ(s.Px(12, 1), 0x80000080u);
    canvas.SetHandle(nullptr);
    // Through a clip, a translucent gradient shows there what the whole one shows.
    for (bool horizontal : {true, false}) {
        // Both surfaces get the same gradient, one of them through a clip. This catches a gradient
        // that is fitted to the visible part instead of the whole rectangle, in either direction.
        Surface whole(40, 8, 0), part(40, 8, 0);
        MakeDC32(whole.dc, &whole);
        MakeDC32(part.dc, &part);
        IntersectClipRect(part.dc, 10, 2, 25, 6);
        vcl::TCanvas wc, pc;
        wc.SetHandle(whole.dc);
        pc.SetHandle(part.dc);
        FillGradientAlpha(&wc, RECT{1, 1, 39, 7}, vcl::TColor(0x300000FF), vcl::TColor(0xC000FF00), horizontal);
        FillGradientAlpha(&pc, RECT{1, 1, 39, 7}, vcl::TColor(0x300000FF), vcl::TColor(0xC000FF00), horizontal);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 10 && x < 25 && y >= 2 && y < 6;
                // Inside the clip the pixels must match exactly; outside it they keep the zero
                // they started with.
                EXPECT_EQ(part.Px(x, y), inside ? whole.Px(x, y) : 0u) << x << "," << y;
            }
        wc.SetHandle(nullptr);
        pc.SetHandle(nullptr);
    }
    DoneSkinColors();
}

TEST_F(AlphaDraw, TextEntryPoints)
{
    HFONT font = gditest::MakeFont(u"Test Sans", -14);
    Surface s(120, 60, 0);
    MakeDC32(s.dc, &s);
    SelectObject(s.dc, font);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, 0x000000FF);
    // TA_UPDATECP: drawn at the current position, which moves on by the text's width.
    SetTextAlign(s.dc, TA_UPDATECP);
    // Sets the point at which the text must appear; the 0, 0 passed to TextOutW is ignored under
    // TA_UPDATECP.
    MoveToEx(s.dc, 10, 5, nullptr);
    SIZE ext;
    GetTextExtentPoint32W(s.dc, u"Move", 4, &ext);
    EXPECT_TRUE(TextOutW(s.dc, 0, 0, u"Move", 4));
    POINT pos;
    GetCurrentPositionEx(s.dc, &pos);
    EXPECT_EQ(pos.x, 10 + ext.cx);
    int drawn = 0;
    // Counts covered pixels within the text's measured box, which proves that the text landed at
    // the current position and not at the origin.
    for (int y = 5; y < 5 + ext.cy; ++y)
        for (int x = 10; x < 10 + ext.cx; ++x) drawn += Alpha(s.Px(x, y)) > 0;
    EXPECT_GT(drawn, 20);
    EXPECT_EQ(s.Px(5, 10), 0u);
    // The later calls pass their own coordinates, which count only with this alignment.
    SetTextAlign(s.dc, TA_LEFT | TA_TOP);

    // ExtTextOut's opaque rectangle without text is a fill that keeps alpha.
    SetBkColor(s.dc, 0x00FF0000);
    RECT r{0, 30, 20, 40};
    EXPECT_TRUE(ExtTextOutW(s.dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr));
    // The background colour has no alpha byte, so the blue fill is opaque: 0xFF0000FF.
    EXPECT_EQ(s.Px(10, 35), 0xFF0000FFu);

    // DrawTextEx with an ellipsis writes the shortened text back and keeps alpha.
    char16_t text[] = u"A long line that does not fit";
    RECT box{30, 30, 90, 50};
    // The text lives in a writable array because DT_MODIFYSTRING writes into it, and the length
    // leaves out the terminating zero.
    EXPECT_GT(DrawTextExW(s.dc, text, int(std::size(text)) - 1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_SHADOWGLOW, nullptr), 0);
    EXPECT_NE(std::u16string(text).find(u"..."), std::u16string::npos);
    drawn = 0;
    for (int y = 30; y < 50; ++y)
        for (int x = 30; x < 90; ++x) drawn += Alpha(s.Px(x, y)) > 0;
    EXPECT_GT(drawn, 50);
    // The box ends at x = 90, so x = 110 is far enough away that a glow kept to its surroundings
    // cannot reach it.
    for (int y = 30; y < 60; ++y) EXPECT_EQ(s.Px(110, y), 0u); // nothing past the box's glow
    // Measuring draws nothing.
    const int before = s.CountDiffering(0);
    RECT calc{0, 0, 100, 0};
    // DT_CALCRECT only updates the rectangle, and the glow flag must not make it draw. The bottom
    // starts at 0, so a positive value shows that the measuring took place.
    DrawTextW(s.dc, u"Measure", -1, &calc, DT_CALCRECT | DT_SHADOWGLOW);
    EXPECT_EQ(s.CountDiffering(0), before);
    EXPECT_GT(calc.bottom, 0);
    DeleteObject(font);
}

TEST_F(AlphaDraw, SingleRedirectionsOnTheEntryTable)
{
    // Static, because the replacement has to be a plain function pointer and a lambda that
    // captures cannot convert to one.
    static int calls = 0;
    BOOL (*replacement)(HDC, int, int) = [](HDC, int, int) -> BOOL {
        ++calls;
        return TRUE;
    };
    void* saved = nullptr;
    // The second name matches no entry. It must be skipped and left out of the count, which is why
    // two names give a result of 1.
    const char* names[] = {"LineTo", "NoSuchRoutine"};
    void** olds[] = {&saved, nullptr};
    void* news[] = {reinterpret_cast<void*>(replacement), reinterpret_cast<void*>(replacement)};
    // The module name is matched without regard to case: upper case here, lower case when
    // restoring. The saved pointer is whatever the entry held before, so the fixture's own
    // replacement comes back afterwards.
    EXPECT_EQ(PatchImportTable(0, "GDI32.DLL", 2, names, olds, news), 1);
    Surface s(4, 4);
    LineTo(s.dc, 2, 2);
    EXPECT_EQ(calls, 1);
    void* back[] = {saved, nullptr};
    // Passing null for the old pointers is allowed when the caller does not want them. The null in
    // back belongs to the unknown name and is not written anywhere.
    EXPECT_EQ(PatchImportTable(0, "gdi32.dll", 2, names, nullptr, back), 1);
    LineTo(s.dc, 3, 3);
    // The count stays at 1, so this line no longer went through the test's function.
    EXPECT_EQ(calls, 1);
}

TEST_F(AlphaDraw, GlowKeepsToAClipThatIsNoRectangle)
{
    HFONT font = gditest::MakeFont(u"Test Sans", -18);
    Surface s(100, 40, 0);
    MakeDC32(s.dc, &s);
    SelectObject(s.dc, font);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, 0x00FFFFFF);
    // The clip leaves out a band through the middle of the text.
    ExcludeClipRect(s.dc, 0, 18, 100, 22);
    RECT r{0, 0, 100, 40};
    DrawTextW(s.dc, u"Glow", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_SHADOWGLOW);
    int outside = 0, inside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) (y >= 18 && y < 22 ? outside : inside) += s.Px(x, y) != 0;
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 100);
    DeleteObject(font);
}
