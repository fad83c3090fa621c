#pragma once
// Forms, the application object and the screen.
//
// TCustomForm is a top-level window: border style, form style, position on first show, alpha
// blend, Show, ShowModal (a nested message loop that ends when ModalResult is set), Close with
// its close action, OnCreate / OnShow / OnClose. A form is made with CreateForm<T>(owner) (or
// Application->CreateForm): the object is constructed, its design is read from the form file
// registered for its class (platform/vcl/formfile), then OnCreate runs.
//
// TApplication runs the main loop, knows the main form (whose close ends the program), the
// title, the hint machinery (pauses, the hint window class, OnShowHint, HintMouseMessage,
// CancelHint, HideHint) and hands exceptions that escape an event to OnException or, without one,
// to the run-time library's escaped-exception hook (the crash hand-off installs it).
//
// TScreen describes the display: size, work area, monitors, cursors, fonts, forms, hint font.

#include "platform/vcl/controls/Controls.h"

#include <exception>
#include <functional>
#include <memory>

namespace vcl {

enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
RTL_ENUM(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
RTL_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
         poMainFormCenter, poOwnerFormCenter)
enum TCloseAction { caNone, caHide, caFree, caMinimize };
RTL_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize)
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
RTL_ENUM(TWindowState, wsNormal, wsMinimized, wsMaximized)
enum TFormStateFlag { fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated };
RTL_ENUM(TFormStateFlag, fsCreating, fsVisible, fsShowing, fsModal, fsCreatedMDIChild, fsActivated)
using TFormState = rtl::Set<TFormStateFlag>;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrClose = 8;

using TCloseEvent = rtl::Event<void(rtl::TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = rtl::Event<void(rtl::TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
    RTL_CLASS(TCustomForm, TWinControl)
public:
    explicit TCustomForm(rtl::TComponent* AOwner);
    ~TCustomForm() override;
    static void DescribeClass(rtl::TClassBuilder<TCustomForm>& c);

    // Reads the form's design (when a form file is registered for its class) and runs OnCreate.
    // CreateForm calls it right after construction.
    virtual void AfterConstruction();

    bool IsForm() const override { return true; }
    void Show();
    void Hide() { SetVisible(false); }
    // Runs a nested message loop until ModalResult is set (or the application ends) and returns
    // it. EInvalidOperation "Cannot make a visible window modal" when already shown.
    TModalResult ShowModal();
    void Close();
    virtual bool CloseQuery();
    void Release(); // frees the form once the current message is done
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult v) { m_modalResult = v; }
    TFormState FormState() const { return m_formState; }
    void IncludeFormState(TFormStateFlag f) { m_formState.Include(f); }
    void ExcludeFormState(TFormStateFlag f) { m_formState.Exclude(f); }
    // A form that must not take activation from others (a shadow beside another form) shows with
    // SW_SHOWNOACTIVATE, and is hidden by SetWindowPos (SWP_HIDEWINDOW with SWP_NOACTIVATE)
    // instead of a plain hide, so no other window gets activated either.
    void SetShowNoActivate(bool v) { m_showNoActivate = v; }
    void SetHideBySetWindowPos(bool v) { m_hideBySetWindowPos = v; }

    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle v);
    TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle v);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition v) { m_position = v; }
    bool AlphaBlend() const { return m_alphaBlend; }
    void SetAlphaBlend(bool v);
    uint8_t AlphaBlendValue() const { return m_alphaBlendValue; }
    virtual void SetAlphaBlendValue(uint8_t v); // a layered form of a library puts its alpha its own way
    TWindowState WindowState() const { return m_windowState; }
    void SetWindowState(TWindowState v);
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool v) { m_keyPreview = v; }
    TWinControl* ActiveControl() const { return m_activeControl; }
    void SetActiveControl(TWinControl* v);
    // Takes the focus away from Control and its children: no longer the active control, and the
    // form's own window holds the keyboard focus. Removing: the control is leaving the form.
    void DefocusControl(TWinControl* Control, bool Removing);
    bool Active() const { return m_active; }
    // The canvas OnPaint draws on (the window's paint DC during painting).
    TCanvas* Canvas() const { return m_canvas.get(); }

    void SetVisible(bool v) override;
    void Dispatch(TMessage& m) override;
    void CreateParams(TCreateParams& Params) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    rtl::TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate, OnDeactivate, OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    void UpdateShowing() override;
    void PaintWindow(win::HDC dc) override;
    virtual void DoCreate();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    void CreateWnd() override;
    void TextChanged() override;

private:
    void placeOnFirstShow();
    void applyAlpha();
    void focusFirst();

    TFormBorderStyle m_borderStyle = bsSizeable;
    TFormStyle m_formStyle = fsNormal;
    TPosition m_position = poDefaultPosOnly;
    TWindowState m_windowState = wsNormal;
    bool m_alphaBlend = false;
    uint8_t m_alphaBlendValue = 255;
    bool m_keyPreview = false;
    bool m_active = false;
    bool m_placed = false;
    bool m_destroyRunning = false;
    TWinControl* m_activeControl = nullptr;
    const TWinControl* m_focusedControl = nullptr; // the last to take the focus (compared only: it may be gone)
    std::unique_ptr<TControlCanvas> m_canvas;
    TFormState m_formState{};
    TModalResult m_modalResult = mrNone;
    int m_pixelsPerInch = 96, m_textHeight = 13;
    bool m_oldCreateOrder = false;
    bool m_showNoActivate = false, m_hideBySetWindowPos = false;
};

// The layered-attributes call through which forms put their AlphaBlendValue on the window: one
// replaceable handler for the whole process (a library that mirrors a form's alpha elsewhere keeps
// the previous handler, calls it, and puts it back at its end). win::SetLayeredWindowAttributes at first.
using TSetLayeredAttribsProc = win::BOOL (*)(win::HWND hwnd, win::COLORREF key, win::BYTE alpha, win::DWORD flags);
extern TSetLayeredAttribsProc SetLayeredWindowAttributesProc;

class TForm : public TCustomForm {
    RTL_CLASS(TForm, TCustomForm)
public:
    explicit TForm(rtl::TComponent* AOwner) : TCustomForm(AOwner) {}
};

// The form whose child `control` is (nil when it stands on no form).
TCustomForm* GetParentForm(const TControl* control);

// Makes a form of class T: constructed with `owner`, its design read, OnCreate run.
template<class T>
T* CreateForm(rtl::TComponent* owner)
{
    T* form = new T(owner);
    try {
        form->AfterConstruction();
    } catch (...) {
        delete form;
        throw;
    }
    return form;
}

// [SECTION] hint window ------------------------------------------------------------------------
class THintWindow : public TCustomControl {
    RTL_CLASS(THintWindow, TCustomControl)
public:
    explicit THintWindow(rtl::TComponent* AOwner);
    // Shows the hint at the rectangle (screen coordinates).
    virtual void ActivateHint(RECT Rect, const String& AHint);
    virtual void ActivateHintData(RECT Rect, const String& AHint, void* AData);
    // The size the hint text needs, at most MaxWidth wide; (0, 0)-based.
    virtual RECT CalcHintRect(int MaxWidth, const String& AHint, void* AData);
    void ReleaseHandle();
    bool Activating() const { return m_activating; }
    void CreateParams(TCreateParams& Params) override;
    // Asked before the application hides the hint: false keeps it showing (it hides itself later).
    virtual bool ShouldHideHint() { return true; }
    // A retrieved message that should hide the hint: key presses, clicks, commands.
    virtual bool IsHintMsg(const win::MSG& Msg);
    // The hint's border.
    virtual void NCPaint(win::HDC DC) { (void)DC; }

protected:
    void Paint() override;
    bool IsForm() const override { return true; } // a top-level window of its own

private:
    bool m_activating = false;
};
using THintWindowClass = std::function<THintWindow*(rtl::TComponent* owner)>;

// The window of a hint component (a control's CustomHint): sized and painted by that component.
class TCustomHintWindow : public THintWindow {
    RTL_CLASS(TCustomHintWindow, THintWindow)
public:
    TCustomHintWindow(rtl::TComponent* AOwner, TCustomHint* HintParent);
    ~TCustomHintWindow() override;
    TCustomHint* HintParent() const { return m_hintParent; }
    RECT CalcHintRect(int MaxWidth, const String& AHint, void* AData) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

protected:
    void Paint() override;

private:
    TCustomHint* m_hintParent;
};

struct THintInfo {
    TControl* HintControl = nullptr;
    THintWindowClass HintWindowClass;
    POINT HintPos;           // screen coordinates
    int HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    RECT CursorRect;         // client coordinates of HintControl
    POINT CursorPos;         // client coordinates of HintControl
    int ReshowTimeout = 0;
    int HideTimeout = 0;
    String HintStr;
    void* HintData = nullptr;
};
using TShowHintEvent = rtl::Event<void(String& HintStr, bool& CanShow, THintInfo& HintInfo)>;
using TExceptionEvent = rtl::Event<void(rtl::TObject* Sender, const std::exception_ptr& E)>;
using TIdleEvent = rtl::Event<void(rtl::TObject* Sender, bool& Done)>;

// [SECTION] application -----------------------------------------------------------------------
class TApplication : public rtl::TComponent {
    RTL_CLASS(TApplication, rtl::TComponent)
public:
    explicit TApplication(rtl::TComponent* AOwner);
    ~TApplication() override;

    void Initialize() {}
    // The first form made becomes the main form.
    template<class T>
    void CreateForm(T*& reference)
    {
        reference = vcl::CreateForm<T>(this);
        if (!m_mainForm) m_mainForm = reference;
    }
    // Shows the main form and runs the message loop until Terminate.
    void Run();
    void ProcessMessages();
    // One message (or, with none waiting, idle work and a wait).
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    TCustomForm* MainForm() const { return m_mainForm; }
    void SetMainForm(TCustomForm* form) { m_mainForm = form; }
    bool MainFormOnTaskBar() const { return m_mainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool v) { m_mainFormOnTaskBar = v; }
    bool ShowMainForm() const { return m_showMainForm; }
    void SetShowMainForm(bool v) { m_showMainForm = v; }
    String Title() const { return m_title; }
    void SetTitle(const String& v) { m_title = v; }
    String ExeName() const;
    // The font of forms and controls that have no other: what a form takes when it is made.
    TFont* DefaultFont() const { return m_defaultFont.get(); }
    win::HWND Handle() const { return m_mainForm && m_mainForm->HandleAllocated() ? m_mainForm->Handle() : nullptr; }
    void BringToFront();

    // --- Exceptions.
    // Hands the exception in flight (call from a catch block) on: OnException, else the escaped-
    // exception hook of the run-time library, else a line on standard error.
    void HandleException(rtl::TObject* Sender);
    void HandleException(rtl::TObject* Sender, std::exception_ptr e);
    TExceptionEvent OnException;
    TIdleEvent OnIdle;
    rtl::TNotifyEvent OnHint;

    // --- Hints.
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v);
    int HintPause() const { return m_hintPause; }
    void SetHintPause(int v) { m_hintPause = v; }
    int HintShortPause() const { return m_hintShortPause; }
    void SetHintShortPause(int v) { m_hintShortPause = v; }
    int HintHidePause() const { return m_hintHidePause; }
    void SetHintHidePause(int v) { m_hintHidePause = v; }
    TColor HintColor() const { return m_hintColor; }
    void SetHintColor(TColor v) { m_hintColor = v; }
    THintWindowClass HintWindowClass() const { return m_hintWindowClass; }
    void SetHintWindowClass(THintWindowClass v);
    String Hint() const { return m_hint; }
    // Every mouse message of every control passes here; a move starts the hint pause.
    void HintMouseMessage(TControl* Control, TMessage& Message);
    // Hides the hint and forgets the hint control (a click, a key, leaving the control).
    void CancelHint();
    void HideHint();
    void ActivateHint(POINT CursorPos);
    THintWindow* CurrentHintWindow() const { return m_hintWindow; }
    TControl* HintControl() const { return m_hintControl; }
    TShowHintEvent OnShowHint;
    // The hint state that a hint window of its own reads and writes: the hint control, the
    // anchor rectangle of the hint on the screen, the window (cleared when it goes), whether a hint
    // shows, and the widest a hint may be (0: the screen's width).
    void SetHintControl(TControl* c) { m_hintControl = c; }
    RECT& HintCursorRect() { return m_hintCursorRect; }
    void SetHintWindow(THintWindow* w) { m_hintWindow = w; }
    bool HintActive() const { return m_hintActive; }
    int HintMaxWidth() const { return m_hintMaxWidth; }
    void SetHintMaxWidth(int v) { m_hintMaxWidth = v; }
    // Asked when the mouse comes to a control with a hint, after the control's CM_HINTSHOWPAUSE:
    // may change the pause before the hint shows (WasHint: a hint was showing).
    using THintPauseHook = std::function<void(TControl* HintControl, bool WasHint, int& Pause)>;
    THintPauseHook HintPauseHook;

private:
    static void hintTimerProc(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD);
    void startHintTimer(int ms, int kind);
    void stopHintTimer();
    void onHintTimer();
    void idle();

    TCustomForm* m_mainForm = nullptr;
    bool m_terminated = false;
    bool m_mainFormOnTaskBar = false;
    std::unique_ptr<TFont> m_defaultFont{std::make_unique<TFont>()};
    bool m_showMainForm = true;
    String m_title;
    String m_hint;
    bool m_showHint = true;
    int m_hintPause = 500, m_hintShortPause = 50, m_hintHidePause = 2500;
    TColor m_hintColor = clInfoBk;
    THintWindowClass m_hintWindowClass;
    THintWindow* m_hintWindow = nullptr;
    TControl* m_hintControl = nullptr;
    win::UINT_PTR m_hintTimer = 0;
    int m_hintTimerKind = 0; // 1: show pause, 2: hide pause
    bool m_hintActive = false;
    RECT m_hintCursorRect{};
    int m_hintMaxWidth = 0;
};

// [SECTION] screen ------------------------------------------------------------------------------
class TMonitor : public rtl::TObject {
public:
    win::HMONITOR Handle() const { return m_handle; }
    int MonitorNum() const { return m_num; }
    RECT BoundsRect() const;
    RECT WorkareaRect() const;
    int Left() const { return BoundsRect().left; }
    int Top() const { return BoundsRect().top; }
    int Width() const { return BoundsRect().Width(); }
    int Height() const { return BoundsRect().Height(); }
    bool Primary() const;
    int PixelsPerInch() const;

private:
    friend class TScreen;
    win::HMONITOR m_handle = nullptr;
    int m_num = 0;
};

class TScreen : public rtl::TComponent {
    RTL_CLASS(TScreen, rtl::TComponent)
public:
    explicit TScreen(rtl::TComponent* AOwner);
    ~TScreen() override;

    int Width() const;   // the primary monitor
    int Height() const;
    int DesktopWidth() const;
    int DesktopHeight() const;
    RECT DesktopRect() const;
    RECT WorkAreaRect() const; // of the primary monitor
    int WorkAreaLeft() const { return WorkAreaRect().left; }
    int WorkAreaTop() const { return WorkAreaRect().top; }
    int WorkAreaWidth() const { return WorkAreaRect().Width(); }
    int WorkAreaHeight() const { return WorkAreaRect().Height(); }
    int PixelsPerInch() const;
    int MonitorCount() const;
    TMonitor* Monitors(int index) const;
    TMonitor* MonitorFromPoint(POINT p) const;
    TMonitor* MonitorFromWindow(win::HWND hwnd) const;
    TMonitor* MonitorFromRect(const RECT& r) const;

    TCursor Cursor() const { return detail::ScreenCursor(); }
    void SetCursor(TCursor v);
    // The window-layer cursor for a cursor number; SetCursors replaces one (a library's own).
    win::HCURSOR Cursors(TCursor index) const;
    void SetCursors(TCursor index, win::HCURSOR cursor);

    // Installed font families, sorted.
    rtl::TStrings* Fonts() const;
    // The desktop's fonts, each its own object (a size change applied to every one of them
    // reaches each once).
    TFont* HintFont() const { return m_hintFont.get(); }
    TFont* IconFont() const { return m_iconFont.get(); }
    TFont* MenuFont() const { return m_menuFont.get(); }
    TFont* MessageFont() const { return m_messageFont.get(); }
    int FormCount() const { return int(m_forms.size()); }
    TCustomForm* Forms(int index) const { return m_forms[size_t(index)]; }
    TCustomForm* ActiveForm() const;
    TWinControl* ActiveControl() const;

private:
    friend class TCustomForm;
    void refreshMonitors() const;
    mutable std::vector<std::unique_ptr<TMonitor>> m_monitors;
    mutable std::unique_ptr<rtl::TStringList> m_fonts;
    std::unique_ptr<TFont> m_hintFont, m_iconFont, m_menuFont, m_messageFont;
    std::vector<TCustomForm*> m_forms;
    std::vector<std::pair<TCursor, win::HCURSOR>> m_cursors;
};

// [SECTION] application events ----------------------------------------------------------------
// A component that hears the application's messages before they are dispatched (OnMessage; a
// Handled message is not dispatched) and its activation changes (the program's windows losing or
// gaining the activation as a whole). Every live one hears them, in the order they were made.
using TMessageEvent = rtl::Event<void(win::MSG& Msg, bool& Handled)>;
class TApplicationEvents : public rtl::TComponent {
    RTL_CLASS(TApplicationEvents, rtl::TComponent)
public:
    explicit TApplicationEvents(rtl::TComponent* AOwner);
    ~TApplicationEvents() override;
    TMessageEvent OnMessage;
    rtl::TNotifyEvent OnActivate, OnDeactivate;
    // Runs the filters over one message; true when one handled it.
    static bool FilterMessage(win::MSG& Msg);
    // The program's activation changed (each change is reported once).
    static void ActivationChanged(bool Active);
};

// The process's application and screen objects, made on first use (or by InitForms) and freed
// by DoneForms.
extern TApplication* Application;
extern TScreen* Screen;
void InitForms();
void DoneForms();

} // namespace vcl
