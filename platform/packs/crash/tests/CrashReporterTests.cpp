/*
 * Starts a separate victim program for each crash scenario, because the reporter ends the process
 * whose crash it handles, and judges the result from outside. The test passes a mode and a handler
 * kind to runVictim, which waits for the process to end and brings back its exit status, what the
 * handler recorded and the reporter's own report. Each run has its own temporary folder, so runs
 * share no files. The last test calls BuildBugReport directly, since building the text ends no
 * process.
 */
#include "platform/packs/crash/BugReport.h"
#include "platform/packs/crash/CrashReporter.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <unistd.h>

namespace fs = std::filesystem;
extern char** environ;

namespace {

// At most one of exitCode and signal is set by a run. If the victim could not be started, both
// keep their defaults (-1 and 0), which no test accepts as a result.
struct VictimRun {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out;      // what the handler recorded
    std::string ownReport;
};

// Runs the victim with `mode` and the given handler kind ("" = none) in a fresh folder.
VictimRun runVictim(const std::string& mode, const std::string& handler)
{
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
    std::string t = (fs::temp_directory_path() / "crash-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    std::vector<std::string> env = {"VICTIM_OUT=" + (dir / "out.txt").string(),
                                    "VICTIM_OWN_REPORT=" + (dir / "own.txt").string(), "TMPDIR=" + dir.string()};
    if (!handler.empty()) env.push_back("VICTIM_HANDLER=" + handler);
    // These pointers refer to the strings inside env, so env must not grow or change from here
    // until the spawn. The closing null marks the end of the list.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = CRASH_VICTIM, m = mode;
    std::string devnull = "/dev/null";
    char* argv[] = {program.data(), m.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The reporter also writes its report to stderr; sending that to a file keeps it out of the
    // test output.
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    pid_t pid;
    VictimRun r;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        // A victim that hangs is ended after 20 s (and then counts as killed).
        int status = 0;
        // waitpid answers 0 while the victim still runs, so this polls every 10 ms. The 20 s limit
        // is shorter than the reporter's 30 s limit for the whole handling, so a victim saved only
        // by that later alarm shows up here as SIGKILL.
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
            if (waited >= 20000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            ::usleep(10000);
        }
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = tsltest::ReadFileBytes(dir / "out.txt");
    r.ownReport = tsltest::ReadFileBytes(dir / "own.txt");
    fs::remove_all(dir);
    return r;
}

// Value of the first "key=value" line. The "=" is part of the match, so "pleasewait" does not pick
// up "pleasewait_after=0". A missing key gives an empty string, just as an empty value does.
std::string field(const std::string& out, const std::string& key)
{
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

} // namespace

TEST(CrashReporter, SignalInMainWithoutHandlerRunsOwnHandling)
{
    VictimRun r = runVictim("segv-main", "");
    // Own handling raises the signal again with its default action, so the parent sees a death by
    // signal and not an exit code.
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_NE(r.ownReport.find("exception class    : SIGSEGV\r\n"), std::string::npos) << r.ownReport;
    EXPECT_NE(r.ownReport.find("Write of address 0000000000000010"), std::string::npos) << r.ownReport;
    EXPECT_NE(r.ownReport.find("(main thread)"), std::string::npos);
    EXPECT_NE(r.ownReport.find("crashInMain"), std::string::npos) << r.ownReport;
    EXPECT_NE(r.ownReport.find("hardware:\r\nprocessor"), std::string::npos);
    EXPECT_NE(r.ownReport.find("testsection:\r\nhello section\r\nsecond line"), std::string::npos);
}

// An overflowed stack has no room for the signal handler's frame. Without an alternate stack the
// kernel would end the process before onSignal ran, and the exit code would stay -1.
TEST(CrashReporter, StackOverflowIsReportedFromTheAlternateStack)
{
    for (const char* mode : {"overflow", "overflow-tthread"}) {
        SCOPED_TRACE(mode);
        VictimRun r = runVictim(mode, "take");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(field(r.out, "class"), "SIGSEGV");
        EXPECT_NE(r.out.find("overflowStack"), std::string::npos);
    }
}

TEST(CrashReporter, SignalInWorkerThreadReachesTheHandler)
{
    VictimRun r = runVictim("segv-thread", "take");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(field(r.out, "class"), "SIGSEGV");
    EXPECT_EQ(field(r.out, "signal"), std::to_string(SIGSEGV));
    // On Linux the main thread's id equals the process id, so a difference shows that the crash
    // was reported for another thread.
    EXPECT_NE(field(r.out, "thread"), field(r.out, "pid"));
    EXPECT_NE(field(r.out, "address"), "0");
    EXPECT_EQ(field(r.out, "pleasewait"), "1");
    EXPECT_EQ(field(r.out, "pleasewait_after"), "0");
    EXPECT_EQ(field(r.out, "screenshot"), "0"); // no display backend: nothing written
    EXPECT_NE(r.out.find("crashInMain"), std::string::npos);
    // reportCrash exits before own handling once a handler takes the crash, so no own report may
    // appear.
    EXPECT_TRUE(r.ownReport.empty());
}

TEST(CrashReporter, EscapedExceptionsGiveClassMessageAndThrowSite)
{
    struct Case {
        const char* mode;
        const char* cls;
        const char* message;
        const char* frame;
    } cases[] = {
        {"throw-thread", "std::runtime_error", "boom in thread", "throwInThread"},
        {"throw-main", "std::runtime_error", "boom in main", "main"},
        {"family", "EConvertError", "/testbugreport", "throwFamily"},
        {"handle", "EConvertError", "/testbugreport", "main"},
    };
    for (const Case& c : cases) {
        VictimRun r = runVictim(c.mode, "take");
        EXPECT_EQ(r.exitCode, 0) << c.mode;
        EXPECT_EQ(field(r.out, "class"), c.cls) << c.mode;
        EXPECT_EQ(field(r.out, "message"), c.message) << c.mode;
        EXPECT_EQ(field(r.out, "signal"), "0") << c.mode;
        // The frame is searched for only from the trace heading on: the message "boom in main"
        // already contains "main" and would match by itself.
        size_t trace = r.out.find("stack trace of thread");
        ASSERT_NE(trace, std::string::npos) << c.mode;
        EXPECT_NE(r.out.find(c.frame, trace), std::string::npos) << c.mode << "\n" << r.out;
    }
}

TEST(CrashReporter, ThreadHooksHandOverWhatEscapesTheProgramsThreads)
{
    VictimRun on = runVictim("tthread", "take");
    EXPECT_EQ(on.exitCode, 0);
    EXPECT_EQ(field(on.out, "class"), "std::runtime_error");
    EXPECT_EQ(field(on.out, "message"), "boom in thread");
    VictimRun off = runVictim("tthread-nohooks", "take");
    // The reporter ends a process with 0, 1, 127 or 128 plus the signal number, so 4 shows that it
    // did not step in.
    EXPECT_EQ(off.exitCode, 4);
    EXPECT_TRUE(off.out.empty());
}

// The handler still records the crash, but leaves handled false, so reportCrash goes on to own
// handling: exit code 1 for an exception, the signal itself for an abort.
TEST(CrashReporter, DecliningHandlerLeavesTheCrashToOwnHandling)
{
    VictimRun r = runVictim("throw-thread", "decline");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(field(r.out, "class"), "std::runtime_error");
    EXPECT_NE(r.ownReport.find("exception message  : boom in thread\r\n"), std::string::npos) << r.ownReport;

    VictimRun a = runVictim("abort", "");
    EXPECT_EQ(a.signal, SIGABRT);
    EXPECT_NE(a.ownReport.find("SIGABRT"), std::string::npos);
}

TEST(CrashReporter, CrashInsideTheAllocatorIsReportedWithoutTheHeap)
{
    auto started = std::chrono::steady_clock::now();
    VictimRun r = runVictim("segv-in-allocator", "take");
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    if (r.exitCode == 3) GTEST_SKIP() << "this allocator prints its statistics without its lock";
    // The victim has a handler that would take the crash and give exit code 0. Ending by the
    // signal shows that the handler was skipped, as the last resort does.
    EXPECT_EQ(r.signal, SIGSEGV);
    // The allocation probe gives up after 2 s. Staying below 10 s shows that this alarm ended the
    // wait, not the 30 s one.
    EXPECT_LT(seconds, 10);
    EXPECT_NE(r.ownReport.find("exception class    : SIGSEGV\r\n"), std::string::npos) << r.ownReport;
    EXPECT_NE(r.ownReport.find("stack trace of thread"), std::string::npos) << r.ownReport;
    EXPECT_NE(r.ownReport.find("crashInMain"), std::string::npos) << r.ownReport;
}

TEST(BugReport, SectionsFollowTheHardwareSectionAndTheReportHasNoTrailingBreak)
{
    packs::TCrashFacts facts;
    facts.exceptClass = u"Exception";
    facts.message = u"line one\nline two";
    facts.threadId = 1;
    // Lambdas without captures convert to the plain function pointer that a section needs.
    auto section = []() -> rtl::String { return u"a\r\nb\r\n"; };
    auto failing = []() -> rtl::String { throw std::runtime_error("no /proc"); };
    rtl::String report = packs::BuildBugReport(facts, {{u"modules", section}, {u"failing", failing}, {u"empty", nullptr}});
    std::string text = rtl::StringToUtf8(report);
    // The line break in the message becomes a space, which keeps the message on its one line.
    EXPECT_NE(text.find("exception message  : line one line two\r\n"), std::string::npos);
    size_t hardware = text.find("\r\nhardware:\r\n");
    size_t modules = text.find("\r\n\r\nmodules:\r\na\r\nb\r\n");
    ASSERT_NE(hardware, std::string::npos);
    ASSERT_NE(modules, std::string::npos);
    EXPECT_LT(hardware, modules);
    // A section that throws leaves its error text in its place and the sections after it still
    // follow; a null function leaves just the heading.
    EXPECT_NE(text.find("\r\n\r\nfailing:\r\n(this section could not be built: no /proc)\r\n\r\nempty:"), std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("empty:"));
}
