// Forms read from form files, layout after resizes, mouse and key routing, modal loops, hints,
// the form text format's round trip and its errors.

#include "platform/vcl/controls/CustomHint.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/testing/TestItems.h"
#include "platform/vcl/formfile/tests/VclTestSupport.h"

#include <gtest/gtest.h>

using namespace vcl;
using namespace vcltest;

namespace {

// Drives the form library as a form file and a user would, and compares the outcome with exact
// rectangles, pixels, texts and event logs. The fixture sets the library up and registers the
// design text from which CreateForm builds a TTestForm; TearDown empties the message queue and
// takes the design away again. Simulated input goes in through Display() and reaches the controls
// when Pump or PumpFor runs the message loop, so a check on a handler's effect comes after a pump.
// Application, Screen, the control hooks and the chooser functions outlive a single test, so a
// handler installed there has to come off before the locals it captures are gone.
class Vcl : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUpVcl();
        RegisterFormDesign(u"TTestForm", kTestFormText);
    }
    void TearDown() override
    {
        // The test's own locals are already destroyed here, so this runs whatever messages they
        // left in the queue before the next test starts with it.
        Pump();
        UnregisterFormDesign(u"TTestForm");
    }
};

// Right and bottom are exclusive, and the origin is the parent's client area: a label at (10, 8)
// of 80 x 20 gives {10, 8, 90, 28} wherever its panel stands.
RECT Bounds(const TControl* c) { return c->BoundsRect(); }

TEST_F(Vcl, FormFileGivesTheDesignedControlsPlacesFontsAndCaptions)
{
    // Application is the owner in the component tree, while the unique_ptr ends the form's life at
    // the end of the test; a component destroyed early leaves its owner's list, so it is not freed
    // twice.
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    EXPECT_EQ(f->Name(), u"TestForm");
    EXPECT_EQ(f->created, 1);
    EXPECT_EQ(f->Caption(), u"Feedback form!");
    EXPECT_EQ(f->BorderStyle(), bsNone);
    EXPECT_EQ(f->Color(), clWhite);
    EXPECT_EQ(f->ClientWidth(), 400);
    EXPECT_EQ(f->ClientHeight(), 300);
    EXPECT_EQ(f->Left(), 100);
    EXPECT_TRUE(f->Font()->Style().Contains(fsBold));

    // These are assertions that stop the test, because the lines below dereference the fields. The
    // reader has to have filled them from the components of the same names.
    ASSERT_NE(f->pnlTop, nullptr);
    ASSERT_NE(f->lblTitle, nullptr);
    ASSERT_NE(f->edtMail, nullptr);
    ASSERT_NE(f->memBody, nullptr);
    ASSERT_NE(f->tmrClose, nullptr);
    EXPECT_EQ(f->pnlTop->Parent(), f.get());
    EXPECT_EQ(f->lblTitle->Parent(), f->pnlTop);
    EXPECT_EQ(f->edtMail->Parent(), f->pnlClient);
    EXPECT_EQ(f->tmrClose->Owner(), f.get());
    EXPECT_EQ(Bounds(f->pnlTop), (RECT{0, 0, 400, 40}));
    // The client panel gets what the top panel leaves: from y = 40 down to 300, over the full
    // width.
    EXPECT_EQ(Bounds(f->pnlClient), (RECT{0, 40, 400, 300}));
    EXPECT_EQ(Bounds(f->lblTitle), (RECT{10, 8, 90, 28}));
    EXPECT_EQ(f->lblTitle->Caption(), u"Title \u00A9 2026");
    // A TColor holds blue, green, red from the high byte to the low one, so this is red 255, green
    // 192, blue 192. The painting test finds the same colour as the pixel 0xFFFFC0C0.
    EXPECT_EQ(f->pnlTop->Color(), TColor(0x00C0C0FF));
    // Fonts: the panel has its own height; the label follows its panel; the client panel the form.
    EXPECT_EQ(f->pnlTop->Font()->Height(), -16);
    EXPECT_FALSE(f->pnlTop->ParentFont());
    EXPECT_EQ(f->lblTitle->Font()->Height(), -16);
    EXPECT_TRUE(f->lblTitle->Font()->Style().Contains(fsBold));
    // The edit's parent is the client panel, which has no height of its own, so -12 comes down
    // from the form through two levels.
    EXPECT_EQ(f->edtMail->Font()->Height(), -12);
    EXPECT_EQ(f->edtMail->MaxLength(), 40);
    EXPECT_EQ(f->edtMail->TextHint(), u"your e-mail");
    EXPECT_EQ(f->edtMail->Anchors(), (TAnchors{akLeft, akTop, akRight}));
    EXPECT_EQ(f->memBody->Lines()->Count(), 2);
    // Text joins the lines with CR LF and puts none after the last one.
    EXPECT_EQ(f->memBody->Text(), u"first line\r\nsecond line");
    EXPECT_FALSE(f->tmrClose->Enabled());
    EXPECT_EQ(f->tmrClose->Interval(), 30u);
    // Tab order as designed, not as read.
    EXPECT_EQ(f->pnlClient->TabOrder(), 0);
    EXPECT_EQ(f->pnlTop->TabOrder(), 1);
    // Events are bound to the form's methods.
    f->lblTitle->Click();
    // Click() is called directly, with no window or mouse involved, so this checks only that the
    // method named in the text was found and bound.
    EXPECT_EQ(f->titleClicks, 1);
}

TEST_F(Vcl, FormTextRoundTripsThroughTheWriter)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    const String written = WriteComponentToText(f.get());
    // What the writer gives reads back into an equal form and writes out the same again.
    UnregisterFormDesign(u"TTestForm");
    // Built by its constructor and then filled from the written text, so the designed text plays
    // no part in the second form. TearDown unregisters the design once more, so removing a name
    // that is already gone must stay harmless.
    std::unique_ptr<TTestForm> g(new TTestForm(Application));
    ReadComponentFromText(g.get(), written);
    EXPECT_EQ(g->Name(), u"TestForm_1"); // f still holds the designed name under the same owner
    // The suffix given to avoid the name clash is the one permitted difference; with it replaced,
    // the two texts must match character for character.
    EXPECT_EQ(rtl::StringReplace(WriteComponentToText(g.get()), u"TestForm_1", u"TestForm"), written);
    EXPECT_EQ(g->lblTitle->Caption(), f->lblTitle->Caption());
    EXPECT_EQ(g->memBody->Lines()->Strings(1), u"second line");
    // The substrings pin the spelling of the format: an event is written as its method's name, a
    // set in brackets with named members, a known colour by its constant and not as a number.
    EXPECT_NE(written.find(u"OnClick = lblTitleClick"), String::npos);
    EXPECT_NE(written.find(u"Anchors = [akLeft, akTop, akRight]"), String::npos);
    EXPECT_NE(written.find(u"Color = clWhite"), String::npos);
    EXPECT_EQ(written.find(u"ExplicitLeft"), String::npos);
}

TEST_F(Vcl, FormTextValuesOfEveryKind)
{
    // The parser alone: strings with #nnn and "+", sets, lists, collections, binary, numbers.
    const TFormObject o = ParseFormText(uR"(object A: TX
  S = 'it''s ' + #65#$42 +
    'c'
  N = -12
  H = $FF
  F = 1.5e2
  E = []
  L = (
    'x'
    1)
  C = <
    item
      Caption = 'one'
    end
    item
    end>
  B = {
    0A0b
    FF}
  object B1: TY
  end
end
)");
    // Inside quotes '' stands for one quote; #65 is decimal and #$42 hexadecimal (66), giving A
    // and B; the + carries the string on to the next line, where the c comes from.
    EXPECT_EQ(o.Find(u"S")->Value.Str, u"it's ABc");
    EXPECT_EQ(o.Find(u"N")->Value.Int, -12);
    EXPECT_EQ(o.Find(u"H")->Value.Int, 255);
    EXPECT_DOUBLE_EQ(o.Find(u"F")->Value.Float, 150.0);
    // Empty brackets still make a set, so the kind has to be checked: there is no member that
    // could tell it from another empty value.
    EXPECT_EQ(o.Find(u"E")->Value.kind, TFormValue::vaSet);
    // List elements are separated by white space alone and may differ in kind, here a string and
    // an integer.
    EXPECT_EQ(o.Find(u"L")->Value.List.size(), 2u);
    // The second item has no properties and must still count, since an item's position in its
    // collection carries meaning.
    ASSERT_EQ(o.Find(u"C")->Value.Items.size(), 2u);
    EXPECT_EQ(o.Find(u"C")->Value.Items[0].Properties[0].Value.Str, u"one");
    // Hex digits may be of either case and run over several lines; two digits make a byte, so 0A0b
    // and FF give three bytes.
    EXPECT_EQ(o.Find(u"B")->Value.Bytes, (std::vector<uint8_t>{0x0A, 0x0B, 0xFF}));
    ASSERT_EQ(o.Children.size(), 1u);
    // Formatting and parsing again gives the same tree.
    EXPECT_EQ(FormatFormText(ParseFormText(FormatFormText(o))), FormatFormText(o));

    // A malformed text and a piece its error message must contain. Only a piece is compared, so
    // the rest of the wording may change.
    struct Bad {
        const char16_t* text;
        const char16_t* part;
    };
    for (const Bad& b : {Bad{u"object A: TX\n  S = 'open\nend\n", u"Line 2"}, Bad{u"object A: TX\n  N = \nend", u"Line 3"},
                         Bad{u"object A: TX\n  B = {0A1}\nend\n", u"binary"}, Bad{u"object A: TX\n", u"'end' expected"},
                         Bad{u"object A: TX\n  C = #\nend\n", u"Invalid character"},
                         Bad{u"object A: TX\n  C = #$110000\nend\n", u"Line 2: Invalid character"},
                         Bad{u"object A: TX\n  N = $10000000000000000\nend\n", u"Line 2: Number out of range"},
                         Bad{u"object A: TX\n  F = 1e999\nend\n", u"Line 2: Number out of range"}}) {
        try {
            ParseFormText(b.text);
            // Records a failure without leaving the loop, so the remaining texts are still tried.
            // An exception of another type is not caught here and fails the test as a whole.
            ADD_FAILURE() << "parsed: " << rtl::StringToUtf8(b.text);
        } catch (const EParserError& e) {
            EXPECT_NE(e.Message().find(b.part), String::npos) << rtl::StringToUtf8(e.Message());
        }
    }
}

TEST_F(Vcl, DeeplyNestedFormTextIsRefusedWithItsLine)
{
    // Hostile nesting ends in a parse error at the line where it goes too deep, not in a
    // stack overflow; the 64-bit extremes of hex numbers stay defined.
    String objects = u"object A: TX\n";
    // None of the objects is closed, so the depth has to be refused on the way in, before the
    // parser can get to the missing "end" lines.
    for (int i = 0; i < 5000; ++i) objects += u"object B: TX\n";
    String lists = u"object A: TX\n  L = " + String(100000, u'(') + u"\nend\n";
    for (const String& text : {objects, lists}) {
        try {
            ParseFormText(text);
            ADD_FAILURE() << "parsed";
        } catch (const EParserError& e) {
            EXPECT_NE(e.Message().find(u"Too deeply nested"), String::npos) << rtl::StringToUtf8(e.Message());
            // rfind with position 0 looks only at the start of the string, so the message must
            // begin with "Line " and not merely contain it.
            EXPECT_EQ(e.Message().rfind(u"Line ", 0), 0u);
        }
    }
    // 2 to the 63rd has no positive int64_t, so the minus sign must be applied without passing
    // through a signed overflow. Sixteen F digits fill all 64 bits and are taken as a bit pattern,
    // which reads as -1.
    const TFormObject o = ParseFormText(u"object A: TX\n  M = -$8000000000000000\n  N = $FFFFFFFFFFFFFFFF\nend\n");
    EXPECT_EQ(o.Find(u"M")->Value.Int, INT64_MIN);
    EXPECT_EQ(o.Find(u"N")->Value.Int, -1);
}

TEST_F(Vcl, ReaderErrorsNameTheObjectAndProperty)
{
    struct Case {
        const char16_t* text;
        const char16_t* message;
    };
    // The messages are matched as substrings, so some entries leave out the line or the end of the
    // text. In the last one the inner A sits inside B, not directly beside the outer A, and still
    // clashes: names have to be unique within the whole form, not just under one parent.
    const Case cases[] = {
        {u"object F: TTestForm\n  Nonsense = 1\nend\n", u"Error reading F.Nonsense: Property Nonsense does not exist (line 2)"},
        {u"object F: TTestForm\n  object X: TNoSuchClass\n  end\nend\n", u"Class TNoSuchClass not found (line 2)"},
        {u"object F: TTestForm\n  OnCreate = Missing\nend\n", u"Method 'Missing' not found"},
        {u"object F: TTestForm\n  Align = alSideways\nend\n", u"Error reading F.Align"},
        {u"object F: TTestForm\n  ActiveControl = nobody\nend\n", u"Unresolved reference to 'nobody' (line 2)"},
        {u"object F: TTestForm\n  Width = 'wide'\nend\n", u"Invalid property value (line 2)"},
        {u"object F: TTestForm\n  Left = 1\n  Font.Style = [fsSideways]\nend\n", u"Error reading F.Font.Style"},
        {u"object F: TTestForm\n  object A: TPanel\n    object B: TPanel\n      object A: TPanel\n      end\n    end\n  end\nend\n",
         u"Error reading A: "},
    };
    for (const Case& c : cases) {
        // A new form for each text, so that properties set before one failure cannot influence the
        // next reading.
        std::unique_ptr<TTestForm> f(new TTestForm(Application));
        try {
            ReadComponentFromText(f.get(), c.text);
            ADD_FAILURE() << "read: " << rtl::StringToUtf8(c.text);
        } catch (const rtl::Exception& e) {
            // Caught by the common base class, since errors from parsing, conversion and reference
            // lookup need not share a narrower type.
            EXPECT_NE(e.Message().find(c.message), String::npos) << rtl::StringToUtf8(e.Message());
        }
        EXPECT_FALSE(f->IsLoading()); // a failed read leaves no component half loading
    }
}

TEST_F(Vcl, AlignmentAndAnchorsFollowAResize)
{
    std::unique_ptr<TForm> f(new TForm(Application));
    // Without a border the client area is as large as the form, which the expected rectangles
    // below count on.
    f->SetBorderStyle(bsNone);
    f->SetBounds(0, 0, 400, 300);
    auto* top = new TPanel(f.get());
    top->SetParent(f.get());
    top->SetHeight(30);
    // An alTop panel takes its width from the parent and keeps its own height, so only the height
    // is set beforehand; the bottom and left panels work the same way.
    top->SetAlign(alTop);
    auto* bottom = new TPanel(f.get());
    bottom->SetParent(f.get());
    bottom->SetHeight(20);
    bottom->SetAlign(alBottom);
    auto* left = new TPanel(f.get());
    left->SetParent(f.get());
    left->SetWidth(50);
    left->SetAlign(alLeft);
    left->SetAlignWithMargins(true);
    // Left 2, top 4, right 6, bottom 8. The left panel therefore runs from 30 + 4 = 34 to 280 - 8
    // = 272, and the client panel starts at 52 + 6 = 58.
    left->Margins()->SetBounds(2, 4, 6, 8);
    auto* client = new TPanel(f.get());
    client->SetParent(f.get());
    client->SetAlign(alClient);
    auto* button = new TPanel(client);
    button->SetParent(client);
    button->SetBounds(250, 200, 60, 25); // client is 342 x 250 here
    auto* stretch = new TPanel(client);
    stretch->SetParent(client);
    stretch->SetBounds(10, 10, 300, 20);
    auto* centred = new TPanel(client);
    centred->SetParent(client);
    centred->SetBounds(100, 100, 42, 50);

    EXPECT_EQ(Bounds(top), (RECT{0, 0, 400, 30}));
    EXPECT_EQ(Bounds(bottom), (RECT{0, 280, 400, 300}));
    EXPECT_EQ(Bounds(left), (RECT{2, 34, 52, 272}));
    EXPECT_EQ(Bounds(client), (RECT{58, 30, 400, 280}));

    // Anchors are set once the bounds are final, as the distances they hold are those of the
    // present layout. The button ends 342 - 310 = 32 from the right and 250 - 225 = 25 from the
    // bottom.
    button->SetAnchors(TAnchors{akRight, akBottom});
    stretch->SetAnchors(TAnchors{akLeft, akTop, akRight});
    // With no anchor at all the centre moves and the size stays: 121 * 542 / 342 rounds to 192 and
    // 125 * 350 / 250 is 175; less half the size, 21 and 25, that puts the corner at (171, 150).
    centred->SetAnchors(TAnchors{}); // keeps its centre in proportion
    // The client panel grows from 342 x 250 to 542 x 350, by 200 and 100, and these two amounts
    // explain the three rectangles inside it.
    f->SetBounds(0, 0, 600, 400);
    EXPECT_EQ(Bounds(top), (RECT{0, 0, 600, 30}));
    EXPECT_EQ(Bounds(bottom), (RECT{0, 380, 600, 400}));
    EXPECT_EQ(Bounds(left), (RECT{2, 34, 52, 372}));
    EXPECT_EQ(Bounds(client), (RECT{58, 30, 600, 380}));
    EXPECT_EQ(Bounds(button), (RECT{450, 300, 510, 325})); // the same distance to the right and bottom
    EXPECT_EQ(Bounds(stretch), (RECT{10, 10, 510, 30}));   // wider by as much as its parent
    // centre (121, 125) of 342 x 250 -> MulDiv: (192, 175) of 542 x 350
    EXPECT_EQ(Bounds(centred), (RECT{171, 150, 213, 200}));

    // Constraints limit what alignment hands out; hidden controls give their room back.
    top->Constraints()->SetMaxHeight(20);
    EXPECT_EQ(Bounds(top), (RECT{0, 0, 600, 20}));
    // The limited top panel now ends at 20, and the left panel's top margin of 4 is added to that.
    EXPECT_EQ(Bounds(left).top, 24);
    bottom->Hide();
    EXPECT_EQ(Bounds(client), (RECT{58, 20, 600, 400}));

    // Custom alignment asks the parent.
    auto* custom = new TPanel(f.get());
    custom->SetParent(f.get());
    // The handler has to be in place before SetAlign(alCustom) below, because that call does the
    // aligning. It writes the place through its reference parameters; with r.right = 600 and r.top
    // = 20 this gives (590, 20) and a size of 10 x 10.
    f->OnAlignPosition = TAlignPositionEvent::FromCallable(
        [](TWinControl*, TControl*, int& l, int& t, int& w, int& h, RECT& r, TAlignInfo) {
            l = r.right - 10;
            t = r.top;
            w = 10;
            h = 10;
        });
    custom->SetAlign(alCustom);
    EXPECT_EQ(Bounds(custom), (RECT{590, 20, 600, 30}));
}

TEST_F(Vcl, ResizeEventsAndRefusedSizes)
{
    std::unique_ptr<TForm> f(new TForm(Application));
    auto* p = new TPanel(f.get());
    p->SetParent(f.get());
    p->SetBounds(0, 0, 100, 100);
    int resized = 0;
    p->OnResize = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++resized; });
    p->SetBounds(5, 5, 100, 100); // a move is no resize
    EXPECT_EQ(resized, 0);
    p->SetBounds(5, 5, 120, 100);
    EXPECT_EQ(resized, 1);
    // Refusing turns down the whole SetBounds, the move included: the panel stays at (5, 5) with
    // its 120 x 100 and does not go to (0, 0).
    p->OnCanResize = TCanResizeEvent::FromCallable([](rtl::TObject*, int&, int&, bool& ok) { ok = false; });
    p->SetBounds(0, 0, 10, 10);
    EXPECT_EQ(Bounds(p), (RECT{5, 5, 125, 105}));
    // Taken off again, or the refusal would hide what the constraint does to the next change.
    p->OnCanResize = nullptr;
    p->Constraints()->SetMinWidth(50);
    // A width below the minimum is raised to it rather than refused, which is how a constraint
    // differs from OnCanResize.
    p->SetWidth(10);
    EXPECT_EQ(p->Width(), 50);
}

// A panel that proposes its own size when AutoSize is set.
class TFitPanel : public TPanel {
public:
    using TPanel::TPanel;
    // The proposed size goes back through the references, and returning true accepts it. At (10,
    // 10) the fixed 64 x 24 ends at (74, 34), whatever size was asked for.
    bool CanAutoSize(int& NewWidth, int& NewHeight) override
    {
        NewWidth = 64;
        NewHeight = 24;
        return true;
    }
};

TEST_F(Vcl, AutoSizePaddingScalingAndZOrder)
{
    std::unique_ptr<TForm> f(new TForm(Application));
    f->SetBounds(0, 0, 400, 300);
    auto* fit = new TFitPanel(f.get());
    fit->SetParent(f.get());
    fit->SetBounds(10, 10, 100, 100);
    fit->SetAutoSize(true);
    EXPECT_EQ(Bounds(fit), (RECT{10, 10, 74, 34}));
    fit->SetWidth(300); // the content decides while AutoSize holds
    EXPECT_EQ(fit->Width(), 64);

    auto* box = new TPanel(f.get());
    box->SetParent(f.get());
    box->SetBounds(0, 50, 200, 100);
    auto* client = new TPanel(f.get());
    client->SetParent(box);
    client->SetAlign(alClient);
    box->Padding()->SetBounds(4, 6, 8, 10); // four sides, realigned at once
    // Bevel and padding add up on each side of the 200 x 100 box: 1 + 4 = 5, 1 + 6 = 7, 200 - 1 -
    // 8 = 191 and 100 - 1 - 10 = 89.
    EXPECT_EQ(Bounds(client), (RECT{5, 7, 191, 89})); // inside the panel's one-pixel bevel

    auto* limited = new TPanel(f.get());
    limited->SetParent(box);
    limited->SetBounds(0, 0, 40, 30);
    limited->Constraints()->SetMaxWidth(60);
    limited->Constraints()->SetMinHeight(20);

    // The scaled control keeps its own corner and only its size and contents change, so the box
    // stays at (0, 50) and becomes 300 x 150.
    box->ScaleBy(3, 2);
    EXPECT_EQ(Bounds(box), (RECT{0, 50, 300, 200}));
    // The padding becomes 6, 9, 12, 15 while the bevel stays one pixel: 1 + 6 = 7, 1 + 9 = 10, 300
    // - 1 - 12 = 287 and 150 - 1 - 15 = 134.
    EXPECT_EQ(Bounds(client), (RECT{7, 10, 287, 134})); // the padding scaled with the rest
    // The flags mark what still has to be scaled, so none may be left over, or a later scaling
    // would start from a stale state.
    EXPECT_EQ(box->ScalingFlags(), TScalingFlags{});
    // Size limits scale with the sizes, either way; an unset limit stays unset.
    EXPECT_EQ(limited->Constraints()->MaxWidth(), 90);
    EXPECT_EQ(limited->Constraints()->MinHeight(), 30);
    EXPECT_EQ(limited->Constraints()->MinWidth(), 0);
    EXPECT_EQ(limited->Width(), 60);
    // Going down, the limits have to shrink along with the size: 90 becomes 30, 30 becomes 10, and
    // the width goes from 60 to 20.
    box->ScaleBy(1, 3);
    EXPECT_EQ(limited->Constraints()->MaxWidth(), 30);
    EXPECT_EQ(limited->Constraints()->MinHeight(), 10);
    EXPECT_EQ(limited->Width(), 20);
    box->ScaleBy(3, 1);

    // Controls anchored to the right or the bottom keep their scaled place as the parent grows.
    auto* pane = new TPanel(f.get());
    pane->SetParent(f.get());
    // Without the bevel the client area is the full 200 x 100, so the children's places scale
    // without an offset.
    pane->SetBevelOuter(bvNone);
    pane->SetBounds(0, 0, 200, 100);
    // The expected rectangle is the same for all three anchor sets: (150, 10) with 20 x 15,
    // doubled, is (300, 20) with 40 x 30. A child that was scaled and also shifted by its anchors
    // as the pane grew would miss it.
    const struct {
        TAnchors anchors;
        RECT scaled;
    } anchored[] = {
        {TAnchors{akTop, akRight}, RECT{300, 20, 340, 50}},
        {TAnchors{akLeft, akBottom}, RECT{300, 20, 340, 50}},
        {TAnchors{akLeft, akTop, akRight, akBottom}, RECT{300, 20, 340, 50}},
    };
    std::vector<TPanel*> kids;
    for (const auto& a : anchored) {
        auto* k = new TPanel(f.get());
        k->SetParent(pane);
        k->SetBounds(150, 10, 20, 15);
        k->SetAnchors(a.anchors);
        kids.push_back(k);
    }
    pane->ScaleBy(2, 1);
    for (size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(Bounds(kids[i]), anchored[i].scaled) << i;
    // Only the width changes, from 400 to 410. The right-anchored child moves by 10, the one on
    // the left and bottom stays since the height is the same, and the one on all four sides gets
    // 10 wider.
    pane->SetBounds(0, 0, 410, 200); // and follow a later resize by their anchors
    EXPECT_EQ(Bounds(kids[0]), (RECT{310, 20, 350, 50}));
    EXPECT_EQ(Bounds(kids[1]), (RECT{300, 20, 340, 50}));
    EXPECT_EQ(Bounds(kids[2]), (RECT{300, 20, 350, 50}));

    auto* top = new TPanel(f.get());
    top->SetParent(f.get());
    // The list runs from the bottom of the z-order to its top, so a new control, being in front,
    // stands at the end.
    EXPECT_EQ(f->ControlList().back(), top);
    top->SendToBack();
    EXPECT_EQ(f->ControlList().front(), top);
    top->BringToFront();
    EXPECT_EQ(f->ControlList().back(), top);
}

// Keeps the calls as text, so that one comparison covers which handlers ran, in what order and
// with which coordinates.
struct MouseLog {
    std::vector<std::string> events;
    void Add(const std::string& s) { events.push_back(s); }
};

TEST_F(Vcl, MouseAndKeysReachTheRightControl)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    MouseLog log;
    TLabel* label = f->lblTitle;
    label->OnMouseDown = TMouseEvent::FromCallable([&](rtl::TObject*, TMouseButton, TShiftState, int x, int y) {
        log.Add("down " + std::to_string(x) + "," + std::to_string(y));
    });
    label->OnMouseUp = TMouseEvent::FromCallable([&](rtl::TObject*, TMouseButton, TShiftState, int x, int y) {
        log.Add("up " + std::to_string(x) + "," + std::to_string(y));
    });
    label->OnMouseEnter = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { log.Add("enter"); });
    label->OnMouseLeave = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { log.Add("leave"); });
    f->pnlTop->OnMouseEnter = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { log.Add("panel enter"); });
    f->Show();
    Pump();
    ASSERT_TRUE(f->HandleAllocated());
    // The label sits at (10, 8) in the top panel at the form's (100, 50).
    Display()->MouseMove(300, 60);
    Pump();
    // The label's corner is at (110, 58) on the screen, so this point is (5, 2) in the label. The
    // move before it went to the panel right of the label, which is why "panel enter" comes first
    // in the log.
    Display()->MouseMove(115, 60);
    Pump();
    Display()->MouseDown();
    Pump();
    Display()->MouseMove(116, 61);
    Pump();
    Display()->MouseUp();
    Pump();
    EXPECT_EQ(f->titleClicks, 1);
    // Captured: the release outside still reaches the label, in its coordinates; no click.
    Display()->MouseMove(117, 62);
    // The move and the press are queued together and handled in that order, so the press is
    // already at (7, 4) of the label.
    Display()->MouseDown();
    Pump();
    Display()->MouseMove(300, 200);
    Pump();
    Display()->MouseUp();
    Pump();
    // With the capture over, this move is routed by position again. The log holds a single
    // "leave", and it comes after the "up", so dragging out of the label did not count as leaving
    // it at that time.
    Display()->MouseMove(301, 201);
    Pump();
    EXPECT_EQ(f->titleClicks, 1);
    // The release at (300, 200) is (190, 142) once the label's corner (110, 58) is taken off,
    // although that lies far outside the label's 80 x 20.
    EXPECT_EQ(log.events, (std::vector<std::string>{"panel enter", "enter", "down 5,2", "up 6,3", "down 7,4",
                                                    "up 190,142", "leave"}));

    // Keys go to the focused edit; Tab moves on to the memo.
    f->edtMail->SetFocus();
    Pump();
    EXPECT_TRUE(f->edtMail->Focused());
    EXPECT_EQ(f->ActiveControl(), f->edtMail);
    // A keystroke needs a virtual key and its character. The key code of a letter is that of its
    // capital, hence UpperCase; "@" has no key of its own and is sent with the key code of the
    // digit 2.
    for (char16_t ch : String(u"ab@c.d")) Display()->Type(ch == u'@' ? 0x32 : win::UINT(rtl::UpperCase(String(1, ch))[0]), String(1, ch));
    Pump();
    EXPECT_EQ(f->edtMail->Text(), u"ab@c.d");
    // A form with KeyPreview sees characters first and may swallow them.
    f->SetKeyPreview(true);
    f->OnKeyPress = TKeyPressEvent::FromCallable([](rtl::TObject*, char16_t& k) {
        // A character set to 0 goes no further, so the edit's text is the same after the "!" as
        // before.
        if (k == u'!') k = 0;
    });
    Display()->Type('1', u"!");
    Pump();
    EXPECT_EQ(f->edtMail->Text(), u"ab@c.d");
    f->SetKeyPreview(false);
    // Tab is a command to the form here, not input: the focus moves to the memo and the edit's
    // text takes no tab character.
    Display()->Type(win::VK_TAB, u"\t");
    Pump();
    EXPECT_TRUE(f->memBody->Focused());
    // End is a key without a character, so the text passed with it is empty.
    Display()->Type(win::VK_END, {});
    Display()->Type(win::VK_RETURN, u"\r");
    Display()->Type('X', u"x");
    Pump();
    EXPECT_EQ(f->memBody->Lines()->Count(), 3); // the caret started at the end of the text
    EXPECT_EQ(f->memBody->Text(), u"first line\r\nsecond line\r\nx");
    f->Hide();
}

TEST_F(Vcl, ControlsFreedInTheirOwnHandlersLeaveNothingBehind)
{
    // A click that frees the whole form, and a label freed while it holds the mouse capture:
    // the messages still under way must not touch the freed controls (AddressSanitizer sees it).
    TTestForm* f = CreateForm<TTestForm>(Application);
    f->Show();
    Pump();
    // The closure belongs to the label and dies with the form it deletes, so nothing may follow
    // the delete. Press and release are queued together below, which leaves the rest of the click
    // handling to run after the form is gone.
    f->lblTitle->OnClick = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { delete f; });
    Display()->MouseMove(115, 60);
    Display()->MouseDown();
    Display()->MouseUp();
    Pump();
    // Moves the mouse over the place where the form was, so that anything still remembering the
    // label as the control under the mouse would be used now.
    Display()->MouseMove(130, 70);
    Pump();
    // A destroyed form has to leave the screen's list as well. The count of zero also relies on
    // earlier tests having freed their forms.
    EXPECT_EQ(Screen->FormCount(), 0);

    std::unique_ptr<TTestForm> g(CreateForm<TTestForm>(Application));
    g->Show();
    Pump();
    int moves = 0;
    g->pnlTop->OnMouseMove = TMouseMoveEvent::FromCallable([&](rtl::TObject*, TShiftState, int, int) { ++moves; });
    g->lblTitle->OnMouseDown = TMouseEvent::FromCallable([&](rtl::TObject*, TMouseButton, TShiftState, int, int) {
        TLabel* self = g->lblTitle;
        // The field is cleared before the delete because the form g lives on and would otherwise
        // keep a dangling pointer to its label.
        g->lblTitle = nullptr;
        delete self; // the last thing this handler does: it is freed with the label
    });
    Display()->MouseMove(115, 60);
    Display()->MouseDown();
    Pump();
    // The press had given the label the capture, and its destruction has to release it, or the
    // next mouse message would be sent to freed memory.
    EXPECT_EQ(GetCaptureControl(), nullptr);
    // The point is (100, 20) in the form, inside the 40 pixel high top panel and away from where
    // the label was.
    Display()->MouseMove(200, 20 + 50);
    Display()->MouseUp();
    Pump();
    EXPECT_GT(moves, 0); // the panel under the mouse has it again
    g->Hide();
}

TEST_F(Vcl, ShowModalReturnsWhenATimerClosesTheForm)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    int shown = 0, closed = 0;
    f->OnShow = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++shown; });
    f->OnClose = TCloseEvent::FromCallable([&](rtl::TObject*, TCloseAction& a) {
        ++closed;
        // caHide is the action proposed to the handler of this form; leaving it unchanged lets the
        // close go through, so the form is hidden and not freed.
        EXPECT_EQ(a, caHide);
    });
    // Switched on before ShowModal, which returns only after the form has closed; from then on
    // only its own message loop can deliver the tick.
    f->tmrClose->SetEnabled(true);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f->ShowModal(), mrOk);
    // The timer's interval is 30 ms, so three seconds leave plenty of room on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // Stopped at once, so that no further tick tries to close the form during the steps below.
    f->tmrClose->SetEnabled(false);
    EXPECT_GE(f->timerTicks, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(f->FormState().Contains(fsModal));
    // A visible form cannot become modal.
    f->Show();
    EXPECT_THROW(f->ShowModal(), rtl::EInvalidOperation);
    f->Hide();
    // A close action of caNone keeps the modal form up until it allows closing.
    int refusals = 0;
    // The counter is compared before it goes up: calls one and two see 0 and 1 and refuse, the
    // third sees 2 and leaves the action alone, so it ends at 3. The timer stays on through the
    // refusals and keeps trying.
    f->OnClose = TCloseEvent::FromCallable([&](rtl::TObject*, TCloseAction& a) {
        if (refusals++ < 2) a = caNone;
    });
    f->tmrClose->SetEnabled(true);
    EXPECT_EQ(f->ShowModal(), mrOk);
    f->tmrClose->SetEnabled(false);
    EXPECT_EQ(refusals, 3);
}

TEST_F(Vcl, ClosingTheMainFormEndsTheApplication)
{
    TTestForm* f = CreateForm<TTestForm>(Application);
    // Made the main form because closing that one is what ends Run; the timer closes it from
    // inside the loop, as nothing after Run executes before then.
    Application->SetMainForm(f);
    f->tmrClose->OnTimer = rtl::TNotifyEvent::FromCallable([f](rtl::TObject*) { f->Close(); });
    f->tmrClose->SetEnabled(true);
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    // The main form is unset before the delete, so that Application does not keep a pointer to a
    // freed form for the tests that follow.
    Application->SetMainForm(nullptr);
    delete f;
    // Terminate posted WM_QUIT, which Run took; the next test starts with a fresh loop.
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) {}
}

TEST_F(Vcl, HintsShowAfterThePauseAndHideOnAClick)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    // A pause of 20 ms keeps the test short; the 120 ms of pumping after the move leave time for
    // the hint to appear.
    Application->SetHintPause(20);
    String shownText;
    // The text and the permission are passed by reference: the handler reads the proposed hint,
    // and what it leaves in them is what the window shows.
    Application->OnShowHint = TShowHintEvent::FromCallable([&](String& text, bool& canShow, THintInfo& info) {
        shownText = text;
        EXPECT_EQ(info.HintControl, f->lblTitle);
        text = u"changed by jg";
        canShow = true;
    });
    f->Show();
    Pump();
    // Starts away from the label, so that the next move is an entry into it and starts the pause.
    Display()->MouseMove(300, 200);
    Pump();
    Display()->MouseMove(115, 60);
    PumpFor(120);
    ASSERT_NE(Application->CurrentHintWindow(), nullptr);
    EXPECT_TRUE(Application->CurrentHintWindow()->HandleAllocated());
    EXPECT_EQ(shownText, u"The title"); // the short part, before "|"
    EXPECT_EQ(Application->CurrentHintWindow()->Caption(), u"changed by jg");
    // Framed as a bordered window is, the inside in the hint colour.
    {
        PumpFor(20);
        const win::PixelImage shot = Display()->Screenshot();
        const RECT r = Application->CurrentHintWindow()->BoundsRect();
        // Turns a TColor into the screenshot's layout: the low byte, red, moves up to bits 16 to
        // 23, green stays, blue comes down, and the alpha byte is full. 0x00C0C0FF would become
        // 0xFFFFC0C0.
        auto rgb = [](TColor c) {
            const uint32_t v = ColorToRGB(c);
            return 0xFF000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        };
        // Two opposite corners and a point on three of the edges. The right and bottom edges are
        // read at minus one, since the rectangle's end lies outside the window.
        for (const POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1}, POINT{r.left + 3, r.top},
                              POINT{r.left, r.bottom - 2}, POINT{r.right - 1, r.top + 2}})
            EXPECT_EQ(shot.At(p.x, p.y), rgb(clWindowFrame)) << p.x - r.left << "," << p.y - r.top;
        // the text keeps clear of the frame: the ring just inside it is all hint colour
        int inked = 0;
        // Counts the pixels of the ring that differ from the hint colour; corners are counted
        // twice, which does not matter for an expected zero.
        for (int x = r.left + 1; x < r.right - 1; ++x)
            inked += (shot.At(x, r.top + 1) != rgb(clInfoBk)) + (shot.At(x, r.bottom - 2) != rgb(clInfoBk));
        for (int y = r.top + 1; y < r.bottom - 1; ++y)
            inked += (shot.At(r.left + 1, y) != rgb(clInfoBk)) + (shot.At(r.right - 2, y) != rgb(clInfoBk));
        EXPECT_EQ(inked, 0);
    }
    Display()->MouseDown();
    Pump();
    Display()->MouseUp();
    Pump();
    // The click destroys the window's handle, while the hint window object stays and can still be
    // asked.
    EXPECT_FALSE(Application->CurrentHintWindow()->HandleAllocated());
    // Application outlives this test and the handler refers to its locals, so it must not stay
    // installed.
    Application->OnShowHint = nullptr;
    f->Hide();
}

// A hint component named in a form file shows a control's hint in its own window, the title over
// the description; a child takes its parent's; HideHint hides it; freed, no control names it.
TEST_F(Vcl, AHintComponentOfTheFormFileShowsTheHintsOfItsControls)
{
    // The panel names hntTips before the text has declared it, so the reference can be resolved
    // only after the whole form is read. The label has no CustomHint line and depends on its
    // parent for one.
    const char16_t* text = uR"(object HintForm: TForm
  Left = 100
  Top = 50
  BorderStyle = bsNone
  ClientHeight = 200
  ClientWidth = 300
  object pnlHost: TPanel
    Left = 0
    Top = 0
    Width = 300
    Height = 100
    CustomHint = hntTips
    ParentCustomHint = False
    object lblTip: TLabel
      Left = 10
      Top = 10
      Width = 80
      Height = 20
      AutoSize = False
      Caption = 'Tip'
      Hint = 'Heading|Body text'
      ShowHint = True
    end
  end
  object hntTips: TCustomHint
  end
end
)";
    auto form = std::make_unique<TForm>(Application);
    ReadComponentFromText(form.get(), text);
    // All three are looked up on the form, the nested label too, because the reader makes the form
    // the owner of every component whatever its parent.
    auto* host = dynamic_cast<TPanel*>(form->FindComponent(u"pnlHost"));
    auto* label = dynamic_cast<TLabel*>(form->FindComponent(u"lblTip"));
    auto* tips = dynamic_cast<TCustomHint*>(form->FindComponent(u"hntTips"));
    ASSERT_TRUE(host && label && tips);
    EXPECT_EQ(host->CustomHint(), tips);
    // CustomHintField is what the control itself was given; CustomHint() is the result after
    // asking the parents. The difference lets the writer leave the inherited value out.
    EXPECT_EQ(label->CustomHintField(), nullptr);
    EXPECT_EQ(label->CustomHint(), tips); // through ParentCustomHint
    EXPECT_EQ(form->CustomHint(), nullptr);
    // written back only where it was set
    const String written = WriteComponentToText(form.get());
    EXPECT_NE(written.find(u"CustomHint = hntTips"), String::npos);
    // The first and the last occurrence are at the same position, so the line appears exactly
    // once: for the panel, not for the label.
    EXPECT_EQ(written.find(u"CustomHint = hntTips"), written.rfind(u"CustomHint = hntTips"));

    Application->SetHintPause(20);
    form->Show();
    Pump();
    Display()->MouseMove(300, 300);
    Pump();
    // The form is at (100, 50) and the label at (10, 10) in it, so the label covers (110, 60) to
    // (190, 80) on the screen. The move before went below the form altogether.
    Display()->MouseMove(115, 65);
    PumpFor(120);
    // The window's class shows which way the hint was made: a TCustomHintWindow comes from the
    // component, any other window from the application.
    auto* window = dynamic_cast<TCustomHintWindow*>(Application->CurrentHintWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->HintParent(), tips);
    EXPECT_EQ(tips->HintWindow(), window);
    EXPECT_EQ(tips->LatestHintControl(), label);
    EXPECT_EQ(tips->Title(), u"Heading");
    EXPECT_EQ(tips->Description(), u"Body text");
    EXPECT_TRUE(tips->ShowingHint());
    EXPECT_GT(window->Width(), 20);
    EXPECT_GT(window->Height(), 20); // two lines
    tips->HideHint();
    EXPECT_FALSE(window->HandleAllocated());

    // a control without a hint component goes back to the plain window
    host->SetCustomHint(nullptr);
    EXPECT_EQ(label->CustomHint(), nullptr);
    // Ends the current hint, so that the one pixel move below begins a new one for the same label
    // under the changed setting.
    Application->CancelHint();
    Display()->MouseMove(116, 66);
    PumpFor(120);
    EXPECT_EQ(dynamic_cast<TCustomHintWindow*>(Application->CurrentHintWindow()), nullptr);
    // Set again so that the delete has a reference to clear. The form owns the component, which
    // leaves the owner's list when deleted and is not freed again with the form.
    host->SetCustomHint(tips);
    delete tips;
    EXPECT_EQ(host->CustomHintField(), nullptr);
    EXPECT_EQ(label->CustomHint(), nullptr);
    Application->CancelHint();
    form->Hide();
}

TEST_F(Vcl, ExceptionsOfEventsGoToOnException)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    String seen;
    Application->OnException = TExceptionEvent::FromCallable([&](rtl::TObject*, const std::exception_ptr& e) {
        // An exception_ptr can be read only by throwing it again, so the handler does that and
        // catches the type whose message it needs.
        try {
            std::rethrow_exception(e);
        } catch (const rtl::Exception& ex) {
            seen = ex.Message();
        }
    });
    // Thrown from inside the message loop, where the exception must not get out of the pump; it
    // goes to OnException and the loop carries on.
    f->tmrClose->OnTimer = rtl::TNotifyEvent::FromCallable([](rtl::TObject*) { throw rtl::EConvertError(u"bad input"); });
    f->tmrClose->SetEnabled(true);
    // Long enough for more than one tick of 30 ms; repeated calls store the same text, so their
    // number does not matter.
    PumpFor(80);
    f->tmrClose->SetEnabled(false);
    EXPECT_EQ(seen, u"bad input");
    Application->OnException = nullptr;
}

TEST_F(Vcl, ReplacedHandlersChangeEveryControlAndChainToThePreviousOne)
{
    // Static, as the replacement captures nothing and has to reach them without a closure.
    static TControlHooks::SetBoundsProc previous = nullptr;
    static int calls = 0;
    // exchange installs the new handler and hands back the old one in one step. The replacement
    // calls previous, so no control may be given bounds before this assignment is complete.
    previous = std::exchange(ControlHooks().SetBounds, [](TControl* self, int l, int t, int w, int h) {
        ++calls;
        previous(self, l, t, std::min(w, 50), h); // a skin that caps widths
    });
    std::unique_ptr<TForm> f(new TForm(Application));
    auto* p = new TPanel(f.get());
    p->SetParent(f.get());
    p->SetBounds(0, 0, 80, 20);
    // Put back before the checks: the second SetWidth then shows that 80 passes uncapped, and
    // later tests get the normal behaviour.
    ControlHooks().SetBounds = previous;
    EXPECT_GT(calls, 0);
    EXPECT_EQ(p->Width(), 50);
    p->SetWidth(80);
    EXPECT_EQ(p->Width(), 80);
}

TEST_F(Vcl, FormsAndControlsPaintIntoTheirWindows)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    // An aligned panel would take its width back from the parent, so alignment is switched off
    // before the width is set. The strip from x = 300 to 400 is then the form's own.
    f->pnlClient->SetAlign(alNone);
    f->pnlClient->SetWidth(300); // leaves the form's own area free at the right
    f->OnPaint = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) {
        f->Canvas()->Brush()->SetColor(clLime);
        f->Canvas()->FillRect(RECT{390, 290, 400, 300});
    });
    f->Show();
    f->Repaint();
    PumpFor(30);
    const win::PixelImage shot = Display()->Screenshot();
    // The form stands at (100, 50), so form coordinates are written as offsets from it. (395, 295)
    // lies in the middle of the 10 x 10 square that OnPaint fills.
    EXPECT_EQ(shot.At(100 + 395, 50 + 295), 0xFF00FF00u); // the form's own drawing, bottom right
    EXPECT_EQ(shot.At(100 + 300, 50 + 20), 0xFFFFC0C0u);  // the top panel's colour
    EXPECT_EQ(shot.At(100 + 150, 50 + 120), 0xFFFFFFFFu); // inside the memo (window colour)
    f->Hide();
}

TEST_F(Vcl, APanelShowsANewColourOnItsNextPaint)
{
    // A panel is opaque (nothing erases under it), so it fills its whole area itself.
    std::unique_ptr<TForm> f(new TForm(Application));
    f->SetBorderStyle(bsNone);
    f->SetBounds(100, 50, 300, 200);
    f->SetColor(clWhite);
    auto* p = new TPanel(f.get());
    p->SetParent(f.get());
    p->SetBounds(20, 20, 120, 80);
    p->SetColor(clRed);
    f->Show();
    PumpFor(30);
    // The point is (80, 60) in the form, inside the panel's (20, 20) to (140, 100). The form
    // itself is white, so a panel that failed to fill its area would show up.
    EXPECT_EQ(Display()->Screenshot().At(100 + 80, 50 + 60), 0xFFFF0000u);
    // No Repaint follows: setting the colour has to invalidate the panel by itself, and the pump
    // then lets it paint.
    p->SetColor(clBlue);
    PumpFor(30);
    EXPECT_EQ(Display()->Screenshot().At(100 + 80, 50 + 60), 0xFF0000FFu);
    f->Hide();
}

TEST_F(Vcl, ScreenDescribesTheDisplay)
{
    EXPECT_EQ(vcl::Screen->Width(), 1920);
    EXPECT_EQ(vcl::Screen->MonitorCount(), 1);
    EXPECT_EQ(vcl::Screen->WorkAreaRect(), (RECT{0, 0, 1920, 1040}));
    EXPECT_TRUE(vcl::Screen->Monitors(0)->Primary());
    std::unique_ptr<TForm> f(new TForm(Application));
    f->SetBounds(0, 0, 200, 100);
    // The place set by SetBounds is dropped when the form is shown; only its size of 200 x 100
    // counts.
    f->SetPosition(poScreenCenter);
    f->Show();
    // Centred in the work area, not in the whole display: (1920 - 200) / 2 = 860 and (1040 - 100)
    // / 2 = 470.
    EXPECT_EQ(Bounds(f.get()), (RECT{860, 470, 1060, 570}));
    EXPECT_EQ(vcl::Screen->ActiveForm(), f.get());
    f->Hide();
}

TEST_F(Vcl, OpenDialogRunsTheDesktopChooserWithAnArgumentVector)
{
    std::vector<std::string> seen;
    // The finder gives the path of a program or an empty string if it is not there, so only zenity
    // seems to be installed.
    auto oldFinder = SetProgramFinder([](const std::string& name) { return name == "zenity" ? "/usr/bin/zenity" : ""; });
    // No session bus: the chooser program is asked (the portal has its own tests).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
    // Takes the place of starting a process: it keeps the arguments, writes the program's output
    // and returns its exit code. Spaces and the semicolon in the names must survive, so the output
    // may be split at line ends only.
    auto oldRunner = SetFileChooserRunner([&](const std::vector<std::string>& argv, std::string& out) {
        seen = argv;
        out = "/tmp/a b.txt\n/tmp/c;rm -rf.log\n";
        return 0;
    });
    TOpenDialog d(nullptr);
    d.SetTitle(u"Attach");
    d.SetFilter(u"Text|*.txt;*.log|All|*.*");
    d.SetOptions(TOpenOptions{ofAllowMultiSelect});
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(d.FileName(), u"/tmp/a b.txt");
    ASSERT_EQ(d.Files()->Count(), 2);
    EXPECT_EQ(d.Files()->Strings(1), u"/tmp/c;rm -rf.log");
    // Each argument is one element, so no shell quoting is involved. The separator is a line end,
    // to match how the output is split, and the filter's pairs become "name | patterns" with
    // spaces in place of the semicolons.
    EXPECT_EQ(seen, (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=Attach", "--multiple",
                                              "--separator=\n", "--file-filter=Text | *.txt *.log", "--file-filter=All | *.*"}));
    // Cancelled (exit code 1): nothing chosen.
    SetFileChooserRunner([](const std::vector<std::string>&, std::string&) { return 1; });
    EXPECT_FALSE(d.Execute());
    // Without a chooser program the dialog reports nothing chosen.
    SetProgramFinder([](const std::string&) { return std::string(); });
    EXPECT_FALSE(d.Execute());
    // Only builds the arguments, nothing is run. Element 0 is the program's path, so the first
    // real argument is element 1.
    EXPECT_EQ(d.BuildChooserArguments("/usr/bin/kdialog")[1], "--getopenfilename");
    SetProgramFinder(oldFinder);
    SetFileChooserRunner(oldRunner);
}

TEST_F(Vcl, MenusFromFormFilesKeepTheirItems)
{
    std::unique_ptr<TForm> f(new TForm(Application));
    ReadComponentFromText(f.get(), uR"(object F: TForm
  object pm: TPopupMenu
    object miOpen: TMenuItem
      Caption = '&Open'
      object miSub: TMenuItem
        Caption = 'Sub'
        RadioItem = True
      end
    end
    object miLine: TMenuItem
      Caption = '-'
    end
  end
end
)");
    auto* pm = dynamic_cast<TPopupMenu*>(f->FindComponent(u"pm"));
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->Items()->Count(), 2);
    // Find matches "open" to "&Open", so neither the accelerator mark nor the case counts; the
    // count of 1 is that of its submenu.
    EXPECT_EQ(pm->Items()->Find(u"open")->Count(), 1);
    EXPECT_TRUE(pm->Items()->Items(1)->IsLine());
    int popups = 0;
    // The presenter receives the menu in place of a menu on the screen, and here clicks the nested
    // item as a user would. The former one is kept and put back right after Popup.
    auto old = TPopupMenu::SetPresenter([&](TPopupMenu* m, POINT p) {
        ++popups;
        EXPECT_EQ(p.x, 5);
        m->Items()->Items(0)->Items(0)->Click();
    });
    pm->Popup(5, 6);
    TPopupMenu::SetPresenter(old);
    EXPECT_EQ(popups, 1);
    // The item became checked through the presenter's click, so the click reached an item inside a
    // submenu.
    EXPECT_TRUE(pm->Items()->Items(0)->Items(0)->Checked());
    const String text = WriteComponentToText(f.get());
    // The four leading spaces make sure that the item is written nested within other objects and
    // not directly under the form.
    EXPECT_NE(text.find(u"    object miSub: TMenuItem"), String::npos) << rtl::StringToUtf8(text);
}

} // namespace

namespace {

using TTestItem = tsltest::TCaptionItem;

// A component with a collection and a reference to a control, the two kinds of property the round
// trip below needs. The factory passed to the collection decides that its items are TTestItem,
// which the casts below depend on.
class TTestHolder : public rtl::TComponent {
    RTL_CLASS(TTestHolder, rtl::TComponent)
public:
    explicit TTestHolder(rtl::TComponent* owner) : rtl::TComponent(owner), items(&rtl::TCollection::ItemFactory<TTestItem>) {}
    static void DescribeClass(rtl::TClassBuilder<TTestHolder>& c)
    {
        // Getter only: the collection belongs to the holder for good, so a reader fills it in
        // place and never replaces it.
        c.Property(u"Items", [](TTestHolder& h) { return &h.items; });
        // Has a setter, as the pointer itself is the value; in the text it stands as the control's
        // name.
        c.Property(u"Buddy", [](TTestHolder& h) { return h.buddy; }, [](TTestHolder& h, TControl* v) { h.buddy = v; });
    }
    rtl::TCollection items;
    // Refers to a control owned elsewhere; the holder does not free it.
    TControl* buddy = nullptr;
};

TEST_F(Vcl, CollectionsPicturesAndReferencesRoundTrip)
{
    // The reader creates components from the class name in the text, so the class has to be
    // registered before the second form is read.
    rtl::RegisterClass<TTestHolder>();
    std::unique_ptr<TForm> f(new TForm(Application));
    auto* image = new TImage(f.get());
    image->SetName(u"img");
    image->SetParent(f.get());
    // With 24 bits a pixel takes three bytes, so the bytes 3 to 5 of a row are its second pixel.
    // Setting a single one to pure red shows both a shifted row and swapped colour bytes.
    TBitmap bmp(3, 2);
    bmp.SetPixelFormat(pf24bit);
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(1));
    row[3] = 0; // B, G, R of the pixel (1, 1)
    row[4] = 0;
    row[5] = 255;
    image->Picture()->SetGraphic(&bmp);
    auto* holder = new TTestHolder(f.get());
    holder->SetName(u"holder");
    holder->buddy = image;
    static_cast<TTestItem*>(holder->items.Add())->Caption = u"one";
    auto* two = static_cast<TTestItem*>(holder->items.Add());
    two->Caption = u"two";
    two->Width = 80;
    f->SetName(u"F");
    const String text = WriteComponentToText(f.get());
    EXPECT_NE(text.find(u"Picture.Data = {"), String::npos);
    EXPECT_NE(text.find(u"Buddy = img"), String::npos);
    EXPECT_NE(text.find(u"Items = <"), String::npos);

    std::unique_ptr<TForm> g(new TForm(Application));
    // f is still alive under the same owner, so the second form is named F_1; the last check
    // replaces that one header before it compares the texts.
    ReadComponentFromText(g.get(), text);
    auto* image2 = dynamic_cast<TImage*>(g->FindComponent(u"img"));
    auto* holder2 = dynamic_cast<TTestHolder*>(g->FindComponent(u"holder"));
    ASSERT_NE(image2, nullptr);
    ASSERT_NE(holder2, nullptr);
    EXPECT_EQ(holder2->buddy, image2); // the reference was resolved after everything was read
    ASSERT_EQ(holder2->items.Count(), 2);
    EXPECT_EQ(static_cast<TTestItem*>(holder2->items.Items(1))->Caption, u"two");
    EXPECT_EQ(static_cast<TTestItem*>(holder2->items.Items(1))->Width, 80);
    ASSERT_NE(image2->Picture()->Graphic(), nullptr);
    EXPECT_EQ(image2->Picture()->Width(), 3);
    const auto* row2 = static_cast<const uint8_t*>(image2->Picture()->Bitmap()->ScanLine(1));
    EXPECT_EQ(row2[5], 255);
    EXPECT_EQ(row2[3], 0);
    EXPECT_EQ(rtl::StringReplace(WriteComponentToText(g.get()), u"object F_1:", u"object F:"), text);
}

TEST_F(Vcl, TheWheelGoesToTheFocusedControlAndThenToItsParents)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    std::vector<std::string> seen;
    f->memBody->OnMouseWheel = TMouseWheelEvent::FromCallable([&](rtl::TObject*, TShiftState, int delta, POINT, bool& handled) {
        seen.push_back("memo " + std::to_string(delta));
        handled = false; // not used: the parent is asked next
    });
    f->pnlClient->OnMouseWheel = TMouseWheelEvent::FromCallable([&](rtl::TObject*, TShiftState, int delta, POINT, bool& handled) {
        seen.push_back("panel " + std::to_string(delta));
        handled = true;
    });
    f->Show();
    f->memBody->SetFocus();
    Pump();
    Display()->MouseMove(150, 150);
    // -120 is one notch of the wheel towards the user. Both handlers must see the same amount, and
    // the panel's "handled" ends the search.
    Display()->Wheel(-120);
    Pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"memo -120", "panel -120"}));
    f->Hide();
}

// A form tells all its controls, nested ones too, when the focused control changes, and only then.
TEST_F(Vcl, AFormBroadcastsAChangeOfTheFocusedControlToItsControls)
{
    std::unique_ptr<TTestForm> f(CreateForm<TTestForm>(Application));
    std::vector<std::pair<TControl*, win::LPARAM>> seen;
    auto listen = [&](TControl* c) {
        // Wraps the present procedure: the closure keeps its own copy in old, notes the one
        // message of interest and passes everything on, so the control behaves as before.
        c->WindowProc = TControl::TWndMethod::FromCallable([&seen, c, old = c->WindowProc](TMessage& m) mutable {
            if (m.Msg == win::CM_FOCUSCHANGED) seen.emplace_back(c, m.LParam);
            old(m);
        });
    };
    listen(f->pnlTop);
    listen(f->lblTitle); // a graphic control inside a panel
    f->Show();
    f->edtMail->SetFocus();
    Pump();
    // Drops what showing the form and focusing the edit caused, so that only the move to the memo
    // is checked.
    seen.clear();
    f->memBody->SetFocus();
    Pump();
    // The message carries the control's address as a TWinControl pointer. The cast comes before
    // the conversion to a number because a base class part may have another address than the whole
    // object.
    const auto memo = win::LPARAM(static_cast<TWinControl*>(f->memBody));
    // One notice for each listener, the panel before the label inside it.
    EXPECT_EQ(seen, (std::vector<std::pair<TControl*, win::LPARAM>>{{f->pnlTop, memo}, {f->lblTitle, memo}}));
    seen.clear();
    // the same control taking the focus again (its form reactivated) is no change
    win::SendMessageW(f->memBody->Handle(), win::WM_SETFOCUS, 0, 0);
    Pump();
    EXPECT_TRUE(seen.empty());
    f->Hide();
}

} // namespace

TEST_F(Vcl, WindowProcActivationParentNoticeLayeredAlphaAndQuietHiding)
{
    // the window procedure can be swapped; Perform and the window's messages go through it
    TForm form(nullptr);
    form.SetBounds(10, 10, 100, 80);
    // On the stack and without an owner; declared after the form, it is destroyed first, so the
    // form is not left to deal with a panel already gone.
    TPanel panel(nullptr);
    std::vector<win::UINT> seen;
    const TControl::TWndMethod original = panel.WindowProc;
    // Two bound methods are equal when object and function agree, so this shows that a new control
    // starts with its own WndProc.
    EXPECT_TRUE(original == rtl::Bind<&TControl::WndProc>(static_cast<TControl*>(&panel)));
    panel.WindowProc = TControl::TWndMethod::FromCallable([&](TMessage& m) {
        seen.push_back(m.Msg);
        original(m);
    });
    panel.SetParent(&form); // a control that goes into a parent hears of it
    EXPECT_NE(std::find(seen.begin(), seen.end(), win::CM_PARENTBIDIMODECHANGED), seen.end());
    seen.clear();
    form.Show();
    // SendMessage returns after the window procedure has run, so the log can be checked without a
    // pump.
    win::SendMessageW(panel.Handle(), win::WM_USER + 5, 0, 0);
    EXPECT_NE(std::find(seen.begin(), seen.end(), win::WM_USER + 5), seen.end());
    // The replacement refers to the log above and to original, so it is taken off as soon as it is
    // done with.
    panel.WindowProc = original;

    // activation reaches the form as CM_ACTIVATE / CM_DEACTIVATE with its events
    int activations = 0;
    form.OnActivate = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++activations; });
    // Showing a second form takes the activation away, so that activating the first one is a
    // change and raises the event.
    TForm other(nullptr);
    other.Show();
    win::SetActiveWindow(form.Handle());
    EXPECT_GE(activations, 1);

    // the layered-attributes handler behind AlphaBlendValue is replaceable
    static std::vector<int> alphas;
    const TSetLayeredAttribsProc previous = std::exchange(SetLayeredWindowAttributesProc,
        [](win::HWND h, win::COLORREF k, win::BYTE a, win::DWORD f) -> win::BOOL {
            alphas.push_back(a);
            // Passes the call on, so the window still gets its alpha while the value is noted.
            return win::SetLayeredWindowAttributes(h, k, a, f);
        });
    form.SetAlphaBlend(true);
    form.SetAlphaBlendValue(77);
    SetLayeredWindowAttributesProc = previous;
    // back() on an empty vector is undefined, so -1 stands in for no call at all and fails the
    // comparison with 77.
    EXPECT_EQ(alphas.empty() ? -1 : alphas.back(), 77);

    // a form that asks for it hides by SetWindowPos and does not activate when shown
    TForm quiet(nullptr);
    quiet.SetShowNoActivate(true);
    quiet.SetHideBySetWindowPos(true);
    // Gives the activation back to form first; it must then keep it both while quiet is shown and
    // after quiet is hidden.
    win::SetActiveWindow(form.Handle());
    quiet.Show();
    EXPECT_EQ(win::GetActiveWindow(), form.Handle());
    quiet.Hide();
    EXPECT_FALSE(win::IsWindowVisible(quiet.Handle()));
    EXPECT_EQ(win::GetActiveWindow(), form.Handle());
}

// A form moved and sized from outside (the system move loop, a window manager): its WM_MOVE and
// WM_SIZE handlers already find the new bounds in Left, Top, Width and Height.
TEST_F(Vcl, AMoveFromOutsideIsInTheBoundsWhenWmMoveAndWmSizeArrive)
{
    TForm form(nullptr);
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 50, 300, 200);
    form.Show();
    Pump();
    std::vector<std::string> seen;
    const TControl::TWndMethod original = form.WindowProc;
    form.WindowProc = TControl::TWndMethod::FromCallable([&](TMessage& m) {
        // The form's own procedure runs first and the bounds are noted afterwards, within the same
        // message, so they must be up to date by the time it returns.
        original(m);
        if (m.Msg == win::WM_MOVE || m.Msg == win::WM_SIZE)
            seen.push_back(std::string(m.Msg == win::WM_MOVE ? "move " : "size ") + std::to_string(form.Left()) + "," +
                           std::to_string(form.Top()) + " " + std::to_string(form.Width()) + "x" + std::to_string(form.Height()));
    });
    // SWP_NOSIZE makes the two zeros for the size meaningless, as SWP_NOMOVE does for the position
    // in the next call. Each call thus changes one thing, and the exact list below permits one
    // message for each.
    win::SetWindowPos(form.Handle(), nullptr, 140, 70, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    win::SetWindowPos(form.Handle(), nullptr, 0, 0, 320, 210, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(seen, (std::vector<std::string>{"move 140,70 300x200", "size 140,70 320x210"}));
    form.WindowProc = original;
    form.Hide();
}
