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

} // namespace qv
