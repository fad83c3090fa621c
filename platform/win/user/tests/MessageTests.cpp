// Messages: the order a window's life produces, subclassing chains, nested loops ended from a
// timer, timers with and without a window, sends and posts across threads.

#include "platform/win/user/tests/TestWindows.h"

#include "platform/rtl/SysUtils.h"

#include <atomic>
#include <thread>

using namespace win;
using namespace wintest;

namespace {

// Drives windows of a recording class through calls, simulated input, timers and worker threads,
// then compares the messages they received with an expected list. A test sets answers for single
// messages in Handlers(), clears Log() just before the step it measures, lets the queue run and
// reads the log back. Steps that depend on elapsed time or another thread wait in RunModalLoop
// until a condition holds, because one pass over the queue could finish too early. The fixture
// adds nothing to WindowTest but a suite name.
class MessageQueue : public WindowTest {};

TEST_F(MessageQueue, LifeOfAWindowInOrder)
{
    // A filter, not an order: Messages() drops what is not listed here and gives the rest in the
    // order it was logged.
    const std::vector<UINT> watched = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                                       WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_ACTIVATEAPP, WM_NCACTIVATE,
                                       WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_PAINT, WM_ERASEBKGND,
                                       WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP,
                                       WM_TIMER, WM_DESTROY, WM_NCDESTROY};
    HWND w = Popup(10, 20, 100, 50);
    ASSERT_TRUE(w);
    // Activation and focus arrive nested between the two position messages. WM_PAINT is absent
    // because it waits for the queue to be pumped.
    EXPECT_EQ(Messages(w, watched),
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                                 WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                                 WM_WINDOWPOSCHANGED}));
    Log().clear();
    Pump();
    // The erase follows WM_PAINT in the log because it is sent while the paint is being handled.
    EXPECT_EQ(Messages(w, watched), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));

    Log().clear();
    screen->Click(30, 30);
    screen->Type('A', u"a");
    ASSERT_EQ(SetTimer(w, 7, 10, nullptr), 7u);
    Pump();
    // The timer needs 10 ms, so the loop waits for it and ends at the first tick, which keeps a
    // single WM_TIMER in the expected list.
    RunModalLoop([&] { return Count(w, WM_TIMER) > 0; });
    KillTimer(w, 7);
    EXPECT_EQ(Messages(w, watched),
              (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_TIMER}));
    auto key = std::find_if(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_CHAR; });
    EXPECT_EQ(key->w, WPARAM(u'a'));
    auto down = std::find_if(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_LBUTTONDOWN; });
    // The window's corner is at (10, 20), so the click at screen (30, 30) arrives as (30 - 10, 30
    // - 20) = (20, 10).
    EXPECT_EQ(GET_X_LPARAM(down->l), 20); // client coordinates
    EXPECT_EQ(GET_Y_LPARAM(down->l), 10);
    EXPECT_EQ(down->w, MK_LBUTTON);

    Log().clear();
    EXPECT_TRUE(DestroyWindow(w));
    // The window is hidden and loses activation and focus before WM_DESTROY, so handlers of those
    // messages still run on a window that is whole.
    EXPECT_EQ(Messages(w, watched), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE,
                                                       WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS, WM_DESTROY,
                                                       WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
}

TEST_F(MessageQueue, CreationCanBeRefusedAndChildrenDieWithTheParent)
{
    // Answering -1 to WM_CREATE makes the creation fail. The caller gets no handle, so the check
    // below searches the whole log instead of one window's messages.
    Handlers()[WM_CREATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return -1; };
    EXPECT_EQ(Popup(0, 0, 10, 10), nullptr);
    EXPECT_TRUE(std::any_of(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_NCDESTROY; }));
    // Without this the refusal would also apply to the windows made next.
    Handlers().clear();

    HWND parent = Popup(0, 0, 100, 100);
    HWND a = Child(parent, 0, 0, 10, 10, WS_CHILD | WS_VISIBLE, 1);
    HWND b = Child(a, 0, 0, 5, 5, WS_CHILD | WS_VISIBLE, 2);
    Log().clear();
    DestroyWindow(parent);
    std::vector<std::pair<HWND, UINT>> order;
    // Reads the raw log, since the order across three windows matters and Messages() looks at one
    // window.
    for (const Rec& r : Log())
        if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) order.emplace_back(r.hwnd, r.msg);
    // WM_DESTROY from the parent down, WM_NCDESTROY from the deepest child up
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY}, {a, WM_DESTROY}, {b, WM_DESTROY},
                                                          {b, WM_NCDESTROY}, {a, WM_NCDESTROY}, {parent, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
}

// A subclassing chain: each procedure calls the one it replaced.
std::vector<char> g_calls;
// Window procedures are plain functions and cannot capture, so the procedure each one replaced is
// kept in a global.
WNDPROC g_prevB = nullptr, g_prevC = nullptr;
// Adds 10 to the answer for WM_USER alone; the results of other messages pass through unchanged,
// so the window keeps behaving normally.
LRESULT ProcB(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER) g_calls.push_back('B');
    return CallWindowProcW(g_prevB, h, m, w, l) + (m == WM_USER ? 10 : 0);
}
LRESULT ProcC(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_USER) g_calls.push_back('C');
    return CallWindowProcW(g_prevC, h, m, w, l) + (m == WM_USER ? 100 : 0);
}

TEST_F(MessageQueue, SubclassingChainsCallThePreviousProcedure)
{
    Handlers()[WM_USER] = [](HWND, WPARAM, LPARAM) -> LRESULT {
        g_calls.push_back('A');
        return 1;
    };
    HWND w = Popup(0, 0, 10, 10);
    g_calls.clear();
    g_prevB = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, LONG_PTR(&ProcB)));
    g_prevC = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, LONG_PTR(&ProcC)));
    EXPECT_EQ(g_prevB, &RecordingProc);
    EXPECT_EQ(g_prevC, &ProcB);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), LONG_PTR(&ProcC));
    // C calls B, which calls the recording procedure: 1 + 10 + 100 = 111. A skipped link would
    // show as a missing digit.
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 111);
    EXPECT_EQ(g_calls, (std::vector<char>{'C', 'B', 'A'}));

    // taking them out in reverse order gives the original back
    SetWindowLongPtrW(w, GWLP_WNDPROC, LONG_PTR(g_prevC));
    // g_prevC is ProcB, so the call above removes C and this one removes B. Swapped, the last call
    // would put ProcB back.
    SetWindowLongPtrW(w, GWLP_WNDPROC, LONG_PTR(g_prevB));
    g_calls.clear();
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 1);
    EXPECT_EQ(g_calls, (std::vector<char>{'A'}));
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_WNDPROC, 0), 0); // a nil procedure is refused
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), LONG_PTR(&RecordingProc));
}

int g_threadTimerTicks = 0;
// Has no context argument, so it counts in a global that the test resets before it starts the
// timer.
void CountTick(HWND, UINT msg, UINT_PTR, DWORD)
{
    if (msg == WM_TIMER) ++g_threadTimerTicks;
}

TEST_F(MessageQueue, NestedModalLoopEndsFromATimerAndPassesQuitOn)
{
    HWND w = Popup(0, 0, 10, 10);
    Pump();
    bool done = false;
    int depthSeen = 0;
    // Runs nested in itself: the tick of timer 1 starts an inner loop, which dispatches the tick
    // of timer 2 back to this handler. That posts WM_USER + 1, whose handler sets innerDone and
    // lets the inner loop return.
    Handlers()[WM_TIMER] = [&](HWND h, WPARAM id, LPARAM) -> LRESULT {
        if (id == 1) {
            // Stopped first, or the inner loop could dispatch another tick of timer 1 and start a
            // further loop.
            KillTimer(h, 1);
            // a loop inside the loop, ended by its own timer
            bool innerDone = false;
            // Refers to a local of the running handler, so the message must be handled before the
            // inner loop returns.
            Handlers()[WM_USER + 1] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
                innerDone = true;
                return 0;
            };
            SetTimer(h, 2, 10, nullptr);
            RunModalLoop([&] { return innerDone; });
            depthSeen = 2;
            done = true;
        } else if (id == 2) {
            // One tick gives one post; a later one could be handled after innerDone is gone.
            KillTimer(h, 2);
            PostMessageW(h, WM_USER + 1, 0, 0);
        }
        return 0;
    };
    g_threadTimerTicks = 0;
    // With no window the system picks the id, so the returned value is the one KillTimer needs.
    const UINT_PTR threadTimer = SetTimer(nullptr, 0, 10, &CountTick);
    ASSERT_NE(threadTimer, 0u);
    SetTimer(w, 1, 15, nullptr);
    EXPECT_TRUE(RunModalLoop([&] { return done; }));
    EXPECT_EQ(depthSeen, 2);
    EXPECT_GT(g_threadTimerTicks, 0); // the window-less timer ran its procedure meanwhile
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    EXPECT_FALSE(KillTimer(nullptr, threadTimer));

    // WM_QUIT inside a nested loop ends it and reaches the loop outside
    Handlers()[WM_USER + 2] = [](HWND, WPARAM, LPARAM) -> LRESULT {
        PostQuitMessage(3);
        return 0;
    };
    PostMessageW(w, WM_USER + 2, 0, 0);
    // The condition never holds, so the quit message is what ends this loop. The result is false
    // then, against true when the condition ended it, and the exit code 3 is still there for
    // RunMessageLoop.
    EXPECT_FALSE(RunModalLoop([] { return false; }));
    EXPECT_EQ(RunMessageLoop(), 3);
}

TEST_F(MessageQueue, TimersFollowTheRunTimeLibrarysClock)
{
    // Put in place before the timer is set, so that its interval is measured on the fake clock and
    // no real waiting is needed.
    rtl::TFakeTickClock clock;
    struct Counter {
        int ticks = 0;
        DWORD lastTime = 0;
    } counter;
    // The callback captures nothing and reaches the counter through the context pointer, so the
    // counter must outlive the timer.
    const UINT_PTR id = SetContextTimer(100, [](void* context, UINT_PTR, DWORD time) {
        auto* c = static_cast<Counter*>(context);
        ++c->ticks;
        c->lastTime = time;
    }, &counter);
    ASSERT_NE(id, 0u);
    auto pump = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    };
    pump();
    clock.Advance(99);
    pump();
    EXPECT_EQ(counter.ticks, 0) << "not due before its interval on the clock";
    clock.Advance(1);
    pump();
    EXPECT_EQ(counter.ticks, 1);
    EXPECT_EQ(counter.lastTime, DWORD(clock.Now()));
    // Elapsed time goes from 100 to 350, past two due times (200 and 300), yet one tick comes. The
    // third follows at 450.
    clock.Advance(250); // a late loop gets one tick, then the interval starts again
    pump();
    EXPECT_EQ(counter.ticks, 2);
    clock.Advance(100);
    pump();
    EXPECT_EQ(counter.ticks, 3);
    EXPECT_TRUE(KillTimer(nullptr, id));
    clock.Advance(1000);
    pump();
    EXPECT_EQ(counter.ticks, 3);
}

TEST_F(MessageQueue, PostedBeforeInputBeforePaintBeforeTimer)
{
    HWND w = Popup(0, 0, 50, 50);
    Pump();
    SetTimer(w, 5, 10, nullptr);
    // Outlasts the 10 ms interval, so the tick is due before the first peek. The four kinds are
    // made ready in the reverse of the expected order, which shows that priority and not arrival
    // decides.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    InvalidateRect(w, nullptr, FALSE);
    screen->MouseMove(5, 5);
    PostMessageW(w, WM_USER, 0, 0);
    Log().clear();
    MSG m;
    std::vector<UINT> order;
    // Stops at four because the timer keeps running and could supply more ticks.
    while (order.size() < 4 && PeekMessageW(&m, w, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
    // a filter by message range leaves the rest waiting
    PostMessageW(w, WM_USER + 5, 0, 0);
    PostMessageW(w, WM_USER + 6, 0, 0);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 6, WM_USER + 6, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 6);
    // PM_NOREMOVE looks without taking. Both ranges leave out WM_TIMER, so the running timer
    // cannot get in between.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER + 10, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    KillTimer(w, 5);
}

TEST_F(MessageQueue, SendsAndPostsAcrossThreadsRunOnTheWindowsThread)
{
    HWND w = Popup(0, 0, 10, 10);
    const DWORD mainThread = GetWindowThreadProcessId(w, nullptr);
    DWORD handledOn = 0;
    Handlers()[WM_USER] = [&](HWND, WPARAM a, LPARAM b) -> LRESULT {
        handledOn = GetWindowThreadProcessId(w, nullptr);
        return LRESULT(a + WPARAM(b));
    };
    std::atomic<LRESULT> result{0};
    std::atomic<bool> posted{false};
    std::atomic<DWORD> timerThread{0};
    std::thread worker([&] {
        // Blocks until the main thread runs the handler from its loop, so the main thread has to
        // pump before it joins.
        result = SendMessageW(w, WM_USER, 40, 2);
        posted = PostMessageW(w, WM_USER + 1, 0, 0);
        // a timer made on this thread fires here, through this thread's loop
        SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) { KillTimer(nullptr, id); });
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0)) {
            if (m.message == WM_TIMER) {
                DispatchMessageW(&m);
                // The timer's procedure has just killed the timer, so another GetMessageW could
                // wait forever.
                break;
            }
        }
        timerThread = 1;
    });
    // The post is made after the send has returned, so seeing it means that the send was answered
    // too.
    RunModalLoop([&] { return Count(w, WM_USER + 1) > 0; });
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handledOn, mainThread);
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(timerThread.load(), 1u);
    EXPECT_EQ(Count(w, WM_TIMER), 0); // the worker's timer never reached this thread
}

TEST_F(MessageQueue, WindowLongsStylesAndTexts)
{
    HWND w = Popup(0, 0, 10, 10);
    SetWindowLongPtrW(w, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    Log().clear();
    const LONG ex = GetWindowLong(w, GWL_EXSTYLE);
    SetWindowLong(w, GWL_EXSTYLE, ex | LONG(WS_EX_LAYERED | WS_EX_TOPMOST));
    EXPECT_EQ(Messages(w, {WM_STYLECHANGING, WM_STYLECHANGED}), (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
    EXPECT_TRUE(GetWindowLong(w, GWL_EXSTYLE) & LONG(WS_EX_LAYERED));
    EXPECT_FALSE(GetWindowLong(w, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST)); // topmost only through SetWindowPos
    EXPECT_TRUE(SetWindowTextW(w, u"Vexa"));
    char16_t buf[8];
    // The size 3 includes the terminator, which leaves room for two of the four characters.
    EXPECT_EQ(GetWindowTextW(w, buf, 3), 2);
    EXPECT_EQ(std::u16string(buf), u"Ve");
    EXPECT_EQ(GetWindowTextLengthW(w), 4);
    char16_t cls[16];
    EXPECT_EQ(GetClassNameW(w, cls, 16), 9);
    EXPECT_EQ(std::u16string(cls), u"TRecorder");
    EXPECT_TRUE(SetPropW(w, u"p", reinterpret_cast<HANDLE>(5)));
    EXPECT_EQ(RemovePropW(w, u"p"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(GetPropW(w, u"p"), nullptr);
    EXPECT_FALSE(UnregisterClassW(u"TRecorder", nullptr)); // windows of it still exist
}

} // namespace

#include "platform/rtl/Threads.h"

namespace {

TEST_F(MessageQueue, QueuedWorkForTheMainThreadWakesItsLoop)
{
    // Queued work runs on the program's main thread, so a test runner on another thread would wait
    // here without end.
    if (!rtl::IsMainThread()) GTEST_SKIP() << "needs the program's main thread";
    bool ran = false;
    std::thread worker([&] {
        // Gives the loop time to go idle first, so that the work has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A plain bool is enough: the queued work sets it on the same thread whose loop reads it.
        rtl::TThread::Queue(nullptr, [&] { ran = true; });
    });
    // no message arrives: only the wake-up can end the wait
    const bool done = RunModalLoop([&] { return ran; });
    worker.join();
    EXPECT_TRUE(done);
}

} // namespace
