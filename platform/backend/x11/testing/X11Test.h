#pragma once
// The fixture of end-to-end tests on a real X server: an Xvfb the test starts and stops by its
// pid, a connection of the test's own to it (the "view", to drive XTest input and read back the
// screen) and, as a rule, the X11 backend installed as the process's display. Tests skip cleanly
// when Xvfb is not installed.
//
//   class MyX11 : public backend::testing::X11Test {
//       void SetUp() override { X11Test::SetUp(); if (!Ready()) return; vcl::InitForms(); }
//       void TearDown() override { if (Ready()) vcl::DoneForms(); X11Test::TearDown(); }
//       void ProcessMessages() override { vcl::Application->ProcessMessages(); }
//   };
//
// No Xlib header here: its macros (None, Bool, Status) would break headers included after it.

#include "platform/backend/x11/testing/RootPixels.h"
#include "platform/backend/x11/testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace backend::testing {

// The server's pointer and keyboard driven through XTest; each call waits until the server has
// taken it (XSync), never for what the program makes of it.
class XTestInput {
public:
    explicit XTestInput(::Display* view) : m_view(view) {}
    void Move(int x, int y);
    void Button(unsigned button, bool down);
    // Moves there, then presses and releases the left button.
    void Click(int x, int y);
    void Key(unsigned keycode, bool shift = false);
    unsigned KeycodeOf(unsigned long keysym) const;
    // The key of a keysym, with Shift when the keysym is on the key's shifted level.
    void Keysym(unsigned long keysym);
    // Text key by key: letters, digits, ' ', '@', '.', '\''.
    void Type(const char* text);

private:
    ::Display* m_view;
};

class X11Test : public ::testing::Test {
public:
    enum Options : unsigned {
        kInstallBackend = 1,    // SetUp makes the X11 backend the process's display
        kSetDisplayVariable = 2, // and sets $DISPLAY to the server
        kStartInTest = 4,        // SetUp starts nothing: the test calls StartDisplay()
    };

protected:
    explicit X11Test(const char* screen = "640x480x24", unsigned options = kInstallBackend)
        : m_screen(screen), m_options(options) {}
    void SetUp() override;
    // Closes the view, removes the backend it installed and stops the server.
    void TearDown() override;

    // Starts the server with one screen of the fixture's size and opens the view; false when
    // either failed.
    bool StartDisplay();
    // Makes the X11 backend on the test's server the process's display (a fatal failure when it
    // cannot connect).
    void InstallBackend();
    // The server and the view are there (not skipped, no fatal failure).
    bool Ready() const { return m_view != nullptr && !IsSkipped() && !HasFatalFailure(); }

    // One round of the process's messages; the window layer's queue unless a test says otherwise.
    virtual void ProcessMessages();
    // Processes messages every 5 ms for `ms` milliseconds, or until done() holds, then once more.
    void Pump(int ms, const std::function<bool()>& done = {});
    void PumpUntil(int ms, const std::function<bool()>& done) { Pump(ms, done); }

    XTestInput Input() const { return XTestInput(m_view); }
    uint32_t Pixel(int x, int y) const { return RootPixel(m_view, x, y); }
    std::vector<uint32_t> Grab(int x, int y, int w, int h) const { return GrabRoot(m_view, x, y, w, h); }
    // Saves that part of the screen as a PNG test artefact; its path, empty when it failed.
    std::string SaveScreenshot(const std::string& name, int x, int y, int w, int h) const
    {
        return SaveRoot(m_view, name, x, y, w, h);
    }

    XvfbServer m_xvfb;
    ::Display* m_view = nullptr;

private:
    const char* m_screen;
    unsigned m_options;
    bool m_backendInstalled = false;
};

} // namespace backend::testing
