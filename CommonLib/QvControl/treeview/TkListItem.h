#pragma once
// One row or tree node of a list/tree view. A row lives in a collection (TkListItems: the top
// level or its parent's Childs) and, while that collection has an engine, in the engine's flat
// list. Inside updates its positions are carried as order keys (FIndex/FIndex2 in the
// collection, FAbsIndex/FAbsIndex2 in the flat list) that stay strictly increasing and are
// renumbered once at the end.

#include "CommonLib/QvControl/treeview/TreeViewTypes.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/StringList.h"

#include <cstdint>

namespace qv {

class TkListItems;
class TkListRowEngine;
class TQvTvListSubItem;
struct TAbsIndexCacheEntry;

class TkListItem : public rtl::TCollectionItem {
    RTL_CLASS(TkListItem, rtl::TCollectionItem)
public:
    explicit TkListItem(rtl::TCollection* ACollection);
    ~TkListItem() override;
    static void DescribeClass(rtl::TClassBuilder<TkListItem>& c);

    void Delete();
    TkListItems* Owner() const { return FOwner; }
    TkListItem* Parent() const { return FParent; }
    void SetParent(TkListItem* Value);
    int GetIndex() const;
    int Index() const { return GetIndex(); }
    void SetIndex(int Value) override;
    void SetCollection(rtl::TCollection* Value) override;
    int GetAbsIndex() const;
    int AbsIndex() const { return GetAbsIndex(); }
    int AllCount() const;
    int Count() const;
    int Level() const { return FLevel; }
    // The child collection and the sub-item list are made on first use.
    TkListItems* Childs() const;
    TQvTvListSubItem* SubItems() const;
    TkListItem* Root(bool AllowSelf) const;
    TListRect BoundsRect() const { return FRect; }
    void Refresh();
    // The row's rectangle, or a cell's (ColumnIndex >= 0), in client coordinates unless AbsRect.
    // Cells with a control of their own are left to the engine (their extents follow the column).
    TListRect DisplayRect(int ColumnIndex, bool AbsRect, bool FullRect, bool IgnoreControl, bool BaseOnControl);
    // Scrolls the row into view, below its pinned group row.
    void MakeVisible(bool SmoothScroll);

    const rtl::String& Caption() const { return FCaption; }
    void SetCaption(const rtl::String& Value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    bool StoredHeight() const { return FStoredHeight; }
    int GroupID() const { return FGroupID; }
    void SetGroupID(int Value);
    bool Selected() const { return FSelected; }
    void SetSelected(bool Value);
    bool Focused() const { return FFocused; }
    void SetFocused(bool Value);
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t Value);
    // Which: 0 ImageIndex, 1 OverlayIndex, 2 StateIndex.
    int GetImageIndex(int Which) const;
    void SetImageIndex(int Which, int Value);
    int LeftOffset() const { return FLeftOffset; }
    void SetLeftOffset(int Value);
    bool AllowDrawCheckbox() const { return FAllowDrawCheckbox; }
    void SetAllowDrawCheckbox(bool Value);
    TListRect NCRect() const { return FNCRect; }
    void SetNCRect(const TListRect& Value);
    void* Data() const { return FData; }
    void SetData(void* Value) { FData = Value; }
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    const rtl::String& Hint() const { return FHint; }
    void SetHint(const rtl::String& Value) { FHint = Value; }

    rtl::String GetText(int ColumnIndex) const;
    void SetText(int ColumnIndex, const rtl::String& Value);
    bool GetSubChecked(int ColumnIndex) const;
    void SetSubChecked(int ColumnIndex, bool Value);
    // Per-cell column kinds, lines "<column>=<ordinal>"; nil until first used.
    TListColumnType GetColumnsType(int Index) const;
    void SetColumnsType(int Index, TListColumnType Value);
    rtl::TStringList* ColumnsTypes() const;
    void SetColumnsTypes(const rtl::TStrings* Value);
    bool ColumnsTypesStored() const;
    int GetSubItemImage(int Index) const;
    void SetSubItemImage(int Index, int Value);

    // The end of every setter: marks stale keys and, outside updates, lays out and repaints.
    void ItemChanged(bool IndexChanged, bool Relayout);
    // The engine's fetched-data cache forgets this row.
    void ForgetFetchedData();
    TkListRowEngine* Engine() const;
    using TCollectionItem::BindCollection;
    int GlobalCreateOrder() const { return FGlobalCreateOrder; }

    // --- Fields the collections, the flat list and the engine keep.
    TkListItems* FOwner = nullptr;
    TQvTvListSubItem* FSubItems = nullptr; // nil until first used
    int FImageIndex = -1;
    int FIndent = 0;
    int FAbsIndex = -1, FAbsIndex2 = 0;
    int FIndex = -1, FIndex2 = 0;
    int FOverlayIndex = -1, FStateIndex = -1;
    rtl::String FCaption;
    bool FChecked = false;
    rtl::TObject* FObject = nullptr;
    void* FData = nullptr;
    bool FEnabled = true, FVisible = true;
    TkListItem* FParent = nullptr;
    TkListItems* FChilds = nullptr; // nil until first used
    int FLevel = -1;
    TListRect FRect;
    int FHeight = 0;
    bool FSelected = false;
    uint32_t FColor = 0x20000000; // clDefault
    rtl::TStringList* FColumnsType = nullptr;
    bool FExpanded = true, FFocused = false;
    TListRect FNCRect;
    int FTag = 0;
    int FLeftOffset = 0;
    bool FAllowDrawCheckbox = true;
    rtl::String FHint;
    bool FStoredHeight = false;
    int FGlobalCreateOrder = 0;
    TAbsIndexCacheEntry* FCacheAbsIndex = nullptr;
    bool FFoldExpanding = false;
    int FGroupID = -1;

private:
    void Repaint();
    void Notify();
    int DefaultHeight() const;
    TListColumnType DefaultColumnType(int Index) const;
    rtl::TStringList* EnsureColumnsTypes() const;
    bool AnyChildVisible() const;
    void CascadeVisible(bool Value, bool Backward);
};

// Order of two rows by absolute key, and by index key; equal keys of two different rows are
// an error ("LV\Find\: Same AbsIndex 2," / "LV\Find\: Same Index 2," and both captions).
int CompareAbsKey(const TkListItem* A, const TkListItem* B);
int CompareIndexKey(const TkListItem* A, const TkListItem* B);

} // namespace qv
