#pragma once
// The Windows-like base types that the drawing layer, the window layer and the class library
// share: integer types, handles, rectangles, points, sizes, colour references. Numeric values
// keep Windows' meaning where the system's code builds on them.

#include <cstdint>

namespace win {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = DWORD; // 0x00BBGGRR

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Handles are opaque pointers to objects of the layer; 0 (nullptr) is "no handle".
struct HandleObject;
using HANDLE = HandleObject*;
using HWND = struct WindowObject*;
using HDC = struct DeviceContext*;
using HGDIOBJ = struct GdiObject*;
using HBITMAP = struct BitmapObject*;
using HBRUSH = struct BrushObject*;
using HPEN = struct PenObject*;
using HFONT = struct FontObject*;
using HRGN = struct RegionObject*;
using HICON = struct IconObject*;
using HCURSOR = struct CursorObject*;
using HMONITOR = struct MonitorObject*;
using HINSTANCE = struct ModuleObject*;
using HMODULE = HINSTANCE;

struct POINT {
    LONG x = 0, y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    LONG cx = 0, cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(MAKELONG(WORD(lo), WORD(hi))); }
constexpr int GET_X_LPARAM(LPARAM v) { return int(int16_t(LOWORD(uintptr_t(v)))); }
constexpr int GET_Y_LPARAM(LPARAM v) { return int(int16_t(HIWORD(uintptr_t(v)))); }

// MulDiv with rounding, as the platform defines it (-1 on a zero divisor).
inline int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    const int64_t p = int64_t(number) * numerator;
    const int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
    const int64_t q = ((p < 0) != (denominator < 0)) ? (p - half) / denominator : (p + half) / denominator;
    return int(q);
}

} // namespace win
