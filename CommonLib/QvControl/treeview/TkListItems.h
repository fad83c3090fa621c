#pragma once
// A collection of rows: the top level of a list/tree view or the children of one row. It keeps
// the rows' index keys, the number of rows in its subtrees (AllCount) and the first position
// from which keys may be stale inside an update.

#include "CommonLib/QvControl/treeview/TkListRowEngine.h"
#include "platform/rtl/Collections.h"

#include <climits>
#include <vector>

namespace qv {

class TkListItem;

class TkListItems : public rtl::TCollection {
    RTL_CLASS(TkListItems, rtl::TCollection)
public:
    TkListItems(TkListRowEngine* AOwner, TkListItem* AOwnerItem);
    ~TkListItems() override;

    int Count() const { return int(ItemList().size()); }
    TkListItem* GetItem(int Index) const;
    TkListItem* operator[](int Index) const { return GetItem(Index); }
    TkListItem* Add();
    TkListItem* Add(const std::vector<rtl::String>& Values);
    // Outside 0..Count-1 appends.
    TkListItem* Insert(int Index);
    void Clear();
    TkListItem* OwnerItem() const { return FOwnerItem; }
    TkListRowEngine* OwnerList() const { return FOwnerList; }
    void SetOwnerList(TkListRowEngine* Value);
    int AllCount() const { return FAllCount; }

    void BeginUpdate() override;
    void EndUpdate() override;
    // Reserves room for AddCapacity more rows, then BeginUpdate; True when this call opened the
    // outermost update of the collection.
    bool BeginUpdateEx(int AddCapacity);
    bool Updating() const { return UpdateCount() > 0; }
    bool EngineUpdating() const { return FOwnerList && FOwnerList->FAllUpdateCount > 0; }
    void SetCheckedAll(bool Checked, int Depth);
    // Writes the items (and with AllChilds their children) to the debugger output.
    void OutDebug(bool AllChilds);
    // The lines OutDebug writes.
    std::vector<rtl::String> DebugLines(bool AllChilds) const;
    void Update(rtl::TCollectionItem* Item) override;
    TPersistent* GetOwner() const override { return nullptr; }

    // Sorts this level (and sub-levels as SortTreeLevel asks) and rewrites the flat list.
    void SortLevel(int SortTreeLevel, TListSortState SortState, int ColumnIndex,
                   const TkListRowEngine::TCompareEvent& CompareEvent, void* Data, int Depth);

    // --- Kept by the rows.
    int FAllCount = 0;
    int FCacheParentAbsIndex = -1;
    int FIndexTopChange = INT_MAX;
    bool FIndexChanged = false;
    bool* CallBehind = nullptr;

    void AddItem(TkListItem* Item, int Index);
    void RemoveItem(TkListItem* Item);
    // The stale mark of this collection and its ancestors' (stops at one already marked).
    void MarkStale(int Position);
    // Marks this collection alone; True when it was marked already.
    bool MarkOne(int Position);
    void UpdateIndexKeys(int From, int To, TkListItem* Item);
    void RenumberKeys(int From);
    // Teardown of an owner row: updating for good, then every item freed.
    void SetUpdateCountForTeardown(int Value) { SetUpdateCount(Value); }
    void DeleteAll();
    void NotifyDeleting(TkListItem* Item);
    using TCollection::ItemList;

private:
    void ChangeAllCount(int Delta);
    TkListItem* FOwnerItem;
    TkListRowEngine* FOwnerList;
};

} // namespace qv
