// Invalidation of skinned windows on fixture controls: dependents that show their parent's
// background, blur and scale widening, notices of moved windows, layer forms, windowless
// controls, the watched count, calls from other threads.

#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/controlbase/tests/Fixtures.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <thread>

using namespace cbtest;
using namespace qv;

namespace {

// Checks what invalidating one window does to the other controls on the form. Each test builds a
// small form, shows it, clears what showing left behind with Settle, makes one invalidation and
// then reads two results: the update area through UpdateOf and the skin's buffer stamps and dirty
// rectangle. The base fixture installs the hooks first, so a plain win::InvalidateRect on the main
// thread also reaches the skinned dependents. Settle must come after Show and after changes to the
// set-up, or their leftovers would mix with the invalidation under test.
class Invalidation : public SkinControlTest {
protected:
    // Nothing waits to be painted, and no buffer is stale, in any of these windows.
    static void Settle(std::initializer_list<vcl::TWinControl*> windows)
    {
        for (vcl::TWinControl* w : windows) {
            win::ValidateRect(w->Handle(), nullptr);
            // Plain VCL windows have no skin face, so they are only validated; this lets a test
            // pass its form in the same list as its skinned controls.
            if (TQvSkinClass* s = SkinFace(w) ? SkinFace(w)->AllSkin() : nullptr) {
                // 5 is just a nonzero stamp: a later 0 shows that the invalidation marked the
                // buffer stale, a later 5 that it left the buffer alone.
                s->SetDrawBufferTk(5);
                s->SetDrawBufferBkgTk(5);
                s->SetDrawBufferRect(RECT{});
            }
        }
    }
};

TEST_F(Invalidation, ChildrenThatShowTheBackgroundFollowTheirParent)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    TQvPanel glass(nullptr), solid(nullptr);
    glass.SetParent(&form);
    glass.SetBounds(10, 10, 100, 80);
    glass.Skin->SetDrawParentBg(true);
    solid.SetParent(&form);
    solid.SetBounds(150, 10, 100, 80);
    form.Show();
    Settle({&form, &glass, &solid});
    // Overlaps both panels. Glass covers 10..110 by 10..90 on the form, so the shared part is
    // 50..110 by 50..90, which is (40, 40, 100, 80) after taking off its origin of (10, 10).
    const RECT r{50, 50, 200, 150};
    win::InvalidateRect(form.Handle(), &r, win::TRUE);
    EXPECT_EQ(UpdateOf(glass), (RECT{40, 40, 100, 80})); // the overlap, in its own coordinates
    EXPECT_EQ(glass.Skin->DrawBufferBkgTk(), 0u);
    EXPECT_EQ(glass.Skin->DrawBufferRect(), (RECT{40, 40, 100, 80}));
    EXPECT_EQ(UpdateOf(solid), RECT{}); // it covers what lies behind it
    EXPECT_EQ(solid.Skin->DrawBufferBkgTk(), 5u);
    form.Hide();
}

TEST_F(Invalidation, BlurredBackgroundsWidenTheCallersArea)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvPanel host(nullptr), blurred(nullptr);
    host.SetParent(&form);
    host.SetBounds(0, 0, 250, 250);
    blurred.SetParent(&host);
    blurred.SetBounds(20, 20, 100, 100);
    blurred.Skin->SetDrawParentBg(true);
    blurred.Skin->SetDrawBkgBlur(8);
    form.Show();
    Settle({&form, &host, &blurred});
    // The expected reach is the blur radius plus 2, here 10 pixels a side, so 50..60 becomes
    // 40..70 in the host. Minus the child's offset of 20 that is 20..50; widening a second time
    // for the child would give 10..60.
    const RECT r{50, 50, 60, 60};
    win::InvalidateRect(host.Handle(), &r, win::FALSE);
    EXPECT_EQ(UpdateOf(host), (RECT{40, 40, 70, 70}));
    EXPECT_EQ(host.Skin->DrawBufferRect(), (RECT{40, 40, 70, 70}));
    EXPECT_EQ(host.Skin->DrawBufferTk(), 0u);
    EXPECT_EQ(UpdateOf(blurred), (RECT{20, 20, 50, 50})); // its area widened as well
    form.Hide();
}

TEST_F(Invalidation, ScaledDrawingWidensTheRectangle)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvCustomControl c(nullptr);
    c.SetParent(&form);
    c.SetBounds(0, 0, 100, 100);
    form.Show();
    // The expected area covers the rectangle both unscaled and scaled. At 150 the near edges stay
    // at 10 and the far edge is 21 x 1.5 = 31.5; at 50 the near edges drop to 5 and the far ones
    // stay at 20. With no scaling, blur 3 adds 3 + 2 = 5 a side.
    const struct {
        int scale, blur;
        RECT in, out;
    } cases[] = {{150, 0, {10, 10, 20, 20}, {10, 10, 32, 32}}, // MulDiv rounds 31.5 up
                 {50, 0, {10, 10, 20, 20}, {5, 5, 20, 20}},
                 {100, 3, {10, 10, 20, 20}, {5, 5, 25, 25}}};
    for (const auto& k : cases) {
        c.Skin->SetDrawScale(k.scale);
        c.Skin->Draw()->SetDrawBlur(k.blur);
        // Settled after the setters, so that anything they mark does not count towards this case.
        Settle({&form, &c});
        win::InvalidateRect(c.Handle(), &k.in, win::FALSE);
        EXPECT_EQ(UpdateOf(c), k.out) << k.scale << " " << k.blur;
    }
    form.Hide();
}

TEST_F(Invalidation, AMovedWindowTellsTheSiblingsAboveThatShowIt)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    vcl::TPanel button(nullptr);
    button.SetParent(&form);
    button.SetBounds(10, 10, 50, 50);
    TQvCustomControl glass(nullptr), below(nullptr);
    glass.SetParent(&form); // above the button
    glass.SetBounds(30, 30, 100, 100);
    glass.Skin->SetDrawParentBg(true);
    form.Show();
    Settle({&form, &glass});
    win::ValidateRect(button.Handle(), nullptr);
    // The notice travels in the erase argument, and the null rectangle stands for the whole
    // button. The button covers 10..60 and glass starts at 30, so they share 30..60, which is
    // 0..30 in glass.
    EXPECT_EQ(win::InvalidateRect(button.Handle(), nullptr, kNotifyMoved), -1); // a sibling was affected
    EXPECT_EQ(UpdateOf(button), RECT{});                                         // the notice only
    EXPECT_EQ(UpdateOf(glass), (RECT{0, 0, 30, 30}));
    EXPECT_EQ(glass.Skin->DrawBufferBkgTk(), 0u);
    // below the button nothing needs telling
    Settle({&form, &glass});
    // Now the upper window is the one that moved; the button lies beneath it and does not show it,
    // so the result is 0.
    EXPECT_EQ(win::InvalidateRect(glass.Handle(), nullptr, kNotifyMoved), 0);
    EXPECT_EQ(UpdateOf(glass), RECT{});
    EXPECT_EQ(UpdateOf(button), RECT{});
    (void)below;
    form.Hide();
}

TEST_F(Invalidation, SiblingsWidenByTheirBlurFromRadiusOne)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvCustomControl under(nullptr), over(nullptr);
    under.SetParent(&form);
    under.SetBounds(0, 0, 200, 200);
    over.SetParent(&form);
    over.SetBounds(50, 50, 100, 100);
    over.Skin->SetDrawParentBg(true);
    over.Skin->SetDrawBkgBlur(1);
    form.Show();
    Settle({&form, &under, &over});
    // Radius 1 reaches 1 + 2 = 3 pixels, making 57..73 in the lower window. The upper one starts
    // at 50, so it gets 7..23.
    const RECT r{60, 60, 70, 70};
    win::InvalidateRect(under.Handle(), &r, win::FALSE);
    EXPECT_EQ(UpdateOf(under), (RECT{57, 57, 73, 73}));
    EXPECT_EQ(UpdateOf(over), (RECT{7, 7, 23, 23}));
    form.Hide();
}

TEST_F(Invalidation, ControlsOnALayerFormRepaintThroughTheForm)
{
    TQvLayerForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    form.SetBorderStyle(vcl::bsNone);
    TQvCustomControl c(nullptr);
    c.SetParent(&form);
    c.SetBounds(40, 30, 100, 100);
    form.Show();
    Settle({&form, &c});
    // Moved by the control's position (40, 30) this becomes (45, 35, 55, 55) on the form. The
    // control's own buffer still records the area in its own coordinates, while its window is left
    // with nothing to paint.
    const RECT r{5, 5, 15, 25};
    win::InvalidateRect(c.Handle(), &r, win::TRUE);
    EXPECT_EQ(UpdateOf(c), RECT{});
    EXPECT_EQ(UpdateOf(form), (RECT{45, 35, 55, 55}));
    EXPECT_EQ(form.Skin->DrawBufferRect(), (RECT{45, 35, 55, 55}));
    EXPECT_EQ(c.Skin->DrawBufferRect(), r);
    form.Hide();
}

TEST_F(Invalidation, WindowlessControlsInvalidateTheirParentAndCountWhenWatched)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvGraphicControl g(nullptr);
    g.SetParent(&form);
    g.SetBounds(20, 30, 40, 50);
    form.Show();
    Settle({&form});
    const RECT part{5, 5, 10, 10};
    // The part lands on the form shifted by (20, 30), yet the control's buffer is marked dirty
    // over its full 40 x 50.
    InvalidateControlRect(&g, true, false, &part);
    EXPECT_EQ(UpdateOf(form), (RECT{25, 35, 30, 40}));
    EXPECT_EQ(g.Skin->DrawBufferTk(), 0u);
    EXPECT_EQ(g.Skin->DrawBufferRect(), (RECT{0, 0, 40, 50}));
    Settle({&form});
    g.Skin->Draw()->SetDrawBlur(4);
    // A null rectangle means the whole control, 20..60 by 30..80 on the form. Blur 4 reaches 4 + 2
    // = 6 pixels beyond each edge, giving (14, 24, 66, 86).
    InvalidateControlRect(&g, true, false, nullptr);
    EXPECT_EQ(UpdateOf(form), (RECT{14, 24, 66, 86}));
    g.Skin->Draw()->SetDrawBlur(0);

    // hidden and watched: counted, nothing invalidated
    Settle({&form});
    g.SetVisible(false);
    // Settled again because hiding a control can itself invalidate the form where it stood.
    Settle({&form});
    WatchedControl = &g;
    WatchedInvalidateCount = 0;
    InvalidateControlRect(&g, false, false, nullptr);
    EXPECT_EQ(WatchedInvalidateCount, 1u);
    EXPECT_EQ(UpdateOf(form), RECT{});
    WatchedControl = nullptr;
    InvalidateControlRect(&g, false, false, nullptr); // hidden, not watched: nothing
    EXPECT_EQ(UpdateOf(form), RECT{});
    form.Hide();
}

TEST_F(Invalidation, OtherThreadsPassStraightThrough)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvPanel glass(nullptr);
    glass.SetParent(&form);
    glass.SetBounds(10, 10, 100, 80);
    glass.Skin->SetDrawParentBg(true);
    form.Show();
    Settle({&form, &glass});
    const RECT r{20, 20, 30, 30};
    // Calls the hook directly from a second thread. The join makes sure the call is over before
    // the checks read the windows, and keeps the captured locals alive for it.
    std::thread([&] { InvalidateRectHook(form.Handle(), &r, win::FALSE); }).join();
    // The form gets exactly the caller's rectangle, although it overlaps glass, which on the main
    // thread would have been invalidated too.
    EXPECT_EQ(UpdateOf(form), r);
    EXPECT_EQ(UpdateOf(glass), RECT{}); // no walks off the main thread
    EXPECT_EQ(glass.Skin->DrawBufferBkgTk(), 5u);
    form.Hide();
}

TEST_F(Invalidation, ScreenRectsInClientCoordinates)
{
    vcl::TForm form(nullptr);
    form.SetBounds(100, 100, 300, 300);
    TQvGraphicControl g(nullptr);
    g.SetParent(&form);
    g.SetBounds(20, 30, 40, 50);
    form.Show();
    // Taken from the form rather than from its bounds, so the size of the border and caption does
    // not matter.
    const POINT o = form.ClientOrigin();
    // Only the top left corner comes back: 25 - 20 = 5 across and 40 - 30 = 10 down.
    const POINT p = ScreenRectToClient(&g, RECT{o.x + 25, o.y + 40, o.x + 30, o.y + 50});
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 10);
    TQvGraphicControl orphan(nullptr);
    // Without a parent a windowless control has no place on the screen, so the conversion throws
    // instead of returning a point.
    EXPECT_THROW(ScreenRectToClient(&orphan, RECT{}), rtl::EInvalidOperation);
    form.Hide();
}

} // namespace
