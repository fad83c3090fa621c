// Skin value texts: the reader's grammar and errors, the writer's formatting, and an object's
// stored properties as skin lines.

#include "CommonLib/QvControl/skinvalue/SkinValueText.h"

#include "platform/rtl/Collections.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/testing/TestItems.h"
#include "platform/vcl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using qv::SkinValueTextToBinary;
using qv::SkinValueToText;
using rtl::String;
using vcl::TFormValue;

// Failure messages are streamed as narrow text, so the UTF-16 strings are converted first.
std::string U8(const String& s) { return rtl::StringToUtf8(s); }

// Turns both outcomes into text, so one comparison checks either a failure or a success: the
// parser's message, or "(no error)" if the text reads. Only EParserError is caught; an exception
// of another type fails the calling test.
String ErrorOf(const String& text)
{
    try {
        SkinValueTextToBinary(text);
    } catch (const vcl::EParserError& e) {
        return e.Message();
    }
    return u"(no error)";
}

TEST(SkinValueText, StringsJoinPartsCodesAndPluses)
{
    // Neighbouring quoted parts and # codes join without a plus, and a plus may have line breaks
    // around it. #128512 lies above the 16-bit range and becomes a surrogate pair, so one code can
    // yield two UTF-16 units.
    const struct {
        const char16_t* text;
        const char16_t* value;
    } cases[] = {
        {u"'Line1'#13#10'Line2'", u"Line1\r\nLine2"},
        {u"'a' + 'b'", u"ab"},
        {u"'a'\r\n  +\r\n  #98", u"ab"},
        {u"'It''s'", u"It's"},
        {u"''", u""},
        {u"#20320#22909", u"\u4f60\u597d"},
        {u"#128512", u"\U0001F600"},
        {u"'x' trailing words are ignored", u"x"},
    };
    for (const auto& c : cases) {
        const TFormValue v = SkinValueTextToBinary(c.text);
        EXPECT_EQ(v.kind, TFormValue::vaString) << U8(c.text);
        EXPECT_EQ(v.Str, c.value) << U8(c.text);
    }
}

TEST(SkinValueText, NumbersIdentifiersAndTheirKinds)
{
    TFormValue v = SkinValueTextToBinary(u"$0000FF");
    EXPECT_EQ(v.kind, TFormValue::vaInt);
    EXPECT_EQ(v.Int, 255);
    v = SkinValueTextToBinary(u"-42");
    EXPECT_EQ(v.kind, TFormValue::vaInt);
    EXPECT_EQ(v.Int, -42);
    // Sixteen hex digits fill all 64 bits, which the signed Int shows as -1. This is not an
    // overflow, unlike the twenty-digit decimal among the error cases below.
    v = SkinValueTextToBinary(u"$FFFFFFFFFFFFFFFF");
    EXPECT_EQ(v.Int, -1);

    v = SkinValueTextToBinary(u"text.cl_txt_normal");
    EXPECT_EQ(v.kind, TFormValue::vaIdent);
    EXPECT_EQ(v.Str, u"text.cl_txt_normal");
    v = SkinValueTextToBinary(u"clRed");
    EXPECT_EQ(v.Str, u"clRed");
    EXPECT_EQ(SkinValueTextToBinary(u"nil").kind, TFormValue::vaNil);
    EXPECT_EQ(SkinValueTextToBinary(u"a.").Str, u"a"); // a point without a name after it ends the identifier

    // The suffix, in either case, picks FloatType; without one, or with f, it is fkExtended.
    // Currency is scaled by 10000, so 12345c gives 1.2345. The 0.1S case expects double(0.1f)
    // because the value is rounded to single precision, and that differs from the double 0.1.
    const struct {
        const char16_t* text;
        TFormValue::FloatKind kind;
        double value;
    } floats[] = {
        {u"1.5", TFormValue::fkExtended, 1.5},   {u"-2e3", TFormValue::fkExtended, -2000},
        {u"3f", TFormValue::fkExtended, 3},      {u"5s", TFormValue::fkSingle, 5},
        {u"0.1S", TFormValue::fkSingle, double(0.1f)}, {u"12345c", TFormValue::fkCurrency, 1.2345},
        {u"45000.5d", TFormValue::fkDate, 45000.5},
    };
    for (const auto& f : floats) {
        v = SkinValueTextToBinary(f.text);
        EXPECT_EQ(v.kind, TFormValue::vaFloat) << U8(f.text);
        EXPECT_EQ(v.FloatType, f.kind) << U8(f.text);
        EXPECT_DOUBLE_EQ(v.Float, f.value) << U8(f.text);
    }
    // For currency the reader also keeps the unscaled count of ten-thousandths in Int, next to the
    // rounded binary value in Float.
    EXPECT_EQ(SkinValueTextToBinary(u"12345c").Int, 12345);
}

TEST(SkinValueText, FloatsReadWithAPointWhateverTheLocale)
{
    // With a null locale this only queries. The result is copied because a later setlocale call
    // may overwrite the returned buffer.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // A failed setlocale changes nothing, so the skip has no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_DOUBLE_EQ(SkinValueTextToBinary(u"1.5").Float, 1.5);
    EXPECT_EQ(SkinValueToText(SkinValueTextToBinary(u"1.5")), u"1.500000000000000000");
    // The locale is process-wide and would leak into later tests. The checks above use EXPECT,
    // which does not return on failure, so this line is still reached.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SkinValueText, ListsSetsBinariesAndCollections)
{
    TFormValue v = SkinValueTextToBinary(u"( 1 'two'\r\n (3) )");
    ASSERT_EQ(v.kind, TFormValue::vaList);
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(v.List.size(), 3u);
    EXPECT_EQ(v.List[1].Str, u"two");
    EXPECT_EQ(v.List[2].List[0].Int, 3);

    v = SkinValueTextToBinary(u"[fsBold, 3,'a' , #66]");
    ASSERT_EQ(v.kind, TFormValue::vaSet);
    // Set elements are kept as text whatever their source form: the integer 3 becomes "3", and 'a'
    // becomes "#97" from its first character code.
    EXPECT_EQ(v.Elements, (std::vector<String>{u"fsBold", u"3", u"#97", u"#66"}));
    EXPECT_TRUE(SkinValueTextToBinary(u"[]").Elements.empty());

    // Digits are taken in pairs, in either case, and white space may stand between bytes: 0A, then
    // 0b and 0C run together, then FF on the next line.
    v = SkinValueTextToBinary(u"{0A 0b0C\r\n FF}");
    EXPECT_EQ(v.Bytes, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0xFF}));

    // No separator is needed between properties; the next name ends the previous value. The number
    // in brackets is stored as Index and is independent of position, so the first item has Index
    // 2.
    v = SkinValueTextToBinary(u"<item [2] Caption = 'x' Font.Color = clRed end\r\n item end>");
    ASSERT_EQ(v.kind, TFormValue::vaCollection);
    ASSERT_EQ(v.Items.size(), 2u);
    EXPECT_EQ(v.Items[0].Index, 2);
    ASSERT_EQ(v.Items[0].Properties.size(), 2u);
    EXPECT_EQ(v.Items[0].Properties[1].Name, u"Font.Color");
    EXPECT_EQ(v.Items[0].Properties[1].Value.Str, u"clRed");
    EXPECT_TRUE(v.Items[1].Properties.empty());
}

TEST(SkinValueText, ErrorsNameTheLine)
{
    const struct {
        const char16_t* text;
        const char16_t* error;
    } cases[] = {
        {u"", u"Invalid property value on line 1"},
        {u"  %", u"Invalid property value on line 1"},
        {u"'abc", u"Invalid string constant on line 1"},
        {u"'ab\r\ncd'", u"Invalid string constant on line 1"},
        {u"(1\r\n2\n\r'x", u"Invalid string constant on line 4"},
        {u"{0G}", u"Invalid binary value on line 1"},
        {u"{0A0", u"Invalid binary value on line 1"},
        {u"{0A", u"Invalid binary value on line 1"},
        {u"'a' +", u"Invalid property value on line 1"},
        {u"'a' + b", u"Invalid property value on line 1"},
        {u"#", u"Invalid property value on line 1"},
        {u"#1114112", u"Invalid property value on line 1"},
        {u"(1 2", u"Invalid property value on line 1"},
        {u"[a b]", u"Invalid property value on line 1"},
        {u"['']", u"Invalid property value on line 1"},
        {u"<thing end>", u"Invalid property value on line 1"},
        {u"<item Caption 'x' end>", u"Invalid property value on line 1"},
        {u"99999999999999999999", u"Invalid property value on line 1"},
        {u"1.2.3", u"Invalid property value on line 1"},
        {u"1e999", u"Invalid property value on line 1"},
        {u"$", u"Invalid property value on line 1"},
        {u"-", u"Invalid property value on line 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << U8(c.text);

    // Nesting has a limit; one level below it still reads.
    const String deep(size_t(qv::MaxSkinValueDepth + 1), u'(');
    EXPECT_EQ(ErrorOf(deep + u"1"), u"Invalid property value on line 1");
    // With the limit at 32 this makes 32 opening brackets, the number 1 and 32 closing ones, the
    // deepest list that must still read.
    String ok(size_t(qv::MaxSkinValueDepth), u'(');
    ok += u"1" + String(size_t(qv::MaxSkinValueDepth), u')');
    EXPECT_EQ(ErrorOf(ok), u"(no error)");
}

// Builds the value without the reader, so the writer is checked on its own. Int keeps its default
// here, whereas the reader fills it for currency.
TFormValue Float(double v, TFormValue::FloatKind kind = TFormValue::fkExtended)
{
    TFormValue f;
    f.kind = TFormValue::vaFloat;
    f.Float = v;
    f.FloatType = kind;
    return f;
}

TFormValue Str(const String& s)
{
    TFormValue v;
    v.kind = TFormValue::vaString;
    v.Str = s;
    return v;
}

TEST(SkinValueText, WriterFormatsEachKind)
{
    EXPECT_EQ(SkinValueToText(Float(1.5)), u"1.500000000000000000");
    // Extended and double values carry sixteen significant digits, padded with zeros to eighteen
    // decimals. 99.99999999999999 below has two digits before the point and fourteen after it, so
    // four zeros follow.
    EXPECT_EQ(SkinValueToText(Float(1.0 / 3)), u"0.333333333333333300");
    EXPECT_EQ(SkinValueToText(Float(-0.125, TFormValue::fkDouble)), u"-0.125000000000000000");
    EXPECT_EQ(SkinValueToText(Float(0.0)), u"0.000000000000000000");
    EXPECT_EQ(SkinValueToText(Float(99.99999999999999)), u"99.999999999999990000");
    EXPECT_EQ(SkinValueToText(Float(5, TFormValue::fkSingle)), u"5s");
    EXPECT_EQ(SkinValueToText(Float(45000.5, TFormValue::fkDate)), u"45000.5d");
    EXPECT_EQ(SkinValueToText(SkinValueTextToBinary(u"12345c")), u"12345c");

    EXPECT_EQ(SkinValueToText(Str(u"")), u"''");
    // An apostrophe is written as code 39 between two quoted parts, although the reader also
    // accepts a doubled one.
    EXPECT_EQ(SkinValueToText(Str(u"It's")), u"'It'#39's'");
    EXPECT_EQ(SkinValueToText(Str(u"a\r\nb")), u"'a'#13#10'b'");
    EXPECT_EQ(SkinValueToText(Str(u"\u4f60")), u"'\u4f60'");
    // 0xD800 is 55296, a surrogate without its partner. It has no valid UTF-8 form, so it is
    // written as a code instead of inside quotes.
    EXPECT_EQ(SkinValueToText(Str(String(1, char16_t(0xD800)) + u"x")), u"#55296'x'");
    const String hint(100, u'h');
    // Long strings are cut into pieces of 64 characters joined by plus signs: 100 gives 64 and 36.
    // Two spaces precede each piece.
    EXPECT_EQ(SkinValueToText(Str(hint)), u"  '" + String(64, u'h') + u"' +  '" + String(36, u'h') + u"'");

    TFormValue bin;
    bin.kind = TFormValue::vaBinary;
    bin.Bytes = {0x0A, 0xB0, 0xFF};
    EXPECT_EQ(SkinValueToText(bin), u"{0AB0FF}");
    bin.Bytes.assign(40, 0xAB);
    String hex40 = u"{  ";
    for (int i = 0; i < 32; ++i) hex40 += u"AB";
    hex40 += u"  ";
    for (int i = 0; i < 8; ++i) hex40 += u"AB";
    // Binary data is grouped by 32 bytes, so 40 bytes give runs of 64 and 16 hex digits, each
    // after two spaces. The short value above stays unspaced.
    EXPECT_EQ(SkinValueToText(bin), hex40 + u"}");

    EXPECT_EQ(SkinValueToText(SkinValueTextToBinary(u"[fsBold,fsItalic]")), u"[fsBold, fsItalic]");
    EXPECT_EQ(SkinValueToText(SkinValueTextToBinary(u"(1 'a')")), u"(  1  'a')");
}

TEST(SkinValueText, WrittenValuesReadBackEqual)
{
    for (const char16_t* text : {u"'Line1'#13#10'Line2'", u"$7FFFFFFF", u"-5", u"1.25", u"1e-300", u"0.1s",
                                 u"-12345c", u"45000.25d", u"( 1 ( 'a' [b] ) {00FF} )", u"[x, 3, 'q']",
                                 u"<item [1] A = 1 B.C = 'x' end item end>", u"Form1.Button1", u"nil"}) {
        const TFormValue v = SkinValueTextToBinary(text);
        const String written = SkinValueToText(v);
        // Compares the second writing with the first, not with the input, whose spelling may
        // differ: 1.25 is written with eighteen decimals.
        EXPECT_EQ(SkinValueToText(SkinValueTextToBinary(written)), written) << U8(text);
    }
    const String longText = String(70, u'x') + u"\U0001F600" + String(70, u'y');
    // The text has 142 UTF-16 units, so the writer has to split it; here the value itself must
    // survive, including the surrogate pair.
    EXPECT_EQ(SkinValueTextToBinary(SkinValueToText(Str(longText))).Str, longText);
}

// A fixture object as skinned controls publish them: plain values, a nested persistent, a
// collection, positions that skin lines leave out.
using TLineItem = tsltest::TCaptionItem;

// The item factory makes the collection create TLineItem objects, which the casts in the test
// below rely on.
class TSkinFixture : public rtl::TComponent {
    RTL_CLASS(TSkinFixture, rtl::TComponent)
public:
    explicit TSkinFixture(rtl::TComponent* owner)
        : rtl::TComponent(owner), Items(&rtl::TCollection::ItemFactory<TLineItem>)
    {
    }
    static void DescribeClass(rtl::TClassBuilder<TSkinFixture>& c)
    {
        c.Field(u"Left", &TSkinFixture::Left).Default(0);
        c.Field(u"Width", &TSkinFixture::Width).Default(0);
        c.Field(u"Caption", &TSkinFixture::Caption);
        c.Field(u"Hint", &TSkinFixture::Hint);
        c.Field(u"Opacity", &TSkinFixture::Opacity);
        c.Field(u"Zoom", &TSkinFixture::Zoom);
        // Price is a plain double in C++; the Currency type name is what gets it written as
        // 12345c, while Opacity, also a double, gets eighteen decimals.
        c.Field(u"Price", &TSkinFixture::Price).TypeName(u"Currency");
        c.Property(u"Font", [](TSkinFixture& f) { return &f.Font; });
        c.Property(u"Items", [](TSkinFixture& f) { return &f.Items; });
    }
    int Left = 0, Width = 0;
    String Caption, Hint;
    double Opacity = 0;
    float Zoom = 0;
    double Price = 0;
    vcl::TFont Font;
    rtl::TCollection Items;
};

TEST(SkinValueText, StoredPropertiesBecomeSkinLines)
{
    TSkinFixture f(nullptr);
    f.SetName(u"btnSend");
    // Left and Width differ from their declared default of 0, so their absence from the text shows
    // that the writer leaves them out by name.
    f.Left = 10;
    f.Width = 80;
    f.Caption = u"Send";
    f.Hint = u"It's";
    f.Opacity = 0.5;
    f.Zoom = 1.5f;
    f.Price = 1.2345;
    f.Font.SetColor(vcl::clRed);
    static_cast<TLineItem*>(f.Items.Add())->Width = 70;
    static_cast<TLineItem*>(f.Items.Add())->Caption = u"second";

    vcl::TFormObject o;
    o.ClassName = u"TSkinFixture";
    o.Name = u"Button.Blue";
    o.Properties = qv::TSkinWriter::WriteProperties(&f);
    const String text = qv::SkinBinaryToValueText(o);

    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test. The header uses the name set on the form object, not the component's own btnSend.
    EXPECT_EQ(text.rfind(u"[Button.Blue]\r\nclass=TSkinFixture\r\n", 0), 0u) << U8(text);
    EXPECT_NE(text.find(u"\r\nHint='It'#39's'\r\n"), String::npos) << U8(text);
    EXPECT_NE(text.find(u"\r\nOpacity=0.500000000000000000\r\n"), String::npos) << U8(text);
    // One search covers both lines, so it also fixes their order, which follows the order of
    // registration in DescribeClass.
    EXPECT_NE(text.find(u"\r\nZoom=1.5s\r\nPrice=12345c\r\n"), String::npos) << U8(text);
    EXPECT_NE(text.find(u"\r\nFont.Color=clRed\r\n"), String::npos) << U8(text);
    EXPECT_NE(text.find(u"\r\nItems[0].Width=70\r\n"), String::npos) << U8(text);
    // Width is anchored to a line start because Items[0].Width must remain: only the object's own
    // Width is dropped. The second item's caption goes too, as captions are left out at every
    // level tested here.
    for (const char16_t* absent : {u"Left=", u"\r\nWidth=", u"Caption=", u"Items[1].Caption"})
        EXPECT_EQ(text.find(absent), String::npos) << U8(absent) << "\n" << U8(text);

    o.Name.clear();
    EXPECT_EQ(qv::SkinBinaryToValueText(o).rfind(u"[TSkinFixture]\r\n", 0), 0u);
    rtl::TMemoryStream utf8;
    qv::SkinBinaryToValueText(o, utf8);
    // The stream holds UTF-8, so its size is compared with the encoded byte count and not with the
    // string's length.
    EXPECT_EQ(utf8.Size(), int64_t(rtl::StringToUtf8(qv::SkinBinaryToValueText(o)).size()));
}

} // namespace
