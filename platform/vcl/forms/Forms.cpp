// Forms: window styles from the border and form style, placement on first show, showing and
// hiding, modal loops, closing with the close action, focus bookkeeping.

#include "platform/vcl/forms/Forms.h"

#include "platform/vcl/controls/CustomHint.h"

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <utility>

namespace vcl {

// Carries a form from construction through showing and closing to deletion, and gives hints their
// own small pop-up windows. AfterConstruction loads the design, fires OnCreate and then leaves it
// to UpdateShowing, which SetVisible also calls, to create and show the window. Messages enter
// through Dispatch, which sends WM_CLOSE to Close and keeps m_activeControl in step with the
// focus. During ShowModal, Close merely sets m_modalResult, and the modal loop asks the query and
// the close action. Hint windows bypass UpdateShowing: ActivateHintData places and shows them
// itself.
TCustomForm* GetParentForm(const TControl* control)
{
    // A null control, or a parent that is not a TCustomForm, gives null, so callers must test the
    // result.
    return control ? dynamic_cast<TCustomForm*>(control->ParentFormControl()) : nullptr;
}

TCustomForm::TCustomForm(rtl::TComponent* AOwner) : TWinControl(AOwner)
{
    InitForms();
    m_visible = false;
    m_width = 320;
    m_height = 240;
    m_color = clBtnFace;
    m_brush->SetColor(clBtnFace);
    m_parentColor = false;
    m_parentFont = false;
    m_controlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    m_canvas = std::make_unique<TControlCanvas>(this);
    // The list holds plain pointers: the destructor takes this one out again, and ShowModal walks
    // the list to find the windows to disable.
    Screen->m_forms.push_back(this);
}

TCustomForm::~TCustomForm()
{
    if (!m_destroyRunning) {
        m_destroyRunning = true;
        if (OnDestroy) {
            // An exception leaving a destructor would end the program, so a failing OnDestroy is
            // reported and destruction goes on. The handler runs first, while the form is still
            // listed in Screen.
            try {
                OnDestroy(this);
            } catch (...) {
                if (Application) Application->HandleException(this);
            }
        }
    }
    BeforeDestruction();
    m_canvas->FreeHandle();
    if (Screen) Screen->m_forms.erase(std::remove(Screen->m_forms.begin(), Screen->m_forms.end(), this), Screen->m_forms.end());
    // Application must not keep a pointer to a deleted main form, which CreateParams and Close
    // would go on to use.
    if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TCustomForm::DescribeClass(rtl::TClassBuilder<TCustomForm>& c)
{
    // The outer size is not stored. ClientWidth and ClientHeight carry the size instead, since
    // border thickness varies between systems.
    c.Property(u"Width", &TCustomForm::Width, &TCustomForm::SetWidth).Stored(false);
    c.Property(u"Height", &TCustomForm::Height, &TCustomForm::SetHeight).Stored(false);
    c.Property(u"Visible", &TCustomForm::Visible, &TCustomForm::SetVisible).Default(false);
    c.Property(u"Color", &TCustomForm::Color, &TCustomForm::SetColor).TypeName(u"TColor").Default(clBtnFace);
    c.Property(u"ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth);
    c.Property(u"ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight);
    c.Property(u"BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle).Default(bsSizeable);
    c.Property(u"FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle).Default(fsNormal);
    c.Property(u"Position", &TCustomForm::Position, &TCustomForm::SetPosition).Default(poDefaultPosOnly);
    c.Property(u"AlphaBlend", &TCustomForm::AlphaBlend, &TCustomForm::SetAlphaBlend).Default(false);
    c.Property(u"AlphaBlendValue", &TCustomForm::AlphaBlendValue, &TCustomForm::SetAlphaBlendValue).Default(255);
    c.Property(u"WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState).Default(wsNormal);
    c.Property(u"KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview).Default(false);
    c.Property(u"ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl);
    // Bound straight to the member, so reading it runs no setter and has no side effects.
    c.Field(u"OldCreateOrder", &TCustomForm::m_oldCreateOrder).Default(false);
    c.Field(u"PixelsPerInch", &TCustomForm::m_pixelsPerInch).Default(96);
    c.Field(u"TextHeight", &TCustomForm::m_textHeight).NoDefault();
    c.Event(u"OnCreate", &TCustomForm::OnCreate);
    c.Event(u"OnDestroy", &TCustomForm::OnDestroy);
    c.Event(u"OnShow", &TCustomForm::OnShow);
    c.Event(u"OnHide", &TCustomForm::OnHide);
    c.Event(u"OnClose", &TCustomForm::OnClose);
    c.Event(u"OnCloseQuery", &TCustomForm::OnCloseQuery);
    c.Event(u"OnActivate", &TCustomForm::OnActivate);
    c.Event(u"OnDeactivate", &TCustomForm::OnDeactivate);
    c.Event(u"OnPaint", &TCustomForm::OnPaint);
}

void TCustomForm::AfterConstruction()
{
    // While fsCreating is set, SetVisible only records its value. A design with Visible true
    // therefore does not show a half-loaded form; the last line of this method shows it after
    // OnCreate.
    m_formState.Include(fsCreating);
    try {
        ReadFormDesign(this);
    } catch (...) {
        m_formState.Exclude(fsCreating);
        throw;
    }
    m_formState.Exclude(fsCreating);
    // The flag is already cleared, so a handler that sets Visible shows the form at once. The
    // UpdateShowing below then finds nothing to switch and just notifies the child controls.
    DoCreate();
    if (m_visible) UpdateShowing();
}

void TCustomForm::DoCreate()
{
    if (OnCreate) OnCreate(this);
}

void TCustomForm::DoShow()
{
    if (OnShow) OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide) OnHide(this);
}

// Both callers pass caHide in, so that is the result when no handler is set or the handler leaves
// Action alone.
void TCustomForm::DoClose(TCloseAction& Action)
{
    if (OnClose) OnClose(this, Action);
}

void TCustomForm::CreateParams(TCreateParams& p)
{
    using namespace win;
    TWinControl::CreateParams(p);
    // A form is a top-level window, so the child bit goes. WS_POPUP is cleared too, so that each
    // border style decides on it afresh.
    p.Style &= ~(WS_CHILD | WS_POPUP);
    switch (m_borderStyle) {
    case bsNone: p.Style |= WS_POPUP; break;
    case bsSingle: p.Style |= WS_CAPTION | WS_SYSMENU | WS_BORDER | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    case bsSizeable: p.Style |= WS_OVERLAPPEDWINDOW; break;
    case bsDialog:
        p.Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
        p.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
        break;
    case bsToolWindow:
        p.Style |= WS_CAPTION | WS_SYSMENU;
        p.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    case bsSizeToolWin:
        p.Style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        p.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    }
    if (m_formStyle == fsStayOnTop) p.ExStyle |= WS_EX_TOPMOST;
    if (m_alphaBlend) p.ExStyle |= WS_EX_LAYERED;
    p.WndParent = m_parentWindow;
    if (Application) {
        TCustomForm* main = Application->MainForm();
        // The main form never owns itself. For other forms an explicit m_parentWindow wins, and
        // the main form becomes the owner only if its window already exists.
        if (main == this) {
            if (Application->MainFormOnTaskBar()) p.ExStyle |= WS_EX_APPWINDOW;
        } else if (!p.WndParent && main && main->HandleAllocated()) {
            p.WndParent = main->Handle(); // owned by the main form: stays above it, off the taskbar
        }
    }
    p.WinClassName = WindowClassName();
    p.Caption = m_text;
}

void TCustomForm::CreateWnd()
{
    TWinControl::CreateWnd();
    // A layered window stays invisible until its attributes are set, and a new handle has none, so
    // the opacity is applied again after each creation, including the one that follows a border
    // style change.
    applyAlpha();
}

void TCustomForm::TextChanged()
{
    TWinControl::TextChanged();
}

TSetLayeredAttribsProc SetLayeredWindowAttributesProc = &win::SetLayeredWindowAttributes;

void TCustomForm::applyAlpha()
{
    // Without a handle the value just waits in m_alphaBlendValue until CreateWnd calls this again.
    if (!m_handle || !m_alphaBlend || !SetLayeredWindowAttributesProc) return;
    // Opacity runs from 0, invisible, to 255, opaque; 128 is about half. The colour key of 0 has
    // no effect because only LWA_ALPHA is passed.
    SetLayeredWindowAttributesProc(m_handle, 0, m_alphaBlendValue, win::LWA_ALPHA);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v)
{
    if (v == m_borderStyle) return;
    m_borderStyle = v;
    // The border bits are chosen in CreateParams, so an existing window has to be rebuilt to take
    // the new style.
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle v)
{
    if (v == m_formStyle) return;
    m_formStyle = v;
    // Topmost can be switched on a live window, so no rebuild is needed. Without a handle,
    // CreateParams reads m_formStyle later.
    if (m_handle)
        win::SetWindowPos(m_handle, v == fsStayOnTop ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, 0, 0, 0, 0,
                          win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
}

void TCustomForm::SetAlphaBlend(bool v)
{
    if (v == m_alphaBlend) return;
    m_alphaBlend = v;
    if (m_handle) {
        const win::LONG ex = win::GetWindowLong(m_handle, win::GWL_EXSTYLE);
        // The layered bit must be on before applyAlpha, as the attribute call fails on a window
        // without it. When blending is turned off, applyAlpha returns early.
        win::SetWindowLong(m_handle, win::GWL_EXSTYLE, v ? win::LONG(ex | win::WS_EX_LAYERED) : win::LONG(ex & ~win::WS_EX_LAYERED));
        applyAlpha();
    }
}

void TCustomForm::SetAlphaBlendValue(uint8_t v)
{
    if (v == m_alphaBlendValue) return;
    m_alphaBlendValue = v;
    applyAlpha();
}

void TCustomForm::SetWindowState(TWindowState v)
{
    m_windowState = v;
    // For a form not yet showing the state is only stored, and UpdateShowing turns it into the
    // first show command.
    if (m_handle && m_showing)
        win::ShowWindow(m_handle, v == wsMinimized ? win::SW_MINIMIZE : v == wsMaximized ? win::SW_MAXIMIZE : win::SW_RESTORE);
}

void TCustomForm::SetActiveControl(TWinControl* v)
{
    if (v == m_activeControl) return;
    // The checks are skipped while loading. After that, a control outside the form is refused, but
    // CanFocus matters only while the form shows, so a hidden form may name a control that cannot
    // take the focus yet.
    if (v && !IsLoading() && !ComponentState().Contains(rtl::csReading) && (!ContainsControl(v) || (m_showing && !v->CanFocus())))
        throw rtl::EInvalidOperation(u"Cannot focus a disabled or invisible window");
    m_activeControl = v;
    // In an inactive form the choice is only remembered; WM_ACTIVATE gives that control the focus
    // later.
    if (v && m_active && v->CanFocus() && !IsLoading()) v->SetFocus();
}

void TCustomForm::DefocusControl(TWinControl* Control, bool Removing)
{
    (void)Removing; // the form keeps no focused control apart from the window layer's focus
    if (!Control) return;
    // Also matches a container: defocusing a panel clears an active edit box inside it.
    if (m_activeControl && (m_activeControl == Control || Control->ContainsControl(m_activeControl)))
        m_activeControl = nullptr;
    if (!Control->HandleAllocated() || !HandleAllocated()) return;
    const win::HWND focus = win::GetFocus();
    // If the focus is in the control or one of its child windows, the form's own window takes it,
    // so keyboard input still reaches the form.
    if (focus && (focus == Control->Handle() || win::IsChild(Control->Handle(), focus))) win::SetFocus(Handle());
}

void TCustomForm::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == m_activeControl) m_activeControl = nullptr;
    // Both pointers must be dropped. A stale m_focusedControl could equal a new control created at
    // the same address, and CM_FOCUSCHANGED would then see no change.
    if (Operation == rtl::opRemove && AComponent == m_focusedControl) m_focusedControl = nullptr;
}

void TCustomForm::SetVisible(bool v)
{
    if (v == m_visible) return;
    m_visible = v;
    if (v) m_formState.Include(fsVisible);
    else m_formState.Exclude(fsVisible);
    if (!m_formState.Contains(fsCreating)) UpdateShowing();
}

void TCustomForm::Show()
{
    SetVisible(true);
    // Runs even when the form was already visible and SetVisible did nothing, so Show also brings
    // a covered form to the front.
    if (m_handle)
        win::SetWindowPos(m_handle, win::HWND_TOP, 0, 0, 0, 0,
                          win::SWP_NOMOVE | win::SWP_NOSIZE | (m_showNoActivate ? win::SWP_NOACTIVATE : 0));
}

void TCustomForm::placeOnFirstShow()
{
    if (m_placed) return;
    // Placement happens once; hiding and showing again keeps the place the user moved the form to.
    m_placed = true;
    RECT area{};
    switch (m_position) {
    case poScreenCenter:
    case poDesktopCenter: area = Screen->WorkAreaRect(); break;
    case poMainFormCenter:
    case poOwnerFormCenter: {
        TCustomForm* other = m_position == poMainFormCenter ? (Application ? Application->MainForm() : nullptr)
                                                             : dynamic_cast<TCustomForm*>(Owner());
        // A form that is not showing is no useful reference, so the screen's work area stands in
        // for it.
        if (other && other != this && other->Showing()) area = other->BoundsRect();
        else area = Screen->WorkAreaRect();
        break;
    }
    default: return;
    }
    // In a work area of 1920 by 1040 at 0,0 a 320 by 240 form lands at left 800, top 400. A form
    // larger than the area sticks out equally on both sides: width 2000 gives left -40.
    SetBounds(area.left + (area.Width() - m_width) / 2, area.top + (area.Height() - m_height) / 2, m_width, m_height);
}

void TCustomForm::focusFirst()
{
    if (m_activeControl && m_activeControl->CanFocus()) {
        m_activeControl->SetFocus();
        return;
    }
    // With no usable remembered control, the first tab stop is taken and remembered. If there is
    // none, the focus is left as it is.
    if (TWinControl* first = FindNextControl(nullptr, true, true, false)) {
        m_activeControl = first;
        first->SetFocus();
    }
}

void TCustomForm::UpdateShowing()
{
    // A form being destroyed counts as hidden, whatever m_visible says.
    const bool should = m_visible && !IsDestroying();
    if (should == m_showing) {
        // Loops over a copy, because a control's handler may add or remove controls and so
        // invalidate iterators into m_controls.
        for (TControl* c : std::vector<TControl*>(m_controls))
            if (auto* w = dynamic_cast<TWinControl*>(c)) w->Perform(CM_UPDATESHOWING);
        return;
    }
    if (should) {
        // Comes before HandleNeeded, so the window is created at its final position and does not
        // jump.
        placeOnFirstShow();
        HandleNeeded();
        // Set before OnShow, so a nested UpdateShowing from the handler takes the short path above
        // and does not show the form twice.
        m_showing = true;
        m_formState.Include(fsShowing);
        for (TControl* c : std::vector<TControl*>(m_controls))
            if (auto* w = dynamic_cast<TWinControl*>(c)) w->Perform(CM_UPDATESHOWING);
        try {
            DoShow();
        } catch (...) {
            m_formState.Exclude(fsShowing);
            throw;
        }
        m_formState.Exclude(fsShowing);
        const int cmd = m_windowState == wsMinimized ? win::SW_SHOWMINIMIZED
                        : m_windowState == wsMaximized ? win::SW_SHOWMAXIMIZED
                        : m_showNoActivate             ? win::SW_SHOWNOACTIVATE
                                                       : win::SW_SHOWNORMAL;
        // The window appears only after OnShow, so changes made there are in place when the user
        // first sees it.
        win::ShowWindow(m_handle, cmd);
        if (!m_showNoActivate) {
            win::SetActiveWindow(m_handle);
            focusFirst();
        }
        Perform(win::CM_SHOWINGCHANGED);
    } else {
        // OnHide runs while the window is still on screen and m_showing is still true.
        DoHide();
        if (m_handle && m_hideBySetWindowPos)
            win::SetWindowPos(m_handle, nullptr, 0, 0, 0, 0,
                              win::SWP_HIDEWINDOW | win::SWP_NOACTIVATE | win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOSIZE);
        else if (m_handle) win::ShowWindow(m_handle, win::SW_HIDE);
        m_showing = false;
        for (TControl* c : std::vector<TControl*>(m_controls))
            if (auto* w = dynamic_cast<TWinControl*>(c)) w->Perform(CM_UPDATESHOWING);
        Perform(win::CM_SHOWINGCHANGED);
    }
}

bool TCustomForm::CloseQuery()
{
    bool can = true;
    if (OnCloseQuery) OnCloseQuery(this, can);
    return can;
}

void TCustomForm::Close()
{
    if (m_formState.Contains(fsModal)) {
        // Only leaves the signal. The loop in ShowModal sees it and runs CloseQuery and DoClose,
        // so the handlers are not called twice.
        m_modalResult = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) return;
    // Closing the main form ends the program for every action except caNone, so its caFree or
    // caMinimize is not carried out here.
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
    }
}

void TCustomForm::Release()
{
    // The deletion is posted, so it happens from the message queue once the current handler is
    // done with the form. Without a handle the object is gone on return, and the caller must not
    // touch it.
    if (m_handle) win::PostMessageW(m_handle, win::CM_RELEASE, 0, 0);
    else delete this;
}

TModalResult TCustomForm::ShowModal()
{
    // The form must start hidden, enabled and not already modal, because ShowModal does the
    // showing and hiding itself.
    if (m_visible || !m_enabled || m_formState.Contains(fsModal))
        throw rtl::EInvalidOperation(u"Cannot make a visible window modal");
    if (GetCaptureControl()) SetCaptureControl(nullptr);
    win::ReleaseCapture();
    // Every other shown form of the program is disabled while this one is up.
    std::vector<win::HWND> disabled;
    // Only windows that are enabled now are recorded, which keeps nested dialogs right. If A
    // opened B modally and B opens C, A is already disabled, so C records and later enables B
    // alone.
    for (TCustomForm* f : Screen->m_forms)
        if (f != this && f->HandleAllocated() && f->Showing() && win::IsWindowEnabled(f->Handle())) {
            disabled.push_back(f->Handle());
            win::EnableWindow(f->Handle(), win::FALSE);
        }
    win::HWND previousActive = win::GetActiveWindow();
    m_formState.Include(fsModal);
    m_modalResult = mrNone;
    auto restore = [&] {
        // A recorded window may have been destroyed while the loop ran.
        for (win::HWND h : disabled)
            if (win::IsWindow(h)) win::EnableWindow(h, win::TRUE);
        m_formState.Exclude(fsModal);
    };
    try {
        Show();
        win::RunModalLoop([this] {
            if (Application && Application->Terminated()) return true;
            if (m_modalResult == mrNone) return false;
            // The close action may keep the form up (caNone).
            if (!CloseQuery()) {
                // The result is cleared after a refusal; otherwise the loop would ask the same
                // question again on its next turn.
                m_modalResult = mrNone;
                return false;
            }
            TCloseAction action = caHide;
            DoClose(action);
            if (action == caNone) {
                m_modalResult = mrNone;
                return false;
            }
            return true;
        });
        // The loop can also end because the application is terminating, with no result set; the
        // caller then gets mrCancel.
        if (m_modalResult == mrNone) m_modalResult = mrCancel;
        // The other windows are enabled before this one hides. With all of them still disabled,
        // Windows would activate another program's window.
        restore();
        Hide();
    } catch (...) {
        restore();
        if (m_visible) Hide();
        throw;
    }
    if (previousActive && win::IsWindow(previousActive)) win::SetActiveWindow(previousActive);
    return m_modalResult;
}

void TCustomForm::PaintWindow(win::HDC dc)
{
    if (!OnPaint) return;
    m_canvas->PaintOn(dc, [this] { OnPaint(this); });
}

void TCustomForm::Dispatch(TMessage& m)
{
    using namespace win;
    switch (m.Msg) {
    case WM_ACTIVATEAPP:
        TApplicationEvents::ActivationChanged(m.WParam != 0);
        TWinControl::Dispatch(m);
        return;
    case WM_CLOSE:
        // The exception is reported here, so that it does not travel out through the window
        // procedure.
        try {
            Close();
        } catch (...) {
            if (Application) Application->HandleException(this);
        }
        // Default handling is skipped on purpose: it would destroy the window even when Close was
        // refused or chose to hide.
        return;
    case WM_ACTIVATE: {
        const bool active = LOWORD(m.WParam) != WA_INACTIVE;
        // Handlers hear real changes only, not repeated activation messages.
        if (active != m_active) {
            m_active = active;
            Perform(active ? CM_ACTIVATE : CM_DEACTIVATE);
        }
        // The high word is nonzero for a minimized window, which gets no focus. The early return
        // matters because default handling would move the focus to the form itself.
        if (active && !HIWORD(m.WParam)) {
            if (m_activeControl && m_activeControl->CanFocus() && m_activeControl->HandleAllocated()) {
                win::SetFocus(m_activeControl->Handle());
                return;
            }
        }
        DefaultHandler(m);
        return;
    }
    case WM_SIZE:
        // the window state follows what the window became (its buttons, the window manager)
        if (m_handle && win::IsWindowVisible(m_handle)) {
            if (m.WParam == SIZE_MINIMIZED) m_windowState = wsMinimized;
            else if (m.WParam == SIZE_MAXIMIZED) m_windowState = wsMaximized;
            else if (m.WParam == SIZE_RESTORED) m_windowState = wsNormal;
        }
        TWinControl::Dispatch(m);
        return;
    case CM_ACTIVATE:
        if (OnActivate) OnActivate(this);
        return;
    case CM_DEACTIVATE:
        if (OnDeactivate) OnDeactivate(this);
        return;
    case CM_FOCUSCHANGED: {
        auto* c = reinterpret_cast<TWinControl*>(m.LParam);
        // Focus changes outside this form must not alter its active control.
        if (!c || !ContainsControl(c)) return;
        m_activeControl = c;
        // every control of the form learns that its focused control changed (an open drop-down
        // closes); the same control taking the focus back when the form is activated again is no change
        if (c != std::exchange(m_focusedControl, c)) BroadcastToTree(this, m);
        return;
    }
    case CM_CHILDKEY:
        if (m_keyPreview) {
            // KeyDown may change the key; setting it to 0 marks it as handled, which is reported
            // as Result 1.
            uint16_t key = uint16_t(m.WParam);
            KeyDown(key, KeyboardStateToShiftState());
            m.Result = key == 0 ? 1 : 0;
        }
        return;
    case CM_CHILDCHAR:
        if (m_keyPreview) {
            char16_t ch = char16_t(m.WParam);
            KeyPress(ch);
            // The character is handed back, so a handler can replace it or set it to 0.
            m.WParam = ch;
            m.Result = 1;
        }
        return;
    case CM_DIALOGKEY:
        if (m.WParam == VK_TAB) {
            // GetKeyState is negative while Shift is held, so Tab moves forward and Shift+Tab
            // backward from m_activeControl.
            SelectNext(m_activeControl, win::GetKeyState(VK_SHIFT) >= 0, true);
            m.Result = 1;
        }
        return;
    // Returns at once, since no member may be used after the deletion.
    case CM_RELEASE: delete this; return;
    default: TWinControl::Dispatch(m); return;
    }
}

// [SECTION] hint window ------------------------------------------------------------------------------
THintWindow::THintWindow(rtl::TComponent* AOwner) : TCustomControl(AOwner)
{
    m_visible = false;
    m_color = clInfoBk;
    m_brush->SetColor(clInfoBk);
    m_parentColor = false;
    m_parentFont = false;
    if (Screen) m_font->Assign(Screen->HintFont());
    // Set after Assign, which would overwrite it with the hint font's own colour.
    m_font->SetColor(clInfoText);
}

void THintWindow::CreateParams(TCreateParams& p)
{
    TCustomControl::CreateParams(p);
    // Assigned, not added, so no child style survives from the base. WS_EX_NOACTIVATE below keeps
    // a click on the hint from activating it.
    p.Style = win::WS_POPUP | win::WS_BORDER;
    p.ExStyle |= win::WS_EX_TOOLWINDOW | win::WS_EX_TOPMOST | win::WS_EX_NOACTIVATE;
    p.WndParent = nullptr;
}

RECT THintWindow::CalcHintRect(int MaxWidth, const String& AHint, void* AData)
{
    (void)AData;
    RECT r{0, 0, MaxWidth, 0};
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, m_font->Handle());
    // DT_CALCRECT draws nothing: it wraps the text at MaxWidth and shrinks or grows r to fit.
    win::DrawTextW(dc, AHint.c_str(), int(AHint.size()), &r,
                   win::DT_CALCRECT | win::DT_LEFT | win::DT_WORDBREAK | win::DT_NOPREFIX);
    // The font must be out of the context before the context is deleted.
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    // Room for the margins Paint uses: 3 pixels left and right, 1 above and below. Text of 100 by
    // 13 gives a 106 by 15 hint.
    r.right += 6;
    r.bottom += 2;
    return r;
}

void THintWindow::ActivateHint(RECT Rect, const String& AHint) { ActivateHintData(Rect, AHint, nullptr); }

void THintWindow::ActivateHintData(RECT Rect, const String& AHint, void* AData)
{
    (void)AData;
    m_activating = true;
    SetCaption(AHint);
    // Kept on the monitor the hint starts on.
    if (Screen) {
        const RECT work = Screen->MonitorFromPoint(POINT{Rect.left, Rect.top})->WorkareaRect();
        // The hint is shifted with its size kept. With the work area ending at 1920, a hint from
        // 1850 to 2000 moves to 1770 to 1920.
        if (Rect.right > work.right) {
            const int w = Rect.Width();
            Rect.right = work.right;
            Rect.left = Rect.right - w;
        }
        if (Rect.bottom > work.bottom) {
            const int h = Rect.Height();
            Rect.bottom = work.bottom;
            Rect.top = Rect.bottom - h;
        }
        // The left and top edges are checked last, so they win for an oversized hint. One 2000
        // wide on a 1920 screen would start at -80; it starts at 0 instead and is cut to 1920.
        if (Rect.left < work.left) Rect.left = work.left;
        if (Rect.top < work.top) Rect.top = work.top;
    }
    SetBounds(Rect.left, Rect.top, Rect.Width(), Rect.Height());
    HandleNeeded();
    // Shows the hint above other windows without taking the activation, so the user's typing is
    // not interrupted.
    win::SetWindowPos(m_handle, win::HWND_TOPMOST, Rect.left, Rect.top, Rect.Width(), Rect.Height(),
                      win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE);
    // Set directly, because the window is already shown and SetVisible would run UpdateShowing
    // with its focus handling.
    m_visible = true;
    m_showing = true;
    Invalidate();
    m_activating = false;
}

bool THintWindow::IsHintMsg(const win::MSG& Msg)
{
    using namespace win;
    const UINT m = Msg.message;
    // Picks key presses, commands and mouse messages beyond plain movement; WM_MOUSEMOVE itself is
    // shut out by the strict comparison, and so is WM_KEYUP.
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST && m != WM_KEYUP) || m == CM_APPKEYDOWN || m == CM_APPSYSCOMMAND ||
           m == WM_COMMAND || (m > WM_MOUSEMOVE && m <= 0x20E);
}

void THintWindow::ReleaseHandle()
{
    // The object survives without its window; the next ActivateHintData creates a new one through
    // HandleNeeded.
    DestroyHandle();
    m_visible = false;
    m_showing = false;
}

void THintWindow::Paint()
{
    RECT r = ClientRect();
    Canvas()->Brush()->SetColor(m_color);
    Canvas()->FillRect(r);
    // The window layer draws no border of its own: the hint frames itself as WS_BORDER asks.
    Canvas()->Brush()->SetColor(clWindowFrame);
    Canvas()->FrameRect(r);
    Canvas()->Font()->Assign(m_font.get());
    r.left += 3;
    r.top += 1;
    String text = m_text;
    // A clear brush keeps the text from painting its own background over the fill.
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->TextRect(r, text, win::DT_LEFT | win::DT_WORDBREAK | win::DT_NOPREFIX);
}

// [SECTION] custom-hint window -------------------------------------------------------------------------
TCustomHintWindow::TCustomHintWindow(rtl::TComponent* AOwner, TCustomHint* HintParent)
    : THintWindow(AOwner), m_hintParent(HintParent)
{
    if (!HintParent) return;
    // Asks to be told when the hint component is freed, so Notification can drop the pointer.
    // Without a parent the window acts as a plain THintWindow.
    HintParent->FreeNotification(this);
    HintParent->SetHintWindow(this);
}

TCustomHintWindow::~TCustomHintWindow()
{
    // The component may have been given another hint window meanwhile, and that link must stay.
    if (m_hintParent && m_hintParent->HintWindow() == this) m_hintParent->SetHintWindow(nullptr);
}

void TCustomHintWindow::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    THintWindow::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == m_hintParent) m_hintParent = nullptr;
}

RECT TCustomHintWindow::CalcHintRect(int MaxWidth, const String& AHint, void* AData)
{
    if (!m_hintParent) return THintWindow::CalcHintRect(MaxWidth, AHint, AData);
    // The component sizes this window itself, and the result is read back from Width and Height;
    // MaxWidth and AHint play no part here.
    m_hintParent->SetHintSize(this);
    return RECT{0, 0, Width(), Height()};
}

void TCustomHintWindow::Paint()
{
    if (m_hintParent) m_hintParent->PaintHint(this);
    else THintWindow::Paint();
}

} // namespace vcl
