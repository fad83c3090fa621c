// The crash screenshot on the headless display: windows composed at their places into their
// bounding box and read back with libpng; nothing written without windows; a held window lock
// skips the screenshot instead of hanging.

#include "feedback/screenshot/WindowScreenShot.h"

#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/Gdi.h"
#include "platform/win/user/UserImpl.h" // the window layer's lock, to hold it as a crashed thread would
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace win;
using namespace std::chrono_literals;

namespace {

struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 4> At(int x, int y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Decodes with libpng's simplified reader, independent of our encoder.
Decoded decodeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
    image.format = PNG_FORMAT_RGBA;
    d.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) return {};
    d.width = int(image.width);
    d.height = int(image.height);
    return d;
}

class ScreenShot : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend::InstallHeadlessBackend();
        WNDCLASSEXW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"TShotWindow";
        RegisterClassExW(&wc);
        std::string t = (fs::temp_directory_path() / "shot-XXXXXX").string();
        folder = ::mkdtemp(t.data());
        path = folder / "screenshots.png";
    }
    void TearDown() override
    {
        for (HWND h : TopLevelWindows()) DestroyWindow(h);
        pump();
        UnregisterClassW(u"TShotWindow", nullptr);
        SetDisplayBackend(nullptr);
        fs::remove_all(folder);
    }
    static void pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    // A popup filled with one colour (after its first paint, so nothing paints over it).
    HWND window(int x, int y, int w, int h, COLORREF color, DWORD exStyle = 0, DWORD style = WS_POPUP | WS_VISIBLE)
    {
        HWND hwnd = CreateWindowExW(exStyle, u"TShotWindow", u"shot", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        pump();
        HDC dc = GetDC(hwnd);
        RECT r{0, 0, w, h};
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(hwnd, dc);
        return hwnd;
    }
    rtl::String target() const { return rtl::S(path.string()); }

    fs::path folder, path;
};

} // namespace

TEST_F(ScreenShot, WindowsAreComposedAtTheirPlacesInTheirBoundingBox)
{
    window(100, 50, 40, 30, RGB(255, 0, 0));                      // bottom
    window(120, 70, 50, 20, RGB(0, 0, 255));                      // above it, overlapping
    HWND faded = window(150, 85, 30, 10, RGB(0, 255, 0), WS_EX_LAYERED); // top, half transparent
    ASSERT_TRUE(SetLayeredWindowAttributes(faded, 0, 128, LWA_ALPHA));
    window(0, 0, 10, 10, RGB(9, 9, 9), 0, WS_POPUP);              // hidden: neither drawn nor in the box
    ShowWindow(window(0, 200, 10, 10, RGB(9, 9, 9)), SW_MINIMIZE); // minimised: likewise

    ASSERT_TRUE(feedback::SaveCrashScreenShot(target()));
    const Decoded d = decodeFile(path);
    ASSERT_EQ(d.width, 80); // screen x 100..180
    ASSERT_EQ(d.height, 45); // screen y 50..95
    struct Case {
        int x, y; // screen
        std::array<int, 4> rgba;
    } cases[] = {
        {100, 50, {255, 0, 0, 255}}, {119, 79, {255, 0, 0, 255}},  // the red window, left of the blue one
        {125, 75, {0, 0, 255, 255}}, {169, 84, {0, 0, 255, 255}},  // blue over red, blue alone
        {155, 87, {0, 128, 127, 255}},                             // half green over blue
        {175, 92, {0, 255, 0, 128}},                               // half green over nothing
        {140, 50, {0, 0, 0, 0}}, {100, 94, {0, 0, 0, 0}},          // no window there
    };
    for (const Case& c : cases) EXPECT_EQ(d.At(c.x - 100, c.y - 50), c.rgba) << c.x << "," << c.y;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(ScreenShot, NoWindowNoFile)
{
    // Without windows nothing is written, and a picture of an earlier crash under the name goes.
    std::ofstream(path) << "old picture";
    EXPECT_FALSE(feedback::SaveCrashScreenShot(target()));
    EXPECT_FALSE(fs::exists(path));

    // Windows that show nothing (hidden, layered without attributes) are no picture either.
    window(0, 0, 10, 10, RGB(1, 2, 3), 0, WS_POPUP);
    window(20, 0, 10, 10, RGB(1, 2, 3), WS_EX_LAYERED);
    EXPECT_FALSE(feedback::SaveCrashScreenShot(target()));
    EXPECT_FALSE(fs::exists(path));

    // Without a display backend there is no screen to take.
    window(40, 0, 10, 10, RGB(1, 2, 3));
    auto headless = SetDisplayBackend(nullptr);
    EXPECT_FALSE(feedback::SaveCrashScreenShot(target()));
    EXPECT_FALSE(fs::exists(path));
    SetDisplayBackend(std::move(headless));
    EXPECT_TRUE(feedback::SaveCrashScreenShot(target()));
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(ScreenShot, TheBoxIsCutAndOversizedWindowsAreLeftOut)
{
    window(0, 0, 10, 10, RGB(255, 0, 0));
    window(9000, 5, 10, 10, RGB(0, 255, 0));                           // beyond the cut
    window(-50, 0, feedback::kMaxScreenShotSide + 1, 1, RGB(0, 0, 255)); // too wide: left out
    feedback::WindowsPicture picture;
    ASSERT_TRUE(feedback::ComposeProgramWindows(picture));
    EXPECT_EQ(picture.box, (RECT{0, 0, feedback::kMaxScreenShotSide, 15}));
    EXPECT_EQ(picture.image.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(picture.image.At(feedback::kMaxScreenShotSide - 1, 14), 0u);
}

TEST_F(ScreenShot, AHeldWindowLockSkipsTheScreenShotInsteadOfHanging)
{
    window(0, 0, 10, 10, RGB(255, 0, 0));
    std::ofstream(path) << "old picture";
    const auto start = std::chrono::steady_clock::now();
    {
        // As when the crash came while this thread was inside the window layer.
        std::unique_lock held(State().mutex);
        EXPECT_FALSE(feedback::SaveProgramWindowsScreenShot(target(), 200ms, 1s));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(fs::exists(path));
    // The helper left behind finishes once the lock is free, without writing anything.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(feedback::SaveCrashScreenShot(target()));
}
