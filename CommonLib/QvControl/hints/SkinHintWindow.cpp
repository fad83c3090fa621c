// TQvSkinHintWindow: activation, layout of the text, placement, fades, hiding while the mouse is
// over the hint, the auto-hide message hook, painting and the arrow; the fade thread.

#include "CommonLib/QvControl/hints/SkinHint.h"

#include "CommonLib/QvControl/forms/FormShadow.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace qv {

using vcl::TControl;
using vcl::TMessage;
using win::HWND;

namespace {

// Both timers run on the hint window itself: 988 is the one-shot that ends the display time, 188
// repeats and watches for the mouse to leave. The ids must differ, since Dispatch tells the two
// apart by WParam alone.
constexpr win::UINT_PTR kHidePauseTimer = 988, kLeavePollTimer = 188;
constexpr win::UINT kLeavePollMs = 200;

// The hint windows that hide on any click or key elsewhere (AutoHide), while they show.
std::vector<TQvSkinHintWindow*>& HintWindowList()
{
    // Holds plain pointers, so a window has to take itself out before it is freed; HideNow and the
    // destructor do that through RemoveFromAutoHideList.
    static std::vector<TQvSkinHintWindow*> list;
    return list;
}
// Non-null while the message hook is installed. ShowHint installs it for the first AutoHide
// window, and RemoveFromAutoHideList takes it out again when the list runs empty.
win::HHOOK g_autoHideHook = nullptr;

// Runs for messages the thread takes from its queue. The next hook is called first and its result
// is returned unchanged, so hiding a hint never swallows the click or key that caused it.
win::LRESULT AutoHideMessageHook(int code, win::WPARAM w, win::LPARAM l)
{
    const win::LRESULT r = win::CallNextHookEx(g_autoHideHook, code, w, l);
    if (code < 0 || !l) return r;
    const auto* msg = reinterpret_cast<const win::MSG*>(l);
    const std::vector<TQvSkinHintWindow*> windows = HintWindowList(); // a hide may change the list
    for (TQvSkinHintWindow* h : windows) {
        auto& list = HintWindowList();
        // The loop walks a copy, and hiding one hint may remove or free another one in it. A
        // pointer is used only after it is found again in the live list.
        if (std::find(list.begin(), list.end(), h) == list.end()) continue;
        if (h->Visible() && h->AutoHide && h->IsHintMsg(*msg)) h->HideHint();
    }
    return r;
}

// Half open like a Win32 RECT: with left 10 and right 20, x = 19 is inside and x = 20 is not.
bool Inside(const RECT& r, const win::POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
// Decides whether a hint can be drawn skinned at all: a picture object without a graphic, or with
// an empty one, counts as no picture.
bool HasGraphic(vcl::TPicture* p) { return p && p->Graphic() && !p->Graphic()->Empty(); }
// Gives 0 x 0 when there is no graphic, so the placement input always gets a defined size.
win::SIZE PictureSize(vcl::TPicture* p) { return HasGraphic(p) ? win::SIZE{p->Graphic()->Width(), p->Graphic()->Height()} : win::SIZE{}; }

} // namespace

int DefaultHintMaxWidth() { return 300; }

// Leaves the handle null, which is what ShowHint tests, so a later AutoHide hint can install the
// hook again.
void RemoveAutoHideHook()
{
    HintWindowList().clear();
    if (g_autoHideHook) win::UnhookWindowsHookEx(g_autoHideHook);
    g_autoHideHook = nullptr;
}

// [SECTION] fades ---------------------------------------------------------------------------------
void THintFade::Begin(int From, int To, int Times, uint32_t IntervalMs)
{
    Alpha = From;
    Target = To;
    // To sets the size of a step, not just the end. To = 255 with Times = 10 gives 25 (integer
    // division); Times = 0 gives one step of the full 255; To = 5 with Times = 10 would give 0 and
    // is raised to 1, so that a fade still moves.
    Step = std::max(1, Times > 0 ? To / Times : To);
    Interval = IntervalMs;
    // Makes the next call to NextIn or NextOut step at once, whatever Last holds from an earlier
    // fade.
    Started = false;
}

// The last step is cut to Target. From 0 to 255 in steps of 25 the values run 25, 50 and so on to
// 250, then 255: eleven steps, because the division left a remainder.
int THintFade::NextIn(uint64_t Now)
{
    if (DoneIn() || (Started && Now - Last < Interval)) return -1;
    Started = true;
    Last = Now;
    Alpha = std::min(Alpha + Step, Target);
    return Alpha;
}

// Ends at 0 whatever Target is; Target matters here just through the step size. A rest smaller
// than one step is dropped: from 255 in steps of 25 the ninth step gives 30, and the tenth would
// give 5 and returns 0 instead.
int THintFade::NextOut(uint64_t Now)
{
    if (DoneOut() || (Started && Now - Last < Interval)) return -1;
    Started = true;
    Last = Now;
    Alpha -= Step;
    if (Alpha < Step) Alpha = 0;
    return Alpha;
}

// [SECTION] the fade thread ---------------------------------------------------------------------------
TQvHintShowHideThread::TQvHintShowHideThread() { Start(); }

// The window's destructor has already called Stop by then. A second call does no harm, because a
// finished thread is not waited for.
TQvHintShowHideThread::~TQvHintShowHideThread() { Stop(); }

// Both flags are set before the event, so that the thread, once woken from its wait, sees them and
// leaves Execute. Returns after the thread has ended, so the window it points to may be freed
// afterwards.
void TQvHintShowHideThread::Stop()
{
    Terminate();
    FExit = true;
    FWait.SetEvent();
    if (Started() && !Finished()) WaitFor();
    // a hide it queued must not reach a window that goes
    rtl::TThread::RemoveQueuedEvents(this);
}

// Does nothing while a show is already under way. Otherwise NowShow = 1 ends a running fade-out
// loop, and the fade settings are copied into the window's atomics, from which FadeOutHint takes
// the step count and interval.
void TQvHintShowHideThread::ThreadShow(TQvSkinHintWindow* Window)
{
    if (NowShow.load() > 0) return;
    NowShow = 1;
    Owner = Window;
    if (TQvSkinHint* h = Window->QvSkinHint()) {
        Window->FAlphaBlendAnimation = h->AlphaBlendAnimation;
        Window->FAlphaBlendAnimationInterval = h->AlphaBlendAnimationInterval;
        Window->FAlphaBlendAnimationTimes = h->AlphaBlendAnimationTimes;
    }
    FWait.SetEvent();
}

// Sleeps on the event between fades. A wake-up is only a hint to look: the fade starts when
// NowShow is below 1, so a wake-up that comes with a new show goes straight back to waiting.
void TQvHintShowHideThread::Execute()
{
    for (;;) {
        rtl::Sleep(5);
        FWait.WaitFor();
        // Tested right after the wait because Stop wakes the thread through the same event as a
        // fade.
        if (Terminated() || FExit.load()) break;
        TQvSkinHintWindow* w = Owner.load();
        if (w && NowShow.load() < 1) FadeOutHint(w);
    }
}

// Starts from the window's present alpha, so a hint caught halfway through its fade-in goes down
// from there. The loop gives up as soon as a new show sets NowShow to 1, and leaves the window to
// that show.
void TQvHintShowHideThread::FadeOutHint(TQvSkinHintWindow* Window)
{
    THintFade fade;
    const int target = Window->FQvSkinHint ? Window->FQvSkinHint->AlphaBlendValue : 255;
    fade.Begin(Window->FAlphaBlendValue.load(), target, Window->FAlphaBlendAnimationTimes.load(), uint32_t(Window->FAlphaBlendAnimationInterval.load()));
    while (!Terminated() && !FExit.load() && NowShow.load() != 1) {
        const int a = fade.NextOut(rtl::GetTickCount64());
        if (a >= 0) {
            Window->FAlphaBlendValue = a;
            // Synchronize waits until the main thread has applied the step, so steps cannot pile
            // up when that thread is busy.
            Synchronize([Window] { Window->ApplyLayeredAlpha(); });
            if (a == 0) {
                // Queued, not waited for: the thread can go back to its event. If a new show
                // starts before the call runs, HideNow sees NowShow = 1 and ignores it.
                Queue([Window] { Window->HideNow(); });
                return;
            }
        }
        rtl::Sleep(2);
    }
}

// [SECTION] construction ----------------------------------------------------------------------------
TQvSkinHintWindow::TQvSkinHintWindow(rtl::TComponent* AOwner) : vcl::THintWindow(AOwner)
{
    vcl::TControlStyle st = ControlStyle();
    st.Include(vcl::csAcceptsControls);
    SetControlStyle(st);
    SetDoubleBuffered(true);
    SetColor(vcl::clWhite);
    if (vcl::Screen) Font()->Assign(vcl::Screen->HintFont());
    // A first owner for the popup; ActivateHint replaces it with the form of the hint control when
    // there is one.
    if (vcl::Application) SetParentWindow(vcl::Application->Handle());
    HidePause = vcl::Application ? vcl::Application->HintHidePause() : 2500;
    // The form skin has to exist before SetQvSkinHint is called further down, which stops early
    // without it and would leave the skin's picture and frame unset.
    FFormShadow = new TQvFormSkin(this);
    FFormShadow->OnShadowPaintBegin = rtl::Bind<&TQvSkinHintWindow::ShadowPaintBegin>(this);
    FFormShadow->OnShadowPaintEnd = rtl::Bind<&TQvSkinHintWindow::ShadowPaintEnd>(this);
    FHtmLabel = new TQvHtmLabel(this);
    FHtmLabel->SetParent(this);
    FHtmLabel->SetWordWrap(true);
    FHtmLabel->SetWrapChar(true);
    FHtmLabel->SetTransparent(true);
    // A window made by a skin hint component is bound to it for good and takes its hide pause. A
    // window with another owner finds its skin hint later, in FindSkinHint.
    if (auto* hint = dynamic_cast<TQvSkinHint*>(AOwner)) {
        SetQvSkinHint(hint);
        HidePause = hint->HintHidePause;
    }
    FFormShadow->InitSkin();
}

TQvSkinHintWindow::~TQvSkinHintWindow()
{
    // Comes first because the message hook works on the pointers in that list.
    RemoveFromAutoHideList();
    if (HandleAllocated()) {
        win::KillTimer(Handle(), kHidePauseTimer);
        win::KillTimer(Handle(), kLeavePollTimer);
    }
    // The thread holds a pointer to this window and posts calls to it, so it is stopped, and its
    // queued calls are dropped, before anything it uses goes away.
    if (FShowHideThread) {
        FShowHideThread->Stop();
        delete FShowHideThread;
        FShowHideThread = nullptr;
    }
    // Clears the two pointers that others keep to this window: the application's hint window and
    // the component's own one.
    if (vcl::Application && vcl::Application->CurrentHintWindow() == this) vcl::Application->SetHintWindow(nullptr);
    if (FQvSkinHint && FQvSkinHint->FCustomHintWnd == this) FQvSkinHint->FCustomHintWnd = nullptr;
    delete FFormShadow;
    FFormShadow = nullptr;
}

// Clears the window's pointers to components that are being freed. When the skin hint goes during
// a fade-in, the change of FQvSkinHint also ends the loop in FadeInHint.
void TQvSkinHintWindow::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::THintWindow::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == FQvSkinHint) FQvSkinHint = nullptr;
    if (AComponent == FFormShadow) FFormShadow = nullptr;
    if (AComponent == FHtmLabel) FHtmLabel = nullptr;
    if (AComponent == FNextHintControl) FNextHintControl = nullptr;
    if (AComponent == FCurrHintControl) FCurrHintControl = nullptr;
    if (AComponent == FTempTextControl) FTempTextControl = nullptr;
}

// Copies the settings again even when Value is the hint already set, so calling it once more
// brings changed pictures and margins into the form skin. Null keeps the copied picture and just
// turns the shadow frame off.
void TQvSkinHintWindow::SetQvSkinHint(TQvSkinHint* Value)
{
    if (Value != FQvSkinHint) {
        if (FQvSkinHint) FQvSkinHint->RemoveFreeNotification(this);
        FQvSkinHint = Value;
        if (Value) Value->FreeNotification(this);
    }
    if (!FFormShadow) return;
    if (Value) {
        Font()->Assign(Value->Font());
        Canvas()->Font()->Assign(Value->Font());
        FFormShadow->PicShadow()->Assign(Value->BackgroundImage());
        FFormShadow->PicShadowOption()->Assign(Value->BackgroundOption());
        // The form skin draws in frame mode whatever mode the hint asks for. Another mode is
        // honoured in Paint, which reads it from the hint's own BackgroundOption.
        FFormShadow->PicShadowOption()->SetStretchMode(sdmFrame);
        TShadowFrame* sf = FFormShadow->ShadowFrame();
        // The frame first takes the margins of the picture option, then single sides are
        // overridden. With sides {-1, 12, -1, -1} only the right margin becomes 12 and the other
        // three stay as assigned.
        sf->Assign(FFormShadow->PicShadowOption());
        const TQvSkinHintBkgOption* o = Value->BackgroundOption();
        const int sides[4] = {o->ShadowFrameLeft, o->ShadowFrameRight, o->ShadowFrameTop, o->ShadowFrameBottom};
        for (int i = 0; i < 4; ++i)
            if (sides[i] != -1) sf->SetMargin(i, sides[i]);
        FFormShadow->EllipseSize()->SetEllipse(o->EllipseMode);
        FFormShadow->EllipseSize()->SetWidth(o->EllipseWidth);
        FFormShadow->EllipseSize()->SetHeight(o->EllipseHeight);
    }
    // The same test as for FDefaultHint in ActivateHint: an inactive hint, or one without a
    // background picture, gets no shadow frame.
    FFormShadow->ShadowFrame()->SetEnabled(Value && Value->Active && HasGraphic(FFormShadow->PicShadow()));
}

// Names the control of the coming hint. It becomes the current one in FindSkinHint; until then
// ActivateHint compares the two to see whether the same hint is asked for again.
void TQvSkinHintWindow::SetNextHintControl(TControl* Value)
{
    if (Value == FNextHintControl) return;
    if (FNextHintControl) FNextHintControl->RemoveFreeNotification(this);
    FNextHintControl = Value;
    if (Value) Value->FreeNotification(this);
}

// Reflects the last ActivateHint; before the first one the window counts as a default hint.
bool TQvSkinHintWindow::Skinned() const { return !FDefaultHint; }

// Puts the per-show settings back before the window is used for another hint. Controls lent to the
// window are hidden and unparented, not freed; those it owns, such as the HTML label, stay.
void TQvSkinHintWindow::ResetTipFormParams()
{
    // Backwards, because taking the parent away removes the control from the list being walked.
    for (int i = ControlCount() - 1; i >= 0; --i) {
        TControl* c = Controls(i);
        if (c->Owner() == this) continue;
        c->SetVisible(false);
        c->SetParent(nullptr);
    }
    FixFormPos = 0;
    ArrowHorz = FQvSkinHint && FQvSkinHint->ArrowOption()->ArrowHorzMode;
    AllowOutScreen = false;
    ArrowOffX = ArrowOffY = 0;
    SetNextHintControl(nullptr);
    // A hint on screen keeps its text, since ActivateHint compares it to recognise a repeated
    // request.
    if (!Visible()) {
        FHint.clear();
        FTitle.clear();
    }
}

// [SECTION] activation -------------------------------------------------------------------------------
void TQvSkinHintWindow::FindSkinHint()
{
    FCurrHintControl = FNextHintControl;
    if (!FQvSkinHint) {
        if (!FCurrHintControl && vcl::Application) FCurrHintControl = vcl::Application->HintControl();
        if (FCurrHintControl) {
            FCurrHintControl->FreeNotification(this);
            if (TUseSkinHint* use = OwnUseSkinHint(FCurrHintControl); use && use->UseSkinHint) SetQvSkinHint(use->UseSkinHint);
        }
    }
}

void TQvSkinHintWindow::ActivateHintData(RECT Rect, const String& AHint, void* AData)
{
    // Filled in before ActivateHint, which uses the next control to decide whether this is the
    // hint already showing.
    if (!FNextHintControl && vcl::Application) SetNextHintControl(vcl::Application->HintControl());
    (void)AData;
    ActivateHint(Rect, AHint);
}

// Measures the text without showing anything. With an active skin hint the caller's MaxWidth is
// replaced by the hint's own; the width used is kept in FNowMaxWidth, where PlaceAndShow finds it
// when there is no skin hint.
RECT TQvSkinHintWindow::CalcHintRect(int MaxWidth, const String& AHint, void*)
{
    if (!Visible() || AHint != FHint || FCurrHintControl != FNextHintControl) SetBounds(Left(), Top(), 0, 0);
    FindSkinHint();
    if (FQvSkinHint && FQvSkinHint->Active) {
        Font()->Assign(FQvSkinHint->Font());
        MaxWidth = FQvSkinHint->MaxWidth();
    } else if (vcl::Screen) {
        Font()->Assign(vcl::Screen->HintFont());
    }
    FNowMaxWidth = MaxWidth;
    String text = AHint;
    return LayoutHintText(MaxWidth, text, nullptr);
}

// Decides between keeping and restarting. A visible hint with the same text counts as the same one
// when its control is the same or, with no control named, its rectangle is. Then FNeedReShow stays
// off and the fade goes on from the present alpha; otherwise it starts anew.
void TQvSkinHintWindow::ActivateHint(RECT Rect, const String& AHint)
{
    const bool same = Visible() && AHint == FHint &&
                      ((!FNextHintControl && Rect == FLastHintRect) || FNextHintControl == FCurrHintControl);
    if (same) {
        FNeedReShow = false;
    } else {
        // Takes effect for a hint already on its way out. While NowShow is 1, HideNow returns at
        // once and the window is simply filled and placed again.
        if (Visible()) HideNow();
        FNeedReShow = true;
    }
    // Calls off a hide that was waiting for the mouse to leave: the poll timer may still fire, but
    // it starts a fade-out only while this flag is set.
    FNeedHide = false;
    FHint = AHint;
    FindSkinHint();
    // Must be settled before SetDropShadow and before a new handle is made, since CreateParams
    // reads it. An active skin hint without a background picture is still a default hint here, yet
    // its font and colour are used.
    FDefaultHint = !(FQvSkinHint && FQvSkinHint->Active && HasGraphic(FFormShadow->PicShadow()));
    if (FDefaultHint) {
        Font()->Assign(FQvSkinHint && FQvSkinHint->Active ? FQvSkinHint->Font() : vcl::Screen->HintFont());
    } else {
        FAlphaBlend = FQvSkinHint->AlphaBlend;
        Font()->Assign(FQvSkinHint->Font());
    }
    vcl::TColor color = FQvSkinHint ? FQvSkinHint->HintColor : vcl::clDefault;
    if (color == vcl::clDefault && vcl::Application) color = vcl::Application->HintColor();
    SetColor(color);
    SetDropShadow(FDefaultHint);
    // The owner: the form of the hint control, else the active or main form.
    HWND owner = HintParentWindow();
    if (FCurrHintControl) {
        TControl* top = FCurrHintControl;
        while (top->GetControlParent()) top = top->GetControlParent();
        // The window itself is ruled out as owner: the hint control may sit on this very hint, and
        // a window cannot own itself.
        if (auto* w = dynamic_cast<vcl::TWinControl*>(top); w && w != this && w->HandleAllocated()) owner = w->Handle();
    }
    // ParentWindow is read in CreateParams, so another owner takes effect only with a new handle.
    // A hint for a control on the same form keeps its handle.
    if (owner != ParentWindow()) {
        SetParentWindow(owner);
        if (HandleAllocated()) DestroyHandle(); // made again, owned, when it shows
    }
    PlaceAndShow(Rect);
}

HWND TQvSkinHintWindow::HintParentWindow()
{
    auto usable = [](vcl::TCustomForm* f) { return f && f->HandleAllocated() && f->Visible() && !win::IsIconic(f->Handle()); };
    if (vcl::TCustomForm* f = vcl::Screen ? vcl::Screen->ActiveForm() : nullptr; usable(f)) return f->Handle();
    if (vcl::TCustomForm* f = vcl::Application ? vcl::Application->MainForm() : nullptr; usable(f)) return f->Handle();
    return vcl::Application ? vcl::Application->Handle() : nullptr;
}

// The drop shadow is a style of the window class, not of one window, so it is set to suit each
// activation, and written only when the bit really changes.
void TQvSkinHintWindow::SetDropShadow(bool Value)
{
    if (!HandleAllocated()) return; // CreateParams gives a new window its class style
    const uintptr_t style = win::GetClassLongPtrW(Handle(), win::GCL_STYLE);
    const uintptr_t wanted = Value ? style | win::CS_DROPSHADOW : style & ~uintptr_t(win::CS_DROPSHADOW);
    if (wanted != style) win::SetClassLongPtrW(Handle(), win::GCL_STYLE, wanted);
}

// Measures the text again, gathers all that the placement needs into one input, lets
// PlaceHintWindow compute, and then takes over its rectangle and arrow before the show starts. The
// layout has to come first: it also sets HintPosition, ArrowHorz and FNowMaxHeight, which are
// copied into the input.
void TQvSkinHintWindow::PlaceAndShow(const RECT& Rect)
{
    FLastHintRect = Rect;
    // Made with the first show, so a window that was never shown has no thread; the hiding methods
    // therefore test for null.
    if (!FShowHideThread) FShowHideThread = new TQvHintShowHideThread();
    FTopMost = nullptr;
    if (vcl::TCustomForm* f = FCurrHintControl ? vcl::GetParentForm(FCurrHintControl) : nullptr;
        f && f->HandleAllocated() && (win::GetWindowLongPtrW(f->Handle(), win::GWL_EXSTYLE) & win::WS_EX_TOPMOST))
        FTopMost = win::HWND_TOPMOST;
    String text = FHint;
    const RECT content = LayoutHintText(FQvSkinHint ? FQvSkinHint->MaxWidth() : FNowMaxWidth, text, nullptr);

    THintPlacementInput in;
    // The screen rectangle the hint belongs to. ShowHint stores its own rectangle there just
    // before activation.
    in.Anchor = vcl::Application ? vcl::Application->HintCursorRect() : RECT{};
    in.LastHintRect = Rect;
    in.W = content.Width();
    in.H = content.Height();
    in.DefaultHint = FDefaultHint;
    TShadowFrame* sf = FFormShadow->ShadowFrame();
    in.ShadowEnabled = sf->Enabled();
    // Four margin widths, not a rectangle on the screen.
    in.ShadowFrame = RECT{sf->Left(), sf->Top(), sf->Right(), sf->Bottom()};
    if (vcl::TCustomForm* f = FCurrHintControl ? vcl::GetParentForm(FCurrHintControl) : nullptr; f && f->HandleAllocated()) {
        in.HasForm = true;
        win::GetWindowRect(f->Handle(), &in.FormRect);
        in.FormClientWidth = f->ClientWidth();
        in.FormClientHeight = f->ClientHeight();
    }
    // Picks the point whose monitor counts. An anchor of {100, 200, 180, 220} gives its centre
    // (140, 210); an empty anchor at 0, 0 means there is none, and the corner of the requested
    // rectangle is used.
    const win::POINT ref = in.Anchor.IsEmpty() && in.Anchor.left == 0 && in.Anchor.top == 0
                               ? win::POINT{Rect.left, Rect.top}
                               : win::POINT{(in.Anchor.left + in.Anchor.right) / 2, (in.Anchor.top + in.Anchor.bottom) / 2};
    win::MONITORINFO mi;
    if (win::GetMonitorInfoW(win::MonitorFromPoint(ref, win::MONITOR_DEFAULTTONEAREST), &mi)) {
        in.Monitor = mi.rcMonitor;
        in.WorkArea = mi.rcWork;
    }
    in.MaxHeight = FNowMaxHeight;
    in.ArrowHorz = ArrowHorz;
    in.HintPosition = HintPosition;
    in.AllowOutScreen = AllowOutScreen;
    if (TQvSkinHint* h = FQvSkinHint) {
        const TQvSkinHintArrowOption* a = h->ArrowOption();
        in.ShowArrow = a->ShowArrow;
        in.ArrowAutoUp = a->ArrowAutoUp;
        in.ArrowAutoDown = a->ArrowAutoDown;
        in.InnerShow = a->InnerShow;
        const TQvSkinHintBkgOption* b = h->BackgroundOption();
        in.TipLeftOffX = b->TipLeftOffX;
        in.TipRightOffX = b->TipRightOffX;
        in.TipUpOffY = b->TipUpOffY;
        in.TipDownOffY = b->TipDownOffY;
        in.ArrowUp = PictureSize(h->ArrowImageUp());
        in.ArrowDown = PictureSize(h->ArrowImageDown());
        in.ArrowLeft = PictureSize(h->ArrowImageLeft());
        in.ArrowRight = PictureSize(h->ArrowImageRight());
        // ArrowHorz is lent to the window around the event, so a handler that changes it there
        // changes the placement too. The lambda points at this window and its hint and is meant
        // for the one call to PlaceHintWindow below.
        in.CalcPos = [this, h](int& q, int& x, int& y, int& w, int& hh, bool& horz) {
            ArrowHorz = horz;
            h->DoCalcPosHint(FCurrHintControl, this, q, x, y, w, hh, FHint);
            horz = ArrowHorz;
        };
    } else {
        in.ShowArrow = false; // without a skin hint: no arrow
    }
    FPlacement = PlaceHintWindow(in);
    ArrowHorz = FPlacement.ArrowHorz;
    HintPosition = FPlacement.HintPosition;
    if (FQvSkinHint) {
        FQvSkinHint->ArrowOption()->ArrowWidth = FPlacement.ArrowWidth;
        FQvSkinHint->ArrowOption()->ArrowHeight = FPlacement.ArrowHeight;
    }
    const RECT& r = FPlacement.Rect;
    SetBounds(r.left, r.top, r.Width(), r.Height());
    // Sets the starting alpha before the window appears, so it does not flash up at the alpha of
    // the last hint: 0 for a fade, the hint's final value without animation, 255 without blending.
    if (FNeedReShow) {
        if (FQvSkinHint && FQvSkinHint->AlphaBlend) FAlphaBlendValue = FQvSkinHint->AlphaBlendAnimation ? 0 : FQvSkinHint->AlphaBlendValue;
        else FAlphaBlendValue = 255;
        ApplyLayeredAlpha();
    }
    // A window that is already up would not be redrawn by ApplyAndShow, although its text or size
    // may have changed.
    if (Visible()) FNeedReDraw = true;
    StartShow();
}

// Sets up either the HTML label or a control put on the window, splits off the title and returns
// the size needed, with its origin at 0, 0. Besides the returned size it writes FHint, FTitle, the
// size limits and the placement options, so it must run before these are read.
RECT TQvSkinHintWindow::LayoutHintText(int MaxWidth, String& Hint, TControl* TextControl)
{
    // Each layout puts this, HintPosition and ArrowHorz back to their defaults. A different
    // AllowOutScreen therefore has to be set in the before-calc event below, which runs after the
    // resets and before the placement reads it.
    AllowOutScreen = false;
    int mx = 3, my = 3;
    vcl::TAlignment align = vcl::taLeftJustify;
    if (TQvSkinHint* h = FQvSkinHint) {
        mx = h->TextX();
        my = h->TextY();
        HintPosition = h->HintPosition;
        FNowMaxWidth = MaxWidth;
        FNowMaxHeight = h->MaxHeight();
        ArrowHorz = h->ArrowOption()->ArrowHorzMode;
        align = h->TextAlign;
        // Rebuilt on each layout, so one link item holds the current font and handler.
        // CreateParams later looks at item 0 to see whether the hint can be clicked.
        FHtmLabel->LinkItems()->Clear();
        TQvHtmLabelLink* link = FHtmLabel->LinkItems()->Add();
        link->SetFont(h->FontLink());
        link->OnClick = h->OnLinkClick;
        link->SetCursor(h->LinkCursor);
    } else {
        ArrowHorz = false;
        HintPosition = HP_Auto;
        FNowMaxHeight = 0;
    }
    FHtmLabel->TextBorder()->SetValue(mx, my, mx, my);
    TControl* text = TextControl ? TextControl : FQvSkinHint ? FQvSkinHint->TextControl() : nullptr;
    // The control given to ShowHint wins over the argument and over the skin hint's TextControl.
    // It is used up here, so it serves one layout.
    if (FTempTextControl) {
        text = FTempTextControl;
        FTempTextControl = nullptr;
    }
    // Controls left from an earlier hint are hidden, because the visible ones decide the size
    // further down.
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c != text && c->Owner() != this) c->SetVisible(false);
    }
    if (text) {
        text->SetVisible(false);
        if (text->Parent() != this) text->SetParent(this);
        text->BringToFront();
        text->SetVisible(true);
    }
    // Runs before the title is split off, so a handler may put a title into the text and may still
    // change the limits the label is measured with.
    if (FQvSkinHint) FQvSkinHint->DoBeforeCalcHint(FCurrHintControl, this, FNowMaxWidth, FNowMaxHeight, Hint);
    // The first ## splits title from text: "Save##Writes the file" has it at index 4, so the title
    // is "Save" and the text starts at index 6. A later ## stays in the text.
    const size_t marker = Hint.find(u"##");
    if (marker != String::npos) {
        FTitle = Hint.substr(0, marker);
        Hint = Hint.substr(marker + 2);
    } else {
        FTitle.clear();
    }
    FHint = Hint;
    int w = 0, h = 0;
    bool foreign = false;
    // Controls on the window go to its top left corner, so the largest width and the largest
    // height are enough; nothing is added up.
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Owner() == this || !c->Visible()) continue;
        foreign = true;
        w = std::max(w, c->Width());
        h = std::max(h, c->Height());
    }
    FHtmLabel->SetVisible(!foreign);
    if (foreign) return RECT{0, 0, w, h};
    // A limit of 0 or less, which a caller or the event may leave, falls back to the default width
    // of 300.
    if (vcl::TSizeConstraints* c = FHtmLabel->Constraints()) c->SetMaxWidth(FNowMaxWidth > 0 ? FNowMaxWidth : DefaultHintMaxWidth());
    // The label is measured left aligned and takes the hint's alignment once its bounds are
    // settled.
    FHtmLabel->SetAlignment(vcl::taLeftJustify);
    FHtmLabel->SetFont(Font());
    FHtmLabel->SetCaption(Hint);
    FHtmLabel->SetAutoSize(true);
    FHtmLabel->AdjustBounds();
    FHtmLabel->SetAlignment(align);
    FHtmLabel->SetLeft(0);
    FHtmLabel->SetTop(0);
    return FHtmLabel->ClientRect();
}

// Shows a hint for a rectangle, not a control, so the next control is cleared. An empty text shows
// nothing, even when a text control is given.
void TQvSkinHintWindow::ShowHint(const RECT& ControlScreenRct, const String& Hint, TControl* TextControl)
{
    if (Hint.empty()) return;
    SetNextHintControl(nullptr);
    win::POINT p{};
    win::GetCursorPos(&p);
    p.y += CursorHeightMargin();
    // Set here and again before ActivateHint, because each of the two layouts, one for measuring
    // and one in PlaceAndShow, uses it up.
    FTempTextControl = TextControl;
    const int maxWidth = FQvSkinHint ? FQvSkinHint->MaxWidth() : DefaultHintMaxWidth();
    RECT r = CalcHintRect(maxWidth, Hint, nullptr);
    // Moves the measured size to the mouse. With the cursor at (500, 300), a margin of 32 and a
    // size of 200 x 40, the rectangle is {500, 332, 700, 372}.
    r = RECT{p.x, p.y, p.x + r.Width(), p.y + r.Height()};
    if (vcl::Application) vcl::Application->HintCursorRect() = ControlScreenRct;
    FTempTextControl = TextControl;
    ActivateHint(r, Hint);
    // Comes after ActivateHint, because a HideNow in there takes the window off the list. The hook
    // covers the current thread alone, and the search keeps the window from being listed twice.
    if (AutoHide) {
        if (!g_autoHideHook) g_autoHideHook = win::SetWindowsHookExW(win::WH_GETMESSAGE, &AutoHideMessageHook, nullptr, win::GetCurrentThreadId());
        auto& list = HintWindowList();
        if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
    }
    if (HandleAllocated()) {
        // Setting a timer with the same id starts it over, so showing a hint again gives it the
        // full pause. A pause of 0 means no timer: the hint stays until something else hides it.
        if (HidePause != 0) win::SetTimer(Handle(), kHidePauseTimer, win::UINT(HidePause), nullptr);
        else win::KillTimer(Handle(), kHidePauseTimer);
    }
}

// [SECTION] showing ------------------------------------------------------------------------------------
void TQvSkinHintWindow::StartShow()
{
    if (TQvSkinHint* h = FQvSkinHint) {
        FAlphaBlend = h->AlphaBlend;
        FAlphaBlendAnimation = h->AlphaBlendAnimation;
        FAlphaBlendAnimationInterval = h->AlphaBlendAnimationInterval;
        FAlphaBlendAnimationTimes = h->AlphaBlendAnimationTimes;
    }
    FWindowSmoothScaled = !ProbeDpiAwareness() && HandleAllocated() && IsMonitorScaled(Handle(), nullptr);
    // Turns the animation off for this show, and so for its hide as well, where StartFadeOut then
    // calls HideNow directly. The next show reads the setting afresh.
    if (FQvSkinHint && FQvSkinHint->BackgroundOption()->ShadowFrameFixDPI && FAlphaBlendAnimation && FWindowSmoothScaled)
        FAlphaBlendAnimation = false;
    if (FAlphaBlendAnimation && FAlphaBlend && FQvSkinHint) {
        // Set before the fade begins: it ends a fade-out still running on the thread, makes
        // HideNow ignore a late hide, and is what the loop in FadeInHint checks to go on.
        FShowHideThread->NowShow = 1;
        FadeInHint();
    } else {
        FAlphaBlendValue = FQvSkinHint && FQvSkinHint->AlphaBlend ? FQvSkinHint->AlphaBlendValue : 255;
        FShowHideThread->NowShow = 1;
        ApplyAndShow();
    }
}

// Unlike the fade-out this runs in the caller's thread and returns when the fade is over or broken
// off. At the defaults (255, 10 times, 30 ms) there are eleven steps, the first at once, so it
// takes at least 300 ms.
void TQvSkinHintWindow::FadeInHint()
{
    const int target = FQvSkinHint ? FQvSkinHint->AlphaBlendValue : 255;
    THintFade fade;
    // A repeated request for the same hint rises from where it stands: caught at 130 on its way
    // out, it needs five steps of 25 to reach 255.
    fade.Begin(FNeedReShow ? 0 : FAlphaBlendValue.load(), target, FAlphaBlendAnimationTimes, uint32_t(FAlphaBlendAnimationInterval.load()));
    TQvSkinHint* startHint = FQvSkinHint;
    while (!fade.DoneIn()) {
        const int a = fade.NextIn(rtl::GetTickCount64());
        if (a >= 0) {
            FAlphaBlendValue = a;
            ApplyAndShow();
        }
        // Leaves when the program ends, when the skin hint was exchanged or freed, or when a hide
        // has set NowShow to something other than 1.
        if ((vcl::Application && vcl::Application->Terminated()) || FQvSkinHint != startHint || FShowHideThread->NowShow.load() != 1) break;
        rtl::Sleep(2);
    }
}

// Called for each step of the fade. The shadow window is lined up and the whole window redrawn
// just on the first step or when FNeedReDraw asks for it; the other steps change the alpha.
void TQvSkinHintWindow::ApplyAndShow()
{
    // Read before the window is shown below, since it decides whether a full redraw is due.
    const bool wasShown = HandleAllocated() && win::IsWindowVisible(Handle());
    ApplyLayeredAlpha();
    HandleNeeded();
    // The fields are set directly and the window is shown with SetWindowPos, which can put it on
    // top without activating it, so the focus stays where it is.
    m_visible = true;
    m_showing = true;
    if (FShow) {
        win::SetWindowPos(Handle(), FTopMost ? FTopMost : win::HWND_TOPMOST, Left(), Top(), Width(), Height(),
                          win::SWP_NOOWNERZORDER | win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW);
    }
    if (!wasShown || FNeedReDraw) {
        FNeedReDraw = false;
        if (Skinned() && FFormShadow) {
            // the shadow window exists before it follows, so that it takes the hint's size
            if (TQvFormShadowBg* bg = FFormShadow->FormShadowBg(); bg && !bg->HandleAllocated()) bg->HandleNeeded();
            FFormShadow->Follow(false, false, false, true);
            FFormShadow->Refresh();
        }
        win::RedrawWindow(Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_INTERNALPAINT | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW |
                              win::RDW_ERASENOW | win::RDW_FRAME);
    }
    // Needed a second time because the first call does nothing while there is no handle. A new
    // layered window stays invisible until its attributes are set, and the shadow window may also
    // have been made just now.
    ApplyLayeredAlpha();
}

// The single place where FAlphaBlendValue reaches the screen, for the hint and its shadow
// together. Does nothing without a handle, so callers may set the value before the window exists.
void TQvSkinHintWindow::ApplyLayeredAlpha()
{
    if (IsDesigning() || !HandleAllocated()) return;
    const HWND h = Handle();
    const win::LONG_PTR ex = win::GetWindowLongPtrW(h, win::GWL_EXSTYLE);
    if (FAlphaBlend) {
        if (!(ex & win::WS_EX_LAYERED)) win::SetWindowLongPtrW(h, win::GWL_EXSTYLE, ex | win::WS_EX_LAYERED);
        const int a = FAlphaBlendValue.load();
        if (win::SetLayeredWindowAttributes(h, 0, win::BYTE(a), win::LWA_ALPHA)) {
            // True when the alpha goes to or from 255: 250 to 255 crosses, 225 to 250 does not.
            // ShadowPaintBegin picks PicShadowInc by that same test, so the shadow has to be drawn
            // again at that moment.
            const bool crossed = (FLastAlpha != 255) != (a != 255);
            FLastAlpha = a;
            if (crossed && Visible() && Skinned() && FWindowSmoothScaled && FFormShadow) FFormShadow->Refresh();
        }
        // the shadow fades with the hint
        if (FFormShadow && FFormShadow->FormShadowBg()) FFormShadow->FormShadowBg()->SetAlphaBlendValue(win::BYTE(a));
    } else if (ex & win::WS_EX_LAYERED) {
        // Without blending the window becomes an ordinary one, which has to be repainted as a
        // whole after the style change.
        win::SetWindowLongPtrW(h, win::GWL_EXSTYLE, ex & ~win::LONG_PTR(win::WS_EX_LAYERED));
        win::RedrawWindow(h, nullptr, nullptr, win::RDW_FRAME | win::RDW_ALLCHILDREN | win::RDW_ERASE | win::RDW_INVALIDATE);
    }
}

// [SECTION] hiding ---------------------------------------------------------------------------------------
bool TQvSkinHintWindow::SkinBound() const
{
    if (FQvSkinHint) return true;
    if (!FCurrHintControl) return false;
    return OwnUseSkinHint(FCurrHintControl) != nullptr;
}

// True tells the caller to hide at once. False means the hint stays up for now and the leave poll
// will start the fade-out when the mouse is away from it. Either way the display time is over, so
// its timer is stopped.
bool TQvSkinHintWindow::ShouldHideHint()
{
    if (!FQvSkinHint && !Visible()) return true;
    if (HandleAllocated()) win::KillTimer(Handle(), kHidePauseTimer);
    if (!FShowHideThread) return true;
    // The qualified call goes past TQvSkinHint's own HideHint, which also hides the component's
    // window and could lead back here.
    if (FShowHideThread->NowShow > 0 && FQvSkinHint) FQvSkinHint->vcl::TCustomHint::HideHint();
    const bool bound = SkinBound();
    if (Visible() && (!FCurrHintControl || FCurrHintControl->CustomHint() || bound) && (!bound || !FQvSkinHint || FQvSkinHint->Active)) {
        // the hint stays while the mouse is over it; the leave poll starts the fade
        if (!HandleAllocated() || !win::SetTimer(Handle(), kLeavePollTimer, kLeavePollMs, nullptr)) StartFadeOut();
        FNeedHide = true;
        return false;
    }
    m_visible = false;
    return true;
}

// Does not wait for the mouse to leave: when ShouldHideHint wants to keep the hint, the fade-out
// starts right away.
void TQvSkinHintWindow::HideHint()
{
    if (!FShowHideThread || ShouldHideHint()) HideNow();
    else StartFadeOut();
}

// The guard makes repeated calls harmless: once NowShow is 0, a fade is running or the hint is
// already gone.
void TQvSkinHintWindow::StartFadeOut()
{
    if (!FShowHideThread || FShowHideThread->NowShow.load() <= 0) return;
    // Has to be 0 before the thread is woken, which otherwise goes back to sleep, and before
    // HideNow, which returns while it is 1.
    FShowHideThread->NowShow = 0;
    FShowHideThread->Owner = this;
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->Perform(win::CM_FOCUSCHANGED, 0, 0);
    if (FAlphaBlendAnimation && FAlphaBlend) FShowHideThread->Wake();
    else HideNow();
}

// The end of each way to hide. It refuses while NowShow is 1, so a hide queued by an old fade
// cannot take away a hint shown since. It leaves the handle in place for the next show.
void TQvSkinHintWindow::HideNow()
{
    if (FShowHideThread && FShowHideThread->NowShow.load() == 1) return;
    if (HandleAllocated()) {
        win::KillTimer(Handle(), kLeavePollTimer);
        win::SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                          win::SWP_NOOWNERZORDER | win::SWP_HIDEWINDOW | win::SWP_NOACTIVATE | win::SWP_NOZORDER | win::SWP_NOMOVE |
                              win::SWP_NOSIZE);
    }
    if (FFormShadow) FFormShadow->Follow(true, true, true, false, true);
    m_visible = false;
    m_showing = false;
    FNeedHide = false;
    if (FHtmLabel) FHtmLabel->Perform(win::CM_MOUSELEAVE); // a link cursor goes with the hint
    RemoveFromAutoHideList();
}

// Compares top-level windows, so a control inside the hint counts as the hint, and so does its
// shadow window. Expects a window handle from a message; null belongs to nobody.
bool TQvSkinHintWindow::OwnsMessageWindow(HWND Wnd) const
{
    if (!Wnd) return false;
    const HWND root = win::GetAncestor(Wnd, win::GA_ROOT);
    if (HandleAllocated() && root == const_cast<TQvSkinHintWindow*>(this)->Handle()) return true;
    TQvFormShadowBg* bg = FFormShadow ? FFormShadow->FormShadowBg() : nullptr;
    return bg && bg->HandleAllocated() && root == bg->Handle();
}

bool TQvSkinHintWindow::IsHintMsg(const win::MSG& Msg)
{
    // Clicks and keys meant for the hint itself must not hide it, or its links and controls could
    // not be used.
    if (OwnsMessageWindow(Msg.hwnd)) return false;
    return vcl::THintWindow::IsHintMsg(Msg);
}

void TQvSkinHintWindow::RemoveFromAutoHideList()
{
    auto& list = HintWindowList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The last window to leave takes the hook along, so messages are not examined while no
    // AutoHide hint is up.
    if (list.empty() && g_autoHideHook) {
        win::UnhookWindowsHookEx(g_autoHideHook);
        g_autoHideHook = nullptr;
    }
}

// [SECTION] window ----------------------------------------------------------------------------------------
void TQvSkinHintWindow::CreateParams(vcl::TCreateParams& Params)
{
    vcl::THintWindow::CreateParams(Params);
    Params.Style = win::WS_POPUP | win::WS_CLIPSIBLINGS | win::WS_CLIPCHILDREN;
    Params.ExStyle |= win::WS_EX_CONTROLPARENT | win::WS_EX_NOACTIVATE | win::WS_EX_LAYERED;
    Params.ExStyle &= ~win::DWORD(win::WS_EX_APPWINDOW);
    Params.WindowClassStyle = win::CS_DBLCLKS | (FDefaultHint ? win::CS_DROPSHADOW : 0);
    Params.WndParent = ParentWindow();
    // A link handler makes the hint clickable. Without one, and with the label showing, the mouse
    // goes through to what lies below; a hint with a control on it keeps the label hidden and so
    // receives the mouse.
    const bool clickable = FHtmLabel && FHtmLabel->LinkItems()->Count() > 0 && FHtmLabel->LinkItems()->Items(0)->OnClick;
    if (FHtmLabel && FHtmLabel->Visible() && !clickable) Params.ExStyle |= win::WS_EX_TRANSPARENT; // clicks go through
}

void TQvSkinHintWindow::Paint()
{
    vcl::TCanvas* c = Canvas();
    c->Brush()->SetStyle(vcl::bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    TShadowFrame* sf = FFormShadow ? FFormShadow->ShadowFrame() : nullptr;
    // Draws the background here for modes other than sdmFrame. The target reaches beyond the
    // window by the frame margins less the padding: margins of 10 and a padding of 4 on a window
    // 200 wide give -6 to 206.
    if (sf && sf->Enabled() && HasGraphic(FFormShadow->PicShadow()) && FQvSkinHint &&
        FQvSkinHint->BackgroundOption()->StretchMode() != sdmFrame) {
        TQvFormSkinBkgOpt* o = FFormShadow->PicShadowOption();
        const RECT r{-sf->Left() + o->PadLeft(), -sf->Top() + o->PadTop(), Width() + sf->Right() - o->PadRight(),
                     Height() + sf->Bottom() - o->PadBottom()};
        // The option belongs to the form skin, which expects frame mode, so the hint's mode is
        // lent for this one drawing and then put back.
        const TSuperStretchMode keep = o->StretchMode();
        o->SetStretchMode(FQvSkinHint->BackgroundOption()->StretchMode());
        DrawGraphicDesign(c, FFormShadow->PicShadow()->Graphic(), r, o);
        o->SetStretchMode(keep);
    }
    if (FDefaultHint) {
        c->Pen()->SetColor(vcl::TColor(0x767676));
        // A clear brush, so that the rectangle draws its outline and does not fill over the
        // background.
        c->Brush()->SetStyle(vcl::bsClear);
        c->Rectangle(ClientRect());
    }
}

void TQvSkinHintWindow::NCPaint(win::HDC DC)
{
    // A skinned hint has no frame of its own to paint; its border comes from the shadow window.
    if (FDefaultHint) vcl::THintWindow::NCPaint(DC);
}

void TQvSkinHintWindow::PaintWholeWindow()
{
    // Painted off screen as a whole, then copied at once: no flicker of the frame.
    if (!HandleAllocated() || Width() <= 0 || Height() <= 0) return;
    win::HDC dc = win::GetWindowDC(Handle());
    if (!dc) return;
    win::HDC mem = win::CreateCompatibleDC(dc);
    // Made from the window's DC: a new memory DC starts out monochrome, and a bitmap compatible
    // with it would be too.
    win::HBITMAP bmp = win::CreateCompatibleBitmap(dc, Width(), Height());
    win::HGDIOBJ old = win::SelectObject(mem, bmp);
    PaintTo(mem, 0, 0);
    win::BitBlt(dc, 0, 0, Width(), Height(), mem, 0, 0, win::SRCCOPY);
    // The bitmap must be out of the DC before it is deleted. Each object here is released by the
    // call that matches the way it was obtained.
    win::SelectObject(mem, old);
    win::DeleteObject(bmp);
    win::DeleteDC(mem);
    win::ReleaseDC(Handle(), dc);
}

void TQvSkinHintWindow::MouseWheelHandler(TMessage& m)
{
    vcl::THintWindow::MouseWheelHandler(m);
    // unhandled, the wheel goes to the control under the mouse (the hint lies over it)
    if (m.Result == 0)
        if (TControl* mouse = vcl::GetMouseControl(); mouse && mouse != this) m.Result = mouse->Perform(win::CM_MOUSEWHEEL, m.WParam, m.LParam);
}

// The extra 1 applies to a stretched window at full alpha, which is why ApplyLayeredAlpha
// refreshes the shadow whenever the alpha crosses 255.
void TQvSkinHintWindow::ShadowPaintBegin(rtl::TObject*)
{
    FFormShadow->PicShadowInc = FQvSkinHint && FWindowSmoothScaled && FAlphaBlendValue.load() == 255 ? 1 : 0;
}

// Draws the arrow onto the shadow window once the shadow is done. The placement says where and
// which way; ArrowHorz chooses between the left/right and up/down pictures.
void TQvSkinHintWindow::ShadowPaintEnd(rtl::TObject*)
{
    vcl::TCanvas* c = FFormShadow ? FFormShadow->Canvas() : nullptr;
    if (!c || !Visible() || !FPlacement.ShowArrow || !FQvSkinHint) return;
    const TQvSkinHintArrowOption* a = FQvSkinHint->ArrowOption();
    const RECT& r = FPlacement.ArrowRect;
    if (FPlacement.ArrowUpLeft) {
        vcl::TPicture* p = ArrowHorz ? FQvSkinHint->ArrowImageLeft() : FQvSkinHint->ArrowImageUp();
        if (FPlacement.CanArrow && HasGraphic(p)) {
            // The fixed offset counts along the arrow's own axis, the window's offsets on both.
            // With left = 40, ArrowOffsetLeftX = 3 and ArrowOffX = 2, a horizontal arrow starts at
            // 45 and a vertical one at 42.
            const int x = r.left + (ArrowHorz ? a->ArrowOffsetLeftX + ArrowOffX : ArrowOffX);
            const int y = r.top + (ArrowHorz ? ArrowOffY : a->ArrowOffsetUpY + ArrowOffY);
            c->Draw(x, y, p->Graphic());
        }
    } else {
        vcl::TPicture* p = ArrowHorz ? FQvSkinHint->ArrowImageRight() : FQvSkinHint->ArrowImageDown();
        if (FPlacement.CanArrowInversion && HasGraphic(p)) {
            const int x = r.left + (ArrowHorz ? a->ArrowOffsetRightX + ArrowOffX : ArrowOffX);
            const int y = r.top + (ArrowHorz ? ArrowOffY : a->ArrowOffsetDownY + ArrowOffY);
            c->Draw(x, y, p->Graphic());
        }
    }
}

void TQvSkinHintWindow::Dispatch(TMessage& m)
{
    switch (m.Msg) {
    case win::WM_TIMER:
        // While the mouse is over the hint the handler returns with the timer still running, so
        // the position is tested again 200 ms later.
        if (m.WParam == kLeavePollTimer) {
            win::POINT p{};
            win::GetCursorPos(&p);
            // still over the hint or its shadow (by rectangle: a click-through hint is not hit)
            RECT r{};
            bool over = win::GetWindowRect(Handle(), &r) && Inside(r, p);
            TQvFormShadowBg* bg = FFormShadow ? FFormShadow->FormShadowBg() : nullptr;
            if (!over && bg && bg->HandleAllocated() && win::IsWindowVisible(bg->Handle()))
                over = win::GetWindowRect(bg->Handle(), &r) && Inside(r, p);
            if (over) return;
            win::KillTimer(Handle(), kLeavePollTimer);
            if (FNeedHide && FShowHideThread) StartFadeOut();
            return;
        }
        if (m.WParam == kHidePauseTimer) {
            // Windows timers repeat, so this one is stopped at its first tick to act once.
            win::KillTimer(Handle(), kHidePauseTimer);
            if (ShouldHideHint()) HideNow();
            return;
        }
        break;
    // Reported as erased without drawing, because Paint fills the whole client area itself.
    case win::WM_ERASEBKGND: m.Result = 1; return;
    case win::WM_NCPAINT:
        m.Result = 0;
        PaintWholeWindow();
        return;
    // The base class handles the end of the handle first; the hint then no longer counts as
    // visible, so the next ActivateHint treats it as a new one.
    case win::WM_NCDESTROY:
        vcl::THintWindow::Dispatch(m);
        m_visible = false;
        return;
    case win::CM_CONTROLLISTCHANGE:
        // a control put on the window goes to its top left (its margins) with its own size
        if (auto* c = reinterpret_cast<TControl*>(m.WParam); c && m.LParam && c->Owner() != this && c->GetControlParent() == this) {
            const bool margins = c->AlignWithMargins();
            c->SetBounds(margins ? c->Margins()->Left() : 0, margins ? c->Margins()->Top() : 0, c->Width(), c->Height());
            if (!dynamic_cast<vcl::TCustomForm*>(c)) c->SetVisible(true);
        }
        break;
    case win::CM_MOUSEENTER:
        vcl::THintWindow::Dispatch(m);
        if (HandleAllocated()) win::KillTimer(Handle(), kLeavePollTimer);
        return;
    // Starts the poll only when a hide is already waiting. If no timer can be had, the hint is
    // hidden directly, since nothing would look after it later.
    case win::CM_MOUSELEAVE:
        vcl::THintWindow::Dispatch(m);
        if (FNeedHide && (!HandleAllocated() || !win::SetTimer(Handle(), kLeavePollTimer, kLeavePollMs, nullptr))) HideHint();
        return;
    case win::WM_ACTIVATEAPP:
        vcl::THintWindow::Dispatch(m);
        // WParam 0 means another program became active. The application's pending hint is
        // cancelled too, so that it does not come up over that program.
        if (m.WParam == 0 && (AutoHide || (vcl::Application && vcl::Application->CurrentHintWindow() == this))) {
            if (vcl::Application) vcl::Application->CancelHint();
            HideHint();
        }
        return;
    case win::WM_QUERYENDSESSION:
    case win::WM_ENDSESSION:
        vcl::THintWindow::Dispatch(m);
        // WM_ENDSESSION with WParam 0 says that the session goes on, so it does not stop the
        // thread.
        if (FShowHideThread && (m.Msg == win::WM_QUERYENDSESSION || m.WParam != 0)) FShowHideThread->Stop();
        return;
    default: break;
    }
    vcl::THintWindow::Dispatch(m);
}

// [SECTION] the cursor's height ---------------------------------------------------------------------------
int TQvSkinHintWindow::CursorHeightMargin()
{
    const int fallback = win::GetSystemMetrics(win::SM_CYCURSOR);
    win::ICONINFO info;
    win::HCURSOR cur = win::GetCursor();
    // The thread may have no cursor at the moment; the standard arrow is then measured instead.
    if (!cur) cur = win::LoadCursor(nullptr, win::IDC_ARROW);
    if (!cur || !win::GetIconInfo(cur, &info)) return fallback;
    int result = fallback;
    win::BITMAP bm{};
    // A cursor without a colour bitmap keeps two masks in one bitmap, the AND half above the XOR
    // half, so bmHeight is twice the cursor's height. Colour cursors skip this and use the
    // system's cursor height.
    if (!info.hbmColor && info.hbmMask && win::GetObjectW(info.hbmMask, int(sizeof bm), &bm) > 0 && bm.bmWidth > 0) {
        const int stride = bm.bmWidthBytes, w = bm.bmWidth, h = bm.bmHeight;
        std::vector<uint8_t> bits(size_t(stride) * size_t(h));
        win::GetBitmapBits(info.hbmMask, win::LONG(bits.size()), bits.data());
        // Counts the bytes that hold pixels and leaves out the row's padding, whose content means
        // nothing: a width of 33 needs 5 bytes although the row takes 6.
        const int rowBytes = (w + 7) / 8;
        auto rowIs = [&](int y, uint8_t v) {
            for (int i = 0; i < rowBytes; ++i)
                if (bits[size_t(y) * size_t(stride) + size_t(i)] != v) return false;
            return true;
        };
        // the AND half: rows of all 0xFF at the bottom show the screen
        int y = std::min(w, h) - 1;
        while (y >= 0 && rowIs(y, 0xFF)) --y;
        // The AND half was all ones, as with a cursor that just inverts the screen, so the XOR
        // half is searched for its last row in use. With w = 32 and h = 64, a last row of 50
        // becomes row 18 of that half.
        if (y < 0 && h >= 2 * w) {
            y = h - 1;
            while (y >= w && rowIs(y, 0x00)) --y;
            y -= w;
        }
        result = std::max(h / 2, (y + 1) - int(info.yHotspot));
    }
    // GetIconInfo hands over copies of the bitmaps, which the caller has to delete; the cursor
    // itself is shared and is left alone.
    if (info.hbmMask) win::DeleteObject(info.hbmMask);
    if (info.hbmColor) win::DeleteObject(info.hbmColor);
    return result;
}

} // namespace qv
