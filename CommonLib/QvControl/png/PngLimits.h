#pragma once
// The size check that every picture taken from outside (files, component streams, the clipboard)
// passes before pixel memory is allocated for it.

#include "CommonLib/QvControl/png/PngErrors.h"
#include "CommonLib/QvControl/png/PngTypes.h"

#include <cstdint>

namespace qv {

// EPNGSizeExceeds unless 1 <= Width, Height <= 65535 and Width x Height is within PngMaxPixels.
inline void CheckPictureSize(int64_t Width, int64_t Height)
{
    if (Width < 1 || Height < 1 || Width > int64_t(kPngMaxDimension) || Height > int64_t(kPngMaxDimension) ||
        uint64_t(Width) * uint64_t(Height) > PngMaxPixels())
        RaisePngError<EPNGSizeExceeds>(PngText::SizeExceeds);
}

} // namespace qv
