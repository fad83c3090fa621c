#pragma once
// The face a button shows to a form skin that paints it onto the shadow window; a header of its
// own, so that buttons implement it without the forms library.

#include "platform/vcl/controls/Controls.h"

namespace qv {

// An image button that a form skin paints onto its shadow window. The button calls its paint
// hook when it starts painting itself into DC; a hook that answers true has painted the button
// elsewhere, and the button then draws nothing in this pass.
using TButtonPaintHook = rtl::Event<bool(vcl::TControl* Button, win::HDC DC)>;
class IQvShadowButton {
public:
    virtual ~IQvShadowButton() = default;
    virtual void SetShadowPaintHook(const TButtonPaintHook& Hook) = 0; // nil clears it
    // Paints the button into DC with its top-left at (X, Y).
    virtual void DrawButtonTo(win::HDC DC, int X, int Y) = 0;
};

} // namespace qv
