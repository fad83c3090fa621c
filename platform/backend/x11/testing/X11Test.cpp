// The end-to-end tests' X server, view and XTest input.

#include "platform/backend/x11/testing/X11Test.h"

#include "platform/backend/x11/X11Backend.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <cctype>
#include <cstdlib>
#include <unistd.h>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace backend::testing {

// Runs a test against its own X server: starts it, connects the view, installs the backend on a
// separate connection, injects input through XTest and pumps the program's messages. Input sent
// through the view reaches the program by way of the server, so a test sends it first and then
// pumps until the effect shows. TearDown undoes what was set up, even after a start that got only
// part of the way.
void XTestInput::Move(int x, int y)
{
    XTestFakeMotionEvent(m_view, -1, x, y, CurrentTime);
    XSync(m_view, False);
}

void XTestInput::Button(unsigned button, bool down)
{
    XTestFakeButtonEvent(m_view, button, down ? True : False, CurrentTime);
    XSync(m_view, False);
}

void XTestInput::Click(int x, int y)
{
    XTestFakeMotionEvent(m_view, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_view, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_view, 1, False, CurrentTime);
    XSync(m_view, False);
}

void XTestInput::Key(unsigned keycode, bool shift)
{
    const KeyCode shiftCode = XKeysymToKeycode(m_view, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(m_view, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(m_view, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_view, keycode, False, CurrentTime);
    // Shift is released after the key, so that both key events fall under it and later keys do
    // not.
    if (shift) XTestFakeKeyEvent(m_view, shiftCode, False, CurrentTime);
    XSync(m_view, False);
}

unsigned XTestInput::KeycodeOf(unsigned long keysym) const
{
    return XKeysymToKeycode(m_view, KeySym(keysym));
}

void XTestInput::Keysym(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(m_view, KeySym(keysym));
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(m_view, code, 1, &perCode);
    // The first entry is the key's unshifted symbol. Where '@' shares a key with '2', that entry
    // is XK_2, so Shift is added.
    const bool shift = syms && perCode > 0 && syms[0] != KeySym(keysym);
    if (syms) XFree(syms);
    Key(code, shift);
}

void XTestInput::Type(const char* text)
{
    for (const char* p = text; *p; ++p) {
        KeySym sym = NoSymbol;
        switch (*p) {
        case '@': sym = XK_at; break;
        case '.': sym = XK_period; break;
        case ' ': sym = XK_space; break;
        case '\'': sym = XK_apostrophe; break;
        default: {
            // For letters and digits the keysym's name is the character itself; punctuation has
            // names such as "period", hence the cases above.
            const char s[2] = {*p, 0};
            sym = XStringToKeysym(s);
        }
        }
        Keysym(sym);
    }
}

void X11Test::SetUp()
{
    // The skip leaves just this function, so a derived SetUp has to ask Ready() before it goes on.
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (m_options & kStartInTest) return;
    ASSERT_TRUE(StartDisplay()) << "Xvfb did not start";
    if (m_options & kInstallBackend) InstallBackend();
}

bool X11Test::StartDisplay()
{
    if (!m_xvfb.Start(m_screen)) return false;
    if (m_options & kSetDisplayVariable) setenv("DISPLAY", m_xvfb.Display().c_str(), 1);
    m_view = XOpenDisplay(m_xvfb.Display().c_str());
    return m_view != nullptr;
}

void X11Test::InstallBackend()
{
    auto x11 = CreateX11Backend(m_xvfb.Display().c_str());
    ASSERT_TRUE(x11) << "cannot open " << m_xvfb.Display();
    win::SetDisplayBackend(std::move(x11));
    m_backendInstalled = true;
}

void X11Test::TearDown()
{
    if (m_view) XCloseDisplay(m_view);
    m_view = nullptr;
    // The backend goes before the server stops, since it treats a lost connection as the end of
    // the program.
    if (m_backendInstalled) win::SetDisplayBackend(nullptr);
    m_backendInstalled = false;
    m_xvfb.Stop();
}

void X11Test::ProcessMessages()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        win::TranslateMessage(&m);
        win::DispatchMessageW(&m);
    }
}

void X11Test::Pump(int ms, const std::function<bool()>& done)
{
    // Counts the sleeps, not the time spent in handlers: 20 ms means up to four rounds, and longer
    // in real time when messages are slow to handle.
    for (int waited = 0; waited < ms && !(done && done()); waited += 5) {
        ProcessMessages();
        usleep(5000);
    }
    ProcessMessages();
}

} // namespace backend::testing
