#pragma once
// Skinned hints. TQvSkinHint describes how a hint looks and behaves (fonts, the background
// picture with its nine-slice and shadow options, arrow pictures, sizes, margins, pauses, alpha
// and fades, events that change a hint's size, text and position). Controls are bound to it
// through a small sub-component named "QvUseSkinHint" (TUseSkinHint); the application's hint
// machinery then shows TQvSkinHintWindow for them: a borderless, layered, non-activating popup
// with an HTML label (or a control put on it), a skinned background and shadow through a form
// skin, an arrow at its anchor, a fade in and out, and no hiding while the mouse is over it.
// A hint component can also show a hint by itself for a rectangle or a control.
//
// The fade-out runs on the window's fade thread (TQvHintShowHideThread), which only times the
// steps: every alpha change and the final hide run on the main thread. Everything else is main
// thread only.

#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/hints/HintPlacement.h"
#include "CommonLib/QvControl/minihtml/QvHtmLabel.h"
#include "CommonLib/QvControl/nineslice/DesignRect.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/controls/CustomHint.h"
#include "platform/vcl/forms/Forms.h"

#include <atomic>
#include <vector>

namespace qv {

class TQvSkinHint;
class TQvSkinHintWindow;
RTL_ENUM(TQvHintPosition, HP_Auto, HP_Center)

// The hint unit's default hint width, the widest a hint is without a skin hint.
int DefaultHintMaxWidth();

// One step sequence of a fade: from an alpha toward a target in (target div times, at least 1)
// steps, one step when at least `interval` milliseconds passed since the last (the first at once).
struct THintFade {
    int Alpha = 0, Target = 255, Step = 25;
    uint32_t Interval = 30;
    uint64_t Last = 0;
    bool Started = false;
    void Begin(int From, int To, int Times, uint32_t IntervalMs);
    // The next alpha when one is due at Now; -1 when it is not time yet or the fade is done.
    int NextIn(uint64_t Now);
    int NextOut(uint64_t Now);
    bool DoneIn() const { return Alpha >= Target; }
    bool DoneOut() const { return Alpha <= 0; }
};

// [SECTION] options -------------------------------------------------------------------------------
class TQvSkinHintBkgOption : public TDesignRect {
    RTL_CLASS(TQvSkinHintBkgOption, TDesignRect)
public:
    static void DescribeClass(rtl::TClassBuilder<TQvSkinHintBkgOption>& c);
    void Assign(rtl::TPersistent* Source) override;
    int TipLeftOffX = 0, TipRightOffX = 0, TipUpOffY = 0, TipDownOffY = 0;
    int ShadowFrameLeft = -1, ShadowFrameTop = -1, ShadowFrameRight = -1, ShadowFrameBottom = -1; // -1: keep
    bool EllipseMode = true;
    int EllipseWidth = 0, EllipseHeight = 0;
    bool ShadowFrameFixDPI = false;
};

class TQvSkinHintArrowOption : public rtl::TPersistent {
    RTL_CLASS(TQvSkinHintArrowOption, rtl::TPersistent)
public:
    static void DescribeClass(rtl::TClassBuilder<TQvSkinHintArrowOption>& c);
    void Assign(rtl::TPersistent* Source) override;
    bool ShowArrow = true, ArrowAutoUp = false, ArrowAutoDown = false, InnerShow = false, ArrowHorzMode = false;
    int ArrowOffsetUpY = 0, ArrowOffsetDownY = 0, ArrowOffsetLeftX = 0, ArrowOffsetRightX = 0;
    int ArrowWidth = 0, ArrowHeight = 0; // written by the placement
};

// [SECTION] the component --------------------------------------------------------------------------
using TBeforeCalcHintEvent = rtl::Event<void(rtl::TObject* Sender, vcl::TControl* Control, vcl::THintWindow* HintWindow,
                                             int& MaxWidth, int& MaxHeight, String& HintStr)>;
using TCalcPosHintEvent = rtl::Event<void(rtl::TObject* Sender, vcl::TControl* Control, int& PosType, int& ControlX, int& ControlY,
                                          int& ControlWidth, int& ControlHeight, String& HintStr)>;
using TBeforeActiveHintEvent = rtl::Event<void(TQvSkinHint* Sender, vcl::TControl* Control, TQvSkinHintWindow* HintWindow,
                                               bool WasHint, int& Pause, int& HidePause)>;

class TQvSkinHint : public vcl::TCustomHint {
    RTL_CLASS(TQvSkinHint, vcl::TCustomHint)
public:
    explicit TQvSkinHint(rtl::TComponent* AOwner);
    ~TQvSkinHint() override;
    static void DescribeClass(rtl::TClassBuilder<TQvSkinHint>& c);
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    // --- Settings (published).
    bool Active = true;
    bool AlphaBlend = true;
    int AlphaBlendValue = 255;
    bool AlphaBlendAnimation = true;
    int AlphaBlendAnimationInterval = 30;
    int AlphaBlendAnimationTimes = 10;
    vcl::TPicture* BackgroundImage() const { return FBackgroundImage.get(); }
    vcl::TPicture* ArrowImageUp() const { return FArrow[0].get(); }
    vcl::TPicture* ArrowImageDown() const { return FArrow[1].get(); }
    vcl::TPicture* ArrowImageLeft() const { return FArrow[2].get(); }
    vcl::TPicture* ArrowImageRight() const { return FArrow[3].get(); }
    TQvSkinHintBkgOption* BackgroundOption() const { return FBackgroundOption.get(); }
    TQvSkinHintArrowOption* ArrowOption() const { return FArrowOption.get(); }
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int Value);   // ignored when wider than the screen or narrower than the margins
    int MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int Value);
    int TextX() const { return FTextX; }
    void SetTextX(int Value);      // taken only when MaxWidth >= 2 x value
    int TextY() const { return FTextY; }
    void SetTextY(int Value);
    vcl::TAlignment TextAlign = vcl::taLeftJustify;
    int HintPause = 500;
    int HintHidePause = 2500;
    TQvFont* Font() const { return FFont; }
    TQvFont* FontLink() const { return FFontLink; }
    vcl::TColor HintColor = vcl::clWhite;
    TQvHintPosition HintPosition = HP_Center;
    vcl::TCursor LinkCursor = vcl::crHandPoint;
    rtl::TNotifyEvent OnLinkClick;
    vcl::TControl* TextControl() const { return FTextControl; }
    void SetTextControl(vcl::TControl* Value);
    vcl::TShowHintEvent OnActiveHint;
    TBeforeCalcHintEvent OnBeforeCalcHint;
    TCalcPosHintEvent OnCalcPosHint;
    TBeforeActiveHintEvent OnBeforeActive;
    // The skin binding: a skin section (its class) sets the settings above, loaded with the form.
    TQvSkinClass* AllSkin() const { return FAllSkin.get(); }
    void SetAllSkin(TQvSkinClass* Value);

    // --- Showing on demand through the component's own window.
    TQvSkinHintWindow* CustomHintWnd() const { return FCustomHintWnd; }
    void ShowHint(const RECT& ControlScreenRct, const String& Hint, void* CustomPtr = nullptr, int HidePause = -1,
                  vcl::TControl* TextControl = nullptr);
    void ShowHint(vcl::TControl* Control, const String& Hint, void* CustomPtr = nullptr, int HidePause = -1,
                  vcl::TControl* TextControl = nullptr);
    void ShowHint(vcl::TControl* Control, vcl::TControl* TextControl, void* CustomPtr = nullptr, int HidePause = -1);
    // The application's hint and the component's own window hide.
    void HideHint() override;
    void CancelHint();
    // A control still bound through its CustomHint is bound the skinned way when the class
    // library's window of this component is about to paint, and shows the skinned hint instead;
    // that window stays 0 x 0.
    void PaintHint(vcl::TCustomControl* HintWindow) override;
    void SetHintSize(vcl::TCustomControl* HintWindow) override;

    // --- Asked by the hint window.
    virtual void DoBeforeCalcHint(vcl::TControl* Control, vcl::THintWindow* HintWindow, int& MaxWidth, int& MaxHeight, String& HintStr);
    virtual void DoCalcPosHint(vcl::TControl* Control, vcl::THintWindow* HintWindow, int& PosType, int& ControlX, int& ControlY,
                               int& ControlWidth, int& ControlHeight, String& HintStr);

    // The controls that name this hint while they load (bound in Loaded).
    std::vector<vcl::TControl*>& ControlList() { return FControlList; }

private:
    friend class TQvSkinHintWindow;
    std::unique_ptr<vcl::TPicture> FBackgroundImage;
    std::unique_ptr<vcl::TPicture> FArrow[4];
    std::unique_ptr<TQvSkinHintBkgOption> FBackgroundOption;
    std::unique_ptr<TQvSkinHintArrowOption> FArrowOption;
    std::unique_ptr<TQvSkinClass> FAllSkin;
    TQvFont* FFont;
    TQvFont* FFontLink;
    int FMaxWidth = 300, FMaxHeight = 600, FTextX = 16, FTextY = 16;
    vcl::TControl* FTextControl = nullptr;
    TQvSkinHintWindow* FCustomHintWnd = nullptr;
    std::vector<vcl::TControl*> FControlList;
};

// The invisible binding of a control to its skin hint, owned by the control.
class TUseSkinHint : public rtl::TComponent {
    RTL_CLASS(TUseSkinHint, rtl::TComponent)
public:
    explicit TUseSkinHint(rtl::TComponent* AOwner);
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    void SetUseSkinHint(TQvSkinHint* Value);
    TQvSkinHint* UseSkinHint = nullptr;
};

// The class library's custom-hint assignment while skin hints exist: a skin hint given to a
// control is only listed while the control loads; otherwise the control's "QvUseSkinHint"
// component is made or reused (one of another class is left alone) and, bound, the control's
// CustomHint goes back to nil. Any other value takes the control out of its former skin hint's list.
void SetCustomHintHook(vcl::TControl* Control, vcl::TCustomHint* Hint);
// The control's own binding (nil when it has none or one of another class).
TUseSkinHint* OwnUseSkinHint(vcl::TControl* Control);
// The control's binding, or, without one and with ParentCustomHint, its parent's.
TUseSkinHint* FindUseSkinHint(vcl::TControl* Control);
// The first control with ShowHint on, from Control up through its parents; nil at design time.
vcl::TControl* FindHintControl(vcl::TControl* Control);
// The rectangle of a platform label's text inside its client rectangle.
RECT LabelTextRect(vcl::TCustomLabel* Label);
// The application's OnShowHint while skin hints exist: routes bound controls to the skinned
// window (the previous handler is kept and called).
void ShowHintHook(String& HintStr, bool& CanShow, vcl::THintInfo& HintInfo);
// The pause before a bound control's hint shows: its skin hint's HintPause (OnBeforeActive may
// change it and the hide pause); after a fading hint, at least the fade's time.
void HintPauseHook(vcl::TControl* HintControl, bool WasHint, int& Pause);
// Installs ShowHintHook in front of the application's handler (once), the pause hook, and sets
// the hint width.
void InstallSkinHintHooks();
void RemoveSkinHintHooks();
// Makes the application's hint window a skinned one (an existing skinned window stays).
TQvSkinHintWindow* EnsureSkinHintWindow(vcl::TApplication* App);

// The hint unit's start (the DPI probe) and end (the application's hint window released, the
// show-hint hook and the auto-hide message hook removed), in the skin library's unit order.
void RegisterHintUnit();
// Makes TQvSkinHint known to form files by name (RegisterHintUnit does it too).
void RegisterSkinHintClasses();
void StartHintUnit();
void StopHintUnit();
// Whether the process was DPI aware when the unit started.
bool HintUnitDpiAware();
// Switches the application's hints off and on again, so that its hint window is freed.
void ReleaseAppHintWindow();
// Removes the auto-hide message hook of the hint windows when one is installed.
void RemoveAutoHideHook();

// [SECTION] DPI and monitors -------------------------------------------------------------------------
// True when the process is DPI aware (its awareness, unless the older query says unaware).
bool ProbeDpiAwareness();
// The monitor of the window (or nearest to the rectangle) runs at a display mode of another size
// than its own, either way round: the system stretches it.
bool IsMonitorScaled(win::HWND Window, const RECT* Rect);

// [SECTION] the hint window ----------------------------------------------------------------------------
class TQvHintShowHideThread : public rtl::TThread {
public:
    TQvHintShowHideThread();
    ~TQvHintShowHideThread() override;
    void ThreadShow(TQvSkinHintWindow* Owner);
    void Wake() { FWait.SetEvent(); }
    void Stop();
    std::atomic<int> NowShow{0};
    std::atomic<TQvSkinHintWindow*> Owner{nullptr};

protected:
    void Execute() override;

private:
    void FadeOutHint(TQvSkinHintWindow* Window);
    rtl::TEvent FWait{false, false};
    std::atomic<bool> FExit{false};
};

class TQvSkinHintWindow : public vcl::THintWindow {
    RTL_CLASS(TQvSkinHintWindow, vcl::THintWindow)
public:
    explicit TQvSkinHintWindow(rtl::TComponent* AOwner);
    ~TQvSkinHintWindow() override;

    TQvSkinHint* QvSkinHint() const { return FQvSkinHint; }
    void SetQvSkinHint(TQvSkinHint* Value);
    vcl::TControl* NextHintControl() const { return FNextHintControl; }
    void SetNextHintControl(vcl::TControl* Value);
    vcl::TControl* CurrHintControl() const { return FCurrHintControl; }
    TQvHtmLabel* HtmLabel() const { return FHtmLabel; }
    TQvFormSkin* FormSkin() const { return FFormShadow; }
    TQvHintShowHideThread* ShowHideThread() const { return FShowHideThread; }
    const String& HintText() const { return FHint; }
    const String& Title() const { return FTitle; }
    int AlphaValue() const { return FAlphaBlendValue.load(); }
    int LastAlpha() const { return FLastAlpha; }
    const THintPlacement& Placement() const { return FPlacement; }
    bool NeedHide() const { return FNeedHide; }
    bool DefaultHint() const { return FDefaultHint; }

    // Shows the window on demand for a screen rectangle with a text (or a text control).
    void ShowHint(const RECT& ControlScreenRct, const String& Hint, vcl::TControl* TextControl = nullptr);
    void HideHint();
    void ResetTipFormParams();
    virtual void HideNow();
    virtual void StartShow();

    // THintWindow
    void ActivateHint(RECT Rect, const String& AHint) override;
    void ActivateHintData(RECT Rect, const String& AHint, void* AData) override;
    RECT CalcHintRect(int MaxWidth, const String& AHint, void* AData) override;
    bool ShouldHideHint() override;
    bool IsHintMsg(const win::MSG& Msg) override;
    void NCPaint(win::HDC DC) override;
    void MouseWheelHandler(vcl::TMessage& m) override;
    void CreateParams(vcl::TCreateParams& Params) override;
    void Dispatch(vcl::TMessage& m) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    // The alpha applied to the window (on the main thread).
    void ApplyLayeredAlpha();
    // How far below the mouse a hint opens: the visible height of the cursor under its hot spot.
    static int CursorHeightMargin();
    // The window a hint window belongs to without a hint control: the active form, else the main
    // form (each when shown and not minimised), else the application's window.
    static win::HWND HintParentWindow();

    bool AutoHide = false;
    int HidePause = 2500;
    bool ArrowHorz = false;
    int FixFormPos = 0;
    TQvHintPosition HintPosition = HP_Auto;
    int ArrowOffX = 0, ArrowOffY = 0;
    void* CustomPtr = nullptr;
    bool AllowOutScreen = false;

protected:
    void Paint() override;

private:
    friend class TQvHintShowHideThread;
    RECT LayoutHintText(int MaxWidth, String& Hint, vcl::TControl* TextControl);
    void PlaceAndShow(const RECT& Rect);
    void FadeInHint();
    void ApplyAndShow();
    void StartFadeOut();
    void FindSkinHint();
    void SetDropShadow(bool Value);
    void PaintWholeWindow();
    void ShadowPaintBegin(rtl::TObject* Sender);
    void ShadowPaintEnd(rtl::TObject* Sender);
    bool OwnsMessageWindow(win::HWND Wnd) const;
    void RemoveFromAutoHideList();
    bool SkinBound() const;
    bool Skinned() const;

    TQvSkinHint* FQvSkinHint = nullptr;
    vcl::TControl* FNextHintControl = nullptr;
    vcl::TControl* FCurrHintControl = nullptr;
    String FHint, FTitle;
    bool FDefaultHint = true;
    TQvHintShowHideThread* FShowHideThread = nullptr;
    bool FAlphaBlend = true;
    std::atomic<int> FAlphaBlendValue{0};
    std::atomic<bool> FAlphaBlendAnimation{true};
    std::atomic<int> FAlphaBlendAnimationInterval{30};
    std::atomic<int> FAlphaBlendAnimationTimes{10};
    TQvFormSkin* FFormShadow = nullptr;
    TQvHtmLabel* FHtmLabel = nullptr;
    bool FNeedReDraw = false, FNeedHide = false, FNeedReShow = false, FShow = true;
    win::HWND FTopMost = nullptr;
    RECT FLastHintRect{-1, -1, -1, -1};
    int FNowMaxWidth = 0, FNowMaxHeight = 0;
    vcl::TControl* FTempTextControl = nullptr;
    bool FWindowSmoothScaled = false;
    int FLastAlpha = 0;
    THintPlacement FPlacement;
};

} // namespace qv
