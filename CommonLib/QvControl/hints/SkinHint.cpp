// TQvSkinHint and its options, the binding of controls (TUseSkinHint), the application's
// show-hint hook, label text rectangles, and the DPI probe.

#include "CommonLib/QvControl/hints/SkinHint.h"

#include "CommonLib/QvControl/pictures/ImageLibrary.h"

#include <algorithm>

namespace qv {

using vcl::TControl;

namespace {

vcl::TShowHintEvent g_previousShowHint;
vcl::TControlHooks::SetCustomHintProc g_previousSetCustomHint = nullptr;
bool g_hooksInstalled = false;

TControl* ParentOf(TControl* c)
{
    if (auto* g = dynamic_cast<TQvGraphicControl*>(c); g && g->GraphicParent()) return g->GraphicParent();
    return c ? c->Parent() : nullptr;
}

bool Loading(const rtl::TComponent* c)
{
    return c->ComponentState().Contains(rtl::csLoading) || c->ComponentState().Contains(rtl::csReading) ||
           c->ComponentState().Contains(rtl::csDesigning);
}

} // namespace

// Binds the control through its "QvUseSkinHint" component and clears its CustomHint; false when
// that name belongs to a component of another class.
bool BindUseSkinHint(TControl* Control, TQvSkinHint* Hint);

// [SECTION] options ------------------------------------------------------------------------------------
void TQvSkinHintBkgOption::Assign(rtl::TPersistent* Source)
{
    if (auto* o = dynamic_cast<TQvSkinHintBkgOption*>(Source)) {
        TipLeftOffX = o->TipLeftOffX;
        TipRightOffX = o->TipRightOffX;
        TipUpOffY = o->TipUpOffY;
        TipDownOffY = o->TipDownOffY;
        ShadowFrameLeft = o->ShadowFrameLeft;
        ShadowFrameTop = o->ShadowFrameTop;
        ShadowFrameRight = o->ShadowFrameRight;
        ShadowFrameBottom = o->ShadowFrameBottom;
        EllipseMode = o->EllipseMode;
        EllipseWidth = o->EllipseWidth;
        EllipseHeight = o->EllipseHeight;
        ShadowFrameFixDPI = o->ShadowFrameFixDPI;
    }
    TDesignRect::Assign(Source);
}

void TQvSkinHintArrowOption::Assign(rtl::TPersistent* Source)
{
    auto* o = dynamic_cast<TQvSkinHintArrowOption*>(Source);
    if (!o) {
        rtl::TPersistent::Assign(Source);
        return;
    }
    ShowArrow = o->ShowArrow;
    ArrowAutoUp = o->ArrowAutoUp;
    ArrowAutoDown = o->ArrowAutoDown;
    InnerShow = o->InnerShow;
    ArrowHorzMode = o->ArrowHorzMode;
    ArrowOffsetUpY = o->ArrowOffsetUpY;
    ArrowOffsetDownY = o->ArrowOffsetDownY;
    ArrowOffsetLeftX = o->ArrowOffsetLeftX;
    ArrowOffsetRightX = o->ArrowOffsetRightX;
}

// [SECTION] the component ----------------------------------------------------------------------------
TQvSkinHint::TQvSkinHint(rtl::TComponent* AOwner)
    : vcl::TCustomHint(AOwner), FBackgroundImage(std::make_unique<vcl::TPicture>()),
      FBackgroundOption(std::make_unique<TQvSkinHintBkgOption>()), FArrowOption(std::make_unique<TQvSkinHintArrowOption>())
{
    for (auto& p : FArrow) p = std::make_unique<vcl::TPicture>();
    FAllSkin = std::make_unique<TQvSkinClass>(this);
    FFont = new TQvFont(this, FAllSkin.get());
    if (vcl::Screen) FFont->Assign(vcl::Screen->HintFont());
    FFontLink = new TQvFont(this, FAllSkin.get());
    FFontLink->Assign(FFont);
    FFontLink->SetStyle({vcl::fsUnderline});
    if (vcl::Application) HintHidePause = vcl::Application->HintHidePause();
    if (!ComponentState().Contains(rtl::csDesigning)) InstallSkinHintHooks();
}

TQvSkinHint::~TQvSkinHint()
{
    for (TControl* c : FControlList) c->RemoveFreeNotification(this);
    delete FCustomHintWnd;
    FCustomHintWnd = nullptr;
    delete FFontLink;
    delete FFont;
}

void TQvSkinHint::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    vcl::TCustomHint::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove) return;
    if (AComponent == FTextControl) FTextControl = nullptr;
    if (AComponent == FCustomHintWnd) FCustomHintWnd = nullptr;
    FControlList.erase(std::remove(FControlList.begin(), FControlList.end(), AComponent), FControlList.end());
}

void TQvSkinHint::SetMaxWidth(int Value)
{
    if (Value == FMaxWidth || (vcl::Screen && Value > vcl::Screen->Width())) return;
    if (Value >= FBackgroundOption->Left() + FBackgroundOption->Right() && Value >= 2 * FTextX) FMaxWidth = Value;
}

void TQvSkinHint::SetMaxHeight(int Value)
{
    if (Value == FMaxHeight || (vcl::Screen && Value > vcl::Screen->Height())) return;
    if (Value >= FBackgroundOption->Top() + FBackgroundOption->Bottom() && Value >= 2 * FTextY) FMaxHeight = Value;
}

void TQvSkinHint::SetTextX(int Value)
{
    if (FMaxWidth >= 2 * Value) FTextX = Value;
}

void TQvSkinHint::SetTextY(int Value)
{
    if (FMaxHeight >= 2 * Value) FTextY = Value;
}

void TQvSkinHint::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

void TQvSkinHint::SetTextControl(TControl* Value)
{
    if (FTextControl) FTextControl->RemoveFreeNotification(this);
    FTextControl = Value;
    if (Value) Value->FreeNotification(this);
}

void TQvSkinHint::Loaded()
{
    FAllSkin->LoadSkinValue(true);
    vcl::TCustomHint::Loaded();
    if (ComponentState().Contains(rtl::csDesigning)) return;
    const std::vector<TControl*> list = FControlList;
    FControlList.clear();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TControl* c = *it;
        c->RemoveFreeNotification(this);
        if (c->CustomHintField() == this) BindUseSkinHint(c, this);
    }
}

void TQvSkinHint::SetHintSize(vcl::TCustomControl* HintWindow)
{
    if (!HintWindow) return;
    HintWindow->SetBounds(HintWindow->Left(), HintWindow->Top(), 0, 0);
    // A window of no size is never painted: the hand-over of the paint starts here.
    if (TControl* c = LatestHintControl(); c && c->CustomHintField() == this) PaintHint(HintWindow);
}

void TQvSkinHint::PaintHint(vcl::TCustomControl* HintWindow)
{
    TControl* control = LatestHintControl();
    if (!control || !vcl::Application) {
        vcl::TCustomHint::PaintHint(HintWindow);
        return;
    }
    // (a control whose binding name another component has stays as it is, and shows nothing)
    if (control->CustomHintField() != this || !BindUseSkinHint(control, this)) return;
    vcl::Application->SetHintControl(control);
    // The class library's window is painting now: the skinned hint takes its place right after.
    rtl::TThread::ForceQueue(nullptr, [control] {
        vcl::TApplication* app = vcl::Application;
        if (!app || app->HintControl() != control) return; // gone or left meanwhile
        // The skinned class stays, as after the show-hint hook: here a class change frees the window.
        EnsureSkinHintWindow(app);
        win::POINT p;
        win::GetCursorPos(&p);
        app->ActivateHint(p);
    });
}

void TQvSkinHint::ShowHint(const RECT& ControlScreenRct, const String& Hint, void* CustomPtr, int HidePause, TControl* TextControl)
{
    if (vcl::Application) vcl::Application->HideHint();
    if (!FCustomHintWnd) FCustomHintWnd = new TQvSkinHintWindow(this);
    FCustomHintWnd->CustomPtr = CustomPtr;
    FCustomHintWnd->HidePause = HidePause < 0 ? HintHidePause : HidePause;
    FCustomHintWnd->AutoHide = FCustomHintWnd->HidePause != 0;
    FCustomHintWnd->ShowHint(ControlScreenRct, Hint, TextControl);
}

void TQvSkinHint::ShowHint(TControl* Control, const String& Hint, void* CustomPtr, int HidePause, TControl* TextControl)
{
    if (!Control) return;
    RECT r{};
    if (TControl* parent = Control->Parent()) {
        const win::POINT tl = parent->ClientToScreen(win::POINT{Control->Left(), Control->Top()});
        r = RECT{tl.x, tl.y, tl.x + Control->Width(), tl.y + Control->Height()};
    } else {
        const win::POINT tl = Control->ClientToScreen(win::POINT{0, 0});
        r = RECT{tl.x, tl.y, tl.x + Control->ClientWidth(), tl.y + Control->ClientHeight()};
    }
    ShowHint(r, Hint, CustomPtr, HidePause, TextControl);
}

void TQvSkinHint::ShowHint(TControl* Control, TControl* TextControl, void* CustomPtr, int HidePause)
{
    // a text that only has to be non-empty: the control shows instead of it
    ShowHint(Control, String(u" "), CustomPtr, HidePause, TextControl);
}

void TQvSkinHint::HideHint()
{
    if (vcl::Application) vcl::Application->HideHint();
    if (FCustomHintWnd) FCustomHintWnd->HideHint();
}

void TQvSkinHint::CancelHint()
{
    if (vcl::Application) vcl::Application->CancelHint();
    if (FCustomHintWnd) FCustomHintWnd->HideHint();
}

void TQvSkinHint::DoBeforeCalcHint(TControl* Control, vcl::THintWindow* HintWindow, int& MaxWidth, int& MaxHeight, String& HintStr)
{
    if (OnBeforeCalcHint) OnBeforeCalcHint(this, Control ? Control : HintWindow, HintWindow, MaxWidth, MaxHeight, HintStr);
}

void TQvSkinHint::DoCalcPosHint(TControl* Control, vcl::THintWindow* HintWindow, int& PosType, int& ControlX, int& ControlY,
                                int& ControlWidth, int& ControlHeight, String& HintStr)
{
    if (auto* w = dynamic_cast<TQvSkinHintWindow*>(HintWindow); w && w->FixFormPos != 0) PosType = w->FixFormPos;
    if (auto* label = dynamic_cast<vcl::TCustomLabel*>(Control)) {
        RECT t = LabelTextRect(label);
        t = RECT{std::clamp<int>(t.left, 0, label->Width()), std::clamp<int>(t.top, 0, label->Height()),
                 std::clamp<int>(t.right, 0, label->Width()), std::clamp<int>(t.bottom, 0, label->Height())};
        ControlX += t.left;
        ControlY += t.top;
        ControlWidth += t.Width() - label->Width();
        ControlHeight += t.Height() - label->Height();
    }
    if (OnCalcPosHint) OnCalcPosHint(this, Control ? Control : HintWindow, PosType, ControlX, ControlY, ControlWidth, ControlHeight, HintStr);
}

// [SECTION] binding -----------------------------------------------------------------------------------------
TUseSkinHint::TUseSkinHint(rtl::TComponent* AOwner) : rtl::TComponent(nullptr)
{
    SetSubComponent(true);
    SetName(u"QvUseSkinHint");
    if (AOwner) AOwner->InsertComponent(this);
}

void TUseSkinHint::SetUseSkinHint(TQvSkinHint* Value)
{
    if (UseSkinHint) UseSkinHint->RemoveFreeNotification(this);
    UseSkinHint = Value;
    if (Value) Value->FreeNotification(this);
}

void TUseSkinHint::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation == rtl::opRemove && AComponent == UseSkinHint) UseSkinHint = nullptr;
}

TUseSkinHint* OwnUseSkinHint(TControl* Control)
{
    return Control ? dynamic_cast<TUseSkinHint*>(Control->FindComponent(u"QvUseSkinHint")) : nullptr;
}

bool BindUseSkinHint(TControl* Control, TQvSkinHint* Hint)
{
    rtl::TComponent* existing = Control->FindComponent(u"QvUseSkinHint");
    auto* use = dynamic_cast<TUseSkinHint*>(existing);
    if (existing && !use) return false; // a component of another class of that name is left alone
    if (!use) use = new TUseSkinHint(Control);
    use->SetUseSkinHint(Hint);
    Control->SetCustomHintField(nullptr); // the class library's own custom-hint path stays unused
    return true;
}

void SetCustomHintHook(TControl* Control, vcl::TCustomHint* Hint)
{
    if (!Control) return;
    if (Hint != Control->CustomHintField()) {
        if (auto* old = dynamic_cast<TQvSkinHint*>(Control->CustomHintField())) {
            auto& list = old->ControlList();
            list.erase(std::remove(list.begin(), list.end(), Control), list.end());
            old->RemoveFreeNotification(Control);
        }
        Control->SetCustomHintField(Hint);
    }
    if (auto* skin = dynamic_cast<TQvSkinHint*>(Hint)) {
        auto& list = skin->ControlList();
        if (std::find(list.begin(), list.end(), Control) == list.end()) {
            if (Loading(Control)) {
                list.push_back(Control);
                skin->FreeNotification(Control);
            } else {
                BindUseSkinHint(Control, skin);
            }
        }
    }
    // a hint of its own ends taking the parent's
    if (Control->ParentCustomHint() && Control->CustomHint() != Control->CustomHintField()) Control->SetParentCustomHint(false);
}

TUseSkinHint* FindUseSkinHint(TControl* Control)
{
    for (TControl* c = Control; c; c = ParentOf(c)) {
        if (rtl::TComponent* found = c->FindComponent(u"QvUseSkinHint")) return dynamic_cast<TUseSkinHint*>(found);
        if (!c->ParentCustomHint()) break;
    }
    return nullptr;
}

TControl* FindHintControl(TControl* Control)
{
    for (TControl* c = Control; c; c = ParentOf(c)) {
        if (c->ShowHint()) return c->ComponentState().Contains(rtl::csDesigning) ? nullptr : c;
    }
    return nullptr;
}

RECT LabelTextRect(vcl::TCustomLabel* Label)
{
    RECT client = Label->ClientRect();
    if (Label->Caption().empty()) return client;
    win::UINT flags = win::DT_EXPANDTABS | (Label->WordWrap() ? win::DT_WORDBREAK : 0);
    if (Label->Alignment() == vcl::taRightJustify) flags |= win::DT_RIGHT;
    else if (Label->Alignment() == vcl::taCenter) flags |= win::DT_CENTER;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return client;
    win::HGDIOBJ old = win::SelectObject(dc, Label->Font()->Handle());
    auto measure = [&](RECT r) {
        win::DrawTextW(dc, Label->Caption().c_str(), int(Label->Caption().size()), &r, flags | win::DT_CALCRECT);
        return r;
    };
    RECT r = client;
    if (Label->Layout() != vcl::tlTop) {
        const int th = measure(client).Height();
        const int dy = Label->Layout() == vcl::tlCenter ? (Label->Height() - th) / 2 : Label->Height() - th;
        r.top += dy;
        r.bottom += dy;
    }
    const RECT m = measure(r);
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    RECT out = r;
    if (Label->Alignment() == vcl::taLeftJustify) {
        out.left = m.left;
        out.right = m.right;
    } else if (Label->Alignment() == vcl::taRightJustify) {
        out.left = r.right - m.Width();
    } else {
        out.left = r.left + (r.Width() - m.Width()) / 2;
        out.right = out.left + m.Width();
    }
    if (Label->Layout() == vcl::tlTop) {
        out.top = m.top;
        out.bottom = m.bottom;
    } else {
        out.bottom = out.top + m.Height();
    }
    return out;
}

// [SECTION] the application's hint events ---------------------------------------------------------------
TQvSkinHintWindow* EnsureSkinHintWindow(vcl::TApplication* App)
{
    if (!App) return nullptr;
    if (auto* w = dynamic_cast<TQvSkinHintWindow*>(App->CurrentHintWindow())) return w;
    App->SetHintWindowClass([](rtl::TComponent* owner) -> vcl::THintWindow* { return new TQvSkinHintWindow(owner); });
    return nullptr; // made at the next activation
}

void ShowHintHook(String& HintStr, bool& CanShow, vcl::THintInfo& HintInfo)
{
    TControl* control = HintInfo.HintControl;
    if (!control) return;
    for (TControl* p = ParentOf(control); p; p = ParentOf(p))
        if (dynamic_cast<TQvSkinHintWindow*>(p)) {
            CanShow = false; // controls on a hint window show no hints
            return;
        }
    if (g_previousShowHint) g_previousShowHint(HintStr, CanShow, HintInfo);
    TUseSkinHint* use = FindUseSkinHint(control);
    TQvSkinHint* hint = use ? use->UseSkinHint : nullptr;
    auto* window = vcl::Application ? dynamic_cast<TQvSkinHintWindow*>(vcl::Application->CurrentHintWindow()) : nullptr;
    if (window) {
        if (!hint) hint = window->QvSkinHint();
        window->ResetTipFormParams();
        window->SetNextHintControl(control);
        if (hint && hint->Active) {
            HintInfo.HintMaxWidth = hint->MaxWidth();
            HintInfo.HideTimeout = window->HidePause;
        }
    } else if (hint && hint->Active) {
        HintInfo.HintMaxWidth = hint->MaxWidth();
        HintInfo.HideTimeout = hint->HintHidePause;
    }
    if (!hint || !hint->Active) return;
    HintInfo.HintWindowClass = [](rtl::TComponent* owner) -> vcl::THintWindow* { return new TQvSkinHintWindow(owner); };
    if (hint->OnActiveHint) hint->OnActiveHint(HintStr, CanShow, HintInfo);
    window = EnsureSkinHintWindow(vcl::Application);
    if (window) {
        window->SetQvSkinHint(hint);
        window->SetNextHintControl(control);
    }
}

void HintPauseHook(TControl* HintControl, bool WasHint, int& Pause)
{
    TUseSkinHint* use = OwnUseSkinHint(HintControl);
    if (use && use->UseSkinHint && use->UseSkinHint->Active) {
        TQvSkinHint* hint = use->UseSkinHint;
        Pause = hint->HintPause;
        int hidePause = hint->HintHidePause;
        TQvSkinHintWindow* window = EnsureSkinHintWindow(vcl::Application);
        if (hint->OnBeforeActive) hint->OnBeforeActive(hint, HintControl, window, WasHint, Pause, hidePause);
        if (window) window->HidePause = hidePause;
        return;
    }
    // a hint that fades out takes its fade's time before the next one shows
    auto* window = vcl::Application ? dynamic_cast<TQvSkinHintWindow*>(vcl::Application->CurrentHintWindow()) : nullptr;
    if (WasHint && window && window->QvSkinHint() && window->QvSkinHint()->AlphaBlend && window->QvSkinHint()->AlphaBlendAnimation) {
        const int fade = window->QvSkinHint()->AlphaBlendAnimationTimes * window->QvSkinHint()->AlphaBlendAnimationInterval;
        if (Pause < 0 || Pause < fade) Pause = fade;
    }
}

void InstallSkinHintHooks()
{
    if (g_hooksInstalled || !vcl::Application) return;
    g_hooksInstalled = true;
    g_previousShowHint = vcl::Application->OnShowHint;
    vcl::Application->OnShowHint = vcl::TShowHintEvent::FromCallable(&ShowHintHook);
    g_previousSetCustomHint = std::exchange(vcl::ControlHooks().SetCustomHint, &SetCustomHintHook);
    vcl::Application->HintPauseHook = &HintPauseHook;
    vcl::Application->SetHintMaxWidth(DefaultHintMaxWidth());
}

void RemoveSkinHintHooks()
{
    if (!g_hooksInstalled) return;
    g_hooksInstalled = false;
    if (vcl::Application) {
        vcl::Application->OnShowHint = g_previousShowHint;
        vcl::Application->HintPauseHook = nullptr;
        vcl::Application->SetHintMaxWidth(0);
    }
    g_previousShowHint = nullptr;
    if (g_previousSetCustomHint) vcl::ControlHooks().SetCustomHint = g_previousSetCustomHint;
    g_previousSetCustomHint = nullptr;
}

// [SECTION] the unit -----------------------------------------------------------------------------------
namespace {
bool g_dpiAware = false;
}

bool HintUnitDpiAware() { return g_dpiAware; }

void ReleaseAppHintWindow()
{
    if (!vcl::Application) return;
    const bool on = vcl::Application->ShowHint();
    vcl::Application->SetShowHint(false); // frees the hint window
    vcl::Application->SetShowHint(on);
}

void StartHintUnit() { g_dpiAware = ProbeDpiAwareness(); }

void StopHintUnit()
{
    ReleaseAppHintWindow();
    RemoveSkinHintHooks();
    RemoveAutoHideHook();
}

void RegisterHintUnit()
{
    RegisterSkinHintClasses();
    SetSkinUnitStartup(TSkinUnit::Hint, &StartHintUnit, &StopHintUnit);
}

void RegisterSkinHintClasses() { rtl::RegisterClasses<TQvSkinHint>(); }

// [SECTION] DPI ------------------------------------------------------------------------------------------
bool ProbeDpiAwareness()
{
    bool aware = win::IsProcessDPIAware();
    int level = 0;
    if (win::GetProcessDpiAwareness(nullptr, &level) == 0 && level == win::PROCESS_DPI_UNAWARE) aware = false;
    return aware;
}

bool IsMonitorScaled(win::HWND Window, const RECT* Rect)
{
    win::HMONITOR m = Window ? win::MonitorFromWindow(Window, win::MONITOR_DEFAULTTONEAREST)
                             : Rect ? win::MonitorFromRect(Rect, win::MONITOR_DEFAULTTONEAREST) : nullptr;
    win::MONITORINFOEXW mi;
    if (!m || !win::GetMonitorInfoW(m, &mi)) return false;
    win::DEVMODEW mode;
    if (!win::EnumDisplaySettingsW(mi.szDevice, win::ENUM_CURRENT_SETTINGS, &mode) || mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0)
        return false;
    const int w = mi.rcMonitor.Width(), h = mi.rcMonitor.Height();
    const int mw = int(mode.dmPelsWidth), mh = int(mode.dmPelsHeight);
    return !(w == mw && h == mh) && !(w == mh && h == mw);
}

} // namespace qv

// [SECTION] published ---------------------------------------------------------------------------------
namespace qv {

void TQvSkinHintBkgOption::DescribeClass(rtl::TClassBuilder<TQvSkinHintBkgOption>& c)
{
    using O = TQvSkinHintBkgOption;
    c.Field(u"TipLeftOffX", &O::TipLeftOffX).Default(0);
    c.Field(u"TipRightOffX", &O::TipRightOffX).Default(0);
    c.Field(u"TipUpOffY", &O::TipUpOffY).Default(0);
    c.Field(u"TipDownOffY", &O::TipDownOffY).Default(0);
    c.Field(u"ShadowFrameLeft", &O::ShadowFrameLeft).Default(-1);
    c.Field(u"ShadowFrameTop", &O::ShadowFrameTop).Default(-1);
    c.Field(u"ShadowFrameRight", &O::ShadowFrameRight).Default(-1);
    c.Field(u"ShadowFrameBottom", &O::ShadowFrameBottom).Default(-1);
    c.Field(u"EllipseMode", &O::EllipseMode).Default(true);
    c.Field(u"EllipseWidth", &O::EllipseWidth).Default(0);
    c.Field(u"EllipseHeight", &O::EllipseHeight).Default(0);
    c.Field(u"ShadowFrameFixDPI", &O::ShadowFrameFixDPI).Default(false);
}

void TQvSkinHintArrowOption::DescribeClass(rtl::TClassBuilder<TQvSkinHintArrowOption>& c)
{
    using O = TQvSkinHintArrowOption;
    c.Field(u"ShowArrow", &O::ShowArrow).Default(true);
    c.Field(u"ArrowAutoUp", &O::ArrowAutoUp).Default(false);
    c.Field(u"ArrowAutoDown", &O::ArrowAutoDown).Default(false);
    c.Field(u"InnerShow", &O::InnerShow).Default(false);
    c.Field(u"ArrowHorzMode", &O::ArrowHorzMode).Default(false);
    c.Field(u"ArrowOffsetUpY", &O::ArrowOffsetUpY).Default(0);
    c.Field(u"ArrowOffsetDownY", &O::ArrowOffsetDownY).Default(0);
    c.Field(u"ArrowOffsetLeftX", &O::ArrowOffsetLeftX).Default(0);
    c.Field(u"ArrowOffsetRightX", &O::ArrowOffsetRightX).Default(0);
}

void TQvSkinHint::DescribeClass(rtl::TClassBuilder<TQvSkinHint>& c)
{
    using H = TQvSkinHint;
    c.Field(u"Active", &H::Active).Default(true);
    c.Field(u"AlphaBlend", &H::AlphaBlend).Default(true);
    c.Field(u"AlphaBlendValue", &H::AlphaBlendValue).Default(255);
    c.Field(u"AlphaBlendAnimation", &H::AlphaBlendAnimation).Default(true);
    c.Field(u"AlphaBlendAnimationInterval", &H::AlphaBlendAnimationInterval).Default(30);
    c.Field(u"AlphaBlendAnimationTimes", &H::AlphaBlendAnimationTimes).Default(10);
    c.Property(u"BackgroundImage", &H::BackgroundImage, [](H& o, vcl::TPicture* v) { o.BackgroundImage()->Assign(v); });
    c.Property(u"ArrowImageUp", &H::ArrowImageUp, [](H& o, vcl::TPicture* v) { o.ArrowImageUp()->Assign(v); });
    c.Property(u"ArrowImageDown", &H::ArrowImageDown, [](H& o, vcl::TPicture* v) { o.ArrowImageDown()->Assign(v); });
    c.Property(u"ArrowImageLeft", &H::ArrowImageLeft, [](H& o, vcl::TPicture* v) { o.ArrowImageLeft()->Assign(v); });
    c.Property(u"ArrowImageRight", &H::ArrowImageRight, [](H& o, vcl::TPicture* v) { o.ArrowImageRight()->Assign(v); });
    c.Property(u"BackgroundOption", &H::BackgroundOption, [](H& o, TQvSkinHintBkgOption* v) { o.BackgroundOption()->Assign(v); });
    c.Property(u"ArrowOption", &H::ArrowOption, [](H& o, TQvSkinHintArrowOption* v) { o.ArrowOption()->Assign(v); });
    c.Property(u"MaxWidth", &H::MaxWidth, &H::SetMaxWidth).Default(300);
    c.Property(u"MaxHeight", &H::MaxHeight, &H::SetMaxHeight).Default(600);
    c.Property(u"TextX", &H::TextX, &H::SetTextX).Default(16);
    c.Property(u"TextY", &H::TextY, &H::SetTextY).Default(16);
    c.Field(u"TextAlign", &H::TextAlign).Default(vcl::taLeftJustify);
    c.Field(u"HintPause", &H::HintPause).Default(500);
    c.Field(u"HintHidePause", &H::HintHidePause);
    c.Property(u"Font", &H::Font, [](H& o, vcl::TFont* v) { o.Font()->Assign(v); });
    c.Property(u"FontLink", &H::FontLink, [](H& o, vcl::TFont* v) { o.FontLink()->Assign(v); });
    c.Field(u"HintColor", &H::HintColor).TypeName(u"TColor").Default(vcl::clWhite);
    c.Field(u"HintPosition", &H::HintPosition).Default(HP_Center);
    c.Field(u"LinkCursor", &H::LinkCursor).TypeName(u"TCursor").Default(vcl::crHandPoint);
    c.Property(u"TextControl", &H::TextControl, &H::SetTextControl);
    c.Event(u"OnLinkClick", &H::OnLinkClick);
    c.Event(u"OnActiveHint", &H::OnActiveHint);
    c.Event(u"OnBeforeCalcHint", &H::OnBeforeCalcHint);
    c.Event(u"OnCalcPosHint", &H::OnCalcPosHint);
    c.Event(u"OnBeforeActive", &H::OnBeforeActive);
    c.Property(u"AllSkin", &H::AllSkin, &H::SetAllSkin);
}

} // namespace qv
