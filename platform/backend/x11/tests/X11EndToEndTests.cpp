// End to end on a real X server: an Xvfb that the test starts on a free display and stops by its
// own process id. A borderless window with a region and a layered shadow window beside it are
// shown, the window is dragged by the system move command, found and raised by a second process,
// and the screen (the root window's pixels) is compared with what should be there.

#include "platform/backend/auto/DisplaySelect.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/RootPixels.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace win;

namespace {

using backend::testing::XvfbServer;

std::map<HWND, COLORREF> g_colors;
std::atomic<bool> g_inMove{false};

LRESULT FormProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH b = CreateSolidBrush(g_colors[h]);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        ReleaseCapture();
        SendMessageW(h, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
        return 0;
    case WM_ENTERSIZEMOVE: g_inMove = true; return 0;
    case WM_EXITSIZEMOVE: g_inMove = false; return 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

// Shows w x h premultiplied pixels, pixel(x, y), as a layered window's picture.
template <class Pixel>
bool PresentLayered(HWND layered, int w, int h, Pixel pixel)
{
    gditest::Surface picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.At(x, y) = pixel(x, y);
    SIZE size{w, h};
    POINT origin{0, 0};
    BLENDFUNCTION blend;
    blend.AlphaFormat = AC_SRC_ALPHA;
    return UpdateLayeredWindow(layered, nullptr, nullptr, &size, picture.dc, &origin, 0, &blend, ULW_ALPHA);
}

// What the X server shows, read through a connection of its own.
class ServerView {
public:
    explicit ServerView(const std::string& name) : m_dpy(XOpenDisplay(name.c_str())) {}
    ~ServerView()
    {
        if (m_dpy) XCloseDisplay(m_dpy);
    }
    bool Ok() const { return m_dpy != nullptr; }
    ::Display* Dpy() const { return m_dpy; }
    uint32_t Pixel(int x, int y) { return backend::testing::RootPixel(m_dpy, x, y); }
    // Position of a top-level X window among the root's children (higher is nearer the top).
    int StackIndex(unsigned long w)
    {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        int index = -1;
        if (XQueryTree(m_dpy, DefaultRootWindow(m_dpy), &root, &parent, &kids, &n) && kids) {
            for (unsigned i = 0; i < n; ++i)
                if (kids[i] == w) index = int(i);
            XFree(kids);
        }
        return index;
    }

private:
    ::Display* m_dpy;
};

// Pumps messages for a while, or until done() holds.
void PumpFor(int ms, const std::function<bool()>& done = [] { return false; })
{
    const UINT_PTR t = SetTimer(nullptr, 0, UINT(ms), [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        PostMessageW(nullptr, WM_USER + 99, 0, 0);
    });
    // a short tick so that done() is looked at even when nothing arrives
    const UINT_PTR tick = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {});
    bool timeUp = false;
    MSG m;
    while (!timeUp && !done() && GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_USER + 99 && !m.hwnd) timeUp = true;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    KillTimer(nullptr, t);
    KillTimer(nullptr, tick);
}

class X11EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("640x480x24")) << "Xvfb did not start";
        setenv("DISPLAY", m_xvfb.Display().c_str(), 1);
        unsetenv("TSL_DISPLAY_BACKEND");
        ASSERT_STREQ(backend::InstallDisplayBackend(), "x11");
        WNDCLASSEXW wc;
        wc.lpfnWndProc = &FormProc;
        wc.lpszClassName = u"TFormEndToEnd";
        RegisterClassExW(&wc);
    }
    void TearDown() override
    {
        for (HWND h : TopLevelWindows()) DestroyWindow(h);
        UnregisterClassW(u"TFormEndToEnd", nullptr);
        SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }
    XvfbServer m_xvfb;
};

TEST_F(X11EndToEnd, ShapedWindowShadowDragAndRaiseFromAnotherProcess)
{
    ServerView screen(m_xvfb.Display());
    ASSERT_TRUE(screen.Ok());

    // A borderless red window with cut corners.
    HWND form = CreateWindowExW(0, u"TFormEndToEnd", u"End To End", WS_POPUP, 100, 100, 160, 120, nullptr, nullptr, nullptr, nullptr);
    g_colors[form] = RGB(255, 0, 0);
    ASSERT_TRUE(SetWindowRgn(form, CreateRoundRectRgn(0, 0, 161, 121, 40, 40), FALSE));
    ShowWindow(form, SW_SHOW);

    // A layered shadow beside it: opaque green on the left, half-transparent blue on the right.
    HWND shadow = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, u"TFormEndToEnd",
                                  u"", WS_POPUP, 270, 100, 60, 120, form, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PresentLayered(shadow, 60, 120, [](int x, int) { return x < 30 ? 0xFF00C000u : 0x80000080u; })); // premultiplied
    ShowWindow(shadow, SW_SHOWNOACTIVATE);
    PumpFor(150, [&] { return screen.Pixel(180, 160) == 0xFF0000; });

    EXPECT_EQ(screen.Pixel(180, 160), 0xFF0000u); // the form
    EXPECT_EQ(screen.Pixel(101, 101), 0x000000u); // its cut corner shows the black root
    EXPECT_EQ(screen.Pixel(280, 150), 0x00C000u); // the shadow's opaque half
    // its translucent half: without a compositing manager it shows where alpha reaches half, in
    // its straight colour (a translucent pixel cannot be blended by the server)
    EXPECT_EQ(screen.Pixel(320, 150), 0x0000FFu);

    // Drag: press on the form, which asks for the system move; the mouse travels 50, 30.
    std::atomic<bool> driverDone{false};
    std::thread driver([&] {
        ::Display* d = XOpenDisplay(m_xvfb.Display().c_str());
        if (!d) {
            driverDone = true;
            return;
        }
        XTestFakeMotionEvent(d, 0, 180, 160, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        for (int i = 0; i < 200 && !g_inMove; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int step = 1; step <= 5; ++step) {
            XTestFakeMotionEvent(d, 0, 180 + step * 10, 160 + step * 6, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
        driverDone = true;
    });
    PumpFor(3000, [&] {
        RECT r;
        GetWindowRect(form, &r);
        return driverDone && !g_inMove && r.left == 150;
    });
    driver.join();
    RECT r;
    GetWindowRect(form, &r);
    EXPECT_EQ(r, (RECT{150, 130, 310, 250}));
    PumpFor(50);
    EXPECT_EQ(screen.Pixel(230, 190), 0xFF0000u); // the form at its new place
    EXPECT_EQ(screen.Pixel(120, 140), 0x000000u); // nothing left where it was

    // Another window covers the form; a second process finds the form and raises it.
    HWND cover = CreateWindowExW(0, u"TFormEndToEnd", u"Cover", WS_POPUP, 200, 150, 100, 60, nullptr, nullptr, nullptr, nullptr);
    g_colors[cover] = RGB(0, 0, 255);
    ShowWindow(cover, SW_SHOW);
    PumpFor(100, [&] { return screen.Pixel(250, 180) == 0x0000FF; });
    ASSERT_EQ(screen.Pixel(250, 180), 0x0000FFu);
    const unsigned long formX = backend::X11WindowOf(form), coverX = backend::X11WindowOf(cover);
    EXPECT_LT(screen.StackIndex(formX), screen.StackIndex(coverX));

    pid_t pid = -1;
    const std::string rectFile = "/tmp/tsl-raise-rect-" + std::to_string(getpid());
    const char* argv[] = {TSL_RAISE_TOOL, "TFormEndToEnd", "End To End", rectFile.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, TSL_RAISE_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) PumpFor(20);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    PumpFor(50);
    EXPECT_GT(screen.StackIndex(formX), screen.StackIndex(coverX));
    EXPECT_EQ(screen.Pixel(250, 180), 0xFF0000u); // the raised form now shows above the cover
    // ...and reads its place on the screen as this process sees it
    std::ifstream rectIn(rectFile);
    RECT seen{};
    rectIn >> seen.left >> seen.top >> seen.right >> seen.bottom;
    std::remove(rectFile.c_str());
    EXPECT_EQ(seen, (RECT{150, 130, 310, 250}));

    // The program's own windows are found in-process as well.
    EXPECT_EQ(FindWindowW(u"tformendtoend", u"End To End"), form);
}

// A window shows for the first time with its painted frame: never its bare background first.
TEST_F(X11EndToEnd, AShownWindowAppearsWithItsFirstPaintedFrame)
{
    ServerView screen(m_xvfb.Display());
    ASSERT_TRUE(screen.Ok());
    HWND white = CreateWindowExW(0, u"TFormEndToEnd", u"White", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    g_colors[white] = RGB(255, 255, 255);
    ShowWindow(white, SW_SHOW);
    PumpFor(1000, [&] { return screen.Pixel(150, 100) == 0xFFFFFF; });
    ASSERT_EQ(screen.Pixel(150, 100), 0xFFFFFFu);

    HWND form = CreateWindowExW(0, u"TFormEndToEnd", u"Red", WS_POPUP, 100, 50, 100, 80, nullptr, nullptr, nullptr, nullptr);
    g_colors[form] = RGB(255, 0, 0);
    ShowWindow(form, SW_SHOW);
    EXPECT_EQ(screen.Pixel(150, 100), 0xFFFFFFu); // not painted yet: not on the screen either
    PumpFor(1000, [&] { return screen.Pixel(150, 100) == 0xFF0000; });
    EXPECT_EQ(screen.Pixel(150, 100), 0xFF0000u);
    EXPECT_EQ(screen.Pixel(250, 150), 0xFFFFFFu);

    // hidden again before the loop came back: it never shows
    HWND brief = CreateWindowExW(0, u"TFormEndToEnd", u"Brief", WS_POPUP, 10, 10, 40, 40, nullptr, nullptr, nullptr, nullptr);
    g_colors[brief] = RGB(0, 0, 255);
    ShowWindow(brief, SW_SHOW);
    ShowWindow(brief, SW_HIDE);
    PumpFor(100);
    EXPECT_EQ(screen.Pixel(30, 30), 0xFFFFFFu);
    DestroyWindow(brief);
    DestroyWindow(form);
    DestroyWindow(white);
}

// Without a compositing manager a layered window sends the server only what its shape shows: a
// ring frame shows its ring, and a later frame that shows more (here every pixel, in other
// colours, with a hole elsewhere) shows all of it.
TEST_F(X11EndToEnd, ALayeredWindowShowsEveryPixelItsShapeTakesInFrameAfterFrame)
{
    ServerView screen(m_xvfb.Display());
    ASSERT_TRUE(screen.Ok());
    HWND white = CreateWindowExW(0, u"TFormEndToEnd", u"White", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    g_colors[white] = RGB(255, 255, 255);
    ShowWindow(white, SW_SHOW);
    HWND layered = CreateWindowExW(WS_EX_LAYERED | WS_EX_NOACTIVATE, u"TFormEndToEnd", u"", WS_POPUP, 50, 40, 90, 70,
                                   nullptr, nullptr, nullptr, nullptr);
    auto present = [&](auto pixel) { ASSERT_TRUE(PresentLayered(layered, 90, 70, pixel)); };
    // a one-pixel ring with rounded corners, a faint halo inside it (not shown)
    auto ring = [](int x, int y) {
        const int d = std::min({x, y, 89 - x, 69 - y});
        const bool corner = (x < 4 || x > 85) && (y < 4 || y > 65) && std::abs(std::min(x, 89 - x) - std::min(y, 69 - y)) > 1;
        return d == 0 && !corner ? 0xFF2040C0u : d < 8 ? 0x10000000u : 0u;
    };
    present(ring);
    ShowWindow(layered, SW_SHOWNOACTIVATE);
    PumpFor(1000, [&] { return screen.Pixel(50 + 45, 40) == 0x2040C0; });
    for (auto [x, y] : {std::pair{45, 0}, std::pair{0, 35}, std::pair{89, 35}, std::pair{45, 69}})
        EXPECT_EQ(screen.Pixel(50 + x, 40 + y), 0x2040C0u) << x << "," << y;
    EXPECT_EQ(screen.Pixel(50 + 45, 40 + 35), 0xFFFFFFu); // the inside shows the window below
    EXPECT_EQ(screen.Pixel(50 + 3, 40 + 3), 0xFFFFFFu);   // and so does the halo
    // every pixel opaque but a hole on the ring: all of it arrives
    present([](int x, int y) { return x == 45 && y == 0 ? 0u : 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 0x33u; });
    PumpFor(1000, [&] { return screen.Pixel(50 + 45, 40 + 35) != 0xFFFFFF; });
    for (int y = 0; y < 70; y += 3)
        for (int x = 0; x < 90; x += 4) {
            const uint32_t want = x == 45 && y == 0 ? 0xFFFFFFu : uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | 0x33u;
            ASSERT_EQ(screen.Pixel(50 + x, 40 + y), want) << x << "," << y;
        }
    DestroyWindow(layered);
    DestroyWindow(white);
}

TEST(DisplaySelect, HeadlessWithoutADisplayOrWhenTheSettingSaysSo)
{
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    EXPECT_STREQ(backend::InstallDisplayBackend(), "headless");
    setenv("DISPLAY", ":12345", 1); // nobody there
    EXPECT_STREQ(backend::InstallDisplayBackend(), "headless");
    setenv("TSL_DISPLAY_BACKEND", "headless", 1);
    EXPECT_STREQ(backend::InstallDisplayBackend(), "headless");
    unsetenv("TSL_DISPLAY_BACKEND");
    SetDisplayBackend(nullptr);
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
