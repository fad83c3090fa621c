// The canvas of the windowless skinned controls.

#include "CommonLib/QvControl/options/QvControlCanvas.h"

#include <memory>

namespace qv {

TQvControlCanvas::TQvControlCanvas(vcl::TControl* Ctrl) : vcl::TControlCanvas(Ctrl)
{
    auto font = std::make_unique<TQvFont>(Ctrl, nullptr);
    // The pointer is taken before the move, which empties the unique_ptr. FFont does not own the
    // font.
    FFont = font.get();
    AdoptFont(std::move(font));
}

void TQvControlCanvas::DescribeClass(rtl::TClassBuilder<TQvControlCanvas>& c)
{
    c.Property(u"FontEx", &TQvControlCanvas::FontEx, &TQvControlCanvas::SetFontEx);
}

void TQvControlCanvas::StretchDraw(const win::RECT& Rect, vcl::TGraphic* Graphic, uint8_t Opacity)
{
    if (!Graphic) return;
    Changing();
    // The handle, font, pen and brush are requested before the graphic draws, between the Changing
    // and Changed notices; a nil graphic raises neither.
    RequiredState(vcl::TCanvasState{vcl::csHandleValid, vcl::csFontValid, vcl::csPenValid, vcl::csBrushValid});
    Graphic->DrawTransparent(this, Rect, Opacity);
    Changed();
}

} // namespace qv
