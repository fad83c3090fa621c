#pragma once
// The list/tree view's group-row options: heights, offsets, the line under the group caption,
// the expand buttons and backgrounds, pinning at the edges, the group font.

#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/QvTvPicture.h"
#include "CommonLib/QvControl/treeview/QvTvSkinBase.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <array>

namespace qv {

class TQvTvSkinGroup : public TQvTvSkinBase {
    RTL_CLASS(TQvTvSkinGroup, TQvTvSkinBase)
public:
    explicit TQvTvSkinGroup(TQvTreeViewEx* AOwner);
    ~TQvTvSkinGroup() override;
    static void DescribeClass(rtl::TClassBuilder<TQvTvSkinGroup>& c);

    // 0 GroupUpBtn, 3 GroupDownBtn, 6 GroupPic_Bg, 7 GroupPic_BgHover, 8 GroupPic_BgSelect.
    enum { picUpBtn = 0, picDownBtn = 3, picBg = 6, picBgHover = 7, picBgSelect = 8, picSlots = 9 };
    TPicture* Picture(int Index) const { return Index >= 0 && Index < picSlots ? FPictures[size_t(Index)] : nullptr; }
    void SetPicture(int Index, TPicture* Value);
    // A button picture is stored unless it holds the generated default.
    bool PictureStored(int Index) const;
    // 1000 GroupLeftOffSet, 1001 GroupCheckboxLeftOffset, 1002 GroupLineHeight, 1003
    // GroupLineRightPer (0..100), 1004 GroupTextYOffSet, 1005 GroupBtnSpaceOffset, 1006
    // GroupIconTextSpace, 1007 GroupBtnOffset.
    int IntValue(int Index) const;
    void SetIntValue(int Index, int Value);
    // 2000 GroupLineStartColor, 2001 GroupLineEndColor.
    vcl::TColor ColorValue(int Index) const { return Index == 2000 ? FGroupLineStartColor : FGroupLineEndColor; }
    void SetColorValue(int Index, vcl::TColor Value);
    // 2000 AlwaysShowTopGroup, 2001 AlwaysShowBottomGroup.
    bool AlwaysShow(int Index) const { return Index == 2000 ? FAlwaysShowTopGroup : FAlwaysShowBottomGroup; }
    void SetAlwaysShow(int Index, bool Value);
    bool AlwaysShowTopGroup() const { return FAlwaysShowTopGroup; }
    bool AlwaysShowBottomGroup() const { return FAlwaysShowBottomGroup; }
    // The fields alone, without a repaint (what the host sets at its construction).
    bool FAlwaysShowBottomGroup = false, FAlwaysShowTopGroup = false;

    vcl::TCustomImageList* HeaderImages() const { return FHeaderImages; }
    void SetHeaderImages(vcl::TCustomImageList* v);
    bool GroupClickExpand() const { return FGroupClickExpand; }
    void SetGroupClickExpand(bool v) { FGroupClickExpand = v; }
    bool GroupDblClickExpand() const { return FGroupDblClickExpand; }
    void SetGroupDblClickExpand(bool v) { FGroupDblClickExpand = v; }
    bool GroupCanExpand() const { return FGroupCanExpand; }
    void SetGroupCanExpand(bool v) { FGroupCanExpand = v; }
    int GroupHeight() const { return FGroupHeight; }
    void SetGroupHeight(int v);
    // The height group rows take: GroupHeight, else the group background's, else ItemHeight.
    int EffectiveGroupHeight(int Value) const;
    bool GroupLineColorVertical() const { return FGroupLineColorVertical; }
    void SetGroupLineColorVertical(bool v);
    TDesignRect* GroupPic_BgOption() const { return FGroupPic_BgOption; }
    void SetGroupPic_BgOption(TDesignRect* v) { FGroupPic_BgOption->Assign(v); }
    TQvFont* GroupFont() const { return FGroupFont; }
    void SetGroupFont(TQvFont* v) { FGroupFont->Assign(v); }
    void ForgetComponent(rtl::TComponent* AComponent);

private:
    void GroupFontChanged(rtl::TObject*);
    void ImagesChanged(rtl::TObject*);
    void BgOptionChanged(rtl::TObject*);

    TQvFont* FGroupFont;
    bool FGroupCanExpand = true;
    std::array<int, 8> FInts{0, 5, 0, 100, 0, 15, 5, 0};
    vcl::TColor FGroupLineStartColor = 0x181818;
    vcl::TColor FGroupLineEndColor = 0xA0A0A0;
    bool FGroupLineColorVertical = true;
    std::array<TPicture*, picSlots> FPictures{};
    TDesignRect* FGroupPic_BgOption;
    bool FGroupClickExpand = true;
    vcl::TCustomImageList* FHeaderImages = nullptr;
    vcl::TChangeLink FHeaderChangeLink;
    int FGroupHeight = 0;
    bool FGroupDblClickExpand = false;
};


} // namespace qv
