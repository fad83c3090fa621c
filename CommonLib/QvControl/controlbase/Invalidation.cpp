// The invalidation walks: children and siblings of windows, graphic children and siblings of
// windowless controls, layer forms, blur and scale widening, the watched count.

#include "CommonLib/QvControl/controlbase/Invalidation.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

#include <algorithm>

namespace qv {

using win::FALSE;
using win::TRUE;

namespace {

using vcl::TControl;
using vcl::TWinControl;
using InvalidateRectProc = win::BOOL (*)(win::HWND, const RECT*, win::BOOL);
// Null until SetPreviousInvalidateRect stores a routine; RealInvalidateRect then calls that
// routine in place of the system one.
InvalidateRectProc g_previous = nullptr;

RECT Intersect(const RECT& a, const RECT& b)
{
    // Disjoint inputs give crossed edges: {0,0,10,10} with {20,0,30,10} yields left 20 and right
    // 10. That becomes all zeros, so callers need one emptiness test.
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return IsRectEmptyEx(r) ? RECT{} : r;
}
RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Grows the binding's dirty rectangle to one bounding box: {0,0,10,10} plus {20,20,30,30} becomes
// {0,0,30,30}.
void AddDirty(TQvSkinClass* skin, const RECT& area)
{
    RECT u;
    UnionRectEx(u, skin->DrawBufferRect(), area);
    skin->SetDrawBufferRect(u);
}

bool Painting(const TControl* c)
{
    return c && (c->ControlState().Contains(vcl::csPaintCopy) || c->ControlState().Contains(vcl::csCustomPaint));
}

// The windowed children the walks look at: panels and custom controls that draw their parent's
// background, and scrolling controls (forms) whose colour lets the background through.
bool ShowsBackground(const TControl* c)
{
    // one look at the face: this runs for every child window of every invalidation
    if (IQvSkinControl* f = SkinFace(c); f && (f->QvKind() == TQvControlKind::Panel || f->QvKind() == TQvControlKind::CustomControl)) {
        // For panels and custom controls DrawParentBg alone decides; one without a binding answers
        // false here and does not reach the form test below.
        TQvSkinClass* s = f->AllSkin();
        return s && s->DrawParentBg();
    }
    return c->IsForm() && ColorAlpha(c->Color()) < 255;
}

// A control without a window handle gets a zero rectangle, which meets no area, so the walks pass
// over it without asking for Handle, which would create the window.
RECT ScreenBounds(TWinControl* c)
{
    RECT r{};
    if (c->HandleAllocated()) win::GetWindowRect(c->Handle(), &r);
    return r;
}

TQvSkinClass* SkinOfAny(const TControl* c)
{
    TQvSkinClass* s = nullptr;
    GetSkinObject(c, s);
    return s;
}

// State of one invalidation, handed by reference through the recursive walks. The affected area is
// kept in screen coordinates because the windows visited each have their own client origin. result
// points at the hook's return value, so a walk can change it.
struct Walk {
    win::HWND wnd = nullptr;
    TControl* control = nullptr;
    bool hadRect = false;
    RECT callRect{}; // client coordinates of wnd
    RECT screen{};   // the affected area on the screen
    RECT client{};   // the affected area in wnd's client coordinates
    win::BOOL code = 0;
    TQvSkinClass* skin = nullptr;
    bool layerMode = false;
    RECT layerRect{};
    TWinControl* layer = nullptr;
    win::BOOL* result = nullptr;
};

// Blur of a dependent widens its area, the layer rectangle and (for a plain call with a
// rectangle) the caller's own invalidation, which runs again.
void WidenForBlur(Walk& w, TQvSkinClass* skin, RECT& area)
{
    if (!skin || skin->DrawBkgBlur() <= 0) return;
    const int d = skin->DrawBkgBlur() + 2;
    InflateRectXY(area, d, d);
    if (w.layerMode) InflateRectXY(w.layerRect, d, d);
    // The growth accumulates over dependents: two of them with blur 3 widen the caller's rectangle
    // by 5 and then by 10, invalidating it each time. The direct call keeps the hook from starting
    // the walks again.
    if (w.hadRect && !IsNotifyCode(w.code)) {
        InflateRectXY(w.callRect, d, d);
        RealInvalidateRect(w.wnd, &w.callRect, FALSE);
        if (w.skin) AddDirty(w.skin, w.callRect);
    }
}

// One dependent window: its stamps, its dirty area, its invalidation.
void SiblingsAbove(Walk& w, TWinControl* p, TControl* c);

// The overlap is found on the screen, then moved to k's client coordinates. With k's client origin
// at screen (100,50), an overlap of {120,60,140,80} becomes {20,10,40,30}.
void TouchDependent(Walk& w, TControl* parentOfK, TWinControl* k)
{
    RECT met = Intersect(ScreenBounds(k), w.screen);
    if (IsRectEmptyEx(met)) return;
    const POINT tl = ScreenRectToClient(k, met);
    RECT area = Offset(met, tl.x - met.left, tl.y - met.top);
    TQvSkinClass* skin = SkinOfAny(k);
    WidenForBlur(w, skin, area);
    if (skin) {
        // The dependent's own content has not changed, just what lies behind it, so the background
        // stamp is zeroed and DrawBufferTk is left alone.
        skin->SetDrawBufferBkgTk(0);
        AddDirty(skin, area);
    }
    // In layer mode the dependent's window is not invalidated; the hook invalidates the layer form
    // once after the walks, with the collected layerRect.
    if (!w.layerMode && k->HandleAllocated()) {
        RealInvalidateRect(k->Handle(), &area, k->ControlStyle().Contains(vcl::csOpaque) ? FALSE : TRUE);
        // UpdateWindow paints synchronously, so it is held back while the parent or the dependent
        // is itself painting, which would otherwise be re-entered.
        if (w.code == kNotifyMovedNow && !Painting(parentOfK) && !Painting(k)) win::UpdateWindow(k->Handle());
        // a blurred dependent changes beyond the area it was told of: the windows above it that
        // show it hear of its widened area too
        if (skin && skin->DrawBkgBlur() > 0 && !IsRectEmptyEx(area)) {
            // The copy gets its own screen area and keeps the original walk unchanged: hadRect
            // false stops further blur from widening the first caller's rectangle, and a null
            // result leaves the return value alone.
            Walk above = w;
            above.wnd = k->Handle();
            above.control = k;
            above.hadRect = false;
            above.skin = skin;
            above.result = nullptr;
            POINT o{};
            win::ClientToScreen(k->Handle(), &o);
            above.screen = Offset(area, o.x, o.y);
            SiblingsAbove(above, k->Parent(), k);
        }
    }
}

// The walk's screen area in the client coordinates of p, for a first look at its children by their
// bounds (the window layer is asked only about those that meet it); nil when p has no window.
bool AreaInClient(const Walk& w, TWinControl* p, RECT& out)
{
    if (!p->HandleAllocated()) return false;
    POINT o{};
    win::ClientToScreen(p->Handle(), &o);
    out = Offset(w.screen, -o.x, -o.y);
    return true;
}

// A cheap test before any window call. Touching edges count as a miss: a control with left 0 and
// width 10 misses an area starting at 10. Without a usable area it answers false and leaves the
// decision to the screen test.
bool MissesArea(const TControl* k, bool haveArea, const RECT& area)
{
    if (!haveArea) return false;
    const int l = k->Left(), t = k->Top();
    return l >= area.right || t >= area.bottom || l + k->Width() <= area.left || t + k->Height() <= area.top;
}

// Descends only through showing children that let the background through; a child that hides it
// ends the walk for its whole subtree, since nothing inside can show the change.
void ChildrenWalk(Walk& w, TControl* c)
{
    auto* wc = CastControl<TWinControl>(c);
    if (!wc || !wc->Showing()) return;
    RECT near{};
    const bool haveArea = AreaInClient(w, wc, near);
    // by index: a dependent painted at once (moved now) may change the list under the walk
    const std::vector<TControl*>& kids = wc->ControlList();
    for (size_t i = 0; i < kids.size(); ++i) {
        TControl* kc = kids[i];
        if (MissesArea(kc, haveArea, near)) continue;
        auto* k = CastControl<TWinControl>(kc);
        if (!k || !k->Showing() || !ShowsBackground(k)) continue;
        if (IsRectEmptyEx(Intersect(ScreenBounds(k), w.screen))) continue;
        TouchDependent(w, c, k);
        ChildrenWalk(w, k);
    }
}

void SiblingsWalk(Walk& w, win::HWND wnd, TControl* c)
{
    win::HWND parentWnd = wnd ? win::GetParent(wnd) : nullptr;
    // The climb ends at a window without the child style; the next test also ends it at a parent
    // that belongs to another thread.
    if (!parentWnd || !(win::GetWindowLongPtrW(wnd, win::GWL_STYLE) & win::WS_CHILD)) return;
    if (win::GetWindowThreadProcessId(parentWnd, nullptr) != win::GetWindowThreadProcessId(wnd, nullptr)) return;
    TWinControl* p = c && c->Parent() ? c->Parent() : vcl::FindControl(parentWnd);
    if (!p || !p->Showing()) return;
    // Ancestors are handled before this level, so the outermost siblings are touched first. A
    // parent without a handle passes null, which ends the recursion at once.
    SiblingsWalk(w, p->HandleAllocated() ? p->Handle() : nullptr, p);
    SiblingsAbove(w, p, c);
}

// The windowed siblings above c that show what lies behind them and meet the walk's area.
void SiblingsAbove(Walk& w, TWinControl* p, TControl* c)
{
    if (!p || !c) return;
    const std::vector<TControl*>& list = p->ControlList();
    auto it = std::find(list.begin(), list.end(), c);
    if (it == list.end()) return;
    RECT near{};
    const bool haveArea = AreaInClient(w, p, near);
    // Starts just past c, because later entries in the control list lie above earlier ones.
    for (size_t i = size_t(it - list.begin()) + 1; i < list.size(); ++i) {
        if (MissesArea(list[i], haveArea, near)) continue;
        auto* s = CastControl<TWinControl>(list[i]);
        if (!s || !s->HandleAllocated() || !s->Showing() || !ShowsBackground(s)) continue;
        if (IsRectEmptyEx(Intersect(ScreenBounds(s), w.screen))) continue;
        // Tells the sender of a notice that a sibling above was affected: the hook then returns -1
        // instead of 0.
        if (IsNotifyCode(w.code) && w.result) *w.result = -1;
        // siblings widen by their background blur from radius 1, as children do
        TouchDependent(w, p, s);
        ChildrenWalk(w, s);
    }
}

} // namespace

// A plain range test: every notice code must lie between these two constants, and ordinary TRUE
// and FALSE must stay outside them.
bool IsNotifyCode(win::BOOL erase) { return erase >= kNotifyMoved && erase <= kNotifyShown; }

void SetPreviousInvalidateRect(void* Routine) { g_previous = reinterpret_cast<InvalidateRectProc>(Routine); }

win::BOOL RealInvalidateRect(win::HWND Wnd, const RECT* Rect, win::BOOL Erase)
{
    // A stored pointer to the hook itself is ignored, as calling it would recurse without end.
    if (g_previous && g_previous != &InvalidateRectHook) return g_previous(Wnd, Rect, Erase);
    return win::sys::InvalidateRect(Wnd, Rect, Erase);
}

vcl::TWinControl* GetLayerForm(const vcl::TControl* Control)
{
    vcl::TWinControl* form = Control ? Control->ParentFormControl() : nullptr;
    return form && (KindOf(form) == TQvControlKind::LayerForm || form->ClassName() == u"TQvLayerForm") ? form : nullptr;
}

// Converts just the top left corner; callers shift the rectangle themselves. A control without a
// window handle needs a parent to supply its origin, else EInvalidOperation is thrown. Control
// must not be null.
POINT ScreenRectToClient(const vcl::TControl* Control, const RECT& Rect)
{
    POINT o;
    if (auto* w = CastControl<const TWinControl>(Control); w && w->HandleAllocated()) {
        o = POINT{};
        win::ClientToScreen(const_cast<TWinControl*>(w)->Handle(), &o);
    } else {
        if (!Control->Parent())
            throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {Control->Name()}));
        o = Control->ClientOrigin();
    }
    return POINT{Rect.left - o.x, Rect.top - o.y};
}

// Invalidates the window first, then stamps its binding, then walks the controls that show it.
// Calls from other threads go straight through, as the control lists belong to the main thread. A
// plain call returns the system's result; a notice returns 0, or -1 when it met a sibling above.
win::BOOL InvalidateRectHook(win::HWND Wnd, const RECT* Rect, win::BOOL Erase)
{
    if (!rtl::IsMainThread()) return RealInvalidateRect(Wnd, Rect, Erase);
    TWinControl* control = Wnd ? vcl::FindControl(Wnd) : nullptr;
    TQvSkinClass* skin = SkinOfKind(control, {TQvControlKind::Panel, TQvControlKind::CustomControl, TQvControlKind::LayerForm});
    bool skipChildren = IsKind(control, TQvControlKind::LayerForm);
    bool suppress = false;
    TWinControl* layer = GetLayerForm(control);
    if (layer) {
        // The children are not skipped for good: the layer branch below walks them once layerMode
        // is set, so that blur widens layerRect and no child window is invalidated.
        skipChildren = true;
        if (control != layer) suppress = true; // painted through the form
    }
    const win::BOOL code = IsNotifyCode(Erase) ? Erase : 0;
    if (code) {
        // a notice never invalidates the window itself
        suppress = true;
        Erase = FALSE;
        if (code == kNotifyMoved || code == kNotifyMovedNow) skipChildren = true;
    }
    RECT adjusted{};
    const RECT* rect = Rect;
    if (Rect && skin) {
        adjusted = *Rect;
        if (int blur = skin->Draw()->DrawBlur(); blur > 0) InflateRectXY(adjusted, blur + 2, blur + 2);
        // Covers both the scaled and the unscaled place. At scale 150, {10,10,19,19} keeps left 10
        // and gets right 30, from 20 * 150 / 100; at scale 50 left drops to 5 and right stays 19.
        if (int s = skin->DrawScale(); s != 100) {
            adjusted.left = std::min(adjusted.left, win::MulDiv(adjusted.left, s, 100));
            adjusted.top = std::min(adjusted.top, win::MulDiv(adjusted.top, s, 100));
            adjusted.right = std::max(adjusted.right, win::MulDiv(adjusted.right + 1, s, 100));
            adjusted.bottom = std::max(adjusted.bottom, win::MulDiv(adjusted.bottom + 1, s, 100));
        }
        rect = &adjusted;
    }
    win::BOOL result = TRUE;
    if (!suppress) {
        result = RealInvalidateRect(Wnd, rect, Erase);
        if (!result) return result;
    }
    if (code) result = 0;
    if (!control) return result;

    // Counts when either control contains the other; the walks below still run.
    if (WatchedControl && (IsControlOrChildOf(control, WatchedControl) || IsControlOrChildOf(WatchedControl, control)))
        ++WatchedInvalidateCount;

    Walk w;
    w.wnd = Wnd;
    w.control = control;
    w.code = code;
    w.skin = skin;
    w.result = &result;
    RECT clientBox{};
    if (!win::GetClientRect(Wnd, &clientBox)) clientBox = RECT{0, 0, control->Width(), control->Height()};
    if (rect) {
        w.hadRect = true;
        w.client = Intersect(clientBox, *rect);
        // A rectangle wholly outside the client area ends here, with stamps and dependents
        // untouched.
        if (IsRectEmptyEx(w.client)) return result;
        w.callRect = w.client;
        POINT o{};
        win::ClientToScreen(Wnd, &o);
        w.screen = Offset(w.client, o.x, o.y);
    } else {
        // Without a rectangle the screen area is the whole window including its frame, while the
        // dirty area stays within the client box.
        win::GetWindowRect(Wnd, &w.screen);
        w.client = clientBox;
    }
    if (IsRectEmptyEx(w.screen)) return result;
    if (skin) {
        // Must come before the walks: a dependent painted at once during them may draw this
        // control's background and should find it already marked as changed.
        skin->SetDrawBufferTk(0);
        AddDirty(skin, w.client);
    }
    if (!skipChildren) ChildrenWalk(w, control);
    if (layer) {
        w.layerRect = w.client;
        if (control != layer && layer->HandleAllocated()) {
            // Moves the area into the form's client coordinates by its top left corner; the size
            // stays the same.
            POINT tl{w.screen.left, w.screen.top};
            tl = layer->ScreenToClient(tl);
            w.layerRect = Offset(w.client, tl.x - w.client.left, tl.y - w.client.top);
        }
        w.layerMode = true;
        if (code != kNotifyMoved && code != kNotifyMovedNow) ChildrenWalk(w, control);
        if (code != kNotifyGrown) SiblingsWalk(w, Wnd, control);
        if (TQvSkinClass* ls = SkinFace(layer) ? SkinFace(layer)->AllSkin() : nullptr) AddDirty(ls, w.layerRect);
        // Comes after both walks, when blurred dependents have finished widening layerRect.
        if (layer->HandleAllocated()) RealInvalidateRect(layer->Handle(), &w.layerRect, FALSE);
    } else if (code != kNotifyGrown) {
        SiblingsWalk(w, Wnd, control);
    }
    return result;
}

// [SECTION] windowless controls --------------------------------------------------------------------
namespace {

// At design time a hidden control still counts as visible, unless the designer hides it or its
// style forbids showing it there.
bool VisibleForInvalidation(const TControl* c)
{
    if (c->Visible()) return true;
    return c->IsDesigning() && !c->ControlState().Contains(vcl::csDesignerHide) &&
           !c->ControlStyle().Contains(vcl::csNoDesignVisible);
}

// The graphic children of G: the controls of its window whose graphic parent is G.
std::vector<TControl*> GraphicChildren(const TControl* g)
{
    // Returns a copy in the order of the host's list, so the result does not follow later changes
    // to that list. Each call scans all controls of the host.
    std::vector<TControl*> out;
    TWinControl* host = HostWindowOf(g);
    if (!host) return out;
    for (TControl* c : host->ControlList())
        if (GetGraphicParent(c) == g) out.push_back(c);
    return out;
}

bool TakesBackground(const TControl* k, TQvSkinClass* skin)
{
    return skin && (skin->DrawParentBg() || !k->ControlStyle().Contains(vcl::csOpaque));
}

void HandleGraphic(TControl* k, const RECT& r);

// The rectangle goes down unchanged, because graphic children have the same host window and their
// bounds are in its coordinates.
void GraphicChildrenWalk(TControl* g, const RECT& r)
{
    for (TControl* k : GraphicChildren(g)) {
        if (!k->Visible()) continue;
        TQvSkinClass* skin = SkinOfKind(k, {TQvControlKind::GraphicControl});
        if (!TakesBackground(k, skin)) continue;
        HandleGraphic(k, r);
    }
}

// A graphic control that shows what lies behind it and meets R (host coordinates).
void HandleGraphic(TControl* k, const RECT& r)
{
    TQvSkinClass* skin = SkinOfKind(k, {TQvControlKind::GraphicControl});
    const RECT bounds = k->BoundsRect();
    if (IsRectEmptyEx(Intersect(bounds, r))) return;
    if (skin && skin->DrawBkgBlur() > 0) {
        TWinControl* host = HostWindowOf(k);
        if (host && host->HandleAllocated()) {
            // Blur takes in the whole control, not just the overlap: bounds {10,10,50,50} with
            // blur 4 give {4,4,56,56}. Going through the hook lets windows that show the host hear
            // of this larger area.
            RECT area = bounds;
            InflateRectXY(area, skin->DrawBkgBlur() + 2, skin->DrawBkgBlur() + 2);
            InvalidateRectHook(host->Handle(), &area, host->ControlStyle().Contains(vcl::csOpaque) ? FALSE : TRUE);
        }
    }
    if (skin) skin->SetDrawBufferBkgTk(0);
    GraphicChildrenWalk(k, r);
}

void GraphicSiblingsWalk(TControl* g, const RECT& r)
{
    TControl* gp = GetGraphicParent(g);
    std::vector<TControl*> list;
    if (gp) {
        // A hidden graphic parent ends the climb: nothing beside or inside it can be affected on
        // screen.
        if (!gp->Visible()) return;
        GraphicSiblingsWalk(gp, r);
        list = GraphicChildren(gp);
    } else {
        TWinControl* p = g->Parent();
        if (!p || !p->Showing() || p->AlignDisabled()) return;
        for (TControl* c : p->ControlList())
            if (KindOf(c) == TQvControlKind::GraphicControl && !GetGraphicParent(c)) list.push_back(c);
    }
    bool below = true;
    for (TControl* s : list) {
        if (s == g) {
            below = false;
            continue;
        }
        TQvSkinClass* skin = SkinOfKind(s, {TQvControlKind::GraphicControl});
        if (!skin || !s->Visible()) continue;
        // Siblings listed before g are handled whenever they are skinned and visible; those after
        // it must also let the background through.
        if (!below && !TakesBackground(s, skin)) continue;
        HandleGraphic(s, r);
    }
}

// A visible opaque control below this one in its parent's list covers R: nothing to erase there.
bool BackgroundClipped(const TControl* control, const RECT& r)
{
    // Starts from the outermost graphic parent, since controls listed after that one are not below
    // the group. One opaque control must cover all of r; two that each cover half do not count.
    // The caller has checked that there is a parent.
    const TControl* self = control;
    while (GetGraphicParent(self)) self = GetGraphicParent(self);
    TWinControl* p = control->Parent();
    for (TControl* c : p->ControlList()) {
        if (c == self) break;
        if (!c->Visible() || !c->ControlStyle().Contains(vcl::csOpaque)) continue;
        const RECT b = c->BoundsRect();
        if (b.left <= r.left && b.top <= r.top && b.right >= r.right && b.bottom >= r.bottom) return true;
    }
    return false;
}

} // namespace

// Works in the parent window's client coordinates: clips the area, marks the windowless controls
// it touches, widens it for blur and hands it to the hook, which deals with the windowed ones.
void InvalidateControlRect(vcl::TControl* Control, bool IsVisible, bool IsOpaque, const RECT* Rect)
{
    if (!Control) return;
    if (!IsVisible && Control != WatchedControl && !(Control->IsDesigning() && VisibleForInvalidation(Control))) return;
    TWinControl* parent = Control->Parent();
    if (!parent || !parent->HandleAllocated()) return;
    RECT r = Control->BoundsRect();
    if (Rect) {
        // Rect is relative to the control. For a 100 by 20 control at (30,40), {90,0,120,20} moves
        // to {120,40,150,60} and is clipped to {120,40,130,60}.
        r = Intersect(Offset(*Rect, r.left, r.top), r);
        if (IsRectEmptyEx(r)) return;
    }
    if (KindOf(Control) == TQvControlKind::GraphicControl) {
        if (TQvSkinClass* s = SkinFace(Control)->AllSkin()) {
            s->SetDrawBufferTk(0);
            // The whole control is marked dirty even when Rect names just a part of it.
            s->SetDrawBufferRect(RECT{0, 0, Control->Width(), Control->Height()});
        }
        for (TControl* g = GetGraphicParent(Control); g; g = GetGraphicParent(g)) {
            // A hidden graphic parent normally ends the call; while a control is watched the loop
            // goes on, so that the count below can be reached.
            if (!g->Visible() && !WatchedControl) return;
            r = Intersect(r, g->BoundsRect());
            if (IsRectEmptyEx(r)) return;
        }
        // For a hidden watched graphic control, changes in it or inside it are counted and nothing
        // is invalidated.
        if (WatchedControl && !WatchedControl->Visible() && KindOf(WatchedControl) == TQvControlKind::GraphicControl &&
            IsGraphicChildOf(Control, WatchedControl)) {
            ++WatchedInvalidateCount;
            return;
        }
        GraphicChildrenWalk(Control, r);
    }
    GraphicSiblingsWalk(Control, r);
    // Blur adds up along the graphic parents: 3 on the control and 1 on its parent widen r by 5
    // and then 3, 8 in all. This follows the sibling walk, which therefore sees the unwidened
    // area.
    for (TControl* c = Control; c && c != parent; c = GetControlParent(c))
        if (TQvSkinClass* s = SkinOfAny(c); s && s->Draw()->DrawBlur() > 0)
            InflateRectXY(r, s->Draw()->DrawBlur() + 2, s->Draw()->DrawBlur() + 2);
    const bool erase = !(IsOpaque || parent->ControlStyle().Contains(vcl::csOpaque) || BackgroundClipped(Control, r));
    InvalidateRectHook(parent->Handle(), &r, erase ? TRUE : FALSE);
}

} // namespace qv
