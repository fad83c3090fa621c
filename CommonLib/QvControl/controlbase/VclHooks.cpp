// The skin's handlers in the control hook table, and their installation.

#include "CommonLib/QvControl/controlbase/VclHooks.h"

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/win/gdi/ApiHooks.h"

#include <algorithm>
#include <set>

namespace qv {

namespace {

using vcl::TControl;
using vcl::TMessage;
using vcl::TWinControl;

// A field here holds a real predecessor only while its row is listed in g_in; TakeOut sets it back
// to null.
vcl::TControlHooks g_saved{}; // the handlers that stood before ours
vcl::TControlHooks g_plain{}; // what PreviousControlHooks answers while a row is out
// Copied in by SetSkinPaintHandlers and read only at installation; a handler left empty keeps its
// row out of the table.
TSkinPaintHandlers g_paint;
// Doubles as the mark that the InvalidateRect entry is patched: null means it is not.
void* g_savedInvalidateRect = nullptr;
bool g_installed = false;

// Our handlers run only while their row is in, so the saved row is the one before them.
const vcl::TControlHooks& Prev() { return g_saved; }

// [SECTION] scales ---------------------------------------------------------------------------
int ScaleOf(const TControl* c, std::initializer_list<TQvControlKind> kinds)
{
    // A control without a skin of the asked kinds counts as 100 percent, the neutral scale that
    // ScalesOf leaves out.
    TQvSkinClass* s = SkinOfKind(c, kinds);
    return s ? s->DrawScale() : 100;
}
// Unlike kOwnScaleKinds this leaves out GraphicControl: it serves to ask a parent window for the
// scale it applies to its windowless children.
constexpr std::initializer_list<TQvControlKind> kWindowedKinds = {TQvControlKind::Panel, TQvControlKind::CustomControl,
                                                                   TQvControlKind::LayerForm};
constexpr std::initializer_list<TQvControlKind> kOwnScaleKinds = {TQvControlKind::Panel, TQvControlKind::CustomControl,
                                                                   TQvControlKind::GraphicControl, TQvControlKind::LayerForm};

// The scales a point of the control passes on its way to the screen, nearest first.
std::vector<int> ScalesOf(const TControl* self)
{
    // Stays empty when nothing is scaled, so both mapping functions then only shift by the origin.
    std::vector<int> out;
    if (KindOf(self) == TQvControlKind::GraphicControl)
        for (TControl* g = GetGraphicParent(self); g; g = GetGraphicParent(g))
            if (int s = ScaleOf(g, kOwnScaleKinds); s != 100) out.push_back(s);
    if (int s = ScaleOf(self, kOwnScaleKinds); s != 100) out.push_back(s);
    // A windowless control is drawn in its parent's window and so takes on that window's scale; a
    // windowed control has its own window and skips this.
    if (!CastControl<const TWinControl>(self))
        if (int s = ScaleOf(self->Parent(), kWindowedKinds); s != 100) out.push_back(s);
    return out;
}

bool InsideHost(const TControl* self) { return HostWindow && IsControlOrChildOf(self, HostWindow); }

// [SECTION] mapping ----------------------------------------------------------------------------
POINT SkinClientToScreen(const TControl* self, POINT p)
{
    // The scales multiply up one after the other: with 150 and 200, x = 10 becomes 15 and then 30.
    // MulDiv rounds at each step, so a trip to the screen and back can be off by a pixel or more.
    for (int s : ScalesOf(self)) {
        p.x = win::MulDiv(p.x, s, 100);
        p.y = win::MulDiv(p.y, s, 100);
    }
    // The origin is added after scaling because it is already in screen pixels; scaling the sum
    // would move the control itself.
    const POINT o = self->ClientOrigin();
    POINT r{o.x + p.x, o.y + p.y};
    if (InsideHost(self)) {
        r.x -= HostOffset.x;
        r.y -= HostOffset.y;
    }
    return r;
}

// Undoes SkinClientToScreen step by step: host offset first, then origin, then scales. A change to
// one of the two must be mirrored in the other, or points drift between them.
POINT SkinScreenToClient(const TControl* self, POINT p)
{
    if (InsideHost(self)) {
        p.x += HostOffset.x;
        p.y += HostOffset.y;
    }
    const POINT o = self->ClientOrigin();
    p.x -= o.x;
    p.y -= o.y;
    // Dividing in the same order as the multiplication changes nothing but rounding: 30 with
    // scales 150 and 200 gives 20 and then 10.
    for (int s : ScalesOf(self)) {
        p.x = win::MulDiv(p.x, 100, s);
        p.y = win::MulDiv(p.y, 100, s);
    }
    return p;
}

// Windowed controls keep the previous answer. A windowless one adds its position to the origin of
// its graphic parent if it has one, else to that of its parent window.
POINT SkinGetClientOrigin(const TControl* self)
{
    if (CastControl<const TWinControl>(self)) return Prev().GetClientOrigin(self);
    if (TControl* g = GetGraphicParent(self)) {
        // inside a graphic parent: its origin, shifted by its scroll offset
        IQvSkinControl* gf = SkinFace(g);
        const POINT o = g->ClientOrigin();
        // With a parent origin of 200, Left 30 and ScrollX 10 the result is 220: scrolling the
        // parent forward moves the child back. A parent without a skin face counts as not
        // scrolled.
        return POINT{o.x + self->Left() - (gf ? gf->ScrollX() : 0), o.y + self->Top() - (gf ? gf->ScrollY() : 0)};
    }
    if (!self->Parent())
        throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {self->Name()}));
    POINT o = self->Parent()->ClientOrigin();
    int l = self->Left(), t = self->Top();
    // Left and Top are in the parent's unscaled units while its origin is in screen pixels: at 150
    // percent a Left of 40 lies 60 pixels from the origin.
    if (int s = ScaleOf(self->Parent(), kWindowedKinds); s != 100) {
        l = win::MulDiv(l, s, 100);
        t = win::MulDiv(t, s, 100);
    }
    return POINT{o.x + l, o.y + t};
}

POINT SkinParentToClient(const TControl* self, POINT p) { return qv::ParentToClient(self, p, nullptr); }
POINT SkinClientToParent(const TControl* self, POINT p) { return qv::ClientToParent(self, p, nullptr); }

// [SECTION] bounds and constraints -----------------------------------------------------------------
void SkinConstrainedResize(TControl* self, int& minW, int& minH, int& maxW, int& maxH)
{
    // MaxRight and MaxBottom limit the far edges, so they are turned into a largest size at the
    // present position: MaxRight 300 with Left 50 allows a width of 250. Zero means no limit, both
    // here and in maxW and maxH, and a tighter maximum passed in is kept.
    if (auto* limits = dynamic_cast<IQvSizeLimits*>(self->Constraints())) {
        if (limits->MaxRight() > 0) {
            const int m = limits->MaxRight() - self->Left();
            if (maxW == 0 || maxW >= m) maxW = m;
        }
        if (limits->MaxBottom() > 0) {
            const int m = limits->MaxBottom() - self->Top();
            if (maxH == 0 || maxH >= m) maxH = m;
        }
    }
    // Called last so that the previous handler works with the narrowed maxima.
    Prev().ConstrainedResize(self, minW, minH, maxW, maxH);
}

void SkinSetBounds(TControl* self, int left, int top, int width, int height)
{
    // The old bounds must be read before the previous handler overwrites them. The comparison
    // below uses the bounds the control ended up with, not the ones asked for, which may have been
    // constrained.
    const int l = self->Left(), t = self->Top(), w = self->Width(), h = self->Height();
    Prev().SetBounds(self, left, top, width, height);
    const bool moved = self->Left() != l || self->Top() != t;
    const bool sized = self->Width() != w || self->Height() != h;
    // Only a pure move is announced here; SkinResize tells the auto-align sources about changes of
    // size.
    if (moved && !sized) {
        if (IQvSkinControl* f = SkinFace(self); f && f->QvKind() == TQvControlKind::GraphicControl) f->DoPosChanged();
        NotifyAutoAlignSources(self);
    }
}

void SkinUpdateAnchorRules(TControl* self)
{
    Prev().UpdateAnchorRules(self);
    TControl* g = GetGraphicParent(self);
    // Controls anchored left and top keep their place whatever the parent's size, so they need no
    // original size. The others are skipped while they are moved by anchors or loaded.
    if (!g || self->AnchorMove() || self->IsLoading() || self->Anchors() == vcl::TAnchors{vcl::akLeft, vcl::akTop}) return;
    POINT size = self->OriginalParentSize();
    // The graphic parent may replace the size it is handed; the result is stored so that anchors
    // are measured against the graphic parent rather than the window.
    g->UpdateControlOriginalParentSize(self, size);
    self->SetOriginalParentSize(size);
}

RECT SkinGetBoundsRect(const TControl* self)
{
    // Only a graphic control inside a graphic parent is treated specially; its rectangle is given
    // in the host window's coordinates instead of those of its direct parent.
    IQvSkinControl* f = SkinFace(self);
    if (!f || f->QvKind() != TQvControlKind::GraphicControl || !f->GraphicParent()) return Prev().GetBoundsRect(self);
    // The control's own scroll offset is passed as the point, so that the mapping yields its
    // visible top left corner and not its scrolled content's start.
    const POINT o = MapToHostWindow(self, POINT{f->ScrollX(), f->ScrollY()});
    return RECT{o.x, o.y, o.x + self->Width(), o.y + self->Height()};
}

void SkinSetBoundsRect(TControl* self, const RECT& r)
{
    TControl* g = GetGraphicParent(self);
    IQvSkinControl* gf = SkinFace(g);
    if (!g || !gf) {
        Prev().SetBoundsRect(self, r);
        return;
    }
    // Turns a host window rectangle into a position inside the graphic parent. If the parent's
    // corner maps to 100 and its ScrollX is 20, r.left = 130 gives Left 50, which shows at 100 +
    // 50 - 20 = 130 again.
    const POINT o = MapToHostWindow(g, POINT{gf->ScrollX(), gf->ScrollY()});
    self->SetBounds(r.left + gf->ScrollX() - o.x, r.top + gf->ScrollY() - o.y, r.Width(), r.Height());
}

void SkinInvalidateControl(TControl* self)
{
    if (CastControl<TWinControl>(self)) {
        Prev().InvalidateControl(self);
        return;
    }
    // A windowless control has no window of its own to invalidate; its visibility and opaqueness
    // go along as they are at this moment.
    InvalidateControlRect(self, self->Visible(), self->ControlStyle().Contains(vcl::csOpaque), nullptr);
}

// [SECTION] mouse points -----------------------------------------------------------------------
POINT MessagePoint(const TMessage& m) { return POINT{win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)}; }

// Controls beyond 16-bit sizes take the exact point meant for them, else the cursor.
POINT PointForLarge(const TControl* self, const TMessage& m)
{
    // LParam packs each coordinate into 16 signed bits, at most 32767. A control 32768 wide has
    // its last pixel at 32767 and still fits; anything larger could wrap to a negative value.
    if (self->Width() <= 32768 && self->Height() <= 32768) return MessagePoint(m);
    if (const TExactMousePoint* e = ExactPointFor(self)) return POINT{e->X, e->Y};
    POINT p;
    // This is where the cursor is now, which may differ from where it was when the message was
    // made; it serves only when no exact point was left for the control.
    win::GetCursorPos(&p);
    return self->ScreenToClient(p);
}

// Prefers the exact point whatever the control's size, and unlike PointForLarge never asks for the
// cursor.
POINT ExactOrMessage(const TControl* self, const TMessage& m)
{
    if (const TExactMousePoint* e = ExactPointFor(self)) return POINT{e->X, e->Y};
    return MessagePoint(m);
}

void SkinWMMouseMove(TControl* self, TMessage& m)
{
    // The default handling runs even for controls that opted out of the standard events.
    self->DefaultHandler(m);
    if (self->ControlStyle().Contains(vcl::csNoStdEvents)) return;
    const POINT p = PointForLarge(self, m);
    self->MouseMove(vcl::KeysToShiftState(m.WParam), p.x, p.y);
}

void SkinDoMouseDown(TControl* self, TMessage& m, vcl::TMouseButton button, vcl::TShiftState shift)
{
    if (self->ControlStyle().Contains(vcl::csNoStdEvents)) return;
    const POINT p = PointForLarge(self, m);
    // The caller's shift state is added to the one read from the message's keys, since the keys
    // alone can't tell everything about the press.
    self->MouseDown(button, vcl::KeysToShiftState(m.WParam) + shift, p.x, p.y);
}

void SkinDoMouseUp(TControl* self, TMessage& m, vcl::TMouseButton button)
{
    if (self->ControlStyle().Contains(vcl::csNoStdEvents)) return;
    const POINT p = ExactOrMessage(self, m);
    self->MouseUp(button, vcl::KeysToShiftState(m.WParam), p.x, p.y);
}

void SkinWMLButtonUp(TControl* self, TMessage& m)
{
    self->DefaultHandler(m);
    // The capture is let go before Click, so click handlers run without the mouse being held by
    // this control.
    if (self->ControlStyle().Contains(vcl::csCaptureMouse) && vcl::GetCaptureControl() == self) self->MouseCapture(false);
    if (self->ControlState().Contains(vcl::csClicked)) {
        // Cleared before Click, so a message loop started by the handler does not find the control
        // still marked as pressed.
        self->ExcludeControlState(vcl::csClicked);
        const POINT p = ExactOrMessage(self, m);
        const RECT r = self->ClientRect();
        // A release outside the client area cancels the click. Right and bottom are exclusive:
        // with a right edge of 80, x = 79 clicks and x = 80 does not.
        if (p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom) {
            // A click handler may destroy the control; after that self must not be touched, so the
            // mouse-up event is dropped.
            const vcl::detail::TControlWatch watch(self);
            self->Click();
            if (!watch.Alive()) return;
        }
    }
    // Goes through the table rather than straight to SkinDoMouseUp, so whatever handler stands in
    // that row is the one that runs.
    vcl::ControlHooks().DoMouseUp(self, m, vcl::mbLeft);
}

// [SECTION] wheel ------------------------------------------------------------------------------
void SkinCMMouseWheel(TControl* self, TMessage& m)
{
    m.Result = 0;
    // The high word is signed: 0xFF88 must come out as -120, not 65416.
    const int delta = int(int16_t(win::HIWORD(m.WParam)));
    // The point of a wheel message is in screen coordinates and is handed on that way.
    if (self->DoMouseWheel(vcl::KeysToShiftState(win::LOWORD(m.WParam)), delta, MessagePoint(m))) {
        m.Result = 1;
        return;
    }
    // An unhandled wheel climbs from parent to parent, each running this same step, until one
    // handles it or there is no parent left and the result stays 0.
    if (TControl* parent = GetControlParent(self)) m.Result = parent->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
}

TControl* DeepestAt(TControl* c, POINT screen);

// The window layer gives the wheel to the focus window: the control under the mouse (the deepest
// graphic child there) is asked first, then the control whose handler runs.
void SkinMouseWheelHandler(TControl* self, TMessage& m)
{
    m.Result = 0;
    TControl* capture = vcl::GetCaptureControl();
    // A capture control without a parent gets the message first, unless it is this control or its
    // form.
    if (capture && capture != self && capture != self->ParentFormControl() && !capture->Parent()) capture->WndProc(m);
    if (m.Result == 0) {
        TControl* under = vcl::GetMouseControl();
        // (a control inside it has offered the wheel to its children already)
        if (under && under->Parent() && !IsGraphicChildOf(self, under)) under = DeepestAt(under, MessagePoint(m));
        // The capture control and self are left out here, so neither is asked twice: the first had
        // its turn above, the second follows below.
        if (under && under != self && under != capture) m.Result = under->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
    }
    if (m.Result == 0) m.Result = self->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
}

// [SECTION] drag target and cursor --------------------------------------------------------------
TControl* DeepestAt(TControl* c, POINT screen)
{
    IQvSkinControl* f = SkinFace(c);
    // Anything but a graphic control is its own deepest control, so callers can pass whatever
    // ControlAtPos finds.
    if (!f || f->QvKind() != TQvControlKind::GraphicControl) return c;
    TControl* deep = f->GraphicChildAt(c->ScreenToClient(screen));
    return deep ? deep : c;
}

TControl* SkinFindDragTarget(POINT screenPos, bool allowDisabled)
{
    TWinControl* w = vcl::FindVCLWindow(screenPos);
    if (!w) return nullptr;
    if (TControl* c = w->ControlAtPos(w->ScreenToClient(screenPos), allowDisabled)) return DeepestAt(c, screenPos);
    // With no child at the point the window itself is the target.
    return w;
}

void SkinWMSetCursor(TWinControl* self, TMessage& m)
{
    // Read as signed because HTERROR is negative; the high word holds the mouse message that
    // caused the request.
    const int hit = int(int16_t(win::LOWORD(uintptr_t(m.LParam))));
    const win::UINT mouseMsg = win::HIWORD(uintptr_t(m.LParam));
    // A child window passes this message up to its parent with its own handle in WParam; comparing
    // handles keeps this window from setting the cursor for such a child.
    if (reinterpret_cast<win::HWND>(m.WParam) == (self->HandleAllocated() ? self->Handle() : nullptr) && hit == int(win::HTCLIENT)) {
        // The search goes from the application-wide cursor to the deepest control under the mouse
        // and then to this window; crDefault at one stage means that the next one decides.
        vcl::TCursor cursor = vcl::Screen ? vcl::Screen->Cursor() : vcl::crDefault;
        if (cursor == vcl::crDefault) {
            POINT p;
            win::GetCursorPos(&p);
            if (TControl* c = self->ControlAtPos(self->ScreenToClient(p), false)) {
                c = DeepestAt(c, p);
                cursor = c->IsDesigning() ? vcl::crArrow : c->Cursor();
            }
        }
        if (cursor == vcl::crDefault) cursor = self->IsDesigning() ? vcl::crArrow : self->Cursor();
        if (cursor != vcl::crDefault && vcl::Screen) {
            // A null cursor hides the pointer, which is what crNone asks for.
            win::SetCursor(cursor == vcl::crNone ? nullptr : vcl::Screen->Cursors(cursor));
            // A nonzero result ends the processing, so the previous handler is not run and can't
            // set another cursor.
            m.Result = 1;
            return;
        }
    } else if (hit == int(win::HTERROR) && mouseMsg == win::WM_LBUTTONDOWN && vcl::Application) {
        // A press on a window that can't take it, such as one disabled by a modal dialog, brings
        // the application forward when its last active popup is not in the foreground.
        win::HWND main = vcl::Application->Handle();
        if (main && win::GetLastActivePopup(main) != win::GetForegroundWindow()) vcl::Application->BringToFront();
    }
    Prev().WMSetCursor(self, m);
}

// [SECTION] placement and alignment notices ----------------------------------------------------------
bool IsWindowedSkinned(const TControl* c)
{
    const TQvControlKind k = KindOf(c);
    return k == TQvControlKind::Panel || k == TQvControlKind::CustomControl || k == TQvControlKind::LayerForm;
}

void SkinWMWindowPosChanging(TWinControl* self, TMessage& m)
{
    auto* wp = reinterpret_cast<win::WINDOWPOS*>(m.LParam);
    if (wp && !self->IsDestroying() && !self->ControlState().Contains(vcl::csReadingState) && self->HandleAllocated()) {
        // With all three flags set the window keeps its size, place and order; the message then
        // matters only for showing or hiding.
        constexpr win::UINT kStill = win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOZORDER;
        win::HWND h = self->Handle();
        const bool hasParent = self->Parent() || win::GetParent(h);
        if ((wp->flags & kStill) != kStill && !IsWindowedSkinned(self)) {
            // The third argument carries a notice code instead of a plain erase flag;
            // InvalidateRectHook, which takes the place of InvalidateRect, receives it.
            if (hasParent) win::InvalidateRect(h, nullptr, kNotifyMoved);
            // The message comes before the change, so Width and Height are still the old ones:
            // going from 200x100 to 200x120 counts as grown, to 180x90 does not.
            if (!(wp->flags & win::SWP_NOSIZE) && (wp->cx > self->Width() || wp->cy > self->Height()))
                win::InvalidateRect(h, nullptr, kNotifyGrown);
        } else if ((wp->flags & kStill) == kStill && (wp->flags & (win::SWP_SHOWWINDOW | win::SWP_HIDEWINDOW)) && self->Parent() &&
                   !IsPanelOrCustom(self)) {
            win::InvalidateRect(h, nullptr, kNotifyShown);
        }
    }
    Prev().WMWindowPosChanging(self, m);
}

void SkinRequestAlign(TControl* self)
{
    Prev().RequestAlign(self);
    if (auto* w = CastControl<TWinControl>(self)) {
        // Without a window handle the children are laid out right here. Loading, reading and
        // destruction are left out, and so is a control whose alignment is already disabled, which
        // stops nested requests.
        if (!w->HandleAllocated() && !w->IsDestroying() && !w->AlignDisabled() && !w->IsLoading() &&
            !w->ControlState().Contains(vcl::csReadingState)) {
            w->DisableAlign();
            RECT r{0, 0, w->Width(), w->Height()};
            // Each edge moves in by twice the border width: a 100x60 control with a border of 3
            // gives 6, 6, 94, 54.
            InflateRectXY(r, -2 * w->BorderWidth(), -2 * w->BorderWidth());
            w->AlignControls(nullptr, r);
            // Must be cleared before EnableAlign, which would otherwise find alignment still
            // pending and start another pass.
            w->ExcludeControlState(vcl::csAlignmentNeeded);
            w->EnableAlign();
        }
        if (!IsPanelOrCustom(w) && w->HandleAllocated()) win::InvalidateRect(w->Handle(), nullptr, kNotifyShown);
        NotifyAutoAlignSources(w);
    }
    if (IQvAutoAlign* a = FindAutoAlign(self)) a->UpdateAlign(false);
}

void SkinAdjustClientRect(TWinControl* self, RECT& r)
{
    // The incoming rectangle is replaced by the full client area, taken from the window or,
    // without one, worked out from the size as in SkinRequestAlign; the previous handler then
    // narrows it.
    if (self->HandleAllocated()) {
        win::GetClientRect(self->Handle(), &r);
    } else {
        r = RECT{0, 0, self->Width(), self->Height()};
        InflateRectXY(r, -2 * self->BorderWidth(), -2 * self->BorderWidth());
    }
    Prev().AdjustClientRect(self, r);
}

void SkinResize(TControl* self)
{
    // The auto-align sources are told first, so the previous handler already finds them informed.
    NotifyAutoAlignSources(self);
    Prev().Resize(self);
}

// [SECTION] double-buffered painting of windowed controls --------------------------------------------
// Double-buffered windows paint through a top-down 32-bit paint buffer: white under a form of its
// own, else black (transparent); forms that show their parent's background keep the buffer's alpha,
// other windows end opaque.
void SkinWinWMPaint(TWinControl* self, TMessage& m)
{
    // A DC in WParam means somebody wants the picture in a target of their own, so no buffer is
    // set up for it.
    if (!self->DoubleBuffered() || m.WParam || !self->HandleAllocated()) {
        Prev().WMPaint(self, m);
        return;
    }
    win::HWND h = self->Handle();
    win::PAINTSTRUCT ps;
    // Each successful BeginPaint needs its EndPaint, even when no buffer could be had; without it
    // the window would stay invalid and be asked to paint again and again.
    win::HDC dc = win::BeginPaint(h, &ps);
    win::HDC buf = nullptr;
    win::HPAINTBUFFER pb = dc ? win::BeginBufferedPaint(dc, &ps.rcPaint, win::BPBF_TOPDOWNDIB, nullptr, &buf) : nullptr;
    if (pb) {
        const bool ownForm = self->IsForm() && !self->IsDesigning();
        // plain fills: white is opaque, black transparent, whatever the alpha-keeping drawing does
        win::sys::BitBlt(buf, 0, 0, self->Width(), self->Height(), nullptr, 0, 0, ownForm ? win::WHITENESS : win::BLACKNESS);
        const bool keepsAlpha = self->IsForm() && (self->IsDesigning() || self->ParentBackground());
        if (keepsAlpha) MakeDC32(buf, self);
        // A child form with a translucent colour lets its parent show through, so the parent's
        // picture must be in the buffer before the form erases and draws over it.
        if (self->IsForm() && self->Parent() && ColorAlpha(self->Color()) < 255) PaintParentBackground(self, buf, 0, 0);
        self->Perform(win::WM_ERASEBKGND, win::WPARAM(buf), win::LPARAM(buf));
        self->Perform(win::WM_PRINTCLIENT, win::WPARAM(buf), win::PRF_CLIENT);
        // Plain GDI drawing leaves the alpha bytes at 0, which would look transparent on a
        // composited window; the whole buffer is therefore set to 255.
        if (!keepsAlpha && !self->ControlStyle().Contains(vcl::csPaintBlackOpaqueOnGlass)) win::BufferedPaintSetAlpha(pb, nullptr, 255);
        // Has to come before EndBufferedPaint, which gives up the buffer and its DC.
        if (keepsAlpha) RemoveDC32(buf, self);
        win::EndBufferedPaint(pb, win::TRUE);
    }
    if (dc) win::EndPaint(h, &ps);
}

// [SECTION] mouse forwarding ----------------------------------------------------------------------------
// The outermost graphic ancestor of a windowless control inside graphic parents (itself when it
// has none): what a captured graphic child stands for in its window.
TControl* OutermostGraphic(TControl* c)
{
    while (TControl* g = GetGraphicParent(c)) c = g;
    return c;
}

// The mouse for windowless skinned controls: while a graphic child has the capture its outermost
// graphic ancestor gets the messages (and the mouse's enter and leave) and hands them down; a
// wheel goes to the windowless control under the mouse. False: the class library's handling.
bool RouteToGraphicControl(TWinControl* self, TMessage& m)
{
    const bool wheel = m.Msg == win::WM_MOUSEWHEEL;
    if (m.Msg < win::WM_MOUSEFIRST || m.Msg > win::WM_MOUSELAST || !self->HandleAllocated()) return false;
    TControl* target = nullptr;
    TControl* capture = vcl::GetCaptureControl();
    // Both the system's capture and the class library's capture control are checked, because a
    // windowless control holds the mouse through its parent's window.
    const bool captured = win::GetCapture() == self->Handle();
    if (captured && capture && capture != self && capture->Parent() == self && GetGraphicParent(capture)) {
        target = OutermostGraphic(capture);
    } else if (wheel && !captured) {
        // A wheel point is in screen coordinates and needs converting before the child lookup.
        POINT screen = MessagePoint(m);
        TControl* under = self->ControlAtPos(self->ScreenToClient(screen), false);
        if (KindOf(under) == TQvControlKind::GraphicControl) target = under;
    }
    if (!target) return false;
    const vcl::detail::TControlWatch watch(self);
    if (m.Msg == win::WM_MOUSEMOVE && vcl::GetMouseControl() != target) {
        TControl* old = vcl::GetMouseControl();
        // The new mouse control is set before the old one hears of the leave. That handler may
        // change it again, so the enter is sent only if the target is still current.
        vcl::detail::SetMouseControl(target);
        if (old) old->Perform(win::CM_MOUSELEAVE);
        // True although nothing was delivered: self is gone, and the caller must not go on to use
        // it.
        if (!watch.Alive()) return true;
        if (vcl::GetMouseControl() == target) target->Perform(win::CM_MOUSEENTER);
        if (!watch.Alive()) return true;
    }
    POINT p = ExactOrMessage(self, m);
    // Other mouse points are moved into the target's coordinates, 130 becoming 30 for a Left of
    // 100; the wheel keeps its screen point.
    if (!wheel) {
        p.x -= target->Left();
        p.y -= target->Top();
    }
    m.Result = PerformWithPoint(target, m.Msg, m.WParam, p);
    // A result of 0 counts as unhandled, so the system's default handling gets the original
    // message, provided the window outlived the call.
    if (m.Result == 0 && watch.Alive() && self->HandleAllocated())
        m.Result = win::DefWindowProcW(self->Handle(), m.Msg, m.WParam, m.LParam);
    return true;
}

// Mouse messages of a window whose child is the control a composite control forwards to go to
// that control with its own point (the window itself being it hands nothing on).
void SkinWndProc(TWinControl* self, TMessage& m)
{
    // The wheel is never forwarded; it takes the ordinary route below.
    const bool mouse = m.Msg >= win::WM_MOUSEFIRST && m.Msg <= win::WM_MOUSELAST && m.Msg != win::WM_MOUSEWHEEL;
    TControl* fwd = MouseForwardControl;
    if (mouse && fwd == self) {
        self->Dispatch(m); // the forwarded window itself: its own handlers, no child gets it
        return;
    }
    // Forwarding needs an enabled windowless control that is a direct child of this window.
    // Otherwise captured graphic children and the wheel are tried, then the previous window
    // procedure.
    if (!mouse || !fwd || fwd->Parent() != self || !fwd->Enabled() || CastControl<TWinControl>(fwd)) {
        if (!RouteToGraphicControl(self, m)) Prev().WndProc(self, m);
        return;
    }
    POINT p = ExactOrMessage(self, m);
    p.x -= fwd->Left();
    p.y -= fwd->Top();
    const vcl::detail::TControlWatch watch(self);
    m.Result = PerformWithPoint(fwd, m.Msg, m.WParam, p);
    if (m.Result == 0 && watch.Alive() && self->HandleAllocated())
        m.Result = win::DefWindowProcW(self->Handle(), m.Msg, m.WParam, m.LParam);
}

// [SECTION] installation ----------------------------------------------------------------------------
// The rows that are in, by slot: a row's saved handler may itself be empty (no image painter).
std::set<const void*> g_in;

template <class P>
void PutIn(P& slot, P& saved, P handler)
{
    // Without this check a second installation would save our own handler as its predecessor, and
    // calls through Prev would recurse without end.
    if (g_in.count(&slot) || !handler) return;
    saved = slot;
    slot = handler;
    g_in.insert(&slot);
}
template <class P>
void TakeOut(P& slot, P& saved)
{
    // Rows that never went in are left alone; their saved value is empty and would wipe a working
    // handler.
    if (!g_in.erase(&slot)) return;
    slot = saved;
    saved = nullptr;
}

} // namespace

// The answer is a reference to one shared table that the next call fills anew; copy it to keep it.
const vcl::TControlHooks& PreviousControlHooks()
{
    // rows that are out answer with what the table holds now
    const vcl::TControlHooks& now = vcl::ControlHooks();
    g_plain = now;
#define TSL_PREV(row) \
    if (g_in.count(&now.row)) g_plain.row = g_saved.row
    // A new hook row must be added to this list as well as to installation and removal, or callers
    // would get our own handler back as the previous one.
    TSL_PREV(ClientToScreen); TSL_PREV(ScreenToClient); TSL_PREV(ClientToParent); TSL_PREV(ParentToClient);
    TSL_PREV(GetClientOrigin); TSL_PREV(SetBounds); TSL_PREV(UpdateAnchorRules); TSL_PREV(InvalidateControl);
    TSL_PREV(RequestAlign); TSL_PREV(Resize); TSL_PREV(GetBoundsRect); TSL_PREV(SetBoundsRect);
    TSL_PREV(ConstrainedResize); TSL_PREV(WMMouseMove); TSL_PREV(WMLButtonUp); TSL_PREV(CMMouseWheel);
    TSL_PREV(MouseWheelHandler); TSL_PREV(FormMouseWheelHandler); TSL_PREV(DoMouseDown); TSL_PREV(DoMouseUp);
    TSL_PREV(FindDragTarget); TSL_PREV(WMPaint); TSL_PREV(WMEraseBkgnd); TSL_PREV(WMWindowPosChanging);
    TSL_PREV(WMSetCursor); TSL_PREV(WndProc); TSL_PREV(PaintControls); TSL_PREV(AdjustClientRect);
    TSL_PREV(ImagePaint);
#undef TSL_PREV
    return g_plain;
}

// Call this before InstallVclHooks: rows already in keep the handler they were given.
void SetSkinPaintHandlers(const TSkinPaintHandlers& handlers) { g_paint = handlers; }

// Can be called again: rows that are in stay untouched, and paint rows that were skipped for lack
// of a handler get another chance.
void InstallVclHooks()
{
    vcl::TControlHooks& h = vcl::ControlHooks();
    PutIn(h.ImagePaint, g_saved.ImagePaint, g_paint.ImagePaint);
    PutIn(h.ScreenToClient, g_saved.ScreenToClient, &SkinScreenToClient);
    PutIn(h.ClientToScreen, g_saved.ClientToScreen, &SkinClientToScreen);
    PutIn(h.GetClientOrigin, g_saved.GetClientOrigin, &SkinGetClientOrigin);
    PutIn(h.ConstrainedResize, g_saved.ConstrainedResize, &SkinConstrainedResize);
    PutIn(h.ParentToClient, g_saved.ParentToClient, &SkinParentToClient);
    PutIn(h.ClientToParent, g_saved.ClientToParent, &SkinClientToParent);
    PutIn(h.InvalidateControl, g_saved.InvalidateControl, &SkinInvalidateControl);
    PutIn(h.SetBounds, g_saved.SetBounds, &SkinSetBounds);
    PutIn(h.UpdateAnchorRules, g_saved.UpdateAnchorRules, &SkinUpdateAnchorRules);
    PutIn(h.GetBoundsRect, g_saved.GetBoundsRect, &SkinGetBoundsRect);
    PutIn(h.SetBoundsRect, g_saved.SetBoundsRect, &SkinSetBoundsRect);
    PutIn(h.WMMouseMove, g_saved.WMMouseMove, &SkinWMMouseMove);
    PutIn(h.WMLButtonUp, g_saved.WMLButtonUp, &SkinWMLButtonUp);
    PutIn(h.DoMouseDown, g_saved.DoMouseDown, &SkinDoMouseDown);
    PutIn(h.DoMouseUp, g_saved.DoMouseUp, &SkinDoMouseUp);
    PutIn(h.PaintControls, g_saved.PaintControls, g_paint.PaintControls);
    PutIn(h.WMWindowPosChanging, g_saved.WMWindowPosChanging, &SkinWMWindowPosChanging);
    PutIn(h.WMSetCursor, g_saved.WMSetCursor, &SkinWMSetCursor);
    PutIn(h.WMEraseBkgnd, g_saved.WMEraseBkgnd, g_paint.WMEraseBkgnd);
    PutIn(h.WMPaint, g_saved.WMPaint, &SkinWinWMPaint);
    PutIn(h.CMMouseWheel, g_saved.CMMouseWheel, &SkinCMMouseWheel);
    PutIn(h.MouseWheelHandler, g_saved.MouseWheelHandler, &SkinMouseWheelHandler);
    PutIn(h.FormMouseWheelHandler, g_saved.FormMouseWheelHandler, &SkinMouseWheelHandler);
    PutIn(h.RequestAlign, g_saved.RequestAlign, &SkinRequestAlign);
    PutIn(h.AdjustClientRect, g_saved.AdjustClientRect, &SkinAdjustClientRect);
    PutIn(h.FindDragTarget, g_saved.FindDragTarget, &SkinFindDragTarget);
    PutIn(h.WndProc, g_saved.WndProc, &SkinWndProc); // the capture control is always at hand here
    // every invalidation of a window, the class library's included
    if (!g_savedInvalidateRect) {
        // When the entry isn't found nothing is saved, so a later call tries again.
        if (void** slot = win::FindApiEntry("user32.dll", "InvalidateRect")) {
            g_savedInvalidateRect = *slot;
            // The original must be known before the slot is switched, as the hook may be called
            // from then on.
            SetPreviousInvalidateRect(*slot);
            *slot = reinterpret_cast<void*>(&InvalidateRectHook);
        }
    }
    g_installed = true;
}

// Kept apart from the main installation: it leaves g_installed as it is, but RemoveVclHooks takes
// this row out too.
void InstallResizeHook()
{
    vcl::TControlHooks& h = vcl::ControlHooks();
    PutIn(h.Resize, g_saved.Resize, &SkinResize);
}

// Puts each row back to its saved handler, whichever of the two functions installed it, and leaves
// the table ready for a new installation.
void RemoveVclHooks()
{
    vcl::TControlHooks& h = vcl::ControlHooks();
    TakeOut(h.ScreenToClient, g_saved.ScreenToClient);
    TakeOut(h.ClientToScreen, g_saved.ClientToScreen);
    TakeOut(h.GetClientOrigin, g_saved.GetClientOrigin);
    TakeOut(h.ConstrainedResize, g_saved.ConstrainedResize);
    TakeOut(h.ParentToClient, g_saved.ParentToClient);
    TakeOut(h.ClientToParent, g_saved.ClientToParent);
    TakeOut(h.PaintControls, g_saved.PaintControls);
    TakeOut(h.WMWindowPosChanging, g_saved.WMWindowPosChanging);
    TakeOut(h.WMSetCursor, g_saved.WMSetCursor);
    TakeOut(h.WMEraseBkgnd, g_saved.WMEraseBkgnd);
    TakeOut(h.WMPaint, g_saved.WMPaint);
    TakeOut(h.CMMouseWheel, g_saved.CMMouseWheel);
    TakeOut(h.MouseWheelHandler, g_saved.MouseWheelHandler);
    TakeOut(h.FormMouseWheelHandler, g_saved.FormMouseWheelHandler);
    TakeOut(h.WMMouseMove, g_saved.WMMouseMove);
    TakeOut(h.WMLButtonUp, g_saved.WMLButtonUp);
    TakeOut(h.DoMouseDown, g_saved.DoMouseDown);
    TakeOut(h.DoMouseUp, g_saved.DoMouseUp);
    TakeOut(h.InvalidateControl, g_saved.InvalidateControl);
    TakeOut(h.SetBounds, g_saved.SetBounds);
    TakeOut(h.UpdateAnchorRules, g_saved.UpdateAnchorRules);
    TakeOut(h.GetBoundsRect, g_saved.GetBoundsRect);
    TakeOut(h.SetBoundsRect, g_saved.SetBoundsRect);
    if (g_savedInvalidateRect) {
        // The slot is restored before the original is forgotten, so the hook never stands in the
        // entry without knowing where to pass calls.
        if (void** slot = win::FindApiEntry("user32.dll", "InvalidateRect")) *slot = g_savedInvalidateRect;
        g_savedInvalidateRect = nullptr;
        SetPreviousInvalidateRect(nullptr);
    }
    TakeOut(h.ImagePaint, g_saved.ImagePaint);
    TakeOut(h.Resize, g_saved.Resize);
    TakeOut(h.RequestAlign, g_saved.RequestAlign);
    TakeOut(h.WndProc, g_saved.WndProc);
    TakeOut(h.AdjustClientRect, g_saved.AdjustClientRect);
    TakeOut(h.FindDragTarget, g_saved.FindDragTarget);
    g_installed = false;
}

// Says only that InstallVclHooks ran and was not undone; the Resize row and skipped paint rows are
// not covered.
bool VclHooksInstalled() { return g_installed; }

} // namespace qv
