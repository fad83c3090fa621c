/*
 * Passes caption text to the drawing layer, with the DT_ flags adjusted for each purpose. The two
 * layout functions clear DT_CALCRECT, so they measure text as it would be drawn inside the given
 * rectangle.
 */
#include "CommonLib/QvControl/labels/LabelText.h"

#include "platform/win/gdi/DrawTextLayout.h"
#include "platform/win/gdi/Gdi.h"

namespace qv {

int DrawLabelText(win::HDC DC, const rtl::String& Text, win::RECT& Rect, win::UINT Flags)
{
    // DT_MODIFYSTRING lets DrawTextW write into its buffer, which must not happen to the constant
    // Text.
    return win::DrawTextW(DC, Text.c_str(), int(Text.size()), &Rect, Flags & ~win::UINT(win::DT_MODIFYSTRING));
}

int LayoutTextHeight(win::HDC DC, const rtl::String& Text, const win::RECT& Rect, win::UINT Flags)
{
    win::DrawTextResult out;
    if (!win::LayoutDrawText(DC, Text, Rect, Flags & ~win::UINT(win::DT_CALCRECT), nullptr, out)) return 0;
    return out.height;
}

rtl::String LayoutModifiedText(win::HDC DC, const rtl::String& Text, const win::RECT& Rect, win::UINT Flags, int* Height)
{
    win::DrawTextResult out;
    // If the layout fails, the caller gets its own text back and a height of 0.
    if (!win::LayoutDrawText(DC, Text, Rect, (Flags & ~win::UINT(win::DT_CALCRECT)) | win::DT_MODIFYSTRING, nullptr, out)) {
        if (Height) *Height = 0;
        return Text;
    }
    if (Height) *Height = out.height;
    return out.changed ? out.modified : Text;
}

} // namespace qv
