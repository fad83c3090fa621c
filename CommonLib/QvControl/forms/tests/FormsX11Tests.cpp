// End to end on a real X server (an Xvfb the test starts and stops by its pid): a skinned
// borderless form with its shadow over a white window, first without a compositing manager,
// then with xcompmgr (started and stopped by its pid) while the form shows; screenshots of both.

#include "CommonLib/QvControl/forms/tests/FormsFixture.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/forms/tests/SkinUnitX11Test.h"

#include <X11/Xlib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace qv;
using backend::testing::FindProgram;
using backend::testing::Near;

namespace {

class FormsX11 : public formstest::SkinUnitX11Test {
protected:
    void TearDown() override
    {
        StopCompositor();
        SkinUnitX11Test::TearDown();
    }
    bool StartCompositor()
    {
        const std::string prog = FindProgram("xcompmgr");
        if (prog.empty()) return false;
        char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
        return posix_spawn(&m_compositor, prog.c_str(), nullptr, nullptr, argv, environ) == 0;
    }
    void StopCompositor()
    {
        if (m_compositor <= 0) return;
        kill(m_compositor, SIGTERM);
        waitpid(m_compositor, nullptr, 0);
        m_compositor = -1;
    }

    pid_t m_compositor = -1;
};

// A 30 x 30 shadow picture: a 10-pixel quarter-black halo around a clear centre.
TPngImage* HaloPicture()
{
    TPngImage* pic = TPngImage::CreateBlank(6, 8, 30, 30);
    pic->FillRect(win::RECT{0, 0, 30, 30}, 0x40000000u);
    pic->FillRect(win::RECT{10, 10, 20, 20}, 0);
    return pic;
}

} // namespace

TEST_F(FormsX11, SkinnedFormWithShadowOverAWhiteWindowBareThenComposited)
{
    vcl::TForm white(nullptr);
    white.SetBorderStyle(vcl::bsNone);
    white.SetColor(vcl::TColor(0xFFFFFF));
    white.SetBounds(0, 0, 640, 480);
    white.Show();

    TQvLayerForm form(nullptr);
    form.SetBounds(200, 150, 200, 120);
    form.SetColor(vcl::TColor(0x80FF0000)); // blue at alpha 128
    TQvFormSkin skin(&form);
    skin.EllipseSize()->SetSize(16, 16);
    for (int i = 0; i < 4; ++i) skin.ShadowFrame()->SetMargin(i, 10);
    skin.ShadowFrame()->SetEnabled(true);
    TPngImage* halo = HaloPicture();
    skin.PicShadow()->SetGraphic(halo);
    halo->Free();
    skin.PicShadowOption()->SetValue(10, 10, 10, 10);
    skin.BorderLines()->SetEnabled(true);
    skin.BorderLines()->SetColor(vcl::TColor(0x0000FF));
    skin.InitSkin();
    form.Show();
    Pump(1000, [&] { return Pixel(300, 210) == 0x0000FF; });

    // bare: the corner is cut, the halo is not shown, the line stays, the translucent blue is flat
    win::BOOL composited = win::TRUE;
    EXPECT_EQ(win::DwmIsCompositionEnabled(&composited), 0);
    EXPECT_FALSE(composited);
    EXPECT_EQ(Pixel(300, 210), 0x0000FFu);
    EXPECT_EQ(Pixel(200, 150), 0xFFFFFFu); // cut corner
    EXPECT_EQ(Pixel(195, 210), 0xFFFFFFu); // no halo, no black band
    EXPECT_EQ(Pixel(199, 210), 0xFF0000u); // the border line
    Screenshot("qv_forms_bare.png");

    // the shadow follows a move, a minimise and a restore
    form.SetBounds(260, 170, 200, 120);
    Pump(500, [&] { return Pixel(259, 230) == 0xFF0000; });
    EXPECT_EQ(Pixel(259, 230), 0xFF0000u);
    EXPECT_EQ(Pixel(199, 210), 0xFFFFFFu);
    win::ShowWindow(form.Handle(), win::SW_MINIMIZE);
    Pump(500, [&] { return Pixel(259, 230) == 0xFFFFFF; });
    EXPECT_EQ(Pixel(259, 230), 0xFFFFFFu);
    EXPECT_EQ(Pixel(360, 230), 0xFFFFFFu);
    win::ShowWindow(form.Handle(), win::SW_RESTORE);
    Pump(500, [&] { return Pixel(259, 230) == 0xFF0000; });
    EXPECT_EQ(Pixel(259, 230), 0xFF0000u);
    EXPECT_EQ(Pixel(360, 230), 0x0000FFu);

    // a compositing manager starts while the form shows: halo and translucency blend over white
    if (!StartCompositor()) GTEST_SKIP() << "xcompmgr is not installed";
    Pump(3000, [&] {
        win::BOOL on = win::FALSE;
        return win::DwmIsCompositionEnabled(&on) == 0 && on && Near(Pixel(360, 230), 0x7F7FFF);
    });
    EXPECT_TRUE(Near(Pixel(360, 230), 0x7F7FFF)) << std::hex << Pixel(360, 230);
    EXPECT_TRUE(Near(Pixel(255, 230), 0xBFBFBF)) << std::hex << Pixel(255, 230);
    EXPECT_EQ(Pixel(260, 170), 0xFFFFFFu); // still cut
    EXPECT_EQ(Pixel(259, 230), 0xFF0000u);
    Screenshot("qv_forms_composited.png");
    StopCompositor();
}
