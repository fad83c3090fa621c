#pragma once
// The skin's behaviours for every control of the class library, put into the control hook table
// (vcl::ControlHooks()) and into the InvalidateRect entry at the skin's start, and taken out at
// its end. Each handler keeps the handler that stood before it and calls it for the standard
// part: scale-aware coordinate mapping (DrawScale) with the host offset of forwarded controls,
// the mapping and bounds of graphic controls inside graphic parents, right and bottom size limits,
// moves that tell auto-aligned controls, exact 32-bit mouse points, the wheel handed to the
// control under the mouse and then up the control parents, cursors and drag targets from the
// deepest graphic child, the invalidation notices of moving, growing, showing and aligned windows,
// handle-free alignment and client rectangles, and mouse forwarding to controls that composite
// controls show (list rows, menus).
//
// A row goes in only while its saved handler is empty, so a second install changes nothing;
// RemoveVclHooks puts back what was there, leaving the table as it found it.

#include "platform/vcl/controls/Controls.h"

namespace qv {

// The painting replacements of layered forms (images, windowless children, background erasing);
// set before InstallVclHooks, nil rows stay as they are.
struct TSkinPaintHandlers {
    vcl::TControlHooks::ImagePaintProc ImagePaint = nullptr;
    vcl::TControlHooks::PaintControlsProc PaintControls = nullptr;
    vcl::TControlHooks::WinMessageProc WMEraseBkgnd = nullptr;
};
void SetSkinPaintHandlers(const TSkinPaintHandlers& handlers);

void InstallVclHooks();
void RemoveVclHooks();
// The later row that the first auto-aligned control puts in: Resize tells the controls placed
// against this one, then the control's own resize handling runs.
void InstallResizeHook();
bool VclHooksInstalled();

// The handlers that stood before the skin's (the standard ones while nothing is installed); the
// skin's own code calls them for the plain behaviour.
const vcl::TControlHooks& PreviousControlHooks();

} // namespace qv
