// The window-procedure hook chain: order, nesting, removal during a dispatch, the control's end.

#include "CommonLib/QvControl/forms/FormWndList.h"
#include "CommonLib/QvControl/forms/tests/FormsFixture.h"

#include <string>
#include <vector>

using namespace qv;
using formstest::FormsTest;

namespace {

// The log prints the distance from WM_USER, so these two appear as 1 for the outer message and 2
// for the nested one.
constexpr win::UINT kMsg = win::WM_USER + 1, kNested = win::WM_USER + 2;

// A hook object: logs "<name>:<msg>>" before passing on and "<name><" after.
class THookObj : public rtl::TComponent {
public:
    THookObj(std::vector<std::string>& log, std::string name) : rtl::TComponent(nullptr), Log(log), Name(std::move(name)) {}
    // Before runs ahead of CallNextHook, so a test can send a message or remove a hook while this
    // one is in the middle of a dispatch. A hook that did not call CallNextHook would end the
    // chain there.
    void Hook(vcl::TMessage& m)
    {
        Log.push_back(Name + ":" + std::to_string(m.Msg - win::WM_USER) + ">");
        if (Before) Before(m);
        List->CallNextHook(m);
        Log.push_back(Name + "<");
    }
    // Binds anew on each call; adding and removing still match, because the list compares object
    // and method.
    vcl::TControl::TWndMethod Method() { return rtl::Bind<&THookObj::Hook>(this); }
    std::vector<std::string>& Log;
    std::string Name;
    TQvFormWndList* List = nullptr;
    std::function<void(vcl::TMessage&)> Before;
};

class TLoggedControl : public vcl::TGraphicControl {
public:
    explicit TLoggedControl(std::vector<std::string>& log) : vcl::TGraphicControl(nullptr), Log(log) {}
    void WndProc(vcl::TMessage& m) override
    {
        // Stands for the procedure that was there before the hooks. Messages below kMsg are left
        // out, so ordinary ones cannot disturb the expected logs.
        if (m.Msg >= kMsg) Log.push_back("prev:" + std::to_string(m.Msg - win::WM_USER));
        vcl::TGraphicControl::WndProc(m);
    }
    std::vector<std::string>& Log;
};

using Log = std::vector<std::string>;

} // namespace

// Compares the full order of calls in each case, then checks that the list is back at rest, with
// NowProc at -1.
TEST_F(FormsTest, HookChainRunsInOrderAndNestsAndSurvivesRemovalsDuringADispatch)
{
    struct Case {
        const char* name;
        int hooks;                                // A, B, C...
        std::function<void(std::vector<std::unique_ptr<THookObj>>&, vcl::TControl&)> setup;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"A then B, back through B and A", 2, nullptr, {"A:1>", "B:1>", "prev:1", "B<", "A<"}},
        {"a nested message runs the whole chain, then the outer goes on at the next hook", 2,
         [](auto& h, vcl::TControl& c) {
             h[0]->Before = [&c](vcl::TMessage& m) {
                 // Only the outer message sends the nested one; without this test A would answer
                 // its own nested message with another, endlessly.
                 if (m.Msg == kMsg) c.Perform(kNested);
             };
         },
         {"A:1>", "A:2>", "B:2>", "prev:2", "B<", "A<", "B:1>", "prev:1", "B<", "A<"}},
        {"a hook removing itself reaches the next one, none twice", 3,
         [](auto& h, vcl::TControl&) {
             THookObj* b = h[1].get();
             // With A, B, C at 0, 1, 2, removing B moves C to 1. A dispatch that simply went on to
             // index 2 would miss C, which is why C:1> is expected exactly once.
             b->Before = [b](vcl::TMessage&) { b->List->RemoveHook(b->Method()); };
         },
         {"A:1>", "B:1>", "C:1>", "prev:1", "C<", "B<", "A<"}},
        {"an earlier hook removed inside a nested message: the outer chain skips nothing", 3,
         [](auto& h, vcl::TControl& c) {
             THookObj* a = h[0].get();
             THookObj* b = h[1].get();
             a->Before = [&c](vcl::TMessage& m) {
                 if (m.Msg == kMsg) c.Perform(kNested);
             };
             b->Before = [a, b](vcl::TMessage& m) {
                 // A goes while the outer dispatch still stands at index 0, so B moves to 0 and C
                 // to 1. Going on at index 1 would skip B; the expected log has B:1> next. A< is
                 // still logged twice, since both calls of A were already running.
                 if (m.Msg == kNested) b->List->RemoveHook(a->Method());
             };
         },
         {"A:1>", "A:2>", "B:2>", "C:2>", "prev:2", "C<", "B<", "A<", "B:1>", "C:1>", "prev:1", "C<", "B<", "A<"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Log log;
        TLoggedControl control(log);
        TQvFormWndList* list = TQvFormWndList::FindOrCreate(&control);
        std::vector<std::unique_ptr<THookObj>> hooks;
        for (int i = 0; i < tc.hooks; ++i) {
            hooks.push_back(std::make_unique<THookObj>(log, std::string(1, char('A' + i))));
            hooks.back()->List = list;
            list->AddHook(hooks.back()->Method(), hooks.back().get());
        }
        // Runs after the hooks are all added, because the cases reach for them by index.
        if (tc.setup) tc.setup(hooks, control);
        control.Perform(kMsg);
        EXPECT_EQ(log, tc.expected);
        EXPECT_EQ(list->NowProc(), -1);
    }
}

TEST_F(FormsTest, HookChainListIsOnePerControlAndLetsGoCleanly)
{
    Log log;
    // On the heap, so that the test can end the control while a hook is still attached.
    auto* control = new TLoggedControl(log);
    const vcl::TControl::TWndMethod original = control->WindowProc;
    TQvFormWndList* list = TQvFormWndList::FindOrCreate(control);
    EXPECT_EQ(list->Name(), u"QvFormWndList");
    EXPECT_EQ(TQvFormWndList::FindOrCreate(control), list);
    EXPECT_EQ(list->NowProc(), -1);
    // Creating the list does not touch the window procedure; the first AddHook replaces it.
    EXPECT_TRUE(control->WindowProc == original); // nothing hooked yet

    THookObj a(log, "A");
    a.List = list;
    list->AddHook(a.Method(), &a);
    list->AddHook(a.Method(), &a); // same object and method: one entry
    EXPECT_EQ(list->HookCount(), 1);
    EXPECT_FALSE(control->WindowProc == original);

    // the last hook removed: the chain stays, messages reach the previous procedure unchanged
    list->RemoveHook(a.Method());
    log.clear();
    EXPECT_EQ(control->Perform(kMsg), 0);
    EXPECT_EQ(log, (Log{"prev:1"}));
    // The original is not put back when the chain becomes empty, so code that compares WindowProc
    // cannot conclude from a difference that hooks exist.
    EXPECT_FALSE(control->WindowProc == original);

    // a hook object freed without removing its hook: the hook goes with it
    {
        THookObj b(log, "B");
        b.List = list;
        // The object handed over as second argument is the one whose end takes the hook along;
        // otherwise the next message would call into a destroyed object.
        list->AddHook(b.Method(), &b);
    }
    log.clear();
    control->Perform(kMsg);
    EXPECT_EQ(log, (Log{"prev:1"}));

    // the control's end: the list goes with it, nothing is called afterwards
    THookObj c(log, "C");
    c.List = list;
    list->AddHook(c.Method(), &c);
    delete control;
    // The list must also withdraw its notification from c, which outlives it, or the end of c
    // would notify a list that is already gone.
    EXPECT_TRUE(c.FreeNotifies().empty());
}

TEST_F(FormsTest, HookChainRefusesAnOwnerThatIsNoControl)
{
    rtl::TComponent plain(nullptr);
    // The constructor refuses at once, since a plain component has no window procedure to take
    // over.
    EXPECT_THROW(TQvFormWndList list(&plain), rtl::EInvalidCast);
}
