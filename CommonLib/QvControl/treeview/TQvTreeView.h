#pragma once
// TQvTreeView: the list/tree view that forms place. A windowed skinned control that owns one
// engine, keeps it over its whole client area, publishes the engine's collections and options as
// its own, forwards its methods and re-raises every engine event with itself as Sender. It takes
// the focus on a click, asks for arrow keys and characters, turns unanswered wheel messages into
// the class library's wheel notification and shows the cursor of a control inside a row.

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"

namespace qv {

class TQvTreeView : public TQvCustomControl {
    RTL_CLASS(TQvTreeView, TQvCustomControl)
public:
    explicit TQvTreeView(rtl::TComponent* AOwner);
    ~TQvTreeView() override;
    static void DescribeClass(rtl::TClassBuilder<TQvTreeView>& c);

    TQvTreeViewEx* Engine() const { return FTv; }
    vcl::TCanvas* Canvas() const { return FTvCanvas; }

    // --- Published, the engine's.
    TDesignRect* BkgOption() const { return FBkgOption; }
    void SetBkgOption(TDesignRect* v) { FTv->SetBkgOption(v); }
    TPicture* BkgNormal() const { return FBkgNormal; }
    void SetBkgNormal(TPicture* v) { FTv->SetBkgNormal(v); }
    vcl::TColor FrameColor() const { return FTv->FrameColor(); }
    void SetFrameColor(vcl::TColor v) { FTv->SetFrameColor(v); }
    TQvTvSkinHeader* AllSkinHeader() const { return FAllSkinHeader; }
    TQvTvSkinItem* AllSkinItem() const { return FAllSkinItem; }
    TQvTvSkinGroup* AllSkinGroup() const { return FAllSkinGroup; }
    bool CheckBoxes() const { return FTv->CheckBoxes(); }
    void SetCheckBoxes(bool v) { FTv->SetCheckBoxes(v); }
    TQvScrollBarEx* HorzScrollbar() const { return FHorzScrollbar ? FHorzScrollbar->SyncedBar() : nullptr; }
    TQvScrollBarEx* VertScrollbar() const { return FVertScrollbar ? FVertScrollbar->SyncedBar() : nullptr; }
    TDesignRect* BorderRect() const { return FBorderRect; }
    void SetBorderRect(TDesignRect* v) { FTv->SetBorderRect(v); }
    int ItemHeight() const { return FTv->ItemHeight(); }
    void SetItemHeight(int v) { FTv->SetItemHeight(v); }
    TkListColumns* Columns() const { return FColumns; }
    void SetColumns(TkListColumns* v) { FTv->SetColumns(v); }
    TkListGroups* Groups() const { return FListGroups; }
    void SetGroups(TkListGroups* v) { FTv->SetGroups(v); }
    TkListItems* Items() const { return FItems; }
    void SetItems(TkListItems* v) { FTv->SetItems(v); }
    TkListItemList* AllList() const { return FAllList; }

    // --- Public state, the engine's.
    bool MouseUpIgnore() const { return FTv->MouseUpIgnore(); }
    void SetMouseUpIgnore(bool v) { FTv->SetMouseUpIgnore(v); }
    bool MouseOverHeader() const { return FTv->FMouseOverHeader; }
    bool MouseDownHeader() const { return FTv->FMouseDownHeader; }
    int MouseMoveCol_Last() const { return FTv->FMouseMoveCol_Last; }
    int MouseMoveRow_Last() const { return FTv->FMouseMoveRow_Last; }
    int MouseMoveCol() const { return FTv->FMouseMoveCol; }
    int MouseMoveRow() const { return FTv->FMouseMoveRow; }
    // Sets the engine's hot row index alone, without a repaint.
    void SetMouseMoveRow(int v) { FTv->FMouseMoveRow = v; }
    TkListItem* MouseMoveRowItem() const { return FTv->FMouseMoveRowItem; }
    TkListItem* MouseDownRowItem() const { return FTv->FMouseDownRowItem; }
    vcl::TControl* MouseMoveRow_ControlAtPos() const { return FTv->FMouseMoveRow_ControlAtPos; }
    vcl::TControl* MouseDownRow_ControlAtPos() const { return FTv->FMouseDownRow_ControlAtPos; }
    int MouseDownRow() const { return FTv->FMouseDownRow; }
    int MouseDownCol() const { return FTv->FMouseDownCol; }
    int MouseMoveCol_Divding() const { return FTv->FMouseMoveCol_Divding; }
    int MouseMoveItemHover() const { return FTv->FMouseMoveItemHover; }
    bool Scrolling() const { return FTv->Scrolling(); }

    // --- Forwarded.
    void OutDebug() { FTv->OutDebug(); }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void InvalidateHeader() { FTv->InvalidateHeader(); }
    void Clear() { FTv->Clear(); }
    void RefreshItem(int Index, int ColIndex, int ToIndex) { FTv->RefreshItem(Index, ColIndex, ToIndex); }
    void Refresh() { FTv->Refresh(); }
    bool Scroll(int X, int Y, bool SmoothAnim, bool AbsX, bool AbsY) { return FTv->Scroll(X, Y, SmoothAnim, AbsX, AbsY); }
    TListRect GetColumnRect(int ColIndex) const { return FTv->GetColumnRect(ColIndex); }
    TkListItem* AddSibling(int SiblingAbsIndex, int NewIndex) { return FTv->AddSibling(SiblingAbsIndex, NewIndex); }
    TkListItem* AddChild(TkListItem* Parent, int NewIndex) { return FTv->AddChild(Parent, NewIndex); }
    TkListItem* AddChild(int ParentAbsIndex, int NewIndex) { return FTv->AddChild(ParentAbsIndex, NewIndex); }
    // A CompareEvent is used for this call only; without one the view's OnCompare, else the
    // default compare by cell text.
    void Sort(int SortTreeLevel, TListSortState SortState, int ColumnIndex, const TOnTreeListViewCompareEvent& CompareEvent,
              void* Data);
    const TOnTreeListViewCompareEvent& OnCompare() const { return FOnCompare; }
    void SetOnCompare(const TOnTreeListViewCompareEvent& Value);

    void WndProc(vcl::TMessage& Message) override;
    void Dispatch(vcl::TMessage& Message) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    // --- List events (Sender the host).
    TOnTreeListViewSubItemEvent OnGetData, OnGetHintTip, OnButtonClick, OnLabelClick, OnIconLabelClick, OnLabelIconClick,
        OnStarCaptionClick, OnItemCheckBoxClick, OnItemCheckBoxClickEnd, OnSubItemChecking, OnSubItemChecked,
        OnColumnCheckBoxClick, OnColumnResizeEnd;
    vcl::TMouseEvent OnColumnClick;
    vcl::TMouseMoveEvent OnColumnMouseEnter, OnColumnMouseMove, OnColumnMouseLeave;
    TVLAdvancedCustomDrawSubItemEvent OnColumnDraw;
    TVLCustomDrawEvent OnCustomDraw;
    TVLCustomDrawItemEvent OnCustomDrawItem;
    TVLCustomDrawSubItemEvent OnCustomDrawSubItem;
    TVLAdvancedCustomDrawEvent OnAdvancedCustomDraw;
    TVLAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;
    TVLAdvancedCustomDrawSubItemEvent OnAdvancedCustomDrawSubItem;

protected:
    void Paint() override;

private:
    void ForwardEvents();
    void ForgetEngine();
    TQvTreeViewEx* FTv = nullptr;
    vcl::TCanvas* FTvCanvas = nullptr;
    TOnTreeListViewCompareEvent FTvCompareEvent;
    TOnTreeListViewCompareEvent FOnCompare;
    TkListItemList* FAllList = nullptr;
    TkListGroups* FListGroups = nullptr;
    TkListColumns* FColumns = nullptr;
    TkListItems* FItems = nullptr;
    TDesignRect* FBorderRect = nullptr;
    TTvScrollBar* FVertScrollbar = nullptr;
    TTvScrollBar* FHorzScrollbar = nullptr;
    TPicture* FBkgNormal = nullptr;
    TDesignRect* FBkgOption = nullptr;
    TQvTvSkinHeader* FAllSkinHeader = nullptr;
    TQvTvSkinItem* FAllSkinItem = nullptr;
    TQvTvSkinGroup* FAllSkinGroup = nullptr;
};

// Registers the list/tree view's classes for form files.
void RegisterTreeViewClasses();

} // namespace qv
