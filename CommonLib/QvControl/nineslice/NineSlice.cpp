// The nine-slice engine, its tiling, the per-class piece blitters and the drawing entry points.
#include "CommonLib/QvControl/nineslice/DesignRect.h"

namespace qv {

void RegisterNineSliceSource(const TNineSliceSource&) {}
void TileDraw(TNineSliceBlit, const TNineSliceContext&, int, int, int, int, int, int, int, int) {}
void DrawNineSlice(const win::BLENDFUNCTION*, win::HDC, vcl::TGraphic*, const win::RECT&, int, int, int, int,
                   TSuperStretchMode, vcl::TCanvas*, int, TPngImage*, TPngAlphaMode, const win::RECT*) {}
void DrawNineSliceWith(TNineSliceBlit, const TNineSliceContext&, int, int, const win::RECT&, int, int, int, int,
                       TSuperStretchMode) {}
void DrawGraphicBlend(const win::BLENDFUNCTION*, vcl::TCanvas*, vcl::TGraphic*, const win::RECT&, TDesignRect*, win::HDC) {}
void DrawGraphicDesign(vcl::TCanvas*, vcl::TGraphic*, const win::RECT&, TDesignRect*, win::HDC) {}
void StretchDrawDesign(vcl::TCanvas*, const win::RECT&, TDesignRect*, vcl::TGraphic*) {}
void DrawGraphicMargins(vcl::TCanvas*, const win::RECT&, vcl::TGraphic*, int, int, int, int, TSuperStretchMode, win::HDC) {}

} // namespace qv
