#pragma once
// The base of the list/tree view's skin option objects: each knows its engine.

#include "platform/rtl/Classes.h"

namespace qv {

class TQvTreeViewEx;

class TQvTvSkinBase : public rtl::TPersistent {
    RTL_CLASS(TQvTvSkinBase, rtl::TPersistent)
public:
    explicit TQvTvSkinBase(TQvTreeViewEx* AOwner) : FOwner(AOwner) {}
    TQvTreeViewEx* Owner() const { return FOwner; }
    rtl::TPersistent* GetOwner() const override;

protected:
    bool Loading() const;
    // The engine's Refresh, Invalidate and InvalidateHeader; each does nothing without an engine.
    void Refresh() const;
    void Invalidate() const;
    void InvalidateHeader() const;
    // The engine's rows re-laid (the items' Changed).
    void ItemsChanged() const;
    bool ParentHandleAllocated() const;
    TQvTreeViewEx* FOwner;
};

} // namespace qv
