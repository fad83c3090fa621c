// End to end under an Xvfb the test starts: a plain control dragged by XTest under translucent,
// blurred and scaled panels; what the screen shows afterwards equals a full repaint from scratch
// (the screenshot is saved).

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/tests/Fixtures.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include "CommonLib/QvControl/controlbase/tests/X11HooksTest.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace cbtest;

// A plain panel that follows the mouse while the left button holds it.
class TDraggable : public vcl::TPanel {
public:
    TDraggable() : vcl::TPanel(nullptr) {}
    void MouseDown(vcl::TMouseButton b, vcl::TShiftState s, int X, int Y) override
    {
        vcl::TPanel::MouseDown(b, s, X, Y);
        // The grab point is in the panel's own coordinates and stays fixed for the whole drag.
        m_grab = win::POINT{X, Y};
        m_dragging = true;
    }
    void MouseMove(vcl::TShiftState s, int X, int Y) override
    {
        vcl::TPanel::MouseMove(s, X, Y);
        // X and Y are relative to the panel, which moves along, so each move adds only the
        // distance from the grab point. Held at (20, 20) with Left 20, a move reporting X 35 gives
        // Left 35, and the pointer is over the grab point again.
        if (m_dragging) SetBounds(Left() + X - m_grab.x, Top() + Y - m_grab.y, Width(), Height());
    }
    void MouseUp(vcl::TMouseButton b, vcl::TShiftState s, int X, int Y) override
    {
        vcl::TPanel::MouseUp(b, s, X, Y);
        m_dragging = false;
    }

private:
    win::POINT m_grab{};
    bool m_dragging = false;
};

class SkinPaintX11 : public X11HooksTest {
protected:
    void Save(const char* name, const std::vector<uint32_t>& pixels, int w, int h) { backend::testing::SavePng(name, pixels, w, h); }
};

TEST_F(SkinPaintX11, ADragUnderGlassPanelsEqualsAFullRepaint)
{
    vcl::TForm* form = new vcl::TForm(vcl::Application);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(100, 50, 320, 240);
    form->SetColor(vcl::TColor(0xC0E0F0));
    auto* plain = new TDraggable();
    plain->SetParent(form);
    plain->SetBounds(20, 150, 60, 50);
    plain->SetColor(vcl::TColor(0x2040C0));
    std::vector<std::unique_ptr<TSkinnedPanel>> glass;
    for (int i = 0; i < 3; ++i) {
        auto p = std::make_unique<TSkinnedPanel>();
        // Parented after the plain control, so the panels lie above it and have to show it through
        // themselves.
        p->SetParent(form);
        p->SetParentColor(false);
        p->SetBounds(110 + 60 * i, 40 + 30 * i, 110, 100);
        p->Fill = vcl::TColor(0x30A030 + 0x300000 * i);
        p->Skin->SetDrawParentBg(true);
        p->Skin->SetDrawAlpha(150);
        // All three are translucent; the second also blurs and the third also scales.
        if (i == 1) p->Skin->SetDrawBkgBlur(4);
        if (i == 2) p->Skin->SetDrawScale(80);
        glass.push_back(std::move(p));
    }
    form->Show();
    Pump(300);

    // drag the plain control right and down, under the panels
    XTestFakeMotionEvent(m_view, 0, 100 + 40, 50 + 170, CurrentTime);
    // XSync waits until the server has processed the fake event; only then can Pump find it and
    // dispatch it.
    XSync(m_view, False);
    Pump(50);
    XTestFakeButtonEvent(m_view, 1, True, CurrentTime);
    XSync(m_view, False);
    Pump(50);
    // Twelve steps of (15, -8) take the control from (20, 150) to (200, 54), where its bounds
    // overlap those of all three panels.
    for (int step = 1; step <= 12; ++step) {
        XTestFakeMotionEvent(m_view, 0, 100 + 40 + step * 15, 50 + 170 - step * 8, CurrentTime);
        XSync(m_view, False);
        Pump(30);
    }
    XTestFakeButtonEvent(m_view, 1, False, CurrentTime);
    XSync(m_view, False);
    Pump(300);
    // From step 5 on the pointer is over the first panel, with Left at 95. Passing 150 shows that
    // the moves still reach the dragged control there.
    EXPECT_GT(plain->Left(), 150); // it moved

    const std::vector<uint32_t> afterDrag = Grab(100, 50, 320, 240);
    Save("skin_glass_drag.png", afterDrag, 320, 240);
    // Clear the panels' buffer ticks and rectangles, or the repaint could reuse the very pictures
    // being checked.
    for (auto& p : glass) {
        p->Skin->SetDrawBufferTk(0);
        p->Skin->SetDrawBufferBkgTk(0);
        p->Skin->SetDrawBufferRect(win::RECT{});
    }
    win::RedrawWindow(form->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    Pump(300);
    const std::vector<uint32_t> full = Grab(100, 50, 320, 240);
    // The loop below indexes both pictures by one size.
    ASSERT_EQ(afterDrag.size(), full.size());
    // Pixels run row by row, 320 to a row: index 3300 is reported as 100,10.
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < full.size(); ++i)
        if (afterDrag[i] != full[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at " << first % 320 << "," << first / 320;
    if (differ) Save("skin_glass_full.png", full, 320, 240);
    // The panels are owned by this vector and go while their parent form still exists.
    glass.clear();
    delete form;
}

} // namespace
