// The skinned popup menu on the headless display: the attachment menu's layout and its remove
// buttons, placement in a small work area, scrolling on the fake clock, hover and sub-menus,
// keys through the keyboard hook, closing by the host form and by a press outside the program,
// the shared form hook of two menus, OnPopup and OnShow, and a screenshot of an open menu.

#include "CommonLib/QvControl/menu/QvSkinMenu.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/hints/SkinHint.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/testing/FocusedFormTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace qv;
using qv::test::Picture32;

namespace {

backend::HeadlessBackend* g_display = nullptr;

class SkinMenu : public tsltest::FocusedFormTest {
protected:
    static void SetUpTestSuite()
    {
        g_display = tsltest::StartHeadlessForms();
        InstallVclHooks(); // the skin's invalidation keeps the windows' draw buffers current
    }
    void SetUp() override
    {
        NewForm(1920, 1080, 400, 300);
        ShowWithFocusedEdit();
    }
    TQvSkinMenu* NewMenu()
    {
        auto* m = new TQvSkinMenu(form);
        m->FontNormal()->SetName(u"DejaVu Sans");
        m->FontNormal()->SetHeight(-14);
        return m;
    }
    vcl::TMenuItem* AddItem(TQvSkinMenu* m, const String& caption, vcl::TMenuItem* parent = nullptr)
    {
        auto* it = new vcl::TMenuItem(form);
        it->SetCaption(caption);
        (parent ? parent : m->Items())->Add(it);
        return it;
    }
    // The attachment menu: three files with a remove button each and "Remove All" with an icon.
    struct TAttachMenu {
        TQvSkinMenu* menu = nullptr;
        std::vector<TQvImageButton*> buttons;
        std::vector<String> removed;
        int removeAll = 0;
    };
    void BuildAttachMenu(TAttachMenu& a, int border)
    {
        a.menu = NewMenu();
        a.menu->ItemHeight = 32;
        a.menu->DropShadow = false;
        a.menu->ItemBorderWidth = border;
        a.menu->ItemRightMargin = 20;
        auto* note = new TQvImageNote(form);
        TPngImagePtr icon = Picture32(16, 16, 0xFF3050D0, TPngAlphaMode::pamDefined);
        note->Items()->Add()->Picture()->SetGraphic(icon.get());
        auto* list = new TQvImageNoteList(form);
        list->SetImgNote(note);
        a.menu->SetImages(list);
        for (int i = 0; i < 3; ++i) {
            const String path = u"/home/user/Documents/report-" + rtl::IntToStr(i) + u".txt";
            vcl::TMenuItem* it = AddItem(a.menu, rtl::IntToStr(i + 1) + u". report-" + rtl::IntToStr(i) + u".txt");
            it->SetHint(path);
            auto* b = new TQvImageButton(form);
            b->SetParent(form);
            b->SetVisible(false);
            b->SetBounds(0, 0, 16, 16);
            TPngImagePtr del = Picture32(16, 16, 0xFF2020E0, TPngAlphaMode::pamDefined);
            b->ImageNormal()->SetGraphic(del.get());
            b->SetSubCaption(path);
            b->SetAnchors(vcl::TAnchors{vcl::akLeft});
            b->SetCursor(vcl::crHandPoint);
            b->OnClick = rtl::TNotifyEvent::FromCallable([&a, b](rtl::TObject*) { a.removed.push_back(b->SubCaption()); });
            a.menu->AddMenuControl(it, b, 8, 0);
            a.buttons.push_back(b);
        }
        vcl::TMenuItem* all = AddItem(a.menu, u"Remove All");
        all->SetImageIndex(0);
        all->OnClick = rtl::TNotifyEvent::FromCallable([&a](rtl::TObject*) { ++a.removeAll; });
    }
    static POINT Screen(TQvMenuCtrl* w, POINT client) { return w->ClientToScreen(client); }
    static POINT ItemCentre(TQvMenuCtrl* w, int index)
    {
        const RECT r = w->GetItemRect(index);
        return Screen(w, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    void MoveTo(POINT p)
    {
        g_display->MouseMove(p.x, p.y);
        Pump();
    }
};

TEST_F(SkinMenu, TheAttachmentMenuLaysOutItsRowsAndRemoveButtons)
{
    struct Case { int border; int height; };
    for (const Case c : {Case{0, 130}, Case{1, 132}}) {
        TAttachMenu a;
        BuildAttachMenu(a, c.border);
        a.menu->Popup(200, 150);
        TQvMenuCtrl* w = a.menu->MainMenuWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Visible());
        EXPECT_EQ(w->Height(), c.height) << "border " << c.border;
        EXPECT_GE(w->Width(), 140);
        EXPECT_EQ(w->Left(), 200);
        EXPECT_EQ(w->Top(), 150);
        for (int i = 0; i < 3; ++i) {
            const RECT row = w->GetItemRect(i), button = w->GetItemControlRect(i);
            EXPECT_EQ(button.left, 8); // 8 pixels from the window's left
            EXPECT_EQ(button.top, row.top + (32 - 16) / 2) << i;
            EXPECT_EQ(row.bottom - row.top, 32);
        }
        a.menu->Hide();
        EXPECT_FALSE(w->Visible());
        delete a.menu;
    }
}

TEST_F(SkinMenu, AClickOnARowsRemoveButtonReachesTheButton)
{
    TAttachMenu a;
    BuildAttachMenu(a, 1);
    a.menu->Popup(200, 150);
    TQvMenuCtrl* w = a.menu->MainMenuWindow();
    const RECT b = w->GetItemControlRect(1);
    const POINT at = Screen(w, POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
    MoveTo(at);
    EXPECT_EQ(w->ItemIndex(), 1);
    MoveTo(POINT{at.x + 1, at.y});
    EXPECT_EQ(win::GetCursor(), vcl::Screen->Cursors(vcl::crHandPoint)); // the button's cursor
    g_display->Click(at.x, at.y);
    Pump();
    ASSERT_EQ(a.removed.size(), 1u);
    EXPECT_EQ(a.removed[0], u"/home/user/Documents/report-1.txt");
    EXPECT_EQ(a.removeAll, 0);
    // "Remove All" is an ordinary item: a click runs it and closes the menu
    a.menu->Popup(200, 150);
    const POINT all = ItemCentre(w, 3);
    MoveTo(all);
    g_display->Click(all.x, all.y);
    Pump();
    EXPECT_EQ(a.removeAll, 1);
    EXPECT_FALSE(w->Visible());
    delete a.menu;
}

// A control on a row bound to a skin hint shows its own short hint in the skinned window, over
// its own area; leaving that area for the rest of the row hides it.
TEST_F(SkinMenu, ARowControlsSkinHintShowsOverItAndGoesWhenTheMouseLeavesIt)
{
    rtl::TFakeTickClock clock;
    TAttachMenu a;
    BuildAttachMenu(a, 1);
    auto* hint = new TQvSkinHint(form);
    hint->AlphaBlendAnimation = false;
    int beforeActive = 0;
    hint->OnBeforeActive = TBeforeActiveHintEvent::FromCallable(
        [&](TQvSkinHint*, vcl::TControl* c, TQvSkinHintWindow*, bool, int&, int& hidePause) {
            beforeActive += c == a.buttons[1];
            hidePause = 7000;
        });
    TQvImageButton* b = a.buttons[1];
    b->SetHint(u"Remove|Takes the file off the list");
    b->SetShowHint(true);
    SetCustomHintHook(b, hint);
    a.menu->Popup(200, 150);
    TQvMenuCtrl* w = a.menu->MainMenuWindow();
    const RECT cr = w->GetItemControlRect(1);
    const POINT at = Screen(w, POINT{(cr.left + cr.right) / 2, (cr.top + cr.bottom) / 2});
    MoveTo(at);
    MoveTo(POINT{at.x + 1, at.y});
    clock.Advance(vcl::Application->HintPause() + 10);
    Pump();
    auto* hw = dynamic_cast<TQvSkinHintWindow*>(vcl::Application->CurrentHintWindow());
    ASSERT_NE(hw, nullptr); // the skinned window, not the plain one
    EXPECT_TRUE(hw->Visible());
    EXPECT_EQ(hw->QvSkinHint(), hint);
    EXPECT_EQ(hw->HintText(), u"Remove"); // the short part
    EXPECT_EQ(beforeActive, 1);
    EXPECT_EQ(hw->HidePause, 7000);
    const POINT tl = Screen(w, POINT{cr.left, cr.top});
    EXPECT_EQ(vcl::Application->HintCursorRect(), (RECT{tl.x, tl.y, tl.x + 16, tl.y + 16})); // the button's area
    // the caption on the same row: the hint goes (the caption is not cut, so none follows)
    MoveTo(ItemCentre(w, 1));
    EXPECT_EQ(w->ItemIndex(), 1);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(vcl::Application->HintPause()); // the skinned window goes once the mouse is not on it
        Pump();
    }
    EXPECT_FALSE(vcl::Application->CurrentHintWindow() && vcl::Application->CurrentHintWindow()->Visible());
    // without ShowHint the control shows no hint at all, though the row has one
    b->SetShowHint(false);
    MoveTo(at);
    vcl::THintInfo info;
    info.CursorPos = w->ScreenToClient(at);
    EXPECT_NE(w->Perform(win::CM_HINTSHOW, 0, reinterpret_cast<win::LPARAM>(&info)), 0);
    a.menu->Hide();
    delete a.menu;
    delete hint;
}

// One control serving every row: rows away from the mouse show its normal look, the row under the
// mouse its hover look, and while it is pressed its pressed look; the press clicks it once.
TEST_F(SkinMenu, AControlOnSeveralRowsShowsHoverAndPressOnlyWhereTheMouseIs)
{
    const uint32_t normal = 0xFF2040C0, over = 0xFF20B040, down = 0xFFC02020;
    TQvSkinMenu* m = NewMenu();
    m->ItemHeight = 32;
    auto* b = new TQvImageButton(form);
    b->SetParent(form);
    b->SetVisible(false);
    b->SetBounds(0, 0, 16, 16);
    for (auto [pic, fill] : {std::pair{b->ImageNormal(), normal}, std::pair{b->ImageOver(), over}, std::pair{b->ImageDown(), down}}) {
        TPngImagePtr p = Picture32(16, 16, fill, TPngAlphaMode::pamDefined);
        pic->SetGraphic(p.get());
    }
    b->SetAnchors(vcl::TAnchors{vcl::akLeft});
    int clicks = 0;
    b->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++clicks; });
    for (int i = 0; i < 3; ++i) m->AddMenuControl(AddItem(m, u"Row " + rtl::IntToStr(i)), b, 8, 0);
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    auto looks = [&] {
        Pump();
        win::PixelImage shot;
        EXPECT_TRUE(win::GetWindowPixels(w->Handle(), shot));
        std::vector<uint32_t> seen;
        for (int i = 0; i < 3; ++i) {
            const RECT r = w->GetItemControlRect(i);
            seen.push_back(shot.At((r.left + r.right) / 2, (r.top + r.bottom) / 2) | 0xFF000000u);
        }
        return seen;
    };
    const RECT cr = w->GetItemControlRect(1);
    const POINT at = Screen(w, POINT{(cr.left + cr.right) / 2, (cr.top + cr.bottom) / 2});
    MoveTo(at);
    EXPECT_EQ(looks(), (std::vector<uint32_t>{normal, over, normal}));
    g_display->MouseDown();
    Pump();
    w->Invalidate(); // any repaint while pressed keeps the pressed look
    EXPECT_EQ(looks(), (std::vector<uint32_t>{normal, down, normal}));
    g_display->MouseUp();
    Pump();
    EXPECT_EQ(clicks, 1);
    // a control that goes in its own click (a remove button) leaves the menu sound
    b->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { delete b; });
    m->Popup(200, 150);
    MoveTo(POINT{at.x + 1, at.y});
    MoveTo(at);
    g_display->Click(at.x, at.y);
    Pump();
    EXPECT_EQ(m->MenuControlOf(m->Items()->Items(1)), nullptr);
    m->Hide();
    delete m;
}

// The menu windows belong to the active form, else the main form, while it is shown and not
// minimised; without one they have no owner.
TEST_F(SkinMenu, MenuWindowsAreOwnedByTheActiveOrMainForm)
{
    TQvSkinMenu* m = NewMenu();
    AddItem(m, u"One");
    win::SetActiveWindow(form->Handle());
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    EXPECT_EQ(win::GetWindow(w->Handle(), win::GW_OWNER), form->Handle());
    m->Hide();
    auto* other = new vcl::TForm(vcl::Application);
    other->SetBounds(600, 100, 200, 200);
    other->Show();
    win::SetActiveWindow(other->Handle());
    Pump();
    EXPECT_EQ(FindMenuOwnerWindow(), other->Handle());
    auto shownAndNotMinimised = [](win::HWND h) { return !h || (win::IsWindowVisible(h) && !win::IsIconic(h)); };
    other->SetWindowState(vcl::wsMinimized); // a minimised form owns no menu
    Pump();
    EXPECT_NE(FindMenuOwnerWindow(), other->Handle());
    EXPECT_TRUE(shownAndNotMinimised(FindMenuOwnerWindow()));
    other->Hide();
    form->Hide(); // nor does a hidden one
    Pump();
    EXPECT_NE(FindMenuOwnerWindow(), form->Handle());
    EXPECT_TRUE(shownAndNotMinimised(FindMenuOwnerWindow()));
    vcl::TCustomForm* main = vcl::Application->MainForm();
    if (!main || !main->HandleAllocated() || !win::IsWindowVisible(main->Handle())) EXPECT_EQ(FindMenuOwnerWindow(), nullptr);
    delete other;
    delete m;
}

TEST_F(SkinMenu, PlacementKeepsTheLevelInsideTheWorkArea)
{
    g_display->SetWorkArea(0, win::RECT{0, 0, 800, 600});
    struct Case { int x, y; bool allowScroll; int left, top; bool scrolls; bool right; };
    const Case cases[] = {
        {100, 100, false, 100, 100, false, true},
        {780, 100, false, -1, 100, false, false}, // passes the right edge: opens to the left
        {100, 560, false, 100, -2, false, true},  // passes the bottom: moves up
        {100, 560, true, 100, 560, true, true},   // with scrolling: cut at the bottom
    };
    for (const Case& c : cases) {
        TQvSkinMenu* m = NewMenu();
        m->AllowScroll = c.allowScroll;
        for (int i = 0; i < 6; ++i) AddItem(m, u"Item " + rtl::IntToStr(i));
        m->Popup(c.x, c.y);
        TQvMenuCtrl* w = m->MainMenuWindow();
        EXPECT_GE(w->Left(), 0);
        EXPECT_LE(w->Left() + w->Width(), 800) << c.x;
        EXPECT_LE(w->Top() + w->Height(), 600) << c.y;
        if (c.left >= 0) EXPECT_EQ(w->Left(), c.left);
        if (c.left == -1) EXPECT_EQ(w->Left(), 800 - w->Width());
        if (c.top >= 0) EXPECT_EQ(w->Top(), c.top);
        if (c.top == -2) EXPECT_EQ(w->Top(), 560 - w->Height());
        EXPECT_EQ(w->ScrollMax() >= 0, c.scrolls);
        EXPECT_EQ(w->PopupToRight, c.right);
        m->Hide();
        delete m;
    }
}

TEST_F(SkinMenu, RestingOnTheLowerArrowScrollsOneItemEvery100Ms)
{
    g_display->SetWorkArea(0, win::RECT{0, 0, 800, 300});
    rtl::TFakeTickClock clock;
    TQvSkinMenu* m = NewMenu();
    m->AllowScroll = true;
    for (int i = 0; i < 20; ++i) AddItem(m, u"Line " + rtl::IntToStr(i));
    m->Popup(100, 100);
    TQvMenuCtrl* w = m->MainMenuWindow();
    ASSERT_GE(w->ScrollMax(), 0);
    EXPECT_EQ(w->Height(), 200);
    const int step = w->ItemDefHeight();
    MoveTo(Screen(w, POINT{w->Width() / 2, w->Height() - 4}));
    EXPECT_EQ(w->MenuScrollY(), 0);
    int last = 0;
    for (int tick = 1; tick <= 40; ++tick) {
        clock.Advance(100);
        Pump();
        const int y = w->MenuScrollY();
        EXPECT_LE(y - last, step) << tick; // one item per tick until the end (the last step may be shorter)
        EXPECT_GE(y, last);
        if (tick < 5) EXPECT_EQ(y, last + step);
        if (y == last) break;
        last = y;
    }
    EXPECT_GT(last, 0);
    // the end: the last item is inside the window
    const RECT lastItem = w->GetItemRect(19);
    EXPECT_LE(lastItem.bottom, w->Height());
    // moving away stops it
    MoveTo(Screen(w, POINT{w->Width() / 2, w->Height() / 2}));
    const int kept = w->MenuScrollY();
    clock.Advance(300);
    Pump();
    EXPECT_EQ(w->MenuScrollY(), kept);
    m->Hide();
    delete m;
}

TEST_F(SkinMenu, HoverOpensASubMenuAtOnceAndAnotherItemClosesIt)
{
    TQvSkinMenu* m = NewMenu();
    vcl::TMenuItem* plain = AddItem(m, u"Plain");
    vcl::TMenuItem* more = AddItem(m, u"More");
    AddItem(m, u"Deeper", more);
    AddItem(m, u"Other", more);
    std::vector<std::pair<String, bool>> changes;
    m->ItemChange = TQvSkinMenuItemChange::FromCallable(
        [&](rtl::TObject*, vcl::TMenuItem* item, bool hover) { changes.emplace_back(item->Caption(), hover); });
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    MoveTo(ItemCentre(w, 0));
    MoveTo(ItemCentre(w, 1));
    TQvMenuCtrl* sub = w->SubMenu(1);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->Visible());
    EXPECT_EQ(CurrentMenuCtrl, sub);
    EXPECT_EQ(sub->Left(), w->Left() + w->Width()); // beside its item, to the right
    const std::vector<std::pair<String, bool>> expected{{u"Plain", true}, {u"Plain", false}, {u"More", true}};
    EXPECT_EQ(changes, expected);
    MoveTo(ItemCentre(w, 0));
    EXPECT_FALSE(sub->Visible());
    EXPECT_EQ(w->ItemIndex(), 0);
    (void)plain;
    m->Hide();
    delete m;
}

TEST_F(SkinMenu, KeysGoToTheDeepestLevelAndWhatItActsOnGoesNoFurther)
{
    TQvSkinMenu* m = NewMenu();
    int opened = 0, saved = 0;
    AddItem(m, u"&Open")->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++opened; });
    vcl::TMenuItem* more = AddItem(m, u"More");
    AddItem(m, u"&Save", more)->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++saved; });
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    MoveTo(ItemCentre(w, 1));
    TQvMenuCtrl* sub = w->SubMenu(1);
    ASSERT_TRUE(sub && sub->Visible());
    // Escape closes only the deepest level
    g_display->Type(win::VK_ESCAPE, u"\x1b");
    Pump();
    EXPECT_FALSE(sub->Visible());
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(CurrentMenuCtrl, w);
    // an accelerator letter clicks its item and never reaches the focused edit
    g_display->Type('O', u"o");
    Pump();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(edit->Text(), u"");
    EXPECT_FALSE(w->Visible());
    // with the menu closed keys reach the edit again
    g_display->Type('O', u"o");
    Pump();
    EXPECT_EQ(edit->Text(), u"o");
    // Enter clicks the hovered item and goes no further
    m->Popup(200, 150);
    MoveTo(ItemCentre(w, 1));
    MoveTo(ItemCentre(w->SubMenu(1), 0));
    g_display->Type(win::VK_RETURN, u"\r");
    Pump();
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(w->Visible());
    // no arrow keys
    m->Popup(200, 150);
    g_display->Type(win::VK_DOWN, u"");
    Pump();
    EXPECT_EQ(w->ItemIndex(), -1);
    m->Hide();
    delete m;
}

TEST_F(SkinMenu, AClickOnTheHostFormOrOutsideTheProgramClosesEveryLevel)
{
    TQvSkinMenu* m = NewMenu();
    int hides = 0;
    m->OnHide = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++hides; });
    vcl::TMenuItem* more = AddItem(m, u"More");
    AddItem(m, u"Deeper", more);
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    MoveTo(ItemCentre(w, 0));
    ASSERT_TRUE(w->SubMenu(0)->Visible());
    g_display->Click(150, 130); // the host form
    Pump();
    EXPECT_FALSE(w->Visible());
    EXPECT_FALSE(w->SubMenu(0)->Visible());
    EXPECT_EQ(hides, 2); // once per visible level
    EXPECT_EQ(CurrentMenuCtrl, nullptr);
    EXPECT_EQ(win::GetPopupGrab(), nullptr);
    // a press on the screen outside the program: no window gets it, the menus close
    m->Popup(200, 150);
    EXPECT_EQ(g_display->PopupGrabWindow(), w->Handle());
    g_display->Click(1500, 900);
    Pump();
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(win::GetActiveWindow(), nullptr);
    delete m;
}

TEST_F(SkinMenu, TwoMenusShareTheFormHookAndOnPopupOrOnShowCanStopThem)
{
    TQvSkinMenu* first = NewMenu();
    TQvSkinMenu* second = NewMenu();
    AddItem(first, u"One");
    AddItem(second, u"Two");
    const auto own = form->WindowProc;
    first->Popup(200, 150);
    EXPECT_FALSE(form->WindowProc == own);
    second->Popup(300, 150); // unhooks, then hooks again
    EXPECT_FALSE(form->WindowProc == own);
    EXPECT_TRUE(first->MainMenuWindow()->Visible());
    g_display->Click(150, 130);
    Pump();
    EXPECT_FALSE(first->MainMenuWindow()->Visible());
    EXPECT_FALSE(second->MainMenuWindow()->Visible());
    EXPECT_TRUE(form->WindowProc == own); // the form's own procedure is back
    // an OnPopup that hides: nothing shows, the form stays unhooked
    first->OnPopup = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { first->Hide(); });
    first->Popup(200, 150);
    EXPECT_FALSE(first->MainMenuWindow()->Visible());
    EXPECT_TRUE(form->WindowProc == own);
    // an OnShow that hides, and one that raises
    second->OnShow = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { second->Hide(); });
    second->Popup(200, 150);
    EXPECT_FALSE(second->MainMenuWindow()->Visible());
    EXPECT_TRUE(form->WindowProc == own);
    second->OnShow = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { throw rtl::Exception(u"no"); });
    EXPECT_THROW(second->Popup(200, 150), rtl::Exception);
    EXPECT_FALSE(second->MainMenuWindow()->Visible());
    EXPECT_TRUE(form->WindowProc == own);
    delete first;
    delete second;
}

TEST_F(SkinMenu, ACutCaptionShowsTheItemsHintAndDisabledImagesComeFromTheSecondHalf)
{
    TQvSkinMenu* m = NewMenu();
    m->MaxWidth = 160;
    vcl::TMenuItem* longItem = AddItem(m, u"1. a-file-name-far-too-long-for-the-menu.txt");
    longItem->SetHint(u"/home/user/a-file-name-far-too-long-for-the-menu.txt");
    vcl::TMenuItem* shortItem = AddItem(m, u"2. b.txt");
    // images 0 and 1, their disabled looks 2 and 3
    auto* note = new TQvImageNote(form);
    for (uint32_t fill : {0xFF0000FFu, 0xFF00FF00u, 0xFF808080u, 0xFF404040u}) {
        TPngImagePtr p = Picture32(16, 16, fill, TPngAlphaMode::pamDefined);
        note->Items()->Add()->Picture()->SetGraphic(p.get());
    }
    auto* list = new TQvImageNoteList(form);
    list->SetImgNote(note);
    m->SetImages(list);
    longItem->SetImageIndex(0);
    shortItem->SetImageIndex(1);
    shortItem->SetEnabled(false);
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    EXPECT_EQ(w->Width(), 160);
    Pump();
    EXPECT_TRUE(w->ItemNeedTip(0));
    EXPECT_FALSE(w->ItemNeedTip(1));
    MoveTo(ItemCentre(w, 0));
    vcl::THintInfo info;
    EXPECT_EQ(w->Perform(win::CM_HINTSHOW, 0, reinterpret_cast<win::LPARAM>(&info)), 0);
    EXPECT_EQ(info.HintStr, longItem->Hint());
    EXPECT_EQ(info.CursorRect, w->GetItemRect(0));
    MoveTo(ItemCentre(w, 1)); // not cut: no hint
    vcl::THintInfo none;
    EXPECT_NE(w->Perform(win::CM_HINTSHOW, 0, reinterpret_cast<win::LPARAM>(&none)), 0);
    // the disabled item shows image 3 (1 + 4 / 2)
    win::PixelImage shot;
    ASSERT_TRUE(win::GetWindowPixels(w->Handle(), shot));
    const RECT r = w->GetItemRect(1);
    const int iconX = r.left + (2 * m->ItemPadding + 16) / 2, iconY = (r.top + r.bottom) / 2;
    EXPECT_EQ(shot.At(iconX, iconY) & 0xFFFFFF, 0x404040u);
    m->Hide();
    delete m;
}

TEST_F(SkinMenu, AModalMenuReturnsFromPopupOnlyOnceItHasClosed)
{
    TQvSkinMenu* m = NewMenu();
    m->ModalMenu = true;
    AddItem(m, u"Modal");
    bool shownInside = false;
    rtl::TThread::ForceQueue(nullptr, [&] {
        shownInside = m->MainMenuWindow() && m->MainMenuWindow()->Visible();
        m->Hide();
    });
    m->Popup(200, 150); // runs the loop until the queued Hide
    EXPECT_TRUE(shownInside);
    EXPECT_FALSE(m->MainMenuWindow()->Visible());
    delete m;
}

TEST_F(SkinMenu, TestPopupShowsTheMenuAtTheCursor)
{
    TQvSkinMenu* m = NewMenu();
    AddItem(m, u"Preview");
    g_display->MouseMove(300, 200);
    Pump();
    m->SetTestPopup(true);
    EXPECT_TRUE(m->MainMenuWindow()->Visible());
    EXPECT_EQ(m->MainMenuWindow()->Left(), 300);
    EXPECT_EQ(m->MainMenuWindow()->Top(), 200);
    m->SetTestPopup(false);
    EXPECT_FALSE(m->MainMenuWindow()->Visible());
    delete m;
}

TEST_F(SkinMenu, ShortcutsListCtrlFirstAndTheFallbackPicturesStandIn)
{
    EXPECT_EQ(MenuShortCutToText(vcl::ShortCut('A', {vcl::ssShift, vcl::ssCtrl})), u"Ctrl+Shift+A");
    EXPECT_EQ(MenuShortCutToText(vcl::ShortCut('A', {vcl::ssCtrl})), u"Ctrl+A");
    EXPECT_EQ(MenuShortCutToText(vcl::ShortCut(0x74, {vcl::ssShift})), u"Shift+F5");
    struct Case { TMenuFallback which; int w, h; };
    for (const Case c : {Case{mfbRadio, 6, 6}, Case{mfbArrow, 4, 7}, Case{mfbArrowUp, 7, 4}, Case{mfbArrowDown, 7, 4}}) {
        auto* png = dynamic_cast<TPngImage*>(MenuFallbackPicture(c.which));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->Width(), 16);
        int minX = 16, maxX = -1, minY = 16, maxY = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((qv::test::At(*png, x, y) >> 24) > 127) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        EXPECT_NEAR(maxX - minX + 1, c.w, 1) << int(c.which);
        EXPECT_NEAR(maxY - minY + 1, c.h, 1) << int(c.which);
    }
    TQvSkinMenu* m = NewMenu();
    EXPECT_EQ(m->PictureOr(m->PictureCheck(), mfbCheck), MenuFallbackPicture(mfbCheck));
    TPngImagePtr own = Picture32(12, 12, 0xFF000000, TPngAlphaMode::pamDefined);
    m->PictureCheck()->SetGraphic(own.get());
    EXPECT_NE(m->PictureOr(m->PictureCheck(), mfbCheck), MenuFallbackPicture(mfbCheck));
    delete m;
}

TEST_F(SkinMenu, TheMenuAndItsItemsLiveInTheFormFile)
{
    vcl::RegisterStandardClasses();
    RegisterSkinMenuClass();
    vcl::TForm design(nullptr);
    design.SetName(u"FormFeedbackPart");
    auto* m = new TQvSkinMenu(&design);
    m->SetName(u"pmAttach");
    m->ItemHeight = 32;
    m->ItemRightMargin = 20;
    m->DropShadow = false;
    m->ColorHighLight = vcl::TColor(0x123456);
    auto* item = new vcl::TMenuItem(&design);
    item->SetName(u"RemoveAll");
    item->SetCaption(u"Remove All");
    item->SetImageIndex(0);
    m->Items()->Add(item);
    const String text = vcl::WriteComponentToText(&design);
    vcl::TForm again(nullptr);
    vcl::ReadComponentFromText(&again, text);
    auto* read = dynamic_cast<TQvSkinMenu*>(again.FindComponent(u"pmAttach"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ItemHeight, 32);
    EXPECT_EQ(read->ItemRightMargin, 20);
    EXPECT_FALSE(read->DropShadow);
    EXPECT_EQ(read->ColorHighLight, vcl::TColor(0x123456));
    ASSERT_EQ(read->Items()->Count(), 1);
    EXPECT_EQ(read->Items()->Items(0)->Caption(), u"Remove All");
    EXPECT_EQ(read->Items()->Items(0)->ImageIndex(), 0);
}

// The menu's hint component goes to every window it opens, sub-menus too; a hover change hides the
// hint through it rather than the application's, and the component freed leaves no window holding it.
TEST_F(SkinMenu, TheMenusCustomHintServesEveryWindowAndHidesItsHints)
{
    struct TCountingHint : vcl::TCustomHint {
        using vcl::TCustomHint::TCustomHint;
        int hides = 0;
        void HideHint() override { ++hides; vcl::TCustomHint::HideHint(); }
    };
    TQvSkinMenu* m = NewMenu();
    AddItem(m, u"Plain");
    vcl::TMenuItem* more = AddItem(m, u"More");
    AddItem(m, u"Deeper", more);
    auto* hint = new TCountingHint(form);
    m->SetCustomHint(hint);
    m->Popup(200, 150);
    TQvMenuCtrl* w = m->MainMenuWindow();
    EXPECT_EQ(w->CustomHint(), hint);
    MoveTo(ItemCentre(w, 0));
    const int afterFirst = hint->hides;
    EXPECT_GE(afterFirst, 1);
    MoveTo(ItemCentre(w, 1));
    EXPECT_GT(hint->hides, afterFirst);
    TQvMenuCtrl* sub = w->SubMenu(1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->CustomHint(), hint);
    delete hint;
    EXPECT_EQ(m->CustomHint(), nullptr);
    EXPECT_EQ(w->CustomHint(), nullptr);
    EXPECT_EQ(sub->CustomHint(), nullptr);
    MoveTo(ItemCentre(w, 0)); // back to the application's hint
    m->Hide();
    delete m;
}

TEST_F(SkinMenu, ScreenshotOfAnOpenMenuWithASubMenu)
{
    TAttachMenu a;
    BuildAttachMenu(a, 1);
    a.menu->ColorHighLight = vcl::TColor(0xF5E6D8);
    vcl::TMenuItem* sep = AddItem(a.menu, u"-");
    (void)sep;
    vcl::TMenuItem* more = AddItem(a.menu, u"&More");
    AddItem(a.menu, u"Checked", more)->SetChecked(true);
    vcl::TMenuItem* shortcut = AddItem(a.menu, u"With shortcut", more);
    shortcut->SetShortCut(vcl::ShortCut('S', {vcl::ssShift, vcl::ssCtrl}));
    AddItem(a.menu, u"Disabled", more)->SetEnabled(false);
    form->SetColor(vcl::TColor(0xE0E0E0));
    a.menu->Popup(160, 140);
    TQvMenuCtrl* w = a.menu->MainMenuWindow();
    MoveTo(ItemCentre(w, 5));
    const RECT b = w->GetItemControlRect(0);
    (void)b;
    Pump();
    ASSERT_TRUE(w->SubMenu(5) && w->SubMenu(5)->Visible());
    win::PixelImage screen = g_display->Screenshot();
    qv::test::SaveScreenPart(screen, 100, 100, 460, 300, "skin_menu_open.png", "menu");
    // the hovered row is highlighted, the window's border is drawn
    const RECT row = w->GetItemRect(5);
    const POINT hover = Screen(w, POINT{row.right - 30, row.top + 3});
    EXPECT_EQ(screen.At(hover.x, hover.y) & 0xFFFFFF, 0xD8E6F5u);
    EXPECT_EQ(screen.At(w->Left(), w->Top() + 40) & 0xFFFFFF, 0x808080u);
    a.menu->Hide();
    delete a.menu;
}

} // namespace
