/*
 * Keeps the captions, images and options of row groups and chooses the picture for a group's
 * expand button. Setters whose value shows on screen store it and then repaint through the owning
 * view, which is found by way of the collection. UpdateGroupButton points GroupBtn either at a
 * picture in the view's skin, drawn on demand by CreateDefaultGroupButton, or at the group's own
 * placeholder TmpGroupBtn. GroupBtn is therefore borrowed, while TmpGroupBtn belongs to the group.
 */
#include "CommonLib/QvControl/treeview/TkListGroup.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvSkinGroup.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "platform/win/gdi/Gdi.h"

namespace qv {

rtl::TPersistent* TkListGroups::GetOwner() const { return FOwner; }

TkListGroup::TkListGroup(rtl::TCollection* ACollection) : rtl::TCollectionItem(ACollection) {}

TkListGroup::~TkListGroup()
{
    // GroupBtn is not freed, because it points at this same placeholder or at a picture held by
    // the skin.
    if (TmpGroupBtn) TmpGroupBtn->Free();
}

void TkListGroup::DescribeClass(rtl::TClassBuilder<TkListGroup>& c)
{
    using C = TkListGroup;
    // Each Default repeats the field's initializer in the class. Keep the pairs equal: a property
    // left out of a stream for being at its default comes back as the initializer.
    c.Property(u"Header", &C::Header, &C::SetHeader);
    c.Property(u"Footer", &C::Footer, &C::SetFooter);
    c.Property(u"HeaderAlign", &C::HeaderAlign, &C::SetHeaderAlign).Default(vcl::taLeftJustify);
    c.Property(u"FooterAlign", &C::FooterAlign, &C::SetFooterAlign).Default(vcl::taLeftJustify);
    c.Property(u"Subtitle", &C::Subtitle, &C::SetSubtitle);
    c.Property(u"TopDescription", &C::TopDescription, &C::SetTopDescription);
    c.Property(u"BottomDescription", &C::BottomDescription, &C::SetBottomDescription);
    c.Property(u"SubsetTitle", &C::SubsetTitle, &C::SetSubsetTitle);
    c.Property(u"TitleImage", &C::TitleImage, &C::SetTitleImage).TypeName(u"TImageIndex").Default(-1);
    c.Property(u"ExtendedImage", &C::ExtendedImage, &C::SetExtendedImage).TypeName(u"TImageIndex").Default(-1);
    c.Property(u"GroupExpand", &C::GroupExpand, &C::SetGroupExpand).Default(true);
    c.Property(u"GroupCheckboxes", &C::GroupCheckboxes, &C::SetGroupCheckboxes).Default(true);
    c.Property(u"GroupExpandBtnAlign", &C::GroupExpandBtnAlign, &C::SetGroupExpandBtnAlign).Default(vcl::taRightJustify);
    c.Property(u"GroupHeadCheckbox", &C::GroupHeadCheckbox, &C::SetGroupHeadCheckbox).Default(true);
    c.Event(u"OnGroupFoldExpanded", &C::OnGroupFoldExpanded);
    c.Event(u"OnGroupIconClick", &C::OnGroupIconClick);
    c.Property(u"AutoHideGroup", &C::AutoHideGroup, &C::SetAutoHideGroup).Default(true);
}

rtl::String TkListGroup::GetDisplayName() const { return FHeader.empty() ? TCollectionItem::GetDisplayName() : FHeader; }

TQvTreeViewEx* TkListGroup::Owner() const
{
    // The unchecked cast requires that groups live only in a TkListGroups. A group without a
    // collection has no view and gets null.
    auto* groups = static_cast<TkListGroups*>(Collection());
    return groups ? groups->Owner() : nullptr;
}

void TkListGroup::Repaint() const
{
    TQvTreeViewEx* engine = Owner();
    // Nothing is invalidated while the view loads. The index is passed because rows refer to their
    // group by it.
    if (engine && !engine->IsLoading()) engine->InvalidateGroupRows(Index());
}

void TkListGroup::SetHeader(const rtl::String& v)
{
    if (StoreChanged(FHeader, v)) Repaint();
}

void TkListGroup::SetHeaderAlign(vcl::TAlignment v)
{
    if (StoreChanged(FHeaderAlign, v)) Repaint();
}

void TkListGroup::SetTitleImage(int v)
{
    if (StoreChanged(FTitleImage, v)) Repaint();
}

void TkListGroup::SetExtendedImage(int v)
{
    if (StoreChanged(FExtendedImage, v)) Repaint();
}

void TkListGroup::SetGroupCheckboxes(bool v)
{
    if (!StoreChanged(FGroupCheckboxes, v)) return;
    // Refreshes the whole view, not just this group's rows.
    if (TQvTreeViewEx* engine = Owner()) engine->Refresh();
}

void TkListGroup::SetGroupExpandBtnAlign(vcl::TAlignment v)
{
    FGroupExpandBtnAlign = v;
    // taCenter means no button, so the placeholder shrinks to 0 x 0. GroupBtn itself is chosen
    // again only by UpdateGroupButton.
    if (v == vcl::taCenter && TmpGroupBtn) TmpGroupBtn->SetSize(0, 0);
    Repaint();
}

void TkListGroup::SetGroupHeadCheckbox(bool v)
{
    if (StoreChanged(FGroupHeadCheckbox, v)) Repaint();
}

TPngImage* CreateDefaultGroupButton(bool Expanded)
{
    vcl::TBitmap strip(16, 48);
    win::HDC dc = strip.Canvas()->Handle();
    const win::UINT arrow = Expanded ? win::DFCS_SCROLLDOWN : win::DFCS_SCROLLUP;
    const win::UINT states[3] = {win::DFCS_FLAT, win::DFCS_HOT, win::DFCS_FLAT | win::DFCS_HOT | win::DFCS_PUSHED};
    for (int i = 0; i < 3; ++i) {
        // Frame i covers 16 * i to 16 * (i + 1) down the strip; for i = 2 that is 32 to 48.
        win::RECT r{0, 16 * i, 16, 16 * (i + 1)};
        win::DrawFrameControl(dc, &r, win::DFC_SCROLL, arrow | states[i]);
    }
    // The strip dies on return, so its pixels go into a new PNG that the caller has to take over.
    auto* png = new TPngImage;
    png->Assign(&strip);
    png->SetCompressionLevel(2);
    return png;
}

void TkListGroup::UpdateGroupButton(int State)
{
    (void)State; // every state's frame lives in the one strip
    // The placeholder is put in place first so that GroupBtn is not null on the early returns
    // below.
    if (!TmpGroupBtn) TmpGroupBtn = TPngImage::CreateBlank(6, 8, 0, 0);
    GroupBtn = TmpGroupBtn;
    if (FGroupExpandBtnAlign == vcl::taCenter) {
        TmpGroupBtn->SetSize(0, 0);
        return;
    }
    TQvTreeViewEx* engine = Owner();
    if (!engine) return;
    const bool expanded = FGroupExpand; // the group row's Expanded keeps it in step
    TPicture* picture = engine->AllSkinGroup()->Picture(expanded ? TQvTvSkinGroup::picDownBtn : TQvTvSkinGroup::picUpBtn);
    // The generated strip is handed to the view's skin picture, so another group in the same state
    // finds it there and does not draw it again.
    if (!picture->Graphic() || picture->Graphic()->Empty()) picture->TakeGeneratedGraphic(CreateDefaultGroupButton(expanded));
    GroupBtn = picture->Graphic();
    if (!GroupBtn || GroupBtn->Empty() || GroupBtn->Width() < 1) GroupBtn = TmpGroupBtn;
}

} // namespace qv
