#pragma once
// Alpha-keeping drawing. Skinned windows are drawn into 32-bit buffers whose alpha channel
// matters, while plain drawing writes colour only and leaves alpha 0 where it draws. The
// replacements here sit in the drawing layer's entry table (InstallApiHooks) in front of the plain
// routines of FillRect, FrameRect, DrawEdge, DrawFrameControl, DrawTextW, DrawTextExW, StretchBlt,
// SetPixel, BitBlt, Rectangle, LineTo, Polyline, Ellipse, RoundRect, TextOutW and ExtTextOutW. On
// an alpha target (a DC marked by MakeDC32, or a picture's DC that keeps alpha) they draw so that
// the pixels they touch end with correct alpha: opaque for plain colours, translucent for colours
// whose high byte is 1..254, untouched elsewhere; a pen, brush or text colour of clNone draws
// nothing. Every other DC gets the plain routine unchanged.
//
// Text on alpha targets goes through the DC's coverage sink: each pixel gets alpha = coverage x
// text alpha / 255 and the text colour premultiplied by it. With DT_SHADOWGLOW in the DrawText
// format or the ExtTextOut options a soft dark glow (the coverage thickened one pixel down, blurred
// with radius 3) is blended one pixel right and down under the text first. The bit never reaches
// the plain routine.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/vcl/graphics/Graphics.h"

#include <cstdint>
#include <string_view>

namespace qv {

using win::DT_SHADOWGLOW;

// [SECTION] alpha targets
// Registers DC as an alpha target owned by Obj (nothing for DC 0); RemoveDC32 ends it when Obj is
// the owner. The mark lives on the DC (see win::DcMark), so it ends with the DC at the latest.
void MakeDC32(win::HDC DC, void* Obj);
void RemoveDC32(win::HDC DC, void* Obj);
// Marks DC as Obj's alpha target for the scope's life, also when the painting throws.
class TScopedDC32 {
public:
    TScopedDC32(win::HDC DC, void* Obj) : FDC(DC), FObj(Obj) { MakeDC32(DC, Obj); }
    ~TScopedDC32() { RemoveDC32(FDC, FObj); }
    TScopedDC32(const TScopedDC32&) = delete;
    TScopedDC32& operator=(const TScopedDC32&) = delete;

private:
    win::HDC FDC;
    void* FObj;
};
// A picture's DC carries the picture's header as its win::DcMark::Picture mark; this test (set by
// the picture library) says whether that picture keeps alpha (32 bits, alpha not ignored).
using TPictureAlphaTest = bool (*)(void* Owner);
void SetPictureAlphaTest(TPictureAlphaTest Test);
// A memory DC whose current bitmap is a 32-bit DIB section.
bool IsDib32Dc(win::HDC DC);
bool IsAlpha32Target(win::HDC DC);

// [SECTION] alpha repair and the engines of the replacements
// ForceOpaque: alpha 255 over the area; otherwise alpha becomes 255 - alpha (what plain drawing
// just wrote, alpha 0, ends opaque). Colours stay. Logical coordinates, through the DC's clip.
void RepairAlpha(win::HDC DC, int X, int Y, int W, int H, bool ForceOpaque, bool BrushSelected = false);
// The StretchBlt replacement; a raster operation of 0 means SRCCOPY with alpha repair on any 32-bit
// DIB memory DC (the picture drawing calls it so).
win::BOOL StretchBltAlpha(win::HDC Dst, int X, int Y, int W, int H, win::HDC Src, int XSrc, int YSrc, int WSrc, int HSrc,
                          win::DWORD Rop);
using TFillRectProc = int (*)(win::HDC, const win::RECT*, win::HBRUSH);
int AlphaFillRect(TFillRectProc FillProc, win::HDC DC, const win::RECT& Rect, const win::LOGBRUSH& LogBrush, win::HBRUSH Brush);
// Alpha-aware fill on any DC; PColor, when given, replaces the brush colour (a skin colour).
int FillRectAlpha(win::HDC DC, const win::RECT& Rect, win::HBRUSH Brush, const vcl::TColor* PColor);

// [SECTION] hooks
// Puts the replacements into the entry table (once; installing again changes nothing) and, at
// shutdown, the previous entries back in reverse order.
void InstallApiHooks();
void RemoveApiHooks();
bool ApiHooksInstalled();
// Single redirections of other units on the same table: for each Names[i] of DllName whose
// NewProcs[i] is set, the entry is replaced and the previous one stored in *OldProcs[i] (when
// OldProcs and OldProcs[i] are given); restoring is the same call with the saved entries. Module
// stays for the callers' sake (the table serves the whole process). Answers how many entries were
// replaced; names the table lacks are left alone.
int PatchImportTable(intptr_t Module, std::string_view DllName, int Count, const char* const* Names, void** const* OldProcs,
                     void* const* NewProcs);
// True on a thread while the text replacement runs a plain text routine.
bool InSystemTextCall();

// Debug aid: copies what DC shows (a picture's DC: the picture) onto the screen at (X, Y); nil
// does nothing.
void DebugDrawDCToScreen(win::HDC DC, int X, int Y);

// [SECTION] colour drawing
// A solid or two-colour gradient (left to right when Horizontal) whose colours may carry alpha;
// clDefault takes the other colour.
void FillGradientAlpha(vcl::TCanvas* Canvas, const win::RECT& Rect, vcl::TColor StartColor, vcl::TColor EndColor, bool Horizontal);

} // namespace qv
