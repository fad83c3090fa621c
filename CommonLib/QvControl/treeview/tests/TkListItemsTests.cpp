/*
 * Builds row trees inside an engine and checks that two views of them agree: the nested
 * collections, where Index counts among siblings, and the engine's flat list, where AbsIndex
 * counts through the whole tree with parents ahead of their children. Inserts, moves, sorts,
 * parent changes and update brackets must keep both in step. Further tests cover cell texts,
 * checks, images, column kinds, visibility, heights and rectangles. Where a result depends on
 * columns, groups or scrolling, a small engine subclass supplies fixed numbers, so that the
 * expected values can be worked out by hand.
 */
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "CommonLib/QvControl/treeview/TkListRowEngine.h"

#include "CommonLib/QvControl/treeview/tests/TreeViewTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace qv;
using qv::testing::Message;

namespace {

// An engine whose group rows hide themselves when no child is visible.
class GroupEngine : public TkListRowEngine {
public:
    // A row counts as a group from GroupID 0 upwards; a row without a group keeps the ordinary
    // height of 26 in the tests below.
    bool GroupAutoHide(const TkListItem* Item) const override { return Item->GroupID() >= 0; }
    int GroupRowHeight() const override { return 30; }
    void Invalidate() override { ++invalidated; }
    int invalidated = 0;
};

TkListItem* AddRow(TkListItems* items, const char16_t* caption)
{
    // The row joins its collection before it gets a caption, so the same helper serves root rows
    // and, through Childs(), nested ones.
    TkListItem* row = items->Add();
    row->SetCaption(caption);
    return row;
}

// Joins the captions in flat order with a space after each, so an expected string ends in a space
// too.
std::u16string FlatCaptions(TkListRowEngine& engine)
{
    std::u16string out;
    for (int i = 0; i < engine.AllList().Count(); ++i) out += engine.AllList().GetAItem(i)->Caption() + u" ";
    return out;
}

} // namespace

TEST(TkListItems, KeysInsideOneUpdate)
{
    TkListRowEngine engine;
    TkListItems* items = engine.Items();
    for (auto c : {u"a", u"b", u"c"}) AddRow(items, c);
    items->BeginUpdate();
    TkListItem* front = items->Insert(0);
    front->SetCaption(u"front");
    // Inside the bracket Index() already gives the live position although the stored FIndex values
    // are out of date. Asking does not renumber them either: the row now at position 1 still holds
    // 0, its place before the insert.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(items->GetItem(i)->Index(), i);
    EXPECT_EQ(items->GetItem(1)->FIndex, 0); // not renumbered yet
    // Closing the outermost bracket rewrites the keys: FIndex and FAbsIndex become the positions
    // again and FIndex2 returns to 0.
    items->EndUpdate();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(items->GetItem(i)->FIndex, i);
        EXPECT_EQ(items->GetItem(i)->FIndex2, 0);
        EXPECT_EQ(items->GetItem(i)->FAbsIndex, i);
    }

    TkListRowEngine five;
    for (auto c : {u"1", u"2", u"3", u"4", u"5"}) AddRow(five.Items(), c);
    five.Items()->BeginUpdate();
    // Deleting the first of five and appending one leaves five rows, so the new row must report 4
    // in both views before the bracket closes.
    five.Items()->GetItem(0)->Delete();
    TkListItem* appended = AddRow(five.Items(), u"6");
    EXPECT_EQ(appended->Index(), 4);
    EXPECT_EQ(appended->AbsIndex(), 4);
    five.Items()->EndUpdate();
    EXPECT_EQ(FlatCaptions(five), u"2 3 4 5 6 ");

    // broken keys inside an update are reported, not answered
    five.Items()->BeginUpdate();
    // Nothing was moved in this bracket, so both views are marked as changed from position 0 to
    // make Index() and AbsIndex() look the rows up by key.
    five.Items()->MarkStale(0);
    five.MarkIndexChanged(0);
    TkListItem* first = five.Items()->GetItem(0);
    TkListItem* second = five.Items()->GetItem(1);
    // Two rows with one key cannot be told apart by the search, so it raises an error. One field
    // is damaged at a time and repaired before the next, which ties each message to its cause.
    second->FIndex = first->FIndex;
    EXPECT_EQ(Message([&] { (void)second->Index(); }), "LV\\Find\\: Same Index 2,2, 3");
    second->FIndex = 1;
    second->FAbsIndex = first->FAbsIndex;
    EXPECT_EQ(Message([&] { (void)second->AbsIndex(); }), "LV\\Find\\: Same AbsIndex 2,2, 3");
    // 1000 lies past the other keys, so the lookup finds no row at all and reports -1 in place of
    // a duplicate.
    second->FAbsIndex = 1000;
    EXPECT_EQ(Message([&] { (void)second->AbsIndex(); }), "tv: getAIndex = -1");
    // The true key has to be back before the bracket closes, so that the last check sees an
    // orderly list.
    second->FAbsIndex = 1;
    five.Items()->EndUpdate();
    EXPECT_EQ(second->AbsIndex(), 1);
}

TEST(TkListItems, UpdateBracketOverflowTexts)
{
    TkListRowEngine engine;
    EXPECT_EQ(Message([&] { engine.Items()->EndUpdate(); }), "TkListItems.EndUpdate: UpdateCount Overflow call! ");
    engine.Items()->BeginUpdate();
    // Clears the engine's counter while the collection's own bracket is open, which gets past the
    // first check in EndUpdate and into the second.
    engine.FAllUpdateCount = 0;
    EXPECT_EQ(Message([&] { engine.Items()->EndUpdate(); }), "TkListItems.EndUpdate: AllUpdateCount Overflow call! ");
    // With the counter repaired the same bracket can still be closed, so the failed call must not
    // have used it up.
    engine.FAllUpdateCount = 1;
    engine.Items()->EndUpdate();

    // The outer call answers true and the nested one false, yet both open a bracket and need their
    // own EndUpdate. The nested call still reserves room, for the 100000 rows asked for and at
    // least 25000 more.
    EXPECT_TRUE(engine.Items()->BeginUpdateEx(10));
    EXPECT_FALSE(engine.Items()->BeginUpdateEx(100000));
    EXPECT_GE(engine.AllList().Capacity(), 100000 + 25000);
    engine.Items()->EndUpdate();
    engine.Items()->EndUpdate();
    EXPECT_EQ(engine.FAllUpdateCount, 0);
}

TEST(TkListItems, CellTextsAndChecks)
{
    TkListRowEngine engine;
    TkListItem* row = AddRow(engine.Items(), u"zero");
    // Column 0 is the caption and column n is sub item n - 1. Writing column 3 therefore creates
    // three sub items, the first two empty; reading column 9, past the end, gives an empty text
    // and no error.
    row->SetText(3, u"three");
    ASSERT_EQ(row->SubItems()->Count(), 3);
    EXPECT_EQ(row->GetText(1), u"");
    EXPECT_EQ(row->GetText(3), u"three");
    EXPECT_EQ(row->GetText(9), u"");
    EXPECT_EQ(row->GetText(0), u"zero");

    // The check state lives in the cell text: checking writes "1" and unchecking empties it, while
    // another text such as "x" also reads as checked.
    row->SetSubChecked(2, true);
    EXPECT_EQ(row->GetText(2), u"1");
    row->SetText(2, u"x");
    EXPECT_TRUE(row->GetSubChecked(2));
    row->SetSubChecked(2, false);
    EXPECT_EQ(row->GetText(2), u"");

    int checked = 0;
    // Setting Result to false refuses the change, so the text stays empty and the Checked event is
    // not raised. The second handler leaves Result alone, which lets the change through, and sees
    // the requested state in p.Checked.
    engine.FOnSubItemChecking = [](TkListRowEngine*, TkListItem*, int, TOnEventParams& p) { p.Result = false; };
    engine.FOnSubItemChecked = [&checked](TkListRowEngine*, TkListItem*, int, TOnEventParams&) { ++checked; };
    row->SetSubChecked(2, true);
    EXPECT_EQ(row->GetText(2), u"");
    EXPECT_EQ(checked, 0);
    engine.FOnSubItemChecking = [](TkListRowEngine*, TkListItem*, int, TOnEventParams& p) { EXPECT_TRUE(p.Checked); };
    row->SetSubChecked(2, true);
    EXPECT_EQ(row->GetText(2), u"1");
    EXPECT_EQ(checked, 1);
    // The event parameters kept in the engine must not carry the state of the last event over to
    // the next.
    EXPECT_FALSE(engine.FEventParams.Checked);
}

TEST(TkListItems, PerCellColumnTypes)
{
    struct ColumnsEngine : TkListRowEngine {
        // Column 1 has a kind of its own, so the test can tell a cell override from the value it
        // falls back to.
        TListColumnType ColumnDefaultType(int Index) const override { return Index == 1 ? ltButton : ltNone; }
    } engine;
    TkListItem* row = AddRow(engine.Items(), u"row");
    EXPECT_EQ(row->GetColumnsType(1), ltButton);
    EXPECT_FALSE(row->ColumnsTypesStored());
    row->SetColumnsType(1, ltStar);
    EXPECT_EQ(row->GetColumnsType(1), ltStar);
    // An override is stored as a line with the column number and the numeric value of the kind.
    EXPECT_EQ(row->ColumnsTypes()->Get(0), u"1=6");
    row->SetColumnsType(1, ltDefault); // removes the override
    EXPECT_EQ(row->GetColumnsType(1), ltButton);
    EXPECT_FALSE(row->ColumnsTypesStored());
    row->SetColumnsType(1, ltEdit);
    row->SetColumnsType(1, ltButton); // the column's own kind removes it too
    EXPECT_FALSE(row->ColumnsTypesStored());
    row->SetColumnsType(2, ltCheckbox);
    TkListItem copy(nullptr);
    // Overrides travel with the copied lines, so column 2 keeps its kind in a row without an
    // engine, while the column default for column 1 does not come along.
    copy.SetColumnsTypes(row->ColumnsTypes());
    EXPECT_EQ(copy.GetColumnsType(2), ltCheckbox);
    EXPECT_EQ(copy.GetColumnsType(1), ltNone); // a detached row has no columns
    // A null source clears the overrides.
    copy.SetColumnsTypes(nullptr);
    EXPECT_FALSE(copy.ColumnsTypesStored());
}

TEST(TkListItems, RepaintingSettersForgetTheFetchedRow)
{
    TkListRowEngine engine;
    TkListItem* row = AddRow(engine.Items(), u"row");
    // Says whether a setter makes the engine drop the row whose data it fetched last. Those that
    // change how the row is painted must do so; the offset, checkbox permission and margin setters
    // leave it.
    struct Case {
        const char* name;
        std::function<void()> set;
        bool forgets;
    };
    const Case cases[] = {
        {"Selected", [&] { row->SetSelected(true); }, true},
        {"Focused", [&] { row->SetFocused(true); }, true},
        {"Color", [&] { row->SetColor(0xff); }, true},
        {"ImageIndex", [&] { row->SetImageIndex(0, 3); }, true},
        {"StateIndex", [&] { row->SetImageIndex(2, 4); }, true},
        {"LeftOffset", [&] { row->SetLeftOffset(5); }, false},
        {"AllowDrawCheckbox", [&] { row->SetAllowDrawCheckbox(false); }, false},
        {"NCRect", [&] { row->SetNCRect({1, 1, 1, 1}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since an earlier setter may have cleared it and a setter that
        // does nothing would then seem to pass.
        engine.FLastGetDataItem = row;
        engine.FLastGetDataItemCol = 2;
        c.set();
        EXPECT_EQ(engine.FLastGetDataItem == nullptr, c.forgets);
    }
    EXPECT_EQ(row->GetImageIndex(0), 3);
    // Slots 0 and 2 were written by the cases above; slot 1 was not and must still hold -1.
    EXPECT_EQ(row->GetImageIndex(1), -1);
    EXPECT_EQ(row->GetImageIndex(2), 4);
    EXPECT_EQ(row->Color(), 0xffu);
}

TEST(TkListItems, DecodeCellText)
{
    // The first character may carry a marker. Zero means no value, and 1 to 12 give a type one
    // lower and are cut off, so 3 followed by "abc" yields type 2 and "abc". From 13 on the
    // character is ordinary text and the type is -1. The literals are split because a hex escape
    // would otherwise swallow the letters a, b and c as further digits, and the zero character is
    // built by count because a plain literal would end there.
    struct Case {
        std::u16string text;
        bool present;
        int type;
        std::u16string shown;
    };
    const Case cases[] = {
        {u"", true, -1, u""},
        {u"abc", true, -1, u"abc"},
        {std::u16string(1, u'\0') + u"abc", false, -1, u""},
        {u"\x03" u"abc", true, 2, u"abc"},
        {u"\x01", true, 0, u""},
        {u"\x0c" u"x", true, 11, u"x"},
        {u"\x0d" u"x", true, -1, u"\x0d" u"x"},
    };
    for (const Case& c : cases) {
        bool present = false;
        // 99 is not among the expected types, so a call that leaves type unwritten is noticed.
        int type = 99;
        EXPECT_EQ(DecodeCellText(c.text, present, type), c.shown);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(type, c.type);
    }
}

TEST(TkListItems, ALeafRowMakesNoChildCollectionOrTextListUntilOneIsUsed)
{
    TkListRowEngine engine;
    TkListItem* row = AddRow(engine.Items(), u"leaf");
    TkListItem* other = AddRow(engine.Items(), u"other");
    EXPECT_EQ(row->GetText(1), u"");
    EXPECT_EQ(Message([&] { row->GetSubItemImage(0); }), "List index out of bounds (0)");
    // Writing an image for a missing sub item is ignored and must not create the text list,
    // whereas reading one raises an error.
    row->SetSubItemImage(0, 3);
    row->SetVisible(false);
    row->SetExpanded(false);
    // Puts leaf behind other; the sort by caption then brings it back to the front, so both
    // operations run on a row without a child collection.
    row->SetIndex(1);
    engine.Items()->SortLevel(-1, ssAsc, 0, [](auto*, TkListItem* a, TkListItem* b, auto, int, int, void*, int& c) {
        c = a->Caption().compare(b->Caption());
    }, nullptr, 0);
    EXPECT_EQ(row->Count() + row->AllCount(), 0);
    // The fields are read directly because the accessors Childs() and SubItems() create what they
    // return.
    EXPECT_EQ(row->FChilds, nullptr);
    EXPECT_EQ(row->FSubItems, nullptr);
    // Taking in a child creates the collection and links it to the engine, without which the child
    // would be lost from the flat list.
    other->SetParent(row); // a parent gets its collection, with the engine
    ASSERT_NE(row->FChilds, nullptr);
    EXPECT_EQ(row->FChilds->OwnerList(), &engine);
    EXPECT_EQ(FlatCaptions(engine), u"leaf other ");
    EXPECT_EQ(row->AllCount(), 1);
}

TEST(TkListItems, SubItemImagesStreamAsText)
{
    TkListItem row(nullptr);
    row.SubItems()->Add(u"a");
    row.SubItems()->Add(u"b");
    // The order is now c, a, b, with images kept by position, so image 7 below belongs to "a".
    row.SubItems()->Insert(0, u"c");
    row.SetSubItemImage(1, 7);
    row.SetSubItemImage(5, 9); // outside: ignored
    EXPECT_EQ(row.GetSubItemImage(0), -1);
    EXPECT_EQ(row.GetSubItemImage(1), 7);
    EXPECT_EQ(Message([&] { row.GetSubItemImage(3); }), "List index out of bounds (3)");
    EXPECT_EQ(row.SubItems()->ImagesText(), u"-1,7,-1,");
    // An entry that is not a number leaves the image at its position unchanged: the 7 stays
    // between 4 and 5.
    row.SubItems()->ReadImagesText(u"4,x,5");
    EXPECT_EQ(row.SubItems()->ImagesText(), u"4,7,5,"); // "x" uses up its position
    // The image goes with its text, so the remaining ones move up by one.
    row.SubItems()->Delete(0);
    EXPECT_EQ(row.SubItems()->ImagesText(), u"7,5,");
    row.SubItems()->Clear();
    EXPECT_EQ(row.SubItems()->ImagesText(), u"");
}

TEST(TkListItems, CollapseHidesChildrenAndExpandShowsThem)
{
    TkListRowEngine engine;
    TkListItem* root = AddRow(engine.Items(), u"root");
    TkListItem* a = AddRow(root->Childs(), u"a");
    TkListItem* b = AddRow(root->Childs(), u"b");
    // Hidden by hand before the collapse; expanding shows it all the same, so a row's own hidden
    // state does not survive the round trip.
    b->SetVisible(false);
    root->SetExpanded(false);
    EXPECT_FALSE(a->Visible());
    EXPECT_FALSE(b->Visible());
    EXPECT_EQ(root->BoundsRect().Bottom, 26);
    // Rows are 26 high. A hidden row takes no height and sits at the lower edge of the root, with
    // top and bottom both 26; after expanding, the third row ends at 78.
    EXPECT_EQ(b->BoundsRect().Top, 26);
    EXPECT_EQ(b->BoundsRect().Bottom, 26);
    root->SetExpanded(true);
    EXPECT_TRUE(a->Visible());
    EXPECT_TRUE(b->Visible());
    EXPECT_EQ(b->BoundsRect().Bottom, 3 * 26);
    // a child joining a collapsed row starts hidden
    root->SetExpanded(false);
    EXPECT_FALSE(AddRow(root->Childs(), u"c")->Visible());
}

TEST(TkListItems, AutoHideGroupRow)
{
    GroupEngine engine;
    TkListItem* group = AddRow(engine.Items(), u"group");
    // Getting a group number is enough to hide the childless row at once. It follows its children
    // from then on: shown with the first visible one, hidden again when the last one goes.
    group->SetGroupID(0);
    EXPECT_FALSE(group->Visible()); // a group without visible children hides
    EXPECT_EQ(group->Height(), 30);
    TkListItem* child = AddRow(group->Childs(), u"child");
    EXPECT_TRUE(group->Visible());
    EXPECT_TRUE(child->Visible());
    child->SetVisible(false);
    EXPECT_FALSE(group->Visible());
}

TEST(TkListItems, HeightStoredOnlyWhenNotDefault)
{
    GroupEngine engine;
    TkListItem* row = AddRow(engine.Items(), u"row");
    EXPECT_EQ(row->Height(), 26);
    // A height is kept in the row when it differs from the default, so setting 26 again removes
    // it.
    row->SetHeight(40);
    EXPECT_TRUE(row->StoredHeight());
    row->SetHeight(26);
    EXPECT_FALSE(row->StoredHeight());
    TkListItem* group = AddRow(engine.Items(), u"group");
    AddRow(group->Childs(), u"child");
    group->SetGroupID(1);
    // The default depends on the group number: for a group row it is 30, so here 26 is the value
    // that gets stored and 30 the one that clears it.
    group->SetHeight(26);
    EXPECT_TRUE(group->StoredHeight());
    group->SetHeight(30);
    EXPECT_FALSE(group->StoredHeight());
}

TEST(TkListItems, SubtreesMoveAsBlocks)
{
    TkListRowEngine engine;
    TkListItem* r0 = AddRow(engine.Items(), u"r0");
    AddRow(r0->Childs(), u"a");
    AddRow(r0->Childs(), u"b");
    AddRow(engine.Items(), u"r1");
    TkListItem* r2 = AddRow(engine.Items(), u"r2");
    // The index counts among the three root rows, not in the flat list. r0 becomes the last root
    // and takes a and b along, which puts it at flat position 2.
    r0->SetIndex(2);
    EXPECT_EQ(FlatCaptions(engine), u"r1 r2 r0 a b ");
    EXPECT_EQ(r0->AbsIndex(), 2);
    r0->SetIndex(0);
    EXPECT_EQ(FlatCaptions(engine), u"r0 a b r1 r2 ");
    EXPECT_EQ(Message([&] { r0->SetIndex(3); }), "List index out of bounds (3)");

    // a row that joins another parent brings its children along, right after it
    r0->SetParent(r2);
    EXPECT_EQ(FlatCaptions(engine), u"r1 r2 r0 a b ");
    EXPECT_EQ(r0->Level(), 1);
    EXPECT_EQ(r0->Childs()->GetItem(1)->Level(), 2);
    EXPECT_EQ(r2->AllCount(), 3);
    EXPECT_EQ(engine.Items()->AllCount(), 5);
    EXPECT_EQ(Message([&] { r2->SetParent(r0->Childs()->GetItem(0)); }),
              "A row cannot become a child of itself or of its own descendants");
    // A null parent makes r0 the last root row; r2 loses the three rows it had counted.
    r0->SetParent(nullptr);
    EXPECT_EQ(FlatCaptions(engine), u"r1 r2 r0 a b ");
    EXPECT_EQ(r0->Index(), 2);
    EXPECT_EQ(r2->AllCount(), 0);
    // a row moved out of its tree takes its rows out of the flat list
    TkListItems detached(nullptr, nullptr);
    // Leaving the engine's tree sets AbsIndex to -1, while the other collection counts r0 with
    // both children.
    r0->SetCollection(&detached);
    EXPECT_EQ(FlatCaptions(engine), u"r1 r2 ");
    EXPECT_EQ(r0->AbsIndex(), -1);
    EXPECT_EQ(detached.AllCount(), 3);
    // Returned before the test ends, because detached is declared after the engine and so is
    // destroyed first.
    r0->SetCollection(engine.Items());
    EXPECT_EQ(FlatCaptions(engine), u"r1 r2 r0 a b ");
}

TEST(TkListItems, SortLevelOneKeepsRootsAndEqualRowsInOrder)
{
    TkListRowEngine engine;
    for (auto name : {u"r2", u"r1"}) {
        TkListItem* root = AddRow(engine.Items(), name);
        for (auto c : {u"c", u"a#1", u"b", u"a#2"}) AddRow(root->Childs(), c);
    }
    auto byLetter = [](TkListRowEngine*, TkListItem* a, TkListItem* b, TListSortState, int, int, void*, int& compare) {
        compare = int(a->Caption()[0]) - int(b->Caption()[0]);
    };
    // Level 1 sorts the children within each root. r2 stays ahead of r1, and a#1 ahead of a#2,
    // since the comparison looks at the first letter alone and calls them equal.
    engine.Sort(1, ssAsc, 0, byLetter, nullptr);
    EXPECT_EQ(FlatCaptions(engine), u"r2 a#1 a#2 b c r1 a#1 a#2 b c ");
    for (int i = 0; i < engine.AllList().Count(); ++i) EXPECT_EQ(engine.AllList().GetAItem(i)->AbsIndex(), i);
    engine.Sort(0, ssAsc, 0, byLetter, nullptr);
    EXPECT_EQ(FlatCaptions(engine), u"r2 a#1 a#2 b c r1 a#1 a#2 b c ") << "equal first letters keep their order";
    int calls = 0;
    // A contradictory comparison has no correct order to expect, so the test asks that no row is
    // lost or doubled: two roots with four children each make 10 distinct pointers.
    engine.Sort(-1, ssAsc, 0,
                [&calls](TkListRowEngine*, TkListItem*, TkListItem*, TListSortState, int, int, void*, int& compare) {
                    compare = (calls++ % 2) ? 1 : -1; // no consistent order
                },
                nullptr);
    std::set<TkListItem*> seen;
    for (int i = 0; i < engine.AllList().Count(); ++i) seen.insert(engine.AllList().GetAItem(i));
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(engine.Items()->AllCount(), 10);
}

TEST(TkListItems, DisplayRectAndMakeVisible)
{
    struct GeometryEngine : TkListRowEngine {
        int ColumnCount() const override { return 3; }
        // The three widths are 100, 110 and 120, which add up to the header width of 330; column 2
        // thus spans 210 to 330.
        int ColumnWidth(int Index) const override { return 100 + Index * 10; }
        int VirtualColumnCount() const override { return virtualColumns; }
        int HeaderWidth() const override { return 330; }
        TListRect RowToClient(const TListRect& r) const override { return {r.Left - 5, r.Top - scroll, r.Right - 5, r.Bottom - scroll}; }
        int VertScrollPosition() const override { return scroll; }
        int VertScrollPage() const override { return 52; }
        bool AlwaysShowTopGroup() const override { return true; }
        bool Scroll(int X, int Y, bool, bool, bool) override
        {
            // Records the request without changing scroll, so the second MakeVisible still works
            // with the view from 20 to 72.
            scrolled.push_back({X, Y});
            return true;
        }
        int virtualColumns = -1;
        int scroll = 0;
        std::vector<std::pair<int, int>> scrolled;
    } engine;
    TkListItem* group = AddRow(engine.Items(), u"group");
    for (auto c : {u"a", u"b", u"c", u"d"}) AddRow(group->Childs(), c);
    TkListItem* d = group->Childs()->GetItem(3);
    // d is the fifth row, at 104 to 130. With the margins applied its top moves to 106 and its
    // bottom to 126.
    d->FNCRect = TListRect{1, 2, 3, 4};
    EXPECT_EQ(d->DisplayRect(-1, true, true, false, false), (TListRect{0, 104, 330, 130}));
    EXPECT_EQ(d->DisplayRect(-1, true, false, false, false), (TListRect{1, 106, 331, 126})); // the whole row spans the header from its left edge
    EXPECT_EQ(d->DisplayRect(2, true, true, false, false), (TListRect{210, 104, 330, 130}));
    engine.scroll = 20;
    // Asked for in client coordinates, column 1 at 100 to 210 shifts left by 5 and up by the
    // scroll position of 20.
    EXPECT_EQ(d->DisplayRect(1, false, true, false, false), (TListRect{95, 84, 205, 110}));
    engine.virtualColumns = 5;
    // Virtual columns are laid out 100 wide here instead of by ColumnWidth, so column 4 starts at
    // 400.
    EXPECT_EQ(d->DisplayRect(4, true, true, false, false), (TListRect{400, 104, 500, 130}));
    d->MakeVisible(false);
    ASSERT_EQ(engine.scrolled.size(), 1u);
    EXPECT_EQ(engine.scrolled[0], (std::pair{0, 104 - 26})); // below its pinned group row
    group->Childs()->GetItem(0)->MakeVisible(false);
    EXPECT_EQ(engine.scrolled.size(), 1u); // 26..52 lies inside 20..72
}

TEST(TkListItems, SetCheckedAllByDepth)
{
    TkListRowEngine engine;
    TkListItem* root = AddRow(engine.Items(), u"root");
    TkListItem* child = AddRow(root->Childs(), u"child");
    TkListItem* grandchild = AddRow(child->Childs(), u"grandchild");
    TkListItem* disabled = AddRow(root->Childs(), u"disabled");
    disabled->SetEnabled(false);
    // Depth 1 does not reach even the root rows, and depth 3 reaches two levels, root and child; 0
    // sets no limit. The disabled row is passed over although it lies on the same level as child.
    engine.Items()->SetCheckedAll(true, 1);
    EXPECT_FALSE(root->Checked());
    engine.Items()->SetCheckedAll(true, 3);
    EXPECT_TRUE(root->Checked());
    EXPECT_TRUE(child->Checked());
    EXPECT_FALSE(grandchild->Checked());
    EXPECT_FALSE(disabled->Checked());
    engine.Items()->SetCheckedAll(true, 0);
    EXPECT_TRUE(grandchild->Checked());
    const auto lines = engine.Items()->DebugLines(true);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::u16string(57, u'='));
    EXPECT_EQ(lines[3].substr(lines[3].find(u']')), u"] 0:  2, 0| === 0, 0;  grandchild,  rect:0,52,0,78(h:26), show:1");
    // A root row has no row above it, so the flag decides whether it answers null or itself.
    EXPECT_EQ(root->Root(false), nullptr);
    EXPECT_EQ(root->Root(true), root);
    EXPECT_EQ(grandchild->Root(false), root);
}
