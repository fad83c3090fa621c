// The AVX2 path of the image kernels (compiled with -mavx2, called only after the processor test).
#include "CommonLib/QvControl/png/ImageKernelsPaths.h"

namespace qv::kernels {

void ConvolveAVX2(const ConvolveArgs& a) { ConvolveScalar(a); }

} // namespace qv::kernels
