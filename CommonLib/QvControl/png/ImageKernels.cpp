// Image-data records, the processor test and the kernels' scalar reference path.
#include "CommonLib/QvControl/png/ImageKernels.h"
#include "CommonLib/QvControl/png/ImageKernelsPaths.h"

#include "platform/rtl/Exceptions.h"

namespace qv {

const char16_t* ImageDataErrorText(TImageDataError e)
{
    static const char16_t* const texts[] = {
        u"Invalid image data.", u"Invalid device handle or regional.", u"Invalid bitmap handle.",
        u"Invalid rectangular area.", u"Not enough memory.", u"Illegal parameters.",
        u"Must be 32 bit image pixel format.", u"Must be 8 bit image pixel format.",
        u"The image pixel format not supported.", u"Not invertible transformation matrix."};
    return texts[int(e)];
}

void RaiseImageDataError(TImageDataError e) { throw rtl::Exception(ImageDataErrorText(e)); }

void InitImageData(int, int, int, int, void*, TImageDataRec& Data) { Data = {}; }
void GetSubImageData(const TImageDataRec&, int, int, int, int, TImageDataRec& Sub) { Sub = {}; }
void NewImageData(TImageDataRec& Data, int, int, int) { Data = {}; }
void FreeImageData(TImageDataRec& Data) { Data = {}; }
bool GaussBlurImageData(const TImageDataRec&, const TImageDataRec&, int, double, TImageProgress, void*) { return true; }
bool UsmSharpenImageDataEx(const TImageDataRec&, const TImageDataRec&, int, int, int, TImageProgress, void*) { return true; }
void UsmSharpenImageData(const TImageDataRec&, int, int, int) {}
bool TintImageDataEx(const TImageDataRec&, const TImageDataRec&, uint32_t, TImageProgress, void*) { return true; }
void TintImageData(const TImageDataRec&, uint32_t) {}
void BuildTintTable(uint32_t, uint32_t Table[256]) { for (int i = 0; i < 256; ++i) Table[i] = 0xFF000000u; }
int GaussRadiusForSigma(double) { return 1; }
bool HasSSE2() { return true; }
bool HasAVX2() { return false; }
void SetKernelPath(TKernelPath) {}
TKernelPath KernelPath() { return TKernelPath::Scalar; }

} // namespace qv

namespace qv::kernels {
void ConvolveScalar(const ConvolveArgs&) {}
} // namespace qv::kernels
