// The list/tree engine's painting: the stages of the whole control, rows with pinned group rows,
// row backgrounds, cells by kind, group rows and the header.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/alphadraw/CanvasFont.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "CommonLib/QvControl/treeview/TkListGroup.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "CommonLib/QvControl/treeview/TreeViewDraw.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>

namespace qv {

namespace {
win::RECT W(const TListRect& r) { return win::RECT{r.Left, r.Top, r.Right, r.Bottom}; }
TListRect L(const win::RECT& r) { return TListRect{r.left, r.top, r.right, r.bottom}; }
// A rectangle whose edges are crossed counts as empty too, so callers can subtract margins from a
// rectangle first and test the result here afterwards.
bool Empty(const TListRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
bool Intersects(const TListRect& a, const TListRect& b)
{
    // The overlap runs from the larger start to the smaller end, and the strict comparison leaves
    // out rectangles that merely touch: rows at 0..20 and 20..40 give 20 < 20, which is false. An
    // empty rectangle therefore intersects nothing.
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) && std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}
// A null picture, a picture without a graphic and an empty graphic are treated alike, so the
// painting code has one test for falling back to colours or system drawing.
bool HasGraphic(const vcl::TPicture* p) { return p && p->Graphic() && !p->Graphic()->Empty(); }

// Saves the canvas's DC state and restores it on every exit; the canvas selects its tools again
// afterwards (the restored state does not hold them).
struct TSavedState {
    vcl::TCanvas* canvas;
    win::HDC dc;
    int level;
    // The initialisers depend on one another: the handle comes from the canvas and the save level
    // from the handle. Members are initialised in the order they are declared, so canvas, dc and
    // level have to stay in that order.
    explicit TSavedState(vcl::TCanvas* c) : canvas(c), dc(c->Handle()), level(win::SaveDC(dc)) {}
    ~TSavedState()
    {
        // The canvas lets go of its tools while the DC is still in the inner state; the restore
        // afterwards takes back clip region and viewport origin in one step, along with any deeper
        // saves left open on the DC.
        canvas->Refresh();
        win::RestoreDC(dc, level);
    }
};

// The glow belongs to two font classes that are asked one after the other. A plain font, or a null
// pointer, fails both casts and counts as not glowing.
bool Glows(vcl::TFont* Font)
{
    if (auto* f = dynamic_cast<TQvFont*>(Font)) return f->ShadowGlow() && f->ShadowGlow()->Enabled();
    if (auto* f = dynamic_cast<TCanvasFont*>(Font)) return f->ShadowGlow() && f->ShadowGlow()->Enabled();
    return false;
}

// The canvas takes the font only when it differs: a new font handle costs its glyphs.
void UseFont(vcl::TCanvas* Canvas, vcl::TFont* Font)
{
    // Font must not be null. Equality is judged by the visible attributes, not by the object, so
    // two font objects that look the same leave the canvas and its selected handle as they are.
    vcl::TFont* current = Canvas->Font();
    if (current == Font) return;
    if (current->Name() == Font->Name() && current->Height() == Font->Height() && current->Style() == Font->Style() &&
        current->Color() == Font->Color() && current->Charset() == Font->Charset() && current->Quality() == Font->Quality() &&
        Glows(current) == Glows(Font))
        return;
    Canvas->SetFont(Font);
}

// The canvas font as it was, put back on every exit.
struct TSavedFont {
    vcl::TCanvas* canvas;
    // A copy of its own is needed here: code inside the scope changes the canvas font in place, as
    // THotLook does, and a kept pointer would simply follow those changes.
    std::unique_ptr<vcl::TFont> font = std::make_unique<vcl::TFont>();
    explicit TSavedFont(vcl::TCanvas* c) : canvas(c) { font->Assign(c->Font()); }
    // Going through UseFont means that a scope which left the font as it found it costs no new
    // handle.
    ~TSavedFont() { UseFont(canvas, font.get()); }
};

// The colour brightened by Amount on each channel.
vcl::TColor Brighten(vcl::TColor Color, int Amount)
{
    const win::COLORREF c = win::COLORREF(SkinColorToRGB(Color));
    // Clamping per channel keeps a bright channel from carrying into its neighbour when the three
    // are packed again: with Amount 60, 100 becomes 160 and 240 becomes 255 instead of 300. A
    // negative amount would darken in the same way.
    const auto ch = [Amount](unsigned v) { return unsigned(std::clamp(int(v) + Amount, 0, 255)); };
    return vcl::TColor(ch(c & 0xFF) | ch((c >> 8) & 0xFF) << 8 | ch((c >> 16) & 0xFF) << 16);
}

// The hover look of a link-like text (a colour, an underline) for the duration; the font's colour
// and style come back afterwards.
struct THotLook {
    vcl::TCanvas* canvas;
    vcl::TColor color;
    vcl::TFontStyles style;
    THotLook(vcl::TCanvas* c, bool Hot, vcl::TColor HoverColor, bool Underline)
        : canvas(c), color(c->Font()->Color()), style(c->Font()->Style())
    {
        // A hover colour of clNone turns the whole hover look off, the underline included. Colour
        // and style were already captured above, so the destructor has correct values on this path
        // as well.
        if (!Hot || HoverColor == vcl::clNone) return;
        c->Font()->SetColor(HoverColor);
        if (Underline) {
            // The underline goes into a copy, because the member must keep the original style for
            // the destructor.
            vcl::TFontStyles s = style;
            s.Include(vcl::fsUnderline);
            c->Font()->SetStyle(s);
        }
    }
    ~THotLook()
    {
        // This puts back the colour captured at construction whatever was set since, so it also
        // undoes a colour the caller applied during the scope, such as the disabled colour in
        // PaintLabelCell.
        if (canvas->Font()->Color() != color) canvas->Font()->SetColor(color);
        if (canvas->Font()->Style() != style) canvas->Font()->SetStyle(style);
    }
};

void OffsetRectBy(win::RECT& r, int dx, int dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

// Turns the text of a progress or star cell into a number. Text that is no number gives 0, which
// the callers show as an empty bar or five gray stars instead of failing in the middle of a paint.
double CellNumber(const rtl::String& Text)
{
    const std::optional<double> v = rtl::TryStrToFloat(Text);
    if (!v || std::isnan(*v)) return 0; // NaN and non-numbers count as 0; infinities clamp where used
    return *v;
}
} // namespace

// --- Custom-draw events ---------------------------------------------------------------------------

bool TQvTreeViewEx::DoCustomDraw(TListRect& DrawRect, TCustomDrawStage Stage)
{
    // The plain event is raised at cdPrePaint alone and goes first, so the advanced event, which
    // is raised for each stage, receives its verdict in defaultDraw and has the last word. With no
    // handler assigned the result is true and the built-in painting goes on.
    bool defaultDraw = true;
    if (Stage == cdPrePaint && OnCustomDraw) OnCustomDraw(this, DrawRect, defaultDraw, FDrawParams);
    if (OnAdvancedCustomDraw) OnAdvancedCustomDraw(this, DrawRect, Stage, defaultDraw, FDrawParams);
    return defaultDraw;
}

bool TQvTreeViewEx::DoCustomDrawItem(TkListItem* Item, TOwnerDrawState State, TListRect& DrawRect, TCustomDrawStage Stage)
{
    // The row version of DoCustomDraw with the same order of events. Callers choose which stages
    // may veto: PaintRow heeds the result for cdPreErase, cdPostErase and cdPrePaint and ignores
    // it for cdPostPaint.
    bool defaultDraw = true;
    if (Stage == cdPrePaint && OnCustomDrawItem) OnCustomDrawItem(this, Item, State, defaultDraw, DrawRect, FDrawParams);
    if (OnAdvancedCustomDrawItem) OnAdvancedCustomDrawItem(this, Item, State, Stage, defaultDraw, DrawRect, FDrawParams);
    return defaultDraw;
}

bool TQvTreeViewEx::DoCustomDrawSubItem(TkListItem* Item, int ColumnIndex, TListRect& DrawRect, TCustomDrawStage Stage,
                                        TOwnerDrawState State)
{
    // The cell version, also used for the caption of a group row, where the column is 0. Text and
    // label rectangles travel beside the arguments in FDrawParams, which the caller fills before
    // the event and reads back afterwards.
    bool defaultDraw = true;
    if (Stage == cdPrePaint && OnCustomDrawSubItem) OnCustomDrawSubItem(this, Item, ColumnIndex, State, defaultDraw, DrawRect, FDrawParams);
    if (OnAdvancedCustomDrawSubItem)
        OnAdvancedCustomDrawSubItem(this, Item, ColumnIndex, State, Stage, defaultDraw, DrawRect, FDrawParams);
    return defaultDraw;
}

// --- Helpers --------------------------------------------------------------------------------------

void TQvTreeViewEx::DrawPicture(TPicture* Picture, const TListRect& Rect, TDesignRect* Option)
{
    // No design rectangle, or an empty one, means the picture is stretched evenly over the whole
    // target; otherwise the design rectangle governs how it is stretched. Nothing to draw or
    // nowhere to draw it is not an error.
    if (!HasGraphic(Picture) || Empty(Rect)) return;
    if (!Option || Option->Empty())
        Canvas()->StretchDraw(W(Rect), Picture->Graphic());
    else
        StretchDrawDesign(Canvas(), W(Rect), Option, Picture->Graphic());
}

win::SIZE TQvTreeViewEx::GetCheckBoxSize() const
{
    // The checked picture sets the size for both states, so ticking a box does not move the text
    // beside it. The 16 by 16 fallback belongs to the box that the system draws when the skin has
    // no picture.
    TPicture* picture = FAllSkinItem->Picture(TQvTvSkinItem::picCheckBox);
    if (HasGraphic(picture)) return win::SIZE{picture->Width(), picture->Height()};
    return win::SIZE{16, 16};
}

int TQvTreeViewEx::CheckBoxIndent(const TkListItem* Row) const
{
    // Width that the row's own check box takes from column 0, with a 5 pixel gap: a 16 pixel box
    // gives 21. The group flags tested here must match those in PaintItemCheckBox, or text and box
    // would overlap. AllowDrawCheckbox is not consulted, so a row whose box is left out keeps its
    // text in line with its neighbours.
    if (!FCheckBoxes) return 0;
    const TkListItem* root = Row->Root(true);
    TkListGroup* group = GetItemGroup(root);
    const bool shown = !group || (Row->GroupID() >= 0 ? group->GroupHeadCheckbox() : group->GroupCheckboxes());
    return shown ? GetCheckBoxSize().cx + 5 : 0;
}

void TQvTreeViewEx::DrawCheckBox(vcl::TCanvas* Canvas, const win::RECT& Rect, bool Checked, TPicture* Unchecked, TPicture* CheckedPicture)
{
    // The checked picture decides whether the skin or the system draws the box. With a checked
    // picture but no unchecked one, an unticked box draws nothing, so the two styles are never
    // mixed in one list.
    if (HasGraphic(CheckedPicture)) {
        TPicture* picture = Checked ? CheckedPicture : Unchecked;
        if (HasGraphic(picture)) Canvas->StretchDraw(Rect, picture->Graphic());
        return;
    }
    win::RECT r = Rect;
    win::DrawFrameControl(Canvas->Handle(), &r, win::DFC_BUTTON, win::DFCS_BUTTONCHECK | (Checked ? win::DFCS_CHECKED : 0));
}

vcl::TColor TQvTreeViewEx::RowBackgroundColor(int Index, const TkListItem* Row, vcl::TColor Default, TPicture** Picture) const
{
    // Chooses the plain or the alternate look by row index. A step of 1 makes odd rows alternate;
    // a step of 2 leaves rows 0, 3, 6 plain and makes the two between them alternate; 0 gives no
    // alternate rows. Negative steps turn the rule round: -2 makes the even rows alternate.
    const int step = FAllSkinItem->IntValue(1006);
    const bool alternate = (step >= 0 && Index % (step + 1) != 0) || (step < 0 && Index % step == 0);
    vcl::TColor color = Default;
    // Callers that want the colour alone pass null for Picture, as PaintGroupRow does.
    if (Picture) *Picture = FAllSkinItem->Picture(alternate ? TQvTvSkinItem::picBgNormal2 : TQvTvSkinItem::picBgNormal);
    if (alternate) {
        color = FAllSkinItem->ColorValue(2008);
        // Two special values are resolved against the control's own colour: clBackground gives
        // that colour brightened by 60, clNone gives the colour itself.
        if (color == vcl::clBackground)
            color = Brighten(Color(), 60);
        else if (color == vcl::clNone)
            color = Color();
    }
    const vcl::TColor own = vcl::TColor(Row->Color());
    // A colour set on the row beats both the default and the alternate colour. The three excluded
    // values mean that the row has none of its own. clNone is not among them, so a row carrying it
    // gets clNone back and the callers leave out the fill.
    if (own != vcl::clDefault && own != vcl::clBackground && own != 1) color = own;
    return color;
}

TListRect TQvTreeViewEx::CellRect(int Column, const TListRect& RowRect) const
{
    // Cells are placed in the row's own coordinates, where the first column starts at 0 and
    // scrolling plays no part: with widths 100, 50 and 80, column 3 starts at 230. Virtual columns
    // all share the width of column 0, so a multiplication replaces the loop however many there
    // are.
    int64_t left = 0;
    if (VirtualColumnCount() >= 0)
        left = int64_t(ColumnWidth(0)) * Column;
    else
        for (int i = 0; i < Column; ++i) left += ColumnWidth(i);
    // The sum is kept in 64 bits because very many virtual columns can exceed an int. Capping it
    // at half the int range leaves room to add the column width below without overflow.
    const int l = int(std::min<int64_t>(left, INT_MAX / 2));
    return TListRect{l, RowRect.Top, l + ColumnWidth(Column), RowRect.Bottom};
}

// --- The whole control ----------------------------------------------------------------------------

void TQvTreeViewEx::Paint()
{
    // a child whose hover an earlier paint took away is forgotten, at the start and at the end
    ForgetBackupChild();
    // A guard object instead of a second plain call at the end, because the rows stage can leave
    // this method early and a handler may throw; the destructor runs on those paths too.
    struct Forget {
        TQvTreeViewEx* self;
        ~Forget() { self->ForgetBackupChild(); }
    } forget{this};
    vcl::TCanvas* canvas = Canvas();
    UseFont(canvas, FAllSkinItem->TextFont());
    canvas->Brush()->SetColor(Color());
    canvas->Pen()->SetWidth(1);
    TListRect client = ClientListRect();
    // The event stands first in the condition so that cdPreErase is raised even when the control
    // has no colour to fill. The fill takes a fresh client rectangle, so a handler that changes
    // the one it was given does not change what gets erased.
    if (DoCustomDraw(client, cdPreErase) && Color() != vcl::clNone) {
        canvas->Brush()->SetColor(Color());
        canvas->FillRect(W(ClientListRect()));
    }
    if (HasGraphic(FBkgNormal)) StretchDrawDesign(canvas, W(ClientListRect()), FBkgOption, FBkgNormal->Graphic());
    client = ClientListRect();
    DoCustomDraw(client, cdPostErase);
    win::HDC dc = canvas->Handle();
    TListRect area = GetRowsRect(false);
    area.Right = GetRowsRect(true).Right;
    {
        TSavedState saved(canvas);
        // Rows at the edges are usually scrolled partly out of the area. The clip keeps them from
        // painting over the header and the border.
        win::IntersectClipRect(dc, area.Left, area.Top, area.Right, area.Bottom);
        // A handler that declines here ends the whole paint: the header, the frame and the
        // cdPaintEnd stage are skipped as well. The saved DC state and the forgotten child are
        // still taken care of by the two guards.
        if (!DoCustomDraw(area, cdPrePaint)) return;
        PaintRows(area);
        if (!DoCustomDraw(area, cdPostPaint)) return;
    }
    {
        TSavedState saved(canvas);
        TListRect strip = GetHeaderRect(true, true, false);
        const TListRect rows = GetRowsRect(false);
        // The row clip was undone when the block above closed, so the header sets its own. It
        // reaches down to the bottom of the rows, which lets header drawing extend over them.
        win::IntersectClipRect(dc, FBorderRect->Left(), strip.Top, strip.Right, rows.Bottom);
        // The strip is widened after the clip was set: the header background is laid out over at
        // least the full control width, while the pixels that may change stay the same.
        strip.Right = std::max(strip.Right, Width());
        PaintHeader(canvas, strip);
    }
    if (FFrameColor != vcl::clNone) {
        canvas->Brush()->SetColor(FFrameColor);
        // Drawn after rows and header so that neither covers the frame.
        canvas->FrameRect(W(ClientListRect()));
    }
    client = ClientListRect();
    DoCustomDraw(client, cdPaintEnd);
}

void TQvTreeViewEx::PaintRows(const TListRect& Area)
{
    // The pinned rows are worked out afresh in each paint. Clearing them before the early return
    // below means that an empty list leaves no pointer to a row that may be gone.
    FLastTopMostItem = FLastBottomMostItem = nullptr;
    FLastTopMostItemRect = FLastBottomMostItemRect = TListRect{};
    int first = -1, last = -1;
    RowAt(Area.Top, true, &first);
    // The rectangle is half-open, so the last pixel line that belongs to it is Bottom - 1.
    RowAt(Area.Bottom - 1, true, &last);
    if (first < 0 || FAllList.Count() == 0) return;
    // No row was found at the bottom edge, as happens when the list ends above it, so painting
    // runs to the end of the list. With first 3, last -1 and 10 rows, last becomes 9.
    if (last < first) last = std::max(first, FAllList.Count() - 1);
    // The group row of the first visible row, pinned at the top while its top lies above.
    TkListItem* top = FAllList.GetAItem(first)->Root(true);
    TListRect topRect = RowToClient(top->FRect);
    // A group row that is fully in view is painted by the loop below like any other, so pinning
    // starts once its top has moved above the area. The pinned copy keeps the row's height.
    if (top->Childs()->Count() > 0 && topRect.Top < Area.Top && top->FVisible) {
        FLastTopMostItem = top;
        const int h = topRect.Bottom - topRect.Top;
        topRect = TListRect{Area.Left, Area.Top, Area.Right, Area.Top + h};
    }
    // The next group row below the last visible row's group, pinned at the bottom.
    // (a flat list as long as the top level holds no row with children: nothing to pin)
    if (first < last && FAllList.Count() != FItems->Count()) {
        TkListItem* lastRoot = FAllList.GetAItem(last)->Root(true);
        TkListItem* g = nullptr;
        // If the last visible row is itself a group row it is the candidate, since it may be cut
        // off by the lower edge. Otherwise the search goes through the following top-level rows
        // for the first visible one with children.
        if (lastRoot == FAllList.GetAItem(last) && lastRoot->Childs()->Count() > 0) {
            g = lastRoot;
        } else {
            for (int i = lastRoot->GetIndex() + 1; i < FItems->Count(); ++i) {
                TkListItem* candidate = FItems->GetItem(i);
                if (candidate->FVisible && candidate->Childs()->Count() > 0) {
                    g = candidate;
                    break;
                }
            }
        }
        if (g) {
            TListRect r = RowToClient(g->FRect);
            // A group row that fits entirely into the area needs no pinned copy; it has to reach
            // below the lower edge.
            if (g->GetAbsIndex() >= last && r.Bottom > Area.Bottom) {
                FLastBottomMostItem = g;
                const int h = r.Bottom - r.Top;
                FLastBottomMostItemRect = TListRect{Area.Left, Area.Bottom - h, Area.Right, Area.Bottom};
            }
        }
    }
    // Both the divisor and the result are kept at 1 or more. PaintCachedRow sizes its cache from
    // this number.
    const int visibleCount = std::max((Area.Bottom - Area.Top) / std::max(FItemHeight, 1), 1);
    int hot = -1;
    TkListItem* lastTop = nullptr;
    bool firstTopSeen = false;
    for (int i = first; i <= last; ++i) {
        TkListItem* row = FAllList.GetAItem(i);
        const TListRect r = RowToClient(row->FRect);
        if (r.Bottom <= r.Top) continue;
        if (!row->FParent) {
            if (!firstTopSeen && row != FLastTopMostItem) {
                firstTopSeen = true;
                // The next top-level row pushes the pinned one upwards once they meet. With the
                // pinned row at 0..30 and the next group starting at 20, the pinned row moves to
                // -10..20 and its upper part is clipped away. Only the first such row is looked
                // at, as later ones lie further down.
                if (FLastTopMostItem && r.Top >= topRect.Top && r.Top < topRect.Bottom) {
                    const int h = topRect.Bottom - topRect.Top;
                    topRect.Bottom = r.Top;
                    topRect.Top = r.Top - h;
                }
            }
            // Remembered for the pinned row at the bottom, which must not cover the last top-level
            // row above it.
            if (row != FLastBottomMostItem) lastTop = row;
        }
        // The hovered row is held back and painted after its neighbours, so nothing they draw can
        // cover it. The pinned rows still come later and lie on top of it.
        if (i == FMouseMoveRow) {
            hot = i;
            continue;
        }
        PaintCachedRow(i, TListRect{Area.Left, r.Top, Area.Right, r.Bottom}, first, last, visibleCount);
    }
    if (hot >= 0) {
        const TListRect r = RowToClient(FAllList.GetAItem(hot)->FRect);
        PaintCachedRow(hot, TListRect{Area.Left, r.Top, Area.Right, r.Bottom}, first, last, visibleCount);
    }
    if (FLastTopMostItem) {
        if (FAllSkinGroup->AlwaysShowTopGroup() && topRect.Bottom > topRect.Top) {
            // The stored rectangle is the final one, after any push, so it matches what is on the
            // screen. If the skin does not show the pinned row, the pointer is cleared instead and
            // the member never names a row that was not painted there.
            FLastTopMostItemRect = topRect;
            PaintCachedRow(FLastTopMostItem->GetAbsIndex(), topRect, first, last, visibleCount);
        } else {
            FLastTopMostItem = nullptr;
        }
    }
    if (FLastBottomMostItem) {
        TListRect r = FLastBottomMostItemRect;
        if (lastTop) {
            const int bottom = RowToClient(lastTop->FRect).Bottom;
            // The mirror image of the push at the top: the last top-level row moves the pinned one
            // down. With the pinned row at 270..300 and that row ending at 285, it is painted at
            // 285..315 and clipped by the area.
            if (bottom > r.Top && bottom < r.Bottom) {
                const int h = r.Bottom - r.Top;
                r.Top = bottom;
                r.Bottom = bottom + h;
            }
        }
        if (FAllSkinGroup->AlwaysShowBottomGroup() && r.Bottom > r.Top) {
            FLastBottomMostItemRect = r;
            PaintCachedRow(FLastBottomMostItem->GetAbsIndex(), r, first, last, visibleCount);
        } else {
            FLastBottomMostItem = nullptr;
            FLastBottomMostItemRect = TListRect{};
        }
    }
}

void TQvTreeViewEx::PaintCachedRow(int Index, const TListRect& Rect, int First, int Last, int VisibleCount)
{
    vcl::TCanvas* canvas = Canvas();
    win::HDC dc = canvas->Handle();
    win::RECT clip{};
    win::GetClipBox(dc, &clip);
    // Compared while the origin is still unmoved, so the row rectangle and the clip box are both
    // in the control's coordinates. Rows outside the region being repainted cost no data request
    // and no event.
    if (!Intersects(Rect, L(clip))) return;
    TkListItem* row = FAllList.GetAItem(Index);
    TOwnerDrawState state;
    if (Index == FMouseMoveRow) state.Include(odHotLight);
    FDrawParams.ItemDrawing = true;
    // Clears the flag on the early return for virtual columns and when a handler throws, so it
    // cannot stay set after the row is done.
    struct Done {
        TQvTreeViewEx* self;
        ~Done() { self->FDrawParams.ItemDrawing = false; }
    } done{this};
    // With virtual columns the row is painted straight onto the control each time: no cached
    // picture, no moved origin and no cdPaintEnd stage for the row.
    if (VirtualColumnCount() >= 0) {
        ++FPaintRowCount;
        PaintRow(row, Index, Rect, state);
        return;
    }
    // The row is painted in its own coordinates: the origin at the left of the first column.
    TSavedState saved(canvas);
    // Column x = 0 lands here on the control: with a border at 1 and a scroll position of 50 the
    // origin is at -49. Horizontal scrolling changes just this origin, so a cached picture, which
    // holds the full row width, can be reused.
    const int left = FBorderRect->Left() - FHorzScrollbar->Position();
    win::OffsetViewportOrgEx(dc, left, Rect.Top, nullptr);
    // At least as wide as the visible area, so the row background still fills it when the columns
    // together are narrower.
    const int width = std::max(HeaderWidth(), Rect.Right - Rect.Left);
    const int height = Rect.Bottom - Rect.Top;
    const TListRect local{0, 0, width, height};
    // Cached pictures are always blended: a row that left pixels unpainted shows the background
    // there, also on an opaque colour (a plain copy would put transparent black on the screen).
    const auto show = [&](TPngImage* picture) { picture->DrawRect(dc, 0, 0, width, height, 0, 0, width, height, 255, false, TPngSmoothFilter::psfDefault, nullptr); };
    auto cached = FViewItemBuf.find(Index);
    // The lookup tests index and size, not hover, selection or text. Code that changes what a row
    // shows, or which row has this index, therefore has to evict the picture first. A larger
    // picture is accepted because show copies just the part that is needed.
    if (cached != FViewItemBuf.end() && cached->second && cached->second->Width() >= width && cached->second->Height() >= height) {
        ++FCachedRowDraws;
        show(cached->second);
    } else {
        EvictRowImage(Index);
        // The null entry stands for a row in work. A lookup meanwhile treats it as not cached, and
        // the branches below either replace it or remove it.
        FViewItemBuf[Index] = nullptr;
        // Trimming waits until the cache is well over what is visible, then drops rows far from
        // the view. With First 100, Last 119 and VisibleCount 20 it starts above 80 entries and
        // keeps rows 59 to 160, so scrolling back a little still finds its pictures.
        if (int(FViewItemBuf.size()) > 4 * VisibleCount) {
            // Only the rows pinned at the edges escape the trim, so the cache stays bounded.
            const int high = Last + 2 * VisibleCount + 1, low = First - 2 * VisibleCount - 1;
            const int pinnedTop = FLastTopMostItem ? FLastTopMostItem->GetAbsIndex() : -1;
            const int pinnedBottom = FLastBottomMostItem ? FLastBottomMostItem->GetAbsIndex() : -1;
            for (auto it = FViewItemBuf.begin(); it != FViewItemBuf.end();) {
                const int k = it->first;
                if ((k > high || k < low) && k != Index && k != pinnedTop && k != pinnedBottom) {
                    // The map holds plain pointers that it owns, so the picture is freed before
                    // its entry goes; erase then hands back the next entry to go on with.
                    if (it->second) it->second->Free();
                    it = FViewItemBuf.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Without the alpha-keeping drawing layer a picture would lose what GDI draws into it.
        // The row is painted on a pooled scratch picture and kept in a picture of its own size:
        // pooled pictures carry growth slack that would multiply what the cache holds.
        TPngImagePtr scratch(ApiHooksInstalled() ? TPngImage::CreateCacheDC32(width, height) : nullptr);
        vcl::TCanvas* pictureCanvas = scratch ? scratch->Canvas() : nullptr;
        if (!pictureCanvas) {
            // The row is painted directly, so the placeholder has to go: no picture will ever fill
            // it.
            FViewItemBuf.erase(Index);
            ++FPaintRowCount;
            PaintRow(row, Index, local, state);
        } else {
            scratch->AlphaMode = TPngAlphaMode::pamPremultiplied;
            // The scratch canvas starts with the same font, brush and pen as the control's canvas,
            // so a row looks the same whether it is painted directly or through a picture.
            UseFont(pictureCanvas, canvas->Font());
            pictureCanvas->SetBrush(canvas->Brush());
            pictureCanvas->SetPen(canvas->Pen());
            // The engine's canvas draws into the scratch picture meanwhile.
            canvas->Refresh();
            win::HDC pictureDC = pictureCanvas->Handle();
            // Declared after scratch and therefore destroyed before it: the saved state must be
            // restored while the picture's DC still exists.
            TSavedState clipped(pictureCanvas);
            win::IntersectClipRect(pictureDC, 0, 0, width, height);
            // From here until the handle is put back, whatever the paint methods draw through
            // Canvas() lands in the scratch picture. PaintRow and the methods below it need not
            // know whether they paint to the screen or to the cache.
            canvas->SetHandle(pictureDC);
            TPngImagePtr picture;
            try {
                ++FPaintRowCount;
                PaintRow(row, Index, local, state);
                picture.reset(TPngImage::CreateBlank(6, 8, width, height));
                picture->CopyBitBlt(scratch.get(), width, height, 0, 0, 0, 0);
                // The kept picture must carry the same alpha mode as the scratch picture its
                // pixels were copied from, or show would blend them by a different rule.
                picture->AlphaMode = TPngAlphaMode::pamPremultiplied;
                if (row->GroupID() >= 0) picture->SetCompressionLevel(2); // the group-row mark
            } catch (...) {
                // The canvas has to leave the picture's DC before the exception goes on, since the
                // scratch picture is destroyed on the way out and later painting would go to a
                // dead handle. The placeholder is removed too, so the next paint tries the row
                // again.
                canvas->Refresh();
                canvas->SetHandle(dc);
                FViewItemBuf.erase(Index);
                throw;
            }
            canvas->Refresh();
            canvas->SetHandle(dc);
            // The control's own DC still has its moved origin, so the picture goes to 0, 0.
            // Afterwards ownership passes to the map, and from then on trimming or eviction frees
            // it.
            show(picture.get());
            FViewItemBuf[Index] = picture.release();
        }
    }
    TListRect end = local;
    // Raised on the control's canvas after the picture has been shown, for reused and new pictures
    // alike. What a handler draws at this stage is not part of the cached picture, whereas the
    // drawing of the earlier row stages is stored in it.
    DoCustomDrawItem(row, state, end, cdPaintEnd);
}

void TQvTreeViewEx::PaintRowBackground(TkListItem* Row, int Index, const TListRect& Rect, int Look)
{
    // Look is 0 for a normal row, 1 for hover and 2 for selected. The normal background goes down
    // first and the hover or selection look is laid over it.
    TListRect r = Rect;
    // Unless the skin lets the background run past the columns, a hovered or selected row is
    // filled as far as the last column, and the base layer is shortened with it.
    if (VirtualColumnCount() < 0 && !FAllSkinItem->ItemBgOverColumn() && Look != 0 && HeaderWidth() > 0) r.Right = r.Left + HeaderWidth();
    vcl::TColor fallback = vcl::clNone;
    // A list embedded in another tree view takes that view's colour as its fallback, provided the
    // colour is fully opaque; a translucent one would be blended a second time.
    if (FParentTv && VirtualColumnCount() < 0) {
        const vcl::TColor host = FParentTv->Color();
        if (host != vcl::clDefault && ColorAlpha(host) == 255) fallback = host;
    }
    TPicture* normal = nullptr;
    const vcl::TColor base = RowBackgroundColor(Index, Row, fallback, &normal);
    if (base != vcl::clNone) {
        Canvas()->Brush()->SetColor(base);
        Canvas()->FillRect(W(Look == 0 ? Rect : r));
    }
    DrawPicture(normal, Look == 0 ? Rect : r, FAllSkinItem->ItemPic_BgOption());
    if (Look == 0) return;
    vcl::TColor color = FAllSkinItem->ColorValue(2009);
    TPicture* picture = FAllSkinItem->Picture(TQvTvSkinItem::picBgHover);
    if (Look == 2) {
        TPicture* select = FAllSkinItem->Picture(TQvTvSkinItem::picBgSelect);
        // A selected row under the mouse keeps the hover look if the skin has neither a colour nor
        // a picture for selection. Without this exception such a row would lose its hover feedback
        // as soon as it was selected.
        if (!(FAllSkinItem->ColorValue(2010) == vcl::clNone && !HasGraphic(select) && Index == FMouseMoveRow)) {
            color = FAllSkinItem->ColorValue(2010);
            picture = select;
        }
    }
    if (color == vcl::clNone || color == vcl::clBackground || color == 1) return;
    if (HasGraphic(picture)) {
        DrawPicture(picture, r, FAllSkinItem->ItemPic_BgOption());
    } else {
        Canvas()->Brush()->SetColor(color);
        Canvas()->FillRect(W(r));
    }
}

void TQvTreeViewEx::PaintItemCheckBox(TkListItem* Row, int Offset, const TListRect& Rect)
{
    // JumpDrawRowCheckbox is a request from a custom-draw handler to leave out the box for the row
    // being painted. PaintRow resets it, so the request does not carry over to the next row.
    if (!FCheckBoxes || FDrawParams.JumpDrawRowCheckbox || !Row->AllowDrawCheckbox()) return;
    // A group row obeys the flag for boxes in group heads, an ordinary row the flag of the group
    // its root belongs to. Rows without a group have no such restriction.
    if (Row->GroupID() >= 0) {
        TkListGroup* group = GetItemGroup(Row);
        if (group && !group->GroupHeadCheckbox()) return;
    } else if (TkListGroup* group = GetItemGroup(Row->Root(true)); group && !group->GroupCheckboxes()) {
        return;
    }
    const win::SIZE size = GetCheckBoxSize();
    // Centres the box vertically: a 16 pixel box in a row from 0 to 30 starts at 7.
    const int top = Rect.Top + (Rect.Bottom - Rect.Top - size.cy) / 2;
    const win::RECT box{Rect.Left + Offset, top, Rect.Left + Offset + size.cx, top + size.cy};
    DrawCheckBox(Canvas(), box, Row->Checked(), FAllSkinItem->Picture(TQvTvSkinItem::picUnCheckBox),
                 FAllSkinItem->Picture(TQvTvSkinItem::picCheckBox));
}

void TQvTreeViewEx::PaintRow(TkListItem* Item, int Index, const TListRect& Rect, TOwnerDrawState State)
{
    // Runs the stages of one row in a fixed order: erase, background, separator line, check box,
    // then the cells between cdPrePaint and cdPostPaint. The flag is cleared first because a
    // handler may have set it while the previous row was painted.
    FDrawParams.JumpDrawRowCheckbox = false;
    if (Item->GroupID() >= 0) {
        PaintGroupRow(Item, Index, Rect, State);
        return;
    }
    TListRect itemRect = Rect;
    const bool background = DoCustomDrawItem(Item, State, itemRect, cdPreErase);
    // Rect may be in the coordinates of a cached picture, so the data request gets the row's real
    // place on the control. It must come before the cells, which read their texts from
    // FEventParams.ColumnText.
    TListRect fetchRect = RowToClient(Item->FRect);
    DoGetData(Item, &fetchRect, -1);
    if (background) {
        // Selection wins over hover. Hover counts only with the mouse over a column, unless the
        // skin's row background also covers the space beside the columns.
        const int look = Item->Selected() ? 2 : (Index == FMouseMoveRow && (FAllSkinItem->ItemBgOverColumn() || FMouseMoveCol >= 0)) ? 1 : 0;
        PaintRowBackground(Item, Index, itemRect, look);
    }
    // The event comes first in the condition, so cdPostErase is raised even if the skin has no
    // separator colour. The line lies on Bottom - 1, the last pixel line inside the row.
    if (DoCustomDrawItem(Item, State, itemRect, cdPostErase) && FAllSkinItem->ColorValue(2000) != vcl::clNone) {
        Canvas()->Pen()->SetColor(FAllSkinItem->ColorValue(2000));
        Canvas()->MoveTo(itemRect.Left, itemRect.Bottom - 1);
        Canvas()->LineTo(itemRect.Right, itemRect.Bottom - 1);
    }
    PaintItemCheckBox(Item, FAllSkinItem->IntValue(1003) + Item->LeftOffset(), itemRect);
    // Cleared once the box has been dealt with, so that a request made for the box is not still
    // standing when the later stages run.
    FDrawParams.JumpDrawRowCheckbox = false;
    // Two snapshots of the font: this one before the cdPrePaint handler runs, the next one after
    // it. A font the handler sets for the row is thereby picked up in FBakFont and becomes the
    // starting font of each cell.
    FBakItemFont->Assign(Canvas()->Font());
    // Declining cdPrePaint means the handler has drawn the content itself; the cells and the
    // cdPostPaint stage are both skipped.
    if (!DoCustomDrawItem(Item, State, itemRect, cdPrePaint)) return;
    FBakFont->Assign(Canvas()->Font());
    if (FAllSkinItem->ItemControl()) {
        PaintTemplate(Item, itemRect, State);
    } else {
        // A list without columns still paints one cell, and PaintCell then gives it the whole row
        // rectangle.
        const int columns = std::max(ColumnCount(), 1);
        for (int c = 0; c < columns; ++c) PaintCell(Item, c, itemRect, State, FBakFont);
    }
    DoCustomDrawItem(Item, State, itemRect, cdPostPaint);
}

void TQvTreeViewEx::PaintCell(TkListItem* Item, int Column, const TListRect& RowRect, TOwnerDrawState State, vcl::TFont* RowFont)
{
    TListRect cell = FColumns->Count() > 0 ? CellRect(Column, RowRect) : RowRect;
    // Virtual columns share the one real column object, so its font, alignment and offsets apply
    // to them all.
    TkListColumn* column = FColumns->Count() > 0 ? FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : Column) : nullptr;
    // The check box takes its space from the first column. The limit keeps the cell from turning
    // inside out when the column is narrower than the box.
    if (Column == 0) cell.Left = std::min(cell.Left + CheckBoxIndent(Item), cell.Right);
    // The previous cell may have left its own font on the canvas, so each cell starts again from
    // the row font; a column with a font of its own then overrides it.
    UseFont(Canvas(), RowFont);
    if (column && !column->ColumnFont()->ParentFont()) UseFont(Canvas(), column->ColumnFont());
    // With virtual columns the texts are fetched cell by cell, which is why the text is then
    // looked up at index 0 and not at the column number.
    if (VirtualColumnCount() >= 1 && column) DoGetData(Item, &cell, Column);
    const size_t textIndex = VirtualColumnCount() >= 0 ? 0 : size_t(Column);
    const rtl::String raw = textIndex < FEventParams.ColumnText.size() ? FEventParams.ColumnText[textIndex] : rtl::String();
    bool present = true;
    int code = -1;
    const rtl::String text = DecodeCellText(raw, present, code);
    // The decoded text is published before the event and read back after it, so a cdPrePaint
    // handler can replace what is drawn. The cell kind was decoded from the original text and is
    // not affected by the replacement.
    FDrawParams.DrawString = text;
    FDrawParams.LabelRect.clear();
    if (DoCustomDrawSubItem(Item, Column, cell, cdPrePaint, State)) {
        const rtl::String drawn = FDrawParams.DrawString;
        // A kind encoded in the text takes precedence over the kind the row gives for this column.
        const TListColumnType type = code >= 0 ? TListColumnType(code) : Item->GetColumnsType(Column);
        int inset = FAllSkinItem->IntValue(1001) + (column ? column->TextOffset() : 0);
        if (Column == 0) inset += FAllSkinItem->IntValue(1002) + Item->LeftOffset();
        const win::RECT r = W(cell);
        if (present && type < ltEmpty && cell.Right > cell.Left) {
            switch (type) {
            case ltProgress: PaintProgressCell(drawn, r); break;
            case ltStar: PaintStarCell(drawn, r, State.Contains(odHotLight) && Column == FMouseMoveCol && FMouseMoveItemHover == 1); break;
            case ltButton: {
                // States: 0 normal, 1 hover, 2 pressed, 3 disabled, 4 pressed on the split part.
                // Disabling the row, the control or the column gives 3, whatever the mouse does.
                // The hover codes 1, 2 and 4 are used directly as states; 3 is shut out because it
                // would be read as disabled.
                int state = 0;
                if (!Item->Enabled() || !Enabled() || (column && !column->Enabled()))
                    state = 3;
                else if (State.Contains(odHotLight) && Column == FMouseMoveCol && FMouseMoveItemHover >= 1 && FMouseMoveItemHover <= 4 &&
                         FMouseMoveItemHover != 3)
                    state = FMouseMoveItemHover;
                PaintButtonCell(Column, drawn, r, state);
                break;
            }
            case ltCheckbox: {
                // The cell counts as ticked if its text is not empty, whatever the text says, so
                // even "0" shows a tick.
                const win::SIZE size = GetCheckBoxSize();
                const int left = r.left + FAllSkinItem->IntValue(1001);
                const int top = r.top + (r.bottom - r.top - size.cy) / 2;
                DrawCheckBox(Canvas(), win::RECT{left, top, left + size.cx, top + size.cy}, !drawn.empty(),
                             FAllSkinItem->Picture(TQvTvSkinItem::picUnCheckBox), FAllSkinItem->Picture(TQvTvSkinItem::picCheckBox));
                break;
            }
            case ltIconCaption:
            case ltNormalIconCaption: {
                win::RECT block = r;
                // The rectangle comes back reduced to the block of caption lines, and cdPostPaint
                // below receives that block instead of the full cell.
                PaintIconCaptionCell(Item, Column, drawn, block, inset, type == ltNormalIconCaption);
                cell = L(block);
                break;
            }
            case ltLabel: PaintLabelCell(Item, Column, drawn, r, inset); break;
            case ltEdit:
            case ltComboBox: break;
            default: PaintTextCell(Column, drawn, r, inset); break;
            }
        }
    }
    // Raised even when the handler declined cdPrePaint, unlike the row stage in PaintRow, so a
    // handler may see this stage for a cell it drew itself.
    DoCustomDrawSubItem(Item, Column, cell, cdPostPaint, State);
}

TkListColumn* TQvTreeViewEx::CellColumn(int Column) const
{
    // Null for a list without columns, which callers have to expect. The index is clamped, so a
    // column number that is out of date yields the nearest column instead of an invalid access.
    if (FColumns->Count() == 0) return nullptr;
    return FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : std::clamp(Column, 0, FColumns->Count() - 1));
}

win::RECT TQvTreeViewEx::TextArea(const TkListColumn* ColumnObject, int Column, win::RECT Cell, int Inset) const
{
    // left-aligned text starts at the inset; right-aligned text ends the offsets before the edge
    // (the cell text routine keeps 5 pixels off the right edge itself)
    if (ColumnObject && ColumnObject->Alignment() == vcl::taRightJustify)
        Cell.right -= FAllSkinItem->IntValue(1001) + ColumnObject->TextOffset() + (Column == 0 ? FAllSkinItem->IntValue(1002) : 0) - 5;
    else
        Cell.left += Inset;
    return Cell;
}

void TQvTreeViewEx::PaintTextCell(int Column, const rtl::String& Text, win::RECT Cell, int Inset)
{
    TkListColumn* column = CellColumn(Column);
    const vcl::TAlignment align = column ? column->Alignment() : vcl::taLeftJustify;
    Cell = TextArea(column, Column, Cell, Inset);
    DrawCellText(Canvas(), Text, -1, Cell, align, false, wwmEllipsis, false, true, nullptr);
    // Records the rectangle of the text after drawing, so that a cdPostPaint handler can find it
    // in FDrawParams.
    FDrawParams.LabelRect.push_back(L(Cell));
}

vcl::TFont* TQvTreeViewEx::CellFont(int Column) const
{
    // Follows the same rule as PaintCell, for measuring outside a paint. There is no row font
    // then, so the skin's text font takes its place, and a font set by a custom-draw handler is
    // not reflected.
    if (FColumns->Count() > 0) {
        TkListColumn* column = FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : std::clamp(Column, 0, FColumns->Count() - 1));
        if (!column->ColumnFont()->ParentFont()) return column->ColumnFont();
    }
    return FAllSkinItem->TextFont();
}

TQvTreeViewEx::TIconCaptionLayout TQvTreeViewEx::LayoutIconCaption(vcl::TCanvas* Canvas, TkListItem* Item, int Column, const rtl::String& Text,
                                                                   const win::RECT& Cell, bool Normal)
{
    // Painting and hit testing both go through this layout, so the parts that react to the mouse
    // are the parts that were drawn. It places the icon, splits the text into lines, measures each
    // one in its own font and finally centres the stack in the cell.
    TIconCaptionLayout out;
    TkListColumn* column = CellColumn(Column);
    const int textOffset = FAllSkinItem->IntValue(1001);
    int inset = textOffset + (column ? column->TextOffset() : 0);
    // The icon starts without the column's text offset; that offset moves the text alone.
    int iconLeft = Cell.left + textOffset;
    if (Column == 0) {
        inset += FAllSkinItem->IntValue(1002) + Item->LeftOffset();
        iconLeft += FAllSkinItem->IntValue(1002) + Item->LeftOffset();
    }
    // the icon: the row's image in column 0, a sub-item's image in the others
    int iconWidth = 0;
    if (column && column->IconImgList()) {
        // A row with fewer sub-items than columns gives -1 here, and an index outside the image
        // list is dropped as well. The text then starts at the plain inset, as if the column had
        // no images.
        const int index = Column == 0 ? Item->GetImageIndex(0)
                          : Item->SubItems() && Column - 1 < Item->SubItems()->Count() ? Item->SubItems()->GetImageIndex(Column - 1)
                                                                                       : -1;
        vcl::TCustomImageList* images = column->IconImgList();
        if (index >= 0 && index < images->Count()) {
            int w = images->Width(), h = images->Height();
            GetImageListSize(images, index, w, h);
            const int top = Cell.top + (Cell.bottom - Cell.top - h) / 2;
            out.Images = images;
            out.Icon = index;
            out.IconRect = win::RECT{iconLeft, top, iconLeft + w, top + h};
            iconWidth = w;
        }
    }
    int textLeft = Cell.left + inset;
    if (iconWidth > 0) textLeft += iconWidth + FAllSkinItem->IntValue(1009);
    // the lines and their kinds
    std::vector<rtl::String> parts;
    // A double carriage return separates the lines: "A", separator, "B" gives two parts, and an
    // empty text gives one empty part. So there is at least one line, and a separator at the end
    // adds an empty line.
    for (size_t from = 0;;) {
        const size_t at = Text.find(u"\r\r", from);
        parts.push_back(Text.substr(from, at == rtl::String::npos ? rtl::String::npos : at - from));
        if (at == rtl::String::npos) break;
        from = at + 2;
    }
    const int lineSpace = FAllSkinItem->IntValue(1007);
    const TTextWordWrapMode wrap = FAllSkinItem->IconCommentWordBreak() ? wwmWordBreak : wwmEllipsis;
    // The canvas font changes from line to line while measuring, and this guard puts it back, as
    // the caller may be in the middle of painting. The copy it holds also serves as the font of
    // the plain lines.
    const TSavedFont restore(Canvas);
    vcl::TFont* saved = restore.font.get();
    vcl::TFont* labelFont = FAllSkinItem->LabelFontParent() ? saved : static_cast<vcl::TFont*>(FAllSkinItem->LabelFont());
    int blockHeight = 0, widest = textLeft;
    for (size_t i = 0; i < parts.size(); ++i) {
        TIconCaptionLine line;
        line.Text = parts[i];
        // A prefix fixes the kind of a line and is not shown: "//" makes it plain, "@@" makes it a
        // label. Without a prefix the first line is a label if there are several lines or the cell
        // is not of the normal kind; later lines are plain.
        if (line.Text.rfind(u"//", 0) == 0) {
            line.Text.erase(0, 2);
        } else if (line.Text.rfind(u"@@", 0) == 0) {
            line.Text.erase(0, 2);
            line.Label = true;
        } else {
            line.Label = i == 0 && (parts.size() > 1 || !Normal);
        }
        UseFont(Canvas, line.Label ? labelFont : saved);
        // measured in a box of the line's width and any height: shortened only for want of width
        win::RECT r{textLeft, 0, Cell.right, std::numeric_limits<int>::max() / 2};
        const int h = DrawCellText(Canvas, line.Text, -1, r, vcl::taLeftJustify, true, wrap, false, false, &line.Cut);
        // For now top is 0 and bottom holds the height of the line. The loop below turns both into
        // positions once the height of the whole block is known.
        line.Rect = win::RECT{textLeft, 0, std::min(r.right, int(Cell.right)), h};
        blockHeight += h + lineSpace;
        out.Lines.push_back(line);
    }
    // blockHeight counts one space too many, after the last line, and half a space is added here
    // to make up for it. Two lines of 15 with a space of 4 in a cell 60 high: the block is 38, y
    // is 11 + 2 = 13, the lines lie at 13..28 and 32..47, with 13 pixels free above and below.
    int y = Cell.top + (Cell.bottom - Cell.top - blockHeight) / 2 + lineSpace / 2;
    for (TIconCaptionLine& line : out.Lines) {
        const int h = line.Rect.bottom;
        line.Rect.top = y;
        line.Rect.bottom = y + h;
        widest = std::max(widest, int(line.Rect.right));
        y += h + lineSpace;
    }
    // The block starts at the cell's left edge, not at the text, so it takes in the icon as well.
    out.Block = win::RECT{Cell.left, out.Lines.empty() ? Cell.top : out.Lines.front().Rect.top, widest,
                          out.Lines.empty() ? Cell.top : out.Lines.back().Rect.bottom};
    return out;
}

TQvTreeViewEx::TIconCaptionLayout TQvTreeViewEx::MeasureIconCaption(TkListItem* Item, int Column, const rtl::String& Text,
                                                                    const win::RECT& Cell, bool Normal)
{
    // Hit testing happens outside a paint, so a tiny bitmap lends its canvas for measuring and the
    // control's canvas and font stay untouched. The font must be chosen as in painting, or the
    // measured lines would not match the drawn ones.
    vcl::TBitmap probe(1, 1);
    probe.Canvas()->SetFont(CellFont(Column));
    return LayoutIconCaption(probe.Canvas(), Item, Column, Text, Cell, Normal);
}

int TQvTreeViewEx::HitTestIconCaption(TkListItem* Item, int Column, const rtl::String& Text, const win::RECT& Cell, bool Normal,
                                      win::POINT Point, win::RECT* PartRect)
{
    // Returns the number of the label line under the point counted from 1, -2 for the icon and 0
    // for neither. Plain lines do not react: with a label above a plain line, the first gives 1
    // and the second 0. PartRect may be null and is left alone when nothing is hit.
    const TIconCaptionLayout layout = MeasureIconCaption(Item, Column, Text, Cell, Normal);
    const auto in = [&](const win::RECT& r) { return Point.x >= r.left && Point.x < r.right && Point.y >= r.top && Point.y < r.bottom; };
    for (size_t i = 0; i < layout.Lines.size(); ++i)
        if (layout.Lines[i].Label && in(layout.Lines[i].Rect)) {
            if (PartRect) *PartRect = layout.Lines[i].Rect;
            return int(i) + 1;
        }
    if (layout.Icon >= 0 && in(layout.IconRect)) {
        if (PartRect) *PartRect = layout.IconRect;
        return -2;
    }
    return 0;
}

void TQvTreeViewEx::PaintIconCaptionCell(TkListItem* Item, int Column, const rtl::String& Text, win::RECT& Cell, int Inset, bool Normal)
{
    (void)Inset;
    // Cell is both input and result: on return it holds the block of lines. Inset is not needed,
    // because the layout works out its own insets and must reach the same result when called for
    // hit testing.
    if (Cell.right <= Cell.left) return;
    vcl::TCanvas* canvas = Canvas();
    const TIconCaptionLayout layout = LayoutIconCaption(canvas, Item, Column, Text, Cell, Normal);
    if (layout.Images) layout.Images->Draw(canvas, layout.IconRect.left, layout.IconRect.top, layout.Icon, true);
    // Cells of the normal kind have no hover look. In the others any label hit lights up all label
    // lines together, since the test asks for a code of 1 or more and not for a particular line.
    const bool hot = !Normal && Item == FMouseMoveRowItem && Column == FMouseMoveCol && FMouseMoveItemHover >= 1 &&
                     FAllSkinItem->ColorValue(2005) != vcl::clNone;
    const TTextWordWrapMode wrap = FAllSkinItem->IconCommentWordBreak() ? wwmWordBreak : wwmEllipsis;
    const TSavedFont restore(canvas);
    vcl::TFont* saved = restore.font.get();
    vcl::TFont* labelFont = FAllSkinItem->LabelFontParent() ? saved : static_cast<vcl::TFont*>(FAllSkinItem->LabelFont());
    FDrawParams.LabelRect.clear();
    for (const TIconCaptionLine& line : layout.Lines) {
        UseFont(canvas, line.Label ? labelFont : saved);
        // Lives for one pass of the loop, so colour and underline are put back before the next
        // line picks its font.
        const THotLook look(canvas, hot && line.Label, FAllSkinItem->ColorValue(2005), !Normal && FAllSkinItem->LabelHoverUnderline());
        // The box runs to the cell's right edge, as it did when the line was measured, so wrapping
        // and shortening come out the same. The rectangle stored afterwards is the narrower,
        // measured one.
        win::RECT r{line.Rect.left, line.Rect.top, Cell.right, line.Rect.bottom};
        DrawCellText(canvas, line.Text, -1, r, vcl::taLeftJustify, false, wrap, false, true, nullptr);
        FDrawParams.LabelRect.push_back(L(line.Rect));
    }
    if (!layout.Lines.empty()) Cell = layout.Block;
}

win::RECT TQvTreeViewEx::MeasureLabelCell(vcl::TCanvas* Canvas, int Column, const rtl::String& Text, win::RECT Cell, int Inset)
{
    // Uses the same text area, alignment and wrapping as PaintLabelCell; the two have to be
    // changed together, or the measured label would no longer lie where it is painted.
    TkListColumn* column = CellColumn(Column);
    const vcl::TAlignment align = column ? column->Alignment() : vcl::taLeftJustify;
    Cell = TextArea(column, Column, Cell, Inset);
    DrawCellText(Canvas, Text, -1, Cell, align, true, column ? column->WordWrapMode() : wwmEllipsis, false, true, nullptr);
    return Cell;
}

void TQvTreeViewEx::PaintLabelCell(TkListItem* Item, int Column, const rtl::String& Text, win::RECT Cell, int Inset)
{
    TkListColumn* column = CellColumn(Column);
    const vcl::TAlignment align = column ? column->Alignment() : vcl::taLeftJustify;
    const bool hot = Item == FMouseMoveRowItem && Column == FMouseMoveCol && FMouseMoveItemHover == 1;
    vcl::TCanvas* canvas = Canvas();
    const THotLook look(canvas, hot, FAllSkinItem->ColorValue(2005), FAllSkinItem->LabelHoverUnderline());
    // Set after the hover look so that the disabled colour wins. The guard above took its copy of
    // the colour before either change and restores that one at the end.
    if (!Item->Enabled()) canvas->Font()->SetColor(FAllSkinItem->ButtonDisableColor());
    Cell = TextArea(column, Column, Cell, Inset);
    DrawCellText(canvas, Text, -1, Cell, align, false, column ? column->WordWrapMode() : wwmEllipsis, false, true, nullptr);
    FDrawParams.LabelRect.assign(1, L(Cell));
}

void TQvTreeViewEx::PaintProgressCell(const rtl::String& Text, const win::RECT& Cell)
{
    const double value = CellNumber(Text);
    // Gives a bar 10 pixels high in the middle of the cell: a height of 30 makes the inset 10 and
    // the bar runs from 10 to 20.
    const int inset = (Cell.bottom - Cell.top) / 2 - 5;
    const win::RECT bar{Cell.left + 5, Cell.top + inset, Cell.right - 5, Cell.bottom - inset};
    // Values outside 0 to 100, infinities included, are limited before the width is computed. In a
    // bar 190 pixels wide, 37 gives 70.3, which is cut to 70.
    const double fraction = value <= 0 ? 0 : value >= 100 ? 1 : value / 100;
    const int filled = int(std::trunc((bar.right - bar.left) * fraction));
    TPicture* image = FAllSkinItem->Picture(TQvTvSkinItem::picProgress);
    if (!HasGraphic(image)) {
        if (filled > 0)
            FillGradient3(Canvas(), win::RECT{bar.left, bar.top, bar.left + filled, bar.bottom}, FAllSkinItem->ColorValue(2002),
                          FAllSkinItem->ColorValue(2003), FAllSkinItem->ColorValue(2004), true, 50);
    } else {
        // A tile width of at least 1 guarantees that the loop advances.
        const int w = std::max(image->Width(), 1);
        for (int x = 0; x < filled; x += w)
            Canvas()->StretchDraw(win::RECT{bar.left + x, bar.top, bar.left + x + w, bar.bottom}, image->Graphic());
    }
    const win::RECT frame{bar.left - 2, bar.top - 2, bar.right + 2, bar.bottom + 2};
    Canvas()->Brush()->SetColor(FAllSkinItem->ColorValue(2007));
    Canvas()->FrameRect(frame);
    win::RECT textRect = frame;
    // The lower limit keeps the conversion to int defined for huge negative numbers and minus
    // infinity. A negative value is still shown as it is, above an empty bar, while anything over
    // 100 reads 100.
    const int shown = int(std::trunc(std::clamp(value, -1e9, 100.0)));
    DrawCellText(Canvas(), rtl::IntToStr(shown) + u" %", -1, textRect, vcl::taCenter, false, wwmEllipsis, true, true, nullptr);
}

void TQvTreeViewEx::PaintStarCell(const rtl::String& Text, const win::RECT& Cell, bool Hot)
{
    const int maxCount = FAllSkinItem->IntValue(1004);
    double value = std::min(CellNumber(Text), double(maxCount));
    // Converts the value to a number of stars. With a maximum of 10 each star stands for 2, so 7
    // gives 3.5: three times more than 0.6 remains and a full star is drawn, then 0.5 gives a half
    // star and the last one stays gray. A maximum of 0 or less gives no lit stars instead of a
    // division by zero.
    double e = maxCount > 0 ? std::max(value, 0.0) / (maxCount / 5.0) : 0;
    const int top = Cell.top + (Cell.bottom - Cell.top - 16) / 2 + 2;
    for (int i = 0; i < 5; ++i) {
        const int x = Cell.left + 16 * i;
        // Stars that would start beyond the cell are left out.
        if (x >= Cell.right) break;
        int which = TQvTvSkinItem::picStarGray;
        if (e > 0) {
            which = e > 0.6 ? TQvTvSkinItem::picStarLight : TQvTvSkinItem::picStarHalf;
            e -= 1;
        }
        TPicture* star = FAllSkinItem->Picture(which);
        if (HasGraphic(star)) Canvas()->Draw(x, top, star->Graphic());
    }
    const rtl::String caption = rtl::Trim(FAllSkinItem->StarCaption());
    if (!caption.empty()) {
        // The caption takes the space to the right of the five stars, which are 16 pixels apart.
        win::RECT r{Cell.left + 79, Cell.top, Cell.right, Cell.bottom};
        const THotLook look(Canvas(), Hot, FAllSkinItem->ColorValue(2005), FAllSkinItem->LabelHoverUnderline());
        DrawCellText(Canvas(), caption, -1, r, vcl::taCenter, false, wwmEllipsis, false, true, nullptr);
    }
}

TPicture* TQvTreeViewEx::ButtonPicture(int State, vcl::TGraphic** Graphic)
{
    // Finds the picture for a button state and the graphic to draw. They differ for the gray copy,
    // which belongs to the control and must not be freed by the caller. A null graphic tells the
    // caller to let the system draw the button.
    TPicture* normal = FAllSkinItem->Picture(TQvTvSkinItem::picButtonNormal);
    TPicture* down = FAllSkinItem->Picture(TQvTvSkinItem::picButtonDown);
    TPicture* picture = normal;
    *Graphic = nullptr;
    switch (State) {
    case 1: picture = FAllSkinItem->Picture(TQvTvSkinItem::picButtonHover); break;
    case 2:
    case 4: picture = down; break;
    case 3:
        picture = FAllSkinItem->Picture(TQvTvSkinItem::picButtonDisable);
        // The copy is made only if the skin has a separate down picture. Without one, the normal
        // picture may be a strip of states that already holds a disabled frame, and
        // PaintButtonCell picks it from there.
        if (!HasGraphic(picture) && HasGraphic(normal) && HasGraphic(down)) {
            // a grayed copy of the normal picture, made once for it
            if (FGrayButtonSource != normal->Graphic()) {
                // The copy is kept for as long as the normal graphic stays the same object; a
                // different one replaces it, and the old copy is freed first.
                if (FGrayButton) FGrayButton->Free();
                FGrayButton = new TPngImage;
                FGrayButton->Assign(normal->Graphic());
                FGrayButton->GrayscaleRGB();
                FGrayButtonSource = normal->Graphic();
            }
            *Graphic = FGrayButton;
            return normal;
        }
        break;
    default: break;
    }
    // A state without a picture of its own falls back to the normal picture.
    if (!HasGraphic(picture)) picture = normal;
    if (HasGraphic(picture)) *Graphic = picture->Graphic();
    return picture;
}

int StateFrameHeight(const vcl::TGraphic* Graphic, int Frames)
{
    // Decides from the proportions whether a picture is a vertical strip of states and returns the
    // height of one frame, or 0 for a single picture. With four frames, a picture 60 wide and 88
    // high gives 22, while a square one of 24 by 24 gives 0, as does anything 16 pixels high or
    // less.
    if (!Graphic) return 0;
    const int h = Graphic->Height(), w = Graphic->Width();
    if (Frames == 4) return h % 4 == 0 && h > 16 && h != w ? h / 4 : 0;
    return h % Frames == 0 && h / Frames > 0 && h / Frames != w * Frames ? h / Frames : 0;
}

void TQvTreeViewEx::PaintButtonCell(int Column, const rtl::String& Text, const win::RECT& Cell, int State)
{
    if (Cell.right - Cell.left < 5) return;
    vcl::TGraphic* graphic = nullptr;
    ButtonPicture(State, &graphic);
    // A separate down picture means that the skin has one picture per state, so the graphic is
    // drawn whole. Without it the graphic may be a strip holding the states.
    const bool hasDown = HasGraphic(FAllSkinItem->Picture(TQvTvSkinItem::picButtonDown));
    const int frameHeight = hasDown ? 0 : StateFrameHeight(graphic, 4);
    win::RECT button = GetButtonRect(Column, Cell, State);
    // Below 15 pixels neither button nor text is drawn.
    if (button.right - button.left < 15) return;
    vcl::TCanvas* canvas = Canvas();
    win::RECT textRect = button;
    if (!graphic) {
        win::UINT flags = win::DFCS_BUTTONPUSH;
        if (State == 2 || State == 4) flags |= win::DFCS_PUSHED;
        if (State == 3) flags |= win::DFCS_INACTIVE;
        if (State == 1) flags |= win::DFCS_HOT;
        win::DrawFrameControl(canvas->Handle(), &button, win::DFC_BUTTON, flags);
        textRect.left += 3;
        textRect.right -= 3;
    } else if (frameHeight == 0) {
        canvas->Draw(button.left, button.top, graphic);
    } else {
        // one frame of the strip: 0 normal, 1 hover, 2 pressed, 3 disabled
        const auto frame = [&](int index, int left, int right) {
            if (right <= left) return;
            TSavedState saved(canvas);
            // The clip exposes one frame while the entire strip is drawn shifted up: with frames
            // 22 high, index 2 starts the strip 44 pixels above the button. The guard removes the
            // clip again, so two frames can be drawn side by side.
            win::IntersectClipRect(canvas->Handle(), left, button.top, right, button.bottom);
            canvas->Draw(button.left, button.top - index * frameHeight, graphic);
        };
        const int split = FAllSkinItem->ButtonSplitRight();
        // A press on the split part shows the main part in the hover frame and the split part in
        // the pressed frame. A button without a split shows state 4 as an ordinary press, as the
        // strip has no fifth frame.
        if (State == 4 && split > 0) {
            frame(1, button.left, button.right - split);
            frame(2, std::max(button.left, button.right - split), button.right);
        } else {
            frame(State == 4 ? 2 : State, button.left, button.right);
        }
    }
    // Moves the caption by one pixel to the right and down with the pressed button.
    if ((State == 2 || State == 4) && FAllSkinItem->ButtonDownTextOffset()) OffsetRectBy(textRect, 1, 1);
    TkListColumn* column = CellColumn(Column);
    textRect.left += column ? column->TextOffset() : 0;
    OffsetRectBy(textRect, 0, FAllSkinItem->IntValue(1008));
    // The caption is centred in the main part, clear of the split part.
    if (FAllSkinItem->ButtonSplitRight() > 0) textRect.right -= FAllSkinItem->ButtonSplitRight();
    const vcl::TColor saved = canvas->Font()->Color();
    if (State == 3) canvas->Font()->SetColor(FAllSkinItem->ButtonDisableColor());
    DrawCellText(canvas, Text, -1, textRect, vcl::taCenter, false, wwmEllipsis, false, true, nullptr);
    if (canvas->Font()->Color() != saved) canvas->Font()->SetColor(saved);
}

TQvTreeViewEx::TGroupRowLayout TQvTreeViewEx::LayoutGroupRow(TkListGroup* Group, const TListRect& Content, int CheckSpace, int ButtonWidth) const
{
    TGroupRowLayout out;
    const int textOffset = FAllSkinItem->IntValue(1001);
    // The caption's left edge moves right past the parts before it. A left expand button replaces
    // the plain text offset by its own margin, width and a gap of 5: with check space 21, text
    // offset 4, button margin 6, button width 12 and no further offset, the text starts at 21 + 6
    // + 12 + 5 = 44.
    out.TextLeft = Content.Left + CheckSpace + textOffset + FAllSkinGroup->IntValue(1000);
    if (Group->GroupExpandBtnAlign() == vcl::taLeftJustify) out.TextLeft += FAllSkinGroup->IntValue(1007) + ButtonWidth + 5 - textOffset;
    vcl::TCustomImageList* images = FAllSkinGroup->HeaderImages();
    const int space = FAllSkinGroup->IntValue(1006);
    const auto size = [images](int index, int& w, int& h) {
        // An index without an image returns false, and the space for it is not reserved.
        if (!images || index < 0 || index >= images->Count()) return false;
        w = images->Width(), h = images->Height();
        GetImageListSize(images, index, w, h);
        return true;
    };
    int w = 0, h = 0;
    if (size(Group->TitleImage(), w, h)) {
        const int top = Content.Top + (Content.Bottom - Content.Top - h) / 2;
        out.Title = win::RECT{out.TextLeft, top, out.TextLeft + w, top + h};
        out.TextLeft += w + space;
    }
    if (size(Group->ExtendedImage(), w, h)) {
        // Only the size is given here. The extended image stands behind the caption, and where
        // that ends is known once the caption has been drawn.
        out.ExtendedWidth = w;
        out.ExtendedHeight = h;
    }
    out.TextRight = Content.Right;
    const bool innerBar = FAllSkinHeader->ScrollbarInnerMode() && FVertScrollbar->Visible();
    // A scrollbar lying inside the rows area would cover a right-aligned caption, so its width is
    // kept free as well. Captions with other alignments keep the full width.
    if (Group->HeaderAlign() == vcl::taRightJustify) out.TextRight -= FAllSkinGroup->IntValue(1005) + (innerBar ? FVertScrollbar->Width() : 0);
    if (Group->GroupExpandBtnAlign() == vcl::taRightJustify) out.TextRight -= FAllSkinGroup->IntValue(1007) + ButtonWidth;
    return out;
}

void TQvTreeViewEx::PaintGroupRow(TkListItem* Row, int Index, const TListRect& Rect, TOwnerDrawState State)
{
    TkListGroup* group = GetItemGroup(Row);
    const TListRect nc = Row->NCRect();
    // The row's outer margins are taken off first, so background, caption, line and button are
    // placed inside them.
    TListRect content{Rect.Left + nc.Left, Rect.Top + nc.Top, Rect.Right - nc.Right, Rect.Bottom - nc.Bottom};
    const TListRect rows = GetRowsRect(false);
    // A group row covers the visible width even if its own rectangle is narrower.
    content.Right = std::max(content.Right, content.Left + (rows.Right - rows.Left));
    // The same condition and the same gap of 5 as in CheckBoxIndent; PaintItemCheckBox draws the
    // box into this space later.
    const int checkSpace = FCheckBoxes && group && group->GroupHeadCheckbox() ? GetCheckBoxSize().cx + 5 : 0;
    TListRect r = content;
    // Here cdPostErase belongs to the built-in background and is skipped when the handler declines
    // cdPreErase, whereas PaintRow raises it in either case.
    if (DoCustomDrawItem(Row, State, r, cdPreErase)) {
        const vcl::TColor base = RowBackgroundColor(Index, Row, vcl::clNone, nullptr);
        if (base != vcl::clNone) {
            Canvas()->Brush()->SetColor(base);
            Canvas()->FillRect(W(content));
        }
        DrawPicture(FAllSkinGroup->Picture(TQvTvSkinGroup::picBg), content, FAllSkinGroup->GroupPic_BgOption());
        if (Row->Selected())
            DrawPicture(FAllSkinGroup->Picture(TQvTvSkinGroup::picBgSelect), content, FAllSkinGroup->GroupPic_BgOption());
        else if (Index == FMouseMoveRow)
            DrawPicture(FAllSkinGroup->Picture(TQvTvSkinGroup::picBgHover), content, FAllSkinGroup->GroupPic_BgOption());
        DoCustomDrawItem(Row, State, r, cdPostErase);
    }
    if (!DoCustomDrawItem(Row, State, r, cdPrePaint)) return;
    // A row whose group cannot be found shows its background only, but its stages are still
    // completed.
    if (!group) {
        DoCustomDrawItem(Row, State, r, cdPostPaint);
        return;
    }
    const int buttonState = FGroupBtnIsDown && FGroupBtnHotRow == Index ? 2 : FGroupBtnHotRow == Index ? 1 : 0;
    // The button graphic is read after the update, so that it belongs to the state just passed in.
    group->UpdateGroupButton(buttonState);
    vcl::TGraphic* button = group->GroupBtn;
    const int bw = button ? button->Width() : 0;
    int bh = button ? button->Height() : 0;
    int frame = buttonState;
    // With a strip of three frames the button is one frame high and frame selects the part;
    // otherwise the whole picture is shown for each state and frame has to be 0.
    if (const int fh = StateFrameHeight(button, 3))
        bh = fh;
    else
        frame = 0;
    const bool innerBar = FAllSkinHeader->ScrollbarInnerMode() && FVertScrollbar->Visible();
    TGroupRowLayout layout = LayoutGroupRow(group, content, checkSpace, bw);
    vcl::TCustomImageList* images = FAllSkinGroup->HeaderImages();
    if (layout.Title.right > layout.Title.left) images->Draw(Canvas(), layout.Title.left, layout.Title.top, group->TitleImage(), true);
    FDrawParams.DrawString = group->Header();
    TListRect textRect{layout.TextLeft, content.Top, layout.TextRight, content.Bottom};
    const int space = FAllSkinGroup->IntValue(1006);
    const int extWidth = layout.ExtendedWidth;
    // Starts as an empty rectangle at the text's left edge. If a handler draws the caption itself,
    // the extended image and the line below are placed from there.
    win::RECT caption = W(textRect);
    caption.right = caption.left;
    if (DoCustomDrawSubItem(Row, 0, textRect, cdPrePaint, State)) {
        caption = W(textRect);
        caption.top += FAllSkinGroup->IntValue(1004);
        caption.bottom += FAllSkinGroup->IntValue(1004);
        // Moves a centred caption aside for the extended image that follows it: a space of 4 and
        // an image of 16 shift it by -8.
        if (group->HeaderAlign() == vcl::taCenter && extWidth > 0) OffsetRectBy(caption, 2 * space - extWidth, 0);
        UseFont(Canvas(), FAllSkinGroup->GroupFont());
        // The caption's edges after this call decide where the extended image and the group line
        // go, so both have to come later.
        DrawCellText(Canvas(), FDrawParams.DrawString, -1, caption, group->HeaderAlign(), false, wwmEllipsis, false, true, nullptr);
        TListRect drawn = L(caption);
        DoCustomDrawSubItem(Row, 0, drawn, cdPostPaint, State);
    }
    FDrawParams.DrawString.clear();
    // the extended image beside the caption
    int captionEnd = caption.right;
    if (extWidth > 0) {
        const int top = content.Top + (content.Bottom - content.Top - layout.ExtendedHeight) / 2;
        // The image list needs no null test: a width above 0 means that LayoutGroupRow found the
        // image in it.
        images->Draw(Canvas(), caption.right + space, top, group->ExtendedImage(), true);
        captionEnd = caption.right + space + extWidth;
    }
    // the group line beside the caption, or on both sides of a centred one
    const int lineHeight = FAllSkinGroup->IntValue(1002);
    if (lineHeight > 0) {
        const int gap = FAllSkinGroup->IntValue(1005);
        const int top = content.Top + (content.Bottom - content.Top - lineHeight) / 2 + 1;
        const auto colour = [this](vcl::TColor c) { return c == vcl::clBackground || c == vcl::clDefault ? Color() : c; };
        const vcl::TColor startColour = colour(FAllSkinGroup->ColorValue(2000)), endColour = colour(FAllSkinGroup->ColorValue(2001));
        const bool vertical = FAllSkinGroup->GroupLineColorVertical();
        const int percent = FAllSkinGroup->IntValue(1003);
        // a line from `from` to `to`, kept for `percent` of its length from one end
        const auto line = [&](int from, int to, bool fromRight) {
            if (to <= from) return;
            // From 100 to 300 at 50 percent keeps 100 pixels: 200..300 when measured from the
            // right, 100..200 from the left. The kept part is the one nearest the caption.
            const int keep = (to - from) * percent / 100;
            if (fromRight)
                from = to - keep;
            else
                to = from + keep;
            ++from; // a line begins one pixel right of its left end
            if (to <= from) return;
            vcl::TColor a = startColour, b = endColour;
            // A line to the left of the caption runs towards it, so the colours are swapped and
            // the start colour still lies next to the caption.
            if (fromRight && !vertical) std::swap(a, b);
            // One or two pixel lines with a vertical gradient have one colour per pixel line, so
            // plain pen lines do: the start colour above, the end colour below it. A clNone colour
            // leaves its line out.
            if (lineHeight <= 2 && vertical) {
                if (a == vcl::clNone) return;
                Canvas()->Pen()->SetColor(a);
                Canvas()->MoveTo(from, top);
                Canvas()->LineTo(to, top);
                if (lineHeight == 2 && b != vcl::clNone) {
                    Canvas()->Pen()->SetColor(b);
                    Canvas()->MoveTo(from, top + 1);
                    Canvas()->LineTo(to, top + 1);
                }
            } else {
                FillGradientAlpha(Canvas(), win::RECT{from, top, to, top + lineHeight}, a, b, !vertical);
            }
        };
        // The line fills the free side of the caption: left of a right-aligned one, both sides of
        // a centred one, otherwise the right. Behind the caption it starts after the extended
        // image, for which captionEnd already allows.
        switch (group->HeaderAlign()) {
        case vcl::taRightJustify: line(layout.TextLeft + gap, caption.left - gap - 5, true); break;
        case vcl::taCenter:
            line(layout.TextLeft + gap, caption.left - gap, true);
            line(captionEnd + gap, layout.TextRight - gap, false);
            break;
        default: line(captionEnd + gap, layout.TextRight - gap, false); break;
        }
    }
    int checkOffset = FAllSkinGroup->IntValue(1001);
    // With the expand button on the left, the box moves over by the button's width.
    if (group->GroupExpandBtnAlign() == vcl::taLeftJustify) checkOffset += bw;
    PaintItemCheckBox(Row, checkOffset, content);
    // A centred button alignment means that no button is drawn. The position uses the same margins
    // that LayoutGroupRow kept free, so the two must change together.
    if (button && bw > 0 && group->GroupExpandBtnAlign() != vcl::taCenter) {
        const int x = group->GroupExpandBtnAlign() == vcl::taLeftJustify
                          ? FAllSkinGroup->IntValue(1007)
                          : content.Right - FAllSkinGroup->IntValue(1007) - bw - (innerBar ? FVertScrollbar->Width() : 0);
        const int y = content.Top + (content.Bottom - content.Top - bh) / 2;
        win::HDC dc = Canvas()->Handle();
        TSavedState saved(Canvas());
        // As with the cell buttons, the clip shows one frame while the strip is shifted up by
        // whole frames.
        win::IntersectClipRect(dc, x, y, x + bw, y + bh);
        Canvas()->Draw(x, y - frame * bh, button);
    }
    DoCustomDrawItem(Row, State, r, cdPostPaint);
}

// --- The header -----------------------------------------------------------------------------------

void TQvTreeViewEx::PaintHeader(vcl::TCanvas* DrawCanvas, TListRect DrawRect)
{
    if (Empty(DrawRect) || HeaderHeight() <= 0) return;
    win::HDC dc = DrawCanvas->Handle();
    win::RECT clip{};
    win::GetClipBox(dc, &clip);
    if (!Intersects(DrawRect, L(clip))) return;
    DrawCanvas->Pen()->SetWidth(1);
    FDrawParams.JumpDrawRowCheckbox = false;
    FDrawParams.LabelRect.clear();
    // Column -1 in the event stands for the header as a whole. Declining it here skips the columns
    // and also the closing cdPostPaint call.
    bool defaultDraw = true;
    TListRect whole = DrawRect;
    if (OnColumnDraw) OnColumnDraw(this, nullptr, -1, {}, cdPrePaint, defaultDraw, whole, FDrawParams);
    if (!defaultDraw) return;
    TQvTvSkinHeader* skin = FAllSkinHeader;
    TPicture* bg = skin->Picture(TQvTvSkinHeader::picBg);
    const auto background = [&](TPicture* picture, const TListRect& r) {
        if (HasGraphic(picture)) {
            if (skin->Header_BgOption()->Empty())
                DrawCanvas->StretchDraw(W(r), picture->Graphic());
            else
                StretchDrawDesign(DrawCanvas, W(r), skin->Header_BgOption(), picture->Graphic());
        } else if (picture == bg) {
            FillGradientAlpha(DrawCanvas, W(r), skin->ColorValue(2001), skin->ColorValue(2002), false);
        }
    };
    int x = DrawRect.Left;
    const int count = ColumnCount();
    for (int i = 0; i < count; ++i) {
        TkListColumn* column = FColumns->GetItem(VirtualColumnCount() >= 0 ? 0 : i);
        TListRect cell{x, DrawRect.Top, x + ColumnWidth(i), DrawRect.Top + HeaderHeight()};
        // Advanced before the handlers see the cell, so a handler that resizes its cell does not
        // move the columns after it.
        x = cell.Right;
        TOwnerDrawState state;
        TPicture* overlay = nullptr;
        // Over a divider the mouse is about to resize, not to click, so neither hover nor press is
        // shown there.
        if (FMouseOverHeader && FMouseMoveCol == i && FMouseMoveCol_Divding < 0 && column->ShowHeaderHover()) {
            overlay = skin->Picture(TQvTvSkinHeader::picBgHover);
            state.Include(odHotLight);
        }
        // Tested after hover so that the pressed picture replaces the hover picture. The state
        // passed to handlers may contain both flags.
        if (FMouseDownHeader && FMouseDownCol == i && FMouseMoveCol_Divding < 0) {
            overlay = skin->Picture(TQvTvSkinHeader::picBgPress);
            state.Include(odSelected);
        }
        FDrawParams.DrawString = column->Caption();
        defaultDraw = true;
        if (OnColumnDraw) OnColumnDraw(this, nullptr, i, state, cdPreErase, defaultDraw, cell, FDrawParams);
        // Tested after cdPreErase, so a handler sees columns that are scrolled out of view too,
        // and one that empties the cell removes the column from this paint.
        if (Empty(cell) || !Intersects(cell, L(clip))) continue;
        if (defaultDraw) {
            background(bg, cell);
            if (overlay) background(overlay, cell);
        }
        defaultDraw = true;
        if (OnColumnDraw) OnColumnDraw(this, nullptr, i, state, cdPostErase, defaultDraw, cell, FDrawParams);
        const bool divider = defaultDraw && column->ShowHeaderDividing();
        if (divider) skin->DrawHeaderDivider(DrawCanvas, W(cell));
        UseFont(DrawCanvas, column->ColumnHeaderFont());
        {
            TSavedState saved(DrawCanvas);
            // One pixel is kept back on the right so that text or image cannot paint over the
            // divider drawn before.
            win::IntersectClipRect(dc, cell.Left, cell.Top, cell.Right - (divider ? 1 : 0), cell.Bottom);
            // Reset for each column painted, so a box that is no longer shown leaves no old
            // rectangle behind.
            column->FCheckboxRct = win::RECT{};
            defaultDraw = true;
            if (OnColumnDraw) OnColumnDraw(this, nullptr, i, state, cdPrePaint, defaultDraw, cell, FDrawParams);
            if (defaultDraw) {
                win::RECT text = W(cell);
                // The header has one check box, in the first column, and a handler can suppress it
                // through the same flag the rows use.
                if (skin->HeaderCheckboxes() && !FDrawParams.JumpDrawRowCheckbox && i == 0) {
                    TPicture* checked = skin->Picture(TQvTvSkinHeader::picChecked);
                    const win::SIZE size = HasGraphic(checked) ? win::SIZE{checked->Width(), checked->Height()} : win::SIZE{16, 16};
                    const int left = cell.Left + skin->HeaderCheckboxLeftOffset();
                    const int top = cell.Top + (cell.Bottom - cell.Top - size.cy) / 2;
                    column->FCheckboxRct = win::RECT{left, top, left + size.cx, top + size.cy};
                    // The text makes room for the box even if the cell is too narrow to show it,
                    // so the text does not jump while the column is being resized.
                    text.left += size.cx + 5;
                    if (column->FCheckboxRct.right < text.right)
                        DrawCheckBox(DrawCanvas, column->FCheckboxRct, column->Checked(), skin->Picture(TQvTvSkinHeader::picUnChecked), checked);
                }
                if (skin->SortState() != ssNone && skin->SortColumnIndex() == i) {
                    win::RECT mark = text;
                    // The text ends where the sort mark begins, so a long caption is shortened
                    // instead of running under the mark.
                    if (skin->DrawSortMark(DrawCanvas, mark)) text.right = mark.left;
                }
                const int offsets = FAllSkinItem->IntValue(1001) + column->TextOffset() + skin->HeaderTextOffset();
                // Fixed before the alignment is applied, because the column image starts from the
                // left edge even when the text is right-aligned.
                const int leftStart = text.left + (i == 0 ? skin->HeaderLeftOffSet() : 0) + offsets;
                if (column->AlignmentHeader() == vcl::taRightJustify)
                    text.right -= offsets - 5;
                else
                    text.left = leftStart;
                // the column's image before the text, grayed for a disabled column
                vcl::TCustomImageList* images = skin->HeaderImages();
                if (images && column->ImageIndex() >= 0 && column->ImageIndex() < images->Count()) {
                    int w = images->Width(), h = images->Height();
                    GetImageListSize(images, column->ImageIndex(), w, h);
                    images->Draw(DrawCanvas, leftStart - column->TextOffset(), cell.Top + (cell.Bottom - cell.Top - h) / 2, column->ImageIndex(),
                                 column->Enabled());
                    // The text never starts before the end of the image and its gap. For
                    // left-aligned text this moves it; for right-aligned text it limits how far
                    // left it may reach.
                    text.left = std::max(int(text.left), leftStart + w + FAllSkinGroup->IntValue(1006));
                }
                bool ellipsis = false;
                DrawCellText(DrawCanvas, FDrawParams.DrawString, -1, text, column->AlignmentHeader(), false, wwmEllipsis, false, true,
                             &ellipsis);
                // Remembers whether the caption had to be shortened in this paint, so the answer
                // always belongs to the current column width.
                column->FFoundTextEllipsis = ellipsis;
                if (OnColumnDraw) {
                    FDrawParams.LabelRect.assign(1, L(text));
                    defaultDraw = true;
                    OnColumnDraw(this, nullptr, i, state, cdPostPaint, defaultDraw, cell, FDrawParams);
                }
            }
        }
        FDrawParams.DrawString.clear();
    }
    // After the loop x is the right end of the last column; the space from there to the end of the
    // strip gets the normal background if the skin asks for it.
    if (skin->Header_BgOverflow() && x < DrawRect.Right) background(bg, TListRect{x, DrawRect.Top, DrawRect.Right, DrawRect.Top + HeaderHeight()});
    defaultDraw = true;
    // The closing call for the whole header; its verdict is not used, as nothing is left to draw.
    if (OnColumnDraw) OnColumnDraw(this, nullptr, -1, {}, cdPostPaint, defaultDraw, whole, FDrawParams);
}

} // namespace qv
