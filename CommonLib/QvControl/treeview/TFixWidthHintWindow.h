#pragma once
// The hint window of the list/tree view's cell hints: the text wraps at a fixed maximum width,
// the window is kept on the monitor of the hinted place and shown topmost without taking the
// activation. Hints show without animation (the desktop offers no tooltip animation here); the
// rule that would allow one is kept for the places that ask.

#include "platform/vcl/forms/Forms.h"

#include <cstdint>

namespace qv {

class TFixWidthHintWindow : public vcl::THintWindow {
    RTL_CLASS(TFixWidthHintWindow, vcl::THintWindow)
public:
    explicit TFixWidthHintWindow(rtl::TComponent* AOwner);
    // (0, 0, MaxWidth, 0) measured word-wrapped, then 6 wider and 2 higher.
    win::RECT CalcHintRect(int MaxWidth, const rtl::String& AHint, void* AData) override;
    void ActivateHint(win::RECT Rect, const rtl::String& AHint) override;
    // Adds (Layered) or removes the layered style; full opacity; Force sets it again.
    void SetLayered(bool Layered, bool Force);
    // Whether a hint shown now would be animated: more than 250 ms after the last activation, less
    // than 250 pixels high, and only where the desktop animates tooltips.
    static bool AnimationWanted(uint32_t Now, uint32_t LastActive, int Height, bool DesktopAnimates);
    // The rectangle kept on a monitor (what ActivateHint places).
    static win::RECT FitToMonitor(win::RECT Rect, const win::RECT& Monitor);
    rtl::String Caption;
    bool FActivating = false;
    uint32_t FLastActive = 0;

protected:
    void Paint() override;
};

} // namespace qv
