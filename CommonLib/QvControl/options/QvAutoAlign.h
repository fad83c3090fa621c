#pragma once
// TQvAutoAlign: the sub-component "AutoAlign" of every skinned control. It keeps its owner glued
// to one side of another control (Source) and follows that control's moves and size changes:
// Align names the side of the source the owner sits on, Anchors which of the owner's edges follow
// the source. The aligners form chains (A <- B <- C): each knows the aligners placed against its
// owner (Childs); a chain refuses cycles, and when a link goes its followers move on to its
// source.
//
// TQvSizeConstraints: the constraints object the aligner puts into its owner in place of the
// class library's one; MaxRight and MaxBottom bound the owner's right and bottom edges in its
// parent's client coordinates (0: no bound).
//
// An owner frees its aligner first in its destructor, while both controls are whole. Main thread
// only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "platform/vcl/controls/Controls.h"

#include <vector>

namespace qv {

class TQvSizeConstraints : public vcl::TSizeConstraints, public IQvSizeLimits {
    RTL_CLASS(TQvSizeConstraints, vcl::TSizeConstraints)
public:
    explicit TQvSizeConstraints(vcl::TControl* Control = nullptr) : vcl::TSizeConstraints(Control) {}
    void Assign(rtl::TPersistent* Source) override;
    int MaxRight() const override { return FMaxRight; }
    int MaxBottom() const override { return FMaxBottom; }
    void SetMaxRight(int Value) { setLimit(FMaxRight, Value); }
    void SetMaxBottom(int Value) { setLimit(FMaxBottom, Value); }

private:
    void setLimit(int& Field, int Value);
    int FMaxRight = 0;
    int FMaxBottom = 0;
};

class TQvAutoAlign : public rtl::TComponent, public IQvAutoAlign {
    RTL_CLASS(TQvAutoAlign, rtl::TComponent)
public:
    explicit TQvAutoAlign(vcl::TControl* AOwner);
    ~TQvAutoAlign() override;
    static void DescribeClass(rtl::TClassBuilder<TQvAutoAlign>& c);

    // The anchors each side starts with.
    static vcl::TAnchors DefaultAnchors(vcl::TAlign Align);

    void Assign(rtl::TPersistent* Source) override;
    bool Equals(const TQvAutoAlign* CmpTo) const;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    vcl::TControl* Source() const override { return FSource; }
    // Nothing when Value is this one's owner or places itself, through its aligners, against it.
    void SetSource(vcl::TControl* Value);
    vcl::TAlign Align() const { return FAlign; }
    void SetAlign(vcl::TAlign Value);
    vcl::TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(vcl::TAnchors Value);
    // The aligners whose source is this one's owner.
    const std::vector<TQvAutoAlign*>& Childs() const { return FChilds; }
    vcl::TControl* Owner() const { return FOwner; }

    // Places the owner beside the source. IgnoreLastRct: from the source's edges alone, not from
    // how far the source moved or grew since the last update.
    void UpdateAlign(bool IgnoreLastRct) override;

private:
    // The owner gives up its own alignment for Align's and keeps the edges that stay fixed.
    void ownerAnchorsFor(vcl::TAlign Align);
    bool reaches(vcl::TControl* Value) const;
    void adjustOwnerSize();

    vcl::TAlign FAlign = vcl::alBottom;
    vcl::TControl* FSource = nullptr;
    vcl::TAnchors FAnchors;
    std::vector<TQvAutoAlign*> FChilds;
    vcl::TControl* FOwner;
    RECT FSource_LastRct{};
    bool FUpdateAligning = false;
    TQvSizeConstraints* FConstraints = nullptr;
    // The source's aligner this one is listed in (nil: none).
    TQvAutoAlign* FSourceAlign = nullptr;
};

// Makes the skinned control bases build their canvas (TQvControlCanvas) and their "AutoAlign"
// sub-component (TQvAutoAlign) from this library. Done at start by any program that links the
// aligner; idempotent.
void InstallControlParts();

} // namespace qv
