/*
 * Checks the conversion of UTF-16 strings to and from UTF-8 and the Windows-1252 code page. Input
 * that cannot be converted is replaced instead of refused: by U+FFFD in Unicode text, by a
 * question mark in the code page.
 */
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace rtl;

TEST(Utf8, RoundTripKeepsSurrogatePairs)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a é € 😀 z
    const String s = Utf8ToString(text);
    // Five characters take six units: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D
    // and lower ten bits DE00.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[3], 0xD83D);
    EXPECT_EQ(s[4], 0xDE00);
    EXPECT_EQ(StringToUtf8(s), text);
}

TEST(Utf8, InvalidInputIsReplacedNeverThrows)
{
    // A sequence that is merely cut short gives one replacement, as E2 82 does; a malformed one
    // gives one for each byte, as ED A0 80 does.
    struct Case {
        std::string in;
        String out;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                     // truncated
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xE2\x82", u"\uFFFD"},                  // truncated three-byte
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToString(c.in), c.out) << c.in.size();
        EXPECT_FALSE(IsValidUtf8(c.in));
    }
    // An unpaired surrogate does not survive into UTF-8.
    EXPECT_EQ(StringToUtf8(String(1, Char(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(CodePage, Windows1252RoundTrip)
{
    EXPECT_EQ(AnsiToString("\x80\xE9\x9F"), u"\u20AC\u00E9\u0178");
    EXPECT_EQ(StringToAnsi(u"\u20AC\u00E9\u4E2D"), "\x80\xE9?");
}
