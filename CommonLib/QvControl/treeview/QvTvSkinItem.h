#pragma once
// The list/tree view's row and cell options: heights and offsets, colours, the row and cell
// pictures, the text and label fonts, and the row template control.

#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/QvTvPicture.h"
#include "CommonLib/QvControl/treeview/QvTvSkinBase.h"
#include "platform/vcl/controls/Controls.h"

#include <array>

namespace qv {

class TPointerHash;

class TQvTvSkinItem : public TQvTvSkinBase {
    RTL_CLASS(TQvTvSkinItem, TQvTvSkinBase)
public:
    explicit TQvTvSkinItem(TQvTreeViewEx* AOwner);
    ~TQvTvSkinItem() override;
    static void DescribeClass(rtl::TClassBuilder<TQvTvSkinItem>& c);

    // Pictures by index (3..15, 19; others answer nil).
    enum {
        picBgSelect = 3, picBgNormal, picBgHover, picButtonNormal, picButtonHover, picButtonDown, picStarLight, picStarGray,
        picStarHalf, picProgress, picCheckBox, picUnCheckBox, picBgNormal2, picButtonDisable = 19, picSlots = 20
    };
    TPicture* Picture(int Index) const { return Index >= 0 && Index < picSlots ? FPictures[size_t(Index)] : nullptr; }
    void SetPicture(int Index, TPicture* Value);
    // 1000 EditHeight, 1001 TextOffset, 1002 ItemLeftOffset, 1003 ItemCheckBoxLeftOffset, 1004
    // StarMaxCount, 1005 ItemHeight (the engine's), 1006 ItemDrawStep, 1007 LabelLineHeight, 1008
    // ButtonTextOffsetY, 1009 ItemIconTextSpace.
    int IntValue(int Index) const;
    void SetIntValue(int Index, int Value);
    // 2000 ItemGridColor, 2002 ProgressStartColor, 2003 ProgressCenterColor, 2004 ProgressEndColor,
    // 2005 LabelHoverColor, 2006 EditBorderColor, 2007 ProgressBorderColor, 2008
    // ItemDrawStepColor, 2009 ItemHoverColor, 2010 ItemSelectColor.
    vcl::TColor ColorValue(int Index) const;
    void SetColorValue(int Index, vcl::TColor Value);

    TQvFont* TextFont() const { return FTextFont; }
    void SetTextFont(TQvFont* v) { FTextFont->Assign(v); }
    TQvFont* LabelFont() const { return FLabelFont; }
    void SetLabelFont(TQvFont* v);
    bool LabelFontParent() const { return false; }
    void SetLabelFontParent(bool v);
    bool IconCommentWordBreak() const { return FIconCommentWordBreak; }
    void SetIconCommentWordBreak(bool v);
    const rtl::String& StarCaption() const { return FStarCaption; }
    void SetStarCaption(const rtl::String& v) { FStarCaption = v; }
    vcl::TControl* ItemControl() const { return FItemControl; }
    void SetItemControl(vcl::TControl* v);
    int ButtonSplitRight() const { return FButtonSplitRight; }
    void SetButtonSplitRight(int v) { FButtonSplitRight = v; }
    bool ButtonDownTextOffset() const { return FButtonDownTextOffset; }
    void SetButtonDownTextOffset(bool v) { FButtonDownTextOffset = v; }
    vcl::TCursor ButtonCursor() const { return FButtonCursor; }
    void SetButtonCursor(vcl::TCursor v) { FButtonCursor = v; }
    TDesignRect* ItemPic_BgOption() const { return FItemPic_BgOption; }
    void SetItemPic_BgOption(TDesignRect* v) { FItemPic_BgOption->Assign(v); }
    bool ItemBgOverColumn() const { return FItemBgOverColumn; }
    void SetItemBgOverColumn(bool v) { FItemBgOverColumn = v; }
    vcl::TColor ButtonDisableColor() const { return FButtonDisableColor; }
    void SetButtonDisableColor(vcl::TColor v) { FButtonDisableColor = v; }
    bool ItemPic_BgFillBlank() const { return FItemPic_BgFillBlank; }
    void SetItemPic_BgFillBlank(bool v);
    bool ItemPic_BgCrossMode() const { return FItemPic_BgCrossMode; }
    void SetItemPic_BgCrossMode(bool v);
    bool LabelHoverUnderline() const { return FLabelHoverUnderline; }
    void SetLabelHoverUnderline(bool v) { FLabelHoverUnderline = v; }
    TPointerHash* LinkedControl() const { return FLinkedControl; }

    // The engine's free notification on a control the options no longer name is removed (kept
    // while a column or the row template still names it); a control that was receiving the
    // row's mouse messages gets its mouse capture style back.
    void ReleaseControl(vcl::TControl* Control);
    void ForgetComponent(rtl::TComponent* AComponent);

private:
    void TextFontChanged(rtl::TObject*);
    void LabelFontChanged(rtl::TObject*) { Refresh(); }
    void BgOptionChanged(rtl::TObject*);

    TDesignRect* FItemPic_BgOption;
    std::array<int, 10> FInts{20, 10, 0, 10, 5, 0, 0, 8, 0, 5};
    std::array<vcl::TColor, 11> FColors{vcl::clNone, vcl::clNone, 0xFFFFFF, 0x008000, 0xFFFFFF, 0xFF0000,
                                        0xF0CAA6, 0xA0FFA0, vcl::clBackground, 0xFFFF96, 0xDAB5FF};
    std::array<TPicture*, picSlots> FPictures{};
    bool FIconCommentWordBreak = false;
    TQvFont* FTextFont;
    TQvFont* FLabelFont;
    bool FItemPic_BgFillBlank = true;
    bool FItemPic_BgCrossMode = false;
    rtl::String FStarCaption;
    vcl::TColor FButtonDisableColor = vcl::clGrayText;
    bool FButtonDownTextOffset = true;
    bool FLabelHoverUnderline = false;
    int FButtonSplitRight = 0;
    vcl::TCursor FButtonCursor = vcl::crHandPoint;
    vcl::TControl* FItemControl = nullptr;
    TPointerHash* FLinkedControl;
    bool FItemBgOverColumn = true;
};

} // namespace qv
