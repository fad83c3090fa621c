// The shared control state and the small routines of the skinned controls.

#include "CommonLib/QvControl/controlbase/ControlBase.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

// Answers questions that the skinned controls ask about one another: which kind a control is,
// which skin it uses, who its parent is and where a point lies in another control. The kind comes
// from the IQvSkinControl interface, and classes are also matched by name where identity alone is
// not enough. GetControlParent joins graphic parents and ordinary parents into one chain, which
// the coordinate mapping and the mirrored positions follow. PerformWithPoint publishes the full
// mouse point in ExactMousePoint while a message is handled, and ExactPointFor reads it back.
TExactMousePoint* ExactMousePoint = nullptr;
vcl::TControl* MouseForwardControl = nullptr;
vcl::TControl* HostWindow = nullptr;
POINT HostOffset{};
vcl::TControl* WatchedControl = nullptr;
uint32_t WatchedInvalidateCount = 0;

// [SECTION] the face ---------------------------------------------------------------------------
IQvSkinControl* SkinFace(const vcl::TControl* Control)
{
    return CastControl<IQvSkinControl>(Control);
}

// A control without the skin interface counts as Other, so callers can compare kinds without
// checking for the interface first.
TQvControlKind KindOf(const vcl::TControl* Control)
{
    IQvSkinControl* f = SkinFace(Control);
    return f ? f->QvKind() : TQvControlKind::Other;
}

bool IsPanelOrCustom(const vcl::TControl* Control)
{
    const TQvControlKind k = KindOf(Control);
    return k == TQvControlKind::Panel || k == TQvControlKind::CustomControl;
}

// Gives the point only to the control the current message was sent to. Earlier entries in the
// chain are not searched, so during a nested message the outer control gets null.
const TExactMousePoint* ExactPointFor(const vcl::TControl* Control)
{
    return ExactMousePoint && Control && ExactMousePoint->Control == Control ? ExactMousePoint : nullptr;
}

// [SECTION] bindings and classes ---------------------------------------------------------------
namespace {

// The comparison ignores case, and a null on either side is never a match, not even null with
// null. InheritsFromByName relies on that when the ancestor has no parent class.
bool SameClassName(const rtl::TClassInfo* a, const rtl::TClassInfo* b)
{
    return a && b && rtl::SameText(a->ClassName(), b->ClassName());
}

// The binding behind a published "AllSkin" property of class kind.
TQvSkinClass* PublishedAllSkin(const vcl::TControl* Control)
{
    // Reads the property through run-time type information, so it also serves classes that lack
    // the skin interface. A missing property, one that is not of class kind, one without a getter
    // or a null value gives null. After the match by name the cast must succeed too, so a class
    // that merely shares the name is refused.
    const rtl::TClassInfo* info = Control->ClassInfo();
    const rtl::TPropInfo* prop = info ? info->FindProperty(u"AllSkin") : nullptr;
    if (!prop || prop->PropType.Kind != rtl::tkClass || !prop->GetObj) return nullptr;
    rtl::TObject* value = prop->GetObj(*const_cast<vcl::TControl*>(Control));
    if (!value || !InheritsFromByName(value->ClassInfo(), TQvSkinClass::StaticClassInfo())) return nullptr;
    return dynamic_cast<TQvSkinClass*>(value);
}

} // namespace

// Skin is set to null first, so it is defined on every return. An empty AcceptedClasses admits any
// class. The interface is used when it reports a real kind; otherwise a class whose name starts
// with TQv is asked for its published property. False can also mean an accepted control without a
// skin.
bool GetSkinObject(const vcl::TControl* Control, TQvSkinClass*& Skin, const TClassList& AcceptedClasses)
{
    Skin = nullptr;
    if (!Control) return false;
    if (!AcceptedClasses.empty() && ClassIndexByName(Control->ClassInfo(), AcceptedClasses) < 0) return false;
    if (IQvSkinControl* f = SkinFace(Control); f && f->QvKind() != TQvControlKind::Other)
        Skin = f->AllSkin();
    else if (Control->ClassName().starts_with(u"TQv"))
        Skin = PublishedAllSkin(Control);
    return Skin != nullptr;
}

// An empty list of kinds accepts every control with the interface, even one of kind Other, which
// GetSkinObject would not ask directly.
TQvSkinClass* SkinOfKind(const vcl::TControl* Control, std::initializer_list<TQvControlKind> Kinds)
{
    IQvSkinControl* f = SkinFace(Control);
    if (!f) return nullptr;
    if (Kinds.size() == 0) return f->AllSkin();
    for (TQvControlKind k : Kinds)
        if (f->QvKind() == k) return f->AllSkin();
    return nullptr;
}

// Walks from the class up to its root, so the nearest ancestor wins, not the first list entry. For
// a class D derived from B and the list {B, D}, the result is 1. At each level an identical class
// is preferred to one that only has the same name.
int ClassIndexByName(const rtl::TClassInfo* Class, const TClassList& Classes)
{
    for (const rtl::TClassInfo* c = Class; c; c = c->ClassParent()) {
        for (size_t i = 0; i < Classes.size(); ++i)
            if (Classes[i] == c) return int(i);
        for (size_t i = 0; i < Classes.size(); ++i)
            if (SameClassName(Classes[i], c)) return int(i);
    }
    return -1;
}

// The same walk as ClassIndexByName but by identity alone, so a class that only shares a name
// gives -1.
int ClassIndexOf(const rtl::TClassInfo* Class, const TClassList& Classes)
{
    for (const rtl::TClassInfo* c = Class; c; c = c->ClassParent())
        for (size_t i = 0; i < Classes.size(); ++i)
            if (Classes[i] == c) return int(i);
    return -1;
}

bool InheritsFromByName(const rtl::TClassInfo* Class, const rtl::TClassInfo* Ancestor)
{
    if (!Ancestor) return false;
    // Reaching the ancestor's own parent means the walk has passed the place where the ancestor
    // would have been, so it can stop early. For a root ancestor this is null, which matches
    // nothing, and the walk runs to the end.
    const rtl::TClassInfo* stop = Ancestor->ClassParent();
    for (const rtl::TClassInfo* c = Class; c; c = c->ClassParent()) {
        if (c == Ancestor || SameClassName(c, Ancestor)) return true;
        if (SameClassName(c, stop)) return false;
    }
    return false;
}

// [SECTION] image lists -----------------------------------------------------------------------
namespace {
const rtl::TClassInfo* g_imageNoteClass = nullptr;
TImageListSizeProc g_imageNoteSize = nullptr;
} // namespace

void RegisterImageNoteList(const rtl::TClassInfo* Class, TImageListSizeProc SizeProc)
{
    // The class and its size routine are set together. Passing a null class clears both, which
    // returns GetImageListSize to the plain list size.
    g_imageNoteClass = Class;
    g_imageNoteSize = Class ? SizeProc : nullptr;
}

void GetImageListSize(vcl::TCustomImageList* ImageList, int Index, int& Width, int& Height)
{
    Width = Height = 0;
    if (!ImageList) return;
    Width = ImageList->Width();
    Height = ImageList->Height();
    if (!g_imageNoteClass || !g_imageNoteSize || !ImageList->ClassInfo()->InheritsFrom(g_imageNoteClass)) return;
    // The routine works on copies, so if it reports failure after changing them, the caller still
    // gets the list's own size.
    int w = Width, h = Height;
    if (g_imageNoteSize(ImageList, Index, w, h)) {
        Width = w;
        Height = h;
    }
}

// [SECTION] rectangles and parents ------------------------------------------------------------
bool IsRectEmptyEx(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool UnionRectEx(RECT& Dest, const RECT& A, const RECT& B)
{
    // The result is built in a local, so Dest may be the same rectangle as A or B. An empty
    // rectangle adds nothing: {0,0,10,10} and {20,5,30,8} give {0,0,30,10}, while an empty B
    // leaves A. If both are empty, Dest becomes all zeros and the result is false.
    RECT r = A;
    if (!IsRectEmptyEx(B)) {
        if (IsRectEmptyEx(A)) r = B;
        else r = RECT{std::min(A.left, B.left), std::min(A.top, B.top), std::max(A.right, B.right), std::max(A.bottom, B.bottom)};
    }
    if (IsRectEmptyEx(r)) r = RECT{};
    Dest = r;
    return !IsRectEmptyEx(r);
}

// Negative values shrink the rectangle, and nothing stops the edges from crossing: {0,0,10,10}
// with DX = -6 gets left 6 and right 4, which IsRectEmptyEx then reports as empty.
void InflateRectXY(RECT& Rect, int DX, int DY)
{
    Rect.left -= DX;
    Rect.top -= DY;
    Rect.right += DX;
    Rect.bottom += DY;
}

bool IsControlOrChildOf(const vcl::TControl* Control, const vcl::TControl* Other)
{
    if (!Control || !Other) return false;
    // Only a windowed control can be a Parent(), so for any other control the question comes down
    // to equality.
    if (!dynamic_cast<const vcl::TWinControl*>(Other)) return Control == Other;
    for (const vcl::TControl* c = Control; c; c = c->Parent())
        if (c == Other) return true;
    return false;
}

bool IsGraphicChildOf(const vcl::TControl* Control, const vcl::TControl* Other)
{
    if (!Control || !Other) return false;
    // Follows graphic parents only. The window that holds the outermost graphic control is still
    // compared, but the windows above it are not reached, unlike in IsControlOrChildOf.
    for (const vcl::TControl* c = Control; c; c = GetGraphicParent(c))
        if (c == Other) return true;
    return false;
}

vcl::TControl* GetGraphicParent(const vcl::TControl* Control)
{
    IQvSkinControl* f = SkinFace(Control);
    return f && f->QvKind() == TQvControlKind::GraphicControl ? f->GraphicParent() : nullptr;
}

// A graphic parent takes precedence over Parent(), so a graphic control nested in another one
// reports that one and not the window around both.
vcl::TControl* GetControlParent(const vcl::TControl* Control)
{
    if (!Control) return nullptr;
    if (vcl::TControl* g = GetGraphicParent(Control)) return g;
    return Control->Parent();
}

namespace {
// The steps from Control up to (not including) AParent, each with the sign it is passed with.
template <int Sign>
POINT MapThroughParents(const vcl::TControl* Control, POINT P, const vcl::TControl* AParent)
{
    // Sign 1 maps downwards and -1 back up. Take a control at Left 10 without scrolling, in a
    // graphic control at Left 30 scrolled by 5, in window W. From W, x = 100 becomes 100 - 10 + 5
    // - 30 = 65, and with the opposite sign 65 becomes 100 again.
    const vcl::TControl* parent = GetControlParent(Control);
    if (!parent) throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {Control->Name()}));
    // Without a given parent the mapping covers a single step, and the loop below does not run.
    if (!AParent) AParent = parent;
    auto scroll = [](const vcl::TControl* c) {
        IQvSkinControl* f = SkinFace(c);
        return f && f->QvKind() == TQvControlKind::GraphicControl ? POINT{f->ScrollX(), f->ScrollY()} : POINT{};
    };
    const POINT own = scroll(Control);
    P.x += Sign * (own.x - Control->Left());
    P.y += Sign * (own.y - Control->Top());
    for (const vcl::TControl* a = parent; a != AParent; a = GetControlParent(a)) {
        // The chain ended without meeting AParent. Throwing keeps a half-mapped point from being
        // taken for a result.
        if (!a) throw rtl::EInvalidOperation(rtl::Format(u"Parent given is not a parent of '%s'", {Control->Name()}));
        const POINT s = scroll(a);
        P.x += Sign * s.x;
        P.y += Sign * s.y;
        if (GetControlParent(a)) {
            P.x -= Sign * a->Left();
            P.y -= Sign * a->Top();
        }
    }
    return P;
}
} // namespace

POINT ParentToClient(const vcl::TControl* Control, POINT P, const vcl::TControl* AParent)
{
    return MapThroughParents<1>(Control, P, AParent);
}

POINT ClientToParent(const vcl::TControl* Control, POINT P, const vcl::TControl* AParent)
{
    return MapThroughParents<-1>(Control, P, AParent);
}

// The control itself counts when it is windowed, so the result may be Control. Null means that no
// window was found on the way up.
vcl::TWinControl* HostWindowOf(const vcl::TControl* Control)
{
    for (const vcl::TControl* c = Control; c; c = GetControlParent(c))
        if (auto* w = dynamic_cast<const vcl::TWinControl*>(c)) return const_cast<vcl::TWinControl*>(w);
    return nullptr;
}

POINT MapToHostWindow(const vcl::TControl* Control, POINT P)
{
    vcl::TWinControl* host = HostWindowOf(Control);
    // A windowed control is its own host, and without a host there is nothing to map to; in both
    // cases the point comes back unchanged.
    if (!host || host == Control) return P;
    return ClientToParent(Control, P, host);
}

// [SECTION] auto alignment ------------------------------------------------------------------------
IQvAutoAlign* FindAutoAlign(const rtl::TComponent* Component)
{
    if (!Component || !Component->ClassName().starts_with(u"TQv")) return nullptr;
    return dynamic_cast<IQvAutoAlign*>(Component->FindComponent(u"AutoAlign"));
}

void NotifyAutoAlignSources(vcl::TControl* Control)
{
    if (!Control) return;
    // a copy: an update may change the list
    const std::vector<rtl::TComponent*> notifies = Control->FreeNotifies();
    for (rtl::TComponent* c : notifies) {
        auto* other = dynamic_cast<vcl::TControl*>(c);
        if (!other) continue;
        IQvAutoAlign* a = FindAutoAlign(other);
        // A control can be on the notification list for other reasons, so only those whose auto
        // alignment names this control as its source are updated, and only if their owner is a
        // control too.
        if (a && a->Source() == Control && dynamic_cast<vcl::TControl*>(other->Owner())) a->UpdateAlign(false);
    }
}

// [SECTION] mouse messages with exact points ---------------------------------------------------
win::LRESULT PerformWithPoint(vcl::TControl* Control, win::UINT Msg, win::WPARAM WParam, POINT Point)
{
    if (!Control) return 0;
    vcl::TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    // The message has only 16 bits for each coordinate: x = 70000 arrives as 4464. The full values
    // therefore travel beside it in the entry below, for the target to fetch with ExactPointFor.
    m.LParam = win::LPARAM(win::MAKELONG(win::WORD(Point.x), win::WORD(Point.y)));
    TExactMousePoint exact{Point.x, Point.y, ExactMousePoint, Control};
    ExactMousePoint = &exact;
    // The entry lives on the stack, so the global pointer must be put back however this function
    // is left, including by an exception. Restoring the previous entry lets such calls nest.
    struct Restore {
        TExactMousePoint* previous;
        ~Restore() { ExactMousePoint = previous; }
    } restore{exact.Previous};
    Control->WndProc(m);
    return m.Result;
}

// [SECTION] mirrored position properties -------------------------------------------------------
int GetLeft_Right(const vcl::TControl* Control) { return Control ? Control->Left() + Control->Width() : 0; }
// Moves the control without resizing it: with a width of 80, a right edge of 200 gives Left 120.
void SetLeft_Right(vcl::TControl* Control, int Value)
{
    if (Control) Control->SetLeft(Value - Control->Width());
}
int GetTop_Bottom(const vcl::TControl* Control) { return Control ? Control->Top() + Control->Height() : 0; }
void SetTop_Bottom(vcl::TControl* Control, int Value)
{
    if (Control) Control->SetTop(Value - Control->Height());
}
// The distance from the control's right edge to the parent's right client edge: in a client width
// of 400, Left 20 and width 240 give 140. Without a parent the result is 0, the same as for a
// control that touches the edge.
int GetLeft_Invert(const vcl::TControl* Control)
{
    vcl::TControl* p = GetControlParent(Control);
    return p ? p->ClientWidth() - Control->Left() - Control->Width() : 0;
}
// The inverse of GetLeft_Invert: 400 - 140 - 240 gives Left 20 again. The position is worked out
// once, from the parent's present client width, and nothing happens without a parent.
void SetLeft_Invert(vcl::TControl* Control, int Value)
{
    if (vcl::TControl* p = GetControlParent(Control)) Control->SetLeft(p->ClientWidth() - Value - Control->Width());
}
int GetTop_Invert(const vcl::TControl* Control)
{
    vcl::TControl* p = GetControlParent(Control);
    return p ? p->ClientHeight() - Control->Top() - Control->Height() : 0;
}
// Like SetLeft_Invert but measured from the parent's lower client edge; the height stays as it is.
void SetTop_Invert(vcl::TControl* Control, int Value)
{
    if (vcl::TControl* p = GetControlParent(Control)) Control->SetTop(p->ClientHeight() - Value - Control->Height());
}

} // namespace qv
