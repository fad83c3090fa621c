// Pictures on the X11 CLIPBOARD, against another program: a picture copied here is read by xclip
// as "image/png" (a large one in INCR pieces), and one that xclip offers is pasted here. The test
// starts its own Xvfb and stops it, and every xclip it starts, by process id.
#include "CommonLib/QvControl/png/PngClipboard.h"

#include "platform/backend/auto/DisplaySelect.h"
#include "platform/backend/x11/X11Backend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/graphics/Graphics.h"
#include "platform/win/user/DisplayBackend.h"
#include "platform/win/user/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives the installed X11 backend as both clipboard owner and clipboard reader on a private X
// server. Requests from other programs are answered just while this process pumps X events, so
// each wait here is a loop that pumps until a result or a deadline. The fixture points DISPLAY at
// the server first, and children inherit it through environ, so both sides meet on the same
// clipboard. Pictures are filled with repeatable noise and compared as straight 32-bit pixels or
// as whole PNG bytes.
extern char** environ;

using namespace qv;
using backend::testing::FindProgram;
using backend::testing::XvfbServer;

namespace {

// Answers X events for at least ms milliseconds, sleeping 2 ms between rounds so the wait does not
// use a whole core.
void Pump(int ms)
{
    const uint64_t end = rtl::GetTickCount64() + uint64_t(ms);
    while (rtl::GetTickCount64() < end) {
        if (win::DisplayBackend* b = win::GetDisplayBackend()) b->PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs a program and gives its standard output, answering X events of this process meanwhile
// (the program may be reading our clipboard). Empty output and exit status -1 after 10 seconds.
std::string RunPumping(const std::vector<std::string>& args, int* status)
{
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child drops the read end; the parent drops the write end after the spawn. While the
    // parent still held it, read would not report the end of output once the child had gone.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer. The other pointers refer to
    // the strings in args, which outlive the call.
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    *status = -1;
    if (rc != 0) {
        close(out[0]);
        return {};
    }
    // A blocking read would deadlock: the child may write nothing until its clipboard request is
    // answered, and that happens in PumpEvents on this same thread.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    const uint64_t deadline = rtl::GetTickCount64() + 10000;
    bool open = true;
    while (rtl::GetTickCount64() < deadline) {
        if (win::DisplayBackend* b = win::GetDisplayBackend()) b->PumpEvents();
        char buf[65536];
        for (ssize_t n; open && (n = read(out[0], buf, sizeof buf)) != 0;) {
            if (n < 0) break; // nothing more for now
            text.append(buf, size_t(n));
        }
        int st = 0;
        // WNOHANG keeps the loop pumping while the child runs. Once it has exited, the read below
        // collects what it wrote after the last round; without that the tail of a picture could be
        // lost.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
            *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            close(out[0]);
            return text;
        }
        // Wakes on child output or on an X event, and after 5 ms at the latest, so that an exit
        // without output is noticed too.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {win::GetDisplayBackend()->EventFd(), POLLIN, 0}};
        poll(fds, 2, 5);
    }
    kill(pid, SIGTERM);
    // Reaps the stopped child, so that no zombie stays behind; partial output is dropped.
    waitpid(pid, nullptr, 0);
    close(out[0]);
    return {};
}

// An RGBA picture of pseudo-random bytes, alpha included. The same seed gives the same picture,
// and noise hardly compresses, so the PNG size stays close to w * h * 4.
TPngImagePtr Noise(int w, int h, uint32_t seed)
{
    TPngImagePtr png(new TPngImage());
    png->MakeBlank(6, 8, w, h);
    png->SetAlphaPreMultiplied(false);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = png->GetScanline(y);
        for (int x = 0; x < w * 4; ++x) {
            // The multiplication wraps modulo 2^32 by design. Bits 16 to 23 are taken, as the low
            // bits of such a generator repeat after short periods. Seed 1 becomes 1103527590,
            // whose first byte is 198.
            seed = seed * 1103515245u + 12345u;
            row[x] = uint8_t(seed >> 16);
        }
    }
    return png;
}

// The same straight B,G,R,A pixels, whatever the storage.
bool SamePixels(TPngImage& a, TPngImage& b)
{
    // Needed because the rows are joined below: a 2 x 3 and a 3 x 2 picture both give 24 bytes and
    // could compare equal.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    // Works on a copy, so the caller's picture keeps its storage and alpha form. Just width * 4
    // bytes of each row are taken, which leaves any row padding out.
    auto straight = [](TPngImage& png) {
        TPngImagePtr copy(new TPngImage());
        copy->Assign(png);
        copy->ConvertTo32Bit();
        if (copy->AlphaPreMultiplied()) copy->UnPreMultiplyAlpha(false);
        std::vector<uint8_t> out;
        for (int y = 0; y < copy->Height(); ++y) out.insert(out.end(), copy->GetScanline(y), copy->GetScanline(y) + copy->Width() * 4);
        return out;
    };
    return straight(a) == straight(b);
}

class PngClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also skips the test body, but gtest still calls TearDown, so that must cope
        // with a server that was not started.
        if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
        m_xclip = FindProgram("xclip");
        if (m_xclip.empty()) GTEST_SKIP() << "xclip is not installed";
        ASSERT_TRUE(m_xvfb.Start("320x240x24")) << "Xvfb did not start";
        setenv("DISPLAY", m_xvfb.Display().c_str(), 1);
        // An inherited value must not influence which backend is chosen; the assertion below then
        // proves that it is the X11 one.
        unsetenv("TSL_DISPLAY_BACKEND");
        ASSERT_STREQ(backend::InstallDisplayBackend(), "x11");
    }
    void TearDown() override
    {
        // The backend goes first, while the server its connection leads to is still running.
        win::SetDisplayBackend(nullptr);
        m_xvfb.Stop();
    }
    std::string m_xclip;
    XvfbServer m_xvfb;
};

} // namespace

TEST_F(PngClipboardX11, APictureCopiedHereIsReadByAnotherProgramAsPng)
{
    TPngImagePtr png = Noise(5, 4, 1);
    png->SetAlphaBlendValue(120);
    ASSERT_TRUE(CopyPngToClipboard(*png));

    int status = 0;
    // TARGETS asks the clipboard owner for the list of formats it offers, one name per line in
    // xclip's output.
    const std::string targets = RunPumping({m_xclip, "-selection", "clipboard", "-t", "TARGETS", "-o"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;

    const std::string file = RunPumping({m_xclip, "-selection", "clipboard", "-t", "image/png", "-o"}, &status);
    ASSERT_EQ(status, 0);
    TPngImagePtr read(new TPngImage());
    read->LoadFromBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_TRUE(SamePixels(*read, *png));
    // The value travels inside the PNG, so the settings survive the trip through another program.
    EXPECT_EQ(read->AlphaBlendValue(), 120);

    // Larger than one property: the other program gets it in INCR pieces.
    TPngImagePtr big = Noise(400, 300, 2); // about 480 KB of PNG
    ASSERT_TRUE(CopyPngToClipboard(*big));
    const rtl::Bytes expected = big->SaveToBytes();
    // Makes sure the picture is really large; a small one would pass the checks below without
    // needing pieces.
    ASSERT_GT(expected.size(), 256u * 1024);
    const std::string bigFile = RunPumping({m_xclip, "-selection", "clipboard", "-t", "image/png", "-o"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(bigFile.size(), expected.size());
    // The sizes are compared again because the EXPECT above does not stop the test, and memcmp
    // must not read past a shorter result.
    EXPECT_TRUE(bigFile.size() == expected.size() && std::memcmp(bigFile.data(), expected.data(), expected.size()) == 0);
}

TEST_F(PngClipboardX11, APictureOfferedByAnotherProgramIsPastedHere)
{
    TPngImagePtr png = Noise(6, 3, 3);
    const rtl::Bytes bytes = png->SaveToBytes();
    const auto path = std::filesystem::temp_directory_path() / ("tsl_clip_" + std::to_string(getpid()) + ".png");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xclip opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    // xclip serves the selection in the foreground (-quiet) until we stop it.
    const std::string pathText = path.string();
    const char* argv[] = {m_xclip.c_str(), "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", pathText.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, m_xclip.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // xclip needs a moment to take the selection, so the test polls for up to 5 seconds.
    const uint64_t deadline = rtl::GetTickCount64() + 5000;
    while (!ClipboardHasPicture() && rtl::GetTickCount64() < deadline) Pump(20);
    EXPECT_TRUE(win::IsClipboardFormatAvailable(PngClipboardFormat()));
    TPngImagePtr pasted(new TPngImage());
    const bool ok = PastePngFromClipboard(*pasted);
    // Stopping xclip and removing the file come before the assertions, since a failed ASSERT
    // returns at once and would leave both behind.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove(path);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(SamePixels(*pasted, *png));

    // A program that offers a BMP file only: pasted through its DIB.
    vcl::TBitmap bmp(3, 2);
    bmp.SetPixelFormat(vcl::pf24bit);
    // Byte offset 6 is column 2 at 3 bytes a pixel. Red is the third byte here but the lowest in
    // GetPixels, hence 0x0000C8 below.
    uint8_t* px = static_cast<uint8_t*>(bmp.ScanLine(1)) + 3 * 2; // pixel (2, 1): B, G, R
    px[0] = 0;
    px[1] = 0;
    px[2] = 0xC8;
    rtl::TMemoryStream file;
    bmp.SaveToStream(file);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.Memory()), std::streamsize(file.Size()));
    // The same path is used again; the type offered comes from -t, not from the .png ending.
    const char* bmpArgv[] = {m_xclip.c_str(), "-quiet", "-selection", "clipboard", "-t", "image/bmp", "-i", pathText.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, m_xclip.c_str(), nullptr, nullptr, const_cast<char**>(bmpArgv), environ), 0);
    const uint64_t bmpDeadline = rtl::GetTickCount64() + 5000;
    while (!win::IsClipboardFormatAvailable(win::CF_DIB) && rtl::GetTickCount64() < bmpDeadline) Pump(20);
    const bool bmpOk = PastePngFromClipboard(*pasted);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove(path);
    ASSERT_TRUE(bmpOk);
    EXPECT_EQ(pasted->Width(), 3);
    EXPECT_EQ(pasted->GetPixels(2, 1), 0x0000C8);
}

TEST_F(PngClipboardX11, LargePicturesTravelInPiecesBetweenTwoConnections)
{
    // The installed backend owns the clipboard; a second connection, on a thread of its own,
    // reads the picture through the INCR protocol while this thread answers.
    TPngImagePtr big = Noise(420, 300, 4);
    ASSERT_TRUE(CopyPngToClipboard(*big));
    const rtl::Bytes expected = big->SaveToBytes();
    std::vector<uint8_t> got;
    // Atomic because this thread polls it while the reader runs. The plain ok and got are read
    // just after join, which makes the reader's writes visible.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread reader([&] {
        std::unique_ptr<win::DisplayBackend> other = backend::CreateX11Backend(m_xvfb.Display().c_str());
        ok = other && other->GetClipboardBytes(PngClipboardFormat(), got);
        done = true;
    });
    const uint64_t deadline = rtl::GetTickCount64() + 10000;
    while (!done && rtl::GetTickCount64() < deadline) Pump(5);
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == std::vector<uint8_t>(expected.begin(), expected.end()));
}
