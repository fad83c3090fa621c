// Mini-HTML: the markup helpers as tables, then layouts measured on a fixed-width font (every
// character as wide as "0"), drawings compared pixel by pixel, and a picture of a styled text.

#include "CommonLib/QvControl/minihtml/MiniHtml.h"

#include "CommonLib/QvControl/colors/SkinColors.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace qv;
using win::RECT;

namespace {

// [SECTION] markup helpers --------------------------------------------------------------------------
TEST(MiniHtmlMarkup, AttributeValues)
{
    const struct {
        const char16_t* text;
        const char16_t* value;
    } cases[] = {
        {u"=abc def", u"abc"},          {u" = \"a b\" c", u"a b"},   {u"=\"open ended", u"open"},
        {u"no equals", u""},            {u"=", u""},                  {u"=\"\"", u""},
        {u"  =   x", u"x"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetAttributeValue(c.text), rtl::String(c.value)) << rtl::StringToUtf8(c.text);
}

TEST(MiniHtmlMarkup, Colours)
{
    InitSkinColors();
    const struct {
        const char16_t* text;
        vcl::TColor expected;
    } cases[] = {
        {u"=#FF0000", vcl::TColor(0x0000FF)}, {u"=$00FF00", vcl::TColor(0x00FF00)}, {u"=#0000FF", vcl::TColor(0xFF0000)},
        {u"=#F", vcl::TColor(0xF0)},          // a short value reads nothing past its end: the rest is 0
        {u"=#", vcl::TColor(0)},              {u"=CLRED", vcl::clRed},          {u"=nosuchcolour", vcl::TColor(0)},
        {u"", vcl::TColor(0x123456)},         // empty: the default
    };
    for (const auto& c : cases) EXPECT_EQ(ParseColorAttribute(c.text, 0x123456), c.expected) << rtl::StringToUtf8(c.text);
}

TEST(MiniHtmlMarkup, PreparedAndPlainText)
{
    const struct {
        const char16_t* source;
        bool noPrefixIn;
        const char16_t* prepared;
        bool noPrefixOut;
    } prep[] = {
        {u"A &amp; B", false, u"A && B", false},       {u"A &AMP; B", true, u"A & B", true},
        {u"A & B &amp; C", false, u"A & B & C", true}, // " & " turns prefixes off first
        {u"&quot;&copy;&euro;", false, u"\"\u00A9\u20AC", false},
        {u"<#12> and <#x", false, u"#12 and #x", false}, {u"a\r\nb\rc\nd", false, u"a<BR>b<BR>c\nd", false},
        {u"&lt;b&gt;", false, u"&lt;b&gt;", false}, // replaced per run, so they never start a tag
    };
    for (const auto& c : prep) {
        bool np = c.noPrefixIn;
        EXPECT_EQ(PrepareHtmlText(c.source, np), rtl::String(c.prepared)) << rtl::StringToUtf8(c.source);
        EXPECT_EQ(np, c.noPrefixOut) << rtl::StringToUtf8(c.source);
    }
    const struct {
        const char16_t* html;
        const char16_t* plain;
    } plain[] = {
        {u"<B>bold</B> text", u"bold text"}, {u"a<br>b<BR>c", u"a\r\nb\r\nc"}, {u"x < y", u"x < y"},
        {u"a<b<c>d", u"a<bd"},               {u"&lt;kept&gt;", u"&lt;kept&gt;"}, {u"<>", u""},
    };
    for (const auto& c : plain) EXPECT_EQ(HtmlToPlainText(c.html), rtl::String(c.plain)) << rtl::StringToUtf8(c.html);

    rtl::String t = u"One ONE one two";
    EXPECT_TRUE(ReplaceTextList({u"one", u"two"}, {u"1", u"2"}, t));
    EXPECT_EQ(t, u"1 1 1 2");
    EXPECT_FALSE(ReplaceTextList({u"zzz"}, {u"-"}, t));
    EXPECT_EQ(EscapeHtmlText(u"/tmp/<a&b>.txt"), u"/tmp/&lt;a&amp;b&gt;.txt");
}

TEST(MiniHtmlMarkup, SystemIconsLookOnlyAtAbsolutePaths)
{
    gditest::Surface s(40, 40);
    vcl::TCanvas canvas;
    canvas.SetHandle(s.dc);
    EXPECT_EQ(DrawSystemIcon(&canvas, 0, 0, u"/tmp", false, false).cx, 16);
    EXPECT_EQ(DrawSystemIcon(&canvas, 0, 0, u"/tmp", true, false).cy, 32);
    // a folder is yellow, a file (or anything not looked at) white with a grey edge
    DrawSystemIcon(&canvas, 0, 0, u"/tmp", false, true);
    DrawSystemIcon(&canvas, 20, 0, u"tmp", false, true);
    DrawSystemIcon(&canvas, 0, 20, u"\\\\server\\share", false, true);
    EXPECT_EQ(s.Px(8, 8) & 0xFFFFFF, gditest::PixelOfColor(0x4CC8F5));
    EXPECT_EQ(s.Px(28, 8) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(s.Px(8, 28) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(s.CountDiffering(0xFFFFFFFF), 0);
}

// [SECTION] layout ------------------------------------------------------------------------------------
class MiniHtmlLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        gditest::PinFonts();
        gditest::PinMonoFont();
        InitSkinColors();
        surface = std::make_unique<gditest::Surface>(400, 300);
        canvas.SetHandle(surface->dc);
        canvas.Font()->SetName(u"Test Mono");
        canvas.Font()->SetHeight(-14);
        canvas.Font()->SetColor(vcl::clBlack);
        canvas.Brush()->SetStyle(vcl::bsClear);
        cw = canvas.TextWidth(u"0");
        th = canvas.TextHeight(u"`ghj_");
        ASSERT_GT(cw, 0);
    }
    TRenderHtmlInput Input(const rtl::String& text, RECT r, bool wrap, int ellipsis)
    {
        TRenderHtmlInput in;
        in.Canvas = &canvas;
        in.Links = &links;
        in.Text = text;
        in.Rect = r;
        in.WordWrap = wrap;
        in.EllipsisPosition = ellipsis;
        in.Alignment = alignment;
        return in;
    }
    TRenderHtmlOutput Measure(const rtl::String& text, RECT r, bool wrap = false, int ellipsis = HtmlEllipsisNone, int x = -1, int y = -1)
    {
        TRenderHtmlInput in = Input(text, r, wrap, ellipsis);
        in.MeasureOnly = true;
        in.XPos = x;
        in.YPos = y;
        TRenderHtmlOutput out;
        hit = RenderHtml(in, out);
        return out;
    }
    void Draw(const rtl::String& text, RECT r, bool wrap = false, int ellipsis = HtmlEllipsisNone)
    {
        surface->Fill(0xFFFFFFFF);
        TRenderHtmlOutput out;
        RenderHtml(Input(text, r, wrap, ellipsis), out);
    }
    std::vector<uint32_t> Pixels() const { return std::vector<uint32_t>(surface->bits, surface->bits + 400 * 300); }

    std::unique_ptr<gditest::Surface> surface;
    vcl::TCanvas canvas;
    THtmlLinkStyles links;
    int cw = 0, th = 0, alignment = 0;
    bool hit = false;
};

TEST_F(MiniHtmlLayout, LinesWidthsAndHeights)
{
    const RECT wide{0, 0, 400, 300};
    const struct {
        const char16_t* text;
        int lines, widthChars, heightLines;
    } cases[] = {
        {u"a<BR>bbbbb<BR>ccc", 3, 5, 3}, {u"a\r\nbb", 2, 2, 2},          {u"a &lt;b&gt; c", 1, 7, 1},
        {u"x < y", 1, 5, 1},             {u"ab<Q>cd", 1, 4, 1},          {u"ab<", 1, 2, 1},
        {u"ab<c", 1, 2, 1},              {u"<B>bold</B> x", 1, 6, 1},    {u"&nbsp;&nbsp;x", 1, 3, 1},
        {u"<Z>hidden</Z>ab", 1, 2, 1},
    };
    for (const auto& c : cases) {
        const TRenderHtmlOutput out = Measure(c.text, wide);
        EXPECT_EQ(out.LineCount, c.lines) << rtl::StringToUtf8(c.text);
        EXPECT_EQ(out.Width, c.widthChars * cw) << rtl::StringToUtf8(c.text);
        EXPECT_EQ(out.Height, c.heightLines * th) << rtl::StringToUtf8(c.text);
        EXPECT_FALSE(out.OutOfRect) << rtl::StringToUtf8(c.text);
    }
    const TRenderHtmlOutput out = Measure(u"a &lt;b&gt; c<BR>d", wide);
    EXPECT_EQ(out.PlainText, u"a <b> c\r\nd");
    // an empty text: one text height, nothing laid out
    const TRenderHtmlOutput empty = Measure(u"", wide);
    EXPECT_EQ(empty.Height, th);
    EXPECT_EQ(empty.Width, 0);
    EXPECT_EQ(empty.LineCount, 0);
}

TEST_F(MiniHtmlLayout, FontSizesAndIndent)
{
    const RECT wide{0, 0, 400, 300};
    auto widthAt = [&](int px) {
        vcl::TCanvas c;
        c.SetHandle(surface->dc);
        c.Font()->SetName(u"Test Mono");
        c.Font()->SetHeight(-px);
        return c.TextWidth(u"WWWW");
    };
    EXPECT_EQ(Measure(u"<FONT SIZE=3>WWWW</FONT>", wide).Width, widthAt(16));    // 12 points
    EXPECT_EQ(Measure(u"<FONT SIZE=1>WWWW</FONT>", wide).Width, widthAt(11));    // 8 points
    EXPECT_EQ(Measure(u"<FONT SIZE=20>WWWW</FONT>", wide).Width, widthAt(27));   // points as they are
    EXPECT_EQ(Measure(u"<FONT STYLE=\"font-size: 9pt\" SIZE=5>WWWW", wide).Width, widthAt(12));
    EXPECT_EQ(Measure(u"<FONT SIZE=3>W</FONT>WWW", wide).Width, widthAt(16) / 4 + 3 * cw);
    // the indent moves the x position only forward, and only with a quoted number
    EXPECT_EQ(Measure(u"<IND x=\"20\">a", wide).Width, 20 + cw);
    EXPECT_EQ(Measure(u"<IND x=20>a", wide).Width, cw);
    EXPECT_EQ(Measure(u"aaaaaaaaaa<IND x=\"20\">a", wide).Width, 11 * cw);
    // a list item indents by 12 per level
    EXPECT_EQ(Measure(u"<UL><L>ab</L></UL>", wide).Width, 12 + 2 * cw);
}

TEST_F(MiniHtmlLayout, WrappingAndEllipses)
{
    // eight characters per line
    const RECT r8{0, 0, 8 * cw, 300};
    TRenderHtmlOutput out = Measure(u"aaa bbb ccc", r8, true);
    EXPECT_EQ(out.LineCount, 2);
    EXPECT_EQ(out.Height, 2 * th);
    EXPECT_FALSE(out.OutOfRect);
    // a word longer than the line moves to a line of its own, taken whole
    out = Measure(u"ab cdefghijklmn", r8, true);
    EXPECT_EQ(out.LineCount, 2);
    EXPECT_EQ(out.Width, 12 * cw);
    // WrapChar breaks it inside
    {
        TRenderHtmlInput in;
        in.Canvas = &canvas;
        in.Text = u"ab cdefghijklmn";
        in.Rect = r8;
        in.WordWrap = in.WrapChar = in.MeasureOnly = true;
        TRenderHtmlOutput o;
        RenderHtml(in, o);
        EXPECT_EQ(o.LineCount, 3);
        EXPECT_LE(o.Width, 8 * cw);
    }
    // two lines high: five lines of wrapped text show two, the second shortened
    const RECT two{0, 0, 8 * cw, 2 * th};
    out = Measure(u"aaa bbb ccc ddd eee fff ggg hhh iii jjj", two, true, HtmlEllipsisEnd);
    EXPECT_EQ(out.LineCount, 2);
    EXPECT_TRUE(out.OutOfRect);
    // five short lines separated by breaks: the second line ends the text
    out = Measure(u"a<BR>b<BR>c<BR>d<BR>e", two, false, HtmlEllipsisEnd);
    EXPECT_EQ(out.LineCount, 2);
    EXPECT_TRUE(out.OutOfRect);
    EXPECT_EQ(out.Width, 4 * cw); // "b..."
    out = Measure(u"a<BR>b<BR>c<BR>d<BR>e", two, false, HtmlEllipsisPath);
    EXPECT_EQ(out.Width, cw); // the path ellipsis leaves a text that fits as it is
    // without an ellipsis the lines stop after the first one below the rectangle
    out = Measure(u"a<BR>b<BR>c<BR>d<BR>e", RECT{0, 0, 100, th + th / 2}, false);
    EXPECT_EQ(out.LineCount, 2);
    EXPECT_TRUE(out.OutOfRect);
}

TEST_F(MiniHtmlLayout, LinksHitTestAndLineLimits)
{
    const RECT wide{0, 0, 400, 300};
    const rtl::String text = u"ab <A HREF=\"http://x/1\">cd</A> ef <A HREF=\"http://x/2\" TITLE=\"Two\">gh</A>";
    // over the second anchor
    TRenderHtmlOutput out = Measure(text, wide, false, HtmlEllipsisNone, 10 * cw + 1, th / 2);
    EXPECT_TRUE(hit);
    EXPECT_EQ(out.LinkId, 1);
    EXPECT_EQ(out.Href, u"http://x/2");
    EXPECT_EQ(out.Title, u"Two");
    EXPECT_EQ(out.LinkRect.left, 9 * cw);
    EXPECT_EQ(out.LinkRect.right, 11 * cw);
    EXPECT_EQ(out.LinkCount, 2);
    // over plain text
    out = Measure(text, wide, false, HtmlEllipsisNone, cw, th / 2);
    EXPECT_FALSE(hit);
    EXPECT_EQ(out.LinkId, -1);
    EXPECT_EQ(out.LinkRect.left, -1);

    // a link over two lines: its rectangle covers both
    out = Measure(u"aaaaaa <A>bb cc dd</A>", RECT{0, 0, 10 * cw, 300}, true, HtmlEllipsisNone, cw / 2, th + th / 2);
    EXPECT_TRUE(hit);
    EXPECT_EQ(out.LinkId, 0);
    EXPECT_EQ(out.LinkRect.top, 0);
    EXPECT_EQ(out.LinkRect.bottom, 2 * th);

    // right alignment: the line starts at the right edge less its width
    alignment = 1;
    out = Measure(u"<A>xx</A>", wide, false, HtmlEllipsisNone, 399, 2);
    EXPECT_EQ(out.LinkRect.left, 400 - 2 * cw);
    alignment = 2;
    out = Measure(u"<A>xx</A>", wide, false, HtmlEllipsisNone, 200, 2);
    EXPECT_EQ(out.LinkRect.left, (400 - 2 * cw) / 2);
    alignment = 0;

    // a style with MaxLine 2: four lines of link text take two, the second shortened
    vcl::TFont linkFont;
    linkFont.SetName(u"Test Mono");
    linkFont.SetHeight(-14);
    THtmlLinkStyle style;
    style.Font = &linkFont;
    style.MaxLine = 2;
    links = {&style};
    out = Measure(u"<A>aaa bbb ccc ddd eee fff ggg hhh</A>", RECT{0, 0, 8 * cw, 300}, true, HtmlEllipsisEnd);
    EXPECT_EQ(out.LineCount, 2);
    EXPECT_TRUE(style.FoundTextEllipsis);
    EXPECT_EQ(style.LinkPlainText, u"aaa bbb ccc ddd eee fff ggg hhh");
    // without a limit it takes its four lines
    style.MaxLine = -1;
    out = Measure(u"<A>aaa bbb ccc ddd eee fff ggg hhh</A>", RECT{0, 0, 8 * cw, 300}, true, HtmlEllipsisEnd);
    EXPECT_EQ(out.LineCount, 4);
    EXPECT_FALSE(style.FoundTextEllipsis);
    // an anchor beyond the styles keeps the font in force
    out = Measure(u"<A>x</A><A>WWWW</A>", wide);
    EXPECT_EQ(out.Width, 5 * cw);
    links.clear();
}

TEST_F(MiniHtmlLayout, FixedWidthLinkKeepsItsWidthAtTheLineEnd)
{
    vcl::TFont linkFont;
    linkFont.SetName(u"Test Mono");
    linkFont.SetHeight(-14);
    THtmlLinkStyle style;
    style.Font = &linkFont;
    style.FixedWidth = true;
    links = {&style};
    // one line of 10 characters: the 6-character link stays whole at the end, the text before it
    // is shortened to the room that is left
    const rtl::String text = u"aaaaaaaaaa <A>LINKED</A>";
    const RECT r{0, 0, 10 * cw, th};
    TRenderHtmlOutput out = Measure(text, r, false, HtmlEllipsisEnd, 9 * cw, th / 2);
    EXPECT_EQ(out.LineCount, 1);
    EXPECT_TRUE(hit);
    EXPECT_EQ(out.LinkRect.right, 10 * cw);
    EXPECT_EQ(out.LinkRect.left, 4 * cw);
    links.clear();
}

TEST_F(MiniHtmlLayout, DrawingMatchesEquivalentMarkup)
{
    const RECT r{10, 10, 390, 290};
    // a closing UL at list level 0 ends the underline like a closing U
    Draw(u"<U>abc</UL>def", r);
    const auto a = Pixels();
    Draw(u"<U>abc</U>def", r);
    EXPECT_EQ(Pixels(), a);
    Draw(u"<U>abcdef", r);
    EXPECT_NE(Pixels(), a);
    // bold opened twice is closed by one closing tag
    Draw(u"<B><B>ab</B>cd", r);
    const auto b = Pixels();
    Draw(u"<B>ab</B>cd", r);
    EXPECT_EQ(Pixels(), b);
    // a colour is put back by the closing font tag
    Draw(u"<FONT COLOR=#FF0000>red</FONT>black", r);
    bool red = false;
    for (int y = 10; y < 10 + th; ++y)
        for (int x = 10; x < 10 + 3 * cw; ++x) red = red || (surface->Px(x, y) & 0xFFFFFF) == 0xFF0000u;
    EXPECT_TRUE(red);
    bool blackAfter = false;
    for (int y = 10; y < 10 + th; ++y)
        for (int x = 10 + 3 * cw; x < 10 + 8 * cw; ++x) blackAfter = blackAfter || (surface->Px(x, y) & 0xFFFFFF) == 0u;
    EXPECT_TRUE(blackAfter);
}

TEST_F(MiniHtmlLayout, BulletsRulesAndErrorMarks)
{
    const RECT r{10, 10, 390, 290};
    // a square bullet: 8 by 8, 2 pixels below the line top, 12 pixels left of the item's text
    Draw(u"<UL><L TYPE=\"SQUARE\" COLOR=#0000FF>item</L></UL>", r);
    EXPECT_EQ(surface->Px(10 + 4, 10 + 6) & 0xFFFFFF, 0xFFu);
    EXPECT_EQ(surface->Px(10 + 4, 10 + 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(surface->Px(10 + 9, 10 + 6) & 0xFFFFFF, 0xFFFFFFu);
    // the error mark: a red zig-zag along the line's bottom
    Draw(u"<E>wrong</E>", r);
    int redBelow = 0;
    for (int y = 10 + th - 2; y <= 10 + th + 1; ++y)
        for (int x = 10; x < 10 + 5 * cw; ++x) redBelow += (surface->Px(x, y) & 0xFFFFFF) == 0xFF0000u;
    EXPECT_GT(redBelow, 5 * cw / 2);
    // a rotated run and an unmatched closing rotation change nothing that lasts
    Draw(u"</R><R a=90>up</R>after<R a=45>x<R a=30>y", r);
    TRenderHtmlOutput out = Measure(u"</R>abc", r);
    EXPECT_EQ(out.Width, 3 * cw);
}

TEST_F(MiniHtmlLayout, HostileMarkupEnds)
{
    // rectangles too narrow for anything, long words, deep lists, many links: every call ends
    const rtl::String texts[] = {
        u"aaaa bbbb cccc dddd",
        u"<A>x</A><A>y</A><A MAXLINE=0>long link text here</A>",
        u"<UL><UL><UL><L>a<L>b<LI LINESPACE=4>c</UL>",
        u"<IMG SRC=\"LSYS:/tmp\"><IMG SRC=\"SSYS:1\">text<HR><P ALIGN=RIGHT>p</P>",
        u"<<<<>>>><><A><A><A></A></A>",
    };
    vcl::TFont f;
    f.SetName(u"Test Mono");
    THtmlLinkStyle fixed, limited;
    fixed.Font = limited.Font = &f;
    fixed.FixedWidth = true;
    limited.MaxLine = 0;
    links = {&fixed, &limited, &fixed};
    for (const auto& t : texts)
        for (int w : {1, cw, 3 * cw, 50})
            for (int e : {HtmlEllipsisNone, HtmlEllipsisEnd, HtmlEllipsisPath})
                for (bool wrap : {false, true}) {
                    const TRenderHtmlOutput out = Measure(t, RECT{0, 0, w, 3 * th}, wrap, e, 2, 2);
                    EXPECT_LT(out.LineCount, 100) << rtl::StringToUtf8(t);
                    Draw(t, RECT{0, 0, w, 3 * th}, wrap, e);
                }
    links.clear();
}

TEST_F(MiniHtmlLayout, Picture)
{
    canvas.Font()->SetName(u"Test Sans");
    canvas.Font()->SetHeight(-13);
    const rtl::String text =
        u"<B>Mini-HTML</B> in a label: <FONT COLOR=#C03020>colour</FONT>, <I>italic</I>, <U>underline</U>, "
        u"<S>strike</S>, <HI>highlight</HI> and an <E>eror</E> mark.<BR>"
        u"<A HREF=\"https://example.org\">A link</A> and <FONT SIZE=4>large</FONT> text, "
        u"<FONT FACE=\"Test Mono\">monospace</FONT>, x<sup>2</sup> and H<sub>2</sub>O.<HR>"
        u"<UL><L>first item</L><L TYPE=\"SQUARE\" COLOR=#2060C0>square bullet</L><L TYPE=\"CIRCLE\" COLOR=#20A040>round bullet</L></UL>"
        u"<OL><L>numbered</L><L>second</L></OL>"
        u"<IMG SRC=\"SSYS:/tmp\"> a folder, <IMG SRC=\"SSYS:0\"> a file. "
        u"<P ALIGN=RIGHT>right aligned</P><P ALIGN=CENTER>centred</P>"
        u"A long paragraph that wraps at word boundaries and ends in an ellipsis when the rectangle is too "
        u"short to hold it all, which this one is.";
    vcl::TFont linkFont, hover;
    linkFont.Assign(canvas.Font());
    linkFont.SetColor(vcl::TColor(0xC06010));
    linkFont.SetStyle({vcl::fsUnderline});
    THtmlLinkStyle style;
    style.Font = &linkFont;
    links = {&style};
    surface->Fill(0xFFFFFFFF);
    TRenderHtmlInput in;
    in.Canvas = &canvas;
    in.Links = &links;
    in.Text = text;
    in.Rect = RECT{12, 12, 388, 252};
    in.WordWrap = true;
    in.EllipsisPosition = HtmlEllipsisEnd;
    in.LineSpacing = 2;
    TRenderHtmlOutput out;
    RenderHtml(in, out);
    EXPECT_TRUE(out.OutOfRect);
    EXPECT_FALSE(style.LastDrawRect.empty());
    const std::string path = tsltest::ArtefactPath("qv_minihtml.png").string();
    ASSERT_TRUE(surface->SavePng(path));
    std::printf("screenshot: %s\n", path.c_str());
    links.clear();
}

} // namespace
