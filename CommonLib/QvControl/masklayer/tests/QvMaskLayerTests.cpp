// The mask layer on a headless form: counting, the snapshot with gray and blur, padding, clicks
// that never reach the form, hiding on click after the freeze, and the auto-hide thread on the
// fake clock (also freed while its Hide waits for the main thread).

#include "CommonLib/QvControl/masklayer/QvMaskLayer.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qv;

namespace {

backend::HeadlessBackend* g_display = nullptr;

class MaskLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_display = tsltest::StartHeadlessForms();
    }
    // A shown 300 x 200 borderless form at (100, 100): white, a red block at (20, 20, 80, 80)
    // that counts its clicks, a blue block at (150, 20, 250, 120).
    void SetUp() override
    {
        form = new vcl::TForm(vcl::Application);
        form->SetBorderStyle(vcl::bsNone);
        form->SetBounds(100, 100, 300, 200);
        form->SetColor(vcl::clWhite);
        red = new vcl::TPanel(form);
        red->SetParent(form);
        red->SetBounds(20, 20, 60, 60);
        red->SetBevelOuter(vcl::bvNone);
        red->SetParentBackground(false);
        red->SetColor(vcl::TColor(0x0000FF));
        red->OnClick = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { ++formClicks; });
        auto* blue = new vcl::TPanel(form);
        blue->SetParent(form);
        blue->SetBounds(150, 20, 100, 100);
        blue->SetBevelOuter(vcl::bvNone);
        blue->SetParentBackground(false);
        blue->SetColor(vcl::TColor(0xFF0000));
        form->Show();
        vcl::Application->ProcessMessages();
    }
    void TearDown() override { delete form; }
    static uint32_t BG(TQvMaskLayer& layer, int x, int y)
    {
        auto* bmp = dynamic_cast<vcl::TBitmap*>(layer.MaskImgBG()->Picture()->Graphic());
        if (!bmp) return 0xDEAD;
        const auto* p = static_cast<const uint8_t*>(bmp->ScanLine(y)) + x * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; // 0xRRGGBB
    }
    void Pump(int ms)
    {
        const uint64_t end = rtl::SystemTickCount64() + uint64_t(ms);
        while (rtl::SystemTickCount64() < end) {
            vcl::Application->ProcessMessages();
            rtl::Sleep(2);
        }
    }
    vcl::TForm* form = nullptr;
    vcl::TPanel* red = nullptr;
    int formClicks = 0;
};

TEST_F(MaskLayer, ShowAndHideAreCountedAndTheCountStopsAtZero)
{
    TQvMaskLayer layer(form);
    EXPECT_EQ(layer.HostForm(), form);
    int shows = 0, hides = 0;
    layer.OnShow = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { shows += s == &layer; });
    layer.OnHide = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { hides += s == &layer; });
    layer.Show();
    layer.Show();
    EXPECT_TRUE(layer.Visible());
    layer.Hide();
    EXPECT_TRUE(layer.Visible());
    EXPECT_EQ(hides, 0);
    layer.Hide();
    EXPECT_FALSE(layer.Visible());
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(hides, 1);
    // an extra Hide still hides and reports, but leaves the count at 0 ...
    layer.Hide();
    EXPECT_EQ(hides, 2);
    EXPECT_EQ(layer.RefCount(), 0);
    // ... so a later Show, Show, Hide keeps the mask up
    layer.Show();
    layer.Show();
    layer.Hide();
    EXPECT_TRUE(layer.Visible());
    layer.SetVisible(false);
    EXPECT_FALSE(layer.Visible());
}

TEST_F(MaskLayer, WithoutAHostFormShowCountsAndReportsButShowsNothing)
{
    TQvMaskLayer layer(nullptr); // no form owner, no main form
    layer.SetHostForm(nullptr);
    int shows = 0;
    layer.OnShow = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++shows; });
    layer.Show();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(layer.RefCount(), 1);
    EXPECT_FALSE(layer.Visible());
}

TEST_F(MaskLayer, TheSnapshotShowsTheFormGrayOrBlurredAndSwallowsClicks)
{
    struct Case { TQvMaskMode mode; TQvMaskFilter filter; int radius; uint32_t atRed; bool sharpEdge; };
    const uint8_t gray = TQvMaskLayer::GrayOf(255, 0, 0);
    const Case cases[] = {
        {mmNone, mfNone, 3, 0xFF0000, true},
        {mmGray, mfNone, 3, uint32_t(gray) * 0x010101u, true},
        {mmNone, mfBlur, 0, 0xFF0000, true},   // radius 0: still sharp
        {mmNone, mfBlur, 3, 0xFF0000, false},  // blurred edges
        {mmNone, mfSharpen, 3, 0xFF0000, true}, // sharpening leaves it as it is
    };
    for (const Case& c : cases) {
        TQvMaskLayer layer(form);
        layer.SetMaskMode(c.mode);
        layer.SetMaskFilter(c.filter);
        layer.SetBlurRadius(c.radius);
        layer.Show();
        EXPECT_EQ(BG(layer, 50, 50), c.atRed) << int(c.mode) << "/" << int(c.filter);
        EXPECT_EQ(BG(layer, 5, 5), 0xFFFFFFu);
        // the pixel just outside the red block's edge is white only when the edge stays sharp
        EXPECT_EQ(BG(layer, 81, 50) == 0xFFFFFFu, c.sharpEdge) << int(c.mode) << "/" << int(c.filter);
        // a click on the red block lands on the mask, not on the form's control
        g_display->Click(100 + 50, 100 + 50);
        vcl::Application->ProcessMessages();
        EXPECT_EQ(formClicks, 0);
        layer.Hide();
        vcl::Application->ProcessMessages();
        EXPECT_EQ(g_display->Screenshot().At(150, 150), 0xFFFF0000u); // the form shows again as it is
    }
    g_display->Click(150, 150);
    vcl::Application->ProcessMessages();
    EXPECT_EQ(formClicks, 1); // without the mask the click arrives
}

TEST_F(MaskLayer, PaddingInsetsThePanelFromTheFormsOuterSize)
{
    TQvMaskLayer layer(form);
    layer.Padding()->SetBounds(10, 10, 10, 10);
    layer.Show();
    EXPECT_EQ(layer.MaskPanel()->Parent(), form);
    EXPECT_EQ(layer.MaskPanel()->BoundsRect(), (win::RECT{10, 10, 290, 190}));
    EXPECT_EQ(BG(layer, 40, 40), TQvMaskLayer::GrayOf(255, 0, 0) * 0x010101u); // the form's (50, 50), gray
}

TEST_F(MaskLayer, AClickOnTheMaskPictureHidesOnlyAfterTheFreeze)
{
    rtl::TFakeTickClock clock;
    TQvMaskLayer layer(form);
    layer.SetMaskMode(mmImage);
    layer.SetHideOnClick(true);
    layer.SetFreezeUp(1000);
    int clicks = 0;
    layer.OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { clicks += s == layer.MaskImgFG(); });
    layer.Show();
    EXPECT_TRUE(layer.MaskImgFG()->Visible());
    clock.Advance(500);
    g_display->Click(200, 200);
    vcl::Application->ProcessMessages();
    EXPECT_TRUE(layer.Visible());
    clock.Advance(600);
    g_display->Click(200, 200);
    vcl::Application->ProcessMessages();
    EXPECT_FALSE(layer.Visible());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(formClicks, 0);
    // in the gray mode the picture is hidden: a click does nothing at all
    layer.SetMaskMode(mmGray);
    layer.Show();
    clock.Advance(2000);
    g_display->Click(200, 200);
    vcl::Application->ProcessMessages();
    EXPECT_TRUE(layer.Visible());
    EXPECT_EQ(clicks, 2);
}

TEST_F(MaskLayer, AutoHideEndsTheMaskOnTheClockAndAnotherShowStartsAgain)
{
    rtl::TFakeTickClock clock;
    TQvMaskLayer layer(form);
    layer.SetAutoHide(500);
    int hides = 0;
    layer.OnHide = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++hides; });
    layer.Show();
    clock.Advance(300);
    Pump(40);
    EXPECT_TRUE(layer.Visible());
    layer.Hide(); // the caller's own Hide: count 0
    layer.Show(); // a new thread, the time starts again
    clock.Advance(300);
    Pump(40);
    EXPECT_TRUE(layer.Visible());
    clock.Advance(250);
    for (int i = 0; i < 100 && layer.Visible(); ++i) Pump(10);
    EXPECT_FALSE(layer.Visible());
    EXPECT_EQ(hides, 2);
}

TEST_F(MaskLayer, FreeingTheLayerServesAHideThatWaitsForTheMainThread)
{
    rtl::TFakeTickClock clock;
    int hides = 0;
    {
        TQvMaskLayer layer(form);
        layer.SetAutoHide(100);
        layer.OnHide = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++hides; });
        layer.Show();
        clock.Advance(200);
        rtl::Sleep(60); // the thread has handed its Hide over and waits for it
    }
    EXPECT_EQ(hides, 1);
    // freed before the time: it ends without hiding
    {
        TQvMaskLayer layer(form);
        layer.SetAutoHide(100000);
        layer.OnHide = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++hides; });
        layer.Show();
    }
    EXPECT_EQ(hides, 1);
}

TEST_F(MaskLayer, ScreenshotOfABlurredForm)
{
    TQvMaskLayer layer(form);
    layer.SetMaskMode(mmNone);
    layer.SetMaskFilter(mfBlur);
    layer.SetBlurRadius(6);
    layer.Show();
    vcl::Application->ProcessMessages();
    win::PixelImage screen = g_display->Screenshot();
    qv::test::SaveScreenPart(screen, 90, 90, 320, 220, "mask_layer_blurred_form.png", "mask");
    // on screen the red block's inside stays red and its edge is soft
    EXPECT_EQ(screen.At(150, 150) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(screen.At(181, 150) & 0xFFFFFF, 0xFFFFFFu);
}

} // namespace
