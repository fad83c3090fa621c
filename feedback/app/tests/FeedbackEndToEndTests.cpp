// The program from the install tree on a real X server (an Xvfb the test starts and stops by its
// process id): a person picks a request type, types an e-mail address and a description through
// XTest, attaches a file through a stand-in file chooser and sends to the local HTTPS server,
// which checks the body and the archive; the thank-you box's OK ends the program with 0. A second
// start raises the first window; without a display the program says so and ends with 2.

#include "foundation/http/tests/HttpsTestServer.h"
#include "platform/backend/x11/testing/X11Test.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using backend::testing::X11Test;
using backend::testing::XvfbServer;

namespace {

constexpr const char* testKeyA = "t3stk3yab0123456789xyz";

bool WaitFor(int ms, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One run of the program: its pid, and its exit code once it ended.
struct Program {
    pid_t pid = -1;
    int exitCode = -1;
    bool Ended(int ms)
    {
        return WaitFor(ms, [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid) return false;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        });
    }
    ~Program()
    {
        if (pid > 0 && exitCode < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

class FeedbackProgram : public X11Test {
protected:
    FeedbackProgram() : X11Test("1280x800x24", kStartInTest) {}
    void SetUp() override
    {
        char pattern[] = "/tmp/tsl-e2e-XXXXXX";
        m_root = ::mkdtemp(pattern);
        for (const char* sub : {"home", "data", "config", "cache", "run", "tmp", "bin", "files"})
            fs::create_directories(m_root / sub);
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        m_attachment = (m_root / "files" / "notes.txt").string();
        std::ofstream(m_attachment) << "what I saw";
        // The file chooser's stand-in answers with the attachment.
        const fs::path chooser = m_root / "bin" / "zenity";
        std::ofstream(chooser) << "#!/bin/sh\necho '" << m_attachment << "'\n";
        fs::permissions(chooser, fs::perms::owner_all);
    }
    void TearDown() override
    {
        X11Test::TearDown();
        fs::remove_all(m_root);
    }

    void WriteDeployment(const std::string& hostAndPort)
    {
        testsupport::WriteTextFile((m_root / "d.ini").string(), "[Network]\nCaFile=" + testsupport::Certificates().caFile +
                                                                    "\nTimeout=3\n[Scrambler]\nKeyA=" + testKeyA +
                                                                    "\n[Feedback]\nHost=" + hostAndPort + "\n");
    }

    // Starts the installed program with a private home, the test's deployment and display.
    Program Start(bool withDisplay = true, const std::string& programFolder = TSL_INSTALL_DIR,
                  std::vector<std::string> arguments = {}, std::vector<std::string> env = {})
    {
        env.insert(env.end(), {
            "HOME=" + (m_root / "home").string(),
            "XDG_DATA_HOME=" + (m_root / "data").string(),
            "XDG_CONFIG_HOME=" + (m_root / "config").string(),
            "XDG_CACHE_HOME=" + (m_root / "cache").string(),
            "XDG_RUNTIME_DIR=" + (m_root / "run").string(),
            "TMPDIR=" + (m_root / "tmp").string(),
            "TSL_DEPLOYMENT_INI=" + (m_root / "d.ini").string(),
            "PATH=" + (m_root / "bin").string() + ":/usr/bin:/bin",
            // In a sanitizer build the program's own crash handling must see its signals, and its
            // exit code must be its own (leaks are the in-process tests' business).
            "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_abort=0",
        });
        if (withDisplay) env.push_back("DISPLAY=" + m_xvfb.Display());
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string program = programFolder + "/TessalyFeedback";
        const std::string errors = (m_root / "stderr.txt").string();
        Program p;
        p.pid = ::fork();
        if (p.pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        return p;
    }
    std::string Errors() const
    {
        std::ifstream in(m_root / "stderr.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The top-level windows, bottom to top.
    std::vector<Window> TopLevels()
    {
        XSync(m_view, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(m_view, DefaultRootWindow(m_view), &root, &parent, &children, &n)) {
            out.assign(children, children + n);
            XFree(children);
        }
        return out;
    }
    // The mapped top-level window of a class, or 0.
    Window Find(const char* className)
    {
        for (Window w : TopLevels()) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(m_view, w, &a) || a.map_state != IsViewable) continue;
            XClassHint hint{};
            if (!XGetClassHint(m_view, w, &hint)) continue;
            const bool match = hint.res_class && std::strcmp(hint.res_class, className) == 0;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (match) return w;
        }
        return 0;
    }
    XWindowAttributes Geometry(Window w)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(m_view, w, &a);
        return a;
    }
    void Shoot(const std::string& name, const XWindowAttributes& a) { SaveScreenshot(name, a.x, a.y, a.width, a.height); }

    void Click(int x, int y)
    {
        Input().Click(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void Type(const std::string& text)
    {
        Input().Type(text.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    fs::path m_root;
    std::string m_attachment;
};

} // namespace

TEST_F(FeedbackProgram, APersonSendsAFeedbackWithAnAttachment)
{
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartDisplay());
    const std::string plan = std::string(R"({"responses":[{"status":200,"body":"{\"msg\":\"success\"}"}],"feedback":{)") +
                             R"("key_a":")" + testKeyA + R"(","members":[["os",null],["bit",null],["email","me@example.org"],)" +
                             R"(["version",null],["type","Wallpapers issues"],)" +
                             R"(["content","The wallpaper does not change at all."],["filename",null]],)" +
                             R"("archive_files":{"Attachments/0_notes.txt":"what I saw"}}})";
    testsupport::HttpsTestServer server(plan);
    WriteDeployment(server.HostAndPort());
    Program program = Start();

    Window window = 0;
    ASSERT_TRUE(WaitFor(5000, [&] { return (window = Find("TFormFeedback")) != 0; })) << Errors();
    const XWindowAttributes w = Geometry(window);
    EXPECT_EQ(w.width, 643);
    EXPECT_EQ(w.x, (1280 - w.width) / 2);
    EXPECT_EQ(w.y, (800 - w.height) / 2);
    // The Send button's face once the window is painted.
    ASSERT_TRUE(WaitFor(3000, [&] { return Pixel(w.x + 521 + 12, w.y + 332 + 20) == 0x2563EB; }));

    Click(w.x + 13 + 60, w.y + 78 + 16);              // the request types
    Click(w.x + 13 + 60, w.y + 78 + 32 + 1 + 4 * 32 + 16); // the fifth: "Wallpapers issues"
    Click(w.x + 304 + 60, w.y + 78 + 16);              // the e-mail box
    Type("me@example.org");
    Click(w.x + 21 + 100, w.y + 161 + 60); // the description
    Type("The wallpaper does not change at all.");
    Click(w.x + 12 + 8, w.y + 396 + 10); // no debug information this time
    Click(w.x + 13 + 40, w.y + 339 + 12); // "Attachments": the chooser's stand-in answers
    Shoot("feedback-program-filled.png", w);
    Click(w.x + 521 + 55, w.y + 332 + 20); // Send

    Window thanks = 0;
    ASSERT_TRUE(WaitFor(8000, [&] { return (thanks = Find("Tfrm_PublicMsg")) != 0; })) << server.LogText();
    EXPECT_NE(server.LogText().find(R"("feedback": "ok")"), std::string::npos) << server.LogText();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const XWindowAttributes box = Geometry(thanks);
    Shoot("feedback-program-thanks.png", box);
    // OK sits against the box's lower right corner.
    Click(box.x + box.width - 16 - 30, box.y + box.height - 17 - 16);
    ASSERT_TRUE(program.Ended(5000)) << "OK did not end the program";
    EXPECT_EQ(program.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(m_root / "tmp") || !fs::exists(m_root / "tmp")) << "the send left files behind";
}

TEST_F(FeedbackProgram, ASecondStartRaisesTheFirstWindow)
{
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartDisplay());
    WriteDeployment("127.0.0.1:9");
    Program first = Start();
    Window window = 0;
    ASSERT_TRUE(WaitFor(5000, [&] { return (window = Find("TFormFeedback")) != 0; })) << Errors();

    // Another window covers it; the second start ends with 0 and brings the first window up.
    const Window cover = XCreateSimpleWindow(m_view, DefaultRootWindow(m_view), 0, 0, 1280, 800, 0, 0, 0);
    XMapRaised(m_view, cover);
    auto above = [&] {
        const std::vector<Window> order = TopLevels();
        const auto w = std::find(order.begin(), order.end(), window), c = std::find(order.begin(), order.end(), cover);
        return w != order.end() && c != order.end() && w > c;
    };
    ASSERT_FALSE(above());
    Program second = Start();
    ASSERT_TRUE(second.Ended(5000));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(WaitFor(2000, above)) << "the first window was not raised";
    EXPECT_FALSE(first.Ended(0));

    // Its close button ends it with 0.
    const XWindowAttributes w = Geometry(window);
    Click(w.x + 602 + 20, w.y + 1 + 15);
    ASSERT_TRUE(first.Ended(3000));
    EXPECT_EQ(first.exitCode, 0);
}

TEST_F(FeedbackProgram, WithoutADisplayOneLineAndExitCodeTwo)
{
    WriteDeployment("127.0.0.1:9");
    // No display named, and one named where no server listens (its connection is tried on a
    // thread beside the start).
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, std::vector<std::string>{"DISPLAY=:60999"}}) {
        SCOPED_TRACE(env.empty() ? "DISPLAY unset" : env.front());
        Program program = Start(false, TSL_INSTALL_DIR, {}, env);
        ASSERT_TRUE(program.Ended(5000));
        EXPECT_EQ(program.exitCode, 2);
        const std::string errors = Errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("display"), std::string::npos) << errors;
    }
}

namespace {

// A private copy of the install tree (hard links), for runs that write beside the program.
std::string CopyInstallTree(const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& e : fs::recursive_directory_iterator(TSL_INSTALL_DIR)) {
        const fs::path target = to / fs::relative(e.path(), TSL_INSTALL_DIR);
        if (e.is_directory()) fs::create_directories(target);
        else if (e.path().filename() != "bugreport_new.txt" && e.path().filename() != "bugreport.txt") {
            std::error_code ec;
            fs::create_hard_link(e.path(), target, ec);
            if (ec) fs::copy_file(e.path(), target);
        }
    }
    return to.string();
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(FeedbackProgram, CrashesReachTheReporterWithTheCrashLogAndAScreenshot)
{
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(StartDisplay());
    WriteDeployment("127.0.0.1:9");
    const std::string folder = CopyInstallTree(m_root / "app");
    for (const bool testSwitch : {true, false}) {
        const fs::path record = m_root / (testSwitch ? "record-switch" : "record-signal");
        Program program = Start(true, folder, testSwitch ? std::vector<std::string>{"/TestBugReport"} : std::vector<std::string>{},
                                {"TARNWICK_RECORD_DIR=" + record.string()});
        if (!testSwitch) {
            // A crash of the running window, once it is painted.
            Window window = 0;
            ASSERT_TRUE(WaitFor(5000, [&] { return (window = Find("TFormFeedback")) != 0; })) << Errors();
            const XWindowAttributes w = Geometry(window);
            ASSERT_TRUE(WaitFor(3000, [&] { return Pixel(w.x + 521 + 12, w.y + 332 + 20) == 0x2563EB; }));
            // A crash in the middle of drawing skips the screenshot (the window layer is busy):
            // let the first frames settle.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::kill(program.pid, SIGSEGV);
        }
        ASSERT_TRUE(WaitFor(8000, [&] { return fs::exists(record / "done"); })) << testSwitch << Errors();
        EXPECT_TRUE(program.Ended(3000)) << testSwitch;
        const std::string args = ReadAll(record / "args");
        EXPECT_EQ(args.rfind(std::string("/AntRun\0/App\0", 13), 0), 0u) << testSwitch;
        EXPECT_NE(args.find("TessalyFeedback"), std::string::npos);
        // The screenshot is of the program's windows: the test switch comes before there is one,
        // so its screenshot is named but missing.
        const std::string files = ReadAll(record / "files");
        EXPECT_NE(files.find(testSwitch ? "/screenshots.png\tmissing\n" : "/screenshots.png\t"), std::string::npos) << files;
        EXPECT_NE(files.find(folder + "/bugreport_new.txt\t"), std::string::npos) << files;
        if (!testSwitch) {
            EXPECT_EQ(files.find("missing"), std::string::npos) << files;
            EXPECT_EQ(ReadAll(record / "file0").rfind("\x89PNG", 0), 0u) << "the screenshot is a PNG";
        }
        const std::string log = ReadAll(record / "file1");
        EXPECT_EQ(log.rfind("\xEF\xBB\xBFMain_Version      : ", 0), 0u) << log.substr(0, 200); // UTF-8 with its mark
        if (testSwitch) EXPECT_NE(log.find("/testbugreport"), std::string::npos) << log.substr(0, 400);
        else EXPECT_NE(log.find("SIGSEGV"), std::string::npos) << log.substr(0, 400);
    }
}

TEST_F(FeedbackProgram, ScaledWithoutTheLargeSkinTheNormalSkinOnlyGrows)
{
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    // A screen that is not large by itself: only the switch scales.
    ASSERT_TRUE(m_xvfb.Start("1920x1200x24"));
    m_view = XOpenDisplay(m_xvfb.Display().c_str());
    ASSERT_NE(m_view, nullptr);
    WriteDeployment("127.0.0.1:9");
    const std::string folder = CopyInstallTree(m_root / "app");
    ASSERT_TRUE(fs::remove(fs::path(folder) / "skin" / "black2.dll"));
    Program program = Start(true, folder, {"/Scale"});

    Window window = 0;
    ASSERT_TRUE(WaitFor(5000, [&] { return (window = Find("TFormFeedback")) != 0; })) << Errors();
    const XWindowAttributes w = Geometry(window);
    EXPECT_EQ(w.width, 643 * 2);
    EXPECT_EQ(w.height, 429 * 2);
    // Painted from the normal package, stretched: the Send button's blue face and the white memo
    // at twice their places.
    EXPECT_TRUE(WaitFor(3000, [&] { return Pixel(w.x + 2 * 521 + 24, w.y + 2 * 332 + 40) == 0x2563EB; }))
        << std::hex << Pixel(w.x + 2 * 521 + 24, w.y + 2 * 332 + 40);
    // The memo, the e-mail box and the request-type face: white inside.
    for (const auto& [x, y] : {std::pair{2 * (21 + 603) - 60, 2 * (161 + 139) - 20}, std::pair{2 * (304 + 327) - 20, 2 * (78 + 16)},
                               std::pair{2 * (13 + 200), 2 * (78 + 16)}})
        EXPECT_TRUE(WaitFor(3000, [&] { return Pixel(w.x + x, w.y + y) == 0xFFFFFF; })) << x << "," << y;
    Shoot("feedback-program-scaled-normal-skin.png", w);
    EXPECT_FALSE(program.Ended(200)) << "the program ended: " << Errors();
}
