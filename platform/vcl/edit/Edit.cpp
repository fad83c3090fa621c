// The edit and memo controls: keys, mouse, clipboard and painting over the editing model.

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/win/gdi/Gdi.h"

#include <algorithm>

namespace vcl {

// Puts edit and memo controls on top of a separate text editing model, m_editor, which holds the
// text, caret and selection. Window messages, keys and mouse events become calls on that model,
// and most of them end in edited(), which lays out again, repaints and reports a change.
// UpdateLayout is the centre: it measures with the current font, scrolls the caret into view and
// tells the hooks what moved. Painting then reads the rows and scroll position the last layout
// left, so a change to text, font or size needs a layout first. The memo adds wrapping, scroll
// bars and a line list that is a view of the same text.
void RegisterEditClasses() { rtl::RegisterClasses<TEdit, TMemo>(); }

namespace {
constexpr int kBorder = 2;     // the single border and the gap inside it
constexpr win::UINT WM_UNDO = 0x0304;
} // namespace

// The line mode is fixed here for the life of the control: it goes to the model and picks the
// starting height, 21 for one line and 89 for several. The colour is written to both m_color and
// the brush, and m_parentColor is turned off to go with it.
TCustomEdit::TCustomEdit(rtl::TComponent* AOwner, bool multiLine) : TCustomControl(AOwner), m_editor(multiLine)
{
    m_controlStyle = TControlStyle{csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
    m_controlStyle.Exclude(csSetCaption);
    m_width = 121;
    m_height = multiLine ? 89 : 21;
    m_tabStop = true;
    m_color = clWindow;
    m_brush->SetColor(clWindow);
    m_parentColor = false;
    m_cursor = crIBeam;
    m_doubleBuffered = true;
}

TCustomEdit::~TCustomEdit()
{
    // The DC exists only if something was measured. The object it was created with goes back in
    // first, because a DC should not be deleted while the control's font is still selected into
    // it.
    if (m_measureDC) {
        win::SelectObject(m_measureDC, m_measureOld);
        win::DeleteDC(m_measureDC);
    }
}

// The defaults for Color, TabStop, Cursor and DoubleBuffered repeat what the constructor sets, so
// change the two places together. Color also has a stored test: it counts as stored only while
// ParentColor is off.
void TCustomEdit::DescribeClass(rtl::TClassBuilder<TCustomEdit>& c)
{
    c.Property(u"Text", &TCustomEdit::Text, &TCustomEdit::SetText);
    c.Property(u"Caption", &TCustomEdit::Caption, &TCustomEdit::SetCaption).Stored(false);
    c.Property(u"Color", &TCustomEdit::Color, &TCustomEdit::SetColor)
        .TypeName(u"TColor")
        .Default(clWindow)
        .Stored([](TCustomEdit& e) { return !e.ParentColor(); });
    c.Property(u"TabStop", &TCustomEdit::TabStop, &TCustomEdit::SetTabStop).Default(true);
    c.Property(u"Cursor", &TCustomEdit::Cursor, &TCustomEdit::SetCursor).TypeName(u"TCursor").Default(crIBeam);
    c.Property(u"DoubleBuffered", &TCustomEdit::DoubleBuffered, &TCustomEdit::SetDoubleBuffered).Default(true);
    c.Property(u"MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength).Default(0);
    c.Property(u"PasswordChar", &TCustomEdit::PasswordChar, &TCustomEdit::SetPasswordChar).Default(0);
    c.Property(u"CharCase", &TCustomEdit::CharCase, &TCustomEdit::SetCharCase).Default(ecNormal);
    c.Property(u"ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly).Default(false);
    c.Property(u"Alignment", &TCustomEdit::Alignment, &TCustomEdit::SetAlignment).Default(taLeftJustify);
    c.Property(u"TextHint", &TCustomEdit::TextHint, &TCustomEdit::SetTextHint);
    c.Property(u"AutoSelect", &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect).Default(true);
    c.Property(u"HideSelection", &TCustomEdit::HideSelection, &TCustomEdit::SetHideSelection).Default(true);
    c.Property(u"BorderStyle", &TCustomEdit::BorderStyle, &TCustomEdit::SetBorderStyle).Default(bsSingle);
    c.Event(u"OnChange", &TCustomEdit::OnChange);
}

void TCustomEdit::CreateParams(TCreateParams& p)
{
    TCustomControl::CreateParams(p);
    p.WinClassName = m_editor.MultiLine() ? u"TslMemo" : u"TslEdit";
}

// The model separates lines with a single \n, while callers get \r\n. The text "a\nb" is 3
// characters in the model and 4 here, so a model position falls behind an offset into this string
// by one for each line break before it.
String TCustomEdit::GetText() const
{
    if (!m_editor.MultiLine()) return m_editor.Text();
    return rtl::StringReplace(m_editor.Text(), u"\n", u"\r\n", rtl::rfReplaceAll);
}

void TCustomEdit::TextChanged()
{
    // SetText stored the new text in m_text; the editor holds it from here on.
    if (m_inSetText) return;
    // The flag turns away a nested call while the model takes the text. It is cleared again before
    // Change, so a handler that sets the text from OnChange gets through.
    m_inSetText = true;
    m_editor.SetText(m_text);
    m_text.clear();
    m_inSetText = false;
    // The old scroll position means nothing for the new text. It is reset before the layout, which
    // then scrolls just as far as the caret needs.
    m_topRow = 0;
    m_scrollX = 0;
    UpdateLayout();
    Change();
}

void TCustomEdit::SetPasswordChar(char16_t v)
{
    m_editor.SetPasswordChar(v);
    // The stored text is the same but the characters shown have other widths, so the cached layout
    // has to be dropped before UpdateLayout measures again.
    m_editor.InvalidateLayout();
    UpdateInputMethod();
    UpdateLayout();
    Invalidate();
}

void TCustomEdit::SetCharCase(TEditCharCase v)
{
    m_editor.SetCharCase(v);
    UpdateLayout();
    Invalidate();
}

void TCustomEdit::SetAlignment(TAlignment v)
{
    if (v == m_editor.Alignment()) return;
    m_editor.SetAlignment(v);
    UpdateLayout();
    Invalidate();
}

void TCustomEdit::SetTextHint(const String& v)
{
    m_textHint = v;
    Invalidate();
}

void TCustomEdit::SetCaretHidden(bool v)
{
    m_caretHidden = v;
    Invalidate();
}

void TCustomEdit::SetHideSelection(bool v)
{
    m_hideSelection = v;
    Invalidate();
}

void TCustomEdit::SetBorderStyle(TBorderStyle v)
{
    m_borderStyle = v;
    UpdateLayout();
    Invalidate();
}

// Drops the selection to length 0 at the new start, so a caller who wants a range sets the start
// first and the length second. The other order loses the length.
void TCustomEdit::SetSelStart(int v)
{
    m_editor.SetSelection(v, 0);
    UpdateLayout();
}

void TCustomEdit::SetSelLength(int v)
{
    m_editor.SetSelection(m_editor.SelStart(), v);
    UpdateLayout();
}

void TCustomEdit::SetSelText(const String& v)
{
    edited(m_editor.ReplaceSelection(v));
}

void TCustomEdit::SelectAll()
{
    m_editor.SelectAll();
    Invalidate();
}

void TCustomEdit::ClearSelection() { edited(m_editor.ReplaceSelection(String())); }

void TCustomEdit::Clear() { SetText(String()); }

void TCustomEdit::CopyToClipboard()
{
    if (!m_editor.CanCopy()) return;
    win::SetClipboardText(m_editor.SelText());
}

// The selection is removed only after the clipboard has accepted the text, so a failed clipboard
// call loses nothing. A read-only control leaves the clipboard untouched as well.
void TCustomEdit::CutToClipboard()
{
    if (!m_editor.CanCopy() || m_editor.ReadOnly()) return;
    if (!win::SetClipboardText(m_editor.SelText())) return;
    edited(m_editor.ReplaceSelection(String()));
}

void TCustomEdit::PasteFromClipboard()
{
    String text;
    if (!win::GetClipboardText(text)) return;
    edited(m_editor.ReplaceSelection(text));
}

void TCustomEdit::Undo() { edited(m_editor.Undo()); }

// Common end of the editing commands. The layout comes before Change, so an OnChange handler sees
// rows and scroll position that fit the new text. Pass false when only the caret or selection
// moved, which repaints without reporting a change.
void TCustomEdit::edited(bool changed)
{
    UpdateLayout();
    Invalidate();
    if (changed) Change();
}

void TCustomEdit::Change()
{
    Perform(win::CM_TEXTCHANGED);
    // The CM_TEXTCHANGED message above goes out even during loading; the user's event waits until
    // loading is over.
    if (OnChange && !IsLoading()) OnChange(this);
}

bool TCustomEdit::HintShowing() const { return m_editor.Length() == 0 && !m_textHint.empty() && !Focused(); }

// The frame takes 2 pixels a side with the single border and 1 without. A client area of 121 by 21
// with the border leaves 117 by 17 for text.
RECT TCustomEdit::TextRect() const
{
    RECT r = ClientRect();
    const int b = m_borderStyle == bsSingle ? kBorder : 1;
    r.left += b;
    r.top += b;
    r.right -= b;
    r.bottom -= b;
    return r;
}

// Returns a function giving the pixel width of a string in the control's font. It holds the bare
// DC handle, so it must not outlive the control, and it measures with whichever font is selected
// when it is called. The DC is made on first use and shared by all measuring code here.
TTextEditor::Measure TCustomEdit::Measurer()
{
    if (!m_measureDC) {
        m_measureDC = win::CreateCompatibleDC(nullptr);
        // m_measureOld is taken this one time only. The later selections ignore the return value,
        // as that would be a font of ours and not the object the destructor must put back.
        m_measureOld = win::SelectObject(m_measureDC, m_font->Handle());
    } else {
        win::SelectObject(m_measureDC, m_font->Handle());
    }
    win::HDC dc = m_measureDC;
    return [dc](const String& text) {
        if (text.empty()) return 0;
        win::SIZE s;
        win::GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
        return int(s.cx);
    };
}

// Measures a whole run in one call. Each entry of ends receives the distance from the run's start
// to the end of that character, so widths of 7 and 8 give 7 and 15. With no fit pointer the width
// limit of 0 is ignored and every entry is filled.
TTextEditor::Shaper TCustomEdit::Shaper()
{
    Measurer(); // the measuring DC with the font
    win::HDC dc = m_measureDC;
    return [dc](const char16_t* text, int count, std::vector<int>& ends) {
        ends.resize(size_t(count));
        win::SIZE s;
        // On failure the array could hold anything, so it is zeroed and the layout sees zero
        // widths.
        if (!win::GetTextExtentExPointW(dc, text, count, 0, nullptr, ends.data(), &s)) std::fill(ends.begin(), ends.end(), 0);
    };
}

// Never returns less than 1 in the normal case, because callers divide by it. If the metrics can't
// be read, the height is estimated from the font; GDI font heights may be negative, hence the
// absolute value: -13 gives 16.
int TCustomEdit::LineHeight()
{
    Measurer();
    win::TEXTMETRICW tm;
    if (win::GetTextMetricsW(m_measureDC, &tm)) return std::max(1, int(tm.tmHeight));
    return std::abs(m_font->Height()) + 3;
}

// Must run after anything that changes the text, caret, font, wrapping or text area. It rebuilds
// the rows, moves the scroll position so the caret is visible, places the input method's window
// and ends by notifying the hooks.
void TCustomEdit::UpdateLayout()
{
    const RECT tr = TextRect();
    auto measure = Measurer();
    m_editor.Layout(tr.Width(), WordWrapOn(), measure, Shaper());
    // The widest row (a wrapped row never reaches past the text area).
    m_contentWidth = m_editor.WidestRow();
    // Rows align in the text area less the caret's pixel, or along the widest row when wider.
    m_editor.SetAlignWidth(std::max(tr.Width() - 1, m_contentWidth));
    const int lh = LineHeight();
    const int visible = std::max(1, tr.Height() / lh);
    const int row = m_editor.RowOf(m_editor.CaretPos());
    if (m_editor.MultiLine()) {
        // Scrolls by the least amount that shows the caret's row. With 5 visible rows, top row 0
        // and the caret in row 7, the top becomes 3 and rows 3 to 7 show. The clamp handles a text
        // that has shrunk below the old top row.
        if (row < m_topRow) m_topRow = row;
        if (row >= m_topRow + visible) m_topRow = row - visible + 1;
        m_topRow = std::clamp(m_topRow, 0, std::max(0, int(m_editor.Rows().size()) - 1));
    }
    if (!WordWrapOn()) {
        const int x = m_editor.XOf(m_editor.CaretPos(), measure);
        // One pixel is kept for the caret. In an area 100 wide with the caret at 130, the scroll
        // becomes 31 and the caret lands on pixel 99, the last one inside.
        if (x - m_scrollX > tr.Width() - 1) m_scrollX = x - tr.Width() + 1;
        if (x < m_scrollX) m_scrollX = x;
        // never scrolled further than the widest row needs (a text that fits shows from its start)
        m_scrollX = std::max(0, std::min(m_scrollX, m_contentWidth - tr.Width() + 1));
    } else {
        m_scrollX = 0;
    }
    // Keeps the input method's composition window at the caret. This needs the scroll position to
    // be final, so it follows the scrolling above.
    if (HandleAllocated() && Focused()) {
        win::COMPOSITIONFORM form;
        form.dwStyle = win::CFS_RECT | win::CFS_POINT;
        form.ptCurrentPos = PosToPoint(m_editor.CaretPos());
        form.rcArea = RECT{form.ptCurrentPos.x, form.ptCurrentPos.y, form.ptCurrentPos.x + 1, form.ptCurrentPos.y + lh};
        win::ImmSetCompositionWindow(win::ImmGetContext(Handle()), &form);
    }
    notifyState();
}

// Compares the present state with what was last reported and calls a hook just for what differs.
// The new values are stored before each call, so a hook that leads back into UpdateLayout does not
// get the same change reported again.
void TCustomEdit::notifyState()
{
    const int ss = m_editor.SelStart(), sl = m_editor.SelLength();
    if (ss != m_lastSelStart || sl != m_lastSelLength) {
        m_lastSelStart = ss;
        m_lastSelLength = sl;
        SelectionChanged();
    }
    if (m_topRow != m_lastTopRow || m_scrollX != m_lastScrollX) {
        m_lastTopRow = m_topRow;
        m_lastScrollX = m_scrollX;
        Scrolled();
    }
    const int ch = m_editor.MultiLine() ? ContentHeight() : LineHeight();
    if (m_contentWidth != m_lastContentW || ch != m_lastContentH) {
        m_lastContentW = m_contentWidth;
        m_lastContentH = ch;
        ContentSizeChanged(m_contentWidth, ch);
    }
}

int TCustomEdit::PosFromPoint(int x, int y)
{
    const RECT tr = TextRect();
    const int lh = LineHeight();
    int row = 0;
    // Integer division rounds toward zero, so a point 3 pixels above the text would still count as
    // the top row. The extra 1 makes it the row before, which lets a drag above the text scroll
    // upward.
    if (m_editor.MultiLine()) row = m_topRow + (y - tr.top) / lh - (y < tr.top ? 1 : 0);
    return m_editor.PosAt(row, x - tr.left + m_scrollX, Measurer());
}

void TCustomEdit::Dispatch(TMessage& m)
{
    using namespace win;
    // The hook gets every message first; returning true ends the handling here, clipboard commands
    // included.
    if (EditorMessage(m)) return;
    switch (m.Msg) {
    case WM_COPY: CopyToClipboard(); return;
    case WM_CUT: CutToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case WM_CLEAR: ClearSelection(); return;
    case WM_UNDO: Undo(); m.Result = 1; return;
    case WM_GETDLGCODE: m.Result = 0x0001 | 0x0002 | 0x0080; return; // arrows, tab handled, chars
    // Claims Return and Tab only when the control wants them as text. Otherwise the result is 0.
    case CM_WANTSPECIALKEY:
        m.Result = (m.WParam == VK_RETURN && WantReturns()) || (m.WParam == VK_TAB && WantTabs()) ? 1 : 0;
        return;
    case CM_FONTCHANGED:
        // The order matters: the new font goes into the measuring DC, the widths cached for the
        // old one are dropped, and only then is the text laid out.
        if (m_measureDC) win::SelectObject(m_measureDC, m_font->Handle());
        m_editor.InvalidateLayout();
        UpdateLayout();
        TCustomControl::Dispatch(m);
        return;
    case WM_SIZE:
        // The base class deals with the new size first, so that the layout works from the updated
        // client area.
        TCustomControl::Dispatch(m);
        UpdateLayout();
        return;
    default: TCustomControl::Dispatch(m); return;
    }
}

void TCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    // The base call may have consumed the key by setting it to 0, in which case the editor must
    // not act on it too.
    if (Key == 0) return;
    using namespace win;
    const bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
    auto measure = Measurer();
    bool handled = true, changed = false;
    switch (Key) {
    case VK_LEFT:
        // Without Shift, an existing selection collapses to its near edge instead of moving a
        // character. With 3 to 7 selected, Left puts the caret at 3 and Right at 7.
        if (!shift && m_editor.SelLength() > 0) m_editor.SetCaret(m_editor.SelStart(), false);
        else m_editor.SetCaret(ctrl ? m_editor.PrevWord(m_editor.CaretPos()) : m_editor.PrevChar(m_editor.CaretPos()), shift);
        break;
    case VK_RIGHT:
        if (!shift && m_editor.SelLength() > 0) m_editor.SetCaret(m_editor.SelStart() + m_editor.SelLength(), false);
        else m_editor.SetCaret(ctrl ? m_editor.NextWord(m_editor.CaretPos()) : m_editor.NextChar(m_editor.CaretPos()), shift);
        break;
    case VK_UP:
        if (m_editor.MultiLine()) m_editor.MoveRows(-1, shift, measure);
        break;
    case VK_DOWN:
        if (m_editor.MultiLine()) m_editor.MoveRows(1, shift, measure);
        break;
    case VK_PRIOR:
    case VK_NEXT:
        if (m_editor.MultiLine()) {
            // A page is the number of whole rows that fit, at least one: a height of 100 with
            // 16-pixel lines moves 6 rows.
            const int page = std::max(1, TextRect().Height() / LineHeight());
            m_editor.MoveRows(Key == VK_PRIOR ? -page : page, shift, measure);
        }
        break;
    // A single-line control has no separate line start, so Home and End there always ask for the
    // ends of the whole text, as Ctrl does in a memo.
    case VK_HOME: m_editor.MoveHome(shift, ctrl || !m_editor.MultiLine()); break;
    case VK_END: m_editor.MoveEnd(shift, ctrl || !m_editor.MultiLine()); break;
    case VK_DELETE:
        // Cut and paste call edited() themselves with their own result. The local changed stays
        // false for them, so the call at the end does not report the same change twice.
        if (shift) CutToClipboard();
        else changed = m_editor.DeleteForward();
        break;
    case VK_INSERT:
        if (shift) PasteFromClipboard();
        else if (ctrl) CopyToClipboard();
        else handled = false;
        break;
    default:
        handled = false;
        // Ctrl together with Alt is left alone because Windows reports AltGr that way, and on many
        // keyboards AltGr types ordinary characters.
        if (ctrl && !Shift.Contains(ssAlt)) {
            handled = true;
            switch (Key) {
            case 'A': m_editor.SelectAll(); break;
            case 'C': CopyToClipboard(); break;
            case 'X': CutToClipboard(); break;
            case 'V': PasteFromClipboard(); break;
            case 'Z': changed = m_editor.Undo(); break;
            default: handled = false; break;
            }
        }
        break;
    }
    if (handled) {
        edited(changed);
        // Clearing the key tells the caller it was used. Keys that were not handled keep their
        // value and pass on.
        Key = 0;
    }
}

void TCustomEdit::KeyPress(char16_t& Key)
{
    TCustomControl::KeyPress(Key);
    if (Key == 0) return;
    bool changed = false;
    if (Key == u'\b') {
        // Reads the Ctrl key's state directly, since this method receives no shift state.
        changed = win::GetKeyState(win::VK_CONTROL) < 0 ? m_editor.DeleteWordBack() : m_editor.DeleteBack();
    } else if (Key == u'\r' || Key == u'\n') {
        // An unwanted Return leaves Key as it was, so the caller still sees it. A wanted one is
        // inserted as \n, the model's own line break, whichever of the two characters arrived.
        if (!WantReturns()) return;
        changed = m_editor.InsertChar(u'\n');
    } else if (Key == u'\t') {
        if (!WantTabs()) return;
        changed = m_editor.InsertChar(u'\t');
    } else if (Key < 32 || Key == 127) {
        return; // control characters (Ctrl+letters) are commands, handled on key down
    } else if (Key >= 0xD800 && Key <= 0xDBFF) {
        // A pair typed as two characters goes in whole or not at all.
        m_pendingHigh = Key;
        // Nothing is inserted yet. For U+1F600 the first call keeps D83D, and the next one, with
        // DE00, inserts both as one replacement. A second half with no first half waiting is
        // swallowed and changes nothing.
        Key = 0;
        return;
    } else if (Key >= 0xDC00 && Key <= 0xDFFF) {
        if (m_pendingHigh) changed = m_editor.ReplaceSelection(String{m_pendingHigh, Key});
        m_pendingHigh = 0;
    } else {
        changed = m_editor.InsertChar(Key);
    }
    m_pendingHigh = 0;
    Key = 0;
    edited(changed);
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        // Focus comes before the caret is placed, so whatever DoEnter does to the selection is
        // done by the time the click sets its own position.
        if (CanFocus() && !Focused()) SetFocus();
        // The second press of a double click does not move the caret, leaving it in place for
        // DblClick to find the word around it.
        if (!Shift.Contains(ssDouble)) {
            m_editor.SetCaret(PosFromPoint(X, Y), Shift.Contains(ssShift));
            m_selecting = true;
            edited(false);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::MouseMove(TShiftState Shift, int X, int Y)
{
    if (m_selecting && Shift.Contains(ssLeft)) {
        // Passing true keeps the selection's anchor where the press put it and moves just the
        // caret end, so dragging back past the anchor works as well.
        m_editor.SetCaret(PosFromPoint(X, Y), true);
        edited(false);
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) m_selecting = false;
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomEdit::DblClick()
{
    const int p = m_editor.CaretPos();
    m_editor.SetSelection(m_editor.WordStart(p), m_editor.WordEnd(p) - m_editor.WordStart(p));
    // Ends the drag, or the slightest mouse movement before release would replace the selected
    // word with a range up to the pointer.
    m_selecting = false;
    edited(false);
    TCustomControl::DblClick();
}

void TCustomEdit::DoEnter()
{
    // Select-all applies when focus arrives by other means than the left button. During a click
    // the button is down, and selecting everything would fight with the caret position the click
    // is about to set.
    if (m_autoSelect && !m_editor.MultiLine() && !(win::GetKeyState(win::VK_LBUTTON) < 0)) m_editor.SelectAll();
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomEdit::DoExit()
{
    m_selecting = false;
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomEdit::PaintBackground(TCanvas* c)
{
    RECT r = ClientRect();
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(m_enabled ? m_color : clBtnFace);
    c->FillRect(r);
    if (m_borderStyle == bsSingle) {
        c->Brush()->SetColor(clBtnShadow);
        c->FrameRect(r);
    }
}

void TCustomEdit::PaintTextHint(TCanvas* c, const RECT& tr)
{
    c->Font()->SetColor(clGrayText);
    c->Brush()->SetStyle(bsClear);
    RECT hr = tr;
    String hint = m_textHint;
    const win::UINT align = Alignment() == taRightJustify ? win::DT_RIGHT : Alignment() == taCenter ? win::DT_CENTER : win::DT_LEFT;
    // DT_NOPREFIX makes an ampersand in the hint show as typed instead of underlining the next
    // letter.
    c->TextRect(hr, hint, (m_editor.MultiLine() ? win::DT_WORDBREAK : win::DT_SINGLELINE) | win::DT_NOPREFIX | align);
}

void TCustomEdit::Paint()
{
    TCanvas* c = Canvas();
    PaintBackground(c);
    const RECT tr = TextRect();
    c->Font()->Assign(m_font.get());
    win::HDC dc = c->Handle();
    // The clip keeps scrolled text and half-visible rows off the border. Saving and restoring the
    // DC confines it to this method, so later drawing on the canvas is not cut off.
    const int saved = win::SaveDC(dc);
    win::IntersectClipRect(dc, tr.left, tr.top, tr.right, tr.bottom);
    if (HintShowing()) {
        PaintTextHint(c, tr);
        PaintCaret(c, tr); // a hint that stays while focused keeps the caret in sight
    } else {
        PaintText(c, tr);
    }
    win::RestoreDC(dc, saved);
}

// Draws each visible row in full, then draws the selected part again over it on the highlight
// colour. It relies on the rows and m_topRow from the last UpdateLayout and stops at the first row
// below the text area.
void TCustomEdit::PaintText(TCanvas* c, const RECT& tr)
{
    const int lh = LineHeight();
    auto measure = Measurer();
    const bool showSel = m_editor.SelLength() > 0 && (Focused() || !m_hideSelection);
    const int selA = m_editor.SelStart(), selB = m_editor.SelStart() + m_editor.SelLength();
    const auto& rows = m_editor.Rows();
    int y = tr.top;
    if (!m_editor.MultiLine()) y = tr.top + std::max(0, (tr.Height() - lh) / 2);
    c->Brush()->SetStyle(bsClear);
    for (int i = m_editor.MultiLine() ? m_topRow : 0; i < int(rows.size()) && y < tr.bottom; ++i) {
        const auto& row = rows[size_t(i)];
        const String text = m_editor.DisplayRange(row.Start, row.End);
        const int x0 = tr.left - m_scrollX + m_editor.RowOffset(i);
        // Set again for each row, because a selected part in the row before leaves the highlight
        // text colour in the font.
        c->Font()->SetColor(TextColor());
        c->TextOut(x0, y, text);
        if (showSel) {
            // Cuts the selection down to this row. For a row from 10 to 15 and a selection from 12
            // to 20, a is 12 and b is 15, so characters 2 to 4 of the row are highlighted. These
            // offsets index the displayed text, so DisplayRange has to return one character per
            // stored character.
            const int a = std::max(selA, row.Start), b = std::min(selB, row.End);
            if (a < b) {
                const int xa = x0 + measure(text.substr(0, size_t(a - row.Start)));
                const int xb = x0 + measure(text.substr(0, size_t(b - row.Start)));
                c->Brush()->SetStyle(bsSolid);
                c->Brush()->SetColor(clHighlight);
                RECT sr{xa, y, xb, y + lh};
                c->FillRect(sr);
                c->Brush()->SetStyle(bsClear);
                c->Font()->SetColor(clHighlightText);
                c->TextOut(xa, y, text.substr(size_t(a - row.Start), size_t(b - a)));
            }
        }
        y += lh;
    }
    PaintCaret(c, tr);
}

// The caret is a line drawn as part of painting, not a system caret, so moving it requires a
// repaint. Its vertical position must use the same formula as the rows in PaintText, or the two
// drift apart.
void TCustomEdit::PaintCaret(TCanvas* c, const RECT& tr)
{
    if (!Focused() || m_caretHidden) return;
    const int lh = LineHeight();
    const int row = m_editor.RowOf(m_editor.CaretPos());
    const int cy = m_editor.MultiLine() ? tr.top + (row - m_topRow) * lh : tr.top + std::max(0, (tr.Height() - lh) / 2);
    const int cx = tr.left - m_scrollX + m_editor.XOf(m_editor.CaretPos(), Measurer());
    c->Pen()->SetColor(m_font->Color());
    c->Pen()->SetWidth(1);
    c->MoveTo(cx, cy);
    c->LineTo(cx, cy + lh);
}

// [SECTION] memo -------------------------------------------------------------------------------------------
TMemo::TMemo(rtl::TComponent* AOwner) : TCustomEdit(AOwner, true), m_lines(std::make_unique<TMemoStrings>(this))
{
    // A memo does not select all on entry; its class description gives the matching default of
    // false.
    m_autoSelect = false;
}

TMemo::~TMemo() = default;

void TMemo::DescribeClass(rtl::TClassBuilder<TMemo>& c)
{
    // Text is not stored because Lines covers the same content, and storing both would write it
    // twice.
    c.Property(u"Text", &TMemo::Text, &TMemo::SetText).Stored(false);
    c.Property(u"Lines", &TMemo::Lines, &TMemo::SetLines);
    c.Property(u"WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap).Default(true);
    c.Property(u"ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars).Default(ssNone);
    c.Property(u"WantReturns", &TMemo::GetWantReturns, &TMemo::SetWantReturns).Default(true);
    c.Property(u"WantTabs", &TMemo::GetWantTabs, &TMemo::SetWantTabs).Default(false);
    c.Property(u"AutoSelect", &TMemo::AutoSelect, &TMemo::SetAutoSelect).Default(false);
}

void TMemo::CreateParams(TCreateParams& p)
{
    TCustomEdit::CreateParams(p);
    if (m_scrollBars == ssVertical || m_scrollBars == ssBoth) p.Style |= win::WS_VSCROLL;
    if (m_scrollBars == ssHorizontal || m_scrollBars == ssBoth) p.Style |= win::WS_HSCROLL;
}

void TMemo::SetScrollBars(TScrollStyle v)
{
    m_scrollBars = v;
    // Done before the handle check, since TextRect depends on the bars even when no window exists
    // yet. CreateParams adds the style bits later in that case.
    UpdateLayout(); // the text area changed
    Invalidate();
    if (!HandleAllocated()) return;
    // Both bar bits are cleared first and then set as needed, so going from both bars to one
    // removes the other. The window is kept and only its style changes.
    auto style = win::DWORD(win::GetWindowLongPtrW(Handle(), win::GWL_STYLE)) & ~(win::WS_VSCROLL | win::WS_HSCROLL);
    if (v == ssVertical || v == ssBoth) style |= win::WS_VSCROLL;
    if (v == ssHorizontal || v == ssBoth) style |= win::WS_HSCROLL;
    win::SetWindowLongPtrW(Handle(), win::GWL_STYLE, win::LONG_PTR(style));
    reportScrollRecords();
}

// Reserves room for the bars according to the property, not according to whether they have
// anything to scroll.
RECT TMemo::TextRect() const
{
    // BorderWidth frames the text and the bars' strips
    RECT r = TCustomEdit::TextRect();
    const int bw = BorderWidth();
    r.left += bw;
    r.top += bw;
    r.right -= bw;
    r.bottom -= bw;
    if (m_scrollBars == ssVertical || m_scrollBars == ssBoth) r.right -= win::GetSystemMetrics(win::SM_CXVSCROLL);
    if (m_scrollBars == ssHorizontal || m_scrollBars == ssBoth) r.bottom -= win::GetSystemMetrics(win::SM_CYHSCROLL);
    // A tiny memo may be narrower than its bar: 10 pixels less a 17-pixel bar would give a
    // negative width. The edges are held together so that width and height stop at 0.
    r.right = std::max(r.left, r.right);
    r.bottom = std::max(r.top, r.bottom);
    return r;
}

void TMemo::reportScrollRecords()
{
    if (!HandleAllocated() || m_scrollBars == ssNone) return;
    win::SCROLLINFO v;
    v.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    // The upper limit is inclusive, hence the minus 1. With 40 rows and a page of 10 the range
    // ends at 39, and Windows lets the thumb go no further than 30, where the last row is at the
    // bottom.
    v.nMax = std::max(0, RowCount() - 1);
    v.nPage = win::UINT(VisibleRows());
    v.nPos = m_topRow;
    win::SetScrollInfo(Handle(), win::SB_VERT, &v, win::TRUE);
    win::SCROLLINFO h;
    h.fMask = win::SIF_RANGE | win::SIF_PAGE | win::SIF_POS;
    h.nMax = std::max(0, m_contentWidth - 1);
    h.nPage = win::UINT(std::max(0, TextRect().Width()));
    h.nPos = m_scrollX;
    win::SetScrollInfo(Handle(), win::SB_HORZ, &h, win::TRUE);
}

void TMemo::SetWordWrap(bool v)
{
    m_wordWrap = v;
    UpdateLayout();
    Invalidate();
}


POINT TMemo::CaretPos() const
{
    const String& t = m_editor.Text();
    const int p = m_editor.CaretPos();
    int line = 0, lineStart = 0;
    for (int i = 0; i < p; ++i)
        if (t[size_t(i)] == u'\n') {
            ++line;
            lineStart = i + 1;
        }
    return POINT{p - lineStart, line};
}

// Splits the model's text into lines and keeps the result until the model's version changes. The
// returned reference is to the cache itself, which a later call may rebuild, so the editing
// methods below work on a copy. Empty text gives no lines, while "a\n" gives two, the second one
// empty.
const std::vector<String>& TMemoStrings::lines() const
{
    const TTextEditor& e = m_memo->Editor();
    if (m_cacheVersion == e.Version()) return m_cache;
    m_cache.clear();
    const String& t = e.Text();
    m_cacheVersion = e.Version();
    if (t.empty()) return m_cache;
    size_t start = 0;
    for (;;) {
        const size_t nl = t.find(u'\n', start);
        m_cache.push_back(t.substr(start, nl == String::npos ? String::npos : nl - start));
        if (nl == String::npos) break;
        start = nl + 1;
    }
    return m_cache;
}

// Joins the lines with breaks between them and none after the last, then replaces the memo's whole
// text. Every single-line edit passes through here, so its cost grows with the size of the text.
void TMemoStrings::setLines(const std::vector<String>& l)
{
    String text;
    for (size_t i = 0; i < l.size(); ++i) text += (i ? u"\r\n" : u"") + l[i];
    m_memo->SetText(text);
}

int TMemoStrings::Count() const { return int(lines().size()); }
String TMemoStrings::Get(int index) const
{
    const auto& l = lines();
    if (index < 0 || index >= int(l.size())) throw rtl::EStringListError(rtl::Format(u"List index out of bounds (%d)", {index}));
    return l[size_t(index)];
}
void TMemoStrings::Put(int index, const String& s)
{
    auto l = lines();
    if (index < 0 || index >= int(l.size())) throw rtl::EStringListError(rtl::Format(u"List index out of bounds (%d)", {index}));
    l[size_t(index)] = s;
    setLines(l);
}
void TMemoStrings::Clear() { m_memo->SetText(String()); }
void TMemoStrings::Delete(int index)
{
    auto l = lines();
    if (index < 0 || index >= int(l.size())) throw rtl::EStringListError(rtl::Format(u"List index out of bounds (%d)", {index}));
    l.erase(l.begin() + index);
    setLines(l);
}
void TMemoStrings::Insert(int index, const String& s)
{
    auto l = lines();
    // Unlike the other methods, an index equal to the count is allowed here and appends the line.
    if (index < 0 || index > int(l.size())) throw rtl::EStringListError(rtl::Format(u"List index out of bounds (%d)", {index}));
    l.insert(l.begin() + index, s);
    setLines(l);
}
void TMemoStrings::SetText(rtl::StringView text)
{
    String t(text);
    // A trailing line break ends the last line; it adds no empty line.
    if (t.size() >= 2 && t.substr(t.size() - 2) == u"\r\n") t.resize(t.size() - 2);
    else if (!t.empty() && (t.back() == u'\n' || t.back() == u'\r')) t.pop_back();
    m_memo->SetText(t);
}

} // namespace vcl
