// Lines and shapes whose coordinates lie far outside the surface: each call returns at once,
// allocates only for what can be seen, and draws exactly the pixels of its visible part.

#include "platform/win/gdi/tests/GdiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>

using namespace win;
using namespace gditest;

namespace {
constexpr int kFar = 1 << 30;
constexpr uint32_t kWhite = 0xFFFFFFFF, kRed = 0x00FF0000, kBlue = 0x000000FF;

double SecondsOf(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole walk of a polyline, each segment without its last point, as the pen steps it: one
// dash sequence over all segments, each point a pen-width square, painted only inside `clip`.
void ReferencePolyline(Surface& s, const std::vector<POINT>& pts, const std::vector<int>& dashes, int width, RECT clip)
{
    size_t index = 0;
    int left = 0;
    auto put = [&](int px, int py, uint32_t v) {
        if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) s.At(px, py) = v;
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const POINT a = pts[i], b = pts[i + 1];
        const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y), sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        int err = dx - dy, x = a.x, y = a.y;
        while (x != b.x || y != b.y) {
            bool on = true;
            if (!dashes.empty()) {
                if (left <= 0) left = dashes[index];
                on = index % 2 == 0;
                if (--left == 0) index = (index + 1) % dashes.size();
            }
            const int h = (width - 1) / 2;
            for (int qy = y - h; qy < y - h + width; ++qy)
                for (int qx = x - h; qx < x - h + width; ++qx) put(qx, qy, on ? kRed : kBlue);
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
    DeleteObject(rgn);
}
} // namespace

TEST(HugeGeometry, ClippedLinesTouchTheSamePixelsAsTheWholeWalk)
{
    struct Style {
        int style, width;
        std::vector<int> dashes;
    };
    const Style styles[] = {{PS_SOLID, 1, {}}, {PS_DASH, 1, {18, 6}}, {PS_DOT, 1, {3, 3}}, {PS_DASHDOTDOT, 1, {9, 3, 3, 3, 3, 3}},
                            {PS_SOLID, 3, {}}, {PS_SOLID, 4, {}}};
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> coord(-90, 130), edge(0, 48);
    Surface got(48, 48), want(48, 48);
    for (const Style& st : styles)
        for (int round = 0; round < 80; ++round) {
            RECT clip{edge(rng), edge(rng), edge(rng), edge(rng)};
            if (clip.left > clip.right) std::swap(clip.left, clip.right);
            if (clip.top > clip.bottom) std::swap(clip.top, clip.bottom);
            const std::vector<POINT> pts = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
            SCOPED_TRACE(testing::Message() << "style " << st.style << " width " << st.width << " round " << round);
            got.Fill(kWhite);
            want.Fill(kWhite);
            HPEN pen = CreatePen(st.style, st.width, RGB(255, 0, 0));
            HGDIOBJ old = SelectObject(got.dc, pen);
            SetBkColor(got.dc, RGB(0, 0, 255));
            SelectClipRect(got.dc, clip);
            Polyline(got.dc, pts.data(), 3);
            MoveToEx(got.dc, pts[2].x, pts[2].y, nullptr);
            LineTo(got.dc, pts[0].x, pts[0].y);
            SelectClipRgn(got.dc, nullptr);
            SelectObject(got.dc, old);
            DeleteObject(pen);
            ReferencePolyline(want, pts, st.dashes, st.width, clip);
            ReferencePolyline(want, {pts[2], pts[0]}, st.dashes, st.width, clip);
            for (int y = 0; y < 48; ++y) ASSERT_EQ(got.Mask(y, kRed) + got.Mask(y, kBlue), want.Mask(y, kRed) + want.Mask(y, kBlue)) << "row " << y;
        }
}

TEST(HugeGeometry, FarLinesReturnAtOnceAndDrawTheirVisiblePart)
{
    Surface s(32, 32);
    HPEN dash = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, dash);
    SetBkMode(s.dc, TRANSPARENT);
    SelectObject(s.dc, GetStockObject(NULL_BRUSH));
    const double seconds = SecondsOf([&] {
        // Device coordinates are pinned at 2^29: the dash phase at x = 0 is 2^29 mod 24 = 8.
        MoveToEx(s.dc, -kFar, 5, nullptr);
        LineTo(s.dc, kFar, 5);
        const POINT diagonal[2] = {{-(1 << 29), -(1 << 29)}, {1 << 29, 1 << 29}};
        SelectObject(s.dc, GetStockObject(BLACK_PEN));
        Polyline(s.dc, diagonal, 2);
        const POINT triangle[3] = {{-kFar, 20}, {kFar, 20}, {0, kFar}};
        Polygon(s.dc, triangle, 3);
        const POINT away[3] = {{-kFar, -kFar}, {kFar, -kFar + 1}, {-kFar, -kFar + 3}};
        Polyline(s.dc, away, 3);
    });
    EXPECT_LT(seconds, 0.5);
    EXPECT_EQ(s.Mask(5), "##########......################");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s.Px(i, i), 0u) << i;
    EXPECT_EQ(s.Mask(20), std::string(32, '#'));
    SelectObject(s.dc, old);
    DeleteObject(dash);
}
