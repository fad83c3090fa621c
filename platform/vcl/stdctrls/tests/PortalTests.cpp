// The open-file dialog asks the desktop portal first: a stand-in of the portal's file chooser on a
// private session bus (a dbus-daemon the test starts and stops by its process id).

#include "platform/vcl/stdctrls/StdCtrls.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// The spawned children get the parent's environment through this; POSIX leaves its declaration to
// the program.
extern char** environ;

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// A child process whose standard output is read until a first line arrives (or five seconds pass).
struct Child {
    // -1 stands for no child, so Stop can run in a test and again in the destructor.
    pid_t pid = -1;
    std::string firstLine;
    // Spawns argv[0], which must be a path since posix_spawn does not search PATH, and blocks
    // until its first line is in. An empty line gives false, but the child may still run then: pid
    // is kept so that Stop can end it.
    bool Start(const std::vector<std::string>& argv)
    {
        int out[2];
        // Both ends close in the child at exec; only the copy that dup2 makes on descriptor 1
        // stays open there.
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            // posix_spawn leaves pid unspecified on failure, and Stop must not signal a stray
            // number.
            pid = -1;
            return false;
        }
        // The parent's own write end is closed by now, so a child that exits early ends the loop
        // with end of file. The poll limit applies to each byte anew.
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') firstLine.push_back(c);
        ::close(out[0]);
        return !firstLine.empty();
    }
    // Waits until the child is reaped, so what it wrote to its files can be read afterwards.
    void Stop()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Child() { Stop(); }
};

// Splits each line at its first '=', so later ones stay in the value. Lines without one are
// skipped, a repeated key keeps its last value, and a file that cannot be opened gives an empty
// map.
std::map<std::string, std::string> ReadRecord(const fs::path& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

class Portal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
        std::string t = (fs::temp_directory_path() / "portal-XXXXXX").string();
        root = ::mkdtemp(t.data());
        // The bus prints its address on descriptor 1, where Start reads it as firstLine. With
        // --nofork the spawned pid stays the bus itself, the one Stop must signal.
        ASSERT_TRUE(bus.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.firstLine.c_str(), 1);
        // Stands in for running a chooser program: it notes the command and reports success with a
        // fixed path. It holds this fixture's address, so TearDown has to put the old runner back.
        oldRunner = SetFileChooserRunner([this](const std::vector<std::string>& argv, std::string& out) {
            programRuns.push_back(argv);
            out = "/from/the/program.txt\n";
            return 0;
        });
        oldFinder = SetProgramFinder([](const std::string& name) { return name == "zenity" ? "/usr/bin/zenity" : ""; });
    }
    void TearDown() override
    {
        SetFileChooserRunner(oldRunner);
        SetProgramFinder(oldFinder);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        bus.Stop();
        fs::remove_all(root);
    }
    bool StartPortal(const std::vector<std::string>& answer)
    {
        std::vector<std::string> argv{TSL_PORTAL_STANDIN, (root / "asked.txt").string()};
        argv.insert(argv.end(), answer.begin(), answer.end());
        return portal.Start(argv) && portal.firstLine == "READY";
    }
    fs::path root;
    Child bus, portal;
    std::vector<std::vector<std::string>> programRuns;
    TFileChooserRunner oldRunner;
    TProgramFinder oldFinder;
};

} // namespace

TEST_F(Portal, ThePortalIsAskedFirstAndItsFilesAreTaken)
{
    // Response 0 comes with three URIs, of which the https one is dropped. The escaped %3B must
    // come back as a semicolon within one name, not as a break between two files.
    ASSERT_TRUE(StartPortal({"0", "file:///tmp/a%20b.txt", "https://example.invalid/not-local", "file:///tmp/c%3Bd.log"}));
    TOpenDialog d(nullptr);
    d.SetTitle(u"Attach files");
    d.SetFilter(u"Text|*.txt;*.log|All|*.*");
    // The index counts from 1, so 2 is the "All" entry expected as current_filter below.
    d.SetFilterIndex(2);
    d.SetInitialDir(u"/home/ann/Documents");
    d.SetOptions(TOpenOptions{ofAllowMultiSelect});
    ASSERT_TRUE(d.Execute());
    EXPECT_TRUE(programRuns.empty()) << "no chooser program when the portal answers";
    ASSERT_EQ(d.Files()->Count(), 2);
    EXPECT_EQ(d.FileName(), u"/tmp/a b.txt");
    EXPECT_EQ(d.Files()->Strings(1), u"/tmp/c;d.log");

    portal.Stop();
    auto asked = ReadRecord(root / "asked.txt");
    EXPECT_EQ(asked["title"], "Attach files");
    EXPECT_EQ(asked["multiple"], "true");
    EXPECT_EQ(asked["modal"], "true");
    // The Windows pattern *.* becomes a plain *, which also matches names without a dot.
    EXPECT_EQ(asked["filters"], "[(Text,[(0,*.txt),(0,*.log)]),(All,[(0,*)])]");
    EXPECT_EQ(asked["current_filter"], "(All,[(0,*)])");
    // The folder travels as bytes with a closing zero, which has to be appended separately since a
    // literal's own terminator is not copied.
    EXPECT_EQ(asked["current_folder"], std::string("bytes:/home/ann/Documents") + '\0');
    EXPECT_TRUE(asked["handle_token"].starts_with("tsl"));
}

// Response 1 is a final answer: falling back to the program would show the user a second dialog
// after a cancel.
TEST_F(Portal, CancelledInThePortalChoosesNothingAndAsksNoOneElse)
{
    ASSERT_TRUE(StartPortal({"1"}));
    TOpenDialog d(nullptr);
    EXPECT_FALSE(d.Execute());
    EXPECT_TRUE(programRuns.empty());
    EXPECT_EQ(d.Files()->Count(), 0);
}

TEST_F(Portal, APortalThatEndsWithoutAnsweringChoosesNothing)
{
    ASSERT_TRUE(StartPortal({"none"}));
    TOpenDialog d(nullptr);
    EXPECT_FALSE(d.Execute());
    EXPECT_TRUE(programRuns.empty());
}

TEST_F(Portal, WithoutAPortalOnTheBusTheChooserProgramAnswers)
{
    TOpenDialog d(nullptr);
    d.SetTitle(u"Attach");
    ASSERT_TRUE(d.Execute());
    ASSERT_EQ(programRuns.size(), 1u);
    EXPECT_EQ(programRuns[0][0], "/usr/bin/zenity");
    EXPECT_EQ(d.FileName(), u"/from/the/program.txt");
}

TEST(PortalUris, OnlyLocalFilesWithTheirEscapesUndone)
{
    EXPECT_EQ(portal::PathOfFileUri("file:///a%20b/%C3%A9.txt"), "/a b/\xC3\xA9.txt");
    EXPECT_EQ(portal::PathOfFileUri("file://localhost/x"), "/x");
    EXPECT_EQ(portal::PathOfFileUri("file://otherhost/x"), "");
    EXPECT_EQ(portal::PathOfFileUri("https://example.invalid/x"), "");
    EXPECT_EQ(portal::PathOfFileUri("file:///a%00b"), "") << "a zero byte would cut the name";
    // A percent sign without two hex digits after it is kept as it stands.
    EXPECT_EQ(portal::PathOfFileUri("file:///50%"), "/50%");
}
