#include "CommonLib/QvControl/alphadraw/CanvasFont.h"

#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {
win::BYTE QualityOf(vcl::TFont& font)
{
    win::LOGFONTW lf;
    EXPECT_EQ(win::GetObjectW(font.Handle(), sizeof lf, &lf), int(sizeof lf));
    return lf.lfQuality;
}

struct ChangeCount {
    int n = 0;
    void Changed(rtl::TObject*) { ++n; }
};

// A canvas that takes a canvas font in place of its own, as the picture canvas does.
class FontCanvas : public vcl::TCanvas {
public:
    FontCanvas() { AdoptFont(std::make_unique<TCanvasFont>(this)); }
};
} // namespace

TEST(TCanvasFont, AntialiasedHoldsForEveryHandle)
{
    gditest::PinFonts();
    TCanvasFont font;
    font.SetName(u"Test Sans");
    EXPECT_EQ(QualityOf(font), win::DEFAULT_QUALITY);
    // Off on a handle that is already of default quality makes no new handle.
    win::HFONT before = font.Handle();
    font.SetAntialiased(false);
    EXPECT_EQ(font.Handle(), before);

    ChangeCount changes;
    font.OnChange = rtl::Bind<&ChangeCount::Changed>(&changes);
    font.SetAntialiased(true);
    EXPECT_EQ(QualityOf(font), win::ANTIALIASED_QUALITY);
    EXPECT_GT(changes.n, 0);
    font.SetName(u"Test Arial");
    EXPECT_EQ(QualityOf(font), win::ANTIALIASED_QUALITY);
    font.SetQuality(vcl::fqNonAntialiased);
    EXPECT_EQ(QualityOf(font), win::ANTIALIASED_QUALITY);
    EXPECT_TRUE(font.Antialiased());
    font.SetAntialiased(false);
    EXPECT_EQ(QualityOf(font), win::DEFAULT_QUALITY);
}

TEST(TCanvasFont, MeasuresOnDemandAndAfterEachChange)
{
    gditest::PinFonts();
    TCanvasFont font;
    font.SetName(u"Test Sans");
    font.SetHeight(-12);
    const int descent = font.FontBaseLine(); // never measured before: measures first
    EXPECT_GT(descent, 0);
    const int small = font.FontHeight();
    EXPECT_GE(small, 12);
    EXPECT_EQ(font.FontHeight(), small);
    EXPECT_EQ(font.FontTextMetric().tmDescent, descent);
    font.SetSize(30);
    EXPECT_GT(font.FontHeight(), small);

    // On a canvas with a DC the canvas's DC measures; the same font gives the same height.
    FontCanvas canvas;
    gditest::Surface s(4, 4);
    canvas.SetHandle(s.dc);
    auto* cf = dynamic_cast<TCanvasFont*>(canvas.Font());
    ASSERT_NE(cf, nullptr);
    cf->SetName(u"Test Sans");
    cf->SetSize(30);
    EXPECT_EQ(cf->FontHeight(), font.FontHeight());
    canvas.SetHandle(nullptr);
}

TEST(TCanvasFont, ShadowGlowSwitch)
{
    TCanvasFont font;
    ChangeCount fontChanges, glowChanges;
    font.OnChange = rtl::Bind<&ChangeCount::Changed>(&fontChanges);
    EXPECT_FALSE(font.IsShadowGlowStored());
    EXPECT_TRUE(font.ShadowGlow()->Empty());
    EXPECT_EQ(font.ShadowGlow()->Owner(), &font);

    font.ShadowGlow()->SetEnabled(false);
    EXPECT_EQ(fontChanges.n, 0);
    font.ShadowGlow()->SetEnabled(true);
    EXPECT_EQ(fontChanges.n, 1);
    EXPECT_TRUE(font.IsShadowGlowStored());

    TQvShadowGlow other;
    other.OnChanged = rtl::Bind<&ChangeCount::Changed>(&glowChanges);
    other.Assign(font.ShadowGlow());
    EXPECT_TRUE(other.Enabled());
    EXPECT_EQ(glowChanges.n, 1);
    EXPECT_TRUE(other.Equals(font.ShadowGlow()));
    other.Assign(nullptr);
    EXPECT_FALSE(other.Enabled());
    font.SetShadowGlow(&other);
    EXPECT_FALSE(font.ShadowGlow()->Enabled());
    EXPECT_EQ(fontChanges.n, 2);
    vcl::TFont plainSource;
    EXPECT_THROW(other.Assign(&plainSource), rtl::EConvertError);
}

TEST(TCanvasFont, Assign)
{
    TCanvasFont font, copy;
    font.SetName(u"Test Arial");
    font.SetHeight(-20);
    font.ShadowGlow()->SetEnabled(true);
    copy.Assign(&font);
    EXPECT_EQ(copy.Name(), u"Test Arial");
    EXPECT_TRUE(copy.ShadowGlow()->Enabled());

    // A plain font copies its properties and leaves the switch as it is.
    vcl::TFont plain;
    plain.SetName(u"Test Sans");
    plain.SetHeight(-9);
    copy.Assign(&plain);
    EXPECT_EQ(copy.Name(), u"Test Sans");
    EXPECT_EQ(copy.Height(), -9);
    EXPECT_TRUE(copy.ShadowGlow()->Enabled());

    // A derived font without extras of its own is copied like a plain one.
    struct Derived : vcl::TFont {};
    Derived derived;
    derived.SetHeight(-7);
    EXPECT_NO_THROW(copy.Assign(&derived));
    EXPECT_EQ(copy.Height(), -7);

    // The canvas keeps what its font had when it takes a canvas font.
    FontCanvas canvas;
    EXPECT_EQ(canvas.Font()->Name(), vcl::TFont().Name());
}
