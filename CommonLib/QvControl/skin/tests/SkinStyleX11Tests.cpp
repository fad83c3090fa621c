// End to end under an Xvfb the test starts: panels bound to skin classes show the colours of
// style package A, and those of B once the style names B; the screenshot is saved.

#include <gtest/gtest.h>

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/resource/LumapakLibrary.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "CommonLib/QvControl/skin/tests/SkinTestFixture.h"

#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using backend::testing::XvfbServer;
using rtl::String;

// A panel bound to a skin class, as the skinned panels are.
class TSkinnedPanel : public vcl::TPanel {
    RTL_CLASS(TSkinnedPanel, vcl::TPanel)
public:
    explicit TSkinnedPanel(rtl::TComponent* owner) : vcl::TPanel(owner), AllSkin(new qv::TQvSkinClass(this)) {}
    ~TSkinnedPanel() override { delete AllSkin; }
    static void DescribeClass(rtl::TClassBuilder<TSkinnedPanel>& c) { c.Property(u"AllSkin", [](TSkinnedPanel& p) { return p.AllSkin; }); }
    qv::TQvSkinClass* AllSkin;
};

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class SkinStyleX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("640x480x24"));
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ASSERT_TRUE(x11);
        win::SetDisplayBackend(std::move(x11));
        m_view = XOpenDisplay(m_xvfb.Display().c_str());
        ASSERT_NE(m_view, nullptr);
        vcl::InitForms();

        m_root = fs::temp_directory_path() / ("skinstyle-x11-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        WriteText(m_root / "public" / "main.ini", "[panel]\r\nclass=TSkinnedPanel\r\nBevelOuter=bvNone\r\n");
        WriteText(m_root / "a" / "main.ini",
                  "[panel]\r\nclass=TSkinnedPanel\r\nColor=$000000FF\r\n[panel2]\r\nclass=TSkinnedPanel\r\nparent=panel\r\nColor=$0000FF00\r\n");
        WriteText(m_root / "b" / "main.ini",
                  "[panel]\r\nclass=TSkinnedPanel\r\nColor=$00FF0000\r\n[panel2]\r\nclass=TSkinnedPanel\r\nparent=panel\r\n");
        skintest::StartPictures();
        qv::InitResourceStore();
        ASSERT_TRUE(qv::LoadLumapak(rtl::S(LUMAPAK_DIR)));
        qv::InitSkinClassRegistry();
    }
    void TearDown() override
    {
        qv::FreeSkinClassRegistry();
        qv::DoneResourceStore();
        if (m_view) XCloseDisplay(m_view);
        vcl::DoneForms();
        win::SetDisplayBackend(nullptr);
        m_xvfb.Stop();
        fs::remove_all(m_root);
    }

    void PumpUntil(int ms, const std::function<bool()>& done)
    {
        for (int waited = 0; waited < ms && !done(); waited += 5) {
            vcl::Application->ProcessMessages();
            usleep(5000);
        }
        vcl::Application->ProcessMessages();
    }

    uint32_t Pixel(int x, int y)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0xDEADBEEF;
        const uint32_t p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    void SaveScreenshot(const char* name, int x, int y, int w, int h)
    {
        XSync(m_view, False);
        XImage* img = XGetImage(m_view, DefaultRootWindow(m_view), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        qv::TPngImage* png = qv::TPngImage::CreateARGB32(w, h);
        for (int row = 0; row < h; ++row) {
            uint8_t* line = png->GetScanline(row); // blue, green, red, alpha
            for (int col = 0; col < w; ++col) {
                const uint32_t p = uint32_t(XGetPixel(img, col, row));
                line[col * 4 + 0] = uint8_t(p);
                line[col * 4 + 1] = uint8_t(p >> 8);
                line[col * 4 + 2] = uint8_t(p >> 16);
                line[col * 4 + 3] = 255;
            }
        }
        XDestroyImage(img);
        const char* dir = std::getenv("TSL_ARTEFACT_DIR");
        png->SaveToFile(rtl::S(((dir && *dir ? fs::path(dir) : fs::current_path()) / name).string()));
        png->Free();
    }

    XvfbServer m_xvfb;
    ::Display* m_view = nullptr;
    fs::path m_root;
};

TEST_F(SkinStyleX11, PanelsShowTheirStyleAndFollowASwitch)
{
    auto style = std::make_unique<qv::TQvSkinStyle>(nullptr);
    style->IncludeState(rtl::csLoading);
    style->SetRuntimePath(rtl::S(m_root.string()));
    style->SetSkinRccFile(u"a.dll");
    style->Loaded();

    vcl::TForm* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(100, 50, 300, 200);
    form->SetColor(vcl::clWhite);
    auto* one = new TSkinnedPanel(form);
    one->SetParent(form);
    one->SetBounds(20, 20, 120, 80);
    one->AllSkin->SetSkinClass(u"panel");
    auto* two = new TSkinnedPanel(form);
    two->SetParent(form);
    two->SetBounds(160, 20, 120, 80);
    two->AllSkin->SetSkinClass(u"panel2");
    form->Show();

    PumpUntil(3000, [&] { return Pixel(100 + 80, 50 + 60) == 0xFF0000; });
    EXPECT_EQ(Pixel(100 + 80, 50 + 60), 0xFF0000u);  // style a: the first panel red
    EXPECT_EQ(Pixel(100 + 220, 50 + 60), 0x00FF00u); // its own section's green
    SaveScreenshot("skin_style_a.png", 100, 50, 300, 200);

    style->SetSkinRccFile(u"b.dll");
    EXPECT_EQ(one->Color(), 0xFF0000); // the binding took style b's colour (TColor order)
    PumpUntil(3000, [&] { return Pixel(100 + 80, 50 + 60) == 0x0000FF; });
    EXPECT_EQ(Pixel(100 + 80, 50 + 60), 0x0000FFu);  // style b: blue
    EXPECT_EQ(Pixel(100 + 220, 50 + 60), 0x0000FFu); // inherited from its parent section now
    SaveScreenshot("skin_style_b.png", 100, 50, 300, 200);
    delete form;
}

} // namespace
