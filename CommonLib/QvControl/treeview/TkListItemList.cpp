/*
 * Keeps one ordered sequence of row pointers cut into segments, so an insert or removal shifts
 * only one segment's pointers. Flat positions are resolved by summing segment lengths, or from the
 * remembered last access when the next request is a neighbour. Each call that shifts positions
 * must also correct or drop that remembered access and the cached row positions. Searches by key
 * rely on the rows' keys ascending along the list. Segments are owned here and rows are not; only
 * Delete frees a row, and only one without an owner.
 */
#include "CommonLib/QvControl/treeview/TkListItemList.h"

#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TreeViewErrors.h"

#include <algorithm>
#include <cstdlib>

namespace qv {

// Starts with one empty segment, so the first Add has somewhere to append.
TkListItemList::TkListItemList()
{
    Clear(false);
}

// Cached rows must still be alive here, because dropping an entry writes to its row. The segments
// then free themselves, but not the rows.
TkListItemList::~TkListItemList()
{
    ClearCacheList();
}

void TkListItemList::IndexError(int Index) const { ListIndexError(Index); }
void TkListItemList::CountError() const { ListCountError(FListCurrent); }

TkListItemList::TSegment* TkListItemList::NewSegment()
{
    auto* segment = new TSegment;
    segment->reserve(size_t(FListMax));
    return segment;
}

int TkListItemList::SegmentLength(int Segment) const
{
    if (Segment < 0 || Segment >= FListCount) IndexError(Segment);
    return int(FListArray[size_t(Segment)]->size());
}

bool TkListItemList::IsCached(const TkListItem* Item) const
{
    return std::any_of(FCacheIndexList.begin(), FCacheIndexList.end(), [Item](auto* e) { return e->Item == Item; });
}

// From empty the slot array grows 4, 8, 12, 28, 44, 60, 76, then by a quarter, to 95. New slots
// are null, and only the first FListCount hold segments. Resizing moves the owning pointers, not
// the segments, so references to a segment stay valid.
void TkListItemList::GrowSegmentArray()
{
    const size_t length = FListArray.size();
    const size_t delta = length > 64 ? length / 4 : length > 8 ? 16 : 4;
    FListArray.resize(length + delta);
}

// Makes Segment usable for rows: it creates one at the end, opens a new one in the middle when
// InsertNew is set, or accepts the existing one. Segment may equal FListCount but not exceed it.
void TkListItemList::EnsureSegment(int Segment, bool InsertNew)
{
    if (Segment < 0 || Segment > FListCount) IndexError(Segment);
    if (Segment == FListCount) {
        if (size_t(FListCount) >= FListArray.size()) GrowSegmentArray();
        FListArray[size_t(Segment)].reset(NewSegment());
        ++FListCount;
        FListCurrent = std::max(FListCurrent, Segment);
    } else if (InsertNew) {
        if (size_t(FListCount) >= FListArray.size()) GrowSegmentArray();
        // The slot at FListCount is free: shift the segments from Segment up by one.
        std::move_backward(FListArray.begin() + Segment, FListArray.begin() + FListCount, FListArray.begin() + FListCount + 1);
        FListArray[size_t(Segment)].reset(NewSegment());
        ++FListCount;
        // The append segment has moved up one slot with the shift, so its number must follow it.
        if (FListCurrent >= Segment) ++FListCurrent;
    } else {
        // The reused segment is about to receive rows. If appends stayed on an earlier segment,
        // the next Add would put its row ahead of them.
        FListCurrent = std::max(FListCurrent, Segment);
    }
}

void TkListItemList::ResetLastGet()
{
    FLastGet_Index = -1;
    FLastGet_ListId = -1;
    FLastGet_SubIndex = -1;
}

int TkListItemList::Add(TkListItem* Item)
{
    // Inserts can take a segment past FListMax, hence >= and not ==. The next segment may already
    // exist, empty, and is then filled instead of a new one being made.
    if (FListCurrent < 0 || int(FListArray[size_t(FListCurrent)]->size()) >= FListMax) {
        const int next = FListCurrent + 1;
        EnsureSegment(next, false);
        FListCurrent = next;
    }
    FListArray[size_t(FListCurrent)]->push_back(Item);
    return FCount++;
}

// Walks the segments, subtracting lengths: with lengths 10000 and 300, Index 10050 leaves 50 and
// gives segment 1, sub 50. Empty segments are stepped over, since rest < 0 cannot hold. Running
// off the end raises the count error.
void TkListItemList::Locate(int Index, int& Segment, int& Sub) const
{
    int rest = Index;
    for (int s = 0; s < FListCount; ++s) {
        const int n = int(FListArray[size_t(s)]->size());
        if (rest < n) {
            Segment = s;
            Sub = rest;
            return;
        }
        rest -= n;
    }
    CountError();
}

void TkListItemList::Insert(int Index, TkListItem* Item)
{
    if (Index < 0 || Index > FCount) IndexError(Index);
    int segment = 0, sub = 0;
    Locate(Index, segment, sub); // Index == Count finds no segment
    // Rows from Index on slide by one, so a remembered position there would name the wrong row; an
    // earlier one still holds.
    if (FLastGet_Index >= Index) ResetLastGet();
    for (auto* entry : FCacheIndexList)
        if (entry->AbsIndex >= Index) ++entry->AbsIndex;
    TSegment& list = *FListArray[size_t(segment)];
    list.insert(list.begin() + sub, Item);
    ++FCount;
    // The insert that brings a segment to 15000 rows moves 5000 to the front of the next one,
    // which keeps the flat order. A next segment already holding 10000 is left alone and a new one
    // goes between; one with 9999 would reach 14999, still under the split size.
    if (int(list.size()) >= FListMax + FListMax / 2) {
        const int next = segment + 1;
        if (next < FListCount && int(FListArray[size_t(next)]->size()) >= FListMax)
            EnsureSegment(next, true);
        else
            EnsureSegment(next, false);
        TSegment& full = *FListArray[size_t(segment)];
        TSegment& target = *FListArray[size_t(next)];
        target.insert(target.begin(), full.begin() + FListMax, full.end());
        full.resize(size_t(FListMax));
        ResetLastGet(); // a cached sub-position beyond the split no longer holds
    }
}

// CacheIndex is a place in the cache, not a row position. The row's back pointer is cleared before
// the entry is freed, or Find would read freed memory.
void TkListItemList::DeleteList(int CacheIndex)
{
    TAbsIndexCacheEntry* entry = FCacheIndexList[size_t(CacheIndex)];
    QV_LIST_ASSERT(entry->Item && entry->Item->FCacheAbsIndex == entry, "TkListItemList.DeleteList, error: FCacheAbsIndex.Item <> Item");
    entry->Item->FCacheAbsIndex = nullptr;
    FCacheIndexList.erase(FCacheIndexList.begin() + CacheIndex);
    delete entry;
}

void TkListItemList::RemoveAt(int Index)
{
    if (Index < 0 || Index >= FCount) IndexError(Index);
    int segment = 0, sub = 0;
    Locate(Index, segment, sub);
    if (FLastGet_Index >= Index) ResetLastGet();
    for (int i = 0; i < int(FCacheIndexList.size());) {
        TAbsIndexCacheEntry* entry = FCacheIndexList[size_t(i)];
        // DeleteList closes the gap, so i stays put and the next entry is looked at in the same
        // place.
        if (entry->AbsIndex == Index) {
            DeleteList(i);
            continue;
        }
        if (entry->AbsIndex > Index) --entry->AbsIndex;
        ++i;
    }
    TSegment& list = *FListArray[size_t(segment)];
    list.erase(list.begin() + sub);
    --FCount;
    // An emptied segment stays allocated. Appends step back to the previous one and come back to
    // it when that is full.
    if (list.empty() && segment == FListCurrent && segment > 0) --FListCurrent;
}

void TkListItemList::Delete(int Index)
{
    TkListItem* item = GetAItem(Index);
    if (item->Owner()) {
        item->Delete();
        return;
    }
    // The row must leave the list before it is freed, because RemoveAt may still clear its cache
    // back pointer.
    RemoveAt(Index);
    delete item;
}

// Resolves Index from the last access when it is the same row or a direct neighbour; False sends
// the caller to a full scan. From 9999 at segment 0, sub 9999, asking for 10000 gives p = 10000,
// which a 10000-row segment turns into segment 1, sub 0. Going back gives p = -1 and takes the
// last row of the earlier segment.
bool TkListItemList::ShortPath(int Index, int& Segment, int& Sub) const
{
    if (Index <= 0 || FLastGet_Index < 0 || std::abs(Index - FLastGet_Index) > 1) return false;
    if (FLastGet_ListId < 0 || FLastGet_ListId >= FListCount) return false;
    int s = FLastGet_ListId;
    int p = FLastGet_SubIndex + (Index - FLastGet_Index);
    if (p < 0) {
        // the last row of the nearest earlier non-empty segment
        do --s;
        while (s >= 0 && FListArray[size_t(s)]->empty());
        if (s < 0) return false;
        p = int(FListArray[size_t(s)]->size()) - 1;
    }
    while (s < FListCount && p >= int(FListArray[size_t(s)]->size())) {
        p -= int(FListArray[size_t(s)]->size());
        ++s;
    }
    if (s >= FListCount) return false;
    Segment = s;
    Sub = p;
    return true;
}

void TkListItemList::ResolveAccess(int Index, int& Segment, int& Sub, bool Backward)
{
    if (Index < 0 || Index >= FCount) IndexError(Index);
    // Backward lets ShortPath judge the distance alone, so a step back is also cheap. Without it
    // only the same row or the next one may use the short path.
    const bool near = Backward || Index - FLastGet_Index == 0 || Index - FLastGet_Index == 1;
    if (!near || !ShortPath(Index, Segment, Sub)) {
        ++FFullScans;
        Locate(Index, Segment, Sub);
    }
    FLastGet_Index = Index;
    FLastGet_ListId = Segment;
    FLastGet_SubIndex = Sub;
}

TkListItem* TkListItemList::GetAItem(int Index)
{
    int segment = 0, sub = 0;
    ResolveAccess(Index, segment, sub, true);
    return (*FListArray[size_t(segment)])[size_t(sub)];
}

void TkListItemList::PutAItem(int Index, TkListItem* Item)
{
    int segment = 0, sub = 0;
    ResolveAccess(Index, segment, sub, false);
    (*FListArray[size_t(segment)])[size_t(sub)] = Item;
}

void TkListItemList::Move(int FromIndex, int ToIndex)
{
    if (FromIndex < 0 || FromIndex >= FCount) IndexError(FromIndex);
    if (ToIndex < 0 || ToIndex >= FCount) IndexError(ToIndex);
    if (FromIndex == ToIndex) return;
    // Every row between the two positions shifts, so the whole cache is dropped rather than
    // corrected.
    ClearCacheList();
    if (FLastGet_Index >= std::min(FromIndex, ToIndex)) ResetLastGet();
    int fromSegment = 0, fromSub = 0, toSegment = 0, toSub = 0;
    Locate(FromIndex, fromSegment, fromSub);
    Locate(ToIndex, toSegment, toSub);
    // Within one segment a rotate does the move: taking sub 1 to 3 in A B C D gives A C D B.
    if (fromSegment == toSegment) {
        TSegment& list = *FListArray[size_t(fromSegment)];
        auto from = list.begin() + fromSub, to = list.begin() + toSub;
        if (fromSub < toSub)
            std::rotate(from, from + 1, to + 1);
        else
            std::rotate(to, from, from + 1);
        return;
    }
    TSegment& source = *FListArray[size_t(fromSegment)];
    TkListItem* item = source[size_t(fromSub)];
    source.erase(source.begin() + fromSub);
    TSegment& target = *FListArray[size_t(toSegment)];
    // Moving down, the rows up to To slid one place forward: the row goes after the one that
    // held To. Moving up, it goes before it.
    if (FromIndex < ToIndex)
        target.insert(target.begin() + toSub + 1, item);
    else
        target.insert(target.begin() + toSub, item);
}

// A cached row answers at once and has its Tick renewed. Otherwise a binary search by absolute key
// runs, and a hit is cached.
bool TkListItemList::Find(TkListItem* Item, int& Index)
{
    if (Item->FCacheAbsIndex) {
        TAbsIndexCacheEntry* entry = Item->FCacheAbsIndex;
        entry->Tick = ++FUseCounter;
        Index = entry->AbsIndex;
        return true;
    }
    int lo = 0, hi = FCount - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        TkListItem* probe = GetAItem(mid);
        // Identity is tested before the keys, so a row is not compared with itself and the search
        // ends on it directly.
        if (probe == Item) {
            lo = mid;
            hi = mid - 1;
            break;
        }
        if (CompareAbsKey(probe, Item) < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    Index = lo;
    if (lo >= FCount || GetAItem(lo) != Item) return false;
    // With seven entries present, the one with the lowest Tick goes before the new one is added.
    // This precedes the lower_bound below, whose iterator an erase would invalidate.
    if (FCacheIndexList.size() > 6) {
        size_t oldest = 0;
        for (size_t i = 1; i < FCacheIndexList.size(); ++i)
            if (FCacheIndexList[i]->Tick < FCacheIndexList[oldest]->Tick) oldest = i;
        TAbsIndexCacheEntry* evicted = FCacheIndexList[oldest];
        QV_LIST_ASSERT(evicted->Item && evicted->Item->FCacheAbsIndex == evicted, "TkListItemList.Find, error: FCacheAbsIndex.Item <> Item");
        evicted->Item->FCacheAbsIndex = nullptr;
        FCacheIndexList.erase(FCacheIndexList.begin() + ptrdiff_t(oldest));
        delete evicted;
    }
    auto at = std::lower_bound(FCacheIndexList.begin(), FCacheIndexList.end(), lo,
                               [](const TAbsIndexCacheEntry* e, int v) { return e->AbsIndex < v; });
    QV_LIST_ASSERT(at == FCacheIndexList.end() || (*at)->AbsIndex != lo, "TkListItemList.Find, error: same index");
    auto* entry = new TAbsIndexCacheEntry{lo, Item, ++FUseCounter};
    FCacheIndexList.insert(at, entry);
    Item->FCacheAbsIndex = entry;
    return true;
}

// Compares FAbsIndex alone, not FAbsIndex2, so it fits only while FAbsIndex ascends along the
// list. With keys 2, 5, 9 a search for 6 gives Index 2 and False; an empty range also gives False.
bool TkListItemList::FindByAbsIndex(int AbsIndex, int& Index, int Hi, int Lo)
{
    if (Hi == -2) Hi = FCount - 1;
    int lo = std::max(Lo, 0), hi = std::min(Hi, FCount - 1);
    const int end = hi + 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (GetAItem(mid)->FAbsIndex < AbsIndex)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    Index = lo;
    return lo < end && GetAItem(lo)->FAbsIndex == AbsIndex;
}

void TkListItemList::ClearCacheList()
{
    for (auto* entry : FCacheIndexList) {
        QV_LIST_ASSERT(entry->Item && entry->Item->FCacheAbsIndex == entry, "TkListItemList.ClearCacheList, error: FCacheAbsIndex.Item <> Item");
        entry->Item->FCacheAbsIndex = nullptr;
        delete entry;
    }
    FCacheIndexList.clear();
}

void TkListItemList::Clear(bool KeepNoSegment)
{
    ResetLastGet();
    // Frees the segments but leaves the rows themselves alive.
    FListArray.clear();
    FListCount = 0;
    FListCurrent = -1;
    FCount = 0;
    if (!KeepNoSegment) EnsureSegment(0, false);
}

int TkListItemList::Capacity() const
{
    int64_t total = 0;
    for (int s = 0; s < FListCount; ++s) total += int64_t(FListArray[size_t(s)]->capacity());
    return int(std::min<int64_t>(total, INT32_MAX));
}

void TkListItemList::SetCapacity(int Value)
{
    int rest = Value;
    if (FListCount > 0) {
        TSegment& last = *FListArray[size_t(FListCount - 1)];
        if (int(last.capacity()) < FListMax) {
            last.reserve(size_t(FListMax));
            rest = Value - FListMax;
        }
    }
    if (rest <= 0) return;
    // Rounds up to whole segments: a rest of 25000 wants 3. The 64-bit sum keeps a large Value
    // from overflowing.
    const int wanted = int((int64_t(rest) + FListMax - 1) / FListMax);
    if (wanted <= FListCount) return;
    if (FListArray.size() < size_t(wanted)) FListArray.resize(size_t(wanted));
    // FListCurrent is not moved, so appends first fill the segment they were on and then reach
    // these empty ones in order.
    for (int s = FListCount; s < wanted; ++s) FListArray[size_t(s)].reset(NewSegment());
    FListCount = wanted;
}

} // namespace qv
