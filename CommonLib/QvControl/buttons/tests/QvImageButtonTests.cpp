// The image button's model and state machine: defaults, the check box by mouse, icon clicks, the
// locked selection, the hover fade under a driven timer, busy mode, double clicks, renaming, the
// hit mask, the saved disabled state, hints and the size-to-text rules.

#include "CommonLib/QvControl/buttons/tests/ButtonTestSupport.h"

#include "platform/vcl/controls/CustomHint.h"

using namespace buttontest;
using qv::TQvImageButton;

namespace {

class Button : public ButtonFixture {};

TEST_F(Button, PublishedDefaultsAndTheStartingState)
{
    TQvImageButton* b = NewButton();
    ExpectDefaults(*b, {TQvImageButton::StaticClassInfo()});
    EXPECT_EQ(b->ButtonState(), qv::ibsNormal);
    EXPECT_EQ(b->IconState(), qv::isNormal);
    EXPECT_EQ(b->FontDisabledColor(), vcl::cl3DDkShadow);
    // The fade test below multiplies this interval by its number of ticks to check the whole
    // duration.
    EXPECT_EQ(b->AniTimer()->Interval(), 10u);
    EXPECT_EQ(b->BusyTimer()->Interval(), 30u);
    EXPECT_FALSE(b->AniTimer()->Enabled());
    EXPECT_TRUE(b->ControlStyle().Contains(vcl::csCaptureMouse));
    EXPECT_FALSE(b->ControlStyle().Contains(vcl::csSetCaption));
    // CheckState is stored only when grayed (Checked carries the rest).
    const rtl::TPropInfo* p = rtl::GetPropInfo(b, u"CheckState");
    ASSERT_TRUE(p && p->StoredFunc);
    EXPECT_FALSE(p->StoredFunc(*b));
    // Checked is a plain yes or no and reads false for the grayed state, so without storing
    // CheckState a grayed box would be lost on saving.
    b->SetCheckState(vcl::cbGrayed);
    EXPECT_TRUE(p->StoredFunc(*b));
    EXPECT_FALSE(b->Checked());
}

// Starting from grayed, a press leads to checked, then unchecked, then checked again, so the mouse
// never brings the grayed state back. Only the setter raises OnCheckedChanged: its count stays at
// 1 through three clicks, while the check box's own two events fire once per click.
TEST_F(Button, ACheckBoxPressCyclesWithoutTheChangeEvent)
{
    TQvImageButton* b = NewButton();
    CheckBox(b);
    Counter changed, clicked, before, click;
    b->OnCheckedChanged = changed.Event();
    b->CheckBoxOnClick = clicked.Event();
    b->CheckBoxBeforeClick = before.Event();
    b->OnClick = click.Event();
    b->SetCheckState(vcl::cbGrayed);
    EXPECT_EQ(changed.n, 1); // the setter fires it
    struct Step {
        vcl::TCheckBoxState after;
    } steps[] = {{vcl::cbChecked}, {vcl::cbUnchecked}, {vcl::cbChecked}};
    for (const Step& s : steps) {
        // The box covers x 10 to 24 and y 17 to 31 on this 200 by 48 button, so the point is
        // inside it.
        ClickAt(b, 15, 20);
        EXPECT_EQ(b->CheckState(), s.after);
    }
    EXPECT_EQ(changed.n, 1);
    EXPECT_EQ(clicked.n, 3);
    EXPECT_EQ(before.n, 3);
    EXPECT_EQ(click.n, 3); // with CheckBoxFullClick the button clicks too
    EXPECT_EQ(b->ButtonState(), qv::ibsNormal);
}

// The first click lands in the box at 12, 19: it toggles and OnClick stays silent. The second, at
// x 150, is outside the box: the button clicks and the check state is left alone.
TEST_F(Button, WithoutFullClickOnlyTheBoxTogglesAndItWithdrawsTheClick)
{
    TQvImageButton* b = NewButton();
    CheckBox(b);
    b->SetCheckBoxFullClick(false);
    Counter click, boxClick;
    b->OnClick = click.Event();
    b->CheckBoxOnClick = boxClick.Event();
    const win::RECT box = b->CheckBoxRect();
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, (48 - 14) / 2);
    ClickAt(b, box.left + 2, box.top + 2);
    EXPECT_TRUE(b->Checked());
    EXPECT_EQ(click.n, 0);
    EXPECT_EQ(boxClick.n, 1);
    ClickAt(b, 150, 20);
    EXPECT_TRUE(b->Checked());
    EXPECT_EQ(click.n, 1);
    EXPECT_EQ(boxClick.n, 1);
}

// The handler runs before the state changes, so throwing from it leaves the box unchecked. EAbort
// must not leave Perform, neither from the press nor from the release that follows it.
TEST_F(Button, AnAbortInTheBeforeClickHandlerEndsThePressQuietly)
{
    TQvImageButton* b = NewButton();
    CheckBox(b);
    struct Abort {
        void Run(rtl::TObject*) { throw rtl::EAbort(u""); }
    } abort;
    b->CheckBoxBeforeClick = rtl::Bind<&Abort::Run>(&abort);
    EXPECT_NO_THROW(ClickAt(b, 15, 20));
    EXPECT_FALSE(b->Checked());
}

TEST_F(Button, ReleasingOverTheIconClicksTheIconNotTheButton)
{
    TQvImageButton* b = NewButton();
    Icons(b);
    Counter click, iconClick;
    b->OnClick = click.Event();
    b->IconOnClick = iconClick.Event();
    // The release decides which event fires, and both press and release lie on the icon here, at
    // 178, 20.
    const win::RECT icon = b->IconRect(); // right-aligned, offset 10: x 174..190
    EXPECT_EQ(icon.left, 200 - 16 - 10);
    EXPECT_EQ(icon.top, (48 - 16) / 2);
    Press(b, icon.left + 4, icon.top + 4);
    EXPECT_EQ(b->IconState(), qv::isDown);
    EXPECT_EQ(b->ButtonState(), qv::ibsNormal); // the icon's press does not press the button
    Release(b, icon.left + 4, icon.top + 4);
    EXPECT_EQ(iconClick.n, 1);
    EXPECT_EQ(click.n, 0);
    // The pointer has not left the icon, so the release brings it back to hover and not to normal.
    EXPECT_EQ(b->IconState(), qv::isHover);
    // Elsewhere: the button clicks.
    ClickAt(b, 20, 20);
    EXPECT_EQ(click.n, 1);
    EXPECT_EQ(iconClick.n, 1);
}

// While the state is ibsSelected, entering, pressing, releasing and leaving all keep it, so a
// selected button changes only when code sets another state.
TEST_F(Button, ALockedSelectionIgnoresPresses)
{
    TQvImageButton* b = NewButton();
    Skin(b);
    b->SetButtonState(qv::ibsSelected);
    Enter(b);
    Press(b, 20, 20);
    EXPECT_EQ(b->ButtonState(), qv::ibsSelected);
    Release(b, 20, 20);
    EXPECT_EQ(b->ButtonState(), qv::ibsSelected);
    Leave(b);
    EXPECT_EQ(b->ButtonState(), qv::ibsSelected);
    // Without the lock a press goes through the normal path only from ibsNormal.
    b->SetButtonState(qv::ibsNormal);
    Enter(b);
    Press(b, 20, 20);
    EXPECT_EQ(b->ButtonState(), qv::ibsDown);
    // No release is sent: leaving alone takes the button out of the down state.
    Leave(b);
    EXPECT_EQ(b->ButtonState(), qv::ibsNormal);
}

// The ticks are called by hand, so the test does not depend on real time. The level starts from 80
// and gains 10 per tick: 90 on the first, 210 on the thirteenth. The fourteenth paints no further
// level but resets the alpha to 0, clears the state and stops the timer.
TEST_F(Button, AHoverFadePaintsThirteenLevelsAndEndsOnTheFourteenthTick)
{
    TQvImageButton* b = NewButton();
    Skin(b);
    b->SetHoverEffect(TQvImageButton::ibeSingle);
    Enter(b);
    EXPECT_EQ(b->AniState(), TQvImageButton::ibaMouseEnter);
    EXPECT_TRUE(b->AniTimer()->Enabled());
    for (int tick = 1; tick <= 13; ++tick) {
        b->AniTimerTick(nullptr);
        EXPECT_EQ(b->AniAlpha(), 80 + 10 * tick) << tick;
        EXPECT_EQ(b->AniState(), TQvImageButton::ibaMouseEnter);
    }
    b->AniTimerTick(nullptr);
    EXPECT_EQ(b->AniAlpha(), 0);
    EXPECT_EQ(b->AniState(), TQvImageButton::ibaNone);
    EXPECT_FALSE(b->AniTimer()->Enabled());
    // 13 ticks of 10 ms plus the ending one: about 140 ms.
    EXPECT_EQ(14 * b->AniTimer()->Interval(), 140u);
}

TEST_F(Button, APressDuringAFadeEndsItOnTheNextTick)
{
    TQvImageButton* b = NewButton();
    Skin(b);
    b->SetHoverEffect(TQvImageButton::ibeDouble);
    Enter(b);
    b->AniTimerTick(nullptr);
    b->AniTimerTick(nullptr);
    // The two ticks before have brought the fade to level 100. The press does not have to stop it
    // at once; the next tick must end it and not go on to 110.
    Press(b, 20, 20);
    b->AniTimerTick(nullptr);
    EXPECT_EQ(b->AniState(), TQvImageButton::ibaNone);
    EXPECT_EQ(b->AniAlpha(), 0);
    Release(b, 20, 20);
}

// Only the first row fades. Each other row changes one condition of it: no hover picture, a check
// box, Expand, or a disabled button.
TEST_F(Button, NoFadeWithACheckBoxOrWithoutBothPictures)
{
    struct Case {
        bool over, checkBox, expand, enabled;
        bool fades;
    } cases[] = {{true, false, false, true, true},
                 {false, false, false, true, false},
                 {true, true, false, true, false},
                 {true, false, true, true, false},
                 {true, false, false, false, false}};
    for (const Case& c : cases) {
        TQvImageButton* b = NewButton();
        SetSolid(b->ImageNormal(), 8, 8, kNormal);
        if (c.over) SetSolid(b->ImageOver(), 8, 8, kOver);
        if (c.checkBox) CheckBox(b);
        b->SetExpand(c.expand);
        // The conditions are set before Enter, because the fade is started by the mouse entering.
        b->SetEnabled(c.enabled);
        b->SetHoverEffect(TQvImageButton::ibeSingle);
        Enter(b);
        EXPECT_EQ(b->AniState() == TQvImageButton::ibaMouseEnter, c.fades) << c.over << c.checkBox << c.expand << c.enabled;
        // Every row gets a fresh button, so no state or timer of one case reaches the next.
        delete b;
    }
}

// Busy mode takes over the caption and the enabled state, so code reading Caption meanwhile gets
// an empty text. Ending it has to give back both, along with the normal state, and stop the timer.
TEST_F(Button, BusyHidesTheCaptionAndRestoresIt)
{
    TQvImageButton* b = NewButton(200, 48, u"Send");
    b->SetBusy(true);
    // The numeric value is pinned as well as the name, so reordering the enumeration fails here.
    EXPECT_EQ(int(b->ButtonState()), 4);
    EXPECT_EQ(b->ButtonState(), qv::ibsBusy);
    EXPECT_EQ(b->Caption(), u"");
    EXPECT_FALSE(b->Enabled());
    EXPECT_TRUE(b->BusyTimer()->Enabled());
    // Each tick turns by 5, so 72 ticks give exactly 360. The next would give 365, which is past
    // the limit and becomes 5.
    for (int i = 0; i < 72; ++i) b->BusyTimerTick(nullptr);
    EXPECT_FLOAT_EQ(b->BusyRotate(), 360); // 360 stays, past it wraps
    b->BusyTimerTick(nullptr);
    EXPECT_FLOAT_EQ(b->BusyRotate(), 5);
    b->SetBusy(false);
    EXPECT_EQ(b->Caption(), u"Send");
    EXPECT_TRUE(b->Enabled());
    EXPECT_EQ(b->ButtonState(), qv::ibsNormal);
    EXPECT_FALSE(b->BusyTimer()->Enabled());
}

// The messages are press, release, double click press, release. OnDblClick belongs to the second
// press and is not repeated by its release, while OnClick comes with both releases.
TEST_F(Button, ADoubleClickFiresOnceAtTheSecondPress)
{
    TQvImageButton* b = NewButton();
    Counter dbl, click;
    b->OnDblClick = dbl.Event();
    b->OnClick = click.Event();
    ClickAt(b, 20, 20);
    EXPECT_EQ(dbl.n, 0);
    Press(b, 20, 20, true);
    EXPECT_EQ(dbl.n, 1);
    Release(b, 20, 20);
    EXPECT_EQ(dbl.n, 1);
    EXPECT_EQ(click.n, 2);
}

// A caption that equals the old name counts as not chosen by the user and moves along with a
// rename. Once it differs, as Send does from btnSend, renaming leaves it alone.
TEST_F(Button, ACaptionEqualToTheNameFollowsARename)
{
    TQvImageButton* b = NewButton(200, 48, u"");
    b->SetName(u"ImageButton1");
    b->SetCaption(u"ImageButton1");
    b->SetName(u"btnSend");
    EXPECT_EQ(b->Caption(), u"btnSend");
    b->SetCaption(u"Send");
    b->SetName(u"btnOther");
    EXPECT_EQ(b->Caption(), u"Send");
}

TEST_F(Button, TheHitMaskDropsTransparentAndBlackPoints)
{
    TQvImageButton* b = NewButton(40, 20);
    // The mask: left half transparent, right half white; a black column at x 30.
    qv::TPngImage* mask = PngOf(40, 20, [](int x, int) -> uint32_t {
        // This is white with zero alpha, so the point is dropped for its transparency and not for
        // its colour; the column at x 30 is the reverse, fully opaque but black.
        if (x < 20) return 0x00FFFFFF;
        return x == 30 ? 0xFF000000 : 0xFFFFFFFF;
    });
    b->ImageRange()->SetGraphic(mask);
    // The mask is released at once, so the hits below depend on what ImageRange kept from
    // SetGraphic.
    mask->Free();
    auto hit = [&](int x, int y) { return b->Perform(win::CM_HITTEST, 0, At(x, y)); };
    EXPECT_EQ(hit(5, 5), 0);
    EXPECT_EQ(hit(25, 5), 1);
    EXPECT_EQ(hit(30, 5), 0);
    // With nine-slice margins the rendered copy decides; before a paint there is none.
    b->ImageOption()->SetValue(2, 2, 2, 2);
    // The same point was a hit a moment ago; setting the margins makes it miss until a paint has
    // rendered the copy.
    EXPECT_EQ(hit(25, 5), 0);
    Target t(40, 20);
    Paint(b, t);
    EXPECT_EQ(hit(25, 5), 1);
    EXPECT_EQ(hit(5, 5), 0);
    // A new mask at the same size is rendered again.
    qv::TPngImage* all = SolidPng(40, 20, 0xFFFFFFFF);
    // The button's size has not changed, so a rendered copy that is renewed only on resizing would
    // still miss at 5, 5, where the old mask was transparent.
    b->ImageRange()->SetGraphic(all);
    all->Free();
    Paint(b, t);
    EXPECT_EQ(hit(5, 5), 1);
}

// Neither the mask nor the button's size changes between the two paints, so the margins alone must
// make the rendered copy out of date.
TEST_F(Button, TheHitMaskIsRenderedAgainWhenItsMarginsChange)
{
    TQvImageButton* b = NewButton(40, 20);
    // 20 x 10: black on the left half, white on the right.
    qv::TPngImage* mask = PngOf(20, 10, [](int x, int) -> uint32_t { return x < 10 ? 0xFF000000 : 0xFFFFFFFF; });
    b->ImageRange()->SetGraphic(mask);
    mask->Free();
    auto hit = [&](int x, int y) { return b->Perform(win::CM_HITTEST, 0, At(x, y)); };
    Target t(40, 20);
    // Wide margins: the corners keep their size, the empty centre stays black.
    b->ImageOption()->SetValue(10, 0, 10, 0);
    Paint(b, t);
    EXPECT_EQ(hit(35, 5), 1);
    EXPECT_EQ(hit(20, 5), 0);
    // Narrow margins at the same size: the centre now stretches over the white half.
    b->ImageOption()->SetValue(1, 0, 1, 0);
    Paint(b, t);
    EXPECT_EQ(hit(30, 5), 1);
    EXPECT_EQ(hit(5, 5), 0);
}

// Disabling replaces the state but remembers the earlier one, so a selected button comes back
// selected and not normal.
TEST_F(Button, EnablingRestoresTheStateSavedAtDisabling)
{
    TQvImageButton* b = NewButton();
    b->SetButtonState(qv::ibsSelected);
    b->SetEnabled(false);
    EXPECT_EQ(b->ButtonState(), qv::ibsDisabled);
    b->SetEnabled(true);
    EXPECT_EQ(b->ButtonState(), qv::ibsSelected);
}

TEST_F(Button, HintsOfTheCheckBoxTheIconAndACutCaption)
{
    TQvImageButton* b = NewButton(200, 48, u"Caption");
    CheckBox(b);
    Icons(b);
    b->SetCheckBoxFullClick(false);
    b->SetShowHint(true);
    b->SetHint(u"button");
    b->SetCheckBoxHint(u"box");
    b->SetIconHint(u"icon");
    Target t(200, 48);
    Paint(b, t);
    // The move comes first, because it tells the button which part is under the pointer. The
    // request then passes the hint record by address, filled with the button's own hint, and the
    // button may replace the text in it.
    auto hintAt = [&](int x, int y) {
        b->Perform(win::WM_MOUSEMOVE, 0, At(x, y));
        vcl::THintInfo info;
        info.HintControl = b;
        info.HintStr = b->Hint();
        b->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info));
        return info.HintStr;
    };
    EXPECT_EQ(hintAt(15, 20), u"box");
    const win::RECT icon = b->IconRect();
    EXPECT_EQ(hintAt(icon.left + 2, icon.top + 2), u"icon");
    EXPECT_EQ(hintAt(100, 5), u"button");
    // moving between the parts hides the hint through the button's hint component, when it has one
    struct TCountingHint : vcl::TCustomHint {
        using vcl::TCustomHint::TCustomHint;
        void HideHint() override { ++hides; }
        int hides = 0;
    } custom(nullptr);
    b->SetCustomHint(&custom);
    for (const win::POINT p : {win::POINT{15, 20}, win::POINT{icon.left + 2, icon.top + 2}, win::POINT{100, 5}}) hintAt(p.x, p.y);
    // The pointer starts outside both parts. Reaching the box hides once, going from box to icon
    // hides twice, for leaving one and entering the other, and leaving the icon hides once more.
    EXPECT_EQ(custom.hides, 4); // into and out of the box, into and out of the icon
    // The hint component is a local of this test, so the button must let go of it before it goes
    // out of scope.
    b->SetCustomHint(nullptr);
    // AutoShowHint: only a cut caption has a hint, the whole caption when Hint is empty.
    TQvImageButton* cut = NewButton(60, 24, u"A caption far too long");
    cut->SetTextOffset(0);
    cut->SetAutoShowHint(true);
    cut->SetHint(u"");
    Target small(60, 24);
    // The caption is laid out while painting, so the button is painted before the test asks
    // whether the text was cut; the same goes for the short caption below.
    Paint(cut, small);
    EXPECT_TRUE(cut->FoundTextEllipsis());
    vcl::THintInfo info;
    info.HintControl = cut;
    // A result of 0 lets the hint appear.
    EXPECT_EQ(cut->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info)), 0);
    EXPECT_EQ(info.HintStr, u"A caption far too long");
    cut->SetCaption(u"ok");
    Paint(cut, small);
    // A text is put in beforehand so the check shows that the button itself empties it when the
    // caption fits.
    info.HintStr = u"x";
    cut->Perform(win::CM_HINTSHOW, 0, win::LPARAM(&info));
    EXPECT_EQ(info.HintStr, u"");
}

TEST_F(Button, SizingToTheTextKeepsTheRightEdgeAndHonoursAlign)
{
    TQvImageButton* b = NewButton(200, 48, u"abc");
    b->SetTextOffset(0);
    b->SetButtonCaptionAlignment(vcl::taRightJustify);
    b->SetLeft(300);
    // The edge is at 300 + 200 = 500. With right-justified text the button shrinks and grows at
    // its left side, so after sizing Left is 500 less the width of the text.
    const int right = b->Left() + b->Width();
    b->SetAutoSizeByText(true);
    EXPECT_EQ(b->Width(), 3 * m.charW);
    EXPECT_EQ(b->Height(), m.lineH);
    EXPECT_EQ(b->Left() + b->Width(), right);
    b->SetCaption(u"abcdef");
    EXPECT_EQ(b->Width(), 6 * m.charW);
    EXPECT_EQ(b->Left() + b->Width(), right);
    // Aligned to the top: the width belongs to the alignment, the height follows the text.
    TQvImageButton* top = NewButton(120, 60, u"abc");
    top->SetAlign(vcl::alTop);
    // The width is read after aligning, since alTop has already replaced the 120 given at
    // creation.
    const int width = top->Width();
    top->SetTextOffset(0);
    top->SetAutoSizeByText(true);
    EXPECT_EQ(top->Width(), width);
    EXPECT_EQ(top->Height(), m.lineH);
    // AutoSize without text sizing takes the normal picture's size.
    TQvImageButton* pic = NewButton(120, 60, u"");
    SetSolid(pic->ImageNormal(), 33, 21, kNormal);
    pic->SetAutoSize(true);
    EXPECT_EQ(pic->Width(), 33);
    EXPECT_EQ(pic->Height(), 21);
}

// Clearing the caption has to reset the results of the last layout at once: nothing is painted
// between SetCaption and the checks, so stale values from the cut text would show here.
TEST_F(Button, AnEmptyCaptionClearsTheLayoutResults)
{
    TQvImageButton* b = NewButton(40, 20, u"a caption that is cut");
    Target t(40, 20);
    Paint(b, t);
    EXPECT_TRUE(b->FoundTextEllipsis());
    b->SetCaption(u"");
    EXPECT_FALSE(b->FoundTextEllipsis());
    EXPECT_EQ(b->FoundTextDrawLine(), 0);
    EXPECT_EQ(b->LastTextRect(), (win::RECT{0, 0, 0, 0}));
}

} // namespace
