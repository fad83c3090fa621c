/*
 * Keeps the header, scroll and sort settings of a tree view and draws two parts of its header, the
 * sort mark and the divider. DescribeClass publishes the settings by name, and a new value lands
 * in a setter that stores it and then tells the view as much as the change calls for: a header
 * repaint, a full repaint or an items change. Full repaints and items changes are held back while
 * the options are loading. The font, the background option and the image list's change link report
 * through handlers bound in the constructor, which also end in a header repaint.
 */
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"

#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <cstdint>

namespace qv {

// Callers list the pictures by preference, since the search stops at the first one with a width. A
// 90 by 31 picture gives 30 and 10, as the division drops the remainder. Null pictures are passed
// over, and if none has a width the option stays as it was.
void DefaultOptionMargins(TDesignRect& Option, std::initializer_list<const vcl::TPicture*> Pictures)
{
    for (const vcl::TPicture* picture : Pictures) {
        if (picture && picture->Width() > 0) {
            Option.SetValue(picture->Width() / 3, picture->Height() / 3, -1000, -1000);
            return;
        }
    }
}

// AOwner may be null; the header font then gets neither a skin nor a parent font, and the pictures
// get no view.
TQvTvSkinHeader::TQvTvSkinHeader(TQvTreeViewEx* AOwner)
    : TQvTvSkinBase(AOwner),
      FHeaderFont(new TQvFont(AOwner, AOwner ? AOwner->AllSkin() : nullptr)),
      FHeader_BgOption(new TDesignRect)
{
    for (TPicture*& picture : FPictures) picture = new TPicture(AOwner);
    if (AOwner) FHeaderFont->SetParentFont(AOwner->Font(), true);
    // Handlers are bound last so that the setup above cannot run them: HeaderFontChanged walks the
    // owner's columns, and BgOptionChanged reads the pictures, which have to exist by then.
    FHeaderFont->OnChange = rtl::Bind<&TQvTvSkinHeader::HeaderFontChanged>(this);
    FHeader_BgOption->OnChange = rtl::Bind<&TQvTvSkinHeader::BgOptionChanged>(this);
    FHeader_BgOption->OwnerOfHandler = this;
    FHeaderChangeLink.OnChange = rtl::Bind<&TQvTvSkinHeader::ImagesChanged>(this);
}

// The font, the option and the pictures belong to this object. FHeaderImages is only referred to,
// so it is not deleted here.
TQvTvSkinHeader::~TQvTvSkinHeader()
{
    // the change link leaves its list itself (a list freed first has dropped it already)
    delete FHeaderFont;
    delete FHeader_BgOption;
    for (TPicture* picture : FPictures) delete picture;
}

// Each Default repeats the initial value of its field in the class. Delphi-style streaming leaves
// out a value equal to its default, so if the two differed, a saved form could come back with
// another setting; change both together.
void TQvTvSkinHeader::DescribeClass(rtl::TClassBuilder<TQvTvSkinHeader>& c)
{
    using C = TQvTvSkinHeader;
    c.Property(u"ScrollbarInnerMode", &C::ScrollbarInnerMode, &C::SetScrollbarInnerMode).Default(true);
    c.Property(u"HeaderCheckboxes", &C::HeaderCheckboxes, &C::SetHeaderCheckboxes).Default(false);
    c.Property(u"HeaderHeight", &C::HeaderHeight, &C::SetHeaderHeight).Default(0);
    c.Property(u"VertScrollBarCross", &C::VertScrollBarCross, &C::SetVertScrollBarCross).Default(false);
    c.Property(u"HeaderFont", &C::HeaderFont, &C::SetHeaderFont);
    // The index is captured by value because the accessors can run after this function has
    // returned.
    const auto color = [&c](const char16_t* name, int index, vcl::TColor def) {
        c.Property(name, [index](C& s) { return s.ColorValue(index); }, [index](C& s, vcl::TColor v) { s.SetColorValue(index, v); })
            .TypeName(u"TColor")
            .Default(def);
    };
    color(u"GradientColorStart", 2001, 0xC0C0C0);
    color(u"GradientColorStop", 2002, vcl::clBtnFace);
    color(u"HeaderDividingColor", 2003, vcl::clWhite);
    // The names follow the order of the picture enum, as position i is bound to Picture(i). A name
    // out of place would load into another picture's slot.
    const char16_t* pictures[picCount] = {u"Header_BgHover", u"Header_BgPress", u"Header_Bg", u"Header_Checked",
                                          u"Header_UnChecked", u"HeaderDividingPic", u"SortPic_Up", u"SortPic_Down"};
    for (int i = 0; i < picCount; ++i)
        c.Property(pictures[i], [i](C& s) { return s.Picture(i); }, [i](C& s, TPicture* v) { s.SetPicture(i, v); });
    c.Property(u"Header_BgOption", &C::Header_BgOption, &C::SetHeader_BgOption);
    c.Property(u"Header_BgOverflow", &C::Header_BgOverflow, &C::SetHeader_BgOverflow).Default(true);
    c.Property(u"HeaderDividingCursor", &C::HeaderDividingCursor, &C::SetHeaderDividingCursor).TypeName(u"TCursor").Default(vcl::crHSplit);
    const auto integer = [&c](const char16_t* name, int index, int def) {
        c.Property(name, [index](C& s) { return s.IntValue(index); }, [index](C& s, int v) { s.SetIntValue(index, v); }).Default(def);
    };
    integer(u"HeaderCheckboxLeftOffset", 1000, 5);
    integer(u"HeaderLeftOffSet", 1001, 0);
    integer(u"SortImageOffset", 1002, 5);
    integer(u"SortColumnIndex", 1003, 0);
    integer(u"HeaderTextOffset", 1004, 0);
    integer(u"VirtualColumnCount", 1005, -1);
    c.Property(u"SmoothScrollTime", &C::SmoothScrollTime, &C::SetSmoothScrollTime).Default(500u);
    c.Property(u"SmoothScrollStep", &C::SmoothScrollStep, &C::SetSmoothScrollStep).Default(uint8_t(30));
    c.Property(u"SortState", &C::SortState, &C::SetSortState).Default(ssNone);
    c.Property(u"ShowHorzScrollbar", [](C& s) { return s.BoolValue(3001); }, [](C& s, bool v) { s.SetBoolValue(3001, v); }).Default(true);
    c.Property(u"ShowVertScrollbar", [](C& s) { return s.BoolValue(3002); }, [](C& s, bool v) { s.SetBoolValue(3002, v); }).Default(true);
    c.Property(u"HeaderImages", &C::HeaderImages, &C::SetHeaderImages);
    c.Property(u"HeaderAutoClickSort", &C::HeaderAutoClickSort, &C::SetHeaderAutoClickSort).Default(true);
}

// Loading sets many values in a row, so the view is not told about each one; the fields are stored
// all the same.
void TQvTvSkinHeader::ChangedUnlessLoading() const
{
    if (!Loading()) ItemsChanged();
}

// An unknown index reads as 0 and SetIntValue ignores it, so a new setting needs a case in both
// switches.
int TQvTvSkinHeader::IntValue(int Index) const
{
    switch (Index) {
    case 1000: return FHeaderCheckboxLeftOffset;
    case 1001: return FHeaderLeftOffSet;
    case 1002: return FSortImageOffset;
    case 1003: return FSortColumnIndex;
    case 1004: return FHeaderTextOffset;
    case 1005: return FVirtualColumnCount;
    default: return 0;
    }
}

void TQvTvSkinHeader::SetIntValue(int Index, int Value)
{
    if (IntValue(Index) == Value) return;
    switch (Index) {
    case 1000: FHeaderCheckboxLeftOffset = Value; break;
    case 1001: FHeaderLeftOffSet = Value; break;
    case 1002: FSortImageOffset = Value; break;
    case 1003: FSortColumnIndex = Value; break;
    case 1004: FHeaderTextOffset = Value; break;
    // The check comes before the store, so a refused count leaves the old one in place. With a
    // first column 100 wide, 20,000,000 gives 2,000,000,000 and passes, while 30,000,000 gives
    // 3,000,000,000, above 2,147,483,647, and throws. Counts below 1, such as the default -1, skip
    // the check, and so does a missing or empty column list.
    case 1005: {
        TkListColumns* columns = FOwner ? FOwner->Columns() : nullptr;
        if (Value >= 1 && columns && columns->Count() > 0) {
            // The product in 64 bits: a count whose columns would not fit in an integer (or a
            // first column of width 0) is refused.
            const int width = columns->GetItem(0)->Width();
            const int64_t total = int64_t(Value) * width;
            if (width <= 0 || total > INT32_MAX)
                throw rtl::EIntOverflow(rtl::Format(u"VirtualColumnCount[%d] * ColumnWidth[%d]", {Value, width}));
        }
        FVirtualColumnCount = Value;
        // This change concerns the columns, so their list is told, and the return skips the header
        // repaint below.
        if (!Loading() && columns) columns->Changed();
        return;
    }
    default: return;
    }
    InvalidateHeader();
}

vcl::TColor TQvTvSkinHeader::ColorValue(int Index) const
{
    switch (Index) {
    case 2001: return FGradientColorStart;
    case 2002: return FGradientColorStop;
    default: return FHeaderDividingColor;
    }
}

void TQvTvSkinHeader::SetColorValue(int Index, vcl::TColor Value)
{
    // The fallback matches ColorValue: an index other than 2001 and 2002 means the dividing
    // colour, so a new colour needs a branch in both.
    vcl::TColor& field = Index == 2001 ? FGradientColorStart : Index == 2002 ? FGradientColorStop : FHeaderDividingColor;
    if (StoreChanged(field, Value) && !Loading()) Invalidate();
}

void TQvTvSkinHeader::SetBoolValue(int Index, bool Value)
{
    bool& field = Index == 3001 ? FShowHorzScroll : FShowVertScroll;
    if (StoreChanged(field, Value)) ChangedUnlessLoading();
}

void TQvTvSkinHeader::SetScrollbarInnerMode(bool v)
{
    if (StoreChanged(FScrollbarInnerMode, v)) ChangedUnlessLoading();
}

void TQvTvSkinHeader::SetHeaderCheckboxes(bool v)
{
    if (StoreChanged(FHeaderCheckboxes, v)) InvalidateHeader();
}

void TQvTvSkinHeader::SetHeaderHeight(int v)
{
    if (!StoreChanged(FHeaderHeight, v)) return;
    // The height reaches BorderRectChanged only while VertScrollBarCross is off. That call comes
    // before the items change and, unlike it, is not held back by loading.
    if (FOwner && !FVertScrollBarCross) FOwner->BorderRectChanged(nullptr);
    ChangedUnlessLoading();
}

void TQvTvSkinHeader::SetVertScrollBarCross(bool v)
{
    if (!StoreChanged(FVertScrollBarCross, v)) return;
    // Needed in both directions of the switch, because SetHeaderHeight skips this call while the
    // option is on.
    if (FOwner) FOwner->BorderRectChanged(nullptr);
    if (!Loading()) Invalidate();
}

void TQvTvSkinHeader::SetHeader_BgOverflow(bool v)
{
    if (StoreChanged(FHeader_BgOverflow, v)) InvalidateHeader();
}

void TQvTvSkinHeader::SetSortState(TListSortState v)
{
    if (StoreChanged(FSortState, v)) InvalidateHeader();
}

void TQvTvSkinHeader::SetHeaderImages(vcl::TCustomImageList* v)
{
    if (v == FHeaderImages) return;
    MoveImageList(FHeaderImages, FHeaderChangeLink, v);
    InvalidateHeader();
}

void TQvTvSkinHeader::ForgetComponent(rtl::TComponent* AComponent) { ForgetImageList(FHeaderImages, FHeaderChangeLink, AComponent); }

// The columns take the new font before the repaint, so that the header is not drawn with their old
// one.
void TQvTvSkinHeader::HeaderFontChanged(rtl::TObject*)
{
    if (FOwner && FOwner->Columns())
        for (int i = 0; i < FOwner->Columns()->Count(); ++i) FOwner->Columns()->GetItem(i)->TakeHeaderFont();
    InvalidateHeader();
}

void TQvTvSkinHeader::BgOptionChanged(rtl::TObject*)
{
    // When ChangeEmpty answers true, the margins come from the normal background, else the hover
    // one, else the pressed one. With no normal picture and a 60 by 24 hover picture they start as
    // 20 and 8.
    if (FHeader_BgOption->ChangeEmpty())
        DefaultOptionMargins(*FHeader_BgOption, {Picture(picBg), Picture(picBgHover), Picture(picBgPress)});
    InvalidateHeader();
}

namespace {
void DrawScrollArrow(vcl::TCanvas* Canvas, win::RECT r, bool Up, unsigned Extra)
{
    win::DrawFrameControl(Canvas->Handle(), &r, win::DFC_SCROLL, (Up ? win::DFCS_SCROLLUP : win::DFCS_SCROLLDOWN) | Extra);
}
} // namespace

// The mark is centred vertically and ends FSortImageOffset short of the right edge. In a cell 100
// wide and 30 high, with offset 5 and no picture, the 16 by 16 arrow spans 79 to 95 across and
// starts at 7 down; Rect.left becomes 79 and Rect.right stays 100.
bool TQvTvSkinHeader::DrawSortMark(vcl::TCanvas* Canvas, win::RECT& Rect)
{
    if (FSortState == ssNone) return false;
    TPicture* picture = Picture(FSortState == ssAsc ? picSortUp : picSortDown);
    // A picture whose graphic is missing or empty counts as none, and the system scroll arrow is
    // drawn instead.
    const bool has = picture->Graphic() && !picture->Graphic()->Empty();
    const int w = has ? picture->Width() : 16, h = has ? picture->Height() : 16;
    const int right = Rect.right - FSortImageOffset;
    const int left = right - w;
    const int top = Rect.top + (Rect.bottom - Rect.top - h) / 2;
    Rect.left = left;
    if (has)
        Canvas->Draw(left, top, picture->Graphic());
    else
        DrawScrollArrow(Canvas, win::RECT{left, top, left + w, top + h}, FSortState == ssAsc, win::DFCS_FLAT);
    return true;
}

void TQvTvSkinHeader::DrawHeaderDivider(vcl::TCanvas* Canvas, const win::RECT& Rect)
{
    TPicture* divider = Picture(picDividing);
    const int w = divider->Width();
    if (divider->Graphic() && w > 0) {
        // Only a divider exactly one pixel shorter than the normal background keeps that pixel
        // free when stretched. With a background of 30, a divider of 29 and a cell of 40, d is 1
        // and the divider fills 39 rows; any other difference fills the whole cell.
        int d = Picture(picBg)->Height() - divider->Height();
        if (d != 1) d = 0;
        const int spare = (Rect.bottom - Rect.top) - divider->Height();
        // A divider that fits the cell, or is one pixel short, keeps its own height, which avoids
        // blurring it by a tiny stretch.
        if (spare == 0 || spare == 1)
            Canvas->Draw(Rect.right - w, Rect.top, divider->Graphic());
        else
            Canvas->StretchDraw(win::RECT{Rect.right - w, Rect.top, Rect.right, Rect.bottom - d}, divider->Graphic());
        return;
    }
    // Without a picture a plain line stands in, and clNone turns that off as well.
    if (FHeaderDividingColor == vcl::clNone) return;
    Canvas->Pen()->SetColor(FHeaderDividingColor);
    // Rect.right lies outside the cell, so its last column is right - 1. LineTo leaves out its end
    // point, so the line stops at the cell's last row.
    Canvas->MoveTo(Rect.right - 1, Rect.top);
    Canvas->LineTo(Rect.right - 1, Rect.bottom);
}

} // namespace qv
