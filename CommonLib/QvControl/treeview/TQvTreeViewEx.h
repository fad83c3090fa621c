#pragma once
// The list/tree view's engine: a windowless control that owns the rows, the columns, the groups,
// the skin options and two scroll bars; it lays out the rows, keeps the scroll ranges, scrolls
// (smoothly on a timer), fetches row data for painting and sorts.
//
// Content coordinates: x = 0 is the left edge of the first column, y = 0 the top of the first
// row. RowToClient adds (BorderRect.Left - horizontal position, BorderRect.Top + header height -
// vertical position).

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "CommonLib/QvControl/treeview/QvTvPicture.h"
#include "CommonLib/QvControl/treeview/TkListRowEngine.h"
#include "CommonLib/QvControl/treeview/TreeViewEvents.h"
#include "CommonLib/QvControl/treeview/TvScrollBar.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/forms/Forms.h"

#include <cstdint>
#include <functional>
#include <map>

namespace qv {

class TkListColumns;
class TkListColumn;
class TkListGroups;
class TkListGroup;
class TQvTvSkinHeader;
class TQvTvSkinItem;
class TQvTvSkinGroup;
class TQvSkinClass;
class TQvTreeView;
class TPngImage;

// The height of one frame when Graphic is a strip of Frames stacked state frames, else 0 (4
// frames: a height divisible by 4, above 16, not square).
int StateFrameHeight(const vcl::TGraphic* Graphic, int Frames);

// The windowless base of the engine.
using TTreeViewBase = TQvGraphicControl;

class TQvTreeViewEx : public TTreeViewBase, public TkListRowEngine {
    RTL_CLASS(TQvTreeViewEx, TTreeViewBase)
public:
    explicit TQvTreeViewEx(rtl::TComponent* AOwner);
    ~TQvTreeViewEx() override;
    static void DescribeClass(rtl::TClassBuilder<TQvTreeViewEx>& c);

    // --- Collections and options.
    TkListItems* Items() const { return FItems; }
    void SetItems(TkListItems* Value);
    TkListColumns* Columns() const { return FColumns; }
    void SetColumns(TkListColumns* Value);
    TkListGroups* Groups() const { return FListGroups; }
    void SetGroups(TkListGroups* Value);
    TQvTvSkinHeader* AllSkinHeader() const { return FAllSkinHeader; }
    TQvTvSkinItem* AllSkinItem() const { return FAllSkinItem; }
    TQvTvSkinGroup* AllSkinGroup() const { return FAllSkinGroup; }
    TDesignRect* BorderRect() const { return FBorderRect; }
    void SetBorderRect(TDesignRect* Value) { FBorderRect->Assign(Value); }
    TDesignRect* BkgOption() const { return FBkgOption; }
    void SetBkgOption(TDesignRect* Value) { FBkgOption->Assign(Value); }
    TPicture* BkgNormal() const { return FBkgNormal; }
    void SetBkgNormal(TPicture* Value) { FBkgNormal->Assign(Value); }
    TTvScrollBar* VertScrollbar() const
    {
        const_cast<TQvTreeViewEx*>(this)->SyncScrollBars();
        return FVertScrollbar;
    }
    TTvScrollBar* HorzScrollbar() const
    {
        const_cast<TQvTreeViewEx*>(this)->SyncScrollBars();
        return FHorzScrollbar;
    }
    vcl::TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(vcl::TColor Value);
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool Value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int Value);
    TQvTreeView* ParentTv() const { return FParentTv; }

    // --- State the options and the host read.
    // csLoading or csReading.
    bool IsLoading() const override;
    bool ParentHandleAllocated() const;
    bool ParentShowing() const;
    bool Scrolling() const { return FSmoothScrolling; }
    bool MouseUpIgnore() const { return FMouseUpIgnore; }
    void SetMouseUpIgnore(bool v) { FMouseUpIgnore = v; }

    // --- Rows.
    TkListItem* AddChild(int ParentAbsIndex, int NewIndex);
    TkListItem* AddChild(TkListItem* Parent, int NewIndex);
    TkListItem* AddSibling(int SiblingAbsIndex, int NewIndex);
    void Clear();
    TkListGroup* GetItemGroup(const TkListItem* Item) const;
    void Sort(int SortTreeLevel, TListSortState SortState, int ColumnIndex, const TOnTreeListViewExCompareEvent& CompareEvent,
              void* Data);
    int DefaultCompare(TkListItem* Item1, TkListItem* Item2, TListSortState SortState, int ColumnIndex) const;
    void OutDebug();
    std::vector<rtl::String> DebugLines() const;

    // --- Geometry (client coordinates).
    TListRect ClientListRect() const;
    TListRect GetRowsRect(bool WithVertBar) const;
    TListRect GetHeaderRect(bool FillWidth, bool WithVertBar, bool FullClientWidth) const;
    TListRect GetColumnRect(int ColIndex) const;
    TListRect RowToClient(const TListRect& Rect) const override;
    int HeaderHeight() const;
    TkListItem* FirstVisibleItem(int* ItemAbsIndex);
    TkListItem* LastVisibleItem(int* ItemAbsIndex);
    // The row at a client point (OverRow: above the first / below the last row gives that row).
    TkListItem* RowAt(int Y, bool OverRow, int* AbsIndex) const;

    // --- Scrolling.
    bool Scroll(int X, int Y, bool SmoothAnim, bool AbsX, bool AbsY) override;
    void SmoothScrollTimer(rtl::TObject* Sender);
    bool IsScrollBehind(const TTvScrollBar* Bar, int Org, int Target) const;
    // Wheel: Down is +1 rows, up -1; answers handled.
    bool WheelScroll(bool Down, bool MouseOverHorzBar);
    void AutoSizeColumns();

    // --- Data and invalidation.
    virtual void DoGetData(TkListItem* Item, TListRect* Rect, int ColumnIndex);
    // Forgets the fetched data when it is this row's (any row with nil).
    void ForgetData(const TkListItem* Item);
    void Refresh();
    void RefreshItem(int Index, int ColIndex, int ToIndex) { InvalidateRows(Index, ColIndex, true, ToIndex); }
    void Invalidate() override;
    void InvalidateHeader();
    void InvalidateRows(int FromIndex, int ColIndex, bool ForgetData, int ToIndex);
    void InvalidateRows(int AbsIndex) override { InvalidateRows(AbsIndex, -1, true, AbsIndex); }
    void InvalidateGroupRows(int GroupID);
    void ColumnChanged(int Index);
    void ColumnsChanged();
    void ItemsChanged();
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void WndProc(vcl::TMessage& m) override;
    // Rectangles invalidated (client coordinates) since the last call; tests and the painter.
    std::vector<TListRect> TakeInvalidatedRects();
    // --- Painting.
    // The header strip into any canvas (nothing for an empty rectangle or one outside the clip).
    void PaintHeader(vcl::TCanvas* DrawCanvas, TListRect DrawRect);
    virtual bool DoCustomDraw(TListRect& DrawRect, TCustomDrawStage Stage);
    virtual bool DoCustomDrawItem(TkListItem* Item, TOwnerDrawState State, TListRect& DrawRect, TCustomDrawStage Stage);
    virtual bool DoCustomDrawSubItem(TkListItem* Item, int ColumnIndex, TListRect& DrawRect, TCustomDrawStage Stage,
                                     TOwnerDrawState State);
    // The background colour of a row (alternate rows by ItemDrawStep) and the picture that goes
    // with it.
    vcl::TColor RowBackgroundColor(int Index, const TkListItem* Row, vcl::TColor Default, TPicture** Picture) const;
    win::SIZE GetCheckBoxSize() const;
    // How far column 0's cells start right of the row check box.
    int CheckBoxIndent(const TkListItem* Row) const;
    void DrawCheckBox(vcl::TCanvas* Canvas, const win::RECT& Rect, bool Checked, TPicture* Unchecked, TPicture* CheckedPicture);

    // --- Mouse input and hit testing (client coordinates; pointer results may be nil).
    TkListItem* GetItemAt(int X, int Y, int* ItemAbsIndex, bool OverRow, int* ColumnIndex, bool OverCol, bool* OutInHeader,
                          vcl::TControl** ControlAtPos);
    int GetSubItemIndex(TkListItem* Item, int X, int DefaultResult, const int* ViewX, const int* YForControl,
                        vcl::TControl** ControlAtPos);
    // True on the expand button; sets the hover part and its rectangle (0 elsewhere).
    bool HitTestGroupRow(TkListGroup* Group, TkListItem* Row, win::POINT Point);
    // LeftOffset -999: the skin's offset; -998: no position test.
    bool ClickItemCheckBox(bool DoIt, TkListItem* Row, int LeftOffset, win::POINT Point);
    void ClickGroupRow(TkListItem* Row, int Index, vcl::TShiftState Shift, win::POINT Point);
    void InvalidateHotRow(TkListItem* Row, int Index, bool OnlyIfHoverMatters, int Column);
    void SetGroupButtonHot(TkListItem* Row, int ButtonRow, bool Repaint);
    void ResetMouseState(bool ResetLast);
    // Puts the form-file text of the engine (and of its row template control, when there is
    // one) on the clipboard; answers the text.
    rtl::String CopyToClip();
    // What tells the user that the text was copied (the diagnostic gesture): "copyok".
    using TCopyNotice = std::function<void(const rtl::String& Text)>;
    static TCopyNotice SetCopyNotice(TCopyNotice Notice);
    // CM_HINTSHOW: True when the hint shows (the text and cursor rectangle set in Info).
    bool HintShow(vcl::THintInfo& Info);
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    bool DoMouseWheelDown(vcl::TShiftState Shift, win::POINT MousePos) override;
    bool DoMouseWheelUp(vcl::TShiftState Shift, win::POINT MousePos) override;
    virtual void DoColumnClick(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    virtual void DoColumnMouseEnter(vcl::TShiftState Shift, int X, int Y);
    virtual void DoColumnMouseLeave(vcl::TShiftState Shift, int X, int Y);
    virtual void DoHeaderMouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    virtual void DoHeaderMouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    virtual void DoColumnMouseMove(vcl::TShiftState Shift, int X, int Y);
    // Fetches the row's data and answers a cell's decoded text, whether it is drawn at all and its kind.
    TListColumnType FetchCellKind(TkListItem* Row, int Column, rtl::String& Text, bool& Present);
    // A cell under the mouse: its kind, text, client rectangle and column.
    struct TCellHit {
        TListColumnType Type = ltNone;
        bool Present = true;
        rtl::String Text;
        win::RECT Rect{};
        TkListColumn* Column = nullptr;
    };
    TCellHit HitCell(TkListItem* Row, int Column);
    // The icon and caption lines of an icon-caption cell, laid out in Cell (the painter and the
    // hit tests share it). Lines are split at #13#13; "//" marks a comment line, "@@" a label.
    struct TIconCaptionLine {
        rtl::String Text;
        bool Label = false;
        bool Cut = false; // the line needs more width than the cell gives it
        win::RECT Rect{};
    };
    struct TIconCaptionLayout {
        vcl::TCustomImageList* Images = nullptr;
        int Icon = -1;
        win::RECT IconRect{};
        std::vector<TIconCaptionLine> Lines;
        win::RECT Block{};
    };
    TIconCaptionLayout LayoutIconCaption(vcl::TCanvas* Canvas, TkListItem* Item, int Column, const rtl::String& Text, const win::RECT& Cell,
                                         bool Normal);
    // The layout measured on a scratch canvas in the cell's font (hit tests and hints).
    TIconCaptionLayout MeasureIconCaption(TkListItem* Item, int Column, const rtl::String& Text, const win::RECT& Cell, bool Normal);
    // Whether a cell's text needs more width than the cell gives it, as the cell draws it.
    bool CellTextCut(TkListItem* Row, int Column, const rtl::String& Text, TListColumnType Type, const win::RECT& Cell);
    // Hover part of an icon-caption cell at a point: k >= 1 over label line k - 1, -2 over the icon, 0 elsewhere.
    int HitTestIconCaption(TkListItem* Item, int Column, const rtl::String& Text, const win::RECT& Cell, bool Normal, win::POINT Point,
                           win::RECT* PartRect);
    // Where a label cell's text lies (as painted).
    win::RECT MeasureLabelCell(vcl::TCanvas* Canvas, int Column, const rtl::String& Text, win::RECT Cell, int Inset);
    // The left inset of a cell's text; the star caption's hit rectangle.
    int CellInset(const TkListItem* Row, int Column) const;
    win::RECT StarCaptionRect(const win::RECT& Cell, const TkListColumn* Column) const;
    // Where a group row's title image and text lie (Content in the coordinates of the row).
    struct TGroupRowLayout {
        win::RECT Title{};
        int TextLeft = 0, TextRight = 0;
        int ExtendedWidth = 0, ExtendedHeight = 0;
    };
    TGroupRowLayout LayoutGroupRow(TkListGroup* Group, const TListRect& Content, int CheckSpace, int ButtonWidth) const;
    // The column object of a cell (column 0's with virtual columns; nil without columns) and the
    // area its text is drawn in.
    TkListColumn* CellColumn(int Column) const;
    win::RECT TextArea(const TkListColumn* ColumnObject, int Column, win::RECT Cell, int Inset) const;
    // The font a cell is measured with outside painting.
    vcl::TFont* CellFont(int Column) const;
    // The button of an ltButton cell (row coordinates of the cell).
    // State: 0 normal, 1 hover, 2 pressed, 3 disabled, 4 pressed on the split part.
    win::RECT GetButtonRect(int Column, const win::RECT& Cell, int State = 0);
    // The picture of a button cell in a state (its graphic in Graphic: nil without one; a grayed
    // copy of the normal picture for a disabled button without its own picture).
    TPicture* ButtonPicture(int State, vcl::TGraphic** Graphic);
    // The cell rectangle of a row in client coordinates (column 0 right of the row check box).
    TListRect ClientCellRect(TkListItem* Row, int Column) const;
    win::RECT FMouseMoveItemHoverRect{};
    int FMouseDownX = 0, FMouseDownY = 0;
    vcl::TMouseButton FMouseDownBtn = vcl::mbLeft;
    vcl::TShiftState FMouseDownShift, FMouseMoveShift;
    bool FGetItemAt_MouseDownFirst = false;
    int FResizeStartX = 0, FResizeStartWidth = 0;
    bool FResizeChanged = false;

    // --- Controls in rows: the row template (AllSkinItem's ItemControl) and the columns' own
    // controls are painted into rows and receive the mouse input of their cells.
    // Makes a control the one being hit-tested (its windowed form kept separately).
    void SetHitControl(vcl::TControl* Control);
    // Paints a control at Rect's top-left corner (plus its margins), clipped to its size and,
    // with Clip, to Rect.
    void PaintControlTo(vcl::TControl* Control, const TListRect& Rect, bool Clip);
    // Replays one mouse message (WM_MOUSEMOVE, a button's down, double-click or up message) into
    // the hit control at the hit point, for the child Target. HandBack: a press given back to a
    // child whose hover was taken (raises no click of its own). True when the hit control asked
    // for a repaint meanwhile.
    bool ReplayMouse(win::UINT Msg, vcl::TShiftState Shift, vcl::TControl* Target, bool HandBack = false);
    // The application's hints off for the duration (moves replayed into row controls).
    struct THintsOff {
        bool was;
        THintsOff();
        ~THintsOff();
        THintsOff(const THintsOff&) = delete;
        THintsOff& operator=(const THintsOff&) = delete;
    };
    // The hot child follows the mouse (leave and enter notices, its cursor).
    void SetHotChild(vcl::TControl* Control);
    void LeaveHotChild();
    // The child's hint (CM_HINTSHOW over a control of a row); False: no hint.
    bool RowControlHint(vcl::TControl* Child, vcl::THintInfo& Info);
    // A column's control (as fetched) that lies inside the row template.
    bool IsTemplateChild(const vcl::TControl* Control) const;
    vcl::TControl* FetchedColumnControl(int Column) const;
    vcl::TControl* FGetSubItemIndex_ItemControlW = nullptr;
    win::POINT FGetSubItemIndex_CheckXY{};
    bool FGetSubItemIndex_GetAllLevelControl = false;
    vcl::TControl* FDoGetData_BackupMouseControl = nullptr;
    // A press replayed when a hover is given back (no OnMouseDown of the engine, no repaint).
    bool FReplayedPress = false;
    // A replay is running: context menus reaching the engine are answered as handled.
    bool FReplaying = false;
    // The hint's cursor rectangle (client coordinates); the hint hides when the mouse leaves it.
    win::RECT FHintCursorRect{};

    // --- The row image cache: flat index -> the painted row (nil while it is painted).
    std::map<int, TPngImage*> FViewItemBuf;
    void ClearRowImageCache();
    void EvictRowImage(int Index);
    // Rows painted anew (not from the cache) since creation; tests read it.
    int FPaintRowCount = 0;
    // Rows painted from the cache since creation.
    int FCachedRowDraws = 0;

    // --- What the rows ask (TkListRowEngine).
    bool GroupAutoHide(const TkListItem* Item) const override;
    int GroupRowHeight() const override;
    void GroupExpandChanged(TkListItem* Item, bool Expanded) override;
    int ColumnCount() const override;
    int ColumnWidth(int Index) const override;
    int VirtualColumnCount() const override;
    int HeaderWidth() const override;
    int RowsWidth() const override;
    int VertScrollPosition() const override { return FVertScrollbar->Position(); }
    int VertScrollPage() const override { return FVertScrollbar->PageSize(); }
    bool AlwaysShowTopGroup() const override;
    TListColumnType ColumnDefaultType(int Index) const override;
    void RowRectsUpdated() override;
    // Sets the scroll ranges and places the bars.
    void UpdateScrollBars();
    // Ranges follow row changes once per burst: RowRectsUpdated marks them due, and the next use
    // of a bar (a read, a move, a paint) sets them. Held while rows are invalidated.
    void SyncScrollBars();
    bool FScrollBarsDue = false, FScrollBarsHeld = false;
    void PlaceScrollBars();
    void BorderRectChanged(rtl::TObject* Sender);
    void BkgOptionChanged(rtl::TObject* Sender);

    // --- Events.
    TOnTreeListViewExSubItemEvent OnButtonClick, OnStarCaptionClick, OnLabelClick, OnLabelIconClick, OnIconLabelClick,
        OnSubItemChecking, OnSubItemChecked, OnItemCheckBoxClick;
    TVLexCustomDrawSubItemEvent OnCustomDrawSubItem;
    TVLexAdvancedCustomDrawSubItemEvent OnAdvancedCustomDrawSubItem;
    TVLexCustomDrawItemEvent OnCustomDrawItem;
    TVLexAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;
    TVLexCustomDrawEvent OnCustomDraw;
    TVLexAdvancedCustomDrawEvent OnAdvancedCustomDraw;
    TOnTreeListViewExSubItemEvent OnItemCheckBoxClickEnd, OnGetHintTip;
    vcl::TMouseEvent OnColumnClick;
    vcl::TMouseMoveEvent OnColumnMouseMove, OnColumnMouseLeave, OnColumnMouseEnter;
    TVLexAdvancedCustomDrawSubItemEvent OnColumnDraw;
    TOnTreeListViewExSubItemEvent OnColumnCheckBoxClick;
    TOnTreeListViewExCompareEvent OnCompare;
    TOnTreeListViewExSubItemEvent OnGetData;
    TOnTreeListViewExSubItemEvent OnColumnResizeEnd;

    // --- Fields the options, the painter and the mouse handling share.
    TkListGroups* FListGroups = nullptr;
    TkListColumns* FColumns = nullptr;
    TDesignRect* FBorderRect = nullptr;
    TTvScrollBar* FVertScrollbar = nullptr;
    TTvScrollBar* FHorzScrollbar = nullptr;
    TPicture* FBkgNormal = nullptr;
    TDesignRect* FBkgOption = nullptr;
    TQvTvSkinHeader* FAllSkinHeader = nullptr;
    TQvTvSkinItem* FAllSkinItem = nullptr;
    TQvTvSkinGroup* FAllSkinGroup = nullptr;
    bool FCheckBoxes = false;
    vcl::TColor FFrameColor = vcl::clNone;
    bool FGroupBtnIsDown = false;
    int FGroupBtnHotRow = -1;
    TQvFont* FBakItemFont = nullptr;
    TQvFont* FBakFont = nullptr;
    TQvFont* FBakFont2 = nullptr;
    int FMouseMoveItemHover = 0;
    bool FMouseUpIgnore = false, FMouseDownPause = false, FMouseOverHeader = false, FMouseDownHeader = false,
         FHeaderResizing = false;
    int FMouseDownCol = -1;
    int FMouseMoveCol = -1, FMouseMoveCol_Divding = -1, FMouseMoveCol_Last = -1;
    int FMouseLastX = 0, FMouseLastY = 0;
    uint32_t SmoothScrollTo_Tk = 0;
    int SmoothScrollTo_OrgX = 0, SmoothScrollTo_OrgY = 0;
    int SmoothScrollTo_IncX = 0, SmoothScrollTo_IncY = 0;
    int SmoothScrollTo_X = 0, SmoothScrollTo_Y = 0;
    vcl::TControl* FGetSubItemIndex_ItemControl_MouseMsg = nullptr;
    // The row template control found under the mouse by the last hit test, and the child of it
    // at the mouse position.
    vcl::TControl* FGetSubItemIndex_ItemControl = nullptr;
    vcl::TControl* FMouseMoveRow_ControlAtPos = nullptr;
    vcl::TControl* FMouseDownRow_ControlAtPos = nullptr;
    bool FGetSubItemIndex_AllowDisabled = true;
    TQvTimer* FScrollTimer = nullptr;
    TQvTreeView* FParentTv = nullptr;
    bool FSmoothScrolling = false;
    // The pointer position the timer's end replays as a mouse move (client coordinates).
    std::function<win::POINT()> CursorClientPos;

protected:
    void Paint() override;

private:
    void PaintRows(const TListRect& Area);
    void PaintCachedRow(int Index, const TListRect& Rect, int First, int Last, int VisibleCount);
    void PaintRow(TkListItem* Item, int Index, const TListRect& Rect, TOwnerDrawState State);
    void PaintRowBackground(TkListItem* Row, int Index, const TListRect& Rect, int Look);
    void PaintCell(TkListItem* Item, int Column, const TListRect& RowRect, TOwnerDrawState State, vcl::TFont* RowFont);
    int ColumnAtContentX(int x, int DefaultResult) const;
    int TemplateHit(TkListItem* Item, int x, int y, int DefaultResult, vcl::TControl** ControlAtPos);
    void PaintTemplate(TkListItem* Item, const TListRect& ItemRect, TOwnerDrawState State);
    void PaintColumnControl(TkListItem* Item, int Column, const TListRect& ItemRect, TOwnerDrawState State);
    void HoverHandOver(TkListItem* Item, int ColumnIndex);
    void LinkChild(vcl::TControl* Control);
    void ReleaseChild(vcl::TControl* Control);
    void ForgetBackupChild();
    void PaintIconCaptionCell(TkListItem* Item, int Column, const rtl::String& Text, win::RECT& Cell, int Inset, bool Normal);
    void PaintLabelCell(TkListItem* Item, int Column, const rtl::String& Text, win::RECT Cell, int Inset);

    void PaintTextCell(int Column, const rtl::String& Text, win::RECT Cell, int Inset);
    void PaintProgressCell(const rtl::String& Text, const win::RECT& Cell);
    void PaintStarCell(const rtl::String& Text, const win::RECT& Cell, bool Hot);
    void PaintButtonCell(int Column, const rtl::String& Text, const win::RECT& Cell, int State);
    TPngImage* FGrayButton = nullptr;
    const vcl::TGraphic* FGrayButtonSource = nullptr;
    void PaintItemCheckBox(TkListItem* Row, int Offset, const TListRect& Rect);
    void PaintGroupRow(TkListItem* Row, int Index, const TListRect& Rect, TOwnerDrawState State);
    void DrawPicture(TPicture* Picture, const TListRect& Rect, TDesignRect* Option);
    TListRect CellRect(int Column, const TListRect& RowRect) const;
    void InvalidateClientRect(const TListRect& R);
    void ScrollBarMarginsChanged();
    std::vector<TListRect> FInvalidated;
    bool FWholeInvalid = false; // invalidated whole since the last paint
};

} // namespace qv
