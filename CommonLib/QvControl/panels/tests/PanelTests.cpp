// The skinned panel: its parts and defaults, when it shows its parent's background, the gradient
// and form-colour fills (pixels), hit-test transparency, the outside renderer's paint markers and
// the unscaled layout while drawn at another scale; the skinned paint box.

#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/panels/tests/PanelFixture.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "platform/vcl/formfile/FormFile.h"

#include <vector>

namespace {

using namespace paneltest;
using namespace vcl;
using qv::TQvPanel;
using qv::TQvPaintBox;

// Defaults and background rules are read from panels without a parent; fills, mouse handling,
// painting and scaled layout use a panel placed on a form, and where pixels or paints count the
// form is shown first. Colours are checked by reading the window back, behaviour by sending
// messages straight to the control and comparing the result. GlobalFormColor2nd is shared by the
// whole process, so the case that changes it puts clNone back at its end.
class PanelTest : public SkinnedTest {};

TEST_F(PanelTest, ANewPanelCarriesTheSkinnedParts)
{
    TQvPanel p(nullptr);
    EXPECT_EQ(p.BevelOuter(), bvNone);
    EXPECT_TRUE(p.DoubleBuffered());
    EXPECT_TRUE(p.ControlStyle().Contains(csOpaque));
    EXPECT_FALSE(p.ControlStyle().Contains(csParentBackground));
    EXPECT_TRUE(p.HitTest());
    EXPECT_EQ(p.ColorTo(), clDefault);
    ASSERT_NE(p.AllSkin(), nullptr);
    EXPECT_NE(p.AllSkin()->DrawBuffer(), nullptr);
    EXPECT_NE(dynamic_cast<qv::TQvFont*>(static_cast<TControl&>(p).Font()), nullptr);
    EXPECT_EQ(qv::FindAutoAlign(&p), p.AutoAlign());
    EXPECT_NE(dynamic_cast<qv::TQvSizeConstraints*>(p.Constraints()), nullptr);
    qv::TQvSkinClass* skin = nullptr;
    EXPECT_TRUE(qv::GetSkinObject(&p, skin));
    EXPECT_EQ(skin, p.AllSkin());
    EXPECT_EQ(qv::KindOf(&p), qv::TQvControlKind::Panel);
    // Asking for the parent's background must not take csOpaque away.
    p.SetParentBackground(true);
    EXPECT_TRUE(p.ControlStyle().Contains(csOpaque));
}

// The flag must follow the colour, the second colour, the drawing alpha and the scale, whichever
// of them lets the parent show. An alpha byte such as 0x80 in either colour is enough, and so is a
// scale of 50, which leaves part of the area uncovered; a scale of 150 leaves none.
TEST_F(PanelTest, ShowsItsParentsBackgroundWhenNotWhollyOpaque)
{
    struct Case {
        const char* name;
        TColor color, colorTo;
        int alpha, scale;
        bool parentBg;
    } cases[] = {
        {"opaque", clRed, clDefault, 255, 100, false},
        {"opaque gradient", clRed, clBlue, 255, 100, false},
        {"translucent colour", TColor(0x80FFFFFF), clDefault, 255, 100, true},
        {"translucent second colour", clRed, TColor(0x400000FF), 255, 100, true},
        {"translucent drawing", clRed, clDefault, 128, 100, true},
        {"shrunk", clRed, clDefault, 255, 50, true},
        {"grown", clRed, clDefault, 255, 150, false},
        {"no colour", clNone, clDefault, 255, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQvPanel p(nullptr);
        p.SetColor(c.color);
        p.SetColorTo(c.colorTo);
        p.AllSkin()->SetDrawAlpha(c.alpha);
        p.AllSkin()->SetDrawScale(c.scale);
        EXPECT_EQ(p.AllSkin()->DrawParentBg(), c.parentBg);
    }
}

TEST_F(PanelTest, FillsWithTheGradientOverItsParent)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    form.SetColor(TColor(0x0000FF)); // red
    auto* translucent = Place<TQvPanel>(form, 10, 10, 100, 50);
    translucent->SetColor(TColor(0x80FFFFFF)); // half white
    // The width of 101 puts a pixel exactly in the middle: offsets run from 0 to 100, so x = 60 is
    // offset 50, where green and blue are each about half, 0x008080. The panel going down uses a
    // height of 101, which makes y = 200 its last row.
    auto* across = Place<TQvPanel>(form, 10, 100, 101, 20);
    across->SetColor(TColor(0x00FF00)); // green
    across->SetColorTo(TColor(0xFF0000)); // to blue
    auto* down = Place<TQvPanel>(form, 200, 100, 20, 101);
    down->SetColor(TColor(0x00FF00));
    down->SetColorTo(TColor(0xFF0000));
    down->SetColorToVert(true);
    Show(form);
    EXPECT_TRUE(translucent->AllSkin()->DrawParentBg());
    // Half white over red leaves the red channel at full and lifts green and blue to about 0x80.
    EXPECT_TRUE(Near(PixelOf(form, 50, 30), 0xFF8080));
    EXPECT_TRUE(Near(PixelOf(form, 10, 110), 0x00FF00, 6));
    EXPECT_TRUE(Near(PixelOf(form, 110, 110), 0x0000FF, 6));
    EXPECT_TRUE(Near(PixelOf(form, 60, 110), 0x008080, 6));
    EXPECT_TRUE(Near(PixelOf(form, 210, 100), 0x00FF00, 6));
    EXPECT_TRUE(Near(PixelOf(form, 210, 200), 0x0000FF, 6));
    EXPECT_TRUE(Near(PixelOf(form, 300, 200), 0xFF0000)); // the form around them
    form.Hide();
}

TEST_F(PanelTest, TakesTheFormsColourAndTheSecondColour)
{
    struct Case {
        TColor form, second;
        uint32_t want;
    } cases[] = {
        {TColor(0x00FFFF), clNone, 0xFFFF00}, // the form's yellow
        {clDefault, clNone, 0xFFFFFF},         // white for a form without a colour
        {clDefault, TColor(0x80000000), 0x808080},
    };
    for (const Case& c : cases) {
        // Set before the form is built and shown, so the first paint already uses it. In the last
        // row half-transparent black lies over the white of a form without a colour, which gives
        // 0x808080.
        qv::GlobalFormColor2nd = c.second;
        TForm form(nullptr);
        form.SetBounds(0, 0, 200, 100);
        form.SetColor(c.form);
        auto* p = Place<TQvPanel>(form, 10, 10, 50, 50);
        // clDefault makes the panel take its fill from the form; a colour of its own would hide
        // what the rows vary.
        p->SetColor(clDefault);
        Show(form);
        EXPECT_TRUE(Near(PixelOf(form, 30, 30), c.want)) << std::hex << c.want;
        form.Hide();
    }
    // Later tests in the same process would otherwise paint with the last row's second colour.
    qv::GlobalFormColor2nd = clNone;
}

TEST_F(PanelTest, HitTestOffLetsTheMouseThroughAtRunTime)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* p = Place<TQvPanel>(form, 10, 10, 50, 50);
    Show(form);
    POINT inside{30, 30};
    // WindowFromPoint and WM_NCHITTEST both take screen coordinates, so the client point is
    // converted once for all the checks.
    win::ClientToScreen(form.Handle(), &inside);
    EXPECT_EQ(win::WindowFromPoint(inside), p->Handle());
    p->SetHitTest(false);
    EXPECT_EQ(p->Perform(win::WM_NCHITTEST, 0, win::MAKELPARAM(inside.x, inside.y)), win::HTTRANSPARENT);
    EXPECT_EQ(win::WindowFromPoint(inside), form.Handle());
    // While designing, the panel must stay clickable although HitTest is still off, so the same
    // message now answers HTCLIENT.
    p->SetDesigning(true);
    EXPECT_EQ(p->Perform(win::WM_NCHITTEST, 0, win::MAKELPARAM(inside.x, inside.y)), win::HTCLIENT);
    p->SetDesigning(false);
    form.Hide();
}

// Two counters separate the two ways of painting: paints counts the panel's own OnPaint, updates
// records each call of the outside renderer with its flag. While OnGLPaint is set, a normal window
// paint calls it with true and WM_QV_GLPAINT calls it with false, and paints stays at 1 through
// both.
TEST_F(PanelTest, AnOutsideRendererGetsThePaintsAndTheWindowIsOnlyValidated)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* p = Place<TQvPanel>(form, 10, 10, 50, 50);
    int paints = 0;
    std::vector<bool> updates;
    p->OnPaint = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++paints; });
    Show(form);
    EXPECT_EQ(paints, 1);
    p->OnGLPaint = qv::TOnGLPaintEvent::FromCallable([&](rtl::TObject* sender, bool uiUpdate) {
        EXPECT_EQ(sender, p);
        updates.push_back(uiUpdate);
    });
    p->Invalidate();
    win::UpdateWindow(p->Handle());
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(updates, (std::vector<bool>{true}));
    // The window has to be validated even though the panel drew nothing itself; an update region
    // left behind would make Windows ask for the paint again and again.
    EXPECT_FALSE(win::GetUpdateRect(p->Handle(), nullptr, win::FALSE));
    EXPECT_EQ(p->Perform(qv::WM_QV_GLPAINT), 1);
    EXPECT_EQ(updates, (std::vector<bool>{true, false}));
    EXPECT_EQ(paints, 1);
    // without a renderer the panel paints itself again
    p->OnGLPaint = nullptr;
    p->Invalidate();
    win::UpdateWindow(p->Handle());
    EXPECT_EQ(paints, 2);
    // a repaint drops the cached background
    p->AllSkin()->SetDrawBufferBkgTk(7);
    p->Repaint();
    // Only a change from the marker value 7 is required, not a particular new value.
    EXPECT_EQ(p->AllSkin()->DrawBufferBkgTk() == 7, false);
    // The answer 1 says the background is dealt with, so no separate erase happens; it comes even
    // with no device context passed.
    EXPECT_EQ(p->Perform(win::WM_ERASEBKGND, 0, 0), 1);
    form.Hide();
}

TEST_F(PanelTest, LaysOutInTheUnscaledSizeWhileDrawnAtAnotherScale)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* p = Place<TQvPanel>(form, 10, 10, 100, 60);
    auto* child = new TPanel(&form);
    child->SetParent(p);
    child->SetAlign(alRight);
    child->SetWidth(20);
    p->AllSkin()->SetDrawScale(150);
    EXPECT_EQ(p->Width(), 150);
    EXPECT_EQ(p->ClientRect(), (RECT{0, 0, 100, 60}));
    // The child was first aligned at scale 100, so the layout is run again under the scale. Its
    // left edge must be 100 - 20 = 80; reckoned from the scaled width of 150 it would be 130.
    p->Realign();
    EXPECT_EQ(child->Left(), 80); // aligned in the unscaled client area
    EXPECT_EQ(child->Height(), 60);
    POINT size{};
    p->UpdateControlOriginalParentSize(child, size);
    EXPECT_EQ(size, (POINT{100, 60}));
    // the unscaled size goes into form files
    p->SetName(u"pnlScaled");
    const String text = WriteComponentToText(&form);
    EXPECT_NE(text.find(u"Width = 100"), String::npos);
    EXPECT_EQ(text.find(u"Width = 150"), String::npos);
    // Writing the form must leave the live control at its scaled width.
    EXPECT_EQ(p->Width(), 150);
    p->AllSkin()->SetDrawScale(100);
    EXPECT_EQ(p->ClientRect(), (RECT{0, 0, 100, 60}));
}

TEST_F(PanelTest, PaintBoxCarriesTheSkinnedPartsAndHitTest)
{
    TForm form(nullptr);
    auto* box = Place<TQvPaintBox>(form, 0, 0, 40, 40);
    EXPECT_NE(box->AllSkin(), nullptr);
    EXPECT_NE(dynamic_cast<qv::TQvFont*>(static_cast<TControl*>(box)->Font()), nullptr);
    EXPECT_EQ(qv::FindAutoAlign(box), box->AutoAlign());
    EXPECT_EQ(qv::KindOf(box), qv::TQvControlKind::PaintBox);
    // The paint box is tested through CM_HITTEST with client coordinates, and with HitTest off it
    // answers 0, where the panel answers HTTRANSPARENT. ControlAtPos then no longer finds it.
    EXPECT_EQ(box->Perform(win::CM_HITTEST, 0, win::MAKELPARAM(5, 5)), win::HTCLIENT);
    box->SetHitTest(false);
    EXPECT_EQ(box->Perform(win::CM_HITTEST, 0, win::MAKELPARAM(5, 5)), 0);
    EXPECT_EQ(form.ControlAtPos(POINT{5, 5}, false), nullptr);
}

} // namespace
