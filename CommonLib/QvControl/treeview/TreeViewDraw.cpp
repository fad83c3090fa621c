/*
 * Measures, places and draws text and fills split gradients on a canvas. DrawCellText first
 * narrows the caller's rectangle, then lets DrawTextW measure into it, uses CenterRect to turn the
 * measured size into a position inside the narrowed box, and finally draws there with the same
 * flags. Rect is both input and output, so a caller that reuses it must expect it changed.
 */
#include "CommonLib/QvControl/treeview/TreeViewDraw.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/alphadraw/CanvasFont.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace qv {

// An Inner larger than Outer sticks out on both sides: height 25 in 0..20 gives -2..23.
win::RECT CenterRect(const win::RECT& Outer, const win::RECT& Inner)
{
    const int w = Inner.right - Inner.left, h = Inner.bottom - Inner.top;
    const int left = Outer.left + (Outer.right - Outer.left - w) / 2;
    const int top = Outer.top + (Outer.bottom - Outer.top - h) / 2;
    return win::RECT{left, top, left + w, top + h};
}

namespace {
// Each font class is tried in turn, and a null or other font gives false.
bool FontHasShadowGlow(vcl::TFont* Font)
{
    if (auto* font = dynamic_cast<TQvFont*>(Font)) return font->ShadowGlow() && font->ShadowGlow()->Enabled();
    if (auto* font = dynamic_cast<TCanvasFont*>(Font)) return font->ShadowGlow() && font->ShadowGlow()->Enabled();
    return false;
}
} // namespace

int DrawCellText(vcl::TCanvas* Canvas, const rtl::String& Text, int Len, win::RECT& Rect, vcl::TAlignment Alignment, bool CalcOnly,
                 TTextWordWrapMode WrapMode, bool NoEllipsis, bool ModifyRect, bool* EllipsisFound)
{
    const rtl::String text = Len < 0 || size_t(Len) >= Text.size() ? Text : Text.substr(0, size_t(Len));
    Rect.right -= 5;
    if (Alignment == vcl::taCenter) Rect.left += 5;
    win::HDC dc = Canvas->Handle();
    Canvas->RequiredState({vcl::csHandleValid, vcl::csFontValid});
    if (!CalcOnly) win::SetBkMode(dc, win::TRANSPARENT);
    // Kept because measuring overwrites Rect, while placement still needs the available space.
    const win::RECT box = Rect;
    win::UINT flags = 0;
    if (WrapMode == wwmWordBreak) flags |= NoEllipsis ? win::DT_WORDBREAK : win::DT_WORDBREAK | win::DT_WORD_ELLIPSIS;
    if (WrapMode == wwmNone) flags |= win::DT_WORDBREAK;
    flags |= NoEllipsis ? win::DT_NOCLIP : win::DT_END_ELLIPSIS;
    flags |= win::DT_NOPREFIX;
    if (Alignment == vcl::taRightJustify) flags |= win::DT_RIGHT;
    if (Alignment == vcl::taCenter) flags |= win::DT_CENTER;
    int height;
    if (EllipsisFound) {
        // DT_MODIFYSTRING writes the shortened text back, so a copy is measured; comparing it with
        // text reveals a cut, and the full text is still there for drawing.
        std::u16string shown = text;
        height = win::DrawTextModify(dc, shown, &Rect, flags | win::DT_CALCRECT | win::DT_MODIFYSTRING);
        *EllipsisFound = Rect.right - Rect.left > box.right - box.left || Rect.bottom - Rect.top > box.bottom - box.top || shown != text;
    } else {
        height = win::DrawTextW(dc, text.c_str(), int(text.size()), &Rect, flags | win::DT_CALCRECT);
    }
    if (CalcOnly && !ModifyRect) return height;
    const int w = Rect.right - Rect.left;
    // Supplies the vertical position; the branches below then fix or clamp left and right. Centred
    // in 0..100, the box is 5..95 and a text 60 wide lands at 20..80.
    win::RECT d = CenterRect(box, Rect);
    if (Alignment == vcl::taLeftJustify) {
        d.left = box.left;
        d.right = std::min(box.right, box.left + w);
    } else if (Alignment == vcl::taRightJustify) {
        d.right = box.right;
        d.left = std::max(box.left, box.right - w);
    } else {
        d.left = std::max(d.left, box.left);
        d.right = std::min(d.right, box.right);
    }
    if (ModifyRect) Rect = d;
    if (CalcOnly) return height;
    // Added after measuring, so the glow has no part in the height returned.
    if (FontHasShadowGlow(Canvas->Font())) flags |= win::DT_SHADOWGLOW;
    win::DrawTextW(dc, text.c_str(), int(text.size()), &d, flags);
    return height;
}

void FillGradient3(vcl::TCanvas* Canvas, const win::RECT& Rect, vcl::TColor StartColor, vcl::TColor MidColor, vcl::TColor EndColor,
                   bool Horizontal, int Percent)
{
    win::RECT first = Rect, second = Rect;
    if (Horizontal) {
        // Width 150 at 33 percent splits 49 pixels in. Percent must be in 0..100, as nothing
        // clamps it.
        const int split = Rect.left + Percent * (Rect.right - Rect.left) / 100;
        first.right = split;
        second.left = split;
    } else {
        const int split = Rect.top + Percent * (Rect.bottom - Rect.top) / 100;
        first.bottom = split;
        second.top = split;
    }
    // At 0 or 100 percent one part is empty and is skipped.
    if (first.right > first.left && first.bottom > first.top) FillGradientAlpha(Canvas, first, StartColor, MidColor, Horizontal);
    if (second.right > second.left && second.bottom > second.top) FillGradientAlpha(Canvas, second, MidColor, EndColor, Horizontal);
}

} // namespace qv
