#pragma once
// Private to the alpha-keeping drawing: the text replacements and the glow's blur.

#include "platform/win/gdi/Gdi.h"

#include <cstdint>
#include <vector>

namespace qv::alphadraw {

int HookDrawTextW(win::HDC dc, win::LPCWSTR text, int count, win::RECT* rect, win::UINT format);
int HookDrawTextExW(win::HDC dc, win::LPWSTR text, int count, win::RECT* rect, win::UINT format, win::DRAWTEXTPARAMS* params);
win::BOOL HookTextOutW(win::HDC dc, int x, int y, win::LPCWSTR text, int count);
win::BOOL HookExtTextOutW(win::HDC dc, int x, int y, win::UINT options, const win::RECT* rect, win::LPCWSTR text, win::UINT count,
                          const int* dx);

// Gaussian blur of an 8-bit plane in place (w x h, rows of w bytes); edges repeat.
void BlurPlane(std::vector<uint8_t>& plane, int w, int h, int radius);

} // namespace qv::alphadraw
