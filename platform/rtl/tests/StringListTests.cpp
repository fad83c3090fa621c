/*
 * Checks string lists as name and value pairs, as delimited text, as lines, as sorted sets and as
 * files with or without byte order marks. Most tests are tables of cases that set the list's
 * options first and hand over the text afterwards, because the options decide how the text is
 * split or where a line goes. Where a list can write itself out, the result is read back and
 * compared with the original. Change events and the ownership of attached objects have a test of
 * their own.
 */
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

using namespace rtl;

namespace {
// The caller owns the returned list and has to delete it.
TStringList* lines(std::initializer_list<const char16_t*> items)
{
    auto* list = new TStringList;
    for (auto* s : items) list->Add(s);
    return list;
}
} // namespace

TEST(StringList, NameValueWithSeparatorsInTheValueAndEmptyNames)
{
    std::unique_ptr<TStringList> l(lines({u"key=a=b", u"=only value", u"plain", u"Other=", u"KEY=second"}));
    // Only the first separator splits a line, so "key=a=b" has the name "key" and the value "a=b".
    EXPECT_EQ(l->Names(0), u"key");
    EXPECT_EQ(l->ValueFromIndex(0), u"a=b");
    EXPECT_EQ(l->Values(u"KEY"), u"a=b"); // the first match, any case
    EXPECT_EQ(l->Names(1), u"");
    // A line that starts with the separator has an empty name and can be looked up by it.
    EXPECT_EQ(l->Values(u""), u"only value");
    EXPECT_EQ(l->Names(2), u"");           // no separator: no name
    EXPECT_EQ(l->IndexOfName(u"plain"), -1);
    EXPECT_EQ(l->IndexOfName(u"other"), 3);
    EXPECT_EQ(l->Values(u"Other"), u"");

    // A known name has its line rewritten in place; an unknown one, such as "new" below, is
    // appended as a new line.
    l->SetValue(u"key", u"x=y");
    EXPECT_EQ(l->Strings(0), u"key=x=y");
    l->SetValue(u"new", u"1");
    EXPECT_EQ(l->Strings(l->Count() - 1), u"new=1");
    l->SetValue(u"key", u""); // an empty value deletes the line
    EXPECT_EQ(l->Strings(0), u"=only value");

    l->SetNameValueSeparator(u':');
    l->Clear();
    l->Add(u"a:b=c");
    // With the colon as separator, the equals sign is ordinary text and stays in the value.
    EXPECT_EQ(l->Values(u"a"), u"b=c");
}

TEST(StringList, DelimitedAndCommaTextWithQuotes)
{
    TStringList l;
    // In loose mode blanks separate items too and those around an item are dropped; in strict mode
    // only the delimiter separates and blanks are kept. A doubled quote inside quotes stands for
    // one, text after a closing quote joins the same item, and an unclosed quote runs to the end.
    // A delimiter at the end adds an empty item, but empty text gives no items.
    struct Case {
        String text;
        bool strict;
        std::vector<String> items;
    } cases[] = {
        {u"a,b c,\"d,e\"", false, {u"a", u"b", u"c", u"d,e"}},
        {u"a,b c,\"d,e\"", true, {u"a", u"b c", u"d,e"}},
        {u"\"say \"\"hi\"\"\",x", false, {u"say \"hi\"", u"x"}},
        {u"a,,b,", false, {u"a", u"", u"b", u""}},
        {u"  a , b  ", false, {u"a", u"b"}},
        {u" a , b ", true, {u" a ", u" b "}},
        {u"\"ab\"cd,e", false, {u"abcd", u"e"}},
        {u"\"open", false, {u"open"}},
        {u"", false, {}},
    };
    for (const auto& c : cases) {
        l.SetStrictDelimiter(c.strict);
        l.SetDelimitedText(c.text);
        EXPECT_EQ(l.ToVector(), c.items) << StringToUtf8(c.text) << " strict " << c.strict;
    }

    l.SetStrictDelimiter(false);
    l.Clear();
    l.AddStrings(std::vector<String>{u"plain", u"with space", u"with,comma", u"say \"hi\"", u""});
    const String comma = l.CommaText();
    // Items with a blank, a comma or a quote are quoted. The empty last item leaves just the comma
    // at the end, which reads back as an empty item.
    EXPECT_EQ(comma, u"plain,\"with space\",\"with,comma\",\"say \"\"hi\"\"\",");
    TStringList back;
    back.SetCommaText(comma);
    EXPECT_EQ(back.ToVector(), l.ToVector());

    l.SetDelimiter(u';');
    l.SetQuoteChar(u'\'');
    l.SetStrictDelimiter(true);
    l.Clear();
    l.AddStrings(std::vector<String>{u"a b", u"c;d", u"it's"});
    // A blank needs no quotes in strict mode. The other two items contain the delimiter and the
    // quote character, so they are quoted, and the apostrophe inside is doubled.
    EXPECT_EQ(l.DelimitedText(), u"a b;'c;d';'it''s'");
    // Comma, double quote and loose blanks apply here whatever is set: "a b" gets quotes, while
    // the semicolon and the apostrophe are plain text.
    EXPECT_EQ(l.CommaText(), u"\"a b\",c;d,it's"); // comma text has its own rules
    EXPECT_EQ(l.Delimiter(), u';');                 // ... and leaves the settings alone
}

TEST(StringList, TextSplitsAtTheLineBreakInUse)
{
    TStringList l;
    // A break ends a line and does not start another, so text that closes with one gains no empty
    // line, and "\n\r\n" is two breaks and two empty lines. With a break of its own, such as "||",
    // the list treats a newline as an ordinary character.
    struct Case {
        String lineBreak, text;
        std::vector<String> items;
    } cases[] = {
        {u"\r\n", u"a\r\nb\nc\rd\r\n", {u"a", u"b", u"c", u"d"}}, // any standard break
        {u"\r\n", u"\n\r\n", {u"", u""}},
        {u"\r\n", u"tail", {u"tail"}},
        {u"||", u"a||b\nc||", {u"a", u"b\nc"}},
        {u"", u"a\nb", {u"a\nb"}}, // no break at all: the whole text is one line
        {u"", u"", {}},
    };
    for (const auto& c : cases) {
        l.SetLineBreak(c.lineBreak);
        l.SetText(c.text);
        EXPECT_EQ(l.ToVector(), c.items) << StringToUtf8(c.text);
    }
}

TEST(StringList, SortedListsAndDuplicates)
{
    // The lines arrive as c, B, a, b, B. Without case sensitivity dupIgnore drops the last two as
    // equal to the first B; with it b and B differ, b sorts first and only the second B is
    // dropped.
    struct Case {
        TDuplicates dup;
        bool caseSensitive;
        std::vector<String> result;
    } cases[] = {
        {dupIgnore, false, {u"a", u"B", u"c"}},
        {dupAccept, false, {u"a", u"B", u"b", u"B", u"c"}}, // equal lines keep their arrival order
        {dupIgnore, true, {u"a", u"b", u"B", u"c"}},
    };
    for (const auto& c : cases) {
        TStringList l;
        // The options are set while the list is empty, so the lines added below all pass through
        // the sorted insert and the check for duplicates.
        l.SetCaseSensitive(c.caseSensitive);
        l.SetDuplicates(c.dup);
        l.SetSorted(true);
        for (auto* s : {u"c", u"B", u"a", u"b", u"B"}) l.Add(s);
        EXPECT_EQ(l.ToVector(), c.result);
        int at = -1;
        EXPECT_TRUE(l.Find(u"b", at));
        EXPECT_EQ(l.CompareStrings(l[at], u"b"), 0);
        if (c.dup == dupAccept) {
            EXPECT_EQ(at, 1); // the first of the equal run
        }
        EXPECT_FALSE(l.Find(u"bb", at));
        // "bb" sorts after every b or B and before c, so its place is the index of c, the last
        // line.
        EXPECT_EQ(at, int(c.result.size()) - 1); // where it would go
    }
    TStringList strict;
    strict.SetSorted(true);
    strict.SetDuplicates(dupError);
    strict.Add(u"x");
    EXPECT_THROW(strict.Add(u"X"), EStringListError);
    // A sorted list refuses a position chosen by the caller, even here, where "a" at index 0 would
    // keep the order.
    EXPECT_THROW(strict.Insert(0, u"a"), EStringListError);
    EXPECT_THROW(strict.Put(0, u"a"), EStringListError);
    EXPECT_THROW(strict.Delete(3), EStringListError);
}

TEST(StringList, UpdatesFireOneChangeAndObjectsAreOwned)
{
    // True makes the list own its objects and free them with their lines.
    TStringList l(true);
    int changes = 0;
    l.OnChange = TNotifyEvent::FromCallable([&](TObject*) { ++changes; });
    l.BeginUpdate();
    l.AddObject(u"a", new TObject);
    l.AddObject(u"b", new TObject);
    EXPECT_EQ(changes, 0);
    l.EndUpdate();
    EXPECT_EQ(changes, 1);
    l.Delete(0); // frees its object (the sanitizer build checks the rest)
    // Outside a bracket a change is reported at once.
    EXPECT_EQ(changes, 2);
    TStringList copy;
    copy.Assign(static_cast<TPersistent*>(&l)); // through TPersistent too
    EXPECT_EQ(copy.ToVector(), std::vector<String>{u"b"});
    // Assign copies the pointer and not the object, so both lists now refer to the same one.
    EXPECT_EQ(copy.Objects(0), l.Objects(0));
    // Only one list may own the shared object: l frees it, and a second owner would free it again.
    copy.SetOwnsObjects(false);
    TObject notAList;
    (void)notAList;
}

TEST(StringList, LoadAndSaveWithByteOrderMarks)
{
    struct Case {
        const TEncoding* encoding;
        bool writeBOM;
        Bytes bytes;
    } cases[] = {
        {&TEncoding::UTF8(), true, {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, '\r', '\n', 'b', '\r', '\n'}},
        {&TEncoding::UTF8(), false, {'a', 0xC3, 0xA9, '\r', '\n', 'b', '\r', '\n'}},
        {&TEncoding::Unicode(), true, {0xFF, 0xFE, 'a', 0, 0xE9, 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n', 0}},
        {&TEncoding::BigEndianUnicode(), true, {0xFE, 0xFF, 0, 'a', 0, 0xE9, 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n'}},
        {&TEncoding::Default(), true, {'a', 0xE9, '\r', '\n', 'b', '\r', '\n'}}, // the code page has no mark
    };
    for (const auto& c : cases) {
        TStringList l;
        l.AddStrings(std::vector<String>{u"a\u00E9", u"b"});
        l.SetWriteBOM(c.writeBOM);
        TMemoryStream out;
        l.SaveToStream(out, c.encoding);
        EXPECT_EQ(out.Data(), c.bytes) << StringToUtf8(c.encoding->EncodingName());

        // Loading finds the encoding from the mark (without one, the given fallback or the code
        // page) and saving again without naming one writes what was found.
        TStringList back;
        out.SetPosition(0);
        // Bytes saved without a mark do not tell their encoding, so those cases name it as the
        // fallback.
        back.LoadFromStream(out, c.writeBOM ? nullptr : c.encoding);
        EXPECT_EQ(back.ToVector(), l.ToVector());
        EXPECT_EQ(back.Encoding(), c.encoding);
        TMemoryStream again;
        back.SetWriteBOM(c.writeBOM);
        back.SaveToStream(again);
        EXPECT_EQ(again.Data(), c.bytes);
    }
    // Line breaks of every kind split lines; a last line without a break is kept.
    TStringList mixed;
    TStringStream text(u"1\r\n2\n3\r4\r\n\r\n5");
    mixed.LoadFromStream(text, &TEncoding::UTF8NoBOM());
    EXPECT_EQ(mixed.ToVector(), (std::vector<String>{u"1", u"2", u"3", u"4", u"", u"5"}));
    // Text puts CR LF after every line, so the mixed breaks come out alike and the last line gains
    // one.
    EXPECT_EQ(mixed.Text(), u"1\r\n2\r\n3\r\n4\r\n\r\n5\r\n");
}
