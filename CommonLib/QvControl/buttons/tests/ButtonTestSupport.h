/*
 * Builds the skinned button and the mouse input that the button tests share. A test creates a
 * control with NewButton, gives it pictures through Skin, Icons or CheckBox, and then drives it
 * with messages sent straight to the control through Perform, so no real pointer or window system
 * input is involved. Each state has its own solid colour, so a single pixel can tell which picture
 * was drawn.
 */
#pragma once
// The image button's fixture skin: state pictures in plain colours, icons and check-box pictures,
// a button on a form with the pinned test font, and mouse input by messages.

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/labels/tests/LabelTestSupport.h"

#include <memory>

namespace buttontest {

using namespace labeltest;
using qv::TQvImageButton;

// Colours of the fixture skin (0xAARRGGBB).
constexpr uint32_t kNormal = 0xFF3060C0, kOver = 0xFF30C060, kDown = 0xFFC03030, kDisabled = 0xFF909090,
                   kSelected = 0xFFE0C020, kIcon = 0xFFFF0000, kIconHover = 0xFF00FF00, kBox = 0xFF000080,
                   kBoxChecked = 0xFF008000, kBoxGrayed = 0xFF808000;

// Event binds the handler to this very object, so a Counter must stay alive and in place while a
// button can still fire it.
struct Counter {
    int n = 0;
    void Run(rtl::TObject*) { ++n; }
    rtl::TNotifyEvent Event() { return rtl::Bind<&Counter::Run>(this); }
};

class ButtonFixture : public TestFontFormTest {
protected:
    void SetUp() override { StartForm(600, 400); }
    TQvImageButton* NewButton(int w = 200, int h = 48, const rtl::String& caption = u"Button")
    {
        auto* b = NewControl<TQvImageButton>();
        b->SetBounds(0, 0, w, h);
        b->SetCaption(caption);
        return b;
    }
    static void Skin(TQvImageButton* b)
    {
        SetSolid(b->ImageNormal(), 24, 24, kNormal);
        SetSolid(b->ImageOver(), 24, 24, kOver);
        SetSolid(b->ImageDown(), 24, 24, kDown);
        SetSolid(b->ImageDisabled(), 24, 24, kDisabled);
        SetSolid(b->ImageSelected(), 24, 24, kSelected);
        // Margins of 8 on a 24 pixel picture leave an 8 by 8 centre to stretch, while the corners
        // keep their size.
        b->ImageOption()->SetValue(8, 8, 8, 8);
    }
    static void Icons(TQvImageButton* b)
    {
        SetSolid(b->DnNormalIcon(), 16, 16, kIcon);
        SetSolid(b->DnHoverIcon(), 16, 16, kIconHover);
        // Hover and down share one colour, so a pixel cannot tell them apart; tests read IconState
        // for that.
        SetSolid(b->DnDownIcon(), 16, 16, kIconHover);
    }
    static void CheckBox(TQvImageButton* b)
    {
        SetSolid(b->CheckBoxNormalImage(), 14, 14, kBox);
        SetSolid(b->CheckBoxCheckedImage(), 14, 14, kBoxChecked);
        SetSolid(b->CheckBoxHalfCheckedImage(), 14, 14, kBoxGrayed);
        b->SetShowCheckBox(true);
    }
    static win::LPARAM At(int x, int y) { return win::MAKELPARAM(x, y); }
    static void Press(TQvImageButton* b, int x, int y, bool dbl = false)
    {
        // A double click message stands in for the second press only, so the caller still has to
        // send the Release after it.
        b->Perform(dbl ? win::WM_LBUTTONDBLCLK : win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(x, y));
    }
    static void Release(TQvImageButton* b, int x, int y) { b->Perform(win::WM_LBUTTONUP, 0, At(x, y)); }
    static void ClickAt(TQvImageButton* b, int x, int y)
    {
        Press(b, x, y);
        Release(b, x, y);
    }
    static void Enter(TQvImageButton* b) { b->Perform(win::CM_MOUSEENTER); }
    static void Leave(TQvImageButton* b) { b->Perform(win::CM_MOUSELEAVE); }
    static void Paint(TQvImageButton* b, Target& t, int x = 0, int y = 0) { b->DrawTo(t.dc, x, y); }
};

} // namespace buttontest
