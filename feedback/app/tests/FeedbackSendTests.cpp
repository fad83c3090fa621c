/*
 * Checks the two pure text rules of sending feedback, then runs whole sends against a local HTTPS
 * server. For a send, a test builds a JSON plan holding the canned answers and the upload it
 * expects, starts the server with it, calls RunFeedbackSend and reads the verdict back from the
 * server's log. The fixture must have written and loaded its deployment settings before any send,
 * and its temporary folder has to be empty again afterwards.
 */
#include "feedback/app/FeedbackSend.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "foundation/http/tests/HttpsTestServer.h"
#include "platform/packs/json/Json.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace feedback;
using testsupport::HttpsTestServer;
namespace fs = std::filesystem;

// Blanks at both ends do not count towards the length: the fourth text has 25 code units, but only
// 19 remain between its blanks. A text that is just the hint, with or without blanks around it,
// counts as Empty.
TEST(FeedbackChecks, DescriptionsByLengthAndHint)
{
    const rtl::String hint = u"Please describe your issue";
    struct Case {
        const char16_t* text;
        TDescriptionCheck expected;
    } cases[] = {
        {u"", TDescriptionCheck::Empty},
        {u" \r\n\t ", TDescriptionCheck::Empty},
        {u"  Please describe your issue \n", TDescriptionCheck::Empty},
        {u"   1234567890123456789   ", TDescriptionCheck::TooShort}, // 19 and blanks
        {u"12345678901234567890", TDescriptionCheck::Ok},
        {u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
         TDescriptionCheck::Ok}, // 20 code units
    };
    for (const Case& c : cases) EXPECT_EQ(CheckDescription(c.text, hint), c.expected) << rtl::StringToUtf8(c.text);
}

// Success is either the bare word or a JSON object whose msg is that string, in any letter case.
// The same word as a quoted JSON string or inside an array fails, as does a msg that is a number.
TEST(FeedbackChecks, AnswersThatMeanSuccess)
{
    struct Case {
        const char16_t* answer;
        bool success;
    } cases[] = {
        {u"{\"msg\":\"success\"}", true},  {u"{\"msg\":\"SUCCESS\",\"id\":3}", true},
        {u"success", true},                {u"Success", true},
        {u"{\"msg\":\"failed\"}", false},  {u"{\"code\":0}", false},
        {u"{\"msg\":1}", false},           {u"[\"success\"]", false},
        {u"\"success\"", false},           {u"", false},
        {u"success!", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFeedbackSuccessAnswer(c.answer), c.success) << rtl::StringToUtf8(c.answer);
}

namespace {

// Goes into both the deployment file and the server's plan, so the sender and the check work with
// the same key.
constexpr const char* testKeyA = "t3stk3yab0123456789xyz";

// A program folder, a temporary folder that must be empty after each send, and the deployment
// that trusts the test server.
class FeedbackSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folders.
        m_root = fs::path("/tmp") / ("tsl-send-" + std::to_string(::getpid()));
        fs::create_directories(m_root / "tmp");
        fs::create_directories(m_root / "app" / "logs");
        fs::create_directories(m_root / "files" / "one");
        fs::create_directories(m_root / "files" / "two");
        testsupport::WriteTextFile((m_root / "d.ini").string(), "[Network]\nCaFile=" + testsupport::Certificates().caFile +
                                                                    "\nTimeout=2\n[Scrambler]\nKeyA=" + testKeyA + "\n");
        ::setenv("TSL_DEPLOYMENT_INI", (m_root / "d.ini").c_str(), 1);
        // Has to follow both the file and the variable, since the settings are read from there.
        foundation::ReloadDeploymentSettings();
    }
    void TearDown() override
    {
        // Must run before the folder is removed. A failed EXPECT does not end the function, so the
        // clean-up below still happens.
        EXPECT_TRUE(fs::is_empty(m_root / "tmp")) << "the send left something in the temporary folder";
        ::unsetenv("TSL_DEPLOYMENT_INI");
        // With the variable gone, this keeps later tests from using settings that name a deleted
        // folder.
        foundation::ReloadDeploymentSettings();
        fs::remove_all(m_root);
    }

    TFeedbackSendPlaces Places(const HttpsTestServer& server) const
    {
        return {rtl::S((m_root / "app").string() + "/"), rtl::S((m_root / "tmp").string() + "/"),
                rtl::S(server.Url("/tslfeedback/feedback.php"))};
    }
    std::string File(const std::string& relative, const std::string& text) const
    {
        const fs::path path = m_root / relative;
        testsupport::WriteTextFile(path.string(), text);
        return path.string();
    }
    // Takes the check by value because it adds the key to it; the caller's object stays as it was.
    static std::string Plan(packs::TJsonValue check, const std::string& answers)
    {
        packs::TJsonValue plan = packs::JsonNewObject();
        plan["responses"] = packs::TJsonValue::parse(answers);
        check["key_a"] = testKeyA;
        plan["feedback"] = check;
        return plan.dump();
    }
    // The form fields expected, as name and value pairs; null marks a field whose value the test
    // does not give. The address is expected without the blanks that Values puts around it, while
    // the description is expected with its blanks and line break intact.
    static packs::TJsonValue Members(bool withFileName)
    {
        packs::TJsonValue m = packs::TJsonValue::array();
        for (const char* name : {"os", "bit"}) m.push_back({name, nullptr});
        m.push_back({"email", "a@b.cd"});
        m.push_back({"version", nullptr});
        m.push_back({"type", "Others"});
        m.push_back({"content", "  The box does not open.\r\nSecond line  "});
        if (withFileName) m.push_back({"filename", nullptr});
        return m;
    }
    static TFeedbackSendValues Values(bool debugInfo, std::vector<rtl::String> attachments = {})
    {
        return {u"  a@b.cd ", u"  The box does not open.\r\nSecond line  ", debugInfo, u"Others", std::move(attachments)};
    }
    static std::string Verdict(const HttpsTestServer& server)
    {
        const auto log = packs::JsonParse(server.LogText());
        // Anything but exactly one logged request returns the whole log, which cannot equal "ok"
        // and so shows up in the failure message.
        return log && log->size() == 1 ? (*log)[0]["feedback"].get<std::string>() : "requests: " + server.LogText();
    }

    fs::path m_root;
};

// The body is JSON inside a JSON string; once the plan is parsed it reads {"msg":"Success"}.
const std::string success = R"([{"status":200,"body":"{\"msg\":\"Success\"}"}])";

} // namespace

TEST_F(FeedbackSend, WithoutDebugInformationOrAttachmentsNoArchiveGoes)
{
    packs::TJsonValue check = packs::JsonNewObject();
    check["members"] = Members(false);
    HttpsTestServer server(Plan(check, success));
    TFeedbackSendOutcome outcome;
    // The outcome is read right after this call, so the send has to be over when it returns.
    RunFeedbackSend(Values(false), Places(server), outcome);
    EXPECT_EQ(Verdict(server), "ok");
    EXPECT_TRUE(outcome.FSuccess);
    EXPECT_TRUE(outcome.FbFinished);
}

// Two attachments share a file name, so the archive puts their index in front: 0_same.txt and
// 1_same.txt. From the logs folder only .tmp files beginning with "t" or "fstmp" go along, which
// leaves out other.tmp for its beginning and tnot.txt for its extension.
TEST_F(FeedbackSend, AttachmentsAndDebugFilesTravelInTheArchive)
{
    const std::string a = File("files/one/same.txt", "first");
    const std::string b = File("files/two/same.txt", "second");
    File("app/bugreport_new.txt", "report");
    File("app/logs/trace.tmp", "kept");       // begins with "t"
    File("app/logs/FSTMP_42.tmp", "kept too"); // "fstmp" in any case
    File("app/logs/other.tmp", "left out");
    File("app/logs/tnot.txt", "left out");
    packs::TJsonValue check = packs::JsonNewObject();
    check["members"] = Members(true);
    check["archive_files"] = {{"bugreport_new.txt", "report"},   {"trace.tmp", "kept"},
                              {"FSTMP_42.tmp", "kept too"},      {"Attachments/0_same.txt", "first"},
                              {"Attachments/1_same.txt", "second"}};
    HttpsTestServer server(Plan(check, success));
    TFeedbackSendOutcome outcome;
    // The third path is never created: it is missing from the expected archive, and the send still
    // succeeds.
    RunFeedbackSend(Values(true, {rtl::S(a), rtl::S(b), rtl::S((m_root / "files/missing.txt").string())}), Places(server),
                    outcome);
    EXPECT_EQ(Verdict(server), "ok");
    EXPECT_TRUE(outcome.FSuccess);
}

// A status of 201 fails even with a success body, and so do a 200 whose body is an array and a
// refused request. FbFinished is still true each time: it tells that the send ended, not that it
// worked.
TEST_F(FeedbackSend, FailedAnswersLeaveNothingBehind)
{
    const std::string a = File("files/one/a.txt", "first");
    for (const char* answers : {R"([{"status":201,"body":"{\"msg\":\"success\"}"}])", R"([{"status":200,"body":"[1]"}])",
                                R"([{"refuse":true}])"}) {
        packs::TJsonValue check = packs::JsonNewObject();
        check["members"] = Members(true);
        check["archive_files"] = {{"Attachments/0_a.txt", "first"}};
        HttpsTestServer server(Plan(check, answers));
        TFeedbackSendOutcome outcome;
        RunFeedbackSend(Values(false, {rtl::S(a)}), Places(server), outcome);
        EXPECT_FALSE(outcome.FSuccess) << answers;
        EXPECT_TRUE(outcome.FbFinished);
        // Checked in each round as well as in TearDown, so that a leftover is reported with the
        // answer that caused it.
        EXPECT_TRUE(fs::is_empty(m_root / "tmp")) << answers;
    }
}
