// Applying skin lines to a fixture object: native and text values of every kind, paths through
// objects and collections, ignored values, errors, font heights on a base, pictures.

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "CommonLib/QvControl/skin/QvFont.h"
#include "CommonLib/QvControl/skin/SkinReader.h"
#include "CommonLib/QvControl/skin/tests/SkinTestFixture.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace skintest;
using rtl::String;

// Applies one line as the binding does.
void Apply(TSkinTarget& t, const String& path, const String& value)
{
    qv::TSkinReader reader(t.AllSkin);
    reader.SetLine(path, value);
    reader.ReadProperty(&t);
}

String ErrorOf(TSkinTarget& t, const String& path, const String& value)
{
    try {
        Apply(t, path, value);
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

TEST(SkinReader, ColoursByNameAndNumber)
{
    TSkinTarget t;
    Apply(t, u"Color", u"clRed");
    EXPECT_EQ(t.Color, vcl::clRed);
    t.Color = vcl::clBlack;
    Apply(t, u"Color", u"$0000FF");
    EXPECT_EQ(t.Color, 0x0000FF);
    Apply(t, u"Font.Color", u"clBlue");
    EXPECT_EQ(t.Font.Color(), vcl::clBlue);

    // With the skin colours in place a colour's name is a skin colour, resolved when drawn.
    StartPictures();
    Apply(t, u"Font.Color", u"text.cl_txt_normal");
    EXPECT_EQ(t.Font.Color(), qv::ColorNameKey(u"text.cl_txt_normal"));
}

TEST(SkinReader, TextValuesOfEachKind)
{
    TSkinTarget t;
    Apply(t, u"Hint", u"'Line1'#13#10'Line2'");
    EXPECT_EQ(t.Hint, u"Line1\r\nLine2");
    Apply(t, u"Hint", u"'a' + 'b'");
    EXPECT_EQ(t.Hint, u"ab");
    Apply(t, u"Hint", u"'It''s'");
    EXPECT_EQ(t.Hint, u"It's");
    Apply(t, u"Hint", u"plain text, as it stands ");
    EXPECT_EQ(t.Hint, u"plain text, as it stands ");

    Apply(t, u"Align", u"alTop");
    EXPECT_EQ(t.Align, vcl::alTop);
    Apply(t, u"Anchors", u"akLeft,akBottom");
    EXPECT_EQ(t.Anchors, (vcl::TAnchors{vcl::akLeft, vcl::akBottom}));
    Apply(t, u"Anchors", u"[akRight]");
    EXPECT_EQ(t.Anchors, (vcl::TAnchors{vcl::akRight}));
    Apply(t, u"Opacity", u"1.5");
    EXPECT_DOUBLE_EQ(t.Opacity, 1.5);
    Apply(t, u"Opacity", u"1,5"); // no number: unchanged
    EXPECT_DOUBLE_EQ(t.Opacity, 1.5);
    Apply(t, u"Zoom", u"2.5");
    EXPECT_FLOAT_EQ(t.Zoom, 2.5f);
    EXPECT_EQ(ErrorOf(t, u"Zoom", u"(2.5s)"), u"Invalid property value"); // a list is no float
    Apply(t, u"Big", u"-9000000000");
    EXPECT_EQ(t.Big, -9000000000LL);
    Apply(t, u"Key", u"xyz");
    EXPECT_EQ(t.Key, u'x');
    Apply(t, u"Key", u"");
    EXPECT_EQ(t.Key, u'x'); // empty: unchanged
    Apply(t, u"Key", u"#65");
    EXPECT_EQ(t.Key, u'A');
    Apply(t, u"Lines.Strings", u"('one' 'two')");
    ASSERT_EQ(t.Lines.Count(), 2);
    EXPECT_EQ(t.Lines.Strings(1), u"two");
    EXPECT_EQ(ErrorOf(t, u"Lines.Strings", u"('a' 1)"), u"Invalid property value");
    EXPECT_EQ(t.Lines.Count(), 2); // a bad list replaces nothing
}

TEST(SkinReader, WrongKindsAndUnknownNamesFail)
{
    TSkinTarget t;
    t.Align = vcl::alLeft;
    EXPECT_EQ(ErrorOf(t, u"Align", u"alNowhere"), u"Invalid property value");
    EXPECT_EQ(t.Align, vcl::alLeft); // nothing out of range is stored
    EXPECT_EQ(ErrorOf(t, u"Width", u"'abc'"), u"Invalid property value");
    EXPECT_EQ(ErrorOf(t, u"Width", u"abc"), u"Invalid Ident value: Width=abc");
    EXPECT_EQ(ErrorOf(t, u"Hint", u"'unterminated"), u"Invalid string constant on line 1");
    // A last name that is nothing published is parsed first: an empty value is no value.
    EXPECT_EQ(ErrorOf(t, u"NoSuchThing", u""), u"Invalid property value on line 1");
    EXPECT_EQ(ErrorOf(t, u"NoSuchThing", u"1"), u"(no error)");
    EXPECT_EQ(ErrorOf(t, u"No.Such.Path", u"1"), u"(no error)");
    EXPECT_EQ(ErrorOf(t, u"Width.Inner", u"1"), u"(no error)"); // an inner name that is no object
}

TEST(SkinReader, PathsThroughCollectionsAndObjects)
{
    TSkinTarget t;
    t.Items.Add();
    Apply(t, u"Items[0].Caption", u"first");
    EXPECT_EQ(static_cast<TFixtureItem*>(t.Items.Items(0))->Caption, u"first");
    Apply(t, u"Items[1].Caption", u"beyond");  // past the end: nothing
    Apply(t, u"Items[-1].Caption", u"coll");   // the collection itself, which has no Caption
    EXPECT_EQ(t.Items.Count(), 1);
    EXPECT_EQ(static_cast<TFixtureItem*>(t.Items.Items(0))->Caption, u"first");

    // A non-empty native value for an object changes nothing; an empty one clears a reference.
    t.Font.SetColor(vcl::clGreen);
    Apply(t, u"Font", u"Arial");
    EXPECT_EQ(t.Font.Color(), vcl::clGreen);
    rtl::TComponent other(nullptr);
    t.Buddy = &other;
    Apply(t, u"Buddy", u"");
    EXPECT_EQ(t.Buddy, nullptr);
    t.Buddy = &other;
    Apply(t, u"Buddy", u"nil");
    EXPECT_EQ(t.Buddy, &other); // "nil" native is just text
    Apply(t, u"Buddy", u"(nil)");
    EXPECT_EQ(t.Buddy, &other);
}

TEST(SkinReader, IgnoredPathsAndPrefixes)
{
    TSkinTarget t;
    t.Items.Add();
    t.AllSkin->IgnoreValues()->Add(u"Font");
    t.AllSkin->IgnoreValues()->Add(u"Items[0]");
    t.Font.SetColor(vcl::clGreen);
    Apply(t, u"Font.Color", u"clRed");
    EXPECT_EQ(t.Font.Color(), vcl::clGreen);
    Apply(t, u"Items[0].Caption", u"x");
    EXPECT_EQ(static_cast<TFixtureItem*>(t.Items.Items(0))->Caption, u"");
    t.AllSkin->IgnoreValues()->Clear();
    t.AllSkin->IgnoreValues()->Add(u"Items");
    Apply(t, u"Items[0].Caption", u"y"); // the bare name of an indexed step
    EXPECT_EQ(static_cast<TFixtureItem*>(t.Items.Items(0))->Caption, u"");
}

TEST(SkinReader, FontHeightsBecomeTheBaseWithTheFormIncrement)
{
    TSkinTarget t;
    t.Font.SetHeight(-12);
    Apply(t, u"Font.Height", u"-16"); // no base remembered: a plain height
    EXPECT_EQ(t.Font.Height(), -16);
    EXPECT_EQ(t.Font.BaseHeight(), 0);

    t.Font.SetBaseHeight(-12);
    const int saved = qv::GlobalIncSize;
    qv::GlobalIncSize = 2;
    Apply(t, u"Font.Height", u"-16");
    EXPECT_EQ(t.Font.BaseHeight(), -16);
    EXPECT_EQ(t.Font.Size(), 12 + 2);
    qv::GlobalIncSize = saved;
}

TEST(SkinFontSize, IncrementsOnTheBase)
{
    vcl::TFont f;
    f.SetHeight(-12);
    EXPECT_EQ(qv::IncSizeOnBase(f, 2), 2);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(qv::IncSizeOnBase(f, 2), 0);
    EXPECT_EQ(qv::IncSizeOnBase(f, 0), -2);
    EXPECT_EQ(f.Height(), -12);
    vcl::TFont g;
    g.Assign(&f);
    EXPECT_EQ(g.BaseHeight(), -12); // a copy takes the base
}

TEST(SkinReader, PicturesOfTheSkinAreReplacedThoseOfTheDesignerKept)
{
    StartPictures();
    TSkinTarget t;
    Apply(t, u"Picture.Text", u"('imgname=images/a.png')");
    EXPECT_TRUE(qv::IsSkinPicture(&t.Picture)); // an empty picture takes it, marked as the skin's
    Apply(t, u"Picture.Text", u"('imgname=images/b.png')");
    EXPECT_TRUE(qv::IsSkinPicture(&t.Picture));

    vcl::TBitmap bmp(2, 2);
    t.Picture.SetGraphic(&bmp);
    Apply(t, u"Picture.Text", u"('imgname=images/c.png')");
    EXPECT_FALSE(qv::IsSkinPicture(&t.Picture)); // the designer's bitmap stays
    t.AllSkin->SetForceUseSkinPic(true);
    Apply(t, u"Picture.Text", u"('imgname=images/c.png')");
    EXPECT_TRUE(qv::IsSkinPicture(&t.Picture));
}

} // namespace
