#pragma once
// Caption text of the skinned labels and buttons on a DC: drawing through the drawing layer's
// replaceable DrawText (the alpha-keeping text on marked 32-bit targets), and the measures that
// the controls take of text drawn out of sight, as pure layout calls with the same results.

#include "platform/rtl/String.h"
#include "platform/win/gdi/Gdi.h"

namespace qv {

inline void OffsetRect(win::RECT* Rect, int DX, int DY)
{
    Rect->left += DX;
    Rect->right += DX;
    Rect->top += DY;
    Rect->bottom += DY;
}

// Runs Body with Flag set and puts its value back afterwards, also when Body throws (the
// measuring passes of the controls).
template <class Body>
void WithFlagSet(bool& Flag, Body&& body)
{
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{Flag, Flag};
    Flag = true;
    body();
}

// Runs Body(DC) on a memory DC compatible with the screen, deleted afterwards (also when Body
// throws); false when no DC can be had.
template <class Body>
bool WithMemoryDC(Body&& body)
{
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    if (!dc) return false;
    struct Delete {
        win::HDC dc;
        ~Delete() { win::DeleteDC(dc); }
    } del{dc};
    body(dc);
    return true;
}

// DrawTextW of Text into Rect; the drawn height.
int DrawLabelText(win::HDC DC, const rtl::String& Text, win::RECT& Rect, win::UINT Flags);
// The height DrawText gives for Text drawn into Rect with Flags (nothing is drawn).
int LayoutTextHeight(win::HDC DC, const rtl::String& Text, const win::RECT& Rect, win::UINT Flags);
// The text as DT_MODIFYSTRING gives it back for Text drawn into Rect with Flags (nothing is
// drawn); Height (when given) receives the drawn height.
rtl::String LayoutModifiedText(win::HDC DC, const rtl::String& Text, const win::RECT& Rect, win::UINT Flags,
                               int* Height = nullptr);

} // namespace qv
