#include "CommonLib/QvControl/qvg/QvgImage.h"

#include "platform/rtl/SysUtils.h"

namespace qv {

TQvgNameResolver QvgNameResolver;

uint64_t QvgTickCount64() { return rtl::GetTickCount64(); }

uint64_t TTickCount64Emulation::Next(uint32_t tick32)
{
    if (tick32 < FLast) FOffset += uint64_t(1) << 32;
    FLast = tick32;
    return FOffset + tick32;
}

} // namespace qv
