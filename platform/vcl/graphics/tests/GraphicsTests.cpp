// The class library's graphics: colours, tools with their change events, the canvas's handle on
// demand, bitmaps (formats, scan lines, BMP round trip, transparency) and the picture registry.

#include "platform/vcl/graphics/Graphics.h"

#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

using namespace vcl;

TEST(Colors, SystemColoursIdentsAndTheReplaceableResolver)
{
    EXPECT_EQ(clBtnFace, TColor(0xFF00000F));
    EXPECT_EQ(ColorToRGB(clBtnFace), win::GetSysColor(win::COLOR_BTNFACE));
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    EXPECT_EQ(ColorToString(clBtnFace), u"clBtnFace");
    EXPECT_EQ(StringToColor(u"clwindowtext"), clWindowText);
    // The hex digits run blue, green, red: $00112233 has blue 0x11, green 0x22 and red 0x33.
    EXPECT_EQ(StringToColor(u"$00112233"), 0x00112233);
    EXPECT_THROW(StringToColor(u"blue-ish"), rtl::EConvertError);
    // The handler is shared by the whole process, so the previous one is kept and put back below;
    // otherwise later colour lookups would also answer 42.
    TColorToRGBProc old = SetColorToRGBHandler([](TColor) -> win::COLORREF { return 42; });
    EXPECT_EQ(ColorToRGB(clBtnFace), 42u);
    SetColorToRGBHandler(old);
    EXPECT_EQ(ColorToRGB(clBtnFace), win::GetSysColor(win::COLOR_BTNFACE));
}

TEST(Tools, ChangesFireOnChangeAndRemakeTheHandle)
{
    TFont f;
    int changes = 0;
    f.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    EXPECT_EQ(f.Name(), u"Tahoma");
    // Size follows from the default height of -11 at 96 pixels per inch: 11 * 72 / 96 = 8.25,
    // rounded to 8.
    EXPECT_EQ(f.Size(), 8);
    // Makes a handle before the changes, so the LOGFONT read below shows that a stale one is not
    // kept.
    f.Handle();
    f.SetSize(12);
    // 12 points * 96 / 72 = 16 pixels, negative because it is a character height.
    EXPECT_EQ(f.Height(), -16);
    f.SetSize(12); // unchanged: no event
    f.SetStyle(TFontStyles{fsBold, fsUnderline});
    EXPECT_EQ(changes, 2);
    win::LOGFONTW lf;
    ASSERT_EQ(win::GetObjectW(f.Handle(), sizeof lf, &lf), int(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, win::FW_BOLD);
    EXPECT_TRUE(lf.lfUnderline);
    // A handle given to the font: its properties follow the LOGFONT.
    lf.lfHeight = -20;
    lf.lfQuality = win::ANTIALIASED_QUALITY;
    // The font owns this handle from here on, so the test must not delete it.
    f.SetHandle(win::CreateFontIndirectW(&lf));
    EXPECT_EQ(f.Height(), -20);
    EXPECT_EQ(f.Quality(), fqAntialiased);
    // Published properties by name.
    EXPECT_EQ(rtl::GetPropValue(&f, u"Height"), u"-20");
    TBrush b;
    b.SetStyle(bsClear);
    // Setting a colour ends bsClear, so a caller who wants a hollow brush has to set the style
    // last.
    b.SetColor(clRed);
    EXPECT_EQ(b.Style(), bsSolid);
    TPen p;
    p.SetMode(pmNot);
    EXPECT_EQ(p.Rop2(), win::R2_NOT);
}

TEST(Canvas, HandleOnDemandToolsAndDrawing)
{
    TCanvas plain;
    // The base CreateHandle does nothing, so a bare canvas has no DC to offer.
    EXPECT_THROW(plain.Handle(), rtl::EInvalidOperation);
    TBitmap bmp(20, 10);
    bmp.SetPixelFormat(pf32bit);
    TCanvas* c = bmp.Canvas();
    c->Brush()->SetColor(clBlue);
    c->FillRect(win::RECT{0, 0, 20, 10});
    auto* row = static_cast<uint32_t*>(bmp.ScanLine(0));
    // TColor keeps red in the low byte, but a 32-bit DIB pixel is 0x00RRGGBB: clBlue (0xFF0000) is
    // stored as 0x000000FF.
    EXPECT_EQ(row[0], 0x000000FFu);
    c->Pen()->SetColor(clRed);
    c->MoveTo(0, 5);
    c->LineTo(10, 5);
    EXPECT_EQ(static_cast<uint32_t*>(bmp.ScanLine(5))[3], 0x00FF0000u);
    EXPECT_EQ(c->PenPos().x, 10);
    c->Font()->SetName(u"DejaVu Sans");
    c->Font()->SetHeight(-12);
    // A height of -12 leaves out the internal leading, so the measured line is taller, at 14.
    EXPECT_EQ(c->TextHeight(u"`ghj_"), 14);
    EXPECT_GT(c->TextWidth(u"abc"), 10);
    int changed = 0;
    c->OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changed; });
    c->Rectangle(0, 0, 5, 5);
    EXPECT_EQ(changed, 1);
    c->Lock();
    EXPECT_EQ(c->LockCount(), 1);
    c->Unlock();
    EXPECT_THROW(bmp.ScanLine(10), rtl::EInvalidOperation);
}

// A font of a derived class, as a library's own canvas font.
class TOwnFont : public TFont {};

TEST(Canvas, AReplacedFontTakesOverTheOldOnesValuesChangesAndLock)
{
    TBitmap bmp(20, 10);
    bmp.SetPixelFormat(pf32bit);
    TCanvas* c = bmp.Canvas();
    c->Font()->SetHeight(-15);
    c->Font()->SetName(u"DejaVu Sans");
    // Measuring also selects the old font into the DC, so the replacement has to displace a font
    // already in use.
    const int before = c->TextHeight(u"`ghj_");
    std::recursive_mutex* lock = c->Font()->OwnerLock();
    auto* own = new TOwnFont;
    c->ReplaceFont(own);
    EXPECT_EQ(c->Font(), own);
    // A new font starts at -11, so -15 can only have come from the old one.
    EXPECT_EQ(own->Height(), -15);
    EXPECT_EQ(own->OwnerLock(), lock);
    EXPECT_EQ(c->TextHeight(u"`ghj_"), before);
    own->SetHeight(-30); // the canvas hears of it and selects the new font
    EXPECT_GT(c->TextHeight(u"`ghj_"), before);
}

TEST(Bitmap, BmpRoundTripTransparencyAndDrawing)
{
    TBitmap bmp(3, 2);
    bmp.SetPixelFormat(pf24bit);
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(1));
    // Bytes lie in the order blue, green, red, which makes this pixel the TColor 0x0A141E, the
    // automatic transparent colour.
    row[0] = 10;
    row[1] = 20;
    row[2] = 30; // bottom-left pixel
    EXPECT_EQ(bmp.TransparentColor(), TColor(30 | 20 << 8 | 10 << 16));
    rtl::TMemoryStream ms;
    bmp.SaveToStream(ms);
    // Saving leaves the position at the end, and loading reads from the current position.
    ms.SetPosition(0);
    TBitmap back;
    back.LoadFromStream(ms);
    EXPECT_EQ(back.Width(), 3);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    EXPECT_EQ(static_cast<uint8_t*>(back.ScanLine(1))[2], 30);
    // Damaged data is refused.
    rtl::TMemoryStream junk;
    junk.WriteBuffer("BMxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 56);
    junk.SetPosition(0);
    EXPECT_THROW(back.LoadFromStream(junk), rtl::Exception);

    TBitmap target(3, 2);
    target.SetPixelFormat(pf32bit);
    target.Canvas()->Brush()->SetColor(clWhite);
    target.Canvas()->FillRect(win::RECT{0, 0, 3, 2});
    // Without this the bottom-left pixel would arrive in the target as 0x001E140A.
    bmp.SetTransparent(true);
    target.Canvas()->Draw(0, 0, &bmp);
    EXPECT_EQ(static_cast<uint32_t*>(target.ScanLine(1))[0], 0x00FFFFFFu); // the key was skipped
    EXPECT_EQ(static_cast<uint32_t*>(target.ScanLine(0))[0], 0x00FFFFFFu & 0xFFFFFF);
}

TEST(Picture, FormatRegistryByExtension)
{
    TPicture pic;
    int changes = 0;
    pic.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    EXPECT_EQ(TPicture::FindGraphicClass(u"BMP"), TBitmap::StaticClassInfo());
    EXPECT_THROW(pic.LoadFromFile(u"/tmp/picture.xyz"), EInvalidGraphic);
    TPicture::RegisterFileFormat(u"ico", u"Icons", TIcon::StaticClassInfo(), [] { return static_cast<TGraphic*>(new TIcon()); });
    EXPECT_EQ(TPicture::FindGraphicClass(u"ICO"), TIcon::StaticClassInfo());
    // The registry is static, so the entry would otherwise outlive this test.
    TPicture::UnregisterGraphicClass(TIcon::StaticClassInfo());
    EXPECT_EQ(TPicture::FindGraphicClass(u"ico"), nullptr);
    TBitmap bmp(4, 4);
    pic.Assign(&bmp);
    EXPECT_EQ(pic.Width(), 4);
    EXPECT_NE(pic.Graphic(), &bmp);
    // The graphic is already a bitmap, so it is resized in place and its OnChange reaches the
    // picture.
    pic.Bitmap()->SetSize(5, 5);
    // One change from Assign and one from SetSize; the refused load adds none.
    EXPECT_EQ(changes, 2);
}
