// The layered form (rendering, alpha, minimised paints, the wheel) and the skin's painting
// replacements (background erasing, windowless children) on the headless display.

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/controlbase/SkinPaint.h"
#include "CommonLib/QvControl/forms/tests/FormsFixture.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>
#include <cstdio>

using namespace qv;
using formstest::Display;
using formstest::FormsTest;
using formstest::PixelAt;

namespace {

// A 32-bit top-down DIB marked as an alpha target, with guard rows above and below.
struct Dib {
    win::HDC dc = nullptr;
    win::HBITMAP bmp = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    Dib(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_)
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
        std::fill_n(bits, size_t(w) * size_t(h), fill);
        win::SelectObject(dc, bmp);
        win::SetViewportOrgEx(dc, 0, 1, nullptr);
        win::IntersectClipRect(dc, 0, 0, w, h);
        MakeDC32(dc, this);
    }
    ~Dib()
    {
        RemoveDC32(dc, this);
        win::DeleteDC(dc);
        win::DeleteObject(bmp);
    }
    uint32_t At(int x, int y) const { return bits[size_t(y) * size_t(w) + size_t(x)]; }
    bool GuardsIntact() const
    {
        for (int x = 0; x < w; ++x)
            if (bits[x - w] != 0xA5A5A5A5u || bits[size_t(h) * size_t(w) + size_t(x)] != 0xA5A5A5A5u) return false;
        return true;
    }
};

// Channels of a premultiplied pixel, each within 2 of the expected one.
::testing::AssertionResult Near(uint32_t got, uint32_t want)
{
    for (int s = 0; s < 32; s += 8) {
        const int g = int((got >> s) & 0xFF), w = int((want >> s) & 0xFF);
        if (std::abs(g - w) > 2) {
            char text[64];
            std::snprintf(text, sizeof text, "got %08X want %08X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class TCountingLayerForm : public TQvLayerForm {
public:
    TCountingLayerForm() : TQvLayerForm(nullptr) { OnPaint = rtl::Bind<&TCountingLayerForm::painted>(this); }
    int Paints = 0;

private:
    void painted(rtl::TObject*) { ++Paints; }
};

// A control that logs the wheel it gets (windowed child, or a top-level popup).
template <class Base>
class TWheelTarget : public Base {
public:
    TWheelTarget(std::vector<std::string>& log, std::string name, win::LRESULT answer)
        : Base(nullptr), Log(log), Name(std::move(name)), Answer(answer) {}
    void WndProc(vcl::TMessage& m) override
    {
        if (m.Msg == win::CM_MOUSEWHEEL) {
            Log.push_back(Name);
            m.Result = Answer;
            return;
        }
        Base::WndProc(m);
    }
    std::vector<std::string>& Log;
    std::string Name;
    win::LRESULT Answer;
};

} // namespace

TEST_F(FormsTest, LayerFormRendersItselfWhole_AlphaChangesOpacityAlone)
{
    {
        // a window of no size: a paint request renders nothing
        TQvLayerForm empty(nullptr);
        empty.SetBounds(0, 0, 0, 0);
        empty.HandleNeeded();
        EXPECT_EQ(empty.DrawW(), 0);
        const int presents = Display()->PresentCount(empty.Handle());
        empty.Perform(win::WM_PAINT);
        EXPECT_EQ(Display()->PresentCount(empty.Handle()), presents);
    }
    TCountingLayerForm form;
    form.SetBounds(100, 100, 60, 40);
    form.SetColor(vcl::TColor(0x0000FF)); // opaque red

    form.Show();
    const win::HWND h = form.Handle();
    EXPECT_TRUE(win::GetWindowLong(h, win::GWL_EXSTYLE) & win::LONG(win::WS_EX_LAYERED));
    EXPECT_FALSE(win::GetWindowLong(h, win::GWL_STYLE) & win::LONG(win::WS_CAPTION));
    EXPECT_EQ(PixelAt(h, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(h, 59, 39), 0xFFFF0000u);

    form.SetAlphaBlend(false);
    EXPECT_TRUE(form.AlphaBlend());
    const int paints = form.Paints;
    form.SetAlphaBlendValue(128);
    EXPECT_EQ(form.Paints, paints); // no new content
    EXPECT_TRUE(Near(PixelAt(h, 5, 5), 0x80800000u));
    EXPECT_EQ(form.AlphaBlendValue(), 128);

    // a size change renders anew at the new size
    form.SetBounds(100, 100, 80, 50);
    EXPECT_EQ(form.DrawW(), 80);
    EXPECT_TRUE(Near(PixelAt(h, 79, 49), 0x80800000u));

    // minimised: a paint request only validates
    win::ShowWindow(h, win::SW_MINIMIZE);
    const int before = form.Paints;
    win::InvalidateRect(h, nullptr, win::TRUE);
    form.Perform(win::WM_PAINT);
    EXPECT_EQ(form.Paints, before);
    win::RECT upd{};
    EXPECT_FALSE(win::GetUpdateRect(h, &upd, win::FALSE));
}

TEST_F(FormsTest, LayerFormTranslucentColourShowsHalfBlue)
{
    TQvLayerForm form(nullptr);
    form.SetBounds(10, 10, 30, 20);
    form.SetColor(vcl::TColor(0x80FF0000)); // blue at alpha 128
    form.Show();
    EXPECT_TRUE(Near(PixelAt(form.Handle(), 3, 3), 0x80000080u));
}

TEST_F(FormsTest, LayerFormWheelGoesToTheControlUnderTheMouse)
{
    struct Case {
        const char* name;
        bool popupCapture, popupAnswers, overList, listAnswers;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the list under the mouse, not the focused edit", false, false, true, true, {"list"}},
        {"a list that does not take it: the form", false, false, true, false, {"list", "form"}},
        {"nothing under the mouse: the form", false, false, false, false, {"form"}},
        {"a capturing popup first", true, true, true, true, {"popup"}},
        {"a capturing popup that declines, then the list", true, false, true, true, {"popup", "list"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<std::string> log;
        class TForm2 : public TQvLayerForm {
        public:
            explicit TForm2(std::vector<std::string>& l) : TQvLayerForm(nullptr), Log(l) {}
            void WndProc(vcl::TMessage& m) override
            {
                if (m.Msg == win::CM_MOUSEWHEEL) {
                    Log.push_back("form");
                    m.Result = 1;
                    return;
                }
                TQvLayerForm::WndProc(m);
            }
            std::vector<std::string>& Log;
        } form(log);
        TWheelTarget<vcl::TCustomControl> list(log, "list", tc.listAnswers ? 1 : 0), edit(log, "edit", 1);
        TWheelTarget<vcl::TForm> popup(log, "popup", tc.popupAnswers ? 1 : 0);
        list.SetParent(&form);
        edit.SetParent(&form);
        vcl::detail::SetMouseControl(tc.overList ? &list : nullptr);
        popup.HandleNeeded();
        vcl::SetCaptureControl(tc.popupCapture ? &popup : nullptr);
        vcl::TMessage m{win::CM_MOUSEWHEEL, win::WPARAM(120) << 16, 0, 0};
        form.MouseWheelHandler(m);
        EXPECT_EQ(log, tc.expected);
        vcl::SetCaptureControl(nullptr);
        vcl::detail::SetMouseControl(nullptr);
        list.SetParent(nullptr);
        edit.SetParent(nullptr);
    }
}

TEST_F(FormsTest, EraseUsesFormColoursUnderlaysAndParentBackgrounds)
{
    constexpr uint32_t kGreen = 0xFF00FF00u; // what lies in the DC before erasing
    const vcl::TColor translucent = vcl::TColor(0x80FF0000);
    struct Case {
        const char* name;
        vcl::TColor formColor, controlColor;
        bool nested, doubleBuffered, ownDC;
        uint32_t expected;
    };
    // blue at alpha 128 (premultiplied 0x80000080) over white, over green, or over nothing
    const std::vector<Case> cases = {
        {"clDefault on a translucent form: cleared, white underlay, then the colour", translucent, vcl::clDefault, false, false, false,
         0xFF7F7FFFu},
        {"its own translucent colour: the fill alone, over what was there", vcl::TColor(0xFFFFFF), translucent, false, false, false,
         0xFF00807Fu},
        {"a parent-background panel in a parent-background panel: the form's brush", vcl::TColor(0x00FFFF), vcl::clDefault, true,
         false, false, 0xFFFFFF00u},
        {"double-buffered, erasing into its own window's DC: nothing", vcl::TColor(0x00FFFF), vcl::TColor(0x0000FF), false, true,
         true, kGreen},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        vcl::TForm form(nullptr);
        form.SetColor(tc.formColor);
        vcl::TCustomControl outer(nullptr), inner(nullptr);
        outer.SetBounds(0, 0, 20, 10);
        inner.SetBounds(0, 0, 20, 10);
        outer.SetParent(&form);
        vcl::TCustomControl* c = &outer;
        if (tc.nested) {
            inner.SetParent(&outer);
            outer.SetParentBackground(true);
            inner.SetParentBackground(true);
            outer.SetColor(vcl::clDefault);
            c = &inner;
        }
        c->SetColor(tc.controlColor);
        c->SetDoubleBuffered(tc.doubleBuffered);
        Dib dib(20, 10, kGreen);
        vcl::TMessage m{win::WM_ERASEBKGND, win::WPARAM(dib.dc), tc.ownDC ? 0 : win::LPARAM(dib.dc), 0};
        SkinWMEraseBkgnd(c, m);
        EXPECT_EQ(m.Result, 1);
        EXPECT_TRUE(Near(dib.At(5, 5), tc.expected));
        EXPECT_TRUE(dib.GuardsIntact());
        inner.SetParent(nullptr);
        outer.SetParent(nullptr);
    }
}

namespace {
// A skinned panel on a layer form that shows what lies behind it (buffered painting).
class TBehindPanel : public vcl::TCustomControl, public IQvSkinControl {
public:
    TBehindPanel() : vcl::TCustomControl(nullptr), Skin(new TQvSkinClass(this, this)) { Skin->CreateDrawBuffer(); }
    ~TBehindPanel() override { delete Skin; }
    TQvControlKind QvKind() const override { return TQvControlKind::Panel; }
    TQvSkinClass* AllSkin() const override { return Skin; }
    void WndProc(vcl::TMessage& m) override
    {
        SkinPreWndProc(this, m, Skin);
        if (m.Msg == win::WM_PAINT) {
            SkinWMPaint(this, m, Skin);
            return;
        }
        vcl::TCustomControl::WndProc(m);
    }
    TQvSkinClass* Skin;
};

// An opaque child of form at (5, 5, 20, 10): a buffered skinned panel or a plain panel, blue or
// painting nothing.
std::unique_ptr<vcl::TWinControl> OpaqueChild(vcl::TWinControl* form, bool skinned, bool paintsNothing)
{
    std::unique_ptr<vcl::TWinControl> child;
    if (skinned) {
        auto panel = std::make_unique<TBehindPanel>();
        vcl::TControlStyle style = panel->ControlStyle();
        style.Include(vcl::csOpaque);
        panel->SetControlStyle(style);
        child = std::move(panel);
    } else {
        child = std::make_unique<vcl::TPanel>(nullptr);
    }
    child->SetColor(paintsNothing ? vcl::clNone : vcl::TColor(0x0000FF));
    child->SetBounds(5, 5, 20, 10);
    child->SetParent(form);
    return child;
}
} // namespace

// A form painted into a DC that holds other pixels: an opaque child that sets all of its area is
// not cleared before it paints, any other is; either way each shows what it shows over a
// cleared DC.
TEST_F(FormsTest, OpaqueChildrenPaintedOverOtherPixelsShowWhatTheyShowOverClearedOnes)
{
    enum Child { kBuffered, kHalfOpacity, kHalfScale, kPlainPanel, kPaintsNothing };
    for (const Child kind : {kBuffered, kHalfOpacity, kHalfScale, kPlainPanel, kPaintsNothing}) {
        SCOPED_TRACE(int(kind));
        TQvLayerForm form(nullptr);
        form.SetBounds(0, 0, 40, 30);
        form.SetColor(vcl::TColor(0x00FF00));
        std::unique_ptr<vcl::TWinControl> child = OpaqueChild(&form, kind <= kHalfScale, kind == kPaintsNothing);
        if (kind == kHalfOpacity) static_cast<TBehindPanel*>(child.get())->Skin->SetDrawAlpha(128);
        if (kind == kHalfScale) static_cast<TBehindPanel*>(child.get())->Skin->SetDrawScale(50);
        form.Show();
        Dib cleared(40, 30), used(40, 30, 0x5A5A5A5Au);
        for (Dib* d : {&cleared, &used}) PaintWinControlTo(&form, d->dc, 0, 0, nullptr, nullptr, nullptr);
        int differ = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) differ += used.At(x, y) != cleared.At(x, y);
        EXPECT_EQ(differ, 0);
        EXPECT_TRUE(used.GuardsIntact());
        child.reset();
    }
}

// A panel of a translucent colour draws over what lies behind it: on a layered form, over the
// form's own colour (not over a hole through the form); an opaque one covers it.
TEST_F(FormsTest, TranslucentPanelsOnALayerFormShowTheFormBehindThem)
{
    struct Case {
        uint32_t color, want;
    };
    for (const Case c : {Case{0xB00000FF, 0xFFB04F00}, Case{0x000000FF, 0xFFFF0000}}) {
        SCOPED_TRACE(c.color);
        TQvLayerForm form(nullptr);
        form.SetBounds(0, 0, 60, 40);
        form.SetColor(vcl::TColor(0x00FF00));
        TQvPanel* panel = new TQvPanel(&form); // the form owns it
        panel->SetParent(&form);
        panel->SetBounds(10, 10, 20, 10);
        panel->SetColor(vcl::TColor(c.color));
        panel->SetColorTo(vcl::TColor(c.color));
        form.Show();
        for (int frame = 0; frame < 2; ++frame) { // painted, then from its buffer
            form.RenderLayeredForm();
            EXPECT_TRUE(Near(PixelAt(form.Handle(), 15, 15), c.want));
            EXPECT_EQ(PixelAt(form.Handle(), 2, 2), 0xFF00FF00u);
        }
    }
}

TEST_F(FormsTest, LayerFormRenderingGivesPanelsTheirBackgroundFromThePictureItBuilds)
{
    for (const int blur : {2, 0}) {
        SCOPED_TRACE(blur);
        TCountingLayerForm form;
        form.SetBounds(0, 0, 60, 40);
        form.SetColor(vcl::TColor(0x00FF00));
        TBehindPanel panel;
        panel.SetBounds(10, 10, 20, 10);
        panel.SetParent(&form);
        panel.Skin->SetDrawParentBg(true);
        panel.Skin->SetDrawBkgBlur(blur); // shows what lies behind it (blurred)
        form.Show();
        const int before = form.Paints;
        form.RenderLayeredForm();
        // the form painted once for the whole picture: the panel took its background from there
        EXPECT_EQ(form.Paints - before, 1);
        EXPECT_EQ(PixelAt(form.Handle(), 15, 15), 0xFF00FF00u);
        // the next frame over another colour shows that one behind the panel
        form.SetColor(vcl::TColor(0xFF0000));
        form.RenderLayeredForm();
        EXPECT_EQ(PixelAt(form.Handle(), 15, 15), 0xFF0000FFu);
    }
}

// Frames are built on surfaces that held an older frame (the window's spare surface, or a picture
// the pool hands out again): such a frame shows what a frame over a fresh surface shows (opaque
// children that paint nothing included).
TEST_F(FormsTest, LayerFrameOverAReusedPictureEqualsOneOverAFreshPicture)
{
    enum Child { kSkinned, kPlainPanel, kPaintsNothing };
    for (const Child kind : {kSkinned, kPlainPanel, kPaintsNothing})
        for (const int variant : {0, 1, 2}) { // opaque, with a region, translucent
            SCOPED_TRACE(int(kind) * 3 + variant);
            const bool region = variant == 1;
            TQvLayerForm form(nullptr);
            form.SetBounds(0, 0, 80, 50);
            form.SetColor(vcl::TColor(variant == 2 ? 0x80FF0000 : 0x00FF00));
            std::unique_ptr<vcl::TWinControl> child = OpaqueChild(&form, kind == kSkinned, kind == kPaintsNothing);
            std::unique_ptr<TQvFormSkin> skin;
            if (region) {
                skin = std::make_unique<TQvFormSkin>(&form);
                skin->EllipseSize()->SetSize(16, 16);
                skin->InitSkin();
            }
            form.Show();
            form.RenderLayeredForm();
            child->SetBounds(50, 30, 20, 10);
            form.RenderLayeredForm(); // over the first frame's picture
            win::PixelImage reused, fresh;
            ASSERT_TRUE(win::GetWindowPixels(form.Handle(), reused));
            FreePngScratchPool();
            form.RenderLayeredForm();
            ASSERT_TRUE(win::GetWindowPixels(form.Handle(), fresh));
            EXPECT_TRUE(reused.pixels == fresh.pixels);
            EXPECT_EQ(PixelAt(form.Handle(), 10, 8), PixelAt(form.Handle(), 40, 20)); // nothing left where it was
            child.reset();
            skin.reset();
        }
}

TEST_F(FormsTest, SkinUnitSetsTheSystemHandAndArrowCursors)
{
    EXPECT_EQ(vcl::Screen->Cursors(vcl::crHandPoint), win::LoadCursor(nullptr, win::IDC_HAND));
    EXPECT_EQ(vcl::Screen->Cursors(vcl::crDefault), win::LoadCursor(nullptr, win::IDC_ARROW));
    EXPECT_EQ(vcl::Screen->Cursors(vcl::crArrow), win::LoadCursor(nullptr, win::IDC_ARROW));
    // the unit's rows are in the control hook table while it runs, and out after it
    EXPECT_EQ(vcl::ControlHooks().WMEraseBkgnd, &SkinWMEraseBkgnd);
    EXPECT_EQ(vcl::ControlHooks().PaintControls, &SkinPaintControls);
    StopSkinUnit();
    EXPECT_NE(vcl::ControlHooks().WMEraseBkgnd, &SkinWMEraseBkgnd);
    EXPECT_NE(vcl::ControlHooks().PaintControls, &SkinPaintControls);
    StartSkinUnit();
}

TEST_F(FormsTest, ScaledLayerFormLaysOutInItsUnscaledSize)
{
    TQvLayerForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    vcl::TPanel child(nullptr);
    child.SetParent(&form);
    child.SetAlign(vcl::alClient);
    form.AllSkin()->SetDrawScale(200); // shown twice as large
    EXPECT_EQ(form.Width(), 400);
    EXPECT_EQ(form.ClientRect(), (win::RECT{0, 0, 200, 100}));
    form.Realign();
    EXPECT_EQ(child.Width(), 200); // the layout keeps the unscaled size
    EXPECT_EQ(child.Height(), 100);
    child.SetParent(nullptr);
}


namespace {

// A layer form that paints one pixel of its own over its colour (none at x < 0).
class TDottedLayerForm : public TQvLayerForm {
public:
    TDottedLayerForm() : TQvLayerForm(nullptr) { OnPaint = rtl::Bind<&TDottedLayerForm::painted>(this); }
    win::POINT Dot{-1, -1};
    vcl::TColor DotColor{0x0000FF};

private:
    void painted(rtl::TObject*)
    {
        if (Dot.x < 0) return;
        Canvas()->Brush()->SetColor(DotColor);
        Canvas()->FillRect(win::RECT{Dot.x, Dot.y, Dot.x + 1, Dot.y + 1});
    }
};

std::vector<uint32_t> Shown(win::HWND h)
{
    win::PixelImage img;
    return win::GetWindowPixels(h, img) ? img.pixels : std::vector<uint32_t>{};
}

} // namespace

// A form drawn from its kept picture shows what that picture holds, also where the picture is all
// one colour but a single pixel, and after its colour changes: each frame from the kept picture
// equals the frame that painted it, with opaque and translucent panels over it, alone and
// overlapping.
TEST_F(FormsTest, FramesFromTheKeptPictureShowItsEveryPixel)
{
    constexpr int W = 60, H = 40;
    for (const win::POINT dot : {win::POINT{-1, -1}, win::POINT{W - 1, H - 1}, win::POINT{W - 1, 0}, win::POINT{0, H - 1}, win::POINT{30, 20}}) {
        SCOPED_TRACE(std::to_string(dot.x) + "," + std::to_string(dot.y));
        TDottedLayerForm form;
        form.Dot = dot;
        form.SetBounds(0, 0, W, H);
        form.SetColor(vcl::TColor(0x00FF00));
        // opaque, translucent alone, two translucent ones overlapping, a translucent one under a later opaque one
        struct Panel {
            win::RECT r;
            uint32_t color;
        };
        for (const Panel p : {Panel{{4, 4, 24, 14}, 0x000000FFu}, Panel{{32, 4, 52, 14}, 0xB0FF0000u}, Panel{{4, 20, 20, 30}, 0xB00000FFu},
                              Panel{{12, 24, 28, 34}, 0x80FFFF00u}, Panel{{34, 20, 46, 32}, 0xB000FFFFu}, Panel{{40, 26, 52, 36}, 0x00FF00FFu}}) {
            TQvPanel* panel = new TQvPanel(&form); // the form owns it
            panel->SetParent(&form);
            panel->SetBounds(p.r.left, p.r.top, p.r.Width(), p.r.Height());
            panel->SetColor(vcl::TColor(p.color));
            panel->SetColorTo(vcl::TColor(p.color));
        }
        form.Show();
        for (const vcl::TColor next : {vcl::TColor(0x00FF00), vcl::TColor(0x804020), vcl::TColor(0x102030)}) {
            form.SetColor(next); // the kept picture is painted anew (unless the colour stays)
            form.RenderLayeredForm();
            const std::vector<uint32_t> painted = Shown(form.Handle());
            ASSERT_EQ(painted.size(), size_t(W * H));
            EXPECT_EQ(painted[size_t(H - 1) * W + 1], 0xFF000000u | uint32_t(vcl::ColorToRGB(next) & 0xFF) << 16 |
                                                          (vcl::ColorToRGB(next) & 0xFF00) | (vcl::ColorToRGB(next) >> 16 & 0xFF));
            for (int frame = 0; frame < 2; ++frame) {
                form.RenderLayeredForm();
                const std::vector<uint32_t> kept = Shown(form.Handle());
                ASSERT_EQ(kept.size(), painted.size());
                int differ = 0;
                for (size_t i = 0; i < kept.size(); ++i) differ += kept[i] != painted[i];
                EXPECT_EQ(differ, 0) << "frame " << frame;
            }
        }
    }
}

// Random layouts of opaque and translucent panels (some overlapping, some reaching past the
// form) on a form of one colour: every rendered frame (over surfaces that held a form of another
// colour) equals the form painted with the same pictures into a cleared DC of its own.
TEST_F(FormsTest, RandomLayoutsRenderAsTheyPaintIntoADC)
{
    constexpr int W = 64, H = 48;
    uint32_t seed = 2024;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        TQvLayerForm form(nullptr);
        form.SetBounds(0, 0, W, H);
        const vcl::TColor color(uint32_t(next(0x1000000)));
        form.SetColor(vcl::TColor(~uint32_t(color) & 0xFFFFFF)); // what the window's surfaces hold first
        const int count = 1 + next(8);
        for (int i = 0; i < count; ++i) {
            TQvPanel* panel = new TQvPanel(&form); // the form owns it
            panel->SetParent(&form);
            panel->SetBounds(next(W + 8) - 8, next(H + 8) - 8, 4 + next(24), 4 + next(20));
            const uint32_t alpha = next(3) == 0 ? 0u : uint32_t(0x40 + next(0xB0)) << 24;
            panel->SetColor(vcl::TColor(uint32_t(next(0x1000000)) | alpha));
            panel->SetColorTo(vcl::TColor(uint32_t(next(0x1000000)) | alpha));
        }
        form.Show();
        form.RenderLayeredForm();
        form.SetColor(color);
        for (int frame = 0; frame < 2; ++frame) {
            form.RenderLayeredForm();
            const std::vector<uint32_t> rendered = Shown(form.Handle());
            ASSERT_EQ(rendered.size(), size_t(W * H));
            Dib painted(W, H);
            PaintWinControlTo(&form, painted.dc, 0, 0, nullptr, nullptr, nullptr);
            int differ = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) differ += rendered[size_t(y) * W + x] != painted.At(x, y);
            EXPECT_EQ(differ, 0) << "frame " << frame;
        }
    }
}

// The frame a layer form presents while it shows already holds its children: an opaque and a
// translucent skinned panel show in it as in every later frame (no hole where a child's window
// did not exist yet), whether the form's window is made by the show or earlier, with frames
// rendered while it was hidden.
TEST_F(FormsTest, FirstFrameOfAShowingLayerFormShowsItsPanels)
{
    for (const bool windowFirst : {false, true}) {
        SCOPED_TRACE(windowFirst);
        TQvLayerForm form(nullptr);
        form.SetBounds(0, 0, 80, 40);
        form.SetColor(vcl::TColor(0x00FF00));
        struct Panel {
            uint32_t color;
            win::RECT at;
        };
        for (const Panel p : {Panel{0x000000FF, {10, 10, 30, 30}}, Panel{0xB00000FF, {40, 10, 60, 30}}}) {
            TQvPanel* panel = new TQvPanel(&form); // the form owns it
            panel->SetParent(&form);
            panel->SetBounds(p.at.left, p.at.top, p.at.Width(), p.at.Height());
            panel->SetColor(vcl::TColor(p.color));
            panel->SetColorTo(vcl::TColor(p.color));
        }
        int presents = 0;
        if (windowFirst) {
            form.HandleNeeded();
            form.SetBounds(0, 0, 80, 40 + 1);
            form.SetBounds(0, 0, 80, 40); // rendered hidden, without the children's windows
            presents = Display()->PresentCount(form.Handle());
        }
        form.Show();
        win::PixelImage first, later;
        ASSERT_TRUE(win::GetWindowPixels(form.Handle(), first));
        EXPECT_EQ(Display()->PresentCount(form.Handle()), presents + 1); // (the window keeps that frame)
        form.RenderLayeredForm();
        ASSERT_TRUE(win::GetWindowPixels(form.Handle(), later));
        EXPECT_EQ(first.At(20, 20), 0xFFFF0000u);
        EXPECT_TRUE(Near(first.At(50, 20), 0xFFB04F00u));
        EXPECT_TRUE(first.pixels == later.pixels);
    }
}
