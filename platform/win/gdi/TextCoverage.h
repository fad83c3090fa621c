#pragma once
// Anti-aliased glyph coverage for callers that keep alpha. Plain text drawing blends the text
// colour into the surface by each glyph pixel's coverage and leaves alpha 0 there, as the
// platform does. A caller that needs correct alpha (the skin library's text drawing on 32-bit
// paint buffers) installs a sink on the DC: every text run the DC draws (TextOut, ExtTextOut,
// DrawText, underlines and strike-outs included) is then handed to the sink as a coverage mask
// instead of being blended. Background fills (OPAQUE mode, ETO_OPAQUE) are drawn as usual.

#include "platform/win/gdi/GdiTypes.h"

namespace win {

// 8-bit coverage (0 = none, 255 = full) in device pixels; already limited to the DC's clip.
struct CoverageMask {
    int x = 0, y = 0;          // device position of the mask's top-left pixel
    int width = 0, height = 0;
    int stride = 0;            // bytes per mask row
    const uint8_t* data = nullptr;
    bool antialiased = true;   // false: every value is 0 or 255 (NONANTIALIASED_QUALITY)
};

using TextCoverageSink = void (*)(void* context, HDC dc, const CoverageMask& mask, COLORREF textColor);

// Installs (sink non-nil) or removes (nil) the DC's sink; answers the previous one.
TextCoverageSink SetTextCoverageSink(HDC dc, TextCoverageSink sink, void* context, void** previousContext = nullptr);

} // namespace win
