#pragma once
// TQvPanel: the windowed skinned panel, the container of the product's forms. It paints through
// the skin's buffered painting (its binding AllSkin caches its drawing and, when it is
// translucent, shrunk or coloured with alpha, the background behind it), fills itself with a
// two-colour gradient (Color to ColorTo, vertical with ColorToVert), lets the mouse through when
// HitTest is off, and can hand its painting to an outside renderer (OnGLPaint: the window is then
// only validated).
//
// TQvPaintBox: the class library's paint box with a skin binding, a skin font and HitTest.
//
// Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

using TOnGLPaintEvent = rtl::Event<void(rtl::TObject* Sender, bool uiUpdate)>;

// Asks a panel with OnGLPaint to let its renderer draw (OnGLPaint with uiUpdate False); 1 back.
constexpr win::UINT WM_QV_GLPAINT = 0x26C3;

class TQvPanel : public vcl::TPanel, public IQvSkinControl {
    RTL_CLASS(TQvPanel, vcl::TPanel)
public:
    explicit TQvPanel(rtl::TComponent* AOwner);
    ~TQvPanel() override;
    static void DescribeClass(rtl::TClassBuilder<TQvPanel>& c);

    // --- The face.
    TQvControlKind QvKind() const override { return TQvControlKind::Panel; }
    TQvSkinClass* AllSkin() const override { return FAllSkin; }
    bool FullRepaint() const override { return FFullRepaint; }

    void SetAllSkin(TQvSkinClass* Value);
    TQvAutoAlign* AutoAlign() const { return FAutoAlign; }
    TQvFont* Font() const { return static_cast<TQvFont*>(vcl::TControl::Font()); }
    vcl::TColor ColorTo() const { return FColorTo; }
    void SetColorTo(vcl::TColor Value);
    bool ColorToVert() const { return FColorToVert; }
    void SetColorToVert(bool Value);
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool Value) { FHitTest = Value; }
    void SetFullRepaint(bool Value) { FFullRepaint = Value; }
    // Puts csOpaque back after the class library's change (a panel paints all of itself).
    void SetParentBackground(bool Value);

    rtl::TNotifyEvent OnPaint;
    TOnGLPaintEvent OnGLPaint;

    void WndProc(vcl::TMessage& m) override;
    void Dispatch(vcl::TMessage& m) override;
    void Repaint() override;
    void Loaded() override;

    // Layout works in the unscaled size while the skin draws the panel at another scale.
    int ClientWidth() const override;
    int ClientHeight() const override;
    win::RECT ClientRect() const override;
    void AlignControls(vcl::TControl* AControl, win::RECT& Rect) override;
    void UpdateControlOriginalParentSize(vcl::TControl* AControl, win::POINT& AOriginalParentSize) override;
    void WriteState(const std::function<void()>& WriteProperties) override;
    void DefineProperties(rtl::TFiler& Filer) override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
    POINT DesignSize() const { return FDesignSize; }

protected:
    void Paint() override;

private:
    // A panel that is shrunk, translucent or coloured with alpha draws its parent's background.
    void UpdateDrawParentBg(rtl::TObject* Sender = nullptr);
    void WMPaint(vcl::TMessage& m);
    bool Scaled() const { return FAllSkin && FAllSkin->DrawScale() != 100; }
    // Runs Call with the unscaled size in place (and Showing off when HideShowing).
    template <class F>
    void withUnscaledSize(bool HideShowing, F&& Call);

    vcl::TColor FColorTo = vcl::clDefault;
    bool FColorToVert = false;
    bool FHitTest = true;
    bool FFullRepaint = true;
    TQvSkinClass* FAllSkin = nullptr;
    TQvAutoAlign* FAutoAlign = nullptr;
    int FPaintCount = 0;
    POINT FDesignSize{};
};

class TQvPaintBox : public vcl::TPaintBox, public IQvSkinControl {
    RTL_CLASS(TQvPaintBox, vcl::TPaintBox)
public:
    explicit TQvPaintBox(rtl::TComponent* AOwner);
    ~TQvPaintBox() override;
    static void DescribeClass(rtl::TClassBuilder<TQvPaintBox>& c);

    TQvControlKind QvKind() const override { return TQvControlKind::PaintBox; }
    TQvSkinClass* AllSkin() const override { return FAllSkin; }
    void SetAllSkin(TQvSkinClass* Value);
    TQvAutoAlign* AutoAlign() const { return FAutoAlign; }
    TQvFont* Font() const { return static_cast<TQvFont*>(vcl::TControl::Font()); }
    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool Value) { FHitTest = Value; }

    void Dispatch(vcl::TMessage& m) override;
    void Loaded() override;
    void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

private:
    bool FHitTest = true;
    TQvSkinClass* FAllSkin = nullptr;
    TQvAutoAlign* FAutoAlign = nullptr;
};

// Makes the skinned base classes, the panel, the paint box and the image known to form files.
void RegisterPanelClasses();

} // namespace qv
