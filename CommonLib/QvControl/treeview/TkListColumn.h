/*
 * Defines the columns that a tree view shows side by side and the collection that holds them. A
 * column keeps its settings in private fields; setters that only store a value are inline, the
 * others are defined out of line. Fonts, image list and cell control are held by pointer, so the
 * column also declares handlers for their changes and a way to forget them. TkListColumns ties its
 * columns to the view: its Owner is the TQvTreeViewEx, and a pointer hash leads from a cell
 * control back to the column.
 */
#pragma once
// The columns of a list/tree view: cell kind, width limits, fonts that follow the view's header
// and text fonts, alignments, the control shown in the column's cells and the header check box.

#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/treeview/TreeViewEvents.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

class TPointerHash;
class TQvTreeViewEx;
class TkListColumns;

// ColumnFont, ColumnHeaderFont and ComboBoxItems hand out the column's live objects, so edits made
// through those pointers do not pass through the column's own setters.
class TkListColumn : public rtl::TCollectionItem {
    RTL_CLASS(TkListColumn, rtl::TCollectionItem)
public:
    explicit TkListColumn(rtl::TCollection* ACollection);
    ~TkListColumn() override;
    static void DescribeClass(rtl::TClassBuilder<TkListColumn>& c);

    void Assign(rtl::TPersistent* Source) override;
    rtl::String GetDisplayName() const override;
    void SetCollection(rtl::TCollection* Value) override;
    TQvTreeViewEx* Owner() const;
    TkListColumns* Columns() const;
    // sEmpty, unless FromComboBox is False and Index names one of ComboBoxItems.
    rtl::String GetComboBoxItemString(int Index, const rtl::String& sEmpty, bool FromComboBox) const;

    bool ShowHeaderHover() const { return FShowHeaderHover; }
    // Only stores the flag, as do SetTag, SetAutoClickSort and SetFixedWidth. None of them
    // triggers a repaint or layout, so the new value takes effect when it is next read.
    void SetShowHeaderHover(bool v) { FShowHeaderHover = v; }
    bool ShowHeaderDividing() const { return FShowHeaderDividing; }
    void SetShowHeaderDividing(bool v);
    int TextOffset() const { return FTextOffset; }
    void SetTextOffset(int v);
    TTextWordWrapMode WordWrapMode() const { return FWordWrapMode; }
    void SetWordWrapMode(TTextWordWrapMode v);
    vcl::TAlignment AlignmentHeader() const { return FHeaderAlignment; }
    void SetAlignmentHeader(vcl::TAlignment v);
    bool AlignmentHeaderStored() const { return FHeaderAlignmentStored; }
    vcl::TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(vcl::TAlignment v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    const rtl::String& Caption() const { return FCaption; }
    void SetCaption(const rtl::String& v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int v);
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int v);
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    int Width() const { return FWidth; }
    void SetWidth(int v);
    // Gives the same number as Width; there is no field or setter behind it, so it follows
    // SetWidth.
    int WidthType() const { return FWidth; }
    bool AutoClickSort() const { return FAutoClickSort; }
    void SetAutoClickSort(bool v) { FAutoClickSort = v; }
    rtl::TStrings* ComboBoxItems() const { return FComboBoxItems; }
    void SetComboBoxItems(rtl::TStrings* v);
    TListColumnType ColumnType() const { return FColumnType; }
    void SetColumnType(TListColumnType v);
    TQvFont* ColumnFont() const { return FColumnFont; }
    void SetColumnFont(TQvFont* v);
    TQvFont* ColumnHeaderFont() const { return FColumnHeaderFont; }
    void SetColumnHeaderFont(TQvFont* v);
    bool ParentFont() const;
    void SetParentFont(bool v);
    bool FixedWidth() const { return FFixedWidth; }
    void SetFixedWidth(bool v) { FFixedWidth = v; }
    vcl::TControl* ColumnControl() const { return FColumnControl; }
    void SetColumnControl(vcl::TControl* v);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    vcl::TCustomImageList* IconImgList() const { return FIconImgList; }
    void SetIconImgList(vcl::TCustomImageList* v);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);

    TOnTreeListViewSubItemEvent OnColumnEditChange, OnColumnComboBoxDropDown, OnColumnComboBoxChange;

    // --- Kept by the engine.
    vcl::TAlignment FHeaderAlignment = vcl::taLeftJustify;
    // Starts as an empty rectangle, which contains no point, so a hit test made before it is
    // filled in finds nothing.
    win::RECT FCheckboxRct{};
    bool FFoundTextEllipsis = false;
    // Drops the references to a control or image list that is going away.
    void ForgetComponent(rtl::TComponent* AComponent);
    // The header and cell fonts follow the view's fonts again (their change handlers detached).
    void TakeHeaderFont();
    void TakeTextFont();

private:
    // The qualified call is needed: a plain Changed(AllItems) here would call itself without end.
    void Changed(bool AllItems) { TCollectionItem::Changed(AllItems); }
    bool Loading() const;
    void InvalidateHeader() const;
    void RefreshView() const;
    void ColumnFontChanged(rtl::TObject*);
    void HeaderFontChanged(rtl::TObject*);
    void IconImgListChanged(rtl::TObject*);
    void ReleaseColumnControl();
    void LayoutChanged();

    vcl::TAlignment FAlignment = vcl::taLeftJustify;
    bool FAutoSize = false;
    rtl::String FCaption;
    int FMaxWidth = 0, FMinWidth = 0;
    // -1 stands for no image, because 0 is the first picture of an image list.
    int FImageIndex = -1;
    int FWidth = 50;
    int FTag = 0;
    TQvFont* FColumnFont = nullptr;
    TQvFont* FColumnHeaderFont = nullptr;
    TListColumnType FColumnType = ltNone;
    bool FFixedWidth = false;
    vcl::TCustomImageList* FIconImgList = nullptr;
    // A change link is how an image list tells its users that it changed. Held by value, it lives
    // exactly as long as the column.
    vcl::TChangeLink FIconImgListLink;
    bool FAutoClickSort = true;
    int FTextOffset = 0;
    TTextWordWrapMode FWordWrapMode = wwmEllipsis;
    bool FEnabled = true, FShowHeaderHover = true, FShowHeaderDividing = true, FChecked = false;
    vcl::TControl* FColumnControl = nullptr;
    // Kept apart from the alignment itself, since the value alone cannot tell a left alignment
    // that was set from the initial taLeftJustify.
    bool FHeaderAlignmentStored = false;
    // Has no initializer, unlike the pointers above, so the constructor has to set it before
    // ComboBoxItems is read.
    rtl::TStringList* FComboBoxItems;
};

class TkListColumns : public rtl::TCollection {
    RTL_CLASS(TkListColumns, rtl::TCollection)
public:
    explicit TkListColumns(TQvTreeViewEx* AOwner);
    ~TkListColumns() override;
    // The casts here and in GetItem are unchecked; they hold only while each item in the
    // collection is a TkListColumn.
    TkListColumn* Add() { return static_cast<TkListColumn*>(TCollection::Add()); }
    TkListColumn* GetItem(int Index) const { return static_cast<TkListColumn*>(TCollection::GetItem(Index)); }
    TkListColumn* operator[](int Index) const { return GetItem(Index); }
    TQvTreeViewEx* Owner() const { return FOwner; }
    TPersistent* GetOwner() const override;
    // Cell control -> its column.
    TPointerHash* Control2Column() const { return FControl2Column; }
    // The whole collection reports a change (re-lays the columns).
    void Changed() { TCollection::Changed(); }

protected:
    // Not re-entrant: while one runs, further reports are ignored.
    void Update(rtl::TCollectionItem* Item) override;

private:
    // Lets a column reach FOwner, FControl2Column and the protected Update directly.
    friend class TkListColumn;
    TQvTreeViewEx* FOwner;
    TPointerHash* FControl2Column;
};

} // namespace qv
