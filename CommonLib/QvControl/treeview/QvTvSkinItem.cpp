/*
 * Keeps the row and cell settings of a tree view: sizes, colours, pictures, two linked fonts and a
 * template control. Indexed setters map a number to an array slot, store the value and usually
 * refresh the view; the item height alone is passed on to the view itself. The label font follows
 * the text font until it is given a font of its own. The template control is recorded both in a
 * field and in a hash, and the two must change together, because ReleaseControl consults the hash
 * to decide whether the control is still in use.
 */
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"

#include "CommonLib/QvControl/lists/TBaseHash.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListColumn.h"

namespace qv {

namespace {
// Slots 0 to 2 and 16 to 18 are not listed and stay null, so Picture answers null for them and
// SetPicture does nothing.
constexpr int pictureIndices[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19};
}

TQvTvSkinItem::TQvTvSkinItem(TQvTreeViewEx* AOwner)
    : TQvTvSkinBase(AOwner),
      FItemPic_BgOption(new TDesignRect),
      FTextFont(new TQvFont(AOwner, AOwner ? AOwner->AllSkin() : nullptr)),
      FLabelFont(new TQvFont(AOwner, AOwner ? AOwner->AllSkin() : nullptr)),
      FLinkedControl(new TPointerHash(256))
{
    // The progress picture alone has no view: its changes repaint nothing.
    for (int i : pictureIndices) FPictures[size_t(i)] = new TPicture(i == picProgress ? nullptr : AOwner);
    if (AOwner) FTextFont->SetParentFont(AOwner->Font(), true);
    // The fonts form a chain, from the view's font to the text font to the label font. The change
    // handlers are bound only afterwards, so building the chain does not refresh the view.
    FLabelFont->SetParentFont(FTextFont, true);
    FTextFont->OnChange = rtl::Bind<&TQvTvSkinItem::TextFontChanged>(this);
    FLabelFont->OnChange = rtl::Bind<&TQvTvSkinItem::LabelFontChanged>(this);
    FItemPic_BgOption->OnChange = rtl::Bind<&TQvTvSkinItem::BgOptionChanged>(this);
    FItemPic_BgOption->OwnerOfHandler = this;
}

TQvTvSkinItem::~TQvTvSkinItem()
{
    // The label font goes first because the text font may still be its parent.
    delete FLabelFont;
    delete FTextFont;
    delete FItemPic_BgOption;
    for (TPicture* picture : FPictures) delete picture;
    delete FLinkedControl;
}

void TQvTvSkinItem::DescribeClass(rtl::TClassBuilder<TQvTvSkinItem>& c)
{
    using C = TQvTvSkinItem;
    c.Property(u"IconCommentWordBreak", &C::IconCommentWordBreak, &C::SetIconCommentWordBreak).Default(false);
    // As with the other indexed lambdas here, the index is captured by value, since the accessors
    // can run after this function has returned.
    const auto integer = [&c](const char16_t* name, int index, int def, bool stored = true) {
        c.Property(name, [index](C& s) { return s.IntValue(index); }, [index](C& s, int v) { s.SetIntValue(index, v); })
            .Default(def)
            .Stored(stored);
    };
    integer(u"EditHeight", 1000, 20);
    integer(u"TextOffset", 1001, 10);
    integer(u"ItemLeftOffset", 1002, 0);
    integer(u"ItemCheckBoxLeftOffset", 1003, 10);
    integer(u"StarMaxCount", 1004, 5);
    // The value lives in the view; 26 is also what IntValue answers when there is no view.
    integer(u"ItemHeight", 1005, 26);
    integer(u"ItemDrawStep", 1006, 0);
    integer(u"LabelLineHeight", 1007, 8);
    integer(u"ButtonTextOffsetY", 1008, 0);
    integer(u"ItemIconTextSpace", 1009, 5);
    c.Property(u"StarCaption", &C::StarCaption, &C::SetStarCaption);
    c.Property(u"TextFont", &C::TextFont, &C::SetTextFont);
    c.Property(u"LabelFont", &C::LabelFont, &C::SetLabelFont);
    c.Property(u"LabelFontParent", &C::LabelFontParent, &C::SetLabelFontParent).Default(true).Stored(false);
    const auto color = [&c](const char16_t* name, int index, vcl::TColor def) {
        c.Property(name, [index](C& s) { return s.ColorValue(index); }, [index](C& s, vcl::TColor v) { s.SetColorValue(index, v); })
            .TypeName(u"TColor")
            .Default(def);
    };
    // Index 2001 has a slot in FColors but no published name, so the numbering goes on at 2002.
    color(u"ItemGridColor", 2000, vcl::clNone);
    color(u"ProgressStartColor", 2002, 0xFFFFFF);
    color(u"ProgressCenterColor", 2003, 0x008000);
    color(u"ProgressEndColor", 2004, 0xFFFFFF);
    color(u"LabelHoverColor", 2005, 0xFF0000);
    color(u"EditBorderColor", 2006, 0xF0CAA6);
    color(u"ProgressBorderColor", 2007, 0xA0FFA0);
    color(u"ItemDrawStepColor", 2008, vcl::clBackground);
    color(u"ItemHoverColor", 2009, 0xFFFF96);
    color(u"ItemSelectColor", 2010, 0xDAB5FF);
    // The numbers must match the picture enum and be listed in pictureIndices, or the property
    // would reach a null slot.
    const std::pair<const char16_t*, int> pictures[] = {
        {u"ItemPic_BgSelect", 3}, {u"ItemPic_BgNormal", 4}, {u"ItemPic_BgHover", 5}, {u"ButtonNormalImage", 6},
        {u"ButtonHoverImage", 7}, {u"ButtonDownImage", 8}, {u"StarLight", 9}, {u"StarGray", 10},
        {u"StarHalf", 11}, {u"ProgressImage", 12}, {u"ItemPic_CheckBox", 13}, {u"ItemPic_UnCheckBox", 14},
        {u"ItemPic_BgNormal2", 15}, {u"ButtonDisableImage", 19}};
    for (const auto& entry : pictures) {
        const char16_t* name = entry.first;
        const int i = entry.second; // (a structured binding cannot be captured by every compiler)
        c.Property(name, [i](C& s) { return s.Picture(i); }, [i](C& s, TPicture* v) { s.SetPicture(i, v); });
    }
    c.Property(u"ItemControl", &C::ItemControl, &C::SetItemControl);
    c.Property(u"ButtonSplitRight", &C::ButtonSplitRight, &C::SetButtonSplitRight).Default(0);
    c.Property(u"ButtonDownTextOffset", &C::ButtonDownTextOffset, &C::SetButtonDownTextOffset).Default(true);
    c.Property(u"ButtonCursor", &C::ButtonCursor, &C::SetButtonCursor).TypeName(u"TCursor").Default(vcl::crHandPoint);
    c.Property(u"ItemPic_BgOption", &C::ItemPic_BgOption, &C::SetItemPic_BgOption);
    c.Property(u"ItemBgOverColumn", &C::ItemBgOverColumn, &C::SetItemBgOverColumn).Default(true);
    c.Property(u"ButtonDisableColor", &C::ButtonDisableColor, &C::SetButtonDisableColor).TypeName(u"TColor").Default(vcl::clGrayText);
    c.Property(u"ItemPic_BgFillBlank", &C::ItemPic_BgFillBlank, &C::SetItemPic_BgFillBlank).Default(true);
    c.Property(u"ItemPic_BgCrossMode", &C::ItemPic_BgCrossMode, &C::SetItemPic_BgCrossMode).Default(false);
    c.Property(u"LabelHoverUnderline", &C::LabelHoverUnderline, &C::SetLabelHoverUnderline).Default(false);
}

void TQvTvSkinItem::SetPicture(int Index, TPicture* Value)
{
    if (TPicture* picture = Picture(Index)) picture->Assign(Value);
}

int TQvTvSkinItem::IntValue(int Index) const
{
    // Answered by the view, so the sixth entry of FInts is only a placeholder that keeps Index -
    // 1000 valid for the others.
    if (Index == 1005) return FOwner ? FOwner->ItemHeight() : 26;
    if (Index < 1000 || Index > 1009) return 0;
    return FInts[size_t(Index - 1000)];
}

void TQvTvSkinItem::SetIntValue(int Index, int Value)
{
    if (Index == 1005) {
        if (FOwner) FOwner->SetItemHeight(Value);
        return;
    }
    if (Index < 1000 || Index > 1009) return;
    // Only the low 16 bits are kept: 65541 is stored as 5, and -1 as 65535.
    if (Index == 1004) Value = int(uint16_t(Value)); // a 16-bit count
    int& field = FInts[size_t(Index - 1000)];
    // Only ItemIconTextSpace skips an unchanged value; the other indexes refresh even when the
    // same number is set again.
    if (Index == 1009 && field == Value) return;
    field = Value;
    Refresh();
}

vcl::TColor TQvTvSkinItem::ColorValue(int Index) const
{
    if (Index < 2000 || Index > 2010) return vcl::clNone;
    return FColors[size_t(Index - 2000)];
}

void TQvTvSkinItem::SetColorValue(int Index, vcl::TColor Value)
{
    if (Index < 2000 || Index > 2010) return;
    // For the hover and select colours clDefault is replaced before the store, so ColorValue gives
    // back a real colour. These two numbers repeat the defaults in DescribeClass and in FColors.
    if (Value == vcl::clDefault && Index == 2009) Value = 0xFFFF96;
    if (Value == vcl::clDefault && Index == 2010) Value = 0xDAB5FF;
    vcl::TColor& field = FColors[size_t(Index - 2000)];
    if (Index == 2000 && field == Value) return;
    field = Value;
    // LabelHoverColor is stored without a refresh and takes effect when a label is next drawn with
    // it.
    if (Index != 2005) Refresh();
}

void TQvTvSkinItem::SetLabelFont(TQvFont* v)
{
    FLabelFont->Assign(v);
    // A label font set in code is cut off from the text font, so later text font changes leave it
    // alone. During loading the link is kept.
    if (!Loading()) FLabelFont->SetParentFont(nullptr, false);
}

void TQvTvSkinItem::SetLabelFontParent(bool v)
{
    // False is ignored; the way to detach the label font is to assign one through SetLabelFont.
    if (!v) return;
    FLabelFont->SetParentFont(FTextFont, true);
    Refresh();
}

void TQvTvSkinItem::SetIconCommentWordBreak(bool v)
{
    if (StoreChanged(FIconCommentWordBreak, v)) Refresh();
}

void TQvTvSkinItem::SetItemPic_BgFillBlank(bool v)
{
    if (StoreChanged(FItemPic_BgFillBlank, v) && !Loading()) Invalidate();
}

void TQvTvSkinItem::SetItemPic_BgCrossMode(bool v)
{
    if (StoreChanged(FItemPic_BgCrossMode, v)) Refresh();
}

void TQvTvSkinItem::SetItemControl(vcl::TControl* v)
{
    // The view cannot be its own row template. Null is accepted and just drops the present
    // control.
    if (v == FItemControl || (FOwner && v == FOwner)) return;
    if (vcl::TControl* old = FItemControl) {
        // The field and the hash entry must go before ReleaseControl runs. If the entry were still
        // there, ReleaseControl would take the control as in use and leave the free notification
        // in place.
        FItemControl = nullptr;
        FLinkedControl->Remove(old);
        ReleaseControl(old);
    }
    FItemControl = v;
    if (v) {
        // Key and value are the same pointer, so a lookup that succeeds gives a non-null answer
        // and can serve as a yes or no test.
        FLinkedControl->Add(v, v);
        if (FOwner) FOwner->FreeNotification(v);
    }
    Refresh();
}

void TQvTvSkinItem::ReleaseControl(vcl::TControl* Control)
{
    if (!Control || !FOwner) return;
    if (FLinkedControl->Find(Control)) return;
    // A column may use the same control. If the template changes from A to B while a column still
    // names A, this return keeps the notification on A, which that column needs.
    if (TkListColumns* columns = FOwner->Columns(); columns && columns->Control2Column()->Find(Control)) return;
    FOwner->RemoveFreeNotification(Control);
    // Reached only once nothing names the control. The style is read, changed and set back as a
    // whole, and the view's pointer is cleared so that it no longer refers to a released control.
    if (FOwner->FGetSubItemIndex_ItemControl_MouseMsg == Control) {
        vcl::TControlStyle style = Control->ControlStyle();
        style.Include(vcl::csCaptureMouse);
        Control->SetControlStyle(style);
        FOwner->FGetSubItemIndex_ItemControl_MouseMsg = nullptr;
    }
}

// The control is going away, so it is only dropped from the field and the hash; ReleaseControl,
// which could still touch its style, is not called.
void TQvTvSkinItem::ForgetComponent(rtl::TComponent* AComponent)
{
    if (AComponent != FItemControl) return;
    FLinkedControl->Remove(FItemControl);
    FItemControl = nullptr;
}

void TQvTvSkinItem::TextFontChanged(rtl::TObject*)
{
    if (FOwner && FOwner->Columns())
        for (int i = 0; i < FOwner->Columns()->Count(); ++i) FOwner->Columns()->GetItem(i)->TakeTextFont();
    // The label handler is off while the label font follows its parent, so that it does not cause
    // a refresh of its own; the single Refresh at the end covers columns and labels. It has to be
    // bound again, or later label font changes would go unnoticed.
    FLabelFont->OnChange = nullptr;
    FLabelFont->DoParentFontChange();
    FLabelFont->OnChange = rtl::Bind<&TQvTvSkinItem::LabelFontChanged>(this);
    Refresh();
}

void TQvTvSkinItem::BgOptionChanged(rtl::TObject*)
{
    // The normal background is preferred, then the selected one, then the hover one. A normal
    // picture of 48 by 27 gives margins of 16 and 9.
    if (FItemPic_BgOption->ChangeEmpty())
        DefaultOptionMargins(*FItemPic_BgOption, {Picture(picBgNormal), Picture(picBgSelect), Picture(picBgHover)});
    Refresh();
}

} // namespace qv
