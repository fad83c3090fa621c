// The skinned edit on the headless display: which state picture and font show for each state,
// when the hint shows and when its tooltip holds it, margins, the emulated disabled state, and
// the look of an e-mail field in its states.

#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/scrollbar/tests/ScrollBarFixture.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace sbtest;

namespace {

class SkinnedEdit : public BarTest {
protected:
    TQvEdit* NewEdit(int x = 20, int y = 20, int w = 327, int h = 32)
    {
        auto* e = new TQvEdit(Form());
        e->SetParent(Form());
        e->SetBounds(x, y, w, h);
        return e;
    }
    // A picture per state, each of its own colour.
    static void GivePictures(TQvEdit& e, std::initializer_list<TQvEdit::TStatePicture> which)
    {
        for (auto i : which) e.Image(i)->TakeGraphic(Solid(24, 24, Colours[i]));
    }
    static constexpr uint32_t Colours[TQvEdit::ipCount] = {0xFFFFFFFF, 0xFFE3F2FD, 0xFFBBDEFB,
                                                            0xFFFFCDD2, 0xFFE0E0E0, 0xFFFAFAFA};
};

TEST_F(SkinnedEdit, StatePictureFollowsDisabledFocusedErrorHotEmptyInThatOrder)
{
    using P = TQvEdit;
    struct Case {
        bool enabled, focused, error, hot, empty;
        TQvEdit::TStatePicture want;
    };
    const Case cases[] = {
        {true, false, false, false, false, P::ipNormal}, {true, false, false, false, true, P::ipEmpty},
        {true, false, false, true, true, P::ipOver},     {true, false, true, true, true, P::ipError},
        {true, true, true, true, true, P::ipSelected},   {false, true, true, true, true, P::ipDisabled},
        {false, false, true, false, false, P::ipDisabled}, {true, false, true, false, false, P::ipError},
    };
    for (const Case& c : cases) {
        TQvEdit& e = *NewEdit();
        GivePictures(e, {P::ipNormal, P::ipOver, P::ipSelected, P::ipError, P::ipDisabled, P::ipEmpty});
        if (!c.empty) e.SetText(u"a@b.c");
        if (c.focused) e.SetFocus();
        else {
            e.SetFocus(); // the empty mark comes on leaving
            Form()->DefocusControl(&e, false);
        }
        e.SetErrorMode(c.error);
        e.SetIsMouseOver(c.hot);
        e.SetEnabled(c.enabled);
        EXPECT_EQ(e.StatePicture(), e.Image(c.want))
            << c.enabled << c.focused << c.error << c.hot << c.empty << " want " << int(c.want);
        delete &e;
    }
    // a candidate counts only when its picture is set
    TQvEdit& e = *NewEdit();
    GivePictures(e, {P::ipNormal});
    e.SetErrorMode(true);
    EXPECT_EQ(e.StatePicture(), e.Image(P::ipNormal));
    TQvEdit& none = *NewEdit();
    EXPECT_EQ(none.StatePicture(), nullptr);
}

TEST_F(SkinnedEdit, StateFontsFollowTheNormalFontAndTheState)
{
    TQvEdit& e = *NewEdit();
    EXPECT_EQ(e.FontError()->Color(), vcl::clRed);
    EXPECT_EQ(e.FontDisabled()->Color(), vcl::clGray);
    e.FontNormal()->SetName(u"DejaVu Serif");
    e.FontNormal()->SetColor(vcl::TColor(0x123456));
    EXPECT_EQ(e.FontError()->Name(), u"DejaVu Serif") << "inherited from the normal font";
    EXPECT_EQ(e.FontError()->Color(), vcl::clRed) << "set locally: kept";
    EXPECT_EQ(e.Font()->Color(), vcl::TColor(0x123456));
    e.SetErrorMode(true);
    EXPECT_EQ(e.Font()->Color(), vcl::clRed);
    EXPECT_EQ(e.Font()->Name(), u"DejaVu Serif");
    e.SetEnabled(false);
    EXPECT_EQ(e.Font()->Color(), vcl::clGray);
    e.SetEnabled(true);
    e.SetErrorMode(false);
    EXPECT_EQ(e.Font()->Color(), vcl::TColor(0x123456));
}

TEST_F(SkinnedEdit, HintShowsOnEmptyTextAndItsTooltipOnlyWhenCut)
{
    TQvEdit& e = *NewEdit();
    e.SetTextHint(u"Please enter your correct email here");
    struct Case {
        bool always, focused, error, text, shown;
    };
    const Case cases[] = {
        {true, true, false, false, true},  {true, false, true, false, true},   {true, false, false, true, false},
        {false, true, false, false, false}, {false, false, true, false, false}, {false, false, false, false, true},
    };
    for (const Case& c : cases) {
        e.SetEditAlwaysShowEmpty(c.always);
        e.SetText(c.text ? u"x" : u"");
        e.SetFocus();
        if (!c.focused) Form()->DefocusControl(&e, false);
        e.SetErrorMode(c.error);
        EXPECT_EQ(e.HintShowing(), c.shown) << c.always << c.focused << c.error << c.text;
    }
    // the tooltip holds the hint only while it shows cut off
    e.SetShowHint(true);
    e.SetErrorMode(false);
    e.SetText(u"");
    Form()->DefocusControl(&e, false);
    Shot("edit_hint_whole.png");
    EXPECT_TRUE(e.ShowTextHint().empty());
    e.SetWidth(60);
    Shot("edit_hint_cut.png");
    EXPECT_EQ(e.ShowTextHint(), e.TextHint());
    vcl::THintInfo info;
    info.HintStr = u"short";
    e.Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info));
    EXPECT_EQ(info.HintStr, e.TextHint());
}

TEST_F(SkinnedEdit, MarginsNarrowTheTextAreaAndTheLineStaysCentred)
{
    TQvEdit& e = *NewEdit(20, 20, 327, 32);
    const RECT plain = e.TextRect();
    e.SetTextLeftMargin(6);
    e.SetTextRightMargin(6);
    const RECT r = e.TextRect();
    EXPECT_EQ(r.left, plain.left + 6);
    EXPECT_EQ(r.right, plain.right - 6);
    const int h = r.bottom - r.top;
    EXPECT_GT(h, 8);
    EXPECT_LE(std::abs((r.top - 0) - (32 - r.bottom)), 1) << "centred: " << r.top << ".." << r.bottom;
    e.SetHeight(48);
    const RECT tall = e.TextRect();
    EXPECT_LE(std::abs(tall.top - (48 - tall.bottom)), 1);
    e.FontNormal()->SetSize(16);
    const RECT big = e.TextRect();
    EXPECT_GT(big.bottom - big.top, h);
    EXPECT_LE(std::abs(big.top - (48 - big.bottom)), 1);
}

TEST_F(SkinnedEdit, DisabledFieldKeepsALiveWindowLetsClicksThroughAndGivesUpTheFocus)
{
    TQvEdit& e = *NewEdit();
    e.SetFocus();
    ASSERT_TRUE(e.Focused());
    e.SetEnabled(false);
    EXPECT_FALSE(e.Focused());
    EXPECT_TRUE(win::IsWindowEnabled(e.Handle()));
    EXPECT_EQ(e.Perform(win::WM_NCHITTEST, 0, 0), win::LRESULT(win::HTTRANSPARENT));
    const win::POINT inside = e.ClientToScreen(win::POINT{10, 10});
    EXPECT_EQ(win::WindowFromPoint(inside), Form()->Handle()) << "the click lands on what lies below";
    EXPECT_FALSE(e.CanFocus());
    win::SetFocus(e.Handle()); // focus given by the window layer is handed back
    EXPECT_FALSE(e.Focused());
    e.SetEnabled(true);
    EXPECT_EQ(win::WindowFromPoint(inside), e.Handle());
}

TEST_F(SkinnedEdit, CopyFiresOnTextCopyAndAPasswordNeverReachesTheClipboard)
{
    TQvEdit& e = *NewEdit();
    int copies = 0;
    e.OnTextCopy = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++copies; });
    e.SetText(u"secret");
    e.SelectAll();
    win::SetClipboardText(u"before");
    e.SetPasswordChar(u'*');
    e.Perform(win::WM_COPY);
    e.Perform(win::WM_CUT);
    rtl::String clip;
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_EQ(clip, u"before");
    EXPECT_EQ(e.Text(), u"secret");
    e.SetPasswordChar(0);
    e.Perform(win::WM_COPY);
    ASSERT_TRUE(win::GetClipboardText(clip));
    EXPECT_EQ(clip, u"secret");
    EXPECT_EQ(copies, 2);
}

TEST_F(SkinnedEdit, EmailFieldLooksInItsStates)
{
    using P = TQvEdit;
    TQvEdit& e = *NewEdit(20, 20, 327, 32);
    TQvEdit& f = *NewEdit(20, 70, 327, 32);
    TQvEdit& g = *NewEdit(20, 120, 327, 32);
    for (TQvEdit* x : {&e, &f, &g}) {
        x->Image(P::ipNormal)->TakeGraphic(Solid(24, 24, 0xFFF5F5F5));
        x->Image(P::ipSelected)->TakeGraphic(Solid(24, 24, 0xFF1E88E5));
        x->Image(P::ipOver)->TakeGraphic(Solid(24, 24, 0xFF1E88E5));
        x->Image(P::ipError)->TakeGraphic(Solid(24, 24, 0xFFFFEBEE));
        x->ImageOption()->SetValue(8, 8, 8, 8);
        x->SetTextLeftMargin(6);
        x->SetTextRightMargin(6);
        x->SetTextHint(u"Please enter your correct email here");
        x->SetColor(vcl::clNone);
    }
    f.SetText(u"someone@example.com");
    f.SetFocus();
    g.SetText(u"not an address");
    g.SetErrorMode(true);
    Form()->DefocusControl(&f, false);
    e.SetFocus();
    Form()->DefocusControl(&e, false);
    g.SetFocus();
    Form()->DefocusControl(&g, false);
    const win::PixelImage img = Shot("edit_states.png");
    auto px = [&](const TQvEdit& c, int x, int y) { return img.At(c.Left() + x, c.Top() + y) & 0xFFFFFF; };
    EXPECT_EQ(px(e, 1, 1), 0xF5F5F5u);
    EXPECT_EQ(px(g, 1, 1), 0xFFEBEEu) << "error picture";
    // grey hint pixels in the text area of the empty field; red text in the error field
    bool grey = false, red = false;
    for (int x = 6; x < 200 && !(grey && red); ++x)
        for (int y = 8; y < 24; ++y) {
            const uint32_t a = px(e, x, y), b = px(g, x, y);
            const int ar = int(a >> 16), ag = int((a >> 8) & 0xFF), ab = int(a & 0xFF);
            if (ar < 0x90 && std::abs(ar - ag) < 12 && std::abs(ag - ab) < 12) grey = true;
            if (int(b >> 16) > 0xC0 && int((b >> 8) & 0xFF) < 0x40) red = true;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(red);
}

} // namespace

namespace {

// Thirty Chinese characters and an emoji (a surrogate pair): one commit of the input method.
const rtl::String kCommit = rtl::String(u"中文输入法提交的三十个汉字在这里一次全部到达编辑框和备注框不") + u"\U0001F600";

class ComposedInput : public SkinnedEdit {
protected:
    void Commit(const rtl::String& text)
    {
        win::InputComposition(text);
        Pump();
    }
};

TEST_F(ComposedInput, ACommitGoesInWholeAsOneChangeAndCutsOnACharacterBoundary)
{
    ASSERT_EQ(kCommit.size(), 32u);
    TQvEdit& e = *NewEdit();
    int changes = 0;
    e.OnChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++changes; });
    e.SetText(u"ab");
    changes = 0;
    e.SetFocus();
    e.SetSelStart(2);
    Commit(kCommit);
    EXPECT_EQ(e.Text(), u"ab" + kCommit);
    EXPECT_EQ(changes, 1) << "one change for the whole commit";
    e.Undo();
    EXPECT_EQ(e.Text(), u"ab") << "one undo step";

    // MaxLength cuts on a character boundary: the pair never halves
    e.SetMaxLength(33);
    e.SetText(u"ab");
    e.SetSelStart(2);
    Commit(kCommit);
    EXPECT_EQ(e.Text(), u"ab" + kCommit.substr(0, 30)) << "31 of 33 units used, the pair does not fit";
    e.SetMaxLength(0);

    // the character case applies to commits too
    e.SetCharCase(vcl::ecUpperCase);
    e.SetText(u"");
    Commit(u"abc");
    EXPECT_EQ(e.Text(), u"ABC");
}

TEST_F(ComposedInput, PasswordFieldsUseNoInputMethodServerButStillTakeCharacters)
{
    TQvEdit& e = *NewEdit();
    e.SetFocus();
    EXPECT_NE(win::ImmGetContext(e.Handle()), nullptr);
    e.SetPasswordChar(u'*');
    EXPECT_EQ(win::ImmGetContext(e.Handle()), nullptr) << "its window would show the secret";
    Commit(u"é"); // composed locally (a dead key)
    EXPECT_EQ(e.Text(), u"é");
    e.SetPasswordChar(0);
    EXPECT_NE(win::ImmGetContext(e.Handle()), nullptr);
}

} // namespace

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"

namespace {

TEST_F(SkinnedEdit, TextOverThePictureKeepsTheAlphaOfA32BitTarget)
{
    qv::InstallApiHooks(); // the skin's alpha-keeping drawing, as at the program's start
    TQvEdit& e = *NewEdit(20, 20, 200, 32);
    e.Image(TQvEdit::ipNormal)->TakeGraphic(Solid(24, 24, 0xFFFFFFFF));
    e.SetColor(vcl::clNone);
    e.SetText(u"WWWWWWWWWWWW");
    // a plain 32-bit DIB section, as a paint buffer is (no picture's DC)
    win::BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 200;
    bi.bmiHeader.biHeight = -32;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bmp = win::CreateDIBSection(dc, &bi, 0, &bits, nullptr, 0);
    const win::HGDIOBJ old = win::SelectObject(dc, bmp);
    e.PaintTo(dc, 0, 0);
    int dark = 0, seeThrough = 0;
    const auto* px = static_cast<const uint32_t*>(bits);
    for (int i = 0; i < 200 * 32; ++i) {
        if ((px[i] & 0xFF) < 0x80) ++dark;       // a text pixel
        if ((px[i] >> 24) != 0xFF) ++seeThrough;  // alpha lost
    }
    win::SelectObject(dc, old);
    win::DeleteObject(bmp);
    win::DeleteDC(dc);
    EXPECT_GT(dark, 20) << "the text was drawn";
    EXPECT_EQ(seeThrough, 0) << "no pixel of the field lost its alpha";
    qv::RemoveApiHooks();
}

} // namespace

#include "CommonLib/QvControl/edit/QvMemo.h"
#include "platform/vcl/formfile/FormFile.h"

namespace {

// A form file places a memo below an edit and a second edit right of the memo through their
// aligners; the placements follow the source, and the file writes them back.
TEST_F(SkinnedEdit, FormFilesPlaceEditsAndMemosByTheirAligners)
{
    rtl::RegisterClasses<TQvEdit, TQvMemo>();
    const rtl::String text = u"object AlignForm: TForm\n"
                             u"  object edtMail: TQvEdit\n"
                             u"    Left = 20\n    Top = 20\n    Width = 200\n    Height = 28\n"
                             u"  end\n"
                             u"  object mmoBody: TQvMemo\n"
                             u"    Left = 20\n    Top = 0\n    Width = 200\n    Height = 100\n"
                             u"    AutoAlign.Source = edtMail\n"
                             u"  end\n"
                             u"  object edtSide: TQvEdit\n"
                             u"    Left = 0\n    Top = 60\n    Width = 80\n    Height = 28\n"
                             u"    AutoAlign.Align = alRight\n    AutoAlign.Source = mmoBody\n"
                             u"  end\n"
                             u"end\n";
    vcl::ReadComponentFromText(Form(), text);
    auto* mail = dynamic_cast<TQvEdit*>(Form()->FindComponent(u"edtMail"));
    auto* body = dynamic_cast<TQvMemo*>(Form()->FindComponent(u"mmoBody"));
    auto* side = dynamic_cast<TQvEdit*>(Form()->FindComponent(u"edtSide"));
    ASSERT_TRUE(mail && body && side);
    EXPECT_EQ(body->AutoAlign()->Source(), mail);
    EXPECT_EQ(body->Top(), 48) << "below the edit";
    EXPECT_EQ(side->AutoAlign()->Align(), vcl::alRight);
    EXPECT_EQ(side->Left(), 220) << "right of the memo";
    mail->SetTop(40); // the chain follows
    EXPECT_EQ(body->Top(), 68);
    EXPECT_EQ(side->Top(), 80);
    const rtl::String written = vcl::WriteComponentToText(Form());
    EXPECT_NE(written.find(u"AutoAlign.Source = edtMail"), rtl::String::npos) << rtl::StringToUtf8(written);
    EXPECT_NE(written.find(u"AutoAlign.Align = alRight"), rtl::String::npos);
}

} // namespace

namespace {

// Typed text sits left, right or centred in the text area between the margins; the caret, the
// selection and clicks go with it.
TEST_F(SkinnedEdit, AlignmentPlacesTheTextWithItsCaretSelectionAndClicks)
{
    const vcl::TAlignment aligns[] = {vcl::taLeftJustify, vcl::taRightJustify, vcl::taCenter};
    TQvEdit* edits[3];
    for (int i = 0; i < 3; ++i) {
        TQvEdit& e = *(edits[i] = NewEdit(20, 20 + 44 * i, 240, 30));
        e.Image(TQvEdit::ipNormal)->TakeGraphic(Solid(24, 24, 0xFFFFFFFF));
        e.Image(TQvEdit::ipSelected)->TakeGraphic(Solid(24, 24, 0xFFFFFFFF));
        e.SetColor(vcl::clNone);
        e.SetTextLeftMargin(6);
        e.SetTextRightMargin(6);
        e.SetText(u"someone@example.com");
        e.SetAlignment(aligns[i]);
    }
    // the right-aligned field focused with its last word selected: caret and highlight show
    TQvEdit& right = *edits[1];
    right.SetFocus();
    right.SetSelStart(8);
    right.SetSelLength(11);
    const win::PixelImage img = Shot("edit_alignment.png");
    const uint32_t highlight = 0xFFFFFF & [] {
        const win::COLORREF c = vcl::ColorToRGB(vcl::clHighlight);
        return (uint32_t(c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }();
    for (int i = 0; i < 3; ++i) {
        TQvEdit& e = *edits[i];
        const RECT tr = e.TextRect();
        // the columns holding ink (dark text or the highlight) inside the text area
        int first = -1, last = -1, firstLit = -1, lastLit = -1;
        for (int x = tr.left; x < tr.right; ++x)
            for (int y = tr.top; y < tr.bottom; ++y) {
                const uint32_t p = img.At(e.Left() + x, e.Top() + y) & 0xFFFFFF;
                if (p == highlight) {
                    if (firstLit < 0) firstLit = x;
                    lastLit = x;
                }
                if (p != 0xFFFFFF) {
                    if (first < 0) first = x;
                    last = x;
                }
            }
        ASSERT_GE(first, 0) << i;
        const int width = right.Editor().Rows()[0].Width;
        switch (aligns[i]) {
        case vcl::taLeftJustify: EXPECT_LE(first - tr.left, 2) << "starts at the left margin"; break;
        case vcl::taRightJustify: EXPECT_LE(tr.right - 1 - last, 2) << "ends at the right margin"; break;
        default: EXPECT_LE(std::abs((first + last) / 2 - (tr.left + tr.right) / 2), 2) << "centred"; break;
        }
        // the places the control reports agree with the picture, both ways
        const win::POINT start = e.PosToPoint(0), end = e.PosToPoint(e.Editor().Length());
        EXPECT_EQ(end.x - start.x, width) << i;
        EXPECT_LE(std::abs(start.x - first), 2) << i;
        EXPECT_EQ(e.Perform(win::EM_CHARFROMPOS, 0, At(start.x + 1, 15)) & 0xFFFF, 0) << i;
        EXPECT_EQ(e.Perform(win::EM_CHARFROMPOS, 0, At(end.x - 1, 15)) & 0xFFFF, 19) << i;
        if (&e == &right) {
            // the caret after the selection sits at the end, inside the area; the highlight
            // covers the selected word only
            EXPECT_LT(end.x, tr.right);
            EXPECT_EQ(lastLit, end.x - 1) << "highlight up to the caret";
            EXPECT_EQ(firstLit, e.PosToPoint(8).x);
            // a click left of the text goes to its start, one on its middle into it
            Press(e, tr.left + 2, 15);
            Release(e, tr.left + 2, 15);
            EXPECT_EQ(e.SelStart(), 0);
            EXPECT_EQ(e.SelLength(), 0);
            const int mid = e.PosToPoint(8).x;
            Press(e, mid, 15);
            Release(e, mid, 15);
            EXPECT_EQ(e.SelStart(), 8);
        }
    }
}

} // namespace

namespace {

// A focused field whose hint shows while it is empty still shows its caret at the start of the
// text area, in the text colour, over the hint; unfocused, only the grey hint is there.
TEST_F(SkinnedEdit, AFocusedEmptyFieldShowsItsCaretOverTheHint)
{
    TQvEdit& e = *NewEdit(20, 20, 327, 32);
    e.Image(TQvEdit::ipNormal)->TakeGraphic(Solid(24, 24, 0xFFFFFFFF));
    e.Image(TQvEdit::ipSelected)->TakeGraphic(Solid(24, 24, 0xFFFFFFFF));
    e.SetTextLeftMargin(6);
    e.SetTextHint(u"Please enter your correct email here");
    e.SetEditAlwaysShowEmpty(true);
    e.SetColor(vcl::clNone);
    // Pixels as dark as the text colour (black) between the field's left edge and its text.
    auto caretPixels = [&](const win::PixelImage& img) {
        const win::POINT o{e.Left(), e.Top()}; // the shot holds the form
        int n = 0;
        for (int x = 0; x < 6 + 2; ++x)
            for (int y = 0; y < e.Height(); ++y) {
                const uint32_t p = img.At(o.x + x, o.y + y) & 0xFFFFFF;
                n += (p >> 16) < 0x30 && ((p >> 8) & 0xFF) < 0x30 && (p & 0xFF) < 0x30;
            }
        return n;
    };
    for (const bool focused : {true, false}) {
        e.SetFocus();
        if (!focused) Form()->DefocusControl(&e, false);
        ASSERT_TRUE(e.HintShowing()) << focused;
        const win::PixelImage img = Shot(focused ? "edit_hint_focused.png" : "edit_hint_unfocused.png");
        if (focused) EXPECT_GE(caretPixels(img), 10);
        else EXPECT_EQ(caretPixels(img), 0);
    }
}

} // namespace
