// A picture among the class library's graphics: assignment from and to TBitmap, a TPicture
// holding a copy, and drawing on a bitmap's canvas.
#include "CommonLib/QvControl/png/PngImage.h"

#include "platform/win/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qv;

namespace {

uint32_t Bgra(const void* row, int x)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(row) + x * 4, 4);
    return v;
}

// 3 x 2 straight-alpha RGBA: opaque red, half-transparent green, clear blue; opaque gray row.
TPngImagePtr SmallRgba()
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, 3, 2);
    png->SetAlphaPreMultiplied(false);
    const uint32_t px[2][3] = {{0xFFFF0000u, 0x8000C000u, 0x000000FFu}, {0xFF808080u, 0xFF101010u, 0xFFF0F0F0u}};
    for (int y = 0; y < 2; ++y) std::memcpy(png->GetScanline(y), px[y], sizeof px[y]);
    return png;
}

TPngImagePtr Reread(TPngImage& png)
{
    const auto bytes = png.SaveToBytes();
    TPngImagePtr back(new TPngImage());
    back->LoadFromBytes(bytes.data(), bytes.size());
    return back;
}

} // namespace

TEST(PngGraphic, AssignFromABitmapTakesItsPixels)
{
    // 32-bit with straight alpha: an RGBA picture with the same bytes.
    vcl::TBitmap b32(2, 1);
    b32.SetPixelFormat(vcl::pf32bit);
    b32.SetAlphaFormat(vcl::afDefined);
    static_cast<uint32_t*>(b32.ScanLine(0))[0] = 0x80102030u;
    static_cast<uint32_t*>(b32.ScanLine(0))[1] = 0xFFA0B0C0u;
    TPngImagePtr png(new TPngImage());
    png->Assign(&b32);
    ASSERT_EQ(png->Header()->ColorType(), 6);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamDefined);
    EXPECT_EQ(Bgra(png->GetScanline(0), 0), 0x80102030u);
    EXPECT_EQ(Bgra(png->GetScanline(0), 1), 0xFFA0B0C0u);
    EXPECT_FALSE(png->Modified());
    TPngImagePtr back = Reread(*png);
    EXPECT_EQ(uint32_t(back->GetPixels(0, 0)) & 0xFFFFFF, 0x302010u); // R | G << 8 | B << 16
    EXPECT_EQ(back->GetAlphaScanline(0)[0], 0x80);

    // Premultiplied 32-bit keeps its state.
    b32.SetAlphaFormat(vcl::afPremultiplied);
    png->Assign(&b32);
    EXPECT_EQ(png->AlphaMode, TPngAlphaMode::pamPremultiplied);

    // A 32-bit bitmap whose alpha is ignored (the default bitmap) is opaque RGB; its transparent
    // colour becomes the tRNS colour.
    vcl::TBitmap dev(2, 2);
    dev.Canvas()->Brush()->SetColor(vcl::clRed);
    dev.Canvas()->FillRect(win::RECT{0, 0, 2, 2});
    dev.Canvas()->SetPixel(1, 0, vcl::clLime);
    dev.SetTransparentColor(vcl::clRed);
    dev.SetTransparent(true);
    png->Assign(&dev);
    ASSERT_EQ(png->Header()->ColorType(), 2);
    EXPECT_EQ(png->TransparencyMode(), TPNGTransparencyMode::ptmBit);
    EXPECT_EQ(png->TransparentColor() & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(uint32_t(png->GetPixels(1, 0)), 0x00FF00u);
    back = Reread(*png);
    EXPECT_EQ(back->TransparentColor() & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(uint32_t(back->GetPixels(0, 1)), 0x0000FFu);

    // 8-bit palette bitmap: a palette picture with its colour table and indices.
    vcl::TBitmap b8(3, 1);
    b8.SetPixelFormat(vcl::pf8bit);
    win::RGBQUAD table[256]{};
    table[5] = win::RGBQUAD{0x11, 0x22, 0x33, 0};
    table[9] = win::RGBQUAD{0xC0, 0xB0, 0xA0, 0};
    win::SetDIBColorTable(b8.Canvas()->Handle(), 0, 256, table);
    auto* idx = static_cast<uint8_t*>(b8.ScanLine(0));
    idx[0] = 5; idx[1] = 9; idx[2] = 5;
    png->Assign(&b8);
    ASSERT_EQ(png->Header()->ColorType(), 3);
    EXPECT_EQ(png->Header()->BitDepth(), 8);
    EXPECT_EQ(uint32_t(png->GetPixels(0, 0)), 0x112233u);
    EXPECT_EQ(uint32_t(png->GetPixels(1, 0)), 0xC0B0A0u);
    back = Reread(*png);
    EXPECT_EQ(uint32_t(back->GetPixels(1, 0)), 0xC0B0A0u);
    EXPECT_EQ(uint32_t(back->GetPixels(2, 0)), 0x112233u);

    // 24-bit: RGB.
    vcl::TBitmap b24(1, 1);
    b24.SetPixelFormat(vcl::pf24bit);
    auto* p = static_cast<uint8_t*>(b24.ScanLine(0));
    p[0] = 1; p[1] = 2; p[2] = 3;
    png->Assign(&b24);
    EXPECT_EQ(png->Header()->ColorType(), 2);
    EXPECT_EQ(uint32_t(png->GetPixels(0, 0)), 0x010203u);

    // An empty bitmap empties the picture.
    vcl::TBitmap none;
    png->Assign(&none);
    EXPECT_TRUE(png->Empty());
}

TEST(PngGraphic, AssigningABitmapFromAPictureGivesThePixelsBack)
{
    // Partial transparency: a 32-bit bitmap with the straight pixels.
    TPngImagePtr png = SmallRgba();
    vcl::TBitmap bmp;
    bmp.Assign(png.get()); // the bitmap asks the picture, which gives its own pixels
    ASSERT_EQ(bmp.Width(), 3);
    ASSERT_EQ(bmp.Height(), 2);
    EXPECT_EQ(bmp.PixelFormat(), vcl::pf32bit);
    EXPECT_EQ(bmp.AlphaFormat(), vcl::afDefined);
    EXPECT_EQ(Bgra(bmp.ScanLine(0), 0), 0xFFFF0000u);
    EXPECT_EQ(Bgra(bmp.ScanLine(0), 1), 0x8000C000u);
    EXPECT_EQ(Bgra(bmp.ScanLine(0), 2), 0x000000FFu);
    EXPECT_EQ(Bgra(bmp.ScanLine(1), 2), 0xFFF0F0F0u);
    // A premultiplied picture gives the same straight pixels (within rounding).
    png->PreMultiplyAlpha();
    png->AssignToBitmap(bmp);
    EXPECT_EQ(Bgra(bmp.ScanLine(0), 0), 0xFFFF0000u);
    EXPECT_NEAR(int(static_cast<uint8_t*>(bmp.ScanLine(0))[5]), 0xC0, 1);
    // And back: the picture made from the bitmap holds the original pixels.
    TPngImagePtr again(new TPngImage());
    again->Assign(&bmp);
    EXPECT_EQ(Bgra(again->GetScanline(1), 1), 0xFF101010u);

    // Palette picture: a 4-bit bitmap with the picture's colour table and indices.
    TPngImagePtr pal(new TPngImage());
    pal->MakeBlank(3, 4, 2, 1);
    pal->Header()->BitmapInfo.bmiColors[3] = win::RGBQUAD{0x30, 0x20, 0x10, 0};
    pal->Header()->BitmapInfo.bmiColors[7] = win::RGBQUAD{0x70, 0x60, 0x50, 0};
    pal->GetScanline(0)[0] = 0x37;
    pal->AssignToBitmap(bmp);
    EXPECT_EQ(bmp.PixelFormat(), vcl::pf4bit);
    EXPECT_EQ(static_cast<uint8_t*>(bmp.ScanLine(0))[0], 0x37);
    win::RGBQUAD table[16]{};
    win::GetDIBColorTable(bmp.Canvas()->Handle(), 0, 16, table);
    EXPECT_EQ(table[7].rgbRed, 0x50);
    EXPECT_EQ(table[3].rgbBlue, 0x30);

    // RGB with a tRNS colour: 24-bit with that transparent colour.
    TPngImagePtr rgb(new TPngImage());
    rgb->MakeBlank(2, 8, 2, 1);
    rgb->SetPixels(0, 0, 0x00FF00);
    rgb->SetPixels(1, 0, 0x123456);
    rgb->Chunks().Add<TChunktRNS>()->SetTransparentColor(0x00FF00);
    rgb->AssignToBitmap(bmp);
    EXPECT_EQ(bmp.PixelFormat(), vcl::pf24bit);
    EXPECT_TRUE(bmp.Transparent());
    EXPECT_EQ(bmp.TransparentColor(), 0x00FF00);
    EXPECT_EQ(bmp.Canvas()->Pixel(1, 0), 0x123456u);

    // 8-bit gray: 24-bit gray pixels.
    TPngImagePtr gray(new TPngImage());
    gray->MakeBlank(0, 8, 1, 1);
    gray->GetScanline(0)[0] = 0x5A;
    gray->AssignToBitmap(bmp);
    EXPECT_EQ(bmp.PixelFormat(), vcl::pf24bit);
    EXPECT_EQ(bmp.Canvas()->Pixel(0, 0), 0x5A5A5Au);

    // No header: an empty bitmap.
    TPngImagePtr empty(new TPngImage());
    empty->AssignToBitmap(bmp);
    EXPECT_TRUE(bmp.Empty());
}

TEST(PngGraphic, PictureHoldsACopyAndDrawsItOnABitmapCanvas)
{
    TPngImagePtr png = SmallRgba();
    vcl::TPicture picture;
    int changes = 0;
    struct Counter {
        int* n;
        void Hit(rtl::TObject*) { ++*n; }
    } counter{&changes};
    picture.OnChange = rtl::Bind<&Counter::Hit>(&counter);
    picture.SetGraphic(png.get());
    auto* held = dynamic_cast<TPngImage*>(picture.Graphic());
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, png.get());
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_EQ(changes, 1);
    held->FillRect(win::RECT{2, 1, 3, 2}, 0xFFFF0000u); // the picture hears of its graphic's changes
    EXPECT_GT(changes, 1);

    // Drawn over white: opaque pixels as they are, alpha 0x80 blended, alpha 0 leaves white.
    vcl::TBitmap target(5, 3);
    target.Canvas()->Brush()->SetColor(vcl::clWhite);
    target.Canvas()->FillRect(win::RECT{0, 0, 5, 3});
    target.Canvas()->Draw(1, 1, picture.Graphic());
    vcl::TCanvas* c = target.Canvas();
    EXPECT_EQ(c->Pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(c->Pixel(1, 1), 0x0000FFu); // red (COLORREF is 0x00BBGGRR)
    const win::COLORREF half = c->Pixel(2, 1);
    EXPECT_NEAR(int(half & 0xFF), 0x7F, 2);
    EXPECT_NEAR(int((half >> 8) & 0xFF), 0xDF, 2);
    EXPECT_EQ(c->Pixel(3, 1), 0xFFFFFFu);
    EXPECT_EQ(c->Pixel(2, 2), 0x101010u);
    EXPECT_EQ(c->Pixel(3, 2), 0x0000FFu);
    EXPECT_EQ(c->Pixel(4, 2), 0xFFFFFFu);
    // Drawing leaves the picture as it was.
    EXPECT_EQ(held->AlphaMode, TPngAlphaMode::pamDefined);
    EXPECT_EQ(Bgra(held->GetScanline(0), 1), 0x8000C000u);

    // Stretched to twice the size, and with the picture's own opacity.
    vcl::TBitmap big(6, 4);
    big.Canvas()->Brush()->SetColor(vcl::clBlack);
    big.Canvas()->FillRect(win::RECT{0, 0, 6, 4});
    big.Canvas()->StretchDraw(win::RECT{0, 0, 6, 4}, held);
    EXPECT_EQ(big.Canvas()->Pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(big.Canvas()->Pixel(5, 3), 0x0000FFu);
    held->SetAlphaBlendValue(128);
    big.Canvas()->FillRect(win::RECT{0, 0, 6, 4});
    big.Canvas()->Draw(0, 0, held);
    EXPECT_NEAR(int(big.Canvas()->Pixel(0, 0) & 0xFF), 0x80, 2);
}

TEST(PngGraphic, APictureLetsGoOfItsReferenceOnly)
{
    TPngImagePtr png = SmallRgba();
    auto* picture = new vcl::TPicture();
    picture->SetGraphic(png.get());
    auto* held = dynamic_cast<TPngImage*>(picture->Graphic());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->RefCount(), 1);
    TPngImagePtr shared(held);
    held->AddRef(); // a second holder of the picture's copy
    delete picture;  // the picture drops its reference; the copy lives on for the other holder
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_EQ(shared->Width(), 3);
}
