#pragma once
// The row groups of a list/tree view. A row whose GroupID equals a group's index is that group's
// header row; the group holds its captions, images, check-box and expand-button settings.

#include "CommonLib/QvControl/treeview/TreeViewEvents.h"
#include "platform/rtl/Collections.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

class TPngImage;
class TQvTreeViewEx;
class TkListGroups;

class TkListGroup : public rtl::TCollectionItem {
    RTL_CLASS(TkListGroup, rtl::TCollectionItem)
public:
    explicit TkListGroup(rtl::TCollection* ACollection);
    ~TkListGroup() override;
    static void DescribeClass(rtl::TClassBuilder<TkListGroup>& c);
    rtl::String GetDisplayName() const override;
    TQvTreeViewEx* Owner() const;

    const rtl::String& Header() const { return FHeader; }
    void SetHeader(const rtl::String& v);
    const rtl::String& Footer() const { return FFooter; }
    void SetFooter(const rtl::String& v) { FFooter = v; }
    vcl::TAlignment HeaderAlign() const { return FHeaderAlign; }
    void SetHeaderAlign(vcl::TAlignment v);
    vcl::TAlignment FooterAlign() const { return FFooterAlign; }
    void SetFooterAlign(vcl::TAlignment v) { FFooterAlign = v; }
    const rtl::String& Subtitle() const { return FSubtitle; }
    void SetSubtitle(const rtl::String& v) { FSubtitle = v; }
    const rtl::String& TopDescription() const { return FDescriptionTop; }
    void SetTopDescription(const rtl::String& v) { FDescriptionTop = v; }
    const rtl::String& BottomDescription() const { return FDescriptionBottom; }
    void SetBottomDescription(const rtl::String& v) { FDescriptionBottom = v; }
    const rtl::String& SubsetTitle() const { return FSubsetTitle; }
    void SetSubsetTitle(const rtl::String& v) { FSubsetTitle = v; }
    int TitleImage() const { return FTitleImage; }
    void SetTitleImage(int v);
    int ExtendedImage() const { return FExtendedImage; }
    void SetExtendedImage(int v);
    bool GroupExpand() const { return FGroupExpand; }
    void SetGroupExpand(bool v) { FGroupExpand = v; }
    bool GroupCheckboxes() const { return FGroupCheckboxes; }
    void SetGroupCheckboxes(bool v);
    vcl::TAlignment GroupExpandBtnAlign() const { return FGroupExpandBtnAlign; }
    void SetGroupExpandBtnAlign(vcl::TAlignment v);
    bool GroupHeadCheckbox() const { return FGroupHeadCheckbox; }
    void SetGroupHeadCheckbox(bool v);
    bool AutoHideGroup() const { return FAutoHideGroup; }
    void SetAutoHideGroup(bool v) { FAutoHideGroup = v; }
    int GroupItemsCheckCount() const { return FGroupItemsCheckCount; }
    bool GroupChecked() const { return FGroupChecked; }
    void SetGroupChecked(bool v) { FGroupChecked = v; }
    TOnTreeListViewExSubItemEvent OnGroupFoldExpanded, OnGroupIconClick;

    // Picks the expand button for the group's state (generating the default arrows into the skin's
    // button picture when it is empty). State 1 hover, 2 pressed, anything else normal.
    void UpdateGroupButton(int State);
    // The expand button picture in use (the empty placeholder when the group shows none).
    vcl::TGraphic* GroupBtn = nullptr;
    TPngImage* TmpGroupBtn = nullptr;
    int FGroupItemsCheckCount = 0;
    bool FGroupChecked = false;

private:
    void Repaint() const;
    rtl::String FHeader, FFooter;
    vcl::TAlignment FHeaderAlign = vcl::taLeftJustify, FFooterAlign = vcl::taLeftJustify;
    rtl::String FSubtitle, FDescriptionTop, FDescriptionBottom;
    int FTitleImage = -1, FExtendedImage = -1;
    rtl::String FSubsetTitle;
    bool FGroupHeadCheckbox = true, FGroupCheckboxes = true, FGroupHide = false, FGroupExpand = true;
    vcl::TAlignment FGroupExpandBtnAlign = vcl::taRightJustify;
    bool FAutoHideGroup = true;
};

class TkListGroups : public rtl::TCollection {
    RTL_CLASS(TkListGroups, rtl::TCollection)
public:
    explicit TkListGroups(TQvTreeViewEx* AOwner)
        : rtl::TCollection(&rtl::TCollection::ItemFactory<TkListGroup>), FOwner(AOwner)
    {
    }
    TkListGroup* Add() { return static_cast<TkListGroup*>(TCollection::Add()); }
    TkListGroup* GetItem(int Index) const { return static_cast<TkListGroup*>(TCollection::GetItem(Index)); }
    TkListGroup* operator[](int Index) const { return GetItem(Index); }
    TQvTreeViewEx* Owner() const { return FOwner; }
    TPersistent* GetOwner() const override;

private:
    TQvTreeViewEx* FOwner;
};

// Draws the default expand button: three 16 x 16 frames stacked (normal, hover, pressed) of the
// system's scroll arrow (up for a collapsed group, down for an expanded one), as a 16 x 48 RGB
// PNG marked by its compression level 2.
TPngImage* CreateDefaultGroupButton(bool Expanded);

} // namespace qv
