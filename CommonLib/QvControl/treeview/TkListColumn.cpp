/*
 * Holds the columns of the tree view and turns each changed setting into the smallest needed
 * reaction: a header repaint, a view refresh or a new layout. Setters store the value first and
 * then either call the engine directly or go through Changed, which reaches the collection's
 * Update and from there the engine. The engine is found through the collection, so a column
 * outside one keeps its values but has nothing to notify. Column controls are also kept in a
 * pointer hash owned by the collection, and this must stay in step with the columns' own fields.
 */
#include "CommonLib/QvControl/treeview/TkListColumn.h"

#include "CommonLib/QvControl/lists/TBaseHash.h"
#include "CommonLib/QvControl/treeview/QvTvSkinBase.h"
#include "CommonLib/QvControl/treeview/QvTvSkinHeader.h"
#include "CommonLib/QvControl/treeview/QvTvSkinItem.h"
#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"

#include <algorithm>

namespace qv {

namespace {
constexpr int MaxColumnWidth = 10000;
}

// --- TkListColumns -------------------------------------------------------------------------------

TkListColumns::TkListColumns(TQvTreeViewEx* AOwner)
    : rtl::TCollection(&rtl::TCollection::ItemFactory<TkListColumn>), FOwner(AOwner), FControl2Column(new TPointerHash(256))
{
}

TkListColumns::~TkListColumns()
{
    SetUpdateCount(1); // the columns leave without re-laying the view
    Clear();
    // Deleted only after Clear, because each column with a control removes its entry from the hash
    // while it is destroyed.
    delete FControl2Column;
}

rtl::TPersistent* TkListColumns::GetOwner() const { return FOwner; }

void TkListColumns::Update(rtl::TCollectionItem* Item)
{
    // Changes made while the count is raised are not reported. The count is raised during the
    // engine's own handling too, so a column changed in there, such as a width being fitted, does
    // not start a second round.
    if (!FOwner || UpdateCount() > 0) return;
    SetUpdateCount(UpdateCount() + 1);
    struct Restore {
        TkListColumns* self;
        ~Restore() { self->SetUpdateCount(self->UpdateCount() - 1); }
    } restore{this};
    // A null item stands for a change of the whole collection, otherwise only the one column is
    // reported.
    if (Item)
        FOwner->ColumnChanged(Item->Index());
    else
        FOwner->ColumnsChanged();
}

// --- TkListColumn --------------------------------------------------------------------------------

// The column joins its collection only once it is made: joining reports a change of the
// collection, which reads every column.
TkListColumn::TkListColumn(rtl::TCollection* ACollection) : rtl::TCollectionItem(nullptr), FComboBoxItems(new rtl::TStringList)
{
    auto* columns = dynamic_cast<TkListColumns*>(ACollection);
    TQvTreeViewEx* engine = columns ? columns->Owner() : nullptr;
    // Without an engine the fonts are made with no owner and no parent font, so such a column can
    // still be used for its values.
    FColumnFont = new TQvFont(engine, engine ? engine->AllSkin() : nullptr);
    FColumnHeaderFont = new TQvFont(engine, engine ? engine->AllSkin() : nullptr);
    if (engine) {
        FColumnFont->SetParentFont(engine->AllSkinItem()->TextFont(), true);
        FColumnHeaderFont->SetParentFont(engine->AllSkinHeader()->HeaderFont(), true);
    }
    // Bound after the parent fonts are set, so the set-up itself raises no repaint.
    FColumnFont->OnChange = rtl::Bind<&TkListColumn::ColumnFontChanged>(this);
    FColumnHeaderFont->OnChange = rtl::Bind<&TkListColumn::HeaderFontChanged>(this);
    FIconImgListLink.OnChange = rtl::Bind<&TkListColumn::IconImgListChanged>(this);
    if (ACollection) TCollectionItem::SetCollection(ACollection);
}

TkListColumn::~TkListColumn()
{
    // The order matters: the control is released while the column still knows its collection and
    // engine, then the column leaves, and only then are the fonts and items freed, since leaving
    // can still make the engine read columns.
    ReleaseColumnControl();
    SetCollection(nullptr);
    // the change link leaves its list itself (a list freed first has dropped it already)
    delete FColumnFont;
    delete FColumnHeaderFont;
    delete FComboBoxItems;
}

// Lists the published properties with the defaults that streaming compares against. Width is
// stored only when the column does not size itself, the header alignment only when it was set
// apart from the column's, and ParentFont not at all, as the fonts hold that state.
void TkListColumn::DescribeClass(rtl::TClassBuilder<TkListColumn>& c)
{
    using C = TkListColumn;
    c.Property(u"ShowHeaderHover", &C::ShowHeaderHover, &C::SetShowHeaderHover).Default(true);
    c.Property(u"ShowHeaderDividing", &C::ShowHeaderDividing, &C::SetShowHeaderDividing).Default(true);
    c.Property(u"TextOffset", &C::TextOffset, &C::SetTextOffset).Default(0);
    c.Property(u"WordWrapMode", &C::WordWrapMode, &C::SetWordWrapMode).Default(wwmEllipsis);
    c.Property(u"AlignmentHeader", &C::AlignmentHeader, &C::SetAlignmentHeader).NoDefault().Stored(&C::AlignmentHeaderStored);
    c.Property(u"Alignment", &C::Alignment, &C::SetAlignment).Default(vcl::taLeftJustify);
    c.Property(u"AutoSize", &C::AutoSize, &C::SetAutoSize).Default(false);
    c.Property(u"Caption", &C::Caption, &C::SetCaption);
    c.Property(u"ImageIndex", &C::ImageIndex, &C::SetImageIndex).TypeName(u"TImageIndex").Default(-1);
    c.Property(u"MaxWidth", &C::MaxWidth, &C::SetMaxWidth).Default(0);
    c.Property(u"MinWidth", &C::MinWidth, &C::SetMinWidth).Default(0);
    c.Property(u"Tag", &C::Tag, &C::SetTag).Default(0);
    c.Property(u"Width", &C::Width, &C::SetWidth).Default(50).Stored([](C& col) { return !col.FAutoSize; });
    c.Property(u"AutoClickSort", &C::AutoClickSort, &C::SetAutoClickSort).Default(true);
    c.Property(u"ComboBoxItems", &C::ComboBoxItems, &C::SetComboBoxItems);
    c.Property(u"ColumnType", &C::ColumnType, &C::SetColumnType).Default(ltNone);
    c.Property(u"ColumnFont", &C::ColumnFont, &C::SetColumnFont);
    c.Property(u"ColumnHeaderFont", &C::ColumnHeaderFont, &C::SetColumnHeaderFont);
    c.Property(u"ParentFont", &C::ParentFont, &C::SetParentFont).Default(true).Stored(false);
    c.Property(u"FixedWidth", &C::FixedWidth, &C::SetFixedWidth).Default(false);
    c.Property(u"ColumnControl", &C::ColumnControl, &C::SetColumnControl);
    c.Property(u"Checked", &C::Checked, &C::SetChecked).Default(false);
    c.Property(u"IconImgList", &C::IconImgList, &C::SetIconImgList);
    c.Event(u"OnColumnEditChange", &C::OnColumnEditChange);
    c.Event(u"OnColumnComboBoxChange", &C::OnColumnComboBoxChange);
    c.Event(u"OnColumnComboBoxDropDown", &C::OnColumnComboBoxDropDown);
    c.Property(u"Enabled", &C::Enabled, &C::SetEnabled).Default(true);
}

TkListColumns* TkListColumn::Columns() const { return static_cast<TkListColumns*>(Collection()); }

// Null while the column is in no collection, so each use has to check it.
TQvTreeViewEx* TkListColumn::Owner() const { return Columns() ? Columns()->Owner() : nullptr; }

bool TkListColumn::Loading() const { return Owner() && Owner()->IsLoading(); }

void TkListColumn::InvalidateHeader() const
{
    if (TQvTreeViewEx* engine = Owner()) engine->InvalidateHeader();
}

void TkListColumn::RefreshView() const
{
    if (TQvTreeViewEx* engine = Owner()) engine->Refresh();
}

void TkListColumn::Assign(rtl::TPersistent* Source) { TCollectionItem::Assign(Source); }

rtl::String TkListColumn::GetDisplayName() const { return FCaption.empty() ? TCollectionItem::GetDisplayName() : FCaption; }

void TkListColumn::SetCollection(rtl::TCollection* Value)
{
    if (Value == Collection()) return;
    if (TQvTreeViewEx* engine = Owner()) {
        const int index = Index();
        // Column numbers at or after the leaving column would point to a wrong column. When column
        // 2 leaves, a tracked 1 stays while 2 and 3 become -1. This has to come before the base
        // call, after which engine and index are lost.
        for (int* col : {&engine->FMouseMoveCol, &engine->FMouseMoveCol_Divding, &engine->FMouseMoveCol_Last})
            if (*col >= index) *col = -1;
    }
    TCollectionItem::SetCollection(Value);
}

rtl::String TkListColumn::GetComboBoxItemString(int Index, const rtl::String& sEmpty, bool FromComboBox) const
{
    // The column's list is used only when FromComboBox is false and the index is in range; every
    // other case gives sEmpty.
    if (!FromComboBox && Index >= 0 && Index < FComboBoxItems->Count()) return FComboBoxItems->Strings(Index);
    return sEmpty;
}

void TkListColumn::SetShowHeaderDividing(bool v)
{
    if (StoreChanged(FShowHeaderDividing, v)) InvalidateHeader();
}

void TkListColumn::SetTextOffset(int v)
{
    if (!StoreChanged(FTextOffset, v)) return;
    if (Owner() && Owner()->ParentHandleAllocated()) Changed(false);
}

void TkListColumn::SetWordWrapMode(TTextWordWrapMode v)
{
    if (StoreChanged(FWordWrapMode, v)) Changed(false);
}

void TkListColumn::SetAlignment(vcl::TAlignment v)
{
    if (!StoreChanged(FAlignment, v)) return;
    // The header follows the column's alignment until it is given one of its own.
    if (!FHeaderAlignmentStored) FHeaderAlignment = v;
    Changed(true);
}

void TkListColumn::SetAlignmentHeader(vcl::TAlignment v)
{
    FHeaderAlignment = v;
    FHeaderAlignmentStored = true;
    // Outside loading, choosing the column's own alignment makes the header follow it again. While
    // loading the value stays explicit, so an alignment read afterwards does not overwrite it.
    if (Owner() && !Loading() && v == FAlignment) FHeaderAlignmentStored = false;
    Changed(false);
}

void TkListColumn::LayoutChanged()
{
    // During loading no layout is asked for.
    if (!Loading()) Changed(true);
}

void TkListColumn::SetAutoSize(bool v)
{
    if (StoreChanged(FAutoSize, v)) LayoutChanged();
}

void TkListColumn::SetCaption(const rtl::String& v)
{
    if (StoreChanged(FCaption, v)) Changed(false);
}

void TkListColumn::SetImageIndex(int v)
{
    if (StoreChanged(FImageIndex, v)) InvalidateHeader();
}

void TkListColumn::SetWidth(int v)
{
    // The limits apply in turn: with a minimum of 40 and a maximum of 200, a width of 10 becomes
    // 40 and 300 becomes 200. A maximum of 0 means no limit but MaxColumnWidth. Negative widths
    // count as 0.
    v = std::max(v, 0);
    if (FMinWidth > 0 && v < FMinWidth) v = FMinWidth;
    if (FMaxWidth != 0 && v > FMaxWidth) v = FMaxWidth;
    v = std::min(v, MaxColumnWidth);
    if (v == FWidth) return;
    FWidth = v;
    LayoutChanged();
}

void TkListColumn::SetMaxWidth(int v)
{
    // The maximum never falls below the minimum: with a minimum of 50, asking for 30 gives 50.
    // Zero or less removes the limit.
    if (v > 0 && v < FMinWidth) v = FMinWidth;
    if (v <= 0) v = 0;
    FMaxWidth = std::min(v, MaxColumnWidth);
    // Setting the present width again fits it to the new limits, and triggers a layout only if it
    // really changes.
    SetWidth(FWidth);
}

void TkListColumn::SetMinWidth(int v)
{
    v = std::max(v, 0);
    // Here the maximum wins: a minimum above it is cut down to it, which keeps the two limits in
    // order.
    if (FMaxWidth != 0 && v > FMaxWidth) v = FMaxWidth;
    FMinWidth = v;
    SetWidth(FWidth);
}

void TkListColumn::SetComboBoxItems(rtl::TStrings* v)
{
    if (v)
        FComboBoxItems->Assign(v);
    else
        FComboBoxItems->Clear();
}

void TkListColumn::SetColumnType(TListColumnType v)
{
    if (StoreChanged(FColumnType, v)) RefreshView();
}

void TkListColumn::SetColumnFont(TQvFont* v)
{
    // The handler is off during the copy, so however many changes Assign reports, the view is
    // refreshed once, below.
    FColumnFont->OnChange = nullptr;
    FColumnFont->Assign(v);
    FColumnFont->OnChange = rtl::Bind<&TkListColumn::ColumnFontChanged>(this);
    RefreshView();
}

void TkListColumn::SetColumnHeaderFont(TQvFont* v)
{
    FColumnHeaderFont->OnChange = nullptr;
    FColumnHeaderFont->Assign(v);
    FColumnHeaderFont->OnChange = rtl::Bind<&TkListColumn::HeaderFontChanged>(this);
    InvalidateHeader();
}

bool TkListColumn::ParentFont() const { return FColumnFont->ParentFont() && FColumnHeaderFont->ParentFont(); }

void TkListColumn::SetParentFont(bool v)
{
    TQvTreeViewEx* engine = Owner();
    // Only true has an effect: both fonts are tied to the engine's fonts again. False is ignored,
    // as a font leaves its parent by being changed itself.
    if (!v || !engine) return;
    FColumnFont->SetParentFont(engine->AllSkinItem()->TextFont(), true);
    FColumnHeaderFont->SetParentFont(engine->AllSkinHeader()->HeaderFont(), true);
}

// Takes over the parent's header font without reporting it, so this column asks for no header
// repaint of its own. TakeTextFont does the same for the cell font.
void TkListColumn::TakeHeaderFont()
{
    FColumnHeaderFont->OnChange = nullptr;
    FColumnHeaderFont->DoParentFontChange();
    FColumnHeaderFont->OnChange = rtl::Bind<&TkListColumn::HeaderFontChanged>(this);
}

void TkListColumn::TakeTextFont()
{
    FColumnFont->OnChange = nullptr;
    FColumnFont->DoParentFontChange();
    FColumnFont->OnChange = rtl::Bind<&TkListColumn::ColumnFontChanged>(this);
}

void TkListColumn::ColumnFontChanged(rtl::TObject*)
{
    // A font change while the parent is not showing needs no refresh.
    if (Owner() && Owner()->ParentShowing()) RefreshView();
}

void TkListColumn::HeaderFontChanged(rtl::TObject*)
{
    if (Owner() && Owner()->ParentShowing()) InvalidateHeader();
}

void TkListColumn::IconImgListChanged(rtl::TObject*)
{
    if (Owner() && Owner()->ParentHandleAllocated()) RefreshView();
}

void TkListColumn::ReleaseColumnControl()
{
    if (!FColumnControl) return;
    vcl::TControl* old = FColumnControl;
    // Cleared before the release, so the column no longer names the control while the engine lets
    // go of it. The hash entry goes first, keeping lookups by control in step.
    FColumnControl = nullptr;
    if (TkListColumns* cols = Columns()) cols->FControl2Column->Remove(old);
    if (TQvTreeViewEx* engine = Owner()) engine->AllSkinItem()->ReleaseControl(old);
}

void TkListColumn::SetColumnControl(vcl::TControl* v)
{
    if (v == FColumnControl) return;
    // The old control leaves the hash before the new one enters it. The engine then asks to be
    // told of the new control's destruction, as the column only keeps a pointer.
    ReleaseColumnControl();
    FColumnControl = v;
    if (v) {
        if (TkListColumns* cols = Columns()) cols->FControl2Column->Add(v, this);
        if (TQvTreeViewEx* engine = Owner()) engine->FreeNotification(v);
    }
    RefreshView();
}

void TkListColumn::SetChecked(bool v)
{
    if (StoreChanged(FChecked, v)) InvalidateHeader();
}

void TkListColumn::SetIconImgList(vcl::TCustomImageList* v)
{
    if (v == FIconImgList) return;
    TQvTreeViewEx* engine = Owner();
    // The list, its change link and the engine's tie to it are moved together; the refresh waits
    // until there is a window to show it.
    MoveImageList(engine, FIconImgList, FIconImgListLink, v);
    if (engine && engine->ParentHandleAllocated()) RefreshView();
}

void TkListColumn::SetEnabled(bool v)
{
    if (StoreChanged(FEnabled, v)) Changed(false);
}

// Drops the pointers to a component that is being destroyed. The control is not handed to
// ReleaseControl here, unlike in ReleaseColumnControl, and no repaint is asked for.
void TkListColumn::ForgetComponent(rtl::TComponent* AComponent)
{
    // A list that is going away has dropped its links already (and is no list any more).
    if (AComponent == FIconImgList) FIconImgList = nullptr;
    if (AComponent == FColumnControl) {
        // The hash entry is removed while the field still holds the pointer that serves as its
        // key.
        if (TkListColumns* cols = Columns()) cols->FControl2Column->Remove(FColumnControl);
        FColumnControl = nullptr;
    }
}

} // namespace qv
