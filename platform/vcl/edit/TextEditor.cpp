// The editing model: text, caret, selection, one step of undo, limits, masking and row layout.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/edit/Edit.h"

#include <algorithm>

namespace vcl {

namespace {
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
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

void TTextEditor::SetText(const String& text)
{
    m_text = fit(text);
    m_caret = m_anchor = Length();
    m_hasUndo = false;
    m_wantedX = -1;
}

// Text as it may enter the editor: line breaks unified (a single line keeps only its first
// line, as the platform's edit does with pasted text), the character case applied.
String TTextEditor::fit(const String& text) const
{
    String t = NormalizeBreaks(text);
    if (!m_multiLine) {
        const size_t nl = t.find(u'\n');
        if (nl != String::npos) t.resize(nl);
    }
    if (m_charCase == ecUpperCase) t = rtl::AnsiUpperCase(t);
    else if (m_charCase == ecLowerCase) t = rtl::AnsiLowerCase(t);
    return t;
}

void TTextEditor::SetCharCase(TEditCharCase v)
{
    m_charCase = v;
    if (v != ecNormal) {
        const int c = m_caret, a = m_anchor;
        m_text = fit(m_text);
        m_caret = std::min(c, Length());
        m_anchor = std::min(a, Length());
    }
}

void TTextEditor::SetSelection(int start, int length)
{
    start = std::clamp(start, 0, Length());
    length = std::clamp(length, 0, Length() - start);
    m_anchor = start;
    m_caret = start + length;
    m_wantedX = -1;
}

void TTextEditor::SetCaret(int pos, bool extend)
{
    m_caret = std::clamp(pos, 0, Length());
    if (!extend) m_anchor = m_caret;
    m_wantedX = -1;
}

void TTextEditor::remember()
{
    m_undoText = m_text;
    m_undoCaret = m_caret;
    m_undoAnchor = m_anchor;
    m_hasUndo = true;
}

bool TTextEditor::ReplaceSelection(const String& text)
{
    if (m_readOnly) return false;
    String add = fit(text);
    const int start = SelStart(), len = SelLength();
    if (m_maxLength > 0) {
        const int room = m_maxLength - (Length() - len);
        if (room <= 0) add.clear();
        else if (int(add.size()) > room) {
            add.resize(size_t(room));
            // Never keep half of a surrogate pair.
            if (!add.empty() && IsHighSurrogate(add.back())) add.pop_back();
        }
    }
    if (add.empty() && len == 0) return false;
    remember();
    m_text.replace(size_t(start), size_t(len), add);
    m_caret = m_anchor = start + int(add.size());
    m_modified = true;
    m_wantedX = -1;
    return true;
}

bool TTextEditor::InsertChar(char16_t c)
{
    if (c == u'\r') c = u'\n';
    if (c == u'\n' && !m_multiLine) return false;
    return ReplaceSelection(String(1, c));
}

bool TTextEditor::DeleteBack()
{
    if (m_readOnly) return false;
    const int caret = m_caret, anchor = m_anchor;
    if (SelLength() == 0) {
        if (m_caret == 0) return false;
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
        m_anchor = m_caret;
        m_caret = NextChar(m_caret);
    }
    return replaceKeepingUndo(caret, anchor);
}

bool TTextEditor::DeleteWordBack()
{
    if (m_readOnly) return false;
    const int caret = m_caret, anchor = m_anchor;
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
    m_undoCaret = caret;
    m_undoAnchor = anchor;
    return true;
}

bool TTextEditor::Undo()
{
    if (!m_hasUndo || m_readOnly) return false;
    // The undo swaps: undoing twice redoes, as the platform's edit does.
    std::swap(m_text, m_undoText);
    std::swap(m_caret, m_undoCaret);
    std::swap(m_anchor, m_undoAnchor);
    m_caret = std::clamp(m_caret, 0, Length());
    m_anchor = std::clamp(m_anchor, 0, Length());
    m_modified = true;
    return true;
}

String TTextEditor::DisplayText() const
{
    if (m_passwordChar == 0) return m_text;
    return String(m_text.size(), m_passwordChar);
}

int TTextEditor::PrevChar(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    if (pos == 0) return 0;
    --pos;
    if (pos > 0 && IsLowSurrogate(m_text[size_t(pos)]) && IsHighSurrogate(m_text[size_t(pos - 1)])) --pos;
    return pos;
}

int TTextEditor::NextChar(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    if (pos == Length()) return pos;
    ++pos;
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

int TTextEditor::PrevWord(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    while (pos > 0 && !IsWordChar(m_text[size_t(pos - 1)])) --pos;
    return WordStart(pos);
}

int TTextEditor::NextWord(int pos) const
{
    pos = std::clamp(pos, 0, Length());
    pos = WordEnd(pos);
    while (pos < Length() && !IsWordChar(m_text[size_t(pos)])) ++pos;
    return pos;
}

// [SECTION] layout -------------------------------------------------------------------------------------
void TTextEditor::Layout(int width, bool wordWrap, const Measure& measure)
{
    m_rows.clear();
    const String shown = DisplayText();
    int lineStart = 0;
    for (;;) {
        int lineEnd = lineStart;
        while (lineEnd < Length() && m_text[size_t(lineEnd)] != u'\n') ++lineEnd;
        if (!wordWrap || width <= 0 || !m_multiLine) {
            m_rows.push_back(Row{lineStart, lineEnd});
        } else {
            int start = lineStart;
            do {
                // The longest piece that fits, broken after the last blank when there is one.
                int end = start;
                int lastBreak = -1;
                while (end < lineEnd) {
                    const int next = std::min(NextChar(end), lineEnd); // never inside a surrogate pair
                    if (measure(shown.substr(size_t(start), size_t(next - start))) > width && end > start) break;
                    if (shown[size_t(end)] == u' ' || shown[size_t(end)] == u'\t') lastBreak = next;
                    end = next;
                }
                if (end < lineEnd && lastBreak > start) end = lastBreak;
                m_rows.push_back(Row{start, end});
                start = end;
            } while (start < lineEnd);
        }
        if (lineEnd >= Length()) break;
        lineStart = lineEnd + 1;
    }
    if (m_rows.empty()) m_rows.push_back(Row{});
}

int TTextEditor::RowOf(int pos) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        const bool last = i + 1 == m_rows.size();
        // A position at a wrap point belongs to the next row; at a line break, to this one.
        if (pos >= r.Start && (pos < r.End || (pos == r.End && (last || m_rows[i + 1].Start != r.End)))) return int(i);
    }
    return int(m_rows.size()) - 1;
}

int TTextEditor::XOf(int pos, const Measure& measure) const
{
    const Row& r = m_rows[size_t(RowOf(pos))];
    return measure(DisplayText().substr(size_t(r.Start), size_t(std::max(0, pos - r.Start))));
}

int TTextEditor::PosAt(int row, int x, const Measure& measure) const
{
    row = std::clamp(row, 0, int(m_rows.size()) - 1);
    const Row& r = m_rows[size_t(row)];
    const String shown = DisplayText();
    int best = r.Start, bestDist = std::abs(x);
    for (int p = r.Start + 1; p <= r.End; ++p) {
        if (p < r.End && IsLowSurrogate(m_text[size_t(p)]) && IsHighSurrogate(m_text[size_t(p - 1)])) continue;
        const int px = measure(shown.substr(size_t(r.Start), size_t(p - r.Start)));
        const int d = std::abs(px - x);
        if (d < bestDist) {
            best = p;
            bestDist = d;
        }
        if (px > x) break;
    }
    // The end of a wrapped row is the next row's start: stay in this row.
    const bool wrapped = row + 1 < int(m_rows.size()) && m_rows[size_t(row + 1)].Start == r.End;
    if (wrapped && best == r.End && r.End > r.Start) best = r.End - 1;
    return best;
}

void TTextEditor::MoveRows(int delta, bool extend, const Measure& measure)
{
    const int row = RowOf(m_caret);
    const int want = m_wantedX >= 0 ? m_wantedX : XOf(m_caret, measure);
    const int target = row + delta;
    int pos;
    if (target < 0) pos = 0;
    else if (target >= int(m_rows.size())) pos = Length();
    else pos = PosAt(target, want, measure);
    m_caret = pos;
    if (!extend) m_anchor = pos;
    m_wantedX = want;
}

void TTextEditor::MoveHome(bool extend, bool wholeText)
{
    m_caret = wholeText ? 0 : m_rows[size_t(RowOf(m_caret))].Start;
    if (!extend) m_anchor = m_caret;
    m_wantedX = -1;
}

void TTextEditor::MoveEnd(bool extend, bool wholeText)
{
    m_caret = wholeText ? Length() : m_rows[size_t(RowOf(m_caret))].End;
    if (!extend) m_anchor = m_caret;
    m_wantedX = -1;
}

} // namespace vcl
