/*
 * Tests DES at three levels: the bare block cipher against fixed vectors and OpenSSL, the folding
 * of key texts, and the text and stream forms built on both. Block tests go through DesRun, which
 * bypasses folding, so a failure there points at the tables or rounds and not at the key text. The
 * stream tests use memory streams to inspect the exact bytes written.
 */
#include "foundation/crypto/Des.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <random>

using namespace foundation;

namespace {

// Needs at least 16 hexadecimal digits, two for each byte.
DesBlock8 Hex8(const char* hex)
{
    DesBlock8 b{};
    for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

// Takes the 8 key bytes as they are, without folding, and sets up a new schedule on each call.
DesBlock8 DesRun(const DesBlock8& key, const DesBlock8& in, bool encrypt)
{
    TDescrypt des;
    des.DesKeySchedule(key, encrypt);
    return des.DesBlock(in);
}

// Builds key texts from byte values, including those above 0x7F and zero.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

} // namespace

TEST(DesBlock, StandardVectors)
{
    struct Case { const char *key, *plain, *cipher; };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    };
    // Each vector is run both ways, which also checks the reversed order of the round keys.
    for (const Case& c : cases) {
        EXPECT_EQ(DesRun(Hex8(c.key), Hex8(c.plain), true), Hex8(c.cipher)) << c.key;
        EXPECT_EQ(DesRun(Hex8(c.key), Hex8(c.cipher), false), Hex8(c.plain)) << c.key;
    }
}

TEST(DesBlock, AlternatingChainMatchesTheKnownEnd)
{
    // X(i+1) = E(X(i), X(i)) for even i, D(X(i), X(i)) for odd i, from a fixed start.
    DesBlock8 x = Hex8("9474B8E8C73BCA7D");
    // x serves as key and block at once, and each result feeds the next step, so an error in any
    // of the 16 steps carries through to the end value.
    for (int i = 0; i < 16; ++i) x = DesRun(x, x, i % 2 == 0);
    EXPECT_EQ(x, Hex8("1B1A2DDB4C642438"));
}

TEST(DesBlock, AgreesWithAnIndependentImplementation)
{
    // The fixed seed gives the same 500 pairs on every run, so the number printed on failure
    // identifies a repeatable case.
    std::mt19937_64 random(42);
    for (int n = 0; n < 500; ++n) {
        DesBlock8 key{}, block{};
        for (auto& b : key) b = uint8_t(random());
        for (auto& b : block) b = uint8_t(random());
        DES_cblock k, in, out;
        memcpy(k, key.data(), 8);
        memcpy(in, block.data(), 8);
        DES_key_schedule schedule;
        // The unchecked form is needed because random key bytes do not have the parity that the
        // checking form demands.
        DES_set_key_unchecked(&k, &schedule);
        DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
        DesBlock8 expected;
        memcpy(expected.data(), out, 8);
        ASSERT_EQ(DesRun(key, block, true), expected) << n;
    }
}

TEST(DesKey, FoldingAddsEachByteToTheNextSlot)
{
    // The last byte, 0x13, moves to slot 0 and the others shift up by one, which gives the key of
    // the first standard vector.
    EXPECT_EQ(FoldDesKey(Bytes({0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0x13})), Hex8("133457799BBCDFF1"));
    EXPECT_EQ(FoldDesKey(Bytes({0x41})), Hex8("0041000000000000"));
    // The ninth byte meets the first in slot 1: 0x01 + 0xFF = 0x100, which is kept as 00.
    EXPECT_EQ(FoldDesKey(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 0xFF})), Hex8("0800020304050607")) << "b7, b0 + b8 (mod 256), b1 ... b6";
    EXPECT_EQ(FoldDesKey(""), DesBlock8{});
    // Through the key-text routines: the standard vector with its unfolded key text.
    std::string keyText = Bytes({0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0x13});
    EXPECT_EQ(DesEncryptBlock(Hex8("0123456789ABCDEF"), keyText), Hex8("85E813540F0AB405"));
    EXPECT_EQ(DesDecryptBlock(Hex8("85E813540F0AB405"), keyText), Hex8("0123456789ABCDEF"));
}

TEST(DesText, LengthsAndRoundTrips)
{
    TDescrypt des;
    struct Case { std::string plain; size_t digits; };
    // Eight bytes fill one block with no extra padding block, nine need two, and the 25 of the
    // last text need four, 64 digits.
    const Case cases[] = {{"", 16}, {"12345678", 16}, {"123456789", 32}, {"Hello, world of DES texts", 64}};
    for (const Case& c : cases) {
        std::string hex = des.EnCryptStrAnsi(c.plain, "key");
        EXPECT_EQ(hex.size(), c.digits) << c.plain;
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        // The same object switches between enciphering and deciphering; this works because each
        // call builds its own schedule.
        EXPECT_EQ(des.DeCryptStrAnsi(hex, "key"), c.plain);
        std::string lower = hex;
        for (char& ch : lower) ch = char(tolower(ch));
        EXPECT_EQ(des.DeCryptStrAnsi(lower, "key"), c.plain) << "either letter case";
    }
    EXPECT_NE(des.DeCryptStrAnsi(des.EnCryptStrAnsi("secret", "key"), "other"), "secret");
}

TEST(DesText, BadInputGivesEmptyText)
{
    TDescrypt des;
    // The bad digit may sit late in the text: no part of the input is deciphered unless the whole
    // of it parses.
    for (const char* bad : {"", "zz", "12345678901234G6", "0123 456"}) EXPECT_EQ(des.DeCryptStrAnsi(bad, "key"), "") << bad;
    // An odd final digit is a byte by itself: "A" deciphers as the block 0A 00 ... 00.
    DesBlock8 plain = DesDecryptBlock(DesBlock8{0x0A}, "key");
    std::string expected(plain.begin(), plain.end());
    // Without a zero byte find gives npos, and min then keeps the full eight bytes.
    expected.resize(std::min(expected.find('\0'), expected.size()));
    EXPECT_EQ(des.DeCryptStrAnsi("A", "key"), expected);
    // Deciphering stops at the first zero byte.
    EXPECT_EQ(des.DeCryptStrAnsi(des.EnCryptStrAnsi(std::string("ab\0cd", 5), "key"), "key"), "ab");
}

TEST(DesText, UnicodeWrappersUseTheCodePage)
{
    // The accented letters lie outside 7-bit ASCII, so the round trip depends on the conversion to
    // the code page and back.
    rtl::String text = rtl::S("Caf\xC3\xA9 cr\xC3\xA8me");
    rtl::String hex = EncryptStringDes(text, u"account");
    EXPECT_EQ(DecryptStringDes(hex, u"account"), text);
}

TEST(DesStream, FormatAndRoundTrips)
{
    // No block, a partial one, an exact one, a full one followed by a partial one, and many.
    for (size_t n : {size_t(0), size_t(1), size_t(8), size_t(13), size_t(1000)}) {
        rtl::Bytes data(n);
        // The longest case contains zero bytes, the first at i = 73 (73 * 7 + 1 = 512, 0 mod 256).
        // The stream form must keep them, where the text form would stop.
        for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 1);
        rtl::TMemoryStream source(data), cipher, plain;
        EncryptStreamDes(&source, &cipher, u"k3y");
        // For 13 bytes: 8 * (20 / 8) + 4 = 8 * 2 + 4 = 20, with integer division.
        EXPECT_EQ(cipher.Size(), int64_t(8 * ((n + 7) / 8) + 4)) << n;
        const uint8_t* tail = cipher.Memory() + cipher.Size() - 4;
        EXPECT_EQ(uint32_t(tail[0] | tail[1] << 8 | tail[2] << 16 | tail[3] << 24), n);
        EXPECT_EQ(source.Data(), data) << "the source is left as it was";
        // The cipher stream is passed on without rewinding, since deciphering sets the position
        // itself.
        DecryptStreamDes(&cipher, &plain, u"k3y");
        EXPECT_EQ(plain.Data(), data) << n;
    }
    rtl::TMemoryStream empty, cipher;
    EncryptStreamDes(&empty, &cipher, u"k");
    // An empty source has no blocks, so the output is the length 0 alone.
    EXPECT_EQ(cipher.Data(), rtl::Bytes(4, 0));
}

TEST(DesStream, ImpossibleSizesRaiseAndWriteNothing)
{
    rtl::TMemoryStream good, cipher;
    good.WriteBytes(rtl::Bytes(10, 'x'));
    EncryptStreamDes(&good, &cipher, u"k");
    rtl::Bytes tooLong = cipher.Data();
    // The length starts four bytes before the end, low byte first. Ten plain bytes make two
    // blocks, so 16 is the largest length they can hold.
    tooLong[tooLong.size() - 4] = 17; // more than the 16 deciphered bytes
    rtl::Bytes negative = cipher.Data();
    // The last byte is the top one of the length; 0x80 sets the sign bit of the 32-bit value.
    negative[negative.size() - 1] = 0x80;
    // 3 bytes are too few for the length, while 5 and 13 leave 1 and 9 bytes, which are not whole
    // blocks.
    for (const rtl::Bytes& bad : {rtl::Bytes(3), rtl::Bytes(5), rtl::Bytes(13), tooLong, negative}) {
        rtl::TMemoryStream source(bad), out;
        try {
            DecryptStreamDes(&source, &out, u"k");
            ADD_FAILURE() << "no exception for " << bad.size() << " bytes";
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), u"Invalid data size!");
        }
        // Checks that the size and length are verified before the first write.
        EXPECT_EQ(out.Size(), 0);
    }
    // Missing streams or an empty key: nothing happens.
    rtl::TMemoryStream source(rtl::Bytes(3)), out;
    // A 3-byte source would raise if its size were looked at, so this also shows that the empty
    // key is tested first.
    DecryptStreamDes(&source, &out, u"");
    DecryptStreamDes(nullptr, &out, u"k");
    EncryptStreamDes(&source, nullptr, u"k");
    EXPECT_EQ(out.Size(), 0);
}
