// A scene of windowless skinned controls on a form, painted by the form's window: translucent,
// scaled, blurred and background-blurring controls with nested children over a striped
// background. The window's pixels equal the background control drawn by itself, and the picture
// is kept as a screenshot.

#include "CommonLib/QvControl/basecontrols/tests/Fixtures.h"

#include "CommonLib/QvControl/png/PngImage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace bctest;

namespace {

// Vertical stripes of two colours, 12 pixels wide, with a dark band across the middle.
class TStripes : public TBox {
public:
    explicit TStripes(rtl::TComponent* owner) : TBox(owner) {}

protected:
    void Paint() override
    {
        ++Paints;
        for (int x = 0; x < Width(); x += 12) {
            Canvas()->Brush()->SetColor((x / 12) % 2 ? vcl::TColor(0x30A0F0) : vcl::TColor(0xF0F0F0));
            Canvas()->FillRect(win::RECT{x, 0, x + 12, Height()});
        }
        Canvas()->Brush()->SetColor(vcl::TColor(0x402020));
        Canvas()->FillRect(win::RECT{0, Height() / 2 - 6, Width(), Height() / 2 + 6});
    }
};

class Scene : public BaseControlsTest {};

TEST_F(Scene, TranslucentScaledAndBlurredControlsOverABackground)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 380, 200);
    form.SetColor(vcl::TColor(0x202020));
    auto* bg = new TStripes(&form);
    bg->SetBounds(10, 10, 360, 180);
    bg->SetParent(&form);
    auto add = [&](vcl::TColor c, int l, int t, int w, int h, qv::TQvGraphicControl* parent) {
        TBox* b = MakeBox(&form, c, l, t, w, h);
        b->SetGraphicParent(parent);
        return b;
    };
    // translucent, with a nested opaque child
    TBox* translucent = add(vcl::TColor(0x2020E0), 10, 20, 100, 60, bg);
    translucent->AllSkin()->SetDrawAlpha(140);
    add(vcl::TColor(0x20E020), 20, 15, 40, 30, translucent);
    // shown at 60 %, its child with it
    TBox* scaled = add(vcl::TColor(0xE02020), 130, 20, 100, 60, bg);
    scaled->AllSkin()->SetDrawScale(60);
    add(vcl::TColor(0x20E0E0), 50, 20, 40, 30, scaled);
    // blurred with radius 3, split in two colours
    TBox* blurred = add(vcl::TColor(0x2080E0), 250, 20, 100, 60, bg);
    blurred->Split = true;
    blurred->AllSkin()->Draw()->SetDrawBlur(3);
    add(vcl::TColor(0xFFFFFF), 35, 20, 30, 20, blurred);
    // frosted glass: blurs what lies behind it, a small label-like child on it
    TBox* glass = add(0, 40, 100, 280, 60, bg);
    glass->Fill = false;
    glass->AllSkin()->SetDrawBkgBlur(6);
    add(vcl::TColor(0x202020), 110, 22, 60, 16, glass);

    form.Show();
    win::UpdateWindow(form.Handle());
    win::PixelImage img;
    ASSERT_TRUE(win::GetWindowPixels(form.Handle(), img));
    win::POINT origin{};
    win::ClientToScreen(form.Handle(), &origin);
    win::RECT wr;
    win::GetWindowRect(form.Handle(), &wr);
    const int ox = origin.x - wr.left + 10, oy = origin.y - wr.top + 10;

    // the background drawn by itself (its own picture and every child cached or painted anew)
    Dib alone(360, 180);
    bg->DrawTo(alone.dc, 0, 0);
    int differing = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 360; ++x)
            if ((img.At(ox + x, oy + y) & 0xFFFFFF) != alone.Rgb(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    // the scaled control ends at 60 % of its size; the glass softens the stripes under it
    EXPECT_NE(alone.Rgb(130 + 59, 20 + 10), alone.Rgb(130 + 61, 20 + 10));
    EXPECT_EQ(alone.Rgb(130 + 61, 20 + 10), alone.Rgb(130 + 61 + 24, 20 + 10)); // the stripes again
    const uint32_t sharpA = alone.Rgb(47, 170), sharpB = alone.Rgb(48, 170);
    EXPECT_NE(sharpA, sharpB); // a stripe edge outside the glass
    EXPECT_NE(alone.Rgb(47, 110), sharpA);
    EXPECT_NE(alone.Rgb(48, 110), sharpB);

    // for the eye
    qv::TPngImagePtr shot(qv::TPngImage::CreateARGB32(img.width, img.height));
    ASSERT_TRUE(shot);
    const qv::TPngSurface s = shot->PixelSurface();
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            reinterpret_cast<uint32_t*>(s.Bits + std::ptrdiff_t(y) * s.Stride)[x] = img.At(x, y) | 0xFF000000u;
    const char* dir = std::getenv("TSL_ARTEFACT_DIR");
    const std::filesystem::path path =
        (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / "qv_graphic_controls_scene.png";
    const rtl::Bytes bytes = shot->SaveToBytes();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("scene: %s\n", path.c_str());
    form.Hide();
}

} // namespace
