/*
 * Pins the text forms that values take in an ini file: floats, date-times, integers and strings
 * made to fit on one line. The tests hand literals to free functions and compare the results, and
 * they share no state, so their order does not matter.
 */
#include "CommonLib/QvControl/ini/IniFormats.h"

#include <gtest/gtest.h>

using namespace qv;
using rtl::String;

TEST(IniFormats, FloatsUseFifteenDigitsAndAPoint)
{
    // The double 0.1 + 0.2 is 0.30000000000000004, and rounding to fifteen significant digits
    // gives 0.3. Exponent form starts at 1E15, the first value with sixteen integer digits, and
    // for small numbers below 0.00001.
    const struct {
        double value;
        const char16_t* text;
    } cases[] = {
        {1.5, u"1.5"},          {0.1 + 0.2, u"0.3"},     {-2.25, u"-2.25"},  {0, u"0"},
        {100, u"100"},          {1e20, u"1E20"},         {1.5e-7, u"1.5E-7"}, {0.00001, u"0.00001"},
        {0.000001, u"1E-6"},    {123456789012345.0, u"123456789012345"}, {1e15, u"1E15"},
        {1.0 / 3, u"0.333333333333333"},
    };
    for (const auto& c : cases) EXPECT_EQ(IniFloatToStr(c.value), c.text) << c.value;
}

TEST(IniFormats, FloatsReadCommaAsPointAndFallBack)
{
    EXPECT_DOUBLE_EQ(IniStrToFloat(u"2,25", 0), 2.25);
    EXPECT_DOUBLE_EQ(IniStrToFloat(u"1E20", 0), 1e20);
    EXPECT_DOUBLE_EQ(IniStrToFloat(u"", 7), 7);
    EXPECT_DOUBLE_EQ(IniStrToFloat(u"abc", 7), 7);
    // With each comma read as a point this becomes 1.5.3, which is no number, so the default 7
    // comes back.
    EXPECT_DOUBLE_EQ(IniStrToFloat(u"1,5,3", 7), 7);
}

TEST(IniFormats, DateTimeRoundTripKeepsMilliseconds)
{
    const rtl::TDateTime t = rtl::EncodeDateTime(2021, 3, 7, 14, 5, 9, 42);
    EXPECT_EQ(IniDateTimeToStr(t), u"03/07/2021 14:05:09:042");
    rtl::TDateTime back = 0;
    ASSERT_TRUE(IniTryStrToDateTime(u"03/07/2021 14:05:09:042", back));
    EXPECT_EQ(rtl::DecodeDateTime(back).millisecond, 42);
    // The unit is a day, so 1e-9 is about 0.09 ms, tight enough to catch a lost millisecond.
    EXPECT_NEAR(back, t, 1e-9);
}

TEST(IniFormats, DateTimeReadsShortFormsAndRefusesJunk)
{
    rtl::TDateTime v = 0;
    ASSERT_TRUE(IniTryStrToDateTime(u"3/7/2021", v));
    EXPECT_EQ(v, rtl::EncodeDateTime(2021, 3, 7));
    ASSERT_TRUE(IniTryStrToDateTime(u"3/7/2021 14:05", v));
    EXPECT_NEAR(v, rtl::EncodeDateTime(2021, 3, 7, 14, 5), 1e-9);
    ASSERT_TRUE(IniTryStrToDateTime(u"14:05:09", v));
    // A time without a date falls on day zero of TDateTime, 30 December 1899.
    EXPECT_NEAR(v, rtl::EncodeDateTime(1899, 12, 30, 14, 5, 9), 1e-9);
    for (const char16_t* bad : {u"", u"13/01/2021", u"02/30/2021", u"03/07/2021 25:00", u"03/07/2021 x", u"1:2:3:4:5", u"03-07-2021"})
        EXPECT_FALSE(IniTryStrToDateTime(bad, v)) << rtl::StringToUtf8(bad);
}

TEST(IniFormats, DateTimeBitsAreTheDoubleAsInt64)
{
    // In hexadecimal this is 3FF0000000000000, the IEEE 754 pattern of 1.0.
    EXPECT_EQ(DateTimeToIntBits(1.0), 4607182418800017408LL);
    EXPECT_EQ(IntBitsToDateTime(4607182418800017408LL), 1.0);
}

TEST(IniFormats, IntegersReadHexAfterPrefix)
{
    EXPECT_EQ(IniStrToInt64Def(u"0x1F", -1), 31);
    EXPECT_EQ(IniStrToInt64Def(u"0X1f", -1), 31);
    EXPECT_EQ(IniStrToInt64Def(u"0x", -1), -1);
    EXPECT_EQ(IniStrToInt64Def(u"12a", -1), -1);
    EXPECT_EQ(IniStrToInt64Def(u"-9223372036854775808", 0), INT64_MIN);
    EXPECT_EQ(IniStrToIntDef(u"0x10", -1), 16);
    EXPECT_EQ(IniStrToIntDef(u"0x", -1), -1);
    // A number too large for 32 bits gives the default, not a truncated value.
    EXPECT_EQ(IniStrToIntDef(u"99999999999", -1), -1);
}

TEST(IniFormats, LineBreaksBecomeBlanks)
{
    EXPECT_EQ(IniSingleLine(u"a\r\nb\rc\nd"), u"a b c d");
    // The explicit length is needed because the literal would otherwise end at its NUL.
    EXPECT_EQ(IniSingleLine(String(u"x\0y", 3)), u"x y");
    EXPECT_TRUE(IniIdentIsUnsafe(u"a=b"));
    // A leading blank does not hide the bracket, whereas a bracket further inside, as in a[b],
    // does no harm.
    EXPECT_TRUE(IniIdentIsUnsafe(u" [x"));
    EXPECT_TRUE(IniIdentIsUnsafe(u";x"));
    EXPECT_FALSE(IniIdentIsUnsafe(u"Key"));
    EXPECT_FALSE(IniIdentIsUnsafe(u"a[b]"));
}
