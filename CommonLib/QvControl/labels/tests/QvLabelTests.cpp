// The skinned label: published defaults, sizing to the text (one blank line for an empty caption,
// a kept right edge, two passes under constraints), wrap with an end ellipsis cut by height,
// state colours, the hint of a cut caption, the opaque rule, accelerator focus and renaming.

#include "CommonLib/QvControl/labels/QvLabel.h"

#include "CommonLib/QvControl/labels/tests/LabelTestSupport.h"

#include "CommonLib/QvControl/alphadraw/AlphaDraw.h"
#include "CommonLib/QvControl/skin/QvFont.h"

#include <memory>

using namespace labeltest;
using qv::TQvLabel;

namespace {

// The base fixture supplies the form and the measures m of the test font; tests state sizes as
// multiples of m.charW and m.lineH instead of fixed pixels.
class Label : public TestFontFormTest {
protected:
    TQvLabel* NewLabel(const rtl::String& caption = u"")
    {
        auto* l = NewControl<TQvLabel>();
        l->SetCaption(caption);
        return l;
    }
};

TEST_F(Label, PublishedDefaultsAreTheNewLabelsValues)
{
    TQvLabel* l = NewLabel();
    ExpectDefaults(*l, {qv::TQvCustomLabel::StaticClassInfo(), TQvLabel::StaticClassInfo()});
    EXPECT_TRUE(l->AutoSize());
    EXPECT_TRUE(l->Transparent());
    EXPECT_TRUE(l->WrapChar());
    EXPECT_FALSE(l->ControlStyle().Contains(vcl::csOpaque));
    EXPECT_FALSE(l->ControlStyle().Contains(vcl::csSetCaption));
    EXPECT_TRUE(l->ControlStyle().Contains(vcl::csReplicatable));
    // Built without owner or caption, this label still has the size it is constructed with,
    // whereas one from NewLabel may already have been fitted to its text.
    TQvLabel fresh(nullptr);
    EXPECT_EQ(fresh.Width(), 65);
    EXPECT_EQ(fresh.Height(), 17);
}

TEST_F(Label, AutoSizeMeasuresOneLineForAnEmptyCaptionOrALoneAmpersand)
{
    struct Case {
        const char16_t* caption;
        bool accel;
        // A value of 1 stands for a caption without measurable text and is checked as an upper
        // limit; larger values are exact. "a&bc" counts 3 with accelerators on, where the
        // ampersand only marks the b, and 4 with them off.
        int chars; // width in characters
    } cases[] = {{u"", false, 1}, {u"&", true, 1}, {u"&", false, 1}, {u"abc", false, 3}, {u"a&bc", true, 3},
                 {u"a&bc", false, 4}};
    for (const Case& c : cases) {
        TQvLabel* l = NewLabel();
        // Four different values show which side goes where: 3 and 5 add to the height, 2 and 4 to
        // the width. "abc" is thus 3 * charW + 6 wide.
        l->TextBorder()->SetValue(2, 3, 4, 5);
        l->SetShowAccelChar(c.accel);
        l->SetCaption(c.caption);
        // Measures once more with border, accelerator mode and caption all in place, so the result
        // does not depend on which setter triggers a resize.
        l->AdjustBounds();
        EXPECT_EQ(l->Height(), m.lineH + 3 + 5) << rtl::StringToUtf8(c.caption);
        if (c.chars > 1) EXPECT_EQ(l->Width(), c.chars * m.charW + 2 + 4) << rtl::StringToUtf8(c.caption);
        else EXPECT_LE(l->Width(), m.charW + 2 + 4) << rtl::StringToUtf8(c.caption);
        delete l;
    }
}

TEST_F(Label, ARightJustifiedAutoSizeLabelKeepsItsRightEdge)
{
    TQvLabel* l = NewLabel(u"abc");
    l->SetAlignment(vcl::taRightJustify);
    l->SetLeft(200);
    // Taken after SetLeft, since moving the label moves its right edge too; the later captions
    // must keep this value.
    const int right = l->Left() + l->Width();
    l->SetCaption(u"abcdefgh");
    EXPECT_EQ(l->Width(), 8 * m.charW);
    EXPECT_EQ(l->Left() + l->Width(), right);
    // A maximum width: the text is cut, the right edge stays.
    l->Constraints()->SetMaxWidth(5 * m.charW);
    l->SetEllipsisPosition(vcl::epEndEllipsis);
    l->SetCaption(u"abcdefghijkl");
    EXPECT_EQ(l->Width(), 5 * m.charW);
    EXPECT_EQ(l->Left() + l->Width(), right);
    EXPECT_TRUE(l->FoundTextEllipsis());
}

TEST_F(Label, WrappedTextWithAnEndEllipsisIsCutToTheWholeLinesThatFit)
{
    TQvLabel* l = NewLabel();
    l->SetAutoSize(false);
    l->SetWordWrap(true);
    l->SetEllipsisPosition(vcl::epEndEllipsis);
    // Two and a half lines high and ten characters wide: the 39-character caption needs at least
    // four lines, and the third would be cut through the middle. Only whole lines may be drawn, so
    // two remain.
    l->SetBounds(0, 0, 10 * m.charW, m.lineH * 5 / 2);
    l->SetCaption(u"one two three four five six seven eight");
    Target t(400, 100);
    // The FoundText values and LastTextRect describe the last drawing, so each check of them
    // follows a DrawTo.
    l->DrawTo(t.dc, 0, 0);
    EXPECT_TRUE(l->FoundTextEllipsis());
    EXPECT_EQ(l->FoundTextDrawLine(), 2);
    EXPECT_TRUE(l->FoundTextWordBreak());
    EXPECT_EQ(l->LastTextRect().bottom - l->LastTextRect().top, 2 * m.lineH);
    EXPECT_EQ(DarkPixels(t, win::RECT{0, 2 * m.lineH, 400, 100}), 0); // nothing below the second line
    EXPECT_GT(DarkPixels(t, win::RECT{0, m.lineH, 400, 2 * m.lineH}), 0);
    // A short caption fits: no ellipsis, one line.
    l->SetCaption(u"one");
    // Drawing again must also reset the flags that the long caption set.
    l->DrawTo(t.dc, 0, 0);
    EXPECT_FALSE(l->FoundTextEllipsis());
    EXPECT_FALSE(l->FoundTextWordBreak());
    EXPECT_EQ(l->FoundTextDrawLine(), 1);
}

TEST_F(Label, StateColoursFollowTheMouseAndADisabledLabelTakesItsOwn)
{
    TQvLabel* l = NewLabel(u"WWWW");
    l->SetFontHoverColor(vcl::clRed);
    l->SetFontDownColor(vcl::clLime);
    l->SetFontDisabledColor(vcl::clBlue);
    Target t(200, 60);
    // Draws the label afresh and names the state colour found in it. Only nearly pure pixels
    // count, which leaves out edge pixels blended with the background, and more than 10 are
    // needed; '-' means that none of the three colours appears. The label is drawn at 0,0, so its
    // own size bounds the scan.
    auto dominant = [&] {
        t.Clear();
        l->DrawTo(t.dc, 0, 0);
        int r = 0, g = 0, b = 0;
        for (int y = 0; y < l->Height(); ++y)
            for (int x = 0; x < l->Width(); ++x) {
                const uint32_t p = t.At(x, y);
                if (Red(p) > 200 && Green(p) < 80 && Blue(p) < 80) ++r;
                if (Green(p) > 200 && Red(p) < 80 && Blue(p) < 80) ++g;
                if (Blue(p) > 200 && Red(p) < 80 && Green(p) < 80) ++b;
            }
        return r > 10 ? 'r' : g > 10 ? 'g' : b > 10 ? 'b' : '-';
    };
    EXPECT_EQ(dominant(), '-');
    l->Perform(win::CM_MOUSEENTER);
    EXPECT_TRUE(l->MouseEntered());
    EXPECT_EQ(dominant(), 'r');
    l->Perform(win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(2, 2));
    // Pressed wins over hovered, and the release below falls back to hovered because the mouse has
    // not left.
    EXPECT_EQ(dominant(), 'g');
    l->Perform(win::WM_LBUTTONUP, 0, win::MAKELPARAM(2, 2));
    EXPECT_EQ(dominant(), 'r');
    // The mouse is still inside here, so this shows that the disabled colour wins over the hover
    // colour; the press that follows must not change it either.
    l->SetEnabled(false);
    EXPECT_EQ(dominant(), 'b');
    l->Perform(win::WM_LBUTTONDOWN, 0, win::MAKELPARAM(2, 2));
    EXPECT_EQ(dominant(), 'b');
    // Completes the press before the label is enabled again, so that the final check depends on
    // the mouse leaving and not on a button still held.
    l->Perform(win::WM_LBUTTONUP, 0, win::MAKELPARAM(2, 2));
    l->SetEnabled(true);
    l->Perform(win::CM_MOUSELEAVE);
    EXPECT_FALSE(l->MouseEntered());
    EXPECT_EQ(dominant(), '-');
}

TEST_F(Label, AutoShowHintShowsTheWholeCaptionOnlyWhenItWasCut)
{
    struct Case {
        const char16_t* caption;
        const char16_t* hint;
        // The expected hint after CM_HINTSHOW. A caption that fits suppresses even the label's own
        // hint; a cut one shows the own hint if there is one, else the whole caption.
        const char16_t* shown;
    } cases[] = {
        {u"short", u"own hint", u""},
        {u"a caption far too long to fit", u"", u"a caption far too long to fit"},
        {u"a caption far too long to fit", u"own hint", u"own hint"},
    };
    for (const Case& c : cases) {
        TQvLabel* l = NewLabel();
        l->SetAutoSize(false);
        l->SetEllipsisPosition(vcl::epEndEllipsis);
        // Ten characters on one line: "short" fits with 5, the long caption with 29 does not.
        l->SetBounds(0, 0, 10 * m.charW, m.lineH);
        l->SetAutoShowHint(true);
        // Turning on AutoShowHint must turn on ShowHint as well, without a separate call.
        EXPECT_TRUE(l->ShowHint());
        l->SetHint(c.hint);
        l->SetCaption(c.caption);
        // The hint record is filled by hand and passed by address in LPARAM; the label answers by
        // rewriting HintStr in place.
        vcl::THintInfo info;
        info.HintControl = l;
        info.HintStr = c.hint;
        l->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info));
        EXPECT_EQ(info.HintStr, rtl::String(c.shown)) << rtl::StringToUtf8(c.caption);
        delete l;
    }
}

TEST_F(Label, OnShowHintMayVetoTheHint)
{
    TQvLabel* l = NewLabel(u"x");
    struct Veto {
        // Changes the text and refuses the hint in one go, so the test can see both results
        // separately.
        void Run(rtl::String& s, bool& canShow, vcl::THintInfo&) { s = u"changed", canShow = false; }
    } veto;
    l->OnShowHint = rtl::Bind<&Veto::Run>(&veto);
    vcl::THintInfo info;
    info.HintStr = u"hint";
    // A result of 1 tells the sender not to show the hint. The handler's text is still written
    // back to the record.
    EXPECT_EQ(l->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info)), 1);
    EXPECT_EQ(info.HintStr, u"changed");
}

TEST_F(Label, OpaqueOnlyWhenNotTransparentWithAnOpaqueColourAtFullScaleAndAlpha)
{
    // An opaque control promises to cover its whole area, so what lies behind need not be painted.
    // Each false row breaks that promise in one way: transparent, a colour with 0x80 in its top
    // byte, scale 90, or alpha 200. The last row shows that a scale above 100 still counts as
    // full.
    struct Case {
        bool transparent;
        vcl::TColor color;
        int scale, alpha;
        bool opaque;
    } cases[] = {
        {true, vcl::clRed, 100, 255, false}, {false, vcl::clRed, 100, 255, true},
        {false, vcl::TColor(0x80FF0000), 100, 255, false}, {false, vcl::clRed, 90, 255, false},
        {false, vcl::clRed, 100, 200, false}, {false, vcl::clRed, 150, 255, true},
    };
    for (const Case& c : cases) {
        TQvLabel* l = NewLabel(u"x");
        l->AllSkin()->SetDrawScale(c.scale);
        l->AllSkin()->SetDrawAlpha(c.alpha);
        l->SetColor(c.color);
        l->SetTransparent(c.transparent);
        EXPECT_EQ(l->ControlStyle().Contains(vcl::csOpaque), c.opaque) << c.transparent << " " << c.scale << " " << c.alpha;
        delete l;
    }
}

TEST_F(Label, TheAcceleratorFocusesTheFocusControl)
{
    auto* panel = new vcl::TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetTabStop(true);
    TQvLabel* l = NewLabel(u"&Name");
    l->SetFocusControl(panel);
    // A control can take the focus only while its form is visible, so the form is shown before the
    // first accelerator is sent.
    form->Show();
    EXPECT_EQ(l->Perform(win::CM_DIALOGCHAR, u'n'), 0); // ShowAccelChar off
    l->SetShowAccelChar(true);
    EXPECT_EQ(l->Perform(win::CM_DIALOGCHAR, u'x'), 0);
    // The result 1 reports the character as handled; 0 above means that it was not claimed, either
    // because accelerators are off or because the letter differs.
    EXPECT_EQ(l->Perform(win::CM_DIALOGCHAR, u'n'), 1);
    EXPECT_TRUE(panel->Focused());
    // The form hands an Alt character typed in any of its windows to its controls.
    auto* other = new vcl::TPanel(form.get());
    other->SetParent(form.get());
    other->SetTabStop(true);
    // Moves the focus away first, otherwise the next check would pass on the focus left from the
    // call before. The same is done before WM_SYSCHAR.
    other->SetFocus();
    // The capital N matches the n of the caption, so the comparison ignores case.
    EXPECT_EQ(form->Perform(win::CM_DIALOGCHAR, u'N'), 1);
    EXPECT_TRUE(panel->Focused());
    other->SetFocus();
    EXPECT_EQ(other->Perform(win::WM_SYSCHAR, u'n'), 1);
    EXPECT_TRUE(panel->Focused());
    EXPECT_EQ(other->Perform(win::WM_SYSCHAR, u'q'), 0);
    // The label must drop its reference when the focus control is destroyed, or a later
    // accelerator would reach a freed panel.
    delete panel;
    EXPECT_EQ(l->FocusControl(), nullptr);
    form->Hide();
}

TEST_F(Label, ACaptionFollowsTheNameOnlyWhileItEqualsIt)
{
    TQvLabel* l = NewLabel();
    l->SetName(u"Label1");
    // Makes caption and name equal, which is the condition for the next rename to carry the
    // caption along. Once the caption is "Title", renaming leaves it alone.
    l->SetCaption(u"Label1");
    l->SetName(u"lblTitle");
    EXPECT_EQ(l->Caption(), u"lblTitle");
    l->SetCaption(u"Title");
    l->SetName(u"lblOther");
    EXPECT_EQ(l->Caption(), u"Title");
}

TEST_F(Label, TheControlTextReachesTheCaptionAndResizeRunsTheEvent)
{
    TQvLabel* l = NewLabel(u"x");
    l->SetText(u"from text");
    EXPECT_EQ(l->Caption(), u"from text");
    int resized = 0;
    struct Counter {
        int* n;
        void Run(rtl::TObject*) { ++*n; }
    } counter{&resized};
    l->OnResize = rtl::Bind<&Counter::Run>(&counter);
    // With auto-size off, the width change below is the only resize, so the count is exactly 1.
    l->SetAutoSize(false);
    l->SetWidth(l->Width() + 10);
    EXPECT_EQ(resized, 1);
}

TEST_F(Label, ALineIsAtLeastOnePixel)
{
    // Without a canvas there is no font to measure, and the result is the minimum of 1.
    EXPECT_EQ(qv::CanvasLineHeight(nullptr), 1);
    vcl::TCanvas canvas;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    canvas.SetHandle(dc);
    UseTestFont(canvas.Font());
    EXPECT_EQ(qv::CanvasLineHeight(&canvas), m.lineH);
    // The canvas lets go of the DC before it is deleted, so it never holds a dead handle.
    canvas.SetHandle(nullptr);
    win::DeleteDC(dc);
}

TEST_F(Label, LayoutPlacesTheTextInsideTheBorder)
{
    struct Case {
        vcl::TTextLayout layout;
        int top; // of the text, for a 100-pixel label with border top 4 and bottom 6
    } cases[] = {{vcl::tlTop, 4}, {vcl::tlCenter, 4 + (90 - 0) / 2}, {vcl::tlBottom, 100 - 6}};
    for (const Case& c : cases) {
        TQvLabel* l = NewLabel(u"text");
        l->SetAutoSize(false);
        l->SetBounds(0, 0, 200, 100);
        l->TextBorder()->SetValue(3, 4, 5, 6);
        l->SetLayout(c.layout);
        Target t(200, 100);
        l->DrawTo(t.dc, 0, 0);
        const win::RECT r = l->LastTextRect();
        // Borders of 4 and 6 leave 90 of the 100 pixels. With a line height of 16, for example,
        // the text would start at 4 for top, 4 + 74 / 2 = 41 for centre and 100 - 6 - 16 = 78 for
        // bottom.
        const int expected = c.layout == vcl::tlTop ? 4 : c.layout == vcl::tlBottom ? 100 - 6 - m.lineH : 4 + (90 - m.lineH) / 2;
        EXPECT_EQ(r.top, expected) << int(c.layout);
        EXPECT_EQ(r.left, 3);
        delete l;
    }
}

TEST_F(Label, AGlowingFontDrawsAShadowBehindTheTextOnAlphaTargets)
{
    qv::InstallApiHooks();
    // Draws white text on a white target, with or without glow, and counts the dark pixels. The
    // text itself leaves none, so whatever is counted comes from the shadow. MakeDC32 and
    // RemoveDC32 are paired with the same DC and owner, inside the span in which the API hooks are
    // installed.
    auto inked = [&](bool glow) {
        Target t(200, 40);
        qv::MakeDC32(t.dc, &t);
        TQvLabel* l = NewLabel(u"Glow");
        l->Font()->SetColor(vcl::clWhite);
        l->Font()->ShadowGlow()->SetEnabled(glow);
        l->DrawTo(t.dc, 10, 10);
        delete l;
        qv::RemoveDC32(t.dc, &t);
        return DarkPixels(t, win::RECT{0, 0, 200, 40}, 230);
    };
    const int plain = inked(false), glowing = inked(true);
    EXPECT_EQ(plain, 0); // white text on white
    EXPECT_GT(glowing, 20);
    qv::RemoveApiHooks();
}

TEST_F(Label, ScreenshotOfLabels)
{
    qv::InstallApiHooks();
    Target t(320, 230);
    qv::MakeDC32(t.dc, &t);
    TQvLabel* plain = NewLabel(u"A plain label");
    plain->SetLeft(10);
    plain->SetTop(10);
    TQvLabel* wrapped = NewLabel(u"A long caption that wraps and is cut with an ellipsis at the end");
    wrapped->SetAutoSize(false);
    wrapped->SetWordWrap(true);
    wrapped->SetEllipsisPosition(vcl::epEndEllipsis);
    wrapped->SetBounds(10, 40, 200, m.lineH * 2 + 4);
    TQvLabel* coloured = NewLabel(u"Hovered in red");
    coloured->SetLeft(10);
    coloured->SetTop(100);
    coloured->SetFontHoverColor(vcl::clRed);
    // The hover state is set by the message alone; no real mouse is involved.
    coloured->Perform(win::CM_MOUSEENTER);
    TQvLabel* disabled = NewLabel(u"Disabled");
    disabled->SetLeft(10);
    disabled->SetTop(130);
    disabled->SetEnabled(false);
    TQvLabel* filled = NewLabel(u"On its own colour");
    filled->SetTransparent(false);
    filled->SetColor(vcl::TColor(0x00E0C080));
    filled->SetLeft(10);
    filled->SetTop(160);
    TQvLabel* glowing = NewLabel(u"Glowing white text");
    glowing->SetLeft(10);
    glowing->SetTop(195);
    glowing->Font()->SetColor(vcl::clWhite);
    glowing->Font()->ShadowGlow()->SetEnabled(true);
    // Each label is drawn at its own position, so one image shows them all without the form being
    // visible.
    for (TQvLabel* l : {plain, wrapped, coloured, disabled, filled, glowing}) l->DrawTo(t.dc, l->Left(), l->Top());
    qv::RemoveDC32(t.dc, &t);
    qv::RemoveApiHooks();
    const std::string path = t.Save("qv_labels.png");
    std::printf("screenshot: %s\n", path.c_str());
    // Checks just the area of the plain label at the top; the other labels are there to be looked
    // at in the saved image.
    EXPECT_GT(DarkPixels(t, win::RECT{10, 10, 200, 30}), 20);
}

} // namespace
