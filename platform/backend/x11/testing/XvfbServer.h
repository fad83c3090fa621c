#pragma once
// An X server for end-to-end tests: an Xvfb that the test starts on a display number the server
// picks itself (-displayfd, so parallel tests never collide), and that is stopped by its own
// process id, never by name. Tests skip cleanly when Xvfb is not installed (Installed()).

#include <string>
#include <sys/types.h>

namespace backend::testing {

// The full path of a program found on PATH (or /usr/bin, /bin); empty when there is none.
std::string FindProgram(const char* name);

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { Stop(); }

    static bool Installed() { return !FindProgram("Xvfb").empty(); }
    // Starts the server with one screen of `screen` ("640x480x24") and waits up to ten seconds
    // for it to name its display; false when it could not start.
    bool Start(const char* screen);
    // Ends the server (SIGTERM to its pid, then waits for it); nothing when it is not running.
    void Stop();
    // ":<n>" once started.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace backend::testing
