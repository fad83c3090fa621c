#pragma once
// Nine-slice drawing: a picture cut by four margins into four corners, four edges and a centre;
// corners keep their size, edges and centre are stretched or tiled over the destination.
// TDesignRect carries the margins and the stretch mode of one picture of a control.
//
// The engine draws TBitmap (32-bit with alpha, transparent, or plain), TPngImage and the pictures
// of other skin classes that join it with RegisterNineSliceSource (the QVG picture).
//
// Margins that add up to more than the picture or the destination give pieces of negative size;
// those pieces are skipped, never handed on (a system stretch would mirror them).

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/graphics/Graphics.h"

namespace qv {

enum TSuperStretchMode : uint8_t { sdmDefault, sdmStretch, sdmFill, sdmFrame, sdmCorner };
RTL_ENUM(TSuperStretchMode, sdmDefault, sdmStretch, sdmFill, sdmFrame, sdmCorner)

class TDesignRect : public rtl::TPersistent {
    RTL_CLASS(TDesignRect, rtl::TPersistent)
public:
    TDesignRect() = default;
    static void DescribeClass(rtl::TClassBuilder<TDesignRect>& c);

    void Assign(rtl::TPersistent* Source) override;
    // Dest nil: clears this option silently; another option: copies into it silently.
    void AssignTo(rtl::TPersistent* Dest) override;
    bool Equals(const TDesignRect* CmpTo) const;
    // -2000 in ARight (ABottom) leaves the pair untouched; -1000 sets both to ALeft (ATop).
    // No change notification.
    void SetValue(int ALeft, int ATop, int ARight, int ABottom);
    bool Empty() const { return FLeft == 0 && FTop == 0 && FRight == 0 && FBottom == 0 && FStretchMode == sdmDefault; }
    void SetEmpty(bool Value);
    int ByIndex(int Index) const; // 0 Left, 1 Top, 2 Right, 3 Bottom
    void SetByIndex(int Index, int Value);
    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Right() const { return FRight; }
    int Bottom() const { return FBottom; }
    void SetLeft(int v) { SetByIndex(0, v); }
    void SetTop(int v) { SetByIndex(1, v); }
    void SetRight(int v) { SetByIndex(2, v); }
    void SetBottom(int v) { SetByIndex(3, v); }
    TSuperStretchMode StretchMode() const { return FStretchMode; }
    void SetStretchMode(TSuperStretchMode Value);
    bool ChangeEmpty() const { return FChangeEmpty; }
    virtual void Changed();
    // The owner for name paths: the explicit owner, else OwnerOfHandler (the object whose
    // handler OnChange is, set by whoever wires OnChange to itself), else nil.
    rtl::TPersistent* GetOwner() const override;
    void SetOwner(rtl::TPersistent* Owner) { FOwner = Owner; }
    rtl::TPersistent* OwnerOfHandler = nullptr;

    rtl::TNotifyEvent OnChange;

protected:
    int FRight = 0;
    int FBottom = 0;
    int FTop = 0;
    int FLeft = 0;
    TSuperStretchMode FStretchMode = sdmDefault;
    bool FChangeEmpty = false;
    rtl::TPersistent* FOwner = nullptr;
    rtl::String FPropName;

private:
    bool SameAs(const TDesignRect& o) const;
};

// [SECTION] the engine ------------------------------------------------------------------------

// What one DrawNineSlice call hands to its blitter.
struct TNineSliceContext {
    win::BLENDFUNCTION Blend{win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA};
    BYTE Opacity = 255;
    vcl::TCanvas* Canvas = nullptr;
    TPngImage* DstPng = nullptr;
    win::HDC DC = nullptr;
    vcl::TGraphic* Graphic = nullptr; // the source picture
    win::HDC SourceDC = nullptr;      // a TBitmap source's canvas handle
    win::COLORREF TransparentColor = 0;
    int MaskMode = 0;
    TPngAlphaMode DstAlphaMode = TPngAlphaMode::pamUnknown;
    const win::RECT* Clip = nullptr;
};

// Draws the source rectangle into the destination rectangle, scaling when the sizes differ.
using TNineSliceBlit = void (*)(const TNineSliceContext& Context, int DstX, int DstY, int DstW, int DstH, int SrcX,
                                int SrcY, int SrcW, int SrcH);

// Pictures of other classes join the engine with their size and piece drawer. Match answers
// whether a graphic is of that class; the blitter gets the graphic in Context.Graphic.
struct TNineSliceSource {
    bool (*Match)(vcl::TGraphic* Graphic) = nullptr;
    TNineSliceBlit Blit = nullptr;
};
void RegisterNineSliceSource(const TNineSliceSource& Source);

// Tiles one source piece over a destination piece from the top-left; the last row and column
// are cropped; at least one blit is made.
void TileDraw(TNineSliceBlit Blit, const TNineSliceContext& Context, int DstX, int DstY, int DstW, int DstH,
              int SrcX, int SrcY, int SrcW, int SrcH);

// The engine. Blend nil: the default {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}.
void DrawNineSlice(const win::BLENDFUNCTION* Blend, win::HDC DC, vcl::TGraphic* Graphic, const win::RECT& DstRect,
                   int Left, int Top, int Right, int Bottom, TSuperStretchMode Mode, vcl::TCanvas* Canvas = nullptr,
                   int MaskMode = 0, TPngImage* DstPng = nullptr,
                   TPngAlphaMode DstAlphaMode = TPngAlphaMode::pamUnknown, const win::RECT* Clip = nullptr);

// The same engine with a blitter of the caller's (tests record the pieces with it).
void DrawNineSliceWith(TNineSliceBlit Blit, const TNineSliceContext& Context, int SrcWidth, int SrcHeight,
                       const win::RECT& DstRect, int Left, int Top, int Right, int Bottom, TSuperStretchMode Mode);

// [SECTION] the drawing entry points of the controls ---------------------------------------------

void DrawGraphicBlend(const win::BLENDFUNCTION* Blend, vcl::TCanvas* Canvas, vcl::TGraphic* Graphic,
                      const win::RECT& Rect, TDesignRect* Option, win::HDC DC = nullptr);
// A nil Option counts as an empty option.
void DrawGraphicDesign(vcl::TCanvas* Canvas, vcl::TGraphic* Graphic, const win::RECT& Rect, TDesignRect* Option,
                       win::HDC DC = nullptr);
void StretchDrawDesign(vcl::TCanvas* Canvas, const win::RECT& Rect, TDesignRect* Option, vcl::TGraphic* Graphic);
void DrawGraphicMargins(vcl::TCanvas* Canvas, const win::RECT& Rect, vcl::TGraphic* Graphic, int Left, int Top,
                        int Right, int Bottom, TSuperStretchMode StretchMode, win::HDC DC = nullptr);

// [SECTION] the rounded-rectangle cache of the smooth shapes -------------------------------------

// A pre-drawn rounded rectangle (width x height, corners w1 x h1) of the three most recently used
// parameter sets; the picture stays the cache's (callers never free it).
TPngImage* GetCachedRoundRect(int Offset, int Width, int Height, int w1, int h1, TColor FillColor, int FrameWidth,
                              TColor FrameColor, bool InsidePenStyle, int PenWidth);
// Drops the pre-drawn rounded rectangles (named colours are resolved only when drawn, so they
// go when the skin's colours change; also at shutdown).
void DropRoundRectCache();
// The image library's start-up and shutdown of the cache: starting empties it and has it dropped
// on every change of the skin's colours (once, however often it starts); stopping ends that and
// empties it.
void StartRoundRectCache();
void StopRoundRectCache();

} // namespace qv
