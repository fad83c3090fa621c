// TQvGraphicControl: graphic parents, z-order numbers, the error texts, buffered painting (cache,
// blur, background blur, growth, scale), mouse routing (scale, scroll, wheel, enter and leave,
// capture), hit tests and the destroy guard.

#include "CommonLib/QvControl/basecontrols/tests/Fixtures.h"

#include "CommonLib/QvControl/png/PngImage.h"
#include "platform/rtl/Exceptions.h"

using namespace bctest;
using qv::TQvGraphicControl;

namespace {

// Runs f and returns the message of the rtl::Exception it throws, as UTF-8 so it compares with
// plain literals. A call that throws nothing yields "(none)", which makes a missing error show up
// as an ordinary text mismatch. An exception of another type is not caught here and ends the test.
std::string ExceptionText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const rtl::Exception& e) {
        return rtl::StringToUtf8(e.Message());
    }
    return "(none)";
}

// The form is made after the base class has installed the hooks and deleted before they are
// removed, so the controls live wholly within the hooks' lifetime. Keep that order when adding to
// SetUp or TearDown.
class GraphicControl : public BaseControlsTest {
protected:
    void SetUp() override
    {
        BaseControlsTest::SetUp();
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 400, 300);
        form->Show();
    }
    void TearDown() override
    {
        // The boxes from Top and Child have the form as owner, so this frees those still alive;
        // tests need not delete them.
        delete form;
        BaseControlsTest::TearDown();
    }
    // A top-level box on the form and children inside it.
    TBox* Top(int l = 10, int t = 10, int w = 200, int h = 150)
    {
        // A TColor keeps red in its low byte, so 0x0000FF here is red and shows up as kRed,
        // 0xFF0000, in the DIB.
        TBox* b = MakeBox(form, vcl::TColor(0x0000FF), l, t, w, h);
        b->SetParent(form);
        return b;
    }
    // The owner is the parent's owner, not the parent itself: the parent holds the child just as a
    // graphic child. The position is given in the parent's coordinates, so a box at 10, 10 inside
    // one at 10, 10 lies at 20, 20 on the form.
    static TBox* Child(TBox* parent, vcl::TColor c, int l, int t, int w, int h)
    {
        TBox* b = MakeBox(parent->Owner(), c, l, t, w, h);
        b->SetGraphicParent(parent);
        return b;
    }
    vcl::TForm* form = nullptr;
};

// Numbers come in list order, back to front, so a correct parent gives a strictly rising row.
std::vector<int> Orders(const TQvGraphicControl* p)
{
    std::vector<int> out;
    for (auto* c : p->ControlList()) out.push_back(c->QvOrder());
    return out;
}

// [SECTION] the child tree -------------------------------------------------------------------------
TEST_F(GraphicControl, ChildrenStandOnTheHostWithoutJoiningItsList)
{
    TBox* top = Top();
    TBox* a = Child(top, 0xFF00, 5, 5, 20, 20);
    TBox* inner = Child(a, 0xFF0000, 1, 1, 5, 5);
    EXPECT_EQ(a->Parent(), form);
    EXPECT_EQ(inner->Parent(), form);
    EXPECT_EQ(a->GraphicParent(), top);
    const auto& list = form->ControlList();
    EXPECT_EQ(std::count(list.begin(), list.end(), a), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), top), 1);
    EXPECT_EQ(TQvGraphicControl(nullptr).QvOrder(), qv::kNoQvOrder);

    // back to nil: an ordinary child of the host window, its children following
    a->SetGraphicParent(nullptr);
    EXPECT_EQ(a->Parent(), form);
    EXPECT_EQ(std::count(list.begin(), list.end(), a), 1);
    EXPECT_EQ(top->ControlCount(), 0);
    EXPECT_EQ(inner->Parent(), form);
    EXPECT_EQ(a->QvOrder(), qv::kNoQvOrder);
}

TEST_F(GraphicControl, ControlsGoWithTheirChildrenInEitherOrder)
{
    // Both passes build the same three boxes; the flag swaps which child joins the parent first.
    // Since owned components go last first, late is freed before the parent in either pass, while
    // early is still alive when the parent's turn comes. Neither may be freed twice or leave a
    // dangling entry behind.
    for (bool parentFirst : {true, false}) {
        auto* owner = new vcl::TForm(nullptr);
        owner->SetBounds(0, 0, 100, 100);
        TBox* early = MakeBox(owner, 1, 0, 0, 10, 10);
        TBox* parent = MakeBox(owner, 2, 0, 0, 50, 50);
        parent->SetParent(owner);
        TBox* late = MakeBox(owner, 3, 0, 0, 10, 10);
        (parentFirst ? late : early)->SetGraphicParent(parent);
        (parentFirst ? early : late)->SetGraphicParent(parent);
        late->Perform(win::WM_MOUSEMOVE, 0, 0);
        delete owner; // owned components go last first: the parent before or after its children
    }
    TBox* top = Top();
    TBox* kid = Child(top, 1, 0, 0, 5, 5);
    Child(kid, 2, 0, 0, 2, 2);
    delete kid; // with its own child
    EXPECT_EQ(top->ControlCount(), 0);
}

TEST_F(GraphicControl, ZOrderNumbersStaySortedWhenChildrenMove)
{
    TBox* top = Top();
    TBox* c0 = Child(top, 1, 0, 0, 5, 5);
    TBox* c1 = Child(top, 2, 0, 0, 5, 5);
    TBox* c2 = Child(top, 3, 0, 0, 5, 5);
    EXPECT_EQ(Orders(top), (std::vector<int>{0, 1, 2}));
    // Moving to the back takes the lowest number less one, 0 - 1 = -1, and leaves c0 and c1 at 0
    // and 1. Numbers can therefore be negative, and a number is not an index.
    c2->SetZOrderPosition(0);
    EXPECT_EQ(top->ControlList(), (std::vector<TQvGraphicControl*>{c2, c0, c1}));
    EXPECT_EQ(Orders(top), (std::vector<int>{-1, 0, 1}));

    struct Move {
        int from, to;
    };
    // more children: positions in the lower half renumber downwards, the upper half upwards
    for (int i = 0; i < 5; ++i) Child(top, 4, 0, 0, 5, 5);
    // Three children plus five make eight, so valid positions are 0 to 7. The last two moves go
    // out of range on purpose: 99 is held to 7 and -5 to 0.
    for (Move m : {Move{0, 3}, Move{7, 1}, Move{2, 6}, Move{5, 0}, Move{1, 7}, Move{4, 2}, Move{6, 99}, Move{3, -5}}) {
        auto* moved = top->Controls(m.from);
        moved->SetZOrderPosition(m.to);
        const int want = std::clamp(m.to, 0, top->ControlCount() - 1);
        EXPECT_EQ(top->Controls(want), moved);
        const std::vector<int> o = Orders(top);
        // Sorted with no equal neighbours means strictly rising; a duplicate number would leave
        // the order of two children undecided.
        EXPECT_TRUE(std::is_sorted(o.begin(), o.end()) && std::adjacent_find(o.begin(), o.end()) == o.end());
        for (int i = 0; i < top->ControlCount(); ++i) EXPECT_EQ(top->IndexOfControl(top->Controls(i)), i);
    }
    c1->BringToFront();
    EXPECT_EQ(top->Controls(top->ControlCount() - 1), c1);
    c1->SendToBack();
    EXPECT_EQ(top->Controls(0), c1);
}

TEST_F(GraphicControl, ErrorTexts)
{
    TBox* top = Top();
    top->SetName(u"Top1");
    TBox* a = Child(top, 1, 0, 0, 5, 5);
    a->SetName(u"A1");
    TBox loose(nullptr);
    loose.SetName(u"Loose");
    TBox other(nullptr);
    EXPECT_EQ(ExceptionText([&] { top->SetGraphicParent(top); }), "A control cannot have itself as its parent");
    // Here a is already a child of top, so this would close a loop in the tree. It gets the same
    // text as a control given itself.
    EXPECT_EQ(ExceptionText([&] { top->SetGraphicParent(a); }), "A control cannot have itself as its parent");
    EXPECT_EQ(ExceptionText([&] { loose.ParentToClient(win::POINT{}); }), "Control 'Loose' has no parent window");
    EXPECT_EQ(ExceptionText([&] { loose.ClientToParent(win::POINT{}); }), "Control 'Loose' has no parent window");
    EXPECT_EQ(ExceptionText([&] { a->ParentToClient(win::POINT{}, &other); }), "Parent given is not a parent of 'A1'");
    EXPECT_EQ(ExceptionText([&] { a->ClientToParent(win::POINT{}, &other); }), "Parent given is not a parent of 'A1'");
    win::HWND wnd = nullptr;
    TBox looseKid(nullptr);
    looseKid.SetName(u"LooseKid");
    looseKid.SetGraphicParent(&loose);
    // A child whose topmost ancestor has no window raises the error, while that ancestor, asked
    // directly on the next line, just returns null.
    EXPECT_EQ(ExceptionText([&] { looseKid.GetDeviceContext(wnd); }), "Control 'LooseKid' has no parent window");
    EXPECT_EQ(loose.GetDeviceContext(wnd), nullptr); // no window at all: no DC
    // Detaching by hand empties the list of loose before the two stack objects go out of scope.
    looseKid.SetGraphicParent(nullptr);
}

} // namespace

namespace {

// Reads a pixel of the control's own stored picture, before opacity, blur or children are applied.
// The control must have been painted through a buffer first, as the buffer pointer is not checked.
// The row offset is in bytes, so it is added before the cast to 32-bit pixels.
uint32_t BufferPixel(const qv::TQvSkinClass* skin, int x, int y)
{
    const qv::TPngSurface s = skin->DrawBuffer()->PixelSurface();
    return reinterpret_cast<const uint32_t*>(s.Bits + std::ptrdiff_t(y) * s.Stride)[x];
}

// Neither of the two pure colours: a blurred edge.
bool Mixed(uint32_t px, uint32_t a, uint32_t b) { return (px & 0xFFFFFF) != (a & 0xFFFFFF) && (px & 0xFFFFFF) != (b & 0xFFFFFF); }

// Red and blue stand the other way round in a TColor: Color2 of TBox, 0xFF0000 there, reads back
// as kBlue. Green is the same in both.
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00; // as 0xRRGGBB in the DIB

// [SECTION] painting ---------------------------------------------------------------------------------
TEST_F(GraphicControl, TranslucentControlPaintsOnceAndThenOnlyItsChildren)
{
    TBox* top = Top(0, 0, 100, 60);
    TBox* kid = Child(top, vcl::TColor(0x00FF00), 10, 10, 20, 20);
    top->AllSkin()->SetDrawAlpha(128);
    // Both targets start fully transparent, so the alpha read back is the opacity of the drawing
    // itself: about 128 for an opaque picture shown at 128.
    Dib first(100, 60), dib(100, 60);
    top->DrawTo(first.dc, 0, 0);
    top->DrawTo(dib.dc, 0, 0);
    // The second draw takes the control's picture from its buffer, but the child has no buffer of
    // its own and is painted on each draw. Hence one paint against two.
    EXPECT_EQ(top->Paints, 1);
    EXPECT_EQ(kid->Paints, 2);
    EXPECT_NE(top->AllSkin()->DrawBufferTk(), 0u);
    // the cached picture shows as the first did: the control and its child at half opacity
    for (const Dib* d : {&first, &dib}) {
        EXPECT_NEAR(d->Alpha(50, 50), 128, 1);
        EXPECT_NEAR(d->Alpha(15, 15), 128, 1);
        EXPECT_EQ(d->At(50, 50), first.At(50, 50));
        EXPECT_EQ(d->At(15, 15), first.At(15, 15));
    }
    // the buffer holds the control's own painting, without the child
    EXPECT_EQ(BufferPixel(top->AllSkin(), 15, 15), 0xFF000000u | kRed);
    // a system colour change drops the stamp: painted anew
    top->Perform(win::CM_SYSCOLORCHANGE, 0, 2);
    top->DrawTo(dib.dc, 0, 0);
    EXPECT_EQ(top->Paints, 2);

    // without children the cached picture goes onto the target as it is, scaled and gray too
    TBox* lone = Top(0, 0, 100, 60);
    lone->AllSkin()->SetDrawAlpha(128);
    // At 50 % the 100 by 60 control covers 50 by 30 pixels, so 20, 20 below is inside the picture
    // and 60, 40 is outside.
    lone->AllSkin()->SetDrawScale(50);
    lone->AllSkin()->Draw()->SetDrawGray(true);
    Dib once(100, 60), again(100, 60);
    lone->DrawTo(once.dc, 0, 0);
    lone->DrawTo(again.dc, 0, 0);
    EXPECT_EQ(lone->Paints, 1);
    // 6000 is 100 * 60, the whole DIB: the cached draw must match the first to the last bit.
    EXPECT_EQ(std::vector<uint32_t>(once.bits, once.bits + 6000), std::vector<uint32_t>(again.bits, again.bits + 6000));
    EXPECT_NEAR(once.Alpha(20, 20), 128, 1);
    EXPECT_EQ(once.Alpha(60, 40), 0);
}

TEST_F(GraphicControl, BlurShowsBlurredWhileTheBufferStaysSharp)
{
    TBox* top = Top(0, 0, 100, 60);
    top->Split = true;
    TBox* kid = Child(top, vcl::TColor(0x00FF00), 10, 20, 20, 20);
    (void)kid;
    top->AllSkin()->Draw()->SetDrawBlur(4);
    Dib dib(100, 60);
    top->DrawTo(dib.dc, 0, 0);
    // The split lies at 100 / 2 = 50, so 49 is the last red column and 50 the first blue one; with
    // radius 4 both take in some of the other colour. The child starts at 10, which makes column 9
    // the red pixel next to its edge.
    EXPECT_TRUE(Mixed(dib.At(49, 30), kRed, kBlue));
    EXPECT_TRUE(Mixed(dib.At(50, 30), kRed, kBlue));
    EXPECT_TRUE(Mixed(dib.At(9, 30), kRed, kGreen)); // the child blurred too
    EXPECT_EQ(dib.Rgb(40, 5), kRed);
    // The same two columns are still pure in the buffer. Blurring the buffer itself would blur the
    // picture further with each cached draw.
    EXPECT_EQ(BufferPixel(top->AllSkin(), 49, 30), 0xFF000000u | kRed);
    EXPECT_EQ(BufferPixel(top->AllSkin(), 50, 30), 0xFF000000u | kBlue);
}

TEST_F(GraphicControl, ABackgroundBlurringChildBlursWhatLiesUnderIt)
{
    TBox* top = Top(0, 0, 100, 60);
    top->Split = true;
    TBox* glass = Child(top, 0, 30, 20, 40, 30);
    // The glass paints nothing of its own, so what shows in its place is the parent's picture
    // after the blur. It spans columns 30 to 69 and rows 20 to 49: the split at 50 is soft in row
    // 35 and sharp in row 10. Its Paints still counts, as TBox counts before it looks at Fill.
    glass->Fill = false;
    glass->AllSkin()->SetDrawBkgBlur(10);
    Dib dib(100, 60);
    top->DrawTo(dib.dc, 0, 0);
    EXPECT_TRUE(Mixed(dib.At(49, 35), kRed, kBlue));
    EXPECT_TRUE(Mixed(dib.At(51, 35), kRed, kBlue));
    EXPECT_EQ(dib.Rgb(49, 10), kRed); // above the glass: sharp
    EXPECT_EQ(dib.Rgb(50, 10), kBlue);
    EXPECT_EQ(glass->Paints, 1);
}

TEST_F(GraphicControl, BuffersGrowWithReserveAndAGrownBufferIsPaintedAnew)
{
    TBox* top = Top(0, 0, 300, 100);
    top->AllSkin()->SetDrawAlpha(200);
    Dib dib(700, 150);
    top->DrawTo(dib.dc, 0, 0);
    ASSERT_TRUE(top->AllSkin()->DrawBuffer());
    // A buffer is made 200 pixels larger than the control each way: 300 + 200 = 500 and 100 + 200
    // = 300. A control of 450 by 120 still fits; one of 600 does not and gets 600 + 200 = 800.
    EXPECT_EQ(top->AllSkin()->DrawBuffer()->Width(), 500);
    EXPECT_EQ(top->AllSkin()->DrawBuffer()->Height(), 300);
    EXPECT_EQ(top->Paints, 1);
    // within the reserve: the same buffer
    top->SetBounds(0, 0, 450, 120);
    top->DrawTo(dib.dc, 0, 0);
    EXPECT_EQ(top->AllSkin()->DrawBuffer()->Width(), 500);
    // outgrown while the stamp still holds: made anew and painted, never shown blank
    top->SetBounds(0, 0, 600, 120);
    // A nonzero stamp and an empty dirty rectangle make the buffer look up to date, so the paint
    // that follows can be due to nothing but the new buffer.
    top->AllSkin()->SetDrawBufferTk(77);
    top->AllSkin()->SetDrawBufferRect(win::RECT{});
    const int before = top->Paints;
    top->DrawTo(dib.dc, 0, 0);
    EXPECT_EQ(top->Paints, before + 1);
    EXPECT_EQ(top->AllSkin()->DrawBuffer()->Width(), 800);
    // Column 590 lies beyond the old 500, where a buffer carried over unpainted would show blank.
    // 0xC8 is 200: full red at opacity 200 over a black target.
    EXPECT_EQ(dib.Rgb(590, 50), 0xC80000u); // red at opacity 200
}

TEST_F(GraphicControl, ABufferThatCannotBeMadePaintsStraightWithoutEffects)
{
    TBox* top = Top(0, 0, 200, 100);
    top->AllSkin()->SetDrawAlpha(100);
    const uint64_t cap = qv::PngMaxPixels();
    // The control alone has 200 * 100 = 20000 pixels, twice this cap, so no buffer can be made.
    // The cap is global; EXPECT_NO_THROW swallows an exception, so the line that restores it is
    // reached either way and later tests keep the normal limit.
    qv::SetPngMaxPixels(10000);
    Dib dib(200, 100);
    EXPECT_NO_THROW(top->DrawTo(dib.dc, 0, 0));
    qv::SetPngMaxPixels(cap);
    EXPECT_EQ(top->Paints, 1);
    EXPECT_EQ(dib.Rgb(100, 50), kRed); // no opacity: straight onto the target
    // A stamp of 0 means no valid picture is held, so a later draw will try again and not show an
    // empty buffer.
    EXPECT_EQ(top->AllSkin()->DrawBufferTk(), 0u);
}

TEST_F(GraphicControl, ScrolledChildrenShowTheirContentShifted)
{
    TBox* top = Top(0, 0, 100, 60);
    Child(top, vcl::TColor(0x00FF00), 40, 10, 50, 40);
    top->SetScrollPos(30, 0);
    Dib dib(100, 60);
    top->DrawTo(dib.dc, 0, 0);
    // Scrolled by 30, the child at 40 to 89 shows at 10 to 59. The parent's own fill does not move
    // with it, so 9 and 60 on either side are red.
    EXPECT_EQ(dib.Rgb(9, 20), kRed);
    EXPECT_EQ(dib.Rgb(10, 20), kGreen);
    EXPECT_EQ(dib.Rgb(59, 20), kGreen);
    EXPECT_EQ(dib.Rgb(60, 20), kRed);
}

TEST_F(GraphicControl, ScaledControlShowsAtItsScale)
{
    TBox* top = Top(0, 0, 100, 60);
    top->AllSkin()->SetDrawScale(50);
    // The odd fill value tells an untouched pixel from one drawn black or transparent. The picture
    // ends at 49, 29, half of 100 by 60.
    Dib dib(100, 60, 0x12345678);
    top->DrawTo(dib.dc, 0, 0);
    EXPECT_EQ(dib.Rgb(49, 29), kRed);
    EXPECT_EQ(dib.At(51, 31), 0x12345678u); // outside the scaled picture nothing is drawn
}

} // namespace

namespace {

// Packs a point as mouse messages carry it, x in the low word and y in the high one. Each has 16
// bits, read back as signed: 40000 would arrive as -25536. Larger points must go through
// PerformWithPoint.
win::LPARAM At(int x, int y) { return win::LPARAM(win::MAKELONG(win::WORD(x), win::WORD(y))); }

// [SECTION] the mouse ---------------------------------------------------------------------------------
TEST_F(GraphicControl, AScaledControlGetsItsMousePointsUnscaled)
{
    TBox* top = Top(0, 0, 200, 100);
    top->AllSkin()->SetDrawScale(50);
    top->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(40, 20));
    top->Perform(win::WM_LBUTTONUP, 0, At(40, 20));
    // Shown at half size, so a point at 40, 20 on screen is 80, 40 in the control's own
    // coordinates.
    EXPECT_EQ(top->LastDown.x, 80);
    EXPECT_EQ(top->LastDown.y, 40);
    EXPECT_EQ(top->LastUp.x, 80);
    EXPECT_EQ(top->LastUp.y, 40);
    // an exact point meant for the control is unscaled as well, and restored afterwards
    qv::PerformWithPoint(top, win::WM_LBUTTONUP, 0, win::POINT{40000, 30});
    EXPECT_EQ(top->LastUp.x, 80000);
    EXPECT_EQ(top->LastUp.y, 60);
    EXPECT_EQ(qv::ExactMousePoint, nullptr);
}

TEST_F(GraphicControl, ClicksReachScrolledChildrenAtTheirContentPlace)
{
    TBox* top = Top(0, 0, 200, 100);
    TBox* kid = Child(top, vcl::TColor(0x00FF00), 40, 10, 50, 40);
    top->SetScrollPos(30, 0);
    top->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(10, 20));
    top->Perform(win::WM_LBUTTONUP, 0, At(10, 20));
    // Client x 10 plus the scroll of 30 is content x 40, the child's left edge, hence 0; y is 20 -
    // 10 = 10. The parent's LastDown keeps its initial -1, as its own handler never ran.
    EXPECT_EQ(kid->LastDown.x, 0);
    EXPECT_EQ(kid->LastDown.y, 10);
    EXPECT_EQ(top->LastDown.x, -1);
    // the form hands it to the top-level control, which hands it on
    form->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(20, 25));
    form->Perform(win::WM_LBUTTONUP, 0, At(20, 25));
    EXPECT_EQ(kid->LastDown.x, 10);
    EXPECT_EQ(kid->LastDown.y, 15);
    EXPECT_EQ(top->ControlAtPos(win::POINT{10, 20}, false), kid);
    EXPECT_EQ(top->ControlAtPos(win::POINT{40, 20}, false, false, false, true), kid);
    // Content x is 5 + 30 = 35, just left of the child.
    EXPECT_EQ(top->ControlAtPos(win::POINT{5, 20}, false), nullptr);
}

TEST_F(GraphicControl, AWheelOverAChildIsOfferedToItFirst)
{
    TBox* top = Top(10, 10, 200, 100);
    TBox* kid = Child(top, vcl::TColor(0x00FF00), 40, 10, 50, 40);
    top->SetScrollPos(30, 0);
    const win::POINT screen = top->ClientToScreen(win::POINT{20, 20}); // content x 50: the child
    // The wheel turn is in the high word, 120 being one notch; the low word holds the keys. Wheel
    // messages carry screen coordinates, unlike the other mouse messages here, which is why screen
    // is converted for the move further down.
    const win::WPARAM up = win::WPARAM(win::MAKELONG(0, 120));
    struct Case {
        bool kidTakes;
        std::vector<std::string> kidEvents, topEvents;
    };
    for (const Case& c : {Case{false, {"wheel"}, {"wheel"}}, Case{true, {"wheel"}, {}}}) {
        kid->Events.clear();
        top->Events.clear();
        kid->TakeWheel = c.kidTakes;
        form->Perform(win::WM_MOUSEWHEEL, up, At(screen.x, screen.y));
        EXPECT_EQ(kid->Events, c.kidEvents) << c.kidTakes;
        EXPECT_EQ(top->Events, c.topEvents) << c.kidTakes;
    }
    // the wheel given to another window (the focus): the child under the mouse is asked first
    auto* focus = new vcl::TCustomControl(form);
    focus->SetParent(form);
    focus->SetBounds(250, 200, 50, 50);
    const win::POINT overKid = form->ScreenToClient(screen);
    // Without this move no control would be known as the one under the mouse, and the wheel sent
    // to the other window could not find its way to top and its child.
    form->Perform(win::WM_MOUSEMOVE, 0, At(overKid.x, overKid.y));
    ASSERT_EQ(vcl::GetMouseControl(), top);
    kid->Events.clear();
    top->Events.clear();
    kid->TakeWheel = false;
    top->TakeWheel = true;
    focus->Perform(win::WM_MOUSEWHEEL, up, At(screen.x, screen.y));
    EXPECT_EQ(kid->Events, (std::vector<std::string>{"wheel"}));
    EXPECT_EQ(top->Events, (std::vector<std::string>{"wheel"}));
}

TEST_F(GraphicControl, EnterAndLeaveFollowThePointerIntoNestedChildren)
{
    TBox* top = Top(0, 0, 200, 100);
    TBox* a = Child(top, 1, 10, 10, 50, 50);
    TBox* inner = Child(a, 2, 10, 10, 10, 10);
    TBox* b = Child(top, 3, 100, 10, 50, 50);
    // Moves go through the form, so the whole route from window to innermost child is tested. On
    // the form, inner covers 20 to 29, a 10 to 59 and b 100 to 149 in x.
    auto move = [&](int x, int y) { form->Perform(win::WM_MOUSEMOVE, 0, At(x, y)); };
    move(5, 5);
    EXPECT_EQ(top->Events, (std::vector<std::string>{"enter"}));
    move(15, 15);
    EXPECT_EQ(a->Events, (std::vector<std::string>{"enter"}));
    EXPECT_TRUE(a->MouseInClient());
    move(25, 25);
    EXPECT_EQ(inner->Events, (std::vector<std::string>{"enter"}));
    move(120, 20);
    // One jump from inner to b has to leave both nested levels, each exactly once, before the next
    // check.
    EXPECT_EQ(inner->Events, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(a->Events, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(b->Events, (std::vector<std::string>{"enter"}));
    EXPECT_EQ(top->MouseControl(), b);
    move(300, 200); // off the top-level control
    EXPECT_EQ(b->Events, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(top->Events, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(top->MouseControl(), nullptr);
}

TEST_F(GraphicControl, ACapturedChildKeepsTheMouseOutsideItself)
{
    TBox* top = Top(10, 10, 200, 100);
    TBox* a = Child(top, 1, 10, 10, 50, 50);
    TBox* inner = Child(a, 2, 10, 10, 10, 10);
    form->Perform(win::WM_MOUSEMOVE, 0, At(35, 35));
    form->Perform(win::WM_LBUTTONDOWN, win::MK_LBUTTON, At(35, 35));
    EXPECT_EQ(inner->LastDown.x, 5);
    // The press took the capture for the innermost child, not for top; the rest of the test
    // depends on it.
    ASSERT_EQ(vcl::GetCaptureControl(), inner);
    // far outside: still the captured child, in its own coordinates
    form->Perform(win::WM_MOUSEMOVE, win::MK_LBUTTON, At(300, 250));
    // The places of the three boxes add up to 10 + 10 + 10 = 30, so 300, 250 becomes 270, 220.
    // Values beyond the child's size are passed on unclipped.
    EXPECT_EQ(inner->LastMove.x, 270);
    EXPECT_EQ(inner->LastMove.y, 220);
    EXPECT_EQ(vcl::GetMouseControl(), top); // the captured child stands for its outermost ancestor
    EXPECT_EQ(std::count(inner->Events.begin(), inner->Events.end(), "leave"), 0);
    form->Perform(win::WM_LBUTTONUP, 0, At(300, 250));
    EXPECT_EQ(inner->LastUp.x, 270);
    EXPECT_EQ(vcl::GetCaptureControl(), nullptr);
}

TEST_F(GraphicControl, HitTestsAndTransparentAnswers)
{
    TBox* top = Top(0, 0, 200, 100);
    TBox* kid = Child(top, 1, 10, 10, 50, 50);
    top->OnMouseHitTest = qv::TOnMouseHitTest::FromCallable([](rtl::TObject*, int, int, int& hit) { hit = int(win::HTTRANSPARENT); });
    // The handler calls the control transparent everywhere, but a child hit at 20, 20 outweighs
    // that. At 100, 20 there is no child and the handler's answer stands.
    EXPECT_EQ(top->Perform(win::CM_HITTEST, 0, At(20, 20)), win::LRESULT(win::HTCLIENT));
    EXPECT_EQ(top->Perform(win::CM_HITTEST, 0, At(100, 20)), win::LRESULT(win::HTTRANSPARENT));
    kid->SetHitTest(false);
    EXPECT_EQ(kid->Perform(win::CM_HITTEST, 0, At(5, 5)), 0);
    EXPECT_EQ(top->ControlAtPos(win::POINT{20, 20}, false), nullptr);
    kid->SetHitTest(true);
    kid->SetEnabled(false);
    // A disabled child is skipped unless the second argument allows disabled ones; hit testing
    // switched off, as above, is a separate setting.
    EXPECT_EQ(top->ControlAtPos(win::POINT{20, 20}, false), nullptr);
    EXPECT_EQ(top->ControlAtPos(win::POINT{20, 20}, true), kid);
}

TEST_F(GraphicControl, DestroyingAControlInItsOwnHandlerIsRefusedBeforeAnythingGoes)
{
    TBox* top = Top(0, 0, 200, 100);
    TBox* kid = Child(top, 1, 10, 10, 50, 50);
    kid->SetName(u"Kid");
    // The handler frees the control whose message is still being processed; letting it go would
    // return into a deleted object.
    kid->OnMouseDown = vcl::TMouseEvent::FromCallable([kid](rtl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) { kid->Free(); });
    EXPECT_EQ(ExceptionText([&] { kid->Perform(win::WM_LBUTTONDOWN, 0, At(1, 1)); }),
              "[1]Can't Destroy \"Kid\" In Self.ProcessMsg!");
    // Still in the parent's list: the refusal comes before the control is detached or any part of
    // it is torn down.
    EXPECT_EQ(top->ControlCount(), 1);
    // The same press routed through the parent, where 11, 11 is 1, 1 in the child. The exception
    // has to pass out through both controls' message handling.
    EXPECT_EQ(ExceptionText([&] { top->Perform(win::WM_LBUTTONDOWN, 0, At(11, 11)); }),
              "[1]Can't Destroy \"Kid\" In Self.ProcessMsg!");
    kid->OnMouseDown = nullptr;
    // The presses never got their button-up, so a capture they left is dropped by hand before the
    // control goes.
    vcl::SetCaptureControl(nullptr);
    // This also shows that the exceptions released the guard on their way out; a count left
    // standing would refuse this call too.
    kid->Free(); // outside its handlers it goes
    EXPECT_EQ(top->ControlCount(), 0);
}

} // namespace

namespace {

// Takes client coordinates, while the captured image starts at the window's outer corner, so the
// distance from that corner to the client origin is added. On failure the result has a nonzero
// high byte, which no masked pixel can have, so a comparison with a colour fails.
uint32_t WindowPixel(vcl::TForm* form, int x, int y)
{
    win::PixelImage img;
    if (!win::GetWindowPixels(form->Handle(), img)) return 0xDEADBEEFu;
    win::POINT o{};
    win::ClientToScreen(form->Handle(), &o);
    win::RECT wr;
    win::GetWindowRect(form->Handle(), &wr);
    return img.At(o.x - wr.left + x, o.y - wr.top + y) & 0xFFFFFF;
}

TEST_F(GraphicControl, RepaintDrawsAChildAtOnceThroughItsHost)
{
    TBox* top = Top(0, 0, 200, 100);
    top->SetControlStyle(top->ControlStyle() + vcl::TControlStyle{vcl::csOpaque});
    TBox* kid = Child(top, vcl::TColor(0x00FF00), 20, 20, 40, 30);
    kid->AllSkin()->SetDrawAlpha(255);
    kid->AllSkin()->SetDrawScale(100);
    // Full opacity and 100 % scale ask for no effect, so the buffer is made by hand to have a
    // cached picture in play.
    kid->AllSkin()->CreateDrawBuffer(); // buffered: its stamp decides
    win::UpdateWindow(form->Handle());
    EXPECT_EQ(WindowPixel(form, 30, 30), kGreen);
    const int paints = kid->Paints;
    // Split is a plain field and invalidates nothing, so the cached picture still counts as valid.
    // Repaint has to discard it, or the old one-colour picture would be shown again.
    kid->Split = true; // a change nobody was told of
    kid->Repaint();
    EXPECT_EQ(kid->Paints, paints + 1);
    // The child covers 20 to 59 and splits at 20 + 40 / 2 = 40, so 50 is in the blue half, 30 in
    // the green one and 70 outside.
    EXPECT_EQ(WindowPixel(form, 50, 30), kBlue); // right half, drawn at once
    EXPECT_EQ(WindowPixel(form, 30, 30), kGreen);
    EXPECT_EQ(WindowPixel(form, 70, 30), kRed); // the parent around it stays
    // an ordinary change invalidates through the host and shows on the next paint
    kid->SetColor(vcl::TColor(0xFFFFFF));
    win::UpdateWindow(form->Handle());
    EXPECT_EQ(WindowPixel(form, 30, 30), 0xFFFFFFu);
    top->SetScrollPos(10, 0);
    win::UpdateWindow(form->Handle());
    // Scrolled by 10, the child now covers 10 to 49: 15 has come under it and 55 has been
    // uncovered, so both old and new places must be redrawn.
    EXPECT_EQ(WindowPixel(form, 15, 30), 0xFFFFFFu);
    EXPECT_EQ(WindowPixel(form, 55, 30), kRed);
    // a DC of the host at the child
    win::HWND wnd = nullptr;
    win::HDC dc = kid->GetDeviceContext(wnd);
    ASSERT_TRUE(dc);
    EXPECT_EQ(wnd, form->Handle());
    win::RECT clip;
    win::GetClipBox(dc, &clip);
    // The clip starts at 0, 0 although the child sits at 10, 20 on the form: the DC's origin is
    // moved to the child and drawing is held to its 40 by 30.
    EXPECT_EQ(clip, (win::RECT{0, 0, 40, 30}));
    win::ReleaseDC(wnd, dc);
}

TEST_F(GraphicControl, AlignmentWaitsWhileDisabledAndUsesThePadding)
{
    TBox* top = Top(10, 10, 200, 100);
    TBox* kid = Child(top, 1, 20, 20, 40, 30);
    top->DisableAlign();
    kid->SetAlign(vcl::alTop); // a request while disabled only marks the need
    EXPECT_TRUE(top->ControlState().Contains(vcl::csAlignmentNeeded));
    // With false the pending request is dropped without aligning, so the flag must be clear
    // afterwards.
    top->EnableAlign(false);
    EXPECT_FALSE(top->ControlState().Contains(vcl::csAlignmentNeeded));
    EXPECT_EQ(kid->BoundsRect().left - top->BoundsRect().left, 20); // the class itself moves no child
    int moves = 0;
    kid->OnPosChanged = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++moves; });
    kid->SetBounds(25, 20, 40, 30);
    kid->SetBounds(25, 20, 45, 30); // a change of size is no move
    EXPECT_EQ(moves, 1);
    top->Padding()->SetBounds(3, 4, 5, 6);
    win::RECT r = top->ClientRect();
    top->AlignControls(nullptr, r);
    // From a client area of 0, 0, 200, 100: left 10 + 3, top 10 + 4, right 10 + 200 - 5, bottom 10
    // + 100 - 6.
    EXPECT_EQ(r, (win::RECT{13, 14, 205, 104})); // shrunk by the padding, moved by the control's place
    win::POINT size{};
    top->UpdateControlOriginalParentSize(kid, size);
    // Here the padding of both sides comes off, 3 + 5 across and 4 + 6 down, and the control's
    // place plays no part.
    EXPECT_EQ(size.x, 200 - 8);
    EXPECT_EQ(size.y, 100 - 10);
}

} // namespace
