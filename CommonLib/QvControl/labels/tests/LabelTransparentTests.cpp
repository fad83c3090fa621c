// The plain label of skinned forms: the panel behind it shows through, a right-aligned auto-size
// label grows to the left, a wrapping auto-size label grows in height; it takes the class
// library's label's place in form files.

#include "CommonLib/QvControl/labels/LabelTransparent.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"
#include "platform/win/gdi/FontFaces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

backend::HeadlessBackend* g_display = nullptr;

// The tests lay out and draw labels on a headless display. The registered face is monospaced, so
// an expected width can be written as a number of characters times the width of one.
class TransparentLabel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_display = tsltest::StartHeadlessForms();
        vcl::RegisterStandardClasses();
        // Registered before the first test of the suite runs, because NewLabel selects this face
        // by name.
        win::RegisterFontFile(u"Test Mono", false, false, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    }
    static void Pump(int ms)
    {
        // The time is tested after the body, so messages are processed at least once, even for 0
        // ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            vcl::Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }
    // The parent is also the owner, so the label goes when its parent does. The font is set before
    // a test gives a caption, so auto-size measures with the test face.
    static qv::TLabel* NewLabel(vcl::TWinControl* parent)
    {
        auto* l = new qv::TLabel(parent);
        l->SetParent(parent);
        l->Font()->SetName(u"Test Mono");
        l->Font()->SetHeight(-16);
        return l;
    }
};

TEST_F(TransparentLabel, APanelsColourShowsAroundTheText)
{
    std::unique_ptr<vcl::TForm> f(new vcl::TForm(vcl::Application));
    // Without a border the client area starts at the form's corner, so the screen position probed
    // below is a plain sum of offsets.
    f->SetBorderStyle(vcl::bsNone);
    f->SetBounds(100, 50, 300, 200);
    f->SetColor(vcl::clWhite);
    auto* panel = new vcl::TPanel(f.get());
    panel->SetParent(f.get());
    panel->SetBounds(10, 10, 280, 180);
    panel->SetColor(vcl::TColor(0x00336699));
    qv::TLabel* l = NewLabel(panel);
    // With auto-size on, the label would shrink to "ii" and leave no area beside the text to
    // probe.
    l->SetAutoSize(false);
    l->SetBounds(20, 20, 200, 40);
    l->SetCaption(u"ii");
    EXPECT_TRUE(l->Transparent());
    EXPECT_FALSE(l->ControlStyle().Contains(vcl::csOpaque));
    f->Show();
    Pump(30);
    const win::PixelImage shot = g_display->Screenshot();
    // Inside the label, right of its short text: the panel's colour (B G R from 0x00BBGGRR).
    EXPECT_EQ(shot.At(100 + 10 + 20 + 150, 50 + 10 + 20 + 30), 0xFF996633u);
    f->Hide();
}

TEST_F(TransparentLabel, AutoSizeTakesTheMeasuredTextAndKeepsARightEdge)
{
    std::unique_ptr<vcl::TForm> f(new vcl::TForm(vcl::Application));
    f->SetBounds(0, 0, 400, 300);
    qv::TLabel* l = NewLabel(f.get());
    l->SetCaption(u"abc");
    const int one = l->Width() / 3;
    ASSERT_GT(one, 0);
    EXPECT_GT(l->Height(), 10);
    // Right-aligned: the right edge stays, the label grows to the left.
    l->SetAlignment(vcl::taRightJustify);
    l->SetLeft(200);
    const int right = l->Left() + l->Width();
    l->SetCaption(u"abcdef");
    EXPECT_EQ(l->Width(), 6 * one);
    EXPECT_EQ(l->Left() + l->Width(), right);
    // Left-aligned labels keep their left edge.
    l->SetAlignment(vcl::taLeftJustify);
    l->SetCaption(u"ab");
    // The six-character caption left the edge at right - 6 * one, and shrinking to two characters
    // must not move it.
    EXPECT_EQ(l->Left(), right - 6 * one);
    EXPECT_EQ(l->Width(), 2 * one);
}

TEST_F(TransparentLabel, AWrappingAutoSizeLabelGrowsInHeight)
{
    std::unique_ptr<vcl::TForm> f(new vcl::TForm(vcl::Application));
    f->SetBounds(0, 0, 400, 300);
    qv::TLabel* l = NewLabel(f.get());
    l->SetCaption(u"word");
    const int oneLine = l->Height();
    const int charW = l->Width() / 4;
    l->SetWordWrap(true);
    l->SetWidth(charW * 10);
    // Ten characters hold "word word" (9) but not a third word (14), so four words need two lines.
    l->SetCaption(u"word word word word");
    EXPECT_GE(l->Height(), 2 * oneLine);
    EXPECT_LE(l->Width(), charW * 10);
}

TEST_F(TransparentLabel, TakesThePlainLabelsNameInFormFiles)
{
    ASSERT_EQ(rtl::GetClass(u"TLabel"), vcl::TLabel::StaticClassInfo());
    qv::StartTransparentLabel();
    EXPECT_EQ(rtl::GetClass(u"TLabel"), qv::TLabel::StaticClassInfo());
    std::unique_ptr<vcl::TForm> f(new vcl::TForm(vcl::Application));
    vcl::ReadComponentFromText(f.get(), uR"(object F: TForm
  Left = 0
  Top = 0
  Width = 200
  Height = 100
  object lblA: TLabel
    Left = 8
    Top = 8
    Caption = 'Hello'
  end
end
)");
    ASSERT_EQ(f->ControlCount(), 1);
    EXPECT_NE(dynamic_cast<qv::TLabel*>(f->Controls(0)), nullptr);
    // The class registration is shared by the whole process, so it is put back for code that runs
    // later.
    qv::StopTransparentLabel();
    EXPECT_EQ(rtl::GetClass(u"TLabel"), vcl::TLabel::StaticClassInfo());
}

} // namespace
