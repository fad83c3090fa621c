// The image button's painting: the background of each state, a cross-fade frame, the gray icon
// of a disabled button, the busy picture turned by 90 degrees, nothing drawn outside the button,
// the caption layouts (ellipsis, line limit, hidden text, icon room, centring), the check-box and
// icon placement tables, and a screenshot of the states for a person to look at.

#include "CommonLib/QvControl/buttons/tests/ButtonTestSupport.h"
#include "CommonLib/QvControl/forms/FormShadow.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/forms/LayerForm.h"

#include <cstdio>

using namespace buttontest;
using qv::TQvImageButton;

namespace {

class ButtonPaint : public ButtonFixture {
protected:
    // Drops alpha, for comparisons that are only about the colour.
    static uint32_t Rgb(uint32_t p) { return p & 0xFFFFFF; }
    // Compares channel by channel and ignores alpha; the tolerance takes up rounding in scaling
    // and blending.
    static bool Near(uint32_t a, uint32_t b, int tolerance = 3)
    {
        return std::abs(Red(a) - Red(b)) <= tolerance && std::abs(Green(a) - Green(b)) <= tolerance &&
               std::abs(Blue(a) - Blue(b)) <= tolerance;
    }
};

// Runs the choice of background in Paint through its states. The case with the mouse gone expects
// the normal picture, because the down picture needs both the pressed state and the mouse over the
// button; the selected cases show that selection outranks hover.
TEST_F(ButtonPaint, EachStateShowsItsPicture)
{
    struct Case {
        const char* name;
        std::function<void(TQvImageButton*)> setUp;
        uint32_t colour;
    } cases[] = {
        {"normal", [](TQvImageButton*) {}, kNormal},
        {"over", [](TQvImageButton* b) { Enter(b); }, kOver},
        {"down", [](TQvImageButton* b) { Enter(b), Press(b, 5, 5); }, kDown},
        {"pressed, mouse gone", [](TQvImageButton* b) { Enter(b), Press(b, 5, 5), b->SetIsMouseOver(false); }, kNormal},
        {"disabled", [](TQvImageButton* b) { b->SetEnabled(false); }, kDisabled},
        {"disabled, mouse over", [](TQvImageButton* b) { b->SetEnabled(false), Enter(b); }, kDisabled},
        {"selected", [](TQvImageButton* b) { b->SetButtonState(qv::ibsSelected); }, kSelected},
        {"selected, pressed", [](TQvImageButton* b) { b->SetButtonState(qv::ibsSelected), Enter(b), Press(b, 5, 5); }, kSelected},
    };
    for (const Case& c : cases) {
        // A fresh button for each case, so no state carries over, and an empty caption, so no text
        // covers the sampled middle.
        TQvImageButton* b = NewButton(120, 40, u"");
        Skin(b);
        c.setUp(b);
        Target t(120, 40);
        Paint(b, t);
        EXPECT_TRUE(Near(t.At(60, 20), c.colour)) << c.name << " " << std::hex << t.At(60, 20);
        EXPECT_TRUE(Near(t.At(2, 2), c.colour)) << c.name; // the corner piece
        delete b;
    }
}

// Checks both hover effects at one fixed level of the animation. The two pictures are pure blue
// and pure green, so each channel tells how much of its picture is left.
TEST_F(ButtonPaint, AFadeFrameBlendsTheTwoPictures)
{
    TQvImageButton* b = NewButton(60, 30, u"");
    SetSolid(b->ImageNormal(), 8, 8, 0xFF0000FF);
    SetSolid(b->ImageOver(), 8, 8, 0xFF00FF00);
    b->SetHoverEffect(TQvImageButton::ibeSingle);
    Enter(b);
    for (int i = 0; i < 4; ++i) b->AniTimerTick(nullptr); // level 120
    // The expected colours below are worked out for this level, so a different step per tick has
    // to stop the test here.
    ASSERT_EQ(b->AniAlpha(), 120);
    Target t(60, 30);
    Paint(b, t);
    // Over in full, then the normal picture with alpha 255 - 120 = 135 on top.
    const uint32_t p = t.At(30, 15);
    EXPECT_NEAR(Blue(p), 135, 3);
    EXPECT_NEAR(Green(p), 120, 3);
    // Double: the over picture with 120 over white, the normal one with 135 over that.
    b->SetHoverEffect(TQvImageButton::ibeDouble);
    // The second effect also blends its lower picture, so the white underneath matters and the
    // first frame must be gone.
    t.Clear();
    Paint(b, t);
    const uint32_t q = t.At(30, 15);
    // White under green at 120: (135, 255, 135); blue at 135 over that: (64, 120, 199).
    EXPECT_NEAR(Red(q), 64, 4);
    EXPECT_NEAR(Green(q), 120, 4);
    EXPECT_NEAR(Blue(q), 199, 4);
}

// Follows the three ways an icon is chosen: a gray copy when disabled without a disabled icon,
// that icon itself once it is set, and the normal icon in colour when enabled.
TEST_F(ButtonPaint, ADisabledButtonWithoutDisabledIconShowsItsIconGray)
{
    TQvImageButton* b = NewButton(100, 40, u"");
    Icons(b);
    b->SetEnabled(false);
    Target t(100, 40);
    Paint(b, t);
    // Read after the paint, since the icon's place may depend on the caption just laid out. Eight
    // pixels in is the middle of a 16 x 16 icon.
    const win::RECT i = b->IconRect();
    const uint32_t p = t.At(i.left + 8, i.top + 8);
    // Three equal channels mean gray; the value checked further down shows that it was weighted
    // from red and not simply made dark.
    EXPECT_EQ(Red(p), Green(p));
    EXPECT_EQ(Green(p), Blue(p));
    EXPECT_NEAR(Red(p), 77, 2); // (77 x 255) div 256 for pure red
    // With a disabled icon of its own, that one shows.
    SetSolid(b->DnDisableIcon(), 16, 16, 0xFF0000FF);
    t.Clear();
    Paint(b, t);
    EXPECT_TRUE(Near(t.At(i.left + 8, i.top + 8), 0xFF0000FF));
    // Enabled, the normal icon in colour.
    b->SetEnabled(true);
    t.Clear();
    Paint(b, t);
    EXPECT_TRUE(Near(t.At(i.left + 8, i.top + 8), kIcon));
}

// A long flat bar makes the turn visible: at rest it covers x 15 to 45 and y 27 to 33, after 90
// degrees x 27 to 33 and y 15 to 45. Points 12 pixels from the centre on either axis tell the two
// positions apart.
TEST_F(ButtonPaint, TheBusyPictureTurnsAboutItsCentre)
{
    TQvImageButton* b = NewButton(60, 60, u"Wait");
    SetSolid(b->ImageBusy(), 30, 6, 0xFF000000);
    b->SetBusy(true);
    // Eighteen ticks for 90 degrees make 5 degrees a tick.
    for (int i = 0; i < 18; ++i) b->BusyTimerTick(nullptr); // 90 degrees
    Target t(60, 60);
    Paint(b, t);
    // A 30 x 6 bar centred at (30, 30), upright now.
    EXPECT_LT(Red(t.At(30, 18)), 60);
    EXPECT_LT(Red(t.At(30, 42)), 60);
    // The bar covered these two points before it was turned.
    EXPECT_EQ(Rgb(t.At(18, 30)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(t.At(42, 30)), 0xFFFFFFu);
    b->SetBusy(false);
    t.Clear();
    Paint(b, t);
    EXPECT_EQ(Rgb(t.At(30, 18)), 0xFFFFFFu);
}

// Puts skin, icon, check box and an overlong caption on one button and looks for changed pixels
// around it. Word wrap is on so that the text also presses against the lower edge and not just the
// right one.
TEST_F(ButtonPaint, NothingIsDrawnOutsideTheButton)
{
    TQvImageButton* b = NewButton(100, 30, u"A caption much wider than the button is");
    Skin(b);
    Icons(b);
    CheckBox(b);
    b->SetWordWrap(true);
    Target t(140, 70); // the button at (20, 20): a 20-pixel guard all round
    Paint(b, t, 20, 20);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 140; ++x) {
            // The button covers x 20 to 119 and y 20 to 49; the pixels outside must still be the
            // blank white of the target, alpha included.
            if (x >= 20 && x < 120 && y >= 20 && y < 50) continue;
            ASSERT_EQ(t.At(x, y), 0xFFFFFFFFu) << x << "," << y;
        }
}

// Checks the findings that paintCaption leaves behind, not the pixels: whether the text was
// shortened, whether it broke into lines, and how many lines were drawn.
TEST_F(ButtonPaint, CaptionLayoutsReportWhatTheyDid)
{
    struct Case {
        const char* name;
        int w, h;
        const char16_t* caption;
        std::function<void(TQvImageButton*)> setUp;
        bool ellipsis, wordBreak;
        int lines;
    } cases[] = {
        {"fits", 200, 40, u"Short", [](TQvImageButton*) {}, false, false, 1},
        {"one line too wide", 80, 40, u"A long single line caption", [](TQvImageButton* b) { b->SetTextOffset(0); }, true,
         false, 1},
        {"two lines at most", 100, 100, u"one two three four five six seven eight nine ten",
         [](TQvImageButton* b) {
             // The limit of 2 makes DrawTextLimited cut the block to two lines, and the rest of
             // the ten words ends in an ellipsis. Wrapped text reports an ellipsis only through
             // the comparison of strings made when it is shortened by height.
             b->SetTextOffset(0);
             b->SetWordWrap(true);
             b->SetTextMaxLine(2);
         },
         true, true, 2},
        {"wraps without limit", 100, 100, u"one two three four",
         [](TQvImageButton* b) {
             // The same width without a limit: these four words need two lines, and the height of
             // 100 leaves room for them, so nothing is shortened.
             b->SetTextOffset(0);
             b->SetWordWrap(true);
         },
         false, true, 2},
    };
    for (const Case& c : cases) {
        TQvImageButton* b = NewButton(c.w, c.h, c.caption);
        c.setUp(b);
        Target t(c.w, c.h);
        Paint(b, t);
        EXPECT_EQ(b->FoundTextEllipsis(), c.ellipsis) << c.name;
        EXPECT_EQ(b->FoundTextWordBreak(), c.wordBreak) << c.name;
        EXPECT_EQ(b->FoundTextDrawLine(), c.lines) << c.name;
        const win::RECT r = b->LastTextRect();
        EXPECT_LE(r.right, c.w) << c.name;
        EXPECT_GE(r.left, 0) << c.name;
        // The rectangle's height comes from the text actually drawn, so it must be whole lines and
        // not the height of the block.
        EXPECT_EQ(r.bottom - r.top, c.lines * m.lineH) << c.name;
        delete b;
    }
}

// Each case changes one setting, so a wrong top points at one step of the placement. With a line
// of 16 in a height of 60, bottom alignment starts at 44; a bottom margin of 4 lowers the limit to
// 56 and gives 40, while an offset of 6 moves the text up to 38.
TEST_F(ButtonPaint, VerticalPlacementByAlignmentMarginsAndOffset)
{
    const int lh = m.lineH;
    struct Case {
        vcl::TVerticalAlignment align;
        int topMargin, bottomMargin, topOffset;
        int top;
    } cases[] = {
        {vcl::taAlignTop, 0, 0, 0, 0},
        {vcl::taAlignTop, 5, 0, 0, 5},
        {vcl::taAlignTop, 0, 0, 7, 7},
        {vcl::taAlignBottom, 0, 0, 0, 60 - lh},
        {vcl::taAlignBottom, 0, 4, 0, 56 - lh},
        {vcl::taAlignBottom, 0, 0, 6, 60 - lh - 6},
        {vcl::taVerticalCenter, 0, 0, 0, (60 - lh) / 2},
        {vcl::taVerticalCenter, 0, 0, 6, (60 - lh) / 2 + 6},
    };
    for (const Case& c : cases) {
        TQvImageButton* b = NewButton(200, 60, u"Text");
        b->SetTextOffset(0);
        b->SetTextAlignY(c.align);
        b->SetTextTopMargin(c.topMargin);
        b->SetTextBottomMargin(c.bottomMargin);
        b->SetTextTopOffset(c.topOffset);
        Target t(200, 60);
        Paint(b, t);
        EXPECT_EQ(b->LastTextRect().top, c.top) << int(c.align) << " " << c.topMargin << " " << c.bottomMargin << " "
                                                << c.topOffset;
        // The vertical settings must leave the horizontal place alone: four characters centred in
        // 200.
        EXPECT_EQ(b->LastTextRect().left, (200 - 4 * m.charW) / 2);
        delete b;
    }
}

// For left and right alignment the offset narrows the block: 200 - 20 leaves a right edge of 180.
// The centred case with the same offset expects the exact middle, as CaptionLayout applies the
// offset to the other two alignments only.
TEST_F(ButtonPaint, HorizontalPlacementByAlignmentOffsetAndMargins)
{
    const int w4 = 4 * m.charW;
    struct Case {
        vcl::TAlignment align;
        int offset, leftMargin, rightMargin;
        int left;
    } cases[] = {
        {vcl::taLeftJustify, 20, 0, 0, 20},
        {vcl::taRightJustify, 20, 0, 0, 180 - w4},
        {vcl::taLeftJustify, 0, 30, 0, 30},
        {vcl::taRightJustify, 0, 0, 25, 175 - w4},
        {vcl::taCenter, 20, 0, 0, (200 - w4) / 2},
        {vcl::taCenter, 0, 100, 0, 100}, // centred on the button, then pushed past the margin
    };
    for (const Case& c : cases) {
        TQvImageButton* b = NewButton(200, 40, u"Text");
        b->SetButtonCaptionAlignment(c.align);
        b->SetTextOffset(c.offset);
        b->SetTextLeftMargin(c.leftMargin);
        b->SetTextRightMargin(c.rightMargin);
        Target t(200, 40);
        Paint(b, t);
        EXPECT_EQ(b->LastTextRect().left, c.left) << int(c.align) << " " << c.offset << " " << c.leftMargin << " "
                                                 << c.rightMargin;
        // Margins move a caption that fits but must not cut it.
        EXPECT_EQ(b->LastTextRect().right - b->LastTextRect().left, w4);
        delete b;
    }
}

TEST_F(ButtonPaint, AutoHideTextShowsNothingWhenNotEvenOneLetterFits)
{
    // The width is in tenths of a character. Thirty makes a button three characters wide, less
    // than the four of a first letter with its dots, so the text is hidden; two hundred leaves
    // room for all seven letters. The empty caption is hidden at any width.
    struct Case {
        int width;
        const char16_t* caption;
        bool hidden;
    } cases[] = {{3 * 10, u"Caption", true}, {200, u"Caption", false}, {200, u"", true}};
    for (const Case& c : cases) {
        TQvImageButton* b = NewButton(c.width * m.charW / 10, 30, c.caption);
        b->SetTextOffset(0);
        b->SetAutoHideText(true);
        // A bitmap needs at least one pixel of width, however narrow the character.
        Target t(std::max(1, b->Width()), 30);
        Paint(b, t);
        const win::RECT r = b->LastTextRect();
        // Hiding collapses the rectangle to width 0, and the pixel count after it shows that no
        // text was drawn either.
        EXPECT_EQ(r.right - r.left == 0, c.hidden) << c.width;
        if (c.hidden) EXPECT_EQ(DarkPixels(t, win::RECT{0, 0, b->Width(), 30}), 0);
        delete b;
    }
}

// Compares three layouts of one button: caption beside the icon, centred on the whole button, and
// centred in the room the icon leaves. The target is not cleared in between, as only rectangles
// are read.
TEST_F(ButtonPaint, TheIconTakesItsRoomAndCentringMayIgnoreIt)
{
    TQvImageButton* b = NewButton(200, 40, u"Text");
    Icons(b);
    b->SetIconAlign(vcl::taLeftJustify);
    b->SetButtonCaptionAlignment(vcl::taLeftJustify);
    Target t(200, 40);
    Paint(b, t);
    const win::RECT icon = b->IconRect();
    EXPECT_EQ(icon.left, 10);
    EXPECT_GE(b->LastTextRect().left, icon.right + b->TextOffset());
    // Centred over the whole button although the icon takes the left side.
    b->SetButtonCaptionAlignment(vcl::taCenter);
    b->SetTextAlignCenterIgnoreIcon(true);
    Paint(b, t);
    const win::RECT r = b->LastTextRect();
    // The icon is no obstacle here, because the centred text lies clear of it; otherwise it would
    // be pushed aside.
    EXPECT_EQ(r.left, (200 - 4 * m.charW) / 2);
    b->SetTextAlignCenterIgnoreIcon(false);
    Paint(b, t);
    // Centred in the remaining room, the text moves right by half of what the icon takes: for an
    // icon ending at 26 and a text of 32, from 84 to 97.
    EXPECT_GT(b->LastTextRect().left, r.left);
}

// Measures the difference in width: five characters with the ampersand, four when it is taken as
// the mark of the accelerator.
TEST_F(ButtonPaint, AnAmpersandIsLiteralUnlessAcceleratorsAreShown)
{
    TQvImageButton* b = NewButton(200, 40, u"&Save");
    b->SetButtonCaptionAlignment(vcl::taLeftJustify);
    b->SetTextOffset(0);
    Target t(200, 40);
    Paint(b, t);
    EXPECT_EQ(b->LastTextRect().right - b->LastTextRect().left, 5 * m.charW);
    b->SetShowAccelChar(true);
    Paint(b, t);
    EXPECT_EQ(b->LastTextRect().right - b->LastTextRect().left, 4 * m.charW);
}

// Calls the calculation directly with a made-up text rectangle, so no paint is needed. Beside the
// text on the left: 30 - 10 - 4 = 16. At the button's right edge: 100 - 10 - 4 = 86. Vertical
// centring goes by the button: (50 - 10) / 2 + 2 = 22. Bottom alignment goes by the text: 30 - 10
// - 2 = 18.
TEST_F(ButtonPaint, CheckBoxPlacementTable)
{
    TQvImageButton* b = NewButton(100, 50, u"");
    b->SetCheckBoxOffset(4);
    b->SetCheckBoxOffsetY(2);
    const win::RECT text{30, 10, 70, 30};
    struct Case {
        vcl::TAlignment x;
        bool byText;
        vcl::TVerticalAlignment y;
        win::RECT expected;
    } cases[] = {
        {vcl::taLeftJustify, false, vcl::taVerticalCenter, {4, 22, 14, 32}},
        {vcl::taRightJustify, false, vcl::taVerticalCenter, {86, 22, 96, 32}},
        {vcl::taCenter, false, vcl::taAlignTop, {49, 12, 59, 22}},
        {vcl::taLeftJustify, true, vcl::taAlignBottom, {16, 18, 26, 28}},
        {vcl::taRightJustify, true, vcl::taAlignTop, {74, 12, 84, 22}},
        {vcl::taCenter, true, vcl::taAlignBottom, {49, 18, 59, 28}},
    };
    // One button serves all cases, so each must set all three properties.
    for (const Case& c : cases) {
        b->SetCheckBoxAlignX(c.x);
        b->SetCheckBoxAlignXByText(c.byText);
        b->SetCheckBoxAlignY(c.y);
        EXPECT_EQ(b->CalcCheckBoxRect(text, 10, 10), c.expected) << int(c.x) << c.byText << int(c.y);
    }
}

// Offsets lead inward from the edge: right and bottom give 100 - 16 - 5 = 79 and 50 - 16 - 3 = 31.
// When centred they are added to the middle, giving 47 and 20.
TEST_F(ButtonPaint, IconPlacementTable)
{
    TQvImageButton* b = NewButton(100, 50, u"");
    b->SetIconOffset(5);
    b->SetIconOffsetY(3);
    struct Case {
        vcl::TAlignment x;
        vcl::TVerticalAlignment y;
        win::RECT expected;
    } cases[] = {
        {vcl::taLeftJustify, vcl::taAlignTop, {5, 3, 21, 19}},
        {vcl::taRightJustify, vcl::taAlignBottom, {79, 31, 95, 47}},
        {vcl::taCenter, vcl::taVerticalCenter, {47, 20, 63, 36}},
    };
    for (const Case& c : cases) {
        b->SetIconAlign(c.x);
        b->SetIconAlignY(c.y);
        // The last argument switches off the reference to the text, which has no rectangle yet
        // because this button was never painted.
        EXPECT_EQ(b->IconPlacement(16, 16, true), c.expected) << int(c.x) << int(c.y);
    }
    // A hidden icon must give the empty rectangle, or the caption would still make room for it.
    b->SetIconVisible(false);
    EXPECT_EQ(b->IconPlacement(16, 16, true), (win::RECT{0, 0, 0, 0}));
}

// Mainly a picture to look at: eight buttons in two columns, 220 pixels apart across and 64 down.
// The last row ends at 20 + 3 * 64 + 48 = 260, inside the target's 300.
TEST_F(ButtonPaint, ScreenshotOfTheStates)
{
    Target t(460, 300);
    struct Shot {
        const char16_t* caption;
        std::function<void(TQvImageButton*)> setUp;
    } shots[] = {
        {u"Normal", [](TQvImageButton*) {}},
        {u"Hover", [](TQvImageButton* b) { Enter(b); }},
        {u"Pressed", [](TQvImageButton* b) { Enter(b), Press(b, 5, 5); }},
        {u"Disabled", [](TQvImageButton* b) { b->SetEnabled(false); }},
        {u"Selected", [](TQvImageButton* b) { b->SetButtonState(qv::ibsSelected); }},
        {u"A caption that is cut because it is long", [](TQvImageButton*) {}},
        {u"Check box option", [](TQvImageButton* b) { CheckBox(b), b->SetChecked(true), b->SetButtonCaptionAlignment(vcl::taLeftJustify), b->SetTextOffset(32); }},
        {u"Busy", [](TQvImageButton* b) {
             SetSolid(b->ImageBusy(), 24, 6, 0xFFFFFFFF);
             b->SetBusy(true);
             for (int i = 0; i < 9; ++i) b->BusyTimerTick(nullptr);
         }},
    };
    int i = 0;
    for (const Shot& s : shots) {
        TQvImageButton* b = NewButton(200, 48, s.caption);
        Skin(b);
        Icons(b);
        b->Font()->SetColor(vcl::clWhite);
        s.setUp(b);
        Paint(b, t, 20 + (i % 2) * 220, 20 + (i / 2) * 64);
        ++i;
    }
    const std::string path = t.Save("qv_buttons.png");
    std::printf("screenshot: %s\n", path.c_str());
    EXPECT_TRUE(Near(t.At(30, 30), kNormal));
}

// A form skin's listed button: the form's paints of it go to the skin, which draws it onto the
// shadow window (its picture there, nothing of it on the form), and letting the line go unbinds
// it. Unbuffered and buffered (the shadow's pass then paints through the draw buffer).
TEST_F(ButtonPaint, AListedButtonIsDrawnOnTheShadowOnly)
{
    // Set before any window of this test exists, ahead of both the unbuffered and the buffered
    // round.
    Display()->SetCompositionEnabled(true);
    // Gives a fixed odd colour if the window's pixels cannot be read or the point lies outside
    // them.
    auto pixel = [](win::HWND h, int x, int y) {
        win::PixelImage img;
        return win::GetWindowPixels(h, img) && x < img.width && y < img.height ? img.At(x, y) : 0xDEADBEEFu;
    };
    for (const bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        // Starting and stopping the unit brackets each round. The inner block makes sure that
        // skin, form and button are gone before the unit stops, and each round begins with new
        // ones.
        qv::StartSkinUnit();
        {
            qv::TQvLayerForm layer(nullptr);
            layer.SetBounds(100, 100, 80, 50);
            auto* b = new TQvImageButton(&layer);
            // The skin's list finds the button by this name, so it must match the entry added
            // below.
            b->SetName(u"btn_Close");
            // The middle of the button is then (55, 15) on the form. With shadow margins of 10 the
            // same point is (65, 25) on the shadow window.
            b->SetBounds(40, 5, 30, 20);
            b->SetCaption(u"");
            b->SetParent(&layer);
            Skin(b);
            if (buffered) b->AllSkin()->CreateDrawBuffer();
            qv::TQvFormSkin skin(&layer);
            for (int i = 0; i < 4; ++i) skin.ShadowFrame()->SetMargin(i, 10);
            skin.ShadowFrame()->SetEnabled(true);
            skin.DrawControlList()->Add(u"btn_Close");
            skin.InitSkin();
            layer.Show();
            b->Invalidate();
            win::UpdateWindow(layer.Handle());
            layer.RenderLayeredForm();
            const win::HWND shadow = skin.FormShadowBg()->Handle();
            EXPECT_TRUE(Near(pixel(shadow, 10 + 55, 10 + 15), kNormal)) << std::hex << pixel(shadow, 10 + 55, 10 + 15);
            // Drawing on the shadow is only half of it: the form itself must not show the button
            // at the same place.
            EXPECT_FALSE(Near(pixel(layer.Handle(), 55, 15), kNormal)) << std::hex << pixel(layer.Handle(), 55, 15);
            // a second frame of the form shows it no more than the first
            layer.RenderLayeredForm();
            EXPECT_FALSE(Near(pixel(layer.Handle(), 55, 15), kNormal));
            // unbound, the button paints itself on the form again
            skin.DrawControlList()->Clear();
            b->Invalidate();
            layer.RenderLayeredForm();
            EXPECT_TRUE(Near(pixel(layer.Handle(), 55, 15), kNormal)) << std::hex << pixel(layer.Handle(), 55, 15);
        }
        qv::StopSkinUnit();
        qv::StopFormSkinUnit();
    }
}

} // namespace
