// Layout and scrolling of the list/tree engine under a fake clock: smooth scrolls (steps, reversal,
// the jump when behind, immediate scrolls, the tick wrap), auto-sized columns, scroll ranges and
// bars, row operations, invalidation of row ranges and the fetched-data cache.

#include "CommonLib/QvControl/treeview/tests/EngineFixture.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/user/WinUser.h"

using namespace qv;
using qv::testing::EngineTest;

namespace {

class ScrollTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine->CursorClientPos = [] { return win::POINT{-100, -100}; };
        AddRows(40); // 1040 pixels of rows in a 100 pixel high view
    }
    // One timer tick 25 ms later.
    void Tick()
    {
        clock.Advance(25);
        engine->SmoothScrollTimer(nullptr);
    }
    int Pos() const { return engine->VertScrollbar()->Position(); }
    rtl::TFakeTickClock clock{1000};
};

TEST_F(ScrollTest, SmoothScrollMovesOnePixelPerTickAndStopsOnTheTarget)
{
    EXPECT_TRUE(engine->Scroll(0, 10, true, false, false));
    EXPECT_TRUE(engine->Scrolling());
    EXPECT_EQ(engine->SmoothScrollTo_IncY, 1); // 10 / 15 steps, rounded up
    EXPECT_EQ(Pos(), 0);
    std::vector<int> seen;
    for (int i = 0; i < 20 && engine->Scrolling(); ++i) {
        Tick();
        seen.push_back(Pos());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(engine->Scrolling());
    EXPECT_FALSE(engine->FScrollTimer->Enabled());
}

TEST_F(ScrollTest, ReversingRestartsTheOriginSameDirectionKeepsIt)
{
    engine->Scroll(0, 300, true, true, true);
    Tick();
    Tick();
    const int present = Pos();
    EXPECT_EQ(present, 40); // 300 / 15 = 20 per tick
    engine->Scroll(0, 600, true, true, true); // further the same way
    EXPECT_EQ(engine->SmoothScrollTo_OrgY, 0);
    EXPECT_EQ(engine->SmoothScrollTo_IncY, 40);
    engine->Scroll(0, 10, true, true, true); // back behind the origin's side
    EXPECT_EQ(engine->SmoothScrollTo_OrgY, 0);
    engine->Scroll(0, 0, true, true, true);
    Tick();
    engine->Scroll(0, 500, true, true, true); // target on the other side again: from the present
    EXPECT_EQ(engine->SmoothScrollTo_OrgY, Pos());
}

TEST_F(ScrollTest, AScrollFarBehindJumpsToItsTarget)
{
    engine->AllSkinHeader()->SetSmoothScrollStep(1); // 1000 ms a step: 0 steps, taken as 1
    engine->AllSkinHeader()->SetSmoothScrollTime(500);
    engine->AllSkinHeader()->SetSmoothScrollStep(30);
    engine->Scroll(0, 900, true, true, true); // far more than two pages
    const int target = engine->SmoothScrollTo_Y;
    engine->SmoothScrollTo_IncY = 1; // crawl
    Tick();                          // the first tick starts the clock
    clock.Advance(600);
    engine->SmoothScrollTimer(nullptr);
    EXPECT_EQ(Pos(), target);
    EXPECT_FALSE(engine->Scrolling());
}

TEST_F(ScrollTest, TheTimeCheckHoldsAcrossTheTickWrap)
{
    clock.Set(0xFFFFFF00u); // 256 ms before the 32-bit tick count wraps
    engine->Scroll(0, 900, true, true, true);
    engine->SmoothScrollTo_IncY = 1;
    Tick();
    clock.Advance(300); // across the wrap, still under the scroll time
    engine->SmoothScrollTimer(nullptr);
    EXPECT_LT(Pos(), 10);
    clock.Advance(300);
    engine->SmoothScrollTimer(nullptr);
    EXPECT_EQ(Pos(), engine->SmoothScrollTo_Y);
}

TEST_F(ScrollTest, NoStepOrNoTimeScrollsAtOnce)
{
    for (auto [step, time] : {std::pair<uint8_t, uint32_t>{0, 500}, {30, 0}}) {
        engine->Scroll(0, 0, false, true, true);
        engine->AllSkinHeader()->SetSmoothScrollStep(step);
        engine->AllSkinHeader()->SetSmoothScrollTime(time);
        EXPECT_TRUE(engine->Scroll(0, 50, true, false, false));
        EXPECT_EQ(Pos(), 50);
        EXPECT_FALSE(engine->Scrolling());
    }
}

TEST_F(ScrollTest, WheelScrollsThreeRowsSmoothly)
{
    EXPECT_TRUE(engine->WheelScroll(true, false));
    EXPECT_EQ(engine->SmoothScrollTo_Y, 78);
    engine->Scroll(0, 0, false, true, true);
    EXPECT_FALSE(engine->WheelScroll(false, false)); // at the top already
}

TEST_F(ScrollTest, ScrollRangesAndPages)
{
    TTvScrollBar* v = engine->VertScrollbar();
    EXPECT_EQ(v->Max(), 1040);
    EXPECT_EQ(v->PageSize(), 101); // the area and one pixel
    EXPECT_TRUE(v->Visible());
    EXPECT_EQ(v->LargeChange(), 90);
    EXPECT_EQ(v->SmallChange(), 9);
    engine->Items()->GetItem(39)->SetVisible(false);
    EXPECT_EQ(v->Max(), 1014); // invisible rows take no space
    engine->Scroll(0, 5000, false, true, true);
    EXPECT_EQ(Pos(), 1014 - 101 + 1);
}

TEST_F(EngineTest, RowsAddedOneByOneSetTheRangesOnceAtTheNextUseOfTheBars)
{
    TQvScrollBarEx* raw = engine->FVertScrollbar->Bar(); // the bar itself, read without the engine
    for (int i = 0; i < 10; ++i) engine->Items()->Add();
    EXPECT_EQ(raw->Max(), 0); // not set per row
    vcl::TBitmap page(200, 100);
    engine->DrawTo(page.Canvas()->Handle(), 0, 0); // a paint sets them first
    EXPECT_EQ(raw->Max(), 260);
    EXPECT_TRUE(raw->Visible());
    engine->Items()->Add();
    EXPECT_EQ(engine->FVertScrollbar->Max(), 286); // so does a read through the engine's bar
    engine->Items()->Clear();
    engine->Items()->Add();
    EXPECT_EQ(engine->FVertScrollbar->Position(), 0);
    EXPECT_FALSE(raw->Visible());
}

TEST_F(EngineTest, AWholeInvalidationReachesTheWindowUnlessItHoldsOneAlready)
{
    const win::HWND window = form->Handle();
    win::ValidateRect(window, nullptr);
    engine->Invalidate();
    win::RECT pending{};
    EXPECT_TRUE(win::GetUpdateRect(window, &pending, false));
    EXPECT_EQ(pending, (win::RECT{0, 0, 200, 100}));
    engine->Items()->Add(); // held already
    win::ValidateRect(window, nullptr); // painted without the view: the next change still reaches it
    engine->Items()->Add();
    EXPECT_TRUE(win::GetUpdateRect(window, &pending, false));
    EXPECT_EQ(pending, (win::RECT{0, 0, 200, 100}));
}

TEST_F(EngineTest, AHorizontalBarMadeVisibleByTheVerticalOneShrinksTheVerticalPage)
{
    engine->AllSkinHeader()->SetScrollbarInnerMode(false);
    engine->Columns()->Add()->SetWidth(190); // fits 200 until the vertical bar takes 17
    AddRows(10);
    EXPECT_TRUE(engine->VertScrollbar()->Visible());
    EXPECT_TRUE(engine->HorzScrollbar()->Visible());
    EXPECT_EQ(engine->HorzScrollbar()->PageSize(), 201 - 17);
    EXPECT_EQ(engine->VertScrollbar()->PageSize(), 101 - 17);
    EXPECT_EQ(engine->VertScrollbar()->Margins.bottom, 17);
    engine->AllSkinHeader()->SetScrollbarInnerMode(true);
    EXPECT_FALSE(engine->HorzScrollbar()->Visible());
}

TEST_F(EngineTest, AutoSizeColumnsShareTheFreeWidth)
{
    engine->SetBounds(0, 0, 100, 100);
    engine->Columns()->BeginUpdate();
    TkListColumn* cols[3];
    for (TkListColumn*& c : cols) {
        c = engine->Columns()->Add();
        c->SetAutoSize(true);
    }
    engine->Columns()->EndUpdate();
    EXPECT_EQ(cols[0]->Width(), 34);
    EXPECT_EQ(cols[1]->Width(), 33);
    EXPECT_EQ(cols[2]->Width(), 33);
    cols[1]->SetMaxWidth(20); // drops out; the others share the rest
    EXPECT_EQ(cols[1]->Width(), 20);
    EXPECT_EQ(cols[0]->Width(), 40);
    EXPECT_EQ(cols[2]->Width(), 40);
    TkListColumn* fixed = engine->Columns()->Add();
    fixed->SetWidth(30);
    EXPECT_EQ(cols[0]->Width() + cols[2]->Width(), 50);
}

TEST_F(EngineTest, AddChildAndAddSibling)
{
    TkListItem* parent = engine->AddChild(-1, -1);
    parent->SetCaption(u"p");
    for (const char16_t* c : {u"a", u"b"}) engine->AddChild(parent, -1)->SetCaption(c);
    engine->AddChild(parent, 2)->SetCaption(u"end"); // the child count: appends
    engine->AddChild(parent, 0)->SetCaption(u"front");
    engine->AddChild(0, 7)->SetCaption(u"far"); // beyond: appends
    std::u16string order;
    for (int i = 0; i < engine->AllList().Count(); ++i) order += engine->AllList().GetAItem(i)->Caption() + u",";
    EXPECT_EQ(order, u"p,front,a,b,end,far,");
    EXPECT_EQ(engine->AddSibling(2, 99)->GetIndex(), 1); // at the sibling's index
    EXPECT_EQ(engine->AddSibling(-1, 0)->GetIndex(), 0); // outside the flat list: top level
    EXPECT_EQ(parent->Childs()->FCacheParentAbsIndex, -1);
    EXPECT_EQ(engine->GetItemGroup(parent), nullptr);
    engine->Clear();
    EXPECT_EQ(engine->AllList().Count(), 0);
    EXPECT_EQ(engine->Items()->Count(), 0);
}

TEST_F(EngineTest, RefreshItemInvalidatesTheRowRange)
{
    AddRows(10, 10);
    engine->TakeInvalidatedRects();
    engine->RefreshItem(5, -1, 2); // ToIndex below Index is raised to it
    EXPECT_EQ(engine->TakeInvalidatedRects(), (std::vector<TListRect>{{0, 50, 200, 60}}));
    engine->RefreshItem(2, -1, 3);
    EXPECT_EQ(engine->TakeInvalidatedRects(), (std::vector<TListRect>{{0, 20, 200, 40}}));
    engine->RefreshItem(20, -1, 20); // below the area: nothing
    EXPECT_TRUE(engine->TakeInvalidatedRects().empty());
}

TEST_F(EngineTest, FetchedDataOfOneColumnIsNeverServedForAllColumns)
{
    engine->Columns()->Add();
    engine->Columns()->Add();
    AddRows(1);
    TkListItem* row = engine->Items()->GetItem(0);
    row->SubItems()->Add(u"sub");
    int calls = 0;
    engine->OnGetData = TOnTreeListViewExSubItemEvent::FromCallable([&](TQvTreeViewEx*, TkListItem*, int, TOnEventParams& p) {
        ++calls;
        EXPECT_NE(p.EventRect, nullptr);
    });
    engine->DoGetData(row, nullptr, 1);
    EXPECT_EQ(engine->FEventParams.ColumnText[1], u"sub");
    EXPECT_EQ(engine->FEventParams.ColumnText[0], u"");
    engine->DoGetData(row, nullptr, 1); // the same cell: from the cache
    EXPECT_EQ(calls, 1);
    engine->DoGetData(row, nullptr, -1); // all columns: fetched again
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(engine->FEventParams.ColumnText[0], u"row0");
    EXPECT_EQ(engine->FEventParams.EventRect, nullptr);
    row->SetCaption(u"new"); // a change forgets the cache
    engine->DoGetData(row, nullptr, -1);
    EXPECT_EQ(calls, 3);
}

TEST_F(EngineTest, VirtualColumnsFetchNoTextAndShareTheTemplate)
{
    auto* templ = new vcl::TPanel(form.get());
    engine->AllSkinItem()->SetItemControl(templ);
    engine->Columns()->Add();
    engine->AllSkinHeader()->SetIntValue(1005, 3);
    AddRows(1);
    engine->DoGetData(engine->Items()->GetItem(0), nullptr, -1);
    ASSERT_EQ(engine->FEventParams.ColumnText.size(), 3u);
    EXPECT_EQ(engine->FEventParams.ColumnText[0], rtl::String(1, u'\0'));
    EXPECT_EQ(engine->FEventParams.ColumnControl[2], templ);
    EXPECT_EQ(engine->ColumnCount(), 3);
}

TEST_F(EngineTest, GeometryFollowsBorderHeaderAndScrollPosition)
{
    engine->BorderRect()->SetValue(2, 3, 4, 5);
    engine->BorderRect()->Changed();
    engine->AllSkinHeader()->SetHeaderHeight(20);
    engine->Columns()->Add()->SetWidth(60);
    engine->Columns()->Add()->SetWidth(70);
    EXPECT_EQ(engine->GetRowsRect(false), (TListRect{2, 23, 196, 95}));
    EXPECT_EQ(engine->GetHeaderRect(false, false, false), (TListRect{2, 3, 132, 23}));
    EXPECT_EQ(engine->GetHeaderRect(true, true, false), (TListRect{2, 3, 196, 23}));
    EXPECT_EQ(engine->GetColumnRect(1), (TListRect{62, 3, 132, 23}));
    EXPECT_EQ(engine->VertScrollbar()->Margins.top, 23);
    engine->AllSkinHeader()->SetVertScrollBarCross(true);
    EXPECT_EQ(engine->VertScrollbar()->Margins.top, 3);
    AddRows(10);
    EXPECT_EQ(engine->RowToClient(engine->Items()->GetItem(1)->BoundsRect()), (TListRect{2, 49, 2, 75}));
    engine->Scroll(0, 30, false, true, true);
    EXPECT_EQ(engine->RowToClient(engine->Items()->GetItem(1)->BoundsRect()), (TListRect{2, 19, 2, 45}));
    int index = -1;
    EXPECT_EQ(engine->FirstVisibleItem(&index), engine->Items()->GetItem(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(engine->LastVisibleItem(&index), engine->Items()->GetItem(3));
}

} // namespace

namespace {

TEST_F(EngineTest, DefaultCompareUsesGroupHeadersAndOrdinalText)
{
    engine->Groups()->Add()->SetHeader(u"m"); // between "b" and "zz": the caption is not used
    engine->Columns()->Add();
    engine->Columns()->Add();
    engine->Items()->BeginUpdate();
    for (const char16_t* c : {u"b", u"B", u"a"}) engine->Items()->Add()->SetCaption(c);
    TkListItem* group = engine->Items()->Add();
    group->SetCaption(u"zz");
    group->SetGroupID(0); // sorts by its group's header "m"
    engine->Items()->EndUpdate();
    const auto order = [&] {
        std::u16string s;
        for (int i = 0; i < engine->Items()->Count(); ++i) s += engine->Items()->GetItem(i)->Caption() + u" ";
        return s;
    };
    engine->Sort(0, ssAsc, -1, nullptr, nullptr);
    EXPECT_EQ(order(), u"B a b zz "); // case-sensitive, ordinal; the group row counts as "m"
    engine->Sort(0, ssDesc, 0, nullptr, nullptr);
    EXPECT_EQ(order(), u"zz b a B ");
}

TEST_F(EngineTest, OutDebugLines)
{
    TkListItem* parent = engine->AddChild(-1, -1);
    parent->SetCaption(u"p");
    engine->AddChild(parent, -1)->SetCaption(u"c");
    const auto lines = engine->DebugLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], rtl::String(57, u'='));
    EXPECT_EQ(lines[2].substr(lines[2].find(u']')), u"] 1:  1, 0| == 0, 0;  c,  rect:0,26,0,52(h:26), show:1");
}

} // namespace
