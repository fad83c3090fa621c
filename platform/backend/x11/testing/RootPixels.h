#pragma once
// What an X server shows, read back by end-to-end tests through a connection of their own: the
// root window's pixels as 0xRRGGBB (24-bit TrueColor, as the test servers run), and screenshots of
// them saved as PNG files to $TSL_ARTEFACT_DIR (else the current folder).
// No Xlib header here: its macros (None, Bool, Status) would break headers included after it.

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace backend::testing {

// The pixel at (x, y) of the root window; 0xDEADBEEF when it cannot be read.
uint32_t RootPixel(::Display* view, int x, int y);
// The w x h pixels from (x, y), row by row; empty when they cannot be read.
std::vector<uint32_t> GrabRoot(::Display* view, int x, int y, int w, int h);
// Each of red, green and blue within `tolerance` of the other's.
bool Near(uint32_t a, uint32_t b, int tolerance = 3);

// The folder screenshots go to: $TSL_ARTEFACT_DIR, else the current folder.
std::string ArtefactPath(const std::string& name);
// Writes w x h 0xRRGGBB pixels as an opaque RGB PNG at ArtefactPath(name) and prints
// "screenshot: <path>"; the path, or empty when it could not be written.
std::string SavePng(const std::string& name, const std::vector<uint32_t>& pixels, int w, int h);
// GrabRoot then SavePng; empty when either failed.
std::string SaveRoot(::Display* view, const std::string& name, int x, int y, int w, int h);

} // namespace backend::testing
