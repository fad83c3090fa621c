// End to end under an Xvfb the test starts: a form file with image buttons and labels; XTest
// moves over a button (hover picture), presses it (down picture, click), toggles a check box and
// rests on a cut caption until its hint shows the whole caption; the screenshot is saved.

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/labels/tests/LabelTestSupport.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"

#include "platform/backend/x11/testing/X11Test.h"
#include "platform/vcl/formfile/FormFile.h"

#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using backend::testing::X11Test;
using qv::TQvImageButton;
using qv::TQvLabel;

// The names given to Field and Method are the ones the form text uses, so the reader can fill the
// pointers and connect OnClick. Renaming an object in kForm without its Field entry would leave
// that pointer null, which the first assertion of the test catches.
class TButtonForm : public vcl::TForm {
    RTL_CLASS(TButtonForm, vcl::TForm)
public:
    explicit TButtonForm(rtl::TComponent* owner) : vcl::TForm(owner) {}
    static void DescribeClass(rtl::TClassBuilder<TButtonForm>& c)
    {
        c.Field(u"btnSend", &TButtonForm::btnSend);
        c.Field(u"chkDebug", &TButtonForm::chkDebug);
        c.Field(u"btnLong", &TButtonForm::btnLong);
        c.Field(u"lblTitle", &TButtonForm::lblTitle);
        c.Field(u"lblBody", &TButtonForm::lblBody);
        c.Method<&TButtonForm::btnSendClick>(u"btnSendClick");
    }
    void btnSendClick(rtl::TObject*) { ++clicks; }
    TQvImageButton* btnSend = nullptr;
    TQvImageButton* chkDebug = nullptr;
    TQvImageButton* btnLong = nullptr;
    TQvLabel* lblTitle = nullptr;
    TQvLabel* lblBody = nullptr;
    int clicks = 0;
};

// With no border, a control's screen position is simply the form's Left and Top plus its own:
// btnSend at 16, 100 starts at 116, 150 on the screen. The test's pixel and pointer positions rely
// on these numbers.
const char16_t* kForm = uR"(object ButtonForm: TButtonForm
  Left = 100
  Top = 50
  Width = 420
  Height = 260
  BorderStyle = bsNone
  Color = clWhite
  object lblTitle: TQvLabel
    Left = 16
    Top = 12
    Caption = 'Feedback'
    ParentFont = False
  end
  object lblBody: TQvLabel
    Left = 16
    Top = 40
    Width = 180
    Height = 40
    AutoSize = False
    WordWrap = True
    EllipsisPosition = epEndEllipsis
    Caption = 'Labels wrap and are cut with an ellipsis when they are too long'
    ParentFont = False
  end
  object btnSend: TQvImageButton
    Left = 16
    Top = 100
    Width = 160
    Height = 40
    Caption = 'Send'
    ParentFont = False
    OnClick = btnSendClick
  end
  object chkDebug: TQvImageButton
    Left = 200
    Top = 100
    Width = 200
    Height = 40
    Caption = 'Send debug information'
    ShowCheckBox = True
    ButtonCaptionAlignment = taLeftJustify
    TextOffset = 32
    ParentFont = False
  end
  object btnLong: TQvImageButton
    Left = 16
    Top = 170
    Width = 120
    Height = 40
    Caption = 'A caption far too long for its button'
    AutoShowHint = True
    ParentFont = False
  end
end
)";

class ButtonX11 : public X11Test {
protected:
    void SetUp() override
    {
        X11Test::SetUp();
        // Without a usable display nothing of the form library is started.
        if (!Ready()) return;
        vcl::RegisterStandardClasses();
        vcl::InitForms();
        qv::InstallControlParts();
        qv::RegisterButtonClasses();
        qv::RegisterLabelClasses();
        rtl::RegisterClass<TButtonForm>();
        win::RegisterFontFile(u"Test Mono", false, false, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    }
    void TearDown() override
    {
        // The forms are shut down before the base class tears its part down, and only when m_view
        // is set.
        if (m_view) vcl::DoneForms();
        X11Test::TearDown();
    }
    void ProcessMessages() override { vcl::Application->ProcessMessages(); }
    void MoveTo(int x, int y)
    {
        Input().Move(x, y);
        // The move travels through the X server, so messages are pumped for a while before the
        // caller looks at the result.
        Pump(60);
    }
    void Button(bool down)
    {
        Input().Button(1, down);
        Pump(60);
    }
    uint32_t PixelAt(int x, int y) { return Pixel(x, y); }
    // The assertion leaves only Save when no file was written, so the caller still goes on to
    // delete its form.
    void Save(const char* name, int x, int y, int w, int h) { ASSERT_FALSE(SaveScreenshot(name, x, y, w, h).empty()); }
};

TEST_F(ButtonX11, HoverPressToggleAndTheHintOfACutCaption)
{
    auto* f = new TButtonForm(vcl::Application);
    vcl::ReadComponentFromText(f, kForm);
    ASSERT_TRUE(f->btnSend && f->chkDebug && f->btnLong && f->lblTitle && f->lblBody);
    for (qv::TQvGraphicControl* c : std::initializer_list<qv::TQvGraphicControl*>{f->btnSend, f->chkDebug, f->btnLong, f->lblTitle, f->lblBody})
        labeltest::UseTestFont(c->Font());
    for (TQvImageButton* b : {f->btnSend, f->chkDebug, f->btnLong}) {
        // Solid pictures make exact pixel comparisons possible, without blended edges.
        labeltest::SetSolid(b->ImageNormal(), 24, 24, 0xFF3060C0);
        labeltest::SetSolid(b->ImageOver(), 24, 24, 0xFF30C060);
        labeltest::SetSolid(b->ImageDown(), 24, 24, 0xFFC03030);
        b->ImageOption()->SetValue(8, 8, 8, 8);
        b->Font()->SetColor(vcl::clWhite);
    }
    labeltest::SetSolid(f->chkDebug->CheckBoxNormalImage(), 14, 14, 0xFFFFFFFF);
    labeltest::SetSolid(f->chkDebug->CheckBoxCheckedImage(), 14, 14, 0xFF00FF00);
    f->lblTitle->Font()->SetHeight(-20);
    // A short hint pause keeps the test quick; the wait over btnLong further down has to stay
    // longer than this.
    vcl::Application->SetHintPause(100);
    f->Show();
    Pump(200);
    const int ox = 100, oy = 50;
    // The point lies 4 pixels inside the top left corner of btnSend, within the 8 pixel margin and
    // away from the centred caption, so it shows the bare state picture.
    EXPECT_EQ(PixelAt(ox + 20, oy + 104), 0x3060C0u); // btnSend, normal

    // This is 64, 20 inside the 160 by 40 button, well away from the probed pixel, so the pointer
    // and the probe do not share a spot.
    MoveTo(ox + 20 + 60, oy + 100 + 20);
    EXPECT_TRUE(f->btnSend->IsMouseOver());
    EXPECT_EQ(PixelAt(ox + 20, oy + 104), 0x30C060u);
    Button(true);
    EXPECT_EQ(f->btnSend->ButtonState(), qv::ibsDown);
    EXPECT_EQ(PixelAt(ox + 20, oy + 104), 0xC03030u);
    Button(false);
    EXPECT_EQ(f->clicks, 1);
    // The pointer still rests on the button, yet the state goes back to normal: hovering is told
    // by IsMouseOver and not by ButtonState.
    EXPECT_EQ(f->btnSend->ButtonState(), qv::ibsNormal);

    // The check box: a click anywhere on the button toggles it (full click).
    MoveTo(ox + 200 + 100, oy + 100 + 20);
    Button(true);
    Button(false);
    EXPECT_TRUE(f->chkDebug->Checked());
    const win::RECT box = f->chkDebug->CheckBoxRect();
    // CheckBoxRect is relative to the button, so the form's origin and the button's position are
    // added; 7 more pixels reach the middle of the 14 pixel box, where the checked picture is
    // green.
    EXPECT_EQ(PixelAt(ox + 200 + box.left + 7, oy + 100 + box.top + 7), 0x00FF00u);

    // The cut caption: its hint is the whole caption.
    MoveTo(ox + 16 + 60, oy + 170 + 20);
    Pump(400);
    EXPECT_TRUE(f->btnLong->FoundTextEllipsis());
    vcl::THintWindow* hint = vcl::Application->CurrentHintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->Visible());
    EXPECT_EQ(hint->Caption(), u"A caption far too long for its button");
    Save("qv_buttons_x11.png", ox, oy, 520, 300);
    // The form goes before TearDown shuts the form library down.
    delete f;
}

} // namespace
