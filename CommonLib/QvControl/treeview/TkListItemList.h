#pragma once
// The flat list of every row of a list/tree view in display order (the depth-first order of the
// row tree, collapsed and hidden rows included). A row's position here is its absolute index.
// Rows live in segments of 10000 (split only at 15000), a one-step cache makes sequential access
// free, and a cache of at most 7 rows answers where a row stands while an update has made the
// absolute indices stale (the rows' absolute keys are then searched).

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TkListItem;

// One entry of the abs-index cache; the row points back to it through FCacheAbsIndex.
struct TAbsIndexCacheEntry {
    int AbsIndex = 0;
    TkListItem* Item = nullptr;
    uint32_t Tick = 0; // use counter value of the last use
};

class TkListItemList {
public:
    TkListItemList();
    ~TkListItemList();
    TkListItemList(const TkListItemList&) = delete;
    TkListItemList& operator=(const TkListItemList&) = delete;

    int Count() const { return FCount; }
    // Appends; the result is the row's absolute index.
    int Add(TkListItem* Item);
    // 0 <= Index < Count; appending goes through Add.
    void Insert(int Index, TkListItem* Item);
    // Takes the row out without freeing it.
    void RemoveAt(int Index);
    // A row that still has a collection is deleted through its own Delete; otherwise it is taken
    // out and freed.
    void Delete(int Index);
    void Move(int FromIndex, int ToIndex);
    TkListItem* GetAItem(int Index);
    void PutAItem(int Index, TkListItem* Item);
    // The row's current position, through the abs-index cache and a search by absolute key;
    // not found: False with Index the insertion position.
    bool Find(TkListItem* Item, int& Index);
    // The lowest position in Lo..Hi (Hi -2: Count - 1) whose FAbsIndex >= AbsIndex; True when equal.
    bool FindByAbsIndex(int AbsIndex, int& Index, int Hi = -2, int Lo = 0);
    void Clear(bool KeepNoSegment = false);
    void ClearCacheList();
    int Capacity() const;
    void SetCapacity(int Value);

    // Inspection for diagnostics and tests.
    int SegmentCount() const { return FListCount; }
    int SegmentLength(int Segment) const;
    int SegmentArrayLength() const { return int(FListArray.size()); }
    int AppendSegment() const { return FListCurrent; }
    int CacheCount() const { return int(FCacheIndexList.size()); }
    bool IsCached(const TkListItem* Item) const;
    // Scans of the segments from the first one made by GetAItem/PutAItem.
    int64_t FullScans() const { return FFullScans; }

    static constexpr int ListMax = 10000;

private:
    using TSegment = std::vector<TkListItem*>;

    void EnsureSegment(int Segment, bool InsertNew);
    void GrowSegmentArray();
    TSegment* NewSegment();
    // Segment and sub-position of flat position Index (0 <= Index < Count).
    void Locate(int Index, int& Segment, int& Sub) const;
    bool ShortPath(int Index, int& Segment, int& Sub) const;
    void ResolveAccess(int Index, int& Segment, int& Sub, bool Backward);
    void ResetLastGet();
    void DeleteList(int CacheIndex);
    [[noreturn]] void IndexError(int Index) const;
    [[noreturn]] void CountError() const;

    int FCount = 0;
    int FListCount = 0;
    int FListCurrent = -1;
    std::vector<std::unique_ptr<TSegment>> FListArray;
    int FLastGet_Index = -1;
    int FLastGet_ListId = -1;
    int FLastGet_SubIndex = -1;
    int FListMax = ListMax;
    std::vector<TAbsIndexCacheEntry*> FCacheIndexList; // sorted by AbsIndex
    uint32_t FUseCounter = 0;
    int64_t FFullScans = 0;
};

} // namespace qv
