// Hint placement on a fake monitor and form: corners and the arrow's aim, centring of narrow
// anchors, flips at the work area's edge, forced sides, the hook, and the guards.

#include "CommonLib/QvControl/hints/HintPlacement.h"

#include <gtest/gtest.h>

using namespace qv;
using win::RECT;

namespace {

THintPlacementInput Base()
{
    THintPlacementInput in;
    in.W = 200;
    in.H = 60;
    in.HasForm = true;
    in.FormRect = RECT{0, 0, 800, 600};
    in.FormClientWidth = 800;
    in.FormClientHeight = 600;
    in.Monitor = RECT{0, 0, 1920, 1080};
    in.WorkArea = RECT{0, 0, 1920, 1040};
    in.ArrowUp = in.ArrowDown = win::SIZE{14, 8};
    return in;
}

TEST(HintPlacement, CornersAimTheArrowAtTheAnchorsMiddle)
{
    struct Case {
        RECT anchor;
        int x, y, arrowLeft, arrowTop;
        bool upper;
    } cases[] = {
        // upper left of the form: below, left-aligned, arrow on top at the anchor's middle
        {{20, 20, 120, 50}, 20, 58, 42, 0, true},
        // lower right: above, right-aligned, arrow at the bottom
        {{680, 540, 780, 570}, 580, 472, 200 - 43 - 14 + 1, 52, false},
        // upper right and lower left
        {{680, 20, 780, 50}, 580, 58, 200 - 43 - 14 + 1, 0, true},
        {{20, 540, 120, 570}, 20, 472, 42, 52, false},
    };
    for (const Case& c : cases) {
        THintPlacementInput in = Base();
        in.Anchor = c.anchor;
        const THintPlacement p = PlaceHintWindow(in);
        EXPECT_EQ(p.Rect.left, c.x) << c.anchor.left << "," << c.anchor.top;
        EXPECT_EQ(p.Rect.top, c.y) << c.anchor.left << "," << c.anchor.top;
        EXPECT_EQ(p.Rect.Width(), 200);
        EXPECT_TRUE(p.ShowArrow);
        EXPECT_EQ(p.ArrowUpLeft, c.upper);
        EXPECT_EQ(p.ArrowRect.left, c.arrowLeft);
        EXPECT_EQ(p.ArrowRect.top, c.arrowTop);
        EXPECT_EQ(p.HintPosition, HP_Auto);
    }
}

TEST(HintPlacement, NarrowAnchorsAreCentred)
{
    THintPlacementInput in = Base();
    in.Anchor = RECT{100, 20, 120, 40}; // 20 < 14 + 7
    THintPlacement p = PlaceHintWindow(in);
    EXPECT_EQ(p.HintPosition, HP_Center);
    EXPECT_EQ(p.Rect.left, 100 - (200 - 20) / 2);
    EXPECT_EQ(p.ArrowRect.left, (200 - 14) / 2);
    in.Anchor = RECT{100, 20, 121, 40}; // 21 is enough
    EXPECT_EQ(PlaceHintWindow(in).HintPosition, HP_Auto);
    in.HintPosition = HP_Center;
    EXPECT_EQ(PlaceHintWindow(in).HintPosition, HP_Center);
}

TEST(HintPlacement, FlipsAtTheWorkAreasBottomAndFitsTheSides)
{
    THintPlacementInput in = Base();
    in.FormRect = RECT{0, 0, 800, 2000}; // its centre lies below the anchor
    in.WorkArea = RECT{0, 0, 800, 600};
    in.H = 80;
    in.Anchor = RECT{20, 500, 120, 530};
    THintPlacement p = PlaceHintWindow(in);
    EXPECT_EQ(p.Rect.top, 500 - 80 - 8);
    EXPECT_FALSE(p.ArrowUpLeft);
    EXPECT_TRUE(p.ShowArrow);
    in.ArrowDown = win::SIZE{};
    p = PlaceHintWindow(in);
    EXPECT_FALSE(p.ShowArrow);
    EXPECT_EQ(p.Rect.top, 500 - 80);
    // pushed in from the left edge, the arrow re-aimed at the anchor
    in = Base();
    in.WorkArea = RECT{50, 0, 800, 600};
    in.Anchor = RECT{40, 20, 140, 50};
    p = PlaceHintWindow(in);
    EXPECT_EQ(p.Rect.left, 50);
    EXPECT_EQ(p.ArrowRect.left, 40 + (100 - 14) / 2 - 50);
    EXPECT_TRUE(p.ShowArrow);
}

TEST(HintPlacement, ForcedSidesHooksAndGuards)
{
    THintPlacementInput in = Base();
    in.Anchor = RECT{20, 200, 120, 230};
    in.ArrowAutoUp = true;
    EXPECT_LT(PlaceHintWindow(in).Rect.bottom, 200); // above its anchor
    // AllowOutScreen keeps a rectangle that leaves the monitor
    in = Base();
    in.Anchor = RECT{1900, 20, 1990, 50};
    in.FormRect = RECT{0, 0, 1920, 1080};
    in.AllowOutScreen = true;
    EXPECT_GT(PlaceHintWindow(in).Rect.right, 1920 - 1);
    in.AllowOutScreen = false;
    EXPECT_LE(PlaceHintWindow(in).Rect.right, 1920);
    // horizontal arrows with only the left picture take its size
    in = Base();
    in.ArrowHorz = true;
    in.ArrowUp = in.ArrowDown = win::SIZE{};
    in.ArrowLeft = win::SIZE{9, 16};
    in.Anchor = RECT{20, 20, 120, 50};
    THintPlacement p = PlaceHintWindow(in);
    EXPECT_EQ(p.ArrowWidth, 9);
    EXPECT_EQ(p.ArrowHeight, 16);
    EXPECT_EQ(p.Rect.left, 120 + 9);
    // a MaxHeight of 0 is no limit; a positive one limits the height
    in = Base();
    in.Anchor = RECT{20, 20, 120, 50};
    in.MaxHeight = 0;
    EXPECT_EQ(PlaceHintWindow(in).Rect.Height(), 60);
    in.MaxHeight = 40;
    EXPECT_EQ(PlaceHintWindow(in).Rect.Height(), 40);
    // a hook that keeps turning the arrows over still ends; one that forces a quadrant is obeyed
    in.MaxHeight = 0;
    int calls = 0;
    in.CalcPos = [&](int&, int&, int&, int&, int&, bool& horz) {
        ++calls;
        horz = !horz;
    };
    PlaceHintWindow(in);
    EXPECT_LE(calls, 4);
    in.Anchor = RECT{300, 300, 400, 330}; // left of the form's centre: the hint would be left-aligned
    in.CalcPos = [](int& q, int&, int&, int&, int&, bool&) { q = 4; };
    p = PlaceHintWindow(in);
    EXPECT_EQ(p.Rect.right, 400); // right-aligned with the anchor, above it
    EXPECT_EQ(p.Rect.bottom, 300 - 8);
    EXPECT_FALSE(p.ArrowUpLeft);
    // a plain hint stays at its corner, kept on the work area
    in = Base();
    in.DefaultHint = true;
    in.LastHintRect = RECT{1850, 1000, 1900, 1020};
    p = PlaceHintWindow(in);
    EXPECT_EQ(p.Rect.right, 1920);
    EXPECT_EQ(p.Rect.bottom, 1040);
}

} // namespace
