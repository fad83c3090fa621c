/*
 * Checks addresses on two routes: with the real expression, and with one that cannot be compiled,
 * so that the structural test decides. The expression in use is shared by the whole process, so
 * the test that replaces it also puts the real one back.
 */
#include "feedback/email/EmailCheck.h"

#include <gtest/gtest.h>

using namespace feedback;

TEST(EmailCheck, TableOfAddresses)
{
    const std::pair<const char16_t*, bool> cases[] = {
        {u"a@b.cd", true},
        {u"a@b.c", false},                       // last label of one letter
        {u"a@b.abcdefghijklmn", true},           // 14 letters: the most
        {u"a@b.abcdefghijklmno", false},         // 15
        {u"_a@b.cd", true},
        {u"-a@b.cd", false},
        {u".a@b.cd", false},
        {u"a+b.c-d_e@d.ef", true},
        {u"a@-b.cd", false},                     // a label that begins with a hyphen
        {u"a@b-c.d-e.fg", true},
        {u"a@b.c1", false},                      // the last label takes letters only
        {u"a@b..cd", false},
        {u"a@bcd", false},
        {u"a@@b.cd", false},
        {u"a@b@c.de", false},
        {u"A.B@EXAMPLE.COM", true},
        {u"  a@b.cd  ", true},                   // trimmed
        {u"\ta@b.cd\r\n", true},
        {u"a b@c.de", false},                    // a blank inside
        {u"\u00E9@b.cd", false},                 // non-ASCII before the at sign
        {u"a\u00E9@b.cd", false},
        {u"a@b\u00E9.cd", false},
        {u"a@b.c\u00E9", false},
        {u"", false},
        {u"@b.cd", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidEmail(text), valid) << rtl::StringToUtf8(text);
}

TEST(EmailCheck, PatternAloneDoesNotTrim)
{
    EXPECT_TRUE(MatchEmailPattern(u"a@b.cd"));
    EXPECT_FALSE(MatchEmailPattern(u" a@b.cd"));
    // The explicit length 8 counts six address characters, the NUL and the x; without it the
    // string would end at the NUL and match.
    EXPECT_FALSE(MatchEmailPattern(rtl::String(u"a@b.cd\0x", 8))); // an embedded NUL is not the end
}

TEST(EmailCheck, StructuralTestDecidesWhenTheEngineFails)
{
    // The bracket is never closed, so compiling fails and the table below is judged by structure
    // alone.
    SetEmailPatternForTesting("([unclosed");
    EXPECT_THROW(MatchEmailPattern(u"a@b.cd"), ERegExError);
    const std::pair<const char16_t*, bool> cases[] = {
        {u"ab@c.d", true},   {u"@ab.cd", false}, {u"ab@.cd", false}, {u"ab@cd.", false},
        {u"a@b@c.de", false}, {u"a@b.", false},   {u"a b@c.de", false}, {u"  ab@c.d  ", true},
        {u"ab@cd", false},   {u"abc@", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidEmail(text), valid) << rtl::StringToUtf8(text);
    SetEmailPatternForTesting(nullptr);
    // The structural test took this address above; the real expression refuses it because its last
    // label has one letter, which shows that the real one is back.
    EXPECT_FALSE(IsValidEmail(u"ab@c.d"));
}
