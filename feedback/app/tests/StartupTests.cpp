#include "feedback/app/Startup.h"

#include "platform/rtl/Exceptions.h"
#include "platform/win/process/Mutex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Args = std::vector<rtl::String>;

// Runs body in a child process; gives its exit code, or -1 when it did not exit.
template <class Body> int InChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(42);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(CommandLine, TheTestCrashSwitchCountsOnlyAsFirstArgumentInAnyCase)
{
    struct Case {
        Args args;
        bool raises;
    } cases[] = {
        {{u"/testbugreport"}, true},
        {{u"/TestBugReport", u"x"}, true},
        {{u"/TESTBUGREPORT"}, true},
        {{u"/mossling", u"/testbugreport"}, false},
        {{u"testbugreport"}, false},
        {{u"/testbugreport2"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        if (c.raises) {
            try {
                feedback::CheckTestBugReport(c.args);
                ADD_FAILURE() << "no exception for " << rtl::StringToUtf8(c.args[0]);
            } catch (const rtl::Exception& e) {
                EXPECT_EQ(e.Message(), u"/testbugreport");
            }
        } else {
            EXPECT_NO_THROW(feedback::CheckTestBugReport(c.args));
        }
    }
    char prog[] = "feedback", a1[] = "/Scale", a2[] = "Ünï";
    char* argv[] = {prog, a1, a2, nullptr};
    EXPECT_EQ(feedback::CommandLineArguments(3, argv), (Args{u"/Scale", u"Ünï"}));
    EXPECT_TRUE(feedback::IsFirstArgument({u"/SCALE"}, u"/Scale"));
}

TEST(SingleInstance, ASecondStartEndsAtOnceWithCodeZero)
{
    char pattern[] = "/tmp/tsl-instance-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    setenv("XDG_RUNTIME_DIR", pattern, 1);

    // The first start takes the name and goes on; a second start (another process) ends with 0
    // and raises nothing when no feedback window exists.
    EXPECT_EQ(InChild([] { feedback::CheckSingleInstance(); }), 42);
    win::HANDLE first = win::CreateMutexW(nullptr, win::TRUE, feedback::kInstanceMutexName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(InChild([] { feedback::CheckSingleInstance(); }), 0);
    EXPECT_FALSE(feedback::RaiseRunningFeedbackWindow());
    win::CloseHandle(first);
    EXPECT_EQ(InChild([] { feedback::CheckSingleInstance(); }), 42);

    unsetenv("XDG_RUNTIME_DIR");
    std::system((std::string("rm -rf ") + pattern).c_str());
}

// Page faults of this process so far.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(HeapForStart, AFreedWindowBufferIsTakenAgainWithoutNewPages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings its own heap";
#endif
    // the feedback window scaled to 2 x (1286 x 858 pixels): 1078 pages when faulted in
    constexpr size_t kWindow = 1286 * 858 * 4;
    const auto buffer = [](int fill) {
        auto* pixels = static_cast<unsigned char*>(std::malloc(kWindow));
        std::memset(pixels, fill, kWindow);
        asm volatile("" : : "r"(pixels) : "memory"); // the buffer is used: not optimised away
        std::free(pixels);
    };
    // in a child: the heap's settings are the process's
    EXPECT_EQ(InChild([&] {
                  feedback::PrepareHeapForStart();
                  buffer(1);
                  const long before = MinorFaults();
                  for (int i = 2; i < 5; ++i) buffer(i);
                  _exit(MinorFaults() - before < 50 ? 0 : 1);
              }),
              0);
}

TEST(DisplayCheck, HeadlessOnlyWhenAskedFor)
{
    EXPECT_TRUE(feedback::DisplayAvailable("x11"));
    setenv("TSL_DISPLAY_BACKEND", "headless", 1);
    EXPECT_TRUE(feedback::DisplayAvailable("headless"));
    setenv("TSL_DISPLAY_BACKEND", "x11", 1);
    EXPECT_FALSE(feedback::DisplayAvailable("headless"));
    unsetenv("TSL_DISPLAY_BACKEND");
    EXPECT_FALSE(feedback::DisplayAvailable("headless"));
}
