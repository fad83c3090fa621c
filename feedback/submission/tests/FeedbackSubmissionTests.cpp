/*
 * Drives the feedback submission end to end against a local HTTPS server and compares the streamed
 * body with the one built in memory. The fixture writes a settings file and reloads it, so the
 * code under test picks up the test key, CA and timeout. A typical test turns a member list into
 * both the field list it submits and the plan the server checks, then reads the verdict and
 * headers back from the server's log. All tests share one folder: archives go into its "data"
 * part, while "tmp" has to be empty after each test. A test that changes the timeout must put it
 * back, because the settings outlive the test.
 */
#include "feedback/submission/FeedbackSubmission.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

using namespace feedback;
using testsupport::HttpsTestServer;
using testsupport::ServerKind;
namespace fs = std::filesystem;

namespace {

// Not the shipped key: the body must be scrambled with the key of the settings.
constexpr const char* testKeyA = "t3stk3yab0123456789xyz";
constexpr const char* endpointPath = "/tslfeedback/feedback.php";

using Members = std::vector<std::pair<std::string, std::string>>;

// The deployment trusts the test CA, waits 1 s for a silent server and scrambles with the test
// key; $TMPDIR is a folder of the test's own that must stay empty.
class SubmissionFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root = fs::path("/tmp") / ("tsl-submission-" + std::to_string(::getpid()));
        fs::create_directories(root / "tmp");
        fs::create_directories(root / "data");
        ::setenv("TSL_DEPLOYMENT_INI", (root / "d.ini").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        // Comes last because it writes d.ini into the folder made above and reloads the settings,
        // which should happen with both variables already set.
        useTimeout(1);
    }
    static void useTimeout(int seconds)
    {
        // The whole file is written anew each time, so the CA and key have to be repeated here: a
        // file with the timeout alone would lose them.
        testsupport::WriteTextFile((root / "d.ini").string(), "[Network]\nCaFile=" + testsupport::Certificates().caFile +
                                                                  "\nTimeout=" + std::to_string(seconds) +
                                                                  "\n[Scrambler]\nKeyA=" + testKeyA + "\n");
        foundation::ReloadDeploymentSettings();
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("TSL_DEPLOYMENT_INI");
        ::unsetenv("TMPDIR");
        // Reloaded after the variables are gone, so that suites run later in this process do not
        // go on with the test key and a CA file setting meant for this one.
        foundation::ReloadDeploymentSettings();
        fs::remove_all(root);
    }
    void TearDown() override
    {
        EXPECT_TRUE(fs::is_empty(root / "tmp")) << "something was left in the temporary folder";
    }

    static std::unique_ptr<rtl::TStringList> fields(const Members& members)
    {
        auto list = std::make_unique<rtl::TStringList>();
        for (const auto& [name, value] : members) list->Add(rtl::S(name + "=" + value));
        return list;
    }
    // The default content is repeated in the literal JSON of OnlyStatus200GivesAnAnswer, which is
    // checked against these members; change both together.
    static Members sixMembers(const std::string& content = "The box does not open after the update.")
    {
        return {{"os", "Debian GNU/Linux 12"}, {"bit", "x64"}, {"email", "a@b.cd"}, {"version", "4.0.0.0"},
                {"type", "Bug report"},          {"content", content}};
    }
    // A plan that answers with `responses` and checks the body against `expected`.
    static std::string plan(const Members& expected, const std::string& responses, const std::string& filePath = {},
                            int requests = -1)
    {
        packs::TJsonValue p = packs::JsonNewObject();
        // Parsed, not stored as text, so that the answers become a nested array of the plan
        // instead of one quoted string.
        p["responses"] = packs::TJsonValue::parse(responses);
        packs::TJsonValue check = packs::JsonNewObject();
        check["key_a"] = testKeyA;
        check["members"] = packs::TJsonValue::array();
        // Each member goes in as a [name, value] pair inside an array, which keeps the order of
        // the list; an object keyed by name would not have to.
        for (const auto& [n, v] : expected) check["members"].push_back({n, v});
        if (!filePath.empty()) check["file_path"] = filePath;
        p["feedback"] = check;
        if (requests >= 0) p["requests"] = requests;
        return p.dump();
    }
    static packs::TJsonValue log(const HttpsTestServer& server)
    {
        // A log that does not parse counts as no requests, so the size checks in the tests fail
        // instead of an empty result being dereferenced.
        auto v = packs::JsonParse(server.LogText());
        return v ? *v : packs::TJsonValue::array();
    }
    static std::string header(const packs::TJsonValue& request, const std::string& name)
    {
        for (const auto& h : request["headers"])
            if (h[0] == name) return h[1].get<std::string>();
        return "<none>";
    }
    static std::string writeArchive(const std::string& name, size_t size)
    {
        const fs::path path = root / "data" / name;
        std::string bytes(size, '\0');
        // Seeded with the size, so an archive of a given size has the same bytes in every run and
        // a failure can be repeated.
        std::mt19937 rng{static_cast<uint32_t>(size)};
        // Fills whole 4-byte words only; the up to three bytes left over stay zero. With size
        // 98305, 24576 words cover 98304 bytes and the last byte is 0; with size 1 or 2 the loop
        // does not run at all.
        for (size_t i = 0; i + 4 <= size; i += 4) {
            const uint32_t r = rng();
            std::memcpy(&bytes[i], &r, 4);
        }
        testsupport::WriteTextFile(path.string(), bytes);
        return path.string();
    }
    static inline fs::path root;
};

const std::string successAnswer = R"([{"status":200,"body":"{\"msg\":\"success\"}","headers":[["Content-Type","application/json"]]}])";

} // namespace

TEST_F(SubmissionFixture, SixMembersInOrderWithoutArchive)
{
    const Members m = sixMembers();
    HttpsTestServer server(plan(m, successAnswer));
    EXPECT_EQ(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), u""), u"{\"msg\":\"success\"}");
    const auto requests = log(server);
    // An ASSERT, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r["feedback"], "ok");
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], endpointPath);
    EXPECT_EQ(header(r, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header(r, "APIVersion"), "3");
    EXPECT_NE(header(r, "language"), "<none>");
    EXPECT_NE(header(r, "Accept-Language"), "<none>");
    EXPECT_EQ(header(r, "Authorization"), "<none>");
    EXPECT_EQ(header(r, "accept-encoding"), "<none>");
}

TEST_F(SubmissionFixture, ArchiveTravelsAsFileMemberAndEmptyArchiveAsEmptyString)
{
    // Size 0 is a file that exists but is empty, so the member is sent as "file":"" and not left
    // out. 100000 bytes need three read blocks of 36864: two full ones and a last one of 26272.
    for (size_t size : {size_t(0), size_t(1), size_t(100000)}) {
        Members m = sixMembers();
        m.push_back({"filename", "TSL.ab12CD34.zip"});
        const std::string archive = writeArchive("a" + std::to_string(size) + ".zip", size);
        HttpsTestServer server(plan(m, successAnswer, archive));
        EXPECT_EQ(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), rtl::S(archive)), u"{\"msg\":\"success\"}");
        const auto requests = log(server);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["feedback"], "ok") << size;
    }
}

// The body built block by block from the file is the body of the whole JSON text, for archives
// that end anywhere in a read block, and without one.
TEST_F(SubmissionFixture, BodyBuiltFromTheFileInBlocksEqualsTheBodyOfTheWholeText)
{
    Members m = sixMembers();
    // The sizes around 98304 cover each Base64 ending: 98303 leaves 2 bytes over a multiple of
    // three and ends in one "=", 98304 leaves none, 98305 leaves 1 and ends in two. All three stop
    // inside the third read block of 36864 bytes. 300001 takes eight full blocks and 5089 bytes
    // more.
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(98303), size_t(98304), size_t(98305), size_t(300001)}) {
        const std::string archive = writeArchive("b" + std::to_string(size) + ".zip", size);
        std::string json;
        ASSERT_TRUE(BuildFeedbackJson(*fields(m), rtl::S(archive), json));
        rtl::Bytes body;
        ASSERT_TRUE(BuildScrambledFeedbackBody(*fields(m), rtl::S(archive), body));
        // Consumes the text, which is why json is declared inside the loop and built again for
        // each size.
        const rtl::Bytes expected = ScrambledFeedbackBody(std::move(json));
        EXPECT_EQ(body, expected) << size;

        // Read as the HTTP client does, in pieces of any size, also again after seeking back.
        const auto stream = OpenScrambledFeedbackBody(*fields(m), rtl::S(archive));
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->Size(), int64_t(expected.size()));
        // -1 reads straight through; the other two seek back from about the middle and from the
        // very end.
        for (const int64_t restartAt : {int64_t(-1), int64_t(expected.size() / 2), int64_t(expected.size())}) {
            rtl::Bytes read;
            // The round before left the stream at its end, so from the second round on this rewind
            // is itself a test of starting over.
            stream->SetPosition(0);
            // Piece sizes run 1, 8, 57, 400, 2801, 19608, 67256 and so on, within 1 to 70001. They
            // are never 0, since a read of 0 bytes would look like the end of the stream. A full
            // block yields 65536 bytes of body, so the larger pieces span blocks.
            for (int64_t piece = 1;; piece = piece * 7 % 70001 + 1) {
                if (restartAt >= 0 && int64_t(read.size()) >= restartAt) {
                    // Going back even five bytes makes the stream restart from the head and read
                    // forward to the target, so this also checks that the remade bytes are the
                    // same.
                    EXPECT_EQ(stream->Seek(int64_t(read.size()) - 5, rtl::soBeginning), std::max<int64_t>(0, int64_t(read.size()) - 5));
                    // Drops the bytes that were seeked over, so that the rest appended below
                    // continues exactly at the stream's position.
                    read.resize(size_t(stream->Position()));
                    break;
                }
                rtl::Bytes buffer(static_cast<size_t>(piece));
                const int64_t got = stream->Read(buffer.data(), piece);
                if (got == 0) break;
                read.insert(read.end(), buffer.begin(), buffer.begin() + got);
            }
            const rtl::Bytes rest = stream->ReadRemaining();
            read.insert(read.end(), rest.begin(), rest.end());
            EXPECT_EQ(read, expected) << size << " " << restartAt;
            EXPECT_EQ(stream->Position(), stream->Size());
        }
        fs::remove(archive);
    }
    // Without an archive the head is the complete JSON text, closing brace included, and no tail
    // follows it.
    std::string json;
    rtl::Bytes body;
    ASSERT_TRUE(BuildFeedbackJson(*fields(m), u"", json));
    ASSERT_TRUE(BuildScrambledFeedbackBody(*fields(m), u"", body));
    EXPECT_EQ(body, ScrambledFeedbackBody(std::move(json)));
}

// An archive that shrinks while its body is read fails the read: a body cut short never goes
// out as if it were whole.
TEST_F(SubmissionFixture, AnArchiveThatShrinksWhileItIsReadFailsTheBody)
{
    const std::string archive = writeArchive("shrinks.zip", 300000);
    const auto stream = OpenScrambledFeedbackBody(*fields(sixMembers()), rtl::S(archive));
    ASSERT_TRUE(stream);
    rtl::Bytes buffer(1000);
    // These 1000 bytes take in the short head and the first archive block, so bytes 0 to 36863 of
    // the file have been read by now.
    EXPECT_EQ(stream->Read(buffer.data(), 1000), 1000);
    // Resized in place because the stream holds the file open; a new file under the same name
    // would not reach it. The block starting at 73728 then wants 36864 bytes but the file ends at
    // 100000, so the read comes up short and throws.
    fs::resize_file(archive, 100000);
    EXPECT_THROW(stream->ReadRemaining(), rtl::EReadError);
    fs::remove(archive);
}

TEST_F(SubmissionFixture, DescriptionWithLineBreaksQuotesAndNonAsciiRoundTrips)
{
    // Covers characters of two, three and four UTF-8 bytes, the last of which is a surrogate pair
    // in UTF-16, and a control character that JSON allows only in escaped form.
    const Members m = sixMembers("Line one\r\nline \"two\"\ttab \\ back\nend: caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \x01");
    HttpsTestServer server(plan(m, successAnswer));
    EXPECT_FALSE(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), u"").empty());
    EXPECT_EQ(log(server)[0]["feedback"], "ok");
}

TEST_F(SubmissionFixture, BlankEntriesAreAbsentAndEmptyValuesStay)
{
    auto list = fields(sixMembers());
    // After both inserts the blank entries stand at index 3 and 0. Only entries that are blank as
    // a whole are skipped, so "extra=" still becomes a member with an empty value.
    list->Insert(2, u"   ");
    list->Insert(0, u"");
    list->Add(u"extra=");
    Members expected = sixMembers();
    expected.push_back({"extra", ""});
    HttpsTestServer server(plan(expected, successAnswer));
    SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *list, u"");
    EXPECT_EQ(log(server)[0]["feedback"], "ok");
}

TEST_F(SubmissionFixture, OnlyStatus200GivesAnAnswer)
{
    const Members m = sixMembers();
    HttpsTestServer server(plan(m, R"([{"status":200,"body":"{\"msg\":\"success\"}"},{"status":201,"body":"{\"msg\":\"success\"}"},
                                       {"status":500,"body":"{\"msg\":\"success\"}"},{"status":200,"body":""}])"));
    const std::string json = R"({"os":"Debian GNU/Linux 12","bit":"x64","email":"a@b.cd","version":"4.0.0.0","type":"Bug report","content":"The box does not open after the update."})";
    const rtl::String url = rtl::S(server.Url(endpointPath));
    struct Case {
        rtl::String answer;
        bool failed;
    } expected[] = {{u"{\"msg\":\"success\"}", false}, {u"", true}, {u"", true}, {u"", false}};
    for (const auto& c : expected) {
        // Starts out as the opposite of the expected value, so a call that leaves the flag
        // untouched is noticed. The fourth case needs the flag: a 200 with an empty body returns
        // the same empty text as a failure.
        bool failed = !c.failed;
        EXPECT_EQ(PostScrambledForm(url, rtl::S(json), failed), c.answer);
        EXPECT_EQ(failed, c.failed);
    }
    const auto requests = log(server);
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests) EXPECT_EQ(r["feedback"], "ok");
}

TEST_F(SubmissionFixture, TimeoutAndConnectionResetFail)
{
    const Members m = sixMembers();
    // The delay of 4 s is longer than the timeout of 1 s. The limit of 3.5 s below lies under that
    // delay, so passing it shows that the client gave up by itself and did not wait for the
    // answer.
    for (const char* answer : {R"([{"delay":4,"body":"{\"msg\":\"success\"}"}])", R"([{"reset":true}])"}) {
        HttpsTestServer server(plan(m, answer));
        bool failed = false;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PostScrambledForm(rtl::S(server.Url(endpointPath)), u"{\"a\":\"b\"}", failed), u"");
        EXPECT_TRUE(failed) << answer;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500)) << answer;
        // Exactly one request also means that a failed post is not tried again.
        EXPECT_EQ(log(server).size(), 1u);
    }
}

TEST_F(SubmissionFixture, ServersWhoseCertificateDoesNotVerifyGetNothing)
{
    const Members m = sixMembers();
    for (ServerKind kind : {ServerKind::SelfSigned, ServerKind::WrongHost}) {
        HttpsTestServer server(plan(m, successAnswer), kind);
        bool failed = false;
        EXPECT_EQ(PostScrambledForm(rtl::S(server.Url(endpointPath)), u"{\"a\":\"b\"}", failed), u"");
        EXPECT_TRUE(failed);
        // This call has no error flag, so the empty text is all that the caller learns of the
        // failure.
        EXPECT_EQ(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), u""), u"");
        // The certificate is refused during the handshake, before any HTTP request could carry the
        // body.
        EXPECT_EQ(log(server).size(), 0u);
    }
}

TEST_F(SubmissionFixture, MissingArchiveIsLeftOutAndTheRestIsSent)
{
    const Members m = sixMembers();
    HttpsTestServer server(plan(m, successAnswer));
    // A path that does not exist is treated like no path at all, unlike an archive over the limit,
    // which stops the whole submission.
    EXPECT_EQ(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), rtl::S((root / "data" / "none.zip").string())),
              u"{\"msg\":\"success\"}");
    EXPECT_EQ(log(server)[0]["feedback"], "ok"); // the plan expects no "file" member
}

TEST_F(SubmissionFixture, LargeArchiveAndLongDescriptionArriveWhole)
{
    // The description alone is longer than a text block of 49152 bytes, so the head is spread over
    // 22 blocks before the first archive block begins.
    Members m = sixMembers(std::string(1 << 20, 'd') + "\n\"end\"");
    m.push_back({"filename", "big.zip"});
    const std::string archive = writeArchive("big.zip", 30u << 20);
    HttpsTestServer server(plan(m, successAnswer, archive));
    useTimeout(10); // the test server takes a while to check 40 MB of body before it answers
    EXPECT_EQ(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), rtl::S(archive)), u"{\"msg\":\"success\"}");
    // Back to the suite's value, on which the limit in TimeoutAndConnectionResetFail depends.
    useTimeout(1);
    EXPECT_EQ(log(server)[0]["feedback"], "ok");
    fs::remove(archive);
}

TEST_F(SubmissionFixture, ArchiveAboveTheLimitIsNotSent)
{
    const fs::path archive = root / "data" / "huge.zip";
    { std::ofstream touch(archive.string()); }
    // One byte over, 67108865 in all, is the smallest size refused; an archive of exactly the
    // limit still passes.
    fs::resize_file(archive, uintmax_t(MaxFeedbackArchiveSize) + 1); // sparse: no time spent writing
    const Members m = sixMembers();
    HttpsTestServer server(plan(m, successAnswer), ServerKind::Https, 2.0);
    EXPECT_EQ(SubmitFeedbackJson(rtl::S(server.Url(endpointPath)), *fields(m), rtl::S(archive.string())), u"");
    // The size is checked before the stream is made, so no connection is needed to find out.
    EXPECT_EQ(log(server).size(), 0u);
    fs::remove(archive);
}
