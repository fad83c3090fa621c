// The skinned scroll bars on the headless display: clamping and range rules, step sizes, the
// layout and its inverse, hit tests, repeat timing on the fake clock, drag, wheel, the order of
// events, the enable and hide rules with the wrapper, native bar copies, and the look.

#include "CommonLib/QvControl/scrollbar/QvScrollBar.h"
#include "CommonLib/QvControl/scrollbar/tests/ScrollBarFixture.h"

#include "CommonLib/QvControl/skin/QvFont.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;
using namespace sbtest;

namespace {

using ScrollBar = BarTest;

TEST_F(ScrollBar, ClampsThePositionIntoTheRangeAndTheLastPage)
{
    struct Case {
        int min, max, page, pos, want;
    };
    const Case cases[] = {
        {0, 100, 0, -5, 0},  {0, 100, 0, 150, 100}, {0, 100, 0, 100, 100}, {0, 99, 10, 95, 90},
        {0, 99, 10, 90, 90}, {10, 20, 0, 3, 10},    {0, 5, 10, 3, 0}, // page beyond the range: Min
    };
    for (const Case& c : cases) {
        TQvScrollBarEx& b = *NewBar(17, 200);
        b.SetParams(c.min, c.max, 0, c.page);
        b.SetPosition(c.pos);
        EXPECT_EQ(b.Position(), c.want) << c.min << ".." << c.max << " page " << c.page << " pos " << c.pos;
        b.SetParams(c.min, c.max, c.pos, c.page);
        EXPECT_EQ(b.Position(), c.want) << "SetParams " << c.pos;
    }
    // With no page a position below Min is raised too (the thumb never sits above the track).
    TQvScrollBarEx& b = *NewBar(17, 200);
    b.SetParams(10, 50, 2, 0);
    EXPECT_EQ(b.Position(), 10);
    // Max lowers the position to the last page; Min raises it.
    b.SetParams(0, 99, 95, 10);
    b.SetMax(50);
    EXPECT_EQ(b.Position(), 41);
    b.SetMin(45);
    EXPECT_EQ(b.Position(), 45);
    b.SetMin(80); // lowered to Max
    EXPECT_EQ(b.Min(), 50);
}

TEST_F(ScrollBar, StepSizesComeFromThePageOrTheRangeWhenStoredAsZero)
{
    struct Case {
        int max, page, small, large;
    };
    const Case cases[] = {{100, 3, 1, 4}, {100, 11, 1, 9}, {300, 0, 10, 30}, {20, 0, 1, 2}, {1000, 200, 18, 180}};
    for (const Case& c : cases) {
        TQvScrollBarEx& b = *NewBar(17, 200);
        b.SetParams(0, c.max, 0, c.page);
        EXPECT_EQ(b.SmallChange(), c.small) << c.max << "/" << c.page;
        EXPECT_EQ(b.LargeChange(), c.large) << c.max << "/" << c.page;
    }
    TQvScrollBarEx& b = *NewBar(17, 200);
    b.SetSmallChange(7);
    EXPECT_EQ(b.SmallChange(), 7);
}

TEST_F(ScrollBar, LayoutPlacesTheThumbAndTheDragMapsBack)
{
    TQvScrollBarEx& b = *NewBar(17, 200);
    EXPECT_EQ(b.PartRect(spLeftBtn).bottom, 0) << "AutoArrow without pictures: no buttons";
    b.SetAutoArrow(false);
    b.SetParams(0, 99, 45, 10);
    EXPECT_EQ(b.PartRect(spLeftBtn), (RECT{0, 0, 17, 17}));
    EXPECT_EQ(b.PartRect(spRightBtn), (RECT{0, 183, 17, 200}));
    EXPECT_EQ(b.ThumbLength(), 17); // round(166 * 10 / 100) = 17, the minimum too
    // start 17 + round(149 * 45 / 90) = 17 + round(74.5): halves go to the even neighbour
    EXPECT_EQ(b.PartRect(spTrack), (RECT{0, 91, 17, 108}));
    EXPECT_EQ(b.PartRect(spLeftSpace), (RECT{0, 17, 17, 91}));
    EXPECT_EQ(b.PartRect(spRightSpace), (RECT{0, 108, 17, 183}));

    // hit test, part by part
    const std::pair<int, TScrollBarPos> hits[] = {{5, spLeftBtn},   {17, spLeftSpace},  {90, spLeftSpace},
                                                  {91, spTrack},    {107, spTrack},     {108, spRightSpace},
                                                  {190, spRightBtn}, {200, spNone}};
    for (auto [y, part] : hits) EXPECT_EQ(b.HitTest(8, y), part) << y;
    EXPECT_EQ(b.HitTest(17, 100), spNone);

    // drag the thumb down by 40 and back to 91: the position comes back to 45
    Move(b, 8, 95);
    Press(b, 8, 95);
    Move(b, 8, 135);
    EXPECT_EQ(b.Position(), 45 + 24); // 17 + ... : round(90 * 114 / 149) = 69
    Move(b, 8, 95);
    EXPECT_EQ(b.Position(), 45);
    Release(b, 8, 95);
    EXPECT_EQ(b.PartRect(spTrack).top, 91);

    // a page as large as the range: no thumb; a disabled bar has none either
    b.SetParams(0, 9, 0, 10);
    EXPECT_FALSE(b.Enabled());
    EXPECT_EQ(b.ThumbLength(), 0);

    // horizontal: the same along x
    TQvScrollBarEx& h = *NewBar(200, 17, sbHorizontal);
    h.SetAutoArrow(false);
    h.SetParams(0, 99, 45, 10);
    EXPECT_EQ(h.Height(), 17);
    EXPECT_EQ(h.Width(), 200);
    EXPECT_EQ(h.PartRect(spTrack), (RECT{91, 0, 108, 17}));
    EXPECT_EQ(h.HitTest(190, 8), spRightBtn);
}

TEST_F(ScrollBar, ThumbThatDoesNotFitLeavesOnlyTheButtons)
{
    TQvScrollBarEx& b = *NewBar(17, 40); // 17 + 17 + thumb 17 > 40
    b.SetAutoArrow(false);
    b.SetParams(0, 99, 0, 10);
    EXPECT_EQ(b.PartRect(spTrack), (RECT{-1, -1, -1, -1}));
    EXPECT_EQ(b.PartRect(spRightSpace), (RECT{0, 17, 17, 23}));
    Move(b, 8, 20);
    Press(b, 8, 20);
    EXPECT_EQ(b.DownPart(), spNone);
    EXPECT_EQ(b.Position(), 0);
    Release(b, 8, 20);
    Move(b, 8, 30);
    Press(b, 8, 30); // the bottom button still scrolls
    EXPECT_EQ(b.Position(), b.SmallChange());
    Release(b, 8, 30);
}

TEST_F(ScrollBar, HeldArrowRepeatsAfterTheWaitThenEveryFiftyAndPausesOffTheButton)
{
    rtl::TFakeTickClock clock;
    TQvScrollBarEx& b = *NewBar(17, 200);
    b.SetAutoArrow(false);
    b.SetParams(0, 1000, 0, 0);
    b.SetSmallChange(1);
    Move(b, 8, 190);
    Press(b, 8, 190);
    EXPECT_EQ(b.Position(), 1) << "one step at once";
    struct Step {
        uint64_t advance;
        int want;
    };
    for (Step s : {Step{499, 1}, Step{1, 2}, Step{49, 2}, Step{1, 3}, Step{50, 4}, Step{50, 5}}) {
        clock.Advance(s.advance);
        Pump();
        EXPECT_EQ(b.Position(), s.want) << "after " << s.advance;
    }
    Move(b, 8, 100); // off the button: the repeat pauses
    clock.Advance(500);
    Pump();
    EXPECT_EQ(b.Position(), 5);
    Move(b, 8, 190); // back: no step at once, then every 50 ms
    EXPECT_EQ(b.Position(), 5);
    clock.Advance(50);
    Pump();
    EXPECT_EQ(b.Position(), 6);
    Release(b, 8, 190);
    clock.Advance(500);
    Pump();
    EXPECT_EQ(b.Position(), 6);
}

TEST_F(ScrollBar, HeldPageRepeatStopsWhenTheThumbReachesThePointer)
{
    rtl::TFakeTickClock clock;
    TQvScrollBarEx& b = *NewBar(17, 200);
    b.SetAutoArrow(false);
    b.SetParams(0, 99, 0, 10);
    Move(b, 8, 120);
    Press(b, 8, 120);
    EXPECT_EQ(b.Position(), 9); // one page (LargeChange 9) at once
    for (int i = 0; i < 20; ++i) {
        clock.Advance(500);
        Pump();
    }
    const RECT thumb = b.PartRect(spTrack);
    EXPECT_TRUE(thumb.top <= 120 && 120 < thumb.bottom) << thumb.top << ".." << thumb.bottom;
    const int stopped = b.Position();
    clock.Advance(500);
    Pump();
    EXPECT_EQ(b.Position(), stopped);
    Release(b, 8, 120);
}

TEST_F(ScrollBar, OnePressRaisesItsEventsInOrder)
{
    TQvScrollBarEx& b = *NewBar(17, 200);
    b.SetAutoArrow(false);
    b.SetParams(0, 99, 50, 10);
    EventLog log(b);
    Move(b, 8, 5);
    Press(b, 8, 5);
    Release(b, 8, 5);
    EXPECT_EQ(log.Text(), "scroll start code 0 dec -1; change0; change; down; trackend; up");

    // a press that ends where it began: no OnTrackEnd
    log.Clear();
    b.SetPosition(0);
    log.Clear();
    Press(b, 8, 5);
    Release(b, 8, 5);
    EXPECT_EQ(log.Text(), "down; up");

    // drag up: code 5 with smDec, no start mark after the first
    b.SetPosition(50);
    log.Clear();
    const int y = b.PartRect(spTrack).top + 3;
    Move(b, 8, y);
    Press(b, 8, y);
    Move(b, 8, y - 10);
    Move(b, 8, y - 20);
    Release(b, 8, y - 20);
    EXPECT_EQ(log.Text(), "down; scroll start code 5 dec -6; change0; change; scroll code 5 dec -6; change0; change; "
                          "trackend; up");
}

TEST_F(ScrollBar, WheelScrollsTwoSmallStepsAndIsUnhandledAtTheEnd)
{
    TQvScrollBarEx& b = *NewBar(17, 200);
    b.SetParams(0, 300, 0, 0); // SmallChange 10
    EventLog log(b);
    EXPECT_TRUE(b.DoMouseWheel({}, -win::WHEEL_DELTA, win::POINT{}));
    EXPECT_EQ(b.Position(), 20);
    EXPECT_TRUE(b.DoMouseWheel({}, win::WHEEL_DELTA, win::POINT{}));
    EXPECT_EQ(b.Position(), 0);
    EXPECT_EQ(log.Text(), "scroll code 36 add 20; change0; change; scroll code 20 dec -20; change0; change");
    EXPECT_FALSE(b.DoMouseWheel({}, win::WHEEL_DELTA, win::POINT{})) << "at the top: passed on";
    // half notches gather up to one
    EXPECT_FALSE(b.DoMouseWheel({}, -60, win::POINT{}));
    EXPECT_TRUE(b.DoMouseWheel({}, -60, win::POINT{}));
    EXPECT_EQ(b.Position(), 20);
    // the wheel-down event handles it first
    bool called = false;
    b.OnMouseWheelDown = decltype(b.OnMouseWheelDown)::FromCallable([&](rtl::TObject*, vcl::TShiftState, win::POINT, bool& h) {
        called = h = true;
    });
    EXPECT_TRUE(b.DoMouseWheel({}, -win::WHEEL_DELTA, win::POINT{}));
    EXPECT_TRUE(called);
    EXPECT_EQ(b.Position(), 20);
}

TEST_F(ScrollBar, EnableAndHideRulesFollowTheRangeForBarAndWrapper)
{
    TQvScrollBar* w = NewWrapper(17, 150);
    TQvScrollBarEx& b = *w->Bar;
    int enabledChanges = 0;
    b.OnEnabledChange = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++enabledChanges; });
    w->SetAutoHide(true);
    w->SetParams(0, 0, 0, 1); // an empty memo's bar
    EXPECT_FALSE(b.Enabled());
    EXPECT_FALSE(w->Enabled());
    EXPECT_FALSE(b.Visible());
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(enabledChanges, 1);
    w->SetParams(0, 20, 0, 6);
    EXPECT_TRUE(b.Enabled());
    EXPECT_TRUE(w->Visible());
    EXPECT_TRUE(b.Visible());
    EXPECT_EQ(enabledChanges, 2);
    // the wrapper and the bar show and hide together
    w->Hide();
    EXPECT_FALSE(b.Visible());
    b.Show();
    EXPECT_TRUE(w->Visible());
    // NoPaint: values only, no event, no layout
    EventLog log(b);
    const RECT thumb = b.PartRect(spTrack);
    w->SetParams(0, 100, 50, 10, true);
    EXPECT_EQ(b.Position(), 50);
    EXPECT_EQ(b.PartRect(spTrack), thumb);
    EXPECT_EQ(log.Text(), "");
    // SetPos fires OnChange only
    b.SetPos(60, true);
    EXPECT_EQ(log.Text(), "change");
}

TEST_F(ScrollBar, CopiesAWindowsBarAndAScrollInfoRecord)
{
    TQvScrollBarEx& b = *NewBar(17, 200);
    vcl::TPanel* p = new vcl::TPanel(Form());
    p->SetParent(Form());
    const win::HWND h = p->Handle();
    EXPECT_FALSE(b.AssignFromHandle(h, win::SB_VERT));
    EXPECT_EQ(b.Max(), 0);
    EXPECT_EQ(b.PageSize(), 1);
    win::SetWindowLongPtrW(h, win::GWL_STYLE, win::GetWindowLongPtrW(h, win::GWL_STYLE) | win::WS_VSCROLL);
    win::SCROLLINFO si;
    si.fMask = win::SIF_ALL;
    si.nMax = 49;
    si.nPage = 10;
    si.nPos = 30;
    win::SetScrollInfo(h, win::SB_VERT, &si, win::TRUE);
    EXPECT_TRUE(b.AssignFromHandle(h, win::SB_VERT));
    EXPECT_EQ(b.Max(), 49);
    EXPECT_EQ(b.PageSize(), 10);
    EXPECT_EQ(b.Position(), 30);
    si.nPage = 60; // whole range in a page: unavailable, the page becomes nMax + 1
    win::SetScrollInfo(h, win::SB_VERT, &si, win::TRUE);
    EXPECT_TRUE(b.AssignFromHandle(h, win::SB_VERT));
    EXPECT_EQ(b.PageSize(), 50);
    EXPECT_FALSE(b.Enabled());
    // a record's mask keeps the fields it leaves out
    win::SCROLLINFO pos;
    pos.fMask = win::SIF_POS;
    pos.nPos = 3;
    b.SetParams(0, 80, 0, 5);
    b.AssignFromScrollInfo(pos);
    EXPECT_EQ(b.Max(), 80);
    EXPECT_EQ(b.PageSize(), 5);
    EXPECT_EQ(b.Position(), 3);
}

TEST_F(ScrollBar, ArrowButtonsFollowTheArrowPictures)
{
    struct Case {
        bool autoArrow, autoSize, left, right;
        int top, bottom; // button lengths
    };
    const Case cases[] = {
        {true, true, false, false, 0, 0},  {true, true, true, false, 0, 0},   {true, true, false, true, 0, 0},
        {true, true, true, true, 12, 12},  {false, true, false, false, 17, 17}, {false, true, true, false, 12, 17},
        {false, false, true, true, 17, 17}, {true, false, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        TQvScrollBarEx& b = *NewBar(17, 200);
        b.SetAutoArrow(c.autoArrow);
        b.SetAutoSize(c.autoSize);
        if (c.left) b.Picture(TQvScrollBarEx::piBtnLeft)->TakeGraphic(Solid(11, 12, 0xFF3366CC));
        if (c.right) b.Picture(TQvScrollBarEx::piBtnRight)->TakeGraphic(Solid(11, 12, 0xFF3366CC));
        const RECT l = b.PartRect(spLeftBtn), r = b.PartRect(spRightBtn);
        EXPECT_EQ(l.bottom - l.top, c.top) << c.autoArrow << c.autoSize << c.left << c.right;
        EXPECT_EQ(r.bottom - r.top, c.bottom) << c.autoArrow << c.autoSize << c.left << c.right;
    }
}

} // namespace

namespace {

uint32_t Rgb(uint32_t px) { return px & 0xFFFFFF; }
uint32_t SysRgb(vcl::TColor c)
{
    const win::COLORREF v = vcl::ColorToRGB(c); // 0x00BBGGRR
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

TEST_F(ScrollBar, DrawsThePlainLookAndTheSkinPicturesWithTheirHotVariants)
{
    // the plain look: system arrows and a bevelled thumb
    TQvScrollBarEx& plain = *NewBar(17, 200, sbVertical, 20, 20);
    plain.SetAutoArrow(false);
    plain.SetParams(0, 99, 45, 10);
    // a skinned bar: arrows, background and thumb pictures, hot ones for the thumb
    TQvScrollBarEx& skin = *NewBar(12, 200, sbVertical, 60, 20);
    skin.Picture(TQvScrollBarEx::piBtnLeft)->TakeGraphic(Solid(12, 14, 0xFF2E7D32));
    skin.Picture(TQvScrollBarEx::piBtnRight)->TakeGraphic(Solid(12, 14, 0xFF2E7D32));
    skin.Picture(TQvScrollBarEx::piScrollBg)->TakeGraphic(Solid(6, 30, 0xFFD0D0D0));
    skin.Picture(TQvScrollBarEx::piTrack)->TakeGraphic(Solid(8, 30, 0xFF1565C0));
    skin.Picture(TQvScrollBarEx::piTrackHot)->TakeGraphic(Solid(8, 30, 0xFFE65100));
    skin.SetParams(0, 99, 0, 20);
    // a horizontal plain bar
    TQvScrollBarEx& horz = *NewBar(200, 17, sbHorizontal, 100, 240);
    horz.SetAutoArrow(false);
    horz.SetParams(0, 50, 50, 0);

    win::PixelImage img = Shot("scrollbars_plain_and_skinned.png");
    auto px = [&](const vcl::TControl& c, int x, int y) { return Rgb(img.At(c.Left() + x, c.Top() + y)); };
    const RECT thumb = plain.PartRect(spTrack);
    EXPECT_EQ(px(plain, 8, thumb.top + 2), SysRgb(vcl::clBtnShadow));
    EXPECT_EQ(px(plain, 0, thumb.top), SysRgb(vcl::clWindowFrame)) << "the frame";
    EXPECT_EQ(skin.Width(), 12) << "auto size: the widest picture";
    const RECT sthumb = skin.PartRect(spTrack);
    EXPECT_EQ(sthumb.bottom - sthumb.top, 34) << "round(172 * 20 / 100), above the pictures. 30";
    EXPECT_EQ(px(skin, 5, sthumb.top + 10), 0x1565C0u);
    EXPECT_EQ(px(skin, 0, sthumb.top + 10), 0xF0F0F0u) << "narrower thumb centred";
    EXPECT_EQ(px(skin, 5, 5), 0x2E7D32u);
    EXPECT_EQ(px(skin, 5, 100), 0xD0D0D0u) << "the background under the free track";
    const RECT hthumb = horz.PartRect(spTrack);
    EXPECT_EQ(hthumb.right, 183) << "at Max the thumb ends at the right button";

    // hovering lights the thumb: the hot picture and the lighter plain face
    Move(skin, 5, sthumb.top + 10);
    Move(plain, 8, thumb.top + 5);
    img = Shot("scrollbars_hot.png");
    EXPECT_EQ(px(skin, 5, sthumb.top + 10), 0xE65100u);
    EXPECT_EQ(px(plain, 8, thumb.top + 2), SysRgb(vcl::clActiveBorder));
}

} // namespace

namespace {

TEST_F(ScrollBar, PictureSetCopiesPicturesFlagsAndOptionsAndNilEmptiesIt)
{
    TQvScrollBarEx& a = *NewBar(17, 200);
    a.Picture(TQvScrollBarEx::piTrack)->TakeGraphic(Solid(9, 30, 0xFF336699));
    a.Picture(TQvScrollBarEx::piBtnLeft)->TakeGraphic(Solid(9, 12, 0xFF336699));
    a.SetAutoArrow(false);
    a.SetAutoCenter(false);
    a.AllSkinImage()->Track_Option()->SetLeft(2);
    a.SetColor(vcl::TColor(0x123456));
    TQvScrollBarEx& b = *NewBar(17, 200, sbVertical, 40);
    b.AllSkinImage()->Assign(a.AllSkinImage());
    EXPECT_EQ(b.Picture(TQvScrollBarEx::piTrack)->Width(), 9);
    EXPECT_EQ(b.Picture(TQvScrollBarEx::piBtnLeft)->Height(), 12);
    EXPECT_FALSE(b.AutoArrow());
    EXPECT_FALSE(b.AutoCenter());
    EXPECT_EQ(b.AllSkinImage()->Track_Option()->Left(), 2);
    EXPECT_EQ(b.Color(), vcl::TColor(0x123456));
    b.AllSkinImage()->Assign(nullptr);
    EXPECT_EQ(b.Picture(TQvScrollBarEx::piTrack)->Width(), 0);
    EXPECT_TRUE(b.ParentColor());
    // an option asking for default margins takes a third of its picture
    a.AllSkinImage()->Track_Option()->SetEmpty(true);
    a.AllSkinImage()->Track_Option()->SetEmpty(false);
    EXPECT_EQ(a.AllSkinImage()->Track_Option()->Top(), 10);
    EXPECT_EQ(a.AllSkinImage()->Track_Option()->Left(), 3);
}

TEST_F(ScrollBar, StretchImageDrawsAPrivateCopyOfItsPicture)
{
    auto* img = new TQvStretchImage(Form());
    img->SetParent(Form());
    EXPECT_EQ(img->Width(), 105);
    EXPECT_EQ(img->DrawnGraphic(), nullptr);
    img->Picture()->TakeGraphic(Solid(30, 30, 0xFF00AA00));
    ASSERT_NE(img->DrawnGraphic(), nullptr);
    EXPECT_NE(img->DrawnGraphic(), img->Picture()->Graphic());
    img->SetBounds(200, 40, 60, 40);
    const win::PixelImage shot = Shot("stretch_image.png");
    EXPECT_EQ(shot.At(230, 60) & 0xFFFFFF, 0x00AA00u) << "stretched over the control";
    img->StretchOption()->SetEmpty(false);
    EXPECT_EQ(img->StretchOption()->Left(), 10);
}

// The stretch image is a skinned paint box: its aligner places it beside another control and goes
// with it once, whether the image is freed by itself or by its owner; its skinned properties are
// published.
TEST_F(ScrollBar, StretchImageIsASkinnedPaintBoxWithItsAligner)
{
    auto* source = NewBar(17, 100, sbVertical, 20, 30);
    auto* img = new TQvStretchImage(Form());
    img->SetParent(Form());
    ASSERT_NE(dynamic_cast<TQvPaintBox*>(img), nullptr);
    EXPECT_NE(img->AllSkin(), nullptr);
    EXPECT_NE(dynamic_cast<TQvFont*>(img->Font()), nullptr);
    img->SetBounds(0, 0, 40, 25);
    img->AutoAlign()->SetSource(source); // below it
    EXPECT_EQ(img->BoundsRect(), (RECT{0, 130, 40, 155}));
    source->SetTop(50);
    EXPECT_EQ(img->BoundsRect().top, 150);
    for (const char16_t* name : {u"AutoAlign", u"AllSkin", u"Font", u"HitTest", u"Picture", u"StretchOption"})
        EXPECT_NE(rtl::GetPropInfo(img, name), nullptr) << rtl::StringToUtf8(name);
    delete img; // by itself
    auto* owned = new TQvStretchImage(Form());
    owned->SetParent(Form());
    owned->AutoAlign()->SetSource(source); // freed by the form at the test's end
}

TEST_F(ScrollBar, WrapperPassesAnUnhandledWheelToItsBar)
{
    TQvScrollBar* w = NewWrapper(17, 150);
    w->SetParams(0, 300, 0, 0);
    EXPECT_TRUE(w->DoMouseWheel({}, -win::WHEEL_DELTA, win::POINT{}));
    EXPECT_EQ(w->Position(), 20);
    // a message already routed once is not taken again
    EXPECT_EQ(w->Perform(win::CM_MOUSEWHEEL, win::WPARAM(0x8000 | (uint32_t(uint16_t(-win::WHEEL_DELTA)) << 16)), 0), 0);
    EXPECT_EQ(w->Position(), 20);
}

} // namespace
