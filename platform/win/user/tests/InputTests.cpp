// Input and state: capture, focus and activation, mouse-leave tracking, keys, the system move
// command, z-order and topmost, monitors and maximising, the clipboard, cursors, finding windows.

#include "platform/win/user/tests/TestWindows.h"

using namespace win;
using namespace wintest;

namespace {

// Drives windows through a simulated display and checks the messages and state that come out. The
// tests make windows with Popup and Child, inject mouse, keys or monitor changes through screen,
// call Pump to have queued input dispatched, and then read the message log or the query functions.
// Clearing the log just before the step under test keeps creation and activation messages out of
// the counts. Several tests also compare the program's own idea of capture, grab or cursor with
// what the display was told, since the two must agree. Handlers() lets a test replace a window's
// reaction to a message.
class Input : public WindowTest {};

TEST_F(Input, CaptureKeepsTheMouseAndReportsItsLoss)
{
    HWND a = Popup(0, 0, 100, 100);
    HWND b = Popup(200, 0, 100, 100);
    Pump();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    EXPECT_EQ(screen->CaptureWindow(), a);
    Log().clear();
    screen->MouseMove(250, 20); // over b, but a has the mouse
    Pump();
    // The assertion also guards the search below, whose result is dereferenced without a check for
    // end().
    ASSERT_EQ(Messages(nullptr, {WM_MOUSEMOVE}).size(), 1u);
    const Rec& move = *std::find_if(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_MOUSEMOVE; });
    EXPECT_EQ(move.hwnd, a);
    // The position is relative to a, the capture window, not to b below the mouse. As a sits at
    // the origin, screen x 250 stays 250, well outside its width of 100.
    EXPECT_EQ(GET_X_LPARAM(move.l), 250);
    // while the mouse is captured no window is asked for its cursor: the one set stays
    EXPECT_EQ(Messages(nullptr, {WM_SETCURSOR}).size(), 0u);
    SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
    screen->MouseMove(260, 30);
    Pump();
    EXPECT_EQ(CursorShapeOf(GetCursor()), int(IDC_SIZEWE));

    Log().clear();
    // Handing the capture over returns the old holder and tells it at once, with the new holder in
    // lParam; no Pump is needed.
    EXPECT_EQ(SetCapture(b), a);
    ASSERT_EQ(Count(a, WM_CAPTURECHANGED), 1);
    EXPECT_EQ(Log().back().l, LPARAM(b));
    ReleaseCapture();
    EXPECT_EQ(Count(b, WM_CAPTURECHANGED), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(screen->CaptureWindow(), nullptr);
    Log().clear();
    screen->MouseMove(255, 25);
    Pump();
    EXPECT_EQ(Count(b, WM_SETCURSOR), 1); // the window under the mouse is asked again

    // a destroyed window gives the capture up
    SetCapture(a);
    DestroyWindow(a);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, PressesOverChildrenAreToldUpTheParentChain)
{
    HWND top = Popup(100, 100, 200, 200);
    HWND panel = Child(top, 10, 10, 150, 150, WS_CHILD | WS_VISIBLE, 1);
    HWND button = Child(panel, 20, 20, 50, 50, WS_CHILD | WS_VISIBLE, 2);
    // Sits at 80,20 in the panel, so it covers screen x 190 to 220 and y 130 to 160. The later
    // click at 195,135 lands inside it.
    HWND quiet = CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"TRecorder", u"", WS_CHILD | WS_VISIBLE, 80, 20, 30, 30, panel,
                                 reinterpret_cast<void*>(intptr_t(3)), nullptr, nullptr);
    Pump();
    Log().clear();
    // The click is at screen 135,137. The parents hear of it from the nearest outwards, before the
    // button gets its press, and the point they receive is in their own client area: for top that
    // is 135 - 100 = 35 and 137 - 100 = 37.
    screen->Click(100 + 10 + 20 + 5, 100 + 10 + 20 + 7, 1); // right button over the button
    Pump();
    std::vector<std::pair<HWND, UINT>> seen;
    for (const Rec& r : Log())
        if (r.msg == WM_PARENTNOTIFY || r.msg == WM_RBUTTONDOWN) seen.emplace_back(r.hwnd, r.msg);
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{
                        {panel, WM_PARENTNOTIFY}, {top, WM_PARENTNOTIFY}, {button, WM_RBUTTONDOWN}}));
    const Rec& toTop = *std::find_if(Log().begin(), Log().end(),
                                     [&](const Rec& r) { return r.msg == WM_PARENTNOTIFY && r.hwnd == top; });
    EXPECT_EQ(LOWORD(toTop.w), WM_RBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(toTop.l), 35);
    EXPECT_EQ(GET_Y_LPARAM(toTop.l), 37);

    // a child that refuses it tells nobody; a press on the top window itself tells nobody
    Log().clear();
    screen->Click(100 + 10 + 85, 100 + 10 + 25);
    // Point 290,290 is inside top, which ends at 300, but outside the panel, which ends at 260, so
    // the press has no child to report.
    screen->Click(100 + 190, 100 + 190);
    Pump();
    EXPECT_EQ(Messages(nullptr, {WM_PARENTNOTIFY}).size(), 0u);
    EXPECT_EQ(Count(quiet, WM_LBUTTONDOWN), 1);
}

TEST_F(Input, FocusMovesWithKillAndSetFocus)
{
    HWND top = Popup(0, 0, 100, 100);
    HWND x = Child(top, 0, 0, 10, 10, WS_CHILD | WS_VISIBLE, 1);
    HWND y = Child(top, 20, 0, 10, 10, WS_CHILD | WS_VISIBLE, 2);
    Pump();
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), top);
    Log().clear();
    // SetFocus returns the window that had the focus before. The old window hears WM_KILLFOCUS
    // before the new one hears WM_SETFOCUS, and both arrive during the call.
    EXPECT_EQ(SetFocus(x), top);
    EXPECT_EQ(SetFocus(y), x);
    std::vector<std::pair<HWND, UINT>> seen;
    for (const Rec& r : Log())
        if (r.msg == WM_SETFOCUS || r.msg == WM_KILLFOCUS) seen.emplace_back(r.hwnd, r.msg);
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{
                        {top, WM_KILLFOCUS}, {x, WM_SETFOCUS}, {x, WM_KILLFOCUS}, {y, WM_SETFOCUS}}));
    // keys go to the focus window
    Log().clear();
    screen->Type('Q', u"q");
    Pump();
    EXPECT_EQ(Count(y, WM_KEYDOWN), 1);
    EXPECT_EQ(Count(y, WM_CHAR), 1);
    // disabling the focus window takes the focus away
    EnableWindow(y, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(y));
    EXPECT_TRUE(EnableWindow(y, TRUE)); // it was disabled
}

TEST_F(Input, ClickingActivatesUnlessTheWindowTakesNoActivation)
{
    HWND a = Popup(0, 0, 100, 100);
    HWND b = Popup(50, 50, 100, 100);
    // Created without WS_VISIBLE and then shown with SW_SHOWNOACTIVATE, so it lands on top while b
    // stays the active window.
    HWND tool = Popup(300, 0, 50, 50, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, nullptr, WS_POPUP);
    ShowWindow(tool, SW_SHOWNOACTIVATE);
    Pump();
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetTopWindow(nullptr), tool);
    Log().clear();
    screen->Click(10, 10);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(TopLevelWindows(), (std::vector<HWND>{a, tool, b})); // a came to the top
    // The order matters to handlers: the window is first asked whether it wants activation, then
    // activated, and when the press arrives it is already active.
    std::vector<UINT> order = Messages(a, {WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN});
    EXPECT_EQ(order, (std::vector<UINT>{WM_MOUSEACTIVATE, WM_ACTIVATE, WM_LBUTTONDOWN}));
    const Rec& act = *std::find_if(Log().begin(), Log().end(), [&](const Rec& r) { return r.hwnd == a && r.msg == WM_ACTIVATE; });
    EXPECT_EQ(LOWORD(act.w), WA_CLICKACTIVE);
    EXPECT_EQ(HWND(act.l), b);

    Log().clear();
    // Point 310,10 hits tool. WS_EX_NOACTIVATE leaves a active, yet the press is still delivered.
    screen->Click(310, 10);
    Pump();
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(Count(tool, WM_LBUTTONDOWN), 1);

    // a second press close by and soon is a double click (the class asks for them)
    Log().clear();
    screen->Click(20, 20);
    // One pixel away from the previous press. The count of 1 also shows that the first of these
    // two clicks was not paired with the earlier one at 10,10.
    screen->Click(21, 20);
    Pump();
    EXPECT_EQ(Count(a, WM_LBUTTONDBLCLK), 1);
}

TEST_F(Input, APressOutsideTheProgramEndsThePopupGrabAndDeactivates)
{
    HWND form = Popup(0, 0, 200, 200);
    HWND menu = Popup(250, 0, 80, 80, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, nullptr, WS_POPUP);
    ShowWindow(menu, SW_SHOWNOACTIVATE);
    Pump();
    EXPECT_EQ(GetActiveWindow(), form);
    // Returns the previous grab, here none. The grab is held on the display as well, which is how
    // a press outside the program's windows can be noticed.
    EXPECT_EQ(SetPopupGrab(menu), nullptr);
    EXPECT_EQ(screen->PopupGrabWindow(), menu);
    // inside the program's windows input goes on as usual
    screen->Click(260, 10);
    Pump();
    EXPECT_EQ(Count(menu, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(GetPopupGrab(), menu);
    Log().clear();
    // Point 600,500 lies outside form and menu. That one press clears the grab on both sides and
    // leaves no active window, and form is told exactly once by each of the two activation
    // messages.
    screen->Click(600, 500); // nobody's window of ours
    Pump();
    EXPECT_EQ(GetPopupGrab(), nullptr);
    EXPECT_EQ(screen->PopupGrabWindow(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(Count(form, WM_ACTIVATEAPP), 1);
    EXPECT_EQ(Count(form, WM_ACTIVATE), 1);
    EXPECT_EQ(Count(menu, WM_LBUTTONDOWN), 0); // the press went nowhere
    // a grab on a window that goes ends with it
    SetPopupGrab(menu);
    DestroyWindow(menu);
    EXPECT_EQ(GetPopupGrab(), nullptr);
}

TEST_F(Input, MouseLeaveComesOnceWhenTheMouseGoes)
{
    HWND a = Popup(0, 0, 100, 100);
    HWND c = Child(a, 10, 10, 30, 30);
    Pump();
    screen->MouseMove(20, 20);
    Pump();
    TRACKMOUSEEVENT t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = c;
    // A request is good for one WM_MOUSELEAVE. Of the three moves below, the first stays in the
    // child (10 to 40), the second leaves it and uses the request up, and the third adds nothing.
    ASSERT_TRUE(TrackMouseEvent(&t));
    Log().clear();
    screen->MouseMove(25, 25);
    screen->MouseMove(60, 60); // out of the child, still in its parent
    screen->MouseMove(70, 70);
    Pump();
    EXPECT_EQ(Count(c, WM_MOUSELEAVE), 1);
    // asking while the mouse is elsewhere answers at once
    t.hwndTrack = c;
    // The mouse is still at 70,70, outside the child, so the message is due straight away. The log
    // was not cleared, which makes the total 2.
    ASSERT_TRUE(TrackMouseEvent(&t));
    Pump();
    EXPECT_EQ(Count(c, WM_MOUSELEAVE), 2);
}

TEST_F(Input, KeyStateFollowsRetrievedMessages)
{
    HWND a = Popup(0, 0, 100, 100);
    Pump();
    screen->KeyDown(VK_LSHIFT);
    // The two key states differ in time: the async one changes as soon as the display reports the
    // key, the other when the key message is taken from the queue. The left Shift key also counts
    // as plain VK_SHIFT.
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000); // not retrieved yet
    Pump();
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    Log().clear();
    screen->Type('E', u"\u00C9"); // É
    screen->KeyUp(VK_LSHIFT);
    Pump();
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    const Rec& ch = *std::find_if(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_CHAR; });
    EXPECT_EQ(ch.w, WPARAM(0xC9));
    const Rec& down = *std::find_if(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_KEYDOWN; });
    EXPECT_EQ(down.w, WPARAM('E'));
    // The first WM_KEYUP in the log is that of E, since Shift is released after it. Bit 31 of
    // lParam marks a release.
    const Rec& up = *std::find_if(Log().begin(), Log().end(), [](const Rec& r) { return r.msg == WM_KEYUP; });
    EXPECT_TRUE((up.l >> 31) & 1);
    // with Alt held, keys become system keys
    Log().clear();
    screen->KeyDown(VK_LMENU);
    screen->Type('X', u"x");
    screen->KeyUp(VK_LMENU);
    Pump();
    // Alt itself and X each give a system key press, but only X has a character, hence 2 and 1.
    EXPECT_EQ(Count(a, WM_SYSKEYDOWN), 2);
    EXPECT_EQ(Count(a, WM_SYSCHAR), 1);
    EXPECT_EQ(Count(a, WM_KEYDOWN), 0);
}

// The press handler starts a move loop inside SendMessageW that ends when the button is released.
// Nothing after that call runs meanwhile, so the mouse steps have to come from a timer that the
// loop itself dispatches.
TEST_F(Input, SystemMoveCommandDragsTheWindowWithTheMouse)
{
    HWND w = Popup(100, 100, 80, 60);
    Pump();
    Handlers()[WM_LBUTTONDOWN] = [](HWND h, WPARAM, LPARAM) -> LRESULT {
        ReleaseCapture();
        SendMessageW(h, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
        return 0;
    };
    // the mouse travels while the move loop runs: a timer of the window drives it
    int step = 0;
    Handlers()[WM_TIMER] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        ++step;
        if (step == 1) screen->MouseMove(130, 120);
        if (step == 2) screen->MouseMove(160, 150);
        if (step == 3) {
            screen->MouseUp();
            KillTimer(h, 9);
        }
        return 0;
    };
    // Set before the press is processed, because once the move loop runs the test body has no
    // chance to start it.
    SetTimer(w, 9, 10, nullptr);
    screen->MouseMove(110, 110);
    screen->MouseDown();
    Log().clear();
    RunModalLoop([&] { return Count(w, WM_EXITSIZEMOVE) > 0; });
    RECT r;
    GetWindowRect(w, &r);
    // The mouse went from 110,110 to 160,150, that is by 50,40. The window follows from 100,100 to
    // 150,140 and keeps its 80 by 60 size, giving 230 and 200 for right and bottom.
    EXPECT_EQ(r, (RECT{150, 140, 230, 200}));
    EXPECT_EQ(Count(w, WM_ENTERSIZEMOVE), 1);
    EXPECT_GE(Count(w, WM_MOVE), 2);
    EXPECT_EQ(Count(w, WM_LBUTTONUP), 0); // the loop took the release
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Input, ZOrderTopmostAndOwnedWindows)
{
    HWND a = Popup(0, 0, 10, 10);
    HWND b = Popup(0, 0, 10, 10);
    HWND owned = Popup(0, 0, 10, 10, WS_EX_NOACTIVATE, a, WS_POPUP);
    // SW_SHOWNA shows the window without activating it, so b remains active although owned is
    // above it.
    ShowWindow(owned, SW_SHOWNA);
    Pump();
    // b was created last and is active: order owned, b, a
    EXPECT_EQ(TopLevelWindows(), (std::vector<HWND>{owned, b, a}));
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(TopLevelWindows(), (std::vector<HWND>{owned, a, b})); // the owned window stays above its owner
    SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLong(b, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST));
    EXPECT_EQ(GetTopWindow(nullptr), b);
    // a non-topmost window cannot rise above a topmost one
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetTopWindow(nullptr), b);
    // placing a window below another takes that window's band: the shadow-window placement
    SetWindowPos(owned, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), owned);
    EXPECT_EQ(GetWindow(owned, GW_HWNDPREV), b);
    EXPECT_TRUE(GetWindowLong(owned, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST));
    SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(GetWindowLong(b, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST));
    EXPECT_EQ(GetWindow(owned, GW_OWNER), a);
}

TEST_F(Input, MonitorsWorkAreasAndMaximising)
{
    MonitorDesc left, right;
    left.bounds = {0, 0, 1000, 800};
    left.work = {0, 0, 1000, 760};
    left.primary = true;
    left.name = u"\\\\.\\DISPLAY1";
    right.bounds = {1000, 0, 2000, 600};
    right.work = {1000, 30, 2000, 600};
    right.dpi = 144;
    right.name = u"\\\\.\\DISPLAY2";
    // Placed so that it lies wholly on the second monitor (x 1000 to 2000) once SetMonitors has
    // run; the DPI, work area and maximising checks below depend on that.
    HWND w = Popup(1200, 100, 200, 100, 0, nullptr, WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX);
    Pump();
    Log().clear();
    screen->SetMonitors({left, right});
    // Counted without a Pump: the message has reached the window by the time SetMonitors returns.
    EXPECT_EQ(Count(w, WM_DISPLAYCHANGE), 1);
    HMONITOR m = MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST);
    MONITORINFOEXW mi;
    ASSERT_TRUE(GetMonitorInfoW(m, &mi));
    EXPECT_EQ(mi.rcWork, right.work);
    EXPECT_EQ(mi.dwFlags, 0u);
    EXPECT_EQ(std::u16string(mi.szDevice), u"\\\\.\\DISPLAY2");
    EXPECT_EQ(GetDpiForWindow(w), 144u);
    EXPECT_EQ(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONULL), nullptr);
    // The point is right of both monitors. It is 3000 pixels from the right one's edge at 2000 and
    // 4000 from the left one's at 1000, so the right one is nearest.
    EXPECT_EQ(MonitorFromPoint({5000, 100}, MONITOR_DEFAULTTONEAREST), m);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2000);

    ShowWindow(w, SW_MAXIMIZE);
    RECT r;
    GetWindowRect(w, &r);
    // Maximising fills the work area, not the bounds, so the top edge is 30 rather than 0. The
    // former rectangle is remembered for the restore.
    EXPECT_EQ(r, right.work);
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{1200, 100, 1400, 200}));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_EQ(screen->Screenshot().At(1250, 150), 0xFF000000u); // not on the screen
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));

    Log().clear();
    screen->SetWorkArea(1, {1000, 0, 2000, 560});
    EXPECT_EQ(Count(w, WM_SETTINGCHANGE), 1);
    RECT work;
    // This query reports the primary monitor's work area, so the change just made to monitor 1
    // must not show in it.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work, left.work);
}

TEST_F(Input, ClipboardCursorsAndFindingWindows)
{
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_TRUE(SetClipboardText(u"caf\u00E9"));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(EnumClipboardFormats(0), CF_UNICODETEXT);
    std::u16string text;
    EXPECT_TRUE(GetClipboardText(text));
    EXPECT_EQ(text, u"caf\u00E9");

    HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
    ASSERT_NE(hand, nullptr);
    // A second load gives the same shared handle, so handles can be compared to tell which cursor
    // is set.
    EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), hand);
    EXPECT_EQ(LoadCursor(nullptr, 12345), nullptr);
    HWND w = Popup(0, 0, 50, 50);
    // Sets the cursor on the window's class, not on w alone. The mouse move then selects it, and
    // the display is told its shape as well.
    SetClassLongPtrW(w, GCLP_HCURSOR, uintptr_t(hand));
    screen->MouseMove(10, 10);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_EQ(screen->CursorShape(), int(IDC_HAND));

    SetWindowTextW(w, u"Vexa Tessaly Feedback");
    EXPECT_EQ(FindWindowW(u"trecorder", u"Vexa Tessaly Feedback"), w); // class names ignore case
    EXPECT_EQ(FindWindowW(nullptr, u"Vexa Tessaly Feedback"), w);
    EXPECT_EQ(FindWindowW(u"TRecorder", u"vexa tessaly feedback"), nullptr); // captions do not
    // a window of another process: found through the display, restored and raised there
    const uint64_t id = screen->AddForeignWindow(u"TFormFeedback", u"Vexa Tessaly Feedback");
    HWND other = FindWindowW(u"TFormFeedback", u"Vexa Tessaly Feedback");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(IsWindow(other));
    ShowWindow(other, SW_RESTORE);
    EXPECT_TRUE(SetForegroundWindow(other));
    EXPECT_EQ(screen->ForeignLastShowCommand(id), SW_RESTORE);
    EXPECT_EQ(screen->ForeignRaiseCount(id), 1);
    EXPECT_EQ(SendMessageW(other, WM_USER, 0, 0), 0);
    RECT r{};
    screen->SetForeignWindowRect(id, {100, 50, 743, 479});
    ASSERT_TRUE(GetWindowRect(other, &r));
    EXPECT_EQ(r, (RECT{100, 50, 743, 479}));
}

} // namespace

TEST_F(Input, APressOnADisabledWindowIsAnErrorHit)
{
    HWND owner = Popup(0, 0, 200, 200);
    HWND child = Child(owner, 10, 10, 50, 50);
    HWND dialog = Popup(300, 0, 100, 100, 0, owner);
    Pump();
    EnableWindow(owner, FALSE);
    Log().clear();
    // The child at 10,10 is itself enabled; its disabled owner alone makes the press fail. Neither
    // gets a button message, and the owner gets WM_SETCURSOR with HTERROR instead.
    screen->Click(20, 20); // over the child of the disabled owner
    Pump();
    EXPECT_EQ(Count(child, WM_LBUTTONDOWN) + Count(owner, WM_LBUTTONDOWN), 0);
    std::vector<Rec> cursors;
    for (const Rec& r : Log())
        if (r.msg == WM_SETCURSOR && int16_t(LOWORD(uintptr_t(r.l))) == HTERROR) cursors.push_back(r);
    ASSERT_EQ(cursors.size(), 1u); // the press only, not the release
    EXPECT_EQ(cursors[0].hwnd, owner);
    EXPECT_EQ(HIWORD(uintptr_t(cursors[0].l)), WM_LBUTTONDOWN);
    EXPECT_EQ(HWND(cursors[0].w), owner);
    (void)dialog;
}

TEST_F(Input, TheLastActivePopupOfAnOwner)
{
    HWND owner = Popup(0, 0, 200, 200);
    EXPECT_EQ(GetLastActivePopup(owner), owner); // none yet
    HWND a = Popup(300, 0, 50, 50, 0, owner);
    // Ownership is followed through more than one step: b belongs to a, which belongs to owner, so
    // activating b counts for owner.
    HWND b = Popup(400, 0, 50, 50, 0, a); // owned through a
    Pump();
    SetActiveWindow(b);
    EXPECT_EQ(GetLastActivePopup(owner), b);
    SetActiveWindow(owner);
    EXPECT_EQ(GetLastActivePopup(owner), b); // activating the owner itself keeps it
    SetActiveWindow(a);
    EXPECT_EQ(GetLastActivePopup(owner), a);
    EnableWindow(a, FALSE);
    // b is still enabled here, but the last one activated was a, so the answer falls back to the
    // owner and not to another popup.
    EXPECT_EQ(GetLastActivePopup(owner), owner); // disabled: not a candidate
    EnableWindow(a, TRUE);
    DestroyWindow(a); // takes b with it
    EXPECT_EQ(GetLastActivePopup(owner), owner);
    EXPECT_EQ(GetLastActivePopup(nullptr), nullptr);
}

namespace {
// Has no state of its own; it groups the tests about windows that follow their owner or the
// display.
class OwnedPopups : public WindowTest {};

TEST_F(OwnedPopups, FollowTheOwnersMinimiseAndRestoreUnlessTheyRefuse)
{
    HWND owner = Popup(0, 0, 100, 100);
    HWND shown = Popup(10, 10, 20, 20, WS_EX_NOACTIVATE, owner);
    HWND hidden = Popup(40, 10, 20, 20, WS_EX_NOACTIVATE, owner, WS_POPUP);
    HWND refusing = Popup(70, 10, 20, 20, WS_EX_NOACTIVATE, owner);
    // The show and hide of an owned window happens in DefWindowProcW's handling of this message.
    // Returning 0 for SW_PARENTOPENING skips it, while the hide on minimising is passed on, so
    // refusing vanishes with the owner but does not return.
    Handlers()[WM_SHOWWINDOW] = [refusing](HWND h, WPARAM w, LPARAM l) -> LRESULT {
        if (h == refusing && l == SW_PARENTOPENING) return 0; // stays hidden
        return DefWindowProcW(h, WM_SHOWWINDOW, w, l);
    };
    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(refusing));
    EXPECT_FALSE(IsWindowVisible(hidden));
    ShowWindow(owner, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_FALSE(IsWindowVisible(refusing));
    EXPECT_FALSE(IsWindowVisible(hidden)); // never shown, so not shown again
}

TEST_F(OwnedPopups, TheDisplaysMinimiseAndRestoreArriveAsSystemCommandsAndCompositionIsTheDisplays)
{
    HWND w = Popup(0, 0, 100, 100);
    Log().clear();
    // The request is turned into a WM_SYSCOMMAND for the window, so its procedure can react as it
    // would to a user command. The Pump is needed before the state changes.
    InputWindowStateRequest(w, true);
    Pump();
    EXPECT_EQ(Count(w, WM_SYSCOMMAND), 1);
    EXPECT_TRUE(IsIconic(w));
    InputWindowStateRequest(w, true); // already minimised: nothing
    Pump();
    // The log still holds the first command, so a total of 1 means the repeated request added
    // none.
    EXPECT_EQ(Count(w, WM_SYSCOMMAND), 1);
    InputWindowStateRequest(w, false);
    Pump();
    EXPECT_FALSE(IsIconic(w));
    BOOL on = FALSE;
    screen->SetCompositionEnabled(false);
    EXPECT_EQ(DwmIsCompositionEnabled(&on), 0);
    EXPECT_FALSE(on);
    screen->SetCompositionEnabled(true);
    DwmIsCompositionEnabled(&on);
    EXPECT_TRUE(on);
    // A null result pointer is reported as a failure code; 0 means success.
    EXPECT_NE(DwmIsCompositionEnabled(nullptr), 0);
}
} // namespace
