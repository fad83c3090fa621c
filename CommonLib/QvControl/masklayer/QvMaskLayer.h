#pragma once
// TQvMaskLayer lays a mask over a form while the form must not be used: a snapshot of what the
// form shows (what the window layer holds for it, so layered forms work too), optionally gray
// and blurred, in a panel over the form, with in one mode a picture on top. The form's controls
// stay under the panel, so no click reaches them.
//
// Show and Hide are counted: nested users keep the mask up until the last Hide. The count never
// goes below 0, so an extra Hide (an auto-hide or click-hide followed by the caller's own Hide)
// cannot make a later Show, Show, Hide take the mask down early; such a Hide still hides and
// reports OnHide.
//
// AutoHide hides a shown mask after so many milliseconds from a thread of its own, which polls
// the replaceable clock every 10 ms and hands Hide to the main thread.

#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/rtl/Threads.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qv {

enum TQvMaskMode { mmNone, mmImage, mmGray };
RTL_ENUM(TQvMaskMode, mmNone, mmImage, mmGray)
enum TQvMaskFilter { mfNone, mfBlur, mfSharpen };
RTL_ENUM(TQvMaskFilter, mfNone, mfBlur, mfSharpen)

class TQvMaskLayer;

class TAutoHideThread : public rtl::TThread {
public:
    explicit TAutoHideThread(TQvMaskLayer* AOwner);
    // Ends the thread without hiding; a Hide it has already handed over is still served.
    ~TAutoHideThread() override;

protected:
    void Execute() override;

private:
    TQvMaskLayer* FOwner;
    uint32_t FStart;
    std::atomic<bool> FClose{false};
};

class TQvMaskLayer : public rtl::TComponent {
    RTL_CLASS(TQvMaskLayer, rtl::TComponent)
public:
    explicit TQvMaskLayer(rtl::TComponent* AOwner);
    ~TQvMaskLayer() override;
    static void DescribeClass(rtl::TClassBuilder<TQvMaskLayer>& c);
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

    void Show();
    void Hide();

    bool Visible() const;
    void SetVisible(bool Value);
    vcl::TCustomForm* HostForm() const { return FHostForm; }
    void SetHostForm(vcl::TCustomForm* Value);
    vcl::TColor BackColor() const;
    void SetBackColor(vcl::TColor Value);
    vcl::TPicture* Image() const { return FImage.get(); }
    void SetImage(vcl::TPicture* Value) { FImage->Assign(Value); }
    TQvMaskMode MaskMode() const { return FMaskMode; }
    void SetMaskMode(TQvMaskMode Value) { FMaskMode = Value; }
    TQvMaskFilter MaskFilter() const { return FMaskFilter; }
    void SetMaskFilter(TQvMaskFilter Value) { FMaskFilter = Value; }
    int BlurRadius() const { return FBlurRadius; }
    void SetBlurRadius(int Value) { FBlurRadius = Value; }
    vcl::TMargins* Padding() const { return FPadding.get(); }
    void SetPadding(vcl::TMargins* Value) { FPadding->Assign(Value); }
    unsigned AutoHide() const { return FAutoHide; }
    void SetAutoHide(unsigned Value) { FAutoHide = Value; }
    unsigned FreezeUp() const { return FFreezeUp; }
    void SetFreezeUp(unsigned Value) { FFreezeUp = Value; }
    bool HideOnClick() const { return FHideOnClick; }
    void SetHideOnClick(bool Value) { FHideOnClick = Value; }
    TQvSkinClass* AllSkin() const { return FAllSkin.get(); }
    void SetAllSkin(TQvSkinClass* Value);
    int RefCount() const { return FRefCount; }

    // What it shows (for callers that look at it, and tests).
    vcl::TPanel* MaskPanel() const { return FMaskPanel; }
    vcl::TImage* MaskImgBG() const { return FMaskImgBG; }
    vcl::TImage* MaskImgFG() const { return FMaskImgFG; }

    rtl::TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnShow, OnHide;
    vcl::TMouseEvent OnMouseUp, OnMouseDown;
    vcl::TMouseMoveEvent OnMouseMove;

    // The gray of one B,G,R pixel: (77 R + 151 G + 28 B) >> 8.
    static uint8_t GrayOf(uint8_t R, uint8_t G, uint8_t B) { return uint8_t((77 * R + 151 * G + 28 * B) >> 8); }
    static void GrayBitmap(vcl::TBitmap* Bitmap);
    static void BlurBitmap(vcl::TBitmap* Bitmap, int Radius);

private:
    friend class TAutoHideThread;
    void SetDefaultHostForm();
    void RenderMask();
    void FreeHideThread();
    void ImgClick(rtl::TObject* Sender);
    void ImgDblClick(rtl::TObject* Sender);
    void ImgMouseEnter(rtl::TObject* Sender);
    void ImgMouseLeave(rtl::TObject* Sender);
    void ImgMouseUp(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void ImgMouseDown(rtl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void ImgMouseMove(rtl::TObject* Sender, vcl::TShiftState Shift, int X, int Y);

    vcl::TCustomForm* FHostForm = nullptr;
    vcl::TPanel* FMaskPanel = nullptr;
    vcl::TImage* FMaskImgBG = nullptr;
    vcl::TImage* FMaskImgFG = nullptr;
    std::unique_ptr<vcl::TPicture> FImage;
    TQvMaskMode FMaskMode = mmGray;
    TQvMaskFilter FMaskFilter = mfNone;
    std::unique_ptr<vcl::TMargins> FPadding;
    unsigned FAutoHide = 0;
    unsigned FFreezeUp = 0;
    uint32_t FFreezeTick = 0;
    bool FHideOnClick = false;
    std::unique_ptr<TAutoHideThread> FHideThread;
    int FRefCount = 0;
    std::unique_ptr<TQvSkinClass> FAllSkin;
    int FBlurRadius = 3;
};

// Known to form files by name.
void RegisterMaskLayerClass();

} // namespace qv
