// The skinned combo box on the headless display: the face's height, the list's height and
// placement, the closing rules, the events of one choice, keys in the list, the text hint and the
// face's tooltip, the selected index, and a screenshot of an open combo box.

#include "CommonLib/QvControl/combobox/QvComboBox.h"

#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/testing/FocusedFormTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qv;
using qv::test::Picture32;

namespace {

// Drives a TQvComboBox on a simulated display and checks both what appears on the screen and what
// the application is told. The fixture starts the display once for the suite and makes a form for
// each test. NewCombo then puts a combo box with logging handlers on that form, and the tests act
// on it with the mouse, keys, window messages or setters. Pump() lets queued input and painting
// take effect, which is why it follows moves and clicks. Tests that loop over cases delete each
// combo box before the next one is made on the same form.
backend::HeadlessBackend* g_display = nullptr;

class ComboBox : public tsltest::FocusedFormTest {
protected:
    // GoogleTest calls this once before the first test of the suite, so the tests share one
    // display through g_display, while SetUp makes the form anew for each test.
    static void SetUpTestSuite()
    {
        g_display = tsltest::StartHeadlessForms();
        InstallVclHooks();
    }
    void SetUp() override
    {
        // The numbers expected below rest on these sizes: a long list is cut to the display height
        // of 800, and in a form 500 high a face at top 400 leaves too little room below it for a
        // list of 258.
        NewForm(1280, 800, 400, 500);
        form->SetColor(vcl::TColor(0xE8E8E8));
        ShowWithFocusedEdit();
    }
    // The form owns the combo box, yet tests delete it themselves when done. The face gets its
    // position from SetBounds, and itemHeight serves both as row height and as the control's
    // height. The log is emptied just before the handlers are attached, so it holds only what
    // happens from then on.
    TQvComboBox* NewCombo(int items, int top = 40, int itemHeight = 32)
    {
        auto* c = new TQvComboBox(form);
        c->SetParent(form);
        c->Font()->SetName(u"DejaVu Sans");
        c->Font()->SetHeight(-14);
        c->SetItemHeight(itemHeight);
        c->SetBounds(20, top, 240, itemHeight);
        c->SetColor(vcl::clWhite);
        for (int i = 0; i < items; ++i) c->Items()->Add(u"Request type " + rtl::IntToStr(i));
        log.clear();
        c->OnDropDown = Logger(u"DropDown");
        c->OnDropDownShow = Logger(u"DropDownShow");
        c->OnClick = Logger(u"Click");
        c->OnSelect = Logger(u"Select");
        c->OnCloseUp = Logger(u"CloseUp");
        Pump();
        return c;
    }
    // The name is captured by value because the handler outlives this call. The handlers append to
    // one vector, so the log shows the order in which different events fired and not just that
    // they fired.
    rtl::TNotifyEvent Logger(const String& name)
    {
        return rtl::TNotifyEvent::FromCallable([this, name](rtl::TObject*) { log.push_back(name); });
    }
    static POINT FaceCentre(TQvComboBox* c)
    {
        TQvComboBoxPanel* f = c->ComboPanel();
        return f->ClientToScreen(POINT{f->Width() / 2, f->Height() / 2});
    }
    // Gives a screen point in the given row, counted from the top of the list as shown, so it
    // holds only while the list is not scrolled. With rows of 32 and a border top of 1, row 2
    // gives y = 1 + 64 + 16 = 81.
    static POINT RowCentre(TQvComboBox* c, int row)
    {
        const int y = c->ListBox()->BorderRect()->Top() + row * c->ItemHeight() + c->ItemHeight() / 2;
        return c->ListBox()->ClientToScreen(POINT{40, y});
    }
    // The move is pumped before the click so that the control under the pointer has handled the
    // hover first, as it would with a real mouse.
    void ClickAt(POINT p)
    {
        g_display->MouseMove(p.x, p.y);
        Pump();
        g_display->Click(p.x, p.y);
        Pump();
    }
    std::vector<String> log;
};

TEST_F(ComboBox, FaceHeightComesFromTheSettingThePictureOrTheItemHeight)
{
    // Each case runs with an item height of 24, which differs from the set height 28 and the
    // picture height 40, so the result tells which of the three sources was used.
    struct Case { int comboboxHeight; bool optionEmpty; int pictureHeight; int expected; };
    const Case cases[] = {
        {28, false, 40, 28}, // set: that height
        {-1, false, 40, 40}, // -1: the picture's height
        {0, true, 40, 40},   // no nine-slice option: the picture's height
        {0, true, 9, 24},    // a picture of 9 pixels or less does not count
        {0, false, 40, 24},  // margins set: the item height
        {-1, false, 0, 24},  // no picture
    };
    for (const Case& c : cases) {
        auto* combo = NewCombo(3, 40, 24);
        if (!c.optionEmpty) combo->BackgroundOption()->SetValue(4, 4, 4, 4);
        if (c.pictureHeight) {
            TPngImagePtr pic = Picture32(60, c.pictureHeight, 0xFF808080, TPngAlphaMode::pamDefined);
            combo->Background()->SetGraphic(pic.get());
        }
        combo->SetComboboxHeight(c.comboboxHeight);
        // The rectangle is made 50 high, taller than any expected face, so that its placement at
        // the bottom shows. The lower edge is at 40 + 50 = 90, so a face of 28 must start at 62
        // and one of 40 at 50.
        combo->SetBounds(20, 40, 240, 50);
        EXPECT_EQ(combo->FaceHeight(), c.expected) << c.comboboxHeight << " " << c.pictureHeight;
        // the face sits at the bottom of the combo box's rectangle
        EXPECT_EQ(combo->ComboPanel()->Top(), 40 + 50 - c.expected);
        EXPECT_EQ(combo->ComboPanel()->Width(), 240);
        delete combo;
    }
}

TEST_F(ComboBox, TheListIsAsHighAsItsRowsBelowOrAboveTheFaceAndOnTheMonitor)
{
    // The height column is the full height before any cut: rows times 32 plus 2 for the two
    // borders, for example 3 * 32 + 2 = 98. The row count is the smaller of items and count, but
    // at least one.
    struct Case { int items; int top; int count; int height; const char* where; };
    const Case cases[] = {
        {12, 40, 8, 258, "below"},   // 8 rows of 32 and the list's border of one pixel
        {0, 40, 8, 34, "below"},     // no items: one row
        {3, 40, 8, 98, "below"},
        {12, 400, 8, 258, "above"},  // the owner form ends first: above the face
        {30, 40, 30, 962, "top"},    // taller than the monitor: cut to it
    };
    for (const Case& c : cases) {
        auto* combo = NewCombo(c.items, c.top);
        combo->SetDropDownCount(c.count);
        combo->SetDroppedDown(true);
        Pump();
        TQvComboboxListForm* list = combo->ListForm();
        ASSERT_TRUE(list->Visible()) << c.items;
        const POINT face = combo->ComboPanel()->ClientToScreen(POINT{0, 0});
        // Only the last case is changed by this: 30 * 32 + 2 = 962 becomes 800, the height of the
        // display.
        const int h = std::min(c.height, 800);
        EXPECT_EQ(list->Height(), h) << c.items << " " << c.where;
        EXPECT_EQ(list->Left(), face.x);
        EXPECT_EQ(list->Width(), combo->ComboPanel()->Width());
        if (std::string(c.where) == "below") EXPECT_EQ(list->Top(), face.y + combo->ComboPanel()->Height());
        if (std::string(c.where) == "above") EXPECT_EQ(list->Top(), face.y - c.height);
        // These two limits also settle the "top" case, which has no position check of its own:
        // with a height of 800, Top must be at least 0 and at most 0.
        EXPECT_GE(list->Top(), 0);
        EXPECT_LE(list->Top() + list->Height(), 800);
        EXPECT_EQ(combo->ListBox()->Items()->Count(), c.items);
        // The open state is answered as -1, not 1, so code that asks through this message should
        // test for nonzero rather than compare with 1.
        EXPECT_EQ(combo->Perform(vcl::CB_GETDROPPEDSTATE), -1);
        combo->SetDroppedDown(false);
        EXPECT_EQ(combo->Perform(vcl::CB_GETDROPPEDSTATE), 0);
        EXPECT_FALSE(list->Visible());
        delete combo;
    }
}

TEST_F(ComboBox, ClosingRules)
{
    // Each value names the one action done while the list is open. The case's open flag says
    // whether the list must survive that action under the two ignore settings.
    enum Where { Face, InList, ListBar, FormElsewhere, OutsideProgram, WheelOutside, FocusMoves };
    struct Case { Where where; bool ignoreListExit; bool ignoreControlFocused; bool open; const char* name; };
    const Case cases[] = {
        {Face, false, false, false, "a click on the face closes"},
        {InList, false, false, true, "a press inside the list keeps it"},
        {ListBar, false, false, true, "a press on the list's bar keeps it"},
        {FormElsewhere, false, false, false, "a click elsewhere on the form closes"},
        {OutsideProgram, false, false, false, "a click on another program closes"},
        {WheelOutside, false, false, false, "the wheel outside a list without a bar closes"},
        {FormElsewhere, true, false, true, "IgnoreListExit keeps it"},
        {WheelOutside, false, true, true, "IgnoreExitControl with the focus keeps it"},
        {FocusMoves, false, false, false, "another field of the window taking the focus closes"},
        {FocusMoves, true, false, true, "IgnoreListExit keeps it when the focus moves"},
    };
    for (const Case& c : cases) {
        // Twenty items give the list a scroll bar, which the ListBar case needs and asserts. Four
        // items fit without one, as the WheelOutside cases require.
        auto* combo = NewCombo(c.where == ListBar ? 20 : 4);
        combo->IgnoreListExit = c.ignoreListExit;
        // Without this setting the opened list takes the focus, as the Enter and Escape test
        // asserts. These cases need the focus elsewhere: either in the search field or still
        // outside the list when another field receives it.
        combo->IgnoreDropDownFocus = c.ignoreControlFocused || c.where == FocusMoves;
        vcl::TEdit* search = nullptr;
        if (c.ignoreControlFocused) {
            // a search field on the list form that holds the focus
            search = new vcl::TEdit(combo->ListForm());
            search->SetParent(combo->ListForm());
            search->SetAlign(vcl::alTop);
            search->SetHeight(24);
            combo->IgnoreExitControl = search;
        }
        combo->SetDroppedDown(true);
        Pump();
        if (search) {
            search->SetFocus();
            Pump();
            ASSERT_TRUE(search->Focused());
        }
        // Setting up the focus must not have closed the list already; otherwise the cases that
        // expect a closed list would pass without their action doing anything.
        ASSERT_TRUE(combo->DroppedDown()) << c.name;
        TQvComboboxListForm* list = combo->ListForm();
        switch (c.where) {
        case Face: ClickAt(FaceCentre(combo)); break;
        // Only the press is sent here. A full click would choose the row and close the list, so
        // the button is released after the checks.
        case InList: {
            const POINT p = RowCentre(combo, 1);
            g_display->MouseMove(p.x, p.y);
            Pump();
            g_display->MouseDown();
            Pump();
            break;
        }
        case ListBar: {
            TQvScrollBarEx* bar = combo->VScrollBar();
            ASSERT_TRUE(bar && bar->Visible());
            const POINT p = bar->ClientToScreen(POINT{bar->Width() / 2, bar->Height() / 2});
            g_display->MouseMove(p.x, p.y);
            Pump();
            g_display->MouseDown();
            Pump();
            g_display->MouseUp();
            Pump();
            break;
        }
        // The point lies right of the combo box, which ends at 20 + 240 = 260, and so misses both
        // the face and the list but stays on the form.
        case FormElsewhere: ClickAt(form->ClientToScreen(POINT{350, 300})); break;
        case OutsideProgram: ClickAt(POINT{1000, 700}); break;
        case WheelOutside:
            g_display->MouseMove(form->Left() + 350, form->Top() + 300);
            Pump();
            // A delta of -120 is one wheel notch towards the user. The pointer was moved off the
            // list beforehand because its position decides whether the wheel counts as outside.
            g_display->Wheel(-120);
            Pump();
            break;
        case FocusMoves:
        {
            // only the focus change closes here: the pointer rests on the list, which never had the focus
            const POINT p = RowCentre(combo, 1);
            g_display->MouseMove(p.x, p.y);
            Pump();
            ASSERT_FALSE(combo->ListBox()->Focused()) << c.name;
            auto* other = new vcl::TEdit(form); // freed with the form
            other->SetParent(form);
            other->SetBounds(220, 460, 100, 24);
            other->SetFocus();
            Pump();
            break;
        }
        }
        // Window and property are checked separately, so a list that is hidden but still reported
        // as dropped down, or the reverse, fails.
        EXPECT_EQ(list->Visible(), c.open) << c.name;
        EXPECT_EQ(combo->DroppedDown(), c.open) << c.name;
        if (c.where == InList) g_display->MouseUp(), Pump();
        // The settings that keep the list open are taken back before it is closed and the combo
        // box deleted, so that none of them acts during the teardown. IgnoreExitControl would
        // otherwise still point to an edit owned by the list form.
        combo->IgnoreListExit = false;
        combo->IgnoreExitControl = nullptr;
        combo->SetDroppedDown(false);
        delete combo;
        // The click at (1000, 700) landed outside the form. Showing and activating the form again
        // lets the next case start from an active window, as the focus cases need.
        if (c.where == OutsideProgram) {
            form->Show();
            win::SetActiveWindow(form->Handle());
            Pump();
        }
    }
}

TEST_F(ComboBox, AClickOnARowChoosesItWithTheEventsInOrder)
{
    auto* combo = NewCombo(12);
    ClickAt(FaceCentre(combo));
    ASSERT_TRUE(combo->DroppedDown());
    // The log is not emptied between the two clicks, so the second expectation repeats these two
    // entries and adds the three that belong to the choice, with CloseUp last.
    EXPECT_EQ(log, (std::vector<String>{u"DropDown", u"DropDownShow"}));
    ClickAt(RowCentre(combo, 2));
    EXPECT_EQ(log, (std::vector<String>{u"DropDown", u"DropDownShow", u"Click", u"Select", u"CloseUp"}));
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->Text(), u"Request type 2");
    EXPECT_FALSE(combo->ListForm()->Visible());
    // opened again, the chosen row is the hot one
    combo->SetDroppedDown(true);
    Pump();
    EXPECT_EQ(combo->ListBox()->MouseMoveRow(), 2);
    combo->SetDroppedDown(false);
    delete combo;
}

TEST_F(ComboBox, EnterAndEscapeInTheListCloseIt)
{
    // Both keys must close the list and leave index 1. No arrow key is sent first, so Enter has no
    // newly marked row to choose.
    for (win::UINT vk : {win::VK_ESCAPE, win::VK_RETURN}) {
        auto* combo = NewCombo(4);
        combo->SetItemIndex(1);
        combo->SetDroppedDown(true);
        Pump();
        ASSERT_TRUE(combo->ListBox()->Focused());
        g_display->Type(vk, {});
        Pump();
        EXPECT_FALSE(combo->DroppedDown()) << vk;
        EXPECT_EQ(combo->ItemIndex(), 1);
        delete combo;
    }
}

TEST_F(ComboBox, TheWheelOverTheFaceGoesToTheListAndNeverToTheHiddenWindow)
{
    auto* combo = NewCombo(20);
    combo->SetDroppedDown(true);
    Pump();
    int toList = 0, toCombo = 0;
    // Wraps a window procedure: the old one is copied into the closure, wheel messages are
    // counted, and every message is passed on. The counters are captured by reference, so they
    // must outlive the combo box, which is deleted before they go out of scope.
    const auto counter = [](int& n, vcl::TControl::TWndMethod old) {
        return vcl::TControl::TWndMethod::FromCallable([&n, old](vcl::TMessage& m) {
            if (m.Msg == win::WM_MOUSEWHEEL) ++n;
            old(m);
        });
    };
    combo->ListBox()->WindowProc = counter(toList, combo->ListBox()->WindowProc);
    combo->WindowProc = counter(toCombo, combo->WindowProc);
    const POINT face = FaceCentre(combo);
    g_display->MouseMove(face.x, face.y);
    Pump();
    // The wheel delta sits in the high word: -120 becomes 0xFF88, so the parameter is 0xFF880000.
    // The cast to unsigned comes before the shift. The point is in screen coordinates, as this
    // message requires.
    combo->ComboPanel()->Perform(win::WM_MOUSEWHEEL, win::WPARAM(uint32_t(-120) << 16), win::MAKELPARAM(face.x, face.y));
    EXPECT_EQ(toList, 1);
    combo->Perform(win::WM_MOUSEWHEEL, win::WPARAM(uint32_t(-120) << 16), win::MAKELPARAM(face.x, face.y));
    EXPECT_EQ(toCombo, 1); // seen by the control, not handed to the class library's
    EXPECT_TRUE(combo->DroppedDown());
    combo->SetDroppedDown(false);
    delete combo;
}

TEST_F(ComboBox, TheFaceShowsTheHintOrTheTextAndTheWholeTextAsTooltipWhenCut)
{
    auto* combo = NewCombo(3);
    combo->SetTextHint(u"Choose a type");
    combo->SetShowHint(true);
    // This becomes item 3, after the three short ones of NewCombo, and is the only text here too
    // wide for the face.
    combo->Items()->Add(u"A request type whose name is far too long for the face of this combo box");
    combo->ComboPanel()->Repaint();
    form->Repaint();
    Pump();
    // LastDrawText is read after a repaint because it reflects what was last painted. The text
    // hint is shown on the face but does not become a tooltip.
    EXPECT_EQ(combo->ComboPanel()->LastDrawText(), u"Choose a type");
    EXPECT_TRUE(combo->ComboPanel()->Hint().empty());

    combo->SetItemIndex(3);
    form->Repaint();
    Pump();
    EXPECT_EQ(combo->ComboPanel()->LastDrawText(), combo->Items()->Get(3));
    EXPECT_EQ(combo->ComboPanel()->Hint(), combo->Items()->Get(3));
    EXPECT_TRUE(combo->ComboPanel()->ShowHint());

    combo->SetItemIndex(0); // fits: the tooltip goes
    form->Repaint();
    Pump();
    EXPECT_TRUE(combo->ComboPanel()->Hint().empty());

    // Item 1 fits the face, so a tooltip the control had made itself would be cleared here, as
    // happened with item 0. A hint that came from the application must stay.
    combo->ComboPanel()->SetHint(u"set by the application");
    combo->SetItemIndex(1);
    form->Repaint();
    Pump();
    EXPECT_EQ(combo->ComboPanel()->Hint(), u"set by the application");
    delete combo;
}

TEST_F(ComboBox, TheSelectedIndexStaysWithinTheItems)
{
    auto* combo = NewCombo(3);
    struct Case { int set; int expected; };
    // The cases build on one another. After 2 is set, both 5 and -2 must leave 2, since neither
    // names an item. Only -1 clears the selection, and 0 then selects the first item again.
    for (const Case c : {Case{2, 2}, Case{5, 2}, Case{-2, 2}, Case{-1, -1}, Case{0, 0}}) {
        combo->SetItemIndex(c.set);
        EXPECT_EQ(combo->ItemIndex(), c.expected) << c.set;
    }
    // The window message must lead to the same state as the setter, including the text. Replacing
    // the selected item's string keeps the index, while emptying the list resets it to -1.
    combo->Perform(vcl::CB_SETCURSEL, 1);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->Text(), u"Request type 1");
    combo->Items()->Put(1, u"Renamed");
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->Items()->Clear();
    EXPECT_EQ(combo->ItemIndex(), -1);
    // the hidden window takes no focus at run time
    combo->SetFocus();
    EXPECT_FALSE(combo->Focused());
    delete combo;
}

TEST_F(ComboBox, RowsAreDrawnThroughTheDrawingEventsAndCutRowsShowTheirTextAsTooltip)
{
    auto* combo = NewCombo(3);
    combo->Items()->Put(1, u"A request type whose name is far too long for one row of this list");
    // Rows may be painted more than once and in any order, so the indexes are sorted and reduced
    // to distinct values. The check is that each of the three rows was announced, not how often.
    std::vector<int> begun;
    combo->OnDrawItemBegin = vcl::TDrawItemEvent::FromCallable(
        [&](vcl::TWinControl*, int Index, RECT, vcl::TOwnerDrawState) { begun.push_back(Index); });
    combo->SetDroppedDown(true);
    Pump();
    std::sort(begun.begin(), begun.end());
    begun.erase(std::unique(begun.begin(), begun.end()), begun.end());
    EXPECT_EQ(begun, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(combo->ListBox()->Items()->GetItem(1)->Hint(), combo->Items()->Get(1));
    EXPECT_TRUE(combo->ListBox()->Items()->GetItem(0)->Hint().empty());
    combo->SetDroppedDown(false);

    // a handler of its own draws the rows in place of the text
    int drawn = 0;
    combo->OnDrawItem = vcl::TDrawItemEvent::FromCallable([&](vcl::TWinControl*, int, RECT, vcl::TOwnerDrawState) { ++drawn; });
    combo->SetDroppedDown(true);
    Pump();
    // Three rows need at least three calls; extra repaints may add more, so no exact number is
    // expected.
    EXPECT_GE(drawn, 3);
    combo->SetDroppedDown(false);
    delete combo;
}

TEST_F(ComboBox, AutoSizeTakesThePicturesSizeAndWidensForTheText)
{
    struct Case { const char16_t* text; bool wider; };
    for (const Case c : {Case{u"Short", false}, Case{u"A request type far wider than the face's picture", true}}) {
        // NewCombo sets a size of 240 by 24, so a width of 120 and a height of 30 can only come
        // from the picture. The text is selected after AutoSize is switched on, so the width must
        // also follow a later change of text.
        auto* combo = NewCombo(0, 40, 24);
        combo->Items()->Add(c.text);
        TPngImagePtr pic = Picture32(120, 30, 0xFFFFFFFF, TPngAlphaMode::pamDefined);
        combo->Background()->SetGraphic(pic.get());
        combo->SetAutoSize(true);
        combo->SetItemIndex(0);
        EXPECT_EQ(combo->ItemHeight(), 30) << c.wider;
        if (c.wider) EXPECT_GT(combo->Width(), 120);
        else EXPECT_EQ(combo->Width(), 120);
        EXPECT_EQ(combo->ComboPanel()->Width(), combo->Width());
        delete combo;
    }
}

TEST_F(ComboBox, ADesignKeepsItsSelectedItemWhateverTheOrderOfItsProperties)
{
    rtl::RegisterClass<vcl::TForm>();
    RegisterComboBoxClasses();
    auto* host = new vcl::TForm(vcl::Application);
    // ItemIndex is read before Items.Strings, when no item exists yet. The control must hold the 2
    // until the strings have arrived, or the range rule for the index would lose it.
    vcl::ReadComponentFromText(host, uR"(object Host: TForm
  object cbType: TQvComboBox
    Left = 10
    Top = 20
    Width = 200
    Height = 24
    ItemIndex = 2
    TextHint = 'Choose'
    Items.Strings = (
      'Suggestion'
      'Problem'
      'Praise')
  end
end
)");
    // The cast gives null both when no component has this name and when it is of another class, so
    // the assertion covers both.
    auto* combo = dynamic_cast<TQvComboBox*>(host->FindComponent(u"cbType"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Items()->Count(), 3);
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(combo->Text(), u"Praise");
    // The face is a sibling of the combo box on the same parent, not its child. Its Top is
    // therefore in the host's coordinates, with the lower edge at 20 + 24 = 44.
    EXPECT_EQ(combo->ComboPanel()->Parent(), host);
    EXPECT_EQ(combo->ComboPanel()->Top(), 20 + 24 - combo->FaceHeight());
    delete host;
}

TEST_F(ComboBox, ScreenshotOfAnOpenComboBox)
{
    auto* combo = NewCombo(12, 40, 28);
    TPngImagePtr bg = Picture32(60, 28, 0xFFFFFFFF, TPngAlphaMode::pamDefined);
    combo->Background()->SetGraphic(bg.get());
    combo->BackgroundOption()->SetValue(4, 4, 24, 4);
    combo->SetTextHint(u"Choose a type");
    combo->SetDropDownCount(6);
    combo->SetItemIndex(3);
    combo->SetDroppedDown(true);
    Pump();
    // Row 3 is the selected one, so moving to row 1 shows that the hot mark follows the pointer.
    const POINT row = RowCentre(combo, 1);
    g_display->MouseMove(row.x, row.y);
    Pump();
    win::PixelImage screen = g_display->Screenshot();
    qv::test::SaveScreenPart(screen, 100, 100, 300, 300, "combobox_open.png", "combo box");
    // the hot row has the hot background
    EXPECT_EQ(screen.At(row.x + 150, row.y) & 0xFFFFFF, 0x2B7800u);
    combo->SetDroppedDown(false);
    delete combo;
}

} // namespace
