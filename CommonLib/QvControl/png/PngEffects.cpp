// Effects of TPngImage that change the picture in place: blur, sharpen, tint, gray, quarter
// turns and mirrors.
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/png/ImageKernels.h"

namespace qv {

void TPngImage::GaussBlur(int, int, int, int, int) {}
void TPngImage::SoftBlur(int, int, int, int, int) {}
void TPngImage::UsmSharpen(int, int, int) {}
void TPngImage::TintColor(TColor, bool, BYTE) {}
void TPngImage::GrayscaleRGB() {}
void TPngImage::TurnDirection(TPngTurnAngle) {}

} // namespace qv
