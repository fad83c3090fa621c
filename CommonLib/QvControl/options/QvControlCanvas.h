#pragma once
// TQvControlCanvas: the canvas of the windowless skinned controls. Its font is a skin font
// (TQvFont, FontEx) that took over the canvas's own font with its change handler and lock, and it
// draws a graphic stretched into a rectangle with a constant opacity.

#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/vcl/controls/Controls.h"

#include <cstdint>

namespace qv {

class TQvControlCanvas : public vcl::TControlCanvas {
    RTL_CLASS(TQvControlCanvas, vcl::TCanvas)
public:
    explicit TQvControlCanvas(vcl::TControl* Ctrl);
    static void DescribeClass(rtl::TClassBuilder<TQvControlCanvas>& c);

    TQvFont* FontEx() const { return FFont; }
    void SetFontEx(TQvFont* Value) { FFont->Assign(Value); }

    using vcl::TCanvas::StretchDraw;
    // Nothing for nil; else the graphic draws itself into Rect with that opacity.
    void StretchDraw(const win::RECT& Rect, vcl::TGraphic* Graphic, uint8_t Opacity);

private:
    TQvFont* FFont;
};

} // namespace qv
