// Buffered painting's pieces on fixture controls: the buffers' bookkeeping before the window
// procedure, buffer growth, covering siblings, the background behind a control and windowed
// controls painted into a DC (pixels checked).

#include "CommonLib/QvControl/controlbase/Invalidation.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "CommonLib/QvControl/controlbase/tests/Fixtures.h"
#include "CommonLib/QvControl/png/PngImage.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/Gdi.h"
#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace cbtest;
using namespace qv;

namespace {

// A 32-bit top-down DIB in a memory DC, with a guard row of known bytes above and below.
struct Dib {
    win::HDC dc = nullptr;
    win::HBITMAP bmp = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    Dib(int w_, int h_) : w(w_), h(h_)
    {
        win::BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -(h + 2);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        dc = win::CreateCompatibleDC(nullptr);
        bmp = win::CreateDIBSection(dc, &bi, win::DIB_RGB_COLORS, &p, nullptr, 0);
        std::fill_n(static_cast<uint32_t*>(p), size_t(w) * size_t(h + 2), 0xA5A5A5A5u);
        bits = static_cast<uint32_t*>(p) + w;
        std::fill_n(bits, size_t(w) * size_t(h), 0u);
        win::SelectObject(dc, bmp);
        win::SetViewportOrgEx(dc, 0, 1, nullptr); // row 0 of the picture is the second row
        win::IntersectClipRect(dc, 0, 0, w, h);
    }
    ~Dib()
    {
        win::DeleteDC(dc);
        win::DeleteObject(bmp);
    }
    uint32_t At(int x, int y) const { return bits[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; }
    bool GuardsIntact() const
    {
        for (int x = 0; x < w; ++x)
            if (bits[x - w] != 0xA5A5A5A5u || bits[size_t(h) * size_t(w) + size_t(x)] != 0xA5A5A5A5u) return false;
        return true;
    }
};

class SkinPaint : public SkinControlTest {
protected:
    static void Stamp(TQvSkinClass* s)
    {
        s->SetDrawBufferTk(5);
        s->SetDrawBufferBkgTk(5);
        s->SetDrawBufferRect(RECT{});
    }
};

TEST_F(SkinPaint, PlacementMessagesKeepTheBuffersInStep)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvPanel p(nullptr);
    p.SetParent(&form);
    p.SetBounds(10, 10, 100, 80);
    form.Show();
    constexpr win::UINT kStill = win::SWP_NOSIZE | win::SWP_NOMOVE | win::SWP_NOZORDER;
    const struct {
        win::UINT msg, flags;
        int cx, cy;
        bool reset;
        RECT dirty;
    } cases[] = {
        {win::WM_WINDOWPOSCHANGING, kStill, 0, 0, false, {}},
        {win::WM_WINDOWPOSCHANGING, win::SWP_NOMOVE, 100, 80, false, {}}, // no real change of size
        {win::WM_WINDOWPOSCHANGING, win::SWP_NOMOVE, 120, 90, true, {0, 0, 120, 90}},
        {win::WM_WINDOWPOSCHANGED, win::SWP_NOSIZE | win::SWP_NOZORDER, 0, 0, true, {0, 0, 100, 80}},
        {win::WM_WINDOWPOSCHANGED, kStill | win::SWP_SHOWWINDOW, 0, 0, true, {0, 0, 100, 80}},
    };
    for (const auto& c : cases) {
        Stamp(p.Skin);
        win::ValidateRect(p.Handle(), nullptr);
        win::WINDOWPOS wp;
        wp.flags = c.flags;
        wp.cx = c.cx;
        wp.cy = c.cy;
        vcl::TMessage m{c.msg, 0, win::LPARAM(&wp), 0};
        SkinPreWndProc(&p, m, p.Skin);
        EXPECT_EQ(p.Skin->DrawBufferBkgTk(), c.reset ? 0u : 5u) << c.msg << " " << c.flags;
        EXPECT_EQ(p.Skin->DrawBufferRect(), c.dirty) << c.msg << " " << c.flags;
        // shown or hidden: only the dependents hear of it
        const bool invalidated = c.reset && !(c.flags & win::SWP_SHOWWINDOW);
        EXPECT_EQ(UpdateOf(p) != RECT{}, invalidated) << c.msg << " " << c.flags;
    }
    // a panel that repaints itself wholly is not invalidated after the fact
    p.Full = true;
    Stamp(p.Skin);
    win::ValidateRect(p.Handle(), nullptr);
    win::WINDOWPOS wp;
    wp.flags = win::SWP_NOSIZE | win::SWP_NOZORDER;
    vcl::TMessage m{win::WM_WINDOWPOSCHANGED, 0, win::LPARAM(&wp), 0};
    SkinPreWndProc(&p, m, p.Skin);
    EXPECT_EQ(p.Skin->DrawBufferBkgTk(), 0u);
    EXPECT_EQ(UpdateOf(p), RECT{});
    form.Hide();
}

TEST_F(SkinPaint, ColourChangesAndScaledMousePoints)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvCustomControl c(nullptr);
    c.SetParent(&form);
    c.SetBounds(0, 0, 200, 100);
    form.Show();
    rtl::TObject* sender = nullptr;
    struct Probe {
        rtl::TObject** s;
        void Changed(rtl::TObject* o) { *s = o; }
    } probe{&sender};
    c.Skin->Draw()->OnChanged = rtl::Bind<&Probe::Changed>(&probe);
    Stamp(c.Skin);
    win::ValidateRect(c.Handle(), nullptr);
    vcl::TMessage m{win::CM_SYSCOLORCHANGE, 0, 2, 0};
    SkinPreWndProc(&c, m, c.Skin);
    EXPECT_EQ(sender, &c);
    EXPECT_EQ(c.Skin->DrawBufferTk(), 0u);
    EXPECT_EQ(c.Skin->DrawBufferBkgTk(), 0u);
    EXPECT_EQ(c.Skin->DrawBufferRect(), (RECT{0, 0, 200, 100}));
    EXPECT_EQ(m.LParam, 0);
    EXPECT_EQ(UpdateOf(c), RECT{}); // the stamps only
    vcl::TMessage m2{win::CM_SYSCOLORCHANGE, 0, 0, 0};
    SkinPreWndProc(&c, m2, c.Skin);
    EXPECT_EQ(UpdateOf(c), (RECT{0, 0, 200, 100}));
    c.Skin->Draw()->OnChanged = {};

    c.Skin->SetDrawScale(50);
    vcl::TMessage mm{win::WM_MOUSEMOVE, 0, win::MAKELPARAM(40, 20), 0};
    SkinPreWndProc(&c, mm, c.Skin);
    EXPECT_EQ(win::GET_X_LPARAM(mm.LParam), 80);
    EXPECT_EQ(win::GET_Y_LPARAM(mm.LParam), 40);
    c.Skin->SetDrawScale(100);
    vcl::TMessage same{win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(40, 20), 0};
    SkinPreWndProc(&c, same, c.Skin);
    EXPECT_EQ(same.LParam, win::LPARAM(win::MAKELPARAM(40, 20)));
    SkinPreWndProc(&c, same, nullptr); // no binding: nothing
    form.Hide();
}

TEST_F(SkinPaint, BuffersGrowWithSlack)
{
    EXPECT_EQ(GrownBufferSize(0, 0, 300, 200).cx, 500);
    EXPECT_EQ(GrownBufferSize(0, 0, 300, 200).cy, 400);
    EXPECT_EQ(GrownBufferSize(500, 400, 320, 200).cx, 500);
    EXPECT_EQ(GrownBufferSize(0, 0, 900, 60).cx, 1200);
    EXPECT_EQ(GrownBufferSize(0, 0, 900, 60).cy, 260);
}

TEST_F(SkinPaint, OpaqueSiblingsAboveCoverARectangle)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvGraphicControl self(nullptr);
    self.SetParent(&form);
    self.SetBounds(0, 0, 10, 10);
    TQvCustomControl above(nullptr);
    above.SetParent(&form);
    above.SetBounds(10, 10, 100, 100);
    above.SetControlStyle(above.ControlStyle() + vcl::TControlStyle{vcl::csOpaque});
    form.Show();
    const std::vector<vcl::TControl*>& list = form.ControlList();
    const RECT inside{20, 20, 60, 60}, beyond{20, 20, 200, 60};
    EXPECT_TRUE(IsRectCoveredAbove(nullptr, &self, nullptr, inside, 0));
    EXPECT_FALSE(IsRectCoveredAbove(nullptr, &self, nullptr, beyond, 0));
    EXPECT_FALSE(IsRectCoveredAbove(&list, &self, &above, inside, 0)); // the walk stops at Self
    // a simple region covers with its box
    win::SetWindowRgn(above.Handle(), win::CreateRectRgn(0, 0, 30, 30), win::FALSE);
    EXPECT_TRUE(IsRectCoveredAbove(nullptr, &self, nullptr, RECT{12, 12, 38, 38}, 0));
    EXPECT_FALSE(IsRectCoveredAbove(nullptr, &self, nullptr, inside, 0));
    // a complex one never
    win::HRGN two = win::CreateRectRgn(0, 0, 100, 50);
    win::HRGN more = win::CreateRectRgn(0, 50, 40, 100);
    win::CombineRgn(two, two, more, win::RGN_OR);
    win::DeleteObject(more);
    win::SetWindowRgn(above.Handle(), two, win::FALSE);
    EXPECT_FALSE(IsRectCoveredAbove(nullptr, &self, nullptr, RECT{12, 12, 20, 20}, 0));
    win::SetWindowRgn(above.Handle(), nullptr, win::FALSE);
    // one that shows its parent's background covers nothing
    above.Skin->SetDrawParentBg(true);
    EXPECT_FALSE(IsRectCoveredAbove(nullptr, &self, nullptr, inside, 0));
    above.Skin->SetDrawParentBg(false);
    above.SetControlStyle(above.ControlStyle() - vcl::TControlStyle{vcl::csOpaque});
    EXPECT_FALSE(IsRectCoveredAbove(nullptr, &self, nullptr, inside, 0));
    form.Hide();
}

// A windowless control that paints a box of its colour.
class TBox : public TQvGraphicControl {
public:
    TBox() : TQvGraphicControl(nullptr) {}

protected:
    void Paint() override
    {
        Canvas()->Brush()->SetColor(Color());
        Canvas()->FillRect(RECT{0, 0, Width(), Height()});
    }
};

TEST_F(SkinPaint, TheBackgroundBehindAControlIsItsParentAndTheSiblingsBelow)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvCustomControl host(nullptr);
    host.SetParent(&form);
    host.SetBounds(0, 0, 200, 200);
    host.SetColor(vcl::TColor(0x0000FF)); // red
    TBox below;
    below.SetParent(&host);
    below.SetBounds(20, 20, 30, 30);
    below.SetColor(vcl::TColor(0xFF0000)); // blue
    TQvPanel target(nullptr);
    target.SetParent(&host);
    target.SetBounds(10, 10, 60, 60);
    TBox above; // above the target: not part of its background
    above.SetParent(&host);
    above.SetBounds(30, 30, 10, 10);
    above.SetColor(vcl::TColor(0x00FF00));
    form.Show();
    Dib dib(60, 60);
    PaintParentBackground(&target, dib.dc, 0, 0);
    EXPECT_EQ(dib.At(2, 2), 0xFF0000u);   // the host's red (B, G, R order in memory)
    EXPECT_EQ(dib.At(15, 15), 0x0000FFu); // the box below, at its place
    EXPECT_EQ(dib.At(25, 25), 0x0000FFu); // where the box above would be: still the box below
    EXPECT_EQ(dib.At(45, 45), 0xFF0000u);
    EXPECT_TRUE(dib.GuardsIntact());
    EXPECT_FALSE(host.ControlState().Contains(vcl::csPaintCopy)); // the mark is gone again
    form.Hide();
}

TEST_F(SkinPaint, WindowedControlsPaintIntoADCWithTheirChildren)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 300, 300);
    TQvCustomControl outer(nullptr);
    outer.SetParent(&form);
    outer.SetBounds(0, 0, 100, 80);
    outer.SetColor(vcl::TColor(0x0000FF));
    TQvCustomControl inner(nullptr);
    inner.SetParent(&outer);
    inner.SetBounds(20, 10, 30, 30);
    inner.SetColor(vcl::TColor(0x00FF00));
    inner.SetControlStyle(inner.ControlStyle() + vcl::TControlStyle{vcl::csOpaque});
    form.Show();
    Dib dib(120, 100);
    const int outerPaints = outer.Paints;
    PaintWinControlTo(&outer, dib.dc, 10, 5, nullptr, nullptr, &form);
    EXPECT_EQ(outer.Paints, outerPaints + 1);
    EXPECT_EQ(dib.At(12, 7), 0xFF0000u);  // outer's red at (10, 5) on
    EXPECT_EQ(dib.At(35, 20), 0x00FF00u); // inner's green at (10 + 20, 5 + 10) on
    EXPECT_EQ(dib.At(5, 2), 0u);          // outside: untouched
    EXPECT_EQ(dib.At(111, 50), 0u);
    EXPECT_TRUE(dib.GuardsIntact());
    EXPECT_FALSE(outer.ControlState().Contains(vcl::csPaintCopy));
    // a window with an empty region paints nothing
    std::fill_n(dib.bits, size_t(dib.w) * size_t(dib.h), 0u);
    win::SetWindowRgn(outer.Handle(), win::CreateRectRgn(0, 0, 0, 0), win::FALSE);
    PaintWinControlTo(&outer, dib.dc, 0, 0, nullptr, nullptr, &form);
    EXPECT_EQ(dib.At(12, 7), 0u);
    form.Hide();
}

// The pixel of the form's window at a client point (B, G, R without alpha).
uint32_t PixelOf(vcl::TForm& form, int x, int y)
{
    win::PixelImage img;
    if (!win::GetWindowPixels(form.Handle(), img)) return 0xDEADBEEFu;
    POINT o{};
    win::ClientToScreen(form.Handle(), &o);
    RECT wr;
    win::GetWindowRect(form.Handle(), &wr);
    x += o.x - wr.left;
    y += o.y - wr.top;
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0xDEADBEEFu;
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)] & 0xFFFFFF;
}

class SkinWMPaintTest : public SkinPaint {
protected:
    // As the image library's start-up has it: drawing into pictures keeps alpha.
    void SetUp() override
    {
        SkinPaint::SetUp();
        InstallApiHooks();
    }
    void TearDown() override
    {
        RemoveApiHooks();
        SkinPaint::TearDown();
    }
    void Open(vcl::TForm& form, TSkinnedPanel& p, int w, int h)
    {
        form.SetBounds(0, 0, 400, 300);
        form.SetColor(vcl::TColor(0x0000FF)); // red
        p.SetParent(&form);
        p.SetBounds(40, 30, w, h);
        form.Show();
        win::UpdateWindow(form.Handle());
        win::UpdateWindow(p.Handle());
    }
    // A repaint that no invalidation of the skin asked for (the window uncovered).
    static void Uncover(vcl::TWinControl& c)
    {
        win::sys::InvalidateRect(c.Handle(), nullptr, win::FALSE);
        win::UpdateWindow(c.Handle());
    }
};

TEST_F(SkinWMPaintTest, MergedBackgroundsPaintOnceAndThenComeFromTheCache)
{
    vcl::TForm form(nullptr);
    TSkinnedPanel p;
    p.Skin->SetDrawParentBg(true);
    p.Skin->Draw()->SetMergeBkg(true);
    Open(form, p, 100, 80);
    const int paints = p.Paints;
    EXPECT_GE(paints, 1);
    EXPECT_EQ(PixelOf(form, 40 + 2, 30 + 2), 0xFF0000u);   // the form's red behind it
    EXPECT_EQ(PixelOf(form, 40 + 15, 30 + 15), 0x00FF00u); // its own box
    EXPECT_NE(p.Skin->DrawBufferTk(), 0u);
    EXPECT_NE(p.Skin->DrawBufferBkgTk(), 0u);
    Uncover(p);
    EXPECT_EQ(p.Paints, paints); // the cached picture
    EXPECT_EQ(PixelOf(form, 40 + 2, 30 + 2), 0xFF0000u);
    EXPECT_EQ(PixelOf(form, 40 + 15, 30 + 15), 0x00FF00u);
    // an invalidation through the skin repaints it
    p.Fill = vcl::TColor(0xFF0000);
    p.Invalidate();
    win::UpdateWindow(p.Handle());
    EXPECT_EQ(p.Paints, paints + 1);
    EXPECT_EQ(PixelOf(form, 40 + 15, 30 + 15), 0x0000FFu);
    form.Hide();
}

TEST_F(SkinWMPaintTest, ValidateOnlyMarkersPaintNothing)
{
    vcl::TForm form(nullptr);
    TSkinnedPanel p;
    Open(form, p, 100, 80);
    const int paints = p.Paints;
    for (win::LPARAM marker : {kPaintValidateOnly1, kPaintValidateOnly2}) {
        p.Invalidate();
        win::SendMessageW(p.Handle(), win::WM_PAINT, 0, marker);
        EXPECT_EQ(p.Paints, paints);
        EXPECT_FALSE(win::GetUpdateRect(p.Handle(), nullptr, win::FALSE));
    }
    form.Hide();
}

TEST_F(SkinWMPaintTest, ScaledDrawingAndGrowingBuffers)
{
    vcl::TForm form(nullptr);
    TSkinnedPanel p;
    p.Whole = true;
    p.Skin->SetDrawScale(50);
    Open(form, p, 200, 100);
    EXPECT_EQ(PixelOf(form, 40 + 90, 30 + 40), 0x00FF00u); // drawn at 100 x 50
    EXPECT_NE(PixelOf(form, 40 + 120, 30 + 40), 0x00FF00u);
    EXPECT_NE(PixelOf(form, 40 + 90, 30 + 60), 0x00FF00u);
    p.Skin->SetDrawScale(100);

    p.Hide();
    TSkinnedPanel big;
    big.Whole = true;
    big.SetParent(&form);
    big.SetBounds(40, 30, 300, 200);
    win::UpdateWindow(big.Handle());
    ASSERT_NE(big.Skin->DrawBuffer(), nullptr);
    EXPECT_EQ(big.Skin->DrawBuffer()->Width(), 500);
    EXPECT_EQ(big.Skin->DrawBuffer()->Height(), 400);
    big.SetBounds(40, 30, 320, 200);
    win::UpdateWindow(big.Handle());
    EXPECT_EQ(big.Skin->DrawBuffer()->Width(), 500);
    EXPECT_EQ(PixelOf(form, 40 + 310, 30 + 100), 0x00FF00u);
    form.Hide();
}

TEST_F(SkinWMPaintTest, BlurredBackgroundsAreCachedUntilTheControlMoves)
{
    vcl::TForm form(nullptr);
    TSkinnedPanel p;
    p.Skin->SetDrawParentBg(true);
    p.Skin->SetDrawBkgBlur(10);
    Open(form, p, 100, 80);
    ASSERT_NE(p.Skin->DrawBufferBkgBlur(), nullptr);
    EXPECT_GE(p.Skin->DrawBufferBkgBlur()->Width(), 100);
    EXPECT_NE(p.Skin->DrawBufferBkgTk(), 0u);
    EXPECT_EQ(PixelOf(form, 40 + 50, 30 + 50), 0xFF0000u); // a plain red background blurs to red
    p.SetLeft(60);
    EXPECT_EQ(p.Skin->DrawBufferBkgTk(), 0u);
    form.Hide();
}

// Dispatches what the queue holds now.
void Pump()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(&m);
}

// What the form shows now equals what a repaint of everything from scratch shows.
void ExpectEqualsFullRepaint(vcl::TForm& form, const std::vector<std::unique_ptr<TSkinnedPanel>>& panels)
{
    win::PixelImage incremental, full;
    ASSERT_TRUE(win::GetWindowPixels(form.Handle(), incremental));
    for (auto& p : panels) {
        p->Skin->SetDrawBufferTk(0);
        p->Skin->SetDrawBufferBkgTk(0);
        p->Skin->SetDrawBufferRect(RECT{});
    }
    win::RedrawWindow(form.Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    ASSERT_TRUE(win::GetWindowPixels(form.Handle(), full));
    ASSERT_EQ(incremental.pixels.size(), full.pixels.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < full.pixels.size(); ++i)
        if (incremental.pixels[i] != full.pixels[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at " << first % size_t(full.width) << "," << first / size_t(full.width) << " "
                          << std::hex << incremental.pixels[first] << " " << full.pixels[first];
}

// After a seeded run of moves, resizes, shows, colour changes and invalidations over
// translucent, merged, blurred and scaled panels, what the window shows equals a full repaint
// from scratch.
TEST_F(SkinWMPaintTest, IncrementalRepaintsEqualAFullRepaint)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 320, 240);
    form.SetColor(vcl::TColor(0x3060C0));
    std::vector<std::unique_ptr<TSkinnedPanel>> panels;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_unique<TSkinnedPanel>();
        p->SetParent(&form);
        p->SetBounds(20 + 40 * i, 15 + 25 * i, 90, 70);
        p->Fill = vcl::TColor(0x102030 * (i + 1) & 0xFFFFFF);
        p->SetParentColor(false);
        p->Skin->SetDrawParentBg(i != 5);
        if (i == 1) p->Skin->SetDrawAlpha(128);
        if (i == 2) p->Skin->Draw()->SetMergeBkg(true);
        if (i == 3) p->Skin->SetDrawBkgBlur(3);
        if (i == 4) p->Skin->SetDrawScale(75);
        panels.push_back(std::move(p));
    }
    form.Show();
    Pump();
    uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    for (int step = 0; step < 60; ++step) {
        TSkinnedPanel& p = *panels[size_t(next(int(panels.size())))];
        switch (next(6)) {
        case 0: p.SetBounds(next(250), next(180), p.Width(), p.Height()); break;
        case 1: p.SetBounds(p.Left(), p.Top(), 30 + next(120), 30 + next(90)); break;
        case 2: p.SetVisible(!p.Visible()); break;
        case 3: form.SetColor(vcl::TColor(next(0xFFFFFF))); break;
        case 4: p.Fill = vcl::TColor(next(0xFFFFFF)); p.Invalidate(); break;
        default: {
            const RECT r{next(100), next(100), 100 + next(100), 100 + next(100)};
            std::vector<int> before;
            for (auto& q : panels) before.push_back(q->Paints);
            win::InvalidateRect(form.Handle(), &r, win::TRUE);
            Pump();
            // a panel whose bounds (with its blur's reach) miss the area is not painted
            for (size_t k = 0; k < panels.size(); ++k) {
                RECT b = panels[k]->BoundsRect();
                InflateRectXY(b, 5, 5);
                if (b.right <= r.left || b.left >= r.right || b.bottom <= r.top || b.top >= r.bottom)
                    EXPECT_EQ(panels[k]->Paints, before[k]) << "panel " << k << " at step " << step;
            }
        }
        }
        Pump();
    }
    ExpectEqualsFullRepaint(form, panels);
    form.Hide();
}

// A scaled control uncovered draws its kept scaled picture: the same pixels as drawing the buffer
// scaled, for each filter, gray or not, and anew once the control repaints (also within one tick).
TEST_F(SkinWMPaintTest, UncoveredScaledControlsShowTheirScaledPicture)
{
    const struct {
        TPngSmoothFilter filter;
        bool gray;
        int alpha;
    } cases[] = {{TPngSmoothFilter::psfDefault, false, 255}, {TPngSmoothFilter::psfFastSmooth, false, 150},
                 {TPngSmoothFilter::psfSmooth, true, 150}, {TPngSmoothFilter::psfFastSmooth, true, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.filter) * 2 + int(c.gray));
        vcl::TForm form(nullptr);
        TSkinnedPanel p;
        p.Skin->SetDrawScale(75);
        p.Skin->SetDrawAlpha(c.alpha);
        p.Skin->Draw()->SetSmoothFilter(c.filter);
        p.Skin->Draw()->SetDrawGray(c.gray);
        Open(form, p, 61, 47);
        win::PixelImage first, later;
        ASSERT_TRUE(win::GetWindowPixels(form.Handle(), first));
        const int paints = p.Paints;
        for (int n = 0; n < 2; ++n) {
            Uncover(p);
            ASSERT_TRUE(win::GetWindowPixels(form.Handle(), later));
            EXPECT_TRUE(later.pixels == first.pixels) << "uncovering " << n;
        }
        EXPECT_EQ(p.Paints, paints);
        const uint32_t box = PixelOf(form, 40 + 11, 30 + 11);
        p.Fill = vcl::TColor(0xFF0000);
        p.Invalidate();
        win::UpdateWindow(p.Handle());
        Uncover(p);
        std::vector<std::unique_ptr<TSkinnedPanel>> none;
        ExpectEqualsFullRepaint(form, none);
        EXPECT_NE(PixelOf(form, 40 + 11, 30 + 11), box); // the new colour, not the kept picture
        form.Hide();
    }
}

// An uncovered control is drawn straight into the window's pixels: whatever the window held
// there before never shows through, for each way the cached picture goes on (copied, blended onto
// its cleared area, shrunk, over its parent's background, merged, blurred).
TEST_F(SkinWMPaintTest, UncoveringNeverShowsWhatTheWindowHeldBefore)
{
    const struct {
        bool parentBg, merge;
        int alpha, scale, blur;
        bool gray;
    } cases[] = {{false, false, 255, 100, 0, false}, {false, false, 128, 100, 0, false}, {false, false, 255, 75, 0, false},
                 {false, false, 150, 75, 0, false},  {false, false, 255, 100, 0, true},  {true, false, 128, 100, 0, false},
                 {true, true, 255, 100, 0, false},   {true, false, 200, 100, 3, false},  {true, false, 255, 80, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        vcl::TForm form(nullptr);
        TSkinnedPanel p;
        p.Skin->SetDrawParentBg(c.parentBg);
        p.Skin->Draw()->SetMergeBkg(c.merge);
        p.Skin->SetDrawAlpha(c.alpha);
        p.Skin->SetDrawScale(c.scale);
        p.Skin->SetDrawBkgBlur(c.blur);
        p.Skin->Draw()->SetDrawGray(c.gray);
        Open(form, p, 61, 47);
        win::PixelImage first, later;
        ASSERT_TRUE(win::GetWindowPixels(form.Handle(), first));
        const int paints = p.Paints;
        for (uint32_t scribble : {0x00123456u, 0x00FFFFFFu}) {
            win::HDC dc = win::GetDC(p.Handle());
            win::HBRUSH b = win::CreateSolidBrush(scribble);
            const RECT all{0, 0, 61, 47};
            win::FillRect(dc, &all, b);
            win::DeleteObject(b);
            win::ReleaseDC(p.Handle(), dc);
            Uncover(p);
            ASSERT_TRUE(win::GetWindowPixels(form.Handle(), later));
            EXPECT_TRUE(later.pixels == first.pixels) << std::hex << scribble;
        }
        EXPECT_EQ(p.Paints, paints); // from the caches
        form.Hide();
    }
}

// An uncovered control shows the picture it put on the window last, kept only from a paint that
// the window showed whole (not one partly under a sibling) and while its buffers, background and
// look stay as they were.
TEST_F(SkinWMPaintTest, UncoveringShowsTheKeptPictureOnlyWhileItHolds)
{
    const struct {
        bool parentBg, merge;
        int alpha, scale;
    } looks[] = {{true, false, 150, 100}, {true, true, 255, 100}, {true, false, 255, 80}, {false, false, 255, 100}};
    const RECT covers[] = {{120, 90, 160, 130}, {20, 10, 60, 140}}; // over a corner; a strip down the left side
    for (const auto& c : looks)
        for (const RECT& cover : covers) {
            SCOPED_TRACE(testing::Message() << (&c - looks) << " " << cover.left);
            vcl::TForm form(nullptr);
            form.SetBounds(0, 0, 320, 240);
            form.SetColor(vcl::TColor(0x3060C0));
            std::vector<std::unique_ptr<TSkinnedPanel>> panels;
            panels.push_back(std::make_unique<TSkinnedPanel>());
            TSkinnedPanel& p = *panels[0];
            p.SetParent(&form);
            p.SetParentColor(false);
            p.SetBounds(40, 30, 100, 80);
            p.Whole = true;
            p.Fill = vcl::TColor(0x30A050);
            p.Skin->SetDrawParentBg(c.parentBg);
            p.Skin->Draw()->SetMergeBkg(c.merge);
            p.Skin->SetDrawAlpha(c.alpha);
            p.Skin->SetDrawScale(c.scale);
            form.Show();
            Pump();
            vcl::TPanel above(nullptr);
            above.SetParent(&form);
            above.SetColor(vcl::TColor(0x00FFFF));
            above.SetBounds(cover.left, cover.top, cover.Width(), cover.Height());
            Pump();
            const int paints = p.Paints;
            Uncover(p); // partly under the sibling: nothing kept from it
            above.Hide();
            Pump();
            Uncover(p);
            EXPECT_EQ(p.Paints, paints);
            ExpectEqualsFullRepaint(form, panels);
            // the background changes: the kept picture is not taken again
            Uncover(p);
            form.SetColor(vcl::TColor(0xE0E0E0));
            Pump();
            Uncover(p);
            Uncover(p);
            ExpectEqualsFullRepaint(form, panels);
            form.Hide();
        }
}

TEST_F(SkinWMPaintTest, MovesUnderGlassEqualAFullRepaint)
{
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 320, 240);
    form.SetColor(vcl::TColor(0xC0E0F0));
    vcl::TPanel plain(nullptr);
    plain.SetParent(&form);
    plain.SetBounds(20, 150, 60, 50);
    plain.SetColor(vcl::TColor(0x2040C0));
    std::vector<std::unique_ptr<TSkinnedPanel>> glass;
    for (int i = 0; i < 3; ++i) {
        auto p = std::make_unique<TSkinnedPanel>();
        p->SetParent(&form);
        p->SetParentColor(false);
        p->SetBounds(110 + 60 * i, 40 + 30 * i, 110, 100);
        p->Skin->SetDrawParentBg(true);
        p->Skin->SetDrawAlpha(150);
        if (i == 1) p->Skin->SetDrawBkgBlur(4);
        if (i == 2) p->Skin->SetDrawScale(80);
        glass.push_back(std::move(p));
    }
    form.Show();
    Pump();
    for (int step = 1; step <= 12; ++step) {
        plain.SetBounds(20 + step * 15, 150 - step * 8, 60, 50);
        Pump();
    }
    ExpectEqualsFullRepaint(form, glass);
    form.Hide();
}

TEST_F(SkinWMPaintTest, AGrownBufferIsNeverTakenForAValidOne)
{
    vcl::TForm form(nullptr);
    TSkinnedPanel p;
    p.Whole = true;
    Open(form, p, 100, 80);
    const int paints = p.Paints;
    ASSERT_NE(p.Skin->DrawBufferTk(), 0u);
    // the window grows past the buffer (300 x 280) while its stamp still says valid
    p.SetSizeQuietly(400, 80);
    win::SetWindowPos(p.Handle(), nullptr, 0, 0, 400, 80, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOSENDCHANGING);
    p.Skin->SetDrawBufferTk(7);
    Uncover(p);
    EXPECT_EQ(p.Paints, paints + 1); // drawn anew into the new buffer
    EXPECT_GE(p.Skin->DrawBuffer()->Width(), 400);
    EXPECT_EQ(PixelOf(form, 40 + 350, 30 + 40), 0x00FF00u);
    form.Hide();
}

// A part of a control invalidated is drawn anew into its kept picture; the rest of the picture
// stays as it was, so that a later repaint from the cache shows all of it (not what another
// control last left in the shared scratch pictures).
TEST_F(SkinWMPaintTest, APartialRepaintKeepsTheRestOfTheCachedPicture)
{
    vcl::TForm form(nullptr);
    TSkinnedPanel p, other;
    p.Whole = other.Whole = true;
    Open(form, p, 100, 80);
    other.Fill = vcl::TColor(0xFF0000); // blue
    other.SetParent(&form);
    other.SetBounds(200, 30, 100, 80);
    win::UpdateWindow(other.Handle());
    p.Fill = vcl::TColor(0x00FFFF); // yellow, in the invalidated part only
    const RECT part{30, 20, 60, 50};
    win::InvalidateRect(p.Handle(), &part, win::FALSE);
    win::UpdateWindow(p.Handle());
    ASSERT_NE(p.Skin->DrawBufferTk(), 0u);
    for (bool fromCache : {false, true}) {
        if (fromCache) Uncover(p);
        EXPECT_EQ(PixelOf(form, 40 + 45, 30 + 35), 0xFFFF00u) << fromCache;
        EXPECT_EQ(PixelOf(form, 40 + 5, 30 + 5), 0x00FF00u) << fromCache;
        EXPECT_EQ(PixelOf(form, 40 + 90, 30 + 70), 0x00FF00u) << fromCache;
    }
    form.Hide();
}

} // namespace
