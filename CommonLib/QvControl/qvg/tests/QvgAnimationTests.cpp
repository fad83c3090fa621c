// QVG animations: scripts into play lists, frames changing on the timer under the fake clock,
// the timer released when nobody draws, and frame-name patterns formatted safely.

#include "CommonLib/QvControl/qvg/tests/QvgTestSupport.h"

#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/rtl/SysUtils.h"

#include <vector>

using namespace qvgtest;

namespace {

// Scripts in the angle brackets after an image name become play lists, and drawing walks through
// those lists as time passes. The table tests look at texts and formatted names alone. The drawing
// tests register four small pictures, draw once to start the timer, then repeat three steps in
// order: advance the fake clock, let Pump dispatch the waiting window messages, draw again. Pump
// must come between the other two because a tick takes effect when its message is dispatched; it
// returns as soon as the queue is empty.
void Pump()
{
    win::MSG m;
    while (win::PeekMessageW(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageW(&m);
}

TEST(QvgScript, PlayLists)
{
    // In the expected lists "d=400/100" is the total and the time per frame, and "*1" jumps to
    // entry 1. The d entry is entry 0, so "5,1-3" puts 5 at 1 and the range at 2, hence "*2".
    // Duration -1 adds no duration line.
    struct Case {
        const char16_t* script;
        int duration;
        const char16_t* list;
        int effectiveDuration;
    } cases[] = {
        {u"1-4", 400, u"d=400/100\n 1\n 2\n 3\n 4\n*1\n", 400},
        {u"1-3r", 600, u"d=600/100\n 1\n 2\n 3\n 2\n*1\n", 600}, // the way back counts: n = 6
        {u"1 , 2", 300, u"d=300/150\n 1\n 2\n", 300},
        {u"4-2", 300, u"d=300/100\n 4\n 3\n 2\n*1\n", 300},
        {u"x", 300, u"", 300},                             // no item: nothing
        {u"1,x,3", 300, u" 1\n", 300},                      // reading ends at the bad item
        {u"1 2", 300, u" 2\n", 300},                        // only the second number counts
        {u"-2,3", 300, u"d=300/150\n -2\n 3\n", 300},
        {u"d=200,1-2,Duration=900,5,6", -1, u"d=200/100\n 1\n 2\nd=900/450\n 5\n 6\n", 200},
        {u"5,1-3", 400, u"d=400/100\n 5\n 1\n 2\n 3\n*2\n", 400}, // the loop goes on at the range
        {u"7", 300, u" 7\n", 300},
        {u"3,1-2000000000", 300, u" 3\n", 300},           // a range past any animation ends it
        {u"1-6000r", 300, u"", 300},
        {u"d=200,1-1r", 400, u"d=200/100\n 1\n*1\n", 200}, // a one-frame range has no way back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::StringToUtf8(c.script));
        auto q = std::make_unique<TQvgImage>();
        rtl::TStringList text;
        text.Add(u"imgname=run%d.png<" + String(c.script) + u">");
        if (c.duration >= 0) text.Add(u"duration=" + rtl::IntToStr(c.duration));
        q->LoadFromTextLines(text);
        EXPECT_EQ(q->PlayListText(), String(c.list));
        EXPECT_EQ(q->PlayPattern(), u"run%d.png");
        EXPECT_EQ(q->Duration(), c.effectiveDuration);
        EXPECT_EQ(q->PlayIndex(), 0);
    }
}

TEST(QvgScript, FrameNamesAreFormattedByTheRestrictedFormatter)
{
    struct Case {
        const char16_t* pattern;
        bool ok;
        const char16_t* name;
    } cases[] = {
        {u"run%d.png", true, u"run7.png"},
        {u"run%.3d.png", true, u"run007.png"},
        {u"[%4d]", true, u"[   7]"},
        {u"[%-4d]", true, u"[7   ]"},
        {u"100%%/%d", true, u"100%/7"},
        {u"plain.png", true, u"plain.png"},
        {u"%s.png", false, u""},
        {u"%d%d", false, u""},
        {u"%n", false, u""},
        {u"%x", false, u""},
        {u"%99999d", false, u""},
        {u"%.99999d", false, u""},
        {u"tail%", false, u""},
        {u"%*d", false, u""},
    };
    for (const Case& c : cases) {
        String name;
        EXPECT_EQ(FormatFrameName(c.pattern, 7, name), c.ok) << rtl::StringToUtf8(c.pattern);
        if (c.ok) EXPECT_EQ(name, String(c.name)) << rtl::StringToUtf8(c.pattern);
    }
    String name;
    // The precision counts digits and not the sign, so -3 under %.2d gives "-03".
    EXPECT_TRUE(FormatFrameName(u"f%.2d", -3, name));
    EXPECT_EQ(name, u"f-03");
}

class QvgPlay : public QvgTest {
protected:
    void SetUp() override
    {
        QvgTest::SetUp();
        // Blues are 40, 80, 120 and 160, so each frame has its own value and none equals the 255
        // of the white canvas.
        for (int f = 1; f <= 4; ++f) {
            frames.push_back(Gradient(2, 2, f * 40));
            names[u"images/run" + rtl::IntToStr(f) + u".png"] = frames.back().get();
        }
    }
    // The frame a draw shows, from the blue of its pixel.
    int DrawnFrame(TQvgImage& q)
    {
        // A fresh white canvas for each draw makes 255 mean that nothing was drawn, reported as 0;
        // a blue of 80 gives 80 / 40 = frame 2.
        auto canvas = WhiteBitmap(2, 2);
        q.Draw(canvas->Canvas(), win::RECT{0, 0, 2, 2});
        const int blue = int(canvas->Canvas()->Pixel(0, 0) >> 16) & 0xFF;
        return blue == 0xFF ? 0 : blue / 40;
    }
    // Owns the pictures; the names map holds only raw pointers to them.
    std::vector<TPngImagePtr> frames;
};

TEST_F(QvgPlay, FramesChangeOnTheTimerWhileDrawnAndLoop)
{
    rtl::TFakeTickClock clock;
    auto q = Qvg({u"imgname=images/run%d.png<1-4>", u"duration=400"});
    EXPECT_EQ(q->Timer(), nullptr) << "no timer before the first draw";
    std::vector<int> shown{DrawnFrame(*q)};
    ASSERT_NE(q->Timer(), nullptr);
    EXPECT_EQ(q->Timer()->Interval(), 100u);
    EXPECT_TRUE(q->Timer()->Enabled());
    // Five steps of 100 ms go past the end of the four frames, so the jump back to frame 1 is
    // covered too.
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        Pump();
        shown.push_back(DrawnFrame(*q));
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 1, 2}));

    // the way back: 1, 2, 3, 2, then 1 again, each for 600 div 6
    auto pingpong = Qvg({u"imgname=images/run%d.png<1-3r>", u"duration=600"});
    std::vector<int> back{DrawnFrame(*pingpong)};
    EXPECT_EQ(pingpong->Timer()->Interval(), 100u);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        Pump();
        back.push_back(DrawnFrame(*pingpong));
    }
    EXPECT_EQ(back, (std::vector<int>{1, 2, 3, 2, 1, 2}));
}

TEST_F(QvgPlay, TheTimerGoesWhenNobodyDrawsAndComesBackWithTheNextDraw)
{
    rtl::TFakeTickClock clock;
    // Counted before the picture exists, so timers living elsewhere do not disturb the
    // comparisons.
    const int live = TQvTimer::LiveTimerCount();
    auto q = Qvg({u"imgname=images/run%d.png<1-4>", u"duration=400"});
    DrawnFrame(*q);
    EXPECT_EQ(TQvTimer::LiveTimerCount(), live + 1);
    for (int i = 0; i < 30; ++i) {
        clock.Advance(100);
        Pump();
    }
    EXPECT_NE(q->Timer(), nullptr) << "3 s without a draw is not yet more than 3 s";
    clock.Advance(100);
    Pump();
    EXPECT_EQ(q->Timer(), nullptr) << "freed in its own tick";
    EXPECT_EQ(TQvTimer::LiveTimerCount(), live);
    const int frame = DrawnFrame(*q);
    EXPECT_GE(frame, 1);
    ASSERT_NE(q->Timer(), nullptr);
    clock.Advance(100);
    Pump();
    // The frame shown after the pause is not laid down, only that the next tick moves on by one: 2
    // gives 3, and 4 % 4 + 1 wraps to 1.
    EXPECT_EQ(DrawnFrame(*q), frame % 4 + 1);
}

TEST_F(QvgPlay, ACustomDurationIsSharedByTheEntriesAndPatternsNeverReachAFormatString)
{
    rtl::TFakeTickClock clock;
    auto q = Qvg({u"imgname=images/run%d.png<1-4>", u"duration!=1200"});
    DrawnFrame(*q);
    // The list has six entries: the duration, four frames and the jump. A plain duration is
    // divided by the four frames instead.
    EXPECT_EQ(q->Timer()->Interval(), 1200u / 6u) << "custom duration div the entries of the list";
    q->SetDuration(-1);
    EXPECT_FALSE(q->DurationCustom());

    // Two patterns the formatter refuses and a script without a frame: each must leave the canvas
    // white and the width 0, also after a tick.
    for (const char16_t* bad : {u"imgname=images/%s%s%n<1-4>", u"imgname=images/%d%d<1-2>", u"imgname=<d=5>"}) {
        auto hostile = Qvg({bad, u"duration=400"});
        EXPECT_EQ(DrawnFrame(*hostile), 0) << rtl::StringToUtf8(bad);
        clock.Advance(100);
        Pump();
        EXPECT_EQ(hostile->Width(), 0);
    }
}

TEST_F(QvgPlay, PlayIndexIsClampedToTheList)
{
    auto q = Qvg({u"imgname=images/run%d.png<1-4>", u"duration=400"});
    q->SetPlayIndex(99);
    // Entries run from 0 to 5, the jump being the last, so 99 ends at 5; entry 2 is frame 2
    // because the duration takes entry 0.
    EXPECT_EQ(q->PlayIndex(), 5);
    EXPECT_EQ(q->PlayLast(), 5);
    q->SetPlayIndex(2);
    EXPECT_EQ(DrawnFrame(*q), 2);
}

} // namespace
