#pragma once
// Starting other programs, as the platform's ShellExecute and CreateProcess do for the system:
// always from an argument vector (never a command line that a shell would read), with only the
// standard descriptors handed on, so the child sees nothing this process holds open (logs, the
// registry's database, sockets).

#include <string>
#include <sys/types.h>
#include <vector>

namespace win {

struct TStartOptions {
    bool searchPath = false; // look argv[0] up on PATH when it holds no "/"
    bool newSession = false; // a session of its own: it outlives us and has no terminal
    int standardOutput = -1; // a descriptor that becomes the child's standard output
    bool nullInput = false;  // standard input from /dev/null
};

// Starts argv[0] with argv[1...] as its arguments. Signals start with their default handling and
// an empty mask. Gives the process id, or -1 with errno set.
pid_t StartProcess(const std::vector<std::string>& argv, const TStartOptions& options = {});

// Collects the exit status of a started child on a thread of its own, so that the caller need not
// wait and no zombie stays behind.
void ReapInBackground(pid_t pid);

} // namespace win
