#pragma once
// The canvas of a TPngImage on the drawing layer: on first use the picture's pixels move into a
// 32-bit top-down DIB section selected into a memory DC, which becomes the canvas handle, so GDI
// drawing and the picture's own pixel code work on the same memory. The DC carries the picture's
// header as its win::DcMark::Picture mark, so the alpha-keeping drawing treats it as an alpha
// target while the picture keeps alpha (32 bits, AlphaMode not pamIgnore). The canvas's font is a
// TCanvasFont: text on a picture can be anti-aliased and carry the shadow/glow switch.

#include "CommonLib/QvControl/alphadraw/CanvasFont.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/vcl/graphics/Graphics.h"

namespace qv {

class TPngImageCanvas final : public vcl::TCanvas, public TPngCanvasLink {
    RTL_CLASS(TPngImageCanvas, vcl::TCanvas)
public:
    explicit TPngImageCanvas(TPngImage& owner);
    ~TPngImageCanvas() override;
    static void DescribeClass(rtl::TClassBuilder<TPngImageCanvas>& c);
    TPngImage* Owner() const { return fOwner; }
    // The canvas's font (writing assigns).
    TCanvasFont* FontEx() const { return static_cast<TCanvasFont*>(Font()); }
    void SetFontEx(TCanvasFont* Value) { Font()->Assign(Value); }
    // Drawing through the canvas settles an unknown alpha state as premultiplied.
    void Changed() override;
    void Detach() { SetHandle(nullptr); }
    using vcl::TCanvas::StretchDraw;
    // The graphic drawn with a constant opacity (its DrawTransparent).
    void StretchDraw(const win::RECT& Rect, vcl::TGraphic* Graphic, uint8_t Opacity);

protected:
    void CreateHandle() override;

private:
    TPngImage* fOwner;
};

// Whether the picture whose header marks a DC keeps alpha: 32 bits a pixel, AlphaMode not
// pamIgnore (the alpha-keeping drawing's picture test).
bool PictureKeepsAlpha(void* Header);

// The default canvas factory of pictures.
TPngCanvasLink* MakePngImageCanvas(TPngImage& owner);
// Installs the canvas factory again (after another was set; it is the default).
void InstallPngCanvas();
// The picture's canvas; nullptr for a picture that cannot have one.
TPngImageCanvas* PngCanvas(TPngImage& png);

} // namespace qv
