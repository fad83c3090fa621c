#pragma once
// The skin of a borderless form (or of any windowed control used as a top-level window): a
// rounded or chamfered window region, a layered shadow window glued to the form through moves,
// resizes, activation, minimising and restoring, the form's alpha mirrored onto that shadow, no
// black flash on a layered form's first appearance, maximising limited to the monitor's work area,
// and chosen image buttons of the form painted onto the shadow window.
//
// One skin per form: a second fails with "can not create 2rd TQvFormSkin, exists: " and the
// first one's name. A skin streamed with its form applies itself in Loaded; one made in code
// calls InitSkin. Main thread only.

#include "CommonLib/QvControl/forms/FormSkinOptions.h"
#include "CommonLib/QvControl/forms/FormWndList.h"
#include "CommonLib/QvControl/forms/ShadowButton.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/rtl/StringList.h"
#include "platform/vcl/forms/Forms.h"

#include <memory>

namespace qv {

class TQvFormSkin;
class TQvFormShadowBg;

// The names of the form's image buttons painted onto the shadow; each line's object is the
// resolved button (or nil). Lines that go unbind their buttons.
class TQvFormSkinDrawControlList : public rtl::TStringList {
public:
    explicit TQvFormSkinDrawControlList(TQvFormSkin* AOwner) : Owner(AOwner) {}
    ~TQvFormSkinDrawControlList() override;
    void Clear() override;
    void Delete(int Index) override;
    TQvFormSkin* Owner;

private:
    void unbind(int Index);
};

class TQvFormSkin : public rtl::TComponent {
    RTL_CLASS(TQvFormSkin, rtl::TComponent)
public:
    explicit TQvFormSkin(rtl::TComponent* AOwner);
    ~TQvFormSkin() override;
    static void DescribeClass(rtl::TClassBuilder<TQvFormSkin>& c);

    void InitSkin();
    void Refresh();
    void RunFixFlashBlack();
    void CancelFixFlashBlack();
    void CustomFormWindowState(vcl::TWindowState CustomState);

    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    // [SECTION] properties
    rtl::TStringList* DrawControlList() const { return FDrawControlList.get(); }
    void SetDrawControlList(rtl::TStrings* Value);
    bool MaxFullScreenMode() const { return FMaxFullScreenMode; }
    void SetMaxFullScreenMode(bool Value);
    bool FixFlashBlack() const { return FFixFlashBlack; }
    void SetFixFlashBlack(bool Value) { FFixFlashBlack = Value; }
    vcl::TColor FormColor() const;
    void SetFormColor(vcl::TColor Value);
    vcl::TCustomForm* OwnerForm() const { return FOwnerForm; }
    vcl::TWinControl* OwnerControl() const { return FOwnerControl; }
    void SetOwnerForm(vcl::TWinControl* Value);
    vcl::TPicture* PicShadow() const { return FPicShadow.get(); }
    void SetPicShadow(vcl::TPicture* Value) { FPicShadow->Assign(Value); }
    TQvFormSkinBkgOpt* PicShadowOption() const { return FPicShadowOption.get(); }
    void SetPicShadowOption(TQvFormSkinBkgOpt* Value) { FPicShadowOption->Assign(Value); }
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool Value);
    TEllipseSize* EllipseSize() const { return FEllipseSize.get(); }
    TBorderLines* BorderLines() const { return FBorderLines.get(); }
    TShadowFrame* ShadowFrame() const { return FShadowFrame.get(); }
    TQvSkinClass* AllSkin() const { return FAllSkin; }
    void SetAllSkin(TQvSkinClass* Value);
    rtl::TNotifyEvent OnShadowPaintBegin, OnShadowPaintEnd;

    TQvFormShadowBg* FormShadowBg() const { return FFormShadowBg; }
    // The shadow image's canvas while a shadow redraw runs, else nil.
    vcl::TCanvas* Canvas() const { return FCanvas; }
    bool JumpHookBtnPaint = false;
    int PicShadowInc = 0;

    // [SECTION] state the shadow window reads
    vcl::TWindowState CustomFormState() const { return FCustomFormState; }
    bool WasMinimized() const { return FWasMinimized; }
    bool WasMinimized2() const { return FWasMinimized2; }
    bool InitSkinCalled() const { return FInitSkinCalled; }
    vcl::TWinControl* RootForm() const { return FRootForm; }
    TQvTimer* FlashTimer() const { return FFlashTimer; }

    // [SECTION] the skin's own work (public for the shadow window and tests)
    void UpdateFormRegion();
    void AdjustMinMaxInfo(win::MINMAXINFO& Info);
    void ClampZoomedSize(win::WINDOWPOS& Pos);
    void PaintListedButtons();
    // A listed button starts painting itself into DC: true when the button is painted onto the
    // shadow instead (the button then draws nothing itself).
    bool ButtonPaintNotify(vcl::TControl* Button, win::HDC DC);
    void ResolveDrawControlList(rtl::TObject* Sender = nullptr);
    void FormWndProc(vcl::TMessage& Message);
    void RootFormWndProc(vcl::TMessage& Message);
    void AfterCommon(vcl::TMessage& Message);
    void AttachRootForm(bool Attach);
    // The shadow follows the form (the placement of the shadow window).
    virtual void Follow(bool NoSize, bool NoOrder, bool NoMove, bool ForceShow = false, bool ForceHide = false,
                        win::HWND* ForceZOrder = nullptr);
    // The device context of the running shadow redraw (nil: none).
    win::HDC ShadowPaintDC() const;

private:
    friend class TQvFormShadowBg;
    void HookOwner(bool Hook);
    void SetupOwner();
    void SizeChanged();
    void FlashFormShow(rtl::TObject* Sender);
    void FlashTimerTick(rtl::TObject* Sender);
    void startFlash();
    void PicShadowChanged(rtl::TObject* Sender);
    void ellipseChanged(rtl::TObject* Sender);
    void borderLinesChanged(rtl::TObject* Sender) { Refresh(); }
    void shadowFrameChanged(rtl::TObject* Sender) { Follow(false, false, false); }
    void picOptionChanged(rtl::TObject* Sender) { Refresh(); }
    bool isFlashHandler(const rtl::TNotifyEvent& e) const;

    vcl::TControl::TWndMethod FOldWndProc;
    vcl::TCustomForm* FOwnerForm = nullptr;
    std::unique_ptr<TEllipseSize> FEllipseSize;
    std::unique_ptr<TBorderLines> FBorderLines;
    std::unique_ptr<TShadowFrame> FShadowFrame;
    std::unique_ptr<TPicOption> FPicOption;
    std::unique_ptr<TQvFormSkinBkgOpt> FPicShadowOption;
    std::unique_ptr<vcl::TPicture> FPicShadow;
    TQvSkinClass* FAllSkin = nullptr;
    vcl::TWinControl* FOwnerControl = nullptr;
    TQvFormWndList* RootFormHook = nullptr;
    vcl::TWinControl* FRootForm = nullptr;
    TQvTimer* FFlashTimer = nullptr;
    bool FFixFlashBlack = false;
    uint8_t FOwnerFormAlphaBak = 255;
    rtl::TNotifyEvent FOwnerOnShow;
    vcl::TCanvas* FCanvas = nullptr;
    win::HDC FCanvasDC = nullptr;
    TQvFormShadowBg* FFormShadowBg = nullptr;
    bool FHitTest = false;
    bool FMaxFullScreenMode = false;
    std::unique_ptr<TQvFormSkinDrawControlList> FDrawControlList;
    vcl::TWindowState FCustomFormState = vcl::wsNormal;
    bool FWasMinimized = false, FWasMinimized2 = false, FInitSkinCalled = false;
    int FormLastWidth = 0, FormLastHeight = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The form skin of a component: the first free-notification partner of exactly that class.
TQvFormSkin* FindFormSkin(const rtl::TComponent* Component);

// A form's constant alpha changed: the shadow of its skin (when it has one) takes the same alpha.
void FormAlphaChanged(win::HWND Wnd, uint8_t Alpha);

// The form skin unit's process-wide part: the layered-attributes handler that mirrors a form's
// alpha onto its shadow (put in by the first skin made outside design time) goes back out.
void StopFormSkinUnit();

} // namespace qv
