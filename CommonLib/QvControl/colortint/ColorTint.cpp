// Tinting of skin colour values through the picture library's tint table.

#include "CommonLib/QvControl/colortint/ColorTint.h"

#include "CommonLib/QvControl/png/ImageKernels.h"

namespace qv {

TColor TintColorValue(TColor color, TColor tintColor)
{
    const uint32_t v = uint32_t(SkinColorToRGB(color));
    const uint32_t gray = (77 * (v & 0xFF) + 151 * ((v >> 8) & 0xFF) + 28 * ((v >> 16) & 0xFF)) >> 8;
    const uint32_t t = uint32_t(SkinColorToRGB(tintColor));
    uint32_t table[256];
    BuildTintTable(0xFF000000u | ((t & 0xFF) << 16) | (t & 0xFF00) | ((t >> 16) & 0xFF), table);
    // The pixel (gray, gray, gray, alpha of v) as the tint leaves it, read back as a colour.
    const uint32_t e = table[gray], alpha = v >> 24;
    const uint32_t pixel = ((e >> 16) & 0xFF) | (e & 0xFF00) | ((e & 0xFF) << 16);
    return TColor(alpha == 0xFF ? pixel : pixel | (alpha << 24));
}

} // namespace qv
