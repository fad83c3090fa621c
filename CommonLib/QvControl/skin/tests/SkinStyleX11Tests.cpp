// End to end under an Xvfb the test starts: panels bound to skin classes show the colours of
// style package A, and those of B once the style names B; the screenshot is saved.

#include <gtest/gtest.h>

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/resource/LumapakLibrary.h"
#include "CommonLib/QvControl/resource/Resource.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "CommonLib/QvControl/skin/tests/SkinTestFixture.h"

#include "platform/backend/x11/testing/X11Test.h"
#include "platform/rtl/testing/TestFiles.h"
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
using backend::testing::X11Test;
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

class SkinStyleX11 : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        if (!Ready()) return;
        vcl::InitForms();

        m_root = fs::temp_directory_path() / ("skinstyle-x11-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        tsltest::WriteFileBytes(m_root / "public" / "main.ini", "[panel]\r\nclass=TSkinnedPanel\r\nBevelOuter=bvNone\r\n");
        tsltest::WriteFileBytes(m_root / "a" / "main.ini",
                  "[panel]\r\nclass=TSkinnedPanel\r\nColor=$000000FF\r\n[panel2]\r\nclass=TSkinnedPanel\r\nparent=panel\r\nColor=$0000FF00\r\n");
        tsltest::WriteFileBytes(m_root / "b" / "main.ini",
                  "[panel]\r\nclass=TSkinnedPanel\r\nColor=$00FF0000\r\n[panel2]\r\nclass=TSkinnedPanel\r\nparent=panel\r\n");
        ASSERT_TRUE(skintest::StartSkinStore(LUMAPAK_DIR));
    }
    void TearDown() override
    {
        skintest::StopSkinStore();
        vcl::DoneForms();
        X11Test::TearDown();
        fs::remove_all(m_root);
    }
    void ProcessMessages() override { vcl::Application->ProcessMessages(); }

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
