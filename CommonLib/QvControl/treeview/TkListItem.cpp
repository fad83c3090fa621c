/*
 * Implements the rows of the tree: a row belongs to a TkListItems collection, may have a child
 * collection, and reaches the shared row engine through its owner. It has two positions, one among
 * its siblings and one in the engine's flat list; each is stored with a second key, so a binary
 * search can find the row while renumbering is put off. Most setters store a value and report to
 * ItemChanged, which marks indices stale if needed and updates the owning collection and those of
 * the ancestors. Expanding a row works by showing or hiding its children.
 */
#include "CommonLib/QvControl/treeview/TkListItem.h"

#include "CommonLib/QvControl/lists/TStringListEx.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "CommonLib/QvControl/treeview/TreeViewErrors.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace qv {

namespace {
// Grows by one with each row constructed and never goes down, so a higher FGlobalCreateOrder means
// a later row, across all views.
int gGlobalCreateOrder = 0;

// Orders pairs by the first key, then the second: (3, 5) comes before (3, 7), and both before (4,
// 0). Comparing instead of subtracting avoids overflow with large keys.
int CompareKeys(int a1, int a2, int b1, int b2)
{
    if (a1 != b1) return a1 < b1 ? -1 : 1;
    if (a2 != b2) return a2 < b2 ? -1 : 1;
    return 0;
}
} // namespace

int CompareAbsKey(const TkListItem* A, const TkListItem* B)
{
    const int c = CompareKeys(A->FAbsIndex, A->FAbsIndex2, B->FAbsIndex, B->FAbsIndex2);
    // Different rows with equal keys would let a binary search stop at the wrong row, so a tie is
    // raised as an error. Comparing a row with itself gives 0.
    if (c == 0 && A != B) throw rtl::Exception(u"LV\\Find\\: Same AbsIndex 2," + A->FCaption + u", " + B->FCaption);
    return c;
}

int CompareIndexKey(const TkListItem* A, const TkListItem* B)
{
    const int c = CompareKeys(A->FIndex, A->FIndex2, B->FIndex, B->FIndex2);
    if (c == 0 && A != B) throw rtl::Exception(u"LV\\Find\\: Same Index 2," + A->FCaption + u", " + B->FCaption);
    return c;
}

void TkListItem::DescribeClass(rtl::TClassBuilder<TkListItem>& c)
{
    using C = TkListItem;
    c.Property(u"GroupID", &C::GroupID, &C::SetGroupID).Default(-1);
    c.Property(u"AbsIndex", [](C& r) { return r.GetAbsIndex(); }).Stored(false);
    c.Property(u"AllCount", [](C& r) { return r.AllCount(); }).Stored(false);
    c.Property(u"Level", [](C& r) { return r.Level(); }).Stored(false);
    c.Property(u"Color", [](C& r) { return int32_t(r.Color()); }, [](C& r, int32_t v) { r.SetColor(uint32_t(v)); })
        .TypeName(u"TColor")
        .Default(int32_t(0x20000000));
    c.Property(u"Caption", &C::Caption, &C::SetCaption);
    c.Property(u"Checked", &C::Checked, &C::SetChecked).Default(false);
    c.Property(u"Enabled", &C::Enabled, &C::SetEnabled).Default(true);
    c.Property(u"Visible", &C::Visible, &C::SetVisible).Default(true);
    c.Property(u"Height", &C::Height, &C::SetHeight).NoDefault().Stored(&C::StoredHeight);
    c.Property(u"Selected", &C::Selected, &C::SetSelected).Default(false);
    c.Property(u"Focused", &C::Focused, &C::SetFocused).Default(false);
    c.Property(u"Expanded", &C::Expanded, &C::SetExpanded).Default(true);
    // The position in this array is the Which argument of GetImageIndex and SetImageIndex, so the
    // order must match theirs. The lambdas capture i by value because they outlive the loop.
    const char16_t* images[] = {u"ImageIndex", u"OverlayIndex", u"StateIndex"};
    for (int i = 0; i < 3; ++i)
        c.Property(images[i], [i](C& r) { return r.GetImageIndex(i); }, [i](C& r, int v) { r.SetImageIndex(i, v); })
            .TypeName(u"TImageIndex")
            .Default(-1);
    // Assigning null clears the texts. Stored looks at the field, since calling SubItems() would
    // create an empty list for each row asked.
    c.Property(u"SubItems", [](C& r) { return static_cast<rtl::TStrings*>(r.SubItems()); },
               [](C& r, rtl::TStrings* v) {
                   if (v)
                       r.SubItems()->Assign(v);
                   else
                       r.SubItems()->Clear();
               })
        .Stored([](C& r) { return r.FSubItems && r.FSubItems->Count() > 0; });
    c.Property(u"Childs", &C::Childs, [](C& r, TkListItems* v) { r.Childs()->Assign(v); })
        .Stored([](C& r) { return r.Count() > 0; });
    c.Property(u"ColumnsTypes", &C::ColumnsTypes, [](C& r, rtl::TStringList* v) { r.SetColumnsTypes(v); })
        .Stored(&C::ColumnsTypesStored);
    c.Property(u"Tag", &C::Tag, &C::SetTag).Default(0);
    c.Property(u"LeftOffset", &C::LeftOffset, &C::SetLeftOffset).Default(0);
    c.Property(u"AllowDrawCheckbox", &C::AllowDrawCheckbox, &C::SetAllowDrawCheckbox).Default(true);
    c.Property(u"Hint", &C::Hint, &C::SetHint);
}

// The base is given no collection, so entering the row is left to AddItem. A collection that is
// not a TkListItems is ignored and leaves the row without an owner.
TkListItem::TkListItem(rtl::TCollection* ACollection) : TCollectionItem(nullptr)
{
    FGlobalCreateOrder = ++gGlobalCreateOrder;
    if (auto* collection = dynamic_cast<TkListItems*>(ACollection)) collection->AddItem(this, -1);
}

TkListItem::~TkListItem()
{
    if (FChilds) {
        // Children leave first, with their collection updating for good (no renumbering).
        const int open = FChilds->UpdateCount();
        FChilds->SetUpdateCountForTeardown(1);
        FChilds->DeleteAll();
        FChilds->SetUpdateCountForTeardown(open);
    }
    // The row leaves its owner before its texts and child collection are freed, so RemoveItem
    // still gets a usable row.
    if (FOwner) FOwner->RemoveItem(this);
    delete FColumnsType;
    FColumnsType = nullptr;
    // The field is cleared before the delete, so code that asks this row for texts meanwhile finds
    // none, not a half-destroyed list.
    TQvTvListSubItem* subItems = FSubItems;
    FSubItems = nullptr;
    delete subItems;
    delete FChilds;
    FChilds = nullptr;
}

void TkListItem::Delete()
{
    // The notice goes out while the row is still intact; a plain delete skips it. The row must not
    // be touched after this method.
    if (FOwner) FOwner->NotifyDeleting(this);
    delete this;
}

TkListRowEngine* TkListItem::Engine() const { return FOwner ? FOwner->OwnerList() : nullptr; }

TkListItems* TkListItem::Childs() const
{
    // Created on first use, even through a const row. To learn whether there are children, ask
    // Count, which leaves the field null.
    if (!FChilds) const_cast<TkListItem*>(this)->FChilds = new TkListItems(Engine(), const_cast<TkListItem*>(this));
    return FChilds;
}

TQvTvListSubItem* TkListItem::SubItems() const
{
    if (!FSubItems) const_cast<TkListItem*>(this)->FSubItems = new TQvTvListSubItem(const_cast<TkListItem*>(this));
    return FSubItems;
}

// Null takes the row out of its collection, and a collection of another type is ignored. The row
// leaves the old owner before it joins the new one, as it has only one FOwner.
void TkListItem::SetCollection(rtl::TCollection* Value)
{
    auto* collection = dynamic_cast<TkListItems*>(Value);
    if (Value && !collection) return;
    if (collection == FOwner) return;
    if (FOwner) FOwner->RemoveItem(this);
    if (collection) collection->AddItem(this, -1);
}

void TkListItem::SetParent(TkListItem* Value)
{
    // Walks from the new parent up to the root. Meeting this row there means the move would close
    // a loop, and the upward walks in Root and ItemChanged would never end.
    for (TkListItem* row = Value; row; row = row->FParent)
        if (row == this) throw rtl::EInvalidOperation(u"A row cannot become a child of itself or of its own descendants");
    // Read before the move, because Engine goes through FOwner. Without a parent the target is the
    // engine's top-level collection; without an engine as well, the row is just detached.
    TkListRowEngine* engine = Engine();
    TkListItems* target = Value ? Value->Childs() : engine ? engine->Items() : nullptr;
    if (target == FOwner && FOwner) return; // already there
    FLevel = -1;
    if (target)
        SetCollection(target);
    else if (FOwner)
        FOwner->RemoveItem(this);
}

int TkListItem::GetIndex() const
{
    if (!FOwner) return -1;
    // The stored index holds if nothing changed, if no update is open, or if it lies before the
    // first stale position. With FIndexTopChange at 5, a stored 3 is returned at once, while a
    // stored 7 needs the search.
    if (!FOwner->FIndexChanged || (!FOwner->Updating() && !FOwner->EngineUpdating()) || (FIndex >= 0 && FIndex < FOwner->FIndexTopChange))
        return FIndex;
    // The search depends on the list being ordered by FIndex and FIndex2, even when those numbers
    // are stale.
    int lo = 0, hi = FOwner->Count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        TkListItem* probe = FOwner->GetItem(mid);
        if (probe == this) return mid;
        if (CompareIndexKey(probe, this) < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int TkListItem::GetAbsIndex() const
{
    TkListRowEngine* engine = Engine();
    if (!engine) return -1;
    // The same shortcut as in GetIndex, applied to the engine's list of all rows. Without an
    // engine the result is -1, but a row that the engine's list cannot find is an error.
    if (engine->FAllUpdateCount == 0 || !engine->FAllIndexChanged || (FAbsIndex >= 0 && FAbsIndex < engine->FAllIndexTopChange))
        return FAbsIndex;
    int index = -1;
    if (!engine->FAllList.Find(const_cast<TkListItem*>(this), index)) throw rtl::Exception(u"tv: getAIndex = -1");
    return index;
}

int TkListItem::AllCount() const { return FChilds ? FChilds->AllCount() : 0; }
int TkListItem::Count() const { return FChilds ? FChilds->Count() : 0; }

TkListItem* TkListItem::Root(bool AllowSelf) const
{
    // A top-level row is its own root, returned only on request. SetVisible passes false so that
    // such a row does not act on itself.
    if (!FParent) return AllowSelf ? const_cast<TkListItem*>(this) : nullptr;
    const TkListItem* row = this;
    while (row->FParent) row = row->FParent;
    return const_cast<TkListItem*>(row);
}

void TkListItem::ForgetFetchedData()
{
    TkListRowEngine* engine = Engine();
    // The engine remembers one row and column as last fetched; the pair is dropped only when it
    // belongs to this row.
    if (engine && engine->FLastGetDataItem == this) {
        engine->FLastGetDataItem = nullptr;
        engine->FLastGetDataItemCol = -1;
    }
}

void TkListItem::Refresh()
{
    ForgetFetchedData();
    if (TkListRowEngine* engine = Engine()) engine->InvalidateRows(GetAbsIndex());
}

TListRect TkListItem::DisplayRect(int ColumnIndex, bool AbsRect, bool FullRect, bool IgnoreControl, bool BaseOnControl)
{
    (void)IgnoreControl;
    (void)BaseOnControl;
    // FNCRect holds four margin widths, not a rectangle, so its Right and Bottom are subtracted
    // from the row's edges.
    auto lessMargins = [this, FullRect](TListRect r) {
        if (!FullRect) {
            r.Left += FNCRect.Left;
            r.Top += FNCRect.Top;
            r.Right -= FNCRect.Right;
            r.Bottom -= FNCRect.Bottom;
        }
        return r;
    };
    TListRect r = lessMargins(FRect);
    TkListRowEngine* engine = Engine();
    if (!engine) return r;
    bool pinned = false;
    // A pinned row has its own stored rectangle, which is not passed through RowToClient at the
    // end. If the row is both topmost and bottommost, the top rectangle wins. AbsRect ignores
    // pinning.
    if (!AbsRect && (engine->FLastTopMostItem == this || engine->FLastBottomMostItem == this)) {
        pinned = true;
        r = lessMargins(engine->FLastTopMostItem == this ? engine->FLastTopMostItemRect : engine->FLastBottomMostItemRect);
        if (ColumnIndex < 0) return r;
    }
    const int x = r.Left;
    // A count of zero or more selects virtual columns, which share the width of column 0: with
    // width 100 and Left 10, column 3 runs from 310 to 410. A negative count selects real columns.
    const int virtualColumns = engine->VirtualColumnCount();
    const int columns = engine->ColumnCount();
    if (virtualColumns >= 0 && columns > 0 && ColumnIndex >= 0 && ColumnIndex < virtualColumns) {
        const int64_t left = int64_t(x) + int64_t(engine->ColumnWidth(0)) * ColumnIndex;
        r.Left = int(left);
        r.Right = int(left + engine->ColumnWidth(0));
    } else if (virtualColumns < 0 && ColumnIndex >= 0 && ColumnIndex < columns) {
        // Adds up the widths of the columns before it: with Left 10 and widths 50, 80 and 60,
        // column 2 runs from 140 to 200.
        int left = x;
        for (int c = 0; c < ColumnIndex; ++c) left += engine->ColumnWidth(c);
        r.Left = left;
        r.Right = left + engine->ColumnWidth(ColumnIndex);
    } else {
        // Other indices, -1 included, give the whole row, as wide as the header or, if the header
        // has no width, as the rows.
        const int header = engine->HeaderWidth();
        r.Right = r.Left + (header > 0 ? header : engine->RowsWidth());
    }
    if (!AbsRect && !pinned) r = engine->RowToClient(r);
    return r;
}

void TkListItem::MakeVisible(bool SmoothScroll)
{
    TkListRowEngine* engine = Engine();
    if (!engine) return;
    // Height of a top-level group row that stays shown above its children. Taking it off the
    // target keeps the row from ending up beneath the group: a row at 500 under a group 30 high
    // scrolls to 470.
    const int t = FParent && !FParent->FParent && engine->AlwaysShowTopGroup() ? FParent->FHeight : 0;
    const TListRect r = DisplayRect(-1, true, true, false, false);
    const int position = engine->VertScrollPosition();
    // Scrolls if either edge is outside the page: with position 100 and page 300, a row from 390
    // to 410 passes 400 and is scrolled.
    if (r.Top < position || r.Bottom > position + engine->VertScrollPage()) engine->Scroll(r.Left, r.Top - t, SmoothScroll, true, true);
}

void TkListItem::SetIndex(int Value)
{
    if (!FOwner) return;
    if (Value < 0 || Value >= FOwner->Count()) ListIndexError(Value);
    const int current = GetIndex();
    if (current < 0 || current == Value) return;
    TkListRowEngine* engine = Engine();
    int first = -1, dest = -1;
    // The row moves with its whole subtree, which lies right behind it in the engine's list.
    const int rows = 1 + AllCount();
    if (engine) {
        first = GetAbsIndex();
        TkListItem* target = FOwner->GetItem(Value);
        // Moving up takes the target's place; moving down goes behind the target's last
        // descendant. Both positions are read before either list changes, since the lookups depend
        // on the present order.
        dest = Value < current ? target->GetAbsIndex() : target->GetAbsIndex() + target->AllCount();
        if (first < 0 || first == dest) return;
    }
    auto& list = FOwner->ItemList();
    list.erase(list.begin() + current);
    list.insert(list.begin() + Value, this);
    FOwner->UpdateIndexKeys(current, Value, this);
    if (engine) {
        TkListItemList& all = engine->FAllList;
        const bool up = Value < current;
        // Each pass moves one row and keeps the order within the block. Say A is at 0 with
        // children at 1 and 2, and B at 3 with a child at 4. Moving A behind B gives rows 3 and
        // dest 4, so the row at 0 goes to 4 three times, leaving B at 0 and A at 2.
        for (int k = 0; k < rows; ++k) {
            if (up)
                all.Move(first + rows - 1, dest);
            else
                all.Move(first, dest);
        }
        engine->MarkIndexChanged(dest);
        engine->MarkIndexChanged(first);
        // Where the block begins now: 4 - 3 + 1 = 2 in the example above, after which positions 0
        // to 4 are renumbered.
        const int start = up ? dest : dest - rows + 1;
        // every row between the old and the new place moved too
        engine->RenumberRange(std::min(start, first), std::max(start, first) + rows - 1);
    }
    ItemChanged(false, true);
}

void TkListItem::ItemChanged(bool IndexChanged, bool Relayout)
{
    if (!FOwner) return;
    TkListRowEngine* engine = Engine();
    if (IndexChanged || Relayout) {
        // Marking comes before the return below, so an open update still knows where stale indices
        // begin. The smaller of the current and the stored index covers both places.
        FOwner->MarkStale(std::min(GetIndex(), FIndex));
        if (engine) engine->MarkIndexChanged(std::min(GetAbsIndex(), FAbsIndex));
    }
    if (engine ? engine->FAllUpdateCount > 0 : FOwner->Updating()) return;
    bool relayout = Relayout;
    // CallBehind points at a local variable, so it is reset right after Update. The ancestors'
    // updates are lent the same variable, so a value left by one is seen by the next.
    if (!Relayout) FOwner->CallBehind = &relayout;
    FOwner->Update(IndexChanged ? nullptr : this);
    FOwner->CallBehind = nullptr;
    // Each ancestor's collection is told about that ancestor, not about this row. Collections with
    // an open update are passed over.
    for (TkListItem* ancestor = FParent; ancestor && ancestor->FOwner; ancestor = ancestor->FParent) {
        TkListItems* collection = ancestor->FOwner;
        if (collection->Updating()) continue;
        if (!Relayout) collection->CallBehind = &relayout;
        collection->Update(ancestor);
        collection->CallBehind = nullptr;
    }
    if (Relayout && engine) engine->Invalidate();
}

void TkListItem::SetCaption(const rtl::String& Value)
{
    if (StoreChanged(FCaption, Value)) Repaint();
}

void TkListItem::SetChecked(bool Value)
{
    if (StoreChanged(FChecked, Value)) Repaint();
}

void TkListItem::SetEnabled(bool Value)
{
    if (StoreChanged(FEnabled, Value)) Repaint();
}

void TkListItem::SetSelected(bool Value)
{
    if (StoreChanged(FSelected, Value)) Repaint();
}

void TkListItem::SetFocused(bool Value)
{
    if (StoreChanged(FFocused, Value)) Repaint();
}

void TkListItem::SetColor(uint32_t Value)
{
    if (StoreChanged(FColor, Value)) Repaint();
}

// Which is 1 for the overlay and 2 for the state image; other values mean the main image.
int TkListItem::GetImageIndex(int Which) const { return Which == 1 ? FOverlayIndex : Which == 2 ? FStateIndex : FImageIndex; }

void TkListItem::SetImageIndex(int Which, int Value)
{
    // The conditional yields the chosen field itself, not a copy, so StoreChanged can write to it.
    if (StoreChanged(Which == 1 ? FOverlayIndex : Which == 2 ? FStateIndex : FImageIndex, Value)) Repaint();
}

void TkListItem::SetLeftOffset(int Value)
{
    if (StoreChanged(FLeftOffset, Value)) Notify();
}

void TkListItem::SetAllowDrawCheckbox(bool Value)
{
    if (StoreChanged(FAllowDrawCheckbox, Value)) Notify();
}

void TkListItem::SetNCRect(const TListRect& Value)
{
    if (StoreChanged(FNCRect, Value)) Notify();
}

// For changes that leave the fetched data valid; Repaint drops that data as well. A hidden row
// keeps its new value but reports nothing.
void TkListItem::Notify()
{
    if (FVisible) ItemChanged(false, false);
}

void TkListItem::Repaint()
{
    ForgetFetchedData();
    if (FVisible) ItemChanged(false, false);
}

bool TkListItem::AnyChildVisible() const
{
    for (int i = 0; i < Count(); ++i)
        if (FChilds->GetItem(i)->FVisible) return true;
    return false;
}

void TkListItem::CascadeVisible(bool Value, bool Backward)
{
    // While this is set, hiding a child does not auto-hide this row, and SetVisible on this row
    // starts no second cascade. FChilds must exist here, which the callers ensure by testing Count
    // first.
    FFoldExpanding = true;
    FChilds->BeginUpdate();
    try {
        ItemChanged(false, true);
        const int n = FChilds->Count();
        for (int k = 0; k < n; ++k) FChilds->GetItem(Backward ? n - 1 - k : k)->SetVisible(Value);
    } catch (...) {
        // The flag and the update count are both undone before the exception goes on; a flag left
        // set would switch off auto-hide and cascading for this row.
        FFoldExpanding = false;
        FChilds->EndUpdate();
        throw;
    }
    FFoldExpanding = false;
    FChilds->EndUpdate();
}

void TkListItem::SetVisible(bool Value)
{
    if (FVisible == Value) return;
    // Stored first, because the calls below can come back to this row, and the equality test then
    // stops them.
    FVisible = Value;
    TkListRowEngine* engine = Engine();
    if (Value) {
        if (TkListItem* root = Root(false); root && !root->FVisible) root->SetVisible(true);
        if (FParent && !FParent->FExpanded) FParent->SetExpanded(true);
    } else if (FParent && !FParent->FFoldExpanding && FParent->FGroupID >= 0 && engine && engine->GroupAutoHide(FParent) &&
               !FParent->AnyChildVisible()) {
        // The last visible child is gone, so an auto-hide group row goes too. Folding the group is
        // excluded, or collapsing it would hide its own header row.
        FParent->SetVisible(false);
    }
    if (Count() == 0 || FFoldExpanding)
        ItemChanged(false, true);
    else
        CascadeVisible(Value, false);
}

void TkListItem::SetExpanded(bool Value)
{
    if (FExpanded == Value) return;
    // Set before the cascade: showing a child expands a collapsed parent, and with the flag
    // already true that does not come back here.
    FExpanded = Value;
    if (TkListRowEngine* engine = Engine()) engine->GroupExpandChanged(this, Value);
    ForgetFetchedData();
    // The children of a hidden row are left alone; only the flag and the engine's group state
    // change.
    if (!FVisible) return;
    if (Count() == 0)
        ItemChanged(false, true);
    else
        CascadeVisible(Value, true);
}

int TkListItem::DefaultHeight() const
{
    TkListRowEngine* engine = Engine();
    if (!engine) return 0;
    if (FGroupID < 0) return engine->FItemHeight;
    const int group = engine->GroupRowHeight();
    // A group height of 0 or less means none is set, so the group row is as high as an ordinary
    // one.
    return group > 0 ? group : engine->FItemHeight;
}

void TkListItem::SetGroupID(int Value)
{
    if (FGroupID == Value) return;
    FGroupID = Value;
    if (TkListRowEngine* engine = Engine()) {
        const int h = engine->GroupRowHeight();
        if (FGroupID < 0)
            FHeight = engine->FItemHeight;
        else if (h > 0)
            FHeight = h;
        FStoredHeight = false;
        // A row that becomes the header of an auto-hide group with no visible child is hidden at
        // once.
        if (FGroupID >= 0 && FVisible && engine->GroupAutoHide(this) && !AnyChildVisible()) SetVisible(false);
    }
    ItemChanged(true, false);
}

void TkListItem::SetHeight(int Value)
{
    if (FHeight == Value) return;
    FHeight = Value;
    ForgetFetchedData();
    if (FVisible) ItemChanged(false, true);
    // A height that was set counts as custom unless it equals the default. While the view is
    // loading it stays custom even then.
    FStoredHeight = true;
    TkListRowEngine* engine = Engine();
    if (engine && !engine->IsLoading() && Value == DefaultHeight()) FStoredHeight = false;
}

rtl::String TkListItem::GetText(int ColumnIndex) const
{
    if (ColumnIndex == 0) return FCaption;
    // Column n is sub item n - 1, so an index equal to Count is valid: with two sub items, column
    // 2 reads item 1 and column 3 gives an empty text.
    if (ColumnIndex < 0 || !FSubItems || ColumnIndex > FSubItems->Count()) return {};
    return FSubItems->Get(ColumnIndex - 1);
}

void TkListItem::SetText(int ColumnIndex, const rtl::String& Value)
{
    if (ColumnIndex == 0) {
        SetCaption(Value);
        return;
    }
    if (ColumnIndex < 0) return;
    // Missing columns are filled with empty texts: setting column 4 on a row with one sub item
    // adds three, then writes item 3.
    TQvTvListSubItem* texts = SubItems();
    while (texts->Count() < ColumnIndex) texts->Add(rtl::String());
    texts->Put(ColumnIndex - 1, Value);
}

// The text itself is the check state: any non-empty text counts as checked, even a 0.
bool TkListItem::GetSubChecked(int ColumnIndex) const { return !GetText(ColumnIndex).empty(); }

void TkListItem::SetSubChecked(int ColumnIndex, bool Value)
{
    if (GetSubChecked(ColumnIndex) == Value) return;
    TkListRowEngine* engine = Engine();
    if (engine && engine->FOnSubItemChecking) {
        // The handler can change the value through Checked or refuse it by clearing Result. The
        // same parameters serve the event below, so Checked is reset before a refusal returns.
        engine->FEventParams.Checked = Value;
        engine->FEventParams.Result = true;
        engine->FOnSubItemChecking(engine, this, ColumnIndex, engine->FEventParams);
        Value = engine->FEventParams.Checked;
        engine->FEventParams.Checked = false;
        if (!engine->FEventParams.Result) return;
    }
    // Tested again because the handler may have turned the value back to the present state.
    if (GetSubChecked(ColumnIndex) == Value) return;
    SetText(ColumnIndex, Value ? rtl::String(u"1") : rtl::String());
    if (engine && engine->FOnSubItemChecked) {
        engine->FEventParams.Checked = Value;
        engine->FOnSubItemChecked(engine, this, ColumnIndex, engine->FEventParams);
        engine->FEventParams.Checked = false;
    }
}

TListColumnType TkListItem::DefaultColumnType(int Index) const
{
    TkListRowEngine* engine = Engine();
    return engine ? engine->ColumnDefaultType(Index) : ltNone;
}

rtl::TStringList* TkListItem::EnsureColumnsTypes() const
{
    if (!FColumnsType) {
        auto* list = new TStringValueList;
        // Entries have the form index=type and are separated by commas instead of line ends, as in
        // 1=3,4=2.
        list->SetLineBreak(u",");
        const_cast<TkListItem*>(this)->FColumnsType = list;
    }
    return FColumnsType;
}

rtl::TStringList* TkListItem::ColumnsTypes() const { return EnsureColumnsTypes(); }

bool TkListItem::ColumnsTypesStored() const { return FColumnsType && FColumnsType->Count() > 0; }

void TkListItem::SetColumnsTypes(const rtl::TStrings* Value)
{
    if (!Value) {
        if (FColumnsType) FColumnsType->Clear();
        return;
    }
    // An empty source needs no list, so none is created for it.
    if (!FColumnsType && Value->Count() == 0) return;
    rtl::TStringList* list = EnsureColumnsTypes();
    list->BeginUpdate();
    list->Clear();
    for (int i = 0; i < Value->Count(); ++i) list->Add(Value->Get(i));
    list->EndUpdate();
}

TListColumnType TkListItem::GetColumnsType(int Index) const
{
    if (FColumnsType) {
        const int line = FColumnsType->IndexOfName(rtl::IntToStr(Index));
        int value = 0;
        // An entry that is not a number or lies outside 0 to ltDefault is passed over, and the
        // column's default type applies.
        if (line >= 0 && rtl::TryStrToInt(FColumnsType->ValueFromIndex(line), value) && value >= 0 && value <= ltDefault)
            return TListColumnType(value);
    }
    return DefaultColumnType(Index);
}

void TkListItem::SetColumnsType(int Index, TListColumnType Value)
{
    // Default types come from the engine; without one, an override cannot be told from a default.
    if (!Engine()) return;
    const TListColumnType before = GetColumnsType(Index);
    const rtl::String name = rtl::IntToStr(Index);
    rtl::TStringList* list = EnsureColumnsTypes();
    const int line = list->IndexOfName(name);
    // Only differences from the default are kept, so a value equal to it, ltDefault or 255 removes
    // the entry.
    if (Value == DefaultColumnType(Index) || Value == ltDefault || int(Value) == 255) {
        if (line >= 0) {
            list->Delete(line);
            if (before != Value) ItemChanged(false, false);
        }
        return;
    }
    const rtl::String text = name + u"=" + rtl::IntToStr(int(Value));
    if (line >= 0 && list->Get(line) == text) return;
    if (line >= 0)
        list->Put(line, text);
    else
        list->Add(text);
    if (GetColumnsType(Index) != before) ItemChanged(false, false);
}

int TkListItem::GetSubItemImage(int Index) const
{
    // Index counts sub items, so 0 belongs to column 1. Reading without a sub item list is an
    // index error, while SetSubItemImage ignores an index it cannot use.
    if (!FSubItems) ListIndexError(Index);
    return FSubItems->GetImageIndex(Index);
}

void TkListItem::SetSubItemImage(int Index, int Value)
{
    if (Index < 0 || !FSubItems || Index >= FSubItems->Count()) return;
    if (FSubItems->GetImageIndex(Index) == Value) return;
    FSubItems->SetImageIndex(Index, Value);
    ForgetFetchedData();
}

} // namespace qv
