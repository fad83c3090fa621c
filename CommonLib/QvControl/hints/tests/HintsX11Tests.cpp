// End to end on a real X server (an Xvfb the test starts and stops): a form with a control bound
// to a skin hint; the pointer moved by XTest hovers the control, the skinned hint shows after the
// pause with its arrow at the control, stays while the pointer rests on it, fades after the pointer
// leaves, and a hint shown on demand hides on a click elsewhere. A screenshot is saved.

#include <gtest/gtest.h>

#include "CommonLib/QvControl/forms/LayerForm.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/hints/tests/HintPictures.h"
#include "CommonLib/QvControl/pictures/ImageLibrary.h"
#include "CommonLib/QvControl/forms/tests/SkinUnitX11Test.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <unistd.h>

using namespace qv;

namespace {

class HintsX11 : public formstest::SkinUnitX11Test {
protected:
    void SetUp() override
    {
        SkinUnitX11Test::SetUp();
        if (!Ready()) return;
        gditest::PinMonoFont();
    }
    void TearDown() override
    {
        StopHintUnit();
        SkinUnitX11Test::TearDown();
    }
    void MoveTo(int x, int y) { Input().Move(x, y); }
    void Click(int x, int y) { Input().Click(x, y); }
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
