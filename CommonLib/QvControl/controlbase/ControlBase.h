#pragma once
// The base every skinned control shares: the small face the skinned control classes implement
// (their kind, their skin binding, the graphic parent of windowless controls, a panel's full
// repaint, the auto-align sub-component), the process-wide mouse and hosting state through which
// composite controls (list rows, popup menus) forward mouse input to controls they show, and the
// small routines built on them: finding a control's binding, matching classes by name, sizes of
// image-list pictures, rectangle and parent-chain tests, the mirrored position properties, and
// sending a mouse message with an exact 32-bit point.
//
// Main thread only.

#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/controls/Controls.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

namespace vcl {
class TCustomImageList;
}

namespace qv {

using win::POINT;
using win::RECT;

// [SECTION] the face of skinned controls -------------------------------------------------------
// The kinds of skinned controls that the painting and invalidation machinery tells apart.
enum class TQvControlKind { Panel, GraphicControl, CustomControl, LayerForm, PaintBox, Image, Other };

// Implemented by every skinned control class next to its class-library base.
class IQvSkinControl {
public:
    virtual ~IQvSkinControl() = default;
    virtual TQvControlKind QvKind() const = 0;
    // The control's skin binding (its AllSkin); nil when it has none, and from the moment the
    // binding is freed (a window being destroyed still gets messages).
    virtual TQvSkinClass* AllSkin() const = 0;
    // Windowless skinned controls: the graphic control they live inside (nil: directly in their
    // parent window) and how far their content is scrolled.
    virtual vcl::TControl* GraphicParent() const { return nullptr; }
    virtual int ScrollX() const { return 0; }
    virtual int ScrollY() const { return 0; }
    // Panels: they invalidate themselves wholly on every change of place or size.
    virtual bool FullRepaint() const { return false; }
    // Graphic controls: the deepest graphic child at a point of the control's client area (nil:
    // none), and the notice of a move without a change of size.
    virtual vcl::TControl* GraphicChildAt(POINT ClientPoint) const { (void)ClientPoint; return nullptr; }
    virtual void DoPosChanged() {}
    // Layer forms: the picture they are rendering themselves into (nil outside a rendering).
    virtual win::HDC LayerDrawingDC() const { return nullptr; }
    // ... and whether a clear of that picture would change nothing yet (a rendering just begun).
    virtual bool LayerDrawingBlank() const { return false; }
    virtual void EndLayerDrawingBlank() {}
};

// Size constraints with right and bottom limits (in the parent's client coordinates; 0: none).
class IQvSizeLimits {
public:
    virtual ~IQvSizeLimits() = default;
    virtual int MaxRight() const = 0;
    virtual int MaxBottom() const = 0;
};

// The automatic-placement sub-component ("AutoAlign") of a skinned control.
class IQvAutoAlign {
public:
    virtual ~IQvAutoAlign() = default;
    // The control this one is placed against (nil: none).
    virtual vcl::TControl* Source() const = 0;
    virtual void UpdateAlign(bool Force) = 0;
};

// dynamic_cast of a control to T, remembered per dynamic type (where T lies within an object
// depends on its type only): the walks over the children of every invalidation and paint ask it of
// each control, and a cast across to an interface compares type names on the way.
template <class T>
T* CastControl(const vcl::TControl* Control)
{
    if (!Control) return nullptr;
    struct Entry {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool has = false;
    };
    constexpr int kEntries = 8;
    thread_local Entry cache[kEntries];
    thread_local int next = 0;
    const std::type_info* t = &typeid(*Control);
    auto* base = reinterpret_cast<char*>(const_cast<vcl::TControl*>(Control));
    for (const Entry& e : cache)
        if (e.type == t) return e.has ? reinterpret_cast<T*>(base + e.offset) : nullptr;
    T* r = dynamic_cast<T*>(const_cast<vcl::TControl*>(Control));
    cache[next] = Entry{t, r ? reinterpret_cast<const char*>(r) - base : 0, r != nullptr};
    next = (next + 1) % kEntries;
    return r;
}

// The face of a control, nil for one that has none.
IQvSkinControl* SkinFace(const vcl::TControl* Control);
// The control's kind (Other for controls without the face, and nil).
TQvControlKind KindOf(const vcl::TControl* Control);
inline bool IsKind(const vcl::TControl* Control, TQvControlKind Kind) { return Control && KindOf(Control) == Kind; }
// Panel or custom control: the windowed skinned controls that may show their parent's background.
bool IsPanelOrCustom(const vcl::TControl* Control);

// [SECTION] process-wide control state ---------------------------------------------------------
// One exact point, published while PerformWithPoint delivers a message.
struct TExactMousePoint {
    int X = 0, Y = 0;
    TExactMousePoint* Previous = nullptr;
    vcl::TControl* Control = nullptr;
};
extern TExactMousePoint* ExactMousePoint;
// A control to which a composite control forwards mouse messages (set around the forwarding).
extern vcl::TControl* MouseForwardControl;
// A window whose descendants another window shows, shifted on screen by HostOffset.
extern vcl::TControl* HostWindow;
extern POINT HostOffset;
// A control whose invalidations are counted instead of repainted, and the count.
extern vcl::TControl* WatchedControl;
extern uint32_t WatchedInvalidateCount;

// The exact point when it is meant for Control; nil otherwise.
const TExactMousePoint* ExactPointFor(const vcl::TControl* Control);

// [SECTION] bindings and classes ---------------------------------------------------------------
// The classes accepted by GetSkinObject; empty accepts every class.
using TClassList = std::vector<const rtl::TClassInfo*>;

// The binding of a control. False for nil, for a class outside a non-empty AcceptedClasses, and
// for controls without a binding. Skinned controls answer through their face; other classes whose
// name starts with "TQv" through a published class property "AllSkin" holding a TQvSkinClass.
bool GetSkinObject(const vcl::TControl* Control, TQvSkinClass*& Skin, const TClassList& AcceptedClasses = {});
// The binding, when the control is of one of the kinds (every kind for an empty list).
TQvSkinClass* SkinOfKind(const vcl::TControl* Control, std::initializer_list<TQvControlKind> Kinds);

// The index of the listed class that is Class or its nearest listed ancestor, compared at each
// level by identity, then by name; -1 for nil or none. The walk goes to the root.
int ClassIndexByName(const rtl::TClassInfo* Class, const TClassList& Classes);
// As ClassIndexByName, by identity only.
int ClassIndexOf(const rtl::TClassInfo* Class, const TClassList& Classes);
// Class is Ancestor or descends from it, compared by name; the walk stops at a class named like
// Ancestor's parent.
bool InheritsFromByName(const rtl::TClassInfo* Class, const rtl::TClassInfo* Ancestor);

// [SECTION] image lists -----------------------------------------------------------------------
// The image-note list registers its class and the function that gives the size of one of its
// images; GetImageListSize asks it for lists of that class (and descendants).
using TImageListSizeProc = bool (*)(vcl::TCustomImageList* List, int Index, int& Width, int& Height);
void RegisterImageNoteList(const rtl::TClassInfo* Class, TImageListSizeProc SizeProc);
void GetImageListSize(vcl::TCustomImageList* ImageList, int Index, int& Width, int& Height);

// [SECTION] rectangles and parents ------------------------------------------------------------
// A united with B (B ignored when empty); an empty result is all zeros. True when not empty.
bool UnionRectEx(RECT& Dest, const RECT& A, const RECT& B);
void InflateRectXY(RECT& Rect, int DX, int DY);
bool IsRectEmptyEx(const RECT& r);
// Control is Other or inside it (windowed Other); for a windowless Other only the same control.
bool IsControlOrChildOf(const vcl::TControl* Control, const vcl::TControl* Other);
// Control is Other or lies inside it through graphic parents.
bool IsGraphicChildOf(const vcl::TControl* Control, const vcl::TControl* Other);
vcl::TControl* GetGraphicParent(const vcl::TControl* Control);
// The graphic parent, else the control's parent.
vcl::TControl* GetControlParent(const vcl::TControl* Control);

// Mapping through graphic parents and their scroll offsets. AParent nil means the control parent
// (GetControlParent); EInvalidOperation without one ("Control '%s' has no parent window") or when
// AParent is not an ancestor ("Parent given is not a parent of '%s'").
POINT ParentToClient(const vcl::TControl* Control, POINT P, const vcl::TControl* AParent);
POINT ClientToParent(const vcl::TControl* Control, POINT P, const vcl::TControl* AParent);
// The windowed control that hosts a control (itself when windowed), and a point of the control's
// client area in that host's client coordinates.
vcl::TWinControl* HostWindowOf(const vcl::TControl* Control);
POINT MapToHostWindow(const vcl::TControl* Control, POINT P);

// [SECTION] auto alignment ------------------------------------------------------------------------
// The "AutoAlign" sub-component of a "TQv" component; nil when it has none.
IQvAutoAlign* FindAutoAlign(const rtl::TComponent* Component);
// Every control placed against this one (through its free-notification list) updates its place.
void NotifyAutoAlignSources(vcl::TControl* Control);

// [SECTION] mouse messages with exact points ---------------------------------------------------
// Hands Msg to the control's window procedure with Point packed into LParam (16 bits each) while
// the exact point stands in ExactMousePoint; the previous point comes back afterwards, also when
// the handler throws. 0 for a nil control.
win::LRESULT PerformWithPoint(vcl::TControl* Control, win::UINT Msg, win::WPARAM WParam, POINT Point);

// [SECTION] mirrored position properties -------------------------------------------------------
// The right and bottom edges, and the distances from the control parent's right and bottom client
// edges. Without a control parent the inverted getters give 0 and their setters do nothing.
int GetLeft_Right(const vcl::TControl* Control);
void SetLeft_Right(vcl::TControl* Control, int Value);
int GetTop_Bottom(const vcl::TControl* Control);
void SetTop_Bottom(vcl::TControl* Control, int Value);
int GetLeft_Invert(const vcl::TControl* Control);
void SetLeft_Invert(vcl::TControl* Control, int Value);
int GetTop_Invert(const vcl::TControl* Control);
void SetTop_Invert(vcl::TControl* Control, int Value);

// Publishes the four as unstored integer properties of a skinned control class.
template <class C>
void PublishPositionProperties(rtl::TClassBuilder<C>& c)
{
    c.Property(u"Left_Right", [](C& o) { return GetLeft_Right(&o); }, [](C& o, int v) { SetLeft_Right(&o, v); }).Stored(false);
    c.Property(u"Top_Bottom", [](C& o) { return GetTop_Bottom(&o); }, [](C& o, int v) { SetTop_Bottom(&o, v); }).Stored(false);
    c.Property(u"Left_Invert", [](C& o) { return GetLeft_Invert(&o); }, [](C& o, int v) { SetLeft_Invert(&o, v); }).Stored(false);
    c.Property(u"Top_Invert", [](C& o) { return GetTop_Invert(&o); }, [](C& o, int v) { SetTop_Invert(&o, v); }).Stored(false);
}

} // namespace qv
