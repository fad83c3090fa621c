// Starting and stopping the test X server.

#include "platform/backend/x11/testing/XvfbServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds the Xvfb program, runs it as a child process and learns its display number through a pipe.
// Start returns true once a number has been read, and from then on m_pid and m_display describe
// the running server until Stop clears both. A positive m_pid marks a child that still has to be
// ended and waited for.
extern char** environ;

namespace backend::testing {

std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = std::string(path ? path : "") + ":/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = dir + "/" + name;
        // Empty entries are skipped, such as the one that an unset PATH leaves before the first
        // colon.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

bool XvfbServer::Start(const char* screen)
{
    // A second call keeps the running server, whatever screen it asks for.
    if (m_pid > 0) return true;
    const std::string exe = FindProgram("Xvfb");
    if (exe.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The server writes its display number to the pipe's write end once it accepts clients.
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {exe.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                          "-br", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a server that exits early makes read return
    // 0, which ends the wait before the deadline.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_pid = -1;
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms at a time, so that the deadline is checked even while the server
        // stays silent.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        // The number ends at the newline: '9', '9', '\n' becomes ":99".
        if (n <= 0 || c == '\n') break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        Stop(); // it never named a display: do not leave it running
        return false;
    }
    m_display = ":" + number;
    return true;
}

void XvfbServer::Stop()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Collects the exit status so that no zombie is left, and blocks until the server is gone.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_display.clear();
}

} // namespace backend::testing
