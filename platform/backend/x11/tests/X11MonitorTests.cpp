// Monitors through XRandR on an Xvfb the test starts: two monitors side by side, each with its
// part of the desktop's work area and its own DPI; and the end of the program when the server goes.

#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace win;
using backend::testing::XvfbServer;

namespace {

// Sets up the server as a desktop would: monitors, the work area, the desktop's font resolution.
void DescribeDesktop(const std::string& display)
{
    ::Display* dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);
    const Window root = DefaultRootWindow(dpy);
    struct Layout {
        const char* name;
        int x, width, mmWidth;
        bool primary;
    };
    // 1920 pixels on 508 mm is 96 DPI; on 254 mm twice as dense. The server's one output goes to
    // the left monitor, which so stands in for the monitor the server made of it.
    XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
    ASSERT_TRUE(resources && resources->noutput >= 1);
    for (const Layout& l : {Layout{"LEFT", 0, 1920, 508, true}, Layout{"RIGHT", 1920, 1920, 254, false}}) {
        XRRMonitorInfo* m = XRRAllocateMonitor(dpy, l.primary ? 1 : 0);
        if (l.primary) m->outputs[0] = resources->outputs[0];
        m->name = XInternAtom(dpy, l.name, False);
        m->primary = l.primary;
        m->automatic = False;
        m->x = l.x;
        m->y = 0;
        m->width = l.width;
        m->height = 1080;
        m->mwidth = l.mmWidth;
        m->mheight = l.mmWidth * 1080 / 1920;
        XRRSetMonitor(dpy, root, m);
        XRRFreeMonitors(m);
    }
    XRRFreeScreenResources(resources);
    const long work[4] = {0, 0, 3840, 1040}; // a 40-pixel panel along the bottom
    XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(work), 4);
    const char* settings = "Xft.dpi:\t120\n";
    XChangeProperty(dpy, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(settings), int(std::strlen(settings)));
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

BOOL CollectMonitor(HMONITOR monitor, HDC, RECT*, LPARAM list)
{
    MONITORINFOEXW info;
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<MONITORINFOEXW>*>(list)->push_back(info);
    return TRUE;
}

class X11Monitors : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("3840x1080x24")) << "Xvfb did not start";
    }
    void TearDown() override
    {
        SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }
    XvfbServer m_xvfb;
};

} // namespace

// A display opened ahead on a thread is taken by the backend of that display only; a backend of
// another display opens its own (or none), whether the one ahead opened or not.
TEST_F(X11Monitors, ADisplayPreparedAheadServesTheBackendOfThatDisplayOnly)
{
    DescribeDesktop(m_xvfb.Display());
    const std::string here = m_xvfb.Display(), nowhere = ":60999";
    struct Case {
        std::string prepared, asked;
        bool opens;
    };
    for (const Case& c : {Case{here, here, true}, Case{nowhere, here, true}, Case{here, nowhere, false}}) {
        SCOPED_TRACE("prepared " + c.prepared + ", asked " + c.asked);
        backend::PrepareX11Display(c.prepared.c_str());
        auto x11 = backend::CreateX11Backend(c.asked.c_str());
        ASSERT_EQ(x11 != nullptr, c.opens);
        if (!x11) continue;
        SetDisplayBackend(std::move(x11));
        std::vector<MONITORINFOEXW> monitors;
        EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, LPARAM(&monitors));
        EXPECT_EQ(monitors.size(), 2u) << "the server's monitors, through the backend's connection";
        SetDisplayBackend(nullptr);
    }
}

TEST_F(X11Monitors, TwoMonitorsWithTheirWorkAreasAndTheirOwnDpi)
{
    DescribeDesktop(m_xvfb.Display());
    auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
    ASSERT_TRUE(x11);
    SetDisplayBackend(std::move(x11));

    std::vector<MONITORINFOEXW> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, LPARAM(&monitors));
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].rcMonitor, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(monitors[0].rcWork, (RECT{0, 0, 1920, 1040}));
    EXPECT_TRUE(monitors[0].dwFlags & MONITORINFOF_PRIMARY);
    EXPECT_EQ(monitors[1].rcMonitor, (RECT{1920, 0, 3840, 1080}));
    EXPECT_EQ(monitors[1].rcWork, (RECT{1920, 0, 3840, 1040}));
    EXPECT_FALSE(monitors[1].dwFlags & MONITORINFOF_PRIMARY);
    EXPECT_NE(rtl::String(monitors[0].szDevice), rtl::String(monitors[1].szDevice));

    // The desktop's 120 DPI on the primary; twice that on the monitor twice as dense.
    EXPECT_EQ(GetDpiForSystem(), 120u);
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"TMonitorProbe";
    RegisterClassExW(&wc);
    HWND left = CreateWindowExW(0, u"TMonitorProbe", u"", WS_POPUP, 100, 100, 200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND right = CreateWindowExW(0, u"TMonitorProbe", u"", WS_POPUP, 2500, 100, 200, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDpiForWindow(left), 120u);
    EXPECT_EQ(GetDpiForWindow(right), 240u);
    MONITORINFO info;
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(right, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork, (RECT{1920, 0, 3840, 1040}));
    DestroyWindow(left);
    DestroyWindow(right);
    UnregisterClassW(u"TMonitorProbe", nullptr);
}

namespace {
int g_lostPipe = -1;
void RecordLoss(const rtl::String& reason)
{
    const std::string text = rtl::StringToUtf8(reason);
    ssize_t ignored = ::write(g_lostPipe, text.data(), text.size());
    (void)ignored;
    ::_exit(42);
}
} // namespace

// The server ends under a running program: the loss is reported to the handler, which ends it.
TEST_F(X11Monitors, LosingTheDisplayEndsTheProgramThroughTheHandler)
{
    int ready[2], lost[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(lost), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_lostPipe = lost[1];
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        if (!x11) ::_exit(2);
        DisplayBackend* b = x11.get();
        SetDisplayBackend(std::move(x11));
        SetDisplayLostHandler(&RecordLoss);
        ssize_t ignored = ::write(ready[1], "r", 1);
        (void)ignored;
        for (int i = 0; i < 1000; ++i) {
            b->PumpEvents();
            ::usleep(10000);
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    ::close(lost[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    m_xvfb.Stop();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    char text[256] = {};
    const ssize_t got = ::read(lost[0], text, sizeof text - 1);
    EXPECT_GT(got, 0);
    EXPECT_NE(std::string(text).find("was lost"), std::string::npos) << text;
    ::close(ready[0]);
    ::close(lost[0]);
}
