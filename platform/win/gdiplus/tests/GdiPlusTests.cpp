// Bitmaps drawn onto a DC's surface: placement with the viewport origin, the clip box, scaling,
// rotation about a point, straight and premultiplied input.

#include "platform/win/gdiplus/GdiPlus.h"

#include "platform/win/gdi/Gdi.h"
#include "platform/win/gdi/Surface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win;
using namespace win::gdiplus;

namespace {

// A zeroed pixel buffer with a DC over it, so that At giving 0 means nothing was drawn there. The
// DC refers to the vector's storage, which must therefore not be resized.
struct Target {
    Target(int w, int h) : width(w), pixels(size_t(w) * size_t(h), 0) { dc = CreateSurfaceDC(pixels.data(), w, h, w * 4, true); }
    ~Target() { DeleteDC(dc); }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    int width;
    std::vector<uint32_t> pixels;
    HDC dc = nullptr;
};

// Takes straight alpha. The local pixels may go at return because FromPixels copies them.
std::unique_ptr<Bitmap> Solid(int w, int h, uint32_t argb)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h), argb);
    return Bitmap::FromPixels(px.data(), w, h, w * 4, false);
}

} // namespace

TEST(GdiPlus, StraightAlphaIsPremultiplied)
{
    auto b = Solid(1, 1, 0x80FF0000);
    ASSERT_TRUE(b);
    // Red is (255 * 128 + 127) / 255 = 128, which is 0x80, the same as alpha.
    EXPECT_EQ(b->Row(0)[0], 0x80800000u);
    EXPECT_FALSE(Bitmap::FromPixels(nullptr, 1, 1, 4, false));
}

TEST(GdiPlus, DrawsAtTheViewportOriginInsideTheClip)
{
    Target t(40, 40);
    SetViewportOrgEx(t.dc, 10, 5, nullptr);
    IntersectClipRect(t.dc, 0, 0, 6, 40); // logical: device x 10..16
    Graphics g(t.dc);
    ASSERT_TRUE(g.Valid());
    // Without blending between pixels the edges are sharp, so exact colours can be compared.
    g.SetInterpolationMode(InterpolationModeNearestNeighbor);
    auto b = Solid(4, 4, 0xFF0000FF);
    EXPECT_EQ(g.DrawImage(b.get(), 2, 2, 8, 8), Status::Ok); // device 12..20, 7..15
    EXPECT_EQ(t.At(12, 7), 0xFF0000FFu);
    // The last pixel inside both limits: the clip ends before x = 16, the image before y = 15.
    EXPECT_EQ(t.At(15, 14), 0xFF0000FFu);
    EXPECT_EQ(t.At(16, 7), 0u);  // clipped
    EXPECT_EQ(t.At(11, 7), 0u);  // left of the image
    EXPECT_EQ(t.At(12, 15), 0u); // below it
}

TEST(GdiPlus, RotatesAboutAPoint)
{
    // A 20 x 4 bar centred at (20, 20), turned by 90 degrees, stands upright: 4 wide, 20 high.
    Target t(40, 40);
    Graphics g(t.dc);
    g.SetSmoothingMode(SmoothingModeNone);
    g.SetInterpolationMode(InterpolationModeBilinear);
    Matrix m;
    m.RotateAt(90, 20, 20);
    g.SetTransform(m);
    auto b = Solid(20, 4, 0xFF00FF00);
    ASSERT_EQ(g.DrawImage(b.get(), 10, 18, 20, 4), Status::Ok);
    // The upright bar covers x 18 to 22 and y 10 to 30, so these two points lie just inside its
    // ends.
    EXPECT_EQ(t.At(20, 11) >> 24, 0xFFu);
    EXPECT_EQ(t.At(20, 28) >> 24, 0xFFu);
    // This point and the next lie inside the bar as it was before turning, so they would be filled
    // if the transform were ignored.
    EXPECT_EQ(t.At(12, 20), 0u);
    EXPECT_EQ(t.At(28, 20), 0u);
    // Resets the copy held by g; m keeps its rotation for the Map check below.
    g.ResetTransform();
    EXPECT_TRUE(g.Transform().IsIdentity());
    float x = 30, y = 20;
    m.Map(x, y); // (30, 20) -> (20, 30): clockwise on screen
    EXPECT_NEAR(x, 20, 1e-4);
    EXPECT_NEAR(y, 30, 1e-4);
}

TEST(GdiPlus, RefusesBadInput)
{
    Target t(4, 4);
    Graphics g(t.dc);
    EXPECT_EQ(g.DrawImage(nullptr, 0, 0, 4, 4), Status::InvalidParameter);
    Graphics none(nullptr);
    EXPECT_FALSE(none.Valid());
    // A good image is needed here, because DrawImage checks the image before the DC and would
    // otherwise give InvalidParameter.
    auto b = Solid(2, 2, 0xFFFFFFFF);
    EXPECT_EQ(none.DrawImage(b.get(), 0, 0, 2, 2), Status::WrongState);
}
