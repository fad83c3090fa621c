#pragma once
// Buffered painting of the windowed skinned controls (custom controls, panels, layer forms).
// SkinPreWndProc runs first in their window procedure and keeps the draw buffers of their binding
// in step with moves, size and colour changes, and unscales mouse points by DrawScale.
// PaintParentBackground paints what lies behind a control into a DC; PaintWinControlTo paints a
// windowed control and its windowed children into a DC; IsRectCoveredAbove tells when an opaque
// sibling above hides a rectangle.
//
// Main thread only.

#include "CommonLib/QvControl/controlbase/ControlBase.h"

namespace qv {

// WM_PAINT with one of these in LParam only validates the window.
constexpr win::LPARAM kPaintValidateOnly1 = 0x9988, kPaintValidateOnly2 = 0x8899;

void SkinPreWndProc(vcl::TWinControl* Control, vcl::TMessage& Message, TQvSkinClass* Skin);

// WM_PAINT of a windowed skinned control: into the given DC, validation only for the two markers,
// else through a top-down 32-bit paint buffer. The control's own drawing is cached in the draw
// buffer, what lies behind it in the background buffer (blurred in its own buffer); a paint that no
// invalidation asked for draws the cached picture with the control's opacity, gray mode,
// smoothing, blur and scale.
void SkinWMPaint(vcl::TWinControl* Control, vcl::TMessage& Message, TQvSkinClass* Skin);

void PaintParentBackground(vcl::TControl* Control, win::HDC DC, int OffsetX, int OffsetY);
void PaintParentBackground(vcl::TControl* Control, vcl::TCanvas* Canvas, int OffsetX, int OffsetY);

// Paints Control (and its windowed children) into DC at (X, Y). Self: the control whose
// background is being painted (the walks stop there); Rect (in Parent's client coordinates):
// only children meeting it are painted, nil for all.
void PaintWinControlTo(vcl::TWinControl* Control, win::HDC DC, int X, int Y, const vcl::TControl* Self,
                       const RECT* Rect, const vcl::TControl* Parent);

// A sibling after position Index (in List, nil: the parent's controls; the walk stops at Self)
// is visible, opaque and covers Rect (parent's client coordinates) entirely. A windowed sibling
// covers with its rectangle when it has no region, with its box when the region is simple, never
// with a complex region.
bool IsRectCoveredAbove(const std::vector<vcl::TControl*>* List, const vcl::TControl* Control, const vcl::TControl* Self,
                        const RECT& Rect, int Index);

// A skinned windowed control whose painting into a given DC sets every pixel of its area whatever
// the DC held (it copies its picture over the area or clears the area first): buffered, without
// its parent's background, not painting for its own buffered paint.
bool PaintDefinesItsArea(const vcl::TWinControl* Control);

// Clears r of dc to transparent black (all bytes 0), also on alpha targets.
void Blackness(win::HDC dc, const RECT& r);

// The size of a draw buffer for a control of W x H: unchanged while it holds the control, else
// grown with slack so that small changes of size keep it.
win::SIZE GrownBufferSize(int BufferW, int BufferH, int W, int H);

} // namespace qv
