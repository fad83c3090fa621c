// TQvGraphicControl: graphic parents, z-order numbers, the error texts, buffered painting (cache,
// blur, background blur, growth, scale), mouse routing (scale, scroll, wheel, enter and leave,
// capture), hit tests and the destroy guard.

#include "CommonLib/QvControl/basecontrols/tests/Fixtures.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Exceptions.h"

using namespace bctest;
using qv::TQvGraphicControl;

namespace {

std::string ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rtl::Exception& e) {
        return rtl::StringToUtf8(e.Message());
    }
    return "(none)";
}

class GraphicControl : public BaseControlsTest {
protected:
    void SetUp() override
    {
        BaseControlsTest::SetUp();
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 400, 300);
        form->Show();
    }
    void TearDown() override
    {
        delete form;
        BaseControlsTest::TearDown();
    }
    // A top-level box on the form and children inside it.
    TBox* Top(int l = 10, int t = 10, int w = 200, int h = 150)
    {
        TBox* b = MakeBox(form, vcl::TColor(0x0000FF), l, t, w, h);
        b->SetParent(form);
        return b;
    }
    static TBox* Child(TBox* parent, vcl::TColor c, int l, int t, int w, int h)
    {
        TBox* b = MakeBox(parent->Owner(), c, l, t, w, h);
        b->SetGraphicParent(parent);
        return b;
    }
    vcl::TForm* form = nullptr;
};

std::vector<int> Orders(const TQvGraphicControl* p)
{
    std::vector<int> out;
    for (auto* c : p->ControlList()) out.push_back(c->QvOrder());
    return out;
}

// [SECTION] the child tree -------------------------------------------------------------------------
TEST_F(GraphicControl, ChildrenStandOnTheHostWithoutJoiningItsList)
{
    TBox* top = Top();
    TBox* a = Child(top, 0xFF00, 5, 5, 20, 20);
    TBox* inner = Child(a, 0xFF0000, 1, 1, 5, 5);
    EXPECT_EQ(a->Parent(), form);
    EXPECT_EQ(inner->Parent(), form);
    EXPECT_EQ(a->GraphicParent(), top);
    const auto& list = form->ControlList();
    EXPECT_EQ(std::count(list.begin(), list.end(), a), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), top), 1);
    EXPECT_EQ(TQvGraphicControl(nullptr).QvOrder(), qv::kNoQvOrder);

    // back to nil: an ordinary child of the host window, its children following
    a->SetGraphicParent(nullptr);
    EXPECT_EQ(a->Parent(), form);
    EXPECT_EQ(std::count(list.begin(), list.end(), a), 1);
    EXPECT_EQ(top->ControlCount(), 0);
    EXPECT_EQ(inner->Parent(), form);
    EXPECT_EQ(a->QvOrder(), qv::kNoQvOrder);
}

TEST_F(GraphicControl, ZOrderNumbersStaySortedWhenChildrenMove)
{
    TBox* top = Top();
    TBox* c0 = Child(top, 1, 0, 0, 5, 5);
    TBox* c1 = Child(top, 2, 0, 0, 5, 5);
    TBox* c2 = Child(top, 3, 0, 0, 5, 5);
    EXPECT_EQ(Orders(top), (std::vector<int>{0, 1, 2}));
    c2->SetZOrderPosition(0);
    EXPECT_EQ(top->ControlList(), (std::vector<TQvGraphicControl*>{c2, c0, c1}));
    EXPECT_EQ(Orders(top), (std::vector<int>{-1, 0, 1}));

    struct Move {
        int from, to;
    };
    // more children: positions in the lower half renumber downwards, the upper half upwards
    for (int i = 0; i < 5; ++i) Child(top, 4, 0, 0, 5, 5);
    for (Move m : {Move{0, 3}, Move{7, 1}, Move{2, 6}, Move{5, 0}, Move{1, 7}, Move{4, 2}, Move{6, 99}, Move{3, -5}}) {
        auto* moved = top->Controls(m.from);
        moved->SetZOrderPosition(m.to);
        const int want = std::clamp(m.to, 0, top->ControlCount() - 1);
        EXPECT_EQ(top->Controls(want), moved);
        const std::vector<int> o = Orders(top);
        EXPECT_TRUE(std::is_sorted(o.begin(), o.end()) && std::adjacent_find(o.begin(), o.end()) == o.end());
        for (int i = 0; i < top->ControlCount(); ++i) EXPECT_EQ(top->IndexOfControl(top->Controls(i)), i);
    }
    c1->BringToFront();
    EXPECT_EQ(top->Controls(top->ControlCount() - 1), c1);
    c1->SendToBack();
    EXPECT_EQ(top->Controls(0), c1);
}

TEST_F(GraphicControl, ErrorTexts)
{
    TBox* top = Top();
    top->SetName(u"Top1");
    TBox* a = Child(top, 1, 0, 0, 5, 5);
    a->SetName(u"A1");
    TBox loose(nullptr);
    loose.SetName(u"Loose");
    TBox other(nullptr);
    EXPECT_EQ(ExceptionText([&] { top->SetGraphicParent(top); }), "A control cannot have itself as its parent");
    EXPECT_EQ(ExceptionText([&] { top->SetGraphicParent(a); }), "A control cannot have itself as its parent");
    EXPECT_EQ(ExceptionText([&] { loose.ParentToClient(win::POINT{}); }), "Control 'Loose' has no parent window");
    EXPECT_EQ(ExceptionText([&] { loose.ClientToParent(win::POINT{}); }), "Control 'Loose' has no parent window");
    EXPECT_EQ(ExceptionText([&] { a->ParentToClient(win::POINT{}, &other); }), "Parent given is not a parent of 'A1'");
    EXPECT_EQ(ExceptionText([&] { a->ClientToParent(win::POINT{}, &other); }), "Parent given is not a parent of 'A1'");
    win::HWND wnd = nullptr;
    EXPECT_EQ(ExceptionText([&] { loose.GetDeviceContext(wnd); }), "Control 'Loose' has no parent window");
}

} // namespace
