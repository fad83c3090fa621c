// A picture's canvas is an alpha target while the picture keeps alpha: its DC carries the
// picture's mark, its font is the canvas font, and text drawn on it keeps alpha (with and
// without the glow), while the same calls on a plain target give the plain pixels.
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/alphadraw/tests/CoverageProbe.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"

#include <gtest/gtest.h>


using namespace qv;

namespace {

uint32_t Mul(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }

uint32_t Pixel(TPngImage& png, int x, int y) { return reinterpret_cast<const uint32_t*>(png.GetScanline(y))[x]; }

TPngImagePtr Picture(int w, int h, uint32_t fill)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, w, h, false, true);
    png->FillRect(win::RECT{0, 0, w, h}, fill);
    png->AlphaMode = TPngAlphaMode::pamPremultiplied;
    return png;
}

// The canvas with the test font, its handle made and the font selected.
TPngImageCanvas* TextCanvas(TPngImage& png, bool antialiased)
{
    TPngImageCanvas* canvas = PngCanvas(png);
    canvas->FontEx()->SetName(u"Test Sans");
    canvas->FontEx()->SetHeight(-16);
    canvas->FontEx()->SetColor(vcl::TColor(0x003060C0));
    canvas->FontEx()->SetAntialiased(antialiased);
    canvas->Brush()->SetStyle(vcl::bsClear);
    canvas->RequiredState(vcl::TCanvasState{vcl::csHandleValid, vcl::csFontValid, vcl::csBrushValid});
    return canvas;
}

class PictureCanvasText : public ::testing::Test {
protected:
    void SetUp() override
    {
        gditest::PinFonts();
        InstallApiHooks();
    }
    void TearDown() override { RemoveApiHooks(); }
};

} // namespace

TEST(PictureCanvas, DcCarriesThePictureAndIsAnAlphaTargetWhileThePictureKeepsAlpha)
{
    TPngImagePtr png = Picture(8, 6, 0);
    win::HDC dc = PngCanvas(*png)->Handle();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(win::GetDcMark(dc, win::DcMark::Picture), png->Header());
    EXPECT_TRUE(IsAlpha32Target(dc));
    png->AlphaMode = TPngAlphaMode::pamIgnore; // alpha not kept: a plain DIB DC
    EXPECT_FALSE(IsAlpha32Target(dc));
    EXPECT_TRUE(IsDib32Dc(dc));
    png->AlphaMode = TPngAlphaMode::pamUnknown;
    EXPECT_TRUE(IsAlpha32Target(dc));

    // A new DC after a resize is marked again; a paint buffer registered through the picture class.
    png->Resize(10, 6);
    win::HDC again = PngCanvas(*png)->Handle();
    EXPECT_EQ(win::GetDcMark(again, win::DcMark::Picture), png->Header());
    EXPECT_TRUE(IsAlpha32Target(again));
    gditest::Surface buffer(4, 4, 0);
    EXPECT_FALSE(IsAlpha32Target(buffer.dc));
    TPngImage::MakeDC32(buffer.dc, &buffer);
    EXPECT_TRUE(IsAlpha32Target(buffer.dc));
    TPngImage::RemoveDC32(buffer.dc, &buffer);
    EXPECT_FALSE(IsAlpha32Target(buffer.dc));
}

TEST(PictureCanvas, FontIsACanvasFont)
{
    gditest::PinFonts();
    TPngImagePtr png = Picture(4, 4, 0);
    TPngImageCanvas* canvas = PngCanvas(*png);
    TCanvasFont* font = canvas->FontEx();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(static_cast<vcl::TFont*>(font), canvas->Font());
    // Anti-aliasing holds for the handles the canvas selects.
    font->SetAntialiased(true);
    font->SetName(u"Test Sans");
    canvas->RequiredState(vcl::TCanvasState{vcl::csHandleValid, vcl::csFontValid});
    win::LOGFONTW lf;
    ASSERT_EQ(win::GetObjectW(win::GetCurrentObject(canvas->Handle(), win::OBJ_FONT), sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfQuality, win::ANTIALIASED_QUALITY);
    // Writing FontEx assigns: the shadow/glow switch comes along, the object stays the canvas's.
    TCanvasFont other;
    other.ShadowGlow()->SetEnabled(true);
    other.SetSize(20);
    canvas->SetFontEx(&other);
    EXPECT_EQ(canvas->FontEx(), font);
    EXPECT_TRUE(font->ShadowGlow()->Enabled());
    EXPECT_EQ(font->Size(), 20);
    EXPECT_EQ(rtl::GetObjectProp(canvas, u"FontEx"), static_cast<rtl::TObject*>(font)); // published
}

TEST_F(PictureCanvasText, TextKeepsCoverageAlphaWithAndWithoutGlow)
{
    constexpr int W = 90, H = 34;
    for (const bool antialiased : {false, true}) {
        SCOPED_TRACE(antialiased ? "anti-aliased" : "default quality");
        // Without glow: each pixel's alpha is the glyph coverage (times the text alpha), colour premultiplied.
        TPngImagePtr png = Picture(W, H, 0);
        TPngImageCanvas* canvas = TextCanvas(*png, antialiased);
        const auto cov = alphatest::CoverageOf(W, H, canvas->FontEx()->Handle(), [](win::HDC dc) { win::TextOutW(dc, 4, 6, u"Alpha", 5); });
        canvas->TextOut(4, 6, u"Alpha");
        int covered = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t a = cov[size_t(y) * W + x], p = Pixel(*png, x, y);
                ASSERT_EQ(p >> 24, a) << x << "," << y;
                ASSERT_EQ((p >> 16) & 0xFF, Mul(0xC0, a)) << x << "," << y;
                ASSERT_EQ((p >> 8) & 0xFF, Mul(0x60, a)) << x << "," << y;
                ASSERT_EQ(p & 0xFF, Mul(0x30, a)) << x << "," << y;
                covered += a > 0;
            }
        EXPECT_GT(covered, 40);
        EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamPremultiplied);

        // A translucent text colour scales the coverage by its alpha.
        TPngImagePtr half = Picture(W, H, 0);
        win::HDC dc = TextCanvas(*half, antialiased)->Handle();
        win::SetTextColor(dc, 0x803060C0);
        win::TextOutW(dc, 4, 6, u"Alpha", 5);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(Pixel(*half, x, y) >> 24, Mul(cov[size_t(y) * W + x], 0x80)) << x << "," << y;

        // With glow (the canvas's text flags and DrawText's format): the text as before where it is
        // opaque, and a black halo where the plain text left the picture transparent.
        for (const bool drawText : {false, true}) {
            TPngImagePtr glow = Picture(W, H, 0);
            TPngImageCanvas* gc = TextCanvas(*glow, antialiased);
            TPngImagePtr plain = Picture(W, H, 0);
            TPngImageCanvas* pc = TextCanvas(*plain, antialiased);
            if (drawText) {
                win::RECT r{0, 0, W, H};
                gc->TextRect(r, u"Glow", win::DT_SINGLELINE | win::DT_VCENTER | win::DT_CENTER | win::DT_SHADOWGLOW);
                r = win::RECT{0, 0, W, H};
                pc->TextRect(r, u"Glow", win::DT_SINGLELINE | win::DT_VCENTER | win::DT_CENTER);
            } else {
                gc->SetTextFlags(int(win::DT_SHADOWGLOW));
                gc->TextOut(4, 6, u"Glow");
                pc->TextOut(4, 6, u"Glow");
            }
            int halo = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t p = Pixel(*plain, x, y), g = Pixel(*glow, x, y);
                    ASSERT_GE(g >> 24, p >> 24) << x << "," << y;
                    if (p >> 24 == 255) { ASSERT_EQ(g, p) << x << "," << y; }
                    if (p == 0 && g != 0) {
                        ++halo;
                        ASSERT_EQ(g & 0xFFFFFF, 0u) << x << "," << y; // the glow is black
                    }
                }
            EXPECT_GT(halo, 50);
        }
    }
}

TEST_F(PictureCanvasText, PlainTargetGetsThePlainPixels)
{
    // A picture that ignores alpha is no alpha target: with and without the replacements the same
    // canvas calls, glow bit included, give the same pixels.
    constexpr int W = 90, H = 50;
    auto scene = [&](TPngImage& png) {
        png.AlphaMode = TPngAlphaMode::pamIgnore;
        TPngImageCanvas* canvas = TextCanvas(png, true);
        canvas->TextOut(4, 4, u"Plain");
        win::RECT r{0, 20, W, H};
        canvas->TextRect(r, u"Glow", win::DT_SINGLELINE | win::DT_CENTER | win::DT_SHADOWGLOW);
        canvas->SetTextFlags(int(win::DT_SHADOWGLOW));
        canvas->TextOut(50, 4, u"x");
    };
    auto background = [](int x, int y) { return uint32_t(40 + (x * 7 + y * 13) % 200) * 0x01010101u; };
    TPngImagePtr hooked = Picture(W, H, 0), plain = Picture(W, H, 0);
    for (TPngImage* p : {hooked.get(), plain.get()})
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) reinterpret_cast<uint32_t*>(p->GetScanline(y))[x] = background(x, y);
    scene(*hooked);
    RemoveApiHooks();
    scene(*plain);
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(Pixel(*hooked, x, y), Pixel(*plain, x, y)) << x << "," << y;
            changed += Pixel(*plain, x, y) != background(x, y);
        }
    EXPECT_GT(changed, 40); // the text was drawn
}
