/*
 * Checks the crash hand-off from outside by running a real program that crashes and looking at
 * what it leaves behind. Install builds a throwaway program folder, and its crash() spawns the
 * program there, waits for it to end and then for the record the reporter writes, since the
 * reporter outlives the crash. The tests compare that record, the exit code and the crash log on
 * disk with expected bytes; checkCrash bundles these checks for the plain cases. Tests of single
 * pieces, such as the choice of file name or report mode, call the functions in this process
 * instead.
 */
#include "feedback/crash/TarnwickHandoff.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestFiles.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using feedback::CrashLogEntry;

namespace {

// The temporary stream closes at the end of the statement, so the whole text is in the file before
// a child process looks for it.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const std::string BOM = "\xEF\xBB\xBF";
// The last 79 bytes of an entry: the line of 75 signs with its CR LF, then the empty line. Must
// match the end of CrashLogEntry.
const std::string Closing = std::string(75, '=') + "\r\n\r\n";

// A program folder with a copy of the crashing program (and the reporter when asked), a
// temporary folder and a record folder, all below one temporary tree.
struct Install {
    // `tmp` becomes the child's TMPDIR. `record` is only named here, not created, so that its
    // existence later shows that a reporter ran.
    fs::path root, app, tmp, record;
    explicit Install(bool withReporter)
    {
        // mkdtemp writes the chosen name over the X characters, so it needs a string of its own to
        // change.
        std::string t = (fs::temp_directory_path() / "handoff-XXXXXX").string();
        root = ::mkdtemp(t.data());
        app = root / "app";
        tmp = root / "tmp";
        record = root / "record";
        fs::create_directories(app);
        fs::create_directories(tmp);
        // A copy, not the built file itself: the handler looks for the reporter and writes the log
        // beside the running program, so each test needs its own program folder.
        fs::copy_file(HANDOFF_VICTIM, app / "feedback_crash_victim");
        if (withReporter) fs::copy_file(TARNWICK_EXE, app / "Tarnwick.exe");
    }
    ~Install()
    {
        // A test may have taken the write right from `app`; without it the files inside could not
        // be deleted.
        fs::permissions(app, fs::perms::owner_all);
        fs::remove_all(root);
    }

    // `exitCode` stays -1 when the program could not be started or a signal killed it. `files`
    // holds one line per file handed over: path, tab, then the size or "missing".
    struct Result {
        int exitCode = -1, signal = 0;
        std::vector<std::string> args;
        std::string files;
    };

    // `reporterRuns`: wait for the reporter's record (the reporter outlives the crashed program).
    Result crash(std::vector<std::string> arguments, std::vector<std::string> env = {}, bool reporterRuns = true)
    {
        // The child gets just these variables and the caller's, nothing from the environment of
        // the test run.
        env.push_back("TMPDIR=" + tmp.string());
        env.push_back("TARNWICK_RECORD_DIR=" + record.string());
        // The pointers lead into the strings of `env`, so everything must be added before this
        // point: a growing vector would move the strings. The same holds for `arguments` below.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = (app / "feedback_crash_victim").string();
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Appending keeps the error output of several crashes in one Install together.
        posix_spawn_file_actions_addopen(&actions, 2, (root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        Result r;
        // A "done" left by an earlier crash would end the wait below at once and give the old
        // arguments. That wait tries 500 times at 10 ms, so it gives up after about five seconds.
        fs::remove_all(record);
        pid_t pid;
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // The reporter runs on in a session of its own; wait for its record.
        for (int i = 0; reporterRuns && i < 500 && !fs::exists(record / "done"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string args = tsltest::ReadFileBytes(record / "args");
        // Each argument ends with a zero byte, so spaces and empty arguments survive: "/AntRun",
        // 0, "/App", 0 gives two elements. A tail without its zero is dropped.
        for (size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos; start = end + 1)
            r.args.push_back(args.substr(start, end - start));
        r.files = tsltest::ReadFileBytes(record / "files");
        return r;
    }
};

// The command line for a crash without language or GetInfo path: five elements, or seven with a
// mode. It expects the screenshot directly in `tmp`, so the test with a shared TMPDIR takes the
// paths from the argument instead.
std::vector<std::string> expectedArgs(const Install& in, const fs::path& log, const char* mode = nullptr)
{
    std::vector<std::string> a = {"/AntRun", "/App", "feedback_crash_victim"};
    if (mode) {
        a.push_back("/Exception");
        a.push_back(mode);
    }
    a.push_back("/files");
    a.push_back((in.tmp / "screenshots.png").string() + "|" + log.string());
    return a;
}

// Checks one crash: the reporter got the arguments, the crash log begins with the new entry
// byte for byte and keeps the older entries after it.
void checkCrash(const std::vector<std::string>& arguments, const char* mode, const char* exceptClass,
                const char* message)
{
    Install in(true);
    // Already in CR LF form, so that prepending leaves it byte for byte the same. Its byte-order
    // mark is added separately because the new log drops it there.
    const std::string older = "Main_Version      : 4.0.0.1\r\nold report\r\n" + Closing;
    writeText(in.app / "bugreport_new.txt", BOM + older);
    auto r = in.crash(arguments);
    EXPECT_EQ(r.exitCode, feedback::kCrashExitCode);
    EXPECT_EQ(r.args, expectedArgs(in, in.app / "bugreport_new.txt", mode));

    std::string log = tsltest::ReadFileBytes(in.app / "bugreport_new.txt");
    const std::string head = BOM + "Main_Version      : 4.1.0.5\r\n";
    // This and the next check must stop the test: the length computed below would wrap around if
    // the head or the tail were not there.
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log.substr(0, 200);
    ASSERT_TRUE(log.ends_with("\r\n" + Closing + older)) << log.substr(log.size() - std::min<size_t>(log.size(), 300));
    // What lies between head and closing; the 2 is the CR LF that CrashLogEntry puts after the
    // report. With 32 bytes of head, 120 of `older` and 79 of closing, the report is log.size() -
    // 233 bytes long.
    std::string report = log.substr(head.size(), log.size() - head.size() - older.size() - Closing.size() - 2);
    // Rebuilds the whole log from the report just cut out. The substr drops the 29 bytes of the
    // version line, which `head` already holds.
    EXPECT_EQ(log, head + CrashLogEntry(u"4.1.0.5", rtl::S(report)).substr(head.size() - BOM.size()) + older);
    EXPECT_NE(report.find(std::string("exception class    : ") + exceptClass + "\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(message), std::string::npos);
    EXPECT_NE(report.find("\r\nprocesses:\r\npid, name"), std::string::npos);
    EXPECT_NE(report.find("\r\nmodules:\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\nhardware:\r\n"), std::string::npos);

    // The reporter was handed the crash log as it is on disk; with no window open there is no
    // screenshot, but its path is still passed.
    EXPECT_EQ(r.files, (in.tmp / "screenshots.png").string() + "\tmissing\n" + (in.app / "bugreport_new.txt").string() +
                           "\t" + std::to_string(log.size()) + "\n");
    // The copies are numbered in the order of the "|" list: file0 is the screenshot, file1 the
    // log. Equality shows that the log was complete before the reporter started.
    EXPECT_EQ(tsltest::ReadFileBytes(in.record / "file1"), log);
}

} // namespace

TEST(Handoff, SignalOnTheMainThread) { checkCrash({"segv-main"}, nullptr, "SIGSEGV", "Access violation"); }

// The handler is registered as not synchronised, so it runs and ends the process on the worker
// thread itself.
TEST(Handoff, SignalInAWorkerThread) { checkCrash({"segv-thread"}, nullptr, "SIGSEGV", "Access violation"); }

// The marker sits in the middle of the message in lower case; it is found because the message is
// upper-cased before the search.
TEST(Handoff, EscapedCppExceptionWithLowerCaseMarker)
{
    checkCrash({"throw", "disk gone tarnwick_2askuser here"}, "ET_BugReport_AskUser", "std::runtime_error",
               "disk gone tarnwick_2askuser here");
}

// The search in the report respects case, so the message must hold the switch in lower case
// although it is passed in mixed case.
TEST(Handoff, TestSwitchInAnyCase) { checkCrash({"/TestBugReport"}, nullptr, "Exception", "/testbugreport"); }

TEST(Handoff, FamilyExceptionEscapingAProgramThread)
{
    checkCrash({"tthread", "Tarnwick_3AskUserAndSilent"}, "ET_BugReport_AskUserAndSilent", "Exception",
               "Tarnwick_3AskUserAndSilent");
}

TEST(Handoff, UnwritableProgramFolderPutsTheLogIntoTheTemporaryFolder)
{
    Install in(true);
    // A folder in the crash log's place cannot be replaced by a file (this holds for root too).
    fs::create_directory(in.app / "bugreport_new.txt");
    auto r = in.crash({"throw", "Tarnwick_1NoUI"});
    EXPECT_EQ(r.exitCode, feedback::kCrashExitCode);
    EXPECT_EQ(r.args, expectedArgs(in, in.tmp / "bugreport_new.txt", "ET_BugReport_NoUI"));
    // OwnCrashFile has already created this file empty, so the entry is prepended to nothing and
    // must stand alone.
    std::string log = tsltest::ReadFileBytes(in.tmp / "bugreport_new.txt");
    EXPECT_TRUE(log.starts_with(BOM + "Main_Version      : 4.1.0.5\r\n"));
    EXPECT_TRUE(log.ends_with("\r\n" + Closing));

    if (::geteuid() != 0) { // permissions do not stop root
        Install ro(true);
        // Without the write right no new file can be made in the folder, while the exec right
        // still lets the program and the reporter be started from it.
        fs::permissions(ro.app, fs::perms::owner_read | fs::perms::owner_exec);
        auto r2 = ro.crash({"segv-main"});
        EXPECT_EQ(r2.args, expectedArgs(ro, ro.tmp / "bugreport_new.txt"));
        EXPECT_TRUE(fs::exists(ro.tmp / "bugreport_new.txt"));
    }
}

// $TMPDIR is a shared folder in which another user has planted links at the fixed names, and
// taken this user's own folder name too: the crash files go into a fresh folder of our own.
TEST(Handoff, CrashFilesUnderASharedTmpdirGoToAnOwnFolderUnderNamesWeMade)
{
    Install in(true);
    // The rights of a shared folder such as /tmp: everyone may create files, but only their owners
    // may remove them.
    fs::permissions(in.tmp, fs::perms::all | fs::perms::sticky_bit);
    const fs::path precious = in.root / "precious.txt", elsewhere = in.root / "elsewhere";
    writeText(precious, "not yours");
    fs::create_directories(elsewhere);
    fs::create_symlink(precious, in.tmp / "screenshots.png");
    fs::create_symlink(precious, in.tmp / "bugreport_new.txt");
    const fs::path taken = in.tmp / ("tsl-" + std::to_string(::geteuid()));
    fs::create_symlink(elsewhere, taken);
    // Forces the log into the temporary folder too, so that both planted names are put to the
    // test.
    fs::create_directory(in.app / "bugreport_new.txt"); // the program folder cannot take the log

    auto r = in.crash({"segv-main"}, {"VICTIM_WINDOW=1"});
    EXPECT_EQ(r.exitCode, feedback::kCrashExitCode);
    EXPECT_EQ(tsltest::ReadFileBytes(precious), "not yours");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Element 4 is the file list, after "/AntRun", "/App", the name and "/files".
    ASSERT_EQ(r.args.size(), 5u);
    const std::string files = r.args[4];
    const size_t bar = files.find('|');
    ASSERT_NE(bar, std::string::npos) << files;
    const fs::path shot = files.substr(0, bar), log = files.substr(bar + 1);
    EXPECT_EQ(shot.filename(), "screenshots.png");
    EXPECT_EQ(log.filename(), "bugreport_new.txt");
    EXPECT_EQ(shot.parent_path(), log.parent_path());
    // The files lie one level deeper than usual: `tmp`, then the fresh folder, then the file.
    EXPECT_EQ(shot.parent_path().parent_path(), in.tmp);
    EXPECT_TRUE(shot.parent_path().filename().string().starts_with(taken.filename().string() + "-"));
    struct stat st;
    // lstat, because stat would follow a link and describe its target.
    ASSERT_EQ(::lstat(shot.parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    for (const fs::path& f : {shot, log}) {
        ASSERT_EQ(::lstat(f.c_str(), &st), 0) << f;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The log was rewritten after OwnCrashFile made it, so this also covers the rights of the
        // file that replaced it.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
        EXPECT_GT(st.st_size, 0) << f;
    }
    EXPECT_TRUE(tsltest::ReadFileBytes(log).starts_with(BOM + "Main_Version      : 4.1.0.5\r\n"));
    EXPECT_EQ(tsltest::ReadFileBytes(in.record / "file0"), tsltest::ReadFileBytes(shot));
}

TEST(Handoff, OwnCrashFileTakesAFreshNameBesideOneSomeoneElseMade)
{
    Install in(false);
    const fs::path folder = in.tmp;
    // The link's target does not exist: an open that followed the link would create it, which the
    // check on precious.txt below would show.
    fs::create_symlink(in.root / "precious.txt", folder / "a.txt");
    // The exclusive open fails because the name exists, the second one refuses the link, and
    // mkstemps then makes "a-XXXXXX.txt" with the X characters replaced.
    const rtl::String fresh = feedback::OwnCrashFile(rtl::S(folder.string()), u"a.txt");
    EXPECT_TRUE(rtl::StringToUtf8(fresh).starts_with((folder / "a-").string())) << rtl::StringToUtf8(fresh);
    EXPECT_TRUE(rtl::StringToUtf8(fresh).ends_with(".txt"));
    EXPECT_FALSE(fs::exists(in.root / "precious.txt"));
    // A file of our own from an earlier crash is taken again, made owner-only.
    writeText(folder / "b.txt", "earlier");
    fs::permissions(folder / "b.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(feedback::OwnCrashFile(rtl::S(folder.string()), u"b.txt"), rtl::S((folder / "b.txt").string()));
    EXPECT_EQ(fs::status(folder / "b.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The file is opened without truncation: a log taken again still has to give its earlier
    // entries to PrependCrashLogEntry.
    EXPECT_EQ(tsltest::ReadFileBytes(folder / "b.txt"), "earlier");
    // A new one is made exclusively with owner-only rights.
    EXPECT_EQ(feedback::OwnCrashFile(rtl::S(folder.string()), u"c.txt"), rtl::S((folder / "c.txt").string()));
    EXPECT_EQ(fs::status(folder / "c.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Handoff, TwoCrashesNewestFirst)
{
    Install in(true);
    in.crash({"throw", "first crash"});
    in.crash({"throw", "second crash"});
    std::string log = tsltest::ReadFileBytes(in.app / "bugreport_new.txt");
    size_t first = log.find("first crash"), second = log.find("second crash");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(second, first);
    // The search starts at 1 to pass over the mark at the start; the second crash must have
    // removed the one the first wrote.
    EXPECT_EQ(log.find(BOM, 1), std::string::npos); // one byte-order mark, at the start
    EXPECT_TRUE(log.ends_with(Closing));
    size_t closings = 0;
    for (size_t at = log.find(Closing); at != std::string::npos; at = log.find(Closing, at + 1)) ++closings;
    EXPECT_EQ(closings, 2u);
}

TEST(Handoff, TheOpenWindowIsHandedOverAsScreenShot)
{
    Install in(true);
    auto r = in.crash({"segv-main"}, {"VICTIM_WINDOW=1"});
    EXPECT_EQ(r.exitCode, feedback::kCrashExitCode);
    EXPECT_EQ(r.args, expectedArgs(in, in.app / "bugreport_new.txt"));
    const fs::path shot = in.tmp / "screenshots.png";
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_TRUE(r.files.starts_with(shot.string() + "\t" + std::to_string(fs::file_size(shot)) + "\n")) << r.files;

    // The copy the reporter got is the 16 x 8 window, pixel for pixel.
    const std::string bytes = tsltest::ReadFileBytes(in.record / "file0");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // Set between the two read calls, this picks the layout of the decoded pixels and so the
    // buffer size: 16 x 8 pixels of 4 bytes are 512 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    for (size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_EQ((std::vector<int>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}), (std::vector<int>{10, 200, 30, 255})) << i;

    // A later crash without a window passes the path again, and the earlier picture is gone.
    r = in.crash({"segv-main"});
    EXPECT_EQ(r.args, expectedArgs(in, in.app / "bugreport_new.txt"));
    EXPECT_TRUE(r.files.starts_with(shot.string() + "\tmissing\n")) << r.files;
    // OwnCrashFile takes the earlier picture as its own file, and the handler deletes it when no
    // new one can be saved. Otherwise the reporter would get the old window with the new crash.
    EXPECT_FALSE(fs::exists(shot));
}

TEST(Handoff, WithoutTheReporterTheCrashReportersOwnHandlingRuns)
{
    Install in(false);
    // The last argument is false because no record will come, and waiting for it would use up the
    // full time limit.
    auto r = in.crash({"throw", "nobody takes this"}, {}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.args.empty());
    // The handler returns before it touches the log when there is no reporter; the crash reporter
    // writes its own file, checked next.
    EXPECT_FALSE(fs::exists(in.app / "bugreport_new.txt"));
    EXPECT_NE(tsltest::ReadFileBytes(in.app / "bugreport.txt").find("nobody takes this"), std::string::npos);
}

TEST(Handoff, ConfiguredReporterLanguageAndGetInfo)
{
    // No Tarnwick.exe beside the program, so only the configured path can lead to a reporter.
    Install in(false);
    fs::create_directories(in.app / "bin");
    fs::copy_file(TARNWICK_EXE, in.app / "bin/Reporter");
    // Both paths are relative and must be resolved against the program's folder. The spaces show
    // that each value arrives as one argument.
    auto r = in.crash({"throw", "x"}, {"VICTIM_REPORTER=bin/Reporter", "VICTIM_LAN=Deutsch", "VICTIM_GETINFO=info dir/a b.txt"});
    EXPECT_EQ(r.exitCode, feedback::kCrashExitCode);
    std::vector<std::string> a = {"/AntRun", "/App", "feedback_crash_victim", "/GetInfo",
                                  (in.app / "info dir/a b.txt").string(), "/files",
                                  (in.tmp / "screenshots.png").string() + "|" + (in.app / "bugreport_new.txt").string(),
                                  "/Lan", "Deutsch"};
    EXPECT_EQ(r.args, a);
}

TEST(Handoff, DoNotLaunchWritesTheLogButStartsNothing)
{
    // The reporter must be there even though it is not started: without it the handler returns
    // before writing the log.
    Install in(true);
    auto r = in.crash({"throw", "x"}, {"VICTIM_DONOTLAUNCH=1", "VICTIM_WINDOW=1"}, false);
    EXPECT_EQ(r.exitCode, feedback::kCrashExitCode);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a reporter started by mistake would have written by now
    EXPECT_FALSE(fs::exists(in.record));
    EXPECT_TRUE(fs::exists(in.app / "bugreport_new.txt"));
    EXPECT_FALSE(fs::exists(in.tmp / "screenshots.png")); // no screenshot either, window or not
}

TEST(Handoff, ReportModesInMarkerOrder)
{
    EXPECT_EQ(feedback::GetBugReportModeOf(u"plain"), 0);
    EXPECT_EQ(feedback::GetBugReportModeOf(u"TARNWICK_1NOUI"), 1);
    EXPECT_EQ(feedback::GetBugReportModeOf(u"x tarnwick_2askuser"), 2);
    EXPECT_EQ(feedback::GetBugReportModeOf(u"Tarnwick_3AskUserAndSilent"), 3);
    // The markers are tried in the order 1, 2, 3, so the lower number wins wherever it stands in
    // the message.
    EXPECT_EQ(feedback::GetBugReportModeOf(u"Tarnwick_3AskUserAndSilent Tarnwick_1NoUI"), 1);
    EXPECT_EQ(feedback::GetBugReportModeOf(u"Tarnwick_2AskUser Tarnwick_3AskUserAndSilent"), 2);
}

TEST(Handoff, CrashLogEntryBytes)
{
    EXPECT_EQ(CrashLogEntry(u"4.1.0.5", u"line 1\r\nline 2"),
              "Main_Version      : 4.1.0.5\r\nline 1\r\nline 2\r\n" + std::string(75, '=') + "\r\n\r\n");
    std::string t = (fs::temp_directory_path() / "log-XXXXXX").string();
    fs::path dir = ::mkdtemp(t.data());
    fs::path log = dir / "bugreport_new.txt";
    // Old content with LF and CR line ends, bytes that are no UTF-8, and no final line break.
    writeText(log, BOM + "a\nb\rc\xff\xfe\r\nlast");
    // Each of LF, CR and CR LF becomes one CR LF, the open last line gets one too, and the two odd
    // bytes pass through without conversion.
    ASSERT_TRUE(feedback::PrependCrashLogEntry(rtl::S(log.string()), u"9", u"R"));
    EXPECT_EQ(tsltest::ReadFileBytes(log), BOM + CrashLogEntry(u"9", u"R") + "a\r\nb\r\nc\xff\xfe\r\nlast\r\n");
    // With no old file there is nothing to append, and the log is just the mark and the entry.
    fs::remove(log);
    ASSERT_TRUE(feedback::PrependCrashLogEntry(rtl::S(log.string()), u"9", u"R"));
    EXPECT_EQ(tsltest::ReadFileBytes(log), BOM + CrashLogEntry(u"9", u"R"));
    EXPECT_EQ(fs::directory_iterator(dir)->path(), log); // no temporary file left beside it
    fs::remove_all(dir);
}
