// Lines and shapes whose coordinates lie far outside the surface: each call returns at once,
// allocates only for what can be seen, and draws exactly the pixels of its visible part.

#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <random>

using namespace win;
using namespace gditest;

namespace {
// The span from -kFar to kFar is 2^31, one more than int holds, so even a plain width computation
// overflows.
constexpr int kFar = 1 << 30;
// Pixel values, not COLORREFs: RGB(255, 0, 0) is 0x000000FF as a COLORREF but 0x00FF0000 in
// memory. White has alpha 0xFF, unlike what GDI fills write.
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0x00FF0000, kBlue = 0x000000FF;

// The whole walk of a polyline, each segment without its last point, as the pen steps it: one
// dash sequence over all segments, each point a pen-width square, painted only inside `clip`.
void ReferencePolyline(Surface& s, const std::vector<POINT>& pts, const std::vector<int>& dashes, int width, RECT clip)
{
    // Declared outside the segment loop so that a dash runs on around a corner. Even indexes are
    // dashes, odd ones gaps; left == 0 means the next length is still to be loaded.
    size_t index = 0;
    int left = 0;
    auto put = [&](int px, int py, uint32_t v) {
        // Right and bottom are exclusive. The clip must lie within the surface, because At does
        // not check its arguments.
        if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) s.At(px, py) = v;
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const POINT a = pts[i], b = pts[i + 1];
        const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        int err = dx - dy, x = a.x, y = a.y;
        // Stops before b, which the next segment paints as its first point. A segment of equal
        // points paints nothing and uses up no dash.
        while (x != b.x || y != b.y) {
            bool on = true;
            if (!dashes.empty()) {
                if (left <= 0) left = dashes[index];
                on = index % 2 == 0;
                // With {18, 6}, 18 steps are red and 6 blue; then the index wraps to 0.
                if (--left == 0) index = (index + 1) % dashes.size();
            }
            // An even width reaches one pixel further right and down: width 4 gives h = 1 and
            // covers x - 1 to x + 2, width 3 covers x - 1 to x + 1.
            const int h = (width - 1) / 2;
            for (int qy = y - h; qy < y - h + width; ++qy)
                for (int qx = x - h; qx < x - h + width; ++qx) put(qx, qy, on ? kRed : kBlue);
            // Both tests use the error from before the step, so one step can move in x and y
            // together. From (0, 0) to (3, 1) the walk paints (0, 0), (1, 0) and (2, 1).
            const int e2 = 2 * err;
            if (e2 > -dy) {
                err -= dy;
                x += sx;
            }
            if (e2 < dx) {
                err += dx;
                y += sy;
            }
        }
    }
}

void SelectClipRect(HDC dc, RECT r)
{
    HRGN rgn = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    SelectClipRgn(dc, rgn);
    // SelectClipRgn keeps a copy of the region, so this handle can go at once.
    DeleteObject(rgn);
}
} // namespace

TEST(HugeGeometry, ClippedLinesTouchTheSamePixelsAsTheWholeWalk)
{
    struct Style {
        int style, width;
        std::vector<int> dashes;
    };
    // The dash lengths must match those the pen styles draw with. An empty list means a solid
    // line.
    const Style styles[] = {{PS_SOLID, 1, {}}, {PS_DASH, 1, {18, 6}}, {PS_DOT, 1, {3, 3}}, {PS_DASHDOTDOT, 1, {9, 3, 3, 3, 3, 3}},
                            {PS_SOLID, 3, {}}, {PS_SOLID, 4, {}}};
    // The fixed seed repeats the same cases on each run, so a traced round can be reproduced.
    std::mt19937 rng(9);
    // Points range well beyond the 48-pixel surface, so lines may cross it, end in it or miss it.
    // Edges include 48, as right and bottom are exclusive.
    std::uniform_int_distribution<int> coord(-90, 130), edge(0, 48);
    Surface got(48, 48), want(48, 48);
    for (const Style& st : styles)
        for (int round = 0; round < 80; ++round) {
            RECT clip{edge(rng), edge(rng), edge(rng), edge(rng)};
            // Sorted edges make a proper rectangle; equal edges remain possible and give an empty
            // clip that must let nothing through.
            if (clip.left > clip.right) std::swap(clip.left, clip.right);
            if (clip.top > clip.bottom) std::swap(clip.top, clip.bottom);
            const std::vector<POINT> pts = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
            SCOPED_TRACE(testing::Message() << "style " << st.style << " width " << st.width << " round " << round);
            got.Fill(kWhite);
            want.Fill(kWhite);
            HPEN pen = CreatePen(st.style, st.width, RGB(255, 0, 0));
            HGDIOBJ old = SelectObject(got.dc, pen);
            // The default opaque background mode paints the gaps in this colour, which makes the
            // dash phase visible as blue.
            SetBkColor(got.dc, RGB(0, 0, 255));
            SelectClipRect(got.dc, clip);
            Polyline(got.dc, pts.data(), 3);
            // LineTo starts a dash sequence of its own, which is why the reference walks this
            // segment in a separate call.
            MoveToEx(got.dc, pts[2].x, pts[2].y, nullptr);
            LineTo(got.dc, pts[0].x, pts[0].y);
            SelectClipRgn(got.dc, nullptr);
            SelectObject(got.dc, old);
            DeleteObject(pen);
            ReferencePolyline(want, pts, st.dashes, st.width, clip);
            ReferencePolyline(want, {pts[2], pts[0]}, st.dashes, st.width, clip);
            // The two masks together tell three colours apart: red gives '.' then '#', blue '#'
            // then '.', and white '#' in both.
            for (int y = 0; y < 48; ++y) ASSERT_EQ(got.Mask(y, kRed) + got.Mask(y, kBlue), want.Mask(y, kRed) + want.Mask(y, kBlue)) << "row " << y;
        }
}

TEST(HugeGeometry, FarLinesReturnAtOnceAndDrawTheirVisiblePart)
{
    Surface s(32, 32);
    HPEN dash = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, dash);
    SetBkMode(s.dc, TRANSPARENT);
    // Without a brush the polygon below draws its outline only and cannot cover the lines drawn
    // before it.
    SelectObject(s.dc, GetStockObject(NULL_BRUSH));
    {
        // Device coordinates are pinned at 2^29: the dash phase at x = 0 is 2^29 mod 24 = 8.
        MoveToEx(s.dc, -kFar, 5, nullptr);
        LineTo(s.dc, kFar, 5);
        // Its ends lie exactly on the pinning limit, so pinning leaves the slope at 1 and the line
        // still passes through each (i, i).
        const POINT diagonal[2] = {{-(1 << 29), -(1 << 29)}, {1 << 29, 1 << 29}};
        SelectObject(s.dc, GetStockObject(BLACK_PEN));
        Polyline(s.dc, diagonal, 2);
        // Only the edge along y = 20 crosses the surface; the other two meet far below it.
        const POINT triangle[3] = {{-kFar, 20}, {kFar, 20}, {0, kFar}};
        Polygon(s.dc, triangle, 3);
        // Lies wholly far above the surface and must leave no pixel.
        const POINT away[3] = {{-kFar, -kFar}, {kFar, -kFar + 1}, {-kFar, -kFar + 3}};
        Polyline(s.dc, away, 3);
    }
    // At phase 8 the 18-pixel dash has 10 pixels left, then come the gap of 6 and 16 pixels of the
    // next dash. The black diagonal crosses at x = 5, inside a dash.
    EXPECT_EQ(s.Mask(5), "##########......################");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s.Px(i, i), 0u) << i;
    EXPECT_EQ(s.Mask(20), std::string(32, '#'));
    SelectObject(s.dc, old);
    DeleteObject(dash);
}

TEST(HugeGeometry, ShapesBuildOnlyTheRowsTheClipShows)
{
    // Each shape drawn whole on a big surface and through small windows at many offsets (origin
    // moved, so the shape reaches far outside the small surface) gives the same pixels.
    const POINT tri[4] = {{10, 290}, {200, 5}, {390, 250}, {150, 160}};
    const std::vector<std::function<void(HDC)>> shapes = {
        [](HDC dc) { Ellipse(dc, 3, 7, 397, 293); },
        [](HDC dc) { RoundRect(dc, 5, 4, 390, 280, 120, 70); },
        [](HDC dc) { Rectangle(dc, 20, 30, 350, 270); },
        [](HDC dc) { Pie(dc, 0, 0, 400, 300, 400, 0, 0, 150); },
        [&](HDC dc) { Polygon(dc, tri, 4); },
    };
    // The part surface is a 48 by 36 window onto the same picture that the whole surface holds.
    Surface whole(400, 300), part(48, 36);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    for (size_t i = 0; i < shapes.size(); ++i) {
        whole.Fill(kWhite);
        SelectObject(whole.dc, pen);
        SelectObject(whole.dc, brush);
        shapes[i](whole.dc);
        // The steps of 31 and 43 are smaller than the window, so neighbouring windows overlap and
        // together cover the whole picture and some space around it.
        for (int oy = -20; oy < 300; oy += 31)
            for (int ox = -20; ox < 400; ox += 43) {
                SCOPED_TRACE(testing::Message() << "shape " << i << " at " << ox << "," << oy);
                part.Fill(kWhite);
                SelectObject(part.dc, pen);
                SelectObject(part.dc, brush);
                // Moves logical (ox, oy) to device (0, 0), so part pixel (x, y) must equal whole
                // pixel (ox + x, oy + y).
                SetViewportOrgEx(part.dc, -ox, -oy, nullptr);
                shapes[i](part.dc);
                for (int y = 0; y < 36; ++y)
                    for (int x = 0; x < 48; ++x) {
                        const bool inside = ox + x >= 0 && ox + x < 400 && oy + y >= 0 && oy + y < 300;
                        ASSERT_EQ(part.Px(x, y), inside ? whole.Px(ox + x, oy + y) : kWhite) << x << "," << y;
                    }
            }
        // Both DCs hold the shared pen and brush, so both must let go of them before the deletes
        // after the loop.
        SelectObject(whole.dc, GetStockObject(BLACK_PEN));
        SelectObject(part.dc, GetStockObject(BLACK_PEN));
        SelectObject(whole.dc, GetStockObject(WHITE_BRUSH));
        SelectObject(part.dc, GetStockObject(WHITE_BRUSH));
    }
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(HugeGeometry, HugeShapesDrawAtOnce)
{
    Surface s(32, 32);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(s.dc, brush);
    // The tip points down, and at y = 0 the triangle is still hundreds of millions of pixels wide.
    const POINT tri[3] = {{-kFar, -kFar}, {kFar, -kFar}, {0, kFar}};
    const std::vector<std::function<void()>> shapes = {
        [&] { Rectangle(s.dc, -kFar, -kFar, kFar, kFar); },
        [&] { Ellipse(s.dc, -kFar, -kFar, kFar, kFar); },
        [&] { RoundRect(s.dc, -kFar, -kFar, kFar, kFar, kFar, kFar); },
        [&] { Pie(s.dc, -kFar, -kFar, kFar, kFar, -kFar, 0, kFar, 0); /* the lower half */ },
        [&] { Polygon(s.dc, tri, 3); },
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        s.Fill(kWhite);
        shapes[i]();
        // The surface lies deep inside every shape: all of it takes the brush.
        EXPECT_EQ(s.CountDiffering(kBlue), 0) << "shape " << i;
    }
    // Selects the brush out of the DC so that it can be deleted.
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
}

TEST(HugeGeometry, HugeRegionsAreExactOrRefused)
{
    struct Case {
        const char* name;
        std::function<HRGN()> make;
        // False means that creation must return null; box, in and out are then not looked at.
        bool representable;
        RECT box;
        POINT in, out;
    };
    // The callbacks capture these arrays by reference, so they must outlive the loop over the
    // cases.
    const POINT rect[4] = {{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}};
    const POINT needle[3] = {{0, -kFar}, {3, -kFar}, {1, kFar}};
    const POINT wedge[3] = {{-kFar, -kFar}, {kFar, -kFar}, {0, kFar}};
    const Case cases[] = {
        // Straight sides: a few boxes however tall. The needle narrows below one pixel at 3/4 of
        // its height.
        {"round rect", [] { return CreateRoundRectRgn(-kFar, -kFar, kFar, kFar, 20, 20); }, true, {-kFar, -kFar, kFar - 1, kFar - 1}, {0, 0}, {-kFar, -kFar}},
        {"rectangle polygon", [&] { return CreatePolygonRgn(rect, 4, ALTERNATE); }, true, {-kFar, -kFar, kFar, kFar}, {kFar - 1, 0}, {kFar, 0}},
        {"needle", [&] { return CreatePolygonRgn(needle, 3, WINDING); }, true, {0, -kFar, 3, 1 << 29}, {1, 0}, {3, 0}},
        {"full-width ellipse", [] { return CreateEllipticRgn(INT_MIN, -10, INT_MAX, 10); }, true, {INT_MIN, -10, INT_MAX - 1, 9}, {0, 0}, {0, 9}},
        // A curve or slope on every one of 2^31 rows cannot be kept.
        {"huge ellipse", [] { return CreateEllipticRgn(-kFar, -kFar, kFar, kFar); }, false, {}, {}, {}},
        {"huge triangle", [&] { return CreatePolygonRgn(wedge, 3, ALTERNATE); }, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRGN r = nullptr;
        r = c.make();
        // A refused region leaves no handle to delete, so the round ends here.
        if (!c.representable) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        RECT box;
        ASSERT_NE(GetRgnBox(r, &box), ERROR);
        // The box is exact, with exclusive right and bottom edges: the rectangle polygon contains
        // x = kFar - 1 but not kFar.
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.right, c.box.right);
        EXPECT_EQ(box.bottom, c.box.bottom);
        EXPECT_TRUE(PtInRegion(r, c.in.x, c.in.y));
        EXPECT_FALSE(PtInRegion(r, c.out.x, c.out.y));
        DeleteObject(r);
    }
}

TEST(HugeGeometry, OriginsAndPointConversionsStopAtTheIntRange)
{
    Surface s(8, 8);
    POINT o;
    ASSERT_TRUE(SetViewportOrgEx(s.dc, INT_MAX - 5, INT_MIN + 5, nullptr));
    // INT_MAX - 5 + 100 would wrap to a negative origin; it has to stop at INT_MAX, and y likewise
    // at INT_MIN.
    ASSERT_TRUE(OffsetViewportOrgEx(s.dc, 100, -100, nullptr));
    GetViewportOrgEx(s.dc, &o);
    EXPECT_EQ(o.x, INT_MAX);
    EXPECT_EQ(o.y, INT_MIN);
    ASSERT_TRUE(OffsetWindowOrgEx(s.dc, INT_MIN, INT_MAX, nullptr));
    // The first offset from 0 lands exactly on the ends of the range; this second one would go
    // past them.
    ASSERT_TRUE(OffsetWindowOrgEx(s.dc, INT_MIN, INT_MAX, nullptr));
    GetWindowOrgEx(s.dc, &o);
    EXPECT_EQ(o.x, INT_MIN);
    EXPECT_EQ(o.y, INT_MAX);
    // Device = logical - window + viewport: far past the int range here, so the ends.
    POINT p[2] = {{INT_MAX, INT_MIN}, {0, 0}};
    ASSERT_TRUE(LPtoDP(s.dc, p, 2));
    EXPECT_EQ(p[0].x, INT_MAX);
    EXPECT_EQ(p[0].y, INT_MIN);
    ASSERT_TRUE(DPtoLP(s.dc, p, 2));
    EXPECT_EQ(p[0].x, INT_MIN); // INT_MAX - (INT_MAX - INT_MIN)
    // This point began as 0 but was cut to INT_MAX on the way to device coordinates, so converting
    // back does not restore it.
    EXPECT_EQ(p[1].x, INT_MIN);
    // In range the conversions are exact, also beyond the coordinates shapes are pinned to.
    SetViewportOrgEx(s.dc, 0, 0, nullptr);
    SetWindowOrgEx(s.dc, -3, 0, nullptr);
    POINT q{kFar, -kFar};
    LPtoDP(s.dc, &q, 1);
    // kFar - (-3) + 0 = kFar + 3: the value is neither rounded nor pinned, and the way back
    // restores kFar.
    EXPECT_EQ(q.x, kFar + 3);
    EXPECT_EQ(q.y, -kFar);
    DPtoLP(s.dc, &q, 1);
    EXPECT_EQ(q.x, kFar);
    // Shapes from a saturated origin, all beyond the surface, draw nothing.
    SetWindowOrgEx(s.dc, INT_MIN, INT_MIN, nullptr);
    SetViewportOrgEx(s.dc, INT_MAX, INT_MAX, nullptr);
    Rectangle(s.dc, 0, 0, INT_MAX, INT_MAX);
    MoveToEx(s.dc, INT_MAX, 0, nullptr);
    LineTo(s.dc, INT_MAX, INT_MAX);
    Ellipse(s.dc, 0, 0, INT_MAX, INT_MAX);
    EXPECT_EQ(s.CountDiffering(kWhite), 0);
}

TEST(HugeGeometry, HugePenWidthsStayInRange)
{
    Surface s(16, 16);
    // Half of this width on either side of a point still fits in int near the surface, but adding
    // the full width to a large coordinate does not.
    HPEN pen = CreatePen(PS_SOLID, INT_MAX, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, pen);
    MoveToEx(s.dc, 8, 8, nullptr);
    LineTo(s.dc, 40, 9);
    EXPECT_EQ(s.CountDiffering(kRed), 0); // the pen's square covers the surface
    // Clears the red left by the line, so the next check depends on the two shapes alone.
    s.Fill(kWhite);
    Rectangle(s.dc, -kFar, -kFar, kFar, kFar);
    // Its box lies inside the surface, yet half the pen width reaches past each edge, so the
    // outline must cover everything, including what the rectangle left.
    Ellipse(s.dc, 2, 2, 10, 10);
    EXPECT_EQ(s.CountDiffering(kRed), 0);
    SelectObject(s.dc, old);
    DeleteObject(pen);
}
