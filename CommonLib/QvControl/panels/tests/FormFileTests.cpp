// A form of skinned controls in a form file: a gradient panel and a translucent one, images
// nested three deep inside each other (nine-slice, proportional, translucent), a graphic control
// holding an image, and a paint box placed beside an image by its aligner. The file reads and
// writes back equal, and the form is kept as a screenshot.

#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/panels/QvImage.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/panels/tests/PanelFixture.h"
#include "CommonLib/QvControl/pictures/PictureRegistry.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace paneltest;
using namespace vcl;

class FormFileTest : public SkinnedTest {
protected:
    static void SetUpTestSuite()
    {
        SkinnedTest::SetUpTestSuite();
        RegisterStandardClasses();
        qv::RegisterPanelClasses();
        qv::RegisterPngFormat();
        qv::InstallPictureHooks();
    }
    static std::filesystem::path Fixture()
    {
        const char* dir = std::getenv("TSL_TEST_DATA");
        return std::filesystem::path(dir ? dir : "testdata") / "SkinnedForm.txt";
    }
};

// The same tree built in code writes the fixture (TSL_MAKE_FIXTURE=1 prints it, to make the file
// again after a change of the tree).
TEST_F(FormFileTest, TheTreeBuiltInCodeWritesTheFixture)
{
    TForm form(nullptr);
    form.SetName(u"FixtureForm");
    form.SetBounds(0, 0, 360, 260);
    form.SetColor(TColor(0x00F0E8E0));
    auto* main = new qv::TQvPanel(&form);
    main->SetName(u"pnlMain");
    main->SetParent(&form);
    main->SetBounds(10, 10, 340, 240);
    main->SetColor(TColor(0x00C08040));
    main->SetColorTo(TColor(0x00F0D0A0));
    main->SetColorToVert(true);
    auto quarters = [](int w, int h, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        qv::TPngImage* png = qv::TPngImage::CreateARGB32(w, h);
        png->FillRect(RECT{0, 0, w / 2, h / 2}, a);
        png->FillRect(RECT{w / 2, 0, w, h / 2}, b);
        png->FillRect(RECT{0, h / 2, w / 2, h}, c);
        png->FillRect(RECT{w / 2, h / 2, w, h}, d);
        return png;
    };
    auto image = [&](const char16_t* name, qv::TQvGraphicControl* gp, int l, int t, int w, int h, qv::TPngImage* png) {
        auto* i = new qv::TQvImage(&form);
        i->SetName(name);
        if (gp) i->SetGraphicParent(gp);
        else i->SetParent(main);
        i->SetBounds(l, t, w, h);
        i->Picture()->SetGraphic(png);
        png->Free();
        return i;
    };
    qv::TQvImage* back = image(u"imgBack", nullptr, 10, 10, 200, 120, quarters(90, 60, 0xFF2060C0, 0xFF3080E0, 0xFF1850A0, 0xFF4090F0));
    back->SetStretch(true);
    back->PictureOption()->SetEmpty(false);
    qv::TQvImage* mid = image(u"imgMid", back, 20, 20, 110, 70, quarters(40, 20, 0xFFE04040, 0xFFE0E040, 0xFF40E040, 0xFF4040E0));
    mid->SetStretch(true);
    mid->SetProportional(true);
    mid->SetCenter(true);
    mid->AllSkin()->SetDrawAlpha(160);
    qv::TQvImage* badge = image(u"imgBadge", mid, 4, 4, 24, 24, quarters(24, 24, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF));
    (void)badge;
    auto* frame = new qv::TQvGraphicControl(&form);
    frame->SetName(u"gcFrame");
    frame->SetParent(main);
    frame->SetBounds(10, 140, 150, 90);
    image(u"imgIcon", frame, 10, 10, 64, 64, quarters(32, 32, 0xFF00A000, 0xFF00C000, 0xFF00E000, 0xFF008000))->SetStretch(true);
    auto* box = new qv::TQvPaintBox(&form);
    box->SetName(u"pbChart");
    box->SetParent(main);
    box->SetBounds(0, 10, 100, 120);
    box->AutoAlign()->SetAlign(alRight);
    box->AutoAlign()->SetSource(back);
    auto* glass = new qv::TQvPanel(&form);
    glass->SetName(u"pnlGlass");
    glass->SetParent(main);
    glass->SetBounds(170, 140, 160, 90);
    glass->SetColor(TColor(0x80FFFFFF));
    const std::string text = rtl::StringToUtf8(WriteComponentToText(&form));
    if (std::getenv("TSL_MAKE_FIXTURE")) std::printf("%s", text.c_str());
    EXPECT_EQ(text, tsltest::ReadFileBytes(Fixture()));
}

TEST_F(FormFileTest, ReadsAndWritesBackEqualAndIsKeptAsAScreenshot)
{
    const std::string fixture = tsltest::ReadFileBytes(Fixture());
    ASSERT_FALSE(fixture.empty()) << Fixture();
    TForm form(nullptr);
    ReadComponentFromText(&form, rtl::Utf8ToString(fixture));
    EXPECT_EQ(rtl::StringToUtf8(WriteComponentToText(&form)), fixture);

    // the tree as read
    auto* main = dynamic_cast<qv::TQvPanel*>(form.FindComponent(u"pnlMain"));
    auto* back = dynamic_cast<qv::TQvImage*>(form.FindComponent(u"imgBack"));
    auto* mid = dynamic_cast<qv::TQvImage*>(form.FindComponent(u"imgMid"));
    auto* badge = dynamic_cast<qv::TQvImage*>(form.FindComponent(u"imgBadge"));
    auto* icon = dynamic_cast<qv::TQvImage*>(form.FindComponent(u"imgIcon"));
    auto* frame = dynamic_cast<qv::TQvGraphicControl*>(form.FindComponent(u"gcFrame"));
    auto* box = dynamic_cast<qv::TQvPaintBox*>(form.FindComponent(u"pbChart"));
    auto* glass = dynamic_cast<qv::TQvPanel*>(form.FindComponent(u"pnlGlass"));
    ASSERT_TRUE(main && back && mid && badge && icon && frame && box && glass);
    EXPECT_EQ(back->Parent(), main);
    EXPECT_EQ(back->GraphicParent(), nullptr);
    EXPECT_EQ(mid->GraphicParent(), back);
    EXPECT_EQ(badge->GraphicParent(), mid);
    EXPECT_EQ(badge->Parent(), main); // the host window of the top-most graphic ancestor
    EXPECT_EQ(icon->GraphicParent(), frame);
    EXPECT_EQ(back->PictureOption()->Left(), 30);
    EXPECT_EQ(back->PictureOption()->Top(), 20);
    EXPECT_EQ(back->Picture()->Width(), 90);
    EXPECT_EQ(mid->AllSkin()->DrawAlpha(), 160);
    EXPECT_EQ(main->ColorTo(), TColor(0x00F0D0A0));
    EXPECT_TRUE(glass->AllSkin()->DrawParentBg());
    auto* aligner = box->AutoAlign();
    EXPECT_EQ(aligner->Source(), back);
    EXPECT_EQ(aligner->Align(), alRight);
    EXPECT_EQ(box->Left(), back->Left() + back->Width());

    // shown: the nested images paint inside each other, the aligned box follows its source
    form.Show();
    Flush(form);
    back->SetLeft(20);
    EXPECT_EQ(box->Left(), 220);
    Flush(form);
    const POINT o = main->ClientOrigin();
    POINT fo{};
    win::ClientToScreen(form.Handle(), &fo);
    const int mx = o.x - fo.x, my = o.y - fo.y;
    EXPECT_TRUE(Near(PixelOf(form, mx + 20 + 2, my + 10 + 2), 0x2060C0)); // imgBack's corner
    // the badge's white corner inside the translucent imgMid: blended with what lies under it
    const uint32_t under = PixelOf(form, mx + 20 + 20 + 4 + 2, my + 10 + 20 + 4 + 2);
    EXPECT_GT(under & 0xFF, 0x80u);

    win::PixelImage img;
    ASSERT_TRUE(win::GetWindowPixels(form.Handle(), img));
    qv::TPngImage* shot = qv::TPngImage::CreateARGB32(img.width, img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) shot->FillRect(RECT{x, y, x + 1, y + 1}, 0xFF000000u | (img.pixels[size_t(y) * img.width + x] & 0xFFFFFF));
    const std::filesystem::path path = tsltest::ArtefactPath("qv_panels_form.png");
    shot->SaveToFile(rtl::Utf8ToString(path.string()));
    shot->Free();
    std::printf("screenshot: %s\n", path.c_str());
    EXPECT_GT(std::filesystem::file_size(path), 500u);
    form.Hide();
}

} // namespace

namespace {

// Windowed skinned containers give their children the design size of their form file as the
// size to anchor against while they read (a child on the designer keeps its own), else their
// client size; both less the padding.
TEST_F(FormFileTest, WindowedContainersAnchorChildrenAgainstTheirDesignSizeWhileReading)
{
    for (const char16_t* cls : {u"TQvPanel", u"TQvCustomControl"}) {
        const std::string name = rtl::StringToUtf8(cls);
        TForm form(nullptr);
        const rtl::String text = u"object Host: TForm\r\n  Width = 400\r\n  Height = 300\r\n"
                                 u"  object Box: " + rtl::String(cls) + u"\r\n"
                                 u"    Left = 0\r\n    Top = 0\r\n    Width = 260\r\n    Height = 120\r\n"
                                 u"    Padding.Left = 4\r\n    Padding.Right = 6\r\n    Padding.Top = 2\r\n"
                                 u"    DesignSize = (\r\n      200\r\n      100)\r\n"
                                 u"    object Child: TPanel\r\n"
                                 u"      Left = 10\r\n      Top = 10\r\n      Width = 100\r\n      Height = 20\r\n"
                                 u"      Anchors = [akLeft, akTop, akRight]\r\n"
                                 u"    end\r\n"
                                 u"  end\r\n"
                                 u"end\r\n";
        ReadComponentFromText(&form, text);
        auto* box = dynamic_cast<TWinControl*>(form.FindComponent(u"Box"));
        auto* child = dynamic_cast<TControl*>(form.FindComponent(u"Child"));
        ASSERT_TRUE(box && child) << name;
        POINT size{-1, -1};
        box->UpdateControlOriginalParentSize(child, size);
        EXPECT_EQ(size, (POINT{250, 118})) << name << ": the client size";
        box->IncludeState(rtl::csReading);
        box->UpdateControlOriginalParentSize(child, size);
        EXPECT_EQ(size, (POINT{190, 98})) << name << ": the design size";
        // a child on the designer keeps what it had
        child->SetDesigning(true);
        size = POINT{300, 200};
        box->UpdateControlOriginalParentSize(child, size);
        EXPECT_EQ(size, (POINT{290, 198})) << name;
        child->SetDesigning(false);
        box->ExcludeState(rtl::csReading);
    }
}

} // namespace
