/*
 * Checks the account file and the notice that follows a save. The file tests fill an account from
 * an in-memory ini, save it, and read it back through a reload or a second TUserInfo, which loads
 * the file when it is constructed. They also cover files that must read as empty, and what a
 * logout keeps. The notice tests create windows with the product's class names and check which of
 * them get MSG_ACCOUNT_SYNC, first within the process and then in another program.
 */
#include "services/account/tests/AccountTestFixture.h"

#include "CommonLib/QvControl/ini/TSafeIniFile.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/finders/WindowFinders.h"
#include "platform/backend/auto/DisplaySelect.h"
#include "platform/backend/headless/HeadlessBackend.h"
#include "platform/backend/x11/testing/XvfbServer.h"
#include "platform/win/user/DisplayBackend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

// Handed to posix_spawn, so the child process inherits the DISPLAY value set in the X11 test.
extern char** environ;

using namespace services;
using rtl::String;
using testsupport::AccountFixture;
namespace fs = std::filesystem;

namespace {

// Changes only the object in memory; a test must call RefreshLocalUserInfo to get a file.
void fillAccount(TUserInfo& a, const String& email)
{
    // Through a login answer would need a server; the fields are set by a saved file instead.
    qv::TSafeIniFile ini;
    // Has to equal the AppID passed to LoadFromIni below, or the account would come out empty.
    ini.WriteString(u"device", u"id", APIPostHelper()->AppID());
    ini.WriteString(u"user", u"email", email);
    ini.WriteString(u"user", u"password", u"pw");
    ini.WriteInt64(u"user", u"timestamp", 1234567890123LL);
    ini.WriteInteger(u"user", u"reg_type", 2);
    ini.WriteString(u"user", u"token", u"tk");
    ini.WriteInteger(u"user", u"ErrorCode", 0);
    ini.WriteInt64(u"user", u"timestamp_local", 99);
    ini.WriteString(u"user", u"avatar", u"https://a/x.png");
    ini.WriteString(u"user", u"nick", u"Nick \u00e9");
    ini.WriteString(u"third_user", u"third_type", u"google");
    ini.WriteString(u"third_user", u"third_id", u"3id");
    ini.WriteString(u"third_user", u"email", u"t@g.example");
    ini.WriteString(u"third_user", u"picture", u"https://p");
    ini.WriteString(u"third_user", u"token", u"ttk");
    ini.WriteString(u"third_user", u"third_token", u"3tk");
    ini.WriteString(u"third_user", u"refresh_token", u"rtk");
    ini.WriteInteger(u"third_user", u"ErrorCode", 7);
    ini.WriteString(u"third_user", u"check_id", u"chk");
    // Three entries for three cases: a key without its provider, which is completed from the
    // value; an empty value, which is dropped; and a regular one. Two remain, the count the tests
    // expect.
    ini.WriteString(u"third_auth", u"old@key", u"google|a|b|c|0");
    ini.WriteString(u"third_auth", u"google|e@x", u"");
    ini.WriteString(u"third_auth", u"ms|m@x", u"ms|a|b|c|401");
    a.LoadFromIni(ini, APIPostHelper()->AppID());
}

} // namespace

TEST(AccountFile, NoFileGivesTheEmptyAccount)
{
    AccountFixture f;
    EXPECT_EQ(f.Account().LoginType(), 0);
    EXPECT_EQ(f.Account().UserEmail(), u"");
    // -1 is the member's default, so it shows that nothing has filled the field yet.
    EXPECT_EQ(f.Account().UserLoginInfo().ErrorCode, -1);
    EXPECT_EQ(f.Account().UserThirdInfo().ErrorCode, -1);
}

TEST(AccountFile, RoundTripKeepsEveryFieldInTableOrderPrivately)
{
    AccountFixture f;
    fillAccount(f.Account(), u"me@x.example");
    EXPECT_EQ(f.Account().ThirdAuthList().Values(u"google|old@key"), u"google|a|b|c|0") << "old keys get the provider";
    EXPECT_EQ(f.Account().ThirdAuthList().IndexOfName(u"google|e@x"), -1) << "an empty value is dropped";
    f.Account().RefreshLocalUserInfo(false);
    const std::string path = rtl::ToSysPath(TUserInfo::AccountFilePath());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file holds a password and tokens, so group and others must have no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TUserInfo again;
    const TUserLoginInfo& u = again.UserLoginInfo();
    EXPECT_EQ(u.email, u"me@x.example");
    EXPECT_EQ(u.timestamp, 1234567890123LL);
    EXPECT_EQ(u.reg_type, 2);
    EXPECT_EQ(u.nick, u"Nick \u00e9");
    EXPECT_EQ(u.timestamp_local, 99);
    EXPECT_EQ(again.UserThirdInfo().check_id, u"chk");
    EXPECT_EQ(again.UserThirdInfo().ErrorCode, 7);
    EXPECT_EQ(again.ThirdAuthList().Count(), 2);
    // Both an e-mail and a provider sign-in are filled in; the e-mail account is the one reported.
    EXPECT_EQ(again.LoginType(), 1);

    // The deciphered text: keys in table order, a UTF-16 ini text, the DES stream length.
    qv::TSafeIniFile raw;
    // Passing an ini hands out the deciphered text, which lets the test check the order of the
    // lines.
    again.ReLoadLocalUserInfo(&raw);
    rtl::TStringList lines;
    raw.GetStrings(lines);
    EXPECT_EQ(lines[0], u"[device]");
    EXPECT_EQ(lines[3], u"[user]");
    EXPECT_EQ(lines[4], u"email=me@x.example");
    EXPECT_EQ(lines[5], u"password=pw");
    const int64_t size = rtl::FileSizeOf(TUserInfo::AccountFilePath());
    // DES works on blocks of 8 bytes, and 4 more bytes are stored besides them. A size of 804
    // passes (800 % 8 = 0), while 800 fails (796 % 8 = 4).
    EXPECT_EQ((size - 4) % 8, 0);
}

TEST(AccountFile, ForeignDevicePlainTextAndDamagedFilesReadAsEmpty)
{
    AccountFixture f;
    fillAccount(f.Account(), u"me@x.example");
    f.Account().RefreshLocalUserInfo(false);
    // Another device: the id differs in letter case only.
    {
        qv::TSafeIniFile ini;
        // Set before loading, since the file on disk is enciphered; the matching callback below
        // enciphers it again on saving.
        ini.DecryptStreamCallback = &TUserInfo::DecryptIniFileToLoad;
        ini.LoadFromFile(TUserInfo::AccountFilePath());
        // Only the letter case changes, which proves that the device id is compared exactly.
        ini.WriteString(u"device", u"id", rtl::UpperCase(APIPostHelper()->AppID()));
        ini.EncryptStreamCallback = &TUserInfo::EncryptIniFileToSave;
        ini.SaveToFile(TUserInfo::AccountFilePath());
    }
    f.Account().ReLoadLocalUserInfo();
    EXPECT_EQ(f.Account().LoginType(), 0);
    EXPECT_EQ(f.Account().UserEmail(), u"");
    // The account is empty now, yet saving it must replace the foreign id, as the reload after it
    // confirms.
    f.Account().RefreshLocalUserInfo(false);
    f.Account().ReLoadLocalUserInfo();
    EXPECT_EQ(f.Account().DeviceInfo().id, APIPostHelper()->AppID()) << "the next save writes the current id";

    // Saved in test mode (plain text): foreign without it, and the reverse.
    fillAccount(f.Account(), u"plain@x.example");
    // The presence of this file switches to test mode, so the next save is plain text.
    f.env.WriteProgramFile("TestAPI.ini", "");
    f.Account().RefreshLocalUserInfo(false);
    // The searched text is UTF-16, with a zero byte after each letter. The length 9 is given
    // explicitly because a plain literal would end at the first zero.
    EXPECT_NE(testsupport::ReadFileText(rtl::ToSysPath(TUserInfo::AccountFilePath())).find(std::string("p\0l\0a\0i\0n", 9)), std::string::npos);
    // Removed before the reload, so the plain file is treated as an enciphered one and yields no
    // account.
    f.env.RemoveProgramFile("TestAPI.ini");
    f.Account().ReLoadLocalUserInfo();
    EXPECT_EQ(f.Account().UserEmail(), u"");

    // A file of impossible length.
    testsupport::WriteTextFile(rtl::ToSysPath(TUserInfo::AccountFilePath()), "0123456789");
    f.Account().ReLoadLocalUserInfo();
    EXPECT_EQ(f.Account().LoginType(), 0);
    EXPECT_NE(f.LogText().find("DecryptIniFileToLoad Error: Invalid data size!"), std::string::npos);
}

TEST(AccountFile, LogOutKeepsTheAddressAndTheAuthorisations)
{
    AccountFixture f;
    fillAccount(f.Account(), u"me@x.example");
    f.Account().LogOut();
    EXPECT_EQ(f.Account().LoginType(), 0);
    EXPECT_EQ(f.Account().UserEmail(), u"me@x.example");
    EXPECT_EQ(f.Account().ThirdAuthList().Count(), 2);
    // A fresh object proves that the logout reached the file and not just the memory.
    TUserInfo again;
    EXPECT_EQ(again.UserLoginInfo().password, u"");
    EXPECT_EQ(again.UserThirdInfo().third_type, u"google");
}

namespace {

// Shared by all windows that use recordingProc, in the order in which the messages are handled; a
// test clears it before use.
std::vector<std::string> received;

// Notes the class name of the window that got the notice; other messages take the default path.
win::LRESULT recordingProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp)
{
    if (msg == MSG_ACCOUNT_SYNC) {
        char16_t name[64] = {};
        const int n = win::GetClassNameW(hwnd, name, 64);
        received.push_back(rtl::StringToUtf8(rtl::String(name, size_t(n > 0 ? n : 0))));
        return 0;
    }
    return win::DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

TEST(AccountFile, SyncNoticeGoesToTheSixProductWindowsInOrder)
{
    backend::InstallHeadlessBackend();
    AccountFixture f;
    // Listed, and so created, in the reverse of the expected order, so the order of creation
    // cannot produce the expected result by accident.
    const struct {
        const char16_t* cls;
        const char16_t* caption;
    } windows[] = {{u"TTSLFormManager", u"TSLFormManager"}, {u"TTSLDWMainForm", u""}, {u"TFormParlo", u"Vexa Tessaly"},
                   {u"TMiniBar", u"Mini Search"}, {u"TformSettingsNew", u"Vexa Tessaly"}, {u"TMainBox", u"Vexa Tessaly"}};
    std::vector<win::HWND> made;
    for (const auto& w : windows) {
        win::WNDCLASSEXW cls;
        cls.lpfnWndProc = recordingProc;
        cls.lpszClassName = w.cls;
        win::RegisterClassExW(&cls);
        made.push_back(win::CreateWindowExW(0, w.cls, w.caption, win::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    }
    received.clear();
    f.Account().RefreshLocalUserInfo(true);
    // The notices are posted, not sent: without this loop the window procedure would not run and
    // the list would stay empty.
    win::MSG msg;
    while (win::PeekMessageW(&msg, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(&msg);
    EXPECT_EQ(received, (std::vector<std::string>{"TMainBox", "TformSettingsNew", "TMiniBar", "TFormParlo", "TTSLDWMainForm", "TTSLFormManager"}));
    EXPECT_NE(f.LogText().find("RefreshLocalUserInfo MSG_ACCOUNT_SYNC:"), std::string::npos);
    for (win::HWND w : made) win::DestroyWindow(w);
}

TEST(AccountFile, SyncNoticeReachesAWindowOfAnotherProgramHeadlessAndOnX11)
{
    // Headless: the display records what goes to another program's window.
    backend::InstallHeadlessBackend();
    auto* headless = static_cast<backend::HeadlessBackend*>(win::GetDisplayBackend());
    // Registered before the save, because the notice goes to the windows that can be found at that
    // moment.
    const uint64_t settings = headless->AddForeignWindow(u"TformSettingsNew", u"Vexa Tessaly");
    {
        // The inner block ends the fixture, and with it the account, before the display backend is
        // taken away.
        AccountFixture f;
        f.Account().RefreshLocalUserInfo(true);
        const auto posted = headless->ForeignPostedMessages(settings);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].msg, MSG_ACCOUNT_SYNC);
    }
    // Cleared so that the X11 backend can be installed later in the same process.
    win::SetDisplayBackend(nullptr);

    // X11: a second process shows the settings window and reports what reaches it.
    if (!backend::testing::XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    // The headless half is finished by now, so a machine without Xvfb skips only the part from
    // here on.
    backend::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start("320x240x24"));
    ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
    ::unsetenv("TSL_DISPLAY_BACKEND");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe. The parent closes its own write end after the
    // spawn, so a child that ends early makes fgets fail instead of blocking forever.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const char* argv[] = {TSL_POST_TOOL, "receive", "TformSettingsNew", "Vexa Tessaly", nullptr};
    ASSERT_EQ(posix_spawn(&pid, TSL_POST_TOOL, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* reader = ::fdopen(out[0], "r");
    char line[128] = {};
    // Waits for the child to report that it is ready; a notice posted earlier could find no
    // window.
    ASSERT_TRUE(std::fgets(line, sizeof line, reader));
    EXPECT_STREQ(line, "READY\n");
    ASSERT_STREQ(backend::InstallDisplayBackend(), "x11");
    {
        AccountFixture f;
        // Waits up to 100 times 20 ms, about 2 seconds, until this process can find the child's
        // window too.
        for (int i = 0; i < 100 && !foundation::FindSettingsWindow(); ++i) ::usleep(20000);
        f.Account().RefreshLocalUserInfo(true);
    }
    ASSERT_TRUE(std::fgets(line, sizeof line, reader));
    // 3028 is the decimal value of MSG_ACCOUNT_SYNC, so the right message crossed the process
    // border.
    EXPECT_STREQ(line, "GOT 3028 0 0\n");
    std::fclose(reader);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The backend goes before the X server it is connected to is stopped.
    win::SetDisplayBackend(nullptr);
    xvfb.Stop();
}
