/*
 * Creates a scroll bar for the engine and switches it on or off.
 */
#include "CommonLib/QvControl/treeview/TvScrollBar.h"

namespace qv {

TTvScrollBar::TTvScrollBar(TQvGraphicControl* Engine, bool Vertical) : FVertical(Vertical), FBar(new TQvScrollBarEx(Engine))
{
    FBar->SetName(Vertical ? u"VertScrollBar" : u"HorzScrollBar");
    FBar->SetSubComponent(true);
    FBar->SetKind(Vertical ? sbVertical : sbHorizontal);
    FBar->SetColor(vcl::clNone);
    FBar->SetAutoSize(true);
    FBar->SetAutoHide(true);
    FBar->SetGraphicParent(Engine);
    // Range 0..0 with page 1: nothing to scroll yet.
    FBar->SetParams(0, 0, 0, 1);
}

void TTvScrollBar::SetShown(bool v)
{
    FShown = v;
    if (!FBar) return;
    FBar->SetAutoHide(v);
    // Auto-hide is now off, so the bar is hidden directly.
    if (!v) FBar->SetVisible(false);
}

} // namespace qv
