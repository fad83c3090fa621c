/*
 * Keeps one level of rows in order and mirrors insertions, removals and sorts into the engine's
 * flat pre-order list. A row carries two key pairs: (FIndex, FIndex2) orders it in its collection,
 * (FAbsIndex, FAbsIndex2) in the flat list. Outside updates the keys equal the positions; inside
 * one they only have to keep increasing, and FIndexChanged with FIndexTopChange records where they
 * went stale. Update turns them back into positions once the updates have closed. An update is
 * counted both here and in the engine's FAllUpdateCount, so the two counts must move together.
 */
#include "CommonLib/QvControl/treeview/TkListItems.h"

#include "CommonLib/QvControl/treeview/OrderKeys.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TreeViewErrors.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace qv {

namespace {
TkListItem* At(const std::vector<rtl::TCollectionItem*>& list, int i) { return static_cast<TkListItem*>(list[size_t(i)]); }

// Lets FitKey read the key pair of position i without knowing about rows. It holds a reference, so
// it must not outlive the list.
struct IndexKeys {
    const std::vector<rtl::TCollectionItem*>& list;
    TOrderKey operator()(int i) const
    {
        const TkListItem* item = At(list, i);
        return {item->FIndex, item->FIndex2};
    }
};
struct IndexSetKeys {
    const std::vector<rtl::TCollectionItem*>& list;
    void operator()(int i, TOrderKey k) const
    {
        TkListItem* item = At(list, i);
        item->FIndex = k.First;
        item->FIndex2 = k.Second;
    }
};

// Hoare quicksort around the middle element. Every index is checked against the range, so a
// compare handler that is not a consistent order gives a bad order but never reads outside it.
template<class Compare> void QuickSort(std::vector<rtl::TCollectionItem*>& a, int L, int R, Compare& compare)
{
    while (L < R) {
        int i = L, j = R;
        // The pivot is kept as a pointer, not a position, so a swap that moves this element does
        // not change what the rest is compared with.
        rtl::TCollectionItem* pivot = a[size_t(L + (R - L) / 2)];
        while (i <= j) {
            while (i < R && compare(a[size_t(i)], pivot) < 0) ++i;
            while (j > L && compare(a[size_t(j)], pivot) > 0) --j;
            // The test includes i == j: that swap does nothing, but both indexes must still step
            // past each other or the loop would never end.
            if (i <= j) {
                std::swap(a[size_t(i)], a[size_t(j)]);
                ++i;
                --j;
            }
        }
        // recurse into the smaller part, loop on the larger
        if (j - L < R - i) {
            // The recursive part is at most half of the range, which keeps the nesting near log2
            // of the row count, about ten calls for 1000 rows.
            if (L < j) QuickSort(a, L, j, compare);
            L = i;
        } else {
            if (i < R) QuickSort(a, i, R, compare);
            R = j;
        }
    }
}

// Position and Bottom are references, so the pre-order walk carries them through the children and
// back to the next sibling. A hidden row takes a position but no height: a 26 high row with one
// hidden child puts the next sibling at position 2 with top 26.
void RewriteRows(TkListItems* Items, TkListItemList& Flat, int& Position, int& Bottom)
{
    for (int i = 0; i < Items->Count(); ++i) {
        TkListItem* row = Items->GetItem(i);
        Flat.PutAItem(Position, row);
        row->FAbsIndex = Position++;
        row->FAbsIndex2 = 0;
        const int height = row->FVisible ? row->FHeight : 0;
        row->FRect = TListRect{0, Bottom, 0, Bottom + height};
        Bottom += height;
        if (row->FChilds) RewriteRows(row->FChilds, Flat, Position, Bottom);
    }
}
} // namespace

TkListItems::TkListItems(TkListRowEngine* AOwner, TkListItem* AOwnerItem)
    : TCollection(&TCollection::ItemFactory<TkListItem>), FOwnerItem(AOwnerItem), FOwnerList(AOwner)
{
}

TkListItems::~TkListItems()
{
    // An update still open here gives its share of the engine's count back.
    if (FOwnerList) FOwnerList->FAllUpdateCount = std::max(FOwnerList->FAllUpdateCount - UpdateCount(), 0);
    // Dropped before the rows go, so a RemoveItem during the teardown finds no engine and leaves
    // the flat list alone.
    FOwnerList = nullptr;
    // A count of 1 keeps Updating() true, so removing a row sets a stale mark at most and does not
    // renumber the remaining rows.
    SetUpdateCount(1);
    DeleteAll();
}

// The loop ends only if a row leaves the list while it is destroyed. Working from the back means
// no later row has to shift.
void TkListItems::DeleteAll()
{
    auto& list = ItemList();
    while (!list.empty()) delete list.back();
}

void TkListItems::NotifyDeleting(TkListItem* Item) { Notify(Item, rtl::cnDeleting); }

TkListItem* TkListItems::GetItem(int Index) const
{
    // ListIndexError must not return, since the access after it is unchecked.
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
    return At(ItemList(), Index);
}

TkListItem* TkListItems::Add() { return new TkListItem(this); }

// The first value becomes the caption and the others become sub-items in order: three values give
// a caption and two sub-items. An empty vector leaves the row as Add() made it.
TkListItem* TkListItems::Add(const std::vector<rtl::String>& Values)
{
    TkListItem* item = Add();
    if (!Values.empty()) {
        item->SetCaption(Values[0]);
        for (size_t i = 1; i < Values.size(); ++i) item->SubItems()->Add(Values[i]);
    }
    return item;
}

TkListItem* TkListItems::Insert(int Index)
{
    // Built without a collection, because AddItem is what places it at Index.
    auto* item = new TkListItem(nullptr);
    item->FOwner = this;
    AddItem(item, Index);
    return item;
}

void TkListItems::Clear()
{
    if (Count() == 0) return;
    // One update spans the whole loop, so keys and rectangles are settled once at EndUpdate and
    // not after every row.
    BeginUpdate();
    try {
        auto& list = ItemList();
        while (!list.empty()) delete list.back();
    } catch (...) {
        // The update is closed on a throw as well; a count left open would keep the engine from
        // laying out rows again.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Moves the collection and its whole subtree to another engine, or to none with null. Open updates
// move too: with UpdateCount 2, the old engine's count drops by 2 and the new one's rises by 2, so
// later EndUpdate calls still balance.
void TkListItems::SetOwnerList(TkListRowEngine* Value)
{
    if (Value != FOwnerList && UpdateCount() > 0) {
        // an open update counts with the engine the collection belongs to
        if (FOwnerList) FOwnerList->FAllUpdateCount = std::max(FOwnerList->FAllUpdateCount - UpdateCount(), 0);
        if (Value) Value->FAllUpdateCount += UpdateCount();
    }
    FOwnerList = Value;
    // Update sweeps the tree for stale collections only when this flag is set, so a mark brought
    // along has to be announced to the new engine.
    if (Value && FIndexChanged) Value->FAnyCollectionStale = true;
    // Levels follow even when the engine stays (a subtree moved between detached collections).
    const int level = FOwnerItem ? FOwnerItem->FLevel + 1 : 0;
    for (auto* entry : ItemList()) {
        auto* item = static_cast<TkListItem*>(entry);
        item->FLevel = level;
        // Without an engine there is no flat list, so -1 stands for no position.
        if (!Value) {
            item->FAbsIndex = -1;
            item->FAbsIndex2 = 0;
        }
        if (item->FChilds) item->FChilds->SetOwnerList(Value);
    }
}

void TkListItems::BeginUpdate()
{
    if (FOwnerList) ++FOwnerList->FAllUpdateCount;
    TCollection::BeginUpdate();
}

void TkListItems::EndUpdate()
{
    // Both checks throw before either count is changed, so a surplus call leaves the counts as
    // they were.
    if (UpdateCount() <= 0) throw rtl::Exception(u"TkListItems.EndUpdate: UpdateCount Overflow call! ");
    if (FOwnerList) {
        if (FOwnerList->FAllUpdateCount <= 0) throw rtl::Exception(u"TkListItems.EndUpdate: AllUpdateCount Overflow call! ");
        // The engine's count drops before the base call, because an Update that runs from there
        // stops early while FAllUpdateCount is above 0.
        --FOwnerList->FAllUpdateCount;
    }
    TCollection::EndUpdate();
}

bool TkListItems::BeginUpdateEx(int AddCapacity)
{
    if (AddCapacity > 0) {
        // The reserve is a little larger than asked: 10 rows reserve 18, 100 rows reserve 125. It
        // is added to the present capacity, not to the row count.
        const int grow = AddCapacity < 16 ? AddCapacity + 8 : AddCapacity + AddCapacity / 4;
        ItemList().reserve(ItemList().capacity() + size_t(grow));
        if (FOwnerList) FOwnerList->FAllList.SetCapacity(FOwnerList->FAllList.Capacity() + grow);
    }
    // Has to be read before BeginUpdate raises the count.
    const bool outermost = UpdateCount() == 0;
    BeginUpdate();
    return outermost;
}

// Depth 0 reaches all levels, 1 changes nothing, 2 sets this level only and 3 its children too, as
// the number falls by one per level until it hits 1. A disabled row keeps its check, but its
// children are still visited.
void TkListItems::SetCheckedAll(bool Checked, int Depth)
{
    if (Depth == 1) return;
    for (auto* entry : ItemList()) {
        auto* item = static_cast<TkListItem*>(entry);
        if (item->FEnabled) item->FChecked = Checked;
        if (item->FChilds) item->FChilds->SetCheckedAll(Checked, Depth == 0 ? 0 : Depth - 1);
    }
}

std::vector<rtl::String> TkListItems::DebugLines(bool AllChilds) const
{
    const rtl::String rule(57, u'=');
    std::vector<rtl::String> lines{rule};
    // The lambda receives itself as an argument, since it cannot call itself by its own name while
    // its type is being deduced.
    auto walk = [&](auto& self, const TkListItems* items) -> void {
        for (int i = 0; i < items->Count(); ++i) {
            const TkListItem* item = items->GetItem(i);
            // The bar shows the level: level 2 gives three signs, and substr stops at the 57 of
            // the rule. The max keeps a negative length from turning into a huge size_t.
            const rtl::String bar = rule.substr(0, size_t(std::max(item->FLevel + 1, 0)));
            lines.push_back(rtl::Format(u"[Create:%d] %d:  %d, %d| %s %d, %d;  %s,  rect:%d,%d,%d,%d(h:%d), show:%d",
                                        {item->FGlobalCreateOrder, i, item->FAbsIndex, item->FAbsIndex2, bar, item->FIndex, item->FIndex2,
                                         item->FCaption, item->FRect.Left, item->FRect.Top, item->FRect.Right, item->FRect.Bottom,
                                         item->FHeight, item->FVisible ? 1 : 0}));
            if (AllChilds && item->FChilds) self(self, item->FChilds);
        }
    };
    walk(walk, this);
    return lines;
}

void TkListItems::OutDebug(bool AllChilds)
{
    for (const rtl::String& line : DebugLines(AllChilds)) rtl::OutputDebugString(line);
}

// Adds Delta here and in the collections above, up to the top or to a row that is in no
// collection. Adding a row with two descendants passes 3, so AllCount counts whole subtrees.
void TkListItems::ChangeAllCount(int Delta)
{
    FAllCount += Delta;
    for (TkListItem* row = FOwnerItem; row && row->FOwner; row = row->FParent) row->FOwner->FAllCount += Delta;
}

// Only ever lowers the position, so several changes in one update leave the first stale one.
bool TkListItems::MarkOne(int Position)
{
    FIndexTopChange = std::min(FIndexTopChange, Position);
    const bool wasMarked = FIndexChanged;
    FIndexChanged = true;
    if (FOwnerList) FOwnerList->FAnyCollectionStale = true;
    return wasMarked;
}

void TkListItems::MarkStale(int Position)
{
    TkListItems* collection = this;
    int position = Position;
    while (collection) {
        // A collection that was already marked has passed its mark upwards before, so the climb
        // can stop here.
        if (collection->MarkOne(position)) break;
        TkListItem* owner = collection->FOwnerItem;
        if (!owner || !owner->FOwner) break;
        // Inside an update the owner's key can differ from its real position. The lower of the two
        // is used, because Update starts its descent there and must still reach this owner.
        position = std::min(owner->FIndex, owner->GetIndex());
        collection = owner->FOwner;
    }
}

// Rewrites the keys as (position, 0) and leaves the stale mark alone; a caller that resolves the
// mark clears it itself.
void TkListItems::RenumberKeys(int From)
{
    auto& list = ItemList();
    for (int i = std::max(From, 0); i < int(list.size()); ++i) {
        TkListItem* item = At(list, i);
        item->FIndex = i;
        item->FIndex2 = 0;
    }
}

// Settles the keys after a row was placed at To. Outside updates the span between From and To is
// renumbered exactly: an insert at 1 into four rows passes 4 and 1, and positions 1 to 4 are
// rewritten. Inside an update FitKey settles the key at To and the exact numbers wait for Update.
void TkListItems::UpdateIndexKeys(int From, int To, TkListItem* Item)
{
    (void)Item;
    const int lo = std::min(From, To), hi = std::max(From, To);
    auto& list = ItemList();
    if (!Updating() && !EngineUpdating()) {
        for (int i = lo; i <= hi && i < int(list.size()); ++i) IndexSetKeys{list}(i, TOrderKey{i, 0});
        return;
    }
    // FIndexTopChange is INT_MAX while unmarked, so the first change in an update comes through
    // here and marks the ancestors as well. Later ones need only MarkOne below.
    if (lo < FIndexTopChange) MarkStale(lo);
    const TOrderKey key = FitKey(To, int(list.size()), true, IndexKeys{list}, IndexSetKeys{list});
    MarkOne(std::min(key.First, lo));
}

// Puts the row and any subtree it brings into this collection and the flat list. The flat position
// is worked out before the counts and lists change, since it depends on the old FAllCount and on
// the row now at Index.
void TkListItems::AddItem(TkListItem* Item, int Index)
{
    Item->FIndex2 = 0;
    Item->FAbsIndex = -1;
    Item->FAbsIndex2 = 0;
    if (FOwnerItem) Item->FVisible = FOwnerItem->FExpanded;
    TkListRowEngine* engine = FOwnerList;
    int hint = FCacheParentAbsIndex;
    FCacheParentAbsIndex = -1;
    // The cached position of the owner row is used once, and only if the flat list still holds
    // that owner there. Otherwise GetAbsIndex is asked.
    if (hint >= 0 && !(engine && FOwnerItem && hint < engine->FAllList.Count() && engine->FAllList.GetAItem(hint) == FOwnerItem)) hint = -1;

    auto& list = ItemList();
    const int count = int(list.size());
    const int subtree = 1 + Item->AllCount();
    int flat = -1; // flat position, -1 appends to the flat list
    bool appendedToParent = false;
    if (Index < 0 || Index >= count) {
        TOrderKey key{count, 0};
        if (count > 0) {
            // Removals inside an update can leave the last key at or above the count. With keys 0
            // and 3 left in two rows, (2, 0) would sort before (3, 0), so the new row gets (3, 1)
            // and position 2 is marked stale.
            const TkListItem* prev = At(list, count - 1);
            const TOrderKey prevKey{prev->FIndex, prev->FIndex2};
            if (!(prevKey < key)) key = TOrderKey{prevKey.First, prevKey.Second + 1};
        }
        list.push_back(Item);
        Item->FIndex = key.First;
        Item->FIndex2 = key.Second;
        if (key.First != count) MarkStale(std::min(key.First, count));
        if (engine && FOwnerItem) {
            // The new row goes after the owner's last descendant: an owner at 4 with FAllCount 3
            // fills 5 to 7, so the row lands at 8.
            flat = (hint >= 0 ? hint : FOwnerItem->GetAbsIndex()) + FAllCount + 1;
            appendedToParent = Index < 0;
        }
    } else {
        TkListItem* held = At(list, Index);
        // The row takes the flat place of the one it pushes down. At index 0 that is the place
        // right after the owner, or 0 at the top level.
        if (engine) flat = Index > 0 ? held->GetAbsIndex() : FOwnerItem ? FOwnerItem->GetAbsIndex() + 1 : 0;
        list.insert(list.begin() + Index, Item);
        Item->FIndex = Index;
        Item->FIndex2 = 0;
        UpdateIndexKeys(int(list.size()) - 1, Index, Item);
    }
    ChangeAllCount(subtree);

    Item->FOwner = this;
    Item->FParent = FOwnerItem;
    Item->FLevel = FOwnerItem ? FOwnerItem->FLevel + 1 : 0;
    Item->BindCollection(this, TakeNextID());
    // Comes after FLevel is set, because the children take their level from it.
    if (Item->FChilds) Item->FChilds->SetOwnerList(engine);

    if (engine) {
        TkListItemList& all = engine->FAllList;
        // The row, then the rows of its subtree in pre-order right after it.
        std::vector<TkListItem*> order;
        auto collect = [&order](auto& self, TkListItem* row) -> void {
            order.push_back(row);
            for (int i = 0; i < row->Count(); ++i) self(self, row->FChilds->GetItem(i));
        };
        collect(collect, Item);
        for (size_t k = 0; k < order.size(); ++k) {
            TkListItem* row = order[k];
            // Rows go in one after the other, so the k-th row of the subtree lands k places after
            // the first. A position of -1 or past the end takes the append branch.
            const int position = flat >= 0 ? flat + int(k) : -1;
            if (position >= 0 && position < all.Count()) {
                all.Insert(position, row);
                row->FAbsIndex = position;
                row->FAbsIndex2 = 0;
                engine->RenumberInserted(position, all.Count() - 1, k == 0 && appendedToParent, row);
                // These fields hold flat positions, so those at or behind the new row move down by
                // one to stay on the same row. An unset -1 is never moved.
                for (int* mouseRow : {&engine->FMouseMoveRow_Last, &engine->FMouseDownRow, &engine->FMouseMoveRow})
                    if (*mouseRow >= position) ++*mouseRow;
            } else {
                const int at = all.Add(row);
                TOrderKey key{at, 0};
                if (at > 0) {
                    const TkListItem* prev = all.GetAItem(at - 1);
                    const TOrderKey prevKey{prev->FAbsIndex, prev->FAbsIndex2};
                    if (!(prevKey < key)) key = TOrderKey{prevKey.First, prevKey.Second + 1};
                }
                row->FAbsIndex = key.First;
                row->FAbsIndex2 = key.Second;
                if (key.First != at) engine->MarkIndexChanged(std::min(key.First, at));
                // SetRowRect finds the previous row through FAbsIndex, so the keys are set first.
                engine->SetRowRect(row);
                // No row follows this one, so no rectangle is rewritten; outside updates the call
                // still clears the cache and reports the new layout.
                engine->UpdateRowRects(at + 1, row, -1);
            }
        }
    }

    TkListItem* owner = FOwnerItem;
    // A group row that hides itself while it has no visible child is shown again when a visible
    // one arrives. FFoldExpanding is up only during SetVisible and is lowered on a throw too.
    if (engine && owner && owner->FGroupID >= 0 && engine->GroupAutoHide(owner) && !owner->FVisible && Item->FVisible) {
        owner->FFoldExpanding = true;
        try {
            owner->SetVisible(true);
        } catch (...) {
            owner->FFoldExpanding = false;
            throw;
        }
        owner->FFoldExpanding = false;
    }
    Notify(Item, rtl::cnAdded);
    Changed();
}

void TkListItems::RemoveItem(TkListItem* Item)
{
    Notify(Item, rtl::cnExtracting);
    TkListRowEngine* engine = FOwnerList;
    // Both positions and the subtree size are read up front, while the row is still in the lists
    // and its keys still hold.
    const int absIndex = Item->GetAbsIndex();
    const int index = Item->GetIndex();
    const int subtree = 1 + Item->AllCount();
    if (engine) {
        // The engine remembers some rows by pointer, and those that name the leaving row are
        // dropped here.
        if (engine->FLastTopMostItem == Item) engine->FLastTopMostItem = nullptr;
        if (engine->FLastBottomMostItem == Item) engine->FLastBottomMostItem = nullptr;
        if (engine->FMouseMoveRowItem == Item || engine->FMouseMoveRow == absIndex) {
            engine->FMouseMoveRowItem = nullptr;
            engine->FMouseMoveRow = -1;
        }
        if (engine->FMouseDownRowItem == Item) engine->FMouseDownRowItem = nullptr;
        if (engine->FLastGetDataItem == Item) {
            engine->FLastGetDataItem = nullptr;
            engine->FLastGetDataItemCol = -1;
        }
        TkListItemList& all = engine->FAllList;
        if (absIndex >= 0 && absIndex < all.Count()) {
            if (all.GetAItem(absIndex) != Item) throw rtl::Exception(u"TkListItems.RemoveItem, FAbsIndex <> Item");
            // the row and the rows of its subtree, which follow it
            for (int k = 0; k < subtree && absIndex < all.Count(); ++k) all.RemoveAt(absIndex);
            // Outside updates the rows behind the gap are laid out at once; inside one only the
            // stale mark is lowered.
            if (engine->FAllUpdateCount == 0)
                engine->UpdateRowRects(absIndex, nullptr, -1);
            else if (absIndex < all.Count())
                engine->MarkIndexChanged(std::min(Item->FAbsIndex, absIndex));
        }
    }
    auto& list = ItemList();
    if (index >= 0 && index < int(list.size())) {
        if (list[size_t(index)] != Item) throw rtl::Exception(u"TkListItems.RemoveItem, FIndex <> Item");
        list.erase(list.begin() + index);
        if (!Updating() && !EngineUpdating())
            RenumberKeys(index);
        else if (index < int(list.size()))
            MarkStale(std::min(Item->FIndex, index));
    }
    ChangeAllCount(-subtree);
    Item->FIndex = -1;
    Item->FIndex2 = 0;
    Item->FAbsIndex = -1;
    Item->FAbsIndex2 = 0;
    // With level -1 here, SetOwnerList below gives the direct children level 0. The subtree stays
    // attached to the row, so a later AddItem can insert it whole.
    Item->FLevel = -1;
    Item->FOwner = nullptr;
    Item->FParent = nullptr;
    if (Item->FChilds) Item->FChilds->SetOwnerList(nullptr);
    Item->BindCollection(nullptr, Item->ID());
    Changed();
}

void TkListItems::Update(rtl::TCollectionItem* Item)
{
    bool relayout = true;
    // CallBehind is a one-time request: it is read and cleared, and a false value skips the
    // relayout when a row is given.
    if (CallBehind) {
        relayout = *CallBehind;
        CallBehind = nullptr;
    }
    TkListRowEngine* engine = FOwnerList;
    auto renumber = [](auto& self, TkListItems* items) -> void {
        // Descends only into marked collections, starting at the lowest stale position. A
        // collection still being updated keeps its mark for later.
        if (!items || !items->FIndexChanged || items->Updating() || items->EngineUpdating()) return;
        const int from = std::max(items->FIndexTopChange, 0);
        items->RenumberKeys(from);
        for (int i = from; i < items->Count(); ++i) self(self, items->GetItem(i)->FChilds);
        items->FIndexChanged = false;
        items->FIndexTopChange = INT_MAX;
    };
    renumber(renumber, this);
    // While an update is open anywhere in the engine, layout and repaint wait for the one that
    // closes last.
    if (!engine || engine->FAllUpdateCount > 0) return;
    // The last update of the engine ended here: every collection still marked stale is
    // renumbered, also one whose ancestors' marks were resolved while it was updating.
    if (engine->FAnyCollectionStale) {
        engine->FAnyCollectionStale = false;
        auto all = [](auto& self, TkListItems* items) -> void {
            if (!items) return;
            if (items->FIndexChanged) {
                items->RenumberKeys(0);
                items->FIndexChanged = false;
                items->FIndexTopChange = INT_MAX;
            }
            for (int i = 0; i < items->Count(); ++i) self(self, items->GetItem(i)->FChilds);
        };
        all(all, engine->FItems);
    }
    auto* row = static_cast<TkListItem*>(Item);
    const int a = row ? row->GetAbsIndex() : -1;
    // A given row is laid out from its own position on. Without a row, -1 resolves just the stale
    // part, if there is one, and a CallBehind of false lays out everything from 0.
    if (relayout || !row) engine->UpdateRowRects(!row && !relayout ? 0 : a, nullptr, -1);
    engine->InvalidateRows(a);
}

// SortTreeLevel below 0 sorts all levels, 0 only the top, and N the rows at level N. With 2, the
// top and level 1 are only passed through, level 2 is sorted and nothing below it is visited.
// Depth is 0 for the outermost call, which alone rewrites the flat list.
void TkListItems::SortLevel(int SortTreeLevel, TListSortState SortState, int ColumnIndex,
                            const TkListRowEngine::TCompareEvent& CompareEvent, void* Data, int Depth)
{
    TkListRowEngine* engine = FOwnerList;
    if (!engine) return;
    ++engine->FSortCallCounter;
    if (!CompareEvent || Count() == 0) return;
    BeginUpdate();
    try {
        // The start position, the previous row's bottom and the tie-break below read the flat keys
        // and rectangles, so these are made exact first.
        if (engine->FAllIndexChanged) engine->UpdateRowRects(-1, nullptr, -1);
        const bool sortThis = SortTreeLevel < 0 || (SortTreeLevel == 0 && !FOwnerItem) ||
                              (SortTreeLevel > 0 && FOwnerItem && FOwnerItem->FLevel + 1 == SortTreeLevel);
        if (sortThis && FIndexChanged) {
            RenumberKeys(0);
            FIndexChanged = false;
            FIndexTopChange = INT_MAX;
        }
        int position = 0, bottom = 0;
        if (Depth <= 0) {
            // The rewrite begins where this collection's first row stands now. For the children of
            // a row at 4 that is position 5, with the top at that row's bottom edge.
            const int start = GetItem(0)->GetAbsIndex();
            if (start > 0) {
                TkListItem* prev = engine->FAllList.GetAItem(start - 1);
                position = prev->GetAbsIndex() + 1;
                bottom = prev->FRect.Bottom;
            }
        }
        const bool sortSub = SortTreeLevel < 0 || (SortTreeLevel > 0 && !FOwnerItem) ||
                             (FOwnerItem && FOwnerItem->FLevel + 2 <= SortTreeLevel);
        if (sortSub)
            for (int i = 0; i < Count(); ++i) {
                TkListItem* item = GetItem(i);
                // A sub-level hands the handler the FData of its owner row in place of Data.
                if (item->Count() > 0)
                    item->FChilds->SortLevel(SortTreeLevel, SortState, ColumnIndex, CompareEvent, item->FData, Depth + 1);
            }
        if (sortThis) {
            auto compare = [&](rtl::TCollectionItem* a, rtl::TCollectionItem* b) {
                auto* A = static_cast<TkListItem*>(a);
                auto* B = static_cast<TkListItem*>(b);
                int result = 0;
                CompareEvent(engine, A, B, SortState, SortTreeLevel, ColumnIndex, Data, result);
                // Quicksort does not keep equal rows in order, so a tie is decided by flat
                // position. Those positions still show the order before the sort, because the flat
                // list is rewritten only at the end.
                if (result == 0) {
                    const int d = A->GetAbsIndex() - B->GetAbsIndex();
                    result = d < 0 ? -1 : d > 0 ? 1 : 0;
                }
                return result;
            };
            QuickSort(ItemList(), 0, Count() - 1, compare);
            RenumberKeys(0);
        }
        if (Depth <= 0) {
            // Cached positions no longer hold once the rows are rewritten.
            engine->FAllList.ClearCacheList();
            // Rows behind this subtree need no change, as sorting alters neither the number of
            // rows nor the sum of their heights.
            RewriteRows(this, engine->FAllList, position, bottom);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

} // namespace qv
