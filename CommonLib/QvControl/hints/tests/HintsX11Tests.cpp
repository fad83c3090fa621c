// End to end on a real X server (an Xvfb the test starts and stops): a form with a control bound
// to a skin hint; the pointer moved by XTest hovers the control, the skinned hint shows after the
// pause with its arrow at the control, stays while the pointer rests on it, fades after the pointer
// leaves, and a hint shown on demand hides on a click elsewhere. A screenshot is saved.

#include <gtest/gtest.h>

#include "CommonLib/QvControl/forms/LayerForm.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/hints/tests/HintPictures.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/FontFaces.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <unistd.h>

using namespace qv;
using backend::testing::XvfbServer;

namespace {

class HintsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("640x480x24")) << "Xvfb did not start";
        setenv("DISPLAY", m_xvfb.Display().c_str(), 1);
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ASSERT_TRUE(x11);
        win::SetDisplayBackend(std::move(x11));
        m_view = XOpenDisplay(m_xvfb.Display().c_str());
        ASSERT_NE(m_view, nullptr);
        vcl::InitForms();
        InitializeImageLibrary();
        StartSkinUnit();
        win::RegisterFontFile(u"Test Mono", false, false, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        win::RegisterFontFile(u"Test Mono", true, false, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf");
    }
    void TearDown() override
    {
        StopHintUnit();
        StopSkinUnit();
        StopFormSkinUnit();
        if (m_view) XCloseDisplay(m_view);
        vcl::DoneForms();
        win::SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }
    void Pump(int ms, const std::function<bool()>& done = [] { return false; })
    {
        for (int waited = 0; waited < ms && !done(); waited += 5) {
            vcl::Application->ProcessMessages();
            usleep(5000);
        }
        vcl::Application->ProcessMessages();
    }
    void MoveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_view, -1, x, y, 0);
        XFlush(m_view);
    }
    void Click(int x, int y)
    {
        MoveTo(x, y);
        XTestFakeButtonEvent(m_view, 1, True, 0);
        XTestFakeButtonEvent(m_view, 1, False, 0);
        XFlush(m_view);
    }
    void Screenshot(const char* name)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), 0, 0, 640, 480, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        TPngImage* png = TPngImage::CreateBlank(2, 8, 640, 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint32_t p = uint32_t(XGetPixel(img, x, y));
                png->SetPixels(x, y, vcl::TColor(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)));
            }
        XDestroyImage(img);
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        const std::filesystem::path path = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path()) / name;
        png->SaveToFile(rtl::Utf8ToString(path.string()));
        png->Free();
        std::printf("screenshot: %s\n", path.c_str());
    }
    XvfbServer m_xvfb;
    ::Display* m_view = nullptr;
};

TEST_F(HintsX11, HoverShowsTheSkinnedHintWhichFadesAfterLeavingAndHidesOnAClick)
{
    vcl::TForm form(nullptr);
    form.SetBorderStyle(vcl::bsNone);
    form.SetColor(vcl::TColor(0xF0E8E0));
    form.SetBounds(40, 40, 560, 400);
    auto* button = new vcl::TPanel(&form);
    button->SetParent(&form);
    button->SetBounds(40, 40, 140, 36);
    button->SetCaption(u"Hover me");
    button->SetHint(u"<B>Skinned hint</B><BR>over an Xvfb display");
    button->SetShowHint(true);
    auto* hint = new TQvSkinHint(&form);
    hint->Font()->SetName(u"Test Mono");
    hint->Font()->SetHeight(-14);
    hint->Font()->SetColor(vcl::clBlack);
    hint->HintPause = 100;
    hint->AlphaBlendAnimationInterval = 10; // a short fade
    hinttest::UseFixtureSkin(hint);
    button->SetCustomHint(hint);
    form.Show();
    Pump(300);

    MoveTo(40 + 40 + 70, 40 + 40 + 18);
    TQvSkinHintWindow* w = nullptr;
    Pump(3000, [&] {
        w = dynamic_cast<TQvSkinHintWindow*>(vcl::Application->CurrentHintWindow());
        return w && w->Visible();
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Visible());
    EXPECT_TRUE(w->Placement().ShowArrow);
    EXPECT_TRUE(w->Placement().ArrowUpLeft);
    EXPECT_GE(w->Top(), 40 + 40 + 36); // below the control, the arrow at it
    Pump(300);
    Screenshot("qv_hint_x11.png");

    // the pointer rests on the hint: the hint stays
    MoveTo(w->Left() + 10, w->Top() + 10);
    Pump(400);
    EXPECT_TRUE(w->Visible());
    // the pointer goes elsewhere: the hint fades out and hides
    MoveTo(500, 400);
    Pump(3000, [&] { return !w->Visible(); });
    EXPECT_FALSE(w->Visible());

    // a hint shown on demand hides on a click elsewhere
    hint->ShowHint(button, u"On demand", nullptr, 5000);
    TQvSkinHintWindow* own = hint->CustomHintWnd();
    ASSERT_NE(own, nullptr);
    Pump(200);
    EXPECT_TRUE(own->Visible());
    Click(500, 380);
    Pump(2000, [&] { return !own->Visible(); });
    EXPECT_FALSE(own->Visible());
}

} // namespace
