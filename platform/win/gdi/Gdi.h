#pragma once
// The drawing layer: device contexts over 32-bit DIB surfaces, bitmaps, pens, brushes, regions,
// fonts and text, with the names, arguments and results the system's code expects of them.
//
// Pixels are B, G, R, A bytes (0xAARRGGBB little-endian). Plain drawing behaves as the platform's
// drawing does on such surfaces: it writes colour and leaves alpha 0 in the pixels it touches
// (fills, lines, text), copies all 32 bits from 32-bit sources, and treats the alpha byte as an
// ordinary bit field in raster operations (DSTINVERT complements all 32 bits, WHITENESS writes
// 0xFFFFFFFF, BLACKNESS 0). The skin library's alpha-keeping drawing builds on the hook slots of
// ApiHooks.h and the text coverage sink of TextCoverage.h.
//
// Coordinates are logical (MM_TEXT: device = logical - window origin + viewport origin).
// Rectangles exclude their right and bottom edges. Handles are checked: a stale or foreign
// handle makes a call fail with the platform's failure value, never crash.
//
// Sections:  [SECTION] device contexts   [SECTION] objects   [SECTION] bitmaps and DIBs
//            [SECTION] blits             [SECTION] shapes     [SECTION] regions and clipping
//            [SECTION] fonts and text    [SECTION] user drawing (FillRect, DrawEdge, DrawText)
//            [SECTION] system colours

#include "platform/win/gdi/GdiTypes.h"

#include <string>

namespace win {

// [SECTION] device contexts -------------------------------------------------------------------
HDC CreateCompatibleDC(HDC dc); // a memory DC with a 1x1 32-bit bitmap selected; dc may be 0
BOOL DeleteDC(HDC dc);
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type); // OBJ_BITMAP, OBJ_PEN, OBJ_BRUSH, OBJ_FONT
int SaveDC(HDC dc);                          // the new save level, 0 on failure
BOOL RestoreDC(HDC dc, int savedDC);         // a level, or negative: relative to the current one
int GetDeviceCaps(HDC dc, int index);

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);

int SetROP2(HDC dc, int mode); // previous mode, 0 on failure
int GetROP2(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color); // CLR_INVALID on failure
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
UINT SetTextAlign(HDC dc, UINT align); // GDI_ERROR on failure
UINT GetTextAlign(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL GetCurrentPositionEx(HDC dc, POINT* position);
BOOL GdiFlush();

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
constexpr UINT GDI_ERROR = 0xFFFFFFFF;

// [SECTION] objects ---------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object); // previous object; for a region: the region type
BOOL DeleteObject(HGDIOBJ object);            // stock objects and selected objects are kept
int GetObjectW(HGDIOBJ object, int size, void* buffer); // bytes written; size 0/nil: bytes needed
inline int GetObject(HGDIOBJ object, int size, void* buffer) { return GetObjectW(object, size, buffer); }

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

// [SECTION] bitmaps and DIBs -------------------------------------------------------------------
// A DIB section of 1, 4, 8, 24 or 32 bits; *bits receives the pixel memory (rows 4-byte aligned,
// bottom-up for a positive height). Drawing targets must be 32-bit; other depths serve as blit
// sources and destinations of DIB transfers.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height); // 32-bit, device-dependent (bmBits nil)
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);

// [SECTION] blits -----------------------------------------------------------------------------
// Negative extents: BitBlt normalises both rectangles; StretchBlt and StretchDIBits mirror when
// the signs of source and destination extents differ. AlphaBlend refuses negative extents and a
// source rectangle outside the source surface (FALSE), as the platform does.
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
int StretchDIBits(HDC dc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop); // scan lines, 0 on failure
int SetDIBitsToDevice(HDC dc, int xDst, int yDst, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, BLENDFUNCTION blend);
BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, UINT transparent);
BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount, ULONG mode);
BOOL MaskBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask, int yMask, DWORD rop);

// [SECTION] shapes ----------------------------------------------------------------------------
// Geometry of the platform: the outline of Rectangle/Ellipse/RoundRect lies inside the box (right
// and bottom edges excluded); with a null pen the fill is one pixel smaller on the right and
// bottom; lines leave out their last point.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolyPolygon(HDC dc, const POINT* points, const int* counts, int polygons);
BOOL LineTo(HDC dc, int x, int y);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color); // the colour set, CLR_INVALID (-1) outside
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);                  // CLR_INVALID outside the clip or surface

// [SECTION] regions and clipping -------------------------------------------------------------
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN ExtCreateRegion(const void* xform, DWORD size, const RGNDATAHEADER* data); // header + RECTs
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, RECT* box);
// Header (RGNDATAHEADER) followed by the rectangles; size 0/nil asks for the bytes needed.
DWORD GetRegionData(HRGN region, DWORD size, void* data);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int w, int h);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL InvertRgn(HDC dc, HRGN region);

int SelectClipRgn(HDC dc, HRGN region); // region in device units; nil removes the clip
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipRgn(HDC dc, HRGN region);    // 1 with a clip region copied, 0 without one, -1 error
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
int GetClipBox(HDC dc, RECT* rect);     // logical units; the region type
BOOL RectVisible(HDC dc, const RECT* rect);
BOOL PtVisible(HDC dc, int x, int y);

// [SECTION] fonts and text --------------------------------------------------------------------
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONTW* font) { return CreateFontIndirectW(font); }
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
inline BOOL GetTextMetrics(HDC dc, TEXTMETRICW* metrics) { return GetTextMetricsW(dc, metrics); }
int GetTextFaceW(HDC dc, int count, LPWSTR face);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// fit: how many characters fit into maxExtent (when fit is given); dx: the extent after each character.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, int* widths);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx);
int SetTextCharacterExtra(HDC dc, int extra);

// [SECTION] user drawing ----------------------------------------------------------------------
// A brush value 1..31 stands for the system colour brush of (value - 1), as the platform allows.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);

// Text in a rectangle. The result is the height of the text (with DT_VCENTER or DT_BOTTOM the
// offset from the rectangle's top to the text's bottom), 0 on failure. DT_CALCRECT only measures
// and moves the rectangle's right and bottom edges (see DrawTextLayout.h for the rules).
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format); // DT_MODIFYSTRING: buffer untouched
// With DT_MODIFYSTRING the changed text (ellipsis included) is written back into text, never more
// than count characters (count is the buffer's length; the text itself ends at the first NUL).
int DrawTextExW(HDC dc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params);
// The safe form of DT_MODIFYSTRING: text becomes the text as drawn (ellipsis included).
int DrawTextModify(HDC dc, std::u16string& text, RECT* rect, UINT format, DRAWTEXTPARAMS* params = nullptr);
inline int DrawText(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) { return DrawTextW(dc, text, count, rect, format); }

// [SECTION] system colours --------------------------------------------------------------------
DWORD GetSysColor(int index);       // 0 for an unknown index
HBRUSH GetSysColorBrush(int index); // a stock brush; nil for an unknown index
// The table can be replaced (a theme, a test); indexes outside 0..COLOR_ENDCOLORS are ignored.
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors);

} // namespace win
