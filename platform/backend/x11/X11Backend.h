#pragma once
// The X11 display: top-level windows on a 32-bit ARGB visual, undecorated through the window
// manager's hints, shaped by the window region (Shape extension), click-through by an empty input
// shape, popups that take no activation as override-redirect windows, the window manager's move
// request for the system move command, WM_CLASS and the window name as class and caption, the
// keyboard through the input method with UTF-8 text, the CLIPBOARD selection, cursors of the
// cursor theme (libXcursor; the cursor font without one), the monitors from XRandR (each with its
// part of _NET_WORKAREA and its own DPI: Xft.dpi on the primary, scaled by pixel density on the
// others), and an I/O error handler that ends the program through win::InputDisplayLost when the
// connection to the server is lost.

#include "platform/win/user/DisplayBackend.h"

#include <memory>

namespace backend {

class X11Backend;

// Opens the display (nil: $DISPLAY) and returns its backend, or nil when it cannot be opened.
std::unique_ptr<win::DisplayBackend> CreateX11Backend(const char* displayName = nullptr);

// Opens the display on a thread of its own and asks what a new backend asks the server first, so
// that a start goes on meanwhile: the next CreateX11Backend of the same display takes that
// connection (waiting for the thread if need be); one of another display is closed then. Until
// then nothing of it is seen: no window, no event, no change on the server.
void PrepareX11Display(const char* displayName = nullptr);

// The X window that shows a top-level window of this process (0 when there is none).
unsigned long X11WindowOf(win::HWND hwnd);

} // namespace backend
