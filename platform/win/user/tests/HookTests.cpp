// Message hooks: the get-message chain sees every returned message newest hook first and may change
// it; the keyboard chain sees removed key messages and may drop them with their characters.

#include "platform/win/user/tests/TestWindows.h"

#include <thread>

using namespace win;
using namespace wintest;

namespace {

// Installs message hooks on the test thread, feeds messages and keys to a popup, and compares what
// the hooks recorded with what the window or caller received. The hook procedures have no context
// argument, so they share file-level globals: record lists, hook handles and switches. These
// outlive a test, which is why a test clears the lists after its first Pump, when the popup's own
// creation messages are gone, and removes its hooks before it ends. The last test uses the same
// fixture for display modes, DPI awareness and cursor bitmaps and installs no hook.
class Hooks : public WindowTest {};

// One hook call. For the get-message hooks w holds PM_REMOVE or PM_NOREMOVE, and msg is copied out
// during the call because the MSG belongs to whoever is retrieving.
struct Seen {
    char who;
    int code;
    WPARAM w;
    UINT msg;
};
std::vector<Seen> g_seen;
HHOOK g_old = nullptr, g_new = nullptr;
bool g_unhookSelf = false;

LRESULT OldHook(int code, WPARAM w, LPARAM l)
{
    g_seen.push_back({'o', code, w, reinterpret_cast<MSG*>(l)->message});
    return CallNextHookEx(g_old, code, w, l);
}

// Records first, then edits, then optionally removes itself, and passes on last. The older hook
// therefore sees the changed wParam, and the hand-over is made with a handle that may just have
// been unhooked.
LRESULT NewHook(int code, WPARAM w, LPARAM l)
{
    MSG* m = reinterpret_cast<MSG*>(l);
    g_seen.push_back({'n', code, w, m->message});
    if (m->message == WM_USER + 1) m->wParam = 77; // hooks may change what the caller gets
    if (g_unhookSelf) UnhookWindowsHookEx(g_new);
    return CallNextHookEx(g_new, code, w, l);
}

TEST_F(Hooks, GetMessageChainRunsNewestFirstAndMayChangeTheMessage)
{
    HWND a = Popup(0, 0, 50, 50);
    Pump();
    g_seen.clear();
    g_old = SetWindowsHookExW(WH_GETMESSAGE, &OldHook, nullptr, GetCurrentThreadId());
    g_new = SetWindowsHookExW(WH_GETMESSAGE, &NewHook, nullptr, 0);
    ASSERT_NE(g_old, nullptr);
    ASSERT_NE(g_new, nullptr);

    PostMessageW(a, WM_USER + 1, 5, 0);
    MSG m;
    // The peek leaves the message queued, so the get runs the chain again: two hooks times two
    // retrievals gives four records, n o n o, the first pair with PM_NOREMOVE and the second with
    // PM_REMOVE.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, WPARAM(77));
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].who, 'n');
    EXPECT_EQ(g_seen[0].w, WPARAM(PM_NOREMOVE));
    EXPECT_EQ(g_seen[1].who, 'o');
    EXPECT_EQ(g_seen[2].who, 'n');
    EXPECT_EQ(g_seen[2].w, WPARAM(PM_REMOVE));
    EXPECT_EQ(g_seen[3].who, 'o');
    EXPECT_EQ(g_seen[3].code, HC_ACTION);

    // a hook that removes itself while it runs still reaches the older one
    g_seen.clear();
    g_unhookSelf = true;
    PostMessageW(a, WM_USER + 2, 0, 0);
    Pump();
    g_unhookSelf = false;
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].who, 'o');
    // Fails because NewHook already removed itself during the Pump above; a handle can be unhooked
    // once.
    EXPECT_FALSE(UnhookWindowsHookEx(g_new));

    g_seen.clear();
    PostMessageW(a, WM_USER + 2, 0, 0);
    Pump();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].who, 'o');
    EXPECT_TRUE(UnhookWindowsHookEx(g_old));
    g_seen.clear();
    PostMessageW(a, WM_USER + 2, 0, 0);
    Pump();
    EXPECT_TRUE(g_seen.empty());

    EXPECT_EQ(SetWindowsHookExW(WH_GETMESSAGE, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookExW(99, &OldHook, nullptr, 0), nullptr);
}

std::vector<std::pair<WPARAM, LPARAM>> g_keys;
HHOOK g_kb = nullptr;
WPARAM g_dropKey = 0;

// Records before deciding, so dropped keys show up in g_keys too. Returning 1 without calling the
// next hook is what discards the message.
LRESULT KeyHook(int code, WPARAM w, LPARAM l)
{
    g_keys.push_back({w, l});
    if (code == HC_ACTION && w == g_dropKey) return 1;
    return CallNextHookEx(g_kb, code, w, l);
}

TEST_F(Hooks, KeyboardHookSeesRemovedKeysAndDropsThemWithTheirCharacters)
{
    HWND a = Popup(0, 0, 50, 50);
    Pump();
    g_keys.clear();
    g_dropKey = 'Q';
    g_kb = SetWindowsHookExW(WH_KEYBOARD, &KeyHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_kb, nullptr);
    Log().clear();
    // Both Q messages carry w == 'Q', so press and release are each dropped. The four records are
    // Q down, Q up, W down, W up, while the window logs just the two for W.
    screen->Type('Q', u"q");
    screen->Type('W', u"w");
    Pump();
    // a press and a release each, the release with bit 31
    ASSERT_EQ(g_keys.size(), 4u);
    EXPECT_EQ(g_keys[0].first, WPARAM('Q'));
    EXPECT_FALSE((g_keys[0].second >> 31) & 1);
    EXPECT_TRUE((g_keys[1].second >> 31) & 1);
    EXPECT_EQ(g_keys[2].first, WPARAM('W'));
    // Q is gone with its character; W arrives with its own
    std::vector<WPARAM> downs, chars;
    for (const Rec& r : Log()) {
        if (r.hwnd != a) continue;
        if (r.msg == WM_KEYDOWN || r.msg == WM_KEYUP) downs.push_back(r.w);
        if (r.msg == WM_CHAR) chars.push_back(r.w);
    }
    EXPECT_EQ(downs, (std::vector<WPARAM>{'W', 'W'}));
    EXPECT_EQ(chars, (std::vector<WPARAM>{'w'}));
    // messages peeked without removal do not pass the keyboard hooks
    g_keys.clear();
    screen->KeyDown('E', u"e");
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_TRUE(g_keys.empty());
    Pump();
    EXPECT_EQ(g_keys.size(), 1u);
    // Releases E so that the key does not stay held once the test is over.
    screen->KeyUp('E');
    Pump();
    EXPECT_TRUE(UnhookWindowsHookEx(g_kb));
}

TEST_F(Hooks, AHookOfAnotherThreadDoesNotRunHere)
{
    HWND a = Popup(0, 0, 50, 50);
    Pump();
    g_seen.clear();
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    // Joining before other is read guarantees that the thread has written its id. The thread has
    // ended by the time the hook is installed; the test needs just an id that is not its own.
    t.join();
    g_old = SetWindowsHookExW(WH_GETMESSAGE, &OldHook, nullptr, other);
    ASSERT_NE(g_old, nullptr);
    PostMessageW(a, WM_USER + 3, 0, 0);
    Pump();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_TRUE(UnhookWindowsHookEx(g_old));
}

} // namespace

namespace {

TEST_F(Hooks, DisplayModesAwarenessAndCursorPictures)
{
    // the display mode is the monitor's size unless the backend says it is stretched
    std::vector<MonitorDesc> mons(2);
    mons[0].bounds = mons[0].work = {0, 0, 1920, 1080};
    mons[0].primary = true;
    mons[0].name = u"\\\\.\\DISPLAY1";
    mons[1].bounds = mons[1].work = {1920, 0, 3840, 1080};
    mons[1].name = u"\\\\.\\DISPLAY2";
    // The second monitor spans 1920 pixels (3840 - 1920) but reports a 1280 by 720 mode, so the
    // mode query must prefer these fields to the bounds. The first one leaves them unset and
    // yields 1920.
    mons[1].modeWidth = 1280;
    mons[1].modeHeight = 720;
    screen->SetMonitors(mons);
    DEVMODEW mode;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\display2", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmPelsHeight, 720u);
    EXPECT_FALSE(EnumDisplaySettingsW(u"\\\\.\\DISPLAY9", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 5, &mode));

    // The awareness level belongs to the whole process, so it is saved here and put back below, or
    // later tests would run with level 3.
    const int level = GetProcessDpiAwarenessLevel();
    SetProcessDpiAwarenessLevel(0);
    EXPECT_FALSE(IsProcessDPIAware());
    int v = -1;
    EXPECT_EQ(GetProcessDpiAwareness(nullptr, &v), 0);
    EXPECT_EQ(v, PROCESS_DPI_UNAWARE);
    SetProcessDpiAwarenessLevel(3);
    EXPECT_TRUE(IsProcessDPIAware());
    GetProcessDpiAwareness(nullptr, &v);
    EXPECT_EQ(v, PROCESS_PER_MONITOR_DPI_AWARE);
    SetProcessDpiAwarenessLevel(level);

    // a cursor's picture: hot spot, an AND half over an XOR half, cursor-sized
    ICONINFO info;
    // GetIconInfo hands out new bitmaps that the caller owns, hence the DeleteObject after each
    // successful call. With no colour bitmap, the mask holds both halves and is twice the cursor's
    // height.
    ASSERT_TRUE(GetIconInfo(LoadCursor(nullptr, IDC_ARROW), &info));
    EXPECT_EQ(info.xHotspot, 0u);
    EXPECT_EQ(info.hbmColor, nullptr);
    BITMAP bm{};
    ASSERT_GT(GetObjectW(info.hbmMask, int(sizeof bm), &bm), 0);
    EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXCURSOR));
    EXPECT_EQ(bm.bmHeight, 2 * GetSystemMetrics(SM_CYCURSOR));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    std::vector<uint8_t> bits(size_t(bm.bmWidthBytes) * size_t(bm.bmHeight));
    GetBitmapBits(info.hbmMask, LONG(bits.size()), bits.data());
    EXPECT_EQ(bits[0] & 0x80, 0);                              // the tip is drawn
    // In the AND half a 0 bit blacks out the screen pixel and a 1 bit keeps it. Row 31 is the last
    // AND row of a cursor 32 pixels high, and 0xFF keeps its first eight pixels.
    EXPECT_EQ(bits[size_t(bm.bmWidthBytes) * 31], 0xFF);       // the bottom row shows the screen
    DeleteObject(info.hbmMask);
    ASSERT_TRUE(GetIconInfo(LoadCursor(nullptr, IDC_IBEAM), &info));
    EXPECT_EQ(info.yHotspot, 16u);
    DeleteObject(info.hbmMask);
    EXPECT_FALSE(GetIconInfo(static_cast<HCURSOR>(nullptr), &info));
}

} // namespace
