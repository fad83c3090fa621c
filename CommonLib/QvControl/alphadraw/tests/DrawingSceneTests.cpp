// A scene of what skinned controls draw into a 32-bit paint buffer: nine-slice frames, blurred
// and tinted pictures, text with and without the shadow glow. It is saved as
// "qv_drawing_scene.png" (over a checkerboard, so alpha shows) for a person to look at.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/canvas/PngCanvas.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

using namespace qv;
using namespace win;

namespace {
// Straight-alpha pixels written by a function of (x, y).
template<class F> TPngImagePtr Picture(int w, int h, F f)
{
    TPngImagePtr png(TPngImage::CreateBlank(6, 8, w, h));
    png->AlphaMode = TPngAlphaMode::pamDefined;
    const TPngSurface s = png->PixelSurface();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(s.Bits + size_t(y) * s.Stride)[x] = f(x, y);
    png->SetModified(true);
    return png;
}

// A 24 x 24 frame: dark corners, blue edges 6 pixels wide, a translucent light centre.
uint32_t FramePixel(int x, int y)
{
    const bool edgeX = x < 6 || x >= 18, edgeY = y < 6 || y >= 18;
    if (edgeX && edgeY) return 0xFF303848;
    if (edgeX || edgeY) return 0xFF3070D0;
    return 0x80F0F4FF;
}

// Circles and bars with hard edges, for the blur and the tint to show on.
uint32_t ShapesPixel(int x, int y)
{
    const int dx = x - 40, dy = y - 40;
    if (dx * dx + dy * dy < 30 * 30 && dx * dx + dy * dy > 18 * 18) return 0xFFE04030;
    if (std::abs(dx) < 6 || std::abs(dy) < 6) return 0xFF20A040;
    if ((x / 10 + y / 10) % 2 == 0) return 0x60FFFFFF;
    return 0;
}
} // namespace

TEST(DrawingScene, NineSliceBlurTintAndGlowText)
{
    gditest::PinFonts();
    InitSkinColors();
    InstallApiHooks();
    const int W = 480, H = 460;
    gditest::Surface buffer(W, H, 0);
    MakeDC32(buffer.dc, &buffer);
    vcl::TCanvas canvas;
    canvas.SetHandle(buffer.dc);

    // A translucent background that turns opaque towards the bottom.
    FillGradientAlpha(&canvas, RECT{0, 0, W, H}, vcl::TColor(0x40D0B080), vcl::TColor(0x00F0E4D0), false);

    // Nine-slice frames in three modes.
    TPngImagePtr frame = Picture(24, 24, FramePixel);
    const TSuperStretchMode modes[] = {sdmDefault, sdmFrame, sdmCorner};
    for (int i = 0; i < 3; ++i)
        DrawGraphicMargins(&canvas, RECT{10 + i * 156, 10, 156 + i * 156, 100}, frame.get(), 6, 6, 6, 6, modes[i]);

    // Corners keep their size and colour; the frame mode leaves the centre out, the corner mode
    // the edges as well (the background is the same along a row: compare with x = 5).
    EXPECT_EQ(buffer.Px(12, 12), 0xFF303848u);
    EXPECT_EQ(buffer.Px(13, 50), 0xFF3070D0u);
    EXPECT_NE(buffer.Px(78, 55), buffer.Px(5, 55));
    EXPECT_EQ(buffer.Px(234, 55), buffer.Px(5, 55));
    EXPECT_EQ(buffer.Px(324, 12), 0xFF303848u);
    EXPECT_EQ(buffer.Px(390, 12), buffer.Px(5, 12));

    // A picture as it is, blurred, tinted, and tinted and blurred.
    auto shapes = [] { return Picture(80, 80, ShapesPixel); };
    TPngImagePtr plain = shapes(), blurred = shapes(), tinted = shapes(), both = shapes();
    blurred->GaussBlur(5);
    tinted->TintColor(vcl::TColor(0x00D08020));
    both->TintColor(vcl::TColor(0x004040E0));
    both->GaussBlur(3);
    TPngImage* row[] = {plain.get(), blurred.get(), tinted.get(), both.get()};
    for (int i = 0; i < 4; ++i) canvas.Draw(20 + i * 115, 115, row[i]);

    // The ring (24 pixels right of each picture's centre) is red as drawn, blue where tinted, and
    // the blur softens its hard outer edge into intermediate alpha.
    const uint32_t ring = buffer.Px(60 + 24, 155), tintedRing = buffer.Px(290 + 24, 155);
    EXPECT_GT((ring >> 16) & 0xFF, ring & 0xFF);
    EXPECT_GT(tintedRing & 0xFF, (tintedRing >> 16) & 0xFF);
    // Along a row through the ring's edge the plain picture has a few alpha levels, the blurred
    // one a ramp.
    auto alphaLevels = [&](int left) {
        std::set<uint32_t> levels;
        for (int x = left + 40 + 14; x < left + 40 + 34; ++x) levels.insert(buffer.Px(x, 135) >> 24);
        return levels.size();
    };
    EXPECT_LE(alphaLevels(20), 3u);
    EXPECT_GE(alphaLevels(135), 8u);

    // Text: white with the glow, white without it, and translucent dark text.
    HFONT font = gditest::MakeFont(u"Test Sans", -26, FW_BOLD, false, ANTIALIASED_QUALITY);
    HGDIOBJ oldFont = SelectObject(buffer.dc, font);
    SetBkMode(buffer.dc, TRANSPARENT);
    SetTextColor(buffer.dc, 0xFFFFFF);
    RECT glow{10, 205, 240, 250}, noGlow{240, 205, 470, 250}, translucent{10, 265, 470, 320};
    EXPECT_GT(DrawTextW(buffer.dc, u"Glow text", -1, &glow, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_SHADOWGLOW), 0);
    EXPECT_GT(DrawTextW(buffer.dc, u"Plain text", -1, &noGlow, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 0);
    SetTextColor(buffer.dc, 0x80402010);
    EXPECT_GT(DrawTextW(buffer.dc, u"Translucent text at alpha 128", -1, &translucent, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 0);
    SelectObject(buffer.dc, oldFont);
    DeleteObject(font);

    // The glow darkens the area around its text below the background of its row; white text
    // without it only lightens.
    auto darkAround = [&](const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t bg = buffer.Px(r.left, y);
            for (int x = r.left; x < r.right; ++x) n += ((buffer.Px(x, y) >> 8) & 0xFF) + 0x20 < ((bg >> 8) & 0xFF);
        }
        return n;
    };
    EXPECT_GT(darkAround(glow), 200);
    EXPECT_EQ(darkAround(noGlow), 0);

    // Shapes, lines and fills of the class library's canvas with translucent colours.
    canvas.Pen()->SetColor(vcl::TColor(0x00202080));
    canvas.Pen()->SetWidth(3);
    canvas.Brush()->SetColor(vcl::TColor(0x8040C0F0));
    canvas.Ellipse(20, 330, 120, 390);
    canvas.Pen()->SetColor(vcl::TColor(0x60000000));
    canvas.Brush()->SetColor(vcl::TColor(0x00F0F0F0));
    canvas.RoundRect(140, 330, 250, 390, 20, 20);
    canvas.Brush()->SetColor(vcl::TColor(0x4000A000));
    canvas.FillRect(RECT{270, 330, 350, 390});
    canvas.Pen()->SetColor(vcl::TColor(0xA00000FF));
    canvas.MoveTo(370, 335);
    canvas.LineTo(460, 385);
    EXPECT_EQ(canvas.PenPos().x, 460);
    // The fill lies over the background at its own alpha.
    EXPECT_NEAR(double(buffer.Px(310, 360) >> 24), 0x40 + (255 - 0x40) * (buffer.Px(5, 360) >> 24) / 255.0, 1.0);

    // Text with the glow drawn on a picture's own canvas (anti-aliased canvas font), then the
    // picture drawn into the buffer: the picture keeps the text opaque and the glow translucent.
    TPngImagePtr label(TPngImage::CreateBlank(6, 8, 460, 44));
    TPngImageCanvas* lc = PngCanvas(*label);
    lc->FontEx()->SetName(u"Test Sans");
    lc->FontEx()->SetHeight(-26);
    lc->FontEx()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    lc->FontEx()->SetColor(vcl::TColor(0x00FFFFFF));
    lc->FontEx()->SetAntialiased(true);
    lc->Brush()->SetStyle(vcl::bsClear);
    RECT lr{0, 0, 460, 44};
    lc->TextRect(lr, u"Glow text on a picture", DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_SHADOWGLOW);
    int opaque = 0, halo = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 460; ++x) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(label->GetScanline(y))[x];
            opaque += p == 0xFFFFFFFFu;
            halo += (p >> 24) > 0 && (p & 0xFFFFFF) == 0;
        }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(halo, 200);
    canvas.Draw(10, 405, label.get());

    // Over a checkerboard, premultiplied, for the eye.
    gditest::Surface shown(W, H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = buffer.Px(x, y), keep = 255 - (p >> 24);
            const uint32_t c = ((x / 8 + y / 8) % 2) ? 0xC8 : 0x78;
            uint32_t out = 0;
            for (int s = 0; s < 24; s += 8) out |= std::min<uint32_t>(255, ((p >> s) & 0xFF) + c * keep / 255) << s;
            shown.At(x, y) = out;
        }
    const std::filesystem::path path = tsltest::ArtefactPath("qv_drawing_scene.png");
    ASSERT_TRUE(shown.SavePng(path.string()));
    std::printf("scene: %s\n", path.c_str());

    canvas.SetHandle(nullptr);
    RemoveApiHooks();
    DoneSkinColors();
}
