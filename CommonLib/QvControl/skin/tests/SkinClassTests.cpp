// Skin bindings: option clamps, the scale of windowed owners, the registry in creation order,
// copies and comparisons, the owner's current values as skin lines.

#include "CommonLib/QvControl/skin/QvSkinClass.h"
#include "CommonLib/QvControl/skin/SkinReader.h"
#include "CommonLib/QvControl/skin/tests/SkinTestFixture.h"

#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace skintest;
using qv::TQvSkinClass;
using rtl::String;

// Exercises a binding's options, scaling, registration, tree links and copying, and ends with a
// round trip in which one object's current values are written as lines and applied to another
// through TSkinReader. The registry is built before each test and freed after it, so registration
// order starts fresh. Objects local to a test body are destroyed before TearDown, so their
// bindings leave while the registry still exists.
class SkinClass : public tsltest::HeadlessFormsTest {
protected:
    void SetUp() override { qv::InitSkinClassRegistry(); }
    void TearDown() override { qv::FreeSkinClassRegistry(); }
};

TEST_F(SkinClass, OptionsClampAndSignal)
{
    TSkinTarget t;
    int changes = 0;
    struct Counter {
        int* n;
        void Changed(rtl::TObject*) { ++*n; }
    } counter{&changes};
    t.AllSkin->Draw()->OnChanged = rtl::Bind<&Counter::Changed>(&counter);
    const struct {
        // Each row is option index, value set and value expected. The rows fix the ranges 0 to
        // 255, 1 to 2000, 0 to 100 and 0 to 100 for indexes 0 to 3, and their order matters,
        // because the signal count depends on the value before each step.
        int index, value, expected;
    } cases[] = {{0, 300, 255}, {0, -5, 0}, {1, 0, 1}, {1, 5000, 2000}, {2, 101, 100}, {2, -1, 0}, {3, 500, 100}, {3, -7, 0}};
    for (const auto& c : cases) {
        t.AllSkin->SetDrawValue(c.index, c.value);
        EXPECT_EQ(t.AllSkin->Draw()->GetDrawValue(c.index), c.expected) << c.index << " " << c.value;
    }
    EXPECT_EQ(changes, 7); // 300 is clamped to the 255 it already was: no signal
    t.AllSkin->SetDrawValue(0, 0); // already 0: no signal
    EXPECT_EQ(changes, 7);

    // A non-zero value is put in first so that its reset to 0 can be seen.
    t.AllSkin->SetDrawBufferBkgTk(7);
    t.AllSkin->SetDrawValue(2, 5);
    EXPECT_EQ(t.AllSkin->DrawBufferBkgTk(), 0u); // a new background blur makes the background stale

    t.AllSkin->Draw()->Assign(nullptr);
    EXPECT_TRUE(t.AllSkin->Draw()->Empty());
    EXPECT_EQ(t.AllSkin->DrawScale(), 100);
}

TEST_F(SkinClass, ScaleResizesAWindowedOwnerUpwardsOnly)
{
    std::unique_ptr<vcl::TForm> form(new vcl::TForm(vcl::Application));
    auto* panel = new vcl::TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 100, 50);
    // Declared after the form, so the binding is destroyed before the panel it belongs to.
    TQvSkinClass skin(panel);
    skin.SetDrawScale(150);
    // 100 x 50 at 150 percent is 150 x 75.
    EXPECT_EQ(panel->Width(), 150);
    EXPECT_EQ(panel->Height(), 75);
    skin.SetDrawScale(80); // from above 100 to below: back to the remembered size
    EXPECT_EQ(panel->Width(), 100);
    EXPECT_EQ(panel->Height(), 50);
    skin.SetDrawScale(60); // drawn smaller, same size
    EXPECT_EQ(panel->Width(), 100);
    EXPECT_EQ(panel->Height(), 50);
}

TEST_F(SkinClass, RegistryKeepsCreationOrder)
{
    auto a = std::make_unique<TSkinTarget>(), b = std::make_unique<TSkinTarget>(), c = std::make_unique<TSkinTarget>();
    // Names are given in the order c, a, b, so the expected a, b, c can come only from the order
    // of creation.
    c->AllSkin->SetSkinClass(u"c");
    a->AllSkin->SetSkinClass(u"a");
    b->AllSkin->SetSkinClass(u"b");
    EXPECT_EQ(qv::RegisteredSkinClasses(), (std::vector<TQvSkinClass*>{a->AllSkin, b->AllSkin, c->AllSkin}));
    b.reset();
    EXPECT_EQ(qv::RegisteredSkinClasses(), (std::vector<TQvSkinClass*>{a->AllSkin, c->AllSkin}));
    // An empty class name takes the binding out of the registry while the object lives on.
    a->AllSkin->SetSkinClass(u"");
    EXPECT_FALSE(a->AllSkin->InRegistry());
    EXPECT_EQ(qv::RegisteredSkinClasses(), (std::vector<TQvSkinClass*>{c->AllSkin}));
}

TEST_F(SkinClass, TreeOfBindingsSurvivesEitherEndGoingFirst)
{
    TSkinTarget t;
    auto* child = new TQvSkinClass(&t.Font, &t, t.AllSkin);
    EXPECT_EQ(t.AllSkin->ChildCount(), 1);
    EXPECT_EQ(child->Parent(), t.AllSkin);
    delete child;
    EXPECT_EQ(t.AllSkin->ChildCount(), 0);

    auto* parent = new TQvSkinClass(&t);
    TQvSkinClass orphan(&t.Font, &t, parent);
    // The parent goes while the child is still alive; the child's link must be cleared, or it
    // would point to freed memory.
    delete parent;
    EXPECT_EQ(orphan.Parent(), nullptr);
}

TEST_F(SkinClass, AssignEqualsAndEmpty)
{
    TSkinTarget a, b;
    EXPECT_TRUE(a.AllSkin->Empty());
    a.AllSkin->IgnoreValues()->Add(u"Font.Color");
    a.AllSkin->SetDrawAlpha(128);
    a.AllSkin->SetSkinClass(u"btn_close");
    EXPECT_FALSE(a.AllSkin->Equals(b.AllSkin));
    b.AllSkin->Assign(a.AllSkin);
    EXPECT_TRUE(b.AllSkin->Equals(a.AllSkin));
    EXPECT_EQ(b.AllSkin->DrawAlpha(), 128);
    b.AllSkin->SetSkinClass(u"BTN_CLOSE");
    EXPECT_EQ(b.AllSkin->SkinClass(), u"btn_close"); // the same name in another case changes nothing
    b.AllSkin->Assign(nullptr);
    EXPECT_TRUE(b.AllSkin->Empty());
    EXPECT_FALSE(b.AllSkin->InRegistry());
    // Null empties a binding, but a source of an unrelated class raises.
    EXPECT_THROW(b.AllSkin->Assign(&a.Font), rtl::EConvertError);
}

TEST_F(SkinClass, CurrentValuesApplyToAFreshOwner)
{
    TSkinTarget a;
    a.SetName(u"btnSend");
    a.Color = vcl::clRed;
    a.Width = 80;
    a.Hint = u"It's a hint";
    a.Align = vcl::alBottom;
    a.Anchors = {vcl::akLeft, vcl::akTop};
    a.Opacity = 0.25;
    a.Font.SetColor(vcl::clBlue);
    a.Font.SetStyle({vcl::fsBold});
    a.Lines.Add(u"kept");
    // The item's width, unlike the owner's own Width, is expected to travel.
    static_cast<TFixtureItem*>(a.Items.Add())->Width = 70;
    a.AllSkin->SetSkinClass(u"btn_blue");

    rtl::TStringList* lines = a.AllSkin->CurrentValues();
    ASSERT_GT(lines->Count(), 2);
    EXPECT_EQ(lines->Strings(0), u"[btn_blue]");
    EXPECT_EQ(lines->Strings(1), u"class=TSkinTarget");
    for (int i = 0; i < lines->Count(); ++i) {
        // rfind with position 0 tests only the start of the line, so "Items[0].Width" is still
        // allowed.
        EXPECT_NE(lines->Strings(i).rfind(u"Width=", 0), 0u) << rtl::StringToUtf8(lines->Strings(i));
        EXPECT_NE(lines->Strings(i).rfind(u"AllSkin", 0), 0u) << rtl::StringToUtf8(lines->Strings(i));
        EXPECT_NE(lines->Strings(i).rfind(u"Lines.Strings", 0), 0u) << rtl::StringToUtf8(lines->Strings(i));
    }

    TSkinTarget b;
    // The reader does not create items; without this one, lines for "Items[0]" would be skipped
    // quietly.
    b.Items.Add();
    qv::TSkinReader reader(b.AllSkin);
    // Starts after the section header and the class line, which are not properties.
    for (int i = 2; i < lines->Count(); ++i) {
        const String line = lines->Strings(i);
        // Splits at the first equals sign, so a value may contain more of them.
        const size_t eq = line.find(u'=');
        reader.SetLine(line.substr(0, eq), line.substr(eq + 1));
        reader.ReadProperty(&b);
    }
    EXPECT_EQ(b.Color, a.Color);
    EXPECT_EQ(b.Hint, a.Hint);
    EXPECT_EQ(b.Align, a.Align);
    EXPECT_EQ(b.Anchors, a.Anchors);
    EXPECT_DOUBLE_EQ(b.Opacity, a.Opacity);
    EXPECT_EQ(b.Font.Color(), a.Font.Color());
    EXPECT_EQ(b.Font.Style(), a.Font.Style());
    EXPECT_EQ(static_cast<TFixtureItem*>(b.Items.Items(0))->Width, 70);
    // Width was left out of the lines, so the fresh object keeps its 0 although the source had 80.
    EXPECT_EQ(b.Width, 0);
}

} // namespace
