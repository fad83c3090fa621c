/*
 * Lays out, scrolls, feeds and invalidates the rows and columns of a list drawn in its parent's
 * window. Row rectangles are kept in content coordinates; RowToClient and RowAt convert between
 * them and the client area from borders, header height and bar positions. Changed row rectangles
 * only mark the scroll bars as due, and SyncScrollBars recomputes them before a paint or before
 * use. Cell texts pass through one shared FEventParams, and row pictures are cached by row index,
 * so a content change has to drop both through Refresh or InvalidateRows.
 */
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/user/UserConst.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {
// Right and bottom edges are exclusive, so rectangles that only touch have no common part. Each
// empty result is the all-zero rectangle.
TListRect Intersect(const TListRect& a, const TListRect& b)
{
    TListRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Left >= r.Right || r.Top >= r.Bottom) return TListRect{};
    return r;
}
bool IsEmpty(const TListRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }
// An empty operand is skipped. Otherwise an accumulator that starts as 0,0,0,0, as in
// InvalidateRows, would stretch the result to the origin.
TListRect Union(const TListRect& a, const TListRect& b)
{
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}
// (target - origin) / steps, away from zero.
int StepOf(int Target, int Origin, int Steps)
{
    // Rounding away from zero means a nonzero distance never gives a zero step and the given
    // number of steps reaches or passes the target: 10 in 4 steps gives 3, -10 gives -3.
    const int d = Target - Origin;
    if (d == 0) return 0;
    return d > 0 ? (d + Steps - 1) / Steps : -((-d + Steps - 1) / Steps);
}
} // namespace

TQvTreeViewEx::TQvTreeViewEx(rtl::TComponent* AOwner) : TTreeViewBase(AOwner)
{
    vcl::TControlStyle style = ControlStyle();
    style.Include(vcl::csAcceptsControls);
    SetControlStyle(style);
    FAllSkinItem = new TQvTvSkinItem(this);
    FAllSkinHeader = new TQvTvSkinHeader(this);
    FAllSkinGroup = new TQvTvSkinGroup(this);
    FItemHeight = 26;
    // The timer has no owner, so the destructor deletes it by hand.
    FScrollTimer = new TQvTimer(nullptr);
    FScrollTimer->SetEnabled(false);
    FScrollTimer->SetInterval(25);
    FScrollTimer->SetOnTimer(rtl::Bind<&TQvTreeViewEx::SmoothScrollTimer>(this));
    FColumns = new TkListColumns(this);
    FListGroups = new TkListGroups(this);
    FBakItemFont = new TQvFont(this);
    FBakFont = new TQvFont(this);
    FBakFont2 = new TQvFont(this);
    FBorderRect = new TDesignRect;
    // The handler uses both scroll bars, which are created further down, so the border must not
    // change before they exist. The same holds for FBkgOption and the picture FBkgNormal.
    FBorderRect->OnChange = rtl::Bind<&TQvTreeViewEx::BorderRectChanged>(this);
    FBorderRect->OwnerOfHandler = this;
    FBkgOption = new TDesignRect;
    FBkgOption->OnChange = rtl::Bind<&TQvTreeViewEx::BkgOptionChanged>(this);
    FBkgOption->OwnerOfHandler = this;
    FBkgNormal = new TPicture(this);
    FVertScrollbar = new TTvScrollBar(this, true);
    FHorzScrollbar = new TTvScrollBar(this, false);
    const rtl::TNotifyEvent invalidate = rtl::TNotifyEvent::FromCallable([this](rtl::TObject*) { Invalidate(); });
    FVertScrollbar->Bar()->OnChange = invalidate;
    FHorzScrollbar->Bar()->OnChange = invalidate;
    // Each bar gets the due flag and the way to settle it, so that a pending recomputation can be
    // done before its values are used.
    for (TTvScrollBar* bar : {FVertScrollbar, FHorzScrollbar}) bar->SetBeforeUse(&FScrollBarsDue, [this] { SyncScrollBars(); });
    FFrameColor = vcl::clNone;
    FGetSubItemIndex_AllowDisabled = true;
    // Passes the row engine's check events on to the published ones with this control as Sender.
    // The published event is tested at each call, so it can be assigned later.
    FOnSubItemChecking = [this](TkListRowEngine*, TkListItem* Item, int Column, TOnEventParams& Params) {
        if (OnSubItemChecking) OnSubItemChecking(this, Item, Column, Params);
    };
    FOnSubItemChecked = [this](TkListRowEngine*, TkListItem* Item, int Column, TOnEventParams& Params) {
        if (OnSubItemChecked) OnSubItemChecked(this, Item, Column, Params);
    };
    // Kept as a function object, which SmoothScrollTimer tests before it calls it.
    CursorClientPos = [this] {
        win::POINT p{};
        win::GetCursorPos(&p);
        return ScreenToClient(p);
    };
}

TQvTreeViewEx::~TQvTreeViewEx()
{
    // Cleared first, so that touching a bar during the teardown does not start a recomputation
    // over half-deleted parts.
    FScrollBarsDue = false;
    ClearRowImageCache();
    if (FGrayButton) FGrayButton->Free();
    // Stopped before it is deleted, since its handler uses the scroll bars and rows that go next.
    FScrollTimer->SetEnabled(false);
    delete FScrollTimer;
    FScrollTimer = nullptr;
    FAllUpdateCount = 1; // nothing is re-laid any more
    FAllList.Clear(false);
    delete FItems;
    FItems = nullptr;
    delete FBakItemFont;
    delete FBakFont;
    delete FBakFont2;
    delete FListGroups;
    delete FColumns;
    delete FBkgOption;
    delete FBkgNormal;
    delete FBorderRect;
    delete FVertScrollbar;
    delete FHorzScrollbar;
    delete FAllSkinItem;
    delete FAllSkinHeader;
    delete FAllSkinGroup;
    // Notification and SetBounds take a null FColumns to mean that there are no parts to work on,
    // so the inherited destructors must find it null.
    FListGroups = nullptr;
    FColumns = nullptr;
}

void TQvTreeViewEx::DescribeClass(rtl::TClassBuilder<TQvTreeViewEx>& c)
{
    using C = TQvTreeViewEx;
    c.Property(u"BkgOption", &C::BkgOption, &C::SetBkgOption);
    c.Property(u"BkgNormal", &C::BkgNormal, &C::SetBkgNormal);
    c.Property(u"FrameColor", &C::FrameColor, &C::SetFrameColor).TypeName(u"TColor").Default(vcl::clNone);
    c.Property(u"AllSkinHeader", &C::AllSkinHeader);
    c.Property(u"AllSkinItem", &C::AllSkinItem);
    c.Property(u"AllSkinGroup", &C::AllSkinGroup);
    c.Property(u"CheckBoxes", &C::CheckBoxes, &C::SetCheckBoxes).Default(false);
    c.Property(u"HorzScrollbar", [](C& e) { return e.FHorzScrollbar ? e.FHorzScrollbar->SyncedBar() : nullptr; });
    c.Property(u"VertScrollbar", [](C& e) { return e.FVertScrollbar ? e.FVertScrollbar->SyncedBar() : nullptr; });
    c.Property(u"BorderRect", &C::BorderRect, &C::SetBorderRect);
    c.Property(u"ItemHeight", &C::ItemHeight, &C::SetItemHeight).Default(26).Stored(false);
    // Only a collection with entries is written to the form. The columns, groups and items are
    // tested alike.
    c.Property(u"Columns", &C::Columns, &C::SetColumns).Stored([](C& e) { return e.FColumns->Count() > 0; });
    c.Property(u"Groups", &C::Groups, &C::SetGroups).Stored([](C& e) { return e.FListGroups->Count() > 0; });
    c.Property(u"Items", &C::Items, &C::SetItems).Stored([](C& e) { return e.FItems->Count() > 0; });
    c.Event(u"OnColumnResizeEnd", &C::OnColumnResizeEnd);
    c.Event(u"OnColumnCheckBoxClick", &C::OnColumnCheckBoxClick);
    c.Event(u"OnButtonClick", &C::OnButtonClick);
    c.Event(u"OnLabelClick", &C::OnLabelClick);
    c.Event(u"OnIconLabelClick", &C::OnIconLabelClick);
    c.Event(u"OnLabelIconClick", &C::OnLabelIconClick);
    c.Event(u"OnStarCaptionClick", &C::OnStarCaptionClick);
    c.Event(u"OnItemCheckBoxClick", &C::OnItemCheckBoxClick);
    c.Event(u"OnItemCheckBoxClickEnd", &C::OnItemCheckBoxClickEnd);
    c.Event(u"OnSubItemChecking", &C::OnSubItemChecking);
    c.Event(u"OnSubItemChecked", &C::OnSubItemChecked);
    c.Event(u"OnGetHintTip", &C::OnGetHintTip);
    c.Event(u"OnGetData", &C::OnGetData);
    c.Event(u"OnColumnClick", &C::OnColumnClick);
    c.Event(u"OnColumnMouseMove", &C::OnColumnMouseMove);
    c.Event(u"OnColumnMouseLeave", &C::OnColumnMouseLeave);
    c.Event(u"OnColumnMouseEnter", &C::OnColumnMouseEnter);
    c.Event(u"OnColumnDraw", &C::OnColumnDraw);
    c.Event(u"OnCompare", &C::OnCompare);
    c.Event(u"OnCustomDraw", &C::OnCustomDraw);
    c.Event(u"OnAdvancedCustomDraw", &C::OnAdvancedCustomDraw);
    c.Event(u"OnCustomDrawItem", &C::OnCustomDrawItem);
    c.Event(u"OnAdvancedCustomDrawItem", &C::OnAdvancedCustomDrawItem);
    c.Event(u"OnCustomDrawSubItem", &C::OnCustomDrawSubItem);
    c.Event(u"OnAdvancedCustomDrawSubItem", &C::OnAdvancedCustomDrawSubItem);
}

// --- Properties -----------------------------------------------------------------------------------

void TQvTreeViewEx::SetItems(TkListItems* Value) { FItems->Assign(Value); }
// The contents are copied into the engine's own collection and the object stays the same. The host
// holds its address, so it must not be swapped for another. Groups and items follow the same rule.
void TQvTreeViewEx::SetColumns(TkListColumns* Value) { FColumns->Assign(Value); }
void TQvTreeViewEx::SetGroups(TkListGroups* Value) { FListGroups->Assign(Value); }

bool TQvTreeViewEx::IsLoading() const
{
    return ComponentState().Contains(rtl::csLoading) || ComponentState().Contains(rtl::csReading);
}

// The view paints and invalidates through its parent's window, so this is the test for whether
// there is a window to work with.
bool TQvTreeViewEx::ParentHandleAllocated() const { return Parent() && Parent()->HandleAllocated(); }

bool TQvTreeViewEx::ParentShowing() const { return Parent() && Parent()->Showing(); }

void TQvTreeViewEx::SetFrameColor(vcl::TColor Value)
{
    if (FFrameColor == Value) return;
    FFrameColor = Value;
    if (!IsLoading()) Invalidate();
}

void TQvTreeViewEx::SetCheckBoxes(bool Value)
{
    if (FCheckBoxes == Value) return;
    FCheckBoxes = Value;
    Refresh();
}

void TQvTreeViewEx::SetItemHeight(int Value)
{
    if (FItemHeight == Value) return;
    const int old = FItemHeight;
    FItemHeight = Value;
    if (IsLoading()) return;
    FItems->BeginUpdate();
    try {
        for (int i = 0; i < FAllList.Count(); ++i) {
            TkListItem* row = FAllList.GetAItem(i);
            // Only rows still at the old default follow the new one. Going from 26 to 30, a row of
            // 26 becomes 30 and a row of 40 stays. The flag is cleared after SetHeight, which
            // marks the height as a default and not one of the row's own.
            if (row->Height() == old) {
                row->SetHeight(Value);
                row->FStoredHeight = false;
            }
        }
    } catch (...) {
        FItems->EndUpdate();
        throw;
    }
    FItems->EndUpdate();
}

// --- Rows -------------------------------------------------------------------------------------------

TkListItem* TQvTreeViewEx::AddChild(int ParentAbsIndex, int NewIndex)
{
    // An index outside the list means the top level.
    if (ParentAbsIndex < 0 || ParentAbsIndex >= FAllList.Count()) {
        // Position 0 is an insert even into an empty list; a negative position or one past the end
        // appends. With three rows, -1 and 5 append and 1 inserts before the second row.
        if (NewIndex < 0 || (NewIndex >= FItems->Count() && NewIndex != 0)) return FItems->Add();
        return FItems->Insert(NewIndex);
    }
    TkListItems* childs = FAllList.GetAItem(ParentAbsIndex)->Childs();
    // The parent's absolute index is lent to the child collection for this one call. The guard
    // takes it back even on an exception, because a later insert above the parent would make it
    // stale.
    childs->FCacheParentAbsIndex = ParentAbsIndex;
    struct Reset {
        TkListItems* c;
        ~Reset() { c->FCacheParentAbsIndex = -1; }
    } reset{childs};
    if ((NewIndex >= 0 && NewIndex < childs->Count()) || NewIndex == 0) return childs->Insert(NewIndex);
    return childs->Add();
}

TkListItem* TQvTreeViewEx::AddChild(TkListItem* Parent, int NewIndex)
{
    // A missing parent, or one that belongs to no collection, puts the row on the top level.
    if (!Parent || !Parent->Owner()) return AddChild(-1, NewIndex);
    return AddChild(Parent->GetAbsIndex(), NewIndex);
}

TkListItem* TQvTreeViewEx::AddSibling(int SiblingAbsIndex, int NewIndex)
{
    if (SiblingAbsIndex < 0 || SiblingAbsIndex >= FAllList.Count()) return AddChild(-1, NewIndex);
    TkListItem* sibling = FAllList.GetAItem(SiblingAbsIndex);
    if (!sibling->Owner()) return nullptr;
    // Inserting at the sibling's own index places the new row directly in front of it.
    return sibling->Owner()->Insert(sibling->GetIndex());
}

void TQvTreeViewEx::Clear()
{
    FItems->BeginUpdate();
    try {
        // Runs from the end so that the rows still to be visited keep their indices. The inner
        // test covers a Delete that takes more than one row out of the list.
        for (int i = FAllList.Count() - 1; i >= 0; --i) {
            if (i >= FAllList.Count()) continue;
            FAllList.GetAItem(i)->Delete();
        }
    } catch (...) {
        FItems->EndUpdate();
        throw;
    }
    FItems->EndUpdate();
}

TkListGroup* TQvTreeViewEx::GetItemGroup(const TkListItem* Item) const
{
    // GroupID is an index into the group collection, and any value outside it means the row has no
    // group. Callers have to expect null.
    if (!Item || Item->GroupID() < 0 || Item->GroupID() >= FListGroups->Count()) return nullptr;
    return FListGroups->GetItem(Item->GroupID());
}

// A row with a group is compared by the group's header whatever the column, other rows by their
// cell text. A negative column counts as the first. This is a comparison of text, so ascending
// order puts "10" before "9".
int TQvTreeViewEx::DefaultCompare(TkListItem* Item1, TkListItem* Item2, TListSortState SortState, int ColumnIndex) const
{
    const int column = ColumnIndex < 0 ? 0 : ColumnIndex;
    const auto text = [this, column](TkListItem* row) {
        if (TkListGroup* group = GetItemGroup(row)) return group->Header();
        return row->GetText(column);
    };
    const int c = text(Item1).compare(text(Item2));
    // Brought down to -1, 0 or 1 before the sign is turned for descending order.
    const int r = c < 0 ? -1 : c > 0 ? 1 : 0;
    return SortState == ssDesc ? -r : r;
}

void TQvTreeViewEx::Sort(int SortTreeLevel, TListSortState SortState, int ColumnIndex, const TOnTreeListViewExCompareEvent& CompareEvent,
                         void* Data)
{
    // The order of choice is the event of this call, then OnCompare, then DefaultCompare. The
    // handler is copied into the lambda, so assigning OnCompare while sorting does not change the
    // running sort.
    const TOnTreeListViewExCompareEvent handler = CompareEvent ? CompareEvent : OnCompare;
    TkListRowEngine::TCompareEvent compare = [this, handler](TkListRowEngine*, TkListItem* A, TkListItem* B, TListSortState State,
                                                               int Level, int Column, void* D, int& Result) {
        if (handler)
            handler(this, A, B, State, Level, Column, D, Result);
        else
            Result = DefaultCompare(A, B, State, Column);
    };
    // The sort runs inside one update, and the catch closes that update before rethrowing;
    // otherwise the rows would stay locked against being laid out.
    FItems->BeginUpdate();
    try {
        TkListRowEngine::Sort(SortTreeLevel, SortState, ColumnIndex, compare, Data);
    } catch (...) {
        FItems->EndUpdate();
        throw;
    }
    FItems->EndUpdate();
}

std::vector<rtl::String> TQvTreeViewEx::DebugLines() const
{
    std::vector<rtl::String> lines;
    lines.push_back(rtl::String(57, u'='));
    for (int i = 0; i < FAllList.Count(); ++i) {
        TkListItem* row = const_cast<TkListItemList&>(FAllList).GetAItem(i);
        const TListRect r = row->BoundsRect();
        // The position in the list is printed next to the indices stored in the row, so a stale
        // index shows up as a difference. The run of '=' is the level plus one: level 2 prints
        // three.
        lines.push_back(rtl::Format(u"[Create:%d] %d:  %d, %d| %s %d, %d;  %s,  rect:%d,%d,%d,%d(h:%d), show:%d",
                                    {row->GlobalCreateOrder(), i, row->FAbsIndex, row->FAbsIndex2,
                                     rtl::String(size_t(std::max(row->Level(), 0) + 1), u'='), row->FIndex, row->FIndex2,
                                     row->Caption(), r.Left, r.Top, r.Right, r.Bottom, row->Height(), int(row->Visible())}));
    }
    return lines;
}

void TQvTreeViewEx::OutDebug()
{
    for (const rtl::String& line : DebugLines()) rtl::OutputDebugString(line);
}

void TQvTreeViewEx::GroupExpandChanged(TkListItem* Item, bool Expanded)
{
    TkListGroup* group = GetItemGroup(Item);
    if (!group) return;
    // The state is set before the event, so a handler sees the group already folded or unfolded.
    // The handler's Result is not read afterwards, so it cannot refuse the change.
    group->SetGroupExpand(Expanded);
    if (!group->OnGroupFoldExpanded) return;
    FEventParams.Group = group;
    FEventParams.Result = true;
    // FEventParams is shared by the events of this view, so the group pointer is taken out again
    // even if the handler throws.
    struct Reset {
        TOnEventParams& p;
        ~Reset() { p.Group = nullptr; }
    } reset{FEventParams};
    group->OnGroupFoldExpanded(this, Item, 0, FEventParams);
}

bool TQvTreeViewEx::GroupAutoHide(const TkListItem* Item) const
{
    TkListGroup* group = GetItemGroup(Item);
    return group && group->AutoHideGroup();
}

int TQvTreeViewEx::GroupRowHeight() const { return FAllSkinGroup->EffectiveGroupHeight(FAllSkinGroup->GroupHeight()); }

bool TQvTreeViewEx::AlwaysShowTopGroup() const { return FAllSkinGroup->AlwaysShowTopGroup(); }

int TQvTreeViewEx::VirtualColumnCount() const { return FAllSkinHeader->VirtualColumnCount(); }

int TQvTreeViewEx::ColumnCount() const
{
    // A virtual count of 0 or more replaces the number of real columns, as long as there is one to
    // act as the pattern. A negative count means the real columns are used.
    const int virtualCount = VirtualColumnCount();
    if (virtualCount >= 0 && FColumns->Count() > 0) return virtualCount;
    return FColumns->Count();
}

int TQvTreeViewEx::ColumnWidth(int Index) const
{
    if (FColumns->Count() == 0 || Index < 0) return 0;
    // With virtual columns each one is as wide as column 0, so no upper bound is tested: with a
    // pattern 80 wide, column 500 is 80 wide too.
    if (VirtualColumnCount() >= 0) return FColumns->GetItem(0)->Width();
    return Index < FColumns->Count() ? FColumns->GetItem(Index)->Width() : 0;
}

TListColumnType TQvTreeViewEx::ColumnDefaultType(int Index) const
{
    if (FColumns->Count() == 0 || Index < 0) return ltNone;
    // As with the width, column 0 gives the type for all virtual columns.
    if (VirtualColumnCount() >= 0) return FColumns->GetItem(0)->ColumnType();
    return Index < FColumns->Count() ? FColumns->GetItem(Index)->ColumnType() : ltNone;
}

int TQvTreeViewEx::HeaderWidth() const
{
    const int virtualCount = VirtualColumnCount();
    // In 64 bits: a column widened after the virtual count was set must not overflow the sum.
    if (virtualCount >= 0)
        return FColumns->Count() > 0 ? int(std::min<int64_t>(int64_t(virtualCount) * FColumns->GetItem(0)->Width(), INT_MAX)) : 0;
    int width = 0;
    for (int i = 0; i < FColumns->Count(); ++i) width += FColumns->GetItem(i)->Width();
    return width;
}

int TQvTreeViewEx::RowsWidth() const
{
    const TListRect r = GetRowsRect(false);
    return std::max(r.Right - r.Left, 0);
}

// --- Geometry ---------------------------------------------------------------------------------------

TListRect TQvTreeViewEx::ClientListRect() const { return TListRect{0, 0, Width(), Height()}; }

int TQvTreeViewEx::HeaderHeight() const { return FAllSkinHeader->HeaderHeight(); }

// The area below the header and inside the border. With WithVertBar the strip under the vertical
// bar is included; without it that strip is cut off, unless the bar lies inside the rows. In a
// width of 300 with border 1 and a bar of 12, the right edge is 299 or 287.
TListRect TQvTreeViewEx::GetRowsRect(bool WithVertBar) const
{
    TListRect r{FBorderRect->Left(), FBorderRect->Top() + HeaderHeight(), Width() - FBorderRect->Right(),
                Height() - FBorderRect->Bottom()};
    if (!WithVertBar && !FAllSkinHeader->ScrollbarInnerMode() && FVertScrollbar->Visible()) r.Right -= FVertScrollbar->Width();
    return r;
}

TListRect TQvTreeViewEx::GetHeaderRect(bool FillWidth, bool WithVertBar, bool FullClientWidth) const
{
    // The header scrolls sideways with the rows: with border 1, position 50 and 600 of columns it
    // runs from -49 to 551.
    const int left = FBorderRect->Left() - FHorzScrollbar->Position();
    TListRect r{left, FBorderRect->Top(), left + HeaderWidth(), FBorderRect->Top() + HeaderHeight()};
    if (FillWidth) {
        int right = Width() - FBorderRect->Right();
        // Here a true WithVertBar takes the bar's width off the right edge, the reverse of the
        // flag in GetRowsRect.
        if (!FAllSkinHeader->ScrollbarInnerMode() && FVertScrollbar->Visible() && WithVertBar) right -= FVertScrollbar->Width();
        if (FullClientWidth) {
            r.Left = FBorderRect->Left();
            r.Right = right;
        } else {
            // The header is only ever widened to the edge, since columns may reach beyond the
            // view.
            r.Right = std::max(r.Right, right);
        }
    }
    return r;
}

// The sum runs in 64 bits and the left edge is held to half the int range, so many virtual columns
// cannot overflow it. With columns of 100 and 150, border 1 and position 20, column 1 lies from 81
// to 231. A negative index gives an empty rectangle.
TListRect TQvTreeViewEx::GetColumnRect(int ColIndex) const
{
    int64_t left = FBorderRect->Left() - FHorzScrollbar->Position();
    if (VirtualColumnCount() >= 0)
        left += int64_t(ColumnWidth(0)) * std::max(ColIndex, 0);
    else
        for (int i = 0; i < ColIndex; ++i) left += ColumnWidth(i);
    const int l = int(std::clamp<int64_t>(left, INT_MIN / 2, INT_MAX / 2));
    return TListRect{l, FBorderRect->Top(), l + ColumnWidth(ColIndex), FBorderRect->Top() + HeaderHeight()};
}

// Turns content coordinates into client ones. With border 1, header 30 and the list scrolled by
// 52, a row at 104 appears at 83.
TListRect TQvTreeViewEx::RowToClient(const TListRect& Rect) const
{
    const int dx = FBorderRect->Left() - FHorzScrollbar->Position();
    const int dy = FBorderRect->Top() + HeaderHeight() - FVertScrollbar->Position();
    return TListRect{Rect.Left + dx, Rect.Top + dy, Rect.Right + dx, Rect.Bottom + dy};
}

TkListItem* TQvTreeViewEx::RowAt(int Y, bool OverRow, int* AbsIndex) const
{
    auto& list = const_cast<TkListItemList&>(FAllList);
    const int count = list.Count();
    if (AbsIndex) *AbsIndex = -1;
    if (count == 0) return nullptr;
    // The inverse of the vertical shift in RowToClient: y is now a content position like those in
    // FRect.
    const int y = Y - (FBorderRect->Top() + HeaderHeight() - FVertScrollbar->Position());
    int index = -1;
    if (y < 0) {
        // With OverRow a point above or below the rows takes the first or last row; without it
        // such a point yields null and index -1.
        if (OverRow) index = 0;
    } else if (y >= list.GetAItem(count - 1)->FRect.Bottom) {
        if (OverRow) index = count - 1;
    } else {
        // the first row whose bottom lies below y (invisible rows have no height); rows of the
        // default height are found at the first probe
        int lo = 0, hi = count - 1;
        // With the default height of 26, y = 1000 probes row 38. The lower limit of 1 avoids a
        // division by zero.
        const int guess = std::min(y / std::max(FItemHeight, 1), count - 1);
        const TkListItem* probe = list.GetAItem(guess);
        if (probe->FRect.Top <= y && y < probe->FRect.Bottom) {
            lo = hi = guess;
        } else if (probe->FRect.Bottom <= y) {
            lo = guess + 1;
        } else {
            // The probe lies below y here, so its bottom does as well and it stays a candidate.
            hi = guess;
        }
        // The row sought always lies within lo..hi, because y is above the last row's bottom. This
        // relies on the rows' bottoms never decreasing along the list.
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (list.GetAItem(mid)->FRect.Bottom <= y)
                lo = mid + 1;
            else
                hi = mid;
        }
        index = lo;
    }
    if (index < 0) return nullptr;
    if (AbsIndex) *AbsIndex = index;
    return list.GetAItem(index);
}

// Asking with OverRow means both methods return a row whenever the list has one: if the rows end
// above the lower edge, the last visible item is the last row. Only an empty list gives null and
// -1.
TkListItem* TQvTreeViewEx::FirstVisibleItem(int* ItemAbsIndex) { return RowAt(GetRowsRect(false).Top, true, ItemAbsIndex); }

TkListItem* TQvTreeViewEx::LastVisibleItem(int* ItemAbsIndex) { return RowAt(GetRowsRect(false).Bottom, true, ItemAbsIndex); }

// --- Scroll ranges ----------------------------------------------------------------------------------

void TQvTreeViewEx::RowRectsUpdated()
{
    // Only a mark is set, so a long run of row changes costs one recomputation. During loading
    // nothing is marked.
    if (!IsLoading()) FScrollBarsDue = true;
}

void TQvTreeViewEx::SyncScrollBars()
{
    // FScrollBarsHeld is set while InvalidateRows runs, which must work from start to end with
    // unchanged bar positions. The due flag stays set, so the work is done later.
    if (!FScrollBarsDue || FScrollBarsHeld) return;
    // Cleared before anything else, because the code below uses the bars, and with the flag still
    // set that use could lead back into this method.
    FScrollBarsDue = false;
    const bool h = FHorzScrollbar->Visible(), v = FVertScrollbar->Visible();
    UpdateScrollBars();
    // rows invalidated meanwhile were placed against the bars as they stood
    if (h != FHorzScrollbar->Visible() || v != FVertScrollbar->Visible()) Invalidate();
}

void TQvTreeViewEx::UpdateScrollBars()
{
    const int count = FAllList.Count();
    const int contentHeight = count > 0 ? FAllList.GetAItem(count - 1)->FRect.Bottom : 0;
    const TListRect header = GetHeaderRect(false, false, false);
    // The bars count range + 1 pixels; a content wider than any screen needs is cut to what stays exact.
    const int contentWidth = std::min(header.Right - header.Left, INT_MAX / 2);
    const TListRect rows = GetRowsRect(true);
    // The page gets the same extra pixel as the range. Content of 300 in a view of 300 compares
    // 301 with 301 and needs no bar.
    int hPage = rows.Right - rows.Left + 1;
    int vPage = rows.Bottom - rows.Top + 1;
    TTvScrollBar& h = *FHorzScrollbar;
    TTvScrollBar& v = *FVertScrollbar;
    h.SetShown(FAllSkinHeader->BoolValue(3001));
    v.SetShown(FAllSkinHeader->BoolValue(3002));
    // Each bar takes room from the other, so the horizontal one is tried with the full width first
    // and its thickness, if it shows, comes off the vertical page.
    h.SetParams(0, contentWidth, hPage, h.Position());
    if (h.Visible()) vPage -= h.Thickness();
    v.SetParams(0, contentHeight, vPage, v.Position());
    // A vertical bar beside the rows narrows them, which may bring up the horizontal bar after
    // all. Take a view of 300 by 200, bars of 12 and content of 295 by 250: the horizontal bar is
    // not needed at 300, the vertical one is, and in the remaining 288 the horizontal one is
    // needed too, so the vertical page shrinks in a second pass.
    if (!FAllSkinHeader->ScrollbarInnerMode() && v.Visible()) {
        hPage -= v.Thickness();
        const bool wasVisible = h.Visible();
        h.SetParams(0, contentWidth, hPage, h.Position());
        if (!wasVisible && h.Visible()) {
            vPage -= h.Thickness();
            v.SetParams(0, contentHeight, vPage, v.Position());
        }
    }
    // The vertical bar ends above the horizontal one. The margins have to be final before
    // PlaceScrollBars reads them.
    v.Margins.bottom = FBorderRect->Bottom() + (h.Visible() ? h.Thickness() : 0);
    PlaceScrollBars();
    for (TTvScrollBar* bar : {&h, &v}) {
        // A large step keeps a tenth of the page in sight: a page of 289 gives 260, and a small
        // step of 26.
        const int large = std::max(bar->PageSize() * 9 / 10, 1);
        bar->SetLargeChange(large);
        bar->SetSmallChange(large / 10);
    }
}

// Margins are distances from the view's edges, and a bar's thickness is measured inwards from its
// outer edge. With height 200, bottom margin 1 and thickness 12, the horizontal bar lies from 187
// to 199.
void TQvTreeViewEx::PlaceScrollBars()
{
    TTvScrollBar& h = *FHorzScrollbar;
    TTvScrollBar& v = *FVertScrollbar;
    const int bottom = Height() - h.Margins.bottom;
    h.SetBoundsRect(win::RECT{h.Margins.left, bottom - h.Thickness(), Width() - h.Margins.right, bottom});
    const int right = Width() - v.Margins.right;
    v.SetBoundsRect(win::RECT{right - v.Thickness(), v.Margins.top, right, Height() - v.Margins.bottom});
}

void TQvTreeViewEx::BorderRectChanged(rtl::TObject*)
{
    TTvScrollBar& h = *FHorzScrollbar;
    TTvScrollBar& v = *FVertScrollbar;
    // The vertical bar starts below the header unless the skin lets it run past the header.
    v.Margins.top = FBorderRect->Top() + (FAllSkinHeader->VertScrollBarCross() ? 0 : HeaderHeight());
    v.Margins.bottom = h.Visible() ? 0 : FBorderRect->Bottom();
    v.Margins.right = FBorderRect->Right();
    h.Margins.bottom = FBorderRect->Bottom();
    h.Margins.left = FBorderRect->Left();
    h.Margins.right = FBorderRect->Right();
    // The margins are set even while loading; laying out the rows waits, since Loaded raises a
    // column change at the end.
    if (IsLoading()) return;
    ItemsChanged();
    Refresh();
    Invalidate();
}

void TQvTreeViewEx::BkgOptionChanged(rtl::TObject*)
{
    // An empty option is filled from the background picture: one of 90 by 30 gives 30 and 10 as
    // the first two values.
    if (FBkgOption->ChangeEmpty() || FBkgOption->Empty())
        FBkgOption->SetValue(FBkgNormal->Width() / 3, FBkgNormal->Height() / 3, -1000, -1000);
    if (!IsLoading()) Invalidate();
}

void TQvTreeViewEx::AutoSizeColumns()
{
    if (FColumns->Count() == 0) return;
    const TListRect rows = GetRowsRect(true);
    // The width left over for the auto-sized columns: fixed columns are subtracted in the loop
    // below.
    int free = rows.Right - rows.Left;
    std::vector<TkListColumn*> sharing;
    for (int i = 0; i < FColumns->Count(); ++i) {
        TkListColumn* column = FColumns->GetItem(i);
        if (column->AutoSize())
            sharing.push_back(column);
        else
            free -= column->Width();
    }
    if (sharing.empty()) return;
    FColumns->BeginUpdate();
    try {
        bool dropped = true;
        // With 401 free and two columns the first gets 201, the second 200. If the second accepts
        // only 150, it leaves the sharing, 251 remain, and the next pass gives them to the first.
        // Each repeated pass has at least one column fewer, so the loop ends.
        while (!sharing.empty() && dropped) {
            dropped = false;
            const int count = int(sharing.size());
            const int share = free / count, rest = free % count;
            std::vector<TkListColumn*> keep;
            int taken = 0;
            for (int i = 0; i < count; ++i) {
                const int want = share + (i == 0 ? rest : 0);
                sharing[size_t(i)]->SetWidth(want);
                // A column may settle on another width than the one asked for. What it took is
                // then fixed, and the others share the rest anew.
                if (sharing[size_t(i)]->Width() != want) {
                    dropped = true;
                    taken += sharing[size_t(i)]->Width();
                } else {
                    keep.push_back(sharing[size_t(i)]);
                }
            }
            if (dropped) {
                free -= taken;
                sharing = keep;
            }
        }
    } catch (...) {
        FColumns->EndUpdate();
        throw;
    }
    FColumns->EndUpdate();
}

// --- Scrolling --------------------------------------------------------------------------------------

bool TQvTreeViewEx::Scroll(int X, int Y, bool SmoothAnim, bool AbsX, bool AbsY)
{
    // Without a window in the parent nothing is scrolled, and the answer is false as for a view
    // that did not move.
    if (!ParentHandleAllocated()) return false;
    TTvScrollBar& h = *FHorzScrollbar;
    TTvScrollBar& v = *FVertScrollbar;
    if (!AbsX) X += h.Position();
    if (!AbsY) Y += v.Position();
    const int ox = h.Position(), oy = v.Position();
    const bool smooth = SmoothAnim && FAllSkinHeader->SmoothScrollStep() != 0 && FAllSkinHeader->SmoothScrollTime() != 0;
    if (!smooth) {
        h.SetPosition(X);
        v.SetPosition(Y);
        return h.Position() != ox || v.Position() != oy;
    }
    // The bars limit a position to their range. Setting the target, reading it back and restoring
    // the old position yields the target that can really be reached.
    h.SetPos(X, true);
    v.SetPos(Y, true);
    const int tx = h.Position(), ty = v.Position();
    h.SetPos(ox, true);
    v.SetPos(oy, true);
    // The skin's step value is a number of steps per second: 40 makes 25 ms a step, and a scroll
    // time of 200 ms then gives 8 steps. A step value above 1000 makes 0 ms, for which one step is
    // used.
    const int perStep = 1000 / FAllSkinHeader->SmoothScrollStep();
    int steps = perStep > 0 ? int(FAllSkinHeader->SmoothScrollTime() / unsigned(perStep)) : 1;
    if (steps == 0) steps = 1;
    bool starts = false;
    const auto axis = [&](int& org, int& inc, int& target, int present, int newTarget) {
        const bool animating = inc != 0;
        // A further turn in the same direction keeps the origin, so the step grows: from 0 to 78
        // in 8 steps moves 10 at a time, and extending the target to 156 makes it 20. The origin
        // is set anew at rest or when the target jumps to its other side.
        if (!animating || (org < target && newTarget < org) || (target < org && org < newTarget)) org = present;
        inc = StepOf(newTarget, org, steps);
        target = newTarget;
        if (!animating && inc != 0) starts = true;
    };
    axis(SmoothScrollTo_OrgX, SmoothScrollTo_IncX, SmoothScrollTo_X, ox, tx);
    axis(SmoothScrollTo_OrgY, SmoothScrollTo_IncY, SmoothScrollTo_Y, oy, ty);
    // Zero restarts the time limit, which then counts from the next timer tick.
    SmoothScrollTo_Tk = 0;
    if (starts) {
        FScrollTimer->SetEnabled(true);
        FSmoothScrolling = true;
    }
    // Compares the targets, since an animated scroll has not moved the bars yet.
    return tx != ox || ty != oy;
}

// Tells whether a long scroll has fallen so far back that it should jump. Distances under two
// pages never count. With a page of 200 and a way from 0 to 1000, position 600 is 60 percent and
// behind, position 700 is not.
bool TQvTreeViewEx::IsScrollBehind(const TTvScrollBar* Bar, int Org, int Target) const
{
    const int64_t distance = std::abs(int64_t(Target) - Org);
    if (distance == 0 || distance < 2 * int64_t(Bar->PageSize())) return false;
    const int64_t done = std::abs(int64_t(Bar->Position()) - Org) * 100 / distance;
    return done < 70;
}

void TQvTreeViewEx::SmoothScrollTimer(rtl::TObject*)
{
    TTvScrollBar& h = *FHorzScrollbar;
    TTvScrollBar& v = *FVertScrollbar;
    const uint32_t now = rtl::GetTickCount();
    // unsigned differences stay right across the wrap of the tick count
    if (SmoothScrollTo_Tk != 0 && uint32_t(now - SmoothScrollTo_Tk) > FAllSkinHeader->SmoothScrollTime()) {
        const bool behind = (SmoothScrollTo_IncX != 0 && IsScrollBehind(&h, SmoothScrollTo_OrgX, SmoothScrollTo_X)) ||
                            (SmoothScrollTo_IncY != 0 && IsScrollBehind(&v, SmoothScrollTo_OrgY, SmoothScrollTo_Y));
        // Past its time limit a scroll that lags jumps to the target on each moving axis. One that
        // is nearly there goes on stepping.
        if (behind) {
            if (SmoothScrollTo_IncX != 0) h.SetPos(SmoothScrollTo_X, true);
            if (SmoothScrollTo_IncY != 0) v.SetPos(SmoothScrollTo_Y, true);
            SmoothScrollTo_IncX = SmoothScrollTo_IncY = 0;
            h.Refresh();
            v.Refresh();
            Invalidate();
        }
    }
    bool moved = false;
    const auto step = [&moved](TTvScrollBar& bar, int& inc, int target) {
        if (inc == 0) return;
        const int old = bar.Position();
        if (old != target) {
            bar.SetPos(old + inc, true);
            const int now = bar.Position();
            // Stops when the target is reached or passed, or when the bar no longer moves because
            // its range has shrunk. From 70 with step 10 and target 78, 80 is cut back to 78 and
            // the step becomes 0.
            if ((inc > 0 ? now >= target : now <= target) || now == old) {
                bar.SetPos(target, true);
                inc = 0;
            }
            bar.Refresh();
            moved = moved || bar.Position() != old;
        } else {
            inc = 0;
        }
    };
    step(h, SmoothScrollTo_IncX, SmoothScrollTo_X);
    step(v, SmoothScrollTo_IncY, SmoothScrollTo_Y);
    if (moved) Invalidate();
    // Zero stands for no start time yet, so a tick count of 0 is stored as 1.
    if (SmoothScrollTo_Tk == 0) SmoothScrollTo_Tk = now + 1;
    if (SmoothScrollTo_IncX == 0 && SmoothScrollTo_IncY == 0) {
        FScrollTimer->SetEnabled(false);
        SmoothScrollTo_Tk = 0;
        // The flag falls before MouseMove is called, which therefore finds the scrolling finished.
        FSmoothScrolling = false;
        if (CursorClientPos) {
            // The rows have moved beneath a cursor that may be resting, so a mouse move at its
            // place is replayed to find the row now under it.
            const win::POINT p = CursorClientPos();
            vcl::TShiftState shift;
            shift.Include(vcl::ssMiddle);
            shift.Include(vcl::ssDouble);
            MouseMove(shift, p.x, p.y);
        }
        if (FLastTopMostItem) InvalidateClientRect(FLastTopMostItemRect);
        if (FLastBottomMostItem) InvalidateClientRect(FLastBottomMostItemRect);
    }
}

bool TQvTreeViewEx::WheelScroll(bool Down, bool MouseOverHorzBar)
{
    // One wheel step is three rows of the default height, 78 pixels at 26. Over the horizontal
    // bar, or without a vertical one, it is three small sideways steps. False means that neither
    // bar could take it.
    const int d = Down ? 1 : -1;
    if (FVertScrollbar->Visible() && !MouseOverHorzBar) return Scroll(0, 3 * FItemHeight * d, true, false, false);
    if (FHorzScrollbar->Visible()) return Scroll(3 * FHorzScrollbar->SmallChange() * d, 0, true, false, false);
    return false;
}

// --- Data -------------------------------------------------------------------------------------------

void TQvTreeViewEx::ForgetData(const TkListItem* Item)
{
    // Null forgets whatever is cached; a given row is forgotten only if it is the cached one.
    if (!Item || Item == FLastGetDataItem) {
        FLastGetDataItem = nullptr;
        FLastGetDataItemCol = -1;
    }
}

void TQvTreeViewEx::DoGetData(TkListItem* Item, TListRect* Rect, int ColumnIndex)
{
    if (!Item) return;
    // An all-columns request is served from the cache only after an all-columns fetch of the row,
    // so no cell shows texts fetched for another column.
    // a row being painted: the hot child's hover goes to the hot row only
    const bool painting = Rect != nullptr && FAllSkinItem->ItemControl() != nullptr;
    // Done before the cache test, so the hover is handed over even when the texts need no new
    // fetch.
    if (painting) HoverHandOver(Item, ColumnIndex);
    // The cache holds a single row and column request. Whoever changes a row's contents has to
    // call ForgetData, or the old texts are used again.
    if (Item == FLastGetDataItem && ColumnIndex == FLastGetDataItemCol) return;
    FLastGetDataItem = Item;
    FLastGetDataItemCol = ColumnIndex;
    // At least one slot, so a list without columns can still put its caption into slot 0.
    const int columns = std::max(ColumnCount(), 1);
    FEventParams.ColumnText.assign(size_t(columns), rtl::String());
    FEventParams.ColumnControl.assign(size_t(columns), nullptr);
    const auto control = [this](int i) -> vcl::TControl* {
        if (FColumns->Count() == 0) return nullptr;
        return FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : i)->ColumnControl();
    };
    if (VirtualColumnCount() < 0) {
        if (FColumns->Count() == 0) {
            FEventParams.ColumnText[0] = Item->Caption();
        } else if (ColumnIndex < 0) {
            for (int i = 0; i < columns; ++i) {
                FEventParams.ColumnText[size_t(i)] = Item->GetText(i);
                FEventParams.ColumnControl[size_t(i)] = control(i);
            }
        } else if (ColumnIndex < columns) {
            FEventParams.ColumnText[size_t(ColumnIndex)] = Item->GetText(ColumnIndex);
            FEventParams.ColumnControl[size_t(ColumnIndex)] = control(ColumnIndex);
        }
    } else {
        // A text made of one null character marks a cell without text of its own; the loop at the
        // end leaves the control's text alone for it. The child control comes from column 0, or
        // from the skin if that column has none.
        FEventParams.ColumnText[0] = rtl::String(1, u'\0');
        for (int i = 0; i < columns; ++i) {
            vcl::TControl* c = control(i);
            FEventParams.ColumnControl[size_t(i)] = c ? c : FAllSkinItem->ItemControl();
        }
    }
    if (OnGetData) {
        FEventParams.Result = true;
        TListRect display = Rect ? *Rect : Item->DisplayRect(ColumnIndex, false, false, false, false);
        // The event gets a pointer to a local rectangle, so the guard has to clear it before this
        // block is left.
        FEventParams.EventRect = &display;
        struct Reset {
            TOnEventParams& p;
            ~Reset() { p.EventRect = nullptr; }
        } reset{FEventParams};
        OnGetData(this, Item, ColumnIndex, FEventParams);
        // Repeated after the event, because the handler may have changed the child control.
        if (painting) HoverHandOver(Item, ColumnIndex);
        // A handler that answers with Result false keeps the controls' texts from being set here.
        if (!FEventParams.Result) return;
    }
    for (size_t i = 0; i < FEventParams.ColumnControl.size(); ++i) {
        auto* c = static_cast<vcl::TControl*>(FEventParams.ColumnControl[i]);
        // The handler may have resized either list, so the text index is tested again.
        if (!c || i >= FEventParams.ColumnText.size()) continue;
        const rtl::String& text = FEventParams.ColumnText[i];
        if (text.size() == 1 && text[0] == u'\0') continue;
        bool present = true;
        int type = 0;
        c->SetText(DecodeCellText(text, present, type));
    }
}

// --- Invalidation -----------------------------------------------------------------------------------

void TQvTreeViewEx::InvalidateClientRect(const TListRect& R)
{
    const TListRect r = Intersect(R, ClientListRect());
    if (IsEmpty(r)) return;
    // a record nobody takes stays short: the whole view stands for what it held
    if (FInvalidated.size() >= 4096) FInvalidated.assign(1, ClientListRect());
    // The rectangle is recorded even when the parent has no window yet, so TakeInvalidatedRects
    // still reports it.
    FInvalidated.push_back(r);
    if (!ParentHandleAllocated()) return;
    // The invalidation goes to the parent's window, so the view's own position is added to its
    // client coordinates.
    win::RECT w{Left() + r.Left, Top() + r.Top, Left() + r.Right, Top() + r.Bottom};
    win::InvalidateRect(Parent()->Handle(), &w, false);
}

std::vector<TListRect> TQvTreeViewEx::TakeInvalidatedRects()
{
    std::vector<TListRect> r;
    // Swapping hands over the record and leaves it empty, so each rectangle is reported once.
    r.swap(FInvalidated);
    return r;
}

void TQvTreeViewEx::Invalidate()
{
    const TListRect whole = ClientListRect();
    if (FInvalidated.empty() || !(FInvalidated.back() == whole)) FInvalidated.push_back(whole);
    // Wholly invalid and not painted since (rows added one by one): the parent holds it still.
    if (FWholeInvalid && Visible() && ParentHandleAllocated()) {
        win::RECT pending{};
        const win::RECT r = BoundsRect();
        // The update rectangle is only the bounding box of what is pending and could span separate
        // pieces, so it counts only together with FWholeInvalid, which says the whole view was
        // invalidated and has not been painted since.
        if (win::GetUpdateRect(Parent()->Handle(), &pending, false) && pending.left <= r.left && pending.top <= r.top &&
            pending.right >= r.right && pending.bottom >= r.bottom)
            return;
    }
    TTreeViewBase::Invalidate();
    FWholeInvalid = Visible() && ParentHandleAllocated();
}

void TQvTreeViewEx::ClearRowImageCache()
{
    for (auto& [index, picture] : FViewItemBuf)
        if (picture) picture->Free();
    // The map holds plain pointers and owns the pictures, so they are freed before the entries go.
    FViewItemBuf.clear();
}

void TQvTreeViewEx::EvictRowImage(int Index)
{
    auto it = FViewItemBuf.find(Index);
    if (it == FViewItemBuf.end()) return;
    if (it->second) it->second->Free();
    FViewItemBuf.erase(it);
}

void TQvTreeViewEx::Refresh()
{
    // During loading nothing is dropped or repainted; Loaded raises the change that does it.
    if (IsLoading()) return;
    ClearRowImageCache();
    ForgetData(nullptr);
    Invalidate();
}

void TQvTreeViewEx::ItemsChanged()
{
    if (!FItems) return;
    // Marks from row 0 on, so the update below cannot keep any index or position worked out before
    // the change.
    MarkIndexChanged(0);
    FItems->Update(nullptr);
}

void TQvTreeViewEx::InvalidateHeader()
{
    if (IsLoading() || !ParentHandleAllocated()) return;
    InvalidateClientRect(GetHeaderRect(true, true, true));
}

void TQvTreeViewEx::InvalidateRows(int FromIndex, int ColIndex, bool ForgetRowData, int ToIndex)
{
    if (FAllUpdateCount > 0) return;
    // RowToClient and GetColumnRect read the bars for each row. Holding them keeps a pending
    // recomputation from shifting positions halfway. The former value is restored, so nested calls
    // release only at the outermost one.
    const bool held = std::exchange(FScrollBarsHeld, true);
    struct TRelease { bool& Flag; bool Value; ~TRelease() { Flag = Value; } } release{FScrollBarsHeld, held};
    // A negative first row means the whole view: all pictures and fetched texts are dropped.
    if (FromIndex < 0) {
        ClearRowImageCache();
        ForgetData(nullptr);
        Invalidate();
        return;
    }
    // An end before the start stands for one row: 5 with -1 covers row 5 alone. With an empty list
    // the upper limit is -1 and the loop does not run.
    if (ToIndex < FromIndex) ToIndex = FromIndex;
    FromIndex = std::max(FromIndex, 0);
    ToIndex = std::min(ToIndex, FAllList.Count() - 1);
    const TListRect area = GetRowsRect(false);
    const TListRect client = ClientListRect();
    TListRect invalid{};
    const int rowWidth = HeaderWidth() > 0 ? HeaderWidth() : RowsWidth();
    for (int i = FromIndex; i <= ToIndex; ++i) {
        TkListItem* row = FAllList.GetAItem(i);
        TListRect r = RowToClient(TListRect{0, row->FRect.Top, rowWidth, row->FRect.Bottom});
        if (ColIndex >= 0) {
            const TListRect column = GetColumnRect(ColIndex);
            r.Left = column.Left;
            r.Right = column.Right;
        }
        if (!IsEmpty(Intersect(r, area))) {
            // Columns narrower than the view leave a free strip beside them, so a request for
            // whole rows is widened to the row area.
            if (ColIndex < 0 && r.Right - r.Left < area.Right - area.Left) {
                r.Left = std::min(r.Left, area.Left);
                r.Right = std::max(r.Right, area.Right);
            }
            r.Left = std::max(r.Left, client.Left);
            r.Right = std::min(r.Right, client.Right);
            invalid = Union(invalid, r);
        }
        // Done for each row in the range, on screen or not, since a row out of sight would
        // otherwise come back with old contents.
        if (ForgetRowData) ForgetData(row);
        EvictRowImage(i);
    }
    // One rectangle around all the rows is invalidated, not one for each row.
    if (!IsEmpty(invalid)) InvalidateClientRect(invalid);
}

void TQvTreeViewEx::InvalidateGroupRows(int GroupID)
{
    if (FAllUpdateCount > 0) return;
    int first = -1, last = -1;
    FirstVisibleItem(&first);
    LastVisibleItem(&last);
    // The list is empty. Otherwise only the rows between the first and last visible one are
    // searched for the group.
    if (first < 0) return;
    for (int i = first; i <= last && i < FAllList.Count(); ++i)
        if (FAllList.GetAItem(i)->GroupID() == GroupID) InvalidateRows(i, -1, false, i);
}

void TQvTreeViewEx::ColumnChanged(int Index)
{
    InvalidateHeader();
    // A column change can move all columns to its right, so the first row is given as -1 and the
    // whole view is renewed.
    InvalidateRows(-1, Index, true, -1);
}

void TQvTreeViewEx::ColumnsChanged()
{
    if (IsLoading()) return;
    // While the user drags a header edge the widths are left alone; sharing them out again would
    // work against the drag.
    if (!FHeaderResizing) AutoSizeColumns();
    for (int i = 0; i < FColumns->Count(); ++i) ColumnChanged(i);
    ItemsChanged();
}

void TQvTreeViewEx::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // Compared before the inherited call overwrites the size. A mere move raises no column change,
    // so the widths are not shared out again.
    const bool sized = AWidth != Width() || AHeight != Height();
    TTreeViewBase::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (sized && !IsLoading() && FColumns) FColumns->Changed();
}

void TQvTreeViewEx::Loaded()
{
    TTreeViewBase::Loaded();
    // Column changes are ignored during loading, so one is raised here, after the inherited call
    // has ended the loading state.
    FColumns->Changed();
}

void TQvTreeViewEx::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TTreeViewBase::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove || !FColumns) return;
    for (int i = 0; i < FColumns->Count(); ++i) FColumns->GetItem(i)->ForgetComponent(AComponent);
    FAllSkinHeader->ForgetComponent(AComponent);
    FAllSkinGroup->ForgetComponent(AComponent);
    FAllSkinItem->ForgetComponent(AComponent);
    // The child controls belong to others and may be destroyed at any time, so each remembered
    // pointer to the leaving component is cleared. A new field that holds a child control needs a
    // line here too.
    if (AComponent == FGetSubItemIndex_ItemControl_MouseMsg) FGetSubItemIndex_ItemControl_MouseMsg = nullptr;
    if (AComponent == FGetSubItemIndex_ItemControl) FGetSubItemIndex_ItemControl = nullptr;
    if (AComponent == FMouseMoveRow_ControlAtPos) FMouseMoveRow_ControlAtPos = nullptr;
    if (AComponent == FMouseDownRow_ControlAtPos) FMouseDownRow_ControlAtPos = nullptr;
    if (AComponent == FGetSubItemIndex_ItemControlW) FGetSubItemIndex_ItemControlW = nullptr;
    if (AComponent == FDoGetData_BackupMouseControl) FDoGetData_BackupMouseControl = nullptr;
    for (TTvScrollBar* bar : {FVertScrollbar, FHorzScrollbar})
        if (bar && AComponent == bar->Bar()) bar->Forget();
}

void TQvTreeViewEx::WndProc(vcl::TMessage& m)
{
    switch (m.Msg) {
    case win::WM_PAINT:
        // Cleared before painting, so an Invalidate raised while painting is passed on and not
        // taken for one still pending.
        FWholeInvalid = false;
        // Rows are placed from the bar positions, so a pending recomputation has to be finished
        // before they are drawn.
        SyncScrollBars();
        TTreeViewBase::WndProc(m);
        return;
    case win::CM_COLORCHANGED:
        TTreeViewBase::WndProc(m);
        if (ParentHandleAllocated()) Refresh();
        return;
    case win::CM_FONTCHANGED:
        TTreeViewBase::WndProc(m);
        // The skin fonts are told of the parent's font first, since the refresh afterwards
        // repaints the rows with them.
        FAllSkinGroup->GroupFont()->DoParentFontChange(Font());
        FAllSkinHeader->HeaderFont()->DoParentFontChange(Font());
        FAllSkinItem->TextFont()->DoParentFontChange(Font());
        if (ParentHandleAllocated()) Refresh();
        return;
    case CN_FONTCHANGE: {
        auto* params = reinterpret_cast<TCNFontChangeParams*>(m.LParam);
        // The fonts are updated before the inherited handling runs. A message without parameters
        // only gets the latter.
        if (params) {
            for (TQvFont* font : {FAllSkinItem->TextFont(), FAllSkinHeader->HeaderFont(), FAllSkinGroup->GroupFont(),
                                  FAllSkinItem->LabelFont()})
                font->UpdateFromParams(*params);
            for (int i = 0; i < FColumns->Count(); ++i) {
                FColumns->GetItem(i)->ColumnFont()->UpdateFromParams(*params);
                FColumns->GetItem(i)->ColumnHeaderFont()->UpdateFromParams(*params);
            }
        }
        TTreeViewBase::WndProc(m);
        return;
    }
    case win::CM_HINTSHOW:
        if (auto* info = reinterpret_cast<vcl::THintInfo*>(m.LParam)) {
            // For this message 0 lets the hint appear and any other value suppresses it, hence the
            // turned result.
            m.Result = HintShow(*info) ? 0 : 1;
            return;
        }
        TTreeViewBase::WndProc(m);
        return;
    case win::WM_CONTEXTMENU:
        // While mouse input is being replayed to a child, the context menu message is answered
        // here.
        if (FReplaying) {
            m.Result = 1;
            return;
        }
        TTreeViewBase::WndProc(m);
        return;
    case win::CM_MOUSEWHEEL:
        // open skinned popup menus of the form close first
        if (vcl::TCustomForm* form = vcl::GetParentForm(this)) form->Perform(0xBE0A);
        TTreeViewBase::WndProc(m);
        return;
    case win::CM_MOUSELEAVE: {
        TTreeViewBase::WndProc(m);
        if (m.LParam != 0 && m.LParam != intptr_t(this)) return; // a child's
        if (!IsDesigning()) vcl::Screen->SetCursor(vcl::crDefault);
        FMouseMoveItemHover = 0;
        // A press that began in the view no longer counts once the mouse has left.
        FMouseDownRow = FMouseDownCol = -1;
        if (FMouseOverHeader) {
            DoColumnMouseLeave({}, -1, -1);
            InvalidateHeader();
        }
        SetGroupButtonHot(nullptr, -1, false);
        LeaveHotChild();
        TkListItem* hot = FMouseMoveRowItem;
        const int index = FMouseMoveRow;
        // The hot row may have been removed since the last mouse move, and then there is no row to
        // repaint and the whole state is reset.
        if (index < 0 || index >= FAllList.Count()) {
            ResetMouseState(true);
        } else {
            // The column is saved before the reset clears it. The old row and column are then
            // noted as the last ones, and the row is repainted without its highlight.
            const int col = FMouseMoveCol;
            ResetMouseState(false);
            FMouseMoveRow_Last = index;
            FMouseMoveCol_Last = col;
            InvalidateHotRow(hot, index, true, -1);
        }
        return;
    }
    case win::CM_SYSCOLORCHANGE:
        if (ParentHandleAllocated()) {
            Refresh();
            m.LParam = 2;
        }
        TTreeViewBase::WndProc(m);
        return;
    default: TTreeViewBase::WndProc(m);
    }
}

} // namespace qv
