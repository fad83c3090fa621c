#pragma once
// The layered skinned form and the skin's painting replacements for every control.
//
// TQvLayerForm is a borderless form whose window is layered with per-pixel alpha: the whole
// form, children included, is painted into a 32-bit picture and handed to the window with
// UpdateLayeredWindow, so translucent skin pictures and soft edges show over the desktop. It
// renders itself on every paint request of the system, on showing and on every change of size;
// between renderings the window keeps the last picture.
//
// The replacements stand in the control hook table for every control of the class library:
// background erasing of windowed controls (form colours, white underlays under translucent
// colours, the skin's second form colour), the painting of a window's windowless controls (with
// the background blur under graphic controls that ask for it) and the painting of plain images.
// StartSkinUnit puts them in with the skin's other behaviours and sets the system cursors;
// StopSkinUnit takes everything out again.
//
// Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace qv {

class TQvLayerForm : public vcl::TForm, public IQvSkinControl {
    RTL_CLASS(TQvLayerForm, vcl::TForm)
public:
    explicit TQvLayerForm(rtl::TComponent* AOwner);
    ~TQvLayerForm() override;
    static void DescribeClass(rtl::TClassBuilder<TQvLayerForm>& c);

    // [SECTION] the face
    TQvControlKind QvKind() const override { return TQvControlKind::LayerForm; }
    TQvSkinClass* AllSkin() const override { return FAllSkin; }
    void SetAllSkin(TQvSkinClass* Value);
    TQvFont* QvFont() const { return static_cast<TQvFont*>(Font()); }

    // Always True: the window is layered by nature; writing changes nothing.
    bool AlphaBlend() const { return true; }
    void SetAlphaBlend(bool) {}
    // The constant alpha of the whole window: changes its opacity without new content.
    void SetAlphaBlendValue(uint8_t Value) override;
    const win::BLENDFUNCTION& DrawBlend() const { return FDrawBlend; }

    // Adds WS_EX_LAYERED to the window when it lacks it.
    virtual void SetLayeredStyle();
    // Paints the form with its children into a picture of the last size and hands it to the
    // window (nothing while that size is 0 or without a window).
    void RenderLayeredForm();
    // Takes over a new size and renders.
    void UpdateLayeredSize();
    // The picture being built while the form renders itself (nil otherwise).
    win::HDC DrawingDC() const { return FDrawingDC; }
    win::HDC LayerDrawingDC() const override { return FDrawingDC; }
    bool LayerDrawingBlank() const override { return FDrawingBlank; }
    void EndLayerDrawingBlank() override { FDrawingBlank = false; }
    int DrawW() const { return FDrawW; }
    int DrawH() const { return FDrawH; }
    // The wheel goes to the control under the mouse, not to the focused one.
    void MouseWheelHandler(vcl::TMessage& Message);

    void WndProc(vcl::TMessage& Message) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void CreateParams(vcl::TCreateParams& Params) override;
    win::RECT ClientRect() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void AlignControls(vcl::TControl* AControl, win::RECT& Rect) override;
    void WriteState(const std::function<void()>& WriteProperties) override;
    void UpdateControlOriginalParentSize(vcl::TControl* AControl, win::POINT& AOriginalParentSize) override;
    void Loaded() override;

protected:
    void CreateWnd() override;
    void PaintWindow(win::HDC DC) override;
    void DoShow() override;

private:
    void wmPaint(vcl::TMessage& Message);
    template <class Work> void withUnscaledSize(bool hide, Work&& work);

    TQvFont* FFont = nullptr;
    TQvSkinClass* FAllSkin = nullptr;
    int FDrawW = 0, FDrawH = 0;
    win::BLENDFUNCTION FDrawBlend{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
    win::HDC FDrawingDC = nullptr;
    bool PaintDefinesPicture(bool insideRegion = false);
    // Nothing drawn yet since the rendering began: the picture is clear, or uncleared where the
    // form's own painting sets every pixel whatever it held.
    bool FDrawingBlank = false;
    // The window's picture was rendered while the form did not show (its children may have had
    // no windows then), or is still to be rendered: showing renders it.
    bool FFrameBeforeShow = false;
};

// [SECTION] the painting replacements ---------------------------------------------------------
void SkinWMEraseBkgnd(vcl::TWinControl* Control, vcl::TMessage& Message);
void SkinPaintControls(vcl::TWinControl* Control, win::HDC DC, vcl::TControl* First);
void SkinImagePaint(vcl::TGraphicControl* Image);
// The screen's hand cursor becomes the system hand, its default and arrow cursors the system
// arrow; a cursor that cannot be loaded leaves its entry as it was.
void InitSystemCursors();

// The skin unit: the bindings' registry, the painting replacements with the rest of the skin's
// class-library behaviours, the layer forms' wheel routing, the system cursors. Stop undoes it
// in the reverse order (once).
void StartSkinUnit();
void StopSkinUnit();
// Puts the skin unit and the form skin unit into their start-up slots (TSkinUnit::Skin, FormSkin).
void RegisterFormsUnits();

} // namespace qv
