#pragma once
// The canvas of a TPngImage on the drawing layer: on first use the picture's pixels move into a
// 32-bit top-down DIB section selected into a memory DC, which becomes the canvas handle, so GDI
// drawing and the picture's own pixel code work on the same memory.

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/vcl/graphics/Graphics.h"

namespace qv {

class TPngImageCanvas final : public vcl::TCanvas, public TPngCanvasLink {
public:
    explicit TPngImageCanvas(TPngImage& owner) : fOwner(&owner) {}
    ~TPngImageCanvas() override;
    TPngImage* Owner() const { return fOwner; }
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

// The default canvas factory of pictures.
TPngCanvasLink* MakePngImageCanvas(TPngImage& owner);
// Installs the canvas factory again (after another was set; it is the default).
void InstallPngCanvas();
// The picture's canvas; nullptr for a picture that cannot have one.
TPngImageCanvas* PngCanvas(TPngImage& png);

} // namespace qv
