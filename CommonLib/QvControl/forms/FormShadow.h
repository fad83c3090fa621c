#pragma once
// The shadow window of a form skin: a borderless, layered, non-activating, click-through window
// owned by the skinned form, larger than it by the skin's ShadowFrame margins on each side, kept
// directly above it in the z-order. It shows one per-pixel-alpha image: the nine-slice shadow
// picture, the border lines around the form's area and the skin's listed image buttons.

#include "platform/vcl/forms/Forms.h"

namespace qv {

class TQvFormSkin;
class TPngImage;

class TQvFormShadowBg : public vcl::TForm {
    RTL_CLASS(TQvFormShadowBg, vcl::TForm)
public:
    // Made by the form skin (its owner), without a form design.
    explicit TQvFormShadowBg(TQvFormSkin* AOwner);
    ~TQvFormShadowBg() override;

    TQvFormSkin* Skin() const { return FOwner; }
    void SetAlphaBlendValue(uint8_t Value) override;
    const win::BLENDFUNCTION& DrawBlend() const { return FDrawBlend; }
    int DrawW() const { return FDrawW; }
    int DrawH() const { return FDrawH; }

    // The placement: shown, hidden, moved, sized and stacked after the skinned control.
    void SetWindowPos(bool NoSize, bool NoOrder, bool NoMove, bool ForceShow, bool ForceHide, win::HWND* ForceZOrder);
    void Show();
    void ResetZOrder();
    // Redraws and presents the shadow image (nothing without a skin or while one redraw runs).
    void UpdateShadow();
    void Invalidate() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void WndProc(vcl::TMessage& Message) override;
    void CreateParams(vcl::TCreateParams& Params) override;
    // Skips the next z-order change (taken as a change that keeps the order).
    void JumpNextZOrder() { FJumpNextZOrder = true; }
    // The screen position of the skin's control.
    win::POINT GetOwnerScreenPos() const;

    // The largest side of the shadow image (also the least is 1).
    static constexpr int kMaxImageSide = 16384;

protected:
    void CreateWnd() override;
    void DoShow() override;
    void DoHide() override;

private:
    friend class TQvFormSkin;
    void PresentShadow(TPngImage* Image);
    void CheckDrawSize();
    void applyTransparentStyle(win::HWND h);

    TQvFormSkin* FOwner;
    int FTimerSetBg = 0;
    int FDrawW = 1, FDrawH = 1;
    win::BLENDFUNCTION FDrawBlend{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
    bool FJumpNextZOrder = false;
    bool m_constructed = false;
};

} // namespace qv
