// The list/tree engine's mouse input: hit tests of rows, cells, group rows and the header, the
// hot and pressed states, cell buttons, labels, check boxes with their propagation, group rows
// that expand and collapse, header clicks that sort or check, divider drags that resize.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/lists/TBaseHash.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "CommonLib/QvControl/treeview/TFixWidthHintWindow.h"
#include "CommonLib/QvControl/treeview/TreeViewDraw.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/user/UserConst.h"
#include "platform/win/user/WinUser.h"

#include <algorithm>

namespace qv {

namespace {
// The bounds are half open: a rectangle from 0 to 10 holds 0 but not 10, so cells that share an
// edge never both claim a point, and an empty rectangle holds no point.
bool Inside(const TListRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }
bool Inside(const win::RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool NonEmpty(const TListRect& r) { return r.Right > r.Left && r.Bottom > r.Top; }
// MouseUp asks this about the buttons still held after a release, and keeps the pressed state
// until the last of the three is up.
bool AnyButton(vcl::TShiftState s) { return s.Contains(vcl::ssLeft) || s.Contains(vcl::ssRight) || s.Contains(vcl::ssMiddle); }
vcl::TControl* GetGraphicParentOf(vcl::TControl* c) { return GetGraphicParent(c); }
// The message that asks the form to close its open skinned popup menus.
constexpr unsigned kCloseSkinMenus = 0xBE0A;
} // namespace

// --- Hit tests ------------------------------------------------------------------------------------

TQvTreeViewEx::TCellHit TQvTreeViewEx::HitCell(TkListItem* Row, int Column)
{
    // Gathers what the press, move and release code need about one cell in a single fetch, so that
    // the three judge it alike. Column has to be a real cell index; callers test it for being
    // negative first.
    TCellHit hit;
    hit.Type = FetchCellKind(Row, Column, hit.Text, hit.Present);
    const TListRect cell = ClientCellRect(Row, Column);
    hit.Rect = win::RECT{cell.Left, cell.Top, cell.Right, cell.Bottom};
    // With virtual columns one column object serves all cells, so its index is 0 whatever Column
    // is.
    hit.Column = FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : Column);
    return hit;
}

// Fetches the row's data first, then decodes the cell's text. A kind code found in the text wins
// over the row's own type for the column; code stays -1 when the text names none. Text and Present
// are both overwritten.
TListColumnType TQvTreeViewEx::FetchCellKind(TkListItem* Row, int Column, rtl::String& Text, bool& Present)
{
    DoGetData(Row, nullptr, -1);
    // Virtual columns deliver their text in slot 0. A slot beyond the fetched list, which includes
    // a negative Column turned into a huge size_t, reads as empty text.
    const size_t t = VirtualColumnCount() >= 0 ? 0 : size_t(Column);
    int code = -1;
    Present = true;
    Text = DecodeCellText(t < FEventParams.ColumnText.size() ? FEventParams.ColumnText[t] : rtl::String(), Present, code);
    return code >= 0 ? TListColumnType(code) : Row->GetColumnsType(Column);
}

// Turns a client X into a content x and picks the way to search. With X 50, a scroll position of
// 100 and a left border of 2, x is 148. ViewX replaces the current scroll position when given. The
// controls of the row template are searched only if YForControl and Item are both given; otherwise
// the column widths alone decide.
int TQvTreeViewEx::GetSubItemIndex(TkListItem* Item, int X, int DefaultResult, const int* ViewX, const int* YForControl,
                                   vcl::TControl** ControlAtPos)
{
    if (ControlAtPos) *ControlAtPos = nullptr;
    const int x = X + (ViewX ? *ViewX : FHorzScrollbar->Position()) - FBorderRect->Left();
    vcl::TControl* templ = FAllSkinItem->ItemControl();
    if (templ && YForControl && Item) return TemplateHit(Item, x, *YForControl, DefaultResult, ControlAtPos);
    return ColumnAtContentX(x, DefaultResult);
}

// Answers DefaultResult for a point left of the first column, right of the last, or with no
// columns at all.
int TQvTreeViewEx::ColumnAtContentX(int x, int DefaultResult) const
{
    if (x < 0 || FColumns->Count() == 0) return DefaultResult;
    if (VirtualColumnCount() >= 0) {
        const int w = FColumns->GetItem(0)->Width();
        if (w <= 0) return DefaultResult;
        // All virtual columns share column 0's width, so a division finds the cell: at width 80, x
        // = 250 gives 3. The zero-width test above keeps this from dividing by zero.
        const int c = x / w;
        return c < VirtualColumnCount() ? c : DefaultResult;
    }
    // Walks the columns with a running left edge. With widths 100 and 50, x = 120 fails 0..100 and
    // matches 100..150, so the answer is 1. A column of width 0 can never match.
    int left = 0;
    for (int i = 0; i < FColumns->Count(); ++i) {
        const int w = FColumns->GetItem(i)->Width();
        if (x >= left && x < left + w) return i;
        left += w;
    }
    return DefaultResult;
}

// Finds the control under a point of a row that uses the row template. It picks the control to
// test (the column's own or the template), moves the point into that control's coordinates, then
// looks for a child there. x is a content coordinate, y counts from the row's top. The hit control
// and FGetSubItemIndex_CheckXY stay set afterwards for a mouse replay.
int TQvTreeViewEx::TemplateHit(TkListItem* Item, int x, int y, int DefaultResult, vcl::TControl** ControlAtPos)
{
    vcl::TControl* templ = FAllSkinItem->ItemControl();
    SetHitControl(templ);
    // The row's data must be fetched before FetchedColumnControl is asked below, because that
    // answers from the last fetch.
    DoGetData(Item, nullptr, -1);
    const bool virtualColumns = VirtualColumnCount() >= 0;
    // During a release the column and child of the press are kept, so a control that got the
    // button down also gets the button up.
    const bool pressedFirst = FGetItemAt_MouseDownFirst && FMouseDownRowItem;
    int col = pressedFirst ? FMouseDownCol : ColumnAtContentX(x, -1);
    (void)DefaultResult;
    // the column's left edge, its own TextOffset included
    const auto leftOf = [this, virtualColumns](int c) {
        if (c < 0 || FColumns->Count() == 0) return 0;
        TkListColumn* c0 = FColumns->GetItem(0);
        // The product is formed in 64 bits and capped, because a large virtual column index times
        // the width could overflow an int.
        if (virtualColumns) return int(std::min<int64_t>(int64_t(c0->Width()) * c + c0->TextOffset(), INT_MAX / 2));
        int left = 0;
        for (int i = 0; i < c && i < FColumns->Count(); ++i) left += FColumns->GetItem(i)->Width();
        return left + FColumns->GetItem(c)->TextOffset();
    };
    int left = leftOf(col);
    vcl::TControl* hit = templ;
    vcl::TControl* own = FetchedColumnControl(col);
    // Three cases. A control that lies inside the template is reached through the template, whose
    // origin is the row's left edge, so the column offset is dropped. A control of the column's
    // own is tested at the column's left edge. Otherwise the template itself is tested. Where col
    // becomes -1, the column is looked up from the found control at the end.
    if (own && own != templ && IsTemplateChild(own)) {
        col = -1;
        left = 0;
    } else if (own && (own != templ || virtualColumns)) {
        hit = own;
    } else {
        col = -1;
        left = 0;
    }
    bool fellBack = false;
    // Runs at most twice: once for the chosen control and, if the point misses a column's own
    // control, once more for the template.
    for (;;) {
        SetHitControl(hit);
        win::POINT p{x - left, y};
        // The control is laid out inside its margins, so they are taken off before comparing with
        // its client rectangle. With x 130, left 100 and a left margin of 4, p.x is 26.
        if (hit->AlignWithMargins()) {
            p.x -= hit->Margins()->Left();
            p.y -= hit->Margins()->Top();
        }
        FGetSubItemIndex_CheckXY = p;
        const win::RECT client = hit->ClientRect();
        if (Inside(client, p.x, p.y)) break;
        if (virtualColumns) return -1;
        // The retry is skipped when column 0's control is the template itself, and fellBack stops
        // a second retry. With virtual columns the line above has already answered -1.
        if (hit != templ && !fellBack && FetchedColumnControl(0) != templ) {
            fellBack = true;
            hit = templ;
            col = -1;
            left = 0;
            continue;
        }
        return -1;
    }
    vcl::TControl* found = hit;
    // The pressed child wins over whatever child lies under the pointer now. Otherwise a windowed
    // control is asked for its child at the point, and the control itself is the answer if it has
    // none there.
    if (pressedFirst && FMouseDownRow_ControlAtPos) {
        found = FMouseDownRow_ControlAtPos;
    } else if (auto* w = dynamic_cast<vcl::TWinControl*>(hit)) {
        if (vcl::TControl* child = w->ControlAtPos(FGetSubItemIndex_CheckXY, FGetSubItemIndex_AllowDisabled, true,
                                                   FGetSubItemIndex_GetAllLevelControl))
            found = child;
    }
    if (ControlAtPos) *ControlAtPos = found;
    // No column is known yet, so the found control is looked up in the control-to-column table and
    // the column object is turned back into its index. col stays -1 for a control that belongs to
    // no column.
    if (col < 0 && found) {
        void* owner = nullptr;
        if (FColumns->Control2Column()->Find(found, nullptr, &owner)) {
            for (int i = 0; i < FColumns->Count(); ++i)
                if (FColumns->GetItem(i) == owner) col = i;
        }
    }
    return col;
}

// Maps a client point to row, flat index, column, header and row control. The order of tests
// matters: the pressed row during a release, the header, the pinned rows, then the rows by Y.
// ItemAbsIndex gets -1 for no row and -2 for the header.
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
    const bool withTemplate = FAllSkinItem->ItemControl() != nullptr;
    // While MouseUp sets the flag, the pressed row answers wherever the pointer is. Code that
    // needs the row really under the pointer must call again with the flag off, as MouseUp does.
    if (FGetItemAt_MouseDownFirst && FMouseDownRowItem) {
        abs = FMouseDownRow;
        if (ColumnIndex || ControlAtPos) {
            // The template's controls are placed from the row's top, so the client Y is made
            // relative to it.
            const int y = Y - ClientCellRect(FMouseDownRowItem, -1).Top;
            col = GetSubItemIndex(FMouseDownRowItem, X, defaultColumn, nullptr, withTemplate ? &y : nullptr, ControlAtPos);
        }
        return finish(FMouseDownRowItem);
    }
    const TListRect header = GetHeaderRect(true, true, true);
    inHeader = HeaderHeight() > 0 && Inside(header, X, Y);
    if (inHeader) {
        // With OverRow the search goes on below the header to give a row as well, and inHeader
        // then stays true beside it. A release that began in the header does not go on.
        abs = -2;
        col = GetSubItemIndex(nullptr, X, -1, nullptr, nullptr, nullptr);
        if (!OverRow || (FMouseDownHeader && FGetItemAt_MouseDownFirst)) return finish(nullptr);
    }
    // A pinned row sits at its own client rectangle and not at its scrolled place, so it is asked
    // before RowAt, which could name a different row for the same Y.
    if (FLastTopMostItem && NonEmpty(FLastTopMostItemRect) && Inside(FLastTopMostItemRect, X, Y))
        row = FLastTopMostItem;
    else if (FLastBottomMostItem && NonEmpty(FLastBottomMostItemRect) && Inside(FLastBottomMostItemRect, X, Y))
        row = FLastBottomMostItem;
    const TListRect area = GetRowsRect(false);
    if (!row && !OverRow) {
        // Beside the rows nothing is reported. Above or below them there is no row, but the column
        // is still worked out for the caller.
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
    col = GetSubItemIndex(row, X, defaultColumn, nullptr, nullptr, nullptr);
    // Right of the last column an ordinary row does not count as hit, unless the caller asked for
    // the nearest column or the skin extends the row background over that space. Group rows are
    // hit over the full width.
    if (!OverCol && col < 0 && row->GroupID() < 0 && !FAllSkinItem->ItemBgOverColumn() && FColumns->Count() > 0) {
        abs = -1;
        return finish(nullptr);
    }
    // The first lookup went by column widths alone. With a template it is repeated with the row's
    // y, which can name another column and also finds the control.
    if (withTemplate && row->GroupID() < 0) {
        const int y = Y - ClientCellRect(row, -1).Top;
        col = GetSubItemIndex(row, X, defaultColumn, nullptr, &y, ControlAtPos);
    }
    return finish(row);
}

// The client rectangle of a row, or of one cell when Column is 0 or more. Row must not be nil. Hit
// tests and hints go through here, so a pinned row is found where it is pinned.
TListRect TQvTreeViewEx::ClientCellRect(TkListItem* Row, int Column) const
{
    TListRect r = RowToClient(Row->FRect);
    if (Row == FLastTopMostItem && NonEmpty(FLastTopMostItemRect)) r = FLastTopMostItemRect;
    if (Row == FLastBottomMostItem && NonEmpty(FLastBottomMostItemRect)) r = FLastBottomMostItemRect;
    if (Column < 0 || FColumns->Count() == 0) return r;
    const TListRect c = GetColumnRect(Column);
    r.Left = c.Left;
    r.Right = c.Right;
    // Column 0 starts right of the row's check box. The minimum keeps the rectangle from turning
    // inside out when the column is narrower than that indent.
    if (Column == 0) r.Left = std::min(r.Left + CheckBoxIndent(Row), r.Right);
    return r;
}

win::RECT TQvTreeViewEx::GetButtonRect(int Column, const win::RECT& Cell, int State)
{
    vcl::TGraphic* graphic = nullptr;
    ButtonPicture(State, &graphic);
    // A skin with its own pressed picture uses one picture per state. Without it the picture may
    // be a strip of four state frames, and the height of one frame counts: a strip 24 wide and 80
    // high gives a button 24 by 20.
    const bool hasDown = FAllSkinItem->Picture(TQvTvSkinItem::picButtonDown)->Graphic() &&
                         !FAllSkinItem->Picture(TQvTvSkinItem::picButtonDown)->Graphic()->Empty();
    const int offset = FAllSkinItem->IntValue(1001);
    int height = graphic ? graphic->Height() : 0;
    if (graphic && !hasDown) {
        if (const int frame = StateFrameHeight(graphic, 4)) height = frame;
    }
    int width = graphic ? graphic->Width() : 0;
    // With no usable picture height the size comes from the skin option and the cell, with a width
    // of at most 150. At an offset of 4, a cell 100 wide gives 92, and a cell 200 wide gives 150
    // in place of 192.
    if (height <= 0) {
        height = FAllSkinItem->IntValue(1000);
        width = std::min(int(Cell.right - Cell.left) - 2 * offset, 150);
    }
    const int left = Cell.left + offset + (Column == 0 ? FAllSkinItem->IntValue(1002) : 0);
    // The button is centred vertically: 20 high in a cell 30 high, it starts 5 below the top.
    const int top = Cell.top + (Cell.bottom - Cell.top - height) / 2;
    return win::RECT{left, top, left + width, top + height};
}

int TQvTreeViewEx::CellInset(const TkListItem* Row, int Column) const
{
    TkListColumn* column = CellColumn(Column);
    // Adds the skin's inset and the column's own text offset. Column 0 also takes the row's
    // LeftOffset, so Row may not be nil there.
    int inset = FAllSkinItem->IntValue(1001) + (column ? column->TextOffset() : 0);
    if (Column == 0) inset += FAllSkinItem->IntValue(1002) + Row->LeftOffset();
    return inset;
}

win::RECT TQvTreeViewEx::StarCaptionRect(const win::RECT& Cell, const TkListColumn* Column) const
{
    // The band is centred and 12 pixels high in a cell of even height: at 30, d is 9 and 30 - 18 =
    // 12. Without a column the right edge falls left of the left edge, so no point can hit it.
    const int d = (Cell.bottom - Cell.top - 16) / 2 + 2;
    return win::RECT{Cell.left + 84, Cell.top + d, Cell.left + (Column ? Column->Width() : 0) - 5, Cell.bottom - d};
}

bool TQvTreeViewEx::HitTestGroupRow(TkListGroup* Group, TkListItem* Row, win::POINT Point)
{
    // The result is true for the expand button alone; the other parts are reported through
    // FMouseMoveItemHover: 1 button, 2 title image, 3 caption, 4 extended image, 0 none. Both
    // hover fields are cleared first, so a call that hits nothing leaves no old part behind.
    FMouseMoveItemHover = 0;
    FMouseMoveItemHoverRect = win::RECT{};
    if (!Group || !Row) return false;
    TListRect r = ClientCellRect(Row, -1);
    const TListRect area = GetRowsRect(false);
    // The row is taken to be at least as wide as the rows area, so a right-aligned button is
    // sought at the visible edge even when the columns are narrower.
    r.Right = std::max(r.Right, r.Left + (area.Right - area.Left));
    // Brings GroupBtn up to date before its size is read just below.
    Group->UpdateGroupButton(0);
    vcl::TGraphic* button = Group->GroupBtn;
    const int bw = button ? button->Width() : 0;
    int bh = button ? button->Height() : 0;
    // A strip of three state frames is shown one frame at a time, so one frame's height counts.
    if (const int fh = StateFrameHeight(button, 3)) bh = fh;
    if (bw > 0 && Group->GroupExpandBtnAlign() != vcl::taCenter) {
        const int top = r.Top + (r.Bottom - r.Top - bh) / 2;
        int left;
        if (Group->GroupExpandBtnAlign() == vcl::taLeftJustify) {
            left = r.Left + FAllSkinGroup->IntValue(1007);
        } else {
            // An inner scroll bar lies over the rows, so a right-aligned button moves left by the
            // bar's width while the bar is visible.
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
    // the title image, the caption measured with the group font, the extended image
    const int checkSpace = FCheckBoxes && Group->GroupHeadCheckbox() ? GetCheckBoxSize().cx + 5 : 0;
    // The same layout method serves every part below, and the parts are tried from left to right;
    // the first that holds the point ends the search.
    const TGroupRowLayout layout = LayoutGroupRow(Group, r, checkSpace, bw);
    const auto hover = [this, Point](int part, const win::RECT& rect) {
        if (!Inside(rect, Point.x, Point.y)) return false;
        FMouseMoveItemHover = part;
        FMouseMoveItemHoverRect = rect;
        return true;
    };
    if (hover(2, layout.Title)) return false;
    win::RECT caption{layout.TextLeft, r.Top + FAllSkinGroup->IntValue(1004), layout.TextRight, r.Bottom + FAllSkinGroup->IntValue(1004)};
    const int space = FAllSkinGroup->IntValue(1006);
    if (Group->HeaderAlign() == vcl::taCenter && layout.ExtendedWidth > 0) {
        caption.left += 2 * space - layout.ExtendedWidth;
        caption.right += 2 * space - layout.ExtendedWidth;
    }
    // The caption is measured on a scratch canvas with the group font set, so nothing is painted.
    // The extended image is then sought to the right of the caption's right edge.
    vcl::TBitmap probe(1, 1);
    probe.Canvas()->SetFont(FAllSkinGroup->GroupFont());
    DrawCellText(probe.Canvas(), Group->Header(), -1, caption, Group->HeaderAlign(), true, wwmEllipsis, false, true, nullptr);
    if (hover(3, caption)) return false;
    if (layout.ExtendedWidth > 0) {
        const int top = r.Top + (r.Bottom - r.Top - layout.ExtendedHeight) / 2;
        hover(4, win::RECT{caption.right + space, top, caption.right + space + layout.ExtendedWidth, top + layout.ExtendedHeight});
    }
    return false;
}

// --- Check boxes and group rows -----------------------------------------------------------------------

bool TQvTreeViewEx::ClickItemCheckBox(bool DoIt, TkListItem* Row, int LeftOffset, win::POINT Point)
{
    // Answers whether the click belongs to the row's check box. A true result does not mean that
    // the state changed: a handler may have refused it, or DoIt may be false.
    if (!FCheckBoxes || !Row || !Row->Enabled() || !Row->AllowDrawCheckbox()) return false;
    TkListGroup* rowGroup = Row->GroupID() >= 0 ? GetItemGroup(Row) : nullptr;
    if (LeftOffset != -998) {
        TListRect r = ClientCellRect(Row, -1);
        if (rowGroup && rowGroup->GroupExpandBtnAlign() == vcl::taLeftJustify) {
            rowGroup->UpdateGroupButton(0);
            // A left-aligned expand button comes before the check box, so the box is sought behind
            // it: a button 16 wide moves it by 16, the skin's distance and 5 more.
            r.Left += (rowGroup->GroupBtn ? rowGroup->GroupBtn->Width() : 0) + FAllSkinGroup->IntValue(1007) + 5;
        }
        int offset = LeftOffset;
        if (offset == -999) offset = (Row->GroupID() >= 0 ? FAllSkinGroup->IntValue(1001) : FAllSkinItem->IntValue(1003)) + Row->LeftOffset();
        const win::SIZE size = GetCheckBoxSize();
        const int top = r.Top + (r.Bottom - r.Top - size.cy) / 2;
        const win::RECT box{r.Left + offset, top, r.Left + offset + size.cx, top + size.cy};
        if (!Inside(box, Point.x, Point.y)) return false;
    }
    // The group of the row's root decides whether its ordinary rows may be checked; a group row
    // goes by its own head check box setting.
    if (TkListGroup* rootGroup = GetItemGroup(Row->Root(true))) {
        if (Row->GroupID() < 0 && !rootGroup->GroupCheckboxes()) return false;
        if (Row->GroupID() >= 0 && rowGroup && !rowGroup->GroupHeadCheckbox()) return false;
    }
    if (!DoIt) return true;
    // The handler receives the proposed state in Checked. It may change that value, or set Result
    // to false to refuse the click. A refusal still returns true, because the click has been used
    // up.
    FEventParams.Checked = !Row->Checked();
    FEventParams.Result = true;
    if (OnItemCheckBoxClick) OnItemCheckBoxClick(this, Row, -1, FEventParams);
    if (!FEventParams.Result) {
        FEventParams.Checked = false;
        return true;
    }
    const bool checked = FEventParams.Checked;
    Row->FChecked = checked;
    // Checking climbs until an ancestor has an enabled child that is still unchecked; unchecking
    // clears every ancestor. With children A (checked), B (clicked) and C (disabled), checking B
    // checks the parent too, because C is not counted.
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
                // An ancestor that stays unchecked means the whole list cannot be checked, so the
                // scan for the header's check box below is skipped.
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
        // Column 0's header box sums up the list: one unchecked row clears it, and it is set again
        // when every enabled row that FItems holds is checked.
        if (!checked) {
            first->SetChecked(false);
        } else if (allAncestors && !first->Checked()) {
            bool every = true;
            for (int i = 0; i < FItems->Count(); ++i)
                if (FItems->GetItem(i)->Enabled() && !FItems->GetItem(i)->FChecked) every = false;
            first->SetChecked(every);
        }
    }
    // The new state goes down to the children after the ancestors are settled. The fetched data is
    // then dropped and the row is repainted together with the rows below it that AllCount counts:
    // from 5 with a count of 3, rows 5 to 8.
    Row->Childs()->SetCheckedAll(checked, 0);
    const int from = Row->GetAbsIndex();
    ForgetData(nullptr);
    InvalidateRows(from, -1, true, from + Row->AllCount());
    FEventParams.Checked = checked;
    if (OnItemCheckBoxClickEnd) OnItemCheckBoxClickEnd(this, Row, -1, FEventParams);
    // The event parameters are shared by all events of the engine, so the state is put back and
    // does not leak into the next one.
    FEventParams.Checked = false;
    return true;
}

// Handles a release or double click on a group row: first the icons, then expanding or collapsing,
// then scrolling a pinned row to its real place.
void TQvTreeViewEx::ClickGroupRow(TkListItem* Row, int Index, vcl::TShiftState Shift, win::POINT Point)
{
    TkListGroup* group = GetItemGroup(Row);
    if (!group) return;
    TListRect r = ClientCellRect(Row, -1);
    const TListRect area = GetRowsRect(false);
    r.Right = std::max(r.Right, r.Left + (area.Right - area.Left));
    if (!Inside(r, Point.x, Point.y)) return;
    // Besides its answer this call sets FMouseMoveItemHover, which the icon test below reads, so
    // it has to come first.
    const bool onButton = HitTestGroupRow(group, Row, Point);
    const bool dbl = Shift.Contains(vcl::ssDouble);
    if (!dbl && (FMouseMoveItemHover == 2 || FMouseMoveItemHover == 4) && group->OnGroupIconClick) {
        FEventParams.Group = group;
        // Result starts as true, so a handler that does nothing ends the click here. It must set
        // Result to false to let the row expand or collapse as well.
        FEventParams.Result = true;
        group->OnGroupIconClick(this, Row, 0, FEventParams);
        FEventParams.Group = nullptr;
        if (FEventParams.Result) return;
    }
    const bool pinned = Row == FLastTopMostItem || Row == FLastBottomMostItem;
    const bool option = dbl ? FAllSkinGroup->GroupDblClickExpand() : FAllSkinGroup->GroupClickExpand();
    // The press must have landed on this row's button; a button hot on another row does not count.
    const bool buttonDown = FGroupBtnIsDown && FGroupBtnHotRow == Index;
    if (!pinned && !option && !buttonDown) return;
    const bool buttonClick = buttonDown && onButton;
    bool smooth = true;
    // Two ways to toggle: the skin's click option when the button was not pressed, or a press and
    // release both on the button. Pressing the button and letting go beside it does nothing, even
    // with the option on.
    if ((!buttonDown && option) || buttonClick) {
        const auto toggle = [&] {
            group->SetGroupExpand(!group->GroupExpand());
            Row->SetExpanded(group->GroupExpand());
        };
        // An expanded pinned row is not toggled by a plain click, which just scrolls to it. Its
        // button does collapse it when it is pinned at the top, and the scroll then jumps without
        // animation. An expanded row pinned at the bottom is only scrolled to.
        if (FAllSkinGroup->GroupCanExpand() && (!pinned || !Row->Expanded())) {
            toggle();
        } else if (buttonClick && Row->Expanded() && Row != FLastBottomMostItem) {
            const bool top = Row == FLastTopMostItem;
            toggle();
            if (top) smooth = false;
        }
    }
    // FRect is the row's own content position, read after any toggle, and not the rectangle where
    // it is pinned.
    if (pinned) Scroll(Row->FRect.Left, Row->FRect.Top, smooth, true, true);
}

// --- Hot state --------------------------------------------------------------------------------------

void TQvTreeViewEx::InvalidateHotRow(TkListItem* Row, int Index, bool OnlyIfHoverMatters, int Column)
{
    // The index may be older than the list, as rows can have gone since the last move, so it is
    // checked before use.
    if (!Row || Index < 0 || Index >= FAllList.Count()) return;
    // Saves repaints: a group row is skipped when the skin has neither a hover background nor
    // three-frame buttons in use, and an ordinary row when it has no hover colour and no handler
    // that could draw it differently.
    if (OnlyIfHoverMatters) {
        if (Row->GroupID() >= 0) {
            const auto strip = [](TPicture* p) { return StateFrameHeight(p->Graphic(), 3) > 0; };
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
    // In this background mode the next row is repainted along with the hot one.
    if (FAllSkinItem->ItemPic_BgCrossMode() && Index + 1 < FAllList.Count()) InvalidateRows(Index + 1, -1, false, Index + 1);
}

void TQvTreeViewEx::SetGroupButtonHot(TkListItem* Row, int ButtonRow, bool Repaint)
{
    // A change of the hot row also drops the pressed state. Dragging off the button and back
    // therefore no longer counts as a button click.
    if (FGroupBtnHotRow == ButtonRow) return;
    const int previous = FGroupBtnHotRow;
    FGroupBtnIsDown = false;
    FGroupBtnHotRow = ButtonRow;
    // The former row's index is checked against the current count, because rows may have been
    // removed since it became hot.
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
    // The fetched data, row pointers and child controls are dropped together, so no later mouse
    // message works with a row that may be gone.
    ForgetData(nullptr);
    FMouseMoveCol_Divding = -1;
    FMouseMoveRow = -1;
    FMouseMoveRowItem = nullptr;
    FMouseDownRowItem = nullptr;
    // Both fields are set to nil before either child is released, so nothing that runs during the
    // release can find them still set.
    vcl::TControl* hotChild = FMouseMoveRow_ControlAtPos;
    vcl::TControl* pressedChild = FMouseDownRow_ControlAtPos;
    FMouseMoveRow_ControlAtPos = FMouseDownRow_ControlAtPos = nullptr;
    ReleaseChild(hotChild);
    ReleaseChild(pressedChild);
    FMouseMoveCol = -1;
    FMouseDownCol = -1;
    FMouseDownRow = -1;
    FMouseUpIgnore = FMouseDownPause = FMouseOverHeader = FMouseDownHeader = false;
    FMouseMoveItemHover = 0;
}

// --- Mouse down, move, up -------------------------------------------------------------------------

namespace {
TQvTreeViewEx::TCopyNotice& CopyNotice()
{
    // A static inside the function is built on first use, so the notice can be set or called at
    // any time during start-up. Until it is replaced, the text goes to the debug output.
    static TQvTreeViewEx::TCopyNotice notice = [](const rtl::String& Text) { rtl::OutputDebugString(Text); };
    return notice;
}
} // namespace

TQvTreeViewEx::TCopyNotice TQvTreeViewEx::SetCopyNotice(TCopyNotice Notice)
{
    // The former notice is returned so that the caller can put it back. An empty function is
    // allowed: MouseDown tests it before calling.
    TCopyNotice previous = CopyNotice();
    CopyNotice() = std::move(Notice);
    return previous;
}

rtl::String TQvTreeViewEx::CopyToClip()
{
    rtl::String text = vcl::WriteComponentToText(this);
    if (vcl::TControl* templ = FAllSkinItem->ItemControl()) text += vcl::WriteComponentToText(templ);
    win::SetClipboardText(text);
    return text;
}

void TQvTreeViewEx::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    // The diagnostic gesture: Shift+Alt and a middle double click on the top pixel row.
    vcl::TShiftState gesture;
    for (vcl::TShiftStateFlag f : {vcl::ssShift, vcl::ssAlt, vcl::ssMiddle, vcl::ssDouble}) gesture.Include(f);
    // The shift state must equal the four flags exactly; Ctrl held as well defeats the gesture.
    // The press is then handled like any other.
    if (Y == 0 && Button == vcl::mbMiddle && Shift == gesture) {
        CopyToClip();
        if (CopyNotice()) CopyNotice()(u"copyok");
    }
    FMouseDownX = X;
    FMouseDownY = Y;
    FMouseDownBtn = Button;
    FMouseDownShift = Shift;
    if (!Shift.Contains(vcl::ssDouble)) FMouseDownPause = false;
    int abs = -1, col = -1;
    bool inHeader = false;
    // Disabled children are left out for this one hit test, so a press is not directed at them.
    // The flag is set back at once because moves and releases do count them.
    FGetSubItemIndex_AllowDisabled = false;
    vcl::TControl* atPos = nullptr;
    TkListItem* row = GetItemAt(X, Y, &abs, false, &col, FAllSkinItem->ItemBgOverColumn(), &inHeader, &atPos);
    FGetSubItemIndex_AllowDisabled = true;
    FMouseDownRowItem = row;
    const win::POINT pt{X, Y};
    if (!row) {
        FMouseDownRow = -1;
        FMouseDownCol = -1;
        if (inHeader) {
            FMouseDownCol = col;
            // -2 marks a press in the header. MouseUp tests this value to send the release to
            // DoHeaderMouseUp.
            FMouseDownRow = -2;
            DoHeaderMouseDown(Button, Shift, X, Y);
        }
    } else {
        FMouseDownRow = abs;
        FMouseDownCol = col;
        if (atPos) {
            // a control of the row: the press goes to it
            vcl::TControl* templ = FAllSkinItem->ItemControl();
            // The new child is linked before the old one is released. The template itself is not
            // linked, only controls other than it.
            if (atPos != FMouseDownRow_ControlAtPos) {
                vcl::TControl* old = FMouseDownRow_ControlAtPos;
                FMouseDownRow_ControlAtPos = atPos;
                if (atPos != templ) LinkChild(atPos);
                ReleaseChild(old);
            }
            // The row's check box is tried before the template itself gets the press, but not
            // before one of its children. A press replayed for a hover change must not toggle the
            // box again.
            if (atPos == templ && Button == vcl::mbLeft && !FReplayedPress && ClickItemCheckBox(true, row, -999, pt)) {
                FMouseUpIgnore = true;
            } else {
                const bool dbl = Shift.Contains(vcl::ssDouble);
                const win::UINT msg = Button == vcl::mbLeft    ? (dbl ? win::WM_LBUTTONDBLCLK : win::WM_LBUTTONDOWN)
                                      : Button == vcl::mbRight ? (dbl ? win::WM_RBUTTONDBLCLK : win::WM_RBUTTONDOWN)
                                                               : (dbl ? win::WM_MBUTTONDBLCLK : win::WM_MBUTTONDOWN);
                // Only a repaint asked for by the control redraws the row. With virtual columns
                // the one cell is enough; otherwise the template spans the row and all of it is
                // redrawn.
                if (ReplayMouse(msg, Shift, atPos, FReplayedPress) && !FReplayedPress)
                    InvalidateRows(abs, VirtualColumnCount() >= 0 ? col : -1, false, abs);
            }
        } else if (Button == vcl::mbLeft) {
            TkListGroup* group = row->GroupID() >= 0 ? GetItemGroup(row) : nullptr;
            // The press only marks the button as down. Expanding waits for ClickGroupRow at the
            // release.
            if (group && HitTestGroupRow(group, row, pt)) {
                FGroupBtnIsDown = true;
                FGroupBtnHotRow = abs;
                InvalidateRows(abs, -1, false, abs);
            } else if (ClickItemCheckBox(true, row, -999, pt)) {
                // The box has already changed on the press, so the release that follows must not
                // act as a second click.
                FMouseUpIgnore = true;
            } else if (row->GroupID() >= 0) {
                // A double click acts here on the press; a single click on a group row acts in
                // MouseUp.
                if (Shift.Contains(vcl::ssDouble)) ClickGroupRow(row, abs, Shift, pt);
            } else if (col >= 0) {
                const TCellHit hit = HitCell(row, col);
                const bool present = hit.Present;
                const TListColumnType type = hit.Type;
                TkListColumn* column = hit.Column;
                const win::RECT c = hit.Rect;
                if (present && type == ltButton && column->Enabled() && row->Enabled()) {
                    const win::RECT b = GetButtonRect(col, c);
                    if (Inside(b, X, Y)) {
                        const int split = FAllSkinItem->ButtonSplitRight();
                        // The right strip of a split button has its own pressed look: with b.right
                        // at 120 and a split of 16, X from 104 up gives 4, anything left of it
                        // gives 2.
                        const int hover = split >= 1 && X >= b.right - split ? 4 : 2;
                        if (hover != FMouseMoveItemHover) InvalidateRows(abs, col, false, abs);
                        FMouseMoveItemHover = hover;
                        FMouseMoveItemHoverRect = b;
                    }
                } else if (present && type == ltCheckbox) {
                    const win::SIZE size = GetCheckBoxSize();
                    const int left = c.left + FAllSkinItem->IntValue(1001);
                    const int top = c.top + (c.bottom - c.top - size.cy) / 2;
                    // A check box cell toggles on the press. MouseUp has no case for this kind, so
                    // the release does not toggle it back.
                    if (Inside(win::RECT{left, top, left + size.cx, top + size.cy}, X, Y)) row->SetSubChecked(col, !row->GetSubChecked(col));
                }
            }
        }
    }
    if (!FReplayedPress) TTreeViewBase::MouseDown(Button, Shift, X, Y);
}

void TQvTreeViewEx::MouseMove(vcl::TShiftState Shift, int X, int Y)
{
    FMouseLastX = X;
    FMouseLastY = Y;
    FMouseMoveShift = Shift;
    // The pointer has left the area the hint belongs to. The rectangle is emptied first, so the
    // hint is hidden once and not on each further move.
    if (FHintCursorRect.right > FHintCursorRect.left && !Inside(FHintCursorRect, X, Y)) {
        FHintCursorRect = win::RECT{};
        if (vcl::Application) vcl::Application->HideHint();
    }
    int abs = -1, col = -1;
    bool inHeader = false;
    vcl::TControl* atPos = nullptr;
    TkListItem* row = GetItemAt(X, Y, &abs, false, &col, FAllSkinItem->ItemBgOverColumn(), &inHeader, &atPos);
    // While a header press lasts, moves count as header moves wherever the pointer goes. A divider
    // can thus be dragged on while the pointer is over the rows.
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
            // Data is fetched anew when the mouse comes from outside the rows or crosses between a
            // column and the space without one. A move from cell to cell keeps it.
            if (FMouseMoveRow < 0 || (FMouseMoveCol < 0) != (col < 0)) ForgetData(nullptr);
            FMouseMoveRow = abs;
            FMouseMoveCol = col;
            FMouseMoveRowItem = row;
            LeaveHotChild();
            if (row->GroupID() < 0) SetGroupButtonHot(nullptr, -1, false);
            // The row left behind is repainted whole. The row under the mouse is repainted whole
            // if it is new, or just at the new cell if the column alone changed.
            if (rowChanged && previous) InvalidateHotRow(previous, previousIndex, true, -1);
            InvalidateHotRow(row, abs, true, rowChanged ? -1 : col);
            // a row with controls looks different with the mouse over it
            if (FAllSkinItem->ItemControl()) {
                if (rowChanged && previous && previousIndex >= 0) InvalidateRows(previousIndex, -1, false, previousIndex);
                InvalidateRows(abs, VirtualColumnCount() >= 0 ? col : -1, false, abs);
            }
        }
        const int oldHover = FMouseMoveItemHover;
        if (row->GroupID() < 0 && (atPos || FMouseMoveRow_ControlAtPos)) {
            // the controls of the row: the hot child follows the mouse, unless a graphic child holds the capture
            vcl::TControl* capture = vcl::GetCaptureControl();
            // A graphic child that holds the capture stays the hot one during a drag, even when
            // the pointer passes over another child.
            const bool captured = capture && capture != this && GetGraphicParentOf(capture);
            if (!captured) SetHotChild(atPos);
            bool repaint = false;
            if (vcl::TControl* hot = FMouseMoveRow_ControlAtPos; hot && hot != this && hot->Enabled() && atPos) {
                // Lives to the end of this block, so hints are off just while the move is
                // replayed.
                const THintsOff hintsOff;
                repaint = ReplayMouse(win::WM_MOUSEMOVE, Shift, hot);
            }
            if (repaint || !atPos) InvalidateRows(abs, VirtualColumnCount() >= 0 ? col : -1, false, abs);
        } else if (row->GroupID() >= 0) {
            FMouseMoveCol = -1;
            TkListGroup* group = GetItemGroup(row);
            const bool onButton = HitTestGroupRow(group, row, win::POINT{X, Y});
            // Passing -1 off the button also ends a pressed state, since SetGroupButtonHot clears
            // it on every change.
            SetGroupButtonHot(row, onButton ? abs : -1, true);
            if (FMouseMoveItemHover != oldHover && vcl::Screen) {
                if (FMouseMoveItemHover == 0)
                    vcl::Screen->SetCursor(Cursor());
                else if ((FMouseMoveItemHover == 2 || FMouseMoveItemHover == 4) && group && group->OnGroupIconClick)
                    vcl::Screen->SetCursor(vcl::crHandPoint);
            }
        } else {
            int hover = 0;
            win::RECT part{};
            if (col >= 0) {
                const TCellHit hit = HitCell(row, col);
                const bool present = hit.Present;
                const TListColumnType type = hit.Type;
                TkListColumn* column = hit.Column;
                const win::RECT c = hit.Rect;
                vcl::TCursor cursor = vcl::crNone;
                if (present && type == ltButton && row->Enabled() && column->Enabled()) {
                    part = GetButtonRect(col, c);
                    if (Inside(part, X, Y)) {
                        // With the left button held, the part pressed first keeps its look: 4
                        // stays 4 anywhere on the button, anything else becomes 2. Without the
                        // button it is a plain hover, 1.
                        hover = !Shift.Contains(vcl::ssLeft) ? 1 : FMouseMoveItemHover == 4 ? 4 : 2;
                        cursor = FAllSkinItem->ButtonCursor();
                    }
                } else if (present && type == ltComboBox) {
                    part = c;
                    hover = 1;
                } else if (present && (type == ltIconCaption || type == ltNormalIconCaption)) {
                    // Label lines give 1 and up and get the hand cursor. The icon gives -2, which
                    // counts as a hover and is repainted, but keeps the cursor.
                    hover = HitTestIconCaption(row, col, hit.Text, c, type == ltNormalIconCaption, win::POINT{X, Y}, &part);
                    if (hover >= 1) cursor = vcl::crHandPoint;
                } else if (present && type == ltLabel && row->Enabled()) {
                    vcl::TBitmap probe(1, 1);
                    probe.Canvas()->SetFont(CellFont(col));
                    part = MeasureLabelCell(probe.Canvas(), col, hit.Text, c, CellInset(row, col));
                    if (Inside(part, X, Y)) {
                        hover = 1;
                        cursor = vcl::crHandPoint;
                    }
                } else if (present && type == ltStar && !FAllSkinItem->StarCaption().empty()) {
                    part = StarCaptionRect(c, column);
                    if (Inside(part, X, Y)) {
                        hover = 1;
                        cursor = vcl::crHandPoint;
                    }
                }
                if (hover != 0 && cursor != vcl::crNone && vcl::Screen) vcl::Screen->SetCursor(cursor);
            }
            // The cursor is put back just once, on leaving a hot part, so a cursor set elsewhere
            // is not overwritten on each move.
            if (hover == 0 && FMouseMoveItemHover != 0 && vcl::Screen) vcl::Screen->SetCursor(Cursor());
            FMouseMoveItemHover = hover;
            FMouseMoveItemHoverRect = hover ? part : win::RECT{};
        }
        if (oldHover != FMouseMoveItemHover) InvalidateRows(abs, row->GroupID() >= 0 ? -1 : col, false, abs);
    } else {
        if (FMouseMoveRow_ControlAtPos) LeaveHotChild();
        // Runs once on leaving the rows, because the row is set to -1 here. Being in the header
        // leaves -2, which this test passes over as well.
        if (FMouseMoveRow >= 0) {
            TkListItem* previous = FMouseMoveRowItem;
            const int previousIndex = FMouseMoveRow;
            FMouseMoveRow_Last = FMouseMoveRow;
            FMouseMoveCol_Last = FMouseMoveCol;
            // The hover state is cleared before the old row is invalidated, so its next paint
            // finds no row under the mouse.
            FMouseMoveRow = -1;
            FMouseMoveRowItem = nullptr;
            FMouseMoveItemHover = 0;
            ForgetData(nullptr);
            SetGroupButtonHot(nullptr, -1, false);
            InvalidateHotRow(previous, previousIndex, true, -1);
            if (FAllSkinItem->ItemControl()) InvalidateRows(previousIndex, -1, false, previousIndex);
        }
        const int oldCol = FMouseMoveCol;
        if (inHeader) {
            FMouseMoveRow = abs;
            FMouseMoveCol = col;
            // The enter notice comes once per visit and before the first move notice; the move
            // notice comes on every move.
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
    // The inherited handling, and with it OnMouseUp, comes before the engine's own click events.
    TTreeViewBase::MouseUp(Button, Shift, X, Y);
    const auto clearPressed = [&] {
        // With another button still down the press goes on, so its row, cell and child are kept.
        if (AnyButton(Shift)) return;
        FMouseDownRow = -1;
        FMouseDownCol = -1;
        FMouseDownRowItem = nullptr;
        vcl::TControl* pressedChild = FMouseDownRow_ControlAtPos;
        FMouseDownRow_ControlAtPos = nullptr;
        ReleaseChild(pressedChild);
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
    // Makes GetItemAt answer with the pressed row and TemplateHit with the pressed child. It is
    // cleared right after, or later moves would stay tied to that row.
    FGetItemAt_MouseDownFirst = true;
    vcl::TControl* atPos = nullptr;
    TkListItem* row = GetItemAt(X, Y, &abs, false, &col, FAllSkinItem->ItemBgOverColumn(), &inHeader, &atPos);
    FGetItemAt_MouseDownFirst = false;
    const win::POINT pt{X, Y};
    // If the hit test finds no control, the hot child of the same row gets the release, so that a
    // child which saw the button go down is not left pressed.
    vcl::TControl* hotChild = row && row == FMouseMoveRowItem ? FMouseMoveRow_ControlAtPos : nullptr;
    if (row && (atPos || (hotChild && hotChild != this && FGetSubItemIndex_ItemControl))) {
        // a control of the row: the release goes to it, then a move at the pointer's position
        const win::UINT msg = Button == vcl::mbLeft ? win::WM_LBUTTONUP : Button == vcl::mbRight ? win::WM_RBUTTONUP : win::WM_MBUTTONUP;
        if (ReplayMouse(msg, Shift, atPos ? atPos : hotChild)) InvalidateRows(abs, VirtualColumnCount() >= 0 ? col : -1, false, abs);
        clearPressed();
        if (!AnyButton(Shift)) FMouseDownHeader = false;
        // The pointer may have moved on while the release was handled, so its current position is
        // used when the host supplies one. The move brings the hover up to date.
        const win::POINT at = CursorClientPos ? CursorClientPos() : win::POINT{X, Y};
        MouseMove(Shift, at.x, at.y);
        return;
    }
    if (row && Button == vcl::mbLeft) {
        int releaseRow = -1, releaseCol = -1;
        // The first hit test gave the pressed row by force; this one, with the flag off, tells
        // what really lies under the pointer. A click needs both to be the same cell, or the same
        // row for a group row.
        GetItemAt(X, Y, &releaseRow, false, &releaseCol, FAllSkinItem->ItemBgOverColumn(), nullptr, nullptr);
        const bool sameCell = releaseRow == FMouseDownRow && releaseCol == FMouseDownCol;
        if (FMouseDownCol >= 0 && !sameCell) FMouseMoveItemHover = 0;
        if (row->GroupID() >= 0) {
            if (releaseRow == FMouseDownRow) ClickGroupRow(row, abs, Shift, pt);
        } else if (sameCell && FMouseDownCol >= 0) {
            const TCellHit hit = HitCell(row, FMouseDownCol);
            const bool present = hit.Present;
            const TListColumnType type = hit.Type;
            TkListColumn* column = hit.Column;
            const win::RECT c = hit.Rect;
            if (present && type == ltButton && column->Enabled() && row->Enabled()) {
                win::RECT b = GetButtonRect(FMouseDownCol, c);
                if (Inside(b, X, Y)) {
                    // The pointer is still over the button, so it goes from pressed to hover, and
                    // the cell is repainted before the handler runs.
                    FMouseMoveItemHover = 1;
                    InvalidateRows(abs, FMouseDownCol, false, abs);
                    const int split = FAllSkinItem->ButtonSplitRight();
                    FEventParams.SplitBtnClicked = split > 0 && X >= b.right - split;
                    TListRect eventRect{b.left, b.top, b.right, b.bottom};
                    // Points at a local variable, so it is set back to nil right after the event.
                    // A handler must not keep the pointer.
                    FEventParams.EventRect = &eventRect;
                    if (OnButtonClick) OnButtonClick(this, row, FMouseDownCol, FEventParams);
                    FEventParams.EventRect = nullptr;
                    FEventParams.SplitBtnClicked = false;
                } else {
                    FMouseMoveItemHover = 0;
                }
            } else if (present && type == ltLabel && row->Enabled()) {
                vcl::TBitmap probe(1, 1);
                probe.Canvas()->SetFont(CellFont(FMouseDownCol));
                if (Inside(MeasureLabelCell(probe.Canvas(), FMouseDownCol, hit.Text, c, CellInset(row, FMouseDownCol)), X, Y) && OnLabelClick)
                    OnLabelClick(this, row, FMouseDownCol, FEventParams);
            } else if (present && (type == ltIconCaption || type == ltNormalIconCaption)) {
                const int part = HitTestIconCaption(row, FMouseDownCol, hit.Text, c, type == ltNormalIconCaption, pt, nullptr);
                if (part >= 1 && OnIconLabelClick) OnIconLabelClick(this, row, FMouseDownCol, FEventParams);
                if (part == -2 && OnLabelIconClick) OnLabelIconClick(this, row, FMouseDownCol, FEventParams);
            } else if (present && type == ltStar && !FAllSkinItem->StarCaption().empty()) {
                if (Inside(StarCaptionRect(c, column), X, Y) && OnStarCaptionClick) OnStarCaptionClick(this, row, FMouseDownCol, FEventParams);
            }
        }
    } else if (!row && FMouseDownRow == -2) {
        // DoHeaderMouseUp needs to know whether the release is really over the header, as a click
        // depends on it. Afterwards the field is set to true, so that the next move off the header
        // still brings the leave notice and a repaint.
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
    // The inherited handling goes first, and a wheel step it reports as handled does not scroll
    // the list too.
    if (TTreeViewBase::DoMouseWheelDown(Shift, MousePos)) return true;
    const win::POINT p = ScreenToClient(MousePos);
    // The second argument says that the pointer is over the visible horizontal bar.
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
    // The divider was found by the moves before the press; the press itself does not search. Start
    // position and width are kept because each drag step works from them.
    if (FMouseMoveCol_Divding >= 0 && Button == vcl::mbLeft) {
        if (FMouseMoveCol_Divding < FColumns->Count()) {
            FHeaderResizing = true;
            FResizeStartX = X;
            FResizeStartWidth = FColumns->GetItem(FMouseMoveCol_Divding)->Width();
            FResizeChanged = false;
        } else {
            // Columns may have been removed since the last move, so a divider past the end is
            // dropped.
            FMouseMoveCol_Divding = -1;
        }
    } else if (FAllSkinHeader->Picture(TQvTvSkinHeader::picBgPress)->Width() > 0) {
        InvalidateHeader();
    }
}

void TQvTreeViewEx::DoColumnMouseMove(vcl::TShiftState Shift, int X, int Y)
{
    // Dividers are sought just while the header is not pressed, so the divider being dragged
    // cannot change halfway.
    if (!FMouseDownHeader) {
        int divider = -1;
        const int count = VirtualColumnCount() >= 0 ? 0 : FColumns->Count();
        for (int c = 0; c < count; ++c) {
            const TListRect r = GetColumnRect(c);
            if (X >= r.Left && X < r.Right) {
                // A divider can be caught 3 pixels to either side of a column's edge. For column 1
                // from 100 to 150, X 147 to 149 gives 1 and X 100 to 102 gives 0. The last column
                // can also be caught 3 pixels beyond its edge.
                if (X >= r.Right - 3)
                    divider = c;
                else if (c > 0 && X < r.Left + 3)
                    divider = c - 1;
                break;
            }
            if (c == count - 1 && X >= r.Right && X < r.Right + 3) divider = c;
        }
        // A column with a fixed width or a hidden divider cannot be resized, so it offers no
        // divider and no resize cursor.
        if (divider >= 0 && (!FColumns->GetItem(divider)->ShowHeaderDividing() || FColumns->GetItem(divider)->FixedWidth())) divider = -1;
        if (divider != FMouseMoveCol_Divding) {
            FMouseMoveCol_Divding = divider;
            vcl::Screen->SetCursor(divider >= 0 ? FAllSkinHeader->HeaderDividingCursor() : Cursor());
            InvalidateHeader();
        }
    } else if (FHeaderResizing && Shift.Contains(vcl::ssLeft) && FMouseMoveCol_Divding >= 0 && FMouseMoveCol_Divding < FColumns->Count()) {
        // The width is always worked out from the start: 100 wide, pressed at 300 and now at 320,
        // gives 120. If the new width moves the scroll position, say from 50 to 40, the content
        // shifts right by 10; the start X grows by 10 too, so the divider stays under the pointer.
        const int scrolled = FHorzScrollbar->Position();
        FColumns->GetItem(FMouseMoveCol_Divding)->SetWidth(FResizeStartWidth + X - FResizeStartX);
        // Once set, this stays set for the drag, so the end event also comes when the width is
        // dragged back to where it began.
        if (FColumns->GetItem(FMouseMoveCol_Divding)->Width() != FResizeStartWidth) FResizeChanged = true;
        FResizeStartX -= FHorzScrollbar->Position() - scrolled;
    }
    if (OnColumnMouseMove) OnColumnMouseMove(this, Shift, X, Y);
}

void TQvTreeViewEx::DoHeaderMouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    if (!FMouseDownHeader) return;
    // The end of a resize is never a column click, so it returns before the click test. The end
    // event comes only if the width changed.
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
    // A click needs press and release in the same column, over the header and off any divider.
    if (FMouseOverHeader && FMouseMoveCol_Divding < 0 && FMouseDownCol == GetSubItemIndex(nullptr, X, -1, nullptr, nullptr, nullptr))
        DoColumnClick(Button, Shift, X, Y);
}

void TQvTreeViewEx::DoColumnClick(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y)
{
    const int c = FMouseDownCol;
    TkListColumn* column = c >= 0 && c < FColumns->Count() ? FColumns->GetItem(c) : nullptr;
    // Press and release must both lie in the check box; otherwise this is an ordinary column
    // click.
    if (Button == vcl::mbLeft && column && Inside(column->FCheckboxRct, X, Y) && Inside(column->FCheckboxRct, FMouseDownX, FMouseDownY)) {
        FEventParams.Checked = !column->Checked();
        FEventParams.Result = true;
        FEventParams.Column = column;
        if (OnColumnCheckBoxClick) OnColumnCheckBoxClick(this, nullptr, c, FEventParams);
        // The handler can refuse by clearing Result or change Checked. Column 0's box stands for
        // the whole list, so it sets all rows; other columns change just their own box.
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
    // The new direction and the sort counter are taken before the event. Whatever the handler does
    // to the sort state, the click still means the opposite of what the user saw.
    const TListSortState state = FAllSkinHeader->SortState() == ssAsc ? ssDesc : ssAsc;
    const int sorts = FSortCallCounter;
    if (OnColumnClick) OnColumnClick(this, Button, Shift, X, Y);
    // With a parent view the header just records column and direction here, and no sort is
    // started. Without one the rows are sorted, unless the counter shows that the handler has
    // already done so.
    if (Button == vcl::mbLeft && column && column->AutoClickSort() && (FAllSkinHeader->HeaderAutoClickSort() || FParentTv)) {
        FAllSkinHeader->SetIntValue(1003, c);
        FAllSkinHeader->SetSortState(state);
        if (!FParentTv && FSortCallCounter == sorts) Sort(-1, state, c, nullptr, nullptr);
    }
}

void TQvTreeViewEx::DoColumnMouseLeave(vcl::TShiftState Shift, int X, int Y)
{
    FMouseOverHeader = false;
    // The divider is dropped with its cursor, or the resize cursor would stay on over the rows.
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

// --- Hints -------------------------------------------------------------------------------------------

bool TQvTreeViewEx::CellTextCut(TkListItem* Row, int Column, const rtl::String& Text, TListColumnType Type, const win::RECT& Cell)
{
    if (Type == ltIconCaption || Type == ltNormalIconCaption) {
        // each line in its own font, right of the icon
        const TIconCaptionLayout layout = MeasureIconCaption(Row, Column, Text, Cell, Type == ltNormalIconCaption);
        return std::any_of(layout.Lines.begin(), layout.Lines.end(), [](const TIconCaptionLine& l) { return l.Cut; });
    }
    vcl::TBitmap probe(1, 1);
    probe.Canvas()->SetFont(CellFont(Column));
    // The inset on the left and 5 pixels on the right are not available to the text: in a cell 100
    // wide with an inset of 8, text wider than 87 counts as cut.
    return probe.Canvas()->TextWidth(Text) > Cell.right - Cell.left - CellInset(Row, Column) - 5;
}

bool TQvTreeViewEx::HintShow(vcl::THintInfo& Info)
{
    Info.HintWindowClass = [](rtl::TComponent* owner) -> vcl::THintWindow* { return new TFixWidthHintWindow(owner); };
    const win::POINT pt = Info.CursorPos;
    int abs = -1, col = -1;
    bool inHeader = false;
    vcl::TControl* atPos = nullptr;
    // A hint may belong to a deeply nested child, so this one hit test searches all levels. The
    // flag is cleared at once, because clicks and moves search one level.
    FGetSubItemIndex_GetAllLevelControl = true;
    TkListItem* row = GetItemAt(pt.x, pt.y, &abs, false, &col, true, &inHeader, &atPos);
    FGetSubItemIndex_GetAllLevelControl = false;
    // A child control of the row answers for its own hint; the template itself does not count as
    // one.
    if (atPos && atPos != this && atPos != FAllSkinItem->ItemControl()) return RowControlHint(atPos, Info);
    if (col >= ColumnCount()) col = -1;
    TListRect rect{};
    rtl::String text;
    const auto toWin = [](const TListRect& r) { return win::RECT{r.Left, r.Top, r.Right, r.Bottom}; };
    // The hint's area is the hot part if there is one, else the cell, or the whole row for a group
    // row. In the header it is the column, or the full strip when no column is hit.
    const auto fill = [&] {
        if (row) {
            if (FMouseMoveItemHoverRect.right > FMouseMoveItemHoverRect.left)
                rect = TListRect{FMouseMoveItemHoverRect.left, FMouseMoveItemHoverRect.top, FMouseMoveItemHoverRect.right,
                                 FMouseMoveItemHoverRect.bottom};
            else
                rect = ClientCellRect(row, row->GroupID() >= 0 ? -1 : col);
        } else if (inHeader) {
            rect = col >= 0 ? GetColumnRect(col) : GetHeaderRect(true, true, true);
        }
    };
    fill();
    if (row) {
        text = row->Hint();
    } else if (inHeader && col >= 0 && col < FColumns->Count() && FColumns->GetItem(col)->FFoundTextEllipsis) {
        text = FColumns->GetItem(col)->Caption();
    }
    if (OnGetHintTip) {
        Info.HintStr = text;
        // HintInfo is set for the length of the event. A handler that sets it to nil suppresses
        // the hint, so it is read before being cleared.
        FEventParams.HintInfo = &Info;
        OnGetHintTip(this, row, col, FEventParams);
        const bool suppressed = FEventParams.HintInfo == nullptr;
        FEventParams.HintInfo = nullptr;
        if (suppressed) return false;
        text = Info.HintStr;
        if (!text.empty()) {
            if (rect.Right <= rect.Left) fill();
            // A text of one NUL character means no hint. Nor is one shown when the pointer is
            // outside the rectangle.
            if ((text.size() == 1 && text[0] == u'\0') || !(pt.x >= rect.Left && pt.x < rect.Right && pt.y >= rect.Top && pt.y < rect.Bottom))
                return false;
            Info.CursorRect = toWin(rect);
            return true;
        }
    }
    if (!row) {
        if (!inHeader || text.empty()) return false;
        Info.HintStr = text;
        Info.CursorRect = toWin(rect);
        return true;
    }
    // An ordinary cell does not show the row's Hint text by itself; that reaches the user through
    // OnGetHintTip above, or here for group rows and for points in no column.
    if (row->GroupID() < 0 && col >= 0) {
        // A cell shows its own text as hint, and only when the text does not fit.
        bool present = true;
        rtl::String cell;
        const TListColumnType type = FetchCellKind(row, col, cell, present);
        if (!present || cell.empty()) return false;
        const TListRect c = ClientCellRect(row, col);
        if (!CellTextCut(row, col, cell, type, toWin(c))) return false;
        Info.HintStr = cell;
        Info.CursorRect = toWin(c);
        return true;
    }
    if (text.empty()) return false;
    Info.HintStr = text;
    Info.CursorRect = toWin(rect);
    return true;
}

} // namespace qv
