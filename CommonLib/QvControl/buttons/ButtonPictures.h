#pragma once
// Private to the image button: the picture copies it keeps for painting, fading and spinning,
// its icon table, the hit mask's pixel test and the points of its mouse messages.

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/vcl/controls/Controls.h"
#include "platform/win/gdiplus/GdiPlus.h"

#include <memory>

namespace qv {

struct TPngFree {
    void operator()(TPngImage* p) const
    {
        if (p) p->Free();
    }
};
using TPngHolder = std::unique_ptr<TPngImage, TPngFree>;

// A 32-bit picture with the graphic's pixels and alpha; nil for nil or empty graphics.
TPngHolder PngCopyOf(vcl::TGraphic* Graphic);
// PNG colour type of 24-bit RGB pictures (the hit mask).
constexpr unsigned PngColorTypeRGB = 2;

// A gray copy of the graphic, alpha kept (drawn blended like the original).
TPngHolder GrayCopyOf(vcl::TGraphic* Graphic);
// The copy kept for painting the normal and over pictures: none for QVG pictures.
TPngHolder PngCopyForPainting(vcl::TGraphic* Graphic);
// The premultiplied 32-bit copy that the busy mode spins; nil for an empty picture.
std::unique_ptr<win::gdiplus::Bitmap> BusyBitmapOf(vcl::TGraphic* Graphic);
// A point of the mask is part of the button: inside it, alpha not 0 (or no alpha), RGB not black.
bool MaskHits(TQvGraphic* Mask, int X, int Y);
// The point of a mouse message: the exact one while it is delivered with one, else LParam's.
win::POINT MessagePointOf(const vcl::TControl* Control, const vcl::TMessage& m);
// The caption's line height on the canvas (at least 1).
int CanvasLineHeightOf(vcl::TCanvas* Canvas);

} // namespace qv
