/*
 * Starts programs with posix_spawn and collects their exit status. StartProcess turns the options
 * into spawn attributes and file actions that take effect in the child; its process id can then go
 * to ReapInBackground, once, unless the caller waits itself.
 */
#include "platform/win/process/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace win {

pid_t StartProcess(const std::vector<std::string>& argv, const TStartOptions& options)
{
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    // The spawn calls want writable char pointers, so raw points into this copy, which must stay
    // unchanged until the spawn is done.
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    raw.reserve(args.size() + 1);
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.nullInput) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.standardOutput >= 0) posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
    // File actions run in the order added, so closing from 3 upwards must follow the dup2 that
    // still needs its source descriptor.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    const int rc = options.searchPath ? posix_spawnp(&pid, raw[0], &actions, &attr, raw.data(), environ)
                                      : posix_spawn(&pid, raw[0], &actions, &attr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // The spawn functions return the error number instead of setting errno.
        errno = rc;
        return -1;
    }
    return pid;
}

void ReapInBackground(pid_t pid)
{
    // For waitpid, 0 and negative ids mean groups of children, so it could take another child's
    // status.
    if (pid <= 0) return;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace win
