// The busy pointer: its turn by timer ticks, the progress angle, the paint-event takeover, the
// cairo drawing (turned, faded, scaled, pie) against pixels, and the GDI fallback.

#include "CommonLib/QvControl/busypointer/RotatePointer.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/png/tests/PictureFixtures.h"
#include "platform/rtl/testing/TestFiles.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/stdctrls/StdCtrls.h"
#include "platform/vcl/testing/HeadlessForms.h"
#include "platform/win/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace qv;
using qv::test::Picture32;

namespace {

class RotatePointer : public tsltest::HeadlessFormsTest {};

// A 32 x 32 arrow pointing up: opaque red in the top half's middle column band (x 12..19,
// y 0..15), transparent elsewhere.
TPngImagePtr ArrowUp()
{
    TPngImagePtr p = Picture32(32, 32, 0x00000000, TPngAlphaMode::pamDefined);
    // The red lies in one half only, so each quarter turn moves it to a different side and a
    // single pixel can tell the angles apart.
    for (int y = 0; y < 16; ++y)
        for (int x = 12; x < 20; ++x) qv::test::At(*p, x, y) = 0xFFFF0000; // B,G,R,A little-endian: red
    return p;
}

// A 32 x 32 spinner as the busy dialog shows: eight dots fading round the circle.
TPngImagePtr Spinner()
{
    TPngImagePtr p = Picture32(32, 32, 0x00000000, TPngAlphaMode::pamDefined);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            double a = 0;
            for (int k = 0; k < 8; ++k) {
                // The dots go clockwise from twelve on a circle of radius 11: k = 0 sits at (16,
                // 5) and k = 2 at (27, 16).
                const double t = k * 3.14159265358979 / 4, cx = 16 + 11 * std::sin(t), cy = 16 - 11 * std::cos(t);
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                // Opacity climbs from 0.3 for the first dot to 1.0 for the last, and each rim
                // fades over one pixel, between 2.2 and 3.2 from its centre. The maximum keeps the
                // stronger value should two dots reach the same pixel.
                if (d < 3.2) a = std::max(a, (1.0 - std::max(0.0, d - 2.2)) * (0.3 + 0.7 * k / 7.0));
            }
            qv::test::At(*p, x, y) = uint32_t(std::lround(a * 255)) << 24 | 0x3070D0;
        }
    return p;
}

// A 32-bit top-down DIB of w x h in a memory DC, cleared to one value.
struct TTarget {
    win::HDC DC = nullptr;
    win::HBITMAP Bitmap = nullptr;
    win::HGDIOBJ Old = nullptr;
    uint32_t* Bits = nullptr;
    int W = 0, H = 0;
    TTarget(int w, int h, uint32_t fill = 0) : W(w), H(h)
    {
        win::BITMAPINFO info{};
        info.bmiHeader.biWidth = w;
        // The negative height puts the top row first in memory, which lets At index by y directly.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        Bitmap = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
        DC = win::CreateCompatibleDC(nullptr);
        Old = win::SelectObject(DC, Bitmap);
        Bits = static_cast<uint32_t*>(bits);
        std::fill(Bits, Bits + size_t(w) * h, fill);
    }
    ~TTarget()
    {
        // The bitmap is taken out of the DC before either is deleted, as GDI requires.
        win::SelectObject(DC, Old);
        win::DeleteDC(DC);
        win::DeleteObject(Bitmap);
    }
    uint32_t At(int x, int y) const { return Bits[size_t(y) * W + x]; }
    unsigned Red(int x, int y) const { return (At(x, y) >> 16) & 0xFF; }
};

// The pointer is declared last and so destroyed first, while the box whose events it gives back
// still exists. The box is exactly as big as the arrow, so picture and box coordinates agree.
struct TPointerOnBox {
    vcl::TPaintBox box{nullptr};
    vcl::TPicture picture;
    std::unique_ptr<TRotatePointer> pointer;
    TPointerOnBox()
    {
        box.SetBounds(0, 0, 32, 32);
        TPngImagePtr arrow = ArrowUp();
        picture.SetGraphic(arrow.get());
        pointer = std::make_unique<TRotatePointer>(&box, &picture);
    }
};

// Ticks are fired by calling the timer directly, so no real time passes. At 4 degrees a tick, 45
// ticks reach the default MaxAngle of 180.
TEST_F(RotatePointer, AOneWayTurnStopsAtExactly180AfterFortyFiveTicks)
{
    TPointerOnBox f;
    std::vector<std::string> events;
    f.pointer->OnTimer = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) {
        events.push_back(s == f.pointer.get() ? "timer" : "?");
    });
    f.pointer->OnTimerEnd = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { events.push_back("end"); });
    f.pointer->StartTimer(false, true);
    EXPECT_TRUE(f.pointer->Timer->Enabled());
    EXPECT_EQ(f.pointer->Timer->Interval(), 20u);
    int ticks = 0;
    // The limit of 100 keeps the test from hanging if the turn never stops.
    while (f.pointer->Timer->Enabled() && ticks < 100) {
        f.pointer->Timer->Timer();
        ++ticks;
        if (ticks == 1) {
            EXPECT_FLOAT_EQ(f.pointer->Angle(), 4.0f);
        }
    }
    EXPECT_EQ(ticks, 45);
    EXPECT_EQ(f.pointer->Angle(), 180.0f);
    // The last tick must report itself first and the end after it, and the end must come just
    // once.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "timer");
    EXPECT_EQ(events.back(), "end");
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 1);
}

TEST_F(RotatePointer, ARepeatingTurnWrapsEveryNinetyTicksAndNeverEnds)
{
    TPointerOnBox f;
    int ends = 0;
    f.pointer->OnTimerEnd = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { ++ends; });
    f.pointer->StartTimer(true, true);
    EXPECT_EQ(f.pointer->MaxAngle, 360.0f);
    // 89 ticks of 4 degrees give 356, the last angle before the wrap.
    for (int i = 1; i <= 89; ++i) f.pointer->Timer->Timer();
    EXPECT_FLOAT_EQ(f.pointer->Angle(), 356.0f);
    f.pointer->Timer->Timer();
    EXPECT_FLOAT_EQ(f.pointer->Angle(), 0.0f); // 360 - 360: one turn in 90 ticks, 1.8 s at 20 ms
    f.pointer->Timer->Timer();
    EXPECT_FLOAT_EQ(f.pointer->Angle(), 4.0f);
    EXPECT_TRUE(f.pointer->Timer->Enabled());
    EXPECT_EQ(ends, 0);
    f.pointer->StopTimer();
    EXPECT_FALSE(f.pointer->Timer->Enabled());
}

// The two halves share one pointer but differ in RepeatRotate: the same crossing of zero stops the
// first turn and mirrors the second.
TEST_F(RotatePointer, ANegativeStepStopsAtZeroOrBouncesWhenRepeating)
{
    TPointerOnBox f;
    f.pointer->AngleStep = -4;
    // Starting at 6 makes the second step overshoot to -2, so the stop at exactly 0 shows that the
    // angle is pinned. StartTimer must not reset it, or this start value would be lost.
    f.pointer->SetAngle(6);
    f.pointer->StartTimer(false, false);
    f.pointer->Timer->Timer(); // 2
    f.pointer->Timer->Timer(); // -2: stops at 0
    EXPECT_EQ(f.pointer->Angle(), 0.0f);
    EXPECT_FALSE(f.pointer->Timer->Enabled());
    f.pointer->SetAngle(2);
    f.pointer->StartTimer(true, false);
    f.pointer->Timer->Timer(); // -2 becomes 2
    EXPECT_FLOAT_EQ(f.pointer->Angle(), 2.0f);
}

TEST_F(RotatePointer, ProgressValuesBecomeAnglesOfTheCurrentRange)
{
    struct Case { int min, max, position; bool repeated; float angle; int stored; };
    // Columns: Min, Max, the position set, whether a repeating turn came first, the expected angle
    // and the position kept. Positions outside the range are clamped, so 150 is stored as 100.
    const Case cases[] = {
        {0, 100, 50, false, 90.0f, 50},   {0, 100, 150, false, 180.0f, 100}, {0, 100, -5, false, 0.0f, 0},
        {0, 100, 50, true, 180.0f, 50},   {0, 100, 150, true, 360.0f, 100},
        {50, 150, 100, false, 90.0f, 100}, // the angle counts from Min
        {40, 40, 40, false, 0.0f, 40},     // an empty range shows 0
    };
    for (const Case& c : cases) {
        TPointerOnBox f;
        // Starting a repeating turn raises MaxAngle to 360 and stopping does not lower it again,
        // so position 50 of 100 now means 180 degrees instead of 90.
        if (c.repeated) {
            f.pointer->StartTimer(true, true);
            f.pointer->StopTimer();
        }
        // The position goes last because SetPosition clamps it to the range in force at that
        // moment.
        f.pointer->SetMax(c.max);
        f.pointer->SetMin(c.min);
        f.pointer->SetPosition(c.position);
        EXPECT_FLOAT_EQ(f.pointer->Angle(), c.angle) << c.min << ".." << c.max << " at " << c.position;
        EXPECT_EQ(f.pointer->Position(), c.stored);
    }
}

TEST_F(RotatePointer, TakesOverThePaintEventAndKeepsTheEarlierHandlerRunningFirst)
{
    vcl::TPaintBox box(nullptr);
    box.SetBounds(0, 0, 32, 32);
    std::vector<rtl::TObject*> senders;
    auto earlier = rtl::TNotifyEvent::FromCallable([&](rtl::TObject* s) { senders.push_back(s); });
    // The handler has to be in place before the pointer is built, since the constructor is what
    // saves it.
    box.OnPaint = earlier;
    vcl::TPicture picture;
    TPngImagePtr arrow = ArrowUp();
    picture.SetGraphic(arrow.get());
    {
        TRotatePointer pointer(&box, &picture);
        EXPECT_FALSE(box.OnPaint == earlier);
        EXPECT_TRUE(pointer.OldOnPaint == earlier);
        TTarget t(32, 32);
        // One draw through cairo and one through the fallback: two recorded calls show that each
        // path ran the earlier handler once, with the pointer as sender.
        pointer.Draw(t.DC, 0, 0, 32, 32);
        pointer.ForceGDI = true;
        pointer.Draw(t.DC, 0, 0, 32, 32);
        ASSERT_EQ(senders.size(), 2u);
        EXPECT_EQ(senders[0], &pointer);
        EXPECT_EQ(senders[1], &pointer);
        // no picture: nothing is drawn, the handler does not run
        vcl::TPicture empty;
        // Without a control there is no event to take over, and the empty picture makes Draw
        // return before it reaches any handler.
        TRotatePointer bare(nullptr, &empty);
        bare.Draw(t.DC, 0, 0, 32, 32);
    }
    EXPECT_TRUE(box.OnPaint == earlier); // given back
}

TEST_F(RotatePointer, OnAnImageButtonItTakesTheImagePaintEvent)
{
    TQvImageButton button(nullptr);
    vcl::TPicture picture;
    bool earlier = false;
    button.OnPaintImage = rtl::TNotifyEvent::FromCallable([&](rtl::TObject*) { earlier = true; });
    {
        // An empty picture is enough here because nothing is painted; only the events are
        // examined.
        TRotatePointer pointer(&button, &picture);
        EXPECT_TRUE(pointer.OldOnPaint.Assigned());
        EXPECT_FALSE(button.OnClick.Assigned());
        // Data gives the object the handler is bound to, so this shows the slot now leads to the
        // pointer.
        EXPECT_EQ(button.OnPaintImage.Data(), &pointer);
    }
    ASSERT_TRUE(button.OnPaintImage.Assigned());
    // Firing the event after the pointer is gone proves that the restored handler still works, not
    // merely that some handler is set.
    button.OnPaintImage(&button);
    EXPECT_TRUE(earlier);
    // other classes keep their events
    vcl::TShape shape(nullptr);
    // A shape descends from neither listed class, so PaintEventSlot finds nothing and no earlier
    // handler is saved.
    TRotatePointer other(&shape, &picture);
    EXPECT_FALSE(other.OldOnPaint.Assigned());
}

TEST_F(RotatePointer, ATransparentPaintBoxLetsTheMouseThroughUntilThePointerGoes)
{
    vcl::TPaintBox box(nullptr);
    box.SetBounds(0, 0, 32, 32);
    vcl::TPicture picture;
    // The control's own procedure is kept for comparison once the pointer's destructor has run.
    const auto own = box.WindowProc;
    {
        TRotatePointer pointer(&box, &picture);
        // The box must answer the hit test by itself first, otherwise the zero after the change
        // would prove nothing.
        EXPECT_NE(box.Perform(win::CM_HITTEST, 0, 0), 0);
        pointer.MakePaintBoxTransparent();
        EXPECT_EQ(box.Perform(win::CM_HITTEST, 0, 0), 0);
    }
    EXPECT_TRUE(box.WindowProc == own);
    EXPECT_NE(box.Perform(win::CM_HITTEST, 0, 0), 0);
}

TEST_F(RotatePointer, TurnsThePictureAboutTheCentreOfTheBox)
{
    struct Case { float angle; int x, y; bool red; };
    // the red band of the upright arrow (x 12..19, y 0..15) at the angles
    const Case cases[] = {
        {0, 15, 4, true},  {0, 15, 27, false}, {0, 27, 15, false},
        {90, 27, 15, true}, {90, 15, 4, false}, {90, 4, 15, false}, // a quarter turn clockwise
        {180, 15, 27, true}, {180, 15, 4, false},
        {270, 4, 15, true},  {270, 27, 15, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new pointer and a cleared target, so no earlier drawing can reach the
        // probed pixel.
        TPointerOnBox f;
        f.pointer->SetAngle(c.angle);
        TTarget t(32, 32);
        f.pointer->Draw(t.DC, 0, 0, 32, 32);
        // A silent drop to the fallback would still pass at 0 and 180 degrees, so the drawing path
        // is checked as well.
        EXPECT_FALSE(f.pointer->NoGDIP);
        EXPECT_EQ(t.Red(c.x, c.y) > 200, c.red) << c.angle << " at " << c.x << "," << c.y;
    }
    // the box's origin, and a bigger box: the picture sits at the box's centre
    TPointerOnBox f;
    // At 90 degrees the 16-pixel arrow points right from the centre and covers x 40..55, so 52 is
    // red while 28 on the other side keeps the black background.
    f.pointer->SetAngle(90);
    TTarget t(80, 60, 0xFF000000);
    f.pointer->Draw(t.DC, 10, 5, 60, 50); // centre (40, 30)
    EXPECT_GT(t.Red(40 + 12, 30), 200u);
    EXPECT_EQ(t.Red(40 - 12, 30), 0u);
    EXPECT_EQ(t.At(2, 2), 0xFF000000u); // outside the box untouched
}

TEST_F(RotatePointer, AlphaFadesAndScaleShrinksThePicture)
{
    TPointerOnBox f;
    f.pointer->SetAlpha(128);
    TTarget t(32, 32, 0xFF000000);
    f.pointer->Draw(t.DC, 0, 0, 32, 32);
    // Opaque red over black at opacity 128 / 255 leaves about 128; the margin of 3 allows for
    // rounding in the drawing and the blend.
    EXPECT_NEAR(int(t.Red(15, 4)), 128, 3);
    TPointerOnBox g;
    g.pointer->SetScalePer(50); // the band now runs y 8..15 around the centre
    TTarget u(32, 32);
    g.pointer->Draw(u.DC, 0, 0, 32, 32);
    // Row 10 lies inside the shrunken band; row 3 was red at full size and must now be empty.
    EXPECT_GT(u.Red(15, 10), 200u);
    EXPECT_EQ(u.Red(15, 3), 0u);
}

TEST_F(RotatePointer, PieModeRevealsAWedgeClockwiseFromTwelve)
{
    TPointerOnBox f;
    f.pointer->RotatePie = true;
    // a fully red picture so the wedge shows where it is
    TPngImagePtr red = Picture32(32, 32, 0xFFFF0000, TPngAlphaMode::pamDefined);
    f.pointer->SetPntImage(nullptr);
    f.picture.SetGraphic(red.get());
    // Changing the picture's graphic directly tells the pointer nothing, so Reload is needed for
    // the new one to be converted.
    f.pointer->Reload();
    f.pointer->SetAngle(90); // twelve to three o'clock: the upper right quarter
    TTarget t(32, 32);
    f.pointer->Draw(t.DC, 0, 0, 32, 32);
    // The four probes sit in the middle of the four quarters around the centre (16, 16), well away
    // from the softened edges of the wedge.
    EXPECT_GT(t.Red(24, 8), 200u);
    EXPECT_EQ(t.Red(8, 8), 0u);
    EXPECT_EQ(t.Red(24, 24), 0u);
    EXPECT_EQ(t.Red(8, 24), 0u);
    // Three quarters clockwise from twelve end at nine o'clock and leave only the upper left
    // quarter empty. A fresh target keeps the first wedge out of the result.
    f.pointer->SetAngle(270);
    TTarget u(32, 32);
    f.pointer->Draw(u.DC, 0, 0, 32, 32);
    EXPECT_GT(u.Red(8, 24), 200u);
    EXPECT_EQ(u.Red(8, 8), 0u);
}

TEST_F(RotatePointer, TheGdiFallbackDrawsUprightOrUpsideDown)
{
    // whole is the expected result of FallbackAngle with a default of 0; turned and drawn say
    // which end of the arrow must be red, if either.
    struct Case { float angle; int whole; bool turned; bool drawn; };
    const Case cases[] = {
        {0, 0, false, true},   {90, 0, false, true},  {179.4f, 0, false, true}, {180, 180, true, true},
        {359, 359, true, true}, {360, 0, false, true}, {-90, -90, false, false},
        {0.5f, 0, false, true}, {2.5f, 0, false, true}, // halves to even, then the default angle
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TRotatePointer::FallbackAngle(c.angle, 0), c.whole) << c.angle;
        TPointerOnBox f;
        f.pointer->ForceGDI = true;
        f.pointer->SetAngle(c.angle);
        TTarget t(32, 32);
        f.pointer->Draw(t.DC, 0, 0, 32, 32);
        EXPECT_TRUE(f.pointer->NoGDIP);
        // Upright puts red at row 4, half a turn puts it at row 27, and -90 leaves both empty
        // because negative angles are not drawn. 359 is turned too, as every angle from 180 up is.
        EXPECT_EQ(t.Red(15, 4) > 200, c.drawn && !c.turned) << c.angle;
        EXPECT_EQ(t.Red(15, 27) > 200, c.drawn && c.turned) << c.angle;
    }
    // 181.5 rounds to the even 182. With a default of 200, an angle of 100 gives 200, which the
    // fallback would draw turned.
    EXPECT_EQ(TRotatePointer::FallbackAngle(181.5f, 0), 182);
    EXPECT_EQ(TRotatePointer::FallbackAngle(100, 200), 200);
}

TEST_F(RotatePointer, HalfATurnOfABitmapReversesRowsAndColumns)
{
    std::vector<uint32_t> bits{1, 2, 3, 4, 5, 6}; // 3 x 2
    TRotatePointer::RotateBitmap180(bits.data(), 3, 2);
    EXPECT_EQ(bits, (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));
    std::vector<uint32_t> odd{1, 2, 3, 4, 5, 6}; // 2 x 3
    // Three rows test the middle one, which has no partner to swap with: 3 4 only becomes 4 3.
    TRotatePointer::RotateBitmap180(odd.data(), 2, 3);
    EXPECT_EQ(odd, (std::vector<uint32_t>{6, 5, 4, 3, 2, 1}));
}

TEST_F(RotatePointer, SheetOfFramesForTheEye)
{
    // Eight spinner frames of one turn (every 45 degrees), then the arrow: a faded one, a half-size one and three pie
    // stages, on a light background, as the busy dialog shows them.
    const int n = 14;
    // Each frame has a 40-pixel cell, and its 32 x 32 picture sits 4 pixels in from the edges.
    TTarget sheet(n * 40, 40, 0xFFF4F4F4);
    TPngImagePtr spinner = Spinner();
    for (int i = 0; i < n; ++i) {
        TPointerOnBox f;
        // Later frames keep the arrow that TPointerOnBox sets up; only the first eight swap in the
        // spinner.
        if (i < 8) {
            f.picture.SetGraphic(spinner.get());
            f.pointer->Reload();
            f.pointer->SetAngle(i * 45.0f);
        }
        if (i == 8) f.pointer->SetAlpha(100);
        if (i == 9) f.pointer->SetScalePer(50);
        // 200 is past 180, so the fallback shows its half turn here.
        if (i == 10) f.pointer->ForceGDI = true, f.pointer->SetAngle(200);
        // Frames 11, 12 and 13 reveal 90, 180 and 270 degrees.
        if (i >= 11) f.pointer->RotatePie = true, f.pointer->SetAngle(90.0f * (i - 10));
        f.pointer->Draw(sheet.DC, i * 40 + 4, 4, 32, 32);
    }
    TPngImagePtr png(TPngImage::CreateBlank(6, 8, sheet.W, sheet.H));
    // Both sides hold 32-bit pixels, so whole rows are copied without conversion.
    for (int y = 0; y < sheet.H; ++y)
        std::copy(sheet.Bits + size_t(y) * sheet.W, sheet.Bits + size_t(y + 1) * sheet.W,
                  reinterpret_cast<uint32_t*>(png->GetScanline(y)));
    const std::filesystem::path path = tsltest::ArtefactPath("busy_pointer_frames.png");
    png->SaveToFile(rtl::S(path.string()));
    std::printf("frames: %s\n", path.c_str());
    // Only the file's existence is asserted; its content is meant to be judged by looking at it.
    EXPECT_TRUE(std::filesystem::exists(path));
}

} // namespace
