// Messages posted between processes on a real X server: a second process finds a window of this
// one and posts to it; only application messages arrive.
#include "platform/backend/auto/DisplaySelect.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// The test spawns the sender tool once per message and keeps dispatching its own queue until that
// child exits. TargetProc leaves what arrives in g_received and g_closed, which the test reads
// afterwards. The server, DISPLAY and the backend have to be in place, in that order, before the
// window is created.
extern char** environ;
using namespace win;
using backend::testing::XvfbServer;

namespace {

struct Received {
    UINT msg;
    WPARAM w;
    LPARAM l;
};
std::vector<Received> g_received;
bool g_closed = false;

// Messages from WM_USER (1024) up are recorded and end here; lower ones get the default handling,
// WM_CLOSE after it has set g_closed.
LRESULT TargetProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg >= WM_USER) {
        g_received.push_back({msg, w, l});
        return 0;
    }
    if (msg == WM_CLOSE) g_closed = true;
    return DefWindowProcW(h, msg, w, l);
}

// Gives the tool's exit status, or -1 when it could not be started or did not exit normally.
int runSender(const char* msg, const char* w, const char* l)
{
    pid_t pid = -1;
    const char* argv[] = {TSL_POST_TOOL, "send", "TPostTarget", "Post Target", msg, w, l, nullptr};
    if (posix_spawn(&pid, TSL_POST_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    // WNOHANG keeps the queue served while the sender works; a blocking wait would leave it unread
    // until the child ended.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(X11PostMessage, AnotherProcessPostsToOurWindowOnlyApplicationMessagesArrive)
{
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("320x240x24"));
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    unsetenv("TSL_DISPLAY_BACKEND");
    ASSERT_STREQ(backend::InstallDisplayBackend(), "x11");
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &TargetProc;
    wc.lpszClassName = u"TPostTarget";
    RegisterClassExW(&wc);
    HWND target = CreateWindowExW(0, u"TPostTarget", u"Post Target", WS_POPUP, 0, 0, 30, 30, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(target, SW_SHOW);

    EXPECT_EQ(runSender("16", "0", "0"), 0) << "WM_CLOSE goes out...";
    EXPECT_EQ(runSender("3028", "5", "-7"), 0);
    // The sender may exit before its message is dispatched here, so up to 100 rounds of 10 ms are
    // allowed.
    for (int i = 0; i < 100 && g_received.empty(); ++i) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        usleep(10000);
    }
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].msg, 3028u);
    EXPECT_EQ(g_received[0].w, WPARAM(5));
    // The negative value shows that the sign survives the way between the processes.
    EXPECT_EQ(g_received[0].l, LPARAM(-7));
    EXPECT_FALSE(g_closed) << "...but is not taken from another process";
    EXPECT_EQ(runSender("3028", "0", "0"), 0);
    DestroyWindow(target);
    UnregisterClassW(u"TPostTarget", nullptr);
    SetDisplayBackend(nullptr);
    xvfb.Stop();
}
