// The skin's rows of the control hook table: installing and removing them, scale-aware mapping
// with host offsets, size limits, moves, exact mouse points, the wheel, drag targets, forwarding.

#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/controlbase/tests/Fixtures.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/ApiHooks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace cbtest;
using namespace qv;

namespace {

bool SameTable(const vcl::TControlHooks& a, const vcl::TControlHooks& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using SkinHooks = SkinControlTest;

void PaintStub(vcl::TGraphicControl*) {}

TEST(SkinHookRows, InstallTwiceThenRemoveLeavesEverythingAsItWas)
{
    const vcl::TControlHooks before = vcl::ControlHooks();
    void** slot = win::FindApiEntry("user32.dll", "InvalidateRect");
    ASSERT_NE(slot, nullptr);
    void* slotBefore = *slot;

    InstallVclHooks();
    const vcl::TControlHooks once = vcl::ControlHooks();
    EXPECT_FALSE(SameTable(before, once));
    EXPECT_NE(once.SetBounds, before.SetBounds);
    EXPECT_NE(once.WndProc, before.WndProc);
    EXPECT_EQ(once.ImagePaint, before.ImagePaint); // no painting replacements were given
    EXPECT_EQ(once.PaintControls, before.PaintControls);
    EXPECT_NE(once.WMPaint, before.WMPaint);
    EXPECT_EQ(once.WMEraseBkgnd, before.WMEraseBkgnd);
    EXPECT_EQ(once.Resize, before.Resize); // comes later, with the first auto-aligned control
    EXPECT_EQ(*slot, reinterpret_cast<void*>(&InvalidateRectHook));
    EXPECT_TRUE(SameTable(PreviousControlHooks(), before));

    InstallVclHooks(); // every row is in: nothing changes
    EXPECT_TRUE(SameTable(vcl::ControlHooks(), once));
    EXPECT_EQ(*slot, reinterpret_cast<void*>(&InvalidateRectHook));
    InstallResizeHook();
    EXPECT_NE(vcl::ControlHooks().Resize, before.Resize);

    RemoveVclHooks();
    EXPECT_TRUE(SameTable(vcl::ControlHooks(), before));
    EXPECT_EQ(*slot, slotBefore);
    RemoveVclHooks(); // nothing in: nothing to take out
    EXPECT_TRUE(SameTable(vcl::ControlHooks(), before));

    // the layer forms' painting rows go in when given, and out again
    TSkinPaintHandlers paint;
    paint.ImagePaint = &PaintStub;
    SetSkinPaintHandlers(paint);
    InstallVclHooks();
    EXPECT_EQ(vcl::ControlHooks().ImagePaint, &PaintStub);
    InstallVclHooks(); // the row was empty before: still in once, not over itself
    EXPECT_EQ(vcl::ControlHooks().ImagePaint, &PaintStub);
    RemoveVclHooks();
    SetSkinPaintHandlers({});
    EXPECT_TRUE(SameTable(vcl::ControlHooks(), before));
}

// A graphic control that records what reaches it.
class TProbe : public TQvGraphicControl {
public:
    TProbe() : TQvGraphicControl(nullptr) {}
    void MouseMove(vcl::TShiftState, int X, int Y) override { Moves.push_back(POINT{X, Y}); }
    bool DoMouseWheel(vcl::TShiftState, int, POINT) override { return HandlesWheel; }
    void WndProc(vcl::TMessage& m) override
    {
        if (m.Msg == win::CM_MOUSEWHEEL) ++Wheels;
        TQvGraphicControl::WndProc(m);
    }
    void DoPosChanged() override { ++PosChanges; }
    vcl::TControl* GraphicChildAt(POINT p) const override
    {
        for (vcl::TControl* c : Children)
            if (p.x >= c->Left() && p.y >= c->Top() && p.x < c->Left() + c->Width() && p.y < c->Top() + c->Height()) return c;
        return nullptr;
    }
    std::vector<POINT> Moves;
    std::vector<vcl::TControl*> Children;
    bool HandlesWheel = false;
    int Wheels = 0, PosChanges = 0;
};

TEST_F(SkinHooks, ScaledPanelsMapTheirChildrenBothWays)
{
    vcl::TForm form(nullptr);
    form.SetBounds(100, 50, 400, 300);
    TQvPanel panel(nullptr);
    panel.SetParent(&form);
    panel.SetBounds(20, 30, 200, 150);
    TProbe child;
    child.SetParent(&panel);
    child.SetBounds(5, 7, 40, 20);
    form.HandleNeeded();
    const POINT origin = panel.ClientOrigin();
    const struct {
        int scale;
        POINT p, expected;
    } cases[] = {{200, {10, 10}, {5 * 2 + 20, 7 * 2 + 20}}, {150, {10, 10}, {8 + 15, 11 + 15}}, {100, {10, 10}, {15, 17}}};
    for (const auto& c : cases) {
        panel.Skin->SetDrawScale(c.scale);
        const POINT s = child.ClientToScreen(c.p);
        EXPECT_EQ(s.x - origin.x, c.expected.x) << c.scale;
        EXPECT_EQ(s.y - origin.y, c.expected.y) << c.scale;
        const POINT back = child.ScreenToClient(s);
        EXPECT_EQ(back.x, c.p.x) << c.scale;
        EXPECT_EQ(back.y, c.p.y) << c.scale;
    }
    // inside the host window the hosted controls are shifted by the host offset
    panel.Skin->SetDrawScale(100);
    const POINT plain = child.ClientToScreen(POINT{1, 1});
    HostWindow = &panel;
    HostOffset = POINT{30, -4};
    const POINT hosted = child.ClientToScreen(POINT{1, 1});
    EXPECT_EQ(hosted.x, plain.x - 30);
    EXPECT_EQ(hosted.y, plain.y + 4);
    EXPECT_EQ(child.ScreenToClient(hosted).x, 1);
    EXPECT_EQ(child.ScreenToClient(hosted).y, 1);
    // a windowless control without a parent has no client origin
    TProbe orphan;
    EXPECT_THROW(orphan.ClientToScreen(POINT{}), rtl::EInvalidOperation);
}

TEST_F(SkinHooks, GraphicParentsMapThroughTheirScroll)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TProbe outer, inner;
    outer.SetParent(&form);
    outer.SetBounds(50, 40, 100, 100);
    outer.SX = 3;
    outer.SY = 4;
    inner.SetParent(&form);
    inner.GParent = &outer;
    inner.SetBounds(10, 20, 30, 30);
    // in the host window: outer's left plus inner's left less outer's scroll
    const RECT b = inner.BoundsRect();
    EXPECT_EQ(b, (RECT{50 + 10 - 3, 40 + 20 - 4, 50 + 10 - 3 + 30, 40 + 20 - 4 + 30}));
    EXPECT_EQ(inner.ParentToClient(POINT{10, 20}).x, 0);
    EXPECT_EQ(inner.ClientToParent(POINT{0, 0}).y, 20);
    inner.SetBoundsRect(RECT{70, 70, 80, 90}); // read in host coordinates
    EXPECT_EQ(inner.Left(), 70 + 3 - 50);
    EXPECT_EQ(inner.Top(), 70 + 4 - 40);
    EXPECT_EQ(inner.Height(), 20);
    EXPECT_EQ(inner.BoundsRect().left, 70);
}

class TLimits : public vcl::TSizeConstraints, public IQvSizeLimits {
public:
    explicit TLimits(vcl::TControl* c) : vcl::TSizeConstraints(c) {}
    int MaxRight() const override { return Right; }
    int MaxBottom() const override { return Bottom; }
    int Right = 0, Bottom = 0;
};
class TLimited : public TQvGraphicControl {
public:
    TLimited() : TQvGraphicControl(nullptr)
    {
        m_constraints.reset(Limits = new TLimits(this));
    }
    TLimits* Limits;
};

TEST_F(SkinHooks, RightAndBottomLimitsAndMoves)
{
    vcl::TPanel parent(nullptr);
    parent.SetBounds(0, 0, 500, 500);
    TLimited c;
    c.SetParent(&parent);
    c.SetBounds(250, 100, 10, 10);
    c.Limits->Right = 300;
    c.Limits->Bottom = 130;
    c.SetWidth(100);
    EXPECT_EQ(c.Width(), 50);
    c.Limits->SetMaxHeight(10); // below the bottom limit: stays
    c.SetHeight(100);
    EXPECT_EQ(c.Height(), 10);
    c.Limits->SetMaxHeight(0);
    c.SetHeight(100);
    EXPECT_EQ(c.Height(), 30);

    // a move without a change of size tells the control, a resize does not
    int resizes = 0;
    struct Counter {
        int* n;
        void Resized(rtl::TObject*) { ++*n; }
    } counter{&resizes};
    c.OnResize = rtl::Bind<&Counter::Resized>(&counter);
    TProbe p;
    p.SetParent(&parent);
    p.SetBounds(0, 0, 10, 10);
    p.OnResize = c.OnResize;
    p.SetLeft(20);
    EXPECT_EQ(p.PosChanges, 1);
    EXPECT_EQ(resizes, 0);
    p.SetWidth(30);
    EXPECT_EQ(p.PosChanges, 1);
    EXPECT_EQ(resizes, 1);
}

TEST_F(SkinHooks, LargeControlsTakeTheExactPoint)
{
    vcl::TPanel parent(nullptr);
    TProbe wide;
    wide.SetParent(&parent);
    wide.SetBounds(0, 0, 40000, 20);
    PerformWithPoint(&wide, win::WM_MOUSEMOVE, 0, POINT{39000, 5});
    ASSERT_EQ(wide.Moves.size(), 1u);
    EXPECT_EQ(wide.Moves[0].x, 39000);
    // a small control takes the message's signed 16-bit point
    TProbe small;
    small.SetParent(&parent);
    small.SetBounds(0, 0, 100, 20);
    small.Perform(win::WM_MOUSEMOVE, 0, win::MAKELPARAM(win::WORD(int16_t(-3)), 7));
    ASSERT_EQ(small.Moves.size(), 1u);
    EXPECT_EQ(small.Moves[0].x, -3);
    EXPECT_EQ(small.Moves[0].y, 7);
}

TEST_F(SkinHooks, TheWheelGoesUpTheControlParentsIncludingGraphicOnes)
{
    vcl::TPanel parent(nullptr);
    TProbe outer, inner;
    outer.SetParent(&parent);
    inner.SetParent(&parent);
    inner.GParent = &outer;
    outer.HandlesWheel = true;
    EXPECT_EQ(inner.Perform(win::CM_MOUSEWHEEL, win::MAKELONG(0, 120), 0), 1);
    EXPECT_EQ(inner.Wheels, 1);
    EXPECT_EQ(outer.Wheels, 1); // the graphic parent answered, not the window
    outer.HandlesWheel = false;
    EXPECT_EQ(inner.Perform(win::CM_MOUSEWHEEL, win::MAKELONG(0, 120), 0), 0);
}

TEST_F(SkinHooks, DragTargetsAndForwardedMouse)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    TProbe outer, deep;
    outer.SetParent(&form);
    outer.SetBounds(10, 10, 100, 100);
    deep.SetParent(&form);
    deep.GParent = &outer;
    deep.SetBounds(20, 20, 10, 10);
    outer.Children = {&deep};
    form.Show();
    const POINT o = form.ClientOrigin();
    EXPECT_EQ(vcl::ControlHooks().FindDragTarget(POINT{o.x + 35, o.y + 35}, false), &deep);
    EXPECT_EQ(vcl::ControlHooks().FindDragTarget(POINT{o.x + 15, o.y + 15}, false), &outer);
    EXPECT_EQ(vcl::ControlHooks().FindDragTarget(POINT{o.x + 200, o.y + 150}, false), &form);

    // the cursor of the deepest graphic child under the mouse
    deep.SetCursor(vcl::crHandPoint);
    outer.SetCursor(vcl::crIBeam);
    win::SetCursorPos(o.x + 35, o.y + 35);
    EXPECT_EQ(win::SendMessageW(form.Handle(), win::WM_SETCURSOR, win::WPARAM(form.Handle()), win::MAKELPARAM(win::HTCLIENT, win::WM_MOUSEMOVE)), 1);
    EXPECT_EQ(win::GetCursor(), vcl::Screen->Cursors(vcl::crHandPoint));
    win::SetCursorPos(o.x + 12, o.y + 12);
    win::SendMessageW(form.Handle(), win::WM_SETCURSOR, win::WPARAM(form.Handle()), win::MAKELPARAM(win::HTCLIENT, win::WM_MOUSEMOVE));
    EXPECT_EQ(win::GetCursor(), vcl::Screen->Cursors(vcl::crIBeam));

    // a control that a composite control forwards to takes the mouse wherever it is
    TProbe shown;
    shown.SetParent(&form);
    shown.SetBounds(150, 100, 20, 20);
    MouseForwardControl = &shown;
    win::SendMessageW(form.Handle(), win::WM_MOUSEMOVE, 0, win::MAKELPARAM(40, 30));
    ASSERT_EQ(shown.Moves.size(), 1u);
    EXPECT_EQ(shown.Moves[0].x, 40 - 150);
    EXPECT_EQ(shown.Moves[0].y, 30 - 100);
    shown.SetEnabled(false); // a disabled one is passed by
    win::SendMessageW(form.Handle(), win::WM_MOUSEMOVE, 0, win::MAKELPARAM(40, 30));
    EXPECT_EQ(shown.Moves.size(), 1u);
    // the window itself forwarded to: it handles the message, none of its children does
    MouseForwardControl = &form;
    const size_t outerMoves = outer.Moves.size();
    win::SendMessageW(form.Handle(), win::WM_MOUSEMOVE, 0, win::MAKELPARAM(15, 15));
    EXPECT_EQ(outer.Moves.size(), outerMoves);
    MouseForwardControl = nullptr;
    win::SendMessageW(form.Handle(), win::WM_MOUSEMOVE, 0, win::MAKELPARAM(15, 15));
    EXPECT_EQ(outer.Moves.size(), outerMoves + 1); // without forwarding the control under the mouse gets it
    form.Hide();
}

// A plain double-buffered control paints through a paint buffer and ends opaque; its drawing
// reaches the window also when asked for by WM_PRINTCLIENT.
class TPlainBox : public vcl::TCustomControl {
public:
    TPlainBox() : vcl::TCustomControl(nullptr) {}
    int Paints = 0;

protected:
    void Paint() override
    {
        ++Paints;
        Canvas()->Brush()->SetColor(vcl::TColor(0x00FF00));
        Canvas()->FillRect(RECT{0, 0, 10, 10});
    }
};

TEST_F(SkinHooks, DoubleBufferedWindowsPaintThroughABuffer)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 200, 200);
    TPlainBox box;
    box.SetParent(&form);
    box.SetBounds(20, 20, 50, 50);
    box.SetDoubleBuffered(true);
    box.SetColor(vcl::TColor(0x0000FF));
    form.Show();
    win::UpdateWindow(form.Handle());
    win::UpdateWindow(box.Handle());
    EXPECT_GE(box.Paints, 1);
    win::PixelImage img;
    ASSERT_TRUE(win::GetWindowPixels(form.Handle(), img));
    POINT o{};
    win::ClientToScreen(box.Handle(), &o);
    RECT wr;
    win::GetWindowRect(form.Handle(), &wr);
    auto px = [&](int x, int y) { return img.pixels[size_t(o.y - wr.top + y) * size_t(img.width) + size_t(o.x - wr.left + x)] & 0xFFFFFF; };
    EXPECT_EQ(px(5, 5), 0x00FF00u);  // its drawing
    EXPECT_EQ(px(30, 30), 0xFF0000u); // its background (red, B G R in memory)

    // into a given DC through WM_PRINTCLIENT
    const int paints = box.Paints;
    win::HDC mem = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateCompatibleBitmap(mem, 50, 50);
    win::HGDIOBJ old = win::SelectObject(mem, bmp);
    win::SendMessageW(box.Handle(), win::WM_PRINTCLIENT, win::WPARAM(mem), win::PRF_CLIENT);
    EXPECT_EQ(box.Paints, paints + 1);
    EXPECT_EQ(win::GetPixel(mem, 5, 5), win::COLORREF(0x00FF00));
    EXPECT_FALSE(box.ControlState().Contains(vcl::csPrintClient));
    win::SelectObject(mem, old);
    win::DeleteObject(bmp);
    win::DeleteDC(mem);
    form.Hide();
}

TEST_F(SkinHooks, MovingAPlainWindowTellsTheGlassAboveIt)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    vcl::TPanel plain(nullptr);
    plain.SetParent(&form);
    plain.SetBounds(10, 10, 50, 50);
    TQvCustomControl glass(nullptr);
    glass.SetParent(&form);
    glass.SetBounds(100, 100, 100, 100);
    glass.Skin->SetDrawParentBg(true);
    form.Show();
    win::ValidateRect(glass.Handle(), nullptr);
    glass.Skin->SetDrawBufferBkgTk(5);
    plain.SetBounds(120, 130, 50, 50); // now under the glass
    RECT u{};
    EXPECT_TRUE(win::GetUpdateRect(glass.Handle(), &u, win::FALSE));
    EXPECT_EQ(glass.Skin->DrawBufferBkgTk(), 0u);
    EXPECT_LE(u.left, 20);
    EXPECT_LE(u.top, 30);
    form.Hide();
}

TEST_F(SkinHooks, PressesAndReleasesOfLargeControlsTakeTheExactPoint)
{
    vcl::TPanel parent(nullptr);
    struct TButtons : TProbe {
        void MouseDown(vcl::TMouseButton, vcl::TShiftState, int X, int Y) override { Downs.push_back(POINT{X, Y}); }
        void MouseUp(vcl::TMouseButton, vcl::TShiftState, int X, int Y) override { Ups.push_back(POINT{X, Y}); }
        std::vector<POINT> Downs, Ups;
    } wide;
    wide.SetParent(&parent);
    wide.SetBounds(0, 0, 50000, 20);
    PerformWithPoint(&wide, win::WM_LBUTTONDOWN, win::MK_LBUTTON, POINT{45000, 3});
    PerformWithPoint(&wide, win::WM_LBUTTONUP, 0, POINT{45001, 4});
    ASSERT_EQ(wide.Downs.size(), 1u);
    ASSERT_EQ(wide.Ups.size(), 1u);
    EXPECT_EQ(wide.Downs[0].x, 45000);
    EXPECT_EQ(wide.Ups[0].x, 45001);
    // a release takes the exact point on any control it is meant for
    TButtons small;
    small.SetParent(&parent);
    small.SetBounds(0, 0, 100, 20);
    PerformWithPoint(&small, win::WM_LBUTTONUP, 0, POINT{70000, 4});
    ASSERT_EQ(small.Ups.size(), 1u);
    EXPECT_EQ(small.Ups[0].x, 70000);
}

} // namespace
