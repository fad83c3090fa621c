// The application object (message loop, termination, exceptions, hints) and the screen
// (monitors, work area, cursors, fonts, forms).

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/forms/Forms.h"

#include "platform/vcl/controls/CustomHint.h"
#include "platform/win/gdi/Gdi.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace vcl {

// Both are null before InitForms and again from DoneForms on, so callbacks that can run outside
// that span test them first.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {
void HintMouseHook(TControl* control, TMessage& m)
{
    if (Application) Application->HintMouseMessage(control, m);
}
// Without this the hint code would keep a pointer to a destroyed control and use it when the pause
// timer fires.
void ControlGone(TControl* control)
{
    if (Application && Application->HintControl() == control) Application->CancelHint();
}
// The short part of a hint: the text before "|".
String ShortHint(const String& hint)
{
    // "The title|long part" gives "The title"; a text without a bar comes back whole, and one that
    // begins with a bar gives an empty string.
    const size_t bar = hint.find(u'|');
    return bar == String::npos ? hint : hint.substr(0, bar);
}
} // namespace

void InitForms()
{
    if (!Screen) Screen = new TScreen(nullptr);
    if (!Application) Application = new TApplication(nullptr);
}

void DoneForms()
{
    // The global is cleared before the delete, so code that runs during the destruction sees no
    // application instead of a half-destroyed one. The screen goes last, since the application's
    // hint code reads it.
    TApplication* app = Application;
    Application = nullptr;
    delete app;
    TScreen* screen = Screen;
    Screen = nullptr;
    delete screen;
}

// [SECTION] TApplication ---------------------------------------------------------------------------------
TApplication::TApplication(rtl::TComponent* AOwner) : rtl::TComponent(AOwner)
{
    m_hintWindowClass = [](rtl::TComponent* owner) { return new THintWindow(owner); };
    detail::SetHintMouseHandler(&HintMouseHook);
    detail::SetControlGoneHandler(&ControlGone);
    char buf[4096];
    // readlink writes no terminating zero, so one byte of the buffer is kept back for it. A
    // program at /opt/demo.bin gets the title "demo"; on failure the title stays as it was.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = 0;
        m_title = rtl::ChangeFileExt(rtl::ExtractFileName(rtl::Utf8ToString(buf)), u"");
    }
}

TApplication::~TApplication()
{
    // The timer and both control hooks go before the owned forms are freed, so that controls dying
    // with their forms don't call back into this object.
    stopHintTimer();
    detail::SetHintMouseHandler(nullptr);
    detail::SetControlGoneHandler(nullptr);
    // Forms the application owns go with it (the main form among them).
    BeforeDestruction();
}

String TApplication::ExeName() const
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return rtl::Utf8ToString(buf);
}

void TApplication::Run()
{
    m_terminated = false;
    if (m_mainForm && m_showMainForm) m_mainForm->Show();
    while (!m_terminated) HandleMessage();
}

namespace {
// Quit is kept apart from Dispatched because both message loops have to stop on it, while None
// tells them that the queue is empty.
enum class TMessageStep { None, Quit, Dispatched };

// Takes one queued message and dispatches it; an exception of its handler goes to the
// application's exception handling.
TMessageStep DispatchOneMessage(TApplication* app)
{
    win::MSG msg;
    if (!win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE)) return TMessageStep::None;
    if (msg.message == win::WM_QUIT) return TMessageStep::Quit;
    try {
        // Application events see the message before key translation and before its window does; a
        // handled message goes no further but still counts as dispatched.
        if (TApplicationEvents::FilterMessage(msg)) return TMessageStep::Dispatched;
        win::TranslateMessage(&msg);
        win::DispatchMessageW(&msg);
    } catch (...) {
        app->HandleException(app);
    }
    return TMessageStep::Dispatched;
}
} // namespace

void TApplication::HandleMessage()
{
    switch (DispatchOneMessage(this)) {
    case TMessageStep::Quit: m_terminated = true; return;
    case TMessageStep::Dispatched: return;
    case TMessageStep::None: break;
    }
    // Idle work runs only once the queue is empty. It may call Terminate, so the flag is tested
    // again before WaitMessage blocks the thread.
    idle();
    if (!m_terminated) win::WaitMessage();
}

void TApplication::idle()
{
    try {
        // Runs the calls that worker threads have queued for the main thread; on another thread
        // this step is skipped.
        if (rtl::IsMainThread()) rtl::CheckSynchronize(0);
        bool done = true;
        if (OnIdle) OnIdle(this, done);
    } catch (...) {
        HandleException(this);
    }
}

void TApplication::ProcessMessages()
{
    for (TMessageStep step; (step = DispatchOneMessage(this)) != TMessageStep::None;) {
        if (step == TMessageStep::Quit) {
            // The quit message has been taken off the queue by now, so the flag has to carry it:
            // when a handler pumps messages, Run sees the flag after that handler returns and
            // ends.
            m_terminated = true;
            return;
        }
    }
    if (rtl::IsMainThread()) {
        try {
            rtl::CheckSynchronize(0);
        } catch (...) {
            HandleException(this);
        }
    }
}

void TApplication::Terminate()
{
    // Only the first call posts a quit message; repeated calls while terminating do nothing.
    if (m_terminated) return;
    m_terminated = true;
    win::PostQuitMessage(0);
}

void TApplication::BringToFront()
{
    if (win::HWND h = Handle()) {
        win::SetForegroundWindow(h);
        win::BringWindowToTop(h);
    }
}

// Meant to be called inside a catch block. Elsewhere current_exception is null and the overload
// below returns at once.
void TApplication::HandleException(rtl::TObject* Sender) { HandleException(Sender, std::current_exception()); }

void TApplication::HandleException(rtl::TObject* Sender, std::exception_ptr e)
{
    if (!e) return;
    // One receiver gets the exception: the OnException handler if set, else the run-time library's
    // hook, else standard error.
    if (OnException) {
        OnException(Sender, e);
        return;
    }
    // The crash hand-off installs the run-time library's hook; without one the error is reported
    // on standard error and the loop goes on, as the class library's default message box would.
    rtl::TThreadExceptionHook hook = rtl::GetThreadExceptionHook();
    if (hook) {
        hook(e);
        return;
    }
    // An exception_ptr can't be inspected directly, so it is thrown again to find its type. The
    // library's own class is caught first because it can also report its class name.
    try {
        std::rethrow_exception(e);
    } catch (const rtl::Exception& ex) {
        std::fprintf(stderr, "%s: %s\n", rtl::StringToUtf8(ex.ClassName()).c_str(), ex.what());
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "exception: %s\n", ex.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
}

// [SECTION] hints ----------------------------------------------------------------------------------------
void TApplication::SetShowHint(bool v)
{
    m_showHint = v;
    if (v) return;
    CancelHint();
    // switching hints off frees the hint window
    THintWindow* w = m_hintWindow;
    // The member is cleared before the delete, so nothing reached from the destructor finds the
    // dying window through it.
    m_hintWindow = nullptr;
    delete w;
}

void TApplication::SetHintWindowClass(THintWindowClass v)
{
    // The kept window was made by the old factory, so it is dropped and the next hint makes a new
    // one. An empty function brings back the default THintWindow.
    HideHint();
    delete m_hintWindow;
    m_hintWindow = nullptr;
    m_hintWindowClass = v ? std::move(v) : [](rtl::TComponent* owner) { return new THintWindow(owner); };
}

void TApplication::hintTimerProc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD)
{
    // The timer belongs to no window, so the callback finds the object through the global.
    // Comparing the id drops a late tick of a timer that was stopped or replaced.
    if (Application && Application->m_hintTimer == id) Application->onHintTimer();
}

// One timer serves both phases of a hint: kind 1 waits before showing it, kind 2 waits before
// hiding it. Starting either ends the other.
void TApplication::startHintTimer(int ms, int kind)
{
    stopHintTimer();
    m_hintTimerKind = kind;
    m_hintTimer = win::SetTimer(nullptr, 0, win::UINT(std::max(1, ms)), &TApplication::hintTimerProc);
}

void TApplication::stopHintTimer()
{
    if (m_hintTimer) win::KillTimer(nullptr, m_hintTimer);
    m_hintTimer = 0;
    m_hintTimerKind = 0;
}

void TApplication::onHintTimer()
{
    // The kind is read before stopHintTimer zeroes it. Stopping first makes the repeating system
    // timer fire once, and leaves ActivateHint free to start the hide timer.
    const int kind = m_hintTimerKind;
    stopHintTimer();
    if (kind == 1) {
        POINT p;
        win::GetCursorPos(&p);
        ActivateHint(p);
    } else if (kind == 2) {
        HideHint();
    }
}

void TApplication::HintMouseMessage(TControl* Control, TMessage& Message)
{
    using namespace win;
    if (Message.Msg == WM_MOUSEMOVE) {
        // The control that shows a hint: the one under the mouse or the nearest parent that shows
        // hints (its hint text may come from CM_HINTSHOW, as with a cut caption).
        TControl* c = Control;
        while (c && !c->ShowHint()) c = c->Parent();
        // Moves within the same control change nothing, so they neither restart the pause nor hide
        // a hint on show.
        if (c == m_hintControl) return;
        // Read before HideHint clears it: going straight from one visible hint to another control
        // uses the short pause.
        const bool wasActive = m_hintActive;
        HideHint();
        m_hintControl = c;
        // Keeps the full text, long part included. OnHint is also called with an empty text when
        // the mouse leaves for a place without hints, so a handler can clear what it displayed.
        m_hint = c ? c->Hint() : String();
        if (OnHint) OnHint(this);
        if (c && m_showHint && c->ShowHint()) {
            // the control may change its pause
            int pause = wasActive ? m_hintShortPause : m_hintPause;
            // The message carries the address of `pause`, so the control can overwrite it; the
            // hook runs afterwards and has the last word.
            c->Perform(CM_HINTSHOWPAUSE, WPARAM(wasActive), LPARAM(&pause));
            if (HintPauseHook) HintPauseHook(c, wasActive, pause);
            startHintTimer(pause, 1);
        } else {
            stopHintTimer();
        }
    } else if (Message.Msg != WM_MOUSEWHEEL && Message.Msg != WM_MOUSEHWHEEL) {
        // A click or other non-wheel message also forgets the control, so the next move over it
        // starts a fresh pause.
        CancelHint();
    }
}

void TApplication::CancelHint()
{
    HideHint();
    // HideHint stops only the hide timer; this also stops a pause still running, which would
    // otherwise bring up a hint.
    stopHintTimer();
    m_hintControl = nullptr;
}

void TApplication::HideHint()
{
    if (m_hintTimerKind == 2) stopHintTimer();
    // Only the window handle is released; the object is kept for the next hint. The window may
    // decline through ShouldHideHint, yet the hint counts as inactive either way.
    if (m_hintWindow && m_hintWindow->HandleAllocated() && m_hintWindow->ShouldHideHint()) m_hintWindow->ReleaseHandle();
    m_hintActive = false;
}

void TApplication::ActivateHint(POINT CursorPos)
{
    TControl* c = m_hintControl;
    if (!c || !m_showHint) return;
    THintInfo info;
    info.HintControl = c;
    info.HintWindowClass = m_hintWindowClass;
    // The hint goes 20 pixels below the cursor position: a cursor at (300, 200) gives (300, 220).
    // Handlers below may move it.
    info.HintPos = POINT{CursorPos.x, CursorPos.y + 20};
    info.HintMaxWidth = m_hintMaxWidth > 0 ? m_hintMaxWidth : Screen ? Screen->Width() : 800;
    info.HintColor = m_hintColor;
    info.CursorRect = c->ClientRect();
    try {
        info.CursorPos = c->ScreenToClient(CursorPos);
    } catch (...) {
        // A position that can't be converted to the control's coordinates means no hint, not an
        // error for the user.
        return;
    }
    info.HideTimeout = m_hintHidePause;
    info.HintStr = ShortHint(c->Hint());
    // A zero result lets the hint show. The control may edit `info` first and OnShowHint after it;
    // the text is tested for emptiness only then, so a control with no Hint of its own can still
    // supply one.
    bool canShow = c->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info)) == 0;
    if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
    if (!canShow || info.HintStr.empty()) return;
    try {
        const POINT tl = c->ClientToScreen(POINT{info.CursorRect.left, info.CursorRect.top});
        // The client rectangle is moved to screen coordinates: an 80 by 20 control whose corner is
        // at (110, 58) gives 110, 58, 190, 78.
        m_hintCursorRect = RECT{tl.x, tl.y, tl.x + info.CursorRect.Width(), tl.y + info.CursorRect.Height()};
    } catch (...) {
        m_hintCursorRect = RECT{};
    }
    // A control with a hint component shows its hint in that component's window.
    TCustomHint* custom = c->CustomHint();
    auto* customWindow = dynamic_cast<TCustomHintWindow*>(m_hintWindow);
    // The kept window is reused only if it fits: with a hint component it must be a custom window
    // of that same component, without one it must not be a custom window.
    if (m_hintWindow && (custom ? !customWindow || customWindow->HintParent() != custom : customWindow != nullptr)) {
        delete m_hintWindow;
        m_hintWindow = nullptr;
    }
    if (custom) {
        custom->SetLatestHintControl(c);
        // If no handler changed the short text, the component gets the full hint with both parts;
        // otherwise it gets the changed text.
        custom->SetHintText(info.HintStr == ShortHint(c->Hint()) ? c->Hint() : info.HintStr);
    }
    if (!m_hintWindow && custom) m_hintWindow = new TCustomHintWindow(this, custom);
    if (!m_hintWindow) m_hintWindow = info.HintWindowClass ? info.HintWindowClass(this) : new THintWindow(this);
    m_hintWindow->SetColor(info.HintColor);
    RECT r = m_hintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
    const int w = r.Width(), h = r.Height();
    // Only the size of the calculated rectangle is used. A size of 90 by 18 at (300, 220) gives
    // 300, 220, 390, 238.
    r = RECT{info.HintPos.x, info.HintPos.y, info.HintPos.x + w, info.HintPos.y + h};
    m_hintWindow->ActivateHintData(r, info.HintStr, info.HintData);
    m_hintActive = true;
    // With a timeout of zero or less no hide timer starts, and the hint stays until mouse input or
    // a call hides it.
    if (info.HideTimeout > 0) startHintTimer(info.HideTimeout, 2);
}

// [SECTION] TMonitor and TScreen ----------------------------------------------------------------------------
RECT TMonitor::BoundsRect() const
{
    win::MONITORINFO mi;
    win::GetMonitorInfoW(m_handle, &mi);
    return mi.rcMonitor;
}

RECT TMonitor::WorkareaRect() const
{
    win::MONITORINFO mi;
    win::GetMonitorInfoW(m_handle, &mi);
    return mi.rcWork;
}

bool TMonitor::Primary() const
{
    win::MONITORINFO mi;
    win::GetMonitorInfoW(m_handle, &mi);
    return (mi.dwFlags & win::MONITORINFOF_PRIMARY) != 0;
}

int TMonitor::PixelsPerInch() const { return int(win::GetDpiForSystem()); }

TScreen::TScreen(rtl::TComponent* AOwner) : rtl::TComponent(AOwner)
{
    m_hintFont = std::make_unique<TFont>();
    m_hintFont->SetColor(clInfoText);
    m_iconFont = std::make_unique<TFont>();
    m_menuFont = std::make_unique<TFont>();
    m_messageFont = std::make_unique<TFont>();
}

TScreen::~TScreen() = default;

void TScreen::refreshMonitors() const
{
    std::vector<win::HMONITOR> handles;
    win::EnumDisplayMonitors(
        nullptr, nullptr,
        [](win::HMONITOR m, win::HDC, RECT*, win::LPARAM p) -> win::BOOL {
            // The capture-free callback gets the vector through the LPARAM; returning TRUE asks
            // for the next monitor.
            reinterpret_cast<std::vector<win::HMONITOR>*>(p)->push_back(m);
            return win::TRUE;
        },
        win::LPARAM(&handles));
    // Monitor objects keep their identity while their handles stay.
    std::vector<std::unique_ptr<TMonitor>> next;
    for (size_t i = 0; i < handles.size(); ++i) {
        std::unique_ptr<TMonitor> m;
        // A matched object is moved out, leaving a null entry that the test on `old` skips.
        // Objects whose handle is gone are destroyed with the old list, so a TMonitor pointer is
        // valid only while its monitor stays.
        for (auto& old : m_monitors)
            if (old && old->m_handle == handles[i]) m = std::move(old);
        if (!m) m = std::make_unique<TMonitor>();
        m->m_handle = handles[i];
        m->m_num = int(i);
        next.push_back(std::move(m));
    }
    m_monitors = std::move(next);
}

int TScreen::MonitorCount() const
{
    refreshMonitors();
    return int(m_monitors.size());
}

TMonitor* TScreen::Monitors(int index) const
{
    // The list is read afresh on each call, so an index from an earlier MonitorCount may be out of
    // range by now and throw.
    refreshMonitors();
    if (index < 0 || index >= int(m_monitors.size())) throw rtl::EListError(rtl::Format(u"List index out of bounds (%d)", {index}));
    return m_monitors[size_t(index)].get();
}

TMonitor* TScreen::MonitorFromPoint(POINT p) const
{
    win::HMONITOR h = win::MonitorFromPoint(p, win::MONITOR_DEFAULTTONEAREST);
    refreshMonitors();
    for (auto& m : m_monitors)
        if (m->m_handle == h) return m.get();
    // If the handle isn't in the list the first monitor stands in; the result is null only when
    // there are no monitors.
    return m_monitors.empty() ? nullptr : m_monitors[0].get();
}

TMonitor* TScreen::MonitorFromWindow(win::HWND hwnd) const
{
    win::HMONITOR h = win::MonitorFromWindow(hwnd, win::MONITOR_DEFAULTTONEAREST);
    refreshMonitors();
    for (auto& m : m_monitors)
        if (m->m_handle == h) return m.get();
    return m_monitors.empty() ? nullptr : m_monitors[0].get();
}

TMonitor* TScreen::MonitorFromRect(const RECT& r) const
{
    win::HMONITOR h = win::MonitorFromRect(&r, win::MONITOR_DEFAULTTONEAREST);
    refreshMonitors();
    for (auto& m : m_monitors)
        if (m->m_handle == h) return m.get();
    return m_monitors.empty() ? nullptr : m_monitors[0].get();
}

int TScreen::Width() const { return win::GetSystemMetrics(win::SM_CXSCREEN); }
int TScreen::Height() const { return win::GetSystemMetrics(win::SM_CYSCREEN); }
int TScreen::DesktopWidth() const { return win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN); }
int TScreen::DesktopHeight() const { return win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN); }
RECT TScreen::DesktopRect() const
{
    // The origin can be negative: with a 1920 wide monitor to the left of an equal primary one, x
    // is -1920, the width 3840 and the right edge 1920.
    const int x = win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), y = win::GetSystemMetrics(win::SM_YVIRTUALSCREEN);
    return RECT{x, y, x + DesktopWidth(), y + DesktopHeight()};
}
RECT TScreen::WorkAreaRect() const
{
    RECT r;
    if (!win::SystemParametersInfoW(win::SPI_GETWORKAREA, 0, &r, 0)) r = RECT{0, 0, Width(), Height()};
    return r;
}
int TScreen::PixelsPerInch() const { return int(win::GetDpiForSystem()); }

void TScreen::SetCursor(TCursor v)
{
    detail::SetScreenCursor(v);
    POINT p;
    win::GetCursorPos(&p);
    // Asks the window under the pointer to set its cursor now; otherwise the change would show
    // only at the next mouse move.
    if (win::HWND h = win::WindowFromPoint(p)) win::SendMessageW(h, win::WM_SETCURSOR, win::WPARAM(h), win::MAKELPARAM(win::HTCLIENT, win::WM_MOUSEMOVE));
}

win::HCURSOR TScreen::Cursors(TCursor index) const
{
    // Registered cursors are searched first, so SetCursors can replace a built-in one. Unknown
    // indexes get the arrow, and crNone gives null.
    for (const auto& [i, c] : m_cursors)
        if (i == index) return c;
    switch (index) {
    case crIBeam: return win::LoadCursor(nullptr, win::IDC_IBEAM);
    case crHourGlass: return win::LoadCursor(nullptr, win::IDC_WAIT);
    case crHandPoint: return win::LoadCursor(nullptr, win::IDC_HAND);
    case crCross: return win::LoadCursor(nullptr, win::IDC_CROSS);
    case crSizeWE: return win::LoadCursor(nullptr, win::IDC_SIZEWE);
    case crSizeNS: return win::LoadCursor(nullptr, win::IDC_SIZENS);
    case crNone: return nullptr;
    default: return win::LoadCursor(nullptr, win::IDC_ARROW);
    }
}

void TScreen::SetCursors(TCursor index, win::HCURSOR cursor)
{
    for (auto& [i, c] : m_cursors)
        if (i == index) {
            c = cursor;
            return;
        }
    m_cursors.emplace_back(index, cursor);
}

rtl::TStrings* TScreen::Fonts() const
{
    // The list is built once and kept, so fonts installed later don't appear. The set sorts the
    // names and drops duplicates, as a family is often listed once per style.
    if (m_fonts) return m_fonts.get();
    m_fonts = std::make_unique<rtl::TStringList>();
    std::set<String> names;
    if (FcInit()) {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* set = FcFontList(nullptr, pattern, os)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                // The returned family string belongs to the font set, so it is copied into `names`
                // before the set is destroyed.
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                    names.insert(rtl::Utf8ToString(reinterpret_cast<const char*>(family)));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(os);
        FcPatternDestroy(pattern);
    }
    for (const String& n : names) m_fonts->Add(n);
    return m_fonts.get();
}

TCustomForm* TScreen::ActiveForm() const
{
    win::HWND active = win::GetActiveWindow();
    for (TCustomForm* f : m_forms)
        if (f->HandleAllocated() && f->Handle() == active) return f;
    return nullptr;
}

TWinControl* TScreen::ActiveControl() const
{
    TCustomForm* f = ActiveForm();
    return f ? f->ActiveControl() : nullptr;
}

} // namespace vcl

namespace vcl {
namespace {
std::vector<TApplicationEvents*>& AppEventsList()
{
    // A local static is built at first use, so events objects can register at any point of program
    // start.
    static std::vector<TApplicationEvents*> list;
    return list;
}
bool g_appActive = false;
} // namespace

TApplicationEvents::TApplicationEvents(rtl::TComponent* AOwner) : rtl::TComponent(AOwner)
{
    AppEventsList().push_back(this);
}

TApplicationEvents::~TApplicationEvents()
{
    auto& l = AppEventsList();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

bool TApplicationEvents::FilterMessage(win::MSG& Msg)
{
    // a copy: a handler may free its own or another events object
    const std::vector<TApplicationEvents*> list = AppEventsList();
    for (TApplicationEvents* e : list) {
        auto& l = AppEventsList();
        // The copy may hold objects freed by an earlier handler, so each pointer is looked up in
        // the live list before it is touched. Objects added meanwhile wait for the next message.
        if (std::find(l.begin(), l.end(), e) == l.end() || !e->OnMessage) continue;
        bool handled = false;
        e->OnMessage(Msg, handled);
        if (handled) return true;
    }
    return false;
}

void TApplicationEvents::ActivationChanged(bool Active)
{
    // Repeated reports of the same state are ignored, so handlers run only on a real change.
    if (Active == g_appActive) return;
    g_appActive = Active;
    const std::vector<TApplicationEvents*> list = AppEventsList();
    for (TApplicationEvents* e : list) {
        auto& l = AppEventsList();
        if (std::find(l.begin(), l.end(), e) == l.end()) continue;
        const rtl::TNotifyEvent& ev = Active ? e->OnActivate : e->OnDeactivate;
        if (ev) ev(Application);
    }
}
} // namespace vcl
