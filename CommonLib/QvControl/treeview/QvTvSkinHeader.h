/*
 * Declares the options object through which a tree view reads its header, scroll and sort
 * settings. Related values share accessors that take an index, so that one setter can serve
 * several published properties, while the view's own code can use the named getters on the same
 * fields. Some setters only store, and others also notify the view. Pictures, font and background
 * option are created once and then assigned into, whereas the image list belongs to someone else.
 */
#pragma once
// The list/tree view's header, scroll and sort options, and the sort mark and the header divider.

#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/QvTvPicture.h"
#include "CommonLib/QvControl/treeview/QvTvSkinBase.h"
#include "CommonLib/QvControl/treeview/TreeViewTypes.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <array>

namespace qv {

// The object is tied to one view for life through its base class, and that view may be null.
// Pointers handed out by the getters stay owned here and must not be deleted by the caller.
class TQvTvSkinHeader : public TQvTvSkinBase {
    RTL_CLASS(TQvTvSkinHeader, TQvTvSkinBase)
public:
    explicit TQvTvSkinHeader(TQvTreeViewEx* AOwner);
    ~TQvTvSkinHeader() override;
    static void DescribeClass(rtl::TClassBuilder<TQvTvSkinHeader>& c);

    // Pictures by index: 0 Header_BgHover, 1 Header_BgPress, 2 Header_Bg, 3 Header_Checked,
    // 4 Header_UnChecked, 5 HeaderDividingPic, 6 SortPic_Up, 7 SortPic_Down.
    enum { picBgHover, picBgPress, picBg, picChecked, picUnChecked, picDividing, picSortUp, picSortDown, picCount };
    // There is no range check: Index must lie from 0 to picCount - 1, that is 0 to 7. The
    // constructor fills each slot, so the answer is not null.
    TPicture* Picture(int Index) const { return FPictures[size_t(Index)]; }
    // Assigns into the picture already in the slot, so the caller keeps its own object and
    // pointers from Picture stay valid.
    void SetPicture(int Index, TPicture* Value) { FPictures[size_t(Index)]->Assign(Value); }
    // 1000 HeaderCheckboxLeftOffset, 1001 HeaderLeftOffSet, 1002 SortImageOffset, 1003
    // SortColumnIndex, 1004 HeaderTextOffset, 1005 VirtualColumnCount.
    int IntValue(int Index) const;
    // Throws EIntOverflow for a VirtualColumnCount too large for the width of the first column;
    // the other settings take any value.
    void SetIntValue(int Index, int Value);
    // 2001 GradientColorStart, 2002 GradientColorStop, 2003 HeaderDividingColor.
    vcl::TColor ColorValue(int Index) const;
    void SetColorValue(int Index, vcl::TColor Value);
    // 3001 ShowHorzScrollbar, 3002 ShowVertScrollbar.
    bool BoolValue(int Index) const { return Index == 3001 ? FShowHorzScroll : FShowVertScroll; }
    void SetBoolValue(int Index, bool Value);

    bool ScrollbarInnerMode() const { return FScrollbarInnerMode; }
    void SetScrollbarInnerMode(bool v);
    bool HeaderCheckboxes() const { return FHeaderCheckboxes; }
    void SetHeaderCheckboxes(bool v);
    int HeaderHeight() const { return FHeaderHeight; }
    void SetHeaderHeight(int v);
    bool VertScrollBarCross() const { return FVertScrollBarCross; }
    void SetVertScrollBarCross(bool v);
    TQvFont* HeaderFont() const { return FHeaderFont; }
    // Goes through Assign rather than replacing the pointer, so the change handler and the parent
    // font set up in the constructor stay with the same object.
    void SetHeaderFont(TQvFont* v) { FHeaderFont->Assign(v); }
    TDesignRect* Header_BgOption() const { return FHeader_BgOption; }
    void SetHeader_BgOption(TDesignRect* v) { FHeader_BgOption->Assign(v); }
    bool Header_BgOverflow() const { return FHeader_BgOverflow; }
    void SetHeader_BgOverflow(bool v);
    vcl::TCursor HeaderDividingCursor() const { return FHeaderDividingCursor; }
    // Stored without a repaint, as a cursor changes nothing that is drawn.
    void SetHeaderDividingCursor(vcl::TCursor v) { FHeaderDividingCursor = v; }
    uint32_t SmoothScrollTime() const { return FSmoothScrollTime; }
    void SetSmoothScrollTime(uint32_t v) { FSmoothScrollTime = v; }
    uint8_t SmoothScrollStep() const { return FSmoothScrollStep; }
    void SetSmoothScrollStep(uint8_t v) { FSmoothScrollStep = v; }
    TListSortState SortState() const { return FSortState; }
    // Changes the mark that DrawSortMark draws and repaints the header; nothing is sorted here.
    void SetSortState(TListSortState v);
    vcl::TCustomImageList* HeaderImages() const { return FHeaderImages; }
    void SetHeaderImages(vcl::TCustomImageList* v);
    bool HeaderAutoClickSort() const { return FHeaderAutoClickSort; }
    void SetHeaderAutoClickSort(bool v) { FHeaderAutoClickSort = v; }
    // The getters from here on read the fields that IntValue and ColorValue serve by index, so
    // both routes give the same value.
    int SortColumnIndex() const { return FSortColumnIndex; }
    int SortImageOffset() const { return FSortImageOffset; }
    int HeaderLeftOffSet() const { return FHeaderLeftOffSet; }
    int HeaderCheckboxLeftOffset() const { return FHeaderCheckboxLeftOffset; }
    int HeaderTextOffset() const { return FHeaderTextOffset; }
    int VirtualColumnCount() const { return FVirtualColumnCount; }
    vcl::TColor HeaderDividingColor() const { return FHeaderDividingColor; }

    // The sort mark, right-aligned in Rect (Rect.Left becomes its left edge); False for ssNone.
    bool DrawSortMark(vcl::TCanvas* Canvas, win::RECT& Rect);
    // The divider at the right edge of a header cell.
    void DrawHeaderDivider(vcl::TCanvas* Canvas, const win::RECT& Rect);
    // The engine forgets an image list that goes away.
    void ForgetComponent(rtl::TComponent* AComponent);

private:
    void HeaderFontChanged(rtl::TObject*);
    void BgOptionChanged(rtl::TObject*);
    // Runs when the linked image list reports a change, so header icons are redrawn without the
    // list being set again.
    void ImagesChanged(rtl::TObject*) { InvalidateHeader(); }
    void ChangedUnlessLoading() const;

    // Owned, and created before the constructor body runs, as is FHeader_BgOption.
    TQvFont* FHeaderFont;
    bool FVertScrollBarCross = false;
    int FHeaderLeftOffSet = 0;
    // The setter stores the value as given, without a lower or upper limit.
    int FHeaderHeight = 0;
    int FHeaderCheckboxLeftOffset = 5;
    vcl::TColor FHeaderDividingColor = vcl::clWhite;
    vcl::TColor FGradientColorStart = 0xC0C0C0;
    vcl::TColor FGradientColorStop = vcl::clBtnFace;
    // Owned; the slots are null only until the constructor fills them.
    std::array<TPicture*, picCount> FPictures{};
    uint8_t FSmoothScrollStep = 30;
    uint32_t FSmoothScrollTime = 500;
    bool FScrollbarInnerMode = true;
    int FSortColumnIndex = 0;
    int FSortImageOffset = 5;
    TListSortState FSortState = ssNone;
    TDesignRect* FHeader_BgOption;
    bool FHeader_BgOverflow = true;
    bool FHeaderCheckboxes = false;
    vcl::TCursor FHeaderDividingCursor = vcl::crHSplit;
    bool FShowVertScroll = true, FShowHorzScroll = true;
    // Not owned. ForgetComponent has to hear of the list's end, or this pointer would be left
    // dangling.
    vcl::TCustomImageList* FHeaderImages = nullptr;
    // Belongs with FHeaderImages: the two are handed over together whenever the list is changed or
    // forgotten.
    vcl::TChangeLink FHeaderChangeLink;
    int FHeaderTextOffset = 0;
    // The initial -1 is below 1, so it passes SetIntValue without the width check.
    int FVirtualColumnCount = -1;
    bool FHeaderAutoClickSort = true;
};

// Default nine-slice margins of a background option whose Empty was just cleared: a third of the
// first of the pictures that has a width (right = left, bottom = top).
void DefaultOptionMargins(TDesignRect& Option, std::initializer_list<const vcl::TPicture*> Pictures);

} // namespace qv
