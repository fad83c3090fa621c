// The SSE2 path of the image kernels.
#include "CommonLib/QvControl/png/ImageKernelsPaths.h"

namespace qv::kernels {

void ConvolveSSE2(const ConvolveArgs& a) { ConvolveScalar(a); }

} // namespace qv::kernels
