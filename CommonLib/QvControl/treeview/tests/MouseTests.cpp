// Mouse input of the list/tree engine with synthetic presses and moves: cell buttons and their
// split part, row check boxes with their propagation and veto, group rows that expand, the pinned
// group row, header dividers, column resizing and sorting by header clicks.

#include "CommonLib/QvControl/treeview/tests/EngineFixture.h"

using namespace qv;
using qv::testing::EngineTest;

namespace {

using vcl::mbLeft;

// Input goes straight into the engine's mouse handlers, in view pixels. Without a header and at
// the 26 pixel row height, the rows are hit at their middles: y = 13, 39, 65 and so on.
class MouseTest : public EngineTest {
protected:
    // Sends a move, a press and a release at one point. `extra` is added to the press only, so
    // passing ssDouble turns the press into the second one of a double click.
    void Click(int x, int y, vcl::TShiftState extra = {})
    {
        vcl::TShiftState down = extra;
        down.Include(vcl::ssLeft);
        // The move has to come first because the hover part under the pointer is worked out by
        // MouseMove, and a real press is preceded by one too.
        engine->MouseMove({}, x, y);
        engine->MouseDown(mbLeft, down, x, y);
        engine->MouseUp(mbLeft, {}, x, y); // a release carries no double-click flag
    }
    // A 200 pixel column with a list of one 16 x 16 icon, on rows 40 high.
    TkListColumn* IconColumn()
    {
        // The image list belongs to the form, which frees it, and the column only gets a pointer.
        // The bitmap is a local, which works because an image list keeps its own copy of what is
        // added.
        TkListColumn* column = engine->Columns()->Add();
        column->SetWidth(200);
        auto* images = new vcl::TImageList(form.get());
        vcl::TBitmap picture(16, 16);
        images->Add(&picture);
        column->SetIconImgList(images);
        engine->SetItemHeight(40);
        return column;
    }
    // The second move carries the held left button, so the engine sees a drag between press and
    // release. The release happens at the end point, which may be another row or another column.
    void Drag(int x0, int y0, int x1, int y1)
    {
        vcl::TShiftState left;
        left.Include(vcl::ssLeft);
        engine->MouseMove({}, x0, y0);
        engine->MouseDown(mbLeft, left, x0, y0);
        engine->MouseMove(left, x1, y1);
        engine->MouseUp(mbLeft, {}, x1, y1);
    }
};

TEST_F(MouseTest, ButtonClicksAndTheSplitPart)
{
    TkListColumn* column = engine->Columns()->Add();
    column->SetWidth(200);
    column->SetColumnType(ltButton);
    AddRows(2);
    // The button ends at x = 160, so its split part covers the 12 pixels from 148. A click at 155
    // falls in it and one at 50 does not.
    engine->AllSkinItem()->SetButtonSplitRight(12);
    int clicks = 0;
    bool split = false;
    engine->OnButtonClick = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int c, TOnEventParams& p) {
        ++clicks;
        split = p.SplitBtnClicked;
        EXPECT_EQ(c, 0);
        // A failed ASSERT leaves only this lambda, not the test; it guards the dereference in the
        // next check.
        ASSERT_NE(p.EventRect, nullptr);
        EXPECT_EQ(*p.EventRect, (TListRect{10, 3, 160, 23})); // the 150 pixel classic button
    });
    Click(50, 13);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(split);
    Click(155, 13); // the right 12 pixels
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(split);
    // The rectangle is lent for the duration of the event: once the handler has returned the
    // pointer is null again, so a handler must copy what it wants to keep.
    EXPECT_EQ(engine->FEventParams.EventRect, nullptr);
    // y = 39 is the middle of row 1 at the same x, so the release lands on that row's button. A
    // click needs press and release on the same row, and the count stays at 2.
    Drag(50, 13, 50, 39); // released on another row
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(engine->FMouseMoveItemHover, 0);
    Click(180, 13); // beside the button
    EXPECT_EQ(clicks, 2);
}

TEST_F(MouseTest, RowCheckBoxesPropagateThroughTheTree)
{
    // The flat order is parent, a, b, other, with row middles at 13, 39, 65 and 91. The test is
    // one sequence: each click starts from the check states the one before left behind.
    engine->SetCheckBoxes(true);
    engine->Columns()->Add()->SetWidth(200);
    TkListItem* parent = engine->AddChild(-1, -1);
    TkListItem* a = engine->AddChild(parent, -1);
    TkListItem* b = engine->AddChild(parent, -1);
    TkListItem* other = engine->AddChild(-1, -1);
    b->SetEnabled(false);
    int ends = 0;
    engine->OnItemCheckBoxClickEnd = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams& p) {
        ++ends;
        // The end event comes after the new state is in place: when it reports unchecked, row a
        // must already be unchecked.
        EXPECT_TRUE(p.Checked || !a->Checked());
    });
    // One x serves parent and child rows alike, as 15 falls inside the check box at both levels.
    const int boxX = 15, rowA = 26 + 13;
    Click(boxX, rowA); // a disabled unchecked sibling does not keep the parent unchecked
    EXPECT_TRUE(a->Checked());
    EXPECT_TRUE(parent->Checked());
    EXPECT_FALSE(engine->Columns()->GetItem(0)->Checked()); // "other" is still unchecked
    Click(boxX, 3 * 26 + 13);
    EXPECT_TRUE(other->Checked());
    EXPECT_TRUE(engine->Columns()->GetItem(0)->Checked()); // every enabled top-level row checked
    Click(boxX, rowA); // unchecking unchecks every ancestor and the header box
    EXPECT_FALSE(a->Checked());
    EXPECT_FALSE(parent->Checked());
    EXPECT_FALSE(engine->Columns()->GetItem(0)->Checked());
    // Three clicks gave three events, although they also changed the parent and the header box.
    // Only the clicked row raises the event, not the ones that follow it.
    EXPECT_EQ(ends, 3);
    b->SetEnabled(true); // an enabled unchecked sibling keeps the parent unchecked
    Click(boxX, rowA);
    EXPECT_TRUE(a->Checked());
    EXPECT_FALSE(parent->Checked());
    // Row b was enabled above, so it now takes the parent's state together with a.
    Click(boxX, 13); // the parent: its enabled children follow
    EXPECT_TRUE(parent->Checked() && a->Checked() && b->Checked());
    // the release the check box made ignored still ends the press
    EXPECT_FALSE(engine->FMouseUpIgnore);
    // -1 and null are the idle values: no row is held as pressed once the release has been
    // handled.
    EXPECT_EQ(engine->FMouseDownRow, -1);
    EXPECT_EQ(engine->FMouseDownRowItem, nullptr);
}

TEST_F(MouseTest, AVetoedCheckChangesNothing)
{
    engine->SetCheckBoxes(true);
    engine->Columns()->Add()->SetWidth(200);
    TkListItem* parent = engine->AddChild(-1, -1);
    // The child is there to show that a refused click does not reach the rows below the clicked
    // one either.
    TkListItem* child = engine->AddChild(parent, -1);
    int ends = 0;
    // This event comes before the change, and a Result of false cancels it. The end event is then
    // left out as well, so `ends` stays at 0.
    engine->OnItemCheckBoxClick = TOnTreeListViewExSubItemEvent::FromCallable(
        [&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams& p) { p.Result = false; });
    engine->OnItemCheckBoxClickEnd =
        TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams&) { ++ends; });
    Click(15, 13);
    EXPECT_FALSE(parent->Checked());
    EXPECT_FALSE(child->Checked());
    EXPECT_EQ(ends, 0);
}

TEST_F(MouseTest, CellCheckBoxesToggleThroughTheRow)
{
    TkListColumn* column = engine->Columns()->Add();
    column->SetColumnType(ltCheckbox);
    AddRows(1);
    engine->Items()->GetItem(0)->SetCaption(u""); // column 0's text is the caption: empty is unchecked
    int checking = 0;
    // The handler leaves the parameters alone, which lets the toggle go through; it only counts
    // that the question was asked once.
    engine->OnSubItemChecking = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams&) { ++checking; });
    Click(15, 13);
    EXPECT_TRUE(engine->Items()->GetItem(0)->GetSubChecked(0));
    EXPECT_EQ(checking, 1);
}

// One expanded group row over eight children: 9 rows of 26 make 234 pixels in a view 100 high, so
// the vertical bar is needed. Collapsed, a single row of 26 is left and the bar goes.
class GroupMouseTest : public MouseTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the lines below already use the engine.
        MouseTest::SetUp();
        engine->Groups()->Add()->SetHeader(u"Group");
        engine->Items()->BeginUpdate();
        group = engine->Items()->Add();
        // A group row is an ordinary item whose GroupID is the index of a group, here the one just
        // added.
        group->SetGroupID(0);
        for (int i = 0; i < 8; ++i) engine->AddChild(group, -1);
        engine->Items()->EndUpdate();
        engine->AllSkinGroup()->SetAlwaysShow(2000, true);
    }
    TkListItem* group = nullptr;
};

TEST_F(GroupMouseTest, SingleAndDoubleClicksAndTheButton)
{
    // With single clicks off and double clicks on, a plain click on the row's body does nothing,
    // while the expand button still answers to a single click.
    engine->AllSkinGroup()->SetGroupClickExpand(false);
    engine->AllSkinGroup()->SetGroupDblClickExpand(true);
    Click(30, 13);
    EXPECT_TRUE(group->Expanded());
    vcl::TShiftState dbl;
    dbl.Include(vcl::ssDouble);
    Click(30, 13, dbl);
    EXPECT_FALSE(group->Expanded());
    // The expanded state can be read from the row and from its group, and both must change
    // together.
    EXPECT_FALSE(engine->Groups()->GetItem(0)->GroupExpand());
    Click(30, 13, dbl);
    EXPECT_TRUE(group->Expanded());
    // the generated 16 x 16 button sits at the right edge (the vertical bar is inside the view)
    const auto buttonX = [&] { return 200 - (engine->VertScrollbar()->Visible() ? engine->VertScrollbar()->Width() : 0) - 8; };
    EXPECT_TRUE(engine->VertScrollbar()->Visible());
    // The position is worked out anew for each click, because collapsing removes the bar. With a
    // bar 17 pixels wide the button is hit at 200 - 17 - 8 = 175, and without one at 192.
    Click(buttonX(), 13);
    EXPECT_FALSE(group->Expanded());
    EXPECT_FALSE(engine->VertScrollbar()->Visible()); // the collapsed rows need no bar: the button moves right
    Click(buttonX(), 13);
    EXPECT_TRUE(group->Expanded());
}

TEST_F(GroupMouseTest, ClickingThePinnedGroupRowScrollsItIntoPlace)
{
    // 60 pixels down, the group row's own place (0 to 26) is out of view, which is the condition
    // for pinning it.
    engine->Scroll(0, 60, false, true, true);
    vcl::TBitmap b(200, 100);
    engine->DrawTo(b.Canvas()->Handle(), 0, 0); // the painting pins the group row
    ASSERT_EQ(engine->FLastTopMostItem, group);
    // The position is read straight after the click, with no timer running in between, so the
    // scroll must not be spread over steps.
    engine->AllSkinHeader()->SetSmoothScrollStep(0);
    // Without the pinned row this point would belong to a child: 60 + 13 = 73 lies in flat row 2.
    // The click must go to the row painted on top, and it scrolls back to 0 without collapsing the
    // group.
    Click(30, 13);
    EXPECT_TRUE(group->Expanded());
    EXPECT_EQ(engine->VertScrollbar()->Position(), 0);
}

TEST_F(MouseTest, DividersResizeAndHeaderClicksSort)
{
    engine->AllSkinHeader()->SetHeaderHeight(20);
    // The right edges are at 40, 80, 130 and 170.
    const int widths[] = {40, 40, 50, 40};
    for (int w : widths) engine->Columns()->Add()->SetWidth(w);
    // the divider of column 2 (right edge at 130)
    struct Case {
        int x;
        int divider;
    };
    // A divider is caught from 3 pixels left of the edge to 2 pixels right of it: 127 to 132 for
    // the edge at 130, and up to 82 for the one at 80. -1 means no divider.
    for (Case c : {Case{126, -1}, Case{127, 2}, Case{129, 2}, Case{132, 2}, Case{133, -1}, Case{82, 1}, Case{83, -1}, Case{60, -1}})
    {
        engine->MouseMove({}, c.x, 10);
        EXPECT_EQ(engine->FMouseMoveCol_Divding, c.divider) << c.x;
    }
    // A column of fixed width offers no divider, so the same x = 129 that was caught before now
    // gives -1.
    engine->Columns()->GetItem(2)->SetFixedWidth(true);
    engine->MouseMove({}, 60, 10);
    engine->MouseMove({}, 129, 10);
    EXPECT_EQ(engine->FMouseMoveCol_Divding, -1);
    engine->Columns()->GetItem(2)->SetFixedWidth(false);
    engine->Columns()->GetItem(2)->SetMinWidth(30);
    int resized = 0;
    engine->OnColumnResizeEnd = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem* row, int c, TOnEventParams& p) {
        ++resized;
        // A column resize concerns no row, so the row argument is null and the column comes in the
        // parameters.
        EXPECT_EQ(row, nullptr);
        EXPECT_EQ(c, 2);
        EXPECT_EQ(p.Column, engine->Columns()->GetItem(2));
    });
    // The drag moves the edge by 60 - 129 = -69, which would make the width 50 - 69 = -19; the
    // minimum of 30 stops it. The end event comes once, for the whole drag.
    Drag(129, 10, 60, 10);
    EXPECT_EQ(engine->Columns()->GetItem(2)->Width(), 30);
    EXPECT_EQ(resized, 1);
    // clicks on a header cell sort, ascending first
    for (const char16_t* c : {u"b", u"c", u"a"}) engine->Items()->Add()->SetCaption(c);
    engine->MouseMove({}, 10, 10);
    Click(10, 10);
    EXPECT_EQ(engine->AllSkinHeader()->SortState(), ssAsc);
    EXPECT_EQ(engine->Items()->GetItem(0)->Caption(), u"a");
    // A second click on the same header cell turns the order round, so "c" comes first.
    Click(10, 10);
    EXPECT_EQ(engine->AllSkinHeader()->SortState(), ssDesc);
    EXPECT_EQ(engine->Items()->GetItem(0)->Caption(), u"c");
    EXPECT_EQ(resized, 1);
}

TEST_F(MouseTest, TheHeaderCheckBoxChecksEveryRow)
{
    engine->SetCheckBoxes(true);
    engine->AllSkinHeader()->SetHeaderHeight(20);
    engine->AllSkinHeader()->SetHeaderCheckboxes(true);
    engine->Columns()->Add()->SetWidth(100);
    AddRows(3);
    vcl::TBitmap b(200, 100);
    engine->DrawTo(b.Canvas()->Handle(), 0, 0); // the painting places the header box
    // The 16 pixel box is centred in the header of 20: (20 - 16) / 2 = 2 at the top. The click at
    // (10, 10) falls inside it.
    EXPECT_EQ(engine->Columns()->GetItem(0)->FCheckboxRct, (win::RECT{5, 2, 21, 18}));
    Click(10, 10);
    EXPECT_TRUE(engine->Columns()->GetItem(0)->Checked());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine->Items()->GetItem(i)->Checked());
}

} // namespace

namespace {

TEST_F(MouseTest, HintsForCutTextsAndGroupRows)
{
    engine->Columns()->Add()->SetWidth(80);
    // The group row below has no children, and an empty group is hidden by default; it must stay
    // visible to be asked for its hint.
    engine->Groups()->Add()->SetAutoHideGroup(false);
    AddRows(3);
    TkListItem* fits = engine->Items()->GetItem(0);
    fits->SetCaption(u"ok");
    fits->SetHint(u"row hint");
    TkListItem* cut = engine->Items()->GetItem(1);
    cut->SetCaption(u"a caption far too long for eighty pixels");
    TkListItem* group = engine->Items()->GetItem(2);
    group->SetGroupID(0);
    group->SetHint(u"group hint");
    // Asks for the hint at a point the way the VCL does, with a THintInfo for the engine to fill
    // in. A message result of 0 means the hint is shown, anything else suppresses it. The window
    // class must be set in either case.
    const auto show = [&](int x, int y, rtl::String& text) {
        vcl::THintInfo info;
        info.CursorPos = win::POINT{x, y};
        const auto result = engine->Perform(win::CM_HINTSHOW, 0, intptr_t(&info));
        text = info.HintStr;
        EXPECT_TRUE(info.HintWindowClass);
        return result == 0;
    };
    rtl::String text;
    EXPECT_FALSE(show(20, 13, text)); // the whole text fits: no hint, not even the row's
    EXPECT_TRUE(show(20, 39, text));
    EXPECT_EQ(text, cut->Caption());
    // A group row gives its own hint text, though "ok" above kept its row hint back because
    // nothing was cut.
    EXPECT_TRUE(show(20, 65, text));
    EXPECT_EQ(text, u"group hint");
    engine->OnGetHintTip = TOnTreeListViewExSubItemEvent::FromCallable([](TQvTreeViewEx*, TkListItem*, int, TOnEventParams& p) {
        // HintInfo is an untyped pointer, so the handler has to cast it. The string is built by
        // count because it must hold one real null character, which is not the same as an empty
        // string.
        static_cast<vcl::THintInfo*>(p.HintInfo)->HintStr = rtl::String(1, u'\0');
    });
    EXPECT_FALSE(show(20, 65, text)); // a handler's #0 suppresses it
}

} // namespace

namespace {

TEST_F(MouseTest, IconCaptionHintsMeasureTheLinesAsDrawn)
{
    TkListColumn* column = IconColumn();
    TQvTvSkinItem* skin = engine->AllSkinItem();
    // Both fonts start out equal, so in the cases below only `bigLabel` makes a label wider than
    // plain text.
    skin->LabelFont()->Assign(skin->TextFont());
    AddRows(1);
    TkListItem* row = engine->Items()->GetItem(0);
    // A text of n's whose width in the font lies in [lo, hi).
    vcl::TBitmap probe(1, 1);
    // Adds letters until the width reaches `lo`, which keeps the cases independent of the
    // installed font. The check on `hi` fails if a single letter is wider than the range allows.
    const auto wide = [&](vcl::TFont* font, int lo, int hi) {
        probe.Canvas()->SetFont(font);
        rtl::String s;
        while (probe.Canvas()->TextWidth(s) < lo) s += u'n';
        EXPECT_LT(probe.Canvas()->TextWidth(s), hi);
        return s;
    };
    vcl::TFont* text = skin->TextFont();
    // room for a line: 200 - 10 (TextOffset) - 5 at the right edge = 185; beside the icon 164
    const rtl::String fits = wide(text, 120, 130), besideIcon = wide(text, 170, 180), tooLong = wide(text, 200, 220);
    const rtl::String words = u"a comment of many short words that wraps onto several lines of the cell";
    // Image -1 means no icon. A text of 170 to 180 pixels fits the 185 of a bare cell but not the
    // 164 beside the icon. Lines are measured one by one, so two of about 120 fit. A label of 120
    // to 130 in the doubled font needs some 240 and is cut, while a "//" line keeps the text font
    // and fits.
    const struct {
        const char* what;
        TListColumnType type;
        rtl::String text;
        int image;
        bool bigLabel, wordBreak, hint;
    } cases[] = {
        {"one line that fits", ltIconCaption, fits, -1, false, false, false},
        {"pushed out by the icon", ltIconCaption, besideIcon, 0, false, false, true},
        {"the same without the icon", ltIconCaption, besideIcon, -1, false, false, false},
        {"two lines that fit, too long together", ltIconCaption, fits + u"\r\r//" + fits, -1, false, false, false},
        {"a comment line too long", ltNormalIconCaption, u"Title\r\r" + tooLong, -1, false, false, true},
        {"a label in a wider label font", ltIconCaption, fits, -1, true, false, true},
        {"a comment keeps the text font", ltIconCaption, u"//" + fits, -1, true, false, false},
        {"a comment line cut", ltIconCaption, u"Title\r\r//" + words, -1, false, false, true},
        {"the same comment wrapped", ltIconCaption, u"Title\r\r//" + words, -1, false, true, false},
    };
    for (const auto& c : cases) {
        column->SetColumnType(c.type);
        row->SetCaption(c.text);
        row->SetImageIndex(0, c.image);
        // The size is set from the text font on each pass, so the doubling of one case does not
        // carry over into the next.
        skin->LabelFont()->SetSize(c.bigLabel ? 2 * text->Size() : text->Size());
        skin->SetIconCommentWordBreak(c.wordBreak);
        engine->ForgetData(nullptr);
        vcl::THintInfo info;
        info.CursorPos = win::POINT{100, 20};
        const bool shown = engine->Perform(win::CM_HINTSHOW, 0, intptr_t(&info)) == 0;
        EXPECT_EQ(shown, c.hint) << c.what;
        if (shown) {
            // The hint is the raw caption, with its line separators and "//" prefixes still in it.
            EXPECT_EQ(info.HintStr, c.text) << c.what;
        }
    }
}

TEST_F(MouseTest, TheDiagnosticGestureCopiesTheFormText)
{
    // The copied text identifies the object by this name, which the search below relies on.
    engine->SetName(u"Engine");
    engine->Columns()->Add()->SetCaption(u"Name");
    AddRows(1);
    rtl::String notice;
    // The notice is shared by the whole class and the lambda refers to a local of this test, so
    // the previous one is kept and put back at the end.
    auto previous = TQvTreeViewEx::SetCopyNotice([&](const rtl::String& text) { notice = text; });
    vcl::TShiftState gesture;
    // All four flags are held together with the middle button. The two presses differ only in y, 1
    // and then 0, which shows that the position is part of the gesture.
    for (vcl::TShiftStateFlag f : {vcl::ssShift, vcl::ssAlt, vcl::ssMiddle, vcl::ssDouble}) gesture.Include(f);
    engine->MouseDown(vcl::mbMiddle, gesture, 10, 1); // not the top pixel row: nothing
    EXPECT_TRUE(notice.empty());
    engine->MouseDown(vcl::mbMiddle, gesture, 10, 0);
    EXPECT_EQ(notice, u"copyok");
    std::u16string clip;
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_NE(clip.find(u"object Engine: TQvTreeViewEx"), std::u16string::npos) << rtl::StringToUtf8(clip);
    EXPECT_NE(clip.find(u"Caption = 'Name'"), std::u16string::npos);
    TQvTreeViewEx::SetCopyNotice(previous);
}

} // namespace

namespace {

TEST_F(MouseTest, IconCaptionLinesAndLabelsAreLinks)
{
    TkListColumn* column = IconColumn();
    AddRows(1);
    TkListItem* row = engine->Items()->GetItem(0);
    int labelClicks = 0, iconClicks = 0, linkClicks = 0;
    // Three separate events: a label line of an icon caption, the icon itself, and the text of an
    // ltLabel cell. Each case checks all three counters, so a click that raises the wrong one is
    // noticed.
    engine->OnIconLabelClick = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams&) { ++labelClicks; });
    engine->OnLabelIconClick = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams&) { ++iconClicks; });
    engine->OnLabelClick = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams&) { ++linkClicks; });
    // the text starts right of the 16 pixel icon: 10 (TextOffset) + 16 + 5 (ItemIconTextSpace)
    const struct {
        TListColumnType type;
        const char16_t* text;
        int image;
        int x, y;
        // 0 is no link, 1 and 2 are the first and second label line, and -2 is the icon. With the
        // icon at x = 10 to 26 and the text from 31, x = 15 hits the icon and x = 33 the text.
        int hover;           // the hover part at (x, y)
        int label, icon, link; // clicks there
    } cases[] = {
        {ltIconCaption, u"Open", -1, 14, 20, 1, 1, 0, 0},                  // one line, no prefix: a link
        {ltNormalIconCaption, u"Open", -1, 14, 20, 0, 0, 0, 0},            // ... plain text here
        {ltNormalIconCaption, u"Title\r\rcomment", -1, 14, 12, 1, 1, 0, 0}, // a first line with more after it
        {ltIconCaption, u"Title\r\rcomment", -1, 14, 28, 0, 0, 0, 0},      // the comment line
        {ltIconCaption, u"@@a\r\r@@bbbb", -1, 14, 28, 2, 1, 0, 0},         // the second label line
        {ltIconCaption, u"Open", 0, 15, 20, -2, 0, 1, 0},                  // the icon
        {ltIconCaption, u"Open", 0, 33, 20, 1, 1, 0, 0},                   // the text beside it
        {ltLabel, u"Link", -1, 14, 20, 1, 0, 0, 1},
        {ltLabel, u"Link", -1, 150, 20, 0, 0, 0, 0},                       // beside the text
    };
    for (const auto& c : cases) {
        column->SetColumnType(c.type);
        row->SetCaption(c.text);
        row->SetImageIndex(0, c.image);
        engine->ForgetData(nullptr);
        labelClicks = iconClicks = linkClicks = 0;
        // The hover part is checked after a bare move, before the click sends its own move and
        // press.
        engine->MouseMove({}, c.x, c.y);
        EXPECT_EQ(engine->FMouseMoveItemHover, c.hover) << rtl::StringToUtf8(c.text) << " " << c.x << "," << c.y;
        Click(c.x, c.y);
        EXPECT_EQ(labelClicks, c.label) << rtl::StringToUtf8(c.text);
        EXPECT_EQ(iconClicks, c.icon) << rtl::StringToUtf8(c.text);
        EXPECT_EQ(linkClicks, c.link) << rtl::StringToUtf8(c.text);
        // y = 90 is below the only row, which ends at 40, so the next case enters its cell afresh.
        engine->MouseMove({}, 150, 90); // away
    }
    // a disabled row's label is no link
    column->SetColumnType(ltLabel);
    row->SetEnabled(false);
    // This is the point where the same "Link" text gave hover part 1 while the row was enabled.
    engine->MouseMove({}, 14, 20);
    EXPECT_EQ(engine->FMouseMoveItemHover, 0);
}

} // namespace
