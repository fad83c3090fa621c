// The shared control state and its routines on fixture controls: bindings by kind and by
// published property, class matching by name, image-list sizes, rectangles, parent chains, the
// mirrored position properties, exact mouse points.

#include "CommonLib/QvControl/controlbase/tests/Fixtures.h"

#include "platform/rtl/TypInfo.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace cbtest;
using namespace qv;

namespace {

class ControlBase : public tsltest::HeadlessFormsTest {};

TEST_F(ControlBase, BindingsByKindByPropertyAndByAcceptedClasses)
{
    TQvImage image(nullptr);
    TQvPanel panel(nullptr);
    TQvOddControl odd(nullptr);
    vcl::TPanel plain(nullptr);
    TQvSkinClass* skin = reinterpret_cast<TQvSkinClass*>(1);
    const TClassList windowed{TQvPanel::StaticClassInfo(), TQvCustomControl::StaticClassInfo()};
    EXPECT_FALSE(GetSkinObject(&image, skin, windowed));
    EXPECT_EQ(skin, nullptr);
    EXPECT_TRUE(GetSkinObject(&image, skin));
    EXPECT_EQ(skin, image.Skin);
    EXPECT_TRUE(GetSkinObject(&panel, skin, windowed));
    EXPECT_EQ(skin, panel.Skin);
    EXPECT_TRUE(GetSkinObject(&odd, skin)); // through its published "AllSkin"
    EXPECT_EQ(skin, odd.Skin);
    EXPECT_FALSE(GetSkinObject(&plain, skin));
    EXPECT_FALSE(GetSkinObject(nullptr, skin));
    EXPECT_EQ(SkinOfKind(&panel, {TQvControlKind::Panel, TQvControlKind::CustomControl}), panel.Skin);
    EXPECT_EQ(SkinOfKind(&image, {TQvControlKind::Panel}), nullptr);
}

TEST_F(ControlBase, ClassesMatchByIdentityThenNameUpToTheRoot)
{
    const rtl::TClassInfo* panel = TQvPanel::StaticClassInfo();
    const rtl::TClassInfo* control = vcl::TControl::StaticClassInfo();
    const rtl::TClassInfo* win = vcl::TWinControl::StaticClassInfo();
    // a copy of a class from elsewhere: same name, another identity
    rtl::TClassInfo copyOfPanel(typeid(TQvPanel), vcl::TCustomControl::StaticClassInfo());
    EXPECT_EQ(ClassIndexByName(panel, {&copyOfPanel}), 0);
    EXPECT_EQ(ClassIndexOf(panel, {&copyOfPanel}), -1);
    EXPECT_EQ(ClassIndexByName(panel, {control, win}), 1); // the nearest listed ancestor wins
    // a listed class deeper than the one that matches: the walk goes on past its parent's name
    EXPECT_EQ(ClassIndexByName(vcl::TPanel::StaticClassInfo(), {panel, control}), 1);
    EXPECT_EQ(ClassIndexByName(nullptr, {control}), -1);
    EXPECT_EQ(ClassIndexByName(control, {panel}), -1);
    EXPECT_TRUE(InheritsFromByName(panel, control));
    EXPECT_TRUE(InheritsFromByName(panel, &copyOfPanel));
    EXPECT_FALSE(InheritsFromByName(vcl::TPanel::StaticClassInfo(), panel)); // stops at TCustomControl
    EXPECT_FALSE(InheritsFromByName(control, panel));
}

bool NoteSize(vcl::TCustomImageList*, int index, int& w, int& h)
{
    if (index < 0) return false;
    w = 10 + index;
    h = 20 + index;
    return true;
}

class TFixtureNoteList : public vcl::TCustomImageList {
    RTL_CLASS(TFixtureNoteList, vcl::TCustomImageList)
public:
    explicit TFixtureNoteList(rtl::TComponent* owner) : vcl::TCustomImageList(owner) {}
};

TEST_F(ControlBase, ImageListSizesAskTheRegisteredNoteList)
{
    TFixtureNoteList notes(nullptr);
    vcl::TImageList plain(nullptr);
    plain.SetWidth(24);
    int w = 0, h = 0;
    GetImageListSize(&notes, 3, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(16, 16)); // nothing registered: the list's size
    RegisterImageNoteList(TFixtureNoteList::StaticClassInfo(), &NoteSize);
    GetImageListSize(&notes, 3, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(13, 23));
    GetImageListSize(&notes, -1, w, h); // the function declines: the list's size
    EXPECT_EQ(std::pair(w, h), std::pair(16, 16));
    GetImageListSize(&plain, 3, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(24, 16));
    GetImageListSize(nullptr, 0, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(0, 0));
    RegisterImageNoteList(nullptr, nullptr);
}

TEST_F(ControlBase, RectangleHelpers)
{
    RECT d{1, 2, 3, 4};
    EXPECT_FALSE(UnionRectEx(d, RECT{5, 5, 5, 9}, RECT{3, 3, 1, 1}));
    EXPECT_EQ(d, RECT{});
    EXPECT_TRUE(UnionRectEx(d, RECT{}, RECT{2, 2, 4, 4})); // an empty A takes B
    EXPECT_EQ(d, (RECT{2, 2, 4, 4}));
    EXPECT_TRUE(UnionRectEx(d, RECT{0, 0, 1, 1}, RECT{5, 6, 7, 8}));
    EXPECT_EQ(d, (RECT{0, 0, 7, 8}));
    RECT r{10, 10, 20, 20};
    InflateRectXY(r, 3, -2);
    EXPECT_EQ(r, (RECT{7, 12, 23, 18}));
}

TEST_F(ControlBase, ParentChainsThroughWindowsAndGraphicParents)
{
    TQvPanel panel(nullptr);
    TQvGraphicControl outer(nullptr), inner(nullptr);
    outer.SetParent(&panel);
    inner.SetParent(&panel);
    inner.GParent = &outer;
    EXPECT_TRUE(IsControlOrChildOf(&inner, &panel));
    EXPECT_FALSE(IsControlOrChildOf(&inner, &outer)); // a windowless Other: only itself
    EXPECT_TRUE(IsControlOrChildOf(&outer, &outer));
    EXPECT_TRUE(IsGraphicChildOf(&inner, &outer));
    EXPECT_FALSE(IsGraphicChildOf(&outer, &inner));
    EXPECT_FALSE(IsGraphicChildOf(nullptr, &outer));
    EXPECT_EQ(GetGraphicParent(&inner), &outer);
    EXPECT_EQ(GetControlParent(&inner), &outer);
    EXPECT_EQ(GetControlParent(&outer), &panel);
    EXPECT_EQ(GetGraphicParent(&panel), nullptr);
}

TEST_F(ControlBase, MirroredPositionsOfAnyControl)
{
    vcl::TPanel parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    TQvOddControl c(nullptr);
    c.SetParent(&parent);
    c.SetBounds(10, 20, 40, 30);
    EXPECT_EQ(GetLeft_Right(&c), 50);
    EXPECT_EQ(GetTop_Bottom(&c), 50);
    EXPECT_EQ(GetLeft_Invert(&c), 150);
    EXPECT_EQ(GetTop_Invert(&c), 50);
    SetLeft_Invert(&c, 20);
    EXPECT_EQ(c.Left(), 140);
    SetTop_Invert(&c, 0);
    EXPECT_EQ(c.Top(), 70);
    SetLeft_Right(&c, 100);
    EXPECT_EQ(c.Left(), 60);
    SetTop_Bottom(&c, 35);
    EXPECT_EQ(c.Top(), 5);
    // published, unstored
    const rtl::TPropInfo* p = TQvOddControl::StaticClassInfo()->FindProperty(u"Left_Invert");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetOrd(c), 100);
    p->SetOrd(c, 0);
    EXPECT_EQ(c.Left(), 160);
    // inside a graphic parent the graphic parent is the reference
    TQvGraphicControl host(nullptr), child(nullptr);
    host.SetParent(&parent);
    host.SetBounds(0, 0, 80, 60);
    child.SetParent(&parent);
    child.GParent = &host;
    child.SetBounds(5, 5, 10, 10);
    EXPECT_EQ(GetLeft_Invert(&child), 65);
    // without a control parent
    TQvOddControl alone(nullptr);
    alone.SetBounds(10, 10, 40, 40);
    EXPECT_EQ(GetLeft_Invert(&alone), 0);
    EXPECT_EQ(GetTop_Invert(&alone), 0);
    SetLeft_Invert(&alone, 5);
    EXPECT_EQ(alone.Left(), 10);
}

// Records what a mouse message brought and what the exact point was meanwhile.
class TPointProbe : public TQvGraphicControl {
public:
    TPointProbe() : TQvGraphicControl(nullptr) {}
    void WndProc(vcl::TMessage& m) override
    {
        Seen = m.LParam;
        const TExactMousePoint* e = ExactPointFor(this);
        ExactX = e ? e->X : -1;
        if (Nested) PerformWithPoint(Nested, win::WM_MOUSEMOVE, 0, POINT{1, 2});
        if (Throw) throw std::runtime_error("handler failed");
        m.Result = 42;
    }
    win::LPARAM Seen = 0;
    int ExactX = 0;
    bool Throw = false;
    vcl::TControl* Nested = nullptr;
};

TEST_F(ControlBase, PerformWithPointPublishesTheExactPointForOneCall)
{
    TPointProbe probe, other;
    EXPECT_EQ(PerformWithPoint(&probe, win::WM_MOUSEMOVE, 0, POINT{40000, 5}), 42);
    EXPECT_EQ(win::LOWORD(uintptr_t(probe.Seen)), 40000 & 0xFFFF);
    EXPECT_EQ(win::HIWORD(uintptr_t(probe.Seen)), 5);
    EXPECT_EQ(probe.ExactX, 40000);
    EXPECT_EQ(ExactMousePoint, nullptr);
    // nested: the inner call sees its own point, the outer one's comes back after it
    probe.Nested = &other;
    PerformWithPoint(&probe, win::WM_MOUSEMOVE, 0, POINT{39000, 0});
    EXPECT_EQ(other.ExactX, 1);
    EXPECT_EQ(probe.ExactX, 39000);
    EXPECT_EQ(ExactMousePoint, nullptr);
    // a point meant for another control is not this one's
    TExactMousePoint outer{7, 8, nullptr, &other};
    ExactMousePoint = &outer;
    probe.Nested = nullptr;
    probe.Throw = true;
    EXPECT_THROW(PerformWithPoint(&probe, win::WM_LBUTTONDOWN, 0, POINT{3, 4}), std::runtime_error);
    EXPECT_EQ(ExactMousePoint, &outer); // restored after the throw
    EXPECT_EQ(ExactPointFor(&probe), nullptr);
    ExactMousePoint = nullptr;
    EXPECT_EQ(PerformWithPoint(nullptr, win::WM_MOUSEMOVE, 0, POINT{}), 0);
}

// An auto-align fixture: counts its updates.
class TFixtureAutoAlign : public rtl::TComponent, public IQvAutoAlign {
public:
    TFixtureAutoAlign(rtl::TComponent* owner, vcl::TControl* source) : rtl::TComponent(owner), m_source(source)
    {
        SetName(u"AutoAlign");
    }
    vcl::TControl* Source() const override { return m_source; }
    void UpdateAlign(bool) override { ++Updates; }
    int Updates = 0;

private:
    vcl::TControl* m_source;
};

TEST_F(ControlBase, AutoAlignSourcesHearOfTheirSource)
{
    vcl::TPanel owner(nullptr);
    TQvOddControl source(nullptr);
    auto* follower = new TQvOddControl(&owner); // an owner control
    auto* align = new TFixtureAutoAlign(follower, &source);
    source.FreeNotification(follower);
    vcl::TPanel* plain = new vcl::TPanel(&owner); // not a "TQv" class: never asked
    new TFixtureAutoAlign(plain, &source);
    source.FreeNotification(plain);
    EXPECT_EQ(FindAutoAlign(follower), align);
    EXPECT_EQ(FindAutoAlign(plain), nullptr);
    NotifyAutoAlignSources(&source);
    EXPECT_EQ(align->Updates, 1);
    NotifyAutoAlignSources(follower); // not its source
    EXPECT_EQ(align->Updates, 1);
}

} // namespace
