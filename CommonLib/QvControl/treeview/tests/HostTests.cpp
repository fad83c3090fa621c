// The host control: construction, the engine following its size, events re-raised with the host
// as Sender, compare handlers, focus on a click, dialog codes, wheel notifications and what a
// form file keeps of a list with columns, groups and rows.

#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/treeview/tests/EngineFixture.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "CommonLib/QvControl/treeview/QvTvListSubItem.h"
#include "platform/vcl/formfile/FormFile.h"
#include "platform/win/user/UserConst.h"

using namespace qv;

namespace {

// Puts the host control on the fixture's form in place of the bare engine. Tests reach the engine
// through tv, which the host supplies; the inherited engine pointer is null here.
class HostTest : public qv::testing::EngineTest {
protected:
    void SetUp() override
    {
        // The form has to exist before anything below can be created on it.
        EngineTest::SetUp();
        RegisterTreeViewClasses();
        // The exchange nulls the pointer while deleting, so a test that uses the inherited engine
        // by mistake meets null and not freed memory.
        delete std::exchange(engine, nullptr); // the host brings its own engine
        host = new TQvTreeView(form.get());
        host->SetName(u"Tv");
        host->SetParent(form.get());
        host->SetBounds(10, 10, 240, 160);
        tv = host->Engine();
    }
    TQvTreeView* host = nullptr;
    TQvTreeViewEx* tv = nullptr;
};

TEST_F(HostTest, ConstructionSharesTheEngineAndPinsGroupRows)
{
    // A bare group skin starts with both options False; the host's construction has turned them
    // on.
    EXPECT_TRUE(host->AllSkinGroup()->AlwaysShowTopGroup());
    EXPECT_TRUE(host->AllSkinGroup()->AlwaysShowBottomGroup());
    // The pointers themselves are compared: host and engine share one set of columns and rows, so
    // a change through either is seen by both.
    EXPECT_EQ(host->Columns(), tv->Columns());
    EXPECT_EQ(host->Items(), tv->Items());
    EXPECT_EQ(tv->Parent(), host);
    EXPECT_EQ(tv->Color(), vcl::clNone);
    EXPECT_TRUE(host->TabStop());
    EXPECT_TRUE(tv->ComponentStyle().Contains(rtl::csSubComponent));
    // The engine fills the host in the host's own coordinates, so it starts at 0,0 although the
    // host stands at 10,10 on the form.
    EXPECT_EQ(tv->BoundsRect(), (win::RECT{0, 0, 240, 160}));
    host->SetBounds(0, 0, 300, 90);
    EXPECT_EQ(tv->BoundsRect(), (win::RECT{0, 0, 300, 90}));
}

TEST_F(HostTest, EngineEventsReachTheHostWithTheHostAsSender)
{
    using Field = TOnTreeListViewSubItemEvent TQvTreeView::*;
    using ExField = TOnTreeListViewExSubItemEvent TQvTreeViewEx::*;
    // Pairs of member pointers let one loop check each event of this signature; a new event of the
    // kind needs only another entry.
    const std::pair<ExField, Field> events[] = {
        {&TQvTreeViewEx::OnGetData, &TQvTreeView::OnGetData},
        {&TQvTreeViewEx::OnGetHintTip, &TQvTreeView::OnGetHintTip},
        {&TQvTreeViewEx::OnButtonClick, &TQvTreeView::OnButtonClick},
        {&TQvTreeViewEx::OnLabelClick, &TQvTreeView::OnLabelClick},
        {&TQvTreeViewEx::OnIconLabelClick, &TQvTreeView::OnIconLabelClick},
        {&TQvTreeViewEx::OnLabelIconClick, &TQvTreeView::OnLabelIconClick},
        {&TQvTreeViewEx::OnStarCaptionClick, &TQvTreeView::OnStarCaptionClick},
        {&TQvTreeViewEx::OnItemCheckBoxClick, &TQvTreeView::OnItemCheckBoxClick},
        {&TQvTreeViewEx::OnItemCheckBoxClickEnd, &TQvTreeView::OnItemCheckBoxClickEnd},
        {&TQvTreeViewEx::OnSubItemChecking, &TQvTreeView::OnSubItemChecking},
        {&TQvTreeViewEx::OnSubItemChecked, &TQvTreeView::OnSubItemChecked},
        {&TQvTreeViewEx::OnColumnCheckBoxClick, &TQvTreeView::OnColumnCheckBoxClick},
        {&TQvTreeViewEx::OnColumnResizeEnd, &TQvTreeView::OnColumnResizeEnd},
    };
    TkListItem* row = host->Items()->Add();
    for (auto [ex, field] : events) {
        rtl::TObject* sender = nullptr;
        int column = 0;
        TOnEventParams params;
        (tv->*ex)(tv, row, 3, params); // no handler: nothing happens
        // The handler is set after the first call, so that call has covered the unassigned event.
        // Setting p.Result tests the way back, since the parameters travel by reference.
        host->*field = TOnTreeListViewSubItemEvent::FromCallable([&](rtl::TObject* s, TkListItem* item, int c, TOnEventParams& p) {
            sender = s;
            column = c;
            EXPECT_EQ(item, row);
            p.Result = false;
        });
        (tv->*ex)(tv, row, 3, params);
        // The engine passed itself as the sender; the handler must see the host instead.
        EXPECT_EQ(sender, host);
        EXPECT_EQ(column, 3);
        EXPECT_FALSE(params.Result);
    }
    // the mouse and drawing kinds
    rtl::TObject* sender = nullptr;
    // These events have other signatures and so cannot join the table above. The sender is cleared
    // between them so that an earlier result cannot pass for a new one.
    host->OnColumnClick = vcl::TMouseEvent::FromCallable([&](rtl::TObject* s, vcl::TMouseButton, vcl::TShiftState, int, int) { sender = s; });
    tv->OnColumnClick(tv, vcl::mbLeft, {}, 1, 2);
    EXPECT_EQ(sender, host);
    sender = nullptr;
    host->OnColumnMouseLeave = vcl::TMouseMoveEvent::FromCallable([&](rtl::TObject* s, vcl::TShiftState, int, int) { sender = s; });
    tv->OnColumnMouseLeave(tv, {}, 1, 2);
    EXPECT_EQ(sender, host);
    sender = nullptr;
    host->OnCustomDraw = TVLCustomDrawEvent::FromCallable([&](rtl::TObject* s, TListRect&, bool& d, TCustomDrawParams&) {
        sender = s;
        d = false;
    });
    TListRect r;
    // Starts as true so that a false afterwards can only come from the host's handler.
    bool defaultDraw = true;
    TCustomDrawParams dp;
    tv->OnCustomDraw(tv, r, defaultDraw, dp);
    EXPECT_EQ(sender, host);
    EXPECT_FALSE(defaultDraw);
    sender = nullptr;
    host->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { sender = s; });
    tv->OnClick(tv);
    EXPECT_EQ(sender, host);
}

TEST_F(HostTest, CompareHandlers)
{
    for (const char16_t* caption : {u"b", u"c", u"a"}) host->Items()->Add()->SetCaption(caption);
    // Joins the captions in row order; before the first sort it would give "bca".
    const auto order = [&] {
        std::u16string s;
        for (int i = 0; i < host->Items()->Count(); ++i) s += host->Items()->GetItem(i)->Caption();
        return s;
    };
    host->Sort(0, ssAsc, 0, nullptr, nullptr);
    EXPECT_EQ(order(), u"abc"); // the default compare by text
    rtl::TObject* sender = nullptr;
    // a handler that orders backwards
    const auto backwards = TOnTreeListViewCompareEvent::FromCallable(
        [&](rtl::TObject* s, TkListItem* a, TkListItem* b, TListSortState, int, int, void*, int& c) {
            sender = s;
            // The operands are swapped: for "a" against "b" the result is positive, so an
            // ascending sort puts "b" first and yields "cba".
            c = b->Caption().compare(a->Caption());
        });
    host->SetOnCompare(backwards);
    host->Sort(0, ssAsc, 0, nullptr, nullptr);
    EXPECT_EQ(order(), u"cba");
    EXPECT_EQ(sender, host);
    // Removing the host's handler must also empty the engine's event, or later sorts would not
    // return to the default compare.
    host->SetOnCompare(nullptr);
    EXPECT_FALSE(tv->OnCompare);
    host->Sort(0, ssDesc, 0, nullptr, nullptr);
    EXPECT_EQ(order(), u"cba");
    host->Sort(0, ssAsc, 0, nullptr, nullptr);
    EXPECT_EQ(order(), u"abc");
    sender = nullptr;
    // A handler passed as an argument still receives the host as sender, but is not left
    // installed: the engine's event is empty afterwards and the next plain sort gives "abc".
    host->Sort(0, ssAsc, 0, backwards, nullptr); // for this call only
    EXPECT_EQ(order(), u"cba");
    EXPECT_EQ(sender, host);
    EXPECT_FALSE(tv->OnCompare);
    host->Sort(0, ssAsc, 0, nullptr, nullptr);
    EXPECT_EQ(order(), u"abc");
}

TEST_F(HostTest, AClickFocusesAndKeysAreWanted)
{
    // A window must be visible to take the focus, so the form is shown first.
    form->Show();
    // A second view takes the focus, so that the click below has something to change.
    auto* other = new TQvTreeView(form.get());
    other->SetParent(form.get());
    other->SetBounds(260, 10, 100, 100);
    other->SetFocus();
    ASSERT_FALSE(host->Focused());
    host->Perform(win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(5, 5));
    host->Perform(win::WM_LBUTTONUP, 0, win::MAKELPARAM(5, 5));
    EXPECT_TRUE(host->Focused());
    const auto code = host->Perform(win::WM_GETDLGCODE);
    // The mask keeps the check to arrow and character keys; other bits in the answer are left
    // open.
    EXPECT_EQ(code & (win::DLGC_WANTARROWS | win::DLGC_WANTCHARS), win::DLGC_WANTARROWS | win::DLGC_WANTCHARS);
    // A result of 1 tells Windows that the background needs no further erasing.
    EXPECT_EQ(host->Perform(win::WM_ERASEBKGND), 1);
    form->Hide();
}

// Records the messages its window procedure sees.
class TRecordingTreeView : public TQvTreeView {
public:
    using TQvTreeView::TQvTreeView;
    void WndProc(vcl::TMessage& m) override
    {
        // The copy is taken before the base class handles the message, so messages sent while it
        // is being handled come later in the list.
        Seen.push_back(m);
        TQvTreeView::WndProc(m);
    }
    std::vector<vcl::TMessage> Seen;
};

TEST_F(HostTest, AnUnansweredWheelBecomesTheWheelNotification)
{
    auto* view = new TRecordingTreeView(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 100, 100);
    // The high word carries the wheel delta: -120 as 16 bits is 0xFF88, giving 0xFF880000. Without
    // the cast to 16 bits the sign would spread into the upper half of a 64-bit value.
    const uintptr_t wparam = uintptr_t(uint16_t(-120)) << 16;
    const intptr_t lparam = win::MAKELPARAM(20, 20);
    view->Perform(win::WM_MOUSEWHEEL, wparam, lparam);
    const auto notification = std::find_if(view->Seen.begin(), view->Seen.end(), [](const vcl::TMessage& m) { return m.Msg == win::CM_MOUSEWHEEL; });
    // The iterator is dereferenced next, so a missing notification has to end the test here.
    ASSERT_NE(notification, view->Seen.end());
    EXPECT_EQ(notification->WParam, wparam);
    EXPECT_EQ(notification->LParam, lparam);
}

// Writes a form holding a list, searches the text for what must and must not be there, then reads
// it into a second form and compares.
TEST_F(HostTest, FormFileKeepsTheListButNoGeneratedButtonOrDefaultHeight)
{
    TkListColumn* name = host->Columns()->Add();
    name->SetCaption(u"Name");
    name->SetWidth(120);
    host->Columns()->Add()->SetCaption(u"Size");
    host->Groups()->Add()->SetHeader(u"Files");
    TkListItem* group = host->Items()->Add();
    group->SetGroupID(0);
    group->SetCaption(u"Files");
    TkListItem* child = tv->AddChild(group, -1);
    child->SetCaption(u"readme.txt");
    child->SubItems()->Add(u"4 KB");
    // Index 2000 switches the top group option off, as the text below shows. It then differs from
    // its default and is written, while the untouched bottom option is not.
    host->AllSkinGroup()->SetAlwaysShow(2000, false);
    host->Groups()->GetItem(0)->UpdateGroupButton(0); // generates the default button
    const rtl::String text = vcl::WriteComponentToText(form.get());
    const std::string utf8 = rtl::StringToUtf8(text);
    EXPECT_EQ(utf8.find("GroupDownBtn"), std::string::npos) << utf8;
    EXPECT_EQ(utf8.find("GroupUpBtn"), std::string::npos);
    EXPECT_EQ(utf8.find("Height = 26"), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("AlwaysShowTopGroup = False"), std::string::npos) << utf8;
    EXPECT_EQ(utf8.find("AlwaysShowBottomGroup"), std::string::npos) << utf8;
    EXPECT_EQ(utf8.find("TQvTreeViewEx"), std::string::npos); // the engine is not a child of its own

    vcl::TForm copy(nullptr);
    vcl::ReadComponentFromText(&copy, text);
    auto* read = dynamic_cast<TQvTreeView*>(copy.FindComponent(u"Tv"));
    // A null here would mean that the host was not created from the text under its name.
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->Columns()->Count(), 2);
    EXPECT_EQ(read->Columns()->GetItem(0)->Width(), 120);
    EXPECT_EQ(read->Columns()->GetItem(1)->Caption(), u"Size");
    EXPECT_EQ(read->Groups()->GetItem(0)->Header(), u"Files");
    EXPECT_FALSE(read->AllSkinGroup()->AlwaysShowTopGroup());
    // The text says nothing of this option; the True comes from the host's construction, since a
    // bare group skin starts with False.
    EXPECT_TRUE(read->AllSkinGroup()->AlwaysShowBottomGroup());
    ASSERT_EQ(read->AllList()->Count(), 2);
    // The flat list holds the group row at 0 and its child at 1.
    TkListItem* readChild = read->AllList()->GetAItem(1);
    EXPECT_EQ(readChild->Caption(), u"readme.txt");
    EXPECT_EQ(readChild->GetText(1), u"4 KB");
    // The height was not in the text, so the 26 is the default applied again on reading.
    EXPECT_EQ(readChild->Height(), 26);
    // Writing the copy has to give the same text, which also catches differences the single checks
    // above do not look for.
    EXPECT_EQ(vcl::WriteComponentToText(&copy), text);
}

} // namespace
