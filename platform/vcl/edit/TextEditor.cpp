// The editing model: text, caret, selection, one step of undo, limits, masking and row layout.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/edit/Edit.h"

#include <algorithm>

namespace vcl {

namespace {
// Holds the text as UTF-16 with caret and anchor as indices into it, and keeps the rows it is laid
// out in. Typing, pasting and deleting all come down to ReplaceSelection, which fits the new text,
// applies the length limit, records the undo step and calls replaceText. That one changes the text
// and, once Layout has run, wraps again just the paragraphs touched. The row methods read m_rows,
// so Layout has to come first, and again after SetCharCase, which marks the rows stale. Methods
// that move the caret by position forget m_wantedX, the column MoveRows keeps.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Units from 128 up count as word characters, surrogate halves among them, so word moves do not
// stop inside a pair. The bound also keeps ispunct within the values it is defined for.
// Punctuation separates words, '_' included.
bool IsWordChar(char16_t c) { return !(c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || (c < 128 && std::ispunct(int(c)))); }

// Any line break (CR LF, CR, LF) as "\n".
String NormalizeBreaks(const String& s)
{
    String out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r') {
            out.push_back(u'\n');
            if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}
} // namespace

// Neither the length limit nor the read-only state applies here; both bind only ReplaceSelection
// and the edits built on it.
void TTextEditor::SetText(const String& text)
{
    m_text = fit(text);
    ++m_version;
    m_caret = m_anchor = Length();
    // The recorded step holds positions in the old text and would cut the new one at the wrong
    // place.
    m_hasUndo = false;
    m_wantedX = -1;
    if (m_layoutValid) wrapAll();
}

// Text as it may enter the editor: line breaks unified (a single line keeps only its first
// line, as the platform's edit does with pasted text), the character case applied.
String TTextEditor::fit(const String& text) const
{
    // Breaks are unified first, so that the search below for the end of a single line also finds a
    // lone CR.
    String t = NormalizeBreaks(text);
    if (!m_multiLine) {
        const size_t nl = t.find(u'\n');
        if (nl != String::npos) t.resize(nl);
    }
    // Half a surrogate pair is no character: it becomes U+FFFD, so that no later insertion can
    // join two halves around the caret.
    for (size_t i = 0; i < t.size(); ++i) {
        // A whole pair is stepped over in one go: D83D DE00 D83D keeps its first two units, and
        // only the last becomes U+FFFD.
        if (IsHighSurrogate(t[i]) && i + 1 < t.size() && IsLowSurrogate(t[i + 1])) ++i;
        else if (IsHighSurrogate(t[i]) || IsLowSurrogate(t[i])) t[i] = u'\xFFFD';
    }
    if (m_charCase == ecUpperCase) t = rtl::AnsiUpperCase(t);
    else if (m_charCase == ecLowerCase) t = rtl::AnsiLowerCase(t);
    return t;
}

void TTextEditor::SetCharCase(TEditCharCase v)
{
    m_charCase = v;
    // Going back to ecNormal leaves the text as it is; the earlier letter case is not kept
    // anywhere.
    if (v != ecNormal) {
        const int c = m_caret, a = m_anchor;
        m_text = fit(m_text);
        ++m_version;
        // The converted text could be shorter, so both positions are held within it.
        m_caret = std::min(c, Length());
        m_anchor = std::min(a, Length());
        // Unlike SetText, nothing is wrapped here: the rows are stale until the next Layout, which
        // can no longer return early.
        m_layoutValid = false;
    }
}

// Steps back to the start of a pair: with its halves at 3 and 4, position 4 becomes 3. Positions
// outside the text are clamped first, which also keeps the two reads in range.
int TTextEditor::Boundary(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    if (pos > 0 && pos < Length() && IsLowSurrogate(m_text[size_t(pos)]) && IsHighSurrogate(m_text[size_t(pos - 1)])) --pos;
    return pos;
}

void TTextEditor::SetSelection(int start, int length)
{
    start = Boundary(start);
    // The length is cut to what is left before it is added, so a huge value cannot overflow: in a
    // text of 10, start 8 and length 100 end at 10.
    const int end = Boundary(start + std::clamp(length, 0, Length() - start));
    m_anchor = start;
    m_caret = end;
    m_wantedX = -1;
}

void TTextEditor::SetCaret(int pos, bool extend)
{
    m_caret = Boundary(pos);
    if (!extend) m_anchor = m_caret;
    m_wantedX = -1;
}

// False means nothing happened: text, caret and undo step are as before. True means the
// replacement was made, even if the new text equals the old.
bool TTextEditor::ReplaceSelection(const String& text)
{
    if (m_readOnly) return false;
    String add = fit(text);
    const int start = SelStart(), len = SelLength();
    if (m_maxLength > 0) {
        // The selected units are about to go, so they count as free: limit 10, length 9 and 3
        // selected leave room for 4. The room is negative when the limit was set below the present
        // length; the selection is then still removed.
        const int room = m_maxLength - (Length() - len);
        if (room <= 0) add.clear();
        else if (int(add.size()) > room) {
            add.resize(size_t(room));
            // Never keep half of a surrogate pair.
            if (!add.empty() && IsHighSurrogate(add.back())) add.pop_back();
        }
    }
    // Leaving before the undo fields are written keeps the previous step usable.
    if (add.empty() && len == 0) return false;
    m_undoStart = start;
    // Has to be read before replaceText, while the removed units are still in the text.
    m_undoRemoved = m_text.substr(size_t(start), size_t(len));
    m_undoInserted = int(add.size());
    m_undoCaret = m_caret;
    m_undoAnchor = m_anchor;
    m_hasUndo = true;
    replaceText(start, len, add);
    m_caret = m_anchor = start + int(add.size());
    m_modified = true;
    m_wantedX = -1;
    return true;
}

bool TTextEditor::InsertChar(char16_t c)
{
    if (c == u'\r') c = u'\n';
    // Refused here because fit would cut the break down to an empty string, and ReplaceSelection
    // would then delete the selection.
    if (c == u'\n' && !m_multiLine) return false;
    // One unit at a time: a lone surrogate half turns into U+FFFD in fit, so characters beyond
    // U+FFFF have to arrive as a pair through ReplaceSelection.
    return ReplaceSelection(String(1, c));
}

bool TTextEditor::DeleteBack()
{
    if (m_readOnly) return false;
    const int caret = m_caret, anchor = m_anchor;
    if (SelLength() == 0) {
        if (m_caret == 0) return false;
        // With nothing selected, the character before the caret is selected, a surrogate pair as a
        // whole, and then deleted like any selection.
        m_anchor = PrevChar(m_caret);
    }
    return replaceKeepingUndo(caret, anchor);
}

bool TTextEditor::DeleteForward()
{
    if (m_readOnly) return false;
    const int caret = m_caret, anchor = m_anchor;
    if (SelLength() == 0) {
        if (m_caret >= Length()) return false;
        // The anchor stays at the caret while the caret moves past the next character, giving
        // ReplaceSelection a range to remove.
        m_anchor = m_caret;
        m_caret = NextChar(m_caret);
    }
    return replaceKeepingUndo(caret, anchor);
}

bool TTextEditor::DeleteWordBack()
{
    if (m_readOnly) return false;
    const int caret = m_caret, anchor = m_anchor;
    // At the start of the text PrevWord gives 0, the selection stays empty and ReplaceSelection
    // refuses, so no test for it is needed here.
    if (SelLength() == 0) m_anchor = PrevWord(m_caret);
    return replaceKeepingUndo(caret, anchor);
}

// Deletes the selection made for a delete key; undo gives back the caret the user had.
bool TTextEditor::replaceKeepingUndo(int caret, int anchor)
{
    if (!ReplaceSelection(String())) {
        m_caret = caret;
        m_anchor = anchor;
        return false;
    }
    // ReplaceSelection recorded the widened selection. After a backspace at 5 that is 4 to 5, and
    // undo would show the character selected; with the caller's values it puts a plain caret at 5.
    m_undoCaret = caret;
    m_undoAnchor = anchor;
    return true;
}

bool TTextEditor::Undo()
{
    if (!m_hasUndo || m_readOnly) return false;
    // The undo swaps: undoing twice redoes, as the platform's edit does.
    const String inserted = m_text.substr(size_t(m_undoStart), size_t(m_undoInserted));
    // The record is turned round as it is used. After X is typed at 1 it holds one unit inserted
    // and nothing removed; undo takes X out and leaves none inserted and X removed, so the next
    // call puts X back. replaceText is called directly, past the limit and fit.
    replaceText(m_undoStart, m_undoInserted, m_undoRemoved);
    m_undoInserted = int(m_undoRemoved.size());
    m_undoRemoved = inserted;
    std::swap(m_caret, m_undoCaret);
    std::swap(m_anchor, m_undoAnchor);
    m_caret = std::clamp(m_caret, 0, Length());
    m_anchor = std::clamp(m_anchor, 0, Length());
    m_modified = true;
    m_wantedX = -1;
    return true;
}

String TTextEditor::DisplayText() const
{
    if (m_passwordChar == 0) return m_text;
    // One mask for each UTF-16 unit, so an index into the shown text is the same index into the
    // real one; a surrogate pair shows as two.
    return String(m_text.size(), m_passwordChar);
}

String TTextEditor::DisplayRange(int start, int end) const
{
    start = std::clamp(start, 0, Length());
    // The end is never below the start, so a reversed range gives an empty string rather than a
    // negative length.
    end = std::clamp(end, start, Length());
    if (m_passwordChar != 0) return String(size_t(end - start), m_passwordChar);
    return m_text.substr(size_t(start), size_t(end - start));
}

int TTextEditor::PrevChar(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    if (pos == 0) return 0;
    --pos;
    // The step back landed on the second half, so it goes on to the first: with a pair at 3 and 4,
    // position 5 leads to 3.
    if (pos > 0 && IsLowSurrogate(m_text[size_t(pos)]) && IsHighSurrogate(m_text[size_t(pos - 1)])) --pos;
    return pos;
}

int TTextEditor::NextChar(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    if (pos == Length()) return pos;
    ++pos;
    // Mirrors PrevChar: from 3, the first half of a pair at 3 and 4, the result is 5.
    if (pos < Length() && IsLowSurrogate(m_text[size_t(pos)]) && IsHighSurrogate(m_text[size_t(pos - 1)])) ++pos;
    return pos;
}

int TTextEditor::WordStart(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    while (pos > 0 && IsWordChar(m_text[size_t(pos - 1)])) --pos;
    return pos;
}

int TTextEditor::WordEnd(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    while (pos < Length() && IsWordChar(m_text[size_t(pos)])) ++pos;
    return pos;
}

// Separators to the left are skipped before the word itself, so from a word's start it reaches the
// word before. In "foo bar  " position 9 gives 4, and 4 gives 0.
int TTextEditor::PrevWord(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    while (pos > 0 && !IsWordChar(m_text[size_t(pos - 1)])) --pos;
    return WordStart(pos);
}

// Goes to the start of the following word: in "foo, bar" position 0 passes the word to 3, then the
// comma and blank to 5. Line breaks are separators too, so it crosses lines.
int TTextEditor::NextWord(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    pos = WordEnd(pos);
    while (pos < Length() && !IsWordChar(m_text[size_t(pos)])) ++pos;
    return pos;
}

// [SECTION] layout -------------------------------------------------------------------------------------
void TTextEditor::Layout(int width, bool wordWrap, const Measure& measure, const Shaper& shaper)
{
    // Compared before the fields are overwritten. Just width and wrapping count: a new measure or
    // shaper is stored, but does not wrap valid rows again by itself.
    const bool same = m_layoutValid && width == m_layoutWidth && wordWrap == m_layoutWrap;
    m_measure = measure;
    m_shaper = shaper;
    m_layoutWidth = width;
    m_layoutWrap = wordWrap;
    if (same) return;
    m_layoutValid = true;
    wrapAll();
}

void TTextEditor::wrapAll()
{
    m_rows.clear();
    wrapParagraphs(0, Length(), m_rows);
    if (m_rows.empty()) m_rows.push_back(Row{});
}

int TTextEditor::WidestRow() const
{
    int w = 0;
    for (const Row& r : m_rows) w = std::max(w, r.Width);
    return w;
}

void TTextEditor::replaceText(int start, int length, const String& text)
{
    m_text.replace(size_t(start), size_t(length), text);
    ++m_version;
    // Without valid rows there is nothing to patch; the next Layout wraps the whole text.
    if (!m_layoutValid) return;
    // The paragraphs the change touched, in the new text.
    int from = start;
    while (from > 0 && m_text[size_t(from - 1)] != u'\n') --from;
    int to = start + int(text.size());
    while (to < Length() && m_text[size_t(to)] != u'\n') ++to;
    // In "ab", "cd", "ef" on three lines, replacing "cd" (3 to 5) by "c", break, "xy" gives from
    // 3, to 7, delta 2 and oldTo 5. The row at 3 is replaced by rows 3 to 4 and 5 to 7, and the
    // last row moves from 6 to 8.
    const int delta = int(text.size()) - length;
    const int oldTo = to - delta;
    // Their rows: from the first row starting at `from` to the last starting at or before oldTo.
    auto byStart = [](const Row& r, int v) { return r.Start < v; };
    // Both searches need the rows sorted by Start. The text before the change is untouched, so
    // `from` began a paragraph, and therefore a row, in the old layout too.
    const auto first = std::lower_bound(m_rows.begin(), m_rows.end(), from, byStart);
    const auto last = std::upper_bound(m_rows.begin(), m_rows.end(), oldTo, [](int v, const Row& r) { return v < r.Start; });
    std::vector<Row> fresh;
    wrapParagraphs(from, to, fresh);
    // Rows after the change keep their widths and only move. This must come before the erase,
    // which invalidates `last`.
    for (auto it = last; it != m_rows.end(); ++it) {
        it->Start += delta;
        it->End += delta;
    }
    const auto at = m_rows.erase(first, last);
    m_rows.insert(at, fresh.begin(), fresh.end());
    if (m_rows.empty()) m_rows.push_back(Row{});
}

void TTextEditor::wrapParagraphs(int from, int to, std::vector<Row>& out)
{
    int start = from;
    for (;;) {
        int end = start;
        while (end < to && m_text[size_t(end)] != u'\n') ++end;
        wrapParagraph(start, end, out);
        // Tested after the row is written, so an empty range still gives one row and a text ending
        // in a break gets an empty last row: "a" and a break make rows 0 to 1 and 2 to 2. The
        // break itself belongs to no row.
        if (end >= to) break;
        start = end + 1;
    }
}

void TTextEditor::wrapParagraph(int from, int to, std::vector<Row>& out)
{
    const int n = to - from;
    if (n == 0) {
        out.push_back(Row{from, from, 0});
        return;
    }
    // Shaped once: ends[i] is the width of the paragraph's first i + 1 units.
    const String shown = DisplayRange(from, to);
    m_ends.assign(size_t(n), 0);
    m_shapedChars += uint64_t(n);
    if (m_shaper) {
        m_shaper(shown.data(), n, m_ends);
    } else {
        int x = 0;
        for (int i = 0; i < n;) {
            const int next = std::min(NextChar(from + i) - from, n);
            // Without a shaper each character is measured alone and the widths are added up. Both
            // halves of a pair get the same end, the x after the whole pair.
            x += m_measure ? m_measure(shown.substr(size_t(i), size_t(next - i))) : 0;
            for (int k = i; k < next; ++k) m_ends[size_t(k)] = x;
            i = next;
        }
    }
    // The width of a piece is the difference of two running totals, so nothing is measured again:
    // at 7 pixels a unit, units 2 to 5 take 35 - 14 = 21.
    auto widthOf = [&](int a, int b) { return b <= a ? 0 : m_ends[size_t(b - 1)] - (a > 0 ? m_ends[size_t(a - 1)] : 0); };
    if (!m_layoutWrap || m_layoutWidth <= 0 || !m_multiLine) {
        out.push_back(Row{from, to, widthOf(0, n)});
        return;
    }
    // The longest piece that fits, broken after the last blank when there is one; every unit is
    // looked at once for its row and once more at most when the row breaks before it.
    int start = 0, lastBreak = -1;
    for (int i = 0; i < n;) {
        const int next = std::min(NextChar(from + i) - from, n); // never inside a surrogate pair
        // At 7 pixels a unit and a width of 35, "ab cd ef" overflows at the second blank and
        // breaks after the first, giving rows 0 to 3 and 3 to 8. The test i > start puts at least
        // one character in each row; without it, one wider than the row would add empty rows
        // forever.
        if (widthOf(start, next) > m_layoutWidth && i > start) {
            const int end = lastBreak > start ? lastBreak : i;
            out.push_back(Row{from + start, from + end, widthOf(start, end)});
            start = end;
            lastBreak = -1;
            // Goes back to the new row's start, since the units after the break have to be
            // measured from there.
            i = end;
            continue;
        }
        if (shown[size_t(i)] == u' ' || shown[size_t(i)] == u'\t') lastBreak = next;
        i = next;
    }
    out.push_back(Row{from + start, from + n, widthOf(start, n)});
}

int TTextEditor::RowOf(int pos) const
{
    // The last row starting at or before pos: a position at a wrap point belongs to the next
    // row, one at a line break to the row it ends.
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), pos, [](int v, const Row& r) { return v < r.Start; });
    // With wrapped rows 0 to 3 and 3 to 8, position 3 gives row 1; with a break at 2 and rows 0 to
    // 2 and 3 to 5, position 2 gives row 0. Positions past the end give the last row.
    return it == m_rows.begin() ? 0 : int(it - m_rows.begin()) - 1;
}

int TTextEditor::RowOffset(int row) const
{
    if (m_alignment == taLeftJustify || row < 0 || row >= int(m_rows.size())) return 0;
    // A row wider than the area gets no room instead of a negative one, so it starts at the left
    // edge in each alignment.
    const int room = std::max(0, m_alignWidth - m_rows[size_t(row)].Width);
    return m_alignment == taRightJustify ? room : room / 2;
}

int TTextEditor::XOf(int pos, const Measure& measure) const
{
    const int row = RowOf(pos);
    const Row& r = m_rows[size_t(row)];
    // Measures the shown text from the row's start, so masked text is placed by its masks. The x
    // includes the alignment offset but no scrolling, which PosToPoint takes off.
    return RowOffset(row) + measure(DisplayRange(r.Start, std::max(r.Start, pos)));
}

int TTextEditor::PosAt(int row, int x, const Measure& measure) const
{
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    const Row& r = m_rows[size_t(row)];
    const String shown = DisplayRange(r.Start, r.End);
    // Takes off what XOf adds, so that x counts from the row's first character.
    x -= RowOffset(row);
    // A shaped row is measured once; otherwise each prefix is.
    std::vector<int> ends;
    if (m_shaper && !shown.empty()) {
        ends.assign(shown.size(), 0);
        m_shaper(shown.data(), int(shown.size()), ends);
    }
    int best = r.Start, bestDist = std::abs(x);
    for (int p = r.Start + 1; p <= r.End; ++p) {
        if (p < r.End && IsLowSurrogate(m_text[size_t(p)]) && IsHighSurrogate(m_text[size_t(p - 1)])) continue;
        const int px = ends.empty() ? measure(shown.substr(0, size_t(p - r.Start))) : ends[size_t(p - r.Start - 1)];
        const int d = std::abs(px - x);
        // Strictly nearer, so a tie keeps the position on the left. At 7 pixels a unit, x 10 is 3
        // away from position 1 and 4 away from position 2, and gives 1.
        if (d < bestDist) {
            best = p;
            bestDist = d;
        }
        // Prefixes are taken to grow in width, so once one passes x the later ones are only
        // farther off.
        if (px > x) break;
    }
    // The end of a wrapped row is the next row's start: stay in this row.
    const bool wrapped = row + 1 < int(m_rows.size()) && m_rows[size_t(row + 1)].Start == r.End;
    // With rows 0 to 3 and 3 to 8, a point far right in the first gives 2, because RowOf counts 3
    // to the second row.
    if (wrapped && best == r.End && r.End > r.Start) best = PrevChar(r.End);
    return best;
}

void TTextEditor::MoveRows(int delta, bool extend, const Measure& measure)
{
    const int row = RowOf(m_caret);
    // The x of the first move is kept for those that follow, so going from x 70 through a row 21
    // wide to a long one comes back near 70.
    const int want = m_wantedX >= 0 ? m_wantedX : XOf(m_caret, measure);
    const int target = row + delta;
    int pos;
    // Moving past the first or last row goes to the very start or end of the text, and the wanted
    // x is still kept.
    if (target < 0) pos = 0;
    else if (target >= int(m_rows.size())) pos = Length();
    else pos = PosAt(target, want, measure);
    m_caret = pos;
    if (!extend) m_anchor = pos;
    m_wantedX = want;
}

void TTextEditor::MoveHome(bool extend, bool wholeText)
{
    // Home means the start of the laid-out row, which in a wrapped paragraph need not be the start
    // of the line.
    m_caret = wholeText ? 0 : m_rows[size_t(RowOf(m_caret))].Start;
    if (!extend) m_anchor = m_caret;
    m_wantedX = -1;
}

void TTextEditor::MoveEnd(bool extend, bool wholeText)
{
    m_caret = wholeText ? Length() : m_rows[size_t(RowOf(m_caret))].End;
    if (!extend) m_anchor = m_caret;
    // Dropping the wanted x makes the next MoveRows measure from the caret's new place.
    m_wantedX = -1;
}

} // namespace vcl
