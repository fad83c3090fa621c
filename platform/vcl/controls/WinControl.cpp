// TWinControl: the window, its children, alignment, focus and keys, painting; the window
// procedure that turns window-layer messages into TMessage records; TGraphicControl and
// TCustomControl with their canvases.

#include "platform/vcl/controls/Controls.h"

#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <set>

namespace vcl {

namespace {
// Ties controls to Win32 windows and carries messages between them. ControlWindowProc finds the
// control through a window property and wraps the message in a TMessage; mouse input may go on to
// a windowless child, while other messages are handled in Dispatch or end in DefWindowProcW.
// Windows are made on demand, parent first, by Handle or UpdateShowing. The bounds fields and the
// real window are kept in step from both sides by UpdateWindowPlacement and WM_WINDOWPOSCHANGED.
// Alignment runs under a nesting counter, so bounds changes made during a pass do not start
// another one.
constexpr const char16_t* kControlProp = u"TslVclControl";
// The control whose CreateWindowExW call is under way on this thread. Windows sends messages
// before that call returns, so the first one finds its control here.
thread_local TWinControl* t_creating = nullptr;

// The macros sign-extend, which matters while the mouse is captured: a point left of the window
// arrives as 0xFFFE and must read as -2, not 65534.
POINT MessagePoint(const TMessage& m) { return POINT{win::GET_X_LPARAM(m.LParam), win::GET_Y_LPARAM(m.LParam)}; }

// Right and bottom edges are outside: a control from 0 to 10 holds 9 but not 10, so two neighbours
// never share a pixel.
bool PointIn(const RECT& r, POINT p) { return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom; }

void RegisterWindowClass(const String& name, win::UINT style)
{
    static std::set<String> registered;
    // A class name is registered once; the style of the first call stays, and another style passed
    // later under the same name has no effect.
    if (registered.count(name)) return;
    win::WNDCLASSEXW wc;
    wc.style = style;
    wc.lpfnWndProc = &ControlWindowProc;
    wc.lpszClassName = name.c_str();
    win::RegisterClassExW(&wc);
    registered.insert(name);
}
} // namespace

// [SECTION] the window procedure ------------------------------------------------------------------------
win::LRESULT ControlWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam)
{
    // Null for a window that has no control attached, which includes a new window on its first
    // message.
    TWinControl* c = FindControl(hwnd);
    if (!c && t_creating) {
        c = t_creating;
        // Cleared at once, so that a window created while this message is handled is not taken for
        // the same control.
        t_creating = nullptr;
        c->m_handle = hwnd;
        win::SetPropW(hwnd, kControlProp, static_cast<win::HANDLE>(static_cast<void*>(c)));
    }
    if (!c) return win::DefWindowProcW(hwnd, msg, wParam, lParam);
    TMessage m{msg, wParam, lParam, 0};
    // WindowProc is the replaceable entry point; WndProc is called directly only while nothing is
    // assigned to it.
    if (c->WindowProc) c->WindowProc(m);
    else c->WndProc(m);
    // WM_NCDESTROY is the last message a window gets, so the link between window and control ends
    // here, however the window came to be destroyed.
    if (msg == win::WM_NCDESTROY) {
        win::RemovePropW(hwnd, kControlProp);
        // The comparison keeps a handle that already belongs to a newer window.
        if (c->m_handle == hwnd) c->m_handle = nullptr;
    }
    return m.Result;
}

// [SECTION] TWinControl ------------------------------------------------------------------------------------
TWinControl::TWinControl(rtl::TComponent* AOwner) : TControl(AOwner)
{
    m_windowed = true;
    m_brush = std::make_unique<TBrush>();
    // Gives the brush the starting colour; later changes reach it through ColorChanged.
    m_brush->SetColor(m_color);
    m_padding = std::make_unique<TPadding>(this);
    m_padding->OnChange = rtl::Bind<&TWinControl::paddingChanged>(this);
}

TWinControl::~TWinControl()
{
    BeforeDestruction();
    // Children that nobody owns (or whose owner outlives this control) go with their parent.
    while (!m_controls.empty()) {
        TControl* child = m_controls.back();
        // Taking the child out first clears its parent pointer, so its destructor does not come
        // back into this list, and it shortens the list so that the loop ends.
        RemoveControl(child);
        delete child;
    }
    // Comes after the children are gone and before the control leaves its parent.
    DestroyHandle();
    if (m_parent) m_parent->RemoveControl(this);
    detail::ForgetControl(this);
    m_windowed = false;
}

void TWinControl::DescribeClass(rtl::TClassBuilder<TWinControl>& c)
{
    // The default of -1 is also what TabOrder returns for a control without a parent.
    c.Property(u"TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder).Default(-1);
    c.Property(u"TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop).Default(false);
    c.Property(u"DoubleBuffered", &TWinControl::DoubleBuffered, &TWinControl::SetDoubleBuffered).Default(false);
    c.Property(u"ParentBackground", &TWinControl::ParentBackground, &TWinControl::SetParentBackground).Default(false);
    c.Property(u"Padding", &TWinControl::Padding, &TWinControl::SetPadding);
    c.Event(u"OnEnter", &TWinControl::OnEnter);
    c.Event(u"OnExit", &TWinControl::OnExit);
    c.Event(u"OnKeyDown", &TWinControl::OnKeyDown);
    c.Event(u"OnKeyUp", &TWinControl::OnKeyUp);
    c.Event(u"OnKeyPress", &TWinControl::OnKeyPress);
    c.Event(u"OnAlignPosition", &TWinControl::OnAlignPosition);
    c.Event(u"OnAlignInsertBefore", &TWinControl::OnAlignInsertBefore);
}

void TWinControl::WndProc(TMessage& m) { ControlHooks().WndProc(this, m); }

void TWinControl::updateMouseControl(TMessage& m)
{
    // The control holding the capture counts as the one under the mouse wherever the pointer is;
    // otherwise it is the child found at the point, or this control.
    TControl* target = GetCaptureControl();
    if (!target) {
        target = ControlAtPos(MessagePoint(m), false);
        if (!target) target = this;
    }
    TControl* old = GetMouseControl();
    if (target == old) return;
    // Stored before the messages go out, so a leave handler already sees the new state.
    detail::SetMouseControl(target);
    const detail::TControlWatch watch(this);
    if (old) old->Perform(win::CM_MOUSELEAVE);
    // The leave handler may have changed the mouse control, or removed the target from its parent,
    // which clears it; the enter message is then dropped.
    if (GetMouseControl() == target) target->Perform(win::CM_MOUSEENTER);
    // A handler may have freed this control, and the lines below read m_handle.
    if (!watch.Alive()) return;
    win::TRACKMOUSEEVENT t;
    // Windows answers a TME_LEAVE request with a single WM_MOUSELEAVE, so it is asked for again at
    // each change.
    t.dwFlags = win::TME_LEAVE;
    t.hwndTrack = m_handle;
    if (m_handle) win::TrackMouseEvent(&t);
}

// Mouse messages of the window go to the windowless child under the point (or the one that has
// the capture), in that child's coordinates.
void TWinControl::handleMouse(TMessage& m)
{
    // Wheel messages carry screen coordinates, not client ones, so they are not matched against
    // the children here.
    if (m.Msg == win::WM_MOUSEWHEEL || m.Msg == win::WM_MOUSEHWHEEL) return;
    TControl* target = nullptr;
    TControl* capture = GetCaptureControl();
    if (capture) {
        // During a capture a target is chosen only if the holder is a windowless child of this
        // very control; in other cases the message stays with this window.
        if (capture->Parent() == this && !dynamic_cast<TWinControl*>(capture)) target = capture;
    } else {
        target = ControlAtPos(MessagePoint(m), false);
    }
    if (!target) return;
    const POINT p = MessagePoint(m);
    // A point at (50,40) over a child placed at (30,10) reaches that child as (20,30).
    m.Result = target->Perform(m.Msg, m.WParam, win::MAKELPARAM(p.x - target->Left(), p.y - target->Top()));
    // StdWinWndProc tests for this zero and then puts the real message number back.
    m.Msg = 0; // handled
}

// Mouse input goes through three steps: update the control under the mouse, focus on a click,
// offer the message to a windowless child. Only what no child took goes on to TControl::WndProc
// with the other messages.
void StdWinWndProc(TWinControl* self, TMessage& m)
{
    using namespace win;
    if (m.Msg >= WM_MOUSEFIRST && m.Msg <= WM_MOUSELAST) {
        // Leave and enter handlers, and focus changes, may free this control.
        const detail::TControlWatch watch(self);
        if (m.Msg == WM_MOUSEMOVE) self->updateMouseControl(m);
        if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_RBUTTONDOWN || m.Msg == WM_MBUTTONDOWN) {
            // A click moves the focus only to a tab stop that can take it and does not have it
            // yet; the last test avoids needless focus messages.
            if (!self->m_controlStyle.Contains(csNoStdEvents) && self->TabStop() && self->CanFocus() && !self->Focused())
                self->SetFocus();
        }
        if (!watch.Alive()) return;
        // Remembered because handleMouse overwrites the number to report success.
        const UINT msg = m.Msg;
        self->handleMouse(m);
        if (m.Msg == 0) {
            m.Msg = msg;
            return;
        }
    } else if (m.Msg == WM_MOUSELEAVE) {
        TControl* mc = GetMouseControl();
        // The message can arrive late, after the mouse has already entered another window and that
        // window set its own mouse control. Only this control or one of its windowless children
        // may be cleared here.
        if (mc && (mc == self || (mc->Parent() == self && !dynamic_cast<TWinControl*>(mc)))) {
            detail::SetMouseControl(nullptr);
            mc->Perform(CM_MOUSELEAVE);
        }
        return;
    }
    // The qualified call is needed: a virtual one would enter TWinControl::WndProc and the hooks
    // again.
    self->TControl::WndProc(m);
}

// A case that returns without calling DefaultHandler keeps its message from DefWindowProcW.
// Several cases call it in the middle, and then its place in the sequence matters.
void TWinControl::Dispatch(TMessage& m)
{
    using namespace win;
    switch (m.Msg) {
    case WM_PAINT: ControlHooks().WMPaint(this, m); return;
    case WM_ERASEBKGND: ControlHooks().WMEraseBkgnd(this, m); return;
    case WM_WINDOWPOSCHANGING: ControlHooks().WMWindowPosChanging(this, m); return;
    case WM_SETCURSOR: ControlHooks().WMSetCursor(this, m); return;
    case WM_PRINTCLIENT:
        // the client area into the given DC, as WM_PAINT with that DC would paint it
        if ((m.LParam & PRF_CLIENT) && m.WParam) {
            // csPrintClient tells a painter that its own buffered paint asked for this
            const bool had = m_controlState.Contains(csPrintClient);
            m_controlState.Include(csPrintClient);
            TMessage paint{WM_PAINT, m.WParam, 0, 0};
            try {
                ControlHooks().WMPaint(this, paint);
            } catch (...) {
                if (!had) m_controlState.Exclude(csPrintClient);
                throw;
            }
            if (!had) m_controlState.Exclude(csPrintClient);
            m.Result = 0;
            return;
        }
        // Without PRF_CLIENT or without a DC the request is left to Windows.
        DefaultHandler(m);
        return;
    case WM_WINDOWPOSCHANGED: {
        // Moved or sized from outside (the display's window manager, the system move loop): the
        // bounds are taken before the default handling sends WM_MOVE and WM_SIZE, so that their
        // handlers see where the window is now.
        bool moved = false, sized = false;
        if (m_handle) {
            RECT r;
            GetWindowRect(m_handle, &r);
            POINT tl{r.left, r.top};
            // The style is tested first because GetParent returns the owner for a popup, whose
            // position must stay in screen coordinates.
            if (HWND p = (GetWindowLongPtrW(m_handle, GWL_STYLE) & WS_CHILD) ? GetParent(m_handle) : nullptr) win::ScreenToClient(p, &tl);
            moved = tl.x != m_left || tl.y != m_top;
            sized = r.Width() != m_width || r.Height() != m_height;
            m_left = tl.x;
            m_top = tl.y;
            m_width = r.Width();
            m_height = r.Height();
        }
        DefaultHandler(m);
        // After a move started by UpdateWindowPlacement the fields already hold the new bounds, so
        // both flags are false and nothing is aligned twice. The handle is tested again because
        // the default handling runs handlers that may destroy the window.
        if (!m_handle || !(moved || sized)) return;
        UpdateAnchorRules();
        UpdateExplicitBounds();
        if (sized) {
            Realign();
            Invalidate();
            Resize();
        }
        return;
    }
    case WM_SETFOCUS:
        // Default handling comes first, then the form learns which control has the focus, and
        // CM_ENTER, which runs OnEnter, comes last.
        DefaultHandler(m);
        if (TWinControl* form = ParentFormControl(); form && form != this) form->Perform(CM_FOCUSCHANGED, 0, LPARAM(this));
        Perform(CM_ENTER);
        return;
    case WM_KILLFOCUS:
        DefaultHandler(m);
        Perform(CM_EXIT);
        return;
    case CM_ENTER: DoEnter(); return;
    case CM_EXIT: DoExit(); return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // A local copy that handlers take by reference: they may replace the key, or set it to 0
        // to swallow it.
        uint16_t key = uint16_t(m.WParam);
        TWinControl* form = ParentFormControl();
        // A form with KeyPreview sees the key first.
        if (form && form != this && form->Perform(CM_CHILDKEY, key, LPARAM(this))) {
            m.Result = 1;
            return;
        }
        KeyDown(key, KeyDataToShiftState(m.LParam));
        if (key == 0) {
            m.Result = 0;
            return;
        }
        // Tab, Enter and Escape go to the form as dialog keys unless the control answers
        // CM_WANTSPECIALKEY with a nonzero result. If the form does not use the key, it goes on to
        // the default handling.
        if ((key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) && !Perform(CM_WANTSPECIALKEY, key)) {
            if (form && form->Perform(CM_DIALOGKEY, key, m.LParam)) return;
        }
        // The default handling gets the key as the handler left it, not as it was typed.
        m.WParam = key;
        DefaultHandler(m);
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        uint16_t key = uint16_t(m.WParam);
        KeyUp(key, KeyDataToShiftState(m.LParam));
        if (key == 0) return;
        DefaultHandler(m);
        return;
    }
    case WM_SYSCHAR:
        if (TWinControl* form = ParentFormControl()) {
            // The form may match the character first; only if it declines does Windows handle the
            // key, for example for the system menu.
            if (form->Perform(CM_DIALOGCHAR, m.WParam, m.LParam)) {
                m.Result = 1;
                return;
            }
        }
        DefaultHandler(m);
        return;
    case CM_DIALOGCHAR:
        // Children are asked in list order until one gives a nonzero result. The loop runs over a
        // copy, as a handler may add or remove controls.
        for (TControl* c : std::vector<TControl*>(m_controls)) {
            TMessage dm{CM_DIALOGCHAR, m.WParam, m.LParam, 0};
            c->WndProc(dm);
            if (dm.Result) {
                m.Result = dm.Result;
                return;
            }
        }
        return;
    case WM_CHAR: {
        char16_t ch = char16_t(m.WParam);
        TWinControl* form = ParentFormControl();
        if (form && form != this) {
            // A form with KeyPreview sees (and may change or swallow) the character first.
            TMessage preview{CM_CHILDCHAR, ch, LPARAM(this), 0};
            form->WndProc(preview);
            // A nonzero result means that the form dealt with the character, and its WParam then
            // replaces the typed one: 0 drops it, another value goes on to KeyPress. With a zero
            // result any change to WParam is ignored.
            if (preview.Result) {
                ch = char16_t(preview.WParam);
                if (ch == 0) return;
            }
        }
        KeyPress(ch);
        if (ch == 0) return;
        m.WParam = ch;
        DefaultHandler(m);
        return;
    }
    case CM_FONTCHANGED: {
        // One record serves all children, windowed or not, and its result is not read; the copied
        // list lets handlers change the real one.
        TMessage pm{CM_PARENTFONTCHANGED, 0, 0, 0};
        for (TControl* c : std::vector<TControl*>(m_controls)) c->WindowProc(pm);
        return;
    }
    case CM_COLORCHANGED: {
        TMessage pm{CM_PARENTCOLORCHANGED, 0, 0, 0};
        for (TControl* c : std::vector<TControl*>(m_controls)) c->WindowProc(pm);
        return;
    }
    case CM_SHOWHINTCHANGED: {
        TMessage pm{CM_PARENTSHOWHINTCHANGED, 0, 0, 0};
        for (TControl* c : std::vector<TControl*>(m_controls)) c->WindowProc(pm);
        return;
    }
    case CM_VISIBLECHANGED:
    case CM_UPDATESHOWING: UpdateShowing(); return;
    case CM_ENABLEDCHANGED:
        // Without a window nothing is lost, because CreateParams adds WS_DISABLED when the window
        // is made.
        if (m_handle) EnableWindow(m_handle, m_enabled);
        Invalidate();
        return;
    case WM_CANCELMODE:
        // Only a capture held by this control or a direct child is cancelled; one held elsewhere
        // is left alone.
        if (GetCaptureControl() && (GetCaptureControl() == this || GetCaptureControl()->Parent() == this))
            GetCaptureControl()->Perform(CM_CANCELMODE);
        DefaultHandler(m);
        return;
    // Zero claims no keys for this control.
    case WM_GETDLGCODE: m.Result = 0; return;
    default: TControl::Dispatch(m); return;
    }
}

void TWinControl::DefaultHandler(TMessage& m)
{
    if (!m_handle) return;
    // The CM_ numbers have meaning only among controls and must not reach Windows; the result
    // keeps its value.
    if (m.Msg >= win::CM_BASE && m.Msg < win::CM_BASE + 0x1000) return; // component messages stay ours
    m.Result = win::DefWindowProcW(m_handle, m.Msg, m.WParam, m.LParam);
}

// [SECTION] window handle ---------------------------------------------------------------------------------
void TWinControl::CreateParams(TCreateParams& p)
{
    using namespace win;
    p.Caption = m_text;
    p.X = m_left;
    p.Y = m_top;
    p.Width = m_width;
    p.Height = m_height;
    // WS_VISIBLE is not set: a new window stays hidden until UpdateShowing shows it.
    // WS_CLIPCHILDREN keeps this window's painting out of its child windows.
    p.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (m_parent) {
        p.Style |= WS_CHILD;
        // Asking for the parent's handle makes the parent's window if it has none yet.
        p.WndParent = m_parent->Handle();
    } else {
        p.WndParent = m_parentWindow;
        // A control placed in a bare window handle becomes its child; with no parent of either
        // kind it becomes a popup.
        p.Style |= m_parentWindow ? WS_CHILD : WS_POPUP;
    }
    if (!m_enabled) p.Style |= WS_DISABLED;
    if (m_tabStop) p.Style |= WS_TABSTOP;
    p.WinClassName = WindowClassName();
}

void TWinControl::CreateWnd()
{
    // Only a form may be created without any parent.
    if (!m_parent && !m_parentWindow && !IsForm())
        throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {Name()}));
    TCreateParams p;
    CreateParams(p);
    RegisterWindowClass(p.WinClassName, p.WindowClassStyle);
    // Set right before the call, since ControlWindowProc binds the window during it; nothing that
    // could create another window may come between.
    t_creating = this;
    win::HWND h = win::CreateWindowExW(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y,
                                       p.Width, p.Height, p.WndParent, nullptr, nullptr, nullptr);
    // Reset also when the call failed before any message arrived, or the next window on this
    // thread would be bound to this control.
    t_creating = nullptr;
    if (!h) throw rtl::EInvalidOperation(rtl::Format(u"Error creating window of '%s'", {Name()}));
    m_handle = h;
    // Normally the first message has set the property; this covers a window whose messages did not
    // pass through ControlWindowProc.
    if (!FindControl(h)) win::SetPropW(h, kControlProp, static_cast<win::HANDLE>(static_cast<void*>(this)));
    // Keep the z-order of windowed children as the control list has it.
    if (m_parent) {
        win::HWND after = win::HWND_TOP;
        for (TControl* c : m_parent->m_controls) {
            if (c == this) break;
            if (auto* w = dynamic_cast<TWinControl*>(c); w && w->m_handle) after = w->m_handle;
        }
        (void)after;
    }
}

void TWinControl::HandleNeeded()
{
    if (m_handle) return;
    if (m_parent) m_parent->HandleNeeded();
    // Making the parent's window runs UpdateShowing on its children, which may already have made
    // this one. A second CreateWnd would replace the handle and lose that window.
    if (m_handle) return;
    IncludeControlState(csCreating);
    try {
        CreateWnd();
    } catch (...) {
        // The creating state is lifted on failure too, so that a later call can try again.
        ExcludeControlState(csCreating);
        throw;
    }
    ExcludeControlState(csCreating);
    // Children that are showing get their windows now.
    for (TControl* c : std::vector<TControl*>(m_controls))
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->UpdateShowing();
}

win::HWND TWinControl::Handle()
{
    HandleNeeded();
    return m_handle;
}

void TWinControl::DestroyWnd()
{
    if (!m_handle) return;
    win::HWND h = m_handle;
    // Windows destroys the child windows along with it. Each control window gets its own
    // WM_NCDESTROY, which clears the handle of its control.
    win::DestroyWindow(h);
    m_handle = nullptr;
}

void TWinControl::DestroyHandle()
{
    if (!m_handle) return;
    // Marks the time in which handlers run while the window is going away.
    IncludeControlState(csDestroyingHandle);
    DestroyWnd();
    ExcludeControlState(csDestroyingHandle);
    // Reset so that the next UpdateShowing sees a change and shows the new window.
    m_showing = false;
}

void TWinControl::RecreateWnd()
{
    // With no window there is nothing to renew: the next creation reads the current settings
    // anyway.
    if (!m_handle) return;
    DestroyHandle();
    // The window returns only if the control should be showing; otherwise it is made when next
    // needed.
    UpdateShowing();
}

void TWinControl::UpdateShowing()
{
    // A control shows only if it is visible and its parent is showing, which carries the rule up
    // the whole parent chain. Without a parent, a parent window is required.
    bool should = m_visible && (m_parent ? m_parent->m_showing : m_parentWindow != nullptr);
    if (IsDestroying()) should = false;
    // m_showing is still false for a control that was hidden, so its children do not get windows
    // during this call; they get them in the loop at the end.
    if (should && !m_handle) HandleNeeded();
    if (should != m_showing) {
        m_showing = should;
        // SW_SHOWNA shows the window without activating it, so the focus stays where it is.
        if (m_handle) win::ShowWindow(m_handle, should ? win::SW_SHOWNA : win::SW_HIDE);
        Perform(win::CM_SHOWINGCHANGED);
    }
    // The children depend on the state just stored, so they follow after it.
    for (TControl* c : std::vector<TControl*>(m_controls))
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->UpdateShowing();
}

void TWinControl::UpdateWindowPlacement()
{
    if (!m_handle) return;
    win::RECT r;
    win::GetWindowRect(m_handle, &r);
    POINT tl{r.left, r.top};
    if (win::GetWindowLongPtrW(m_handle, win::GWL_STYLE) & win::WS_CHILD) win::ScreenToClient(win::GetParent(m_handle), &tl);
    // Nothing is sent when the window is already in place, for instance when the bounds came from
    // the window itself.
    if (tl.x == m_left && tl.y == m_top && r.Width() == m_width && r.Height() == m_height) return;
    win::SetWindowPos(m_handle, nullptr, m_left, m_top, m_width, m_height, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

// [SECTION] children -----------------------------------------------------------------------------------------
void TWinControl::InsertControl(TControl* AControl)
{
    // Set before aligning, because the alignment accepts the moved control only if its parent is
    // this one.
    AControl->m_parent = this;
    m_controls.push_back(AControl);
    // A new windowed child goes to the end of the tab order.
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) m_tabOrder.push_back(w);
    // An unaligned control anchored left and top never moves with its parent, so no pass is needed
    // for it.
    if (AControl->m_align != alNone || AControl->m_anchors != TAnchors{akLeft, akTop}) AlignControl(AControl);
    // The last argument tells insertion (1) from removal (0).
    Perform(win::CM_CONTROLLISTCHANGE, win::WPARAM(AControl), 1);
    // Every control learns that it went into a parent (the form skin attaches to the root here).
    AControl->Perform(win::CM_PARENTBIDIMODECHANGED);
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) w->UpdateShowing();
    AControl->Invalidate();
}

void TWinControl::RemoveControl(TControl* AControl)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), AControl);
    // A control that is not in the list is ignored, so removing it twice does no harm.
    if (it == m_controls.end()) return;
    // Done while the parent pointer still stands, as a windowless control is drawn on its parent's
    // window.
    AControl->InvalidateControl();
    if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
        m_tabOrder.erase(std::remove(m_tabOrder.begin(), m_tabOrder.end(), w), m_tabOrder.end());
        // If both are being destroyed, the window is left to their destructors, which call
        // DestroyHandle themselves.
        if (!IsDestroying() || !w->IsDestroying()) w->DestroyHandle();
    }
    // Searched again instead of using the iterator from above: the calls in between run handlers
    // and may have changed the list.
    m_controls.erase(std::find(m_controls.begin(), m_controls.end(), AControl));
    AControl->m_parent = nullptr;
    // Otherwise the next mouse move would send a leave message to a control that may be gone.
    if (GetMouseControl() == AControl) detail::SetMouseControl(nullptr);
    Perform(win::CM_CONTROLLISTCHANGE, win::WPARAM(AControl), 0);
    // The remaining controls take over the freed space.
    if (!IsDestroying()) Realign();
}

void TWinControl::SetParent(TWinControl* AParent)
{
    if (AParent == m_parent) return;
    // A loop in the parent chain would make each walk up through Parent endless.
    if (AParent && (AParent == this || ContainsControl(AParent)))
        throw rtl::EInvalidOperation(u"A control cannot have itself or a child as its parent");
    // The window belongs to the old parent, so it is dropped here and a new one is made under the
    // new parent.
    DestroyHandle();
    TControl::SetParent(AParent);
    UpdateShowing();
}

bool TWinControl::ContainsControl(const TControl* control) const
{
    // The walk starts at the control itself, so a control counts as containing itself.
    for (const TControl* c = control; c; c = c->Parent())
        if (c == this) return true;
    return false;
}

// Windowless children above windowed ones (the windows cover them otherwise), topmost first.
TControl* TWinControl::ControlAtPos(POINT p, bool allowDisabled, bool allowWinControls, bool allLevels) const
{
    auto hit = [&](TControl* c) {
        if (!c->Visible() && !c->IsDesigning()) return false;
        if (!allowDisabled && !c->Enabled()) return false;
        const RECT r = c->BoundsRect();
        if (!PointIn(r, p)) return false;
        // The control can still refuse the point, which it gets in its own coordinates, for
        // example if its shape does not fill its rectangle.
        return c->Perform(win::CM_HITTEST, 0, win::MAKELPARAM(p.x - c->Left(), p.y - c->Top())) != 0;
    };
    // Painting follows list order, so the last entry lies on top and is tested first.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        if (dynamic_cast<TWinControl*>(*it)) continue;
        if (hit(*it)) return *it;
    }
    if (allowWinControls) {
        for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
            auto* w = dynamic_cast<TWinControl*>(*it);
            if (!w || !hit(w)) continue;
            if (allLevels)
                if (TControl* deeper = w->ControlAtPos(POINT{p.x - w->Left(), p.y - w->Top()}, allowDisabled, true, true))
                    return deeper;
            return w;
        }
    }
    return nullptr;
}

void TWinControl::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TControl::Notification(AComponent, Operation);
}

void TWinControl::Loaded()
{
    TControl::Loaded();
    // A window made during loading may still have the bounds from before they were read.
    if (m_handle) UpdateWindowPlacement();
    // While loading, AlignControl only notes that alignment is needed; this does the work.
    Realign();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) { TControl::SetBounds(ALeft, ATop, AWidth, AHeight); }

void TWinControl::SetVisible(bool v) { TControl::SetVisible(v); }

void TWinControl::SetEnabled(bool v)
{
    TControl::SetEnabled(v);
    if (!v && Focused()) {
        // The focus must not stay in a disabled control, so it moves to the next tab stop of the
        // form.
        if (TWinControl* form = ParentFormControl()) form->SelectNext(this, true, true);
    }
}

void TWinControl::EnabledChanged() { TControl::EnabledChanged(); }

// The client area is the whole control here; nothing is taken off for a frame, and a negative
// width counts as 0.
int TWinControl::ClientWidth() const { return std::max(0, m_width); }
int TWinControl::ClientHeight() const { return std::max(0, m_height); }
RECT TWinControl::ClientRect() const { return RECT{0, 0, ClientWidth(), ClientHeight()}; }

void TWinControl::UpdateControlOriginalParentSize(TControl* AControl, POINT& AOriginalParentSize)
{
    (void)AControl;
    // Computed in the same way as the current size in the anchor step of TAlignEngine; the two are
    // compared there and must stay alike.
    RECT r = ClientRect();
    adjustClientRect(r);
    AOriginalParentSize = POINT{r.Width(), r.Height()};
}

void TWinControl::ColorChanged()
{
    // The brush changes first, so whatever TControl::ColorChanged sets off already finds the new
    // colour in it.
    m_brush->SetColor(m_color);
    TControl::ColorChanged();
}

void TWinControl::TextChanged()
{
    // Without a window the text waits in m_text, and CreateParams passes it on as the caption.
    if (m_handle) win::SetWindowTextW(m_handle, m_text.c_str());
}

void TWinControl::FontChanged() { TControl::FontChanged(); }

void TWinControl::SetParentBackground(bool v)
{
    // The flag lives in the control style, and StdWMEraseBkgnd reads it to decide whose colour
    // fills the background.
    if (v) m_controlStyle.Include(csParentBackground);
    else m_controlStyle.Exclude(csParentBackground);
    Invalidate();
}

void TWinControl::SetBorderWidth(int v)
{
    if (v == m_borderWidth) return;
    m_borderWidth = std::max(0, v);
    // The border narrows the rectangle that StdAdjustClientRect leaves for aligned children.
    Realign();
    Invalidate();
}

void TWinControl::ScaleBy(int M, int D)
{
    // the control keeps its place; its size and its children scale
    const int left = m_left, top = m_top;
    // Scaling changes many bounds one by one; with alignment held, a single pass follows at the
    // end instead of one for each change.
    DisableAlign();
    try {
        ChangeScale(M, D);
        // ChangeScale may move the control too, so the saved position is put back with the new
        // size.
        SetBounds(left, top, m_width, m_height);
    } catch (...) {
        EnableAlign();
        throw;
    }
    EnableAlign();
}

void TWinControl::ChangeScale(int M, int D)
{
    // Children scale before the control itself.
    for (TControl* c : std::vector<TControl*>(m_controls)) c->ChangeScale(M, D);
    if (M != D) {
        TPadding* p = m_padding.get();
        // MulDiv rounds to the nearest number: a padding of 5 scaled by 3/2 becomes 8.
        p->SetBounds(win::MulDiv(p->Left(), M, D), win::MulDiv(p->Top(), M, D), win::MulDiv(p->Right(), M, D),
                     win::MulDiv(p->Bottom(), M, D));
    }
    TControl::ChangeScale(M, D);
}

// [SECTION] alignment ------------------------------------------------------------------------------------
void TWinControl::EnableAlign()
{
    // Calls nest: only the one that brings the level to 0 may align, and an extra call does not
    // take it below 0.
    if (m_alignLevel > 0) --m_alignLevel;
    if (m_alignLevel == 0 && m_controlState.Contains(csAlignmentNeeded)) Realign();
}

// Null means that no particular control was moved.
void TWinControl::Realign() { AlignControl(nullptr); }

void TWinControl::AlignControl(TControl* AControl)
{
    if (IsDestroying()) return;
    // The request is not lost but kept as a flag; EnableAlign or Loaded makes up for it.
    if (m_alignLevel > 0 || IsLoading() || ComponentState().Contains(rtl::csReading)) {
        m_controlState.Include(csAlignmentNeeded);
        return;
    }
    // Setting a child's bounds can ask for alignment again through StdRequestAlign; the raised
    // level turns that into a flag, which is dropped after the pass.
    DisableAlign();
    m_controlState.Include(csAligning);
    RECT r = ClientRect();
    try {
        AlignControls(AControl, r);
    } catch (...) {
        m_controlState.Exclude(csAligning);
        m_controlState.Exclude(csAlignmentNeeded);
        --m_alignLevel;
        throw;
    }
    m_controlState.Exclude(csAligning);
    m_controlState.Exclude(csAlignmentNeeded);
    // Lowered directly, not through EnableAlign, which could start another pass from here.
    --m_alignLevel;
}

void StdAdjustClientRect(TWinControl* self, RECT& r)
{
    const int b = self->m_borderWidth;
    const TPadding* p = self->m_padding.get();
    // A border of 2 and a left padding of 5 move the left edge from 0 to 7. The rectangle is not
    // kept from turning negative here; TAlignEngine limits control sizes to 0 or more.
    r.left += b + p->Left();
    r.top += b + p->Top();
    r.right -= b + p->Right();
    r.bottom -= b + p->Bottom();
}

void TWinControl::adjustClientRect(RECT& r)
{
    ControlHooks().AdjustClientRect(this, r);
}

void TWinControl::CustomAlignPosition(TControl* Control, int& NewLeft, int& NewTop, int& NewWidth, int& NewHeight,
                                      RECT& AlignRect, TAlignInfo AlignInfo)
{
    if (OnAlignPosition) OnAlignPosition(this, Control, NewLeft, NewTop, NewWidth, NewHeight, AlignRect, AlignInfo);
}

bool TWinControl::CustomAlignInsertBefore(TControl* C1, TControl* C2)
{
    if (OnAlignInsertBefore) return OnAlignInsertBefore(this, C1, C2);
    // Without a handler no control goes before another, so custom controls keep the order in which
    // they are met.
    return false;
}

// The class library's alignment: the client rectangle is handed out to alTop, alBottom, alLeft,
// alRight, alClient and alCustom controls in that order (each group sorted by position, the
// control being moved first among equals), then alNone controls follow their anchors.
class TAlignEngine {
public:
    static void Run(TWinControl* self, TControl* moving, RECT& rect)
    {
        self->adjustClientRect(rect);
        for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient, alCustom, alNone}) doAlign(self, moving, a, rect);
    }

private:
    static bool insertBefore(TWinControl* self, TControl* c1, TControl* c2, TAlign a)
    {
        switch (a) {
        case alTop: return c1->m_top < c2->m_top;
        // Bottom and right groups are handed out from the far edge inwards, so the control whose
        // outer edge lies farthest comes first. With >= a control met later goes before an equal
        // one; the strict < for top and left puts it after.
        case alBottom: return c1->m_top + c1->m_height >= c2->m_top + c2->m_height;
        case alLeft: return c1->m_left < c2->m_left;
        case alRight: return c1->m_left + c1->m_width >= c2->m_left + c2->m_width;
        case alCustom: return self->CustomAlignInsertBefore(c1, c2);
        default: return false;
        }
    }

    static void doAlign(TWinControl* self, TControl* moving, TAlign a, RECT& rect)
    {
        std::vector<TControl*> list;
        auto wanted = [&](TControl* c) {
            if (c->m_align != a) return false;
            if (!c->m_visible && !c->IsDesigning()) return false;
            // Anchors left and top mean a fixed place, so such controls are skipped.
            if (a == alNone) return c->m_anchors != TAnchors{akLeft, akTop};
            return true;
        };
        // The parent is compared because the control passed in may sit elsewhere by now.
        if (moving && wanted(moving) && moving->m_parent == self) list.push_back(moving);
        for (TControl* c : self->m_controls) {
            if (c == moving || !wanted(c)) continue;
            // An insertion sort: the new control stops before the first entry that it must
            // precede.
            size_t at = 0;
            while (at < list.size() && !insertBefore(self, c, list[at], a)) ++at;
            list.insert(list.begin() + ptrdiff_t(at), c);
        }
        for (size_t i = 0; i < list.size(); ++i) {
            TAlignInfo info;
            info.AlignList = &list;
            info.ControlIndex = int(i);
            info.Align = a;
            position(self, list[i], a, rect, info);
        }
    }

    static void position(TWinControl* self, TControl* c, TAlign a, RECT& rect, TAlignInfo info)
    {
        const bool margins = c->AlignWithMargins();
        const TMargins* m = c->Margins();
        const int ml = margins ? m->Left() : 0, mt = margins ? m->Top() : 0;
        const int mr = margins ? m->Right() : 0, mb = margins ? m->Bottom() : 0;
        // From here on the box includes the margins; they are taken off again just before
        // SetBounds.
        int left = c->m_left - ml, top = c->m_top - mt;
        int width = c->m_width + ml + mr, height = c->m_height + mt + mb;
        switch (a) {
        case alTop:
            left = rect.left;
            top = rect.top;
            width = rect.Width();
            // A control 30 high with margins of 3 above and below uses up 36, so the next one
            // starts at 36.
            rect.top += height;
            break;
        case alBottom:
            left = rect.left;
            top = rect.bottom - height;
            width = rect.Width();
            rect.bottom -= height;
            break;
        case alLeft:
            left = rect.left;
            top = rect.top;
            height = rect.Height();
            rect.left += width;
            break;
        case alRight:
            left = rect.right - width;
            top = rect.top;
            height = rect.Height();
            rect.right -= width;
            break;
        // The rectangle is not reduced, so several client controls get the same area and lie over
        // each other.
        case alClient:
            left = rect.left;
            top = rect.top;
            width = rect.Width();
            height = rect.Height();
            break;
        case alCustom: {
            int l = c->m_left, t = c->m_top, w = c->m_width, h = c->m_height;
            // The handler receives the remaining rectangle by reference and can shrink it for the
            // controls that follow. Margins are left out in this case.
            self->CustomAlignPosition(c, l, t, w, h, rect, info);
            c->m_anchorMove = true;
            c->SetBounds(l, t, w, h);
            c->m_anchorMove = false;
            return;
        }
        case alNone: {
            const POINT orig = c->m_originalParentSize;
            RECT client = self->ClientRect();
            self->adjustClientRect(client);
            const POINT size{client.Width(), client.Height()};
            const TAnchors an = c->m_anchors;
            const POINT rules = c->m_anchorRules;
            // Zero means that no original parent size is known; the width stays as it is, and the
            // division below is avoided.
            if (orig.x > 0) {
                if (an.Contains(akRight)) {
                    // Anchored on both sides, the width grows with the parent: original size 400,
                    // recorded width 300 and a parent now 500 wide give 500 - (400 - 300) = 400.
                    // With the right anchor alone the same sum gives the left edge.
                    if (an.Contains(akLeft)) width = size.x - (orig.x - rules.x);
                    else left = size.x - (orig.x - rules.x);
                } else if (!an.Contains(akLeft)) {
                    // Without either anchor the recorded centre keeps its proportion: 200 of 400
                    // becomes 250 of 500, and a control 100 wide then starts at 200.
                    left = win::MulDiv(rules.x, size.x, orig.x) - width / 2;
                }
            }
            if (orig.y > 0) {
                if (an.Contains(akBottom)) {
                    if (an.Contains(akTop)) height = size.y - (orig.y - rules.y);
                    else top = size.y - (orig.y - rules.y);
                } else if (!an.Contains(akTop)) {
                    top = win::MulDiv(rules.y, size.y, orig.y) - height / 2;
                }
            }
            break;
        }
        }
        c->m_anchorMove = true;
        // Margins larger than the space on offer give a size of 0, not a negative one.
        c->SetBounds(left + ml, top + mt, std::max(0, width - ml - mr), std::max(0, height - mt - mb));
        c->m_anchorMove = false;
        // A constrained control may take less or more room than offered.
        const int gotW = c->m_width + ml + mr, gotH = c->m_height + mt + mb;
        switch (a) {
        // If 36 was offered and the control with its margins took 46, the edge moves 10 further.
        case alTop: rect.top += gotH - height; break;
        case alBottom: rect.bottom -= gotH - height; break;
        case alLeft: rect.left += gotW - width; break;
        case alRight: rect.right -= gotW - width; break;
        default: break;
        }
    }
};

void TWinControl::AlignControls(TControl* AControl, RECT& Rect) { TAlignEngine::Run(this, AControl, Rect); }

void StdRequestAlign(TControl* self)
{
    if (TWinControl* p = self->Parent()) p->AlignControl(self);
}

// [SECTION] focus and keys -------------------------------------------------------------------------------------
bool TWinControl::CanFocus() const
{
    // One hidden or disabled ancestor is enough to rule out the focus.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

// Reads the field instead of calling Handle, so the question does not create a window.
bool TWinControl::Focused() const { return m_handle && win::GetFocus() == m_handle; }

void TWinControl::SetFocus()
{
    if (!m_parent && !IsForm() && !m_parentWindow)
        throw rtl::EInvalidOperation(rtl::Format(u"Control '%s' has no parent window", {Name()}));
    if (!CanFocus()) throw rtl::EInvalidOperation(u"Cannot focus a disabled or invisible window");
    // Handle makes the window first if there is none.
    win::SetFocus(Handle());
}

int TWinControl::TabOrder() const
{
    if (!m_parent) return -1;
    const auto& list = m_parent->m_tabOrder;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : int(it - list.begin());
}

void TWinControl::SetTabOrder(int v)
{
    if (!m_parent) return;
    auto& list = m_parent->m_tabOrder;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // Clamped after the removal: with three controls two are left in the list, so 9 becomes 2, the
    // last place, and -1 becomes 0.
    v = std::clamp(v, 0, int(list.size()));
    list.insert(list.begin() + v, this);
}

std::vector<TWinControl*> TWinControl::TabList() const { return m_tabOrder; }

TWinControl* TWinControl::FindNextControl(TWinControl* current, bool goForward, bool checkTabStop, bool checkParent) const
{
    // Every windowed control below this one, in tab order, depth first.
    std::vector<TWinControl*> all;
    std::function<void(const TWinControl*)> collect = [&](const TWinControl* w) {
        for (TWinControl* c : w->m_tabOrder) {
            all.push_back(c);
            collect(c);
        }
    };
    collect(this);
    if (all.empty()) return nullptr;
    auto it = std::find(all.begin(), all.end(), current);
    // If the current control is not found, the search starts one step outside the list: going
    // forward it begins at the last entry, so that the first step lands on entry 0; going back it
    // is the reverse.
    size_t start = it == all.end() ? (goForward ? all.size() - 1 : 0) : size_t(it - all.begin());
    for (size_t n = 0; n < all.size(); ++n) {
        // Wraps at both ends; adding the size before subtracting 1 keeps the unsigned index from
        // dropping below 0.
        start = goForward ? (start + 1) % all.size() : (start + all.size() - 1) % all.size();
        TWinControl* c = all[start];
        // Back at the start after a full round: no other control fits.
        if (c == current) break;
        if (checkTabStop && !c->m_tabStop) continue;
        if (checkParent && c->m_parent != this) continue;
        if (c->CanFocus()) return c;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl* current, bool goForward, bool checkTabStop)
{
    if (TWinControl* next = FindNextControl(current, goForward, checkTabStop, false)) next->SetFocus();
}

void TWinControl::KeyDown(uint16_t& Key, TShiftState Shift)
{
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(uint16_t& Key, TShiftState Shift)
{
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(char16_t& Key)
{
    if (OnKeyPress) OnKeyPress(this, Key);
}
void TWinControl::DoEnter()
{
    if (OnEnter) OnEnter(this);
}
void TWinControl::DoExit()
{
    if (OnExit) OnExit(this);
}

void StdFormMouseWheelHandler(TControl* form, TMessage& m)
{
    TWinControl* focused = FindControl(win::GetFocus());
    auto* f = dynamic_cast<TWinControl*>(form);
    // The wheel goes to the focused control only if it lies inside this form; otherwise the form
    // gets it.
    if (focused && focused != form && f && f->ContainsControl(focused)) {
        m.Result = focused->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
        return;
    }
    m.Result = form->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
}

// [SECTION] painting ---------------------------------------------------------------------------------------
void TWinControl::Invalidate()
{
    // An opaque control covers its whole area itself, so no erase is requested for it.
    if (m_handle) win::InvalidateRect(m_handle, nullptr, !m_controlStyle.Contains(csOpaque));
}

void TWinControl::Update()
{
    // Paints the pending area now instead of waiting for the message queue.
    if (m_handle) win::UpdateWindow(m_handle);
}

void TWinControl::Repaint()
{
    Invalidate();
    Update();
}

void TWinControl::PaintWindow(win::HDC dc) { (void)dc; }

namespace {
// Paints the window's content into dc: its own drawing, then its windowless children.
void PaintHandler(TWinControl* self, win::HDC dc)
{
    // Windowless children have no surface of their own, so they are drawn after the control and on
    // top of it.
    self->PaintWindow(dc);
    self->PaintControls(dc, nullptr);
}
} // namespace

void StdWMPaint(TWinControl* self, TMessage& m)
{
    using namespace win;
    HDC given = reinterpret_cast<HDC>(m.WParam);
    // A DC passed in comes from a caller such as PaintTo, so BeginPaint is not used and the
    // window's pending area stays pending.
    if (given) {
        PaintHandler(self, given);
        return;
    }
    if (!self->m_handle) return;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(self->m_handle, &ps);
    if (self->m_doubleBuffered && dc) {
        // A control of zero size still gets a bitmap of one pixel.
        const int w = std::max(1, self->m_width), h = std::max(1, self->m_height);
        HDC mem = CreateCompatibleDC(dc);
        // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would
        // give one without colours.
        HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ old = SelectObject(mem, bmp);
        // Only the part being painted needs drawing; the rest is clipped away.
        IntersectClipRect(mem, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
        // Passing the same DC twice marks this as an erase of the buffer; StdWMEraseBkgnd skips a
        // plain one for a double-buffered control.
        self->Perform(WM_ERASEBKGND, WPARAM(mem), LPARAM(mem));
        PaintHandler(self, mem);
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.Width(), ps.rcPaint.Height(), mem, ps.rcPaint.left,
               ps.rcPaint.top, SRCCOPY);
        // A bitmap cannot be deleted while it is selected into a DC.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
    } else if (dc) {
        PaintHandler(self, dc);
    }
    // Must follow each BeginPaint, even if it gave no DC.
    EndPaint(self->m_handle, &ps);
}

void StdWMEraseBkgnd(TWinControl* self, TMessage& m)
{
    using namespace win;
    HDC dc = reinterpret_cast<HDC>(m.WParam);
    // Reports the background as erased on all paths, including those that draw nothing.
    m.Result = 1;
    if (!dc) return;
    // A double-buffered control erases into its buffer only (WParam == LParam there).
    if (self->m_doubleBuffered && m.WParam != WPARAM(m.LParam) && !self->m_controlState.Contains(csPaintCopy)) return;
    TWinControl* source = self;
    if (self->ParentBackground()) {
        while (source->Parent() && source->ParentBackground()) source = source->Parent();
    }
    if (source->Color() == clNone) return;
    RECT r = self->ClientRect();
    HBRUSH b = CreateSolidBrush(ColorToRGB(source->Color()));
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void StdWMWindowPosChanging(TWinControl* self, TMessage& m)
{
    auto* wp = reinterpret_cast<win::WINDOWPOS*>(m.LParam);
    // With SWP_NOSIZE set, cx and cy carry no meaning and must not be checked.
    if (wp && !(wp->flags & win::SWP_NOSIZE) && !self->IsDestroying()) {
        int w = wp->cx, h = wp->cy;
        // CheckNewSize may adjust both values; if it refuses the size, the move still happens but
        // the size stays.
        if (!self->CheckNewSize(w, h)) wp->flags |= win::SWP_NOSIZE;
        else {
            wp->cx = w;
            wp->cy = h;
        }
    }
    self->DefaultHandler(m);
}

// The screen cursor (set by the application) wins; else the control under the mouse decides.
namespace detail {
TCursor g_screenCursor = crDefault;
void SetScreenCursor(TCursor cursor) { g_screenCursor = cursor; }
TCursor ScreenCursor() { return g_screenCursor; }
} // namespace detail

void StdWMSetCursor(TWinControl* self, TMessage& m)
{
    using namespace win;
    // Read as a signed 16-bit number, since some hit-test codes are negative.
    const int hit = int(int16_t(LOWORD(uintptr_t(m.LParam))));
    // A child window passes this message up to its parent, so WParam may name another window; only
    // this window's own client area is handled here.
    if (reinterpret_cast<HWND>(m.WParam) == self->m_handle && hit == int(HTCLIENT)) {
        TCursor cursor = detail::g_screenCursor;
        // The order is: screen cursor, then the child under the mouse, then this control; if all
        // are crDefault, Windows decides.
        if (cursor == crDefault) {
            POINT p;
            GetCursorPos(&p);
            TControl* c = self->ControlAtPos(self->ScreenToClient(p), false);
            if (c) cursor = c->Cursor();
            if (cursor == crDefault) cursor = self->Cursor();
        }
        if (cursor != crDefault) {
            static const std::pair<TCursor, uintptr_t> map[] = {
                {crArrow, IDC_ARROW}, {crIBeam, IDC_IBEAM}, {crHourGlass, IDC_WAIT}, {crCross, IDC_CROSS},
                {crUpArrow, IDC_UPARROW}, {crSizeNWSE, IDC_SIZENWSE}, {crSizeNESW, IDC_SIZENESW},
                {crSizeWE, IDC_SIZEWE}, {crSizeNS, IDC_SIZENS}, {crSizeAll, IDC_SIZEALL}, {crNo, IDC_NO},
                {crHandPoint, IDC_HAND}, {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP}, {crHSplit, IDC_SIZEWE},
                {crVSplit, IDC_SIZENS}};
            // A cursor number that is not in the table shows the arrow.
            uintptr_t id = IDC_ARROW;
            for (const auto& [c, i] : map)
                if (c == cursor) id = i;
            // crNone passes null, which hides the cursor.
            win::SetCursor(cursor == crNone ? nullptr : LoadCursor(nullptr, id));
            m.Result = 1;
            return;
        }
    }
    self->DefaultHandler(m);
}

void StdPaintControls(TWinControl* self, win::HDC dc, TControl* first)
{
    using namespace win;
    auto& list = self->m_controls;
    size_t start = 0;
    if (first) {
        auto it = std::find(list.begin(), list.end(), first);
        // If the control to start from is not in the list, all are painted.
        if (it != list.end()) start = size_t(it - list.begin());
    }
    for (size_t i = start; i < list.size(); ++i) {
        TControl* c = list[i];
        // Windowed children paint through their own windows.
        if (c->AsWinControl()) continue;
        if (!c->Visible() && !(c->IsDesigning() && !c->ControlStyle().Contains(csNoDesignVisible))) continue;
        const RECT r = c->BoundsRect();
        if (!RectVisible(dc, &r)) continue;
        if (self->m_controlState.Contains(csPaintCopy)) c->IncludeControlState(csPaintCopy);
        const int saved = SaveDC(dc);
        // The child draws as if its corner were (0,0) and cannot draw outside its size; RestoreDC
        // takes back both the shift and the clipping.
        OffsetViewportOrgEx(dc, c->Left(), c->Top(), nullptr);
        IntersectClipRect(dc, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, WPARAM(dc), 0);
        RestoreDC(dc, saved);
        c->ExcludeControlState(csPaintCopy);
    }
}

void TWinControl::PaintTo(win::HDC dc, int x, int y)
{
    using namespace win;
    const int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, x, y, nullptr);
    IntersectClipRect(dc, 0, 0, m_width, m_height);
    // Tells the erase step and the windowless children that this paints a copy into a foreign DC.
    IncludeControlState(csPaintCopy);
    Perform(WM_ERASEBKGND, WPARAM(dc), LPARAM(dc));
    Perform(WM_PAINT, WPARAM(dc), 0);
    ExcludeControlState(csPaintCopy);
    for (TControl* c : m_controls)
        if (auto* w = c->AsWinControl(); w && w->Visible()) w->PaintTo(dc, w->Left(), w->Top());
    RestoreDC(dc, saved);
}

// [SECTION] TControlCanvas, TGraphicControl, TCustomControl ----------------------------------------------------
TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::FreeHandle()
{
    // Only a DC obtained by CreateHandle is released here.
    if (!m_ownDC) return;
    // The canvas lets go of the DC before it is given back to Windows.
    SetHandle(nullptr);
    win::ReleaseDC(m_ownWnd, m_ownDC);
    m_ownDC = nullptr;
    m_ownWnd = nullptr;
}

win::HDC TControl::GetDeviceContext(win::HWND& WindowHandle) const
{
    TWinControl* host = dynamic_cast<TWinControl*>(const_cast<TControl*>(this));
    POINT offset{};
    if (!host) {
        // A windowless control draws on its parent's window, shifted by its own position.
        host = Parent();
        offset = POINT{Left(), Top()};
    }
    WindowHandle = nullptr;
    // Without a parent there is no window to draw on; both the handle and the result are null.
    if (!host) return nullptr;
    WindowHandle = host->Handle();
    win::HDC dc = win::GetDC(WindowHandle);
    if (!dc) return nullptr;
    win::SetViewportOrgEx(dc, offset.x, offset.y, nullptr);
    win::IntersectClipRect(dc, 0, 0, Width(), Height());
    return dc;
}

void TControlCanvas::CreateHandle()
{
    // The window is remembered as well, because ReleaseDC needs it together with the DC.
    m_ownDC = m_control->GetDeviceContext(m_ownWnd);
    if (m_ownDC) SetHandle(m_ownDC);
}

TGraphicControl::TGraphicControl(rtl::TComponent* AOwner) : TControl(AOwner)
{
    m_canvas = std::make_unique<TControlCanvas>(this);
}

// Given back here, while the rest of the control still stands.
TGraphicControl::~TGraphicControl() { m_canvas->FreeHandle(); }

void TGraphicControl::Dispatch(TMessage& m)
{
    // Only a paint message that brings a DC is drawn here, as StdPaintControls sends it; others go
    // on to TControl.
    if (m.Msg == win::WM_PAINT && m.WParam) {
        m_canvas->PaintOn(reinterpret_cast<win::HDC>(m.WParam), [this] { Paint(); });
        return;
    }
    TControl::Dispatch(m);
}

TCustomControl::TCustomControl(rtl::TComponent* AOwner) : TWinControl(AOwner)
{
    m_canvas = std::make_unique<TControlCanvas>(this);
}

// Runs before the base destructor destroys the window from which the DC was taken.
TCustomControl::~TCustomControl() { m_canvas->FreeHandle(); }

void TCustomControl::PaintWindow(win::HDC dc)
{
    // The canvas draws on the given DC while Paint runs, whether that is the window, the paint
    // buffer or a PaintTo target.
    m_canvas->PaintOn(dc, [this] { Paint(); });
}

} // namespace vcl
