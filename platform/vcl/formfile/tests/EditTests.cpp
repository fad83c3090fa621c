// The edit and memo: a table of editing cases over the editing model (keys as operations, a
// fixed-width measure so the wrap is exact), and the controls' clipboard and password rules.

#include "platform/vcl/formfile/tests/VclTestSupport.h"

#include <gtest/gtest.h>

using namespace vcl;
using namespace vcltest;

namespace {

// Every character 10 pixels wide.
const TTextEditor::Measure kFixed = [](const String& s) { return int(s.size()) * 10; };

// Operations: "t:text" types, "<" ">" move, "S<" "S>" extend, "^" "$" home/end, "S^" "S$",
// "B" backspace, "D" delete, "A" select all, "U" undo, "sel:a,n" selects, "v" down, "u" up.
void Apply(TTextEditor& e, const std::string& ops)
{
    size_t i = 0;
    auto next = [&]() {
        const size_t sp = ops.find(' ', i);
        std::string op = ops.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        i = sp == std::string::npos ? ops.size() : sp + 1;
        return op;
    };
    while (i < ops.size()) {
        const std::string op = next();
        if (op.rfind("t:", 0) == 0) {
            for (char16_t c : rtl::Utf8ToString(op.substr(2))) e.InsertChar(c == u'_' ? u' ' : c == u'~' ? u'\n' : c);
        } else if (op.rfind("sel:", 0) == 0) {
            const size_t comma = op.find(',');
            e.SetSelection(std::stoi(op.substr(4, comma - 4)), std::stoi(op.substr(comma + 1)));
        } else if (op == "<") e.SetCaret(e.CaretPos() - 1, false);
        else if (op == ">") e.SetCaret(e.CaretPos() + 1, false);
        else if (op == "S<") e.SetCaret(e.CaretPos() - 1, true);
        else if (op == "S>") e.SetCaret(e.CaretPos() + 1, true);
        else if (op == "^") e.MoveHome(false, false);
        else if (op == "$") e.MoveEnd(false, false);
        else if (op == "S^") e.MoveHome(true, false);
        else if (op == "S$") e.MoveEnd(true, false);
        else if (op == "B") e.DeleteBack();
        else if (op == "D") e.DeleteForward();
        else if (op == "A") e.SelectAll();
        else if (op == "U") e.Undo();
        else if (op == "v") e.MoveRows(1, false, kFixed);
        else if (op == "u") e.MoveRows(-1, false, kFixed);
        else if (op == "L") e.Layout(60, true, kFixed);
        else FAIL() << "unknown op " << op;
        e.Layout(0, false, kFixed); // the controls lay out after every change
    }
}

struct EditCase {
    const char* name;
    bool multiLine;
    int maxLength;
    const char16_t* start;
    const char* ops;
    const char16_t* text;
    int selStart, selLength;
};

TEST(EditModel, TableOfEditingCases)
{
    const EditCase cases[] = {
        {"typing appends", false, 0, u"", "t:abc", u"abc", 3, 0},
        {"move and insert", false, 0, u"ac", "< t:b", u"abc", 2, 0},
        {"shift selects back", false, 0, u"hello", "S< S< S<", u"hello", 2, 3},
        {"typing replaces the selection", false, 0, u"hello", "S< S< S< t:p", u"hep", 3, 0},
        {"backspace and delete", false, 0, u"abcd", "< < B D", u"ad", 1, 0},
        {"backspace at start does nothing", false, 0, u"ab", "^ B", u"ab", 0, 0},
        {"select all and delete", false, 0, u"abc", "A D", u"", 0, 0},
        {"selection by index", false, 0, u"abcdef", "sel:1,3 B", u"aef", 1, 0},
        {"selection is clamped", false, 0, u"abc", "sel:2,10", u"abc", 2, 1},
        {"max length stops typing", false, 4, u"", "t:abcdef", u"abcd", 4, 0},
        {"max length allows replacing", false, 4, u"abcd", "S< t:xy", u"abcx", 4, 0},
        {"single line drops line breaks", false, 0, u"", "t:a~b", u"ab", 2, 0},
        {"undo one step", false, 0, u"abc", "B U", u"abc", 3, 0},
        {"undo twice redoes", false, 0, u"abc", "B U U", u"ab", 2, 0},
        {"home and end", false, 0, u"abc", "^ t:x $ t:y", u"xabcy", 5, 0},
        {"memo keeps line breaks", true, 0, u"", "t:ab~cd", u"ab\ncd", 5, 0},
        {"memo up keeps the column", true, 0, u"abcd\nef\nghij", "u u t:X", u"abcdX\nef\nghij", 5, 0},
        {"memo down at the end of a short line", true, 0, u"abcd\nef\nghij", "sel:3,0 v t:X", u"abcd\nefX\nghij", 8, 0},
        {"memo row end is the line end", true, 0, u"ab\ncd", "sel:0,0 S$ D", u"\ncd", 0, 0},
    };
    for (const EditCase& c : cases) {
        TTextEditor e(c.multiLine);
        e.SetMaxLength(c.maxLength);
        e.SetText(c.start);
        e.Layout(0, false, kFixed);
        Apply(e, c.ops);
        EXPECT_EQ(e.Text(), String(c.text)) << c.name;
        EXPECT_EQ(e.SelStart(), c.selStart) << c.name;
        EXPECT_EQ(e.SelLength(), c.selLength) << c.name;
    }
}

TEST(EditModel, SurrogatePairsAreOneCaretStep)
{
    // U+1F600 is two UTF-16 units: arrows, deletion, wrapping and clicks never split it.
    const String smile = u"\U0001F600";
    TTextEditor e(true);
    e.SetText(u"a" + smile + u"b");
    EXPECT_EQ(e.NextChar(1), 3);
    EXPECT_EQ(e.PrevChar(3), 1);
    EXPECT_EQ(e.PrevChar(0), 0);
    EXPECT_EQ(e.NextChar(4), 4);
    e.SetCaret(3, false);
    EXPECT_TRUE(e.DeleteBack());
    EXPECT_EQ(e.Text(), u"ab");
    e.SetText(smile + smile + smile);
    e.Layout(30, true, kFixed); // three units fit, but a row may not end inside a pair
    std::vector<std::pair<int, int>> rows;
    for (const auto& r : e.Rows()) rows.emplace_back(r.Start, r.End);
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{0, 2}, {2, 4}, {4, 6}}));
    e.Layout(0, false, kFixed);
    EXPECT_EQ(e.PosAt(0, 12, kFixed), 2); // the middle of the pair is no caret place
}

TEST(EditModel, WordWrapBreaksAtBlanksAndInsideLongWords)
{
    struct Wrap {
        const char16_t* text;
        int width;
        std::vector<std::pair<int, int>> rows;
    };
    const Wrap cases[] = {
        {u"aaa bbb ccc", 80, {{0, 8}, {8, 11}}},          // "aaa bbb " fits, then "ccc"
        {u"aaa bbb ccc", 60, {{0, 4}, {4, 8}, {8, 11}}},
        {u"abcdefghij", 40, {{0, 4}, {4, 8}, {8, 10}}},   // no blank: cut inside the word
        {u"ab\n\ncd", 100, {{0, 2}, {3, 3}, {4, 6}}},      // an empty line is a row of its own
        {u"", 50, {{0, 0}}},
    };
    for (const Wrap& w : cases) {
        TTextEditor e(true);
        e.SetText(w.text);
        e.Layout(w.width, true, kFixed);
        std::vector<std::pair<int, int>> rows;
        for (const auto& r : e.Rows()) rows.emplace_back(r.Start, r.End);
        EXPECT_EQ(rows, w.rows) << rtl::StringToUtf8(w.text) << " at " << w.width;
    }
    // The caret at a wrap point stands at the start of the next row; Down and Up keep the column.
    TTextEditor e(true);
    e.SetText(u"aaa bbb ccc");
    e.Layout(60, true, kFixed);
    EXPECT_EQ(e.RowOf(4), 1);
    EXPECT_EQ(e.RowOf(3), 0);
    e.SetCaret(1, false);
    e.MoveRows(1, false, kFixed);
    EXPECT_EQ(e.CaretPos(), 5);
    e.MoveRows(1, false, kFixed);
    EXPECT_EQ(e.CaretPos(), 9);
    e.MoveRows(1, false, kFixed);
    EXPECT_EQ(e.CaretPos(), 11); // below the last row: the end
    // Word moves for Ctrl+arrows and double clicks.
    EXPECT_EQ(e.PrevWord(6), 4);
    EXPECT_EQ(e.NextWord(1), 4);
    EXPECT_EQ(e.WordEnd(5), 7);
}

class EditControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpVcl();
        form.reset(new TForm(Application));
        form->SetBounds(0, 0, 300, 200);
        edit = new TEdit(form.get());
        edit->SetParent(form.get());
        memo = new TMemo(form.get());
        memo->SetParent(form.get());
        memo->SetBounds(0, 40, 200, 100);
        form->Show();
        Pump();
    }
    void TearDown() override
    {
        form.reset();
        Pump();
    }
    std::unique_ptr<TForm> form;
    TEdit* edit = nullptr;
    TMemo* memo = nullptr;
};

TEST_F(EditControl, ClipboardCopyCutPasteAndThePasswordRule)
{
    int changes = 0;
    edit->OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    edit->SetText(u"secret words");
    EXPECT_EQ(changes, 1);
    edit->SetSelStart(0);
    edit->SetSelLength(6);
    edit->CopyToClipboard();
    String clip;
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_EQ(clip, u"secret");
    edit->CutToClipboard();
    EXPECT_EQ(edit->Text(), u" words");
    edit->SetSelStart(6);
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->Text(), u" wordssecret");
    EXPECT_EQ(changes, 3);

    // A password field gives nothing to the clipboard, by method, message or key.
    win::SetClipboardText(u"before");
    edit->SetPasswordChar(u'*');
    edit->SelectAll();
    edit->CopyToClipboard();
    edit->CutToClipboard();
    edit->Perform(win::WM_COPY);
    edit->Perform(win::WM_CUT);
    edit->SetFocus();
    Pump();
    edit->SelectAll();
    Display()->KeyDown(win::VK_CONTROL);
    Display()->Type('C', u"\x03");
    Display()->Type('X', u"\x18");
    Display()->KeyUp(win::VK_CONTROL);
    Pump();
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_EQ(clip, u"before");
    EXPECT_EQ(edit->Text(), u" wordssecret");
    EXPECT_EQ(edit->Editor().DisplayText(), String(12, u'*'));
    // Pasting into it still works.
    edit->SetSelStart(0);
    edit->PasteFromClipboard();
    EXPECT_EQ(edit->Text(), u"before wordssecret");
}

TEST_F(EditControl, KeysEditTheFocusedFieldWithSelectionAndUndo)
{
    edit->SetMaxLength(8);
    edit->SetFocus();
    Pump();
    for (char16_t ch : String(u"abcdefghij")) Display()->Type(win::UINT(ch - u'a' + 'A'), String(1, ch));
    Pump();
    EXPECT_EQ(edit->Text(), u"abcdefgh"); // cut at the maximum length
    Display()->KeyDown(win::VK_SHIFT);
    Display()->Type(win::VK_LEFT, {});
    Display()->Type(win::VK_LEFT, {});
    Display()->KeyUp(win::VK_SHIFT);
    Pump();
    EXPECT_EQ(edit->SelText(), u"gh");
    Display()->Type(win::VK_BACK, u"\b");
    Pump();
    EXPECT_EQ(edit->Text(), u"abcdef");
    Display()->KeyDown(win::VK_CONTROL);
    Display()->Type('Z', u"\x1A");
    Display()->KeyUp(win::VK_CONTROL);
    Pump();
    EXPECT_EQ(edit->Text(), u"abcdefgh");
    // Enter is no character of a single-line edit; the memo takes it and wraps long lines.
    Display()->Type(win::VK_RETURN, u"\r");
    Pump();
    EXPECT_EQ(edit->Text(), u"abcdefgh");
    memo->SetFocus();
    Pump();
    memo->Clear();
    for (int i = 0; i < 60; ++i) Display()->Type('W', u"w");
    Display()->Type(win::VK_RETURN, u"\r");
    Display()->Type('Z', u"z");
    Pump();
    EXPECT_EQ(memo->Lines()->Count(), 2);
    EXPECT_GT(memo->RowCount(), 2); // 60 characters do not fit 200 pixels
    EXPECT_EQ(memo->CaretPos(), (POINT{1, 1}));
}

TEST_F(EditControl, TextHintShowsOnlyWhenEmptyAndUnfocused)
{
    edit->SetTextHint(u"e-mail");
    memo->SetFocus();
    Pump();
    EXPECT_TRUE(edit->HintShowing());
    edit->SetFocus();
    Pump();
    EXPECT_FALSE(edit->HintShowing());
    memo->SetFocus();
    Pump();
    EXPECT_TRUE(edit->HintShowing());
    edit->SetText(u"x");
    EXPECT_FALSE(edit->HintShowing());
}

TEST_F(EditControl, MouseSetsTheCaretAndDragSelects)
{
    edit->SetText(u"abcdef");
    form->Update();
    // Click left of everything, drag to the far right: all selected.
    const POINT o = edit->ClientToScreen(POINT{0, 0});
    Display()->MouseMove(o.x + 1, o.y + 5);
    Display()->MouseDown();
    Pump();
    EXPECT_TRUE(edit->Focused());
    EXPECT_EQ(edit->SelStart(), 0);
    Display()->MouseMove(o.x + 118, o.y + 5);
    Pump();
    Display()->MouseUp();
    Pump();
    EXPECT_EQ(edit->SelText(), u"abcdef");
}

} // namespace
