// The attachment menu end to end under an Xvfb the test starts, driven by XTest: hover, a
// sub-menu, a row's remove button, Escape closing one level, and a click on the root window
// closing all (the pointer grab reports it, the application deactivates). Screenshots are saved.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"

#include "platform/rtl/SysUtils.h"
#include "CommonLib/QvControl/controlbase/tests/X11HooksTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using cbtest::X11HooksTest;
using namespace qv;

class SkinMenuX11 : public X11HooksTest {
protected:
    SkinMenuX11() : X11HooksTest("800x600x24") {}
    void Click(POINT p) { X11HooksTest::Click(p, 120); }
    void Key(KeySym sym)
    {
        Input().Key(Input().KeycodeOf(sym));
        Pump(120);
    }
    void Save(const char* name) { SaveScreenshot(name, 0, 0, 800, 600); }
    static POINT Centre(TQvMenuCtrl* w, const RECT& r) { return w->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}); }
};

TEST_F(SkinMenuX11, HoverSubMenuRemoveButtonEscapeAndARootClick)
{
    vcl::TForm* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(60, 60, 420, 320);
    form->SetColor(vcl::TColor(0xE8E8E8));
    form->Show();
    Pump(200);
    auto* menu = new TQvSkinMenu(form);
    menu->ItemHeight = 32;
    menu->ItemRightMargin = 20;
    menu->DropShadow = false;
    menu->ColorHighLight = vcl::TColor(0xF0D8C0);
    std::vector<String> removed;
    for (int i = 0; i < 3; ++i) {
        auto* it = new vcl::TMenuItem(form);
        it->SetCaption(rtl::IntToStr(i + 1) + u". photo-" + rtl::IntToStr(i) + u".png");
        menu->Items()->Add(it);
        auto* b = new TQvImageButton(form);
        b->SetParent(form);
        b->SetVisible(false);
        b->SetBounds(0, 0, 16, 16);
        qv::TPngImagePtr del = qv::test::Picture32(16, 16, 0xFF3030D0, TPngAlphaMode::pamDefined);
        b->ImageNormal()->SetGraphic(del.get());
        b->SetSubCaption(it->Caption());
        b->SetAnchors(vcl::TAnchors{vcl::akLeft});
        b->OnClick = rtl::TNotifyEvent::FromCallable([&removed, b](rtl::TObject*) { removed.push_back(b->SubCaption()); });
        menu->AddMenuControl(it, b, 8, 0);
    }
    auto* more = new vcl::TMenuItem(form);
    more->SetCaption(u"More");
    menu->Items()->Add(more);
    auto* deeper = new vcl::TMenuItem(form);
    deeper->SetCaption(u"Deeper");
    more->Add(deeper);

    menu->Popup(120, 100);
    Pump(150);
    TQvMenuCtrl* w = menu->MainMenuWindow();
    ASSERT_TRUE(w->Visible());
    // hover
    Move(Centre(w, w->GetItemRect(1)));
    EXPECT_EQ(w->ItemIndex(), 1);
    Save("skin_menu_x11_hover.png");
    // a sub-menu opens at once
    Move(Centre(w, w->GetItemRect(3)));
    TQvMenuCtrl* sub = w->SubMenu(3);
    ASSERT_TRUE(sub && sub->Visible());
    Save("skin_menu_x11_submenu.png");
    // Escape closes only the sub-menu (the keys reach the menu through the host form's keyboard)
    Key(XK_Escape);
    EXPECT_FALSE(sub->Visible());
    EXPECT_TRUE(w->Visible());
    // a row's remove button
    Click(Centre(w, w->GetItemControlRect(2)));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], u"3. photo-2.png");
    // a click on the root window closes everything
    menu->Popup(120, 100);
    Pump(150);
    ASSERT_TRUE(w->Visible());
    Click(POINT{700, 550});
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(win::GetPopupGrab(), nullptr);
    Save("skin_menu_x11_closed.png");
    delete menu;
    delete form;
}

} // namespace
