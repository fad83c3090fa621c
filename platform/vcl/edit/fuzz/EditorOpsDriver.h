#pragma once
// Drives a text editor with operations chosen by a stream of numbers (pastes of any UTF-16 units,
// lone surrogates, CR/LF mixes and NULs among them; typing, deleting, selecting, undoing, changing
// the wrap width, aligning the rows) and checks the invariants after each: the rows tile the text,
// the incremental rows are the rows of a full wrap, caret and anchor stand on character
// boundaries, the caret's x leads back to the caret, undo gives back the text before the last
// change, and shaping stays linear.

#include "platform/vcl/edit/Edit.h"

#include <algorithm>
#include <functional>
#include <string>

namespace vcl::testing {

class EditorOpsDriver {
public:
    using Next = std::function<int(int n)>; // a choice in 0..n-1

    explicit EditorOpsDriver(Next next) : m_next(std::move(next)), m_editor(true) { layout(m_editor); }

    int LastOp = -1;

    void Step()
    {
        const int op = LastOp = m_next(13);
        const String before = m_editor.Text();
        bool changed = false;
        switch (op) {
        case 0:
        case 1: changed = m_editor.ReplaceSelection(paste()); break;
        case 2: changed = m_editor.InsertChar(char16_t(u"ab \n\t\xE9\x4E2D"[m_next(7)])); break;
        case 3: changed = m_editor.DeleteBack(); break;
        case 4: changed = m_editor.DeleteForward(); break;
        case 5: m_editor.SetSelection(m_next(m_editor.Length() + 2), m_next(12)); break;
        case 6: m_editor.SetCaret(m_next(m_editor.Length() + 2), m_next(2) == 1); break;
        case 7:
            if (m_editor.Undo()) m_undone = true;
            break;
        case 8: m_width = 10 + m_next(200); break;
        case 9: m_wrap = !m_wrap; break;
        case 10: m_editor.SetMaxLength(m_next(3) == 0 ? 0 : m_next(400)); break;
        case 11: changed = m_editor.DeleteWordBack(); break;
        case 12: m_editor.SetAlignment(TAlignment(m_next(3))); break;
        }
        layout(m_editor);
        if (changed) {
            m_before = before;
            m_canCheckUndo = true;
        } else if (op == 7) {
            m_canCheckUndo = false;
        }
        m_totalChars += uint64_t(m_editor.Length()) + 1;
    }

    // Empty when every invariant holds, else what broke.
    std::string Check()
    {
        const auto& rows = m_editor.Rows();
        const String& t = m_editor.Text();
        if (rows.empty() || rows.front().Start != 0) return "the first row does not start the text";
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].End < rows[i].Start) return "a row ends before it starts";
            if (i + 1 < rows.size()) {
                const int gap = rows[i + 1].Start - rows[i].End;
                if (gap == 1 ? t[size_t(rows[i].End)] != u'\n' : gap != 0) return "rows do not tile the text";
                if (gap == 0 && rows[i].End == rows[i].Start) return "an empty wrapped row";
            }
        }
        if (rows.back().End != m_editor.Length()) return "the last row does not end the text";
        TTextEditor fresh(true);
        fresh.SetText(t);
        layout(fresh);
        if (fresh.Rows().size() != rows.size()) return "incremental rows differ from a full wrap (count)";
        for (size_t i = 0; i < rows.size(); ++i)
            if (fresh.Rows()[i].Start != rows[i].Start || fresh.Rows()[i].End != rows[i].End || fresh.Rows()[i].Width != rows[i].Width)
                return "incremental rows differ from a full wrap at row " + std::to_string(i);
        for (int p : {m_editor.CaretPos(), m_editor.SelStart(), m_editor.SelStart() + m_editor.SelLength()})
            if (m_editor.Boundary(p) != p) return "a caret or anchor inside a surrogate pair";
        const int caret = m_editor.CaretPos(), row = m_editor.RowOf(caret);
        if (m_editor.RowOffset(row) < 0) return "a row starts left of the text area";
        if (m_editor.PosAt(row, m_editor.XOf(caret, measure()), measure()) != caret) return "the caret's x leads elsewhere";
        if (m_editor.MaxLength() == 0 || m_editor.Length() <= m_editor.MaxLength()) {
            // nothing to check: a limit set later does not cut what is there
        }
        if (m_canCheckUndo && LastOp != 7) {
            TTextEditor copy = m_editor;
            if (copy.Undo() && copy.Text() != m_before) return "undo does not give back the text";
        }
        if (m_editor.ShapedChars() > 3 * m_totalChars + 64) return "shaping is not linear in the text";
        return {};
    }

private:
    String paste()
    {
        String s;
        const int n = m_next(3) == 0 ? m_next(300) : m_next(12);
        for (int i = 0; i < n; ++i) {
            switch (m_next(8)) {
            case 0: s += u"\r\n"; break;
            case 1: s += char16_t(u"\r\n\0"[m_next(3)]); break;
            case 2: s += char16_t(0xD800 + m_next(0x800)); break; // lone or paired surrogates
            case 3: s += u"\U0001F600"; break;
            case 4: s += u' '; break;
            default: s += char16_t(u'a' + m_next(26)); break;
            }
        }
        return s;
    }
    // Each unit 7 pixels, wide characters 14: the advances add up exactly.
    void layout(TTextEditor& e)
    {
        e.Layout(m_width, m_wrap, measure(), [](const char16_t* text, int count, std::vector<int>& ends) {
            int x = 0;
            for (int i = 0; i < count; ++i) ends[size_t(i)] = x += width(text + i, 1);
        });
        e.SetAlignWidth(std::max(m_width - 1, e.WidestRow())); // as the controls do
    }
    static TTextEditor::Measure measure()
    {
        return [](const String& s) { return width(s.data(), int(s.size())); };
    }
    static int width(const char16_t* s, int n)
    {
        int w = 0;
        for (int i = 0; i < n; ++i) w += s[i] >= 0x2E80 && s[i] < 0xD800 ? 14 : 7;
        return w;
    }

    Next m_next;
    TTextEditor m_editor;
    int m_width = 80;
    bool m_wrap = true;
    String m_before;
    bool m_canCheckUndo = false, m_undone = false;
    uint64_t m_totalChars = 0;
};

} // namespace vcl::testing
