/*
 * Sets up a complete account environment for one test: it starts the server with the given routes,
 * points the service addresses at it, and then creates the API client and the account object.
 * Teardown runs the other way, after background transfers have had time to end. The helpers at the
 * end build the route texts that the constructor and Start accept, so a test can script the
 * service's answers.
 */
#pragma once
// The account object against one test server that plays the service API (AES bodies) and the
// sign-in service, in a private folder tree; the log goes to a file of the tree.

#include "foundation/http/tests/HttpsTestServer.h"
#include "foundation/log/Log.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"
#include "services/account/UserInfo.h"
#include "services/api/APIPostHelper.h"
#include "services/config/tests/ServiceTestEnv.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace testsupport {

// Given both to the server and to the client's settings; the two must agree or the enciphered
// bodies cannot be read.
inline const std::string AccountBodyKey = "AcC0untT3stBodyKey0123456789abcd";

struct AccountFixture {
    ServiceTestEnv env;
    std::unique_ptr<HttpsTestServer> server;
    std::string logFile;

    explicit AccountFixture(const std::string& routes = {}, bool testMode = false)
    {
        // Written before Start, so the test-mode file is already there when the client and the
        // account are created.
        if (testMode) env.WriteProgramFile("TestAPI.ini", "");
        Start(routes);
    }
    void Start(const std::string& routes)
    {
        // Start may be called again with new routes, so the old objects go first: the account,
        // then the client, then the server.
        services::FreeUserInfo();
        services::FreeAPIPostHelper();
        server.reset();
        server = std::make_unique<HttpsTestServer>(R"({"aes_key":")" + AccountBodyKey + R"(","routes":[)" + routes + "]}", ServerKind::Https, 30);
        const std::string host = server->HostAndPort();
        env.SetServices({{"ApiHost", host}, {"SsoHost", host}, {"TestApiHost", host}, {"TestSsoHost", host}, {"BodyKey", AccountBodyKey},
                         {"MirrorHostA", host}, {"MirrorHostB", host}, {"LinkHost", host}});
        logFile = env.Root() + "/account.log";
        foundation::SetLogFile(rtl::Utf8ToString(logFile));
        services::CreateAPIPostHelper();
        services::APIPostHelper()->RequestTimeout = 3;
        services::CreateUserInfo();
    }
    ~AccountFixture()
    {
        // The upload thread reads the account's token fields, so transfers are waited for before
        // the account is freed.
        WaitForTransfers();
        services::FreeUserInfo();
        services::FreeAPIPostHelper();
        foundation::SetLogFile({});
    }
    services::TUserInfo& Account() { return *services::UserInfo(); }
    std::string LogText() const
    {
        const std::string raw = ReadFileText(logFile);
        // The log is UTF-16 behind a two-byte mark: a file of 10 bytes holds (10 - 2) / 2 = 4
        // characters.
        return raw.size() < 2 ? std::string() : rtl::StringToUtf8(rtl::String(reinterpret_cast<const char16_t*>(raw.data() + 2), (raw.size() - 2) / 2));
    }
    static void WaitForTransfers()
    {
        // Gives up after 500 waits of 10 ms, about 5 seconds, even if a transfer is still running.
        for (int i = 0; i < 500 && services::ImageTransfersRunning() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

// A service answer: {"status":"ok","data":data} or the error envelope, as a route answer.
inline std::string okAnswer(const std::string& data, bool aes = true)
{
    // dump() turns the inner JSON into a quoted, escaped string, because the route carries the
    // body as text.
    return R"({"body":)" + packs::TJsonValue(R"({"status":"ok","data":)" + data + "}").dump() + (aes ? R"(,"aes":true})" : "}");
}
inline std::string errorAnswer(int code, bool aes = true)
{
    return R"({"body":)" + packs::TJsonValue(R"({"status":"fail","error":{"code":)" + std::to_string(code) + R"(,"message":"m"}})").dump() +
           (aes ? R"(,"aes":true})" : "}");
}
inline std::string route(const std::string& method, const std::string& path, const std::string& answers)
{
    return R"({"method":")" + method + R"(","path":")" + path + R"(","answers":[)" + answers + "]}";
}

} // namespace testsupport
