/*
 * Drives the service client through real TLS requests against a local test server and compares
 * what arrived there, what the client returned and what it logged. Most tests build an ApiFixture,
 * which points the service hosts at one server, redirects the log to a file and makes the
 * process-wide client; the test then calls an endpoint and reads the server's request log.
 * Credentials in the test data carry the marker SECRET, so one search of the log text shows
 * whether a value leaked. The client, its settings and the log file are process-wide, so these
 * tests cannot share a process in parallel.
 */
#include "services/api/APIPostHelper.h"

#include "CommonLib/QvControl/ini/TIniFile.h"
#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/environment/ProductEnvironment.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "foundation/log/Log.h"
#include "foundation/registry/RegistryClass.h"
#include "foundation/scrambler/Scrambler.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/json/Json.h"
#include "services/api/LogMask.h"
#include "services/config/ServiceSettings.h"
#include "services/config/tests/ServiceTestEnv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

using namespace services;
using rtl::String;
using testsupport::HttpsTestServer;
using testsupport::ServiceTestEnv;
namespace fs = std::filesystem;

namespace {

const std::string BodyKey = "Tk3yOfTheBodyCipher0123456789abc";
// Sixteen characters, half the length of BodyKey, so tests with this key also cover the zero
// padding in aesAnswer.
const std::string RefreshKey = "R3freshKey0123ab";



// An answer enciphered as the service does it, made with the openssl command.
std::string aesAnswer(const std::string& json, const std::string& key)
{
    std::string hexKey;
    // AES-256 takes 32 key bytes, so a shorter key is filled with zeros: the 16 characters of
    // RefreshKey become 32 hex digits followed by 32 times "0". A longer key is cut after 32
    // bytes.
    for (size_t i = 0; i < 32; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", i < key.size() ? (unsigned char)key[i] : 0);
        hexKey += b;
    }
    std::string out = testsupport::CommandOutput("openssl enc -aes-256-ecb -nosalt -base64 -A -K " + hexKey, json);
    return out;
}

std::string b64(const std::string& text)
{
    rtl::Bytes out;
    packs::Base64Decode(text, out);
    return std::string(out.begin(), out.end());
}

// Adds the quotes and escapes, so that a text can be spliced into the routes JSON as a string
// value.
std::string quoted(const std::string& s) { return packs::TJsonValue(s).dump(); }

packs::TJsonValue logEntries(const HttpsTestServer& server) { return *packs::JsonParse(server.LogText()); }

// Keeps the order in which the headers arrived, which the order checks below depend on.
std::vector<std::string> headerNames(const packs::TJsonValue& entry)
{
    std::vector<std::string> names;
    for (const auto& h : entry["headers"]) names.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
    return names;
}

// The client against one test server that plays the service API and the sign-in service.
struct ApiFixture {
    // Declared before the server and therefore destroyed after it: the environment outlives the
    // server that runs in it.
    ServiceTestEnv env;
    std::unique_ptr<HttpsTestServer> server;
    std::string logFile;
    explicit ApiFixture(const std::string& routes, bool testMode = false)
    {
        // The server gets the client's BodyKey. With it, it deciphers request bodies into
        // "body_plain" and enciphers the answers marked "aes".
        server = std::make_unique<HttpsTestServer>(R"({"aes_key":")" + BodyKey + R"(","routes":[)" + routes + "]}");
        const std::string host = server->HostAndPort();
        env.SetServices({{"ApiHost", host}, {"SsoHost", host}, {"TestApiHost", host}, {"TestSsoHost", host},
                         {"MirrorHostA", host}, {"MirrorHostB", host}, {"BodyKey", BodyKey}, {"RefreshKey", RefreshKey}});
        if (testMode) env.WriteProgramFile("TestAPI.ini", "");
        logFile = env.Root() + "/api.log";
        foundation::SetLogFile(rtl::Utf8ToString(logFile));
        // Drops a client left from before. The new one is made only after the hosts, the optional
        // TestAPI.ini and the log file are in place, so its constructor already meets them.
        FreeAPIPostHelper();
        CreateAPIPostHelper();
        APIPostHelper()->RequestTimeout = 3;
    }
    ~ApiFixture()
    {
        // The client goes first, while the server and the log file it may use still exist.
        FreeAPIPostHelper();
        foundation::SetLogFile({});
    }
    std::string LogText() const
    {
        const std::string raw = testsupport::ReadFileText(logFile);
        // The log file holds UTF-16 text after two leading bytes, which are skipped. A file
        // shorter than that gives an empty text, and an odd last byte is dropped by the division.
        return raw.size() < 2 ? std::string() : rtl::StringToUtf8(String(reinterpret_cast<const char16_t*>(raw.data() + 2), (raw.size() - 2) / 2));
    }
};

} // namespace

// Starts the client three times with different contents of the two stores: the id only in the ini
// file, a different id in the registry, and no id at all. The id is settled while the client is
// made, so each round frees the old client before the next one.
TEST(ApiClient, DeviceIdIsCopiedBothWaysAndMadeWhenMissing)
{
    ServiceTestEnv env;
    const String iniPath = foundation::GetUserDataDir() + u"Config.ini";
    foundation::TRegistry reg;
    reg.SetRootKey(win::HKEY_CURRENT_USER);
    // Only in the ini file: copied into the registry.
    qv::TIniFile(iniPath).WriteString(u"Main", u"guid", u"ini-device-id");
    CreateAPIPostHelper();
    // AppID is the MD5 of the id's text exactly as stored; the scrambled id further down is hashed
    // without decoding it first.
    EXPECT_EQ(rtl::StringToUtf8(APIPostHelper()->AppID()), testsupport::Md5sum("ini-device-id"));
    ASSERT_TRUE(reg.OpenKey(DeviceIdKey, false));
    EXPECT_EQ(reg.ReadString(u"AppID"), u"ini-device-id");
    FreeAPIPostHelper();
    // The registry wins and is copied into the ini file.
    reg.WriteString(u"AppID", u"registry-id");
    CreateAPIPostHelper();
    EXPECT_EQ(qv::TIniFile(iniPath).ReadString(u"Main", u"guid", {}), u"registry-id");
    FreeAPIPostHelper();
    // Neither: a new scrambled id of a GUID and the machine's id.
    reg.DeleteValue(u"AppID");
    fs::remove(rtl::ToSysPath(iniPath));
    CreateAPIPostHelper();
    const String made = reg.ReadString(u"AppID");
    const auto raw = b64(rtl::StringToUtf8(made));
    EXPECT_EQ(APIPostHelper()->AppID().size(), 32u);
    EXPECT_EQ(rtl::StringToUtf8(APIPostHelper()->AppID()), testsupport::Md5sum(rtl::StringToUtf8(made)));
    EXPECT_EQ(made.find(u'\n'), String::npos);
    // The GUID part is new on each run, so only the length of the decoded id can be checked, not
    // its bytes.
    EXPECT_GT(raw.size(), 37u);
    const String guid = TAPIPostHelper::GetMachineGuid();
    // A machine without a readable id gives an empty text, which is a valid result and skips the
    // pattern.
    if (!guid.empty()) EXPECT_TRUE(std::regex_match(rtl::StringToUtf8(guid), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    FreeAPIPostHelper();
}

TEST(ApiClient, PostSendsTheEncipheredBodyWithHeadersInOrderAndReadsTheEncipheredAnswer)
{
    // The upper-case "OK" must count as success too; other tests answer with "ok".
    ApiFixture f(R"({"method":"POST","path":"/user/login","answers":[{"body":"{\"status\":\"OK\",\"data\":{\"token\":\"T0KEN-SECRET\"}}","aes":true}]})");
    const TRespondData r = APIPostHelper()->PostUserLogin({u"a@b.example", u"Pa55-SECRET"});
    EXPECT_TRUE(r.Status);
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_NE(r.Data.find(u"T0KEN-SECRET"), String::npos);
    const auto log = logEntries(*f.server);
    ASSERT_EQ(log.size(), 1u);
    // Compared as text, so the order of the members counts: email before password.
    EXPECT_EQ(log[0]["body_plain"], R"({"email":"a@b.example","password":"Pa55-SECRET"})") << "deciphered with openssl";
    const auto headers = headerNames(log[0]);
    std::vector<std::string> ours;
    for (const auto& h : headers)
        if (h.rfind("lan:", 0) == 0 || h.rfind("device:", 0) == 0 || h.rfind("ver:", 0) == 0 || h.rfind("fullver:", 0) == 0 || h.rfind("debug:", 0) == 0)
            ours.push_back(h);
    // The filter above also lets "debug:" through, so this comparison fails both for a wrong order
    // and for a debug header sent outside test mode.
    EXPECT_EQ(ours, (std::vector<std::string>{"lan: en", "device: " + rtl::StringToUtf8(APIPostHelper()->AppID()), "ver: 4",
                                               "fullver: 4.0.0.0"}));
    EXPECT_NE(std::find(headers.begin(), headers.end(), "User-Agent: Mozilla/4.0"), headers.end());
    EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Type: application/x-www-form-urlencoded"), headers.end());
    // The openssl command reads our enciphered answers too (the codec's lines of 76 characters).
    EXPECT_EQ(TAPIPostHelper::DataDeEncrypt(BodyKey, rtl::Utf8ToString(aesAnswer("{\"x\":1}", BodyKey)), false), u"{\"x\":1}");
    // The password of the request and the token of the answer both end in the marker, so this
    // covers both directions.
    EXPECT_EQ(f.LogText().find("SECRET"), std::string::npos);
}

TEST(ApiClient, TestModeSendsPlainJsonWithTheDebugHeaderToTheTestBases)
{
    ApiFixture f(R"({"method":"POST","path":"/user/info","answers":[{"body":"{\"status\":\"fail\",\"error\":{\"code\":5200,\"message\":\"locked\"},\"token\":\"T0KEN-SECRET\"}"}]},)"
                 R"({"method":"GET","path":"/sso/sso/login/login","answers":[{"body":"{\"status\":\"ok\"}"}]})",
                 true);
    const TRespondData r = APIPostHelper()->PostCheckUserInfo({u"T0KEN-SECRET"});
    EXPECT_FALSE(r.Status);
    EXPECT_EQ(r.ErrorCode, 5200);
    EXPECT_EQ(r.ErrorMessage, u"locked");
    // The doubled "sso" in the route is intended: the first comes from the test base, the second
    // from the endpoint's own path.
    EXPECT_TRUE(APIPostHelper()->GetThirdLogin({u"driver-SECRET", u"google", true}).Status) << "test SSO base ends in /sso/";
    const auto log = logEntries(*f.server);
    ASSERT_EQ(log.size(), 2u);
    // The raw bytes are compared here, since in test mode the body goes out as plain JSON without
    // the AES layer.
    EXPECT_EQ(b64(log[0]["body_b64"].get<std::string>()), std::string(R"({"token":"T0KEN-SECRET"})"));
    const auto headers = headerNames(log[0]);
    EXPECT_NE(std::find(headers.begin(), headers.end(), "debug: 1"), headers.end());
    EXPECT_EQ(f.LogText().find("SECRET"), std::string::npos) << f.LogText();
    // Shows that the texts were logged in masked form; an empty log would pass the check above as
    // well.
    EXPECT_NE(f.LogText().find("xxxxxx"), std::string::npos);
}

TEST(ApiClient, ResponDataTable)
{
    ServiceTestEnv env;
    // The code stays -1 when the answer is no JSON or has no "status", and becomes 0 once a status
    // was read. A service code replaces it only if it fits: 6102.0 counts as 6102, while 1e130 is
    // out of range for an int, so the code stays 0 and its message "m" is not taken over either.
    const struct {
        const char* answer;
        bool status;
        int code;
        const char* message;
    } cases[] = {
        {R"({"status":"OK","data":{}})", true, 0, ""},
        {R"({"status":"bad","error":{"code":6104,"message":"wrong password"}})", false, 6104, "wrong password"},
        {"<html><body>502</body></html>", false, -1, ""},
        {R"({"status":"bad"})", false, 0, ""},
        {R"({"status":"bad","error":{"code":1e130,"message":"m"}})", false, 0, ""},
        {R"({"status":"bad","error":{"code":6102.0,"message":"m"}})", false, 6102, "m"},
        {R"({"data":{}})", false, -1, ""},
        {"", false, -1, ""},
    };
    for (const auto& c : cases) {
        const TRespondData r = TAPIPostHelper::ResponData(nullptr, rtl::Utf8ToString(c.answer));
        EXPECT_EQ(r.Status, c.status) << c.answer;
        EXPECT_EQ(r.ErrorCode, c.code) << c.answer;
        EXPECT_EQ(r.ErrorMessage, rtl::Utf8ToString(c.message)) << c.answer;
    }
    // An enciphered answer that is no Base64 of whole blocks.
    EXPECT_EQ(TAPIPostHelper::ResponData(&BodyKey, u"abc").ErrorCode, -1);
}

TEST(ApiClient, RefreshAnswersUseTheRefreshKeyAndOtherGetsNone)
{
    // This answer is enciphered here with RefreshKey, because the server's own "aes" option would
    // use BodyKey.
    ApiFixture f(R"({"method":"GET","path":"/sso/login/REFRESH","answers":[{"body":)" +
                 quoted(aesAnswer(R"({"status":"ok","data":{"token":"NEW-SECRET","refresh_token":"R-SECRET"}})", RefreshKey)) +
                 R"(}]},{"method":"GET","path":"/plain","answers":[{"body":"{\"status\":\"ok\"}"}]})");
    const String base = rtl::Utf8ToString(f.server->Url(""));
    // GetData receives nothing but the address, so the address decides how the answer is read. The
    // upper-case REFRESH must select the refresh key as well, whereas the /plain answer below is
    // read as it stands.
    const TRespondData r = APIPostHelper()->GetData(base + u"/sso/login/REFRESH?driver_id=&refresh_token=OLD-SECRET");
    EXPECT_TRUE(r.Status);
    EXPECT_NE(r.Data.find(u"NEW-SECRET"), String::npos);
    EXPECT_TRUE(APIPostHelper()->GetData(base + u"/plain?x=1").Status);
    // Failing requests log their address with the secret query values masked.
    APIPostHelper()->GetData(base + u"/none?token=Q-SECRET&driver_id=D-SECRET&type=google");
    EXPECT_EQ(f.LogText().find("SECRET"), std::string::npos) << f.LogText();
    EXPECT_NE(f.LogText().find("token=xxxxxx&driver_id=xxxxxx&type=google"), std::string::npos);
}

TEST(ApiClient, TimeOutsAndCertificatesThatDoNotVerifyFail)
{
    ApiFixture f(R"({"method":"POST","path":"/user/login","answers":[{"body":"{}","delay":2.5}]})");
    // The answer is delayed by 2.5 seconds. The fixture's limit of 3 seconds would let it through,
    // so the limit is lowered below the delay.
    APIPostHelper()->RequestTimeout = 1;
    TRespondData r = APIPostHelper()->PostUserLogin({u"a", u"b"});
    EXPECT_TRUE(r.IsTimeOut);
    EXPECT_FALSE(r.Status);
    for (auto kind : {testsupport::ServerKind::SelfSigned, testsupport::ServerKind::WrongHost}) {
        HttpsTestServer bad(R"({"routes":[{"path":"/plain","answers":[{"body":"{\"status\":\"ok\"}"}]}]})", kind);
        r = APIPostHelper()->GetData(rtl::Utf8ToString(bad.Url("/plain")));
        EXPECT_FALSE(r.Status);
        EXPECT_EQ(r.ErrorCode, -1);
        // Zero requests show that the connection is given up during the TLS handshake, before an
        // address or a header has been sent.
        EXPECT_EQ(bad.RequestCount(), 0);
    }
}

TEST(ApiClient, MultipartBodyBytesAndTheEditRequest)
{
    ApiFixture f(R"({"method":"POST","path":"/user/edit","answers":[{"body":"{\"status\":\"ok\"}","aes":true}]})");
    // The empty nick and the unreadable file are both left out, so no part remains to be sent.
    EXPECT_FALSE(APIPostHelper()->PostUserEdit({u"TK", u"", u"/no/such/file.png"}).Status);
    EXPECT_EQ(f.server->RequestCount(), 0) << "nothing to send: no request";

    const std::string file = f.env.Root() + "/pic.png";
    // The length is given explicitly because the data contains a zero byte, at which a plain C
    // string would end. The multipart body must carry that byte unchanged.
    testsupport::WriteTextFile(file, std::string("\x89PNG\0\1", 6));
    rtl::TStringList values, files;
    values.Add(u"nick=N\u00e9");
    files.Add(u"avatar=" + rtl::Utf8ToString(file));
    // Each delimiter is "--" plus the boundary, so "----b" appears with six dashes; the last one
    // has a further "--" behind it.
    EXPECT_EQ(TAPIPostHelper::BuildMultipartBody(&values, &files, u"----b"),
              "------b\r\nContent-Disposition: form-data; name=\"nick\"\r\n\r\nN\xc3\xa9\r\n"
              "------b\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"pic.png\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" + std::string("\x89PNG\0\1", 6) + "\r\n------b--\r\n");
    // Fifteen digits: two each for month, day, year, hour, minute and second, and three for the
    // milliseconds.
    EXPECT_TRUE(std::regex_match(rtl::StringToUtf8(TAPIPostHelper::NewBoundary()), std::regex("----[0-9]{15}")));

    EXPECT_TRUE(APIPostHelper()->PostUserEdit({u"BEARER-SECRET", u"", rtl::Utf8ToString(file)}).Status);
    const auto log = logEntries(*f.server);
    const auto headers = headerNames(log[0]);
    const auto fullver = std::find_if(headers.begin(), headers.end(), [](const std::string& h) { return h.rfind("fullver:", 0) == 0; });
    ASSERT_NE(fullver, headers.end());
    // Makes sure that a header follows, since fullver[1] below reads the one directly after it.
    ASSERT_NE(fullver + 1, headers.end());
    EXPECT_EQ(fullver[1], "Authorization: Bearer BEARER-SECRET") << "after the common headers";
    EXPECT_EQ(f.LogText().find("SECRET"), std::string::npos);
}

TEST(ApiClient, ServerSelectionSkipsADeadSavedServerAndPrefersTheBuiltInBase)
{
    ApiFixture f(R"({"method":"GET","path":"/dead/","answers":[{"status":404}]},{"method":"GET","path":"/","answers":[{"body":"up"}]})");
    // A saved server that answers 404 and a list that would be tried last.
    qv::TIniFile ini(foundation::GetUserDataDir() + u"Config.ini");
    const String dead = rtl::Utf8ToString(f.server->Url("/dead/"));
    ini.WriteString(u"NetWork", u"API_Sever", foundation::ScrambleEncodeA(dead));
    // Names under .invalid never resolve, so a selection that went by this list could not succeed.
    ini.WriteString(u"NetWork", u"API_List", foundation::ScrambleEncodeA(u"listed.invalid\r\n"));
    // The saved server is probed first and answers 404, then the current base answers and is
    // taken. It also replaces the dead entry in the ini file, in scrambled form.
    APIPostHelper()->CheckNetwork();
    const String builtIn = rtl::Utf8ToString(f.server->Url("/"));
    EXPECT_EQ(APIBase(), builtIn);
    EXPECT_EQ(foundation::ScrambleDecodeA(ini.ReadString(u"NetWork", u"API_Sever", {})), builtIn);
    EXPECT_EQ(f.server->RequestCount("/dead/"), 1);
    EXPECT_EQ(f.server->RequestCount("/myfilelist/list-tsl"), 0) << "no list needed";
    // A built-in base that fails: the list's reachable host, probed without a scheme.
    SetAPIBase(u"https://127.0.0.1:1/");
    // The round before saved a working server, which would be tried first and win; clearing it
    // forces the search on to the list.
    ini.WriteString(u"NetWork", u"API_Sever", {});
    ini.WriteString(u"NetWork", u"API_List", foundation::ScrambleEncodeA(rtl::Utf8ToString(f.server->HostAndPort()) + u"\r\n"));
    APIPostHelper()->CheckNetwork();
    // The list holds only host and port, so the selection has to add the scheme and the closing
    // slash that a base needs.
    EXPECT_EQ(APIBase(), u"https://" + rtl::Utf8ToString(f.server->HostAndPort()) + u"/");
}

TEST(ApiClient, QueryEncodingAndLogMasks)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } queries[] = {{u"abc-._~/:=", u"abc-._~/:="}, {u"a&b#c%d+e f", u"a%26b%23c%25d%2Be%20f"}, {u"\u00e9\n", u"%C3%A9%0A"}};
    for (const auto& q : queries) EXPECT_EQ(EncodeQueryValue(q.in), q.out);
    const struct {
        const char16_t* in;
        const char16_t* out;
    } jsons[] = {
        {u"{\"password\":\"p\\\"w\",\"email\":\"e\"}", u"{\"password\":\"xxxxxx\",\"email\":\"e\"}"},
        {u"{\"data\":{\"token\" : \"t\",\"refresh_token\":\"r\",\"third_token\":\"x\"}}",
         u"{\"data\":{\"token\" : \"xxxxxx\",\"refresh_token\":\"xxxxxx\",\"third_token\":\"xxxxxx\"}}"},
        {u"{\"token\":12,\"tokens\":\"keep\"}", u"{\"token\":xxxxxx,\"tokens\":\"keep\"}"},
        {u"{\"token\":\"unterminated", u"{\"token\":\"xxxxxx\""},
    };
    for (const auto& j : jsons) EXPECT_EQ(MaskJsonForLog(j.in), j.out);
    // Query names are compared without regard to case, unlike the JSON names, so "Token" is masked
    // and keeps its spelling.
    EXPECT_EQ(MaskUrlForLog(u"https://h/p?Token=a&x=1&refresh_token=b"), u"https://h/p?Token=xxxxxx&x=1&refresh_token=xxxxxx");
}

TEST(ApiClient, EndpointBodiesAndTheSignInPage)
{
    ApiFixture f(R"({"method":"POST","path":"/user/third_login","answers":[{"body":"{}"}]},)"
                 R"({"method":"POST","path":"/user/remove-info","answers":[{"body":"{}"}]})");
    APIPostHelper()->PostUserThirdLogin({u"ID", u"google", {u"m@x.example", u"unused"}});
    APIPostHelper()->PostUserRemoveInfo({u"TK", u"", u"x"});
    const auto log = logEntries(*f.server);
    ASSERT_EQ(log.size(), 2u);
    // The password of login_data is not sent, and third_type goes out under the name "type".
    EXPECT_EQ(log[0]["body_plain"], R"({"email":"m@x.example","third_id":"ID","type":"google"})");
    // A non-empty avatar only marks the member to be cleared: it is sent with an empty value, and
    // the "x" stays behind. The empty nick is left out altogether.
    EXPECT_EQ(log[1]["body_plain"], R"({"token":"TK","avatar":""})");
    const String page = APIPostHelper()->ThirdLoginPageUrl({u"dr&v", u"google", false});
    // is_login = false shows up as action=onlyauth, and the "&" in the driver id is encoded so
    // that it cannot start a new parameter.
    EXPECT_EQ(page, SSOBase() + u"sso/login/google?driver_id=dr%26v&lan=en&url=127.0.0.1&from=tsl&action=onlyauth");
}

TEST(ApiClient, ParloIdAndTheSavedServerWithoutTest)
{
    ApiFixture f(R"({"path":"/","prefix":true,"answers":[{"body":"{}"}]})");
    const String parlo = APIPostHelper()->GetParloID(u"m@x.example", u"42");
    std::string bytes = b64(rtl::StringToUtf8(parlo));
    const std::string key = foundation::DeploymentSettings()->ScrambleKeyB;
    // XOR with the same repeating key undoes itself, so this turns the scrambled bytes back into
    // AppID, e-mail and code joined by "|".
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    EXPECT_EQ(bytes, rtl::StringToUtf8(APIPostHelper()->AppID()) + "|m@x.example|42");

    qv::TIniFile(foundation::GetUserDataDir() + u"Config.ini").WriteString(u"NetWork", u"API_Sever", foundation::ScrambleEncodeA(u"https://saved.example/"));
    APIPostHelper()->UseBackupAPIServer();
    EXPECT_EQ(APIBase(), u"https://saved.example/");
    // The fixture's server would answer a GET or POST on any path, so a count of zero means that
    // no probe or list request was sent to it.
    EXPECT_EQ(f.server->RequestCount(), 0) << "taken without a test";
}
