// The editor's rows: edits wrap only the paragraphs they touch and give the rows a full wrap
// gives, shaping stays linear (a counting check, no timing), typed and pasted surrogate pairs
// stay whole, and a seeded run of the fuzz driver.

#include "platform/vcl/edit/fuzz/EditorOpsDriver.h"

#include <gtest/gtest.h>

#include <random>

using namespace vcl;

namespace {

// Every unit 10 pixels, shaped as one run.
const TTextEditor::Measure kMeasure = [](const String& s) { return int(s.size()) * 10; };
const TTextEditor::Shaper kShaper = [](const char16_t*, int count, std::vector<int>& ends) {
    for (int i = 0; i < count; ++i) ends[size_t(i)] = (i + 1) * 10;
};

std::vector<std::pair<int, int>> RowsOf(const TTextEditor& e)
{
    std::vector<std::pair<int, int>> rows;
    for (const auto& r : e.Rows()) rows.emplace_back(r.Start, r.End);
    return rows;
}

TEST(EditorLayout, AnEditWrapsOnlyItsParagraphAndMatchesAFullWrap)
{
    // 1 MB of paragraphs and one long paragraph without blanks.
    String text;
    for (int i = 0; i < 5000; ++i) text += u"word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word word\n";
    text += String(100000, u'x');
    TTextEditor e(true);
    e.SetText(text);
    e.Layout(600, true, kMeasure, kShaper);
    const uint64_t wrapped = uint64_t(e.Length());
    EXPECT_LE(e.ShapedChars(), 3 * wrapped) << "each character is measured a bounded number of times";

    // typing at the end of the long paragraph re-shapes that paragraph only
    const uint64_t before = e.ShapedChars();
    e.SetCaret(e.Length(), false);
    e.InsertChar(u'y');
    EXPECT_LE(e.ShapedChars() - before, 100001u + 1);
    // typing into the first paragraph costs that paragraph
    const uint64_t before2 = e.ShapedChars();
    e.SetCaret(3, false);
    e.InsertChar(u' ');
    EXPECT_LT(e.ShapedChars() - before2, 1000u);

    TTextEditor fresh(true);
    fresh.SetText(e.Text());
    fresh.Layout(600, true, kMeasure, kShaper);
    EXPECT_EQ(RowsOf(e), RowsOf(fresh));
    EXPECT_EQ(e.WidestRow(), 600);

    // a paste of several paragraphs in the middle, then undo
    e.SetSelection(10, 20);
    e.ReplaceSelection(u"one\r\ntwo\rthree\n\nfour");
    fresh.SetText(e.Text());
    fresh.Layout(600, true, kMeasure, kShaper);
    EXPECT_EQ(RowsOf(e), RowsOf(fresh));
    EXPECT_TRUE(e.Undo());
    fresh.SetText(e.Text());
    fresh.Layout(600, true, kMeasure, kShaper);
    EXPECT_EQ(RowsOf(e), RowsOf(fresh));
}

TEST(EditorLayout, SurrogatePairsStayWholeUnderLimitsAndSelections)
{
    TTextEditor e(true);
    e.SetMaxLength(5);
    e.SetText(u"abcd");
    e.SetCaret(4, false);
    EXPECT_FALSE(e.ReplaceSelection(u"\U0001F600")) << "one unit of room: no half pair";
    EXPECT_EQ(e.Text(), u"abcd");
    e.SetMaxLength(0);
    e.SetText(u"a\U0001F600b");
    e.SetSelection(2, 1); // inside the pair: moved to its start
    EXPECT_EQ(e.SelStart(), 1);
    e.SetCaret(2, false);
    EXPECT_EQ(e.CaretPos(), 1);
}

TEST(EditorLayout, SeededOperationsKeepTheInvariants)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        vcl::testing::EditorOpsDriver driver([&](int n) { return n <= 1 ? 0 : int(rng() % unsigned(n)); });
        for (int step = 0; step < 200; ++step) {
            driver.Step();
            const std::string error = driver.Check();
            ASSERT_TRUE(error.empty()) << "seed " << seed << " step " << step << " op " << driver.LastOp << ": " << error;
        }
    }
}

} // namespace

namespace {

// Rows sit left, right or centred in the alignment box; the x of a place and the place at an x
// are inverse, so up and down keep the column on screen.
TEST(EditorLayout, AlignedRowsMapPlacesAndPointsBothWays)
{
    struct Case {
        TAlignment align;
        int offset0, offset1; // of "abcd" (40 px) and "ab" (20 px) in a 99 px box
    };
    const Case cases[] = {{taLeftJustify, 0, 0}, {taRightJustify, 59, 79}, {taCenter, 29, 39}};
    for (const Case& c : cases) {
        TTextEditor e(true);
        e.SetText(u"abcd\nab");
        e.Layout(100, false, kMeasure, kShaper);
        e.SetAlignment(c.align);
        e.SetAlignWidth(99);
        EXPECT_EQ(e.RowOffset(0), c.offset0) << int(c.align);
        EXPECT_EQ(e.RowOffset(1), c.offset1) << int(c.align);
        EXPECT_EQ(e.XOf(4, kMeasure), c.offset0 + 40) << "the end of the first row";
        EXPECT_EQ(e.XOf(5, kMeasure), c.offset1) << "the start of the second";
        for (int pos : {0, 2, 4}) EXPECT_EQ(e.PosAt(0, e.XOf(pos, kMeasure), kMeasure), pos) << int(c.align);
        EXPECT_EQ(e.PosAt(1, c.offset1 - 30, kMeasure), 5) << "left of a row: its start";
        EXPECT_EQ(e.PosAt(1, 200, kMeasure), 7) << "right of a row: its end";
        // down from the end of "abcd" lands where the same x falls in "ab"
        e.SetCaret(4, false);
        e.MoveRows(1, false, kMeasure);
        EXPECT_EQ(e.CaretPos(), e.PosAt(1, c.offset0 + 40, kMeasure)) << int(c.align);
    }
    // a row wider than the box starts at the box's left whatever the alignment
    TTextEditor wide(false);
    wide.SetText(u"abcdefghijkl");
    wide.Layout(100, false, kMeasure, kShaper);
    wide.SetAlignment(taRightJustify);
    wide.SetAlignWidth(99);
    EXPECT_EQ(wide.RowOffset(0), 0);
}

} // namespace
