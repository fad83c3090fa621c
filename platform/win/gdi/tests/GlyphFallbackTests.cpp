// Glyph fallback: a Latin font drawing a CJK character takes its glyph from an installed face that
// has it; measuring, DrawText layout, drawing and the coverage sink agree on the same split; a
// character no face has keeps the font's own missing-glyph box. Skipped where no installed face
// has the CJK character.

#include "platform/win/gdi/FontEngine.h"
#include "platform/win/gdi/TextCoverage.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

using namespace win;
using namespace gditest;

namespace {

const char16_t kMixed[] = u"A\u4E2DB";      // "A中B"
const char16_t kUnassigned[] = u"A\u0378B"; // no face has U+0378: the box

class GlyphFallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinFonts();
        font = MakeFont(u"Test Sans", -16);
        for (Surface* s : {&a, &b}) {
            olds.push_back(SelectObject(s->dc, font));
            SetBkMode(s->dc, TRANSPARENT);
        }
        if (gdi::GlyphFaceFile(a.dc, 0x4E2D).empty()) GTEST_SKIP() << "no installed face has U+4E2D";
    }
    void TearDown() override
    {
        SelectObject(a.dc, olds[0]);
        SelectObject(b.dc, olds[1]);
        DeleteObject(font);
    }
    int Extent(const std::u16string& t)
    {
        SIZE sz;
        GetTextExtentPoint32W(a.dc, t.c_str(), int(t.size()), &sz);
        return sz.cx;
    }
    // Pixels differing from white in columns [x0, x1), as a string of the rows.
    static std::string Columns(Surface& s, int x0, int x1)
    {
        std::string out;
        for (int y = 0; y < s.h; ++y)
            for (int x = x0; x < x1; ++x) out += s.Px(x, y) == 0xFFFFFFFF ? '.' : '#';
        return out;
    }

    Surface a{120, 30}, b{120, 30};
    HFONT font = nullptr;
    std::vector<HGDIOBJ> olds;
};

} // namespace

TEST_F(GlyphFallback, TheCharacterComesFromAnotherFaceAndIsMeasuredAsDrawn)
{
    EXPECT_NE(gdi::GlyphFaceFile(a.dc, 0x4E2D), kSans);
    EXPECT_EQ(gdi::GlyphFaceFile(a.dc, u'A'), kSans);
    EXPECT_EQ(gdi::GlyphFaceFile(a.dc, 0x0378), "");

    // The extent grows by the fallback glyph's advance; the line height stays the font's own.
    int cjk = 0;
    ASSERT_TRUE(GetCharWidth32W(a.dc, 0x4E2D, 0x4E2D, &cjk));
    EXPECT_GE(cjk, 12);
    EXPECT_LE(cjk, 20);
    const int mixed = Extent(kMixed);
    EXPECT_EQ(mixed, Extent(u"AB") + cjk);
    SIZE sz;
    GetTextExtentPoint32W(a.dc, kMixed, 3, &sz);
    TEXTMETRICW tm;
    GetTextMetricsW(a.dc, &tm);
    EXPECT_EQ(sz.cy, tm.tmHeight);
    int fit = 0, dx[3];
    GetTextExtentExPointW(a.dc, kMixed, 3, Extent(u"A") + cjk, &fit, dx, nullptr);
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[1], Extent(u"A") + cjk);
    RECT calc{0, 0, 200, 0};
    DrawTextW(a.dc, kMixed, 3, &calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.right, mixed);

    // Ink for the character, and not the box a character no face has gets.
    ASSERT_TRUE(TextOutW(a.dc, 0, 0, kMixed, 3));
    ASSERT_TRUE(TextOutW(b.dc, 0, 0, kUnassigned, 3));
    const int x0 = Extent(u"A");
    const std::string drawn = Columns(a, x0, x0 + cjk);
    EXPECT_NE(drawn.find('#'), std::string::npos);
    EXPECT_NE(drawn, Columns(b, x0, x0 + cjk));
    // "B" stands where the measured advance of the character puts it.
    b.Fill(0xFFFFFFFF);
    TextOutW(b.dc, x0 + cjk, 0, u"B", 1);
    EXPECT_EQ(Columns(a, x0 + cjk, a.w), Columns(b, x0 + cjk, b.w));

    // DrawText draws exactly what TextOut drew.
    b.Fill(0xFFFFFFFF);
    RECT r{0, 0, a.w, a.h};
    DrawTextW(b.dc, kMixed, 3, &r, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_EQ(Columns(a, 0, a.w), Columns(b, 0, b.w));
}

TEST_F(GlyphFallback, TheCoverageSinkGetsTheFallbackGlyph)
{
    struct Seen {
        int inkInCjk = 0;
        int x0 = 0, x1 = 0;
    } seen;
    seen.x0 = Extent(u"A");
    seen.x1 = Extent(u"A\u4E2D");
    SetTextCoverageSink(a.dc, [](void* ctx, HDC, const CoverageMask& m, COLORREF) {
        auto* s = static_cast<Seen*>(ctx);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                if (m.data[size_t(y) * m.stride + x] && m.x + x >= s->x0 && m.x + x < s->x1) ++s->inkInCjk;
    }, &seen);
    TextOutW(a.dc, 0, 0, kMixed, 3);
    SetTextCoverageSink(a.dc, nullptr, nullptr);
    EXPECT_GT(seen.inkInCjk, 20);
    EXPECT_EQ(a.CountDiffering(0xFFFFFFFF), 0); // the sink took the text instead of the surface
}

TEST_F(GlyphFallback, ChineseUiFacesResolveToTheInstalledCjkFace)
{
    const std::string cjk = ResolveFontFile(u"WenQuanYi Micro Hei", FW_NORMAL, false);
    if (cjk.find("wqy") == std::string::npos) GTEST_SKIP() << "WenQuanYi Micro Hei is not installed";
    for (const char16_t* face : {u"Microsoft YaHei", u"\u5FAE\u8F6F\u96C5\u9ED1", u"SimSun"})
        EXPECT_EQ(ResolveFontFile(face, FW_NORMAL, false), cjk) << rtl::StringToUtf8(face);
}
