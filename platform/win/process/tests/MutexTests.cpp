/*
 * Checks the named mutexes and TerminateProcess with real processes, since locks, crashes and exit
 * codes show only across them. The fixture points XDG_RUNTIME_DIR at a new folder, which the lock
 * files then use. Forked children try a name and report the outcome as their exit code, which the
 * parent compares.
 */
#include "platform/win/process/Mutex.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A fresh runtime folder per test, so that names never meet those of a running program.
class NamedMutex : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp puts the final name in place of the X's.
        char pattern[] = "/tmp/tsl-mutex-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        const char* old = getenv("XDG_RUNTIME_DIR");
        // Copied before setenv, which may invalidate the pointer that getenv gave.
        m_old = old ? old : "";
        m_hadOld = old != nullptr;
        setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadOld) setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    // Runs body in a child process and gives its exit code (-signal when a signal ended it).
    template <class Body> static int InChild(Body body)
    {
        const pid_t pid = fork();
        // _exit keeps the child from returning into the test runner or flushing output buffers
        // inherited from the parent.
        if (pid == 0) _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    std::string m_folder, m_old;
    bool m_hadOld = false;
};

int CreateAndReport(const char16_t* name)
{
    win::HANDLE h = win::CreateMutexW(nullptr, win::TRUE, name);
    // A code of its own, so that a failure to create is not taken for a free (0) or held (1) name.
    if (!h) return 99;
    return rtl::GetLastError() == int(win::ERROR_ALREADY_EXISTS) ? 1 : 0;
}

} // namespace

TEST_F(NamedMutex, FirstCreatorHoldsTheNameUntilItsHandleCloses)
{
    win::HANDLE first = win::CreateMutexW(nullptr, win::TRUE, u"TSL_Test");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rtl::GetLastError(), 0);

    // flock ties the lock to one opening of the file, so a second opening conflicts even within
    // the same process.
    win::HANDLE again = win::CreateMutexW(nullptr, win::TRUE, u"TSL_Test");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rtl::GetLastError(), int(win::ERROR_ALREADY_EXISTS));
    EXPECT_EQ(InChild([] { return CreateAndReport(u"TSL_Test"); }), 1);
    EXPECT_EQ(InChild([] { return CreateAndReport(u"TSL_Other"); }), 0);

    // Closing the second handle leaves the first one's lock in place; the name becomes free with
    // the next line.
    EXPECT_TRUE(win::CloseHandle(again));
    EXPECT_TRUE(win::CloseHandle(first));
    EXPECT_EQ(InChild([] { return CreateAndReport(u"TSL_Test"); }), 0);
}

TEST_F(NamedMutex, AProcessThatDiesReleasesItsNames)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // The handle is dropped, but its descriptor stays open and keeps the lock until the
        // process ends.
        win::CreateMutexW(nullptr, win::TRUE, u"TSL_Crash");
        char c = 1;
        (void)!write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    // Waits for the holder's byte, which is written after its CreateMutexW call, so the check
    // below cannot run too early.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(InChild([] { return CreateAndReport(u"TSL_Crash"); }), 1);
    kill(holder, SIGKILL);
    // Once the holder has been reaped its descriptors are closed, so the next check does not race
    // with its death.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(InChild([] { return CreateAndReport(u"TSL_Crash"); }), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(NamedMutex, NamesStayInsideTheLockFolder)
{
    // Separators cannot lead the lock file elsewhere; an empty name is refused.
    win::HANDLE h = win::CreateMutexW(nullptr, win::TRUE, u"../Global\\x/y");
    ASSERT_NE(h, nullptr);
    // Both slashes and the backslash became "_". The leading dots remain, but are harmless as part
    // of a single file name.
    EXPECT_EQ(access((m_folder + "/mutex-.._Global_x_y.lock").c_str(), F_OK), 0);
    win::CloseHandle(h);
    EXPECT_EQ(win::CreateMutexW(nullptr, win::TRUE, u""), nullptr);
    EXPECT_EQ(win::CreateMutexW(nullptr, win::TRUE, nullptr), nullptr);
}

TEST(TerminateProcess, EndsAtOnceWithTheCodeAndNoFinalization)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        // Standard output now leads to the pipe, so both the buffered text and the atexit
        // routine's text would reach the parent.
        dup2(out[1], 1);
        std::atexit([] { (void)!write(1, "atexit", 6); });
        printf("buffered"); // left in the stream's buffer
        win::TerminateProcess(win::GetCurrentProcess(), 7);
        // Reached only if TerminateProcess returned; code 1 would then fail the check for 7.
        _exit(1);
    }
    // The parent must close its own writing end, or the read below would never see the end of the
    // pipe.
    close(out[1]);
    char buf[32];
    const ssize_t n = read(out[0], buf, sizeof buf);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Zero bytes means end of file: neither "buffered" nor "atexit" was written.
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_FALSE(win::TerminateProcess(nullptr, 0));
}
