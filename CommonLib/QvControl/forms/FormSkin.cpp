// The form skin: hooking the form, its region, the flash fix, the alpha mirror, maximising,
// the listed buttons and the message table that keeps the shadow window with the form.
#include "CommonLib/QvControl/forms/FormSkin.h"

#include "CommonLib/QvControl/forms/FormShadow.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <typeinfo>

namespace qv {

using vcl::TMessage;
using vcl::TWinControl;

namespace {
// The procedure that was in place before LayeredAlphaHook; the hook passes each call on to it.
vcl::TSetLayeredAttribsProc g_prevLayered = nullptr;
bool g_alphaHook = false;

TWinControl* TopParent(TWinControl* c)
{
    while (c && c->Parent()) c = c->Parent();
    return c;
}

// Goes from window handle to control to skin; a window that belongs to no known control gives
// null.
TQvFormSkin* SkinOfWindow(win::HWND hwnd)
{
    TWinControl* c = vcl::FindControl(hwnd);
    return c ? FindFormSkin(c) : nullptr;
}

// The platform's form code sets layered attributes through this: the form's shadow follows.
win::BOOL LayeredAlphaHook(win::HWND hwnd, win::COLORREF key, win::BYTE alpha, win::DWORD flags)
{
    const win::BOOL r = g_prevLayered ? g_prevLayered(hwnd, key, alpha, flags) : win::FALSE;
    // The shadow follows only an alpha that was really applied.
    if (r) FormAlphaChanged(hwnd, alpha);
    return r;
}

// Puts the hook in once for the whole process, however many skins are made. If the platform has no
// such procedure yet, g_alphaHook stays false and the next skin tries again.
void InstallLayeredAlphaHook()
{
    if (g_alphaHook || !vcl::SetLayeredWindowAttributesProc) return;
    g_prevLayered = std::exchange(vcl::SetLayeredWindowAttributesProc, &LayeredAlphaHook);
    g_alphaHook = true;
}

// Holds a flag true for one scope, exceptions included. It ends with false, not with the earlier
// value, so it must not be nested on the same flag.
struct TFlag {
    bool& flag;
    explicit TFlag(bool& f) : flag(f) { flag = true; }
    ~TFlag() { flag = false; }
};

// The control's size as its window has it (the class library takes a new size over only after
// the window's size message).
win::SIZE WindowSize(TWinControl* c)
{
    win::RECT r{};
    // The window's own rectangle comes first; the control's stored size serves only when there is
    // no window or the query fails.
    if (c->HandleAllocated() && win::GetWindowRect(c->Handle(), &r)) return {r.Width(), r.Height()};
    return {c->Width(), c->Height()};
}

// Picks the monitor nearest to the window, so a window lying off screen still gets one. On false
// the callers leave their values as they are.
bool NearestMonitor(win::HWND h, win::MONITORINFO& mi)
{
    win::HMONITOR m = win::MonitorFromWindow(h, win::MONITOR_DEFAULTTONEAREST);
    return m && win::GetMonitorInfoW(m, &mi);
}
} // namespace

// A form's alpha changed (through the class library, or a layer form's own): its shadow follows.
void FormAlphaChanged(win::HWND Wnd, uint8_t Alpha)
{
    if (TQvFormSkin* skin = SkinOfWindow(Wnd); skin && skin->FormShadowBg()) skin->FormShadowBg()->SetAlphaBlendValue(Alpha);
}

// Puts the saved procedure back only if the pointer still holds this hook; a procedure installed
// later by other code is not overwritten.
void StopFormSkinUnit()
{
    if (!g_alphaHook) return;
    if (vcl::SetLayeredWindowAttributesProc == &LayeredAlphaHook) vcl::SetLayeredWindowAttributesProc = g_prevLayered;
    g_prevLayered = nullptr;
    g_alphaHook = false;
}

// Finds the skin among the components that watch the given one, so a control counts as skinned
// once a skin has called FreeNotification on it. The typeid test matches the exact class, not
// classes derived from it.
TQvFormSkin* FindFormSkin(const rtl::TComponent* Component)
{
    if (!Component) return nullptr;
    for (rtl::TComponent* c : Component->FreeNotifies())
        if (c && typeid(*c) == typeid(TQvFormSkin)) return static_cast<TQvFormSkin*>(c);
    return nullptr;
}

// [SECTION] the draw-control list ---------------------------------------------------------------
TQvFormSkinDrawControlList::~TQvFormSkinDrawControlList()
{
    for (int i = 0; i < Count(); ++i) unbind(i);
}

// Takes the paint hook off the button before its entry goes, so that the button no longer calls
// into the skin. Entries whose name was never resolved hold no button and are skipped.
void TQvFormSkinDrawControlList::unbind(int Index)
{
    auto* c = dynamic_cast<rtl::TComponent*>(GetObject(Index));
    if (auto* b = dynamic_cast<IQvShadowButton*>(c)) {
        b->SetShadowPaintHook(nullptr);
        if (Owner) Owner->RemoveFreeNotification(c);
    }
}

void TQvFormSkinDrawControlList::Clear()
{
    for (int i = 0; i < Count(); ++i) unbind(i);
    rtl::TStringList::Clear();
}

void TQvFormSkinDrawControlList::Delete(int Index)
{
    // A bad index is left for the base class to deal with; it must not reach GetObject first.
    if (Index >= 0 && Index < Count()) unbind(Index);
    rtl::TStringList::Delete(Index);
}

// [SECTION] life ------------------------------------------------------------------------------
namespace {
// Publishes an event of the shadow window as if it were the skin's own. The value lives in the
// shadow window: without one, reading gives an empty event and writing is dropped.
template <class E>
void PublishShadowEvent(rtl::TClassBuilder<TQvFormSkin>& c, const char16_t* name, E vcl::TControl::*event)
{
    c.Property(
        name, [event](TQvFormSkin& s) { return s.FormShadowBg() ? s.FormShadowBg()->*event : E(); },
        [event](TQvFormSkin& s, const E& v) {
            if (s.FormShadowBg()) s.FormShadowBg()->*event = v;
        });
}
} // namespace

TQvFormSkin::TQvFormSkin(rtl::TComponent* AOwner) : rtl::TComponent(AOwner)
{
    if (!IsDesigning()) InstallLayeredAlphaHook();
    // Must come before FreeNotification below, which puts this skin on the owner's list; after
    // that the search would find the new skin itself.
    if (TQvFormSkin* other = FindFormSkin(AOwner))
        throw rtl::Exception(u"can not create 2rd TQvFormSkin, exists: " + other->Name());
    FDrawControlList = std::make_unique<TQvFormSkinDrawControlList>(this);
    FDrawControlList->OnChange = rtl::Bind<&TQvFormSkin::ResolveDrawControlList>(this);
    FFlashTimer = new TQvTimer(this);
    FFlashTimer->SetEnabled(false);
    FFlashTimer->SetInterval(50);
    FFlashTimer->SetOnTimer(rtl::Bind<&TQvFormSkin::FlashTimerTick>(this));
    FOwnerForm = dynamic_cast<vcl::TCustomForm*>(AOwner);
    FOwnerControl = dynamic_cast<TWinControl*>(AOwner);
    // Also makes the skin findable by FindFormSkin and lets Notification report the owner's end.
    if (AOwner) FreeNotification(AOwner);
    FBorderLines = std::make_unique<TBorderLines>(this);
    FBorderLines->OnChange = rtl::Bind<&TQvFormSkin::borderLinesChanged>(this);
    FEllipseSize = std::make_unique<TEllipseSize>(this);
    FEllipseSize->OnChange = rtl::Bind<&TQvFormSkin::ellipseChanged>(this);
    FShadowFrame = std::make_unique<TShadowFrame>(this);
    FShadowFrame->OnChange = rtl::Bind<&TQvFormSkin::shadowFrameChanged>(this);
    FPicOption = std::make_unique<TPicOption>(this);
    FPicOption->OnChange = rtl::Bind<&TQvFormSkin::picOptionChanged>(this);
    FPicShadow = std::make_unique<vcl::TPicture>();
    FPicShadow->OnChange = rtl::Bind<&TQvFormSkin::PicShadowChanged>(this);
    FPicShadowOption = std::make_unique<TQvFormSkinBkgOpt>();
    FPicShadowOption->SetOwner(this);
    FPicShadowOption->OnChange = rtl::Bind<&TQvFormSkin::PicShadowChanged>(this);
    FAllSkin = new TQvSkinClass(this, this);
    // Made last, because its code asks the skin for the frame, lines and picture options. The
    // change handlers bound above check for a null shadow window and do nothing with it until now.
    FFormShadowBg = new TQvFormShadowBg(this);
    // Starts from the form's present alpha; later changes arrive through FormAlphaChanged.
    if (FOwnerForm) FFormShadowBg->SetAlphaBlendValue(FOwnerForm->AlphaBlendValue());
    // On a form being designed the skin sets itself up at once. Otherwise Loaded or an explicit
    // InitSkin call does it.
    if (FOwnerControl && FOwnerControl->IsDesigning()) InitSkin();
}

// The order matters. The alive mark falls first, so a window procedure still running further up
// the stack sees that the skin is gone. Then the hooks come off, so no new message enters, and
// only after that are the parts freed. The control list needs the skin as a working component,
// because it removes its free notifications while it unbinds the buttons.
TQvFormSkin::~TQvFormSkin()
{
    *m_alive = false;
    HookOwner(false);
    AttachRootForm(false);
    delete FFormShadowBg; // clears FFormShadowBg
    delete std::exchange(FFlashTimer, nullptr);
    FPicShadow.reset();
    FPicShadowOption.reset();
    FDrawControlList.reset();
    BeforeDestruction();
    delete std::exchange(FAllSkin, nullptr);
}

void TQvFormSkin::DescribeClass(rtl::TClassBuilder<TQvFormSkin>& c)
{
    c.Property(u"DrawControlList", &TQvFormSkin::DrawControlList, [](TQvFormSkin& s, rtl::TStringList* v) { s.SetDrawControlList(v); });
    c.Property(u"MaxFullScreenMode", &TQvFormSkin::MaxFullScreenMode, &TQvFormSkin::SetMaxFullScreenMode).Default(false);
    c.Property(u"FixFlashBlack", &TQvFormSkin::FixFlashBlack, &TQvFormSkin::SetFixFlashBlack).Default(false);
    c.Property(u"FormColor", &TQvFormSkin::FormColor, &TQvFormSkin::SetFormColor).Stored(false);
    c.Property(u"PicShadow", &TQvFormSkin::PicShadow, &TQvFormSkin::SetPicShadow);
    c.Property(u"PicShadowOption", &TQvFormSkin::PicShadowOption, &TQvFormSkin::SetPicShadowOption);
    c.Property(u"HitTest", &TQvFormSkin::HitTest, &TQvFormSkin::SetHitTest).Default(false);
    c.Property(u"EllipseSize", &TQvFormSkin::EllipseSize);
    c.Property(u"BorderLines", &TQvFormSkin::BorderLines);
    c.Property(u"ShadowFrame", &TQvFormSkin::ShadowFrame);
    c.Property(u"AllSkin", &TQvFormSkin::AllSkin, &TQvFormSkin::SetAllSkin);
    c.Event(u"OnShadowPaintEnd", &TQvFormSkin::OnShadowPaintEnd);
    // the shadow window's own mouse events (empty without a shadow window)
    PublishShadowEvent(c, u"OnMouseDown", &vcl::TControl::OnMouseDown);
    PublishShadowEvent(c, u"OnMouseEnter", &vcl::TControl::OnMouseEnter);
    PublishShadowEvent(c, u"OnMouseLeave", &vcl::TControl::OnMouseLeave);
    PublishShadowEvent(c, u"OnMouseMove", &vcl::TControl::OnMouseMove);
    PublishShadowEvent(c, u"OnMouseUp", &vcl::TControl::OnMouseUp);
}

void TQvFormSkin::SetAllSkin(TQvSkinClass* Value)
{
    if (Value && FAllSkin && !FAllSkin->Equals(Value)) FAllSkin->Assign(Value);
}

// The set-up for a skin made in code; it works once, and after Loaded it does nothing.
void TQvFormSkin::InitSkin()
{
    if (FInitSkinCalled) return;
    FInitSkinCalled = true;
    HookOwner(true);
    SetupOwner();
}

void TQvFormSkin::Loaded()
{
    if (FAllSkin) FAllSkin->LoadSkinValueReported(true);
    // The base call ends the loading state. SetupOwner returns while IsLoading holds, so it has to
    // come after this.
    rtl::TComponent::Loaded();
    FInitSkinCalled = true; // a later InitSkin must not set the form up a second time
    HookOwner(true);
    SetupOwner();
}

void TQvFormSkin::SetOwnerForm(TWinControl* Value)
{
    if (Value == FOwnerControl) return;
    if (TQvFormSkin* other = FindFormSkin(Value); other && other != this)
        throw rtl::Exception(u"can not create 2rd TQvFormSkin, exists: " + other->Name());
    // HookOwner works on FOwnerControl, so the old control is unhooked before the field changes. A
    // null Value just leaves the skin without a control, as both later calls then return.
    HookOwner(false);
    FOwnerForm = dynamic_cast<vcl::TCustomForm*>(Value);
    FOwnerControl = Value;
    HookOwner(true);
    SetupOwner();
}

void TQvFormSkin::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation)
{
    rtl::TComponent::Notification(AComponent, Operation);
    if (Operation != rtl::opRemove || !AComponent) return;
    if (FDrawControlList)
        for (int i = 0; i < FDrawControlList->Count(); ++i)
            if (FDrawControlList->GetObject(i) == AComponent) FDrawControlList->PutObject(i, nullptr);
    if (AComponent == FOwnerControl) {
        // The window procedure and OnShow are put back while the pointers still lead to the
        // control; the fields are cleared afterwards.
        HookOwner(false);
        FOwnerControl = nullptr;
        FOwnerForm = nullptr;
        AttachRootForm(false);
    } else if (AComponent == FRootForm || AComponent == RootFormHook) {
        AttachRootForm(false);
    }
}

// Tells whether OnShow currently holds this skin's flash handler, so that it is neither saved as
// the form's own handler nor replaced when someone else has set another.
bool TQvFormSkin::isFlashHandler(const rtl::TNotifyEvent& e) const { return e == rtl::Bind<&TQvFormSkin::FlashFormShow>(const_cast<TQvFormSkin*>(this)); }

void TQvFormSkin::HookOwner(bool Hook)
{
    if (!FOwnerControl) return;
    if (Hook) {
        FreeNotification(FOwnerControl);
        // A second hook must not save FormWndProc as the old procedure, or messages would call
        // themselves without end. A filled FOldWndProc means the hook is in place.
        if (!FOldWndProc) {
            FOldWndProc = FOwnerControl->WindowProc;
            FOwnerControl->WindowProc = rtl::Bind<&TQvFormSkin::FormWndProc>(this);
        }
        return;
    }
    RemoveFreeNotification(FOwnerControl);
    if (FOldWndProc) FOwnerControl->WindowProc = FOldWndProc;
    FOldWndProc = nullptr;
    if (FOwnerForm && isFlashHandler(FOwnerForm->OnShow)) FOwnerForm->OnShow = FOwnerOnShow;
}

// Brings the control into line with the skin: buttons, flash handler, region and shadow. It may
// run again, for instance after SetOwnerForm, so each step allows for being done already.
void TQvFormSkin::SetupOwner()
{
    if (IsLoading() || IsDestroying() || !FOwnerControl) return;
    ResolveDrawControlList();
    if (FOwnerForm && FFixFlashBlack) {
        if (IsDesigning()) {
            FOwnerForm->SetAlphaBlend(true);
        } else {
            if (!FFlashTimer->Enabled()) FOwnerFormAlphaBak = FOwnerForm->AlphaBlendValue();
            // a second set-up must not take the flash handler for the form's own (it would call itself)
            if (!isFlashHandler(FOwnerForm->OnShow)) FOwnerOnShow = FOwnerForm->OnShow;
            FOwnerForm->OnShow = rtl::Bind<&TQvFormSkin::FlashFormShow>(this);
        }
    }
    // Without an ellipse the window's region is not touched, so one set by other code survives the
    // set-up.
    if (FEllipseSize->Check()) UpdateFormRegion();
    Follow(false, false, false);
}

// The one way from the skin to the shadow's placement; a missing shadow window is ignored. The
// first three flags keep size, order or position as they are.
void TQvFormSkin::Follow(bool NoSize, bool NoOrder, bool NoMove, bool ForceShow, bool ForceHide, win::HWND* ForceZOrder)
{
    if (FFormShadowBg) FFormShadowBg->SetWindowPos(NoSize, NoOrder, NoMove, ForceShow, ForceHide, ForceZOrder);
}

void TQvFormSkin::Refresh()
{
    // Redraws the image without moving the window. A disabled frame has nothing to show, and while
    // loading the options are incomplete.
    if (FShadowFrame->Enabled() && !IsLoading() && FFormShadowBg) FFormShadowBg->UpdateShadow();
}

win::HDC TQvFormSkin::ShadowPaintDC() const { return FCanvasDC; }

vcl::TColor TQvFormSkin::FormColor() const { return FOwnerControl ? FOwnerControl->Color() : vcl::clWindow; }

void TQvFormSkin::SetFormColor(vcl::TColor Value)
{
    if (!FOwnerControl) return;
    FOwnerControl->SetColor(Value);
    if (FFormShadowBg) FFormShadowBg->UpdateShadow();
}

void TQvFormSkin::SetHitTest(bool Value)
{
    if (Value == FHitTest) return;
    FHitTest = Value;
    // Without a window nothing is lost: CreateParams reads HitTest when the window is made.
    if (FFormShadowBg && FFormShadowBg->HandleAllocated()) FFormShadowBg->applyTransparentStyle(FFormShadowBg->Handle());
}

void TQvFormSkin::SetDrawControlList(rtl::TStrings* Value)
{
    if (!Value) FDrawControlList->Clear();
    else FDrawControlList->Assign(*Value);
}

// [SECTION] flash fix ---------------------------------------------------------------------------
void TQvFormSkin::startFlash()
{
    if (!FOwnerForm) return;
    // while a flash runs the form's alpha is 0: remembering it would keep the form invisible
    if (!FFlashTimer->Enabled()) FOwnerFormAlphaBak = FOwnerForm->AlphaBlendValue();
    FOwnerForm->SetAlphaBlendValue(0);
    FFlashTimer->SetEnabled(true);
}

void TQvFormSkin::FlashFormShow(rtl::TObject* Sender)
{
    startFlash();
    if (!FOwnerForm) return;
    // The form's own handler goes back before it is called, so the flash runs for this one
    // showing, and a handler that changes OnShow keeps its change.
    FOwnerForm->OnShow = FOwnerOnShow;
    if (FOwnerOnShow) FOwnerOnShow(Sender);
}

void TQvFormSkin::FlashTimerTick(rtl::TObject*)
{
    FFlashTimer->SetEnabled(false);
    if (FOwnerForm) FOwnerForm->SetAlphaBlendValue(FOwnerFormAlphaBak);
}

void TQvFormSkin::RunFixFlashBlack()
{
    // A running flash is not started again, which would put off its end.
    if (FFlashTimer->Enabled() || !FOwnerForm) return;
    startFlash();
}

void TQvFormSkin::CancelFixFlashBlack()
{
    // Works only while the handler still waits for the form to be shown. Once it has run, the
    // timer tick ends the flash.
    if (!FOwnerForm || !isFlashHandler(FOwnerForm->OnShow)) return;
    FOwnerForm->SetAlphaBlendValue(FOwnerFormAlphaBak);
    FFlashTimer->SetEnabled(false);
    FOwnerForm->OnShow = FOwnerOnShow;
}

// [SECTION] region, size and maximising ----------------------------------------------------------
void TQvFormSkin::UpdateFormRegion()
{
    if (IsDesigning() || !FOwnerControl || !FOwnerControl->HandleAllocated()) return;
    const win::HWND h = FOwnerControl->Handle();
    if (!FEllipseSize->Check()) {
        win::SetWindowRgn(h, nullptr, win::TRUE);
        return;
    }
    // The maximised state may come from the form, from the window when the control is no form, or
    // from a state announced through CustomFormWindowState.
    const bool maximised = (FOwnerForm && FOwnerForm->WindowState() == vcl::wsMaximized) || (!FOwnerForm && win::IsZoomed(h)) ||
                           FCustomFormState == vcl::wsMaximized;
    const bool normal = !maximised && FCustomFormState != vcl::wsMaximized &&
                        ((FOwnerForm && FOwnerForm->WindowState() == vcl::wsNormal) || (!FOwnerForm && !win::IsZoomed(h) && !win::IsIconic(h)));
    if (maximised) {
        win::SetWindowRgn(h, nullptr, win::TRUE);
        return;
    }
    if (!normal) return; // minimised: the region stays
    const win::SIZE size = WindowSize(FOwnerControl);
    const int W = size.cx, H = size.cy;
    const int w = FEllipseSize->Width(), hh = FEllipseSize->Height();
    win::HRGN rgn = nullptr;
    if (FEllipseSize->Ellipse()) {
        rgn = win::CreateRoundRectRgn(0, 0, W + 1, H + 1, w, hh);
    } else {
        // Slanted corners make an eight-point polygon. For a 200x100 window with w = 10 and hh = 8
        // the points are (10,0), (190,0), (200,8), (200,91), (189,100), (10,100), (0,91) and
        // (0,8).
        const win::POINT pts[8] = {{w, 0}, {W - w, 0}, {W, hh}, {W, H - hh - 1}, {W - w - 1, H}, {w, H}, {0, H - hh - 1}, {0, hh}};
        rgn = win::CreatePolygonRgn(pts, 8, win::WINDING);
    }
    win::SetWindowRgn(h, rgn, win::TRUE); // the window owns it now (none when it could not be made)
}

// For forms that maximise or minimise by their own means, where the class library's WindowState
// does not change. The shadow of a form shows only while both states are normal.
void TQvFormSkin::CustomFormWindowState(vcl::TWindowState CustomState)
{
    if (CustomState == FCustomFormState) return;
    FCustomFormState = CustomState;
    if (FEllipseSize->Check()) UpdateFormRegion();
    Follow(false, false, false);
}

void TQvFormSkin::SizeChanged()
{
    // A hidden control returns before the last size is stored, so the same size is still taken as
    // new once the control is visible.
    if (!FOwnerControl || !FOwnerControl->Visible()) return;
    const win::SIZE size = WindowSize(FOwnerControl);
    // A size message that brings no new size is dropped here, which saves a new region and a new
    // placement.
    if (size.cx == FormLastWidth && size.cy == FormLastHeight) return;
    FormLastWidth = size.cx;
    FormLastHeight = size.cy;
    if (FEllipseSize->Check()) UpdateFormRegion();
    Follow(false, false, false);
}

// Makes a maximised window cover the work area, or the whole monitor in full-screen mode.
void TQvFormSkin::AdjustMinMaxInfo(win::MINMAXINFO& Info)
{
    if (!FOwnerControl || !FOwnerControl->HandleAllocated()) return;
    win::MONITORINFO mi;
    if (!NearestMonitor(FOwnerControl->Handle(), mi)) return;
    const win::RECT area = FMaxFullScreenMode ? mi.rcMonitor : mi.rcWork;
    if (mi.dwFlags & win::MONITORINFOF_PRIMARY) Info.ptMaxPosition = {area.left, area.top};
    else Info.ptMaxPosition = {area.left - mi.rcMonitor.left, area.top - mi.rcMonitor.top};
    Info.ptMaxSize = {area.Width(), area.Height()};
}

// Cuts the size of a maximised window on a monitor other than the primary one. It only ever
// shrinks: a width of 1936 on a 1920 wide area becomes 1920, and a smaller one stays.
void TQvFormSkin::ClampZoomedSize(win::WINDOWPOS& Pos)
{
    if (!FOwnerControl || !FOwnerControl->HandleAllocated() || !win::IsZoomed(FOwnerControl->Handle())) return;
    win::MONITORINFO mi;
    if (!NearestMonitor(FOwnerControl->Handle(), mi) || (mi.dwFlags & win::MONITORINFOF_PRIMARY)) return;
    // the area the window was maximised into: the whole monitor in full-screen mode
    const win::RECT area = FMaxFullScreenMode ? mi.rcMonitor : mi.rcWork;
    Pos.cx = std::min(Pos.cx, int(area.Width()));
    Pos.cy = std::min(Pos.cy, int(area.Height()));
}

void TQvFormSkin::SetMaxFullScreenMode(bool Value)
{
    if (Value == FMaxFullScreenMode) return;
    FMaxFullScreenMode = Value;
    if (IsLoading() || IsDesigning() || !FOwnerControl || !FOwnerControl->HandleAllocated()) return;
    const win::HWND h = FOwnerControl->Handle();
    win::MONITORINFO mi;
    // If the window is not maximised, storing the flag is enough; AdjustMinMaxInfo reads it at the
    // next maximising. A window already maximised is moved to the new area at once.
    if (!win::IsZoomed(h) || !NearestMonitor(h, mi)) return;
    const win::RECT r = Value ? mi.rcMonitor : mi.rcWork;
    win::MoveWindow(h, r.left, r.top, r.Width(), r.Height(), win::TRUE);
}

// [SECTION] listed buttons and the shadow picture ----------------------------------------------
void TQvFormSkin::ResolveDrawControlList(rtl::TObject*)
{
    if (IsLoading() || ComponentState().Contains(rtl::csReading) || IsDestroying() || IsDesigning() || !FOwnerControl) return;
    const rtl::TNotifyEvent keep = FDrawControlList->OnChange;
    // PutObject below counts as a change of the list and would call this method again from inside
    // its own loop, so the event is off until the loop ends.
    FDrawControlList->OnChange = nullptr;
    for (int i = 0; i < FDrawControlList->Count(); ++i) {
        rtl::TComponent* c = FOwnerControl->FindComponent(FDrawControlList->Get(i));
        auto* button = dynamic_cast<IQvShadowButton*>(c);
        if (!button) continue;
        button->SetShadowPaintHook(rtl::Bind<&TQvFormSkin::ButtonPaintNotify>(this));
        FreeNotification(c);
        FDrawControlList->PutObject(i, c);
    }
    FDrawControlList->OnChange = keep;
}

// Runs inside UpdateShadow, with the canvas set and clipped to the image. Buttons come first, so
// what OnShadowPaintEnd draws lies on top of them.
void TQvFormSkin::PaintListedButtons()
{
    if (FCanvasDC && FFormShadowBg) {
        for (int i = 0; i < FDrawControlList->Count(); ++i) {
            rtl::TObject* o = FDrawControlList->GetObject(i);
            auto* button = dynamic_cast<IQvShadowButton*>(o);
            auto* control = dynamic_cast<vcl::TControl*>(o);
            if (!button || !control) continue;
            win::POINT p{control->Left(), control->Top()};
            if (control->Parent()) p = control->Parent()->ClientToScreen(p);
            // Screen position minus the shadow window's corner gives the place in the image: a
            // button at (350,210) with the shadow at (290,190) is drawn at (60,20).
            button->DrawButtonTo(FCanvasDC, p.x - FFormShadowBg->Left(), p.y - FFormShadowBg->Top());
        }
    }
    // While the handler runs, a button that paints itself is not sent back to the shadow:
    // ButtonPaintNotify returns false at once.
    const TFlag jump(JumpHookBtnPaint);
    if (OnShadowPaintEnd) OnShadowPaintEnd(this);
}

// Called when a listed button wants to paint. If the shadow is visible, the whole shadow image is
// redrawn with the button in it; false means the button was not taken over.
bool TQvFormSkin::ButtonPaintNotify(vcl::TControl* Button, win::HDC DC)
{
    if (JumpHookBtnPaint || !dynamic_cast<IQvShadowButton*>(Button)) return false;
    if (!FFormShadowBg || !FFormShadowBg->Visible()) return false;
    // Refresh leads to DrawButtonTo, which may arrive here again with the shadow's own DC;
    // answering false ends that circle.
    if (FCanvas && DC == FCanvasDC) return false; // the shadow's own redraw paints it
    Refresh();
    return true; // seen on the shadow only
}

void TQvFormSkin::PicShadowChanged(rtl::TObject*)
{
    // Options not yet filled in get borders of a third of the picture: 90x60 gives 30, 20, 30, 20.
    // The null test is needed because the picture's event is bound before the options exist and
    // the picture is freed before them.
    if (FPicShadowOption && FPicShadowOption->ChangeEmpty()) {
        const int w = FPicShadow->Width() / 3, h = FPicShadow->Height() / 3;
        FPicShadowOption->SetValue(w, h, w, h);
    }
    Refresh();
}

void TQvFormSkin::ellipseChanged(rtl::TObject*)
{
    UpdateFormRegion();
    Refresh();
}

// [SECTION] the root window --------------------------------------------------------------------
void TQvFormSkin::AttachRootForm(bool Attach)
{
    if (!Attach) {
        // Each pointer is tested by itself, so detaching twice, or after one of the two has gone,
        // does no harm.
        if (RootFormHook) {
            RootFormHook->RemoveHook(rtl::Bind<&TQvFormSkin::RootFormWndProc>(this));
            RemoveFreeNotification(RootFormHook);
        }
        if (FRootForm) RemoveFreeNotification(FRootForm);
        RootFormHook = nullptr;
        FRootForm = nullptr;
        return;
    }
    // A control without a parent is its own root, and FormWndProc sees its messages already.
    if (!FOwnerControl || !FOwnerControl->Parent()) return;
    TWinControl* root = TopParent(FOwnerControl);
    if (root == FRootForm && RootFormHook) return;
    // The control has moved to another root, so the hook on the former one comes off first.
    if (FRootForm) AttachRootForm(false);
    TQvFormWndList* list = TQvFormWndList::FindOrCreate(root);
    list->AddHook(rtl::Bind<&TQvFormSkin::RootFormWndProc>(this), this);
    RootFormHook = list;
    FRootForm = root;
    // Both are watched, because the list and the root may go separately; Notification detaches in
    // either case.
    FreeNotification(list);
    FreeNotification(root);
}

// [SECTION] the message tables -------------------------------------------------------------------
void TQvFormSkin::FormWndProc(TMessage& Message)
{
    using namespace win;
    TWinControl* owner = FOwnerControl;
    TQvFormShadowBg* shadow = FFormShadowBg;
    auto isMainOnTaskbar = [&] {
        return vcl::Application && vcl::Application->MainForm() == owner && vcl::Application->MainFormOnTaskBar();
    };
    // [before]
    switch (Message.Msg) {
    case WM_SETTINGCHANGE:
        if (Message.WParam == SPI_SETWORKAREA && shadow && shadow->Visible()) Follow(false, false, false);
        break;
    case WM_GETMINMAXINFO:
        if (FShadowFrame->Enabled() && Message.LParam) AdjustMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(Message.LParam));
        break;
    case WM_WINDOWPOSCHANGING:
        // Looks only at size changes that carry SWP_STATECHANGED, so ordinary resizing is not
        // limited. It is done before the old procedure, while the values can still be changed.
        if (auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam); wp && !(wp->flags & SWP_NOSIZE) && (wp->flags & SWP_STATECHANGED))
            ClampZoomedSize(*wp);
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off: 0xF122
        // becomes 0xF120, which is SC_RESTORE. The iconic state has to be read now, because the
        // restore ends it.
        if ((Message.WParam & 0xFFF0) == SC_RESTORE && owner && isMainOnTaskbar()) {
            FWasMinimized = owner->HandleAllocated() && IsIconic(owner->Handle());
            FWasMinimized2 = false;
        }
        break;
    case CM_SHOWINGCHANGED:
        if (owner && owner->Showing() && FEllipseSize->Check()) UpdateFormRegion();
        else if (owner && !owner->Showing() && shadow && shadow->Visible()) Follow(true, true, true);
        break;
    default: break;
    }
    // A local share of the mark, since the member itself dies with the skin if the message frees
    // the form.
    const std::shared_ptr<bool> alive = m_alive;
    if (FOldWndProc) {
        // Called through a copy, because handling the message may unhook the control and clear
        // FOldWndProc in the middle of the call.
        const vcl::TControl::TWndMethod old = FOldWndProc;
        old(Message);
    }
    if (!*alive) return; // the message freed the form and its skin
    // Read again, as the old procedure may have changed the control or removed the shadow window.
    owner = FOwnerControl;
    shadow = FFormShadowBg;
    if (!owner) return;
    // [after]
    switch (Message.Msg) {
    case WM_CREATE:
        if (FEllipseSize->Check()) UpdateFormRegion();
        break;
    case WM_DESTROY:
        // The shadow window's owner window is going away, so its handle is destroyed as well; the
        // shadow object stays and can get a new one.
        if (shadow) {
            shadow->SetVisible(false);
            shadow->DestroyHandle();
        }
        AttachRootForm(false);
        break;
    case WM_SIZE: SizeChanged(); break;
    case WM_SETREDRAW:
        // Painting is switched on again, so a shadow that was held back meanwhile gets another
        // chance to appear.
        if (Message.WParam == 1 && shadow && !shadow->Visible() && owner->Visible()) Follow(true, true, true);
        break;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        FWasMinimized2 = false;
        // A control that paints is on the screen, which makes this a safety net for a shadow not
        // yet shown. If the form is still marked as showing, the usual test refuses, so the mark
        // is removed and the shadow forced.
        if (shadow && !shadow->Visible()) Follow(false, false, false);
        if (shadow && !shadow->Visible() && FOwnerForm && FOwnerForm->FormState().Contains(vcl::fsShowing)) {
            FOwnerForm->ExcludeFormState(vcl::fsShowing);
            Follow(false, false, false, true);
        }
        break;
    case WM_ACTIVATEAPP:
        if (Message.WParam == 0 && shadow && owner->HandleAllocated()) {
            const bool visible = IsWindowVisible(owner->Handle());
            if (visible || shadow->Visible()) {
                // Passing the control's own handle asks for a restack: the shadow goes directly
                // above the control and the control directly behind it.
                HWND oh = owner->Handle();
                Follow(true, false, true, false, false, &oh);
            }
            if (vcl::Application && vcl::Application->MainFormOnTaskBar() && shadow->HandleAllocated() &&
                (GetWindowLong(shadow->Handle(), GWL_EXSTYLE) & LONG(WS_EX_TOPMOST)))
                shadow->JumpNextZOrder();
        }
        break;
    case WM_WINDOWPOSCHANGED:
        if (auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam);
            wp && shadow && shadow->HandleAllocated() && !(wp->flags & SWP_NOZORDER) && wp->hwndInsertAfter != shadow->Handle()) {
            HWND after = wp->hwndInsertAfter;
            // The shadow is inserted after the same window as the control was, so it lands between
            // that window and the control.
            Follow((wp->flags & SWP_NOSIZE) != 0, false, (wp->flags & SWP_NOMOVE) != 0, false, false, &after);
        }
        AfterCommon(Message);
        break;
    case WM_SYSCOMMAND:
        // Comes before Follow, so the restore mark has already passed from FWasMinimized to
        // FWasMinimized2 when the placement asks about it.
        AfterCommon(Message);
        if ((Message.WParam & 0xFFF0) == SC_RESTORE) Follow(true, false, true);
        break;
    case CM_SHOWINGCHANGED:
        if (shadow && owner->HandleAllocated() && IsWindowVisible(owner->Handle())) {
            FWasMinimized2 = false;
            HWND oh = owner->Handle();
            Follow(false, false, false, false, false, &oh);
        }
        break;
    // In the VCL a control also gets this message when it is put on a new parent, so the root is
    // looked up again here.
    case CM_PARENTBIDIMODECHANGED: AttachRootForm(true); break;
    default: AfterCommon(Message); break;
    }
}

// The rows that the form's table and the root window's table handle alike after the window's own
// procedure.
void TQvFormSkin::AfterCommon(TMessage& Message)
{
    using namespace win;
    TQvFormShadowBg* shadow = FFormShadowBg;
    switch (Message.Msg) {
    case WM_MOVE:
    case WM_DISPLAYCHANGE:
        // A move changes the position alone, so size and order are kept.
        if (shadow) Follow(true, true, false);
        break;
    case WM_ACTIVATE:
        // A non-zero high word means that the window is activated while minimised, when no shadow
        // is wanted.
        if (shadow && HIWORD(Message.WParam) == 0 && (LOWORD(Message.WParam) == WA_ACTIVE || LOWORD(Message.WParam) == WA_CLICKACTIVE))
            Follow(true, false, true);
        break;
    case WM_QUERYENDSESSION: Message.Result = 1; break; // a skinned window never blocks the session's end
    case WM_SHOWWINDOW:
        // The window is about to be hidden but may still count as visible, so the shadow is hidden
        // by force.
        if (Message.WParam == 0 && shadow) Follow(false, false, false, false, true);
        break;
    case WM_WINDOWPOSCHANGED:
        if (auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam); wp && shadow) {
            if (wp->flags & SWP_SHOWWINDOW) {
                Follow(false, (wp->flags & SWP_NOZORDER) != 0, false);
                // Leaves a mark for the first paint after the window was shown. RootFormWndProc
                // uses it to show a shadow that is still missing then.
                FWasMinimized2 = true;
            } else if (wp->flags & SWP_HIDEWINDOW) {
                Follow(true, (wp->flags & SWP_NOZORDER) != 0, true);
            }
        }
        break;
    case WM_SYSCOMMAND:
        if (FWasMinimized) {
            FWasMinimized = false;
            FWasMinimized2 = true;
        }
        break;
    case CM_ACTIVATE:
        if (shadow) Follow(true, false, false);
        break;
    default: break;
    }
}

// The same work for a control inside another window, driven by the messages of the root. The
// root's other hooks and its own procedure run in CallNextHook, between the two switches.
void TQvFormSkin::RootFormWndProc(TMessage& Message)
{
    using namespace win;
    TQvFormWndList* list = RootFormHook;
    if (!list) return;
    TWinControl* root = FRootForm;
    TWinControl* owner = FOwnerControl;
    TQvFormShadowBg* shadow = FFormShadowBg;
    switch (Message.Msg) {
    case WM_SYSCOMMAND:
        if ((Message.WParam & 0xFFF0) == SC_RESTORE && vcl::Application && vcl::Application->MainForm() == root &&
            vcl::Application->MainFormOnTaskBar()) {
            FWasMinimized = root->HandleAllocated() && IsIconic(root->Handle());
            FWasMinimized2 = false;
        }
        break;
    case CM_SHOWINGCHANGED:
        if (owner && owner->Showing() && FEllipseSize->Check()) UpdateFormRegion();
        else if (root && !root->Showing() && shadow && shadow->Visible()) Follow(true, true, true);
        break;
    default: break;
    }
    const std::shared_ptr<bool> alive = m_alive;
    list->CallNextHook(Message);
    // The message may have freed the skin or detached it from the root; in both cases the second
    // half has nothing left to work on.
    if (!*alive || !FRootForm) return;
    root = FRootForm;
    shadow = FFormShadowBg;
    switch (Message.Msg) {
    case WM_DESTROY:
        // Only the shadow's window goes. The hook stays on the root, so a root that merely makes
        // its window anew is still followed.
        if (shadow) {
            shadow->SetVisible(false);
            shadow->DestroyHandle();
        }
        break;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        // Unlike in FormWndProc, a paint of the root counts only right after showing or restoring,
        // so the root's other paints do not start a placement.
        if (FWasMinimized2) {
            FWasMinimized2 = false;
            if (shadow && !shadow->Visible()) Follow(false, false, false);
        }
        break;
    case WM_ACTIVATEAPP:
        // No window is passed to stack behind, because the placement would drop it for a control
        // that is not the root.
        if (Message.WParam == 0 && shadow && root->HandleAllocated() && (IsWindowVisible(root->Handle()) || shadow->Visible()))
            Follow(true, false, true);
        break;
    case CM_SHOWINGCHANGED:
        if (shadow && root->HandleAllocated() && IsWindowVisible(root->Handle())) {
            FWasMinimized2 = false;
            Follow(false, false, false);
        }
        break;
    default: AfterCommon(Message); break;
    }
}

} // namespace qv
