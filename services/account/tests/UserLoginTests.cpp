/*
 * Drives the account object against a local HTTPS server whose answers are scripted per route.
 * Each test lists the answers first and the account calls take them in that order, so adding or
 * moving a call shifts every later expectation on the same route. The fixture holds the server,
 * the private environment and the captured log. A newly made TUserInfo is used to see what was
 * stored on disk, as opposed to what the first object still has in memory. Most tests end by
 * searching the log for their secret strings, which must come after the last call that could write
 * to it.
 */
#include "services/account/tests/AccountTestFixture.h"

#include "foundation/environment/ProductEnvironment.h"
#include "services/avatar/tests/TestPictures.h"
#include "services/config/ServiceSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace services;
using namespace testsupport;
using rtl::String;
namespace fs = std::filesystem;

namespace {

// Joins the text without escaping, so no argument may hold a quote or a backslash. The timestamp
// is larger than 32 bits can hold, which lets the login test show that it is read at full width.
std::string loginData(const std::string& email, const std::string& token, const std::string& avatar = {})
{
    return R"({"email":")" + email + R"(","token":")" + token + R"(","avatar":")" + avatar +
           R"(","nick":"Nk","timestamp":1700000000123,"reg_type":1})";
}

// Looks for these exact literals, so a new test must use one of them as its password or token to
// be covered. A failure prints the whole log after the secret.
void expectNoSecrets(const AccountFixture& f)
{
    const std::string log = f.LogText();
    for (const char* secret : {"PW-SECRET", "TK-SECRET", "3TK-SECRET", "RT-SECRET", "NEW3TK-SECRET", "NEWRT-SECRET"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

} // namespace

TEST(AccountLogin, LoginResultsAndWhatARejectionSignsOut)
{
    // Ten answers for the ten Login calls below: success, 6104, success, a refused connection,
    // then the six codes that the loop goes through.
    AccountFixture f(route("POST", "/user/login",
                           okAnswer(loginData("me@x.example", "TK-SECRET")) + "," + errorAnswer(6104) + "," + okAnswer(loginData("me@x.example", "TK-SECRET")) +
                               ",{\"refuse\":true}," + errorAnswer(5111) + "," + errorAnswer(6101) + "," + errorAnswer(6103) + "," +
                               errorAnswer(6102) + "," + errorAnswer(7010) + "," + errorAnswer(42)));
    TUserInfo& a = f.Account();
    EXPECT_EQ(a.Login(u"me@x.example", u"PW-SECRET"), TLoginError::leSucc);
    EXPECT_EQ(a.LoginType(), 1);
    EXPECT_EQ(a.UserLoginInfo().token, u"TK-SECRET");
    EXPECT_EQ(a.UserLoginInfo().timestamp, 1700000000123);
    // The local stamp comes from this machine's clock in seconds, not from the answer, so a few
    // seconds of difference are allowed.
    EXPECT_NEAR(double(a.UserLoginInfo().timestamp_local), double(TUserInfo::LocalUnixSeconds()), 5);

    // 6104 does more than fail the call: the stored password and token are wiped as well.
    EXPECT_EQ(a.Login(u"me@x.example", u"PW-SECRET"), TLoginError::leBadPassword);
    EXPECT_EQ(a.UserLoginInfo().password, u"");
    EXPECT_EQ(a.UserLoginInfo().token, u"");
    // A new object shares no memory with the first, so it can know 6104 only from the saved file.
    EXPECT_EQ(TUserInfo().UserLoginInfo().ErrorCode, 6104) << "the file was rewritten";

    // Signs in again, because the rejection above left nothing that the network failure could be
    // shown to keep.
    EXPECT_EQ(a.Login(u"me@x.example", u"PW-SECRET"), TLoginError::leSucc);
    EXPECT_EQ(a.Login(u"me@x.example", u"PW-SECRET"), TLoginError::leBadRequest) << "no answer";
    EXPECT_EQ(a.UserLoginInfo().ErrorCode, -1);
    EXPECT_EQ(a.UserLoginInfo().password, u"PW-SECRET") << "a network failure keeps the sign-in";
    EXPECT_EQ(a.UserLoginInfo().token, u"TK-SECRET");

    // In script order: 5111, 6101 and 6103 all become leBadEmail, 6102 becomes leAccountLocked,
    // 7010 becomes leMaxConnect, and the unlisted 42 falls back to leBadRequest.
    for (TLoginError expected : {TLoginError::leBadEmail, TLoginError::leBadEmail, TLoginError::leBadEmail, TLoginError::leAccountLocked,
                                 TLoginError::leMaxConnect, TLoginError::leBadRequest})
        EXPECT_EQ(a.Login(u"me@x.example", u"PW-SECRET"), expected);
    // Shows that the log was really captured. With an empty log the secret check below would pass
    // without proving anything.
    EXPECT_NE(f.LogText().find("RefreshLocalUserInfo MSG_ACCOUNT_SYNC:"), std::string::npos);
    expectNoSecrets(f);
}

TEST(AccountLogin, SignupResults)
{
    AccountFixture f(route("POST", "/user/register",
                           errorAnswer(6100) + "," + errorAnswer(6101) + "," + errorAnswer(6102) + "," + errorAnswer(1) + "," +
                               okAnswer(loginData("new@x.example", "TK-SECRET"))));
    TUserInfo& a = f.Account();
    // 6100 means occupied, 6101 and 6102 both mean invalid, and the unlisted code 1 is reported as
    // a network error.
    for (TSignupState expected : {TSignupState::susOccupied, TSignupState::susInvalid, TSignupState::susInvalid, TSignupState::susNetError})
        EXPECT_EQ(a.Signup(u"new@x.example", u"PW-SECRET"), expected);
    EXPECT_EQ(a.Signup(u"new@x.example", u"PW-SECRET"), TSignupState::susSucc);
    // A successful sign-up also signs the account in, with no separate Login call.
    EXPECT_EQ(a.LoginType(), 1);
    expectNoSecrets(f);
}

TEST(AccountLogin, TokenCheckWithoutAccountAndLockedProviderAccount)
{
    AccountFixture f(route("POST", "/user/third_login", okAnswer(loginData("g@x.example", "TK-SECRET"))) + "," +
                     route("POST", "/user/info", errorAnswer(5200)));
    TUserInfo& a = f.Account();
    // With no account stored the check must end locally. The request count of zero proves that no
    // token was sent.
    EXPECT_EQ(a.LoginByToken(), TLoginError::leLogout);
    EXPECT_EQ(f.server->RequestCount(), 0);

    TUserThirdInfo third;
    third.third_type = u"google";
    third.third_id = u"ID";
    third.email = u"g@x.example";
    third.third_token = u"3TK-SECRET";
    third.refresh_token = u"RT-SECRET";
    a.Login_Third(third);
    EXPECT_EQ(a.LoginType(), 3);
    a.RefreshLocalUserInfo(false);
    // 5200 from user/info locks a provider account too, and must clear the service token, both
    // provider tokens and the provider's id.
    EXPECT_EQ(a.LoginByToken(), TLoginError::leAccountLocked);
    EXPECT_EQ(a.UserThirdInfo().token, u"");
    EXPECT_EQ(a.UserThirdInfo().third_token, u"");
    EXPECT_EQ(a.UserThirdInfo().refresh_token, u"");
    EXPECT_EQ(a.UserThirdInfo().third_id, u"");
    expectNoSecrets(f);
}

TEST(AccountLogin, ProviderLoginResults)
{
    AccountFixture f(route("POST", "/user/third_login", errorAnswer(6102) + "," + errorAnswer(6110) + "," + errorAnswer(7010) + "," + errorAnswer(5)));
    TUserThirdInfo third;
    third.third_type = u"google";
    third.third_id = u"ID";
    third.email = u"g@x.example";
    // 6102, 6110, 7010 and 5 in turn. The type is still 0 afterwards, so none of these rejections
    // leaves a provider account signed in.
    for (TLoginError expected : {TLoginError::leAccountLocked, TLoginError::leBadEmail, TLoginError::leMaxConnect, TLoginError::leBadRequest})
        EXPECT_EQ(f.Account().Login_Third(third), expected);
    EXPECT_EQ(f.Account().LoginType(), 0);
    EXPECT_FALSE(rtl::FileExists(TUserInfo::AccountFilePath())) << "the caller saves";
}

// The whole outside sign-in: the page opens in the "browser" (a stand-in xdg-open that records
// its argument), the sign-in service answers "not finished" twice and then the account, and the
// login with it makes the provider's account the signed-in one.
TEST(AccountLogin, OutsideSignInEndToEnd)
{
    const std::string third = R"({"id":"G-1","email":"g@x.example","picture":"","token":"3TK-SECRET","refresh_token":"RT-SECRET","name":"Gee",)"
                              R"("token_scope":["https://www.googleapis.com/auth/calendar.readonly","email"]})";
    AccountFixture f(route("GET", "/sso/login/login", errorAnswer(1001, false) + "," + errorAnswer(1001, false) + "," + okAnswer(third, false)) +
                     "," + route("POST", "/user/third_login", okAnswer(loginData("g@x.example", "TK-SECRET"))));
    const std::string bin = f.env.Root() + "/bin", record = f.env.Root() + "/opened.txt";
    fs::create_directories(bin);
    // The script appends its first argument and a newline to the record. It needs the execute bit
    // and a folder at the front of PATH to be found before a real xdg-open.
    WriteTextFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    // Kept so that the search path can be put back for the tests that run later in this process.
    const std::string oldPath = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    TUserInfo& a = f.Account();
    a.Login(u"", u"");
    const String first = a.GetThirdCheckID(true);
    EXPECT_TRUE(rtl::StartsStr(APIPostHelper()->AppID(), first));
    // This second id is the one used from here on: in the page address, in the polling and in the
    // log search.
    const String check = a.GetThirdCheckID(true);
    EXPECT_TRUE(a.OpenThirdLoginAuth(u"google", check));
    // The script runs as a process of its own and may write late. The wait is at most 300 times 10
    // ms, about 3 seconds; after that the record is still empty and the address comparison fails.
    for (int i = 0; i < 300 && ReadFileText(record).empty(); ++i) ::usleep(10000);
    ::setenv("PATH", oldPath.c_str(), 1);
    const std::string page = ReadFileText(record);
    // rfind with position 0 is a prefix test, needed because the record ends in a newline. The id
    // is compared as it stands, so it must pass through query encoding unchanged.
    EXPECT_EQ(page.rfind("https://" + f.server->HostAndPort() + "/sso/login/google?driver_id=" + rtl::StringToUtf8(check) + "&lan=en&url=127.0.0.1&from=tsl", 0), 0u) << page;

    TUserThirdInfo result;
    // The two 1001 answers leave third_id empty and the third fills it, so the loop ends after
    // three of its five attempts.
    for (int attempt = 0; attempt < 5 && result.third_id.empty(); ++attempt) result = a.ThirdAuthCheck(u"google", check);
    EXPECT_EQ(f.server->RequestCount("/sso/login/login"), 3);
    EXPECT_EQ(result.third_id, u"G-1");
    EXPECT_EQ(result.name, u"Gee");
    EXPECT_EQ(result.check_id, check);
    // The entry's name is provider and e-mail. Its value is provider, provider token, refresh
    // token, display name and a number, parted by bars.
    EXPECT_EQ(a.ThirdAuthList().Values(u"google|g@x.example"), u"google|3TK-SECRET|RT-SECRET|Gee|0") << "a calendar scope gives 0";
    EXPECT_EQ(a.Login_Third(result), TLoginError::leSucc);
    EXPECT_EQ(a.LoginType(), 3);
    EXPECT_EQ(a.UserEmail(), u"g@x.example");
    // This is the token from the service's own login answer, not the provider's 3TK-SECRET.
    EXPECT_EQ(a.UserThirdInfo().token, u"TK-SECRET");
    // The check id never reaches the log.
    EXPECT_EQ(f.LogText().find(rtl::StringToUtf8(check)), std::string::npos);
    expectNoSecrets(f);
}

TEST(AccountLogin, AuthorisationScopesAndRemovalInAnyCase)
{
    // There is no name here, which gives the empty field between two bars in the entries below,
    // and no calendar scope, which gives 401 in place of 0.
    const std::string third = R"({"id":"G-1","email":"g@x.example","token":"3TK-SECRET","refresh_token":"RT-SECRET","token_scope":["email"]})";
    // A refresh answer as the sign-in service sends it: enciphered with the refresh key (the
    // shipped one here: its 16 bytes, then 16 zero bytes), made with the openssl command.
    std::string hexKey;
    // Writes each byte as two hex digits, high half first: 0x4B gives "4B" in lower case. The cast
    // keeps a byte above 0x7F from shifting as a negative number and indexing before the string.
    for (char c : DefaultServiceSettings().RefreshKey) hexKey += "0123456789abcdef"[(unsigned char)c >> 4], hexKey += "0123456789abcdef"[c & 15];
    hexKey += std::string(32, '0');
    // -K takes the raw key, so no password derivation is involved, -nosalt leaves out the salt
    // header and -A keeps the base64 on one line.
    const std::string refreshed = CommandOutput("openssl enc -aes-256-ecb -nosalt -base64 -A -K " + hexKey,
                                                R"({"status":"ok","data":{"token":"NEW3TK-SECRET","refresh_token":"NEWRT-SECRET"}})");
    // The first refresh gets a plain error and the second the enciphered text. dump() turns that
    // text into a quoted JSON string.
    AccountFixture f(route("GET", "/sso/login/login", okAnswer(third, false)) + "," +
                     route("GET", "/sso/login/refresh", errorAnswer(77, false) + R"(,{"body":)" + packs::TJsonValue(refreshed).dump() + "}"));
    TUserInfo& a = f.Account();
    const TUserThirdInfo r = a.ThirdAuthCheck(u"google", u"chk");
    EXPECT_EQ(a.ThirdAuthList().Values(u"google|g@x.example"), u"google|3TK-SECRET|RT-SECRET||401");
    EXPECT_EQ(a.LoginType(), 0) << "checking does not sign in";
    // A refresh that fails keeps the old tokens with the error code.
    a.RefreshThirdToken(r);
    // The plain answer cannot be deciphered, so its code 77 is never read and the entry ends in
    // -1.
    EXPECT_EQ(a.ThirdAuthList().Values(u"google|g@x.example"), u"google|3TK-SECRET|RT-SECRET||-1") << "a refresh answer must decipher with the refresh key";
    const TUserThirdInfo renewed = a.RefreshThirdToken(r);
    EXPECT_EQ(renewed.third_token, u"NEW3TK-SECRET");
    // Both tokens are replaced and the number returns from -1 to 401.
    EXPECT_EQ(a.ThirdAuthList().Values(u"google|g@x.example"), u"google|NEW3TK-SECRET|NEWRT-SECRET||401");
    a.RemoveThirdAuth(u"GOOGLE|G@X.EXAMPLE");
    EXPECT_EQ(a.ThirdAuthList().Count(), 0);
    // Read by a new object, so the removal has reached the file too.
    EXPECT_EQ(TUserInfo().ThirdAuthList().Count(), 0);
    expectNoSecrets(f);
}

namespace {


// Base64 with padding, for picture bytes that a JSON script cannot carry raw. "M" is 0x4D: shifted
// to 0x4D0000 it gives the indexes 19 and 16, so the result is "TQ==".
std::string b64(const std::string& bytes)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round to a huge number for inputs
    // shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for bytes from 0x80 up, which JPEG data has from its first byte: a
        // negative char would set the high bits and push v >> 18 beyond the table.
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += t[v & 63];
    }
    if (bytes.size() - i == 1) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += t[v >> 18], out += t[(v >> 12) & 63], out += "==";
    } else if (bytes.size() - i == 2) {
        // Two bytes left give three characters and one '='. "Ma" becomes 0x4D6100, with indexes
        // 19, 22 and 4, so "TWE=".
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += t[v >> 18], out += t[(v >> 12) & 63], out += t[(v >> 6) & 63], out += '=';
    }
    return out;
}

} // namespace

TEST(AccountAvatar, LoginAnswerStartsTheDownloadThatStoresThePngCopy)
{
    // The offered file name has a folder step in it. The test later expects the download as up.jpg
    // inside the Data folder.
    HttpsTestServer pictures(R"({"routes":[)" +
                             route("GET", "/pics/me.jpg",
                                   R"({"body_b64":")" + b64(JpegBytes(40, 30, 90, 90, 90)) + R"(","headers":[["Content-Disposition","attachment; filename=\"../up.jpg\"; size=1"]]})") +
                             "]}");
    const std::string avatarUrl = pictures.Url("/pics/me.jpg");
    AccountFixture boot(route("POST", "/user/login", okAnswer(loginData("me/../x@x.example", "TK-SECRET", avatarUrl))) + "," +
                        route("POST", "/user/edit", okAnswer("{}")));
    TUserInfo& a = boot.Account();
    EXPECT_EQ(a.Login(u"me/../x@x.example", u"PW-SECRET"), TLoginError::leSucc);
    // The download goes on after Login has returned, so the files may be looked at only after this
    // wait.
    AccountFixture::WaitForTransfers();
    const String own = a.OwnAvatarFile();
    EXPECT_EQ(pictures.RequestCount("/pics/me.jpg"), 1);
    EXPECT_EQ(own, foundation::GetUserDataDir() + u"Data/vexa_me..x_x.example.png") << "no path from service data";
    ASSERT_TRUE(rtl::FileExists(own));
    EXPECT_TRUE(rtl::FileExists(foundation::GetUserDataDir() + u"Data/up.jpg"));
    EXPECT_EQ(a.GetUserAvatarPicPath(), own);

    // Shown from the stored picture; a blank nick sends nothing; a cancelled pick changes nothing.
    int shownWidth = 0;
    EXPECT_TRUE(a.GetUserAvatar(48, 48, false, nullptr, [&](qv::TPngImage& p) { shownWidth = p.Width(); }));
    EXPECT_EQ(shownWidth, 48);
    // Taken before the blank nick and the cancelled pick, so that one comparison shows that
    // neither sent a request.
    const int before = boot.server->RequestCount();
    EXPECT_FALSE(a.RefreshUserNick(u"   "));
    String filter;
    // An empty path from the picker means cancelled, and the call still returns true.
    EXPECT_TRUE(a.GetUserAvatar(48, 48, true, [&](const String&, const String& f) { filter = f; return String(); }, nullptr));
    EXPECT_EQ(filter, TUserInfo::AvatarDialogFilter);
    EXPECT_EQ(boot.server->RequestCount(), before);
    // A picked picture is cut, stored and uploaded.
    const std::string picked = boot.env.Root() + "/big.jpg";
    WriteTextFile(picked, JpegBytes(600, 300, 90, 90, 90));
    EXPECT_TRUE(a.GetUserAvatar(64, 64, true, [&](const String&, const String&) { return rtl::Utf8ToString(picked); }, nullptr));
    AccountFixture::WaitForTransfers();
    EXPECT_EQ(boot.server->RequestCount("/user/edit"), 1);
    // The folder of the picked file is remembered, with its closing slash.
    EXPECT_EQ(a.AvatarDialogFolder(), rtl::Utf8ToString(boot.env.Root() + "/"));
    expectNoSecrets(boot);
}

TEST(AccountLogin, AnswerReadersStopAtTheFirstBadMember)
{
    TUserLoginInfo login;
    login.avatar = u"old";
    // The e-mail is missing, so reading ends there with 0, although a token is present.
    EXPECT_EQ(ReadLoginAnswer(u"{\"status\":\"ok\",\"data\":{\"token\":\"t\"}}", login, nullptr), 0);
    EXPECT_EQ(login.avatar, u"old") << "no e-mail: nothing after it is read";
    // 1e300 fits no integer, so reading stops at the timestamp. The e-mail and nick keep what was
    // read, and the absent avatar has replaced "old" with an empty text.
    EXPECT_EQ(ReadLoginAnswer(u"{\"data\":{\"email\":\"e\",\"token\":\"t\",\"nick\":\"n\",\"timestamp\":1e300}}", login, nullptr), 1);
    EXPECT_EQ(login.email, u"e");
    EXPECT_EQ(login.avatar, u"");
    EXPECT_EQ(login.nick, u"n");
    TUserThirdInfo third;
    // With a provider record passed in, e-mail and token go there, while the timestamp still goes
    // to the login record.
    EXPECT_EQ(ReadLoginAnswer(u"{\"data\":{\"email\":\"g\",\"token\":\"T\",\"timestamp\":5,\"reg_type\":2}}", login, &third), 2);
    EXPECT_EQ(third.email, u"g");
    EXPECT_EQ(third.token, u"T");
    EXPECT_EQ(login.email, u"e") << "a provider answer leaves the login account's e-mail";
    EXPECT_EQ(login.timestamp, 5);
    ReadThirdCheckAnswer(u"{\"data\":{\"id\":\"1\",\"email\":\"m\",\"token\":\"a\",\"refresh_token\":\"b\",\"token_scope\":[\"X.Calendar\",\"y\"]}}", third);
    // Scopes are put in lower case and each one is closed by a bar, the last one too.
    EXPECT_EQ(third.token_scope, u"x.calendar|y|");
}
