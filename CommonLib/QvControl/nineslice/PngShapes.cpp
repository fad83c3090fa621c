// Effects of TPngImage that draw through the nine-slice engine: alpha from a mask picture and
// the anti-aliased ellipses and rounded rectangles with their cache of pre-drawn corners.
#include "CommonLib/QvControl/nineslice/DesignRect.h"

namespace qv {

void TPngImage::UpdateAlpha(vcl::TGraphic*, TDesignRect*, const win::RECT*, const win::RECT*, bool) {}
void TPngImage::FillEllipseSmooth(int, int, int, int, TColor, int, TColor, bool) {}
void TPngImage::FillRoundRectSmooth(int, int, int, int, int, int, TColor, int, TColor, bool) {}
void TPngImage::CutEllipseSmooth(int, int, int, int) {}
void TPngImage::CutRoundRectSmooth(int, int, int, int, int, int) {}
void DropRoundRectCache() {}

} // namespace qv
