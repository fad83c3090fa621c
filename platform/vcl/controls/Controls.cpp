// TControl and the process-wide control state: bounds, anchors, constraints, font and colour
// inheritance, mouse messages, the hook table and its standard handlers for windowless controls.

#include "platform/vcl/controls/Controls.h"

#include "platform/vcl/controls/CustomHint.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <utility>

namespace vcl {

namespace {

// Not owned, and possibly out of date, because the window layer can move the capture without
// telling. Read it through GetCaptureControl, which checks it first.
TControl* g_captureControl = nullptr;
// Not owned; ForgetControl clears it when the control is destroyed, so it does not dangle.
TControl* g_mouseControl = nullptr;

struct CursorName {
    TCursor value;
    const char16_t* name;
};
// Searched from the top in both directions, so a value listed twice would give the name in its
// first row.
constexpr CursorName kCursorNames[] = {
    {crDefault, u"crDefault"}, {crNone, u"crNone"}, {crArrow, u"crArrow"}, {crCross, u"crCross"},
    {crIBeam, u"crIBeam"}, {crSizeNESW, u"crSizeNESW"}, {crSizeNS, u"crSizeNS"}, {crSizeNWSE, u"crSizeNWSE"},
    {crSizeWE, u"crSizeWE"}, {crUpArrow, u"crUpArrow"}, {crHourGlass, u"crHourGlass"}, {crDrag, u"crDrag"},
    {crNoDrop, u"crNoDrop"}, {crHSplit, u"crHSplit"}, {crVSplit, u"crVSplit"}, {crMultiDrag, u"crMultiDrag"},
    {crSQLWait, u"crSQLWait"}, {crNo, u"crNo"}, {crAppStart, u"crAppStart"}, {crHelp, u"crHelp"},
    {crHandPoint, u"crHandPoint"}, {crSizeAll, u"crSizeAll"}, {-5, u"crSize"}};

} // namespace

// Gives the one table through which controls reach their replaceable behaviour. It is filled with
// the standard handlers on the first call, so it is ready however early that comes. The reference
// lets other code exchange single entries, and later calls through the table then use the new one.
// The initializers go by position and must stay in the order of the members of TControlHooks; the
// last entry starts as null.
TControlHooks& ControlHooks()
{
    static TControlHooks hooks{
        &StdClientToScreen, &StdScreenToClient, &StdClientToParent, &StdParentToClient, &StdGetClientOrigin,
        &StdSetBounds, &StdUpdateAnchorRules, &StdInvalidateControl, &StdRequestAlign, &StdResize,
        &StdGetBoundsRect, &StdSetBoundsRect, &StdConstrainedResize, &StdWMMouseMove, &StdWMLButtonUp,
        &StdCMMouseWheel, &StdMouseWheelHandler, &StdFormMouseWheelHandler, &StdDoMouseDown, &StdDoMouseUp,
        &StdFindDragTarget, &StdWMPaint, &StdWMEraseBkgnd, &StdWMWindowPosChanging, &StdWMSetCursor,
        &StdWinWndProc, &StdPaintControls, &StdAdjustClientRect, nullptr};
    return hooks;
}

void RegisterCursorIdents()
{
    // TControl::DescribeClass calls this whenever it runs, so the flag keeps the pair of functions
    // from being registered again.
    static bool done = false;
    if (done) return;
    done = true;
    rtl::RegisterIntegerConsts(
        u"TCursor",
        [](rtl::StringView ident, int64_t& value) {
            // Both functions leave their output alone and return false when nothing matches, so
            // the caller can treat the text or value as a plain number.
            for (const auto& c : kCursorNames)
                if (rtl::SameText(rtl::String(ident), c.name)) {
                    value = c.value;
                    return true;
                }
            return false;
        },
        [](int64_t value, String& ident) {
            for (const auto& c : kCursorNames)
                if (c.value == value) {
                    ident = c.name;
                    return true;
                }
            return false;
        });
}

void RegisterColorIdents()
{
    // The drawing layer registers the colour names with its own start-up; asking for a name once
    // makes sure that has run.
    String ident;
    ColorToIdent(clBtnFace, ident);
}

// [SECTION] shift states ------------------------------------------------------------------------------
bool IsAccel(uint16_t VK, const String& Str)
{
    // Folds a to z only, 32 being the distance between the cases in ASCII. Other characters have
    // to match exactly.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    char16_t hot = 0; // the last marked character, as the text drawing underlines it
    // Stops one short of the end, so a trailing "&" marks nothing and the next character can be
    // read without a further check.
    for (size_t i = 0; i + 1 < Str.size(); ++i) {
        if (Str[i] != u'&') continue;
        ++i; // the marked character ("&&": a literal "&", skipped)
        // A later mark overwrites an earlier one. In "&Save && E&xit" `hot` becomes S, the doubled
        // "&&" is passed over, and x is left, so Alt+X matches and Alt+S does not.
        if (Str[i] != u'&') hot = Str[i];
    }
    // 0 means that no character is marked; such a text matches no key, not even a VK of 0.
    return hot != 0 && upper(hot) == upper(char16_t(VK));
}

TShiftState KeysToShiftState(win::WPARAM keys)
{
    TShiftState s;
    if (keys & win::MK_SHIFT) s.Include(ssShift);
    if (keys & win::MK_CONTROL) s.Include(ssCtrl);
    if (keys & win::MK_LBUTTON) s.Include(ssLeft);
    if (keys & win::MK_RBUTTON) s.Include(ssRight);
    if (keys & win::MK_MBUTTON) s.Include(ssMiddle);
    // Mouse messages carry Shift, Ctrl and the buttons in their key flags but not Alt, so Alt is
    // asked from the keyboard. A negative state means that the key is down.
    if (win::GetKeyState(win::VK_MENU) < 0) s.Include(ssAlt);
    return s;
}

// The variant for when no mouse flags are at hand; mouse buttons are therefore never in the
// result.
TShiftState KeyboardStateToShiftState()
{
    TShiftState s;
    if (win::GetKeyState(win::VK_SHIFT) < 0) s.Include(ssShift);
    if (win::GetKeyState(win::VK_CONTROL) < 0) s.Include(ssCtrl);
    if (win::GetKeyState(win::VK_MENU) < 0) s.Include(ssAlt);
    return s;
}

TShiftState KeyDataToShiftState(win::LPARAM keyData)
{
    TShiftState s = KeyboardStateToShiftState();
    // Bit 29 of a key message's lParam is set while Alt is held, so Alt is recognised from the
    // message even if the key state does not show it.
    if (keyData & (1 << 29)) s.Include(ssAlt);
    return s;
}

// [SECTION] margins and constraints -------------------------------------------------------------------
void TMargins::DescribeClass(rtl::TClassBuilder<TMargins>& c)
{
    c.Property(u"Left", &TMargins::Left, &TMargins::SetLeft).Default(3);
    c.Property(u"Top", &TMargins::Top, &TMargins::SetTop).Default(3);
    c.Property(u"Right", &TMargins::Right, &TMargins::SetRight).Default(3);
    c.Property(u"Bottom", &TMargins::Bottom, &TMargins::SetBottom).Default(3);
}

void TMargins::Assign(rtl::TPersistent* Source)
{
    // A null or foreign source fails the cast and goes to the base class. Copying through
    // SetBounds reports all four sides as one change.
    if (auto* m = dynamic_cast<TMargins*>(Source)) {
        SetBounds(m->m_left, m->m_top, m->m_right, m->m_bottom);
        return;
    }
    TPersistent::Assign(Source);
}

// Publishes the same four sides as TMargins, but with 0 as the default where margins have 3.
void TPadding::DescribeClass(rtl::TClassBuilder<TPadding>& c)
{
    c.Property(u"Left", &TPadding::Left, &TPadding::SetLeft).Default(0);
    c.Property(u"Top", &TPadding::Top, &TPadding::SetTop).Default(0);
    c.Property(u"Right", &TPadding::Right, &TPadding::SetRight).Default(0);
    c.Property(u"Bottom", &TPadding::Bottom, &TPadding::SetBottom).Default(0);
}

// Treats the four sides as one change: OnChange comes once, after all are set, or not at all if
// nothing differs.
void TMargins::SetBounds(int l, int t, int r, int b)
{
    if (l == m_left && t == m_top && r == m_right && b == m_bottom) return;
    m_left = l;
    m_top = t;
    m_right = r;
    m_bottom = b;
    if (OnChange) OnChange(this);
}

void TMargins::set(int& field, int v)
{
    // Without this test a handler that writes the same value back would call itself again.
    if (field == v) return;
    field = v;
    if (OnChange) OnChange(this);
}

rtl::TPersistent* TMargins::GetOwner() const { return m_control; }

void TSizeConstraints::DescribeClass(rtl::TClassBuilder<TSizeConstraints>& c)
{
    c.Property(u"MaxHeight", &TSizeConstraints::MaxHeight, &TSizeConstraints::SetMaxHeight).Default(0);
    c.Property(u"MaxWidth", &TSizeConstraints::MaxWidth, &TSizeConstraints::SetMaxWidth).Default(0);
    c.Property(u"MinHeight", &TSizeConstraints::MinHeight, &TSizeConstraints::SetMinHeight).Default(0);
    c.Property(u"MinWidth", &TSizeConstraints::MinWidth, &TSizeConstraints::SetMinWidth).Default(0);
}

void TSizeConstraints::Assign(rtl::TPersistent* Source)
{
    if (auto* s = dynamic_cast<TSizeConstraints*>(Source)) {
        // Copies the fields directly. The setters would adjust a new limit against an old one not
        // yet replaced, and each would report a change of its own.
        m_minWidth = s->m_minWidth;
        m_minHeight = s->m_minHeight;
        m_maxWidth = s->m_maxWidth;
        m_maxHeight = s->m_maxHeight;
        changed();
        return;
    }
    TPersistent::Assign(Source);
}

// A maximum below the minimum pulls the minimum down, and the other way round, as the class
// library keeps the pair consistent.
void TSizeConstraints::SetMinWidth(int v)
{
    if (v == m_minWidth) return;
    // 0 means no limit and negative values become 0. With a maximum of 100, a minimum of 150
    // raises the maximum to 150; a maximum of 0 stays unlimited.
    m_minWidth = std::max(0, v);
    if (m_maxWidth > 0 && m_minWidth > m_maxWidth) m_maxWidth = m_minWidth;
    changed();
}
void TSizeConstraints::SetMinHeight(int v)
{
    if (v == m_minHeight) return;
    m_minHeight = std::max(0, v);
    if (m_maxHeight > 0 && m_minHeight > m_maxHeight) m_maxHeight = m_minHeight;
    changed();
}
void TSizeConstraints::SetMaxWidth(int v)
{
    if (v == m_maxWidth) return;
    // The counterpart of SetMinWidth: with a minimum of 150, a maximum of 100 lowers the minimum
    // to 100, while 0 lifts the limit and leaves the minimum alone.
    m_maxWidth = std::max(0, v);
    if (m_maxWidth > 0 && m_minWidth > m_maxWidth) m_minWidth = m_maxWidth;
    changed();
}
void TSizeConstraints::SetMaxHeight(int v)
{
    if (v == m_maxHeight) return;
    m_maxHeight = std::max(0, v);
    if (m_maxHeight > 0 && m_minHeight > m_maxHeight) m_minHeight = m_maxHeight;
    changed();
}
void TSizeConstraints::changed()
{
    // The control listens here and applies its bounds again, so a new limit takes effect at once.
    if (OnChange) OnChange(this);
}
rtl::TPersistent* TSizeConstraints::GetOwner() const { return m_control; }

// [SECTION] process-wide state ----------------------------------------------------------------------------
TControl* GetCaptureControl()
{
    if (g_captureControl) {
        // A capture that the window layer took away (another window captured) is over.
        TWinControl* host = dynamic_cast<TWinControl*>(g_captureControl);
        // A control without a window captures through its parent's window, so that is the handle
        // to compare with the real capture.
        if (!host) host = g_captureControl->Parent();
        if (!host || !host->HandleAllocated() || win::GetCapture() != host->Handle()) g_captureControl = nullptr;
    }
    return g_captureControl;
}

void SetCaptureControl(TControl* control)
{
    // The old capture ends in any case. If the new control has no window to capture through,
    // nobody holds the capture afterwards.
    win::ReleaseCapture();
    g_captureControl = nullptr;
    if (!control) return;
    TWinControl* host = dynamic_cast<TWinControl*>(control);
    if (!host) host = control->Parent();
    if (!host || !host->HandleAllocated()) return;
    win::SetCapture(host->Handle());
    // Remembered only once the window has the capture, so the pointer and win::GetCapture agree
    // from the start.
    g_captureControl = control;
}

TControl* GetMouseControl() { return g_mouseControl; }

namespace detail {
void SetMouseControl(TControl* control) { g_mouseControl = control; }
// Told by ForgetControl about a control that is being destroyed; null when nobody listens.
TControlGoneProc g_controlGone = nullptr;
// Hands back the previous handler, so the caller can pass calls on to it or restore it.
TControlGoneProc SetControlGoneHandler(TControlGoneProc proc) { return std::exchange(g_controlGone, proc); }
// Head of the linked list of running watches, newest first. Code that calls an event handler which
// may free the control puts a watch on the stack, and ForgetControl empties that watch when the
// control goes.
TControlWatch* g_watches = nullptr;
TControlWatch::TControlWatch(const TControl* control) : m_control(control), m_next(g_watches) { g_watches = this; }
TControlWatch::~TControlWatch()
{
    // Watches end in the reverse order of their start (they live on the stack).
    g_watches = m_next;
}

// Removes a dying control from the watches, the capture and the mouse pointer, and tells the
// registered handler while the capture and mouse pointers are still set. The destructor calls it
// before leaving the parent.
void ForgetControl(TControl* control)
{
    for (TControlWatch* w = g_watches; w; w = w->m_next)
        if (w->m_control == control) w->m_control = nullptr;
    if (g_controlGone) g_controlGone(control);
    if (g_captureControl == control) g_captureControl = nullptr;
    if (g_mouseControl == control) g_mouseControl = nullptr;
}
} // namespace detail

void BroadcastToTree(TWinControl* root, TMessage& m)
{
    if (!root) return;
    // Walks a copy of the child list, because a handler may add or remove children. The root
    // itself does not get the message; a child gets it before its own children do.
    for (TControl* c : std::vector<TControl*>(root->ControlList())) {
        // Each control works on its own copy, so a result or change made by one does not reach the
        // next, and the caller's message stays as it was.
        TMessage copy = m;
        c->WindowProc(copy);
        if (auto* w = dynamic_cast<TWinControl*>(c)) BroadcastToTree(w, m);
    }
}

// [SECTION] TControl -------------------------------------------------------------------------------------
TControl::TControl(rtl::TComponent* AOwner) : rtl::TComponent(AOwner)
{
    // Messages enter through this event and not through WndProc directly, so other code can put
    // itself in front by replacing it.
    WindowProc = rtl::Bind<&TControl::WndProc>(this);
    m_margins = std::make_unique<TMargins>(this);
    // The handlers hold a plain pointer to this control. That works because the control owns the
    // margins, constraints and font and they go with it.
    m_margins->OnChange = rtl::Bind<&TControl::marginsChanged>(this);
    m_constraints = std::make_unique<TSizeConstraints>(this);
    m_constraints->OnChange = rtl::Bind<&TControl::constraintsChanged>(this);
    m_font = std::make_unique<TFont>();
    m_font->OnChange = rtl::Bind<&TControl::fontChangedEvent>(this);
}

TControl::~TControl()
{
    BeforeDestruction(); // owned components (a message hook list) go while the control is whole
    // Whatever the parent does while removing the control, no watch, capture or mouse pointer
    // leads here any more.
    detail::ForgetControl(this);
    if (m_parent) m_parent->RemoveControl(this);
}

void TControl::DescribeClass(rtl::TClassBuilder<TControl>& c)
{
    // The names must be registered before the Cursor property below is read or written as text.
    RegisterCursorIdents();
    c.Property(u"Left", &TControl::Left, &TControl::SetLeft).Default(0);
    c.Property(u"Top", &TControl::Top, &TControl::SetTop).Default(0);
    // With no default the size is written even when it is the one the control started with.
    c.Property(u"Width", &TControl::Width, &TControl::SetWidth).NoDefault();
    c.Property(u"Height", &TControl::Height, &TControl::SetHeight).NoDefault();
    c.Property(u"Align", &TControl::Align, &TControl::SetAlign).Default(alNone);
    c.Property(u"Anchors", &TControl::Anchors, &TControl::SetAnchors).Default(TAnchors{akLeft, akTop});
    c.Property(u"AlignWithMargins", &TControl::AlignWithMargins, &TControl::SetAlignWithMargins).Default(false);
    c.Property(u"Margins", &TControl::Margins, &TControl::SetMargins);
    c.Property(u"Constraints", &TControl::Constraints, &TControl::SetConstraints);
    c.Property(u"Visible", &TControl::Visible, &TControl::SetVisible).Default(true);
    c.Property(u"Enabled", &TControl::Enabled, &TControl::SetEnabled).Default(true);
    c.Property(u"Caption", &TControl::Caption, &TControl::SetCaption)
        .Stored([](TControl& self) { return self.m_controlStyle.Contains(csSetCaption) && !self.m_text.empty(); });
    // Colour, font, hint display and custom hint are stored only while the control does not take
    // them from its parent. Written out regardless, they would be set on loading, and the setters
    // would end the inheriting.
    c.Property(u"Color", &TControl::Color, &TControl::SetColor)
        .TypeName(u"TColor")
        .Default(clWindow)
        .Stored([](TControl& self) { return !self.m_parentColor; });
    c.Property(u"ParentColor", &TControl::ParentColor, &TControl::SetParentColor).Default(true);
    c.Property(u"Font", &TControl::Font, &TControl::SetFont).Stored([](TControl& self) { return !self.m_parentFont; });
    c.Property(u"ParentFont", &TControl::ParentFont, &TControl::SetParentFont).Default(true);
    c.Property(u"Cursor", &TControl::Cursor, &TControl::SetCursor).TypeName(u"TCursor").Default(crDefault);
    c.Property(u"Hint", &TControl::Hint, &TControl::SetHint);
    c.Property(u"ShowHint", &TControl::ShowHint, &TControl::SetShowHint)
        .Default(false)
        .Stored([](TControl& self) { return !self.m_parentShowHint; });
    c.Property(u"ParentShowHint", &TControl::ParentShowHint, &TControl::SetParentShowHint).Default(true);
    c.Property(u"CustomHint", &TControl::CustomHint, &TControl::SetCustomHint)
        .Stored([](TControl& self) { return !self.m_parentCustomHint && self.m_customHint; });
    c.Property(u"ParentCustomHint", &TControl::ParentCustomHint, &TControl::SetParentCustomHint).Default(true);
    // Designer bookkeeping in form files: read and kept, never applied.
    c.Property(u"ExplicitLeft", &TControl::ExplicitLeft, [](TControl& s, int v) { s.m_explicit.left = v; }).Stored(false);
    c.Property(u"ExplicitTop", &TControl::ExplicitTop, [](TControl& s, int v) { s.m_explicit.top = v; }).Stored(false);
    // m_explicit is a RECT used as left, top, width and height: `right` holds the width and
    // `bottom` the height.
    c.Property(u"ExplicitWidth", &TControl::ExplicitWidth, [](TControl& s, int v) { s.m_explicit.right = v; }).Stored(false);
    c.Property(u"ExplicitHeight", &TControl::ExplicitHeight, [](TControl& s, int v) { s.m_explicit.bottom = v; }).Stored(false);
    c.Event(u"OnClick", &TControl::OnClick);
    c.Event(u"OnDblClick", &TControl::OnDblClick);
    c.Event(u"OnMouseDown", &TControl::OnMouseDown);
    c.Event(u"OnMouseMove", &TControl::OnMouseMove);
    c.Event(u"OnMouseUp", &TControl::OnMouseUp);
    c.Event(u"OnMouseEnter", &TControl::OnMouseEnter);
    c.Event(u"OnMouseLeave", &TControl::OnMouseLeave);
    c.Event(u"OnMouseWheel", &TControl::OnMouseWheel);
    c.Event(u"OnMouseWheelDown", &TControl::OnMouseWheelDown);
    c.Event(u"OnMouseWheelUp", &TControl::OnMouseWheelUp);
    c.Event(u"OnResize", &TControl::OnResize);
    c.Event(u"OnCanResize", &TControl::OnCanResize);
    c.Event(u"OnConstrainedResize", &TControl::OnConstrainedResize);
}

// Delivers a message by a direct call, without queue or window handle, so it works for windowless
// controls too. It goes through WindowProc so that replaced procedures see it; WndProc steps in
// when that event has been set to null.
win::LRESULT TControl::Perform(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam)
{
    TMessage m{msg, wParam, lParam, 0};
    if (WindowProc) WindowProc(m);
    else WndProc(m);
    return m.Result;
}

// The hint machinery watches every mouse message (installed by the application object).
namespace detail {
using THintMouseProc = void (*)(TControl* control, TMessage& m);
THintMouseProc g_hintMouse = nullptr;
THintMouseProc SetHintMouseHandler(THintMouseProc proc)
{
    return std::exchange(g_hintMouse, proc);
}
} // namespace detail

void TControl::WndProc(TMessage& m)
{
    // The hint code comes first, before a handler can change the message or free the control.
    if (m.Msg >= win::WM_MOUSEFIRST && m.Msg <= win::WM_MOUSELAST && detail::g_hintMouse) detail::g_hintMouse(this, m);
    Dispatch(m);
}

// Sorts messages into virtual methods, events and entries of the hook table. Most mouse handling
// goes through ControlHooks(), so replacing an entry changes it for controls of all classes that
// reach this method. What is not listed goes to DefaultHandler.
void TControl::Dispatch(TMessage& m)
{
    using namespace win;
    switch (m.Msg) {
    case WM_MOUSEMOVE: ControlHooks().WMMouseMove(this, m); return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // With the capture the button's release arrives here even if the mouse has left the
        // control by then; StdWMLButtonUp gives it back.
        if (m_controlStyle.Contains(csCaptureMouse)) MouseCapture(true);
        // Remembers that the press began on this control. Without the flag the release does not
        // count as a click.
        if (m_controlStyle.Contains(csClickEvents)) m_controlState.Include(csClicked);
        TShiftState extra;
        if (m.Msg == WM_LBUTTONDBLCLK) {
            extra.Include(ssDouble);
            // A class without csDoubleClicks sees the second press as an ordinary mouse down that
            // carries ssDouble. The handler of DblClick may free the control, and the watch tells
            // whether its members may still be used.
            if (m_controlStyle.Contains(csDoubleClicks)) {
                const detail::TControlWatch self(this);
                DblClick();
                if (!self.Alive()) return;
            }
        }
        ControlHooks().DoMouseDown(this, m, mbLeft, extra);
        return;
    }
    case WM_LBUTTONUP: ControlHooks().WMLButtonUp(this, m); return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        ControlHooks().DoMouseDown(this, m, mbRight, m.Msg == WM_RBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
        return;
    case WM_RBUTTONUP: ControlHooks().DoMouseUp(this, m, mbRight); return;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        ControlHooks().DoMouseDown(this, m, mbMiddle, m.Msg == WM_MBUTTONDBLCLK ? TShiftState{ssDouble} : TShiftState{});
        return;
    case WM_MBUTTONUP: ControlHooks().DoMouseUp(this, m, mbMiddle); return;
    case WM_MOUSEWHEEL: {
        // The handler chooses who gets CM_MOUSEWHEEL: the form's focused control by default.
        TMessage cm{CM_MOUSEWHEEL, m.WParam, m.LParam, 0};
        MouseWheelHandler(cm);
        m.Result = cm.Result;
        // A result of 0 means that nobody used the wheel, so the default handling gets its turn.
        if (!m.Result) DefaultHandler(m);
        return;
    }
    case CM_MOUSEWHEEL: ControlHooks().CMMouseWheel(this, m); return;
    case CM_MOUSEENTER:
        // The parent is told first, with the control the mouse really entered in LParam. Ancestors
        // pass that value on unchanged, so only the control that got 0 sets its flag and raises
        // the event. CM_MOUSELEAVE works the same way.
        if (m_parent) m_parent->Perform(CM_MOUSEENTER, 0, m.LParam ? m.LParam : LPARAM(this));
        if (m.LParam == 0) {
            m_mouseInClient = true;
            MouseEnter();
            if (OnMouseEnter) OnMouseEnter(this);
        }
        return;
    case CM_MOUSELEAVE:
        if (m_parent) m_parent->Perform(CM_MOUSELEAVE, 0, m.LParam ? m.LParam : LPARAM(this));
        if (m.LParam == 0) {
            m_mouseInClient = false;
            MouseLeave();
            if (OnMouseLeave) OnMouseLeave(this);
        }
        return;
    case CM_HITTEST: m.Result = HTCLIENT; return;
    case CM_PARENTFONTCHANGED: ParentFontChanged(); return;
    case CM_PARENTCOLORCHANGED: ParentColorChanged(); return;
    case CM_PARENTSHOWHINTCHANGED:
        // Writes the field directly, because SetShowHint would switch off m_parentShowHint.
        if (m_parentShowHint && m_parent) m_showHint = m_parent->ShowHint();
        return;
    case CM_ENABLEDCHANGED: Invalidate(); return;
    case CM_CANCELMODE:
        if (GetCaptureControl() == this) MouseCapture(false);
        return;
    default: DefaultHandler(m); return;
    }
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == m_parent) return;
    if (AParent == this) throw rtl::EInvalidOperation(u"A control cannot have itself as its parent");
    // The control leaves its old parent before it joins the new one, so it is never in two child
    // lists. m_parent is not written here; that is left to RemoveControl and InsertControl.
    if (m_parent) m_parent->RemoveControl(this);
    if (AParent) {
        AParent->InsertControl(this);
        // Inherited values can be taken only now, as ParentFontChanged and ParentColorChanged do
        // nothing without a parent.
        if (m_parentFont) ParentFontChanged();
        if (m_parentColor) ParentColorChanged();
        if (m_parentShowHint) m_showHint = AParent->ShowHint();
        UpdateAnchorRules();
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    ControlHooks().SetBounds(this, ALeft, ATop, AWidth, AHeight);
}

void TControl::SetClientWidth(int v) { SetClientSize(v, ClientHeight()); }
void TControl::SetClientHeight(int v) { SetClientSize(ClientWidth(), v); }
void TControl::SetClientSize(int w, int h)
{
    // Keeps what lies between outer and client size and puts the wanted client size on top. A
    // control 200 wide with a client width of 184 has 16 to keep, so a client width of 300 makes
    // it 316 wide.
    SetBounds(m_left, m_top, m_width - ClientWidth() + w, m_height - ClientHeight() + h);
}

void TControl::SetAlign(TAlign v)
{
    if (v == m_align) return;
    const TAlign old = m_align;
    m_align = v;
    // The alignment replaces the anchors, including any set by hand, with the edges the control
    // will touch. They are written directly, so the anchor rules are not taken halfway through.
    m_anchors = TAnchors{akLeft, akTop};
    switch (v) {
    case alTop: m_anchors = TAnchors{akLeft, akTop, akRight}; break;
    case alBottom: m_anchors = TAnchors{akLeft, akRight, akBottom}; break;
    case alLeft: m_anchors = TAnchors{akLeft, akTop, akBottom}; break;
    case alRight: m_anchors = TAnchors{akRight, akTop, akBottom}; break;
    case alClient: m_anchors = TAnchors{akLeft, akTop, akRight, akBottom}; break;
    default: break;
    }
    if (old != alNone || v != alNone) RequestAlign();
    // Anchor rules place unaligned controls only, so they are taken anew when the alignment ends.
    if (v == alNone) UpdateAnchorRules();
}

void TControl::SetAnchors(TAnchors v)
{
    if (v == m_anchors) return;
    m_anchors = v;
    // During loading the sizes may not be final; Loaded takes the rules once everything is read.
    if (!IsLoading()) UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool v)
{
    if (v == AlignWithMargins()) return;
    if (v) m_controlStyle.Include(csAlignWithMargins);
    else m_controlStyle.Exclude(csAlignWithMargins);
    RequestAlign();
}

void TControl::ReplaceConstraints(TSizeConstraints* v)
{
    if (!v) return;
    // The new object, owned by the control from here on, takes over the current limits before
    // reset destroys the old one. The handler is bound last, so the control's own reaction does
    // not run during the copying.
    v->Assign(m_constraints.get());
    m_constraints.reset(v);
    m_constraints->OnChange = rtl::Bind<&TControl::constraintsChanged>(this);
}

void TControl::constraintsChanged(rtl::TObject*)
{
    // The bounds look unchanged, but the size passes through CheckNewSize again and is cut or
    // stretched to the new limits. If it already fits, StdSetBounds stops there.
    SetBounds(m_left, m_top, m_width, m_height);
}

bool TControl::CanResize(int& NewWidth, int& NewHeight)
{
    bool ok = true;
    // The handler can refuse the size through `ok` or change width and height. Without a handler
    // the size is accepted.
    if (OnCanResize) OnCanResize(this, NewWidth, NewHeight, ok);
    return ok;
}

bool TControl::CheckNewSize(int& NewWidth, int& NewHeight)
{
    // Works on copies, so the caller's values stay as they were when the size is refused. The
    // order matters: the handler and automatic sizing propose a size, and the limits have the last
    // word.
    int w = NewWidth, h = NewHeight;
    if (!CanResize(w, h)) return false;
    if (m_autoSize) {
        int aw = w, ah = h;
        if (CanAutoSize(aw, ah)) {
            w = aw;
            h = ah;
        }
    }
    int minW = m_constraints->MinWidth(), minH = m_constraints->MinHeight();
    int maxW = m_constraints->MaxWidth(), maxH = m_constraints->MaxHeight();
    // Limits changed by a handler count for this call only; the stored constraints stay as they
    // are.
    ConstrainedResize(minW, minH, maxW, maxH);
    // The minimum is applied after the maximum and wins if a handler made them contradict: with a
    // maximum of 40 and a minimum of 50, the result is 50. A limit of 0 is skipped.
    if (maxW > 0 && w > maxW) w = maxW;
    if (minW > 0 && w < minW) w = minW;
    if (maxH > 0 && h > maxH) h = maxH;
    if (minH > 0 && h < minH) h = minH;
    NewWidth = std::max(0, w);
    NewHeight = std::max(0, h);
    return true;
}

void TControl::UpdateControlOriginalParentSize(TControl* AControl, POINT& AOriginalParentSize)
{
    (void)AControl;
    AOriginalParentSize = POINT{ClientWidth(), ClientHeight()};
}

void TControl::UpdateExplicitBounds()
{
    // Bounds that come from aligning, here or in the parent, or from a move that sets m_anchorMove
    // are results and not choices, so they are not recorded.
    if (m_controlState.Contains(csAligning) || (m_parent && m_parent->ControlState().Contains(csAligning))) return;
    if (m_anchorMove) return;
    m_explicit = RECT{m_left, m_top, m_width, m_height};
}

bool TControl::Showing() const
{
    if (const TWinControl* w = AsWinControl()) return w->m_showing;
    // A windowless control depends on its ancestors up to the nearest one with a window; without a
    // parent it does not show.
    return m_visible && m_parent && m_parent->Showing();
}

void TControl::SetVisible(bool v)
{
    if (v == m_visible) return;
    VisibleChanging();
    // When hiding, the area is invalidated while the control still counts as visible; when
    // showing, after it does so again.
    if (!v) InvalidateControl();
    m_visible = v;
    Perform(win::CM_VISIBLECHANGED, v ? 1 : 0);
    if (v) InvalidateControl();
    // The other aligned controls may have to fill the freed space or make room.
    RequestAlign();
}

void TControl::SetEnabled(bool v)
{
    if (v == m_enabled) return;
    m_enabled = v;
    EnabledChanged();
}

void TControl::EnabledChanged() { Perform(win::CM_ENABLEDCHANGED); }

void TControl::SetText(const String& v)
{
    if (v == GetText()) return;
    m_text = v;
    TextChanged();
    Perform(win::CM_TEXTCHANGED);
    Invalidate();
}

void TControl::ReplaceFont(TFont* font)
{
    if (!font) return;
    // The same order as in ReplaceConstraints: copy, destroy the old font, then listen. Listening
    // earlier would make the copying look like a font chosen for this control and end the
    // inheriting.
    font->Assign(m_font.get());
    m_font.reset(font);
    m_font->OnChange = rtl::Bind<&TControl::fontChangedEvent>(this);
}

void TControl::FontChanged()
{
    // A change that did not come from ParentFontChanged makes the font the control's own, so it
    // stops following the parent.
    if (!m_fontFromParent) m_parentFont = false;
    Perform(win::CM_FONTCHANGED);
    Invalidate();
}

void TControl::SetParentFont(bool v)
{
    if (v == m_parentFont) return;
    m_parentFont = v;
    if (v) ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    if (!m_parentFont || !m_parent) return;
    // Assign raises the font's change event in the middle of the copying. The flag tells
    // FontChanged that the parent is the source.
    m_fontFromParent = true;
    m_font->Assign(m_parent->Font());
    m_fontFromParent = false;
    m_parentFont = true;
}

void TControl::SetColor(TColor v)
{
    // Done before the comparison: setting a colour ends the inheriting even if it equals the
    // present one.
    m_parentColor = false;
    if (v == m_color) return;
    m_color = v;
    ColorChanged();
    Perform(win::CM_COLORCHANGED);
    Invalidate();
}

void TControl::SetParentColor(bool v)
{
    if (v == m_parentColor) return;
    m_parentColor = v;
    if (v) ParentColorChanged();
}

void TControl::ParentColorChanged()
{
    if (!m_parentColor || !m_parent) return;
    SetColor(m_parent->Color());
    // SetColor has just cleared the flag as for a colour of the control's own, so it is put back.
    m_parentColor = true;
}

void TControl::SetCursor(TCursor v)
{
    if (v == m_cursor) return;
    m_cursor = v;
    Perform(win::CM_CURSORCHANGED);
}

void TControl::SetShowHint(bool v)
{
    // As with the colour, an explicit value ends the inheriting even when nothing else changes.
    m_parentShowHint = false;
    if (v == m_showHint) return;
    m_showHint = v;
    Perform(win::CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool v)
{
    if (v == m_parentShowHint) return;
    m_parentShowHint = v;
    if (v && m_parent) m_showHint = m_parent->ShowHint();
}

// [SECTION] custom hint
TCustomHint* TControl::CustomHint() const
{
    // The question climbs the parents for as long as each control takes its parent's hint. The
    // first that does not, or that has no parent, answers with its own field.
    if (m_parentCustomHint)
        if (const TControl* p = GetControlParent()) return p->CustomHint();
    return m_customHint;
}

void TControl::SetCustomHintField(TCustomHint* v)
{
    if (v == m_customHint) return;
    // Signs off from the old hint and on to the new one. The hint then reports its own destruction
    // to Notification, which clears the pointer; without that, m_customHint would point to a freed
    // object.
    if (m_customHint) m_customHint->RemoveFreeNotification(this);
    m_customHint = v;
    if (v) v->FreeNotification(this);
}

void TControl::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent && AComponent == m_customHint) m_customHint = nullptr;
}

void StdSetCustomHint(TControl* self, TCustomHint* hint)
{
    // The field is set first, then compared with what CustomHint() yields. If the parent already
    // supplies the same hint, the control goes on inheriting.
    self->SetCustomHintField(hint);
    // a hint of its own ends taking the parent's
    if (self->ParentCustomHint() && self->CustomHint() != hint) self->SetParentCustomHint(false);
}

void TControl::Invalidate() { InvalidateControl(); }

void TControl::Update()
{
    // A windowless control is painted as part of its parent, so the request goes up to the parent.
    if (m_parent) m_parent->Update();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::SetZOrder(bool TopMost)
{
    if (!m_parent) return;
    auto& list = m_parent->m_controls;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    // The order of the list is the stacking order: the last entry is on top, the first at the
    // bottom.
    list.erase(it);
    if (TopMost) list.push_back(this);
    else list.insert(list.begin(), this);
    // A control with a window has to move that window as well; the flags keep its place, size and
    // activation.
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
        win::SetWindowPos(w->Handle(), TopMost ? win::HWND_TOP : win::HWND_BOTTOM, 0, 0, 0, 0,
                          win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    Invalidate();
}

void TControl::SetAutoSize(bool v)
{
    if (v == m_autoSize) return;
    m_autoSize = v;
    // Setting the same bounds sends them through CheckNewSize, where CanAutoSize now has a say.
    if (v && !IsLoading()) SetBounds(m_left, m_top, m_width, m_height);
}

bool TControl::CanAutoSize(int& NewWidth, int& NewHeight)
{
    (void)NewWidth;
    (void)NewHeight;
    return true;
}

void TControl::ChangeScale(int M, int D)
{
    if (M != D) {
        // Scales the edges and takes the size from their distance, so touching neighbours stay in
        // touch. At 3/2, left 5 and width 5 become left 8 and right edge 15, thus width 7; scaling
        // the width alone would give 8 and overlap a neighbour that moved from 10 to 15. All of it
        // is computed before the limits change, because their setters can already alter the
        // bounds.
        const int l = win::MulDiv(m_left, M, D), t = win::MulDiv(m_top, M, D);
        const int w = win::MulDiv(m_left + m_width, M, D) - l, h = win::MulDiv(m_top + m_height, M, D) - t;
        // the size limits scale with the size, before it is set (growing: the maximum first)
        if (TSizeConstraints* c = m_constraints.get()) {
            // A limit of 0 means unlimited and has to stay 0.
            auto scaled = [&](int v) { return v > 0 ? win::MulDiv(v, M, D) : v; };
            const int minW = scaled(c->MinWidth()), minH = scaled(c->MinHeight());
            const int maxW = scaled(c->MaxWidth()), maxH = scaled(c->MaxHeight());
            if (M > D) c->SetMaxWidth(maxW), c->SetMaxHeight(maxH), c->SetMinWidth(minW), c->SetMinHeight(minH);
            else c->SetMinWidth(minW), c->SetMinHeight(minH), c->SetMaxWidth(maxW), c->SetMaxHeight(maxH);
        }
        // The anchor rules scale with the bounds: taken anew against the parent's size before it
        // has scaled, a right or bottom anchor would move the control a second time.
        const bool anchorMove = std::exchange(m_anchorMove, true);
        SetBounds(l, t, w, h);
        // Puts back the earlier value instead of false, so an outer operation that had set the
        // flag keeps it.
        m_anchorMove = anchorMove;
        m_anchorRules = POINT{win::MulDiv(m_anchorRules.x, M, D), win::MulDiv(m_anchorRules.y, M, D)};
        m_originalParentSize = POINT{win::MulDiv(m_originalParentSize.x, M, D), win::MulDiv(m_originalParentSize.y, M, D)};
        // An inherited font is left alone, since its size comes from the parent.
        if (!m_parentFont) m_font->SetHeight(win::MulDiv(m_font->Height(), M, D));
    }
    m_scalingFlags = TScalingFlags{};
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TControl::Click()
{
    if (OnClick) OnClick(this);
}
void TControl::DblClick()
{
    if (OnDblClick) OnDblClick(this);
}
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos)
{
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    if (handled) return true;
    // Small movements add up until a full step is reached. With a step of 120, a wheel that sends
    // 40 at a time triggers a call on the third message; the first two return false.
    m_wheelAccumulator += WheelDelta;
    while (std::abs(m_wheelAccumulator) >= win::WHEEL_DELTA) {
        // A negative total means down. One message of -240 makes two calls, and the result is that
        // of the last.
        const bool down = m_wheelAccumulator < 0;
        m_wheelAccumulator += down ? win::WHEEL_DELTA : -win::WHEEL_DELTA;
        handled = down ? DoMouseWheelDown(Shift, MousePos) : DoMouseWheelUp(Shift, MousePos);
    }
    return handled;
}
bool TControl::DoMouseWheelDown(TShiftState Shift, POINT MousePos)
{
    bool handled = false;
    if (OnMouseWheelDown) OnMouseWheelDown(this, Shift, MousePos, handled);
    return handled;
}
bool TControl::DoMouseWheelUp(TShiftState Shift, POINT MousePos)
{
    bool handled = false;
    if (OnMouseWheelUp) OnMouseWheelUp(this, Shift, MousePos, handled);
    return handled;
}

TControl* TControl::GetControlParent() const { return m_parent; }

TWinControl* TControl::ParentFormControl() const
{
    // Starts at the control itself, so a form finds itself. The result is null when no form is
    // among the ancestors.
    const TControl* c = this;
    while (c) {
        if (c->IsForm()) return const_cast<TWinControl*>(static_cast<const TWinControl*>(c));
        c = c->Parent();
    }
    return nullptr;
}

void TControl::Loaded()
{
    rtl::TComponent::Loaded();
    // Catches up on what could not be settled during loading: inherited font and colour, then the
    // anchor rules. The rules are taken before the alignment is requested, so they describe the
    // bounds that were read.
    if (m_parentFont) ParentFontChanged();
    if (m_parentColor && m_parent) ParentColorChanged();
    UpdateAnchorRules();
    UpdateExplicitBounds();
    RequestAlign();
}

void TControl::SetName(const String& NewName)
{
    // Decided before the base class changes the name, because the test compares the caption with
    // the old one. A caption that already differs from the name is left alone.
    const bool followName = m_controlStyle.Contains(csSetCaption) && !IsLoading() && m_text == Name() &&
                            (!Owner() || !Owner()->IsLoading());
    rtl::TComponent::SetName(NewName);
    // A new control shows its name until it gets a caption of its own (as at design time).
    if (followName && IsDesigning()) SetText(NewName);
}

// [SECTION] standard handlers: mapping and bounds ----------------------------------------------------------
POINT StdGetClientOrigin(const TControl* self)
{
    // An existing window is asked directly. A windowed control with neither handle nor parent uses
    // its own Left and Top as screen position. In the remaining cases the position is added to the
    // parent's origin, which finds its own in the same way.
    if (auto* w = dynamic_cast<const TWinControl*>(self)) {
        POINT p{};
        if (const_cast<TWinControl*>(w)->HandleAllocated()) {
            win::ClientToScreen(const_cast<TWinControl*>(w)->Handle(), &p);
            return p;
        }
        if (!w->Parent()) return POINT{w->Left(), w->Top()};
    }
    // Without a parent nothing ties the coordinates to the screen, so an error is raised instead
    // of returning a wrong point.
    if (!self->Parent())
        throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {self->Name()}));
    POINT o = self->Parent()->ClientOrigin();
    o.x += self->Left();
    o.y += self->Top();
    if (dynamic_cast<const TWinControl*>(self)) return o;
    return o;
}

POINT StdClientToScreen(const TControl* self, POINT p)
{
    const POINT o = self->ClientOrigin();
    return POINT{p.x + o.x, p.y + o.y};
}

POINT StdScreenToClient(const TControl* self, POINT p)
{
    const POINT o = self->ClientOrigin();
    return POINT{p.x - o.x, p.y - o.y};
}

POINT StdClientToParent(const TControl* self, POINT p) { return POINT{p.x + self->Left(), p.y + self->Top()}; }
POINT StdParentToClient(const TControl* self, POINT p) { return POINT{p.x - self->Left(), p.y - self->Top()}; }

RECT StdGetBoundsRect(const TControl* self)
{
    return RECT{self->Left(), self->Top(), self->Left() + self->Width(), self->Top() + self->Height()};
}

void StdSetBoundsRect(TControl* self, const RECT& r) { self->SetBounds(r.left, r.top, r.Width(), r.Height()); }

void StdConstrainedResize(TControl* self, int& minW, int& minH, int& maxW, int& maxH)
{
    if (self->OnConstrainedResize) self->OnConstrainedResize(self, minW, minH, maxW, maxH);
}

void StdInvalidateControl(TControl* self)
{
    TWinControl* p = self->Parent();
    if (auto* w = dynamic_cast<TWinControl*>(self)) {
        if (w->HandleAllocated()) win::InvalidateRect(w->Handle(), nullptr, win::TRUE);
        return;
    }
    // A windowless control lives on its parent's surface, so its rectangle there is invalidated,
    // provided that surface exists.
    if (!p || !p->HandleAllocated()) return;
    const RECT r = self->BoundsRect();
    // An opaque control covers its whole area, so erasing the background beneath would be wasted
    // and could flicker.
    win::InvalidateRect(p->Handle(), &r, !self->ControlStyle().Contains(csOpaque) ? win::TRUE : win::FALSE);
}

void StdResize(TControl* self)
{
    if (self->OnResize) self->OnResize(self);
}

void StdSetBounds(TControl* self, int left, int top, int width, int height)
{
    // May change width and height or refuse them. The comparison comes afterwards, so a size that
    // the limits turn back into the present one ends here without events.
    if (!self->CheckNewSize(width, height)) return;
    if (left == self->m_left && top == self->m_top && width == self->m_width && height == self->m_height) return;
    const bool sized = width != self->m_width || height != self->m_height;
    // Marks the old area while the fields still describe it; the second call further down marks
    // the new one.
    self->InvalidateControl();
    self->m_left = left;
    self->m_top = top;
    self->m_width = width;
    self->m_height = height;
    if (auto* w = dynamic_cast<TWinControl*>(self)) {
        // The window gets its new size before the children are aligned inside it.
        w->UpdateWindowPlacement();
        if (sized) w->Realign();
    }
    // The rules must describe the new position before RequestAlign lets the parent place its
    // children by them.
    self->UpdateAnchorRules();
    self->UpdateExplicitBounds();
    self->InvalidateControl();
    self->RequestAlign();
    // Moving alone does not count as resizing, and no event is raised while loading.
    if (sized && !self->IsLoading()) self->Resize();
}

// The anchor rules remember where the control stands relative to its parent's size, so that a
// later resize of the parent moves or stretches it (applied by the alignment of alNone controls).
void StdUpdateAnchorRules(TControl* self)
{
    // During such a move the rules themselves are the source of the bounds, so taking them anew
    // would lose the original relation to the parent.
    if (self->m_anchorMove || self->IsLoading()) return;
    const TAnchors a = self->m_anchors;
    // Anchored left and top, the control ignores the parent's size; the size of zero stands for no
    // rule.
    if (a == TAnchors{akLeft, akTop}) {
        self->m_originalParentSize = POINT{};
        return;
    }
    // With margins the rules describe the box around the control, margins included.
    int l = self->m_left, t = self->m_top, w = self->m_width, h = self->m_height;
    if (self->AlignWithMargins()) {
        const TMargins* m = self->Margins();
        l -= m->Left();
        t -= m->Top();
        w += m->Left() + m->Right();
        h += m->Top() + m->Bottom();
    }
    // x holds the width if both sides are anchored, the left edge if only the right one is, and
    // the middle if the right is not. For left 20 and width 100 these are 100, 20 and 70. y
    // follows the same pattern with top and bottom.
    if (a.Contains(akRight)) self->m_anchorRules.x = a.Contains(akLeft) ? w : l;
    else self->m_anchorRules.x = l + w / 2;
    if (a.Contains(akBottom)) self->m_anchorRules.y = a.Contains(akTop) ? h : t;
    else self->m_anchorRules.y = t + h / 2;
    if (self->Parent()) self->Parent()->UpdateControlOriginalParentSize(self, self->m_originalParentSize);
}

// [SECTION] standard handlers: mouse -------------------------------------------------------------------
namespace {
// The coordinates are signed: while the mouse is captured, a point left of or above the control
// comes out negative.
POINT MessagePoint(const TMessage& m) { return POINT{win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)}; }
} // namespace

void StdWMMouseMove(TControl* self, TMessage& m)
{
    self->DefaultHandler(m);
    // The style suppresses the event but not the default handling, which has already run.
    if (self->ControlStyle().Contains(csNoStdEvents)) return;
    const POINT p = MessagePoint(m);
    self->MouseMove(KeysToShiftState(m.WParam), p.x, p.y);
}

void StdDoMouseDown(TControl* self, TMessage& m, TMouseButton button, TShiftState shift)
{
    if (self->ControlStyle().Contains(csNoStdEvents)) return;
    const POINT p = MessagePoint(m);
    // `shift` adds what the key flags cannot tell, such as the ssDouble that Dispatch passes.
    self->MouseDown(button, KeysToShiftState(m.WParam) + shift, p.x, p.y);
}

void StdDoMouseUp(TControl* self, TMessage& m, TMouseButton button)
{
    if (self->ControlStyle().Contains(csNoStdEvents)) return;
    const POINT p = MessagePoint(m);
    self->MouseUp(button, KeysToShiftState(m.WParam), p.x, p.y);
}

void StdWMLButtonUp(TControl* self, TMessage& m)
{
    self->DefaultHandler(m);
    // The capture is given back before Click, so a handler that opens another window does not run
    // with the mouse still held.
    if (self->ControlStyle().Contains(csCaptureMouse) && GetCaptureControl() == self) self->MouseCapture(false);
    if (self->m_controlState.Contains(csClicked)) {
        // Cleared before Click, so messages handled inside the handler cannot set off the same
        // click again.
        self->m_controlState.Exclude(csClicked);
        const POINT p = MessagePoint(m);
        const RECT r = self->ClientRect();
        // Releasing outside the client area cancels the click. The right and bottom edges no
        // longer belong to it.
        if (p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom) {
            // A click may free the control (a button that closes its form): then no mouse up.
            const detail::TControlWatch watch(self);
            self->Click();
            if (!watch.Alive()) return;
        }
    }
    ControlHooks().DoMouseUp(self, m, mbLeft);
}

void StdCMMouseWheel(TControl* self, TMessage& m)
{
    m.Result = 0;
    // The upper word is a signed number: 0xFF88 means -120 and would read as 65416 without the
    // conversion.
    const int delta = int(int16_t(win::HIWORD(m.WParam)));
    const POINT pos = MessagePoint(m);
    if (self->DoMouseWheel(KeysToShiftState(win::LOWORD(m.WParam)), delta, pos)) {
        m.Result = 1;
        return;
    }
    // What the control does not use climbs from parent to parent until one handles it or the chain
    // ends.
    if (TControl* parent = self->GetControlParent()) m.Result = parent->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
}

// The standard wheel routing: the capture control first (a popup that has no parent), then the
// control itself. Forms replace this through FormMouseWheelHandler to route to their focused control.
void StdMouseWheelHandler(TControl* self, TMessage& m)
{
    TControl* capture = GetCaptureControl();
    if (capture && capture != self && !capture->Parent()) {
        // Called on WndProc directly; a result other than 0 means that the popup used the wheel
        // and the search is over.
        capture->WndProc(m);
        if (m.Result) return;
    }
    TWinControl* form = self->ParentFormControl();
    // The form itself is left out, as it would otherwise be handed its own message; it goes on to
    // the plain CM_MOUSEWHEEL below.
    if (form && form != self) {
        ControlHooks().FormMouseWheelHandler(form, m);
        return;
    }
    m.Result = self->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
}

TWinControl* FindControl(win::HWND hwnd)
{
    if (!hwnd) return nullptr;
    // The window property holds the control's address and is missing on windows that belong to no
    // control, which gives null. It has to be stored as a TWinControl pointer, because the way
    // back through void* does not adjust it.
    return static_cast<TWinControl*>(static_cast<void*>(win::GetPropW(hwnd, u"TslVclControl")));
}

TWinControl* FindVCLWindow(POINT screenPos)
{
    win::HWND h = win::WindowFromPoint(screenPos);
    // Climbs from the window under the point, so an inner window without a control of its own
    // counts as part of the control around it.
    while (h) {
        if (TWinControl* c = FindControl(h)) return c;
        h = win::GetParent(h);
    }
    return nullptr;
}

TControl* StdFindDragTarget(POINT screenPos, bool allowDisabled)
{
    TWinControl* w = FindVCLWindow(screenPos);
    if (!w) return nullptr;
    // A windowless child at that point takes precedence over the window it is drawn on.
    // `allowDisabled` matters for this search only; the window itself is returned either way.
    if (TControl* c = w->ControlAtPos(w->ScreenToClient(screenPos), allowDisabled)) return c;
    return w;
}

} // namespace vcl
