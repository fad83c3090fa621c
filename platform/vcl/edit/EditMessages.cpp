// The editors' messages by number: selection, replacing, rows, positions, scrolling, text.

#include "platform/vcl/edit/Edit.h"

#include <algorithm>

namespace vcl {

namespace {
// Answers the numbered messages of the edit controls by turning each into calls on the text model
// m_editor and on the control's own scroll state, m_topRow and m_scrollX. EditorMessage
// dispatches: it reads WParam and LParam, writes Result where a case has an answer, and returns
// true once the message is dealt with. Scrolling goes through SetTopRow and SetScrollX, which
// clamp and repaint only on a real change. Positions are UTF-16 indices into the text, rows are
// indices into the model's layout. Two numbers share one result as low and high word, keeping only
// 16 bits of each.
win::LRESULT Pack(int lo, int hi) { return win::LRESULT(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }

// A code point as UTF-16 (nothing for values that are no character).
String CodePoint(uint32_t cp)
{
    // Surrogate values are below 0x10000, so they must be turned away before the next test, which
    // would pass them on as a lone unit.
    if (cp >= 0xD800 && cp <= 0xDFFF) return String();
    if (cp < 0x10000) return String(1, char16_t(cp));
    if (cp > 0x10FFFF) return String();
    // The 20 bits left after the subtraction are split in two tens: 0x1F600 becomes 0xF600, whose
    // upper part 0x3D gives 0xD83D and lower part 0x200 gives 0xDE00.
    cp -= 0x10000;
    return String{char16_t(0xD800 + (cp >> 10)), char16_t(0xDC00 + (cp & 0x3FF))};
}
} // namespace

void TCustomEdit::SetTopRow(int row)
{
    // The last row may stand at the top, so with 10 rows the range is 0 to 9. Callers rely on the
    // clamp and pass rows outside it, such as -1 or RowCount().
    row = std::clamp(row, 0, std::max(0, RowCount() - 1));
    if (row == m_topRow) return;
    m_topRow = row;
    Invalidate();
    notifyState();
}

void TCustomEdit::SetScrollX(int x)
{
    // Content 300 wide in an area of 200 scrolls to 101 at most; content narrower than the area
    // stays at 0.
    x = std::clamp(x, 0, std::max(0, m_contentWidth - TextRect().Width() + 1));
    if (x == m_scrollX) return;
    m_scrollX = x;
    Invalidate();
    notifyState();
}

int TCustomEdit::VisibleRows() { return std::max(1, TextRect().Height() / LineHeight()); }

POINT TCustomEdit::PosToPoint(int pos)
{
    const RECT tr = TextRect();
    pos = std::clamp(pos, 0, m_editor.Length());
    const int row = m_editor.RowOf(pos);
    // Rows above the top one get a y above the text area: with top row 3 and a line height of 16,
    // row 5 lies 32 below tr.top and row 2 lies 16 above it.
    const int y = m_editor.MultiLine() ? tr.top + (row - m_topRow) * LineHeight() : tr.top;
    return POINT{tr.left - m_scrollX + m_editor.XOf(pos, Measurer()), y};
}

// False means the message was not handled here, and Result is then left as it came.
bool TCustomEdit::EditorMessage(TMessage& m)
{
    using namespace win;
    switch (m.Msg) {
    case EM_GETSEL: {
        const int a = m_editor.SelStart(), b = a + m_editor.SelLength();
        // Both pointers are optional. They receive the full positions, while the packed result
        // holds just the low 16 bits of each.
        if (m.WParam) *reinterpret_cast<DWORD*>(m.WParam) = DWORD(a);
        if (m.LParam) *reinterpret_cast<DWORD*>(m.LParam) = DWORD(b);
        m.Result = Pack(a, b);
        return true;
    }
    case EM_SETSEL: {
        int a = int(m.WParam), b = int(m.LParam);
        if (a == -1) b = a = m_editor.CaretPos(); // -1 takes the selection away
        else if (b == -1) b = m_editor.Length();  // to the end
        // The model takes a start and a length, so a reversed pair is put in order first: 8 and 3
        // select 3 to 8, with the caret at 8.
        m_editor.SetSelection(std::min(a, b), std::abs(b - a));
        UpdateLayout();
        Invalidate();
        return true;
    }
    case EM_REPLACESEL:
        if (m.LParam) SetSelText(String(reinterpret_cast<const char16_t*>(m.LParam)));
        return true;
    case EM_GETRECT:
        if (m.LParam) *reinterpret_cast<RECT*>(m.LParam) = TextRect();
        return true;
    case EM_GETLINECOUNT: m.Result = RowCount(); return true;
    case EM_LINEINDEX: {
        // A negative number asks for the caret's row; a row past the last one answers -1 instead
        // of indexing Rows().
        const int row = int(m.WParam) < 0 ? m_editor.RowOf(m_editor.CaretPos()) : int(m.WParam);
        m.Result = row < RowCount() ? m_editor.Rows()[size_t(row)].Start : -1;
        return true;
    }
    case EM_LINEFROMCHAR:
        m.Result = m_editor.RowOf(int(m.WParam) < 0 ? m_editor.CaretPos() : int(m.WParam));
        return true;
    case EM_LINELENGTH: {
        // WParam is a character position, not a row number. The length counts UTF-16 units and
        // leaves out the line break, which lies outside the row.
        const int row = m_editor.RowOf(int(m.WParam) < 0 ? m_editor.CaretPos() : int(m.WParam));
        const auto& r = m_editor.Rows()[size_t(row)];
        m.Result = r.End - r.Start;
        return true;
    }
    case EM_GETFIRSTVISIBLELINE: m.Result = m_editor.MultiLine() ? m_topRow : 0; return true;
    case EM_POSFROMCHAR: {
        if (int(m.WParam) > m_editor.Length()) {
            m.Result = -1;
            return true;
        }
        const POINT p = PosToPoint(int(m.WParam));
        m.Result = Pack(p.x, p.y);
        return true;
    }
    case EM_CHARFROMPOS: {
        // The words are read as signed, so a point left of or above the origin stays negative:
        // 0xFFFF is -1, not 65535.
        const int pos = PosFromPoint(int16_t(LOWORD(m.LParam)), int16_t(HIWORD(m.LParam)));
        m.Result = Pack(pos, m_editor.RowOf(pos));
        return true;
    }
    case EM_SCROLL: {
        const int before = m_topRow;
        switch (LOWORD(m.WParam)) {
        case SB_LINEUP: SetTopRow(m_topRow - 1); break;
        case SB_LINEDOWN: SetTopRow(m_topRow + 1); break;
        case SB_PAGEUP: SetTopRow(m_topRow - VisibleRows()); break;
        case SB_PAGEDOWN: SetTopRow(m_topRow + VisibleRows()); break;
        default: m.Result = 0; return true;
        }
        // Reports the rows really moved after clamping: a page down of 10 with 4 rows left gives
        // 4, and a line up at row 0 gives 0.
        m.Result = Pack(m_topRow - before, TRUE);
        return true;
    }
    case EM_LINESCROLL:
        if (m_editor.MultiLine()) SetTopRow(m_topRow + int(m.LParam));
        m.Result = TRUE;
        return true;
    case EM_SCROLLCARET: UpdateLayout(); return true;
    case EM_GETSCROLLPOS:
        // The vertical position is in pixels, although the control keeps it as a whole row.
        if (m.LParam) *reinterpret_cast<POINT*>(m.LParam) = POINT{m_scrollX, m_topRow * LineHeight()};
        m.Result = 1;
        return true;
    case WM_VSCROLL:
        switch (LOWORD(m.WParam)) {
        case SB_THUMBPOSITION:
        // The thumb position is taken directly as a row index, and being one word it reaches 65535
        // at most.
        case SB_THUMBTRACK: SetTopRow(int(HIWORD(m.WParam))); break;
        case SB_LINEUP: SetTopRow(m_topRow - 1); break;
        case SB_LINEDOWN: SetTopRow(m_topRow + 1); break;
        case SB_PAGEUP: SetTopRow(m_topRow - VisibleRows()); break;
        case SB_PAGEDOWN: SetTopRow(m_topRow + VisibleRows()); break;
        case SB_TOP: SetTopRow(0); break;
        // RowCount() is one past the last row; SetTopRow brings it back to the last.
        case SB_BOTTOM: SetTopRow(RowCount()); break;
        default: break;
        }
        return true;
    case WM_HSCROLL:
        if (LOWORD(m.WParam) == SB_THUMBPOSITION || LOWORD(m.WParam) == SB_THUMBTRACK) SetScrollX(int(HIWORD(m.WParam)));
        return true;
    case EM_GETMODIFY: m.Result = m_editor.Modified(); return true;
    case EM_CANUNDO: m.Result = m_editor.CanUndo(); return true;
    case EM_UNDO: Undo(); m.Result = TRUE; return true;
    case EM_LIMITTEXT: SetMaxLength(int(m.WParam)); return true;
    case EM_SETREADONLY: SetReadOnly(m.WParam != 0); m.Result = TRUE; return true;
    case EM_SETPASSWORDCHAR: SetPasswordChar(char16_t(m.WParam)); return true;
    case EM_HIDESELECTION: SetHideSelection(m.WParam != 0); return true;
    case EM_SETMARGINS: return true; // the text area is the control's own
    case WM_SETTEXT:
        SetText(m.LParam ? String(reinterpret_cast<const char16_t*>(m.LParam)) : String());
        m.Result = TRUE;
        return true;
    case WM_GETTEXTLENGTH: m.Result = win::LRESULT(GetText().size()); return true;
    case WM_GETTEXT: {
        const String t = GetText();
        const size_t room = size_t(m.WParam);
        // A room of 0 must leave here, since room - 1 below is unsigned and would wrap to a huge
        // count.
        if (!m.LParam || room == 0) {
            m.Result = 0;
            return true;
        }
        // WParam counts the closing zero too: a text of 5 units with room for 4 copies 3, adds the
        // zero and returns 3.
        const size_t n = std::min(t.size(), room - 1);
        auto* out = reinterpret_cast<char16_t*>(m.LParam);
        std::copy_n(t.data(), n, out);
        out[n] = 0;
        m.Result = win::LRESULT(n);
        return true;
    }
    case WM_UNICHAR:
        if (m.WParam == 0xFFFF) { // asks whether code points are taken
            m.Result = TRUE;
            return true;
        }
        edited(m_editor.ReplaceSelection(CodePoint(uint32_t(m.WParam))));
        return true;
    default: return false;
    }
}

} // namespace vcl
