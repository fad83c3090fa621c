// The canvas of the windowless skinned controls: its skin font keeps the canvas's change
// handling, and StretchDraw draws with a constant opacity.

#include "CommonLib/QvControl/options/QvControlCanvas.h"

#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

namespace {

using namespace vcl;

class ControlCanvasTest : public tsltest::HeadlessFormsTest {};

// The pixel at (x, y) of a 32-bit bitmap as 0xAARRGGBB.
uint32_t PixelAt(TBitmap& b, int x, int y) { return static_cast<const uint32_t*>(b.ScanLine(y))[x]; }

TEST_F(ControlCanvasTest, TheSkinFontIsTheCanvasFont)
{
    TGraphicControl owner(nullptr);
    qv::TQvControlCanvas canvas(&owner);
    ASSERT_NE(canvas.FontEx(), nullptr);
    EXPECT_EQ(static_cast<TFont*>(canvas.FontEx()), canvas.Font());
    EXPECT_EQ(canvas.Control(), &owner);
    // a change of the font reaches the DC: the next text is drawn in the new colour
    TBitmap bmp(40, 20);
    bmp.SetPixelFormat(pf32bit);
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect(RECT{0, 0, 40, 20});
    canvas.SetHandle(bmp.Canvas()->Handle());
    canvas.Brush()->SetStyle(bsClear);
    canvas.FontEx()->SetHeight(-16);
    canvas.FontEx()->SetColor(clRed);
    canvas.TextOut(2, 1, u"\u2588\u2588");
    canvas.FontEx()->SetColor(clBlue);
    canvas.TextOut(20, 1, u"\u2588\u2588");
    canvas.SetHandle(nullptr);
    bool red = false, blue = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t p = PixelAt(bmp, x, y) & 0xFFFFFF;
            red |= x < 20 && p == 0xFF0000;
            blue |= x >= 20 && p == 0x0000FF;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
    qv::TQvFont other;
    other.SetName(u"Sans");
    canvas.SetFontEx(&other);
    EXPECT_EQ(canvas.FontEx()->Name(), u"Sans");
}

TEST_F(ControlCanvasTest, StretchDrawWithOpacity)
{
    TBitmap source(2, 2);
    source.SetPixelFormat(pf32bit);
    source.Canvas()->Brush()->SetColor(clBlack);
    source.Canvas()->FillRect(RECT{0, 0, 2, 2});
    TBitmap target(20, 10);
    target.SetPixelFormat(pf32bit);
    target.Canvas()->Brush()->SetColor(clWhite);
    target.Canvas()->FillRect(RECT{0, 0, 20, 10});
    TGraphicControl owner(nullptr);
    qv::TQvControlCanvas canvas(&owner);
    canvas.SetHandle(target.Canvas()->Handle());
    canvas.StretchDraw(RECT{0, 0, 10, 10}, nullptr, 128); // nothing for nil
    canvas.StretchDraw(RECT{10, 0, 20, 10}, &source, 128);
    canvas.SetHandle(nullptr);
    EXPECT_EQ(PixelAt(target, 5, 5) & 0xFFFFFF, 0xFFFFFFu);
    const uint32_t half = PixelAt(target, 15, 5) & 0xFF;
    EXPECT_NEAR(int(half), 127, 2);
}

} // namespace
