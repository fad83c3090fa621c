#pragma once
// Text editing of our own: TCustomEdit (one line) and TMemo (plain text, many lines, word wrap),
// drawn by themselves on the window layer.
//
// TTextEditor holds the editing state shared by both: the text, the caret and the selection
// (SelStart / SelLength, 0-based, in UTF-16 units), one step of undo, the maximum length,
// character case, password masking (a masked field never gives its text to the clipboard:
// copy and cut do nothing) and the layout of the text into rows for a given width (word wrap).
// Line breaks are kept as "\n" inside; Text of a memo reads with CR LF between lines and takes
// any of CR LF, LF or CR.

#include "platform/rtl/StringList.h"
#include "platform/vcl/controls/Controls.h"

#include <functional>
#include <memory>
#include <vector>

namespace vcl {

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
RTL_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase)
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
RTL_ENUM(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth)

// [SECTION] the editing model ---------------------------------------------------------------------
class TTextEditor {
public:
    using Measure = std::function<int(const String& text)>; // pixel width of a text
    // The advances of a run of text shaped once: ends[i] is the width of text[0..i] (count entries).
    using Shaper = std::function<void(const char16_t* text, int count, std::vector<int>& ends)>;

    explicit TTextEditor(bool multiLine) : m_multiLine(multiLine) {}

    const String& Text() const { return m_text; }
    void SetText(const String& text); // keeps nothing to undo; caret at the end
    int Length() const { return int(m_text.size()); }
    // Counts every change of the text (readers cache what they derive from it).
    uint64_t Version() const { return m_version; }
    bool MultiLine() const { return m_multiLine; }

    int SelStart() const { return std::min(m_anchor, m_caret); }
    int SelLength() const { return std::abs(m_caret - m_anchor); }
    String SelText() const { return m_text.substr(size_t(SelStart()), size_t(SelLength())); }
    int CaretPos() const { return m_caret; }
    void SetSelection(int start, int length); // clamped; the caret goes to the end of it
    void SetCaret(int pos, bool extend);      // extend: keep the anchor (a shift selection)
    void SelectAll() { SetSelection(0, Length()); }

    // Replaces the selection with text (cut to MaxLength, case applied, line breaks removed for a
    // single line). Answers false when nothing could change (read-only, full).
    bool ReplaceSelection(const String& text);
    bool InsertChar(char16_t c);
    bool DeleteBack();    // Backspace
    bool DeleteForward(); // Delete
    bool DeleteWordBack();

    bool Undo();
    bool CanUndo() const { return m_hasUndo; }
    void ClearUndo() { m_hasUndo = false; }

    // The text the clipboard gets for copy/cut (nothing for a masked field).
    bool CanCopy() const { return SelLength() > 0 && m_passwordChar == 0; }

    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int v) { m_maxLength = std::max(0, v); }
    char16_t PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(char16_t c) { m_passwordChar = c; }
    TEditCharCase CharCase() const { return m_charCase; }
    void SetCharCase(TEditCharCase v);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    bool Modified() const { return m_modified; }
    void SetModified(bool v) { m_modified = v; }

    // The text as drawn (the mask for every character of a password field), whole or a range.
    String DisplayText() const;
    String DisplayRange(int start, int end) const;

    // pos as a caret place: never between the two halves of a surrogate pair.
    int Boundary(int pos) const;
    // The caret position one character before or after `pos`: a surrogate pair is one step.
    int PrevChar(int pos) const;
    int NextChar(int pos) const;

    // Word positions for Ctrl+arrows and double clicks.
    int WordStart(int pos) const;
    int WordEnd(int pos) const;
    int PrevWord(int pos) const;
    int NextWord(int pos) const;

    // [SECTION] layout: the text cut into rows of at most `width` pixels (word wrap on) or at line
    // breaks only. A row is [Start, End) of the text, End before the "\n" or the wrap point; Width
    // is its width in pixels. Each paragraph is shaped once and wrapped from its advances; after
    // an edit only the paragraphs it touched are wrapped again. Without a shaper the advances come
    // from measuring each character alone.
    struct Row {
        int Start = 0, End = 0, Width = 0;
    };
    void Layout(int width, bool wordWrap, const Measure& measure, const Shaper& shaper = {});
    // The next Layout wraps everything again (the font changed).
    void InvalidateLayout() { m_layoutValid = false; }
    const std::vector<Row>& Rows() const { return m_rows; }
    int WidestRow() const;
    // Characters handed to the shaper so far (wrapping must stay linear in the text).
    uint64_t ShapedChars() const { return m_shapedChars; }
    int RowOf(int pos) const;
    // Rows are aligned (left, right or centred) in a box of AlignWidth pixels from the text
    // area's left; RowOffset is where a row starts in it.
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment v) { m_alignment = v; }
    void SetAlignWidth(int v) { m_alignWidth = v; }
    int RowOffset(int row) const;
    // The x of a position (from the text area's left, its row's offset included), and the
    // position nearest to such an x in a row.
    int XOf(int pos, const Measure& measure) const;
    int PosAt(int row, int x, const Measure& measure) const;
    // Caret moves by rows (Up/Down keep the wanted x).
    void MoveRows(int delta, bool extend, const Measure& measure);
    void MoveHome(bool extend, bool wholeText);
    void MoveEnd(bool extend, bool wholeText);

private:
    bool replaceKeepingUndo(int caret, int anchor);
    String fit(const String& text) const;
    // Puts `text` in place of [start, start + length) and keeps the rows in step.
    void replaceText(int start, int length, const String& text);
    void wrapAll();
    // Rows of the paragraphs in [from, to] (from at a paragraph start, to at its end).
    void wrapParagraphs(int from, int to, std::vector<Row>& out);
    void wrapParagraph(int from, int to, std::vector<Row>& out);

    bool m_multiLine;
    String m_text;
    int m_caret = 0, m_anchor = 0;
    int m_wantedX = -1;
    int m_maxLength = 0;
    char16_t m_passwordChar = 0;
    TEditCharCase m_charCase = ecNormal;
    bool m_readOnly = false, m_modified = false;
    // One step of undo: what the last change removed at m_undoStart, how long the text it put
    // there is, and the selection before it.
    bool m_hasUndo = false;
    int m_undoStart = 0, m_undoInserted = 0;
    String m_undoRemoved;
    int m_undoCaret = 0, m_undoAnchor = 0;
    std::vector<Row> m_rows{Row{}};
    TAlignment m_alignment = taLeftJustify;
    int m_alignWidth = 0;
    // The layout the rows were made for.
    bool m_layoutValid = false;
    int m_layoutWidth = 0;
    bool m_layoutWrap = false;
    Measure m_measure;
    Shaper m_shaper;
    std::vector<int> m_ends; // scratch advances of one paragraph
    uint64_t m_shapedChars = 0;
    uint64_t m_version = 0;
};

// [SECTION] the controls -------------------------------------------------------------------------
class TCustomEdit : public TCustomControl {
    RTL_CLASS(TCustomEdit, TCustomControl)
public:
    explicit TCustomEdit(rtl::TComponent* AOwner, bool multiLine = false);
    ~TCustomEdit() override;
    static void DescribeClass(rtl::TClassBuilder<TCustomEdit>& c);

    TTextEditor& Editor() { return m_editor; }
    const TTextEditor& Editor() const { return m_editor; }
    int MaxLength() const { return m_editor.MaxLength(); }
    void SetMaxLength(int v) { m_editor.SetMaxLength(v); }
    char16_t PasswordChar() const { return m_editor.PasswordChar(); }
    void SetPasswordChar(char16_t v);
    TEditCharCase CharCase() const { return m_editor.CharCase(); }
    void SetCharCase(TEditCharCase v);
    bool ReadOnly() const { return m_editor.ReadOnly(); }
    void SetReadOnly(bool v) { m_editor.SetReadOnly(v); }
    // Where the rows sit in the text area; the caret, the selection and mouse hits follow.
    TAlignment Alignment() const { return m_editor.Alignment(); }
    void SetAlignment(TAlignment v);
    String TextHint() const { return m_textHint; }
    void SetTextHint(const String& v);
    bool AutoSelect() const { return m_autoSelect; }
    void SetAutoSelect(bool v) { m_autoSelect = v; }
    bool HideSelection() const { return m_hideSelection; }
    void SetHideSelection(bool v);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle v);
    bool Modified() const { return m_editor.Modified(); }
    void SetModified(bool v) { m_editor.SetModified(v); }

    int SelStart() const { return m_editor.SelStart(); }
    void SetSelStart(int v);
    int SelLength() const { return m_editor.SelLength(); }
    void SetSelLength(int v);
    String SelText() const { return m_editor.SelText(); }
    void SetSelText(const String& v);
    void SelectAll();
    void ClearSelection();
    void Clear();
    // Password fields refuse copy and cut: the clipboard keeps what it had.
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void Undo();
    bool CanUndo() const { return m_editor.CanUndo(); }
    void ClearUndo() { m_editor.ClearUndo(); }

    // A hidden caret is not drawn (the field still takes keys).
    bool CaretHidden() const { return m_caretHidden; }
    void SetCaretHidden(bool v);
    // Whether the hint text shows now (empty and unfocused).
    virtual bool HintShowing() const;
    // The text area inside the border (a skinned edit narrows it by its margins).
    virtual RECT TextRect() const;
    int LineHeight();

    rtl::TNotifyEvent OnChange;
    void Dispatch(TMessage& m) override;

    // The first row shown and the horizontal scroll offset (pixels).
    int TopRow() const { return m_topRow; }
    void SetTopRow(int row);
    int ScrollX() const { return m_scrollX; }
    void SetScrollX(int x);
    int RowCount() const { return int(m_editor.Rows().size()); }
    int VisibleRows();
    // The client point of a text position (the top left of its character cell) and the position
    // nearest to a client point.
    POINT PosToPoint(int pos);
    int PosFromPoint(int x, int y);
    // The width of the widest row and the height of all rows, pixels (what a bar needs).
    int ContentWidth() const { return m_contentWidth; }
    int ContentHeight() { return RowCount() * LineHeight(); }
    void CreateParams(TCreateParams& Params) override;

protected:
    String GetText() const override;
    void TextChanged() override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char16_t& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void DoEnter() override;
    void DoExit() override;
    virtual void Change();
    // Paint in three steps a skinned edit replaces: what lies under the text (colour and border),
    // the hint of an empty field, and the text with selection and caret, drawn transparently.
    virtual void PaintBackground(TCanvas* Canvas);
    virtual void PaintTextHint(TCanvas* Canvas, const RECT& TextArea);
    void PaintCaret(TCanvas* Canvas, const RECT& TextArea);
    void PaintText(TCanvas* Canvas, const RECT& TextArea);
    virtual TColor TextColor() const { return m_enabled ? m_font->Color() : clGrayText; }
    virtual bool WordWrapOn() const { return false; }
    virtual bool WantReturns() const { return false; }
    virtual bool WantTabs() const { return false; }
    // Relayouts the rows and keeps the caret in view.
    void UpdateLayout();
    // Told after the change, after a move of the selection or caret, after scrolling, and when
    // the content's size changed (the skinned memo keeps its bars in step through these).
    virtual void SelectionChanged() {}
    virtual void Scrolled() {}
    virtual void ContentSizeChanged(int Width, int Height) { (void)Width, (void)Height; }
    // Whether keys may go through the input-method server (never for a password field, whose
    // method window would show the secret); applied to the window by UpdateInputMethod.
    virtual bool UsesInputMethodServer() const { return m_editor.PasswordChar() == 0; }
    void UpdateInputMethod();
    void CreateWnd() override;
    // A committed composition goes in at once: one change, one undo step. False without an input
    // context (the default handling then types it as characters).
    bool InsertComposition();
    // The editor messages (EM_*, WM_SETTEXT, WM_VSCROLL...) answered by number; false: not one.
    bool EditorMessage(TMessage& m);
    void notifyState();
    TTextEditor::Measure Measurer();
    TTextEditor::Shaper Shaper();
    void edited(bool changed);

    TTextEditor m_editor;
    String m_textHint;
    bool m_autoSelect = true, m_hideSelection = true;
    TBorderStyle m_borderStyle = bsSingle;
    int m_topRow = 0, m_scrollX = 0;
    bool m_selecting = false;
    bool m_inSetText = false;
    bool m_caretHidden = false;
    char16_t m_pendingHigh = 0; // the first half of a typed surrogate pair, waiting for the second
    int m_contentWidth = 0;
    int m_lastSelStart = 0, m_lastSelLength = 0, m_lastTopRow = 0, m_lastScrollX = 0;
    int m_lastContentW = -1, m_lastContentH = -1;
    win::HDC m_measureDC = nullptr;
    win::HGDIOBJ m_measureOld = nullptr;
};

class TEdit : public TCustomEdit {
    RTL_CLASS(TEdit, TCustomEdit)
public:
    explicit TEdit(rtl::TComponent* AOwner) : TCustomEdit(AOwner, false) {}
};

class TMemo;
// The memo's lines as a string list over its text.
class TMemoStrings : public rtl::TStrings {
public:
    explicit TMemoStrings(TMemo* memo) : m_memo(memo) {}
    int Count() const override;
    String Get(int index) const override;
    void Put(int index, const String& s) override;
    void Clear() override;
    void Delete(int index) override;
    void Insert(int index, const String& s) override;
    void SetText(rtl::StringView text) override;

private:
    // The lines, split once per version of the text.
    const std::vector<String>& lines() const;
    void setLines(const std::vector<String>& lines);
    TMemo* m_memo;
    mutable std::vector<String> m_cache;
    mutable uint64_t m_cacheVersion = ~uint64_t(0);
};

class TMemo : public TCustomEdit {
    RTL_CLASS(TMemo, TCustomEdit)
public:
    explicit TMemo(rtl::TComponent* AOwner);
    ~TMemo() override;
    static void DescribeClass(rtl::TClassBuilder<TMemo>& c);
    rtl::TStrings* Lines() const { return m_lines.get(); }
    void SetLines(rtl::TStrings* v) { m_lines->Assign(v); }
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool v);
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    // The window's scroll-bar records (WS_HSCROLL / WS_VSCROLL) follow the rows. Nothing is
    // drawn, but the text keeps inside BorderWidth and clear of where the bars sit: a strip of
    // SM_CXVSCROLL at the right and of SM_CYHSCROLL at the bottom.
    virtual void SetScrollBars(TScrollStyle v);
    void CreateParams(TCreateParams& Params) override;
    RECT TextRect() const override;
    void SetWantReturns(bool v) { m_wantReturns = v; }
    void SetWantTabs(bool v) { m_wantTabs = v; }
    bool GetWantReturns() const { return m_wantReturns; }
    bool GetWantTabs() const { return m_wantTabs; }
    // The row and column of the caret (CaretPos of the class library: Y is the line).
    POINT CaretPos() const;

protected:
    bool WordWrapOn() const override { return m_wordWrap; }
    void Scrolled() override { reportScrollRecords(); }
    void ContentSizeChanged(int, int) override { reportScrollRecords(); }
    void reportScrollRecords();
    bool WantReturns() const override { return m_wantReturns; }
    bool WantTabs() const override { return m_wantTabs; }

private:
    std::unique_ptr<TMemoStrings> m_lines;
    bool m_wordWrap = true, m_wantReturns = true, m_wantTabs = false;
    TScrollStyle m_scrollBars = ssNone;
};

void RegisterEditClasses();

} // namespace vcl
