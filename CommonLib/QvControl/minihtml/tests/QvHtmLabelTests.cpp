// The HTML label: lines and caption, auto size, link clicks by press and release, hover with the
// cursor put back, link hints, and a picture of a few labels.

#include "CommonLib/QvControl/minihtml/QvHtmLabel.h"

#include "CommonLib/QvControl/labels/tests/LabelTestSupport.h"

#include <memory>

using namespace labeltest;
using qv::TQvHtmLabel;

namespace {

// Drives an HTML label with window messages, as a mouse would, and checks its text, size, clicks,
// cursor and hints. Tests build a label through NewLabel, then use Move, Press and Release, which
// pack label-relative coordinates into the message's LPARAM. Positions come from the test font's
// metrics m: character n of a line starts at n * m.charW, and m.lineH / 2 is the middle of the
// first line. The hover tests send CM_MOUSEENTER before the first Move.
class HtmLabel : public TestFontFormTest {
protected:
    TQvHtmLabel* NewLabel(const rtl::String& caption)
    {
        auto* l = NewControl<TQvHtmLabel>();
        l->SetBounds(0, 0, 300, 100);
        l->SetCaption(caption);
        return l;
    }
    void Move(TQvHtmLabel* l, int x, int y) { l->Perform(win::WM_MOUSEMOVE, 0, win::MAKELPARAM(win::WORD(x), win::WORD(y))); }
    void Press(TQvHtmLabel* l, int x, int y) { l->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, win::MAKELPARAM(win::WORD(x), win::WORD(y))); }
    void Release(TQvHtmLabel* l, int x, int y) { l->Perform(win::WM_LBUTTONUP, 0, win::MAKELPARAM(win::WORD(x), win::WORD(y))); }
};

TEST_F(HtmLabel, LinesMakeTheCaptionAndThePlainText)
{
    TQvHtmLabel* l = NewLabel(u"");
    l->Lines()->Add(u"a");
    l->Lines()->Add(u"<B>b</B>");
    // The caption is the lines joined with <BR>. The plain text drops the tags and turns that
    // break into CR LF.
    EXPECT_EQ(l->Caption(), u"a<BR><B>b</B>");
    EXPECT_EQ(l->PlainText(), u"a\r\nb");
    l->SetCaption(u"x\r\ny");
    // The way back: a CR LF in a caption splits it into two lines, and reading the caption gives
    // <BR> in its place.
    EXPECT_EQ(l->Lines()->Count(), 2);
    EXPECT_EQ(l->Caption(), u"x<BR>y");
    EXPECT_TRUE(l->WordWrap());
    EXPECT_FALSE(l->WrapChar());
    EXPECT_FALSE(l->AutoSize());
    // -2 means the mouse is not over the label at all; -1 means it is over the label but on no
    // link.
    EXPECT_EQ(l->MouseHoverLinkId(), -2);
}

TEST_F(HtmLabel, AutoSizeTakesTheMarkupsSize)
{
    TQvHtmLabel* l = NewLabel(u"<B>Hello</B>");
    // Four different borders, so that a swapped or forgotten side shows up in the sums below.
    l->TextBorder()->SetValue(2, 3, 4, 5);
    l->SetAutoSize(true);
    l->AdjustBounds();
    vcl::TFont bold;
    // The expected width is measured apart from the label, with the same font in bold on a memory
    // DC.
    UseTestFont(&bold);
    bold.SetStyle({vcl::fsBold});
    vcl::TCanvas c;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    c.SetHandle(dc);
    c.SetFont(&bold);
    const int w = c.TextWidth(u"Hello");
    // The canvas lets go of the DC before DeleteDC, so it never holds a deleted handle.
    c.SetHandle(nullptr);
    win::DeleteDC(dc);
    EXPECT_EQ(l->Width(), 2 + w + 4);
    EXPECT_EQ(l->Height(), 3 + m.lineH + 5);
    int cw = 0, ch = 0;
    // The HTML size is the text alone: the borders counted in Width and Height above are missing
    // here.
    l->CalcHtmlSize(cw, ch, 1000);
    EXPECT_EQ(cw, w);
    EXPECT_EQ(ch, m.lineH);
}

TEST_F(HtmLabel, ALinkClicksOnlyWhenPressedAndReleasedOnIt)
{
    TQvHtmLabel* l = NewLabel(u"<A>zero</A> <A>one</A>");
    auto* a = l->LinkItems()->Add();
    auto* b = l->LinkItems()->Add();
    std::vector<std::string> order;
    a->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { order.push_back(s == a ? "link0" : "?"); });
    b->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { order.push_back("link1"); });
    l->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { order.push_back("label"); });
    // "zero" covers characters 0 to 3 and "one" covers 5 to 7, so x0 at 1 is on the first link and
    // x1 at 6 is on the second.
    const int y = m.lineH / 2, x0 = m.charW, x1 = 6 * m.charW;
    l->Perform(win::CM_MOUSEENTER);
    Move(l, x0, y);
    EXPECT_EQ(l->MouseHoverLinkId(), 0);
    Press(l, x0, y);
    Release(l, x1, y);
    // Pressed on one link and released on another: neither link clicks, but the label itself still
    // does.
    EXPECT_EQ(order, (std::vector<std::string>{"label"}));
    order.clear();
    Press(l, x0, y);
    Release(l, x0, y);
    // The label's own handler runs before the link's.
    EXPECT_EQ(order, (std::vector<std::string>{"label", "link0"}));
    EXPECT_EQ(l->MouseDownLinkId(), -1);
}

TEST_F(HtmLabel, HoverSetsTheLinkCursorAndPutsTheSavedOneBack)
{
    TQvHtmLabel* l = NewLabel(u"text <A>link</A>");
    l->LinkItems()->Add()->SetCursor(vcl::crHandPoint);
    // A cursor other than the default, so that putting back the saved one differs from merely
    // resetting it.
    vcl::Screen->SetCursor(vcl::crHourGlass);
    const int y = m.lineH / 2;
    l->Perform(win::CM_MOUSEENTER);
    Move(l, m.charW, y);
    EXPECT_EQ(l->MouseHoverLinkId(), -1);
    Move(l, 6 * m.charW, y);
    EXPECT_EQ(l->MouseHoverLinkId(), 0);
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHandPoint);
    // "text " is five characters, so the link's rectangle starts at 5 * m.charW.
    EXPECT_EQ(l->MouseHoverLinkRect().left, 5 * m.charW);
    Move(l, m.charW + 1, y);
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHourGlass);
    // leaving from a link and freeing the label while on one give the saved cursor back too
    Move(l, 6 * m.charW, y);
    l->Perform(win::CM_MOUSELEAVE);
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHourGlass);
    EXPECT_EQ(l->MouseHoverLinkId(), -2);
    l->Perform(win::CM_MOUSEENTER);
    Move(l, 6 * m.charW, y);
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHandPoint);
    // The label is freed while its link cursor is showing, so its destruction has to restore the
    // screen's cursor.
    delete l;
    EXPECT_EQ(vcl::Screen->Cursor(), vcl::crHourGlass);
    // Screen outlives this test, so the hourglass must not stay set for the tests that follow.
    vcl::Screen->SetCursor(vcl::crDefault);
}

TEST_F(HtmLabel, LinkHints)
{
    TQvHtmLabel* l = NewLabel(u"<A>first</A> <A>second</A>");
    auto* a = l->LinkItems()->Add();
    a->SetHint(u"The first");
    auto* b = l->LinkItems()->Add();
    b->SetHint(u"Only when cut");
    b->SetAutoShowHint(true);
    l->Perform(win::CM_MOUSEENTER);
    auto hintAt = [&](int x) {
        Move(l, x, m.lineH / 2);
        // Each call starts from a fresh info holding the label's hint; getting that text back
        // means no link replaced it.
        vcl::THintInfo info;
        info.HintControl = l;
        info.HintStr = u"label hint";
        l->Perform(win::CM_HINTSHOW, 0, reinterpret_cast<win::LPARAM>(&info));
        return info.HintStr;
    };
    EXPECT_EQ(hintAt(m.charW), u"The first");
    // a link with AutoShowHint whose text was not shortened shows no hint of its own
    EXPECT_EQ(hintAt(8 * m.charW), u"label hint");
}

TEST_F(HtmLabel, Screenshot)
{
    Target t(360, 200);
    TQvHtmLabel* a = NewLabel(u"<B>Bold</B>, <I>italic</I> and <FONT COLOR=#C02020>red</FONT> text with a "
                              u"<A HREF=\"https://example.org\">link</A> that wraps onto a second line.");
    a->SetBounds(10, 10, 330, 2 * m.lineH + 2);
    a->LinkItems()->Add()->Font()->SetColor(vcl::TColor(0xC06010));
    TQvHtmLabel* b = NewLabel(u"Hovered: <A>this link</A> and <A>not this one</A>");
    b->SetBounds(10, 60, 330, m.lineH + 2);
    b->LinkItems()->Add()->FontHover()->SetColor(vcl::clRed);
    b->LinkItems()->Add();
    b->Perform(win::CM_MOUSEENTER);
    // "Hovered: " is nine characters, so character 12 lies in the first link, which is then drawn
    // with its hover font.
    Move(b, 12 * m.charW, m.lineH / 2);
    TQvHtmLabel* c = NewLabel(u"A long text in a small label is cut short with an ellipsis where it ends");
    c->SetEllipsisPosition(vcl::epEndEllipsis);
    c->SetBounds(10, 90, 250, 2 * m.lineH);
    TQvHtmLabel* d = NewLabel(u"<UL><L>one</L><L>two</L></UL>");
    d->SetBounds(10, 140, 200, 3 * m.lineH);
    for (TQvHtmLabel* l : {a, b, c, d}) l->DrawTo(t.dc, l->Left(), l->Top());
    // Read after DrawTo has laid out and drawn the long text in its two-line box.
    EXPECT_TRUE(c->FoundTextOutOfRect());
    const std::string path = t.Save("qv_htmlabels.png");
    std::printf("screenshot: %s\n", path.c_str());
    // The rectangle lies within the first label's area only; the next label starts at y = 60.
    EXPECT_GT(DarkPixels(t, win::RECT{10, 10, 300, 30}), 20);
}

} // namespace
