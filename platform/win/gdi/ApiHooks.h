#pragma once
// Replaceable drawing entries. The routines below are reached through one table of entry
// points, so the skin library can put its alpha-keeping replacements in front of the plain
// drawing for every caller, keep the previous entry, and put it back at shutdown (in reverse
// order). `win::sys::` holds the plain routines themselves: what a replacement calls to reach the
// system drawing without going through any hook again.
//
//   void** slot = win::FindApiEntry("gdi32.dll", "BitBlt");
//   savedBitBlt = *slot; *slot = reinterpret_cast<void*>(&MyBitBlt);   // install
//   *slot = savedBitBlt;                                                // remove

#include "platform/win/gdi/Gdi.h"

#include <string_view>

namespace win {

using FillRectProc = int (*)(HDC, const RECT*, HBRUSH);
using FrameRectProc = int (*)(HDC, const RECT*, HBRUSH);
using DrawEdgeProc = BOOL (*)(HDC, RECT*, UINT, UINT);
using DrawFrameControlProc = BOOL (*)(HDC, RECT*, UINT, UINT);
using DrawTextWProc = int (*)(HDC, LPCWSTR, int, RECT*, UINT);
using DrawTextExWProc = int (*)(HDC, LPWSTR, int, RECT*, UINT, DRAWTEXTPARAMS*);
using StretchBltProc = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, DWORD);
using SetPixelProc = COLORREF (*)(HDC, int, int, COLORREF);
using BitBltProc = BOOL (*)(HDC, int, int, int, int, HDC, int, int, DWORD);
using RectangleProc = BOOL (*)(HDC, int, int, int, int);
using LineToProc = BOOL (*)(HDC, int, int);
using PolylineProc = BOOL (*)(HDC, const POINT*, int);
using EllipseProc = BOOL (*)(HDC, int, int, int, int);
using RoundRectProc = BOOL (*)(HDC, int, int, int, int, int, int);
using TextOutWProc = BOOL (*)(HDC, int, int, LPCWSTR, int);
using ExtTextOutWProc = BOOL (*)(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const int*);

// The address of the entry slot of a routine, by module ("user32.dll", "gdi32.dll"; compared
// without regard to case) and name; nil when the layer has no such entry. Routines of other
// layers can join the table with RegisterApiEntry (the image list's ImageList_DrawEx, say).
void** FindApiEntry(std::string_view module, std::string_view name);
bool RegisterApiEntry(std::string_view module, std::string_view name, void** slot);

// Marks that the skin library keeps on a device context: which DCs are its 32-bit paint buffers
// and picture DCs ("alpha targets", drawn into with alpha kept) and who owns them. A mark belongs
// to the DC: it lives as long as the DC, SaveDC/RestoreDC leave it alone, and a new DC starts
// without marks, even one whose handle value an old DC had.
enum class DcMark { AlphaTarget, Picture };
void* SetDcMark(HDC dc, DcMark mark, void* value); // answers the previous value (nil for no DC)
void* GetDcMark(HDC dc, DcMark mark);

namespace sys {
// The plain routines (what the entries hold at start).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
int DrawTextExW(HDC dc, LPWSTR text, int count, RECT* rect, UINT format, DRAWTEXTPARAMS* params);
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int* dx);
} // namespace sys

} // namespace win
