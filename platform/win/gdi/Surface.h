#pragma once
// Device contexts over pixel memory that the caller owns, for the window layer and the display
// backends (a window's backing store, a layered window's buffer), and direct access to the pixels
// behind a DC or bitmap for pixel kernels.

#include "platform/win/gdi/GdiTypes.h"

#include <cstddef>

namespace win {

// The pixels behind a DC or a bitmap. scan0 is the top row; pitch is the byte distance from a
// row to the one below it (negative for bottom-up memory). 32-bit pixels are B, G, R, A.
struct SurfaceInfo {
    uint8_t* scan0 = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    int bitCount = 0;
    uint8_t* Row(int y) const { return scan0 + std::ptrdiff_t(y) * pitch; }
    uint32_t* Pixels32(int y) const { return reinterpret_cast<uint32_t*>(Row(y)); }
};

// A DC (OBJ_DC) that draws into caller-owned 32-bit memory: width x height pixels, stride bytes
// per row (at least width * 4), rows top-down or bottom-up. The memory must outlive the DC or be
// replaced with SetSurfaceDCBits first. Nil for bad arguments.
HDC CreateSurfaceDC(void* bits, int width, int height, int stride, bool topDown);
// Points an existing surface DC at new memory (after a resize); the clip resets to the surface.
BOOL SetSurfaceDCBits(HDC dc, void* bits, int width, int height, int stride, bool topDown);

// The system clip of a DC, in device units: every drawing call stays inside it, whatever clip the
// application selects; SelectClipRgn, ExtSelectClipRgn, SaveDC/RestoreDC and SetSurfaceDCBits
// leave it in place. GetClipBox and the visibility tests see the intersection, GetClipRgn only the
// application's clip. The window layer sets it to a window DC's visible area; nil removes it.
// FALSE for a handle that is no DC or no region.
BOOL SetDCSystemClip(HDC dc, HRGN region);
// The same from count rectangles in device units (no region object made on the way).
BOOL SetDCSystemClipRects(HDC dc, const RECT* rects, int count);

// The window a DC paints (set by the window layer's GetDC/BeginPaint), nil for memory DCs.
void SetDCWindow(HDC dc, HWND window);
HWND WindowFromDC(HDC dc);

bool GetDCSurface(HDC dc, SurfaceInfo& info);            // the surface the DC draws into
bool GetBitmapSurface(HBITMAP bitmap, SurfaceInfo& info); // any bit depth
// Sets every pixel of the logical rectangle that the DC's clip lets through to value, all four
// bytes as given (a copy from a picture of that one value leaves the same). 32-bit DCs only.
BOOL FillSurfaceRect(HDC dc, const RECT& rect, uint32_t value);

// Facts of the display that GetDeviceCaps reports (the backend sets them; 96 DPI until then).
void SetScreenDeviceCaps(int dpiX, int dpiY, int width, int height);

} // namespace win
