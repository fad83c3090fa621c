// The skinned memo on the headless display: its bars in step with the text (range, page, first
// row, hiding), scrolling from the bar and the wheel, keys, numbers only, the hidden caret,
// placement of the sibling bars and background, Add with ellipses, plain loading, and the look.

#include "CommonLib/QvControl/edit/QvMemo.h"
#include "CommonLib/QvControl/scrollbar/tests/ScrollBarFixture.h"

#include "platform/rtl/String.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv;
using namespace sbtest;

namespace {

// Shared helpers for the memo tests. The memos belong to the fixture's form, so a test keeps a
// plain reference and need not delete them.
class SkinnedMemo : public BarTest {
protected:
    TQvMemo* NewMemo(int x = 21, int y = 21, int w = 300, int h = 139)
    {
        auto* m = new TQvMemo(Form());
        m->SetParent(Form());
        m->SetBounds(x, y, w, h);
        // Creates the window at once, so that a test can send it messages and ask for row counts
        // before anything has been shown.
        m->HandleNeeded();
        return m;
    }
    // Joins n numbered lines with CRLF and no trailing break, so the result has exactly n logical
    // lines: 3 gives line0, line1, line2. With n = 0 it is empty.
    static rtl::String LinesText(int n, const char16_t* word = u"line")
    {
        rtl::String t;
        for (int i = 0; i < n; ++i) t += (i ? u"\r\n" : u"") + rtl::String(word) + rtl::String(rtl::Utf8ToString(std::to_string(i)));
        return t;
    }
    void Type(win::UINT vk, const rtl::String& text = {})
    {
        Display->Type(vk, text);
        Pump();
    }
    // Holds the modifier down around the key and passes no text, so a change in the memo comes
    // from how the key is handled, not from a typed character.
    void Chord(win::UINT mod, win::UINT vk)
    {
        Display->KeyDown(mod);
        Display->Type(vk, {});
        Display->KeyUp(mod);
        Pump();
    }
};

TEST_F(SkinnedMemo, BarRangeFollowsRowsPageAndTheFirstVisibleRow)
{
    TQvMemo& m = *NewMemo();
    TQvScrollBar& bar = *m.VScrollBar();
    bar.SetAutoHide(true);
    m.UpdateScrollBars(true);
    EXPECT_EQ(bar.Max(), 0);
    EXPECT_EQ(bar.PageSize(), 1);
    EXPECT_FALSE(bar.Enabled()) << "an empty memo disables its bar";
    EXPECT_FALSE(bar.Visible());

    // The number of rows that fit is measured rather than written down, since it depends on the
    // font; the expectations below are built from it.
    const int v = m.VisibleLineCount();
    ASSERT_GT(v, 2);
    m.SetText(LinesText(v + 5));
    EXPECT_TRUE(bar.Visible()) << "shown once the text has more rows than fit";
    EXPECT_EQ(bar.Max(), v + 5);
    // The page is one more than the rows that fit, because the range counts rows from 1 while the
    // position starts at 0. With v = 8 the text has 13 rows, Max is 13, the page 9 and the last
    // position 13 - 9 + 1 = 5, which shows rows 5 to 12.
    EXPECT_EQ(bar.PageSize(), v + 1);
    EXPECT_EQ(bar.Position(), 0);
    // Nine tenths of the page in whole numbers, at least 1: a page of 9 gives 81 / 10 = 8.
    EXPECT_EQ(bar.LargeChange(), std::max((v + 1) * 9 / 10, 1));
    // the last position shows the last row at the bottom
    bar.SetPosition(bar.Max());
    // A position beyond the end is pulled back to Max - PageSize + 1, which is 5 whatever v is.
    EXPECT_EQ(bar.Position(), 5);
    // scrolling from the bar moves the rows
    bar.SetPosition(0);
    // Goes through the bar's scroll path, as a user's action would, and must move the memo's rows
    // as well as the bar's position.
    bar.DoScroll(smAdd, true, 2, scLineDown);
    EXPECT_EQ(m.TopRow(), 2);
    EXPECT_EQ(m.Perform(win::EM_GETFIRSTVISIBLELINE), 2);

    // the text fits again but the view is scrolled: one row back per update
    m.SetText(LinesText(v));
    // The v rows fit exactly, yet the view is pushed two rows down. Each update takes back one
    // row, 2 to 1 to 0, and the bar is expected to be hidden after one more update that starts
    // with the view at the top.
    m.SetTopRow(2);
    m.UpdateScrollBars(true);
    EXPECT_EQ(m.TopRow(), 1);
    m.UpdateScrollBars(true);
    EXPECT_EQ(m.TopRow(), 0);
    m.UpdateScrollBars(true);
    EXPECT_FALSE(bar.Visible());
}

TEST_F(SkinnedMemo, OneWheelNotchScrollsThreeRowsWhateverTheDelta)
{
    TQvMemo& m = *NewMemo();
    m.SetText(LinesText(60));
    // One notch, two notches and a quarter of a notch: the size of the delta is ignored and its
    // sign gives the direction.
    for (int delta : {-win::WHEEL_DELTA, -2 * win::WHEEL_DELTA, -30}) {
        m.SetTopRow(0);
        // Puts view and bar back to the top together, so each delta is measured from row 0.
        m.UpdateScrollBars(true);
        EXPECT_TRUE(m.DoMouseWheel({}, delta, win::POINT{}));
        EXPECT_EQ(m.TopRow(), 3) << delta;
    }
    // The loop leaves the view at row 3, so one notch up ends at 0. Ctrl does not change the
    // scrolling.
    EXPECT_TRUE(m.DoMouseWheel({vcl::ssCtrl}, win::WHEEL_DELTA, win::POINT{}));
    EXPECT_EQ(m.TopRow(), 0);
}

TEST_F(SkinnedMemo, KeysAntiCopyAndNumbersOnly)
{
    TQvMemo& m = *NewMemo();
    m.SetFocus();
    win::SetClipboardText(u"pasted");
    // In a rich edit these chords set the paragraph alignment; here they must leave no character
    // in the text.
    Chord(win::VK_CONTROL, 'E');
    Chord(win::VK_CONTROL, 'L');
    Chord(win::VK_CONTROL, 'R');
    EXPECT_EQ(m.Text(), u"");
    // AntiCopy covers the Ctrl+V key chord; Shift+Insert and a WM_PASTE message still get through.
    // The caret stands after the first paste, so the second is appended.
    m.SetAntiCopy(true);
    Chord(win::VK_CONTROL, 'V');
    EXPECT_EQ(m.Text(), u"") << "Ctrl+V is swallowed with AntiCopy";
    Chord(win::VK_SHIFT, win::VK_INSERT);
    EXPECT_EQ(m.Text(), u"pasted") << "Shift+Insert still pastes";
    m.Perform(win::WM_PASTE);
    EXPECT_EQ(m.Text(), u"pastedpasted");
    m.SetAntiCopy(false);
    m.SetText(u"");
    Chord(win::VK_CONTROL, 'V');
    EXPECT_EQ(m.Text(), u"pasted");

    // a lone carriage return put in becomes a line break
    m.SetText(u"ab");
    m.SetSelStart(1);
    // With nothing selected, replacing the selection is an insertion at the caret, between a and
    // b.
    m.Perform(win::EM_REPLACESEL, 0, win::LPARAM(u"\r"));
    EXPECT_EQ(m.Text(), u"a\r\nb");

    m.SetText(u"");
    m.SetNumbersOnly(true);
    // VK_PACKET carries a character without a physical key, so the filter has to judge the
    // character and not the key code.
    for (const char16_t* s : {u"1", u"x", u"2", u" "}) Type(win::VK_PACKET, s);
    EXPECT_EQ(m.Text(), u"12") << "only digits and '-' pass";
    // 1-2 consists of permitted characters, so a filter on single characters cannot catch it; each
    // line is also checked as a whole. The bad line is emptied but not removed, which keeps the
    // line count at 3.
    m.SetText(u"12\r\n1-2\r\n-7");
    EXPECT_EQ(m.Text(), u"12\r\n\r\n-7") << "a line that is no integer is emptied at the change";
}

TEST_F(SkinnedMemo, HiddenCaretCountsLogicalLinesAndDragSelectsNothing)
{
    TQvMemo& m = *NewMemo(21, 21, 120, 139);
    m.SetWordWrap(true);
    m.SetText(u"a long line that wraps over several rows of this narrow memo, many many words");
    const int rows = int(m.Perform(win::EM_GETLINECOUNT));
    // Makes sure the sentence really wraps at this width; otherwise rows and logical lines would
    // be equal and the count below would prove nothing.
    ASSERT_GT(rows, 1);
    m.SetHideCaret(true);
    // Twelve short lines and one wrapping line are 13 logical lines but more than 13 rows, so a
    // bar that counted rows would give a larger Max.
    m.SetText(LinesText(12) + u"\r\n" + u"a long line that wraps over several rows of this narrow memo, many many words");
    m.UpdateScrollBars(true);
    EXPECT_EQ(m.VScrollBar()->Max(), 13) << "logical lines";
    m.SetFocus();
    m.SetSelStart(0);
    // A drag across several rows with the button held would normally select text. With the caret
    // hidden the selection stays empty and the pointer is an arrow.
    Press(m, 5, 5);
    Move(m, 80, 60, true);
    Release(m, 80, 60);
    EXPECT_EQ(m.SelLength(), 0);
    EXPECT_EQ(m.Cursor(), vcl::crArrow);
}

TEST_F(SkinnedMemo, BarsAndBackgroundArePlacedAroundTheMemo)
{
    TQvMemo& m = *NewMemo(40, 50, 200, 100);
    // Four different offsets, so that a mixed-up side shows in the results. The background grows
    // by them: left 40 - 2 = 38, top 50 - 3 = 47, width 2 + 200 + 4 = 206, height 3 + 100 + 5 =
    // 108.
    m.BackgroundBorderOff()->SetLeft(2);
    m.BackgroundBorderOff()->SetTop(3);
    m.BackgroundBorderOff()->SetRight(4);
    m.BackgroundBorderOff()->SetBottom(5);
    m.SetText(LinesText(40));
    TQvScrollBar& v = *m.VScrollBar();
    TQvScrollBar& h = *m.HScrollBar();
    ASSERT_TRUE(v.Visible());
    // The bar starts at the memo's own right edge, 40 + 200, without the right offset, while its
    // top and height do include the offsets.
    EXPECT_EQ(v.Left(), 240);
    EXPECT_EQ(v.Top(), 47);
    EXPECT_EQ(v.Width(), 17);
    EXPECT_EQ(v.Height(), 3 + 100 + 5);
    EXPECT_EQ(m.BackgroundControl()->BoundsRect(), (RECT{38, 47, 38 + 206, 47 + 108}));
    EXPECT_FALSE(h.Visible()) << "nothing wider than the memo";
    EXPECT_EQ(v.Parent(), Form()) << "siblings, not children";
    // a long line brings the horizontal bar below the memo
    m.SetText(rtl::String(200, u'w'));
    EXPECT_TRUE(h.Visible());
    EXPECT_EQ(h.Top(), 150);
    EXPECT_EQ(h.Left(), 38);
}

TEST_F(SkinnedMemo, AddShortensWithEllipsesAndLoadingIsPlainText)
{
    TQvMemo& m = *NewMemo(21, 21, 150, 139);
    const rtl::String shortLine = u"short";
    // Add returns the text it really put in, so the caller can see whether it was shortened.
    EXPECT_EQ(m.Add(shortLine, false), shortLine);
    const rtl::String longLine = u"a line far too wide for this memo to show in one piece";
    const rtl::String cut = m.Add(longLine, false);
    EXPECT_LT(cut.size(), longLine.size());
    EXPECT_EQ(cut.substr(cut.size() - 3), u"...");
    const rtl::String path = u"/home/user/documents/projects/feedback/attachments/screenshot.png";
    // With true the text is shortened as a path: the ellipsis replaces a part before the file
    // name, whose 14 characters stay at the end.
    const rtl::String cutPath = m.Add(path, true);
    EXPECT_NE(cutPath.find(u"..."), rtl::String::npos);
    EXPECT_EQ(cutPath.substr(cutPath.size() - 14), u"screenshot.png") << "the path keeps its file name";
    EXPECT_EQ(m.Lines()->Count(), 3);

    rtl::TStringList list;
    // Rich text source must appear literally, braces and control words included, instead of being
    // interpreted.
    list.Add(u"{\\rtf1\\ansi {\\b bold}}");
    list.Add(u"second");
    m.LoadFromStrings(&list);
    EXPECT_EQ(m.Text(), u"{\\rtf1\\ansi {\\b bold}}\r\nsecond");
    // A null list leaves the memo as it was, so the two lines loaded before are still there.
    m.LoadFromStrings(nullptr);
    EXPECT_EQ(m.Lines()->Count(), 2);
}

TEST_F(SkinnedMemo, DescriptionMemoLooksWithItsBarOnOverflow)
{
    auto* frame = new vcl::TPanel(Form());
    frame->SetParent(Form());
    frame->SetBounds(13, 13, 340, 170);
    frame->SetColor(vcl::TColor(0xE0E0E0));
    TQvMemo& m = *NewMemo(21, 21, 300, 139);
    m.SetColor(vcl::clWhite);
    m.SetWordWrap(true);
    m.VScrollBar()->SetAutoHide(true);
    m.SetText(u"The description of a problem, long enough to wrap over the rows of the memo. " + LinesText(14, u"row "));
    const win::PixelImage img = Shot("memo_overflow.png");
    TQvScrollBar& bar = *m.VScrollBar();
    ASSERT_TRUE(bar.Visible());
    const RECT thumb = bar.Bar->PartRect(spTrack);
    // The mask drops the top byte, leaving the colour alone to compare. The point is near the
    // middle of the bar's width and two pixels inside the thumb.
    const uint32_t thumbPx = img.At(bar.Left() + 8, bar.Top() + thumb.top + 2) & 0xFFFFFF;
    EXPECT_NE(thumbPx, 0xF0F0F0u) << "the thumb is drawn";
    EXPECT_FALSE(m.HScrollBar()->Visible()) << "wrapped rows are never wider than the memo";
    EXPECT_EQ(img.At(m.Left() + 290, m.Top() + 130) & 0xFFFFFF, 0xFFFFFFu) << "the memo's colour";
}

} // namespace

namespace {

TEST_F(SkinnedMemo, ACommitLandsWholeInTheMemoAndImeDisableTakesTheServerAway)
{
    const rtl::String commit = rtl::String(u"中文输入法提交的三十个汉字在这里一次全部到达编辑框和备注框不") + u"\U0001F600";
    TQvMemo& m = *NewMemo();
    m.SetFocus();
    m.SetText(u"x");
    m.SetSelStart(1);
    // The commit is 32 UTF-16 units, the last two being the emoji's surrogate pair. It arrives as
    // one change, so a single Undo takes it all back and leaves x.
    win::InputComposition(commit);
    Pump();
    EXPECT_EQ(m.Text(), u"x" + commit);
    m.Undo();
    EXPECT_EQ(m.Text(), u"x");
    m.SetImeDisable(true);
    EXPECT_EQ(win::ImmGetContext(m.Handle()), nullptr);
    m.SetImeDisable(false);
    EXPECT_NE(win::ImmGetContext(m.Handle()), nullptr);
}

} // namespace

namespace {

TEST_F(SkinnedMemo, PlainTextPasteInsertsTextAndLeavesTheUsersClipboardAlone)
{
    TQvMemo& m = *NewMemo();
    m.SetPlainText(true);
    m.SetFocus();
    const win::UINT rtf = win::RegisterClipboardFormatW(u"Rich Text Format");
    const std::string rtfText = "{\\rtf1\\ansi {\\b pasted}}";
    win::SetClipboardText(u"pasted");
    win::SetClipboardBytes(rtf, std::vector<uint8_t>(rtfText.begin(), rtfText.end()));
    Chord(win::VK_CONTROL, 'V');
    EXPECT_EQ(m.Text(), u"pasted");
    std::vector<uint8_t> still;
    // Taking plain text must not be done by rewriting the clipboard: the rich bytes are read back
    // after the paste and compared one for one.
    ASSERT_TRUE(win::GetClipboardBytes(rtf, still)) << "the rich content stays for other programs";
    EXPECT_EQ(std::string(still.begin(), still.end()), rtfText);
}

TEST_F(SkinnedMemo, TransparentMemoThatLosesLinesRedrawsWhatIsBehindIt)
{
    TQvMemo& m = *NewMemo();
    m.SetTransparent(true);
    m.SetText(LinesText(5));
    Pump();
    m.SetFocus();
    m.SelectAll();
    // Pending paints are worked off before the counter is attached, so that it counts what the
    // deletion causes.
    Pump();
    int formPaints = 0;
    Form()->OnPaint = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++formPaints; });
    // The message is handled inside this call and no Pump follows, so a paint counted below was
    // done during the deletion and not later from the queue.
    m.Perform(win::WM_KEYDOWN, win::VK_DELETE, 0); // the rows go
    // the parent is redrawn at once, so no old row stays visible behind the memo
    EXPECT_GE(formPaints, 1);
    win::RECT r{};
    // No area of the form is left waiting to be painted, so the redraw was completed and not just
    // requested.
    EXPECT_FALSE(win::GetUpdateRect(Form()->Handle(), &r, win::FALSE));
    m.SetTransparent(false);
    m.SetText(LinesText(5));
    m.SelectAll();
    Pump();
    formPaints = 0;
    m.Perform(win::WM_KEYDOWN, win::VK_DELETE, 0);
    EXPECT_EQ(formPaints, 0) << "an opaque memo covers what is behind it";
    EXPECT_EQ(m.Lines()->Count(), 0);
}

} // namespace

namespace {

TEST_F(SkinnedMemo, WithScrollRecordsTheBarsCopyTheWindowsOwn)
{
    TQvMemo& m = *NewMemo();
    m.SetScrollBars(vcl::ssVertical);
    m.SetText(LinesText(40));
    TQvScrollBar& bar = *m.VScrollBar();
    const int v = m.VisibleRows();
    // Here the range is the index of the last row, 40 - 1, and the page is v without the extra
    // one. The last position comes out the same as for a memo without its own bars: 39 - v + 1 =
    // 40 - v.
    EXPECT_EQ(bar.Max(), 39);
    EXPECT_EQ(bar.PageSize(), v);
    EXPECT_TRUE(bar.Visible());
    bar.SetPosition(10);
    bar.DoScroll(smAdd, true, 2, scLineDown);
    EXPECT_EQ(m.TopRow(), 12);
    // Scrolls the window itself, not the skinned bar. One page up from row 12 is v rows, and the
    // bar must take over the new position.
    m.Perform(win::EM_SCROLL, win::SB_PAGEUP);
    EXPECT_EQ(bar.Position(), 12 - v) << "the bar follows the window's record";
}

} // namespace

namespace {

// With the window's own bars the own skinned bars lie over their strips inside BorderWidth, the
// text keeps clear of them, clicks there reach the bars, and a bar the window lacks stays off.
TEST_F(SkinnedMemo, OverTheWindowsOwnBarsTheSkinnedBarsLieInTheirStrips)
{
    struct Case {
        vcl::TScrollStyle bars;
        int border;
    };
    const Case cases[] = {{vcl::ssVertical, 0}, {vcl::ssHorizontal, 0}, {vcl::ssBoth, 3}};
    for (const Case& c : cases) {
        TQvMemo& m = *NewMemo(40, 50, 200, 100);
        m.SetColor(vcl::clWhite);
        m.SetBorderWidth(c.border);
        m.SetScrollBars(c.bars);
        // Forty rows and one very long line overflow in both directions, so a bar that stays away
        // does so because of the style, not for lack of text.
        m.SetText(LinesText(40) + u"\r\n" + rtl::String(120, u'w'));
        const bool vert = c.bars != vcl::ssHorizontal, horz = c.bars != vcl::ssVertical;
        // Thickness of each strip, 0 where the window has no such bar; each bar is shortened by
        // the other's strip so that they do not overlap.
        const int vw = vert ? 17 : 0, hh = horz ? 17 : 0, bw = c.border;
        TQvScrollBar& v = *m.VScrollBar();
        TQvScrollBar& h = *m.HScrollBar();
        EXPECT_FALSE(v.AutoSize());
        EXPECT_TRUE(v.AutoHide()) << "HideScrollBars";
        const RECT tr = m.TextRect();
        EXPECT_LE(tr.right, 200 - bw - vw) << int(c.bars);
        EXPECT_LE(tr.bottom, 100 - bw - hh) << int(c.bars);
        EXPECT_EQ(v.Visible(), vert) << int(c.bars);
        EXPECT_EQ(h.Visible(), horz) << int(c.bars);
        EXPECT_EQ(v.Enabled(), vert) << "no own vertical bar: disabled";
        const win::PixelImage img = Shot("memo_native_bars.png");
        if (vert) {
            // With both bars and border 3 this is left 220, top 53, right 237, bottom 130, and the
            // horizontal bar runs from 43 to 220 across and 130 to 147 down.
            EXPECT_EQ(v.BoundsRect(), (RECT{240 - vw - bw, 50 + bw, 240 - bw, 150 - hh - bw})) << int(c.bars);
            EXPECT_EQ(v.Max(), m.RowCount() - 1) << "the window's record";
            EXPECT_EQ(v.PageSize(), m.VisibleRows());
            const POINT mid{v.Left() + 8, v.Top() + v.Height() / 2};
            // The bar's bounds are relative to the form, while the hit test wants screen
            // coordinates. The bar must be the topmost window there to receive the clicks.
            EXPECT_EQ(win::WindowFromPoint(Form()->ClientToScreen(mid)), v.Handle()) << "the bar lies over the memo";
            const RECT thumb = v.Bar->PartRect(spTrack);
            EXPECT_NE(img.At(v.Left() + 8, v.Top() + thumb.top + 3) & 0xFFFFFF, 0xFFFFFFu) << "the thumb shows";
        }
        if (horz) {
            EXPECT_EQ(h.BoundsRect(), (RECT{40 + bw, 150 - hh - bw, 240 - vw - bw, 150 - bw})) << int(c.bars);
            EXPECT_GT(h.Max(), h.PageSize());
        }
        if (vert && horz) // the corner between the bars keeps the memo's colour
            EXPECT_EQ(img.At(240 - bw - 8, 150 - bw - 8) & 0xFFFFFF, 0xFFFFFFu);
        // the bars follow the memo and, with nothing to scroll, hide
        m.SetBounds(30, 40, 220, 110);
        // The new right edge is 30 + 220 = 250 and the new bottom 40 + 110 = 150; the bars must
        // follow without an explicit update.
        if (vert) EXPECT_EQ(v.BoundsRect().right, 250 - bw);
        if (horz) EXPECT_EQ(h.BoundsRect().bottom, 150 - bw);
        m.SetText(u"short");
        EXPECT_FALSE(v.Visible());
        EXPECT_FALSE(h.Visible());
        // The next case places its memo at the same spot, so this one is removed first and cannot
        // lie under the next screenshot or hit test.
        delete &m;
    }
}

} // namespace
