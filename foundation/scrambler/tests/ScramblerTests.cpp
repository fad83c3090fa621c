/*
 * Checks the scrambler under keys the tests choose themselves. The fixture writes both keys to a
 * temporary ini file, points the settings at it through an environment variable and reloads them;
 * teardown reverses this. Expected results come from XOR-ing with the same key constants or from
 * comparing one encoding form with another. The buffer forms take their key as an argument and are
 * held against the plain XOR followed by Base64, or against each other.
 */
#include "foundation/scrambler/Scrambler.h"

#include "foundation/deployment/DeploymentSettings.h"
#include "platform/packs/codec/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// The lengths 22 and 32 are repeated as literal moduli in the key test, so they must change
// together.
constexpr const char* testKeyA = "abcdefghijklmnopqrstuv";
constexpr const char* testKeyB = "0123456789abcdefghijklmnopqrstuv";

// The keys come from a deployment file of the test's own.
class ScramblerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs going on at the same time out of each other's directory.
        dir = fs::temp_directory_path() / ("tsl-scrambler-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the settings are reloaded.
        std::ofstream(dir / "d.ini") << "[Scrambler]\nKeyA=" << testKeyA << "\nKeyB=" << testKeyB << "\n";
        ::setenv("TSL_DEPLOYMENT_INI", (dir / "d.ini").c_str(), 1);
        ReloadDeploymentSettings();
    }
    static void TearDownTestSuite()
    {
        ::unsetenv("TSL_DEPLOYMENT_INI");
        // Reloading after the variable is gone keeps the test keys from staying in force for later
        // suites in the same process.
        ReloadDeploymentSettings();
        fs::remove_all(dir);
    }
    static std::string unBase64(const rtl::String& s)
    {
        std::string out;
        // An EXPECT rather than an ASSERT, because ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(packs::Base64Decode(rtl::StringToUtf8(s), out));
        return out;
    }
    static inline fs::path dir;
};

} // namespace

TEST_F(ScramblerFixture, KeyBytesRepeatEveryKeyLength)
{
    EXPECT_EQ(ScrambleEncodeA(u"abc").size(), 4u);
    // 23 zero-free bytes: byte 22 is XOR-ed with key byte 0 again.
    const std::string plain(23, 'Z');
    const std::string a = unBase64(ScrambleEncodeA(rtl::S(plain)));
    // Stops the test on a wrong length, since the loop below indexes all 23 bytes.
    ASSERT_EQ(a.size(), 23u);
    for (size_t i = 0; i < 23; ++i) EXPECT_EQ(uint8_t(a[i]), uint8_t('Z' ^ testKeyA[i % 22])) << i;
    // 33 bytes are one more than key B's length, so the last one wraps round to key byte 0.
    const std::string b = unBase64(ScrambleEncodeB(rtl::S(std::string(33, 'Z'))));
    for (size_t i = 0; i < 33; ++i) EXPECT_EQ(uint8_t(b[i]), uint8_t('Z' ^ testKeyB[i % 32])) << i;
}

TEST_F(ScramblerFixture, RoundTripOfAnyText)
{
    // The second text has characters of two, three and four UTF-8 bytes, and the last one runs
    // through many key periods.
    for (const rtl::String& text : {rtl::String(u"plain"), rtl::String(u"caf\u00E9 \u4E2D\u6587 \U0001F600"),
                                    rtl::String(u"line\r\nbreak \"quoted\""), rtl::String(1000, u'x')})
        EXPECT_EQ(ScrambleDecodeA(ScrambleEncodeA(text)), text);
}

TEST_F(ScramblerFixture, EmptyGivesEmptyEverywhere)
{
    EXPECT_EQ(ScrambleEncodeA(u""), u"");
    EXPECT_EQ(ScrambleEncodeB(u""), u"");
    EXPECT_EQ(ScrambleEncodeUrlB(u""), u"");
    EXPECT_EQ(ScrambleDecodeA(u""), u"");
    rtl::TMemoryStream empty;
    EXPECT_EQ(ScrambleEncodeA(&empty), u"");
    // The cast selects the stream overload for the null pointer.
    EXPECT_EQ(ScrambleEncodeB(static_cast<rtl::TMemoryStream*>(nullptr)), u"");
}

TEST_F(ScramblerFixture, StreamFormXorsTheWholeMemoryInPlace)
{
    rtl::TMemoryStream stream;
    stream.WriteBuffer("abc", 3); // position at the end: the whole memory is still used
    const rtl::String viaStream = ScrambleEncodeA(&stream);
    EXPECT_EQ(viaStream, ScrambleEncodeA(u"abc"));
    // Both bytes are "a", so the first byte in memory becomes 0.
    EXPECT_EQ(stream.Memory()[0], uint8_t('a' ^ testKeyA[0]));
}

TEST_F(ScramblerFixture, UrlFormEscapesEverythingButLettersAndDigits)
{
    // Find a text whose scrambled Base64 holds "+", "/" and "=".
    for (int n = 1; n < 200; ++n) {
        // n changes both the letter and where the two non-ASCII characters fall against the key
        // and the Base64 groups.
        const rtl::String text = rtl::S(std::string(size_t(n), char('a' + n % 26)) + "\xC3\xBF\xC3\xBE");
        const rtl::String plain = ScrambleEncodeB(text);
        if (plain.find(u'+') == rtl::String::npos || plain.find(u'/') == rtl::String::npos) continue;
        rtl::String expected = plain;
        expected = rtl::String();
        for (char16_t c : plain) {
            if (c == u'+') expected += u"%2B";
            else if (c == u'/') expected += u"%2F";
            else if (c == u'=') expected += u"%3D";
            else expected += c;
        }
        EXPECT_EQ(ScrambleEncodeUrlB(text), expected);
        return;
    }
    // Reached when none of the 199 candidates has both characters, so the test cannot pass without
    // having compared anything.
    FAIL() << "no fixture with + and / found";
}

TEST_F(ScramblerFixture, DecodeOfDamagedInputIsEmptyNeverThrows)
{
    EXPECT_EQ(ScrambleDecodeA(u"not base64!"), u"");
    // The last character is above 0x7F and is turned away before the Base64 decoder is called.
    EXPECT_EQ(ScrambleDecodeA(u"QUJD\u00E9"), u"");
    EXPECT_EQ(ScrambleDecodeA(u"QUJD\n"), u"");
    // Valid Base64 whose bytes are not UTF-8 after the XOR.
    std::string bytes = "\xFF\xFE\xC0";
    // XOR-ing with the key beforehand makes the decoder's own XOR bring back FF FE C0, which is
    // not valid UTF-8.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(uint8_t(bytes[i]) ^ uint8_t(testKeyA[i]));
    EXPECT_EQ(ScrambleDecodeA(rtl::S(packs::Base64Encode(bytes))), u"");
}

TEST_F(ScramblerFixture, OnePassFormMatchesXorThenBase64AcrossBlocks)
{
    // The key period is 66 bytes and a block 65472, so the sizes lie just below and at one period,
    // just past one block, and in a fourth block with 3587 bytes left for it.
    for (size_t n : {size_t(1), size_t(65), size_t(66), size_t(65999), size_t(66000), size_t(200003)}) {
        std::string data(n, '\0');
        for (size_t i = 0; i < n; ++i) data[i] = char(i * 7 + 3);
        std::string reference = data;
        ScrambleXor(reinterpret_cast<uint8_t*>(reference.data()), n, testKeyA);
        std::string out(packs::Base64EncodedLength(n), '\0');
        ScrambleXorBase64(reinterpret_cast<uint8_t*>(data.data()), n, testKeyA, out.data());
        EXPECT_EQ(out, packs::Base64Encode(reference)) << n;
    }
}

TEST_F(ScramblerFixture, PieceByPieceFormMatchesTheWholeForAnySplit)
{
    const size_t n = 1000;
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = char(i * 13 + 5);
    std::string whole = data;
    std::string expected(packs::Base64EncodedLength(n), '\0');
    ScrambleXorBase64(reinterpret_cast<uint8_t*>(whole.data()), n, testKeyA, expected.data());
    // Pieces that cut Base64 groups and key periods anywhere, empty ones among them.
    for (const std::vector<size_t>& cuts : {std::vector<size_t>{1000}, {1, 1, 1, 997}, {0, 22, 0, 23, 955},
                                            {2, 5, 7, 11, 13, 962}, {499, 501}}) {
        // Append changes the text in place, so each split starts from a new copy.
        std::string text = data, out(expected.size(), '\0');
        TScrambleWriter w(testKeyA, out.data());
        size_t at = 0;
        for (size_t c : cuts) {
            // In the split 1, 1, 1, 997 the first two calls only fill the carry; the third
            // completes a group and writes four characters.
            w.Append(reinterpret_cast<uint8_t*>(text.data() + at), c);
            at += c;
        }
        EXPECT_EQ(w.Finish(), expected.size());
        EXPECT_EQ(out, expected) << cuts.size();

        // The same pieces, each written to a fresh output that the caller then takes.
        text = data;
        std::string joined, piece(expected.size(), '\0');
        TScrambleWriter p(testKeyA, piece.data());
        at = 0;
        for (size_t c : cuts) {
            p.Append(reinterpret_cast<uint8_t*>(text.data() + at), c);
            at += c;
            // Written must be read before SetOutput, which resets it to zero and moves the count
            // into the running total.
            joined.append(piece.data(), p.Written());
            p.SetOutput(piece.data());
        }
        // 1000 bytes are 333 groups and one byte over, so Finish writes the last 4 characters and
        // answers 1336, while Written answers just 4.
        const size_t total = p.Finish();
        joined.append(piece.data(), p.Written());
        EXPECT_EQ(total, expected.size());
        EXPECT_EQ(joined, expected) << cuts.size();
    }
}
