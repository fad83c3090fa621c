// The list/tree engine's mouse input: hit tests of rows, cells, group rows and the header, the
// hot and pressed states, cell buttons, labels, check boxes with their propagation, group rows
// that expand and collapse, header clicks that sort or check, divider drags that resize.

#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "CommonLib/QvControl/treeview/TreeViewDraw.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/user/UserConst.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>

namespace qv {

namespace {
bool Inside(const TListRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }
bool Inside(const win::RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool NonEmpty(const TListRect& r) { return r.Right > r.Left && r.Bottom > r.Top; }
bool AnyButton(vcl::TShiftState s) { return s.Contains(vcl::ssLeft) || s.Contains(vcl::ssRight) || s.Contains(vcl::ssMiddle); }
// The message that asks the form to close its open skinned popup menus.
constexpr unsigned kCloseSkinMenus = 0xBE0A;
} // namespace

// --- Hit tests ------------------------------------------------------------------------------------

int TQvTreeViewEx::GetSubItemIndex(TkListItem* Item, int X, int DefaultResult, const int* ViewX, const int* YForControl,
                                   vcl::TControl** ControlAtPos)
{
    (void)Item, (void)YForControl;
    if (ControlAtPos) *ControlAtPos = nullptr;
    const int x = X + (ViewX ? *ViewX : FHorzScrollbar->Position()) - FBorderRect->Left();
    if (x < 0 || FColumns->Count() == 0) return DefaultResult;
    if (VirtualColumnCount() >= 0) {
        const int w = FColumns->GetItem(0)->Width();
        if (w <= 0) return DefaultResult;
        const int c = x / w;
        return c < VirtualColumnCount() ? c : DefaultResult;
    }
    int left = 0;
    for (int i = 0; i < FColumns->Count(); ++i) {
        const int w = FColumns->GetItem(i)->Width();
        if (x >= left && x < left + w) return i;
        left += w;
    }
    return DefaultResult;
}

TkListItem* TQvTreeViewEx::GetItemAt(int X, int Y, int* ItemAbsIndex, bool OverRow, int* ColumnIndex, bool OverCol, bool* OutInHeader,
                                     vcl::TControl** ControlAtPos)
{
    int abs = -1, col = -1;
    bool inHeader = false;
    if (ControlAtPos) *ControlAtPos = nullptr;
    const int lastColumn = ColumnCount() - 1;
    const int defaultColumn = OverCol ? lastColumn : -1;
    TkListItem* row = nullptr;
    const auto finish = [&](TkListItem* r) {
        if (ItemAbsIndex) *ItemAbsIndex = abs;
        if (ColumnIndex) *ColumnIndex = col;
        if (OutInHeader) *OutInHeader = inHeader;
        return r;
    };
    if (FGetItemAt_MouseDownFirst && FMouseDownRowItem) {
        abs = FMouseDownRow;
        if (ColumnIndex) col = GetSubItemIndex(FMouseDownRowItem, X, defaultColumn, nullptr, nullptr, nullptr);
        return finish(FMouseDownRowItem);
    }
    const TListRect header = GetHeaderRect(true, true, true);
    inHeader = HeaderHeight() > 0 && Inside(header, X, Y);
    if (inHeader) {
        abs = -2;
        col = GetSubItemIndex(nullptr, X, -1, nullptr, nullptr, nullptr);
        if (!OverRow || (FMouseDownHeader && FGetItemAt_MouseDownFirst)) return finish(nullptr);
    }
    if (FLastTopMostItem && NonEmpty(FLastTopMostItemRect) && Inside(FLastTopMostItemRect, X, Y))
        row = FLastTopMostItem;
    else if (FLastBottomMostItem && NonEmpty(FLastBottomMostItemRect) && Inside(FLastBottomMostItemRect, X, Y))
        row = FLastBottomMostItem;
    const TListRect area = GetRowsRect(false);
    if (!row && !OverRow) {
        if (X < area.Left || X >= area.Right) return finish(nullptr);
        if (Y < area.Top || Y >= area.Bottom) {
            if (!inHeader) col = GetSubItemIndex(nullptr, X, defaultColumn, nullptr, nullptr, nullptr);
            return finish(nullptr);
        }
    }
    if (row) {
        abs = row->GetAbsIndex();
    } else {
        row = RowAt(Y, OverRow, &abs);
        if (!row) return finish(nullptr);
    }
    col = GetSubItemIndex(row, X, defaultColumn, nullptr, nullptr, ControlAtPos);
    if (!OverCol && col < 0 && row->GroupID() < 0 && !FAllSkinItem->ItemBgOverColumn() && FColumns->Count() > 0) {
        abs = -1;
        return finish(nullptr);
    }
    return finish(row);
}

TListRect TQvTreeViewEx::ClientCellRect(TkListItem* Row, int Column) const
{
    TListRect r = RowToClient(Row->FRect);
    if (Row == FLastTopMostItem && NonEmpty(FLastTopMostItemRect)) r = FLastTopMostItemRect;
    if (Row == FLastBottomMostItem && NonEmpty(FLastBottomMostItemRect)) r = FLastBottomMostItemRect;
    if (Column < 0 || FColumns->Count() == 0) return r;
    const TListRect c = GetColumnRect(Column);
    r.Left = c.Left;
    r.Right = c.Right;
    if (Column == 0) r.Left = std::min(r.Left + CheckBoxIndent(Row), r.Right);
    return r;
}

win::RECT TQvTreeViewEx::GetButtonRect(int Column, const win::RECT& Cell) const
{
    TPicture* picture = FAllSkinItem->Picture(TQvTvSkinItem::picButtonNormal);
    const bool has = picture->Graphic() && !picture->Graphic()->Empty();
    const int offset = FAllSkinItem->IntValue(1001);
    const int height = has ? picture->Height() : FAllSkinItem->IntValue(1000);
    const int width = has ? picture->Width() : std::min(Cell.right - Cell.left - 2 * offset, 150);
    const int left = Cell.left + offset + (Column == 0 ? FAllSkinItem->IntValue(1002) : 0);
    const int top = Cell.top + (Cell.bottom - Cell.top - height) / 2;
    return win::RECT{left, top, left + width, top + height};
}

bool TQvTreeViewEx::HitTestGroupRow(TkListGroup* Group, TkListItem* Row, win::POINT Point)
{
    FMouseMoveItemHover = 0;
    FMouseMoveItemHoverRect = win::RECT{};
    if (!Group || !Row) return false;
    TListRect r = ClientCellRect(Row, -1);
    const TListRect area = GetRowsRect(false);
    r.Right = std::max(r.Right, r.Left + (area.Right - area.Left));
    Group->UpdateGroupButton(0);
    vcl::TGraphic* button = Group->GroupBtn;
    const int bw = button ? button->Width() : 0;
    int bh = button ? button->Height() : 0;
    if (bh % 3 == 0 && bh / 3 > 0 && bh / 3 != bw * 3) bh /= 3;
    if (bw > 0 && Group->GroupExpandBtnAlign() != vcl::taCenter) {
        const int top = r.Top + (r.Bottom - r.Top - bh) / 2;
        int left;
        if (Group->GroupExpandBtnAlign() == vcl::taLeftJustify) {
            left = r.Left + FAllSkinGroup->IntValue(1007);
        } else {
            const bool innerBar = FAllSkinHeader->ScrollbarInnerMode() && FVertScrollbar->Visible();
            left = r.Right - FAllSkinGroup->IntValue(1007) - (innerBar ? FVertScrollbar->Width() : 0) - bw;
        }
        const win::RECT b{left, top, left + bw, top + bh};
        if (Inside(b, Point.x, Point.y)) {
            FMouseMoveItemHover = 1;
            FMouseMoveItemHoverRect = b;
            return true;
        }
    }
    // The caption: measured with the group font.
    const int checkSpace = FCheckBoxes && Group->GroupHeadCheckbox() ? GetCheckBoxSize().cx + 5 : 0;
    int textLeft = r.Left + checkSpace + FAllSkinItem->IntValue(1001) + FAllSkinGroup->IntValue(1000);
    if (Group->GroupExpandBtnAlign() == vcl::taLeftJustify) textLeft += FAllSkinGroup->IntValue(1007) + bw + 5 - FAllSkinItem->IntValue(1001);
    int textRight = r.Right;
    if (Group->GroupExpandBtnAlign() == vcl::taRightJustify) textRight -= FAllSkinGroup->IntValue(1007) + bw;
    win::RECT caption{textLeft, r.Top + FAllSkinGroup->IntValue(1004), textRight, r.Bottom + FAllSkinGroup->IntValue(1004)};
    if (Canvas()->HandleAllocated() || true) {
        vcl::TBitmap probe(1, 1);
        probe.Canvas()->SetFont(FAllSkinGroup->GroupFont());
        DrawCellText(probe.Canvas(), Group->Header(), -1, caption, Group->HeaderAlign(), true, wwmEllipsis, false, true, nullptr);
    }
    if (Inside(caption, Point.x, Point.y)) {
        FMouseMoveItemHover = 3;
        FMouseMoveItemHoverRect = caption;
    }
    return false;
}

// --- Check boxes and group rows -----------------------------------------------------------------------

bool TQvTreeViewEx::ClickItemCheckBox(bool DoIt, TkListItem* Row, int LeftOffset, win::POINT Point)
{
    if (!FCheckBoxes || !Row || !Row->Enabled() || !Row->AllowDrawCheckbox()) return false;
    TkListGroup* rowGroup = Row->GroupID() >= 0 ? GetItemGroup(Row) : nullptr;
    if (LeftOffset != -998) {
        TListRect r = ClientCellRect(Row, -1);
        if (rowGroup && rowGroup->GroupExpandBtnAlign() == vcl::taLeftJustify) {
            rowGroup->UpdateGroupButton(0);
            r.Left += (rowGroup->GroupBtn ? rowGroup->GroupBtn->Width() : 0) + FAllSkinGroup->IntValue(1007) + 5;
        }
        int offset = LeftOffset;
        if (offset == -999) offset = (Row->GroupID() >= 0 ? FAllSkinGroup->IntValue(1001) : FAllSkinItem->IntValue(1003)) + Row->LeftOffset();
        const win::SIZE size = GetCheckBoxSize();
        const int top = r.Top + (r.Bottom - r.Top - size.cy) / 2;
        const win::RECT box{r.Left + offset, top, r.Left + offset + size.cx, top + size.cy};
        if (!Inside(box, Point.x, Point.y)) return false;
    }
    if (TkListGroup* rootGroup = GetItemGroup(Row->Root(true))) {
        if (Row->GroupID() < 0 && !rootGroup->GroupCheckboxes()) return false;
        if (Row->GroupID() >= 0 && rowGroup && !rowGroup->GroupHeadCheckbox()) return false;
    }
    if (!DoIt) return true;
    FEventParams.Checked = !Row->Checked();
    FEventParams.Result = true;
    if (OnItemCheckBoxClick) OnItemCheckBoxClick(this, Row, -1, FEventParams);
    if (!FEventParams.Result) {
        FEventParams.Checked = false;
        return true;
    }
    const bool checked = FEventParams.Checked;
    Row->FChecked = checked;
    bool allAncestors = true;
    for (TkListItem* p = Row->Parent(); p; p = p->Parent()) {
        if (checked) {
            if (p->FChecked) continue;
            bool blocked = false;
            for (int i = 0; i < p->Childs()->Count(); ++i) {
                TkListItem* child = p->Childs()->GetItem(i);
                if (child->Enabled() && !child->FChecked) blocked = true;
            }
            if (blocked) {
                allAncestors = false;
                break;
            }
            p->FChecked = true;
        } else {
            p->FChecked = false;
        }
        InvalidateRows(p->GetAbsIndex());
    }
    if (FColumns->Count() > 0) {
        TkListColumn* first = FColumns->GetItem(0);
        if (!checked) {
            first->SetChecked(false);
        } else if (allAncestors && !first->Checked()) {
            bool every = true;
            for (int i = 0; i < FItems->Count(); ++i)
                if (FItems->GetItem(i)->Enabled() && !FItems->GetItem(i)->FChecked) every = false;
            first->SetChecked(every);
        }
    }
    Row->Childs()->SetCheckedAll(checked, 0);
    const int from = Row->GetAbsIndex();
    ForgetData(nullptr);
    InvalidateRows(from, -1, true, from + Row->AllCount());
    FEventParams.Checked = checked;
    if (OnItemCheckBoxClickEnd) OnItemCheckBoxClickEnd(this, Row, -1, FEventParams);
    FEventParams.Checked = false;
    return true;
}

void TQvTreeViewEx::ClickGroupRow(TkListItem* Row, int Index, vcl::TShiftState Shift, win::POINT Point)
{
    TkListGroup* group = GetItemGroup(Row);
    if (!group) return;
    TListRect r = ClientCellRect(Row, -1);
    const TListRect area = GetRowsRect(false);
    r.Right = std::max(r.Right, r.Left + (area.Right - area.Left));
    if (!Inside(r, Point.x, Point.y)) return;
    const bool onButton = HitTestGroupRow(group, Row, Point);
    const bool dbl = Shift.Contains(vcl::ssDouble);
    if (!dbl && (FMouseMoveItemHover == 2 || FMouseMoveItemHover == 4) && group->OnGroupIconClick) {
        FEventParams.Group = group;
        FEventParams.Result = true;
        group->OnGroupIconClick(this, Row, 0, FEventParams);
        FEventParams.Group = nullptr;
        if (FEventParams.Result) return;
    }
    const bool pinned = Row == FLastTopMostItem || Row == FLastBottomMostItem;
    const bool option = dbl ? FAllSkinGroup->GroupDblClickExpand() : FAllSkinGroup->GroupClickExpand();
    const bool buttonDown = FGroupBtnIsDown && FGroupBtnHotRow == Index;
    if (!pinned && !option && !buttonDown) return;
    const bool buttonClick = buttonDown && onButton;
    bool smooth = true;
    if ((!buttonDown && option) || buttonClick) {
        const auto toggle = [&] {
            group->SetGroupExpand(!group->GroupExpand());
            Row->SetExpanded(group->GroupExpand());
        };
        if (FAllSkinGroup->GroupCanExpand() && (!pinned || !Row->Expanded())) {
            toggle();
        } else if (buttonClick && Row->Expanded() && Row != FLastBottomMostItem) {
            const bool top = Row == FLastTopMostItem;
            toggle();
            if (top) smooth = false;
        }
    }
    if (pinned) Scroll(Row->FRect.Left, Row->FRect.Top, smooth, true, true);
}

// --- Hot state --------------------------------------------------------------------------------------

void TQvTreeViewEx::InvalidateHotRow(TkListItem* Row, int Index, bool OnlyIfHoverMatters, int Column)
{
    if (!Row || Index < 0 || Index >= FAllList.Count()) return;
    if (OnlyIfHoverMatters) {
        if (Row->GroupID() >= 0) {
            const auto strip = [](TPicture* p) { return p->Height() > 0 && p->Height() % 3 == 0 && p->Height() / 3 != p->Width() * 3; };
            const bool hoverPicture = FAllSkinGroup->Picture(TQvTvSkinGroup::picBgHover)->Width() > 0;
            const bool buttons = FGroupBtnHotRow >= 0 && (strip(FAllSkinGroup->Picture(TQvTvSkinGroup::picUpBtn)) ||
                                                           strip(FAllSkinGroup->Picture(TQvTvSkinGroup::picDownBtn)));
            if (!hoverPicture && !buttons) return;
        } else if (FAllSkinItem->ColorValue(2009) == vcl::clNone && !OnGetData && !OnCustomDrawItem && !OnCustomDrawSubItem &&
                   !OnAdvancedCustomDrawItem && !OnAdvancedCustomDrawSubItem) {
            return;
        }
    }
    InvalidateRows(Index, Column, false, Index);
    if (FAllSkinItem->ItemPic_BgCrossMode() && Index + 1 < FAllList.Count()) InvalidateRows(Index + 1, -1, false, Index + 1);
}

void TQvTreeViewEx::SetGroupButtonHot(TkListItem* Row, int ButtonRow, bool Repaint)
{
    if (FGroupBtnHotRow == ButtonRow) return;
    const int previous = FGroupBtnHotRow;
    FGroupBtnIsDown = false;
    FGroupBtnHotRow = ButtonRow;
    if (previous >= 0 && previous < FAllList.Count()) InvalidateRows(previous, -1, false, previous);
    if (Repaint && Row && ButtonRow >= 0) InvalidateRows(ButtonRow, -1, false, ButtonRow);
}

void TQvTreeViewEx::ResetMouseState(bool ResetLast)
{
    FGroupBtnIsDown = false;
    FGroupBtnHotRow = -1;
    if (ResetLast) {
        FMouseMoveRow_Last = -1;
        FMouseMoveCol_Last = -1;
    }
    ForgetData(nullptr);
    FMouseMoveCol_Divding = -1;
    FMouseMoveRow = -1;
    FMouseMoveRowItem = nullptr;
    FMouseDownRowItem = nullptr;
    FMouseMoveRow_ControlAtPos = FMouseDownRow_ControlAtPos = nullptr;
    FMouseMoveCol = -1;
    FMouseDownCol = -1;
    FMouseDownRow = -1;
    FMouseUpIgnore = FMouseDownPause = FMouseOverHeader = FMouseDownHeader = false;
    FMouseMoveItemHover = 0;
}

// --- Mouse down, move, up -------------------------------------------------------------------------

void TQvTreeViewEx::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    FMouseDownX = X;
    FMouseDownY = Y;
    FMouseDownBtn = Button;
    FMouseDownShift = Shift;
    if (!Shift.Contains(vcl::ssDouble)) FMouseDownPause = false;
    int abs = -1, col = -1;
    bool inHeader = false;
    FGetSubItemIndex_AllowDisabled = false;
    TkListItem* row = GetItemAt(X, Y, &abs, false, &col, FAllSkinItem->ItemBgOverColumn(), &inHeader, nullptr);
    FGetSubItemIndex_AllowDisabled = true;
    FMouseDownRowItem = row;
    const win::POINT pt{X, Y};
    if (!row) {
        FMouseDownRow = -1;
        FMouseDownCol = -1;
        if (inHeader) {
            FMouseDownCol = col;
            FMouseDownRow = -2;
            DoHeaderMouseDown(Button, Shift, X, Y);
        }
    } else {
        FMouseDownRow = abs;
        FMouseDownCol = col;
        if (Button == vcl::mbLeft) {
            TkListGroup* group = row->GroupID() >= 0 ? GetItemGroup(row) : nullptr;
            if (group && HitTestGroupRow(group, row, pt)) {
                FGroupBtnIsDown = true;
                FGroupBtnHotRow = abs;
                InvalidateRows(abs, -1, false, abs);
            } else if (ClickItemCheckBox(true, row, -999, pt)) {
                FMouseUpIgnore = true;
            } else if (row->GroupID() >= 0) {
                if (Shift.Contains(vcl::ssDouble)) ClickGroupRow(row, abs, Shift, pt);
            } else if (col >= 0) {
                DoGetData(row, nullptr, -1);
                const size_t t = VirtualColumnCount() >= 0 ? 0 : size_t(col);
                bool present = true;
                int code = -1;
                const rtl::String text =
                    DecodeCellText(t < FEventParams.ColumnText.size() ? FEventParams.ColumnText[t] : rtl::String(), present, code);
                const TListColumnType type = code >= 0 ? TListColumnType(code) : row->GetColumnsType(col);
                const TListRect cell = ClientCellRect(row, col);
                const win::RECT c{cell.Left, cell.Top, cell.Right, cell.Bottom};
                TkListColumn* column = FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : col);
                if (present && type == ltButton && column->Enabled() && row->Enabled()) {
                    const win::RECT b = GetButtonRect(col, c);
                    if (Inside(b, X, Y)) {
                        const int split = FAllSkinItem->ButtonSplitRight();
                        const int hover = split >= 1 && X >= b.right - split ? 4 : 2;
                        if (hover != FMouseMoveItemHover) InvalidateRows(abs, col, false, abs);
                        FMouseMoveItemHover = hover;
                        FMouseMoveItemHoverRect = b;
                    }
                } else if (present && type == ltCheckbox) {
                    const win::SIZE size = GetCheckBoxSize();
                    const int left = c.left + FAllSkinItem->IntValue(1001);
                    const int top = c.top + (c.bottom - c.top - size.cy) / 2;
                    if (Inside(win::RECT{left, top, left + size.cx, top + size.cy}, X, Y)) row->SetSubChecked(col, !row->GetSubChecked(col));
                }
            }
        }
    }
    TTreeViewBase::MouseDown(Button, Shift, X, Y);
}

void TQvTreeViewEx::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    FMouseLastX = X;
    FMouseLastY = Y;
    FMouseMoveShift = Shift;
    int abs = -1, col = -1;
    bool inHeader = false;
    TkListItem* row = GetItemAt(X, Y, &abs, false, &col, FAllSkinItem->ItemBgOverColumn(), &inHeader, nullptr);
    if (FMouseDownHeader) {
        row = nullptr;
        if (!inHeader) abs = -1;
        inHeader = true;
    }
    const bool wasOverHeader = FMouseOverHeader;
    FMouseOverHeader = inHeader;
    if (row) {
        if (wasOverHeader) {
            DoColumnMouseLeave(Shift, X, Y);
            InvalidateHeader();
        }
        const bool rowChanged = abs != FMouseMoveRow;
        const bool colChanged = col != FMouseMoveCol;
        if (rowChanged || colChanged) {
            FMouseMoveRow_Last = FMouseMoveRow;
            FMouseMoveCol_Last = FMouseMoveCol;
            TkListItem* previous = FMouseMoveRowItem;
            const int previousIndex = FMouseMoveRow;
            if (FMouseMoveRow < 0 || (FMouseMoveCol < 0) != (col < 0)) ForgetData(nullptr);
            FMouseMoveRow = abs;
            FMouseMoveCol = col;
            FMouseMoveRowItem = row;
            if (row->GroupID() < 0) SetGroupButtonHot(nullptr, -1, false);
            if (rowChanged && previous) InvalidateHotRow(previous, previousIndex, true, -1);
            InvalidateHotRow(row, abs, true, rowChanged ? -1 : col);
        }
        const int oldHover = FMouseMoveItemHover;
        if (row->GroupID() >= 0) {
            FMouseMoveCol = -1;
            const bool onButton = HitTestGroupRow(GetItemGroup(row), row, win::POINT{X, Y});
            SetGroupButtonHot(row, onButton ? abs : -1, true);
        } else {
            int hover = 0;
            win::RECT part{};
            if (col >= 0) {
                DoGetData(row, nullptr, -1);
                const size_t t = VirtualColumnCount() >= 0 ? 0 : size_t(col);
                bool present = true;
                int code = -1;
                const rtl::String text =
                    DecodeCellText(t < FEventParams.ColumnText.size() ? FEventParams.ColumnText[t] : rtl::String(), present, code);
                const TListColumnType type = code >= 0 ? TListColumnType(code) : row->GetColumnsType(col);
                const TListRect cell = ClientCellRect(row, col);
                const win::RECT c{cell.Left, cell.Top, cell.Right, cell.Bottom};
                TkListColumn* column = FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : col);
                if (present && type == ltButton && row->Enabled() && column->Enabled()) {
                    part = GetButtonRect(col, c);
                    if (Inside(part, X, Y)) hover = !Shift.Contains(vcl::ssLeft) ? 1 : FMouseMoveItemHover == 4 ? 4 : 2;
                } else if (present && type == ltComboBox) {
                    part = c;
                    hover = 1;
                }
            }
            FMouseMoveItemHover = hover;
            FMouseMoveItemHoverRect = hover ? part : win::RECT{};
        }
        if (oldHover != FMouseMoveItemHover) InvalidateRows(abs, row->GroupID() >= 0 ? -1 : col, false, abs);
    } else {
        if (FMouseMoveRow >= 0) {
            TkListItem* previous = FMouseMoveRowItem;
            const int previousIndex = FMouseMoveRow;
            FMouseMoveRow_Last = FMouseMoveRow;
            FMouseMoveCol_Last = FMouseMoveCol;
            FMouseMoveRow = -1;
            FMouseMoveRowItem = nullptr;
            FMouseMoveItemHover = 0;
            ForgetData(nullptr);
            SetGroupButtonHot(nullptr, -1, false);
            InvalidateHotRow(previous, previousIndex, true, -1);
        }
        const int oldCol = FMouseMoveCol;
        if (inHeader) {
            FMouseMoveRow = abs;
            FMouseMoveCol = col;
            if (!wasOverHeader) DoColumnMouseEnter(Shift, X, Y);
            DoColumnMouseMove(Shift, X, Y);
        } else {
            FMouseMoveCol = -1;
            if (wasOverHeader) DoColumnMouseLeave(Shift, X, Y);
        }
        if (wasOverHeader != inHeader || oldCol != FMouseMoveCol) InvalidateHeader();
    }
    TTreeViewBase::MouseMove(Shift, X, Y);
}

void TQvTreeViewEx::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    TTreeViewBase::MouseUp(Button, Shift, X, Y);
    const auto clearPressed = [&] {
        if (AnyButton(Shift)) return;
        FMouseDownRow = -1;
        FMouseDownCol = -1;
        FMouseDownRowItem = nullptr;
        FMouseDownRow_ControlAtPos = nullptr;
        FMouseDownX = FMouseDownY = 0;
        FGroupBtnIsDown = false;
    };
    if (FMouseUpIgnore) {
        FMouseUpIgnore = false;
        clearPressed();
        return;
    }
    int abs = -1, col = -1;
    bool inHeader = false;
    FGetItemAt_MouseDownFirst = true;
    TkListItem* row = GetItemAt(X, Y, &abs, false, &col, FAllSkinItem->ItemBgOverColumn(), &inHeader, nullptr);
    FGetItemAt_MouseDownFirst = false;
    const win::POINT pt{X, Y};
    if (row && Button == vcl::mbLeft) {
        int releaseRow = -1, releaseCol = -1;
        GetItemAt(X, Y, &releaseRow, false, &releaseCol, FAllSkinItem->ItemBgOverColumn(), nullptr, nullptr);
        const bool sameCell = releaseRow == FMouseDownRow && releaseCol == FMouseDownCol;
        if (FMouseDownCol >= 0 && !sameCell) FMouseMoveItemHover = 0;
        if (row->GroupID() >= 0) {
            if (releaseRow == FMouseDownRow) ClickGroupRow(row, abs, Shift, pt);
        } else if (sameCell && FMouseDownCol >= 0) {
            DoGetData(row, nullptr, -1);
            const size_t t = VirtualColumnCount() >= 0 ? 0 : size_t(FMouseDownCol);
            bool present = true;
            int code = -1;
            const rtl::String text =
                DecodeCellText(t < FEventParams.ColumnText.size() ? FEventParams.ColumnText[t] : rtl::String(), present, code);
            const TListColumnType type = code >= 0 ? TListColumnType(code) : row->GetColumnsType(FMouseDownCol);
            TkListColumn* column = FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : FMouseDownCol);
            const TListRect cell = ClientCellRect(row, FMouseDownCol);
            const win::RECT c{cell.Left, cell.Top, cell.Right, cell.Bottom};
            if (present && type == ltButton && column->Enabled() && row->Enabled()) {
                win::RECT b = GetButtonRect(FMouseDownCol, c);
                if (Inside(b, X, Y)) {
                    FMouseMoveItemHover = 1;
                    InvalidateRows(abs, FMouseDownCol, false, abs);
                    const int split = FAllSkinItem->ButtonSplitRight();
                    FEventParams.SplitBtnClicked = split > 0 && X >= b.right - split;
                    TListRect eventRect{b.left, b.top, b.right, b.bottom};
                    FEventParams.EventRect = &eventRect;
                    if (OnButtonClick) OnButtonClick(this, row, FMouseDownCol, FEventParams);
                    FEventParams.EventRect = nullptr;
                    FEventParams.SplitBtnClicked = false;
                } else {
                    FMouseMoveItemHover = 0;
                }
            } else if (present && type == ltLabel && row->Enabled()) {
                if (OnLabelClick) OnLabelClick(this, row, FMouseDownCol, FEventParams);
            } else if (present && type == ltStar && !FAllSkinItem->StarCaption().empty()) {
                const int d = (c.bottom - c.top - 16) / 2 + 2;
                if (Inside(win::RECT{c.left + 84, c.top + d, c.left + column->Width() - 5, c.bottom - d}, X, Y) && OnStarCaptionClick)
                    OnStarCaptionClick(this, row, FMouseDownCol, FEventParams);
            }
        }
    } else if (!row && FMouseDownRow == -2) {
        FMouseOverHeader = inHeader;
        DoHeaderMouseUp(Button, Shift, X, Y);
        FMouseOverHeader = true;
        if (FMouseDownCol != FMouseMoveCol && FAllSkinHeader->Picture(TQvTvSkinHeader::picBgPress)->Width() > 0) InvalidateHeader();
    }
    clearPressed();
    if (!AnyButton(Shift)) FMouseDownHeader = false;
}

bool TQvTreeViewEx::DoMouseWheelDown(vcl::TShiftState Shift, win::POINT MousePos)
{
    if (TTreeViewBase::DoMouseWheelDown(Shift, MousePos)) return true;
    const win::POINT p = ScreenToClient(MousePos);
    return WheelScroll(true, FHorzScrollbar->Visible() && Inside(FHorzScrollbar->BoundsRect(), p.x, p.y));
}

bool TQvTreeViewEx::DoMouseWheelUp(vcl::TShiftState Shift, win::POINT MousePos)
{
    if (TTreeViewBase::DoMouseWheelUp(Shift, MousePos)) return true;
    const win::POINT p = ScreenToClient(MousePos);
    return WheelScroll(false, FHorzScrollbar->Visible() && Inside(FHorzScrollbar->BoundsRect(), p.x, p.y));
}

// --- The header -----------------------------------------------------------------------------------

void TQvTreeViewEx::DoHeaderMouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    (void)Shift, (void)Y;
    FMouseDownHeader = true;
    if (FMouseMoveCol_Divding >= 0 && Button == vcl::mbLeft) {
        if (FMouseMoveCol_Divding < FColumns->Count()) {
            FHeaderResizing = true;
            FResizeStartX = X;
            FResizeStartWidth = FColumns->GetItem(FMouseMoveCol_Divding)->Width();
            FResizeChanged = false;
        } else {
            FMouseMoveCol_Divding = -1;
        }
    } else if (FAllSkinHeader->Picture(TQvTvSkinHeader::picBgPress)->Width() > 0) {
        InvalidateHeader();
    }
}

void TQvTreeViewEx::DoColumnMouseMove(vcl::TShiftState Shift, int X, int Y)
{
    if (!FMouseDownHeader) {
        int divider = -1;
        const int count = VirtualColumnCount() >= 0 ? 0 : FColumns->Count();
        for (int c = 0; c < count; ++c) {
            const TListRect r = GetColumnRect(c);
            if (X >= r.Left && X < r.Right) {
                if (X >= r.Right - 3)
                    divider = c;
                else if (c > 0 && X < r.Left + 3)
                    divider = c - 1;
                break;
            }
            if (c == count - 1 && X >= r.Right && X < r.Right + 3) divider = c;
        }
        if (divider >= 0 && (!FColumns->GetItem(divider)->ShowHeaderDividing() || FColumns->GetItem(divider)->FixedWidth())) divider = -1;
        if (divider != FMouseMoveCol_Divding) {
            FMouseMoveCol_Divding = divider;
            vcl::Screen->SetCursor(divider >= 0 ? FAllSkinHeader->HeaderDividingCursor() : Cursor());
            InvalidateHeader();
        }
    } else if (FHeaderResizing && Shift.Contains(vcl::ssLeft) && FMouseMoveCol_Divding >= 0 && FMouseMoveCol_Divding < FColumns->Count()) {
        const int scrolled = FHorzScrollbar->Position();
        FColumns->GetItem(FMouseMoveCol_Divding)->SetWidth(FResizeStartWidth + X - FResizeStartX);
        if (FColumns->GetItem(FMouseMoveCol_Divding)->Width() != FResizeStartWidth) FResizeChanged = true;
        FResizeStartX -= FHorzScrollbar->Position() - scrolled;
    }
    if (OnColumnMouseMove) OnColumnMouseMove(this, Shift, X, Y);
}

void TQvTreeViewEx::DoHeaderMouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (!FMouseDownHeader) return;
    if (FHeaderResizing) {
        FHeaderResizing = false;
        if (FResizeChanged && FMouseMoveCol_Divding >= 0 && FMouseMoveCol_Divding < FColumns->Count()) {
            FEventParams.Column = FColumns->GetItem(FMouseMoveCol_Divding);
            if (OnColumnResizeEnd) OnColumnResizeEnd(this, nullptr, FMouseMoveCol_Divding, FEventParams);
            FEventParams.Column = nullptr;
        }
        FResizeChanged = false;
        return;
    }
    if (FMouseOverHeader && FMouseMoveCol_Divding < 0 && FMouseDownCol == GetSubItemIndex(nullptr, X, -1, nullptr, nullptr, nullptr))
        DoColumnClick(Button, Shift, X, Y);
}

void TQvTreeViewEx::DoColumnClick(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    const int c = FMouseDownCol;
    TkListColumn* column = c >= 0 && c < FColumns->Count() ? FColumns->GetItem(c) : nullptr;
    if (Button == vcl::mbLeft && column && Inside(column->FCheckboxRct, X, Y) && Inside(column->FCheckboxRct, FMouseDownX, FMouseDownY)) {
        FEventParams.Checked = !column->Checked();
        FEventParams.Result = true;
        FEventParams.Column = column;
        if (OnColumnCheckBoxClick) OnColumnCheckBoxClick(this, nullptr, c, FEventParams);
        if (FEventParams.Result) {
            column->SetChecked(FEventParams.Checked);
            if (c == 0) {
                FItems->SetCheckedAll(FEventParams.Checked, 0);
                Refresh();
            }
        }
        FEventParams.Column = nullptr;
        FEventParams.Checked = false;
        return;
    }
    const TListSortState state = FAllSkinHeader->SortState() == ssAsc ? ssDesc : ssAsc;
    const int sorts = FSortCallCounter;
    if (OnColumnClick) OnColumnClick(this, Button, Shift, X, Y);
    if (Button == vcl::mbLeft && column && column->AutoClickSort() && (FAllSkinHeader->HeaderAutoClickSort() || FParentTv)) {
        FAllSkinHeader->SetIntValue(1003, c);
        FAllSkinHeader->SetSortState(state);
        if (!FParentTv && FSortCallCounter == sorts) Sort(-1, state, c, nullptr, nullptr);
    }
}

void TQvTreeViewEx::DoColumnMouseLeave(vcl::TShiftState Shift, int X, int Y)
{
    FMouseOverHeader = false;
    if (FMouseMoveCol_Divding >= 0) {
        FMouseMoveCol_Divding = -1;
        vcl::Screen->SetCursor(Cursor());
    }
    if (OnColumnMouseLeave) OnColumnMouseLeave(this, Shift, X, Y);
}

void TQvTreeViewEx::DoColumnMouseEnter(vcl::TShiftState Shift, int X, int Y)
{
    if (OnColumnMouseEnter) OnColumnMouseEnter(this, Shift, X, Y);
}

} // namespace qv
