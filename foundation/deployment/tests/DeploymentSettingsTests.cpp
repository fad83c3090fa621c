/*
 * Exercises the settings through real files in a temporary folder that the environment variable
 * points to. Each test writes its file and reloads, or reloads without a file, and then compares
 * the snapshot with literal values or with the shipped defaults. The store is shared by the whole
 * process, so the fixture reloads after each test to drop what that test had loaded.
 */
#include "foundation/deployment/DeploymentSettings.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace foundation;
namespace fs = std::filesystem;

namespace {

class DeploymentFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tsl-deploy-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The file is named but not created; a test that never calls write therefore sees a
        // missing file.
        file = root / "custom.ini";
        ::setenv("TSL_DEPLOYMENT_INI", file.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TSL_DEPLOYMENT_INI");
        // Runs after the variable is cleared, so the store no longer holds values from the folder
        // that is about to be removed.
        ReloadDeploymentSettings();
        fs::remove_all(root);
    }
    void write(const std::string& bytes)
    {
        // Binary mode keeps line ends and UTF-16 bytes as given. The temporary stream closes at
        // the end of this statement, so the bytes are in the file before the reload reads it.
        std::ofstream(file, std::ios::binary) << bytes;
        ReloadDeploymentSettings();
    }
    fs::path root, file;
};

} // namespace

TEST_F(DeploymentFixture, MissingFileGivesShippedDefaults)
{
    ReloadDeploymentSettings();
    const auto s = DeploymentSettings();
    const auto d = DefaultDeploymentSettings();
    EXPECT_EQ(s->SourceFile, u"");
    EXPECT_EQ(s->FeedbackHost, d.FeedbackHost);
    EXPECT_EQ(s->ScrambleKeyA.size(), 22u);
    EXPECT_EQ(s->ScrambleKeyB.size(), 32u);
    EXPECT_EQ(s->HttpTimeout, 30);
    EXPECT_EQ(s->HttpDeadline, 1800);
    EXPECT_EQ(s->CaFile, u"");
    EXPECT_EQ(FeedbackEndpointUrl(), u"https://" + d.FeedbackHost + u"/tslfeedback/feedback.php");
}

TEST_F(DeploymentFixture, ValuesFromTheNamedFileIgnoringCase)
{
    // Mixes a comment line, names in different case and spaces around an equals sign, which must
    // not change the result.
    write("; test deployment\r\n[FEEDBACK]\r\nhost = 127.0.0.1:8443\r\n[Scrambler]\r\nKeyA=abcdefghijklmnopqrstuv\r\n"
          "KEYB=0123456789abcdefghijklmnopqrstuv\r\n[Network]\r\nCaFile=certs/ca.pem\r\nTimeout=2\r\nDeadline=90\r\n"
          "[Services]\r\nApiHost=api.example\r\n");
    const auto s = DeploymentSettings();
    EXPECT_EQ(rtl::StringToUtf8(s->SourceFile), file.string());
    EXPECT_EQ(FeedbackEndpointUrl(), u"https://127.0.0.1:8443/tslfeedback/feedback.php");
    EXPECT_EQ(s->ScrambleKeyA, "abcdefghijklmnopqrstuv");
    EXPECT_EQ(s->ScrambleKeyB, "0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(rtl::StringToUtf8(s->CaFile), (root / "certs" / "ca.pem").string());
    EXPECT_EQ(s->HttpTimeout, 2);
    EXPECT_EQ(s->HttpDeadline, 90);
    // This section has no field in the settings structure, so it is reachable only through the
    // lookup by name.
    EXPECT_EQ(DeploymentValue(u"services", u"APIHOST", u"x"), u"api.example");
    EXPECT_EQ(DeploymentValue(u"services", u"missing", u"x"), u"x");
}

TEST_F(DeploymentFixture, Utf16FileWithByteOrderMarkIsRead)
{
    const std::u16string text = u"[Feedback]\r\nHost=h\u00E9.example\r\n[Network]\r\nTimeout=5\r\n";
    // The mark FF FE announces little-endian UTF-16, so the loop writes the low byte first: U+00E9
    // becomes E9 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    write(bytes);
    // A host with a non-ASCII letter is refused; the rest of the file still counts.
    EXPECT_EQ(DeploymentSettings()->FeedbackHost, DefaultDeploymentSettings().FeedbackHost);
    EXPECT_EQ(DeploymentSettings()->HttpTimeout, 5);
}

TEST_F(DeploymentFixture, MalformedValuesFallBackOneByOne)
{
    // Each value breaks a different rule: a slash in the host, 5 characters instead of 22, the
    // right 32 characters but in upper case, and a number below 1.
    write("[Feedback]\nHost=evil.example/path?x=\n[Scrambler]\nKeyA=short\nKeyB=UPPERCASEUPPERCASEUPPERCASEUPPER\n"
          "[Network]\nTimeout=0\n");
    const auto s = DeploymentSettings();
    const auto d = DefaultDeploymentSettings();
    EXPECT_EQ(s->FeedbackHost, d.FeedbackHost);
    EXPECT_EQ(s->ScrambleKeyA, d.ScrambleKeyA);
    EXPECT_EQ(s->ScrambleKeyB, d.ScrambleKeyB);
    EXPECT_EQ(s->HttpTimeout, d.HttpTimeout);
    // The other side of the ranges: 100000 is above the limit of 600 for Timeout, and 0 is below
    // the minimum for Deadline.
    write("[Network]\nTimeout=100000\nDeadline=0\n");
    EXPECT_EQ(DeploymentSettings()->HttpTimeout, d.HttpTimeout);
    EXPECT_EQ(DeploymentSettings()->HttpDeadline, d.HttpDeadline);
}

TEST_F(DeploymentFixture, ASnapshotStaysValidAcrossAReload)
{
    write("[Feedback]\nHost=first.example\n");
    // Holding this pointer is what keeps the first settings object alive once the second write has
    // replaced it in the store.
    const auto before = DeploymentSettings();
    write("[Feedback]\nHost=second.example\n");
    EXPECT_EQ(before->FeedbackHost, u"first.example");
    EXPECT_EQ(DeploymentSettings()->FeedbackHost, u"second.example");
}
