#pragma once
// Fixtures of the skinned control bases: a 32-bit DIB to paint into, a windowless box that fills
// itself with its colour and records what reaches it, and the headless display with the skin's
// rows in the control hook table.

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bctest {

// A top-down 32-bit DIB selected into a memory DC.
struct Dib : gditest::Surface {
    Dib(int w_, int h_, uint32_t fill = 0) : gditest::Surface(w_, h_, fill) {}
    uint32_t At(int x, int y) const { return bits[size_t(y) * size_t(w) + size_t(x)]; }
    uint32_t Rgb(int x, int y) const { return At(x, y) & 0xFFFFFF; }
    int Alpha(int x, int y) const { return int(At(x, y) >> 24); }
};

// Fills its client area with Color (opaque when the colour's high byte is 0) and records paints,
// mouse and wheel events.
class TBox : public qv::TQvGraphicControl {
public:
    explicit TBox(rtl::TComponent* owner = nullptr) : qv::TQvGraphicControl(owner) {}
    int Paints = 0;
    std::vector<std::string> Events;
    win::POINT LastDown{-1, -1}, LastUp{-1, -1}, LastMove{-1, -1};
    bool TakeWheel = false;
    bool Fill = true;
    // With Split the right half is painted in Color2.
    bool Split = false;
    vcl::TColor Color2 = vcl::TColor(0xFF0000);

    void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override
    {
        LastDown = win::POINT{x, y};
        Events.push_back("down");
        qv::TQvGraphicControl::MouseDown(b, s, x, y);
    }
    void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override
    {
        LastUp = win::POINT{x, y};
        Events.push_back("up");
        qv::TQvGraphicControl::MouseUp(b, s, x, y);
    }
    void MouseMove(vcl::TShiftState s, int x, int y) override
    {
        LastMove = win::POINT{x, y};
        qv::TQvGraphicControl::MouseMove(s, x, y);
    }
    void MouseEnter() override { Events.push_back("enter"); }
    void MouseLeave() override { Events.push_back("leave"); }
    bool DoMouseWheel(vcl::TShiftState, int, win::POINT) override
    {
        Events.push_back("wheel");
        return TakeWheel;
    }

protected:
    void Paint() override
    {
        ++Paints;
        if (!Fill) return;
        Canvas()->Brush()->SetColor(Color());
        Canvas()->FillRect(win::RECT{0, 0, Width(), Height()});
        if (!Split) return;
        Canvas()->Brush()->SetColor(Color2);
        Canvas()->FillRect(win::RECT{Width() / 2, 0, Width(), Height()});
    }
};

inline TBox* MakeBox(rtl::TComponent* owner, vcl::TColor color, int l, int t, int w, int h)
{
    auto* b = new TBox(owner);
    b->SetColor(color);
    b->SetBounds(l, t, w, h);
    return b;
}

class BaseControlsTest : public tsltest::HeadlessFormsTest {
protected:
    // As the image library's start-up has it: drawing into pictures keeps alpha.
    void SetUp() override
    {
        qv::InstallVclHooks();
        qv::InstallApiHooks();
    }
    void TearDown() override
    {
        qv::RemoveApiHooks();
        qv::RemoveVclHooks();
    }
};

} // namespace bctest
