/*
 * Passes the skin options' repaint and layout requests on to the engine, and does nothing when
 * there is none. Image-list fields change hands in one place, so that field, change link and free
 * notification agree.
 */
#include "CommonLib/QvControl/treeview/QvTvSkinBase.h"

#include "CommonLib/QvControl/treeview/TQvTreeViewEx.h"
#include "CommonLib/QvControl/treeview/TkListItems.h"

namespace qv {

rtl::TPersistent* TQvTvSkinBase::GetOwner() const { return FOwner; }

bool TQvTvSkinBase::Loading() const { return FOwner && FOwner->IsLoading(); }

void TQvTvSkinBase::Refresh() const
{
    if (FOwner) FOwner->Refresh();
}

void TQvTvSkinBase::Invalidate() const
{
    if (FOwner) FOwner->Invalidate();
}

void TQvTvSkinBase::InvalidateHeader() const
{
    if (FOwner) FOwner->InvalidateHeader();
}

void TQvTvSkinBase::ItemsChanged() const
{
    if (FOwner) FOwner->ItemsChanged();
}

bool TQvTvSkinBase::ParentHandleAllocated() const { return FOwner && FOwner->ParentHandleAllocated(); }

void MoveImageList(TQvTreeViewEx* Engine, vcl::TCustomImageList*& Field, vcl::TChangeLink& Link, vcl::TCustomImageList* Value)
{
    // The old list is released while Field still points to it. A null Value only detaches.
    if (Field) {
        Field->UnRegisterChanges(&Link);
        if (Engine) Engine->RemoveFreeNotification(Field);
    }
    Field = Value;
    if (Value) {
        Value->RegisterChanges(&Link);
        if (Engine) Engine->FreeNotification(Value);
    }
}

void TQvTvSkinBase::MoveImageList(vcl::TCustomImageList*& Field, vcl::TChangeLink& Link, vcl::TCustomImageList* Value)
{
    qv::MoveImageList(FOwner, Field, Link, Value);
}

void TQvTvSkinBase::ForgetImageList(vcl::TCustomImageList*& Field, vcl::TChangeLink& Link, rtl::TComponent* AComponent)
{
    (void)Link; // a list that is going away has dropped its links already
    // Only the pointer is cleared, nothing is called on the list; other components leave the field
    // alone.
    if (Field && AComponent == Field) Field = nullptr;
}

} // namespace qv
