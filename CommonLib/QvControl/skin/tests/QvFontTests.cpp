// The skin font: inheritance from a parent font, stored tests, alpha, update batching, streaming of
// the base height; the font-change broadcast over a form.

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/QvSkinClass.h"

#include "platform/vcl/formfile/FormFile.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qv::TQvFont;
using rtl::String;

// Checks the skin font alone and then its broadcasts over real forms. The first tests pair a child
// font with a parent and watch which properties count as its own; later ones cover alpha,
// batching, broadcast records and streaming. The last two send size and face changes through forms
// whose controls count the messages they hear. Headless forms and skin colours are started once
// for the whole suite, and the application, the screen and GlobalIncSize are shared by the tests,
// so the size test ends by going back to an increment of 0.
class QvFont : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tsltest::StartHeadlessForms();
        qv::InitSkinColors();
    }
};

bool StoresAny(const TQvFont& f)
{
    return f.StoredCharset() || f.StoredColor() || f.StoredHeight() || f.StoredName() || f.StoredStyle() ||
           f.StoredAntialiased() || f.StoredShadowGlow() || f.StoredAllSkin();
}

TEST_F(QvFont, FollowsAQvFontParentInWhatWasNotSetOnIt)
{
    TQvFont parent, child;
    // With no parent there is nothing to inherit from, so these five properties all need storing.
    EXPECT_TRUE(child.StoredCharset() && child.StoredColor() && child.StoredHeight() && child.StoredName() && child.StoredStyle());
    parent.SetColor(vcl::clRed);
    parent.SetHeight(-15);
    child.SetParentFont(&parent, true);
    EXPECT_EQ(child.Color(), vcl::clRed);
    EXPECT_EQ(child.Height(), -15);
    EXPECT_TRUE(child.ParentFont());
    EXPECT_FALSE(StoresAny(child));

    parent.SetColor(vcl::clBlue);
    // The test passes the parent's change on by hand, since no control stands between the two
    // fonts.
    child.DoParentFontChange();
    EXPECT_EQ(child.Color(), vcl::clBlue);
    EXPECT_FALSE(child.ChgProperty()[TQvFont::fpColor]);

    // A value set on the child is its own from then on.
    child.SetName(u"DejaVu Sans");
    parent.SetName(u"Liberation Sans");
    child.DoParentFontChange();
    EXPECT_EQ(child.Name(), u"DejaVu Sans");
    EXPECT_TRUE(child.StoredName());
    // One value of its own is enough to end ParentFont(), yet the colour below still comes from
    // the parent.
    EXPECT_FALSE(child.ParentFont());

    // The default colour takes the parent's and stays inherited.
    child.SetColor(vcl::clGreen);
    EXPECT_TRUE(child.ChgProperty()[TQvFont::fpColor]);
    // clDefault works as a reset: the child reads back the parent's clBlue, not clDefault itself.
    child.SetColor(vcl::clDefault);
    EXPECT_EQ(child.Color(), vcl::clBlue);
    EXPECT_FALSE(child.ChgProperty()[TQvFont::fpColor]);

    child.SetParentFont(nullptr, false);
    EXPECT_TRUE(child.StoredColor());
}

TEST_F(QvFont, APlainParentLeavesTheSkinFontsOwnExtrasLocal)
{
    vcl::TFont plain;
    TQvFont child;
    child.SetParentFont(&plain, true);
    // A plain font has no antialiasing, AllSkin or shadow values to hand down, so those three
    // count as the child's own at once, while the colour still follows.
    EXPECT_FALSE(child.ParentFont());
    EXPECT_TRUE(child.ChgProperty()[TQvFont::fpAntialiased]);
    EXPECT_TRUE(child.ChgProperty()[TQvFont::fpAllSkin]);
    EXPECT_TRUE(child.ChgProperty()[TQvFont::fpShadowGlow]);
    EXPECT_FALSE(child.ChgProperty()[TQvFont::fpColor]);
    EXPECT_FALSE(child.StoredAntialiased()); // off, and no skin font above to inherit from
    child.SetAntialiased(true);
    EXPECT_TRUE(child.StoredAntialiased());
}

TEST_F(QvFont, TheSameValueCountsAsLocalWhileItsComponentIsRead)
{
    rtl::TComponent owner(nullptr);
    TQvFont parent, child(&owner);
    child.SetParentFont(&parent, true);
    child.SetColor(child.Color()); // the same value outside reading: still inherited
    EXPECT_FALSE(child.ChgProperty()[TQvFont::fpColor]);
    // While the owner is being read, a value counts as set on purpose even when it equals the
    // inherited one.
    owner.IncludeState(rtl::csReading);
    child.SetColor(child.Color());
    EXPECT_TRUE(child.ChgProperty()[TQvFont::fpColor]);
}

TEST_F(QvFont, AlphaLivesInTheColoursHighByte)
{
    TQvFont f;
    f.SetColor(vcl::clBlack);
    f.SetAlpha(128);
    // 128 is 0x80, which shifted into the high byte over black gives 0x80000000.
    EXPECT_EQ(uint32_t(f.Color()), 0x80000000u);
    f.SetAlpha(255);
    EXPECT_EQ(f.Color(), vcl::clBlack);
    // A visible alpha is set first, so that the step to 0 has something to clear.
    f.SetAlpha(64);
    f.SetAlpha(0);
    EXPECT_EQ(f.Color(), vcl::clBlack); // 0 also gives the plain colour...
    EXPECT_EQ(f.Alpha(), 255);          // ...which reads opaque
}

TEST_F(QvFont, UpdatesBatchTheirChanges)
{
    TQvFont f;
    int changes = 0;
    f.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    f.BeginUpdate();
    f.EndUpdate();
    EXPECT_EQ(changes, 0); // nothing changed: no event
    f.BeginUpdate();
    f.SetHeight(-20);
    f.SetName(u"DejaVu Sans");
    f.SetStyle({vcl::fsBold});
    EXPECT_EQ(changes, 0);
    f.EndUpdate();
    // Three setters inside one batch give a single event.
    EXPECT_EQ(changes, 1);
}

TEST_F(QvFont, BroadcastRecordsApplyWhatTheFontStores)
{
    TQvFont f;
    f.SetColor(qv::ColorNameKey(u"text.cl_unregistered"));
    qv::TCNFontChangeParams p;
    p.FontSets = qv::TCNFontChangeOptions{qv::cnfToVclColor, qv::cnfName};
    p.FontName = u"DejaVu Sans";
    f.UpdateFromParams(p);
    // The expected colour comes from the same resolver, so this checks that the name was turned
    // into a colour, not which colour it is.
    EXPECT_EQ(f.Color(), qv::SkinColorToRGB(qv::ColorNameKey(u"text.cl_unregistered")));
    EXPECT_EQ(f.Name(), u"DejaVu Sans");
    f.SetColor(vcl::TColor(0xFF000005)); // a system colour stays as it is
    f.UpdateFromParams(p);
    EXPECT_EQ(uint32_t(f.Color()), 0xFF000005u);

    vcl::TFontStyles old{vcl::fsBold};
    f.SetStyle({vcl::fsBold, vcl::fsUnderline});
    p.FontSets = qv::TCNFontChangeOptions{qv::cnfStyle};
    p.FontStyle = {vcl::fsItalic};
    p.OldFontStyle = &old;
    f.UpdateFromParams(p);
    // Bold is in the old style and goes, italic comes from the new style, and underline stays
    // because the old style did not have it: {bold, underline} - {bold} + {italic}.
    EXPECT_EQ(f.Style(), (vcl::TFontStyles{vcl::fsItalic, vcl::fsUnderline}));
}

TEST_F(QvFont, TheBaseHeightTravelsInFormFiles)
{
    TQvFont f;
    f.SetBaseHeight(-13);
    std::vector<vcl::TFormProperty> props = vcl::WriteObjectProperties(&f, nullptr);
    const auto it = std::find_if(props.begin(), props.end(), [](const vcl::TFormProperty& p) { return p.Name == u"Height_Default"; });
    ASSERT_NE(it, props.end());
    EXPECT_EQ(it->Value.Int, -13);
    TQvFont g;
    // The base height is read back through the defined-property route, the one skin lines use for
    // data that is not published.
    EXPECT_TRUE(vcl::ReadDefinedProperty(&g, u"Height_Default", it->Value));
    EXPECT_EQ(g.BaseHeight(), -13);
}

// Components that count the font-change messages they hear.
class TListening : public vcl::TGraphicControl {
public:
    explicit TListening(rtl::TComponent* owner) : vcl::TGraphicControl(owner) {}
    void Dispatch(vcl::TMessage& m) override
    {
        // LParam is read as font-change data only for this message, as other messages carry other
        // things in it.
        if (m.Msg == qv::CN_FONTCHANGE) {
            ++heard;
            lastSizeChanged = reinterpret_cast<qv::TCNFontChangeParams*>(m.LParam)->SizeChanged;
        }
        vcl::TGraphicControl::Dispatch(m);
    }
    int heard = 0, lastSizeChanged = 0;
};

// Adds no behaviour to TListening, so only its run-time type can set it apart in the broadcast;
// renaming it may break the test below.
class TQvListView : public TListening {
public:
    using TListening::TListening;
};

TEST_F(QvFont, FormSizeBroadcastReachesOwnFontsExceptExcludedAndTheListView)
{
    std::unique_ptr<vcl::TForm> form(new vcl::TForm(vcl::Application));
    form->Font()->SetHeight(-12);
    auto* label = new TListening(form.get());
    auto* list = new TQvListView(form.get());
    auto* excluded = new TListening(form.get());
    for (TListening* c : {label, static_cast<TListening*>(list), excluded}) {
        c->SetParent(form.get());
        // Each control needs a font of its own, otherwise it would follow the form's font and show
        // nothing about the broadcast itself.
        c->SetParentFont(false);
        c->Font()->SetHeight(-12);
    }
    // Read before the broadcast, because the hint font has no fixed height here and is checked by
    // its difference.
    const int hintSize = vcl::Screen->HintFont()->Size();

    TQvFont::UpdateFormFontSize(form.get(), 2, {excluded});
    EXPECT_EQ(qv::GlobalIncSize, 2);
    // A height of -12 at 96 pixels per inch is 12 * 72 / 96 = 9 points, and the increment adds 2.
    EXPECT_EQ(label->Font()->Size(), 9 + 2);
    EXPECT_EQ(label->heard, 1);
    EXPECT_EQ(label->lastSizeChanged, 2);
    EXPECT_EQ(list->Font()->Height(), -12); // the list view sizes its own fonts
    EXPECT_EQ(list->heard, 1);
    EXPECT_EQ(list->lastSizeChanged, 2);    // with the form's change
    EXPECT_EQ(excluded->heard, 0);
    EXPECT_EQ(excluded->Font()->Height(), -12);
    EXPECT_EQ(vcl::Screen->HintFont()->Size(), hintSize + 2);

    TQvFont::UpdateFormFontSize(form.get(), 0);
    EXPECT_EQ(qv::GlobalIncSize, 0);
    // Increment 0 puts back the remembered base height, so the exact -12 returns.
    EXPECT_EQ(label->Font()->Height(), -12);
    EXPECT_EQ(form->Font()->Height(), -12);
    EXPECT_EQ(vcl::Screen->HintFont()->Size(), hintSize);
}

TEST_F(QvFont, FaceChangesReachEveryFormThroughTheApplication)
{
    std::unique_ptr<vcl::TForm> a(new vcl::TForm(vcl::Application)), b(new vcl::TForm(vcl::Application));
    auto* label = new TListening(b.get());
    label->SetParent(b.get());
    label->SetParentFont(false);
    const vcl::TFontStyles bold{vcl::fsBold};
    // A null owner stands for the application's default font and every form; the null charset
    // leaves that part unchanged.
    TQvFont::UpdateFormFont(nullptr, u"DejaVu Serif", nullptr, &bold, nullptr);
    EXPECT_EQ(vcl::Application->DefaultFont()->Name(), u"DejaVu Serif");
    EXPECT_EQ(a->Font()->Name(), u"DejaVu Serif");
    EXPECT_EQ(b->Font()->Name(), u"DejaVu Serif");
    EXPECT_EQ(label->Font()->Name(), u"DejaVu Serif");
    EXPECT_EQ(label->Font()->Style(), bold);
    // The label sits in only one of the two forms and hears the change once.
    EXPECT_EQ(label->heard, 1);
}

} // namespace
