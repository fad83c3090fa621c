/*
 * Holds the look and behaviour of group rows: colours, offsets, pictures, font and header images.
 * Most setters store a value and refresh the engine, while a new group height is also carried into
 * the existing rows. Several properties share one accessor and are told apart by an index, which
 * DescribeClass binds to the published names. The font, the background option and the pictures are
 * owned here; the header image list is only referenced.
 */
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListItem.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"

#include <algorithm>

namespace qv {

TQvTvSkinGroup::TQvTvSkinGroup(TQvTreeViewEx* AOwner)
    : TQvTvSkinBase(AOwner), FGroupFont(new TQvFont(AOwner, AOwner ? AOwner->AllSkin() : nullptr)), FGroupPic_BgOption(new TDesignRect)
{
    for (int i : {picUpBtn, picDownBtn, picBg, picBgHover, picBgSelect}) FPictures[size_t(i)] = new TPicture(AOwner);
    // The parent font is taken over before OnChange is assigned, so this first change does not
    // call GroupFontChanged on a half-built object.
    if (AOwner) FGroupFont->SetParentFont(AOwner->Font(), true);
    FGroupFont->OnChange = rtl::Bind<&TQvTvSkinGroup::GroupFontChanged>(this);
    FGroupPic_BgOption->OnChange = rtl::Bind<&TQvTvSkinGroup::BgOptionChanged>(this);
    FGroupPic_BgOption->OwnerOfHandler = this;
    FHeaderChangeLink.OnChange = rtl::Bind<&TQvTvSkinGroup::ImagesChanged>(this);
}

TQvTvSkinGroup::~TQvTvSkinGroup()
{
    // the change link leaves its list itself (a list freed first has dropped it already)
    delete FGroupFont;
    delete FGroupPic_BgOption;
    for (TPicture* picture : FPictures) delete picture;
}

void TQvTvSkinGroup::DescribeClass(rtl::TClassBuilder<TQvTvSkinGroup>& c)
{
    using C = TQvTvSkinGroup;
    // 2000 and 2001 are also the indices of the two line colours below; the accessor decides which
    // pair is meant.
    c.Property(u"AlwaysShowTopGroup", [](C& s) { return s.AlwaysShow(2000); }, [](C& s, bool v) { s.SetAlwaysShow(2000, v); }).Default(true);
    c.Property(u"AlwaysShowBottomGroup", [](C& s) { return s.AlwaysShow(2001); }, [](C& s, bool v) { s.SetAlwaysShow(2001, v); })
        .Default(true);
    c.Property(u"HeaderImages", &C::HeaderImages, &C::SetHeaderImages);
    c.Property(u"GroupClickExpand", &C::GroupClickExpand, &C::SetGroupClickExpand).Default(true);
    c.Property(u"GroupDblClickExpand", &C::GroupDblClickExpand, &C::SetGroupDblClickExpand).Default(false);
    c.Property(u"GroupCanExpand", &C::GroupCanExpand, &C::SetGroupCanExpand).Default(true);
    c.Property(u"GroupHeight", &C::GroupHeight, &C::SetGroupHeight).Default(0);
    const auto integer = [&c](const char16_t* name, int index, int def) {
        // The index is captured by value because the accessors are used after this function has
        // returned. The reference to the builder serves only during the call.
        c.Property(name, [index](C& s) { return s.IntValue(index); }, [index](C& s, int v) { s.SetIntValue(index, v); }).Default(def);
    };
    integer(u"GroupLeftOffSet", 1000, 0);
    integer(u"GroupCheckboxLeftOffset", 1001, 5);
    integer(u"GroupLineHeight", 1002, 0);
    integer(u"GroupLineRightPer", 1003, 100);
    integer(u"GroupTextYOffSet", 1004, 0);
    integer(u"GroupBtnSpaceOffset", 1005, 15);
    integer(u"GroupIconTextSpace", 1006, 5);
    integer(u"GroupBtnOffset", 1007, 0);
    c.Property(u"GroupLineStartColor", [](C& s) { return s.ColorValue(2000); }, [](C& s, vcl::TColor v) { s.SetColorValue(2000, v); })
        .TypeName(u"TColor")
        .Default(0x181818);
    c.Property(u"GroupLineEndColor", [](C& s) { return s.ColorValue(2001); }, [](C& s, vcl::TColor v) { s.SetColorValue(2001, v); })
        .TypeName(u"TColor")
        .Default(0xA0A0A0);
    c.Property(u"GroupLineColorVertical", &C::GroupLineColorVertical, &C::SetGroupLineColorVertical).Default(true);
    const std::pair<const char16_t*, int> pictures[] = {{u"GroupUpBtn", picUpBtn}, {u"GroupDownBtn", picDownBtn},
                                                        {u"GroupPic_Bg", picBg}, {u"GroupPic_BgHover", picBgHover},
                                                        {u"GroupPic_BgSelect", picBgSelect}};
    for (const auto& entry : pictures) {
        const char16_t* name = entry.first;
        const int i = entry.second; // (a structured binding cannot be captured by every compiler)
        c.Property(name, [i](C& s) { return s.Picture(i); }, [i](C& s, TPicture* v) { s.SetPicture(i, v); })
            .Stored([i](C& s) { return s.PictureStored(i); });
    }
    c.Property(u"GroupPic_BgOption", &C::GroupPic_BgOption, &C::SetGroupPic_BgOption);
    c.Property(u"GroupFont", &C::GroupFont, &C::SetGroupFont);
}

void TQvTvSkinGroup::SetPicture(int Index, TPicture* Value)
{
    // Assign takes over the content, so the slot keeps its own object and the destructor goes on
    // deleting what the constructor made. An index for which Picture gives null is ignored.
    if (TPicture* picture = Picture(Index)) picture->Assign(Value);
}

bool TQvTvSkinGroup::PictureStored(int Index) const
{
    // Of the five pictures only the two buttons can be left out of the stream; the backgrounds are
    // always stored.
    if (Index != picUpBtn && Index != picDownBtn) return true;
    // Only the view's own generated default is left out: a skin's picture is kept whatever its
    // compression level.
    return !Picture(Index)->Generated();
}

int TQvTvSkinGroup::IntValue(int Index) const
{
    // The indices 1000 to 1007 map to slots 0 to 7, so 1005 is slot 5. Others read as 0 and are
    // ignored by the setter.
    if (Index < 1000 || Index > 1007) return 0;
    return FInts[size_t(Index - 1000)];
}

void TQvTvSkinGroup::SetIntValue(int Index, int Value)
{
    if (Index < 1000 || Index > 1007) return;
    // GroupLineRightPer is limited before the comparison: 150 becomes 100, which is no change when
    // 100 is already stored.
    if (Index == 1003) Value = std::clamp(Value, 0, 100);
    int& field = FInts[size_t(Index - 1000)];
    if (StoreChanged(field, Value)) Refresh();
}

void TQvTvSkinGroup::SetColorValue(int Index, vcl::TColor Value)
{
    // Any index but 2000 means the end colour.
    vcl::TColor& field = Index == 2000 ? FGroupLineStartColor : FGroupLineEndColor;
    if (StoreChanged(field, Value)) Refresh();
}

void TQvTvSkinGroup::SetAlwaysShow(int Index, bool Value)
{
    // Any index but 2000 means the bottom group.
    bool& field = Index == 2000 ? FAlwaysShowTopGroup : FAlwaysShowBottomGroup;
    if (StoreChanged(field, Value)) Refresh();
}

void TQvTvSkinGroup::SetGroupLineColorVertical(bool v)
{
    FGroupLineColorVertical = v;
    Refresh();
}

void TQvTvSkinGroup::SetHeaderImages(vcl::TCustomImageList* v)
{
    // Setting the same list again would only undo and redo its registrations and repaint.
    if (v == FHeaderImages) return;
    MoveImageList(FHeaderImages, FHeaderChangeLink, v);
    Refresh();
}

void TQvTvSkinGroup::ForgetComponent(rtl::TComponent* AComponent) { ForgetImageList(FHeaderImages, FHeaderChangeLink, AComponent); }

// A positive value wins, then the height of the normal background picture, then the engine's item
// height, with 26 when there is no engine. A value of 0 with a picture 30 high gives 30.
int TQvTvSkinGroup::EffectiveGroupHeight(int Value) const
{
    if (Value > 0) return Value;
    const int picture = Picture(picBg)->Height();
    if (picture > 0) return picture;
    return FOwner ? FOwner->ItemHeight() : 26;
}

void TQvTvSkinGroup::SetGroupHeight(int v)
{
    if (FGroupHeight == v) return;
    // Worked out before the field changes, since it is what identifies the rows that follow the
    // setting. Going from 0 to 40 with a background 30 high, group rows at 30 become 40, while one
    // set to 50 keeps its height.
    const int oldHeight = EffectiveGroupHeight(FGroupHeight);
    FGroupHeight = v;
    // While loading, or without an engine, the value is only stored and no row is touched.
    if (Loading() || !FOwner) return;
    const int newHeight = EffectiveGroupHeight(v);
    TkListItems* items = FOwner->Items();
    items->BeginUpdate();
    try {
        TkListItemList& list = FOwner->AllList();
        for (int i = 0; i < list.Count(); ++i) {
            TkListItem* row = list.GetAItem(i);
            // Rows with a negative GroupID are not group rows here and keep their height.
            if (row->GroupID() >= 0 && row->Height() == oldHeight) {
                row->SetHeight(newHeight);
                // Cleared after SetHeight, so the row ends with the flag off whatever that call
                // does to it.
                row->FStoredHeight = false;
            }
        }
    } catch (...) {
        // EndUpdate has to match BeginUpdate on this path as well, or the rows would stay in the
        // update state.
        items->EndUpdate();
        throw;
    }
    items->EndUpdate();
}

void TQvTvSkinGroup::GroupFontChanged(rtl::TObject*)
{
    // Without a parent window handle there is nothing on screen to refresh.
    if (ParentHandleAllocated()) Refresh();
}

void TQvTvSkinGroup::ImagesChanged(rtl::TObject*)
{
    if (ParentHandleAllocated()) Refresh();
}

void TQvTvSkinGroup::BgOptionChanged(rtl::TObject*)
{
    // The margins are derived from the three background pictures before the refresh, so the
    // repaint already works with them. The button pictures play no part.
    if (FGroupPic_BgOption->ChangeEmpty())
        DefaultOptionMargins(*FGroupPic_BgOption, {Picture(picBg), Picture(picBgSelect), Picture(picBgHover)});
    Refresh();
}

} // namespace qv
