#pragma once
// The row side of the list/tree engine that the item store relies on: the flat list, the update
// count, the stale mark of the absolute keys, row rectangles and the order keys of inserted and
// moved rows. The painting engine derives from it and answers the virtual requests.

#include "CommonLib/QvControl/treeview/TkListItemList.h"
#include "CommonLib/QvControl/treeview/TreeViewTypes.h"

#include <climits>
#include <functional>
#include <memory>

namespace qv {

class TkListItem;
class TkListItems;

class TkListRowEngine {
public:
    TkListRowEngine();
    virtual ~TkListRowEngine();
    TkListRowEngine(const TkListRowEngine&) = delete;
    TkListRowEngine& operator=(const TkListRowEngine&) = delete;

    TkListItems* Items() const { return FItems; }
    TkListItemList& AllList() { return FAllList; }

    // Gives an appended row its rectangle below the previous row (and ItemHeight when its
    // height is 0 or less).
    void SetRowRect(TkListItem* Item);
    void RenumberInserted(int FromIndex, int ToIndex, bool AtEnd, TkListItem* Item);
    void RenumberRange(int FromIndex, int ToIndex);
    void MarkIndexChanged(int Index);
    // Rows FromIndex..ToIndex (-1: the last) get their rectangles and keys (position, 0).
    void UpdateRowRects(int FromIndex, TkListItem* Item, int ToIndex);
    // Clears the row tree and the flat list.
    void Clear();
    // Sorts the rows of one level (< 0 all levels) with a compare handler.
    using TCompareEvent = std::function<void(TkListRowEngine* Sender, TkListItem* A, TkListItem* B, TListSortState State,
                                             int SortTreeLevel, int ColumnIndex, void* Data, int& Compare)>;
    void Sort(int SortTreeLevel, TListSortState SortState, int ColumnIndex, const TCompareEvent& CompareEvent, void* Data);

    // --- What the painting engine answers; the row side alone does nothing.
    virtual bool IsLoading() const { return false; }
    // Outside updates, once the rows were re-laid: the painting engine sets its scroll ranges.
    virtual void RowRectsUpdated() {}
    virtual void InvalidateRows(int AbsIndex) { (void)AbsIndex; }
    virtual void Invalidate() {}
    // True when the row's group (GroupID) hides its row once no child is visible.
    virtual bool GroupAutoHide(const TkListItem* Item) const { (void)Item; return false; }
    // The height a group row takes (0: keeps its own).
    virtual int GroupRowHeight() const { return 0; }
    virtual void GroupExpandChanged(TkListItem* Item, bool Expanded) { (void)Item; (void)Expanded; }
    // --- Geometry the painting engine answers for row rectangles (no columns, no scrolling here).
    virtual int ColumnCount() const { return 0; }
    virtual int ColumnWidth(int Index) const { (void)Index; return 0; }
    virtual int VirtualColumnCount() const { return -1; }
    virtual int HeaderWidth() const { return 0; }
    virtual int RowsWidth() const { return 0; }
    virtual TListRect RowToClient(const TListRect& Rect) const { return Rect; }
    virtual int VertScrollPosition() const { return 0; }
    virtual int VertScrollPage() const { return 0; }
    virtual bool AlwaysShowTopGroup() const { return false; }
    virtual bool Scroll(int X, int Y, bool SmoothAnim, bool AbsX, bool AbsY)
    {
        (void)X, (void)Y, (void)SmoothAnim, (void)AbsX, (void)AbsY;
        return false;
    }
    TListRect FLastTopMostItemRect;
    TListRect FLastBottomMostItemRect;

    // The kind of column Index's cells when a row does not override it (ltNone without columns).
    virtual TListColumnType ColumnDefaultType(int Index) const { (void)Index; return ltNone; }

    using TSubItemEvent = std::function<void(TkListRowEngine* Sender, TkListItem* Item, int Column, TOnEventParams& Params)>;
    TSubItemEvent FOnSubItemChecking;
    TSubItemEvent FOnSubItemChecked;

    // Fields the store reads and writes.
    TkListItemList FAllList;
    TkListItems* FItems = nullptr;
    int FItemHeight = 26;
    int FAllUpdateCount = 0;
    int FAllIndexTopChange = INT_MAX;
    bool FAllIndexChanged = false;
    // Some collection of this engine holds stale index keys.
    bool FAnyCollectionStale = false;
    int FSortCallCounter = 0;
    TkListItem* FLastGetDataItem = nullptr;
    int FLastGetDataItemCol = -1;
    TkListItem* FLastTopMostItem = nullptr;
    TkListItem* FLastBottomMostItem = nullptr;
    TkListItem* FMouseMoveRowItem = nullptr;
    int FMouseMoveRow = -1;
    int FMouseMoveRow_Last = -1;
    TkListItem* FMouseDownRowItem = nullptr;
    int FMouseDownRow = -1;
    TOnEventParams FEventParams;
    TCustomDrawParams FDrawParams;

private:
    // Keeps the keys strictly increasing after the rows at From.. (or ..From) were re-keyed.
    void RepairKeysForward(int From);
    void RepairKeysBackward(int From);
    void Lower(int Value);
};

} // namespace qv
