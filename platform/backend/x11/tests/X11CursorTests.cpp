// Cursors of a cursor theme on an Xvfb the test starts: a fixture theme (written with libXcursor
// into a folder of the test's own) gives the arrow and the hand; their pictures give GetIconInfo
// its hot spots and masks and SM_CYCURSOR its size, and the hand is what the server shows over a
// window. A cursor the theme lacks keeps the window layer's own shape.

#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace win;
using backend::testing::XvfbServer;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// A cursor picture: a w x h block of black with a white core at (x, y), the rest clear.
void SaveCursor(const fs::path& file, int size, int hotX, int hotY, int x, int y, int w, int h)
{
    XcursorImage* image = XcursorImageCreate(size, size);
    image->xhot = XcursorDim(hotX);
    image->yhot = XcursorDim(hotY);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const bool in = px >= x && px < x + w && py >= y && py < y + h;
            const bool core = in && px > x && px < x + w - 1 && py > y && py < y + h - 1;
            image->pixels[py * size + px] = core ? kWhite : in ? kBlack : 0;
        }
    XcursorImages* images = XcursorImagesCreate(1);
    images->images[0] = image;
    images->nimage = 1;
    ASSERT_TRUE(XcursorFilenameSaveImages(file.c_str(), images));
    XcursorImagesDestroy(images); // the picture with it
}

bool Bit(const std::vector<uint8_t>& bits, int stride, int x, int row)
{
    return (bits[size_t(row) * size_t(stride) + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
}

LRESULT PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class X11Cursors : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The theme must be in place before libXcursor first looks for its folders.
        s_themes = fs::temp_directory_path() / ("tsl-cursors-" + std::to_string(getpid()));
        fs::create_directories(s_themes / "tsltest" / "cursors");
        SaveCursor(s_themes / "tsltest" / "cursors" / "left_ptr", 24, 3, 2, 2, 1, 8, 16);
        SaveCursor(s_themes / "tsltest" / "cursors" / "hand2", 24, 10, 1, 6, 0, 10, 20);
        setenv("XCURSOR_PATH", s_themes.c_str(), 1);
        setenv("XCURSOR_THEME", "tsltest", 1);
        setenv("XCURSOR_SIZE", "24", 1);
    }
    static void TearDownTestSuite() { fs::remove_all(s_themes); }
    void SetUp() override
    {
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start("640x480x24")) << "Xvfb did not start";
        auto x11 = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ASSERT_TRUE(x11);
        SetDisplayBackend(std::move(x11));
    }
    void TearDown() override
    {
        SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }
    static fs::path s_themes;
    XvfbServer m_xvfb;
};
fs::path X11Cursors::s_themes;

} // namespace

TEST_F(X11Cursors, ThemeCursorsGiveTheirHotSpotsMasksAndSize)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 24);
    EXPECT_EQ(GetSystemMetrics(SM_CYCURSOR), 24);

    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(LoadCursor(nullptr, IDC_ARROW), &info));
    EXPECT_EQ(info.xHotspot, 3u);
    EXPECT_EQ(info.yHotspot, 2u);
    BITMAP bm{};
    GetObjectW(info.hbmMask, int(sizeof bm), &bm);
    ASSERT_EQ(bm.bmWidth, 24);
    ASSERT_EQ(bm.bmHeight, 48);
    std::vector<uint8_t> bits(size_t(bm.bmWidthBytes) * size_t(bm.bmHeight));
    ASSERT_GT(GetBitmapBits(info.hbmMask, LONG(bits.size()), bits.data()), 0);
    const int stride = bm.bmWidthBytes;
    struct Case {
        int x, y;
        bool andBit, xorBit; // clear: screen shows; black edge; white core
    } cases[] = {{0, 0, true, false}, {2, 1, false, false}, {5, 8, false, true}, {9, 16, false, false}, {10, 8, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Bit(bits, stride, c.x, c.y), c.andBit) << c.x << "," << c.y;
        EXPECT_EQ(Bit(bits, stride, c.x, 24 + c.y), c.xorBit) << c.x << "," << c.y;
    }
    DeleteObject(info.hbmMask);

    // the theme has no wait cursor: the layer's own 32 x 32 shape with its hot spot in the middle
    ASSERT_TRUE(GetIconInfo(LoadCursor(nullptr, IDC_WAIT), &info));
    GetObjectW(info.hbmMask, int(sizeof bm), &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    EXPECT_EQ(bm.bmHeight, 64);
    EXPECT_EQ(info.xHotspot, 16u);
    DeleteObject(info.hbmMask);
}

TEST_F(X11Cursors, TheServerShowsTheThemesPictureOverAWindow)
{
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = u"TCursorProbe";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, u"TCursorProbe", u"Cursor", WS_POPUP, 50, 50, 200, 150, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(w, SW_SHOW);
    GetDisplayBackend()->SetCursorShape(w, int(uintptr_t(IDC_HAND)));
    SetCursorPos(120, 100);

    ::Display* probe = XOpenDisplay(m_xvfb.Display().c_str());
    ASSERT_NE(probe, nullptr);
    int ev = 0, err = 0;
    ASSERT_TRUE(XFixesQueryExtension(probe, &ev, &err));
    XFixesCursorImage* shown = nullptr;
    for (int i = 0; i < 200; ++i) { // until the server has the window mapped under the pointer
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (shown) XFree(shown);
        shown = XFixesGetCursorImage(probe);
        if (shown && shown->xhot == 10 && shown->yhot == 1) break;
        usleep(10000);
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 24);
    EXPECT_EQ(shown->xhot, 10);
    EXPECT_EQ(shown->yhot, 1);
    XFree(shown);
    XCloseDisplay(probe);
    DestroyWindow(w);
    UnregisterClassW(u"TCursorProbe", nullptr);
}
