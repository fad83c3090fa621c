#pragma once
// The base of the list/tree view's skin option objects: each knows its engine.

#include "platform/rtl/Classes.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

class TQvTreeViewEx;

// Moves an image-list field, its change link and the engine's free notification to Value.
void MoveImageList(TQvTreeViewEx* Engine, vcl::TCustomImageList*& Field, vcl::TChangeLink& Link, vcl::TCustomImageList* Value);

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
    void MoveImageList(vcl::TCustomImageList*& Field, vcl::TChangeLink& Link, vcl::TCustomImageList* Value);
    // Drops the field when AComponent is its list.
    static void ForgetImageList(vcl::TCustomImageList*& Field, vcl::TChangeLink& Link, rtl::TComponent* AComponent);
    TQvTreeViewEx* FOwner;
};

} // namespace qv
