// The auto-align sub-component: placement by side, anchors, margins and the IgnoreLastRct rule;
// following the source through the skin's bounds and resize rows; cycles refused; chains that
// keep their links when a link goes; the size constraints with right and bottom limits.

#include "CommonLib/QvControl/options/QvAutoAlign.h"

#include "CommonLib/QvControl/basecontrols/QvCustomControl.h"
#include "CommonLib/QvControl/basecontrols/QvGraphicControl.h"
#include "CommonLib/QvControl/controlbase/VclHooks.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/testing/HeadlessForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

using namespace vcl;
using qv::TQvAutoAlign;

// A skin-library control with its aligner; FreeAlignerFirst frees it at the start of the
// destructor (as the skinned controls do), else it goes with the owned components.
class TQvBox : public TGraphicControl {
    RTL_CLASS(TQvBox, TGraphicControl)
public:
    explicit TQvBox(rtl::TComponent* owner) : TGraphicControl(owner), Aligner(new TQvAutoAlign(this)) {}
    ~TQvBox() override
    {
        if (FreeAlignerFirst) delete Aligner;
    }
    TQvAutoAlign* Aligner;
    bool FreeAlignerFirst = true;
};

RECT Bounds(const TControl& c) { return RECT{c.Left(), c.Top(), c.Width(), c.Height()}; }

class AutoAlignTest : public tsltest::HeadlessFormsTest {
protected:
    void SetUp() override
    {
        Host = std::make_unique<TCustomControl>(nullptr);
        Host->SetBounds(0, 0, 400, 300);
    }
    void TearDown() override
    {
        qv::RemoveVclHooks();
        Host.reset();
    }
    TQvBox* Box(int l, int t, int w, int h)
    {
        auto* b = new TQvBox(Host.get());
        b->SetBounds(l, t, w, h);
        b->SetParent(Host.get());
        return b;
    }
    std::unique_ptr<TCustomControl> Host;
};

struct PlaceCase {
    const char* name;
    TAlign align;
    bool defaultAnchors;
    TAnchors anchors;
    bool margins;
    bool ignoreLastRct;
    RECT afterSet;  // left, top, width, height once the source is set
    RECT afterMove; // after the source went from (100, 100, 80, 40) to (110, 95, 100, 50)
};

TEST_F(AutoAlignTest, PlacesTheOwnerBySideAnchorsMarginsAndLastRectangle)
{
    const TAnchors RB{akRight, akBottom}, All{akLeft, akTop, akRight, akBottom};
    const PlaceCase cases[] = {
        {"bottom", alBottom, true, {}, false, false, {10, 140, 30, 10}, {20, 145, 30, 10}},
        {"bottom margins", alBottom, true, {}, true, false, {10, 142, 30, 10}, {20, 147, 30, 10}},
        {"bottom ignore", alBottom, true, {}, false, true, {10, 140, 30, 10}, {110, 145, 30, 10}},
        {"bottom right only", alBottom, false, {akRight}, false, false, {10, 140, 30, 10}, {40, 145, 30, 10}},
        {"bottom right only ignore", alBottom, false, {akRight}, false, true, {10, 140, 30, 10}, {180, 145, 30, 10}},
        {"bottom left and right", alBottom, false, {akLeft, akRight}, false, false, {10, 140, 30, 10}, {20, 145, 50, 10}},
        // the default anchors of the top side keep the owner's width when the source widens
        {"top", alTop, true, {}, false, false, {10, 90, 30, 10}, {20, 85, 30, 10}},
        {"top margins", alTop, true, {}, true, false, {10, 86, 30, 10}, {20, 81, 30, 10}},
        {"top ignore", alTop, true, {}, false, true, {10, 90, 30, 10}, {110, 85, 30, 10}},
        {"left", alLeft, true, {}, false, false, {70, 20, 30, 10}, {80, 15, 30, 10}},
        {"left margins", alLeft, true, {}, true, false, {67, 20, 30, 10}, {77, 15, 30, 10}},
        {"left ignore", alLeft, true, {}, false, true, {70, 20, 30, 10}, {80, 95, 30, 10}},
        {"right", alRight, true, {}, false, false, {180, 20, 30, 10}, {210, 15, 30, 10}},
        {"right margins", alRight, true, {}, true, false, {181, 20, 30, 10}, {211, 15, 30, 10}},
        {"right top and bottom", alRight, false, {akTop, akBottom}, false, false, {180, 20, 30, 10}, {210, 15, 30, 20}},
        {"right top and bottom ignore", alRight, false, {akTop, akBottom}, false, true, {180, 20, 30, 10}, {210, 95, 30, 20}},
        {"right bottom only", alRight, false, {akBottom}, false, false, {180, 20, 30, 10}, {210, 25, 30, 10}},
        {"right bottom only ignore", alRight, false, {akBottom}, false, true, {180, 20, 30, 10}, {210, 135, 30, 10}},
        // edges of the source that stay put snap the owner to them
        {"client", alClient, true, {}, false, false, {100, 100, 80, 40}, {110, 95, 100, 50}},
        {"client margins", alClient, true, {}, true, false, {101, 102, 76, 34}, {111, 97, 96, 44}},
        {"client ignore", alClient, true, {}, false, true, {100, 100, 80, 40}, {110, 95, 100, 50}},
        {"client margins ignore", alClient, true, {}, true, true, {101, 102, 76, 34}, {111, 97, 96, 44}},
        {"custom", alCustom, true, {}, false, false, {10, 20, 30, 10}, {20, 15, 30, 10}},
        {"custom right and bottom", alCustom, false, RB, false, false, {10, 20, 30, 10}, {40, 25, 30, 10}},
        {"custom all", alCustom, false, All, false, false, {10, 20, 30, 10}, {20, 15, 50, 20}},
        {"none", alNone, true, {}, false, false, {10, 20, 30, 10}, {10, 20, 30, 10}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TQvBox* source = Box(100, 100, 80, 40);
        TQvBox* owner = Box(10, 20, 30, 10);
        owner->SetAlignWithMargins(c.margins);
        owner->Margins()->SetBounds(1, 2, 3, 4);
        owner->Aligner->SetAlign(c.align);
        EXPECT_EQ(owner->Aligner->Anchors(), TQvAutoAlign::DefaultAnchors(c.align));
        if (!c.defaultAnchors) owner->Aligner->SetAnchors(c.anchors);
        owner->Aligner->SetSource(source);
        EXPECT_EQ(Bounds(*owner), c.afterSet);
        // moved without telling the aligner, which then updates once
        qv::RemoveVclHooks();
        source->SetBounds(110, 95, 100, 50);
        EXPECT_EQ(Bounds(*owner), c.afterSet);
        owner->Aligner->UpdateAlign(c.ignoreLastRct);
        EXPECT_EQ(Bounds(*owner), c.afterMove);
        delete owner;
        delete source;
    }
}

TEST_F(AutoAlignTest, DefaultAnchorsPerSide)
{
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alNone), (TAnchors{akLeft, akTop}));
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alTop), (TAnchors{akLeft, akBottom}));
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alBottom), (TAnchors{akLeft, akTop}));
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alLeft), (TAnchors{akTop, akRight}));
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alRight), (TAnchors{akLeft, akTop}));
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alClient), (TAnchors{akLeft, akTop, akRight, akBottom}));
    EXPECT_EQ(TQvAutoAlign::DefaultAnchors(alCustom), (TAnchors{akLeft, akTop}));
    TQvBox* b = Box(0, 0, 10, 10);
    EXPECT_EQ(b->Aligner->Name(), u"AutoAlign");
    EXPECT_EQ(b->Aligner->Align(), alBottom);
    EXPECT_TRUE(b->Aligner->ComponentStyle().Contains(rtl::csSubComponent));
    EXPECT_EQ(qv::FindAutoAlign(b), b->Aligner);
}

TEST_F(AutoAlignTest, TheOwnerGivesUpItsOwnAlignmentForTheSide)
{
    struct Case {
        TAlign side;
        TAnchors before, after;
    } cases[] = {
        {alTop, {akLeft, akBottom}, {akLeft, akTop}},
        {alBottom, {akRight, akBottom}, {akRight, akTop}},
        {alLeft, {akRight, akBottom}, {akLeft, akBottom}},
        {alRight, {akTop, akRight}, {akTop, akLeft}},
        {alClient, {akRight, akBottom}, {akLeft, akTop}},
    };
    for (const Case& c : cases) {
        TQvBox* source = Box(100, 100, 80, 40);
        TQvBox* owner = Box(10, 20, 30, 10);
        owner->SetAnchors(c.before);
        owner->Aligner->SetAlign(c.side);
        owner->Aligner->SetSource(source);
        EXPECT_EQ(owner->Align(), alNone);
        EXPECT_EQ(owner->Anchors(), c.after) << int(c.side);
        delete owner;
        delete source;
    }
}

TEST_F(AutoAlignTest, FollowsMovesAndSizeChangesOfItsSource)
{
    qv::InstallVclHooks();
    TQvBox* a = Box(100, 100, 80, 40);
    TQvBox* b = Box(10, 20, 30, 10);
    b->Aligner->SetSource(a); // alBottom, [akLeft, akTop]
    EXPECT_EQ(Bounds(*b), (RECT{10, 140, 30, 10}));
    a->SetLeft(130); // a move alone
    EXPECT_EQ(Bounds(*b), (RECT{40, 140, 30, 10}));
    a->SetHeight(60); // a size change
    EXPECT_EQ(Bounds(*b), (RECT{40, 160, 30, 10}));
    // the link is made although both controls belong to one owner
    EXPECT_NE(std::find(a->FreeNotifies().begin(), a->FreeNotifies().end(), b), a->FreeNotifies().end());
    b->Aligner->SetSource(nullptr);
    EXPECT_EQ(std::find(a->FreeNotifies().begin(), a->FreeNotifies().end(), b), a->FreeNotifies().end());
    a->SetLeft(0);
    EXPECT_EQ(Bounds(*b), (RECT{40, 160, 30, 10}));
}

TEST_F(AutoAlignTest, RefusesCycles)
{
    TQvBox* a = Box(0, 0, 10, 10);
    TQvBox* b = Box(0, 0, 10, 10);
    TQvBox* c = Box(0, 0, 10, 10);
    b->Aligner->SetSource(a);
    c->Aligner->SetSource(b);
    a->Aligner->SetSource(b);
    EXPECT_EQ(a->Aligner->Source(), nullptr);
    a->Aligner->SetSource(c);
    EXPECT_EQ(a->Aligner->Source(), nullptr);
    a->Aligner->SetSource(a);
    EXPECT_EQ(a->Aligner->Source(), nullptr);
    ASSERT_EQ(a->Aligner->Childs().size(), 1u);
    EXPECT_EQ(a->Aligner->Childs()[0], b->Aligner);
}

// A, B, C with C after B and B after A: when B goes, C follows A.
TEST_F(AutoAlignTest, AChainKeepsItsLinksWhenALinkGoes)
{
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        qv::InstallVclHooks();
        TQvBox* a = Box(100, 100, 80, 40);
        TQvBox* b = Box(0, 0, 30, 10);
        TQvBox* c = Box(0, 0, 20, 5);
        b->Aligner->SetSource(a);
        c->Aligner->SetSource(b);
        EXPECT_EQ(c->Top(), 150);
        if (way == 0) {
            delete b; // the aligner goes first
        } else if (way == 1) {
            b->FreeAlignerFirst = false; // the aligner goes with the owned components
            delete b;
        } else {
            delete std::exchange(b->Aligner, nullptr); // the aligner alone
        }
        EXPECT_EQ(c->Aligner->Source(), a);
        ASSERT_EQ(a->Aligner->Childs().size(), 1u);
        EXPECT_EQ(a->Aligner->Childs().back(), c->Aligner);
        a->SetTop(0);
        EXPECT_EQ(c->Top(), 40);
        // the first link going leaves the next one without a source
        delete a;
        EXPECT_EQ(c->Aligner->Source(), nullptr);
        if (way == 2) delete b;
        delete c;
        qv::RemoveVclHooks();
    }
}

TEST_F(AutoAlignTest, AssignAndEquals)
{
    TQvBox* a = Box(100, 100, 80, 40);
    TQvBox* b = Box(0, 0, 30, 10);
    TQvBox* c = Box(0, 0, 30, 10);
    b->Aligner->SetAlign(alRight);
    b->Aligner->SetAnchors(TAnchors{akTop, akBottom});
    b->Aligner->SetSource(a);
    EXPECT_FALSE(c->Aligner->Equals(b->Aligner));
    c->Aligner->Assign(b->Aligner);
    EXPECT_TRUE(c->Aligner->Equals(b->Aligner));
    EXPECT_EQ(c->Aligner->Source(), a);
    EXPECT_EQ(Bounds(*c), (RECT{180, 0, 30, 10}));
    c->Aligner->Assign(nullptr);
    EXPECT_EQ(c->Aligner->Source(), nullptr);
    EXPECT_EQ(a->Aligner->Childs().size(), 1u);
    EXPECT_TRUE(b->Aligner->Equals(b->Aligner));
    EXPECT_FALSE(b->Aligner->Equals(nullptr));
    // the anchors are stored only when they differ from the side's
    const rtl::TPropInfo* anchors = rtl::GetPropInfo(b->Aligner, u"Anchors");
    EXPECT_TRUE(rtl::IsStoredProp(b->Aligner, anchors));
    b->Aligner->SetAnchors(TQvAutoAlign::DefaultAnchors(alRight));
    EXPECT_FALSE(rtl::IsStoredProp(b->Aligner, anchors));
}

TEST_F(AutoAlignTest, SizeConstraintsBoundTheRightAndBottomEdges)
{
    qv::InstallVclHooks();
    TQvBox* b = new TQvBox(Host.get());
    auto* limits = dynamic_cast<qv::TQvSizeConstraints*>(b->Constraints());
    ASSERT_NE(limits, nullptr);
    b->SetParent(Host.get());
    b->SetBounds(250, 10, 20, 20);
    limits->SetMaxRight(300);
    limits->SetMaxBottom(100);
    b->SetWidth(100);
    EXPECT_EQ(b->Width(), 50);
    b->SetHeight(200);
    EXPECT_EQ(b->Height(), 90);
    // a smaller limit of the class library's own stays
    limits->SetMaxWidth(30);
    b->SetWidth(100);
    EXPECT_EQ(b->Width(), 30);
    qv::TQvSizeConstraints copy;
    copy.Assign(limits);
    EXPECT_EQ(copy.MaxRight(), 300);
    EXPECT_EQ(copy.MaxBottom(), 100);
    EXPECT_EQ(copy.MaxWidth(), 30);
}

// Values set before the aligner came stay in the constraints that replace the old ones.
class TQvLateBox : public TGraphicControl {
    RTL_CLASS(TQvLateBox, TGraphicControl)
public:
    explicit TQvLateBox(rtl::TComponent* owner) : TGraphicControl(owner)
    {
        Constraints()->SetMinWidth(7);
        Aligner = new TQvAutoAlign(this);
    }
    ~TQvLateBox() override { delete Aligner; }
    TQvAutoAlign* Aligner;
};

TEST_F(AutoAlignTest, TheNewConstraintsTakeOverTheOldValues)
{
    TQvLateBox box(nullptr);
    EXPECT_NE(dynamic_cast<qv::TQvSizeConstraints*>(box.Constraints()), nullptr);
    EXPECT_EQ(box.Constraints()->MinWidth(), 7);
    box.SetWidth(2);
    EXPECT_EQ(box.Width(), 7);
}

} // namespace

// With the parts installed every skinned control gets its aligner as an owned sub-component; the
// control's end frees it exactly once, whether the control is windowed or not and whether it is
// freed by its owner or by itself.
TEST_F(AutoAlignTest, SkinnedControlsFreeTheirAlignerOnce)
{
    qv::InstallControlParts();
    for (int windowed = 0; windowed < 2; ++windowed) {
        auto* owner = new vcl::TForm(nullptr);
        vcl::TControl* c = windowed ? static_cast<vcl::TControl*>(new qv::TQvCustomControl(owner))
                                    : static_cast<vcl::TControl*>(new qv::TQvGraphicControl(owner));
        ASSERT_NE(c->FindComponent(u"AutoAlign"), nullptr) << windowed;
        vcl::TControl* other = windowed ? static_cast<vcl::TControl*>(new qv::TQvCustomControl(owner))
                                        : static_cast<vcl::TControl*>(new qv::TQvGraphicControl(owner));
        delete c;     // by itself
        (void)other;
        delete owner; // by its owner
    }
    // A windowed descendant whose own end frees the owned components first (as the menu's
    // levels do), by itself and by its owner.
    struct TEndsEarly : qv::TQvCustomControl {
        using qv::TQvCustomControl::TQvCustomControl;
        ~TEndsEarly() override { BeforeDestruction(); }
    };
    auto* owner = new TEndsEarly(nullptr);
    auto* child = new TEndsEarly(owner);
    ASSERT_NE(child->FindComponent(u"AutoAlign"), nullptr);
    delete new TEndsEarly(nullptr);
    delete owner;
}
