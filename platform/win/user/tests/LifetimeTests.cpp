// Lifetime of window objects and queues: what a destroyed tree leaves behind, windows used from
// other threads while their own thread destroys them, senders waiting on a thread that ends.

#include "platform/win/user/UserImpl.h"
#include "platform/win/user/tests/TestWindows.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace win;
using namespace wintest;

namespace {

class Lifetime : public WindowTest {
protected:
    static size_t LiveObjects()
    {
        Lock lock(State().mutex);
        return State().live.size();
    }
};

TEST_F(Lifetime, DestroyingAParentFreesItsWholeTree)
{
    const size_t before = LiveObjects();
    HWND parent = Popup(0, 0, 100, 100);
    HWND a = Child(parent, 0, 0, 50, 50);
    Child(a, 0, 0, 10, 10);
    Child(parent, 50, 50, 10, 10);
    EXPECT_EQ(LiveObjects(), before + 4);
    DestroyWindow(parent);
    EXPECT_EQ(LiveObjects(), before);

    // a child that destroys its parent from its own procedure is freed when that call returns
    parent = Popup(0, 0, 100, 100);
    HWND c = Child(parent, 0, 0, 50, 50);
    Handlers()[WM_USER] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        DestroyWindow(GetParent(h));
        EXPECT_FALSE(IsWindow(h));
        return 7;
    };
    EXPECT_EQ(SendMessageW(c, WM_USER, 0, 0), 7);
    EXPECT_EQ(LiveObjects(), before);

    // a child whose WM_DESTROY destroys the parent again does not retire it twice
    parent = Popup(0, 0, 100, 100);
    c = Child(parent, 0, 0, 50, 50);
    Handlers().clear();
    Handlers()[WM_DESTROY] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        if (h == c) DestroyWindow(parent);
        return 0;
    };
    DestroyWindow(parent);
    EXPECT_EQ(LiveObjects(), before);
    Handlers().clear();
    EXPECT_TRUE(UnregisterClassW(u"TRecorder", nullptr)); // no window of the class is counted any more
    WNDCLASSEXW wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = u"TRecorder";
    ASSERT_TRUE(RegisterClassExW(&wc));
}

// Workers post and send to windows that the main thread creates and destroys meanwhile: every
// call either reaches a live window or fails, and none touches a freed one.
TEST_F(Lifetime, WorkersPostToWindowsBeingDestroyed)
{
    std::atomic<HWND> target{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, finished{0};
    auto work = [&](bool send) {
        while (!stop) {
            HWND h = target.load();
            if (!h) continue;
            if (send ? SendMessageW(h, WM_USER + 1, 0, 0) == 1 : PostMessageW(h, WM_USER + 2, 0, 0) != FALSE) ++accepted;
            IsWindow(h);
            GetWindowThreadProcessId(h, nullptr);
        }
        ++finished;
    };
    Handlers()[WM_USER + 1] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 1; };
    // the workers post without end: take a few messages at a time, never "until empty"
    auto pumpSome = [] {
        MSG m;
        for (int n = 0; n < 64 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) DispatchMessageW(&m);
    };
    std::thread poster(work, false), sender(work, true);
    for (int i = 0; i < 200; ++i) {
        HWND h = Popup(0, 0, 10, 10, 0, nullptr, WS_POPUP);
        const int seen = accepted;
        target = h;
        for (int spin = 0; spin < 1000 && accepted == seen; ++spin) pumpSome();
        DestroyWindow(h); // while the workers still use the handle
        target = nullptr;
    }
    stop = true;
    while (finished < 2) pumpSome(); // a send may still wait for this thread
    poster.join();
    sender.join();
    EXPECT_GT(accepted.load(), 0);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) EXPECT_EQ(DispatchMessageW(&m), 0); // stale ones go nowhere
}

// A thread that ends while another waits for its answer gives 0 and lets the sender go on.
TEST_F(Lifetime, SenderToAThreadThatEndsGetsZero)
{
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> go{false};
    // a class of its own: the window stays behind its ended thread, hidden, out of other tests' way
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"TOtherThread";
    RegisterClassExW(&wc);
    std::thread owner([&] {
        theirs = CreateWindowExW(0, u"TOtherThread", u"theirs", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        while (!go) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the send is waiting by now
    });
    while (!theirs) std::this_thread::yield();
    go = true;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessageW(theirs, WM_USER, 0, 0), 0);
    owner.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(SendMessageW(theirs, WM_USER, 0, 0), 0); // and later sends do not wait at all
    EXPECT_FALSE(PostMessageW(theirs, WM_USER, 0, 0));
}

} // namespace
