// Text tests on pinned fonts: metrics, extents, fit counts, DrawText line breaking, the three
// ellipsis kinds and their changed text, calc rectangles, prefix underlines, tabs, placement,
// the coverage sink; and a test scene saved as PNG.

#include "platform/win/gdi/DrawTextLayout.h"
#include "platform/win/gdi/TextCoverage.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;
using namespace gditest;

namespace {

class Text : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinFonts();
        font = MakeFont(u"Test Sans", -16);
        old = SelectObject(s.dc, font);
        SetBkMode(s.dc, TRANSPARENT);
    }
    void TearDown() override
    {
        SelectObject(s.dc, old);
        DeleteObject(font);
    }
    int Extent(const std::u16string& t)
    {
        SIZE sz;
        GetTextExtentPoint32W(s.dc, t.c_str(), int(t.size()), &sz);
        return sz.cx;
    }
    // DrawText with DT_CALCRECT; answers the rectangle.
    RECT Calc(const std::u16string& t, int width, UINT format, int* height = nullptr)
    {
        RECT r{0, 0, width, 0};
        const int h = DrawTextW(s.dc, t.c_str(), int(t.size()), &r, format | DT_CALCRECT);
        if (height) *height = h;
        return r;
    }

    Surface s{200, 80};
    HFONT font = nullptr;
    HGDIOBJ old = nullptr;
};

} // namespace

TEST_F(Text, MetricsFollowTheNegativeHeightConvention)
{
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(s.dc, &tm));
    // DejaVu Sans: 2048 units per em, Windows ascent 1901, descent 483.
    EXPECT_EQ(tm.tmAscent, 15);
    EXPECT_EQ(tm.tmDescent, 4);
    EXPECT_EQ(tm.tmHeight, 19);
    EXPECT_EQ(tm.tmInternalLeading, 3);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    // A positive height is the cell height.
    HFONT cell = MakeFont(u"Test Sans", 20);
    HGDIOBJ prev = SelectObject(s.dc, cell);
    GetTextMetricsW(s.dc, &tm);
    EXPECT_EQ(tm.tmHeight, 20);
    SelectObject(s.dc, prev);
    DeleteObject(cell);
    // Bold and a metric-compatible face of another name.
    EXPECT_EQ(ResolveFontFile(u"Test Sans", FW_BOLD, false), kSansBold);
    EXPECT_NE(ResolveFontFile(u"Arial", FW_NORMAL, false).find("Liberation"), std::string::npos);
    EXPECT_NE(ResolveFontFile(u"Segoe UI", FW_NORMAL, false).find("DejaVuSans"), std::string::npos);
    EXPECT_FALSE(ResolveFontFile(u"Microsoft YaHei", FW_NORMAL, false).empty());
    // a face asked for again after its alias changed resolves to the new family
    SetFontAlias(u"Alias Under Test", u"DejaVu Serif");
    EXPECT_NE(ResolveFontFile(u"Alias Under Test", FW_NORMAL, false).find("DejaVuSerif"), std::string::npos);
    SetFontAlias(u"Alias Under Test", u"DejaVu Sans Mono");
    EXPECT_NE(ResolveFontFile(u"Alias Under Test", FW_NORMAL, false).find("DejaVuSansMono"), std::string::npos);
}

TEST_F(Text, ExtentsAndFitCount)
{
    const int hello = Extent(u"Hello");
    EXPECT_EQ(hello, Extent(u"He") + Extent(u"llo")); // integer advances, no kerning
    EXPECT_GT(hello, 30);
    int fit = 0;
    int dx[5];
    SIZE sz;
    ASSERT_TRUE(GetTextExtentExPointW(s.dc, u"Hello", 5, Extent(u"Hel"), &fit, dx, &sz));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(dx[4], hello);
    EXPECT_EQ(sz.cy, 19);
    SetTextCharacterExtra(s.dc, 2);
    EXPECT_EQ(Extent(u"Hello"), hello + 10);
    SetTextCharacterExtra(s.dc, 0);
}

TEST_F(Text, WordBreakAndTheEditControlRule)
{
    const int w = Extent(u"Hello world") - 1;
    int h = 0;
    RECT r = Calc(u"Hello world", w, DT_WORDBREAK, &h);
    EXPECT_EQ(h, 38);
    EXPECT_EQ(r.bottom, 38);
    EXPECT_EQ(r.right, Extent(u"world") > Extent(u"Hello") ? Extent(u"world") : Extent(u"Hello"));
    // Explicit line breaks, CR LF counted once.
    Calc(u"a\r\nb\nc", 100, 0, &h);
    EXPECT_EQ(h, 57);
    Calc(u"a\r\nb\nc", 100, DT_SINGLELINE, &h);
    EXPECT_EQ(h, 19);
    // A word wider than the line stays whole, unless the edit-control rule breaks it.
    const std::u16string longWord = u"abcdefghijkl";
    const int narrow = Extent(u"abcd");
    r = Calc(longWord, narrow, DT_WORDBREAK, &h);
    EXPECT_EQ(h, 19);
    EXPECT_EQ(r.right, Extent(longWord));
    r = Calc(longWord, narrow, DT_WORDBREAK | DT_EDITCONTROL, &h);
    EXPECT_EQ(h, 3 * 19);
    EXPECT_LE(r.right, narrow);
    // Empty text has no line.
    Calc(u"", 100, 0, &h);
    EXPECT_EQ(h, 0);
}

TEST_F(Text, EllipsisKindsAndTheChangedText)
{
    struct Case {
        std::u16string text;
        UINT flag;
        std::u16string expect;
    };
    const std::u16string text = u"Hello wonderful world";
    const int width = Extent(u"Hello wond...");
    const Case cases[] = {
        {text, DT_END_ELLIPSIS, u"Hello wond..."},
        {text, DT_WORD_ELLIPSIS, u"Hello..."},
        {text, DT_WORD_ELLIPSIS | DT_END_ELLIPSIS, u"Hello..."},
        {u"Hello", DT_END_ELLIPSIS, u"Hello"}, // it fits: unchanged
    };
    for (const Case& c : cases) {
        std::u16string t = c.text;
        RECT r{0, 0, width, 20};
        DrawTextModify(s.dc, t, &r, c.flag | DT_SINGLELINE | DT_MODIFYSTRING);
        EXPECT_EQ(rtl::StringToUtf8(t), rtl::StringToUtf8(c.expect)) << std::hex << c.flag;
    }
    // The path ellipsis keeps the name after the last separator.
    std::u16string path = u"C:\\Program Files\\Tessaly\\feedback.log";
    const int pw = Extent(u"C:\\Pro...\\feedback.log");
    RECT r{0, 0, pw, 20};
    DrawTextModify(s.dc, path, &r, DT_PATH_ELLIPSIS | DT_SINGLELINE | DT_MODIFYSTRING);
    EXPECT_EQ(rtl::StringToUtf8(path), "C:\\Pro...\\feedback.log");
    // The buffer form writes no more than the buffer holds.
    char16_t buffer[6] = u"Hello";
    RECT tiny{0, 0, Extent(u"He..."), 20};
    DrawTextExW(s.dc, buffer, 5, &tiny, DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_SINGLELINE, nullptr);
    EXPECT_EQ(std::u16string(buffer, 5), u"He...");
}

TEST_F(Text, WrappedTextCutByHeightEndsWithAnEllipsis)
{
    const std::u16string t = u"one two three four five six seven eight nine ten eleven twelve";
    const int w = Extent(u"one two three");
    // Two and a half lines: the partly visible third line counts, and ends the text.
    DrawTextResult res;
    ASSERT_TRUE(LayoutDrawText(s.dc, t, RECT{0, 0, w, 48}, DT_WORDBREAK | DT_END_ELLIPSIS, nullptr, res));
    ASSERT_EQ(res.lines.size(), 3u);
    EXPECT_TRUE(res.changed);
    EXPECT_EQ(res.lines[2].text.substr(res.lines[2].text.size() - 3), u"...");
    EXPECT_LE(res.lines[2].width, w);
    // The edit-control rule shows only whole lines.
    ASSERT_TRUE(LayoutDrawText(s.dc, t, RECT{0, 0, w, 48}, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS, nullptr, res));
    ASSERT_EQ(res.lines.size(), 2u);
    EXPECT_EQ(res.modified.substr(res.modified.size() - 3), u"...");
    EXPECT_EQ(res.modified.rfind(u"one two three", 0), 0u);
    // Fit count: the characters the visible lines take.
    DRAWTEXTPARAMS p;
    RECT r{0, 0, w, 19};
    DrawTextExW(s.dc, const_cast<char16_t*>(t.c_str()), int(t.size()), &r, DT_WORDBREAK | DT_EDITCONTROL, &p);
    EXPECT_EQ(p.uiLengthDrawn, 14u); // "one two three " including the blank at the break
}

TEST_F(Text, CalcRectAlignmentTabsAndPlacement)
{
    const int e = Extent(u"abc");
    RECT r = Calc(u"abc", 100, DT_SINGLELINE);
    EXPECT_EQ(r, (RECT{0, 0, e, 19}));
    r = Calc(u"abc", 100, DT_SINGLELINE | DT_RIGHT);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.left, 100 - e);
    TEXTMETRICW tm;
    GetTextMetricsW(s.dc, &tm);
    r = Calc(u"a\tb", 200, DT_EXPANDTABS | DT_SINGLELINE);
    EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth + Extent(u"b"));
    RECT box{0, 0, 100, 59};
    EXPECT_EQ(DrawTextW(s.dc, u"x", 1, &box, DT_SINGLELINE | DT_VCENTER), 20 + 19);
    EXPECT_EQ(DrawTextW(s.dc, u"x", 1, &box, DT_SINGLELINE | DT_BOTTOM), 59);
}

TEST_F(Text, PrefixUnderlinesAndPrefixFlags)
{
    // The mark is not measured; "&&" shows one "&".
    EXPECT_EQ(Calc(u"&File", 200, DT_SINGLELINE).right, Extent(u"File"));
    EXPECT_EQ(Calc(u"&File", 200, DT_SINGLELINE | DT_NOPREFIX).right, Extent(u"&File"));
    EXPECT_EQ(Calc(u"A&&B", 200, DT_SINGLELINE).right, Extent(u"A&B"));
    DrawTextResult res;
    ASSERT_TRUE(LayoutDrawText(s.dc, u"&File", RECT{0, 0, 200, 20}, DT_SINGLELINE, nullptr, res));
    ASSERT_EQ(res.lines[0].underlines.size(), 1u);
    EXPECT_EQ(res.lines[0].underlines[0], (std::pair<int, int>{0, Extent(u"F")}));
    ASSERT_TRUE(LayoutDrawText(s.dc, u"&File", RECT{0, 0, 200, 20}, DT_SINGLELINE | DT_HIDEPREFIX, nullptr, res));
    EXPECT_TRUE(res.lines[0].underlines.empty());
    // Drawn: the underline row below the baseline covers "F" only.
    RECT r{0, 0, 200, 20};
    DrawTextW(s.dc, u"&File", 5, &r, DT_SINGLELINE);
    int underlined = 0;
    for (int y = 16; y < 19; ++y) {
        const std::string row = s.Mask(y);
        if (row.substr(0, size_t(Extent(u"F"))).find('.') == std::string::npos) ++underlined;
    }
    EXPECT_GE(underlined, 1);
    EXPECT_EQ(s.Mask(17).substr(size_t(Extent(u"F")) + 1, 20), std::string(20, '.'));
}

TEST_F(Text, PlainTextLeavesAlphaZeroAndTheSinkGetsCoverage)
{
    s.Fill(0xFFFFFFFF);
    SetTextColor(s.dc, RGB(0, 0, 0));
    TextOutW(s.dc, 2, 2, u"Wg", 2);
    bool touched = false;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (s.Px(x, y) != 0xFFFFFFFF) {
                touched = true;
                EXPECT_EQ(s.Px(x, y) >> 24, 0u);
            }
    EXPECT_TRUE(touched);

    struct Seen {
        int calls = 0, covered = 0;
        COLORREF color = 0;
    } seen;
    SetTextCoverageSink(s.dc, [](void* ctx, HDC, const CoverageMask& m, COLORREF c) {
        auto* sn = static_cast<Seen*>(ctx);
        ++sn->calls;
        sn->color = c;
        for (int i = 0; i < m.width * m.height; ++i) sn->covered += m.data[i] > 0;
    }, &seen);
    s.Fill(0xFFFFFFFF);
    SetTextColor(s.dc, RGB(10, 20, 30));
    RECT r{0, 0, 200, 40};
    DrawTextW(s.dc, u"Sink", 4, &r, DT_SINGLELINE);
    SetTextCoverageSink(s.dc, nullptr, nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_GT(seen.covered, 20);
    EXPECT_EQ(seen.color, RGB(10, 20, 30));
    EXPECT_EQ(s.CountDiffering(0xFFFFFFFF), 0); // the sink drew instead of the layer
}

TEST_F(Text, OpaqueBackgroundClippingAndAlignment)
{
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, RGB(0, 0, 255));
    SetTextAlign(s.dc, TA_RIGHT | TA_BOTTOM);
    TextOutW(s.dc, 100, 40, u"ab", 2);
    const int e = Extent(u"ab");
    EXPECT_EQ(s.Px(100 - e, 21), 0x000000FFu); // the cell box ends at the reference point
    EXPECT_EQ(s.Px(100, 21), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(100 - e, 40), 0xFFFFFFFFu);
    SetTextAlign(s.dc, TA_LEFT | TA_TOP);
    s.Fill(0xFFFFFFFF);
    const RECT clip{0, 0, 5, 5};
    ExtTextOutW(s.dc, 0, 0, ETO_CLIPPED | ETO_OPAQUE, &clip, u"   ", 3, nullptr);
    EXPECT_EQ(s.Px(4, 4), 0x000000FFu);
    EXPECT_EQ(s.Px(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(s.Px(10, 2), 0xFFFFFFFFu);
}

// A face registered by file is drawn as the file draws it for a plain, upright request; only a
// weight or slant that the request asks for and the file lacks is synthesised.
TEST_F(Text, RegisteredFacesAreSynthesisedOnlyForAStyleTheyLack)
{
    SetTextColor(s.dc, RGB(0, 0, 0));
    auto ink = [&](const char16_t* face, int weight, bool italic, std::vector<uint32_t>* pixels = nullptr) {
        LOGFONTW lf;
        lf.lfHeight = -16;
        lf.lfWeight = weight;
        lf.lfItalic = italic;
        for (int i = 0; face[i] && i < 31; ++i) lf.lfFaceName[i] = face[i];
        HFONT f = CreateFontIndirectW(&lf);
        HGDIOBJ was = SelectObject(s.dc, f);
        s.Fill(0xFFFFFFFF);
        TextOutW(s.dc, 2, 2, u"Feedback", 8);
        SelectObject(s.dc, was);
        DeleteObject(f);
        if (pixels) pixels->assign(s.bits, s.bits + size_t(s.w) * s.h);
        return s.CountDiffering(0xFFFFFFFF);
    };
    // "Test Arial" has only its regular file.
    const int plain = ink(u"Test Arial", FW_NORMAL, false);
    EXPECT_GT(ink(u"Test Arial", FW_BOLD, false), plain * 11 / 10); // bold made from the regular file
    std::vector<uint32_t> upright, slanted;
    ink(u"Test Arial", FW_NORMAL, false, &upright);
    ink(u"Test Arial", FW_NORMAL, true, &slanted);
    EXPECT_NE(upright, slanted); // slant made from the regular file

    // The plain request draws exactly what the same file draws when fontconfig finds it.
    if (ResolveFontFile(u"Liberation Sans", FW_NORMAL, false) == kLiberation) {
        std::vector<uint32_t> installed;
        ink(u"Liberation Sans", FW_NORMAL, false, &installed);
        EXPECT_EQ(upright, installed);
    }
    // A bold request on a face with a bold file takes that file as it is.
    std::vector<uint32_t> boldFile, boldInstalled;
    ink(u"Test Sans", FW_BOLD, false, &boldFile);
    if (ResolveFontFile(u"DejaVu Sans", FW_BOLD, false) == kSansBold) {
        ink(u"DejaVu Sans", FW_BOLD, false, &boldInstalled);
        EXPECT_EQ(boldFile, boldInstalled);
    }
}

TEST(Scene, DrawsASmallSceneAndSavesItAsPng)
{
    PinFonts();
    Surface s(240, 120);
    TRIVERTEX v[2];
    v[0].x = 0;
    v[0].y = 0;
    v[0].Blue = 0xFF00;
    v[0].Green = 0x8000;
    v[1].x = 240;
    v[1].y = 120;
    v[1].Red = 0xFF00;
    v[1].Green = 0xFF00;
    v[1].Blue = 0xFF00;
    GRADIENT_RECT gr{0, 1};
    GradientFill(s.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
    HBRUSH brush = CreateSolidBrush(RGB(255, 200, 0));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(80, 0, 0));
    SelectObject(s.dc, brush);
    SelectObject(s.dc, pen);
    Ellipse(s.dc, 10, 10, 70, 70);
    RoundRect(s.dc, 90, 10, 170, 60, 16, 16);
    const POINT tri[3] = {{190, 60}, {230, 60}, {210, 15}};
    Polygon(s.dc, tri, 3);
    Surface glass(60, 30, 0x80202020);
    const BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(s.dc, 40, 40, 120, 30, glass.dc, 0, 0, 60, 30, bf);
    HFONT f = MakeFont(u"Test Sans", -14, FW_BOLD);
    SelectObject(s.dc, f);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, RGB(255, 255, 255));
    RECT r{10, 80, 230, 115};
    DrawTextW(s.dc, u"&Drawing layer: shapes, blends and a long caption cut short", -1, &r, DT_WORDBREAK | DT_END_ELLIPSIS | DT_EDITCONTROL);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(f);
    DeleteObject(brush);
    DeleteObject(pen);
    const std::string path = (std::filesystem::temp_directory_path() / "tsl_gdi_scene.png").string();
    ASSERT_TRUE(s.SavePng(path));
    std::printf("scene: %s\n", path.c_str());
    EXPECT_GT(std::filesystem::file_size(path), 500u);
}

TEST(FontEngine, PreparedOnAnotherThreadTheFirstTextWaitsForItAndResolves)
{
    PrepareFontEngine({u"Segoe UI", u"TslPreparedFace"});
    PrepareFontEngine(); // a second start changes nothing
    EXPECT_NE(ResolveFontFile(u"Segoe UI", FW_NORMAL, false).find("DejaVuSans"), std::string::npos);
    // Whether its lookup ahead ran before or after, an alias given now is what the face becomes.
    SetFontAlias(u"TslPreparedFace", u"Liberation Serif");
    EXPECT_NE(ResolveFontFile(u"TslPreparedFace", FW_NORMAL, false).find("LiberationSerif"), std::string::npos);
}

// A process that ends while the thread it started is still looking faces up ends cleanly: the
// lookups never meet tables the end has destroyed. Each round is this test binary started again
// (a fresh process: a fork could copy a lock another thread holds), ending after round x 0.4 ms.
TEST(FontEngine, AProcessEndingDuringTheLookupsAheadEndsCleanly)
{
    if (const char* wait = std::getenv("TSL_FONT_ENDING_ROUND")) {
        std::vector<rtl::String> faces;
        for (int i = 0; i < 40; ++i) faces.push_back(u"TslEndingFace" + rtl::IntToStr(i));
        PrepareFontEngine(faces);
        usleep(useconds_t(std::atoi(wait)) * 400); // through fontconfig's start and into the lookups
        std::exit(0);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (int round = 0; round < 40; ++round) {
        // the probe's own leak check is left out: what it holds at an abrupt end is not the point
        std::string env = "TSL_FONT_ENDING_ROUND=" + std::to_string(round), sanitizer = "ASAN_OPTIONS=detect_leaks=0";
        char filter[] = "--gtest_filter=FontEngine.AProcessEndingDuringTheLookupsAheadEndsCleanly";
        char* argv[] = {const_cast<char*>(self.c_str()), filter, nullptr};
        char* envp[] = {env.data(), sanitizer.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ", status " << status;
    }
}
