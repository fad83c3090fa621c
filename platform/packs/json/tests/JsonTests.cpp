/*
 * Checks the JSON pack through its public functions: member order and exact output text, escaping
 * with a round trip, 64-bit integer limits, and the inputs for which parsing or look-up gives
 * nothing. Output is compared as whole strings, so a stray blank fails too.
 */
#include "platform/packs/json/Json.h"

#include <gtest/gtest.h>

using namespace packs;

TEST(Json, MembersKeepInsertionOrderAndOutputIsCompact)
{
    TJsonValue o = JsonNewObject();
    for (const char16_t* name : {u"os", u"bit", u"email", u"version", u"type", u"content"}) JsonAddString(o, name, u"v");
    JsonAddString(o, u"bit", u"x64"); // replacing keeps the place
    EXPECT_EQ(JsonGenerate(o), R"({"os":"v","bit":"x64","email":"v","version":"v","type":"v","content":"v"})");
}

TEST(Json, StringsEscapeByJsonRulesAndKeepUtf8)
{
    TJsonValue o = JsonNewObject();
    JsonAddString(o, u"c", u"a\"b\\c\r\nd\te\x01 caf\u00E9 \U0001F600 </>");
    const std::string text = JsonGenerate(o);
    // U+00E9 becomes two bytes and U+1F600, a surrogate pair in UTF-16, becomes four; both stay
    // unescaped, and so does the slash.
    EXPECT_EQ(text, "{\"c\":\"a\\\"b\\\\c\\r\\nd\\te\\u0001 caf\xC3\xA9 \xF0\x9F\x98\x80 </>\"}");
    auto back = JsonParse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(JsonGetString(*back, "c"), rtl::String(u"a\"b\\c\r\nd\te\x01 caf\u00E9 \U0001F600 </>"));
}

TEST(Json, SixtyFourBitIntegersStayExact)
{
    // The limits of both signed and unsigned 64-bit ranges: a double has 53 bits of precision and
    // would round the two maximum values.
    auto v = JsonParse(R"({"big":9223372036854775807,"neg":-9223372036854775808,"u":18446744073709551615,"n":[1,2.5,true,null]})");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["big"].get<int64_t>(), INT64_MAX);
    EXPECT_EQ((*v)["neg"].get<int64_t>(), INT64_MIN);
    EXPECT_EQ((*v)["u"].get<uint64_t>(), UINT64_MAX);
    EXPECT_EQ(JsonGenerate(*v), R"({"big":9223372036854775807,"neg":-9223372036854775808,"u":18446744073709551615,"n":[1,2.5,true,null]})");
}

TEST(Json, ParseAndStringMemberLookUp)
{
    for (const char* bad : {"", "{", "success", "{\"a\":1} x", "{\"a\":\"\xFF\"}"}) EXPECT_FALSE(JsonParse(bad)) << bad;
    EXPECT_EQ(JsonGetString(*JsonParse(R"({"msg":"success"})"), "msg"), rtl::String(u"success"));
    EXPECT_FALSE(JsonGetString(*JsonParse(R"({"msg":1})"), "msg"));
    EXPECT_FALSE(JsonGetString(*JsonParse(R"(["msg"])"), "msg"));
    EXPECT_FALSE(JsonGetString(*JsonParse(R"("success")"), "msg"));
    EXPECT_FALSE(JsonGetString(*JsonParse(R"({})"), "msg"));
}
