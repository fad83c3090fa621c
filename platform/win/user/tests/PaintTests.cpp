// Painting: invalidations that coalesce into one WM_PAINT, children and WS_CLIPCHILDREN, pixels
// in the backing store, layered windows read back, window regions.

#include "platform/win/gdi/ApiHooks.h"
#include "platform/win/gdi/Surface.h"
#include "platform/win/user/tests/TestWindows.h"

using namespace win;
using namespace wintest;

namespace {

class Painting : public WindowTest {
protected:
    static void FillClient(HWND h, COLORREF c)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
    }
    // A 32-bit top-down DIB in a memory DC, filled with one premultiplied pixel value.
    struct Dib {
        HDC dc = nullptr;
        HBITMAP bmp = nullptr;
        uint32_t* bits = nullptr;
        Dib(int w, int h, uint32_t pixel)
        {
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            bi.bmiHeader.biWidth = w;
            bi.bmiHeader.biHeight = -h;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            void* p = nullptr;
            dc = CreateCompatibleDC(nullptr);
            bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
            bits = static_cast<uint32_t*>(p);
            std::fill(bits, bits + size_t(w) * size_t(h), pixel);
            SelectObject(dc, bmp);
        }
        ~Dib()
        {
            DeleteDC(dc);
            DeleteObject(bmp);
        }
    };
};

TEST_F(Painting, InvalidationsCoalesceIntoOnePaint)
{
    HWND w = Popup(0, 0, 200, 100);
    Pump();
    std::vector<RECT> painted;
    Handlers()[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        painted.push_back(ps.rcPaint);
        EndPaint(h, &ps);
        return 0;
    };
    const RECT a{10, 10, 20, 20}, b{50, 5, 60, 15}, c{15, 15, 30, 40};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, TRUE);
    InvalidateRect(w, &c, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    EXPECT_EQ(update, (RECT{10, 5, 60, 40}));
    Log().clear();
    Pump();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], (RECT{10, 5, 60, 40}));
    EXPECT_EQ(Count(w, WM_ERASEBKGND), 1); // one of them asked for erasing
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    EXPECT_EQ(Pump(), 0); // nothing more to paint

    // validated parts are not painted; a region outside the client area is dropped
    InvalidateRect(w, nullptr, FALSE);
    ValidateRect(w, nullptr);
    const RECT outside{300, 300, 400, 400};
    InvalidateRect(w, &outside, FALSE);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(painted.size(), 1u);

    // UpdateWindow paints at once, without the queue
    InvalidateRect(w, &a, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(painted.size(), 2u);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(Painting, HidingAChildRepaintsTheSiblingsItCovered)
{
    HWND top = Popup(0, 0, 200, 100);
    HWND under = Child(top, 10, 10, 50, 50);
    HWND apart = Child(top, 120, 10, 50, 50);
    HWND cover = Child(top, 0, 0, 100, 100);
    Pump();
    EXPECT_FALSE(GetUpdateRect(under, nullptr, FALSE));
    ShowWindow(cover, SW_HIDE);
    RECT u{};
    EXPECT_TRUE(GetUpdateRect(under, &u, FALSE));
    EXPECT_EQ(u, (RECT{0, 0, 50, 50}));
    EXPECT_FALSE(GetUpdateRect(apart, nullptr, FALSE)); // it lay outside
}

TEST_F(Painting, ChildrenShareTheInvalidationUnlessClipped)
{
    HWND open = Popup(0, 0, 100, 100);
    HWND openChild = Child(open, 10, 10, 20, 20);
    HWND clipped = Popup(200, 0, 100, 100, 0, nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND clippedChild = Child(clipped, 10, 10, 20, 20);
    Pump();
    Log().clear();
    InvalidateRect(open, nullptr, FALSE);
    InvalidateRect(clipped, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Count(open, WM_PAINT), 1);
    EXPECT_EQ(Count(openChild, WM_PAINT), 1);
    EXPECT_EQ(Count(clipped, WM_PAINT), 1);
    EXPECT_EQ(Count(clippedChild, WM_PAINT), 0);
    // the parent paints before its child
    std::vector<HWND> order;
    for (const Rec& r : Log())
        if (r.msg == WM_PAINT) order.push_back(r.hwnd);
    EXPECT_LT(std::find(order.begin(), order.end(), open), std::find(order.begin(), order.end(), openChild));

    // RDW_ALLCHILDREN reaches the clipped child too
    Log().clear();
    RedrawWindow(clipped, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_EQ(Count(clippedChild, WM_PAINT), 1);
}

TEST_F(Painting, WindowsPaintIntoTheirTopLevelStore)
{
    HWND w = Popup(100, 100, 40, 30, 0, nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND c = Child(w, 10, 5, 10, 10);
    Handlers()[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        FillClient(h, h == c ? RGB(0, 255, 0) : RGB(255, 0, 0));
        return 0;
    };
    Pump();
    PixelImage img;
    ASSERT_TRUE(GetWindowPixels(w, img));
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.At(0, 0), 0xFFFF0000u);   // red, shown opaque
    EXPECT_EQ(img.At(12, 7), 0xFF00FF00u);  // the child's green at its place
    EXPECT_EQ(img.At(20, 5), 0xFFFF0000u);  // right of the child
    const PixelImage shot = screen->Screenshot();
    EXPECT_EQ(shot.At(100, 100), 0xFFFF0000u);
    EXPECT_EQ(shot.At(99, 99), 0xFF000000u);
    EXPECT_EQ(shot.At(112, 107), 0xFF00FF00u);
    EXPECT_GT(screen->PresentCount(w), 0);

    // a DC of the child cannot draw outside the child
    HDC dc = GetDC(c);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT big{-20, -20, 100, 100};
    FillRect(dc, &big, blue);
    DeleteObject(blue);
    ReleaseDC(c, dc);
    ASSERT_TRUE(GetWindowPixels(w, img));
    EXPECT_EQ(img.At(12, 7), 0xFF0000FFu);
    EXPECT_EQ(img.At(9, 7), 0xFFFF0000u);
    EXPECT_EQ(img.At(20, 15), 0xFFFF0000u);
}

TEST_F(Painting, LayeredWindowsShowTheirOwnPixels)
{
    HWND under = Popup(0, 0, 50, 50);
    Handlers()[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        FillClient(h, RGB(0, 0, 255));
        return 0;
    };
    Pump();
    HWND layered = Popup(10, 10, 20, 20, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE);
    PixelImage img;
    EXPECT_FALSE(GetWindowPixels(layered, img)); // nothing shown before its first update
    EXPECT_EQ(screen->Screenshot().At(15, 15), 0xFF0000FFu);

    Dib dib(20, 20, 0x80400000u); // premultiplied: half-opaque red of 0x80 at alpha 0x80
    dib.bits[0] = 0;              // one clear pixel
    SIZE size{20, 20};
    POINT at{30, 30}, origin{0, 0};
    BLENDFUNCTION blend;
    blend.AlphaFormat = AC_SRC_ALPHA;
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, dib.dc, &origin, 0, &blend, ULW_ALPHA));
    RECT r;
    GetWindowRect(layered, &r);
    EXPECT_EQ(r, (RECT{30, 30, 50, 50}));
    ASSERT_TRUE(GetWindowPixels(layered, img));
    EXPECT_EQ(img.At(5, 5), 0x80400000u);
    EXPECT_EQ(img.At(0, 0), 0u);
    const PixelImage shot = screen->Screenshot();
    EXPECT_EQ(shot.At(35, 35), 0xFF40007Fu); // half red over the blue window
    EXPECT_EQ(shot.At(30, 30), 0xFF0000FFu); // the clear pixel shows what is under it

    // alpha only: the last picture again, at a constant alpha
    blend.SourceConstantAlpha = 128;
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(GetWindowPixels(layered, img));
    EXPECT_EQ(img.At(5, 5), 0x40200000u);

    // click-through: the mouse reaches the window below
    EXPECT_EQ(WindowFromPoint({35, 35}), under);

    // a window layered by attributes shows its painted store at the constant alpha
    HWND faded = Popup(100, 100, 10, 10, WS_EX_LAYERED);
    Pump();
    ASSERT_TRUE(SetLayeredWindowAttributes(faded, 0, 51, LWA_ALPHA));
    ASSERT_TRUE(GetWindowPixels(faded, img));
    EXPECT_EQ(img.At(1, 1), 0x33000033u);
    EXPECT_FALSE(UpdateLayeredWindow(faded, nullptr, nullptr, &size, dib.dc, &origin, 0, &blend, ULW_ALPHA));
    EXPECT_FALSE(SetLayeredWindowAttributes(under, 0, 10, LWA_ALPHA)); // not a layered window
}

// A layered window's next image drawn in place on its own surface: shown without a copy, and
// what the DC draws after the update goes to another surface, never onto the shown image.
TEST_F(Painting, LayeredWindowsShowAnImageDrawnOnTheirOwnSurface)
{
    HWND under = Popup(0, 0, 60, 60);
    HWND layered = Popup(10, 10, 20, 20, WS_EX_LAYERED | WS_EX_NOACTIVATE);
    Pump();
    auto fill = [](HDC dc, uint32_t pixel) {
        SurfaceInfo s;
        ASSERT_TRUE(GetDCSurface(dc, s));
        ASSERT_EQ(s.width, 20);
        ASSERT_EQ(s.height, 20);
        for (int y = 0; y < s.height; ++y) std::fill(s.Pixels32(y), s.Pixels32(y) + s.width, pixel);
        s.Pixels32(0)[0] = 0; // one clear pixel
    };
    SIZE size{20, 20};
    POINT origin{0, 0};
    BLENDFUNCTION blend;
    blend.AlphaFormat = AC_SRC_ALPHA;
    PixelImage img;
    for (const uint32_t pixel : {0xFF102030u, 0x80400000u}) {
        HDC dc = GetLayeredSurfaceDC(layered, 20, 20);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetLayeredSurfaceDC(layered, 20, 20), nullptr); // one at a time
        fill(dc, pixel);
        ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, dc, &origin, 0, &blend, ULW_ALPHA));
        fill(dc, 0xFF00FF00u); // after the update: not what the window shows
        ASSERT_TRUE(GetWindowPixels(layered, img));
        EXPECT_EQ(img.At(5, 5), pixel);
        EXPECT_EQ(img.At(0, 0), 0u);
        EXPECT_EQ(WindowFromPoint({10, 10}), under); // the clear pixel lets the mouse through
        EXPECT_EQ(WindowFromPoint({15, 15}), layered);
        EXPECT_TRUE(ReleaseLayeredSurfaceDC(layered, dc));
    }
    // a copied image takes over from one shown in place, and the surface comes back after it
    Dib copied(20, 20, 0xFF0000FFu);
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, copied.dc, &origin, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(GetWindowPixels(layered, img));
    EXPECT_EQ(img.At(0, 0), 0xFF0000FFu);
    HDC dc = GetLayeredSurfaceDC(layered, 20, 20);
    ASSERT_NE(dc, nullptr);
    fill(dc, 0xFF203040u);
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, dc, &origin, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(GetWindowPixels(layered, img));
    EXPECT_EQ(img.At(5, 5), 0xFF203040u);
    // a window gone while its surface is out: the surface still goes back
    DestroyWindow(layered);
    EXPECT_TRUE(ReleaseLayeredSurfaceDC(layered, dc));
    // windows layered by attributes, and plain ones, have no surface to give
    HWND faded = Popup(100, 100, 10, 10, WS_EX_LAYERED);
    ASSERT_TRUE(SetLayeredWindowAttributes(faded, 0, 51, LWA_ALPHA));
    EXPECT_EQ(GetLayeredSurfaceDC(faded, 10, 10), nullptr);
    EXPECT_EQ(GetLayeredSurfaceDC(under, 10, 10), nullptr);
}

TEST_F(Painting, WindowRegionsShapeTheWindowAndItsMouse)
{
    HWND under = Popup(0, 0, 100, 100);
    HWND shaped = Popup(0, 0, 100, 100);
    Handlers()[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        FillClient(h, h == shaped ? RGB(255, 255, 255) : RGB(0, 0, 255));
        return 0;
    };
    Pump();
    HRGN rgn = CreateRoundRectRgn(0, 0, 101, 101, 40, 40);
    ASSERT_TRUE(SetWindowRgn(shaped, rgn, TRUE));
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(GetWindowRgn(shaped, copy), ERROR);
    EXPECT_FALSE(PtInRegion(copy, 0, 0));
    EXPECT_TRUE(PtInRegion(copy, 50, 50));
    DeleteObject(copy);
    const PixelImage shot = screen->Screenshot();
    EXPECT_EQ(shot.At(1, 1), 0xFF0000FFu);    // the cut corner shows the window below
    EXPECT_EQ(shot.At(50, 50), 0xFFFFFFFFu);
    EXPECT_EQ(WindowFromPoint({1, 1}), under);
    EXPECT_EQ(WindowFromPoint({50, 50}), shaped);
    SetWindowRgn(shaped, nullptr, TRUE);
    EXPECT_EQ(GetWindowRgn(shaped, CreateRectRgn(0, 0, 0, 0)), ERROR);
    EXPECT_EQ(WindowFromPoint({1, 1}), shaped);
}

// The pixels written straight into a backend's rows (a shared segment that still holds the last
// frame): every pixel of the part is set, the rest of the rows is left alone, and they equal the
// image the same part reads into.
TEST_F(Painting, PixelsWrittenIntoRowsSetEveryPixelOfThePart)
{
    HWND shaped = Popup(0, 0, 40, 30);
    Handlers()[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        FillClient(h, RGB(255, 0, 0));
        return 0;
    };
    Pump();
    HRGN two = CreateRectRgn(0, 0, 10, 10); // two rectangles, the second one in two bands
    HRGN other = CreateRectRgn(20, 5, 35, 25);
    CombineRgn(two, two, other, RGN_OR);
    DeleteObject(other);
    ASSERT_TRUE(SetWindowRgn(shaped, two, FALSE));
    HWND hidden = Popup(50, 50, 20, 20, WS_EX_LAYERED | WS_EX_NOACTIVATE); // not updated yet
    Pump();
    auto inRegion = [](int x, int y) { return (x < 10 && y < 10) || (x >= 20 && x < 35 && y >= 5 && y < 25); };
    constexpr uint32_t kStale = 0xDEADBEEFu, kRed = 0xFFFF0000u;
    struct Case {
        HWND hwnd;
        RECT part;
        int maxW, maxH;
        RECT area;
        bool shows;
    };
    const Case cases[] = {
        {shaped, {0, 0, 40, 30}, 64, 64, {0, 0, 40, 30}, true},     // whole window
        {shaped, {-5, -5, 100, 100}, 64, 64, {0, 0, 40, 30}, true}, // cut to the window
        {shaped, {8, 3, 30, 28}, 64, 64, {8, 3, 30, 28}, true},     // a part across both rectangles
        {shaped, {5, 2, 40, 30}, 12, 6, {5, 2, 17, 8}, true},       // cut to the rows' size
        {shaped, {38, 0, 60, 30}, 64, 64, {38, 0, 40, 30}, true},   // outside the region only
        {hidden, {0, 0, 20, 20}, 64, 64, {0, 0, 20, 20}, false},    // shows nothing: all clear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "part " << c.part.left << "," << c.part.top << " max " << c.maxW);
        constexpr size_t kStride = 70; // wider than any part
        std::vector<uint32_t> rows(kStride * 70, kStale);
        RECT area{};
        EXPECT_EQ(GetWindowPixels(c.hwnd, c.part, rows.data(), kStride, c.maxW, c.maxH, &area), c.shows);
        ASSERT_EQ(area, c.area);
        PixelImage img;
        int left = -1, top = -1;
        GetWindowPixels(c.hwnd, img, area, &left, &top);
        ASSERT_EQ(img.width, area.right - area.left);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < int(kStride); ++x) {
                const uint32_t got = rows[size_t(y) * kStride + size_t(x)];
                const int wx = area.left + x, wy = area.top + y;
                if (x >= img.width || y >= img.height) {
                    ASSERT_EQ(got, kStale) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(got, img.At(x, y)) << x << "," << y;
                ASSERT_EQ(got, c.shows && inRegion(wx, wy) ? kRed : 0u) << wx << "," << wy;
            }
    }
}

} // namespace

namespace {

std::vector<BOOL>& SeenErase()
{
    static std::vector<BOOL> v;
    return v;
}
BOOL RecordingInvalidate(HWND, const RECT*, BOOL erase)
{
    SeenErase().push_back(erase);
    return 7;
}

} // namespace

TEST_F(Painting, InvalidationRunsThroughItsReplaceableEntry)
{
    HWND w = Popup(0, 0, 100, 100);
    Pump();
    void** slot = FindApiEntry("USER32.dll", "InvalidateRect");
    ASSERT_NE(slot, nullptr);
    void* saved = *slot;
    SeenErase().clear();
    *slot = reinterpret_cast<void*>(&RecordingInvalidate);
    const RECT r{1, 1, 5, 5};
    EXPECT_EQ(InvalidateRect(w, &r, -999), 7); // the handler's answer, its erase value unchanged
    EXPECT_EQ(InvalidateRect(w, nullptr, TRUE), 7);
    EXPECT_EQ(SeenErase(), (std::vector<BOOL>{-999, TRUE}));
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)); // the replacement did not invalidate
    // the plain routine stays reachable past the replacement
    EXPECT_TRUE(sys::InvalidateRect(w, &r, FALSE));
    RECT u;
    EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_EQ(u, r);
    *slot = saved;
    ValidateRect(w, nullptr);
    EXPECT_TRUE(InvalidateRect(w, &r, FALSE));
    EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE));
    EXPECT_FALSE(sys::InvalidateRect(reinterpret_cast<HWND>(uintptr_t(8)), nullptr, FALSE)); // no such window
}

TEST_F(Painting, RegionBoxesTellSimpleFromComplex)
{
    HWND w = Popup(0, 0, 100, 100);
    RECT box{9, 9, 9, 9};
    EXPECT_EQ(GetWindowRgnBox(w, &box), ERROR);
    EXPECT_EQ(box, (RECT{9, 9, 9, 9}));
    SetWindowRgn(w, CreateRectRgn(10, 20, 50, 60), FALSE);
    EXPECT_EQ(GetWindowRgnBox(w, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{10, 20, 50, 60}));
    HRGN two = CreateRectRgn(0, 0, 10, 10);
    HRGN other = CreateRectRgn(30, 30, 40, 40);
    CombineRgn(two, two, other, RGN_OR);
    DeleteObject(other);
    SetWindowRgn(w, two, FALSE);
    EXPECT_EQ(GetWindowRgnBox(w, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{0, 0, 40, 40}));
    SetWindowRgn(w, CreateRectRgn(0, 0, 0, 0), FALSE);
    EXPECT_EQ(GetWindowRgnBox(w, &box), NULLREGION);
    SetWindowRgn(w, nullptr, FALSE);
    EXPECT_EQ(GetWindowRgnBox(w, &box), ERROR);
}

TEST_F(Painting, PrintDrawsClientAndChildrenIntoTheGivenDC)
{
    HWND w = Popup(0, 0, 60, 40);
    HWND c = Child(w, 20, 10, 10, 10);
    Pump();
    Handlers()[WM_PRINTCLIENT] = [&](HWND h, WPARAM dcw, LPARAM) -> LRESULT {
        HDC dc = reinterpret_cast<HDC>(dcw);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH b = CreateSolidBrush(h == w ? RGB(255, 0, 0) : RGB(0, 0, 255));
        FillRect(dc, &r, b);
        DeleteObject(b);
        return 0;
    };
    Dib dib(60, 40, 0);
    Log().clear();
    SendMessageW(w, WM_PRINT, WPARAM(dib.dc), PRF_CLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
    EXPECT_EQ(Messages(w, {WM_ERASEBKGND, WM_PRINTCLIENT}), (std::vector<UINT>{WM_ERASEBKGND, WM_PRINTCLIENT}));
    EXPECT_EQ(Count(c, WM_PRINTCLIENT), 1);
    EXPECT_EQ(dib.bits[5 * 60 + 5] & 0xFFFFFF, 0xFF0000u);   // the window: red (B, G, R order)
    EXPECT_EQ(dib.bits[15 * 60 + 25] & 0xFFFFFF, 0x0000FFu); // the child at its place: blue
    EXPECT_EQ(dib.bits[15 * 60 + 31] & 0xFFFFFF, 0xFF0000u); // next to it: the window again

    // hidden windows print nothing when asked to check
    ShowWindow(w, SW_HIDE);
    Log().clear();
    SendMessageW(w, WM_PRINT, WPARAM(dib.dc), PRF_CLIENT | PRF_CHECKVISIBLE);
    EXPECT_EQ(Count(w, WM_PRINTCLIENT), 0);
}

TEST_F(Painting, BufferedPaintKeepsAlphaAndLandsAtItsPlace)
{
    Dib target(40, 30, 0x11223344);
    const RECT area{10, 5, 30, 25};
    HDC paint = nullptr;
    HPAINTBUFFER buf = BeginBufferedPaint(target.dc, &area, BPBF_TOPDOWNDIB, nullptr, &paint);
    ASSERT_NE(buf, nullptr);
    ASSERT_NE(paint, nullptr);
    int row = 0;
    uint32_t* bits = GetBufferedPaintBits(buf, &row);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(row, 20);
    EXPECT_EQ(bits[0], 0u); // blank at first
    const RECT inner{12, 7, 14, 9};
    HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(paint, &inner, b); // target coordinates
    DeleteObject(b);
    EXPECT_EQ(bits[2 * 20 + 2] & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(BufferedPaintSetAlpha(buf, &inner, 128));
    EXPECT_EQ(bits[2 * 20 + 2] >> 24, 128u);
    EXPECT_EQ(bits[0] >> 24, 0u); // outside the rectangle: untouched
    EXPECT_TRUE(BufferedPaintSetAlpha(buf, nullptr, 255));
    EXPECT_EQ(bits[0] >> 24, 255u);
    EXPECT_TRUE(EndBufferedPaint(buf, TRUE));
    EXPECT_EQ(target.bits[7 * 40 + 12], 0xFF00FF00u);
    EXPECT_EQ(target.bits[5 * 40 + 10], 0xFF000000u);
    EXPECT_EQ(target.bits[4 * 40 + 10], 0x11223344u); // outside the buffer
    EXPECT_EQ(target.bits[5 * 40 + 30], 0x11223344u);
    EXPECT_FALSE(EndBufferedPaint(buf, TRUE)); // gone
    const RECT empty{5, 5, 5, 9};
    EXPECT_EQ(BeginBufferedPaint(target.dc, &empty, BPBF_TOPDOWNDIB, nullptr, &paint), nullptr);
    EXPECT_EQ(paint, nullptr);
    // without update the target stays as it was
    buf = BeginBufferedPaint(target.dc, &area, BPBF_TOPDOWNDIB, nullptr, &paint);
    EXPECT_TRUE(EndBufferedPaint(buf, FALSE));
    EXPECT_EQ(target.bits[5 * 40 + 10], 0xFF000000u);
}

namespace {
LRESULT InsetProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_NCCALCSIZE) {
        RECT& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0];
        r = RECT{r.left + 3, r.top + 2, r.right - 1, r.bottom - 4};
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}
} // namespace

// The client area in the window's own coordinates is where the client origin on the screen lies
// from the window's corner, for a top-level window and a child, with and without a frame.
TEST_F(Painting, TheClientAreaInTheWindowIsItsOffsetFromTheCorner)
{
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &InsetProc;
    wc.lpszClassName = u"TInset";
    RegisterClassExW(&wc);
    HWND top = CreateWindowExW(0, u"TInset", u"top", WS_POPUP | WS_VISIBLE, 10, 20, 100, 50, nullptr, nullptr, nullptr, nullptr);
    HWND framed = CreateWindowExW(0, u"TInset", u"framed", WS_CHILD | WS_VISIBLE, 5, 6, 40, 30, top, nullptr, nullptr, nullptr);
    HWND plain = Child(top, 50, 10, 20, 20);
    for (HWND h : {top, framed, plain}) {
        RECT in{}, wr{}, cr{};
        ASSERT_TRUE(GetClientRectInWindow(h, &in));
        GetWindowRect(h, &wr);
        GetClientRect(h, &cr);
        POINT o{};
        ClientToScreen(h, &o);
        EXPECT_EQ(in.left, o.x - wr.left);
        EXPECT_EQ(in.top, o.y - wr.top);
        EXPECT_EQ(in.Width(), cr.Width());
        EXPECT_EQ(in.Height(), cr.Height());
        EXPECT_EQ(in.left, h == plain ? 0 : 3);
    }
    RECT r{};
    EXPECT_FALSE(GetClientRectInWindow(nullptr, &r));
    EXPECT_FALSE(GetClientRectInWindow(top, nullptr));
    DestroyWindow(top);
}
