/*
 * Drives TICSMulitPart and the HttpGet functions against a local server and checks both sides:
 * what the caller gets back, and what the server logged about the request. The fixture writes a
 * settings file that names the test CA, points the environment at it and reloads the settings, so
 * client calls in the fixture's tests run under them. A typical test gives the server a list of
 * answers, makes its calls in the same order and then reads the log. The two tests at the end need
 * no server and check the locale mapping and the gzip helpers directly.
 */
#include "foundation/http/IcsMultiPart.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/Gzip.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "platform/packs/codec/Base64.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <zlib.h>

using namespace foundation;
using testsupport::HttpsTestServer;
using testsupport::ServerKind;
namespace fs = std::filesystem;

namespace {

// Every test trusts the test CA through the deployment settings, as a deployment would.
class HttpFixture : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The file has to be written and the variable
    // set before ReloadDeploymentSettings. The process id in the folder name keeps test processes
    // that run in parallel apart.
    static void SetUpTestSuite()
    {
        folder = fs::path("/tmp") / ("tsl-http-tests-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        testsupport::WriteTextFile((folder / "d.ini").string(),
                                   "[Network]\nCaFile=" + testsupport::Certificates().caFile + "\nTimeout=5\n");
        ::setenv("TSL_DEPLOYMENT_INI", (folder / "d.ini").c_str(), 1);
        // The header checks below expect "en-US" and "en-us", which a locale set on the
        // developer's machine would change.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name); // en-US
        ReloadDeploymentSettings();
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("TSL_DEPLOYMENT_INI");
        // Reloaded after the variable is gone, so that tests outside this fixture do not go on
        // with the test CA.
        ReloadDeploymentSettings();
        fs::remove_all(folder);
    }

    // A log that does not parse is recorded as a failure and replaced by an empty array, so the
    // caller can go on without touching an empty result.
    static packs::TJsonValue log(const HttpsTestServer& server)
    {
        auto v = packs::JsonParse(server.LogText());
        EXPECT_TRUE(v && v->is_array());
        return v ? *v : packs::TJsonValue::array();
    }
    // Header names of one logged request, in the order they came.
    static std::vector<std::string> headerNames(const packs::TJsonValue& request)
    {
        std::vector<std::string> names;
        for (const auto& h : request["headers"]) names.push_back(h[0].get<std::string>());
        return names;
    }
    static std::string header(const packs::TJsonValue& request, const std::string& name)
    {
        for (const auto& h : request["headers"])
            if (rtl::SameText(rtl::S(h[0].get<std::string>()), rtl::S(name))) return h[1].get<std::string>();
        return "<none>";
    }
    // Copies the whole buffer whatever the position is and does not move it, so the Position()
    // checks after it still see what the tested code left.
    static std::string text(rtl::TMemoryStream& s)
    {
        return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
    }
    // Compresses in one call: with Z_FINISH the output buffer must hold the complete result, hence
    // the 64 spare bytes for the gzip header, the trailer and short input that does not shrink.
    static std::string gzipped(const std::string& plain)
    {
        z_stream z{};
        // Adding 16 to the window bits makes zlib write a gzip wrapper instead of a zlib one.
        deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(plain.size() + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        z.avail_in = uInt(plain.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        // Cuts the buffer down to the bytes really written; left-over zeros would otherwise follow
        // the gzip trailer.
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
    static inline fs::path folder;
};

} // namespace

TEST_F(HttpFixture, MultipartBodyIsByteExactAndFinishedOnce)
{
    // The quote in the file name has to come out as %22 in the part header, where a bare quote
    // would end the filename value.
    const fs::path file = folder / "a\"b.zip";
    // The length is given because the text contains a zero byte; without it the string would stop
    // after "PK".
    testsupport::WriteTextFile(file.string(), std::string("PK\x00\x01", 4));
    TICSMulitPart post;
    const std::string b = rtl::StringToUtf8(post.Boundary());
    EXPECT_TRUE(std::regex_match(b, std::regex("^-{8}[0-9]{15}$"))) << b;
    post.AddFormField(u"name", u"caf\u00E9");
    post.AddFile(u"upload", rtl::S(file.string()));
    rtl::TMemoryStream* body = post.DataToSendStream();
    // Each part opens with "--" and the boundary, and the last line adds "--" after it. The
    // field's value is followed by one CRLF, the file's bytes by two.
    const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"name\"\r\nContent-Type: text/plain\r\n"
                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf\xC3\xA9\r\n--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a%22b.zip\"\r\n"
                                 "Content-Type: application/zip\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                                 std::string("PK\x00\x01", 4) + "\r\n\r\n--" + b + "--\r\n";
    EXPECT_EQ(text(*body), expected);
    EXPECT_EQ(body->Position(), 0);
    // Moves the position as sending would; the second call must return the same bytes and not
    // append another closing boundary.
    body->Seek(0, rtl::soEnd);
    EXPECT_EQ(text(*post.DataToSendStream()), expected); // once, also after the body was read through
    EXPECT_THROW(post.AddFile(u"x", u"/nonexistent/file.zip"), rtl::EFOpenError);
}

TEST_F(HttpFixture, PostDataSendsProductHeadersReportsProgressAndUndoesGzip)
{
    const std::string answer = "{\"msg\":\"success\"}";
    // The answers are used up in order, one per request. The gzip bytes travel as base64 because
    // JSON text cannot hold arbitrary bytes.
    HttpsTestServer server(R"({"responses":[{"status":200,"body_b64":")" + packs::Base64Encode(gzipped(answer)) +
                           R"("},{"status":200,"body":"\u001f"},{"status":200,"body":"plain"}]})");
    TICSMulitPart post;
    post.AddFormField(u"field", std::u16string(300000, u'x'));
    post.SetToken(u"Bearer abc");
    std::vector<int> progress;
    rtl::TMemoryStream out;
    const int status = post.PostData(rtl::S(server.Url("/up")), &out,
                                     TOnPostProgress::FromCallable([&](rtl::TObject*, int p) { progress.push_back(p); }), 5);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(text(out), answer);
    EXPECT_EQ(out.Position(), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // Values may repeat but must not fall, and the last one must be 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // An answer of one byte, or one without the signature, passes through.
    rtl::TMemoryStream one, plain;
    EXPECT_EQ(post.PostData(rtl::S(server.Url("/up")), &one, nullptr, 5), 200);
    // This byte is the first half of the gzip signature, so it alone must not start inflating.
    EXPECT_EQ(text(one), "\x1f");
    EXPECT_EQ(post.PostData(rtl::S(server.Url("/up")), &plain, nullptr, 5), 200);
    EXPECT_EQ(text(plain), "plain");

    const auto requests = log(server);
    // An ASSERT, because the lines below index the first request and make no sense without it.
    ASSERT_EQ(requests.size(), 3u);
    const auto& r = requests[0];
    EXPECT_EQ(r["method"], "POST");
    // The receiver splits the body by this value, so it must be the boundary the body was built
    // with.
    EXPECT_EQ(header(r, "Content-Type"), "multipart/form-data; boundary=" + rtl::StringToUtf8(post.Boundary()));
    EXPECT_EQ(header(r, "Accept-Language"), "en-US");
    // The client's headers, then the product's extra headers in their order.
    EXPECT_EQ(headerNames(r), (std::vector<std::string>{"Host", "Accept", "Accept-Language", "Content-Type", "accept-encoding",
                                                        "Authorization", "APIVersion", "language", "Content-Length"}));
    EXPECT_EQ(header(r, "accept-encoding"), "gzip");
    EXPECT_EQ(header(r, "Authorization"), "Bearer abc");
    EXPECT_EQ(header(r, "APIVersion"), "3");
    EXPECT_EQ(header(r, "language"), "en-us");
    // Without an Expect header the body is sent without first asking the server for a 100
    // Continue.
    EXPECT_EQ(header(r, "Expect"), "<none>");
}

TEST_F(HttpFixture, SendDataPostsTheStreamAsItIsAndReportsStatus)
{
    // One answer for each outcome: 201 is returned, 401 is returned as well, 404 raises.
    HttpsTestServer server(R"({"responses":[{"status":201,"body":"made"},{"status":401,"body":"who"},{"status":404,"reason":"Not Found","body":"gone"}]})");
    TICSMulitPart post;
    // The spaces around the value must be gone in the logged header, as checked further down.
    post.SetContentTypePost(u"  application/x-www-form-urlencoded ");
    rtl::TMemoryStream body;
    body.WriteBuffer("a+b/c=", 6); // position at the end: sent from its start anyway
    rtl::TMemoryStream out;
    EXPECT_EQ(post.SendData(rtl::S(server.Url("/s")), &body, &out), 201);
    EXPECT_EQ(text(out), "made");
    rtl::TMemoryStream who;
    EXPECT_EQ(post.SendData(rtl::S(server.Url("/s")), &body, &who), 401); // no exception for 401
    rtl::TMemoryStream gone;
    try {
        post.SendData(rtl::S(server.Url("/s")), &body, &gone);
        FAIL() << "404 must raise";
    } catch (const packs::EHttpException& e) {
        EXPECT_EQ(e.ErrorCode(), 404);
        EXPECT_EQ(e.Message(), u"404 Not Found");
    }
    EXPECT_EQ(text(gone), "gone"); // the body is read before the exception
    EXPECT_EQ(post.StatusCode(), 404);
    // A null body gives -1 and sends nothing: the log below still holds 3 requests, not 4.
    EXPECT_EQ(post.SendData(rtl::S(server.Url("/s")), nullptr, &out), -1);

    const auto requests = log(server);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["body_b64"], packs::Base64Encode(std::string("a+b/c=")));
    EXPECT_EQ(header(requests[0], "Content-Type"), "application/x-www-form-urlencoded");
    // Unlike PostData, SendData does not ask for gzip here, and with no token set there is no
    // Authorization header.
    EXPECT_EQ(header(requests[0], "accept-encoding"), "<none>");
    EXPECT_EQ(header(requests[0], "Authorization"), "<none>");
}

TEST_F(HttpFixture, PostDataRecordsTheClientErrorCode)
{
    HttpsTestServer server(R"({"responses":[{"status":500,"body":"x"}]})");
    TICSMulitPart post;
    rtl::TMemoryStream out;
    // The status is reported twice: in the exception and, after it, in ErrorCode() of the object.
    EXPECT_THROW(post.PostData(rtl::S(server.Url("/")), &out, nullptr, 5), packs::EHttpException);
    EXPECT_EQ(post.ErrorCode(), 500);
}

TEST_F(HttpFixture, AnswersOverTheCallersLimitFailAndLeaveNothing)
{
    // 5000 bytes against a limit of 4096. Gzipped, the run of one letter is far below the limit,
    // so the first answer gets through the transfer and must fail while inflating, with
    // EReadError. The second is 5000 bytes on the wire and must fail in the client, with
    // EHttpException.
    const std::string big(5000, 'b');
    HttpsTestServer server(R"({"responses":[{"status":200,"body_b64":")" + packs::Base64Encode(gzipped(big)) +
                           R"("},{"status":200,"body":")" + big + R"("}]})");
    TICSMulitPart post;
    post.SetMaxAnswerSize(4096);
    post.AddFormField(u"field", u"value");
    rtl::TMemoryStream inflated, plain;
    EXPECT_THROW(post.PostData(rtl::S(server.Url("/up")), &inflated, nullptr, 5), rtl::EReadError)
        << "small when compressed, over the limit when inflated";
    EXPECT_EQ(inflated.Size(), 0);
    try {
        post.SendData(rtl::S(server.Url("/up")), post.DataToSendStream(), &plain);
        // ADD_FAILURE does not leave the function as FAIL would, so the check that the stream is
        // empty still runs.
        ADD_FAILURE() << "an answer over the limit was taken";
    } catch (const packs::EHttpException& e) {
        EXPECT_EQ(e.ErrorCode(), packs::httperrAnswerTooLarge);
    }
    EXPECT_EQ(plain.Size(), 0);
}

TEST_F(HttpFixture, GetToStreamReportsTimeoutResetAndRefusal)
{
    {
        // The answer comes after 4 seconds while the caller waits 1. Returning within 3.5 seconds
        // shows that the timeout ended the call and not the late answer.
        HttpsTestServer server(R"({"responses":[{"delay":4,"body":"late"}]})");
        // Starts at -1 so that a call that never sets the code is noticed.
        int code = -1;
        rtl::String message;
        rtl::TMemoryStream out;
        const auto start = std::chrono::steady_clock::now();
        HttpGetToStream(rtl::S(server.Url("/slow")), &out, &code, 1, &message);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
        EXPECT_EQ(code, packs::httperrTimeout);
        EXPECT_EQ(message, u"Request aborted on timeout");
    }
    {
        HttpsTestServer server(R"({"responses":[{"reset":true}]})");
        int code = -1;
        rtl::TMemoryStream out;
        // No status line arrived, so the returned status is 0 and the reason is found only in
        // `code`.
        EXPECT_EQ(HttpGetToStream(rtl::S(server.Url("/reset")), &out, &code, 5, nullptr), 0);
        EXPECT_EQ(code, packs::httperrConnectionReset);
    }
    {
        // A port nobody listens on: take one from a server that has ended.
        int port = 0;
        {
            HttpsTestServer gone(R"({"responses":[{}],"requests":0})");
            port = gone.Port();
            // The port may be used only once the server has ended; while it still listens, the
            // connection would not be refused.
            ASSERT_TRUE(gone.WaitForExit(3000));
        }
        int code = -1;
        rtl::TMemoryStream out;
        HttpGetToStream(rtl::S("https://127.0.0.1:" + std::to_string(port) + "/"), &out, &code, 5, nullptr);
        EXPECT_EQ(code, packs::httperrConnectionRefused);
    }
}

TEST_F(HttpFixture, CertificatesThatDoNotVerifyFailLikeConnectionErrors)
{
    // Both kinds of bad certificate must give the same code, although one fails on its issuer and
    // the other on its name.
    for (ServerKind kind : {ServerKind::SelfSigned, ServerKind::WrongHost}) {
        HttpsTestServer server(R"({"responses":[{"body":"must not arrive"}]})", kind);
        int code = -1;
        rtl::String message;
        rtl::TMemoryStream out;
        HttpGetToStream(rtl::S(server.Url("/")), &out, &code, 5, &message);
        EXPECT_EQ(code, packs::httperrTlsFailed) << rtl::StringToUtf8(message);
        EXPECT_EQ(out.Size(), 0);
        // HttpGetString has no error result: a failed request looks like an empty answer.
        EXPECT_EQ(HttpGetString(rtl::S(server.Url("/")), 5, u""), u"");
        // Two calls were made, yet no request is logged, because the handshake failed before the
        // client sent one.
        EXPECT_EQ(log(server).size(), 0u);
    }
    // The same server certificate chain verifies once its CA is trusted.
    HttpsTestServer good(R"({"responses":[{"body":"fine"}]})");
    // The counter-check: the settings are the same as above and only the certificate differs, so
    // the failures do not come from a broken setup.
    EXPECT_EQ(HttpGetString(rtl::S(good.Url("/")), 5, u""), u"fine");
}

TEST_F(HttpFixture, GetWithProxyGoesThroughTheProxyAndGetStringDecodesUtf8)
{
    HttpsTestServer proxy(R"({"responses":[{"body":"caf\u00e9"}]})", ServerKind::Plain);
    rtl::TMemoryStream out;
    // Names under .invalid never resolve, so an answer can only come by way of the proxy, which is
    // the plain test server.
    HttpGetWithProxy(u"http://service.invalid/json/1.2.3.4", &out, 5, u"application/json", u"127.0.0.1",
                     rtl::IntToStr(proxy.Port()));
    EXPECT_EQ(text(out), "caf\xC3\xA9");
    const auto requests = log(proxy);
    ASSERT_EQ(requests.size(), 1u);
    // A request to a proxy carries the complete URL in its first line, so the logged path is the
    // whole URL.
    EXPECT_EQ(requests[0]["path"], "http://service.invalid/json/1.2.3.4");
    EXPECT_EQ(header(requests[0], "Accept"), "application/json");

    HttpsTestServer server(R"({"responses":[{"body":"caf\u00e9"}]})");
    // Here the two UTF-8 bytes C3 A9 become the single character U+00E9, while the stream above
    // keeps the bytes as they came.
    EXPECT_EQ(HttpGetString(rtl::S(server.Url("/")), 5, u""), u"caf\u00E9");
}

TEST(ApiLanguage, CodesForLocales)
{
    // The encoding and the "@" modifier are dropped. Some languages lose their region ("ja_JP"
    // gives "ja") and others keep it ("de_AT" gives "de-at"); "nb" and "nn" both become "no". A
    // language without a region gets "-us", so "fr" gives "fr-us", and "C" or an empty locale
    // gives "en-us".
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"en_US.UTF-8", u"en-us"}, {u"ar_SA", u"ar"},     {u"pt_BR.utf8", u"pt-br"}, {u"ja_JP", u"ja"},
        {u"nb_NO", u"no"},          {u"nn_NO", u"no"},     {u"ru_RU", u"ru"},         {u"ro_RO", u"ro"},
        {u"gd_GB", u"gd"},          {u"de_AT", u"de-at"},  {u"C", u"en-us"},          {u"", u"en-us"},
        {u"fr", u"fr-us"},          {u"sr_RS@latin", u"sr-rs"},
    };
    for (const auto& [locale, code] : cases) EXPECT_EQ(ApiLanguageCodeFor(locale), code) << rtl::StringToUtf8(locale);
    // This form keeps the region in capitals: "pt-BR" here, "pt-br" in the table above.
    EXPECT_EQ(AcceptLanguageFor(u"pt_BR.UTF-8"), u"pt-BR");
    EXPECT_EQ(AcceptLanguageFor(u"POSIX"), u"en-US");
}

TEST(Gzip, DamagedDataRaises)
{
    // Starts with the gzip signature but ends after 6 bytes, inside the 10-byte header.
    const uint8_t bad[] = {0x1F, 0x8B, 0x08, 0x00, 0x01, 0x02};
    rtl::TMemoryStream out;
    EXPECT_THROW(GunzipTo(bad, sizeof bad, out), rtl::EReadError);
    // Two bytes are needed for a decision: one matching byte is not enough, and nothing past the
    // given size may be read.
    EXPECT_FALSE(IsGzipData(bad, 1));
    EXPECT_TRUE(IsGzipData(bad, 2));
}
