#include "platform/win/process/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a child whose standard output is a pipe, and gives what it wrote and its exit code.
std::pair<std::string, int> runAndRead(const std::vector<std::string>& argv, win::TStartOptions options = {})
{
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    options.standardOutput = fds[1];
    const pid_t pid = win::StartProcess(argv, options);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return {out, pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

TEST(StartProcess, ArgumentsArriveOneByOneWithoutAShell)
{
    auto [out, code] = runAndRead({"/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b", "$(x)", ";rm", "\"q\""});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "a b|$(x)|;rm|\"q\"|");
}

TEST(StartProcess, OnlyTheStandardDescriptorsReachTheChild)
{
    const int opened = open("/dev/null", O_RDONLY);
    const int held = fcntl(opened, F_DUPFD, 50); // inheritable, well above the standard three
    close(opened);
    ASSERT_GE(held, 50);
    auto [out, code] = runAndRead({"/bin/sh", "-c", "ls /proc/self/fd"});
    close(held);
    EXPECT_EQ(code, 0);
    // 0, 1, 2 and the descriptor ls itself opens to read the folder; nothing of ours.
    EXPECT_EQ(out.find(std::to_string(held)), std::string::npos) << out;
}

TEST(StartProcess, PathSearchAndMissingPrograms)
{
    win::TStartOptions search;
    search.searchPath = true;
    EXPECT_EQ(runAndRead({"echo", "hi"}, search).first, "hi\n");
    EXPECT_EQ(win::StartProcess({"/nonexistent/program"}), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(win::StartProcess({}), -1);
    EXPECT_EQ(errno, EINVAL);
}
