/*
 * Maintains the flat pre-order list of rows: their absolute keys and their stacked rectangles.
 * While FAllUpdateCount is above 0, an inserted or renumbered row gets a key that fits its
 * neighbours, and FAllIndexTopChange remembers the lowest stale position. UpdateRowRects later
 * walks from there, turns positions into keys and stacks each row below the previous one. The
 * collections call in here after changing the list, so list, keys and mark have to be changed in
 * that order.
 */
#include "CommonLib/QvControl/treeview/TkListRowEngine.h"

#include "CommonLib/QvControl/treeview/OrderKeys.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"

#include <algorithm>

namespace qv {

namespace {
struct FlatKeys {
    TkListItemList& list;
    TOrderKey operator()(int i) const
    {
        const TkListItem* row = list.GetAItem(i);
        return {row->FAbsIndex, row->FAbsIndex2};
    }
};
struct FlatSetKeys {
    TkListItemList& list;
    void operator()(int i, TOrderKey k) const
    {
        TkListItem* row = list.GetAItem(i);
        row->FAbsIndex = k.First;
        row->FAbsIndex2 = k.Second;
    }
};
} // namespace

// The collection's constructor only stores the engine pointer, so it can run before the fields
// declared after FItems are set.
TkListRowEngine::TkListRowEngine() : FItems(new TkListItems(this, nullptr)) {}

TkListRowEngine::~TkListRowEngine()
{
    ++FAllUpdateCount; // the rows leave without relayout
    // Done while the engine's fields still exist, because the collection's destructor writes
    // FAllUpdateCount.
    delete FItems;
    FItems = nullptr;
}

void TkListRowEngine::Lower(int Value)
{
    // Marks at 7, 3 and 5 leave 3, and a negative position counts as 0.
    FAllIndexTopChange = std::min(FAllIndexTopChange, std::max(Value, 0));
    FAllIndexChanged = true;
}

void TkListRowEngine::MarkIndexChanged(int Index) { Lower(Index); }

void TkListRowEngine::SetRowRect(TkListItem* Item)
{
    if (Item->FHeight <= 0) {
        Item->FHeight = FItemHeight;
        Item->FStoredHeight = false;
    }
    const int position = Item->FAbsIndex;
    // Reads the position from FAbsIndex, so the key must be set before the call. The first row
    // starts at 0, and a hidden row gets an empty rectangle while its FHeight is kept.
    const int top = position > 0 && position - 1 < FAllList.Count() ? FAllList.GetAItem(position - 1)->FRect.Bottom : 0;
    Item->FRect = TListRect{0, top, 0, top + (Item->FVisible ? Item->FHeight : 0)};
}

void TkListRowEngine::RepairKeysForward(int From)
{
    // The qv:: is needed: the bare name would find this method and not the free function.
    qv::RepairKeysForward(From, FAllList.Count(), FlatKeys{FAllList}, FlatSetKeys{FAllList});
}

void TkListRowEngine::RepairKeysBackward(int From)
{
    qv::RepairKeysBackward(From, FAllList.Count(), FlatKeys{FAllList}, FlatSetKeys{FAllList});
}

void TkListRowEngine::RenumberInserted(int FromIndex, int ToIndex, bool AtEnd, TkListItem* Item)
{
    if (!Item) Item = FAllList.GetAItem(FromIndex);
    Item->FAbsIndex = FromIndex;
    Item->FAbsIndex2 = 0;
    SetRowRect(Item);
    if (FAllUpdateCount == 0) {
        // The new row is the base, so the rows behind it are stacked from its bottom edge and
        // rekeyed from FromIndex + 1.
        UpdateRowRects(FromIndex + 1, Item, ToIndex);
        return;
    }
    const TOrderKey key = FitKey(FromIndex, FAllList.Count(), AtEnd, FlatKeys{FAllList}, FlatSetKeys{FAllList});
    Lower(std::min(FromIndex, key.First));
}

void TkListRowEngine::RenumberRange(int FromIndex, int ToIndex)
{
    if (FAllUpdateCount == 0) {
        UpdateRowRects(FromIndex, nullptr, ToIndex);
        return;
    }
    int lowest = FromIndex;
    FlatKeys key{FAllList};
    FlatSetKeys setKey{FAllList};
    for (int j = FromIndex; j <= ToIndex && j < FAllList.Count(); ++j) {
        TOrderKey k{j, 0};
        // Position j is used as the key unless the row before is already at or past it. After (5,
        // 0), position 4 gets (5, 1), position 5 gets (5, 2) and position 6 is exact again as (6,
        // 0).
        if (j > 0 && k <= key(j - 1)) k = TOrderKey{key(j - 1).First, key(j - 1).Second + 1};
        setKey(j, k);
        lowest = std::min(lowest, k.First);
    }
    // The last key of the range may now reach the rows behind it, so they are pushed up where
    // needed.
    RepairKeysForward(ToIndex + 1);
    Lower(lowest);
}

void TkListRowEngine::UpdateRowRects(int FromIndex, TkListItem* Item, int ToIndex)
{
    // A FromIndex of -1 means from the stale mark, and without a mark no row is touched.
    if (FAllIndexChanged || FromIndex >= 0) {
        // Without a base row the start is widened to the mark: asked for 8 with the mark at 3, the
        // walk begins at 3, so its first top rests on a row that is up to date.
        if (!Item) FromIndex = FromIndex < 0 ? FAllIndexTopChange : std::min(FromIndex, FAllIndexTopChange);
        FromIndex = std::max(FromIndex, 0);
        const int count = FAllList.Count();
        if (ToIndex < 0 || ToIndex >= count) ToIndex = count - 1;
        int bottom = 0;
        if (Item)
            bottom = Item->FRect.Bottom;
        else if (FromIndex > 0 && FromIndex - 1 < count)
            bottom = FAllList.GetAItem(FromIndex - 1)->FRect.Bottom;
        for (int j = FromIndex; j <= ToIndex; ++j) {
            TkListItem* row = FAllList.GetAItem(j);
            const int height = row->FVisible ? row->FHeight : 0;
            row->FRect = TListRect{0, bottom, 0, bottom + height};
            bottom += height;
            row->FAbsIndex = j;
            row->FAbsIndex2 = 0;
        }
        // With a base row the start was not widened, so rows before it may still be stale and the
        // mark has to stay.
        if (!Item) {
            FAllIndexTopChange = INT_MAX;
            FAllIndexChanged = false;
        }
    }
    // Rectangles are written even inside an update, but the cache reset and the report to the
    // painting engine wait until none is open.
    if (FAllUpdateCount > 0) return;
    FAllList.ClearCacheList();
    RowRectsUpdated();
}

void TkListRowEngine::Clear()
{
    // Raised directly, so the EndUpdate inside FItems->Clear() does not start a layout of its own.
    ++FAllUpdateCount;
    try {
        FItems->Clear();
    } catch (...) {
        --FAllUpdateCount;
        throw;
    }
    --FAllUpdateCount;
    FAllList.ClearCacheList();
    FAllList.Clear(false);
    // The removals left stale marks in the engine and the top collection; with no rows left there
    // is nothing to renumber.
    FAllIndexTopChange = INT_MAX;
    FAllIndexChanged = false;
    FItems->FIndexTopChange = INT_MAX;
    FItems->FIndexChanged = false;
    // With the mark cleared, -1 skips the walk, and the call only resets the cache and reports the
    // empty layout if no outer update is open.
    UpdateRowRects(-1, nullptr, -1);
    Invalidate();
}

void TkListRowEngine::Sort(int SortTreeLevel, TListSortState SortState, int ColumnIndex, const TCompareEvent& CompareEvent, void* Data)
{
    // Held around SortLevel so that the nested updates of the sub-levels do not relayout; that
    // happens once, when this one closes.
    FItems->BeginUpdate();
    try {
        FItems->SortLevel(SortTreeLevel, SortState, ColumnIndex, CompareEvent, Data, 0);
    } catch (...) {
        FItems->EndUpdate();
        throw;
    }
    FItems->EndUpdate();
}

} // namespace qv
