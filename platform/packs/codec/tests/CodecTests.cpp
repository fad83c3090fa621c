/*
 * Checks the Base64 and URL encoders against fixed vectors, random round trips and malformed text.
 */
#include "platform/packs/codec/Base64.h"
#include "platform/packs/codec/UrlEncode.h"

#include <gtest/gtest.h>

#include <random>

using namespace packs;

TEST(Base64, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(Base64Encode(plain), coded);
        // Old content must be replaced, even when the empty text decodes to nothing.
        std::string back = "junk";
        EXPECT_TRUE(Base64Decode(coded, back)) << coded;
        EXPECT_EQ(back, plain);
    }
}

TEST(Base64, RandomRoundTripsOfEveryLength)
{
    // The fixed seed makes a failing length repeatable.
    std::mt19937 rng(7);
    // Covers all three remainders modulo 3, and so each amount of padding.
    for (size_t n = 0; n < 300; ++n) {
        rtl::Bytes data(n);
        for (auto& b : data) b = uint8_t(rng());
        const std::string coded = Base64Encode(data);
        ASSERT_EQ(coded.size(), Base64EncodedLength(n));
        rtl::Bytes back;
        ASSERT_TRUE(Base64Decode(coded, back));
        ASSERT_EQ(back, data);
    }
}

TEST(Base64, BadInputIsReportedAndLeavesNothing)
{
    // Among these are bad lengths, "=" too early, two joined texts, whitespace, the URL-safe "-"
    // and "_", and non-ASCII bytes.
    for (const char* bad : {"A", "AB", "ABC", "AB=C", "A===", "====", "Zg==Zg==", "Zm9v\n", " Zm9v",
                            "Zm9-", "Zm9_", "Zm\xC3\xA9"}) {
        rtl::Bytes out{1, 2, 3};
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST(UrlEncode, OnlyLettersAndDigitsStay)
{
    EXPECT_EQ(UrlEncode(std::string_view("aZ09+/= -._~")), "aZ09%2B%2F%3D%20%2D%2E%5F%7E");
    // One character becomes two UTF-8 bytes, each escaped by itself.
    EXPECT_EQ(UrlEncode(std::u16string_view(u"\u00E9")), u"%C3%A9");
    EXPECT_EQ(UrlEncode(std::string_view("")), "");
}
