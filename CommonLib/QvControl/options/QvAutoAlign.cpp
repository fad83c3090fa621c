// The auto-align sub-component and the size constraints with right and bottom limits.

#include "CommonLib/QvControl/options/QvAutoAlign.h"

#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/options/QvControlCanvas.h"

#include <algorithm>

namespace qv {

using vcl::TAlign;
using vcl::TAnchors;
using vcl::TControl;

// [SECTION] size constraints ----------------------------------------------------------------------
void TQvSizeConstraints::Assign(rtl::TPersistent* Source)
{
    // Only a source of this class carries the two extra limits; from another constraints object
    // they stay as they were. The fields are written directly, so OnChange does not fire from here
    // with the copy half done.
    if (auto* s = dynamic_cast<TQvSizeConstraints*>(Source)) {
        FMaxRight = s->FMaxRight;
        FMaxBottom = s->FMaxBottom;
    }
    vcl::TSizeConstraints::Assign(Source);
}

// There is no test for an equal value, so setting the same limit again still calls OnChange.
void TQvSizeConstraints::setLimit(int& Field, int Value)
{
    Field = Value;
    if (OnChange) OnChange(this);
}

// [SECTION] the aligner ---------------------------------------------------------------------------
namespace {

// AdjustSize is the control's own business; the aligner asks for it as the owner's sub-component.
struct TSizeAccess : TControl {
    // Naming the member through the derived struct passes the access check, and the pointer still
    // belongs to TControl, so c can be another kind of control.
    static void Adjust(TControl* c) { (c->*(&TSizeAccess::AdjustSize))(); }
};

// Loading and reading are left out, so an Align set while a form is streamed in does not count as
// an edit in the designer.
bool Designing(const TControl* c)
{
    const rtl::TComponentState s = c->ComponentState();
    return s.Contains(rtl::csDesigning) && !s.Contains(rtl::csLoading) && !s.Contains(rtl::csReading);
}

TQvAutoAlign* AlignerOf(const rtl::TComponent* c) { return dynamic_cast<TQvAutoAlign*>(FindAutoAlign(c)); }

// Right and bottom are one past the last pixel: a control at (100, 100) sized 80 x 40 gives {100,
// 100, 180, 140}.
RECT BoundsOf(const TControl* c) { return RECT{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()}; }

} // namespace

TAnchors TQvAutoAlign::DefaultAnchors(TAlign Align)
{
    using namespace vcl;
    switch (Align) {
    case alTop: return TAnchors{akLeft, akBottom};
    case alLeft: return TAnchors{akTop, akRight};
    case alClient: return TAnchors{akLeft, akTop, akRight, akBottom};
    default: return TAnchors{akLeft, akTop}; // none, bottom, right, custom
    }
}

TQvAutoAlign::TQvAutoAlign(TControl* AOwner)
    : rtl::TComponent(AOwner), FAnchors(DefaultAnchors(vcl::alBottom)), FOwner(AOwner)
{
    SetName(u"AutoAlign");
    SetSubComponent(true);
    if (FOwner) {
        FConstraints = new TQvSizeConstraints(FOwner);
        FOwner->ReplaceConstraints(FConstraints); // takes over the values and the change handler
    }
}

TQvAutoAlign::~TQvAutoAlign()
{
    // followers of this owner move on to this one's source, so a chain keeps its links
    const std::vector<TQvAutoAlign*> childs = FChilds;
    // The loop runs over a copy because SetSource erases the follower from FChilds. It must come
    // before this aligner drops FSource, which is what the followers are handed.
    for (TQvAutoAlign* c : childs)
        if (c->FSource == FOwner && c->FOwner) c->SetSource(FSource);
    SetSource(nullptr);
    // Followers still listed lose their back pointer, or a later SetSource of theirs would reach
    // into this freed object.
    for (TQvAutoAlign* c : FChilds) c->FSourceAlign = nullptr;
    FChilds.clear();
    FOwner = nullptr;
    FConstraints = nullptr;
}

void TQvAutoAlign::DescribeClass(rtl::TClassBuilder<TQvAutoAlign>& c)
{
    c.Property(u"Align", &TQvAutoAlign::Align, &TQvAutoAlign::SetAlign).Default(vcl::alBottom);
    c.Property(u"Anchors", &TQvAutoAlign::Anchors, &TQvAutoAlign::SetAnchors)
        .Stored([](TQvAutoAlign& a) { return a.Anchors() != DefaultAnchors(a.Align()); });
    c.Property(u"Source", &TQvAutoAlign::Source, &TQvAutoAlign::SetSource);
}

void TQvAutoAlign::Assign(rtl::TPersistent* Source)
{
    // Assigning nil only detaches the source; Align and Anchors keep their values.
    if (!Source) {
        SetSource(nullptr);
        return;
    }
    if (auto* s = dynamic_cast<TQvAutoAlign*>(Source)) {
        // With no source, UpdateAlign returns at once, so the next two calls do not place the
        // owner. SetAlign resets the anchors and so must precede SetAnchors; the final SetSource
        // places the owner with both in force.
        SetSource(nullptr);
        SetAlign(s->FAlign);
        SetAnchors(s->FAnchors);
        SetSource(s->FSource);
        return;
    }
    rtl::TComponent::Assign(Source);
}

bool TQvAutoAlign::Equals(const TQvAutoAlign* CmpTo) const
{
    return CmpTo == this || (CmpTo && CmpTo->FSource == FSource && CmpTo->FAlign == FAlign && CmpTo->FAnchors == FAnchors);
}

void TQvAutoAlign::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove || !AComponent) return;
    if (AComponent == FSource) {
        // A source whose aligner is still there (its control goes before the aligner) hands its
        // followers on to its own source, as the aligner's going would.
        TQvAutoAlign* via = FSourceAlign;
        SetSource(via && via->FSource != AComponent ? via->FSource : nullptr);
    } else if (auto it = std::find(FChilds.begin(), FChilds.end(), AComponent); it != FChilds.end()) {
        FChilds.erase(it);
    }
}

bool TQvAutoAlign::reaches(TControl* Value) const
{
    // the chain from Value through its aligners' sources; a bound keeps a damaged chain finite
    int steps = 0;
    for (const TControl* c = Value; c && steps < 100000; ++steps) {
        // The walk starts at Value itself, so the owner is refused as its own source. With B
        // following A, giving A the source B visits B, then A, and stops. A nil Value reaches
        // nothing, which lets SetSource(nullptr) through.
        if (c == FOwner) return true;
        const TQvAutoAlign* a = AlignerOf(c);
        c = a ? a->FSource : nullptr;
    }
    return false;
}

void TQvAutoAlign::ownerAnchorsFor(TAlign Align)
{
    using namespace vcl;
    // The owner's own alignment goes first, and the anchors are read only afterwards. For
    // alBottom, [akRight, akBottom] becomes [akRight, akTop]: just the axis the aligner fixes is
    // changed.
    FOwner->SetAlign(alNone);
    TAnchors a = FOwner->Anchors();
    switch (Align) {
    case alTop:
    case alBottom:
        a.Exclude(akBottom);
        a.Include(akTop);
        break;
    case alLeft:
    case alRight:
        a.Exclude(akRight);
        a.Include(akLeft);
        break;
    default: a = TAnchors{akLeft, akTop};
    }
    FOwner->SetAnchors(a);
}

void TQvAutoAlign::SetSource(TControl* Value)
{
    if (Value == FSource || reaches(Value)) return;
    if (FSource) {
        // The free notification is registered for the owner, not for this aligner, so it must be
        // removed with the same control.
        if (FOwner) FSource->RemoveFreeNotification(FOwner);
        if (FSourceAlign) std::erase(FSourceAlign->FChilds, this);
        FSourceAlign = nullptr;
        FSource = nullptr;
    }
    if (FAlign != vcl::alNone && Value && FOwner) ownerAnchorsFor(FAlign);
    FSource = Value;
    if (!FSource) return;
    // resizing tells the controls placed against the one resized
    InstallResizeHook();
    // the link is made also between controls of one form: the source finds its followers in it
    if (FOwner) FSource->LinkFreeNotification(FOwner);
    if ((FSourceAlign = AlignerOf(FSource))) FSourceAlign->FChilds.push_back(this);
    // Starting from the current bounds makes the first difference zero. With alBottom, an owner at
    // (10, 20) under a source at (100, 100, 80, 40) goes to (10, 140), keeping its left.
    FSource_LastRct = BoundsOf(FSource);
    UpdateAlign(false);
}

void TQvAutoAlign::adjustOwnerSize()
{
    if (FOwner) TSizeAccess::Adjust(FOwner);
}

void TQvAutoAlign::SetAlign(TAlign Value)
{
    if (Value != vcl::alNone && FSource && FOwner) ownerAnchorsFor(Value);
    const bool designing = FOwner && Designing(FOwner);
    // Setting the same side again in the designer snaps the owner back to the source's edges; at
    // run time it places nothing.
    if (Value == FAlign) {
        if (designing) UpdateAlign(true);
        return;
    }
    FAlign = Value;
    // Anchors chosen earlier are lost here, so callers set Align before Anchors.
    FAnchors = DefaultAnchors(Value);
    adjustOwnerSize();
    UpdateAlign(designing);
}

void TQvAutoAlign::SetAnchors(TAnchors Value)
{
    if (Value == FAnchors) return;
    FAnchors = Value;
    adjustOwnerSize();
    UpdateAlign(false);
}

void TQvAutoAlign::UpdateAlign(bool IgnoreLastRct)
{
    using namespace vcl;
    // FUpdateAligning stops a nested call that the SetBounds below may set off.
    if (!FSource || !FOwner || FUpdateAligning || FOwner->IsDestroying()) return;
    int X = FOwner->Left(), Y = FOwner->Top(), W = FOwner->Width(), H = FOwner->Height();
    const RECT last = FSource_LastRct;
    const int SL = FSource->Left(), ST = FSource->Top(), SW = FSource->Width(), SH = FSource->Height();
    const int SR = SL + SW, SB = ST + SH;
    // The old rectangle is kept in last before this overwrites it; the next update measures from
    // here, even when alNone returns without moving the owner.
    FSource_LastRct = RECT{SL, ST, SR, SB};
    // Candidates that shift or grow the owner by the source's change. If the source goes from left
    // 100, width 80 to left 110, width 100, an owner at left 10, width 30 gets MX 20 and GW 50.
    const int MX = X + SL - last.left, MY = Y + ST - last.top;
    const int GW = W + SW - (last.right - last.left), GH = H + SH - (last.bottom - last.top);

    int ml = 0, mt = 0, mr = 0, mb = 0;
    if (FOwner->AlignWithMargins()) {
        const TMargins* m = FOwner->Margins();
        ml = m->Left();
        mt = m->Top();
        mr = m->Right();
        mb = m->Bottom();
    }
    const bool aL = FAnchors.Contains(akLeft), aT = FAnchors.Contains(akTop);
    const bool aR = FAnchors.Contains(akRight), aB = FAnchors.Contains(akBottom);

    // Both anchors stretch the owner, and the right one alone moves it. With the source's right
    // going from 180 to 210, an owner at 10, width 30 lands at 40, or at 210 - 30 = 180 when
    // IgnoreLastRct is set.
    auto horizontal = [&] {
        if (aL) X = IgnoreLastRct ? SL : MX;
        if (aR) {
            if (aL) W = GW;
            else X = IgnoreLastRct ? SR - W : X + SR - last.right;
        }
    };
    auto vertical = [&] {
        if (aT) Y = IgnoreLastRct ? ST : MY;
        if (aB) {
            if (aT) H = GH;
            else Y = IgnoreLastRct ? SB - H : Y + SB - last.bottom;
        }
    };

    switch (FAlign) {
    case alTop:
        // The owner's own bottom margin is the gap: 100 - 10 - 4 = 86.
        Y = ST - H - mb;
        horizontal();
        break;
    case alBottom:
        Y = SB + mt;
        horizontal();
        break;
    case alLeft:
        X = SL - W - mr;
        vertical();
        break;
    case alRight:
        X = SR + ml;
        vertical();
        break;
    case alClient:
        if (IgnoreLastRct) {
            if (aL) X = SL + ml;
            if (aT) Y = ST + mt;
            if (aR) W = SW - ml - mr;
            if (aB) H = SH - mt - mb;
        } else {
            // A source edge that stayed put snaps the owner to it, less the margin; one that moved
            // carries the owner along. X and Y are settled first because the sizes below are
            // measured from them, as in 180 - 3 - 101 = 76.
            if (aL) X = SL == last.left ? SL + ml : MX;
            if (aT) Y = ST == last.top ? ST + mt : MY;
            if (aR) {
                if (SR == last.right) {
                    if (aL) W = SR - mr - X;
                    else X = SR - mr - W;
                } else if (aL) {
                    W = GW;
                } else {
                    X = X + SR - last.right;
                }
            }
            if (aB) {
                if (SB == last.bottom) {
                    if (aT) H = SB - mb - Y;
                    else Y = SB - mb - H;
                } else if (aT) {
                    H = GH;
                } else {
                    Y = Y + SB - last.bottom;
                }
            }
        }
        break;
    case alCustom:
        // Custom works by differences alone; margins and IgnoreLastRct play no part.
        if (aL) X = MX;
        if (aT) Y = MY;
        if (aR) {
            if (aL) W = GW;
            else X = X + SR - last.right;
        }
        if (aB) {
            if (aT) H = GH;
            else Y = Y + SB - last.bottom;
        }
        break;
    case alNone: return;
    }
    FUpdateAligning = true;
    // The destructor clears the flag even if SetBounds throws; otherwise the aligner would stay
    // blocked.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{FUpdateAligning};
    FOwner->SetBounds(X, Y, W, H);
}

// [SECTION] the parts of the skinned control bases ------------------------------------------------
void InstallControlParts()
{
    TQvControlParts parts;
    parts.MakeCanvas = [](TControl* c) -> vcl::TControlCanvas* { return new TQvControlCanvas(c); };
    parts.MakeAutoAlign = [](TControl* c) -> rtl::TComponent* { return new TQvAutoAlign(c); };
    RegisterQvControlParts(parts);
}

namespace {
// The comma expression runs the registration during static initialisation and gives the constant
// its value.
const bool g_partsInstalled = (InstallControlParts(), true);
} // namespace

} // namespace qv
