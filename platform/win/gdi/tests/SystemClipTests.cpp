// The system clip: a limit set on a DC from outside (the window layer's visible area) that the
// application's clip calls cannot lift, neither in a memory DC nor in a window DC from GetDC.

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/win/gdi/Surface.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

using namespace win;
using namespace gditest;

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFF;

void Fill(HDC dc, RECT r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}
} // namespace

TEST(SystemClip, NoClipCallLiftsIt)
{
    Surface s(16, 8);
    HRGN sys = CreateRectRgn(4, 2, 12, 6);
    ASSERT_TRUE(SetDCSystemClip(s.dc, sys));
    EXPECT_FALSE(SetDCSystemClip(s.dc, reinterpret_cast<HRGN>(s.dc))); // no region
    RECT box;
    EXPECT_EQ(GetClipBox(s.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.bottom, 6);
    HRGN app = CreateRectRgn(0, 0, 8, 8);
    EXPECT_EQ(GetClipRgn(s.dc, app), 0); // the application has selected nothing
    // Whatever the application selects, drawing stays inside the system clip.
    const int saved = SaveDC(s.dc);
    HRGN wide = CreateRectRgn(-1000, -1000, 1000, 1000);
    SelectClipRgn(s.dc, wide);
    ExtSelectClipRgn(s.dc, wide, RGN_OR);
    SelectClipRgn(s.dc, nullptr);
    RestoreDC(s.dc, saved);
    Fill(s.dc, RECT{-100, -100, 100, 100}, RGB(0, 0, 255));
    for (int y = 0; y < 8; ++y) EXPECT_EQ(s.Mask(y), y >= 2 && y < 6 ? "....########...." : "................") << y;
    // The application's clip narrows it further and is what GetClipRgn reports.
    SetRectRgn(app, 0, 0, 6, 8);
    SelectClipRgn(s.dc, app);
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetClipRgn(s.dc, got), 1);
    EXPECT_TRUE(EqualRgn(got, app));
    EXPECT_EQ(GetClipBox(s.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 6);
    EXPECT_FALSE(PtVisible(s.dc, 7, 3));
    // Removing the system clip leaves the application's.
    ASSERT_TRUE(SetDCSystemClip(s.dc, nullptr));
    EXPECT_EQ(GetClipBox(s.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 6);
    for (HRGN r : {sys, app, wide, got}) DeleteObject(r);
}

TEST(SystemClip, WindowDcDrawsOnlyIntoItsWindow)
{
    backend::InstallHeadlessBackend();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"TSysClip";
    RegisterClassExW(&wc);
    HWND top = CreateWindowExW(0, u"TSysClip", u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"TSysClip", u"child", WS_CHILD | WS_VISIBLE, 10, 5, 10, 10, top, reinterpret_cast<void*>(intptr_t(1)), nullptr,
                                 nullptr);
    ASSERT_TRUE(top && child);
    HDC dc = GetDC(top);
    Fill(dc, RECT{0, 0, 40, 30}, RGB(255, 0, 0));
    ReleaseDC(top, dc);

    dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    SelectClipRgn(dc, nullptr); // the application drops its clip: the window's limit stays
    Fill(dc, RECT{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}, RGB(0, 0, 255));
    ReleaseDC(child, dc);
    PixelImage img;
    ASSERT_TRUE(GetWindowPixels(top, img));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inChild = x >= 10 && x < 20 && y >= 5 && y < 15;
            ASSERT_EQ(img.At(x, y), inChild ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
        }
    DestroyWindow(top);
    UnregisterClassW(u"TSysClip", nullptr);
    SetDisplayBackend(nullptr);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A fill of one raw value goes where a copy through the same clip would, at the DC's origin,
// and leaves the rest; each of its four bytes as given, within the system clip as well.
TEST(SystemClip, RawFillsFollowTheClipAndTheOrigin)
{
    for (const bool system : {false, true}) {
        SCOPED_TRACE(system);
        Surface s(16, 8, 0x11223344u);
        if (system) SetDCSystemClipRects(s.dc, std::vector<RECT>{{0, 0, 16, 3}, {0, 4, 16, 8}}.data(), 2);
        SetViewportOrgEx(s.dc, 2, 1, nullptr);
        ExcludeClipRect(s.dc, 4, 0, 6, 8); // columns 6 and 7 of the surface
        ASSERT_TRUE(FillSurfaceRect(s.dc, RECT{10, 5, 0, 0}, 0x00ABCDEFu)); // corners either way round
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in = x >= 2 && x < 12 && y >= 1 && y < 6 && (x < 6 || x >= 8) && !(system && y == 3);
                EXPECT_EQ(s.bits[y * 16 + x], in ? 0x00ABCDEFu : 0x11223344u) << x << "," << y;
            }
    }
    EXPECT_FALSE(FillSurfaceRect(nullptr, RECT{0, 0, 1, 1}, 0));
}
