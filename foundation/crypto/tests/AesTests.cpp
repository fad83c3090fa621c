/*
 * Checks the AES codec from the inside out: the block cipher against fixed vectors, then the text
 * framing, round trips, key filling, rejected input and the padding and hexadecimal helpers.
 * Expected values are written in hexadecimal and parsed by HexToBytes, so a fault there shows up
 * in the cipher tests as well. The tests share no state and can run in any order.
 */
#include "foundation/crypto/Aes.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace foundation;
using rtl::S;
using rtl::String;

namespace {

// Goes through the codec's own parser, so a bad digit in a vector raises instead of passing
// unnoticed.
Bytes Hex(const char* hex) { return HexToBytes(rtl::Utf8ToString(hex)); }

// The bytes 00, 01, 02 and so on, used as keys of 16, 24 and 32 bytes and as the CBC IV.
Bytes Counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
    return b;
}

} // namespace

TEST(AesBlocks, Fips197AndSp80038aVectors)
{
    const Bytes plain = Hex("00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(AesCipherBlocks(Counting(16), AesModeECB, {}, plain, true), Hex("69C4E0D86A7B0430D8CDB78070B4C55A"));
    EXPECT_EQ(AesCipherBlocks(Counting(24), AesModeECB, {}, plain, true), Hex("DDA97CA4864CDFE06EAF70A0EC0D7191"));
    EXPECT_EQ(AesCipherBlocks(Counting(32), AesModeECB, {}, plain, true), Hex("8EA2B7CA516745BFEAFC49904B496089"));
    // The 32-byte key also runs backwards, from the cipher block to the plain one.
    EXPECT_EQ(AesCipherBlocks(Counting(32), AesModeECB, {}, Hex("8EA2B7CA516745BFEAFC49904B496089"), false), plain);

    const Bytes key = Hex("2B7E151628AED2A6ABF7158809CF4F3C");
    const Bytes blocks = Hex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51");
    EXPECT_EQ(AesCipherBlocks(key, AesModeECB, {}, blocks, true),
              Hex("3AD77BB40D7A3660A89ECAF32466EF97F5D3D58503B9699DE785895A96FDBAAF"));
    // Same key and blocks as the ECB case above. Chaining changes the first block through the IV
    // and the second through the first cipher block.
    EXPECT_EQ(AesCipherBlocks(key, AesModeCBC, Counting(16), blocks, true),
              Hex("7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"));
    // 20 bytes are one whole block and 4 bytes over; this layer does not pad.
    EXPECT_THROW(AesCipherBlocks(key, AesModeECB, {}, Bytes(20), true), EAesCodecError);
}

TEST(AesCodec, FramingOfTheCipherText)
{
    String empty = AesEncryptString(u"", u"key", AesKey256, AesModeECB, u"", false);
    // An empty text still gets a full block of padding: 16 bytes are 24 Base64 characters, or 32
    // hexadecimal digits.
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(empty.find(u'\r'), String::npos);
    EXPECT_EQ(AesEncryptString(u"", u"key", AesKey256, AesModeECB, u"", true).size(), 32u);
    // 16 characters fill a block exactly, so a second one holds the padding: 32 bytes, 44
    // characters.
    EXPECT_EQ(AesEncryptString(u"abcdefghijklmnop", u"key", AesKey256, AesModeECB, u"", false).size(), 44u);

    // 64 cipher bytes: 88 characters with a CR LF after the 76th.
    String four = AesEncryptString(String(50, u'x'), u"key", AesKey128, AesModeECB, u"", false);
    ASSERT_EQ(four.size(), 88u + 2);
    EXPECT_EQ(four.substr(76, 2), u"\r\n");
    EXPECT_EQ(four.find(u'\r', 78), String::npos);
    // A line that ends the output exactly still gets its CR LF.
    String exact = Base64EncodeLines(Bytes(57, 1));
    // 57 bytes are 19 groups of three and so 76 characters, plus the two of the line end.
    EXPECT_EQ(exact.size(), 78u);
    EXPECT_EQ(exact.substr(76), u"\r\n");
}

TEST(AesCodec, RoundTripsInEveryModeAndForm)
{
    // The é literal is split before "e" because a hexadecimal escape takes every hex digit that
    // follows it. The texts cover one- to four-byte UTF-8 characters and a result long enough for
    // several Base64 lines.
    const String texts[] = {u"", u"a", S("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBB" "l\xC3\xA9" "e"), S("\xE4\xB8\xAD\xE6\x96\x87 \xE6\xB5\x8B\xE8\xAF\x95"),
                            S("emoji \xF0\x9F\x98\x80"), String(300, u'z')};
    for (int size : {AesKey128, AesKey192, AesKey256})
        for (int mode : {AesModeECB, AesModeCBC})
            for (bool hex : {false, true})
                for (const String& text : texts) {
                    // The key is exactly 16 bytes, so the two larger sizes also exercise zero
                    // filling, as the short IV does in CBC.
                    String cipher = AesEncryptString(text, u"0123456789abcdef", size, mode, u"iv-text", hex);
                    EXPECT_EQ(AesDecryptString(cipher, u"0123456789abcdef", size, mode, u"iv-text", hex), text);
                }
    // Deciphering ignores line breaks and other characters outside the alphabet.
    String cipher = AesEncryptString(String(50, u'x'), u"k", AesKey256, AesModeECB, u"", false);
    String joined = rtl::StringReplace(cipher, u"\r\n", u"");
    EXPECT_EQ(AesDecryptString(joined, u"k", AesKey256, AesModeECB, u"", false), String(50, u'x'));
    EXPECT_EQ(AesDecryptString(u" \t" + joined + u"\n", u"k", AesKey256, AesModeECB, u"", false), String(50, u'x'));
}

TEST(AesCodec, ShortKeysArePaddedWithZeros)
{
    // A 16-character key as a 256-bit key is its 16 bytes followed by 16 zero bytes.
    Bytes key(32, 0);
    for (int i = 0; i < 16; ++i) key[size_t(i)] = uint8_t('a' + i);
    // Builds the expected cipher from the lower layer with a hand-filled key, so the comparison
    // tests how the codec turns a key text into bytes.
    Bytes expected = AesCipherBlocks(key, AesModeECB, {}, PadPKCS7(u"payload"), true);
    EXPECT_EQ(AesEncryptString(u"payload", u"abcdefghijklmnop", AesKey256, AesModeECB, u"", true), BytesToHex(expected));
    // A key longer than the size is cut.
    EXPECT_EQ(AesEncryptString(u"p", u"abcdefghijklmnopEXTRA", AesKey128, AesModeECB, u"", true),
              AesEncryptString(u"p", u"abcdefghijklmnop", AesKey128, AesModeECB, u"", true));
}

TEST(AesCodec, BadInputRaisesAndNeverCrashes)
{
    // In order: no data, 20 bytes (not whole blocks), nothing left once characters outside the
    // alphabet are skipped, and 3 bytes.
    const String bad[] = {u"", Base64EncodeLines(Bytes(20, 7)), u"!!!!", u"QUJD"};
    for (const String& text : bad) EXPECT_THROW(AesDecryptString(text, u"k", AesKey256, AesModeECB, u"", false), EAesCodecError);
    EXPECT_THROW(AesDecryptString(u"0G", u"k", AesKey256, AesModeECB, u"", true), EAesCodecError);
    EXPECT_THROW(AesDecryptString(u"00", u"k", AesKey256, AesModeECB, u"", true), EAesCodecError);
    EXPECT_THROW(AesDecryptString(u"", u"k", 3, AesModeECB, u"", false), EAesCodecError);
    // Encryption answers an unknown key size or mode with an empty text, where decryption raises.
    EXPECT_EQ(AesEncryptString(u"x", u"k", 3, AesModeECB, u"", false), u"");
    EXPECT_EQ(AesEncryptString(u"x", u"k", AesKey128, 2, u"", false), u"");
    // Wrong key: either a padding failure or some text, but never a crash.
    String cipher = AesEncryptString(u"hello", u"right", AesKey256, AesModeECB, u"", false);
    // Just EAesCodecError is caught, so an exception of another type fails the test.
    for (int i = 0; i < 50; ++i) {
        try {
            AesDecryptString(cipher, u"wrong" + rtl::IntToStr(i), AesKey256, AesModeECB, u"", false);
        } catch (const EAesCodecError&) {
        }
    }
}

TEST(AesCodec, PaddingAndHexHelpers)
{
    EXPECT_EQ(PadPKCS7(u""), Bytes(16, 16));
    EXPECT_EQ(PadPKCS7(u"abc").size(), 16u);
    // 16 - 3 = 13 bytes are added, each with the value 13.
    EXPECT_EQ(PadPKCS7(u"abc").back(), 13);
    EXPECT_EQ(HexToBytes(u"0aFf1"), (Bytes{0x0A, 0xFF, 0x01}));
    EXPECT_EQ(BytesToHex({0x0A, 0xFF}), u"0AFF");
    EXPECT_EQ(UnpadPKCS7ToString({'h', 'i', 2, 2}), u"hi");
    // The final 1 removes itself, leaving FF FE 68 00: a little-endian mark and one UTF-16 unit.
    EXPECT_EQ(UnpadPKCS7ToString({0xFF, 0xFE, 'h', 0, 1}), u"h") << "a UTF-16 byte-order mark decides";
    EXPECT_THROW(UnpadPKCS7ToString({}), EAesCodecError);
    // The last byte asks for 9 bytes to be dropped from a total of 2.
    EXPECT_THROW(UnpadPKCS7ToString({'a', 9}), EAesCodecError);
}
