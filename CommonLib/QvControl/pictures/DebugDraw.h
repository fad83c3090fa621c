#pragma once
// Diagnostic aids: paint a picture, or what a GDI handle holds, onto the screen at X, Y, so a
// developer sees it while stepping through drawing code. With nothing to draw they do nothing.

#include "platform/vcl/graphics/Graphics.h"

namespace qv {

// Graphic when given; else Handle: a device context (its clip box copied), a bitmap (through a
// PNG picture) or an icon.
// (What a device context holds alone: DebugDrawDCToScreen of the alpha-keeping drawing.)
void DebugDrawToScreen(vcl::TGraphic* Graphic, void* Handle, int X, int Y);

} // namespace qv
