// The skinned image: where the picture goes, the margins a nine-slice option starts with, when the
// image counts as opaque, and what it paints (nine-slice corners, opacity, AutoSize).

#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/options/QvControlCanvas.h"
#include "CommonLib/QvControl/panels/QvImage.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/panels/tests/PanelFixture.h"

namespace {

using namespace paneltest;
using namespace vcl;
using qv::TQvImage;

// The cases run from pure arithmetic to painted pixels: ImageDestRect is called without a control,
// then images without a parent are read for style flags, margins and size, and the last case shows
// a form and reads colours back from its window. Bitmaps come from Quarters and alpha pictures
// from PngQuarters, whose four colours tell which part of the picture landed at a point. The
// aligned chain needs a form, since Place gives each image its parent there. Colours given as
// TColor are in BGR order, while PixelOf and the PNG colours are in RGB order.
class ImageTest : public SkinnedTest {};

// A picture of w x h in four coloured quarters (BGR colours), opaque.
std::unique_ptr<TBitmap> Quarters(int w, int h, TColor tl, TColor tr, TColor bl, TColor br)
{
    auto b = std::make_unique<TBitmap>(w, h);
    TCanvas* c = b->Canvas();
    const TColor colours[4] = {tl, tr, bl, br};
    for (int i = 0; i < 4; ++i) {
        c->Brush()->SetColor(colours[i]);
        const int x = (i % 2) * (w / 2), y = (i / 2) * (h / 2);
        // The right and lower quarters run to w and h, not to twice the half, so an odd size
        // leaves no gap: with w = 33 the columns are 0 to 16 and 16 to 33.
        c->FillRect(RECT{x, y, i % 2 ? w : w / 2, i / 2 ? h : h / 2});
    }
    // The caller owns the bitmap. The tests hand a raw pointer to SetGraphic, and the unique_ptr
    // still deletes this bitmap at the end of its scope.
    return b;
}

// The same as a PNG picture with an alpha channel (opaque pixels), 0xAARRGGBB colours.
struct PngQuarters {
    qv::TPngImage* png;
    PngQuarters(int w, int h, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) : png(qv::TPngImage::CreateARGB32(w, h))
    {
        png->FillRect(RECT{0, 0, w / 2, h / 2}, tl);
        png->FillRect(RECT{w / 2, 0, w, h / 2}, tr);
        png->FillRect(RECT{0, h / 2, w / 2, h}, bl);
        png->FillRect(RECT{w / 2, h / 2, w, h}, br);
    }
    ~PngQuarters() { png->Free(); }
};

// Proportional alone shrinks a picture that is too large but does not enlarge a small one; that
// takes stretch as well. In the 300 x 100 row the picture becomes 100 x 33 and is centred at (100
// - 33) / 2 = 33, giving 33 to 66. A picture of 20 x 40 in 30 x 100 is limited by the width, so
// the factor is 1.5 and the result 30 x 60. Centring a larger picture gives negative edges: (100 -
// 150) / 2 = -25.
TEST(ImageDestRect, PlacesThePicture)
{
    struct Case {
        const char* name;
        int pw, ph, cw, ch;
        bool stretch, proportional, center;
        RECT want;
    } cases[] = {
        {"proportional, smaller", 40, 20, 100, 100, false, true, false, {0, 0, 40, 20}},
        {"proportional stretch", 40, 20, 100, 100, true, true, false, {0, 0, 100, 50}},
        {"proportional stretch centred", 40, 20, 100, 100, true, true, true, {0, 25, 100, 75}},
        {"stretch", 40, 20, 100, 100, true, false, false, {0, 0, 100, 100}},
        {"taller than wide", 20, 40, 100, 100, true, true, false, {0, 0, 50, 100}},
        {"wide in a low area", 40, 20, 100, 30, true, true, false, {0, 0, 60, 30}},
        {"tall in a narrow area", 20, 40, 30, 100, true, true, false, {0, 0, 30, 60}},
        {"proportional, larger", 300, 100, 100, 100, false, true, true, {0, 33, 100, 66}},
        {"empty picture, stretch", 0, 0, 100, 100, true, true, false, {0, 0, 100, 100}},
        {"empty picture", 0, 0, 100, 100, false, true, false, {0, 0, 0, 0}},
        {"odd centre", 33, 33, 100, 100, false, false, true, {33, 33, 66, 66}},
        {"larger centred", 150, 150, 100, 100, false, false, true, {-25, -25, 125, 125}},
        {"plain", 40, 20, 100, 100, false, false, false, {0, 0, 40, 20}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::ImageDestRect(c.pw, c.ph, c.cw, c.ch, c.stretch, c.proportional, c.center), c.want) << c.name;
}

TEST_F(ImageTest, ANewImageIsTransparentAnd105Square)
{
    TQvImage img(nullptr);
    EXPECT_EQ(img.Width(), 105);
    EXPECT_EQ(img.Height(), 105);
    EXPECT_TRUE(img.Transparent());
    EXPECT_FALSE(img.ControlStyle().Contains(csOpaque));
    EXPECT_TRUE(img.ControlStyle().Contains(csReplicatable));
    EXPECT_EQ(qv::KindOf(&img), qv::TQvControlKind::Image);
    qv::TQvSkinClass* skin = nullptr;
    // The class list narrows the lookup: an image is neither of the two listed classes, so it is
    // refused here, yet found by the next call without a list.
    EXPECT_FALSE(qv::GetSkinObject(&img, skin, {qv::TQvPanel::StaticClassInfo(), qv::TQvCustomControl::StaticClassInfo()}));
    EXPECT_TRUE(qv::GetSkinObject(&img, skin));
    EXPECT_EQ(skin, img.AllSkin());
    EXPECT_NE(dynamic_cast<qv::TQvAutoAlign*>(img.AutoAlign()), nullptr);
    EXPECT_NE(dynamic_cast<qv::TQvControlCanvas*>(img.CanvasEx()), nullptr);
    EXPECT_EQ(img.GetPalette(), nullptr);
}

TEST_F(ImageTest, ANineSliceOptionStartsWithAThirdOfThePicture)
{
    TQvImage img(nullptr);
    auto pic = Quarters(90, 60, clRed, clRed, clRed, clRed);
    // The picture goes in before the option is switched on, because the expected margins are
    // thirds of its size: 90 / 3 = 30 at the sides, 60 / 3 = 20 above and below.
    img.Picture()->SetGraphic(pic.get());
    img.PictureOption()->SetEmpty(false);
    EXPECT_EQ(img.PictureOption()->Left(), 30);
    EXPECT_EQ(img.PictureOption()->Top(), 20);
    EXPECT_EQ(img.PictureOption()->Right(), 30);
    EXPECT_EQ(img.PictureOption()->Bottom(), 20);
}

// The first row meets every condition, and the other picture rows mostly change one thing to show
// that it alone decides. A scale of 50 uncovers part of the area and loses csOpaque, while 150
// keeps it. Without a picture the colour does the covering, so stretch does not matter there, but
// Transparent or clNone does.
TEST_F(ImageTest, OpaqueOnlyWhenThePictureCoversItWithoutTransparency)
{
    struct Case {
        const char* name;
        bool picture, pictureTransparent, stretch, transparent;
        TColor color;
        int alpha, scale;
        bool opaque;
    } cases[] = {
        {"covering opaque picture", true, false, true, false, clRed, 255, 100, true},
        {"Transparent set", true, false, true, true, clRed, 255, 100, false},
        {"not covering", true, false, false, false, clRed, 255, 100, false},
        {"transparent picture", true, true, true, false, clRed, 255, 100, false},
        {"translucent colour", true, false, true, false, TColor(0x80FF0000), 255, 100, false},
        {"translucent drawing", true, false, true, false, clRed, 128, 100, false},
        {"shrunk drawing", true, false, true, false, clRed, 255, 50, false},
        {"grown drawing", true, false, true, false, clRed, 255, 150, true},
        {"no picture, filled", false, false, false, false, clRed, 255, 100, true},
        {"no picture, transparent", false, false, false, true, clRed, 255, 100, false},
        {"no picture, no colour", false, false, false, false, clNone, 255, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQvImage img(nullptr);
        img.AllSkin()->SetDrawAlpha(c.alpha);
        img.AllSkin()->SetDrawScale(c.scale);
        img.SetColor(c.color);
        img.SetStretch(c.stretch);
        img.SetTransparent(c.transparent);
        if (c.picture) {
            auto pic = Quarters(40, 20, clBlue, clBlue, clBlue, clBlue);
            pic->SetTransparent(c.pictureTransparent);
            img.Picture()->SetGraphic(pic.get());
        }
        // Called by hand after the last property, so the flag is judged on the final state, also
        // in the rows that never set a picture.
        img.PictureChanged();
        EXPECT_EQ(img.ControlStyle().Contains(csOpaque), c.opaque);
    }
}

TEST_F(ImageTest, AutoSizeTakesThePictureSize)
{
    TQvImage img(nullptr);
    img.SetAutoSize(true);
    auto pic = Quarters(40, 20, clRed, clRed, clRed, clRed);
    img.Picture()->SetGraphic(pic.get());
    EXPECT_EQ(img.Width(), 40);
    EXPECT_EQ(img.Height(), 20);
    // With alTop the width belongs to the alignment, so CanAutoSize may change the height only.
    // The start values 7 and 9 differ from the picture's 40 x 20, which shows which of the two was
    // written: 7 stays and 9 becomes 20.
    img.SetAlign(alTop);
    int w = 7, h = 9;
    EXPECT_TRUE(img.CanAutoSize(w, h));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 20);
}

// The skinned bases carry the aligner: a chain of three images keeps its links when the middle
// one goes.
TEST_F(ImageTest, AlignedImagesFollowAndKeepTheirChain)
{
    TForm form(nullptr);
    auto image = [&](int l, int t) {
        auto* i = Place<TQvImage>(form, l, t, 40, 20);
        return i;
    };
    TQvImage* a = image(100, 100);
    TQvImage* b = image(0, 0);
    TQvImage* c = image(0, 0);
    auto* ab = dynamic_cast<qv::TQvAutoAlign*>(b->AutoAlign());
    auto* ac = dynamic_cast<qv::TQvAutoAlign*>(c->AutoAlign());
    ASSERT_TRUE(ab && ac);
    // No alignment is set for b, and it lands below its source: 100 + 20 = 120. Its left edge
    // stays at 0, so c, right of b, goes to 0 + 40 = 40.
    ab->SetSource(a);
    ac->SetAlign(alRight);
    ac->SetSource(b);
    EXPECT_EQ(b->Top(), 120);
    EXPECT_EQ(c->Left(), 40);
    // The source's bottom is now 50 + 30 = 80, which is b's new top. Sideways b moves by the same
    // 10 as its source, from 0 to 10, and does not take over the source's left edge; c follows in
    // turn to 10 + 40 = 50.
    a->SetBounds(110, 50, 40, 30);
    EXPECT_EQ(b->Top(), 80);
    EXPECT_EQ(b->Left(), 10);
    EXPECT_EQ(c->Left(), 50);
    // Deleting the middle image must hand its own source on to c, or c would be left pointing at a
    // destroyed control. The new left edge is a's right one, 110 + 40 = 150.
    delete b;
    EXPECT_EQ(ac->Source(), a);
    EXPECT_EQ(c->Left(), 150); // now right of its new source
    a->SetLeft(200);
    EXPECT_EQ(c->Left(), 240);
}

// The sliced image is twice the picture's size, so corners that stretched along with it would show
// up. The faded one has the picture's own size and is drawn without stretching, so only its
// opacity changes the colours.
TEST_F(ImageTest, PaintsNineSliceCornersAndOpacity)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    form.SetColor(TColor(0x0000FF)); // red
    PngQuarters pic(90, 60, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF);
    auto* sliced = Place<TQvImage>(form, 10, 10, 180, 120);
    sliced->Picture()->SetGraphic(pic.png);
    sliced->PictureOption()->SetEmpty(false); // margins 30, 20
    sliced->SetStretch(true);
    auto* faded = Place<TQvImage>(form, 250, 10, 90, 60);
    faded->Picture()->SetGraphic(pic.png);
    faded->AllSkin()->SetDrawAlpha(128);
    Show(form);
    // corners keep their size: the green corner ends at 30 x 20, the edges stretch
    EXPECT_TRUE(Near(PixelOf(form, 10 + 2, 10 + 2), 0x00FF00));
    EXPECT_TRUE(Near(PixelOf(form, 10 + 180 - 3, 10 + 2), 0x0000FF));
    EXPECT_TRUE(Near(PixelOf(form, 10 + 2, 10 + 120 - 3), 0xFFFF00));
    EXPECT_TRUE(Near(PixelOf(form, 10 + 180 - 3, 10 + 120 - 3), 0xFFFFFF));
    // half of the top edge shows the picture's left half stretched
    EXPECT_TRUE(Near(PixelOf(form, 10 + 80, 10 + 5), 0x00FF00));
    // The top edge between the corners stretches 30 source pixels over 120, from 30 to 150, so the
    // colour changes at 90. Offset 80 shows source column 42, still green, and offset 100 shows
    // column 47, past the middle at 45 and so blue.
    EXPECT_TRUE(Near(PixelOf(form, 10 + 100, 10 + 5), 0x0000FF));
    // half opacity over the red form
    EXPECT_TRUE(Near(PixelOf(form, 250 + 5, 10 + 5), 0x808000, 4));
    // The faded image ends at 250 + 90 = 340, so this point must show the bare red form.
    EXPECT_TRUE(Near(PixelOf(form, 350, 10 + 5), 0xFF0000));
    form.Hide();
}

} // namespace
